#pragma once

// Only the matching lines of a text, as a source of their own (TextSource.h): line r
// of this source is the r-th line that MatchingLines found in the whole text, read from
// the whole text when it is asked for. Nothing of the text is copied; the lines found
// are the search's own. Each line stands alone (never joined to the one before), so a
// copy of several puts a line break between each.
//
// It also marks the matches in its lines (TextMarks.h), by the same matcher, the current
// one (as the search has it) as current; and marks its lines as a whole as other marks
// of the whole text mark them (lines that hold a highlighted word).
//
// The whole text is asked for through a function, so the source follows whatever the
// owner shows as the whole text; the lines and the matcher are not owned and must
// outlive the source.

#include "MatchingLines.h"
#include "TextMarks.h"
#include "TextSource.h"

#include <functional>

namespace quvix {

class FilteredText final : public TextSource, public TextMarks
{
public:
    using Whole = std::function<TextSource&()>;
    FilteredText(Whole whole, const MatchingLines& rows, const TextMatcher& matcher);

    // The line of the whole text that line `row` of this one is; -1 past the last.
    qsizetype wholeLine(qsizetype row) const;

    qsizetype lineCount() const override { return rows_.size(); }
    void lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const override;
    bool joinsPrevious(qsizetype) const override { return false; }
    LineView line(qsizetype i) override;
    std::vector<int> stylesInUse() const override { return whole_().stylesInUse(); }
    // As much as the whole text: the display lays the lines out only near the view when
    // the whole text is large, however few of them match.
    qint64 contentBytes() const override { return whole_().contentBytes(); }
    // Nothing of its own: the text is the whole text's, the lines found the search's.
    qsizetype memoryUsed() const override { return 0; }

    void marksOf(qsizetype line, const LineView& view, std::vector<TextMark>& out) override;
    // The search's current match: a line of the whole text and where the match starts
    // in it (-1: none).
    void setCurrent(qsizetype wholeLine, qsizetype from);
    // Marks of the whole text whose whole-line marks its lines show too; not owned.
    void showLineMarksOf(TextMarks* marks) { lineMarks_.push_back(marks); }
    LineMark lineMarkOf(qsizetype line, const LineView& view) override;

private:
    qsizetype currentLine_ = -1;
    qsizetype currentFrom_ = -1;
    Whole whole_;
    const MatchingLines& rows_;
    const TextMatcher& matcher_;
    std::vector<ByteSpan> spans_;
    std::vector<TextMarks*> lineMarks_;
};

} // namespace quvix
