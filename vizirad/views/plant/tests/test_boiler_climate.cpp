// The link of the boiler views to the climate family: the open zones, the
// shared sun intensity and the blocks a climate view reads of a boiler room.
#include "vizirad/views/plant/boiler_climate.h"

#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/boiler_views.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vz {
namespace {

class BoilerClimateLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetSharedTables();
        ResetClimateShared();
        boiler::ResetBoilerClimate();
        InstallBoilerClimateLink();
    }
    void TearDown() override
    {
        boiler::ResetBoilerClimate();
        ResetClimateShared();
        ResetSharedTables();
    }
    RecordingServices services;
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2026, 3, 1, 10, 0, 0)};
    ScopedClock scopedClock{clock};
};

TEST_F(BoilerClimateLinkTest, ZonesSunAndViewsWithoutClimateFields)
{
    const boiler::BoilerClimateLink& link = boiler::BoilerClimate();
    EXPECT_TRUE(link.Consumers().empty());
    EXPECT_FALSE(link.FreshSun(Clock::Now()));
    PublishWeather(kWeatherSun, 0x0123, Clock::Now() - 5.0 / 1440, QStringLiteral("M"));
    ASSERT_TRUE(link.FreshSun(Clock::Now()));
    EXPECT_EQ(*link.FreshSun(Clock::Now()), 0x0123);
    EXPECT_FALSE(link.FreshSun(Clock::Now() + 6.0 / 1440));

    // A controller that is no climate view asks for nothing.
    TFController other;
    HandClimList().push_back({&other, 1});
    ASSERT_EQ(link.Consumers().size(), 1u);
    double max = 0;
    QString text = QStringLiteral("0");
    EXPECT_TRUE(link.MaxHeatDemand(other, 1, 1, text, max));
    link.MaxCO2Demand(other, 1, 1, text, max);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(link.ZoneHeatPower(other, 1), 0);
}

TEST_F(BoilerClimateLinkTest, BoilerRoomBlocksOnlyOfABoilerRoom)
{
    TFBoilerIPC room;
    TControllerId id;
    id.Type = 61;
    id.Id1 = 1;
    id.Id2 = 1;
    room.Setup(id);
    const auto blocks = BoilerRoomBlocksOf(&room);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->Panels, static_cast<TBlock*>(room.Parts.panelBlock));
    EXPECT_EQ(blocks->Mech, static_cast<TBlock*>(room.Parts.mechBlock));
    TFController other;
    EXPECT_FALSE(BoilerRoomBlocksOf(&other));
    EXPECT_FALSE(BoilerRoomBlocksOf(nullptr));
}

} // namespace
} // namespace vz
