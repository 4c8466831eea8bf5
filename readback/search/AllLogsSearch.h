#pragma once

// Searching every log of a range of days: the day folders of the logs folder in date
// order, each day's logs in the byte order of their names, and each log's matching
// lines in order (LogFileSearch.h). A lister lists the days one after another and
// makes each day's logs into jobs of a few logs, which run on threads, one per core, in
// that order (OrderedJobs.h); the results are handed over in that order, as they come:
// the window and the command line take them with take().
//
// A log's matches wait for the logs before it to be handed over; while they wait, the
// job that found them holds back past a few megabytes, so memory stays bounded however
// many lines match.

#include "LogFileSearch.h"
#include "OrderedJobs.h"

#include <QDate>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace quvix {

// A day folder of the logs folder.
struct DayFolder
{
    QDate day;
    std::filesystem::path name; // "2001_07_03"
};

// The day folders of a logs folder from `from` to `to` (a null date: no bound), by date.
// Entries whose names are no day's are left out. False when the folder cannot be read
// (error says why). With a twin (the logs folder's VirtualStore copy, LogsFolder.h), the
// days of both; a twin that cannot be read adds none.
bool listDayFolders(const std::filesystem::path& logsFolder, QDate from, QDate to,
                    std::vector<DayFolder>& days, QString* error = nullptr,
                    const std::filesystem::path& twin = {});

class AllLogsSearch
{
public:
    // A log of a day; a day folder that cannot be read is one with an empty name.
    struct Log
    {
        QDate day;
        std::filesystem::path dayName;
        std::filesystem::path name;
    };
    // What take() hands over, in order.
    struct Event
    {
        enum class Kind
        {
            Matches, // more matching lines of the log
            LogDone, // the log is searched (result says how it went)
        };
        Kind kind = Kind::Matches;
        qsizetype log = 0; // its index, for log()
        std::vector<LogMatch> matches;
        LogSearchResult result;
    };

    // days: from listDayFolders(). threads: 0 for one per core. twin: the logs folder's
    // VirtualStore copy, whose file is searched in place of one of the same name.
    AllLogsSearch(std::filesystem::path logsFolder, std::vector<DayFolder> days, TextQuery query,
                  LogModes modes, int threads = 0, std::filesystem::path twin = {});
    // Stops the search and waits for its jobs to end.
    ~AllLogsSearch();
    AllLogsSearch(const AllLogsSearch&) = delete;
    AllLogsSearch& operator=(const AllLogsSearch&) = delete;

    // Lines left out of every log (LineHiding.h); set before start().
    void setHiding(std::shared_ptr<const LineHiding> hiding) { hiding_ = std::move(hiding); }
    void start();
    // Asks every job to stop; take() then hands over what was found and the logs'
    // ends, each log's result Stopped unless it had ended.
    void stop();
    bool stopped() const { return stop_.load(); }

    // Moves what is ready into events, in order; when nothing is, waits up to waitMs for
    // something. Returns how many events it added.
    std::size_t take(std::vector<Event>& events, int waitMs);
    // Everything has been handed over.
    bool finished() const;

    // The log of an index; valid for the search's life.
    Log log(qsizetype index) const;
    // How many logs are searched.
    qsizetype logsSearched() const { return searched_.load(); }
    // The share of the work done, 0 to 1: days listed and logs searched.
    double progress() const;

private:
    struct Slot
    {
        Log log;
        std::vector<LogMatch> pending;
        std::size_t pendingBytes = 0;
        bool done = false;
        LogSearchResult result;
    };
    // Logs of a day searched one after another by one job: their slots from `first` on.
    struct Job
    {
        qsizetype first = 0;
        std::vector<std::filesystem::path> files;
        std::vector<bool> listedRegular;
        bool done = false;
    };
    void list();
    void search(Job& job, const TextMatcher& matcher);
    // Hands matches over; ended: the log is searched (result says how).
    void deliver(qsizetype index, std::vector<LogMatch>& found, std::size_t bytes,
                 LogSearchResult* ended = nullptr);
    bool readyForTaker() const;

    const std::filesystem::path logsFolder_;
    const std::filesystem::path twin_;
    const std::vector<DayFolder> days_;
    const TextQuery query_;
    const LogModes modes_;
    std::shared_ptr<const LineHiding> hiding_;
    QThreadPool pool_; // the lister's thread and the jobs'
    const int threads_;
    std::unique_ptr<OrderedJobs<Job>> jobs_;
    std::atomic<bool> stop_{false};
    std::atomic<qsizetype> searched_{0};

    // Waking a thread costs system calls and the other core's time: the taker looks
    // for results every few milliseconds of its own accord and is woken only when the
    // search ends; a held back job is woken only when it waits.
    mutable std::mutex mutex_;
    std::condition_variable ready_; // the taker and the end: the search has ended
    std::condition_variable moved_; // held back jobs: the head has moved on
    bool takerWaits_ = false;
    int heldBack_ = 0;
    std::deque<Slot> slots_;
    std::deque<Job> jobStore_; // where the jobs stay while they are run (the lister adds)
    qsizetype head_ = 0;       // the first slot not handed over whole
    std::size_t daysListed_ = 0;
    bool listingStarted_ = false;
    bool listingDone_ = false;
};

} // namespace quvix
