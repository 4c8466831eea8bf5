/*
 * Reads the install path from the registry, derives the logs folder from it and converts that to
 * native form.
 */
#include "LogsFolder.h"

#include "LogCatalogue.h"
#include "Registry.h"

namespace quvix {

QString registeredLogsFolder()
{
    const QString installPath =
        ReadRegistryString(RegistryRoot::LocalMachine, QStringLiteral("\\Software\\Tesmor Group\\Quvix"), QString());
    return WithTrailingSeparator(clientPathToNative(LogsFolderFor(installPath)));
}

} // namespace quvix
