#include "LogExport.h"

#include "BufferedOutput.h"
#include "LinkFinder.h"
#include "LogLines.h"
#include "NativePath.h"
#include "Palette.h"
#include "RenderedUnit.h"
#include "ShownText.h"
#include "TextMatcher.h"
#include "TextDecoding.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quvix {

namespace {

constexpr qint64 ReadPiece = qint64(4) << 20;
// Jobs: a text job's output is about its input's size, an HTML job's many times it.
constexpr qint64 TextJobSize = qint64(256) << 10;
constexpr qint64 HtmlJobSize = qint64(64) << 10;
// The most output a byte of the log can make: three bytes of UTF-8 for a Windows-1252
// byte; in HTML a byte that is a display line of its own or a run of its own (a div and
// a span with every class, and a character reference, and in a link its share of the
// anchor and its escaped address as well).
constexpr std::size_t TextGrowth = 3;
constexpr std::size_t HtmlGrowth = 48;
constexpr std::size_t InFlightLimit = std::size_t(18) << 20;
constexpr std::size_t MaxJobs = 16;
// Written jobs kept for their outputs' room, so that the next ones need not ask for it.
constexpr std::size_t KeptOutputs = 4;
constexpr std::size_t KeptOutputRoom = std::size_t(2) << 20;
constexpr std::size_t SlotCount = 3;
constexpr int MaxThreads = 8;

// UTF-8 of what a byte stands for: the control pictures for control bytes in HTML, and
// the Windows-1252 characters for the upper half.
struct Utf8Of
{
    char bytes[3];
    std::uint8_t length;
};

void putUtf8(Utf8Of& to, char32_t c)
{
    if (c < 0x80) {
        to = {{char(c), 0, 0}, 1};
    } else if (c < 0x800) {
        to = {{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0}, 2};
    } else {
        to = {{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))}, 3};
    }
}

const std::array<Utf8Of, 256>& windows1252()
{
    static const std::array<Utf8Of, 256> table = [] {
        std::array<Utf8Of, 256> t{};
        for (int b = 0; b < 256; ++b)
            putUtf8(t[std::size_t(b)], cp1252ToUnicode(static_cast<unsigned char>(b)));
        return t;
    }();
    return table;
}

// What HTML text needs in place of a byte, or nothing (length 0) where the byte stays.
struct HtmlTable
{
    std::array<std::string, 256> utf8;   // in a unit shown as UTF-8
    std::array<std::string, 256> legacy; // in a unit shown as Windows-1252
};

const HtmlTable& htmlTable()
{
    static const HtmlTable table = [] {
        HtmlTable t;
        for (int b = 0; b < 256; ++b) {
            std::string s;
            if (b < 0x20 || b == 0x7F) {
                // Control bytes as their pictures, as the display shows them apart.
                Utf8Of c{};
                putUtf8(c, b == 0x7F ? 0x2421 : 0x2400 + char32_t(b));
                s.assign(c.bytes, c.length);
            } else if (b == '&') {
                s = "&amp;";
            } else if (b == '<') {
                s = "&lt;";
            } else if (b == '>') {
                s = "&gt;";
            } else if (b == '"') {
                s = "&quot;";
            }
            t.utf8[std::size_t(b)] = s;
            if (b >= 0x80) {
                const Utf8Of& c = windows1252()[std::size_t(b)];
                s.assign(c.bytes, c.length);
            }
            t.legacy[std::size_t(b)] = s;
        }
        return t;
    }();
    return table;
}

// The first byte at or after p that HTML text cannot take as it is: markup characters,
// control bytes and, in Windows-1252 text, the upper half.
const char* nextSpecial(const char* p, const char* end, bool legacy, const std::array<std::string, 256>& table)
{
#ifdef __SSE2__
    const __m128i top = _mm_set1_epi8(0x1F);
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_cmpeq_epi8(_mm_max_epu8(v, top), top);
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quote)));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, del));
        int mask = _mm_movemask_epi8(hit);
        if (legacy)
            mask |= _mm_movemask_epi8(v);
        if (mask)
            return p + __builtin_ctz(unsigned(mask));
    }
#endif
    while (p < end && table[static_cast<unsigned char>(*p)].empty())
        ++p;
    return p;
}

