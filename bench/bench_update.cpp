// Update with a list of 1,000,000 entries (about 60 MB, under the 64 MiB bound):
// splitting alone, `Update --list` end to end against a loopback host, and the
// window's list fill (request, split, rows, statuses, one paint of the list). Goal: the
// entries listed in under a second. list_bench.sh measures `Update --list`'s memory.

#include "Controls.h"
#include "LoopbackServer.h"
#include "Prompt.h"
#include "UpdateList.h"
#include "UpdateListModel.h"
#include "UpdateWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quvix;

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
                text += "Add-on " + n + "|a" + n + ".dll||dl.example|/a" + n + ".dll|" +
                        std::to_string(10 + i % 90) + " KB|A feature.\r\n";
                break;
            case 1:
                text += "Tool " + n + "|t" + n + ".exe||dl.example|/t" + n + ".exe|" +
                        std::to_string(100 + i % 900) + " KB|\r\n";
                break;
            default:
                text += "Words " + n + "|d" + n + ".dic|Addons\\Spell|dl.example|/d" + n +
                        ".dic|1 MB|Words.\r\n";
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
        ParsedUpdateList parsed = parseUpdateList(body);
        if (parsed.rows.size() != static_cast<size_t>(kEntries))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["entries"] = kEntries;
}
BENCHMARK(BM_SplitList)->Unit(benchmark::kMillisecond);

// One run of a program with its output thrown away: its wall time and its own CPU
// time. (Its peak memory is measured by list_bench.sh: a child of this large process
// would report this process's memory as its own peak.)
struct ChildRun
{
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

ChildRun runChild(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    ChildRun run;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) == child) {
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const auto seconds = [](const timeval& t) {
                return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
            };
            run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        }
    }
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

void BM_CommandLineList(benchmark::State& state)
{
    const std::string hostAndPort = host().hostAndPort();
    double cpu = 0;
    for (auto _ : state) {
        const ChildRun run = runChild({UPDATE_PROGRAM, "--list", hostAndPort, "/big.txt"});
        if (!run.ok)
            state.SkipWithError("Update --list failed");
        state.SetIterationTime(run.wallSeconds);
        cpu += run.cpuSeconds;
    }
    state.counters["entries"] = kEntries;
    state.counters["list_MB"] = static_cast<double>(bigList().size()) / 1e6;
    // The program's own CPU time per run, which the machine's load does not inflate.
    state.counters["update_cpu_ms"] = cpu * 1000.0 / static_cast<double>(state.iterations());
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
    const HostAddress hostAndPort =
        HostAddress::parse(QString::fromStdString(host().hostAndPort()));
    for (auto _ : state) {
        window.rows().clear();
        window.runCommand([&] { window.PerformUpgrade(hostAndPort, QStringLiteral("/big.txt")); });
        control<QTreeView>(window, "ListView1")->viewport()->repaint();
        if (window.rows().rowCount() != kEntries)
            state.SkipWithError("wrong row count");
    }
    state.counters["entries"] = kEntries;
    quvix::setBoxHandler(nullptr);
}
BENCHMARK(BM_WindowListFill)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
