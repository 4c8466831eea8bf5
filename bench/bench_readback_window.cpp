// Readback's real window showing a huge log, as a user meets it: the whole TForm1 on
// the platform it is started on (run it on an X server: see window_bench.sh), a client
// installation in a temporary Wine prefix, and a click on the log in the list.
//
// Measured, each in this one process (so the peak memory is that of one log shown):
// - BM_ClickToDone: from the click to the first screen of the log painted, and to
//   "Done" in the gauge with that screen painted; wall and process CPU time (all
//   threads) to "Done" and until the process is idle, and the process's peak memory;
// - BM_JumpAndRepaint: a jump to any position and its repaint;
// - BM_PageDown: Page Down and its repaint, as the key handler does it;
// - BM_DragThumb: the scroll bar's thumb held and dragged from the top to the bottom
//   in 200 steps, each step painted;
// - BM_WidthChange: the longest time the window does not answer (a 1 ms heartbeat
//   timer's longest gap) after its width changes, while it lays out the log anew;
// - BM_WidthChangeCpu: the process CPU time a width change takes until it is idle.
//
// The log (100 MiB unless QUVIX_BENCH_LOG_MB says otherwise) is generated once into the
// temporary folder and reused; QUVIX_BENCH_LOG names another file to show instead.

#include "ClientInstall.h"
#include "Controls.h"
#include "KmGauge.h"
#include "LogGenerator.h"
#include "TextDisplay.h"
#include "ViewerWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

using quvix::TForm1;
using quvix::TKmGauge;

namespace {

qint64 logBytes()
{
    const int mb = qEnvironmentVariableIntValue("QUVIX_BENCH_LOG_MB");
    return qint64(mb > 0 ? mb : 100) << 20;
}

// The log to show: the file QUVIX_BENCH_LOG names, or the generated one.
QString logFile()
{
    const QString named = qEnvironmentVariable("QUVIX_BENCH_LOG");
    return named.isEmpty() ? quvix::bench::cachedLog(logBytes()) : named;
}

// Peak or current resident memory of the process, in MiB.
double procStatus(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').front().toDouble() /
                   1024.0;
    }
    return 0;
}

// CPU time of the whole process, all threads, in seconds.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time of the calling thread, in seconds.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Notes when the display's viewport and the gauge have finished a paint.
class WatchingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool isPaint = event->type() == QEvent::Paint;
        const bool result = QApplication::notify(receiver, event);
        if (isPaint && display) {
            if (receiver == display->viewport() && display->lineCount() > 0 && screenPainted < 0)
                screenPainted = clock.nsecsElapsed();
            if (receiver == gauge && gauge->text() == QStringLiteral("Done") && donePainted < 0)
                donePainted = clock.nsecsElapsed();
        }
        return result;
    }
    void reset()
    {
        clock.start();
        screenPainted = -1;
        donePainted = -1;
    }

    // The display and the gauge of the window shown.
    quvix::TRichView* display = nullptr;
    TKmGauge* gauge = nullptr;
    QElapsedTimer clock;
    qint64 screenPainted = -1;
    qint64 donePainted = -1;
};

WatchingApplication* app()
{
    return static_cast<WatchingApplication*>(QCoreApplication::instance());
}

