// The gauge on the status line: what one picture costs, what one progress event of a
// transfer costs, and what a Progress write costs when the shown percentage does not
// change.
#include "KmGauge.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using quvix::TBorderStyle;
using quvix::TKmGauge;
using quvix::TKmGaugeKind;

namespace {

void statusLine(TKmGauge& gauge)
{
    gauge.resize(640, 22);
    gauge.setBorderStyle(TBorderStyle::bsNone);
    gauge.setForeColor(QColor(0, 0, 128));
    gauge.setBackColor(QColor(212, 208, 200));
    gauge.setText(QStringLiteral("Read 1234567 so far"));
}

void BM_RenderStatusLine(benchmark::State& state)
{
    TKmGauge gauge;
    statusLine(gauge);
    gauge.setKind(static_cast<TKmGaugeKind>(state.range(0)));
    gauge.setShowText(state.range(1) != 0);
    gauge.setProgress(37.5f);
    for (auto _ : state)
        benchmark::DoNotOptimize(gauge.render());
}
BENCHMARK(BM_RenderStatusLine)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 1}})
    ->ArgNames({"kind", "text"})
    ->Unit(benchmark::kMicrosecond);

// One progress event of a transfer: new text, new percentage, immediate repaint.
void BM_ProgressEventShown(benchmark::State& state)
{
    TKmGauge gauge;
    statusLine(gauge);
    gauge.show();
    QApplication::processEvents();
    const double total = 100.0 * 1024 * 1024;
    double done = 0;
    for (auto _ : state) {
        done += 16384;
        if (done > total)
            done = 0;
        gauge.setText(QStringLiteral("Read %1 so far").arg(static_cast<qint64>(done)));
        gauge.setProgress(static_cast<float>(done / total * 100));
        gauge.refresh();
    }
}
BENCHMARK(BM_ProgressEventShown)->Unit(benchmark::kMicrosecond);

void BM_ProgressWriteUnchanged(benchmark::State& state)
{
    TKmGauge gauge;
    statusLine(gauge);
    gauge.show();
    QApplication::processEvents();
    gauge.setProgress(50);
    for (auto _ : state)
        gauge.setProgress(50);
}
BENCHMARK(BM_ProgressWriteUnchanged);

} // namespace
