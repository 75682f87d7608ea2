// The climate state block: decoding of invented images, computed rows,
// smoothing, the write-back after a read, shared outdoor values, the wind
// sensor, the boiler-room flags and the controller clock check.
#include "vizirad/core/message_table.h"
#include "vizirad/core/clock_question.h"
#include "vizirad/views/climate/climate_state_tables.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

#include <QStandardItemModel>

#include <cmath>
#include <map>

namespace vz::testing {
namespace {

constexpr int kZone2 = 72 + 590;

// One cell of an invented image: bytes put at `at`, then cell (col, row)
// read back.
struct DecodeCase {
    const char* what;
    int32_t col;
    int32_t row;
    size_t at;
    std::vector<uint8_t> bytes;
    double value;
    uint8_t sensorFlags;
    int32_t noData;
};

class ClimateStateTest : public ClimateTest {};

TEST_F(ClimateStateTest, DecodesInventedImages)
{
    const DecodeCase cases[] = {
        {"outdoor temperature through the network block", 1, 1, 1, {0x6A, 0xFE, 0x00}, -4.06, 0, 9},
        {"zone 2 air temperature, status good", 2, 21, kZone2 + 2, {0x66, 0x08, 0x00}, 21.5, 0, 9},
        {"zone 1 humidity, sensor failed", 1, 22, 72 + 14, {0x10, 0x27, 0x20}, 100.0, 0x20, 2},
        {"zone 3 humidity above tolerance", 3, 22, 72 + 2 * 590 + 14, {0x88, 0x13, 0x04}, 50.0, 4, 6},
        {"accumulated sun, column 1", 1, 12, 46, {0xD2, 0x04}, 1234, 0, -1},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClimateTestView& v = MakeView("Т1");
        THotClimate& s = v.State();
        for (size_t k = 0; k < c.bytes.size(); ++k)
            s.Image()[c.at + k] = c.bytes[k];
        QString text;
        const double value = s.Value(kModeFormat, c.col, c.row, text);
        EXPECT_NEAR(value, c.value, 1e-9);
        EXPECT_FALSE(text.isEmpty());
        if (c.row > 11) {
            EXPECT_EQ(CellSensorFlags(), c.sensorFlags);
            EXPECT_EQ(Cells().CellNoData, c.noData);
        }
        views_.clear();
        ResetClimateShared();
    }
}

TEST_F(ClimateStateTest, ControllerWideRowsShowOnlyInColumnOne)
{
    ClimateTestView& v = MakeView("Т1");
    PutLE(v.State(), 46, 800);
    EXPECT_FALSE(Text(v.State(), 1, 12).isEmpty());
    EXPECT_TRUE(Text(v.State(), 2, 12).isEmpty());
    EXPECT_TRUE(Text(v.State(), 2, 1).isEmpty());
    EXPECT_EQ(Cells().CellNoData, 1);
    EXPECT_EQ(Text(v.State(), 2, 0), "Зона 2");
    EXPECT_EQ(Text(v.State(), 0, 21), QString::fromUtf8(kHotVQParams[20].Name));
}

TEST_F(ClimateStateTest, HumidityRowsAreComputedFromTheZoneRecord)
{
    ClimateTestView& v = MakeView("Т1");
    THotClimate& s = v.State();
    const int base = 72 + 590; // zone 2
    PutLE(s, base + 2, 2240);  // 22.40 °C
    PutLE(s, base + 14, 7500); // 75.00 %
    PutLE(s, base + 26, 1800); // leaf 18.00 °C
    EXPECT_NEAR(Number(s, 2, 45), AbsHumidity(2240, 7500) / 100.0, 1e-9);
    EXPECT_NEAR(Number(s, 2, 46), HumidityDeficit(2240, 7500) / 100.0, 1e-9);
    EXPECT_NEAR(Number(s, 2, 47), HumidityDeficit(1800, 7500) / 100.0, 1e-9);
    EXPECT_NEAR(Number(s, 2, 48), DewPoint(2240, 7500) / 100.0, 1e-9);
    // Zone 1 holds nothing: every computed row is 0 there.
    EXPECT_EQ(Number(s, 1, 45), 0);
}

TEST_F(ClimateStateTest, The864ImageComputesFromItsOwnOffsets)
{
    ClimateTestView& v = MakeView("Т1", 2, true);
    THotClimate& s = v.State();
    ASSERT_TRUE(s.Is864());
    EXPECT_EQ(s.DataSize, 14172);
    const int base = 72 + 602; // zone 2
    PutLE(s, base + 2, 2240);
    PutLE(s, base + 20, 7000);
    PutLE(s, base + 62, 1900);
    PutLE(s, base + 26, 8000);
    EXPECT_NEAR(Number(s, 2, 64), AbsHumidity(1900, 8000) / 100.0, 1e-9); // kind 1
    EXPECT_NEAR(Number(s, 2, 65), AbsHumidity(2240, 7000) / 100.0, 1e-9); // kind 5
    // The heat rows are the ones the 864 table names.
    EXPECT_EQ(Text(s, 2, 150), "0 МВт");
    EXPECT_EQ(Text(s, 0, 150), "Тепловая мощность");
    // Actuator rows begin at 156.
    Number(s, 1, 155);
    EXPECT_EQ(Cells().CellFontColor, kKeepColor);
    Number(s, 1, 156);
    EXPECT_EQ(Cells().CellFontColor, 0x008000);
}

TEST_F(ClimateStateTest, ActuatorRowsAreColouredByState)
{
    ClimateTestView& v = MakeView("Т1");
    THotClimate& s = v.State();
    const ParamSeed& valve = kHotVQParams[137]; // row 138, valve position in percent
    s.Image()[72 + valve.Index] = 40;
    Number(s, 1, 138);
    EXPECT_EQ(Cells().CellFontColor, 0x0000FF);
    Number(s, 2, 138);
    EXPECT_EQ(Cells().CellFontColor, 0x008000);
    Number(s, 1, 21);
    EXPECT_EQ(Cells().CellFontColor, kKeepColor);
}

TEST_F(ClimateStateTest, SmoothingDrawsTheShownAirTemperatureToTheHeldOne)
{
    ClimateTestView& v = MakeView("Т1");
    THotClimate& s = v.State();
    PutLE(s, 72 + 5, 2150);  // row 28, kind 23: control air temperature 21.5
    PutLE(s, 72 + 88, 2200); // held 22.0
    QString text;
    EXPECT_NEAR(s.Value(kModeFormat, 1, 28, text), 21.5, 1e-9);
    const QString measured = text;
    ClimateEnv().SmoothFactor = 1;
    EXPECT_NEAR(s.Value(kModeFormat, 1, 28, text), 22.0 - 0.25, 1e-9);
    EXPECT_EQ(text, measured);
    // More than a degree away: shown as measured.
    PutLE(s, 72 + 88, 2500);
    EXPECT_NEAR(s.Value(kModeFormat, 1, 28, text), 21.5, 1e-9);
}

TEST_F(ClimateStateTest, HeatPowerAddsTheCircuitsWhosePumpRuns)
{
    ClimateTestView& v = MakeView("Т1");
    THotClimate& s = v.State();
    // All pumps off.
    EXPECT_EQ(Number(s, 1, 131), 0);
    EXPECT_EQ(Text(s, 1, 131), "0 МВт");

    PutLE(s, 72 + 2, 2000);  // air 20
    PutLE(s, 72 + 62, 600); // circuit 1 supply 60.0 (row 31, tenths)
    v.WarmGroupConfig->SetCell(3, 1, 100); // zone 1 circuit 1: 100 m of pipe
    v.WarmGroupConfig->SetCell(4, 1, 51);
    const ParamSeed& pump = kHotVQParams[139]; // row 140: pump of circuit 1
    ASSERT_EQ(pump.Format, 21);
    s.Image()[size_t(72 + pump.Index)] |= uint8_t(1u << (pump.Unit[0] - '0'));
    EXPECT_NEAR(Number(s, 1, 131), Table2DValue(40, 100, 51), 1e-9);
    // Zone 2's pumps are off.
    EXPECT_EQ(Number(s, 2, 131), 0);
}

TEST_F(ClimateStateTest, HeatRemovalUsesTheSettingsAndOutdoorValues)
{
    ClimateTestView& v = MakeView("Т1");
    THotClimate& s = v.State();
    PutLE(s, 72 + 2, 2000); // air 20
    PutLE(s, 1, 1000);      // outdoor 10
    PutLE(s, 4, 100);       // sun 100
    for (int r = 1; r <= 5; ++r)
        v.SettingsBlock->SetSetting(1, r, 10.0 * r);
    EXPECT_NEAR(Number(s, 1, 132), v.SettingsBlock->HeatRemoval(1, 10, 100), 1e-12);
    EXPECT_GT(Number(s, 1, 132), 0);
}

TEST_F(ClimateStateTest, PostReadWritesTheFirstSixtyBytesBack)
{
    ClimateTestView& v = MakeView("Т1");
    THotClimate& s = v.State();
    s.Image()[0] = 7;
    s.Image()[54] = 1;
    s.Image()[55] = 1;
    PutLE(s, 66, 720); // clock in step with the PC
    ComputeSunRiseSet(clock.Now(), SiteSettings{});
    s.PostRead();
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].block, &s);
    EXPECT_EQ(services.requests[0].cmd, kCmdWrite);
    EXPECT_EQ(services.requests[0].offset, 0);
    EXPECT_EQ(s.WriteLen, 60);
    EXPECT_EQ(s.Image()[0], 0);
    // Without a boiler-room view both flags are sent as 0.
    EXPECT_EQ(s.Image()[54], 0);
    EXPECT_EQ(s.Image()[55], 0);
    EXPECT_EQ(s.Word(42), MinuteOfTheDay(SunRise()));
    EXPECT_EQ(s.Word(44), MinuteOfTheDay(SunSet()));
    EXPECT_GT(s.Word(44), s.Word(42));
}

