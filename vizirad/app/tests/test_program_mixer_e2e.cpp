// The older mixer's views in the running program: the 618 state block's
// proportions row as the editor shows it.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/core/block.h"
#include "vizirad/main/set_grid.h"
#include "platform/chart/chart_model.h"
#include "platform/text/datetime.h"

namespace vz {
namespace {

class ProgramMixer : public testsupport::ProgramRun {};

TEST_F(ProgramMixer, ProportionsOf618WithModelBit3AreShortenedInNameAndValue)
{
    // Type 45: two solutions; Model bit 7 the 618 generation, bit 3 the
    // proportions at bytes 108..111.
    ctlsim::Controller* c = AddController(45, 1, "Mix", [](TFPicCtr& v) {
        TControllerId id = v.Id;
        id.Model = 0x88;
        id.Id1 = 12;
        id.Id2 = 8;
        id.Id3 = 10;
        v.Setup(id);
    });
    ASSERT_TRUE(c);
    std::vector<uint8_t> state(200, 0);
    state[108] = 10;
    state[109] = 20;
    state[110] = 30;
    state[111] = 40;
    c->setBlock(0, state);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->Id.Model, 0x88);
    TBlock& block = *view->Blocks[0];
    ASSERT_TRUE(testsupport::WaitUntil([&] { return block.IsValid() && block.Image()[108] == 10; }, 30000));

    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(&block));
    GridModel& grid = editor.Grid();
    EXPECT_EQ(grid.Text(1, 22), QStringLiteral("Пропорции _А:_В"));
    EXPECT_EQ(grid.Text(2, 22), QStringLiteral("10:20"));
}

TEST_F(ProgramMixer, ProgrammeCellChartsTheDaysRunsInTheEditor)
{
    ctlsim::Controller* c = AddController(45, 1, "Mix", [](TFPicCtr& v) {
        TControllerId id = v.Id;
        id.Id1 = 2;
        id.Id2 = 8;
        id.Id3 = 10;
        v.Setup(id);
    });
    ASSERT_TRUE(c);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_GT(view->BlockCount, 3);
    TBlock& prog = *view->Blocks[3];
    // Programme 1: start 6:00, period 2 h, three runs set, one done, valve
    // times 10 and 15 minutes. The operator reads the block and clicks a
    // programme cell.
    std::vector<uint8_t> image(prog.DataSize, 0);
    image[4] = 360 >> 8;
    image[5] = 360 & 0xFF;
    image[8] = 0;
    image[9] = 120;
    image[6] = 3;
    image[7] = 1;
    image[19] = 10;
    image[22] = 15;
    c->setBlock(3, image);
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(&prog));
    editor.ReadFromPort();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return prog.IsValid() && prog.Image()[19] == 10; }, 30000))
        << "the programme block was never read";
    editor.Grid().SetCurrent(2, 2);
    editor.CellClick(2, 2);
    ChartModel* chart = editor.Forecast().ChartTime;
    ASSERT_TRUE(chart);
    ChartSeries* gantt = chart->SeriesAt(0);
    ASSERT_TRUE(gantt);
    ASSERT_EQ(gantt->Count(), 2) << "the programme cell drew no runs";
    EXPECT_NEAR((gantt->Start(0) - DateOf(gantt->Start(0))) * 1440, 480, 1e-3);
    EXPECT_NEAR((gantt->Start(1) - DateOf(gantt->Start(1))) * 1440, 600, 1e-3);
}

} // namespace
} // namespace vz
