#include "LogFileSearch.h"

#include "LineHiding.h"
#include "LogFile.h"
#include "LogLines.h"
#include "ShownText.h"
#include "TextDecoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace quvix {

namespace {

constexpr qint64 ReadPiece = qint64(4) << 20;
// Where the raw filter finds a place that may match, the shown text made and searched
// from its unit on is at least this long.
constexpr qint64 RawFilterSpan = 8192;
// The scanner keeps at most a unit's bytes between reads.
constexpr qint64 BufferSize = UnitLimit + ReadPiece;

// What a search thread keeps from one file to the next, so that searching many small
// files allocates nothing.
struct Workspace
{
    std::unique_ptr<char[]> buffer{new char[std::size_t(BufferSize)]};
    std::vector<LogEntry> entries;
    // The shown text of what the buffer holds: never longer than it, but for a line
    // break between the pieces of long lines, of which a buffer holds a few at most.
    std::unique_ptr<char[]> shown{new char[std::size_t(BufferSize + 4096 + ShownTextSlack)]};
};

Workspace& workspace()
{
    thread_local Workspace space;
    return space;
}

std::atomic<bool> rawFilterOn{qEnvironmentVariable("QUVIX_RAW_FILTER") != QLatin1String("0")};

// The start of the line before the one that starts at lineStart (lines joined by '\n').
const char* previousLineStart(const char* text, const char* lineStart)
{
    const std::size_t before =
        std::string_view(text, std::size_t(lineStart - 1 - text)).rfind('\n');
    return before == std::string_view::npos ? text : text + before + 1;
}

// The end of the line that goes on from p: the next '\n', or end.
const char* lineEnd(const char* p, const char* end)
{
    const void* feed = std::memchr(p, '\n', std::size_t(end - p));
    return feed ? static_cast<const char*>(feed) : end;
}

} // namespace

void useRawFilter(bool on)
{
    rawFilterOn.store(on);
}

