#pragma once

// Update --install / --uninstall: the window's install and uninstall of one product,
// without a window, questions or programs started.

#include <QString>

enum class InstallAction { Install, Uninstall };

// Fetches the list from host and acts on the first row whose product is product, with
// target paths under programFolder. Prints the path installed or deleted to standard
// output; a failure prints the window's message to standard error. A request that
// hears nothing from its server for stallTimeout seconds ends (0: no limit). Returns
// the exit status: 0 on success, 1 on failure.
int InstallCommand(InstallAction action, const QString& product, const QString& host,
                   const QString& document, const QString& programFolder, int stallTimeout);
