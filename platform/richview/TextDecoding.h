#pragma once

// How the bytes of a log become characters. Logs are bytes in whatever code page the
// client wrote; a log line that is valid UTF-8 is read as UTF-8, any other line as
// Windows-1252. The display and the exporters share this one rule.

#include <QByteArrayView>
#include <QString>

namespace quvix {

// True when the bytes are valid UTF-8 (pure ASCII included).
bool isUtf8Text(QByteArrayView bytes) noexcept;

// The character a Windows-1252 byte stands for.
char16_t cp1252ToUnicode(unsigned char byte) noexcept;

// Decodes bytes as UTF-8 (utf8 true) or Windows-1252. Invalid UTF-8 sequences, should
// any remain, become replacement characters.
QString decodeLogText(QByteArrayView bytes, bool utf8);

// Decodes a whole log line by the rule above.
inline QString decodeLogLine(QByteArrayView bytes)
{
    return decodeLogText(bytes, isUtf8Text(bytes));
}

} // namespace quvix
