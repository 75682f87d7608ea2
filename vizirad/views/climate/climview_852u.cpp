#include "vizirad/views/climate/climview_852u.h"

#include "vizirad/core/climate_math.h"

#include <cmath>

namespace vz {

namespace {

// Air flow per fan and speed percent behind the CO2 consumption.
constexpr double kCo2FlowFactor = 0.37632;
// The light outputs report 10 when on.
constexpr int32_t kLightOn = 10;

int64_t RoundEven(double v) { return int64_t(std::nearbyint(v)); }

} // namespace

bool Computed852UValue(int32_t tag, const ZoneWord& word, const Settings852U& settings,
                       int32_t& value)
{
    switch (tag) {
    case 1: {
        const int64_t f = RoundEven(word(k852UAhuSpeed) * double(RoundEven(settings.AhuPower)) / 100);
        const int64_t inside = AbsHumidityPoly(word(k852UAirTemp), word(k852UAirHumidity));
        const int64_t duct = AbsHumidityPoly(word(k852UAhuOutTemp), word(k852UDuctHumidity));
        value = int32_t((inside - duct) * f);
        return true;
    }
    case 2: {
        if (word(k852UCo2Target) <= 0) {
            value = 0;
            return true;
        }
        int64_t a = RoundEven(settings.FanCount);
        int64_t b = RoundEven(settings.Area);
        if (a == 0)
            a = 1;
        if (b == 0)
            b = 1;
        const int32_t duct = word(k852UCo2Duct);
        const int32_t house = word(k852UCo2House);
        const int32_t t = house < duct ? duct - house : 1;
        value = int32_t(RoundEven(double(RoundEven(word(k852UAhuSpeed) * kCo2FlowFactor *
                                                   double(a) * t / double(b)))));
        return true;
    }
    case 3:
        value = word(k852ULight50) == kLightOn ? kLightOn : 0;
        return true;
    case 4:
        value = word(k852ULight100) == kLightOn ? kLightOn : 0;
        return true;
    default:
        return false;
    }
}

} // namespace vz
