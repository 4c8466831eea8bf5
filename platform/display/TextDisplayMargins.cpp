// TRichView: the strips beside the text, the overview right of it and the line numbers
// left of it, their widths, places and the numbers' painting.

#include "TextDisplayState.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>

namespace quvix {

// Keeps the strips beside the viewport and its margins in step. Setting gutterDigits to -1 forces
// fitLineNumbers past its early return; it then works out both margins and ends in placeOverview,
// which puts the strips in the space they leave. The number strip is a plain widget whose paint
// events arrive in eventFilter, and lineTopsInView tells that code where the lines start. The
// numbers thus use the same top anchor and row breaks as the text.
void TRichView::setOverview(QWidget* strip)
{
    if (d_->overview && d_->overview != strip)
        delete d_->overview;
    d_->overview = strip;
    if (strip) {
        strip->setParent(this);
        strip->show();
    }
    d_->gutterDigits = -1; // the margins are set anew
    fitLineNumbers();
}

void TRichView::placeOverview()
{
    const QRect text = viewport()->geometry();
    // QRect::right() is left + width - 1, so the strip starts one pixel after it.
    if (d_->overview)
        d_->overview->setGeometry(text.right() + 1, text.top(), d_->overview->sizeHint().width(),
                                  text.height());
    if (d_->gutter)
        d_->gutter->setGeometry(text.left() - d_->gutter->width(), text.top(), d_->gutter->width(),
                                text.height());
}

void TRichView::setLineNumbers(LineNumbers numberOf)
{
    Impl& d = *d_;
    d.numberOf = std::move(numberOf);
    if (d.numberOf && !d.gutter) {
        d.gutter = new QWidget(this);
        d.gutter->setObjectName(QStringLiteral("LineNumbers"));
        // Qt leaves the background of an opaque widget alone, so eventFilter has to fill the whole
        // strip before it draws.
        d.gutter->setAttribute(Qt::WA_OpaquePaintEvent);
        d.gutter->installEventFilter(this);
        d.gutter->show();
    } else if (!d.numberOf && d.gutter) {
        delete d.gutter;
    }
    d.gutterDigits = -1;
    fitLineNumbers();
}

qint64 TRichView::lineNumberOf(qsizetype line) const
{
    return d_->numberOf && line >= 0 && line < qsizetype(d_->lines) ? d_->numberOf(line) : 0;
}

// The margins: the overview's width on the right, on the left as many digits as the
// number of the last line has (at least four, so a growing text seldom widens them).
void TRichView::fitLineNumbers()
{
    Impl& d = *d_;
    int digits = 0;
    if (d.numberOf) {
        const qint64 last = d.lines > 0 ? d.numberOf(qsizetype(d.lines) - 1) : 0;
        // A last number of 12345 gives 5 digits, while 87 still gives 4.
        digits = std::max<int>(4, int(QString::number(last).size()));
    }
    // New margins resize the viewport and can wrap the text again, so an unchanged digit count
    // stops here.
    if (digits == d.gutterDigits)
        return;
    d.gutterDigits = digits;
    const int left =
        d.gutter ? d.gutter->fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits + 2 * Margin
                 : 0;
    if (d.gutter)
        d.gutter->resize(left, d.gutter->height());
    setViewportMargins(left, 0, d.overview ? d.overview->sizeHint().width() : 0, 0);
    placeOverview();
}

std::vector<std::pair<qsizetype, int>> TRichView::lineTopsInView() const
{
    Impl& d = *d_;
    std::vector<std::pair<qsizetype, int>> tops;
    d.syncTop();
    const int h = d.rowHeight();
    const int height = viewport()->height();
    qint64 y = -d.top.offset;
    std::size_t rowInLine = d.top.row;
    for (std::size_t line = d.top.line; y < height && line < d.lines; ++line, rowInLine = 0) {
        const std::size_t rows = d.breaksOf(line).size();
        // A top line entered at a later row has its first row above the view, so it gets no entry
        // and no number.
        if (rowInLine == 0)
            tops.emplace_back(qsizetype(line), int(y));
        // A line of 5 rows entered at row 2 adds 3 rows; the min keeps the unsigned difference
        // from wrapping round.
        y += qint64(rows - std::min(rows, rowInLine)) * h;
    }
    return tops;
}

bool TRichView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != d_->gutter || event->type() != QEvent::Paint || !d_->numberOf)
        return QAbstractScrollArea::eventFilter(watched, event);
    QWidget& gutter = *d_->gutter;
    QPainter painter(&gutter);
    painter.fillRect(gutter.rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int h = d_->rowHeight();
    for (const auto& [line, y] : lineTopsInView())
        painter.drawText(QRect(0, y, gutter.width() - Margin, h), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(d_->numberOf(line)));
    // True ends the event here, so the widget's own handling does not follow.
    return true;
}

} // namespace quvix
