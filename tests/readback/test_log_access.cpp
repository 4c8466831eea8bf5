// A 1 GiB log read through Qt's accessibility: what a screen reader asks costs a screen's
// worth of reading whatever the log's size, counted in the lines and bytes the display
// asks its source for (not timed).

#include "ControlCodes.h"
#include "LogFile.h"
#include "LogFileSource.h"
#include "NativePath.h"
#include "TextDisplay.h"
#include "TextSource.h"
#include "TextStyles.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quvix;

namespace {

// The log's own source, counting what the display asks of it.
class CountingSource final : public TextSource
{
public:
    explicit CountingSource(std::shared_ptr<LogFileSource> inner) : inner_(std::move(inner)) {}

    qsizetype lineCount() const override { return inner_->lineCount(); }
    void lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const override
    {
        inner_->lengthBounds(first, count, out);
    }
    bool joinsPrevious(qsizetype line) const override { return inner_->joinsPrevious(line); }
    LineView line(qsizetype i) override
    {
        const LineView view = inner_->line(i);
        ++linesRead;
        bytesRead += view.text.size();
        return view;
    }
    std::vector<int> stylesInUse() const override { return inner_->stylesInUse(); }
    qint64 contentBytes() const override { return inner_->contentBytes(); }
    qsizetype memoryUsed() const override { return inner_->memoryUsed(); }

    qint64 linesRead = 0;
    qint64 bytesRead = 0;

private:
    std::shared_ptr<LogFileSource> inner_;
};

constexpr qint64 GiB = qint64(1) << 30;

class HugeLogAccessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A chat at the start and at the end, a gigabyte of nothing written between them
        // (a hole in the file: no disk is used for it).
        QFile file(dir.filePath(QStringLiteral("huge.log")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 50; ++i)
            file.write(QStringLiteral("[12:00] <ann> early %1\r\n").arg(i).toUtf8());
        QByteArray tail;
        for (int i = 0; i < 50; ++i)
            tail += QStringLiteral("[23:59] <bob> late %1\r\n").arg(i).toUtf8();
        ASSERT_TRUE(file.resize(GiB - tail.size()));
        ASSERT_TRUE(file.seek(GiB - tail.size()));
        file.write(tail);
        file.close();

        LogFile log;
        ASSERT_EQ(log.open(fsPath(file.fileName())), LogFile::Open::Opened);
        auto source = std::make_shared<LogFileSource>(std::move(log), LogModes{true, true});
        while (source->indexMore(-1)) {
        }
        counting = std::make_shared<CountingSource>(source);

        for (int i = 0; i < StyleOffset; ++i)
            styles.AddTextStyle();
        createGeneratedStyles(styles);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(12);
        buildTextStyles(styles, font);
        view.setStyle(&styles);
        view.resize(500, 300);
        view.show();
        view.setSource(counting);
        view.format();
        QApplication::processEvents();
    }

    QAccessibleTextInterface* text()
    {
        return QAccessible::queryAccessibleInterface(&view)->textInterface();
    }
    QString lineAtCaret()
    {
        int start = 0;
        int end = 0;
        return text()->textAtOffset(text()->cursorPosition(), QAccessible::LineBoundary, &start,
                                    &end);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&view, &press);
    }
    // What one call asked of the source.
    struct Cost
    {
        qint64 lines;
        qint64 bytes;
    };
    Cost cost(const std::function<void()>& call)
    {
        const Cost before{counting->linesRead, counting->bytesRead};
        call();
        return {counting->linesRead - before.lines, counting->bytesRead - before.bytes};
    }

    QTemporaryDir dir;
    TRVStyle styles;
    TRichView view;
    std::shared_ptr<CountingSource> counting;
};

} // namespace

TEST_F(HugeLogAccessTest, EveryCallCostsAScreensWorthWhereverTheCaretIs)
{
    ASSERT_GT(view.lineCount(), 4000); // the hole comes in pieces of a line each
    const int rowsInView = view.viewport()->height() / view.rowHeight();
    // A screen's worth: the rows of about three screens around the caret, each read once
    // or twice; a hole's piece is read whole (a quarter of a MiB) for any row of it.
    const qint64 maxLines = 6 * (3 * (rowsInView + 2) + 1);
    const qint64 maxBytes = qint64(64) << 20;
    const auto expectCheap = [&](const char* what, const std::function<void()>& call) {
        const Cost c = cost(call);
        EXPECT_LE(c.lines, maxLines) << what;
        EXPECT_LE(c.bytes, maxBytes) << what;
    };

    QString line;
    int count = 0;
    expectCheap("the first line", [&] { line = lineAtCaret(); });
    EXPECT_EQ(line, QStringLiteral("[12:00] <ann> early 0\n"));
    expectCheap("the text", [&] { count = text()->characterCount(); });
    EXPECT_LT(count, 4 * (rowsInView + 2) * 40);
    expectCheap("the end", [&] { key(Qt::Key_End, Qt::ControlModifier); });
    expectCheap("the last line", [&] { line = lineAtCaret(); });
    EXPECT_EQ(line, QStringLiteral("[23:59] <bob> late 49"));
    expectCheap("up", [&] { key(Qt::Key_Up); });
    EXPECT_EQ(lineAtCaret(), QStringLiteral("[23:59] <bob> late 48\n"));

    // In the middle of the hole: rows of nothing, shown as control pictures.
    const qsizetype middle = view.lineCount() / 2;
    expectCheap("a place in the middle", [&] { view.setCaret(middle, 1000); });
    expectCheap("the row there", [&] { line = lineAtCaret(); });
    EXPECT_FALSE(line.isEmpty());
    EXPECT_EQ(line.count(QChar(0x2400)), line.size());
    expectCheap("the text there", [&] { count = text()->characterCount(); });
    EXPECT_LT(count, 4 * (rowsInView + 2) * 80);
    int start = 0;
    int end = 0;
    expectCheap("a word",
                [&] { text()->textAtOffset(count / 2, QAccessible::WordBoundary, &start, &end); });
    expectCheap("a character's place", [&] { text()->characterRect(text()->cursorPosition()); });
    expectCheap("a row down", [&] { key(Qt::Key_Down); });
    expectCheap("a page down", [&] { key(Qt::Key_PageDown); });
    expectCheap("a selection", [&] {
        key(Qt::Key_Right, Qt::ShiftModifier);
        text()->selection(0, &start, &end);
    });
    EXPECT_EQ(end - start, 1);
    // What the display holds stays small: an index of lines and the rows in view.
    EXPECT_LT(view.memoryUsed(), qint64(64) << 20);

    expectCheap("the start", [&] { key(Qt::Key_Home, Qt::ControlModifier); });
    EXPECT_EQ(lineAtCaret(), QStringLiteral("[12:00] <ann> early 0\n"));
}
