/*
 * Looks up the program's settings and shapes a few texts. The stored settings are read afresh at
 * each call, so a change shows at the next one. Where a setting has an override, an environment
 * variable or the --proxy text, that is tried first.
 */
#include "UpdateSupport.h"

#include "ChooseStr.h"

#include <QDir>
#include <QSettings>

#include <cmath>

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

// An environment variable set to nothing counts as not set. The stored value is trimmed before its
// test, so one made only of spaces falls through to the placeholder as well.
QString MainUpdateHost()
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

ListKeySetting ListKey()
{
    if (!qEnvironmentVariableIsEmpty("QUVIX_UPDATE_KEY"))
        return {qEnvironmentVariable("QUVIX_UPDATE_KEY"), QStringLiteral("QUVIX_UPDATE_KEY")};
    QSettings settings = userSettings();
    return {settings.value(QStringLiteral("ListKey")).toString(),
            QStringLiteral("ListKey in ") + SettingsFileName()};
}

ProxySettingText ProxySettingValue()
{
    // Null, not empty, means that no override was given: an empty override still wins over the
    // stored setting.
    if (!proxyOverride().isNull())
        return {proxyOverride(), QStringLiteral("--proxy")};
    QSettings settings = userSettings();
    return {settings.value(QStringLiteral("Proxy")).toString().trimmed(),
            QStringLiteral("Proxy in ") + settings.fileName()};
}

void SetProxyOverride(const QString& text)
{
    // A null text is stored as a non-null empty one, or ProxySettingValue would take it for no
    // override.
    proxyOverride() = text.isNull() ? QStringLiteral("") : text;
}

QString ProgramFolderSetting()
{
    return userSettings().value(QStringLiteral("ProgramFolder")).toString().trimmed();
}

QString SettingsFileName()
{
    QString name = userSettings().fileName();
#ifdef Q_OS_WIN
    // Qt names the registry key with a leading backslash, as no Windows tool writes it.
    if (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
#endif
    return name;
}

QString DefaultUpdateDocument()
{
    return QStringLiteral("/qvupdate.txt");
}

// The text shows the rounded percentage while the returned value keeps the fraction: 1 of 8 is
// 12.5, shown as 12%, and 3 of 8 is 37.5, shown as 38%. Nothing is capped, so a count above
// expected gives more than 100.
ProgressReport ProgressText(bool reading, std::int64_t count, std::int64_t expected)
{
    const QString verb = ChooseStr(reading, QStringLiteral("Read"), QStringLiteral("Wrote"));
    QString text = verb + QLatin1Char(' ') + QString::number(count) + QStringLiteral(" so far");
    if (expected <= 0)
        return {text, 0.0f};
    const long double ratio =
        static_cast<long double>(count) / static_cast<long double>(expected) * 100.0L;
    // rint rounds halves to the even neighbour in the default rounding mode.
    const long double shown = std::rint(ratio);
    text += QStringLiteral(" (") + QString::number(static_cast<qint64>(shown)) + QStringLiteral("%)");
    return {text, static_cast<float>(ratio)};
}

QString FolderWithSeparator(const QString& folder)
{
    // Either separator is accepted on every platform, so a folder typed with "/" on Windows does
    // not get a second one.
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QDir::separator();
}
