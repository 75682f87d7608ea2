// The decisions of the climate views without a window: zone columns and
// captions, warnings and status, strategy records, manual-control rows,
// the smoothing of the air temperature and the programme chart check.
#include "vizirad/views/climate/climview_logic.h"

#include "vizirad/core/message_table.h"

#include <gtest/gtest.h>

#include <array>

namespace vz {
namespace {

// The column is the hundred-thousands digit of the tag, and a digit of zero means the zone the
// view shows at the moment. Higher digits are dropped.
TEST(ClimviewZones, TagColumnFollowsCurrentZoneForDigitZero)
{
    struct Case {
        int32_t tag;
        int32_t current;
        int32_t column;
    };
    // 300021 gives digit 3 whatever the current zone is. 10500000 / 100000 = 105, whose last digit
    // is 5. 10000184 leaves 100, whose last digit is 0, so the current zone 4 is taken.
    const Case cases[] = {
        {21, 3, 3},        {300021, 1, 3},   {10000000 + 500000, 1, 5},
        {1200000, 2, 2},   {800041, 2, 8},   {10000184, 4, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClimateTagColumn(c.tag, c.current), c.column) << c.tag;
}

TEST(ClimviewZones, ZoneCountsOfThe714)
{
    // Of these models only 4 has several zones; the rest, 0 and 255 among them, count as one zone,
    // so a view is not left without a column.
    const std::pair<uint8_t, uint16_t> cases[] = {{0, 1}, {1, 1}, {4, 4}, {5, 1}, {255, 1}};
    for (auto [model, zones] : cases)
        EXPECT_EQ(Climate714ZoneCount(model), zones) << int(model);
}

TEST(ClimviewZones, VisibilityOfComponentsByZoneCount)
{
    struct Case {
        int32_t column;
        int32_t zones;
        bool staticText;
        ZoneVisibility result;
    };
    // A column past the zone count is hidden and columns 2 up to the count are shown. Column 1 and
    // column 0 are left as they are, except that a static text of column 1 is hidden when there is
    // one zone, since a zone caption then tells nothing.
    const Case cases[] = {
        {4, 3, false, ZoneVisibility::Hide}, {3, 3, false, ZoneVisibility::Show},
        {2, 1, true, ZoneVisibility::Hide},  {1, 1, true, ZoneVisibility::Hide},
        {1, 1, false, ZoneVisibility::Keep}, {1, 3, true, ZoneVisibility::Keep},
        {0, 1, true, ZoneVisibility::Keep},  {8, 8, true, ZoneVisibility::Show},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoneVisibilityOf(c.column, c.zones, c.staticText), c.result)
            << c.column << " " << c.zones;
}

TEST(ClimviewZones, ColumnCaptions)
{
    const std::array<QString, 3> zones = {QStringLiteral("Зона 1"), QStringLiteral("Зона 2"),
                                          QStringLiteral("Зона 3")};
    const QString name = QStringLiteral("Теплица");
    struct Case {
        int32_t col;
        int32_t param;
        int32_t zoneCount;
        QString text;
    };
    // Column 0 carries the view's name, and only in the header row, param 0. A zone column has its
    // caption in the header and at row 21, where the zone rows begin, but not at rows 12 and 20.
    // With one zone the caption stays empty, as it does for a column outside the three names.
    const Case cases[] = {
        {0, 0, 3, name},
        {0, 0, 1, name},
        {3, 21, 3, QStringLiteral("Зона 3")},
        {3, 12, 3, QString()},
        {3, 20, 3, QString()},
        {2, 0, 3, QStringLiteral("Зона 2")},
        {1, 21, 1, QString()},
        {0, 21, 3, QString()},
        {-1, 21, 3, QString()},
        {4, 21, 3, QString()}, // no button of that number
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClimateColumnCaption(c.col, c.param, c.zoneCount, name, zones), c.text)
            << c.col << " " << c.param;
}

TEST(ClimviewLayout, BlocksFlowInColumns)
{
    const QRect area(10, 20, 500, 100); // rows 20..119
    struct Case {
        const char* what;
        std::vector<FlowBlock> blocks;
        std::vector<QPoint> want;
        bool fits;
    };
    // With a width of 100 and a gap of 10 the columns start 110 apart. In the heading case 40 + 40
    // + 18 = 98 would still fit, but the 30 after it would not, so both move to x 120. In the last
    // case the third column has 30 left, enough for the block alone; the pair needs 48 and goes
    // under the first column, which has 50.
    const Case cases[] = {
        {"one column", {{40}, {40}}, {{10, 20}, {10, 60}}, true},
        {"a full column ends exactly", {{50}, {50}, {10}}, {{10, 20}, {10, 70}, {120, 20}}, true},
        {"a heading goes along with its block",
         {{40}, {40}, {18, true}, {30}},
         {{10, 20}, {10, 60}, {120, 20}, {120, 38}},
         true},
        {"a block taller than the area stays at the top of its column",
         {{10}, {150}, {10}},
         {{10, 20}, {120, 20}, {230, 20}},
         false},
        // Four columns fit across: 10, 120, 230, 340.
        {"no room anywhere: under the column ending highest, below the area",
         {{100}, {100}, {100}, {90}, {30}},
         {{10, 20}, {120, 20}, {230, 20}, {340, 20}, {340, 110}},
         false},
        {"a block past the right edge goes under the latest column with room",
         {{80}, {100}, {70}, {100}, {30}},
         {{10, 20}, {120, 20}, {230, 20}, {340, 20}, {230, 90}},
         true},
        {"an earlier column where the later ones are full",
         {{60}, {100}, {100}, {100}, {40}},
         {{10, 20}, {120, 20}, {230, 20}, {340, 20}, {10, 80}},
         true},
        {"the blocks after it follow it in that column",
         {{60}, {100}, {100}, {100}, {20}, {20}},
         {{10, 20}, {120, 20}, {230, 20}, {340, 20}, {10, 80}, {10, 100}},
         true},
        {"a heading goes back with its block where both fit",
         {{50}, {100}, {70}, {100}, {18, true}, {30}},
         {{10, 20}, {120, 20}, {230, 20}, {340, 20}, {10, 70}, {10, 88}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected flag, so the check fails if the function leaves
        // it unwritten.
        bool fits = !c.fits;
        EXPECT_EQ(FlowInColumns(c.blocks, area, 100, 10, &fits), c.want);
        EXPECT_EQ(fits, c.fits);
    }
    // A column wider than the area passes its right edge.
    bool fits = true;
    const FlowBlock one[] = {{10}};
    // The block still gets its place at the corner of the area; only the flag tells the caller
    // that 600 does not go into 500.
    EXPECT_EQ(FlowInColumns(one, area, 600, 10, &fits), std::vector<QPoint>{QPoint(10, 20)});
    EXPECT_FALSE(fits);
}

TEST(ClimviewWarnings, ZoneStatusFromWarningValues)
{
    ResetMessageTable();
    struct Case {
        uint8_t state;
        double value;
        int32_t status;
        int lines;
        int32_t colour;
    };
    // The levels are: below 20 nothing, from 20 status 4, from 30 status 7. A value of 19.4 is not
    // rounded up into a warning. States 0 and 1 both count, while a row in state 2 adds neither a
    // status nor a line, even at 45.
    const Case cases[] = {
        {0, 19, 0, 0, 0},
        {0, 19.4, 0, 0, 0},
        {0, 20, 4, 1, 0x18ADF5},
        {0, 29, 4, 1, 0x18ADF5},
        {1, 30, 7, 1, 0xFF},
        {0, 500, 7, 1, 0xFF},
        {2, 45, 0, 0, 0}, // absent rows never count
    };
    for (const Case& c : cases) {
        std::vector<ViewJournalLine> lines;
        // The span below covers just this one cell, so the status and the line count come from it
        // alone.
        const WarningCell cell{c.state, c.value, QStringLiteral("Нет связи"),
                               QString::number(c.value)};
        EXPECT_EQ(ZoneWarningStatus(QStringLiteral("Зона 2"), std::span(&cell, 1), lines),
                  c.status)
            << c.value;
        // An ASSERT, because lines[0] is read below and must exist.
        ASSERT_EQ(int(lines.size()), c.lines) << c.value;
        if (c.lines) {
            EXPECT_EQ(lines[0].Text,
                      QStringLiteral("Зона 2 Нет связи - ") + QString::number(c.value));
            EXPECT_EQ(lines[0].Reserved, c.colour);
        }
    }
}

// Each cell from 20 up adds its own journal line, but the zone gets one status. Here 25 and 31
// give two lines, 5 gives none, and 31 lifts the status to 7 although it is not the first cell.
TEST(ClimviewWarnings, LargestValueOfAZoneDecides)
{
    std::vector<ViewJournalLine> lines;
    const WarningCell cells[] = {
        {0, 25, QStringLiteral("a"), QStringLiteral("25")},
        {0, 31, QStringLiteral("b"), QStringLiteral("31")},
        {0, 5, QStringLiteral("c"), QStringLiteral("5")},
    };
    EXPECT_EQ(ZoneWarningStatus(QString(), cells, lines), 7);
    EXPECT_EQ(lines.size(), 2u);
}

TEST(ClimviewWarnings, SensorFaultEndings)
{
    // Several bits may be set at once, and the ending follows a fixed order: the fault bit 0x20
    // first, then 4 (above), then 8 (below). So 0x24 reads as a fault and 12 = 4 | 8 as above. Bit
    // 1 adds no ending.
    const std::pair<uint8_t, const char*> cases[] = {
        {0, ""}, {1, ""}, {0x20, "-Отказ датчика"}, {0x24, "-Отказ датчика"},
        {4, "-Выше допуска"}, {12, "-Выше допуска"}, {8, "-Ниже допуска"},
    };
    for (auto [flags, ending] : cases)
        EXPECT_EQ(SensorFaultEnding(flags), QString::fromUtf8(ending)) << int(flags);
}

// The second argument is the status that a failed sensor gets, so that views can rate the same
// fault differently.
TEST(ClimviewWarnings, SensorStatusOfTheStatusByte)
{
    struct Case {
        uint8_t flags;
        int32_t fault;
        int32_t status;
    };
    // Out of tolerance (4 or 8) is status 4 whatever fault status was passed. 0x20 and 0x80 return
    // the passed one, and 0x24 does too, as the fault outranks the tolerance bit. Bits 1 and 2
    // alone leave the status at 0.
    const Case cases[] = {
        {0, 7, 0}, {1, 7, 0}, {2, 7, 0}, {4, 7, 4}, {8, 5, 4},
        {0x20, 7, 7}, {0x20, 5, 5}, {0x80, 7, 7}, {0x24, 5, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SensorStatus(c.flags, c.fault), c.status) << int(c.flags);
}

TEST(ClimviewStrategy, DefaultsAreInRecordOrder)
{
    // 56 bytes are seven actuators of eight bytes each, every one holding four pairs of priority
    // and direction. The seventh therefore starts at 6 * 8 = 48.
    EXPECT_EQ(kDefaultStrategy.size(), 56u);
    // "Mist": 7, 1 | 9, 1 | 10, 0 | 7, 0.
    const std::array<uint8_t, 8> mist = {7, 1, 9, 1, 10, 0, 7, 0};
    for (size_t i = 0; i < mist.size(); ++i)
        EXPECT_EQ(kDefaultStrategy[48 + i], mist[i]) << i;
    // Even bytes are priorities and odd bytes directions, so the loop steps by two. The defaults
    // hold real directions only, 0 or 1, and not the 255 that marks none.
    for (size_t i = 0; i < kDefaultStrategy.size(); i += 2) {
        EXPECT_LE(kDefaultStrategy[i], kStrategyMaxPriority);
        EXPECT_LE(kDefaultStrategy[i + 1], 1);
    }
    EXPECT_STREQ(kStrategyActuatorNames[0], "Клапан AHU");
    EXPECT_STREQ(kStrategyColumnNames[6], "T<Tset, RH<RHset");
}

TEST(ClimviewStrategy, RecordRoundTripClampsAndMarksNoDirection)
{
    std::array<uint8_t, kStrategyRecordBytes> record{};
    // A pattern the defaults do not contain, so that bytes left alone by the store can be told
    // from written ones.
    record.fill(0xAA);
    auto pairs = LoadStrategy(kDefaultStrategy);
    EXPECT_EQ(pairs[0].Priority, 10);
    EXPECT_EQ(pairs[0].Direction, 1);
    // Pair 27 is the last one, bytes 54 and 55.
    EXPECT_EQ(pairs[27].Priority, 7);
    pairs[1].Priority = 12;
    pairs[2].Priority = -3;
    pairs[3].Direction = -1;
    // Pair n is written to bytes 2n and 2n + 1. Priority 12 is cut to 10 in byte 2, -3 is raised
    // to 0 in byte 4, and direction -1 becomes 255 in byte 7.
    StoreStrategy(pairs, record);
    EXPECT_EQ(record[2], 10);
    EXPECT_EQ(record[4], 0);
    EXPECT_EQ(record[7], 255);
    EXPECT_EQ(record[54], 7);
    // The eighth actuator's bytes stay as they were.
    EXPECT_EQ(record[56], 0xAA);
    EXPECT_EQ(record[63], 0xAA);
    // A short record is filled as far as it goes.
    std::array<uint8_t, 5> shortRecord{};
    // Five bytes hold pairs 0 and 1 and the priority of pair 2. Its direction would be byte 5,
    // which must not be written.
    StoreStrategy(pairs, shortRecord);
    EXPECT_EQ(shortRecord[0], 10);
    EXPECT_EQ(shortRecord[4], 0);
    // Loading takes the same short record without reading past its end.
    const auto back = LoadStrategy(shortRecord);
    EXPECT_EQ(back[2].Priority, 0);
}

TEST(ClimviewHand, RowsOfControlTags)
{
    struct Case {
        int32_t tag;
        int32_t first;
        int32_t other;
    };
    // Tags up to 26 are the row itself for both controls. From 27 on the tag packs two rows: the
    // hundreds give the first and the last two digits the other. 4939 is rows 49 and 39, and
    // 10004939 gives the same because the digits above are dropped. Plain 27 already counts as
    // packed, hence 0 and 27.
    const Case cases[] = {
        {17, 17, 17},     {26, 26, 26},    {2700, 27, 0},  {4939, 49, 39},
        {10004939, 49, 39}, {10000000, 0, 0}, {0, 0, 0},   {27, 0, 27},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HandRowOfTag(c.tag, true), c.first) << c.tag;
        EXPECT_EQ(HandRowOfTag(c.tag, false), c.other) << c.tag;
    }
}

TEST(ClimviewSmoothing, Cases)
{
    const TDateTime t0 = 45000.5;
    // A TDateTime counts days, so a minute is 1/1440.
    const TDateTime minute = 1.0 / 1440;
    struct Step {
        int32_t value;
        int32_t reference;
        TDateTime time;
        double factor;
        int32_t result;
    };
    struct Case {
        const char* name;
        SmoothState start;
        std::vector<Step> steps;
    };
    // Temperatures are in hundredths of a degree. Within a degree of the reference half the
    // difference is shown: 2150 against 2100 gives 2125. Farther off and moving away, the filter
    // at factor 0.5 goes half way from the shown value to the raw one: from 2500 towards 2700 is
    // 2600, and the next poll gives 2650.
    const Case cases[] = {
        {"far from the reference", {}, {{2500, 2100, t0, 0, 2500}}},
        {"within a degree", {}, {{2150, 2100, t0, 0, 2125}}},
        {"below the reference", {}, {{2050, 2100, t0, 0, 2075}}},
        {"equal", {}, {{2100, 2100, t0, 0, 2100}}},
        // The filter holds the shown value back while the raw value jumps away.
        {"filter", {2500, t0}, {{2700, 2100, t0 + minute, 0.5, 2600}}},
        // After a gap the filter starts again from the raw value.
        {"gap", {2500, t0}, {{2700, 2100, t0 + 4 * minute, 0.5, 2700}}},
        // A value moving towards the reference is taken as it is.
        {"towards", {2500, t0}, {{2300, 2100, t0 + minute, 0.5, 2300}}},
        // Read again at the same poll, the row shows the same number; the
        // next poll steps the filter on.
        {"same poll",
         {2500, t0},
         {{2700, 2100, t0 + minute, 0.5, 2600},
          {2700, 2100, t0 + minute, 0.5, 2600},
          {2700, 2100, t0 + minute, 0.5, 2600},
          {2700, 2100, t0 + 2 * minute, 0.5, 2650}}},
        // New words at the same time are a new step.
        {"new words", {2500, t0}, {{2700, 2100, t0 + minute, 0.5, 2600}, {2900, 2100, t0 + minute, 0.5, 2750}}},
        // So is a new held value at the same time.
        {"new reference", {2500, t0}, {{2700, 2100, t0 + minute, 0.5, 2600}, {2700, 2200, t0 + minute, 0.5, 2650}}},
        // The view hidden past the gap: shown again, it starts from the raw
        // value.
        {"shown after a gap",
         {2500, t0},
         {{2700, 2100, t0 + minute, 0.5, 2600}, {2700, 2100, t0 + 5 * minute, 0.5, 2700}}},
        // The controller's clock going back: a step like any other within
        // the gap, a new start past it; never the number of another poll.
        {"clock back a little", {2500, t0}, {{2700, 2100, t0 + minute, 0.5, 2600}, {2700, 2100, t0, 0.5, 2650}}},
        {"clock back far",
         {2500, t0},
         {{2700, 2100, t0 + minute, 0.5, 2600}, {2700, 2100, t0 - 10 * minute, 0.5, 2700}}},
    };
    for (const Case& c : cases) {
        // The state is carried through all steps of a case, so each expected number depends on the
        // steps before it.
        SmoothState s = c.start;
        for (const Step& st : c.steps)
            EXPECT_EQ(SmoothAirTemperature(s, st.value, st.reference, st.time, st.factor),
                      st.result)
                << c.name;
    }
    SmoothState s{2500, t0};
    SmoothAirTemperature(s, 2700, 2100, t0 + minute, 0.5);
    // The state keeps the shown value and not the raw 2700, and the time of the poll. The next
    // step filters from these and measures the gap from that time.
    EXPECT_DOUBLE_EQ(s.Value, 2600);
    EXPECT_DOUBLE_EQ(s.Time, t0 + minute);
}

class ClimviewChart : public ::testing::Test {
protected:
    // These tests compare messages word for word, so each starts from a reset message table.
    void SetUp() override { ResetMessageTable(); }
    // Programme times are minutes since midnight: H(6) is 360.
    static constexpr int32_t H(int hours, int minutes = 0) { return hours * 60 + minutes; }
};

TEST_F(ClimviewChart, TouchingProgramsOverlap)
{
    // Both programmes include 12:00, and this single shared minute is enough to count as an
    // overlap.
    const Program37 programs[] = {{H(6), H(12), 2000}, {H(12), H(18), 2200}};
    const auto chart = BuildProgramChart37(programs, 2, false);
    EXPECT_EQ(chart.Result, 2000);
    EXPECT_EQ(chart.Message, QStringLiteral("Несколько заданий действуют одновременно!"));
    ASSERT_EQ(chart.Bars.size(), 2u);
    // Both bars carry the full low colour byte, so the operator sees each programme that takes
    // part in the overlap.
    for (const ProgramBar& b : chart.Bars)
        EXPECT_EQ(b.Color & 0xFF, 0xFF);
    EXPECT_EQ(chart.Bars[0].Label, QStringLiteral("Задание 1"));
    EXPECT_EQ(chart.Bars[1].Height, 10);
}

TEST_F(ClimviewChart, ProgramPastMidnight)
{
    // The end lies before the start, so the programme runs over midnight. It becomes two bars,
    // 00:00 to 06:00 and 22:00 to 24:00, with positions as fractions of the day: 6 / 24 = 0.25.
    const Program37 programs[] = {{H(22), H(6), 1800}};
    const auto chart = BuildProgramChart37(programs, 2, false);
    ASSERT_EQ(chart.Bars.size(), 2u);
    EXPECT_DOUBLE_EQ(chart.Bars[0].Start, 0);
    EXPECT_DOUBLE_EQ(chart.Bars[0].End, 0.25);
    EXPECT_NEAR(chart.Bars[1].Start, 22.0 / 24, 1e-12);
    EXPECT_DOUBLE_EQ(chart.Bars[1].End, 1);
    EXPECT_EQ(chart.Bars[0].Color, (64 + 0) << 8 | 200 << 16);
    // Each bar gives the line two points, its start and its end, at 1800 / 100 = 18 degrees.
    ASSERT_EQ(chart.Line.size(), 4u);
    const double xs[] = {0, 0.25, 22.0 / 24, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(chart.Line[i].first, xs[i], 1e-12);
        EXPECT_DOUBLE_EQ(chart.Line[i].second, 18);
    }
    EXPECT_EQ(chart.Result, 1);
    EXPECT_TRUE(chart.Message.startsWith(QStringLiteral("Среднесуточная температура задания зоны 1 ")));
}

TEST_F(ClimviewChart, TooSteepChange)
{
    // 18 °C until 10:00, 24 °C from 12:00: 3 °C per hour.
    const Program37 programs[] = {{H(6), H(10), 1800}, {H(12), H(16), 2400}};
    auto chart = BuildProgramChart37(programs, 2, false);
    EXPECT_EQ(chart.Result, 1300);
    EXPECT_EQ(chart.Message, QStringLiteral("Задано изменение температуры более 2 градусов в час"));
    // The second argument is the allowed change in degrees per hour: the same 3 degrees per hour
    // that break a limit of 2 pass with 4.
    chart = BuildProgramChart37(programs, 4, false);
    EXPECT_EQ(chart.Result, 1);
}

TEST_F(ClimviewChart, MeanTemperature)
{
    // A single programme sets the whole day's mean, so the hours outside it do not pull the 20
    // degrees down.
    const Program37 programs[] = {{H(6), H(12), 2000}};
    const auto chart = BuildProgramChart37(programs, 2, false);
    EXPECT_EQ(chart.Result, 1);
    EXPECT_EQ(chart.Message, QStringLiteral("Среднесуточная температура задания зоны 1  20,00"));
    EXPECT_EQ(chart.Bars[0].NextTask, -1);
}

TEST_F(ClimviewChart, NoProgramsAndSkippedOnes)
{
    // Three ways for a programme to be skipped: all zero times, equal start and end, and a
    // temperature of zero.
    const Program37 none[] = {{0, 0, 2000}, {H(6), H(6), 2000}, {H(6), H(8), 0}};
    auto chart = BuildProgramChart37(none, 2, false);
    EXPECT_EQ(chart.Result, 1003);
    EXPECT_EQ(chart.Message, QStringLiteral("Нет заданий микроклимата!"));
    EXPECT_TRUE(chart.Bars.empty());
    // With the last argument true an empty chart is accepted: the result is 1 instead of 1003,
    // while the message stays.
    chart = BuildProgramChart37(none, 2, true);
    EXPECT_EQ(chart.Result, 1);
    EXPECT_EQ(chart.Message, QStringLiteral("Нет заданий микроклимата!"));
}

TEST_F(ClimviewChart, NextTaskIsTheNearestFollowingBar)
{
    // Given out of time order on purpose. Bars keep the order of the programmes, and NextTask is
    // an index into the bars, so the bar at 06:00 points to index 2 and not to the one after it in
    // the list.
    const Program37 programs[] = {{H(14), H(16), 2000}, {H(6), H(8), 2000}, {H(9), H(12), 2000}};
    const auto chart = BuildProgramChart37(programs, 2, false);
    ASSERT_EQ(chart.Bars.size(), 3u);
    EXPECT_EQ(chart.Bars[1].NextTask, 2); // 08:00 -> 09:00
    EXPECT_EQ(chart.Bars[2].NextTask, 0); // 12:00 -> 14:00
    // The bar ending at 16:00 is the day's last; the search does not go on to the next morning.
    EXPECT_EQ(chart.Bars[0].NextTask, -1);
}

} // namespace
} // namespace vz
