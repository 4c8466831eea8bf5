#include "TextDisplay.h"

#include "ControlGlyphs.h"
#include "LinkFinder.h"
#include "MemoryText.h"
#include "TextDecoding.h"
#include "TextLayout.h"
#include "TextMarks.h"
#include "TextPainting.h"
#include "TextSelection.h"

#include <QClipboard>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace quvix {

using layout::Char;
using layout::Fixed;
using layout::FixedOne;

// ---------------------------------------------------------------------------------------
// TRichView

namespace {

// Text up to this size is laid out whole, and its scroll bar counts pixels; larger text
// is laid out only around the view, and its scroll bar counts lines.
constexpr qint64 LayOutAtOnce = qint64(8) << 20;
// Scroll bar units a line of large text takes: the thumb moves through the rows of a
// long line instead of jumping over it.
constexpr qint64 UnitsPerLine = 256;

TRichView::LinkOpener& linkOpener()
{
    static TRichView::LinkOpener opener;
    return opener;
}

} // namespace

struct TRichView::Impl
{
    explicit Impl(TRichView& view) : q(view) {}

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
    layout::RowMap rows; // small text only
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
    int wheelDelta = 0; // parts of a wheel notch not yet scrolled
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

    Fixed avail() const { return Fixed(std::max(1, layoutWidth - 2 * TRichView::Margin)) * FixedOne; }
    int rowHeight() const { return styles.rowHeight; }

    // --- rows of the lines

    // A line's rows from its length alone: certainly one when even its widest bytes fit,
    // else an estimate.
    std::pair<std::uint32_t, bool> estimate(std::uint64_t length) const
    {
        const Fixed width = avail();
        if (Fixed(length) * styles.widestPerByte <= width)
            return {1, true};
        const std::uint64_t more = std::uint64_t((Fixed(std::min<std::uint64_t>(length, 1ull << 40)) *
                                                  styles.averagePerByte) / width);
        return {std::uint32_t(std::min<std::uint64_t>(1 + more, UINT32_MAX)), false};
    }

    // Takes in the source's lines up to `to` (small text: their rows, estimated).
    void addRows(std::size_t to)
    {
        std::vector<std::uint64_t> lengths;
        for (std::size_t from = rows.lineCount(); !large && from < to;) {
            const std::size_t n = std::min<std::size_t>(to - from, 4096);
            lengths.resize(n);
            source->lengthBounds(qsizetype(from), qsizetype(n), lengths.data());
            for (const std::uint64_t length : lengths) {
                const auto [count, known] = estimate(length);
                rows.append(count, known);
            }
            from += n;
        }
        lines = to;
        endKnown = false;
    }

    // Small or large, as the text's size says.
    void chooseMode()
    {
        const bool nowLarge = source->contentBytes() > LayOutAtOnce;
        if (nowLarge == large)
            return;
        large = nowLarge;
        rows.clear();
        addRows(lines);
    }

    // Everything laid out afresh, from the lines' lengths.
    void restartLayout()
    {
        breakCache.clear();
        cachedRows = 0;
        rows.clear();
        addRows(lines);
    }

    // The rows of a line at this width, the line read and wrapped.
    const std::vector<std::uint32_t>& breaksOf(std::size_t line)
    {
        auto it = breakCache.find(line);
        if (it != breakCache.end()) {
            it->second.used = paintCount;
            return it->second.starts;
        }
        if (cachedRows > 4'000'000 || breakCache.size() > 4096) {
            for (auto old = breakCache.begin(); old != breakCache.end();) {
                if (old->second.used == paintCount) {
                    ++old;
                } else {
                    cachedRows -= old->second.starts.size();
                    old = breakCache.erase(old);
                }
            }
        }
        std::vector<std::uint32_t> starts;
        layout::wrapLine(source->line(qsizetype(line)), styles, avail(), &starts);
        if (line < rows.lineCount() && (!rows.known(line) || rows.rows(line) != starts.size()))
            rows.set(line, std::uint32_t(starts.size()), true);
        cachedRows += starts.size();
        return breakCache.emplace(line, CachedBreaks{std::move(starts), paintCount}).first->second.starts;
    }

    std::uint32_t rowsIn(std::size_t line) { return std::uint32_t(breaksOf(line).size()); }

    // Counts the rows of a line of small text not laid out yet.
    void layOut(std::size_t line)
    {
        if (rows.known(line))
            return;
        const auto n = layout::countRows(source->line(qsizetype(line)), styles, avail());
        rows.set(line, std::uint32_t(n), true);
    }

