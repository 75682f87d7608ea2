#include "vizirad/app/demo_parts.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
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
#include "vizirad/core/message_table.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_io_blocks.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/pcctl/pcctl_strategy_file.h"
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/drain_meridane.h"
#include "vizirad/views/plant/salat_blocks.h"
#include "vizirad/views/plant/sapflow_view.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace vz::demo {


// The site's weather station hands over what no controller of the site
// measures (the mean wind, the day's rain and the air pressure) in the
// file that Wardel writes for a USB station, "WM.txt" in the program
// folder: its sections, whole values (hundredths of m/s and mm, mm of
// mercury) and the time each was measured.
bool HandOverWeather(double minutes)
{
    struct Reading {
        const char* key;
        double value;
    };
    const double wave = Wave(minutes, 0, 5 * kWaveMinutes);
    // A dry day: no rain in the site's frosts nor in its sun.
    const Reading readings[] = {
        {"W_AVG", 250 + 60 * wave},
        {"RAIND", 0},
        {"PRESS", 748 + 3 * wave},
    };
    IniFile ini(QDir(ExeDir()).filePath(QStringLiteral("WM.txt")));
    ini.WriteString(QStringLiteral("WEATHER"), QStringLiteral("Name"), QStringLiteral("Демо"));
    const QString now = DateTimeToStr(Clock::Now());
    for (const Reading& r : readings) {
        const QString key = QString::fromLatin1(r.key);
        ini.WriteInteger(key, QStringLiteral("Val"), int(std::lround(r.value)));
        ini.WriteString(key, QStringLiteral("Time"), now);
    }
    return ini.Save();
}
// The lettuce line irrigates by its program: a run of a few minutes, then
// a pause; the pump, the valve and the dosers run with the irrigation, the
// mixing tank's top level drops while it runs, and the stock tanks empty
// slowly.
Mover ShapeSalat(TFPicCtr& view, std::vector<SiteCell>& cells)
{
    TBlock* state = view.Blocks[0];
    if (!state || dynamic_cast<salat::THotSalat619*>(state))
        return {}; // the newer generations keep another image
    state->SetValid(true);
    constexpr int kIrrigate = 3; // minutes
    constexpr int kPause = 7;
    std::erase_if(cells, [&](const SiteCell& c) { return c.block == state && (c.param == 8 || c.param == 9); });
    SetRow(*state, "Измерено УрА", 64, cells, 1.5);
    SetRow(*state, "Измерено УрВ", 58, cells, 1.5);
    // The solution near what the program asks.
    SetRow(*state, "Задано EC1", 2.3, cells);
    SetRow(*state, "Задано pH1", 5.8, cells);
    SetRow(*state, "Измерено EC1", 2.32, cells, 0.04);
    SetRow(*state, "Измерено pH1", 5.83, cells, 0.04);
    SetRow(*state, "Измерено EC2", 2.28, cells, 0.04);
    SetRow(*state, "Измерено pH2", 5.86, cells, 0.04);
    const std::span<uint8_t> image = state->Image();
    PutByte(image, 17, kIrrigate);
    PutByte(image, 18, kPause);
    PutByte(image, 19, 7); // proportions 1:1
    Mover move = [state](double minutes) {
        const std::span<uint8_t> image = state->Image();
        const double t = std::fmod(minutes, kIrrigate + kPause);
        const bool irrigating = t < kIrrigate;
        const int left = int(std::lround(((irrigating ? kIrrigate : kIrrigate + kPause) - t) * 60));
        PutByte(image, 1, 0);                      // no manual control
        PutByte(image, 2, irrigating ? 3 : 2);     // irrigating, pause
        PutByte(image, 4, irrigating ? 0x01 : 0);  // the irrigation pump
        PutByte(image, 5, irrigating ? 0x05 : 0x07); // the top level uncovered while it runs
        PutByte(image, 6, 0);
        PutByte(image, 7, 2); // program 2
        PutByte(image, 8, left >> 8);
        PutByte(image, 9, left & 0xFF);
        PutByte(image, 11, irrigating ? 1 : 0);
        for (int s : {1, 2}) { // the EC and pH dosers
            const int at = 20 + 9 * (s - 1);
            PutByte(image, at, irrigating ? (image[size_t(at)] | 1) : (image[size_t(at)] & ~1));
        }
        PutByte(image, 27, irrigating ? 24 : 0); // 3 s of the EC taps
        PutByte(image, 36, irrigating ? 6 : 0);
    };
    move(SiteMinutes());
    return move;
}

