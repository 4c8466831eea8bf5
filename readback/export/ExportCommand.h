#pragma once

// The export's command line (LogExport.h):
//
//     Readback --export=html|text [--plain] [--stamps] FILE

#include <string>
#include <vector>

class QIODevice;

namespace quvix {

// True when the program's arguments (without the program name) ask for an export.
bool isExportCommand(const std::vector<std::string>& arguments);
// Runs the export command; returns the exit status (0 done, 1 the file cannot be read
// or the output cannot be written, 2 wrong use). Messages go to err.
int runExportCommand(const std::vector<std::string>& arguments, QIODevice& out, QIODevice& err);

} // namespace quvix
