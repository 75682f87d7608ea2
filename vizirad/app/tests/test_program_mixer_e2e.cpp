// The older mixer's views in the running program: the 618 state block's
// proportions row as the editor shows it.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/core/block.h"
#include "vizirad/main/set_grid.h"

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

} // namespace
} // namespace vz
