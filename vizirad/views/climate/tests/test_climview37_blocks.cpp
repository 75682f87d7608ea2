// The 37 block set over invented images: wire order, numbers and sizes by
// zone count and manual-control bit, the state rows (network inputs, zone
// records, manual area, smoothing), the network block's column order, the
// program block (humidity deficit, programme chart), strategy limits, the
// manual-control write, the post-read write-back and the daily statistics
// cells.
#include "platform/text/format.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/views/climate/climate37_tables.h"
#include "vizirad/views/climate/climview37_blocks.h"
#include "vizirad/views/climate/climview_daily37.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <algorithm>

namespace vz::testing {
namespace {

using namespace vz::clim37;

class Climate37Blocks : public ClimateTest {
protected:
    ClimateTestView& Make37(uint8_t model, uint8_t id1 = 4)
    {
        auto view = std::make_unique<ClimateTestView>();
        view->CtrName = QStringLiteral("T37");
        view->Id = {id1, 0, 0, model, 'A', 0, 0};
        view->NetNumber = 1;
        CreateClimate37Blocks(*view);
        for (TBlock* b : view->Blocks)
            if (b)
                b->SetValid(true);
        view->Blocks[0]->DataTime = Clock::Now();
        views_.push_back(std::move(view));
        return *views_.back();
    }

