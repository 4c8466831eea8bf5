#include "TextDisplay.h"

#include "ControlGlyphs.h"
#include "MemoryText.h"
#include "TextDecoding.h"
#include "TextLayout.h"
#include "TextMarks.h"
#include "TextPainting.h"
#include "TextSelection.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>
#include <unordered_map>

namespace quvix {

using layout::Char;
using layout::Fixed;
using layout::FixedOne;

// ---------------------------------------------------------------------------------------
// TFontInfo, TRVStyle

QFont TFontInfo::font() const
{
    QFont f(fontName);
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    else if (size > 0)
        f.setPointSize(size);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStrikeOut(strikeOut);
    // Runs are measured a character at a time; drawing must agree with that.
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

TRVStyle::TRVStyle(QObject* parent) : QObject(parent) {}

int TRVStyle::AddTextStyle()
{
    styles_.emplace_back();
    return int(styles_.size()) - 1;
}

int TRVStyle::textStyleCount() const
{
    return int(styles_.size());
}

TFontInfo& TRVStyle::textStyle(int index)
{
    return styles_.at(std::size_t(index));
}

const TFontInfo& TRVStyle::textStyle(int index) const
{
    return styles_.at(std::size_t(index));
}

QColor TRVStyle::color() const
{
    return color_;
}

void TRVStyle::setColor(const QColor& background)
{
    color_ = background;
}

// ---------------------------------------------------------------------------------------
// TRichView

namespace {

// Content up to this size is laid out whole at once; larger content in the background.
constexpr qint64 LayOutAtOnce = qint64(8) << 20;
// The share of the event loop a slice of background layout may take.
constexpr int SliceMs = 8;

} // namespace

struct TRichView::Impl
{
    explicit Impl(TRichView& view) : q(view) {}

    TRichView& q;
    std::shared_ptr<MemoryText> memory = std::make_shared<MemoryText>();
    std::shared_ptr<TextSource> source = memory;

    // Layout: the styles and width it was made for, and the rows of the lines laid out.
    layout::StyleSet styles;
    std::vector<QString> layoutKey; // the styles' key and the width
    int layoutWidth = -1;
    layout::RowMap rows;
    bool formatted = false; // format() has run since the text was set: layout may go on
    QTimer idle; // lays out the rest in slices
    std::size_t idleFrom = 0;

    // Row breaks of the lines recently painted or hit. Entries used since the last
    // paint began are kept when the cache is trimmed, so a huge line on screen is never
    // wrapped again for every paint.
    struct CachedBreaks
    {
        std::vector<std::uint32_t> starts;
        std::uint64_t used = 0;
    };
    std::unordered_map<std::size_t, CachedBreaks> breakCache;
    std::size_t cachedRows = 0;
    std::uint64_t paintCount = 0;

    // The top of the view: a row of a line, and how far below that row's top it lies.
    std::size_t topLine = 0;
    std::uint32_t topRow = 0;
    qint64 topOffset = -TRichView::Margin; // at the very top, the margin shows above row 0
    bool syncing = false; // the scroll bar is being set from the top line

    TextSelection selection;
    TextMarks* marks = nullptr; // not owned
    std::vector<TextMark> lineMarks; // the marks of the line being painted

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

    // Rows for the source's lines [rows.lineCount(), to).
    void addRows(std::size_t to)
    {
        std::vector<std::uint64_t> lengths;
        for (std::size_t from = rows.lineCount(); from < to;) {
            const std::size_t n = std::min<std::size_t>(to - from, 4096);
            lengths.resize(n);
            source->lengthBounds(qsizetype(from), qsizetype(n), lengths.data());
            for (const std::uint64_t length : lengths) {
                const auto [count, known] = estimate(length);
                rows.append(count, known);
            }
            from += n;
        }
    }

    // Everything laid out afresh, from the lines' lengths.
    void restartLayout()
    {
        breakCache.clear();
        cachedRows = 0;
        const std::size_t lines = rows.lineCount();
        rows.clear();
        addRows(lines);
        idleFrom = 0;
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

    // Counts the rows of a line not laid out yet.
    void layOut(std::size_t line)
    {
        if (rows.known(line))
            return;
        const auto n = layout::countRows(source->line(qsizetype(line)), styles, avail());
        rows.set(line, std::uint32_t(n), true);
    }

    // Lays out lines not laid out yet, from idleFrom on, until the time is up (or all).
    void layOutMore(qint64 budgetMs)
    {
        QElapsedTimer clock;
        clock.start();
        std::vector<std::uint64_t> lengths;
        for (std::size_t line = rows.nextUnknown(idleFrom); line < rows.lineCount();
             line = rows.nextUnknown(line)) {
            const std::size_t n = std::min<std::size_t>(rows.lineCount() - line, 256);
            lengths.resize(n);
            source->lengthBounds(qsizetype(line), qsizetype(n), lengths.data());
            std::size_t k = 0;
            bool late = false;
            for (; k < n && !late; ++k) {
                if (rows.known(line + k))
                    continue;
                const auto [count, certain] = estimate(lengths[k]);
                if (certain) {
                    rows.set(line + k, count, true);
                } else {
                    layOut(line + k);
                    // A long line takes a while: the time is looked at after each.
                    late = budgetMs >= 0 && lengths[k] > 4096 && clock.elapsed() >= budgetMs;
                }
            }
            line += k;
            idleFrom = line;
            if (late || (budgetMs >= 0 && clock.elapsed() >= budgetMs))
                break;
        }
        if (rows.unknownCount() == 0)
            idleFrom = 0;
    }

    // --- the top of the view and the scroll bar

    std::uint64_t rowTop(std::uint64_t row) const { return TRichView::Margin + row * std::uint64_t(rowHeight()); }

    void updateRange()
    {
        const qint64 docHeight = 2 * TRichView::Margin + qint64(rows.totalRows()) * rowHeight();
        const qint64 maxPixels = std::max<qint64>(0, docHeight - q.viewport()->height());
        const int maxUnits = int(std::min<qint64>(INT_MAX, (maxPixels + TRichView::ScrollUnit - 1) / TRichView::ScrollUnit));
        QScrollBar* bar = q.verticalScrollBar();
        syncing = true;
        bar->setRange(0, maxUnits);
        bar->setPageStep(std::max(1, q.viewport()->height() / TRichView::ScrollUnit));
        bar->setSingleStep(std::max(1, (rowHeight() + TRichView::ScrollUnit / 2) / TRichView::ScrollUnit));
        syncing = false;
    }

    // The top line from the scroll bar.
    void topFromBar()
    {
        const std::uint64_t total = rows.totalRows();
        if (total == 0) {
            topLine = topRow = 0;
            topOffset = -TRichView::Margin;
            return;
        }
        const qint64 top = qint64(q.verticalScrollBar()->value()) * TRichView::ScrollUnit;
        const std::uint64_t row =
            std::min<std::uint64_t>(total - 1, std::uint64_t(std::max<qint64>(0, top - TRichView::Margin)) / rowHeight());
        const auto [line, rowInLine] = rows.lineOfRow(row);
        topLine = line;
        topRow = rowInLine;
        topOffset = top - qint64(rowTop(row));
    }

    // The scroll bar from the top line, once rows before it have changed.
    void barFromTop()
    {
        updateRange();
        if (rows.lineCount() == 0)
            return;
        topLine = std::min(topLine, rows.lineCount() - 1);
        topRow = std::min(topRow, rows.rows(topLine) - 1);
        const qint64 top = qint64(rowTop(rows.firstRow(topLine) + topRow)) + topOffset;
        syncing = true;
        q.verticalScrollBar()->setValue(int(std::clamp<qint64>(
            (top + TRichView::ScrollUnit / 2) / TRichView::ScrollUnit, 0, q.verticalScrollBar()->maximum())));
        syncing = false;
    }

    // Lays out the lines the view shows, from its top line down.
    void layOutView()
    {
        if (rows.lineCount() == 0)
            return;
        qint64 height = -topOffset - qint64(topRow) * rowHeight();
        for (std::size_t line = topLine; line < rows.lineCount() && height < q.viewport()->height(); ++line) {
            breaksOf(line);
            height += qint64(rows.rows(line)) * rowHeight();
        }
    }

    // Shows the end: the last screen laid out, the view at the greatest position.
    void showEnd()
    {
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

    // After the scroll bar moved: the top line from it, and what shows laid out.
    void followBar()
    {
        topFromBar();
        const std::uint64_t before = rows.totalRows();
        layOutView();
        if (rows.totalRows() != before)
            barFromTop();
    }

    void startIdleLayout()
    {
        if (rows.unknownCount() > 0 && !idle.isActive())
            idle.start();
    }

    void idleSlice()
    {
        const std::uint64_t before = rows.totalRows();
        layOutMore(SliceMs);
        if (rows.totalRows() != before)
            barFromTop();
        if (rows.unknownCount() == 0)
            idle.stop();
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
    TextPos hitTest(int px, int py)
    {
        const std::uint64_t total = rows.totalRows();
        if (total == 0)
            return TextPos{};
        const qint64 y = qint64(q.verticalScrollBar()->value()) * TRichView::ScrollUnit + py - TRichView::Margin;
        if (y < 0)
            return TextPos{0, 0};
        const std::uint64_t row = std::uint64_t(y) / rowHeight();
        if (row >= total) {
            const qsizetype last = qsizetype(rows.lineCount()) - 1;
            return TextPos{last, lineLength(last)};
        }
        const auto [line, rowInLine] = rows.lineOfRow(row);
        const std::vector<std::uint32_t> starts = breaksOf(line);
        const std::size_t r = std::min<std::size_t>(rowInLine, starts.size() - 1);
        const LineView view = source->line(qsizetype(line));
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
        return TextPos{qsizetype(line), qsizetype(found)};
    }

};

TRichView::TRichView(QWidget* parent) : QAbstractScrollArea(parent), d_(std::make_unique<Impl>(*this))
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    d_->styles.snapshot(nullptr, {});
    d_->idle.setInterval(0);
    connect(&d_->idle, &QTimer::timeout, this, [this] { d_->idleSlice(); });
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
    d.idle.stop();
    d.memory->clear();
    d.source = d.memory;
    d.rows.clear();
    d.formatted = false;
    d.breakCache.clear();
    d.cachedRows = 0;
    d.idleFrom = 0;
    d.topLine = d.topRow = 0;
    d.topOffset = -Margin;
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
    const std::size_t known = d.rows.lineCount();
    d.addRows(std::size_t(d.source->lineCount()));
    d.formatted = true;
    if (d.source->contentBytes() <= LayOutAtOnce)
        d.layOutMore(-1);
    d.barFromTop();
    d.followBar();
    d.startIdleLayout();
    viewport()->update();
    if (d.rows.lineCount() > known)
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
    const std::size_t before = d.rows.lineCount();
    const auto now = std::size_t(d.source->lineCount());
    if (now < before) {
        linesChanged(qsizetype(now));
        return;
    }
    d.addRows(now);
    // New lines on screen (the view not yet full) are laid out and painted.
    const qint64 shownBefore = qint64(d.rowTop(before ? d.rows.firstRow(before - 1) : 0));
    d.updateRange();
    if (shownBefore < qint64(verticalScrollBar()->value()) * ScrollUnit + viewport()->height()) {
        d.layOutView();
        d.barFromTop();
        viewport()->update();
    }
    if (d.formatted)
        d.startIdleLayout();
    emit linesReplaced(qsizetype(before));
}

void TRichView::linesChanged(qsizetype from)
{
    Impl& d = *d_;
    const auto first = std::size_t(std::max<qsizetype>(0, from));
    d.rows.truncate(first);
    for (auto it = d.breakCache.begin(); it != d.breakCache.end();) {
        if (it->first >= first) {
            d.cachedRows -= it->second.starts.size();
            it = d.breakCache.erase(it);
        } else {
            ++it;
        }
    }
    d.idleFrom = std::min(d.idleFrom, first);
    d.selection.linesChangedFrom(qsizetype(first));
    linesAppended();
    d.barFromTop();
    viewport()->update();
}

bool TRichView::layoutComplete() const
{
    return d_->rows.unknownCount() == 0 && d_->rows.lineCount() == std::size_t(d_->source->lineCount());
}

bool TRichView::shows(const TextSource* source) const
{
    return d_->source.get() == source;
}

TextSource& TRichView::source() const
{
    return *d_->source;
}

void TRichView::setMarks(TextMarks* marks)
{
    d_->marks = marks;
    viewport()->update();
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
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

qsizetype TRichView::firstVisibleLine() const
{
    d_->topFromBar();
    return qsizetype(d_->topLine);
}

void TRichView::ensureVisible(qsizetype line, qsizetype firstByte, qsizetype lastByte)
{
    Impl& d = *d_;
    if (line < 0 || std::size_t(line) >= d.rows.lineCount())
        return;
    const std::vector<std::uint32_t>& starts = d.breaksOf(std::size_t(line));
    const auto rowOf = [&](qsizetype byte) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), std::uint32_t(std::max<qsizetype>(0, byte)));
        return std::uint32_t(std::max<std::ptrdiff_t>(0, after - starts.begin() - 1));
    };
    const std::uint32_t first = rowOf(firstByte);
    const std::uint32_t last = std::max(first, rowOf(std::max(firstByte, lastByte - 1)));
    const std::uint64_t firstRow = d.rows.firstRow(std::size_t(line));
    const qint64 top = qint64(d.rowTop(firstRow + first));
    const qint64 bottom = qint64(d.rowTop(firstRow + last)) + d.rowHeight();
    const qint64 viewTop = qint64(verticalScrollBar()->value()) * ScrollUnit;
    if (top >= viewTop && bottom <= viewTop + viewport()->height())
        return;
    // Held on that row: what shows above it is laid out from the line's place, so the row
    // is where it is put however the lines above are counted.
    d.topLine = std::size_t(line);
    d.topRow = first;
    d.topOffset = -qint64(viewport()->height() / 3);
    d.barFromTop();
    d.followBar();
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
    if (position >= maxVerticalPosition() && d.rows.lineCount() > 0) {
        d.showEnd();
    } else {
        position = std::clamp(position, 0, maxVerticalPosition());
        if (position == verticalScrollBar()->value())
            d.followBar();
        else
            verticalScrollBar()->setValue(position);
    }
    viewport()->update();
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

qsizetype TRichView::formattedRowCount() const
{
    return qsizetype(d_->rows.totalRows());
}

qsizetype TRichView::rowsOfLine(qsizetype line) const
{
    if (line < 0 || std::size_t(line) >= d_->rows.lineCount())
        return 0;
    d_->layOut(std::size_t(line));
    return qsizetype(d_->rows.rows(std::size_t(line)));
}

QList<qsizetype> TRichView::rowStartsOfLine(qsizetype line) const
{
    QList<qsizetype> starts;
    if (line < 0 || std::size_t(line) >= d_->rows.lineCount())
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
    const std::uint64_t total = d.rows.totalRows();
    if (total == 0)
        return;

    const qint64 top = qint64(verticalScrollBar()->value()) * ScrollUnit;
    const int h = d.rowHeight();
    const qint64 firstRow = std::max<qint64>(0, (top - Margin) / h);
    const qint64 lastRow = std::min<qint64>(qint64(total) - 1, (top + viewport()->height() - Margin) / h);
    if (firstRow > lastRow)
        return;
    const auto [selFrom, selTo] = d.selection.range();
    const bool anySelection = !d.selection.empty();
    const QPalette& pal = palette();

    auto [line, rowInLine] = d.rows.lineOfRow(std::uint64_t(firstRow));
    for (qint64 row = firstRow; row <= lastRow && line < d.rows.lineCount(); ++line, rowInLine = 0) {
        const std::vector<std::uint32_t>& breaks = d.breaksOf(line);
        const LineView view = d.source->line(qsizetype(line));
        const auto lineLen = std::uint32_t(view.text.size());
        painting::RowLook look;
        std::tie(look.selectedFrom, look.selectedTo) = d.selection.bytesOf(qsizetype(line), lineLen);
        if (d.marks) {
            d.lineMarks.clear();
            d.marks->marksOf(qsizetype(line), view, d.lineMarks);
            look.marks = &d.lineMarks;
        }
        for (std::size_t r = rowInLine; r < breaks.size() && row <= lastRow; ++r, ++row) {
            const std::uint32_t from = breaks[r];
            const std::uint32_t to = r + 1 < breaks.size() ? breaks[r + 1] : lineLen;
            const qreal y = qreal(Margin + row * h - top);
            const qreal endX = painting::paintRow(painter, view, d.styles, from, to, Margin, y, look, pal);
            // A selection that runs on past the line's end shows as a small block.
            if (anySelection && r + 1 == breaks.size() && qsizetype(line) >= selFrom.line &&
                qsizetype(line) < selTo.line)
                painter.fillRect(QRectF(endX, y, 4, h), pal.brush(QPalette::Highlight));
        }
    }
}

void TRichView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Impl& d = *d_;
    if (d.rows.lineCount() == 0)
        return;
    if (viewport()->width() != d.layoutWidth) {
        // One layout for the new width: what shows at once, the rest as before.
        d.topFromBar();
        const Fixed before = d.avail();
        d.layoutWidth = viewport()->width();
        if (!d.layoutKey.empty())
            d.layoutKey.back() = QString::number(d.layoutWidth);
        d.breakCache.clear();
        d.cachedRows = 0;
        d.rows.rescale(std::uint64_t(before), std::uint64_t(d.avail()));
        d.idleFrom = 0;
        d.topOffset = d.topLine == 0 && d.topRow == 0 ? -Margin : 0;
        if (d.source->contentBytes() <= LayOutAtOnce)
            d.layOutMore(-1);
        d.layOutView();
        d.startIdleLayout();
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
    d_->selection.anchor = d_->selection.cursor = d_->hitTest(at.x(), at.y());
    d_->selection.selecting = true;
    viewport()->update();
}

void TRichView::mouseMoveEvent(QMouseEvent* event)
{
    if (!d_->selection.selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // Dragging past the top or bottom scrolls the view along.
    if (at.y() < 0)
        scrollTo(verticalPosition() - 1);
    else if (at.y() > viewport()->height())
        scrollTo(verticalPosition() + 1);
    d_->selection.cursor = d_->hitTest(at.x(), at.y());
    viewport()->update();
}

void TRichView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !d_->selection.selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    d_->selection.selecting = false;
    if (selectionExists())
        emit selectEvent();
}

} // namespace quvix
