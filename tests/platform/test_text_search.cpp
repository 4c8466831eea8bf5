// Finding in what a display shows: the count, stepping through the matches, the marks
// drawn over them, and lines that come or change while the search goes on.

#include "ScrollOverview.h"
#include "TextDisplay.h"
#include "TextPainting.h"
#include "TextSearch.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quvix;

namespace {

class TextSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 8; ++i) {
            styles.AddTextStyle();
            styles.textStyle(i).fontName = QStringLiteral("DejaVu Sans Mono");
            styles.textStyle(i).size = 10;
        }
        styles.setColor(QColor(192, 192, 192));
        view.setStyle(&styles);
        view.resize(400, 200);
        view.show();
        QApplication::processEvents();
    }
    // Lines "line N", and " hello" on every 50th, twice on every 100th.
    void fill(int lines)
    {
        for (int i = 0; i < lines; ++i) {
            QString text = QStringLiteral("line %1").arg(i);
            if (i % 50 == 7)
                text += QStringLiteral(" hello");
            if (i % 100 == 7)
                text += QStringLiteral(" and HELLO again");
            view.addNL(text, 6);
        }
        view.format();
    }
    void waitCounted()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !search.counting(); },
                                    60000)); // generous: a loaded machine
    }
    // The display line of the current match, and whether it is in view.
    qsizetype currentLine() const
    {
        return search.currentMatch() ? search.currentMatch()->first : -1;
    }
    bool currentInView() const
    {
        const qsizetype line = currentLine();
        const qsizetype top = view.firstVisibleLine();
        return line >= top && line < top + view.viewport()->height() / view.rowHeight();
    }
    int pixels(QColor color) const
    {
        const QImage image = view.viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == color;
        return n;
    }

    TRVStyle styles;
    TRichView view;
    TextSearch search{view};
};

} // namespace

TEST_F(TextSearchTest, CountsStepsAndWrapsThroughTheMatches)
{
    fill(1000);
    QSignalSpy changed(&search, &TextSearch::changed);
    search.setQuery({QStringLiteral("hello")});
    waitCounted();
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(search.count(), 30);  // 20 lines once, 10 of them twice
    EXPECT_EQ(search.current(), 1); // the first from the top of the view on
    EXPECT_EQ(currentLine(), 7);
    EXPECT_EQ(search.currentMatch()->second, (ByteSpan{7, 12}));

    search.next(); // the second match of the same line
    EXPECT_EQ(search.current(), 2);
    EXPECT_EQ(currentLine(), 7);
    EXPECT_EQ(search.currentMatch()->second, (ByteSpan{17, 22}));
    search.next();
    EXPECT_EQ(search.current(), 3);
    EXPECT_EQ(currentLine(), 57);
    search.previous();
    search.previous();
    EXPECT_EQ(search.current(), 1);
    search.previous(); // before the first: the last
    EXPECT_EQ(search.current(), 30);
    EXPECT_EQ(currentLine(), 957);
    EXPECT_TRUE(currentInView());
    search.next(); // after the last: the first
    EXPECT_EQ(search.current(), 1);
    EXPECT_TRUE(currentInView());

    // A place: the first match at or after it.
    search.goTo(500, 0);
    EXPECT_EQ(currentLine(), 507);
    EXPECT_EQ(search.current(), 16);
    search.goTo(507, 10);
    EXPECT_EQ(search.current(), 17);
    EXPECT_TRUE(currentInView());

    // The query's options.
    search.setQuery({QStringLiteral("HELLO"), true});
    waitCounted();
    EXPECT_EQ(search.count(), 10);
    search.setQuery({QStringLiteral("line 9[0-9]7 h"), false, true});
    waitCounted();
    EXPECT_EQ(search.count(), 2);
    search.setQuery({QStringLiteral("line ("), false, true});
    EXPECT_FALSE(search.active());
    EXPECT_EQ(search.count(), 0);
}

TEST_F(TextSearchTest, MarksEveryMatchOnScreenAndTheCurrentOneApart)
{
    fill(20);
    view.clearFocus(); // no caret drawn over the current match: only the marks counted
    EXPECT_EQ(pixels(painting::MarkBackground), 0);
    search.setQuery({QStringLiteral("hello")});
    waitCounted();
    EXPECT_EQ(search.count(), 2);
    QApplication::processEvents();
    const int current = pixels(painting::CurrentMarkBackground);
    const int other = pixels(painting::MarkBackground);
    EXPECT_GT(current, 0);
    EXPECT_GT(other, 0);
    search.next();
    QApplication::processEvents();
    EXPECT_EQ(pixels(painting::CurrentMarkBackground), other); // the two swap
    EXPECT_EQ(pixels(painting::MarkBackground), current);
    search.setQuery({});
    QApplication::processEvents();
    EXPECT_EQ(pixels(painting::MarkBackground) + pixels(painting::CurrentMarkBackground), 0);
}

