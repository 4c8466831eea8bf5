// TForm1: the catalogue. The day's logs in LL as the client sees them (its day folder
// and that folder's VirtualStore twin), kept up to date while the day is today (the
// folder watch, and Timer1 should the watch miss a change); stepping from day to
// day; Clear, Reload and Delete on the log acted on.

#include "ViewerWindow.h"

#include "LogCatalogue.h"
#include "LogLoader.h"
#include "NativePath.h"
#include "Prompt.h"
#include "TextDisplay.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace quvix {

namespace {

// When a folder last changed (an entry added or removed); -1 when it is not there.
qint64 folderStamp(const QString& folder)
{
    const QFileInfo info(folder);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

} // namespace

void TForm1::Timer1Timer(QObject*)
{
    const bool exists = logFileExists(actedOnLog());
    deleteButton_->setEnabled(exists);
    reloadButton_->setEnabled(exists);
    // Should the folder watch have missed a log created today, it is listed now.
    if (tag_ == 1 && datePicker_->date() == QDate::currentDate() &&
        (folderStamp(dayFolder_) != dayStamp_ ||
         (!dayTwin_.isEmpty() && folderStamp(dayTwin_) != twinStamp_)))
        refreshDayList();
}

void TForm1::DTPChange(QObject*)
{
    // A log of the day left is no longer wanted; one still being read goes.
    if (loader_->busy())
        shownLog_.clear();
    loader_->cancel();
    // A refresh still due from the day left would list this day's folder anew.
    dayRefresh_->stop();
    dayFolder_ = dayFolderOf(logsFolder_, datePicker_->date());
    dayTwin_ = logsTwin_.isEmpty() ? QString() : dayFolderOf(logsTwin_, datePicker_->date());
    logList_->clear();
    listedNames_.clear();
    listedLogs_.clear();
    for (const std::filesystem::directory_entry& entry :
         listDayLogs(fsPath(dayFolder_), dayTwinPath()))
        AddFoundLog(entry, 0);
    watchDay();
}

// While the day listed is today, its folder and its twin are watched (or the logs
// folder, until the day's folder appears).
void TForm1::watchDay()
{
    dayStamp_ = folderStamp(dayFolder_);
    twinStamp_ = dayTwin_.isEmpty() ? -1 : folderStamp(dayTwin_);
    if (!dayWatcher_->directories().isEmpty())
        dayWatcher_->removePaths(dayWatcher_->directories());
    if (datePicker_->date() != QDate::currentDate())
        return;
    const auto watch = [this](const QString& day, qint64 stamp, const QString& logs) {
        if (stamp >= 0)
            dayWatcher_->addPath(day);
        else if (FolderExists(logs))
            dayWatcher_->addPath(logs);
    };
    watch(dayFolder_, dayStamp_, logsFolder_);
    if (!dayTwin_.isEmpty())
        watch(dayTwin_, twinStamp_, logsTwin_);
}

std::filesystem::path TForm1::dayTwinPath() const
{
    return dayTwin_.isEmpty() ? std::filesystem::path() : fsPath(dayTwin_);
}

void TForm1::refreshDayList()
{
    std::vector<std::filesystem::path> now;
    std::vector<std::filesystem::path> nowLogs;
    for (const std::filesystem::directory_entry& entry :
         listDayLogs(fsPath(dayFolder_), dayTwinPath())) {
        now.push_back(entry.path().filename());
        nowLogs.push_back(entry.path());
    }
    const std::filesystem::path selected = SelectedLogPath().filename();
    refreshing_ = true;
    for (int row = int(listedNames_.size()) - 1; row >= 0; --row) {
        if (std::find(nowLogs.begin(), nowLogs.end(), listedLogs_[std::size_t(row)]) ==
            nowLogs.end()) {
            delete logList_->takeItem(row);
            listedNames_.erase(listedNames_.begin() + row);
            listedLogs_.erase(listedLogs_.begin() + std::ptrdiff_t(row));
        }
    }
    // New logs take their place in the order of the list (a log the client now writes in
    // the twin comes back in the place of its name).
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (std::find(listedLogs_.begin(), listedLogs_.end(), nowLogs[i]) != listedLogs_.end())
            continue;
        const auto at =
            std::upper_bound(listedNames_.begin(), listedNames_.end(), now[i], logNameLess);
        const auto row = at - listedNames_.begin();
        logList_->insertItem(int(row), pathText(now[i]));
        listedNames_.insert(at, now[i]);
        listedLogs_.insert(listedLogs_.begin() + row, nowLogs[i]);
    }
    // The selection stays on its log; when that log is gone, nothing is selected (the
    // list would otherwise move it onto another log without showing that one).
    const auto kept = std::find(listedNames_.begin(), listedNames_.end(), selected);
    if (selected.empty() || kept == listedNames_.end()) {
        logList_->setCurrentItem(nullptr);
        logList_->clearSelection();
    } else {
        logList_->setCurrentRow(int(kept - listedNames_.begin()));
    }
    refreshing_ = false;
    watchDay();
}

void TForm1::AddFoundLog(const std::filesystem::directory_entry& entry, int)
{
    const std::filesystem::path name = entry.path().filename();
    logList_->addItem(pathText(name)); // shown by the log text rule
    listedNames_.push_back(name);
    listedLogs_.push_back(entry.path());
}

std::filesystem::path TForm1::SelectedLogPath() const
{
    const QList<QListWidgetItem*> selected = logList_->selectedItems();
    if (selected.isEmpty())
        return {};
    const int row = logList_->row(selected.front());
    if (row < 0 || size_t(row) >= listedLogs_.size())
        return {};
    return listedLogs_[size_t(row)];
}

void TForm1::stepDay(int days)
{
    {
        const QSignalBlocker quiet(datePicker_);
        datePicker_->setDate(datePicker_->date().addDays(days));
    }
    DTPChange(nullptr);
}

void TForm1::SpeedButton1Click(QObject*)
{
    stepDay(-1);
}

void TForm1::SpeedButton2Click(QObject*)
{
    stepDay(1);
}

void TForm1::NewClick(QObject*)
{
    loader_->forget();
    shownLog_.clear();
    showCaption();
    display_->clear();
    display_->format();
    display_->viewport()->update();
}

void TForm1::RefreshClick(QObject*)
{
    const std::filesystem::path log = actedOnLog();
    if (!log.empty())
        showLogFile(log);
}

std::filesystem::path TForm1::actedOnLog() const
{
    return shownLog_.empty() ? SelectedLogPath() : shownLog_;
}

void TForm1::DelClick(QObject*)
{
    // The box names the log it removes: the list may show another day than the log's.
    const std::filesystem::path log = actedOnLog();
    QString question = QStringLiteral("Deletion is Forever.\r\rRemove this log from the disk?");
    if (!log.empty())
        question += QStringLiteral("\r\r") + logNameAndDay(log, datePicker_->displayFormat());
    if (!showBox(this, BoxKind::Confirm, question))
        return;
#ifdef Q_OS_WIN
    // Windows removes no file a program holds open: the display lets go of the log first.
    std::error_code ignored;
    if (!log.empty() && loader_->source() &&
        std::filesystem::equivalent(log, loader_->source()->path(), ignored))
        NewClick(nullptr);
#endif
    if (!log.empty() && !deleteLogFile(log))
        showBox(this, BoxKind::Error, QStringLiteral("Deletion failed."));
    DTPChange(nullptr);
}

} // namespace quvix
