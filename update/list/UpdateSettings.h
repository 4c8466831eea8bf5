#pragma once

// The Update program's settings: the main site's host, the publisher key, the proxy
// and the program folder, as the user set them.

#include <QString>

namespace quvix {

// The update host asked by "Main site" ("name", "name:port" or "https://name[:port]"):
// QUVIX_UPDATE_HOST when set, else MainUpdateHost in the user's settings, else a
// placeholder that names no real host.
QString mainUpdateHost();
// The user's settings: Qt's per-user settings of organization "Quvix", application
// "Update" (~/.config/Quvix/Update.conf on Linux; the registry key
// HKEY_CURRENT_USER\Software\Quvix\Update on Windows).
QString settingsFileName();
// The publisher key as set, and where: QUVIX_UPDATE_KEY when set ("QUVIX_UPDATE_KEY"),
// else ListKey in the settings file ("ListKey in <file>"); text is empty when neither
// is set. Checked by configuredPublisherKey (ListSignature.h).
struct ListKeySetting
{
    QString text;
    QString source;
};
ListKeySetting listKey();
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