TEST_F(ClimateStateTest, ArchiveViewNeverWritesBackNorChecksTheClock)
{
    ClimateTestView& v = MakeView("Т1");
    v.DataDir = QStringLiteral("/tmp/arch");
    PutLE(v.State(), 66, 100);
    v.State().PostRead();
    EXPECT_TRUE(services.requests.empty());
    EXPECT_TRUE(services.confirms.isEmpty());
}

// A block that answers fixed numbers, standing in for a boiler-room view's
// panels and input/output blocks.
class FixedAnswers : public TBlock {
public:
    FixedAnswers(TFController& view, std::map<std::pair<int, int>, double> cells)
        : TBlock(view), cells_(std::move(cells))
    {
    }
    void Init() override
    {
        ParamCount = 700;
        ColCount = 150;
        DataSize = 4;
    }
    double GetValue(uint8_t, int32_t col, int32_t param, QString& text) override
    {
        const auto it = cells_.find({col, param});
        text = QStringLiteral("x");
        return it == cells_.end() ? 0 : it->second;
    }

private:
    std::map<std::pair<int, int>, double> cells_;
};

TEST_F(ClimateStateTest, BoilerRoomFlagsOfZoneOne)
{
    ClimateTestView& v = MakeView("Т1");
    TestView boiler;
    auto& panels = boiler.CreateBlock<FixedAnswers>(std::map<std::pair<int, int>, double>{{{3, 1}, 1}});
    auto& mech = boiler.CreateBlock<FixedAnswers>(std::map<std::pair<int, int>, double>{{{1, 218}, 1}});
    panels.SetValid(true);
    mech.SetValid(true);
    int asked = 0;
    ClimateEnv().FirstBoilerRoom = [&]() -> std::optional<BoilerRoomBlocks> {
        ++asked;
        return BoilerRoomBlocks{&panels, &mech};
    };
    PutLE(v.State(), 66, 720);

    // Zone 1 lit from panel 3, CO2 from generator 2 (row 2 x 2 + 214).
    v.WarmGroupConfig->SetCell(1, 25, 3);
    v.WarmGroupConfig->SetCell(1, 21, 2);
    v.State().PostRead();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(v.State().Image()[54], 1);
    EXPECT_EQ(v.State().Image()[55], 1);

    // Another panel and generator: both off.
    v.WarmGroupConfig->SetCell(1, 25, 4);
    v.WarmGroupConfig->SetCell(1, 21, 1);
    v.State().PostRead();
    EXPECT_EQ(v.State().Image()[54], 0);
    EXPECT_EQ(v.State().Image()[55], 0);
}

