// TRichView: the widget, its content (the own store or a source set) and what it holds.
// The rest of its work lies in the TextDisplay*.cpp files beside this one
// (TextDisplayState.h lists them).

#include "TextDisplayState.h"

#include "TextDecoding.h"

#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace quvix {

TRichView::TRichView(QWidget* parent)
    : QAbstractScrollArea(parent), d_(std::make_unique<Impl>(*this))
{
    // The bar is shown even when all the text fits, so its coming and going never changes the
    // width that lines are wrapped to.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true); // for the pointing hand over links
    // Qt no longer clears the viewport before a paint, so painting has to cover every pixel of it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    installDisplayAccessibility();
    d_->styles.snapshot(nullptr, {});
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { d_->stepBar(action); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // While syncing is set the display itself is moving the bar, so neither the top row nor
        // the caret may follow the new value. The repaint is wanted in both cases.
        if (!d_->syncing) {
            d_->followBar();
            d_->caretIntoView();
        }
        viewport()->update();
    });
}

TRichView::~TRichView() = default;

void TRichView::setStyle(TRVStyle* style)
{
    // Only the pointer is kept here. format() and setSource() take the snapshot of the styles, so
    // changes to the table show after one of them.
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
    // Without the flag, a value change raised by setRange() would run followBar() and
    // caretIntoView() on the text just emptied.
    d.syncing = true;
    verticalScrollBar()->setRange(0, 0);
    d.syncing = false;
    viewport()->update();
    d.exposedChanged();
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
    // Only the store grows here; d_->lines stays behind until format() or linesAppended() takes
    // the new lines in.
    d_->memory->addNewLine(text, styleIndex);
}

void TRichView::addBytes(QByteArrayView text, int styleIndex)
{
    if (d_->source != d_->memory)
        clear();
    d_->memory->add(text, styleIndex);
}

void TRichView::format()
{
    Impl& d = *d_;
    d.styles.snapshot(rvStyle_, d.source->stylesInUse());
    d.layoutWidth = viewport()->width();
    std::vector<QString> key = d.styles.layoutKey();
    key.push_back(QString::number(d.layoutWidth));
    // The key joins what the styles contribute to the layout with the width. While it is
    // unchanged, the rows already known are kept and only added lines are new.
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
    d.exposedChanged();
    if (d.lines > known)
        emit linesReplaced(qsizetype(known)); // lines added to the own store
}

void TRichView::setSource(std::shared_ptr<TextSource> source)
{
    clear();
    Impl& d = *d_;
    // A null source falls back to the own store, which clear() has just emptied. The key is then
    // built as format() builds it, so that a later format() at the same width and styles does not
    // restart the layout.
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
    // With 100 lines taken in and 60 left, linesChanged(60) cuts d.lines to 60 and calls back
    // here. Then now equals before, so the two functions do not call each other again.
    if (now < before) {
        linesChanged(qsizetype(now));
        return;
    }
    d.chooseMode();
    if (d.large) {
        // A pass of its own: the ends laid out for earlier counts may leave the cache.
        ++d.paintCount;
        // New lines in view (the view not yet full) are painted.
        const bool showsNew =
            before == 0 || d.rowY(before - 1, d.rowsIn(before - 1) - 1).has_value();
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
        // New lines can show only if the last line known before begins above the bottom of the
        // view. At bar value 50 in a viewport 600 pixels high the bottom is 50 * 10 + 600 = 1100,
        // so a last line at 1200 needs no repaint, only the new range.
        const qint64 shownBefore = qint64(d.rowTop(before ? d.rows.firstRow(before - 1) : 0));
        d.updateRange();
        if (shownBefore <
            qint64(verticalScrollBar()->value()) * ScrollUnit + viewport()->height()) {
            d.layOutView();
            d.barFromTop();
            viewport()->update();
        }
    }
    d.exposedChanged();
    emit linesReplaced(qsizetype(before));
}

void TRichView::linesChanged(qsizetype from)
{
    Impl& d = *d_;
    // A negative start means the whole text, and one past the lines taken in removes nothing.
    const auto first = std::min(d.lines, std::size_t(std::max<qsizetype>(0, from)));
    d.rows.truncate(first);
    d.lines = first;
    d.endKnown = false;
    for (auto it = d.breakCache.begin(); it != d.breakCache.end();) {
        if (it->first >= first) {
            // cachedRows counts the rows held in breakCache, so it must go down with each entry
            // erased.
            d.cachedRows -= it->second.starts.size();
            it = d.breakCache.erase(it);
        } else {
            ++it;
        }
    }
    // The selection hears of the cut before linesAppended() takes the lines in again and announces
    // them from first on.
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

QString TRichView::Impl::lineSlice(qsizetype line, qsizetype from, qsizetype to)
{
    const LineView view = source->line(line);
    // Both ends are bytes and are limited to the line, so lineText() can pass the greatest number
    // to mean the end.
    from = std::clamp<qsizetype>(from, 0, view.text.size());
    to = std::clamp<qsizetype>(to, 0, view.text.size());
    if (to <= from)
        return {};
    return decodeAnsiText(view.text.sliced(from, to - from), view.utf8);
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
    // Large text keeps no row count for each line and works it out when asked. Small text may
    // still hold an estimate, so the line is laid out before its count is read.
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
    // The limit is the source's own count, so a line can be read before linesAppended() has taken
    // it in.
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
    // An estimate: 4 bytes for each row start there is room for, plus a flat 64 for the entry, so
    // room for 10 starts counts as 104 bytes.
    for (const auto& [line, cached] : d_->breakCache)
        breaks += cached.starts.capacity() * 4 + 64;
    return d_->source->memoryUsed() + qsizetype(d_->rows.memoryUsed() + breaks);
}

} // namespace quvix
