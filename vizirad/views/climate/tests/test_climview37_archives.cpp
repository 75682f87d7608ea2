// The daily climate statistics of the 37 block set, computed from a state
// archive written through the real archive engine in a program folder of
// its own.
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_archive_support.h"
#include "vizirad/views/climate/climview37_blocks.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

namespace vz::testing {
namespace {

// Writes state records at chosen times into an archive under a temporary home, then has the daily
// block work out its statistics from them. Make37 builds the block set, StateRecord fills and
// archives its state block, and the tests read the result back as cell texts, image statistics or
// archive record counts. The fixture owns the views, so a returned reference holds until TearDown.
class Climate37ArchiveTest : public ClimateTest {
protected:
    void SetUp() override
    {
        ClimateTest::SetUp();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(ExeDir() + MessageFolderName(0)));
        BlockFileHooks() = {};
    }
    void TearDown() override
    {
        views_.clear();
        BlockFileHooks() = {};
        ClimateTest::TearDown();
    }

    ClimateTestView& Make37(uint8_t zones)
    {
        auto view = std::make_unique<ClimateTestView>();
        view->CtrName = QStringLiteral("T37");
        view->Id = {0, 0, 0, zones, 'A', 0, 0};
        view->NetNumber = 1;
        clim37::CreateClimate37Blocks(*view);
        views_.push_back(std::move(view));
        return *views_.back();
    }

    // Stores the high byte first: 1500 is 0x05DC and becomes 05 DC. The cast to unsigned keeps the
    // bit pattern of negative values.
    static void PutBE(TBlock& b, size_t at, int16_t value)
    {
        b.Image()[at] = uint8_t(uint16_t(value) >> 8);
        b.Image()[at + 1] = uint8_t(uint16_t(value) & 0xFF);
    }

    // One state record: air temperature of both zones, controller clock and
    // accumulated sun, with sunrise at 6:00 and sunset at 20:00.
    void StateRecord(ClimateTestView& v, TDateTime time, int16_t air1, int16_t air2, int16_t sun)
    {
        TBlock& s = *v.Blocks[0];
        PutBE(s, 42, 360);
        PutBE(s, 44, 1200);
        // The clock decides day or night against the two limits above: 10:00 gives 600, between
        // 360 and 1200, while 22:00 gives 1320 and is night.
        PutBE(s, 66, int16_t(MinuteOfTheDay(time)));
        PutBE(s, 46, sun);
        PutBE(s, 72 + 2, air1);
        // The record of zone 2 lies 289 bytes after that of zone 1.
        PutBE(s, 72 + 289 + 2, air2);
        s.DataTime = time;
        s.SetValid(true);
        SaveBlockToArchive(s);
    }

    // Declared before homeVar, whose initializer takes its path; likewise files must precede
    // filesInstalled, which refers to it.
    QTemporaryDir home;
    ScopedEnvVar homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    FileServices files;
    ScopedServices filesInstalled{files};
};

const TDateTime kMar1 = EncodeDate(2023, 3, 1);
const TDateTime kMar2 = EncodeDate(2023, 3, 2);

TEST_F(Climate37ArchiveTest, DayStatisticsOfBothZones)
{
    ClimateTestView& v = Make37(2);
    auto& arx = static_cast<clim37::TBlArxPC&>(*v.Blocks[10]);
    StateRecord(v, kMar1 + 10.0 / 24, 2000, 1500, 900);
    StateRecord(v, kMar1 + 14.0 / 24, 2400, 1700, 500);
    StateRecord(v, kMar1 + 22.0 / 24, 1600, 1300, 0);
    // A live time outside the computed day shows whether ComputeDay puts the state block back.
    v.Blocks[0]->DataTime = kMar2 + 0.5;

    ASSERT_TRUE(arx.ComputeDay(kMar1));
    EXPECT_DOUBLE_EQ(v.Blocks[0]->DataTime, kMar2 + 0.5);
    EXPECT_DOUBLE_EQ(arx.DataTime, kMar1 + 1 - 1.0 / 1440);
    EXPECT_EQ(Text(arx, 1, 2), QStringLiteral("3"));
    EXPECT_EQ(Text(arx, 1, 3), QStringLiteral("2"));
    // The 900 archived at 10:00 does not count, neither as maximum nor in a sum.
    EXPECT_EQ(Text(arx, 1, 4), QStringLiteral("500"));
    const auto image = arx.Image();
    // Signal 2 is the air temperature (state row 21).
    EXPECT_NEAR(Daily37ImageStat(image, 1, 2, kStatAll), 20.0, 1e-9);
    // Day covers 10:00 and 14:00, (20 + 24) / 2 = 22; with the 16 of 22:00 the overall mean is 60
    // / 3 = 20.
    EXPECT_NEAR(Daily37ImageStat(image, 1, 2, kStatDay), 22.0, 1e-9);
    EXPECT_NEAR(Daily37ImageStat(image, 1, 2, kStatNight), 16.0, 1e-9);
    EXPECT_NEAR(Daily37ImageStat(image, 1, 2, kStatDayMax), 24.0, 1e-9);
    EXPECT_NEAR(Daily37ImageStat(image, 2, 2, kStatAll), 15.0, 1e-9);
    EXPECT_FALSE(arx.ComputeDay(kMar2));
}

TEST_F(Climate37ArchiveTest, CatchUpArchivesTheMissingDaysFromOneOClock)
{
    ClimateTestView& v = Make37(1);
    // One zone has one program block fewer, so the daily block sits at 9 instead of 10.
    auto& arx = static_cast<clim37::TBlArxPC&>(*v.Blocks[9]);
    // A daily record for the last minute of February 28 makes March 1 the first missing day.
    arx.DataTime = kMar1 - 1.0 / 1440;
    arx.SetValid(true);
    SaveBlockToArchive(arx);
    StateRecord(v, kMar1 + 10.0 / 24, 2000, 0, 0);
    clock.Set(kMar2 + 0.5 / 24);
    arx.DailyUpdate(clock.Now());
    // At 0:30 only the seeded record is there; the 1:30 call adds March 1 to the same file.
    EXPECT_EQ(InspectArchive(ArchiveFileName(arx, kMar1), arx.DataSize).records, 1);
    clock.Set(kMar2 + 1.5 / 24);
    arx.DailyUpdate(clock.Now());
    EXPECT_EQ(InspectArchive(ArchiveFileName(arx, kMar1), arx.DataSize).records, 2);
    arx.DailyUpdate(clock.Now());
    EXPECT_EQ(InspectArchive(ArchiveFileName(arx, kMar1), arx.DataSize).records, 2);
}

} // namespace
} // namespace vz::testing
