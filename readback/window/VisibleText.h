#pragma once

// The log shown with the lines a reader hides left out (LineHiding.h), as the display's
// source: row r of this text is the r-th line of the whole log that is not hidden. The
// lines are judged a chunk at a time (lookThrough) from the event loop, so the first
// screen comes at once and the rest fills in; lines not judged yet show.
//
// Only the hidden lines are kept, their numbers in order: 8 bytes a hidden line. A row's
// line is found by a binary search on them. Each line of the whole log goes with its log
// line: the display lines after a line feed and the pieces of a long line are hidden
// when its first is.

#include "ChunkedArray.h"
#include "LineHiding.h"
#include "LogFileSource.h"
#include "TextSource.h"

#include <memory>

namespace quvix {

class VisibleText final : public TextSource
{
public:
    // The whole log, shared with its loader.
    explicit VisibleText(std::shared_ptr<LogFileSource> whole);

    LogFileSource& whole() const { return *whole_; }
    const std::shared_ptr<LogFileSource>& wholeShared() const { return whole_; }
    // Other rules, or none (null): every line is judged again. stampsShown: the display
    // shows the time stamps (a line's text as shown starts with its stamp).
    void setHiding(std::shared_ptr<const LineHiding> hiding, bool stampsShown);
    bool hiding() const { return hiding_ != nullptr; }
    // Judges lines from where it stopped, a chunk at a time, until every line of the
    // whole log is judged or budgetMs have passed (-1: no limit). Returns the first row
    // whose line changed, or -1.
    qsizetype lookThrough(qint64 budgetMs);
    bool lookedAll() const { return looked_ >= whole_->lineCount(); }
    // Lines of the whole log from `line` on are new or changed: judged again. Returns
    // the row they start at.
    qsizetype wholeChanged(qsizetype line);
    // Hidden lines found so far.
    qsizetype hiddenLines() const { return qsizetype(hidden_.size()); }
    std::size_t hiddenMemory() const { return hidden_.memoryUsed(); }

    // The line of the whole log that row `row` is; -1 past the end.
    qsizetype wholeLine(qsizetype row) const;
    // The row of a line of the whole log, or, when it is hidden, of the next line shown.
    qsizetype rowAtOrAfter(qsizetype line) const;
    bool isHidden(qsizetype line) const;

    qsizetype lineCount() const override;
    void lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const override;
    bool joinsPrevious(qsizetype row) const override;
    LineView line(qsizetype row) override;
    std::vector<int> stylesInUse() const override { return whole_->stylesInUse(); }
    qint64 contentBytes() const override { return whole_->contentBytes(); }
    qsizetype memoryUsed() const override
    {
        return whole_->memoryUsed() + qsizetype(hiddenMemory());
    }
    void shownText(qsizetype first, qsizetype count, std::string& text,
                   std::vector<std::uint8_t>& utf8) override;

    static constexpr qsizetype ChunkLines = 8192;
    static constexpr std::uint64_t ChunkBytes = std::uint64_t(1) << 20;

private:
    // The number of hidden lines before a line of the whole log.
    qsizetype hiddenBefore(qsizetype line) const;

    std::shared_ptr<LogFileSource> whole_;
    std::shared_ptr<const LineHiding> hiding_;
    bool stampsShown_ = false;
    ChunkedArray<std::uint64_t, 13> hidden_; // whole lines, in order
    qsizetype looked_ = 0;                   // lines before it are judged
    bool hidingLine_ = false;                // the log line judged last is hidden
    std::vector<std::uint64_t> lengths_;
    std::string text_;
    std::vector<std::uint8_t> utf8_;
};

} // namespace quvix
