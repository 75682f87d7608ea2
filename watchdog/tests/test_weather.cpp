// The weather station's frames, their values, the grid and "WM.txt".
#include "watchdog/weather.h"
#include "watchdog/tests/wardel_test_util.h"

#include "platform/ini/ini_file.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <set>

using namespace vz;
using namespace vz::wardel;

namespace {

using Bytes = std::vector<uint8_t>;

// Input reports carrying a byte stream, at most 7 stream bytes each.
std::vector<Bytes> Reports(const Bytes& stream, size_t per = 7)
{
    // Each report is 8 bytes: the count of stream bytes, then the bytes, then zeros. A stream of
    // 16 bytes gives the counts 7, 7 and 2. A value of per above 7 would write past the report.
    std::vector<Bytes> out;
    for (size_t i = 0; i < stream.size(); i += per) {
        const size_t n = std::min(per, stream.size() - i);
        Bytes r(8, 0);
        r[0] = uint8_t(n);
        std::copy(stream.begin() + long(i), stream.begin() + long(i + n), r.begin() + 1);
        out.push_back(r);
    }
    return out;
}

void Feed(WeatherStation& s, const Bytes& stream, size_t per = 7)
{
    for (const Bytes& r : Reports(stream, per))
        s.DeviceData(r.data(), r.size());
}

// A frame of `length` bytes: type, length, then the given bytes from B2 on,
// zeros for the rest.
Bytes MakeFrame(uint8_t type, uint8_t length, std::map<int, uint8_t> bytes)
{
    // The length must be at least 2, and each key below it, since the bytes are set without a
    // range check.
    Bytes f(length, 0);
    f[0] = type;
    f[1] = length;
    for (const auto& [k, v] : bytes)
        f[size_t(k)] = v;
    return f;
}

// Tests feed reports to one station under a clock that moves when told to, then read its stored
// values, its grid or the file it writes into a temporary folder. SetUp fills the grid first,
// since names and ticks come from there. Frame state, idle count and the phase of the meteo ticks
// carry over between the steps of a test.
class StationTest : public ::testing::Test {
protected:
    void SetUp() override { s.FillGrid(); }
    // Sensor rows count from 1, while the array starts at 0.
    int Value(int row) const { return s.SensorValues[size_t(row - 1)]; }
    QString Path() const { return dir.filePath("WM.txt"); }
    // The default "?" marks a missing section or key, so a test can tell it from a stored value.
    QString Read(const QString& section, const QString& key) const { return IniFile::ReadValue(Path(), section, key, "?"); }
    // Two meteo ticks: the second does the file work.
    WeatherStation::FileAction FileTick()
    {
        // The station alternates between skipping and working, so the calls must stay in pairs: a
        // single extra MeteoTick in a test would shift the phase and fail this check.
        EXPECT_EQ(s.MeteoTick(Path()), WeatherStation::FileAction::Skipped);
        return s.MeteoTick(Path());
    }