// A thermal disinfector disinfecting: the heat carrier above the holding
// temperature, the drain coming in cool and leaving warm after the heat
// exchanger, held a couple of minutes, its pumps running.
void ShapeThermalDisinfector(TFPicCtr& view, std::vector<SiteCell>& cells)
{
    TBlock* state = view.Blocks[0];
    if (!state)
        return;
    ChooseWord(*state, "Текущая фаза", "Дезинфекция");
    SetRow(*state, "Температура теплоносителя", 104, cells, 1);
    SetRow(*state, "Температура входного дренажа", 21, cells, 0.5);
    SetRow(*state, "Температура выходного дренажа", 31, cells, 0.5);
    SetRow(*state, "Время выдержки", 120, cells);
    for (const char* pump : {"Состояние насоса подачи", "Состояние насоса циркуляции", "Состояние насоса дезинфекции",
                             "Состояние насоса нагрева"})
        SetRow(*state, pump, 1, cells);
}

// A UV disinfector (and the water supply built like it) disinfecting and
// circulating, its lamps lit.
Mover ShapeUvDisinfector(TFPicCtr& view, std::vector<SiteCell>& cells)
{
    TBlock* state = view.Blocks[0];
    if (!state)
        return {};
    ChooseWord(*state, "Текущая фаза", "Дезинфекция");
    SetRow(*state, "Мощность УФ излучения 1", 32, cells, 0.5);
    SetRow(*state, "Мощность УФ излучения 2", 31, cells, 0.5);
    // The state bytes, which no row of its own moves.
    Mover move = [state](double) {
        const std::span<uint8_t> image = state->Image();
        PutByte(image, 8, 0);    // no manual control
        PutByte(image, 9, 0x03); // disinfecting, circulating
        PutByte(image, 144, 0);  // no alarm
        PutByte(image, 145, 0);
    };
    move(0);
    return move;
}

namespace {

// Puts an output's state of off and on on, as the view reads it: the first
// value of its choice that reads "вкл", entered as the block takes it.
void SwitchOn(TBlock& block, int col, int param)
{
    for (int v = 0; v < 8; ++v) {
        QString text;
        if (!Put(block, col, param, QString::number(v)))
            continue;
        try {
            block.Value(kModeFormat, col, param, text);
        } catch (const std::exception&) {
            continue;
        }
        if (text.trimmed() == Msg(38))
            return;
    }
    Put(block, col, param, QStringLiteral("1"));
}

} // namespace

namespace {

// A pump's state: a bit ("Насос ... Состояние") or a choice of off and on
// ("Состояние насоса").
bool PumpStateRow(const TBlock& block, int param)
{
    const TParamDef* def = block.ParamDef(param);
    return def && (def->Format == 21 || def->Format == 20) && def->Name.contains(QStringLiteral("Состояние"))
           && def->Name.contains(QStringLiteral("насос"), Qt::CaseInsensitive);
}

// Puts every pump of the boilers and heating groups on. Another row may
// share a pump's byte and move it, so the boiler room's mover puts them on
// again after each move of the site.
void HoldPumpsOn(TFPicCtr& view)
{
    for (TBlock* block : view.Blocks) {
        if (!block || block->Image().empty())
            continue;
        for (int param = 1; param <= block->ParamCount; ++param) {
            if (!PumpStateRow(*block, param))
                continue;
            for (int col = 1; col <= block->ColCount; ++col) {
                if (block->ParamDef(param)->Format == 21) {
                    Put(*block, col, param, QStringLiteral("1"));
                    continue;
                }
                // A choice the operator cannot enter (the controller
                // reports it).
                SwitchOn(*block, col, param);
            }
        }
    }
}

} // namespace

