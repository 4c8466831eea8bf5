#include "ControlCodes.h"
#include "Failure.h"
#include "KmGauge.h"
#include "LogView.h"
#include "Palette.h"
#include "TextDisplay.h"
#include "TextStyles.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    // Shows the file, noting the gauge as each line is read.
    bool show(const std::filesystem::path& file)
    {
        seen.clear();
        return showLog(file, view, gauge,
                       {[this] {
                            seen.push_back({gauge.text(), gauge.progress()});
                            return formatted;
                        },
                        [this] { return stamps; }});
    }

    struct Seen
    {
        QString text;
        float progress;
    };
    QTemporaryDir dir;
    TRVStyle styles;
    TRichView view;
    TKmGauge gauge;
    bool formatted = true;
    bool stamps = false;
    std::vector<Seen> seen;
};

} // namespace

TEST_F(ShowLogTest, ShowsEveryLogLineAsOneDisplayLine)
{
    const auto file = write("[12:00] <\x02nick\x02> hi\r\n\r\n\x03" "4\r\n[x] a\nb\r\nlast");
    ASSERT_TRUE(show(file));
    EXPECT_EQ(lines(), (QStringList{QStringLiteral(" <nick> hi"), QString(), QString(),
                                    QStringLiteral(" a"), QStringLiteral("b"), QStringLiteral("last")}));
    EXPECT_EQ(gauge.text(), QStringLiteral("Done"));
    EXPECT_EQ(gauge.progress(), 0.0f);
    EXPECT_EQ(view.formattedRowCount(), 6);

    formatted = false;
    stamps = true;
    ASSERT_TRUE(show(file));
    EXPECT_EQ(lines().first(), QStringLiteral("[12:00] <\x02nick\x02> hi"));
    EXPECT_EQ(lines().size(), 6);
}

TEST_F(ShowLogTest, ProgressEveryTenthBlockAndTheLast)
{
    // 25 lines of exactly one block each.
    QByteArray bytes;
    for (int i = 0; i < 25; ++i)
        bytes += QByteArray(126, char('a' + i % 26)) + "\r\n";
    gauge.setProgress(55);
    ASSERT_TRUE(show(write(bytes)));
    ASSERT_EQ(seen.size(), 25u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].text, QStringLiteral("Reading ..."));
        // What the previous line left: nothing before the 10th block, then 40 %, 80 %.
        const float expected = i < 10 ? 55.0f : i < 20 ? 40.0f : 80.0f;
        EXPECT_FLOAT_EQ(seen[i].progress, expected) << i;
    }
    EXPECT_EQ(gauge.text(), QStringLiteral("Done"));
    EXPECT_EQ(gauge.progress(), 0.0f);

    // Under 128 bytes: no progress at all before "Done".
    gauge.setProgress(55);
    ASSERT_TRUE(show(write("one\r\ntwo\r\nthree")));
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen)
        EXPECT_FLOAT_EQ(s.progress, 55.0f);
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
    QByteArray codes = QByteArray("\x02\x03\x0f\x16\x1f\x13\t\x03" "1,").repeated(20'000);
    QByteArray endings;
    for (const char* tail : {"\x03", "\x03" "1", "\x03" "12", "\x03" "12,", "\x03" "12,3", "\x02"})
        endings += QByteArray("text") + tail + "\r\n";
    const QByteArray single = QByteArray("word \x03" "4,5x\x02 ").repeated(400'000);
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

    const auto rgb = [](std::uint32_t c) { return QColor(int(c >> 16), int((c >> 8) & 255), int(c & 255)); };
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
        EXPECT_EQ(failure.message(),
                  QStringLiteral("AddTextStyle added the wrong style index (Add-ons\\Readback\\Readback1, line 435)"));
    }
    EXPECT_EQ(styles.textStyleCount(), 6); // no further style
}
