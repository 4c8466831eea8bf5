#pragma once

// Where Update installs: its program folder. A copy of Update that lives in the
// client's folder works on the folder of its own program file. A system-wide install
// (the Debian package puts Update in /usr/bin) works on the client's folder, found as
// Readback finds the client: through the client's registry key,
// HKEY_LOCAL_MACHINE\Software\Tesmor Group\Quvix, whose default value is the path of
// the client's program. A ProgramFolder setting in the settings file names the folder
// in any build and wins over both.

#include <QString>

namespace quvix {

// How a build finds the program folder when the settings name none.
enum class FolderRule
{
    OwnFolder,      // the folder of Update's own program file
    ClientRegistry, // the folder of the program the client's registry key names
};

// The rule this build was made with (the CMake option QUVIX_SYSTEM_INSTALL).
FolderRule buildFolderRule();

// Where the program folder comes from, as chooseProgramFolder decided.
enum class FolderSource
{
    Setting,
    Registry,
    OwnFolder,
    None
};

struct FolderChoice
{
    FolderSource source = FolderSource::None;
    // Setting, Registry: the folder as written there (a Windows path as the client
    // writes it, or a POSIX path), to be mapped to this machine's file system;
    // OwnFolder: the own folder as given.
    QString folder;
};

// The rule without any look-up: setting is the ProgramFolder setting (empty: unset),
// clientProgram the registry key's value (empty: no key or no value), ownFolder the
// folder of Update's program file. The setting wins; then the registry when the rule
// says so; then the own folder when it says so. The registry's path gives the folder
// part of the program's path (up to its last '\', '/' or ':'; for a POSIX path its last
// '/'); a value without one names no folder, and the choice is None.
FolderChoice chooseProgramFolder(FolderRule rule, const QString& setting,
                                 const QString& clientProgram, const QString& ownFolder);

// The program folder, or why there is none.
struct ProgramFolderResult
{
    QString folder; // native, ending with a separator; empty when error is set
    QString error;  // the message the user sees
    // Set when Update works on its own folder and that folder holds no client program
    // (run from an unpacked zip, say): a warning; the folder is used all the same.
    QString warning;
};

// Looks the choice up for real: the setting from the settings file, the registry key
// (read only when the rule needs it), and ownFolder. A folder from the setting or the
// registry is mapped to this machine's file system (under Wine through the prefix's
// drive links) and must be absolute. Its own folder is checked for the client's program
// (the registry is read for its name) when withWarning is set.
ProgramFolderResult resolveProgramFolder(FolderRule rule, const QString& ownFolder,
                                         bool withWarning = false);

// Whether folder (ending with a separator) holds the client's program: a file of the
// name that ends clientProgram, the path the client's key names (empty: none, and no
// folder holds it).
bool holdsClientProgram(const QString& folder, const QString& clientProgram);

// The warning for a program folder that holds no client program.
QString noClientProgramText(const QString& folder);

// "The Quvix client was not found ..." with how to name the folder in settingsFile.
QString clientNotFoundText(const QString& settingsFile);

} // namespace quvix