void appendHtml(std::string& out, QByteArrayView bytes, bool utf8, const HtmlTable& tables = htmlTable())
{
    const auto& table = utf8 ? tables.utf8 : tables.legacy;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        const char* q = nextSpecial(p, end, !utf8, table);
        out.append(p, std::size_t(q - p));
        if (q == end)
            break;
        out += table[static_cast<unsigned char>(*q)];
        p = q + 1;
    }
}

QString hex(std::uint32_t rgb)
{
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

int attributeOf(int style)
{
    const int a = style - StyleOffset;
    return a < 0 || a >= attr::Count ? attr::Initial : a;
}

// The opening tag of each style's span, made once.
const std::vector<std::string>& spanOpenings()
{
    static const std::vector<std::string> openings = [] {
        std::vector<std::string> v(static_cast<std::size_t>(attr::Count));
        for (int a = 0; a < attr::Count; ++a)
            v[std::size_t(a)] = "<span class=\"" + spanClasses(a + StyleOffset).toStdString() + "\">";
        return v;
    }();
    return openings;
}

// The start of the line that holds at, which is not before from (lines joined by '\n').
const char* lineStartOf(const char* from, const char* at)
{
#ifdef __GLIBC__
    const void* feed = memrchr(from, '\n', std::size_t(at - from));
    return feed ? static_cast<const char*>(feed) + 1 : from;
#else
    const std::size_t feed = std::string_view(from, std::size_t(at - from)).rfind('\n');
    return feed == std::string_view::npos ? from : from + feed + 1;
#endif
}

// The start of the line before the one that starts at lineStart (lines joined by '\n').
const char* previousLineStart(const char* text, const char* lineStart)
{
    return lineStartOf(text, lineStart - 1); // before the '\n' that ends the line before
}

// The end of the line that goes on from p: the next '\n', or end.
const char* nextLineEnd(const char* p, const char* end)
{
    const void* feed = std::memchr(p, '\n', std::size_t(end - p));
    return feed ? static_cast<const char*>(feed) : end;
}

// A job: a run of whole units of the log, rendered on its own. What a page carries from
// one unit to the next is only whether a display line is under way, and that is so after
// the first unit: so jobs can be rendered apart, on several threads, and written in order.
struct Job
{
    std::vector<LogEntry> entries; // the first starts a unit
    const char* bytes = nullptr;   // the first entry's first byte
    bool started = false;        // a display line is under way before it
    std::size_t slot = 0;        // the read buffer its bytes lie in
    std::size_t worst = 0;       // the most bytes its output can take
    std::string out;             // what it renders to: its first `length` bytes
    std::size_t length = 0;
    bool done = false;           // rendered (guarded by the threads' lock)
};

// Renders jobs into their output: the display lines of one unit after another. A unit
// that starts with a piece goes on with the display line before it.
class PageWriter
{
public:
    PageWriter(const ExportOptions& options)
        : html_(options.format == ExportFormat::Html), modes_{options.formatted, options.stamps}
    {
    }

    void render(Job& job)
    {
        out_ = &job.out;
        length_ = 0;
        if (html_)
            job.out.clear();
        started_ = job.started;
        const LogEntry* const begin = job.entries.data();
        const LogEntry* const end = begin + job.entries.size();
        for (const LogEntry* i = begin; i != end;) {
            const LogEntry* j = i + 1;
            while (j != end && !j->unitStart)
                ++j;
            const char* bytes = job.bytes + (i->start - begin->start);
            if (!html_) {
                // Text: every unit up to the next piece at once.
                while (j != end && j->kind != LogEntry::Kind::Piece)
                    ++j;
                textRun(i, j, bytes);
                i = j;
                continue;
            }
            const QByteArrayView unitBytes(bytes, (j - 1)->end - i->start);
            unit_.render(unitBytes, i->kind == LogEntry::Kind::LogLine, i->attrStamped, i->attrCut, modes_, j - i > 1);
            htmlUnit(unit_, i->kind == LogEntry::Kind::Piece);
            i = j;
        }
        job.length = html_ ? job.out.size() : length_;
        out_ = nullptr;
    }

    // What ends the page's last display line, if one is under way.
    static const char* lastLineEnd(ExportFormat format)
    {
        return format == ExportFormat::Html ? "</div>\n" : "\n";
    }

private:
    // Text: a run of units (entries [first, last): the first starts a unit, none after
    // it is a piece) made into its shown text at once, right into the output; a unit
    // that is no valid UTF-8 is Windows-1252 and is converted.
    void textRun(const LogEntry* first, const LogEntry* last, const char* bytes)
    {
        // The text goes to the output's first length_ bytes; its size only grows, so
        // that its room is not filled anew for every job.
        std::string& out = *out_;
        lineBreak(first->kind == LogEntry::Kind::Piece);
        const QByteArrayView run(bytes, (last - 1)->end - first->start);
        const std::size_t at = length_;
        roomFor(std::size_t(run.size() + ShownTextSlack));
        char* const written = out.data() + at;
        const char* const writtenEnd =
            writeShownLines(written, run, first->kind == LogEntry::Kind::LogLine, modes_);
        const std::size_t length = std::size_t(writtenEnd - written);
        const char* bad = firstInvalidUtf8(written, writtenEnd);
        if (bad == writtenEnd) {
            length_ = at + length;
            return;
        }
        // Some unit is Windows-1252: the shown text goes aside and comes back converted.
        if (length > shownRoom_) {
            shown_ = std::make_unique_for_overwrite<char[]>(length);
            shownRoom_ = length;
        }
        char* const s = shown_.get();
        std::memcpy(s, written, length);
        bad = s + (bad - written);
        out.resize(at);
        const char* const end = s + length;
        const char* done = s;      // written up to here
        const char* lineStart = s; // the start of entry `line`'s text
        const LogEntry* line = first;
        for (;;) {
            // Units are valid UTF-8 up to the first that is not: that one, from its
            // first line to its last, is Windows-1252.
            line += countByte(lineStart, bad, '\n');
            lineStart = lineStartOf(lineStart, bad);
            const char* unitStart = lineStart;
            for (const LogEntry* e = line; !e->unitStart; --e)
                unitStart = previousLineStart(s, unitStart);
            const char* unitEnd = lineStart;
            for (const LogEntry* e = line;;) {
                unitEnd = nextLineEnd(unitEnd, end);
                if (++e == last || e->unitStart || unitEnd == end) {
                    line = e;
                    break;
                }
                ++unitEnd;
            }
            out.append(done, std::size_t(unitStart - done));
            appendAsUtf8(out, QByteArrayView(unitStart, unitEnd - unitStart), false);
            done = unitEnd;
            lineStart = unitEnd < end ? unitEnd + 1 : end;
            bad = firstInvalidUtf8(unitEnd, end);
            if (bad == end)
                break;
        }
        out.append(done, std::size_t(end - done));
        length_ = out.size();
    }

    // Text: room for size more bytes after the first length_.
    void roomFor(std::size_t size)
    {
        std::string& out = *out_;
        if (out.size() < length_ + size)
            out.resize(std::max(length_ + size, 2 * out.size()));
    }

    void htmlUnit(const RenderedUnit& unit, bool goesOn)
    {
        std::string& out = *out_;
        const auto& openings = spanOpenings();
        for (qsizetype k = 0; k < unit.lineCount(); ++k) {
            lineBreak(k == 0 && goesOn);
            const QByteArrayView bytes = unit.lineBytes(k);
            const auto runs = unit.lineRuns(k);
            if (mayHoldLink(bytes)) {
                linkedLine(bytes, runs, unit.lineUtf8(k));
                continue;
            }
            for (std::size_t r = 0; r < runs.size(); ++r) {
                const qsizetype from = runs[r].offset;
                const qsizetype to = r + 1 < runs.size() ? runs[r + 1].offset : bytes.size();
                if (to <= from)
                    continue;
                out += openings[std::size_t(attributeOf(runs[r].style))];
                appendHtml(out, bytes.sliced(from, to - from), unit.lineUtf8(k), tables_);
                out += "</span>";
            }
        }
    }

    // A display line with links: the runs cut at the links' ends, each link an anchor
    // around the spans it covers. A link whose URL does not check out stays text.
    void linkedLine(QByteArrayView bytes, std::span<const StyledRun> runs, bool utf8)
    {
        std::string& out = *out_;
        const auto& openings = spanOpenings();
        links_.clear();
        for (const LinkSpan& link : findLinks(bytes, utf8)) {
            QByteArray href = linkHref(bytes.sliced(link.begin, link.end - link.begin), utf8);
            if (!href.isEmpty())
                links_.push_back({link, std::move(href)});
        }
        std::size_t l = 0;
        bool inLink = false;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const qsizetype runEnd = r + 1 < runs.size() ? runs[r + 1].offset : bytes.size();
            qsizetype from = runs[r].offset;
            while (from < runEnd) {
                qsizetype to = runEnd;
                if (l < links_.size()) {
                    const LinkSpan& span = links_[l].span;
                    if (!inLink && from == span.begin) {
                        out += "<a href=\"";
                        appendHtml(out, QByteArrayView(links_[l].href), true, tables_);
                        out += "\" rel=\"noopener noreferrer nofollow\">";
                        inLink = true;
                    }
                    to = std::min(to, inLink ? span.end : span.begin);
                }
                out += openings[std::size_t(attributeOf(runs[r].style))];
                appendHtml(out, bytes.sliced(from, to - from), utf8, tables_);
                out += "</span>";
                if (inLink && to == links_[l].span.end) {
                    out += "</a>";
                    inLink = false;
                    ++l;
                }
                from = to;
            }
        }
    }

    // A new display line begins, unless a piece goes on with the one under way.
    void lineBreak(bool goesOn)
    {
        if (goesOn && started_)
            return;
        std::string& out = *out_;
        if (html_) {
            if (started_)
                out += "</div>\n";
            out += "<div>";
        } else if (started_) {
            roomFor(1);
            out[length_++] = '\n';
        }
        started_ = true;
    }

    bool html_;
    LogModes modes_;
    std::string* out_ = nullptr;
    std::size_t length_ = 0; // text: the bytes of *out_ written
    bool started_ = false; // a display line is under way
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

// Workers that render the jobs given to them, each with a page writer of its own; the
// caller waits for each job and writes it out in order. They run on the shared thread
// pool, whose threads outlive one export (a process exporting many logs does not start
// threads for each), and end when this is destroyed. A job no worker has taken yet when
// it is waited for is rendered by the caller: it never waits on a busy pool.
class JobThreads
{
public:
    JobThreads(int count, const ExportOptions& options) : running_(count)
    {
        for (int t = 0; t < count; ++t)
            QThreadPool::globalInstance()->start([this, options] { work(options); });
    }
    ~JobThreads()
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        workReady_.notify_all();
        ended_.wait(lock, [this] { return running_ == 0; });
    }
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    void submit(Job& job)
    {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(&job);
            wake = idle_ > 0;
        }
        if (wake) // waking a thread costs a system call: only one that waits
            workReady_.notify_one();
    }
    // Jobs are waited for in the order they were given, so one not taken is the first.
    void waitFor(Job& job, PageWriter& here)
    {
        std::unique_lock lock(mutex_);
        if (!job.done && !queue_.empty() && queue_.front() == &job) {
            queue_.pop_front();
            lock.unlock();
            here.render(job);
            job.done = true;
            return;
        }
        ++waiting_;
        jobDone_.wait(lock, [&job] { return job.done; });
        --waiting_;
    }

