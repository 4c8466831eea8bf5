#include "TextStyles.h"

#include "ControlCodes.h"
#include "Failure.h"
#include "Palette.h"
#include "TextDisplay.h"

#include <algorithm>
#include <cmath>

namespace quvix {

namespace {
QColor toColor(std::uint32_t rgb)
{
    return QColor(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}
} // namespace

QString styleIndexFailureText()
{
    return QStringLiteral("%1 (%2, line %3)")
        .arg(QStringLiteral("AddTextStyle added the wrong style index"),
             QStringLiteral("Add-ons\\Readback\\Readback1"))
        .arg(435);
}

void createGeneratedStyles(TRVStyle& styles)
{
    for (int a = 0; a < attr::Count; ++a) {
        if (styles.AddTextStyle() != a + StyleOffset)
            throw Failure(styleIndexFailureText());
    }
}

void buildTextStyles(TRVStyle& styles, const QFont& templateFont)
{
    const auto palette = stylePalette();
    styles.setColor(toColor(Silver));
    int points = templateFont.pointSize();
    int pixels = 0;
    if (points <= 0) {
        pixels = templateFont.pixelSize();
        points = int(std::lround(pixels * 72.0 / 96.0));
    }
    // Only styles that exist: when their creation stopped short, the rest are missing.
    const int count = std::min(attr::Count, styles.textStyleCount() - StyleOffset);
    for (int a = 0; a < count; ++a) {
        TFontInfo& style = styles.textStyle(a + StyleOffset);
        style.fontName = templateFont.family();
        style.size = points;
        style.pixelSize = pixels;
        style.color = toColor(palette[std::size_t(a & 15)]);
        style.backColor = toColor(palette[std::size_t((a >> 4) & 15)]);
        style.bold = a & attr::Bold;
        style.italic = a & attr::Italic;
        style.underline = a & attr::Underline;
        style.strikeOut = a & attr::StrikeOut;
    }
}

} // namespace quvix
