// Blocks of the climate family beyond the state block: program start times,
// deficits and the program chart, the manual-control block, the warnings
// and the air-handling units.
#include "platform/text/format.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

namespace vz::testing {
namespace {

class ClimateFamilyTest : public ClimateTest {
protected:
    // Program p: zone, start minute, start type and air temperature.
    static void Program(TBlock& timer, int p, uint8_t zone, uint16_t minute, uint8_t type,
                        int16_t airHundredths)
    {
        const size_t at = size_t((p - 1) * kTimerRecord);
        timer.Image()[at] = zone;
        timer.Image()[at + 1] = uint8_t(minute & 0xFF);
        timer.Image()[at + 2] = uint8_t(minute >> 8);
        timer.Image()[at + 3] = type;
        PutLE(timer, at + 5, airHundredths);
    }
};

TEST(ClimateProgramStart, ByStartType)
{
    struct Case {
        int minute;
        int type;
        int expected;
    };
    const int rise = 6 * 60;
    const int set = 23 * 60 + 30;
    const Case cases[] = {
        {480, 0, 480},          // time of day
        {60, 1, set - 60},      // before sunset
        {120, 2, 90},           // after sunset, past midnight: 1530 mod 1440
        {30, 3, rise - 30},     // before sunrise
        {45, 4, rise + 45},     // after sunrise
        {1440, 0, 1440},        // 1440 itself stays
        {7, 5, -1},             // unknown type
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramStartMinute(c.minute, c.type, rise, set), c.expected)
            << c.minute << " type " << c.type;
}

TEST_F(ClimateFamilyTest, ProgramRowsOfTheTimerBlock)
{
    ClimateTestView& v = MakeView("Т1", 2);
    TBlock& timer = *v.Blocks[2];
    timer.SetValid(true);
    Program(timer, 1, 2, 480, 0, 2000);
    EXPECT_EQ(Text(timer, 0, 0), "Т1");
    EXPECT_EQ(Text(timer, 3, 0), Msg(223) + " 3");
    EXPECT_EQ(Text(timer, 1, 4), TimeToStr(480 / 1440.0));
    EXPECT_EQ(Cells().CellColor, RampColor(2, 4));
    EXPECT_EQ(Text(timer, 0, 4), "Начало программы");
    // Row 3 is hidden when the controller has no start types (Id1 bit 0).
    EXPECT_EQ(timer.ParamDef(3)->AccR, 4);
}

TEST_F(ClimateFamilyTest, EnteredDeficitSetsTheHumidity)
{
    ClimateTestView& v = MakeView("Т1", 2);
    TBlock& timer = *v.Blocks[2];
    timer.SetValid(true);
    const size_t humidity = 29;

    // Air temperature 0: the humidity stays.
    Program(timer, 1, 1, 480, 0, 0);
    timer.Image()[humidity] = 70;
    QString entered = QStringLiteral("3");
    timer.Value(kModeParse, 1, 8, entered);
    EXPECT_EQ(timer.Image()[humidity], 70);

    // At 20 °C the humidity is computed back from the deficit.
    Program(timer, 1, 1, 480, 0, 2000);
    entered = QStringLiteral("3");
    timer.Value(kModeParse, 1, 8, entered);
    const int expected = DeficitFromAbs(2000, 300) / 100;
    ASSERT_GT(expected, 0);
    EXPECT_EQ(timer.Image()[humidity], expected);
    EXPECT_NEAR(Number(timer, 1, 8), HumidityDeficit(2000, expected * 100) / 100.0, 1e-9);
}

TEST(ClimateZoneMean, SpansOfOneZone)
{
    const double h = 1.0 / 24;
    const double m = 1.0 / 1440;
    struct Case {
        const char* what;
        std::vector<ProgramSpan> spans;
        QString text;
        bool ok;
    };
    const Case cases[] = {
        {"no programs", {}, "нет зад", true},
        {"two programs at the same minute", {{0.25, 0.25 + m, 20}, {0.25, 0.25 + m, 22}}, "пересеч", false},
        {"3 degrees within an hour", {{0.25, 0.25 + m, 20}, {0.25 + h, 0.25 + h + m, 23}}, ">2° час", false},
        {"one temperature all day", {{0.25, 0.25 + m, 20}, {0.75, 0.75 + m, 20}}, Format(u"%f C", 20.0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ProgramSpan> sorted;
        for (const ProgramSpan& s : c.spans)
            AddProgramSpan(sorted, s);
        QString text;
        QString message;
        EXPECT_EQ(ZoneMeanText(sorted, 2, text, message), c.ok);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(message.isEmpty(), c.ok);
    }
}

TEST_F(ClimateFamilyTest, ProgramChartOfTheSelectedZone)
{
    ClimateTestView& v = MakeView("Т1", 2);
    auto& timer = static_cast<TTimerClimate&>(*v.Blocks[2]);
    timer.SetValid(true);
    CellSelectContext ctx;
    // No programs at all.
    EXPECT_EQ(timer.CellSelected(1, 5, 0, 0, ctx), 1003);
    EXPECT_EQ(Ctx().LastMessage, Msg(211));

    Program(timer, 1, 1, 6 * 60, 0, 2000);
    Program(timer, 2, 1, 18 * 60, 0, 1600);
    Program(timer, 3, 2, 8 * 60, 0, 2200);
    EXPECT_EQ(timer.CellSelected(1, 5, 0, 0, ctx), 1);
    const TimerChart& chart = timer.Chart();
    EXPECT_EQ(chart.Bars.size(), 3u);
    EXPECT_EQ(chart.Bars[1].Text, Format(Msg(234), 2));
    EXPECT_DOUBLE_EQ(chart.Bars[1].Height, 6);
    ASSERT_EQ(chart.Zones.size(), 2u);
    EXPECT_EQ(chart.Zones[0].Caption, "Зона1 средняя Т");
    EXPECT_TRUE(chart.HasMean);
    EXPECT_GT(chart.Mean, 16);
    EXPECT_LT(chart.Mean, 20);
    EXPECT_TRUE(Ctx().LastMessage.contains("Среднее=")) << Ctx().LastMessage.toStdString();
    EXPECT_EQ(chart.ZoneLabel, "Прогноз по зонам");

    // Two programs of zone 1 at one minute: the editor is warned.
    Program(timer, 2, 1, 6 * 60, 0, 1600);
    EXPECT_EQ(timer.CellSelected(1, 5, 0, 0, ctx), 1001);
    EXPECT_EQ(Ctx().LastMessage, Msg(208));
    EXPECT_EQ(timer.Chart().Zones[0].Mean, "пересеч");
}

// ---- Manual control ----

TEST_F(ClimateFamilyTest, ManualBlockEditsTheSelectedZoneOnly)
{
    ClimateTestView& v = MakeView("Т1", 2);
    auto& hand = static_cast<THandModeClimate&>(*v.HandModeBlock);
    EXPECT_EQ(hand.ParamCount, 52);
    EXPECT_EQ(hand.ColCount, 4);
    EXPECT_EQ(Text(hand, 1, 0), "Зона 1 " + Msg(249));
    EXPECT_EQ(Text(hand, 4, 0), "Зона 2 " + Msg(248));

    // Filling the grid picks zone 1 and its 92 bytes.
    v.State().Image()[72 + 499] = 33; // zone 1 valve 1 state (row 2 of the block)
    EXPECT_EQ(Text(hand, 0, 0), "Т1");
    EXPECT_EQ(SelectedZone(), 1);
    EXPECT_DOUBLE_EQ(Number(hand, 2, 2), 33); // its setting reads the same bytes
    EXPECT_EQ(hand.WriteOffset, 72 + 498);

    // State columns are read-only; settings columns are not.
    Number(hand, 1, 2);
    EXPECT_EQ(Cells().CellWriteLevel, 50);
    EXPECT_EQ(Cells().CellFontColor, 0x0000FF);

    // A setting goes into the block's bytes (the table editor lays the
    // operator's over the image, which keeps the controller's); the state
    // column shows the image the block shares with the state block.
    QString entered = QStringLiteral("55");
    {
        std::vector<uint8_t> laid(hand.Data().begin(), hand.Data().end());
        const BytesInPlace typed(hand, std::move(laid));
        hand.Value(kModeParse, 2, 2, entered);
        EXPECT_EQ(hand.Image()[72 + 499], 55);
        EXPECT_DOUBLE_EQ(Number(hand, 2, 2), 55);
        EXPECT_DOUBLE_EQ(Number(hand, 1, 2), 33);
        EXPECT_EQ(v.State().Image()[72 + 499], 33);
        EXPECT_TRUE(hand.WriteToController(nullptr));
        ASSERT_EQ(services.requests.size(), 1u);
        EXPECT_EQ(services.requests[0].image[72 + 499], 55) << "the send did not carry the setting";
        services.Clear();
    }
    EXPECT_EQ(v.State().Image()[72 + 499], 33);
    hand.Value(kModeParse, 2, 2, entered);
    entered = QStringLiteral("44");
    hand.Value(kModeParse, 4, 2, entered);
    EXPECT_EQ(v.State().Image()[72 + 590 + 499], 44);

    // Writing sends zone 1's 92 bytes.
    services.confirmAnswer = true;
    EXPECT_TRUE(hand.WriteToController(nullptr));
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].offset, 72 + 498);
    EXPECT_EQ(v.State().Image()[72 + 499], 55);

    // A selected zone beyond the view sends nothing.
    services.Clear();
    SelectedZone() = 3;
    EXPECT_FALSE(hand.WriteToController(nullptr));
    EXPECT_TRUE(services.requests.empty());
}

// ---- Warnings ----

TEST(ClimateSeverity, Colours)
{
    for (auto [code, colour] : {std::pair{0, kKeepColor}, {1, 0x8AE083}, {10, 0x8AE083},
                                {19, kKeepColor}, {20, 0x18ADF5}, {29, 0x18ADF5}, {30, 0xFF},
                                {66000, 0xFF}, {66001, kKeepColor}, {-5, kKeepColor}})
        EXPECT_EQ(SeverityColor(code), colour) << code;
}

TEST_F(ClimateFamilyTest, WarningsReadTheZoneRecordsAndAreColoured)
{
    ClimateTestView& v = MakeView("Т1", 2);
    TBlock& alarm = *v.AlarmBlock;
    const TParamDef* row4 = alarm.ParamDef(4);
    ASSERT_NE(row4, nullptr);
    v.State().Image()[size_t(72 + 590 + row4->Index)] = 21;
    Number(alarm, 2, 4);
    EXPECT_EQ(Cells().CellColor, 0x18ADF5);
    Number(alarm, 1, 4);
    EXPECT_EQ(Cells().CellColor, kKeepColor);
    EXPECT_EQ(alarm.ParamDef(1)->Name, "Система^");
}

TEST_F(ClimateFamilyTest, AirHandlingUnits)
{
    ClimateTestView& v = MakeView("Т1", 2, true);
    TBlock& fans = *v.FansBlock;
    EXPECT_EQ(fans.ParamCount, 320);
    EXPECT_EQ(fans.ColCount, 4);
    EXPECT_EQ(Text(fans, 3, 0), "Зона2-1");
    EXPECT_EQ(Text(fans, 0, 8), "2 " + fans.ParamDef(3)->Name);
    // Column 3, fan 2 (rows 6..10), speed record at offset 3.
    PutLE(v.State(), size_t(4332 + 579 * 3 + 9 * 1 + 3), 1200);
    EXPECT_EQ(Number(fans, 3, 8), 1200);
    EXPECT_EQ(fans.ParamState(3, 8), 1);
}

} // namespace
} // namespace vz::testing