TEST_F(ClimateStateTest, WindSensorValuesReplaceTheControllers)
{
    ClimateTestView& v = MakeView("Т1");
    THotClimate& s = v.State();
    s.Image()[9] = 0x21;
    s.Image()[12] = 0x01;
    ClimateEnv().WindSensor = [](double& speed, double& direction) {
        speed = 3.456;
        direction = 271.6;
        return true;
    };
    v.DataDir = QStringLiteral("/tmp/arch"); // stops after the wind step
    s.PostRead();
    EXPECT_EQ(s.Image()[9], 0);
    EXPECT_EQ(s.Image()[12], 0);
    EXPECT_EQ(s.Word(7), 346);
    EXPECT_EQ(s.Word(10), 272);
}

TEST_F(ClimateStateTest, ZoneHeatPowerIsStoredForTheFirstFourZones)
{
    ClimateTestView& v = MakeView("Т1", 5);
    v.ZoneHeatPower.fill(-1);
    v.State().PostRead();
    for (int z = 1; z <= 4; ++z)
        EXPECT_EQ(v.ZoneHeatPower[size_t(z)], 0) << z;
    EXPECT_EQ(v.ZoneHeatPower[5], -1);
}

// ---- Shared outdoor values ----

TEST_F(ClimateStateTest, GoodOutdoorValuesArePublishedAndTakenOverForTenMinutes)
{
    ClimateTestView& a = MakeView("Первая");
    ClimateTestView& b = MakeView("Вторая");
    PutLE(a.State(), 66, 720);
    PutLE(b.State(), 66, 720);
    PutLE(a.State(), 1, -550); // outdoor -5.5, good
    PutLE(a.State(), 4, 420);  // sun, good
    PutLE(a.State(), 46, 900); // accumulated sun
    a.State().Image()[6] = 0x01; // sun status: faulty, so not published
    a.State().DataTime = clock.Now();
    a.State().PostRead();

    const TWeatherValue& w = WeatherShare()[0];
    EXPECT_EQ(w.ValueHi, 0xFD);
    EXPECT_EQ(w.ValueLo, 0xDA);
    EXPECT_EQ(w.Time, clock.Now());
    EXPECT_EQ(w.Source, "Первая");
    EXPECT_TRUE(Ctx().WeatherPublished);
    EXPECT_EQ(WeatherShare()[1].Time, 0);

    struct Case {
        double minutesLater;
        bool takenOver;
    };
    for (const Case c : {Case{9.99, true}, Case{10, false}, Case{11, false}}) {
        SCOPED_TRACE(c.minutesLater);
        clock.Set(kNow + c.minutesLater / 1440);
        PutLE(b.State(), 1, 1234);
        b.State().Image()[3] = 0x10; // faulty
        b.State().PostRead();
        EXPECT_EQ(b.State().Word(1), c.takenOver ? -550 : 1234);
        // Low byte first in the taker's image.
        if (c.takenOver) {
            EXPECT_EQ(b.State().Image()[1], 0xDA);
            EXPECT_EQ(b.State().Image()[2], 0xFD);
        }
        EXPECT_EQ(b.State().Image()[3], 0x10);
    }
}

