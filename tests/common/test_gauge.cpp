/*
 * Tests the gauge at three levels: the arithmetic from bounds and progress to percentage and
 * caption, the paints a shown gauge makes, and the pixels of its picture. Paint tests use a gauge
 * on screen whose paint events are counted by an event filter, starting from a settled state with
 * a full paint budget. Pixel tests build a gauge that is never shown and read the image its render
 * call returns. Locale and colours are fixed, so expected texts and pixels don't depend on the
 * machine's settings.
 */
#include "KmGauge.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using quvix::TBltBitmap;
using quvix::TBorderStyle;
using quvix::TKmGauge;
using quvix::TKmGaugeKind;

namespace {

using quvix::gauge::caption;
using quvix::gauge::fillPercentage;
using quvix::gauge::percentText;

// Set on the gauges explicitly, since the decimal and group separators in the captions follow the
// locale.
const QLocale english(QLocale::English, QLocale::UnitedStates);

const QColor navy(0, 0, 128);
const QColor buttonFace(212, 208, 200);
const QColor around(0, 160, 0); // the parent's colour, around a pie or dial
const QRgb black = qRgb(0, 0, 0);

// Inverts each channel on its own: navy (0, 0, 128) gives (255, 255, 127). The result is opaque,
// so it can be compared directly with pixels of an RGB image.
QRgb inverse(QRgb c)
{
    return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c));
}

// Counts the paint events a gauge receives, with the line it shows at each.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    std::vector<QString> captions;
    // A filter runs before the widget handles the event, so the caption noted is the one about to
    // be painted. The cast needs the filter to be installed on a TKmGauge.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            captions.push_back(static_cast<TKmGauge*>(watched)->caption());
        }
        // False lets the event go on to the gauge; true would swallow the paint.
        return false;
    }
};

// Lets the event loop run until the gauge's paint budget is full again.
void afterTheFrame()
{
    QTest::qWait((TKmGauge::PaintBurst + 2) * TKmGauge::FrameInterval);
}

// A gauge on screen (offscreen platform), settled, with its paints counted from here on.
struct ShownGauge
{
    TKmGauge gauge;
    // Declared after the gauge, so it is destroyed first; Qt then drops the filter, and the
    // gauge's own destruction cannot reach a dead counter.
    PaintCounter counter;

    ShownGauge()
    {
        gauge.setLocale(english);
        gauge.installEventFilter(&counter);
        gauge.show();
        // On a busy machine the first paint can come late; it must not be counted.
        EXPECT_TRUE(QTest::qWaitFor([this] { return counter.paints > 0; }, 10'000));
        afterTheFrame();
        counter.paints = 0;
        counter.captions.clear();
    }

    // Waits for the paint a change left pending (timers run late on a busy machine),
    // then for the budget to fill again.
    void settle()
    {
        // Compares the last painted caption with the present one, so it needs at least one paint
        // since the counter was cleared. Where no paint is expected it would run into the time
        // limit; use afterTheFrame there.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                return !counter.captions.empty() && counter.captions.back() == gauge.caption();
            },
            10'000));
        afterTheFrame();
    }
};

// A gauge dressed like the programs' status line, not shown; pixels come from render().
std::unique_ptr<TKmGauge> figure(TKmGaugeKind kind, TBorderStyle border, float progress, int w,
                                 int h)
{
    auto g = std::make_unique<TKmGauge>();
    g->setLocale(english);
    g->resize(w, h);
    g->setKind(kind);
    g->setBorderStyle(border);
    g->setForeColor(navy);
    g->setBackColor(buttonFace);
    QPalette palette = g->palette();
    // The window colour is what shows outside a pie or dial, so a colour unlike the two gauge
    // colours lets tests tell the three areas apart.
    palette.setColor(QPalette::Window, around);
    g->setPalette(palette);
    g->setShowText(false);
    // For 200 in the range 0 to 100, setProgress would stop at 100. Raising the minimum to 200
    // pulls the progress up to it instead.
    if (progress > g->maxValue()) {
        // Leave the progress outside the range, the only way to show more than 100 %.
        g->setMinValue(progress);
        // Lowering the minimum again leaves the progress at 200, above the minimum, and the gauge
        // then stands at 200 %.
        g->setMinValue(0);
    } else {
        g->setProgress(progress);
    }
    return g;
}

QImage shot(TKmGaugeKind kind, TBorderStyle border, float progress, int w = 100, int h = 100)
{
    return figure(kind, border, progress, w, h)->render();
}

} // namespace

