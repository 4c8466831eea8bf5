// TRichView: the marks shown and the paint event, which draws the rows in view from the
// top down (TextPainting.h draws each row).

#include "TextDisplayState.h"

#include "TextPainting.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

namespace quvix {

// Keeps the list of mark sources and paints the rows in view. The list holds plain pointers: a
// source is added once and is not deleted on removal. A paint starts at the top anchor and takes
// each line's breaks from breaksOf, gathers its marks, links and selected bytes into one look,
// then draws its rows with that look until the view is full. The caret comes last, over the text.
void TRichView::addMarks(TextMarks* marks)
{
    if (marks && std::find(d_->marks.begin(), d_->marks.end(), marks) == d_->marks.end())
        d_->marks.push_back(marks);
    viewport()->update();
}

void TRichView::removeMarks(TextMarks* marks)
{
    d_->marks.erase(std::remove(d_->marks.begin(), d_->marks.end(), marks), d_->marks.end());
    viewport()->update();
}

LineMark TRichView::lineMarkOf(qsizetype line) const
{
    if (d_->marks.empty() || line < 0 || line >= qsizetype(d_->lines))
        return LineMark::None;
    const LineView view = d_->source->line(line);
    LineMark mark = LineMark::None;
    for (TextMarks* marks : d_->marks)
        mark = std::max(mark, marks->lineMarkOf(line, view));
    return mark;
}

void TRichView::marksChanged()
{
    viewport()->update();
}

void TRichView::marksChanged(qsizetype firstLine, qsizetype lastLine)
{
    // A line takes a row at least: no line past this many below the top one is in view.
    const qsizetype top = firstVisibleLine();
    // With a view of 600 pixels and rows of 20 this gives 32: the 30 that fit and two to spare for
    // rows cut at the edges.
    const qsizetype rowsInView = viewport()->height() / std::max(1, d_->rowHeight()) + 2;
    if (lastLine >= top && firstLine <= top + rowsInView)
        viewport()->update();
}

void TRichView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QColor background = rvStyle_ ? rvStyle_->color() : QColor(Qt::white);
    painter.fillRect(event->rect(), background);
    Impl& d = *d_;
    // Counted before breaksOf is called: cache entries stamped with this number are kept when
    // breaksOf drops old ones.
    ++d.paintCount;
    d.syncTop();
    if (d.gutter)
        d.gutter->update(); // its numbers follow the rows
    if (d.lines == 0)
        return;

    const int h = d.rowHeight();
    const int height = viewport()->height();
    const auto [selFrom, selTo] = d.selection.range();
    const bool anySelection = !d.selection.empty();
    const QPalette& pal = palette();
    static const MarkLook defaultColours;
    const MarkLook& colours = rvStyle_ ? rvStyle_->marks() : defaultColours;
    const QBrush selection =
        colours.selection.isValid() ? QBrush(colours.selection) : pal.brush(QPalette::Highlight);

    // From the top row down, until the view is full.
    qint64 y = -d.top.offset;
    std::size_t rowInLine = d.top.row;
    for (std::size_t line = d.top.line; y < height && line < d.lines; ++line, rowInLine = 0) {
        const std::vector<std::uint32_t>& breaks = d.breaksOf(line);
        const LineView view = d.source->line(qsizetype(line));
        const auto lineLen = std::uint32_t(view.text.size());
        painting::RowLook look;
        look.colours = &colours;
        std::tie(look.selectedFrom, look.selectedTo) =
            d.selection.bytesOf(qsizetype(line), lineLen);
        LineMark lineMark = LineMark::None;
        bool sign = false;
        if (!d.marks.empty()) {
            // One buffer serves all lines, so it is emptied for each; look.marks points into it
            // until the line's rows are drawn.
            d.lineMarks.clear();
            for (TextMarks* marks : d.marks) {
                const std::size_t before = d.lineMarks.size();
                marks->marksOf(qsizetype(line), view, d.lineMarks);
                // Marks are sorted by start once a second source has added some; those of a single
                // source stay in the order it gave them.
                if (before > 0 && d.lineMarks.size() > before)
                    std::sort(d.lineMarks.begin(), d.lineMarks.end(),
                              [](const TextMark& a, const TextMark& b) { return a.from < b.from; });
                lineMark = std::max(lineMark, marks->lineMarkOf(qsizetype(line), view));
                sign = sign || marks->hasSign(qsizetype(line));
            }
            look.marks = &d.lineMarks;
        }
        d.lineLinks = findLinks(view.text, view.utf8);
        if (!d.lineLinks.empty())
            look.links = &d.lineLinks;
        // The top line may begin at a later row; rowInLine is back at 0 for the lines after it.
        for (std::size_t r = rowInLine; r < breaks.size() && y < height; ++r, y += h) {
            if (lineMark != LineMark::None)
                painting::paintLineMark(painter, QRectF(0, qreal(y), viewport()->width(), h),
                                        lineMark, colours.lineTint);
            // The sign belongs to the line's first row, so it is not drawn when that row lies
            // above the view.
            if (sign && r == 0)
                painting::paintLineSign(painter, QRectF(0, qreal(y), Margin, h));
            const std::uint32_t from = breaks[r];
            // The last row ends at the line's length: breaks 0, 40, 80 in a line of 95 bytes give
            // 0-40, 40-80 and 80-95.
            const std::uint32_t to = r + 1 < breaks.size() ? breaks[r + 1] : lineLen;
            const qreal endX =
                painting::paintRow(painter, view, d.styles, from, to, Margin, qreal(y), look, pal);
            // A selection that runs on past the line's end shows as a small block.
            if (anySelection && r + 1 == breaks.size() && qsizetype(line) >= selFrom.line &&
                qsizetype(line) < selTo.line)
                painter.fillRect(QRectF(endX, qreal(y), 4, h), selection);
        }
    }
    // Drawn after the rows, whose backgrounds could otherwise cover it.
    d.paintCaret(painter);
}

} // namespace quvix
