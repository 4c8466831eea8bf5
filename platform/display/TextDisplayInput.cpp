// TRichView: the mouse and the keyboard. What lies under a point (a place in the text, a
// character, a link), selecting by drag, opening and copying links, keys and the wheel.

#include "TextDisplayState.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

namespace quvix {

using layout::Char;

namespace {

// One opener serves every view in the program. It is made empty on first use and stays so until
// setLinkOpener fills it, so callers test it before calling it.
TRichView::LinkOpener& linkOpener()
{
    static TRichView::LinkOpener opener;
    return opener;
}

} // namespace

// Strict where hitTest is lenient: the point must lie on a character's own cell. The margin, the
// space right of a row's end and anything above or below the text give nothing, so a click there
// can't hit a link.
std::optional<TextPos> TRichView::Impl::charAt(int px, int py)
{
    syncTop();
    if (lines == 0)
        return std::nullopt;
    Anchor at = top;
    // Counts py from the top row's start, then lets settle carry whole rows over. With rows 20
    // high, a top offset of 5 and py 40, the sum 45 becomes two rows down with 5 left. An offset
    // still outside one row means the point is beyond the text.
    at.offset += py;
    settle(at);
    if (at.offset < 0 || at.offset >= rowHeight() || px < TRichView::Margin)
        return std::nullopt;
    const std::vector<std::uint32_t>& starts = breaksOf(at.line);
    const std::size_t r = std::min<std::size_t>(at.row, starts.size() - 1);
    const LineView view = source->line(qsizetype(at.line));
    const std::uint32_t from = starts[r];
    const std::uint32_t to =
        r + 1 < starts.size() ? starts[r + 1] : std::uint32_t(view.text.size());
    qreal x = TRichView::Margin;
    std::optional<TextPos> found;
    layout::forEachChar(view, styles, from, to, [&](std::uint32_t p, Char, qreal w, int) {
        // A cell holds its left edge but not its right, so a point on a shared edge belongs to the
        // right-hand character. The walk can't be stopped early, hence the test on found.
        if (!found && qreal(px) >= x && qreal(px) < x + w)
            found = TextPos{qsizetype(at.line), qsizetype(p)};
        x += w;
    });
    return found;
}

QUrl TRichView::Impl::linkAt(QPoint point)
{
    const std::optional<TextPos> at = charAt(point.x(), point.y());
    if (!at)
        return {};
    const LineView view = source->line(at->line);
    // The whole line is searched, not just the row under the point, so a link that wraps is known
    // on each of its rows. A link's end is exclusive.
    for (const LinkSpan& link : findLinks(view.text, view.utf8)) {
        if (link.begin <= at->byte && at->byte < link.end)
            return linkUrl(view.text.sliced(link.begin, link.end - link.begin), view.utf8);
    }
    return {};
}

// Gives a place for any point, as a drag may leave the viewport: the text's start when above it,
// the end of the last line when below.
TextPos TRichView::Impl::hitTest(int px, int py)
{
    syncTop();
    if (lines == 0)
        return TextPos{};
    Anchor at = top;
    at.offset += py;
    settle(at);
    if (at.offset < 0)
        return TextPos{0, 0};
    if (at.offset >= rowHeight()) {
        const qsizetype last = qsizetype(lines) - 1;
        return TextPos{last, lineLength(last)};
    }
    const std::vector<std::uint32_t>& starts = breaksOf(at.line);
    const std::size_t r = std::min<std::size_t>(at.row, starts.size() - 1);
    const LineView view = source->line(qsizetype(at.line));
    const std::uint32_t from = starts[r];
    const std::uint32_t to =
        r + 1 < starts.size() ? starts[r + 1] : std::uint32_t(view.text.size());
    qreal x = TRichView::Margin;
    std::uint32_t found = to;
    bool done = false;
    layout::forEachChar(view, styles, from, to, [&](std::uint32_t p, Char, qreal w, int) {
        if (done)
            return;
        // The nearer edge wins: in a cell from 20 to 30, px 24 gives this character's start and px
        // 25 the next one's. Past the last middle, found keeps the row's end.
        if (qreal(px) < x + w / 2) {
            found = p;
            done = true;
            return;
        }
        x += w;
    });
    return TextPos{qsizetype(at.line), qsizetype(found)};
}

std::pair<qsizetype, qsizetype> TRichView::positionAt(QPoint point) const
{
    const TextPos at = d_->hitTest(point.x(), point.y());
    return {at.line, at.byte};
}

void TRichView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    d_->pressAt = at;
    d_->pressedLink = d_->linkAt(at);
    // Setting both ends to one place drops the old selection; moving then shifts only the cursor
    // end.
    d_->selection.anchor = d_->selection.cursor = d_->hitTest(at.x(), at.y());
    d_->selection.selecting = true;
    d_->keySelecting = false;
    // The next up or down key must start from the clicked column, not one kept from earlier keys.
    d_->goalX.reset();
    d_->caretChanged(); // the caret goes where the mouse went down
}

