/*
 * Builds a small Wine prefix on disk and then redirects this process to it through WINEPREFIX and
 * the QSettings path, so it has to run before the code that looks either of them up.
 */
#include "ClientInstall.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace quvix::bench {

void makeClientInstall(const QString& prefix, const QString& log, const QString& logsTree)
{
    const QString client = prefix + QStringLiteral("/Quvix");
    QDir().mkpath(client);
    if (!logsTree.isEmpty()) {
        // The target is made absolute because a relative one would be resolved from the link's own
        // folder.
        QFile::link(QFileInfo(logsTree).absoluteFilePath(), client + QStringLiteral("/Logs"));
    } else {
        const QString day = client + QStringLiteral("/Logs/") +
                            QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
        QDir().mkpath(day);
        QFile::link(QFileInfo(log).absoluteFilePath(), day + QStringLiteral("/bench.log"));
    }
    QFile hive(prefix + QStringLiteral("/system.reg"));
    hive.open(QIODevice::WriteOnly);
    // The key is written with doubled backslashes, as Wine's registry files escape them, and "@"
    // is the key's default value.
    hive.write("WINE REGISTRY Version 2\n\n[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n@=\"" +
               QFile::encodeName(client) + "/quvix.exe\"\n");
    hive.close();
    qputenv("WINEPREFIX", QFile::encodeName(prefix));
    // The viewer's settings (highlight words) of the prefix's own, none set: the user's
    // own never change what is measured.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       prefix + QStringLiteral("/config"));
}

} // namespace quvix::bench
