// fuzz_log: a log file, as any client (or anything else) may have written it, through
// everything that reads one: the line reader, the display's log source (index, render
// units, the renderer), its tail re-index when the file grows, and the text and HTML
// exports, in formatted and plain mode, with time stamps shown and cut.
//
// Checks: the reader's lines and the display's lines are the log's lines as the line
// rules (written out plainly below) cut them, each shown as the rules say (stamp, codes,
// UTF-8 or Windows-1252 per log line); the text export is the display's text; the HTML
// export is a well-formed page (HtmlCheck.h) that shows the display's lines, every
// markup character and control byte of the log escaped or drawn; a log read in pieces
// as it grows shows what the whole log shows. Every vector width finds what the plain
// loops find.

#include "FuzzCheck.h"
#include "HtmlCheck.h"

#include "HtmlPage.h"
#include "LogExport.h"
#include "LogFile.h"
#include "LogFileSource.h"
#include "LogLines.h"
#include "LogReader.h"
#include "ShownText.h"
#include "SimdLevel.h"
#include "TextDecoding.h"
#include "TextMatcher.h"

#include <QBuffer>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using quvix::LogModes;

int logFile = -1; // the log: a file in memory, rewritten for each input
std::filesystem::path logPath;

// The log's lines: each ends at a CR (an LF right after it belongs to its end), 0x1A
// ends the log, the last line needs no end, and an empty last line is none.
std::vector<std::string_view> logLines(std::string_view log)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i] == '\x1A') {
            if (i > start)
                lines.push_back(log.substr(start, i - start));
            return lines;
        }
        if (log[i] == '\r') {
            lines.push_back(log.substr(start, i - start));
            if (i + 1 < log.size() && log[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (log.size() > start)
        lines.push_back(log.substr(start));
    return lines;
}

// A line without its time stamp: from a "[" at its start to the first "]", when that
// "]" comes within the first 4096 bytes and before any line feed.
std::string_view withoutStamp(std::string_view line)
{
    if (line.empty() || line[0] != '[')
        return line;
    const std::size_t close = line.substr(0, 4096).find(']');
    if (close == std::string_view::npos ||
        line.substr(0, close).find('\n') != std::string_view::npos)
        return line;
    return line.substr(close + 1);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What a formatted line shows: its bytes without the codes. A colour code takes up to
// two digits, then a comma and up to two more digits.
std::string shownText(std::string_view line)
{
    std::string shown;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i++];
        if (c == '\x02' || c == '\x09' || c == '\x0F' || c == '\x13' || c == '\x16' || c == '\x1F')
            continue;
        if (c != '\x03') {
            shown += c;
            continue;
        }
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (i == line.size() || line[i] != ',')
                    break;
                ++i;
            }
            for (int digit = 0; digit < 2 && i < line.size() && isDigit(line[i]); ++digit)
                ++i;
        }
    }
    return shown;
}

// The display lines of the log as the rules show them, as text.
std::vector<QString> expectedLines(const std::vector<std::string_view>& lines, LogModes modes)
{
    std::vector<QString> texts;
    for (const std::string_view line : lines) {
        const std::string_view kept = modes.stamps ? line : withoutStamp(line);
        const std::string shown = modes.formatted ? shownText(kept) : std::string(kept);
        const bool utf8 = fuzz::isValidUtf8(shown); // the log line as a whole
        std::size_t start = 0;
        for (;;) {
            const std::size_t feed = shown.find('\n', start);
            const std::size_t end = feed == std::string::npos ? shown.size() : feed;
            texts.push_back(quvix::decodeAnsiText(
                QByteArrayView(shown.data() + start, qsizetype(end - start)), utf8));
            if (feed == std::string::npos)
                break;
            start = feed + 1;
        }
    }
    return texts;
}

// Stops with both sides shown when two lists of lines differ.
void checkSame(const std::vector<QString>& got, const std::vector<QString>& want, const char* what)
{
    if (got == want)
        return;
    std::fprintf(stderr, "%s: %zu lines, expected %zu\n", what, got.size(), want.size());
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const QByteArray a = i < got.size() ? got[i].toUtf8().toHex(' ') : QByteArray("-");
        const QByteArray b = i < want.size() ? want[i].toUtf8().toHex(' ') : QByteArray("-");
        if (a != b)
            std::fprintf(stderr, "line %zu: [%s], expected [%s]\n", i, a.constData(),
                         b.constData());
    }
    FUZZ_CHECK(got == want);
}

void writeLog(std::string_view bytes)
{
    FUZZ_CHECK(ftruncate(logFile, 0) == 0);
    FUZZ_CHECK(pwrite(logFile, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()));
}

std::unique_ptr<quvix::LogFileSource> openLog(LogModes modes)
{
    quvix::LogFile file;
    FUZZ_CHECK(file.open(logPath) == quvix::LogFile::Open::Opened);
    auto source = std::make_unique<quvix::LogFileSource>(std::move(file), modes);
    source->indexMore(-1);
    FUZZ_CHECK(source->indexed());
    return source;
}

