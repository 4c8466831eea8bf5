#pragma once

// The find bar under the viewer's display: the text to find, "Match case", "Regular
// expression", "Only matching lines", the previous and next buttons and "N of M". It
// only gathers what the user asks for and shows the count; the window does the finding
// (TextSearch.h) and shows only the matching lines while that box is ticked.
//
// Keys inside the bar: Enter goes to the next match, Shift+Enter to the previous one, Esc
// closes the bar. They are the bar's own there, not the window's day steps.

#include "TextMatcher.h"

#include <QFrame>

#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace quvix {

class FindBar : public QFrame
{
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent = nullptr);

    TextQuery query() const;
    // Fills the controls with a query (queryChanged follows when it differs).
    void setQuery(const TextQuery& query);
    // Shows the bar with its text selected and focused.
    void open();
    // "N of M": the current match's number (0: none) and the count, still growing while
    // counting; or what is wrong with the query (a regular expression that is none).
    // While only the matching lines are shown, how many: "N of M, K lines".
    void showCount(qint64 current, qint64 count, bool counting, const QString& problem = QString(),
                   qsizetype shownLines = -1);

    // Ticks or clears "Only matching lines" without announcing it: the window says
    // when only the matching lines show.
    void setOnlyMatching(bool on);
    // Puts the bar's controls into the tab order between two controls of the window.
    void placeInTabOrder(QWidget* before, QWidget* after);

    // Its least width: the options on a second row.
    QSize minimumSizeHint() const override;

signals:
    void queryChanged(const TextQuery& query);
    void nextRequested();
    void previousRequested();
    void closeRequested();
    void onlyMatchingToggled(bool on);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void changed();
    void arrange(int width);
    std::vector<QWidget*> controls() const;
    static int minimumWidthOf(const QWidget* w);

    // Controls, each with the design's name as its object name.
    QLineEdit* textEdit_ = nullptr;         // FindText
    QCheckBox* matchCaseBox_ = nullptr;     // MatchCase
    QCheckBox* regexBox_ = nullptr;         // RegularExpression
    QCheckBox* onlyMatchingBox_ = nullptr;  // OnlyMatching: "Only matching lines"
    QToolButton* previousButton_ = nullptr; // FindPrevious
    QToolButton* nextButton_ = nullptr;     // FindNext
    QLabel* countLabel_ = nullptr;          // FindCount: "N of M"
    QToolButton* closeButton_ = nullptr;    // FindClose

    static constexpr int Spacing = 6;
    std::vector<QHBoxLayout*> rows_; // the rows, first to last; some may be empty
    std::vector<int> rowOf_;         // the row of each control, in their order

    TextQuery shown_; // the query last announced
};

} // namespace quvix
