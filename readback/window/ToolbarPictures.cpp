#include "ToolbarPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quvix {

namespace {

const QColor Ink(40, 40, 40);
const QColor Paper(255, 255, 255);

void drawClear(QPainter& p)
{
    // A blank sheet with a folded corner.
    QPainterPath sheet;
    sheet.moveTo(3.5, 1.5);
    sheet.lineTo(10.5, 1.5);
    sheet.lineTo(13.5, 4.5);
    sheet.lineTo(13.5, 14.5);
    sheet.lineTo(3.5, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(30, 80, 160), 1));
    p.setBrush(Paper);
    p.drawPath(sheet);
    p.setBrush(QColor(200, 220, 250));
    p.drawPolygon(QPolygonF{{10.5, 1.5}, {10.5, 4.5}, {13.5, 4.5}});
}

void drawReload(QPainter& p)
{
    // A circular arrow.
    const QColor green(20, 140, 40);
    p.setPen(QPen(green, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawPolygon(QPolygonF{{9.0, 0.5}, {14.5, 3.5}, {9.0, 7.5}});
}

void drawFormatted(QPainter& p)
{
    // A letter over three colour bars.
    p.setPen(QPen(QColor(200, 30, 30), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{{3.0, 11.0}, {8.0, 1.5}, {13.0, 11.0}});
    p.drawLine(QPointF(5.0, 7.5), QPointF(11.0, 7.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 40));
    p.drawRect(QRectF(2, 13, 4, 3));
    p.setBrush(QColor(30, 160, 50));
    p.drawRect(QRectF(6, 13, 4, 3));
    p.setBrush(QColor(40, 70, 210));
    p.drawRect(QRectF(10, 13, 4, 3));
}

void drawStamps(QPainter& p)
{
    // A clock face.
    p.setPen(QPen(QColor(30, 80, 160), 1.5));
    p.setBrush(Paper);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(Ink, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(8, 4));
    p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
}

void drawDelete(QPainter& p)
{
    // A cross.
    p.setPen(QPen(QColor(210, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

void drawFont(QPainter& p)
{
    // A serif capital F.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 40, 120));
    p.drawRect(QRectF(5, 2, 3, 12));   // stem
    p.drawRect(QRectF(3, 2, 10, 2));   // top bar
    p.drawRect(QRectF(12, 2, 1, 4));   // top serif
    p.drawRect(QRectF(8, 7, 4, 2));    // middle bar
    p.drawRect(QRectF(3, 13, 7, 1.5)); // foot
}

void drawExit(QPainter& p)
{
    // An open door and an arrow leaving through it.
    p.setPen(QPen(QColor(110, 70, 30), 1));
    p.setBrush(QColor(190, 140, 80));
    p.drawRect(QRectF(1.5, 1.5, 7, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 140, 40));
    p.drawRect(QRectF(6, 7, 5, 2));
    p.drawPolygon(QPolygonF{{10.5, 4.0}, {15.0, 8.0}, {10.5, 12.0}});
}

void drawPrint(QPainter& p)
{
    // A printer with a sheet.
    p.setPen(QPen(Ink, 1));
    p.setBrush(Paper);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(120, 130, 150));
    p.drawRect(QRectF(1.5, 6.5, 13, 6));
    p.setBrush(Paper);
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 200, 60));
    p.drawRect(QRectF(12, 8, 1.5, 1.5));
}

// The muted form: most of the colour taken out, a little lighter.
QImage muted(const QImage& hot)
{
    QImage image = hot.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            const int grey = qGray(c);
            auto mix = [grey](int channel) { return qMin(255, (channel + 3 * grey) / 4 + 20); };
            line[x] = qRgba(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)), qAlpha(c));
        }
    }
    return image;
}

} // namespace

QImage toolbarPicture(int index, bool hot)
{
    QImage image(ToolbarPictureSize, ToolbarPictureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        switch (index) {
        case 0: drawClear(p); break;
        case 1: drawReload(p); break;
        case 2: drawFormatted(p); break;
        case 3: drawStamps(p); break;
        case 4: drawDelete(p); break;
        case 5: drawFont(p); break;
        case 6: drawExit(p); break;
        case 7: drawPrint(p); break;
        default: break;
        }
    }
    return hot ? image : muted(image);
}

QIcon toolbarIcon(int index)
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(toolbarPicture(index, false)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(toolbarPicture(index, true)), QIcon::Active);
    return icon;
}

} // namespace quvix
