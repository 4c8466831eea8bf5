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

MarkLook markLook(bool dark)
{
    if (!dark)
        return {};
    // Marks a step darker than on silver, so they do not glare; black letters still read
    // at 4.5:1 or better on them, as light letters do on the selection.
    MarkLook look;
    look.mark = QColor(176, 144, 16);
    look.currentMark = QColor(240, 128, 32);
    look.markText = Qt::black;
    look.lineTint = QColor(255, 110, 40, 28);
    look.selection = QColor(38, 79, 120);
    look.selectionText = Qt::white;
    return look;
}

void buildTextStyles(TRVStyle& styles, const QFont& templateFont, bool dark)
{
    const ColourScheme scheme = colourScheme(dark);
    styles.setColor(toColor(scheme.display));
    styles.setMarks(markLook(dark));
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
        style.color = toColor(scheme.foreground[std::size_t(a & 15)]);
        style.backColor = toColor(scheme.background[std::size_t((a >> 4) & 15)]);
        style.bold = a & attr::Bold;
        style.italic = a & attr::Italic;
        style.underline = a & attr::Underline;
        style.strikeOut = a & attr::StrikeOut;
    }
}

} // namespace quvix
