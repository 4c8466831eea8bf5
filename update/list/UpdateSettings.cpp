/*
 * Reads the Update program's settings as plain text and leaves checking them to the callers. Where
 * a setting has several sources, the environment variable or command-line override comes first,
 * then the user's settings, then a fixed fallback. The settings are opened anew at each lookup,
 * while the two overrides live in function-local statics for the rest of the process.
 */
#include "UpdateSettings.h"

#include "UserSettings.h"

#include <QSettings>

namespace quvix {

namespace {

QSettings ownSettings()
{
    // QSettings can be neither copied nor moved, so the call's result must be returned directly,
    // not through a named local.
    return userSettings(QStringLiteral("Update"));
}

// A setting's text. The settings file reads a value with commas as a list of values
// (several keys): they are put back together as written.
QString settingText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// A null string means no override was made; an empty one is an override that says "none".
QString& builtInKeyOverride()
{
    static QString value;
    return value;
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
        ownSettings().value(QStringLiteral("MainUpdateHost")).toString().trimmed();
    // A setting of blanks only is trimmed to nothing and falls through to the placeholder.
    if (!configured.isEmpty())
        return configured;
    // A name under a domain reserved for examples: it belongs to nobody.
    return QStringLiteral("update.quvix.example");
}

std::vector<KeySetting> listKeySettings(const QString& hostName, quint16 port)
{
    std::vector<KeySetting> found;
    if (!qEnvironmentVariableIsEmpty("QUVIX_UPDATE_KEY"))
        found.push_back(
            {qEnvironmentVariable("QUVIX_UPDATE_KEY"), QStringLiteral("QUVIX_UPDATE_KEY")});
    QSettings settings = ownSettings();
    const QString where = QStringLiteral(" in ") + settingsFileName();
    settings.beginGroup(QStringLiteral("ListKeys"));
    // The stored names are listed and compared one by one, so letter case does not matter and the
    // source shows the name as typed.
    const QStringList hosts = settings.childKeys();
    for (const QString& wanted :
         QStringList{hostName + QLatin1Char(':') + QString::number(port), hostName}) {
        for (const QString& host : hosts) {
            if (host.compare(wanted, Qt::CaseInsensitive) == 0)
                found.push_back({settingText(settings.value(host)),
                                 QStringLiteral("ListKeys/") + host + where});
        }
    }
    // The group must be closed first, or the next lookup would be for ListKeys/ListKey.
    settings.endGroup();
    const QVariant key = settings.value(QStringLiteral("ListKey"));
    // A key that is present but empty is still reported, with its source.
    if (key.isValid())
        found.push_back({settingText(key), QStringLiteral("ListKey") + where});
    return found;
}

QString builtInListKeyText()
{
    if (!builtInKeyOverride().isNull())
        return builtInKeyOverride();
    return QString::fromLatin1(QUVIX_LIST_KEY);
}

void setBuiltInListKeyText(const QString& text)
{
    // Null is turned into empty, so that even a null text counts as an override.
    builtInKeyOverride() = text.isNull() ? QStringLiteral("") : text;
}

ProxySettingText proxySettingValue()
{
    if (!proxyOverride().isNull())
        return {proxyOverride(), QStringLiteral("--proxy")};
    QSettings settings = ownSettings();
    return {settings.value(QStringLiteral("Proxy")).toString().trimmed(),
            QStringLiteral("Proxy in ") + settings.fileName()};
}

void setProxyOverride(const QString& text)
{
    proxyOverride() = text.isNull() ? QStringLiteral("") : text;
}

QString programFolderSetting()
{
    return ownSettings().value(QStringLiteral("ProgramFolder")).toString().trimmed();
}

QString settingsFileName()
{
    QString name = ownSettings().fileName();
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
