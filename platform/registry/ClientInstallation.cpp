/*
 * Finds the client's program path by asking the machine's key first, then the VirtualStore keys
 * derived from the same constant; the first non-empty string wins. The functions that name keys
 * for people build on that constant too, so message and lookup stay in step. Nothing is cached, so
 * each call reads again.
 */
#include "ClientInstallation.h"

#include "Registry.h"
#include "VirtualStore.h"

namespace quvix {

namespace {

const QString kClientKey = QStringLiteral("\\Software\\Tesmor Group\\Quvix");

} // namespace

QString clientKeyName()
{
    return QStringLiteral("HKEY_LOCAL_MACHINE") + kClientKey;
}

QString clientVirtualStoreKeyName()
{
    // constFirst needs a non-empty list, which holds only while kClientKey starts with Software.
    return QStringLiteral("HKEY_CURRENT_USER\\") + virtualStoreKeysOf(kClientKey).constFirst();
}

QString registeredProgramPath()
{
    const QString machine = ReadRegistryString(RegistryRoot::LocalMachine, kClientKey, QString());
    if (!machine.isEmpty())
        return machine;
    // Written by the client while not elevated: Windows put it in the user's VirtualStore.
    for (const QString& key : virtualStoreKeysOf(kClientKey)) {
        const QString redirected = ReadRegistryString(RegistryRoot::CurrentUser, key, QString());
        if (!redirected.isEmpty())
            return redirected;
    }
    return {};
}

QString clientKeysLookedAt()
{
#ifdef Q_OS_WIN
    return QStringLiteral(
               "Looked for the key %1 in the registry's 32-bit view, then its 64-bit view, "
               "and for the user's VirtualStore key %2.")
        .arg(clientKeyName(), clientVirtualStoreKeyName());
#else
    return QStringLiteral(
               "Looked for the key %1 (its 32-bit view first) and the user's VirtualStore key %2 "
               "in the Wine prefix %3; the environment variable WINEPREFIX names another prefix.")
        .arg(clientKeyName(), clientVirtualStoreKeyName(), winePrefix());
#endif
}

QString clientFolderOf(const QString& programPath)
{
    // A backslash can be part of a POSIX file name, so it must not cut here.
    if (programPath.startsWith(QLatin1Char('/')))
        return programPath.left(programPath.lastIndexOf(QLatin1Char('/')) + 1);
    qsizetype cut = -1;
    for (const QChar separator : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')})
        cut = qMax(cut, programPath.lastIndexOf(separator));
    // "C:quvix.exe" gives "C:"; without a separator cut stays -1 and the result is empty.
    return programPath.left(cut + 1);
}

} // namespace quvix
