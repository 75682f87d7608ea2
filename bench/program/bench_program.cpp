// The whole program at work: ViziradProgram, made as main() makes it, runs
// offscreen with N water-supply views, each polling its own controller of
// the in-process simulator over TCP every 10 s. After every view has been
// polled once, the message loop runs for a measured while: the figures are
// the CPU time of the process per poll of a view (the views' refresh and
// animation, the link and the simulator included), the share of one core
// (of the process and of its main thread), and the resident memory. The
// second benchmark puts part of every view in sight, so that all animate.
// The family benchmarks poll N controllers of one family whose memories read
// as the demonstration's site of that family, moving as it moves (pumps
// running, pictures animating), with the views at rest under the main window
// or with one of them raised into sight.
// The line benchmarks put N water-supply controllers on one serial line (a
// pseudo-terminal of the simulator), each answering `late` ms after its
// header, every one polled every 10 s and archived, and take the program's
// share of one core over a minute, the simulator's threads left out.
#include "platform/ini/ini_file.h"
#include "platform/serial/serial_port.h"
#include "platform/paths/paths.h"
#include "testsupport/program_home.h"
#include "tools/ctlsim/ctlsim.h"
#include "tools/ctlsim/families.h"
#include "vizirad/app/demo_site.h"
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
#include "vizirad/main/new_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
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

