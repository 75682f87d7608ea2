#include "vizirad/views/climate/climate_gather.h"

#include "vizirad/core/controller.h"
#include "vizirad/core/factory.h"
#include "vizirad/views/climate/climate_state.h"

#include <array>

namespace vz {

namespace {

struct GatheredRows {
    const char* unit;
    // Rows of the 37, 714, 863, 864 and 852S tables; 0 = none.
    std::array<int32_t, 5> rows;
};

// clang-format off
// The 864 table keeps no held vent positions (its rows of those numbers
// are a valve's position and the strategy's system); the 37 keeps no CO2
// request (its row of that number is the fans' temperature difference).
constexpr GatheredRows kRows[kGatheredCount] = {
    //                          37   714  863  864  852S
    {"°C",     {21,  21,  21,  31,  27}},  // AirTemp
    {"°C",     {39,  39,  39,  58,  51}},  // HeldAirTemp
    {"ppm/10", {0,   130, 130, 149, 138}}, // Co2Request
    {"%",      {22,  22,  22,  27,  25}},  // Humidity
    {"%",      {41,  41,  41,  60,  53}},  // HeldHumidity
    {"°C",     {71,  69,  69,  88,  77}},  // Circuit1Water
    {"°C",     {72,  70,  70,  89,  78}},  // Circuit1Held
    {"°C",     {81,  77,  77,  96,  85}},  // Circuit2Water
    {"°C",     {82,  78,  78,  97,  86}},  // Circuit2Held
    {"°C",     {91,  85,  85,  104, 93}},  // Circuit3Water
    {"°C",     {92,  86,  86,  105, 94}},  // Circuit3Held
    {"°C",     {101, 93,  93,  112, 101}}, // Circuit4Water
    {"°C",     {102, 94,  94,  113, 102}}, // Circuit4Held
    {"°C",     {111, 101, 101, 120, 109}}, // Circuit5Water
    {"°C",     {112, 102, 102, 121, 110}}, // Circuit5Held
    {"%",      {124, 111, 111, 0,   119}}, // LeeVentsHeld
    {"%",      {125, 112, 112, 0,   120}}, // WindVentsHeld
    {"%",      {134, 138, 138, 157, 146}}, // Valve1
    {"%",      {138, 142, 142, 161, 150}}, // Valve2
    {"%",      {142, 146, 146, 165, 154}}, // Valve3
    {"%",      {146, 150, 150, 169, 158}}, // Valve4
    {"%",      {150, 154, 154, 173, 162}}, // Valve5
    {"%",      {154, 158, 158, 177, 166}}, // NorthVents
    {"%",      {156, 160, 160, 179, 168}}, // SouthVents
    {"%",      {160, 174, 174, 193, 182}}, // Co2Doser
    {"°C",     {49,  49,  49,  68,  57}},  // HeatingMedium
    {"°C",     {1,   1,   1,   1,   1}},   // OutdoorTemp
    {"Вт/м2",  {2,   2,   2,   2,   2}},   // Sun
    {"м/сек",  {3,   3,   3,   3,   3}},   // WindSpeed
    {"°",      {4,   4,   4,   4,   4}},   // WindDirection
    {"",       {5,   5,   5,   5,   5}},   // Rain
    {"%",      {6,   6,   6,   6,   6}},   // OutdoorHumidity
    {"°C",     {7,   7,   7,   7,   7}},   // SupplyWater
    {"°C",     {8,   8,   8,   8,   8}},   // ReturnWater
    {"Кг",     {9,   9,   9,   9,   9}},   // SupplyPressure
    {"Кг",     {10,  10,  10,  10,  10}},  // ReturnPressure
    {"м3/час", {11,  11,  11,  11,  11}},  // WaterFlow
};
// clang-format on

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

int32_t MatchingRow(GatherTable own, int32_t row, GatherTable other)
{
    if (other == GatherTable::None)
        return 0;
    if (const std::optional<Gathered> q = GatheredQuantityOf(own, row))
        return GatheredRow(other, *q);
    return own == other ? row : 0;
}

} // namespace vz