// Runs the event loop until the process is idle: a quarter of a second in which it
// took under 5 ms of CPU (or a minute has passed). Returns the CPU time taken before
// that quiet quarter.
double cpuUntilIdle()
{
    const double start = processCpuSeconds();
    QElapsedTimer limit;
    limit.start();
    for (;;) {
        const double before = processCpuSeconds();
        // An event loop of its own sleeps between events (processEvents with a time
        // limit would poll).
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
        if (processCpuSeconds() - before < 0.005 || limit.elapsed() > 60000)
            return before - start;
    }
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A client installation whose logs folder holds today's folder with the log in it (a
// link to the generated file), and the window started on it.
struct Viewer
{
    Viewer()
    {
        quvix::bench::makeClientInstall(dir.path(), logFile());
        form = std::make_unique<TForm1>();
        form->setParameters({"/Q"});
        form->show();
        QApplication::setActiveWindow(form.get());
        list = control<QListWidget>(*form, "LL");
        (void)QTest::qWaitFor([&] { return form->Tag() == 1 && list->count() > 0; }, 10000);
        // What maximising gives under a window manager; a bare X server has none.
        form->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        settle(500);
        app()->display = control<quvix::TRichView>(*form, "RichView1");
        app()->gauge = control<TKmGauge>(*form, "NG");
    }
    ~Viewer()
    {
        app()->display = nullptr;
        app()->gauge = nullptr;
    }

    // Clicks the log; false when it did not show within a minute.
    bool click()
    {
        app()->reset();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(0)).center());
        QElapsedTimer limit;
        limit.start();
        while ((app()->screenPainted < 0 || app()->donePainted < 0) && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        return app()->screenPainted >= 0 && app()->donePainted >= 0;
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    QListWidget* list = nullptr; // the form's list of logs
};

std::unique_ptr<Viewer> viewer;

Viewer& shownViewer()
{
    if (!viewer) {
        viewer = std::make_unique<Viewer>();
        viewer->click();
    }
    return *viewer;
}

void BM_ClickToDone(benchmark::State& state)
{
    viewer = std::make_unique<Viewer>();
    const double before = procStatus("VmHWM:");
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        if (!viewer->click()) {
            state.SkipWithError("the log did not show");
            return;
        }
        const double done = double(std::max(app()->screenPainted, app()->donePainted)) / 1e9;
        state.SetIterationTime(done);
        state.counters["first_screen_s"] = double(app()->screenPainted) / 1e9;
        state.counters["done_s"] = done;
        state.counters["cpu_s"] = processCpuSeconds() - cpu;
        state.counters["cpu_to_idle_s"] = processCpuSeconds() - cpu + cpuUntilIdle();
    }
    state.counters["peak_MiB"] = procStatus("VmHWM:");
    state.counters["peak_before_MiB"] = before;
    state.counters["log_MiB"] = double(QFileInfo(logFile()).size()) / (1 << 20);
    state.counters["lines"] =
        double(control<quvix::TRichView>(*viewer->form, "RichView1")->lineCount());
}
BENCHMARK(BM_ClickToDone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JumpAndRepaint(benchmark::State& state)
{
    quvix::TRichView& view = *control<quvix::TRichView>(*shownViewer().form, "RichView1");
    std::uint64_t i = 1;
    qint64 worst = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        const int max = std::max(1, view.maxVerticalPosition());
        const int position = int((i++ * 2654435761u) % std::uint64_t(max));
        timer.start();
        view.scrollTo(position);
        view.viewport()->repaint();
        const qint64 took = timer.nsecsElapsed();
        worst = std::max(worst, took);
        state.SetIterationTime(double(took) / 1e9);
    }
    state.counters["worst_ms"] = double(worst) / 1e6;
}
BENCHMARK(BM_JumpAndRepaint)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PageDown(benchmark::State& state)
{
    TForm1& form = *shownViewer().form;
    quvix::TRichView& view = *control<quvix::TRichView>(form, "RichView1");
    view.scrollTo(view.maxVerticalPosition() / 3);
    qint64 worst = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        int key = Qt::Key_PageDown;
        form.FormKeyDown(&form, key, Qt::NoModifier);
        view.viewport()->repaint();
        const qint64 took = timer.nsecsElapsed();
        worst = std::max(worst, took);
        state.SetIterationTime(double(took) / 1e9);
    }
    state.counters["worst_ms"] = double(worst) / 1e6;
}
BENCHMARK(BM_PageDown)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DragThumb(benchmark::State& state)
{
    quvix::TRichView& view = *control<quvix::TRichView>(*shownViewer().form, "RichView1");
    QScrollBar* bar = view.verticalScrollBar();
    constexpr int Steps = 200;
    int step = 0;
    qint64 worst = 0;
    double worstCpu = 0;
    int worstStep = 0;
    QElapsedTimer timer;
    bar->setSliderDown(true);
    for (auto _ : state) {
        const int position = int(qint64(bar->maximum()) * (step++ % (Steps + 1)) / Steps);
        const double cpu = threadCpuSeconds();
        timer.start();
        bar->setSliderPosition(position);
        view.viewport()->repaint();
        const qint64 took = timer.nsecsElapsed();
        worst = std::max(worst, took);
        if (threadCpuSeconds() - cpu > worstCpu) {
            worstCpu = threadCpuSeconds() - cpu;
            worstStep = step - 1;
        }
        state.SetIterationTime(double(took) / 1e9);
    }
    bar->setSliderDown(false);
    state.counters["worst_ms"] = double(worst) / 1e6;
    // What the step itself took of the processor: on a busy machine the wall time also
    // holds the time other processes ran.
    state.counters["worst_cpu_ms"] = worstCpu * 1e3;
    state.counters["worst_cpu_step"] = worstStep;
}
BENCHMARK(BM_DragThumb)->Iterations(201)->UseManualTime()->Unit(benchmark::kMillisecond);