    // Lays out every line of small text not laid out yet.
    void layOutAll()
    {
        std::vector<std::uint64_t> lengths;
        for (std::size_t line = rows.nextUnknown(0); line < rows.lineCount(); line = rows.nextUnknown(line)) {
            const std::size_t n = std::min<std::size_t>(rows.lineCount() - line, 256);
            lengths.resize(n);
            source->lengthBounds(qsizetype(line), qsizetype(n), lengths.data());
            for (std::size_t k = 0; k < n; ++k) {
                if (rows.known(line + k))
                    continue;
                const auto [count, certain] = estimate(lengths[k]);
                if (certain)
                    rows.set(line + k, count, true);
                else
                    layOut(line + k);
            }
            line += n;
        }
    }

    // --- places in the rows

    // Moves a to the row below it; false at the last row of the text.
    bool nextRow(Anchor& a)
    {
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

    // Moves a place through the rows until its offset lies within its row. It stops at
    // the first row (the offset no lower than -Margin) and at the last (the offset then
    // a row's height or more: below the text).
    void settle(Anchor& a)
    {
        const qint64 h = rowHeight();
        a.line = std::min(a.line, lines - 1);
        a.row = std::min(a.row, rowsIn(a.line) - 1);
        while (a.offset >= h && nextRow(a))
            a.offset -= h;
        while (a.offset < 0) {
            if (a.row > 0) {
                --a.row;
            } else if (a.line > 0) {
                --a.line;
                a.row = rowsIn(a.line) - 1;
            } else {
                a.offset = std::max<qint64>(a.offset, -TRichView::Margin);
                break;
            }
            a.offset += h;
        }
    }

    // The top of the view at the end: the last row at the bottom, the margin below it.
    // Only the last screen is laid out for it.
    const Anchor& endAnchor()
    {
        if (!endKnown) {
            end = Anchor{};
            if (lines > 0) {
                end.line = lines - 1;
                end.row = rowsIn(end.line) - 1;
                end.offset = qint64(rowHeight()) + TRichView::Margin - q.viewport()->height();
                settle(end);
            }
            endKnown = true;
        }
        return end;
    }

    // The top within the rows, and no further down than the end.
    void clampTop()
    {
        if (lines == 0) {
            top = Anchor{};
            return;
        }
        settle(top);
        if (endAnchor() < top)
            top = endAnchor();
    }

    // Where a row's top lies below the view's top, found by walking down from the top
    // row; none when the row lies above the view or below it.
    std::optional<qint64> rowY(std::size_t line, std::uint32_t row)
    {
        if (lines == 0 || std::tie(line, row) < std::tie(top.line, top.row))
            return std::nullopt;
        qint64 y = -top.offset;
        for (Anchor a = top; a.line != line || a.row != row; y += rowHeight()) {
            if (y >= q.viewport()->height() || a.line > line)
                return std::nullopt;
            if (!nextRow(a))
                return std::nullopt;
        }
        return y;
    }

    // --- large text: the scroll bar by lines

    // The scroll bar's value for a place: its line's units, and the share of the line
    // above the place.
    int valueOf(const Anchor& a)
    {
        const qint64 h = rowHeight();
        const qint64 within = qint64(a.row) * h + std::max<qint64>(0, a.offset);
        return int(qint64(a.line) * unitsPerLine + within * unitsPerLine / (qint64(rowsIn(a.line)) * h));
    }

    Anchor anchorOf(int value)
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

    // Moves the view by pixels, down or up, and the scroll bar after it.
    void moveBy(qint64 pixels)
    {
        if (lines == 0)
            return;
        top.offset += pixels;
        barFromTop();
    }

    // --- the top of the view and the scroll bar

    std::uint64_t rowTop(std::uint64_t row) const { return TRichView::Margin + row * std::uint64_t(rowHeight()); }

    void updateRange()
    {
        QScrollBar* bar = q.verticalScrollBar();
        syncing = true;
        if (large) {
            unitsPerLine = std::clamp<qint64>(INT_MAX / qint64(lines + 1), 1, UnitsPerLine);
            bar->setRange(0, lines > 0 ? valueOf(endAnchor()) : 0);
            bar->setPageStep(
                int(std::min<qint64>(INT_MAX, unitsPerLine * std::max(1, q.viewport()->height() / rowHeight()))));
            bar->setSingleStep(int(unitsPerLine));
        } else {
            const qint64 docHeight = 2 * TRichView::Margin + qint64(rows.totalRows()) * rowHeight();
            const qint64 maxPixels = std::max<qint64>(0, docHeight - q.viewport()->height());
            bar->setRange(0, int(std::min<qint64>(INT_MAX, (maxPixels + TRichView::ScrollUnit - 1) /
                                                                TRichView::ScrollUnit)));
            bar->setPageStep(std::max(1, q.viewport()->height() / TRichView::ScrollUnit));
            bar->setSingleStep(std::max(1, (rowHeight() + TRichView::ScrollUnit / 2) / TRichView::ScrollUnit));
        }
        syncing = false;
    }

    // The top from the scroll bar.
    void topFromBar()
    {
        QScrollBar* bar = q.verticalScrollBar();
        if (large) {
            barValue = bar->value();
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
        const std::uint64_t row = std::min<std::uint64_t>(
            total - 1, std::uint64_t(std::max<qint64>(0, pixel - TRichView::Margin)) / rowHeight());
        const auto [line, rowInLine] = rows.lineOfRow(row);
        top = Anchor{line, rowInLine, pixel - qint64(rowTop(row))};
    }

    // Small text: the scroll bar is what the view shows.
    void syncTop()
    {
        if (!large)
            topFromBar();
    }

    // The scroll bar from the top, once the rows before it or the range have changed.
    void barFromTop()
    {
        QScrollBar* bar = q.verticalScrollBar();
        if (large) {
            clampTop();
            updateRange();
            barValue = lines > 0 ? valueOf(top) : 0;
            syncing = true;
            bar->setValue(barValue);
            syncing = false;
            return;
        }
        updateRange();
        if (rows.lineCount() == 0)
            return;
        top.line = std::min(top.line, rows.lineCount() - 1);
        top.row = std::min(top.row, rows.rows(top.line) - 1);
        const qint64 pixel = qint64(rowTop(rows.firstRow(top.line) + top.row)) + top.offset;
        syncing = true;
        bar->setValue(int(std::clamp<qint64>((pixel + TRichView::ScrollUnit / 2) / TRichView::ScrollUnit, 0,
                                             bar->maximum())));
        syncing = false;
    }

    // Small text: lays out the lines the view shows, from its top line down.
    void layOutView()
    {
        if (rows.lineCount() == 0)
            return;
        qint64 height = -top.offset - qint64(top.row) * rowHeight();
        for (std::size_t line = top.line; line < rows.lineCount() && height < q.viewport()->height(); ++line) {
            breaksOf(line);
            height += qint64(rows.rows(line)) * rowHeight();
        }
    }

    // Shows the end: the last screen laid out, the view at the greatest position.
    void showEnd()
    {
        if (large) {
            top = endAnchor();
            barFromTop();
            return;
        }
        qint64 height = 0;
        for (std::size_t line = rows.lineCount(); line > 0 && height < q.viewport()->height() + rowHeight();) {
            --line;
            breaksOf(line);
            height += qint64(rows.rows(line)) * rowHeight();
        }
        updateRange();
        syncing = true;
        q.verticalScrollBar()->setValue(q.verticalScrollBar()->maximum());
        syncing = false;
        topFromBar();
    }

    // After the scroll bar moved: the top from it, and what shows laid out.
    void followBar()
    {
        if (large) {
            if (q.verticalScrollBar()->value() != barValue)
                topFromBar();
            return;
        }
        topFromBar();
        const std::uint64_t before = rows.totalRows();
        layOutView();
        if (rows.totalRows() != before)
            barFromTop();
    }

    // Large text: a scroll bar step (an arrow key, a click beside the thumb) moves the
    // distance it moves in small text, in pixels, from the top.
    void stepBar(int action)
    {
        if (!large || lines == 0)
            return;
        const qint64 step = qint64(std::max(1, (rowHeight() + TRichView::ScrollUnit / 2) / TRichView::ScrollUnit));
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
        clampTop();
        barValue = valueOf(top);
        // The slider takes this position as the step's outcome.
        syncing = true;
        q.verticalScrollBar()->setSliderPosition(barValue);
        syncing = false;
    }

    // --- characters

    qsizetype lineLength(qsizetype line) { return source->line(line).text.size(); }

    QString lineSlice(qsizetype line, qsizetype from, qsizetype to)
    {
        const LineView view = source->line(line);
        from = std::clamp<qsizetype>(from, 0, view.text.size());
        to = std::clamp<qsizetype>(to, 0, view.text.size());
        if (to <= from)
            return {};
        return decodeAnsiText(view.text.sliced(from, to - from), view.utf8);
    }

    // The text position under a point of the viewport.
    // The character under a point (its line and first byte), if any.
    std::optional<TextPos> charAt(int px, int py)
    {
        syncTop();
        if (lines == 0)
            return std::nullopt;
        Anchor at = top;
        at.offset += py;
        settle(at);
        if (at.offset < 0 || at.offset >= rowHeight() || px < TRichView::Margin)
            return std::nullopt;
        const std::vector<std::uint32_t>& starts = breaksOf(at.line);
        const std::size_t r = std::min<std::size_t>(at.row, starts.size() - 1);
        const LineView view = source->line(qsizetype(at.line));
        const std::uint32_t from = starts[r];
        const std::uint32_t to = r + 1 < starts.size() ? starts[r + 1] : std::uint32_t(view.text.size());
        qreal x = TRichView::Margin;
        std::optional<TextPos> found;
        layout::forEachChar(view, styles, from, to, [&](std::uint32_t p, Char, qreal w, int) {
            if (!found && qreal(px) >= x && qreal(px) < x + w)
                found = TextPos{qsizetype(at.line), qsizetype(p)};
            x += w;
        });
        return found;
    }

    // The URL of the link under a point, or an invalid one.
    QUrl linkAt(QPoint point)
    {
        const std::optional<TextPos> at = charAt(point.x(), point.y());
        if (!at)
            return {};
        const LineView view = source->line(at->line);
        for (const LinkSpan& link : findLinks(view.text, view.utf8)) {
            if (link.begin <= at->byte && at->byte < link.end)
                return linkUrl(view.text.sliced(link.begin, link.end - link.begin), view.utf8);
        }
        return {};
    }

    TextPos hitTest(int px, int py)
    {
        syncTop();
        if (lines == 0)
            return TextPos{};
        Anchor at = top;
        at.offset += py;
        settle(at);
        if (at.offset < 0)
            return TextPos{0, 0};
        if (at.offset >= rowHeight()) {
            const qsizetype last = qsizetype(lines) - 1;
            return TextPos{last, lineLength(last)};
        }
        const std::vector<std::uint32_t>& starts = breaksOf(at.line);
        const std::size_t r = std::min<std::size_t>(at.row, starts.size() - 1);
        const LineView view = source->line(qsizetype(at.line));
        const std::uint32_t from = starts[r];
        const std::uint32_t to = r + 1 < starts.size() ? starts[r + 1] : std::uint32_t(view.text.size());
        qreal x = TRichView::Margin;
        std::uint32_t found = to;
        bool done = false;
        layout::forEachChar(view, styles, from, to, [&](std::uint32_t p, Char, qreal w, int) {
            if (done)
                return;
            if (qreal(px) < x + w / 2) {
                found = p;
                done = true;
                return;
            }
            x += w;
        });
        return TextPos{qsizetype(at.line), qsizetype(found)};
    }
};

TRichView::TRichView(QWidget* parent) : QAbstractScrollArea(parent), d_(std::make_unique<Impl>(*this))
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true); // for the pointing hand over links
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    d_->styles.snapshot(nullptr, {});
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) { d_->stepBar(action); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!d_->syncing)
            d_->followBar();
        viewport()->update();
    });
}