// The percentage is the progress's share of the range and is not clamped: 200 of 0..100 gives 200.
// A range turned round works too: for 150..100 at 100, -50 / -50 gives 100. Empty or undefined
// ranges give 0.
TEST(GaugeArithmetic, FillPercentage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float min, max, progress, expected;
    };
    // In the last row 1e-10 / 3e38 is about 3e-49, smaller than the smallest float above zero, so
    // it becomes 0.
    const Case cases[] = {
        {0, 100, 0, 0},        {0, 100, 50, 50},   {0, 100, 100, 100},   {0, 1, 0.125f, 12.5f},
        {-50, 50, 0, 50},      {0, 0, 0, 0},       {50, 50, 50, 0},      {0, nan, 30, 0},
        {0, 100, 200, 200},    {0, 100, -50, -50}, {150, 100, 100, 100}, {inf, inf, inf, 0},
        {0, 3e38f, 1e-10f, 0}, // underflows: the shown percentage stays 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(fillPercentage(c.min, c.max, c.progress), c.expected)
            << c.min << ".." << c.max << " at " << c.progress;
}

TEST(GaugeArithmetic, PercentTextUsesTheLocaleWithTwoDecimals)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case
    {
        // A reference, so the locales must outlive the table; both are created before it.
        const QLocale& locale;
        float p;
        const char* expected;
    };
    const Case cases[] = {
        {english, 0, "0.00"},
        {english, 12.5f, "12.50"},
        {english, 100, "100.00"},
        {english, 33.333332f, "33.33"},
        {english, 99.996f, "100.00"},
        {english, -0.0f, "0.00"},
        {english, 1234.5f, "1,234.50"},
        {english, 1234.56f, "1,234.60"}, // five significant digits
        {english, 123456.7f, "123,460.00"},
        {english, -250, "-250.00"},
        {german, 12.5f, "12,50"},
        {german, 1234.5f, "1.234,50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percentText(c.p, c.locale), QString::fromLatin1(c.expected)) << c.p;
}

// With no text the percentage stands alone, without brackets. A single space counts as text, so
// its caption starts with two spaces: the text and the separator.
TEST(GaugeArithmetic, CaptionWrapsThePercentage)
{
    EXPECT_EQ(caption(QStringLiteral("KmGauge"), 0, english), QStringLiteral("KmGauge (0.00 %)"));
    EXPECT_EQ(caption(QStringLiteral("Ready"), 12.5f, english), QStringLiteral("Ready (12.50 %)"));
    EXPECT_EQ(caption(QString(), 50, english), QStringLiteral("50.00 %"));
    EXPECT_EQ(caption(QStringLiteral(" "), 0, english), QStringLiteral("  (0.00 %)"));
}

TEST(Gauge, NewGaugeDefaults)
{
    TKmGauge g;
    g.setLocale(english);
    EXPECT_EQ(g.size(), QSize(100, 100));
    EXPECT_EQ(g.kind(), TKmGaugeKind::gkHorizontalBar);
    EXPECT_EQ(g.borderStyle(), TBorderStyle::bsSingle);
    EXPECT_TRUE(g.showText());
    EXPECT_EQ(g.foreColor(), QColor(Qt::black));
    EXPECT_EQ(g.backColor(), QColor(Qt::white));
    EXPECT_EQ(g.minValue(), 0);
    EXPECT_EQ(g.maxValue(), 100);
    EXPECT_EQ(g.progress(), 0);
    EXPECT_EQ(g.text(), QStringLiteral("KmGauge"));
    EXPECT_EQ(g.caption(), QStringLiteral("KmGauge (0.00 %)"));
    // This attribute tells Qt that the widget fills its whole area itself, so Qt doesn't erase the
    // background before a paint.
    EXPECT_TRUE(g.testAttribute(Qt::WA_OpaquePaintEvent));
}

// Each case applies a few writes without returning to the event loop, then checks the stored
// values, the paints made so far and the paints once things have settled.
TEST(Gauge, WriteRules)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Step = std::function<void(TKmGauge&)>;
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        float min, max, progress, percentage;
        // The exact total after settling, and also the upper limit for the count taken straight
        // after the writes.
        int paints;    // once the frame is up
        // The lower limit straight after the writes; a later change may still be waiting for its
        // frame.
        int paintsNow; // at once
    };
    // Each helper captures its value by copy, so the steps stay valid when they run later in the
    // loop.
    const auto progress = [](float v) { return Step([v](TKmGauge& g) { g.setProgress(v); }); };
    const auto minimum = [](float v) { return Step([v](TKmGauge& g) { g.setMinValue(v); }); };
    const auto maximum = [](float v) { return Step([v](TKmGauge& g) { g.setMaxValue(v); }); };
    // The minimum is tested before the maximum, which matters when the two are the wrong way
    // round. With 150..100, writing 120 is below the minimum and gives 150, while 500 passes that
    // test and is cut to the maximum, 100. Moving a bound also pulls the progress: from 80, a
    // maximum of 50 leaves 50, which is 100 %.
    const std::vector<Case> cases = {
        {"progress", {progress(50)}, 0, 100, 50, 50, 1, 1},
        {"same progress again", {progress(50), progress(50)}, 0, 100, 50, 50, 1, 1},
        {"below the minimum", {progress(50), progress(-5)}, 0, 100, 0, 0, 2, 1},
        {"below the minimum at the minimum", {progress(-5)}, 0, 100, 0, 0, 0, 0},
        {"above the maximum", {progress(150)}, 0, 100, 100, 100, 1, 1},
        {"same bounds", {minimum(0), maximum(100)}, 0, 100, 0, 0, 0, 0},
        {"maximum below progress", {progress(80), maximum(50)}, 0, 50, 50, 100, 2, 2},
        {"minimum above maximum", {minimum(150)}, 150, 100, 150, 0, 1, 1},
        {"then below the minimum keeps it", {minimum(150), progress(120)}, 150, 100, 150, 0, 1, 1},
        {"then anything else takes the maximum",
         {minimum(150), progress(500)},
         150,
         100,
         100,
         100,
         2,
         1},
        {"progress left outside the range", {minimum(200), minimum(0)}, 0, 100, 200, 200, 2, 2},
        {"zero range", {maximum(0), progress(30)}, 0, 0, 0, 0, 1, 1},
        {"undefined range stores but never repaints",
         {maximum(nan), progress(30), progress(60)},
         0,
         nan,
         60,
         0,
         1,
         1},
        {"unchanged percentage does not repaint",
         {maximum(3e38f), progress(1e-10f)},
         0,
         3e38f,
         1e-10f,
         0,
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new gauge for each case, so the counts start at zero and the paint budget is full.
        ShownGauge s;
        for (const Step& step : c.steps)
            step(s.gauge);
        EXPECT_EQ(s.gauge.minValue(), c.min);
        // NaN is not equal to itself, so an equality check would fail here even when the value was
        // stored correctly.
        if (std::isnan(c.max))
            EXPECT_TRUE(std::isnan(s.gauge.maxValue()));
        else
            EXPECT_EQ(s.gauge.maxValue(), c.max);
        EXPECT_EQ(s.gauge.progress(), c.progress);
        EXPECT_EQ(s.gauge.percentage(), c.percentage);
        // Changes paint at once while the budget lasts, and so does a look property.
        EXPECT_GE(s.counter.paints, c.paintsNow);
        // Fewer paints than the total are allowed at this point, as one may still be pending.
        EXPECT_LE(s.counter.paints, c.paints);
        // A case without paints has no painted caption to wait for; it waits out the frame
        // instead, to show that no late paint arrives.
        if (c.paints > 0)
            s.settle();
        else
            afterTheFrame();
        EXPECT_EQ(s.counter.paints, c.paints);
        if (c.paints > 0) {
            EXPECT_EQ(s.counter.captions.back(), s.gauge.caption());
        }
    }
}

