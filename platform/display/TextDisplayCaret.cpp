// TRichView: the caret. Where it moves for each key, how it and the view keep each
// other in sight, and how it is drawn. The caret is the selection's moving end, so a
// click puts it where the mouse went down and Shift with a key grows the selection.

#include "TextDisplayState.h"

#include <QAbstractSlider>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <tuple>

namespace quvix {

namespace {

// Scrolls with the page keys without the caret being pulled into view meanwhile: it
// is put in its own place afterwards.
class ViewMoving
{
public:
    explicit ViewMoving(bool& flag) : flag_(flag) { flag_ = true; }
    ~ViewMoving() { flag_ = false; }
    ViewMoving(const ViewMoving&) = delete;
    ViewMoving& operator=(const ViewMoving&) = delete;

private:
    bool& flag_;
};

} // namespace

std::uint32_t TRichView::Impl::rowOf(std::size_t line, qsizetype byte)
{
    const std::vector<std::uint32_t>& starts = breaksOf(line);
    const auto after =
        std::upper_bound(starts.begin(), starts.end(), std::uint32_t(std::max<qsizetype>(0, byte)));
    return std::uint32_t(std::max<std::ptrdiff_t>(0, after - starts.begin() - 1));
}

qreal TRichView::Impl::xOf(const TextPos& p)
{
    if (lines == 0)
        return TRichView::Margin;
    const auto line = std::size_t(p.line);
    const std::uint32_t from = breaksOf(line)[rowOf(line, p.byte)];
    qreal x = TRichView::Margin;
    layout::forEachChar(source->line(p.line), styles, from, std::uint32_t(p.byte),
                        [&](std::uint32_t, layout::Char, qreal w, int) { x += w; });
    return x;
}

TextPos TRichView::Impl::atX(std::size_t line, std::uint32_t row, qreal px)
{
    const std::vector<std::uint32_t>& starts = breaksOf(line);
    const std::size_t r = std::min<std::size_t>(row, starts.size() - 1);
    const LineView view = source->line(qsizetype(line));
    const std::uint32_t from = starts[r];
    // The end of a row that wraps is the next row's start: a place on it stays before its
    // last character.
    std::uint32_t to = r + 1 < starts.size() ? starts[r + 1] : std::uint32_t(view.text.size());
    std::uint32_t lastChar = from;
    qreal x = TRichView::Margin;
    std::uint32_t found = to;
    bool done = false;
    layout::forEachChar(view, styles, from, to, [&](std::uint32_t p, layout::Char, qreal w, int) {
        lastChar = p;
        if (done)
            return;
        if (px < x + w / 2) {
            found = p;
            done = true;
            return;
        }
        x += w;
    });
    if (!done && r + 1 < starts.size())
        found = lastChar;
    return TextPos{qsizetype(line), qsizetype(found)};
}

int TRichView::Impl::caretSide()
{
    if (lines == 0)
        return 0;
    syncTop();
    const TextPos c = caretPlace();
    const auto line = std::size_t(c.line);
    const std::uint32_t row = rowOf(line, c.byte);
    if (std::tie(line, row) < std::tie(top.line, top.row))
        return -1;
    const std::optional<qint64> y = rowY(line, row);
    if (!y)
        return 1;
    if (*y < 0)
        return -1;
    return *y + rowHeight() > q.viewport()->height() ? 1 : 0;
}

void TRichView::Impl::caretInSight()
{
    int side = caretSide();
    if (side == 0)
        return;
    // A row just past the view: the arrow keys' step of the scroll bar, as they scrolled
    // before the caret (and as far in small text as in large).
    {
        const ViewMoving moving(movingWithView);
        const auto step =
            side < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd;
        for (int i = 0; i < 2 && side != 0; ++i) {
            const Anchor before = top;
            q.verticalScrollBar()->triggerAction(step);
            syncTop();
            if (!(before < top) && !(top < before))
                break;
            side = caretSide();
        }
    }
    if (side == 0) {
        q.viewport()->update();
        return;
    }
    const TextPos c = caretPlace();
    const auto line = std::size_t(c.line);
    const std::uint32_t row = rowOf(line, c.byte);
    // The row at the top when it lay above, at the bottom when below: the least move.
    top = Anchor{line, row, side < 0 ? 0 : qint64(rowHeight()) - q.viewport()->height()};
    settle(top);
    barFromTop();
    followBar();
    q.viewport()->update();
}

void TRichView::Impl::caretIntoView()
{
    if (lines == 0 || movingWithView || selection.selecting || !selection.empty())
        return;
    syncTop();
    const qint64 h = rowHeight();
    const qint64 height = q.viewport()->height();
    const TextPos c = caretPlace();
    const auto line = std::size_t(c.line);
    const std::uint32_t row = rowOf(line, c.byte);
    // A row counts as in view while its middle is.
    const auto middleShows = [&](qint64 y) { return y + h / 2 >= 0 && y + h / 2 < height; };
    const bool above = std::tie(line, row) < std::tie(top.line, top.row);
    const std::optional<qint64> y = above ? std::nullopt : rowY(line, row);
    if (y && middleShows(*y))
        return;
    const qreal goal = goalX ? *goalX : xOf(c);
    Anchor a = top;
    qint64 ay = -a.offset;
    if (above || (y && *y < 0)) {
        if (!middleShows(ay))
            nextRow(a);
    } else {
        for (Anchor next = a; nextRow(next) && middleShows(ay + h); ay += h)
            a = next;
    }
    selection.anchor = selection.cursor = atX(a.line, a.row, goal);
    goalX = goal;
    caretChanged();
}

void TRichView::Impl::moveCaret(TextPos to, bool select, bool keepGoal)
{
    if (lines == 0)
        return;
    to.line = std::clamp<qsizetype>(to.line, 0, qsizetype(lines) - 1);
    to.byte = std::clamp<qsizetype>(to.byte, 0, lineLength(to.line));
    if (!keepGoal)
        goalX.reset();
    const bool hadSelection = !selection.empty();
    if (select)
        keySelecting = true;
    else
        selection.anchor = to;
    selection.cursor = to;
    caretInSight();
    caretChanged();
    if (select || hadSelection)
        tellSelection();
}

void TRichView::Impl::caretChanged()
{
    q.viewport()->update();
    if (caretNearEdge())
        exposedChanged();
    tellCaret();
    emit q.caretMoved();
}

// The keys.

namespace {

// The byte where the character before `byte` starts.
qsizetype previousChar(const LineView& view, qsizetype byte)
{
    if (byte <= 0)
        return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(view.text.data());
    if (!view.utf8 && legacyCodePage().singleByte())
        return byte - 1;
    if (!view.utf8) {
        // A trail byte of a double-byte code page can look like a lead byte: read from
        // the line's start, where a character starts.
        qsizetype at = 0;
        for (;;) {
            const qsizetype next =
                at + layout::decodeChar(bytes + at, bytes + view.text.size(), false).len;
            if (next >= byte)
                return at;
            at = next;
        }
    }
    for (qsizetype back = 1; back <= 4 && back <= byte; ++back) {
        const unsigned char b = bytes[byte - back];
        if ((b & 0xC0) != 0x80) {
            const layout::Char c = layout::decodeChar(bytes + byte - back, bytes + byte, true);
            return c.len == back ? byte - back : byte - 1;
        }
    }
    return byte - 1;
}

qsizetype nextChar(const LineView& view, qsizetype byte)
{
    if (byte >= view.text.size())
        return view.text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(view.text.data());
    return byte + layout::decodeChar(bytes + byte, bytes + view.text.size(), view.utf8).len;
}

bool isWordByte(const LineView& view, qsizetype byte)
{
    return !layout::isWordDelimiter(static_cast<unsigned char>(view.text[byte]));
}

} // namespace

bool TRichView::Impl::caretKey(QKeyEvent* event)
{
    using Key = QKeySequence::StandardKey;
    const auto is = [event](Key key) { return event->matches(key); };
    if (lines == 0) {
        if (!(is(Key::MoveToNextPage) || is(Key::MoveToPreviousPage)))
            return false;
    }
    const TextPos c = caretPlace();
    const bool select = is(Key::SelectNextChar) || is(Key::SelectPreviousChar) ||
                        is(Key::SelectNextLine) || is(Key::SelectPreviousLine) ||
                        is(Key::SelectStartOfLine) || is(Key::SelectEndOfLine) ||
                        is(Key::SelectNextWord) || is(Key::SelectPreviousWord) ||
                        is(Key::SelectStartOfDocument) || is(Key::SelectEndOfDocument);
    const auto line = [this](qsizetype i) { return source->line(i); };
    const qsizetype last = qsizetype(lines) - 1;

    if (is(Key::MoveToNextChar) || is(Key::SelectNextChar)) {
        const qsizetype length = lineLength(c.line);
        if (c.byte < length)
            moveCaret({c.line, nextChar(line(c.line), c.byte)}, select);
        else if (c.line < last)
            // A line that goes on without a break starts where this one ended: one
            // character further there.
            moveCaret(
                {c.line + 1, source->joinsPrevious(c.line + 1) ? nextChar(line(c.line + 1), 0) : 0},
                select);
        return true;
    }
    if (is(Key::MoveToPreviousChar) || is(Key::SelectPreviousChar)) {
        if (c.byte > 0)
            moveCaret({c.line, previousChar(line(c.line), c.byte)}, select);
        else if (c.line > 0) {
            const qsizetype length = lineLength(c.line - 1);
            moveCaret({c.line - 1, source->joinsPrevious(c.line)
                                       ? previousChar(line(c.line - 1), length)
                                       : length},
                      select);
        }
        return true;
    }
    if (is(Key::MoveToNextLine) || is(Key::SelectNextLine) || is(Key::MoveToPreviousLine) ||
        is(Key::SelectPreviousLine)) {
        const bool down = is(Key::MoveToNextLine) || is(Key::SelectNextLine);
        const qreal goal = goalX ? *goalX : xOf(c);
        Anchor a{std::size_t(c.line), rowOf(std::size_t(c.line), c.byte), 0};
        bool moved = false;
        if (down) {
            moved = nextRow(a);
        } else if (a.row > 0) {
            --a.row;
            moved = true;
        } else if (a.line > 0) {
            --a.line;
            a.row = rowsIn(a.line) - 1;
            moved = true;
        }
        // Past the first or the last row: to the text's start or end, and the view on to
        // its own end (the margin there) as the arrows scrolled it before.
        if (!moved) {
            const ViewMoving moving(movingWithView);
            q.verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                                      : QAbstractSlider::SliderSingleStepSub);
        }
        const TextPos to = moved  ? atX(a.line, a.row, goal)
                           : down ? TextPos{last, lineLength(last)}
                                  : TextPos{};
        moveCaret(to, select, moved);
        if (moved)
            goalX = goal;
        return true;
    }
    if (is(Key::MoveToStartOfLine) || is(Key::SelectStartOfLine)) {
        const auto l = std::size_t(c.line);
        moveCaret({c.line, qsizetype(breaksOf(l)[rowOf(l, c.byte)])}, select);
        return true;
    }
    if (is(Key::MoveToEndOfLine) || is(Key::SelectEndOfLine)) {
        const auto l = std::size_t(c.line);
        const std::vector<std::uint32_t>& starts = breaksOf(l);
        const std::uint32_t row = rowOf(l, c.byte);
        const qsizetype rowEnd = row + 1 < starts.size()
                                     ? previousChar(line(c.line), starts[row + 1])
                                     : lineLength(c.line);
        moveCaret({c.line, rowEnd}, select);
        return true;
    }
    if (is(Key::MoveToNextWord) || is(Key::SelectNextWord)) {
        const LineView view = line(c.line);
        qsizetype b = c.byte;
        if (b >= view.text.size()) {
            if (c.line < last)
                moveCaret({c.line + 1, 0}, select);
            return true;
        }
        while (b < view.text.size() && isWordByte(view, b))
            ++b;
        while (b < view.text.size() && !isWordByte(view, b))
            ++b;
        moveCaret({c.line, b}, select);
        return true;
    }
    if (is(Key::MoveToPreviousWord) || is(Key::SelectPreviousWord)) {
        if (c.byte == 0) {
            if (c.line > 0)
                moveCaret({c.line - 1, lineLength(c.line - 1)}, select);
            return true;
        }
        const LineView view = line(c.line);
        qsizetype b = std::min(c.byte, view.text.size());
        while (b > 0 && !isWordByte(view, b - 1))
            --b;
        while (b > 0 && isWordByte(view, b - 1))
            --b;
        moveCaret({c.line, b}, select);
        return true;
    }
    if (is(Key::MoveToStartOfDocument) || is(Key::SelectStartOfDocument)) {
        q.scrollTo(0);
        moveCaret({}, select);
        return true;
    }
    if (is(Key::MoveToEndOfDocument) || is(Key::SelectEndOfDocument)) {
        q.scrollTo(q.maxVerticalPosition());
        moveCaret({last, lineLength(last)}, select);
        return true;
    }
    if (is(Key::MoveToNextPage) || is(Key::MoveToPreviousPage)) {
        // The view moves as the scroll bar's page step moves it; the caret keeps its place
        // on the screen, or goes to the first or last row when the view cannot move.
        const bool down = is(Key::MoveToNextPage);
        if (lines == 0)
            return false;
        const qreal goal = goalX ? *goalX : xOf(c);
        const int side = caretSide();
        std::optional<qint64> y;
        if (side == 0)
            y = rowY(std::size_t(c.line), rowOf(std::size_t(c.line), c.byte));
        const Anchor before = top;
        {
            const ViewMoving moving(movingWithView);
            q.QAbstractScrollArea::keyPressEvent(event);
            syncTop();
        }
        TextPos to;
        if (top.line == before.line && top.row == before.row && top.offset == before.offset) {
            to = down ? atX(lines - 1, rowsIn(lines - 1) - 1, goal) : atX(0, 0, goal);
        } else {
            const qint64 middle = (y ? *y : 0) + rowHeight() / 2;
            Anchor at = top;
            at.offset += middle;
            settle(at);
            // A row the view cuts would pull the view back: the whole one beside it.
            const qint64 rowTop = middle - at.offset;
            if (rowTop < 0)
                nextRow(at);
            else if (rowTop + rowHeight() > q.viewport()->height())
                previousRow(at);
            to = atX(at.line, at.row, goal);
        }
        moveCaret(to, false, true);
        goalX = goal;
        return true;
    }
    return false;
}