    static void PutBE(TBlock& b, size_t at, int16_t value)
    {
        b.Image()[at] = uint8_t(uint16_t(value) >> 8);
        b.Image()[at + 1] = uint8_t(uint16_t(value) & 0xFF);
    }
    static int BE(TBlock& b, size_t at)
    {
        return int16_t(uint16_t(b.Image()[at] << 8 | b.Image()[at + 1]));
    }
};

// The status byte of a sensor cell, as the journal reads it, is the byte
// the table's own read of the cell leaves, for every zone count.
TEST_F(Climate37Blocks, SensorFlagsAreWhatAReadOfTheCellLeaves)
{
    for (uint8_t zones : {1, 2}) {
        SCOPED_TRACE(int(zones));
        auto& s = static_cast<THotClimate&>(*Make37(zones).Blocks[0]);
        EXPECT_GT(ExpectSensorFlagsAsRead(s, 37), 0);
    }
}

TEST_F(Climate37Blocks, BlockSetNumbersAndSizes)
{
    struct Case {
        uint8_t model;
        uint8_t id1;
        std::vector<int> index;
        std::vector<int> size;
        int hand; // position of the manual block, -1 none
    };
    const std::vector<Case> cases = {
        {2, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {730, 561, 412, 230, 230, 56, 56, 50, 328, 730, 288, 2472}, 9},
        {1, 4, {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 10}, {730, 283, 262, 230, 56, 28, 50, 208, 730, 288, 2472},
         8},
        {2, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {730, 561, 412, 230, 230, 56, 56, 50, 328, 288, 2472},
         -1},
        {3, 0, {0, 1, 2, 3, 5, 6, 7, 8, 9, 9}, {730, 283, 262, 230, 56, 28, 50, 208, 288, 2472}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.model) << "/" << int(c.id1));
        ClimateTestView& v = Make37(c.model, c.id1);
        for (size_t i = 0; i < c.index.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(v.Blocks[i], nullptr);
            EXPECT_EQ(v.Blocks[i]->Index, c.index[i]);
            EXPECT_EQ(v.Blocks[i]->DataSize, c.size[i]);
        }
        EXPECT_EQ(v.Blocks[c.index.size()], nullptr);
        EXPECT_EQ(v.HandModeBlock, c.hand < 0 ? nullptr : v.Blocks[size_t(c.hand)]);
        const size_t n = c.index.size();
        EXPECT_EQ(v.NetMeteoBlock, v.Blocks[n - 2]);
        EXPECT_NE(dynamic_cast<TConfigOutputs*>(v.ConfigBlock), nullptr);
        EXPECT_EQ(v.SwapBytes, 0);
    }
}

TEST_F(Climate37Blocks, ProgramBlocksOfTwoZonesAreNumbered)
{
    ClimateTestView& two = Make37(2);
    EXPECT_EQ(two.Blocks[3]->ShortName, Msg(223) + QStringLiteral(" 1"));
    EXPECT_EQ(two.Blocks[4]->Caption, Msg(224) + QStringLiteral(" 2"));
    EXPECT_EQ(two.Blocks[3]->Flags & kBlockSecondZone, 0u);
    EXPECT_EQ(two.Blocks[4]->Flags & kBlockSecondZone, kBlockSecondZone);
    ClimateTestView& one = Make37(1);
    EXPECT_EQ(one.Blocks[3]->ShortName, Msg(223));
}

TEST_F(Climate37Blocks, StateRowsByArea)
{
    ClimateTestView& v = Make37(2);
    TBlock& state = *v.Blocks[0];
    // Row 39 held air temperature of zone 2 at 72 + 289 + 55.
    PutBE(state, 72 + 289 + 55, 2130);
    EXPECT_DOUBLE_EQ(Number(state, 2, 39), 21.3);
    // Rows 12..20 in column 1 only.
    PutBE(state, 46, 950);
    EXPECT_DOUBLE_EQ(Number(state, 1, 12), 950);
    EXPECT_EQ(Text(state, 2, 12), QString());
    // Manual rows: zone 2 at 40 bytes past zone 1; red when above 0.
    const auto& hand = Climate37StateTable()[133]; // row 134
    state.Image()[size_t(hand.Index + 40)] = 55;
    QString t;
    EXPECT_DOUBLE_EQ(state.Value(kModeFormat, 2, 134, t), 55);
    EXPECT_EQ(Cells().CellFontColor, 0x0000FF);
    EXPECT_DOUBLE_EQ(state.Value(kModeFormat, 1, 134, t), 0);
    EXPECT_EQ(Cells().CellFontColor, 0x008000);
}

TEST_F(Climate37Blocks, WeatherRowsComeFromTheNetworkBlock)
{
    ClimateTestView& v = Make37(2);
    TBlock& state = *v.Blocks[0];
    // Row 1 outdoor temperature at 1..2 with its status byte at 3.
    PutBE(state, 1, -520);
    EXPECT_DOUBLE_EQ(Number(state, 1, 1), -5.2);
    EXPECT_DOUBLE_EQ(Number(*v.NetMeteoBlock, 3, 1), -5.2);
    // Column 2: the regulator position, state byte 42 + row.
    state.Image()[42 + 7] = 64;
    EXPECT_DOUBLE_EQ(Number(state, 2, 7), 64);
    QString beyond = QStringLiteral("x");
    state.GetValue(kModeFormat, 3, 1, beyond);
    EXPECT_EQ(beyond, QString());
    EXPECT_EQ(Text(state, 0, 1), QString::fromUtf8(Climate37StateTable()[0].Name));
}

// The network maximum of the weather rows counts the 37's own values: its
// outside temperature and wind stay what it measured when no other
// controller measures more, also before any maximum was collected.
TEST_F(Climate37Blocks, CollectingKeepsItsOwnWeatherWhenNoneIsHigher)
{
    ClimateTestView& v = Make37(2);
    ListViews();
    TBlock& state = *v.Blocks[0];
    PutBE(state, 1, 1440); // outdoor temperature, status 0
    PutBE(state, 7, 280);  // wind speed, status 0
    static_cast<TNetMeteo&>(*v.NetMeteoBlock).Refresh();
    EXPECT_DOUBLE_EQ(Number(state, 1, 1), 14.4);
    EXPECT_DOUBLE_EQ(Number(state, 1, 3), 2.8);
    EXPECT_EQ(BE(state, 1), 1440);
}

TEST_F(Climate37Blocks, NetworkBlockColumnOrder)
{
    ClimateTestView& v = Make37(2);
    TBlock& net = *v.NetMeteoBlock;
    const std::vector<int> entries = {283, 284, 286, 285, 287, 288, 289, 290, 291, 292, 293};
    for (int c = 0; c <= 10; ++c)
        EXPECT_EQ(Text(net, c, 0), Msg(entries[size_t(c)])) << c;
    EXPECT_EQ(Text(net, 2, 3), QStringLiteral("~"));
    EXPECT_EQ(Text(net, 6, 7), Msg(289) + QStringLiteral(" 2"));
    for (int c : {1, 4, 5, 6, 7, 10}) {
        SCOPED_TRACE(c);
        QString t = QStringLiteral("x");
        net.Value(kModeFormat, c, 3, t);
        EXPECT_EQ(t, QString());
        EXPECT_EQ(Cells().CellNoData, 2);
    }
    // Coefficients of regulator 1 (row 6) are entered as numbers.
    QString p = Format("%g", 2.5);
    net.Value(kModeParse, 7, 6, p);
    EXPECT_DOUBLE_EQ(static_cast<TNetMeteo&>(net).RecordDouble(0, 8), 2.5);
}

TEST_F(Climate37Blocks, SmoothedAirTemperatureIsDrawnTowardsTheHeldOne)
{
    ClimateEnv().SmoothFactor = 0;
    ClimateTestView& v = Make37(1);
    TBlock& state = *v.Blocks[0];
    const auto& air = Climate37StateTable()[20]; // row 21
    ASSERT_EQ(air.Kind, 23);
    PutBE(state, size_t(72 + 2), 2150);
    PutBE(state, size_t(72 + 55), 2100);
    EXPECT_DOUBLE_EQ(Number(state, 1, 21), 21.25);
    // More than a degree apart: the raw value.
    PutBE(state, size_t(72 + 55), 2000);
    EXPECT_DOUBLE_EQ(Number(state, 1, 21), 21.5);
}

// The filter steps once per poll: every reader of the air temperature at
// the same poll (the row's grid, the boiler views' gathering, a chart) gets
// the number the row shows, however often it is read.
TEST_F(Climate37Blocks, SmoothedAirTemperatureReadsTheSameUntilTheNextPoll)
{
    ClimateEnv().SmoothFactor = 0.5;
    ClimateTestView& v = Make37(1);
    TBlock& state = *v.Blocks[0];
    PutBE(state, size_t(72 + 55), 1800);
    PutBE(state, size_t(72 + 2), 2500);
    state.DataTime = EncodeDateTime(2031, 5, 20, 12, 0, 0);
    EXPECT_DOUBLE_EQ(Number(state, 1, 21), 25.0);
    // The next poll: the raw value jumps away, the filter holds it back by
    // half, and so it reads at every look of that poll.
    PutBE(state, size_t(72 + 2), 2700);
    state.DataTime += 1.0 / 1440;
    for (int look = 0; look < 4; ++look)
        EXPECT_DOUBLE_EQ(Number(state, 1, 21), 26.0) << "look " << look;
    state.DataTime += 1.0 / 1440;
    EXPECT_DOUBLE_EQ(Number(state, 1, 21), 26.5);
}

TEST_F(Climate37Blocks, ProgramDeficitRowReadsAndStoresTheHumidityWord)
{
    ClimateTestView& v = Make37(1);
    TBlock& timer = *v.Blocks[3];
    int row = 0;
    for (int r = 1; r <= timer.ParamCount; ++r)
        if (Climate37ProgramTable()[size_t(r - 1)].Kind == 2)
            row = r;
    ASSERT_GT(row, 0);
    const size_t rec = 23; // program 2
    PutBE(timer, rec + 4, 2000);
    PutBE(timer, rec + 6, 7000);
    EXPECT_NEAR(Number(timer, 2, row), HumidityDeficit(2000, 7000) / 100.0, 1e-9);
    EXPECT_EQ(Text(timer, 2, 0), Msg(223) + QStringLiteral(" 2"));

    // An entry whose word keeps the stored high byte stores nothing.
    const int32_t ah = 500;
    const auto w = uint16_t(DeficitFromAbs(2000, ah));
    PutBE(timer, rec + 6, int16_t(uint16_t((w & 0xFF00) | 0x11)));
    QString same = Format("%g", ah / 100.0);
    timer.Value(kModeParse, 2, row, same);
    EXPECT_EQ(timer.Image()[rec + 7], 0x11);
    // Otherwise both bytes are stored.
    PutBE(timer, rec + 6, 0);
    QString other = Format("%g", ah / 100.0);
    timer.Value(kModeParse, 2, row, other);
    if ((w >> 8) != 0) {
        EXPECT_EQ(BE(timer, rec + 6), int16_t(w));
    }
}

TEST_F(Climate37Blocks, ProgrammeChartOfTheProgramBlocks)
{
    ClimateTestView& v = Make37(2);
    auto& first = static_cast<TTimer&>(*v.Blocks[3]);
    auto& second = static_cast<TTimer&>(*v.Blocks[4]);
    // Two programs that touch at noon overlap.
    PutBE(first, 0, 360);
    PutBE(first, 2, 720);
    PutBE(first, 4, 1800);
    PutBE(first, 23, 720);
    PutBE(first, 25, 1080);
    PutBE(first, 27, 2000);
    CellSelectContext ctx;
    EXPECT_EQ(first.CellSelected(1, 1, 1, 0, ctx), 2000);
    EXPECT_EQ(Ctx().LastMessage, Msg(208));
    EXPECT_EQ(first.Chart().Bars.size(), 2u);
    // The second zone's block without programs is no warning.
    EXPECT_EQ(second.CellSelected(1, 1, 2, 0, ctx), 1);
    EXPECT_EQ(Ctx().LastMessage, Msg(211));
    // The first zone's block without programs is.
    std::fill(first.Image().begin(), first.Image().end(), uint8_t(0));
    EXPECT_EQ(first.CellSelected(1, 1, 1, 0, ctx), 1003);
}

TEST_F(Climate37Blocks, StrategyLimitsByRowAndColumn)
{
    ClimateTestView& v = Make37(1);
    TBlock& s = *v.Blocks[4];
    struct Case {
        int row, col;
        int8_t raw;
        double shown;
        int pos;
    };
    for (const Case c : {Case{1, 1, 5, 10, 0}, Case{1, 2, 10, 0, 1}, Case{1, 4, 70, 60, 4},
                         Case{6, 3, 5, 1, 37}, Case{7, 4, 30, 30, 46}, Case{8, 2, -3, 0, 50}}) {
        SCOPED_TRACE(::testing::Message() << c.row << "," << c.col);
        s.Image()[size_t(c.pos)] = uint8_t(c.raw);
        EXPECT_DOUBLE_EQ(Number(s, c.col, c.row), c.shown);
        EXPECT_EQ(int8_t(s.Image()[size_t(c.pos)]), int8_t(c.shown));
    }
    EXPECT_EQ(Text(s, 4, 0), Msg(297));
}

TEST_F(Climate37Blocks, ManualBlockEditsAndSendsTheWholeArea)
{
    ClimateTestView& v = Make37(2, 4);
    auto& hand = static_cast<THandMode&>(*v.HandModeBlock);
    TBlock& state = *v.Blocks[0];
    const auto& row1 = Climate37HandTable()[0];
    state.Image()[size_t(row1.Index + 40)] = 1; // zone 2 state
    // A setting reads the bytes of its state as the block holds them (the
    // table editor with the operator's values laid over them); the state
    // reads the image the block shares.
    std::vector<uint8_t> laid(hand.Data().begin(), hand.Data().end());
    laid[size_t(row1.Index + 40)] = 0;
    laid[650 + 5] = 9;
    const BytesInPlace typed(hand, std::move(laid));
    EXPECT_DOUBLE_EQ(Number(hand, 3, 1), 1);
    EXPECT_DOUBLE_EQ(Number(hand, 4, 1), 0);
    services.Clear();
    EXPECT_TRUE(hand.WriteToController(nullptr));
    EXPECT_EQ(state.Image()[650 + 5], 0) << "the shared image took what the send carries";
    ASSERT_FALSE(services.requests.empty());
    EXPECT_EQ(services.requests.back().image[650 + 5], 9);
    EXPECT_EQ(hand.WriteOffset, 650);
    EXPECT_EQ(hand.WriteLen, 80);
    ASSERT_FALSE(services.requests.empty());
    EXPECT_EQ(services.requests.back().block, &hand);
}

TEST_F(Climate37Blocks, PostReadWritesSixtyBytesAndKeepsTheClockLength)
{
    ClimateTestView& v = Make37(1);
    TBlock& state = *v.Blocks[0];
    state.Image()[0] = 77;
    services.Clear();
    state.PostRead();
    EXPECT_EQ(state.Image()[0], 0);
    EXPECT_EQ(state.WriteLen, 72);
    ASSERT_FALSE(services.requests.empty());
    EXPECT_EQ(services.requests.front().block, &state);
    // Without valid data nothing happens.
    state.SetValid(false);
    state.Image()[0] = 77;
    services.Clear();
    state.PostRead();
    EXPECT_EQ(state.Image()[0], 77);
    EXPECT_TRUE(services.requests.empty());
}

TEST_F(Climate37Blocks, PostReadSharesCleanWeatherInputs)
{
    ClimateTestView& v = Make37(1);
    TBlock& state = *v.Blocks[0];
    PutBE(state, 1, 1234);      // outdoor temperature, status 0
    PutBE(state, 4, 500);       // sun
    state.Image()[6] = 0x10;    // sun status: faulty
    PutBE(state, 16, 6000);     // outdoor humidity
    state.PostRead();
    const auto& share = WeatherShare();
    EXPECT_EQ(share[0].ValueHi << 8 | share[0].ValueLo, 1234);
    EXPECT_EQ(share[5].ValueHi << 8 | share[5].ValueLo, 6000);
    EXPECT_EQ(share[1].Time, 0);
    EXPECT_EQ(share[0].Source, QString());
}

TEST_F(Climate37Blocks, DataTreeGroupsOfEachZone)
{
    Ctx().AccessLevel = 100;
    ClimateTestView& v = Make37(2);
    {
        // With every output configured absent the vent and additional
        // systems groups go; the others stay, however few rows they keep.
        QStandardItemModel tree;
        v.Blocks[0]->AddToTree(tree);
        ASSERT_EQ(tree.rowCount(), 1);
        EXPECT_EQ(tree.item(0)->rowCount(), 1 + 2 * 4);
    }
    // With every output and input configured present every row counts.
    std::fill(v.ConfigBlock->Image().begin(), v.ConfigBlock->Image().end(), uint8_t(1));
    QStandardItemModel tree;
    v.Blocks[0]->AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* view = tree.item(0);
    // Controller-wide rows, then six groups for each of the two zones.
    ASSERT_EQ(view->rowCount(), 1 + 2 * 6);
    EXPECT_EQ(view->child(0)->text(), Msg(235));
    EXPECT_EQ(view->child(0)->rowCount(), 20);
    EXPECT_EQ(view->child(7)->text(), Msg(236) + QStringLiteral(" Зона 2"));
    EXPECT_EQ(view->child(7)->rowCount(), 17);
    const QStandardItem* leaf = view->child(7)->child(0);
    EXPECT_EQ(TreeNodeData(*leaf), 2u | 21u << 16);
    EXPECT_EQ(view->child(12)->rowCount(), 42);
}

TEST_F(Climate37Blocks, DailyStatisticsCells)
{
    ClimateTestView& v = Make37(2);
    TBlock& daily = *v.Blocks[11];
    Daily37 day(2);
    Daily37Record r;
    r.Day = true;
    r.Hour = 14;
    r.Sun = 800;
    r.Time = 45000 + 14.0 / 24;
    r.Values[0] = {3.0, 21.0, 70, 4, 18, 21, 0.5};
    r.Values[1] = {3.0, 23.0, 60, 5, 19, 22, 0.7};
    day.Add(r);
    day.Finish();
    const auto image = day.Image();
    std::copy(image.begin(), image.end(), daily.Image().begin());
    daily.DataTime = 45000 + 1 - 1.0 / 1440;

    EXPECT_EQ(Text(daily, 1, 2), QStringLiteral("1"));
    EXPECT_EQ(Text(daily, 1, 3), QStringLiteral("1"));
    EXPECT_EQ(Text(daily, 1, 4), QStringLiteral("800"));
    EXPECT_EQ(Text(daily, 2, 4), QString());
    EXPECT_EQ(Text(daily, 1, 1), DateToStr(daily.DataTime));
    // Row 16: signal 2 (air temperature), statistic 1 (the day's average).
    EXPECT_EQ(Text(daily, 2, 16), Format("%3.1f", 23.0));
    EXPECT_DOUBLE_EQ(Number(daily, 1, 16), 21.0);
    // Signal 1 (outdoor temperature) only in column 1.
    EXPECT_EQ(Text(daily, 2, 5), QString());
    EXPECT_EQ(Text(daily, 1, 5), Format("%3.1f", 3.0));
    // A statistic that stayed 0 is empty: the night average.
    EXPECT_EQ(Text(daily, 1, 18), QString());
    // Row 20: signal 2, day maximum time: a time of day in hours.
    EXPECT_NEAR(Number(daily, 1, 20), 14.0, 1e-6);
    const QString airName = QString::fromUtf8(Climate37StateTable()[20].Name);
    EXPECT_TRUE(Text(daily, 0, 16).endsWith(QLatin1Char(' ') + airName));
}

} // namespace
} // namespace vz::testing

