/*
 * Builds one day's signal statistics from state records, converts them to and from a fixed binary
 * image, and decides when and from which day the archive is brought up to date. Records go through
 * Add, Finish closes the day, and Image then writes the result. The writer and the reader of the
 * image share one offset formula, so the layout changes in a single place.
 */
#include "vizirad/views/climate/climview_daily37.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vz {

namespace {

// Start values that no real reading reaches, so the first one replaces them.
constexpr double kNoMax = -1000;
constexpr double kNoMin = 1000;
// The sun maximum counts only afternoon records (hour above this).
constexpr int kSunAfterHour = 12;

// Zone and signal count from 1, stat from 0. Zone 2, signal 3, stat 4 lies at 8 + 616 + 176 + 32 =
// 832; the last double starts at 2464 and ends the 2472-byte image exactly.
int64_t StatOffset(int zone, int signal, int stat)
{
    return kDaily37First + int64_t(kDaily37ZoneBytes) * (zone - 1) +
           int64_t(kDaily37SignalBytes) * (signal - 1) + 8 * stat;
}

void PutWordHiLo(std::vector<uint8_t>& image, size_t at, uint16_t v)
{
    image[at] = uint8_t(v >> 8);
    image[at + 1] = uint8_t(v & 0xFF);
}

} // namespace

Daily37::Daily37(int zones) : zones_(std::clamp(zones, 1, kDaily37Zones))
{
    for (auto& zone : stats_) {
        for (auto& s : zone) {
            s.fill(0);
            s[kStatDayMax] = kNoMax;
            s[kStatNightMax] = kNoMax;
            s[kStatDayMin] = kNoMin;
            s[kStatNightMin] = kNoMin;
        }
    }
}

void Daily37::Add(const Daily37Record& r)
{
    ++count_;
    if (r.Day) {
        ++dayCount_;
        // Hour 12 is still left out; counting starts with hour 13. The clamp comes before the cast
        // because an out-of-range conversion to uint16_t is undefined.
        if (r.Hour > kSunAfterHour)
            sunMax_ = std::max<uint16_t>(sunMax_, uint16_t(std::clamp(std::nearbyint(r.Sun), 0.0,
                                                                      65535.0)));
    }
    for (int z = 0; z < zones_; ++z) {
        for (int s = 0; s < kDaily37Signals; ++s) {
            auto& st = stats_[size_t(z)][size_t(s)];
            const double v = r.Values[size_t(z)][size_t(s)];
            st[kStatAll] += v;
            const int sum = r.Day ? kStatDay : kStatNight;
            const int max = r.Day ? kStatDayMax : kStatNightMax;
            const int min = r.Day ? kStatDayMin : kStatNightMin;
            st[size_t(sum)] += v;
            if (v == 0)
                continue; // zero never becomes a maximum or minimum
            if (v > st[size_t(max)]) {
                st[size_t(max)] = v;
                // Relies on the enum placing each time right after its extreme. The strict
                // comparison keeps the earliest time when a value repeats.
                st[size_t(max) + 1] = r.Time;
            }
            if (v < st[size_t(min)]) {
                st[size_t(min)] = v;
                st[size_t(min) + 1] = r.Time;
            }
        }
    }
}

// Call once, after the last Add, or the averages are divided twice. An extreme that no nonzero
// reading replaced becomes 0, and its time is still 0 from the constructor.
void Daily37::Finish()
{
    const uint16_t nightCount = uint16_t(count_ - dayCount_);
    for (int z = 0; z < zones_; ++z) {
        for (auto& st : stats_[size_t(z)]) {
            for (int k : {int(kStatDayMax), int(kStatNightMax)}) {
                if (st[size_t(k)] == kNoMax)
                    st[size_t(k)] = 0;
            }
            for (int k : {int(kStatDayMin), int(kStatNightMin)}) {
                if (st[size_t(k)] == kNoMin)
                    st[size_t(k)] = 0;
            }
            if (count_)
                st[kStatAll] /= count_;
            if (dayCount_)
                st[kStatDay] /= dayCount_;
            if (nightCount)
                st[kStatNight] /= nightCount;
        }
    }
}

double Daily37::Stat(int zone, int signal, Daily37Stat stat) const
{
    if (zone < 1 || zone > kDaily37Zones || signal < 1 || signal > kDaily37Signals || stat < 0 ||
        stat >= kDaily37Stats)
        return 0;
    if (zone > zones_)
        return 0;
    return stats_[size_t(zone - 1)][size_t(signal - 1)][size_t(stat)];
}

std::vector<uint8_t> Daily37::Image() const
{
    // Zones above zones_ and bytes 6 and 7 are not written and stay zero.
    std::vector<uint8_t> image(kDaily37ImageSize, 0);
    PutWordHiLo(image, 0, count_);
    PutWordHiLo(image, 2, dayCount_);
    PutWordHiLo(image, 4, sunMax_);
    for (int z = 1; z <= zones_; ++z) {
        for (int s = 1; s <= kDaily37Signals; ++s) {
            for (int k = 0; k < kDaily37Stats; ++k) {
                const double v = stats_[size_t(z - 1)][size_t(s - 1)][size_t(k)];
                uint64_t bits = 0;
                std::memcpy(&bits, &v, sizeof bits);
                const size_t at = size_t(StatOffset(z, s, k));
                for (int b = 0; b < 8; ++b)
                    image[at + size_t(b)] = uint8_t(bits >> (8 * b));
            }
        }
    }
    return image;
}

double Daily37ImageStat(std::span<const uint8_t> image, int zone, int signal, Daily37Stat stat)
{
    if (zone < 1 || zone > kDaily37Zones || signal < 1 || signal > kDaily37Signals || stat < 0 ||
        stat >= kDaily37Stats)
        return 0;
    const int64_t at = StatOffset(zone, signal, stat);
    // A truncated image gives 0 here, even when zone, signal and stat are in range.
    if (at < 0 || size_t(at) + 8 > image.size())
        return 0;
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b)
        bits |= uint64_t(image[size_t(at) + size_t(b)]) << (8 * b);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool Daily37Row(int32_t row, int& signal, Daily37Stat& stat)
{
    if (row < 5 || row > 4 + kDaily37Signals * kDaily37Stats)
        return false;
    // Rows run through the 11 statistics of one signal before the next: row 30 gives 25 / 11 + 1 =
    // signal 3 and 25 % 11 = 3, the daytime maximum. The outputs stay untouched when the row is
    // refused.
    signal = (row - 5) / kDaily37Stats + 1;
    stat = Daily37Stat((row - 5) % kDaily37Stats);
    return true;
}

bool Daily37UpdateDue(TDateTime now, TDateTime lastUpdate, bool live)
{
    if (!live)
        return false;
    const double day = std::floor(now);
    // Compared in whole minutes: a time of day read back from a date-time
    // double is a hair below the minute it stands for.
    if (std::lround((now - day) * 1440) < 60)
        return false;
    // A different day is enough, so a last update dated after today, as when the clock was set
    // back, also makes the update due.
    return std::floor(lastUpdate) != day;
}

TDateTime Daily37FirstDay(TDateTime lastArchived, TDateTime now)
{
    // The fraction is dropped first, so a last record at 45000.7 gives 45001. With no archive the
    // year comes from now.
    if (lastArchived > 0)
        return std::floor(lastArchived) + 1;
    int y = 0;
    int m = 0;
    int d = 0;
    DecodeDate(now, y, m, d);
    return EncodeDate(y, 1, 1);
}

} // namespace vz
