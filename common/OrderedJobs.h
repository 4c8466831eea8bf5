#pragma once

// Jobs run on a few threads, taken up in the order they were given, and waited for in
// that same order: the pipeline the export of a log and the search of every log share.
//
// The threads are borrowed from a QThreadPool (the shared one's threads outlive one
// pipeline, so a process that runs many does not start threads for each) and are given
// back when the pipeline is destroyed. Each keeps a worker of its own, made on it, for
// state that must not be shared between threads. A job no thread has taken yet when it
// is waited for is handed back to the waiter to run: a waiter never waits on a busy pool.
//
// Job needs a `bool done`, false when it is given; the pipeline sets it (under its lock)
// once a thread has run the job.

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quvix {

template <typename Job> class OrderedJobs
{
public:
    using Worker = std::function<void(Job&)>;

    // threads: how many of pool's threads run jobs; makeWorker is called once on each.
    OrderedJobs(QThreadPool& pool, int threads, std::function<Worker()> makeWorker)
        : running_(threads)
    {
        for (int t = 0; t < threads; ++t)
            pool.start([this, makeWorker] { work(makeWorker()); });
    }

    // Ends the threads once their jobs under way are run; jobs not taken stay as they are.
    ~OrderedJobs()
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        workReady_.notify_all();
        ended_.wait(lock, [this] { return running_ == 0; });
    }

    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;

    // The job must stay where it is until it is done or waited for.
    void submit(Job& job)
    {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(&job);
            wake = idle_ > 0;
        }
        if (wake) // waking a thread costs a system call: only one that waits
            workReady_.notify_one();
    }

    // Waits for job, the oldest given and not yet waited for, to be run. False when no
    // thread had taken it: it is off the queue then, for the caller to run.
    bool waitFor(Job& job)
    {
        std::unique_lock lock(mutex_);
        if (!job.done && !queue_.empty() && queue_.front() == &job) {
            queue_.pop_front();
            return false;
        }
        ++waiting_;
        jobDone_.wait(lock, [&job] { return job.done; });
        --waiting_;
        return true;
    }

private:
    void work(Worker worker)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_)
                break;
            Job* job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            worker(*job);
            lock.lock();
            job->done = true;
            if (waiting_ > 0)
                jobDone_.notify_all();
        }
        if (--running_ == 0)
            ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::condition_variable ended_;
    std::deque<Job*> queue_;
    int idle_ = 0;
    int waiting_ = 0;
    int running_;
    bool stopping_ = false;
};

} // namespace quvix
