#include "LogReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using quvix::LogReader;

namespace {

class ReaderTest : public ::testing::Test
{
protected:
    QString write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("log%1.txt").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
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
    const QByteArray a127(127, 'a');
    const QByteArray piece((1 << 20) - 1, 'p');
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
        {"a\x1a" "b\r", {"a"}},
        {"\x1a" "abc", {}},
        {"a\r\x1a" "b", {"a"}},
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
        SCOPED_TRACE(bytes.left(40).toHex(' ').constData());
        EXPECT_EQ(read(write(bytes)), lines);
    }
}

TEST_F(ReaderTest, LinesOfAnyLength)
{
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
    LogReader reader(file);
    QByteArrayView line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "line 0");
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(1'500'000));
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
    ASSERT_TRUE(reader2.next(line));
    ASSERT_TRUE(cut.seek(cut.size()));
    cut.write("\r\nappended\r\n");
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
    explicit FailingDevice(QByteArray bytes) : bytes_(std::move(bytes)) { open(ReadOnly); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (given_ >= bytes_.size())
            return -1;
        const qint64 n = std::min<qint64>(max, bytes_.size() - given_);
        std::memcpy(data, bytes_.constData() + given_, std::size_t(n));
        given_ += n;
        return n;
    }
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
    EXPECT_EQ(lines, (Lines{"one", "two", "thr"}));
}
