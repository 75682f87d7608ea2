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
#include "vizirad/core/window_stack.h"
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

// The simulated controller's network number; a second view takes kNet + 1 when the test wants it
// left unpolled.
constexpr uint8_t kNet = 11;
constexpr int kMemory = 15000; // room for the largest climate state image

// Runs the Qt event loop in slices of up to 5 ms until the condition holds, since the link reports
// back to this thread through queued calls. The condition is tested before the deadline, so one
// that already holds passes even with no time left. On a timeout it returns false, hence the
// ASSERT_TRUE around the calls.
bool WaitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(vz::testsupport::CaseLeftMs());
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Joins a live PortLink to the simulated controller and installs a fixed clock, services and a
// view host for the length of a test. Member order matters: the scoped installers take references
// to the clock, services and host declared before them, and members are destroyed in reverse
// order.
class ClimateWritesE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        // The context, tables and climate state are shared by the whole process, so an earlier
        // test's leftovers are cleared before this one sets its own running state.
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        ResetClimateShared();
        Ctx().ViziradState = kStateRunning;
        simulator.controller(kNet, kMemory);
        // The port is known only once the simulator serves; MakeView puts it into the address of
        // the views, so this has to come before the first view. Zero means serving failed.
        port = simulator.serveTcp(kNet);
        ASSERT_NE(port, 0);
        timings.Tcp = TcpTimings{2000, 400};
        timings.IdleMs = 5;
        link = std::make_unique<PortLink>(display, std::make_unique<QueuedInvoker>(&context),
                                          MakePlatformSerialLine, timings);
        // The services and the host get the same link, and both get it before Start(), so nothing
        // can run against an unset pointer.
        services.link = link.get();
        host.link = link.get();
        link->Start();
    }
    void TearDown() override
    {
        // The order is deliberate: requests are dropped while their views still exist, then the
        // link stops, and after that the views are destroyed. The simulator goes last, when no
        // link can talk to it.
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

    // Builds a view of the given type, addressed to the simulator, and keeps it in `views`. The
    // returned reference stays good when more views are added, because the vector moves the
    // pointers and not the views; it ends with views.clear(). Two views in one test need different
    // id1 values.
    template <class View>
    View& MakeView(uint8_t type, uint8_t zones, uint8_t id1 = 1)
    {
        auto v = std::make_unique<View>();
        TControllerId id;
        id.Id1 = id1;
        // For these types the model byte carries the number of zones.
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
    // Returns a copy taken at the moment of the call, so a later write doesn't show in it; wait
    // loops must call it again.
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
    // Looks for the pair anywhere in the list, for polls where the regular write arrives beside
    // the one asked about.
    bool WriteArrived(int offset, int length)
    {
        const auto w = Writes();
        return std::find(w.begin(), w.end(), std::make_pair(offset, length)) != w.end();
    }

    // One poll of the state block: the read, its post-read and the writes
    // it queued, all delivered.
    void PollState(TFController& view, int writes)
    {
        // Dropping the earlier headers makes Writes() hold this poll's writes alone, so a test can
        // compare the whole list.
        Controller().clearHeaders();
        const int served = Controller().served();
        bool done = false;
        ASSERT_TRUE(view.Blocks[0]->ReadFromController([&done] { done = true; }));
        ASSERT_TRUE(WaitFor([&] { return done; }));
        // One request for the read plus the expected writes: with writes = 2 the count has to rise
        // by 3.
        ASSERT_TRUE(WaitFor([&] { return Controller().served() >= served + 1 + writes; }));
        // Over TCP nothing follows the data: the simulator stores them a
        // moment after it counted the request.
        ASSERT_TRUE(WaitFor([&] { return int(Writes().size()) >= writes; }));
        // Goes on for another 200 ms after the expected writes, so that a surplus one also shows
        // up in Writes() and fails the exact comparison.
        QDeadlineTimer settle(200);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Stores a word high byte first: 625 is 0x0271 and goes in as 0x02, 0x71. BE() reads it back.
    static void PutBE(std::vector<uint8_t>& m, size_t at, uint16_t v)
    {
        m[at] = uint8_t(v >> 8);
        m[at + 1] = uint8_t(v & 0xFF);
    }
    static int BE(const std::vector<uint8_t>& m, size_t at) { return m[at] << 8 | m[at + 1]; }

    QTemporaryDir home;
    // 13 December 2026, 10:30.
    FixedClock clock{EncodeDate(2026, 12, 13) + 630.0 / 1440};
    // Takes a reference to `clock`, so it must stay declared after it.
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
    // A marker that is neither 0 nor 128, so the byte sent back can be told from a cleared one and
    // from the correction's command.
    m[0] = 0x55;
    PutBE(m, 66, 625); // 5 minutes off: no correction
    Controller().setBlock(0, m);
    Ctx().Switches.mnAutoSynxTime = true;
    TFClimat714& view = MakeView<TFClimat714>('C', 2);
    // Checks that the view built the block class this test is about; otherwise the writes below
    // would prove nothing about it.
    ASSERT_NE(dynamic_cast<clim714::THot_VQ*>(view.Blocks[0]), nullptr);

    PollState(view, 1);
    EXPECT_EQ(Writes(), (std::vector<std::pair<int, int>>{{0, 60}}));
    EXPECT_EQ(Memory()[0], 0x55) << "the 714 sends its command byte as read";

    // The clock stands at minute 630, so 600 is far enough off for the second write that PollState
    // now waits for.
    PutBE(m, 66, 600); // 30 minutes off
    Controller().setBlock(0, m);
    PollState(view, 2);
    // 72 bytes from offset 0 cover the command byte as well as the time and date at 66 to 70,
    // which the regular 60-byte write leaves out.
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
    // A reference, so questions asked by the later polls appear in it without fetching the list
    // again.
    const QStringList& asked = services.confirms;
    TFClimat37& view = MakeView<TFClimat37>('A', 1);

    PollState(view, 1);
    EXPECT_EQ(Writes(), (std::vector<std::pair<int, int>>{{0, 60}}));
    EXPECT_TRUE(asked.isEmpty());

    PutBE(m, 66, 615); // 15 minutes off
    Controller().setBlock(0, m);
    // Clears the journal so that the loop at the end looks at what the correcting poll wrote, not
    // at earlier lines.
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
    // Msg(22) is the line the 714 test expects to find; here its absence is what counts.
    for (const auto& e : services.events)
        EXPECT_NE(e.text, Msg(22));
    // The block goes on writing 72 bytes when asked to.
    EXPECT_EQ(view.Blocks[0]->WriteLen, 72);
}

TEST_F(ClimateWritesE2e, ManualSendsOfThe852ModelsLandAtTheTailOfTheirZoneRecords)
{
    // `stride` is the length of a zone record and `manual` the offset of the manual area in it.
    // Both models leave 92 bytes from there to the record's end: 592 - 500 and 602 - 510.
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
        // Memory starts as zeros, so a byte written outside the manual area shows up as non-zero.
        Controller().setBlock(0, std::vector<uint8_t>(kMemory, 0));
        TFClimatView& view = c.type == 'H' ? static_cast<TFClimatView&>(MakeView<TFClimat852S>('H', 4))
                                           : static_cast<TFClimatView&>(MakeView<TFClimat852U>('G', 4));
        // No poll runs in this test, so the state block is marked valid by hand before the manual
        // send.
        view.Blocks[0]->SetValid(true);
        auto* hand = dynamic_cast<THandModeClimate*>(view.HandModeBlock);
        ASSERT_NE(hand, nullptr);
        // The first and the last of the four zones: zone 1 checks the base offset, zone 4 the
        // stride.
        for (int zone : {1, 4}) {
            SCOPED_TRACE(zone);
            Controller().clearHeaders();
            SelectedZone() = uint16_t(zone);
            std::vector<uint8_t> laid(hand->Data().begin(), hand->Data().end());
            // The state image has 72 bytes before the zone records. For the 852S, zone 1 gives 72
            // + 500 = 572 and zone 4 gives 572 + 3 x 592 = 2348; for the 852U they are 582 and
            // 2388.
            const size_t record = size_t(72 + c.manual + (zone - 1) * c.stride);
            for (int k = 0; k < kHandRecord; ++k)
                laid[record + size_t(k)] = uint8_t(k + 10 * zone);
            const int served = Controller().served();
            {
                // The typed bytes are held by a scope that ends as soon as the write has been
                // requested, before the test waits for delivery.
                const BytesInPlace typed(*hand, std::move(laid));
                ASSERT_TRUE(hand->WriteToController(nullptr));
            }
            ASSERT_TRUE(WaitFor([&] { return Controller().served() > served && !Writes().empty(); }));
            const int at = 72 + c.manual + (zone - 1) * c.stride;
            // The header is counted before the data are stored, so the test waits for the first
            // byte. Its value, 10 or 40, differs from the zero laid down earlier.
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

// A 714's network regulator 1 is bound to the 714's row "Измерено для
// регулятора 3" and takes the highest of that row over the listed zones: the
// 714's own 0,8 °C and an 863 zone whose row of that name lies on the bytes
// of its regulator 1, which hold 2,5 °C. Where the 863 has no regulator 3,
// or has not yet read its configuration (a controller just added), its row
// is absent and gives nothing: the output the 714 gets at byte 48 is
// 10 x (3 - 0,8) = 22, not 10 x (3 - 2,5) = 5. With its regulator 3 present
// the 863's value counts. The same bytes reach the 714 whether its view is in
// sight or minimised.
TEST_F(ClimateWritesE2e, ARegulatorTakesNothingFromAZoneWhoseSourceRowIsAbsent)
{
    enum class Config { NotRead, WithoutRegulator3, WithRegulator3 };
    const struct {
        const char* what;
        Config config;
        int output;
    } cases[] = {
        {"the 863 waits for its configuration", Config::NotRead, 22},
        {"the 863 has no regulator 3", Config::WithoutRegulator3, 22},
        {"the 863 has a regulator 3", Config::WithRegulator3, 5},
    };
    const QString regulator1 = QStringLiteral("Измерено для регулятора 1");
    const QString regulator3 = QStringLiteral("Измерено для регулятора 3");
    // Finds a row by its caption, so the test doesn't depend on row numbers that differ between
    // models. Rows count from 1, so 0 means not found.
    const auto rowNamed = [](TBlock& block, const QString& name) {
        for (int32_t p = 1; p <= block.ParamCount; ++p)
            if (const TParamDef* def = block.ParamDef(p); def && def->Name == name)
                return p;
        return 0;
    };
    // The configuration read, the given flags on (every other off).
    const auto configure = [](TFController& view, std::initializer_list<int32_t> on) {
        TBlock& cfg = *view.ConfigBlock;
        std::fill(cfg.Image().begin(), cfg.Image().end(), uint8_t(0));
        for (int32_t flag : on) {
            const TParamDef* def = cfg.ParamDef(flag);
            ASSERT_NE(def, nullptr) << flag;
            // With SwapBytes a flag is a word, high byte first, and its low byte is the second
            // one: index 3 lands on byte 7. Without it the flag is the byte at the index.
            const size_t at = view.SwapBytes ? size_t(2 * def->Index + 1) : size_t(def->Index);
            ASSERT_LT(at, cfg.Image().size());
            cfg.Image()[at] = 1;
        }
        cfg.SetValid(true);
    };
    // Enters a value in zone 1 as if typed. The text needs a variable of its own because Value()
    // takes it by reference.
    const auto put = [](TBlock& block, int32_t row, const char* value) {
        QString text = QString::fromUtf8(value);
        block.Value(kModeParse, 1, row, text);
    };
    WindowStack& stack = WindowStack::Instance();

    for (const auto& c : cases) {
        for (const bool inSight : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (inSight ? ", in sight" : ", minimised"));
            std::vector<uint8_t> m(1456);
            m[0] = 0x55;
            PutBE(m, 66, 630); // the PC's time: no correction
            Controller().setBlock(0, m);
            TFClimat714& regulating = MakeView<TFClimat714>('C', 1);
            TFClimat863& other = MakeView<TFClimat863>('E', 1, 2);
            other.CtrName = QStringLiteral("Соседняя");
            other.NetNumber = kNet + 1; // never polled here
            TFController* tabs[] = {&regulating, &other};
            // Lists the zones of both views, which is where the regulator gets the zones it takes
            // its maximum over.
            BuildHandClimList(tabs);

            // The 714 reads its configuration: its regulator 3 is there.
            TBlock& own = *regulating.Blocks[0];
            const int32_t source = rowNamed(own, regulator3);
            ASSERT_GT(source, 0);
            PollState(regulating, 1);
            ASSERT_TRUE(own.IsValid());
            configure(regulating, {own.ParamDef(source)->Cfg});
            ASSERT_NE(own.ParamState(1, source), 2);

            // The 863: 2,5 °C on the bytes of its regulators 1 and 3.
            TBlock& theirs = *other.Blocks[0];
            const int32_t their1 = rowNamed(theirs, regulator1);
            const int32_t their3 = rowNamed(theirs, regulator3);
            ASSERT_GT(their1, 0);
            ASSERT_GT(their3, 0);
            // Both rows must lie on the same bytes, so that the value entered under regulator 1 is
            // also what regulator 3's row would give.
            ASSERT_EQ(theirs.RowBytes(their1), theirs.RowBytes(their3));
            theirs.SetValid(true);
            // A current time and a valid block rule out age as the reason for passing the value
            // over; what differs between the cases is the configuration.
            theirs.DataTime = Clock::Now();
            put(theirs, their1, "2,5");
            switch (c.config) {
            case Config::NotRead: break;
            case Config::WithoutRegulator3: configure(other, {theirs.ParamDef(their1)->Cfg}); break;
            case Config::WithRegulator3:
                configure(other, {theirs.ParamDef(their1)->Cfg, theirs.ParamDef(their3)->Cfg});
                break;
            }
            // State 2 means the row is absent, which must hold in exactly the two cases that
            // expect 22.
            ASSERT_EQ(theirs.ParamState(1, their3) == 2, c.config != Config::WithRegulator3);
            ASSERT_NE(theirs.ParamState(1, their1), 2);

            // The 714 measures 0,8 °C there; regulator 1 holds 3 °C by P = 10.
            put(own, source, "0,8");
            // The next poll reads the controller's memory into the block, so the 0,8 just entered
            // has to be put there as well or it would be overwritten.
            std::vector<uint8_t> image(own.Image().begin(), own.Image().end());
            image.resize(m.size());
            image[0] = 0x55;
            Controller().setBlock(0, image);
            auto& net = dynamic_cast<TNetMeteo_VQ&>(*regulating.NetMeteoBlock);
            QString number = QString::number(source);
            net.Value(kModeParse, 1, 6, number);
            QString setpoint = QStringLiteral("3");
            net.Value(kModeParse, 4, 6, setpoint);
            net.SetRecordDouble(0, 8, 10); // P
            net.SetRecordDouble(0, 16, 0); // I
            net.SetRecordDouble(0, 24, 0); // D
            net.SetRecordDouble(0, 32, 0);

            regulating.resize(600, 400);
            regulating.show();
            if (!inSight)
                regulating.showMinimized();
            // The window system shows and minimises in its own time, so the poll waits until the
            // window stack reports the wanted state.
            ASSERT_TRUE(testsupport::WaitLong([&] { return stack.InSight(&regulating) == inSight; }));
            PollState(regulating, 1);
            EXPECT_EQ(stack.InSight(&regulating), inSight);
            EXPECT_EQ(Memory()[48], c.output);
            EXPECT_EQ(own.GetByte(48), c.output);
            regulating.hide();
            // Requests are dropped before the views are destroyed, and the zone list is then
            // emptied, so the next pass starts with its own two views.
            for (auto& v : views)
                link->DropRequests(*v);
            views.clear();
            BuildHandClimList({});
        }
    }
}

} // namespace
} // namespace vz
