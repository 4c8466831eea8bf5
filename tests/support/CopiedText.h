#pragma once

// What a copy of the display's text holds: lines broken as the platform breaks them on
// the clipboard (CR LF on Windows).

#include <QString>

inline QString copied(QString text)
{
#ifdef Q_OS_WIN
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
#endif
    return text;
}

inline QString copied(const char* text)
{
    return copied(QString::fromUtf8(text));
}