TEST_F(ClimateStateTest, SunIsPublishedWithTheAccumulatedSun)
{
    ClimateTestView& a = MakeView("Первая");
    ClimateTestView& b = MakeView("Вторая");
    PutLE(a.State(), 66, 720);
    PutLE(b.State(), 66, 720);
    PutLE(a.State(), 4, 420);
    PutLE(a.State(), 46, 900);
    a.State().PostRead();
    EXPECT_EQ(WeatherShare()[15].ValueHi << 8 | WeatherShare()[15].ValueLo, 900);
    b.State().Image()[6] = 0x01;
    b.State().PostRead();
    EXPECT_EQ(b.State().Word(4), 420);
    EXPECT_EQ(b.State().Word(46), 900);
}

// ---- Clock check ----

struct ClockCase {
    const char* what;
    int pcMinute;
    int controllerMinute;
    bool autoSync;
    bool answer;
    bool asked;
    bool corrected;
};

TEST_F(ClimateStateTest, ClockCheck)
{
    const ClockCase cases[] = {
        {"9 minutes apart", 12 * 60 + 14, 12 * 60 + 5, false, true, false, false},
        {"10 minutes apart, operator agrees", 12 * 60 + 15, 12 * 60 + 5, false, true, true, true},
        {"10 minutes apart, operator refuses", 12 * 60 + 15, 12 * 60 + 5, false, false, true, false},
        {"automatic synchronisation", 12 * 60 + 15, 12 * 60 + 5, true, false, false, true},
        {"just after midnight", 10, 600, false, true, false, false},
        {"just before midnight", 23 * 60 + 50, 600, false, true, false, false},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClimateTestView& v = MakeView("Т1");
        THotClimate& s = v.State();
        clock.Set(EncodeDateTime(2024, 3, 7, c.pcMinute / 60, c.pcMinute % 60, 0));
        PutLE(s, 66, int16_t(c.controllerMinute));
        Ctx().Switches.mnAutoSynxTime = c.autoSync;
        services.confirmAnswer = c.answer;
        services.Clear();
        s.CheckClock();
        EXPECT_EQ(services.confirms.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(services.confirms[0],
                      Msg(10) + "Время контроллера <Т1> отличается от ПК." + Msg(321));
        }
        EXPECT_FALSE(ClockQuestionOpen(v));
        if (c.corrected) {
            ASSERT_EQ(services.requests.size(), 1u);
            EXPECT_EQ(s.Image()[0], 128);
            EXPECT_EQ(s.Word(66), c.pcMinute);
            EXPECT_EQ(s.Image()[68], 7); // day first in this model
            EXPECT_EQ(s.Image()[69], 3);
            EXPECT_EQ(s.Image()[70], 24);
            EXPECT_EQ(s.WriteLen, 60);
            ASSERT_EQ(services.events.size(), 1u);
            EXPECT_EQ(services.events[0].text, "Коррекция времени в контроллере");
        } else {
            EXPECT_TRUE(services.requests.empty());
            EXPECT_EQ(s.Word(66), c.controllerMinute);
        }
        views_.clear();
    }
}

