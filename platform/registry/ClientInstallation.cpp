#include "ClientInstallation.h"

#include "Registry.h"

namespace quvix {

namespace {

const QString kClientKey = QStringLiteral("\\Software\\Tesmor Group\\Quvix");

} // namespace

QString clientKeyName()
{
    return QStringLiteral("HKEY_LOCAL_MACHINE") + kClientKey;
}

QString registeredProgramPath()
{
    return ReadRegistryString(RegistryRoot::LocalMachine, kClientKey, QString());
}

QString clientFolderOf(const QString& programPath)
{
    if (programPath.startsWith(QLatin1Char('/')))
        return programPath.left(programPath.lastIndexOf(QLatin1Char('/')) + 1);
    qsizetype cut = -1;
    for (const QChar separator : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')})
        cut = qMax(cut, programPath.lastIndexOf(separator));
    return programPath.left(cut + 1);
}

} // namespace quvix
