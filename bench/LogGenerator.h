#pragma once

// A realistic client log for the benchmarks: time stamps, nicks, joins and parts,
// actions, colour and style codes, long pasted lines, empty lines, a few lines in
// UTF-8 and a few in Windows-1252. The same seed gives the same log.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace quvix::bench {

// Writes a log of at least the given size to path (CR LF line ends). False on a write
// failure.
bool writeLog(const QString& path, qint64 bytes, std::uint32_t seed = 2026);

// The path of a cached log of that size in the temporary folder, written if missing.
QString cachedLog(qint64 bytes);

} // namespace quvix::bench
