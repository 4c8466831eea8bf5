#pragma once

// The display's generated text styles: one for every attribute word, at index
// attribute word + 6, after the six designed styles.

#include <QFont>
#include <QString>

namespace quvix {

class TRVStyle;

// The failure text when a created style lands at the wrong index.
QString styleIndexFailureText();

// Appends the 4096 generated styles. Throws Failure with styleIndexFailureText() as
// soon as one does not land at its index; no further style is created then.
void createGeneratedStyles(TRVStyle& styles);

// Fills the generated styles from the template font (face and size) and the palette,
// and sets the display background to silver.
void buildTextStyles(TRVStyle& styles, const QFont& templateFont);

} // namespace quvix
