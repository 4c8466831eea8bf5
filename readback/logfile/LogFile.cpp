/*
 * Opens a regular file and reads it at given offsets, through QFile on Windows and a plain
 * descriptor elsewhere. open() turns away what is not a regular file and notes the size; size()
 * and readAt() then ask the open file, while replaced() compares that file's identity with what
 * the path names now. On POSIX the identity is noted at opening, on Windows it is asked for at
 * each call.
 */
#include "LogFile.h"

#include <algorithm>

#ifdef Q_OS_WIN
#include "NativePath.h"

#include <QFile>
#include <QFileInfo>

#include <windows.h>

#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quvix {

LogFile::LogFile() = default;

LogFile::~LogFile()
{
#ifndef Q_OS_WIN
    // On Windows the unique_ptr frees the QFile, which closes it.
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

LogFile::LogFile(LogFile&& other) noexcept
{
    *this = std::move(other);
}

LogFile& LogFile::operator=(LogFile&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then set it to -1.
    if (this == &other)
        return *this;
    path_ = std::move(other.path_);
    kind_ = std::move(other.kind_);
    error_ = std::move(other.error_);
    openedSize_ = other.openedSize_;
#ifdef Q_OS_WIN
    file_ = std::move(other.file_);
#else
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = other.fd_;
    // Leaves one owner, so the other's destructor does not close the descriptor taken here.
    other.fd_ = -1;
    device_ = other.device_;
    inode_ = other.inode_;
#endif
    return *this;
}

#ifdef Q_OS_WIN

LogFile::Open LogFile::open(const std::filesystem::path& path, bool)
{
    path_ = path;
    const QFileInfo info(QString::fromStdWString(path.native()));
    // A missing path or a folder goes on to openForReading.
    if (info.exists() && !info.isFile() && !info.isDir()) {
        kind_ = QStringLiteral("device");
        return Open::NotRegular;
    }
    file_ = std::make_unique<QFile>();
    if (!openForReading(*file_, path, &error_)) {
        // isOpen() looks at the pointer alone, so a QFile that failed to open must not stay.
        file_.reset();
        return Open::Failed;
    }
    openedSize_ = std::max<qint64>(0, file_->size());
    return Open::Opened;
}

bool LogFile::isOpen() const
{
    return file_ != nullptr;
}

qint64 LogFile::size() const
{
    return file_ ? file_->size() : -1;
}

qint64 LogFile::readAt(qint64 offset, char* into, qint64 length) const
{
    // The seek moves the one position the QFile has, so calls must not overlap.
    if (!file_ || !file_->seek(offset))
        return 0;
    const qint64 got = file_->read(into, length);
    return std::max<qint64>(0, got);
}

bool LogFile::replaced() const
{
    if (!file_)
        return false;
    // The file's identity, as the inode on POSIX: the file open here against the one the
    // name holds now. A name that is gone, or whose file waits to be deleted, holds none.
    BY_HANDLE_FILE_INFORMATION held{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file_->handle()));
    if (!GetFileInformationByHandle(handle, &held))
        return false;
    const auto now = fileStatus(path_);
    // An index counts only within its volume, so both are compared. The halves join into 64 bits:
    // high 1 and low 2 give 0x100000002.
    return !now || now->volume != held.dwVolumeSerialNumber ||
           now->index != ((quint64(held.nFileIndexHigh) << 32) | held.nFileIndexLow);
}

#else

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("device");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    return QStringLiteral("special file");
}

} // namespace

LogFile::Open LogFile::open(const std::filesystem::path& path, bool listedRegular)
{
    path_ = path;
    const auto failed = [this](int error) {
        error_ = qt_error_string(error);
        return Open::Failed;
    };
    // A device is not even opened: opening one may do something.
    struct stat before
    {
    };
    if (!listedRegular) {
        if (::stat(path.c_str(), &before) != 0)
            return failed(errno);
        // A folder counts as Failed with the system's text for EISDIR, not as NotRegular.
        if (S_ISDIR(before.st_mode))
            return failed(EISDIR);
        if (!S_ISREG(before.st_mode)) {
            kind_ = kindOf(before.st_mode);
            return Open::NotRegular;
        }
    }
    // Not blocking even if something else has taken the name's place meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    struct stat opened
    {
    };
    // Asked of the descriptor, so it holds for the very file opened, even when the name changed
    // after the stat or listedRegular skipped it.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        kind_ = kindOf(opened.st_mode);
        ::close(fd);
        return S_ISDIR(opened.st_mode) ? failed(EISDIR) : Open::NotRegular;
    }
    fd_ = fd;
    openedSize_ = qint64(opened.st_size);
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
    return Open::Opened;
}

bool LogFile::isOpen() const
{
    return fd_ >= 0;
}

qint64 LogFile::size() const
{
    struct stat now
    {
    };
    if (fd_ < 0 || ::fstat(fd_, &now) != 0)
        return -1;
    return qint64(now.st_size);
}

qint64 LogFile::readAt(qint64 offset, char* into, qint64 length) const
{
    qint64 done = 0;
    while (fd_ >= 0 && done < length) {
        // Each round asks for what is still missing: of 100 bytes, a first read of 60 leaves 40 at
        // offset + 60.
        const ssize_t got =
            ::pread(fd_, into + done, std::size_t(length - done), off_t(offset + done));
        // A signal came before anything was read: the same range is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the end, or an error: the file ends here
        done += got;
    }
    return done;
}

bool LogFile::replaced() const
{
    struct stat now
    {
    };
    if (fd_ < 0)
        return false;
    // Any failure of stat counts as replaced, not only a missing name.
    if (::stat(path_.c_str(), &now) != 0)
        return true;
    return now.st_dev != device_ || now.st_ino != inode_;
}

#endif

} // namespace quvix
