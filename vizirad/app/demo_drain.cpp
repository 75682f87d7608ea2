#include "vizirad/app/demo_parts.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/app/demo_mixer.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_io_blocks.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/drain_meridane.h"
#include "vizirad/views/plant/salat_blocks.h"
#include "vizirad/views/plant/sapflow_view.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>

namespace vz::demo {

namespace {

// starts the day at 0, and what the program writes into it (a clear, or a
// count it lost put back) it goes on from.
struct DayCount {
    TDateTime day = 0;
    double offset = 0;
    double written = -1;
    // The counts written over the last minutes, with their times.
    std::deque<std::pair<TDateTime, double>> seen;
    // The count to write for `counted`, today's, when the memory holds `now`.
    double Next(double counted, double now, TDateTime today)
    {
        if (today != day) {
            day = today;
            offset = 0;
        } else if (written >= 0 && std::abs(now - written) > 0.5) {
            offset += now - written;
        }
        written = std::max(0.0, counted + offset);
        return written;
    }
};

// The irrigation controller that supplies the drains (its net number is
// its place in the family list + 1, as `Build` gives it).
constexpr const char* kSupplier = "mixer714";

uint8_t NetOf(const char* family)
{
    for (size_t i = 0; i < std::size(kViewFamilies); ++i)
        if (qstrcmp(kViewFamilies[i].name, family) == 0)
            return uint8_t(i + 1);
    return 0;
}

// The irrigation day of the site's mixer with that net number; null where
// A drain gauge under a valve of the supplying mixer collects, a minute
// after the valve gave it, a share of what each plant on its tray was
// given. The share is taken of the irrigation per plant as the drain view
// reckons it from the mixer's record with the drain's settings, so that
// the view's drain percentage is about that share.
constexpr double kDrainLag = 1.0 / kMinsPerDay;
constexpr double kDrainShare = 0.3;
constexpr double kTrayPlants = 12; // the plants on a drain gauge's tray
constexpr double kBucketMl = 50;   // the drain gauge's ml per pulse
// The meridane's drain interval: the minutes its rate is taken over, the
// interval at and above which the view reads no drain, and the one it is
// given while none comes.
constexpr double kDrainRateMinutes = 10;
constexpr double kNoDrainInterval = 15000;
constexpr double kNoDrainMark = 20000;

// The supplier's record of the day (memory area 7), as the drain views
// read it; empty where there is no such controller.
std::vector<uint8_t> SuppliersDay(ctlsim::Simulator& sim, uint8_t net)
{
    ctlsim::Controller* supplier = net ? sim.find(net) : nullptr;
    return supplier ? supplier->block(kIrrigationArea) : std::vector<uint8_t>();
}

// The litres a volume count of the supplier's record stands for (its byte 8).
double VolumeFactor(const std::vector<uint8_t>& day) { return day.size() > 8 ? day[8] : 0; }

// What the drain per plant (ml) of a gauge comes to at `now`: `share` of
// the irrigation per plant that `valve` gave today up to the drain's lag,
// counted as the view counts it: the valve's volume counts times
// `litresPerCount`, over `plants`.
double DrainedMl(const MixerDay* mixer, int valve, TDateTime now, double factor, double litresPerCount,
                 double plants, double share)
{
    const TDateTime given = now - kDrainLag;
    if (!mixer || factor <= 0 || plants <= 0 || DateOf(given) != DateOf(now))
        return 0;
    return share * mixer->ValveLitres(valve, TimeOf(given)) / factor * litresPerCount * 1000 / plants;
}

// The pulses a gauge of `trayPlants` plants and `bucketMl` ml a pulse has
// counted for `drainedMl` a plant.
double DrainPulses(double drainedMl, double trayPlants, double bucketMl)
{
    return bucketMl > 0 && trayPlants > 0 ? std::floor(drainedMl * trayPlants / bucketMl) : 0;
}
} // namespace


// The drain 736: two gauges, each under a valve of the supplier, count the
// drain of the plants on their trays. The controller's own meter count and
// time of each valve's irrigation are those of the supplier's record.
Mover ShapeDrain736(TFPicCtr& view, ctlsim::Simulator& sim, const MixerOf& mixerOf, std::vector<SiteCell>& cells)
{
    TBlock* state = view.Blocks[0];
    if (!state)
        return {};
    state->SetValid(true);
    const uint8_t net = NetOf(kSupplier);
    PutByte(state->Image(), 28, net);
    PutByte(state->Image(), 27, 0);
    const MixerDay* mixer = mixerOf(net);
    for (int point = 1; point <= 2; ++point) {
        const int valve = 2 + point;
        SetRow(*state, "Полив - Номер клапана", valve, cells, 0, point);
        SetRow(*state, "Дренаж - Объем на импульс измерителя", kBucketMl, cells, 0, point);
        SetRow(*state, "Дренаж - Количество растений", kTrayPlants, cells, 0, point);
        if (mixer)
            SetRow(*state, "Полив - Количество растений", mixer->ValvePlants(valve), cells, 0, point);
        SetRow(*state, "Полив - Объем на импульс счетчика", VolumeFactor(SuppliersDay(sim, net)), cells, 0, point);
        // The drain is a little saltier than the solution given.
        SetRow(*state, "Дренаж - Текущее ЕС", 2.7 + 0.1 * point, cells, 0.05, point);
        SetRow(*state, "Дренаж - Среднее ЕС", 2.65 + 0.1 * point, cells, 0.02, point);
        SetRow(*state, "Дренаж - Текущее рН", 6.0, cells, 0.05, point);
        SetRow(*state, "Дренаж - Среднее рН", 5.95, cells, 0.02, point);
    }
    SetRow(*state, "Манипуляции", 0, cells);
    SetRow(*state, "Сообщение", 0, cells);
    struct Rows {
        int drain, bucket, tray, valve, time, meter, plants;
    };
    const Rows rows{RowNamed(*state, QStringLiteral("Дренаж - Количество импульсов измерителя")),
                    RowNamed(*state, QStringLiteral("Дренаж - Объем на импульс измерителя")),
                    RowNamed(*state, QStringLiteral("Дренаж - Количество растений")),
                    RowNamed(*state, QStringLiteral("Полив - Номер клапана")),
                    RowNamed(*state, QStringLiteral("Полив - Время")),
                    RowNamed(*state, QStringLiteral("Полив - Количество импульсов счетчика")),
                    RowNamed(*state, QStringLiteral("Полив - Количество растений"))};
    std::erase_if(cells, [&](const SiteCell& c) {
        return c.block == state && (c.param == rows.drain || c.param == rows.time || c.param == rows.meter);
    });
    auto counts = std::make_shared<std::array<DayCount, 2>>();
    Mover move = [state, rows, counts, &sim, mixerOf](double) {
        const TDateTime now = Clock::Now();
        // The drain's settings as the view reads them: the supplier's net
        // number, each point's valve, plants and gauge.
        const std::span<uint8_t> image = state->Image();
        const uint8_t net = image.size() > 28 ? image[28] : 0;
        const std::vector<uint8_t> day = SuppliersDay(sim, net);
        const double factor = VolumeFactor(day);
        for (int point = 1; point <= 2; ++point) {
            const int valve = int(std::lround(CellNumber(*state, point, rows.valve)));
            if (valve >= 1 && valve <= kValveCount && day.size() >= size_t(kIrrigationBufferSize)) {
                PutNumber(*state, point, rows.meter, ValveVolumeWord(day, valve), QStringLiteral("0"));
                Put(*state, point, rows.time, FormatDateTime(u"hh:mm", BufferWord(day, valve * 10) / 12.0 / kMinsPerDay));
            }
            // The second gauge's tray drains a little less.
            const double ml = DrainedMl(mixerOf(net), valve, now, factor, factor,
                                        CellNumber(*state, point, rows.plants), point == 1 ? kDrainShare : 0.85 * kDrainShare);
            const double pulses = DrainPulses(ml, CellNumber(*state, point, rows.tray), CellNumber(*state, point, rows.bucket));
            PutNumber(*state, point, rows.drain,
                      (*counts)[size_t(point - 1)].Next(pulses, CellNumber(*state, point, rows.drain), DateOf(now)),
                      QStringLiteral("0"));
        }
    };
    move(0);
    return move;
}

// The drain and irrigation measuring controller: it sends raw millivolts,
// which its calibration on the PC turns into values, and counts the drain
// of the plants on its tray under a valve of the supplier.
Mover ShapeMeridane(TFPicCtr& view, ctlsim::Simulator& sim, const MixerOf& mixerOf, std::mt19937& random,
                    std::vector<SiteCell>& cells)
{
    TBlock* state = view.Blocks[0];
    TBlock* config = view.ConfigBlock;
    TBlock* calibr = view.Blocks.size() > 2 ? view.Blocks[2] : nullptr;
    if (!state || !config || !calibr)
        return {};
    if (!KeptOnThePc(*config, [config] {
            return CellNumber(*config, 1, RowNamed(*config, QStringLiteral("Количество растений для сбора дренажа"))) > 0;
        })) {
        // Every part of it fitted: drain, weight, climate, irrigation.
        for (const char* part : {"Система измерения дренажа", "Система измерения веса", "Система микроклимата",
                                 "Система слежения за поливом", "Дополнительные датчики"})
            SetRow(*config, part, 1, cells);
        // Under valve 5 of the supplier, whose plants it counts.
        constexpr int kValve = 5;
        const uint8_t net = NetOf(kSupplier);
        SetRow(*config, "Номер контроллера полива", net, cells);
        SetRow(*config, "Номер клапана полива", kValve, cells);
        if (const MixerDay* mixer = mixerOf(net))
            SetRow(*config, "Количество поливаемых растений", mixer->ValvePlants(kValve), cells);
        SetRow(*config, "Объем на импульс счетчика раствора", VolumeFactor(SuppliersDay(sim, net)), cells);
        SetRow(*config, "Количество растений для сбора дренажа", kTrayPlants, cells);
        SetRow(*config, "Объем на импульс слива дренажа", kBucketMl, cells);
        SetRow(*config, "Количество растений для датчика веса", 4, cells);
        SetRow(*config, "Вес сухого лотка", 8.5, cells);
        SetRow(*config, "Вес напитанного лотка", 24, cells);
        ArchiveNow(*config);
    }
    // What each sensor measures (a fruit of 48 mm weighs about 58 g); the
    // extra sensors are not fitted.
    struct Measured {
        const char* name;
        double value;
    };
    static const Measured measured[] = {
        {"Датчик дренажа", 0.6},  {"EC дренажа", 2.9},        {"рН дренажа", 6.1},
        {"Т дренажа", 19.5},      {"Вес лотка", 21.5},        {"Вес растения", 3.2},
        {"Вес плода", 0.058},      {"Водонасыщение", 72},      {"Температура воздуха", 22.5},
        {"Влажность воздуха", 74}, {"СО2", 65},               {"Солнце", 420},
        {"Температура почвы", 19}, {"Влажность почвы", 68},    {"Тензиометр", 12},
        {"Температура листа", 22}, {"Толщина листа", 0.45},    {"Диаметр плода", 48},
        {"Диаметр стебля", 11.5}, {"Сокодвижение", 65},
    };
    // Each sensor reads its value at 8 V of the 10 V its calibration spans
    // from 0; the raw input moves a little about that.
    constexpr double kAtMv = 8000;
    // The light on the tray: what the glass lets through of the sun, as
    // photons (µmol/m2·s a W/m2).
    constexpr double kGlassShare = 0.7;
    constexpr double kPpfPerWatt = 2.0;
    constexpr double kSpanMv = 10000;
    std::uniform_real_distribution<double> phase(0, kTwoPi);
    const bool kept = KeptOnThePc(*calibr, [calibr] { return CellNumber(*calibr, 7, 1) > 0; });
    struct Input {
        int raw;
        double phase;
        const Measured* measures;
    };
    auto inputs = std::make_shared<std::vector<Input>>();
    for (int row = 1; row <= calibr->ParamCount; ++row) {
        QString name;
        try {
            calibr->Value(kModeFormat, 0, row, name);
        } catch (const std::exception&) {
            continue;
        }
        const Measured* m = nullptr;
        for (const Measured& k : measured)
            if (name.startsWith(QString::fromUtf8(k.name)))
                m = &k;
        if (!kept) {
            Put(*calibr, 2, row, m ? QString::number(row) : QStringLiteral("0"));
            Put(*calibr, 3, row, QStringLiteral("0"));
            Put(*calibr, 4, row, QStringLiteral("0"));
            Put(*calibr, 5, row, QStringLiteral("0"));
            PutNumber(*calibr, 6, row, 0, QStringLiteral("0.###"));
            Put(*calibr, 7, row, FormatFloat(u"0", kSpanMv));
            PutNumber(*calibr, 8, row, m ? m->value * kSpanMv / kAtMv : 0, QStringLiteral("0.###"));
        }
        if (m)
            inputs->push_back({2 * row, phase(random), m});
    }
    if (!kept)
        ArchiveNow(*calibr);
    // The drain's settings as the view reads them (the configuration it
    // keeps on the PC).
    const auto setting = [config](const char* name) {
        return CellNumber(*config, 1, RowNamed(*config, QString::fromUtf8(name)));
    };
    long valve = std::lround(setting("Номер клапана полива"));
    if (valve < 1 || valve > kValveCount)
        valve = 1;
    struct Settings {
        uint8_t net;
        int valve;
        double plants, litresPerCount, tray, bucket;
    };
    const Settings set{uint8_t(std::clamp<long>(std::lround(setting("Номер контроллера полива")), 0, 255)),
                       int(valve),
                       setting("Количество поливаемых растений"),
                       setting("Объем на импульс счетчика раствора"),
                       setting("Количество растений для сбора дренажа"),
                       setting("Объем на импульс слива дренажа")};
    const int countRow = RowNamed(*state, QStringLiteral("Дренаж - Количество импульсов дренажа"));
    const int sunSumRow = RowNamed(*state, QStringLiteral("Накопленное солнце"));
    std::erase_if(cells, [&](const SiteCell& c) { return c.block == state; });
    auto count = std::make_shared<DayCount>();
    auto sun = std::make_shared<SunDay>();
    Mover move = [state, set, countRow, sunSumRow, inputs, count, sun, &sim, mixerOf](double minutes) {
        const std::span<uint8_t> image = state->Image();
        PutByte(image, 0, 0); // no request of the controller
        // The light and the sap flow follow the sun; the other sensors read
        // about their value.
        const double light = sun->Sun();
        for (const Input& in : *inputs) {
            const QString name = QString::fromUtf8(in.measures->name);
            double value = in.measures->value * (1 + 0.02 * Wave(minutes, in.phase));
            if (name == QStringLiteral("Солнце"))
                value = light * kPpfPerWatt * kGlassShare;
            else if (name == QStringLiteral("Сокодвижение"))
                value = SapFlowAt(light, Wave(minutes, in.phase));
            const auto mv = uint16_t(std::clamp(std::lround(kAtMv * value / in.measures->value), 0L, 65535L));
            PutByte(image, in.raw, mv & 0xFF);
            PutByte(image, in.raw + 1, mv >> 8);
        }
        // The day's sun so far, in tens of J/cm2.
        if (sunSumRow > 0)
            PutNumber(*state, 1, sunSumRow, std::floor(sun->Sum(SunSum::Day) / 10), QStringLiteral("0"));
        const MixerDay* mixer = mixerOf(set.net);
        const double factor = VolumeFactor(SuppliersDay(sim, set.net));
        const auto drained = [&](TDateTime at) {
            return DrainedMl(mixer, set.valve, at, factor, set.litresPerCount, set.plants, kDrainShare);
        };
        const TDateTime now = Clock::Now();
        const double ml = drained(now);
        const double counted = count->Next(DrainPulses(ml, set.tray, set.bucket), CellNumber(*state, 1, countRow), DateOf(now));
        PutNumber(*state, 1, countRow, counted, QStringLiteral("0"));
        // The drain's interval, which gives its intensity (180 × the bucket
        // over the interval and the tray's plants, l/h a plant): that of the
        // pulses counted over the last minutes while they come, the mark of
        // no drain after.
        std::deque<std::pair<TDateTime, double>>& seen = count->seen;
        if (!seen.empty() && (counted < seen.back().second || now < seen.back().first))
            seen.clear(); // a new day, or the count cleared
        seen.emplace_back(now, counted);
        while (seen.size() > 1 && seen[1].first <= now - kDrainRateMinutes / kMinsPerDay)
            seen.pop_front();
        const double span = (now - seen.front().first) * kMinsPerDay;
        const double perMinute = span > 0 ? (counted - seen.front().second) / span : 0;
        const uint16_t interval =
            perMinute > 0 ? uint16_t(std::clamp(3000 / perMinute, 1.0, kNoDrainInterval - 1)) : uint16_t(kNoDrainMark);
        PutByte(image, 70, interval & 0xFF);
        PutByte(image, 71, interval >> 8);
    };
    move(SiteMinutes());
    // What a program that has watched it since the morning keeps: today's
    // state with the day's drain count so far and the tray's weight in the
    // morning. Without it the program would count the day's drain from its
    // start (it clears the controller's count at the first poll of a day).
    bool today = false;
    {
        const BlockReadScope working(*state);
        today = LoadArchived(*state, kArchiveLast, Clock::Now());
    }
    if (!today) {
        // As the view reckoned it at its last poll: the supplier's record
        // merged, the sensors calibrated, the day's drain computed.
        if (auto* drain = dynamic_cast<TFMeridane*>(&view); drain && drain->HotBlock) {
            const std::vector<uint8_t> day = SuppliersDay(sim, set.net);
            std::copy_n(day.begin(), std::min(day.size(), drain->Buffer.size()), drain->Buffer.begin());
            drain->IrrigationBufferTime = Clock::Now();
            drain->HotBlock->MergeIrrigation(Clock::Now());
            if (drain->CalibrBlock)
                drain->CalibrBlock->ApplyAll();
            drain->HotBlock->Compute();
        }
        if (const int morning = RowNamed(*state, QStringLiteral("Вес лотка утром")))
            PutNumber(*state, 1, morning, 21, QStringLiteral("0.###"));
        ArchiveNow(*state);
    }
    return move;
}
} // namespace vz::demo
