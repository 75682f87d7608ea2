/*
 * Exercises the calculation blocks of the PC-hosted controller on a bare view, with no window or
 * port lines. Values go in as text and come back through Value, so parsing, scaling and cell
 * attributes are tested along with the stored image. Programs write setpoints into the state,
 * strategy rules write corrections there, and computed state rows combine the two. The strategy
 * record is shared between tests and cleared around each one; the attributes in Cells() belong to
 * the latest Value call, so they are checked directly after it.
 */
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_state_tables.h"

#include "platform/chart/chart_model.h"
#include "platform/text/format.h"
#include "vizirad/main/report_viewer.h"
#include "vizirad/main/set_grid.h"

#include <QLabel>
#include <QScatterSeries>
#include <QStandardItemModel>
#include <QTableWidget>
#include "vizirad/core/climate_math.h"
#include "vizirad/core/tests/test_block_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace vz::pcctl {
namespace {

class PcTestView : public TFController, public PcControllerFields {
public:
    // Frees the blocks here, while the PcControllerFields base still exists; the base parts are
    // destroyed only after this body has run.
    ~PcTestView() override { FreeBlocks(); }
};

class PcctlBlocks : public vz::testing::BlockTest {
protected:
    // The base fixture comes first, then the strategy record is emptied, so that no cell or rule
    // of an earlier test enters a calculation. All five blocks are marked valid by hand because
    // nothing is received here.
    void SetUp() override
    {
        BlockTest::SetUp();
        StrategyData().Clear();
        view.SwapBytes = 1;
        hot = &view.CreateBlock<THot857>();
        koef = &view.CreateBlock<TKoefStgBlock857>();
        timer = &view.CreateBlock<TTimer857>();
        hotStg = &view.CreateBlock<THotStgBlock857>();
        calc = &view.CreateBlock<TCalcStgBlock857>();
        for (TBlock* b : {static_cast<TBlock*>(hot), static_cast<TBlock*>(koef),
                          static_cast<TBlock*>(timer), static_cast<TBlock*>(hotStg),
                          static_cast<TBlock*>(calc)})
            b->SetValid(true);
    }
    // The record outlives the fixture, so names and rules set by a test are dropped before the
    // base fixture is torn down.
    void TearDown() override
    {
        StrategyData().Clear();
        BlockTest::TearDown();
    }
    // Returns the number Value reports in format mode and drops the text. The call also refreshes
    // Cells().
    double State(int p)
    {
        QString t;
        return hot->Value(kModeFormat, 1, p, t);
    }
    // Column 1 is the value as shown; column 2 is the description of where the row comes from.
    QString StateText(int p, int col = 1)
    {
        QString t;
        hot->Value(kModeFormat, col, p, t);
        return t;
    }
    // Value takes the text by reference and may rewrite it, hence the local copy. Decimals are
    // typed with a comma, as in "1,5".
    void SetState(int p, const QString& text)
    {
        QString t = text;
        hot->Value(kModeParse, 1, p, t);
    }
    // Here the column is the program number and the row is the program's field: 1 the start, 4 the
    // strategy name, 5 the temperature, 6 the humidity, 7 the deficit.
    void SetProgram(int col, int param, const QString& text)
    {
        QString t = text;
        timer->Value(kModeParse, col, param, t);
    }
    double Program(int col, int param)
    {
        QString t;
        return timer->Value(kModeFormat, col, param, t);
    }

