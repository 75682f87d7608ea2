// Chart colour sections of "Screen.ini" and the colour dialog's steps.
#include "vizirad/chartcolours/chart_colours.h"

#include "platform/chart/chart_view.h"
#include "platform/ini/ini_file.h"
#include "testsupport/test_util.h"
#include "platform/text/datetime.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

// Gives each test a private folder for "Screen.ini" and a chart whose eight colours all differ,
// 111 to 888, so a value that lands in the wrong field shows up as a wrong number.
class ChartColoursTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a usable folder.
        ASSERT_TRUE(dir.isValid());
        // Name and tag together give the section "0-GChart" that the INI texts below rely on.
        chart.SetName(QStringLiteral("GChart"));
        chart.SetTag(0);
        chart.EditLook([](ChartLook& l) {
            l.gradient.startColor = 111;
            l.gradient.endColor = 222;
            l.legend.color = 333;
            l.legend.fontColor = 444;
        });
        SetAxisColors(chart, AxisId::Left, 555, 666);
        SetAxisColors(chart, AxisId::Bottom, 777, 888);
    }
    QString IniPath() const { return dir.path() + "/Screen.ini"; }
    bool WriteIni(const QByteArray& text) const
    {
        // Opened without QIODevice::Text, so the \r\n in the text reaches the disk unchanged. The
        // file closes when the function returns, before an IniFile reads the path.
        QFile f(IniPath());
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }

    QTemporaryDir dir;
    ChartModel chart;
};

TEST_F(ChartColoursTest, SectionIsTagDashName)
{
    EXPECT_EQ(ChartColourSection(chart), "0-GChart");
    chart.SetTag(2);
    EXPECT_EQ(ChartColourSection(chart), "2-GChart");
}

TEST_F(ChartColoursTest, AxisColoursCoverLabelsTicksAndLine)
{
    // Ticks of a colour of their own take the label colour too.
    chart.EditAxis(AxisId::Left, [](AxisSettings& a) { a.tickColor = bgr::Yellow; });
    SetAxisColors(chart, AxisId::Left, 0x123456, 0x654321);
    const AxisSettings& a = chart.Axis(AxisId::Left);
    EXPECT_EQ(a.labelColor, 0x123456);
    EXPECT_EQ(a.tickColor, 0x123456);
    EXPECT_EQ(a.minorTickColor, 0x123456);
    EXPECT_EQ(a.lineColor, 0x654321);
}

TEST_F(ChartColoursTest, MissingSectionChangesNothing)
{
    // The file exists but holds another chart's section, so the load has to fail for want of the
    // section, not of the file.
    ASSERT_TRUE(WriteIni("[0-Chart1]\r\nStartColor=5\r\n"));
    const ChartColours before = CurrentChartColours(chart);
    EXPECT_FALSE(LoadChartColors(chart, IniFile(IniPath())));
    EXPECT_EQ(CurrentChartColours(chart), before);
}

TEST_F(ChartColoursTest, SectionWithOnlyStartColourZeroesBothAxisLines)
{
    // 16711680 is 0xFF0000, pure blue in BGR order. The other seven keys are missing: five colours
    // stay as SetUp left them, while the axis lines go from 666 and 888 to 0.
    ASSERT_TRUE(WriteIni("[0-GChart]\r\nStartColor=16711680\r\n"));
    QLabel a, b;
    ASSERT_TRUE(LoadChartColors(chart, IniFile(IniPath()), &a, &b));
    const ChartColours c = CurrentChartColours(chart);
    EXPECT_EQ(c.StartColor, 16711680);
    EXPECT_EQ(c.EndColor, 222);
    EXPECT_EQ(c.LeftAxis, 555);
    EXPECT_EQ(c.LeftAxisColor, 0);
    EXPECT_EQ(c.BottomAxis, 777);
    EXPECT_EQ(c.BottomAxisColor, 0);
    EXPECT_EQ(c.LegendColor, 333);
    EXPECT_EQ(c.LegendFont, 444);
    // Label a takes the bottom axis label colour, b the left one.
    EXPECT_EQ(ChartBgr(a.palette().color(QPalette::WindowText)), 777);
    EXPECT_EQ(ChartBgr(b.palette().color(QPalette::WindowText)), 555);
}