TRichView::~TRichView() = default;

void TRichView::setStyle(TRVStyle* style)
{
    rvStyle_ = style;
}

TRVStyle* TRichView::style() const
{
    return rvStyle_;
}

void TRichView::clear()
{
    Impl& d = *d_;
    d.memory->clear();
    d.source = d.memory;
    d.rows.clear();
    d.lines = 0;
    d.large = false;
    d.formatted = false;
    d.breakCache.clear();
    d.cachedRows = 0;
    d.top = Impl::Anchor{};
    d.endKnown = false;
    d.barValue = 0;
    d.selection.clear();
    d.syncing = true;
    verticalScrollBar()->setRange(0, 0);
    d.syncing = false;
    viewport()->update();
    emit linesReplaced(0);
}

void TRichView::addNL(const QString& text, int styleIndex)
{
    addNLBytes(text.toUtf8(), styleIndex);
}

void TRichView::add(const QString& text, int styleIndex)
{
    addBytes(text.toUtf8(), styleIndex);
}

void TRichView::addNLBytes(QByteArrayView text, int styleIndex)
{
    if (d_->source != d_->memory)
        clear();
    d_->memory->addNewLine(text, styleIndex);
}

void TRichView::addBytes(QByteArrayView text, int styleIndex)
{
    if (d_->source != d_->memory)
        clear();
    d_->memory->add(text, styleIndex);
}

