// Showing a huge log: the whole read into the display (click to "Done" with the first
// screen painted) with the process's peak memory, a page scroll and repaint anywhere,
// the layout alone, and the reader and the renderer alone.
//
// The log (100 MiB unless QUVIX_BENCH_LOG_MB says otherwise) is generated once into the
// temporary folder and reused.

#include "ControlCodes.h"
#include "KmGauge.h"
#include "LogGenerator.h"
#include "LogReader.h"
#include "LogView.h"
#include "TextDisplay.h"
#include "TextStyles.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

using namespace quvix;

namespace {

qint64 logBytes()
{
    const int mb = qEnvironmentVariableIntValue("QUVIX_BENCH_LOG_MB");
    return qint64(mb > 0 ? mb : 100) << 20;
}

const QString& logPath()
{
    static const QString path = bench::cachedLog(logBytes());
    return path;
}

// Peak and current resident memory of the process, in MiB.
double procStatus(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

// Time this thread has run, in milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The viewer's display, styles and gauge, at about the size of a maximised window.
struct Viewer
{
    Viewer()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view = new TRichView);
        layout->addWidget(gauge = new TKmGauge);
        for (int i = 0; i < StyleOffset; ++i)
            styles.AddTextStyle();
        createGeneratedStyles(styles);
        QFont font(QStringLiteral("Quvix"));
        font.setPixelSize(12);
        buildTextStyles(styles, font);
        view->setStyle(&styles);
        window.resize(1024, 700);
        window.show();
        QApplication::processEvents();
    }
    bool show()
    {
        return showLog(logPath().toStdString(), *view, *gauge, {[] { return true; }, [] { return false; }});
    }

    QWidget window;
    TRichView* view = nullptr;
    TKmGauge* gauge = nullptr;
    TRVStyle styles;
};

// Made on first use, gone before the application object.
std::unique_ptr<Viewer> sharedViewer;

Viewer& loadedViewer()
{
    if (!sharedViewer) {
        sharedViewer = std::make_unique<Viewer>();
        sharedViewer->show();
    }
    return *sharedViewer;
}

void BM_ShowLog(benchmark::State& state)
{
    const double before = procStatus("VmHWM:");
    Viewer viewer;
    for (auto _ : state) {
        if (!viewer.show())
            state.SkipWithError("log not readable");
    }
    state.SetBytesProcessed(state.iterations() * logBytes());
    state.counters["peak_MiB"] = procStatus("VmHWM:");
    state.counters["peak_before_MiB"] = before;
    state.counters["content_MiB"] = double(viewer.view->memoryUsed()) / (1 << 20);
    state.counters["rows"] = double(viewer.view->formattedRowCount());
    state.counters["lines"] = double(viewer.view->lineCount());
    state.counters["width"] = viewer.view->viewport()->width();
}
BENCHMARK(BM_ShowLog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PageScrollAndRepaint(benchmark::State& state)
{
    Viewer& viewer = loadedViewer();
    TRichView& view = *viewer.view;
    const int max = view.maxVerticalPosition();
    std::uint64_t i = 0;
    qint64 worst = 0;
    double worstCpu = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        const int position = int((i++ * 2654435761u) % std::uint64_t(std::max(1, max)));
        const double cpu = threadCpuMs();
        timer.start();
        view.scrollTo(position);
        view.viewport()->repaint();
        worst = std::max(worst, timer.nsecsElapsed());
        worstCpu = std::max(worstCpu, threadCpuMs() - cpu);
    }
    // Wall time suffers from whatever else the machine runs; the thread's own time
    // does not.
    state.counters["worst_ms"] = double(worst) / 1e6;
    state.counters["worst_cpu_ms"] = worstCpu;
}
BENCHMARK(BM_PageScrollAndRepaint)->Unit(benchmark::kMillisecond);

