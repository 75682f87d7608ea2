// The PC-side daily archives computed from the state archive, through the
// real archive engine in a program folder of their own.
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_archive_support.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

#include <QGuiApplication>

#include <stdexcept>

namespace vz::testing {
namespace {

class ClimateArchiveTest : public ClimateTest {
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

    // One state record: zone 1 air temperature, controller clock, and the
    // accumulated sun, with sunrise at 6:00 and sunset at 20:00.
    void StateRecord(ClimateTestView& v, TDateTime time, int16_t airHundredths,
                     int16_t sun = 0)
    {
        THotClimate& s = v.State();
        PutLE(s, 42, 360);
        PutLE(s, 44, 1200);
        PutLE(s, 66, int16_t(MinuteOfTheDay(time)));
        PutLE(s, 46, sun);
        PutLE(s, 72 + 2, airHundredths);
        s.DataTime = time;
        s.SetValid(true);
        SaveBlockToArchive(s);
    }

    int Records(TBlock& b, TDateTime date)
    {
        return InspectArchive(ArchiveFileName(b, date), b.DataSize).records;
    }

    QTemporaryDir home;
    ScopedEnvVar homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    FileServices files;
    ScopedServices filesInstalled{files};
};

const TDateTime kFeb28 = EncodeDate(2023, 2, 28);
const TDateTime kMar1 = EncodeDate(2023, 3, 1);
const TDateTime kMar2 = EncodeDate(2023, 3, 2);
const TDateTime kMar3 = EncodeDate(2023, 3, 3);

TEST_F(ClimateArchiveTest, ClimateStatisticsOfTheMissingDaysUpToYesterday)
{
    ClimateTestView& v = MakeView("Т1");
    TBlArxPC_VQ& arx = *v.ClimateArchive;
    // The last computed day is 28 February.
    arx.DataTime = kFeb28 + 1 - 1.0 / 1440;
    arx.SetValid(true);
    SaveBlockToArchive(arx);

    StateRecord(v, kMar1 + 10.0 / 24, 2000, 900);
    StateRecord(v, kMar1 + 14.0 / 24, 2400, 500);
    StateRecord(v, kMar1 + 22.0 / 24, 1600);
    StateRecord(v, kMar2 + 12.5 / 24, 2100);
    StateRecord(v, kMar3 + 9.0 / 24, 1900); // today: not computed yet
    PutLE(v.State(), 72 + 2, 1234);
    v.State().DataTime = kMar3 + 0.5;

    clock.Set(kMar3 + 0.5);
    arx.DailyUpdate(clock.Now());
    EXPECT_EQ(Records(arx, kMar1), 3);
    // The view keeps its live state data.
    EXPECT_EQ(v.State().Word(72 + 2), 1234);
    EXPECT_EQ(v.State().DataTime, kMar3 + 0.5);

    ASSERT_TRUE(OpenArchive(arx, ArchiveFileName(arx, kMar1), kArchiveFirst));
    ASSERT_TRUE(OpenArchive(arx, ArchiveFileName(arx, kMar1), kArchiveNext));
    EXPECT_DOUBLE_EQ(arx.DataTime, kMar1 + 1 - 1.0 / 1440);
    EXPECT_EQ(arx.RecordCount(), 3);
    EXPECT_EQ(arx.DayCount(), 2);
    EXPECT_EQ(arx.SunSum(), 500); // only records after noon count
    // Signal 3 is the air temperature.
    EXPECT_NEAR(arx.Stat(1, 3, 1), 20.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 3, 2), 22.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 3, 3), 16.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 3, 4), 24.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 3, 5), kMar1 + 14.0 / 24, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 3, 6), 20.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 3, 8), 16.0, 1e-9);
    // A zone without values keeps no extremes.
    EXPECT_EQ(arx.Stat(2, 3, 4), 0);
    EXPECT_EQ(arx.Stat(2, 3, 6), 0);

    // Shown in the table.
    EXPECT_EQ(Text(arx, 1, 1), DateToStr(arx.DataTime));
    EXPECT_EQ(Text(arx, 1, 2), "0:03 ч:м");
    EXPECT_EQ(Text(arx, 1, 4), "500 Дж/см2");
    EXPECT_EQ(Text(arx, 1, 5 + 2 * 11), Format(u"%3.1f", 20.0));
    EXPECT_EQ(Text(arx, 1, 5 + 2 * 11 + 4), "14:00");
    EXPECT_TRUE(Text(arx, 2, 5 + 2 * 11 + 3).isEmpty());
    EXPECT_EQ(Cells().CellWriteLevel, 50);
    EXPECT_EQ(Text(arx, 0, 5 + 2 * 11), "Темпер воздуха  Среднее за сутки");

    // Once a day only.
    StateRecord(v, kMar2 + 13.0 / 24, 2100);
    arx.DailyUpdate(clock.Now());
    EXPECT_EQ(Records(arx, kMar1), 3);
    // The next day computes 3 March.
    clock.Set(kMar3 + 1.5);
    arx.DailyUpdate(clock.Now());
    EXPECT_EQ(Records(arx, kMar1), 4);
}

