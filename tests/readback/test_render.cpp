#include "ControlCodes.h"
#include "RenderedUnit.h"
#include "ShownText.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace quvix;

namespace {

// What the renderer asked of the display, call by call.
struct Call
{
    bool newLine; // add on a new line, or to the current line
    QByteArray text;
    int fg;
    int bg;
    int flags;
    friend bool operator==(const Call&, const Call&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Call& c)
    {
        return os << (c.newLine ? "NL " : "+ ") << '"' << c.text.toHex(' ').constData() << "\" fg "
                  << c.fg << " bg " << c.bg << " flags 0x" << std::hex << c.flags << std::dec;
    }
};

class RecordingSink final : public RunSink
{
public:
    void addNL(QByteArrayView text, int style) override { record(true, text, style); }
    void add(QByteArrayView text, int style) override { record(false, text, style); }
    std::vector<Call> calls;

private:
    void record(bool newLine, QByteArrayView text, int style)
    {
        const int a = style - StyleOffset;
        ASSERT_GE(a, 0);
        ASSERT_LT(a, attr::Count);
        calls.push_back({newLine, text.toByteArray(), a & 15, (a >> 4) & 15, a & 0xF00});
    }
};

constexpr int B = attr::Bold;
constexpr int I = attr::Italic;
constexpr int U = attr::Underline;
constexpr int S = attr::StrikeOut;

Call nl(const char* text, int fg = 1, int bg = 0, int flags = 0)
{
    return {true, QByteArray(text), fg, bg, flags};
}
Call then(const char* text, int fg = 1, int bg = 0, int flags = 0)
{
    return {false, QByteArray(text), fg, bg, flags};
}

struct Case
{
    QByteArray line;
    std::vector<Call> runs;
};

} // namespace

TEST(Renderer, FormattedLinesGiveTheseRuns)
{
    const std::vector<Case> cases = {
        // One display line for every log line, also an empty one or one of codes only.
        {"", {nl("")}},
        {"\x02\x03\x0f", {nl("")}},
        {"\x02", {nl("", 1, 0, B)}},
        {"plain text", {nl("plain text")}},
        // A code at the end of the line recolours nothing before it.
        {"abc\x03", {nl("abc")}},
        {"abc\x03"
         "12",
         {nl("abc")}},
        {"abc\x03"
         "1",
         {nl("abc")}},
        {"abc\x03"
         "12,",
         {nl("abc")}},
        {"abc\x03"
         "12,5",
         {nl("abc")}},
        {"abc\x03"
         "4,15",
         {nl("abc")}},
        {"abc\x02", {nl("abc")}},
        {"abc\x0f", {nl("abc")}},
        // Colour numbers, commas and digits.
        {"\x03x", {nl("x")}},
        {"\x03"
         "4red\x03x",
         {nl("red", 4), then("x")}},
        {"\x03,5x", {nl("x", 1, 5)}},
        {"\x03"
         "99x",
         {nl("x", 3)}},
        {"\x03"
         "16x",
         {nl("x", 0)}},
        {"\x03"
         "123",
         {nl("3", 12)}},
        {"\x03"
         "04x\x03"
         "4y",
         {nl("xy", 4)}},
        {"\x03"
         "4,text",
         {nl("text", 4)}},
        {"\x03"
         "4,12text",
         {nl("text", 4, 12)}},
        {"\x03"
         "4,5,6",
         {nl(",6", 4, 5)}},
        {"\x03"
         "4,123",
         {nl("3", 4, 12)}},
        {"\x03"
         "4,,x",
         {nl(",x", 4)}},
        {"\x03"
         "2,3a\x03"
         "5b",
         {nl("a", 2, 3), then("b", 5, 3)}},
        {"\x03\x03x", {nl("x")}},
        {"x\x03,", {nl("x")}},
        // Runs split only when the attribute word changes.
        {"ab\x03"
         "01cd",
         {nl("abcd")}},
        {"ab\x03"
         "1,0cd",
         {nl("abcd")}},
        {"ab\x02\x02"
         "cd",
         {nl("ab"), then("cd")}},
        {"\x02\x02"
         "cd",
         {nl("cd")}},
        // Flags, reverse and reset.
        {"\x02"
         "bold",
         {nl("bold", 1, 0, B)}},
        {"a\tb\tc", {nl("a"), then("b", 1, 0, I), then("c")}},
        {"\x1fu\x13s", {nl("u", 1, 0, U), then("s", 1, 0, U | S)}},
        {"\x16x\x16y", {nl("x", 0, 1), then("y", 1, 0)}},
        {"\x03"
         "4,2a\x16"
         "b",
         {nl("a", 4, 2), then("b", 2, 4)}},
        {"\x16\x02"
         "b",
         {nl("b", 0, 1, B)}},
        {"\x02\x1f\x03"
         "4,2ab\x0f"
         "cd",
         {nl("ab", 4, 2, B | U), then("cd")}},
        {"\x02"
         "a\x03"
         "3b",
         {nl("a", 1, 0, B), then("b", 3, 0, B)}},
        // Other control bytes are text.
        {"\x01\x1d\x1e", {nl("\x01\x1d\x1e")}},
        // A line feed stays in the text; the display starts a line for it.
        {"a\nb\x02"
         "c",
         {nl("a\nb"), then("c", 1, 0, B)}},
        // A run that started after a code continues the line.
        {"\x02"
         "a\x02",
         {nl("a", 1, 0, B)}},
        {"\x03"
         "4",
         {nl("")}},
        {"\x03"
         "4a",
         {nl("a", 4)}},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        AddFormattedLine(sink, c.line);
        EXPECT_EQ(sink.calls, c.runs) << "line " << c.line.toHex(' ').constData();
    }
}

