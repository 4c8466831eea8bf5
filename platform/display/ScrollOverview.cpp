/*
 * Paints a strip of ticks beside the scroll bar showing where searches found lines, and goes to a
 * found line when its tick is clicked. The groove is divided into buckets, one per pixel row, and
 * each search keeps the lowest line found in each. New finds are added by take(); anything that
 * moves the places only sets dirty_, and refill() measures the groove and builds the buckets anew
 * when they are next needed. Buckets must not be indexed before that.
 */
#include "ScrollOverview.h"

#include "DevicePixels.h"
#include "TextDisplay.h"
#include "TextSearch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace quvix {

namespace {

// How far from a tick a click still takes it.
constexpr int Reach = 3;

} // namespace

ScrollOverview::ScrollOverview(TRichView& view) : QWidget(&view), view_(view)
{
    setObjectName(QStringLiteral("ScrollOverview"));
    setCursor(Qt::PointingHandCursor);
    view.setOverview(this);
    // Another text, or lines that come: every place moves.
    connect(&view, &TRichView::linesReplaced, this, &ScrollOverview::refillLater);
    // Small text laid out further (rows known where they were estimated): the places too.
    connect(view.verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &ScrollOverview::refillLater);
}

ScrollOverview::~ScrollOverview() = default;

void ScrollOverview::addSearch(TextSearch* search, const QColor& color)
{
    // The buckets are empty until the first refill.
    sources_.push_back({search, color, {}, 0, 0});
    connect(search, &TextSearch::changed, this, [this, search] {
        // The coming refill takes the new finds anyway, and the buckets may not have their size
        // yet.
        if (dirty_) {
            update();
            return;
        }
        for (Source& source : sources_) {
            if (source.search == search)
                take(source);
        }
    });
    refillLater();
}

// The groove's top row and length in this widget, as the scroll bar's style lays it out. The
// length is at least 1, so there is always a bucket.
std::pair<int, int> ScrollOverview::groove() const
{
    const QScrollBar* bar = view_.verticalScrollBar();
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.subControls = QStyle::SC_All;
    const QRect rect = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                    QStyle::SC_ScrollBarGroove, bar);
    // With no groove to go by, the strip's whole height serves.
    if (!bar->isVisible() || rect.height() <= 0)
        return {0, std::max(1, height())};
    // The groove's rows, in this widget's coordinates, kept inside it.
    const int top = std::clamp(mapFromGlobal(bar->mapToGlobal(rect.topLeft())).y(), 0,
                               std::max(0, height() - 1));
    // With a height of 100, a top of 17 and a groove of 90, the length is 83.
    return {top, std::clamp(rect.height(), 1, std::max(1, height() - top))};
}

int ScrollOverview::rowOfLine(qsizetype line) const
{
    const double place = view_.placeOfLine(line);
    // With 200 rows, a place of 0.5 is bucket 100; a place of 1.0 would be bucket 200, so it is
    // held to 199.
    return grooveTop_ + std::min(grooveLength_ - 1, int(std::floor(place * grooveLength_)));
}

qsizetype ScrollOverview::lineAt(int search, int row)
{
    if (dirty_)
        refill();
    if (search < 0 || search >= int(sources_.size()))
        return -1;
    const std::vector<qsizetype>& lines = sources_[std::size_t(search)].firstLine;
    const int bucket = row - grooveTop_;
    return bucket >= 0 && bucket < int(lines.size()) ? lines[std::size_t(bucket)] : -1;
}

int ScrollOverview::tickCount()
{
    if (dirty_)
        refill();
    int count = 0;
    for (int bucket = 0; bucket < grooveLength_; ++bucket) {
        // A pixel row counts once, however many searches have a tick there.
        count += std::any_of(sources_.begin(), sources_.end(), [&](const Source& s) {
            return s.firstLine[std::size_t(bucket)] >= 0;
        });
    }
    return count;
}

// Puts the lines a search found since last time into their buckets.
void ScrollOverview::take(Source& source)
{
    TextSearch* search = source.search;
    if (!search || !search->active()) {
        // Emptied only if something was taken before, so an idle search causes no repaint.
        if (source.seen > 0 || source.generation != 0) {
            std::fill(source.firstLine.begin(), source.firstLine.end(), -1);
            source.seen = 0;
            source.generation = 0;
            update();
        }
        return;
    }
    // Another generation, or fewer lines than already taken, means the finds are not a
    // continuation of those seen: start over.
    if (source.generation != search->generation() || source.seen > search->foundLines()) {
        std::fill(source.firstLine.begin(), source.firstLine.end(), -1);
        source.seen = 0;
        source.generation = search->generation();
        update();
    }
    const qsizetype found = search->foundLines();
    bool changed = false;
    // Goes on from the last line taken, so each call costs only the new finds.
    for (; source.seen < found; ++source.seen) {
        const qsizetype line = search->foundLine(source.seen);
        qsizetype& first = source.firstLine[std::size_t(rowOfLine(line) - grooveTop_)];
        // Many lines can share a pixel row; the first of them in the text is kept, whatever order
        // they come in.
        if (first < 0 || line < first) {
            first = line;
            changed = true;
        }
    }
    if (changed)
        update();
}

void ScrollOverview::refillLater()
{
    // Only noted here, so a burst of signals costs one refill.
    dirty_ = true;
    update();
}

void ScrollOverview::refill()
{
    dirty_ = false;
    // Must come before the sources, as the number of buckets and rowOfLine both depend on it.
    std::tie(grooveTop_, grooveLength_) = groove();
    for (Source& source : sources_) {
        source.firstLine.assign(std::size_t(grooveLength_), -1);
        source.seen = 0;
        source.generation = 0;
        take(source);
    }
    update();
}

void ScrollOverview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refillLater();
}

void ScrollOverview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // Lines came or changed, or the scroll bar's groove did: the places move.
    if (dirty_ || groove() != std::pair{grooveTop_, grooveLength_})
        refill();
    // Each search its half of the strip, the first added on the left; each tick two
    // pixel rows high, on whole device pixels at any pixel ratio.
    const int count = int(sources_.size());
    for (int k = 0; k < count; ++k) {
        const Source& source = sources_[std::size_t(k)];
        // With two searches and a width of 10, the first gets 0 to 5 and the second 5 to 10.
        const qreal left = count > 1 ? qreal(k) * width() / count : 0;
        const qreal right = count > 1 ? qreal(k + 1) * width() / count : width();
        for (int bucket = 0; bucket < grooveLength_; ++bucket) {
            if (source.firstLine[std::size_t(bucket)] >= 0)
                pixels::fill(painter, QRectF(left, grooveTop_ + bucket, right - left, 2),
                             source.color);
        }
    }
}

void ScrollOverview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons go the default way, on to the parent.
        QWidget::mousePressEvent(event);
        return;
    }
    if (dirty_)
        refill();
    const int row = int(event->position().y());
    // The nearest pixel row with a tick; the first search added first at a tie.
    for (int distance = 0; distance <= Reach; ++distance) {
        // A press at row 50 tries 50, 49, 51, 48, 52, 47 and 53. The upper row goes first for all
        // searches, so at equal distance it wins over the lower one.
        for (const int at : {row - distance, row + distance}) {
            for (int k = 0; k < int(sources_.size()); ++k) {
                const qsizetype line = lineAt(k, at);
                if (line >= 0 && sources_[std::size_t(k)].search) {
                    sources_[std::size_t(k)].search->goTo(line, 0);
                    event->accept();
                    return;
                }
            }
        }
    }
    // Taken even without a tick in reach, so the press does not go on to the display underneath.
    event->accept();
}

} // namespace quvix
