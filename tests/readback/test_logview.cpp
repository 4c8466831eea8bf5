#include "ControlCodes.h"
#include "Failure.h"
#include "KmGauge.h"
#include "LineHiding.h"
#include "LogLoader.h"
#include "NativePath.h"
#include "Palette.h"
#include "TextDisplay.h"
#include "TextStyles.h"
#include "VisibleText.h"

#include "CopiedText.h"
#include "EventLoopTurns.h"
#include "LegacyCodePage.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace quvix;

namespace {

// A display with the designed and generated styles, beside a gauge.
class ShowLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < StyleOffset; ++i)
            styles.AddTextStyle();
        createGeneratedStyles(styles);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(12);
        buildTextStyles(styles, font);
        view.setStyle(&styles);
        view.resize(500, 300);
        view.show();
        QApplication::processEvents();
    }
    std::filesystem::path write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path.toStdString();
    }
    QStringList lines() const
    {
        QStringList out;
        for (qsizetype i = 0; i < view.lineCount(); ++i)
            out << view.lineText(i);
        return out;
    }
    // Shows the file in the chosen modes and waits until it is shown.
    bool show(const std::filesystem::path& file)
    {
        return showLog(file, view, gauge, {formatted, stamps});
    }
    // Notes what the gauge shows at each of its paints.
    void watchGauge()
    {
        gauge.show();
        QApplication::processEvents();
        QTest::qWait((TKmGauge::PaintBurst + 2) * TKmGauge::FrameInterval);
        gauge.installEventFilter(&recorder);
    }

    struct Seen
    {
        QString text;
        float progress;
    };
    class Recorder : public QObject
    {
    public:
        explicit Recorder(ShowLogTest& test) : test_(test) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                test_.seen.push_back({test_.gauge.text(), test_.gauge.progress()});
            return false;
        }

    private:
        ShowLogTest& test_;
    };

    QTemporaryDir dir;
    TRVStyle styles;
    TRichView view;
    TKmGauge gauge;
    bool formatted = true;
    bool stamps = false;
    std::vector<Seen> seen;
    Recorder recorder{*this};
};

} // namespace

TEST_F(ShowLogTest, ShowsEveryLogLineAsOneDisplayLine)
{
    const auto file = write("[12:00] <\x02nick\x02> hi\r\n\r\n\x03"
                            "4\r\n[x] a\nb\r\nlast");
    ASSERT_TRUE(show(file));
    EXPECT_EQ(lines(),
              (QStringList{QStringLiteral(" <nick> hi"), QString(), QString(), QStringLiteral(" a"),
                           QStringLiteral("b"), QStringLiteral("last")}));
    EXPECT_EQ(gauge.text(), QStringLiteral("Done"));
    EXPECT_EQ(gauge.progress(), 0.0f);
    EXPECT_EQ(view.formattedRowCount(), 6);

    formatted = false;
    stamps = true;
    ASSERT_TRUE(show(file));
    EXPECT_EQ(lines().first(), QStringLiteral("[12:00] <\x02nick\x02> hi"));
    EXPECT_EQ(lines().size(), 6);
}

