#include "vizirad/app/demo_parts.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/serial/serial_port.h"
#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "tools/ctlsim/ctlsim.h"
#include "tools/modsim/module_sim.h"
#include "vizirad/app/demo_mixer.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview37_blocks.h"
#include "vizirad/views/climate/climview714_blocks.h"
#include "vizirad/views/climate/climview_logic.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_io_blocks.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/pcctl/pcctl_setpoints.h"
#include "vizirad/pcctl/pcctl_strategy_file.h"
#include "vizirad/pcctl/pcctl_view.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/drain_meridane.h"
#include "vizirad/views/plant/salat_blocks.h"
#include "vizirad/views/plant/sapflow_view.h"

#include <QDir>
#include <QFile>
#include <QDomDocument>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <tuple>

namespace vz {

using namespace demo;

namespace {

// The COM port of the controller's first RS485 line where its settings
// name none.
constexpr int kDemoCom = 7;
// Channels the site wires on each module, one module after another.
constexpr int kChannelsPerModule = 16;
// The calibration the site gives a sensor: 0 mV reads the low end of its
// span, this many mV the high end.
constexpr double kFullScaleMv = 10000;

// 40 where they say nothing. The controller's rows name no units, and
// humidity, wind and CO2 in words of their own.
void SensorSpan(TBlock* state, int param, double* low, double* high)
{
    const TParamDef* d = state ? state->ParamDef(param) : nullptr;
    if (d && HasAny(d->Name, {"лажн"})) {
        *low = 55;
        *high = 80;
        return;
    }
    if (d && HasAny(d->Name, {"Направлен"})) {
        *low = 90;
        *high = 270;
        return;
    }
    // Rain in millimetres an hour: the site's days are dry.
    if (d && (d->Name == QStringLiteral("Осадки") || d->Name == QStringLiteral("Дождь"))) {
        *low = 0;
        *high = 10;
        return;
    }
    if (d && HasAny(d->Name, {"ветр"})) {
        *low = 1;
        *high = 6;
        return;
    }
    if (d && HasAny(d->Name, {"СО2", "CO2"})) {
        *low = 450;
        *high = 900;
        return;
    }
    // Light from the dark up: its calibration reads none at 0 mV.
    if (d && HasAny(d->Name, {"солнечн", "освещ"})) {
        *low = 0;
        *high = 1000;
        return;
    }
    // The outside air from a winter's frost to a summer's heat; the
    // heating water from a cool return to the hottest supply.
    if (d && HasAny(d->Name, {"Темпер"}) && HasAny(d->Name, {"наружн"})) {
        *low = -40;
        *high = 50;
        return;
    }
    // A heating circuit's water; where a vent or screen drive stands, %.
    if (d && d->Name.startsWith(QStringLiteral("Контур")) && d->Name.endsWith(QStringLiteral("Т воды"))) {
        *low = 20;
        *high = 95;
        return;
    }
    if (d && d->Name.endsWith(QStringLiteral("измерено")) && HasAny(d->Name, {"Фрамуг", "Экран"})) {
        *low = 0;
        *high = 100;
        return;
    }
    if (d && HasAny(d->Name, {"Темпер"}) && HasAny(d->Name, {"воды прям", "воды обрат"})) {
        *low = 20;
        *high = 95;
        return;
    }
    if (d && SpanByName(d->Name, d->Unit, low, high))
        return;
    *low = 10;
    *high = 40;
}

} // namespace

bool DemoSite::ServeModules(QString* error)
{
    modules_ = std::make_unique<Modules>();
    if (!modules_->sim.Ok()) {
        *error = QStringLiteral("cannot open a pseudo-terminal for the RS485 modules");
        return false;
    }
    // The controller's first line keeps the COM port its settings name.
    IniFile ports(pcctl::PortsIni());
    const QString key = pcctl::LineKey(0);
    int com = ports.ReadInteger(QStringLiteral("Ports"), key, 0);
    if (com <= 0 || com > 255) {
        com = kDemoCom;
        ports.WriteInteger(QStringLiteral("Ports"), key, com);
        if (!ports.Save()) {
            *error = QStringLiteral("cannot write %1").arg(pcctl::PortsIni());
            return false;
        }
    }
    // That COM port opens this start's pseudo-terminal.
    ForceDirectories(QDir(WindowsDir()).absolutePath());
    IniFile map(ComPortMapFile());
    map.WriteString(QString::fromLatin1(kComPortMapSection), QStringLiteral("COM%1").arg(com),
                    QString::fromStdString(modules_->sim.Device()));
    if (!map.Save()) {
        *error = QStringLiteral("cannot write %1").arg(ComPortMapFile());
        return false;
    }
    return true;
}

void DemoSite::WireModules(pcctl::TFClimat857& view)
{
    TBlock* state = view.Blocks.empty() ? nullptr : view.Blocks[0];
    pcctl::TCalSensIrrig857* inputs = view.InputsBlock;
    pcctl::TRegIrrig857* outputs = view.OutputsBlock;
    if (!inputs || !outputs)
        return;
    // The tables are kept on the PC: ones an operator wired stay as wired.
    EnsureArchiveLoaded(*inputs);
    EnsureArchiveLoaded(*outputs);
    const auto wired = [](TBlock& block) {
        for (int row = 1; row <= block.ParamCount; ++row)
            if (pcctl::DecodeBinding(int(std::lround(CellNumber(block, 1, row)))).channel != 0)
                return true;
        return false;
    };
    const auto binding = [](int row) {
        return QStringLiteral("0.%1.%2").arg((row - 1) / kChannelsPerModule).arg((row - 1) % kChannelsPerModule + 1);
    };
    const TDateTime now = Clock::Now();
    if (!wired(*inputs)) {
        for (int row = 1; row <= inputs->ParamCount; ++row) {
            double low = 0;
            double high = 0;
            SensorSpan(state, inputs->SourceParam(row), &low, &high);
            Put(*inputs, 1, row, binding(row));
            Put(*inputs, 7, row, QStringLiteral("0"));
            Put(*inputs, 8, row, FormatFloat(u"0.##", low));
            Put(*inputs, 9, row, FormatFloat(u"0", kFullScaleMv));
            Put(*inputs, 10, row, FormatFloat(u"0.##", high));
        }
        inputs->SetValid(true);
        inputs->DataTime = now;
        SaveBlockToArchive(*inputs);
    }
    if (!wired(*outputs)) {
        for (int row = 1; row <= outputs->ParamCount; ++row)
            Put(*outputs, 1, row, binding(row));
        outputs->SetValid(true);
        outputs->DataTime = now;
        SaveBlockToArchive(*outputs);
    }
    // A module answers on every address the tables name.
    std::set<int> inAddresses;
    std::set<int> outAddresses;
    for (int row = 1; row <= inputs->ParamCount; ++row) {
        const pcctl::Binding b = pcctl::DecodeBinding(int(std::lround(CellNumber(*inputs, 1, row))));
        if (b.line != 0 || b.channel == 0)
            continue;
        ModuleInput in{b.address, b.channel, CellNumber(*inputs, 7, row), CellNumber(*inputs, 8, row),
                       CellNumber(*inputs, 9, row), CellNumber(*inputs, 10, row), 0, 0,
                       std::uniform_real_distribution<double>(0, kTwoPi)(random_)};
        if (in.t2 == in.t1 || in.u2 == in.u1)
            continue;
        SensorSpan(state, inputs->SourceParam(row), &in.low, &in.high);
        inAddresses.insert(b.address);
        modules_->inputs.push_back(in);
    }
    for (int row = 1; row <= outputs->ParamCount; ++row) {
        const pcctl::Binding b = pcctl::DecodeBinding(int(std::lround(CellNumber(*outputs, 1, row))));
        if (b.line == 0 && b.channel != 0)
            outAddresses.insert(b.address);
    }
    for (int a : inAddresses) {
        modsim::SimModule m;
        m.type = "AI16";
        m.version = "2.1";
        modules_->sim.Add(pcctl::kInputBase + a, m);
    }
    for (int a : outAddresses) {
        modsim::SimModule m;
        m.type = "DO16";
        m.version = "2.1";
        modules_->sim.Add(pcctl::kOutputBase + a, m);
    }
    MoveModules(SiteMinutes());
}

void DemoSite::MoveModules(double minutes)
{
    if (!modules_)
        return;
    for (const ModuleInput& in : modules_->inputs) {
        const double middle = (in.low + in.high) / 2;
        const double value = middle + (in.high - in.low) * 0.3 * Wave(minutes, in.phase);
        const double mv = in.u1 + (value - in.t1) * (in.u2 - in.u1) / (in.t2 - in.t1);
        modules_->sim.SetChannelValue(pcctl::kInputBase + in.address, in.channel,
                                      int16_t(std::clamp(std::lround(mv), -32768L, 32767L)));
    }
}

namespace demo {

// The 37 shows each zone's air temperature smoothed from the word its
// sensor leaves at the zone record + 2, which no row writes: the site
// measures it there, near what the zone holds.
void MeasureAir37(TBlock& block, bool moving, std::mt19937& random, std::vector<SiteCell>& cells)
{
    auto* hot = dynamic_cast<clim37::THotV1*>(&block);
    if (!hot)
        return;
    std::uniform_real_distribution<double> where(20, 22);
    std::uniform_real_distribution<double> phase(0, kTwoPi);
    for (int col = 1; col <= block.ColCount; ++col) {
        SiteCell c{&block, col, 0, 11, Course::Wave, where(random), 0.6, phase(random), 16, 26};
        c.raw = hot->ZoneStart(col) + 2;
        PutRaw(block.Image(), c.raw, c.middle);
        if (moving)
            cells.push_back(c);
    }
}

namespace {

// The heating water a zone asks of its circuits, °C: what they hold.
constexpr double kHeatCarrier = 55;
// A warning's code from which it stands: the lower ones only tell.
constexpr double kWarningCode = 20;

// The heat carrier a zone asks ("Надо теплоноситель") lies on the bytes of
// its warnings on some models (the system's state and the module to
// check): of the values those bytes can hold, the one nearest the water
// its circuits hold at which every warning there reads none, a state its
// first word ("Норма") and a module's code one below the warnings. Where
// no value but 0 does, the row keeps 0.
void AskHeatCarrier(TFPicCtr& view, TBlock& alarm)
{
    TBlock* state = view.Blocks.empty() ? nullptr : view.Blocks[0];
    const int row = state ? RowNamed(*state, QStringLiteral("Надо теплоноситель")) : 0;
    if (row == 0 || state->Image().data() != alarm.Image().data())
        return;
    const std::span<uint8_t> image = state->Image();
    for (int col = 1; col <= std::min<int>(state->ColCount, alarm.ColCount); ++col) {
        const std::vector<size_t> bytes = CellBytes(*state, col, row);
        // The warnings on those bytes.
        std::vector<int> warnings;
        for (int param = 1; param <= alarm.ParamCount; ++param)
            for (size_t b : CellBytes(alarm, col, param))
                if (std::find(bytes.begin(), bytes.end(), b) != bytes.end()) {
                    warnings.push_back(param);
                    break;
                }
        if (warnings.empty() || !state->SelectCell(col, row))
            continue;
        const QString picture = Picture(Cells().CellType);
        const std::vector<uint8_t> before(image.begin(), image.end());
        double best = 0;
        for (int tenths = 0; tenths <= 1350; ++tenths) {
            std::copy(before.begin(), before.end(), image.begin());
            if (!PutNumber(*state, col, row, tenths / 10.0, picture))
                continue;
            bool none = true;
            for (int param : warnings) {
                QString text;
                double value = 0;
                try {
                    value = alarm.Value(kModeFormat, col, param, text);
                } catch (const std::exception&) {
                    none = false;
                }
                const TParamDef* def = alarm.ParamDef(param);
                const bool word = def && (def->Format == 20 || def->Format == 29);
                none = none && !text.trimmed().startsWith(QStringLiteral("? ")) && value >= 0
                       && (word ? value == 0 : value < kWarningCode);
            }
            if (none && std::abs(tenths / 10.0 - kHeatCarrier) < std::abs(best - kHeatCarrier))
                best = tenths / 10.0;
        }
        std::copy(before.begin(), before.end(), image.begin());
        PutNumber(*state, col, row, best, picture);
    }
}

} // namespace

// A climate controller keeps its warnings (the system's state, a module to
// check, each mechanism's state) in its zone records, where on some models
// a value of the state table lies over them. A site with no warning
// standing keeps those bytes as a sound controller does: the warnings
// furnished anew over cleared bytes, and the values over them still.
void ClearWarnings(TFPicCtr& view, std::mt19937& random, std::vector<SiteCell>& cells)
{
    for (TBlock* block : view.Blocks) {
        auto* alarm = dynamic_cast<THotAlarm*>(block);
        if (!alarm || alarm->Image().empty())
            continue;
        const std::span<uint8_t> image = alarm->Image();
        std::vector<bool> warning(image.size());
        for (int param = 1; param <= alarm->ParamCount; ++param) {
            const TParamDef* def = alarm->ParamDef(param);
            if (!def)
                continue;
            const int width = CellByteWidth(def->Format, view.SwapBytes != 0);
            for (int col = 1; col <= alarm->ColCount; ++col) {
                const int64_t at = alarm->CellOffset(col, param);
                for (int64_t i = std::max<int64_t>(at, 0); at >= 0 && i < at + width && i < int64_t(image.size()); ++i) {
                    image[size_t(i)] = 0;
                    warning[size_t(i)] = true;
                }
            }
        }
        std::erase_if(cells, [&](const SiteCell& c) {
            if (c.block->Image().data() != image.data())
                return false;
            for (size_t i : BytesOf(c))
                if (i < warning.size() && warning[i])
                    return true;
            return false;
        });
        std::vector<SiteCell> none;
        Furnish(*alarm, false, random, none);
        AskHeatCarrier(view, *alarm);
    }
}


// The heating circuits of a zone that the boiler room's groups feed, and
// the length of each circuit's pipes: a bay of a greenhouse, which gives
// off some 0.2 MW in a winter night.
constexpr int kFedCircuits = 3;
constexpr double kPipeMetres = 800;

// A climate controller's heating circuits are fed by the boiler room's
// heating groups (circuit n by group n), through pipes of a greenhouse's
// length: the boiler room gathers its water temperature requests and heat
// power from them. The table is kept on the PC; one the operator set up
// stays.
void FeedFromBoilerRoom(TFPicCtr& view)
{
    ClimateViewFields* fields = ClimateFields(&view);
    TWarmGroupConfig* groups = fields ? fields->WarmGroupConfig : nullptr;
    if (!groups || groups->Image().empty())
        return;
    const bool kept = KeptOnThePc(*groups, [groups] {
        for (int row = 1; row <= 20; ++row)
            if (groups->Cell(1, row) > 0)
                return true;
        return false;
    });
    if (kept)
        return;
    for (int zone = 1; zone <= 4; ++zone)
        for (int circuit = 1; circuit <= kFedCircuits; ++circuit) {
            const int row = (zone - 1) * 5 + circuit;
            groups->SetCell(1, row, circuit);
            groups->SetCell(3, row, kPipeMetres);
            groups->SetCell(4, row, 51);
        }
    ArchiveNow(*groups);
}

// The pumps of the circuits the boiler room feeds run: a heated greenhouse
// in winter.
void RunHeatingPumps(TFPicCtr& view)
{
    if (!ClimateFields(&view) || view.Blocks.empty() || !view.Blocks[0])
        return;
    TBlock& state = *view.Blocks[0];
    // The rows of the circuits' pumps the zone's heat is reckoned from; a
    // model that names its circuits by where they lie has them there. The
    // 37 lays out a state of its own and names its pumps' rows.
    const bool laidOut = dynamic_cast<THotClimate*>(&state) != nullptr && !dynamic_cast<clim37::THotV1*>(&state);
    for (int circuit = 1; circuit <= kFedCircuits; ++circuit) {
        const int param = laidOut ? HotLayoutOf(view).PumpRows[size_t(circuit - 1)]
                                  : RowNamed(state, QStringLiteral("Насос контура %1 Состояние").arg(circuit));
        for (int zone = 1; param > 0 && zone <= state.ColCount; ++zone)
            Put(state, zone, param, QStringLiteral("1"));
    }
}

namespace {

// The outside air warmer than this lets a heated greenhouse reach its
// ventilation temperature: below it (and in frost) the vents stay shut.
constexpr double kVentOutsideAir = 8;
// The sun that makes the shade screen close, W/m2.
constexpr double kShadeSun = 500;
// The outside air from which fog cools a greenhouse in that sun, °C.
constexpr double kFogOutsideAir = 22;
// The CO2 a zone holds, as its rows show it.
constexpr double kCo2Held = 700;
// How far the air's CO2 wanders about its course.
constexpr double kCo2Swing = 15;

} // namespace

Mechanism MechanismOf(const QString& name, const QString& units)
{
    // The fog system's spraying and its work today, whatever the case of
    // their words.
    if (name.startsWith(QStringLiteral("СИОД - "), Qt::CaseInsensitive)) {
        if (name.contains(QStringLiteral("задание распыления"), Qt::CaseInsensitive))
            return Mechanism::Fogging;
        if (name.contains(QStringLiteral("с начала суток"), Qt::CaseInsensitive))
            return Mechanism::FogToday;
    }
    // The CO2 held and measured.
    if (name == QStringLiteral("СО2 - ДЕРЖАТЬ концентрацию") || name == QStringLiteral("СО2 - Задано по программе"))
        return Mechanism::Co2Held;
    if (name == QStringLiteral("Концентрация СО2") || name == QStringLiteral("Датчик СО2 в теплице"))
        return Mechanism::Co2Air;
    if (name == QStringLiteral("Датчик СО2 в рукаве"))
        return Mechanism::Co2Duct;
    if (units.trimmed() != QStringLiteral("%"))
        return Mechanism::None;
    // What the controller reckons of its mechanisms: the vents' (and the
    // air unit's valve's) least and most opening and their step, the
    // thermal screen's gap and its limits, a circuit's lack of regulation.
    const bool vent = HasAny(name, {"фрамуг"}) || name.startsWith(QStringLiteral("Клапан -"));
    if (vent && HasAny(name, {"шаг"}))
        return Mechanism::VentStep;
    if (vent && (HasAny(name, {"Задан в программе"}) || (HasAny(name, {"Минимум"}) && HasAny(name, {"асчитан", "ассчитан"}))))
        return Mechanism::VentLeast;
    if (vent && HasAny(name, {"Макс"}) && HasAny(name, {"асчитан", "ассчитан"}))
        return Mechanism::VentMost;
    if (HasAny(name, {"Экран"})) {
        if (HasAny(name, {"Минимамальное приоткрытие"}))
            return Mechanism::ScreenGapLeast;
        if (HasAny(name, {"Максимамальное приоткрытие"}))
            return Mechanism::ScreenGapMost;
        if (HasAny(name, {"приоткрыть на", "рассчитано приоткрытие"}))
            return Mechanism::ScreenGap;
    }
    if (HasAny(name, {"Нерегулируемость"}))
        return Mechanism::Unregulated;
    // A position the controller reports or holds: "Положение ...", "...
    // Состояние", "... ДЕРЖАТЬ ..."; settings and limits are none.
    const bool position = name.startsWith(QStringLiteral("Положение")) || name.endsWith(QStringLiteral("Состояние"))
                          || name.contains(QStringLiteral("ДЕРЖАТЬ"));
    if (!position)
        return Mechanism::None;
    if (HasAny(name, {"фрамуг"}))
        return Mechanism::Vent;
    if (HasAny(name, {"затеня"}))
        return Mechanism::ShadeScreen;
    if (HasAny(name, {"экран"}))
        return Mechanism::Screen;
    if (HasAny(name, {"Дозатор СО2", "Дозатор CO2"}))
        return Mechanism::Co2Dosing;
    if (HasAny(name, {"Смесительный клапан"}))
        return Mechanism::Heating;
    // The air unit's fresh-air valve opens as the vents do.
    if (HasAny(name, {"клапан AHU", "клапана AHU"}) || name.startsWith(QStringLiteral("Клапан -")))
        return Mechanism::Vent;
    return Mechanism::None;
}

double MechanismAt(Mechanism m, double outsideAir, double sun)
{
    switch (m) {
    case Mechanism::None: break;
    case Mechanism::Vent:
        // The heating holds the air below the ventilation temperature.
        return outsideAir < kVentOutsideAir ? 0 : std::min(60.0, (outsideAir - kVentOutsideAir) * 4 + sun / 20);
    case Mechanism::VentLeast: return std::floor(MechanismAt(Mechanism::Vent, outsideAir, sun) / 4);
    case Mechanism::VentMost:
        // The cold outside air keeps the most the vents may open low.
        return std::min(100.0, MechanismAt(Mechanism::Vent, outsideAir, sun) + 10 + 2 * std::max(0.0, outsideAir));
    case Mechanism::VentStep: return 2;
    case Mechanism::Screen:
        // The energy screen is drawn for the night where it is cool outside.
        return sun <= 0 && outsideAir < 15 ? 95 : 0;
    case Mechanism::ScreenGap: {
        // What a drawn screen leaves open.
        const double screen = MechanismAt(Mechanism::Screen, outsideAir, sun);
        return screen > 0 ? 100 - screen : 0;
    }
    case Mechanism::ScreenGapLeast: return 0;
    case Mechanism::ScreenGapMost: return MechanismAt(Mechanism::ScreenGap, outsideAir, sun) + 10;
    case Mechanism::ShadeScreen: return sun > kShadeSun ? std::min(80.0, (sun - kShadeSun) / 4) : 0;
    case Mechanism::Co2Dosing: return sun <= 0 ? 0 : 30 + 40 * std::min(1.0, sun / 400);
    // Dosed by day, the air stays a little below what is held; at night
    // it holds what the plants breathe out.
    case Mechanism::Co2Held: return kCo2Held;
    case Mechanism::Co2Air: return sun <= 0 ? kCo2Held - 140 : kCo2Held - 60;
    // The air unit's duct takes in outside air: below the greenhouse's
    // however that moves.
    case Mechanism::Co2Duct: return MechanismAt(Mechanism::Co2Air, outsideAir, sun) - kCo2Swing - 20;
    // Fog cools a hot greenhouse in strong sun only.
    case Mechanism::Fogging: return outsideAir >= kFogOutsideAir && sun >= kShadeSun ? 10 : 0;
    case Mechanism::FogToday: return outsideAir >= kFogOutsideAir && sun >= kShadeSun ? 600 : 0;
    case Mechanism::Heating: return std::clamp(30 + (18 - outsideAir) * 2 - sun / 20, 0.0, 100.0);
    case Mechanism::Unregulated: return 0;
    }
    return 0;
}

double CircuitWaterAt(double outsideAir, double sun)
{
    // The air a zone holds, the degrees of water above it a degree of its
    // loss asks, and the sun that stands for a degree of it.
    constexpr double kZoneAir = 20;
    constexpr double kWaterPerDegree = 1.3;
    constexpr double kSunPerDegree = 25; // W/m2
    constexpr double kLeast = 36;
    constexpr double kMost = 60;
    return std::clamp(kZoneAir + kWaterPerDegree * (kZoneAir - outsideAir) - sun / kSunPerDegree, kLeast, kMost);
}

void RunMechanisms(TBlock& state, SunDay& sun, std::vector<SiteCell>& cells, std::vector<KeptCell>& moving)
{
    const Outside* outside = OutsideRow(QStringLiteral("Температура наружная"));
    for (auto it = cells.begin(); it != cells.end();) {
        const Mechanism m = it->block == &state && it->raw < 0 && it->course == Course::Wave
                                ? std::apply(MechanismOf, RowWords(state, it->col, it->param))
                                : Mechanism::None;
        if (m == Mechanism::None || !outside) {
            ++it;
            continue;
        }
        const double swing = m == Mechanism::Co2Air ? kCo2Swing : 0;
        moving.push_back({&state, it->col, it->param, Picture(it->type),
                          [m, outside, &sun, swing, phase = it->phase](double minutes) {
                              return MechanismAt(m, OutsideAt(*outside, minutes), sun.Sun())
                                     + swing * Wave(minutes, phase);
                          }});
        it = cells.erase(it);
    }
    // The vents and screens run by the program in automatic.
    for (int param = 1; param <= state.ParamCount; ++param) {
        const TParamDef* def = state.ParamDef(param);
        if (!def || def->Format != 20 || !def->Name.endsWith(QStringLiteral("Режим работы по программе"))
            || !HasAny(def->Name, {"Фрамуг", "Экран", "Клапан -"}))
            continue;
        for (int col = 1; col <= state.ColCount; ++col)
            for (int k = 0; k <= int(def->Max - def->Min); ++k)
                if (MsgNumbered(int(def->Min) + k) == Msg(33)) {
                    Put(state, col, param, QString::number(k));
                    break;
                }
    }
}

namespace {

// The 857's setpoint programs as a greenhouse keeps them: the night's from
// 19:00, the day's from 7:00, the night's again from 0:01 (a program starts
// at the first minute of the day at the earliest); all under the strategy
// of the demonstration.
struct ProgramSeed {
    const char* start;
    double air;
    double humidity;
    double vent;
    double co2;
};
constexpr ProgramSeed kPrograms[] = {
    {"19:00", 18, 80, 20, 500},
    {"07:00", 22, 72, 24, 800},
    {"00:01", 18, 80, 20, 500},
};
constexpr const char* kDemoStrategy = "Томаты";

bool WritePrograms(pcctl::TTimer857& timer, QString* error)
{
    const QString strategy = QString::fromUtf8(kDemoStrategy);
    for (int i = 0; i < int(std::size(kPrograms)); ++i) {
        const ProgramSeed& p = kPrograms[i];
        const int col = i + 1;
        const bool ok = Put(timer, col, 1, QString::fromLatin1(p.start)) && Put(timer, col, 2, QStringLiteral("0"))
                        && PutNumber(timer, col, 5, p.air, QStringLiteral("0.0"))
                        && PutNumber(timer, col, 6, p.humidity, QStringLiteral("0.0"))
                        && PutNumber(timer, col, 8, p.vent, QStringLiteral("0.0"))
                        && PutNumber(timer, col, 9, p.co2, QStringLiteral("0"));
        if (!ok) {
            *error = QStringLiteral("the 857's program %1 cannot be written").arg(col);
            return false;
        }
        pcctl::SetStrategyName(timer.Image(), col, strategy);
    }
    timer.SetValid(true);
    timer.DataTime = Clock::Now();
    SaveBlockToArchive(timer);
    return true;
}

// A strategy as a grower gives one: limits and optimum of each mechanism,
// the air temperature held a little higher in the sun, the humidity a
// little lower in a dry outside air, the fans on at 2 °C over the setpoint.
bool WriteStrategyFile(pcctl::TFClimat857& view, const QString& path, QString* error)
{
    if (!view.KoefBlock || !view.HotStgBlock)
        return true;
    const pcctl::StrategyLayout layout = pcctl::LayoutOf(*view.KoefBlock, *view.HotStgBlock);
    pcctl::StrategyRecord data;
    data.SetPriorities(50, 50);
    struct Limits {
        const char* word;
        double max, min, optimum;
    };
    const Limits limits[] = {
        {"Контур", 80, 25, 45}, {"фрамуги", 100, 0, 15}, {"Смеситель", 100, 0, 20},
        {"Приточный", 100, 0, 50}, {"Приток подогрев", 70, 20, 40},
    };
    for (size_t h = 0; h < layout.coefRows.size() && h < size_t(pcctl::kStrategyRows); ++h) {
        const QString& name = layout.coefRows[h].name;
        const int row = int(h) + 1;
        for (const Limits& l : limits)
            if (name.contains(QString::fromUtf8(l.word))) {
                data.SetVal(pcctl::StrategyRecord::CellOffset(5, row), int16_t(l.max * 100));
                data.SetVal(pcctl::StrategyRecord::CellOffset(6, row), int16_t(l.min * 100));
                data.SetVal(pcctl::StrategyRecord::CellOffset(7, row), int16_t(l.optimum * 100));
                data.SetVal(pcctl::StrategyRecord::CellOffset(8, row), 50);
                data.SetVal(pcctl::StrategyRecord::CellOffset(9, row), 100);
                data.SetVal(pcctl::StrategyRecord::CellOffset(10, row), 6000);
                data.SetVal(pcctl::StrategyRecord::CellOffset(11, row), 30000);
                break;
            }
    }
    int rules = 0;
    for (size_t h = 0; h < layout.hotRows.size() && h < size_t(pcctl::kHotCells); ++h) {
        const QString& name = layout.hotRows[h].name;
        const int cell = pcctl::StrategyRecord::HotCellOffset(int(h) + 1);
        // The factor of the rule: a state row by its name; none, no rule.
        const auto factor = [&](const char* word) {
            if (!layout.paramName)
                return 0;
            for (int p = 1; p <= (view.HotBlock ? view.HotBlock->ParamCount : 0); ++p)
                if (layout.paramName(p) == QString::fromUtf8(word))
                    return p;
            return 0;
        };
        const auto rule = [&](int param, double xa, double ya, double xb, double yb) {
            if (param == 0 || rules >= pcctl::kRuleCount)
                return;
            ++rules;
            data.SetRule(rules, {int16_t(param), int16_t(xa * 10), int16_t(ya * 100), int16_t(xb * 10),
                                 int16_t(yb * 100)});
            data.SetRules(cell, rules);
        };
        if (name.contains(QStringLiteral("заданной температуры"))) {
            data.SetVal(cell, 100);
            rule(factor("Солнечная радиация"), 100, 0, 600, 1);
        } else if (name.contains(QStringLiteral("заданной влажности"))) {
            data.SetVal(cell, -300);
            rule(factor("Bлажность наружная"), 40, 1, 80, 0);
        } else if (name.contains(QStringLiteral("Вентиляторы"))) {
            data.SetVal(cell, 200);
        }
    }
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
    doc.appendChild(doc.createElement(QStringLiteral("Climate_Strategy")));
    if (!pcctl::SaveStrategyTo(doc, QString::fromUtf8(kDemoStrategy), data, layout, error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ToCp1251(doc.toString(1))) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace

void KeepDefaultStrategy(TFPicCtr& view)
{
    for (TBlock* block : view.Blocks) {
        if (!dynamic_cast<TStrategy_VQ864*>(block))
            continue;
        const std::span<uint8_t> image = block->Image();
        for (size_t at = 0; at + kDefaultStrategy.size() <= image.size() && block->ColStride > 0; at += block->ColStride)
            std::copy(kDefaultStrategy.begin(), kDefaultStrategy.end(), image.begin() + std::ptrdiff_t(at));
    }
}

namespace {

// What a position the PC-hosted controller's drives measure stands for: its
// vents' and its energy screen's (its rows name no units).
Mechanism PcHostedPosition(const QString& name)
{
    if (!name.endsWith(QStringLiteral("измерено")))
        return Mechanism::None;
    if (name.startsWith(QStringLiteral("Экран термический")))
        return Mechanism::Screen;
    if (name.startsWith(QStringLiteral("Фрамуги")))
        return Mechanism::Vent;
    return Mechanism::None;
}

} // namespace

void KeepPcHosted(pcctl::TFClimat857& view, TBlock& state, SunDay& sun, std::vector<ModuleChannel>& channels,
                  std::vector<ModuleInput>* moduleInputs)
{
    if (view.InputsBlock) {
        // Its rows name no units: the sun by its name.
        pcctl::TCalSensIrrig857& inputs = *view.InputsBlock;
        const Outside* air = OutsideRow(QStringLiteral("Температура наружная"));
        for (int row = 1; row <= inputs.ParamCount; ++row) {
            const TParamDef* def = state.ParamDef(inputs.SourceParam(row));
            const pcctl::Binding b = pcctl::DecodeBinding(int(std::lround(CellNumber(inputs, 1, row))));
            if (!def || b.line != 0 || b.channel == 0)
                continue;
            const Outside* outside = OutsideRow(def->Name);
            const double light = LightShare(def->Name, QString());
            const Mechanism position = PcHostedPosition(def->Name);
            const double phase = 0.7 * row;
            std::function<double(double)> value;
            if (outside)
                value = [outside](double minutes) { return OutsideAt(*outside, minutes); };
            else if (def->Name == QStringLiteral("Осадки") || def->Name == QStringLiteral("Дождь"))
                value = [](double) { return 0.0; }; // a dry day
            else if (light > 0)
                value = [&sun, light](double) { return sun.Sun() * light; };
            else if (air && def->Name.startsWith(QStringLiteral("Контур")) && def->Name.endsWith(QStringLiteral("Т воды")))
                // A heating circuit's water, as warm as the greenhouse's
                // heat loss asks.
                value = [air, &sun, phase](double minutes) {
                    return CircuitWaterAt(OutsideAt(*air, minutes), sun.Sun()) + 1.5 * Wave(minutes, phase);
                };
            else if (air && position != Mechanism::None)
                // Where a vent or the energy screen stands, as its drive
                // measures it.
                value = [air, &sun, position](double minutes) {
                    return MechanismAt(position, OutsideAt(*air, minutes), sun.Sun());
                };
            else
                continue;
            channels.push_back({b.address, b.channel, CellNumber(inputs, 7, row), CellNumber(inputs, 8, row),
                                CellNumber(inputs, 9, row), CellNumber(inputs, 10, row), value});
            // Moved here alone: the module never answers another value.
            if (moduleInputs)
                std::erase_if(*moduleInputs, [&](const ModuleInput& in) {
                    return in.address == b.address && in.channel == b.channel;
                });
        }
    }
    QString why;
    // The programs and the strategy are the operator's once written:
    // only a site without them gets the demonstration's.
    if (view.TimerBlock && !LoadArchived(*view.TimerBlock, kArchiveLast, Clock::Now()))
        WritePrograms(*view.TimerBlock, &why);
    const QString strategy = JoinPath(ExeDir(), QStringLiteral("Strategy.xml"));
    if (!QFile::exists(strategy))
        WriteStrategyFile(view, strategy, &why);
    if (!why.isEmpty())
        std::fprintf(stderr, "DemoSite: %s\n", qPrintable(why));
}

} // namespace demo
} // namespace vz
