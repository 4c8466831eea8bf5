#pragma once

// Update --install / --uninstall / --upgrade: the window's install and uninstall,
// without a window, questions or programs started.

#include "HostAddress.h"

#include <QString>

namespace quvix {

enum class InstallAction
{
    Install,
    Uninstall,
    Upgrade
};

// Fetches the list from host and acts, with target paths under programFolder:
// Install and Uninstall on the first row whose product is product, Upgrade on every
// row whose status is "Update available" (product unused). Prints each path installed
// or deleted to standard output; a failure prints the window's message to standard
// error (for Upgrade after the product's name, and the other rows are still done). A
// request that hears nothing from its server for stallTimeout seconds ends (0: no
// limit). Returns the exit status: 0 on success (for Upgrade also when nothing was out
// of date, which is said on standard error), 1 on any failure. On Windows, a change the
// user may not make asks for administrator rights (RightsStep.h) unless mayElevate is
// false, which fails instead.
int installCommand(InstallAction action, const QString& product, const HostAddress& host,
                   const QString& document, const QString& programFolder, int stallTimeout,
                   bool mayElevate = true);

} // namespace quvix