TEST_F(ShowLogTest, StagesInOrderAndProgressInBlocksOf128Bytes)
{
    watchGauge();
    const auto texts = [this] {
        std::vector<QString> t;
        for (const Seen& s : seen)
            if (t.empty() || t.back() != s.text)
                t.push_back(s.text);
        return t;
    };
    // A log of 50,000 blocks of 128 bytes, read in slices while the event loop runs:
    // each progress shown is a count of blocks that is a multiple of ten (0.02 %), or
    // the whole.
    QByteArray big;
    for (int i = 0; big.size() < 6'400'000 - 100; ++i)
        big += "[12:00] <\x02nick\x02> line " + QByteArray::number(i) + " of a long log\r\n";
    big += QByteArray(6'400'000 - 2 - big.size(), 'x') + "\r\n";
    ASSERT_EQ(big.size(), 50'000 * 128);
    const auto file = write(big);
    gauge.setProgress(55);
    LogLoader loader(view, gauge);
    seen.clear();
    loader.start(file, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.busy(); }, 60'000));
    QTest::qWait((TKmGauge::PaintBurst + 2) * TKmGauge::FrameInterval);
    EXPECT_EQ(texts(), (std::vector<QString>{
                           QStringLiteral("Flushing Old Log ..."), QStringLiteral("Reading ..."),
                           QStringLiteral("Formatting, please wait ..."), QStringLiteral("Done")}));
    float before = 0;
    for (const Seen& s : seen) {
        if (s.text != QStringLiteral("Reading ...") || s.progress == 55.0f)
            continue;
        const double fiftieths = double(s.progress) * 50;
        EXPECT_NEAR(fiftieths, std::round(fiftieths), 1e-3) << s.progress;
        EXPECT_GE(s.progress, before);
        EXPECT_LE(s.progress, 100.0f);
        before = s.progress;
    }
    EXPECT_EQ(gauge.text(), QStringLiteral("Done"));
    EXPECT_EQ(gauge.progress(), 0.0f);
    EXPECT_EQ(view.lineCount(), big.count('\r'));

    // Under 128 bytes: no progress at all before "Done".
    QTest::qWait((TKmGauge::PaintBurst + 2) * TKmGauge::FrameInterval);
    gauge.setProgress(55);
    seen.clear();
    ASSERT_TRUE(show(write("one\r\ntwo\r\nthree")));
    QTest::qWait((TKmGauge::PaintBurst + 2) * TKmGauge::FrameInterval);
    EXPECT_EQ(texts(), (std::vector<QString>{
                           QStringLiteral("Flushing Old Log ..."), QStringLiteral("Reading ..."),
                           QStringLiteral("Formatting, please wait ..."), QStringLiteral("Done")}));
    for (const Seen& s : seen)
        EXPECT_FLOAT_EQ(s.progress, s.text == QStringLiteral("Done") ? 0.0f : 55.0f)
            << s.text.toStdString();
}

TEST_F(ShowLogTest, FileThatCannotBeOpenedLeavesTheDisplayCleared)
{
    ASSERT_TRUE(show(write("something\r\n")));
    ASSERT_EQ(view.lineCount(), 1);
    gauge.setProgress(30);
    EXPECT_FALSE(show(dir.filePath(QStringLiteral("gone.txt")).toStdString()));
    EXPECT_EQ(view.lineCount(), 0);
    EXPECT_EQ(gauge.text(), QStringLiteral("Flushing Old Log ..."));
    EXPECT_FLOAT_EQ(gauge.progress(), 30.0f);
    // A folder is no log either.
    EXPECT_FALSE(show(dir.path().toStdString()));
    EXPECT_EQ(view.lineCount(), 0);
}

TEST_F(ShowLogTest, BadInputShowsWithoutHarm)
{
    QByteArray binary;
    for (int i = 0; i < 200'000; ++i)
        binary += char((i * 7919 + i / 13) % 256);
    QByteArray codes = QByteArray("\x02\x03\x0f\x16\x1f\x13\t\x03"
                                  "1,")
                           .repeated(20'000);
    QByteArray endings;
    for (const char* tail : {"\x03",
                             "\x03"
                             "1",
                             "\x03"
                             "12",
                             "\x03"
                             "12,",
                             "\x03"
                             "12,3",
                             "\x02"})
        endings += QByteArray("text") + tail + "\r\n";
    const QByteArray single = QByteArray("word \x03"
                                         "4,5x\x02 ")
                                  .repeated(400'000);
    for (const QByteArray& bytes : {binary, codes, endings, single}) {
        for (const bool f : {true, false}) {
            formatted = f;
            ASSERT_TRUE(show(write(bytes)));
            view.scrollTo(view.maxVerticalPosition() / 2);
            EXPECT_FALSE(view.viewport()->grab().isNull());
            view.scrollTo(view.maxVerticalPosition());
            EXPECT_FALSE(view.viewport()->grab().isNull());
        }
    }
    formatted = true;
    ASSERT_TRUE(show(write(endings)));
    EXPECT_EQ(lines(), QStringList(6, QStringLiteral("text")));
}

// Plain mode shows the codes; one between the two bytes of a character, or just after
// one, leaves the text read as the export reads it: the lead byte cut off becomes a
// replacement character, the code its picture, and every other character is read from
// where the line's characters start. The caret steps over each character whole.
TEST_F(ShowLogTest, PlainCodesInsideTextOfTwoByteCharactersReadAsTheExportReadsIt)
{
    const LegacyCodePage japanese(932);
    formatted = false;
    // A colour code inside 日 (its second byte 0xFA then starts a character of its own),
    // a bold code after 本, after 日 and inside 語, then ソ.
    const QByteArray bytes("\x93\x03"
                           "4\xfa\x96\x7b\x02\x8c\xea \x93\xfa\x02\x96\x7b\x8c\x02\xea\x83\x5c");
    ASSERT_TRUE(show(write(bytes + "\r\n")));
    const QString read = QStringLiteral("\ufffd\x03"
                                        "4\u5759{\x02\u8a9e \u65e5\x02\u672c\ufffd\x02\u9ef9\\");
    EXPECT_EQ(lines(), QStringList{read});
    QString pictured = read;
    pictured.replace(QChar(0x02), QChar(0x2402)).replace(QChar(0x03), QChar(0x2403));
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), pictured);

    view.setFocus();
    std::vector<qsizetype> steps;
    for (int i = 0; i < 16; ++i) {
        QTest::keyClick(&view, Qt::Key_Right);
        steps.push_back(view.caret().second);
    }
    EXPECT_EQ(steps,
              (std::vector<qsizetype>{1, 2, 3, 5, 6, 7, 9, 10, 12, 13, 15, 16, 17, 19, 20, 20}));
    for (auto step = steps.rbegin() + 2; step != steps.rend(); ++step) {
        QTest::keyClick(&view, Qt::Key_Left);
        EXPECT_EQ(view.caret().second, *step);
    }
}

TEST_F(ShowLogTest, OnlyRegularFilesAreRead)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "no named pipes in folders there";
#else
    ASSERT_TRUE(show(write("something\r\n")));
    // A named pipe nobody writes to: opening it to read would wait for a writer.
    const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("pipe.log")));
    ASSERT_EQ(mkfifo(pipe.constData(), 0600), 0);
    EXPECT_FALSE(show(pipe.toStdString()));
    EXPECT_EQ(view.lineCount(), 0);
    EXPECT_EQ(gauge.text(), QStringLiteral("Not a log file (named pipe)"));
    EXPECT_FALSE(show(std::filesystem::path("/dev/null")));
    EXPECT_EQ(gauge.text(), QStringLiteral("Not a log file (device)"));
