// The signal table: headings, statistics, editing by the operator, tree
// drops, the function line and the bar series.
#include "vizirad/main/tests/test_main_chart_support.h"

#include "testsupport/test_util.h"

#include <gtest/gtest.h>

namespace vz::testing {
namespace {

// ---- Pure parts ----

TEST(SignalTableGrid, ShapeAndHeadings)
{
    ResetMessageTable();
    SignalTable t;
    EXPECT_EQ(t.Grid().ColCount(), 17);
    EXPECT_EQ(t.Grid().RowCount(), 17);
    EXPECT_EQ(t.Heading(kSigShown), "*");
    EXPECT_EQ(t.Heading(kSigColour), "Цвет");
    EXPECT_EQ(t.Heading(kSigPeriod), Msg(527));
    EXPECT_EQ(t.Grid().ColWidth(kSigName), 374);
    EXPECT_EQ(t.Grid().EffectiveControl(kSigShown, 2), GridControl::Check);
    const int stored[12] = {0, 0, 0, 100};
    t.SetColumnWidths(stored);
    EXPECT_EQ(t.Grid().ColWidth(kSigName), 100);
    EXPECT_EQ(t.Grid().ColWidth(kSigColour), 30);
    int sum = 0;
    for (int c = 1; c <= 17; ++c)
        sum += t.Grid().ColWidth(c);
    EXPECT_EQ(t.TableWidth(), sum + 12);
}

TEST(SignalTableStatistics, ExtremesAverageAndTimes)
{
    ChartModel m;
    ChartSeries& s = m.AddSeries(SeriesKind::Line);
    SignalTable t;
    const QString f = LineTimeFormat();
    struct Case {
        std::vector<double> ys;
        double max, min, avg;
        int maxAt, minAt; // -1: no time shown
    };
    const Case cases[] = {
        {{3, 7, 7, 1, 1}, 7, 1, 3.8, 1, 3},              // first of equal extremes
        {{0, -2, 0}, 0, -2, -2.0 / 3, -1, 1},            // largest 0: no time
        {{-20000, -30000}, -20000, -30000, -25000, 0, 1}, // beyond any fixed start value
        {{0.125, 0.5}, 0.5, 0.125, 0.3125, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> xs;
        for (size_t i = 0; i < c.ys.size(); ++i)
            xs.push_back(45000 + 0.01 * double(i));
        s.Assign(xs, c.ys);
        SignalStatistics(t, 3, s, f);
        SCOPED_TRACE(t.Text(kSigMax, 3).toStdString());
        EXPECT_EQ(t.Text(kSigMax, 3), FormatFloat("0.##", c.max));
        EXPECT_EQ(t.Text(kSigMin, 3), FormatFloat("0.##", c.min));
        EXPECT_EQ(t.Text(kSigAverage, 3), FormatFloat("0.##", c.avg));
        EXPECT_EQ(t.Text(kSigMaxTime, 3), c.maxAt < 0 ? QString() : FormatDateTime(f, xs[size_t(c.maxAt)]));
        EXPECT_EQ(t.Text(kSigMinTime, 3), c.minAt < 0 ? QString() : FormatDateTime(f, xs[size_t(c.minAt)]));
        EXPECT_EQ(t.Text(kSigPeriod, 3), FormatDateTime(f, xs.front()) + "-" + FormatDateTime(f, xs.back()));
    }
    s.Assign({45000}, {5});
    SignalStatistics(t, 3, s, f);
    for (int col = kSigMax; col <= kSigPeriod; ++col)
        EXPECT_TRUE(t.Text(col, 3).isEmpty()) << col;
}

// Statistics kept point by point as live values come give what a scan of
// the whole series gives, after every point.
TEST(SignalTableStatistics, KeptPointByPointAsAFullScan)
{
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
        bool ordered;
    };
    const Case cases[] = {
        {"rising", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, false},
        {"falling", {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, false},
        {"equal extremes", {1, 2, 3, 4, 5, 6}, {3, 7, 7, 1, 1, 7}, false},
        {"negatives and zero", {1, 2, 3, 4}, {0, -2, 0, -2}, false},
        {"fractions", {1, 2, 3, 4, 5}, {0.1, 0.2, 0.30000000000000004, 1e-9, 0.7}, false},
        // A point that goes before others in an ordered series shifts the
        // indexes: the statistics are taken again from the series.
        {"ordered, out of order", {5, 6, 2, 7, 1}, {10, 20, 30, 5, 40}, true},
    };
    const QString f = LineTimeFormat();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartModel m;
        ChartSeries& s = m.AddSeries(SeriesKind::Line);
        s.SetOrdered(c.ordered);
        SignalTable kept, scanned;
        SeriesStatistics stats;
        stats.Recompute(s);
        for (size_t i = 0; i < c.ys.size(); ++i) {
            const int at = s.AddXY(45000 + c.xs[i], c.ys[i]);
            stats.Added(s, at);
            SeriesStatistics full;
            full.Recompute(s);
            EXPECT_EQ(stats.count, full.count) << i;
            EXPECT_EQ(stats.hi, full.hi) << i;
            EXPECT_EQ(stats.lo, full.lo) << i;
            EXPECT_EQ(stats.sum, full.sum) << i;
            SignalStatistics(kept, 2, s, stats, f);
            SignalStatistics(scanned, 2, s, f);
            for (int col = kSigMax; col <= kSigPeriod; ++col)
                EXPECT_EQ(kept.Text(col, 2), scanned.Text(col, 2)) << i << " col " << col;
        }
        EXPECT_FALSE(kept.Text(kSigMax, 2).isEmpty());
    }
    // Statistics that no longer cover the series (it was replaced) are not
    // trusted.
    ChartModel m;
    ChartSeries& s = m.AddSeries(SeriesKind::Line);
    s.Assign({45000, 45001}, {1, 2});
    SeriesStatistics stats;
    stats.Recompute(s);
    s.Assign({45000, 45001, 45002}, {9, 8, 7});
    SignalTable kept;
    SignalStatistics(kept, 1, s, stats, f);
    EXPECT_EQ(kept.Text(kSigMax, 1), "9");
    EXPECT_EQ(kept.Text(kSigAverage, 1), "8");
}

TEST(FunctionLineArithmetic, MovingAverageDifferencesAndSums)
{
    LinePoints ten;
    for (int i = 0; i < 10; ++i) {
        ten.x.push_back(i);
        ten.y.push_back(i * 3);
    }
    // Window 3 on 10 points: 7 points at the middle X, scaled.
    const LinePoints avg = MovingAverage(ten, 3, 2);
    ASSERT_EQ(avg.size(), 7);
    EXPECT_EQ(avg.x.front(), 1);
    EXPECT_EQ(avg.x.back(), 7);
    EXPECT_DOUBLE_EQ(avg.y.front(), 2 * 3.0);
    EXPECT_DOUBLE_EQ(avg.y.back(), 2 * 21.0);
    EXPECT_EQ(MovingAverage(ten, 10, 1).size(), 0);
    EXPECT_EQ(MovingAverage(ten, 12, 1).size(), 0);

    std::vector<double> y = {1, 3, 10, 11};
    Differences(y, 5);
    EXPECT_EQ(y, (std::vector<double>{2, 0, 1, 0}));
    std::vector<double> none;
    Differences(none, 5);
    EXPECT_TRUE(none.empty());

    LinePoints f;
    AddToFunction(f, {{1, 2, 3}, {10, 20, 30}}, 1);
    AddToFunction(f, {{1, 2}, {1, 2}}, -1);
    AddToFunction(f, {{5, 6, 7, 8}, {1, 1, 1, 1}}, 1);
    EXPECT_EQ(f.x, (std::vector<double>{1, 2, 3, 8}));
    EXPECT_EQ(f.y, (std::vector<double>{10, 19, 31, 1}));
}

// ---- Against archives ----

class SignalTableTest : public MainChartTest {
protected:
    void SetUp() override
    {
        MainChartTest::SetUp();
        for (int i = 0; i < 10; ++i)
            Record(*state, kToday + 0.3 + 0.01 * i, uint8_t(i * 2), uint8_t(i));
        SetLine(1, 1, 1);
        SetLine(2, 1, 2);
        chart.SetCurrentView(&view);
    }
    void Edit(int col, int line, const QString& text)
    {
        chart.Table().Grid().EditText(col, SignalTable::GridRow(line), text);
        chart.CellEdited(col, SignalTable::GridRow(line));
    }
    void Click(int col, int line) { chart.CellClicked(col, SignalTable::GridRow(line)); }
};

TEST_F(SignalTableTest, FunctionLineFromFactorsSignsWindowsAndLimits)
{
    // Factor 2 without a window: the line is not scaled, only taken part.
    Edit(kSigFactor, 1, "2");
    EXPECT_EQ(Ys(1), (std::vector<double>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
    EXPECT_EQ(Ys(kFunctionSeries), Ys(1));

    // A second line subtracted; column 14 alone changes nothing.
    Edit(kSigSign, 2, "-");
    EXPECT_EQ(Ys(kFunctionSeries), Ys(1));
    Edit(kSigFactor, 2, "1");
    EXPECT_EQ(Ys(kFunctionSeries), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // Window 3 on line 1: 7 points at the middles, scaled by 2.
    Edit(kSigWindow, 1, "3");
    ASSERT_EQ(chart.Line(1).Count(), 7);
    EXPECT_DOUBLE_EQ(chart.Line(1).X(0), kToday + 0.31);
    EXPECT_DOUBLE_EQ(chart.Line(1).Y(0), 2 * 2.0);
    // The sum runs point by point (line 2 still has 10).
    EXPECT_EQ(chart.Line(kFunctionSeries).Count(), 10);
    EXPECT_DOUBLE_EQ(chart.Line(kFunctionSeries).Y(0), 4 - 0);

    // A window not smaller than the line empties it.
    Edit(kSigWindow, 1, "10");
    EXPECT_EQ(chart.Line(1).Count(), 0);

    // A factor that is no number: the function line stays empty.
    Edit(kSigWindow, 1, "0");
    Edit(kSigFactor, 1, "x");
    EXPECT_EQ(chart.Line(kFunctionSeries).Count(), 0);
    EXPECT_EQ(chart.Line(1).Count(), 10); // reloaded from the archive
}

TEST_F(SignalTableTest, DifferenceLimit)
{
    Edit(kSigDiffLimit, 2, "5");
    Edit(kSigFactor, 2, "1");
    std::vector<double> want(10, 1);
    want.back() = 0;
    EXPECT_EQ(Ys(2), want);
    Edit(kSigDiffLimit, 2, "1");
    EXPECT_EQ(Ys(2), std::vector<double>(10, 0));
}

TEST_F(SignalTableTest, EditingVisibilityWidthAxisStyleAndColour)
{
    Edit(kSigShown, 1, "0");
    EXPECT_EQ(view.ChartLines[0].Visible, 0);
    EXPECT_FALSE(chart.Line(1).Active());

    Edit(kSigWidth, 1, "4");
    EXPECT_EQ(view.ChartLines[0].Width, 4);
    EXPECT_EQ(chart.Line(1).PenWidth(), 4);
    Edit(kSigWidth, 1, "fat");
    EXPECT_EQ(view.ChartLines[0].Width, 4);
    EXPECT_EQ(chart.Table().Text(kSigWidth, 1), "4");

    Edit(kSigAxis, 2, "1");
    EXPECT_EQ(view.ChartLines[1].Style, 3);
    EXPECT_EQ(chart.Line(2).Axis(), VertAxis::Right);
    Edit(kSigAxis, 2, "0");
    EXPECT_EQ(view.ChartLines[1].Style, 1);
    EXPECT_EQ(chart.Line(2).Axis(), VertAxis::Left);

    Click(kSigStyle, 2);
    EXPECT_EQ(view.ChartLines[1].Style, 0);
    EXPECT_EQ(chart.Table().Text(kSigStyle, 2), "/");
    EXPECT_FALSE(chart.Line(2).Stairs());
    Click(kSigStyle, 2);
    EXPECT_EQ(chart.Table().Text(kSigStyle, 2), "L");

    // Colour: without a choice nothing changes.
    const int32_t old = view.ChartLines[1].Color;
    chart.chooseColour = [](int32_t) { return std::nullopt; };
    Click(kSigColour, 2);
    EXPECT_EQ(view.ChartLines[1].Color, old);
    chart.chooseColour = [](int32_t) { return std::optional<int32_t>(0x00AA00); };
    Click(kSigColour, 2);
    EXPECT_EQ(view.ChartLines[1].Color, 0x00AA00);
    EXPECT_EQ(chart.Line(2).Color(), 0x00AA00);
    EXPECT_EQ(chart.Table().CellColour(kSigColour, 2), 0x00AA00);
    EXPECT_EQ(chart.Table().RowTextColour(2), 0x00AA00);

    // The heading row sets the table background.
    chart.CellClicked(3, 1);
    EXPECT_EQ(chart.Table().Background(), 0x00AA00);
}

TEST_F(SignalTableTest, HighlightThickensOneLineAtATime)
{
    Edit(kSigShown, 2, "0");
    chart.HighlightSignal(2);
    EXPECT_EQ(chart.HighlightedRow(), 2);
    EXPECT_EQ(chart.Line(2).PenWidth(), 5);
    EXPECT_TRUE(chart.Line(2).Active());
    EXPECT_EQ(chart.Table().RowBackground(2), bgr::White ^ 0x303030);
    Click(kSigName, 1); // a plain click highlights too
    EXPECT_EQ(chart.HighlightedRow(), 1);
    EXPECT_EQ(chart.Line(2).PenWidth(), 2);
    EXPECT_FALSE(chart.Line(2).Active());
    EXPECT_EQ(chart.Table().RowBackground(2), kGridKeepColor);
    EXPECT_EQ(chart.Line(1).PenWidth(), 5);
    chart.HighlightSignal(-1);
    EXPECT_EQ(chart.Line(1).PenWidth(), 2);
}

TEST_F(SignalTableTest, TreeLeafDrops)
{
    Record(*otherState, kToday + 0.3, 1, 9);
    Record(*otherState, kToday + 0.4, 2, 8);
    // A leaf of the other view becomes a line of tab 2.
    EXPECT_TRUE(chart.DropLeaf(5, &other, 1u | (2u << 16)));
    const TChartLine& l = view.ChartLines[4];
    EXPECT_EQ(l.ViewNo, 2);
    EXPECT_EQ(l.Column, 1);
    EXPECT_EQ(l.Param, 2);
    EXPECT_EQ(l.Visible, 1);
    EXPECT_EQ(Ys(5), (std::vector<double>{9, 8}));
    EXPECT_TRUE(chart.Table().Checked(kSigShown, 5));
    EXPECT_TRUE(chart.Table().Text(kSigValue, 5).isEmpty());
    // A leaf of the current view keeps view number 0.
    EXPECT_TRUE(chart.DropLeaf(6, &view, 1u | (1u << 16)));
    EXPECT_EQ(view.ChartLines[5].ViewNo, 0);
    // Column or parameter 0, or a row outside the table: ignored.
    const TChartLine before = view.ChartLines[6];
    EXPECT_FALSE(chart.DropLeaf(7, &view, 1u));
    EXPECT_FALSE(chart.DropLeaf(7, &view, 2u << 16));
    EXPECT_FALSE(chart.DropLeaf(17, &view, 1u | (1u << 16)));
    EXPECT_EQ(view.ChartLines[6].Column, before.Column);
}

TEST_F(SignalTableTest, CrossplotPairsPointsWithoutZeros)
{
    EXPECT_EQ(chart.Cross().Chart().Axis(AxisId::Left).title, "Drag from table");
    chart.DropOnCrossplot(AxisId::Left, 1);
    EXPECT_EQ(view.CrossYRow, 1);
    EXPECT_EQ(chart.Cross().Chart().SeriesAt(0)->Count(), 0);
    chart.DropOnCrossplot(AxisId::Right, 2); // not an axis the crossplot takes
    EXPECT_EQ(view.CrossXRow, 0);
    chart.DropOnCrossplot(AxisId::Bottom, 2);
    EXPECT_EQ(view.CrossXRow, 2);
    const ChartModel& cross = chart.Cross().Chart();
    EXPECT_EQ(cross.Axis(AxisId::Left).title, chart.Table().Text(kSigName, 1));
    EXPECT_EQ(cross.Axis(AxisId::Bottom).title, chart.Table().Text(kSigName, 2));
    // Point 0 has 0 on both lines and is left out.
    const ChartSeries& p = *cross.SeriesAt(0);
    ASSERT_EQ(p.Count(), 9);
    EXPECT_EQ(p.X(0), 1);
    EXPECT_EQ(p.Y(0), 2);
    // The rows belong to the view and come back with it.
    chart.SetCurrentView(&view);
    EXPECT_EQ(cross.SeriesAt(0)->Count(), 9);
}

// ---- Bar series ----

// A state block whose analyzer items follow a script: state of item k in
// the record whose byte 2 is the record number.
class AnalyzerBlock : public ArchiveBlock {
public:
    using ArchiveBlock::ArchiveBlock;
    // on[record][item - 1]
    std::vector<std::vector<int>> on;
    int items = 2;
    bool AnalyzerItem(int32_t, int32_t index, int32_t& st, int32_t& y, int32_t& colour,
                      QString& text) override
    {
        if (index > items)
            return false;
        const size_t rec = Image()[2];
        st = rec < on.size() ? on[rec][size_t(index - 1)] : 0;
        y = index * 10;
        colour = 0x100 * index;
        text = QStringLiteral("Item %1").arg(index);
        return true;
    }
};

class FakeRules : public GanttRules {
public:
    bool has = true;
    int clears = 0;
    std::vector<TDateTime> plotted;
    bool HasRules(TFController&) override { return has; }
    void ClearGanttSlots() override { ++clears; }
    void PlotStates(TFController& view, ChartSeries& series) override
    {
        plotted.push_back(view.Blocks[0]->DataTime);
        series.AddBar(view.Blocks[0]->DataTime, view.Blocks[0]->DataTime + 0.001, 5);
    }
};

class GanttTest : public MainChartTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        block = &view.CreateBlock<AnalyzerBlock>(
            ArchiveBlock::Layout{.shortName = "Тек", .size = 16, .cols = 1, .stride = 16, .writeLen = 16});
        state = block;
        view.ViewDate = kNow;
        tabs = {&view};
        chart.tabCount = [this] { return int(tabs.size()); };
        chart.tabView = [this](int i) { return tabs[size_t(i)]; };
        chart.rules = &rules;
    }
    void Records(std::vector<std::pair<double, std::vector<int>>> script)
    {
        for (size_t r = 0; r < script.size(); ++r) {
            block->on.push_back(script[r].second);
            Put(*block, {0, 0, uint8_t(r)}, script[r].first);
            SaveBlockToArchive(*block);
        }
    }
    AnalyzerBlock* block = nullptr;
    FakeRules rules;
};

TEST_F(GanttTest, AnalyzerItemsBecomeBarsWhileOn)
{
    const double t0 = kToday + 0.3;
    Records({{t0, {1, 0}},
             {t0 + 10 * kMin, {1, 1}},
             {t0 + 20 * kMin, {1, 0}},
             {t0 + 30 * kMin, {0, 0}},
             {t0 + 50 * kMin, {2, 0}}});
    view.GanttMode = 2;
    chart.SetCurrentView(&view);
    const ChartSeries& bars = chart.Line(kGanttSeries);
    EXPECT_TRUE(bars.Active());
    ASSERT_EQ(bars.Count(), 3);
    // Item 1 on in three records: one bar from the first - 1 min to the third.
    EXPECT_DOUBLE_EQ(bars.Start(0), t0 - kMin);
    EXPECT_DOUBLE_EQ(bars.End(0), t0 + 20 * kMin);
    EXPECT_EQ(bars.Y(0), 10);
    EXPECT_EQ(bars.Label(0), "Item 1");
    EXPECT_EQ(bars.PointColor(0), 0x100);
    // Item 2 once: a bar of two minutes.
    EXPECT_DOUBLE_EQ(bars.Start(1), t0 + 9 * kMin);
    EXPECT_DOUBLE_EQ(bars.End(1), t0 + 11 * kMin);
    EXPECT_EQ(bars.Label(1), "Item 2");
    // Item 1 again within an hour of its last bar: a blank label.
    EXPECT_DOUBLE_EQ(bars.Start(2), t0 + 49 * kMin);
    EXPECT_EQ(bars.Label(2), " ");
    EXPECT_EQ(rules.clears, 1);
    EXPECT_TRUE(rules.plotted.empty());

    // Mode 0: an inactive, empty series.
    chart.SetGanttMode(0);
    EXPECT_FALSE(bars.Active());
    EXPECT_EQ(bars.Count(), 0);
}

TEST_F(GanttTest, RuleStatesComeFromTheRuleBlock)
{
    Records({{kToday + 0.3, {0, 0}}, {kToday + 0.4, {0, 0}}});
    chart.SetCurrentView(&view);
    chart.SetGanttMode(1);
    EXPECT_EQ(view.GanttMode, 1);
    EXPECT_EQ(rules.plotted, (std::vector<TDateTime>{kToday + 0.3, kToday + 0.4}));
    EXPECT_EQ(chart.Line(kGanttSeries).Count(), 2);
    // A live record goes to the rule block too.
    Put(*block, {0, 0, 0}, kNow);
    chart.AppendLiveValues();
    EXPECT_EQ(rules.plotted.back(), kNow);
    // Without a rule block mode 1 falls back to the analyzer items.
    rules.has = false;
    rules.plotted.clear();
    chart.RebuildGantt();
    EXPECT_TRUE(rules.plotted.empty());
}

} // namespace
} // namespace vz::testing
