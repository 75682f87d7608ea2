// What the climate views write reaches the controller as it should: the
// simulated controller serves the views over TCP loopback in this process,
// and the tests read its memory and the headers it received.
#include "vizirad/views/climate/climview_views.h"

#include "platform/text/datetime.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview714_blocks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "testsupport/test_util.h"
#include "vizirad/core/tests/test_link_support.h"

namespace vz {
namespace {

constexpr uint8_t kNet = 11;
constexpr int kMemory = 15000; // room for the largest climate state image

bool WaitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(60000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class ClimateWritesE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        ResetClimateShared();
        Ctx().ViziradState = kStateRunning;
        simulator.controller(kNet, kMemory);
        port = simulator.serveTcp(kNet);
        ASSERT_NE(port, 0);
        timings.Tcp = TcpTimings{2000, 400};
        timings.IdleMs = 5;
        link = std::make_unique<PortLink>(display, std::make_unique<QueuedInvoker>(&context),
                                          MakePlatformSerialLine, timings);
        services.link = link.get();
        host.link = link.get();
        link->Start();
    }
    void TearDown() override
    {
        for (auto& v : views)
            link->DropRequests(*v);
        link->Stop();
        views.clear();
        simulator.stop();
        ResetClimateShared();
        ResetSharedTables();
        ResetContext();
        qunsetenv("VIZIRAD_HOME");
    }

    template <class View>
    View& MakeView(uint8_t type, uint8_t zones, uint8_t id1 = 1)
    {
        auto v = std::make_unique<View>();
        TControllerId id;
        id.Id1 = id1;
        id.Model = zones;
        id.Type = type;
        v->CtrName = QStringLiteral("Теплица");
        v->Setup(id);
        v->NetNumber = kNet;
        v->IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
        View& ref = *v;
        views.push_back(std::move(v));
        return ref;
    }

    ctlsim::Controller& Controller() { return *simulator.find(kNet); }
    std::vector<uint8_t> Memory() { return Controller().block(0); }

    // Writes that reached the controller, as (offset, length).
    std::vector<std::pair<int, int>> Writes()
    {
        std::vector<std::pair<int, int>> w;
        for (const ctlsim::HeaderSeen& h : Controller().headers())
            if (h.cmd == ctlsim::kWrite)
                w.emplace_back(h.offset, h.length);
        return w;
    }
    bool WriteArrived(int offset, int length)
    {
        const auto w = Writes();
        return std::find(w.begin(), w.end(), std::make_pair(offset, length)) != w.end();
    }

