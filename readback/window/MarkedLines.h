#pragma once

// The lines the reader marked in the log shown (Ctrl+F2), as marks of the display: a
// sign in the left margin beside each (TextMarks.h). Lines are the whole log's; the
// display's rows are mapped to them by a function, as hidden lines may be left out.

#include "TextMarks.h"

#include <functional>
#include <set>
#include <vector>

namespace quvix {

class MarkedLines final : public TextMarks
{
public:
    using WholeLine = std::function<qsizetype(qsizetype row)>;
    explicit MarkedLines(WholeLine wholeLine) : wholeLine_(std::move(wholeLine)) {}

    void set(const std::vector<qint64>& lines) { lines_ = {lines.begin(), lines.end()}; }
    std::vector<qint64> lines() const { return {lines_.begin(), lines_.end()}; }
    bool empty() const { return lines_.empty(); }
    // Marks a line of the whole log, or takes its mark away; true when it is marked now.
    bool toggle(qint64 line)
    {
        if (lines_.erase(line) > 0)
            return false;
        lines_.insert(line);
        return true;
    }
    bool contains(qint64 line) const { return lines_.count(line) > 0; }
    const std::set<qint64>& all() const { return lines_; }

    void marksOf(qsizetype, const LineView&, std::vector<TextMark>&) override {}
    bool hasSign(qsizetype row) override { return !lines_.empty() && contains(wholeLine_(row)); }

private:
    WholeLine wholeLine_;
    std::set<qint64> lines_;
};

} // namespace quvix
