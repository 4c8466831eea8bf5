/*
 * Turns the command line of an export into options, runs exportLog() with them and reports the
 * outcome as an exit status. isExportCommand() only tells whether an export is asked for;
 * runExportCommand() then goes through all the arguments itself. Nothing reaches out until they
 * have all been accepted, and messages go to err alone, so they never mix with the exported text.
 */
#include "ExportCommand.h"

#include "LogEncoding.h"
#include "LogExport.h"
#include "NativePath.h"

#include <QIODevice>

namespace quvix {

bool isExportCommand(const std::vector<std::string>& arguments)
{
    for (const std::string& a : arguments) {
        // A prefix is enough: "--export=pdf" counts too, and so gets the usage text and status 2
        // from runExportCommand().
        if (a.rfind("--export", 0) == 0)
            return true;
    }
    return false;
}

int runExportCommand(const std::vector<std::string>& arguments, QIODevice& out, QIODevice& err)
{
    ExportOptions options;
    bool haveFormat = false;
    std::vector<std::string> files;
    bool usage = false;
    bool onlyFiles = false;
    std::optional<EncodingChoice> encoding;
    QByteArray encodingError;
    HideRules hide;
    for (const std::string& a : arguments) {
        // A lone "-" is a file name, as is everything after "--", so "-- -old.log" names the file
        // "-old.log".
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (parseEncodingOption(a, encoding, encodingError)) {
            if (!encoding) {
                err.write(encodingError);
                return 2;
            }
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--export=html") {
            options.format = ExportFormat::Html;
            haveFormat = true;
        } else if (a == "--export=text") {
            options.format = ExportFormat::Text;
            haveFormat = true;
        } else if (a == "--plain") {
            options.formatted = false;
        } else if (a == "--stamps") {
            options.stamps = true;
        } else if (a == "--dark") {
            options.dark = true;
        } else if (parseHideOption(a, hide)) {
        } else {
            // The loop goes on, so a bad --encoding further along still ends the run with its own
            // message.
            usage = true;
        }
    }
    if (usage || !haveFormat || files.size() != 1) {
        err.write(
            "Usage: Readback --export=html|text [--plain] [--stamps] [--dark] [--encoding=NAME]\n"
            "                [--hide-events] [--hide=TEXT]... FILE\n"
            "Writes FILE as the viewer shows it to standard output: as text, or as an HTML page.\n"
            "  --plain          keep the formatting codes as text instead of rendering them\n"
            "  --stamps         keep the time stamps at the start of the lines\n"
            "  --dark           the page on a dark background, as View > Dark background shows the "
            "log\n"
            "  --encoding=NAME  read lines that are not UTF-8 in this code page (cp1251, cp932,\n"
            "                   ...), as UTF-8 only (utf-8), or in the system's (auto)\n");
        err.write(HideOptionsUsage);
        return 2;
    }
    // Must come before exportLog(): its page writers fetch the code page's table when they are
    // made and keep it.
    useEncoding(encoding.value_or(loadEncodingChoice()));
    // Without rules the pointer stays null, and exportLog() tests no line.
    if (!hide.empty())
        options.hiding = std::make_shared<const LineHiding>(hide);
    ExportError error;
    if (!exportLog(argumentPath(files.front()), options, out, &error)) {
        if (error.kind == ExportError::Kind::Output) {
            err.write("Readback: cannot write the output: ");
        } else {
            err.write("Readback: cannot read ");
            err.write(files.front().c_str());
            err.write(": ");
        }
        err.write(error.message.toUtf8());
        err.write("\n");
        return 1;
    }
    return 0;
}

} // namespace quvix
