/*
 * Renders a stretch of log bytes into display lines held in flat arrays: the text of the lines end
 * to end, the styled runs, and where each line's text and runs begin. render clears these and
 * passes itself as the sink, so the renderer's addNL and add calls fill them through append.
 */
#include "RenderedUnit.h"

#include "TextDecoding.h"

#include <cstring>

namespace quvix {

void RenderedUnit::render(QByteArrayView bytes, bool startsLogLine, std::uint16_t attrStamped,
                          std::uint16_t attrCut, LogModes modes)
{
    bytes_.clear();
    runs_.clear();
    lineStart_.clear();
    lineFirstRun_.clear();
    if (startsLogLine && !modes.stamps)
        bytes = cutTimeStamp(bytes);
    if (!modes.formatted)
        AddPlainLine(*this, bytes);
    else
        AddFormattedText(*this, bytes, startsLogLine ? attr::Initial : modes.stamps ? attrStamped : attrCut);
    if (lineStart_.empty())
        startLine();
    // A closing entry, so that line i runs from entry i to entry i + 1, the last line included.
    lineStart_.push_back(std::uint32_t(bytes_.size()));
    lineFirstRun_.push_back(std::uint32_t(runs_.size()));
    utf8_ = isUtf8Text(QByteArrayView(bytes_.data(), qsizetype(bytes_.size())));
}

void RenderedUnit::startLine()
{
    lineStart_.push_back(std::uint32_t(bytes_.size()));
    lineFirstRun_.push_back(std::uint32_t(runs_.size()));
}

void RenderedUnit::addNL(QByteArrayView text, int style)
{
    startLine();
    append(text, style);
}

void RenderedUnit::add(QByteArrayView text, int style)
{
    if (text.isEmpty())
        return;
    if (lineStart_.empty())
        startLine();
    append(text, style);
}

// Appends text to the last line; a line feed in it starts a further line.
void RenderedUnit::append(QByteArrayView text, int style)
{
    const char* p = text.data();
    const char* end = p + text.size();
    for (;;) {
        const auto* feed =
            p < end ? static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p))) : nullptr;
        const char* stop = feed ? feed : end;
        if (stop > p) {
            const std::uint32_t lineStart = lineStart_.back();
            // A run is extended only within its own line, since its start counts from that line's
            // beginning.
            const bool sameRun = runs_.size() > lineFirstRun_.back() && runs_.back().style == style;
            if (!sameRun)
                runs_.push_back(StyledRun{std::uint32_t(bytes_.size()) - lineStart, style});
            bytes_.append(p, std::size_t(stop - p));
        }
        if (!feed)
            return;
        // The feed itself is not stored: "ab\ncd" gives line starts 0 and 2. A feed at the end of
        // the text opens an empty line.
        startLine();
        p = feed + 1;
    }
}

} // namespace quvix
