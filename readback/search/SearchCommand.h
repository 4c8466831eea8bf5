#pragma once

// Searching every log from the command line, for scripts, without a window:
//
//     Readback --search=TEXT [--match-case] [--regex] [--from=YYYY-MM-DD]
//              [--to=YYYY-MM-DD] [--logs=FOLDER]
//     Readback --search --highlighted [--from=...] [--to=...] [--logs=FOLDER]
//
// With --highlighted the lines holding any of the user's highlight words are printed
// (HighlightWords.h; none set is wrong use).
//
// One line per display line with a match: DAY/LOG:LINE:TEXT, where DAY is the day
// folder's name, LOG the log's file name (its bytes as they are), LINE the log line's
// number (from 1; log lines end at a carriage return), TEXT the line as the window shows
// it formatted, with its time stamp, as UTF-8. In the order of the days, then of the
// logs' names (byte order), then of the lines. A log line holding line feeds is several
// display lines; each with a match is a line of output, with the log line's number.
//
// The exit status is as grep's: 0 when something matched, 1 when nothing did, 2 on
// wrong use, when the logs folder cannot be read, or when a log or a day folder could
// not be read (the others are still searched; the reasons go to standard error).

#include <string>
#include <vector>

class QIODevice;

namespace quvix {

// True when the program's arguments (without the program name) ask for a search.
bool isSearchCommand(const std::vector<std::string>& arguments);

// Runs the search command; returns the exit status. Results go to out, messages to err.
int runSearchCommand(const std::vector<std::string>& arguments, QIODevice& out, QIODevice& err);

} // namespace quvix
