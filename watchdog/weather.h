#pragma once
// The USB weather station's values: the byte stream of its input reports
// assembled into frames, the wind, rain, pressure and temperature/humidity
// frames decoded into 13 sensor rows, the "Weather data" grid, and the
// hand-over file "WM.txt" that Vizirad's weather view reads.
//
// "WM.txt" is an INI file: [WEATHER] Name=WMR200, then one section per
// sensor row named by its key, with Val (the stored value as a decimal
// integer, in the row's scale) and Time (short date and long time). A row
// is written only while its value is at most 5 minutes old and its box in
// the grid is ticked; sections not written keep what an earlier pass put
// there.
#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace vz::wardel {

struct SensorRow {
    const char16_t* key;   // section in "WM.txt", string[8]
    const char16_t* name;  // display name, string[40]
    int divisor;           // shown number = stored value / divisor
    const char16_t* unit;  // string[8]
};

inline constexpr int kSensorCount = 13;
extern const std::array<SensorRow, kSensorCount> kSensorRows;

// Sensor rows (1-based, as everywhere).
enum : int {
    kTOut = 1, kRhOut, kTIn, kRhIn, kWDir, kWVel, kWAvg, kWChill, kRain, kRainD, kPress, kFcast, kUvi,
};

inline constexpr int kFrameBufferSize = 132;   // one assembled station frame
inline constexpr int kMaxReportCount = 7;      // stream bytes one input report carries
inline constexpr uint8_t kFirstFrameType = 0xD3;
inline constexpr uint8_t kLastFrameType = 0xD9;
inline constexpr uint8_t kFrameWind = 0xD3;
inline constexpr uint8_t kFrameRain = 0xD4;
inline constexpr uint8_t kFramePressure = 0xD6;
inline constexpr uint8_t kFrameTempHum = 0xD7;
inline constexpr double kFreshDays = 5.0 / (24 * 60);  // a value older than 5 minutes is not handed over
inline constexpr int kIdleTicksToDelete = 10;         // file ticks count to this, then the file goes

inline constexpr char16_t kStationName[] = u"WMR200";
inline constexpr char16_t kStationProduct[] = u"WMR200 USB метеостанция";
inline constexpr uint16_t kStationVendorId = 0x0FDE;
inline constexpr uint16_t kStationProductId = 0xCA01;
inline constexpr char16_t kHandOverFile[] = u"WM.txt";
// Output reports, as SendReport texts.
inline constexpr char16_t kInitReport[] = u"00,20,00,08,01";
inline constexpr char16_t kHeartbeatReport[] = u"00,01,D0";

// Columns of the weather grid (its first row holds the headings, so sensor
// row r is grid row r + 1).
enum : int { kColTick = 1, kColName = 2, kColValue = 3, kColDate = 4 };

// The bytes of an output report of `length` bytes (report id included)
// from a text of two-digit hexadecimal bytes separated by commas: byte i
// from characters 3i and 3i+1; a byte that does not parse, or lies beyond
// the text, is 0.
QByteArray ReportFromText(const QString& text, int length);

class WeatherStation {
public:
    WeatherStation();

    GridModel& Grid() { return grid_; }
    const GridModel& Grid() const { return grid_; }
    // Every row gets its name and a ticked box.
    void FillGrid();
    bool Ticked(int row) const;
    void SetTicked(int row, bool on);
    QString ValueText(int row) const;
    QString DateText(int row) const;

    // The grid is written only while the window is visible.
    bool WindowVisible = true;

    // One input report without its report id: byte 0 counts the stream
    // bytes that follow.
    void DeviceData(const uint8_t* report, size_t size);
    void DeviceData(const QByteArray& report)
    {
        DeviceData(reinterpret_cast<const uint8_t*>(report.constData()), size_t(report.size()));
    }
    // Drops a half-assembled frame (device change).
    void ResetFrame() { FramePos = 0; }

    // Stores a decoded value (and shows it when the window is visible).
    void SetSensorValue(int row, int32_t value);

    // What a tick of the meteo timer did after its heartbeat.
    enum class FileAction {
        Skipped,  // an odd tick: no file work
        Written,
        Idle,     // no complete frame since the last write
        Deleted,  // the 9th idle file tick removed the file
        Failed,   // the file could not be written
    };
    FileAction MeteoTick(const QString& path, QString* error = nullptr);

    // Run-time state.
    std::array<int32_t, kSensorCount> SensorValues{};
    std::array<TDateTime, kSensorCount> SensorTimes{};
    std::array<uint8_t, kFrameBufferSize> Frame{};
    int FramePos = 0;
    int IdleTicks = 0;
    int MeteoTicks = 0;
    // Complete frames seen, and frames dropped as damaged.
    int FramesComplete = 0;
    int FramesDropped = 0;

private:
    void Decode(int declaredLength);
    bool WriteHandOver(const QString& path, QString* error);

    GridModel grid_;
};

}  // namespace vz::wardel
