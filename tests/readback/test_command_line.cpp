// Readback's command line as the window takes it: which options it knows, and what
// reaches the window as its parameters.

#include "CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

TEST(ReadbackOptions, UnknownOptionIsTheFirstOneTheProgramDoesNotTake)
{
    const struct
    {
        Arguments arguments;
        std::string unknown;
    } cases[] = {
        {{}, ""},
        {{"/Q"}, ""},
        {{"/path/to/#quvix.log"}, ""},
        {{"-"}, ""},
        {{"--screenshot=/tmp/shot.png"}, ""},
        // The toolkit's own, with one dash or two; a value is taken whatever it looks like.
        {{"-platform", "offscreen", "log.txt"}, ""},
        {{"--platform", "offscreen"}, ""},
        {{"-style", "-odd"}, ""},
        {{"-style=fusion", "-reverse", "-qmljsdebugger=port:1234"}, ""},
        {{"--bogus"}, "--bogus"},
        {{"/Q", "-x", "--bogus"}, "-x"},
        {{"--plain"}, "--plain"}, // an option of --export only
        {{"-stylesheet"}, ""},
        {{"-reverse=1"}, "-reverse=1"},
        {{"--", "--bogus"}, ""}, // after "--" a file name
        {{"--help-all"}, "--help-all"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments)
            line += a + " ";
        EXPECT_EQ(quvix::unknownOption(c.arguments), c.unknown) << line;
    }
}

TEST(ReadbackOptions, AfterTwoDashesEveryArgumentIsAParameter)
{
    const quvix::CommandLine line = quvix::parseCommandLine({"--", "--screenshot=x.png", "--"});
    EXPECT_EQ(line.parameters, (std::vector<std::filesystem::path>{"--screenshot=x.png", "--"}));
    EXPECT_TRUE(line.screenshotFile.isEmpty());

    const quvix::CommandLine shot = quvix::parseCommandLine({"--screenshot=x.png", "log.txt"});
    EXPECT_EQ(shot.parameters, std::vector<std::filesystem::path>{"log.txt"});
    EXPECT_EQ(shot.screenshotFile, QStringLiteral("x.png"));
}

} // namespace
