// The ordered pipeline of jobs the export and the search of every log run on.

#include "OrderedJobs.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <thread>

using namespace quvix;

namespace {

struct Square
{
    int in = 0;
    int out = 0;
    const void* ranOn = nullptr; // the worker that ran it
    bool done = false;
};

} // namespace

TEST(OrderedJobs, JobsWaitedForInOrderAreAllRunOnceEachByAThreadOrTheWaiter)
{
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        std::atomic<int> workers = 0;
        std::atomic<int> onThreads = 0;
        std::deque<Square> jobs;
        int here = 0;
        {
            OrderedJobs<Square> pipeline(pool, threads, [&workers, &onThreads] {
                ++workers;
                // State of the thread's own: its address tells the threads apart.
                auto mine = std::make_shared<int>(0);
                return [mine, &onThreads](Square& job) {
                    ++*mine;
                    ++onThreads;
                    job.out = job.in * job.in;
                    job.ranOn = mine.get();
                };
            });
            for (int i = 0; i < 2000; ++i) {
                jobs.push_back(Square{i});
                pipeline.submit(jobs.back());
                // Waited for a few behind, as the export does.
                if (jobs.size() > 8) {
                    Square& oldest = jobs.front();
                    if (!pipeline.waitFor(oldest)) {
                        EXPECT_EQ(oldest.out, 0) << "handed back after a thread ran it";
                        oldest.out = oldest.in * oldest.in;
                        ++here;
                    }
                    EXPECT_EQ(oldest.out, oldest.in * oldest.in);
                    jobs.pop_front();
                }
            }
            while (!jobs.empty()) {
                if (!pipeline.waitFor(jobs.front())) {
                    jobs.front().out = jobs.front().in * jobs.front().in;
                    ++here;
                }
                EXPECT_EQ(jobs.front().out, jobs.front().in * jobs.front().in);
                jobs.pop_front();
            }
        }
        EXPECT_EQ(workers.load(), threads);       // one worker a thread, made on it
        EXPECT_EQ(onThreads.load() + here, 2000); // each job run once, by one or the other
        EXPECT_TRUE(pool.waitForDone(10'000)) << "the threads were not given back";
    }
}

TEST(OrderedJobs, AJobNoThreadTookIsHandedBackToTheWaiter)
{
    // The pool's one thread is busy with other work: the pipeline's thread cannot start,
    // so every job waited for is still queued and is the waiter's to run.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    // Semaphores rather than std::latch, whose wait MinGW's C++ library could miss a
    // wake-up of under Wine (a test hung there until its time-out).
    QSemaphore poolBusy;
    QSemaphore release;
    pool.start([&] {
        poolBusy.release();
        release.acquire();
    });
    poolBusy.acquire();
    std::deque<Square> jobs(2);
    std::atomic<int> onThreads = 0;
    {
        OrderedJobs<Square> pipeline(
            pool, 1, [&onThreads] { return [&onThreads](Square&) { ++onThreads; }; });
        pipeline.submit(jobs[0]);
        pipeline.submit(jobs[1]);
        for (Square& job : jobs) {
            EXPECT_FALSE(pipeline.waitFor(job)) << "a job no thread took was waited for";
            EXPECT_FALSE(job.done);
        }
        release.release(); // the pipeline's thread starts, finds nothing, and ends
    }
    EXPECT_TRUE(pool.waitForDone(10'000));
    EXPECT_EQ(onThreads.load(), 0);
}

TEST(OrderedJobs, AJobAThreadTookIsWaitedForAndNeverHandedBack)
{
    // The thread holds the first job until the waiter waits for it.
    QThreadPool pool;
    QSemaphore firstStarted;
    std::atomic<bool> release = false;
    std::deque<Square> jobs(2);
    jobs[0].in = 1;
    jobs[1].in = 2;
    std::atomic<int> onThreads = 0;
    {
        OrderedJobs<Square> pipeline(pool, 1, [&] {
            return [&](Square& job) {
                ++onThreads;
                if (job.in == 1) {
                    firstStarted.release();
                    while (!release)
                        std::this_thread::yield();
                }
                job.out = job.in;
            };
        });
        pipeline.submit(jobs[0]);
        firstStarted.acquire();
        pipeline.submit(jobs[1]);
        release = true;
        EXPECT_TRUE(pipeline.waitFor(jobs[0]));
        EXPECT_EQ(jobs[0].out, 1);
        // The thread, done with the first, takes the queued second before it lets go of
        // the pipeline's lock: never the waiter's.
        EXPECT_TRUE(pipeline.waitFor(jobs[1]));
        EXPECT_EQ(jobs[1].out, 2);
    }
    EXPECT_TRUE(pool.waitForDone(10'000));
    EXPECT_EQ(onThreads.load(), 2);
}

TEST(OrderedJobs, EndingWithJobsLeftOverRunsNoMoreAndGivesTheThreadsBack)
{
    QThreadPool pool;
    std::deque<Square> jobs(100);
    std::atomic<int> ran = 0;
    {
        OrderedJobs<Square> pipeline(pool, 2, [&ran] {
            return [&ran](Square& job) {
                ++ran;
                job.out = 1;
            };
        });
        for (Square& job : jobs)
            pipeline.submit(job);
    } // destroyed with jobs not yet taken
    EXPECT_TRUE(pool.waitForDone(10'000));
    const int afterEnd = ran.load();
    EXPECT_LE(afterEnd, 100);
    // Taken in order: the jobs run are the first ones, and done says exactly which.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(jobs[std::size_t(i)].done, i < afterEnd) << i;
        EXPECT_EQ(jobs[std::size_t(i)].out, i < afterEnd ? 1 : 0) << i;
    }
}
