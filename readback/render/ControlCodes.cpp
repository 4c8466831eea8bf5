#include "ControlCodes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quvix {

namespace {

constexpr std::array<bool, 256> codeTable()
{
    std::array<bool, 256> t{};
    for (const char c : {codes::Bold, codes::Colour, codes::Italic, codes::Reset, codes::StrikeOut,
                         codes::Reverse, codes::Underline})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr std::array<bool, 256> IsCode = codeTable();

// Finds the codes of a line in order. Codes are all below 0x20: the line is looked at 64
// bytes at a time for such bytes, and only those are checked.
class CodeFinder
{
public:
    CodeFinder(const char* data, qsizetype size) : data_(data), size_(size) {}

    // The position of the first code at or after p, or the line's size.
    qsizetype next(qsizetype p)
    {
        while (p < size_) {
            if (p < blockStart_ || p >= blockStart_ + 64)
                load(p & ~qsizetype(63));
            std::uint64_t controls = mask_ & (~std::uint64_t(0) << (p - blockStart_));
            while (controls) {
                const qsizetype q = blockStart_ + __builtin_ctzll(controls);
                if (IsCode[static_cast<unsigned char>(data_[q])])
                    return q;
                controls &= controls - 1;
            }
            p = blockStart_ + 64;
        }
        return size_;
    }

private:
    void load(qsizetype start)
    {
        blockStart_ = start;
        const char* at = data_ + start;
        char padded[64];
        if (size_ - start < 64) {
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, at, std::size_t(size_ - start));
            at = padded;
        }
#ifdef __SSE2__
        const __m128i top = _mm_set1_epi8(0x1F);
        mask_ = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
            mask_ |= std::uint64_t(
                         unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, top), top))))
                     << (16 * k);
        }
#else
        mask_ = 0;
        for (int k = 0; k < 64; ++k)
            mask_ |= std::uint64_t(static_cast<unsigned char>(at[k]) < 0x20) << k;
#endif
    }

    const char* data_;
    qsizetype size_;
    qsizetype blockStart_ = -64;
    std::uint64_t mask_ = 0;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The run being collected. Its text is usually one stretch of the line; codes that
// leave the attribute word as it was join the stretches around them, and only then
// are bytes copied.
class Run
{
public:
    void append(QByteArrayView stretch)
    {
        if (stretch.isEmpty())
            return;
        if (!joined_ && single_.isEmpty()) {
            single_ = stretch;
            return;
        }
        if (!joined_) {
            scratch().assign(single_.data(), std::size_t(single_.size()));
            joined_ = true;
        }
        scratch().append(stretch.data(), std::size_t(stretch.size()));
    }
    QByteArrayView text() const
    {
        if (!joined_)
            return single_;
        return QByteArrayView(scratch().data(), qsizetype(scratch().size()));
    }
    void clear()
    {
        single_ = {};
        joined_ = false;
    }

private:
    static std::string& scratch()
    {
        thread_local std::string buffer;
        return buffer;
    }
    QByteArrayView single_;
    bool joined_ = false;
};

// Reads the one or two digits after q and moves q onto the last of them. Returns the
// number modulo 16, or -1 when the first digit is the line's last byte.
inline int readColourNumber(QByteArrayView line, qsizetype& q, qsizetype last)
{
    ++q;
    if (q == last)
        return -1;
    int number = line[q] - '0';
    if (isDigit(line[q + 1])) {
        ++q;
        number = number * 10 + (line[q] - '0');
    }
    return number % 16;
}

// Reads the colour code at p. Returns the position of the last byte it consumed, or
// -1 when the line ends within the code.
inline qsizetype readColour(QByteArrayView line, qsizetype p, int& a)
{
    const qsizetype last = line.size() - 1;
    if (p == last)
        return -1;
    qsizetype q = p; // the last byte consumed
    if (!isDigit(line[q + 1])) {
        a = (a & ~attr::Foreground) | 1;
    } else {
        const int foreground = readColourNumber(line, q, last);
        if (foreground < 0)
            return -1;
        a = (a & ~attr::Foreground) | foreground;
        if (q == last)
            return -1;
    }
    if (line[q + 1] != ',')
        return q;
    ++q; // the comma
    if (q == last)
        return -1;
    if (!isDigit(line[q + 1]))
        return q;
    const int background = readColourNumber(line, q, last);
    if (background < 0)
        return -1;
    a = (a & ~attr::Background) | (background << 4);
    return q;
}

// Applies the code at p to the attribute word a. Returns the position of the last byte
// the code consumed, or -1 when the line ends within the code.
inline qsizetype applyCode(QByteArrayView line, qsizetype p, int& a)
{
    switch (line[p]) {
    case codes::Bold:
        a ^= attr::Bold;
        break;
    case codes::Italic:
        a ^= attr::Italic;
        break;
    case codes::Underline:
        a ^= attr::Underline;
        break;
    case codes::StrikeOut:
        a ^= attr::StrikeOut;
        break;
    case codes::Reset:
        a = attr::Initial;
        break;
    case codes::Reverse:
        a = (a & ~(attr::Foreground | attr::Background)) | ((a & attr::Foreground) << 4) |
            ((a & attr::Background) >> 4);
        break;
    case codes::Colour:
        return readColour(line, p, a);
    }
    return p;
}

} // namespace

namespace {

// Draws nothing.
class NoSink final : public RunSink
{
public:
    void addNL(QByteArrayView, int) override {}
    void add(QByteArrayView, int) override {}
};

} // namespace

void AddFormattedLine(RunSink& sink, QByteArrayView line)
{
    addFormattedText(sink, line, attr::Initial);
}

int attributesAfter(QByteArrayView text, int attributes)
{
    NoSink none;
    return addFormattedText(none, text, attributes);
}

int addFormattedText(RunSink& sink, QByteArrayView line, int attributes)
{
    int a = attributes & (attr::Count - 1);
    int r = a;
    bool started = false;
    Run run;
    const qsizetype size = line.size();
    const char* data = line.data();

    CodeFinder codesOf(data, size);
    qsizetype p = 0;
    qsizetype stretch = 0; // where the text after the last code begins
    while (p < size) {
        p = codesOf.next(p);
        if (p == size)
            break;
        run.append(line.sliced(stretch, p - stretch));
        p = applyCode(line, p, a);
        if (p < 0) {
            // The code ran to the end of the line: nothing after it to show.
            stretch = size;
            break;
        }
        ++p;
        stretch = p;
        if (a != r) {
            const QByteArrayView text = run.text();
            if (!text.isEmpty()) {
                if (started)
                    sink.add(text, r + StyleOffset);
                else
                    sink.addNL(text, r + StyleOffset);
                started = true;
            }
            run.clear();
            r = a;
        }
    }
    if (stretch < size)
        run.append(line.sliced(stretch));
    if (!started)
        sink.addNL(run.text(), r + StyleOffset);
    else if (!run.text().isEmpty())
        sink.add(run.text(), r + StyleOffset);
    return a;
}

void AddPlainLine(RunSink& sink, QByteArrayView line)
{
    sink.addNL(line, PlainStyle);
}

QByteArrayView cutTimeStamp(QByteArrayView line)
{
    if (line.isEmpty() || line.front() != '[')
        return line;
    const QByteArrayView head = line.first(std::min(line.size(), StampLimit));
    const qsizetype close = head.indexOf(']');
    if (close < 0)
        return line;
    const qsizetype feed = head.first(close).indexOf('\n');
    return feed >= 0 ? line : line.sliced(close + 1);
}

} // namespace quvix