// A boiler room in winter: its boilers on, the first working, the second
// in automatic, the rest of the system in order.
void ShapeBoilerRoom(TFPicCtr& view, std::vector<SiteCell>& cells)
{
    for (TBlock* block : view.Blocks) {
        if (!block || block->Image().empty())
            continue;
        const bool boilers = RowNamed(*block, QStringLiteral("Текущая мощность")) > 0
                             && RowNamed(*block, QStringLiteral("Температура обратки")) > 0;
        for (int col = 1; col <= block->ColCount; ++col) {
            ChooseWord(*block, "Статус", "Включен", col); // boilers and heating groups
            if (boilers)
                ChooseWord(*block, "Режим работы", col == 1 ? "Работа" : "Авто", col);
        }
        // The pumps of the boilers and heating groups run: water flows.
        // Held on: no course of the site's moves them.
        std::erase_if(cells, [&](const SiteCell& c) { return c.block == block && PumpStateRow(*block, c.param); });
    }
    HoldPumpsOn(view);
}

namespace {

// The boiler room's boilers and heating groups at work; the rest of its
// columns stand by. A heat point works with all of its own.
constexpr int kBoilersAtWork = 3;
constexpr int kGroupsAtWork = 5;
// The heat a cubic metre of water carries a kelvin, MW·h.
constexpr double kWaterHeat = 1.163e-3;
// What a boiler gives at most, at its best and at least, MW.
constexpr double kBoilerMostMw = 2;
constexpr double kBoilerOptimumMw = 1.2;
constexpr double kBoilerLeastMw = 0.2;
// The boilers two to a collector from "Коллектор 1" (the third column, after
// the heat recovery's and the one without CO2): how many of the `working`
// boilers column `col` carries.
constexpr int kFirstBoilerCollector = 3;
int CollectorBoilers(int col, int working)
{
    return col < kFirstBoilerCollector ? 0 : std::clamp(working - 2 * (col - kFirstBoilerCollector), 0, 2);
}

} // namespace