#endif
}

TEST_F(ShowLogTest, LinesAppendedAppearAndACutLogIsShownAgain)
{
    const QString path = dir.filePath(QStringLiteral("live.log"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[1] first\r\n[2] second, not ended");
    }
    LogLoader loader(view, gauge);
    ASSERT_EQ(loader.start(path.toStdString(), {}), LogLoader::Result::Shown);
    EXPECT_EQ(lines(),
              (QStringList{QStringLiteral(" first"), QStringLiteral(" second, not ended")}));

    // Appended: the unended line goes on, new lines follow, nothing is read again.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" yet\r\n[3] third\r\n");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lineCount() == 3; }, 5000));
    EXPECT_EQ(lines(),
              (QStringList{QStringLiteral(" first"), QStringLiteral(" second, not ended yet"),
                           QStringLiteral(" third")}));

    // Cut shorter and written anew: shown again from the top, whole.
    view.scrollTo(view.maxVerticalPosition());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[9] new\r\n");
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.lineCount() == 1 && gauge.text() == QStringLiteral("Done"); }, 5000));
    EXPECT_EQ(lines(), QStringList{QStringLiteral(" new")});
    EXPECT_EQ(view.verticalPosition(), 0);

    // Replaced by another file of that name.
    const QString other = dir.filePath(QStringLiteral("other.log"));
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[9] replaced\r\n[9] and longer\r\n");
    }
    ASSERT_TRUE(QFile::remove(path)); // a log shown stays free to be removed
    QTest::qWait(1500);               // looked at while the name is gone
