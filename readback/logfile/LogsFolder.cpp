#include "LogsFolder.h"

#include "LogCatalogue.h"
#include "Registry.h"

namespace quvix {

QString clientKeyName()
{
    return QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Tesmor Group\\Quvix");
}

QString registeredProgramPath()
{
    return ReadRegistryString(RegistryRoot::LocalMachine, QStringLiteral("\\Software\\Tesmor Group\\Quvix"), QString());
}

QString logsFolderOfProgram(const QString& programPath)
{
    return WithTrailingSeparator(clientPathToNative(LogsFolderFor(programPath)));
}

QString whereTheClientWasLookedFor()
{
#ifdef Q_OS_WIN
    return {};
#else
    return QStringLiteral("Looked for the key %1 in the Wine prefix %2; the environment variable "
                          "WINEPREFIX names another prefix.")
        .arg(clientKeyName(), winePrefix());
#endif
}

QString registeredLogsFolder()
{
    return logsFolderOfProgram(registeredProgramPath());
}

} // namespace quvix