    PcTestView view;
    THot857* hot = nullptr;
    TKoefStgBlock857* koef = nullptr;
    TTimer857* timer = nullptr;
    THotStgBlock857* hotStg = nullptr;
    TCalcStgBlock857* calc = nullptr;
};

TEST(PcctlStateTable, Invariants)
{
    const auto seed = Hot857Seed();
    ASSERT_EQ(seed.size(), size_t(kHotParams));
    int setpoints = 0;
    int corrections = 0;
    int groups = 0;
    for (size_t i = 0; i < seed.size(); ++i) {
        // Each row is one 16-bit word and the words lie without gaps, so the offset follows from
        // the position alone: entry 26 sits at byte 52.
        EXPECT_EQ(seed[i].Index, int16_t(2 * i)) << i;
        EXPECT_LE(seed[i].Index + 2, kHotImageSize);
        EXPECT_LE(QString::fromUtf8(seed[i].Name).size(), kParamNameMax) << i;
        // Operand 0 means none, so a computed row must name both of its operands.
        if (seed[i].Operation) {
            EXPECT_TRUE(seed[i].OperandA != 0 && seed[i].OperandB != 0) << i;
        }
        setpoints += (seed[i].Flags & kHotSetpoint) ? 1 : 0;
        corrections += (seed[i].Flags & kHotCorrection) ? 1 : 0;
        groups += (seed[i].Flags & kHotGroup) ? 1 : 0;
    }
    // Other tests here depend on these totals: three setpoints fill the calculation frame, ten
    // corrections give the hot strategy block its rows, and seven groups form the state tree.
    EXPECT_EQ(setpoints, 3);
    EXPECT_EQ(corrections, 10);
    EXPECT_EQ(groups, 7);
    // The seed counts from 0 and state parameters from 1, so entry 26 is parameter 27.
    EXPECT_STREQ(seed[26].Name, "Температура воздуха Задана");
    EXPECT_STREQ(seed[184].Name, "Авария Состояние");
}

TEST_F(PcctlBlocks, ComputedRowsAndDescriptions)
{
    SetState(27, QStringLiteral("20"));
    SetState(28, QStringLiteral("1,5"));
    // Row 29 is not stored by the test: it is the sum of rows 27 and 28, 20 + 1.5. Its description
    // is built from the names of both operands.
    EXPECT_DOUBLE_EQ(State(29), 21.5);
    EXPECT_EQ(StateText(29, 2), QStringLiteral("Температура воздуха Задана + Коррекция заданной температуры"));
    EXPECT_EQ(StateText(30, 2), QStringLiteral("Sensor"));
    EXPECT_EQ(StateText(60, 2), QStringLiteral("Regulator"));
    SetState(33, QStringLiteral("22"));
    SetState(41, QStringLiteral("70"));
    // The climate functions work in hundredths, so 22 degrees and 70 percent go in as 2200 and
    // 7000.
    EXPECT_NEAR(State(42), HumidityDeficit(2200, 7000) / 100.0, 0.01);
}

TEST_F(PcctlBlocks, SensorErrorsAndOutputStates)
{
    struct Case {
        int16_t raw;
        const char* text;
        int32_t color;
    } cases[] = {{-1, "/не задан", 0xDDDDDD}, {-3, "/не калиброван", 0xD0C8FF}};
    for (const Case& c : cases) {
        // Writes the raw word past the text parser, since negative codes stand for sensor errors
        // and not for measured values.
        hot->SetWord(30, c.raw);
        EXPECT_EQ(StateText(30), QString::fromUtf8(c.text));
        EXPECT_EQ(Cells().CellColor, c.color);
        // A failed sensor has no value for the maxima over the zones.
        EXPECT_EQ(Cells().CellNoData, 1);
    }
    // A good reading must also clear the no-data mark left by the failed cases; 2150 hundredths
    // show as 21,5.
    hot->SetWord(30, 2150);
    EXPECT_EQ(StateText(30), QStringLiteral("21,5"));
    EXPECT_NE(Cells().CellNoData, 1);
    // Bit 0x10 outweighs the rest: 0x13 also has the two low bits set, yet only "Undef" is shown.
    // Without it the set bits are spelled out together, as in 0x0B.
    EXPECT_EQ(OutputStateText(0x13), QStringLiteral("Undef"));
    EXPECT_EQ(OutputStateText(0x0B), QStringLiteral("No send PWM On"));
    EXPECT_EQ(OutputStateText(0), QStringLiteral("Off"));
    hot->SetWord(61, 0x0B);
    EXPECT_EQ(StateText(61), QStringLiteral("No send PWM On"));
}

TEST_F(PcctlBlocks, ProgramsFeedTheSetpoints)
{
    EXPECT_EQ(timer->LinkedStateParam(5), 27);
    EXPECT_EQ(timer->LinkedStateParam(6), 38);
    EXPECT_EQ(timer->LinkedStateParam(9), 48);
    // The deficit has no state row of its own, because it is kept as humidity.
    EXPECT_EQ(timer->LinkedStateParam(7), 0);

    SetProgram(1, 1, QStringLiteral("06:00"));
    SetProgram(1, 5, QStringLiteral("18"));
    SetProgram(1, 6, QStringLiteral("80"));
    SetProgram(1, 9, QStringLiteral("700"));
    // At 12:00 the program that started at 06:00 is in force, so its three values reach the state.
    timer->CalcSetpoints(EncodeDateTime(2026, 3, 1, 12, 0, 0));
    EXPECT_DOUBLE_EQ(State(27), 18);
    EXPECT_DOUBLE_EQ(State(38), 80);
    EXPECT_DOUBLE_EQ(State(48), 700);

    // A zero temperature switches the whole program off: its 700 is still stored in row 9, but the
    // state gets 0 there as well.
    SetProgram(1, 5, QStringLiteral("0")); // no active program: zeros
    timer->CalcSetpoints(EncodeDateTime(2026, 3, 1, 12, 0, 0));
    EXPECT_DOUBLE_EQ(State(27), 0);
    EXPECT_DOUBLE_EQ(State(48), 0);
}

TEST_F(PcctlBlocks, ALongStrategyNameKeepsTheProgramsSetpoints)
{
    // The name has the bytes up to the setpoints (6..39) of its program:
    // 33 characters and the zero. In the last program too, where the
    // image would have room beyond it.
    for (int col : {1, kProgramCount}) {
        SCOPED_TRACE(col);
        SetProgram(col, 5, QStringLiteral("18"));
        SetProgram(col, 6, QStringLiteral("80"));
        SetProgram(col, 8, QStringLiteral("21"));
        SetProgram(col, 9, QStringLiteral("700"));
        const auto image = timer->Image();
        const size_t record = size_t(col - 1) * kProgramStride;
        // A copy taken before the name is written, to compare the bytes behind it afterwards.
        const std::vector<uint8_t> setpoints(image.begin() + long(record) + 40,
                                             image.begin() + long(record) + kProgramStride);
        // One character more than fits. Value cuts the caller's text too, so the caller sees what
        // was really stored.
        QString name = QString(34, QLatin1Char('S'));
        timer->Value(kModeParse, col, 4, name);
        EXPECT_EQ(name, QString(33, QLatin1Char('S')));
        EXPECT_EQ(image[record + 39], 0);
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + long(record) + 40,
                                       image.begin() + long(record) + kProgramStride),
                  setpoints);
        EXPECT_DOUBLE_EQ(Program(col, 5), 18);
        EXPECT_DOUBLE_EQ(Program(col, 9), 700);
    }
}

