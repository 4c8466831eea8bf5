/*
 * Collects matching lines chunk by chunk and answers questions about them by row. Lines are looked
 * at in rising order and dropped only from the end, so the entries stay sorted, which the binary
 * search in rowAtOrAfter relies on. Entries, checkpoints, large counts and the total must change
 * together, as append and dropFrom do.
 */
#include "MatchingLines.h"

#include "TextSource.h"

#include <QElapsedTimer>

#include <algorithm>

namespace quvix {

void MatchingLines::clear()
{
    dropFrom(0);
}

void MatchingLines::append(qsizetype line, qint64 matches)
{
    const std::size_t row = entries_.size();
    // True for rows 0, 1024, 2048 and so on. The total is stored before this row's matches are
    // added, so it counts the rows before it only.
    if ((row & ((std::size_t(1) << CheckpointBits) - 1)) == 0)
        checkpoints_.push_back(total_);
    const auto count = std::uint64_t(matches);
    // A packed count of CountMax (16777215) means "look in large_", so a count of exactly that is
    // kept aside too.
    if (count >= CountMax)
        large_.emplace(qsizetype(row), matches);
    entries_.push_back((std::uint64_t(line) & LineMask) | (std::min(count, CountMax) << LineBits));
    total_ += matches;
}

qint64 MatchingLines::matchesIn(qsizetype row) const
{
    const std::uint64_t count = entries_[std::size_t(row)] >> LineBits;
    if (count < CountMax)
        return qint64(count);
    return large_.at(row);
}

qint64 MatchingLines::matchesBefore(qsizetype row) const
{
    if (row >= size())
        return total_;
    // For row 2050 this is 2048: checkpoint 2 is read and rows 2048 and 2049 are added, never more
    // than 1023 rows.
    const qsizetype first = row & ~((qsizetype(1) << CheckpointBits) - 1);
    qint64 before = checkpoints_[std::size_t(first >> CheckpointBits)];
    for (qsizetype r = first; r < row; ++r)
        before += matchesIn(r);
    return before;
}

qsizetype MatchingLines::rowAtOrAfter(qsizetype line) const
{
    qsizetype low = 0;
    qsizetype high = size();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (this->line(mid) < line)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

qsizetype MatchingLines::rowOf(qsizetype line) const
{
    const qsizetype row = rowAtOrAfter(line);
    return row < size() && this->line(row) == line ? row : -1;
}

void MatchingLines::dropFrom(qsizetype line)
{
    // Moves back even when no row is dropped, because changed lines without a match must be looked
    // at again too.
    looked_ = std::min(looked_, std::max<qsizetype>(0, line));
    const qsizetype row = rowAtOrAfter(line);
    if (row >= size())
        return;
    // Must come before the truncation, as it reads the entries and checkpoints.
    total_ = matchesBefore(row);
    entries_.truncate(std::size_t(row));
    // Rounded up: 1025 rows keep two checkpoints, 1024 keep one, and the next append adds the
    // second.
    checkpoints_.resize(
        std::size_t((row + (qsizetype(1) << CheckpointBits) - 1) >> CheckpointBits));
    large_.erase(large_.lower_bound(row), large_.end());
}

qsizetype MatchingLines::lookThrough(TextSource& source, const TextMatcher& matcher,
                                     qint64 budgetMs)
{
    if (!matcher.isValid())
        return 0;
    QElapsedTimer clock;
    clock.start();
    const qsizetype lines = source.lineCount();
    const qsizetype before = size();
    while (looked_ < lines) {
        // A chunk of about a megabyte of lines, looked through as one text: only the
        // lines that may hold a match are looked at one by one.
        qsizetype count = std::min<qsizetype>(ChunkLines, lines - looked_);
        lengths_.resize(std::size_t(count));
        source.lengthBounds(looked_, count, lengths_.data());
        std::uint64_t bytes = 0;
        for (qsizetype k = 0; k < count; ++k) {
            // One more for the line feed. The line that reaches the limit is still taken, so a
            // line longer than a chunk cannot stop the progress.
            bytes += lengths_[std::size_t(k)] + 1;
            if (bytes >= ChunkBytes) {
                count = k + 1;
                break;
            }
        }
        source.shownText(looked_, count, text_, utf8_);
        qsizetype line = looked_;
        const char* lineStart = text_.data();
        matcher.candidateLines(text_, [&](const char* first, const char* last) {
            // The line number comes from the line feeds passed since the last candidate.
            line += countByte(lineStart, first, '\n');
            lineStart = first;
            const auto k = std::size_t(line - looked_);
            if (k >= utf8_.size())
                return;
            if (const qsizetype found =
                    matcher.findAll(QByteArrayView(first, last - first), utf8_[k]))
                append(line, found);
        });
        looked_ += count;
        // Checked after the chunk, so a budget of 0 still gets one done.
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
    }
    return size() - before;
}

std::size_t MatchingLines::memoryUsed() const
{
    return entries_.memoryUsed() + checkpoints_.capacity() * sizeof(qint64) + large_.size() * 48;
}

} // namespace quvix