private:
    void work(const ExportOptions& options)
    {
        PageWriter page(options);
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_)
                break;
            Job* job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            page.render(*job);
            lock.lock();
            job->done = true;
            if (waiting_ > 0)
                jobDone_.notify_one();
        }
        if (--running_ == 0)
            ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::condition_variable ended_;
    std::deque<Job*> queue_;
    int idle_ = 0;
    int waiting_ = 0;
    int running_;
    bool stopping_ = false;
};

// A read buffer: the bytes of a stretch of the log, from the file offset base on.
struct Slot
{
    std::unique_ptr<char[]> data;
    qint64 capacity = 0;
    qint64 size = 0;
    qint64 base = 0;
    std::size_t jobs = 0;          // its jobs not yet written out
};

} // namespace

QString spanClasses(int style)
{
    const int a = attributeOf(style);
    QString classes = QLatin1Char('f') + QString::number(a & 15) + QStringLiteral(" k") +
                      QString::number((a >> 4) & 15);
    if (a & attr::Bold)
        classes += QStringLiteral(" b");
    if (a & attr::Italic)
        classes += QStringLiteral(" i");
    if (a & attr::Underline)
        classes += QStringLiteral(" u");
    if (a & attr::StrikeOut)
        classes += QStringLiteral(" s");
    return classes;
}

