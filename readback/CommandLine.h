#pragma once

// Readback's command line. The window reads the parameters (only the first counts:
// "/Q" or the path of a log to show); the program itself takes hidden options of the
// form --name=value, which never reach the window.

#include <QString>

#include <filesystem>
#include <vector>

namespace quvix {

struct CommandLine
{
    std::vector<std::filesystem::path> parameters; // for the window, in order
    QString screenshotFile;                        // --screenshot=FILE
};

// arguments: as the system passed them, without the program name.
CommandLine parseCommandLine(const std::vector<std::filesystem::path>& arguments);

} // namespace quvix