TEST(Gauge, ProgressPaintsAtMostOncePerFrameAndEndsOnTheLastValue)
{
    ShownGauge s;
    s.gauge.setText(QStringLiteral("Reading ..."));
    QElapsedTimer busy;
    busy.start();
    // 20,001 writes in steps of 0.005 up to 100, with the event loop never running in between.
    // Painting for each would make the caller pay for 20,000 paints.
    for (int i = 0; i <= 20'000; ++i)
        s.gauge.setProgress(float(i) / 200.0f);
    const qint64 took = busy.elapsed();
    EXPECT_EQ(s.gauge.progress(), 100.0f); // every value is kept at once
    // One paint for each frame interval that passed, plus the burst the budget allows at the
    // start, plus one for the fraction the integer division drops.
    EXPECT_LE(s.counter.paints, took / TKmGauge::FrameInterval + TKmGauge::PaintBurst + 1);
    EXPECT_GE(s.counter.paints, 1);
    s.settle();
    ASSERT_FALSE(s.counter.captions.empty());
    EXPECT_EQ(s.counter.captions.back(), QStringLiteral("Reading ... (100.00 %)"));

    // Stage texts: a few in a row each appear at once, as refresh shows them, even
    // while the caller keeps the thread busy; an unchanged line paints nothing.
    s.counter.captions.clear();
    // Setting the text paints nothing by itself; the refresh after it does, and it paints
    // directly, since no event loop runs before the captions are compared.
    s.gauge.setText(QStringLiteral("Flushing ..."));
    s.gauge.refresh();
    s.gauge.setText(QStringLiteral("Formatting, please wait ..."));
    s.gauge.refresh();
    s.gauge.setText(QStringLiteral("Done"));
    // The changed text and the changed progress must end in one painted line: an extra paint would
    // add a fourth entry to the list below.
    s.gauge.setProgress(0);
    s.gauge.refresh();
    EXPECT_EQ(s.counter.captions,
              (std::vector<QString>{QStringLiteral("Flushing ... (100.00 %)"),
                                    QStringLiteral("Formatting, please wait ... (100.00 %)"),
                                    QStringLiteral("Done (0.00 %)")}));
    // Nothing has changed since the last paint, so neither this refresh nor the wait after it may
    // add one.
    const int painted = s.counter.paints;
    s.gauge.refresh();
    afterTheFrame();
    EXPECT_EQ(s.counter.paints, painted);

    // Right after a stream of progress has spent the budget, stage texts still show.
    s.gauge.setText(QStringLiteral("Reading ..."));
    for (int i = 0; i <= 20'000; ++i)
        s.gauge.setProgress(float(i) / 200.0f);
    // Drops what the stream painted, but does not wait: the budget must still be spent when the
    // stage texts follow.
    s.counter.captions.clear();
    s.gauge.setText(QStringLiteral("Formatting, please wait ..."));
    s.gauge.refresh();
    s.gauge.setText(QStringLiteral("Done"));
    s.gauge.setProgress(0);
    s.gauge.refresh();
    EXPECT_EQ(s.counter.captions,
              (std::vector<QString>{QStringLiteral("Formatting, please wait ... (100.00 %)"),
                                    QStringLiteral("Done (0.00 %)")}));
}

TEST(Gauge, LookPropertiesRepaintOnlyOnChange)
{
    ShownGauge s;
    // These five calls repeat the values a new gauge already has, so none of them may paint.
    s.gauge.setKind(TKmGaugeKind::gkHorizontalBar);
    s.gauge.setShowText(true);
    s.gauge.setBorderStyle(TBorderStyle::bsSingle);
    s.gauge.setForeColor(Qt::black);
    s.gauge.setBackColor(Qt::white);
    EXPECT_EQ(s.counter.paints, 0);

    s.gauge.setKind(TKmGaugeKind::gkPie);
    s.gauge.setShowText(false);
    s.gauge.setBorderStyle(TBorderStyle::bsNone);
    s.gauge.setForeColor(navy);
    s.gauge.setBackColor(buttonFace);
    // Five changes give five paints before the event loop runs again: each of these setters paints
    // at once, and they are not merged.
    EXPECT_EQ(s.counter.paints, 5);
}

TEST(Gauge, TextIsKeptShortAndShownOnRefresh)
{
    ShownGauge s;
    // The limit is 255 UTF-16 units, which is what QString counts.
    s.gauge.setText(QString(300, QLatin1Char('x')));
    EXPECT_EQ(s.gauge.text().size(), 255);
    // The emoji takes two units, so the whole is 256. Cutting at 255 would keep half of the pair,
    // so both halves go and 254 remain.
    s.gauge.setText(QString(254, QLatin1Char('x')) + QString::fromUtf8("\U0001F600"));
    EXPECT_EQ(s.gauge.text().size(), 254); // never half a character
    s.gauge.setText(QStringLiteral("Ready"));
    EXPECT_EQ(s.counter.paints, 0);

    s.gauge.refresh();
    EXPECT_EQ(s.counter.paints, 1);
    EXPECT_EQ(s.gauge.caption(), QStringLiteral("Ready (0.00 %)"));
    s.gauge.setText(QString());
    // The caption is worked out from the present text when asked for, with no refresh needed.
    EXPECT_EQ(s.gauge.caption(), QStringLiteral("0.00 %"));
}

// While hidden the gauge still stores what is written to it, but neither a change nor an explicit
// refresh paints.
TEST(Gauge, HiddenGaugeDoesNotPaint)
{
    ShownGauge s;
    s.gauge.hide();
    s.gauge.setProgress(40);
    s.gauge.setKind(TKmGaugeKind::gkPie);
    s.gauge.refresh();
    EXPECT_EQ(s.counter.paints, 0);
    EXPECT_EQ(s.gauge.progress(), 40);
}

TEST(GaugePixels, HorizontalBarEdge)
{
    using enum TBorderStyle;
    struct Case
    {
        TBorderStyle border;
        float progress;
        // The end is exclusive, so equal numbers mean no bar at all.
        int firstBar, endBar; // bar columns [firstBar, endBar)
    };
    // 12.5 % of 100 columns fills 12, with the half column left out, and 200 % stops at the
    // gauge's edge. Within a border, 50 % covers columns 1 to 48.
    const Case cases[] = {
        {bsNone, 0, 0, 0},   {bsNone, 50, 0, 50},   {bsNone, 100, 0, 100},  {bsNone, 200, 0, 100},
        {bsSingle, 0, 1, 1}, {bsSingle, 50, 1, 49}, {bsSingle, 100, 1, 99}, {bsNone, 12.5f, 0, 12},
    };
    for (const Case& c : cases) {
        const QImage image = shot(TKmGaugeKind::gkHorizontalBar, c.border, c.progress, 100, 20);
        const int b = c.border == bsSingle ? 1 : 0;
        for (int x = 0; x < 100; ++x) {
            // The border is tested first, because it covers the outer columns whatever the bar
            // would do there. One row halfway down is enough, as the bar is the same in each row.
            const QRgb expected = x < b || x >= 100 - b             ? black
                                  : x >= c.firstBar && x < c.endBar ? navy.rgb()
                                                                    : buttonFace.rgb();
            ASSERT_EQ(image.pixel(x, 10), expected) << "column " << x << " at " << c.progress;
        }
    }
}

TEST(GaugePixels, VerticalBarRows)
{
    using enum TBorderStyle;
    struct Case
    {
        TBorderStyle border;
        float progress;
        int firstBar; // bar rows [firstBar, bottom of R]
    };
    // The bar grows from the bottom and is one row short of the full height: 50 % starts at row 51
    // and fills 49 rows. With a border, 0 % gives row 99, which the border test claims first, so
    // no bar shows.
    const Case cases[] = {
        {bsNone, 100, 1}, // the top row stays back colour
        {bsSingle, 100, 1}, {bsNone, 50, 51}, {bsNone, 0, 100}, {bsSingle, 0, 99}, {bsNone, 200, 1},
    };
    for (const Case& c : cases) {
        const QImage image = shot(TKmGaugeKind::gkVerticalBar, c.border, c.progress, 20, 100);
        const int b = c.border == bsSingle ? 1 : 0;
        for (int y = 0; y < 100; ++y) {
            const QRgb expected = y < b || y >= 100 - b ? black
                                  : y >= c.firstBar     ? navy.rgb()
                                                        : buttonFace.rgb();
            ASSERT_EQ(image.pixel(10, y), expected) << "row " << y << " at " << c.progress;
        }
    }
}

TEST(GaugePixels, PieGrowsClockwiseFromTwelve)
{
    struct Case
    {
        float progress;
        bool ne, se, sw, nw; // quarters in the fore colour
    };
    // At 0.1 % the arc is about 0.3 pixels long on a circle of radius 50, so its start and end
    // round to the same point. That draws the whole ellipse, whereas exactly 0 must draw no wedge.
    const Case cases[] = {
        {0, false, false, false, false},
        {25, true, false, false, false},
        {50, true, true, false, false},
        {75, true, true, true, false},
        {100, true, true, true, true},
        {0.1f, true, true, true, true}, // the start point falls onto 12 o'clock: whole ellipse
        {200, true, true, true, true},
    };
    // One point in the middle of each quarter, well away from the outline and the wedge's edges.
    const QPoint ne(75, 25), se(75, 75), sw(25, 75), nw(25, 25);
    for (const Case& c : cases) {
        for (const TBorderStyle border : {TBorderStyle::bsNone, TBorderStyle::bsSingle}) {
            const QImage image = shot(TKmGaugeKind::gkPie, border, c.progress);
            const auto expect = [&](QPoint at, bool fore) {
                EXPECT_EQ(image.pixel(at), fore ? navy.rgb() : buttonFace.rgb())
                    << at.x() << "," << at.y() << " at " << c.progress;
            };
            expect(ne, c.ne);
            expect(se, c.se);
            expect(sw, c.sw);
            expect(nw, c.nw);
            // The corner point lies about 64 pixels from the centre, beyond the radius of 50, so
            // the parent's colour must show there.
            EXPECT_EQ(image.pixel(5, 5), around.rgb()); // outside the ellipse
        }
    }
    // The wedge's edges follow the radials: at 25 % the quarter ends at the centre lines.
    const QImage quarter = shot(TKmGaugeKind::gkPie, TBorderStyle::bsNone, 25);
    // These points lie just on either side of the two centre lines, so a wedge edge that is off by
    // a few pixels is noticed.
    EXPECT_EQ(quarter.pixel(50, 10), navy.rgb());
    EXPECT_EQ(quarter.pixel(48, 10), buttonFace.rgb());
    EXPECT_EQ(quarter.pixel(90, 48), navy.rgb());
    EXPECT_EQ(quarter.pixel(90, 51), buttonFace.rgb());
}

TEST(GaugePixels, NeedlePivotsAtTheBottomCentre)
{
    // Fore-coloured pixels inside the dial, away from its outline and base.
    const auto needlePixels = [](const QImage& image) {
        std::vector<QPoint> found;
        for (int y = 40; y < 95; ++y)
            for (int x = 15; x < 85; ++x)
                if (image.pixel(x, y) == navy.rgb())
                    found.emplace_back(x, y);
        return found;
    };
    // At 0 % and 100 % the needle lies flat on the base, below the last row scanned (94), so
    // nothing may be found.
    EXPECT_TRUE(needlePixels(shot(TKmGaugeKind::gkNeedle, TBorderStyle::bsNone, 0)).empty());
    EXPECT_TRUE(needlePixels(shot(TKmGaugeKind::gkNeedle, TBorderStyle::bsNone, 100)).empty());

    const auto up = needlePixels(shot(TKmGaugeKind::gkNeedle, TBorderStyle::bsNone, 50));
    // Rows 40 to 94 are 55 rows: exactly one needle pixel in each, so the upright needle is one
    // pixel wide and unbroken.
    ASSERT_EQ(up.size(), 55u);
    for (const QPoint& p : up)
        EXPECT_EQ(p.x(), 50);

    // At 25 % the needle points up and left, at 75 % up and right, through the points
    // the rounding of the circle's cosine and sine gives: (15, 29) and (85, 29).
    const QImage left = shot(TKmGaugeKind::gkNeedle, TBorderStyle::bsNone, 25);
    const QImage right = shot(TKmGaugeKind::gkNeedle, TBorderStyle::bsNone, 75);
    // These two loops would also pass with no needle pixels at all; the single pixels checked
    // after them prove that the needles are drawn.
    for (const QPoint& p : needlePixels(left))
        EXPECT_LT(p.x(), 50);
    for (const QPoint& p : needlePixels(right))
        EXPECT_GE(p.x(), 50);
    // One step inside the needle's tip. The column comes from 50 - 50 * 0.707 = 14.6, rounded to
    // 15, and 85.4, rounded to 85, on the other side.
    EXPECT_EQ(left.pixel(16, 30), navy.rgb());
    EXPECT_EQ(right.pixel(84, 30), navy.rgb());
    EXPECT_EQ(left.pixel(50, 98), navy.rgb());

    // At 100 % the needle lies on the dial's base, right of the pivot.
    const QImage full = shot(TKmGaugeKind::gkNeedle, TBorderStyle::bsNone, 100);
    EXPECT_EQ(full.pixel(75, 99), navy.rgb());
    EXPECT_EQ(full.pixel(50, 50), buttonFace.rgb());
    EXPECT_EQ(full.pixel(2, 2), around.rgb()); // outside the dial
}

// Sizes with no room for a figure, and values far outside the range, must still give a picture of
// the size asked for.
TEST(GaugePixels, OddSizesAndValuesPaintSafely)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using enum TKmGaugeKind;
    for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(2, 3), QSize(5, 1), QSize(300, 2)}) {
        for (const TKmGaugeKind kind : {gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle}) {
            for (const TBorderStyle border : {TBorderStyle::bsNone, TBorderStyle::bsSingle}) {
                // 1e30 takes the path in figure() that leaves the progress above the maximum, so
                // the drawing has to cope with a huge percentage.
                for (const float progress : {0.f, 50.f, 100.f, 1e30f}) {
                    const auto g = figure(kind, border, progress, size.width(), size.height());
                    g->setShowText(true);
                    EXPECT_EQ(g->render().size(), size);
                }
            }
        }
    }
    // Infinite and undefined bounds show an empty gauge.
    for (const float bound : {inf, -inf, nan}) {
        for (const TKmGaugeKind kind : {gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle}) {
            const auto g = figure(kind, TBorderStyle::bsNone, 50, 40, 40);
            // The bounds become inf..-inf, -inf..inf or NaN..NaN. Infinity less infinity, or
            // divided by infinity, is NaN, as is anything worked out with NaN, and an undefined
            // percentage counts as 0.
            g->setMinValue(bound);
            g->setMaxValue(-bound);
            g->setShowText(true);
            EXPECT_EQ(g->percentage(), 0) << bound;
            EXPECT_EQ(g->caption(), QStringLiteral("KmGauge (0.00 %)"));
            EXPECT_EQ(g->render().size(), QSize(40, 40));
        }
    }
    const auto huge = figure(gkHorizontalBar, TBorderStyle::bsNone, 1e30f, 40, 40);
    EXPECT_EQ(huge->percentage(), 1e30f);
    // The last column is filled: the huge bar is cut off at the gauge's edge and doesn't wrap
    // round to an empty one.
    EXPECT_EQ(huge->render().pixel(39, 20), navy.rgb());
}

