/*
 * Turns rows into lines of a whole log and back while some lines are left out. lookThrough judges
 * the lines in order and appends the hidden ones to a sorted list; binary searches on that list
 * serve the methods that read text, lengths and joins from the whole log. setHiding and
 * wholeChanged throw judgements away, so lookThrough has to run again after them. A row number
 * holds only until the list changes.
 */
#include "VisibleText.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

namespace quvix {

VisibleText::VisibleText(std::shared_ptr<LogFileSource> whole) : whole_(std::move(whole)) {}

void VisibleText::setHiding(std::shared_ptr<const LineHiding> hiding, bool stampsShown)
{
    // Rules that would hide nothing count as no rules, which spares lookThrough from making any
    // text.
    hiding_ = hiding && hiding->active() ? std::move(hiding) : nullptr;
    stampsShown_ = stampsShown;
    hidden_.clear();
    looked_ = 0;
    hidingLine_ = false;
}

qsizetype VisibleText::hiddenBefore(qsizetype line) const
{
    qsizetype low = 0;
    qsizetype high = hiddenLines();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (qsizetype(hidden_[std::size_t(mid)]) < line)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool VisibleText::isHidden(qsizetype line) const
{
    const qsizetype i = hiddenBefore(line);
    return i < hiddenLines() && qsizetype(hidden_[std::size_t(i)]) == line;
}

// Hidden line i has hidden[i] - i lines shown before it, which never falls as i grows:
// the hidden lines before row r's line are those with at most r shown before them.
qsizetype VisibleText::wholeLine(qsizetype row) const
{
    if (row < 0)
        return -1;
    qsizetype low = 0;
    qsizetype high = hiddenLines();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (qsizetype(hidden_[std::size_t(mid)]) - mid <= row)
            low = mid + 1;
        else
            high = mid;
    }
    const qsizetype line = row + low;
    return line < whole_->lineCount() ? line : -1;
}

qsizetype VisibleText::rowAtOrAfter(qsizetype line) const
{
    return line - hiddenBefore(line);
}

qsizetype VisibleText::lineCount() const
{
    return whole_->lineCount() - hiddenLines();
}

void VisibleText::lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const
{
    if (hidden_.size() == 0) {
        whole_->lengthBounds(first, count, out);
        return;
    }
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype line = wholeLine(first + k);
        // A row past the end gets 0, so every element of out is set.
        out[k] = 0;
        if (line >= 0)
            whole_->lengthBounds(line, 1, out + k);
    }
}

bool VisibleText::joinsPrevious(qsizetype row) const
{
    // A piece's log line is hidden or shown whole: the row before is its own line.
    const qsizetype line = wholeLine(row);
    // The test for above 0 also catches the -1 of a row past the end.
    return line > 0 && whole_->joinsPrevious(line);
}

LineView VisibleText::line(qsizetype row)
{
    const qsizetype line = wholeLine(row);
    if (line < 0)
        return {};
    return whole_->line(line);
}

void VisibleText::shownText(qsizetype first, qsizetype count, std::string& text,
                            std::vector<std::uint8_t>& utf8)
{
    if (hidden_.size() == 0) {
        whole_->shownText(first, count, text, utf8);
        return;
    }
    text.clear();
    utf8.clear();
    std::string part;
    std::vector<std::uint8_t> partUtf8;
    for (qsizetype row = first; row < first + count;) {
        const qsizetype line = wholeLine(row);
        if (line < 0)
            break;
        // The lines shown one after another from there, up to the next hidden one.
        const qsizetype next = hiddenBefore(line);
        const qsizetype until =
            next < hiddenLines() ? qsizetype(hidden_[std::size_t(next)]) : whole_->lineCount();
        const qsizetype run = std::min(until - line, first + count - row);
        whole_->shownText(line, run, part, partUtf8);
        if (row > first)
            text += '\n';
        text += part;
        utf8.insert(utf8.end(), partUtf8.begin(), partUtf8.end());
        row += run;
    }
}

qsizetype VisibleText::lookThrough(qint64 budgetMs)
{
    const qsizetype lines = whole_->lineCount();
    if (!hiding_) {
        looked_ = lines;
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    qsizetype firstChanged = -1;
    const LogIndex& index = whole_->index();
    while (looked_ < lines) {
        // About a megabyte of lines, their shown text made at once.
        qsizetype count = std::min<qsizetype>(ChunkLines, lines - looked_);
        lengths_.resize(std::size_t(count));
        whole_->lengthBounds(looked_, count, lengths_.data());
        std::uint64_t bytes = 0;
        for (qsizetype k = 0; k < count; ++k) {
            bytes += lengths_[std::size_t(k)] + 1;
            // The line that reaches the limit is still taken, so a single line longer than a chunk
            // cannot stop the progress.
            if (bytes >= ChunkBytes) {
                count = k + 1;
                break;
            }
        }
        whole_->shownText(looked_, count, text_, utf8_);
        const char* p = text_.data();
        const char* const end = p + text_.size();
        for (qsizetype k = 0; k < count; ++k) {
            const void* feed = std::memchr(p, '\n', std::size_t(end - p));
            const char* lineEnd = feed ? static_cast<const char*>(feed) : end;
            const qsizetype line = looked_ + k;
            // Only the first line of a log line is judged. The lines that go with it reuse
            // hidingLine_, which is a member so that it carries over to the next chunk and the
            // next call.
            if (index.kind(line) == LogEntry::Kind::LogLine)
                hidingLine_ = hiding_->hides(QByteArrayView(p, lineEnd - p), stampsShown_);
            if (hidingLine_) {
                if (firstChanged < 0)
                    firstChanged = line - hiddenLines();
                hidden_.push_back(std::uint64_t(line));
            }
            p = lineEnd < end ? lineEnd + 1 : end;
        }
        looked_ += count;
        // The clock is read only after a whole chunk, so even a budget of 0 makes some progress.
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
    }
    return firstChanged;
}

qsizetype VisibleText::wholeChanged(qsizetype line)
{
    line = std::max<qsizetype>(0, line);
    hidden_.truncate(std::size_t(hiddenBefore(line)));
    // Lines not yet judged stay so: a change further down must not move looked_ forward.
    looked_ = std::min(looked_, line);
    // When judging starts again at `line`, it may be the continuation of a log line, which then
    // follows the state of the line before.
    hidingLine_ = line > 0 && isHidden(line - 1);
    return rowAtOrAfter(line);
}

} // namespace quvix
