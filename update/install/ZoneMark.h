#pragma once

// Windows' mark of where a downloaded file came from, as browsers write it: the
// Zone.Identifier alternate data stream with the Internet zone (3) and the address, so
// Windows' own checks (SmartScreen, the "Open File" warning, Office's protected view)
// apply when the user opens the file or answers "Run now?". Elsewhere there is no such
// mark, and nothing is written.

#include <QByteArray>
#include <QString>

namespace quvix {

// The stream's text for a file downloaded from url.
QByteArray zoneIdentifierText(const QString& url);

// Marks the file at path as downloaded from url (Windows only). A file system without
// alternate streams (FAT; Wine's drives) keeps the file unmarked: false then, and the
// file is fine.
bool markAsDownloaded(const QString& path, const QString& url);

} // namespace quvix
