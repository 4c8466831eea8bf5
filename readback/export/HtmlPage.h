#pragma once

// The page an export writes (LogExport.h): the display lines of render units, as text
// or as HTML, one div per display line and one span per run, links as anchors, every
// markup character and control byte escaped. The log comes in jobs of whole units, each
// rendered on its own, so that several threads can render them and they are written in
// order.

#include "LinkFinder.h"
#include "LogExport.h"
#include "LogLines.h"
#include "RenderedUnit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quvix {

// The classes of a style's span: "f" and the foreground colour, "k" and the background
// colour, then "b", "i", "u", "s" for bold, italic, underline and strike-out
// ("f4 k2 b u").
QString spanClasses(int style);
// The page's style sheet: the classes above, in the palette's colours, or in the dark
// display's.
QString htmlStyleSheet(bool dark = false);

// What HTML text needs in place of each byte, made once.
struct HtmlTable;
const HtmlTable& htmlTable();
// Appends bytes as HTML text: markup characters as references, control bytes as their
// pictures, and in a unit that is no valid UTF-8 the legacy code page's characters.
void appendHtml(std::string& out, QByteArrayView bytes, bool utf8,
                const HtmlTable& tables = htmlTable());

// A job: a run of whole units of the log, rendered on its own. What a page carries from
// one unit to the next is only whether a display line is under way, and that is so after
// the first unit: so jobs can be rendered apart, on several threads, and written in order.
struct Job
{
    std::vector<LogEntry> entries; // the first starts a unit
    const char* bytes = nullptr;   // the first entry's first byte
    bool started = false;          // a display line is under way before it
    std::size_t slot = 0;          // the read buffer its bytes lie in
    std::size_t worst = 0;         // the most bytes its output can take
    std::string out;               // what it renders to: its first `length` bytes
    std::size_t length = 0;
    bool done = false; // rendered (guarded by the threads' lock)
};

// Renders jobs into their output: the display lines of one unit after another. A unit
// that starts with a piece goes on with the display line before it.
class PageWriter
{
public:
    PageWriter(const ExportOptions& options);
    void render(Job& job);

    // What ends the page's last display line, if one is under way.
    static const char* lastLineEnd(ExportFormat format)
    {
        return format == ExportFormat::Html ? "</div>\n" : "\n";
    }

private:
    // Text: a run of units (entries [first, last): the first starts a unit, none after
    // it is a piece) made into its shown text at once, right into the output; a unit
    // that is no valid UTF-8 is in the legacy code page and is converted.
    void textRun(const LogEntry* first, const LogEntry* last, const char* bytes);

    // Text: room for size more bytes after the first length_.
    void roomFor(std::size_t size);

    void htmlUnit(const RenderedUnit& unit, bool goesOn);

    // A display line with links: the runs cut at the links' ends, each link an anchor
    // around the spans it covers. A link whose URL does not check out stays text.
    void linkedLine(QByteArrayView bytes, std::span<const StyledRun> runs, bool utf8);

    // A new display line begins, unless a piece goes on with the one under way.
    void lineBreak(bool goesOn);

    bool html_;
    LogModes modes_;
    std::string* out_ = nullptr;
    std::size_t length_ = 0; // text: the bytes of *out_ written
    bool started_ = false;   // a display line is under way
    RenderedUnit unit_;
    const HtmlTable& tables_ = htmlTable();
    struct Anchor
    {
        LinkSpan span;
        QByteArray href; // percent-encoded, so ASCII
    };
    std::vector<Anchor> links_;
    // A run's shown text, when it needs converting: never longer than the run.
    std::unique_ptr<char[]> shown_;
    std::size_t shownRoom_ = 0;
};

} // namespace quvix
