// Long reads of the archives in the running program: the top message shows
// the progress while the days are read and its cancel button stops the read.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/main/archive_chart.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/top_message.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace vz {
namespace {

class ProgramLongWork : public testsupport::ProgramRun {};

TEST_F(ProgramLongWork, ArchiveChartReadShowsProgressAndCancels)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    TFGridGraf* charts = program->ArchiveCharts();
    ASSERT_TRUE(charts);
    // Two years of days to read, one step each.
    charts->SetDaySum(730);

    // The operator clicks "Отменить" as soon as a day's date is shown.
    TTopMesForm& top = TopMesForm();
    QString progress;
    QTimer operatorClick;
    QObject::connect(&operatorClick, &QTimer::timeout, [&] {
        if (top.isVisible() && !top.Cancelled && top.vLabel->text() != QLatin1String("Start")) {
            progress = top.vLabel->text();
            top.BitBtn1->click();
        }
    });
    operatorClick.start(0);

    // A value cell of the state block charted from the editor.
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(view->Blocks[0]));
    GridModel& grid = editor.Grid();
    int row = 2;
    while (row < grid.RowCount() && grid.RowHidden(row))
        ++row;
    grid.SetCurrent(2, row);
    editor.SetGridGraf();
    operatorClick.stop();

    EXPECT_FALSE(progress.isEmpty()) << "the read never let the top message show its progress";
    EXPECT_TRUE(top.Cancelled) << "the cancel did not reach the read";
    EXPECT_TRUE(top.isVisible());
    EXPECT_TRUE(top.MesL->text().endsWith(QStringLiteral(" отменено"))) << top.MesL->text().toStdString();
    top.hide();
}

} // namespace
} // namespace vz