#ifdef Q_OS_WIN
    // Windows keeps a removed name taken while a reader holds the file (Wine always,
    // Windows itself where deletes are not POSIX ones): what was shown stays.
    EXPECT_EQ(lines(), QStringList{QStringLiteral(" new")});
    return;
#endif
    ASSERT_TRUE(QFile::rename(other, path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lineCount() == 2; }, 5000));
    EXPECT_EQ(lines().first(), QStringLiteral(" replaced"));
}

TEST_F(ShowLogTest, FollowingKeepsAViewAtTheBottomThereAndAnyOtherInItsPlace)
{
    const QString path = dir.filePath(QStringLiteral("follow.log"));
    const auto append = [&](int from, int count, const QByteArray& tail = "\r\n") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        for (int i = from; i < from + count; ++i)
            file.write("[12:00] line " + QByteArray::number(i) + tail);
    };
    append(0, 3);
    LogLoader loader(view, gauge);
    ASSERT_EQ(loader.start(path.toStdString(), {}), LogLoader::Result::Shown);
    EXPECT_EQ(view.maxVerticalPosition(), 0); // all of it fits: the view is at the bottom

    // Growing past the screen, a view at the bottom goes along.
    append(3, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lineCount() == 203; }, 5000));
    EXPECT_GT(view.maxVerticalPosition(), 0);
    EXPECT_TRUE(view.atEnd());
    EXPECT_GT(view.firstVisibleLine(), 150);

    // Any other place is kept.
    view.scrollTo(view.maxVerticalPosition() / 3);
    const int position = view.verticalPosition();
    const qsizetype top = view.firstVisibleLine();
    append(203, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lineCount() == 303; }, 5000));
    EXPECT_EQ(view.verticalPosition(), position);
    EXPECT_EQ(view.firstVisibleLine(), top);
    EXPECT_FALSE(view.atEnd());

    // A last line still being written shows as far as it goes, at the bottom.
    view.scrollTo(view.maxVerticalPosition());
    append(303, 1, " and half");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lineCount() == 304; }, 5000));
    EXPECT_EQ(view.lineText(303), QStringLiteral(" line 303 and half"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" done\r\n[12:01] next\r\n");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lineCount() == 305; }, 5000));
    EXPECT_EQ(view.lineText(303), QStringLiteral(" line 303 and half done"));
    EXPECT_EQ(view.lineText(304), QStringLiteral(" next"));
    EXPECT_TRUE(view.atEnd());
}

