#include "ControlCodes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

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
int readColourNumber(QByteArrayView line, qsizetype& q, qsizetype last)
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
qsizetype readColour(QByteArrayView line, qsizetype p, int& a)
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
    AddFormattedText(sink, line, attr::Initial);
}

int attributesAfter(QByteArrayView text, int attributes)
{
    NoSink none;
    return AddFormattedText(none, text, attributes);
}

int AddFormattedText(RunSink& sink, QByteArrayView line, int attributes)
{
    int a = attributes & (attr::Count - 1);
    int r = a;
    bool started = false;
    Run run;
    const qsizetype size = line.size();
    const char* data = line.data();

    qsizetype p = 0;
    qsizetype stretch = 0; // where the text after the last code begins
    while (p < size) {
        // Codes are all below 0x20: skip eight bytes at a time while none is.
        while (p < size) {
            if (size - p >= 8) {
                std::uint64_t v;
                std::memcpy(&v, data + p, 8);
                constexpr std::uint64_t Ones = 0x0101010101010101u;
                if (((v - Ones * 0x20) & ~v & (Ones * 0x80)) == 0) {
                    p += 8;
                    continue;
                }
            }
            if (IsCode[static_cast<unsigned char>(data[p])])
                break;
            ++p;
        }
        if (p == size)
            break;
        run.append(line.sliced(stretch, p - stretch));
        switch (data[p]) {
        case codes::Bold: a ^= attr::Bold; break;
        case codes::Italic: a ^= attr::Italic; break;
        case codes::Underline: a ^= attr::Underline; break;
        case codes::StrikeOut: a ^= attr::StrikeOut; break;
        case codes::Reset: a = attr::Initial; break;
        case codes::Reverse:
            a = (a & ~(attr::Foreground | attr::Background)) | ((a & attr::Foreground) << 4) |
                ((a & attr::Background) >> 4);
            break;
        case codes::Colour: p = readColour(line, p, a); break;
        }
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

void renderLogLine(RunSink& sink, QByteArrayView line, bool formatted, bool stamps)
{
    if (!stamps)
        line = cutTimeStamp(line);
    if (formatted)
        AddFormattedLine(sink, line);
    else
        AddPlainLine(sink, line);
}

} // namespace quvix
