#pragma once

// Render units of a log (LogLines.h) rendered: the display lines they give, their bytes
// one after another, the style runs of each, and whether each is shown as UTF-8 (a unit
// is, as a whole, when its text is valid UTF-8). The display's log source renders spans
// of units into this, the HTML export one unit at a time.

#include "ControlCodes.h"
#include "TextSource.h"

#include <QByteArray>

#include <string>

#include <cstdint>
#include <span>
#include <vector>

namespace quvix {

// How a log is rendered: codes interpreted or shown, time stamps shown or cut.
struct LogModes
{
    bool formatted = true;
    bool stamps = false;
};

class RenderedUnit final : public RunSink
{
public:
    // Renders one unit alone (what append() does after clear()).
    void render(QByteArrayView bytes, bool startsLogLine, std::uint16_t attrStamped,
                std::uint16_t attrCut, LogModes modes, bool lineFeeds = true)
    {
        clear();
        append(bytes, startsLogLine, attrStamped, attrCut, modes, lineFeeds);
    }
    // Renders a unit's bytes after the lines held (from its first line's start to its
    // last line's end, the line feeds between them included). startsLogLine: the unit
    // begins a log line (its time stamp may be cut, and rendering starts from the initial
    // attributes); else it starts from the attribute words given. lineFeeds false: the
    // unit is one display line (none of its bytes is a line feed), so none is looked for.
    void append(QByteArrayView bytes, bool startsLogLine, std::uint16_t attrStamped,
                std::uint16_t attrCut, LogModes modes, bool lineFeeds = true);
    void clear();
    // Keeps the first lines only.
    void truncate(qsizetype lines);

    qsizetype lineCount() const { return qsizetype(lineStart_.size()) - 1; }
    QByteArrayView lineBytes(qsizetype k) const
    {
        return QByteArrayView(
            bytes_.data() + lineStart_[std::size_t(k)],
            qsizetype(lineStart_[std::size_t(k) + 1] - lineStart_[std::size_t(k)]));
    }
    // The runs of line k, offsets from the line's start.
    std::span<const StyledRun> lineRuns(qsizetype k) const
    {
        return std::span<const StyledRun>(runs_).subspan(lineFirstRun_[std::size_t(k)],
                                                         lineFirstRun_[std::size_t(k) + 1] -
                                                             lineFirstRun_[std::size_t(k)]);
    }
    bool lineUtf8(qsizetype k) const { return lineUtf8_[std::size_t(k)]; }
    qsizetype memoryUsed() const
    {
        return qsizetype(bytes_.capacity()) +
               qsizetype(runs_.capacity() * sizeof(StyledRun) +
                         (lineStart_.capacity() + lineFirstRun_.capacity()) * 4 +
                         lineUtf8_.capacity());
    }

    void addNL(QByteArrayView text, int style) override;
    void add(QByteArrayView text, int style) override;

private:
    void startLine();
    void appendText(QByteArrayView text, int style);
    void keepCharactersWhole(std::size_t firstLine, bool utf8);

    std::string bytes_;
    std::vector<StyledRun> runs_;
    std::vector<std::uint32_t> lineStart_;    // lineCount() + 1 entries
    std::vector<std::uint32_t> lineFirstRun_; // likewise
    std::vector<std::uint8_t> lineUtf8_;      // lineCount() entries
    bool started_ = false;                    // the unit being rendered has begun its first line
    bool lineFeeds_ = true;
};

} // namespace quvix
