// The drain and irrigation measuring view: the calibration table built
// from the sensor rows, sensors without input, the computed rows, the
// controller's requests, the day's drain pulse counter and the window.
#include "vizirad/views/plant/drain_meridane.h"

#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/drain_tables.h"
#include "vizirad/views/plant/drain_views.h"
#include "vizirad/views/plant/mixer_blocks.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

using namespace meridane;

class Meridane : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetViewClasses();
        RegisterDrainViews();
        SetMixerHost(&host);
        TControllerId id;
        id.Type = 120;
        auto made = CreateView(id, QStringLiteral("Меридиан"), false);
        view.reset(dynamic_cast<TFMeridane*>(made.release()));
        ASSERT_TRUE(view);
    }
    void TearDown() override
    {
        view.reset();
        SetMixerHost(nullptr);
        ResetViewClasses();
        ResetSharedTables();
        qputenv("VIZIRAD_HOME", oldHome);
    }

    // 16-bit values low byte first (the view swaps bytes).
    static void Put(TBlock& b, int pos, uint16_t v)
    {
        b.Image()[size_t(pos)] = uint8_t(v);
        b.Image()[size_t(pos) + 1] = uint8_t(v >> 8);
    }
    double Num(TBlock& b, int col, int row)
    {
        QString t;
        return b.Value(kModeFormat, col, row, t);
    }
    QString Txt(TBlock& b, int col, int row)
    {
        QString t;
        b.Value(kModeFormat, col, row, t);
        return t;
    }
    void Configure(uint16_t drainPlants, uint16_t mlPerPulseX10, uint8_t litresPerPulse, uint16_t plants)
    {
        TBlock& cfg = *view->ConfigBlock;
        cfg.SetValid(true);
        Put(cfg, 58, drainPlants);
        Put(cfg, 60, mlPerPulseX10);
        cfg.Image()[57] = litresPerPulse;
        Put(cfg, 54, plants);
    }

    QTemporaryDir home;
    QByteArray oldHome;
    MemoryMixerHost host;
    RecordingServices services;
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2031, 5, 20, 12, 0, 0)};
    ScopedClock scopedClock{clock};
    std::unique_ptr<TFMeridane> view;
};

TEST_F(Meridane, CalibrationRowsFollowTheSensorRows)
{
    EXPECT_EQ(view->TypeName, QStringLiteral("Mrdn294"));
    EXPECT_EQ(view->PollPeriod, 30);
    EXPECT_EQ(view->SwapBytes, 1);
    EXPECT_EQ(view->ConfigByValue, 1);
    EXPECT_EQ(view->ConfigBlock, view->Blocks[1]);
    TCalibr294& cal = *view->CalibrBlock;
    ASSERT_EQ(cal.ParamCount, 26);
    EXPECT_EQ(cal.ColCount, 10);
    EXPECT_EQ(cal.WriteLen, 26 * 12);
    EXPECT_EQ(cal.DataSize, 360);
    // Calibration row n stands for a sensor row whose raw word lies at 2n.
    int n = 0;
    for (int r = 1; r <= view->HotBlock->ParamCount; ++r) {
        const TParamDef* d = view->HotBlock->ParamDef(r);
        if (d->Kind != drain::kSensorKind)
            continue;
        ++n;
        SCOPED_TRACE(r);
        EXPECT_EQ(d->Tag, 2 * n);
        EXPECT_EQ(cal.ParamDef(n)->Tag, r);
        EXPECT_EQ(cal.ParamDef(n)->Index, (n - 1) * 12);
        EXPECT_EQ(cal.ParamDef(n)->Name, d->Name);
    }
    EXPECT_EQ(view->HotBlock->ParamDef(4)->Tag, 70); // not a sensor: kept
    EXPECT_EQ(view->Blocks[4]->ParamCount, 14);
    EXPECT_EQ(view->Blocks[4]->DataSize, 88);
}

