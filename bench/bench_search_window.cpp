// Finding in Readback's real window, as a user meets it: the whole TForm1 on the platform
// it is started on (run it on an X server: see search_bench.sh), a client installation in
// a temporary Wine prefix whose logs folder is a generated tree of days.
//
// Measured:
// - BM_FindInLog: the log shown (QUVIX_BENCH_LOG, the 100 MiB log by default), Ctrl+F
//   and a text typed: the time until every match is counted ("N of M" final), the
//   window's longest stall meanwhile (a 1 ms heartbeat timer's longest gap), and the
//   process's CPU time;
// - BM_SearchLogsFirstResults: File > Search logs on the tree (QUVIX_BENCH_TREE), a text
//   and Search: the time until the first results are in the list and until the search
//   is done, the matches, and the process's CPU time (all threads).

#include "ClientInstall.h"
#include "FindBar.h"
#include "KmGauge.h"
#include "LogGenerator.h"
#include "SearchLogsWindow.h"
#include "TextSearch.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

namespace {

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QString logFile()
{
    const QString named = qEnvironmentVariable("QUVIX_BENCH_LOG");
    return named.isEmpty() ? quvix::bench::cachedLog(qint64(100) << 20) : named;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the event loop until done() or the limit; returns the longest gap between the
// ticks of a 1 ms timer meanwhile (how long the window did not answer), in ms.
double runUntil(const std::function<bool()>& done, int limitMs, const std::function<void(qint64)>& tick = {})
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (tick)
            tick(now);
    });
    heartbeat.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    return double(longest) / 1e6;
}

// A client installation: today's folder holds the log, or the logs folder is the tree.
struct Viewer
{
    explicit Viewer(const QString& tree)
    {
        quvix::bench::makeClientInstall(dir.path(), logFile(), tree);
        form = std::make_unique<TForm1>();
        form->setParameters({"/Q"});
        form->show();
        QApplication::setActiveWindow(form.get());
        (void)QTest::qWaitFor([&] { return form->Tag() == 1; }, 10000);
        form->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        settle(300);
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

void BM_FindInLog(benchmark::State& state, const char* text)
{
    Viewer viewer{QString()};
    TForm1& form = *viewer.form;
    form.LL->setCurrentRow(0);
    if (!QTest::qWaitFor([&] { return form.NG->text() == QStringLiteral("Done"); }, 60000)) {
        state.SkipWithError("the log did not show");
        return;
    }
    settle(300);
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    for (auto _ : state) {
        form.FindBar1->FindText->clear();
        settle(50);
        const double cpu = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        form.FindBar1->FindText->setText(QString::fromUtf8(text));
        const double stall = runUntil([&] { return !form.textSearch().counting(); }, 60000);
        const double counted = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(counted);
        state.counters["counted_s"] = counted;
        state.counters["cpu_s"] = processCpuSeconds() - cpu;
        state.counters["longest_stall_ms"] = stall;
        state.counters["matches"] = double(form.textSearch().count());
    }
    state.counters["log_MiB"] = double(QFileInfo(logFile()).size()) / (1 << 20);
}
BENCHMARK_CAPTURE(BM_FindInLog, rare, "kernel_panic> crash")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindInLog, common, "hello")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SearchLogsFirstResults(benchmark::State& state, const char* text)
{
    const QString tree = qEnvironmentVariable("QUVIX_BENCH_TREE");
    if (tree.isEmpty()) {
        state.SkipWithError("QUVIX_BENCH_TREE names no tree of logs");
        return;
    }
    Viewer viewer{tree};
    TForm1& form = *viewer.form;
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    quvix::SearchLogsWindow* window = form.searchLogsWindow();
    settle(300);
    for (auto _ : state) {
        window->SearchText->setText(QString::fromUtf8(text));
        const double cpu = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        qint64 first = -1;
        window->SearchStart->click();
        const double stall = runUntil([&] { return !window->searching(); }, 120000, [&](qint64 now) {
            if (first < 0 && window->results().rowCount() > 0)
                first = now;
        });
        const double done = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(double(first) / 1e9);
        state.counters["first_results_s"] = double(first) / 1e9;
        state.counters["done_s"] = done;
        state.counters["cpu_s"] = processCpuSeconds() - cpu;
        state.counters["longest_stall_ms"] = stall;
        state.counters["matches"] = double(window->results().matchCount());
        settle(200);
    }
}
BENCHMARK_CAPTURE(BM_SearchLogsFirstResults, crash_fixed, "crash fixed")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (logFile().isEmpty()) {
        qWarning("cannot write the benchmark log to the temporary folder");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