TEST(GaugePixels, SingleBorderIsBlackAroundEveryKind)
{
    using enum TKmGaugeKind;
    for (const TKmGaugeKind kind : {gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle}) {
        for (const float progress : {0.f, 50.f, 100.f}) {
            const QImage image = shot(kind, TBorderStyle::bsSingle, progress, 60, 40);
            for (int x = 0; x < 60; ++x) {
                ASSERT_EQ(image.pixel(x, 0), black) << int(kind) << " top " << x;
                // The needle's baseline lies on the bottom border row.
                const QRgb bottom = kind == gkNeedle && x >= 1 ? navy.rgb() : black;
                ASSERT_EQ(image.pixel(x, 39), bottom) << int(kind) << " bottom " << x;
            }
            // Stops before the bottom row, whose right end belongs to the needle's baseline for
            // that kind and was checked above.
            for (int y = 0; y < 39; ++y) {
                ASSERT_EQ(image.pixel(0, y), black) << int(kind) << " left " << y;
                ASSERT_EQ(image.pixel(59, y), black) << int(kind) << " right " << y;
            }
        }
    }
}

TEST(GaugePixels, TextReadsInTheInverseOfWhatLiesBeneath)
{
    const auto gauge = figure(TKmGaugeKind::gkHorizontalBar, TBorderStyle::bsNone, 50, 300, 24);
    // The same gauge is drawn without and then with its text, so a pixel that differs between the
    // two pictures belongs to the text.
    gauge->setText(QStringLiteral("Reading the list of updates"));
    const QImage plain = gauge->render();
    gauge->setShowText(true);
    const QImage withText = gauge->render();

    int overBar = 0;
    int overBack = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb under = plain.pixel(x, y);
            const QRgb shown = withText.pixel(x, y);
            if (shown == under)
                continue;
            // The inverse must be exact: letters with smoothed edges would give colours in between
            // and fail here.
            ASSERT_EQ(shown, inverse(under)) << x << "," << y;
            if (under == navy.rgb()) {
                EXPECT_EQ(shown, qRgb(255, 255, 127));
                ++overBar;
            } else {
                // There is no border, so a pixel under the text is either bar or back colour.
                ASSERT_EQ(under, buttonFace.rgb());
                ++overBack;
            }
        }
    }
    // The text is centred over the bar's edge, so it reads in both inverse colours.
    EXPECT_GT(overBar, 20);
    // The limits are low so that the test holds with whatever font the machine supplies.
    EXPECT_GT(overBack, 20);
}

