// Start-up to the first completed poll: the main window reads "Vizirad.ini"
// listing N controllers, opens every view, and each view's first poll goes
// over TCP on loopback to one simulator serving N ports. How the cost grows
// with the list: the medians of 100 and 20 controllers started in turn, and
// their ratio.
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"
#include "testsupport/program_home.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/generic_view.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/port_window.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/app_services.h"
#include "vizirad/main/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace vz {
namespace {

// The generic view, with a state block that asks the controller.
class PolledView : public TFGenericView {
public:
    using TFGenericView::TFGenericView;
    void Setup(const TControllerId& id) override
    {
        TFGenericView::Setup(id);
        if (Blocks[0] && Blocks[0]->WriteLen == 0)
            Blocks[0]->WriteLen = Blocks[0]->ReadLen;
    }
};

std::optional<TControllerId> ViewType(ViewClass* cls)
{
    for (int t = 1; t < 256; ++t) {
        TControllerId id;
        id.Type = uint8_t(t);
        const ViewClass c = ViewClassFor(id);
        if (c != ViewClass::None && c != ViewClass::NoneSilent && c != ViewClass::TFTxtCtr
            && c != ViewClass::TFMeteo) {
            *cls = c;
            return id;
        }
    }
    return std::nullopt;
}

// A program folder listing n controllers, net numbers 1..n, each on its port.
void WriteProgramFolder(const TControllerId& id, const std::vector<uint16_t>& ports)
{
    ForceDirectories(DataFolderPathNoSlash());
    IniFile ini(ExeDir() + "Vizirad.ini");
    ini.WriteInteger("Servis", "Maximum controllers", 255);
    ini.WriteInteger("Controllers", "CountCtr", int(ports.size()));
    for (size_t i = 0; i < ports.size(); ++i) {
        std::unique_ptr<TFPicCtr> view = CreateView(id, QStringLiteral("Sim%1").arg(i), false);
        view->NetNumber = uint8_t(i + 1);
        QString file;
        SaveControllerSettings(*view, nullptr, file);
        const QString n = QString::number(i);
        ini.WriteString("Controllers", "Ctr" + n, ExtractFileName(file));
        ini.WriteString("Controllers", "Ctr" + n + "IP", QStringLiteral("127.0.0.1:%1").arg(ports[i]));
    }
    ini.Save();
}

// One start of the program folder in use to the first completed poll of each
// of its `count` controllers: the milliseconds it took, or -1 when not every
// one was polled within a minute. The close after it is not counted.
double StartToFirstPoll(int count)
{
    QElapsedTimer took;
    took.start();
    const TDateTime begun = Clock::Now();
    ResetContext();
    auto port = std::make_unique<TFPort>();
    port->FormCreate();
    PicCtrSlots views;
    auto main = std::make_unique<TFMain>(views, port.get());
    main->warning = [](const QString&) {};
    AppServices services(*main, port.get());
    ScopedServices installed(services);
    MainViewHost host(*main, port.get());
    ScopedViewHost hostInstalled(host);
    main->StartUp(0, {});
    // The first poll of each view, without its 5 s wait.
    for (int i = 0; i < main->ViewCount(); ++i)
        views.PollNow(*main->View(i));
    // A view opens with its last archived values: only data of a poll made
    // since this start counts.
    auto allPolled = [&] {
        for (int i = 0; i < main->ViewCount(); ++i) {
            TFController* v = main->View(i);
            if (!v->Blocks[0] || !v->Blocks[0]->IsValid() || v->Blocks[0]->DataTime < begun)
                return false;
        }
        return main->ViewCount() == count;
    };
    // Each delivery wakes the loop; the timer only bounds the wait.
    QTimer tick;
    tick.start(100);
    while (!allPolled() && took.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();
    const double ms = allPolled() ? double(took.nsecsElapsed()) / 1e6 : -1;
    port->Link().Stop();
    main.reset();
    port.reset();
    return ms;
}

// The class of the polled view, registered for the benchmark's life.
class PolledClass {
public:
    PolledClass()
    {
        id_ = ViewType(&cls_);
        if (id_) {
            const ViewClass cls = cls_;
            RegisterViewClass(cls, [cls] { return std::make_unique<PolledView>(cls); });
        }
    }
    ~PolledClass()
    {
        if (id_)
            RegisterViewClass(cls_, {});
    }
    const std::optional<TControllerId>& Id() const { return id_; }

private:
    ViewClass cls_ = ViewClass::None;
    std::optional<TControllerId> id_;
};

// One simulator serving `count` controllers, each on a port of its own.
std::vector<uint16_t> Serve(ctlsim::Simulator& sim, int count)
{
    std::vector<uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        sim.controller(uint8_t(i + 1), 256);
        ports.push_back(sim.serveTcp(uint8_t(i + 1)));
    }
    return ports;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void BM_StartUpToFirstPoll(benchmark::State& state)
{
    const int count = int(state.range(0));
    PolledClass polled;
    if (!polled.Id()) {
        state.SkipWithError("no view class");
        return;
    }
    ctlsim::Simulator sim;
    const std::vector<uint16_t> ports = Serve(sim, count);
    QTemporaryDir home;
    testsupport::UseProgramHome(home);
    WriteProgramFolder(*polled.Id(), ports);
    // The first start in a new folder also makes its archive files: it is
    // not counted, so that every counted start is alike.
    if (StartToFirstPoll(count) < 0) {
        state.SkipWithError("not every controller was polled");
        return;
    }

    for (auto _ : state) {
        const double ms = StartToFirstPoll(count);
        if (ms < 0) {
            state.SkipWithError("not every controller was polled");
            break;
        }
        state.SetIterationTime(ms / 1000);
    }
    state.counters["controllers"] = count;
}

// Each list size is started over several times and its median taken.
BENCHMARK(BM_StartUpToFirstPoll)
    ->Arg(1)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// How the start grows with the list: starts of 20 and of 100 controllers
// taken in turn (20, 100, 100, 20, ...), so that a change of the machine's
// load weighs on both alike, after one uncounted start of each that warms
// the caches and makes the archive files; the medians of each size and
// their ratio.
void BM_StartUpRatio(benchmark::State& state)
{
    constexpr int kSmall = 20;
    constexpr int kLarge = 100;
    const int rounds = int(state.range(0));
    PolledClass polled;
    if (!polled.Id()) {
        state.SkipWithError("no view class");
        return;
    }
    ctlsim::Simulator sim;
    const std::vector<uint16_t> ports = Serve(sim, kLarge);
    QTemporaryDir smallHome;
    testsupport::UseProgramHome(smallHome);
    WriteProgramFolder(*polled.Id(), std::vector<uint16_t>(ports.begin(), ports.begin() + kSmall));
    QTemporaryDir largeHome;
    testsupport::UseProgramHome(largeHome);
    WriteProgramFolder(*polled.Id(), ports);

    auto start = [&](int count) {
        testsupport::UseProgramHome(count == kSmall ? smallHome : largeHome);
        return StartToFirstPoll(count);
    };
    std::vector<double> small;
    std::vector<double> large;
    for (auto _ : state) {
        if (start(kSmall) < 0 || start(kLarge) < 0) {
            state.SkipWithError("not every controller was polled");
            return;
        }
        for (int round = 0; round < rounds; ++round) {
            const bool smallFirst = round % 2 == 0;
            const double first = start(smallFirst ? kSmall : kLarge);
            const double second = start(smallFirst ? kLarge : kSmall);
            if (first < 0 || second < 0) {
                state.SkipWithError("not every controller was polled");
                return;
            }
            small.push_back(smallFirst ? first : second);
            large.push_back(smallFirst ? second : first);
        }
    }
    const double smallMs = Median(small);
    const double largeMs = Median(large);
    state.counters["ms_20"] = smallMs;
    state.counters["ms_100"] = largeMs;
    state.counters["ratio_100_20"] = smallMs > 0 ? largeMs / smallMs : 0;
}

BENCHMARK(BM_StartUpRatio)->Arg(9)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace vz