TEST_F(Meridane, SensorWithoutInputIsAbsentAndReadsZero)
{
    THot294& hot = *view->HotBlock;
    TCalibr294& cal = *view->CalibrBlock;
    hot.SetValid(true);
    cal.SetValid(true);
    // Sensor 1 is row 9 "Датчик дренажа": raw word at 2.
    Put(hot, 2, 300);
    cal.Image()[1] = 0; // no input
    EXPECT_EQ(hot.ParamState(1, 9), 2);
    EXPECT_EQ(Txt(cal, 10, 1), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(Num(hot, 1, 9), 0);

    cal.Image()[1] = 3; // input 3
    Put(cal, 4, 100);   // voltage 1
    Put(cal, 6, 0);     // reference 1
    Put(cal, 8, 500);   // voltage 2
    Put(cal, 10, 800);  // reference 2: 8,00
    EXPECT_NE(hot.ParamState(1, 9), 2);
    EXPECT_EQ(Txt(cal, 9, 1), QStringLiteral("300 mV"));
    EXPECT_EQ(Txt(cal, 10, 1), QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(Num(hot, 1, 9), 4);
    Txt(cal, 10, 1);
    EXPECT_EQ(Cells().CellWriteLevel, 50);
    Put(cal, 8, 100); // equal voltages
    EXPECT_EQ(Txt(cal, 10, 1), QStringLiteral("~"));

    // Rows without a raw input show nothing in the measured column.
    EXPECT_EQ(Txt(hot, 2, 1), QString());
    EXPECT_EQ(hot.ParamState(2, 1), 2);
    EXPECT_EQ(Txt(hot, 2, 9), QStringLiteral("300 mV"));
}

// The measured millivolts are not held to the limits of the row's computed
// value; the computed value still is.
TEST_F(Meridane, MeasuredColumnIgnoresTheRowsLimits)
{
    THot294& hot = *view->HotBlock;
    hot.SetValid(true);
    // Row 10 "EC дренажа", sensor 2: raw word at 4, computed value at 90.
    TParamDef& ec = *hot.ParamDef(10);
    ASSERT_EQ(ec.Tag, 4);
    ec.Min = 0.5;
    ec.Max = 5;
    Put(hot, 4, 2000);
    Put(hot, 90, 800); // 8,00 mS

    struct Case {
        int col;
        const char* text;
        bool outOfRange;
    };
    for (const Case c : {Case{2, "2000 mV", false}, Case{1, "? 8 mS", true}}) {
        SCOPED_TRACE(c.col);
        Cells() = CellFacts{};
        EXPECT_EQ(Txt(hot, c.col, 10), QString::fromUtf8(c.text));
        EXPECT_EQ(Cells().CellNoData == 3, c.outOfRange);
        EXPECT_EQ(ec.Def, kDefAbsent);
    }
    // A raw value within the limits reads the same.
    Put(hot, 4, 3);
    EXPECT_EQ(Txt(hot, 2, 10), QStringLiteral("3 mV"));
}

TEST_F(Meridane, ComputedRows)
{
    THot294& hot = *view->HotBlock;
    hot.SetValid(true);
    hot.DataTime = clock.Now();
    Configure(10, 1000, 2, 10); // 10 plants, 100 ml per drain pulse, 2 l per meter pulse
    Put(hot, 66, 50);           // row 35: 50 drain pulses -> 0.5 l per plant
    Put(hot, 146, 20);          // row 36: 20 meter pulses -> 4 l per plant
    Put(hot, 70, 900);          // raw drain interval: 100 x 180 / 900 / 10 = 2 l/h
    hot.Compute();
    EXPECT_NEAR(Num(hot, 1, 1), 0.5, 1e-9);
    EXPECT_NEAR(Num(hot, 1, 2), 4, 1e-9);
    EXPECT_DOUBLE_EQ(Num(hot, 1, 3), 13); // 12.5 % rounded
    EXPECT_NEAR(Num(hot, 1, 4), 2, 1e-9);
    EXPECT_NEAR(Num(hot, 1, 20), 3.5, 1e-9);
    EXPECT_EQ(hot.IrrigationState, 0);

    // An irrigation starts: the bases are the previous pass's values.
    Put(hot, 146, 25); // 5 l
    Put(hot, 66, 60);  // 0.6 l
    hot.Compute();
    EXPECT_EQ(hot.IrrigationState, 1);
    EXPECT_NEAR(Num(hot, 1, 5), 1, 1e-9);   // 5 - 4
    EXPECT_NEAR(Num(hot, 1, 6), 0.1, 1e-9); // 0.6 - 0.5
    EXPECT_DOUBLE_EQ(Num(hot, 1, 7), 10);

    // More drain than irrigation since the base: 101 % or more shows 0.
    Put(hot, 66, 160); // 1.6 l: (1.6 - 0.5) x 100 / (5.2 - 4) = 91.7
    Put(hot, 146, 26); // 5.2 l
    hot.Compute();
    EXPECT_DOUBLE_EQ(Num(hot, 1, 7), 92);
    Put(hot, 66, 180); // 1.8 l: 108 %
    hot.Compute();
    EXPECT_DOUBLE_EQ(Num(hot, 1, 7), 0);

    // After midnight the day counters fall: the bases follow them down.
    Put(hot, 66, 0);
    Put(hot, 146, 0);
    hot.Compute();
    EXPECT_DOUBLE_EQ(hot.BaseDrain, 0);
    EXPECT_DOUBLE_EQ(hot.BaseIrrigation, 0);

    // Without configured plants nothing divides by zero.
    Configure(0, 1000, 2, 0);
    hot.Compute();
    EXPECT_DOUBLE_EQ(Num(hot, 1, 1), 0);
    EXPECT_DOUBLE_EQ(Num(hot, 1, 4), 0);
}

TEST_F(Meridane, ControllerRequestsInvalidateThePoll)
{
    THot294& hot = *view->HotBlock;
    hot.SetValid(true);
    hot.Image()[0] = 0x02;
    hot.PostRead();
    EXPECT_FALSE(hot.IsValid());
    EXPECT_EQ(hot.LastPollTime, 0);

    hot.SetValid(true);
    hot.Image()[0] = 0x01;
    hot.PostRead();
    EXPECT_FALSE(hot.IsValid());
    EXPECT_EQ(hot.LastPollTime, 0);
}

TEST_F(Meridane, DayPulseCounterResetsTheController)
{
    THot294& hot = *view->HotBlock;
    Configure(10, 1000, 2, 10);
    // First pass after a start, no archive of today: the count is reset.
    hot.SetValid(true);
    Put(hot, 66, 5);
    hot.PostRead();
    EXPECT_EQ(hot.DayPulses, 0);
    EXPECT_EQ(hot.ResetPulses, 5);
    EXPECT_TRUE(hot.WriteBack);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].cmd, kCmdWrite);
    EXPECT_EQ(services.requests[0].block, &hot);
    EXPECT_DOUBLE_EQ(Num(hot, 1, 35), 0);
    services.requests[0].callback();
    EXPECT_FALSE(hot.WriteBack);

    // The controller has cleared its counter, then counts again.
    services.Clear();
    Put(hot, 66, 0);
    hot.PostRead();
    EXPECT_EQ(hot.ResetPulses, 0);
    EXPECT_TRUE(services.requests.empty());
    Put(hot, 66, 7);
    hot.PostRead();
    EXPECT_EQ(hot.DayPulses, 7);
    EXPECT_TRUE(services.requests.empty());

    // The controller lost counts: the view's count is written back.
    Put(hot, 66, 4);
    hot.PostRead();
    EXPECT_EQ(hot.DayPulses, 7);
    EXPECT_DOUBLE_EQ(Num(hot, 1, 35), 7);
    EXPECT_EQ(services.requests.size(), 1u);
}