TEST_F(ClimateArchiveTest, WithoutAnyRecordTheYearStartsOnTheFirstOfJanuary)
{
    ClimateTestView& v = MakeView("Т1");
    StateRecord(v, EncodeDate(2023, 1, 1) + 0.5, 2000);
    StateRecord(v, EncodeDate(2023, 1, 3) + 0.5, 2000);
    clock.Set(EncodeDate(2023, 1, 5) + 0.5);
    v.ClimateArchive->DailyUpdate(clock.Now());
    EXPECT_EQ(Records(*v.ClimateArchive, EncodeDate(2023, 1, 1)), 2);
}

TEST_F(ClimateArchiveTest, ADamagedStateArchiveSkipsItsDayAndIsKept)
{
    ClimateTestView& v = MakeView("Т1");
    StateRecord(v, kMar2 + 0.5, 2000);
    // 1 March: a header naming another data size, then bytes.
    const QString damaged = ArchiveFileName(v.State(), kMar1);
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray junk(200, '\x5A');
        f.write(junk);
    }
    TBlArxPC_VQ& arx = *v.ClimateArchive;
    arx.DataTime = kFeb28 + 1 - 1.0 / 1440;
    arx.SetValid(true);
    SaveBlockToArchive(arx);

    clock.Set(kMar3 + 0.5);
    arx.DailyUpdate(clock.Now());
    // 28 February and 2 March; 1 March had nothing readable.
    EXPECT_EQ(Records(arx, kMar1), 2);
    // The damaged bytes are still on disk, under their name or set aside.
    QFile kept(QFile::exists(damaged) ? damaged : damaged + ".bad");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(200, '\x5A'));
}

TEST_F(ClimateArchiveTest, EnergyBalanceOfADay)
{
    ClimateTestView& v = MakeView("Т1");
    TNewArxPC_VQ& energy = *v.EnergyArchive;
    StateRecord(v, kMar1 + 10.0 / 24, 2000);
    StateRecord(v, kMar1 + 14.0 / 24, 2400);
    StateRecord(v, kMar1 + 22.0 / 24, 1600);
    QStringList shown;
    int hidden = 0;
    ClimateEnv().ShowTopMessage = [&](const QString& text) { shown << text; };
    ClimateEnv().HideTopMessage = [&] { ++hidden; };
    clock.Set(kMar2 + 0.5);
    energy.DailyUpdate(clock.Now());
    EXPECT_EQ(hidden, 1);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.front(), energy.Caption);
    EXPECT_EQ(Records(energy, kMar1), 1);

    ASSERT_TRUE(OpenArchive(energy, ArchiveFileName(energy, kMar1), kArchiveLast));
    EXPECT_EQ(energy.SumColumn(), 4);
    // Signal 4: mean air temperature; 10: daytime mean; 11: night mean.
    EXPECT_NEAR(energy.SignalValue(1, 4), 20.0, 1e-9);
    EXPECT_NEAR(energy.SignalValue(1, 10), 22.0, 1e-9);
    EXPECT_NEAR(energy.SignalValue(1, 11), 16.0, 1e-9);
    // The sum column averages the zones (zones 2 and 3 hold 0).
    EXPECT_NEAR(energy.SignalValue(4, 4), 20.0 / 3, 1e-9);
    EXPECT_EQ(Text(energy, 4, 0), "Сумма");
    EXPECT_EQ(Text(energy, 1, 7), Format(u"%3.2f", 20.0) + " °C");
    EXPECT_TRUE(Text(energy, 2, 7).isEmpty());
    EXPECT_EQ(Text(energy, 1, 2), "0:03 ч:м");
}

TEST_F(ClimateArchiveTest, EnergyUpdateStopsWhenCancelledAndSkipsArchiveViews)
{
    ClimateTestView& v = MakeView("Т1");
    StateRecord(v, kMar1 + 0.5, 2000);
    int steps = 0;
    ClimateEnv().ShowTopMessage = [&](const QString&) { ++steps; };
    ClimateEnv().TopMessageCancelled = [] { return true; };
    clock.Set(kMar2 + 0.5);
    v.EnergyArchive->DailyUpdate(clock.Now());
    EXPECT_EQ(steps, 2); // the caption, then the first day
    EXPECT_EQ(Records(*v.EnergyArchive, kMar1), 0);

    ClimateTestView& archived = MakeView("Т2");
    archived.DataDir = ExeDir() + MessageFolderName(0);
    steps = 0;
    archived.EnergyArchive->DailyUpdate(clock.Now());
    EXPECT_EQ(steps, 0);
}

// A day's build that throws midway closes its operation all the same.
TEST_F(ClimateArchiveTest, EnergyUpdateThatThrowsClosesItsOperation)
{
    ClimateTestView& v = MakeView("Т1");
    StateRecord(v, kMar1 + 0.5, 2000);
    int shown = 0;
    int hidden = 0;
    ClimateEnv().ShowTopMessage = [&](const QString&) { ++shown; };
    ClimateEnv().HideTopMessage = [&] { ++hidden; };
    ClimateEnv().TopMessageCancelled = []() -> bool { throw std::runtime_error("a step failed"); };
    clock.Set(kMar2 + 0.5);
    EXPECT_THROW(v.EnergyArchive->DailyUpdate(clock.Now()), std::runtime_error);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(hidden, 1) << "the operation stayed open";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the hourglass stayed";
}

} // namespace
} // namespace vz::testing