void TRichView::reserveText(qsizetype bytes)
{
    d_->memory->reserve(bytes);
}

void TRichView::format()
{
    Impl& d = *d_;
    d.styles.snapshot(rvStyle_, d.source->stylesInUse());
    d.layoutWidth = viewport()->width();
    std::vector<QString> key = d.styles.layoutKey();
    key.push_back(QString::number(d.layoutWidth));
    if (key != d.layoutKey) {
        d.layoutKey = std::move(key);
        d.restartLayout();
    }
    const std::size_t known = d.lines;
    d.chooseMode();
    d.addRows(std::size_t(d.source->lineCount()));
    d.formatted = true;
    if (!d.large)
        d.layOutAll();
    d.barFromTop();
    d.followBar();
    viewport()->update();
    if (d.lines > known)
        emit linesReplaced(qsizetype(known)); // lines added to the own store
}

void TRichView::setSource(std::shared_ptr<TextSource> source)
{
    clear();
    Impl& d = *d_;
    d.source = source ? std::move(source) : d.memory;
    d.styles.snapshot(rvStyle_, d.source->stylesInUse());
    d.layoutWidth = viewport()->width();
    d.layoutKey = d.styles.layoutKey();
    d.layoutKey.push_back(QString::number(d.layoutWidth));
    linesAppended();
}

