#include "vizirad/views/climate/climate_gather.h"

#include "vizirad/core/controller.h"
#include "vizirad/core/factory.h"
#include "vizirad/views/climate/climate_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vz {

namespace {

struct GatheredRows {
    const char* unit;
    // Rows of the 37, 714, 863, 864, 852S and 857 tables; 0 = none.
    std::array<int32_t, 6> rows;
};

// clang-format off
// The 864 table keeps the held lee vents' position as "Клапан - ДЕРЖАТЬ
// положение" (row 130) and no held wind vents (its row 131 is the
// strategy's system); the 37 keeps no CO2 request (its row of that number
// is the fans' temperature difference). The 857 keeps no CO2 request,
// north vents, CO2 doser or water flow, and is gathered only by the rows
// something of it writes: its sensors (fed by its inputs) and its held air
// temperature and humidity (the program's set point plus the strategy's
// correction). Its circuits' and vents' held rows, its mixing valves' and
// south vents' positions, its heating-medium request and its wind direction
// are written by nothing and would show a false 0 (its rows named after the
// valve or the vents alone are output states: off, on, pulsed, undefined).
constexpr GatheredRows kRows[kGatheredCount] = {
    //          37   714  863  864  852S 857
    {"°C",     {21,  21,  21,  31,  27,  30}},  // AirTemp
    {"°C",     {39,  39,  39,  58,  51,  29}},  // HeldAirTemp
    {"ppm/10", {0,   130, 130, 149, 138, 0}},   // Co2Request
    {"%",      {22,  22,  22,  27,  25,  41}},  // Humidity
    {"%",      {41,  41,  41,  60,  53,  40}},  // HeldHumidity
    {"°C",     {71,  69,  69,  88,  77,  53}},  // Circuit1Water
    {"°C",     {72,  70,  70,  89,  78,  0}},   // Circuit1Held
    {"°C",     {81,  77,  77,  96,  85,  62}},  // Circuit2Water
    {"°C",     {82,  78,  78,  97,  86,  0}},   // Circuit2Held
    {"°C",     {91,  85,  85,  104, 93,  71}},  // Circuit3Water
    {"°C",     {92,  86,  86,  105, 94,  0}},   // Circuit3Held
    {"°C",     {101, 93,  93,  112, 101, 80}},  // Circuit4Water
    {"°C",     {102, 94,  94,  113, 102, 0}},   // Circuit4Held
    {"°C",     {111, 101, 101, 120, 109, 89}},  // Circuit5Water
    {"°C",     {112, 102, 102, 121, 110, 0}},   // Circuit5Held
    {"%",      {124, 111, 111, 130, 119, 0}},   // LeeVentsHeld
    {"%",      {125, 112, 112, 0,   120, 0}},   // WindVentsHeld
    {"%",      {134, 138, 138, 157, 146, 0}},   // Valve1
    {"%",      {138, 142, 142, 161, 150, 0}},   // Valve2
    {"%",      {142, 146, 146, 165, 154, 0}},   // Valve3
    {"%",      {146, 150, 150, 169, 158, 0}},   // Valve4
    {"%",      {150, 154, 154, 173, 162, 0}},   // Valve5
    {"%",      {154, 158, 158, 177, 166, 0}},   // NorthVents
    {"%",      {156, 160, 160, 179, 168, 0}},   // SouthVents
    {"%",      {160, 174, 174, 193, 182, 0}},   // Co2Doser
    {"°C",     {49,  49,  49,  68,  57,  0}},   // HeatingMedium
    {"°C",     {1,   1,   1,   1,   1,   4}},   // OutdoorTemp
    {"Вт/м2",  {2,   2,   2,   2,   2,   1}},   // Sun
    {"м/сек",  {3,   3,   3,   3,   3,   7}},   // WindSpeed
    {"°",      {4,   4,   4,   4,   4,   0}},   // WindDirection
    {"",       {5,   5,   5,   5,   5,   6}},   // Rain
    {"%",      {6,   6,   6,   6,   6,   5}},   // OutdoorHumidity
    {"°C",     {7,   7,   7,   7,   7,   21}},  // SupplyWater
    {"°C",     {8,   8,   8,   8,   8,   22}},  // ReturnWater
    {"Кг",     {9,   9,   9,   9,   9,   24}},  // SupplyPressure
    {"Кг",     {10,  10,  10,  10,  10,  25}},  // ReturnPressure
    {"м3/час", {11,  11,  11,  11,  11,  0}},   // WaterFlow
};
// clang-format on

// Records 0..5 are the climate state rows 1..6, 6..10 the boiler-room rows
// 7..11 (the 37 publishes them), 15 and 16 the sun's sum and average. Rain
// is kept in hundredths, as the weather view and its station keep it; the
// climate controllers count it in whole units and convert.
constexpr std::array<WeatherRecordMeaning, 21> kWeatherRecords = {{
    {"Температура наружная", "°C", 11},
    {"Интенсивность сoлнца", "Вт/м2", 13},
    {"Скорость ветра", "м/сек", 11},
    {"Направление ветра", "°", 13},
    {"Дождь", "", 9},
    {"Bлажность наружная", "%", 11},
    {"Температура воды прямой", "°C", 12},
    {"Температура воды обратной", "°C", 12},
    {"Давление воды прямой", "Кг", 9},
    {"Давление воды обратной", "Кг", 9},
    {"Расход воды", "м3/час", 13},
    {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},
    {"Накопленная сoлнечная радиация", "Дж/см2", 13},
    {"Солнечная радиация Средняя", "Вт/м2", 13},
    {"Средний ветер", "м/сек", 11},
    {"Средний ветер", "м/сек", 11},
    {"Дождь за день", "мм", 9},
    {"Давление", "мм", 13},
}};

// The divisor of a 16-bit value type; 0 for a type of another kind.
int ScaleOf(uint8_t format)
{
    switch (format) {
    case 9:
    case 11: return 100;
    case 12: return 10;
    case 13: return 1;
    case 18: return 1000;
    default: return 0;
    }
}

uint16_t Rescale(uint16_t raw, int from, int to)
{
    if (from == 0 || to == 0 || from == to)
        return raw;
    const double v = double(int16_t(raw)) * to / from;
    return uint16_t(int16_t(std::clamp<double>(std::round(v), INT16_MIN, INT16_MAX)));
}

} // namespace

