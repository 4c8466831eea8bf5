#pragma once

// TForm1 (Form1): Readback's viewer window. It finds the client's logs folder through the
// client's registry key on its first activation, lists the logs of the day chosen in
// the date picker, steps from day to day, deletes, reloads and clears, and shows a log
// in the styled-text display RichView1. A log shown follows its file as the client
// writes it, and today's list picks up logs created meanwhile.
//
// Finding: Ctrl+F opens the find bar under the display (FindBar.h), F3 and Shift+F3 step
// through the matches (TextSearch.h); File > Search logs (Ctrl+Shift+F) opens the search
// of every log (SearchLogsWindow.h), whose results this window shows.
//
// Only matching lines ("Only matching lines" in the find bar, Ctrl+Shift+L): a second
// display, FilterView1, takes the place of RichView1 and shows the lines the find bar's
// count has found so far (FilteredText.h), each beside its line number in the whole log,
// growing as the count goes on and as the log grows. Enter or a double-click on one of
// them goes back to the whole log at that line, its first match current. With nothing
// to find, the whole log shows.
//
// Highlighting: the lines that hold one of the user's highlight words (Settings >
// Highlight words..., kept as HighlightWords, HighlightWords.h) are marked with a bar and
// a tint; F4 and Shift+F4 step to the next and the previous one, past the last to the
// first again (a second TextSearch that marks lines, counting through the log in slices).
// Ticks beside the scroll bar show where both searches found something in the whole log
// (ScrollOverview.h).
//
// Hiding (ViewerWindowHiding.cpp): View > "Hide joins, parts, quits and nick changes",
// "Hide lines matching..." and "Hide this nick" on a line of the display leave lines out
// of RichView1 (VisibleText.h), and so out of find, F3, F4 and only matching lines; the
// rules are kept in the settings (LineHiding.h). The status line says how many lines are
// hidden; View > "Show hidden lines" (Ctrl+Shift+H) shows them again.
//
// Marks (ViewerWindowMarks.cpp): Ctrl+F2 marks the caret's line or takes its mark away
// (or the line clicked, from its menu), Ctrl+Shift+F2 and Shift+F2 go to the next and
// the previous mark; the Marks menu lists them and copies the marked lines. Marks are
// kept per log between runs (LogMarksStore.h).
//
// The controls carry the names of the window's design as object names, which is how
// anything outside the window finds them; the members are private and named for their
// job. The form owns them for its whole life. Handlers keep the design's names and
// take the sending object: a handler called from code gets nullptr (or the form), and
// LLClick tells those apart (nullptr: the log named on the command line).
//
// The log shown is the one the mode buttons, Reload, Delete and the follow act on,
// however it came: chosen in the list, named on the command line, opened with
// File > Open... (Ctrl+O) or dropped on the window. A log from elsewhere is not added to
// the list, and the list shows no selection while it is shown.
//
// Paths are native. File names are kept exactly as the file system lists them
// (std::filesystem::path, bytes on POSIX), so a log with an unusual name can still be
// shown and deleted.

#include "EncodingChoice.h"
#include "LineHiding.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QContextMenuEvent;
class QBoxLayout;
class QDateEdit;
class QFileSystemWatcher;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class QUrl;
class QToolBar;
class QToolButton;

namespace quvix {

class TKmGauge;
class EncodingMenu;
class FilteredText;
class FindBar;
class ScrollOverview;
class LogLoader;
class MarkedLines;
class SearchLogsWindow;
class TextSearch;
class TRichView;
class TRVStyle;
struct SearchResult;
struct TextQuery;

class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The program's parameters as the system passed them, without the program name.
    // Only the first counts: "/Q" (any case) for a quick start, or a log to show.
    void setParameters(std::vector<std::filesystem::path> parameters);

    // Window events.
    void FormShow(QObject* Sender);
    void FormActivate(QObject* Sender);
    // key is a Qt key code; it becomes 0 when the handler consumed the key.
    void FormKeyDown(QObject* Sender, int& key, Qt::KeyboardModifiers shift);
    void FormMouseWheelDown(QObject* Sender, Qt::KeyboardModifiers shift, QPoint pos,
                            bool& handled);
    void FormMouseWheelUp(QObject* Sender, Qt::KeyboardModifiers shift, QPoint pos, bool& handled);