// The threads of the process now.
std::set<int> Threads()
{
    std::set<int> ids;
    for (const QString& name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(name.toInt());
    return ids;
}

// The CPU time these threads have taken.
double ThreadsCpuSeconds(const std::set<int>& ids)
{
    double ticks = 0;
    for (int id : ids) {
        QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(id));
        if (!f.open(QIODevice::ReadOnly))
            continue; // ended
        const QByteArray stat = f.readAll();
        // After the name in brackets: state, then utime and stime as the
        // 12th and 13th fields.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields[11].toDouble() + fields[12].toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

void RunLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The program's folder in `home`, its window claims and temporary files in
// it too, and the program's tables read afresh.
// How many of `controllers` have answered at least once.
int Served(const std::vector<ctlsim::Controller*>& controllers)
{
    int n = 0;
    for (const ctlsim::Controller* c : controllers)
        n += c->served() > 0 ? 1 : 0;
    return n;
}

// Runs the event loop until every controller has answered once, at most `limitMs`.
bool WaitEveryServed(const std::vector<ctlsim::Controller*>& controllers, int limitMs)
{
    QElapsedTimer limit;
    limit.start();
    while (Served(controllers) < int(controllers.size()) && limit.elapsed() < limitMs)
        RunLoopFor(100);
    return Served(controllers) == int(controllers.size());
}

void UseHome(const QTemporaryDir& home)
{
    testsupport::UseProgramHome(home);
    qputenv("TMPDIR", home.filePath("run").toUtf8());
    ResetContext();
    ResetMessageTable();
    ResetLanguage();
}

// "Vizirad.ini" in `home` listing `count` controllers, the view of each made
// by `make` (null: none can be) and its settings saved as the program saves
// them, polled every kPollPeriodS. False when a view could not be made.
bool WriteList(const QTemporaryDir& home, int count, const std::function<std::unique_ptr<TFPicCtr>(int i)>& make)
{
    ForceDirectories(DataFolderPathNoSlash());
    IniFile ini(home.filePath("Vizirad.ini"));
    ini.WriteString("Servis", "ViziradName", "Bench");
    ini.WriteInteger("Servis", "Maximum controllers", 255);
    ini.WriteInteger("Controllers", "CountCtr", count);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TFPicCtr> view = make(i);
        if (!view)
            return false;
        view->PollPeriod = kPollPeriodS;
        QString file;
        SaveControllerSettings(*view, nullptr, file);
        ini.WriteString("Controllers", QStringLiteral("Ctr%1").arg(i), ExtractFileName(file));
        ini.WriteString("Controllers", QStringLiteral("Ctr%1IP").arg(i), view->IPAddress);
    }
    ini.Save();
    return true;
}

// What the program takes over kMeasureMs, as the counters of `state`: the
// exchanges with `controllers`, the share of one core of the process and of
// its main thread, CPU time per poll, resident memory, and its views in
// sight and at rest. Main-thread time the caller adds to `*apart` meanwhile
// is not the program's and is left out (apart is set to 0 at the start);
// the time of `simThreads` (the controllers' side) is left out of the
// program's own counters.
void Measure(benchmark::State& state, ViziradProgram& program, const std::vector<ctlsim::Controller*>& controllers,
             double* apart = nullptr, const std::set<int>* simThreads = nullptr, int measureMs = kMeasureMs)
{
    const int count = int(controllers.size());
    int servedBefore = 0;
    for (ctlsim::Controller* c : controllers)
        servedBefore += c->served();
    if (apart)
        *apart = 0;
    const double sim0 = simThreads ? ThreadsCpuSeconds(*simThreads) : 0;
    const double cpu0 = ProcessCpuSeconds();
    const double main0 = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunLoopFor(measureMs);
    const double seconds = wall.elapsed() / 1000.0;
    const double notOurs = apart ? *apart : 0;
    const double cpu = ProcessCpuSeconds() - cpu0 - notOurs;
    const double mainCpu = ThreadCpuSeconds() - main0 - notOurs;
    const double simCpu = simThreads ? ThreadsCpuSeconds(*simThreads) - sim0 : 0;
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
    if (simThreads) {
        state.counters["program_core_pct"] = 100.0 * (cpu - simCpu) / seconds;
        state.counters["program_ms_per_poll"] = 1000.0 * (cpu - simCpu) / polls;
    }
    state.counters["rss_MB"] = ResidentMB();
    int inSight = 0, resting = 0;
    for (int i = 0; i < program.Main().ViewCount(); ++i)
        if (auto* view = dynamic_cast<QWidget*>(program.Main().View(i)); view && view->isVisible()) {
            inSight += WindowStack::Instance().Covered(view) ? 0 : 1;
            resting += WindowStack::Instance().Resting(view) ? 1 : 0;
        }
    state.counters["views_in_sight"] = inSight;
    state.counters["views_resting"] = resting;
}

// allInSight: every view is moved so that part of it shows, and the main
// window is minimised, so that every view animates; else the views stay
// where the program opens them, one over the other under the main window.
void RunWholeProgram(benchmark::State& state, bool allInSight)
{
    const int count = int(state.range(0));
    QTemporaryDir home;
    UseHome(home);

    for (auto _ : state) {
        ctlsim::Simulator sim;
        std::vector<ctlsim::Controller*> controllers;
        auto program = std::make_unique<ViziradProgram>();
        const bool listed = WriteList(home, count, [&](int i) {
            const auto net = uint8_t(i % 250 + 1);
            controllers.push_back(&sim.controller(net));
            const uint16_t port = sim.serveTcp(net);
            TControllerId id;
            id.Type = kViewType;
            std::unique_ptr<TFPicCtr> view = CreateView(id, QStringLiteral("Water%1").arg(i), false);
            if (view) {
                view->NetNumber = net;
                view->IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
            }
            return view;
        });
        if (!listed) {
            state.SkipWithError("no water view");
            return;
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
        if (!WaitEveryServed(controllers, 60000)) {
            state.SkipWithError("not every controller was polled");
            return;
        }
        RunLoopFor(1000);

        Measure(state, *program, controllers);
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

// `count` water-supply controllers, net numbers 1..count, on one serial
// line: COM1 is mapped to the simulator's pseudo-terminal. Each answers
// `lateMs` after a header. The figures are taken over a minute, the
// simulator's threads left out of the program's own.
void BM_LinePolling(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int lateMs = int(state.range(1));
    if (count < 1 || count > 255) {
        state.SkipWithError("one line holds net numbers 1..255");
        return;
    }
    QTemporaryDir home;
    UseHome(home);

    for (auto _ : state) {
        const std::set<int> before = Threads();
        ctlsim::Simulator sim;
        std::vector<ctlsim::Controller*> controllers;
        for (int i = 0; i < count; ++i) {
            ctlsim::Controller& c = sim.controller(uint8_t(i + 1));
            if (lateMs > 0)
                c.setFault(ctlsim::Fault::Late, -1, lateMs);
            controllers.push_back(&c);
        }
        std::string error;
        const std::string line = sim.servePty(&error);
        if (line.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::set<int> simThreads;
        for (int id : Threads())
            if (!before.count(id))
                simThreads.insert(id);
        ForceDirectories(WindowsDir());
        IniFile map(ComPortMapFile());
        map.WriteString(QString::fromLatin1(kComPortMapSection), QStringLiteral("COM1"), QString::fromStdString(line));
        if (!map.Save()) {
            state.SkipWithError("cannot write the port map");
            return;
        }
        const bool listed = WriteList(home, count, [&](int i) {
            TControllerId id;
            id.Type = kViewType;
            std::unique_ptr<TFPicCtr> view = CreateView(id, QStringLiteral("Line%1").arg(i), false);
            if (view) {
                view->NetNumber = uint8_t(i + 1);
                view->PortName = QStringLiteral("COM1");
                view->Baud = 96; // 9600 baud
                view->IPAddress.clear();
            }
            return view;
        });
        if (!listed) {
            state.SkipWithError("no water view");
            return;
        }
        auto program = std::make_unique<ViziradProgram>();
        program->Start(0, {});
        program->Main().show();

        // Every controller polled once, then a period for the line to settle.
        if (!WaitEveryServed(controllers, 120000)) {
            // What the first view that had no answer shows of its link.
            QString shown;
            for (int i = 0; i < program->Main().ViewCount() && shown.isEmpty(); ++i)
                if (controllers[size_t(i)]->served() == 0)
                    if (auto* view = dynamic_cast<TFPicCtr*>(program->Main().View(i)); view && view->PSost)
                        shown = view->PSost->text();
            const std::string why = "not every controller was polled: " + std::to_string(Served(controllers)) + " of "
                                    + std::to_string(count) + ", " + shown.toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        RunLoopFor(kPollPeriodS * 1000);

        Measure(state, *program, controllers, nullptr, &simThreads, 60000);
        state.counters["late_ms"] = lateMs;

        program.reset();
        sim.stop();
        ResetContext();
    }
    qunsetenv("VIZIRAD_HOME");
    qunsetenv("VIZIRAD_SYSDIR");
}

// N controllers of `familyName`, their memories the demonstration site's
// controller of the family, stepped and copied to every one of them once a
// poll period (the site's own cost is left out of the figures). oneInSight:
// the first view is raised over the main window, the others rest under it.
void RunFamily(benchmark::State& state, const char* familyName, bool oneInSight)
{
    const int count = int(state.range(0));
    const ViewFamily* family = nullptr;
    int familyAt = 0;
    for (const ViewFamily& f : kViewFamilies) {
        if (std::strcmp(f.name, familyName) == 0) {
            family = &f;
            break;
        }
        ++familyAt;
    }
    if (!family || count > 250) {
        state.SkipWithError("no such family");
        return;
    }
    QTemporaryDir home;
    UseHome(home);

    for (auto _ : state) {
        const std::set<int> before = Threads();
        ctlsim::Simulator siteSim;
        auto site = std::make_unique<DemoSite>(siteSim);
        QString why;
        if (!site->Build(&why)) {
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        ctlsim::Controller* source = siteSim.find(site->Net(familyAt));
        ctlsim::Simulator sim;
        std::vector<ctlsim::Controller*> controllers;
        std::vector<uint8_t> blocks; // the indices the family's view reads
        const bool listed = WriteList(home, count, [&](int i) {
            const auto net = uint8_t(i + 1);
            ctlsim::Controller& c = sim.controller(net);
            controllers.push_back(&c);
            const uint16_t port = sim.serveTcp(net);
            NewControllerInput input;
            input.IdTexts = {QString::number(family->id1), QString::number(family->id2), QStringLiteral("0"),
                             QString::number(family->zones), QString::number(family->type)};
            input.NetNumber = net;
            input.IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
            input.Name = QStringLiteral("%1-%2").arg(QLatin1String(family->name)).arg(i);
            std::unique_ptr<TFPicCtr> view = MakeNewController(input);
            if (!view)
                return view;
            const TControllerId& id = view->Id;
            c.setIdentity({id.Id1, id.Id2, id.Id3, id.Model, id.Type});
            if (i == 0)
                for (TBlock* b : view->Blocks)
                    if (b && b->ReadLen > 0 && !b->IsAlias())
                        blocks.push_back(uint8_t(b->Index));
            return view;
        });
        if (!listed) {
            state.SkipWithError("no view for the family");
            return;
        }
        // The site moves; every controller shows what its controller shows.
        double siteCpu = 0;
        auto moveSite = [&] {
            const double t0 = ThreadCpuSeconds();
            site->Step();
            for (uint8_t b : blocks) {
                const std::vector<uint8_t> image = source->block(b);
                for (ctlsim::Controller* c : controllers)
                    c->setBlock(b, image); // the identity stays over block 1
            }
            siteCpu += ThreadCpuSeconds() - t0;
        };
        moveSite();
        QTimer siteTimer;
        QObject::connect(&siteTimer, &QTimer::timeout, moveSite);
        siteTimer.start(kPollPeriodS * 1000);

        // The simulator's threads, the controllers' side: what they take is
        // left out of the program's own share.
        std::set<int> simThreads;
        for (int id : Threads())
            if (!before.count(id))
                simThreads.insert(id);
        auto program = std::make_unique<ViziradProgram>();
        program->Start(0, {});
        program->Main().show();
        // Every view's state read once.
        auto polled = [&] {
            int n = 0;
            for (int i = 0; i < program->Main().ViewCount(); ++i)
                if (TFController* v = program->Main().View(i); v->Blocks[0] && v->Blocks[0]->IsValid())
                    ++n;
            return n;
        };
        QElapsedTimer limit;
        limit.start();
        while (polled() < count && limit.elapsed() < 90000)
            RunLoopFor(100);
        if (polled() < count) {
            state.SkipWithError("not every controller was polled");
            return;
        }
        // The main window over every view, as an operator at work on it
        // has it; one view may then be raised over it.
        QRect all;
        for (int i = 0; i < program->Main().ViewCount(); ++i)
            if (auto* view = dynamic_cast<QWidget*>(program->Main().View(i)))
                all |= view->frameGeometry();
        program->Main().setGeometry(all.adjusted(-10, -10, 10, 10));
        WindowStack::Instance().Raise(&program->Main());
        QWidget* first = dynamic_cast<QWidget*>(program->Main().View(0));
        if (oneInSight && first) {
            first->show();
            WindowStack::Instance().Raise(first);
        }
        RunLoopFor(2000);

        Measure(state, *program, controllers, &siteCpu, &simThreads);

        siteTimer.stop();
        program.reset();
        sim.stop();
        site.reset();
        siteSim.stop();
        ResetContext();
    }
    qunsetenv("VIZIRAD_HOME");
    qunsetenv("VIZIRAD_SYSDIR");
}

void BM_FamilyPolling(benchmark::State& state, const char* family) { RunFamily(state, family, false); }
void BM_FamilyPollingOneInSight(benchmark::State& state, const char* family) { RunFamily(state, family, true); }

// 256: the most views the program opens ("Maximum controllers=255").
BENCHMARK(BM_WholeProgramPolling)->Arg(1)->Arg(100)->Arg(256)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// 255 late controllers on one line, and 100 prompt ones.
BENCHMARK(BM_LinePolling)->Args({255, 25})->Args({100, 0})->ArgNames({"controllers", "late"})->Iterations(1)
    ->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WholeProgramPollingEveryViewInSight)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#define VZ_FAMILY_BENCH(family)                                                                            \
    BENCHMARK_CAPTURE(BM_FamilyPolling, family, #family)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_FamilyPollingOneInSight, family, #family)                                         \
        ->Arg(100)                                                                                         \
        ->Iterations(1)                                                                                    \
        ->Unit(benchmark::kSecond)                                                                         \
        ->UseRealTime()
VZ_FAMILY_BENCH(supply852);
VZ_FAMILY_BENCH(desinf);
VZ_FAMILY_BENCH(mixer852);
VZ_FAMILY_BENCH(climat852U);

} // namespace
} // namespace vz
