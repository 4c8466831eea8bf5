#pragma once

// Hand-drawn edges on whole device pixels. At a pixel ratio of 1.25, 1.5 or 2 (a screen
// scaled to 125 %, 150 %, 200 %) a line one pixel wide at a logical place falls across
// two device pixels and shows blurred, or a pixel thinner here than there. These give
// the logical places and widths that land exactly on the device's pixels, sized in
// proportion to the ratio, so boxes and bars are as sharp on any screen.
//
// They assume the painter translates at most (no scaling or rotation of its own).

#include <QPaintDevice>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace quvix::pixels {

inline qreal ratio(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// A logical length as whole device pixels, at least one, back in logical units.
inline qreal length(const QPainter& painter, qreal logical)
{
    const qreal r = ratio(painter);
    return std::max<qreal>(1, std::round(logical * r)) / r;
}

// A rectangle whose edges lie on device pixel edges, the nearest to the given ones.
inline QRectF snapped(const QPainter& painter, const QRectF& rect)
{
    const qreal r = ratio(painter);
    const QTransform& world = painter.worldTransform();
    const auto snapX = [&](qreal x) { return std::round((x + world.dx()) * r) / r - world.dx(); };
    const auto snapY = [&](qreal y) { return std::round((y + world.dy()) * r) / r - world.dy(); };
    const qreal left = snapX(rect.left());
    const qreal top = snapY(rect.top());
    return QRectF(left, top, std::max(snapX(rect.right()) - left, 1 / r),
                  std::max(snapY(rect.bottom()) - top, 1 / r));
}

// Fills a rectangle snapped as above.
inline void fill(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.fillRect(snapped(painter, rect), color);
}

// The frame of a rectangle, its lines `width` logical pixels wide (as whole device
// pixels) inside its edges.
inline void frame(QPainter& painter, const QRectF& rect, qreal width, const QColor& color)
{
    const QRectF outer = snapped(painter, rect);
    const qreal w = length(painter, width);
    painter.fillRect(QRectF(outer.left(), outer.top(), outer.width(), w), color);
    painter.fillRect(QRectF(outer.left(), outer.bottom() - w, outer.width(), w), color);
    painter.fillRect(QRectF(outer.left(), outer.top() + w, w, outer.height() - 2 * w), color);
    painter.fillRect(QRectF(outer.right() - w, outer.top() + w, w, outer.height() - 2 * w), color);
}

} // namespace quvix::pixels
