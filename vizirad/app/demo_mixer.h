#pragma once
// The demonstration's irrigation mixers (714 and 852): a site that
// irrigates. Eight valves in pairs water four zones; each zone has an
// irrigation task, every hour from 06:00 (from before the start where the
// site starts early in the morning), so that each zone has irrigated today.
// The view's own day simulation of those tasks says when each cycle runs:
// the controller's archive holds today's irrigation so far (with
// yesterday's and the day before's), and the state shows the zone being
// irrigated, or the next irrigation, as the day goes on.
//
//   auto day = FurnishMixer(view, Clock::Now()); // after the blocks have
//                                                // values, before serving
//   day->Rows(): state rows that keep the site's values (or move only
//                inside a span)
//   every few seconds: day->Move(Clock::Now(), state image, archive image)
#include "platform/text/datetime.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vz {

class TFPicCtr;

// A state row the mixer site sets.
struct MixerStateRow {
    int param = 0;
    // The span the row's value moves in; both 0: the value is the site's.
    double low = 0;
    double high = 0;
};

class MixerDay;

// Gives a mixer view's blocks a site that irrigates (the control,
// configuration, plan, task and archive blocks and the irrigation state),
// writes the crop names file where there is none and archives today's
// task set, plan and controller archive. Null for a view that is not a
// mixer.
std::unique_ptr<MixerDay> FurnishMixer(TFPicCtr& view, TDateTime now);

// The day of a mixer of the site.
class MixerDay {
public:
    ~MixerDay();
    MixerDay(const MixerDay&) = delete;
    MixerDay& operator=(const MixerDay&) = delete;

    static constexpr int kValves = 8;
    static constexpr int kZones = 4;

    const std::vector<MixerStateRow>& Rows() const { return rows_; }
    // The block index of the controller's archive.
    uint8_t ArchiveIndex() const { return archiveIndex_; }
    // The irrigation at `now`: the state bytes (irrigation state, zone,
    // valve, time and solution left, flow, the next irrigation or the last
    // zone's archive) and today's record, the first of the controller's
    // archive. On a new day the archive's days move on by one.
    void Move(TDateTime now, std::span<uint8_t> state, std::span<uint8_t> archive);
    // The plants valve `v` waters, as the plan holds them (0 for a valve
    // the site has not).
    int ValvePlants(int v) const;
    // The sun the site's day sums up to a minute of today (J/cm2), which
    // the day's record keeps; without it, 1450 J/cm2 over 06:00 to 18:00.
    void SumSunBy(std::function<double(double minuteOfDay)> sum) { sunTo_ = std::move(sum); }
    // The litres valve `v` has given over a day of the site's tasks up to
    // `upTo` (a fraction of the day; a cycle under way counts as far as it
    // went), as the valve's share of its zone's volume in today's record.
    double ValveLitres(int v, double upTo) const;

private:
    friend std::unique_ptr<MixerDay> FurnishMixer(TFPicCtr& view, TDateTime now);
    MixerDay();
    // A day record with the cycles begun before `upTo` (a fraction of the
    // day; a cycle under way counts as far as it went).
    void PutRecord(std::span<uint8_t> record, TDateTime day, double upTo, double sun, int age) const;

    struct Cycle {
        int task = 0; // 0-based
        int zone = 0;
        double start = 0; // fractions of the day
        double end = 0;
    };
    // The share of cycle `c` run by `upTo`: 0 before it, 1 after it.
    static double Run(const Cycle& c, double upTo);
    bool is852_ = false;
    uint8_t archiveIndex_ = 0;
    int model_ = 0;
    TDateTime day_ = 0;
    std::vector<Cycle> cycles_;
    std::array<int, kValves + 1> valveZone_{};
    std::array<int, kValves + 1> valvePlants_{};
    std::array<double, kZones + 1> zoneLitres_{}; // a cycle's
    std::array<int, kZones + 1> zonePlants_{};
    std::vector<MixerStateRow> rows_;
    std::function<double(double)> sunTo_;
};

} // namespace vz
