// The shared weather table read alike by every view that uses it: for each
// view that publishes a record and each view that takes it over when its own
// sensor fails, the reader's own row shows, after the take-over, the number
// the publisher's own row shows. The views are the real ones on invented
// images: the climate controllers (37, 714, 863 in both sets, 852U, 852S),
// the irrigation mixers (714, 852), the lettuce line, the drain, the boiler
// room and the weather station.
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_link_support.h"
#include "vizirad/views/climate/climate_gather.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climview_forms.h"
#include "vizirad/views/climate/climview_views.h"
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/boiler_climate.h"
#include "vizirad/views/plant/boiler_views.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/meteo_view.h"
#include "vizirad/views/plant/mixer_views.h"
#include "vizirad/views/plant/salat_blocks.h"
#include "vizirad/views/plant/salat_views.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/test_util.h"

namespace vz {
namespace {

// What each publisher's own row reads, in numbers every row can show.
const std::map<int, double> kReadings = {
    {kWeatherOutdoorTemp, -7.3}, {kWeatherSun, 412}, {2, 5.6},           {3, 225},
    {4, 3},                      {5, 83.5},          {kWeatherSunSum, 1234},
};

// The raw word of a number in a row of the value type.
uint16_t RawOf(uint8_t format, double value)
{
    const int scale = format == 9 || format == 11 ? 100 : format == 12 ? 10 : 1;
    return uint16_t(int16_t(std::lround(value * scale)));
}

void PutRaw(TBlock& block, int pos, uint16_t word, bool lowFirst)
{
    const auto img = block.Image();
    img[size_t(pos)] = uint8_t(lowFirst ? word & 0xFF : word >> 8);
    img[size_t(pos + 1)] = uint8_t(lowFirst ? word >> 8 : word & 0xFF);
}

// The first row of the block at the data offset.
int32_t RowAt(const TBlock& block, int32_t offset)
{
    for (int32_t row = 1; row <= block.ParamCount; ++row)
        if (const TParamDef* def = block.ParamDef(row); def && def->Index == offset)
            return row;
    return 0;
}

// The number the row shows (a reader's failed sensor keeps its status, so
// the cell may count as without data all the same).
double ShownNumber(TBlock& block, int32_t row)
{
    QString text;
    const double v = block.Value(kModeFormat, 1, row, text);
    EXPECT_FALSE(text.isEmpty()) << block.Owner->DisplayName().toStdString() << " row " << row;
    return v;
}

// One view's side of the table: the records it publishes and takes over, and
// the row that shows each.
class Side {
public:
    virtual ~Side() = default;
    virtual std::set<int> Publishes() const = 0;
    virtual std::set<int> Takes() const = 0;
    // Its own good reading of the record.
    virtual void Put(int record, double value) = 0;
    // A read with every own sensor good: it publishes.
    virtual void ReadGood() = 0;
    // A read with its own sensors failed: it takes records over.
    virtual void ReadFailed() = 0;
    virtual double Shown(int record) = 0;
    TDateTime readAt = 0; // the time of its reads

protected:
    // The controller's identity: its type, identity bytes and model.
    static TControllerId Identity(uint8_t type, uint8_t id1 = 0, uint8_t id2 = 0, uint8_t id3 = 0,
                                  uint8_t model = 0)
    {
        TControllerId id;
        id.Type = type;
        id.Id1 = id1;
        id.Id2 = id2;
        id.Id3 = id3;
        id.Model = model;
        return id;
    }
    // A view of the class named and set up for the identity.
    template <class V>
    static std::unique_ptr<V> MakeView(const QString& name, const TControllerId& id)
    {
        auto v = std::make_unique<V>();
        v->SetName(name);
        v->Setup(id);
        return v;
    }
};

// The climate controllers: records 0..5 in state rows 1..6 (a value, its
// status byte two on), the sun's sum in row 12.
class ClimateSide : public Side {
public:
    ClimateSide(std::unique_ptr<TFClimatView> v, char type, uint8_t id1, bool is37)
        : view(std::move(v)), is37_(is37)
    {
        view->SetName(QStringLiteral("Климат %1").arg(QChar(type)));
        view->NetNumber = 1;
        view->Setup(Identity(uint8_t(type), id1, 0, 0, 2));
        // An archive view: the read shares its weather but writes nothing.
        view->DataDir = QStringLiteral("archive");
        state().SetValid(true);
    }
    std::set<int> Publishes() const override { return {0, 1, 2, 3, 4, 5, kWeatherSunSum}; }
    std::set<int> Takes() const override
    {
        if (is37_)
            return {kWeatherSunSum};
        return {0, 1, 2, 3, 4, 5, kWeatherSunSum};
    }
    void Put(int record, double value) override
    {
        const TParamDef* def = state().ParamDef(Row(record));
        ASSERT_NE(def, nullptr);
        PutRaw(state(), def->Index, RawOf(def->Format, value), view->SwapBytes);
    }
    void ReadGood() override { Read(0); }
    void ReadFailed() override
    {
        for (int r : Takes())
            Put(r, 0);
        Read(0x01);
    }
    double Shown(int record) override { return ShownNumber(state(), Row(record)); }

