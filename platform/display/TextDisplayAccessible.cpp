// TRichView to assistive technology (screen readers through UI Automation or AT-SPI):
// a read-only, multi-line text with a caret and a selection. A log may be of any size,
// so what is exposed is a window of whole rows around the caret, about a screen above
// and below it, made again when the caret nears its edge; no call reads more than that.
// Offsets count in that window's text; lines are the rows as shown.

#include "TextDisplayState.h"

#include "TextDecoding.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

#include <mutex>

namespace quvix {

// ---------------------------------------------------------------------------------------
// The exposed rows

namespace {

// A character as exposed: control characters as their pictures (as the display draws
// them as boxes; no NUL reaches a screen reader).
void appendChar(QString& text, char32_t cp)
{
    // Byte 0x1B becomes U+241B and a line feed U+240A. A real line feed in the exposed text is
    // therefore always one that exposedText() put between lines.
    if (cp < 0x20)
        cp = 0x2400 + cp;
    else if (cp == 0x7F)
        cp = 0x2421;
    // A character past U+FFFF takes two QChars, so one call may lengthen the text by two;
    // exposedText() measures the growth rather than counting on one.
    if (cp > 0xFFFF) {
        text += QChar(QChar::highSurrogate(cp));
        text += QChar(QChar::lowSurrogate(cp));
    } else {
        text += QChar(char16_t(cp));
    }
}

} // namespace

// Returns the cached window, made again in place at the first call after valid is cleared. Its
// rule is that bytes has one entry more than text has QChars, so every offset from 0 to the text's
// length has a byte. A caller that needs the old text must copy it first.
const TRichView::Impl::Exposed& TRichView::Impl::exposedText()
{
    if (exposed.valid)
        return exposed;
    exposed = Exposed{};
    exposed.valid = true;
    if (lines == 0) {
        exposed.bytes.push_back(0);
        return exposed;
    }
    // A viewport of 600 pixels with rows of 16 gives 600 / 16 + 1 = 38 rows above the caret and at
    // most 2 * 38 + 1 = 77 in all. The inner limit avoids a division by zero, the outer one keeps
    // a tiny view useful.
    const int around = std::max(8, q.viewport()->height() / std::max(1, rowHeight()) + 1);
    const TextPos at = caretPlace();
    const auto line = std::size_t(at.line);
    Anchor a{line, rowOf(line, at.byte), 0};
    for (int i = 0; i < around && previousRow(a); ++i) {
    }
    std::uint32_t lastEnd = 0;
    // The count runs from the window's first row, not from the caret, so a caret near the start of
    // the text gets more rows below it instead of a shorter window.
    for (int i = 0; i <= 2 * around; ++i) {
        const std::vector<std::uint32_t>& starts = breaksOf(a.line);
        const LineView view = source->line(qsizetype(a.line));
        const std::uint32_t from = starts[a.row];
        const std::uint32_t to =
            a.row + 1 < starts.size() ? starts[a.row + 1] : std::uint32_t(view.text.size());
        // The row is recorded before its text is added, so its offset is where that text will
        // begin.
        exposed.rows.push_back({a.line, a.row, from, to, int(exposed.text.size())});
        const auto* bytes = reinterpret_cast<const unsigned char*>(view.text.data());
        for (std::uint32_t p = from; p < to;) {
            const layout::Char c = layout::decodeChar(bytes + p, bytes + to, view.utf8);
            const qsizetype before = exposed.text.size();
            appendChar(exposed.text, c.cp);
            // Each QChar gets the byte where its character starts. In UTF-8 the text "a€b" gives
            // 0, 1, 4, and both halves of a surrogate pair get the same byte.
            exposed.bytes.insert(exposed.bytes.end(), std::size_t(exposed.text.size() - before), p);
            p += std::uint32_t(c.len);
        }
        lastEnd = to;
        Anchor next = a;
        if (!nextRow(next))
            break;
        // A row that merely wraps, or a line that the source joins to the one before, gets no line
        // feed. The one added belongs to the row it ends and stands for the byte at that line's
        // end.
        if (next.line != a.line && !source->joinsPrevious(qsizetype(next.line))) {
            exposed.text += QLatin1Char('\n');
            exposed.bytes.push_back(to);
        }
        a = next;
    }
    // The entry past the last character, which lets posOf() turn the text's length into a place.
    exposed.bytes.push_back(lastEnd);
    return exposed;
}

int TRichView::Impl::offsetOf(const TextPos& p)
{
    const Exposed& e = exposedText();
    if (e.rows.empty())
        return 0;
    for (std::size_t r = 0; r < e.rows.size(); ++r) {
        const ExposedRow& row = e.rows[r];
        if (qsizetype(row.line) != p.line)
            continue;
        // A byte where a line wraps ends one row and starts the next. With rows 0 to 80 and 80 to
        // 120, byte 80 counts for the second row; byte 120 has no later row and stays in it.
        const bool lastOfLine = r + 1 == e.rows.size() || e.rows[r + 1].line != row.line;
        if (p.byte < qsizetype(row.from) || p.byte > qsizetype(row.to) ||
            (p.byte == qsizetype(row.to) && !lastOfLine))
            continue;
        // The search stops at the first QChar whose byte is not below the one wanted. At the end
        // of a line that is the line feed, so the caret there comes before it and not on the next
        // row.
        const int rowEnd = r + 1 < e.rows.size() ? e.rows[r + 1].offset : int(e.text.size());
        int i = row.offset;
        while (i < rowEnd && qsizetype(e.bytes[std::size_t(i)]) < p.byte)
            ++i;
        return i;
    }
    // Outside the window: its nearer end.
    const ExposedRow& first = e.rows.front();
    // A place outside still gets an offset, so a selection that reaches beyond the window is
    // reported as far as the window's edge.
    return TextPos{p.line, p.byte} < TextPos{qsizetype(first.line), qsizetype(first.from)}
               ? 0
               : int(e.text.size());
}

TextPos TRichView::Impl::posOf(int offset)
{
    const Exposed& e = exposedText();
    if (e.rows.empty())
        return {};
    offset = std::clamp(offset, 0, int(e.text.size()));
    // The first row that starts after the offset is found, then the one before it is taken. With
    // rows at 0, 81 and 150, offset 81 finds 150 and steps back to the row at 81.
    auto row = std::upper_bound(e.rows.begin(), e.rows.end(), offset,
                                [](int o, const ExposedRow& r) { return o < r.offset; });
    if (row != e.rows.begin())
        --row;
    return {qsizetype(row->line), qsizetype(e.bytes[std::size_t(offset)])};
}

bool TRichView::Impl::caretNearEdge()
{
    // A window not yet made counts as near its edge only if someone is listening; a valid one
    // without rows, for an empty text, never does.
    if (!exposed.valid || exposed.rows.empty())
        return !exposed.valid && listening();
    const TextPos c = caretPlace();
    const auto line = std::size_t(c.line);
    const std::uint32_t row = lines > 0 ? rowOf(line, c.byte) : 0;
    const auto& shown = exposed.rows;
    const auto at = std::find_if(shown.begin(), shown.end(), [&](const ExposedRow& r) {
        return r.line == line && r.row == row;
    });
    if (at == shown.end())
        return true;
    const std::size_t i = std::size_t(at - shown.begin());
    const bool startsText = shown.front().line == 0 && shown.front().row == 0;
    const ExposedRow& back = shown.back();
    const bool endsText =
        back.line + 1 == lines && back.to == std::uint32_t(lineLength(qsizetype(back.line)));
    // In a window of 77 rows these are rows 0, 1, 75 and 76. An edge that is also the start or end
    // of the text does not count, since a new window could show nothing beyond it.
    return (i < 2 && !startsText) || (i + 2 >= shown.size() && !endsText);
}

void TRichView::Impl::exposedChanged()
{
    // Cleared even when nobody listens, so that the next reader gets the present text.
    exposed.valid = false;
    if (!listening())
        return;
    // This has to be a copy: exposedText() overwrites the same object, and comparing through a
    // reference would find no difference.
    const QString before = exposed.text;
    const QString& now = exposedText().text;
    if (before == now)
        return;
    // Told as the part that differs.
    qsizetype head = 0;
    const qsizetype shorter = std::min(before.size(), now.size());
    while (head < shorter && before[head] == now[head])
        ++head;
    qsizetype tail = 0;
    // The tail may not reach into the head already matched. From "aa" to "aaa" the head is 2 and
    // no tail is left, so one "a" is inserted at 2; without the limit the parts would overlap and
    // the lengths turn negative.
    while (tail < shorter - head && before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    QAccessibleTextUpdateEvent event(&q, int(head), before.mid(head, before.size() - head - tail),
                                     now.mid(head, now.size() - head - tail));
    QAccessible::updateAccessibility(&event);
}

void TRichView::Impl::tellCaret()
{
    if (!listening())
        return;
    QAccessibleTextCursorEvent event(&q, offsetOf(caretPlace()));
    QAccessible::updateAccessibility(&event);
}

void TRichView::Impl::tellSelection()
{
    if (!listening())
        return;
    const int at = offsetOf(caretPlace());
    // Without a selection both ends are the caret's offset, which tells the listener that the
    // selection is now empty.
    int from = at;
    int to = at;
    if (!selection.empty()) {
        const auto [a, b] = selection.range();
        from = offsetOf(a);
        to = offsetOf(b);
    }
    QAccessibleTextSelectionEvent event(&q, from, to);
    event.setCursorPosition(at);
    QAccessible::updateAccessibility(&event);
}

// ---------------------------------------------------------------------------------------
// The accessible interface

class TextDisplayAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    // The role is that of an edit field, so state() has to add that the text is read-only.
    explicit TextDisplayAccessible(TRichView* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast picks out the text interface's own part of the object. The result travels as a
        // plain void pointer, so returning this uncast would hand out the wrong address.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        s.editable = false;
        return s;
    }

    // The children without the viewport, which is the text itself.
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        // Indexes count in the list without the viewport; childCount(), child() and indexOfChild()
        // must all use that list to agree.
        const auto kids = children();
        return index >= 0 && index < kids.size() ? kids[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(children().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

    // Selection.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        TRichView::Impl& v = impl();
        // There is at most one selection, numbered 0; any other number gets the empty range 0, 0.
        if (selectionIndex != 0 || v.selection.empty())
            return;
        const auto [a, b] = v.selection.range();
        *startOffset = v.offsetOf(a);
        *endOffset = v.offsetOf(b);
    }
    int selectionCount() const override { return impl().selection.empty() ? 0 : 1; }
    void addSelection(int startOffset, int endOffset) override
    {
        // With room for a single selection, adding one replaces the one there.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0 && view()->selectionExists())
            view()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        TRichView::Impl& v = impl();
        // Both offsets become places in the text before the caret moves, because moving it may
        // make the window anew and give the same offsets another meaning.
        const TextPos from = v.posOf(startOffset);
        const TextPos to = v.posOf(endOffset);
        view()->setCaret(from.line, from.byte);
        v.moveCaret(to, true);
        // No Shift key is held for this selection, so the flag is not left set for a later key
        // release to act on.
        v.keySelecting = false;
    }

    // The caret.
    int cursorPosition() const override { return impl().offsetOf(impl().caretPlace()); }
    void setCursorPosition(int position) override
    {
        const TextPos p = impl().posOf(position);
        view()->setCaret(p.line, p.byte);
    }

    // The text.
    QString text(int startOffset, int endOffset) const override
    {
        const QString& text = impl().exposedText().text;
        // A negative end means the end of the text, and an end before the start is raised to the
        // start: text(5, 3) gives an empty string.
        startOffset = std::clamp(startOffset, 0, int(text.size()));
        endOffset =
            endOffset < 0 ? int(text.size()) : std::clamp(endOffset, startOffset, int(text.size()));
        return text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(impl().exposedText().text.size()); }

    // Lines are rows as shown; the rest as Qt finds them in the text.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override
    {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
        return rowText(rowIndexAt(offset), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, type, startOffset, endOffset);
        return rowText(rowIndexAt(offset) - 1, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, type, startOffset, endOffset);
        return rowText(rowIndexAt(offset) + 1, startOffset, endOffset);
    }

    // Geometry.
    QRect characterRect(int offset) const override
    {
        TRichView::Impl& v = impl();
        if (v.lines == 0)
            return {};
        const TextPos p = v.posOf(offset);
        const auto line = std::size_t(p.line);
        // The top row is brought up to date first, since rowY() measures from it. A row that is
        // out of view has no position, and the answer is then an empty rectangle.
        v.syncTop();
        const std::optional<qint64> y = v.rowY(line, v.rowOf(line, p.byte));
        if (!y)
            return {};
        const qreal x = v.xOf(p);
        // At the end of a line there is no character to measure, so the width stays at one pixel.
        qreal width = 1;
        const LineView shown = v.source->line(p.line);
        if (p.byte < shown.text.size()) {
            layout::forEachChar(shown, v.styles, std::uint32_t(p.byte), std::uint32_t(p.byte + 1),
                                [&](std::uint32_t, layout::Char, qreal w, int) { width = w; });
        }
        const QPoint topLeft = view()->viewport()->mapToGlobal(QPoint(int(x), int(*y)));
        return QRect(topLeft, QSize(std::max(1, qRound(width)), v.rowHeight()));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        TRichView::Impl& v = impl();
        // The point comes in screen coordinates, as characterRect() gives them back; outside the
        // viewport there is no offset.
        const QPoint at = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(at))
            return -1;
        const std::optional<TextPos> p = v.charAt(at.x(), at.y());
        return p ? v.offsetOf(*p) : -1;
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        TRichView::Impl& v = impl();
        const TextPos from = v.posOf(startIndex);
        const TextPos to = v.posOf(endIndex);
        // ensureVisible() takes bytes of one line, so for a range that ends on another line only
        // its first byte is asked for.
        view()->ensureVisible(from.line, from.byte, to.line == from.line ? to.byte : from.byte + 1);
    }
    // The look of the run at an offset, within its row.
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        TRichView::Impl& v = impl();
        const auto& e = v.exposedText();
        *startOffset = *endOffset = offset;
        if (e.rows.empty() || offset < 0 || offset >= int(e.text.size()))
            return {};
        const int r = rowIndexAt(offset);
        const auto& row = e.rows[std::size_t(r)];
        const int rowEnd =
            r + 1 < int(e.rows.size()) ? e.rows[std::size_t(r) + 1].offset : int(e.text.size());
        const LineView shown = v.source->line(qsizetype(row.line));
        const std::uint32_t byte = e.bytes[std::size_t(offset)];
        std::size_t k = 0;
        // Finds the last run that starts at or before the byte. With runs at 0, 10 and 25, byte 12
        // stops at the second, whose bytes go from 10 to 25.
        while (k + 1 < shown.runs.size() && shown.runs[k + 1].offset <= byte)
            ++k;
        const int style = shown.runs.empty() ? 0 : shown.runs[k].style;
        const std::uint32_t runFrom = shown.runs.empty() ? 0 : shown.runs[k].offset;
        const std::uint32_t runTo =
            k + 1 < shown.runs.size() ? shown.runs[k + 1].offset : std::uint32_t(shown.text.size());
        int from = offset;
        // The range ends at the row's start even when the run began on an earlier row.
        while (from > row.offset && e.bytes[std::size_t(from) - 1] >= runFrom)
            --from;
        int to = offset;
        while (to < rowEnd && e.bytes[std::size_t(to)] < runTo &&
               e.bytes[std::size_t(to)] >= runFrom &&
               (to == offset || e.text[to] != QLatin1Char('\n')))
            ++to;
        *startOffset = from;
        *endOffset = to;
        const QFont& font = v.styles.font(style).font;
        const layout::StyleLook& look = v.styles.look(style);
        const auto rgb = [](const QColor& c) {
            return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
        };
        // A font sized in pixels has no point size, so its height is converted at 96 pixels an
        // inch: 16 pixels become 12 points. Text without a background of its own reports the
        // display's.
        return QStringLiteral("font-family:\"%1\";font-size:%2pt;font-weight:%3;font-style:%4;"
                              "text-underline-style:%5;text-line-through-type:%6;color:%7;"
                              "background-color:%8;")
            .arg(font.family())
            .arg(font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75)
            .arg(font.bold() ? 700 : 400)
            .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"))
            .arg(font.underline() ? QStringLiteral("solid") : QStringLiteral("none"))
            .arg(font.strikeOut() ? QStringLiteral("single") : QStringLiteral("none"))
            .arg(rgb(look.color))
            .arg(rgb(look.backColor.alpha() > 0 ? look.backColor : background()));
    }

private:
    TRichView* view() const { return static_cast<TRichView*>(widget()); }
    TRichView::Impl& impl() const
    {
        // Every query that comes through here marks the display as being read, so methods should
        // reach its state this way and not through d_.
        view()->d_->readByAssistiveTechnology = true;
        return *view()->d_;
    }
    QColor background() const
    {
        return view()->style() ? view()->style()->color() : QColor(Qt::white);
    }

