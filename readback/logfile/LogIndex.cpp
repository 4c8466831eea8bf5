/*
 * Packs each line into a byte of flags and a variable-length number, and gets offsets back by
 * adding up. Only a block's first line has its start stored; a Cursor begins there, adds lengths
 * and line ends up to the wanted line, then steps on line by line. This holds only while lines are
 * appended without gaps. truncate() cuts all the stores to the same line, so that appending can go
 * on from there.
 */
#include "LogIndex.h"

#include <algorithm>

namespace quvix {

namespace {
constexpr std::size_t BlockLines = std::size_t(1) << LogIndex::BlockBits;
// Flags: kind in bits 0-1, the line's end in bits 2-4, unit start in bit 5.
constexpr std::uint8_t UnitStartFlag = 0x20;

LogEntry::Kind kindOf(std::uint8_t flags)
{
    return LogEntry::Kind(flags & 3);
}
LineEnd endingOf(std::uint8_t flags)
{
    return LineEnd((flags >> 2) & 7);
}
} // namespace

std::uint8_t LogIndex::packFlags(const LogEntry& entry)
{
    // The kind must stay below 4 and the ending below 8, or they would run into the neighbouring
    // bits.
    return std::uint8_t(std::uint8_t(entry.kind) | (std::uint8_t(entry.ending) << 2) |
                        (entry.unitStart ? UnitStartFlag : 0));
}

void LogIndex::append(const LogEntry& entry)
{
    const std::size_t i = flags_.size();
    if ((i & (BlockLines - 1)) == 0)
        blocks_.push_back(Block{entry.start, bytes_.size()});
    flags_.push_back(packFlags(entry));
    std::uint64_t length = std::uint64_t(entry.end - entry.start);
    // Seven bits a byte, lowest first, the top bit set while more follow: 300 gives 0xAC, 0x02.
    while (length >= 0x80) {
        bytes_.push_back(std::uint8_t(length | 0x80));
        length >>= 7;
    }
    bytes_.push_back(std::uint8_t(length));
    // Units that start with a log line get no checkpoint; attributes() answers with the initial
    // words for them.
    if (entry.unitStart && entry.kind != LogEntry::Kind::LogLine)
        checkpoints_.push_back(
            Checkpoint{qsizetype(i), Attributes{entry.attrStamped, entry.attrCut}});
    end_ = entry.next();
}

// Leaves pos at the next length, so calls can follow one another: 0xAC, 0x02 gives 44 + (2 << 7) =
// 300.
std::uint64_t LogIndex::decodeLength(std::size_t& pos) const
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = bytes_[pos++];
        value |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return value;
    }
}

// Decodes up to 128 lengths, so a run of lines is better read with one Cursor. Past the end it
// gives a default Line.
LogIndex::Line LogIndex::at(qsizetype i) const
{
    Cursor cursor(*this, i);
    return cursor.line();
}

void LogIndex::lengths(qsizetype first, qsizetype count, std::uint64_t* out) const
{
    Cursor cursor(*this, first);
    // Entries of out beyond the last line are left as they were.
    for (qsizetype k = 0; k < count && !cursor.atEnd(); ++k, cursor.advance()) {
        const Line line = cursor.line();
        out[k] = std::uint64_t(line.end - line.start);
    }
}

bool LogIndex::unitStart(qsizetype i) const
{
    return flags_[std::size_t(i)] & UnitStartFlag;
}

LogEntry::Kind LogIndex::kind(qsizetype i) const
{
    return kindOf(flags_[std::size_t(i)]);
}

qsizetype LogIndex::unitFirst(qsizetype i) const
{
    while (i > 0 && !unitStart(i))
        --i;
    return i;
}

qsizetype LogIndex::unitEnd(qsizetype i) const
{
    const qsizetype n = size();
    ++i;
    while (i < n && !unitStart(i))
        ++i;
    return i;
}

LogIndex::Attributes LogIndex::attributes(qsizetype unitFirstLine) const
{
    // append() adds checkpoints in line order, as the binary search needs.
    const auto it =
        std::lower_bound(checkpoints_.begin(), checkpoints_.end(), unitFirstLine,
                         [](const Checkpoint& c, qsizetype line) { return c.line < line; });
    if (it != checkpoints_.end() && it->line == unitFirstLine)
        return it->attributes;
    return Attributes{};
}

void LogIndex::truncate(qsizetype n)
{
    if (n >= size())
        return;
    if (n <= 0) {
        clear();
        return;
    }
    // Read before the stores are cut; its next() becomes the new end.
    const Line last = at(n - 1);
    // Where the length of line n lies in the byte store: decode up to it in its block.
    const std::size_t block = std::size_t(n) >> BlockBits;
    std::size_t pos = 0;
    if (block < blocks_.size()) {
        pos = blocks_[block].pos;
        for (std::size_t k = block << BlockBits; k < std::size_t(n); ++k)
            decodeLength(pos);
    } else {
        pos = bytes_.size();
    }
    blocks_.truncate((std::size_t(n) + BlockLines - 1) >> BlockBits);
    bytes_.truncate(pos);
    flags_.truncate(std::size_t(n));
    while (!checkpoints_.empty() && checkpoints_.back().line >= n)
        checkpoints_.pop_back();
    end_ = last.next();
}

void LogIndex::clear()
{
    flags_.clear();
    bytes_.clear();
    blocks_.clear();
    checkpoints_.clear();
    end_ = 0;
}

std::size_t LogIndex::memoryUsed() const
{
    return flags_.memoryUsed() + bytes_.memoryUsed() + blocks_.memoryUsed() +
           checkpoints_.capacity() * sizeof(Checkpoint);
}

LogIndex::Cursor::Cursor(const LogIndex& index, qsizetype line)
    : index_(index), line_(std::max<qsizetype>(0, line))
{
    // Past the end there may be no block to read; current_ keeps its defaults.
    if (atEnd())
        return;
    const std::size_t block = std::size_t(line_) >> BlockBits;
    pos_ = index_.blocks_[block].pos;
    start_ = index_.blocks_[block].start;
    for (std::size_t k = block << BlockBits; k < std::size_t(line_); ++k) {
        const std::uint64_t length = index_.decodeLength(pos_);
        start_ += qint64(length) + lineEndLength(endingOf(index_.flags_[k]));
    }
    decode();
}

void LogIndex::Cursor::decode()
{
    const std::uint8_t flags = index_.flags_[std::size_t(line_)];
    const std::uint64_t length = index_.decodeLength(pos_);
    current_.start = start_;
    current_.end = start_ + qint64(length);
    current_.kind = kindOf(flags);
    current_.ending = endingOf(flags);
    current_.unitStart = flags & UnitStartFlag;
}

void LogIndex::Cursor::advance()
{
    ++line_;
    // Taken before decode() overwrites current_. pos_ already stands at the next length, even
    // across a block's edge, as the lengths lie in one run.
    start_ = current_.next();
    if (!atEnd())
        decode();
}

} // namespace quvix
