/*
 * Keeps one instance of each value the climate views share, as a static inside the function that
 * returns it by reference, so callers read and change the same object. Weather readings enter
 * through PublishWeather in the record's own value type and leave through the two readers in the
 * type of the asking row. The list of open zones is rebuilt from the tabs, and ResetClimateShared
 * returns the whole set to its start state.
 */
#include "vizirad/views/climate/climate_shared.h"

#include "vizirad/core/block.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"
#include "vizirad/views/climate/climate_gather.h"

#include <algorithm>

namespace vz {

std::array<TWeatherValue, kWeatherShareCount>& WeatherShare()
{
    static std::array<TWeatherValue, kWeatherShareCount> table;
    return table;
}

void ResetWeatherShare() { WeatherShare().fill(TWeatherValue{}); }

void PublishWeather(int record, uint16_t value, uint8_t ownFormat, TDateTime time,
                    const QString& source)
{
    if (record < 0 || record >= kWeatherShareCount)
        return;
    const uint16_t shared = ToWeatherScale(record, ownFormat, value);
    TWeatherValue& w = WeatherShare()[size_t(record)];
    w.ValueHi = uint8_t(shared >> 8);
    w.ValueLo = uint8_t(shared & 0xFF);
    w.Time = time;
    w.Source = source.left(kWeatherSourceMax);
}

std::optional<uint16_t> FreshWeather(int record, TDateTime now, uint8_t ownFormat)
{
    if (record < 0 || record >= kWeatherShareCount)
        return std::nullopt;
    const TWeatherValue& w = WeatherShare()[size_t(record)];
    // Time 0 means the record was never published, so it is refused before its age is looked at.
    if (w.Time == 0 || !WithinMinutes(kWeatherFreshMinutes, w.Time, now))
        return std::nullopt;
    return SharedWeatherValue(record, ownFormat);
}

uint16_t SharedWeatherValue(int record, uint8_t ownFormat)
{
    if (record < 0 || record >= kWeatherShareCount)
        return 0;
    const TWeatherValue& w = WeatherShare()[size_t(record)];
    return FromWeatherScale(record, ownFormat, uint16_t(w.ValueHi << 8 | w.ValueLo));
}

uint8_t WeatherRowFormat(const TBlock& block, int32_t offset, int32_t lastRow, int record)
{
    const int32_t last = lastRow > 0 ? std::min<int32_t>(lastRow, block.ParamCount) : block.ParamCount;
    for (int32_t row = 1; row <= last; ++row) {
        // The first row with this data offset wins, so a later row over the same bytes does not
        // change the format.
        if (const TParamDef* def = block.ParamDef(row); def && def->Index == offset)
            return def->Format;
    }
    const WeatherRecordMeaning* m = WeatherRecordOf(record);
    return m ? m->format : 0;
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
        // A view that reports no zones is still listed with zone 1.
        const int zones = view->ZoneCount > 0 ? view->ZoneCount : 1;
        // The limit is tested per pair: with 98 pairs listed, a view of four zones adds only zones
        // 1 and 2.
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
