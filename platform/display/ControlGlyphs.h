#pragma once

// Control characters as the display draws them: a small box holding the character's
// number in two hex digits, drawn by the painter itself in a small font of fixed kind.
// So every control byte is visible and told apart from the others whatever font is
// chosen and whatever fonts the machine has. Copying and export keep the bytes.

#include <QColor>
#include <QtGlobal>

class QPainter;
class QRectF;

namespace quvix::glyphs {

// C0 controls, DEL and C1 controls.
constexpr bool isControl(char32_t cp)
{
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
}

// The width of a control character's box beside text of the given font height, pixels.
qreal controlWidth(qreal fontHeight);

// Draws the box of cp within cell (its width as above, the row's height) in color.
void drawControl(QPainter& painter, const QRectF& cell, char32_t cp, const QColor& color);

} // namespace quvix::glyphs
