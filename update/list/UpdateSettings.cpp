#include "UpdateSettings.h"

#include <QSettings>

namespace quvix {

namespace {

QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quvix"),
                     QStringLiteral("Update"));
}

QString& proxyOverride()
{
    static QString value;
    return value;
}

} // namespace

QString mainUpdateHost()
{
    const QString fromEnvironment = qEnvironmentVariable("QUVIX_UPDATE_HOST");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString configured =
        userSettings().value(QStringLiteral("MainUpdateHost")).toString().trimmed();
    if (!configured.isEmpty())
        return configured;
    // A name under a domain reserved for examples: it belongs to nobody.
    return QStringLiteral("update.quvix.example");
}

ListKeySetting listKey()
{
    if (!qEnvironmentVariableIsEmpty("QUVIX_UPDATE_KEY"))
        return {qEnvironmentVariable("QUVIX_UPDATE_KEY"), QStringLiteral("QUVIX_UPDATE_KEY")};
    QSettings settings = userSettings();
    return {settings.value(QStringLiteral("ListKey")).toString(),
            QStringLiteral("ListKey in ") + settingsFileName()};
}

ProxySettingText proxySettingValue()
{
    if (!proxyOverride().isNull())
        return {proxyOverride(), QStringLiteral("--proxy")};
    QSettings settings = userSettings();
    return {settings.value(QStringLiteral("Proxy")).toString().trimmed(),
            QStringLiteral("Proxy in ") + settings.fileName()};
}

void setProxyOverride(const QString& text)
{
    proxyOverride() = text.isNull() ? QStringLiteral("") : text;
}

QString programFolderSetting()
{
    return userSettings().value(QStringLiteral("ProgramFolder")).toString().trimmed();
}

QString settingsFileName()
{
    QString name = userSettings().fileName();
#ifdef Q_OS_WIN
    // Qt names the registry key with a leading backslash, as no Windows tool writes it.
    if (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
#endif
    return name;
}

QString defaultUpdateDocument()
{
    return QStringLiteral("/qvupdate.txt");
}

} // namespace quvix
