#include "vizirad/views/climate/climate_shared.h"

#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"

namespace vz {

std::array<TWeatherValue, kWeatherShareCount>& WeatherShare()
{
    static std::array<TWeatherValue, kWeatherShareCount> table;
    return table;
}

void ResetWeatherShare() { WeatherShare().fill(TWeatherValue{}); }

void PublishWeather(int record, uint16_t value, TDateTime time, const QString& source)
{
    if (record < 0 || record >= kWeatherShareCount)
        return;
    TWeatherValue& w = WeatherShare()[size_t(record)];
    w.ValueHi = uint8_t(value >> 8);
    w.ValueLo = uint8_t(value & 0xFF);
    w.Time = time;
    w.Source = source.left(kWeatherSourceMax);
}

std::optional<uint16_t> FreshWeather(int record, TDateTime now)
{
    if (record < 0 || record >= kWeatherShareCount)
        return std::nullopt;
    const TWeatherValue& w = WeatherShare()[size_t(record)];
    if (w.Time == 0 || !WithinMinutes(kWeatherFreshMinutes, w.Time, now))
        return std::nullopt;
    return uint16_t(w.ValueHi << 8 | w.ValueLo);
}

ClimateViewFields* ClimateFields(TFController* view)
{
    return dynamic_cast<ClimateViewFields*>(view);
}

const ClimateViewFields* ClimateFields(const TFController* view)
{
    return dynamic_cast<const ClimateViewFields*>(view);
}

std::vector<HandClimEntry>& HandClimList()
{
    static std::vector<HandClimEntry> list;
    return list;
}

bool IsHandClimType(uint8_t typeChar) { return typeChar >= 'A' && typeChar <= 'J'; }

void BuildHandClimList(std::span<TFController* const> viewsInTabOrder)
{
    std::vector<HandClimEntry>& list = HandClimList();
    list.clear();
    for (TFController* view : viewsInTabOrder) {
        if (!view || !IsHandClimType(view->Id.TypeChar()))
            continue;
        const int zones = view->ZoneCount > 0 ? view->ZoneCount : 1;
        for (int z = 1; z <= zones && int(list.size()) < kHandClimMax; ++z)
            list.push_back({view, z});
    }
}

uint8_t& CellSensorFlags()
{
    static uint8_t flags = 0;
    return flags;
}

uint16_t& NetMeteoRow()
{
    static uint16_t row = 0;
    return row;
}

ClimateEnvironment& ClimateEnv()
{
    static ClimateEnvironment env;
    return env;
}

void ResetClimateEnv() { ClimateEnv() = ClimateEnvironment{}; }

void ResetClimateShared()
{
    ResetWeatherShare();
    HandClimList().clear();
    CellSensorFlags() = 0;
    NetMeteoRow() = 0;
    ResetClimateEnv();
}

} // namespace vz
