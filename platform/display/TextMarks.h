#pragma once

// Marks on a display's lines: parts of a line drawn on a background of their own (what a
// search found), one of them perhaps the current one; or whole lines, drawn with a bar in
// the left margin and a light tint behind them (lines that hold a highlighted word). The
// display asks for the marks of each line it paints, so only lines on screen are ever
// looked at; a display may show the marks of several sources at once.

#include "TextSource.h"

#include <cstdint>
#include <vector>

namespace quvix {

// Bytes [from, to) of a line.
struct TextMark
{
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool current = false;
};

// How a whole line is marked.
enum class LineMark : std::uint8_t
{
    None,
    Marked,
    Current
};

class TextMarks
{
public:
    virtual ~TextMarks() = default;
    // Appends the marks of line `line`, in order, to out; view is the line as the display
    // has it (valid during the call).
    virtual void marksOf(qsizetype line, const LineView& view, std::vector<TextMark>& out) = 0;
    // How line `line` is marked as a whole. Asked for every line painted: the answer is
    // to be known already (a lookup), not found by reading the line again.
    virtual LineMark lineMarkOf(qsizetype line, const LineView& view)
    {
        Q_UNUSED(line);
        Q_UNUSED(view);
        return LineMark::None;
    }
    // Whether line `line` carries a sign in the left margin (a mark the reader put on
    // it), beside its first row. Asked for every line painted, as lineMarkOf().
    virtual bool hasSign(qsizetype line)
    {
        Q_UNUSED(line);
        return false;
    }
};

} // namespace quvix