TEST_F(ShowLogTest, SecondStartCancelsTheLoadUnderWay)
{
    QByteArray big;
    for (int i = 0; big.size() < (24 << 20); ++i)
        big += "[12:00] a line of a big log, number " + QByteArray::number(i) + "\r\n";
    const QString bigPath = dir.filePath(QStringLiteral("big.log"));
    {
        QFile file(bigPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(big);
    }
    LogLoader loader(view, gauge);
    loader.setSliceMs(0); // a piece of the file a slice: the big log takes several
    ASSERT_EQ(loader.start(bigPath.toStdString(), {}), LogLoader::Result::Loading);
    EXPECT_TRUE(loader.busy());
    EXPECT_GT(view.lineCount(), 0); // the first lines show while the rest is read
    EXPECT_EQ(loader.start(write("small\r\n"), {}), LogLoader::Result::Shown);
    ASSERT_TRUE(runEventLoopTurns()); // a slice of the big log left due would run now
    EXPECT_EQ(lines(), QStringList{QStringLiteral("small")});
    EXPECT_FALSE(loader.busy());

    // Cancelled: nothing of it stays.
    ASSERT_EQ(loader.start(bigPath.toStdString(), {}), LogLoader::Result::Loading);
    loader.cancel();
    ASSERT_TRUE(runEventLoopTurns());
    EXPECT_EQ(view.lineCount(), 0);
    EXPECT_EQ(gauge.text(), QStringLiteral("Ready"));
}

TEST(TextStyles, GeneratedStylesFollowTheAttributeWord)
{
    TRVStyle styles;
    for (int i = 0; i < StyleOffset; ++i)
        styles.AddTextStyle();
    createGeneratedStyles(styles);
    ASSERT_EQ(styles.textStyleCount(), StyleOffset + 4096);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(11);
    styles.setColor(Qt::white);
    buildTextStyles(styles, font);
    EXPECT_EQ(styles.color(), QColor(192, 192, 192));

    const auto rgb = [](std::uint32_t c) {
        return QColor(int(c >> 16), int((c >> 8) & 255), int(c & 255));
    };
    struct Case
    {
        int a;
        QColor fg;
        QColor bg;
        bool bold, italic, underline, strikeOut;
    };
    const std::vector<Case> cases = {
        {0x001, rgb(0x000000), rgb(0xC0C0C0), false, false, false, false},
        {0x000, rgb(0xC0C0C0), rgb(0xC0C0C0), false, false, false, false},
        {0x0C4, rgb(0xFF0000), rgb(0x0000FF), false, false, false, false},
        {0x17F, rgb(0xC0C0C0), rgb(0xFF8000), true, false, false, false},
        {0x2A5, rgb(0x800000), rgb(0x008080), false, true, false, false},
        {0x4E9, rgb(0x00FF00), rgb(0x808080), false, false, true, false},
        {0x8B8, rgb(0xFFFF00), rgb(0x00FFFF), false, false, false, true},
        {0xFD6, rgb(0x800080), rgb(0xFF00FF), true, true, true, true},
    };
    for (const Case& c : cases) {
        const TFontInfo& s = styles.textStyle(c.a + StyleOffset);
        EXPECT_EQ(s.fontName, font.family());
        EXPECT_EQ(s.size, 11);
        EXPECT_EQ(s.color, c.fg) << c.a;
        EXPECT_EQ(s.backColor, c.bg) << c.a;
        EXPECT_EQ(s.bold, c.bold) << c.a;
        EXPECT_EQ(s.italic, c.italic) << c.a;
        EXPECT_EQ(s.underline, c.underline) << c.a;
        EXPECT_EQ(s.strikeOut, c.strikeOut) << c.a;
    }
    // The designed styles are left as they were.
    EXPECT_EQ(styles.textStyle(0).fontName, QStringLiteral("Arial"));
    EXPECT_EQ(PaletteLayout[0], 0xFFFFFFu);
}

TEST(TextStyles, WrongIndexStopsWithTheAssertionText)
{
    TRVStyle styles;
    for (int i = 0; i < 5; ++i) // one designed style short
        styles.AddTextStyle();
    try {
        createGeneratedStyles(styles);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("AddTextStyle added the wrong style index "
                                                    "(Add-ons\\Readback\\Readback1, line 435)"));
    }
    EXPECT_EQ(styles.textStyleCount(), 6); // no further style
}

namespace {

// A log above the size the display lays out whole: short lines, then long ones that wrap
// into many rows each.
QByteArray largeLogWithLongLines(int longLines)
{
    QByteArray log;
    for (int i = 0; log.size() < (9 << 20); ++i)
        log += "[12:00] <nick> a short line, number " + QByteArray::number(i) + "\r\n";
    for (int k = 0; k < longLines; ++k) {
        log += "[12:00] long " + QByteArray::number(k) + ":";
        for (int w = 0; w < 300; ++w)
            log += " word" + QByteArray::number(k) + "-" + QByteArray::number(w);
        log += "\r\n";
    }
    return log;
}

using Row = std::pair<qsizetype, qsizetype>; // a display line and its row's first byte

} // namespace

