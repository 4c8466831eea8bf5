/*
 * Drives a shown text display the way a program and a user would: text is added in styled runs,
 * laid out with format(), then read back through its lines, rows, selection, clipboard and painted
 * pixels. Mouse events are sent straight to the viewport at points computed from row and column,
 * so the hit tests depend on the same margin, row height and scroll position as the painting.
 * Wrapping is checked against a simple reference written here, and the row index behind the layout
 * against a plain vector of counts. Layout results are read after format(), or after a resize of
 * text already laid out.
 */
#include "CopiedText.h"
#include "LegacyCodePage.h"
#include "TextDecoding.h"
#include "TextDisplay.h"
#include "TextLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using quvix::TRichView;
using quvix::TRVStyle;

namespace {

// A shown display with a monospaced style table, so widths are easy to reason about.
class DisplayTest : public ::testing::Test
{
protected:
    // Runs anew for each test, so styles, view and event count start fresh. Styles 6 and 7 look
    // the same, which lets tests split a line into runs of different styles without changing its
    // widths or its picture.
    void SetUp() override
    {
        // A style has to be added before textStyle(i) can be changed. The indexes 0 to 7 made here
        // are the ones the tests pass as the style of a run.
        for (int i = 0; i < 8; ++i) {
            rvStyle.AddTextStyle();
            rvStyle.textStyle(i).fontName = QStringLiteral("DejaVu Sans Mono");
            rvStyle.textStyle(i).size = 10;
        }
        rvStyle.textStyle(3).bold = true;
        rvStyle.textStyle(4).backColor = QColor(0, 0, 128);
        rvStyle.setColor(QColor(192, 192, 192));
        view.setStyle(&rvStyle);
        view.resize(400, 300);
        view.show();
        // Lets the show and the resize take effect first, because the tests compute columns from
        // the viewport's width.
        QApplication::processEvents();
        QObject::connect(&view, &TRichView::selectEvent, [this] { ++selectEvents; });
    }

    // Measured from style 0 but used for text in the other styles, which holds while they share
    // one monospaced family and size. Tests that switch to another family do not use it.
    qreal charWidth() const
    {
        return QFontMetricsF(rvStyle.textStyle(0).font()).horizontalAdvance(QLatin1Char('x'));
    }
    // Characters that fit one row.
    int charsPerRow() const
    {
        // Text has a margin on both sides of the row. The cast drops the fraction, so the result
        // counts whole characters only.
        return int((view.viewport()->width() - 2 * TRichView::Margin) / charWidth());
    }
    // These are display lines as the text defines them, not the rows they wrap into.
    QStringList lines() const
    {
        QStringList out;
        for (qsizetype i = 0; i < view.lineCount(); ++i)
            out << view.lineText(i);
        return out;
    }
    // sendEvent delivers at once, so its effect can be checked on the next line. The buttons
    // argument is the set still held after the event: Left for a press or a drag, none for a
    // release or a plain hover.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    // Row counts from the top of the whole layout, not of the visible part; the scroll position is
    // taken off in pixels. A tenth of a character in, the point falls to the place before that
    // character: column 6 lies 6.1 widths past the margin and means offset 6. Half a row down
    // keeps it clear of the row's edges.
    QPointF pointAt(int row, int column) const
    {
        return {TRichView::Margin + (column + 0.1) * charWidth(),
                TRichView::Margin + (row + 0.5) * view.rowHeight() -
                    view.verticalPosition() * TRichView::ScrollUnit};
    }

