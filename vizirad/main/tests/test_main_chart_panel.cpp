// The widgets of the main chart over a chart with real archives: tool bar
// controls, the cursor readout and printing.
#include "vizirad/main/main_chart_panel.h"

#include "platform/chart/chart_view.h"
#include "platform/grid/grid_view.h"
#include "platform/ini/ini_file.h"
#include "testsupport/test_util.h"
#include "vizirad/main/tests/test_main_chart_support.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vz::testing {
namespace {

class MainChartPanelTest : public MainChartTest {
protected:
    void SetUp() override
    {
        MainChartTest::SetUp();
        Record(*state, kToday + 0.40, 10, 50);
        Record(*state, kToday + 0.45, 20, 60);
        Record(*state, kToday + 0.50, 30, 70);
        SetLine(1, 1, 1);
        SetLine(2, 1, 2, 1, 1 | 2);
        view.ChartDepth = 1;
        view.PollPeriod = 30;
        panel = std::make_unique<MainChartPanel>(chart);
        panel->resize(900, 500);
        chart.SetCurrentView(&view);
        panel->show();
        panel->GChart->Sync();
    }
    void TearDown() override
    {
        // The panel works on the chart, so it goes before the base fixture frees the blocks of the
        // second view.
        panel.reset();
        MainChartTest::TearDown();
    }
    std::unique_ptr<MainChartPanel> panel;
};

TEST_F(MainChartPanelTest, ControlsFollowTheView)
{
    EXPECT_TRUE(panel->OpenNow->isChecked());
    EXPECT_FALSE(panel->BOpenArxiv->isChecked());
    EXPECT_EQ(panel->ArchiveB->text(), "Сегодня ");
    EXPECT_EQ(panel->SETimeView->value(), 6);
    EXPECT_EQ(panel->SETimer1->value(), 30);
    EXPECT_EQ(panel->CBShowAudit->count(), 3);
    EXPECT_EQ(panel->CBShowAudit->itemText(0), Msg(329));

    std::vector<TFController*> applied;
    // Collects each report, so the test can tell that one change of the spin box is announced once
    // and for the right view.
    QObject::connect(panel.get(), &MainChartPanel::pollPeriodChanged,
                     [&](TFController* v) { applied.push_back(v); });
    panel->SETimer1->setValue(45);
    EXPECT_EQ(view.PollPeriod, 45);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], &view);

    panel->SETimeView->setValue(3);
    EXPECT_EQ(view.ViewHours, 3);
    panel->Track3D->setValue(7);
    EXPECT_EQ(view.ChartDepth, 7);
    // Depth 1 draws the chart flat and 7 turns the 3D look on, so the slider sets both the depth
    // and the mode.
    EXPECT_TRUE(chart.Chart().Look().view3D);
    panel->Track3D->setValue(1);
    EXPECT_FALSE(chart.Chart().Look().view3D);

    // Zoom buttons release BPlay; BPlay undoes the zoom.
    panel->aBigGraf->trigger();
    EXPECT_FALSE(panel->BPlay->isChecked());
    EXPECT_TRUE(panel->BPause->isChecked());
    panel->BPlay->click();
    EXPECT_TRUE(panel->BPlay->isChecked());
    EXPECT_FALSE(chart.Chart().Zoomed());
}

TEST_F(MainChartPanelTest, CursorReadoutOverThePlot)
{
    const QRectF plot = panel->GChart->PlotArea();
    ASSERT_GT(plot.width(), 50);
    // 0.449 is about a minute and a half before the record at 0.45, so the readout has to snap to
    // that record.
    const double x = panel->GChart->PixelX(kToday + 0.449);
    const double y = panel->GChart->PixelY(AxisId::Left, 20);
    panel->CursorAt(QPointF(x, y), Qt::NoButton);
    EXPECT_TRUE(panel->LTime->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->LTime->text().startsWith("Теплица <"));
    EXPECT_TRUE(panel->LAxisL->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->LAxisR->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->LActYSer->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->LActYSer->text(), chart.Table().Text(kSigName, 1) + "=20");
    EXPECT_EQ(chart.Table().Text(kSigValue, 2), "60");

    // With the left button down nothing changes; outside the plot all hides.
    panel->CursorAt(QPointF(plot.left() - 10, y), Qt::LeftButton);
    EXPECT_TRUE(panel->LTime->isVisibleTo(panel.get()));
    // The same point as before, now without the button, so the button alone makes the difference.
    panel->CursorAt(QPointF(plot.left() - 10, y), Qt::NoButton);
    for (QLabel* l : {panel->LTime, panel->LAxisL, panel->LAxisR, panel->LActYSer})
        EXPECT_FALSE(l->isVisibleTo(panel.get())) << l->objectName().toStdString();
}

TEST_F(MainChartPanelTest, PrintsOnePageUnderItsHeadline)
{
    // The date in the headline is the day of the chart's data, written in the long format after
    // the job name.
    EXPECT_EQ(PrintHeadline(chart.Chart(), "Job"),
              Msg(7) + "  Job " + FormatDateTime(CurrentFormatSettings().longDateFormat, kToday + 0.5));
    QPrinter printer;
    // Printing to a PDF in the temporary folder needs no printer and leaves a file that can be
    // checked.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(home.path() + "/chart.pdf");
    ASSERT_TRUE(PrintChart("Теплица", *panel->GChart, printer));
    EXPECT_EQ(printer.docName(), "Теплица");
    QFile pdf(home.path() + "/chart.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
}

TEST_F(MainChartPanelTest, ColoursByViewerCopy)
{
    IniFile ini(home.path() + "/Screen.ini");
    ini.WriteInteger("2-GChart", "BottomAxis", 0x0000FF);
    // A different colour under copy 0 shows that InitColours(2) reads the section with its own
    // number and does not fall back to this one.
    ini.WriteInteger("0-GChart", "BottomAxis", 0x00FF00);
    // The file has to be on disk before InitColours runs, as the values are taken from there.
    ASSERT_TRUE(ini.Save());
    panel->InitColours(2);
    EXPECT_EQ(chart.Chart().Tag(), 2);
    EXPECT_EQ(chart.Chart().Axis(AxisId::Bottom).labelColor, 0x0000FF);
    EXPECT_EQ(ChartBgr(panel->LTime->palette().color(QPalette::WindowText)), 0x0000FF);
}

} // namespace
} // namespace vz::testing

namespace vz::testing {
namespace {

TEST_F(MainChartPanelTest, SignalGridEditsReachTheChart)
{
    GridModel& grid = chart.Table().Grid();
    // A typed width goes through the grid's edit report.
    grid.EditText(kSigWidth, SignalTable::GridRow(1), "6");
    EXPECT_EQ(view.ChartLines[0].Width, 6);
    EXPECT_EQ(chart.Line(1).PenWidth(), 6);
    // A click in the style column toggles steps.
    grid.Click(kSigStyle, SignalTable::GridRow(1));
    EXPECT_FALSE(chart.Line(1).Stairs());

    std::vector<int> widths;
    QObject::connect(panel.get(), &MainChartPanel::signalTableWidthChanged,
                     [&](int w) { widths.push_back(w); });
    // Header sections are numbered one below the grid's columns, so this widens the name column,
    // as the ColWidth check confirms.
    panel->SignalGrid->horizontalHeader()->resizeSection(kSigName - 1, 200);
    ASSERT_FALSE(widths.empty());
    EXPECT_EQ(grid.ColWidth(kSigName), 200);
    // The signal carries the width of the whole table, not that of the column that changed.
    EXPECT_EQ(widths.back(), chart.Table().TableWidth());
}

} // namespace
} // namespace vz::testing
