/*
 * Paints one row of a display line by gathering neighbouring characters into pieces and drawing
 * each piece with a single text call. paintRow walks the characters once, asks for each whether it
 * is selected, marked or linked, and flushes the piece gathered so far when the answer or the
 * style changes. A flush fills the background first, then draws the letters, then a link's
 * underline. paintLineMark fills the whole row, so it belongs before paintRow, whose text it would
 * otherwise cover; paintLineSign draws a separate shape in the rectangle it is given.
 */
#include "TextPainting.h"

#include "ControlGlyphs.h"
#include "DevicePixels.h"

#include <QFontMetricsF>
#include <QString>

#include <algorithm>

namespace quvix::painting {

namespace {

// How a character is drawn besides its style.
enum class State : std::uint8_t
{
    // The only state that takes its colours from the character's own style.
    Plain,
    // Wins over a mark: a selected character inside a match is painted as selected.
    Selected,
    Marked,
    Current
};

} // namespace

void paintLineMark(QPainter& painter, const QRectF& row, LineMark mark, const QColor& tint)
{
    if (mark == LineMark::None)
        return;
    // The tint goes first, since the bar lies within the same rectangle and would be covered by
    // it.
    painter.fillRect(row, tint);
    const bool current = mark == LineMark::Current;
    pixels::fill(painter,
                 QRectF(row.left(), row.top(), current ? LineMarkBarWidth + 2 : LineMarkBarWidth,
                        row.height()),
                 current ? CurrentLineMarkBar : LineMarkBar);
}

void paintLineSign(QPainter& painter, const QRectF& row)
{
    // A wedge pointing at the text, as wide as the margin and half the row high.
    const qreal w = row.width();
    // In a row 20 high with its top at 0, the wedge runs from 5 to 15 with its tip at 10.
    const qreal top = row.top() + row.height() / 4;
    const QPointF wedge[] = {{row.left(), top},
                             {row.left() + w, top + row.height() / 4},
                             {row.left(), top + row.height() / 2}};
    // Saved and restored so that antialiasing, pen and brush don't carry over into what is painted
    // next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(LineSign);
    painter.drawPolygon(wedge, 3);
    painter.restore();
}

qreal paintRow(QPainter& painter, const LineView& line, layout::StyleSet& styles,
               std::uint32_t from, std::uint32_t to, qreal x, qreal y, const RowLook& look,
               const QPalette& palette)
{
    const int h = styles.rowHeight;
    // Stands in when the look brings no colours; static, so it is built once and not for each row.
    static const MarkLook defaults;
    const MarkLook& colours = look.colours ? *look.colours : defaults;
    // Pieces of equal style and state are drawn in one go.
    QString piece;
    qreal pieceX = x;
    qreal pieceW = 0;
    int pieceStyle = -1;
    State pieceState = State::Plain;
    bool pieceLinked = false;
    // Fills the background of a stretch and returns the colour for its letters, so it has to run
    // before they are drawn. A style without a valid, visible back colour fills nothing, which
    // leaves a line's tint showing.
    const auto background = [&](qreal left, qreal width, int style, State state) {
        switch (state) {
        case State::Selected:
            if (colours.selection.isValid()) {
                painter.fillRect(QRectF(left, y, width, h), colours.selection);
                return colours.selectionText;
            }
            painter.fillRect(QRectF(left, y, width, h), palette.brush(QPalette::Highlight));
            return palette.color(QPalette::HighlightedText);
        case State::Marked:
        case State::Current:
            painter.fillRect(QRectF(left, y, width, h),
                             state == State::Current ? colours.currentMark : colours.mark);
            return colours.markText;
        case State::Plain:
            break;
        }
        const layout::StyleLook& styleLook = styles.look(style);
        if (styleLook.backColor.isValid() && styleLook.backColor.alpha() > 0)
            painter.fillRect(QRectF(left, y, width, h), styleLook.backColor);
        return styleLook.color;
    };
    const auto flush = [&] {
        // Nothing is gathered at the first character or right after a control character.
        if (pieceStyle < 0 || piece.isEmpty())
            return;
        const QColor fg = background(pieceX, pieceW, pieceStyle, pieceState);
        const QFont& font = styles.font(pieceStyle).font;
        painter.setFont(font);
        painter.setPen(fg);
        painter.drawText(QPointF(pieceX, y + styles.ascent), piece);
        if (pieceLinked) {
            // The link's underline where the font puts one, on whole device pixels.
            const QFontMetricsF metrics(font);
            pixels::fill(
                painter,
                QRectF(pieceX, y + styles.ascent + std::max<qreal>(1, metrics.underlinePos()),
                       pieceW, pixels::length(painter, std::max<qreal>(1, metrics.lineWidth()))),
                fg);
        }
        piece.clear();
    };
    // The marks are in order, as are the characters: one walk through both.
    std::size_t mark = 0;
    // Must be asked with rising positions, because the mark index only moves forward. With marks
    // [2,5) and [8,10), position 6 passes the first and is plain, and position 8 falls in the
    // second. Marks skipped under a selection are caught up by the loop.
    const auto stateOf = [&](std::uint32_t p) {
        if (p >= look.selectedFrom && p < look.selectedTo)
            return State::Selected;
        if (!look.marks)
            return State::Plain;
        const std::vector<TextMark>& marks = *look.marks;
        while (mark < marks.size() && marks[mark].to <= p)
            ++mark;
        if (mark < marks.size() && marks[mark].from <= p)
            return marks[mark].current ? State::Current : State::Marked;
        return State::Plain;
    };
    std::size_t link = 0;
    // Walks the links as stateOf walks the marks, and on the same condition of rising positions.
    const auto linkedAt = [&](std::uint32_t p) {
        if (!look.links)
            return false;
        const std::vector<LinkSpan>& links = *look.links;
        while (link < links.size() && links[link].end <= qsizetype(p))
            ++link;
        return link < links.size() && links[link].begin <= qsizetype(p);
    };
    layout::forEachChar(
        line, styles, from, to, [&](std::uint32_t p, layout::Char c, qreal w, int style) {
            const State state = stateOf(p);
            const bool linked = linkedAt(p);
            if (glyphs::isControl(c.cp)) {
                flush();
                // Makes the next character start a new piece at its own x; otherwise one of equal
                // style and state would be drawn from the old pieceX, left of the control box.
                pieceStyle = -1;
                const QColor fg = background(x, w, style, state);
                glyphs::drawControl(painter, QRectF(x, y, w, h), c.cp, fg);
                x += w;
                return;
            }
            if (style != pieceStyle || state != pieceState || linked != pieceLinked) {
                flush();
                pieceStyle = style;
                pieceState = state;
                pieceLinked = linked;
                pieceX = x;
                pieceW = 0;
            }
            piece.append(QChar::fromUcs4(c.cp));
            // The width is the sum of the layout's character widths, so backgrounds and underlines
            // end where the layout puts the next character.
            pieceW += w;
            x += w;
        });
    // The last piece has no following change to flush it.
    flush();
    return x;
}

} // namespace quvix::painting
