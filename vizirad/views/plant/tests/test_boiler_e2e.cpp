// The boiler-room and heat point views against the controller simulator
// program over TCP loopback, with a 714 climate view as their consumer,
// wired as the program wires them: every poll's post-read step gathers the
// consumer's requests and runs to its end without an error in the journal.
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/boiler_climate.h"
#include "vizirad/views/plant/boiler_views.h"

#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climview_views.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "testsupport/simulator_process.h"
#include "testsupport/test_util.h"
#include "vizirad/core/tests/test_link_support.h"

namespace vz {
namespace {

using namespace boiler;

constexpr uint8_t kBoilerNet = 11;
constexpr uint8_t kClimateNet = 12;

// Polls the view once and waits for its state block's delivery.
bool Poll(TFPicCtr& view)
{
    TBlock& state = *view.Blocks[0];
    state.DataTime = 0;
    view.ValueTimerTimer();
    return testsupport::WaitLong([&] { return state.DataTime != 0; });
}

TEST(BoilerE2e, PollsGatherTheConsumersRequestsWithoutAnError)
{
    if (!testsupport::SimulatorProcess::Built())
        GTEST_SKIP() << "the simulator is not built: build the target ctlsim";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray oldHome = qgetenv("VIZIRAD_HOME");
    qputenv("VIZIRAD_HOME", dir.path().toUtf8());
    ResetContext();
    ResetSharedTables();
    ResetMessageTable();
    ResetBoilerClimate();
    // The link to the climate views, as the program installs it.
    InstallBoilerClimateLink();
    Ctx().ViziradState = kStateRunning;

    EventLoopLink wired;
    PortLink& link = *wired.port;
    LinkServices& services = wired.services;

    testsupport::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", QStringLiteral("%1:0").arg(kBoilerNet), "--tcp",
                           QStringLiteral("%1:0").arg(kClimateNet), "--size", "4000"}))
        << sim.Errors().toStdString();
    std::map<int, QString> address{{kBoilerNet, sim.Tcp(kBoilerNet)}, {kClimateNet, sim.Tcp(kClimateNet)}};

    // The consumer: a 714 climate view whose made-up image holds values out
    // of their rows' ranges, which show with the "? " mark.
    TFClimat714 climate;
    TControllerId climateId;
    climateId.Type = 'C';
    climateId.Id1 = 1;
    climate.CtrName = QStringLiteral("Климат");
    climate.Setup(climateId);
    climate.NetNumber = kClimateNet;
    climate.IPAddress = address[kClimateNet];
    climate.show();
    ASSERT_TRUE(Poll(climate));
    TFController* climateViews[] = {&climate};
    BuildHandClimList(climateViews);

    struct Case {
        uint8_t type;
        const char* what;
    };
    const Case cases[] = {{61, "boiler room"}, {90, "heat point"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        services.events.clear();
        std::unique_ptr<TFPicCtr> view;
        if (c.type == 61)
            view = std::make_unique<TFBoilerIPC>();
        else
            view = std::make_unique<TFBoiler>();
        view->CtrName = QStringLiteral("Котельная");
        TControllerId id;
        id.Type = c.type;
        id.Id1 = 2;
        id.Id2 = 3;
        view->Setup(id);
        // The set-up presets no address; the simulator is the controller.
        view->NetNumber = kBoilerNet;
        view->IPAddress = address[kBoilerNet];
        view->show();
        for (int poll = 0; poll < 3; ++poll)
            ASSERT_TRUE(Poll(*view)) << "poll " << poll;
        EXPECT_TRUE(view->Blocks[0]->IsValid());
        QStringList journal;
        for (const RecordingServices::Event& e : services.events)
            journal << e.ctrName + QStringLiteral(" | ") + e.text;
        EXPECT_TRUE(journal.filter(QStringLiteral("PostPortRead")).isEmpty())
            << journal.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(journal.filter(QStringLiteral("не принят")).isEmpty())
            << journal.join(QLatin1Char('\n')).toStdString();
        if (c.type == 90) {
            // The heat point keeps the highest value of each request: with
            // one consumer, its value, the out-of-range ones included.
            TBlock* clients = nullptr;
            for (TBlock* b : view->Blocks)
                if (dynamic_cast<THotClients*>(b))
                    clients = b;
            ASSERT_NE(clients, nullptr);
            int marked = 0;
            for (int r = 1; r <= kHotClientRows; ++r) {
                QString shown;
                const double asked = clients->Value(kModeFormat, 2, r, shown);
                marked += shown.startsWith(QStringLiteral("? ")) ? 1 : 0;
                QString kept;
                EXPECT_NEAR(clients->Value(kModeFormat, 1, r, kept), asked, 0.051) << r;
            }
            EXPECT_GT(marked, 0) << "no request out of its range: the test shows nothing";
        }
        view->ValueTimer->stop();
        link.DropRequests(*view);
    }
    climate.ValueTimer->stop();
    link.DropRequests(climate);
    link.Stop();
    HandClimList().clear();
    ResetBoilerClimate();
    ResetSharedTables();
    ResetContext();
    qputenv("VIZIRAD_HOME", oldHome);
}

} // namespace
} // namespace vz
