// Finding in Readback's real window, as a user meets it: the whole TForm1 on the platform
// it is started on (run it on an X server: see search_bench.sh), a client installation in
// a temporary Wine prefix whose logs folder is a generated tree of days.
//
// Measured:
// - BM_FindInLog: the log shown (QUVIX_BENCH_LOG, or one of QUVIX_BENCH_LOG_MB MiB, 100
//   by default, generated), Ctrl+F
//   and a text typed: the time until every match is counted ("N of M" final), the
//   window's longest stall meanwhile (a 1 ms heartbeat timer's longest gap), and the
//   process's CPU time;
// - BM_OnlyMatchingLines: the same log, the find bar open, and "Only matching lines"
//   ticked: after the text was counted (toggle) or with the text typed while ticked
//   (typed). The time until the first matching lines are painted and until every one
//   is in and painted, the process's CPU time, the bytes the list of matching lines
//   holds a line, and how much the process's resident memory grew beyond the window
//   showing the whole log (and, toggled, beyond it with the text already counted);
// - BM_OnlyMatchingPageDown: Page Down through the lines holding "hello", each page
//   painted: its time and CPU time;
// - BM_SearchLogsFirstResults: File > Search logs on the tree (QUVIX_BENCH_TREE), a text
//   and Search: the time until the first results are in the list and until the search
//   is done, the matches, and the process's CPU time (all threads).

#include "ClientInstall.h"
#include "Controls.h"
#include "FindBar.h"
#include "KmGauge.h"
#include "LogGenerator.h"
#include "SearchLogsWindow.h"
#include "TextDisplay.h"
#include "TextSearch.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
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

#include <algorithm>
#include <functional>
#include <memory>

using quvix::TForm1;
using quvix::TKmGauge;

namespace {

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The log shown: QUVIX_BENCH_LOG, or one generated of QUVIX_BENCH_LOG_MB (100 MiB).
QString logFile()
{
    const QString named = qEnvironmentVariable("QUVIX_BENCH_LOG");
    const int mb = qEnvironmentVariableIntValue("QUVIX_BENCH_LOG_MB");
    return named.isEmpty() ? quvix::bench::cachedLog(qint64(mb > 0 ? mb : 100) << 20) : named;
}

// Resident memory of the process now, in bytes.
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() * 1024.0;
    }
    return 0;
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
double runUntil(const std::function<bool()>& done, int limitMs,
                const std::function<void(qint64)>& tick = {})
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

// Shows the folder's log and waits until it is read; false, with the benchmark skipped,
// when it is not.
bool showLog(TForm1& form, benchmark::State& state, int timeoutMs)
{
    control<QListWidget>(form, "LL")->setCurrentRow(0);
    TKmGauge* gauge = control<TKmGauge>(form, "NG");
    if (QTest::qWaitFor([&] { return gauge->text() == QStringLiteral("Done"); }, timeoutMs))
        return true;
    state.SkipWithError("the log did not show");
    return false;
}

void BM_FindInLog(benchmark::State& state, const char* text)
{
    Viewer viewer{QString()};
    TForm1& form = *viewer.form;
    if (!showLog(form, state, 60000))
        return;
    settle(300);
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* findText = control<QLineEdit>(form, "FindText");
    for (auto _ : state) {
        findText->clear();
        settle(50);
        const double cpu = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        findText->setText(QString::fromUtf8(text));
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
BENCHMARK_CAPTURE(BM_FindInLog, rare, "kernel_panic> crash")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindInLog, common, "hello")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Calls back after each paint of the watched widget is done.
class AfterPaint : public QObject
{
public:
    explicit AfterPaint(std::function<void()> painted) : painted_(std::move(painted)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { painted_(); });
        return false;
    }

private:
    std::function<void()> painted_;
};

