/*
 * Derives a few climate rows from a zone's raw words and settings, and condenses a day of state
 * records into a fixed binary record. The row calculation stands alone and keeps no state. The
 * daily object does: records are added one at a time to running sums and maxima, then one
 * finishing pass turns the signal sums into averages. Results read before that pass are still raw
 * sums and start values.
 */
#include "vizirad/views/climate/climview_852u.h"

#include "vizirad/core/climate_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
        // The power setting is rounded before the percentage is taken, and the flow is rounded
        // again: speed 50 and power 5000 give f = 2500. Duct air wetter than the inside air makes
        // the result negative.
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
        // Tested after rounding, so a setting of 0.4 counts as 1 too, and the division by the area
        // below cannot meet a zero.
        if (a == 0)
            a = 1;
        if (b == 0)
            b = 1;
        const int32_t duct = word(k852UCo2Duct);
        const int32_t house = word(k852UCo2House);
        // Without a duct surplus the difference is 1, not 0. Speed 100, two fans, area 100 and a
        // surplus of 50 give 100 * 0.37632 * 2 * 50 / 100 = 37.632, shown as 38.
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

// ---- Daily statistics ----

namespace {

constexpr double kNoMax = -1000;
constexpr int kSunAfterHour = 12;
constexpr int kCo2Signal = 9; // state row 67 among the signals

double Round2(double v) { return std::nearbyint(v * 100) / 100; }

void PutDouble(std::vector<uint8_t>& image, size_t at, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int b = 0; b < 8; ++b)
        image[at + size_t(b)] = uint8_t(bits >> (8 * b));
}

} // namespace

Daily852U::Daily852U(int zones) : zones_(std::clamp(zones, 1, k852UZoneSums))
{
    for (auto& zone : stats_) {
        for (auto& s : zone) {
            s.fill(0);
            s[k852UDaytimeMax] = kNoMax;
            s[k852UNightMax] = kNoMax;
        }
    }
}

void Daily852U::Add(const Daily852URecord& r)
{
    if (r.Day) {
        ++dayCount_;
        // Clamped before the cast below, because converting a double outside the range of uint16_t
        // is undefined.
        const double sun = std::clamp(std::nearbyint(r.Sun), 0.0, 65535.0);
        if (r.Hour > kSunAfterHour && sun > sunMax_)
            sunMax_ = uint16_t(sun);
    }
    ++count_;
    for (int z = 0; z < zones_; ++z) {
        if (size_t(z) < r.Signals.size()) {
            for (int s = 0; s < k852USignals; ++s) {
                auto& st = stats_[size_t(z)][size_t(s)];
                const double v = r.Signals[size_t(z)][size_t(s)];
                st[0] += v;
                const size_t sum = r.Day ? 1 : 2;
                const size_t max = r.Day ? k852UDaytimeMax : k852UNightMax;
                st[sum] += v;
                // Zero readings enter the averages but not the maxima: readings of -5 and 0 leave
                // a maximum of -5.
                if (v != 0 && v > st[max])
                    st[max] = v;
            }
        }
        if (size_t(z) < r.Extra.size()) {
            const auto& e = r.Extra[size_t(z)];
            auto& sums = sums_[size_t(z)];
            // Rounded at every step, so the next record adds to two decimals: 1.23 + 0.456 is kept
            // as 1.69.
            sums[k852UTranspiration] = Round2(sums[k852UTranspiration] + e[0]);
            sums[k852UCo2Consumption] = Round2(sums[k852UCo2Consumption] + e[1]);
            // Full supplementary light outranks half.
            sums[k852ULight50Minutes] += e[3] > 0 ? 0 : e[2];
            sums[k852ULight100Minutes] += e[3];
            if (e[1] > 0)
                sums[k852UDosingCount] += 1;
        }
    }
}

// Call once, after the last Add: a second call would divide the averages again. The divisors are
// tested first, so a day without night records keeps 0 as its night average.
void Daily852U::Finish()
{
    const int night = count_ - dayCount_;
    for (int z = 0; z < zones_; ++z) {
        for (auto& st : stats_[size_t(z)]) {
            for (size_t k : {size_t(k852UDaytimeMax), size_t(k852UNightMax)}) {
                if (st[k] == kNoMax)
                    st[k] = 0;
            }
            st[0] = count_ ? st[0] / count_ : st[0];
            st[1] = dayCount_ ? st[1] / dayCount_ : st[1];
            st[2] = night > 0 ? st[2] / night : st[2];
        }
        auto& sums = sums_[size_t(z)];
        sums[k852UTranspiration] = Round2(sums[k852UTranspiration]);
        sums[k852ULight50Minutes] = Round2(sums[k852ULight50Minutes]);
        sums[k852ULight100Minutes] = Round2(sums[k852ULight100Minutes]);
        // Must follow the averaging loop, since the statistic read here is a plain sum until then.
        // The result replaces the running total from Add: 90 dosing records and an average of 4
        // give 90 / 60 * 4 = 6.
        sums[k852UCo2Consumption] = Round2(sums[k852UDosingCount] / 60.0 *
                                           stats_[size_t(z)][kCo2Signal - 1][0]);
    }
}

double Daily852U::Stat(int zone, int signal, Daily852UStat stat) const
{
    if (zone < 1 || zone > zones_ || signal < 1 || signal > k852USignals || stat < 0 || stat > 4)
        return 0;
    return stats_[size_t(zone - 1)][size_t(signal - 1)][size_t(stat)];
}

double Daily852U::Sum(int zone, Daily852USum sum) const
{
    if (zone < 1 || zone > zones_ || sum < 0 || sum > 4)
        return 0;
    return sums_[size_t(zone - 1)][size_t(sum)];
}

std::vector<uint8_t> Daily852U::Image() const
{
    // Bytes that no field covers stay zero. The last statistic of zone 4 starts at 40 + 1320 + 400
    // + 32 = 1792 and so ends at 1800, where the sums begin.
    std::vector<uint8_t> image(k852UDailySize, 0);
    const uint16_t words[] = {count_, dayCount_, sunMax_};
    for (size_t i = 0; i < 3; ++i) {
        image[2 * i] = uint8_t(words[i] & 0xFF);
        image[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    // Zones past the fourth have no room for signal statistics.
    for (int z = 1; z <= std::min(zones_, k852UStatZones); ++z)
        for (int s = 1; s <= k852USignals; ++s)
            for (int k = 0; k < 5; ++k)
                PutDouble(image, size_t(k852UStatFirst + 440 * (z - 1) + 40 * (s - 1) + 8 * k),
                          stats_[size_t(z - 1)][size_t(s - 1)][size_t(k)]);
    for (int z = 1; z <= zones_; ++z)
        for (int k = 0; k < 5; ++k)
            PutDouble(image, size_t(k852USumFirst + 40 * (z - 1) + 8 * k),
                      sums_[size_t(z - 1)][size_t(k)]);
    return image;
}

double Daily852UImageDouble(std::span<const uint8_t> image, int64_t offset)
{
    if (offset < 0 || size_t(offset) + 8 > image.size())
        return 0;
    // Built by shifts, low byte first, to mirror PutDouble whatever the byte order of the host.
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b)
        bits |= uint64_t(image[size_t(offset) + size_t(b)]) << (8 * b);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace vz
