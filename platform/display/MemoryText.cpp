#include "MemoryText.h"

#include "TextDecoding.h"

#include <algorithm>
#include <cstring>

namespace quvix {

namespace {
constexpr std::uint8_t Continuation = 1; // started by a line feed, not by add-on-a-new-line
constexpr std::uint8_t EncodingKnown = 2;
constexpr std::uint8_t EncodingUtf8 = 4;
} // namespace

void MemoryText::clear()
{
    std::string().swap(text_);
    std::vector<StyledRun>().swap(runs_);
    std::vector<std::uint64_t>().swap(lineStart_);
    std::vector<std::uint32_t>().swap(lineFirstRun_);
    std::vector<std::uint8_t>().swap(lineFlags_);
    styleUsed_.clear();
}

void MemoryText::newLine(bool continuation)
{
    lineStart_.push_back(text_.size());
    lineFirstRun_.push_back(std::uint32_t(runs_.size()));
    lineFlags_.push_back(continuation ? Continuation : 0);
}

void MemoryText::appendSegment(const char* p, std::size_t n, int style)
{
    if (n == 0)
        return;
    const std::size_t line = lineStart_.size() - 1;
    const bool sameRun = runs_.size() > lineFirstRun_[line] && runs_.back().style == style;
    if (!sameRun) {
        runs_.push_back(StyledRun{std::uint32_t(text_.size() - lineStart_[line]), style});
        const auto s = std::size_t(std::clamp(style, 0, 0xFFFF));
        if (s >= styleUsed_.size())
            styleUsed_.resize(s + 1, 0);
        styleUsed_[s] = 1;
    }
    text_.append(p, n);
}

void MemoryText::appendText(QByteArrayView bytes, int style)
{
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        if (!lf) {
            appendSegment(p, std::size_t(end - p), style);
            return;
        }
        appendSegment(p, std::size_t(lf - p), style);
        newLine(true);
        p = lf + 1;
    }
}

void MemoryText::addNewLine(QByteArrayView text, int style)
{
    newLine(false);
    appendText(text, style);
}

void MemoryText::add(QByteArrayView text, int style)
{
    if (text.isEmpty())
        return;
    if (lineStart_.empty())
        newLine(false);
    appendText(text, style);
}

void MemoryText::lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const
{
    for (qsizetype k = 0; k < count; ++k) {
        const auto line = std::size_t(first + k);
        out[k] = lineEnd(line) - lineStart_[line];
    }
}

bool MemoryText::isUtf8(std::size_t line)
{
    if (lineFlags_[line] & EncodingKnown)
        return lineFlags_[line] & EncodingUtf8;
    std::size_t first = line;
    while (first > 0 && (lineFlags_[first] & Continuation))
        --first;
    std::size_t last = line;
    while (last + 1 < lineFlags_.size() && (lineFlags_[last + 1] & Continuation))
        ++last;
    const std::size_t from = lineStart_[first];
    const std::size_t to = lineEnd(last);
    const bool utf8 = isUtf8Text(QByteArrayView(text_.data() + from, qsizetype(to - from)));
    const std::uint8_t flag = EncodingKnown | (utf8 ? EncodingUtf8 : 0);
    for (std::size_t i = first; i <= last; ++i)
        lineFlags_[i] |= flag;
    return utf8;
}

LineView MemoryText::line(qsizetype i)
{
    const auto line = std::size_t(i);
    const std::size_t start = lineStart_[line];
    const std::size_t firstRun = lineFirstRun_[line];
    const std::size_t endRun =
        line + 1 < lineFirstRun_.size() ? lineFirstRun_[line + 1] : runs_.size();
    return LineView{QByteArrayView(text_.data() + start, qsizetype(lineEnd(line) - start)),
                    std::span<const StyledRun>(runs_.data() + firstRun, endRun - firstRun),
                    isUtf8(line)};
}

std::vector<int> MemoryText::stylesInUse() const
{
    std::vector<int> styles;
    for (std::size_t s = 0; s < styleUsed_.size(); ++s) {
        if (styleUsed_[s])
            styles.push_back(int(s));
    }
    return styles;
}

qsizetype MemoryText::memoryUsed() const
{
    return qsizetype(text_.capacity() + runs_.capacity() * sizeof(StyledRun) +
                     lineStart_.capacity() * 8 + lineFirstRun_.capacity() * 4 +
                     lineFlags_.capacity());
}

} // namespace quvix
