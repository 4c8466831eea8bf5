// The display's caret and what assistive technology reads of it, through Qt's
// accessibility interfaces on the offscreen platform.

#include "TextDisplay.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using quvix::TRichView;
using quvix::TRVStyle;

namespace {

class CaretTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 8; ++i) {
            rvStyle.AddTextStyle();
            rvStyle.textStyle(i).fontName = QStringLiteral("DejaVu Sans Mono");
            rvStyle.textStyle(i).size = 10;
        }
        rvStyle.setColor(QColor(192, 192, 192));
        view.setStyle(&rvStyle);
        view.resize(400, 200);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        QObject::connect(&view, &TRichView::selectEvent, [this] { ++selectEvents; });
    }

    void fill(const QStringList& lines)
    {
        for (const QString& line : lines)
            view.addNL(line, 0);
        view.format();
    }
    qreal charWidth() const
    {
        return QFontMetricsF(rvStyle.textStyle(0).font()).horizontalAdvance(QLatin1Char('x'));
    }
    int charsPerRow() const
    {
        return int((view.viewport()->width() - 2 * TRichView::Margin) / charWidth());
    }
    // A key pressed and let go while the modifiers stay down, as a user holding Shift does.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(&view, &release);
    }
    QAccessibleInterface* accessible() const
    {
        return QAccessible::queryAccessibleInterface(const_cast<TRichView*>(&view));
    }
    QAccessibleTextInterface* text() const { return accessible()->textInterface(); }
    // The row (with its line feed) at the caret, as a screen reader asks for it.
    QString lineAtCaret() const
    {
        int start = 0;
        int end = 0;
        return text()->textAtOffset(text()->cursorPosition(), QAccessible::LineBoundary, &start,
                                    &end);
    }
    using Place = std::pair<qsizetype, qsizetype>;

    TRVStyle rvStyle;
    TRichView view;
    int selectEvents = 0;
};

} // namespace

TEST_F(CaretTest, KeysMoveTheCaretByCharactersWordsRowsAndTheWholeText)
{
    const QString wrapped = QString(QStringLiteral("word ")).repeated(charsPerRow() / 5 * 2);
    fill({QStringLiteral("alpha beta, gamma"), QStringLiteral("\xc3\xa9t\xc3\xa9"), wrapped,
          QStringLiteral("last")});
    ASSERT_EQ(view.rowsOfLine(2), 2);
    const qsizetype secondRow = view.rowStartsOfLine(2)[1];
    EXPECT_EQ(view.caret(), Place(0, 0));

    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Place expected;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, {0, 1}},
        {Qt::Key_Right, Qt::ControlModifier, {0, 6}},  // the next word's start
        {Qt::Key_Right, Qt::ControlModifier, {0, 12}}, // past "beta, "
        {Qt::Key_End, Qt::NoModifier, {0, 17}},
        {Qt::Key_Right, Qt::NoModifier, {1, 0}}, // over the line's end
        {Qt::Key_Right, Qt::NoModifier, {1, 2}}, // one character of two bytes
        {Qt::Key_Left, Qt::NoModifier, {1, 0}},
        {Qt::Key_Left, Qt::NoModifier, {0, 17}},
        {Qt::Key_Left, Qt::ControlModifier, {0, 12}},
        {Qt::Key_Home, Qt::NoModifier, {0, 0}},
        {Qt::Key_Down, Qt::NoModifier, {1, 0}},
        {Qt::Key_Down, Qt::NoModifier, {2, 0}},
        {Qt::Key_Down, Qt::NoModifier, {2, secondRow}}, // the wrapped line's second row
        {Qt::Key_End, Qt::NoModifier, {2, wrapped.size()}},
        {Qt::Key_Down, Qt::NoModifier, {3, 4}}, // as far across as "last" goes
        {Qt::Key_Down, Qt::NoModifier, {3, 4}},
        {Qt::Key_Home, Qt::ControlModifier, {0, 0}},
        {Qt::Key_End, Qt::ControlModifier, {3, 4}},
        {Qt::Key_Up, Qt::NoModifier, {2, secondRow + 4}},
        {Qt::Key_Up, Qt::NoModifier, {2, 4}},
        {Qt::Key_End, Qt::NoModifier, {2, secondRow - 1}}, // a wrapped row ends before the next
    };
    for (const auto& step : steps) {
        key(step.key, step.modifiers);
        EXPECT_EQ(view.caret(), step.expected)
            << QKeySequence(step.key | step.modifiers).toString().toStdString();
    }
    EXPECT_FALSE(view.selectionExists());
    EXPECT_EQ(selectEvents, 0);
}

