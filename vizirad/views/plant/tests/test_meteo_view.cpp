// The virtual weather station: its row table, the hand-over file, the
// merge with the shared weather table by minute stamps, the wind sensor,
// the grid texts, staying on top, and the window made by the factory.
#include "vizirad/views/plant/meteo_view.h"

#include "platform/grid/grid_model.h"
#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/drain_views.h"
#include "vizirad/views/plant/mixer_blocks.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

using namespace meteo;

// Each test gets its own home directory, shared weather table, recording services and fixed clock.
// Tests put readings into the shared slots, the block's image or the hand-over file, call one step
// of the view or block, and then compare both sides of the exchange.
class Meteo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        // Context, message table, shared tables and the view class registry outlive a test, so
        // they are reset here, and state from an earlier test cannot decide a later one.
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetViewClasses();
        SetMixerHost(&weather);
    }
    void TearDown() override
    {
        // The host was given as a plain pointer to a fixture member, so it is taken back while
        // that member still exists.
        SetMixerHost(nullptr);
        ResetViewClasses();
        ResetSharedTables();
        qputenv("VIZIRAD_HOME", oldHome);
    }

    // The name is set before Setup, and the id carries only the type. The merge test later expects
    // DisplayName() as the source of values that this view publishes.
    std::unique_ptr<TFMeteo> Make()
    {
        auto view = std::make_unique<TFMeteo>();
        view->SetName(QStringLiteral("Метео Тест"));
        TControllerId id;
        id.Type = 82;
        view->Setup(id);
        return view;
    }

    // SetNow and At use the same date, so a clock time and a reading time in one test differ only
    // by hours and minutes.
    void SetNow(int h, int m) { clock.Set(EncodeDateTime(2031, 5, 20, h, m, 0)); }
    TDateTime At(int h, int m) const { return EncodeDateTime(2031, 5, 20, h, m, 0); }

    // Rows count from 1. A cell is four bytes, the value and then the minute of the day, both high
    // byte first. A stamp of 23:58 is 1438, stored as 0x05 0x9E.
    void PutCell(TBlock& b, int row, uint16_t value, int stamp)
    {
        const int o = WeatherCells()[size_t(row - 1)].Offset;
        auto img = b.Image();
        img[size_t(o)] = uint8_t(value >> 8);
        img[size_t(o + 1)] = uint8_t(value);
        img[size_t(o + 2)] = uint8_t(stamp >> 8);
        img[size_t(o + 3)] = uint8_t(stamp);
    }

    void WriteWm(const QString& text)
    {
        QFile f(QDir(home.path()).filePath("WM.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ToCp1251(text));
    }

    QTemporaryDir home;
    QByteArray oldHome;
    MemoryMixerHost weather;
    RecordingServices services;
    // Members are destroyed in reverse order, so each scoped guard ends before the services or
    // clock it refers to. Keep every guard declared after its object.
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2031, 5, 20, 12, 0, 0)};
    ScopedClock scopedClock{clock};
};

TEST_F(Meteo, RowTablesStayInsideTheImage)
{
    const auto rows = HotMeteoRows();
    ASSERT_EQ(rows.size(), 12u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(QString::fromUtf8(rows[i].Name).size(), kParamNameMax);
        EXPECT_LE(QString::fromUtf8(rows[i].Unit).size(), kUnitMax);
        EXPECT_LE(rows[i].Index + 2, kImageSize);
        EXPECT_EQ(rows[i].AccR, 4);
        EXPECT_EQ(rows[i].AccW, 15);
        // The first kWeatherRows rows are weather cells. Index is the cell's offset and Cfg the
        // negated slot number in the shared table. Value and stamp take four bytes, which must end
        // within the first 40.
        if (i < size_t(kWeatherRows)) {
            EXPECT_EQ(rows[i].Index, WeatherCells()[i].Offset);
            EXPECT_EQ(rows[i].Cfg, -WeatherCells()[i].Slot);
            EXPECT_LE(rows[i].Index + 4, 40);
        }
    }
    // Cells do not overlap.
    std::vector<int> offsets;
    for (const WeatherCell& c : WeatherCells())
        offsets.push_back(c.Offset);
    // Sorting puts equal offsets side by side, where adjacent_find can see them.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
    EXPECT_EQ(ControlMeteoRows().size(), 2u);
    // EXPECT_STREQ compares bytes, so a lookalike letter from another alphabet would fail here.
    EXPECT_STREQ(rows[1].Name, "Bлажность наружная");
}

