// Go to a time of day on a 1 GiB log: the search by the lines' stamps that View > Go to
// runs, on the log's index as the window holds it once the log is read. The log (one
// day, a stamp with seconds on every line, about 100 bytes a line; QUVIX_BENCH_LOG_MB
// sets its size) is written once into the temporary folder and reused.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUVIX_BUILD_BENCH=ON
//   cmake --build build-bench --target bench_go_to && build-bench/bench/bench_go_to

#include "LogFile.h"
#include "LogFileSource.h"
#include "LogTimeSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

using namespace quvix;

namespace {

qint64 logBytes()
{
    const int mb = qEnvironmentVariableIntValue("QUVIX_BENCH_LOG_MB");
    return qint64(mb > 0 ? mb : 1024) << 20;
}

// A day's log of the given size: the stamps climb from 00:00:00 to 23:59:59 evenly.
QString dayLog(qint64 bytes)
{
    const QString path =
        QDir::temp().filePath(QStringLiteral("quvix-bench-day-%1.log").arg(bytes >> 20));
    if (QFileInfo(path).size() >= bytes)
        return path;
    QFile out(path + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly))
        return {};
    std::mt19937 random(2026);
    const char* words[] = {"so", "the", "log", "viewer", "shows", "it", "now", "maybe", "lunch"};
    const qint64 lineBytes = 100; // about
    const qint64 lines = bytes / lineBytes;
    QByteArray block;
    char stamp[16];
    for (qint64 i = 0; i < lines; ++i) {
        const int seconds = int(i * 86'400 / lines);
        std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d] ", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
        const qsizetype lineStart = block.size();
        block += stamp;
        block += "<nick" + QByteArray::number(int(random() % 40)) + "> ";
        while (block.size() - lineStart < lineBytes - 6)
            block += QByteArray(words[random() % std::size(words)]) + ' ';
        block += "\r\n";
        if (block.size() >= (1 << 20)) {
            out.write(block);
            block.clear();
        }
    }
    out.write(block);
    out.close();
    QFile::remove(path);
    QFile::rename(out.fileName(), path);
    return path;
}

std::shared_ptr<LogFileSource> indexedLog()
{
    static std::shared_ptr<LogFileSource> source = [] {
        LogFile file;
        if (file.open(dayLog(logBytes()).toStdString()) != LogFile::Open::Opened)
            return std::shared_ptr<LogFileSource>();
        auto log = std::make_shared<LogFileSource>(std::move(file), LogModes{});
        while (log->indexMore(-1)) {
        }
        return log;
    }();
    return source;
}

// Go to a time: the line found, as the window asks for it.
void GoToATime(benchmark::State& state)
{
    const std::shared_ptr<LogFileSource> source = indexedLog();
    if (!source) {
        state.SkipWithError("the log could not be written or opened");
        return;
    }
    const int seconds = int(state.range(0));
    qint64 reads = 0;
    for (auto _ : state) {
        const TimeFound found = findTime(source->lineCount(), seconds, [&](qsizetype i) {
            ++reads;
            return stampSeconds(source->logLineStart(i, StampBytes));
        });
        benchmark::DoNotOptimize(found.line);
    }
    state.counters["lines"] = double(source->lineCount());
    state.counters["stamps read"] =
        benchmark::Counter(double(reads), benchmark::Counter::kAvgIterations);
}
// 00:00:30, 09:15:07, 14:30 and 23:59:59 (among the last lines).
BENCHMARK(GoToATime)->Arg(30)->Arg(33'307)->Arg(52'200)->Arg(86'399)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