namespace vz::testing {
namespace {

using namespace vz::clim37;

class Climate37Daily : public ClimateTest {
protected:
    std::unique_ptr<ClimateTestView> view = [] {
        auto v = std::make_unique<ClimateTestView>();
        v->CtrName = QStringLiteral("T37");
        v->Id = {0, 0, 0, 2, 'A', 0, 0};
        CreateClimate37Blocks(*v);
        return v;
    }();
    TBlArxPC& Daily() { return static_cast<TBlArxPC&>(*view->Blocks[10]); }
};

TEST_F(Climate37Daily, CatchUpWaitsForOneOClockAndRunsOncePerDay)
{
    TBlArxPC& d = Daily();
    const TDateTime day = 45000;
    EXPECT_FALSE(d.DailyUpdate(day + 0.5 / 24));
    EXPECT_EQ(d.LastUpdate, 0);
    EXPECT_FALSE(d.DailyUpdate(day + 1.0 / 24));
    EXPECT_EQ(d.LastUpdate, day + 1.0 / 24);
    EXPECT_FALSE(d.DailyUpdate(day + 2.0 / 24));
    EXPECT_EQ(d.LastUpdate, day + 1.0 / 24);
    // An archive view never catches up.
    view->DataDir = QStringLiteral("/nonexistent");
    EXPECT_FALSE(d.DailyUpdate(day + 1 + 2.0 / 24));
    EXPECT_EQ(d.LastUpdate, day + 1.0 / 24);
}

TEST_F(Climate37Daily, DayWithoutStateRecordsLeavesTheBlockAsItWas)
{
    TBlArxPC& d = Daily();
    d.Image()[0] = 0x12;
    d.DataTime = 7;
    view->Blocks[0]->Image()[100] = 0x34;
    EXPECT_FALSE(d.ComputeDay(44000));
    EXPECT_EQ(d.Image()[0], 0x12);
    EXPECT_EQ(d.DataTime, 7);
    EXPECT_EQ(view->Blocks[0]->Image()[100], 0x34);
}

} // namespace
} // namespace vz::testing