    std::unique_ptr<TFClimatView> view;

private:
    TBlock& state() { return *view->Blocks[0]; }
    static int32_t Row(int record) { return record == kWeatherSunSum ? 12 : record + 1; }
    void Read(uint8_t status)
    {
        for (int i = 0; i <= 10; ++i)
            state().Image()[size_t(3 + 3 * i)] = status;
        state().DataTime = readAt;
        state().PostRead();
    }
    bool is37_;
};

// The irrigation mixers: the sun at bytes 1..2 and in the measured row at
// 72, the sum at 4; bit 0 of byte 3 set when the sun comes from the PC.
class MixerSide : public Side {
public:
    template <class V>
    static std::unique_ptr<MixerSide> Make(uint8_t type)
    {
        auto side = std::make_unique<MixerSide>();
        side->view = MakeView<V>(QStringLiteral("Смеситель %1").arg(type), Identity(type, 8, 8, 4, 8));
        side->state().SetValid(true);
        return side;
    }
    std::set<int> Publishes() const override { return {kWeatherSun, kWeatherSunSum}; }
    std::set<int> Takes() const override { return {kWeatherSun, kWeatherSunSum}; }
    void Put(int record, double value) override
    {
        const int32_t row = Row(record);
        ASSERT_GT(row, 0);
        const TParamDef* def = state().ParamDef(row);
        const uint16_t word = RawOf(def->Format, value);
        PutRaw(state(), def->Index, word, view->SwapBytes);
        if (record == kWeatherSun)
            PutRaw(state(), 1, word, view->SwapBytes);
    }
    void ReadGood() override { Read(0); }
    void ReadFailed() override
    {
        Put(kWeatherSun, 0);
        Put(kWeatherSunSum, 0);
        Ctx().Switches.mnTransferSun = true;
        Read(1);
        Ctx().Switches.mnTransferSun = false;
    }
    double Shown(int record) override { return ShownNumber(state(), Row(record)); }

    std::unique_ptr<TFMixerBase> view;

private:
    TBlock& state() { return *view->Blocks[0]; }
    int32_t Row(int record) { return RowAt(state(), record == kWeatherSun ? 72 : 4); }
    void Read(uint8_t byte3)
    {
        state().Image()[3] = byte3;
        state().Image()[74] = 0; // the sun sensor is there
        state().DataTime = readAt;
        state().PostRead();
    }
};

// The lettuce line: the sun at bytes 1..2 and as sensor 6 at 50; its sum
// at 4..5 is shown by no row.
class SalatSide : public Side {
public:
    SalatSide()
    {
        view = MakeView<TFSalat>(QStringLiteral("Салат"), Identity('L', 8, 16, 10));
        state().SetValid(true);
    }
    std::set<int> Publishes() const override { return {kWeatherSun}; }
    std::set<int> Takes() const override { return {kWeatherSun}; }
    void Put(int, double value) override
    {
        const uint16_t word = RawOf(salat::Sensor(salat::kSunSensor).type, value);
        PutRaw(state(), 50, word, false);
        PutRaw(state(), 1, word, false);
    }
    void ReadGood() override { Read(0); }
    void ReadFailed() override
    {
        Put(kWeatherSun, 0);
        Read(1);
    }
    // Row 1 + s shows sensor s measured.
    double Shown(int) override { return ShownNumber(state(), 1 + salat::kSunSensor); }

    std::unique_ptr<TFSalat> view;

private:
    TBlock& state() { return *view->Blocks[0]; }
    void Read(uint8_t byte3)
    {
        state().Image()[3] = byte3;
        state().DataTime = readAt;
        state().PostRead();
    }
};

// The drain takes the sun into its row "Мощность солнца" at 72.
class DrainSide : public Side {
public:
    DrainSide()
    {
        view = MakeView<TFDrain736>(QStringLiteral("Дренаж"), Identity(91));
        state().SetValid(true);
    }
    std::set<int> Publishes() const override { return {}; }
    std::set<int> Takes() const override { return {kWeatherSun}; }
    void Put(int, double) override {}
    void ReadGood() override {}
    void ReadFailed() override
    {
        PutRaw(state(), 72, 0, false);
        Ctx().Switches.mnTransferSun = true;
        state().DataTime = readAt;
        state().PostRead();
        Ctx().Switches.mnTransferSun = false;
    }
    double Shown(int) override { return ShownNumber(state(), RowAt(state(), 72)); }