TEST(Renderer, PlainLinesKeepEveryByteInOneStyle)
{
    for (const QByteArray& line : {QByteArray(),
                                   QByteArray("\x02"
                                              "a\x03"
                                              "4,5b\x0f\tc"),
                                   QByteArray("x\ny")}) {
        RecordingSink sink;
        AddPlainLine(sink, line);
        EXPECT_EQ(sink.calls, std::vector<Call>{nl(line.constData())});
        EXPECT_EQ(PlainStyle, 7);
    }
}

TEST(Renderer, TimeStampIsCutFromTheFirstBracketToTheFirstClose)
{
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {"[12:00] text", " text"},
        {"[no end", "[no end"},
        {"text [12:00]", "text [12:00]"},
        {"\x03"
         "4[12:00] x",
         "\x03"
         "4[12:00] x"},
        {"[a]b]c", "b]c"},
        {"[]", ""},
        {"", ""},
        {" [12:00] x", " [12:00] x"},
        // A stamp ends on the line's first display line and is short.
        {"[a\nb] c", "[a\nb] c"},
        {"[a] b\nc] d", " b\nc] d"},
        {QByteArray("[").append(QByteArray(StampLimit, 'x')).append("] y"),
         QByteArray("[").append(QByteArray(StampLimit, 'x')).append("] y")},
        {QByteArray("[").append(QByteArray(StampLimit - 2, 'x')).append("] y"), " y"},
    };
    for (const auto& [line, shown] : cases)
        EXPECT_EQ(cutTimeStamp(line).toByteArray(), shown) << line.constData();

    // Cut first, then rendered, as the display renders a log line: a stamp inside a
    // colour stays.
    RenderedUnit unit;
    unit.render("[12:00] \x02hi", true, 0, 0, LogModes{true, false});
    ASSERT_EQ(unit.lineCount(), 1);
    EXPECT_EQ(unit.lineBytes(0).toByteArray(), QByteArray(" hi"));
    ASSERT_EQ(unit.lineRuns(0).size(), 2u);
    EXPECT_EQ(unit.lineRuns(0)[0].offset, 0u);
    EXPECT_EQ(unit.lineRuns(0)[0].style, attr::Initial + StyleOffset);
    EXPECT_EQ(unit.lineRuns(0)[1].offset, 1u);
    EXPECT_EQ(unit.lineRuns(0)[1].style, (attr::Initial | B) + StyleOffset);
    unit.render("[12:00] \x02hi", true, 0, 0, LogModes{false, true});
    ASSERT_EQ(unit.lineCount(), 1);
    EXPECT_EQ(unit.lineBytes(0).toByteArray(), QByteArray("[12:00] \x02hi"));
    ASSERT_EQ(unit.lineRuns(0).size(), 1u);
    EXPECT_EQ(unit.lineRuns(0)[0].style, PlainStyle);
}

TEST(Renderer, ShownTextIsTheRunsOneAfterAnother)
{
    // Random lines of text, codes and digits: the text alone equals the runs joined,
    // and rendering from a given attribute word continues where an earlier part left.
    std::uint32_t seed = 7;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const char pieces[][4] = {"a",
                              "b ",
                              "\x02",
                              "\x03",
                              "\x03"
                              "4",
                              ",",
                              "1",
                              "12",
                              "\x0f",
                              "\x16",
                              "\x1f",
                              "\x13",
                              "\t",
                              "\n",
                              "\x01",
                              "\xc3\xa9"};
    for (int round = 0; round < 500; ++round) {
        QByteArray line;
        const int count = int(next(60));
        for (int k = 0; k < count; ++k)
            line += pieces[next(std::size(pieces))];
        RecordingSink sink;
        const int end = addFormattedText(sink, line, attr::Initial);
        QByteArray joined;
        for (const Call& call : sink.calls)
            joined += call.text;
        std::string shown; // as searching and the text export make it
        appendShownLines(shown, line, false, LogModes{true, true});
        EXPECT_EQ(QByteArray::fromStdString(shown), joined) << line.toHex(' ').constData();

        // Cut where no code is under way (after a blank), render the halves.
        const qsizetype cut = line.indexOf(' ');
        if (cut < 0)
            continue;
        const int middle = attributesAfter(line.first(cut + 1), attr::Initial);
        RecordingSink halves;
        addFormattedText(halves, line.first(cut + 1), attr::Initial);
        EXPECT_EQ(addFormattedText(halves, line.sliced(cut + 1), middle), end);
        QByteArray fromHalves;
        for (const Call& call : halves.calls)
            fromHalves += call.text;
        EXPECT_EQ(fromHalves, joined);
    }
}
