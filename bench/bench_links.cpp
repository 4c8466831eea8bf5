// What finding links adds to painting a screen: the display looks for links in each
// line it paints (about 60 on a 1280 x 1024 screen), so a screen of realistic lines and
// a screen of long lines full of addresses are timed here, the time per screen.

#include "LinkFinder.h"
#include "LogGenerator.h"
#include "ShownText.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int ScreenLines = 60;

// The shown text of the first lines of the generated 100 MiB log.
const std::vector<std::string>& realisticLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        QFile file(quvix::bench::cachedLog(qint64(100) << 20));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        while (out.size() < 60000 && !file.atEnd()) {
            QByteArray line = file.readLine();
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            std::string shown;
            quvix::appendShownLines(shown, line, true, quvix::LogModes{});
            out.push_back(std::move(shown));
        }
        return out;
    }();
    return lines;
}

void screens(benchmark::State& state, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < ScreenLines; ++i, at = (at + 1) % lines.size()) {
            const std::string& line = lines[at];
            found +=
                quvix::findLinks(QByteArrayView(line.data(), qsizetype(line.size())), true).size();
        }
    }
    state.counters["links_per_screen"] = benchmark::Counter(
        double(found) / double(state.iterations()), benchmark::Counter::kDefaults);
}

void BM_RealisticScreen(benchmark::State& state)
{
    if (realisticLines().empty()) {
        state.SkipWithError("no generated log");
        return;
    }
    screens(state, realisticLines());
}
BENCHMARK(BM_RealisticScreen)->Unit(benchmark::kMicrosecond);

void BM_ScreenFullOfLinks(benchmark::State& state)
{
    std::string line;
    while (line.size() < 2000)
        line += "see https://example.org/a/long/path?q=1&r=2, and www.example.com. ";
    screens(state, std::vector<std::string>(ScreenLines, line));
}
BENCHMARK(BM_ScreenFullOfLinks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
