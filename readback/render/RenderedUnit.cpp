#include "RenderedUnit.h"

#include "TextDecoding.h"

#include <algorithm>
#include <cstring>

namespace quvix {

// Between units, lineStart_ and lineFirstRun_ end with a mark one past the last line;
// while a unit is rendered, they end with the start of the line under way.

void RenderedUnit::clear()
{
    bytes_.clear();
    runs_.clear();
    lineStart_.assign(1, 0);
    lineFirstRun_.assign(1, 0);
    lineUtf8_.clear();
}

void RenderedUnit::truncate(qsizetype lines)
{
    if (lines >= lineCount())
        return;
    lineStart_.resize(std::size_t(lines) + 1);
    lineFirstRun_.resize(std::size_t(lines) + 1);
    lineUtf8_.resize(std::size_t(lines));
    bytes_.resize(lineStart_.back());
    runs_.resize(lineFirstRun_.back());
}

void RenderedUnit::append(QByteArrayView bytes, bool startsLogLine, std::uint16_t attrStamped,
                          std::uint16_t attrCut, LogModes modes, bool lineFeeds)
{
    lineFeeds_ = lineFeeds;
    if (lineStart_.empty())
        clear();
    lineStart_.pop_back();
    lineFirstRun_.pop_back();
    const std::size_t from = bytes_.size();
    if (startsLogLine && !modes.stamps)
        bytes = cutTimeStamp(bytes);
    started_ = false;
    if (!modes.formatted)
        AddPlainLine(*this, bytes);
    else
        addFormattedText(*this, bytes,
                         startsLogLine  ? attr::Initial
                         : modes.stamps ? attrStamped
                                        : attrCut);
    if (!started_)
        startLine();
    lineStart_.push_back(std::uint32_t(bytes_.size()));
    lineFirstRun_.push_back(std::uint32_t(runs_.size()));
    // The unit's text is UTF-8 with its line feeds, which bytes_ leaves out: a character
    // cut by a line feed makes it legacy, so each line must be UTF-8 on its own.
    const std::size_t first = lineUtf8_.size();
    bool utf8 = isUtf8Text(QByteArrayView(bytes_.data() + from, qsizetype(bytes_.size() - from)));
    if (utf8 && lineCount() - qsizetype(first) > 1) {
        for (qsizetype k = qsizetype(first); utf8 && k < lineCount(); ++k)
            utf8 = isUtf8Text(lineBytes(k));
    }
    lineUtf8_.resize(lineStart_.size() - 1, std::uint8_t(utf8));
    if (utf8 || !legacyCodePage().singleByte())
        keepCharactersWhole(first, utf8);
}

// In a unit shown as UTF-8 or in a code page of more bytes a character, a code between
// the bytes of one character (the codes are gone before the text is looked at) starts a
// run inside it. The character stays whole with the run it begins in, and a run left
// with nothing of its own goes.
void RenderedUnit::keepCharactersWhole(std::size_t firstLine, bool utf8)
{
    const CodePage& legacy = legacyCodePage();
    std::size_t out = lineFirstRun_[firstLine];
    for (std::size_t k = firstLine; k + 1 < lineStart_.size(); ++k) {
        const std::size_t lineFirst = out;
        const char* bytes = bytes_.data() + lineStart_[k];
        const std::uint32_t length = lineStart_[k + 1] - lineStart_[k];
        const std::size_t runsEnd = lineFirstRun_[k + 1];
        const auto* chars = reinterpret_cast<const unsigned char*>(bytes);
        std::uint32_t charStart = 0; // not UTF-8: the first character start not before the run
        for (std::size_t r = lineFirstRun_[k]; r < runsEnd; ++r) {
            const std::uint32_t end = r + 1 < runsEnd ? runs_[r + 1].offset : length;
            std::uint32_t offset = runs_[r].offset;
            if (utf8) {
                while (offset < end && (static_cast<unsigned char>(bytes[offset]) & 0xC0) == 0x80)
                    ++offset;
            } else {
                while (charStart < offset)
                    charStart +=
                        std::uint32_t(legacy.decodeChar(chars + charStart, chars + length).length);
                offset = std::min(charStart, end);
            }
            if (offset == end || (out > lineFirst && runs_[out - 1].style == runs_[r].style))
                continue;
            runs_[out++] = StyledRun{offset, runs_[r].style};
        }
        lineFirstRun_[k] = std::uint32_t(lineFirst);
    }
    runs_.resize(out);
    lineFirstRun_.back() = std::uint32_t(out);
}

void RenderedUnit::startLine()
{
    lineStart_.push_back(std::uint32_t(bytes_.size()));
    lineFirstRun_.push_back(std::uint32_t(runs_.size()));
    started_ = true;
}

void RenderedUnit::addNL(QByteArrayView text, int style)
{
    startLine();
    appendText(text, style);
}

void RenderedUnit::add(QByteArrayView text, int style)
{
    if (text.isEmpty())
        return;
    if (!started_)
        startLine();
    appendText(text, style);
}

// Appends text to the line under way; a line feed in it starts a further line.
void RenderedUnit::appendText(QByteArrayView text, int style)
{
    const char* p = text.data();
    const char* end = p + text.size();
    for (;;) {
        const auto* feed =
            lineFeeds_ && p < end
                ? static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)))
                : nullptr;
        const char* stop = feed ? feed : end;
        if (stop > p) {
            const bool sameRun = runs_.size() > lineFirstRun_.back() && runs_.back().style == style;
            if (!sameRun)
                runs_.push_back(StyledRun{std::uint32_t(bytes_.size()) - lineStart_.back(), style});
            bytes_.append(p, std::size_t(stop - p));
        }
        if (!feed)
            return;
        startLine();
        p = feed + 1;
    }
}

} // namespace quvix
