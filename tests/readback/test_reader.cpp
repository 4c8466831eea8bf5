/*
 * Tests the path from raw log bytes to shown lines. The LogReader tests compare the lines read
 * from a file or device, while the LogScanner tests feed bytes in pieces and compare the entries,
 * which other tests pass on to RenderedUnit or LogIndex. LogFileSource is checked against a file
 * that grows between two rounds of indexing. The two layers split differently: LogReader leaves a
 * lone LF inside its line, while LogScanner breaks there too and records how each entry ended.
 * Several inputs put a CR LF pair across a block, piece or read boundary, where deciding too early
 * would give a line too many.
 */
#include "LogFile.h"
#include "LogFileSource.h"
#include "LogIndex.h"
#include "LogLines.h"
#include "LogReader.h"
#include "RenderedUnit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using quvix::LogReader;

namespace {

// Gives each test its own temporary directory, which is removed together with the files in it when
// the fixture is destroyed.
class ReaderTest : public ::testing::Test
{
protected:
    QString write(const QByteArray& bytes)
    {
        // The counter is raised before use, so a test that writes many cases gets log1.txt,
        // log2.txt and so on, and no case overwrites a file that an earlier reader or source still
        // has open.
        const QString path = dir.filePath(QStringLiteral("log%1.txt").arg(++files));
        QFile file(path);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // can't be used in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes are on disk by the time the caller has the path: the QFile is closed, and with
        // that flushed, when it goes out of scope.
        file.write(bytes);
        return path;
    }
    // The lines of a file, and the blocks taken after each.
    static std::vector<QByteArray> read(const QString& path, std::vector<qint64>* blocks = nullptr)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        LogReader reader(file);
        std::vector<QByteArray> lines;
        QByteArrayView line;
        while (reader.next(line)) {
            // The line is only a view, so it is copied before the next call to the reader can
            // change what it points at.
            lines.push_back(line.toByteArray());
            if (blocks)
                blocks->push_back(reader.blocksTaken());
        }
        EXPECT_FALSE(reader.next(line)); // and it stays at the end
        return lines;
    }

    QTemporaryDir dir;
    int files = 0;
};

using Lines = std::vector<QByteArray>;

} // namespace

TEST_F(ReaderTest, LinesEndAtCarriageReturnsAndTheFileAtSub)
{
    // With 127 bytes before it, the CR is byte 128, the last of the first block, and its LF opens
    // the second block.
    const QByteArray a127(127, 'a');
    // One byte short of 1 MiB, so that a CR after it is the last byte of the first 1,048,576 and
    // its LF the first byte beyond them. Adding "x" moves the CR itself over that edge.
    const QByteArray piece((1 << 20) - 1, 'p');
    // The rules the cases pin down: a CR ends a line and swallows one LF straight after it, so
    // "a\r\n\nb" keeps its second LF as the start of "\nb". An LF without a CR before it is text.
    // 0x1A ends the file even when more bytes follow, and leaves no empty line if it comes right
    // after a line end. A zero byte is text like any other.
    const std::vector<std::pair<QByteArray, Lines>> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"\r", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\rb", {"a\n", "b"}},
        {"a\r\n\nb", {"a", "\nb"}},
        {"a\nb\nc\n", {"a\nb\nc\n"}},
        {"\n", {"\n"}},
        {"a\x1a"
         "b\r",
         {"a"}},
        {"\x1a"
         "abc",
         {}},
        {"a\r\x1a"
         "b",
         {"a"}},
        {"a\r\n\x1a", {"a"}},
        {QByteArray("a\0b\r", 4), {QByteArray("a\0b", 3)}},
        // A line feed after a carriage return that ends a block, or a read piece.
        {a127 + "\r\nb", {a127, "b"}},
        {piece + "\r\nb", {piece, "b"}},
        {piece + "x\r\nb", {piece + "x", "b"}},
        {piece + "\x1a", {piece}},
        {"b\r" + piece + "\x1a\r", {"b", piece}},
    };
    for (const auto& [bytes, lines] : cases) {
        // Cut to 40 bytes because some cases are over a megabyte, and in hex because the bytes
        // that matter are control codes.
        SCOPED_TRACE(bytes.left(40).toHex(' ').constData());
        EXPECT_EQ(read(write(bytes)), lines);
    }
}