TEST_F(Meridane, AStartDuringTheDayKeepsTheDaysCount)
{
    THot294& hot = *view->HotBlock;
    Configure(10, 1000, 2, 10);
    // Today's archive holds a record (the count of 12 it holds is the one
    // the controller goes on reporting): the program was started again.
    services.loadResult = true;
    hot.SetValid(true);
    Put(hot, 66, 12);
    hot.PostRead();
    EXPECT_EQ(hot.DayPulses, 12);
    EXPECT_EQ(hot.ResetPulses, 0);
    EXPECT_DOUBLE_EQ(Num(hot, 1, 35), 12);
    EXPECT_TRUE(services.requests.empty()); // the controller's counter is not cleared
    // It counts on.
    services.loadResult = false;
    Put(hot, 66, 15);
    hot.PostRead();
    EXPECT_EQ(hot.DayPulses, 15);
    EXPECT_TRUE(services.requests.empty());
}

// The day file of the program's archive: a poll's delivery stores the
// state block after its post-read, as the link does.
class ArchivingServices : public RecordingServices {
public:
    void SaveToArchive(TBlock& block) override { SaveBlockToArchive(block); }
    bool LoadArchived(TBlock& block, int mode, TDateTime date) override
    {
        return vz::LoadArchived(block, mode, date);
    }
};

