#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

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

} // namespace quvix