// Services whose questions stay on screen until the test answers them, as
// the program's do; a modal question (ConfirmOk) fails the test.
struct LaterServices : RecordingServices {
    struct Question {
        const void* key;
        QString text;
        std::function<void(bool)> answered;
    };
    std::vector<Question> asked;
    std::vector<const void*> closed;
    void AskLater(const void* key, const QString& text, bool, std::function<void(bool)> answered,
                  const TFController* = nullptr) override
    {
        asked.push_back({key, text, std::move(answered)});
    }
    void CloseQuestion(const void* key) override { closed.push_back(key); }
    bool ConfirmOk(const QString& text, const TFController* = nullptr) override
    {
        ADD_FAILURE() << "a modal question: " << text.toStdString();
        return false;
    }
};

// The question does not hold the read: the post-read ends, one question per
// controller stays up however many reads find the clock off, the answer
// sends the correction with the time of the answer, and a read that finds
// the clock right takes the question away.
TEST_F(ClimateStateTest, ClockQuestionWaitsForNobodyAndIsNeverStacked)
{
    LaterServices later;
    ScopedServices installed(later);
    clock.Set(EncodeDateTime(2024, 3, 7, 12, 0, 0));
    ClimateTestView& v = MakeView("Т1");
    ClimateTestView& other = MakeView("Т2");
    PutLE(v.State(), 66, 100);
    PutLE(other.State(), 66, 100);
    EXPECT_FALSE(v.State().CheckClock());
    EXPECT_FALSE(v.State().CheckClock());
    EXPECT_FALSE(other.State().CheckClock());
    ASSERT_EQ(later.asked.size(), 2u) << "one question per controller";
    EXPECT_TRUE(later.requests.empty());
    EXPECT_TRUE(ClockQuestionOpen(v));
    EXPECT_EQ(v.State().Word(66), 100) << "nothing written before the answer";

    // Answered a minute later: the next read that still finds the clock off
    // sends the correction, with the minute of that read.
    clock.Set(EncodeDateTime(2024, 3, 7, 12, 1, 0));
    later.asked[0].answered(true);
    EXPECT_TRUE(later.requests.empty());
    EXPECT_FALSE(ClockQuestionOpen(v));
    EXPECT_TRUE(v.State().CheckClock());
    ASSERT_EQ(later.asked.size(), 2u) << "not asked again";
    ASSERT_EQ(later.requests.size(), 1u);
    EXPECT_EQ(later.requests[0].block, &v.State());
    EXPECT_EQ(later.requests[0].cmd, kCmdWrite);
    EXPECT_EQ(v.State().Image()[0], 128);
    EXPECT_EQ(v.State().Word(66), 12 * 60 + 1);

    // The other controller's clock is right by the next read: its question
    // goes, and a late answer sends nothing.
    PutLE(other.State(), 66, 12 * 60 + 1);
    EXPECT_FALSE(other.State().CheckClock());
    ASSERT_EQ(later.closed.size(), 1u);
    EXPECT_EQ(later.closed[0], later.asked[1].key);
    later.asked[1].answered(true);
    EXPECT_EQ(later.requests.size(), 1u);
    views_.clear();
}

