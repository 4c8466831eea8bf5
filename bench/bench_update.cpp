// Update with a list of 1,000,000 entries (about 60 MB, under the 64 MiB bound):
// splitting alone, `Update --list` end to end against a loopback host with its peak
// memory, and the window's list fill (request, split, rows, statuses, one paint of the
// list). Goals: the entries listed in under a second, in under 250 MB, and parsing
// needing at most twice the list's size.

#include "LoopbackServer.h"
#include "Prompt.h"
#include "UpdateList.h"
#include "UpdateListModel.h"
#include "qvUpdate.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <chrono>

#include <sys/resource.h>
#include <string>

namespace {

constexpr int kEntries = 1000000;

// A list as a busy update host might serve it: libraries, programs and dictionaries
// under Addons\Spell, some with help texts, short enough that a million fit the bound.
const std::string& bigList()
{
    static const std::string list = [] {
        std::string text = "UPDATE\r\n";
        text.reserve(static_cast<size_t>(kEntries) * 64);
        for (int i = 0; i < kEntries; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 3) {
            case 0:
                text += "Add-on " + n + "|a" + n + ".dll||dl.example|/a" + n + ".dll|"
                      + std::to_string(10 + i % 90) + " KB|A feature.\r\n";
                break;
            case 1:
                text += "Tool " + n + "|t" + n + ".exe||dl.example|/t" + n + ".exe|"
                      + std::to_string(100 + i % 900) + " KB|\r\n";
                break;
            default:
                text += "Words " + n + "|d" + n + ".dic|Addons\\Spell|dl.example|/d" + n
                      + ".dic|1 MB|Words.\r\n";
                break;
            }
        }
        return text;
    }();
    return list;
}

LoopbackServer& host()
{
    static LoopbackServer* server = [] {
        auto* s = new LoopbackServer;
        s->server().Get("/big.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(bigList(), "text/plain");
        });
        s->server().Get("/small.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("UPDATE\r\nTool|t.exe||dl.example|/t.exe|1 KB|\r\n", "text/plain");
        });
        s->start();
        return s;
    }();
    return *server;
}

void BM_SplitList(benchmark::State& state)
{
    const QByteArray body = QByteArray::fromStdString(bigList());
    for (auto _ : state) {
        ParsedUpdateList parsed = ParseUpdateList(body);
        if (parsed.rows.size() != static_cast<size_t>(kEntries))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["entries"] = kEntries;
}
BENCHMARK(BM_SplitList)->Unit(benchmark::kMillisecond);

// CPU seconds used by finished child processes so far.
double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The largest peak memory of any finished child process so far, in MB.
double childPeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
}

bool listTo(const QString& hostAndPort, const QString& document)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(UPDATE_PROGRAM), {QStringLiteral("--list"), hostAndPort, document});
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

void BM_CommandLineList(benchmark::State& state)
{
    const QString hostAndPort = QString::fromStdString(host().hostAndPort());
    // The program's own memory with a list of one entry, before the big list's runs.
    if (!listTo(hostAndPort, QStringLiteral("/small.txt")))
        state.SkipWithError("Update --list failed");
    const double baseline = childPeakMegabytes();
    const double cpuBefore = childCpuSeconds();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        const auto start = std::chrono::steady_clock::now();
        process.start(QStringLiteral(UPDATE_PROGRAM),
                      {QStringLiteral("--list"), hostAndPort, QStringLiteral("/big.txt")});
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            state.SkipWithError("Update --list failed");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["entries"] = kEntries;
    // The program's own CPU time per run, which the machine's load does not inflate.
    state.counters["update_cpu_ms"] =
        (childCpuSeconds() - cpuBefore) * 1000.0 / static_cast<double>(state.iterations());
    // Peak memory of the whole process, and what the list added to a one-entry run,
    // beside the list's own size.
    const double listMegabytes = static_cast<double>(bigList().size()) / 1e6;
    state.counters["list_MB"] = listMegabytes;
    state.counters["peak_MB"] = childPeakMegabytes();
    state.counters["peak_over_one_entry_MB"] = childPeakMegabytes() - baseline;
    state.counters["that_per_list_size"] = (childPeakMegabytes() - baseline) / listMegabytes;
}
BENCHMARK(BM_CommandLineList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_WindowListFill(benchmark::State& state)
{
    // A box would wait for a click: it ends the benchmark instead.
    quvix::setBoxHandler([&state](const quvix::BoxRequest& box) {
        state.SkipWithError(box.text.toStdString().c_str());
        return true;
    });
    QTemporaryDir programDir;
    TfUpdate window(nullptr, programDir.path());
    window.show();
    QCoreApplication::processEvents();
    const QString hostAndPort = QString::fromStdString(host().hostAndPort());
    for (auto _ : state) {
        window.rows().clear();
        window.runCommand([&] { window.PerformUpgrade(hostAndPort, QStringLiteral("/big.txt")); });
        window.ListView1->viewport()->repaint();
        if (window.rows().rowCount() != kEntries)
            state.SkipWithError("wrong row count");
    }
    state.counters["entries"] = kEntries;
    quvix::setBoxHandler(nullptr);
}
BENCHMARK(BM_WindowListFill)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
