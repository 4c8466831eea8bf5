#pragma once

// Paths as the file system's own. On POSIX a name is bytes, and a file whose name is no
// valid UTF-8 must still be found: a QFile given a QString would take the name as UTF-8
// and lose such bytes. So names stay std::filesystem::path from the system's listing or
// command line to the open or unlink, and become text only to be shown.

#include <QFile>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace quvix {

// A Qt path as the file system's own. On POSIX names are bytes, encoded as the locale
// does (UTF-8); on Windows they are UTF-16.
inline std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// A file system path as a Qt path, the other way. On POSIX the file system's names are
// bytes: qtPath may lose bytes that are no valid UTF-8, so it is for showing a path,
// never for opening one.
inline QString qtPath(const std::filesystem::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// A path given on the command line (programArguments): UTF-8 on Windows, the
// system's bytes elsewhere.
inline std::filesystem::path argumentPath(const std::string& argument)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QString::fromStdString(argument).toStdWString());
#else
    return std::filesystem::path(argument);
#endif
}

// A command-line argument as text: UTF-8 on Windows, the locale's encoding elsewhere.
inline QString argumentText(const std::string& argument)
{
#ifdef Q_OS_WIN
    return QString::fromStdString(argument);
#else
    return QString::fromLocal8Bit(argument);
#endif
}

// Opens the file the path names, exactly as spelt, read-only and unbuffered (callers read
// in large pieces). False when the system refuses; error then gets its reason ("No such
// file or directory"). On Windows the file stays free to be renamed or deleted meanwhile.
bool openForReading(QFile& file, const std::filesystem::path& path, QString* error = nullptr);

#ifdef Q_OS_WIN
// What Windows tells of the file a name holds, as stat does on POSIX; nothing when the
// name holds none (or a file waiting to be deleted). Times in 100 ns units since 1601.
struct FileStatus
{
    bool directory = false;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    quint64 volume = 0; // with index, the file's identity (as device and inode)
    quint64 index = 0;
};
std::optional<FileStatus> fileStatus(const std::filesystem::path& path);
#endif

// The folder path with a separator at its end: kept when it ends with '/' or '\',
// else the native one added; an empty path stays empty.
QString withTrailingSeparator(const QString& path);

// A path as text for people, by the log text rule: UTF-8 when its bytes are valid UTF-8,
// else in the legacy code page. Never for opening.
QString pathText(const std::filesystem::path& path);

} // namespace quvix
