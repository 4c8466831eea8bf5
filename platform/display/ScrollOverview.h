#pragma once

// An overview of the whole text beside a display's vertical scroll bar: where the
// searches shown (TextSearch.h: the find bar's matches, the highlighted lines) found
// something, as ticks along the scroll bar's groove, at the place the scroll bar gives
// the line (TRichView::placeOfLine). The ticks fill in as the searches count. A click on
// a tick (or within a few pixels of one) makes that line's first match current, which
// brings it into view.
//
// Memory is one bucket per pixel row of the strip, each holding the first line found
// there by each search, never an entry per match. New finds are put into their buckets
// as they come; the buckets are filled again from what the searches found when the
// strip's height or the text changes, or a search starts over.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace quvix {

class TextSearch;
class TRichView;

class ScrollOverview : public QWidget
{
    Q_OBJECT

public:
    // Puts itself beside the display's scroll bar (the display owns it then).
    explicit ScrollOverview(TRichView& view);
    ~ScrollOverview() override;
    ScrollOverview(const ScrollOverview&) = delete;
    ScrollOverview& operator=(const ScrollOverview&) = delete;

    // Shows what a search finds, in a colour; searches added first win a click on a pixel
    // row both have. The search is not owned; one that goes is dropped.
    void addSearch(TextSearch* search, const QColor& color);

    // The strip's pixel row (its own coordinates) of a display line, and the first line a
    // search found in a pixel row (-1 when none): for tests and tooltips.
    int rowOfLine(qsizetype line) const;
    qsizetype lineAt(int search, int row);
    // Pixel rows with something found, of any search.
    int tickCount();

    static constexpr int Width = 8;
    QSize sizeHint() const override { return {Width, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Source
    {
        QPointer<TextSearch> search;
        QColor color;
        std::vector<qsizetype> firstLine; // by pixel row of the groove, -1: nothing
        qsizetype seen = 0;               // the search's lines put into buckets so far
        quint64 generation = 0;
    };
    // The groove of the scroll bar, in this widget's rows: its first row and its length.
    std::pair<int, int> groove() const;
    void take(Source& source);
    void refill();
    void refillLater(); // at the next paint or question

    TRichView& view_;
    std::vector<Source> sources_;
    int grooveTop_ = 0;
    int grooveLength_ = 0;
    bool dirty_ = true;
};

} // namespace quvix
