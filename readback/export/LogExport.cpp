#include "LogExport.h"

#include "BufferedOutput.h"
#include "HtmlPage.h"
#include "LogLines.h"
#include "NativePath.h"
#include "OrderedJobs.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>

namespace quvix {

namespace {

constexpr qint64 ReadPiece = qint64(4) << 20;
// Jobs: a text job's output is about its input's size, an HTML job's many times it.
constexpr qint64 TextJobSize = qint64(256) << 10;
constexpr qint64 HtmlJobSize = qint64(64) << 10;
// The most output a byte of the log can make: three bytes of UTF-8 for a byte of a
// legacy code page; in HTML a byte that is a display line of its own or a run of its own (a div and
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

// A read buffer: the bytes of a stretch of the log, from the file offset base on.
struct Slot
{
    std::unique_ptr<char[]> data;
    qint64 capacity = 0;
    qint64 size = 0;
    qint64 base = 0;
    std::size_t jobs = 0; // its jobs not yet written out
};

} // namespace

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
        head += "</title>\n<style>\n" + htmlStyleSheet(options.dark).toStdString() +
                "</style>\n</head>\n<body>\n";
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
    std::deque<Job> jobs;     // rendered or under way, oldest first
    std::deque<Job> spare;    // written out, kept for their room
    Job pending;              // the next job, taking the scanner's entries
    std::size_t inFlight = 0; // the most the jobs' outputs can take
    bool started = false;     // some unit has been given to a job
    PageWriter here(options); // renders when no thread is needed
    // Jobs are rendered on threads for a log of more than a read, each thread with a page
    // writer of its own; a job no thread has taken yet when it is due is rendered here.
    std::unique_ptr<OrderedJobs<Job>> threads;

    // Writes out the oldest job, once it is rendered.
    const auto writeOldest = [&] {
        Job& job = jobs.front();
        if (threads && !threads->waitFor(job))
            here.render(job);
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
    const LineHiding* hiding =
        options.hiding && options.hiding->active() ? options.hiding.get() : nullptr;
    bool hidingLine = false; // the log line under way is left out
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
        const qint64 want =
            keep + (left >= 0 ? std::min(readSize, std::max(left + 1, SmallRead)) : readSize);
        if (slot.capacity < want) {
            // What the log needs, a little more: a small log takes small buffers.
            constexpr qint64 Granule = qint64(64) << 10;
            const qint64 capacity = (want + Granule - 1) / Granule * Granule;
            slot.data = std::make_unique_for_overwrite<char[]>(std::size_t(capacity));
            slot.capacity = capacity;
        }
        if (keep > 0)
            std::memcpy(slot.data.get(), last.data.get() + (scanner.keepFrom() - last.base),
                        std::size_t(keep));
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
                threads = std::make_unique<OrderedJobs<Job>>(
                    *QThreadPool::globalInstance(), cores, [&options] {
                        return [page = std::make_shared<PageWriter>(options)](Job& job) {
                            page->render(job);
                        };
                    });
        }

        // The slot is scanned a job's size at a time: the units each step completes
        // make a job (a line is at least a byte, so its entries are bounded too).
        const qint64 slotEnd = slot.base + slot.size;
        // The scanner may have looked past the bytes it keeps (a unit under way): it is
        // given more from where it has looked to, never less.
        for (qint64 given = std::max(slot.base, scanner.scannedTo());
             !scanner.ended() && (given < slotEnd || eof);) {
            given = std::min(slotEnd, given + jobSize); // at the end, also with nothing left
            const qint64 from = scanner.keepFrom();
            const std::size_t before = pending.entries.size();
            scanner.scan(slot.data.get() + (from - slot.base), given - from,
                         eof && given == slotEnd, pending.entries);
            if (hiding) {
                // A log line hidden goes whole, all its display lines and units.
                const auto hidden = [&](const LogEntry& entry) {
                    if (entry.kind == LogEntry::Kind::LogLine)
                        hidingLine = hiding->hides(QByteArrayView(
                            slot.data.get() + (entry.start - slot.base), entry.end - entry.start));
                    return hidingLine;
                };
                pending.entries.erase(std::remove_if(pending.entries.begin() + qsizetype(before),
                                                     pending.entries.end(), hidden),
                                      pending.entries.end());
            }
            if (pending.entries.empty())
                continue;
            const std::size_t worst =
                worstOutput(pending.entries.back().end - pending.entries.front().start) +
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

} // namespace quvix