class ScrollTest : public ShowLogTest
{
protected:
    // The rows in view from the top down: one point a row height apart hits each once.
    std::vector<Row> rowsInView() const
    {
        std::vector<Row> rows;
        for (int y = 0; y < view.viewport()->height() - TRichView::Margin; y += view.rowHeight())
            rows.push_back(view.positionAt(QPoint(0, y)));
        return rows;
    }
    Row nextRow(Row row) const
    {
        const QList<qsizetype> starts = view.rowStartsOfLine(row.first);
        const qsizetype i = starts.indexOf(row.second);
        return i + 1 < starts.size() ? Row{row.first, starts[i + 1]} : Row{row.first + 1, 0};
    }
    Row lastRow() const
    {
        const qsizetype line = view.lineCount() - 1;
        return {line, view.rowStartsOfLine(line).last()};
    }
    // Scrolls down with step() until the end, checking each view: its rows follow one
    // another, and it starts no later than the row after the last view.
    void scrollToTheEnd(const std::function<void()>& step, int maxSteps)
    {
        std::vector<Row> before = rowsInView();
        int steps = 0;
        while (!view.atEnd()) {
            ASSERT_LT(++steps, maxSteps) << "the end is not reached";
            step();
            const std::vector<Row> now = rowsInView();
            ASSERT_FALSE(now.empty());
            for (std::size_t i = 1; i < now.size(); ++i)
                ASSERT_EQ(now[i], nextRow(now[i - 1])) << "step " << steps << ", row " << i;
            ASSERT_GE(now.front(), before.front()) << "step " << steps;
            ASSERT_LE(now.front(), nextRow(before.back())) << "rows skipped at step " << steps;
            before = now;
        }
        EXPECT_EQ(before.back(), lastRow());
    }
};

