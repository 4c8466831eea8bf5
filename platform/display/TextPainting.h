#pragma once

// Drawing one row of a display line: each character in its style's font and colours,
// control characters as boxes with their number (ControlGlyphs.h), the selected part in
// the highlight colours, and marked parts (what a search found, TextMarks.h) on a
// background of their own, the current one stronger. Links (LinkFinder.h) are
// underlined in their run's colours.

#include "LinkFinder.h"
#include "StyleTable.h"
#include "TextLayout.h"
#include "TextMarks.h"

#include <QColor>
#include <QPainter>
#include <QPalette>

#include <cstdint>
#include <vector>

namespace quvix::painting {

// The backgrounds of marked text on a light display; its letters are drawn black on them
// (a style table may give others, StyleTable.h).
inline const QColor MarkBackground = MarkLook().mark;
inline const QColor CurrentMarkBackground = MarkLook().currentMark;
// A line marked as a whole: a bar in the left margin and a tint over the background,
// light enough that the text's own colours stay readable on it.
inline const QColor LineMarkBar{215, 55, 20};
inline const QColor CurrentLineMarkBar{140, 20, 0};
inline const QColor LineMarkTint = MarkLook().lineTint;
constexpr qreal LineMarkBarWidth = 3;

// The sign of a line the reader marked: a wedge in the left margin, apart from the bar.
inline const QColor LineSign{20, 90, 210};

struct RowLook
{
    std::uint32_t selectedFrom = 0; // the selected bytes of the line
    std::uint32_t selectedTo = 0;
    const std::vector<TextMark>* marks = nullptr; // the line's marks, in order
    const std::vector<LinkSpan>* links = nullptr; // the line's links, in order
    const MarkLook* colours = nullptr;            // marks and selection; none: the defaults
};

// Draws the mark of a whole line behind one of its rows (the row's full width), the tint
// in the given colour.
void paintLineMark(QPainter& painter, const QRectF& row, LineMark mark,
                   const QColor& tint = LineMarkTint);

// Draws the sign of a marked line in the left margin of its first row.
void paintLineSign(QPainter& painter, const QRectF& row);

// Draws bytes [from, to) of a line as one row whose top is at y and whose text starts at
// x; returns where the row's text ends.
qreal paintRow(QPainter& painter, const LineView& line, layout::StyleSet& styles,
               std::uint32_t from, std::uint32_t to, qreal x, qreal y, const RowLook& look,
               const QPalette& palette);

} // namespace quvix::painting
