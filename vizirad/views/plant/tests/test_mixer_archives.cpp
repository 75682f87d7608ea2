// Irrigation archives on files in a folder of the test's own: the
// controller's day records, the PC's daily archive built from them, the
// current irrigation read from the controller's archive memory, the zone
// totals from the state archive, and the crop names file.
#include "vizirad/views/plant/tests/test_mixer_support.h"

#include "vizirad/core/codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <functional>
#include <stdexcept>

namespace vz::mixertest {
namespace {

// Checks the archive blocks of a mixer view by writing raw bytes into block images, filing them as
// archive records and reading the results back as grid cells, block bytes or record counts. The
// fixture owns one view and borrows its controller and PC archive blocks. Day fills one day column
// and SaveArx files the whole image under a time, so a test sets its columns first and saves
// afterwards. The PC archive, zone total and forecast tests then build from such filed records,
// with the fixture's clock deciding what is due. The crop file tests at the end need no view
// unless they check its file name or its warning.
class ArchiveTest : public MixerTest {
protected:
    void SetUp() override
    {
        // The view comes first because arx and pc are plain pointers into it: they are valid only
        // while view lives, and making a new view would leave them dangling. The cast is
        // unchecked, so it relies on this view's PCArchiveBlock being a TIrrArxPC.
        view = MakeView<TFMixer714>(2, 2, 4, 5, 22);
        arx = view->ArchiveBlock;
        pc = static_cast<TIrrArxPC*>(view->PCArchiveBlock);
    }
    // Day column c (1..3) of the controller archive image.
    void Day(int c, int month, int day, uint16_t time, uint8_t scale = 10)
    {
        // The image holds its day records back to back, so column 2 starts exactly kDayRecordSize
        // bytes in. A byte n of a day's record is therefore byte (c - 1) * kDayRecordSize + n
        // here.
        const int b = (c - 1) * kDayRecordSize;
        auto img = arx->Image();
        img[size_t(b)] = uint8_t(month);
        img[size_t(b + 1)] = uint8_t(day);
        // The time word decides which record wins when a day is found more than once. The bytes
        // this helper does not write keep their earlier contents, including marks a test has set.
        PutWord(*arx, b + 2, time);
        img[size_t(b + 8)] = scale;
        img[size_t(b + 9)] = 2;
    }
    // One call files a single record holding all the day columns. The time given is that of the
    // record, not of the days inside it, so a day can turn up in several records.
    void SaveArx(TDateTime time)
    {
        arx->DataTime = time;
        arx->SetValid(true);
        arx->SaveToArchive();
    }
    std::unique_ptr<TFMixer714> view;
    TArxiv* arx = nullptr;
    TIrrArxPC* pc = nullptr;
};

TEST_F(ArchiveTest, ControllerDayRecordRowsAndGroups)
{
    // Two valves and two zones fill rows 4 to 23 in groups of five: zone 1's volume is row 15 and
    // zone 2's is row 20. With 25 rows in all, row 24 is the last one.
    EXPECT_EQ(arx->ParamCount, 2 * 10 + 2 + 3);
    arx->SetValid(true);
    Day(1, 3, 9, 120, 10);
    PutWord(*arx, 12, 70);   // valve 1 volume
    // Zone data starts 480 bytes after the valve data in the same record, so the word at 492 is
    // the zone counterpart of the valve word at 12.
    PutWord(*arx, 492, 250); // zone 1 volume
    QString text;
    arx->Value(kModeFormat, 0, 4, text);
    EXPECT_EQ(text, QStringLiteral("Время полива через клапана N 1"));
    arx->Value(kModeFormat, 0, 20, text);
    EXPECT_EQ(text, QStringLiteral("Расход раствора на зону N 2"));
    arx->Value(kModeFormat, 0, 24, text);
    EXPECT_EQ(text, QStringLiteral("Дозатор A работал"));
    // Scale 10 counts hundredths: the word 70 gives 0.7 and 250 gives 2.5.
    EXPECT_DOUBLE_EQ(arx->Value(kModeFormat, 1, 5, text), 0.7);
    EXPECT_DOUBLE_EQ(arx->Value(kModeFormat, 1, 15, text), 2.5);
    EXPECT_EQ(Cells().CellWriteLevel, 50);
    // Scale 100 counts tenths, scale 1 thousandths.
    arx->Image()[8] = 100;
    EXPECT_DOUBLE_EQ(arx->Value(kModeFormat, 1, 5, text), 7);
    arx->Image()[8] = 1;
    EXPECT_DOUBLE_EQ(arx->Value(kModeFormat, 1, 5, text), 0.07);
    // Scale 0: the valve rows show the zone data and the other way round.
    arx->Image()[8] = 0;
    // The swap leaves the unit at hundredths: valve row 5 now shows the zone word, 250 / 100 =
    // 2.5, and zone row 15 the valve word, 70 / 100 = 0.7.
    EXPECT_DOUBLE_EQ(arx->Value(kModeFormat, 1, 5, text), 2.5);
    EXPECT_DOUBLE_EQ(arx->Value(kModeFormat, 1, 15, text), 0.7);
    // Zero shows as an empty cell.
    arx->Value(kModeFormat, 2, 5, text);
    // Column 2 was never filled, so its volume word is still 0.
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(ArchiveTest, PcArchiveColumnsWithoutData)
{
    pc->SetValid(false);
    pc->ColCount = 0;
    // Without a valid record the number of valve columns comes from the grid's width: 0 falls back
    // to 10, and 12 is split evenly between valves and zones, giving 6.
    EXPECT_EQ(pc->ValveColumns(), 10);
    pc->ColCount = 12;
    EXPECT_EQ(pc->ValveColumns(), 6);
    pc->SetValid(true);
    // With a valid record byte 9 gives the count. 60 is out of range and yields 10, while 3 is
    // taken as it stands.
    pc->Image()[9] = 60;
    EXPECT_EQ(pc->ValveColumns(), 10);
    pc->Image()[9] = 3;
    EXPECT_EQ(pc->ValveColumns(), 3);
    QString text;
    // Asking for the corner cell also resizes the grid, here to 2 * 3 = 6 columns. The zones
    // follow the valves, so zone 2 is in column 3 + 2 = 5.
    pc->Value(kModeFormat, 0, 0, text);
    EXPECT_EQ(pc->ColCount, 6);
    pc->Value(kModeFormat, 2, 0, text);
    EXPECT_EQ(text, QStringLiteral("Клапан 2"));
    pc->Value(kModeFormat, 5, 0, text);
    EXPECT_EQ(text, QStringLiteral("Зона 2 "));
}

TEST_F(ArchiveTest, PcArchiveRatesPerPlantAndArea)
{
    pc->SetValid(true);
    auto img = pc->Image();
    img[8] = 10;
    img[9] = 2;
    PutWord(*pc, 10 + 2, 50); // valve 1 volume count
    auto plan = view->PlanBlock->Image();
    plan[0] = 1;
    // The plant count is stored high byte first: 0x03E8 = 1000.
    plan[2] = 0x03;
    plan[3] = 0xE8; // 1000 plants
    plan[4] = 20;
    view->Crops[0].Area = 250;
    QString text;
    // Row 3 is per plant: 10 * 50 * 1000 / 1000 plants = 500. Row 4 divides the same 500000 by the
    // entered area instead: 500000 / 250 = 2000.
    EXPECT_DOUBLE_EQ(pc->Value(kModeFormat, 1, 3, text), 500);
    EXPECT_DOUBLE_EQ(pc->Value(kModeFormat, 1, 4, text), 2000);
    // An area never entered is the plan's 2500 m2: 10 * 50 * 1000 / 2500.
    view->Crops[0].Area = 0;
    EXPECT_DOUBLE_EQ(pc->Value(kModeFormat, 1, 4, text), 200);
    // Zone 1 (column 3) from the plan's totals.
    PutWord(*pc, 480 + 10 + 2, 50);
    // Byte 9 says two valves, so column 3 is the first zone. It gets the same 500 because its word
    // is also 50 and the plan again supplies 1000 plants.
    EXPECT_DOUBLE_EQ(pc->Value(kModeFormat, 3, 3, text), 500);
    // No plants: no rate.
    EXPECT_DOUBLE_EQ(pc->Value(kModeFormat, 2, 3, text), 0);
    EXPECT_TRUE(text.isEmpty());
    // Header rows live in column 1 only.
    pc->Value(kModeFormat, 2, 9, text);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(ArchiveTest, DailyPcArchiveTakesTheLongestIrrigationOfEachDay)
{
    // The two saved records overlap: 4 March is column 1 of the first with time 100 and column 2
    // of the second with time 200. 3 March is in both with equal times.
    Day(1, 3, 4, 100);
    Day(2, 3, 3, 50);
    Day(3, 3, 2, 30);
    SaveArx(EncodeDateTime(2026, 3, 5, 6, 0, 0));
    Day(1, 3, 5, 80);
    Day(2, 3, 4, 200);
    Day(3, 3, 3, 50);
    arx->Image()[kDayRecordSize + 20] = 0x5A; // marks the column that must win
    SaveArx(EncodeDateTime(2026, 3, 6, 6, 0, 0));

    TDateTime day = EncodeDate(2026, 3, 4);
    ASSERT_TRUE(pc->BuildDay(day));
    // The winning column is copied to the start of the PC block's image, so byte kDayRecordSize +
    // 20 of the controller image becomes byte 20 here.
    EXPECT_EQ(pc->GetByte(20), 0x5A);
    // A daily record is stamped one minute before the next midnight, here 4 March 23:59.
    EXPECT_DOUBLE_EQ(pc->DataTime, EncodeDate(2026, 3, 5) - 1.0 / 1440);
    TDateTime empty = EncodeDate(2026, 3, 8);
    // No controller record holds 8 March, so there is nothing to build and the call reports false.
    EXPECT_FALSE(pc->BuildDay(empty));

    Ctx().Switches.mnHotArchive = true;
    pc->UpdateDaily(clock.Now());
    const ArchiveFileInfo info = InspectArchive(ArchiveFileName(*pc, clock.Now()), kDayRecordSize);
    EXPECT_TRUE(info.exists);
    EXPECT_FALSE(info.damaged);
    // Days present in both records count once. BuildDay above must not have filed anything: with 4
    // March already stored, UpdateDaily would go on after it and 2 and 3 March would be absent.
    EXPECT_EQ(info.records, 4) << "2, 3, 4 and 5 March";
    // Once a day only; the next day goes on after the last stored day.
    pc->UpdateDaily(clock.Now());
    EXPECT_EQ(InspectArchive(ArchiveFileName(*pc, clock.Now()), kDayRecordSize).records, 4);
    // The controller archive block shows its own record again.
    EXPECT_EQ(arx->GetByte(kDayRecordSize + 20), 0x5A);
}

TEST_F(ArchiveTest, DailyPcArchiveNeedsTheMenuSwitchAndALiveView)
{
    Day(1, 3, 4, 100);
    SaveArx(EncodeDateTime(2026, 3, 5, 6, 0, 0));
    pc->UpdateDaily(clock.Now());
    EXPECT_FALSE(InspectArchive(ArchiveFileName(*pc, clock.Now()), kDayRecordSize).exists);
    Ctx().Switches.mnHotArchive = true;
    // With the switch now on, only the foreign data folder can stop the update. DataDir is cleared
    // again before the check so that the file name is formed as for a live view.
    view->DataDir = home.path() + QStringLiteral("/elsewhere/");
    pc->UpdateDaily(clock.Now());
    view->DataDir.clear();
    EXPECT_FALSE(InspectArchive(ArchiveFileName(*pc, clock.Now()), kDayRecordSize).exists);
}

TEST_F(ArchiveTest, CurrentIrrigationReadsZonesFromTheControllerMemory)
{
    TBlockHotArchive& hot = *view->HotArchiveBlock;
    int shown = 0;
    hot.AfterRead = [&] { ++shown; };
    // The zones lie from offset 490 on, 10 bytes for each of 20 zones. Values 1 to 200 make a
    // shifted or short copy visible: byte 199 must read 200.
    for (int i = 0; i < 200; ++i)
        host.area7[size_t(490 + i)] = uint8_t(i + 1);
    hot.RequestRead(3, 0);
    ASSERT_EQ(host.reads.size(), 1u);
    EXPECT_EQ(host.reads[0].block, 7);
    EXPECT_EQ(host.reads[0].offset, 490);
    EXPECT_EQ(host.reads[0].length, 200);
    EXPECT_TRUE(hot.IsValid());
    EXPECT_EQ(hot.GetByte(199), 200);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(InspectArchive(ArchiveFileName(hot, clock.Now()), 200).exists);

    hot.RequestRead(3, 0);
    EXPECT_EQ(host.reads.size(), 1u) << "same day, no new data";
    host.area7[510] = 0xEE;
    // The flag asks for zone 3 alone: 490 + (3 - 1) * 10 = 510, length 10. The bytes land at the
    // zone's own place, so memory byte 510 becomes image byte 20.
    hot.RequestRead(3, 1);
    ASSERT_EQ(host.reads.size(), 2u);
    EXPECT_EQ(host.reads[1].offset, 510);
    EXPECT_EQ(host.reads[1].length, 10);
    EXPECT_EQ(hot.GetByte(20), 0xEE);

    // A new day reads all 20 zones again even without the flag.
    clock.Advance(1);
    hot.RequestRead(3, 0);
    ASSERT_EQ(host.reads.size(), 3u);
    EXPECT_EQ(host.reads[2].length, 200);

    // A failed read leaves the block invalid and the grid as it was.
    host.ok = false;
    hot.RequestRead(4, 1);
    EXPECT_FALSE(hot.IsValid());
    // Three successful reads gave three calls of AfterRead. Neither the skipped request nor the
    // failed one may add to them.
    EXPECT_EQ(shown, 3);
}

TEST_F(ArchiveTest, CurrentIrrigationCells)
{
    TBlockHotArchive& hot = *view->HotArchiveBlock;
    hot.SetValid(true);
    PutWord(hot, 0, 12);
    PutWord(hot, 2, 150);
    PutWord(hot, 12, 12);
    PutWord(hot, 12, 250);
    hot.Image()[10] = 1;
    QString text;
    hot.Value(kModeFormat, 3, 2, text);
    EXPECT_EQ(text, QStringLiteral("no")) << "zone 3 did not irrigate";
    EXPECT_DOUBLE_EQ(hot.Value(kModeFormat, 1, 2, text), 1.5);
    hot.Value(kModeFormat, 1, 3, text);
    EXPECT_TRUE(text.isEmpty());
    // Column 20 holds the sum over the zones: 150 / 100 + 250 / 100 = 4.0.
    EXPECT_DOUBLE_EQ(hot.Value(kModeFormat, 20, 2, text), 4.0);
    hot.Value(kModeFormat, 20, 0, text);
    EXPECT_EQ(text, QStringLiteral("Сумма"));
    hot.Value(kModeFormat, 20, 1, text);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(ArchiveTest, EditorCornerCellRunsTheZoneUpdateFromTheLoop)
{
    TZoneIrrig& zi = *view->ZoneIrrigBlock;
    // A zero LastRun marks the update as not yet run, so any change of it shows when the update
    // took place.
    zi.LastRun = 0;
    QString text;
    // The editor's grid fill asks for the corner cell, twice.
    zi.Value(kModeFormat, 0, 0, text);
    zi.Value(kModeFormat, 0, 0, text);
    EXPECT_EQ(zi.LastRun, 0) << "the update ran inside the grid fill";
    // The cell only queues the update, so it runs here, once control is back in the event loop.
    // Running it inside Value would alter the block while the grid is still being filled from it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    EXPECT_DOUBLE_EQ(zi.LastRun, clock.Now());
}

TEST_F(ArchiveTest, ZoneTotalsFromTheStateArchive)
{
    TBlock& st = *view->Blocks[0];
    const TDateTime day = EncodeDate(2026, 3, 9);
    // Files one state record: byte 47 is the irrigating zone, 0 for none, and the word at 50 the
    // amount per plant. Minutes become a fraction of a day, 1440 to the day.
    auto record = [&](int minute, int zone, int perPlant) {
        st.Image()[47] = uint8_t(zone);
        PutWord(st, 50, uint16_t(perPlant));
        st.DataTime = day + minute / 1440.0;
        st.SetValid(true);
        st.SaveToArchive();
    };
    record(10, 0, 0);
    record(20, 3, 40);
    record(30, 3, 41);
    record(40, 5, 20);
    record(50, 3, 30);
    record(60, 0, 0);
    // The live image the view shows.
    st.Image()[47] = 9;
    st.DataTime = clock.Now();

    TZoneIrrig& zi = *view->ZoneIrrigBlock;
    ASSERT_TRUE(zi.BuildDay(day));
    EXPECT_TRUE(zi.IsValid());
    QString text;
    // An amount counts when the zone changes, not for each record: zone 3 starts with 40 and again
    // with 30, giving 70. The 41 belongs to the irrigation already counted.
    EXPECT_DOUBLE_EQ(zi.Value(kModeFormat, 3, 1, text), 70);
    EXPECT_DOUBLE_EQ(zi.Value(kModeFormat, 5, 1, text), 20);
    EXPECT_DOUBLE_EQ(zi.Value(kModeFormat, 1, 1, text), 0);
    EXPECT_EQ(st.GetByte(47), 9) << "the state block keeps its live record";
    EXPECT_DOUBLE_EQ(st.DataTime, clock.Now());
    // This must come before the records of 8 March are filed below, since day - 1 is that same
    // date.
    EXPECT_FALSE(zi.BuildDay(day - 1));

    // A day whose zone row stays 0 leaves every zone at 0.
    const TDateTime quiet = EncodeDate(2026, 3, 8);
    st.Image()[47] = 0;
    PutWord(st, 50, 99);
    st.DataTime = quiet + 0.5;
    st.SaveToArchive();
    st.DataTime = quiet + 0.6;
    st.SaveToArchive();
    // The records of 8 March were filed after those of 9 March and are still found. The result is
    // true because the day has records, though the amount 99 belongs to no zone and is dropped.
    ASSERT_TRUE(zi.BuildDay(quiet));
    for (int z = 1; z <= 24; ++z)
        EXPECT_DOUBLE_EQ(zi.Value(kModeFormat, z, 1, text), 0);
}

TEST_F(ArchiveTest, ForecastArchiveGetsOneRecordPerArchivedTaskSet)
{
    auto planImg = view->PlanBlock->Image();
    planImg[0] = 1;
    planImg[2] = 0x03;
    planImg[3] = 0xE8;
    planImg[4] = 20;
    view->PlanBlock->SetValid(true);
    TTimer& tasks = *view->TimerBlock;
    auto t = tasks.Image();
    t[0] = 1;
    t[1] = 1;
    t[2] = 12;
    t[3] = 31;
    PutWord(tasks, 4, 8 * 60);
    PutWord(tasks, 6, 9 * 60);
    PutWord(tasks, 8, 60);
    PutWord(tasks, 12, 30);
    t[25] = 1;
    PutWord(tasks, 28, 100);
    auto saveTasks = [&](TDateTime time) {
        tasks.DataTime = time;
        tasks.SetValid(true);
        tasks.SaveToArchive();
    };
    saveTasks(EncodeDateTime(2026, 3, 8, 10, 0, 0));
    PutWord(tasks, 6, 10 * 60);
    saveTasks(EncodeDateTime(2026, 3, 9, 10, 0, 0));

    TIrrTotal& f = *view->ForecastBlock;
    const QString file = ArchiveFileName(f, clock.Now());
    // The refused call must not use up the day's turn: the next one, at the same clock time with
    // the switch on, has to build.
    f.BuildForecastArchive(clock.Now());
    EXPECT_FALSE(InspectArchive(file, f.DataSize).exists) << "only with the menu switch";

    Ctx().Switches.mnHotArchive = true;
    f.BuildForecastArchive(clock.Now());
    EXPECT_EQ(InspectArchive(file, f.DataSize).records, 2);
    ASSERT_TRUE(LoadArchived(f, kArchiveLast, clock.Now()));
    QString text;
    // The last record comes from the second task set: words 4, 6 and 8 hold 480, 600 and 60, and
    // (600 - 480) / 60 + 1 = 3, where the first set's 540 would give 2.
    EXPECT_DOUBLE_EQ(f.Value(kModeFormat, 1, 8, text), 3);
    // A forecast carries the time of its task set, not the time it was built.
    EXPECT_DOUBLE_EQ(f.DataTime, EncodeDateTime(2026, 3, 9, 10, 0, 0));

    // Once a day, and not before 01:00; nothing new once the task sets are forecast.
    f.BuildForecastArchive(clock.Now());
    clock.Set(EncodeDateTime(2026, 3, 11, 0, 30, 0));
    f.BuildForecastArchive(clock.Now());
    clock.Set(EncodeDateTime(2026, 3, 11, 2, 0, 0));
    f.BuildForecastArchive(clock.Now());
    EXPECT_EQ(InspectArchive(file, f.DataSize).records, 2);

    // A new task set is forecast the next day.
    PutWord(tasks, 6, 11 * 60);
    tasks.DataTime = EncodeDateTime(2026, 3, 11, 3, 0, 0);
    // The qualified call runs TBlock's own version and bypasses any override in TTimer, so just
    // the plain record is filed.
    tasks.TBlock::SaveToArchive();
    clock.Set(EncodeDateTime(2026, 3, 12, 2, 0, 0));
    f.BuildForecastArchive(clock.Now());
    EXPECT_EQ(InspectArchive(file, f.DataSize).records, 3);
}

// A long build that throws midway closes its operation all the same: the
// progress form is hidden and the hourglass goes, so that no operation stays
// open to refuse the operator's questions.
TEST_F(ArchiveTest, LongBuildsCloseTheirOperationWhenAStepThrows)
{
    // Throws on the second progress step, not the first, so that the build has already opened its
    // operation and shown the form when the exception passes through.
    class ThrowingHost : public FakeMixerHost {
    public:
        int shown = 0;
        int hidden = 0;
        void ShowProgress(const QString&) override
        {
            if (++shown == 2)
                throw std::runtime_error("a step failed");
        }
        void HideProgress() override { ++hidden; }
    } throwing;
    SetMixerHost(&throwing);
    Ctx().Switches.mnHotArchive = true;
    // Days of the controller's archive for the PC's daily archive.
    Day(1, 3, 4, 100);
    SaveArx(EncodeDateTime(2026, 3, 5, 6, 0, 0));
    // Two archived task sets for the forecast.
    view->PlanBlock->Image()[0] = 1;
    view->PlanBlock->SetValid(true);
    TTimer& tasks = *view->TimerBlock;
    tasks.Image()[0] = 1;
    tasks.Image()[25] = 1;
    PutWord(tasks, 28, 100);
    // Two task sets give the forecast a second step, without which the host would never throw.
    for (int day : {8, 9}) {
        tasks.DataTime = EncodeDateTime(2026, 3, day, 10, 0, 0);
        tasks.SetValid(true);
        tasks.SaveToArchive();
    }
    const struct {
        const char* name;
        std::function<void()> run;
    } builds[] = {
        {"the PC's daily archive", [&] { pc->UpdateDaily(clock.Now()); }},
        {"the zones' irrigation", [&] { view->ZoneIrrigBlock->Update(clock.Now()); }},
        {"the forecast archive", [&] { view->ForecastBlock->BuildForecastArchive(clock.Now()); }},
    };
    for (const auto& build : builds) {
        // The host throws only when the count is exactly 2, so without this reset the later builds
        // would run past it and no exception would come.
        throwing.shown = 0;
        throwing.hidden = 0;
        EXPECT_THROW(build.run(), std::runtime_error) << build.name << " took no second step";
        // Exactly one call is wanted: 0 means the form stayed open, 2 that the operation was
        // closed twice.
        EXPECT_EQ(throwing.hidden, 1) << build.name << " left its operation open";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << build.name << " left the hourglass";
    }
}

TEST_F(ArchiveTest, RebuildButtonStartsThePcArchiveAfresh)
{
    Day(1, 3, 4, 100);
    SaveArx(EncodeDateTime(2026, 3, 5, 6, 0, 0));
    Ctx().Switches.mnHotArchive = true;
    const QString file = ArchiveFileName(*pc, clock.Now());
    // A stale record the rebuild must drop.
    pc->Image()[9] = 7;
    // February's record sits in the same archive file as March's and is the last one stored, so
    // the update goes on after it. Days without controller data add no record.
    pc->DataTime = EncodeDateTime(2026, 2, 1, 23, 59, 0);
    pc->SetValid(true);
    pc->SaveToArchive();
    pc->UpdateDaily(clock.Now());
    const int32_t before = InspectArchive(file, kDayRecordSize).records;
    EXPECT_EQ(before, 2) << "the stale record and 4 March after it";
    // The clock has not moved since UpdateDaily, so the rebuild must also work when the daily run
    // is already done.
    view->SBRefreClick();
    EXPECT_EQ(InspectArchive(file, kDayRecordSize).records, 1);
    ASSERT_TRUE(LoadArchived(*pc, kArchiveFirst, clock.Now()));
    EXPECT_DOUBLE_EQ(pc->DataTime, EncodeDate(2026, 3, 5) - 1.0 / 1440);
}

TEST_F(ArchiveTest, Mixer852VolumeTypes)
{
    auto v = MakeView<TFMixer852>(2, 2, 4, 5, 25);
    TBlock& a = *v->ArchiveBlock;
    a.SetValid(true);
    PutWord(a, 12, 70, true);
    QString text;
    struct Case {
        uint8_t scale;
        double value;
    };
    // Here scale 1 reads as hundredths like scale 10, 70 / 100 = 0.7, unlike the other mixer
    // above, where it gives thousandths.
    for (const Case& c : {Case{100, 7}, Case{1, 0.7}, Case{10, 0.7}}) {
        a.Image()[8] = c.scale;
        // The cast makes the failure message print a number, since a uint8_t would be streamed as
        // a character.
        EXPECT_DOUBLE_EQ(a.Value(kModeFormat, 1, 5, text), c.value) << int(c.scale);
    }
    EXPECT_EQ(a.Caption, QStringLiteral("Архив Полив"));
}

// ---- Crop names file ----

TEST(MixerCrops, RoundTripOfNamesAndAreas)
{
    CropRecords crops{};
    crops[0] = {QStringLiteral("томаты"), 2500};
    crops[47] = {QStringLiteral("огурцы \"ранние\" ;#"), -7};
    crops[5] = {QString(40, QLatin1Char('x')), 0x7FFFFFFF};
    const QByteArray bytes = EncodeCrops(crops);
    ASSERT_EQ(bytes.size(), kCropFileSize);
    // The name is stored as a length byte and one byte per character: six Cyrillic letters give 6,
    // where UTF-8 would need 12 bytes.
    EXPECT_EQ(uint8_t(bytes[0]), 6);
    // The area follows at byte 32, low byte first: 0x09C4 = 2500. It is a signed 32-bit number, as
    // the -7 and 0x7FFFFFFF checks below need.
    EXPECT_EQ(uint8_t(bytes[32]), 0xC4);
    EXPECT_EQ(uint8_t(bytes[33]), 0x09);
    CropRecords back{};
    ASSERT_TRUE(DecodeCrops(bytes, back));
    EXPECT_EQ(back[0].Name, QStringLiteral("томаты"));
    EXPECT_EQ(back[0].Area, 2500);
    EXPECT_EQ(back[47].Name, crops[47].Name);
    EXPECT_EQ(back[47].Area, -7);
    EXPECT_EQ(back[5].Name, QString(30, QLatin1Char('x'))) << "names keep 30 characters";
    EXPECT_EQ(back[5].Area, 0x7FFFFFFF);
}

TEST(MixerCrops, DamagedOrMissingFilesLoseNothing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Mix Культуры.crp"));
    CropRecords crops{};
    crops[0] = {QStringLiteral("томаты"), 0};
    // A missing file counts as success, so a view without saved names starts with no error.
    ASSERT_TRUE(LoadCropFile(file, crops));
    EXPECT_EQ(crops[0].Name, QStringLiteral("томаты")) << "a missing file changes nothing";

    ASSERT_TRUE(SaveCropFile(file, crops));
    EXPECT_EQ(QFileInfo(file).size(), kCropFileSize);

    // A length byte past 30 reads as 30 characters.
    QByteArray big = EncodeCrops(crops);
    // The byte must be taken as unsigned: where char is signed, 200 would otherwise read as -56
    // and slip under the limit of 30.
    big[0] = char(200);
    CropRecords wide{};
    ASSERT_TRUE(DecodeCrops(big, wide));
    EXPECT_EQ(wide[0].Name.size(), 30);

    // Only the exact size is accepted, so one byte less or more is refused as well as an empty
    // file.
    for (int size : {0, 1, 35, kCropFileSize - 1, kCropFileSize + 1}) {
        SCOPED_TRACE(size);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'A'));
        f.close();
        CropRecords kept = crops;
        // This name was never saved, so it survives only if a refused load leaves the records
        // untouched. Filling them before checking the size would replace it.
        kept[3].Name = QStringLiteral("перец");
        QString error;
        EXPECT_FALSE(LoadCropFile(file, kept, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(kept[3].Name, QStringLiteral("перец"));
        EXPECT_EQ(kept[0].Name, QStringLiteral("томаты"));
        EXPECT_EQ(QFileInfo(file).size(), size) << "the damaged file stays as it was";
    }
}

TEST_F(ArchiveTest, ViewReportsADamagedCropFile)
{
    // QFile does not create folders, so the names folder has to exist before the file can be
    // opened for writing.
    QDir().mkpath(QFileInfo(view->CropFileName()).absolutePath());
    QFile f(view->CropFileName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("short");
    f.close();
    // Set before the load, so it shows that a damaged file costs the operator a warning but no
    // names already held.
    view->Crops[1].Name = QStringLiteral("лук");
    view->LoadCrops();
    ASSERT_EQ(services.warnings.size(), 1);
    EXPECT_TRUE(services.warnings[0].contains(QStringLiteral("Mix Культуры.crp")));
    EXPECT_EQ(view->Crops[1].Name, QStringLiteral("лук"));
    EXPECT_TRUE(view->CropFileName().startsWith(home.path()));
}

TEST_F(ArchiveTest, CropFileNameStaysInsideTheNamesFolder)
{
    view->Alias = QStringLiteral("../../etc/x");
    const QString name = view->CropFileName();
    // The file name "a" is a dummy: it lets absolutePath return the names folder for comparison.
    // An alias with path separators must not move the crop file out of it.
    EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(home.path() + QStringLiteral("/Имена/a")).absolutePath());
}

} // namespace
} // namespace vz::mixertest