TEST_F(Meteo, SetupMakesAViewWithoutALink)
{
    auto view = Make();
    EXPECT_EQ(view->Id.Id1, 12);
    EXPECT_EQ(view->TypeName, QStringLiteral("Meteo"));
    EXPECT_EQ(view->NetNumber, 0);
    EXPECT_TRUE(Ctx().MeteoViewOpen);
    ASSERT_TRUE(view->HotBlock);
    EXPECT_EQ(view->HotBlock->DataSize, 50);
    EXPECT_EQ(view->HotBlock->WriteLen, 0);
    EXPECT_EQ(view->ControlBlock->DataSize, 20);
}

TEST_F(Meteo, HandOverFileFeedsNewerSlotsOnly)
{
    auto view = Make();
    THotMeteo& hot = *view->HotBlock;
    const TDateTime t = At(11, 58);
    // Three sections cover three outcomes: W_AVG at 11:58 meets an empty slot 18 and is taken,
    // T_OUT at 11:00 loses to the 11:30 reading published below, and PRESS has no usable time.
    WriteWm(QStringLiteral("[WEATHER]\r\nName=WMR200\r\n[W_AVG]\r\nVal=345\r\nTime=") + DateTimeToStr(t) +
            QStringLiteral("\r\n[T_OUT]\r\nVal=-520\r\nTime=") + DateTimeToStr(At(11, 0)) +
            QStringLiteral("\r\n[PRESS]\r\nVal=750\r\nTime=garbage\r\n"));
    weather.PublishWeather(0, 100, At(11, 30), QStringLiteral("Климат"));
    const QString file = QDir(home.path()).filePath("WM.txt");
    EXPECT_TRUE(hot.ReadWeatherFile(file, clock.Now()));
    EXPECT_TRUE(hot.IsValid());
    ASSERT_TRUE(weather.Table[18]);
    EXPECT_EQ(weather.Table[18]->Value, 345);
    EXPECT_EQ(weather.Table[18]->Source, QStringLiteral("WMR200"));
    // Older than the slot: ignored. Unreadable time: ignored.
    EXPECT_EQ(weather.Table[0]->Value, 100);
    EXPECT_FALSE(weather.Table[20]);
    // The same file again takes nothing.
    EXPECT_FALSE(hot.ReadWeatherFile(file, clock.Now()));
    // A path with no file behind it gives false, the same answer as a file with nothing new.
    EXPECT_FALSE(hot.ReadWeatherFile(file + "x", clock.Now()));

    // The true flag leads to one archive save, while the merges with false in the next test leave
    // none. Row 11 then shows the first of the two extra times, 05:10.
    hot.MergeShared(clock.Now(), true, At(5, 10), At(21, 40));
    EXPECT_EQ(hot.RawValue(7), 345);
    QString text;
    hot.Value(kModeFormat, 1, 7, text);
    // The raw 345 is hundredths, so 3.45 is shown rounded to one decimal.
    EXPECT_EQ(text, QStringLiteral("3,5 м/сек"));
    EXPECT_EQ(services.archiveSaves.size(), 1u);
    hot.Value(kModeFormat, 1, 11, text);
    EXPECT_EQ(text, QStringLiteral("05:10"));
}