Mover HeatBoilerRoom(TFPicCtr& view, const HeatAsked& asked, bool heatPoint, std::vector<SiteCell>& cells)
{
    // A row whose columns share the heat: the first `working` columns each a
    // part, the others none.
    struct Share {
        TBlock* block;
        int row;
        int working;
        QString picture;
    };
    std::vector<Share> shares;
    const auto share = [&](TBlock* block, const char* name, int working) {
        const int row = RowNamed(*block, QString::fromUtf8(name));
        if (row == 0 || !block->SelectCell(1, row))
            return 0;
        working = std::clamp(working, 1, int(block->ColCount));
        shares.push_back({block, row, working, Picture(Cells().CellType)});
        std::erase_if(cells, [&](const SiteCell& c) { return c.block == block && c.param == row; });
        return working;
    };
    int boilers = 0;
    int groups = 0;
    for (TBlock* block : view.Blocks) {
        if (!block || block->Image().empty())
            continue;
        if (RowNamed(*block, QStringLiteral("Температура обратки")) > 0)
            boilers = share(block, "Текущая мощность", heatPoint ? block->ColCount : kBoilersAtWork);
        else if (RowNamed(*block, QStringLiteral("Запрос температуры")) > 0)
            groups = share(block, "Потребляемая мощность", heatPoint ? block->ColCount : kGroupsAtWork);
        else if (RowNamed(*block, QStringLiteral("Запрос мощности от теплиц")) > 0) {
            share(block, "Потребляемая мощность", 1);
            share(block, "Требуемая мощность", 1);
        }
    }
    // The configuration counts the boilers and groups at work: a heat
    // point's, all those its identity names, in a byte each.
    if (TBlock* config = view.ConfigBlock) {
        for (const auto& [name, count] : {std::pair{"Кол-во котлов", boilers}, std::pair{"Кол-во теплогрупп", groups}}) {
            const int row = RowNamed(*config, QString::fromUtf8(name));
            if (row <= 0 || count <= 0)
                continue;
            if (heatPoint) {
                if (const int64_t at = config->CellOffset(1, row); at >= 0 && at < int64_t(config->Image().size()))
                    PutByte(config->Image(), int(at), count);
            } else {
                Put(*config, 1, row, QString::number(count));
            }
        }
    }
    // The boiler room's collectors carry what its boilers make: the first
    // two boilers on its first collector, the third on its second, the
    // others idle; each within its least and most.
    struct Collectors {
        TBlock* block = nullptr;
        int consumed = 0, optimum = 0, most = 0, least = 0, boilers = 0;
        QString picture;
    };
    Collectors colls;
    for (TBlock* block : view.Blocks) {
        if (heatPoint || !block || block->Image().empty() || RowNamed(*block, QStringLiteral("Рабочие котлы")) == 0
            || RowNamed(*block, QStringLiteral("Оптимальная мощность")) == 0)
            continue;
        colls = {block,
                 RowNamed(*block, QStringLiteral("Потребляемая мощность")),
                 RowNamed(*block, QStringLiteral("Оптимальная мощность")),
                 RowNamed(*block, QStringLiteral("Максимальная мощность")),
                 RowNamed(*block, QStringLiteral("Минимальная мощность")),
                 RowNamed(*block, QStringLiteral("Рабочие котлы")),
                 QString()};
        if (colls.consumed == 0 || !block->SelectCell(1, colls.consumed)) {
            colls.block = nullptr;
            continue;
        }
        colls.picture = Picture(Cells().CellType);
        std::erase_if(cells, [&](const SiteCell& c) {
            return c.block == block
                   && (c.param == colls.consumed || c.param == colls.optimum || c.param == colls.most
                       || c.param == colls.least || c.param == colls.boilers);
        });
        break;
    }
    // The reserve rows of power hold none: no power beyond what the boilers
    // make is put by. Written at every move: other rows' cells on their
    // bytes move before it.
    struct Cell {
        TBlock* block;
        int col;
        int param;
    };
    std::vector<Cell> reserves;
    for (TBlock* block : view.Blocks) {
        if (!block || block->Image().empty())
            continue;
        for (int param = 1; param <= block->ParamCount; ++param)
            for (int col = 1; col <= block->ColCount; ++col)
                if (const auto [name, units] = RowWords(*block, col, param);
                    name.contains(QStringLiteral("Резерв")) && units.trimmed().endsWith(QStringLiteral("Вт"))) {
                    reserves.push_back({block, col, param});
                    std::erase_if(cells, [&](const SiteCell& c) { return c.block == block && c.col == col && c.param == param; });
                }
    }
    // The water to the greenhouses carries the heat they take at the
    // difference of the supply and the return; the water through the
    // boilers the heat they make at each one's own. Written after the
    // temperatures move.
    struct Flows {
        TBlock* block = nullptr;
        int greenhouses = 0, boilers = 0, taken = 0, supply = 0, back = 0;
        QString picture;
    };
    Flows flows;
    for (TBlock* block : view.Blocks) {
        if (!block || block->Image().empty())
            continue;
        Flows f{block,
                RowNamed(*block, QStringLiteral("Расход воды на теплицы")),
                RowNamed(*block, QStringLiteral("Расход воды на котлы")),
                RowNamed(*block, QStringLiteral("Потребляемая мощность")),
                RowNamed(*block, QStringLiteral("Температура прямой воды - ИЗМЕРЕНА")),
                RowNamed(*block, QStringLiteral("Температура обратной воды")),
                QString()};
        if (f.greenhouses == 0 || f.taken == 0 || f.supply == 0 || f.back == 0 || !block->SelectCell(1, f.greenhouses))
            continue;
        f.picture = Picture(Cells().CellType);
        std::erase_if(cells, [&](const SiteCell& c) {
            return c.block == block && (c.param == f.greenhouses || c.param == f.boilers);
        });
        flows = f;
        break;
    }
    // The boilers' own water and return, where the view keeps them.
    struct BoilerWater {
        TBlock* block = nullptr;
        int power = 0, water = 0, back = 0;
    };
    BoilerWater boilerWater;
    for (TBlock* block : view.Blocks)
        if (block && !block->Image().empty() && RowNamed(*block, QStringLiteral("Температура обратки")) > 0
            && RowNamed(*block, QStringLiteral("Текущая мощность")) > 0 && RowNamed(*block, QStringLiteral("Температура воды")) > 0) {
            boilerWater = {block, RowNamed(*block, QStringLiteral("Текущая мощность")),
                           RowNamed(*block, QStringLiteral("Температура воды")),
                           RowNamed(*block, QStringLiteral("Температура обратки"))};
            break;
        }
    Mover move = [shares, asked, heatPoint, colls, boilers, reserves, flows, boilerWater, &view](double minutes) {
        HoldPumpsOn(view);
        for (const Cell& r : reserves)
            Put(*r.block, r.col, r.param, QStringLiteral("0"));
        const double heat = asked(heatPoint);
        for (const Share& s : shares)
            for (int col = 1; col <= s.block->ColCount; ++col) {
                // Each works a little above or below its share.
                const double part = heat / s.working * (1 + 0.03 * Wave(minutes, col));
                PutNumber(*s.block, col, s.row, col <= s.working ? part : 0, s.picture);
            }
        // Written at every move: the state's own rows of the same bytes
        // move before it.
        for (int col = 1; colls.block && boilers > 0 && col <= colls.block->ColCount; ++col) {
            const int on = CollectorBoilers(col, boilers);
            PutNumber(*colls.block, col, colls.consumed, heat * on / boilers, colls.picture);
            PutNumber(*colls.block, col, colls.boilers, on, QStringLiteral("0"));
            PutNumber(*colls.block, col, colls.most, on * kBoilerMostMw, colls.picture);
            PutNumber(*colls.block, col, colls.optimum, on * kBoilerOptimumMw, colls.picture);
            PutNumber(*colls.block, col, colls.least, on * kBoilerLeastMw, colls.picture);
        }
        if (flows.block) {
            // Shown in tens of m3/h ("м3/ч*10").
            const auto inTens = [&](int row) {
                const auto [name, units] = RowWords(*flows.block, 1, row);
                return units.trimmed().endsWith(QStringLiteral("*10")) ? 10.0 : 1.0;
            };
            const double taken = CellNumber(*flows.block, 1, flows.taken);
            const double apart = CellNumber(*flows.block, 1, flows.supply) - CellNumber(*flows.block, 1, flows.back);
            if (apart > 1)
                PutNumber(*flows.block, 1, flows.greenhouses, taken / (kWaterHeat * apart) / inTens(flows.greenhouses),
                          flows.picture);
            double through = 0;
            for (int col = 1; boilerWater.block && col <= boilerWater.block->ColCount; ++col) {
                const double made = CellNumber(*boilerWater.block, col, boilerWater.power);
                const double rise = CellNumber(*boilerWater.block, col, boilerWater.water)
                                    - CellNumber(*boilerWater.block, col, boilerWater.back);
                if (made > 0 && rise > 1)
                    through += made / (kWaterHeat * rise);
            }
            if (flows.boilers > 0 && boilerWater.block)
                PutNumber(*flows.block, 1, flows.boilers, through / inTens(flows.boilers), flows.picture);
        }
    };
    move(SiteMinutes());
    return move;
}

