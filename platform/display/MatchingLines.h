#pragma once

// The lines of a text that hold a match, and how many matches each holds: what a count
// of matches keeps, and what a view of only the matching lines shows. The text is looked
// through a chunk of lines at a time (lookThrough), so a caller can spread the work over
// the event loop; lines appended later are looked at when asked again, and lines that
// changed are dropped (dropFrom) to be looked at anew.
//
// A matching line takes 8 bytes: its line number and its match count packed in one word
// (a count too large for its bits kept aside), plus a running total every 1024 lines, so
// the number of a match in the whole text is found without a second array.
//
// Rows are the matching lines in order, from 0; row r is line line(r) of the text.

#include "ChunkedArray.h"
#include "TextMatcher.h"

#include <QtGlobal>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quvix {

class TextSource;

class MatchingLines
{
public:
    // Forgets what was found; the text is looked through again from its first line.
    void clear();
    // Looks through the lines from lookedTo() on, a chunk of about ChunkBytes at a time,
    // until the source's last line or until budgetMs have passed (at least one chunk;
    // -1: no limit). Returns the number of matching lines found by this call.
    qsizetype lookThrough(TextSource& source, const TextMatcher& matcher, qint64 budgetMs = -1);
    // Lines before this one have been looked at.
    qsizetype lookedTo() const { return looked_; }
    // Lines from `line` on are new or changed: what was found in them goes.
    void dropFrom(qsizetype line);

    // Matching lines found, and matches in them.
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool empty() const { return entries_.size() == 0; }
    qint64 total() const { return total_; }
    // The line of a row, and its matches.
    qsizetype line(qsizetype row) const { return qsizetype(entries_[std::size_t(row)] & LineMask); }
    qint64 matchesIn(qsizetype row) const;
    // Matches in the rows before a row (the number of its first match, from 0).
    qint64 matchesBefore(qsizetype row) const;
    // The first row whose line is `line` or later (size() when none).
    qsizetype rowAtOrAfter(qsizetype line) const;
    // The row of a line, or -1 when the line holds no match (or is not looked at yet).
    qsizetype rowOf(qsizetype line) const;
    // Bytes the lines found take.
    std::size_t memoryUsed() const;

    static constexpr qsizetype ChunkLines = 8192;
    static constexpr std::uint64_t ChunkBytes = std::uint64_t(1) << 20;

private:
    static constexpr int LineBits = 40;
    static constexpr std::uint64_t LineMask = (std::uint64_t(1) << LineBits) - 1;
    static constexpr std::uint64_t CountMax = (std::uint64_t(1) << (64 - LineBits)) - 1;
    static constexpr int CheckpointBits = 10;

    void append(qsizetype line, qint64 matches);

    ChunkedArray<std::uint64_t, 13> entries_; // line | min(matches, CountMax) << LineBits
    std::vector<qint64> checkpoints_;         // matches before row k << CheckpointBits
    std::map<qsizetype, qint64> large_;       // rows with CountMax matches or more
    qint64 total_ = 0;
    qsizetype looked_ = 0;
    std::vector<std::uint64_t> lengths_;
    std::string text_;               // a chunk's text
    std::vector<std::uint8_t> utf8_; // and which of its lines are UTF-8
};

} // namespace quvix
