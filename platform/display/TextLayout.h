#pragma once

// The display's layout, free of the widget: the fonts of the styles with the widths of
// their characters, where a line breaks into rows at a width, and how many rows each
// line takes (known, or estimated until it is laid out) with the sums that find a row.
//
// Widths are kept in 1/64 pixel, so that sums are exact and the same everywhere. Kerning
// is off and characters are measured one at a time, so a line's rows depend only on the
// widths of its characters. A row breaks after the last word delimiter that fits, or
// where the width runs out when there is none; blanks may hang past the edge.

#include "ChunkedArray.h"
#include "TextDecoding.h"
#include "TextSource.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quvix {

class TRVStyle;

namespace layout {

using Fixed = std::int64_t;
constexpr int FixedOne = 64;

inline Fixed toFixed(qreal pixels)
{
    return Fixed(pixels * FixedOne + (pixels >= 0 ? 0.5 : -0.5));
}
inline qreal fromFixed(Fixed value)
{
    return qreal(value) / FixedOne;
}

// One character of a text: its code point and how many bytes it takes.
struct Char
{
    char32_t cp;
    int len;
};
// As UTF-8 (utf8 true) or in the legacy code page.
Char decodeChar(const unsigned char* p, const unsigned char* end, bool utf8);
// True when each byte of a line is one character: ASCII and UTF-8 lines aside, a line
// not UTF-8 in a single-byte code page.
inline bool oneCharPerByte(const LineView& line)
{
    return !line.utf8 && legacyCodePage().singleByte();
}

// The bytes a row breaks after, which also end a word for the caret.
bool isWordDelimiter(unsigned char byte);

// A font in use, with the widths of its characters.
class FontEntry
{
public:
    explicit FontEntry(const QFont& font);
    // The width of a character (control characters: their box).
    std::int32_t charWidth(char32_t cp);
    std::int32_t width(Char c, unsigned char firstByte, bool bytewise)
    {
        return firstByte < 0x80 || bytewise ? byteWidth[firstByte] : charWidth(c.cp);
    }

    QFont font;
    QFontMetricsF metrics;
    qreal ascent = 0;
    qreal height = 0;
    std::int32_t byteWidth[256] = {}; // a byte as itself (ASCII) or in the legacy code page
    std::int32_t maxByteWidth = 0;
    std::int32_t controlWidth = 0; // the box a control character is drawn as

private:
    std::int32_t measure(char32_t cp) const;
    std::vector<std::int32_t> bmp_;                     // by code point, -1 until measured
    std::unordered_map<char32_t, std::int32_t> astral_; // beyond the first plane
};

// A style as laid out and drawn.
struct StyleLook
{
    int font = 0;
    QColor color;
    QColor backColor;
};

// The styles as of the last snapshot: their fonts and colours, and what layout derives
// from them.
class StyleSet
{
public:
    // Takes the styles of the table (none: one default style) and the row height from
    // the tallest font of the styles in use.
    void snapshot(const TRVStyle* table, const std::vector<int>& inUse);

    const StyleLook& look(int style) const
    {
        return std::size_t(style) < looks_.size() - 1 ? looks_[std::size_t(style)] : looks_.back();
    }
    FontEntry& font(int style) { return *fonts_[std::size_t(look(style).font)]; }
    // Everything that decides where rows break: the same key, the same rows.
    const std::vector<QString>& layoutKey() const { return key_; }

    int rowHeight = 16;
    qreal ascent = 12;
    Fixed widestPerByte = 16 * FixedOne; // no byte of any style in use is wider
    Fixed averagePerByte = 7 * FixedOne; // a typical byte of text

private:
    std::vector<std::unique_ptr<FontEntry>> fonts_;
    std::vector<StyleLook> looks_; // by style index, then the default for any other
    std::vector<QString> key_;
};

// Visits the characters of bytes [from, to) of a line, run by run:
// f(offset, Char, width in pixels, style).
template <typename F>
void forEachChar(const LineView& line, StyleSet& styles, std::uint32_t from, std::uint32_t to,
                 F&& f)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.text.data());
    const auto& runs = line.runs;
    const bool bytewise = oneCharPerByte(line);
    std::size_t r = std::size_t(
        std::upper_bound(runs.begin(), runs.end(), from,
                         [](std::uint32_t at, const StyledRun& run) { return at < run.offset; }) -
        runs.begin());
    r = r > 0 ? r - 1 : 0;
    for (; r < runs.size(); ++r) {
        const std::uint32_t rs = runs[r].offset;
        const std::uint32_t re =
            r + 1 < runs.size() ? runs[r + 1].offset : std::uint32_t(line.text.size());
        if (rs >= to)
            break;
        if (re <= from)
            continue;
        const int style = runs[r].style;
        FontEntry& font = styles.font(style);
        const unsigned char* runEnd = bytes + std::min(re, to);
        for (std::uint32_t p = std::max(rs, from); p < std::min(re, to);) {
            const unsigned char* at = bytes + p;
            const Char c = decodeChar(at, runEnd, line.utf8);
            f(p, c, fromFixed(font.width(c, *at, bytewise)), style);
            p += std::uint32_t(c.len);
        }
    }
}

// Row starts (bytes from the line's start) of a line at a width; returns the count.
std::size_t wrapLine(const LineView& line, StyleSet& styles, Fixed avail,
                     std::vector<std::uint32_t>* rowStarts);
// The rows of a line at a width; cheaper than wrapLine when the line fits.
std::size_t countRows(const LineView& line, StyleSet& styles, Fixed avail);
// The width of bytes [from, to) of a line.
Fixed measure(const LineView& line, StyleSet& styles, std::uint32_t from, std::uint32_t to);

// How many rows each line takes: known once the line is laid out, estimated until then.
// Lines are counted in groups of 1024 whose sums find a row's line quickly; storage is
// two bytes a line.
class RowMap
{
public:
    static constexpr int GroupBits = 10;

    std::size_t lineCount() const { return rows_.size(); }
    std::uint64_t totalRows() const;
    std::size_t unknownCount() const { return unknown_; }
    // Appends a line whose rows are estimated (known false) or known.
    void append(std::uint32_t rows, bool known);
    void set(std::size_t line, std::uint32_t rows, bool known);
    std::uint32_t rows(std::size_t line) const;
    bool known(std::size_t line) const { return rows_[line] & KnownBit; }
    // The first row of a line.
    std::uint64_t firstRow(std::size_t line) const;
    // The line that holds a row (row below totalRows()), and the row within it.
    std::pair<std::size_t, std::uint32_t> lineOfRow(std::uint64_t row) const;
    // The first line at or after from whose rows are not known; lineCount() when none.
    std::size_t nextUnknown(std::size_t from) const;
    // Every line's rows become an estimate: what it had, scaled by the ratio given (the
    // old width to the new), at least one. One pass, no line read.
    void rescale(std::uint64_t numerator, std::uint64_t denominator);
    void truncate(std::size_t lines);
    void clear();
    std::size_t memoryUsed() const;

private:
    static constexpr std::uint16_t KnownBit = 0x8000;
    static constexpr std::uint16_t Overflow = 0x7FFF; // the count is in overflow_
    void refreshPrefix() const;

    ChunkedArray<std::uint16_t> rows_;
    std::unordered_map<std::size_t, std::uint32_t> overflow_;
    std::vector<std::uint64_t> groupRows_;
    std::vector<std::uint32_t> groupUnknown_;
    std::size_t unknown_ = 0;
    mutable std::vector<std::uint64_t> prefix_; // rows before each group
    mutable bool prefixValid_ = false;
};

} // namespace layout
} // namespace quvix