LogSearchResult searchLogFile(const std::filesystem::path& file, const TextMatcher& matcher,
                              LogModes modes, const std::function<bool(LogMatch&)>& found,
                              const std::atomic<bool>* stop, bool listedRegular,
                              const LineHiding* hiding)
{
    if (hiding && !hiding->active())
        hiding = nullptr;
    LogSearchResult result;
    LogFile log;
    switch (log.open(file, listedRegular)) {
    case LogFile::Open::Failed:
        result.status = LogSearchResult::Status::NotOpened;
        result.error = log.errorString();
        return result;
    case LogFile::Open::NotRegular:
        result.status = LogSearchResult::Status::NotRegular;
        result.error = QStringLiteral("Not a log file (%1)").arg(log.kind());
        return result;
    case LogFile::Open::Opened:
        break;
    }
    if (!matcher.isValid())
        return result;

    const bool rawFilter = matcher.hasRawFilter() && rawFilterOn.load(std::memory_order_relaxed);
    Workspace& space = workspace();
    char* buffer = space.buffer.get();
    LogScanner scanner(LogScanner::Options{});
    qint64 base = 0; // the file offset of buffer[0]
    qint64 size = 0; // bytes held
    bool eof = false;
    qsizetype linesBefore = 0; // display lines of the pieces before
    qint64 logLine = 0;        // log lines begun so far
    LogMatch match;
    bool going = true;
    std::vector<std::uint8_t> hidden; // of each entry: its log line is hidden
    bool hidingLine = false;          // the log line under way is
    while (going && !scanner.ended()) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            result.status = LogSearchResult::Status::Stopped;
            break;
        }
        const qint64 done = scanner.keepFrom() - base;
        std::memmove(buffer, buffer + done, std::size_t(size - done));
        size -= done;
        base += done;
        if (!eof) {
            // What is left of the file is asked for exactly, so that its end costs no
            // read that finds nothing.
            const qint64 left = log.openedSize() - (base + size);
            const qint64 room = std::min({ReadPiece, BufferSize - size, left});
            const qint64 got = room > 0 ? log.readAt(base + size, buffer + size, room) : 0;
            // Less than asked for: cut shorter meanwhile, or a read error; the log ends here.
            eof = left <= 0 || (room > 0 && got < room) || got == left;
            size += got;
        }
        std::vector<LogEntry>& entries = space.entries;
        entries.clear();
        scanner.scan(buffer, size, eof, entries);
        if (entries.empty())
            continue;
        result.bytes = entries.back().next();

        if (hiding) {
            // Of every entry, whether its log line is hidden (a long line's pieces go with
            // it), judged in order whatever the raw filter skips.
            hidden.resize(entries.size());
            for (std::size_t e = 0; e < entries.size(); ++e) {
                if (entries[e].kind == LogEntry::Kind::LogLine)
                    hidingLine = hiding->hides(QByteArrayView(buffer + (entries[e].start - base),
                                                              entries[e].end - entries[e].start));
                hidden[e] = hidingLine;
            }
        }

        std::size_t counted = 0; // entries whose log lines are counted in logLine
        // Searches the shown text of entries [from, to), whole render units.
        const auto searchEntries = [&](std::size_t from, std::size_t to) {
            // Their shown text, one line each (a piece of a long line too), joined by '\n'.
            char* const text = space.shown.get();
            char* textEnd = text;
            for (std::size_t i = from; i < to;) {
                std::size_t j = i + 1;
                while (j < to && entries[j].kind != LogEntry::Kind::Piece)
                    ++j;
                if (i > from)
                    *textEnd++ = '\n';
                textEnd = writeShownLines(textEnd,
                                          QByteArrayView(buffer + (entries[i].start - base),
                                                         entries[j - 1].end - entries[i].start),
                                          entries[i].kind == LogEntry::Kind::LogLine, modes);
                i = j;
            }
            const std::string_view shown(text, std::size_t(textEnd - text));

            const char* lineStart = text; // the text of entries[line]
            std::size_t line = from;
            matcher.candidateLines(shown, [&](const char* first, const char* last) {
                if (!going)
                    return;
                line += std::size_t(countByte(lineStart, first, '\n'));
                lineStart = first;
                for (; counted <= line; ++counted)
                    logLine += entries[counted].kind == LogEntry::Kind::LogLine;
                if (hiding && hidden[line])
                    return;
                // A line shows as UTF-8 when its whole unit is valid UTF-8; plain ASCII is.
                const bool alone = entries[line].unitStart &&
                                   (line + 1 == entries.size() || entries[line + 1].unitStart);
                bool utf8 = true;
                if (!alone || findHighByte(first, last) != last) {
                    const char* unitStart = first;
                    for (std::size_t e = line; !entries[e].unitStart; --e)
                        unitStart = previousLineStart(text, unitStart);
                    const char* unitEnd = last;
                    for (std::size_t e = line + 1; e < entries.size() && !entries[e].unitStart; ++e)
                        unitEnd = lineEnd(unitEnd + 1, textEnd);
                    utf8 = isUtf8Text(QByteArrayView(unitStart, unitEnd - unitStart));
                }
                match.spans.clear();
                const QByteArrayView bytes(first, last - first);
                if (matcher.findAll(bytes, utf8, &match.spans) == 0)
                    return;
                match.displayLine = linesBefore + qsizetype(line);
                match.logLine = logLine;
                match.text.assign(first, std::size_t(last - first));
                match.utf8 = utf8;
                going = found(match);
            });
        };
        if (rawFilter) {
            // Only the units whose raw bytes may hold a match get their shown text made.
            const char* rawEnd = buffer + (entries.back().end - base);
            matcher.rawCandidates(
                buffer + (entries.front().start - base), rawEnd, [&](const char* at) {
                    if (!going)
                        return rawEnd;
                    const qint64 offset = base + (at - buffer);
                    const auto after =
                        std::upper_bound(entries.begin(), entries.end(), offset,
                                         [](qint64 o, const LogEntry& e) { return o < e.start; });
                    std::size_t from = std::size_t(after - entries.begin()) - 1;
                    while (from > 0 && !entries[from].unitStart)
                        --from;
                    // The units that follow within a few kilobytes go along: where
                    // matches are many, one pass over them costs less than one a unit.
                    std::size_t to = std::size_t(after - entries.begin());
                    while (to < entries.size() &&
                           (!entries[to].unitStart ||
                            entries[to].start - entries[from].start < RawFilterSpan))
                        ++to;
                    searchEntries(from, to);
                    return to < entries.size() ? buffer + (entries[to].start - base) : rawEnd;
                });
        } else {
            searchEntries(0, entries.size());
        }
        for (; counted < entries.size(); ++counted)
            logLine += entries[counted].kind == LogEntry::Kind::LogLine;
        linesBefore += qsizetype(entries.size());
    }
    if (!going)
        result.status = LogSearchResult::Status::Stopped;
    return result;
}

} // namespace quvix