    FixedClock clock{EncodeDateTime(2024, 5, 6, 12, 0, 0)};
    ScopedClock scoped{clock};
    WeatherStation s;
    QTemporaryDir dir;
};

TEST(SensorTable, Invariants)
{
    ASSERT_EQ(kSensorRows.size(), 13u);
    std::set<QString> keys;
    for (const SensorRow& r : kSensorRows) {
        const QString key = QString::fromUtf16(r.key);
        // The keys name the sections of the file, so a duplicate would make two sensors share one
        // section.
        EXPECT_TRUE(keys.insert(key).second) << key.toStdString();
        // The lengths are counted in CP1251 bytes, where a Cyrillic letter takes one; in UTF-8 it
        // would take two.
        EXPECT_LE(ToCp1251(key).size(), 8);
        EXPECT_LE(ToCp1251(QString::fromUtf16(r.name)).size(), 40);
        EXPECT_LE(ToCp1251(QString::fromUtf16(r.unit)).size(), 8);
        EXPECT_TRUE(r.divisor == 1 || r.divisor == 100);
    }
    EXPECT_EQ(QString::fromUtf16(kSensorRows[kPress - 1].key), "PRESS");
    EXPECT_EQ(QString::fromUtf16(kSensorRows[kUvi - 1].key), "UVI");
}

TEST(OutputReports, FromText)
{
    // The text holds two hex digits per byte, and the second argument fixes the size: missing
    // bytes become zeros and surplus ones are cut off.
    EXPECT_EQ(ReportFromText("00,20,00,08,01", 9), QByteArray::fromHex("002000080100000000"));
    EXPECT_EQ(ReportFromText("00,01,D0", 9), QByteArray::fromHex("0001d0000000000000"));
    EXPECT_EQ(ReportFromText("00,01,d0", 3), QByteArray::fromHex("0001d0"));
    EXPECT_EQ(ReportFromText("00,01,D0", 2), QByteArray::fromHex("0001"));
    // Both "0G" and the lone "7" give a zero byte, not a part of their value.
    EXPECT_EQ(ReportFromText("0G,7", 4), QByteArray::fromHex("00000000"));  // bad digit, cut byte
    EXPECT_EQ(ReportFromText("", 3), QByteArray(3, '\0'));
    EXPECT_TRUE(ReportFromText("00", 0).isEmpty());
    EXPECT_TRUE(ReportFromText("00", -1).isEmpty());
}

TEST_F(StationTest, GridStartsWithNamesAndTickedBoxes)
{
    // One heading row and 13 sensors: sensor row n stands in grid row n + 1, so the first sensor
    // is in grid row 2 and the last in 14.
    EXPECT_EQ(s.Grid().RowCount(), 14);
    EXPECT_EQ(s.Grid().Text(kColName, 1), "Name");
    EXPECT_EQ(s.Grid().Text(kColValue, 1), "Value");
    EXPECT_EQ(s.Grid().Text(kColDate, 1), "Date");
    EXPECT_TRUE(s.Grid().Text(kColTick, 1).isEmpty());
    EXPECT_EQ(s.Grid().ColWidth(kColName), 189);
    EXPECT_EQ(s.Grid().Text(kColName, 2), "Температура наружняя");
    EXPECT_EQ(s.Grid().Text(kColName, 14), "УФ излучение");
    // Ticked takes the sensor row, from 1 to 13, not the grid row.
    for (int row = 1; row <= kSensorCount; ++row)
        EXPECT_TRUE(s.Ticked(row)) << row;
    EXPECT_EQ(s.Grid().EffectiveControl(kColTick, 2), GridControl::Check);
}

TEST_F(StationTest, StreamBeforeAFrameTypeIsIgnored)
{
    const Bytes wind = MakeFrame(0xD3, 16, {{7, 0x01}});
    // 0xD2 is not taken as the start of a frame, so nothing is stored, and the 0x10 behind it is
    // not read as a length.
    Feed(s, {0xD2, 0x10, 1, 2, 3, 4, 5});
    Feed(s, {0x33, 0x44});  // still no frame type first
    EXPECT_EQ(s.FramePos, 0);
    Feed(s, wind);
    EXPECT_EQ(s.FramesComplete, 1);
    // The low half of byte 7 is the direction in steps of 22.5 degrees: 1 gives 22.5, stored as
    // 22.
    EXPECT_EQ(Value(kWDir), 22);
}

TEST_F(StationTest, FrameOverThreeReportsIsDecodedOnceAndTheRestIsLost)
{
    // The low half of byte 8 and byte 7 make the pressure, 0x3F5 = 1013; the high half of byte 8
    // is the forecast, 5.
    Bytes pressure = MakeFrame(0xD6, 13, {{7, 0xF5}, {8, 0x53}});
    pressure.push_back(0xD7);  // a frame type after the declared length: lost
    pressure.push_back(0x3D);
    const auto reports = Reports(pressure, 5);  // 15 bytes in 5 + 5 + 5
    ASSERT_EQ(reports.size(), 3u);
    s.DeviceData(reports[0].data(), reports[0].size());
    s.DeviceData(reports[1].data(), reports[1].size());
    EXPECT_EQ(s.FramesComplete, 0);
    EXPECT_EQ(s.FramePos, 10);
    // The declared 13 bytes end after the third byte of this report. The two left over are
    // dropped, so FramePos is 0 although 0xD7 could start a frame.
    s.DeviceData(reports[2].data(), reports[2].size());
    EXPECT_EQ(s.FramesComplete, 1);
    EXPECT_EQ(s.FramePos, 0);
    EXPECT_EQ(Value(kPress), 759);  // 1013 hPa
    EXPECT_EQ(Value(kFcast), 5);
    // After the frame is done its length byte holds 2 again, not the 13 just received.
    EXPECT_EQ(s.Frame[1], 2);
}

TEST_F(StationTest, Decoding)
{
    struct Case {
        const char* what;
        Bytes frame;
        std::vector<std::pair<int, int>> values;  // row, stored value
    };
    // Numbers are split over bytes and halves of bytes. Outdoor: 0x0E6 = 230 tenths, stored as
    // 2300 hundredths. Gust: the low half of byte 10 over byte 9, 0x12C = 300, gives 3000.
    // Average: byte 11 over the high half of byte 10, 0x025 = 37, gives 370. Rain: 100 hundredths
    // of an inch are 2540 hundredths of a millimetre; 0x110 = 272 gives 6908.8, cut to 6908.
    const std::vector<Case> cases = {
        {"outdoor temperature and humidity", MakeFrame(0xD7, 16, {{7, 0x01}, {8, 0xE6}, {9, 0xF0}, {10, 55}}),
         {{kTOut, 2300}, {kRhOut, 5500}}},
        {"indoor temperature and humidity", MakeFrame(0xD7, 16, {{7, 0x10}, {8, 0x10}, {9, 0x01}, {10, 40}}),
         {{kTIn, 2720}, {kRhIn, 4000}}},
        {"wind", MakeFrame(0xD3, 16, {{7, 0x0F}, {9, 0x2C}, {10, 0x51}, {11, 0x02}, {12, 50}}),
         {{kWDir, 337}, {kWVel, 3000}, {kWAvg, 370}, {kWChill, 32}}},
        {"wind chill below 32", MakeFrame(0xD3, 16, {{12, 0}}), {{kWChill, -57}}},
        {"rain", MakeFrame(0xD4, 22, {{7, 100}, {8, 0}, {11, 0x10}, {12, 0x01}}), {{kRain, 2540}, {kRainD, 6908}}},
        {"pressure", MakeFrame(0xD6, 13, {{7, 0xF5}, {8, 0x23}}), {{kPress, 759}, {kFcast, 2}}},
    };
    // All cases run through one station, so each frame must leave it ready for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed(s, c.frame);
        for (const auto& [row, value] : c.values)
            EXPECT_EQ(Value(row), value) << row;
    }
}

