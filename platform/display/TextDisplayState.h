#pragma once

// The display's state behind TRichView (its Impl), for the display's own files only: the
// source shown, the rows of its lines, the top of the view and the scroll bar, the
// selection, the marks and the strips beside the text. The widget's work is split by job:
//   TextDisplay.cpp           the content: adding, formatting, sources, what it holds
//   TextDisplayRows.cpp       the rows of the lines: estimates, row breaks, laying out
//   TextDisplayScrolling.cpp  places in the rows, the top of the view, the scroll bar,
//                             a change of size
//   TextDisplayPainting.cpp   the paint event and the marks shown
//   TextDisplayMargins.cpp    the overview strip and the line numbers beside the text
//   TextDisplaySelection.cpp  the selection and the clipboard
//   TextDisplayInput.cpp      the mouse and the keyboard: hits, links, keys, the wheel
//   TextDisplayCaret.cpp      the caret: its moves, its keys, keeping it and the view in
//                             sight of each other
//   TextDisplayAccessible.cpp the display to assistive technology: the rows around the
//                             caret as a read-only text, and its events

#include "LinkFinder.h"
#include "MemoryText.h"
#include "TextDisplay.h"
#include "TextLayout.h"
#include "TextMarks.h"
#include "TextSelection.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quvix {

// Makes TRichView known to Qt's accessibility (TextDisplayAccessible.cpp); once is enough.
void installDisplayAccessibility();

struct TRichView::Impl
{
    explicit Impl(TRichView& view) : q(view) {}

    // Text up to this size is laid out whole, and its scroll bar counts pixels; larger text
    // is laid out only around the view, and its scroll bar counts lines.
    static constexpr qint64 LayOutAtOnce = qint64(8) << 20;
    // Scroll bar units a line of large text takes: the thumb moves through the rows of a
    // long line instead of jumping over it.
    static constexpr qint64 UnitsPerLine = 256;

    // A place in the rows: a row of a line, and how far below that row's top the top of
    // the view lies (from 0 to below a row's height; above the first row of all, down to
    // -Margin, where the margin shows).
    struct Anchor
    {
        std::size_t line = 0;
        std::uint32_t row = 0;
        qint64 offset = -TRichView::Margin;
        friend bool operator<(const Anchor& a, const Anchor& b)
        {
            return std::tie(a.line, a.row, a.offset) < std::tie(b.line, b.row, b.offset);
        }
    };

    TRichView& q;
    std::shared_ptr<MemoryText> memory = std::make_shared<MemoryText>();
    std::shared_ptr<TextSource> source = memory;

    // Layout: the styles and width it was made for.
    layout::StyleSet styles;
    std::vector<QString> layoutKey; // the styles' key and the width
    int layoutWidth = -1;
    std::size_t lines = 0; // the source's lines taken in
    // Large text is laid out only around the view, and scrolls by lines; small text has
    // the rows of every line (known, or estimated until format()) and scrolls by pixels.
    bool large = false;
    layout::RowMap rows;    // small text only
    bool formatted = false; // format() has run since the text was set

    // Row breaks of the lines recently painted or hit. Entries used since the last
    // paint (or lines taken in) began are kept when the cache is trimmed, so a huge line
    // on screen is never wrapped again for every paint.
    struct CachedBreaks
    {
        std::vector<std::uint32_t> starts;
        std::uint64_t used = 0;
    };
    std::unordered_map<std::size_t, CachedBreaks> breakCache;
    std::size_t cachedRows = 0;
    std::uint64_t paintCount = 0;

    Anchor top; // the top of the view
    // Large text: the top of the view when it shows the end, and the scroll bar's value
    // for the top (set from the top, or the place the thumb was put).
    Anchor end;
    bool endKnown = false;
    qint64 unitsPerLine = UnitsPerLine;
    int barValue = 0;
    int wheelDelta = 0;   // parts of a wheel notch not yet scrolled
    bool syncing = false; // the scroll bar is being set from the top

    TextSelection selection;
    std::vector<TextMarks*> marks; // not owned
    QPointer<QWidget> overview;    // owned (a child), beside the scroll bar
    QPointer<QWidget> gutter;      // owned (a child), left of the text, with the numbers
    TRichView::LineNumbers numberOf;
    int gutterDigits = 0;
    std::vector<TextMark> lineMarks; // the marks of the line being painted
    std::vector<LinkSpan> lineLinks; // the links of the line being painted
    // A press on a link: where, and what it opens if the button comes up as a click.
    QPoint pressAt;
    QUrl pressedLink;
    bool overLink = false; // the pointing hand shows

    layout::Fixed avail() const
    {
        return layout::Fixed(std::max(1, layoutWidth - 2 * TRichView::Margin)) * layout::FixedOne;
    }
    int rowHeight() const { return styles.rowHeight; }

    // --- rows of the lines (TextDisplayRows.cpp)

    // A line's rows from its length alone: certainly one when even its widest bytes fit,
    // else an estimate.
    std::pair<std::uint32_t, bool> estimate(std::uint64_t length) const;
    // Takes in the source's lines up to `to` (small text: their rows, estimated).
    void addRows(std::size_t to);
    // Small or large, as the text's size says.
    void chooseMode();
    // Everything laid out afresh, from the lines' lengths.
    void restartLayout();
    // The rows of a line at this width, the line read and wrapped.
    const std::vector<std::uint32_t>& breaksOf(std::size_t line);
    std::uint32_t rowsIn(std::size_t line) { return std::uint32_t(breaksOf(line).size()); }
    // Counts the rows of a line of small text not laid out yet.
    void layOut(std::size_t line);
    // Lays out every line of small text not laid out yet.
    void layOutAll();

    // --- places in the rows (TextDisplayScrolling.cpp)

