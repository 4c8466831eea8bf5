#pragma once

// Starting a downloaded program the way the client's platform starts it (the shell's
// "open" of a program file). On Windows through the shell's open verb. Elsewhere the client
// runs under Wine, so a Windows program (.exe) runs through Wine's "wine" command, in
// the environment this process has (the same WINEPREFIX); without Wine it cannot run.
// A desktop's file opener is never asked: it would hand a program to whatever the
// desktop associates with it.

#include <QString>

namespace quvix {

enum class ProgramStart
{
    Started,
    NeedsWine, // not on Windows, and no Wine to run the program with
    Failed,    // the program (or Wine) could not be started
};

// Starts the program at path, detached, without waiting for it.
ProgramStart startProgram(const QString& path);

} // namespace quvix