TEST_F(StationTest, IndoorFrameLeavesTheOutdoorRows)
{
    Feed(s, MakeFrame(0xD7, 16, {{7, 0x02}, {8, 100}, {10, 60}}));
    // The low half of byte 7 chooses the sensor: 2 went to the outdoor rows, 0 goes to the indoor
    // ones. The outdoor values of the first frame must survive this one.
    Feed(s, MakeFrame(0xD7, 16, {{7, 0x00}, {8, 200}, {10, 30}}));
    EXPECT_EQ(Value(kTOut), 1000);
    EXPECT_EQ(Value(kRhOut), 6000);
    EXPECT_EQ(Value(kTIn), 2000);
    EXPECT_EQ(Value(kRhIn), 3000);
}

TEST_F(StationTest, EveryWindDirection)
{
    // Multiples of 22.5 with the fraction dropped: step 3 is 67.5 and gives 67.
    const int expected[16] = {0, 22, 45, 67, 90, 112, 135, 157, 180, 202, 225, 247, 270, 292, 315, 337};
    for (int nibble = 0; nibble < 16; ++nibble) {
        // The high half is set to 0xA to show that it does not disturb the direction.
        Feed(s, MakeFrame(0xD3, 16, {{7, uint8_t(0xA0 | nibble)}}));
        EXPECT_EQ(Value(kWDir), expected[nibble]) << nibble;
    }
}

TEST_F(StationTest, FramesWithoutValuesAreAssembledOnly)
{
    for (uint8_t type : {0xD5, 0xD8, 0xD9}) {
        // Set above zero so that the reset shows: a complete frame proves the station alive even
        // when it carries no values.
        s.IdleTicks = 3;
        Feed(s, MakeFrame(type, 9, {{7, 9}}));
        EXPECT_EQ(s.IdleTicks, 0);
    }
    EXPECT_EQ(s.FramesComplete, 3);
    // A time of 0.0 means that the row has received no value.
    for (TDateTime t : s.SensorTimes)
        EXPECT_EQ(t, 0.0);
}