// The display's lines, a line cut into pieces joined again; with each, the classes of
// its runs' spans.
struct Shown
{
    std::vector<QString> lines;
    std::vector<std::vector<QString>> classes;
};

Shown shownLines(quvix::LogFileSource& source, LogModes modes)
{
    Shown shown;
    for (qsizetype i = 0; i < source.lineCount(); ++i) {
        const quvix::LineView view = source.line(i);
        std::vector<QString> classes;
        for (std::size_t r = 0; r < view.runs.size(); ++r) {
            const std::uint32_t from = view.runs[r].offset;
            const qsizetype to =
                r + 1 < view.runs.size() ? view.runs[r + 1].offset : view.text.size();
            FUZZ_CHECK(from < std::uint32_t(to) && to <= view.text.size());
            FUZZ_CHECK(r > 0 || from == 0);
            FUZZ_CHECK(r == 0 || view.runs[r].style != view.runs[r - 1].style);
            const int style = view.runs[r].style;
            FUZZ_CHECK(modes.formatted ? style >= quvix::StyleOffset &&
                                             style < quvix::StyleOffset + quvix::attr::Count
                                       : style == quvix::PlainStyle);
            classes.push_back(quvix::spanClasses(style));
        }
        const QString text = source.lineText(i);
        if (source.joinsPrevious(i)) {
            shown.lines.back() += text;
            shown.classes.back().insert(shown.classes.back().end(), classes.begin(), classes.end());
        } else {
            shown.lines.push_back(text);
            shown.classes.push_back(std::move(classes));
        }
    }
    return shown;
}

// With time stamps shown, the log is read in a few small reads and rendered in small
// jobs on several threads; without, read at once as a small log is.
QByteArray exported(quvix::ExportFormat format, LogModes modes, std::size_t logSize)
{
    QBuffer out;
    FUZZ_CHECK(out.open(QIODevice::WriteOnly));
    quvix::ExportOptions options{format, modes.formatted, modes.stamps};
    if (modes.stamps) {
        options.readSize = qint64(logSize / 4 + 1);
        options.jobSize = qint64(logSize / 16 + 1);
    }
    quvix::ExportError error;
    FUZZ_CHECK(quvix::exportLog(logPath, options, out, &error));
    return out.data();
}

// A line as the HTML page shows it: control characters as their pictures.
QString withPictures(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            c = QChar(0x2421);
    }
    return text;
}

void checkMode(const std::vector<std::string_view>& lines, LogModes modes, std::size_t logSize)
{
    const auto source = openLog(modes);
    const Shown shown = shownLines(*source, modes);
    checkSame(shown.lines, expectedLines(lines, modes), "the display's lines");

    QByteArray text;
    for (const QString& line : shown.lines)
        text += line.toUtf8() + '\n';
    const QByteArray exportedText = exported(quvix::ExportFormat::Text, modes, logSize);
    if (exportedText != text) {
        std::fprintf(stderr, "text export: [%s]\nthe display: [%s]\n",
                     exportedText.toHex(' ').constData(), text.toHex(' ').constData());
        FUZZ_CHECK(exportedText == text);
    }

    const QByteArray html = exported(quvix::ExportFormat::Html, modes, logSize);
    fuzz::HtmlPage page;
    const std::string wrong =
        fuzz::readHtmlPage(std::string_view(html.constData(), std::size_t(html.size())), page);
    if (!wrong.empty()) {
        std::fprintf(stderr, "HTML export: %s\n", wrong.c_str());
        FUZZ_CHECK(wrong.empty());
    }
    FUZZ_CHECK(page.title == logPath.filename().string());
    FUZZ_CHECK(page.lines.size() == shown.lines.size());
    for (std::size_t k = 0; k < page.lines.size(); ++k) {
        std::string spanText;
        std::vector<QString> classes;
        for (const fuzz::HtmlSpan& span : page.lines[k]) {
            spanText += span.text;
            classes.push_back(QString::fromStdString(span.classes));
        }
        FUZZ_CHECK(QString::fromStdString(spanText) == withPictures(shown.lines[k]));
        FUZZ_CHECK(classes == shown.classes[k]);
    }
}

// The page reader must refuse what it is there to catch; a reader that took anything
// would let every page through.
void checkTheChecker()
{
    const std::string head =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>t</title>\n"
        "<style>\nbody { font-family: \"Quvix\"; }\n</style>\n</head>\n<body>\n";
    const std::string tail = "</body>\n</html>\n";
    fuzz::HtmlPage page;
    FUZZ_CHECK(
        fuzz::readHtmlPage(
            head +
                "<div><span class=\"f1 k0 b u\">a &lt;&amp;&gt;&quot; \xe2\x90\x80</span></div>\n"
                "<div></div>\n" +
                tail,
            page)
            .empty());
    FUZZ_CHECK(page.lines.size() == 2 && page.lines[0].size() == 1 &&
               page.lines[0][0].text == "a <&>\" \xe2\x90\x80");
    for (const char* wrong :
         {"<div><span class=\"f1 k0\">a < b</span></div>",
          "<div><span class=\"f1 k0\">a > b</span></div>",
          "<div><span class=\"f1 k0\">a & b</span></div>",
          "<div><span class=\"f1 k0\">\"</span></div>",
          "<div><span class=\"f1 k0\">\x01</span></div>",
          "<div><span class=\"f1 k0\">\xc3</span></div>",
          "<div><span class=\"f1 k0\">\xed\xa0\x80</span></div>",
          "<div><span class=\"f16 k0\">a</span></div>", "<div><span class=\"f1 k0\">a</div></span>",
          "<div><span class=\"f1 k0\">a</span>", "<div>a</div>", "<div><b>a</b></div>",
          "<span class=\"f1 k0\">a</span>", "<div><span>a</span></div>",
          "<div onclick=\"x\"></div>"})
        FUZZ_CHECK(!fuzz::readHtmlPage(head + wrong + "\n" + tail, page).empty());
    FUZZ_CHECK(!fuzz::readHtmlPage(head, page).empty());
}