QString htmlStyleSheet()
{
    const auto palette = stylePalette();
    QString css = QStringLiteral("body { background-color: %1; color: #000000; margin: 5px;"
                                 " font-family: \"Quvix\", monospace; font-size: 9pt; }\n"
                                 "div { white-space: pre-wrap; overflow-wrap: anywhere; min-height: 1.2em; }\n")
                      .arg(hex(Silver));
    for (int i = 0; i < 16; ++i)
        css += QStringLiteral(".f%1 { color: %2; }\n").arg(i).arg(hex(palette[std::size_t(i)]));
    for (int i = 0; i < 16; ++i)
        css += QStringLiteral(".k%1 { background-color: %2; }\n").arg(i).arg(hex(palette[std::size_t(i)]));
    css += QStringLiteral(".b { font-weight: bold; }\n.i { font-style: italic; }\n"
                          ".u { text-decoration: underline; }\n.s { text-decoration: line-through; }\n"
                          ".u.s { text-decoration: underline line-through; }\n");
    return css;
}

bool exportLog(const std::filesystem::path& file, const ExportOptions& options, QIODevice& out,
               ExportError* error)
{
    const auto fail = [error](ExportError::Kind kind, const QString& message) {
        if (error)
            *error = ExportError{kind, message};
        return false;
    };
    QFile log;
    QString reason;
    if (!openForReading(log, file, &reason)) // the name's bytes exactly
        return fail(ExportError::Kind::Input, reason);

    BufferedOutput output(out);
    const bool html = options.format == ExportFormat::Html;
    if (html) {
        std::string head = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
        const QByteArray title = pathText(file.filename()).toUtf8();
        appendHtml(head, title, true);
        head += "</title>\n<style>\n" + htmlStyleSheet().toStdString() + "</style>\n</head>\n<body>\n";
        output.buffer() = head;
    }

    // The reading thread reads the log into a few read buffers in turn and scans it into
    // units; the units are cut into jobs, rendered by as many threads as there are
    // cores, and written out in order. A log read at once is rendered here, no thread
    // started. What is in flight is bounded by the most its output can take, as an HTML
    // page can be many times longer than the log.
    const qint64 readSize = options.readSize > 0 ? options.readSize : ReadPiece;
    const qint64 jobSize = options.jobSize > 0 ? options.jobSize : html ? HtmlJobSize : TextJobSize;
    const auto worstOutput = [html](qint64 bytes) {
        return std::size_t(bytes) * (html ? HtmlGrowth : TextGrowth) + 64;
    };
    std::array<Slot, SlotCount> buffers;
    std::deque<Job> jobs;            // rendered or under way, oldest first
    std::deque<Job> spare;           // written out, kept for their room
    Job pending;                     // the next job, taking the scanner's entries
    std::size_t inFlight = 0;        // the most the jobs' outputs can take
    bool started = false;            // some unit has been given to a job
    PageWriter here(options);        // renders when no thread is needed
    std::unique_ptr<JobThreads> threads; // started for a log of more than a read

    // Writes out the oldest job, once it is rendered.
    const auto writeOldest = [&] {
        Job& job = jobs.front();
        if (threads)
            threads->waitFor(job, here);
        output.write(job.out.data(), job.length);
        --buffers[job.slot].jobs;
        inFlight -= job.worst;
        if (spare.size() < KeptOutputs && job.out.capacity() <= KeptOutputRoom &&
            job.entries.capacity() * sizeof(LogEntry) <= KeptOutputRoom) {
            job.entries.clear();
            spare.push_back(std::move(job));
        }
        jobs.pop_front();
        return !output.failed();
    };

    LogScanner scanner(LogScanner::Options{});
    bool eof = false;
    std::size_t current = 0; // the slot read last
    for (std::size_t turn = 0; !scanner.ended(); ++turn) {
        // The next slot, once its jobs are written out, takes the bytes the scanner
        // keeps and then a read's worth more.
        const std::size_t s = turn % SlotCount;
        Slot& slot = buffers[s];
        while (slot.jobs > 0) {
            if (!writeOldest())
                return fail(ExportError::Kind::Output, output.error());
        }
        const Slot& last = buffers[current];
        const qint64 keep = turn == 0 ? 0 : last.base + last.size - scanner.keepFrom();
        // A file of known size is read to its end and a little past it (which finds the
        // end), not a whole read's worth: a small log takes small buffers. (A file that
        // says it is empty and is not, as some system files do, is still read whole.)
        constexpr qint64 SmallRead = qint64(64) << 10;
        const qint64 left = log.isSequential() ? -1 : log.size() - log.pos();
        const qint64 want = keep + (left >= 0 ? std::min(readSize, std::max(left + 1, SmallRead)) : readSize);
        if (slot.capacity < want) {
            // What the log needs, a little more: a small log takes small buffers.
            constexpr qint64 Granule = qint64(64) << 10;
            const qint64 capacity = (want + Granule - 1) / Granule * Granule;
            slot.data = std::make_unique_for_overwrite<char[]>(std::size_t(capacity));
            slot.capacity = capacity;
        }
        if (keep > 0)
            std::memcpy(slot.data.get(), last.data.get() + (scanner.keepFrom() - last.base), std::size_t(keep));
        slot.base = scanner.keepFrom();
        slot.size = keep;
        current = s;
        while (!eof && slot.size < want) {
            const qint64 got = log.read(slot.data.get() + slot.size, want - slot.size);
            if (got <= 0)
                eof = true; // the end, or a read error: the log ends here
            else
                slot.size += got;
        }
        if (!threads && !eof) { // more than a read: worth threads
            const int cores = std::min(QThread::idealThreadCount(), MaxThreads);
            if (cores > 1)
                threads = std::make_unique<JobThreads>(cores, options);
        }

        // The slot is scanned a job's size at a time: the units each step completes
        // make a job (a line is at least a byte, so its entries are bounded too).
        const qint64 slotEnd = slot.base + slot.size;
        // The scanner may have looked past the bytes it keeps (a unit under way): it is
        // given more from where it has looked to, never less.
        for (qint64 given = std::max(slot.base, scanner.scannedTo()); !scanner.ended() && (given < slotEnd || eof);) {
            given = std::min(slotEnd, given + jobSize); // at the end, also with nothing left
            const qint64 from = scanner.keepFrom();
            scanner.scan(slot.data.get() + (from - slot.base), given - from, eof && given == slotEnd, pending.entries);
            if (pending.entries.empty())
                continue;
            const std::size_t worst = worstOutput(pending.entries.back().end - pending.entries.front().start) +
                                      pending.entries.capacity() * sizeof(LogEntry);
            while (!jobs.empty() && (inFlight + worst > InFlightLimit || jobs.size() >= MaxJobs)) {
                if (!writeOldest())
                    return fail(ExportError::Kind::Output, output.error());
            }
            jobs.push_back(std::move(pending));
            pending = Job{};
            if (!spare.empty()) {
                pending = std::move(spare.back());
                spare.pop_back();
            }
            Job& next = jobs.back();
            next.bytes = slot.data.get() + (next.entries.front().start - slot.base);
            next.started = started;
            next.slot = s;
            next.worst = worst;
            next.done = false;
            started = true;
            ++slot.jobs;
            inFlight += worst;
            if (threads) {
                threads->submit(next);
            } else {
                here.render(next);
                if (!writeOldest())
                    return fail(ExportError::Kind::Output, output.error());
            }
        }
    }
    while (!jobs.empty()) {
        if (!writeOldest())
            return fail(ExportError::Kind::Output, output.error());
    }
    threads.reset();
    if (started)
        output.buffer() += PageWriter::lastLineEnd(options.format);
    if (html)
        output.buffer() += "</body>\n</html>\n";
    if (!output.flush())
        return fail(ExportError::Kind::Output, output.error());
    return true;
}

bool isExportCommand(const std::vector<std::string>& arguments)
{
    for (const std::string& a : arguments) {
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
    for (const std::string& a : arguments) {
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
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
        } else {
            usage = true;
        }
    }
    if (usage || !haveFormat || files.size() != 1) {
        err.write("Usage: Readback --export=html|text [--plain] [--stamps] FILE\n"
                  "Writes FILE as the viewer shows it to standard output: as text, or as an HTML page.\n"
                  "  --plain   keep the formatting codes as text instead of rendering them\n"
                  "  --stamps  keep the time stamps at the start of the lines\n");
        return 2;
    }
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
