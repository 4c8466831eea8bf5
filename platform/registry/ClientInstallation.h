#pragma once

// The Quvix client's installation as its registry key tells it: the key
// HKEY_LOCAL_MACHINE\Software\Tesmor Group\Quvix, whose default value is the path of the
// client's program as the client wrote it. Both programs find the client this way.

#include <QString>

namespace quvix {

// The client's key, as it is named to people.
QString clientKeyName();

// The program path the client's key names, as the client wrote it; empty when the key
// or its value is missing. Throws Failure when the key's value is no string.
QString registeredProgramPath();

// The folder part of a program path as the client wrote it: everything up to and
// including the last '\', ':' or '/' (a POSIX path, starting with '/', is cut at its
// last '/' only); empty when there is none.
QString clientFolderOf(const QString& programPath);

} // namespace quvix