    // Window commands.
    void Timer1Timer(QObject* Sender);
    void Choosefont1Click(QObject* Sender);
    void ToolButton9Click(QObject* Sender);
    void About1Click(QObject* Sender);
    void Exit1Click(QObject* Sender);
    // File > Open... (Ctrl+O): a log from anywhere, chosen in a file dialog.
    void Open1Click(QObject* Sender);
    // View > Go to... (Ctrl+G): a line number or a time of day in the log shown.
    void GoTo1Click(QObject* Sender);

    // The catalogue and its commands.
    void DTPChange(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);
    void NewClick(QObject* Sender);
    void RefreshClick(QObject* Sender);
    void DelClick(QObject* Sender);
    void AddFoundLog(const std::filesystem::directory_entry& entry, int value);
    // The day folder and the selected item of LL; empty when nothing is selected.
    std::filesystem::path SelectedLogPath() const;
    // The log the display shows (or was last asked to show); empty after Clear and
    // before any log.
    const std::filesystem::path& ShownLogPath() const { return shownLog_; }
    // Shows a log that does not come from the list (command line, Open..., a drop): the
    // list's selection is cleared.
    void openLog(const std::filesystem::path& file);

    // Showing a log.
    void LLClick(QObject* Sender);
    void FormattedClick(QObject* Sender);
    void RichView1Select(QObject* Sender);
    void BuildTextStyles();
    // View > Dark background: the display on a dark background, kept in the settings.
    void DarkBackground1Click(QObject* Sender);

    // Finding in the log shown (Ctrl+F, F3, Shift+F3; Enter, Shift+Enter and Esc in the bar).
    void openFindBar();
    void findNext();
    void findPrevious();
    void closeFindBar();
    TextSearch& textSearch() const { return *find_; }
    // Only matching lines: on or off (the find bar opens with it), and Ctrl+Shift+L.
    void setOnlyMatching(bool on);
    void toggleOnlyMatching();
    bool onlyMatching() const { return onlyMatching_; }
    // Back to the whole log at the line shown in row `row` of FilterView1, its first
    // match current; only matching lines go off.
    void showMatchingLine(qsizetype row);
    // The display shown now: FilterView1 while it shows the matching lines, else RichView1.
    TRichView* shownDisplay() const;
    // Highlighted words (Settings > Highlight words..., F4, Shift+F4).
    void HighlightWords1Click(QObject* Sender);
    // View > Encoding: reads the log shown and the logs' names again by the choice.
    void Encoding1Click(EncodingChoice choice);
    void nextHighlight();
    void previousHighlight();
    TextSearch& highlightSearch() const { return *highlight_; }
    // Searching every log (File > Search logs, Ctrl+Shift+F); the window once opened.
    void openSearchLogs();
    SearchLogsWindow* searchLogsWindow() const { return searchLogs_; }
    // Shows a result of that search: its day, its log, and the match on its line, current.
    void showSearchResult(const SearchResult& result, const TextQuery& query);
    // The day's list again, keeping what is selected: logs created since are added and
    // logs gone are dropped (only today's logs change while the client runs).
    void refreshDayList();

    // Hiding lines (ViewerWindowHiding.cpp).
    void HideEvents1Click(QObject* Sender);
    void HideMatching1Click(QObject* Sender);
    void ShowHidden1Click(QObject* Sender);
    // "Hide this nick": the nick's lines are hidden from now on, kept in the settings.
    void hideNick(const QString& nick);
    const HideRules& hideRules() const { return hideRules_; }
    // Lines of the log shown that are hidden (as far as they are looked for yet).
    qsizetype hiddenLineCount() const;

    // Marks (ViewerWindowMarks.cpp): on the caret's line, the next, the previous, copied.
    void ToggleMark1Click(QObject* Sender);
    void NextMark1Click(QObject* Sender);
    void PreviousMark1Click(QObject* Sender);
    void CopyMarked1Click(QObject* Sender);
    // Marks a display row's line or takes its mark away; the marks are kept at once.
    void toggleMark(qsizetype row);
    // The whole log's lines marked, in order.
    std::vector<qint64> markedLines() const;

