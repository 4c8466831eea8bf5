#pragma once

// The words a user wants highlighted in the logs (the nick, usually): kept in the user's
// settings as HighlightWords, one text of words separated by commas. Each is found as a
// whole word, letter case aside (TextMatcher.h, TextQuery::words).

#include "TextMatcher.h"

#include <QString>
#include <QStringList>

namespace quvix {

// The words of a text: split at commas, blanks around each dropped, empty ones and
// repeats (letter case aside) left out, in their order.
QStringList parseHighlightWords(const QString& text);
// The words as one text, as the setting keeps them ("nick, other").
QString joinHighlightWords(const QStringList& words);

// The setting, from and into Readback's user settings (organisation "Quvix",
// application "Readback").
QStringList loadHighlightWords();
void saveHighlightWords(const QStringList& words);

// The query that finds any of the words; no words, an empty query (never valid).
TextQuery highlightQuery(const QStringList& words);

} // namespace quvix
