#pragma once

// A log file opened for reading by position (pread), never by mapping: a file cut shorter
// while it is shown reads short, which is noticed, instead of faulting. Only regular
// files are read: a named pipe, a device or a socket would block or never end.

#include <QString>

#include <filesystem>
#include <memory>

class QFile;

namespace quvix {

// A file opened for reading by position.
class LogFile
{
public:
    enum class Open
    {
        Opened,
        Failed,
        NotRegular
    };

    // Both out of line: on Windows the member below needs QFile complete.
    LogFile();
    ~LogFile();
    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens a regular file without blocking. NotRegular: what the path names is no
    // regular file (kind() says what it is); nothing was opened. listedRegular: a folder
    // listing has just said the name is a regular file, so the look before opening is
    // left out (what was opened is still checked).
    Open open(const std::filesystem::path& path, bool listedRegular = false);
    bool isOpen() const;
    // The path it was opened by.
    const std::filesystem::path& path() const { return path_; }
    // What a path that is no regular file names: "named pipe", "device", "socket".
    const QString& kind() const { return kind_; }
    // Why the open failed, in the system's words ("No such file or directory").
    const QString& errorString() const { return error_; }
    // The size the file has now; -1 when it cannot be asked.
    qint64 size() const;
    // The size it had when it was opened.
    qint64 openedSize() const { return openedSize_; }
    // Reads up to length bytes at offset; fewer at the file's end, 0 past it or on an error.
    qint64 readAt(qint64 offset, char* into, qint64 length) const;
    // True when the path now names another file than the one open (replaced, removed).
    bool replaced() const;

private:
    std::filesystem::path path_;
    QString kind_;
    QString error_;
    qint64 openedSize_ = 0;
#ifdef Q_OS_WIN
    std::unique_ptr<QFile> file_;
#else
    int fd_ = -1;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
#endif
};

} // namespace quvix
