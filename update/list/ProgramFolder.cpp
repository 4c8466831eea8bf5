/*
 * Finds the folder that Update installs into, or the message saying why there is none.
 * resolveProgramFolder gathers the setting and, when needed, the registered client path, and lets
 * chooseProgramFolder pick from them without any look-up. It then turns the choice into a folder
 * ending with a separator, mapping and testing only those that come from the setting or the
 * registry.
 */
#include "ProgramFolder.h"

#include "ClientInstallation.h"
#include "Failure.h"
#include "NativePath.h"
#include "Registry.h"
#include "UpdateSettings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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
    // There is no fallback to the own folder: under ClientRegistry a missing client ends as an
    // error.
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

bool holdsClientProgram(const QString& folder, const QString& clientProgram)
{
    // For C:\Quvix\Client.exe the last cut is at 8 and the name is Client.exe; with no separator
    // cut is -1 and the whole text is the name.
    const qsizetype cut = std::max({clientProgram.lastIndexOf(QLatin1Char('\\')),
                                    clientProgram.lastIndexOf(QLatin1Char('/')),
                                    clientProgram.lastIndexOf(QLatin1Char(':'))});
    const QString name = clientProgram.mid(cut + 1);
    return !name.isEmpty() && QFileInfo(folder + name).isFile();
}

QString noClientProgramText(const QString& folder)
{
    return QStringLiteral("No Quvix client program in %1: add-ons are installed into this "
                          "folder, where the client does not look. Run the Update beside the "
                          "client's program.")
        .arg(folder);
}

ProgramFolderResult resolveProgramFolder(FolderRule rule, const QString& ownFolder,
                                         bool withWarning)
{
    const QString setting = programFolderSetting();
    QString clientProgram;
    // A setting wins outright, so the registry is not read beside one; the own folder needs it
    // just for the warning. A failed read leaves clientProgram empty, which leads to None under
    // ClientRegistry and to the warning under OwnFolder.
    if (setting.isEmpty() && (rule == FolderRule::ClientRegistry || withWarning)) {
        // A value of the wrong type names no program either.
        runGuarded([&] { clientProgram = registeredProgramPath(); }, [](const QString&) {});
    }
    const FolderChoice choice = chooseProgramFolder(rule, setting, clientProgram, ownFolder);
    switch (choice.source) {
    case FolderSource::None:
        return {QString(), clientNotFoundText(settingsFileName()), QString()};
    case FolderSource::OwnFolder: {
        // The separator is added before the check below, because holdsClientProgram joins folder
        // and name directly.
        ProgramFolderResult own{withTrailingSeparator(choice.folder), QString(), QString()};
        if (withWarning && !holdsClientProgram(own.folder, clientProgram))
            own.warning = noClientProgramText(own.folder);
        return own;
    }
    case FolderSource::Setting:
    case FolderSource::Registry:
        break;
    }
    // Mapping comes before the absolute test: taken as written, C:\Quvix would count as relative
    // on a POSIX system.
    const QString folder = QDir::toNativeSeparators(clientPathToNative(choice.folder));
    if (!QDir::isAbsolutePath(folder)) {
        // A relative setting is quoted back to the user; a relative registry path is reported like
        // a missing client.
        if (choice.source == FolderSource::Setting)
            return {QString(),
                    QStringLiteral("ProgramFolder in %1 must name a whole path, not %2.")
                        .arg(settingsFileName(), setting),
                    QString()};
        return {QString(), clientNotFoundText(settingsFileName()), QString()};
    }
    return {withTrailingSeparator(folder), QString(), QString()};
}

} // namespace quvix