void TRichView::Impl::paintCaret(QPainter& painter)
{
    if (lines == 0 || !q.hasFocus())
        return;
    const TextPos c = caretPlace();
    const auto line = std::size_t(c.line);
    const std::optional<qint64> y = rowY(line, rowOf(line, c.byte));
    if (!y)
        return;
    // Thin, in whichever of black and white stands out on the background.
    const QColor background = q.rvStyle_ ? q.rvStyle_->color() : QColor(Qt::white);
    QPen pen(background.lightness() > 127 ? Qt::black : Qt::white, 0); // one device pixel
    painter.save();
    painter.setPen(pen);
    const qreal x = std::floor(xOf(c)) + 0.5;
    painter.drawLine(QPointF(x, qreal(*y)), QPointF(x, qreal(*y + rowHeight() - 1)));
    painter.restore();
}

// TRichView's caret operations.

std::pair<qsizetype, qsizetype> TRichView::caret() const
{
    return {d_->caret().line, d_->caret().byte};
}

void TRichView::setCaret(qsizetype line, qsizetype byte)
{
    d_->selection.selecting = false;
    d_->keySelecting = false;
    d_->moveCaret({line, byte}, false);
}

void TRichView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift && d_->keySelecting) {
        d_->keySelecting = false;
        if (selectionExists())
            emit selectEvent();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TRichView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TRichView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (d_->keySelecting) {
        d_->keySelecting = false;
        if (selectionExists())
            emit selectEvent();
    }
    viewport()->update();
}

} // namespace quvix
