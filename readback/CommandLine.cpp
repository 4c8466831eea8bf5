/*
 * Sorts Readback's arguments and supplies the help and version texts. infoRequest, unknownOption
 * and parseCommandLine are separate passes over the arguments and share no state. Their order
 * matters to the caller: unknownOption has no entry for --help or --version and would return them
 * as unknown, so infoRequest has to be asked first. parseCommandLine rejects nothing; what it does
 * not recognise becomes a parameter, even with a leading dash.
 */
#include "CommandLine.h"

#include "NativePath.h"

#include <set>
#include <string_view>

namespace quvix {

// Splits the arguments in one pass, keeping the order of the parameters. When --screenshot= is
// given more than once the last one wins, and with nothing after the equals sign the file name is
// empty.
CommandLine parseCommandLine(const std::vector<std::filesystem::path>& arguments)
{
    const QString screenshot = QStringLiteral("--screenshot=");
    CommandLine result;
    // Set by the first "--", which is itself dropped. A second "--" is then an ordinary parameter,
    // as is a --screenshot=FILE that follows the first.
    bool onlyParameters = false;
    for (const std::filesystem::path& argument : arguments) {
        // The text form serves only to recognise options. Parameters are stored as the path that
        // came in, so a file name does not depend on the conversion to QString and back.
        const QString text = qtPath(argument);
        if (onlyParameters)
            result.parameters.push_back(argument);
        else if (text == QLatin1String("--"))
            onlyParameters = true;
        else if (text.startsWith(screenshot))
            result.screenshotFile = text.mid(screenshot.size());
        else
            result.parameters.push_back(argument);
    }
    return result;
}

// Only whole arguments match, letter case included, and the scan returns at the first hit: "-v
// --help" gives Version, while "--help=x" gives None.
InfoRequest infoRequest(const std::vector<std::string>& arguments)
{
    for (const std::string& a : arguments) {
        if (a == "--")
            break;
        if (a == "--help" || a == "-h" || a == "-?")
            return InfoRequest::Help;
        if (a == "--version" || a == "-v")
            return InfoRequest::Version;
    }
    return InfoRequest::None;
}

// Walks the arguments by index, because some options use up the one after them. The result is the
// argument as typed, dashes included, and has at least two characters, so an empty string can only
// mean that nothing unknown was found.
std::string unknownOption(const std::vector<std::string>& arguments)
{
    // The toolkit's options, as its documentation lists them; it takes them with one
    // dash or two.
    static const std::set<std::string, std::less<>> toolkitWithValue = {"platform",
                                                                        "platformpluginpath",
                                                                        "platformtheme",
                                                                        "plugin",
                                                                        "qwindowgeometry",
                                                                        "qwindowicon",
                                                                        "qwindowtitle",
                                                                        "session",
                                                                        "display",
                                                                        "geometry",
                                                                        "title",
                                                                        "icon",
                                                                        "name",
                                                                        "style",
                                                                        "stylesheet"};
    // Names are stored without dashes in both sets. std::less<> lets them be searched with a
    // string_view, without building a string for each lookup.
    static const std::set<std::string, std::less<>> toolkitFlags = {
        "reverse", "widgetcount", "nograb", "dograb", "testability", "sync"};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--")
            break;
        // Leaves out empty arguments, a lone "-" and everything without a leading dash, such as a
        // file name or /Q.
        if (a.size() < 2 || a[0] != '-')
            continue;
        // Accepted only with two dashes and the equals sign, the form parseCommandLine reads. A
        // bare --screenshot falls through and is returned as unknown.
        if (a.starts_with("--screenshot="))
            continue;
        std::string_view name(a);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        // Without an equals sign find gives npos and bare is the whole name. For "-style=fusion",
        // name is "style=fusion" and bare is "style".
        const std::string_view bare = name.substr(0, name.find('='));
        // The size comparison tells "-style=fusion", which carries its value, from "-style
        // fusion", which must reach the next test so that its value is skipped. Other options with
        // a value are known only in the two-argument form: "-platform=xcb" is returned as unknown.
        if (toolkitFlags.contains(name) || bare == "qmljsdebugger" ||
            ((bare == "style" || bare == "stylesheet") && bare.size() < name.size()))
            continue;
        // For "-platform xcb -x" the index moves past xcb and -x is examined next. A "--" standing
        // in the value's place is skipped too and does not end the scan. When the option comes
        // last, the index passes the end and the loop simply stops.
        if (toolkitWithValue.contains(name)) {
            ++i; // its value, whatever it looks like
            continue;
        }
        return a;
    }
    return {};
}

