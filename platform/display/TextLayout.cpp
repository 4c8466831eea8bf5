/*
 * Turns styles into font width tables, styled lines into row starts, and row counts into sums that
 * lead from lines to rows and back. StyleSet::snapshot has to run first, since measure, wrapLine
 * and countRows reach their widths through StyleSet::font. countRows settles lines that fit and
 * hands those that overflow to wrapLine, which calls measure for the text it carries over to the
 * next row. RowMap reads no text: it holds the counts it is given, keeps a sum for each group as
 * they change, and rebuilds the running totals on the first query after a change.
 */
#include "TextLayout.h"

#include "ControlGlyphs.h"
#include "StyleTable.h"
#include "TextDecoding.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace quvix::layout {

namespace {

// The table is filled at compile time. Its delimiters are all ASCII, so no byte from 0x80 up is
// ever one, which the backward search in wrapLine relies on for UTF-8.
constexpr std::array<bool, 256> delimiterBytes()
{
    std::array<bool, 256> t{};
    for (const char c : {' ', '.', ';', ',', ':', '(', ')', '{', '}', '"', '-'})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr std::array<bool, 256> IsDelimiterByte = delimiterBytes();

// Where run r of a line ends.
std::uint32_t runEnd(const LineView& line, std::size_t r)
{
    return r + 1 < line.runs.size() ? line.runs[r + 1].offset : std::uint32_t(line.text.size());
}

} // namespace

bool isWordDelimiter(unsigned char byte)
{
    return IsDelimiterByte[byte];
}

Char decodeChar(const unsigned char* p, const unsigned char* end, bool utf8)
{
    const DecodedChar c = utf8 ? decodeUtf8Char(p, end) : legacyCodePage().decodeChar(p, end);
    return {c.cp, c.length};
}

namespace {

// Where a row that starts at from and overflows at at may break in a line not UTF-8 in a
// double-byte code page: after its last delimiter that is a character of its own, or
// from when there is none. The second byte of a character may look like a delimiter, so
// the characters are read forward from the row's start, once.
std::uint32_t lastBreakInPairs(const unsigned char* bytes, std::uint32_t from, std::uint32_t at)
{
    const CodePage& legacy = legacyCodePage();
    std::uint32_t found = from;
    for (std::uint32_t p = from; p < at;) {
        // p stands on the first byte of a character here, so a match is a real delimiter and not
        // the second half of a pair.
        if (IsDelimiterByte[bytes[p]]) {
            // The break lies after the delimiter, which stays at the end of its row.
            found = ++p;
            continue;
        }
        p += std::uint32_t(legacy.decodeChar(bytes + p, bytes + at).length);
    }
    return found;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Fonts

FontEntry::FontEntry(const QFont& f) : font(f), metrics(f)
{
    // The order matters: the control box width comes from the height, and measure() returns that
    // box for control characters when the loop below fills the byte table.
    ascent = metrics.ascent();
    height = metrics.height();
    controlWidth = std::int32_t(toFixed(glyphs::controlWidth(height)));
    const CodePage& legacy = legacyCodePage();
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = legacy.byteChar(std::uint8_t(b));
        byteWidth[b] = measure(cp);
        maxByteWidth = std::max(maxByteWidth, byteWidth[b]);
    }
}

// Measures one character alone, so its neighbours cannot change the result; control characters
// take the width of their box instead of the font's glyph.
std::int32_t FontEntry::measure(char32_t cp) const
{
    if (glyphs::isControl(cp))
        return controlWidth;
    QString s;
    s.append(QChar::fromUcs4(cp));
    return std::int32_t(toFixed(metrics.horizontalAdvance(s)));
}

// Measures each character once and remembers it. The table for the first plane holds 65536 entries
// and is made only when a font first needs it; -1 marks an entry not measured yet. Code points
// from 0x10000 up go to the hash map.
std::int32_t FontEntry::charWidth(char32_t cp)
{
    if (cp < 0x10000) {
        if (bmp_.empty())
            bmp_.assign(0x10000, -1);
        std::int32_t& w = bmp_[cp];
        if (w < 0)
            w = measure(cp);
        return w;
    }
    auto it = astral_.find(cp);
    if (it == astral_.end())
        it = astral_.emplace(cp, measure(cp)).first;
    return it->second;
}

// Replaces the fonts, so references got earlier from font() are dead afterwards. The looks must be
// complete, default included, before font() is called for the sums further down.
void StyleSet::snapshot(const TRVStyle* table, const std::vector<int>& inUse)
{
    fonts_.clear();
    looks_.clear();
    key_.clear();
    QHash<QString, int> byKey;
    // Styles that differ only in colour share one FontEntry, and so its measured widths.
    auto fontIndex = [&](const TFontInfo& info) {
        const QString key = info.fontName + QLatin1Char('/') + QString::number(info.size) +
                            QLatin1Char('/') + QString::number(info.pixelSize) + QLatin1Char('/') +
                            QString::number(int(info.bold) | int(info.italic) << 1 |
                                            int(info.underline) << 2 | int(info.strikeOut) << 3);
        // Added before the lookup, so the key gets an entry for every style in order, even when
        // fonts are shared. Colours are left out because they do not move row breaks.
        key_.push_back(key);
        auto it = byKey.constFind(key);
        if (it != byKey.constEnd())
            return it.value();
        fonts_.push_back(std::make_unique<FontEntry>(info.font()));
        const int index = int(fonts_.size()) - 1;
        byKey.insert(key, index);
        return index;
    };
    // Widths of bytes depend on the code page they are read in.
    key_.push_back(QStringLiteral("cp%1").arg(legacyCodePage().number()));
    const int count = table ? table->textStyleCount() : 0;
    looks_.reserve(std::size_t(count) + 1);
    for (int i = 0; i < count; ++i) {
        const TFontInfo& info = table->textStyle(i);
        looks_.push_back({fontIndex(info), info.color, info.backColor});
    }
    // Any style index the table does not know draws in the default style.
    const TFontInfo fallback;
    // Has to come last: look() takes the final entry for any index outside the table.
    looks_.push_back({fontIndex(fallback), fallback.color, fallback.backColor});

    qreal height = 0;
    qreal asc = 0;
    std::int32_t widest = 0;
    for (const int s : inUse) {
        const FontEntry& f = font(s);
        height = std::max(height, f.height);
        asc = std::max(asc, f.ascent);
        widest = std::max(widest, f.maxByteWidth);
    }
    // With no style in use the loop above leaves zeros, so the default style supplies the sizes.
    if (inUse.empty()) {
        const FontEntry& f = *fonts_[std::size_t(looks_.back().font)];
        height = f.height;
        asc = f.ascent;
        widest = f.maxByteWidth;
    }
    // Rounded up so that the tallest font fits: a height of 15.2 gives rows of 16 pixels. At least
    // 1, so a row always has some height.
    rowHeight = std::max(1, int(std::ceil(height)));
    ascent = asc;
    // A character of several UTF-8 bytes is no wider than the font is high.
    widestPerByte = std::max<Fixed>(widest, toFixed(height));
    // The index count is one past the table's styles, so font() resolves it to the default style.
    const FontEntry& typical = font(inUse.empty() ? count : inUse.front());
    static const QByteArray sample =
        QByteArrayLiteral("the quick brown fox jumps over the lazy dog, 12:00");
    Fixed sum = 0;
    for (const char c : sample)
        sum += typical.byteWidth[static_cast<unsigned char>(c)];
    // Kept at 1 unit or more, even for a font whose sample widths add up to nothing.
    averagePerByte = std::max<Fixed>(1, sum / sample.size());
}

// ---------------------------------------------------------------------------------------
// Wrapping

Fixed measure(const LineView& line, StyleSet& styles, std::uint32_t from, std::uint32_t to)
{
    // Both from and to must lie between characters; a bound inside a multi-byte character would
    // have its bytes decoded in pieces.
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.text.data());
    // The run that holds from: a line may have many runs.
    std::size_t run = std::size_t(
        std::upper_bound(line.runs.begin(), line.runs.end(), from,
                         [](std::uint32_t at, const StyledRun& r) { return at < r.offset; }) -
        line.runs.begin());
    // The search gives the first run that starts after from, so the one before holds it. With runs
    // at 0, 10 and 20 and from 10, it finds run 2 and steps back to run 1.
    run = run > 0 ? run - 1 : 0;
    const bool bytewise = oneCharPerByte(line);
    Fixed x = 0;
    for (; run < line.runs.size(); ++run) {
        const std::uint32_t rs = line.runs[run].offset;
        const std::uint32_t re = runEnd(line, run);
        if (rs >= to)
            break;
        // Passes over a run that ends before the range, such as an empty one.
        if (re <= from)
            continue;
        FontEntry& font = styles.font(line.runs[run].style);
        const unsigned char* q = bytes + std::max(rs, from);
        const unsigned char* end = bytes + std::min(re, to);
        while (q < end) {
            if (*q < 0x80 || bytewise) {
                x += font.byteWidth[*q++];
            } else {
                const Char c = decodeChar(q, end, line.utf8);
                x += font.charWidth(c.cp);
                q += c.len;
            }
        }
    }
    return x;
}

// Delimiters are plain bytes that never occur inside a UTF-8 sequence, so the last one
// of a row is found by looking back from where the row overflows. The second byte of a
// double-byte character may look like one: there the row is read forward instead.
std::size_t wrapLine(const LineView& line, StyleSet& styles, Fixed avail,
                     std::vector<std::uint32_t>* rowStarts)
{
    const bool utf8 = line.utf8;
    const bool bytewise = oneCharPerByte(line);
    // True only for a double-byte code page, the one case where looking back for a delimiter could
    // hit the second byte of a character.
    const bool pairs = !utf8 && !bytewise;
    // Counted from one, so an empty line still takes a row, starting at byte 0.
    std::size_t rows = 1;
    if (rowStarts)
        rowStarts->assign(1, 0);
    Fixed x = 0; // width of [rowStart, q)
    std::uint32_t rowStart = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.text.data());
    for (std::size_t r = 0; r < line.runs.size(); ++r) {
        FontEntry& font = styles.font(line.runs[r].style);
        const std::int32_t* widths = font.byteWidth;
        // The most that eight single-byte characters of this font can take.
        const Fixed block = Fixed(font.maxByteWidth) * 8;
        const unsigned char* q = bytes + line.runs[r].offset;
        const unsigned char* end = bytes + runEnd(line, r);
        while (q < end) {
            // Eight characters that surely fit need no further thought.
            if (end - q >= 8 && x + block <= avail) {
                // Copied rather than read through a cast pointer, as q may have any alignment.
                std::uint64_t v;
                std::memcpy(&v, q, 8);
                // The mask tests the top bit of all eight bytes at once; when none is set, each
                // byte is a character of its own. Delimiters passed here need no note, since a
                // break is looked for only once a row overflows.
                if (bytewise || !(v & 0x8080808080808080u)) {
                    x += Fixed(widths[q[0]]) + widths[q[1]] + widths[q[2]] + widths[q[3]] +
                         widths[q[4]] + widths[q[5]] + widths[q[6]] + widths[q[7]];
                    q += 8;
                    continue;
                }
            }
            const unsigned char b = *q;
            std::int32_t w;
            int len = 1;
            if (b < 0x80 || bytewise) {
                w = widths[b];
            } else {
                const Char c = decodeChar(q, end, utf8);
                len = c.len;
                w = font.charWidth(c.cp);
            }
            const auto p = std::uint32_t(q - bytes);
            // A row takes at least one character, however narrow the view, so the loop always
            // moves on. A blank does not start a row: it is added past the edge, and the next
            // character that is not a blank causes the break.
            if (x + w > avail && p > rowStart && b != ' ') {
                // With widths of 10 and 50 available, "ab cdef" overflows at e, byte 5. Looking
                // back finds the blank at byte 2, so the new row starts at 3 and x becomes 20 for
                // "cd"; e and f then bring it to 40.
                std::uint32_t d = p;
                if (pairs)
                    d = lastBreakInPairs(bytes, rowStart, p);
                else
                    while (d > rowStart && !IsDelimiterByte[bytes[d - 1]])
                        --d;
                if (d > rowStart) {
                    rowStart = d;
                    // Measured again instead of subtracted, because the carried text may span
                    // several runs with different fonts.
                    x = measure(line, styles, d, p);
                } else {
                    // Without a delimiter in the row, the break comes right before the character
                    // that overflows.
                    rowStart = p;
                    x = 0;
                }
                ++rows;
                if (rowStarts)
                    rowStarts->push_back(rowStart);
                // What follows the last delimiter may itself be too wide.
                if (x + w > avail && p > rowStart) {
                    // With 50 available, take "-bbbbW" with W 20 wide and the rest 10. W
                    // overflows, the break after the hyphen carries over 40, and 40 + 20 is still
                    // too much, so W gets a third row: starts 0, 1 and 5.
                    rowStart = p;
                    x = 0;
                    ++rows;
                    if (rowStarts)
                        rowStarts->push_back(rowStart);
                }
            }
            // Added after any break, so the character counts towards the row it ends up in.
            x += w;
            q += len;
        }
    }
    return rows;
}