void TRichView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->buttons() == Qt::NoButton) {
        const bool overLink = d_->linkAt(at).isValid();
        if (overLink != d_->overLink) {
            d_->overLink = overLink;
            viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
        }
        return;
    }
    if (!d_->selection.selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past the top or bottom scrolls the view along.
    if (at.y() < 0)
        scrollBy(-1);
    else if (at.y() > viewport()->height())
        scrollBy(1);
    // Taken after the scroll, so the place is read from the rows as they now stand.
    d_->selection.cursor = d_->hitTest(at.x(), at.y());
    viewport()->update();
}

void TRichView::keyPressEvent(QKeyEvent* event)
{
    // caretKey goes first and takes the document start and end keys whenever there are lines, so
    // the two scrolling branches below serve only an empty view.
    if (d_->caretKey(event)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        scrollTo(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        scrollTo(maxVerticalPosition());
    } else if (event->matches(QKeySequence::Copy) && selectionExists()) {
        copySelection();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TRichView::wheelEvent(QWheelEvent* event)
{
    Impl& d = *d_;
    if (!d.large || event->angleDelta().y() == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // As the scroll bar does in small text: so many single steps a notch, parts of a
    // notch added up.
    d.wheelDelta += event->angleDelta().y();
    // The division drops the fraction and the remainder is kept with its sign. At 120 a notch, a
    // turn of 50 scrolls nothing, and a further 80 makes 130: one notch, 10 carried on.
    const int notches = d.wheelDelta / QWheelEvent::DefaultDeltasPerStep;
    d.wheelDelta -= notches * QWheelEvent::DefaultDeltasPerStep;
    // A row's height in scroll units, rounded to the nearest and at least 1, so small rows still
    // scroll.
    const int step = std::max(1, (d.rowHeight() + ScrollUnit / 2) / ScrollUnit);
    scrollBy(-notches * QApplication::wheelScrollLines() * step);
    event->accept();
}

void TRichView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !d_->selection.selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    d_->selection.selecting = false;
    // A plain click on a link (no further than a drag would start) opens it; a drag
    // selects as anywhere else.
    const QPoint at = event->position().toPoint();
    // Taken and cleared at once, so a link pressed earlier can't open on a later release.
    const QUrl link = std::exchange(d_->pressedLink, QUrl());
    if (link.isValid() &&
        (at - d_->pressAt).manhattanLength() < QApplication::startDragDistance() &&
        d_->linkAt(at) == link) {
        // The few pixels a click may wander can have selected a character; this drops it.
        d_->selection.anchor = d_->selection.cursor;
        viewport()->update();
        // A set opener replaces the desktop's handling entirely; linkNotOpened comes only from a
        // failed desktop open.
        if (linkOpener())
            linkOpener()(link);
        else if (!QDesktopServices::openUrl(link))
            emit linkNotOpened(link);
        return;
    }
    if (selectionExists()) {
        d_->tellSelection();
        emit selectEvent();
    }
}

void TRichView::contextMenuEvent(QContextMenuEvent* event)
{
    const QUrl link = d_->linkAt(event->pos()); // viewport coordinates, as the mouse events
    if (!link.isValid()) {
        QAbstractScrollArea::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("linkMenu"));
    connect(menu.addAction(QStringLiteral("Copy link address")), &QAction::triggered, this,
            [link] { QApplication::clipboard()->setText(link.toString()); });
    // Blocks until the menu closes, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

QUrl TRichView::linkAt(QPoint point) const
{
    return d_->linkAt(point);
}

// Applies to all views at once; an empty opener brings back the desktop's handling.
void TRichView::setLinkOpener(LinkOpener opener)
{
    linkOpener() = std::move(opener);
}

} // namespace quvix
