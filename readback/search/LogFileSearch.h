#pragma once

// Searching one log file for a text, in the text the viewer shows (ShownText.h) and by the
// matcher's rules (TextMatcher.h), without a display: for the search of every log and
// the command line.
//
// The file is read in pieces of a few megabytes and cut into display lines by the line
// rules (LogLines.h), exactly as the viewer's index cuts it, so a match's display line
// is the line the viewer shows it on. Each piece's shown text is made in one pass and
// searched as a whole; only the lines that may hold a match are looked at one by one.
// Memory stays bounded whatever the file.

#include "RenderedUnit.h"
#include "TextMatcher.h"

#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quvix {

class LineHiding;

// A display line that holds a match.
struct LogMatch
{
    qsizetype displayLine = 0;   // from 0, as the viewer numbers its display lines
    qint64 logLine = 0;          // from 1: the log line it belongs to (lines end at CR)
    std::string text;            // the line's shown bytes
    bool utf8 = true;            // shown as UTF-8, else in the legacy code page
    std::vector<ByteSpan> spans; // the matches in text
};

struct LogSearchResult
{
    enum class Status
    {
        Done,       // the whole file was searched
        Stopped,    // stopped on request
        NotOpened,  // the file cannot be opened (error says why)
        NotRegular, // no regular file: nothing was read
    };
    Status status = Status::Done;
    QString error;
    qint64 bytes = 0; // bytes of the file searched
};

// Searches the file for what the matcher (valid) finds, in the modes given. found gets
// each display line with a match, in order; it may take the match's contents. The
// search stops early when found returns false or *stop becomes true. The file is
// searched as far as it was long when opened (a log the client still writes to ends
// there). listedRegular: see LogFile::open(). Lines hiding hides (LineHiding.h) are not
// looked at; the numbers of the others stay the whole log's.
LogSearchResult searchLogFile(const std::filesystem::path& file, const TextMatcher& matcher,
                              LogModes modes, const std::function<bool(LogMatch&)>& found,
                              const std::atomic<bool>* stop = nullptr, bool listedRegular = false,
                              const LineHiding* hiding = nullptr);

// Whether a literal search makes the shown text only of the render units whose raw
// bytes may hold a match (TextMatcher::rawCandidates()): on, unless QUVIX_RAW_FILTER=0 or
// turned off here, so that tests and benchmarks can compare both ways.
void useRawFilter(bool on);

} // namespace quvix