TEST_F(ChartColoursTest, SavedSectionReadsBackOnAnotherChart)
{
    {
        // The writer lives in a block of its own, so the reader below takes its values from the
        // saved file and not from this object.
        IniFile ini(IniPath());
        ASSERT_TRUE(SaveChartColors(chart, ini));
        ASSERT_TRUE(ini.Save());
    }
    const IniFile ini(IniPath());
    EXPECT_EQ(ini.Keys("0-GChart"),
              QStringList({"StartColor", "EndColor", "LeftAxis", "LeftAxisColor", "BottomAxis",
                           "BottomAxisColor", "LegendColor", "LegendFont"}));
    EXPECT_EQ(ini.ReadString("0-GChart", "LeftAxisColor"), "666");
    // Only the name is set here: finding "0-GChart" also depends on a new ChartModel having tag 0.
    ChartModel other;
    other.SetName(QStringLiteral("GChart"));
    ASSERT_TRUE(LoadChartColors(other, ini));
    EXPECT_EQ(CurrentChartColours(other), CurrentChartColours(chart));
}

TEST_F(ChartColoursTest, GarbledValueKeepsTheDefault)
{
    // "blue" yields no number, so 222 stays; "12 px" is read up to the blank and gives 12.
    ASSERT_TRUE(WriteIni("[0-GChart]\r\nEndColor=blue\r\nLegendFont=12 px\r\n"));
    ASSERT_TRUE(LoadChartColors(chart, IniFile(IniPath())));
    EXPECT_EQ(CurrentChartColours(chart).EndColor, 222);
    EXPECT_EQ(CurrentChartColours(chart).LegendFont, 12);
}

TEST_F(ChartColoursTest, DialogPaletteAndTargets)
{
    // Time is frozen before Prepare builds the preview points, so the last point can be compared
    // with an exact value.
    FixedClock clock(45000.5);
    ScopedClock installed(clock);
    TSetChartF dialog;
    dialog.Prepare(chart);
    // Preview: the chart's colours, three random points up to now.
    EXPECT_EQ(CurrentChartColours(dialog.Preview()), CurrentChartColours(chart));
    const ChartSeries* s = dialog.Preview().SeriesAt(0);
    ASSERT_EQ(s->Count(), 3);
    EXPECT_DOUBLE_EQ(s->X(2), 45000.5);
    // The first point is random, 20 to 39 days before now, so a range is tested: 44961.5 to
    // 44980.5.
    EXPECT_GE(s->X(0), 45000.5 - 39);
    EXPECT_LE(s->X(0), 45000.5 - 20);
    // "Градиент сверху" is pressed first and shows the gradient end colour.
    EXPECT_EQ(dialog.LastTarget(), TSetChartF::GradientTop);
    // The top of the gradient is EndColor (222), not StartColor (111).
    EXPECT_EQ(dialog.ShownColour(), 222);

    dialog.HoverColour(0x00A0FF);
    EXPECT_EQ(dialog.HexText(), "$00a0ff");

    // A palette click colours the last target.
    dialog.PickColour(0x112233);
    EXPECT_EQ(dialog.TargetColour(TSetChartF::GradientTop), 0x112233);
    // Colouring a target uses up the picked colour. Back at 0, it lets the next PressTarget show
    // LegendText's 444 instead of painting it 0x112233.
    EXPECT_EQ(dialog.SelectedColor(), 0);
    // A target without a picked colour only shows its own.
    dialog.PressTarget(TSetChartF::LegendText);
    EXPECT_EQ(dialog.ShownColour(), 444);
    EXPECT_EQ(dialog.TargetColour(TSetChartF::LegendText), 444);
    // Black from the palette does not colour: it only shows the target.
    dialog.PickColour(0);
    EXPECT_EQ(dialog.TargetColour(TSetChartF::LegendText), 444);

    dialog.PressTarget(TSetChartF::BottomAxisLine);
    dialog.PickColour(0x0000FF);
    // ApplyTo writes into this object and the checks below read the same object, so no Save is
    // needed. The default -1 would reveal a key that was not written.
    IniFile ini(IniPath());
    QLabel a, b;
    dialog.ApplyTo(chart, ini, &a, &b);
    EXPECT_EQ(chart.Look().gradient.endColor, 0x112233);
    EXPECT_EQ(chart.Axis(AxisId::Bottom).lineColor, 0x0000FF);
    EXPECT_EQ(ini.ReadInteger("0-GChart", "EndColor", -1), 0x112233);
    EXPECT_EQ(ini.ReadInteger("0-GChart", "BottomAxisColor", -1), 0x0000FF);
}

TEST(ChartColourCaptions, EightButtonTexts)
{
    // Checking the first and last captions ties the table's order to the Target values 0 and 7.
    EXPECT_EQ(QString::fromUtf8(kChartColourTargetCaptions[0]), "Градиент сверху");
    EXPECT_EQ(QString::fromUtf8(kChartColourTargetCaptions[7]), "Шрифт легенды");
    const QImage palette = TSetChartF::PaletteImage();
    EXPECT_EQ(palette.size(), QSize(44, 96));
}

} // namespace
} // namespace vz