TEST_F(Meteo, MergeByMinuteStamps)
{
    auto view = Make();
    THotMeteo& hot = *view->HotBlock;

    // Just after midnight a cell stamped 23:58 counts as 0 and a young
    // shared value replaces it.
    SetNow(0, 5);
    PutCell(hot, 1, 1000, 23 * 60 + 58);
    // Compared as plain numbers, the cell's 1438 would beat the shared stamp of 2 and the value
    // from before midnight would stay.
    weather.PublishWeather(0, 1234, At(0, 2), QStringLiteral("Климат"));
    hot.MergeShared(clock.Now(), false, 0, 0);
    EXPECT_EQ(hot.RawValue(1), 1234);
    EXPECT_EQ(hot.Stamp(1), 2);
    EXPECT_EQ(hot.Changed, 1);
    EXPECT_TRUE(services.archiveSaves.empty()); // not live

    // At 01:00 a cell stamped 03:00 is today's and newer: it is published.
    SetNow(1, 0);
    hot.DataTime = At(0, 59);
    PutCell(hot, 2, 5500, 180);
    hot.MergeShared(clock.Now(), false, 0, 0);
    ASSERT_TRUE(weather.Table[5]);
    EXPECT_EQ(weather.Table[5]->Value, 5500);
    EXPECT_EQ(weather.Table[5]->Source, view->DisplayName());

    // Equal stamps change nothing.
    SetNow(12, 0);
    // The stamp is 719, which is 11:59, the same minute as the shared reading. The values differ
    // on purpose, so a copy in either direction would show.
    PutCell(hot, 3, 400, 12 * 60 - 1);
    weather.PublishWeather(1, 999, At(11, 59), QStringLiteral("Смеситель"));
    hot.MergeShared(clock.Now(), false, 0, 0);
    EXPECT_EQ(hot.RawValue(3), 400);
    EXPECT_EQ(weather.Table[1]->Value, 999);
}

TEST_F(Meteo, StaleQuantitiesAreClearedAndShownNotReceived)
{
    auto view = Make();
    THotMeteo& hot = *view->HotBlock;
    SetNow(12, 0);
    hot.DataTime = clock.Now() - 1.0 / 1440; // the block itself is current
    PutCell(hot, 1, 100, 11 * 60 + 59);
    weather.PublishWeather(0, 100, At(11, 59), QStringLiteral("Климат"));
    // Both sides hold the same value and time, so age alone decides. This reading is 11 minutes
    // old and is dropped, while the one in row 1 is a minute old and stays.
    PutCell(hot, 5, 300, 11 * 60 + 49);
    weather.PublishWeather(2, 300, At(11, 49), QStringLiteral("Ветер"));
    hot.MergeShared(clock.Now(), true, 0, 0);
    EXPECT_EQ(hot.Stamp(5), 0);
    EXPECT_EQ(hot.RawValue(5), 0);
    // The shared slot is marked through its source text, while the block's own cell gets stamp 0
    // and value 0.
    EXPECT_EQ(weather.Table[2]->Source, Msg(48));
    EXPECT_TRUE(hot.IsValid());
    EXPECT_EQ(hot.RawValue(1), 100);
    QString text;
    hot.Value(kModeFormat, 1, 5, text);
    EXPECT_EQ(text, QStringLiteral("Не принят"));
    // With three columns, column 3 shows the source of the reading, which is now the Msg(48) text.
    hot.ColCount = 3;
    hot.Value(kModeFormat, 2, 5, text);
    EXPECT_EQ(text, QStringLiteral("Не принят"));
    hot.Value(kModeFormat, 3, 5, text);
    EXPECT_EQ(text, Msg(48));
    hot.Value(kModeFormat, 2, 11, text);
    EXPECT_EQ(text, QString());
    hot.ColCount = 1;
}

