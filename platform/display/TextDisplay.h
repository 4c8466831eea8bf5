#pragma once

// Styled-text display for Readback: the operations the viewer uses (clear, add on a
// new line, add to the current line, format, vertical position, scroll to, selection,
// the select event, the style table and its background colour), on text of any size.
//
// The vertical position is in scroll units of 10 pixels.
//
// Design. The display reads its text from a TextSource (TextSource.h): its own store
// (MemoryText, filled by the add operations) or a source set with setSource(), such as
// a log file read on demand. It keeps per line only how many rows the line takes at the
// current width (TextLayout.h: known once laid out, estimated until then) and asks the
// source for the lines it paints, hits or copies. Every row has the height of the
// tallest font in use, so a row number maps to a pixel position directly. What is on
// screen is laid out first; the rest is laid out at once when the text is small, or in
// the background in short slices, the view held on its top line as estimates turn into
// counts. Control characters are drawn as small boxes with their number
// (ControlGlyphs.h).

#include <QAbstractScrollArea>
#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace quvix {

class TextMarks;
class TextSource;

// One text style of the style table.
struct TFontInfo
{
    QString fontName = QStringLiteral("Arial");
    int size = 10;          // points
    int pixelSize = 0;      // when above 0, the font's height in pixels instead of size
    int charSet = 1;        // kept for completeness; Qt chooses glyphs itself
    QColor color = Qt::black; // foreground
    QColor backColor;       // text background; invalid means none
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    // The font this style draws with.
    QFont font() const;
};

// The style table of a display: text styles by index and the background colour.
class TRVStyle : public QObject
{
    Q_OBJECT

public:
    explicit TRVStyle(QObject* parent = nullptr);
    // Appends a style with default settings; returns its index (the new count minus one).
    int AddTextStyle();
    int textStyleCount() const;
    TFontInfo& textStyle(int index);
    const TFontInfo& textStyle(int index) const;
    QColor color() const;
    void setColor(const QColor& background);

private:
    std::vector<TFontInfo> styles_;
    QColor color_ = Qt::white;
};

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
    // A hint: about this many more bytes of text will be added.
    void reserveText(qsizetype bytes);
    // Lays out everything added so far for the current width and styles.
    void format();

    // Shows the lines of another source (shared with its owner) instead of the content;
    // its lines are laid out as they become known (linesAppended).
    void setSource(std::shared_ptr<TextSource> source);
    // The source has more lines than the display has laid out.
    void linesAppended();
    // The source's lines from line `from` on have changed (and may be fewer or more).
    void linesChanged(qsizetype from);
    // True when every line's rows are counted, none estimated.
    bool layoutComplete() const;
    // True when the display shows that source.
    bool shows(const TextSource* source) const;
    // The lines shown (the own store or the source set); valid until the next clear()
    // or setSource().
    TextSource& source() const;

    // Marks drawn over the lines (what a search found); not owned, null for none.
    void setMarks(TextMarks* marks);
    // The marks have changed: the display paints them again.
    void marksChanged();
    // The marks of lines [firstLine, lastLine] have changed: painted again if any of
    // them may be in view.
    void marksChanged(qsizetype firstLine, qsizetype lastLine);

    int verticalPosition() const;    // in scroll units
    int maxVerticalPosition() const; // the greatest valid position (the bottom)
    void scrollTo(int position);     // limited to 0..maxVerticalPosition()
    // The view is at the bottom (also when everything fits).
    bool atEnd() const;
    // The first display line the view shows (partly, perhaps).
    qsizetype firstVisibleLine() const;
    // Scrolls, when bytes [firstByte, lastByte) of a display line are not in view, so that
    // the row of the first lies a third down the view.
    void ensureVisible(qsizetype line, qsizetype firstByte, qsizetype lastByte);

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
    qsizetype lineCount() const;            // display lines added (or the source's)
    qsizetype formattedRowCount() const;    // rows after wrapping, estimates included
    qsizetype rowsOfLine(qsizetype line) const; // at the current width
    // Where each row of a display line starts, in bytes from the line's start.
    QList<qsizetype> rowStartsOfLine(qsizetype line) const;
    QString lineText(qsizetype line) const; // decoded, without styles
    int rowHeight() const;                  // pixels, as of the last format()
    qsizetype memoryUsed() const;           // bytes held for the content

    static constexpr int Margin = 5;     // left, right, top and bottom, pixels
    static constexpr int ScrollUnit = 10; // pixels per unit of the vertical position

signals:
    // Raised when the user releases the mouse after selecting, and by deselect().
    void selectEvent();
    // The lines from `from` on are new or have changed (0: the text is another now).
    void linesReplaced(qsizetype from);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    TRVStyle* rvStyle_ = nullptr;
};

} // namespace quvix
