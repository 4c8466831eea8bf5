#pragma once

// The display's generated text styles: one for every attribute word, at index
// attribute word + 6, after the six designed styles.

#include <QFont>
#include <QString>

namespace quvix {

class TRVStyle;
struct MarkLook;

// The failure text when a created style lands at the wrong index.
QString styleIndexFailureText();

// Appends the 4096 generated styles. Throws Failure with styleIndexFailureText() as
// soon as one does not land at its index; no further style is created then.
void createGeneratedStyles(TRVStyle& styles);

// Fills the generated styles from the template font (face and size) and the palette,
// and sets the display background to silver; or, dark, from the dark colours on the dark
// background (Palette.h), marks and selection to suit it.
void buildTextStyles(TRVStyle& styles, const QFont& templateFont, bool dark = false);

// How marks and the selection look on the light or the dark display.
MarkLook markLook(bool dark);

} // namespace quvix
