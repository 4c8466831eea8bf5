/*
 * Runs a search of the logs from the command line and prints the matching lines. The arguments are
 * parsed into Options, then the encoding, the query and the logs folder are settled, each failure
 * ending with status 2 before a search thread starts. After that AllLogsSearch works on its own
 * threads while this one takes its events in order, formats them into a buffered output and notes
 * whether anything matched or could not be read. Those two notes decide the exit status.
 */
#include "SearchCommand.h"

#include "AllLogsSearch.h"
#include "BufferedOutput.h"
#include "Failure.h"
#include "HighlightWords.h"
#include "LineHiding.h"
#include "LogEncoding.h"
#include "LogsFolder.h"
#include "NativePath.h"
#include "TextDecoding.h"

#include <QIODevice>

#include <cstring>
#include <optional>

namespace quvix {

namespace {

const char Usage[] =
    "Usage: Readback --search=TEXT [--match-case] [--regex] [--from=YYYY-MM-DD] [--to=YYYY-MM-DD]\n"
    "                [--logs=FOLDER] [--hide-events] [--hide=TEXT]...\n"
    "       Readback --search --highlighted [--from=YYYY-MM-DD] [--to=YYYY-MM-DD] [--logs=FOLDER]\n"
    "                [--hide-events] [--hide=TEXT]...\n"
    "Prints every line of the logs that holds TEXT, as DAY/LOG:LINE:TEXT.\n"
    "  --match-case    letter case counts\n"
    "  --regex         TEXT is a regular expression\n"
    "  --highlighted   instead of TEXT, any of the highlight words (whole words,\n"
    "                  letter case aside), as the window's setting has them\n"
    "  --from, --to    the first and the last day searched\n"
    "  --logs=FOLDER   the logs folder, instead of the client's own\n"
    "  --encoding=NAME read lines that are not UTF-8 in this code page (cp1251,\n"
    "                  cp932, ...), as UTF-8 only (utf-8), or in the system's (auto)\n";

// Looks at position 0 only, so a long argument is not scanned for the prefix further in.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

struct Options
{
    // Filled from the arguments for a text search; with highlighted set, runSearchCommand builds
    // another query from the saved words instead.
    TextQuery query;
    bool highlighted = false; // the highlight words instead of a text
    // A date left null sets no bound on that side in listDayFolders().
    QDate from;
    QDate to;
    // Unset means the registered logs folder, the only case in which a twin is looked up.
    std::optional<std::filesystem::path> logs;
    std::optional<EncodingChoice> encoding;
    HideRules hide;
};

// The options, or nothing on wrong use (why written to err).
std::optional<Options> parse(const std::vector<std::string>& arguments, QIODevice& err)
{
    Options options;
    bool haveText = false;
    bool bareSearch = false; // --search without a text: with --highlighted only
    for (const std::string& a : arguments) {
        // Writes the reason itself, so the caller only has to give up. The usage text still
        // follows it, as for other wrong use.
        const auto date = [&](const char* prefix, QDate& into) {
            into = QDate::fromString(QString::fromStdString(a.substr(std::strlen(prefix))),
                                     Qt::ISODate);
            if (!into.isValid()) {
                err.write("Readback: not a date (YYYY-MM-DD): ");
                err.write(a.c_str());
                err.write("\n");
            }
            return into.isValid();
        };
        // Only the first text is taken here; a repeated --search= falls through to the tests below
        // instead of replacing it.
        if (startsWith(a, "--search=") && !haveText) {
            options.query.text = argumentText(a.substr(9));
            haveText = true;
        } else if (a == "--search") {
            bareSearch = true;
        } else if (a == "--highlighted") {
            options.highlighted = true;
        } else if (a == "--match-case") {
            options.query.matchCase = true;
        } else if (a == "--regex") {
            options.query.regex = true;
        } else if (startsWith(a, "--from=")) {
            if (!date("--from=", options.from))
                return std::nullopt;
        } else if (startsWith(a, "--to=")) {
            if (!date("--to=", options.to))
                return std::nullopt;
        } else if (parseHideOption(a, options.hide)) {
        } else if (startsWith(a, "--logs=") && a.size() > 7) {
            // A bare "--logs=" is 7 characters long and fails the size test, so an empty folder
            // never gets in.
            options.logs = argumentPath(a.substr(7));
        } else if (QByteArray error; parseEncodingOption(a, options.encoding, error)) {
            // The option was recognised but gave no encoding: its own error is written before
            // giving up.
            if (!options.encoding) {
                err.write(error);
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    if (options.highlighted) {
        // The words replace the text and its options.
        if (haveText || !bareSearch || options.query.matchCase || options.query.regex)
            return std::nullopt;
        return options;
    }
    // A bare --search is wrong use without --highlighted, and so is "--search=" with nothing after
    // it.
    if (bareSearch || !haveText || options.query.text.isEmpty())
        return std::nullopt;
    return options;
}

} // namespace

bool isSearchCommand(const std::vector<std::string>& arguments)
{
    for (const std::string& a : arguments) {
        // Arguments after "--" are not looked at, so a "--search" there does not start a search.
        if (a == "--")
            break;
        if (startsWith(a, "--search"))
            return true;
    }
    return false;
}

int runSearchCommand(const std::vector<std::string>& arguments, QIODevice& out, QIODevice& err)
{
    const std::optional<Options> options = parse(arguments, err);
    if (!options) {
        err.write(Usage);
        err.write(HideOptionsUsage);
        return 2;
    }
    // Settled before the search starts and before any line is converted for output. The saved
    // choice is loaded even when the option is given, since value_or evaluates its argument first.
    useEncoding(options->encoding.value_or(loadEncodingChoice()));
    TextQuery query = options->query;
    if (options->highlighted) {
        const QStringList words = loadHighlightWords();
        if (words.isEmpty()) {
            err.write("Readback: no highlight words are set (HighlightWords, Settings > Highlight "
                      "words... in the "
                      "window)\n");
            return 2;
        }
        query = highlightQuery(words);
    }
    // Built here only to check the query, so that a bad expression is reported before any folder
    // is read; the search is given the query itself.
    const TextMatcher matcher(query);
    if (!matcher.isValid()) {
        err.write("Readback: not a regular expression: " + matcher.errorString().toUtf8() + "\n");
        return 2;
    }
    std::filesystem::path logsFolder;
    std::filesystem::path twin; // the client's logs as Windows redirected them
    if (options->logs) {
        logsFolder = *options->logs;
    } else {
        try {
            const QString folder = registeredLogsFolder();
            logsFolder = fsPath(folder);
            // With --logs the twin stays empty, so only the named folder is searched.
            if (const QString copy = logsFolderTwin(folder); !copy.isEmpty())
                twin = fsPath(copy);
        } catch (const Failure& failure) {
            err.write("Readback: " + failure.message().toUtf8() + "\n");
            return 2;
        }
    }
    std::vector<DayFolder> days;
    QString reason;
    if (!listDayFolders(logsFolder, options->from, options->to, days, &reason, twin)) {
        err.write("Readback: cannot read the logs folder " +
                  QByteArray::fromStdString(logsFolder.string()) + ": " + reason.toUtf8() + "\n");
        return 2;
    }

    AllLogsSearch search(logsFolder, std::move(days), query, LogModes{true, true}, 0, twin);
    // Must come before start(), as setHiding() requires.
    if (!options->hide.empty())
        search.setHiding(std::make_shared<const LineHiding>(options->hide));
    search.start();
    BufferedOutput output(out);
    bool matched = false;
    bool troubled = false;
    std::vector<AllLogsSearch::Event> events;
    std::string prefix;
    while (!search.finished()) {
        events.clear();
        // Waits at most 100 ms, so a slow search with few matches still shows its results soon
        // after they are found.
        if (search.take(events, 100) == 0) {
            // Nothing for a while: what is gathered goes out while the search goes on.
            if (!output.flush())
                break;
            continue;
        }
        for (AllLogsSearch::Event& event : events) {
            const AllLogsSearch::Log log = search.log(event.log);
            // The end of a log prints nothing unless it could not be opened. One that is no
            // regular file is passed over without a message and does not affect the exit status.
            if (event.kind == AllLogsSearch::Event::Kind::LogDone) {
                const LogSearchResult& result = event.result;
                if (result.status == LogSearchResult::Status::NotOpened) {
                    troubled = true;
                    std::string name = log.dayName.string();
                    // An empty name stands for a day folder that could not be read, so the message
                    // names the day alone.
                    if (!log.name.empty()) {
                        name += '/';
                        name += log.name.string();
                    }
                    err.write("Readback: cannot read " + QByteArray::fromStdString(name) + ": " +
                              result.error.toUtf8() + "\n");
                }
                continue;
            }
            prefix = log.dayName.string();
            prefix += '/';
            prefix += log.name.string();
            prefix += ':';
            for (const LogMatch& match : event.matches) {
                std::string& buffer = output.buffer();
                buffer += prefix;
                buffer += std::to_string(match.logLine);
                buffer += ':';
                appendAsUtf8(buffer,
                             QByteArrayView(match.text.data(), qsizetype(match.text.size())),
                             match.utf8);
                buffer += '\n';
                // This leaves only the loop over one event's matches; the check of output.failed()
                // after the batch ends the search loop.
                if (!output.maybeFlush())
                    break;
            }
            matched = matched || !event.matches.empty();
        }
        if (output.failed())
            break;
    }
    // Sends out what is still buffered, and also catches a failure that broke the loop above.
    // Stopping the search first keeps its destructor from waiting for logs nobody will read.
    if (!output.flush() || output.failed()) {
        search.stop();
        err.write("Readback: cannot write the output: " + output.error().toUtf8() + "\n");
        return 2;
    }
    // Trouble outranks matches: with three lines printed and one log unreadable the status is 2,
    // not 0.
    return troubled ? 2 : matched ? 0 : 1;
}

} // namespace quvix
