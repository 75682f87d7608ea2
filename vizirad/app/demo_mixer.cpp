#include "vizirad/app/demo_mixer.h"

#include "vizirad/core/archive.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/mixer_views.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <span>

namespace vz {

namespace {

constexpr int kValves = 8;    // two a zone, the second opening with the first
constexpr int kZones = 4;
constexpr int kTaps = 5;      // dosing taps A..D and the pH tap
constexpr int kDripper = 20;  // 2.0 l/h
constexpr int kPressure = 15; // 1.5 bar
constexpr int kDose = 100;    // ml a plant and cycle
constexpr int kRepeat = 60;   // minutes between cycles
constexpr int kPause = 30;    // minutes at least between cycles
constexpr int kHours = 14;    // the length of a task's window
constexpr int kScale = 10;    // litres a count of the archive's volumes
constexpr int kPumpFlow = 20; // the microdosing pump, 2.0 l/min
constexpr uint8_t kProportions[4] = {35, 35, 20, 10};
// The share of the irrigation time the pH tap doses.
constexpr int kAcidShare = 15;

struct SiteZone {
    const char* crop; // none: the view's own first crop
    double ec;        // the task's target and the archive's mean near it
    double ph;
};
const SiteZone kSiteZones[kZones] = {
    {nullptr, 2.4, 5.8}, {"огурцы", 2.2, 5.9}, {"перец", 2.6, 6.0}, {"салат", 1.8, 5.8}};

// Mixer state bytes the site sets: irrigation state, task, valve (and
// new-data flag), current zone, calculated proportions, and the zone
// archive or the next irrigation.
constexpr int kStateIrrigation = 17;
constexpr int kStateTask = 18;
constexpr int kStateValve = 20;
constexpr int kStateZone = 47;
constexpr int kStateProportions = 37;
constexpr int kStateNext = 138;
constexpr int kStateZoneArchive = 148;

void PutByte(std::span<uint8_t> image, size_t pos, int value)
{
    if (pos < image.size())
        image[pos] = uint8_t(std::clamp(value, 0, 255));
}

// A 16-bit value in the controller's byte order (the 852 stores the low
// byte first).
void PutWord(std::span<uint8_t> image, size_t pos, double value, bool lowFirst)
{
    if (pos + 2 > image.size())
        return;
    const auto w = uint16_t(std::clamp<long>(std::lround(value), 0, 0xFFFF));
    image[pos] = uint8_t(lowFirst ? w & 0xFF : w >> 8);
    image[pos + 1] = uint8_t(lowFirst ? w >> 8 : w & 0xFF);
}

// A date as month, day (the 852: day, month).
void PutDate(std::span<uint8_t> image, size_t pos, TDateTime date, bool dayFirst)
{
    PutByte(image, pos, dayFirst ? DayOf(date) : MonthOf(date));
    PutByte(image, pos + 1, dayFirst ? MonthOf(date) : DayOf(date));
}

// What one zone irrigated over a day.
struct ZoneDay {
    int cycles = 0;
    double seconds = 0;
    int lastTask = -1;
    double lastEnd = 0;
};

// The controller's day record: the day's sums, every valve and zone with
// its time, volume and means, and the dosers' working time.
void PutDayRecord(std::span<uint8_t> record, TDateTime day, const std::array<ZoneDay, kZones + 1>& zones,
                  const std::array<mixer::ZoneTotalsResult, kZones + 1>& totals, mixer::TPlan& plan,
                  double sun, int age, bool is852)
{
    std::fill(record.begin(), record.end(), uint8_t(0));
    PutDate(record, 0, day, is852);
    PutByte(record, 8, kScale);
    PutByte(record, 9, kValves);
    double seconds = 0;
    double litres = 0;
    for (int z = 1; z <= kZones; ++z) {
        const ZoneDay& d = zones[size_t(z)];
        if (d.cycles == 0)
            continue;
        const double volume = double(d.cycles) * totals[size_t(z)].Volume;
        // Means as measured: near the targets, a little apart from day to day.
        const double ec = kSiteZones[z - 1].ec + 0.03 * (age - 1);
        const double ph = kSiteZones[z - 1].ph + 0.02 * age;
        const double t = 20.4 + 0.3 * age;
        auto put = [&](size_t at, double share) {
            PutWord(record, at, d.seconds / 5, is852);
            PutWord(record, at + 2, volume * share / kScale, is852);
            PutWord(record, at + 4, ec * 100, is852);
            PutWord(record, at + 6, ph * 100, is852);
            PutWord(record, at + 8, t * 100, is852);
        };
        put(size_t(480 + 10 * z), 1);
        for (int v = 1; v <= kValves; ++v)
            if (plan.ValveZone(v) == z && totals[size_t(z)].Plants > 0)
                put(size_t(10 * v), double(plan.ValvePlants(v)) / totals[size_t(z)].Plants);
        seconds += d.seconds;
        litres += volume;
    }
    PutWord(record, 2, seconds / 5, is852);
    PutWord(record, 4, litres / kScale, is852);
    PutWord(record, 6, sun, is852);
    for (int k = 0; k < 4; ++k)
        PutWord(record, size_t(970 + 2 * k), seconds * kProportions[k] / 100, is852);
    PutWord(record, 978, seconds * kAcidShare / 100, is852);
}

} // namespace

std::vector<MixerStateRow> FurnishMixer(TFPicCtr& view, TDateTime now)
{
    auto* mixer = dynamic_cast<TFMixerBase*>(&view);
    if (!mixer || !mixer->ControlBlock || !mixer->ConfigBlock || !mixer->PlanBlock || !mixer->TimerBlock
        || !mixer->ArchiveBlock || view.Blocks.empty() || !view.Blocks[0])
        return {};
    const bool is852 = mixer->Is852();
    TBlock& state = *view.Blocks[0];
    mixer::TPlan& plan = *mixer->PlanBlock;
    mixer::TTimer& timer = *mixer->TimerBlock;
    mixer::TArxiv& archive = *mixer->ArchiveBlock;

    // The equipment: eight valves, four dosing taps and the pH tap, no
    // drain valves. The control block mirrors the identity.
    const std::span<uint8_t> config = mixer->ConfigBlock->Image();
    PutByte(config, 9, kValves);
    PutByte(config, 14, kTaps);
    PutByte(config, 23, 0);
    const int fogging = config.size() > 11 ? config[11] : 0;
    mixer->Id.Id1 = kTaps;
    mixer->Id.Id2 = kValves;
    mixer->Id.Id3 = uint8_t(is852 ? fogging : std::min(fogging, 20));
    mixer->Id.Type = is852 ? 25 : 22;
    mixer->MaxSimultaneousValves = 2;
    mixer->MicrodosePumpFlow = kPumpFlow;
    const std::span<uint8_t> control = mixer->ControlBlock->Image();
    PutByte(control, 0, mixer->Id.Id1);
    PutByte(control, 1, mixer->Id.Id2);
    PutByte(control, 2, mixer->Id.Id3);
    PutByte(control, 3, mixer->Id.Model);
    PutByte(control, 4, mixer->Id.Type);
    PutByte(control, 6, mixer->MaxSimultaneousValves);
    PutByte(control, 27, kPumpFlow);

    // The plan: valves 2k-1 and 2k water zone k together.
    const std::span<uint8_t> planImage = plan.Image();
    std::fill(planImage.begin(), planImage.end(), uint8_t(0));
    plan.ColCount = kValves;
    const size_t stride = size_t(plan.ValveStride());
    for (int v = 1; v <= kValves; ++v) {
        const size_t base = size_t(v - 1) * stride;
        PutByte(planImage, base, (v + 1) / 2);
        PutByte(planImage, base + 1, v % 2 == 0 ? v - 1 : 0);
        PutWord(planImage, base + 2, 5500 + 250 * (v % 4), is852);
        PutByte(planImage, base + 4, kDripper);
        PutByte(planImage, is852 ? base + 5 : size_t(199 + v), kPressure);
    }
    plan.SetValid(true);
    plan.DataTime = now;

    // The crops of the zones and the valves' areas, unless the operator
    // keeps a crop names file already.
    if (!QFile::exists(mixer->CropFileName())) {
        for (int z = 1; z <= kZones; ++z)
            if (kSiteZones[z - 1].crop)
                mixer->Crops[size_t(z - 1)].Name = QString::fromUtf8(kSiteZones[z - 1].crop);
        for (int v = 1; v <= kValves; ++v)
            mixer->Crops[size_t(v - 1)].Area = plan.ValvePlants(v) * 2 / 5;
        mixer->SaveCrops();
    }

    // One task a zone, every hour from 06:00 for fourteen hours; the zones
    // one after another, five minutes apart. A site started before 07:00
    // irrigates at night too: its window began up to three hours before
    // (at the first minute of the day at the earliest), so that each zone
    // has irrigated today. The dates span the season around today.
    const int minute = MinuteOfTheDay(now);
    const int first = minute >= 7 * 60 ? 6 * 60 : std::max(1, (minute - 180) / 60 * 60);
    const TDateTime today = DateOf(now);
    const TDateTime from = YearOf(today - 30) == YearOf(today) ? today - 30 : EncodeDate(YearOf(today), 1, 1);
    const TDateTime to = YearOf(today + 150) == YearOf(today) ? today + 150 : EncodeDate(YearOf(today), 12, 31);
    const std::span<uint8_t> tasks = timer.Image();
    std::fill(tasks.begin(), tasks.end(), uint8_t(0));
    for (int z = 1; z <= kZones; ++z) {
        const size_t base = size_t(z - 1) * size_t(timer.Stride());
        const int start = std::min(first + 5 * (z - 1), 1438);
        PutDate(tasks, base + 0, from, is852);
        PutDate(tasks, base + 2, to, is852);
        PutWord(tasks, base + 4, start, is852);
        PutWord(tasks, base + 6, std::min(start + kHours * 60, 1439), is852);
        PutWord(tasks, base + 8, kRepeat, is852);
        PutWord(tasks, base + 12, kPause, is852);
        for (int k = 0; k < 4; ++k)
            PutByte(tasks, base + 18 + size_t(k), kProportions[k]);
        PutByte(tasks, base + 22, int(std::lround(kSiteZones[z - 1].ec * 10)));
        PutByte(tasks, base + 23, int(std::lround(kSiteZones[z - 1].ph * 10)));
        PutByte(tasks, base + 24, 20);
        PutByte(tasks, base + 25, z);
        PutWord(tasks, base + 28, kDose, is852);
    }
    timer.SetValid(true);
    timer.DataTime = now;

    // The day as the controller's scheduler runs it, by the view's own
    // simulation.
    mixer::SimulationChart day;
    const int32_t code = mixer::MixerDateCode(now);
    const int weekday = (code / 100) % 100;
    timer.Simulate(0, 0, &day, MonthOf(now), uint8_t(0x40 >> (weekday - 1)), DayOf(now));
    std::array<mixer::ZoneTotalsResult, kZones + 1> totals{};
    for (int z = 1; z <= kZones; ++z)
        totals[size_t(z)] = plan.ZoneTotals(z, kDose);
    const double nowShare = TimeOf(now);
    std::array<ZoneDay, kZones + 1> whole{};
    std::array<ZoneDay, kZones + 1> sofar{};
    int lastZone = 0;
    double lastEnd = -1;
    int nextZone = 0;
    double nextStart = 2;
    for (const mixer::SimCycle& c : day.Cycles) {
        if (c.Zone < 1 || c.Zone > kZones)
            continue;
        const double seconds = std::round((c.End - c.Start) * 86400);
        for (std::array<ZoneDay, kZones + 1>* sum : {&whole, &sofar}) {
            if (sum == &sofar && c.End > nowShare)
                continue;
            ZoneDay& d = (*sum)[size_t(c.Zone)];
            ++d.cycles;
            d.seconds += seconds;
            d.lastTask = c.Task;
            d.lastEnd = c.End;
        }
        if (c.End <= nowShare && c.End > lastEnd) {
            lastEnd = c.End;
            lastZone = c.Zone;
        }
        if (c.Start > nowShare && c.Start < nextStart) {
            nextStart = c.Start;
            nextZone = c.Zone;
        }
    }

    // The controller's archive: today so far, yesterday and the day before.
    const std::span<uint8_t> days = archive.Image();
    const double sunToday = 1450 * std::clamp((minute - 360) / 720.0, 0.0, 1.0);
    for (int age = 0; age < 3; ++age) {
        const size_t at = size_t(age) * mixer::kDayRecordSize;
        if (at + mixer::kDayRecordSize > days.size())
            break;
        PutDayRecord(days.subspan(at, mixer::kDayRecordSize), today - age, age == 0 ? sofar : whole, totals, plan,
                     age == 0 ? sunToday : 1450 - 130 * age, age, is852);
    }
    archive.SetValid(true);
    archive.DataTime = now;

    // The irrigation state: waiting for the next cycle, the last zone
    // irrigated, no new archive data; the proportions of the tasks.
    const std::span<uint8_t> s = state.Image();
    PutByte(s, kStateIrrigation, 0);
    PutByte(s, kStateValve, 0);
    PutByte(s, kStateZone, lastZone);
    PutByte(s, kStateTask, lastZone > 0 ? sofar[size_t(lastZone)].lastTask + 1 : 0);
    for (int k = 0; k < 4; ++k)
        PutByte(s, size_t(kStateProportions + k), kProportions[k]);
    std::set<int> fixed = {kStateIrrigation, kStateValve, kStateZone, kStateTask, kStateProportions};
    if (is852 || mixer->Id.Model <= 7) {
        // The archive of the last zone irrigated, as its record holds it.
        const size_t zone = size_t(480 + 10 * lastZone);
        PutByte(s, kStateZoneArchive, lastZone);
        for (int k = 0; k < 5; ++k) {
            const size_t from = lastZone > 0 ? zone + size_t(2 * k) : 0;
            PutByte(s, size_t(kStateNext + 2 * k), lastZone > 0 ? days[from] : 0);
            PutByte(s, size_t(kStateNext + 2 * k + 1), lastZone > 0 ? days[from + 1] : 0);
            fixed.insert(kStateNext + 2 * k);
        }
        fixed.insert(kStateZoneArchive);
    } else {
        // The next irrigation: its minute of the day and zone; 1440 when
        // the day's irrigation is over.
        PutWord(s, kStateNext, nextZone > 0 ? std::floor(nextStart * 1440) : 1440, false);
        PutByte(s, kStateNext + 2, nextZone);
        fixed.insert(kStateNext);
        fixed.insert(kStateNext + 2);
    }

    // What a real installation that has run for a while keeps: today's
    // task set, plan and controller archive.
    for (TBlock* block : {static_cast<TBlock*>(&timer), static_cast<TBlock*>(&plan), static_cast<TBlock*>(&archive)})
        SaveBlockToArchive(*block);

    std::vector<MixerStateRow> rows;
    for (int p = 1; p <= state.ParamCount; ++p) {
        const TParamDef* def = state.ParamDef(p);
        if (!def)
            continue;
        if (fixed.count(def->Index))
            rows.push_back({p, 0, 0});
        // The 852 view reads a measured value's status byte two bytes after
        // the value, which for pH1 is EC2's low byte in the 852's byte
        // order: EC2 stays where that byte keeps bit 7 clear (2.56..3.83
        // mS/cm), or pH1 would read as absent.
        else if (is852 && def->Kind == 19 && def->Index == 117)
            rows.push_back({p, 2.6, 3.3});
    }
    return rows;
}

} // namespace vz
