// TForm1: finding in the log shown (the find bar, F3), only matching lines in FilterView1,
// the highlighted lines (F4) and the search of every log, whose results it shows.

#include "ViewerWindow.h"

#include "FilteredText.h"
#include "FindBar.h"
#include "HighlightWords.h"
#include "HighlightWordsDialog.h"
#include "KmGauge.h"
#include "LogLoader.h"
#include "NativePath.h"
#include "Prompt.h"
#include "SearchLogsWindow.h"
#include "TextDisplay.h"
#include "TextSearch.h"

#include <QDateEdit>
#include <QLayout>
#include <QListWidget>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace quvix {

namespace {

// Only matching lines: so many are taken in at once as they are found, the rest in steps
// this far apart while the count goes on.
constexpr qsizetype FilterTakeAtOnce = 256;
constexpr qint64 FilterTakeMs = 150;

} // namespace

void TForm1::openFindBar()
{
    findBar_->open();
    find_->setQuery(findBar_->query());
}

void TForm1::closeFindBar()
{
    setOnlyMatching(false);
    findBar_->hide();
    find_->setQuery({});
    display_->setFocus();
}

void TForm1::findNext()
{
    if (findBar_->isHidden())
        openFindBar(); // finds the first match from the top of the view on
    else
        find_->next();
}

void TForm1::findPrevious()
{
    if (findBar_->isHidden())
        openFindBar();
    else
        find_->previous();
}

void TForm1::showFindCount()
{
    const bool broken = !find_->active() && !findBar_->query().text.isEmpty();
    findBar_->showCount(find_->current(), find_->count(), find_->counting(),
                        broken ? QStringLiteral("Not a regular expression") : QString(),
                        shownDisplay() == filterDisplay_ ? filterDisplay_->lineCount() : -1);
}

// Only matching lines.

TRichView* TForm1::shownDisplay() const
{
    return onlyMatching_ && !findBar_->query().text.isEmpty() ? filterDisplay_ : display_;
}

void TForm1::toggleOnlyMatching()
{
    if (findBar_->isHidden()) {
        openFindBar();
        setOnlyMatching(true);
    } else {
        setOnlyMatching(!onlyMatching_);
    }
}

void TForm1::setOnlyMatching(bool on)
{
    findBar_->setOnlyMatching(on);
    if (on == onlyMatching_)
        return;
    if (on && findBar_->isHidden())
        openFindBar();
    onlyMatching_ = on;
    filterRow_ = -1;
    filterCurrent_ = {-1, -1};
    filterStep_ = {-1, 0};
    if (on) {
        filterDisplay_->linesChanged(0);
        filterDisplay_->scrollTo(0);
    }
    placeFilterView();
    followFilter();
    showFindCount();
}

// One of the two displays shows, the other is hidden; the focus goes along.
void TForm1::placeFilterView()
{
    TRichView* shown = shownDisplay();
    TRichView* hidden = shown == filterDisplay_ ? display_ : filterDisplay_;
    if (!shown->isHidden())
        return;
    const bool focused = hidden->hasFocus();
    shown->show();
    hidden->hide();
    if (focused)
        shown->setFocus();
}

// FilterView1 takes in the lines found since, and brings a new current match into view.
// While the count goes on, lines beyond the first screens are taken in a few times a
// second, not after every slice: each time the display lays out the last screen, lines
// from all over the log.
void TForm1::followFilter()
{
    if (shownDisplay() != filterDisplay_)
        return;
    const qsizetype taken = filterDisplay_->linesTakenIn();
    if (taken != find_->foundLines() &&
        (taken < FilterTakeAtOnce || !find_->counting() || !filterTakenAt_.isValid() ||
         filterTakenAt_.elapsed() >= FilterTakeMs)) {
        filterDisplay_->linesAppended();
        filterTakenAt_.start();
    }
    // The current match is read again only when it may have changed.
    const std::pair<qint64, quint64> step{find_->current(), find_->generation()};
    if (step == filterStep_)
        return;
    filterStep_ = step;
    const auto current = find_->currentMatch();
    const std::pair<qsizetype, qsizetype> now =
        current ? std::pair{current->first, current->second.from}
                : std::pair<qsizetype, qsizetype>{-1, -1};
    if (now == filterCurrent_)
        return;
    filterCurrent_ = now;
    filtered_->setCurrent(now.first, now.second);
    const qsizetype row = current ? find_->found().rowOf(current->first) : -1;
    if (row >= 0) {
        filterDisplay_->ensureVisible(row, current->second.from, current->second.to);
        filterDisplay_->setCaret(row, current->second.from);
    }
    filterDisplay_->marksChanged();
}

