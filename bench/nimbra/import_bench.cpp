// Records per second of importing a hand-over file into the cloud data
// files: a backlog of one day of five-minute values for a number of
// objects, half of them day files and half month files.
#include "cloudviewer/core/cloud_import.h"
#include "platform/paths/paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vz;
using namespace vz::nimbra;

namespace {

QStringList Backlog(int objects)
{
    QStringList lines;
    const TDateTime day = EncodeDate(2015, 6, 19);
    for (int step = 0; step < 288; ++step) {
        const TDateTime moment = day + step * 5.0 / kMinsPerDay;
        for (int o = 0; o < objects; ++o) {
            lines << DateTimeToStr(moment) << QStringLiteral("Farm\\House%1\\Temp").arg(o)
                  << FormatFloat("0.##", 20 + o * 0.25 + step * 0.01) << QStringLiteral("C")
                  << (o % 2 ? QStringLiteral("mon") : QStringLiteral("day"));
        }
    }
    return lines;
}

void BM_ImportBacklog(benchmark::State& state)
{
    const int objects = int(state.range(0));
    const QStringList lines = Backlog(objects);
    int64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir program;
        QTemporaryDir cloud;
        QDir().mkpath(JoinPath(program.path(), "web"));
        WriteTextLines(JoinPath(program.path(), "web/Cloud.dat"), lines);
        CloudImport import(program.path());
        state.ResumeTiming();

        const ImportResult r = import.PreCloud(cloud.path());
        if (r.filed != 288 * objects)
            state.SkipWithError("not every record was filed");
        records += r.filed;
    }
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportBacklog)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace
