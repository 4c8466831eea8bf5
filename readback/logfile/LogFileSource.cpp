#include "LogFileSource.h"

#include "ShownText.h"
#include "TextDecoding.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

namespace quvix {

namespace {

constexpr qint64 ReadPiece = qint64(4) << 20;
constexpr qint64 BufferSize = UnitLimit + ReadPiece;
// A span of units rendered at once: about this many bytes of the file.
constexpr qint64 SpanBytes = qint64(64) << 10;
constexpr qsizetype SpanLines = 2048;
constexpr std::size_t SpansKept = 8;

} // namespace

LogFileSource::LogFileSource(LogFile file, LogModes modes)
    : file_(std::move(file)), modes_(modes), scanner_(LogScanner::Options{}),
      buffer_(BufferSize, BufferSize)
{
}

bool LogFileSource::indexMore(qint64 budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!ended_) {
        // Drop what the scanner is done with; read the next piece after the rest.
        const qint64 done = scanner_.keepFrom() - bufferBase_;
        buffer_.drop(qsizetype(done));
        bufferBase_ += done;
        char* into = buffer_.prepare(ReadPiece);
        const qint64 room = buffer_.room();
        const qint64 got = room > 0 ? file_.readAt(bufferBase_ + buffer_.size(), into, room) : 0;
        buffer_.commit(qsizetype(got));
        entries_.clear();
        scanner_.scan(buffer_.data(), buffer_.size(), got == 0, entries_);
        for (const LogEntry& entry : entries_)
            index_.append(entry);
        if (scanner_.ended()) {
            ended_ = true;
            endedBySub_ = !index_.empty() && index_.at(index_.size() - 1).ending == LineEnd::Sub;
            buffer_.release(); // taken again should the file grow
        }
        // A short read means the end is next: finish rather than leave a small log
        // half read because the machine was busy.
        if (budgetMs >= 0 && got == room && clock.elapsed() >= budgetMs)
            break;
    }
    return !ended_;
}

void LogFileSource::resumeAt(qsizetype line)
{
    spans_.clear();
    LogScanner::Start start;
    if (line < index_.size()) {
        const LogIndex::Line first = index_.at(line);
        const LogIndex::Attributes attributes = index_.attributes(line);
        start = {first.start, first.kind, attributes.stamped, attributes.cut, false};
        index_.truncate(line);
    } else if (line > 0) {
        const LogIndex::Line last = index_.at(line - 1);
        start.offset = last.next();
        start.skipLineFeed = last.ending == LineEnd::CarriageReturn;
    }
    scanner_ = LogScanner(LogScanner::Options{}, start);
    buffer_.release();
    bufferBase_ = start.offset;
    ended_ = false;
    firstChanged_ = line;
}

LogFileSource::Change LogFileSource::checkFile()
{
    if (!ended_)
        return Change::None;
    const qint64 size = file_.size();
    if (readShort_ || size < 0 || size < index_.endOffset() || file_.replaced())
        return Change::Rewritten;
    if (endedBySub_ || size <= index_.endOffset())
        return Change::None;
    // The last unit may go on: index again from its start (a line without its end yet,
    // or one that ended with the file's last byte, a CR that may turn out to be half of
    // a CR LF), or from the end of a complete last line.
    qsizetype from = index_.size();
    if (from > 0) {
        const LineEnd ending = index_.at(from - 1).ending;
        if (ending == LineEnd::None || ending == LineEnd::CarriageReturn)
            from = index_.unitFirst(from - 1);
    }
    resumeAt(from);
    return Change::Appended;
}

void LogFileSource::lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const
{
    index_.lengths(first, count, out);
}

QByteArray LogFileSource::logLineStart(qsizetype i, qsizetype bytes) const
{
    if (i < 0 || i >= index_.size() || index_.kind(i) != LogEntry::Kind::LogLine)
        return {};
    const LogIndex::Line line = index_.at(i);
    QByteArray start(qsizetype(std::min<qint64>(bytes, line.end - line.start)), Qt::Uninitialized);
    start.resize(qsizetype(file_.readAt(line.start, start.data(), start.size())));
    return start;
}

