#include "ToolbarPictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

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

QImage toolbarPicture(int index, bool hot, qreal ratio)
{
    // Drawn at the screen's density: as many device pixels as the ratio gives the 16
    // logical ones, never a small picture scaled up.
    const int side = std::max(1, int(std::lround(ToolbarPictureSize * ratio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(qreal(side) / ToolbarPictureSize, qreal(side) / ToolbarPictureSize);
        switch (index) {
        case 0:
            drawClear(p);
            break;
        case 1:
            drawReload(p);
            break;
        case 2:
            drawFormatted(p);
            break;
        case 3:
            drawStamps(p);
            break;
        case 4:
            drawDelete(p);
            break;
        case 5:
            drawFont(p);
            break;
        case 6:
            drawExit(p);
            break;
        case 7:
            drawPrint(p);
            break;
        default:
            break;
        }
    }
    QImage shown = hot ? image : muted(image);
    shown.setDevicePixelRatio(qreal(side) / ToolbarPictureSize);
    return shown;
}

namespace {

// Paints a toolbar picture for whatever size and pixel ratio it is asked for: normal,
// and hot for the active (hovered) mode; disabled as the style makes it from the normal.
class ToolbarIconEngine final : public QIconEngine
{
public:
    explicit ToolbarIconEngine(int index) : index_(index) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // As the icon asks: size in device pixels, for a screen of pixel ratio scale.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const qreal ratio = std::min(size.width(), size.height()) / qreal(ToolbarPictureSize);
        QPixmap picture = QPixmap::fromImage(toolbarPicture(index_, mode == QIcon::Active, ratio));
        if (mode == QIcon::Disabled) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
        }
        picture.setDevicePixelRatio(scale);
        return picture;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QIconEngine* clone() const override { return new ToolbarIconEngine(index_); }

private:
    int index_;
};

} // namespace

QIcon toolbarIcon(int index)
{
    return QIcon(new ToolbarIconEngine(index));
}

} // namespace quvix
