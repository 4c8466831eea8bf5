#pragma once

// Showing a log file in the display: what LLClick does once it knows which file.

#include <filesystem>
#include <functional>

class TKmGauge;

namespace quvix {

class TRichView;

// The two mode buttons, asked afresh for every line.
struct LogModes
{
    std::function<bool()> formatted;
    std::function<bool()> stamps;
};

// Clears the display, reads the file line by line into it, lays it out and paints it,
// reporting each stage and the progress (in blocks of 128 bytes) in the gauge.
// Returns false when the file cannot be opened: the display then stays cleared and the
// gauge keeps "Flushing Old Log ..." and its progress; nothing is reported.
bool showLog(const std::filesystem::path& file, TRichView& view, TKmGauge& gauge,
             const LogModes& modes);

} // namespace quvix
