// Records per second of merging two copies of a data file with their base
// when all records stand at one moment, and when they are spread over
// moments: the one-moment figure keeps up with the spread one however many
// records the moment holds (the time grows linearly with the records), and
// so does a hostile file's, whose moments all fall in one bucket of a table
// hashed by the moment itself.
#include "cloudviewer/core/cloud_files.h"
#include "testsupport/colliding_moments.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace vz;
using namespace vz::nimbra;

namespace {

// A copy of `records` records, all at 1:00:00 or one a second from then;
// `shift` changes every tenth value, `reverse` lists them the other way.
QStringList Copy(int records, bool oneMoment, int shift, bool reverse)
{
    QStringList lines{QStringLiteral("Type=Nimbra cloud data"), QStringLiteral("BaseDate=15.06.2015")};
    for (int n = 0; n < records; ++n) {
        const int i = reverse ? records - 1 - n : n;
        const int s = oneMoment ? 3600 : 3600 + i;
        const int value = i % 10 == 0 ? i + shift : i;
        lines << QStringLiteral("%1:%2:%3;%4")
                     .arg(s / 3600)
                     .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(s % 60, 2, 10, QLatin1Char('0'))
                     .arg(value);
    }
    return lines;
}

void Merge(benchmark::State& state, bool oneMoment)
{
    const int records = int(state.range(0));
    const QStringList base = Copy(records, oneMoment, 0, false);
    // Both sides changed every tenth record alike, each listing them in
    // an order of its own.
    const QStringList theirs = Copy(records, oneMoment, 1000000, true);
    const QStringList mine = Copy(records, oneMoment, 1000000, false);
    int64_t merged = 0;
    for (auto _ : state) {
        QStringList out, conflicts;
        if (!MergeDataLines(base, theirs, mine, out, &conflicts) || !conflicts.isEmpty())
            state.SkipWithError("the merge failed or found a conflict");
        merged += records;
    }
    state.SetComplexityN(records);
    state.counters["records/s"] = benchmark::Counter(double(merged), benchmark::Counter::kIsRate);
}

// Moments a bucket count apart; theirs changed every tenth value, and lists
// the records the other way round.
void BM_MergeCollidingMoments(benchmark::State& state)
{
    const int records = int(state.range(0));
    const QStringList head{QStringLiteral("Type=Nimbra cloud data"), QStringLiteral("BaseDate=15.06.2015")};
    const QStringList base = head + testsupport::CollidingMomentLines(records);
    QStringList theirs = testsupport::CollidingMomentLines(records);
    for (int i = 0; i < records; i += 10)
        theirs[i] = theirs[i].section(u';', 0, 0) + QStringLiteral(";2");
    std::reverse(theirs.begin(), theirs.end());
    theirs = head + theirs;
    int64_t merged = 0;
    for (auto _ : state) {
        QStringList out, conflicts;
        if (!MergeDataLines(base, theirs, base, out, &conflicts) || !conflicts.isEmpty()) {
            state.SkipWithError("the merge failed or found a conflict");
            break;
        }
        benchmark::DoNotOptimize(out);
        merged += records;
    }
    state.SetComplexityN(records);
    state.counters["records/s"] = benchmark::Counter(double(merged), benchmark::Counter::kIsRate);
}

void BM_MergeOneMoment(benchmark::State& state) { Merge(state, true); }
void BM_MergeSpreadMoments(benchmark::State& state) { Merge(state, false); }

BENCHMARK(BM_MergeOneMoment)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_MergeCollidingMoments)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_MergeSpreadMoments)->Arg(1000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);

} // namespace