TEST_F(CaretTest, ShiftSelectsAndLettingItGoCopiesAsTheMouseDoes)
{
    fill({QStringLiteral("first line"), QStringLiteral("second line")});
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              QStringLiteral("first line\nsecond"));
    EXPECT_EQ(selectEvents, 0); // not while Shift is down
    QTest::keyRelease(&view, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(selectEvents, 1);
    // A key without Shift leaves the selection at the caret.
    key(Qt::Key_Left);
    EXPECT_FALSE(view.selectionExists());
    EXPECT_EQ(view.caret(), Place(1, 5));
    QTest::keyRelease(&view, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(selectEvents, 1);
}

TEST_F(CaretTest, TheCaretAndTheViewKeepEachOtherInSight)
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    fill(lines);
    const int rowsInView = view.viewport()->height() / view.rowHeight();
    // Down past the bottom: the view follows the caret.
    for (int i = 0; i < rowsInView + 5; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(view.caret().first, rowsInView + 5);
    EXPECT_GT(view.firstVisibleLine(), 0);
    EXPECT_LE(view.firstVisibleLine(), rowsInView + 5);
    // Page Down scrolls as it did and the caret keeps its place on the screen.
    const qsizetype offScreen = view.caret().first - view.firstVisibleLine();
    const int before = view.verticalPosition();
    key(Qt::Key_PageDown);
    EXPECT_EQ(view.verticalPosition(),
              std::min(before + view.verticalScrollBar()->pageStep(), view.maxVerticalPosition()));
    EXPECT_NEAR(double(view.caret().first - view.firstVisibleLine()), double(offScreen), 1.0);
    // The view scrolled away (the wheel, the scroll bar): the caret comes into view.
    view.scrollTo(0);
    EXPECT_LE(view.caret().first, rowsInView);
    view.scrollTo(view.maxVerticalPosition());
    EXPECT_GE(view.caret().first, 200 - rowsInView - 1);
    // Put by code (a find), it is brought into sight.
    view.setCaret(3, 2);
    EXPECT_EQ(view.caret(), Place(3, 2));
    EXPECT_LE(view.firstVisibleLine(), 3);
    EXPECT_EQ(selectEvents, 0);
}

TEST_F(CaretTest, AClickPutsAThinCaretThereAndOnlyThere)
{
    fill({QStringLiteral("abcdefgh"), QStringLiteral("ijklmnop")});
    const QPointF at(TRichView::Margin + 3 * charWidth() + 1,
                     TRichView::Margin + 1.5 * view.rowHeight());
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &release);
    EXPECT_EQ(view.caret(), Place(1, 3));
    EXPECT_FALSE(view.selectionExists());
    EXPECT_EQ(selectEvents, 0);

    // One column of dark pixels, a row high, where the click was; none in the empty rows.
    const QImage shot = view.viewport()->grab().toImage();
    const int x = int(TRichView::Margin + 3 * charWidth());
    const int y = TRichView::Margin + view.rowHeight() + view.rowHeight() / 2;
    const auto dark = [&](int px, int py) { return qGray(shot.pixel(px, py)) < 60; };
    EXPECT_TRUE(dark(x, y) || dark(x + 1, y));
    EXPECT_FALSE(dark(x, TRichView::Margin + 4 * view.rowHeight()));
    view.clearFocus();
    QApplication::processEvents();
    const QImage unfocused = view.viewport()->grab().toImage();
    EXPECT_FALSE(qGray(unfocused.pixel(x, TRichView::Margin + view.rowHeight() + 1)) < 60 &&
                 qGray(unfocused.pixel(x + 1, TRichView::Margin + view.rowHeight() + 1)) < 60);
}

TEST_F(CaretTest, AssistiveTechnologyReadsARowAtTheCaretAndTheNextAfterDown)
{
    fill({QStringLiteral("[12:00] <ann> hello there"), QStringLiteral("[12:01] <bob> hi ann"),
          QString::fromUtf8("tab\x09 and nul\x00 shown", 19)});
    QAccessibleInterface* iface = accessible();
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_TRUE(iface->state().multiLine);
    EXPECT_TRUE(iface->state().focused);
    ASSERT_NE(text(), nullptr);
    // The whole small text: lines apart by a line feed; control characters as pictures.
    EXPECT_EQ(
        text()->text(0, text()->characterCount()),
        QString::fromUtf8(
            "[12:00] <ann> hello there\n[12:01] <bob> hi ann\ntab\u2409 and nul\u2400 shown"));
    for (int i = 0; i < iface->childCount(); ++i)
        EXPECT_NE(iface->child(i)->object(), view.viewport()); // the text is no child of its own

    EXPECT_EQ(text()->cursorPosition(), 0);
    EXPECT_EQ(lineAtCaret(), QStringLiteral("[12:00] <ann> hello there\n"));
    key(Qt::Key_Down);
    EXPECT_EQ(lineAtCaret(), QStringLiteral("[12:01] <bob> hi ann\n"));
    EXPECT_EQ(text()->cursorPosition(), 26);

    int start = 0;
    int end = 0;
    EXPECT_EQ(text()->textAtOffset(30, QAccessible::WordBoundary, &start, &end),
              QStringLiteral("01"));
    EXPECT_EQ(text()->textAfterOffset(26, QAccessible::LineBoundary, &start, &end),
              QString::fromUtf8("tab\u2409 and nul\u2400 shown"));
    EXPECT_EQ(text()->textBeforeOffset(26, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("[12:00] <ann> hello there\n"));
    EXPECT_EQ(text()->characterRect(0).topLeft(),
              view.viewport()->mapToGlobal(QPoint(TRichView::Margin, TRichView::Margin)));

    // Geometry both ways: the character at a point is the one whose box holds it.
    const QRect box = text()->characterRect(30);
    ASSERT_TRUE(box.isValid());
    EXPECT_EQ(text()->offsetAtPoint(box.center()), 30);

    // Selecting with Shift, read back as offsets. (The events that tell of it reach no
    // one on the offscreen platform: the AT-SPI test hears them.)
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(text()->selectionCount(), 1);
    text()->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(26, 28));
    // And set through the interface, as a screen reader may.
    text()->setSelection(0, 1, 4);
    EXPECT_EQ(view.selectedText(), QStringLiteral("12:"));
    text()->setCursorPosition(text()->characterCount());
    EXPECT_EQ(view.caret(), Place(2, 19));
    EXPECT_FALSE(view.selectionExists());
}

TEST_F(CaretTest, ExposedTextIsTheRowsAroundTheCaretAndMovesWithIt)
{
    QStringList lines;
    for (int i = 0; i < 5000; ++i)
        lines << QStringLiteral("line %1").arg(i, 4, 10, QLatin1Char('0'));
    fill(lines);
    const int rowsInView = view.viewport()->height() / view.rowHeight();
    const int count = text()->characterCount();
    // About a screen above and below the caret, never the whole text.
    EXPECT_LT(count, 4 * (rowsInView + 2) * 10);
    EXPECT_GT(count, (rowsInView + 1) * 10);
    EXPECT_TRUE(text()->text(0, count).startsWith(QStringLiteral("line 0000\n")));

    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(lineAtCaret(), QStringLiteral("line 4999"));
    EXPECT_TRUE(
        text()->text(0, text()->characterCount()).endsWith(QStringLiteral("line 4998\nline 4999")));
    EXPECT_LT(text()->characterCount(), 4 * (rowsInView + 2) * 10);

    // Line by line up through the window's edge: every row is read in turn.
    for (int i = 4998; i > 4998 - 3 * rowsInView; --i) {
        key(Qt::Key_Up);
        ASSERT_EQ(lineAtCaret(), QStringLiteral("line %1\n").arg(i, 4, 10, QLatin1Char('0')));
    }
}
