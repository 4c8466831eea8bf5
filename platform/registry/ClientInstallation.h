#pragma once

// The Quvix client's installation as its registry key tells it: the key
// HKEY_LOCAL_MACHINE\Software\Tesmor Group\Quvix, whose default value is the path of the
// client's program as the client wrote it. The client is a 32-bit program: its key is in
// the 32-bit view, or, written while not elevated, in the current user's VirtualStore.
// Both programs find the client this way.

#include <QString>

namespace quvix {

// The client's key, as it is named to people.
QString clientKeyName();

// The current user's VirtualStore key that stands for the client's key, as it is named
// to people.
QString clientVirtualStoreKeyName();

// The program path the client's key names, as the client wrote it: the machine's key
// (the 32-bit view first), else the current user's VirtualStore key; empty when neither
// has a value. Throws Failure when the value found is no string.
QString registeredProgramPath();

// Which keys (and views) registeredProgramPath reads, for people, in one sentence that
// starts "Looked for the key".
QString clientKeysLookedAt();

// The folder part of a program path as the client wrote it: everything up to and
// including the last '\', ':' or '/' (a POSIX path, starting with '/', is cut at its
// last '/' only); empty when there is none.
QString clientFolderOf(const QString& programPath);

} // namespace quvix
