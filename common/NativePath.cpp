/*
 * Turns native paths into open QFiles, Windows file details or text. To open a file, the system
 * resolves the name first and QFile then adopts the resulting C descriptor, so a step that fails
 * must release what the earlier ones made. The functions share no state and need no order of
 * calls.
 */
#include "NativePath.h"

#include "TextDecoding.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#endif

namespace quvix {

bool openForReading(QFile& file, const std::filesystem::path& path, QString* error)
{
    constexpr QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Unbuffered;
#ifdef Q_OS_WIN
    const auto refuse = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const std::wstring& name = path.native();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it is ruled out first;
    // CreateFileW then reports why the name failed.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refuse(QStringLiteral("Is a directory"));
    // Shared for deleting and renaming too: the client must stay free to remove or
    // replace a log while it is read here.
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return refuse(qt_error_string(int(GetLastError())));
    // Once this succeeds the descriptor owns the handle, and closing the descriptor closes both.
    // CloseHandle is right only when it fails.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return refuse(QStringLiteral("Too many open files"));
    }
    // With AutoCloseHandle the QFile closes the descriptor on its own close; until open succeeds,
    // that stays the job of this function.
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    _close(fd);
    return refuse(file.errorString());
#else
    // The bytes go to the system as they are; Qt gets the open descriptor.
    const auto refuse = [error](int reason) {
        if (error)
            *error = QString::fromStdString(std::generic_category().message(reason));
        return false;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is read at once, before another call can overwrite it.
    if (fd < 0)
        return refuse(errno);
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) { // a folder opens, but is no file
        ::close(fd);
        return refuse(EISDIR);
    }
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    if (error)
        *error = file.errorString();
    ::close(fd);
    return false;
#endif
}

#ifdef Q_OS_WIN
std::optional<FileStatus> fileStatus(const std::filesystem::path& path)
{
    // Access 0 asks for metadata only, not for the contents, and FILE_FLAG_BACKUP_SEMANTICS is
    // what lets a folder be opened too.
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    // Two queries, because only the basic info carries the change time; if either fails there is
    // no status at all.
    const bool known = GetFileInformationByHandle(handle, &info) &&
                       GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(handle);
    if (!known)
        return std::nullopt;
    // Widened before the shift, as a DWORD has just 32 bits: high 1 and low 5 give 4294967301.
    const auto join = [](DWORD high, DWORD low) { return (quint64(high) << 32) | low; };
    FileStatus status;
    status.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.size = qint64(join(info.nFileSizeHigh, info.nFileSizeLow));
    status.modified = basic.LastWriteTime.QuadPart;
    status.changed = basic.ChangeTime.QuadPart;
    status.volume = info.dwVolumeSerialNumber;
    status.index = join(info.nFileIndexHigh, info.nFileIndexLow);
    return status;
}
#endif

QString withTrailingSeparator(const QString& path)
{
    // Both separators count on every platform, so "logs\" comes back unchanged on Linux too.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QDir::separator();
}

QString pathText(const std::filesystem::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    const std::string& bytes = path.native();
    return decodeAnsiLine(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
#endif
}

} // namespace quvix
