#include "vizirad/app/demo_mixer.h"

#include "vizirad/app/demo_site.h"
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

constexpr int kValves = MixerDay::kValves; // two a zone, the second opening with the first
constexpr int kZones = MixerDay::kZones;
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
// The proportions the tasks' corrections set at the most sun (sum and
// power), the highest humidity and the highest temperature.
constexpr int kCorrectedAt[4] = {76, 80, 84, 88};
constexpr uint8_t kCorrected[4][4] = {{30, 40, 20, 10}, {30, 40, 20, 10}, {40, 30, 20, 10}, {30, 40, 20, 10}};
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
// new-data flag), time and solution left, flow, current zone, calculated
// proportions, and the zone archive or the next irrigation.
constexpr int kStateIrrigation = 17;
constexpr int kStateTask = 18;
constexpr int kStateValve = 20;
constexpr int kStateTimeLeft = 21;
constexpr int kStateSolutionLeft = 23;
constexpr int kStateFlow = 25;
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

// What one zone irrigated over a day, or part of it.
struct ZoneDay {
    int cycles = 0; // begun
    double seconds = 0;
    double litres = 0;
};

} // namespace

MixerDay::MixerDay() = default;
MixerDay::~MixerDay() = default;

// The controller's day record: the day's sums, every valve and zone with
// its time, volume and means, and the dosers' working time.
void MixerDay::PutRecord(std::span<uint8_t> record, TDateTime day, double upTo, double sun, int age) const
{
    std::array<ZoneDay, kZones + 1> zones{};
    for (const Cycle& c : cycles_) {
        const double share = Run(c, upTo);
        if (share <= 0)
            continue;
        ZoneDay& d = zones[size_t(c.zone)];
        ++d.cycles;
        d.seconds += std::round((c.end - c.start) * 86400 * share);
        d.litres += zoneLitres_[size_t(c.zone)] * share;
    }
    std::fill(record.begin(), record.end(), uint8_t(0));
    PutDate(record, 0, day, is852_);
    PutByte(record, 8, kScale);
    PutByte(record, 9, kValves);
    double seconds = 0;
    double litres = 0;
    for (int z = 1; z <= kZones; ++z) {
        const ZoneDay& d = zones[size_t(z)];
        if (d.cycles == 0)
            continue;
        // Means as measured: near the targets, a little apart from day to day.
        const double ec = kSiteZones[z - 1].ec + 0.03 * (age - 1);
        const double ph = kSiteZones[z - 1].ph + 0.02 * age;
        const double t = 20.4 + 0.3 * age;
        auto put = [&](size_t at, double share) {
            PutWord(record, at, d.seconds / 5, is852_);
            PutWord(record, at + 2, d.litres * share / kScale, is852_);
            PutWord(record, at + 4, ec * 100, is852_);
            PutWord(record, at + 6, ph * 100, is852_);
            PutWord(record, at + 8, t * 100, is852_);
        };
        put(size_t(480 + 10 * z), 1);
        for (int v = 1; v <= kValves; ++v)
            if (valveZone_[size_t(v)] == z && zonePlants_[size_t(z)] > 0)
                put(size_t(10 * v), double(valvePlants_[size_t(v)]) / zonePlants_[size_t(z)]);
        seconds += d.seconds;
        litres += d.litres;
    }
    PutWord(record, 2, seconds / 5, is852_);
    PutWord(record, 4, litres / kScale, is852_);
    PutWord(record, 6, sun, is852_);
    for (int k = 0; k < 4; ++k)
        PutWord(record, size_t(970 + 2 * k), seconds * kProportions[k] / 100, is852_);
    PutWord(record, 978, seconds * kAcidShare / 100, is852_);
}

double MixerDay::Run(const Cycle& c, double upTo)
{
    return c.start >= upTo ? 0 : std::min(1.0, (upTo - c.start) / (c.end - c.start));
}

int MixerDay::ValvePlants(int v) const { return v >= 1 && v <= kValves ? valvePlants_[size_t(v)] : 0; }

double MixerDay::ValveLitres(int v, double upTo) const
{
    const int z = v >= 1 && v <= kValves ? valveZone_[size_t(v)] : 0;
    if (z < 1 || z > kZones || zonePlants_[size_t(z)] <= 0)
        return 0;
    double litres = 0;
    for (const Cycle& c : cycles_)
        if (c.zone == z)
            litres += zoneLitres_[size_t(z)] * Run(c, upTo);
    return litres * valvePlants_[size_t(v)] / zonePlants_[size_t(z)];
}

