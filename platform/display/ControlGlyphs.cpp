#include "ControlGlyphs.h"

#include "DevicePixels.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace quvix::glyphs {

namespace {

// The digits' font: the system's fixed-pitch font (no one family name is on every
// system), about three fifths of the text's height.
QFont digitFont(qreal height)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(7, int(std::lround(height * 0.6))));
    font.setKerning(false);
    return font;
}

} // namespace

qreal controlWidth(qreal fontHeight)
{
    const QFontMetricsF metrics(digitFont(fontHeight));
    return std::ceil(2 * metrics.horizontalAdvance(QLatin1Char('0')) + 5);
}

void drawControl(QPainter& painter, const QRectF& cell, char32_t cp, const QColor& color)
{
    const QFont font = digitFont(cell.height());
    const QFontMetricsF metrics(font);
    const qreal boxHeight = std::min(cell.height() - 2, metrics.height() + 2);
    // The frame's outer edges, a pixel in from the cell's sides, on whole device pixels.
    const QRectF box(cell.left() + 1, cell.top() + (cell.height() - boxHeight) / 2,
                     cell.width() - 2, boxHeight);
    painter.save();
    pixels::frame(painter, box, 1, color);
    painter.setPen(color);
    painter.setFont(font);
    const QString digits = QStringLiteral("%1").arg(uint(cp), 2, 16, QLatin1Char('0')).toUpper();
    painter.drawText(box, Qt::AlignCenter, digits);
    painter.restore();
}

} // namespace quvix::glyphs