    // Moves a to the row below it; false at the last row of the text.
    bool nextRow(Anchor& a);
    // Moves a to the row above it; false at the first row of the text.
    bool previousRow(Anchor& a);
    // Moves a place through the rows until its offset lies within its row. It stops at
    // the first row (the offset no lower than -Margin) and at the last (the offset then
    // a row's height or more: below the text).
    void settle(Anchor& a);
    // The top of the view at the end: the last row at the bottom, the margin below it.
    // Only the last screen is laid out for it.
    const Anchor& endAnchor();
    // The top within the rows, and no further down than the end.
    void clampTop();
    // Where a row's top lies below the view's top, found by walking down from the top
    // row; none when the row lies above the view or below it.
    std::optional<qint64> rowY(std::size_t line, std::uint32_t row);

    // --- large text: the scroll bar by lines (TextDisplayScrolling.cpp)

    // The scroll bar's value for a place: its line's units, and the share of the line
    // above the place.
    int valueOf(const Anchor& a);
    Anchor anchorOf(int value);
    // Moves the view by pixels, down or up, and the scroll bar after it.
    void moveBy(qint64 pixels);

    // --- the top of the view and the scroll bar (TextDisplayScrolling.cpp)

    std::uint64_t rowTop(std::uint64_t row) const
    {
        return TRichView::Margin + row * std::uint64_t(rowHeight());
    }
    void updateRange();
    // The top from the scroll bar.
    void topFromBar();
    // Small text: the scroll bar is what the view shows.
    void syncTop()
    {
        if (!large)
            topFromBar();
    }
    // The scroll bar from the top, once the rows before it or the range have changed.
    void barFromTop();
    // Small text: lays out the lines the view shows, from its top line down.
    void layOutView();
    // Shows the end: the last screen laid out, the view at the greatest position.
    void showEnd();
    // After the scroll bar moved: the top from it, and what shows laid out.
    void followBar();
    // Large text: a scroll bar step (an arrow key, a click beside the thumb) moves the
    // distance it moves in small text, in pixels, from the top.
    void stepBar(int action);

    // --- characters

    qsizetype lineLength(qsizetype line) { return source->line(line).text.size(); }
    // Bytes [from, to) of a line, decoded (TextDisplay.cpp).
    QString lineSlice(qsizetype line, qsizetype from, qsizetype to);
    // The character under a point of the viewport (its line and first byte), if any
    // (TextDisplayInput.cpp, as the two below).
    std::optional<TextPos> charAt(int px, int py);
    // The URL of the link under a point, or an invalid one.
    QUrl linkAt(QPoint point);
    // The text position under a point of the viewport.
    TextPos hitTest(int px, int py);

    // --- the caret (TextDisplayCaret.cpp). It is the selection's moving end.

    const TextPos& caret() const { return selection.cursor; }
    // The caret within the lines taken in (a source may have shrunk meanwhile).
    TextPos caretPlace()
    {
        if (lines == 0)
            return {};
        const qsizetype line = std::clamp<qsizetype>(caret().line, 0, qsizetype(lines) - 1);
        return {line, std::clamp<qsizetype>(caret().byte, 0, lineLength(line))};
    }
    std::optional<qreal> goalX;  // Up, Down and the page keys keep to this x
    bool keySelecting = false;   // Shift is selecting with the keys
    bool movingWithView = false; // a page key moves the view, the caret after it
    // A caret key: the caret moved (true), or not a caret key.
    bool caretKey(QKeyEvent* event);
    void paintCaret(QPainter& painter);
    // The row of a line that holds a byte of it.
    std::uint32_t rowOf(std::size_t line, qsizetype byte);
    // Where a place lies across its row, in viewport pixels.
    qreal xOf(const TextPos& p);
    // The place in a row nearest to x, as a click there would put it.
    TextPos atX(std::size_t line, std::uint32_t row, qreal x);
    // The caret to a place (limited to the text): the selection collapses there, or with
    // select grows to it; the view follows, the change is told.
    void moveCaret(TextPos to, bool select, bool keepGoal = false);
    // Scrolls as little as brings the caret's row whole into view.
    void caretInSight();
    // After the view moved: a caret out of view comes to its nearest row in view.
    void caretIntoView();
    // Whether the caret's row shows whole: above (-1), in view (0) or below (1).
    int caretSide();
    void caretChanged(); // the caret moved: painted, told

    // --- assistive technology (TextDisplayAccessible.cpp)

    // The text exposed: whole rows around the caret, rows of a line joined, lines apart by
    // a line feed, each character as shown (control characters as their pictures).
    struct ExposedRow
    {
        std::size_t line;
        std::uint32_t row;
        std::uint32_t from, to; // bytes of the line
        int offset;             // where it starts in the text
    };
    struct Exposed
    {
        bool valid = false;
        QString text;
        std::vector<ExposedRow> rows;
        std::vector<std::uint32_t> bytes; // per unit of text (and one past): its byte
    };
    Exposed exposed;
    // Someone reads the display through its accessible interface (a screen reader, or a
    // test of what one reads): changes are told from then on, as they are while Qt's
    // accessibility is active.
    bool readByAssistiveTechnology = false;
    bool listening() const { return readByAssistiveTechnology || QAccessible::isActive(); }
    // The exposed text, made around the caret when it is not up to date.
    const Exposed& exposedText();
    // The exposed text may have changed (text, layout or the caret's place): made again
    // and told when assistive technology is listening, else only when next asked for.
    void exposedChanged();
    // The caret is near the edge of the exposed rows (or past them).
    bool caretNearEdge();
    int offsetOf(const TextPos& p);
    TextPos posOf(int offset);
    void tellCaret();
    void tellSelection();
};

} // namespace quvix
