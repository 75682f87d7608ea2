// The daily climate statistics of the 714 block set, computed from a state
// archive written through the real archive engine in a program folder of
// its own.
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_archive_support.h"
#include "vizirad/views/climate/climview714_blocks.h"
#include "vizirad/views/climate/climview_views.h"

#include <QRegularExpression>
#include "vizirad/views/climate/tests/test_climate_support.h"

namespace vz::testing {
namespace {

class Climate714ArchiveTest : public ClimateTest {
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

    ClimateTestView& Make714(uint8_t zones)
    {
        auto view = std::make_unique<ClimateTestView>();
        view->CtrName = QStringLiteral("T714");
        view->Id = {1, 0, 0, zones, 'C', 0, 0};
        view->NetNumber = 1;
        clim714::CreateClimate714Blocks(*view, *view);
        views_.push_back(std::move(view));
        return *views_.back();
    }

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
        PutBE(s, 66, int16_t(MinuteOfTheDay(time)));
        PutBE(s, 46, sun);
        PutBE(s, 72 + 2, air1);
        PutBE(s, 72 + 346 + 2, air2);
        s.DataTime = time;
        s.SetValid(true);
        SaveBlockToArchive(s);
    }

    QTemporaryDir home;
    ScopedEnvVar homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    FileServices files;
    ScopedServices filesInstalled{files};
};

const TDateTime kMar1 = EncodeDate(2023, 3, 1);
const TDateTime kMar2 = EncodeDate(2023, 3, 2);

TEST_F(Climate714ArchiveTest, DayStatisticsOverTheSevenSignalsOfBothZones)
{
    ClimateTestView& v = Make714(2);
    auto& arx = static_cast<clim714::TBlArx714&>(*v.ClimateArchive);
    ClimateEnv().SmoothFactor = 0;
    StateRecord(v, kMar1 + 10.0 / 24, 2000, 1500, 900);
    StateRecord(v, kMar1 + 14.0 / 24, 2400, 1700, 500);
    StateRecord(v, kMar1 + 22.0 / 24, 1600, 1300, 0);
    PutBE(*v.Blocks[0], 72 + 2, 1234);
    v.Blocks[0]->DataTime = kMar2 + 0.5;

    ASSERT_TRUE(arx.ComputeDay(kMar1));
    // The view keeps its live state data.
    EXPECT_EQ(v.Blocks[0]->Image()[72 + 3], 1234 & 0xFF);
    EXPECT_DOUBLE_EQ(v.Blocks[0]->DataTime, kMar2 + 0.5);

    EXPECT_DOUBLE_EQ(arx.DataTime, kMar1 + 1 - 1.0 / 1440);
    EXPECT_EQ(arx.RecordCount(), 3);
    EXPECT_EQ(arx.DayCount(), 2);
    EXPECT_EQ(arx.SunSum(), 500); // only records after noon count
    // Signal 2 is the air temperature (state row 21).
    EXPECT_NEAR(arx.Stat(1, 2, 1), 20.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 2, 2), 22.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 2, 3), 16.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 2, 4), 24.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 2, 5), kMar1 + 14.0 / 24, 1e-9);
    EXPECT_NEAR(arx.Stat(2, 2, 1), 15.0, 1e-9);
    EXPECT_NEAR(arx.Stat(2, 2, 6), 15.0, 1e-9);
    const QString air = v.Blocks[0]->ParamDef(21)->Name;
    EXPECT_TRUE(Text(arx, 0, 5 + 11).startsWith(air + QLatin1Char(' '))) << Text(arx, 0, 16).toStdString();

    // A day without state records is not computed.
    EXPECT_FALSE(arx.ComputeDay(kMar2));
}

TEST_F(Climate714ArchiveTest, CatchUpArchivesTheMissingDaysOncePerDay)
{
    ClimateTestView& v = Make714(1);
    auto& arx = static_cast<clim714::TBlArx714&>(*v.ClimateArchive);
    arx.DataTime = kMar1 - 1.0 / 1440;
    arx.SetValid(true);
    SaveBlockToArchive(arx);
    StateRecord(v, kMar1 + 10.0 / 24, 2000, 0, 0);
    clock.Set(kMar2 + 0.5);
    arx.DailyUpdate(clock.Now());
    EXPECT_EQ(InspectArchive(ArchiveFileName(arx, kMar1), arx.DataSize).records, 2);
    arx.DailyUpdate(clock.Now());
    EXPECT_EQ(InspectArchive(ArchiveFileName(arx, kMar1), arx.DataSize).records, 2);
}

TEST_F(Climate714ArchiveTest, EachComputedEnergyDayIsQueuedForTheWebClient)
{
    RecordingViewHost host;
    ScopedViewHost hostInstalled{host};
    TFClimat714 view;
    view.CtrName = QStringLiteral("T714");
    view.Setup(TControllerId{1, 0, 0, 2, 'C', 0, 0});
    auto& energy = static_cast<TNewArxPC_VQ&>(*view.EnergyArchive);
    energy.DataTime = kMar1 - 1.0 / 1440;
    energy.SetValid(true);
    SaveBlockToArchive(energy);
    TBlock& s = *view.Blocks[0];
    for (double hour : {10.0, 14.0, 22.0}) {
        PutBE(s, 42, 360);
        PutBE(s, 44, 1200);
        PutBE(s, 66, int16_t(hour * 60));
        for (int z = 0; z < 2; ++z) {
            PutBE(s, size_t(72 + 346 * z + 2), int16_t(2000 + 100 * z));
            PutBE(s, size_t(72 + 346 * z + 5), 7000);
        }
        s.DataTime = kMar1 + hour / 24;
        s.SetValid(true);
        SaveBlockToArchive(s);
    }
    QStringList shown;
    ClimateEnv().ShowTopMessage = [&shown](const QString& t) { shown << t; };
    clock.Set(kMar2 + 0.5);
    energy.DailyUpdate(clock.Now());

    ASSERT_EQ(host.webEvents.size(), 1u);
    EXPECT_DOUBLE_EQ(host.webEvents[0].time, kMar1 + 1 - 1.0 / 1440);
    const QString line = clim714::EnergyWebDayLine(energy, 'C');
    EXPECT_FALSE(line.isEmpty());
    EXPECT_EQ(host.webEvents[0].event, line);
    // ";TTZZZRRR;value;" for each cell: type 67, zones 11 and 12.
    const QRegularExpression cell(QStringLiteral("^(;67(011|012)(00[4-9]|01[0-2]|01[7-9]|02[0-2]|02[7-9]);[^;]+;)+$"));
    EXPECT_TRUE(cell.match(line).hasMatch()) << line.toStdString();
    // The top message names the block, never a date.
    for (const QString& t : shown)
        EXPECT_EQ(t, energy.Caption);

    // An archive view queues nothing.
    host.webEvents.clear();
    energy.LastUpdate = 0;
    view.DataDir = home.path();
    energy.DailyUpdate(clock.Now());
    EXPECT_TRUE(host.webEvents.empty());
}

} // namespace
} // namespace vz::testing