void ShapeMixer09(TFPicCtr& view, std::vector<SiteCell>& cells)
{
    TBlock* state = view.Blocks.empty() ? nullptr : view.Blocks[0];
    if (!state)
        return;
    // Its pumps and valves stand: no solution flows, none is counted.
    SetRow(*state, "Текущий расход", 0, cells);
    // Its sensors read true: no correction.
    for (int param = 1; param <= state->ParamCount; ++param) {
        QString name;
        try {
            state->Value(kModeFormat, 0, param, name);
        } catch (const std::exception&) {
            continue;
        }
        if (name.startsWith(QStringLiteral("Корректор")) && Put(*state, 1, param, QStringLiteral("0")))
            std::erase_if(cells, [&](const SiteCell& c) { return c.block == state && c.param == param; });
    }
    // The mixing tanks filled, as the lettuce line's.
    SetRow(*state, "Измерено УрА", 63, cells, 1.5);
    SetRow(*state, "Измерено УрВ", 58, cells, 1.5);
}

void ShapeWater(TFPicCtr& view, std::vector<SiteCell>& cells)
{
    if (TBlock* state = view.Blocks.empty() ? nullptr : view.Blocks[0])
        SetRow(*state, "Текущий расход", 0, cells);
}

void LeaveGatheredToProgram(TFPicCtr& view, std::vector<SiteCell>& cells)
{
    for (TBlock* block : view.Blocks) {
        auto* clients = dynamic_cast<boiler::THotClients*>(block);
        if (!clients || clients->Image().empty())
            continue;
        const std::span<uint8_t> image = clients->Image();
        std::vector<bool> gathered(image.size());
        for (int param = 1; param <= clients->ParamCount; ++param)
            for (size_t i : CellBytes(*clients, 1, param))
                if (i < image.size()) {
                    image[i] = 0;
                    gathered[i] = true;
                }
        std::erase_if(cells, [&](const SiteCell& c) {
            if (c.block->Image().data() != image.data())
                return false;
            for (size_t i : BytesOf(c))
                if (i < gathered.size() && gathered[i])
                    return true;
            return false;
        });
    }
}