    std::unique_ptr<TFDrain736> view;

private:
    TBlock& state() { return *view->Blocks[0]; }
};

// The boiler room shows no row of the sun: what it shows the controller is
// the word it writes at 41..42 (low byte first), in whole W/m2.
class BoilerRoomSide : public Side {
public:
    BoilerRoomSide()
    {
        view = MakeView<TFBoilerIPC>(QStringLiteral("Котельная"), Identity(61, 1, 1));
        state().SetValid(true);
    }
    std::set<int> Publishes() const override { return {}; }
    std::set<int> Takes() const override { return {kWeatherSun}; }
    void Put(int, double) override {}
    void ReadGood() override {}
    void ReadFailed() override
    {
        PutRaw(state(), 41, 0, true);
        state().DataTime = readAt;
        state().PostRead();
    }
    double Shown(int) override
    {
        const auto img = state().Image();
        return double(int16_t(img[41] | img[42] << 8));
    }

    std::unique_ptr<TFBoilerIPC> view;

private:
    TBlock& state() { return *view->Blocks[0]; }
};

// The weather station: a cell of value and minute stamp per record.
class MeteoSide : public Side {
public:
    MeteoSide()
    {
        view = MakeView<TFMeteo>(QStringLiteral("Метео"), Identity(82));
    }
    std::set<int> Publishes() const override { return {0, 1, 2, 3, 4, 5, kWeatherSunSum}; }
    std::set<int> Takes() const override { return {0, 1, 2, 3, 4, 5, kWeatherSunSum}; }
    void Put(int record, double value) override
    {
        const int32_t row = Row(record);
        ASSERT_GT(row, 0);
        const int o = meteo::WeatherCells()[size_t(row - 1)].Offset;
        PutRaw(block(), o, RawOf(block().ParamDef(row)->Format, value), false);
        PutRaw(block(), o + 2, uint16_t(MinuteOfTheDay(readAt)), false);
    }
    void ReadGood() override { Merge(); }
    void ReadFailed() override
    {
        for (int r : Takes())
            PutRaw(block(), meteo::WeatherCells()[size_t(Row(r) - 1)].Offset + 2, 0, false);
        Merge();
    }
    double Shown(int record) override { return ShownNumber(block(), Row(record)); }

    std::unique_ptr<TFMeteo> view;

private:
    THotMeteo& block() { return *view->HotBlock; }
    static int32_t Row(int record)
    {
        for (int row = 1; row <= meteo::kWeatherRows; ++row)
            if (meteo::WeatherCells()[size_t(row - 1)].Slot == record)
                return row;
        return 0;
    }
    void Merge()
    {
        block().DataTime = readAt;
        block().MergeShared(Clock::Now(), false, 0, 0);
    }
};

struct Family {
    const char* name;
    const char* id;   // the name as a test's name may hold it
    std::function<std::unique_ptr<Side>()> make;
};

class WeatherShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetClimateShared();
        boiler::ResetBoilerClimate();
        InstallBoilerClimateLink();
        SetMixerHost(&mixerHost);
    }
    void TearDown() override
    {
        SetMixerHost(nullptr);
        DestroyHandClimForm();
        DestroyStrategyForm();
        boiler::ResetBoilerClimate();
        ResetClimateShared();
        ResetSharedTables();
    }

    QTemporaryDir home;
    testsupport::EnvGuard homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    RecordingServices services;
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2026, 3, 1, 10, 0, 0)};
    ScopedClock scopedClock{clock};
    QObject linkContext;
    QuietDisplay display;
    PortLink link{display, std::make_unique<QueuedInvoker>(&linkContext)};
    // The program's host: the mixers, the drain and the station reach the
    // shared table through it.
    LinkMixerHost mixerHost{link};
};

template <class V>
std::function<std::unique_ptr<Side>()> Climate(char type, uint8_t id1 = 0, bool is37 = false)
{
    return [=] { return std::make_unique<ClimateSide>(std::make_unique<V>(), type, id1, is37); };
}

// Every family that takes the weather, as the program makes each one.
const std::vector<Family>& Families()
{
    static const std::vector<Family> families = {
        {"37", "climate37", Climate<TFClimat37>('A', 0, true)},
        {"714", "climate714", Climate<TFClimat714>('C')},
        {"863", "climate863", Climate<TFClimat863>('E')},
        {"863, 864 set", "climate863_864set", Climate<TFClimat863>('E', 4)},
        {"852U", "climate852U", Climate<TFClimat852U>('G', 1)},
        {"852S", "climate852S", Climate<TFClimat852S>('H', 4)},
        {"mixer 714", "mixer714", [] { return MixerSide::Make<TFMixer714>(22); }},
        {"mixer 852", "mixer852", [] { return MixerSide::Make<TFMixer852>(25); }},
        {"lettuce", "lettuce", [] { return std::make_unique<SalatSide>(); }},
        {"drain", "drain", [] { return std::make_unique<DrainSide>(); }},
        {"boiler room", "boilerRoom", [] { return std::make_unique<BoilerRoomSide>(); }},
        {"weather station", "weatherStation", [] { return std::make_unique<MeteoSide>(); }},
    };
    return families;
}

