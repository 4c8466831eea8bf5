#pragma once

// LogIndex: where each display line of a log file lies, kept compactly so that a log of
// any size can be shown without holding its text. About 2.3 bytes a line: the length of
// each line as a variable-length number, a byte of flags, and every 128 lines the
// offset where they start. Storage grows in fixed chunks, never by copying what it
// holds. The attribute words at unit starts inside long log lines are kept beside.

#include "ChunkedArray.h"
#include "LogLines.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <vector>

namespace quvix {

class LogIndex
{
public:
    static constexpr int BlockBits = 7; // lines per block: 128

    struct Line
    {
        qint64 start = 0;
        qint64 end = 0;
        LogEntry::Kind kind = LogEntry::Kind::LogLine;
        LineEnd ending = LineEnd::None;
        bool unitStart = true;
        qint64 next() const { return end + lineEndLength(ending); }
    };
    struct Attributes
    {
        std::uint16_t stamped = attr::Initial;
        std::uint16_t cut = attr::Initial;
    };

    // Appends a line; its start is the previous line's next() (the first may start
    // anywhere).
    void append(const LogEntry& entry);
    qsizetype size() const { return qsizetype(flags_.size()); }
    bool empty() const { return flags_.size() == 0; }
    Line at(qsizetype i) const;
    // The next() of the last line: where the log goes on.
    qint64 endOffset() const { return end_; }
    // The length of lines [first, first + count), into out.
    void lengths(qsizetype first, qsizetype count, std::uint64_t* out) const;
    bool unitStart(qsizetype i) const;
    LogEntry::Kind kind(qsizetype i) const;
    // The unit that holds line i: its first line, and one past its last.
    qsizetype unitFirst(qsizetype i) const;
    qsizetype unitEnd(qsizetype i) const;
    // The attribute words at the start of the unit that starts at line i.
    Attributes attributes(qsizetype unitFirstLine) const;
    // Drops the lines from n on.
    void truncate(qsizetype n);
    void clear();
    std::size_t memoryUsed() const;

    // Reads lines one after another from a given line, cheaply.
    class Cursor
    {
    public:
        Cursor(const LogIndex& index, qsizetype line);
        bool atEnd() const { return line_ >= index_.size(); }
        qsizetype lineNumber() const { return line_; }
        Line line() const { return current_; }
        void advance();

    private:
        void decode();
        const LogIndex& index_;
        qsizetype line_;
        std::size_t pos_ = 0; // of the next length in the byte store
        qint64 start_ = 0;    // of line_
        Line current_;
    };

private:
    struct Block
    {
        qint64 start;      // offset of the block's first line
        std::uint64_t pos; // of its first length in bytes_
    };
    static std::uint8_t packFlags(const LogEntry& entry);
    std::uint64_t decodeLength(std::size_t& pos) const;

    ChunkedArray<std::uint8_t> flags_;
    ChunkedArray<std::uint8_t> bytes_; // the lengths, LEB128
    ChunkedArray<Block, 12> blocks_;
    struct Checkpoint
    {
        qsizetype line;
        Attributes attributes;
    };
    std::vector<Checkpoint> checkpoints_; // unit starts inside log lines, in order
    qint64 end_ = 0;
};

} // namespace quvix
