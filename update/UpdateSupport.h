#pragma once

// Small rules of the Update program that need no window: the main site's host, the
// progress text of a transfer and the program folder's form.

#include <QString>

#include <cstdint>

// The update host asked by "Main site" ("name" or "name:port"): QUVIX_UPDATE_HOST when
// set, else MainUpdateHost in the user's settings, else a placeholder that names no
// real host.
QString MainUpdateHost();
// The user's settings: Qt's per-user settings of organization "Quvix", application
// "Update" (~/.config/Quvix/Update.conf on Linux; the registry key
// HKEY_CURRENT_USER\Software\Quvix\Update on Windows).
QString SettingsFileName();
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