    // Process-wide state of the viewer.
    const QString& LogsFolder() const { return logsFolder_; }
    const QString& DayFolder() const { return dayFolder_; }
    int Tag() const { return tag_; }
    bool terminationRequested() const { return terminationRequested_; }
    // A log is being read into the view (the gauge is not at its end yet).
    bool readingLog() const;
    // What reads the logs into RichView1.
    LogLoader& logLoader() const { return *loader_; }

signals:
    // The window asks the application to end (Exit, or no logs folder). The program
    // ends once its event loop runs again.
    void terminateRequested();
    // A log has been read into the view ("Done").
    void logRead();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A file dropped on the window is shown as a log.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Wheel steps anywhere in the window move the display.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls, made in this order (ViewerWindowControls.cpp).
    void createControls();
    void createToolBar();
    QToolButton* addToolButton(const char* name, const QString& caption, int image,
                               const QString& tip = QString());
    void createTextStyles();
    void createDisplays(QWidget* client, QBoxLayout* middle);
    void createLogList(QWidget* client, QBoxLayout* middle);
    void createFontTemplate(QWidget* client);
    void createBottomPanel(QWidget* client, QBoxLayout* clientLayout);
    void createDayPanel(QBoxLayout* bottom);
    void createStatusLine(QBoxLayout* bottom);
    void createLoader();
    void createSearches();
    void createMenus();
    void createPollTimer();
    void connectEnterAndEscape();
    void connectFinding();
    void connectHighlighting();
    void createDayWatch();
    void orderTabs();
    void bindHandlers();

    void activated();
    void stepDay(int days);
    void scrollDisplayBy(int units);
    void requestTermination();
    std::filesystem::path firstParameter() const;
    // What Reload, the mode buttons, Delete and the timer act on: the log shown, or the
    // selected one when the display was cleared.
    std::filesystem::path actedOnLog() const;
    void showLogFile(const std::filesystem::path& file);
    // The caption, with the shown log's name and day.
    void showCaption();
    void linkNotOpened(const QUrl& link);
    void showHighlightPlace();

    void watchDay();
    std::filesystem::path dayTwinPath() const; // dayTwin_, or empty
    void showFindCount();
    void placeFilterView();
    void followFilter();
    void createHiding();
    void createMarks();
    void loadMarks();
    void fillMarksMenu();
    void goToMark(qint64 line);
    qsizetype wholeLineOfRow(qsizetype row) const;
    void applyHiding();
    void showHiddenCount();
    // The menu of a line of RichView1 ("Hide this nick"); false when it is not for it.
    bool displayContextMenu(QContextMenuEvent* event);

    // Controls, each with the design's name as its object name (beside it here).
    QToolBar* toolBar_ = nullptr;              // ToolBar1
    QToolButton* clearButton_ = nullptr;       // ToolButton1: Clear
    QToolButton* reloadButton_ = nullptr;      // ToolButton2: Reload
    QToolButton* firstGap_ = nullptr;          // ToolButton3: gap
    QToolButton* formattedButton_ = nullptr;   // Formatted
    QToolButton* stampsButton_ = nullptr;      // Stamps
    QToolButton* secondGap_ = nullptr;         // ToolButton4: gap
    QToolButton* deleteButton_ = nullptr;      // ToolButton5: Delete
    QToolButton* fontButton_ = nullptr;        // ToolButton6: Font
    QToolButton* printButton_ = nullptr;       // ToolButton9: Print
    QToolButton* thirdGap_ = nullptr;          // ToolButton7: gap
    QToolButton* exitButton_ = nullptr;        // ToolButton8: Exit
    TRichView* display_ = nullptr;             // RichView1
    TRichView* filterDisplay_ = nullptr;       // FilterView1: in RichView1's place
    TRVStyle* textStyles_ = nullptr;           // RVStyle1
    QListWidget* logList_ = nullptr;           // LL
    QFrame* bottomPanel_ = nullptr;            // Panel1
    QFrame* dayPanel_ = nullptr;               // Panel2
    QFrame* statusPanel_ = nullptr;            // Panel3
    QPushButton* previousDayButton_ = nullptr; // SpeedButton1: "<", Esc
    QDateEdit* datePicker_ = nullptr;          // DTP
    QPushButton* nextDayButton_ = nullptr;     // SpeedButton2: ">", Enter
    TKmGauge* gauge_ = nullptr;                // NG
    QLabel* fontTemplate_ = nullptr;           // FontTemplate
    QTimer* pollTimer_ = nullptr;              // Timer1: every second
    FindBar* findBar_ = nullptr;               // FindBar1: hidden until Ctrl+F
    ScrollOverview* overview_ = nullptr;       // Overview1: ticks beside the scroll bar
    QMenu* fileMenu_ = nullptr;                // File1
    QAction* openAction_ = nullptr;            // Open1: "Open...", Ctrl+O
    QAction* searchLogsAction_ = nullptr;      // SearchLogs1: "Search logs...", Ctrl+Shift+F
    QAction* exitAction_ = nullptr;            // Exit1
    QMenu* viewMenu_ = nullptr;                // View1
    QAction* darkAction_ = nullptr;            // DarkBackground1: "Dark background"
    QAction* hideEventsAction_ = nullptr;      // HideEvents1: "Hide joins, parts, ..."
    QAction* hideMatchingAction_ = nullptr;    // HideMatching1: "Hide lines matching..."
    QAction* showHiddenAction_ = nullptr;      // ShowHidden1: "Show hidden lines"
    QLabel* hiddenLabel_ = nullptr;            // HiddenLines1: "N lines hidden"
    QMenu* marksMenu_ = nullptr;               // Marks1
    QAction* toggleMarkAction_ = nullptr;      // ToggleMark1: "Toggle mark", Ctrl+F2
    QAction* nextMarkAction_ = nullptr;        // NextMark1: "Next mark", Ctrl+Shift+F2
    QAction* previousMarkAction_ = nullptr;    // PreviousMark1: "Previous mark", Shift+F2
    QAction* copyMarkedAction_ = nullptr;      // CopyMarked1: "Copy marked lines"
    QAction* goToAction_ = nullptr;            // GoTo1: "Go to...", Ctrl+G
    EncodingMenu* encodingMenu_ = nullptr;     // Encoding1: View > Encoding
    QMenu* settingsMenu_ = nullptr;            // Settings1
    QAction* highlightWordsAction_ = nullptr;  // HighlightWords1: "Highlight words..."
    QMenu* hiddenMenu_ = nullptr;              // Hidden1
    QAction* newAction_ = nullptr;             // New1
    QAction* refreshAction_ = nullptr;         // Refresh1
    QAction* deleteAction_ = nullptr;          // Delete1
    QMenu* helpMenu_ = nullptr;                // Help1
    QAction* aboutAction_ = nullptr;           // About1

