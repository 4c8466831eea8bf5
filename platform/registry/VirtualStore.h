#pragma once

// Where Windows puts what a legacy 32-bit program (no manifest, as the client is) writes
// while not elevated: its writes under the protected folders (Program Files, Program
// Files (x86), ProgramData, Windows) land in the user's
// %LOCALAPPDATA%\VirtualStore\<the path without its drive>, its writes under
// HKEY_LOCAL_MACHINE\Software in the key
// HKEY_CURRENT_USER\Software\Classes\VirtualStore\MACHINE\SOFTWARE\WOW6432Node.
// The client then reads its own files from there, so a twin that
// exists is what the client sees. Under Wine the same folders and keys of the prefix
// (user.reg, the prefix's drive C:) are meant.

#include <QString>
#include <QStringList>

namespace quvix {

// The keys of the current user's VirtualStore that stand for a key under
// HKEY_LOCAL_MACHINE\Software ("\Software\Tesmor Group\Quvix"), relative to
// HKEY_CURRENT_USER: the 32-bit program's (WOW6432Node) first, then a 32-bit system's.
// Empty for a key outside Software.
QStringList virtualStoreKeysOf(const QString& machineKey);

// The user's local application data folder (native, no trailing separator): on Windows
// %LOCALAPPDATA%; under Wine the prefix's (its user.reg's shell folder "Local AppData",
// else C:\users\<user>\AppData\Local). Empty when there is none.
QString localAppDataFolder();

// The VirtualStore twin of a native path (file or folder, a trailing separator kept):
// %LOCALAPPDATA%\VirtualStore and the path without its drive, for a path inside one of
// the protected folders of the system drive; empty for any other path.
QString virtualStoreTwin(const QString& nativePath);

} // namespace quvix
