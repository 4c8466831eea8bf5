#include "CommandLine.h"

#include "LogCatalogue.h"

namespace quvix {

CommandLine parseCommandLine(const std::vector<std::filesystem::path>& arguments)
{
    const QString screenshot = QStringLiteral("--screenshot=");
    CommandLine result;
    for (const std::filesystem::path& argument : arguments) {
        const QString text = qtPath(argument);
        if (text.startsWith(screenshot))
            result.screenshotFile = text.mid(screenshot.size());
        else
            result.parameters.push_back(argument);
    }
    return result;
}

} // namespace quvix
