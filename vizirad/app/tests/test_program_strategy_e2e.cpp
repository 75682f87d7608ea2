// The PC-hosted climate controller's strategy frames in the running
// program's table editor: a click on a cell of the strategy blocks shows
// their frame above the forecast panel.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/main/set_grid.h"
#include "vizirad/pcctl/pcctl_blocks.h"

#include <QFrame>

namespace vz {
namespace {

class ProgramStrategy : public testsupport::ProgramRun {};

TEST_F(ProgramStrategy, StrategyBlockCellsShowTheirFrames)
{
    ASSERT_TRUE(AddController(70, 1, "Clim"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    TBlock* koef = nullptr;
    TBlock* calc = nullptr;
    for (int i = 0; i < view->BlockCount; ++i) {
        if (dynamic_cast<pcctl::TKoefStgBlock857*>(view->Blocks[size_t(i)]))
            koef = view->Blocks[size_t(i)];
        if (dynamic_cast<pcctl::TCalcStgBlock857*>(view->Blocks[size_t(i)]))
            calc = view->Blocks[size_t(i)];
    }
    ASSERT_TRUE(koef && calc);
    TFSetGrid& editor = program->Editor();
    editor.show();

    struct Case {
        TBlock* block;
        bool strategy;
    };
    for (const Case& c : {Case{calc, false}, Case{koef, true}, Case{calc, false}}) {
        SCOPED_TRACE(c.strategy ? "coefficients" : "calculation");
        ASSERT_TRUE(editor.ShowBlock(c.block));
        editor.Grid().SetCurrent(2, 2);
        editor.CellClick(2, 2);
        EXPECT_EQ(editor.StgFr().isVisibleTo(&editor), c.strategy);
        EXPECT_EQ(editor.CalcStgFr().isVisibleTo(&editor), !c.strategy);
    }
}

} // namespace
} // namespace vz