TEST_F(ScrollTest, EveryWayDownReachesTheLastRowOfALargeLogThroughEveryRow)
{
    ASSERT_TRUE(show(write(largeLogWithLongLines(12))));
    const qsizetype firstLong = view.lineCount() - 12;
    ASSERT_GT(view.rowsOfLine(firstLong), 20);
    QScrollBar* bar = view.verticalScrollBar();
    const auto atFirstLong = [&] {
        view.scrollTo(0);
        view.ensureVisible(firstLong, 0, 1);
        ASSERT_FALSE(view.atEnd());
    };
    const auto wheel = [&] {
        QWheelEvent event(QPointF(5, 5), view.viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    // The arrow from the caret on the last whole row in view, as pressing it again and
    // again finds it: each press scrolls.
    const auto arrowDown = [&] {
        const Row last = view.positionAt(QPoint(0, view.viewport()->height() - view.rowHeight()));
        view.setCaret(last.first, last.second);
        QTest::keyClick(&view, Qt::Key_Down);
    };
    const struct
    {
        const char* name;
        std::function<void()> step;
    } ways[] = {
        {"Page Down", [&] { QTest::keyClick(&view, Qt::Key_PageDown); }},
        {"arrow down", arrowDown},
        {"wheel", wheel},
        {"the thumb dragged",
         [&] { bar->setSliderPosition(bar->sliderPosition() + bar->singleStep() / 16); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        atFirstLong();
        scrollToTheEnd(way.step, 5000);
    }

    // The distances are those of small text: a page (a view 295 pixels high pages by
    // 290: whole scroll units of ten), a row rounded to ten pixels, a wheel notch of
    // three of those.
    view.resize(view.width(), view.height() - view.viewport()->height() + 295);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.viewport()->height() == 295; }));
    atFirstLong();
    const int page = 290;
    // The row's height is the font's: the nearest ten pixels to it.
    ASSERT_GE(view.rowHeight(), 5);
    const int single = int(std::lround(view.rowHeight() / 10.0)) * 10;
    const struct
    {
        const char* name;
        std::function<void()> step;
        int pixels;
    } distances[] = {
        {"Page Down", [&] { QTest::keyClick(&view, Qt::Key_PageDown); }, page},
        {"arrow down", arrowDown, single},
        {"wheel", wheel, 3 * single},
        {"scrollBy", [&] { view.scrollBy(10); }, 100},
    };
    for (const auto& d : distances) {
        SCOPED_TRACE(d.name);
        // The rows at every pixel before; after, the same rows that many pixels higher.
        std::vector<Row> atPixel;
        for (int y = 0; y < d.pixels + view.rowHeight(); ++y)
            atPixel.push_back(view.positionAt(QPoint(0, y)));
        d.step();
        for (int y = 0; y + d.pixels < int(atPixel.size()); ++y)
            EXPECT_EQ(view.positionAt(QPoint(0, y)), atPixel[std::size_t(y + d.pixels)]) << y;
    }
}

TEST_F(ScrollTest, WidthChangeKeepsTheTopLineAndCtrlHomeEndGoToTheFirstAndLastRow)
{
    const struct
    {
        const char* name;
        QByteArray log;
    } logs[] = {
        {"small", largeLogWithLongLines(12).right(40'000)},
        {"large", largeLogWithLongLines(12)},
    };
    for (const auto& log : logs) {
        SCOPED_TRACE(log.name);
        view.resize(500, 300);
        ASSERT_TRUE(show(write(log.log)));
        const qsizetype line = view.lineCount() - 6;
        ASSERT_GT(view.rowsOfLine(line), 20);

        // The top in the middle of a long line: the row that then holds the top row's
        // first byte is at the top after each change (small text scrolls in units of 10
        // pixels, so the row above it may show a few pixels of itself above it).
        view.ensureVisible(line, view.rowStartsOfLine(line)[10],
                           view.rowStartsOfLine(line)[10] + 1);
        Row top = rowsInView().front();
        ASSERT_EQ(top.first, line);
        for (const int width : {350, 620, 500}) {
            view.resize(width, 300);
            QApplication::processEvents();
            const std::vector<Row> rows = rowsInView();
            const auto holdsTop = [&](Row row) {
                return row.first == line && row.second <= top.second &&
                       top.second < nextRow(row).second;
            };
            // The row partly shown above may be the end of the line before.
            const bool above = std::string(log.name) == "small" && !holdsTop(rows[0]);
            EXPECT_TRUE(holdsTop(rows[above ? 1 : 0]))
                << width << ": top byte " << top.second << ", rows from " << rows[0].first << "/"
                << rows[0].second << " " << rows[1].first << "/" << rows[1].second << " next "
                << nextRow(rows[0]).second;
            if (!above) {
                EXPECT_EQ(view.firstVisibleLine(), line) << width;
            }
            top = rows[above ? 1 : 0];
        }

        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        EXPECT_TRUE(view.atEnd());
        EXPECT_EQ(view.verticalPosition(), view.maxVerticalPosition());
        EXPECT_EQ(rowsInView().back(), lastRow());
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(view.verticalPosition(), 0);
        EXPECT_EQ(view.positionAt(QPoint(0, TRichView::Margin)), (Row{0, 0}));
        EXPECT_EQ(view.firstVisibleLine(), 0);

        // A row brought into view (a find, a search result) is in view.
        view.ensureVisible(line - 3, 0, 1);
        const std::vector<Row> rows = rowsInView();
        EXPECT_NE(std::find(rows.begin(), rows.end(), Row{line - 3, 0}), rows.end());
    }
}

TEST_F(ScrollTest, ALargeLogFollowedAndSelectedLikeASmallOne)
{
    const QByteArray log = largeLogWithLongLines(3);
    const std::filesystem::path file = write(log);
    LogLoader loader(view, gauge);
    ASSERT_NE(loader.start(file, {}), LogLoader::Result::NotOpened);
    loader.finish();
    const auto append = [&](const QByteArray& bytes) {
        QFile out(QString::fromStdString(file.string()));
        ASSERT_TRUE(out.open(QIODevice::Append));
        out.write(bytes);
    };

    // At the end, the view goes along with lines appended.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    qsizetype lines = view.lineCount();
    append("[12:01] one more\r\n[12:01] and another\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lineCount() == lines + 2; }, 5000));
    EXPECT_TRUE(view.atEnd());
    EXPECT_EQ(rowsInView().back(), lastRow());

    // Anywhere else the view keeps its place.
    view.scrollTo(view.maxVerticalPosition() / 2);
    const std::vector<Row> rows = rowsInView();
    lines = view.lineCount();
    append("[12:02] a third\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lineCount() == lines + 1; }, 5000));
    EXPECT_EQ(rowsInView(), rows);
    EXPECT_FALSE(view.atEnd());

    // A drag over two rows selects them.
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    };
    const int h = view.rowHeight();
    mouse(QEvent::MouseButtonPress, QPoint(0, h + h / 2), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(0, 3 * h + h / 2), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(0, 3 * h + h / 2), Qt::NoButton);
    const Row from = view.positionAt(QPoint(0, h + h / 2));
    const Row to = view.positionAt(QPoint(0, 3 * h + h / 2));
    ASSERT_EQ(to, nextRow(nextRow(from)));
    QString expected;
    for (qsizetype line = from.first; line <= to.first; ++line) {
        const QString text = view.lineText(line);
        const qsizetype a = line == from.first ? from.second : 0;
        const qsizetype b = line == to.first ? to.second : text.size();
        expected += (line > from.first ? QStringLiteral("\n") : QString()) + text.mid(a, b - a);
    }
    EXPECT_EQ(view.selectedText(), copied(expected));
}

// The log without its hidden lines: rows map to the whole log's lines both ways, a long
// line hidden goes with all its pieces, lines judged again when the log grows, and a
// hidden line costs at most 8 bytes.
TEST(VisibleText, RowsAreTheLinesNotHidden)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chan.log"));
    QByteArray text;
    constexpr int Lines = 60000;
    for (int i = 0; i < Lines; ++i) {
        text += "[12:00] ";
        text += i % 3 == 0 ? QByteArray("<bob> line ") + QByteArray::number(i)
                           : QByteArray("\x03"
                                        "03*** Joins: carol (~c@host)\x0f");
        text += "\r\n";
    }
    // A long line hidden by its start: every piece goes.
    text += "[12:01] *** dave has quit IRC (" + QByteArray(600 * 1024, 'x') + ")\r\n[12:02] end";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    quvix::LogFile log;
    ASSERT_EQ(log.open(quvix::fsPath(path)), quvix::LogFile::Open::Opened);
    auto whole = std::make_shared<quvix::LogFileSource>(std::move(log), quvix::LogModes{});
    whole->indexMore(-1);
    ASSERT_GT(whole->lineCount(), Lines + 2); // the long line is several
    quvix::VisibleText visible(whole);
    quvix::HideRules rules;
    rules.events = true;
    visible.setHiding(std::make_shared<const quvix::LineHiding>(rules), false);
    EXPECT_EQ(visible.lookThrough(-1), 1); // the first row that changed
    EXPECT_TRUE(visible.lookedAll());
    ASSERT_EQ(visible.lineCount(), Lines / 3 + 1);
    for (qsizetype row : {qsizetype(0), qsizetype(1), qsizetype(Lines / 3 - 1)}) {
        EXPECT_EQ(visible.wholeLine(row), row * 3) << row;
        EXPECT_EQ(visible.rowAtOrAfter(row * 3), row);
        EXPECT_EQ(visible.line(row).text.toByteArray(),
                  QStringLiteral(" <bob> line %1").arg(row * 3).toUtf8());
    }
    EXPECT_EQ(visible.rowAtOrAfter(1), 1); // hidden: the next line shown
    EXPECT_EQ(visible.line(Lines / 3).text.toByteArray(), QByteArray(" end"));
    EXPECT_EQ(visible.wholeLine(Lines / 3 + 1), -1);
    std::string shown;
    std::vector<std::uint8_t> utf8;
    visible.shownText(0, 3, shown, utf8);
    EXPECT_EQ(shown, " <bob> line 0\n <bob> line 3\n <bob> line 6");
    EXPECT_EQ(utf8.size(), 3u);
    const qsizetype hidden = visible.hiddenLines();
    EXPECT_EQ(hidden, whole->lineCount() - (Lines / 3 + 1));
    EXPECT_LE(visible.hiddenMemory(), std::size_t(hidden) * 8 + (std::size_t(8) << 13) + 64);

    // Lines changed from a line on are judged again; no rules, every line shows.
    EXPECT_EQ(visible.wholeChanged(4), 2);
    EXPECT_FALSE(visible.lookedAll());
    visible.lookThrough(-1);
    EXPECT_EQ(visible.hiddenLines(), hidden);
    visible.setHiding(nullptr, false);
    EXPECT_EQ(visible.lookThrough(-1), -1);
    EXPECT_EQ(visible.lineCount(), whole->lineCount());
}
