/*
 * Turns dates into day folder names and back, derives the logs folder from a program path, and
 * lists, checks and deletes log files. Sorting goes by an upper-case key made from each name, with
 * the native name deciding ties. The std::filesystem queries take error codes, so a folder that
 * cannot be opened yields an empty list rather than an exception.
 */
#include "LogCatalogue.h"

#include "ClientInstallation.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <system_error>

#ifdef Q_OS_WIN
#include <cstdio>
#else
#include <unistd.h>
#endif

namespace quvix {

QString ZeroPad(qint64 number, int width)
{
    QString text = QString::number(number);
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char('0')));
    return text;
}

QString WithTrailingBackslash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QLatin1Char('\\');
}

QString logsFolderFor(const QString& installPath)
{
    QString folder = clientFolderOf(installPath);
    if (installPath.startsWith(QLatin1Char('/')))
        return folder + QStringLiteral("Logs/");
    // A folder already ending in "/" is left so, and an empty one stays empty, which gives the
    // relative "Logs\". A folder "D:" becomes "D:\Logs\".
    if (!folder.endsWith(QLatin1Char('/')))
        folder = WithTrailingBackslash(folder);
    return folder + QStringLiteral("Logs\\");
}

QString dayFolderName(QDate date)
{
    return ZeroPad(date.year(), 2) + QLatin1Char('_') + ZeroPad(date.month(), 2) +
           QLatin1Char('_') + ZeroPad(date.day(), 2);
}

QDate dayOfFolderName(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char('_'));
    // Six digits at most keep the year within an int.
    if (parts.size() != 3 || parts[0].size() > 6)
        return {};
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (parts[i].isEmpty())
            return {};
        // Plain digits only, since toInt would also accept a sign.
        for (const QChar c : parts[i]) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
        }
        numbers[i] = parts[i].toInt();
    }
    // "2001_02_30" passes the digit checks but is no valid date. "99_07_03" is accepted as the
    // year 99, not 1999.
    const QDate date(numbers[0], numbers[1], numbers[2]);
    // Only the one spelling the catalogue uses: "2001_7_3" names no day.
    return date.isValid() && dayFolderName(date) == name ? date : QDate();
}

QString dayFolderOf(const QString& logsFolder, QDate date)
{
    return logsFolder + dayFolderName(date) + QDir::separator();
}

bool FolderExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const std::filesystem::path folder = fsPath(path);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return false;
#ifdef Q_OS_WIN
    return true;
#else
    // On a folder, X_OK asks for the right to pass through it, not to list it, so a folder
    // accepted here can still give EnumerateFiles nothing.
    return ::access(folder.c_str(), X_OK) == 0; // can it be entered?
#endif
}

void EnumerateFiles(const std::filesystem::path& folder, const FileFoundCallback& found, int value)
{
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return;
    // A step that fails ends the walk, but the calls already made to found stand.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return;
        // When an entry's type cannot be read, is_directory gives false and the entry is reported
        // as a file. Links are followed, so a link to a folder is skipped while a dangling link is
        // reported.
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        found(*it, value);
    }
}

namespace {

// What logNameLess compares first.
QString logNameKey(const std::filesystem::path& name)
{
    return pathText(name).toUpper();
}

bool keysLess(const QString& keyA, const std::filesystem::path& a, const QString& keyB,
              const std::filesystem::path& b)
{
    const int order = QString::compare(keyA, keyB, Qt::CaseSensitive);
    // Without this tie-break "A.log" and "a.log" would count as equal, and std::sort could leave
    // them in either order.
    return order != 0 ? order < 0 : a.native() < b.native();
}

} // namespace

bool logNameLess(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return keysLess(logNameKey(a), a, logNameKey(b), b);
}

std::vector<std::filesystem::directory_entry> listDayLogs(const std::filesystem::path& folder,
                                                          const std::filesystem::path& twin)
{
    // Three parallel lists: index i means the same file in each, so they may only grow together,
    // through add.
    std::vector<std::filesystem::directory_entry> found;
    std::vector<std::filesystem::path> names;
    std::vector<QString> keys;
    const auto add = [&](const std::filesystem::directory_entry& entry, int) {
        found.push_back(entry);
        names.push_back(entry.path().filename());
        keys.push_back(logNameKey(names.back()));
    };
    if (!twin.empty())
        EnumerateFiles(twin, add, 0);
    // Copied before folder is walked, so it holds the twin's names only. In a case-sensitive
    // folder "A.log" and "a.log" therefore both stay, unless the twin has that name.
    const QSet<QString> inTwin(keys.begin(), keys.end());
    EnumerateFiles(
        folder,
        [&](const std::filesystem::directory_entry& entry, int value) {
            // The client sees the twin's file in place of one of the same name.
            if (!inTwin.contains(logNameKey(entry.path().filename())))
                add(entry, value);
        },
        0);
    // Each name made into its key once, not at every comparison; only indexes move.
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return keysLess(keys[a], names[a], keys[b], names[b]);
    });
    std::vector<std::filesystem::directory_entry> entries;
    entries.reserve(found.size());
    for (const std::size_t i : order)
        entries.push_back(std::move(found[i]));
    return entries;
}

bool deleteLogFile(const std::filesystem::path& file)
{
#ifdef Q_OS_WIN
    return ::_wremove(file.c_str()) == 0;
#else
    // For a symbolic link this removes the link itself and leaves its target.
    return ::unlink(file.c_str()) == 0;
#endif
}

bool logFileExists(const std::filesystem::path& file)
{
    if (file.empty())
        return false;
    std::error_code error;
    // status follows links, so a link whose target is gone counts as not existing, although
    // deleteLogFile could still remove it.
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

QString logNameAndDay(const std::filesystem::path& log, const QString& dateFormat)
{
    // Only the folder directly holding the log is looked at; a log in a subfolder of a day folder
    // is told by its whole path.
    const QDate day = dayOfFolderName(pathText(log.parent_path().filename()));
    if (!day.isValid())
        return pathText(log);
    return pathText(log.filename()) + QStringLiteral(", ") + QLocale().toString(day, dateFormat);
}

} // namespace quvix