TEST_F(ReaderTest, LinesOfAnyLength)
{
    // Each line is several times longer than 1 MiB, so it can't fit in one piece of that size. The
    // second has no terminator and must still come out whole, with its extra "x".
    const QByteArray huge(5'000'000, 'h');
    EXPECT_EQ(read(write(huge + "\r\n" + huge + "x")), (Lines{huge, huge + "x"}));
}

TEST_F(ReaderTest, CountsTheBlocksOf128BytesItHasLookedAt)
{
    struct Case
    {
        QByteArray bytes;
        std::vector<qint64> blocks;
    };
    // The five lines end at offsets 62, 124, 186, 248 and 310. The first two lie in block 1 and
    // the next two in block 2. The fifth reaches into a third block, but the file has only 310 -
    // 256 = 54 bytes of it, so the count stays at 2.
    const QByteArray line60(60, 'x');
    const std::vector<Case> cases = {
        // 62 bytes a line: the blocks fill as the lines pass them.
        {line60 + "\r\n" + line60 + "\r\n" + line60 + "\r\n" + line60 + "\r\n" + line60 + "\r\n",
         {1, 1, 2, 2, 2}},
        // Looking for a line feed after the carriage return takes the next block.
        {QByteArray(127, 'a') + "\r" + QByteArray(200, 'b'), {2, 2}},
        // A short last block counts as a block only when it is whole.
        {QByteArray(100, 'a'), {0}},
        {QByteArray(128, 'a'), {1}},
        {QByteArray(300, 'a') + "\r" + "b", {2, 2}},
    };
    for (const Case& c : cases) {
        std::vector<qint64> blocks;
        read(write(c.bytes), &blocks);
        // The size of the input is printed to tell which case failed.
        EXPECT_EQ(blocks, c.blocks) << c.bytes.size();
    }
}

TEST_F(ReaderTest, FileTruncatedOrGrowingWhileRead)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 3'000'000; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    const QString path = write(bytes);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // This reader is already under way when the file shrinks, so it has to cope with an end that
    // comes sooner than when it started.
    LogReader reader(file);
    QByteArrayView line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "line 0");
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(1'500'000));
    // The first line, 8 bytes with its CR LF, was taken before counting began. That leaves room
    // for the 2 bytes added below for a terminator the last, cut line doesn't have.
    qint64 read = 0;
    QByteArray last;
    while (reader.next(line)) {
        read += line.size() + 2;
        last = line.toByteArray();
    }
    EXPECT_LE(read, 1'500'000);
    EXPECT_TRUE(last.startsWith("line ") || last.isEmpty());

    // Lines added while the file is read are read too.
    QFile file2(path);
    ASSERT_TRUE(file2.open(QIODevice::ReadOnly));
    LogReader reader2(file2);
    // One line is taken before the file grows, so the new bytes arrive in the middle of reading.
    ASSERT_TRUE(reader2.next(line));
    // The handle that shortened the file now extends it. The CR LF written first closes the half
    // line left by the cut, otherwise "appended" would become its tail.
    ASSERT_TRUE(cut.seek(cut.size()));
    cut.write("\r\nappended\r\n");
    // QFile buffers writes, so without the flush the second handle might not see the new bytes.
    cut.flush();
    QByteArray final;
    while (reader2.next(line))
        final = line.toByteArray();
    EXPECT_EQ(final, "appended");
}

namespace {

// A device that fails after handing out some bytes, as a disk error would.
class FailingDevice final : public QIODevice
{
public:
    // The device opens itself, so it can be given to a reader straight away.
    explicit FailingDevice(QByteArray bytes) : bytes_(std::move(bytes)) { open(ReadOnly); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Returns -1, which QIODevice takes as an error, and not 0, which would mean that no more
        // data is there for now. This happens only after the stored bytes have all been handed
        // out, so the failure follows good data.
        if (given_ >= bytes_.size())
            return -1;
        const qint64 n = std::min<qint64>(max, bytes_.size() - given_);
        std::memcpy(data, bytes_.constData() + given_, std::size_t(n));
        given_ += n;
        return n;
    }
    // QIODevice declares this pure virtual, so it must exist even though the device is opened for
    // reading only.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 given_ = 0;
};

} // namespace

