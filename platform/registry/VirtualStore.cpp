#include "VirtualStore.h"

#include "Registry.h"
#include "WineHive.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quvix {

namespace {

// The first-level folders of the system drive whose writes Windows redirects.
const char* const kProtectedFolders[] = {"Program Files", "Program Files (x86)", "ProgramData",
                                         "Windows"};

bool isProtectedFolder(const QString& name)
{
    for (const char* folder : kProtectedFolders) {
        if (name.compare(QLatin1String(folder), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The path below the system drive's root ("Program Files (x86)\Quvix\Logs\", native
// separators), when nativePath lies on it; empty otherwise.
QString belowSystemDrive(const QString& nativePath)
{
#ifdef Q_OS_WIN
    QString drive = qEnvironmentVariable("SystemDrive", QStringLiteral("C:"));
    if (!drive.endsWith(QLatin1Char('\\')))
        drive += QLatin1Char('\\');
    const QString path = QDir::toNativeSeparators(nativePath);
    if (!path.startsWith(drive, Qt::CaseInsensitive))
        return {};
    return path.mid(drive.size());
#else
    // Wine's drive C: is a link in the prefix; the path may name it through the link or
    // where it leads.
    const QString link = winePrefix() + QStringLiteral("/dosdevices/c:");
    for (QString root : {QFileInfo(link).canonicalFilePath(), link}) {
        if (root.isEmpty())
            continue;
        root += QLatin1Char('/');
        if (nativePath.startsWith(root))
            return nativePath.mid(root.size());
    }
    // A path of the prefix's drive that does not exist yet is still the drive's.
    const QString driveC =
        QDir(winePrefix() + QStringLiteral("/drive_c")).absolutePath() + QLatin1Char('/');
    if (nativePath.startsWith(driveC))
        return nativePath.mid(driveC.size());
    return {};
#endif
}

} // namespace

QStringList virtualStoreKeysOf(const QString& machineKey)
{
    QStringList parts = machineKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0)
        return {};
    parts.removeFirst();
    const QString rest = parts.join(QLatin1Char('\\'));
    const QString store = QStringLiteral("Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\");
    return {store + QStringLiteral("WOW6432Node\\") + rest, store + rest};
}

QString localAppDataFolder()
{
#ifdef Q_OS_WIN
    QString folder = qEnvironmentVariable("LOCALAPPDATA");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::toNativeSeparators(QDir::cleanPath(folder));
#else
    QString folder;
    const HiveLookup shellFolders = findHiveValue(
        wineHivePath(RegistryRoot::CurrentUser),
        {QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")},
        QStringLiteral("Local AppData"));
    try {
        folder = registryString(shellFolders.value, QString());
    } catch (const std::exception&) {
        folder.clear(); // not a string: the prefix's usual folder instead
    }
    if (folder.isEmpty()) {
        const QString user = qEnvironmentVariable("USER");
        if (user.isEmpty())
            return {};
        folder = QStringLiteral("C:\\users\\") + user + QStringLiteral("\\AppData\\Local");
    }
    return QDir::cleanPath(clientPathToNative(folder));
#endif
}

QString virtualStoreTwin(const QString& nativePath)
{
    const QString below = belowSystemDrive(nativePath);
    const qsizetype end = below.indexOf(QDir::separator());
    const QString first = end < 0 ? below : below.left(end);
    if (below.isEmpty() || !isProtectedFolder(first))
        return {};
    const QString appData = localAppDataFolder();
    if (appData.isEmpty())
        return {};
    return appData + QDir::separator() + QStringLiteral("VirtualStore") + QDir::separator() + below;
}

} // namespace quvix
