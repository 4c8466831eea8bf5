/*
 * Chains path helpers: a program path gives its logs folder, which is made native before the
 * separator is added; the registered folder takes the same route.
 */
#include "LogsFolder.h"

#include "ClientInstallation.h"
#include "LogCatalogue.h"
#include "Registry.h"
#include "VirtualStore.h"

namespace quvix {

QString logsFolderOfProgram(const QString& programPath)
{
    return withTrailingSeparator(clientPathToNative(logsFolderFor(programPath)));
}

QString whereTheClientWasLookedFor()
{
    return clientKeysLookedAt();
}

QString logsFolderTwin(const QString& logsFolder)
{
    return virtualStoreTwin(logsFolder);
}

QString registeredLogsFolder()
{
    return logsFolderOfProgram(registeredProgramPath());
}

} // namespace quvix