TEST(Reader, ReadErrorEndsTheFileWhereItHappened)
{
    FailingDevice device("one\r\ntwo\r\nthr");
    LogReader reader(device);
    std::vector<QByteArray> lines;
    QByteArrayView line;
    while (reader.next(line))
        lines.push_back(line.toByteArray());
    // The unfinished "thr" is kept: an error ends the last line just as the end of a file does.
    EXPECT_EQ(lines, (Lines{"one", "two", "thr"}));
}

namespace {

using quvix::LineEnd;
using quvix::LogEntry;
using quvix::LogScanner;

// Scans bytes given in pieces of the given size, as a reader would.
std::vector<LogEntry> scan(const QByteArray& bytes, qsizetype piece,
                           LogScanner::Options options = {})
{
    LogScanner scanner(options);
    std::vector<LogEntry> entries;
    qsizetype given = 0;
    while (!scanner.ended()) {
        // The amount given grows by one piece a round and stops at the full size. With empty input
        // the first round is already the last one, so the scanner still gets its final call.
        given = std::min<qsizetype>(bytes.size(), given + piece);
        // The scanner says from which offset it still needs bytes, and the next call must start
        // exactly there. Bytes it couldn't settle are passed again together with the new ones,
        // while the entries keep offsets counted from the start of the whole input.
        const qint64 from = scanner.keepFrom();
        scanner.scan(bytes.constData() + from, given - from, given == bytes.size(), entries);
    }
    return entries;
}

QByteArray textOf(const QByteArray& bytes, const LogEntry& e)
{
    // The end offset leaves out the terminator, so the text of the first entry in "a\r\nb" is just
    // "a".
    return bytes.mid(e.start, e.end - e.start);
}

} // namespace

TEST(Scanner, DisplayLinesAndTheirEnds)
{
    using K = LogEntry::Kind;
    struct Expected
    {
        QByteArray text;
        K kind;
        LineEnd ending;
    };
    // The kind tells how an entry began and the ending how it stopped. In "a\nb\rc", b follows an
    // LF and so is a LineFeed entry, but the CR after it makes c a new LogLine. A trailing LF
    // leaves an empty entry, since the log line goes on after it; a trailing CR LF doesn't.
    const std::vector<std::pair<QByteArray, std::vector<Expected>>> cases = {
        {"a\r\nb",
         {{"a", K::LogLine, LineEnd::CarriageReturnLineFeed}, {"b", K::LogLine, LineEnd::None}}},
        {"a\nb\rc",
         {{"a", K::LogLine, LineEnd::LineFeed},
          {"b", K::LineFeed, LineEnd::CarriageReturn},
          {"c", K::LogLine, LineEnd::None}}},
        {"a\n", {{"a", K::LogLine, LineEnd::LineFeed}, {"", K::LineFeed, LineEnd::None}}},
        {"a\r\n\x1a"
         "b",
         {{"a", K::LogLine, LineEnd::CarriageReturnLineFeed}}},
        {"a\n\x1a", {{"a", K::LogLine, LineEnd::LineFeed}, {"", K::LineFeed, LineEnd::Sub}}},
        {"", {}},
    };
    for (const auto& [bytes, expected] : cases) {
        // Pieces of one byte part every CR from its LF, and a piece of 1000 holds each whole
        // input. The result must not depend on the size.
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(1000)}) {
            const std::vector<LogEntry> entries = scan(bytes, piece);
            // Must be fatal, because the loop below indexes both lists with the same number.
            ASSERT_EQ(entries.size(), expected.size()) << bytes.toHex(' ').constData();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                EXPECT_EQ(textOf(bytes, entries[i]), expected[i].text);
                EXPECT_EQ(entries[i].kind, expected[i].kind);
                EXPECT_EQ(entries[i].ending, expected[i].ending);
                // These lines stay whole, so a unit starts only where a log line does, and an
                // entry after an LF belongs to the unit before it.
                EXPECT_EQ(entries[i].unitStart, expected[i].kind == K::LogLine);
                if (i > 0) {
                    // Entries leave no gap: each starts right after the terminator of the one
                    // before.
                    EXPECT_EQ(entries[i].start, entries[i - 1].next());
                }
            }
        }
    }
}

