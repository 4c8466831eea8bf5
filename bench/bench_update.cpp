// Update with a list of 100,000 entries: splitting alone, `Update --list` end to end
// against a loopback host, and the window's list fill (request, split, rows, statuses,
// one paint of the list). Goal: the entries listed in under a second.

#include "LoopbackServer.h"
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

constexpr int kEntries = 100000;

// A list as a busy update host might serve it: libraries, programs and dictionaries
// under Addons\Spell, with help texts.
const std::string& bigList()
{
    static const std::string list = [] {
        std::string text = "UPDATE\r\n";
        text.reserve(static_cast<size_t>(kEntries) * 150);
        for (int i = 0; i < kEntries; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 3) {
            case 0:
                text += "Add-on " + n + "|addon" + n + ".dll||files.quvix.example|/files/addon" + n
                      + ".dll|" + std::to_string(10 + i % 90) + " KB|Adds feature " + n
                      + " to the chat window.\r\n";
                break;
            case 1:
                text += "Tool " + n + "|tool" + n + ".exe||files.quvix.example|/files/tool" + n
                      + ".exe|" + std::to_string(100 + i % 900) + " KB|A helper program.\r\n";
                break;
            default:
                text += "Dictionary " + n + "|dict" + n + ".dic|Addons\\Spell|files.quvix.example|/files/dict"
                      + n + ".dic|1 MB|Words for the spell checker.\r\n";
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

void BM_CommandLineList(benchmark::State& state)
{
    const QString hostAndPort = QString::fromStdString(host().hostAndPort());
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
}
BENCHMARK(BM_CommandLineList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_WindowListFill(benchmark::State& state)
{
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
}
BENCHMARK(BM_WindowListFill)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
