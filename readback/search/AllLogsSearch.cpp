#include "AllLogsSearch.h"

#include "LineHiding.h"

#include "LogCatalogue.h"
#include "NativePath.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace quvix {

namespace {

// A job hands its matches over after this many, or this many bytes, or this long.
constexpr std::size_t BatchMatches = 512;
constexpr std::size_t BatchBytes = std::size_t(1) << 20;
constexpr auto BatchTime = std::chrono::milliseconds(40);
// A log waiting for the logs before it holds back its job past this many bytes.
constexpr std::size_t HoldBackBytes = std::size_t(8) << 20;
// Logs of one day searched by one job, one after another: a day of small logs would
// otherwise cost a thread's wake-up and a new matcher per log.
constexpr std::size_t JobLogs = 8;

std::size_t sizeOf(const LogMatch& match)
{
    return sizeof(LogMatch) + match.text.size() + match.spans.size() * sizeof(ByteSpan);
}

QString reasonOf(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message());
}

} // namespace

namespace {

bool addDayFolders(const std::filesystem::path& logsFolder, QDate from, QDate to,
                   std::vector<DayFolder>& days, QString* error)
{
    std::error_code failure;
    std::filesystem::directory_iterator it(logsFolder, failure);
    if (failure) {
        if (error)
            *error = reasonOf(failure);
        return false;
    }
    for (const std::filesystem::directory_iterator end; it != end; it.increment(failure)) {
        if (failure) {
            if (error)
                *error = reasonOf(failure);
            return false;
        }
        std::error_code typeError;
        if (!it->is_directory(typeError))
            continue;
        const std::filesystem::path name = it->path().filename();
        const QDate day = dayOfFolderName(pathText(name));
        if (!day.isValid() || (from.isValid() && day < from) || (to.isValid() && day > to))
            continue;
        days.push_back({day, name});
    }
    return true;
}

} // namespace

bool listDayFolders(const std::filesystem::path& logsFolder, QDate from, QDate to,
                    std::vector<DayFolder>& days, QString* error, const std::filesystem::path& twin)
{
    days.clear();
    const bool inFolder = addDayFolders(logsFolder, from, to, days, error);
    // The client may have made its logs folder while redirected: then only the twin has it.
    const bool inTwin = !twin.empty() && addDayFolders(twin, from, to, days, nullptr);
    if (!inFolder && !inTwin)
        return false;
    std::sort(days.begin(), days.end(),
              [](const DayFolder& a, const DayFolder& b) { return a.day < b.day; });
    days.erase(std::unique(days.begin(), days.end(),
                           [](const DayFolder& a, const DayFolder& b) { return a.day == b.day; }),
               days.end());
    return true;
}

AllLogsSearch::AllLogsSearch(std::filesystem::path logsFolder, std::vector<DayFolder> days,
                             TextQuery query, LogModes modes, int threads,
                             std::filesystem::path twin)
    : logsFolder_(std::move(logsFolder)), twin_(std::move(twin)), days_(std::move(days)),
      query_(std::move(query)), modes_(modes),
      threads_(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
{
    pool_.setMaxThreadCount(threads_ + 1);
}

AllLogsSearch::~AllLogsSearch()
{
    stop();
    {
        // The lister gives jobs to the pipeline: it ends first.
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !listingStarted_ || listingDone_; });
    }
    jobs_.reset();
    pool_.waitForDone();
}

void AllLogsSearch::start()
{
    // Each thread has a matcher of its own: no state shared between threads.
    jobs_ = std::make_unique<OrderedJobs<Job>>(pool_, threads_, [this] {
        return [this, matcher = std::make_shared<const TextMatcher>(query_)](Job& job) {
            search(job, *matcher);
        };
    });
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        listingStarted_ = true;
    }
    pool_.start([this] { list(); });
}

void AllLogsSearch::stop()
{
    stop_ = true;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
    }
    ready_.notify_all();
    moved_.notify_all();
}

// Lists the days one after another; each day's logs are jobs of up to JobLogs logs,
// given to the pipeline in order.
void AllLogsSearch::list()
{
    std::vector<Job*> queued;
    for (const DayFolder& day : days_) {
        if (stop_)
            break;
        // Each name with whether the listing says it is a regular file (known from the
        // listing itself but for links), and the file: in the twin's day folder when
        // that holds the name (letter case aside), as the client sees the day.
        struct Entry
        {
            std::filesystem::path first;
            bool second = false;
            std::filesystem::path file;
        };
        std::vector<Entry> entries;
        std::error_code failure;
        QSet<QString> inTwin; // the twin's names, letter case aside
        const auto listFolder = [&](const std::filesystem::path& folder, std::error_code& error,
                                    bool twin) {
            std::filesystem::directory_iterator it(folder, error);
            for (const std::filesystem::directory_iterator end; !error && it != end;
                 it.increment(error)) {
                std::error_code typeError;
                if (it->is_directory(typeError))
                    continue;
                const QString key = pathText(it->path().filename()).toUpper();
                if (twin)
                    inTwin.insert(key);
                else if (inTwin.contains(key))
                    continue;
                entries.push_back(
                    {it->path().filename(), it->is_regular_file(typeError), it->path()});
            }
        };
        bool twinRead = false;
        if (!twin_.empty()) {
            std::error_code twinFailure;
            listFolder(twin_ / day.name, twinFailure, true);
            twinRead = !twinFailure;
        }
        listFolder(logsFolder_ / day.name, failure, false);
        // A day only the twin holds is no failure.
        if (failure && twinRead)
            failure.clear();
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first.native() < b.first.native(); });
        std::vector<Job> jobs;
        if (!failure) {
            const std::size_t count = entries.size();
            for (std::size_t i = 0; i < count; i += JobLogs) {
                Job& job = jobs.emplace_back();
                job.files.reserve(std::min(JobLogs, count - i));
                for (std::size_t k = i; k < std::min(count, i + JobLogs); ++k) {
                    job.files.push_back(entries[k].file);
                    job.listedRegular.push_back(entries[k].second);
                }
            }
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const qsizetype first = qsizetype(slots_.size());
            if (failure) {
                Slot& slot = slots_.emplace_back();
                slot.log = {day.day, day.name, {}};
                slot.done = true;
                slot.result = {LogSearchResult::Status::NotOpened, reasonOf(failure), 0};
            } else {
                for (auto& entry : entries)
                    slots_.emplace_back().log = {day.day, day.name, std::move(entry.first)};
            }
            for (qsizetype i = 0; i < qsizetype(jobs.size()); ++i) {
                jobs[std::size_t(i)].first = first + i * qsizetype(JobLogs);
                jobStore_.push_back(std::move(jobs[std::size_t(i)]));
                queued.push_back(&jobStore_.back());
            }
            ++daysListed_;
        }
        for (Job* job : queued)
            jobs_->submit(*job);
        queued.clear();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    listingDone_ = true;
    ready_.notify_all(); // the taker, and the end, which waits for the lister
}

