#pragma once

// Looks values up in one of Wine's text hive files (system.reg, user.reg) without
// building the key tree: the file is read as a stream, line by line, and only the lines
// of the wanted keys are parsed. Damaged input (binary data, a file cut off in the
// middle of a key or value, absurdly long lines) never fails: a key line that does not
// close is no key, and a value that cannot be read counts as missing.

#include "Registry.h"

#include <QStringList>

#include <optional>

class QIODevice;

namespace quvix {

struct HiveLookup
{
    // Index into the key paths asked for of the first one the hive holds; -1 for none.
    int keyIndex = -1;
    // The value of that key; nullopt when it has no (readable) value of that name.
    std::optional<RegistryValue> value;
};

// Looks for valueName (empty: the default value, written "@") in the keys keyPaths,
// which are relative to the hive's root ("Software\\Tesmor Group\\Quvix", a leading
// backslash allowed, letter case free), and answers for the first of them that exists.
HiveLookup findHiveValue(QIODevice& hive, const QStringList& keyPaths, const QString& valueName);

// The same for a hive file; a file that cannot be opened holds no keys.
HiveLookup findHiveValue(const QString& hiveFile, const QStringList& keyPaths,
                         const QString& valueName);

} // namespace quvix
