#pragma once

// How bytes become characters. Logs and update lists are bytes in whatever code page
// their writer used; a line that is valid UTF-8 is read as UTF-8, any other line as
// Windows-1252. Both programs, the display and the exporters share this one rule.

#include <QByteArrayView>
#include <QString>

#include <string>

namespace quvix {

// True when the bytes are valid UTF-8 (pure ASCII included).
bool isUtf8Text(QByteArrayView bytes) noexcept;

// The character a Windows-1252 byte stands for.
char16_t cp1252ToUnicode(unsigned char byte) noexcept;

// Decodes bytes as UTF-8 (utf8 true) or Windows-1252. Invalid UTF-8 sequences, should
// any remain, become replacement characters.
QString decodeAnsiText(QByteArrayView bytes, bool utf8);

// Where bytes stop being valid UTF-8: the first byte of the first sequence that is not
// (a stray, overlong, cut short or out-of-range sequence, or a surrogate), or end.
const char* firstInvalidUtf8(const char* p, const char* end) noexcept;

// The first byte at or after p that is 0x80 or above (no ASCII), or end.
const char* findHighByte(const char* p, const char* end) noexcept;

// Appends the bytes to out as UTF-8: as they are (utf8 true), or from Windows-1252.
void appendAsUtf8(std::string& out, QByteArrayView bytes, bool utf8);

// Decodes a whole line by the rule above.
inline QString decodeAnsiLine(QByteArrayView bytes)
{
    return decodeAnsiText(bytes, isUtf8Text(bytes));
}

} // namespace quvix
