#pragma once

// The system's own words in messages a user meets, which differ between platforms.

#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// For a name that names no file.
inline QString noSuchFileText()
{
#ifdef Q_OS_WIN
    return qt_error_string(ERROR_FILE_NOT_FOUND);
#else
    return QStringLiteral("No such file or directory");
#endif
}

// For removing a file that turns out to be a folder, as the messages quote it (without
// a closing full stop).
inline QString removingAFolderText()
{
#ifdef Q_OS_WIN
    QString text = qt_error_string(ERROR_ACCESS_DENIED).trimmed();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
#else
    return QStringLiteral("Is a directory");
#endif
}
