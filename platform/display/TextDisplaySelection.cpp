// TRichView: the selection, its text and the clipboard.

#include "TextDisplayState.h"

#include <QClipboard>
#include <QGuiApplication>

#include <limits>

namespace quvix {

// Turns the selection's two ends into text for the clipboard and sets them from outside. The
// anchor and cursor may stand in either order; selectedText works on the ordered range.
// selectRange forces both ends into the text before storing them, while deselect makes them equal.
bool TRichView::selectionExists() const
{
    // Only the break between two lines, or only empty lines, still counts: it copies a
    // line break.
    return !d_->selection.empty();
}

QString TRichView::selectedText() const
{
    if (!selectionExists())
        return {};
#ifdef Q_OS_WIN
    const QString lineBreak = QStringLiteral("\r\n");
#else
    const QString lineBreak = QStringLiteral("\n");
#endif
    const auto [from, to] = d_->selection.range();
    QString out;
    for (qsizetype line = from.line; line <= to.line && line < lineCount(); ++line) {
        // A line that joins the previous one continues it, so no break is put between them.
        if (line != from.line && !d_->source->joinsPrevious(line))
            out += lineBreak;
        const qsizetype a = line == from.line ? from.byte : 0;
        const qsizetype b = line == to.line ? to.byte : std::numeric_limits<qsizetype>::max();
        out += d_->lineSlice(line, a, b);
    }
    return out;
}

void TRichView::copySelection()
{
    if (!selectionExists())
        return;
    QGuiApplication::clipboard()->setText(selectedText());
}

void TRichView::deselect()
{
    // The cursor stays where it is; the anchor comes to it, which empties the range.
    d_->selection.anchor = d_->selection.cursor;
    d_->selection.selecting = false;
    viewport()->update();
    emit selectEvent();
}

void TRichView::selectRange(qsizetype firstLine, qsizetype firstByte, qsizetype lastLine,
                            qsizetype lastByte)
{
    const auto clampPos = [this](qsizetype line, qsizetype byte) {
        const qsizetype lines = lineCount();
        if (lines == 0)
            return TextPos{};
        line = std::clamp<qsizetype>(line, 0, lines - 1);
        // The line is clamped first, since the limit for the byte is that line's length.
        byte = std::clamp<qsizetype>(byte, 0, d_->lineLength(line));
        return TextPos{line, byte};
    };
    d_->selection.anchor = clampPos(firstLine, firstByte);
    d_->selection.cursor = clampPos(lastLine, lastByte);
    viewport()->update();
}

} // namespace quvix
