// History charts of one cell: the floating window and the hover frame,
// read from real day archives.
#include "vizirad/main/history_chart.h"

#include "platform/chart/chart_view.h"
#include "testsupport/test_util.h"
#include "vizirad/core/tests/test_archive_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace vz::testing {
namespace {

TEST(HistoryLayout, AxisFormatBySpan)
{
    EXPECT_EQ(HistoryAxisFormat(45000, 45001.5), "dd.MM.yy");
    EXPECT_EQ(HistoryAxisFormat(45000, 45003), "dd.MM.yy");
    EXPECT_EQ(HistoryAxisFormat(45000, 45001.49), "hh:nn");
}

TEST(HistoryLayout, PlacedBesideTheMouseOnTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    struct Case {
        QPoint mouse;
        QSize size;
        QPoint want;
    };
    const Case cases[] = {
        {{100, 100}, {300, 100}, {100, 108}}, // upper left: right of and below the mouse
        {{900, 100}, {300, 100}, {600, 108}}, // right half: left of the mouse
        {{100, 700}, {300, 100}, {100, 592}}, // lower half: above, 8 pixels off
        {{900, 700}, {300, 100}, {600, 592}},
        // The history window (880 wide) at a mouse just right of the middle
        // would start at x = -54: it starts at the screen's edge.
        {{826, 100}, {880, 227}, {0, 108}},
        // Below the middle with less room above than the window is tall.
        {{100, 420}, {300, 500}, {100, 0}},
        // Left half near the right edge: it would pass the right edge.
        {{450, 100}, {880, 227}, {120, 108}},
        // Larger than the screen: its top-left corner on the screen's.
        {{900, 700}, {1200, 900}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceAtMouse(c.mouse, c.size, screen), c.want)
            << c.mouse.x() << "," << c.mouse.y() << " " << c.size.width() << "x" << c.size.height();
    // The screen's own origin counts (a second monitor, a panel above).
    EXPECT_EQ(PlaceAtMouse({1826, 130}, {880, 227}, QRect(1000, 30, 1000, 800)), QPoint(1000, 138));
}

const ParamSeed kUnitRows[] = {
    {.Name = "Темп", .Format = 0, .Unit = "°C", .Index = 0},
    {.Name = "Влажн", .Format = 0, .Unit = "%", .Index = 1},
};
const ColSeed kUnitCols[] = {
    {.Name = "Зона 1", .Unit = "кПа"},
    {.Name = "Зона 2"},
};

TEST_F(BlockTest, HistoryUnitsPreferTheColumnOverride)
{
    TestView view;
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& blk) {
        blk.ParamCount = 2;
        blk.ColCount = 2;
        blk.ColStride = 2;
        blk.DataSize = 4;
        blk.UseParams(SharedParams(kUnitRows));
        blk.UseColumns(SharedColumns(kUnitCols));
    });
    EXPECT_EQ(HistoryUnits(b, 1, 1), "кПа");
    EXPECT_EQ(HistoryUnits(b, 2, 1), "°C");
    EXPECT_EQ(HistoryUnits(b, 2, 2), "%");
    view.FreeBlocks();
}

class HistoryTest : public ArchiveTest {
protected:
    static constexpr double kToday = 45000;
    static constexpr double kMin = 1.0 / 1440;
    void SetUp() override
    {
        ArchiveTest::SetUp();
        StandardBlocks();
    }
    void Record(TDateTime t, uint8_t a, uint8_t b)
    {
        Put(*state, {a, b}, t);
        SaveBlockToArchive(*state);
    }
    QStringList hints;
    HintSink sink = [this](const QString& h) { hints << h; };
};

TEST_F(HistoryTest, FloatingChartShowsTheDayOfTheBlock)
{
    Record(kToday + 0.2, 5, 50);
    Record(kToday + 0.3, 6, 60);
    Record(kToday + 0.4, 7, 70);
    THotGraf hot;
    hot.pendingHint = sink;
    hot.mousePosition = [] { return QPoint(10, 10); };
    hot.resize(400, 200); // narrower than the screen
    ASSERT_TRUE(hot.ShowParam(*state, 1, 2, state->DataTime));
    const ChartSeries& s = *hot.Chart().SeriesAt(0);
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s.Y(0), 50);
    EXPECT_DOUBLE_EQ(s.X(2), kToday + 0.4);
    EXPECT_TRUE(hot.isVisible());
    EXPECT_EQ(hot.windowTitle(), "Теплица");
    QString caption;
    state->CellCaption(1, 2, caption);
    EXPECT_EQ(hot.GName->text(), caption);
    EXPECT_EQ(hot.Chart().Axis(AxisId::Bottom).labelFormat, "hh:nn");
    EXPECT_EQ(hot.pos(), QPoint(10, 18));
    EXPECT_TRUE(hints.isEmpty());
    // The block holds the last record read.
    EXPECT_EQ(state->Image()[1], 70);
}