void TRichView::linesAppended()
{
    Impl& d = *d_;
    const std::size_t before = d.lines;
    const auto now = std::size_t(d.source->lineCount());
    if (now < before) {
        linesChanged(qsizetype(now));
        return;
    }
    d.chooseMode();
    if (d.large) {
        // A pass of its own: the ends laid out for earlier counts may leave the cache.
        ++d.paintCount;
        // New lines in view (the view not yet full) are painted.
        const bool showsNew = before == 0 || d.rowY(before - 1, d.rowsIn(before - 1) - 1).has_value();
        d.addRows(now);
        fitLineNumbers();
        d.barFromTop();
        if (showsNew)
            viewport()->update();
    } else {
        d.addRows(now);
        fitLineNumbers();
        // Once formatted, small text has every line laid out.
        if (d.formatted)
            d.layOutAll();
        const qint64 shownBefore = qint64(d.rowTop(before ? d.rows.firstRow(before - 1) : 0));
        d.updateRange();
        if (shownBefore < qint64(verticalScrollBar()->value()) * ScrollUnit + viewport()->height()) {
            d.layOutView();
            d.barFromTop();
            viewport()->update();
        }
    }
    emit linesReplaced(qsizetype(before));
}

void TRichView::linesChanged(qsizetype from)
{
    Impl& d = *d_;
    const auto first = std::min(d.lines, std::size_t(std::max<qsizetype>(0, from)));
    d.rows.truncate(first);
    d.lines = first;
    d.endKnown = false;
    for (auto it = d.breakCache.begin(); it != d.breakCache.end();) {
        if (it->first >= first) {
            d.cachedRows -= it->second.starts.size();
            it = d.breakCache.erase(it);
        } else {
            ++it;
        }
    }
    d.selection.linesChangedFrom(qsizetype(first));
    linesAppended();
    d.barFromTop();
    viewport()->update();
}

bool TRichView::shows(const TextSource* source) const
{
    return d_->source.get() == source;
}

TextSource& TRichView::source() const
{
    return *d_->source;
}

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

void TRichView::setOverview(QWidget* strip)
{
    if (d_->overview && d_->overview != strip)
        delete d_->overview;
    d_->overview = strip;
    if (strip) {
        strip->setParent(this);
        strip->show();
    }
    d_->gutterDigits = -1; // the margins are set anew
    fitLineNumbers();
}

void TRichView::placeOverview()
{
    const QRect text = viewport()->geometry();
    if (d_->overview)
        d_->overview->setGeometry(text.right() + 1, text.top(), d_->overview->sizeHint().width(), text.height());
    if (d_->gutter)
        d_->gutter->setGeometry(text.left() - d_->gutter->width(), text.top(), d_->gutter->width(), text.height());
}

void TRichView::setLineNumbers(LineNumbers numberOf)
{
    Impl& d = *d_;
    d.numberOf = std::move(numberOf);
    if (d.numberOf && !d.gutter) {
        d.gutter = new QWidget(this);
        d.gutter->setObjectName(QStringLiteral("LineNumbers"));
        d.gutter->setAttribute(Qt::WA_OpaquePaintEvent);
        d.gutter->installEventFilter(this);
        d.gutter->show();
    } else if (!d.numberOf && d.gutter) {
        delete d.gutter;
    }
    d.gutterDigits = -1;
    fitLineNumbers();
}

qint64 TRichView::lineNumberOf(qsizetype line) const
{
    return d_->numberOf && line >= 0 && line < qsizetype(d_->lines) ? d_->numberOf(line) : 0;
}

// The margins: the overview's width on the right, on the left as many digits as the
// number of the last line has (at least four, so a growing text seldom widens them).
void TRichView::fitLineNumbers()
{
    Impl& d = *d_;
    int digits = 0;
    if (d.numberOf) {
        const qint64 last = d.lines > 0 ? d.numberOf(qsizetype(d.lines) - 1) : 0;
        digits = std::max<int>(4, int(QString::number(last).size()));
    }
    if (digits == d.gutterDigits)
        return;
    d.gutterDigits = digits;
    const int left = d.gutter ? d.gutter->fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits + 2 * Margin : 0;
    if (d.gutter)
        d.gutter->resize(left, d.gutter->height());
    setViewportMargins(left, 0, d.overview ? d.overview->sizeHint().width() : 0, 0);
    placeOverview();
}