void MixerDay::Move(TDateTime now, std::span<uint8_t> state, std::span<uint8_t> archive)
{
    // A new day runs the same tasks: the archive's days move on by one,
    // the day that ended whole.
    const size_t record = mixer::kDayRecordSize;
    const auto sunTo = [this](double minute) {
        return sunTo_ ? sunTo_(minute) : 1450 * std::clamp((minute - 360) / 720.0, 0.0, 1.0);
    };
    if (DateOf(now) > day_ && archive.size() >= 3 * record) {
        PutRecord(archive.first(record), day_, 1.0, sunTo(1440), 0);
        std::copy_backward(archive.begin(), archive.begin() + std::ptrdiff_t(2 * record),
                           archive.begin() + std::ptrdiff_t(3 * record));
        day_ = DateOf(now);
    }
    const double t = DateOf(now) == day_ ? TimeOf(now) : 1.0;
    const Cycle* running = nullptr;
    const Cycle* last = nullptr; // the last cycle ended
    const Cycle* next = nullptr;
    for (const Cycle& c : cycles_) {
        if (c.start <= t && t < c.end)
            running = &c;
        if (c.end <= t && (!last || c.end > last->end))
            last = &c;
        if (c.start > t && (!next || c.start < next->start))
            next = &c;
    }
    if (archive.size() >= size_t(mixer::kDayRecordSize)) {
        PutRecord(archive.first(mixer::kDayRecordSize), day_, t, sunTo(t * 1440), 0);
    }
    // Irrigating a zone, or waiting for the next cycle. The valve's number
    // doubles as the flag of new archive data: it stays a minute after the
    // cycle, until the view has read the zone's record.
    const Cycle* zone = running ? running : last;
    const bool justEnded = !running && last && (t - last->end) * 86400 < 60;
    PutByte(state, kStateIrrigation, running ? 4 : 0);
    PutByte(state, kStateZone, zone ? zone->zone : 0);
    PutByte(state, kStateValve, running || justEnded ? 2 * zone->zone - 1 : 0);
    PutByte(state, kStateTask, zone ? zone->task + 1 : 0);
    const double left = running ? (running->end - t) : 0;
    const double litresLeft = running ? zoneLitres_[size_t(running->zone)] * left / (running->end - running->start) : 0;
    PutWord(state, kStateTimeLeft, left * 86400, is852_);
    PutWord(state, kStateSolutionLeft, litresLeft / 10, is852_);
    PutWord(state, kStateFlow,
            running ? zoneLitres_[size_t(running->zone)] / ((running->end - running->start) * 24) / 10 : 0, is852_);
    if (is852_ || model_ <= 7) {
        // The archive of the last zone irrigated, as its record holds it.
        PutByte(state, kStateZoneArchive, last ? last->zone : 0);
        for (int k = 0; k < 10; ++k) {
            const size_t from = size_t(480 + 10 * (last ? last->zone : 0) + k);
            PutByte(state, size_t(kStateNext + k), last && from < archive.size() ? archive[from] : 0);
        }
    } else {
        // The next irrigation: its minute of the day and zone; 1440 when
        // the day's irrigation is over.
        PutWord(state, kStateNext, next ? std::floor(next->start * 1440) : 1440, false);
        PutByte(state, kStateNext + 2, next ? next->zone : 0);
    }
}

