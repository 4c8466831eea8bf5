#pragma once

// Read-only access to the registry keys the client writes. On Windows this is the real
// registry, opened for reading only. Elsewhere the client runs under Wine, so its
// registry is Wine's text hive in the Wine prefix ($WINEPREFIX, by default ~/.wine):
// system.reg for the machine's keys, user.reg for the user's. No key is ever created.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace quvix {

enum class RegistryRoot : std::uint8_t
{
    LocalMachine,
    CurrentUser
};

// Registry data type codes.
inline constexpr std::uint32_t RegNone = 0;
inline constexpr std::uint32_t RegSz = 1;
inline constexpr std::uint32_t RegExpandSz = 2;
inline constexpr std::uint32_t RegBinary = 3;
inline constexpr std::uint32_t RegDword = 4;
inline constexpr std::uint32_t RegMultiSz = 7;

// A value as the registry holds it: its type code and its raw data (strings as
// UTF-16LE with their terminating zero).
struct RegistryValue
{
    std::uint32_t type = RegNone;
    QByteArray data;
};

// The string value valueName (empty: the key's default value) of the key keyPath under
// root. A leading backslash in keyPath is allowed; letter case does not matter. A key
// that does not exist, a missing value and a value without data all give the empty
// string. A value with data that is not a string (REG_SZ or REG_EXPAND_SZ) throws
// Failure "Invalid data type for '<valueName>'". An expand string comes back
// unexpanded.
QString ReadRegistryString(RegistryRoot root, const QString& keyPath, const QString& valueName);

// What ReadRegistryString makes of a value that was looked up: no value (nullopt) and
// empty data give "", string data is cut at its first zero, other data throws.
QString registryString(const std::optional<RegistryValue>& value, const QString& valueName);

// Wine's prefix folder: $WINEPREFIX, or ~/.wine when that is unset or empty.
QString winePrefix();

// The hive file that holds the keys of root inside the Wine prefix.
QString wineHivePath(RegistryRoot root);

// A path as the client wrote it, as a path of this machine's file system. On Windows:
// the path with native separators. Elsewhere: a drive path (C:\Program Files\Quvix\)
// leads through the prefix's drive link dosdevices/c: (the letter in either case), a
// UNC path through dosdevices/unc/, a POSIX path (starting with '/') is kept as it is,
// and a relative path keeps being relative with '/' separators. A trailing separator
// is kept.
QString clientPathToNative(const QString& path);

} // namespace quvix
