#pragma once
// Climate arithmetic: values the climate views show but the controllers do
// not send (absolute humidity, humidity deficit, dew point, pipe heat output,
// a short trend forecast, sunrise and sunset at the site), the decoding of
// status bytes into colours and texts, and two small parsers of operator
// input (weekday lists and dash-separated byte lists).
//
// The humidity routines work on integers in hundredths: temperatures in
// 0.01 °C, relative humidity in 0.01 %, absolute humidity and deficits in
// 0.01 g/m³. Integer division truncates toward zero throughout.
#include "platform/text/datetime.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace vz {

class IniFile;
class TBlock;

// ---- Humidity (integers in hundredths) ----

// Saturation vapour density in 0.01 g/m³ at whole degrees 1..29 °C; entry k
// is the value at k °C (entry 0 is unused).
inline constexpr int kSatTableFirst = 1;
inline constexpr int kSatTableLast = 29;
extern const int32_t kSaturationTable[kSatTableLast + 1];

// Saturation vapour density at T, linear between the table entries; 0 when
// T is below 1.00 °C or at 29.00 °C and above.
int32_t SatHumidity(int32_t t);
// RH × SatHumidity(T) / 10000.
int32_t AbsHumidity(int32_t t, int32_t rh);
// (10000 - RH) × SatHumidity(T) / 10000; 0 when RH is 0.
int32_t HumidityDeficit(int32_t t, int32_t rh);
// Relative deficit in 0.01 % (whole percent steps) of the absolute humidity
// AH at T: 10000 - (AH × 100 / sat) × 100; 0 when T, AH or sat is 0.
int32_t DeficitFromAbs(int32_t t, int32_t ah);
// Dew point in 0.01 °C; 0 when the vapour density falls outside the table.
int32_t DewPoint(int32_t t, int32_t rh);
// Absolute humidity from a polynomial in whole degrees and whole percent,
// rounded halves to even.
int32_t AbsHumidityPoly(int32_t t, int32_t rh);

// ---- Heat output of heating pipes ----

inline constexpr int kPipeRows = 7;     // pipe diameters
inline constexpr int kPipeColumns = 21; // temperature differences 2, 7, .., 102
// Pipe diameters of the rows (breakpoints of the interpolation).
extern const double kPipeDiameters[kPipeRows];
// Heat given off per row (diameter) and column (difference 2 + 5c degrees).
extern const int16_t kPipeHeatTable[kPipeRows][kPipeColumns];

// The pipe table interpolated over the difference dT between water and air
// (clamped to 2..101.9) and the diameter D (clamped to 33..57), times the
// pipe length L / 1000000. Non-finite arguments give 0.
double Table2DValue(double dT, double length, double diameter);

// ---- Trend forecast ----

// Whose history a forecast extends: one per block, column and row.
struct TrendKey {
    const void* Owner = nullptr; // the block (or any object) asking
    int32_t Col = 0;
    int32_t Row = 0;
    bool operator==(const TrendKey&) const = default;
};

// The value extrapolated by ten polling steps at the mean rate of the last
// six steps of the same key's history. The first call for a key starts its
// history at `value` and returns it.
int32_t TrendForecast(const TrendKey& key, int32_t value);
// Drops every history whose key names `owner` (a block being destroyed, so
// that a later object at the same address starts afresh).
void ForgetTrends(const void* owner);
// Drops all histories.
void ResetTrends();

// ---- Lookups ----

// The direction word of message-table entries 250..258 into `text`: "no
// wind" when `speed` is 0, else by the sector of `degrees` (counter-clockwise
// from north). A sector outside 0..8 leaves `text` as it was.
void WindDirName(int32_t speed, QString& text, double degrees);
// Colour (BGR) and text of a control state code.
void ControlStatusText(int32_t status, int32_t& color, QString& text);
// Colour of codes 1..4; kKeepColor for any other code.
int32_t CodeColor(int32_t code);
// Display index of the most important bit of a status byte (9 for none).
int32_t StatusIndex(uint8_t flags);
// A sensor status byte that marks the value as unusable.
bool IsBadStatus(uint8_t status);
// Tree image index of a parameter kind byte.
int32_t KindImageIndex(uint8_t kind);
// 1 when the parameter exists (ParamState other than 2) in at least one
// column 1..ZoneCount of the block's view; else 2.
uint8_t ParamStateInZones(TBlock& block, int32_t param);

// ---- Operator input ----

// The 7-bit day mask of a list of the two-letter day names of message-table
// entry 338 (Monday 64 .. Sunday 1). An empty text or entry 339 gives 0.
uint8_t WeekdayMask(const QString& text);
// Eight integers separated by "-" into `bytes` (low 8 bits of each). The
// bytes are stored only when eight integers were read; the result says
// whether they were.
bool ParseDashList(const QString& text, std::span<uint8_t, 8> bytes);

// ---- Sunrise and sunset ----

// Position of the site: latitude (north positive), longitude (east
// positive), both in degrees, and the standard time zone in hours east of
// Greenwich.
struct SiteSettings {
    double Latitude = 57.0;
    double Longitude = 37.0;
    int TimeZone = 3;
};

// The process-wide site settings (main thread). Start-up loads them; the
// main window changes them from its menu.
SiteSettings& Site();
// [Meteo] Breadth, Longitude and Time_zone of an INI file; a missing key or
// a value that is no number gives the default.
SiteSettings ReadSiteSettings(const IniFile& ini);
// Site() := the settings of "Vizirad.ini" in the program folder.
void LoadSiteSettings();

// Sunrise and sunset of one day as times of day in the site's standard
// time, whole minutes. An event that does not happen that day (polar day or
// night) is missing.
struct SunEvents {
    std::optional<TDateTime> Rise;
    std::optional<TDateTime> Set;
};
// The sun's crossings of the horizon (zenith distance 90.833°) on `date`
// (its whole day) at `site`.
SunEvents SunRiseSetFor(TDateTime date, const SiteSettings& site);

// The last computed times of day; 0 before the first computation.
TDateTime SunRise();
TDateTime SunSet();
// SunRise and SunSet := the events of `date` at `site`; an event that does
// not happen that day leaves its time as it was.
void ComputeSunRiseSet(TDateTime date, const SiteSettings& site);
// The same for today (by the installed clock) at Site().
void ComputeSunRiseSet();
// SunRise and SunSet := 0 (tests, and a fresh start).
void ResetSunTimes();

} // namespace vz