// The longest gap between ticks of a 1 ms timer while the window runs for a while.
qint64 longestStall(int ms)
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
    });
    heartbeat.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return std::max(longest, clock.nsecsElapsed() - last);
}

void BM_WidthChange(benchmark::State& state)
{
    TForm1& form = *shownViewer().form;
    const QRect full = form.geometry();
    qint64 worst = 0;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, &form, [&] {
            QRect narrower = full;
            narrower.setWidth(full.width() - (++step % 2 ? 200 : 0));
            form.setGeometry(narrower);
        });
        const qint64 stall = longestStall(3000);
        worst = std::max(worst, stall);
        state.SetIterationTime(double(stall) / 1e9);
    }
    form.setGeometry(full);
    state.counters["worst_stall_ms"] = double(worst) / 1e6;
}
BENCHMARK(BM_WidthChange)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WidthChangeCpu(benchmark::State& state)
{
    TForm1& form = *shownViewer().form;
    const QRect full = form.geometry();
    cpuUntilIdle();
    int step = 0;
    double worst = 0;
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        QRect narrower = full;
        narrower.setWidth(full.width() - (++step % 2 ? 200 : 0));
        form.setGeometry(narrower);
        const double took = processCpuSeconds() - cpu + cpuUntilIdle();
        worst = std::max(worst, took);
        state.SetIterationTime(took);
    }
    form.setGeometry(full);
    cpuUntilIdle();
    state.counters["worst_cpu_ms"] = worst * 1e3;
}
BENCHMARK(BM_WidthChangeCpu)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// "Hide joins, parts, quits and nick changes" on the log shown: the first screen after
// the switch, all hidden (the count has gone through the log), and the memory the hidden
// lines take. The switch is kept in a settings folder of the benchmark's own.
void BM_HideEvents(benchmark::State& state)
{
    Viewer& shown = shownViewer();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       shown.dir.filePath(QStringLiteral("config")));
    TForm1& form = *shown.form;
    QAction& hide = *control<QAction>(form, "HideEvents1");
    quvix::TRichView& view = *control<quvix::TRichView>(form, "RichView1");
    for (auto _ : state) {
        if (hide.isChecked())
            hide.trigger(); // off again, outside the time
        settle(200);
        const double rss = procStatus("VmRSS:");
        const double cpu = processCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        hide.trigger();
        view.viewport()->repaint();
        const qint64 firstScreen = timer.nsecsElapsed();
        // All hidden once the status line no longer says the count goes on.
        auto* label = control<QLabel>(form, "HiddenLines1");
        while (label->text().contains(QStringLiteral(" ...")) && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        const qint64 all = timer.nsecsElapsed();
        state.SetIterationTime(double(all) / 1e9);
        state.counters["first_screen_s"] = double(firstScreen) / 1e9;
        state.counters["all_hidden_s"] = double(all) / 1e9;
        state.counters["cpu_s"] = processCpuSeconds() - cpu;
        state.counters["hidden_lines"] = double(form.hiddenLineCount());
        state.counters["rss_growth_MiB"] = procStatus("VmRSS:") - rss;
    }
    if (hide.isChecked())
        hide.trigger();
}
BENCHMARK(BM_HideEvents)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    WatchingApplication application(argc, argv);
    if (logFile().isEmpty()) {
        qWarning("cannot write the benchmark log to the temporary folder");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    viewer.reset();
    return 0;
}
