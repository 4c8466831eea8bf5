#include "ProgramFolder.h"

#include "Failure.h"
#include "Registry.h"
#include "UpdateSettings.h"

#include <QDir>

namespace quvix {

QString folderWithSeparator(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QDir::separator();
}

namespace {

const QString kClientKey = QStringLiteral("\\Software\\Tesmor Group\\Quvix");

// The folder part of the client's program path as the client wrote it; empty when it
// has none.
QString folderOf(const QString& programPath)
{
    if (programPath.startsWith(QLatin1Char('/')))
        return programPath.left(programPath.lastIndexOf(QLatin1Char('/')) + 1);
    qsizetype cut = -1;
    for (const QChar separator : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')})
        cut = qMax(cut, programPath.lastIndexOf(separator));
    return programPath.left(cut + 1);
}

} // namespace

FolderRule buildFolderRule()
{
#ifdef QUVIX_SYSTEM_INSTALL
    return FolderRule::ClientRegistry;
#else
    return FolderRule::OwnFolder;
#endif
}

FolderChoice chooseProgramFolder(FolderRule rule, const QString& setting,
                                 const QString& clientProgram, const QString& ownFolder)
{
    if (!setting.isEmpty())
        return {FolderSource::Setting, setting};
    if (rule == FolderRule::OwnFolder)
        return {FolderSource::OwnFolder, ownFolder};
    const QString folder = folderOf(clientProgram);
    if (folder.isEmpty())
        return {FolderSource::None, QString()};
    return {FolderSource::Registry, folder};
}

QString clientNotFoundText(const QString& settingsFile)
{
    return QStringLiteral("The Quvix client was not found: its registry key "
                          "HKEY_LOCAL_MACHINE%1 names no program. Name the client's program "
                          "folder in %2 with a line ProgramFolder=FOLDER.")
        .arg(kClientKey, settingsFile);
}

ProgramFolderResult resolveProgramFolder(FolderRule rule, const QString& ownFolder)
{
    const QString setting = programFolderSetting();
    QString clientProgram;
    if (setting.isEmpty() && rule == FolderRule::ClientRegistry) {
        // A value of the wrong type names no program either.
        quvix::runGuarded(
            [&] {
                clientProgram = quvix::ReadRegistryString(quvix::RegistryRoot::LocalMachine,
                                                          kClientKey, QString());
            },
            [](const QString&) {});
    }
    const FolderChoice choice = chooseProgramFolder(rule, setting, clientProgram, ownFolder);
    switch (choice.source) {
    case FolderSource::None:
        return {QString(), clientNotFoundText(settingsFileName())};
    case FolderSource::OwnFolder:
        return {folderWithSeparator(choice.folder), QString()};
    case FolderSource::Setting:
    case FolderSource::Registry:
        break;
    }
    const QString folder = QDir::toNativeSeparators(quvix::clientPathToNative(choice.folder));
    if (!QDir::isAbsolutePath(folder)) {
        if (choice.source == FolderSource::Setting)
            return {QString(), QStringLiteral("ProgramFolder in %1 must name a whole path, not %2.")
                                   .arg(settingsFileName(), setting)};
        return {QString(), clientNotFoundText(settingsFileName())};
    }
    return {folderWithSeparator(folder), QString()};
}

} // namespace quvix
