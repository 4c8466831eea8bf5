#pragma once

// How Readback reads log text that is not UTF-8: the user's choice (View > Encoding in
// the window, kept in the user's settings as Encoding; --encoding=NAME for the command
// line), automatic by default: the ANSI code page of the system the client writes on.
// The display, finding, the search of every log and the exports all read by it.

#include "EncodingChoice.h"

#include <QByteArray>

#include <optional>
#include <string>

namespace quvix {

// The setting (organisation "Quvix", application "Readback"); a name that is none of
// ours counts as automatic.
EncodingChoice loadEncodingChoice();
void saveEncodingChoice(EncodingChoice choice);

// Makes the choice the program's rule (TextDecoding.h); returns the code page it reads
// text in.
const CodePage& useEncoding(EncodingChoice choice);

// The option --encoding=NAME: true when argument is one (its choice in choice, or, for a
// name that is none, nothing and the message that says so and lists the names in error).
bool parseEncodingOption(const std::string& argument, std::optional<EncodingChoice>& choice,
                         QByteArray& error);

} // namespace quvix