GatherTable GatherTableOf(const TFController& view)
{
    switch (ViewClassFor(view.Id)) {
    case ViewClass::TFClimat37: return GatherTable::C37;
    case ViewClass::TFClimat714: return GatherTable::C714;
    case ViewClass::TFClimat863:
        return HotLayoutOf(view).Model == HotModel::V864 ? GatherTable::C864 : GatherTable::C863;
    case ViewClass::TFClimat852U: return GatherTable::C864;
    case ViewClass::TFClimat852S: return GatherTable::C852S;
    case ViewClass::TFClimat857: return GatherTable::C857;
    default: return GatherTable::None;
    }
}

int32_t GatheredRow(GatherTable table, Gathered quantity)
{
    if (table == GatherTable::None || table >= GatherTable::Count || quantity >= Gathered::Count)
        return 0;
    return kRows[size_t(quantity)].rows[size_t(table) - 1];
}

int32_t GatheredRow(const TFController& view, Gathered quantity)
{
    return GatheredRow(GatherTableOf(view), quantity);
}

QString GatheredUnit(Gathered quantity)
{
    if (quantity >= Gathered::Count)
        return {};
    return QString::fromUtf8(kRows[size_t(quantity)].unit);
}

std::optional<Gathered> GatheredQuantityOf(GatherTable table, int32_t row)
{
    if (row < 1)
        return std::nullopt;
    for (int q = 0; q < kGatheredCount; ++q)
        if (GatheredRow(table, Gathered(q)) == row)
            return Gathered(q);
    return std::nullopt;
}

int32_t MatchingRow(const TFController& own, int32_t row, const TFController& other)
{
    if (const std::optional<Gathered> q = GatheredQuantityOf(GatherTableOf(own), row))
        return GatheredRow(other, *q);
    // A row no gathering knows: the row of that number in the other's
    // state table when it is the same row there, by its name and unit.
    const TBlock* mine = own.Blocks[0];
    const TBlock* theirs = other.Blocks[0];
    const TParamDef* a = mine ? mine->ParamDef(row) : nullptr;
    const TParamDef* b = theirs ? theirs->ParamDef(row) : nullptr;
    if (!a || !b || a->Name.trimmed().isEmpty())
        return 0;
    return a->Name.trimmed() == b->Name.trimmed() && a->Unit == b->Unit ? row : 0;
}

const WeatherRecordMeaning* WeatherRecordOf(int record)
{
    if (record < 0 || record >= int(kWeatherRecords.size()) || !kWeatherRecords[size_t(record)].quantity)
        return nullptr;
    return &kWeatherRecords[size_t(record)];
}

uint16_t ToWeatherScale(int record, uint8_t ownFormat, uint16_t own)
{
    const WeatherRecordMeaning* m = WeatherRecordOf(record);
    return m ? Rescale(own, ScaleOf(ownFormat), ScaleOf(m->format)) : own;
}

uint16_t FromWeatherScale(int record, uint8_t ownFormat, uint16_t shared)
{
    const WeatherRecordMeaning* m = WeatherRecordOf(record);
    return m ? Rescale(shared, ScaleOf(m->format), ScaleOf(ownFormat)) : shared;
}

} // namespace vz
