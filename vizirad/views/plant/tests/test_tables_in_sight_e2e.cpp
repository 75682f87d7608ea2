// Views that poll a simulated controller over TCP loopback (in this process)
// while out of sight: hidden, minimised or covered by another window of the
// program. Their block tables are drawing work: a poll out of sight leaves
// them as they were, and the moment the view comes into sight they show the
// values of then; a view closed while it owes its tables leaves nothing
// behind to run.
#include "platform/grid/grid_model.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/mixer_views.h"
#include "vizirad/views/plant/water_ready.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "testsupport/test_util.h"
#include "vizirad/core/tests/test_link_support.h"

namespace vz {
namespace {

constexpr uint8_t kNet = 12;
constexpr int kMemory = 700; // room for the zone records of a mixer's archive memory

// A view that counts the polls the link delivered to it.
template <class View>
class Counted : public View {
public:
    int refreshes = 0;
    void RefreshView() override
    {
        View::RefreshView();
        ++refreshes;
    }
};

QStringList Texts(const GridModel& grid)
{
    QStringList texts;
    for (int r = 1; r <= grid.RowCount(); ++r)
        for (int c = 1; c <= grid.ColCount(); ++c)
            texts << grid.Cell(c, r).text;
    return texts;
}

// The texts the block gives its table now.
QStringList Fresh(TBlock& block)
{
    GridModel grid;
    BlockToGrid(&block, grid);
    return Texts(grid);
}

// The program's mixer host without its top message: on a platform with no
// window manager, the message's window going hands the keyboard to the view
// under it, which puts it on top over the window covering it.
class QuietMixerHost : public LinkMixerHost {
public:
    using LinkMixerHost::LinkMixerHost;
    void ShowProgress(const QString&) override {}
    void HideProgress() override {}
};

// A view under test, the table it fills and the block the table shows.
struct Polled {
    std::unique_ptr<TFPicCtr> view;
    GridModel* grid = nullptr;
    std::function<TBlock*()> block;
    std::function<int()> arrived; // grows once a poll's data reached the table's block
};

class TablesInSight : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir().mkpath(home.filePath(QStringLiteral("Данные")));
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        Ctx().ViziradState = kStateRunning;
        Ctx().Switches.mnHotArchive = true;
        simulator.controller(kNet, kMemory);
        port = simulator.serveTcp(kNet);
        ASSERT_NE(port, 0);
        SetMixerHost(&mixerHost);
    }
    void TearDown() override
    {
        wired.port->Stop();
        simulator.stop();
        SetMixerHost(nullptr);
        ResetSharedTables();
        ResetContext();
        qunsetenv("VIZIRAD_HOME");
    }

public:

    ctlsim::Controller& Controller() { return *simulator.find(kNet); }

    template <class View>
    Counted<View>& Place(Polled& p, uint8_t type, uint8_t model = 0)
    {
        auto view = std::make_unique<Counted<View>>();
        Counted<View>& v = *view;
        v.CtrName = QStringLiteral("Вид");
        TControllerId id;
        id.Id1 = 3;
        id.Id2 = 8;
        id.Model = model;
        id.Type = type;
        v.Setup(id);
        v.NetNumber = kNet;
        v.IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
        v.BindControls();
        v.resize(900, 600);
        p.arrived = [&v] { return v.refreshes; };
        p.view = std::move(view);
        return v;
    }

    // Every row's byte of the block's first column set from `step`: the
    // controller's values move.
    void MoveValues(TBlock& block, uint8_t index, int step)
    {
        std::vector<uint8_t> image = Controller().block(index);
        for (int p = 1; p <= block.ParamCount; ++p)
            if (const TParamDef* def = block.ParamDef(p); def && def->Index >= 0 && size_t(def->Index) < image.size())
                image[size_t(def->Index)] = uint8_t(10 + 3 * step + p % 7);
        Controller().setBlock(index, std::move(image));
    }

    // Every byte of the mixer's archive memory one up: the records of its
    // zones move.
    void MoveArchive()
    {
        std::vector<uint8_t> archive = Controller().block(7);
        for (uint8_t& b : archive)
            ++b;
        Controller().setBlock(7, std::move(archive));
    }

    Polled Mixer(bool hotArchive)
    {
        // Preparing the solution, zone 4, valve 2, the sun from the PC.
        std::vector<uint8_t> state(150, 0);
        state[3] = 1;
        state[17] = 3;
        state[47] = 4;
        state[20] = 2;
        Controller().setBlock(0, state);
        Polled p;
        auto& v = Place<TFMixer714>(p, 22, 5);
        if (hotArchive) {
            // Its table is filled as the block's read of the archive memory
            // ends, after the poll that asked for it.
            auto reads = std::make_shared<int>(0);
            v.HotArchiveBlock->AfterRead = [&v, reads, show = v.HotArchiveBlock->AfterRead] {
                show();
                ++*reads;
            };
            p.grid = v.HotArchiveModel;
            p.block = [&v] { return static_cast<TBlock*>(v.HotArchiveBlock); };
            p.arrived = [reads] { return *reads; };
        } else {
            p.grid = v.TotalModel;
            p.block = [&v] { return static_cast<TBlock*>(v.ForecastBlock); };
        }
        return p;
    }

    QTemporaryDir home;
    ctlsim::Simulator simulator;
    uint16_t port = 0;
    EventLoopLink wired;
    QuietMixerHost mixerHost{*wired.port};
};