namespace {

// The 276's calibration as its sensors give it: each sensor's voltage, 0 mV
// reading 0 and 1000 mV reading `full`, moving about `middle` (in the row's
// units) by `swing`.
struct Sensor276 {
    const char* name;
    double full;
    double middle;
    double swing;
};
constexpr Sensor276 kSensors276[] = {
    {"T-EC", 100, 21, 1},  {"Correc", 10, 2, 0},   {"EC", 10, 2.3, 0.2}, {"pH", 10, 6, 0.2},
    {"Lev", 100, 55, 30},  {"AD592", 100, 21, 1},  {"Вес", 50, 12, 0.4}, {"0-5V", 1000, 2500, 300},
    {"Объем", 100, 12, 0}, {"Расход", 100, 50, 8}, {"Sun", 1000, 0, 0},
};

// The sap-flow server's rows of the plant's weight (kg), the fruit's weight
// (g) and diameter (mm).
constexpr int kPlantWeightRow = 7;
constexpr int kFruitWeightRow = 8;
constexpr int kFruitDiameterRow = 10;

} // namespace

double SeasonDay(TDateTime at)
{
    const int year = YearOf(at);
    TDateTime planted = EncodeDate(year, 12, 10);
    if (at < planted)
        planted = EncodeDate(year - 1, 12, 10);
    return at - planted;
}

double PlantKg(double seasonDay)
{
    constexpr double kSeedling = 0.4;
    constexpr double kGrown = 12;
    constexpr double kDays = 100; // the pace of growth: two thirds of it by then
    return kSeedling + (kGrown - kSeedling) * (1 - std::exp(-std::max(0.0, seasonDay) / kDays));
}

double FruitMm(double seasonDay)
{
    // A truss sets a fruit every few weeks; the gauge sits on the youngest
    // fruit past its first days and moves to the next when it is picked.
    constexpr double kFullMm = 70;
    constexpr double kPace = 20;   // days: the fruit's growth slows at this pace
    constexpr double kSetAge = 6;  // days old when the gauge is put on
    const double age = std::fmod(std::max(0.0, seasonDay), kFruitDays);
    return kFullMm * (1 - std::exp(-(age + kSetAge) / kPace));
}

