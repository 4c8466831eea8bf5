#pragma once

// "Search logs": a window beside the viewer that searches every log of a range of days
// (AllLogsSearch.h) for a text, with the same two options as the find bar, or for any of
// the user's highlight words (HighlightWords.h, "Any highlighted word"). The results
// fill the list while the search runs on every core, the window answering all along; the
// gauge shows the count and the share done, and Stop ends the search. Activating a
// result (double-click, Enter) hands it to the viewer, which shows it.

#include "RenderedUnit.h"
#include "SearchResults.h"

#include <QWidget>

#include <filesystem>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeView;

namespace quvix {

class LineHiding;

class TKmGauge;
class DatePicker;

class SearchLogsWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SearchLogsWindow(QWidget* parent = nullptr);
    ~SearchLogsWindow() override;

    // Where to search, and how lines are shown (the viewer's modes). The date range
    // becomes the first day with logs to today.
    // twin: the logs folder's VirtualStore copy, searched with it (empty: none).
    void setLogsFolder(const std::filesystem::path& folder, const std::filesystem::path& twin = {});
    void setModes(LogModes modes) { modes_ = modes; }
    // Lines left out of the search from its next start (null: none), as the viewer hides them.
    void setHiding(std::shared_ptr<const LineHiding> hiding) { hiding_ = std::move(hiding); }

    // Search (the button) and Stop.
    void startSearch();
    void stopSearch();
    bool searching() const { return search_ != nullptr; }
    const SearchResults& results() const { return *results_; }
    // The text searched for by the last search.
    const TextQuery& lastQuery() const { return lastQuery_; }

    // Puts the focus into the text to find.
    void focusSearchText();

signals:
    // A result was activated, to be shown with the query that found it.
    void resultActivated(const SearchResult& result, const TextQuery& query);

private:
    void takeResults();
    void finish();
    void showStatus();

    // Controls, each with the design's name as its object name.
    QLineEdit* textEdit_ = nullptr;       // SearchText
    QCheckBox* matchCaseBox_ = nullptr;   // SearchMatchCase
    QCheckBox* regexBox_ = nullptr;       // SearchRegex
    QCheckBox* highlightedBox_ = nullptr; // SearchHighlighted: any highlight word, not the text
    DatePicker* fromPicker_ = nullptr;    // SearchFrom
    DatePicker* toPicker_ = nullptr;      // SearchTo
    QPushButton* searchButton_ = nullptr; // SearchStart
    QPushButton* stopButton_ = nullptr;   // SearchStop
    QTreeView* resultsView_ = nullptr;    // Results
    TKmGauge* gauge_ = nullptr;           // SearchGauge

    std::filesystem::path logsFolder_;
    std::filesystem::path twin_;
    LogModes modes_;
    TextQuery lastQuery_;
    SearchResults* results_ = nullptr;
    std::unique_ptr<AllLogsSearch> search_;
    std::shared_ptr<const LineHiding> hiding_;
    QTimer* poll_ = nullptr;
    bool stopped_ = false;
    qsizetype unreadable_ = 0;
};

} // namespace quvix