    // Declared before the view, which holds a pointer to it: members go in reverse order, so the
    // style table outlives the view.
    TRVStyle rvStyle;
    TRichView view;
    // Not set back within a test, so the expected values are running totals.
    int selectEvents = 0;
};

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST_F(DisplayTest, AddingMakesTheDisplayLinesTheOperationsPromise)
{
    struct Case
    {
        const char* name;
        // Gets a cleared view and only adds text; the loop below does the layout and the checks.
        std::function<void(TRichView&)> ops;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"empty text on a new line still makes a line",
         [](TRichView& v) { v.addNL(QString(), 6); },
         {s("")}},
        {"empty text on the current line adds nothing",
         [](TRichView& v) {
             // Empty text behaves differently in the two calls: addNL still opens a line, while
             // add leaves the text as it was.
             v.addNL(s("a"), 6);
             v.add(QString(), 7);
         },
         {s("a")}},
        {"runs continue the last line",
         [](TRichView& v) {
             v.addNL(s("ab"), 6);
             v.add(s("cd"), 7);
             v.add(s("ef"), 6);
         },
         {s("abcdef")}},
        {"a line feed starts a further line",
         [](TRichView& v) {
             // The first call gives the lines "a" and "b". The second makes the latter "bc", and
             // its closing line feed opens an empty line, which "d" then fills.
             v.addNL(s("a\nb"), 6);
             v.add(s("c\n"), 7);
             v.add(s("d"), 6);
         },
         {s("a"), s("bc"), s("d")}},
        {"line feeds alone make empty lines",
         [](TRichView& v) { v.addNL(s("\n\n"), 6); },
         {s(""), s(""), s("")}},
        {"adding to an empty display starts a line",
         [](TRichView& v) { v.add(s("x"), 6); },
         {s("x")}},
        {"new lines after empty ones",
         [](TRichView& v) {
             v.addNL(QString(), 6);
             v.addNL(QString(), 6);
             v.addNL(s("z"), 6);
         },
         {s(""), s(""), s("z")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one view, so each starts by emptying it.
        view.clear();
        c.ops(view);
        view.format();
        EXPECT_EQ(lines(), c.expected);
        // The texts are short enough for one row a line, and an empty line takes a row too: two
        // line feeds alone give three lines and three rows.
        EXPECT_EQ(view.formattedRowCount(), c.expected.size());
    }
}

TEST_F(DisplayTest, BytesShowAsUtf8WhenValidElseAsWindows1252)
{
    struct Case
    {
        QByteArray bytes;
        QString shown;
    };
    // A lone C3 is a lead byte without its second byte, so it is not valid UTF-8 and shows as Ã.
    // The control bytes 02 and 03 are valid and stay as they are.
    const std::vector<Case> cases = {
        {QByteArrayLiteral("plain"), s("plain")},
        {QByteArrayLiteral("caf\xc3\xa9"), s("café")},
        {QByteArrayLiteral("caf\xe9"), s("café")},
        {QByteArrayLiteral("\x80 \x93quoted\x94"), s("€ “quoted”")},
        {QByteArrayLiteral("\xc3"), s("Ã")},
        {QByteArrayLiteral("\x02\x03"), s("\x02\x03")},
    };
    for (const Case& c : cases) {
        view.clear();
        view.addNLBytes(c.bytes, 6);
        view.format();
        EXPECT_EQ(view.lineText(0), c.shown) << c.bytes.toHex().constData();
        // The decoder called on its own has to follow the same rule as the display.
        EXPECT_EQ(quvix::decodeAnsiLine(c.bytes), c.shown);
    }
    // The rule holds for the whole paragraph: a bad byte in one run makes every
    // line that its line feeds started Windows-1252 as well.
    view.clear();
    view.addNLBytes(QByteArrayLiteral("\xc3\xa9\n"), 6);
    view.addBytes(QByteArrayLiteral("\xe9"), 7);
    view.addNLBytes(QByteArrayLiteral("\xc3\xa9"), 6);
    view.format();
    EXPECT_EQ(lines(), (QStringList{s("Ã©"), s("é"), s("é")}));
}

// A style that changes between the two bytes of a character (text added in pieces)
// leaves the character whole, with the run it begins in: the line wraps, draws and is
// hit as it does with one style throughout.
TEST_F(DisplayTest, AStyleChangeInsideACharacterOfTwoBytesKeepsItWhole)
{
    const LegacyCodePage japanese(932);
    // Three characters of two bytes (the second's second byte looks like "{"), cut every
    // three bytes: inside a character and between two in turn.
    const QByteArray line = QByteArrayLiteral("\x93\xfa\x96\x7b\x8c\xea").repeated(60);
    // What is compared between the two ways of adding the line: its picture, where its rows start
    // and where clicks land.
    struct Shown
    {
        QImage image;
        QList<qsizetype> rows;
        std::vector<qsizetype> hits; // the place a click at each x of the first row finds
    };
    // With cut false the whole line is one run and the loop does not start. With cut true the
    // first three bytes take style 6, those at 3 style 7, those at 6 style 6 and so on. The line's
    // 360 bytes divide by three, so sliced stays inside it.
    const auto show = [&](bool cut) {
        view.clear();
        view.addNLBytes(cut ? line.first(3) : line, 6);
        for (qsizetype at = 3; cut && at < line.size(); at += 3)
            view.addBytes(line.sliced(at, 3), at % 6 ? 7 : 6);
        view.format();
        Shown shown{view.viewport()->grab().toImage(), view.rowStartsOfLine(0), {}};
        // Samples every second pixel along the middle of the first row, so the probes fall on both
        // halves of a character. The second part of the result is the offset in the line.
        for (int x = 0; x < view.viewport()->width(); x += 2)
            shown.hits.push_back(
                view.positionAt(QPoint(x, TRichView::Margin + view.rowHeight() / 2)).second);
        return shown;
    };
    const Shown whole = show(false);
    // The line has to wrap several times, or comparing row starts would show little.
    ASSERT_GT(whole.rows.size(), 2);
    // Each character here is two bytes long, so an odd start would mean a row that begins inside
    // one.
    for (const qsizetype start : whole.rows)
        EXPECT_EQ(start % 2, 0) << start;
    const Shown cut = show(true);
    EXPECT_EQ(view.lineText(0), QString(QStringLiteral("\u65e5\u672c\u8a9e")).repeated(60));
    EXPECT_EQ(cut.rows, whole.rows);
    EXPECT_EQ(cut.hits, whole.hits);
    // The pictures can only be equal because styles 6 and 7 draw alike; giving one of them another
    // look would break this.
    EXPECT_EQ(cut.image, whole.image);
}

TEST_F(DisplayTest, LongLinesWrapAtTheWordDelimiters)
{
    const int n = charsPerRow();
    // Keeps n - 2 a sensible length and leaves room for "short" on one row further down.
    ASSERT_GT(n, 12);
    const QString delimiters = s(" .;,:(){}\"-");
    for (const QChar d : delimiters) {
        view.clear();
        // The delimiter sits at offset n - 2, so the row can end right after it and the next
        // starts at n - 1. With n = 50 there are 48 letters, the delimiter at 48 and a break at
        // 49, though one more character would have fitted.
        view.addNL(QString(n - 2, QLatin1Char('a')) + d + QStringLiteral("bbbb"), 6);
        view.format();
        EXPECT_EQ(view.rowStartsOfLine(0), (QList<qsizetype>{0, n - 1}))
            << QString(d).toStdString();
    }
    // Without a delimiter the row breaks where the width runs out.
    for (const QChar d : {QLatin1Char('/'), QLatin1Char('_'), QLatin1Char('x')}) {
        view.clear();
        // The same line with a character that allows no break: the row is filled to the last
        // place, so the next starts at n, 50 in the example above.
        view.addNL(QString(n - 2, QLatin1Char('a')) + d + QStringLiteral("bbbb"), 6);
        view.format();
        EXPECT_EQ(view.rowStartsOfLine(0), (QList<qsizetype>{0, n})) << QString(d).toStdString();
    }
    // A long line takes several rows, a short one a single row; runs of other
    // styles wrap with the rest.
    view.clear();
    view.addNL(QString(3 * n, QLatin1Char('x')), 6);
    view.addNL(s("short"), 6);
    view.addNL(QString(n, QLatin1Char('y')), 7);
    view.add(QString(n, QLatin1Char('z')), 6);
    view.format();
    // 3n characters without a delimiter fill three rows, the short line one, and the n + n
    // characters in two styles two, which makes six in all.
    EXPECT_EQ(view.rowsOfLine(0), 3);
    EXPECT_EQ(view.rowsOfLine(1), 1);
    EXPECT_EQ(view.rowsOfLine(2), 2);
    EXPECT_EQ(view.formattedRowCount(), 6);

    // A wider display takes the rows back together.
    view.resize(view.width() + int(3 * n * charWidth()), view.height());
    // The view lays the text out again for its new width by itself; no format() call is needed
    // after a resize.
    QApplication::processEvents();
    EXPECT_EQ(view.rowsOfLine(0), 1);
    EXPECT_EQ(view.formattedRowCount(), 3);
}

// The rows a plain reading of the wrapping rule gives, character by character.
static QList<qsizetype> referenceRows(const QByteArray& line, const QFont& font, int width)
{
    const QFontMetricsF fm(font);
    // Widths are kept as whole 64ths of a pixel, so adding up a long row gathers no floating-point
    // error that could shift a break.
    const qint64 avail = qint64(width - 2 * TRichView::Margin) * 64;
    const QString text = QString::fromUtf8(line);
    QList<qsizetype> starts{0};
    qint64 x = 0;
    // The width of the text since the last delimiter: what moves along when the row is broken
    // there.
    qint64 afterBreak = 0;
    qsizetype rowStart = 0;
    qsizetype lastBreak = 0;
    // Rows are reported in bytes while the loop walks characters, so the offset grows by each
    // one's UTF-8 length, 2 for é. The loop takes one QChar as one character, which a character
    // made of a surrogate pair would not fit.
    qsizetype p = 0; // byte offset
    for (const QChar c : text) {
        const qint64 w = qRound64(fm.horizontalAdvance(c) * 64);
        const qsizetype len = QString(c).toUtf8().size();
        // A loop, not a single test, since the text carried over may itself leave no room for the
        // character. The check on p gives every row at least one character, however narrow the
        // view. A space never causes a break but hangs over the edge.
        while (x + w > avail && p > rowStart && c != QLatin1Char(' ')) {
            // With room for five equal characters, "ab cdefg" overflows at e. The last break is at
            // offset 3, so the new row starts there and already holds "cd"; e, f and g then fit.
            // Without a delimiter in the row, it is cut just before the character that did not
            // fit.
            if (lastBreak > rowStart) {
                rowStart = lastBreak;
                x = afterBreak;
            } else {
                rowStart = p;
                x = 0;
            }
            // The new row has no delimiter yet, so all it holds counts as text since the last
            // break.
            afterBreak = x;
            starts.append(rowStart);
        }
        x += w;
        if (QStringLiteral(" .;,:(){}\"-").contains(c)) {
            // The delimiter stays on its row; the earliest start of the next one is the byte after
            // it.
            lastBreak = p + len;
            afterBreak = 0;
        } else {
            afterBreak += w;
        }
        p += len;
    }
    return starts;
}

TEST_F(DisplayTest, WrappingAgreesWithThePlainRuleOnRandomLines)
{
    // A proportional font gives the characters different widths, so the breaks depend on summed
    // widths rather than on a count of columns.
    for (int i = 0; i < 8; ++i)
        rvStyle.textStyle(i).fontName = QStringLiteral("DejaVu Sans");
    const QFont font = rvStyle.textStyle(6).font();
    const std::vector<QByteArray> pieces = {"a",
                                            "word",
                                            "longerword",
                                            " ",
                                            "  ",
                                            "-",
                                            ".",
                                            "(x)",
                                            "\xc3\xa9t\xc3\xa9",
                                            "\xe6\x97\xa5",
                                            "WWWW",
                                            "iiii",
                                            "\"q\"",
                                            "x,y",
                                            "supercalifragilistic"};
    // A fixed seed and a generator of its own give the same lines on every run, so a failure can
    // be repeated. The lowest eight bits are dropped because in a generator of this kind they
    // repeat after short periods.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 60; ++round) {
        QByteArray line;
        const int count = 1 + int(next(120));
        for (int k = 0; k < count; ++k)
            line += pieces[next(std::uint32_t(pieces.size()))];
        const int width = 40 + int(next(400));
        // Adds what the view takes up around its viewport, so that the viewport itself gets the
        // chosen width, from 40 to 439 pixels.
        view.resize(width + (view.width() - view.viewport()->width()), 200);
        QApplication::processEvents();
        view.clear();
        // Split into runs of two styles of the same font.
        const qsizetype cut = line.size() / 2;
        // The middle of the line may fall inside a character of several bytes. The first half is
        // then not valid UTF-8, and the line goes in as one run; otherwise the second half starts
        // on a whole character.
        const bool clean = QByteArrayView(line.left(cut)).isValidUtf8();
        view.addNLBytes(clean ? line.left(cut) : line, 6);
        if (clean)
            view.addBytes(line.mid(cut), 7);
        view.format();
        // The reference is worked out for exactly this width, so comparing rows at any other would
        // mean nothing.
        ASSERT_EQ(view.viewport()->width(), width);
        EXPECT_EQ(view.rowStartsOfLine(0), referenceRows(line, font, width))
            << line.constData() << " at " << width;
        EXPECT_EQ(view.rowsOfLine(0), referenceRows(line, font, width).size());
    }
}

TEST_F(DisplayTest, ScrollPositionStaysInsideTheValidRange)
{
    for (int i = 0; i < 200; ++i)
        view.addNL(QStringLiteral("line %1").arg(i), 6);
    // Nothing scrolls before the layout.
    EXPECT_EQ(view.maxVerticalPosition(), 0);
    view.format();

    // Each of the 200 short lines takes one row, with a margin above the first and below the last.
    const int docHeight = 2 * TRichView::Margin + 200 * view.rowHeight();
    const int overflow = docHeight - view.viewport()->height();
    const int max = view.maxVerticalPosition();
    // Together the two checks make max the smallest number of scroll steps that covers the
    // overflow. With steps of 10 pixels and 95 to cover, it would be 10: 100 is enough, 90 is not.
    EXPECT_GE(max * TRichView::ScrollUnit, overflow);
    EXPECT_LT((max - 1) * TRichView::ScrollUnit, overflow);

    // Pairs of a requested position and the one expected: values below 0 or above max are moved to
    // the nearer end, and those inside are taken as they are.
    const std::vector<std::pair<int, int>> moves = {
        {7, 7}, {-3, 0}, {max + 50, max}, {max, max}, {0, 0}};
    for (const auto& [to, expected] : moves) {
        view.scrollTo(to);
        EXPECT_EQ(view.verticalPosition(), expected) << to;
    }
    // Scrolled to the end first, so that clear() has a position to reset.
    view.scrollTo(max);
    view.clear();
    EXPECT_EQ(view.verticalPosition(), 0);
    EXPECT_EQ(view.maxVerticalPosition(), 0);

    // Content shorter than the view has nothing to scroll.
    view.addNL(s("one"), 6);
    view.format();
    EXPECT_EQ(view.maxVerticalPosition(), 0);
}

TEST_F(DisplayTest, MouseSelectionRaisesTheEventAndCopiesPlainText)
{
    view.addNL(s("hello world"), 6);
    view.add(s(" again"), 3);
    view.addNL(s("second line"), 4);
    view.addNL(s("third"), 6);
    view.format();

    mouse(QEvent::MouseButtonPress, pointAt(0, 6), Qt::LeftButton);
    mouse(QEvent::MouseMove, pointAt(1, 3), Qt::LeftButton);
    EXPECT_EQ(selectEvents, 0);
    mouse(QEvent::MouseMove, pointAt(1, 6), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pointAt(1, 6), Qt::NoButton);
    EXPECT_EQ(selectEvents, 1);
    ASSERT_TRUE(view.selectionExists());
    // The end is exclusive: offset 6 of "second line" takes in "second" but not the space. The
    // style change before " again" leaves no trace in the text.
    EXPECT_EQ(view.selectedText(), copied("world again\nsecond"));

    // Known text on the clipboard first, so the check after copySelection() cannot pass on
    // something left there earlier.
    QApplication::clipboard()->setText(s("before"));
    view.copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), copied("world again\nsecond"));

    view.deselect();
    // Dropping a selection raises the event as making one does.
    EXPECT_EQ(selectEvents, 2);
    EXPECT_FALSE(view.selectionExists());

    // A click without a drag selects nothing and raises nothing.
    mouse(QEvent::MouseButtonPress, pointAt(2, 1), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pointAt(2, 1), Qt::NoButton);
    EXPECT_EQ(selectEvents, 2);
    EXPECT_FALSE(view.selectionExists());

    // Dragging backwards selects the same way; empty lines copy as line breaks.
    view.clear();
    view.addNL(s("abc"), 6);
    view.addNL(QString(), 6);
    view.addNL(s("xyz"), 6);
    view.format();
    // Starts after "xy" on the last line and ends after "a" on the first; the selection is the
    // text between the two, in reading order.
    mouse(QEvent::MouseButtonPress, pointAt(2, 2), Qt::LeftButton);
    mouse(QEvent::MouseMove, pointAt(0, 1), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pointAt(0, 1), Qt::NoButton);
    EXPECT_EQ(view.selectedText(), copied("bc\n\nxy"));
}

TEST_F(DisplayTest, PlainClickOnALinkOpensItAndADragSelects)
{
    std::vector<QUrl> opened;
    // The opener is set for the class, not for one view, and this one refers to a local vector.
    // The last line of the test takes it out again.
    TRichView::setLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    view.addNL(s("see http://example.org/x now"), 6);
    view.addNL(s("www.exa"), 3); // a link cut by a change of style is one link
    view.add(s("mple.org end"), 4);
    view.addNL(s("javascript:alert(1) file:///etc/passwd"), 6);
    view.format();

    mouse(QEvent::MouseButtonPress, pointAt(0, 6), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pointAt(0, 6), Qt::NoButton);
    mouse(QEvent::MouseButtonPress, pointAt(1, 9), Qt::LeftButton);
    mouse(QEvent::MouseMove, pointAt(1, 9) + QPointF(1, 0), Qt::LeftButton); // a hand's tremor
    mouse(QEvent::MouseButtonRelease, pointAt(1, 9) + QPointF(1, 0), Qt::NoButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(s("http://example.org/x")));
    EXPECT_EQ(opened[1], QUrl(s("http://www.example.org")));
    EXPECT_FALSE(view.selectionExists());
    EXPECT_EQ(selectEvents, 0);

    // Text beside a link, and other schemes, open nothing.
    for (const QPointF at : {pointAt(0, 1), pointAt(0, 26), pointAt(2, 3), pointAt(2, 25)}) {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    EXPECT_EQ(opened.size(), 2u);

    // A drag that starts on a link selects and copies as anywhere else.
    mouse(QEvent::MouseButtonPress, pointAt(0, 4), Qt::LeftButton);
    mouse(QEvent::MouseMove, pointAt(0, 15), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pointAt(0, 15), Qt::NoButton);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(selectEvents, 1);
    EXPECT_EQ(view.selectedText(), s("http://exam"));
    TRichView::setLinkOpener(nullptr);
}

TEST_F(DisplayTest, PointingHandAndCopyLinkAddressOverALink)
{
    view.addNL(s("go to https://example.org/a?b=1&c=2, then"), 6);
    view.format();
    // No button is held: the cursor has to follow a plain hover.
    mouse(QEvent::MouseMove, pointAt(0, 10), Qt::NoButton);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    mouse(QEvent::MouseMove, pointAt(0, 2), Qt::NoButton);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::IBeamCursor);
    mouse(QEvent::MouseMove, pointAt(0, 36), Qt::NoButton); // the comma after the link
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::IBeamCursor);

    QApplication::clipboard()->setText(s("before"));
    QStringList offered;
    // The menu runs an event loop of its own inside the sendEvent call below, so code after that
    // call would come too late to use it. The zero timer fires in that loop, notes the entries,
    // triggers the first and closes the menu, which lets sendEvent return.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            offered << action->text();
        menu->actions().value(0)->trigger();
        menu->close();
    });
    const QPoint at = pointAt(0, 10).toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
    // With nothing selected and the pointer on a link, this is the menu's only entry.
    EXPECT_EQ(offered, QStringList{s("Copy link address")});
    // The comma after the address is not copied with it.
    EXPECT_EQ(QApplication::clipboard()->text(), s("https://example.org/a?b=1&c=2"));
}

TEST_F(DisplayTest, LinksAreUnderlinedInTheirRunsColour)
{
    // Pure red occurs nowhere else in the view, so counting it measures the text in style 5 alone.
    // Pixels blended with the background at the edges of letters are not counted.
    rvStyle.textStyle(5).color = QColor(255, 0, 0);
    const auto redPixels = [this](const char* text) {
        view.clear();
        view.addNL(s(text), 5);
        view.format();
        const QImage image = view.viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == QColor(255, 0, 0);
        return n;
    };
    // The same letters but for one, once a link and once not: the underline adds about
    // a pixel row under the whole link.
    const int link = redPixels("http://example.org/page");
    const int text = redPixels("xttp://example.org/page");
    // The link is 23 characters long, so an underline one pixel high adds about 23 character
    // widths. Asking for more than 20 leaves room for the one letter that differs and for places
    // where letters already cover the line.
    EXPECT_GT(link - text, int(20 * charWidth())) << link << " " << text;
}

TEST_F(DisplayTest, PaintsBackgroundRunsAndSelectionHighlight)
{
    view.addNL(s("plain text"), 6);
    view.addNL(s("boxed"), 4);
    view.format();
    const auto count = [](const QImage& image, QColor color) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == color;
        return n;
    };
    QImage image = view.viewport()->grab().toImage();
    // A pixel near the bottom right corner, away from the two short lines, shows the style table's
    // background colour.
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2), QColor(192, 192, 192));
    EXPECT_GT(count(image, QColor(0, 0, 128)), 0);
    EXPECT_GT(count(image, QColor(Qt::black)), 0);

    const QColor highlight = view.palette().color(QPalette::Highlight);
    // Makes sure the highlight colour is not there before, so that finding it later can only come
    // from the selection.
    EXPECT_EQ(count(image, highlight), 0);
    view.selectRange(0, 0, 0, 5);
    image = view.viewport()->grab().toImage();
    EXPECT_GT(count(image, highlight), 0);
    EXPECT_EQ(view.selectedText(), s("plain"));
}

TEST_F(DisplayTest, HugeLineScrollsAndSelectsAnywhere)
{
    QByteArray line;
    // Each piece ends with the line's length so far, so the text differs from place to place and a
    // wrong offset would return wrong text. The commas and spaces give the wrapping places to
    // break.
    while (line.size() < 2'000'000)
        line += QByteArrayLiteral("word, \x03") + QByteArray::number(line.size());
    view.addNLBytes(line, 6);
    view.addNLBytes(QByteArrayLiteral("after"), 7);
    view.format();
    const qsizetype rows = view.rowsOfLine(0);
    // A loose lower bound, half the rows that completely filled ones would need, since the exact
    // number depends on the font.
    EXPECT_GT(rows, 2'000'000 / charsPerRow() / 2);
    EXPECT_EQ(view.formattedRowCount(), rows + 1);

    // Grabbing the viewport paints it, so the view has to draw from the middle, the end and the
    // start of the line.
    for (const int to : {view.maxVerticalPosition() / 2, view.maxVerticalPosition(), 0}) {
        view.scrollTo(to);
        const QImage image = view.viewport()->grab().toImage();
        EXPECT_FALSE(image.isNull());
    }
    // The line is pure ASCII, so bytes and characters have the same offsets.
    view.selectRange(0, 1'000'000, 0, 1'000'010);
    EXPECT_EQ(view.selectedText(), quvix::decodeAnsiLine(line.mid(1'000'000, 10)));
    // Runs from the last three bytes of the huge line over the line break to the second character
    // of "after".
    view.selectRange(0, line.size() - 3, 1, 2);
    EXPECT_EQ(view.selectedText(), QString::fromLatin1(line.right(3)) + copied("\naf"));
}