bool LogFileSource::joinsPrevious(qsizetype line) const
{
    return line > 0 && line < index_.size() && index_.kind(line) == LogEntry::Kind::Piece;
}

std::vector<int> LogFileSource::stylesInUse() const
{
    if (!modes_.formatted)
        return {PlainStyle};
    std::vector<int> styles(static_cast<std::size_t>(attr::Count));
    for (int a = 0; a < attr::Count; ++a)
        styles[std::size_t(a)] = a + StyleOffset;
    return styles;
}

// The span that holds the line: kept, or read and rendered now, from the line's unit on.
LogFileSource::Span& LogFileSource::spanFor(qsizetype line)
{
    for (auto& span : spans_) {
        if (line >= span->first && line < span->first + span->lines.lineCount()) {
            span->used = ++spanClock_;
            return *span;
        }
    }
    std::unique_ptr<Span> fresh;
    if (spans_.size() >= SpansKept) {
        auto oldest =
            std::min_element(spans_.begin(), spans_.end(),
                             [](const auto& a, const auto& b) { return a->used < b->used; });
        fresh = std::move(*oldest);
        spans_.erase(oldest);
    } else {
        fresh = std::make_unique<Span>();
    }
    Span& span = *fresh;
    span.first = index_.unitFirst(line);
    span.used = ++spanClock_;
    span.lines.clear();

    // The units from the line's on, up to about SpanBytes of the file.
    struct Unit
    {
        qsizetype first;
        qsizetype end;
        qint64 start;
        qint64 stop; // one past its last line's end
    };
    std::vector<Unit> units;
    LogIndex::Cursor cursor(index_, span.first);
    const qint64 spanStart = cursor.line().start;
    while (!cursor.atEnd()) {
        Unit unit{cursor.lineNumber(), cursor.lineNumber(), cursor.line().start, cursor.line().end};
        do {
            unit.stop = cursor.line().end;
            cursor.advance();
        } while (!cursor.atEnd() && !cursor.line().unitStart);
        unit.end = cursor.lineNumber();
        units.push_back(unit);
        if (unit.end > line &&
            (unit.stop - spanStart >= SpanBytes || unit.end - span.first >= SpanLines))
            break;
    }
    const qint64 spanStop = units.empty() ? spanStart : units.back().stop;
    raw_.resize(std::size_t(spanStop - spanStart));
    const qint64 got = file_.readAt(spanStart, raw_.data(), qint64(raw_.size()));
    if (got < qint64(raw_.size()))
        readShort_ = true; // cut shorter: what was not read shows as nothing
    for (const Unit& unit : units) {
        const qint64 from = std::min(unit.start - spanStart, got);
        const qint64 to = std::min(unit.stop - spanStart, got);
        const LogIndex::Attributes attributes = index_.attributes(unit.first);
        const qsizetype before = span.lines.lineCount();
        span.lines.append(QByteArrayView(raw_.data() + from, to - from),
                          index_.kind(unit.first) == LogEntry::Kind::LogLine, attributes.stamped,
                          attributes.cut, modes_, unit.end - unit.first > 1);
        // A unit gives one display line per indexed line; should the text have changed
        // under it, lines are added empty or dropped so the two still agree.
        const qsizetype want = before + (unit.end - unit.first);
        while (span.lines.lineCount() < want)
            span.lines.append(QByteArrayView(), false, attr::Initial, attr::Initial,
                              LogModes{false, true});
        if (span.lines.lineCount() > want)
            span.lines.truncate(want);
    }
    spans_.push_back(std::move(fresh));
    return *spans_.back();
}

LineView LogFileSource::line(qsizetype i)
{
    if (i < 0 || i >= index_.size())
        return {};
    Span& span = spanFor(i);
    const qsizetype k = i - span.first;
    return LineView{span.lines.lineBytes(k), span.lines.lineRuns(k), span.lines.lineUtf8(k)};
}

QString LogFileSource::lineText(qsizetype i)
{
    const LineView view = line(i);
    return decodeAnsiText(view.text, view.utf8);
}