void TForm1::showMatchingLine(qsizetype row)
{
    const qsizetype line = filtered_->wholeLine(row);
    if (line < 0)
        return;
    setOnlyMatching(false);
    find_->goTo(line, 0);
    display_->setFocus();
}

// Highlighted words.

void TForm1::HighlightWords1Click(QObject*)
{
    HighlightWordsDialog dialog(loadHighlightWords(), this);
    if (execModal(dialog) != QDialog::Accepted)
        return;
    const QStringList words = dialog.words();
    saveHighlightWords(words);
    highlightStepped_ = false;
    highlight_->setQuery(highlightQuery(words));
}

// Where F4 brought the view, in the status line: "Highlighted line N of M" (with "..."
// while the log is still looked through), or why it found nothing to go to.
void TForm1::showHighlightPlace()
{
    QString text;
    if (!highlight_->active())
        text = QStringLiteral("No words to highlight: Settings > Highlight words...");
    else if (highlight_->currentLineNumber() > 0)
        text = QStringLiteral("Highlighted line %1 of %2")
                   .arg(highlight_->currentLineNumber())
                   .arg(highlight_->foundLines()) +
               (highlight_->counting() ? QStringLiteral(" ...") : QString());
    else if (highlight_->counting())
        text = QStringLiteral("Looking for highlighted lines ...");
    else
        text = QStringLiteral("No highlighted lines");
    if (gauge_->text() == text)
        return;
    gauge_->setText(text);
    gauge_->refresh();
}

void TForm1::nextHighlight()
{
    highlightStepped_ = true;
    highlight_->nextLine();
    showHighlightPlace();
}

void TForm1::previousHighlight()
{
    highlightStepped_ = true;
    highlight_->previousLine();
    showHighlightPlace();
}

void TForm1::openSearchLogs()
{
    if (!searchLogs_) {
        searchLogs_ = new SearchLogsWindow(this);
        searchLogs_->setLogsFolder(
            fsPath(logsFolder_), logsTwin_.isEmpty() ? std::filesystem::path() : fsPath(logsTwin_));
        connect(searchLogs_, &SearchLogsWindow::resultActivated, this, &TForm1::showSearchResult);
        // It opens over the viewer, centred on it, and on the screen; at the size it will
        // show at (its layout may need more room than designed, with wider fonts).
        searchLogs_->ensurePolished();
        if (QLayout* layout = searchLogs_->layout())
            layout->activate();
        QRect frame(QPoint(), searchLogs_->size());
        frame.moveCenter(frameGeometry().center());
        if (const QScreen* screen = this->screen()) {
            const QRect room = screen->availableGeometry();
            frame.moveLeft(
                std::max(room.left(), std::min(frame.left(), room.right() - frame.width())));
            frame.moveTop(
                std::max(room.top(), std::min(frame.top(), room.bottom() - frame.height())));
        }
        searchLogs_->move(frame.topLeft());
    }
    searchLogs_->setModes({formattedButton_->isChecked(), stampsButton_->isChecked()});
    searchLogs_->setHiding(loader_->hiding());
    searchLogs_->show();
    searchLogs_->raise();
    searchLogs_->activateWindow();
    searchLogs_->focusSearchText();
}

void TForm1::showSearchResult(const SearchResult& result, const TextQuery& query)
{
    {
        const QSignalBlocker quiet(datePicker_);
        datePicker_->setDate(result.day);
    }
    DTPChange(nullptr);
    const auto found = std::find(listedNames_.begin(), listedNames_.end(), result.log);
    if (found == listedNames_.end()) {
        gauge_->setText(QStringLiteral("The log is no longer there"));
        gauge_->refresh();
        return;
    }
    logList_->setCurrentRow(int(found - listedNames_.begin())); // choosing it shows it
    // The result's line in the whole log, as the display shows it with lines hidden.
    const auto& visible = loader_->visible();
    const qsizetype row =
        visible ? visible->rowAtOrAfter(result.displayLine) : qsizetype(result.displayLine);
    if (query.words) {
        // Found by the highlight words (as they were then): the line becomes the current
        // highlighted one.
        highlight_->setQuery(query);
        highlight_->goTo(row, result.firstMatch.from);
        raise();
        activateWindow();
        return;
    }
    findBar_->setQuery(query);
    findBar_->show();
    find_->setQuery(query);
    find_->goTo(row, result.firstMatch.from);
    raise();
    activateWindow();
}

} // namespace quvix
