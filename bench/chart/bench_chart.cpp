// Points per second of the chart layer: filling a series through the model
// (at once and point by point), handing a whole series to the Qt view
// (straight and in steps), a live point added to a long series, and
// drawing a long series into an image.
#include "platform/chart/chart_view.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace vz;

namespace {

// The view needs an application; the benchmark main does not make one.
void EnsureApp()
{
    static int argc = 1;
    static char name[] = "vz_bench_chart";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// A day of n samples of a wavy value.
void Samples(int n, std::vector<double>& xs, std::vector<double>& ys)
{
    xs.resize(size_t(n));
    ys.resize(size_t(n));
    const double day = 45000;
    for (int i = 0; i < n; ++i) {
        xs[size_t(i)] = day + double(i) / n;
        ys[size_t(i)] = 20 + 5 * std::sin(i / 300.0) + (i % 7) * 0.1;
    }
}

void PointsRate(benchmark::State& state, int64_t points)
{
    state.SetItemsProcessed(points);
    state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}

void BM_ModelAssign(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<double> xs, ys;
    Samples(n, xs, ys);
    ChartModel model;
    ChartSeries& s = model.AddSeries(SeriesKind::Line);
    int64_t points = 0;
    for (auto _ : state) {
        s.Assign(xs, ys); // copies in, as a caller that keeps its data does
        benchmark::DoNotOptimize(s.XRange());
        points += n;
    }
    if (s.Count() != n)
        state.SkipWithError("series lost points");
    PointsRate(state, points);
}
BENCHMARK(BM_ModelAssign)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ModelAddXY(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<double> xs, ys;
    Samples(n, xs, ys);
    ChartModel model;
    ChartSeries& s = model.AddSeries(SeriesKind::Line);
    int64_t points = 0;
    for (auto _ : state) {
        s.Clear();
        for (int i = 0; i < n; ++i)
            s.AddXY(xs[size_t(i)], ys[size_t(i)]);
        points += n;
    }
    if (s.Count() != n)
        state.SkipWithError("series lost points");
    PointsRate(state, points);
}
BENCHMARK(BM_ModelAddXY)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole series rewritten and handed to the view (QXYSeries::replace).
void BM_ViewReplace(benchmark::State& state)
{
    EnsureApp();
    const int n = int(state.range(0));
    const bool stairs = state.range(1) != 0;
    std::vector<double> xs, ys;
    Samples(n, xs, ys);
    ChartView view;
    view.resize(800, 500);
    ChartSeries& s = view.Model().AddSeries(SeriesKind::Line);
    s.SetStairs(stairs);
    int64_t points = 0;
    for (auto _ : state) {
        s.Assign(xs, ys);
        view.Sync();
        points += n;
    }
    if (s.Count() != n)
        state.SkipWithError("series lost points");
    PointsRate(state, points);
}
BENCHMARK(BM_ViewReplace)->Args({100000, 0})->Args({100000, 1})->ArgNames({"points", "stairs"})
    ->Unit(benchmark::kMillisecond);

// One new point at the end of a long series, as a poll adds it, the chart
// shown (a hidden one hands its points over only when it shows).
void BM_ViewLiveAppend(benchmark::State& state)
{
    EnsureApp();
    const int n = int(state.range(0));
    std::vector<double> xs, ys;
    Samples(n, xs, ys);
    ChartView view;
    view.resize(800, 500);
    view.show();
    ChartSeries& s = view.Model().AddSeries(SeriesKind::Line);
    s.SetStairs(true);
    s.Assign(xs, ys);
    view.Sync();
    double x = xs.back();
    int64_t points = 0;
    for (auto _ : state) {
        x += 1.0 / n;
        s.AddXY(x, 20);
        view.Sync();
        ++points;
    }
    PointsRate(state, points);
}
BENCHMARK(BM_ViewLiveAppend)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Drawing a long series into an image.
void BM_RenderImage(benchmark::State& state)
{
    EnsureApp();
    const int n = int(state.range(0));
    std::vector<double> xs, ys;
    Samples(n, xs, ys);
    ChartView view;
    view.resize(800, 500);
    view.Model().AddSeries(SeriesKind::Line).Assign(xs, ys);
    view.Sync();
    int64_t points = 0;
    for (auto _ : state) {
        const QImage img = view.RenderImage();
        if (img.isNull()) {
            state.SkipWithError("no image");
            break;
        }
        benchmark::DoNotOptimize(img.constBits());
        points += n;
    }
    PointsRate(state, points);
}
BENCHMARK(BM_RenderImage)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