// Every vector width finds the line breaks and the raw filter's places that the plain
// loops find; and where the shown text holds a match, the raw filter passes the raw bytes.
void checkVectorWidths(std::string_view log)
{
    using quvix::SimdLevel;
    const char* begin = log.data();
    const char* end = begin + log.size();
    static const std::vector<quvix::TextQuery> queries = {
        {QStringLiteral("Ab1c")}, {QStringLiteral("caf\u00e9"), true}, {QStringLiteral("k")}};
    std::string shown;
    quvix::appendShownLines(shown, QByteArrayView(begin, end - begin), true, LogModes{});
    for (const quvix::TextQuery& query : queries) {
        quvix::TextMatcher matcher(query);
        FUZZ_CHECK(matcher.hasRawFilter());
        const auto places = [&](SimdLevel level) {
            matcher.useSimdLevel(level);
            std::vector<const char*> at;
            matcher.rawCandidates(begin, end, [&](const char* p) {
                at.push_back(p);
                return p + 1;
            });
            return at;
        };
        const std::vector<const char*> plain = places(SimdLevel::Plain);
        for (const SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
            if (quvix::simdLevelSupported(level))
                FUZZ_CHECK(places(level) == plain);
        }
        bool matched = false;
        matcher.candidateLines(shown, [&](const char* first, const char* last) {
            matched = matched || matcher.matches(QByteArrayView(first, last - first), true) ||
                      matcher.matches(QByteArrayView(first, last - first), false);
        });
        FUZZ_CHECK(!matched || !plain.empty());
    }
    for (const SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (!quvix::simdLevelSupported(level))
            continue;
        for (const char* p = begin;; ++p) {
            const char* expected = quvix::findLineBreak(p, end, SimdLevel::Plain);
            FUZZ_CHECK(quvix::findLineBreak(p, end, level) == expected);
            if (expected == end)
                break;
            p = expected;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    checkTheChecker();
    logFile = memfd_create("log", 0);
    FUZZ_CHECK(logFile >= 0);
    logPath = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(logFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view log(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> lines = logLines(log);

    // The line reader.
    {
        QByteArray bytes(log.data(), qsizetype(log.size()));
        QBuffer device(&bytes);
        FUZZ_CHECK(device.open(QIODevice::ReadOnly));
        quvix::LogReader reader(device);
        QByteArrayView line;
        std::size_t n = 0;
        while (reader.next(line)) {
            FUZZ_CHECK(n < lines.size());
            FUZZ_CHECK(std::string_view(line.data(), std::size_t(line.size())) == lines[n]);
            ++n;
        }
        FUZZ_CHECK(n == lines.size());
        FUZZ_CHECK(reader.blocksTaken() <= qint64(size + 127) / 128);
    }

    checkVectorWidths(log);

    writeLog(log);
    for (const bool formatted : {true, false}) {
        for (const bool stamps : {false, true})
            checkMode(lines, LogModes{formatted, stamps}, size);
    }

    // Lines read in any order show the same; the whole log shown afterwards too when
    // it was first shown in part and then grew.
    const LogModes modes;
    const auto whole = openLog(modes);
    std::vector<QString> backwards(std::size_t(whole->lineCount()));
    for (qsizetype i = whole->lineCount() - 1; i >= 0; --i)
        backwards[std::size_t(i)] = whole->lineText(i);
    const std::size_t split = size > 0 ? size * data[0] / 256 : 0;
    writeLog(log.substr(0, split));
    const auto growing = openLog(modes);
    for (qsizetype i = 0; i < growing->lineCount(); ++i)
        (void)growing->line(i);
    FUZZ_CHECK(pwrite(logFile, log.data() + split, size - split, off_t(split)) ==
               ssize_t(size - split));
    FUZZ_CHECK(growing->checkFile() != quvix::LogFileSource::Change::Rewritten);
    growing->indexMore(-1);
    std::vector<QString> grown(std::size_t(growing->lineCount()));
    for (qsizetype i = 0; i < growing->lineCount(); ++i)
        grown[std::size_t(i)] = growing->lineText(i);
    checkSame(grown, backwards, "a log first read in part");
    return 0;
}