TEST(GaugePixels, TextIsClippedToTheWorkingRectangle)
{
    const auto gauge = figure(TKmGaugeKind::gkText, TBorderStyle::bsSingle, 0, 40, 30);
    gauge->setShowText(true);
    gauge->setText(QStringLiteral("A text far wider than the gauge itself"));
    const QImage image = gauge->render();
    // Set when some pixel inside the border shows the inverse back colour. Without it the test
    // would pass if no text were drawn at all.
    bool inverted = false;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool border = x == 0 || y == 0 || x == 39 || y == 29;
            if (border)
                ASSERT_EQ(image.pixel(x, y), black) << x << "," << y;
            else
                inverted |= image.pixel(x, y) == inverse(buttonFace.rgb());
        }
    }
    EXPECT_TRUE(inverted);
}

TEST(GaugePixels, ShownGaugePaintsItsRenderedPicture)
{
    ShownGauge s;
    s.gauge.setProgress(50);
    // The grabbed picture is brought to RGB32 first, because images of different formats don't
    // compare equal.
    EXPECT_EQ(s.gauge.grab().toImage().convertToFormat(QImage::Format_RGB32), s.gauge.render());
}

TEST(GaugePixels, MakeLikeTakesTheModelsSize)
{
    TBltBitmap layer;
    layer.MakeLike(QImage(33, 7, QImage::Format_RGB32));
    EXPECT_EQ(layer.size(), QSize(33, 7));
    // A null model must leave the layer null too, not at its former size of 33 by 7.
    layer.MakeLike(QImage());
    EXPECT_TRUE(layer.isNull());
}

