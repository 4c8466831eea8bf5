// The lines of a log that hold a match (MatchingLines), and the text of only those lines
// (FilteredText), on real log files read as the viewer reads them.

#include "FilteredText.h"
#include "LogFile.h"
#include "LogFileSource.h"
#include "MatchingLines.h"
#include "TextMatcher.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace quvix;

namespace {

// Checks which lines of a log hold a match, how the matches are numbered, and how a text made of
// only those lines behaves. A test writes bytes to a log in a temporary folder, opens and indexes
// it as a LogFileSource, lets MatchingLines look through that source with a TextMatcher, and
// compares rows, lines and totals. Rows and lines count from 0 in the calls; only the strings made
// by shown() count lines from 1. When the log grows the order matters: check the file, index it,
// drop what was found from the first changed line on, then look again.
class MatchingLinesTest : public ::testing::Test
{
protected:
    // Every call writes the same log.txt, so a test has one log at a time: the default mode
    // replaces it, Append makes it grow. The QFile closes on return, so the bytes are in the file
    // before the caller opens or checks it.
    std::filesystem::path write(const QByteArray& bytes,
                                QIODevice::OpenMode mode = QIODevice::Truncate)
    {
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | mode));
        file.write(bytes);
        return path.toStdString();
    }
    std::shared_ptr<LogFileSource> open(const QByteArray& bytes, LogModes modes = {})
    {
        LogFile file;
        EXPECT_EQ(file.open(write(bytes)), LogFile::Open::Opened);
        auto source = std::make_shared<LogFileSource>(std::move(file), modes);
        // The tests compare with the line count of the whole log, so the index has to reach its
        // end before the source is handed out.
        source->indexMore(-1);
        return source;
    }
    // The matching lines as "number: text", the number from 1 in the whole log.
    static QStringList shown(LogFileSource& source, const MatchingLines& found)
    {
        QStringList out;
        // A row counts the matching lines only; found.line(row) turns it into the line of the
        // source, which is what lineText() takes.
        for (qsizetype row = 0; row < found.size(); ++row)
            out << QStringLiteral("%1: %2")
                       .arg(found.line(row) + 1)
                       .arg(source.lineText(found.line(row)));
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(MatchingLinesTest, FindsTheLinesAsTheFindBarSeesThem)
{
    struct Case
    {
        const char* name;
        QByteArray log;
        TextQuery query;
        QStringList lines;
        qint64 matches;
    };
    const LogModes plain{false, false};
    // The last number counts matches, not lines: "every line" has three lines but 1 + 2 + 1 = 4
    // matches. The literals with a colour code are split after \x03 because a hex escape takes in
    // every hex digit that follows, so "\x034" would be another character.
    const Case cases[] = {
        {"no match", "alpha\r\nbeta\r\n", {QStringLiteral("gamma")}, {}, 0},
        {"every line",
         "ab\r\nab ab\r\nxab\r\n",
         {QStringLiteral("ab")},
         {QStringLiteral("1: ab"), QStringLiteral("2: ab ab"), QStringLiteral("3: xab")},
         4},
        {"first and last",
         "hit one\r\nmiss\r\nmiss\r\nhit two",
         {QStringLiteral("HIT")},
         {QStringLiteral("1: hit one"), QStringLiteral("4: hit two")},
         2},
        {"last line without its end",
         "x\r\ny\r\nlast x",
         {QStringLiteral("x")},
         {QStringLiteral("1: x"), QStringLiteral("3: last x")},
         2},
        {"CR only and CRLF ends",
         "one\rtwo\r\nthree\rtwo\r",
         {QStringLiteral("two")},
         {QStringLiteral("2: two"), QStringLiteral("4: two")},
         2},
        {"line feeds inside a line",
         "a\nb a\r\nc\r\n",
         {QStringLiteral("a")},
         {QStringLiteral("1: a"), QStringLiteral("2: b a")},
         2},
        {"case matched",
         "Nick\r\nnick\r\n",
         {QStringLiteral("nick"), true},
         {QStringLiteral("2: nick")},
         1},
        {"regular expression",
         "a1\r\nb\r\nc22\r\n",
         {QStringLiteral("[0-9]+$"), false, true},
         {QStringLiteral("1: a1"), QStringLiteral("3: c22")},
         2},
        {"a word split by a colour code",
         "he\x03"
         "4,12llo\r\nhe llo\r\n",
         {QStringLiteral("hello")},
         {QStringLiteral("1: hello")},
         1},
        {"the codes' digits are not text",
         "\x03"
         "12x\r\n12\r\n",
         {QStringLiteral("12")},
         {QStringLiteral("2: 12")},
         1},
        {"the cut time stamp is not text",
         "[12:00] hi\r\n12:00 hi\r\n",
         {QStringLiteral("12:00")},
         {QStringLiteral("2: 12:00 hi")},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = open(c.log);
        // A new object for each case, since the lines found and the place looked to stay in it
        // from one call to the next.
        MatchingLines found;
        found.lookThrough(*source, TextMatcher(c.query));
        EXPECT_EQ(shown(*source, found), c.lines);
        EXPECT_EQ(found.total(), c.matches);
        // Lines without a match count as looked at too, also in the case where nothing matches.
        EXPECT_EQ(found.lookedTo(), source->lineCount());
    }
    // Unformatted, the codes are text as any other.
    auto source = open("\x03"
                       "12x\r\n",
                       plain);
    MatchingLines found;
    found.lookThrough(*source, TextMatcher({QStringLiteral("12")}));
    EXPECT_EQ(found.size(), 1);
}

TEST_F(MatchingLinesTest, NumbersEveryMatchAndFindsRowsByLine)
{
    // More lines than a running total covers, each with 1 to 3 matches, every third line
    // without one.
    QByteArray log;
    std::vector<qint64> counts;
    for (int i = 0; i < 5000; ++i) {
        const int n = i % 3 == 2 ? 0 : 1 + i % 4 % 3;
        counts.push_back(n);
        log += QByteArray("line ") + QByteArray::number(i) + QByteArray(" m").repeated(n) + "\r\n";
    }
    auto source = open(log);
    MatchingLines found;
    found.lookThrough(*source, TextMatcher({QStringLiteral(" m")}));
    qint64 before = 0;
    qsizetype row = 0;
    for (qsizetype line = 0; line < qsizetype(counts.size()); ++line) {
        if (counts[std::size_t(line)] == 0) {
            EXPECT_EQ(found.rowOf(line), -1);
            continue;
        }
        ASSERT_EQ(found.line(row), line);
        ASSERT_EQ(found.rowOf(line), row);
        ASSERT_EQ(found.matchesBefore(row), before);
        ASSERT_EQ(found.matchesIn(row), counts[std::size_t(line)]);
        before += counts[std::size_t(line)];
        ++row;
    }
    EXPECT_EQ(found.size(), row);
    EXPECT_EQ(found.total(), before);
    EXPECT_EQ(found.rowAtOrAfter(2), 2);         // line 2 holds none: the row of line 3
    EXPECT_EQ(found.rowAtOrAfter(1 << 20), row); // past the end
    // Eight bytes a matching line, give or take a chunk.
    EXPECT_LE(found.memoryUsed(), std::size_t(row) * 8 + (std::size_t(8) << 13) + 64);

    // Dropped from a line on, and looked at again: the same as at first.
    found.dropFrom(2999);
    // Looking goes on from here, so a drop has to take back the place looked to as well as the
    // rows.
    EXPECT_EQ(found.lookedTo(), 2999);
    EXPECT_EQ(found.line(found.size() - 1), 2998); // 2998 % 3 == 1: it holds one
    EXPECT_EQ(found.rowAtOrAfter(2999), found.size());
    found.lookThrough(*source, TextMatcher({QStringLiteral(" m")}));
    EXPECT_EQ(found.size(), row);
    EXPECT_EQ(found.total(), before);
    // The matches before the last row and those in it must add up to the total, which shows that
    // the running totals were rebuilt after the drop.
    EXPECT_EQ(found.matchesBefore(found.size() - 1), before - found.matchesIn(found.size() - 1));
}

TEST_F(MatchingLinesTest, LooksAtAGrowingLogAsItGrows)
{
    // The third line has no end yet and holds "half a h", which is looked at but does not match.
    auto source = open("a hit\r\nno\r\nhalf a h");
    const TextMatcher matcher({QStringLiteral("hit")});
    MatchingLines found;
    found.lookThrough(*source, matcher);
    EXPECT_EQ(shown(*source, found), QStringList{QStringLiteral("1: a hit")});

    // The last line goes on, and more lines come.
    write("it\r\nmiss\r\nlast hit\r\n", QIODevice::Append);
    // The source has to notice the longer file first; indexing then takes in the new bytes.
    ASSERT_EQ(source->checkFile(), LogFileSource::Change::Appended);
    source->indexMore(-1);
    // The third line was already looked at in its unfinished form. Without dropping it the next
    // look would start behind it, and "half a hit" would never be found.
    found.dropFrom(source->firstChangedLine());
    found.lookThrough(*source, matcher);
    EXPECT_EQ(shown(*source, found),
              (QStringList{QStringLiteral("1: a hit"), QStringLiteral("3: half a hit"),
                           QStringLiteral("5: last hit")}));
    EXPECT_EQ(found.total(), 3);
}

TEST_F(MatchingLinesTest, LooksInSlicesUntilTheEnd)
{
    QByteArray log;
    for (int i = 0; i < 200000; ++i)
        log += i % 1000 == 0 ? "a needle here\r\n" : "just some hay in the log\r\n";
    auto source = open(log);
    const TextMatcher matcher({QStringLiteral("needle")});
    MatchingLines found;
    int calls = 0;
    // Even with a budget of 0 a call has to get further, or this loop would not end.
    while (found.lookedTo() < source->lineCount()) {
        found.lookThrough(*source, matcher, 0); // a chunk a call
        ++calls;
    }
    EXPECT_GT(calls, 1);
    EXPECT_EQ(found.size(), 200);
    EXPECT_EQ(found.line(199), 199000);
    // An invalid query finds nothing and looks at nothing.
    MatchingLines none;
    EXPECT_EQ(none.lookThrough(*source, TextMatcher({QStringLiteral("("), false, true})), 0);
    EXPECT_EQ(none.lookedTo(), 0);
}

TEST_F(MatchingLinesTest, FilteredTextShowsOnlyTheMatchingLinesFromTheLog)
{
    auto source = open("one x\r\ntwo\r\nthree x x\r\nfour");
    const TextMatcher matcher({QStringLiteral("x")});
    MatchingLines found;
    found.lookThrough(*source, matcher);
    FilteredText filtered([&]() -> TextSource& { return *source; }, found, matcher);
    ASSERT_EQ(filtered.lineCount(), 2);
    EXPECT_EQ(filtered.wholeLine(0), 0);
    EXPECT_EQ(filtered.wholeLine(1), 2);
    EXPECT_EQ(filtered.wholeLine(2), -1);
    EXPECT_EQ(filtered.line(1).text, QByteArrayView("three x x"));
    EXPECT_FALSE(filtered.joinsPrevious(1));
    std::vector<std::uint64_t> bounds(2);
    // The bounds may be larger than the text but not smaller: "one x" has 5 bytes and "three x x"
    // has 9.
    filtered.lengthBounds(0, 2, bounds.data());
    EXPECT_GE(bounds[0], 5u);
    EXPECT_GE(bounds[1], 9u);
    std::string text;
    std::vector<std::uint8_t> utf8;
    filtered.shownText(0, 2, text, utf8);
    // The line ends of the log are not kept: one line feed stands between two rows and none after
    // the last.
    EXPECT_EQ(text, "one x\nthree x x");
    std::vector<TextMark> marks;
    filtered.marksOf(1, filtered.line(1), marks);
    ASSERT_EQ(marks.size(), 2u);
    // Offsets count from the start of the row's own text: in "three x x" the two matches stand at
    // 6 and 8.
    EXPECT_EQ(marks[0].from, 6u);
    EXPECT_EQ(marks[1].from, 8u);
    // Lines marked as a whole in the whole text are marked so here.
    class EvenLines : public TextMarks
    {
    public:
        // Adds no marks inside a line, so the marks counted below come from the matcher alone.
        void marksOf(qsizetype, const LineView&, std::vector<TextMark>&) override {}
        LineMark lineMarkOf(qsizetype line, const LineView&) override
        {
            return line % 2 == 0 ? LineMark::Marked : LineMark::None;
        }
    } even;
    EXPECT_EQ(filtered.lineMarkOf(1, filtered.line(1)), LineMark::None);
    filtered.showLineMarksOf(&even);
    EXPECT_EQ(filtered.lineMarkOf(1, filtered.line(1)), LineMark::Marked); // line 2
    filtered.setCurrent(2, 8);
    marks.clear();
    filtered.marksOf(1, filtered.line(1), marks);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_FALSE(marks[0].current);
    EXPECT_TRUE(marks[1].current);

    // Rows the lines found no longer have read as empty lines.
    found.clear();
    // The filtered text keeps no copy of the rows; it follows the lines found as they change.
    EXPECT_EQ(filtered.lineCount(), 0);
    EXPECT_TRUE(filtered.line(1).text.isEmpty());
}

} // namespace
