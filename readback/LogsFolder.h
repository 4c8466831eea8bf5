#pragma once

// Where the client keeps its logs: the Logs folder beside the program its registry key
// names, read-only (on Windows the registry, elsewhere Wine's registry file). The window
// and the command line find it the same way.

#include <QString>

namespace quvix {

// The logs folder (native, ending with a separator; the relative "Logs" folder when the
// key or its value is missing). Throws Failure when the key's value is no string.
QString registeredLogsFolder();

} // namespace quvix
