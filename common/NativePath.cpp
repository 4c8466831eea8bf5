#include "NativePath.h"

#include "TextDecoding.h"

#ifndef Q_OS_WIN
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
    file.setFileName(QString::fromStdWString(path.native()));
    if (file.open(mode))
        return true;
    if (error)
        *error = file.errorString();
    return false;
#else
    // The bytes go to the system as they are; Qt gets the open descriptor.
    const auto refuse = [error](int reason) {
        if (error)
            *error = QString::fromStdString(std::generic_category().message(reason));
        return false;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