void Keep276(TForm276& view, TBlock& stateBlock, SunDay& sun, std::mt19937& random, std::vector<SiteCell>& cells,
             std::vector<KeptCell>& moving)
{
    if (!view.CalibrBlock)
        return;
    TBlock* state = &stateBlock;
    const TDateTime now = Clock::Now();
    // The sensors send their voltages; the calibration on the PC turns
    // them into values. One the operator calibrated stays.
    f276::TCalibr& calibr = *view.CalibrBlock;
    const bool calibrated = LoadArchived(calibr, kArchiveLast, now);
    for (int row = 1; row <= state->ParamCount; ++row) {
        const TParamDef* def = state->ParamDef(row);
        if (!def)
            continue;
        const Sensor276* s = nullptr;
        for (const Sensor276& k : kSensors276)
            if (def->Name.startsWith(QString::fromUtf8(k.name))) {
                s = &k;
                break;
            }
        if (!s)
            continue;
        if (!calibrated) {
            Put(calibr, 1, row, QStringLiteral("0"));
            Put(calibr, 2, row, QStringLiteral("0"));
            Put(calibr, 3, row, QStringLiteral("1000"));
            PutNumber(calibr, 4, row, s->full, QStringLiteral("0.##"));
        }
        // The voltage goes in the received word: the row's own value
        // that gives that word.
        std::erase_if(cells, [&](const SiteCell& c) { return c.block == state && c.param == row; });
        const std::span<uint8_t> image = state->Image();
        const std::vector<uint8_t> before(image.begin(), image.end());
        double scale = 1;
        if (Put(*state, 1, row, QStringLiteral("100")) && def->Index >= 0 && size_t(def->Index) + 1 < image.size())
            scale = (image[size_t(def->Index)] | image[size_t(def->Index) + 1] << 8) / 100.0;
        std::copy(before.begin(), before.end(), image.begin());
        if (scale <= 0)
            continue;
        const double mvPerUnit = 1000 / s->full;
        const double phase = std::uniform_real_distribution<double>(0, kTwoPi)(random);
        std::function<double(double)> mv;
        if (QString::fromUtf8(s->name) == QStringLiteral("Sun"))
            mv = [&sun, mvPerUnit](double) { return sun.Sun() * mvPerUnit; };
        else if (QString::fromUtf8(s->name) == QStringLiteral("Объем"))
            // The day's volume: it grows from midnight.
            mv = [s, mvPerUnit](double minutes) {
                return (s->middle + 0.01 * std::fmod(minutes, kMinsPerDay)) * mvPerUnit;
            };
        else
            // A tank's level fills and empties at a tank's pace; the rest
            // drift along the slow waves.
            mv = [s, mvPerUnit, phase, period = QString::fromUtf8(s->name) == QStringLiteral("Lev") ? kLevelMinutes : kWaveMinutes](
                     double minutes) { return (s->middle + s->swing * Wave(minutes, phase, period)) * mvPerUnit; };
        moving.push_back({state, 1, row, QStringLiteral("0.00"),
                          [mv, scale](double minutes) { return std::round(mv(minutes)) / scale; }});
    }
    if (!calibrated) {
        calibr.SetValid(true);
        calibr.DataTime = now;
        SaveBlockToArchive(calibr);
    }
}

double SapFlowAt(double sun, double wave)
{
    constexpr double kNight = 20;    // g/h
    constexpr double kPerSun = 0.45; // g/h a W/m2
    return kNight * (1 + 0.3 * wave) + kPerSun * std::max(0.0, sun);
}

