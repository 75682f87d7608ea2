// PC-side climate blocks: heat and CO2 sources with the demand the
// boiler-room views ask for, the heat balance settings, and the block set.
#include "platform/text/format.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

#include <typeinfo>

namespace vz::testing {
namespace {

// Checks how the PC-side blocks turn the state image and the entered settings into heat and CO2
// demands, and which blocks a climate view gets and in what sizes. A typical test makes a view,
// writes raw numbers at byte offsets of its state image or cells through the blocks' setters, then
// compares what the calculation returns. The demand functions take a running maximum by reference,
// so one call's result feeds the next. The last test rebuilds a shared list of view and zone pairs
// from the open tabs.
class ClimatePcTest : public ClimateTest {
protected:
    // Zone 2's held water temperature of circuit c, in tenths of a degree.
    static void HeldWater(ClimateTestView& v, int zone, int circuit, int16_t tenths)
    {
        // Circuit fields lie 24 bytes apart; circuit must be 1..5, as nothing checks the index.
        static constexpr int kOffsets[5] = {228, 252, 276, 300, 324};
        // Zone records of 590 bytes follow a 72-byte head, so zone 2 circuit 3 is at 72 + 590 +
        // 276 = 938.
        PutLE(v.State(), size_t(72 + (zone - 1) * 590 + kOffsets[circuit - 1]), tenths);
    }
};

TEST_F(ClimatePcTest, MaxHeatDemandOfTheCircuitsFedByTheGroup)
{
    ClimateTestView& v = MakeView("Т1");
    TWarmGroupConfig& g = *v.WarmGroupConfig;
    // Source rows run five to a zone, row = (zone - 1) x 5 + circuit, which puts zone 2 circuit 1
    // on row 6.
    g.SetCell(1, 6, 2); // zone 2 circuit 1: group 2
    g.SetCell(1, 8, 2); // zone 2 circuit 3: group 2
    g.SetCell(1, 7, 3);
    HeldWater(v, 2, 1, 455);
    // The hottest circuit belongs to group 3; a result of 90 would mean the group filter was
    // ignored.
    HeldWater(v, 2, 2, 900);
    HeldWater(v, 2, 3, 610);

    double max = 50;
    QString text = QStringLiteral("50");
    EXPECT_TRUE(g.MaxHeatDemand(2, 2, max, text));
    EXPECT_DOUBLE_EQ(max, 61.0);
    EXPECT_TRUE(text.startsWith("61"));

    // A lower maximum than the one given leaves both alone.
    max = 70;
    text = QStringLiteral("70");
    EXPECT_TRUE(g.MaxHeatDemand(2, 2, max, text));
    EXPECT_EQ(max, 70);
    EXPECT_EQ(text, "70");
}

TEST_F(ClimatePcTest, MaxHeatDemandFreshness)
{
    struct Case {
        const char* what;
        double ageSeconds;
        bool live;
        uint16_t group;
        bool result;
        double max;
    };
    // The age limit is exclusive at 360 seconds. Stale or archived data fails the call only when a
    // circuit of the group would have to be read, so group 7 succeeds even with hour-old data.
    const Case cases[] = {
        {"fresh", 0, true, 2, true, 61},
        {"5 minutes 59 seconds old", 359, true, 2, true, 61},
        {"6 minutes old", 360, true, 2, false, 0},
        {"no link, but no circuit of the group", 3600, true, 7, true, 0},
        {"archive view, no circuit of the group", 0, false, 7, true, 0},
        {"archive view, matching circuit", 0, false, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClimateTestView& v = MakeView("Т1");
        v.WarmGroupConfig->SetCell(1, 1, 2);
        HeldWater(v, 1, 1, 610);
        // Times are counted in days, hence the division by 86400.
        v.State().DataTime = clock.Now() - c.ageSeconds / 86400;
        if (!c.live)
            v.DataDir = QStringLiteral("/tmp/arch");
        double max = 0;
        QString text = QStringLiteral("0");
        EXPECT_EQ(v.WarmGroupConfig->MaxHeatDemand(1, c.group, max, text), c.result);
        EXPECT_DOUBLE_EQ(max, c.max);
        views_.clear();
    }
}

TEST_F(ClimatePcTest, MaxCO2DemandUsesTheZonesOwnSource)
{
    ClimateTestView& v = MakeView("Т1");
    TWarmGroupConfig& g = *v.WarmGroupConfig;
    g.SetCell(1, 21, 1); // zone 1 from generator 1
    g.SetCell(1, 22, 2); // zone 2 from generator 2
    PutLE(v.State(), 72 + 180, 40);       // zone 1 CO2 request (row 130)
    PutLE(v.State(), 72 + 590 + 180, 90); // zone 2
    double max = 0;
    QString text;
    // Zone 1 draws from generator 1, so asking on behalf of generator 2 leaves the maximum at 0.
    g.MaxCO2Demand(1, 2, max, text);
    EXPECT_EQ(max, 0);
    g.MaxCO2Demand(2, 2, max, text);
    EXPECT_NEAR(max, 9.0, 1e-9);
    // Zone 1 does match here, but its request of 4.0 is below the 9.0 carried over from the call
    // before.
    g.MaxCO2Demand(1, 1, max, text);
    EXPECT_NEAR(max, 9.0, 1e-9);
}

TEST_F(ClimatePcTest, SourceRowsOfZonesBeyondTheViewAreAbsent)
{
    ClimateTestView& v = MakeView("Т1", 3);
    TWarmGroupConfig& g = *v.WarmGroupConfig;
    g.SetValid(true);
    // The view has three zones, so rows 1 to 15 are their circuits and row 16 is the first one
    // absent. Text has to run before CellState is read, because the state describes the cell last
    // shown.
    Text(g, 1, 16); // zone 4 circuit 1
    EXPECT_EQ(Cells().CellState, 2);
    Text(g, 1, 15); // zone 3 circuit 5
    EXPECT_EQ(Cells().CellState, 1);
    Text(g, 1, 28); // zone 4 lighting
    EXPECT_EQ(Cells().CellState, 2);
    EXPECT_EQ(Text(g, 2, 0), "Потребление");
    EXPECT_EQ(Text(g, 0, 1).left(15), "Зона 1 Контур 1");
    // Cells are doubles at (column - 1) x 224 + (row - 1) x 8.
    QString entered = FloatToStr(42.5);
    // Column 3, row 2 is the pipe length of zone 1 circuit 2, stored at byte 2 x 224 + 1 x 8 =
    // 456.
    g.Value(kModeParse, 3, 2, entered);
    EXPECT_EQ(g.PipeLength(1, 2), 42.5);
    EXPECT_EQ(ImageDouble(g, 2 * 224 + 8), 42.5);
}

TEST_F(ClimatePcTest, HeatRemovalIsNeverNegative)
{
    ClimateTestView& v = MakeView("Т1");
    TSettings_VQ& s = *v.SettingsBlock;
    // Element 0 is only a filler that lets the index equal the setting's row number.
    const double r[6] = {0, 1000, 200, 4, 5, 70};
    for (int k = 1; k <= 5; ++k)
        s.SetSetting(2, k, r[k]);
    // (4 x 1000 x 3 + 3 x 5 x 200 - 70 x 1000 x 10 / 100) / 1e6
    EXPECT_NEAR(s.HeatRemoval(2, 3, 10), 0.008, 1e-12);
    // The sum is 4000 + 1000 - 630000, which is negative and must be cut to 0.
    EXPECT_EQ(s.HeatRemoval(2, 1, 900), 0); // bright sun, small difference
    EXPECT_GT(s.HeatRemoval(2, 20, 0), 0);
    EXPECT_EQ(s.HeatRemoval(5, 20, 0), 0); // nothing set for zone 5
}

// ---- The block set ----

struct SetCase {
    bool v864;
    std::vector<const std::type_info*> classes;
};

TEST_F(ClimatePcTest, BlockSetsInWireOrder)
{
    const SetCase cases[] = {
        {false,
         {&typeid(THot_VQ), &typeid(TControl_VQ), &typeid(TTimer_VQ), &typeid(TTune_VQ),
          &typeid(TStrategy_VQ), &typeid(TConfig_VQ), &typeid(TCalInSens_VQ),
          &typeid(TCalOutSens_VQ), &typeid(TParMec_VQ), &typeid(TLev_VQ), &typeid(THandMode_VQ),
          &typeid(TNetMeteo_VQ), &typeid(THotAlarm), &typeid(TBlArxPC_VQ), &typeid(TNewArxPC_VQ),
          &typeid(TWarmGroupConfig), &typeid(TSettings_VQ)}},
        {true,
         {&typeid(THot_864), &typeid(TControl_VQ864), &typeid(TTimer_VQ864),
          &typeid(TTune_VQ864), &typeid(TStrategy_VQ864), &typeid(TConfig_VQ864),
          &typeid(TCalInSens_VQ864), &typeid(TCalOutSens_VQ), &typeid(TParMec_VQ864),
          &typeid(TLev_VQ), &typeid(THandMode_VQ864), &typeid(TNetMeteo_VQ),
          &typeid(THotAlarm864), &typeid(THotFans), &typeid(TBlArxPC_VQ),
          &typeid(TNewArxPC_VQ), &typeid(TWarmGroupConfig), &typeid(TSettings_VQ)}},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.v864);
        ClimateTestView& v = MakeView("Т1", 3, c.v864);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(v.BlockCount, c.classes.size());
        for (size_t i = 0; i < c.classes.size(); ++i) {
            // typeid of the dereferenced pointer gives the object's actual class, so a base class
            // standing in for its 864 variant fails.
            EXPECT_TRUE(typeid(*v.Blocks[i]) == *c.classes[i]) << i;
            EXPECT_EQ(v.Blocks[i]->Index, i);
        }
        EXPECT_EQ(v.ConfigBlock, v.Blocks[5]);
        EXPECT_EQ(v.HandModeBlock, v.Blocks[10]);
        EXPECT_EQ(v.NetMeteoBlock, v.Blocks[11]);
        EXPECT_EQ(v.AlarmBlock, v.Blocks[12]);
        // The fans block exists only in the 864 set and moves the PC blocks after it up by one;
        // indexes 0 to 12 keep their roles in both sets.
        EXPECT_EQ(v.FansBlock, c.v864 ? v.Blocks[13] : nullptr);
        EXPECT_EQ(v.Is864(), c.v864);
        EXPECT_EQ(v.SwapBytes, 1);
        views_.clear();
    }
}

TEST_F(ClimatePcTest, BlockSizesFollowTheZoneCount)
{
    ClimateTestView& v = MakeView("Т1", 3);
    struct Size {
        int index;
        int dataSize;
        int cols;
        int writeLen;
    };
    // Not every size shrinks with the view: the state image stays at 72 + 8 x 590 = 4792 bytes for
    // three zones, while the configuration block is 3 x 200 = 600.
    const Size sizes[] = {
        {0, 4792, 3, 60},  {1, 263, 3, 263},   {2, 1000, 20, 1000}, {3, 289, 1, 289},
        {4, 448, 3, 448},  {5, 600, 3, 600},   {6, 2496, 3, 2496},  {7, 132, 1, 132},
        {8, 1536, 3, 1536}, {9, 1664, 3, 1664}, {10, 4792, 6, 92},  {11, 288, 10, 0},
        {12, 4792, 3, 1},  {13, 2472, 3, 0},   {14, 2888, 4, 0},    {15, 896, 4, 0},
        {16, 640, 8, 0},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.index);
        const TBlock& b = *v.Blocks[size_t(s.index)];
        EXPECT_EQ(b.DataSize, s.dataSize);
        EXPECT_EQ(b.ColCount, s.cols);
        EXPECT_EQ(b.WriteLen, s.writeLen);
    }
    // Aliases share the state image.
    for (int i : {10, 12}) {
        EXPECT_TRUE(v.Blocks[size_t(i)]->IsAlias());
        // Equal pointers, not just equal contents, prove that a change made through one block is
        // seen by the others.
        EXPECT_EQ(v.Blocks[size_t(i)]->Image().data(), v.State().Image().data());
    }
}

TEST(ClimateZoneCount, ModelByte)
{
    // Model bytes 0, 9 and 255 fall back to one zone.
    for (auto [model, zones] : {std::pair{0, 1}, {1, 1}, {3, 3}, {8, 8}, {9, 1}, {255, 1}})
        EXPECT_EQ(ClimateZoneCount(uint8_t(model)), zones) << model;
    EXPECT_TRUE(ClimateVariant864(4));
    EXPECT_TRUE(ClimateVariant864(5));
    EXPECT_FALSE(ClimateVariant864(3));
}

TEST_F(ClimatePcTest, HandClimListHoldsEveryZoneOfTheClimateViews)
{
    ClimateTestView& a = MakeView("Первая", 3);
    ClimateTestView& b = MakeView("Вторая", 2);
    TestView other;
    other.Id.Type = 'Z';
    std::vector<TFController*> tabs{&a, &other, &b};
    BuildHandClimList(tabs);
    // Three zones of the first view plus two of the second; the tab of type Z adds none. Pairs
    // follow tab order, so the second view starts at index 3.
    ASSERT_EQ(HandClimList().size(), 5u);
    EXPECT_EQ(HandClimList()[0].View, &a);
    EXPECT_EQ(HandClimList()[3].View, &b);
    EXPECT_EQ(HandClimList()[4].Zone, 2);
    // At most 100 pairs.
    std::vector<TFController*> many(40, &a);
    // 40 tabs of three zones would give 120 pairs; repeated views are not merged, so the limit is
    // what cuts the list.
    BuildHandClimList(many);
    EXPECT_EQ(HandClimList().size(), 100u);
    // Rebuilt without a closed view.
    std::vector<TFController*> after{&b};
    // The list keeps view pointers, so it must be rebuilt when a view closes. Each build replaces
    // the old content: 2 pairs, not 102.
    BuildHandClimList(after);
    EXPECT_EQ(HandClimList().size(), 2u);
}

} // namespace
} // namespace vz::testing