void BM_OnlyMatchingLines(benchmark::State& state, const char* text, bool typedWhileOn)
{
    Viewer viewer{QString()};
    TForm1& form = *viewer.form;
    if (!showLog(form, state, 120000))
        return;
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    settle(500);
    QLineEdit* findText = control<QLineEdit>(form, "FindText");
    QCheckBox* onlyMatching = control<QCheckBox>(form, "OnlyMatching");
    quvix::TRichView& filtered = *control<quvix::TRichView>(form, "FilterView1");
    QElapsedTimer clock;
    qint64 firstPainted = -1;
    qint64 lastPainted = -1;
    AfterPaint watch([&] {
        if (filtered.isVisible() && filtered.lineCount() > 0) {
            lastPainted = clock.nsecsElapsed();
            if (firstPainted < 0)
                firstPainted = lastPainted;
        }
    });
    filtered.viewport()->installEventFilter(&watch);
    // Resident memory beyond the window showing the whole log, in the first round (later
    // rounds reuse what the allocator kept).
    form.setOnlyMatching(false);
    findText->clear();
    settle(300);
    const double wholeLog = residentBytes();
    double growth = -1;
    double beyondCount = -1;
    for (auto _ : state) {
        form.setOnlyMatching(false);
        findText->clear();
        settle(300);
        if (typedWhileOn) {
            form.setOnlyMatching(true);
        } else {
            findText->setText(QString::fromUtf8(text));
            (void)runUntil([&] { return !form.textSearch().counting(); }, 120000);
        }
        settle(300);
        firstPainted = lastPainted = -1;
        const double atToggle = residentBytes();
        const double cpu = processCpuSeconds();
        clock.start();
        if (typedWhileOn)
            findText->setText(QString::fromUtf8(text));
        else
            onlyMatching->click();
        const double stall =
            runUntil([&] { return firstPainted >= 0 && !form.textSearch().counting(); }, 120000);
        const qint64 counted = clock.nsecsElapsed();
        settle(100); // the last lines painted
        const double all = double(std::max(counted, lastPainted)) / 1e9;
        state.SetIterationTime(double(firstPainted) / 1e9);
        const auto lines = double(form.textSearch().foundLines());
        state.counters["first_lines_s"] = double(firstPainted) / 1e9;
        state.counters["all_lines_s"] = all;
        state.counters["cpu_s"] = processCpuSeconds() - cpu;
        state.counters["longest_stall_ms"] = stall;
        state.counters["lines"] = lines;
        state.counters["list_B_per_line"] =
            double(form.textSearch().found().memoryUsed()) / std::max(1.0, lines);
        if (growth < 0) {
            growth = residentBytes() - wholeLog;
            beyondCount = residentBytes() - atToggle;
        }
        // toggle: beyond the window with the same text counted in the find bar.
        state.counters["rss_beyond_count_MiB"] = beyondCount / (1 << 20);
        state.counters["rss_growth_MiB"] = growth / (1 << 20);
        state.counters["rss_growth_B_per_line"] = growth / std::max(1.0, lines);
    }
    state.counters["log_MiB"] = double(QFileInfo(logFile()).size()) / (1 << 20);
}
// Page Down through the matching lines, as the key handler does it, each page painted.
void BM_OnlyMatchingPageDown(benchmark::State& state)
{
    Viewer viewer{QString()};
    TForm1& form = *viewer.form;
    if (!showLog(form, state, 120000))
        return;
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    control<QLineEdit>(form, "FindText")->setText(QStringLiteral("hello"));
    (void)runUntil([&] { return !form.textSearch().counting(); }, 120000);
    settle(300);
    quvix::TRichView& filtered = *control<quvix::TRichView>(form, "FilterView1");
    filtered.scrollTo(filtered.maxVerticalPosition() / 3);
    qint64 worst = 0;
    double cpuTotal = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        timer.start();
        int key = Qt::Key_PageDown;
        form.FormKeyDown(&form, key, Qt::NoModifier);
        filtered.viewport()->repaint();
        const qint64 took = timer.nsecsElapsed();
        cpuTotal += processCpuSeconds() - cpu;
        worst = std::max(worst, took);
        state.SetIterationTime(double(took) / 1e9);
    }
    state.counters["worst_ms"] = double(worst) / 1e6;
    state.counters["cpu_ms_per_page"] = cpuTotal * 1e3 / double(state.iterations());
}
BENCHMARK(BM_OnlyMatchingPageDown)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_OnlyMatchingLines, toggle_common, "hello", false)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OnlyMatchingLines, typed_common, "hello", true)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OnlyMatchingLines, typed_rare, "kernel_panic> crash", true)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
    QLineEdit* searchText = control<QLineEdit>(*window, "SearchText");
    QPushButton* searchStart = control<QPushButton>(*window, "SearchStart");
    settle(300);
    for (auto _ : state) {
        searchText->setText(QString::fromUtf8(text));
        const double cpu = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        qint64 first = -1;
        searchStart->click();
        const double stall = runUntil([&] { return !window->searching(); }, 120000,
                                      [&](qint64 now) {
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