TEST_F(DisplayTest, LineOfManyRunsIsHitAndCopiedInTheMiddle)
{
    // 40,000 runs on one line, in two styles that take turns.
    QByteArray whole;
    for (int i = 0; i < 40'000; ++i) {
        // Pieces are two bytes each, 80,000 in all. Every seventh ends in a space, so rows mostly
        // break at a space, while the style changes at every piece.
        const QByteArray piece = i % 7 == 0 ? QByteArrayLiteral("w ") : QByteArrayLiteral("ab");
        if (i == 0)
            view.addNLBytes(piece, 6);
        else
            view.addBytes(piece, 6 + i % 2);
        whole += piece;
    }
    view.format();
    const QList<qsizetype> starts = view.rowStartsOfLine(0);
    // Far more rows than needed for a middle row and the one after it, both of which are used as
    // indexes below.
    ASSERT_GT(starts.size(), 100);
    EXPECT_EQ(view.lineText(0), QString::fromLatin1(whole));

    // Scroll to a row in the middle, then drag over it.
    const int row = int(starts.size() / 2);
    // The division rounds down, so the row stands at the top of the view or slightly below it.
    // pointAt takes the resulting position into account.
    view.scrollTo(int((TRichView::Margin + row * view.rowHeight()) / TRichView::ScrollUnit));
    mouse(QEvent::MouseButtonPress, pointAt(row, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, pointAt(row + 1, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pointAt(row + 1, 0), Qt::NoButton);
    // From the start of one row to the start of the next is exactly that row's bytes, which joins
    // the hit test to the layout's row starts.
    EXPECT_EQ(view.selectedText(),
              QString::fromLatin1(whole.mid(starts[row], starts[row + 1] - starts[row])));
    EXPECT_FALSE(view.viewport()->grab().isNull());
}

TEST_F(DisplayTest, ControlCharactersShowAsBoxesThatTellThemApart)
{
    // Each control byte in a cell of its own, in a font that has no pictures for them
    // and in one that may: drawn the same either way, visible, and each its own.
    if (!QFontMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont)).inFont(QLatin1Char('0')))
        GTEST_SKIP() << "no fixed-pitch font with digits here (Qt's offscreen platform under Wine "
                        "finds none)";
    // Puts every style on the given family, shows the five control bytes on one row and returns
    // the picture of each box.
    const auto cells = [this](const QString& family) {
        for (int i = 0; i < 8; ++i)
            rvStyle.textStyle(i).fontName = family;
        view.clear();
        view.addNLBytes(QByteArrayLiteral("\x01\x02\x09\x1d\x7f"), 6);
        view.format();
        const QImage image = view.viewport()->grab().toImage();
        std::vector<QImage> out;
        const QList<qsizetype> starts = view.rowStartsOfLine(0);
        EXPECT_EQ(starts.size(), 1);
        // The boxes are as wide as each other: cut the row into five.
        int right = image.width() - 1;
        // Looks from the right edge for the last pixel column with anything drawn on it in the
        // first row, which is the end of the fifth box.
        while (right > 0) {
            bool any = false;
            for (int y = TRichView::Margin; y < TRichView::Margin + view.rowHeight(); ++y)
                any = any || image.pixelColor(right, y) != QColor(192, 192, 192);
            if (any)
                break;
            --right;
        }
        // right is a column index, so one is added to make it a count, and one more for a blank
        // column after the last box. With a margin of 5, boxes 10 wide and the last ink at column
        // 53, (53 + 2 - 5) / 5 gives 10.
        const int width = (right + 2 - TRichView::Margin) / 5;
        for (int k = 0; k < 5; ++k)
            out.push_back(image.copy(TRichView::Margin + k * width, TRichView::Margin, width,
                                     view.rowHeight()));
        return out;
    };
    // The last name belongs to no font, so the system's substitute has to give usable boxes too.
    for (const char* family : {"DejaVu Sans Mono", "DejaVu Serif", "No Such Font For Sure"}) {
        const std::vector<QImage> boxes = cells(QString::fromLatin1(family));
        for (std::size_t a = 0; a < boxes.size(); ++a) {
            int ink = 0;
            for (int y = 0; y < boxes[a].height(); ++y)
                for (int x = 0; x < boxes[a].width(); ++x)
                    ink += boxes[a].pixelColor(x, y) != QColor(192, 192, 192);
            EXPECT_GT(ink, 10) << family << " " << a;
            // The copies are all the same size, so unequal images mean that the drawings differ.
            // Each pair is compared once.
            for (std::size_t b = a + 1; b < boxes.size(); ++b)
                EXPECT_NE(boxes[a], boxes[b]) << family << " " << a << " and " << b;
        }
    }
    // Copy keeps the bytes.
    view.selectRange(0, 0, 0, 5);
    EXPECT_EQ(view.selectedText(), QString::fromLatin1("\x01\x02\x09\x1d\x7f"));
}

