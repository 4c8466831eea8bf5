#include "ZoneMark.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quvix {

QByteArray zoneIdentifierText(const QString& url)
{
    // Line breaks would end the entry early.
    QString address = url;
    address.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=" + address.toUtf8() + "\r\n";
}

bool markAsDownloaded(const QString& path, const QString& url)
{
#ifdef Q_OS_WIN
    const std::wstring stream = (QDir::toNativeSeparators(path) + QStringLiteral(":Zone.Identifier")).toStdWString();
    const HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const QByteArray text = zoneIdentifierText(url);
    DWORD written = 0;
    const bool ok = WriteFile(file, text.constData(), DWORD(text.size()), &written, nullptr) &&
                    written == DWORD(text.size());
    CloseHandle(file);
    return ok;
#else
    Q_UNUSED(path);
    Q_UNUSED(url);
    return false;
#endif
}

} // namespace quvix