void AllLogsSearch::search(Job& job, const TextMatcher& matcher)
{
    std::vector<LogMatch> found;
    for (std::size_t i = 0; i < job.files.size(); ++i) {
        const qsizetype index = job.first + qsizetype(i);
        LogSearchResult result;
        std::size_t bytes = 0;
        if (stop_) {
            result.status = LogSearchResult::Status::Stopped;
        } else {
            auto handedOver = std::chrono::steady_clock::now();
            result = searchLogFile(
                job.files[i], matcher, modes_,
                [&](LogMatch& match) {
                    bytes += sizeOf(match);
                    found.push_back(std::move(match));
                    const auto now = std::chrono::steady_clock::now();
                    if (found.size() >= BatchMatches || bytes >= BatchBytes ||
                        now - handedOver >= BatchTime) {
                        deliver(index, found, bytes);
                        bytes = 0;
                        handedOver = now;
                    }
                    return !stop_;
                },
                &stop_, job.listedRegular[i], hiding_.get());
        }
        ++searched_;
        deliver(index, found, bytes, &result);
    }
    // The job stays in its store for the search's life; its names are not needed again.
    job.files = {};
    job.listedRegular = {};
}

bool AllLogsSearch::readyForTaker() const
{
    if (head_ < qsizetype(slots_.size()))
        return !slots_[std::size_t(head_)].pending.empty() || slots_[std::size_t(head_)].done;
    return listingDone_;
}

void AllLogsSearch::deliver(qsizetype index, std::vector<LogMatch>& found, std::size_t bytes,
                            LogSearchResult* ended)
{
    if (found.empty() && !ended)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[std::size_t(index)];
    const auto mayGoOn = [&] {
        return stop_ || index == head_ || slot.pendingBytes < HoldBackBytes;
    };
    if (!mayGoOn()) {
        ++heldBack_;
        moved_.wait(lock, mayGoOn);
        --heldBack_;
    }
    if (slot.pending.empty()) {
        slot.pending = std::move(found);
    } else {
        slot.pending.insert(slot.pending.end(), std::make_move_iterator(found.begin()),
                            std::make_move_iterator(found.end()));
    }
    slot.pendingBytes += bytes;
    found.clear();
    if (ended) {
        slot.done = true;
        slot.result = std::move(*ended);
        // The last log: the taker need not wait for its next look.
        if (takerWaits_ && listingDone_ && index + 1 == qsizetype(slots_.size()))
            ready_.notify_one();
    }
}

std::size_t AllLogsSearch::take(std::vector<Event>& events, int waitMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!readyForTaker() && waitMs > 0) {
        // Looks again every few milliseconds: results are not worth a wake-up each.
        constexpr auto LookEvery = std::chrono::milliseconds(5);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        takerWaits_ = true;
        while (!readyForTaker() && !stop_) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                break;
            ready_.wait_until(lock, std::min(until, now + LookEvery));
        }
        takerWaits_ = false;
    }
    std::size_t added = 0;
    while (head_ < qsizetype(slots_.size())) {
        Slot& slot = slots_[std::size_t(head_)];
        if (!slot.pending.empty()) {
            Event event;
            event.log = head_;
            event.matches = std::move(slot.pending);
            slot.pending = {};
            slot.pendingBytes = 0;
            events.push_back(std::move(event));
            ++added;
        }
        if (!slot.done)
            break;
        Event end;
        end.kind = Event::Kind::LogDone;
        end.log = head_;
        end.result = slot.result;
        events.push_back(std::move(end));
        ++added;
        ++head_;
    }
    const bool wakeHeldBack = heldBack_ > 0;
    lock.unlock();
    if (wakeHeldBack)
        moved_.notify_all();
    return added;
}

bool AllLogsSearch::finished() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return listingDone_ && head_ == qsizetype(slots_.size());
}

AllLogsSearch::Log AllLogsSearch::log(qsizetype index) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return slots_.at(std::size_t(index)).log;
}

double AllLogsSearch::progress() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (listingDone_ && slots_.empty())
        return 1.0;
    if (daysListed_ == 0 || slots_.empty())
        return 0.0;
    // The logs still to list are taken to be as many a day as those listed.
    const double logs = double(slots_.size()) * double(days_.size()) / double(daysListed_);
    return std::min(1.0, double(searched_.load()) / std::max(logs, 1.0));
}

} // namespace quvix