std::vector<std::pair<qsizetype, int>> TRichView::lineTopsInView() const
{
    Impl& d = *d_;
    std::vector<std::pair<qsizetype, int>> tops;
    d.syncTop();
    const int h = d.rowHeight();
    const int height = viewport()->height();
    qint64 y = -d.top.offset;
    std::size_t rowInLine = d.top.row;
    for (std::size_t line = d.top.line; y < height && line < d.lines; ++line, rowInLine = 0) {
        const std::size_t rows = d.breaksOf(line).size();
        if (rowInLine == 0)
            tops.emplace_back(qsizetype(line), int(y));
        y += qint64(rows - std::min(rows, rowInLine)) * h;
    }
    return tops;
}

bool TRichView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != d_->gutter || event->type() != QEvent::Paint || !d_->numberOf)
        return QAbstractScrollArea::eventFilter(watched, event);
    QWidget& gutter = *d_->gutter;
    QPainter painter(&gutter);
    painter.fillRect(gutter.rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int h = d_->rowHeight();
    for (const auto& [line, y] : lineTopsInView())
        painter.drawText(QRect(0, y, gutter.width() - Margin, h), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(d_->numberOf(line)));
    return true;
}

double TRichView::placeOfLine(qsizetype line) const
{
    const Impl& d = *d_;
    if (d.lines == 0 || line <= 0)
        return 0;
    if (line >= qsizetype(d.lines))
        return 1;
    if (d.large || d.rows.lineCount() < d.lines)
        return double(line) / double(d.lines);
    const std::uint64_t total = d.rows.totalRows();
    return total > 0 ? double(d.rows.firstRow(std::size_t(line))) / double(total) : 0;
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
    const qsizetype rowsInView = viewport()->height() / std::max(1, d_->rowHeight()) + 2;
    if (lastLine >= top && firstLine <= top + rowsInView)
        viewport()->update();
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
        const auto after = std::upper_bound(starts.begin(), starts.end(), std::uint32_t(std::max<qsizetype>(0, byte)));
        return std::uint32_t(std::max<std::ptrdiff_t>(0, after - starts.begin() - 1));
    };
    const std::uint32_t first = rowOf(firstByte);
    const std::uint32_t last = std::max(first, rowOf(std::max(firstByte, lastByte - 1)));
    d.syncTop();
    const std::optional<qint64> y = d.rowY(std::size_t(line), first);
    if (y && *y >= 0 && *y + qint64(last - first + 1) * d.rowHeight() <= viewport()->height())
        return;
    // Held on that row: what shows above it is laid out from the line's place, so the row
    // is where it is put however the lines above are counted.
    d.top = Impl::Anchor{std::size_t(line), first, -qint64(viewport()->height() / 3)};
    d.barFromTop();
    d.followBar();
    viewport()->update();
}

std::pair<qsizetype, qsizetype> TRichView::positionAt(QPoint point) const
{
    const TextPos at = d_->hitTest(point.x(), point.y());
    return {at.line, at.byte};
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
    if (position >= maxVerticalPosition() && d.lines > 0) {
        d.showEnd();
    } else if (d.large) {
        d.syncing = true;
        verticalScrollBar()->setValue(std::max(0, position));
        d.syncing = false;
        d.topFromBar();
    } else {
        position = std::clamp(position, 0, maxVerticalPosition());
        if (position == verticalScrollBar()->value())
            d.followBar();
        else
            verticalScrollBar()->setValue(position);
    }
    viewport()->update();
}

void TRichView::scrollBy(int units)
{
    if (d_->large) {
        d_->moveBy(qint64(units) * ScrollUnit);
        viewport()->update();
    } else {
        scrollTo(verticalPosition() + units);
    }
}

bool TRichView::selectionExists() const
{
    // Only the break between two lines, or only empty lines, still counts: it copies a
    // line break.
    return !d_->selection.empty();
}

QString TRichView::selectedText() const
{
    if (!selectionExists())
        return {};
#ifdef Q_OS_WIN
    const QString lineBreak = QStringLiteral("\r\n");
#else
    const QString lineBreak = QStringLiteral("\n");
#endif
    const auto [from, to] = d_->selection.range();
    QString out;
    for (qsizetype line = from.line; line <= to.line && line < lineCount(); ++line) {
        if (line != from.line && !d_->source->joinsPrevious(line))
            out += lineBreak;
        const qsizetype a = line == from.line ? from.byte : 0;
        const qsizetype b = line == to.line ? to.byte : std::numeric_limits<qsizetype>::max();
        out += d_->lineSlice(line, a, b);
    }
    return out;
}

