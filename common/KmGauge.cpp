#include "KmGauge.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPolygon>
#include <QTimer>

#include <algorithm>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace quvix {

// Makes the gauge known to Qt's accessibility (KmGaugeAccessible.cpp).
void installGaugeAccessibility();

// Drawing notes. Every picture is built from nothing on each paint: a black composite,
// a kind layer and (with ShowText) a text layer, the layers combined into the composite
// by exclusive-or. Rectangles are given as (left, top, right, bottom) with the right
// and bottom edges excluded, lines exclude their end point, and a pie runs
// counter-clockwise from the radial through its first point to the radial through its
// second, covering the whole ellipse when the two radials coincide.

namespace gauge {

namespace {

// Rounds to single precision; out-of-range values become infinities instead of
// undefined conversions.
float toSingle(long double x)
{
    if (x > FLT_MAX)
        return HUGE_VALF;
    if (x < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(x);
}

} // namespace

float fillPercentage(float minValue, float maxValue, float progress)
{
    const float d = toSingle(static_cast<long double>(progress) - minValue);
    const float r = toSingle(static_cast<long double>(maxValue) - minValue);
    if (r == 0 || std::isnan(r))
        return 0;
    const float p = toSingle(static_cast<long double>(d) * 100 / r);
    // Infinite ends make the quotient undefined; show an empty gauge rather than "nan".
    return std::isnan(p) ? 0 : p;
}

float share(float percentage, int length)
{
    return toSingle(0.01L * percentage * length);
}

QString percentText(float percentage, const QLocale& locale)
{
    double value = percentage;
    if (value == 0)
        value = 0; // no "-0.00"
    // Two decimals, but never more than five significant digits: from 1000 on, the
    // value is first rounded to five digits (1234.56 reads 1,234.60).
    if (std::isfinite(value) && std::abs(value) >= 1000)
        value = QString::number(value, 'e', 4).toDouble();
    return locale.toString(value, 'f', 2);
}

QString caption(const QString& text, float percentage, const QLocale& locale)
{
    const QString number = percentText(percentage, locale);
    if (text.isEmpty())
        return number + QStringLiteral(" %");
    return text + QStringLiteral(" (") + number + QStringLiteral(" %)");
}

} // namespace gauge

void TBltBitmap::MakeLike(const QImage& model)
{
    QImage& self = *this;
    self = QImage(model.size(), model.isNull() ? QImage::Format_RGB32 : model.format());
    self.setDevicePixelRatio(model.devicePixelRatio());
    if (!self.isNull())
        self.fill(QGuiApplication::palette().color(QPalette::Shadow)); // the frame colour
}

namespace {

using gauge::share;

constexpr int kMaxCoordinate = 1 << 24;

// Truncation and ties-to-even rounding that stay defined for any input.
int truncated(long double x)
{
    if (std::isnan(x))
        return 0;
    return static_cast<int>(
        std::clamp<long double>(std::trunc(x), -kMaxCoordinate, kMaxCoordinate));
}

int nearest(long double x)
{
    if (std::isnan(x))
        return 0;
    return static_cast<int>(
        std::clamp<long double>(std::nearbyint(x), -kMaxCoordinate, kMaxCoordinate));
}

void blacken(QImage& image)
{
    image.fill(Qt::black);
}

// Fills (left, top, right, bottom), right and bottom excluded; an inverted box is empty.
void fillBox(QPainter& painter, int left, int top, int right, int bottom, const QColor& color)
{
    if (right > left && bottom > top)
        painter.fillRect(QRect(left, top, right - left, bottom - top), color);
}

// A one-pixel line from a to b, b itself excluded.
void line(QPainter& painter, QPoint a, QPoint b, const QColor& color)
{
    const int dx = std::abs(b.x() - a.x());
    const int dy = std::abs(b.y() - a.y());
    const int steps = std::max(dx, dy);
    if (steps == 0)
        return;
    QPolygon points;
    points.reserve(steps);
    const int sx = b.x() > a.x() ? 1 : -1;
    const int sy = b.y() > a.y() ? 1 : -1;
    int x = a.x();
    int y = a.y();
    int error = 0;
    for (int i = 0; i < steps; ++i) {
        points << QPoint(x, y);
        if (dx >= dy) {
            x += sx;
            error += 2 * dy;
            if (error > dx) {
                y += sy;
                error -= 2 * dx;
            }
        } else {
            y += sy;
            error += 2 * dx;
            if (error > dy) {
                x += sx;
                error -= 2 * dy;
            }
        }
    }
    painter.save();
    painter.setPen(QPen(color, 1));
    painter.drawPoints(points);
    painter.restore();
}

// The shape inscribed in the box (left, top, right, bottom), right and bottom excluded,
// as the path rectangle that gives those pixels with a one-pixel pen.
QRectF inscribed(int left, int top, int right, int bottom)
{
    return QRectF(left, top, right - left - 1, bottom - top - 1);
}

void ellipse(QPainter& painter, int left, int top, int right, int bottom)
{
    if (right > left && bottom > top)
        painter.drawEllipse(inscribed(left, top, right, bottom));
}

// A pie in the box: the wedge from the radial through `from` counter-clockwise to the
// radial through `to`; the whole ellipse when the radials coincide. The wedge is the
// ellipse itself cut by its sector, so its arc lies exactly on the ellipse drawn
// beneath it.
void pie(QPainter& painter, int left, int top, int right, int bottom, QPoint from, QPoint to)
{
    if (right <= left || bottom <= top)
        return;
    const QRectF box = inscribed(left, top, right, bottom);
    const QPointF centre = box.center();
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    // Angles in the ellipse's own parametrisation: a radial keeps its parameter when the
    // ellipse is scaled to a circle, so the sector is bounded by the radials exactly.
    const auto angleOf = [&](QPoint point) {
        const double x = point.x() - centre.x();
        const double y = centre.y() - point.y();
        return std::atan2(ry > 0 ? y / ry : y, rx > 0 ? x / rx : x);
    };
    const auto onEllipse = [&](double t, double scale) {
        return QPointF(centre.x() + scale * rx * std::cos(t),
                       centre.y() - scale * ry * std::sin(t));
    };
    constexpr double turn = 2 * std::numbers::pi;
    const double start = angleOf(from);
    double span = std::fmod(angleOf(to) - start, turn);
    if (span < 0)
        span += turn;
    if (span < 1e-12 || span > turn - 1e-12) {
        painter.drawEllipse(box);
        return;
    }
    // The sector, reaching well beyond the ellipse (chords of at most a twelfth of a
    // turn at four radii stay outside it). Fills sample pixel centres, half a pixel off
    // the pen's grid, hence the shift.
    QPolygonF sector;
    sector << centre;
    const int steps = static_cast<int>(std::ceil(span / (turn / 12)));
    for (int i = 0; i <= steps; ++i)
        sector << onEllipse(start + span * i / steps, 4);
    QPainterPath clip;
    clip.addPolygon(sector.translated(0.5, 0.5));
    clip.closeSubpath();
    painter.save();
    painter.setClipPath(clip);
    painter.drawEllipse(box);
    painter.restore();
    // The radials in the pen's colour; over a wedge of that same colour they add
    // nothing. Halves round down, so a radial along a half-pixel line lies on the upper
    // or left one of the two rows or columns.
    if (painter.pen().color() == painter.brush().color())
        return;
    const auto pixel = [](QPointF point) {
        return QPoint(static_cast<int>(std::ceil(point.x() - 0.5)),
                      static_cast<int>(std::ceil(point.y() - 0.5)));
    };
    const QPoint hub = pixel(centre);
    for (const double t : {start, start + span}) {
        const QPoint rim = pixel(onEllipse(t, 1));
        line(painter, hub, rim, painter.pen().color());
        line(painter, rim, rim + QPoint(1, 0), painter.pen().color());
    }
}

struct Look
{
    TKmGaugeKind kind;
    bool single; // one-pixel border
    QColor fore;
    QColor back;
    QColor color; // around a pie or dial
    float percentage;
    int fullWidth;
};

void paintKind(QImage& layer, const Look& look)
{
    // In the widget's own pixels; the painter maps them onto the layer's device pixels.
    const QSize size = layer.deviceIndependentSize().toSize();
    const int b = look.single ? 1 : 0;
    const int L = b;
    const int T = b;
    const int RR = size.width() - b;
    const int RB = size.height() - b;
    const int w = RR - L + 1;
    const int h = RB - T + 1;
    const float p = look.percentage;

    QPainter painter(&layer);
    painter.setPen(QPen(look.fore, 1));
    switch (look.kind) {
    case TKmGaugeKind::gkText:
        fillBox(painter, L, T, RR, RB, look.back);
        break;
    case TKmGaugeKind::gkHorizontalBar: {
        fillBox(painter, L, T, RR, RB, look.back);
        float v = share(p, w);
        if (v > w)
            v = static_cast<float>(w);
        if (v > 0)
            fillBox(painter, L, T, truncated(v), h, look.fore);
        break;
    }
    case TKmGaugeKind::gkVerticalBar: {
        fillBox(painter, L, T, RR, RB, look.back);
        float v = share(p, h);
        if (!(v < h))
            v = static_cast<float>(h - 1);
        fillBox(painter, L, h - truncated(v), w, h, look.fore);
        break;
    }
    case TKmGaugeKind::gkPie: {
        fillBox(painter, L, T, RR, RB, look.color);
        painter.setBrush(look.back);
        ellipse(painter, L, T, RR, RB);
        if (!(p > 0))
            break;
        const int rx = RR / 2;
        const int ry = RB / 2;
        const double a = static_cast<double>((p / 50.0L + 0.5L) * std::numbers::pi_v<long double>);
        const QPoint start(nearest((1 - std::cos(static_cast<long double>(a))) * rx),
                           nearest((1 - std::sin(static_cast<long double>(a))) * ry));
        painter.setBrush(look.fore);
        pie(painter, L, T, RR, RB, start, QPoint(rx, 0));
        break;
    }
    case TKmGaugeKind::gkNeedle: {
        fillBox(painter, L, T, RR, RB, look.color);
        painter.setBrush(look.back);
        pie(painter, L, T, RR, 2 * RB - 1, QPoint(L + RR, RB - 1), QPoint(L, RB - 1));
        line(painter, QPoint(L, RB), QPoint(L + RR, RB), look.fore);
        if (!(p > 0))
            break;
        const int cx = look.fullWidth / 2;
        const double theta = p / 100.0 * std::numbers::pi;
        // The pivot comes from the full width, so near 100 % the needle would reach
        // the right border column; the border stays black.
        painter.setClipRect(QRect(L, T, RR - L, RB - T));
        line(painter, QPoint(cx, RB - 1),
             QPoint(nearest((1 - std::cos(static_cast<long double>(theta))) * cx),
                    nearest((1 - std::sin(static_cast<long double>(theta))) * (RB - 1))),
             look.fore);
        break;
    }
    }
}

void xorInto(QImage& target, const QImage& layer)
{
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(0, 0, layer);
}

} // namespace

TKmGauge::TKmGauge(QWidget* parent) : QWidget(parent)
{
    installGaugeAccessibility();
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
}

void TKmGauge::setMinValue(float value)
{
    if (value == minValue_)
        return;
    minValue_ = value;
    if (progress_ < value)
        progress_ = value;
    paintNow();
}

void TKmGauge::setMaxValue(float value)
{
    if (value == maxValue_)
        return;
    maxValue_ = value;
    if (progress_ > value)
        progress_ = value;
    paintNow();
}

void TKmGauge::setProgress(float value)
{
    const float before = percentage();
    // The minimum is tested first: it wins when the minimum lies above the maximum.
    if (value < minValue_)
        value = minValue_;
    else if (value > maxValue_)
        value = maxValue_;
    if (value == progress_)
        return;
    progress_ = value;
    if (percentage() != before)
        paintWhenDue();
}

void TKmGauge::setKind(TKmGaugeKind kind)
{
    if (kind == kind_)
        return;
    kind_ = kind;
    paintNow();
}

void TKmGauge::setShowText(bool show)
{
    if (show == showText_)
        return;
    showText_ = show;
    paintNow();
}

void TKmGauge::setBorderStyle(TBorderStyle style)
{
    if (style == borderStyle_)
        return;
    borderStyle_ = style;
    paintNow();
}

void TKmGauge::setForeColor(const QColor& color)
{
    if (color == foreColor_)
        return;
    foreColor_ = color;
    paintNow();
}

void TKmGauge::setBackColor(const QColor& color)
{
    if (color == backColor_)
        return;
    backColor_ = color;
    paintNow();
}

void TKmGauge::setText(const QString& text)
{
    qsizetype keep = std::min<qsizetype>(text.size(), 255);
    // Never cut a character in two.
    if (keep < text.size() && keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    text_ = text.left(keep);
}

void TKmGauge::refresh()
{
    paintWhenDue();
}

void TKmGauge::paintNow()
{
    if (isVisible())
        repaint();
}

void TKmGauge::paintWhenDue()
{
    if (!isVisible() || caption() == paintedCaption_)
        return;
    if (budgetClock_.isValid())
        paintBudget_ = std::min<double>(
            PaintBurst, paintBudget_ + double(budgetClock_.nsecsElapsed()) / (FrameInterval * 1e6));
    budgetClock_.start();
    // A new text may borrow ahead; a new percentage only paints on what is there.
    const double needed = text_ != paintedText_ ? 1 - PaintBurst : 1;
    if (paintBudget_ >= needed) {
        paintBudget_ -= 1;
        repaint();
        return;
    }
    if (paintScheduled_)
        return;
    paintScheduled_ = true;
    const int wait = int(std::ceil((needed - paintBudget_) * FrameInterval));
    QTimer::singleShot(std::max(1, wait), Qt::PreciseTimer, this, &TKmGauge::paintDeferred);
}

void TKmGauge::paintDeferred()
{
    paintScheduled_ = false;
    paintWhenDue();
}

float TKmGauge::percentage() const
{
    return gauge::fillPercentage(minValue_, maxValue_, progress_);
}

QString TKmGauge::caption() const
{
    return gauge::caption(text_, percentage(), locale());
}

QImage TKmGauge::render(qreal dpr) const
{
    if (dpr <= 0)
        dpr = devicePixelRatioF();
    // Layers of device pixels: at 1.5x or 2x the picture is drawn, not enlarged.
    QImage composite(qRound(width() * dpr), qRound(height() * dpr), QImage::Format_RGB32);
    if (composite.isNull())
        return composite;
    composite.setDevicePixelRatio(dpr);
    blacken(composite);

    const float p = percentage();
    {
        TBltBitmap layer;
        layer.MakeLike(composite);
        blacken(layer);
        paintKind(layer, Look{kind_, borderStyle_ == TBorderStyle::bsSingle, foreColor_, backColor_,
                              palette().color(backgroundRole()), p, width()});
        xorInto(composite, layer);
    }

    if (showText_) {
        const int b = borderStyle_ == TBorderStyle::bsSingle ? 1 : 0;
        const QRect r(b, b, width() - 2 * b, height() - 2 * b);
        const QString line = gauge::caption(text_, p, locale());
        // Whole pixels only, so that every text pixel inverts exactly what lies beneath.
        QFont textFont = font();
        textFont.setStyleStrategy(QFont::NoAntialias);
        const QFontMetrics metrics(textFont);
        const int x = (r.width() + 1 - metrics.horizontalAdvance(line)) / 2;
        const int y = (r.height() + 1 - metrics.height()) / 2;

        TBltBitmap layer;
        layer.MakeLike(composite);
        blacken(layer);
        {
            QPainter painter(&layer);
            painter.setFont(textFont);
            painter.setPen(Qt::white);
            painter.setClipRect(r);
            painter.drawText(x, y + metrics.ascent(), line);
        }
        xorInto(composite, layer);
    }
    return composite;
}

void TKmGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, render());
    paintedCaption_ = caption();
    // What is painted is told, as it is painted.
    if (paintedText_ != text_) {
        paintedText_ = text_;
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
    if (paintedPercentage_ != percentage()) {
        paintedPercentage_ = percentage();
        QAccessibleValueChangeEvent value(this, double(paintedPercentage_));
        QAccessible::updateAccessibility(&value);
    }
}

} // namespace quvix