TEST_F(PcctlBlocks, DeficitWritesTheHumidity)
{
    SetProgram(2, 5, QStringLiteral("22"));
    SetProgram(2, 7, QStringLiteral("4,5"));
    // The typed deficit of 4.5 at 22 degrees is turned into relative humidity and stored in row 6.
    // Row 7 is then worked out back from that humidity, so it can differ slightly from what was
    // typed, and the deficit word itself stays 0.
    EXPECT_DOUBLE_EQ(Program(2, 6), DeficitFromAbs(2200, 450) / 100.0);
    const int rh = DeficitFromAbs(2200, 450);
    EXPECT_DOUBLE_EQ(Program(2, 7), HumidityDeficit(2200, rh) / 100.0);
    EXPECT_EQ(timer->GetWord(uint16_t(kProgramStride + kProgDeficit)), 0);
}

TEST_F(PcctlBlocks, StrategyRowsAndCalculation)
{
    EXPECT_EQ(hotStg->ParamCount, 10);
    EXPECT_EQ(hotStg->SourceParam(1), 28);
    EXPECT_EQ(koef->ParamCount, 14);
    EXPECT_EQ(KoefRowCount(), 14);
    EXPECT_EQ(calc->ParamCount, 14);
    EXPECT_EQ(koef->SourceParam(1), 2);
    EXPECT_EQ(view.SetpointCount, 3);
    // SetpointParams is read from index 1, matching the one-based rows.
    EXPECT_EQ(view.SetpointParams[1], 27);
    EXPECT_EQ(view.SetpointParams[3], 48);

    StrategyRecord& d = StrategyData();
    const int cell = StrategyRecord::HotCellOffset(1);
    // The value, the rule and the target row must all be in the record before Calculate runs; the
    // result lands in state row 28, the source of correction row 1.
    d.SetVal(cell, 200);
    d.SetRules(cell, 1);
    d.SetRule(1, {4, 100, 100, 200, 50});
    d.SetSource(cell, 28);
    SetState(4, QStringLiteral("15,4"));
    calc->Calculate();
    EXPECT_DOUBLE_EQ(State(28), 1.5);
    EXPECT_TRUE(calc->IsValid());

    QString t;
    hotStg->Value(kModeFormat, 1, 1, t);
    EXPECT_EQ(Cells().CellColor, 0xD0FFFF);
    // Sensor-only rows show only the four influence columns.
    koef->Value(kModeFormat, 5, 1, t); // row 1: "Средняя солнечная радиация", flag 0x10
    EXPECT_EQ(t, QString());
    calc->Value(kModeFormat, 1, 1, t);
    EXPECT_EQ(Cells().CellWriteLevel, 25);
}