void LogFileSource::shownText(qsizetype first, qsizetype count, std::string& text,
                              std::vector<std::uint8_t>& utf8)
{
    text.clear();
    utf8.clear();
    first = std::max<qsizetype>(0, first);
    count = std::min(count, index_.size() - first);
    if (count <= 0)
        return;
    // Whole units, so each one's text can be told UTF-8 or not; the lines before first
    // and after the last asked for are dropped at the end.
    const qsizetype from = index_.unitFirst(first);
    const qsizetype to = index_.unitEnd(first + count - 1);
    struct Line
    {
        qint64 start;
        qint64 end;
        LogEntry::Kind kind;
        bool unitStart;
    };
    std::vector<Line> lines;
    lines.reserve(std::size_t(to - from));
    for (LogIndex::Cursor cursor(index_, from); cursor.lineNumber() < to; cursor.advance()) {
        const LogIndex::Line line = cursor.line();
        lines.push_back({line.start, line.end, line.kind, line.unitStart});
    }
    const qint64 start = lines.front().start;
    raw_.resize(std::size_t(lines.back().end - start));
    const qint64 got = file_.readAt(start, raw_.data(), qint64(raw_.size()));
    if (got < qint64(raw_.size())) {
        readShort_ = true; // cut shorter: what was not read shows as nothing
        std::fill(raw_.begin() + std::ptrdiff_t(got), raw_.end(), '\0');
    }
    // A line break between runs that a piece starts, which have no terminator between them.
    text.resize(raw_.size() + lines.size() + std::size_t(ShownTextSlack));
    char* out = text.data();
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != LogEntry::Kind::Piece)
            ++j;
        if (i > 0)
            *out++ = '\n';
        out = writeShownLines(out,
                              QByteArrayView(raw_.data() + (lines[i].start - start),
                                             lines[j - 1].end - lines[i].start),
                              lines[i].kind == LogEntry::Kind::LogLine, modes_);
        i = j;
    }
    text.resize(std::size_t(out - text.data()));

    // Units are valid UTF-8 up to the first that is not: its lines are in the legacy code page.
    utf8.assign(lines.size(), 1);
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* valid = begin;     // valid UTF-8 up to here, at a unit's start
    const char* lineStart = begin; // the start of lines[line]'s text
    std::size_t line = 0;
    for (;;) {
        const char* bad = firstInvalidUtf8(valid, end);
        if (bad == end)
            break;
        for (const char* p = lineStart;
             (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(bad - p))));) {
            ++line;
            lineStart = ++p;
        }
        std::size_t unit = line;
        while (!lines[unit].unitStart)
            --unit;
        for (utf8[unit] = 0; unit + 1 < lines.size() && !lines[unit + 1].unitStart;)
            utf8[++unit] = 0;
        // On past the unit's last line.
        for (; line < unit; ++line)
            lineStart = static_cast<const char*>(
                            std::memchr(lineStart, '\n', std::size_t(end - lineStart))) +
                        1;
        const void* feed = std::memchr(lineStart, '\n', std::size_t(end - lineStart));
        if (!feed)
            break;
        valid = lineStart = static_cast<const char*>(feed) + 1;
        ++line;
    }

    // Only the lines asked for.
    const auto before = std::size_t(first - from);
    const auto wanted = std::size_t(count);
    if (before > 0 || wanted < lines.size()) {
        std::size_t cut = 0;
        for (std::size_t k = 0; k < before; ++k)
            cut = text.find('\n', cut) + 1;
        std::size_t stop = cut;
        for (std::size_t k = 0; k < wanted; ++k) {
            stop = text.find('\n', stop);
            if (stop == std::string::npos) {
                stop = text.size();
                break;
            }
            if (k + 1 < wanted)
                ++stop;
        }
        text = text.substr(cut, stop - cut);
        utf8.erase(utf8.begin(), utf8.begin() + std::ptrdiff_t(before));
        utf8.resize(wanted);
    }
}

qsizetype LogFileSource::memoryUsed() const
{
    qsizetype spans = 0;
    for (const auto& span : spans_)
        spans += span->lines.memoryUsed();
    return qsizetype(index_.memoryUsed()) + spans + qsizetype(raw_.capacity()) +
           buffer_.capacity() + qsizetype(entries_.capacity() * sizeof(LogEntry));
}

} // namespace quvix