TEST_F(DisplayTest, LineNumbersStandBesideTheTextAndAreNoPartOfIt)
{
    for (int i = 0; i < 30; ++i)
        view.addNL(s("line %1").arg(i), 0);
    view.addNL(s("a long line that wraps ").repeated(8), 0);
    view.format();
    const int plainWidth = view.viewport()->width();

    // Numbers from a function: here the line's place in a larger text.
    view.setLineNumbers([](qsizetype line) { return qint64(line) * 7 + 1; });
    QApplication::processEvents();
    auto* strip = view.findChild<QWidget*>(s("LineNumbers"));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(view.lineNumberOf(2), 15);
    EXPECT_EQ(view.lineNumberOf(31), 0); // no such line
    const int digitWidth = strip->fontMetrics().horizontalAdvance(QLatin1Char('9'));
    // The largest number, 211, has three digits; the strip is at least one digit wider than that.
    EXPECT_GE(strip->width(), 4 * digitWidth);
    EXPECT_EQ(view.viewport()->width(), plainWidth - strip->width());
    // right() is the last column inside the strip, so one more is the first column of the text
    // area: no gap and no overlap.
    EXPECT_EQ(strip->geometry().right() + 1, view.viewport()->geometry().left());

    // Each line's first row has its number, a wrapped row none.
    const auto tops = view.lineTopsInView();
    ASSERT_GE(tops.size(), 3u);
    EXPECT_EQ(tops[0], std::make_pair(qsizetype(0), TRichView::Margin));
    EXPECT_EQ(tops[1].second - tops[0].second, view.rowHeight());
    view.scrollTo(view.maxVerticalPosition());
    const auto bottom = view.lineTopsInView();
    ASSERT_FALSE(bottom.empty());
    EXPECT_EQ(bottom.back().first, 30);
    EXPECT_GT(view.rowsOfLine(30), 1);
    // Scrolled to the end, the last line's rows must finish within the view, give or take one row.
    EXPECT_LE(bottom.back().second + view.rowsOfLine(30) * view.rowHeight(),
              view.viewport()->height() + view.rowHeight());

    // The text is hit and copied as without them.
    view.scrollTo(0);
    // Rows and line numbers agree here, as only the last line wraps. The points are relative to
    // the viewport, so the strip beside it does not shift the columns.
    mouse(QEvent::MouseButtonPress, pointAt(1, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, pointAt(2, 4), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pointAt(2, 4), Qt::NoButton);
    EXPECT_EQ(view.selectedText(), copied("line 1\nline"));

    // More digits widen the strip; none removes it.
    view.addNL(s("more"), 0);
    view.addNL(s("more"), 0);
    view.setLineNumbers([](qsizetype line) { return qint64(line) * 100000 + 1; });
    EXPECT_GE(strip->width(), 7 * digitWidth);
    view.setLineNumbers(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(view.findChild<QWidget*>(s("LineNumbers")), nullptr);
    EXPECT_EQ(view.viewport()->width(), plainWidth);
}

TEST(RowMap, FindsRowsAndLinesKnownOrEstimated)
{
    // Lines over several groups, some rows known, some estimated, one beyond the
    // two-byte count.
    quvix::layout::RowMap map;
    // A plain copy of the counts, changed by hand in step with the map, from which check() works
    // out every expected value.
    std::vector<std::uint32_t> rows;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        // 70,000 is more than the 65,535 two bytes can hold; the other lines have one to three
        // rows. Every fifth line, from 0 on, goes in as an estimate.
        const std::uint32_t n = i == 1234 ? 70'000 : 1 + i % 3;
        map.append(n, i % 5 != 0);
        rows.push_back(n);
    }
    // Adds up the rows line by line and compares the map at each. The first and the last row of a
    // line must both lead back to it, which covers the borders between lines.
    const auto check = [&] {
        std::uint64_t row = 0;
        for (std::size_t line = 0; line < rows.size(); ++line) {
            ASSERT_EQ(map.rows(line), rows[line]) << line;
            ASSERT_EQ(map.firstRow(line), row) << line;
            EXPECT_EQ(map.lineOfRow(row), (std::pair<std::size_t, std::uint32_t>{line, 0})) << line;
            EXPECT_EQ(map.lineOfRow(row + rows[line] - 1).first, line);
            row += rows[line];
        }
        EXPECT_EQ(map.totalRows(), row);
    };
    check();
    EXPECT_EQ(map.unknownCount(), 1000u);
    EXPECT_EQ(map.nextUnknown(1), 5u);
    map.set(5, 9, true);
    rows[5] = 9;
    EXPECT_EQ(map.nextUnknown(1), 10u);
    EXPECT_EQ(map.unknownCount(), 999u);
    check();

    // A new width: every count becomes an estimate, scaled.
    map.rescale(1, 2);
    // Halves round up and never fall below one row: 3 becomes 2, 2 and 1 become 1, 9 becomes 5 and
    // 70,000 becomes 35,000.
    for (std::uint32_t& n : rows)
        n = std::max<std::uint32_t>(1, (n + 1) / 2);
    EXPECT_EQ(map.unknownCount(), rows.size());
    EXPECT_FALSE(map.known(0));
    check();

    // Keeps the first 1500 lines, among them the one with the large count. All are still estimates
    // from the change of width.
    map.truncate(1500);
    rows.resize(1500);
    check();
    EXPECT_EQ(map.unknownCount(), 1500u);
    map.clear();
    EXPECT_EQ(map.totalRows(), 0u);
}

// Indexes are given out from 0 without gaps, and SetUp above relies on that when it changes style
// i right after adding it.
TEST(TextStyles, AddTextStyleReturnsTheNewIndex)
{
    TRVStyle style;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(style.AddTextStyle(), i);
        EXPECT_EQ(style.textStyleCount(), i + 1);
    }
    // A reference into the table, read while no further style is added. It shows the values a
    // style has before anything is set on it.
    const quvix::TFontInfo& fresh = style.textStyle(9);
    EXPECT_EQ(fresh.fontName, s("Arial"));
    EXPECT_EQ(fresh.size, 10);
    EXPECT_FALSE(fresh.bold || fresh.italic || fresh.underline || fresh.strikeOut);
    style.setColor(QColor(192, 192, 192));
    EXPECT_EQ(style.color(), QColor(192, 192, 192));
}
