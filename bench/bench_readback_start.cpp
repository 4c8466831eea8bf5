// What Readback's start-up and day steps cost on large inputs: finding the client's key
// in a large Wine hive (the key written last, so the whole file is read), and listing a
// day folder that holds many logs.
#include "LogCatalogue.h"
#include "Registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A hive of about `megabytes` MB: many keys with string, number and binary values, and
// the client's key at the end.
void writeHive(const QString& file, int megabytes)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n");
    QByteArray block;
    for (int i = 0; block.size() < (1 << 20); ++i)
        block += "[Software\\\\Vendor\\\\Product" + QByteArray::number(i) +
                 "] 1700000000\n"
                 "#time=1d9b2c3e4f5a6b7\n"
                 "@=\"C:\\\\Program Files\\\\Vendor\\\\product.exe\"\n"
                 "\"Version\"=dword:00000003\n"
                 "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,\\\n"
                 "  14,15,16,17,18,19,1a,1b,1c,1d,1e,1f\n\n";
    for (int i = 0; i < megabytes; ++i)
        out.write(block);
    out.write("[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n"
              "@=\"C:\\\\Program Files\\\\Quvix\\\\quvix.exe\"\n");
}

void BM_FindClientKeyInLargeHive(benchmark::State& state)
{
    QTemporaryDir prefix;
    const int megabytes = int(state.range(0));
    writeHive(prefix.filePath(QStringLiteral("system.reg")), megabytes);
    qputenv("WINEPREFIX", QFile::encodeName(prefix.path()));
    for (auto _ : state) {
        const QString path =
            quvix::ReadRegistryString(quvix::RegistryRoot::LocalMachine,
                                      QStringLiteral("\\Software\\Tesmor Group\\Quvix"), QString());
        benchmark::DoNotOptimize(path);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(megabytes) * (1 << 20));
}
BENCHMARK(BM_FindClientKeyInLargeHive)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_ListDayFolder(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path day = quvix::fsPath(dir.path()) / "2001_07_03";
    std::filesystem::create_directories(day);
    for (std::int64_t i = 0; i < state.range(0); ++i)
        std::ofstream(day / ("#channel" + std::to_string(i) + ".log")) << "x";
    for (auto _ : state) {
        std::int64_t found = 0;
        quvix::EnumerateFiles(
            day, [&](const std::filesystem::directory_entry&, int) { ++found; }, 0);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListDayFolder)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same folder as the window lists it: sorted by name, letter case aside.
void BM_ListDayLogsSorted(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path day = quvix::fsPath(dir.path()) / "2001_07_03";
    std::filesystem::create_directories(day);
    for (std::int64_t i = 0; i < state.range(0); ++i)
        std::ofstream(day / ((i % 2 ? "#Channel" : "#channel") + std::to_string(i) + ".log"))
            << "x";
    for (auto _ : state) {
        const std::vector<std::filesystem::directory_entry> logs = quvix::listDayLogs(day);
        benchmark::DoNotOptimize(logs.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListDayLogsSorted)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