// The text is written by hand and not derived from the parsing code, so a changed option has to be
// changed here as well. Descriptions start at column 25, counted from 0, and continuation lines
// are padded with blanks to match.
QString helpText()
{
    return QStringLiteral(
        "Usage: Readback [/Q | FILE]\n"
        "       Readback --export=text|html [--plain] [--stamps] [--dark] FILE\n"
        "       Readback --search=TEXT [--match-case] [--regex] [--from=YYYY-MM-DD]\n"
        "                [--to=YYYY-MM-DD] [--logs=FOLDER]\n"
        "       Readback --search --highlighted [--from=YYYY-MM-DD] [--to=YYYY-MM-DD]\n"
        "                [--logs=FOLDER]\n"
        "       Readback --help | --version\n"
        "Shows the Quvix client's logs by day, with their IRC formatting codes rendered.\n"
        "Without options the window opens on today's logs, found through the client's\n"
        "registry key. With --export a log is written to standard output without a window;\n"
        "with --search every log is searched, and each line that matches is printed as\n"
        "DAY/LOG:LINE:TEXT (exit status 0 when something matched, 1 when nothing did, 2 on\n"
        "an error).\n"
        "\n"
        "Options:\n"
        "  -h, --help             Displays help on commandline options.\n"
        "  -v, --version          Displays version information.\n"
        "  --export=text|html     Write FILE as the display shows it to standard output,\n"
        "                         without a window: as UTF-8 text, one display line per\n"
        "                         line, or as a standalone HTML page.\n"
        "  --plain                With --export: keep the formatting codes as text\n"
        "                         instead of rendering them.\n"
        "  --stamps               With --export: keep the time stamps at the start of\n"
        "                         the lines.\n"
        "  --dark                 With --export=html: the page on a dark background, as\n"
        "                         View > Dark background shows the log.\n"
        "  --search=TEXT          Print every line of the logs that holds TEXT (letter\n"
        "                         case aside), as the window shows it formatted, with its\n"
        "                         time stamp: by day, then by log name, then by line.\n"
        "  --match-case           With --search: letter case counts.\n"
        "  --regex                With --search: TEXT is a regular expression.\n"
        "  --highlighted          With --search (no TEXT): lines holding any of the\n"
        "                         highlight words (HighlightWords in Readback.conf, set\n"
        "                         in Settings > Highlight words...), as whole words,\n"
        "                         letter case aside.\n"
        "  --from=YYYY-MM-DD      With --search: the first day searched (default: the\n"
        "                         first day with logs).\n"
        "  --to=YYYY-MM-DD        With --search: the last day searched (default: the last\n"
        "                         day with logs).\n"
        "  --logs=FOLDER          With --search: the logs folder, instead of the one the\n"
        "                         client's registry key names.\n"
        "\n"
        "Arguments:\n"
        "  /Q                     Start quickly, without the pauses of the start-up.\n"
        "  FILE                   A log: shown once the window has started, or exported.\n");
}

QString versionText()
{
    // Adjacent literals are joined at compile time, so QUVIX_VERSION must be defined as a string
    // literal, not as a bare number or a variable.
    return QStringLiteral("Readback " QUVIX_VERSION "\n");
}

} // namespace quvix
