#pragma once
// Daily climate statistics of the 37 controller, kept on the PC as one
// record a day: counts of the day's state records, the largest afternoon
// sun sum, and for every zone and signal the sums (then averages), maxima
// and minima by day and by night with their times.
#include "platform/text/datetime.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vz {

inline constexpr int kDaily37Zones = 4;
inline constexpr int kDaily37Signals = 7;
inline constexpr int kDaily37Stats = 11;
inline constexpr int kDaily37ImageSize = 2472;
inline constexpr int kDaily37ZoneBytes = 616;  // 7 signals x 88
inline constexpr int kDaily37SignalBytes = 88; // 11 doubles
inline constexpr int kDaily37First = 8;        // first statistics byte
// State rows whose values the statistics collect, in signal order.
inline constexpr std::array<int32_t, kDaily37Signals> kDaily37StatSignals = {1, 21, 22, 46,
                                                                             24, 39, 57};

// Statistics of one signal, in image order.
enum Daily37Stat : int {
    kStatAll = 0,   // sum, then the day's average
    kStatDay,       // sum by day, then the daytime average
    kStatNight,     // sum by night, then the night average
    kStatDayMax,
    kStatDayMaxTime,
    kStatDayMin,
    kStatDayMinTime,
    kStatNightMax,
    kStatNightMaxTime,
    kStatNightMin,
    kStatNightMinTime,
};

// One state record of the day as the statistics read it.
struct Daily37Record {
    bool Day = false;  // the state block's daytime test
    int Hour = 0;      // hour of the record
    double Sun = 0;    // state row 12, column 1
    TDateTime Time = 0;
    // Value of signal s in zone z: Values[z - 1][s - 1].
    std::array<std::array<double, kDaily37Signals>, kDaily37Zones> Values{};
};

// One day's statistics built from its records.
class Daily37 {
public:
    // Starts the day: counts 0, maxima -1000, minima +1000, times 0.
    explicit Daily37(int zones);
    void Add(const Daily37Record& record);
    // Untouched maxima and minima become 0, sums become averages.
    void Finish();

    uint16_t Count() const { return count_; }
    uint16_t DayCount() const { return dayCount_; }
    uint16_t SunMax() const { return sunMax_; }
    double Stat(int zone, int signal, Daily37Stat stat) const;

    // The record image: counters high byte first, doubles low byte first.
    std::vector<uint8_t> Image() const;

private:
    int zones_;
    uint16_t count_ = 0;
    uint16_t dayCount_ = 0;
    uint16_t sunMax_ = 0;
    std::array<std::array<std::array<double, kDaily37Stats>, kDaily37Signals>, kDaily37Zones>
        stats_{};
};

// Reads a statistic back from a record image; 0 outside the image.
double Daily37ImageStat(std::span<const uint8_t> image, int zone, int signal, Daily37Stat stat);

// Row r (5..81) of the statistics block: its signal (1..7) and statistic
// (0..10); false for other rows.
bool Daily37Row(int32_t row, int& signal, Daily37Stat& stat);

// True when the catch-up should run now: from 01:00, on a live view, when
// the last catch-up was on an earlier calendar day.
bool Daily37UpdateDue(TDateTime now, TDateTime lastUpdate, bool live);

// First day to compute: the day after the last archived record, or
// 1 January of the current year when there is none (lastArchived 0).
TDateTime Daily37FirstDay(TDateTime lastArchived, TDateTime now);

} // namespace vz