TEST_F(HistoryTest, FloatingChartRefusals)
{
    THotGraf hot;
    hot.pendingHint = sink;
    hot.mousePosition = [] { return QPoint(10, 10); };
    // Cells outside the block: false without a hint.
    for (auto [col, param] : {std::pair{0, 1}, {1, 0}, {2, 1}, {1, 3}})
        EXPECT_FALSE(hot.ShowParam(*state, col, param, kNow));
    EXPECT_TRUE(hints.isEmpty());

    // One archived point is not a chart.
    Record(kToday + 0.2, 5, 50);
    hot.show();
    EXPECT_FALSE(hot.ShowParam(*state, 1, 1, state->DataTime));
    EXPECT_FALSE(hot.isVisible());
    EXPECT_EQ(hints, QStringList{"Нет данных для построения графика"});

    // A block that is not charted.
    Record(kToday + 0.3, 6, 60);
    state->Flags |= kBlockNoChart;
    EXPECT_FALSE(hot.ShowParam(*state, 1, 1, state->DataTime));
    EXPECT_EQ(hints.last(), Msg(89));
}

TEST_F(HistoryTest, HoverWaitsOnOneCellInTheSameWindow)
{
    Record(kToday + 0.2, 5, 50);
    Record(kToday + 0.3, 6, 60);
    TFrCellChart frame;
    QWidget tree, elsewhere;
    QWidget* under = &tree;
    frame.windowUnderMouse = [&] { return under; };
    frame.pendingHint = sink;

    // A hidden frame does not wait.
    frame.HoverCell(&tree, state, 1, 1, state->DataTime);
    EXPECT_FALSE(frame.Waiting());
    frame.show();
    frame.HoverCell(&tree, state, 1, 1, state->DataTime);
    EXPECT_TRUE(frame.Waiting());
    EXPECT_EQ(frame.Timer1->interval(), 1500);
    // The same cell again does not restart the wait.
    frame.Timer1->stop();
    frame.HoverCell(&tree, state, 1, 1, state->DataTime);
    EXPECT_FALSE(frame.Waiting());
    // Off a leaf or outside the block: the wait stops.
    frame.HoverCell(&tree, state, 1, 2, state->DataTime);
    EXPECT_TRUE(frame.Waiting());
    frame.HoverCell(&tree, nullptr, 1, 1, 0);
    EXPECT_FALSE(frame.Waiting());

    // The mouse left the window before the time was up: nothing shown.
    under = &elsewhere;
    frame.TimerFired();
    EXPECT_EQ(frame.Chart().SeriesAt(0)->Count(), 0);
    // Still there (the mouse is over a child of the window, as the tree's
    // viewport is): the history and the block's names.
    QWidget viewport(&tree);
    under = &viewport;
    frame.TimerFired();
    EXPECT_EQ(frame.Chart().SeriesAt(0)->Count(), 2);
    EXPECT_EQ(frame.GName->text(), "Теплица Тек");
    QString caption;
    state->CellCaption(1, 2, caption);
    EXPECT_EQ(frame.Chart().Axis(AxisId::Left).title, caption);
}

TEST_F(HistoryTest, TwoSignalModeAlternatesAxes)
{
    Record(kToday + 0.2, 5, 50);
    Record(kToday + 0.3, 6, 60);
    TFrCellChart frame;
    frame.pendingHint = sink;
    frame.ShowHistory(*state, 1, state->DataTime, 1); // before checking: left
    EXPECT_EQ(frame.SeriesIndex(), 0);
    frame.SetTwoSignals(true);
    EXPECT_TRUE(frame.cbTu->isChecked());
    EXPECT_TRUE(frame.Chart().SeriesAt(1)->Active());
    const int want[] = {1, 0, 1};
    const int params[] = {2, 1, 2};
    for (int k = 0; k < 3; ++k) {
        frame.ShowHistory(*state, 1, state->DataTime, params[k]);
        EXPECT_EQ(frame.SeriesIndex(), want[k]) << k;
    }
    EXPECT_EQ(frame.Chart().SeriesAt(1)->Y(0), 50);
    EXPECT_EQ(frame.Chart().SeriesAt(0)->Y(0), 5);
    EXPECT_FALSE(frame.Chart().Axis(AxisId::Right).title.isEmpty());

    frame.cbTu->setChecked(false);
    EXPECT_EQ(frame.SeriesIndex(), 0);
    EXPECT_FALSE(frame.Chart().SeriesAt(1)->Active());
    EXPECT_TRUE(frame.Chart().Axis(AxisId::Right).title.isEmpty());
}

TEST_F(HistoryTest, FrameRefusals)
{
    TFrCellChart frame;
    frame.pendingHint = sink;
    frame.ShowHistory(*state, 1, kNow, 1); // no archive at all
    EXPECT_EQ(hints, QStringList{Msg(494)});
    Record(kToday + 0.2, 5, 50);
    state->Flags |= kBlockNoChart;
    frame.ShowHistory(*state, 1, state->DataTime, 1);
    EXPECT_EQ(hints.last(), Msg(89));
    EXPECT_EQ(frame.Chart().SeriesAt(0)->Count(), 0);
}