TEST_F(Meteo, AccumulatedSunReadsZeroAfterMidnight)
{
    auto view = Make();
    weather.PublishWeather(15, 700, At(0, 10), QStringLiteral("Смеситель"));
    // The limit lies at 00:30. At 00:29 the 700 is replaced by 0 with the current time, and at
    // 00:30 a newly published 700 is kept.
    SetNow(0, 29);
    view->HotBlock->MergeShared(clock.Now(), false, 0, 0);
    EXPECT_EQ(weather.Table[15]->Value, 0);
    EXPECT_EQ(weather.Table[15]->Time, clock.Now());
    weather.PublishWeather(15, 700, At(0, 30), QStringLiteral("Смеситель"));
    SetNow(0, 30);
    view->HotBlock->MergeShared(clock.Now(), false, 0, 0);
    EXPECT_EQ(weather.Table[15]->Value, 700);
}

TEST_F(Meteo, WindSensorAndDirectionName)
{
    auto view = Make();
    THotMeteo& hot = *view->HotBlock;
    // With the first argument false nothing reaches the shared table. Otherwise speed is stored in
    // hundredths, 3.456 becoming 346, and direction in whole degrees, 89.6 becoming 90.
    hot.TakeWindSensor(false, 3.456, 90, clock.Now());
    EXPECT_FALSE(weather.Table[2]);
    hot.TakeWindSensor(true, 3.456, 89.6, clock.Now());
    EXPECT_EQ(weather.Table[2]->Value, 346);
    EXPECT_EQ(weather.Table[3]->Value, 90);

    // No merge runs here, so the block is marked valid by hand. The text of row 6 also depends on
    // the speed in row 5: at speed 0 it ends with Msg(250), at 300 it does not.
    hot.SetValid(true);
    PutCell(hot, 5, 0, 12 * 60);
    PutCell(hot, 6, 90, 12 * 60);
    QString text;
    hot.Value(kModeFormat, 1, 6, text);
    EXPECT_EQ(text, QStringLiteral("90 ° ") + Msg(250));
    PutCell(hot, 5, 300, 12 * 60);
    hot.Value(kModeFormat, 1, 6, text);
    EXPECT_NE(text, QStringLiteral("90 ° ") + Msg(250));
}

TEST_F(Meteo, ControlRowKeepsTheWindowOnTop)
{
    auto view = Make();
    TControlMeteo& control = *view->ControlBlock;
    control.SetValid(true);
    CellSelectContext ctx;
    // Byte 0 of the control image holds the switch, and CellSelected carries it over to the
    // window. The test looks at the view's own answer and at the Qt window flag.
    control.Image()[0] = 1;
    EXPECT_EQ(control.CellSelected(1, 1, 0, 0, ctx), 0);
    EXPECT_TRUE(view->StayOnTop());
    EXPECT_TRUE(view->windowFlags() & Qt::WindowStaysOnTopHint);
    control.Image()[0] = 0;
    control.CellSelected(1, 2, 0, 0, ctx);
    EXPECT_FALSE(view->StayOnTop());
}

TEST_F(Meteo, MissingWeatherFileOpensTheStationAndItRefreshes)
{
    // SetUp emptied the class registry, so the views are registered before the factory is asked
    // for one.
    RegisterDrainViews();
    Ctx().ViziradName = QStringLiteral("Монитор");
    auto view = OpenControllerFile(Msg(482) + QStringLiteral(".ctr"), QString());
    ASSERT_TRUE(view);
    auto* meteoView = dynamic_cast<TFMeteo*>(view.get());
    ASSERT_TRUE(meteoView);
    EXPECT_EQ(view->CtrName, Msg(482) + QStringLiteral(" Монитор"));
    // The reading is one minute old, young enough to survive the merge that RefreshView makes, and
    // it arrives in row 1 from slot 0.
    weather.PublishWeather(0, 2150, clock.Now() - 1.0 / 1440, QStringLiteral("Климат"));
    meteoView->RefreshView();
    EXPECT_EQ(meteoView->PSost->text(), Msg(79));
    EXPECT_EQ(meteoView->HotBlock->ColCount, 1);
    EXPECT_GE(meteoView->xHotGrid->ColCount(), 4);
    EXPECT_EQ(meteoView->HotBlock->RawValue(1), 2150);
}

} // namespace
} // namespace vz