void TRichView::copySelection()
{
    if (!selectionExists())
        return;
    QGuiApplication::clipboard()->setText(selectedText());
}

void TRichView::deselect()
{
    d_->selection.anchor = d_->selection.cursor;
    d_->selection.selecting = false;
    viewport()->update();
    emit selectEvent();
}

void TRichView::selectRange(qsizetype firstLine, qsizetype firstByte, qsizetype lastLine, qsizetype lastByte)
{
    const auto clampPos = [this](qsizetype line, qsizetype byte) {
        const qsizetype lines = lineCount();
        if (lines == 0)
            return TextPos{};
        line = std::clamp<qsizetype>(line, 0, lines - 1);
        byte = std::clamp<qsizetype>(byte, 0, d_->lineLength(line));
        return TextPos{line, byte};
    };
    d_->selection.anchor = clampPos(firstLine, firstByte);
    d_->selection.cursor = clampPos(lastLine, lastByte);
    viewport()->update();
}

qsizetype TRichView::lineCount() const
{
    return d_->source->lineCount();
}

qsizetype TRichView::linesTakenIn() const
{
    return qsizetype(d_->lines);
}

qsizetype TRichView::formattedRowCount() const
{
    return d_->large ? qsizetype(d_->lines) : qsizetype(d_->rows.totalRows());
}

qsizetype TRichView::rowsOfLine(qsizetype line) const
{
    if (line < 0 || std::size_t(line) >= d_->lines)
        return 0;
    if (d_->large)
        return qsizetype(d_->rowsIn(std::size_t(line)));
    d_->layOut(std::size_t(line));
    return qsizetype(d_->rows.rows(std::size_t(line)));
}

QList<qsizetype> TRichView::rowStartsOfLine(qsizetype line) const
{
    QList<qsizetype> starts;
    if (line < 0 || std::size_t(line) >= d_->lines)
        return starts;
    for (const std::uint32_t b : d_->breaksOf(std::size_t(line)))
        starts.append(qsizetype(b));
    return starts;
}

QString TRichView::lineText(qsizetype line) const
{
    if (line < 0 || line >= lineCount())
        return {};
    return d_->lineSlice(line, 0, std::numeric_limits<qsizetype>::max());
}

int TRichView::rowHeight() const
{
    return d_->rowHeight();
}

qsizetype TRichView::memoryUsed() const
{
    std::size_t breaks = 0;
    for (const auto& [line, cached] : d_->breakCache)
        breaks += cached.starts.capacity() * 4 + 64;
    return d_->source->memoryUsed() + qsizetype(d_->rows.memoryUsed() + breaks);
}

// ---------------------------------------------------------------------------------------
// Painting and the mouse

void TRichView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QColor background = rvStyle_ ? rvStyle_->color() : QColor(Qt::white);
    painter.fillRect(event->rect(), background);
    Impl& d = *d_;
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

    // From the top row down, until the view is full.
    qint64 y = -d.top.offset;
    std::size_t rowInLine = d.top.row;
    for (std::size_t line = d.top.line; y < height && line < d.lines; ++line, rowInLine = 0) {
        const std::vector<std::uint32_t>& breaks = d.breaksOf(line);
        const LineView view = d.source->line(qsizetype(line));
        const auto lineLen = std::uint32_t(view.text.size());
        painting::RowLook look;
        std::tie(look.selectedFrom, look.selectedTo) = d.selection.bytesOf(qsizetype(line), lineLen);
        LineMark lineMark = LineMark::None;
        if (!d.marks.empty()) {
            d.lineMarks.clear();
            for (TextMarks* marks : d.marks) {
                const std::size_t before = d.lineMarks.size();
                marks->marksOf(qsizetype(line), view, d.lineMarks);
                if (before > 0 && d.lineMarks.size() > before)
                    std::sort(d.lineMarks.begin(), d.lineMarks.end(),
                              [](const TextMark& a, const TextMark& b) { return a.from < b.from; });
                lineMark = std::max(lineMark, marks->lineMarkOf(qsizetype(line), view));
            }
            look.marks = &d.lineMarks;
        }
        d.lineLinks = findLinks(view.text, view.utf8);
        if (!d.lineLinks.empty())
            look.links = &d.lineLinks;
        for (std::size_t r = rowInLine; r < breaks.size() && y < height; ++r, y += h) {
            if (lineMark != LineMark::None)
                painting::paintLineMark(painter, QRectF(0, qreal(y), viewport()->width(), h), lineMark);
            const std::uint32_t from = breaks[r];
            const std::uint32_t to = r + 1 < breaks.size() ? breaks[r + 1] : lineLen;
            const qreal endX = painting::paintRow(painter, view, d.styles, from, to, Margin, qreal(y), look, pal);
            // A selection that runs on past the line's end shows as a small block.
            if (anySelection && r + 1 == breaks.size() && qsizetype(line) >= selFrom.line &&
                qsizetype(line) < selTo.line)
                painter.fillRect(QRectF(endX, qreal(y), 4, h), pal.brush(QPalette::Highlight));
        }
    }
}

