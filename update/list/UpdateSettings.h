#pragma once

// The Update program's settings: the main site's host, the publisher key, the proxy
// and the program folder, as the user set them.

#include <QString>
#include <QtGlobal>

#include <vector>

namespace quvix {

// The update host asked by "Main site" ("name", "name:port" or "https://name[:port]"):
// QUVIX_UPDATE_HOST when set, else MainUpdateHost in the user's settings, else a
// placeholder that names no real host.
QString mainUpdateHost();
// The user's settings: Qt's per-user settings of organization "Quvix", application
// "Update" (~/.config/Quvix/Update.conf on Linux; the registry key
// HKEY_CURRENT_USER\Software\Quvix\Update on Windows).
QString settingsFileName();
// The publisher key settings that may apply to a list from hostName (port), in the
// order they are looked at, each with where it is: QUVIX_UPDATE_KEY
// ("QUVIX_UPDATE_KEY"), ListKeys/<host> in the settings file ("ListKeys/<host> in
// <file>"; <host> as typed, name:port before name, letter case aside), ListKey in the
// settings file ("ListKey in <file>"). Only those set are given. Checked by
// configuredPublisherKeys (ListSignature.h).
struct KeySetting
{
    QString text;
    QString source;
};
std::vector<KeySetting> listKeySettings(const QString& hostName, quint16 port);
// The main site's publisher keys built into the program (-DQUVIX_LIST_KEY when it was
// configured); empty for a build without one.
QString builtInListKeyText();
// Replaces the built-in keys for the rest of the process: for test programs, which
// stand for a build with a key.
void setBuiltInListKeyText(const QString& text);
// The proxy setting as given, and where: --proxy when the command line gave it
// (setProxyOverride, source "--proxy"), else Proxy in the settings file ("Proxy in
// <file>"); text is empty when neither is set, which means "system". Read by
// configuredProxy (UpdateFetch.h).
struct ProxySettingText
{
    QString text;
    QString source;
};
ProxySettingText proxySettingValue();
// What --proxy gave, for the rest of the process.
void setProxyOverride(const QString& text);

// ProgramFolder in the settings file, trimmed; empty when not set.
QString programFolderSetting();

// The document every site is asked for unless the user types another.
QString defaultUpdateDocument();

} // namespace quvix
