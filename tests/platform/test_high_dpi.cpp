// The display's hand-drawn parts at the pixel ratios of scaled screens (1.25, 1.5, 2):
// each painted into an image of that ratio and compared with the same at ratio 1. Sizes
// grow in proportion, and box and bar edges lie on whole device pixels: a line is a run
// of pixels of the full colour, never a row or column of half-tones beside it.

#include "ControlGlyphs.h"
#include "TextDisplay.h"
#include "TextPainting.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using quvix::TRichView;
using quvix::TRVStyle;

namespace {

const qreal Ratios[] = {1.0, 1.25, 1.5, 2.0};

// An image of a logical size at a pixel ratio, filled white.
QImage canvas(QSizeF logical, qreal ratio)
{
    QImage image(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

// The device pixel columns (or rows) in which every pixel of the given rows (columns) is
// exactly the colour; and whether any column (row) there is a half-tone of it, neither
// the colour nor white.
struct Lines
{
    std::vector<int> full;
    int blurred = 0;
};

Lines columnsOf(const QImage& image, QColor colour, int top, int bottom)
{
    Lines lines;
    for (int x = 0; x < image.width(); ++x) {
        int exact = 0;
        int between = 0;
        for (int y = top; y <= bottom; ++y) {
            const QColor c = image.pixelColor(x, y);
            exact += c == colour;
            between += c != colour && c != QColor(Qt::white);
        }
        if (exact == bottom - top + 1)
            lines.full.push_back(x);
        else if (between == bottom - top + 1)
            ++lines.blurred;
    }
    return lines;
}

Lines rowsOf(const QImage& image, QColor colour, int left, int right)
{
    Lines lines;
    for (int y = 0; y < image.height(); ++y) {
        int exact = 0;
        int between = 0;
        for (int x = left; x <= right; ++x) {
            const QColor c = image.pixelColor(x, y);
            exact += c == colour;
            between += c != colour && c != QColor(Qt::white);
        }
        if (exact == right - left + 1)
            lines.full.push_back(y);
        else if (between == right - left + 1)
            ++lines.blurred;
    }
    return lines;
}

} // namespace

TEST(HighDpi, ControlBoxesAreSharpAndInProportion)
{
    const qreal cellHeight = 16;
    const qreal cellWidth = quvix::glyphs::controlWidth(cellHeight);
    const QColor ink(0, 0, 160);
    int widthAtOne = 0;
    int heightAtOne = 0;
    for (const qreal ratio : Ratios) {
        SCOPED_TRACE(ratio);
        QImage image = canvas({cellWidth, cellHeight}, ratio);
        {
            QPainter painter(&image);
            quvix::glyphs::drawControl(painter, QRectF(0, 0, cellWidth, cellHeight), 0x1B, ink);
        }
        // The box's sides: whole columns of the ink between its top and bottom lines.
        const Lines rows = rowsOf(image, ink, int(image.width() * 0.3), int(image.width() * 0.7));
        ASSERT_GE(rows.full.size(), 2u);
        const int top = rows.full.front();
        const int bottom = rows.full.back();
        const Lines columns = columnsOf(image, ink, top, bottom);
        ASSERT_GE(columns.full.size(), 2u);
        // Just outside the frame, white: no half-tone row or column beside its lines.
        const auto white = [&](int x0, int y0, int x1, int y1) {
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    if (x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
                        image.pixelColor(x, y) != QColor(Qt::white))
                        return false;
            return true;
        };
        const int first = columns.full.front();
        const int last = columns.full.back();
        EXPECT_TRUE(white(first, top - 1, last, top - 1));
        EXPECT_TRUE(white(first, bottom + 1, last, bottom + 1));
        EXPECT_TRUE(white(first - 1, top, first - 1, bottom));
        EXPECT_TRUE(white(last + 1, top, last + 1, bottom));
        // The frame is as many device pixels thick as the ratio rounds to.
        const int thickness = std::max(1, int(std::lround(ratio)));
        int left = 1;
        while (left < int(columns.full.size()) &&
               columns.full[std::size_t(left)] == columns.full[0] + left)
            ++left;
        EXPECT_EQ(left, thickness);
        const int width = columns.full.back() - columns.full.front() + 1;
        const int height = bottom - top + 1;
        if (ratio == 1.0) {
            widthAtOne = width;
            heightAtOne = height;
        }
        EXPECT_NEAR(width, widthAtOne * ratio, 1.5);
        EXPECT_NEAR(height, heightAtOne * ratio, 1.5);
    }
}

TEST(HighDpi, MarginBarsAreSharpAndInProportion)
{
    const QRectF row(0, 0, 40, 16);
    for (const qreal ratio : Ratios) {
        SCOPED_TRACE(ratio);
        for (const auto mark : {quvix::LineMark::Marked, quvix::LineMark::Current}) {
            QImage image = canvas(row.size(), ratio);
            {
                QPainter painter(&image);
                quvix::painting::paintLineMark(painter, row, mark, QColor(255, 110, 40, 46));
            }
            const QColor bar = mark == quvix::LineMark::Current
                                   ? quvix::painting::CurrentLineMarkBar
                                   : quvix::painting::LineMarkBar;
            const Lines columns = columnsOf(image, bar, 0, image.height() - 1);
            const qreal logical = mark == quvix::LineMark::Current
                                      ? quvix::painting::LineMarkBarWidth + 2
                                      : quvix::painting::LineMarkBarWidth;
            EXPECT_EQ(int(columns.full.size()), int(std::lround(logical * ratio)));
            ASSERT_FALSE(columns.full.empty());
            EXPECT_EQ(columns.full.front(), 0);
            // Right of the bar the tint begins at once: no column between the two.
            const QColor next = image.pixelColor(columns.full.back() + 1, image.height() / 2);
            EXPECT_EQ(next, image.pixelColor(image.width() - 1, image.height() / 2));
        }
    }
}

// A link's underline in the display, at ratio 1 and 2: one whole device row per logical
// one, in the run's colour across the link, and no half-tone row beside it.
TEST(HighDpi, LinkUnderlinesAreSharpAndInProportion)
{
    TRVStyle styles;
    for (int i = 0; i < 6; ++i)
        styles.AddTextStyle();
    styles.textStyle(5).fontName = QStringLiteral("DejaVu Sans Mono");
    styles.textStyle(5).size = 10;
    styles.textStyle(5).color = QColor(200, 0, 0);
    styles.setColor(Qt::white);
    TRichView view;
    view.setStyle(&styles);
    view.resize(400, 100);
    view.show();
    QApplication::processEvents();
    view.addNL(QStringLiteral("http://ab.de"), 5);
    view.format();
    QApplication::processEvents();
    std::vector<int> thickness;
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage image = canvas(view.viewport()->size(), ratio);
        view.viewport()->render(&image);
        // The link's columns: where its colour shows at all.
        int left = image.width();
        int right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == QColor(200, 0, 0)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_LT(left, right);
        // The underline: rows of the colour across all but the ends of the link.
        const int inset = int(3 * ratio);
        const Lines rows = rowsOf(image, QColor(200, 0, 0), left + inset, right - inset);
        ASSERT_FALSE(rows.full.empty());
        EXPECT_EQ(rows.blurred, 0);
        thickness.push_back(int(rows.full.size()));
    }
    EXPECT_EQ(thickness[1], 2 * thickness[0]);
}
