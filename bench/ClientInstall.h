#pragma once

// A client installation for the benchmarks of Readback's window: a Wine prefix whose
// registry names the client, so the window finds the logs as a user's does.

#include <QString>

namespace quvix::bench {

// Makes the prefix in `prefix` (its system.reg naming prefix/Quvix/quvix.exe as the
// client) and points WINEPREFIX at it. Its logs folder is prefix/Quvix/Logs: a link to
// `logsTree` when one is given, else a folder whose day folder for today holds a link
// named bench.log to `log`. The window's user settings are read from prefix/config.
void makeClientInstall(const QString& prefix, const QString& log, const QString& logsTree = {});

} // namespace quvix::bench