    LogLoader* loader_ = nullptr;            // shows the logs in RichView1
    TextSearch* find_ = nullptr;             // finds in RichView1, marks what it found
    TextSearch* highlight_ = nullptr;        // marks the lines with a highlight word
    std::shared_ptr<FilteredText> filtered_; // FilterView1's lines, find_'s finds
    bool onlyMatching_ = false;
    qsizetype filterRow_ = -1;                              // the row of FilterView1 last clicked
    std::pair<qsizetype, qsizetype> filterCurrent_{-1, -1}; // find_'s current, as last shown
    std::pair<qint64, quint64> filterStep_{-1, 0};          // its number and find_'s generation
    QElapsedTimer filterTakenAt_;                           // when FilterView1 last took in lines
    SearchLogsWindow* searchLogs_ = nullptr;
    // Watches the folder of the day listed while it is today's (and the logs folder, for
    // that day's folder to appear); the timer looks too, should the watch miss a change.
    QFileSystemWatcher* dayWatcher_ = nullptr;
    QTimer* dayRefresh_ = nullptr; // a burst of changes lists the day once
    qint64 dayStamp_ = -1;         // the day folder's change time when last listed
    qint64 twinStamp_ = -1;        // its VirtualStore twin's
    bool refreshing_ = false;      // the list changes without anyone choosing
    std::vector<std::filesystem::path> parameters_;
    // The names in LL as the file system gave them, by row, and the file each stands
    // for (in the day folder or its VirtualStore twin).
    std::vector<std::filesystem::path> listedNames_;
    std::vector<std::filesystem::path> listedLogs_;
    std::filesystem::path shownLog_;
    // The caption before the shown log's name, and whether the client was found: a log
    // named on the command line is shown without it.
    QString caption_ = QStringLiteral("Quvix Log Viewer");
    bool clientMissing_ = false;
    QString lastGoTo_; // what Go to was last asked for
    QString logsFolder_;
    QString dayFolder_;
    // Where Windows puts the client's logs while it redirects the client: the logs
    // folder's VirtualStore twin and the day's folder there; empty when there is none.
    QString logsTwin_;
    QString dayTwin_;
    int tag_ = 0;
    bool shown_ = false;
    bool activationPending_ = false; // activated before being on screen
    bool terminationRequested_ = false;
    bool highlightStepped_ = false; // F4 was pressed on the log shown
    HideRules hideRules_;
    std::unique_ptr<MarkedLines> marks_;
    std::filesystem::path marksLog_; // the log the marks are of
    int wheelRemainder_ = 0;
    // Selection changes of LL, to tell a click on the selected item from one that
    // selects another.
    unsigned selectionChanges_ = 0;
    unsigned selectionChangesAtPress_ = 0;
};

} // namespace quvix