// One publisher a case: each pair builds two views anew, and all the pairs
// in one case took longer than a case's limit on a loaded machine.
class WeatherShareEveryReader : public WeatherShareTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WeatherShareEveryReader, ShowsWhatThePublisherShows)
{
    const Family& p = Families()[GetParam()];
    const TDateTime now = Clock::Now();
    int pairs = 0;
    for (const Family& r : Families()) {
        if (&p == &r)
            continue;
        std::unique_ptr<Side> publisher = p.make();
        std::unique_ptr<Side> reader = r.make();
        std::set<int> records;
        for (int record : publisher->Publishes())
            if (reader->Takes().count(record))
                records.insert(record);
        if (records.empty())
            continue;
        SCOPED_TRACE(std::string(p.name) + " -> " + r.name);
        ResetWeatherShare();
        publisher->readAt = now - 1.0 / 1440;
        for (int record : publisher->Publishes())
            publisher->Put(record, kReadings.at(record));
        publisher->ReadGood();
        reader->readAt = now;
        reader->ReadFailed();
        for (int record : records) {
            const double published = publisher->Shown(record);
            EXPECT_NEAR(published, kReadings.at(record), 1e-9) << "record " << record;
            EXPECT_NEAR(reader->Shown(record), published, 1e-9) << "record " << record;
        }
        ++pairs;
    }
    if (pairs == 0)
        GTEST_SKIP() << p.name << " publishes no record another family takes";
}

INSTANTIATE_TEST_SUITE_P(Publishers, WeatherShareEveryReader, ::testing::Range<std::size_t>(0, Families().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Families()[info.param].id);
                         });

// Some family publishes a record another family takes: the cases above
// compare something.
TEST_F(WeatherShareTest, SomeFamilyPublishesARecordAnotherTakes)
{
    std::vector<std::pair<std::set<int>, std::set<int>>> published;
    for (const Family& f : Families()) {
        const std::unique_ptr<Side> side = f.make();
        published.emplace_back(side->Publishes(), side->Takes());
    }
    int pairs = 0;
    for (std::size_t p = 0; p < published.size(); ++p)
        for (std::size_t r = 0; r < published.size(); ++r)
            if (p != r)
                for (int record : published[p].first)
                    pairs += int(published[r].second.count(record) > 0);
    EXPECT_GT(pairs, 0);
}

// The record's meaning is one: the weather station, which keeps every
// record in its rows as they are, gives each row the record's value type.
TEST_F(WeatherShareTest, TheStationsRowsAreTheRecordsValueTypes)
{
    MeteoSide station;
    for (int row = 1; row <= meteo::kWeatherRows; ++row) {
        const int record = meteo::WeatherCells()[size_t(row - 1)].Slot;
        const WeatherRecordMeaning* meaning = WeatherRecordOf(record);
        ASSERT_NE(meaning, nullptr) << record;
        const TParamDef* def = station.view->HotBlock->ParamDef(row);
        EXPECT_EQ(def->Format, meaning->format) << def->Name.toStdString();
        EXPECT_EQ(def->Unit, QString::fromUtf8(meaning->unit)) << def->Name.toStdString();
    }
}

// A conversion clamps a value its target cannot hold rather than wrapping.
TEST(WeatherScale, ConvertsBetweenValueTypesAndClamps)
{
    EXPECT_EQ(ToWeatherScale(4, 13, 3), 300);
    EXPECT_EQ(FromWeatherScale(4, 13, 300), 3);
    EXPECT_EQ(FromWeatherScale(4, 13, 149), 1);
    EXPECT_EQ(ToWeatherScale(4, 13, 400), 32767);
    EXPECT_EQ(ToWeatherScale(4, 13, uint16_t(-400)), uint16_t(-32768));
    // Equal value types keep the word as it is.
    EXPECT_EQ(ToWeatherScale(0, 11, 0xFE0C), 0xFE0C);
    EXPECT_EQ(FromWeatherScale(0, 11, 0xFE0C), 0xFE0C);
    EXPECT_EQ(FromWeatherScale(0, 12, uint16_t(-730)), uint16_t(-73));
    // A record no view uses is taken as it is.
    EXPECT_EQ(WeatherRecordOf(12), nullptr);
    EXPECT_EQ(ToWeatherScale(12, 11, 1234), 1234);
}

} // namespace
} // namespace vz