TEST_F(HistoryTest, CursorDescribesTheNearestPoint)
{
    Record(kToday + 0.2, 5, 50);
    Record(kToday + 0.3, 6, 60);
    THotGraf hot;
    hot.mousePosition = [] { return QPoint(10, 10); };
    hot.resize(880, 227);
    ASSERT_TRUE(hot.ShowParam(*state, 1, 2, state->DataTime));
    hot.FloatChart()->Sync();
    const QRectF plot = hot.FloatChart()->PlotArea();
    ASSERT_GT(plot.width(), 10);
    const double x = hot.FloatChart()->PixelX(kToday + 0.29);
    hot.CursorAt(QPointF(x, plot.center().y()));
    EXPECT_EQ(hot.LastPoint(), 1);
    EXPECT_TRUE(hot.LVal->isVisibleTo(&hot));
    EXPECT_TRUE(hot.LVal->text().endsWith("= 60 "));
    EXPECT_EQ(hot.LVal->text(), FormatDateTime("dd mmmm yyyyг. в hh:nn = ", kToday + 0.3) + "60 ");
    hot.CursorAt(QPointF(plot.left() - 5, plot.center().y()));
    EXPECT_FALSE(hot.LVal->isVisibleTo(&hot));
    EXPECT_EQ(hot.LastPoint(), -1);
}

} // namespace
} // namespace vz::testing

namespace vz::testing {
namespace {

TEST_F(HistoryTest, ArtefactsAreNotCharted)
{
    auto image = [](uint8_t v) {
        QByteArray b(16, '\0');
        b[0] = char(v);
        return b;
    };
    ASSERT_TRUE(WriteAll(ArchiveFileName(*state, kToday),
                         MakeArchive(16, {{kToday + 0.1, image(1)},
                                          {kToday + 0.2 + kArtefactTimeOffset, image(99)},
                                          {kToday + 0.3, image(3)}})));
    Ctx().Switches.mnOnTestArtefact = true;
    const CellHistory h = ReadCellHistory(*state, 1, 1, kToday + 0.5);
    EXPECT_EQ(h.y, (std::vector<double>{1, 3}));
}

TEST_F(HistoryTest, NoLabelShowsTheZeroDate)
{
    auto zeroDate = [](const QString& text) {
        return text.contains("1899") || text.contains("30.12.99") || text.contains("31.12.99");
    };
    // Empty charts: their time axes run over the zero date.
    THotGraf hot;
    TFrCellChart frame;
    hot.resize(880, 227);
    frame.resize(600, 300);
    for (ChartView* chart : {hot.FloatChart(), frame.FloatChart()}) {
        chart->Sync();
        for (const AxisTick& t : chart->Ticks(AxisId::Bottom))
            EXPECT_FALSE(zeroDate(t.label)) << t.label.toStdString();
    }

    // A record of a block never read (time 0) is no point of the chart, so
    // neither the axis nor the cursor's label reaches back to 1899.
    auto image = [](uint8_t v) {
        QByteArray b(16, '\0');
        b[0] = char(v);
        return b;
    };
    ASSERT_TRUE(WriteAll(ArchiveFileName(*state, kToday),
                         MakeArchive(16, {{0, image(9)}, {kToday + 0.2, image(5)}, {kToday + 0.3, image(6)}})));
    const CellHistory h = ReadCellHistory(*state, 1, 1, kToday + 0.5);
    EXPECT_EQ(h.x, (std::vector<double>{kToday + 0.2, kToday + 0.3}));
    hot.mousePosition = [] { return QPoint(10, 10); };
    state->DataTime = kToday + 0.5;
    ASSERT_TRUE(hot.ShowParam(*state, 1, 1, state->DataTime));
    hot.FloatChart()->Sync();
    for (const AxisTick& t : hot.FloatChart()->Ticks(AxisId::Bottom))
        EXPECT_FALSE(zeroDate(t.label)) << t.label.toStdString();
    const QRectF plot = hot.FloatChart()->PlotArea();
    hot.CursorAt(QPointF(plot.left() + 1, plot.center().y()));
    EXPECT_TRUE(hot.LVal->isVisibleTo(&hot));
    EXPECT_FALSE(zeroDate(hot.LVal->text())) << hot.LVal->text().toStdString();
}

TEST_F(HistoryTest, AClosingViewEndsTheWait)
{
    TFrCellChart frame;
    QWidget tree;
    frame.show();
    frame.HoverCell(&tree, state, 1, 1, kNow);
    ASSERT_TRUE(frame.Waiting());
    TestView stranger;
    frame.ForgetView(&stranger);
    EXPECT_TRUE(frame.Waiting());
    frame.ForgetView(&view);
    EXPECT_FALSE(frame.Waiting());
    frame.windowUnderMouse = [&] { return &tree; };
    frame.TimerFired(); // nothing left to show
    EXPECT_EQ(frame.Chart().SeriesAt(0)->Count(), 0);
}

} // namespace
} // namespace vz::testing
