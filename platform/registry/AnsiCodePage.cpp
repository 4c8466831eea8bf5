/*
 * Asks Windows directly for the number; elsewhere looks up ACP in the prefix's machine hive and
 * parses its text.
 */
#include "AnsiCodePage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "Registry.h"
#include "WineHive.h"

#include <QStringList>
#endif

namespace quvix {

int systemAnsiCodePage()
{
#ifdef _WIN32
    return int(GetACP());
#else
    // Wine writes the key under ControlSet001, which CurrentControlSet links to.
    const QStringList keys{QStringLiteral("System\\CurrentControlSet\\Control\\Nls\\CodePage"),
                           QStringLiteral("System\\ControlSet001\\Control\\Nls\\CodePage")};
    const HiveLookup found =
        findHiveValue(wineHivePath(RegistryRoot::LocalMachine), keys, QStringLiteral("ACP"));
    // Checking the type here keeps registryString from throwing on other data, so a missing value
    // and a wrong type both give 0.
    if (!found.value || (found.value->type != RegSz && found.value->type != RegExpandSz))
        return 0;
    bool ok = false;
    const int number = registryString(found.value, QStringLiteral("ACP")).trimmed().toInt(&ok);
    // "1252" gives 1252; "0", "-1" and "abc" give 0.
    return ok && number > 0 ? number : 0;
#endif
}

} // namespace quvix