// A restart during the day: the first poll after it is archived under its
// own time with the values the controller sent then; from the day's last
// record it takes the day's count and the morning's weight.
TEST_F(Meridane, ARestartStoresItsFirstPollUnderItsOwnTimeAndValues)
{
    ArchivingServices archiving;
    ScopedServices scoped{archiving};
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/Данные")));
    // Row 9 "Датчик дренажа" (sensor 1) and row 16 "Вес лотка", each read
    // through a calibration of its own: 1000 mV is 10, 2000 mV is 20.
    const int drainSensor = 9;
    const int weight = 16;
    const auto calibrate = [this](TFMeridane& v) {
        TCalibr294& cal = *v.CalibrBlock;
        cal.SetValid(true);
        for (int row : {9, 16}) {
            const int n = v.HotBlock->ParamDef(row)->Tag / 2;
            const int at = (n - 1) * 12;
            cal.Image()[size_t(at + 1)] = uint8_t(n); // its input
            Put(cal, at + 4, 0);
            Put(cal, at + 6, 0);
            Put(cal, at + 8, 1000);
            Put(cal, at + 10, 1000);
        }
    };
    const auto poll = [this](TFMeridane& v, TDateTime at, uint16_t pulses, uint16_t mv) {
        clock.Set(at);
        THot294& hot = *v.HotBlock;
        Put(hot, 66, pulses);
        for (int row : {9, 16})
            Put(hot, hot.ParamDef(row)->Tag, mv);
        hot.SetValid(true);
        hot.DataTime = at;
        hot.PostRead();
        hot.SaveToArchive();
    };
    Configure(10, 1000, 2, 10);
    calibrate(*view);
    const TDateTime ten = EncodeDateTime(2031, 5, 20, 10, 0, 0);
    const TDateTime noon = EncodeDateTime(2031, 5, 20, 12, 0, 0);
    poll(*view, ten, 0, 1000);
    poll(*view, ten + 1.0 / 1440, 3, 1000);

    // The program starts again at noon: a new view over the same files.
    TControllerId id;
    id.Type = 120;
    view.reset();
    view.reset(dynamic_cast<TFMeridane*>(CreateView(id, QStringLiteral("Меридиан"), false).release()));
    ASSERT_TRUE(view);
    Configure(10, 1000, 2, 10);
    calibrate(*view);
    poll(*view, noon, 5, 2000);
    EXPECT_EQ(view->HotBlock->DataTime, noon);

    // The day file: the two polls before the restart and the one after,
    // each under its own time and with its own values.
    struct Record {
        QString time;
        double pulses, drainMv, drainValue, weightMv, weightValue, morning;
    };
    std::vector<Record> records;
    THot294& reader = *view->HotBlock;
    while (ReadNextArchived(reader, noon))
        records.push_back({FormatDateTime(u"hh:nn", reader.DataTime), Num(reader, 1, 35),
                           Num(reader, 2, drainSensor), Num(reader, 1, drainSensor), Num(reader, 2, weight),
                           Num(reader, 1, weight), Num(reader, 1, 39)});
    CloseArchiveReading(reader);
    ASSERT_EQ(records.size(), 3u);
    // The calibrated values of 1000 mV and the morning's weight, as the
    // day's first record holds them.
    const double drainAt1000 = records[0].drainValue;
    const double weightAt1000 = records[0].weightValue;
    const double morning = records[0].morning;
    ASSERT_GT(drainAt1000, 0);
    ASSERT_GT(weightAt1000, 0);
    const Record expected[] = {
        {QStringLiteral("10:00"), 0, 1000, drainAt1000, 1000, weightAt1000, morning},
        {QStringLiteral("10:01"), 3, 1000, drainAt1000, 1000, weightAt1000, morning},
        // The controller's 2000 mV and what they calibrate to, the count
        // going on and the morning's weight of the day's records.
        {QStringLiteral("12:00"), 5, 2000, 2 * drainAt1000, 2000, 2 * weightAt1000, morning},
    };
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(expected[i].time.toStdString());
        const Record& got = records[i];
        const Record& want = expected[i];
        EXPECT_EQ(got.time, want.time);
        EXPECT_DOUBLE_EQ(got.pulses, want.pulses);
        EXPECT_DOUBLE_EQ(got.drainMv, want.drainMv);
        EXPECT_NEAR(got.drainValue, want.drainValue, 1e-6);
        EXPECT_DOUBLE_EQ(got.weightMv, want.weightMv);
        EXPECT_NEAR(got.weightValue, want.weightValue, 1e-6);
        EXPECT_NEAR(got.morning, want.morning, 1e-6);
    }
}

