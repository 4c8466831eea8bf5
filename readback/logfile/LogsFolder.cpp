#include "LogsFolder.h"

#include "ClientInstallation.h"
#include "LogCatalogue.h"
#include "Registry.h"

namespace quvix {

QString logsFolderOfProgram(const QString& programPath)
{
    return withTrailingSeparator(clientPathToNative(logsFolderFor(programPath)));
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