// Matches found after the first look are painted when they are in view (lines that
// come), and a long count does not paint the view again for matches below it.
TEST_F(TextSearchTest, MatchesFoundLaterArePaintedWhenInView)
{
    fill(8);
    search.setQuery({QStringLiteral("hello")});
    waitCounted();
    QApplication::processEvents();
    const int before = pixels(painting::MarkBackground) + pixels(painting::CurrentMarkBackground);
    view.addNL(QStringLiteral("one more hello"), 6);
    view.format();
    waitCounted();
    QApplication::processEvents();
    EXPECT_GT(pixels(painting::MarkBackground) + pixels(painting::CurrentMarkBackground), before);

    int paints = 0;
    struct PaintCounter : QObject
    {
        int* paints;
        bool eventFilter(QObject*, QEvent* event) override
        {
            *paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    counter.paints = &paints;
    view.viewport()->installEventFilter(&counter);
    for (int i = 0; i < 200'000; ++i)
        view.addNL(QStringLiteral("far below: hello"), 6);
    view.format();
    QApplication::processEvents();
    paints = 0;
    waitCounted();
    EXPECT_EQ(search.count(), 3 + 200'000);
    EXPECT_LE(paints, 2);
}

TEST_F(TextSearchTest, LinesThatComeOrGoAreLookedAt)
{
    fill(100);
    search.setQuery({QStringLiteral("hello")});
    waitCounted();
    EXPECT_EQ(search.count(), 3);
    view.addNL(QStringLiteral("one more hello"), 6);
    view.format();
    waitCounted();
    EXPECT_EQ(search.count(), 4);
    view.clear();
    waitCounted();
    EXPECT_EQ(search.count(), 0);
    EXPECT_EQ(search.current(), 0);
    fill(60);
    waitCounted();
    EXPECT_EQ(search.count(), 3);
}

TEST_F(TextSearchTest, ManyLinesAreCountedInSlicesWhileTheWindowAnswers)
{
    // About 30 MB: many chunks of lines.
    const QString hay = QStringLiteral("hay and more hay ").repeated(6);
    for (int i = 0; i < 300'000; ++i)
        view.addNL(i % 1000 == 0 ? QStringLiteral("a needle here") : hay, 6);
    view.format();
    search.setSliceMs(0); // a chunk of lines a slice, however fast the machine
    search.setQuery({QStringLiteral("needle")});
    EXPECT_TRUE(search.counting()); // not all at once
    int events = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++events; });
    tick.start(0); // as the slices are: Windows holds back longer timers while any is due
    waitCounted();
    EXPECT_GT(events, 0); // the event loop ran meanwhile
    EXPECT_EQ(search.count(), 300);
}

TEST_F(TextSearchTest, LargeTextLaidOutOnlyAroundTheViewCountsAndStepsAlike)
{
    // Above the size the display lays out whole: every line padded to about 100 bytes.
    const QString pad(90, QLatin1Char('.'));
    const int lines = 95'000;
    for (int i = 0; i < lines; ++i) {
        QString text = QStringLiteral("line %1 ").arg(i) + pad;
        if (i % 50 == 7)
            text += QStringLiteral(" hello");
        view.addNL(text, 6);
    }
    view.format();
    ASSERT_GT(view.rowsOfLine(0), 1);
    ASSERT_EQ(view.formattedRowCount(), lines); // no row count of the whole: large text
    search.setQuery({QStringLiteral("hello")});
    waitCounted();
    EXPECT_EQ(search.count(), lines / 50);
    EXPECT_EQ(search.current(), 1);
    EXPECT_EQ(currentLine(), 7);

    search.previous(); // before the first: the last, at the end
    EXPECT_EQ(search.current(), lines / 50);
    EXPECT_EQ(currentLine(), lines - 43);
    EXPECT_TRUE(currentInView());
    search.goTo(lines / 2, 0);
    EXPECT_EQ(currentLine(), lines / 2 + 7);
    EXPECT_TRUE(currentInView());
    search.next();
    EXPECT_EQ(currentLine(), lines / 2 + 57);
    EXPECT_TRUE(currentInView());
}

// Lines holding a highlight word: marked as whole lines (a bar in the margin, a tint),
// stepped through line by line, past the last to the first; find marks show beside them.
TEST_F(TextSearchTest, HighlightedLinesAreMarkedAndSteppedLineByLine)
{
    const QStringList lines = {
        QStringLiteral("nothing here"), QStringLiteral("Nick: hello"),
        QStringLiteral("a nickname"),   QStringLiteral("<x> @nick, hi nick"),
        QStringLiteral("hello again"),  QStringLiteral("bye NICK"),
    };
    for (const QString& line : lines)
        view.addNL(line, 6);
    view.format();
    TextSearch highlights(view, nullptr, TextSearch::Look::Lines);
    EXPECT_EQ(pixels(painting::LineMarkBar), 0);
    highlights.setQuery({QStringLiteral("nick"), false, false, true});
    search.setQuery({QStringLiteral("hello")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !highlights.counting() && !search.counting(); }));
    const std::vector<LineMark> expected = {LineMark::None,   LineMark::Marked, LineMark::None,
                                            LineMark::Marked, LineMark::None,   LineMark::Marked};
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(view.lineMarkOf(i), expected[std::size_t(i)]) << i;
    QApplication::processEvents();
    // A bar in the left margin of each marked line's row; the find marks still show.
    const QImage image = view.viewport()->grab().toImage();
    const int h = view.rowHeight();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int y = TRichView::Margin + int(i) * h + h / 2;
        EXPECT_EQ(image.pixelColor(1, y) == painting::LineMarkBar,
                  expected[std::size_t(i)] == LineMark::Marked)
            << i;
    }
    EXPECT_GT(pixels(painting::MarkBackground) + pixels(painting::CurrentMarkBackground), 0);
    // The tint lies behind the marked line, lighter than the bar, not on the others.
    const QColor tinted =
        image.pixelColor(view.viewport()->width() - 20, TRichView::Margin + h + h / 2);
    const QColor plain = image.pixelColor(view.viewport()->width() - 20, TRichView::Margin + h / 2);
    EXPECT_EQ(plain, QColor(192, 192, 192));
    EXPECT_NE(tinted, plain);
    EXPECT_GT(tinted.lightness(), 150);

    // Line by line: a line holding the word twice is one step.
    const auto line = [&] {
        return highlights.currentMatch() ? highlights.currentMatch()->first : -1;
    };
    highlights.nextLine();
    EXPECT_EQ(line(), 1);
    EXPECT_EQ(view.lineMarkOf(1), LineMark::Current);
    highlights.nextLine();
    EXPECT_EQ(line(), 3);
    highlights.nextLine();
    EXPECT_EQ(line(), 5);
    highlights.nextLine(); // past the last: the first
    EXPECT_EQ(line(), 1);
    highlights.previousLine(); // before the first: the last
    EXPECT_EQ(line(), 5);
    highlights.previousLine();
    EXPECT_EQ(line(), 3);
    QApplication::processEvents();
    EXPECT_GT(pixels(painting::CurrentLineMarkBar), 0);

    // No words: no marks.
    highlights.setQuery({QString(), false, false, true});
    EXPECT_FALSE(highlights.active());
    EXPECT_EQ(view.lineMarkOf(1), LineMark::None);
    QApplication::processEvents();
    EXPECT_EQ(pixels(painting::LineMarkBar), 0);
}

// Text too large to lay out whole: the lines are counted in slices from the top, a line
// shown before the count reaches it is marked all the same, and stepping goes through
// the whole text.
TEST_F(TextSearchTest, HighlightedLinesOfALargeTextAreSteppedToAcrossIt)
{
    const QString pad(90, QLatin1Char('.'));
    const int lines = 95'000;
    for (int i = 0; i < lines; ++i) {
        QString text = QStringLiteral("line %1 ").arg(i) + pad;
        if (i % 10'000 == 9'999)
            text += QStringLiteral(" ping nick");
        else if (i % 1000 == 3)
            text += QStringLiteral(" nicks");
        view.addNL(text, 6);
    }
    view.format();
    ASSERT_EQ(view.formattedRowCount(), lines); // large text
    TextSearch highlights(view, nullptr, TextSearch::Look::Lines);
    highlights.setQuery({QStringLiteral("nick"), false, false, true});
    view.scrollTo(view.maxVerticalPosition());
    EXPECT_EQ(view.lineMarkOf(lines - 5'001), LineMark::Marked);
    EXPECT_EQ(view.lineMarkOf(lines - 5'000), LineMark::None);
    view.scrollTo(0);

    const auto line = [&] {
        return highlights.currentMatch() ? highlights.currentMatch()->first : -1;
    };
    const auto inView = [&] {
        const qsizetype top = view.firstVisibleLine();
        return top <= line() && line() < top + view.viewport()->height() / view.rowHeight();
    };
    highlights.nextLine(); // the first from the top of the view on, once counted
    ASSERT_TRUE(QTest::qWaitFor([&] { return highlights.currentMatch().has_value(); }, 10000));
    EXPECT_EQ(line(), 9'999);
    for (int k = 1; k < 9; ++k) {
        const qsizetype before = line();
        highlights.nextLine(); // waits while the count is behind
        ASSERT_TRUE(QTest::qWaitFor([&] { return line() != before; }, 10000));
        EXPECT_EQ(line(), 9'999 + k * 10'000);
        EXPECT_TRUE(inView()) << line();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !highlights.counting(); }, 10000));
    EXPECT_EQ(highlights.foundLines(), 9);
    highlights.goTo(lines - 6'000, 0);
    EXPECT_EQ(line(), 89'999);
    highlights.nextLine(); // past the last: the first
    EXPECT_EQ(line(), 9'999);
    EXPECT_TRUE(inView());
    highlights.previousLine();
    EXPECT_EQ(line(), 89'999);
    EXPECT_TRUE(inView());
}

// The overview beside the scroll bar: a tick where each search found something, filled
// in as the count runs, one bucket per pixel row however many matches; a click on a
// tick makes its line's first match current and brings it into view.
TEST_F(TextSearchTest, OverviewTicksShowWhereMatchesLieAndAClickGoesThere)
{
    auto* overview = new ScrollOverview(view); // the display owns it
    TextSearch highlights(view, nullptr, TextSearch::Look::Lines);
    overview->addSearch(&search, painting::MarkBackground);
    overview->addSearch(&highlights, painting::LineMarkBar);
    fill(1000);
    QApplication::processEvents();
    EXPECT_GT(overview->width(), 0);
    EXPECT_EQ(overview->geometry().left(), view.viewport()->geometry().right() + 1);
    EXPECT_EQ(overview->tickCount(), 0);

    search.setQuery({QStringLiteral("hello")});
    waitCounted();
    // Lines 7, 57, ... 957: a tick at each place, in order down the strip.
    EXPECT_GT(overview->tickCount(), 10);
    int previous = -1;
    for (int line = 7; line < 1000; line += 50) {
        const int row = overview->rowOfLine(line);
        EXPECT_GT(row, previous) << line;
        EXPECT_EQ(overview->lineAt(0, row), line) << line;
        EXPECT_EQ(overview->lineAt(1, row), -1) << line;
        previous = row;
    }
    EXPECT_LT(overview->rowOfLine(7), overview->height() / 10);
    EXPECT_GT(overview->rowOfLine(957), overview->height() * 8 / 10);
    // Painted in the search's colour.
    QApplication::processEvents();
    const QImage strip = overview->grab().toImage();
    EXPECT_EQ(strip.pixelColor(1, overview->rowOfLine(507)), painting::MarkBackground);
    // On a scaled screen a tick is as many device rows high as the ratio makes of its two
    // and as wide as its half of the strip, on whole device pixels: full colour, with the
    // strip's own colour right beside it.
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage scaled(int(std::ceil(overview->width() * ratio)),
                      int(std::ceil(overview->height() * ratio)),
                      QImage::Format_ARGB32_Premultiplied);
        scaled.setDevicePixelRatio(ratio);
        overview->render(&scaled);
        const int top = int(std::lround(overview->rowOfLine(507) * ratio));
        int rows = 0;
        while (scaled.pixelColor(0, top + rows) == painting::MarkBackground)
            ++rows;
        EXPECT_EQ(rows, int(std::lround(2 * ratio)));
        const QColor ground = scaled.pixelColor(0, top - 1);
        EXPECT_EQ(scaled.pixelColor(0, top + rows), ground);
        int columns = 0;
        while (scaled.pixelColor(columns, top) == painting::MarkBackground)
            ++columns;
        EXPECT_EQ(columns, int(std::lround(overview->width() / 2.0 * ratio)));
    }

    // A click near the tick of line 507: its first match becomes current, in view.
    QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(2, overview->rowOfLine(507) + 1));
    EXPECT_EQ(currentLine(), 507);
    EXPECT_TRUE(currentInView());

    // The other search's ticks beside them; a query ended takes its ticks away.
    highlights.setQuery({QStringLiteral("line 500"), false, false, true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !highlights.counting(); }));
    EXPECT_EQ(overview->lineAt(1, overview->rowOfLine(500)), 500);
    search.setQuery({});
    EXPECT_EQ(overview->lineAt(0, overview->rowOfLine(507)), -1);
    EXPECT_EQ(overview->tickCount(), 1);
    QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(6, overview->rowOfLine(500)));
    EXPECT_EQ(highlights.currentMatch()->first, 500);

    // Many matches: still one bucket a pixel row.
    for (int i = 0; i < 100'000; ++i)
        view.addNL(QStringLiteral("hello again"), 6);
    view.format();
    search.setQuery({QStringLiteral("hello")});
    waitCounted();
    EXPECT_LE(overview->tickCount(), overview->height());
    EXPECT_GT(overview->tickCount(), overview->height() / 2);
}
