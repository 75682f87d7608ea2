#pragma once
// What the climate views share with each other and with the other view
// families: the shared weather table, the list of open climate zones, the
// fields every climate view carries for its blocks, and the few things the
// climate blocks ask of the main window (hooks the program fills in).
#include "platform/text/datetime.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vz {

class TBlock;
class TFController;
class TWarmGroupConfig;
class TSettings_VQ;
class TBlArxPC_VQ;
class TNewArxPC_VQ;
struct NetContributions;

// ---- Shared weather table ----

// One published outdoor reading: the controller's raw 16-bit value, high
// byte first whatever the publishing image's byte order.
struct TWeatherValue {
    uint8_t ValueHi = 0;
    uint8_t ValueLo = 0;
    TDateTime Time = 0; // time of the read that published it; 0 = never
    QString Source;     // display name of the publisher, at most kWeatherSourceMax
};

inline constexpr int kWeatherShareCount = 25;
inline constexpr int kWeatherSourceMax = 50;
// Records of the table.
enum : int {
    kWeatherOutdoorTemp = 0, // 0..5 follow the state image's order
    kWeatherSun = 1,
    kWeatherSunSum = 15,     // accumulated sun radiation
    kWeatherSunAverage = 16,
};
// A faulty sensor takes over a record younger than this.
inline constexpr int kWeatherFreshMinutes = 10;

// The one table of the program, zero at start. Main thread only.
std::array<TWeatherValue, kWeatherShareCount>& WeatherShare();
void ResetWeatherShare();
// Stores a record (the source cut to its length): `value` is the raw value
// of the publisher's own row of value type `ownFormat`, kept in the
// record's value type (WeatherRecordOf in climate_gather.h).
void PublishWeather(int record, uint16_t value, uint8_t ownFormat, TDateTime time,
                    const QString& source);
// The record's value in the value type of the reader's own row, when it
// was published less than kWeatherFreshMinutes before `now`.
std::optional<uint16_t> FreshWeather(int record, TDateTime now, uint8_t ownFormat);
// The record's value in the value type of the reader's own row, whatever
// its age.
uint16_t SharedWeatherValue(int record, uint8_t ownFormat);
// The value type of the block's row at data offset `offset` among rows
// 1..lastRow (0: all), the row that shows the record in that view; the
// record's own value type when no row lies there.
uint8_t WeatherRowFormat(const TBlock& block, int32_t offset, int32_t lastRow, int record);

// ---- Fields of a climate view ----

// The blocks and values every climate view keeps beside TFController. A
// climate view class derives from it; blocks reach it through ClimateFields.
class ClimateViewFields {
public:
    virtual ~ClimateViewFields() = default;

    TBlArxPC_VQ* ClimateArchive = nullptr;
    TWarmGroupConfig* WarmGroupConfig = nullptr;
    TSettings_VQ* SettingsBlock = nullptr;
    TBlock* AlarmBlock = nullptr;
    TBlock* FansBlock = nullptr;       // set only in the 864 block set
    TNewArxPC_VQ* EnergyArchive = nullptr;
    std::array<double, 9> ZoneHeatPower{}; // [1..8]; the state block fills 1..4
    int32_t CurrentZone = 1;
    // What this view's zones last gave the network maxima of every climate
    // view (climate_state.cpp); it goes with the view.
    std::shared_ptr<NetContributions> NetCache;

    bool Is864() const { return FansBlock != nullptr; }
};

// The view's climate fields; nullptr for a view of another family.
ClimateViewFields* ClimateFields(TFController* view);
const ClimateViewFields* ClimateFields(const TFController* view);

// ---- Open climate zones ----

struct HandClimEntry {
    TFController* View = nullptr;
    int32_t Zone = 0; // 1..ZoneCount of the view
};
inline constexpr int kHandClimMax = 100;

// Every (view, zone) of the open climate views, in tab order.
std::vector<HandClimEntry>& HandClimList();
// Type characters "A".."J" belong to the climate views.
bool IsHandClimType(uint8_t typeChar);
// Rebuilds the list from the open views in tab order: zones 1..ZoneCount
// (at least 1) of every climate view, at most kHandClimMax pairs. Always
// rebuilt, so that a closed view never stays in the list.
void BuildHandClimList(std::span<TFController* const> viewsInTabOrder);

// ---- Cell variables of the climate blocks ----

// Status byte of the last sensor cell the state block read.
uint8_t& CellSensorFlags();
// State row the network block's last cell stood for.
uint16_t& NetMeteoRow();

// ---- What the climate blocks ask of the program ----

// The two blocks of the boiler-room view the state block reads.
struct BoilerRoomBlocks {
    TBlock* Panels = nullptr; // one column per panel; row 1 "Статус"
    TBlock* Mech = nullptr;   // inputs and outputs, column 1
};

struct ClimateEnvironment {
    // The first boiler-room view among the controller tabs, in tab order.
    std::function<std::optional<BoilerRoomBlocks>()> FirstBoilerRoom;
    // Fresh values of the wind sensor (m/s, degrees); false without data.
    std::function<bool(double& speed, double& direction)> WindSensor;
    // Progress window of long loops.
    std::function<void(const QString& text)> ShowTopMessage;
    std::function<void()> HideTopMessage;
    std::function<bool()> TopMessageCancelled;
    // Redraws the block table editor when it shows the block.
    std::function<void(TBlock&)> RefreshEditorBlock;
    // Smoothing of the shown air temperature; 0 = off.
    double SmoothFactor = 0;
    // Largest temperature change of the program chart, degrees per hour.
    int32_t TempChangePerHour = 2;
};

// The program's hooks (main thread). Tests set and reset them.
ClimateEnvironment& ClimateEnv();
void ResetClimateEnv();

// Puts every shared climate value back to its start value (tests).
void ResetClimateShared();

} // namespace vz
