// The statistics of a signal line on a live poll: one point appended to a
// series of n points, then the line's columns shown again. Kept statistics
// cost the same for 1k and 100k points; a scan of the whole series (what the
// live poll once did) grows with the series.
#include "platform/chart/chart_model.h"
#include "vizirad/main/signal_table.h"

#include <benchmark/benchmark.h>


#include <cmath>

namespace vz {
namespace {

void Fill(ChartSeries& s, int n)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < n; ++i) {
        xs.push_back(45000 + i / 8640.0);
        ys.push_back(20 + 5 * std::sin(i / 300.0));
    }
    s.Assign(std::move(xs), std::move(ys));
}

void LiveAppend(benchmark::State& state, bool kept)
{
    const int n = int(state.range(0));
    ChartModel model;
    ChartSeries& s = model.AddSeries(SeriesKind::Line);
    SignalTable table;
    const QString format = LineTimeFormat();
    SeriesStatistics stats;
    int i = 0;
    for (auto _ : state) {
        // The series is kept at n points: set back now and then, untimed.
        if (i % 1000 == 0) {
            state.PauseTiming();
            Fill(s, n);
            stats.Recompute(s);
            state.ResumeTiming();
        }
        const int at = s.AddXY(45000 + (n + i % 1000) / 8640.0, 20 + (i % 7));
        if (kept) {
            stats.Added(s, at);
            SignalStatistics(table, 1, s, stats, format);
        } else {
            SignalStatistics(table, 1, s, format);
        }
        ++i;
    }
    state.counters["points"] = n;
}

void BM_LiveStatisticsKept(benchmark::State& state) { LiveAppend(state, true); }
void BM_LiveStatisticsFullScan(benchmark::State& state) { LiveAppend(state, false); }

BENCHMARK(BM_LiveStatisticsKept)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveStatisticsFullScan)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vz
