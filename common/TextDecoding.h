#pragma once

// How bytes become characters. Logs and update lists are bytes in whatever code page
// their writer used; a line that is valid UTF-8 is read as UTF-8, any other line in the
// legacy code page: the one of the system that wrote it, or the user's choice
// (CodePage.h). Both programs, the display, the search and the exporters share this one
// rule; a program sets the code page once at its start, and again only when the user
// chooses another, before it reads anything anew.

#include "CodePage.h"

#include <QByteArrayView>
#include <QString>

#include <string>

namespace quvix {

// True when the bytes are valid UTF-8 (pure ASCII included).
bool isUtf8Text(QByteArrayView bytes) noexcept;

// The code page of lines that are not UTF-8; Windows-1252 until a program sets another.
const CodePage& legacyCodePage() noexcept;
void setLegacyCodePage(const CodePage& page) noexcept;

// Decodes bytes as UTF-8 (utf8 true) or in the legacy code page. Invalid UTF-8 sequences, should
// any remain, become replacement characters.
QString decodeAnsiText(QByteArrayView bytes, bool utf8);

// Where bytes stop being valid UTF-8: the first byte of the first sequence that is not
// (a stray, overlong, cut short or out-of-range sequence, or a surrogate), or end.
const char* firstInvalidUtf8(const char* p, const char* end) noexcept;

// The first byte at or after p that is 0x80 or above (no ASCII), or end.
const char* findHighByte(const char* p, const char* end) noexcept;

// Appends the bytes to out as UTF-8: as they are (utf8 true), or from the legacy code
// page.
void appendAsUtf8(std::string& out, QByteArrayView bytes, bool utf8);

// Decodes a whole line by the rule above.
inline QString decodeAnsiLine(QByteArrayView bytes)
{
    return decodeAnsiText(bytes, isUtf8Text(bytes));
}

} // namespace quvix