void KeepSapFlow(TFServerK& view, TBlock& stateBlock, SunDay& sun, std::mt19937& random, std::vector<SiteCell>& cells,
                 std::vector<KeptCell>& moving)
{
    TBlock* state = &stateBlock;
    const TDateTime now = Clock::Now();
    // The server's other blocks are the operator's once archived.
    for (TBlock* block : view.Blocks)
        if (block && block != state && block->WriteLen == 0 && !block->Image().empty() && !block->IsAlias())
            LoadArchived(*block, kArchiveLast, now);
    if (view.GaugeBlock && !LoadArchived(*view.GaugeBlock, kArchiveLast, now)) {
        // A heat-balance gauge on a tomato stem: 40 Ω heater at 4 V,
        // 0.5 cm2 of stem, thermocouples 4 mm apart.
        const double gauge[] = {40, 0.5, 4, 0.54, 0.2, 4};
        for (int row = 1; row <= int(std::size(gauge)); ++row)
            PutNumber(*view.GaugeBlock, 1, row, gauge[row - 1], QStringLiteral("0.##"));
    }
    // Thermocouples in millivolts (0.04 mV a degree), stem and fruit
    // sizes; the plant and its fruit grow.
    struct Row {
        int param;
        double middle, swing;
    };
    const Row rows[] = {{9, 12, 0.05}, {12, 0.05, 0.004}, {13, 0.07, 0.004}, {14, 0.3, 0.02}, {15, 0.03, 0.004}};
    for (const Row& r : rows) {
        std::erase_if(cells, [&](const SiteCell& c) { return c.block == state && c.param == r.param; });
        const double phase = std::uniform_real_distribution<double>(0, kTwoPi)(random);
        const auto value = [r, phase](double minutes) { return r.middle + r.swing * Wave(minutes, phase); };
        moving.push_back({state, 1, r.param, QStringLiteral("0.000"), value});
    }
    // The sap flows as the plant transpires: a trickle at night, with the
    // sun by day. The stem's thermocouples A and B read the warming that
    // leaves the gauge's heat (what its insulation and the stem's length
    // do not take) carrying that flow, as the gauge's parameters reckon it.
    if (view.GaugeBlock) {
        sapflow::GaugeParams g;
        g.R = CellNumber(*view.GaugeBlock, 1, 1);
        g.S = CellNumber(*view.GaugeBlock, 1, 2);
        g.L = CellNumber(*view.GaugeBlock, 1, 3);
        g.Ks = CellNumber(*view.GaugeBlock, 1, 4);
        g.Ki = CellNumber(*view.GaugeBlock, 1, 5);
        g.U = CellNumber(*view.GaugeBlock, 1, 6);
        constexpr double kApartMv = 0.02; // B above A
        constexpr double kRadialMv = 0.3; // C, the insulation's
        constexpr double kSideMv = 0.03;  // D, the heater's voltage when none is set
        const double power = g.R > 0 ? (g.U > 0 ? g.U * g.U : kSideMv * kSideMv) / g.R : 0;
        const double carried = power - g.Ks * g.S * kApartMv / 0.04 / std::max(g.L, 1e-9) / 10 - g.Ki * kRadialMv;
        if (carried > 0) {
            const double phase = std::uniform_real_distribution<double>(0, kTwoPi)(random);
            // The mean warming of A and B (mV) that carries `grams` an hour.
            const auto mean = [carried](double grams) { return 0.04 * carried / 4.186 / grams * 3600; };
            const auto flow = [&sun, phase](double minutes) { return SapFlowAt(sun.Sun(), Wave(minutes, phase)); };
            std::erase_if(moving, [&](const KeptCell& c) { return c.block == state && (c.param >= 12 && c.param <= 14); });
            moving.push_back({state, 1, 12, QStringLiteral("0.0000"),
                              [mean, flow](double minutes) { return mean(flow(minutes)) - kApartMv / 2; }});
            moving.push_back({state, 1, 13, QStringLiteral("0.0000"),
                              [mean, flow](double minutes) { return mean(flow(minutes)) + kApartMv / 2; }});
            moving.push_back({state, 1, 14, QStringLiteral("0.000"), [](double) { return kRadialMv; }});
        }
    }
    // The fruit grows as the crop's fruits do, and weighs what water of its
    // size weighs (g), to a ten-thousandth: the server reckons its growth
    // from one record a minute.
    const auto fruitMm = [](double minutes) { return FruitMm(SeasonDay(minutes / kMinsPerDay)); };
    std::erase_if(cells, [&](const SiteCell& c) {
        return c.block == state && (c.param == kFruitDiameterRow || c.param == kFruitWeightRow);
    });
    moving.push_back({state, 1, kFruitDiameterRow, QStringLiteral("0.000"), fruitMm});
    moving.push_back({state, 1, kFruitWeightRow, QStringLiteral("0.0000"), [fruitMm](double minutes) {
                          const double cm = fruitMm(minutes) / 10;
                          return kTwoPi / 12 * cm * cm * cm;
                      }});
    // The plant (in kilograms) of a crop planted at the start of the season:
    // a seedling that grows fast at first, then ever slower towards what a
    // grown plant weighs, and a new crop when the next season starts.
    std::erase_if(cells, [&](const SiteCell& c) { return c.block == state && c.param == kPlantWeightRow; });
    moving.push_back({state, 1, kPlantWeightRow, QStringLiteral("0.00000"),
                      [](double minutes) { return PlantKg(SeasonDay(minutes / kMinsPerDay)); }});
}

} // namespace vz::demo
