#include "ProgramFolder.h"

#include "ClientInstallation.h"
#include "Failure.h"
#include "NativePath.h"
#include "Registry.h"
#include "UpdateSettings.h"

#include <QDir>

namespace quvix {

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
    const QString folder = clientFolderOf(clientProgram);
    if (folder.isEmpty())
        return {FolderSource::None, QString()};
    return {FolderSource::Registry, folder};
}

QString clientNotFoundText(const QString& settingsFile)
{
    return QStringLiteral("The Quvix client was not found: its registry key "
                          "%1 names no program. Name the client's program "
                          "folder in %2 with a line ProgramFolder=FOLDER.")
        .arg(clientKeyName(), settingsFile);
}

ProgramFolderResult resolveProgramFolder(FolderRule rule, const QString& ownFolder)
{
    const QString setting = programFolderSetting();
    QString clientProgram;
    if (setting.isEmpty() && rule == FolderRule::ClientRegistry) {
        // A value of the wrong type names no program either.
        runGuarded(
            [&] {
                clientProgram = registeredProgramPath();
            },
            [](const QString&) {});
    }
    const FolderChoice choice = chooseProgramFolder(rule, setting, clientProgram, ownFolder);
    switch (choice.source) {
    case FolderSource::None:
        return {QString(), clientNotFoundText(settingsFileName())};
    case FolderSource::OwnFolder:
        return {withTrailingSeparator(choice.folder), QString()};
    case FolderSource::Setting:
    case FolderSource::Registry:
        break;
    }
    const QString folder = QDir::toNativeSeparators(clientPathToNative(choice.folder));
    if (!QDir::isAbsolutePath(folder)) {
        if (choice.source == FolderSource::Setting)
            return {QString(), QStringLiteral("ProgramFolder in %1 must name a whole path, not %2.")
                                   .arg(settingsFileName(), setting)};
        return {QString(), clientNotFoundText(settingsFileName())};
    }
    return {withTrailingSeparator(folder), QString()};
}

} // namespace quvix