TEST_F(TablesInSight, AViewOutOfSightFillsItsTablesWhenItComesIntoSight)
{
    enum class Away { Hidden, Minimised, Covered };
    const struct {
        const char* what;
        std::function<Polled(TablesInSight&)> make;
        // Moves the controller's values the table shows; null when the
        // table's block is the view's own (a forecast the PC works out).
        std::function<void(TablesInSight&, Polled&, int step)> move;
    } tables[] = {
        {"a mixer's forecast", [](TablesInSight& t) { return t.Mixer(false); }, nullptr},
        {"a mixer's current irrigation", [](TablesInSight& t) { return t.Mixer(true); },
         [](TablesInSight& t, Polled&, int) { t.MoveArchive(); }},
        {"a water preparation's state",
         [](TablesInSight& t) {
             Polled p;
             auto& v = t.Place<TFWater>(p, 31);
             p.grid = v.GridWater;
             p.block = [&v] { return v.Blocks[0]; };
             return p;
         },
         [](TablesInSight& t, Polled& p, int step) { t.MoveValues(*p.block(), 0, step); }},
        {"a drain's state",
         [](TablesInSight& t) {
             Polled p;
             auto& v = t.Place<TFDrain736>(p, 91);
             p.grid = v.xHotGrid;
             p.block = [&v] { return v.Blocks[0]; };
             return p;
         },
         [](TablesInSight& t, Polled& p, int step) { t.MoveValues(*p.block(), 0, step); }},
        {"a small sensor controller's state",
         [](TablesInSight& t) {
             Polled p;
             auto& v = t.Place<TForm276>(p, 92);
             p.grid = v.xGrid;
             p.block = [&v] { return v.Blocks[0]; };
             return p;
         },
         [](TablesInSight& t, Polled& p, int step) { t.MoveValues(*p.block(), 0, step); }},
    };
    const struct {
        const char* what;
        Away away;
    } aways[] = {{"hidden", Away::Hidden}, {"minimised", Away::Minimised}, {"covered", Away::Covered}};
    WindowStack& stack = WindowStack::Instance();
    const QString marker = QStringLiteral("drawn before");

    for (const auto& table : tables) {
        for (const auto& a : aways) {
            SCOPED_TRACE(std::string(table.what) + ", " + a.what);
            Polled p = table.make(*this);
            TFPicCtr& v = *p.view;
            GridModel& grid = *p.grid;
            int step = 0;
            const auto poll = [&] {
                const int before = p.arrived();
                v.ValueTimerTimer();
                ASSERT_TRUE(testsupport::WaitLong([&] { return p.arrived() > before; }));
            };
            const auto moveOn = [&] {
                ++step;
                if (table.move)
                    table.move(*this, p, step);
            };
            // A cell the next fill of the table writes over.
            const auto mark = [&] {
                ASSERT_GE(grid.RowCount(), 2);
                ASSERT_GE(grid.ColCount(), 2);
                grid.SetText(2, 2, marker);
            };
            QWidget cover;
            stack.Track(&cover);
            const auto sendAway = [&] {
                switch (a.away) {
                case Away::Hidden: v.hide(); break;
                case Away::Minimised: v.showMinimized(); break;
                case Away::Covered:
                    // Wide of the view: a poll may grow it.
                    cover.setGeometry(v.frameGeometry().adjusted(-10, -10, 800, 800));
                    cover.show();
                    stack.Raise(&cover);
                    break;
                }
                ASSERT_TRUE(testsupport::WaitLong([&] { return !stack.InSight(&v); }));
            };
            const auto bringBack = [&] {
                switch (a.away) {
                case Away::Hidden: v.show(); break;
                case Away::Minimised: v.showNormal(); break;
                case Away::Covered: cover.hide(); break;
                }
            };

            v.show();
            ASSERT_TRUE(testsupport::WaitLong([&] { return stack.InSight(&v); }));
            poll();
            ASSERT_TRUE(v.Blocks[0]->IsValid());
            ASSERT_EQ(Texts(grid), Fresh(*p.block())) << "filled in sight";
            const QStringList seen = Texts(grid);

            // Polls out of sight leave the table as it was.
            sendAway();
            mark();
            for (int i = 0; i < 2; ++i) {
                moveOn();
                poll();
                ASSERT_FALSE(stack.InSight(&v)) << "back in sight by a poll";
            }
            EXPECT_EQ(grid.Cell(2, 2).text, marker) << "the table filled out of sight";
            if (table.move) {
                ASSERT_NE(Fresh(*p.block()), seen) << "the controller's values moved";
            }

            // In sight, the table shows the values of now at once.
            bringBack();
            ASSERT_TRUE(testsupport::WaitLong([&] { return stack.InSight(&v); }));
            EXPECT_EQ(Texts(grid), Fresh(*p.block())) << "the values of now";

            // A poll in sight fills it at once.
            mark();
            moveOn();
            poll();
            EXPECT_EQ(Texts(grid), Fresh(*p.block()));

            // Closed while it owes its table: nothing of it runs after.
            sendAway();
            moveOn();
            poll();
            wired.port->DropRequests(v);
            p.view.reset();
            cover.hide();
            QCoreApplication::processEvents();
        }
    }
}

} // namespace
} // namespace vz
