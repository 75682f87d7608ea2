// Start-up to the first completed poll: the main window reads "Vizirad.ini"
// listing N controllers, opens every view, and each view's first poll goes
// over TCP on loopback to one simulator serving N ports. How the cost grows
// with the list: the medians of 100 and 20 controllers, their ratio.
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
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
#include <QThread>

#include <benchmark/benchmark.h>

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

void BM_StartUpToFirstPoll(benchmark::State& state)
{
    const int count = int(state.range(0));
    ViewClass cls = ViewClass::None;
    const auto id = ViewType(&cls);
    if (!id) {
        state.SkipWithError("no view class");
        return;
    }
    RegisterViewClass(cls, [cls] { return std::make_unique<PolledView>(cls); });

    ctlsim::Simulator sim;
    std::vector<uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        sim.controller(uint8_t(i + 1), 256);
        ports.push_back(sim.serveTcp(uint8_t(i + 1)));
    }
    QTemporaryDir home;
    testsupport::UseProgramHome(home);
    WriteProgramFolder(*id, ports);

    for (auto _ : state) {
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
        QElapsedTimer limit;
        limit.start();
        auto allPolled = [&] {
            for (int i = 0; i < main->ViewCount(); ++i) {
                TFController* v = main->View(i);
                if (!v->Blocks[0] || !v->Blocks[0]->IsValid())
                    return false;
            }
            return main->ViewCount() == count;
        };
        while (!allPolled() && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!allPolled())
            state.SkipWithError("not every controller was polled");

        state.PauseTiming();
        port->Link().Stop();
        main.reset();
        port.reset();
        state.ResumeTiming();
    }
    state.counters["controllers"] = count;
    RegisterViewClass(cls, {});
}

// Each list size is started over several times and its median taken, so
// that the cost of 100 controllers against 20 reads the same run to run.
BENCHMARK(BM_StartUpToFirstPoll)
    ->Arg(1)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace vz