    QList<QAccessibleInterface*> children() const
    {
        QList<QAccessibleInterface*> kids;
        // The base class is named on purpose: this class's own childCount() and child() call
        // children(), and using them here would never end.
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* kid = QAccessibleWidget::child(i);
            if (kid && kid->object() != view()->viewport())
                kids.append(kid);
        }
        return kids;
    }

    int rowIndexAt(int offset) const
    {
        const auto& e = impl().exposedText();
        offset = std::clamp(offset, 0, int(e.text.size()));
        const auto row = std::upper_bound(
            e.rows.begin(), e.rows.end(), offset,
            [](int o, const TRichView::Impl::ExposedRow& r) { return o < r.offset; });
        // Without rows the result is still 0, so callers have to check the index against the rows,
        // as rowText() does.
        return std::max(0, int(row - e.rows.begin()) - 1);
    }
    // A row with its line feed, if it ends a line; nothing past the rows.
    QString rowText(int r, int* startOffset, int* endOffset) const
    {
        const auto& e = impl().exposedText();
        *startOffset = *endOffset = -1;
        // The row before the first and the one after the last arrive here as -1 and the row count;
        // they give an empty text with both offsets at -1.
        if (r < 0 || r >= int(e.rows.size()))
            return {};
        *startOffset = e.rows[std::size_t(r)].offset;
        *endOffset =
            r + 1 < int(e.rows.size()) ? e.rows[std::size_t(r) + 1].offset : int(e.text.size());
        return e.text.mid(*startOffset, *endOffset - *startOffset);
    }
};

namespace {

QAccessibleInterface* displayInterface(const QString& className, QObject* object)
{
    // The name must be exactly this class's, which is what makes the cast below valid. Null for
    // other objects leaves them to Qt's remaining factories.
    if (className == QLatin1String(TRichView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new TextDisplayAccessible(static_cast<TRichView*>(object));
    return nullptr;
}

} // namespace

void installDisplayAccessibility()
{
    static std::once_flag once;
    // The factory serves the whole process while each display's constructor calls this, so only
    // the first call installs it.
    std::call_once(once, [] { QAccessible::installFactory(displayInterface); });
}

} // namespace quvix
