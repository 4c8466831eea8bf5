#pragma once

// Styled-text display for Readback: the operations the viewer uses (clear, add on a
// new line, add to the current line, format, vertical position, scroll to, selection,
// the select event, the style table and its background colour), on text of any size.
//
// Design. The display reads its text from a TextSource (TextSource.h): its own store
// (MemoryText, filled by the add operations) or a source set with setSource(), such as
// a log file read on demand, and asks it for the lines it paints, hits or copies. Every
// row has the height of the tallest font in use. The top of the view is a row of a line
// and an offset below that row's top; paint, hits and scrolling walk the rows from
// there, laying out (TextLayout.h) only the lines they pass.
//
// Small text (up to 8 MiB) is laid out whole: the display keeps how many rows
// each line takes, and the vertical position is in scroll units of 10 pixels. Large text
// is never laid out whole: the vertical position counts lines (256 units a line, fewer
// past 8 million lines; a line's units spread over its rows), its greatest value is
// found by laying out the last screen backwards, and a step of the scroll bar, a page
// or a wheel step (scrollBy) moves the same pixels it moves in small text. A change of
// width lays out again only what shows, the top row's first byte held at the top.
// Control characters are drawn as small boxes with their number (ControlGlyphs.h).
// Links (LinkFinder.h) are found in each line as it is painted or hit, never in the
// whole text: underlined, a pointing hand over them, opened by a plain click.
//
// The caret (TextDisplayCaret.cpp) is a place in the text, where the mouse went down or
// the keys moved it: arrows, Home/End, Ctrl+Left/Right by words, Page Up/Down with the
// view, Ctrl+Home/End; with Shift they select, and letting Shift go raises the select
// event as letting the mouse button go does. The caret and the view keep each other in
// sight. Assistive technology reads the display as a read-only text through Qt's
// accessibility (TextDisplayAccessible.cpp): not the whole text, which may be a log of
// any size, but the rows around the caret, which move with it.

#include "StyleTable.h"
#include "TextMarks.h"

#include <QAbstractScrollArea>
#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quvix {

class TextSource;