TEST_F(PcctlBlocks, ProgramChart)
{
    SetProgram(1, 1, QStringLiteral("06:00"));
    SetProgram(1, 5, QStringLiteral("18"));
    SetProgram(2, 1, QStringLiteral("18:00"));
    SetProgram(2, 5, QStringLiteral("16"));
    SetProgram(4, 1, QStringLiteral("20:00")); // no temperature: not drawn
    ChartModel chart;
    ChartSeries& bars = chart.AddSeries(SeriesKind::Gantt);
    ChartSeries& line = chart.AddSeries(SeriesKind::Line);
    chart.SetTag(1);
    ForecastPanel panel;
    panel.ChartTime = &chart;
    CellSelectContext ctx;
    ctx.Chart = &panel;
    ctx.Value = kForecastPanelTag;

    EXPECT_EQ(timer->CellSelected(1, 5, 0, 0, ctx), 1);
    ASSERT_EQ(line.Count(), 2);
    EXPECT_DOUBLE_EQ(line.X(0), 0.25);
    EXPECT_DOUBLE_EQ(line.Y(0), 18);
    EXPECT_DOUBLE_EQ(line.X(1), 1.0); // program 3 has no start: the day closes
    EXPECT_DOUBLE_EQ(line.Y(1), 18);

    EXPECT_EQ(timer->CellSelected(1, 2, 0, 0, ctx), 1); // bars
    ASSERT_EQ(bars.Count(), 2);
    // Chart times are fractions of a day: 06:00 is 0.25 and 18:00 is 0.75. A bar ends where the
    // next program starts, and the last drawn one runs to midnight, 1.0.
    EXPECT_DOUBLE_EQ(bars.Start(0), 0.25);
    EXPECT_DOUBLE_EQ(bars.End(0), 0.75);
    EXPECT_DOUBLE_EQ(bars.End(1), 1.0);
    EXPECT_DOUBLE_EQ(bars.Y(1), 6);
    EXPECT_EQ(bars.Label(0), QStringLiteral("Задание 1"));
}

TEST_F(PcctlBlocks, StateTreeGroups)
{
    QStandardItemModel tree;
    hot->AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* root = tree.item(0);
    ASSERT_EQ(root->rowCount(), 7);
    EXPECT_EQ(root->child(0)->text(), QStringLiteral("Обшие"));
    EXPECT_EQ(root->child(6)->text(), QStringLiteral("Вентиляторы"));
    int rows = 0;
    for (int g = 0; g < root->rowCount(); ++g)
        rows += root->child(g)->rowCount();
    // The row that opens a group is also listed inside it, so the leaves add up to the full table.
    EXPECT_EQ(rows, kHotParams);
    EXPECT_EQ(root->child(1)->child(0)->text(), QStringLiteral("Температура воздуха Задана"));
}

TEST_F(PcctlBlocks, CalculationFrame)
{
    StrategyData().SetName(QStringLiteral("Весна"));
    SetState(27, QStringLiteral("20"));
    SetState(28, QStringLiteral("1"));
    CellSelectContext ctx;
    EXPECT_EQ(calc->CellSelected(1, 1, 0, 0, ctx), kCellSelectedStrategyCalc);
    TCalcStgFrame* f = CalculationFrame();
    ASSERT_EQ(f->TaskGrid().RowCount(), 4); // the heading and three setpoints
    // Text takes the column first, then the row; row 1 is the heading, so the first setpoint is in
    // row 2.
    EXPECT_EQ(f->TaskGrid().Text(4, 1), QStringLiteral("Держать"));
    EXPECT_EQ(f->TaskGrid().Text(1, 2), QStringLiteral("Температура воздуха Задана"));
    EXPECT_EQ(f->StgNameL().text(), QStringLiteral("Стратегия: Весна"));
    ASSERT_NE(f->ResChart().SeriesAt(0), nullptr);
    EXPECT_EQ(f->ResChart().SeriesAt(0)->Count(), 4);
    QString held;
    hot->Value(kModeFormat, 1, 29, held);
    // The value to hold is the corrected one, row 29 (20 + 1), and it must read exactly as in the
    // state table.
    EXPECT_EQ(f->TaskGrid().Text(4, 2), held);
}

} // namespace
} // namespace vz::pcctl
