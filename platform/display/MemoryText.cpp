/*
 * Keeps all text in one string without its line feeds, with arrays beside it saying where each
 * line and its first style run begin. A line ends where the next begins, so text can be added only
 * to the last line. Adding splits the bytes at line feeds and records runs; line() then finds the
 * paragraph's encoding and moves runs that begin inside a character.
 */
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

// Swapping with empty containers gives the memory back, which their own clear() need not do. The
// key of the last line must go too: it compares addresses, and new text may get the old ones.
void MemoryText::clear()
{
    std::string().swap(text_);
    std::vector<StyledRun>().swap(runs_);
    std::vector<std::uint64_t>().swap(lineStart_);
    std::vector<std::uint32_t>().swap(lineFirstRun_);
    std::vector<std::uint8_t>().swap(lineFlags_);
    styleUsed_.clear();
    wholeFor_ = {};
}

// The three arrays grow together, one entry per line. The new line has no run yet: its first run
// is the next one to be added.
void MemoryText::newLine(bool continuation)
{
    lineStart_.push_back(text_.size());
    lineFirstRun_.push_back(std::uint32_t(runs_.size()));
    lineFlags_.push_back(continuation ? Continuation : 0);
}

// Needs a line to add to, else the index below wraps around; add and addNewLine see to that.
void MemoryText::appendSegment(const char* p, std::size_t n, int style)
{
    if (n == 0)
        return;
    const std::size_t line = lineStart_.size() - 1;
    // The first condition is false while the line has no run, so a run never goes on from the line
    // before, even in the same style.
    const bool sameRun = runs_.size() > lineFirstRun_[line] && runs_.back().style == style;
    if (!sameRun) {
        runs_.push_back(StyledRun{std::uint32_t(text_.size() - lineStart_[line]), style});
        // Only the index into the table is limited; the run keeps the style as given.
        const auto s = std::size_t(std::clamp(style, 0, 0xFFFF));
        if (s >= styleUsed_.size())
            styleUsed_.resize(s + 1, 0);
        styleUsed_[s] = 1;
    }
    text_.append(p, n);
}

// The bytes "a\nb" add "a" to the last line and begin a continuation with "b". A line feed at the
// end leaves an empty line open for the next add.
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
    // Returns before the first line is made, so an empty add leaves an empty store without lines.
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
        // Exact byte lengths here, not just upper bounds.
        out[k] = lineEnd(line) - lineStart_[line];
    }
}

bool MemoryText::isUtf8(std::size_t line)
{
    if (lineFlags_[line] & EncodingKnown)
        return lineFlags_[line] & EncodingUtf8;
    // The encoding is judged for the paragraph as a whole, so go back to the line that began it.
    std::size_t first = line;
    while (first > 0 && (lineFlags_[first] & Continuation))
        --first;
    // And on to its last continuation.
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

// The views point into the store's own memory, so they hold only until text is added or cleared.
LineView MemoryText::line(qsizetype i)
{
    const auto line = std::size_t(i);
    const std::size_t start = lineStart_[line];
    const std::size_t firstRun = lineFirstRun_[line];
    const std::size_t endRun =
        line + 1 < lineFirstRun_.size() ? lineFirstRun_[line + 1] : runs_.size();
    const QByteArrayView text(text_.data() + start, qsizetype(lineEnd(line) - start));
    const bool utf8 = isUtf8(line);
    return LineView{
        text,
        wholeCharacters(
            text, std::span<const StyledRun>(runs_.data() + firstRun, endRun - firstRun), utf8),
        utf8};
}

// Text added in pieces may change style between the bytes of one character. The runs as
// added are kept (the code page may change); the line is handed out with each run that
// begins inside a character begun after it, and a run left with nothing of its own left out.
std::span<const StyledRun> MemoryText::wholeCharacters(QByteArrayView text,
                                                       std::span<const StyledRun> runs, bool utf8)
{
    // The first run begins at the line's start, so a single run cannot split a character; nor can
    // any run where each byte is a character.
    if (runs.size() < 2 || (!utf8 && legacyCodePage().singleByte()))
        return runs;
    // The line asked for again, unchanged: a long line is read once, not at every row.
    const WholeFor key{text.data(), text.size(), runs.data(), runs.size(), &legacyCodePage()};
    if (key == wholeFor_)
        return wholeShifted_ ? std::span<const StyledRun>(shifted_) : runs;
    wholeFor_ = key;
    wholeShifted_ = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto length = std::uint32_t(text.size());
    const CodePage& legacy = legacyCodePage();
    std::uint32_t charStart = 0;
    // The first character start at or after offset; offsets asked for only grow.
    const auto startFrom = [&](std::uint32_t offset) {
        // In UTF-8, bytes of the form 10xxxxxx continue a character, so the next start is found
        // from the offset alone.
        if (utf8) {
            while (offset < length && (bytes[offset] & 0xC0) == 0x80)
                ++offset;
            return offset;
        }
        // In a code page of several bytes, characters can only be told by reading from the line's
        // start. The place reached is kept between calls, so the line is read once.
        while (charStart < offset)
            charStart += std::uint32_t(legacy.decodeChar(bytes + charStart, bytes + length).length);
        return charStart;
    };
    // Most often no run has to move, and the runs are handed out without a copy.
    std::size_t r = 1;
    while (r < runs.size() && startFrom(runs[r].offset) == runs[r].offset)
        ++r;
    if (r == runs.size())
        return runs;
    wholeShifted_ = true;
    shifted_.assign(runs.begin(), runs.begin() + std::ptrdiff_t(r));
    for (; r < runs.size(); ++r) {
        const StyledRun run{startFrom(runs[r].offset), runs[r].style};
        // Runs at 0, 1 and 2 over a three-byte character and an "x" become 0, 3 and 3: the second
        // has nothing left, and the third takes its place.
        if (run.offset == shifted_.back().offset)
            shifted_.back() = run;
        else
            shifted_.push_back(run);
    }
    // Without the "x" that last run would begin at the line's end and cover nothing. Equal offsets
    // were merged above, so there is one such run at most.
    if (shifted_.back().offset == length)
        shifted_.pop_back();
    return shifted_;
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
    // Capacities rather than sizes, as that is the memory held.
    return qsizetype(text_.capacity() + runs_.capacity() * sizeof(StyledRun) +
                     lineStart_.capacity() * 8 + lineFirstRun_.capacity() * 4 +
                     lineFlags_.capacity());
}

} // namespace quvix