TEST_F(ClimateStateTest, IsDayBetweenSunriseAndSunset)
{
    ClimateTestView& v = MakeView("Т1");
    PutLE(v.State(), 42, 360);
    PutLE(v.State(), 44, 1200);
    for (auto [t, day] : {std::pair{361, false}, {362, true}, {1199, true}, {1200, false}}) {
        PutLE(v.State(), 66, int16_t(t));
        EXPECT_EQ(v.State().IsDay(), day) << t;
    }
}

TEST_F(ClimateStateTest, SensorFaultsGoToTheJournal)
{
    ClimateTestView& v = MakeView("Т1", 2);
    THotClimate& s = v.State();
    s.Image()[72 + 590 + 16] = 0x20; // zone 2 humidity (row 22): failed
    s.Image()[72 + 22] = 0x08;       // zone 1 inside light (row 23): below tolerance
    s.LogSensorFaults();
    ASSERT_EQ(services.events.size(), 2u);
    EXPECT_EQ(services.events[0].text, "Зона 2 Относит влажность воздуха-Отказ датчика");
    EXPECT_EQ(services.events[0].reserved, 0xFF00FF);
    EXPECT_EQ(services.events[1].text, "Зона 1 Внутренняя освещенность-Ниже допуска");
    EXPECT_EQ(services.events[1].reserved, 0xFF0000);
    EXPECT_EQ(services.events[1].ctrName, "Т1");
}

TEST_F(ClimateStateTest, TreeGroupsRowsByZoneAndHidesAbsentRows)
{
    ClimateTestView& v = MakeView("Т1", 2);
    QStandardItemModel tree;
    v.State().AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* root = tree.item(0);
    EXPECT_EQ(root->text(), "Т1");
    ASSERT_GE(root->rowCount(), 2);
    EXPECT_EQ(root->child(0)->text(), Msg(235));
    EXPECT_EQ(root->child(0)->rowCount(), 20);
    EXPECT_EQ(root->child(1)->text(), Msg(236) + " Зона 1");

    // With a configuration saying zone 1 has no air temperature sensor
    // system, the rows bound to it leave zone 1's tree.
    v.ConfigBlock->SetValid(true);
    QStandardItemModel again;
    v.State().AddToTree(again);
    int rows = 0;
    for (int g = 0; g < again.item(0)->rowCount(); ++g)
        rows += again.item(0)->child(g)->rowCount();
    EXPECT_LT(rows, 20 + 2 * 168);
}

} // namespace
} // namespace vz::testing
