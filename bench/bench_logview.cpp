// The parts of showing a huge log, on Qt's offscreen platform: the index, a layout of
// every line, the line reader, the renderer and the text the search looks through. (What a user
// meets, the window on an X server, is bench_readback_window.)
//
// The log (100 MiB unless QUVIX_BENCH_LOG_MB says otherwise) is generated once into the
// temporary folder and reused.

#include "ControlCodes.h"
#include "LogFile.h"
#include "LogFileSource.h"
#include "LogGenerator.h"
#include "LogLines.h"
#include "LogReader.h"
#include "ShownText.h"
#include "TextDisplay.h"
#include "TextLayout.h"
#include "TextStyles.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// The viewer's display and styles, at about the size of a maximised window.
struct Viewer
{
    Viewer()
    {
        for (int i = 0; i < StyleOffset; ++i)
            styles.AddTextStyle();
        createGeneratedStyles(styles);
        QFont font(QStringLiteral("Quvix"));
        font.setPixelSize(12);
        buildTextStyles(styles, font);
        view.setStyle(&styles);
        view.resize(1024, 700);
        view.show();
        QApplication::processEvents();
    }
    TRVStyle styles;
    TRichView view;
};

std::shared_ptr<LogFileSource> indexedLog()
{
    LogFile file;
    if (file.open(logPath().toStdString()) != LogFile::Open::Opened)
        return {};
    auto source = std::make_shared<LogFileSource>(std::move(file), LogModes{});
    source->indexMore(-1);
    return source;
}

// The index of the whole log: what "Reading ..." does.
void BM_IndexLog(benchmark::State& state)
{
    std::shared_ptr<LogFileSource> source;
    for (auto _ : state) {
        source = indexedLog();
        if (!source)
            state.SkipWithError("log not readable");
    }
    state.SetBytesProcessed(state.iterations() * logBytes());
    state.counters["lines"] = double(source ? source->lineCount() : 0);
    state.counters["index_MiB"] = source ? double(source->index().memoryUsed()) / (1 << 20) : 0;
}
BENCHMARK(BM_IndexLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every line laid out at the display's width, one after the other: what the display
// would cost if it worked out the exact row count of the whole log (it lays out only
// the lines around the view).
void BM_LayOutWholeLog(benchmark::State& state)
{
    Viewer viewer;
    const std::shared_ptr<LogFileSource> source = indexedLog();
    layout::StyleSet styles;
    styles.snapshot(&viewer.styles, source->stylesInUse());
    const layout::Fixed avail =
        layout::Fixed(viewer.view.viewport()->width() - 2 * TRichView::Margin) * layout::FixedOne;
    std::uint64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (qsizetype line = 0; line < source->lineCount(); ++line)
            rows += layout::countRows(source->line(line), styles, avail);
    }
    state.SetBytesProcessed(state.iterations() * logBytes());
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_LayOutWholeLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
        for (const QByteArrayView line : lines.lines) {
            // As the display renders a log line: the stamp cut, then the line.
            const QByteArrayView shown = cutTimeStamp(line);
            if (formatted)
                AddFormattedLine(sink, shown);
            else
                AddPlainLine(sink, shown);
        }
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

// The text of the whole log as the search and the text export make it (codes and time
// stamps out), in one pass; 64 bytes at a time where the processor can, and bytewise.
void shownTextOfAll(benchmark::State& state, TextWay way)
{
    QFile file(logPath());
    file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QByteArray data = file.readAll();
    std::vector<char> out(std::size_t(data.size() + ShownTextSlack));
    char* end = nullptr;
    for (auto _ : state) {
        end = writeShownLines(out.data(), data, true, LogModes{}, way);
        benchmark::DoNotOptimize(end);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_ShownText(benchmark::State& state)
{
    shownTextOfAll(state, TextWay::Best);
}
BENCHMARK(BM_ShownText)->Unit(benchmark::kMillisecond);

void BM_ShownTextBytewise(benchmark::State& state)
{
    shownTextOfAll(state, TextWay::Bytewise);
}
BENCHMARK(BM_ShownTextBytewise)->Unit(benchmark::kMillisecond);

// Every line break of the log found, with each vector width the processor has: the
// loop under the index. The argument is the SimdLevel.
void BM_FindLineBreaks(benchmark::State& state)
{
    const auto level = SimdLevel(state.range(0));
    state.SetLabel(simdLevelName(level));
    if (!simdLevelSupported(level)) {
        state.SkipWithError("not on this processor");
        return;
    }
    QFile file(logPath());
    file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QByteArray data = file.readAll();
    qint64 breaks = 0;
    for (auto _ : state) {
        breaks = 0;
        const char* end = data.constData() + data.size();
        for (const char* p = data.constData();; ++p) {
            p = findLineBreak(p, end, level);
            if (p == end)
                break;
            ++breaks;
        }
        benchmark::DoNotOptimize(breaks);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    state.counters["breaks"] = double(breaks);
}
BENCHMARK(BM_FindLineBreaks)->Unit(benchmark::kMillisecond)->DenseRange(0, 3);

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
    return 0;
}