// The units of a long log line, each rendered on its own from the attributes noted at
// its start, give what the whole line gives.
TEST(Scanner, LongLinesAreCutIntoUnitsThatRenderAsTheWhole)
{
    struct Case
    {
        const char* name;
        QByteArray line;
    };
    QByteArray words;  // blanks to cut after
    QByteArray solid;  // no blank: cuts where no code is under way
    QByteArray feeds;  // display lines: cuts at their starts
    QByteArray digits; // nothing good to cut at
    for (int i = 0; words.size() < 300'000; ++i)
        words += "w\x03" + QByteArray::number(i % 16) + "," + QByteArray::number(i % 7) + "x\x02y ";
    for (int i = 0; solid.size() < 300'000; ++i)
        solid += "\x16z\x03" + QByteArray::number(i % 99) + "q\xc3\xa9";
    for (int i = 0; feeds.size() < 300'000; ++i)
        feeds += "\x1f"
                 "line\x03" +
                 QByteArray::number(i % 16) + " " + QByteArray::number(i) + "\n";
    digits = "[12:00]\x02 " + QByteArray(300'000, '7');
    const std::vector<Case> cases = {{"words", "[12:00] \x02" + words},
                                     {"solid", solid},
                                     {"feeds", "[\x1f"
                                               "12:00] " +
                                                   feeds},
                                     {"digits", digits}};
    // With units of at most 50,000 bytes, a line of 300,000 needs at least six. The pieces of
    // 70,001 bytes given to the scanner are larger than a unit, so the places where units are cut
    // don't coincide with the ends of pieces.
    const LogScanner::Options small{true, 50'000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The short second line marks where the long one ends. Its entry is always the last, and
        // the loop over units stops before it.
        const QByteArray bytes = c.line + "\r\nnext\r\n";
        const std::vector<LogEntry> entries = scan(bytes, 70'001, small);
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(textOf(bytes, entries.back()), "next");
        for (const bool stamps : {false, true}) {
            for (const bool formatted : {true, false}) {
                const quvix::LogModes modes{formatted, stamps};
                quvix::RenderedUnit whole;
                // The whole line is the reference: it starts as a log line with no attributes
                // carried in.
                whole.render(c.line, true, 0, 0, modes);
                QByteArray expected;
                for (qsizetype k = 0; k < whole.lineCount(); ++k)
                    expected += whole.lineBytes(k) + "|";
                QByteArray pieces;
                int units = 0;
                for (std::size_t i = 0; i + 1 < entries.size();) {
                    std::size_t j = i + 1;
                    // Moves j to the next entry that starts a unit, or to the closing "next"
                    // entry. Entries i up to but not including j then form one unit.
                    while (j + 1 < entries.size() && !entries[j].unitStart)
                        ++j;
                    const LogEntry& first = entries[i];
                    // The limit counts from the start of the unit's first entry to the end of its
                    // last, with the line feeds between them but not the terminator after them.
                    EXPECT_LE(entries[j - 1].end - first.start, small.unitLimit);
                    quvix::RenderedUnit unit;
                    // Each unit is rendered without the ones before it. The attributes in force at
                    // its start come only from the entry, so a wrong note shows up as different
                    // output.
                    unit.render(bytes.mid(first.start, entries[j - 1].end - first.start),
                                first.kind == LogEntry::Kind::LogLine, first.attrStamped,
                                first.attrCut, modes);
                    ASSERT_EQ(unit.lineCount(), qsizetype(j - i));
                    for (qsizetype k = 0; k < unit.lineCount(); ++k) {
                        // A unit that begins with a Piece continues a display line already begun,
                        // so its first line is joined on without a bar. Any other line gets a bar
                        // before it, except at the very start.
                        if (k > 0 || first.kind != LogEntry::Kind::Piece)
                            pieces += pieces.isEmpty() ? "" : "|";
                        pieces += unit.lineBytes(k);
                    }
                    ++units;
                    i = j;
                }
                // Makes sure that the line really was cut; a single unit would match the whole
                // without proving anything.
                EXPECT_GT(units, 3);
                EXPECT_EQ(pieces + "|", expected);
            }
        }
    }
}

TEST(Index, KeepsWhereEachLineLiesCompactly)
{
    QByteArray bytes;
    // Lengths run from 0 to 299 and start again, so empty lines occur too. Every third line ends
    // in LF and the rest in CR LF, which mixes entries that start a log line with entries that
    // continue one.
    for (int i = 0; i < 1000; ++i)
        bytes += QByteArray(i % 300, 'a') + (i % 3 == 0 ? "\n" : "\r\n");
    bytes += QByteArray(200'000, 'b'); // pieces of a long last line, no terminator
    const std::vector<LogEntry> entries = scan(bytes, 4096, LogScanner::Options{true, 60'000});
    quvix::LogIndex index;
    for (const LogEntry& e : entries)
        index.append(e);
    ASSERT_EQ(index.size(), qsizetype(entries.size()));
    EXPECT_EQ(index.endOffset(), bytes.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const quvix::LogIndex::Line line = index.at(qsizetype(i));
        EXPECT_EQ(line.start, entries[i].start) << i;
        EXPECT_EQ(line.end, entries[i].end) << i;
        EXPECT_EQ(line.kind, entries[i].kind) << i;
        EXPECT_EQ(line.ending, entries[i].ending) << i;
        // The unit around line i is a half-open range: its first line is at or before i, and its
        // end is past i.
        const qsizetype first = index.unitFirst(qsizetype(i));
        EXPECT_TRUE(index.unitStart(first));
        EXPECT_LE(first, qsizetype(i));
        EXPECT_GT(index.unitEnd(qsizetype(i)), qsizetype(i));
        // Attributes are compared only where a unit starts inside a log line, since a unit that
        // starts with the log line has nothing carried into it.
        if (entries[i].unitStart && entries[i].kind != LogEntry::Kind::LogLine) {
            EXPECT_EQ(index.attributes(qsizetype(i)).stamped, entries[i].attrStamped);
        }
    }
    std::vector<std::uint64_t> lengths(entries.size());
    index.lengths(0, qsizetype(entries.size()), lengths.data());
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(lengths[i], std::uint64_t(entries[i].end - entries[i].start));
    // The bound is 3 MiB for the whole index.
    EXPECT_LT(index.memoryUsed(), std::size_t(3) << 20);

    // Dropping the tail and appending again gives the same index.
    for (const qsizetype keep : {qsizetype(700), qsizetype(128), qsizetype(1), qsizetype(0)}) {
        index.truncate(keep);
        ASSERT_EQ(index.size(), keep);
        // With nothing kept there is no last entry to ask, and the end offset goes back to 0.
        EXPECT_EQ(index.endOffset(), keep ? entries[std::size_t(keep) - 1].next() : 0);
        for (std::size_t i = std::size_t(keep); i < entries.size(); ++i)
            index.append(entries[i]);
        EXPECT_EQ(index.at(index.size() - 1).start, entries.back().start);
        EXPECT_EQ(index.at(500).end, entries[500].end);
    }
}

// A log the display shows while its writer adds to it: whatever the writer had written
// when it was first read, once the rest is there the display shows what the whole log
// shows. A CR at the end of what was read may turn out to be half of a CR LF.
TEST_F(ReaderTest, ALogShownWhileItGrowsEndsAsTheWholeLog)
{
    const QByteArray log = "[1] one\r\n[2] \x03"
                           "4,5two\r[3] three\nfeeds\r\n\r\nend";
    const auto open = [](const QString& path) {
        quvix::LogFile file;
        EXPECT_EQ(file.open(path.toStdString()), quvix::LogFile::Open::Opened);
        auto source = std::make_unique<quvix::LogFileSource>(std::move(file), quvix::LogModes{});
        // Indexing comes before the source is handed back, so its line count covers what the file
        // held at that moment.
        source->indexMore(-1);
        return source;
    };
    const auto texts = [](quvix::LogFileSource& source) {
        QStringList out;
        for (qsizetype i = 0; i < source.lineCount(); ++i)
            out << source.lineText(i);
        return out.join(QLatin1Char('|')).toStdString();
    };
    const std::string whole = texts(*open(write(log)));
    // Fixes the reference itself, so that the comparisons below can't all agree on a wrong text.
    // The stamps and the control code with its numbers are gone, and the blank after each stamp
    // stays.
    ASSERT_EQ(whole, " one| two| three|feeds||end");
    // Both ends count: at 0 the file starts empty, and at the full size nothing is added and no
    // change may be reported. At 8 the first read stops between the CR and LF after "[1] one", and
    // the late LF must not make an extra line.
    for (qsizetype split = 0; split <= log.size(); ++split) {
        const QString path = write(log.first(split));
        const auto source = open(path);
        (void)texts(*source);
        {
            // The inner scope closes this handle, which puts the added bytes in the file before
            // the source checks it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(log.sliced(split));
        }
        EXPECT_EQ(source->checkFile(), split < log.size() ? quvix::LogFileSource::Change::Appended
                                                          : quvix::LogFileSource::Change::None);
        // The check only reports that the file grew; the new bytes become lines when indexing runs
        // again.
        source->indexMore(-1);
        EXPECT_EQ(texts(*source), whole) << "first read up to byte " << split;
    }
}

// Every vector width finds the line break the plain loop finds: a CR, an LF or a 0x1A at
// every offset of 16-, 32- and 64-byte blocks, from every start within a block, with bytes
// that look alike around it (UTF-8 and Windows-1252 bytes, control codes, 0x8D and 0x8A,
// whose low bits are a CR's and an LF's), and none at all.
TEST(Scanner, EveryVectorWidthFindsTheSameLineBreak)
{
    using quvix::SimdLevel;
    std::vector<SimdLevel> levels;
    for (const SimdLevel level :
         {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
        // Running a width the processor lacks would stop the test with an illegal instruction, so
        // only supported ones are kept.
        if (quvix::simdLevelSupported(level))
            levels.push_back(level);
    }
    // Holds none of the three marks but has close neighbours, such as 0x0C below CR, and 0x19 and
    // 0x1B on either side of 0x1A. A comparison that is off by one or ignores high bits would stop
    // here.
    const QByteArray filler = "a\xC3\xA9\x8D\x8A\x03"
                              "4,5\x0F\xE9\x9A\x1B\x0C\x19\x1B\x2A\xFF";
    QByteArray block;
    while (block.size() < 200)
        block += filler;
    block.truncate(200);
    for (const char mark : {'\r', '\n', '\x1A', '\0'}) {
        for (qsizetype at = 0; at < 140; ++at) {
            QByteArray bytes = block;
            // Zero stands for no mark: the block stays plain filler and the search must run to the
            // end.
            if (mark != '\0')
                bytes[at] = mark;
            // When the start lies past the mark, the mark must not be found and the result is the
            // end again.
            for (qsizetype from = 0; from < 70; ++from) {
                const char* begin = bytes.constData() + from;
                // Takes 0 to 6 bytes off the end so that the length left after the last full
                // vector varies. The mark stays in range: at 139 the end is 200 - 6 = 194.
                const char* end = bytes.constData() + bytes.size() - (at % 7);
                const char* expected = quvix::findLineBreak(begin, end, SimdLevel::Plain);
                for (const SimdLevel level : levels) {
                    ASSERT_EQ(quvix::findLineBreak(begin, end, level), expected)
                        << quvix::simdLevelName(level) << " mark " << int(mark) << " at " << at
                        << " from " << from;
                }
            }
        }
    }
    // The break itself: CR without LF, and a last line without an end.
    const QByteArray lines = "one\rtwo\r\nthree";
    // Fixed offsets check the plain loop as well, which above serves as the reference. For CR LF
    // the result is the CR at 7, not the LF at 8, and from 9 on there is no break, so the end
    // comes back.
    for (const SimdLevel level : levels) {
        const char* p = lines.constData();
        const char* end = p + lines.size();
        EXPECT_EQ(quvix::findLineBreak(p, end, level) - p, 3);
        EXPECT_EQ(quvix::findLineBreak(p + 4, end, level) - p, 7);
        EXPECT_EQ(quvix::findLineBreak(p + 9, end, level), end);
    }
}