// A single 50 MiB line with a code every few words: millions of runs on one line.
const QString& giantLinePath()
{
    static const QString path = [] {
        const QString file = QDir::temp().filePath(QStringLiteral("quvix-bench-giant-line.log"));
        if (QFileInfo(file).size() < (50 << 20)) {
            QFile out(file);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            const QByteArray piece = "some words \x03" "4,2here\x03 and \x02there\x02 ";
            out.write(piece.repeated((50 << 20) / piece.size() + 1));
        }
        return file;
    }();
    return path;
}

void BM_GiantLineShowAndScroll(benchmark::State& state)
{
    Viewer viewer;
    QElapsedTimer timer;
    qint64 worstPaint = 0;
    qint64 show = 0;
    for (auto _ : state) {
        timer.start();
        showLog(giantLinePath().toStdString(), *viewer.view, *viewer.gauge,
                {[] { return true; }, [] { return false; }});
        show = timer.nsecsElapsed();
        const int max = viewer.view->maxVerticalPosition();
        for (int i = 0; i < 50; ++i) {
            timer.start();
            viewer.view->scrollTo(int((std::uint64_t(i) * 2654435761u) % std::uint64_t(std::max(1, max))));
            viewer.view->viewport()->repaint();
            worstPaint = std::max(worstPaint, timer.nsecsElapsed());
        }
    }
    state.counters["show_ms"] = double(show) / 1e6;
    state.counters["worst_paint_ms"] = double(worstPaint) / 1e6;
    state.counters["rows"] = double(viewer.view->formattedRowCount());
    state.counters["peak_MiB"] = procStatus("VmHWM:");
}
BENCHMARK(BM_GiantLineShowAndScroll)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Format(benchmark::State& state)
{
    TRichView& view = *loadedViewer().view;
    for (auto _ : state)
        view.format();
    state.SetBytesProcessed(state.iterations() * logBytes());
}
BENCHMARK(BM_Format)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadLines(benchmark::State& state)
{
    for (auto _ : state) {
        QFile file(logPath());
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        LogReader reader(file);
        QByteArrayView line;
        qint64 lines = 0;
        while (reader.next(line))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * logBytes());
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

// The renderer alone, on lines already in memory.
class CountingSink final : public RunSink
{
public:
    void addNL(QByteArrayView text, int style) override { bytes += text.size() + style; }
    void add(QByteArrayView text, int style) override { bytes += text.size() + style; }
    qint64 bytes = 0;
};

struct Lines
{
    QByteArray data;
    std::vector<QByteArrayView> lines;
};

const Lines& linesInMemory()
{
    static const Lines lines = [] {
        Lines l;
        QFile file(logPath());
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        l.data.reserve(file.size());
        LogReader reader(file);
        QByteArrayView line;
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        while (reader.next(line)) {
            spans.emplace_back(l.data.size(), line.size());
            l.data.append(line);
        }
        for (const auto& [at, length] : spans)
            l.lines.emplace_back(l.data.constData() + at, length);
        return l;
    }();
    return lines;
}

void renderAll(benchmark::State& state, bool formatted)
{
    const Lines& lines = linesInMemory();
    CountingSink sink;
    for (auto _ : state) {
        for (const QByteArrayView line : lines.lines)
            renderLogLine(sink, line, formatted, false);
    }
    benchmark::DoNotOptimize(sink.bytes);
    state.SetBytesProcessed(state.iterations() * lines.data.size());
    state.counters["lines"] = double(lines.lines.size());
}

void BM_RenderFormatted(benchmark::State& state)
{
    renderAll(state, true);
}
BENCHMARK(BM_RenderFormatted)->Unit(benchmark::kMillisecond);

void BM_RenderPlain(benchmark::State& state)
{
    renderAll(state, false);
}
BENCHMARK(BM_RenderPlain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (logPath().isEmpty()) {
        qWarning("cannot write the benchmark log to the temporary folder");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedViewer.reset();
    return 0;
}
