// The PC-hosted climate controller's strategy frames in the running
// program's table editor: a click on a cell of the strategy blocks shows
// their frame above the forecast panel.
#include "vizirad/app/tests/program_harness.h"

#include "platform/chart/chart_model.h"
#include "platform/grid/grid_view.h"
#include "vizirad/main/report_viewer.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/pcctl/pcctl_blocks.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>

namespace vz {
namespace {

class ProgramStrategy : public testsupport::ProgramRun {};

// The view's first block of class T.
template <class T> TBlock* FirstBlockOf(TFPicCtr& view)
{
    for (int i = 0; i < view.BlockCount; ++i)
        if (dynamic_cast<T*>(view.Blocks[size_t(i)]))
            return view.Blocks[size_t(i)];
    return nullptr;
}

TEST_F(ProgramStrategy, StrategyBlockCellsShowTheirFrames)
{
    ASSERT_TRUE(AddController(70, 1, "Clim"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    TBlock* koef = FirstBlockOf<pcctl::TKoefStgBlock857>(*view);
    TBlock* calc = FirstBlockOf<pcctl::TCalcStgBlock857>(*view);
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
        if (!c.strategy) {
            // The frame shown is the strategy calculation frame, filled.
            auto* frame = editor.CalcStgFr().findChild<TCalcStgFrame*>();
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(frame->isVisibleTo(&editor));
            EXPECT_TRUE(frame->StgNameL().text().startsWith(QStringLiteral("Стратегия")));
            // Its chart's four points carry their names (the legend lists them).
            const ChartSeries* points = frame->ResChart().SeriesAt(0);
            ASSERT_NE(points, nullptr);
            ASSERT_EQ(points->Count(), 4);
            const QStringList names = {QStringLiteral("Заданное"), QStringLiteral("Текущее"),
                                       QStringLiteral("Ожидаемое"), QStringLiteral("Рассчетное")};
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(points->Label(k), names[k]) << k;
        }
    }
}

TEST_F(ProgramStrategy, TheStrategyFrameLeavesTheTableRoom)
{
    ASSERT_TRUE(AddController(70, 1, "Clim"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    TBlock* koef = FirstBlockOf<pcctl::TKoefStgBlock857>(*view);
    ASSERT_TRUE(koef);
    // The editor at the size it opens with, then a coefficient cell clicked.
    TFSetGrid& editor = program->Editor();
    editor.show();
    ASSERT_TRUE(editor.ShowBlock(koef));
    editor.Grid().SetCurrent(2, 2);
    editor.CellClick(2, 2);
    ASSERT_TRUE(editor.StgFr().isVisible());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    GridView& table = editor.GridData();
    const int rowHeight = table.verticalHeader()->defaultSectionSize();
    ASSERT_GT(rowHeight, 0);
    const int rows = table.viewport()->height() / rowHeight;
    EXPECT_GE(rows, 5) << "editor " << editor.height() << " px, frame " << editor.StgFr().height()
                       << " px, table " << table.viewport()->height() << " px";
}

} // namespace
} // namespace vz
