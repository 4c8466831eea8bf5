#pragma once

#include "HostAddress.h"

#include <QString>

namespace quvix {

// Update --list: asks host for document and prints one line per entry on standard
// output (product, file name, sub-folder, server, remote file, size, status and help
// text, separated by tabs); its rows' statuses are read under folder. Standard error
// then says whether the list was signed, by which key, its serial and expiry. Returns the
// exit status: 0 for a list, or an answer without updates; 1 for a failure, said on
// standard error.
int listCommand(const HostAddress& host, const QString& document, const QString& folder,
                int timeout);

} // namespace quvix
