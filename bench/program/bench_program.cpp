// The whole program at work: ViziradProgram, made as main() makes it, runs
// offscreen with N water-supply views, each polling its own controller of
// the in-process simulator over TCP every 10 s. After every view has been
// polled once, the message loop runs for a measured while: the figures are
// the CPU time of the process per poll of a view (the views' refresh and
// animation, the link and the simulator included), the share of one core
// (of the process and of its main thread), and the resident memory. The
// second benchmark puts part of every view in sight, so that all animate.
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/app/program.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/main/main_window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vz {
namespace {

constexpr uint8_t kViewType = 'f'; // water supply
constexpr int kPollPeriodS = 10;
constexpr int kMeasureMs = 30000;  // three polls of every view

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double ResidentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void RunLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// allInSight: every view is moved so that part of it shows, and the main
// window is minimised, so that every view animates; else the views stay
// where the program opens them, one over the other under the main window.
void RunWholeProgram(benchmark::State& state, bool allInSight)
{
    const int count = int(state.range(0));
    QTemporaryDir home;
    QDir(home.path()).mkpath("run");
    QDir(home.path()).mkpath("sys");
    qputenv("TMPDIR", home.filePath("run").toUtf8());
    qputenv("VIZIRAD_HOME", home.path().toUtf8());
    qputenv("VIZIRAD_SYSDIR", home.filePath("sys").toUtf8());
    ResetContext();
    ResetMessageTable();
    ResetLanguage();

    for (auto _ : state) {
        ctlsim::Simulator sim;
        std::vector<ctlsim::Controller*> controllers;
        auto program = std::make_unique<ViziradProgram>();
        {
            ForceDirectories(DataFolderPathNoSlash());
            IniFile ini(home.filePath("Vizirad.ini"));
            ini.WriteString("Servis", "ViziradName", "Bench");
            ini.WriteInteger("Servis", "Maximum controllers", 255);
            ini.WriteInteger("Controllers", "CountCtr", count);
            for (int i = 0; i < count; ++i) {
                const auto net = uint8_t(i % 250 + 1);
                controllers.push_back(&sim.controller(net));
                const uint16_t port = sim.serveTcp(net);
                TControllerId id;
                id.Type = kViewType;
                std::unique_ptr<TFPicCtr> view = CreateView(id, QStringLiteral("Water%1").arg(i), false);
                if (!view) {
                    state.SkipWithError("no water view");
                    return;
                }
                view->NetNumber = net;
                view->IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
                view->PollPeriod = kPollPeriodS;
                QString file;
                SaveControllerSettings(*view, nullptr, file);
                ini.WriteString("Controllers", QStringLiteral("Ctr%1").arg(i), ExtractFileName(file));
                ini.WriteString("Controllers", QStringLiteral("Ctr%1IP").arg(i), view->IPAddress);
            }
            ini.Save();
        }
        program->Start(0, {});
        if (allInSight) {
            program->Main().showMinimized();
            for (int i = 0; i < program->Main().ViewCount(); ++i)
                if (auto* view = dynamic_cast<QWidget*>(program->Main().View(i)))
                    view->move(8 * i, 6 * i);
        } else {
            program->Main().show();
        }

        // Every view polled once (its first poll comes 5 s after the start).
        auto served = [&] {
            int n = 0;
            for (ctlsim::Controller* c : controllers)
                n += c->served() > 0 ? 1 : 0;
            return n;
        };
        QElapsedTimer limit;
        limit.start();
        while (served() < count && limit.elapsed() < 60000)
            RunLoopFor(100);
        if (served() < count) {
            state.SkipWithError("not every controller was polled");
            return;
        }
        RunLoopFor(1000);

        int servedBefore = 0;
        for (ctlsim::Controller* c : controllers)
            servedBefore += c->served();
        const double cpu0 = ProcessCpuSeconds();
        const double main0 = ThreadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        RunLoopFor(kMeasureMs);
        const double seconds = wall.elapsed() / 1000.0;
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double mainCpu = ThreadCpuSeconds() - main0;
        int exchanges = -servedBefore;
        for (ctlsim::Controller* c : controllers)
            exchanges += c->served();
        // Every view polls once a period.
        const double polls = count * seconds / kPollPeriodS;

        state.counters["controllers"] = count;
        state.counters["exchanges"] = exchanges;
        state.counters["core_pct"] = 100.0 * cpu / seconds;
        state.counters["main_thread_pct"] = 100.0 * mainCpu / seconds;
        state.counters["cpu_ms_per_poll"] = 1000.0 * cpu / polls;
        state.counters["rss_MB"] = ResidentMB();
        int inSight = 0, resting = 0;
        for (int i = 0; i < program->Main().ViewCount(); ++i)
            if (auto* view = dynamic_cast<QWidget*>(program->Main().View(i)); view && view->isVisible()) {
                inSight += WindowStack::Instance().Covered(view) ? 0 : 1;
                resting += WindowStack::Instance().Resting(view) ? 1 : 0;
            }
        state.counters["views_in_sight"] = inSight;
        state.counters["views_resting"] = resting;
        if (QWidget* view = program->Main().ViewCount() > 0 ? dynamic_cast<QWidget*>(program->Main().View(0)) : nullptr) {
            state.counters["view_w"] = view->width();
            state.counters["view_h"] = view->height();
        }

        program.reset();
        sim.stop();
        ResetContext();
    }
    qunsetenv("VIZIRAD_HOME");
    qunsetenv("VIZIRAD_SYSDIR");
}

void BM_WholeProgramPolling(benchmark::State& state) { RunWholeProgram(state, false); }
void BM_WholeProgramPollingEveryViewInSight(benchmark::State& state) { RunWholeProgram(state, true); }

BENCHMARK(BM_WholeProgramPolling)->Arg(1)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WholeProgramPollingEveryViewInSight)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace vz
