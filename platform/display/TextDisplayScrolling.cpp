// TRichView: places in the rows, the top of the view and the scroll bar (by pixels in
// small text, by lines in large text), the positions and scrolling, a change of size.

#include "TextDisplayState.h"

#include <QAbstractSlider>
#include <QResizeEvent>
#include <QScrollBar>

#include <climits>

namespace quvix {

using layout::Fixed;

// ---------------------------------------------------------------------------------------
// Places in the rows

bool TRichView::Impl::nextRow(Anchor& a)
{
    // Steps to the next row, across a line's end if need be. At the last row of the text it
    // returns false and leaves the anchor as it was; the offset is the caller's to adjust.
    if (a.row + 1 < rowsIn(a.line)) {
        ++a.row;
    } else if (a.line + 1 < lines) {
        ++a.line;
        a.row = 0;
    } else {
        return false;
    }
    return true;
}

bool TRichView::Impl::previousRow(Anchor& a)
{
    if (a.row > 0) {
        --a.row;
    } else if (a.line > 0) {
        --a.line;
        // Going up into a line enters it at its last row.
        a.row = rowsIn(a.line) - 1;
    } else {
        return false;
    }
    return true;
}

// Moves whole rows out of the offset into row and line, so that the offset ends within one row.
// With rows of 20, row 3 and offset -45 pass through row 2 at -25 and row 1 at -5 to row 0 at 15.
// The text must have a line, as lines - 1 would wrap round at zero.
void TRichView::Impl::settle(Anchor& a)
{
    const qint64 h = rowHeight();
    a.line = std::min(a.line, lines - 1);
    a.row = std::min(a.row, rowsIn(a.line) - 1);
    // At the last row nextRow fails and the offset may stay larger than a row; clampTop then
    // limits it by the end anchor.
    while (a.offset >= h && nextRow(a))
        a.offset -= h;
    while (a.offset < 0) {
        if (a.row > 0) {
            --a.row;
        } else if (a.line > 0) {
            --a.line;
            a.row = rowsIn(a.line) - 1;
        } else {
            // Above the first row there is just the top margin, so the offset may go no lower than
            // -Margin.
            a.offset = std::max<qint64>(a.offset, -TRichView::Margin);
            break;
        }
        a.offset += h;
    }
}

// The top anchor for a view scrolled fully down, kept until endKnown is cleared, as addRows and
// resizeEvent do.
const TRichView::Impl::Anchor& TRichView::Impl::endAnchor()
{
    if (!endKnown) {
        end = Anchor{};
        if (lines > 0) {
            end.line = lines - 1;
            end.row = rowsIn(end.line) - 1;
            // This puts the last row's bottom one margin above the view's bottom. With rows of 20,
            // a margin of 4 and a view of 300 the offset is -276: the row spans 276 to 296. settle
            // then walks up to the row at the top, or stops at the top margin if the text is
            // short.
            end.offset = qint64(rowHeight()) + TRichView::Margin - q.viewport()->height();
            settle(end);
        }
        endKnown = true;
    }
    return end;
}

void TRichView::Impl::clampTop()
{
    if (lines == 0) {
        top = Anchor{};
        return;
    }
    // Settled before the comparison, so that both anchors name a place in the same form.
    settle(top);
    if (endAnchor() < top)
        top = endAnchor();
}

// Gives the row's y in the viewport by walking down from the top anchor, or nothing if it lies
// above the top row or starts below the view. The walk ends at the view's bottom, so a distant
// line costs no more than a near one.
std::optional<qint64> TRichView::Impl::rowY(std::size_t line, std::uint32_t row)
{
    if (lines == 0 || std::tie(line, row) < std::tie(top.line, top.row))
        return std::nullopt;
    qint64 y = -top.offset;
    for (Anchor a = top; a.line != line || a.row != row; y += rowHeight()) {
        // Passing the line means that it has no such row.
        if (y >= q.viewport()->height() || a.line > line)
            return std::nullopt;
        if (!nextRow(a))
            return std::nullopt;
    }
    return y;
}

// ---------------------------------------------------------------------------------------
// Large text: the scroll bar by lines

int TRichView::Impl::valueOf(const Anchor& a)
{
    const qint64 h = rowHeight();
    // A negative offset, in the top margin, counts as the line's start, so the value does not go
    // below zero.
    const qint64 within = qint64(a.row) * h + std::max<qint64>(0, a.offset);
    return int(qint64(a.line) * unitsPerLine +
               within * unitsPerLine / (qint64(rowsIn(a.line)) * h));
}

// The inverse of valueOf, except for rounding: 737 in that same case leads to pixel 29, row 1 and
// offset 9, one pixel off. Hence followBar does not read back a value that the view itself has
// set.
TRichView::Impl::Anchor TRichView::Impl::anchorOf(int value)
{
    if (value <= 0 || lines == 0)
        return Anchor{};
    Anchor a;
    a.line = std::min<std::size_t>(lines - 1, std::size_t(value / unitsPerLine));
    const qint64 h = rowHeight();
    const qint64 pixel = (value % unitsPerLine) * qint64(rowsIn(a.line)) * h / unitsPerLine;
    a.row = std::uint32_t(pixel / h);
    a.offset = pixel % h;
    return a;
}

void TRichView::Impl::moveBy(qint64 pixels)
{
    if (lines == 0)
        return;
    // The offset may now span many rows; barFromTop settles and clamps it for large text.
    top.offset += pixels;
    barFromTop();
}

// ---------------------------------------------------------------------------------------
// The top of the view and the scroll bar

void TRichView::Impl::updateRange()
{
    QScrollBar* bar = q.verticalScrollBar();
    // Raised around the view's own changes to the bar, since setRange can move the value and emit
    // signals.
    syncing = true;
    if (large) {
        // Many lines get fewer units each so that valueOf stays within an int: ten million lines
        // leave at most 214 a line.
        unitsPerLine = std::clamp<qint64>(INT_MAX / qint64(lines + 1), 1, UnitsPerLine);
        bar->setRange(0, lines > 0 ? valueOf(endAnchor()) : 0);
        bar->setPageStep(int(std::min<qint64>(
            INT_MAX, unitsPerLine * std::max(1, q.viewport()->height() / rowHeight()))));
        bar->setSingleStep(int(unitsPerLine));
    } else {
        const qint64 docHeight = 2 * TRichView::Margin + qint64(rows.totalRows()) * rowHeight();
        const qint64 maxPixels = std::max<qint64>(0, docHeight - q.viewport()->height());
        // Rounded up so that the last pixels can be reached: with a unit of 8, 100 pixels need 13
        // steps.
        bar->setRange(0, int(std::min<qint64>(INT_MAX, (maxPixels + TRichView::ScrollUnit - 1) /
                                                           TRichView::ScrollUnit)));
        bar->setPageStep(std::max(1, q.viewport()->height() / TRichView::ScrollUnit));
        bar->setSingleStep(
            std::max(1, (rowHeight() + TRichView::ScrollUnit / 2) / TRichView::ScrollUnit));
    }
    syncing = false;
}

void TRichView::Impl::topFromBar()
{
    QScrollBar* bar = q.verticalScrollBar();
    if (large) {
        barValue = bar->value();
        // The far end takes the end anchor itself, as a place worked out from the value could miss
        // it by rounding.
        top = barValue >= bar->maximum() ? endAnchor() : anchorOf(barValue);
        clampTop();
        return;
    }
    const std::uint64_t total = rows.totalRows();
    if (total == 0) {
        top = Anchor{};
        return;
    }
    const qint64 pixel = qint64(bar->value()) * TRichView::ScrollUnit;
    // A pixel inside the top margin is taken as row 0, and a place past the last row as the last
    // row.
    const std::uint64_t row = std::min<std::uint64_t>(
        total - 1, std::uint64_t(std::max<qint64>(0, pixel - TRichView::Margin)) / rowHeight());
    const auto [line, rowInLine] = rows.lineOfRow(row);
    top = Anchor{line, rowInLine, pixel - qint64(rowTop(row))};
}

void TRichView::Impl::barFromTop()
{
    QScrollBar* bar = q.verticalScrollBar();
    if (large) {
        clampTop();
        // Comes before valueOf, because it may change unitsPerLine.
        updateRange();
        barValue = lines > 0 ? valueOf(top) : 0;
        syncing = true;
        bar->setValue(barValue);
        syncing = false;
        return;
    }
    // The range is renewed first, as the value below is clamped to the bar's maximum.
    updateRange();
    if (rows.lineCount() == 0)
        return;
    top.line = std::min(top.line, rows.lineCount() - 1);
    top.row = std::min(top.row, rows.rows(top.line) - 1);
    const qint64 pixel = qint64(rowTop(rows.firstRow(top.line) + top.row)) + top.offset;
    syncing = true;
    // Rounded to the nearest unit, so in small text the bar can hold the top just to within half a
    // unit.
    bar->setValue(int(std::clamp<qint64>(
        (pixel + TRichView::ScrollUnit / 2) / TRichView::ScrollUnit, 0, bar->maximum())));
    syncing = false;
}

// Wraps the lines from the top anchor down until the view is covered, which replaces guessed row
// counts by real ones there. Large text has no row table and returns at once.
void TRichView::Impl::layOutView()
{
    if (rows.lineCount() == 0)
        return;
    // Starts at the top line's first row, which may lie above the view, because whole lines are
    // added below.
    qint64 height = -top.offset - qint64(top.row) * rowHeight();
    for (std::size_t line = top.line; line < rows.lineCount() && height < q.viewport()->height();
         ++line) {
        breaksOf(line);
        height += qint64(rows.rows(line)) * rowHeight();
    }
}

void TRichView::Impl::showEnd()
{
    if (large) {
        top = endAnchor();
        barFromTop();
        return;
    }
    qint64 height = 0;
    // Wraps upwards from the last line, enough to fill the view and one row more. Real counts can
    // change the total, so the range is taken after this and the bar is then set to its new
    // maximum.
    for (std::size_t line = rows.lineCount();
         line > 0 && height < q.viewport()->height() + rowHeight();) {
        --line;
        breaksOf(line);
        height += qint64(rows.rows(line)) * rowHeight();
    }
    updateRange();
    syncing = true;
    q.verticalScrollBar()->setValue(q.verticalScrollBar()->maximum());
    syncing = false;
    // The bar was moved with syncing raised, so the top is taken from it explicitly.
    topFromBar();
}

void TRichView::Impl::followBar()
{
    if (large) {
        // An unchanged value means that the top is already known more finely than the bar can
        // tell.
        if (q.verticalScrollBar()->value() != barValue)
            topFromBar();
        return;
    }
    topFromBar();
    const std::uint64_t before = rows.totalRows();
    layOutView();
    // Wrapping changed the number of rows, so the same bar value would now name another place; the
    // bar is moved to suit the top instead.
    if (rows.totalRows() != before)
        barFromTop();
}

// Turns the bar's step and page actions into pixel moves in large text, where a single step of the
// bar is a whole line, however many rows that line has. Small text and other actions are left to
// the bar.
void TRichView::Impl::stepBar(int action)
{
    if (!large || lines == 0)
        return;
    const qint64 step =
        qint64(std::max(1, (rowHeight() + TRichView::ScrollUnit / 2) / TRichView::ScrollUnit));
    const qint64 page = qint64(std::max(1, q.viewport()->height() / TRichView::ScrollUnit));
    qint64 units = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        units = step;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        units = -step;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        units = page;
        break;
    case QAbstractSlider::SliderPageStepSub:
        units = -page;
        break;
    default:
        return;
    }
    top.offset += units * TRichView::ScrollUnit;
    // Clamped before valueOf, which needs an existing line and row.
    clampTop();
    barValue = valueOf(top);
    // The slider takes this position as the step's outcome.
    syncing = true;
    q.verticalScrollBar()->setSliderPosition(barValue);
    syncing = false;
    caretIntoView();
}

// ---------------------------------------------------------------------------------------
// Positions and scrolling

double TRichView::placeOfLine(qsizetype line) const
{
    const Impl& d = *d_;
    if (d.lines == 0 || line <= 0)
        return 0;
    if (line >= qsizetype(d.lines))
        return 1;
    // Without a row count for each line, the share of lines stands in for the share of rows.
    if (d.large || d.rows.lineCount() < d.lines)
        return double(line) / double(d.lines);
    const std::uint64_t total = d.rows.totalRows();
    // A line whose first row is number 30 of 120 is at 0.25.
    return total > 0 ? double(d.rows.firstRow(std::size_t(line))) / double(total) : 0;
}

bool TRichView::atEnd() const
{
    if (d_->large)
        return !(d_->top < d_->endAnchor());
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

qsizetype TRichView::firstVisibleLine() const
{
    d_->syncTop();
    return qsizetype(d_->top.line);
}

void TRichView::ensureVisible(qsizetype line, qsizetype firstByte, qsizetype lastByte)
{
    Impl& d = *d_;
    if (line < 0 || std::size_t(line) >= d.lines)
        return;
    const std::vector<std::uint32_t>& starts = d.breaksOf(std::size_t(line));
    const auto rowOf = [&](qsizetype byte) {
        // The row is the last one starting at or before the byte: with starts 0, 40, 80, byte 40
        // is in row 1 and byte 39 in row 0.
        const auto after = std::upper_bound(starts.begin(), starts.end(),
                                            std::uint32_t(std::max<qsizetype>(0, byte)));
        return std::uint32_t(std::max<std::ptrdiff_t>(0, after - starts.begin() - 1));
    };
    const std::uint32_t first = rowOf(firstByte);
    // lastByte is exclusive, so the byte before it decides the last row; an empty range falls back
    // to firstByte.
    const std::uint32_t last = std::max(first, rowOf(std::max(firstByte, lastByte - 1)));
    d.syncTop();
    const std::optional<qint64> y = d.rowY(std::size_t(line), first);
    // Nothing moves if all rows of the range are fully in view already.
    if (y && *y >= 0 && *y + qint64(last - first + 1) * d.rowHeight() <= viewport()->height())
        return;
    // Held on that row: what shows above it is laid out from the line's place, so the row
    // is where it is put however the lines above are counted.
    d.top = Impl::Anchor{std::size_t(line), first, -qint64(viewport()->height() / 3)};
    // The bar must take the new top first, as followBar reads the top back from it in small text
    // before wrapping what shows.
    d.barFromTop();
    d.followBar();
    d.caretIntoView();
    viewport()->update();
}

int TRichView::verticalPosition() const
{
    return verticalScrollBar()->value();
}

int TRichView::maxVerticalPosition() const
{
    return verticalScrollBar()->maximum();
}

void TRichView::scrollTo(int position)
{
    Impl& d = *d_;
    // The maximum may rest on guessed row counts, so a request for the end goes through showEnd,
    // which wraps the last lines first.
    if (position >= maxVerticalPosition() && d.lines > 0) {
        d.showEnd();
    } else if (d.large) {
        d.syncing = true;
        verticalScrollBar()->setValue(std::max(0, position));
        d.syncing = false;
        d.topFromBar();
    } else {
        position = std::clamp(position, 0, maxVerticalPosition());
        // Setting a bar to the value it has emits no signal, so the view is brought up to date
        // directly.
        if (position == verticalScrollBar()->value())
            d.followBar();
        else
            verticalScrollBar()->setValue(position);
    }
    d.caretIntoView();
    viewport()->update();
}

void TRichView::scrollBy(int units)
{
    if (d_->large) {
        d_->moveBy(qint64(units) * ScrollUnit);
        d_->caretIntoView();
        viewport()->update();
    } else {
        scrollTo(verticalPosition() + units);
    }
}

// ---------------------------------------------------------------------------------------
// A change of size

void TRichView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    placeOverview();
    Impl& d = *d_;
    // The end anchor depends on the view's height as well as on the wrapping.
    d.endKnown = false;
    if (d.lines == 0)
        return;
    if (viewport()->width() != d.layoutWidth) {
        d.syncTop();
        // The top row's first byte stays at the top: only what shows is laid out again.
        const std::vector<std::uint32_t>& old = d.breaksOf(d.top.line);
        // Copied while the old breaks are still there; the cache that holds them is emptied below.
        const std::uint32_t topByte = old[std::min<std::size_t>(d.top.row, old.size() - 1)];
        const Fixed before = d.avail();
        d.layoutWidth = viewport()->width();
        if (!d.layoutKey.empty())
            d.layoutKey.back() = QString::number(d.layoutWidth);
        d.breakCache.clear();
        d.cachedRows = 0;
        if (!d.large) {
            // Row counts are scaled from the old width to the new, then layOutAll settles those
            // still unknown.
            d.rows.rescale(std::uint64_t(before), std::uint64_t(d.avail()));
            d.layOutAll();
        }
        const std::vector<std::uint32_t>& starts = d.breaksOf(d.top.line);
        // Finds the row that now holds the old first byte: if row 2 began at byte 80 and the new
        // starts are 0, 60, 120, the top becomes row 1.
        d.top.row = std::uint32_t(std::upper_bound(starts.begin(), starts.end(), topByte) -
                                  starts.begin() - 1);
        // Small text scrolls in units: the row's top is put at the top, as near as they go.
        if (d.top.line > 0 || d.top.row > 0)
            d.top.offset = d.large ? std::max<qint64>(0, d.top.offset) : 0;
        if (!d.large)
            d.layOutView();
    }
    // Keep the line at the top of the view in view.
    d.barFromTop();
    d.followBar();
    viewport()->update();
    d.exposedChanged(); // rows of another width
}

void TRichView::scrollContentsBy(int, int)
{
    viewport()->update();
}

} // namespace quvix