class TRichView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TRichView(QWidget* parent = nullptr);
    ~TRichView() override;
    TRichView(const TRichView&) = delete;
    TRichView& operator=(const TRichView&) = delete;

    void setStyle(TRVStyle* style); // not owned
    TRVStyle* style() const;

    // Content. The QString forms store the text as UTF-8; the byte forms store the bytes
    // as they are. A line feed inside a text starts a further display line. The add
    // operations work on the display's own store: while another source is shown, they
    // first clear the display.
    void clear();
    void addNL(const QString& text, int styleIndex); // starts a new display line
    void add(const QString& text, int styleIndex);   // continues the last display line
    void addNLBytes(QByteArrayView text, int styleIndex);
    void addBytes(QByteArrayView text, int styleIndex);
    // Lays out everything added so far for the current width and styles.
    void format();

    // Shows the lines of another source (shared with its owner) instead of the content;
    // its lines are taken in as they become known (linesAppended).
    void setSource(std::shared_ptr<TextSource> source);
    // The source has more lines than the display has taken in.
    void linesAppended();
    // The source's lines from line `from` on have changed (and may be fewer or more).
    void linesChanged(qsizetype from);
    // True when the display shows that source.
    bool shows(const TextSource* source) const;
    // The lines shown (the own store or the source set); valid until the next clear()
    // or setSource().
    TextSource& source() const;

    // Marks drawn over the lines (what a search found, lines holding a highlighted word);
    // not owned, and removed before they go. Several may be shown at once.
    void addMarks(TextMarks* marks);
    void removeMarks(TextMarks* marks);
    // How a line is marked as a whole, as the marks shown say.
    LineMark lineMarkOf(qsizetype line) const;
    // The marks have changed: the display paints them again.
    void marksChanged();
    // The marks of lines [firstLine, lastLine] have changed: painted again if any of
    // them may be in view.
    void marksChanged(qsizetype firstLine, qsizetype lastLine);

    // A strip between the text and the vertical scroll bar (an overview of the marks,
    // ScrollOverview.h), as wide as its size hint; the display owns it once set. Null
    // removes it.
    void setOverview(QWidget* strip);
    // A strip left of the text with a number beside the first row of each line, the
    // number the function gives for the line (such as its place in a larger text); the
    // strip is as wide as the number of the last line needs. Null removes it. The numbers
    // are no part of the text: not selected, not copied.
    using LineNumbers = std::function<qint64(qsizetype line)>;
    void setLineNumbers(LineNumbers numberOf);
    // The number shown beside a line; 0 when the display shows none.
    qint64 lineNumberOf(qsizetype line) const;
    // The lines whose first row is in view, and the top of that row in the viewport.
    std::vector<std::pair<qsizetype, int>> lineTopsInView() const;

    // Where a display line lies in the whole text, from 0 (the top) to 1 (the end), as the
    // scroll bar counts: by rows in small text, by lines in large text.
    double placeOfLine(qsizetype line) const;

    // Positions: scroll units of small text, or the lines of large text (see above).
    int verticalPosition() const;
    int maxVerticalPosition() const; // the greatest valid position (the bottom)
    void scrollTo(int position);     // limited to 0..maxVerticalPosition()
    // Scrolls by a distance in scroll units (10 pixels), down or up, in text of any size.
    void scrollBy(int units);
    // The view is at the bottom (also when everything fits).
    bool atEnd() const;
    // The first display line the view shows (partly, perhaps).
    qsizetype firstVisibleLine() const;
    // The display line and the byte in it under a point of the viewport, where a click
    // there puts the selection's end.
    std::pair<qsizetype, qsizetype> positionAt(QPoint point) const;
    // Scrolls, when bytes [firstByte, lastByte) of a display line are not in view, so that
    // the row of the first lies a third down the view.
    void ensureVisible(qsizetype line, qsizetype firstByte, qsizetype lastByte);

    // The caret: a display line and a byte in it. setCaret() puts it there (limited to
    // the text), without a selection, and brings it into view.
    std::pair<qsizetype, qsizetype> caret() const;
    void setCaret(qsizetype line, qsizetype byte);

    bool selectionExists() const;
    void copySelection();
    void deselect();
    // The selection as copySelection() puts it on the clipboard.
    QString selectedText() const;
    // Selects from the start of display line firstLine, byte firstByte, to display line
    // lastLine, byte lastByte (end exclusive), as a mouse drag would; no event.
    void selectRange(qsizetype firstLine, qsizetype firstByte, qsizetype lastLine,
                     qsizetype lastByte);

    // What the display holds.
    qsizetype lineCount() const; // display lines added (or the source's)
    // The source's lines taken in: lineCount() runs ahead until linesAppended().
    qsizetype linesTakenIn() const;
    // Rows after wrapping, estimates included; large text, which is laid out only around
    // the view, counts its lines.
    qsizetype formattedRowCount() const;
    qsizetype rowsOfLine(qsizetype line) const; // at the current width
    // Where each row of a display line starts, in bytes from the line's start.
    QList<qsizetype> rowStartsOfLine(qsizetype line) const;
    QString lineText(qsizetype line) const; // decoded, without styles
    int rowHeight() const;                  // pixels, as of the last format()
    qsizetype memoryUsed() const;           // bytes held for the content

    // The link under a point of the viewport: the URL it opens, or an invalid one.
    QUrl linkAt(QPoint point) const;
    // How a clicked link is opened, for every display: the user's browser by default
    // (the desktop's services; linkNotOpened when none starts), or the function given;
    // null restores the default.
    using LinkOpener = std::function<void(const QUrl&)>;
    static void setLinkOpener(LinkOpener opener);

    static constexpr int Margin = 5;      // left, right, top and bottom, pixels
    static constexpr int ScrollUnit = 10; // pixels per unit of the vertical position

signals:
    // Raised when the user releases the mouse after selecting, and by deselect().
    void selectEvent();
    // The lines from `from` on are new or have changed (0: the text is another now).
    void linesReplaced(qsizetype from);
    // The caret has moved.
    void caretMoved();
    // A clicked link could not be handed to a browser (none could be started).
    void linkNotOpened(const QUrl& link);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // The caret keys (see above; Ctrl+Home and Ctrl+End also show the first and the last
    // row); Shift+Page Up/Down are left to the window; Ctrl+C copies a selection.
    void keyPressEvent(QKeyEvent* event) override;
    // Shift let go ends a selection made with the keys: the select event.
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Large text: a wheel step moves the pixels it moves in small text.
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // On a link: "Copy link address".
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TextDisplayAccessible;
    void placeOverview();
    void fitLineNumbers();

    struct Impl;
    std::unique_ptr<Impl> d_;
    TRVStyle* rvStyle_ = nullptr;
};

} // namespace quvix
