#pragma once

// Readback's command line. --help and --version are answered first, without a window
// or a display. The window reads the parameters (only the first counts: "/Q" or the
// path of a log to show); the program itself takes hidden options of the form
// --name=value, which never reach the window.

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace quvix {

struct CommandLine
{
    std::vector<std::filesystem::path> parameters; // for the window, in order
    QString screenshotFile;                        // --screenshot=FILE
};

// arguments: as the system passed them, without the program name. After a "--" every
// argument is a parameter.
CommandLine parseCommandLine(const std::vector<std::filesystem::path>& arguments);

enum class InfoRequest
{
    None,
    Help,
    Version
};

// --help (-h, -?) or --version (-v) anywhere before a "--"; the first one counts.
InfoRequest infoRequest(const std::vector<std::string>& arguments);

// The first argument before a "--" that looks like an option and is none the program
// takes; empty when there is none. The window's own are --screenshot=FILE and the
// toolkit's options (-platform NAME, -style NAME, -reverse, ...), which the toolkit takes
// for itself; --help and --version are answered before, --export and --search have
// commands of their own. A lone "-" and anything not starting with "-" is a parameter.
std::string unknownOption(const std::vector<std::string>& arguments);

// What --help prints: the uses, the options and the arguments.
QString helpText();

// What --version prints: the program's name and version.
QString versionText();

} // namespace quvix