std::unique_ptr<MixerDay> FurnishMixer(TFPicCtr& view, TDateTime now)
{
    auto* mixer = dynamic_cast<TFMixerBase*>(&view);
    if (!mixer || !mixer->ControlBlock || !mixer->ConfigBlock || !mixer->PlanBlock || !mixer->TimerBlock
        || !mixer->ArchiveBlock || view.Blocks.empty() || !view.Blocks[0])
        return nullptr;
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

    // The plan: valves 2k-1 and 2k water zone k together. The 852 waters
    // a greenhouse of its own, of other plant counts, on the same hours.
    const int plantsFrom = is852 ? 4800 : 5500;
    const int plantsStep = is852 ? 300 : 250;
    const std::span<uint8_t> planImage = plan.Image();
    std::fill(planImage.begin(), planImage.end(), uint8_t(0));
    plan.ColCount = kValves;
    const size_t stride = size_t(plan.ValveStride());
    for (int v = 1; v <= kValves; ++v) {
        const size_t base = size_t(v - 1) * stride;
        PutByte(planImage, base, (v + 1) / 2);
        PutByte(planImage, base + 1, v % 2 == 0 ? v - 1 : 0);
        PutWord(planImage, base + 2, plantsFrom + plantsStep * (v % 4), is852);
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
    // one after another, five minutes apart. A greenhouse is not irrigated
    // at night: a site started before 06:00 has not irrigated today yet.
    // The dates span the season around today.
    const int first = 6 * 60;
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
        for (int k = 0; k < 4; ++k) {
            PutByte(tasks, base + 18 + size_t(k), kProportions[k]);
            for (int c = 0; c < 4; ++c)
                PutByte(tasks, base + size_t(kCorrectedAt[c] + k), kCorrected[c][k]);
        }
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
    mixer::SimulationChart sim;
    const int32_t code = mixer::MixerDateCode(now);
    const int weekday = (code / 100) % 100;
    timer.Simulate(0, 0, &sim, MonthOf(now), uint8_t(0x40 >> (weekday - 1)), DayOf(now));
    auto day = std::unique_ptr<MixerDay>(new MixerDay);
    day->is852_ = is852;
    day->model_ = mixer->Id.Model;
    day->day_ = today;
    day->archiveIndex_ = archive.Index;
    for (int v = 1; v <= kValves; ++v) {
        day->valveZone_[size_t(v)] = plan.ValveZone(v);
        day->valvePlants_[size_t(v)] = plan.ValvePlants(v);
    }
    for (int z = 1; z <= kZones; ++z) {
        const mixer::ZoneTotalsResult totals = plan.ZoneTotals(z, kDose);
        day->zoneLitres_[size_t(z)] = totals.Volume;
        day->zonePlants_[size_t(z)] = totals.Plants;
    }
    for (const mixer::SimCycle& c : sim.Cycles)
        if (c.Zone >= 1 && c.Zone <= kZones && c.End > c.Start)
            day->cycles_.push_back({c.Task, c.Zone, c.Start, c.End});

    // The controller's archive: yesterday and the day before whole, today
    // so far; the irrigation state and the proportions of the tasks.
    const std::span<uint8_t> days = archive.Image();
    for (int age = 1; age < 3; ++age) {
        const size_t at = size_t(age) * mixer::kDayRecordSize;
        if (at + mixer::kDayRecordSize <= days.size())
            day->PutRecord(days.subspan(at, mixer::kDayRecordSize), today - age, 1.0, demo::DaySun(today - age), age);
    }
    const std::span<uint8_t> s = state.Image();
    day->Move(now, s, days);
    archive.SetValid(true);
    archive.DataTime = now;
    for (int k = 0; k < 4; ++k)
        PutByte(s, size_t(kStateProportions + k), kProportions[k]);

    // What a real installation that has run for a while keeps: today's
    // task set, plan and controller archive.
    for (TBlock* block : {static_cast<TBlock*>(&timer), static_cast<TBlock*>(&plan), static_cast<TBlock*>(&archive)})
        SaveBlockToArchive(*block);

    // The rows of the bytes the site sets keep their values.
    std::set<int> fixed = {kStateIrrigation, kStateTask,         kStateValve, kStateTimeLeft,
                           kStateSolutionLeft, kStateFlow,       kStateZone,  kStateProportions};
    if (is852 || mixer->Id.Model <= 7)
        for (int k = 0; k <= 10; k += 2)
            fixed.insert(kStateNext + k);
    else
        fixed.insert({kStateNext, kStateNext + 2});
    for (int p = 1; p <= state.ParamCount; ++p) {
        const TParamDef* def = state.ParamDef(p);
        if (!def)
            continue;
        if (fixed.count(def->Index))
            day->rows_.push_back({p, 0, 0});
        // The 852 view reads a measured value's status byte two bytes after
        // the value, which for pH1 is EC2's low byte in the 852's byte
        // order: EC2 stays where that byte keeps bit 7 clear (2.56..3.83
        // mS/cm), or pH1 would read as absent.
        else if (is852 && def->Kind == 19 && def->Index == 117)
            day->rows_.push_back({p, 2.6, 3.3});
    }
    return day;
}

} // namespace vz