    // One poll of the state block: the read, its post-read and the writes
    // it queued, all delivered.
    void PollState(TFController& view, int writes)
    {
        Controller().clearHeaders();
        const int served = Controller().served();
        bool done = false;
        ASSERT_TRUE(view.Blocks[0]->ReadFromController([&done] { done = true; }));
        ASSERT_TRUE(WaitFor([&] { return done; }));
        ASSERT_TRUE(WaitFor([&] { return Controller().served() >= served + 1 + writes; }));
        // Over TCP nothing follows the data: the simulator stores them a
        // moment after it counted the request.
        ASSERT_TRUE(WaitFor([&] { return int(Writes().size()) >= writes; }));
        QDeadlineTimer settle(200);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    static void PutBE(std::vector<uint8_t>& m, size_t at, uint16_t v)
    {
        m[at] = uint8_t(v >> 8);
        m[at + 1] = uint8_t(v & 0xFF);
    }
    static int BE(const std::vector<uint8_t>& m, size_t at) { return m[at] << 8 | m[at + 1]; }

    QTemporaryDir home;
    // 13 December 2026, 10:30.
    FixedClock clock{EncodeDate(2026, 12, 13) + 630.0 / 1440};
    ScopedClock clockInstalled{clock};
    QObject context;
    QuietDisplay display;
    LinkServices services;
    ScopedServices servicesInstalled{services};
    LinkHost host;
    ScopedViewHost hostInstalled{host};
    LinkTimings timings;
    ctlsim::Simulator simulator;
    uint16_t port = 0;
    std::unique_ptr<PortLink> link;
    std::vector<std::unique_ptr<TFController>> views;
};

TEST_F(ClimateWritesE2e, The714ClockCorrectionCarriesCommand128AndTheRegularWriteTheByteAsRead)
{
    std::vector<uint8_t> m(1456);
    m[0] = 0x55;
    PutBE(m, 66, 625); // 5 minutes off: no correction
    Controller().setBlock(0, m);
    Ctx().Switches.mnAutoSynxTime = true;
    TFClimat714& view = MakeView<TFClimat714>('C', 2);
    ASSERT_NE(dynamic_cast<clim714::THot_VQ*>(view.Blocks[0]), nullptr);

    PollState(view, 1);
    EXPECT_EQ(Writes(), (std::vector<std::pair<int, int>>{{0, 60}}));
    EXPECT_EQ(Memory()[0], 0x55) << "the 714 sends its command byte as read";

    PutBE(m, 66, 600); // 30 minutes off
    Controller().setBlock(0, m);
    PollState(view, 2);
    ASSERT_TRUE(WriteArrived(0, 72));
    const auto mem = Memory();
    EXPECT_EQ(mem[0], 128);
    EXPECT_EQ(BE(mem, 66), 630);
    EXPECT_EQ(mem[68], 12); // month, then day: this 714 keeps its words high byte first
    EXPECT_EQ(mem[69], 13);
    EXPECT_EQ(mem[70], 26);
    EXPECT_TRUE(std::any_of(services.events.begin(), services.events.end(),
                            [](const auto& e) { return e.text == Msg(22); }))
        << "the 714 journals the correction";
}

TEST_F(ClimateWritesE2e, The37AsksFromFifteenMinutesInItsOwnWordsAndJournalsNothing)
{
    std::vector<uint8_t> m(730);
    PutBE(m, 66, 616); // 14 minutes off
    Controller().setBlock(0, m);
    services.confirmAnswer = true; // the question answered OK at once
    const QStringList& asked = services.confirms;
    TFClimat37& view = MakeView<TFClimat37>('A', 1);

    PollState(view, 1);
    EXPECT_EQ(Writes(), (std::vector<std::pair<int, int>>{{0, 60}}));
    EXPECT_TRUE(asked.isEmpty());

    PutBE(m, 66, 615); // 15 minutes off
    Controller().setBlock(0, m);
    services.events.clear();
    PollState(view, 2);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Внимание! Время контроллера \"") + view.DisplayName() +
                            QStringLiteral("\" отличается от ПК. Синхронизировать?"));
    ASSERT_TRUE(WriteArrived(0, 72));
    const auto mem = Memory();
    EXPECT_EQ(mem[0], 128);
    EXPECT_EQ(BE(mem, 66), 630);
    EXPECT_EQ(mem[68], 12);
    EXPECT_EQ(mem[69], 13);
    EXPECT_EQ(mem[70], 26);
    for (const auto& e : services.events)
        EXPECT_NE(e.text, Msg(22));
    // The block goes on writing 72 bytes when asked to.
    EXPECT_EQ(view.Blocks[0]->WriteLen, 72);
}

TEST_F(ClimateWritesE2e, ManualSendsOfThe852ModelsLandAtTheTailOfTheirZoneRecords)
{
    struct Case {
        const char* what;
        uint8_t type;
        int stride;
        int manual;
    };
    const Case cases[] = {
        {"852S", 'H', 592, 500},
        {"852U", 'G', 602, 510},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controller().setBlock(0, std::vector<uint8_t>(kMemory, 0));
        TFClimatView& view = c.type == 'H' ? static_cast<TFClimatView&>(MakeView<TFClimat852S>('H', 4))
                                           : static_cast<TFClimatView&>(MakeView<TFClimat852U>('G', 4));
        view.Blocks[0]->SetValid(true);
        auto* hand = dynamic_cast<THandModeClimate*>(view.HandModeBlock);
        ASSERT_NE(hand, nullptr);
        for (int zone : {1, 4}) {
            SCOPED_TRACE(zone);
            Controller().clearHeaders();
            SelectedZone() = uint16_t(zone);
            for (int k = 0; k < kHandRecord; ++k)
                hand->EditBuffer[size_t(k)] = uint8_t(k + 10 * zone);
            const int served = Controller().served();
            ASSERT_TRUE(hand->WriteToController(nullptr));
            ASSERT_TRUE(WaitFor([&] { return Controller().served() > served && !Writes().empty(); }));
            const int at = 72 + c.manual + (zone - 1) * c.stride;
            ASSERT_TRUE(WaitFor([&] { return Memory()[size_t(at)] == uint8_t(10 * zone); }));
            EXPECT_EQ(Writes(), (std::vector<std::pair<int, int>>{{at, kHandRecord}}));
            const auto mem = Memory();
            for (int k = 0; k < kHandRecord; ++k)
                ASSERT_EQ(mem[size_t(at + k)], uint8_t(k + 10 * zone)) << k;
            EXPECT_EQ(mem[size_t(at - 1)], 0) << "nothing before the manual area";
            EXPECT_EQ(mem[size_t(at + kHandRecord)], 0) << "nothing after it";
        }
        link->DropRequests(view);
    }
}

} // namespace
} // namespace vz
