/*
 * Builds the Zone.Identifier text and writes it into a stream attached to the downloaded file.
 * markAsDownloaded first asks the file's volume whether it supports named streams, and creates the
 * stream only then. On other platforms it does nothing and returns false.
 */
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
    // Only where the file system keeps alternate streams: elsewhere (FAT, and Wine's
    // drives) the name would make a second file beside the download.
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    // Asks for attributes only and shares everything, so other open handles seldom stand in the
    // way; OPEN_EXISTING keeps a wrong path from creating a file.
    const HANDLE existing = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (existing == INVALID_HANDLE_VALUE)
        return false;
    DWORD flags = 0;
    const bool streams =
        GetVolumeInformationByHandleW(existing, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_NAMED_STREAMS) != 0;
    CloseHandle(existing);
    if (!streams)
        return false;
    const QString name = QDir::toNativeSeparators(path) + QStringLiteral(":Zone.Identifier");
    const std::wstring stream = name.toStdWString();
    // CREATE_ALWAYS replaces an earlier mark, so no tail of a longer old address remains.
    const HANDLE mark = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark == INVALID_HANDLE_VALUE)
        return false;
    const QByteArray text = zoneIdentifierText(url);
    DWORD written = 0;
    // A short write counts as failure too.
    const bool ok = WriteFile(mark, text.constData(), DWORD(text.size()), &written, nullptr) &&
                    written == DWORD(text.size());
    CloseHandle(mark);
    return ok;
#else
    Q_UNUSED(path);
    Q_UNUSED(url);
    return false;
#endif
}

} // namespace quvix
