#pragma once

// Marks on a display's lines: parts of a line drawn on a background of their own (what a
// search found), one of them perhaps the current one. The display asks for the marks of
// each line it paints, so only lines on screen are ever looked at.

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

class TextMarks
{
public:
    virtual ~TextMarks() = default;
    // Appends the marks of line `line`, in order, to out; view is the line as the display
    // has it (valid during the call).
    virtual void marksOf(qsizetype line, const LineView& view, std::vector<TextMark>& out) = 0;
};

} // namespace quvix
