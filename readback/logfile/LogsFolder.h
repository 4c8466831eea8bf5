#pragma once

// Where the client keeps its logs: the Logs folder beside the program its registry key
// names, read-only (on Windows the registry, elsewhere Wine's registry file). The window
// and the command line find it the same way.

#include "ClientInstallation.h"

#include <QString>

namespace quvix {

// The logs folder beside a registered program path (native, ending with a separator;
// the relative "Logs" folder for an empty path).
QString logsFolderOfProgram(const QString& programPath);

// Where the client's key was looked for, for people, in one line: the keys and views
// read, and outside Windows the Wine prefix and that WINEPREFIX names another prefix.
QString whereTheClientWasLookedFor();

// The logs folder's VirtualStore twin (native, ending with a separator), where the client
// writes its logs when Windows redirects it; empty when the folder has none.
QString logsFolderTwin(const QString& logsFolder);

// The logs folder (native, ending with a separator; the relative "Logs" folder when the
// key or its value is missing). Throws Failure when the key's value is no string.
QString registeredLogsFolder();

} // namespace quvix
