#pragma once

// What a program does first on every platform: its command line as UTF-8 (on Windows the
// C library's argv holds the ANSI code page, which loses names outside it) and, for a
// Windows window program started from a console, that console for its command-line modes.

#include <string>
#include <vector>

namespace quvix {

// The arguments after the program's name: on Windows the wide command line as UTF-8,
// elsewhere argv's bytes as they are.
std::vector<std::string> programArguments(int argc, char** argv);

// Windows: a window program has no console of its own. When standard output or standard
// error is not redirected, they go to the console of the process that started the
// program (cmd, PowerShell), if any; started from Explorer nothing appears. Either way
// both are binary (no CR added before a line feed). Elsewhere nothing to do.
void attachParentConsole();

// Ends a command-line mode (or a test program) whose output is all written, with its
// exit status. On Windows at once, without the library teardown of a normal exit: under
// Wine that teardown could hang for good now and then, most often once worker threads had
// run (the status would never reach the caller). Elsewhere it returns the status for main
// to return.
int endCommand(int status);

} // namespace quvix
