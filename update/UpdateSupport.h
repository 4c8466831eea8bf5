#pragma once

// Small rules of the Update program that need no window: the settings (main site's
// host, publisher key, program folder), the progress text of a transfer and the
// program folder's form.

#include <QString>

#include <cstdint>

// The update host asked by "Main site" ("name", "name:port" or "https://name[:port]"):
// QUVIX_UPDATE_HOST when set, else MainUpdateHost in the user's settings, else a
// placeholder that names no real host.
QString MainUpdateHost();
// The user's settings: Qt's per-user settings of organization "Quvix", application
// "Update" (~/.config/Quvix/Update.conf on Linux; the registry key
// HKEY_CURRENT_USER\Software\Quvix\Update on Windows).
QString SettingsFileName();
// The publisher key as set, and where: QUVIX_UPDATE_KEY when set ("QUVIX_UPDATE_KEY"),
// else ListKey in the settings file ("ListKey in <file>"); text is empty when neither
// is set. Checked by ConfiguredPublisherKey (ListSignature.h).
struct ListKeySetting
{
    QString text;
    QString source;
};
ListKeySetting ListKey();
// The proxy setting as given, and where: --proxy when the command line gave it
// (SetProxyOverride, source "--proxy"), else Proxy in the settings file ("Proxy in
// <file>"); text is empty when neither is set, which means "system". Read by
// ConfiguredProxy (UpdateFetch.h).
struct ProxySettingText
{
    QString text;
    QString source;
};
ProxySettingText ProxySettingValue();
// What --proxy gave, for the rest of the process.
void SetProxyOverride(const QString& text);

// ProgramFolder in the settings file, trimmed; empty when not set.
QString ProgramFolderSetting();

// The document every site is asked for unless the user types another.
QString DefaultUpdateDocument();

// The progress of a transfer as the gauge shows it, and the gauge's value.
struct ProgressReport
{
    QString text;  // e.g. "Read 2048 so far (50%)"
    float percent; // 0 when the size was not announced
};
// expected is the announced size; 0 or less means none was announced, and the text
// then carries the byte count without a percentage. Halves round to the even side.
ProgressReport ProgressText(bool reading, std::int64_t count, std::int64_t expected);

// A folder path as the program keeps it: ending with exactly the separator it already
// has, or with the native one appended.
QString FolderWithSeparator(const QString& folder);