TEST_F(StationTest, DamagedFramesNeverReachPastTheirBytes)
{
    // A report whose count byte claims more than it holds.
    const Bytes overclaim{7, 0xD3, 0x10};
    // The count says 7 but two bytes follow it, so the size passed in must limit the copy:
    // FramePos is 2.
    s.DeviceData(overclaim.data(), overclaim.size());
    EXPECT_EQ(s.FramePos, 2);
    // Discards the two bytes, which would otherwise become the start of the next frame. This does
    // not count as a dropped frame, as the count of 1 below shows.
    s.ResetFrame();

    // A declared length beyond the buffer: dropped, and the stream
    // resynchronises on the next frame.
    Bytes huge(140, 0x00);
    // The declared 255 bytes do not fit. After the drop the remaining zeros cannot start a frame,
    // so the position stays 0.
    huge[0] = 0xD4;
    huge[1] = 0xFF;
    Feed(s, huge);
    EXPECT_EQ(s.FramePos, 0);
    EXPECT_EQ(s.FramesDropped, 1);

    // A frame too short for its decoder completes but sets nothing.
    Feed(s, MakeFrame(0xD4, 6, {}));
    EXPECT_EQ(s.FramesComplete, 1);
    EXPECT_EQ(s.SensorTimes[kRain - 1], 0.0);
    // The short frame counts twice: as complete, because its declared 6 bytes came, and as
    // dropped, because its decoder needs more.
    EXPECT_EQ(s.FramesDropped, 2);

    Feed(s, MakeFrame(0xD3, 16, {{7, 0x04}}));
    EXPECT_EQ(Value(kWDir), 90);

    const Bytes empty;
    // An empty vector may give a null pointer here, so a size of 0 must be handled without reading
    // the count byte.
    s.DeviceData(empty.data(), 0);
    const Bytes zero{0};
    s.DeviceData(zero.data(), zero.size());
    EXPECT_EQ(s.FramePos, 0);
}

TEST_F(StationTest, GridShowsTickedRowsAndDashesForOthers)
{
    // Unticked before the frames come, since the grid text is set as they are decoded.
    s.SetTicked(kWVel, false);
    Feed(s, MakeFrame(0xD4, 22, {{7, 100}}));
    Feed(s, MakeFrame(0xD3, 16, {{7, 0x02}, {9, 0x2C}, {10, 0x01}}));
    const QString sep = CurrentFormatSettings().decimalSeparator;
    // The stored 2540 is divided by 100 and shown without trailing zeros, as 25.4 with the
    // separator of the current settings; a zero shows as plain "0".
    EXPECT_EQ(s.ValueText(kRain), "25" + sep + "4 мм");
    EXPECT_EQ(s.DateText(kRain), DateTimeToStr(clock.Now()));
    EXPECT_EQ(s.ValueText(kRainD), "0 мм");
    EXPECT_EQ(s.ValueText(kWDir), "45 °");
    EXPECT_EQ(s.ValueText(kWVel), "-");
    EXPECT_EQ(s.DateText(kWVel), "-");
    EXPECT_EQ(Value(kWVel), 3000);  // stored all the same
}

TEST_F(StationTest, HiddenWindowKeepsTheGridAsItWas)
{
    // Hiding the window stops the drawing alone: value and time are still stored.
    s.WindowVisible = false;
    Feed(s, MakeFrame(0xD6, 13, {{7, 0xF5}, {8, 0x03}}));
    EXPECT_TRUE(s.ValueText(kPress).isEmpty());
    EXPECT_EQ(Value(kPress), 759);
    EXPECT_EQ(s.SensorTimes[kPress - 1], clock.Now());
}

TEST_F(StationTest, FirstFileTickWritesTheNameEvenWithoutValues)
{
    EXPECT_EQ(FileTick(), WeatherStation::FileAction::Written);
    EXPECT_EQ(Read("WEATHER", "Name"), "WMR200");
    IniFile ini(Path());
    EXPECT_EQ(ini.Sections(), QStringList{"WEATHER"});
}

