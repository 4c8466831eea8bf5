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

// Where the client's key was looked for, for people, in one line: outside Windows the
// Wine prefix and the key, and that WINEPREFIX names another prefix. Empty on Windows,
// where the key is the registry's own.
QString whereTheClientWasLookedFor();

// The logs folder (native, ending with a separator; the relative "Logs" folder when the
// key or its value is missing). Throws Failure when the key's value is no string.
QString registeredLogsFolder();

} // namespace quvix
