/*
 * Presents the lines a search found as a text, by turning a row into its line of the whole text
 * and asking that text. A row without such a line gets an empty answer instead of reaching the
 * whole text, so rows and text may briefly disagree.
 */
#include "FilteredText.h"

#include <algorithm>

namespace quvix {

FilteredText::FilteredText(Whole whole, const MatchingLines& rows, const TextMatcher& matcher)
    : whole_(std::move(whole)), rows_(rows), matcher_(matcher)
{
}

qsizetype FilteredText::wholeLine(qsizetype row) const
{
    if (row < 0 || row >= rows_.size())
        return -1;
    const qsizetype line = rows_.line(row);
    // The whole text may have become shorter before the lines found were dropped.
    return line < whole_().lineCount() ? line : -1;
}

void FilteredText::lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const
{
    TextSource& whole = whole_();
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype line = wholeLine(first + k);
        // A row without a line keeps this zero.
        out[k] = 0;
        if (line >= 0)
            whole.lengthBounds(line, 1, out + k);
    }
}

// A row the lines found no longer have (dropped while the display still counts it) reads
// as an empty line until the display is told.
LineView FilteredText::line(qsizetype i)
{
    const qsizetype line = wholeLine(i);
    if (line < 0)
        return {};
    return whole_().line(line);
}

LineMark FilteredText::lineMarkOf(qsizetype line, const LineView& view)
{
    const qsizetype whole = wholeLine(line);
    LineMark mark = LineMark::None;
    if (whole >= 0) {
        // The greatest mark wins. The view is passed on as it is, since the row's text is the
        // whole line's.
        for (TextMarks* marks : lineMarks_)
            mark = std::max(mark, marks->lineMarkOf(whole, view));
    }
    return mark;
}

void FilteredText::setCurrent(qsizetype wholeLine, qsizetype from)
{
    currentLine_ = wholeLine;
    currentFrom_ = from;
}

void FilteredText::marksOf(qsizetype line, const LineView& view, std::vector<TextMark>& out)
{
    if (!matcher_.isValid())
        return;
    spans_.clear();
    matcher_.findAll(view.text, view.utf8, &spans_);
    // Without the check for -1, a row that has no line would equal "no current match".
    const bool holdsCurrent = currentLine_ >= 0 && wholeLine(line) == currentLine_;
    for (const ByteSpan& span : spans_)
        out.push_back({std::uint32_t(span.from), std::uint32_t(span.to),
                       holdsCurrent && span.from == currentFrom_});
}

} // namespace quvix