// The supplying mixer's record of its valves' irrigation, as a read of its
// memory gives it.
class SupplierHost : public MemoryMixerHost {
public:
    std::vector<uint8_t> record = std::vector<uint8_t>(kIrrigationBufferSize, 0);
    bool RawRead(TFController&, uint8_t, int32_t, std::shared_ptr<std::vector<uint8_t>> buffer, int32_t length,
                 std::function<void(bool)> done) override
    {
        std::copy_n(record.begin(), std::min(size_t(length), record.size()), buffer->begin());
        done(true);
        return true;
    }
    // The volume word of valve v, as the record holds it.
    void Volume(int v, uint16_t word)
    {
        record[size_t(v * 10 + 2)] = uint8_t(word >> 8);
        record[size_t(v * 10 + 3)] = uint8_t(word);
    }
};

// A restart during the day with a supplying mixer: the first poll's
// irrigation is the mixer's record when it was read since the start and is
// still fresh, else the day's last archived record's; the poll is archived
// with it. The mixer taken out of the list meanwhile leaves what was read.
TEST_F(Meridane, ARestartTakesTheSuppliersRecordReadSinceOverTheArchivedOne)
{
    ArchivingServices archiving;
    ScopedServices scoped{archiving};
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/Данные")));
    SupplierHost supplier;
    TControllerId mixerId;
    mixerId.Type = 120;
    const std::unique_ptr<TFPicCtr> mixer = CreateView(mixerId, QStringLiteral("Смеситель"), false);
    ASSERT_TRUE(mixer);
    mixer->NetNumber = 4;
    // Whether the controller list still holds the mixer.
    bool listed = true;
    struct Installed {
        Installed(MixerHost& host, TFController& mixer, const bool& listed)
        {
            SetMixerHost(&host);
            SetDrainControllerFinder(
                [&mixer, &listed](uint8_t net) { return listed && net == 4 ? &mixer : nullptr; });
        }
        ~Installed()
        {
            SetDrainControllerFinder(nullptr);
            SetMixerHost(nullptr);
        }
    } installed(supplier, *mixer, listed);
    const int irrigated = 36; // "Полив - Количество импульсов водосчетчика"
    // The drain's mixer 4, its valve 1.
    const auto configure = [this](TFMeridane& v) {
        Configure(10, 1000, 2, 10);
        v.ConfigBlock->Image()[52] = 4;
        v.ConfigBlock->Image()[53] = 1;
    };
    // A poll as the program has it: the state block's delivery, its record
    // archived, then the view's refresh, which reads the mixer's record.
    const auto poll = [this](TFMeridane& v, TDateTime at) {
        clock.Set(at);
        THot294& hot = *v.HotBlock;
        hot.SetValid(true);
        hot.DataTime = at;
        hot.PostRead();
        hot.SaveToArchive();
        v.RefreshView();
    };
    const TDateTime minute = 1.0 / 1440;
    const TDateTime ten = EncodeDateTime(2031, 5, 20, 10, 0, 0);
    configure(*view);
    supplier.Volume(1, 30);
    poll(*view, ten);
    poll(*view, ten + minute);
    ASSERT_DOUBLE_EQ(Num(*view->HotBlock, 1, irrigated), 30);
    double archived = 30;

    // Each start comes later in the day than the one before.
    const struct {
        const char* what;
        bool listedAtStart; // the mixer in the list when the program starts
        bool readBefore;    // the mixer's record read before the first poll
        bool listedAtPoll;  // the mixer in the list at the first poll
        double readAgo;     // minutes from that read to the first poll
        bool suppliers;     // the poll shows the mixer's record, else the archived one
    } cases[] = {
        {"the mixer's record not read yet", true, false, true, 0.5, false},
        {"the mixer's record read since the start", true, true, true, 0.5, true},
        {"the mixer out of the list", false, true, false, 0.5, false},
        {"read, then the mixer taken out of the list", true, true, false, 0.5, true},
        {"read more than ten minutes before the first poll", true, true, true, 11, false},
        {"read again since", true, true, true, 0.5, true},
    };
    TDateTime start = EncodeDateTime(2031, 5, 20, 12, 0, 0);
    uint16_t volume = 45;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The program starts again: a new view over the same files, its
        // supplier's number kept in the controller list.
        TControllerId id;
        id.Type = 120;
        id.Id1 = 4;
        view.reset(dynamic_cast<TFMeridane*>(CreateView(id, QStringLiteral("Меридиан"), false).release()));
        ASSERT_TRUE(view);
        configure(*view);
        supplier.Volume(1, volume);
        listed = c.listedAtStart;
        clock.Set(start);
        if (c.readBefore)
            view->RefreshView(); // the refresh after a first poll that failed
        listed = c.listedAtPoll;
        const TDateTime at = start + c.readAgo * minute;
        poll(*view, at);
        const double shown = c.suppliers ? volume : archived;
        EXPECT_DOUBLE_EQ(Num(*view->HotBlock, 1, irrigated), shown);
        // The poll's record holds what it showed.
        TControllerId readerId;
        readerId.Type = 120;
        const std::unique_ptr<TFPicCtr> reading = CreateView(readerId, QStringLiteral("Меридиан"), false);
        ASSERT_TRUE(reading);
        TBlock& reader = *reading->Blocks[0];
        double recorded = -1;
        while (ReadNextArchived(reader, at))
            if (reader.DataTime == at)
                recorded = Num(reader, 1, irrigated);
        CloseArchiveReading(reader);
        EXPECT_DOUBLE_EQ(recorded, shown);
        archived = Num(*view->HotBlock, 1, irrigated);
        start += 15 * minute;
        volume = uint16_t(volume + 5);
    }
}

TEST_F(Meridane, RecalcShowsArchivedRecordsComputed)
{
    THot294& hot = *view->HotBlock;
    Configure(10, 1000, 2, 10);
    Put(hot, 66, 50); // 0.5 l per plant once computed
    hot.AfterArchiveRead();
    EXPECT_EQ(hot.Image()[80] | hot.Image()[81] << 8, 0);
    view->cbRefr->setChecked(true);
    hot.AfterArchiveRead();
    EXPECT_EQ(hot.Image()[80] | hot.Image()[81] << 8, 500);
}

TEST_F(Meridane, WindowRefreshesOffscreen)
{
    view->RefreshView();
    EXPECT_TRUE(view->FPZone->isHidden());
    EXPECT_GT(view->xHotGrid->RowCount(), 40);
    view->Id.Id1 = 4;
    view->NetNumber = 1;
    view->RefreshView();
    EXPECT_EQ(view->PSost->text(), Msg(337));
    EXPECT_EQ(view->cbRefr->text(), QStringLiteral("Recalc"));
}

} // namespace
} // namespace vz
