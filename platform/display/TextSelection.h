#pragma once

// The display's selection: from where the mouse went down (the anchor) to where it is
// (the cursor), as places in the text: a display line and a byte in it.

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace quvix {

struct TextPos
{
    qsizetype line = 0;
    qsizetype byte = 0;
    friend bool operator==(const TextPos&, const TextPos&) = default;
    friend bool operator<(const TextPos& a, const TextPos& b)
    {
        return a.line != b.line ? a.line < b.line : a.byte < b.byte;
    }
};

struct TextSelection
{
    TextPos anchor;
    TextPos cursor;
    bool selecting = false; // the mouse button is down

    // From the first place to the last.
    std::pair<TextPos, TextPos> range() const
    {
        return anchor < cursor ? std::pair{anchor, cursor} : std::pair{cursor, anchor};
    }
    bool empty() const { return anchor == cursor; }
    void clear()
    {
        anchor = cursor = TextPos{};
        selecting = false;
    }
    // The lines from `line` on have changed: a place in them moves to that line's start.
    void linesChangedFrom(qsizetype line)
    {
        for (TextPos* p : {&anchor, &cursor}) {
            if (p->line >= line)
                *p = TextPos{line, 0};
        }
    }
    // The selected bytes of a line of length bytes: [first, second), empty when none.
    std::pair<std::uint32_t, std::uint32_t> bytesOf(qsizetype line, std::uint32_t length) const
    {
        const auto [from, to] = range();
        if (empty() || line < from.line || line > to.line)
            return {0, 0};
        return {line == from.line ? std::uint32_t(from.byte) : 0u,
                line == to.line ? std::uint32_t(to.byte) : length};
    }
};

} // namespace quvix