// At a device pixel ratio of 2 every kind is the same picture in twice as many pixels a
// side: each pixel of ratio 1 a block of four, so edges stay sharp (no blurred colour
// between the bar and its field), and the text is drawn anew at that density.
TEST(GaugePixels, DrawnAtTheDevicePixelRatioInProportion)
{
    for (const TKmGaugeKind kind :
         {TKmGaugeKind::gkText, TKmGaugeKind::gkHorizontalBar, TKmGaugeKind::gkVerticalBar,
          TKmGaugeKind::gkPie, TKmGaugeKind::gkNeedle}) {
        for (const TBorderStyle border : {TBorderStyle::bsNone, TBorderStyle::bsSingle}) {
            // 37.5 % of 60 columns is 22.5. Measured anew at ratio 2 the bar would be 45 pixels
            // wide and split a block, so this value tells scaling from measuring again.
            const auto g = figure(kind, border, 37.5f, 60, 24);
            const QImage one = g->render(1);
            const QImage two = g->render(2);
            // The image's size counts device pixels, hence twice the sides; the ratio it carries
            // is what keeps its size on screen.
            ASSERT_EQ(two.size(), one.size() * 2);
            EXPECT_EQ(two.devicePixelRatio(), 2.0);
            if (kind == TKmGaugeKind::gkPie || kind == TKmGaugeKind::gkNeedle)
                continue; // curves are drawn anew, finer, at the higher density
            for (int y = 0; y < one.height(); ++y)
                for (int x = 0; x < one.width(); ++x)
                    for (const QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)})
                        ASSERT_EQ(two.pixel(2 * x + d.x(), 2 * y + d.y()), one.pixel(x, y))
                            << int(kind) << " " << int(border) << " at " << x << "," << y;
        }
    }
    // Curves at 2x: only the figure's own colours, no colour in between.
    for (const TKmGaugeKind kind : {TKmGaugeKind::gkPie, TKmGaugeKind::gkNeedle}) {
        const QImage two = figure(kind, TBorderStyle::bsNone, 62.5f, 60, 40)->render(2);
        for (int y = 0; y < two.height(); ++y)
            for (int x = 0; x < two.width(); ++x) {
                const QRgb p = two.pixel(x, y);
                ASSERT_TRUE(p == navy.rgb() || p == buttonFace.rgb() || p == around.rgb())
                    << int(kind) << " at " << x << "," << y;
            }
    }

    // The text: about twice as wide, with as many gaps between its letters.
    const auto textColumns = [](TKmGauge& g, qreal dpr) {
        // Draws without and with the text and marks each column where the two differ. The text is
        // left switched on afterwards.
        g.setShowText(false);
        const QImage plain = g.render(dpr);
        g.setShowText(true);
        const QImage text = g.render(dpr);
        std::vector<bool> inked(std::size_t(text.width()), false);
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                if (text.pixel(x, y) != plain.pixel(x, y))
                    inked[std::size_t(x)] = true;
        return inked;
    };
    // At 0 % there is no bar edge beneath the text, so the field is one plain colour.
    const auto g = figure(TKmGaugeKind::gkHorizontalBar, TBorderStyle::bsNone, 0, 300, 24);
    g->setText(QStringLiteral("Done"));
    // Gives the text's width from its first to its last inked column, and the number of gaps. It
    // needs at least one inked column. For ink in columns 3, 4 and 7 the width is 5, with one gap.
    const auto measure = [](const std::vector<bool>& inked) {
        const auto first = std::find(inked.begin(), inked.end(), true);
        const auto last = std::find(inked.rbegin(), inked.rend(), true);
        int gaps = 0;
        // A gap is counted at its first blank column, the one right after an inked column. The
        // walk starts on an inked column, so the look back never goes before the first.
        for (auto it = first; it != last.base(); ++it)
            gaps += !*it && *(it - 1);
        return std::pair(int(last.base() - first), gaps);
    };
    const auto [width1, gaps1] = measure(textColumns(*g, 1));
    const auto [width2, gaps2] = measure(textColumns(*g, 2));
    // Stops the test when too little text was drawn, before the width is used as a divisor below.
    ASSERT_GT(width1, 20);
    EXPECT_NEAR(double(width2) / width1, 2.0, 0.3);
    EXPECT_GE(gaps2, gaps1); // letters stay apart
}

// To assistive technology the gauge is a progress bar: its Text its name, the
// percentage its value.
TEST(GaugeAccessibility, ProgressBarNamedByItsTextWithThePercentageAsValue)
{
    ShownGauge s;
    s.gauge.setText(QStringLiteral("Looking for logs"));
    s.gauge.setProgress(50);
    // The interface belongs to Qt's accessibility cache, so the test doesn't delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&s.gauge);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Looking for logs"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("50.00 %"));
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), 50.0);
    EXPECT_EQ(value->minimumValue().toDouble(), 0.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 100.0);
    // The write must be ignored: progress stays at 50, as the next line checks.
    value->setCurrentValue(10); // not settable from outside
    EXPECT_EQ(s.gauge.progress(), 50.0f);

    s.gauge.setText(QStringLiteral("Done"));
    s.gauge.setProgress(0);
    // The interface obtained before the change is asked again, with no refresh in between: it must
    // read the gauge's present state and not a copy.
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Done"));
    EXPECT_EQ(value->currentValue().toDouble(), 0.0);
}