TEST_F(StationTest, FreshTickedValuesAreHandedOver)
{
    Feed(s, MakeFrame(0xD7, 16, {{7, 0x01}, {8, 0xE6}, {10, 55}}));
    // The temperature is now a minute older than the pressure, so the file must carry each row's
    // own time, not that of the write.
    clock.Advance(1.0 / 1440);
    Feed(s, MakeFrame(0xD6, 13, {{7, 0xF5}, {8, 0x03}}));
    // The forecast arrived with the pressure frame and is fresh, yet an unticked row gets no
    // section.
    s.SetTicked(kFcast, false);
    EXPECT_EQ(FileTick(), WeatherStation::FileAction::Written);
    EXPECT_EQ(Read("T_OUT", "Val"), "2300");
    EXPECT_EQ(Read("RH_OUT", "Val"), "5500");
    EXPECT_EQ(Read("PRESS", "Val"), "759");
    EXPECT_EQ(Read("FCAST", "Val"), "?");
    EXPECT_EQ(Read("T_IN", "Val"), "?");
    EXPECT_EQ(Read("PRESS", "Time"), DateTimeToStr(clock.Now()));
    // The reader's parse of the time gives the moment back.
    const auto t = TryStrToDateTime(Read("T_OUT", "Time"));
    ASSERT_TRUE(t.has_value());
    // The text holds whole seconds, so the time read back may differ by up to one second.
    EXPECT_NEAR(*t, clock.Now() - 1.0 / 1440, 1.0 / kSecsPerDay);
}

TEST_F(StationTest, StaleValueKeepsItsEarlierSection)
{
    Feed(s, MakeFrame(0xD6, 13, {{7, 0xF5}, {8, 0x03}}));
    EXPECT_EQ(FileTick(), WeatherStation::FileAction::Written);
    const QString firstTime = Read("PRESS", "Time");
    // Six minutes make the pressure too old to be written again, but a write leaves the sections
    // it does not renew, so value and time stay as they were.
    clock.Advance(6.0 / 1440);
    Feed(s, MakeFrame(0xD3, 16, {{7, 0x08}}));  // any complete frame allows the next write
    EXPECT_EQ(FileTick(), WeatherStation::FileAction::Written);
    EXPECT_EQ(Read("W_DIR", "Val"), "180");
    EXPECT_EQ(Read("PRESS", "Val"), "759");
    EXPECT_EQ(Read("PRESS", "Time"), firstTime);
}

TEST_F(StationTest, SilentStationDeletesTheFileOnce)
{
    EXPECT_EQ(FileTick(), WeatherStation::FileAction::Written);
    // No frame comes in, so nothing is written. The file lasts through eight idle file ticks after
    // the write, and the ninth deletes it.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(FileTick(), WeatherStation::FileAction::Idle) << i;
    EXPECT_TRUE(QFile::exists(Path()));
    EXPECT_EQ(FileTick(), WeatherStation::FileAction::Deleted);
    EXPECT_FALSE(QFile::exists(Path()));

    // Put back from outside: never deleted again until a new write.
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Far more ticks than the nine that led to the deletion, so a repeated one would show.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(FileTick(), WeatherStation::FileAction::Idle);
    EXPECT_TRUE(QFile::exists(Path()));

    // Its values are all zero, but a complete frame is enough to allow a new write and restart the
    // idle count.
    Feed(s, MakeFrame(0xD6, 13, {}));
    EXPECT_EQ(FileTick(), WeatherStation::FileAction::Written);
    EXPECT_EQ(s.IdleTicks, 1);
}

TEST_F(StationTest, ForeignLinesOfTheFileAreKept)
{
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Holds a line without a key, a section for a sensor that has sent nothing, and a heading
    // without its closing bracket. The write must add its own section without losing these.
    f.write("garbage without equals\r\n[UVI]\r\nVal=3\r\n[T_OUT\r\n");
    f.close();
    EXPECT_EQ(FileTick(), WeatherStation::FileAction::Written);
    QFile back(Path());
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    const QByteArray text = back.readAll();
    EXPECT_TRUE(text.contains("garbage without equals"));
    EXPECT_EQ(Read("UVI", "Val"), "3");
    EXPECT_EQ(Read("WEATHER", "Name"), "WMR200");
}

TEST_F(StationTest, UnwritableFolderFailsWithAReason)
{
    QString error;
    // The first tick of the pair does no file work, so the missing folder shows with the second.
    EXPECT_EQ(s.MeteoTick(dir.filePath("no/such/folder/WM.txt"), &error), WeatherStation::FileAction::Skipped);
    EXPECT_EQ(s.MeteoTick(dir.filePath("no/such/folder/WM.txt"), &error), WeatherStation::FileAction::Failed);
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