void TRichView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    placeOverview();
    Impl& d = *d_;
    d.endKnown = false;
    if (d.lines == 0)
        return;
    if (viewport()->width() != d.layoutWidth) {
        d.syncTop();
        // The top row's first byte stays at the top: only what shows is laid out again.
        const std::vector<std::uint32_t>& old = d.breaksOf(d.top.line);
        const std::uint32_t topByte = old[std::min<std::size_t>(d.top.row, old.size() - 1)];
        const Fixed before = d.avail();
        d.layoutWidth = viewport()->width();
        if (!d.layoutKey.empty())
            d.layoutKey.back() = QString::number(d.layoutWidth);
        d.breakCache.clear();
        d.cachedRows = 0;
        if (!d.large) {
            d.rows.rescale(std::uint64_t(before), std::uint64_t(d.avail()));
            d.layOutAll();
        }
        const std::vector<std::uint32_t>& starts = d.breaksOf(d.top.line);
        d.top.row = std::uint32_t(std::upper_bound(starts.begin(), starts.end(), topByte) - starts.begin() - 1);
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
}

void TRichView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TRichView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    d_->pressAt = at;
    d_->pressedLink = d_->linkAt(at);
    d_->selection.anchor = d_->selection.cursor = d_->hitTest(at.x(), at.y());
    d_->selection.selecting = true;
    viewport()->update();
}

void TRichView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->buttons() == Qt::NoButton) {
        const bool overLink = d_->linkAt(at).isValid();
        if (overLink != d_->overLink) {
            d_->overLink = overLink;
            viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
        }
        return;
    }
    if (!d_->selection.selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past the top or bottom scrolls the view along.
    if (at.y() < 0)
        scrollBy(-1);
    else if (at.y() > viewport()->height())
        scrollBy(1);
    d_->selection.cursor = d_->hitTest(at.x(), at.y());
    viewport()->update();
}

void TRichView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        scrollTo(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        scrollTo(maxVerticalPosition());
    } else if (event->matches(QKeySequence::Copy) && selectionExists()) {
        copySelection();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TRichView::wheelEvent(QWheelEvent* event)
{
    Impl& d = *d_;
    if (!d.large || event->angleDelta().y() == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // As the scroll bar does in small text: so many single steps a notch, parts of a
    // notch added up.
    d.wheelDelta += event->angleDelta().y();
    const int notches = d.wheelDelta / QWheelEvent::DefaultDeltasPerStep;
    d.wheelDelta -= notches * QWheelEvent::DefaultDeltasPerStep;
    const int step = std::max(1, (d.rowHeight() + ScrollUnit / 2) / ScrollUnit);
    scrollBy(-notches * QApplication::wheelScrollLines() * step);
    event->accept();
}

void TRichView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !d_->selection.selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    d_->selection.selecting = false;
    // A plain click on a link (no further than a drag would start) opens it; a drag
    // selects as anywhere else.
    const QPoint at = event->position().toPoint();
    const QUrl link = std::exchange(d_->pressedLink, QUrl());
    if (link.isValid() && (at - d_->pressAt).manhattanLength() < QApplication::startDragDistance() &&
        d_->linkAt(at) == link) {
        d_->selection.anchor = d_->selection.cursor;
        viewport()->update();
        if (linkOpener())
            linkOpener()(link);
        else
            QDesktopServices::openUrl(link);
        return;
    }
    if (selectionExists())
        emit selectEvent();
}

void TRichView::contextMenuEvent(QContextMenuEvent* event)
{
    const QUrl link = d_->linkAt(event->pos()); // viewport coordinates, as the mouse events
    if (!link.isValid()) {
        QAbstractScrollArea::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("linkMenu"));
    connect(menu.addAction(QStringLiteral("Copy link address")), &QAction::triggered, this,
            [link] { QApplication::clipboard()->setText(link.toString()); });
    menu.exec(event->globalPos());
}

QUrl TRichView::linkAt(QPoint point) const
{
    return d_->linkAt(point);
}

void TRichView::setLinkOpener(LinkOpener opener)
{
    linkOpener() = std::move(opener);
}

} // namespace quvix