// Most lines fit: a bound settles short ones, a quick sum the others; only lines that
// overflow are wrapped.
std::size_t countRows(const LineView& line, StyleSet& styles, Fixed avail)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.text.data());
    // An upper limit for single-byte characters: the bytes of each run times the widest byte of
    // its font. No character is looked at for it.
    Fixed bound = 0;
    for (std::size_t r = 0; r < line.runs.size(); ++r)
        bound += Fixed(runEnd(line, r) - line.runs[r].offset) *
                 styles.font(line.runs[r].style).maxByteWidth;
    const bool bytewise = oneCharPerByte(line);
    if (bound <= avail) {
        if (bytewise)
            return 1;
        // Characters of several bytes are not covered by maxByteWidth, so the limit proves nothing
        // for them. All bytes are joined with OR; one top bit set anywhere sends the line on to
        // the exact sum.
        std::uint64_t high = 0;
        const unsigned char* q = bytes;
        const unsigned char* end = bytes + line.text.size();
        for (; end - q >= 8; q += 8) {
            std::uint64_t v;
            std::memcpy(&v, q, 8);
            high |= v;
        }
        for (; q < end; ++q)
            high |= *q;
        if (!(high & 0x8080808080808080u))
            return 1;
    }
    Fixed x = 0;
    for (std::size_t r = 0; r < line.runs.size(); ++r) {
        FontEntry& font = styles.font(line.runs[r].style);
        const std::int32_t* widths = font.byteWidth;
        const unsigned char* q = bytes + line.runs[r].offset;
        const unsigned char* end = bytes + runEnd(line, r);
        while (q < end) {
            // Eight plain bytes at a time.
            while (end - q >= 8) {
                std::uint64_t v;
                std::memcpy(&v, q, 8);
                if (!bytewise && (v & 0x8080808080808080u))
                    break;
                x += Fixed(widths[q[0]]) + widths[q[1]] + widths[q[2]] + widths[q[3]] +
                     widths[q[4]] + widths[q[5]] + widths[q[6]] + widths[q[7]];
                q += 8;
                // Too wide does not yet mean two rows: blanks at the end may hang past the edge,
                // and wrapLine then still returns 1.
                if (x > avail)
                    return wrapLine(line, styles, avail, nullptr);
            }
            // The loop above may use up the run exactly, and reading on would pass its end.
            if (q == end)
                break;
            const unsigned char b = *q;
            if (b < 0x80 || bytewise) {
                x += widths[b];
                ++q;
            } else {
                const Char c = decodeChar(q, end, line.utf8);
                x += font.charWidth(c.cp);
                q += c.len;
            }
            if (x > avail)
                return wrapLine(line, styles, avail, nullptr);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Rows of the lines

namespace {
constexpr std::size_t GroupSize = std::size_t(1) << RowMap::GroupBits;
} // namespace

// A line whose low ten bits are zero (0, 1024, 2048) opens a new group.
void RowMap::append(std::uint32_t rows, bool known)
{
    const std::size_t line = rows_.size();
    if ((line & (GroupSize - 1)) == 0) {
        groupRows_.push_back(0);
        groupUnknown_.push_back(0);
    }
    // Starts at zero rows, so that set() adds the full count to the group's sum as a difference
    // from 0.
    rows_.push_back(0);
    if (!known) {
        ++unknown_;
        ++groupUnknown_.back();
    }
    // The flag is in place before set() runs, so set() sees no change in it and does not count the
    // unknown line a second time.
    rows_[line] = known ? KnownBit : 0;
    set(line, rows, known);
}

// Keeps four things in step: the stored count, the overflow map, the group's sum and the numbers
// of unknown lines. Only the difference from the old count is applied, so no other line is read.
void RowMap::set(std::size_t line, std::uint32_t rows, bool known)
{
    const std::size_t group = line >> GroupBits;
    const std::uint32_t before = this->rows(line);
    const bool wasKnown = this->known(line);
    if (wasKnown != known) {
        // Adding the largest unsigned value wraps around and so subtracts one.
        unknown_ += known ? std::size_t(-1) : 1;
        groupUnknown_[group] += known ? std::uint32_t(-1) : 1;
    }
    rows = std::max<std::uint32_t>(1, rows);
    // Counts up to 32766 fit beside the flag. A line of 40000 rows stores 0x7FFF and keeps its
    // 40000 in overflow_; when it shrinks again, the entry is erased.
    std::uint16_t stored = rows < Overflow ? std::uint16_t(rows) : Overflow;
    if (stored == Overflow)
        overflow_[line] = rows;
    else if (before >= Overflow)
        overflow_.erase(line);
    rows_[line] = std::uint16_t(stored | (known ? KnownBit : 0));
    // Unsigned arithmetic wraps, so a smaller count works too: going from 5 rows to 3 lowers the
    // sum by 2.
    groupRows_[group] += std::uint64_t(rows) - before;
    if (rows != before)
        prefixValid_ = false;
}

std::uint32_t RowMap::rows(std::size_t line) const
{
    const std::uint16_t stored = rows_[line] & ~KnownBit;
    if (stored == Overflow) {
        const auto it = overflow_.find(line);
        return it == overflow_.end() ? Overflow : it->second;
    }
    return stored;
}

// Does its work only after a change, so many calls of set() in a row cost one rebuild. Const
// queries come through here and may write to the mutable members.
void RowMap::refreshPrefix() const
{
    if (prefixValid_)
        return;
    prefix_.resize(groupRows_.size() + 1);
    std::uint64_t sum = 0;
    for (std::size_t g = 0; g < groupRows_.size(); ++g) {
        prefix_[g] = sum;
        sum += groupRows_[g];
    }
    // One entry more than there are groups: sums of 1500, 1024 and 30 give 0, 1500, 2524 and the
    // total, 2554.
    prefix_[groupRows_.size()] = sum;
    prefixValid_ = true;
}

std::uint64_t RowMap::totalRows() const
{
    refreshPrefix();
    return prefix_.back();
}

// Takes the rows before the group, then adds those of at most 1023 lines. A line equal to
// lineCount() gives the total.
std::uint64_t RowMap::firstRow(std::size_t line) const
{
    refreshPrefix();
    const std::size_t group = line >> GroupBits;
    std::uint64_t row = prefix_[group];
    for (std::size_t i = group << GroupBits; i < line; ++i)
        row += rows(i);
    return row;
}

std::pair<std::size_t, std::uint32_t> RowMap::lineOfRow(std::uint64_t row) const
{
    refreshPrefix();
    const std::size_t group =
        std::size_t(std::upper_bound(prefix_.begin(), prefix_.end() - 1, row) - prefix_.begin()) -
        1;
    std::uint64_t at = prefix_[group];
    const std::size_t end = std::min(rows_.size(), (group + 1) << GroupBits);
    for (std::size_t line = group << GroupBits; line < end; ++line) {
        const std::uint32_t n = rows(line);
        if (row < at + n)
            return {line, std::uint32_t(row - at)};
        at += n;
    }
    return {rows_.size() ? rows_.size() - 1 : 0, 0};
}

std::size_t RowMap::nextUnknown(std::size_t from) const
{
    for (std::size_t line = from; line < rows_.size();) {
        const std::size_t group = line >> GroupBits;
        if (groupUnknown_[group] == 0) {
            line = (group + 1) << GroupBits;
            continue;
        }
        if (!known(line))
            return line;
        ++line;
    }
    return rows_.size();
}

void RowMap::truncate(std::size_t lines)
{
    if (lines >= rows_.size())
        return;
    // Has to run while the dropped lines and their overflow entries still exist, since rows()
    // reads both.
    for (std::size_t line = lines; line < rows_.size(); ++line) {
        const std::size_t group = line >> GroupBits;
        groupRows_[group] -= rows(line);
        if (!known(line)) {
            --unknown_;
            --groupUnknown_[group];
        }
    }
    for (auto it = overflow_.begin(); it != overflow_.end();)
        it = it->first >= lines ? overflow_.erase(it) : std::next(it);
    rows_.truncate(lines);
    // Rounded up to keep a group that is partly filled: 1024 lines need one group, 1025 need two.
    const std::size_t groups = (lines + GroupSize - 1) >> GroupBits;
    groupRows_.resize(groups);
    groupUnknown_.resize(groups);
    prefixValid_ = false;
}

// The new overflow map is built beside the old one, which is still read for the counts before
// scaling.
void RowMap::rescale(std::uint64_t numerator, std::uint64_t denominator)
{
    denominator = std::max<std::uint64_t>(1, denominator);
    std::unordered_map<std::size_t, std::uint32_t> overflow;
    std::fill(groupRows_.begin(), groupRows_.end(), 0);
    // Chunk by chunk, a group at a time: one pass over two bytes a line.
    static_assert(decltype(rows_)::ChunkSize % GroupSize == 0);
    for (std::size_t c = 0; c < rows_.chunkCount(); ++c) {
        std::uint16_t* chunk = rows_.chunk(c);
        const std::size_t first = c * decltype(rows_)::ChunkSize;
        const std::size_t count = std::min(rows_.size() - first, decltype(rows_)::ChunkSize);
        for (std::size_t i = 0; i < count;) {
            const std::size_t groupEnd = std::min(count, (i / GroupSize + 1) * GroupSize);
            std::uint64_t sum = 0;
            for (; i < groupEnd; ++i) {
                std::uint64_t n = chunk[i] & ~KnownBit;
                if (n == Overflow) {
                    const auto it = overflow_.find(first + i);
                    n = it == overflow_.end() ? Overflow : it->second;
                }
                // Rounds to the nearest: 5 rows going from width 800 to 600 become (4000 + 300) /
                // 600 = 7. One row going from 300 to 800 would round to 0 and is held at 1.
                n = std::clamp<std::uint64_t>((n * numerator + denominator / 2) / denominator, 1,
                                              UINT32_MAX);
                if (n >= Overflow)
                    overflow[first + i] = std::uint32_t(n);
                // At most 0x7FFF is written, which leaves the known flag clear and so makes the
                // line an estimate.
                chunk[i] = std::uint16_t(std::min<std::uint64_t>(n, Overflow));
                sum += n;
            }
            // i already stands past the group, so the line before it names the group.
            groupRows_[(first + i - 1) >> GroupBits] += sum;
        }
    }
    // Every line is unknown now, and the last group may be short: 2500 lines give 1024, 1024 and
    // 452.
    for (std::size_t g = 0; g < groupUnknown_.size(); ++g)
        groupUnknown_[g] = std::uint32_t(std::min(GroupSize, rows_.size() - (g << GroupBits)));
    overflow_ = std::move(overflow);
    unknown_ = rows_.size();
    prefixValid_ = false;
}

void RowMap::clear()
{
    rows_.clear();
    overflow_.clear();
    groupRows_.clear();
    groupUnknown_.clear();
    unknown_ = 0;
    prefixValid_ = false;
}

// An approximation: overflow entries are counted at a flat 32 bytes each.
std::size_t RowMap::memoryUsed() const
{
    return rows_.memoryUsed() + (groupRows_.capacity() + prefix_.capacity()) * 8 +
           groupUnknown_.capacity() * 4 + overflow_.size() * 32;
}

} // namespace quvix::layout
