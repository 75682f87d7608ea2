#pragma once
// The demonstration's site as a grower judges it: every row of every view,
// read as the view reads it, against its own limits (the table's, which
// the codec marks, or the choices its caption lists) and against what the same view shows: no
// light in the dark (a row measures light by its units), no flow while
// every pump of the view stands, no tank read empty, a fruit that weighs
// what its size says, a plant that weighs what a plant does, a gathered
// maximum that is one of what it gathers, heating water that comes back
// cooler than it went out, outside air of the site's season and hour, a
// drain's intensity as its interval gives it, no flow strip moving where
// nothing flows, no sun stronger than the season's noon, no vent open in
// frost below its ventilation temperature, no CO2 dosed and no energy
// screen half drawn at night, what a climate controller reckons of its
// vents, valve and screen (least, most, gap, step) agreeing with where they
// are, boilers and heating groups that make the heat the greenhouses'
// zones give off (a boiler room's or heat point's configuration counting
// those at work, its collectors carrying what its boilers make), a supply
// limit above the supply, a fruit that grows, sap that flows with the
// sun, no two mixers with one forecast or archive of the day;
// and two looks a while apart against each other: nothing that only grows
// goes back, no volume counted while nothing flows, no drain counted while
// it shows no intensity, no tank's level faster than a tank fills; and no
// icon of a row shown without its value.
//
//   auto first = demowatch::Look(views);  ... auto second = demowatch::Look(views);
//   bad = Inconsistent(first, sunUp) + Inconsistent(second, sunUp) + Between(first, second)
//         + DrainsBetween(first, second) + StripsWithoutFlow(views, second)
//         + IconsWithoutValues(views) + LevelsBetween(first, second, minutes);
#include "vizirad/app/demo_site.h"
#include "platform/text/datetime.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/boiler_views.h"

#include <QLabel>
#include <QRegularExpression>
#include <QStringList>

#include <iostream>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vz::demowatch {

// A light reading in the dark: what a sensor shows at most, W/m2.
inline constexpr double kDark = 5;

// What a row of a view measures or counts.
enum class Kind {
    Other,
    Sun,     // the sun's power outside
    Light,   // light inside: follows the sun
    SunSum,  // the sun summed over the day so far
    Counter, // hours of work, pulses, totals: only up
    Volume,  // a volume counted: only up, and only while something flows
    Flow,    // a volume a time: none while every pump of the view stands
    Pump,    // a pump's state: off or on
    Level,   // a tank's level in cm
    Outside, // the outside air temperature
    Wind,    // the wind's speed
};

inline bool Has(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text.contains(QString::fromUtf8(w), Qt::CaseInsensitive))
            return true;
    return false;
}

// Units of the light's power; a heat transfer (W/m2·°C) is none.
inline bool LightUnits(const QString& units)
{
    const QString u = units.trimmed();
    return u == QStringLiteral("Вт/м2") || u == QStringLiteral("W/m2") || u.startsWith(QStringLiteral("мкмоль"));
}

inline bool FlowUnits(const QString& units)
{
    const QString u = units.trimmed();
    for (const char* f : {"м3/ч", "м3/час", "л/ч", "л/час", "m3/h", "l/h"})
        if (u == QString::fromUtf8(f))
            return true;
    return false;
}

inline bool VolumeUnits(const QString& units)
{
    const QString u = units.trimmed();
    return u == QStringLiteral("м3") || u == QStringLiteral("м³") || u == QStringLiteral("л") || u == QStringLiteral("m3")
           || u == QStringLiteral("l");
}

// Whether the cell (its facts as selecting it leaves them) is an output's
// state, off or on: a bit, or a choice of the words "откл" and "вкл". A bit
// that names other words (a mode: "авто" or "ручн") is none; one that names
// none is read by its value.
inline bool OnOff(const CellFacts& cell)
{
    if (cell.CellType != 20 && cell.CellType != 21 && cell.CellType != 29)
        return false;
    if (cell.CellMin <= 0)
        return cell.CellType == 21;
    const int first = int(std::lround(cell.CellMin));
    return MsgNumbered(first) == Msg(37) && MsgNumbered(first + 1) == Msg(38);
}

// Whether a row's text is an output's off or on.
inline bool OffOrOn(const QString& text)
{
    const QString t = text.trimmed();
    return t == Msg(37) || t == Msg(38);
}

inline Kind KindOf(const QString& name, const QString& units, const CellFacts& cell = {}, const QString& text = {})
{
    const bool setting = Has(name, {"при котором", "начина", "влия", "если", "повышает", "понижает", "уменьш",
                                    "увелич", "Коррекц", "Корректор", "Время", "Досвет", "досвет", "Задан"});
    // "сoлн" with a Latin o is how some tables spell it.
    const bool sunny = Has(name, {"солн", "с\x6fлн", "ФАР", "радиац", "освещ", "света"});
    if (sunny && !setting && Has(name, {"Накоплен", "Сегодня света", "Света за день", "Сумма солн"})
        && !Has(name, {"за цикл"}))
        return Kind::SunSum;
    // A row measures light by its units; one that names none, by its name.
    if ((LightUnits(units) && !setting) || (units.trimmed().isEmpty() && sunny && !setting
                              && !Has(name, {"Накоплен", "Сегодня", "Сумма", "за день", "за цикл", "сутки"})))
        return Has(name, {"освещ", "Внутрен"}) ? Kind::Light : Kind::Sun;
    if (FlowUnits(units))
        return Kind::Flow;
    // A pump's state: an output's off or on (its table says so) that names
    // a pump; its mode, the relay it is wired to and a setting are none.
    if ((OnOff(cell) || OffOrOn(text)) && Has(name, {"Насос"}) && !setting)
        return Kind::Pump;
    if (units.trimmed() == QStringLiteral("см"))
        return Kind::Level;
    if (name.endsWith(QStringLiteral("Температура наружная")))
        return Kind::Outside;
    if (name == QStringLiteral("Скорость ветра"))
        return Kind::Wind;
    // The irrigation of the cycle under way starts again with each cycle,
    // and the plants' uptake (irrigation less the drain that follows it)
    // falls as a cycle's drain comes in: neither is a counter.
    if (Has(name, {"Текущий", "Водопотребление"}))
        return Kind::Other;
    demo::Count count;
    if (demo::CountOf(name, units, &count) && count.grows)
        return VolumeUnits(units) ? Kind::Volume : Kind::Counter;
    return Kind::Other;
}

// Grams in one of the units of a weight; 0 for units of no weight.
inline double GramsPer(const QString& units)
{
    const QString u = units.trimmed().toLower();
    if (u == QStringLiteral("г") || u == QStringLiteral("g"))
        return 1;
    if (u == QStringLiteral("кг") || u == QStringLiteral("kg"))
        return 1000;
    return 0;
}

// A text that shows no value: no number at its start.
inline bool NoValue(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?\\d"));
    return !number.match(text.trimmed()).hasMatch();
}

inline bool NumericType(uint8_t type)
{
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 9: case 10: case 11: case 12: case 13:
    case 18: case 19: case 22: case 24: case 25: case 28: case 32: return true;
    default: return false;
    }
}

// The numbers a caption lists as the row's choices ("(0-нет, 1-да)");
// empty where it lists none.
inline std::set<int> CaptionChoices(const QString& name)
{
    static const QRegularExpression list(QStringLiteral("\\((\\s*\\d+\\s*-[^,()]*(,\\s*\\d+\\s*-[^,()]*)+)\\)"));
    static const QRegularExpression item(QStringLiteral("(\\d+)\\s*-"));
    std::set<int> choices;
    const QRegularExpressionMatch m = list.match(name);
    if (!m.hasMatch())
        return choices;
    for (const QString& part : m.captured(1).split(u','))
        if (const QRegularExpressionMatch i = item.match(part.trimmed()); i.hasMatch() && i.capturedStart() == 0)
            choices.insert(i.captured(1).toInt());
    return choices;
}

struct Reading {
    QString where; // view, block, row and column
    QString view;
    QString block;
    QString name;
    int col = 0;
    Kind kind = Kind::Other;
    bool state = false; // of the state block
    double value = 0;
    QString text;
    bool numeric = false;
    QString units; // of the row's table
    // Whose heat the view's zones ask of a boiler room (a boiler room asks
    // every model's, a heat point the 714's), and which the view is.
    boiler::ClimateModel climate = boiler::ClimateModel::Other;
    bool boilerRoom = false;
    bool heatPoint = false;
};

// What every view shows now, row by row of each of its blocks that holds
// data.
inline std::vector<Reading> Look(const std::vector<TFPicCtr*>& views)
{
    std::vector<Reading> all;
    for (TFPicCtr* view : views) {
        if (!view)
            continue;
        for (TBlock* block : view->Blocks) {
            if (!block || block->Image().empty() || !block->IsValid())
                continue;
            const bool state = block == view->Blocks[0] || block->IsAlias();
            for (int param = 1; param <= block->ParamCount; ++param)
                for (int col = 1; col <= block->ColCount; ++col) {
                    if (block->ParamState(col, param) == 2)
                        continue;
                    Reading r;
                    r.view = view->CtrName;
                    r.block = block->ShortName;
                    r.col = col;
                    r.state = state;
                    QString units;
                    CellFacts cell;
                    try {
                        if (const TParamDef* d = block->ParamDef(param)) {
                            r.name = d->Name;
                            units = d->Unit;
                        } else {
                            block->Value(kModeFormat, 0, param, r.name);
                        }
                        if (block->SelectCell(col, param)) {
                            r.numeric = NumericType(Cells().CellType);
                            cell = Cells();
                        }
                        r.value = block->Value(kModeFormat, col, param, r.text);
                        if (units.isEmpty())
                            units = Cells().CellUnits;
                    } catch (const std::exception&) {
                        continue;
                    }
                    r.name = r.name.trimmed();
                    // A row that lays itself out shows its units after the number.
                    static const QRegularExpression number(QStringLiteral("^\\s*-?\\d+([.,]\\d+)?\\s*"));
                    if (const QRegularExpressionMatch m = number.match(r.text); units.isEmpty() && m.hasMatch())
                        units = r.text.mid(m.capturedLength()).trimmed();
                    r.units = units.trimmed();
                    r.kind = state ? KindOf(r.name, units, cell, r.text) : Kind::Other;
                    r.where = QStringLiteral("%1 %2 \"%3\" %4").arg(r.view, r.block, r.name).arg(col);
                    r.climate = boiler::ClimateModelOf(*view);
                    r.boilerRoom = dynamic_cast<TFBoilerIPC*>(view) != nullptr;
                    r.heatPoint = dynamic_cast<TFBoiler*>(view) != nullptr;
                    all.push_back(std::move(r));
                }
        }
    }
    return all;
}

// Whether every pump the view shows stands (false for a view that shows
// none). A pump's state may read as a word ("откл"): its value says it.
inline bool PumpsStand(const std::vector<Reading>& look, const QString& view)
{
    int pumps = 0;
    for (const Reading& r : look)
        if (r.view == view && r.kind == Kind::Pump && !r.text.trimmed().isEmpty()) {
            if (r.text.trimmed() == Msg(38) || (r.text.trimmed() != Msg(37) && r.value != 0))
                return false;
            ++pumps;
        }
    return pumps > 0;
}

// Whether nothing flows on the view: every pump stands, or every flow it
// shows reads none (false for a view that shows neither).
inline bool NothingFlows(const std::vector<Reading>& look, const QString& view)
{
    if (PumpsStand(look, view))
        return true;
    int flows = 0;
    for (const Reading& r : look)
        if (r.view == view && r.kind == Kind::Flow && !NoValue(r.text)) {
            if (r.value > 0)
                return false;
            ++flows;
        }
    return flows > 0;
}

// The first reading of the view's state row named `name` in column `col`
// that shows a value (nullptr when none does).
inline const Reading* RowOf(const std::vector<Reading>& look, const QString& view, const QString& name, int col = 1)
{
    for (const Reading& r : look)
        if (r.state && r.view == view && r.col == col && r.name == name && !NoValue(r.text))
            return &r;
    return nullptr;
}

// The span of the outside air a site of `latitude` may see in the month of
// `at`: a temperate or cold site's winter knows no warm days, nor its
// summer frost; spring and autumn, and the warm zones, lie between.
inline std::pair<double, double> SeasonAir(TDateTime at, double latitude)
{
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(at, year, month, day);
    if (std::abs(latitude) < 40)
        return {-15, 45};
    const bool northWinter = month == 12 || month <= 2;
    const bool northSummer = month >= 6 && month <= 8;
    const bool winter = latitude > 0 ? northWinter : northSummer;
    const bool summer = latitude > 0 ? northSummer : northWinter;
    return winter ? std::pair{-45.0, 8.0} : summer ? std::pair{3.0, 40.0} : std::pair{-25.0, 25.0};
}

// The most sun the season gives at the site on the day of `at`, W/m2: no
// more than a clear sky gives as high as the sun stands at noon. The
// sun's height follows from the day's length at the latitude (the hour
// angle of sunset), as the program reckons sunrise and sunset.
inline double SeasonSunMost(TDateTime at, double latitude)
{
    constexpr double kClearSky = 1000; // W/m2, the sun square to the ground
    constexpr double kDegree = 3.14159265358979 / 180;
    const SunEvents sun = SunRiseSetFor(DateOf(at), Site());
    const double tanLatitude = std::tan(latitude * kDegree);
    if (!sun.Rise || !sun.Set || std::abs(tanLatitude) < 1e-3)
        return kClearSky;
    const double day = (*sun.Set - std::floor(*sun.Set)) - (*sun.Rise - std::floor(*sun.Rise));
    const double sunsetAngle = day * 180 * kDegree; // half the day at 15° an hour
    const double declination = std::atan(-std::cos(sunsetAngle) / tanLatitude) / kDegree;
    const double height = 90 - std::abs(latitude - declination);
    return height <= 0 ? 0 : kClearSky * std::sin(height * kDegree);
}

// The most a fruit of a tomato crop grows, g/day.
inline constexpr double kFruitGrowsMost = 10;

// The outside air below which it freezes, °C.
inline constexpr double kFrost = 0;

// The most the vents (or an air unit's fresh-air valve) may open in frost,
// %: the cold outside air keeps it low.
inline constexpr double kMostInFrost = 25;
// The largest step a controller reckons for its vents, %.
inline constexpr double kVentStepMost = 10;

// What a climate controller reckons of its mechanisms against where they
// are, zone by zone: the vents' (and the air unit's valve's) least opening
// no wider than they are, their most no narrower (and low in frost), their
// step a step; the gap a drawn thermal screen leaves no wider than it
// leaves, between its least and most; no circuit failing to regulate.
inline QStringList MechanismLimits(const std::vector<Reading>& look, bool frost)
{
    QStringList bad;
    const auto position = [](const QString& name) {
        return name.startsWith(QStringLiteral("Положение")) || name.endsWith(QStringLiteral("Состояние"))
               || name.contains(QStringLiteral("ДЕРЖАТЬ"));
    };
    const auto valve = [](const QString& name) {
        return !Has(name, {"Смесительный"})
               && (Has(name, {"клапан AHU", "клапана AHU"}) || name.startsWith(QStringLiteral("Клапан -")));
    };
    // Where each zone's vents, valve and thermal screen are: the widest.
    std::map<std::pair<QString, int>, double> vents, valves, screens;
    for (const Reading& r : look) {
        if (!r.state || r.units != QStringLiteral("%") || NoValue(r.text) || !position(r.name))
            continue;
        const std::pair<QString, int> zone{r.view, r.col};
        if (Has(r.name, {"фрамуг"}))
            vents[zone] = std::max(vents[zone], r.value);
        else if (valve(r.name))
            valves[zone] = std::max(valves[zone], r.value);
        else if (Has(r.name, {"экран"}) && !Has(r.name, {"затеня", "вертикал"}))
            screens[zone] = std::max(screens[zone], r.value);
    }
    for (const Reading& r : look) {
        if (!r.state || r.units != QStringLiteral("%") || NoValue(r.text))
            continue;
        const std::pair<QString, int> zone{r.view, r.col};
        const bool vent = Has(r.name, {"фрамуг"});
        const auto& opened = vent ? vents : valves;
        if ((vent || valve(r.name)) && opened.count(zone) && !position(r.name)) {
            const double at = opened.at(zone);
            const bool least = Has(r.name, {"Задан в программе"}) || (Has(r.name, {"Минимум"}) && Has(r.name, {"асчитан", "ассчитан"}));
            const bool most = Has(r.name, {"Макс"}) && Has(r.name, {"асчитан", "ассчитан"});
            if (Has(r.name, {"шаг"}) && r.value > kVentStepMost)
                bad << QStringLiteral("%1: a step of \"%2\"").arg(r.where, r.text);
            else if (least && r.value > at + 1)
                bad << QStringLiteral("%1: least \"%2\" where it is open %3 %").arg(r.where, r.text).arg(at);
            else if (most && r.value < at - 1)
                bad << QStringLiteral("%1: most \"%2\" where it is open %3 %").arg(r.where, r.text).arg(at);
            else if (most && frost && r.value > kMostInFrost)
                bad << QStringLiteral("%1: most \"%2\" in frost").arg(r.where, r.text);
        }
        if (Has(r.name, {"Экран"}) && screens.count(zone) && screens.at(zone) > 0) {
            const double gap = 100 - screens.at(zone);
            const bool gapRow = Has(r.name, {"приоткрыть на", "рассчитано приоткрытие"});
            if ((gapRow || Has(r.name, {"Минимамальное приоткрытие"})) && r.value > gap + 1)
                bad << QStringLiteral("%1: a gap of \"%2\" beside a screen drawn %3 %").arg(r.where, r.text).arg(screens.at(zone));
        }
        if (Has(r.name, {"Нерегулируемость"}) && r.value > kVentStepMost)
            bad << QStringLiteral("%1: \"%2\" on a site whose circuits regulate").arg(r.where, r.text);
    }
    // A screen's gap lies between its least and its most.
    for (const Reading& r : look) {
        if (!r.state || NoValue(r.text) || !Has(r.name, {"приоткрыть на"}))
            continue;
        const QString head = r.name.left(r.name.indexOf(QStringLiteral("приоткрыть на")));
        const Reading* least = RowOf(look, r.view, head + QStringLiteral("Минимамальное приоткрытие"), r.col);
        const Reading* most = RowOf(look, r.view, head + QStringLiteral("Максимамальное приоткрытие"), r.col);
        if ((least && least->value > r.value + 1) || (most && most->value < r.value - 1))
            bad << QStringLiteral("%1: \"%2\" outside \"%3\"..\"%4\"")
                       .arg(r.where, r.text, least ? least->text : QString(), most ? most->text : QString());
    }
    return bad;
}

// What a climate controller's mechanism does at the site's weather: no vent
// open in frost where the air is below its ventilation temperature, no CO2
// dosed at night, no energy screen half drawn on a frosty night.
inline QStringList Mechanisms(const std::vector<Reading>& look, bool night)
{
    QStringList bad;
    std::vector<double> air;
    for (const Reading& r : look)
        if (r.kind == Kind::Outside && !NoValue(r.text))
            air.push_back(r.value);
    std::sort(air.begin(), air.end());
    const bool frost = !air.empty() && air[air.size() / 2] < kFrost;
    for (const Reading& r : look) {
        if (!r.state || r.units != QStringLiteral("%") || NoValue(r.text))
            continue;
        const bool position = r.name.startsWith(QStringLiteral("Положение")) || r.name.endsWith(QStringLiteral("Состояние"));
        if (!position)
            continue;
        if (frost && Has(r.name, {"фрамуг"}) && r.value > 0) {
            const Reading* inside = RowOf(look, r.view, QStringLiteral("Темпер воздуха"), r.col);
            const Reading* vent = RowOf(look, r.view, QStringLiteral("Температура вентиляции - Расчитана"), r.col);
            if (inside && vent && inside->value < vent->value)
                bad << QStringLiteral("%1: \"%2\" open in frost with the air \"%3\" below its ventilation \"%4\"")
                           .arg(r.where, r.text, inside->text, vent->text);
        }
        if (night && Has(r.name, {"Дозатор СО2", "Дозатор CO2"}) && r.value > 0)
            bad << QStringLiteral("%1: \"%2\" CO2 dosed at night").arg(r.where, r.text);
        if (night && frost && Has(r.name, {"экран"}) && !Has(r.name, {"затеня"}) && r.value > 10 && r.value < 90)
            bad << QStringLiteral("%1: \"%2\" half drawn on a frosty night").arg(r.where, r.text);
    }
    return bad + MechanismLimits(look, frost);
}

// A boiler room makes the heat its greenhouses ask: what the zones of the
// climate controllers give off (the first four of each; every model that
// asks for a boiler room, the 714's for a heat point) against what its
// boilers make and what its heating groups use; and a boiler room's
// configuration counts the boilers and groups that work.
inline QStringList HeatMadeAndAsked(const std::vector<Reading>& look)
{
    QStringList bad;
    double asked = 0;
    double asked714 = 0;
    for (const Reading& r : look)
        if (r.state && r.name == QStringLiteral("Тепловая мощность") && r.col <= 4 && !NoValue(r.text)
            && r.climate != boiler::ClimateModel::Other) {
            asked += r.value;
            if (r.climate == boiler::ClimateModel::M714)
                asked714 += r.value;
        }
    std::set<QString> rooms;
    for (const Reading& r : look)
        if (r.boilerRoom || r.heatPoint)
            rooms.insert(r.view);
    for (const QString& room : rooms) {
        // The block of the boilers holds their return; the groups' block
        // their requests.
        const auto blockWith = [&](const char* name) {
            for (const Reading& r : look)
                if (r.view == room && r.name == QString::fromUtf8(name))
                    return r.block;
            return QString();
        };
        const QString boilers = blockWith("Температура обратки");
        const QString groups = blockWith("Запрос температуры");
        struct Made {
            QString block;
            const char* row;
            const char* counted;
            double sum = 0;
            int working = 0;
        };
        Made made[] = {{boilers, "Текущая мощность", "Кол-во котлов"}, {groups, "Потребляемая мощность", "Кол-во теплогрупп"}};
        bool heatPoint = false;
        for (const Reading& r : look)
            for (Made& m : made)
                if (r.view == room && !m.block.isEmpty() && r.block == m.block && r.name == QString::fromUtf8(m.row)
                    && !NoValue(r.text)) {
                    m.sum += r.value;
                    m.working += r.value > 0 ? 1 : 0;
                    heatPoint = r.heatPoint;
                }
        const double want = heatPoint ? asked714 : asked;
        for (const Made& m : made) {
            if (m.block.isEmpty())
                continue;
            if (want > 0 && (m.sum < want / 1.5 || m.sum > want * 1.5))
                bad << QStringLiteral("%1 %2: \"%3\" make %4 MW where the greenhouses give off %5 MW")
                           .arg(room, m.block, QString::fromUtf8(m.row))
                           .arg(m.sum)
                           .arg(want);
            // The configuration counts those at work (a heat point's, all
            // its view shows).
            for (const Reading& r : look)
                if (r.view == room && (r.boilerRoom || r.heatPoint) && r.name == QString::fromUtf8(m.counted)
                    && !NoValue(r.text) && std::lround(r.value) != m.working)
                    bad << QStringLiteral("%1: \"%2\" where %3 work").arg(r.where, r.text).arg(m.working);
        }
        // Its collectors carry what its boilers make, each between its
        // least and its most, and count the boilers at work.
        const QString collectors = blockWith("Оптимальная мощность");
        if (collectors.isEmpty() || boilers.isEmpty())
            continue;
        std::map<int, std::map<QString, const Reading*>> colls; // column: row
        for (const Reading& r : look)
            if (r.view == room && r.block == collectors && !NoValue(r.text))
                colls[r.col][r.name] = &r;
        double carried = 0;
        int boilersOn = 0;
        for (const auto& [col, rows] : colls) {
            const auto row = [&rows](const char* name) -> const Reading* {
                for (const auto& [n, r] : rows)
                    if (n.startsWith(QString::fromUtf8(name)))
                        return r;
                return nullptr;
            };
            const Reading* used = row("Потребляемая мощность");
            const Reading* least = row("Минимальная мощность");
            const Reading* most = row("Максимальная мощность");
            const Reading* on = row("Рабочие котлы");
            if (least && most && least->value > most->value)
                bad << QStringLiteral("%1: least \"%2\" above most \"%3\"").arg(least->where, least->text, most->text);
            if (used && least && most && used->value > 0 && (used->value < least->value || used->value > most->value))
                bad << QStringLiteral("%1: \"%2\" outside \"%3\"..\"%4\"").arg(used->where, used->text, least->text, most->text);
            carried += used ? used->value : 0;
            boilersOn += on ? int(std::lround(on->value)) : 0;
        }
        if (made[0].sum > 0 && (carried < made[0].sum / 1.5 || carried > made[0].sum * 1.5))
            bad << QStringLiteral("%1 %2: carry %3 MW where the boilers make %4 MW").arg(room, collectors).arg(carried).arg(made[0].sum);
        if (!colls.empty() && boilersOn != made[0].working)
            bad << QStringLiteral("%1 %2: %3 boilers at work where %4 work").arg(room, collectors).arg(boilersOn).arg(made[0].working);
    }
    return bad;
}

// Two mixers of the site (views with a forecast) that show the same
// forecast or archive of a day to the digit: two sites that are one. A
// drain shows its supplying mixer's archive, as it should.
inline QStringList Twins(const std::vector<Reading>& look)
{
    QStringList bad;
    std::set<QString> mixers;
    for (const Reading& r : look)
        if (r.block == QStringLiteral("Прогноз"))
            mixers.insert(r.view);
    std::map<QString, std::map<QString, QStringList>> shown; // block: view: its rows
    for (const Reading& r : look)
        if ((r.block == QStringLiteral("Прогноз") || r.block == QStringLiteral("Архив Полив")) && mixers.count(r.view))
            shown[r.block][r.view] << QStringLiteral("%1|%2|%3").arg(r.name).arg(r.col).arg(r.text);
    for (const auto& [block, views] : shown)
        for (auto a = views.begin(); a != views.end(); ++a)
            for (auto b = std::next(a); b != views.end(); ++b)
                if (!a->second.isEmpty() && a->second == b->second)
                    bad << QStringLiteral("%1 and %2: \"%3\" the same to the digit").arg(a->first, b->first, block);
    return bad;
}

// The most sap a plant moves in the dark, g/h; the sun (W/m2) in which it
// moves at least that.
inline constexpr double kNightSapFlow = 40;
inline constexpr double kSapSun = 100;

// The mark of a drain's interval at and above which no drain comes.
inline constexpr double kNoDrainInterval = 15000;

// What does not hold together in one look.
// A first look just after a start may come before the PC-hosted controller's
// line has read its modules, which it does on a cycle of its own, so only a
// settled look asks for light by day.
inline QStringList Inconsistent(const std::vector<Reading>& look, std::optional<bool> sunUp, bool settled = true)
{
    QStringList bad;
    double sun = 0;
    std::vector<double> outside;
    for (const Reading& r : look) {
        if (r.kind == Kind::Sun && !NoValue(r.text))
            sun = std::max(sun, r.value);
        if (r.kind == Kind::Outside && !NoValue(r.text))
            outside.push_back(r.value);
    }
    const bool dark = (sunUp && !*sunUp) || sun < 1;
    std::set<QString> standing;
    for (const Reading& r : look)
        if (PumpsStand(look, r.view))
            standing.insert(r.view);
    // A pump that stands moves nothing through its own part: the flows named
    // as it is ("Группа 1 ...") or, in a block of a column a unit, those of
    // its column.
    for (const Reading& pump : look) {
        if (pump.kind != Kind::Pump || pump.text.trimmed().isEmpty() || pump.text.trimmed() == Msg(38)
            || (pump.text.trimmed() != Msg(37) && pump.value != 0))
            continue;
        qsizetype at = pump.name.indexOf(QStringLiteral("Состояние"));
        const qsizetype word = pump.name.indexOf(QStringLiteral("насос"), 0, Qt::CaseInsensitive);
        if (at < 0 || (word >= 0 && word < at))
            at = word;
        const QString part = pump.name.left(at);
        bool columns = false;
        for (const Reading& r : look)
            columns = columns || (r.view == pump.view && r.block == pump.block && r.col > 1);
        // A row "Состояние насоса" in a block of a column a unit (the heating
        // groups) is that unit's pump; "Насос ..." alone names no part.
        if (part.trimmed().isEmpty() && !(columns && pump.name.startsWith(QStringLiteral("Состояние"))))
            continue;
        for (const Reading& r : look)
            if (r.kind == Kind::Flow && r.view == pump.view && r.block == pump.block && r.col == pump.col
                && r.name.startsWith(part) && !NoValue(r.text) && r.value > 0)
                bad << QStringLiteral("%1: \"%2\" while \"%3\" is \"%4\"").arg(r.where, r.text, pump.name, pump.text);
    }
    for (const Reading& r : look) {
        // Outside the row's own limits: the codec marks it, as the view
        // shows it.
        if (r.text.trimmed().startsWith(QStringLiteral("? ")))
            bad << QStringLiteral("%1: \"%2\" out of range").arg(r.where, r.text);
        if (NoValue(r.text))
            continue;
        if (const std::set<int> choices = CaptionChoices(r.name);
            r.numeric && !choices.empty() && !choices.count(int(std::lround(r.value))))
            bad << QStringLiteral("%1: \"%2\" is none of its choices").arg(r.where, r.text);
        if ((r.kind == Kind::Sun || r.kind == Kind::Light) && dark && r.value > kDark)
            bad << QStringLiteral("%1: \"%2\" without sun").arg(r.where, r.text);
        // A mean the program reckons itself may start from nothing.
        if ((r.kind == Kind::Sun || r.kind == Kind::Light) && settled && sunUp && *sunUp && r.value <= 0
            && !r.name.contains(QStringLiteral("Средн")))
            bad << QStringLiteral("%1: \"%2\" by day").arg(r.where, r.text);
        if (r.kind == Kind::Wind && r.value <= 0)
            bad << QStringLiteral("%1: \"%2\", no wind").arg(r.where, r.text);
        if (r.kind == Kind::Flow && r.value > 0 && standing.count(r.view))
            bad << QStringLiteral("%1: \"%2\" while every pump stands").arg(r.where, r.text);
        if (r.kind == Kind::Level && r.value <= 0)
            bad << QStringLiteral("%1: \"%2\", an empty tank").arg(r.where, r.text);
    }
    // The outside air of the site's season (at its clock and latitude).
    const auto [coldest, warmest] = SeasonAir(Clock::Now(), Site().Latitude);
    for (const Reading& r : look)
        if (r.kind == Kind::Outside && !NoValue(r.text) && (r.value < coldest || r.value > warmest))
            bad << QStringLiteral("%1: \"%2\" outside, where the season gives %3..%4").arg(r.where, r.text).arg(coldest).arg(warmest);
    // Heating water comes back cooler than it went out; a drain shows the
    // intensity its interval gives: none at the mark of no drain, some below.
    std::set<QString> viewsLooked;
    for (const Reading& r : look)
        viewsLooked.insert(r.view);
    for (const QString& view : viewsLooked) {
        for (int col = 1; col <= 8; ++col) {
            const Reading* supply = RowOf(look, view, QStringLiteral("Температура воды прямой"), col);
            const Reading* back = RowOf(look, view, QStringLiteral("Температура воды обратной"), col);
            const auto shown = [](const Reading* r) { return r->units.isEmpty() || r->text.trimmed().endsWith(r->units); };
            if (supply && back && shown(supply) && shown(back) && supply->value <= back->value)
                bad << QStringLiteral("%1: supply water \"%2\" not above its return \"%3\"").arg(supply->where, supply->text, back->text);
        }
        const Reading* intensity = RowOf(look, view, QStringLiteral("Интенсивность дренажа"), 1);
        const Reading* interval = RowOf(look, view, QStringLiteral("Интенсивность дренажа"), 2);
        if (intensity && interval && (interval->value >= kNoDrainInterval) != (intensity->value <= 0))
            bad << QStringLiteral("%1: \"%2\" beside the interval \"%3\"").arg(intensity->where, intensity->text, interval->text);
    }
    if (!outside.empty()) {
        std::sort(outside.begin(), outside.end());
        const double median = outside[outside.size() / 2];
        for (const Reading& r : look)
            if (r.kind == Kind::Outside && !NoValue(r.text) && std::abs(r.value - median) > 5)
                bad << QStringLiteral("%1: \"%2\" outside where the others read %3").arg(r.where, r.text).arg(median);
    }
    // A fruit weighs about what water of its size weighs; a plant, from a
    // seedling to a grown one, some hundred grams to 15 kg. Which row is the
    // fruit's or the plant's only the name says; the table's units say how
    // the value reads (a weight in grams or kilograms), and a row shown in
    // other units (the raw millivolts beside it) is no weight.
    std::map<QString, std::pair<double, double>> fruit; // view and column: diameter mm, weight g
    for (const Reading& r : look) {
        if (!r.state || NoValue(r.text))
            continue;
        const double grams = GramsPer(r.units);
        const bool shownInUnits = r.text.trimmed().endsWith(r.units);
        if (r.name.endsWith(QStringLiteral("Диаметр плода")) && r.units == QStringLiteral("мм") && shownInUnits)
            fruit[r.view + u' ' + QString::number(r.col)].first = r.value;
        if (r.name.endsWith(QStringLiteral("Вес плода")) && grams > 0 && shownInUnits)
            fruit[r.view + u' ' + QString::number(r.col)].second = r.value * grams;
        if (r.name.endsWith(QStringLiteral("Вес растения")) && grams > 0 && shownInUnits
            && (r.value * grams < 100 || r.value * grams > 15000))
            bad << QStringLiteral("%1: a plant of \"%2\"").arg(r.where, r.text);
    }
    for (const auto& [view, f] : fruit) {
        const double cm = f.first / 10;
        const double water = 3.14159 / 6 * cm * cm * cm;
        if (f.first > 0 && f.second > 0 && (f.second > 2 * water || f.second < water / 2))
            bad << QStringLiteral("%1: a fruit of %2 mm weighs %3 g").arg(view).arg(f.first).arg(f.second);
    }
    // A gathered maximum (the boiler room's and the heat point's consumers)
    // holds nothing but what the program gathers: one of what the consumers
    // showed when it gathered, or nothing. The program gathers at its own
    // poll from the consumers read in the six minutes before, and a consumer
    // read since may show more or less now: the maximum lies among what they
    // show, by a margin for what moved since.
    std::map<QString, std::map<int, std::vector<const Reading*>>> gathered; // view and row: columns
    for (const Reading& r : look)
        if (r.block == QStringLiteral("Потребители"))
            gathered[r.view + u'|' + r.name][r.col].push_back(&r);
    for (const auto& [row, cols] : gathered) {
        const auto most = cols.find(1);
        if (most == cols.end() || most->second.empty() || NoValue(most->second[0]->text))
            continue;
        const Reading& m = *most->second[0];
        double top = 0;
        double low = 0;
        bool any = false;
        for (const auto& [col, rs] : cols)
            if (col > 1 && !rs.empty() && !NoValue(rs[0]->text)) {
                top = any ? std::max(top, rs[0]->value) : rs[0]->value;
                low = any ? std::min(low, rs[0]->value) : rs[0]->value;
                any = true;
            }
        const double margin = std::max(1.0, 0.15 * std::abs(top));
        if (m.value != 0 && (!any || m.value > top + margin || m.value < low - margin))
            bad << QStringLiteral("%1: maximum \"%2\" of consumers at %3..%4").arg(m.where, m.text).arg(low).arg(top);
    }
    bad += Mechanisms(look, sunUp && !*sunUp);
    bad += HeatMadeAndAsked(look);
    bad += Twins(look);
    // No sun brighter than the season's noon gives at the site.
    const double most = SeasonSunMost(Clock::Now(), Site().Latitude);
    for (const Reading& r : look)
        if ((r.kind == Kind::Sun || r.kind == Kind::Light) && !NoValue(r.text) && r.value > most)
            bad << QStringLiteral("%1: \"%2\" where the season's noon gives at most %3").arg(r.where, r.text).arg(most);
    for (const Reading& r : look) {
        if (NoValue(r.text))
            continue;
        // The sap flows as the plant transpires: a trickle in the dark,
        // more with the sun by day.
        const QString per = r.units.section(u'/', 0, 0);
        if (r.state && r.name == QStringLiteral("Сокодвижение") && r.col == 1
            && (GramsPer(per) > 0 || per == QStringLiteral("мл"))) {
            if (dark && r.value > kNightSapFlow)
                bad << QStringLiteral("%1: \"%2\" in the dark").arg(r.where, r.text);
            if (settled && sunUp && *sunUp && sun >= kSapSun && r.value < kNightSapFlow)
                bad << QStringLiteral("%1: \"%2\" in a sun of %3 W/m2").arg(r.where, r.text).arg(sun);
        }
        // Light counted in photons is none in the dark either.
        if (r.state && r.col == 1 && r.units == QStringLiteral("PPF") && dark && r.value > kDark)
            bad << QStringLiteral("%1: \"%2\" without sun").arg(r.where, r.text);
        // A fruit grows a few grams a day, and never shrinks.
        if (r.name == QStringLiteral("Прирост плода") && (r.value < 0 || r.value > kFruitGrowsMost))
            bad << QStringLiteral("%1: \"%2\", no fruit's growth").arg(r.where, r.text);
        // A boiler room's limit of its supply lies above the supply it makes.
        if (r.name == QStringLiteral("Максимальная температура подачи"))
            if (const Reading* supply = RowOf(look, r.view, QStringLiteral("Температура прямой воды - ИЗМЕРЕНА"));
                supply && r.value < supply->value)
                bad << QStringLiteral("%1: \"%2\" below the supply \"%3\"").arg(r.where, r.text, supply->text);
    }
    return bad;
}

// The outside air's median in a look; nothing where no view shows it.
inline std::optional<double> MedianOutside(const std::vector<Reading>& look)
{
    std::vector<double> air;
    for (const Reading& r : look)
        if (r.kind == Kind::Outside && !NoValue(r.text))
            air.push_back(r.value);
    if (air.empty())
        return std::nullopt;
    std::sort(air.begin(), air.end());
    return air[air.size() / 2];
}

// The strongest sun a look shows outside, W/m2.
inline double SunOf(const std::vector<Reading>& look)
{
    double sun = 0;
    for (const Reading& r : look)
        if (r.kind == Kind::Sun && !NoValue(r.text))
            sun = std::max(sun, r.value);
    return sun;
}

// The sun in which no rain falls, W/m2: a bright sky.
inline constexpr double kRainlessSun = 300;
// The least heating water a zone asks of its circuits while the boiler
// room supplies water of at least kHotSupply, °C.
inline constexpr double kLeastHeatCarrier = 20;
inline constexpr double kHotSupply = 40;
// A climate warning's code from which it stands (the lower codes tell).
inline constexpr double kWarningCode = 20;
// The hour before which a night's irrigation comes too early: a
// greenhouse is irrigated from about sunrise.
inline constexpr int kFirstIrrigationHour = 5;

// The least water a heating circuit carries in frost, °C: warmer than the
// air it heats.
inline constexpr double kWarmCircuit = 30;
// Where an energy screen stands drawn, and where it stands open, %.
inline constexpr double kScreenDrawn = 50;
inline constexpr double kScreenOpen = 20;
// The sun in which no energy screen stays drawn, W/m2.
inline constexpr double kScreenlessSun = 100;
// The heat a cubic metre of water carries a kelvin, MW·h.
inline constexpr double kWaterHeat = 1.163e-3;
// How far the heat the water to the greenhouses carries may lie from the
// heat the boiler room reports them taking: a share, and a least margin, MW.
inline constexpr double kHeatShare = 0.25;
inline constexpr double kHeatMargin = 0.05;

// What a grower finds contradicting in one look, row by row of what the
// views show beside one another: a heat carrier asked of 0 °C beside hot
// water, a warning standing, rain in frost or in full sun, a tank neither
// full nor empty that reads both, a regulator told to follow a sensor the
// mixer has not, alarm limits whose lower lies above the upper, a reserve
// of power above what the boilers make; a heating circuit standing cold in
// frost, an energy screen open on a frosty night or drawn in the sun, a
// sunrise or sunset at 00:00 where the sun rises and sets, a boiler room's
// water to the greenhouses that does not carry the heat it says they take.
// (A boiler room's heating group reads its flow and its power from one
// word, m3/h in tenths and MW in hundredths: it reports 0.1 MW for each
// m3/h, which water carries only 86 K apart, so no value of that word
// holds the two together and neither is judged against the other.)
inline QStringList Contradictions(const std::vector<Reading>& look)
{
    QStringList bad;
    const std::optional<double> outside = MedianOutside(look);
    const bool frost = outside && *outside < kFrost;
    const double sun = SunOf(look);
    std::set<QString> views;
    for (const Reading& r : look)
        views.insert(r.view);
    for (const Reading& r : look) {
        if (NoValue(r.text))
            continue;
        // The heat carrier the zone asks, beside the water it gets.
        if (r.state && r.name == QStringLiteral("Надо теплоноситель") && r.units == QStringLiteral("°C")
            && r.value < kLeastHeatCarrier)
            for (const Reading& w : look)
                if (w.view == r.view && w.state && w.name == QStringLiteral("Температура воды прямой")
                    && !NoValue(w.text) && w.value >= kHotSupply) {
                    bad << QStringLiteral("%1: \"%2\" beside supply water \"%3\"").arg(r.where, r.text, w.text);
                    break;
                }
        // The system's state and the module to check tell a warning from
        // their code.
        if ((r.name == QStringLiteral("Система^") || r.name == QStringLiteral("Проверьте модуль"))
            && r.value >= kWarningCode)
            bad << QStringLiteral("%1: \"%2\", a warning standing").arg(r.where, r.text);
        // Rain falls neither in frost (it snows) nor from a bright sky.
        if (r.state && (r.name == QStringLiteral("Дождь") || r.name == QStringLiteral("Дождь за день")) && r.value > 0
            && (frost || sun >= kRainlessSun))
            bad << QStringLiteral("%1: \"%2\" with the air at %3 and the sun at %4 W/m2")
                       .arg(r.where, r.text)
                       .arg(outside.value_or(0))
                       .arg(sun);
    }
    // Heating in frost, screens by night and by day, the sun's day.
    static const QRegularExpression circuit(QStringLiteral("^Контур \\d+ Т воды$"));
    static const QRegularExpression screen(QStringLiteral("^Экран термический привод \\d+ измерено$"));
    for (const Reading& r : look) {
        if (!r.state || NoValue(r.text))
            continue;
        if (frost && circuit.match(r.name).hasMatch() && r.value < kWarmCircuit)
            bad << QStringLiteral("%1: \"%2\" with the air outside at %3").arg(r.where, r.text).arg(*outside);
        if (screen.match(r.name).hasMatch() && frost && sun < 1 && r.value < kScreenDrawn)
            bad << QStringLiteral("%1: \"%2\" open on a frosty night").arg(r.where, r.text);
        if (screen.match(r.name).hasMatch() && sun >= kScreenlessSun && r.value > kScreenOpen)
            bad << QStringLiteral("%1: \"%2\" drawn in the sun at %3 W/m2").arg(r.where, r.text).arg(sun);
        if ((r.name == QStringLiteral("Время восхода солнца") || r.name == QStringLiteral("Время захода солнца"))
            && r.text.trimmed() == QStringLiteral("00:00"))
            bad << QStringLiteral("%1: \"%2\" where the sun rises and sets").arg(r.where, r.text);
    }
    // The water a boiler room sends its greenhouses carries the heat it says
    // they take, at the difference of its supply and its return.
    for (const Reading& q : look) {
        if (!q.state || NoValue(q.text) || q.name != QStringLiteral("Расход воды на теплицы"))
            continue;
        const Reading* power = RowOf(look, q.view, QStringLiteral("Потребляемая мощность"), q.col);
        const Reading* supply = RowOf(look, q.view, QStringLiteral("Температура прямой воды - ИЗМЕРЕНА"), q.col);
        const Reading* back = RowOf(look, q.view, QStringLiteral("Температура обратной воды"), q.col);
        if (!power || !supply || !back)
            continue;
        // "м3/ч*10": a count stands for ten.
        const double flow = q.value * (q.units.trimmed().endsWith(QStringLiteral("*10")) ? 10 : 1);
        const double carried = kWaterHeat * flow * (supply->value - back->value);
        if (std::abs(carried - power->value) > kHeatShare * power->value + kHeatMargin)
            bad << QStringLiteral("%1: \"%2\" between \"%3\" and \"%4\" carries %5 MW, the greenhouses take \"%6\"")
                       .arg(q.where, q.text, supply->text, back->text)
                       .arg(carried, 0, 'f', 2)
                       .arg(power->text);
    }
    // A tank is full, empty or between: never both.
    for (const Reading& full : look) {
        if (!full.state || NoValue(full.text) || !full.name.endsWith(QStringLiteral("не полон")))
            continue;
        const QString tank = full.name.chopped(QStringLiteral("не полон").size());
        if (const Reading* empty = RowOf(look, full.view, tank + QStringLiteral("не пуст"), full.col);
            empty && full.value == 0 && empty->value == 0)
            bad << QStringLiteral("%1: \"%2\" and \"%3\" \"%4\": full and empty at once")
                       .arg(full.where, full.text, empty->name, empty->text);
    }
    // A regulator follows one of the mixer's sensors (or their mean).
    for (const QString& view : views) {
        int sensors = 0;
        for (const Reading& r : look)
            if (r.view == view && r.state)
                for (int n = 1; n <= 8; ++n)
                    if (r.name == QStringLiteral("Измерено ЕС%1").arg(n) || r.name == QStringLiteral("Измерено EC%1").arg(n))
                        sensors = std::max(sensors, n);
        if (sensors == 0)
            continue;
        for (const Reading& r : look)
            if (r.view == view && !NoValue(r.text)
                && (r.name.startsWith(QStringLiteral("Управлять рН по датчику"))
                    || r.name.startsWith(QStringLiteral("Управлять ЕС по датчику")))
                && r.value > sensors)
                bad << QStringLiteral("%1: \"%2\" where the mixer has sensors 1..%3").arg(r.where, r.text).arg(sensors);
    }
    // Alarm and control limits in their order: the lower below the upper.
    static const char* const kLimits[] = {"Нижняя аварийная граница", "Нижняя контрольная граница",
                                          "Верхняя контрольная граница", "Верхняя аварийная граница"};
    std::map<QString, std::map<int, const Reading*>> limits; // what, where: its limits by order
    for (const Reading& r : look) {
        if (NoValue(r.text))
            continue;
        for (int k = 0; k < 4; ++k)
            if (r.name.endsWith(QString::fromUtf8(kLimits[k]))) {
                const QString what = r.name.chopped(QString::fromUtf8(kLimits[k]).size()).trimmed();
                limits[QStringLiteral("%1|%2|%3|%4").arg(r.view, r.block, what).arg(r.col)][k] = &r;
            }
    }
    for (const auto& [what, by] : limits)
        for (auto lower = by.begin(), upper = std::next(lower); upper != by.end(); ++lower, ++upper)
            if (lower->second->value > upper->second->value + 1e-9)
                bad << QStringLiteral("%1: \"%2\" above \"%3\" \"%4\"")
                           .arg(lower->second->where, lower->second->text, upper->second->name, upper->second->text);
    // A boiler's reserve of power is no more than it makes (its own row
    // "<boiler> Текущая мощность" beside it, else what the view's boilers
    // make together).
    for (const QString& view : views) {
        double made = 0;
        for (const Reading& r : look)
            if (r.view == view && r.name.endsWith(QStringLiteral("Текущая мощность")) && !NoValue(r.text)
                && r.units.endsWith(QStringLiteral("Вт")) && !r.units.startsWith(QStringLiteral("к")))
                made += r.value;
        for (const Reading& r : look) {
            const qsizetype at = r.name.indexOf(QStringLiteral("Резерв"));
            if (r.view != view || at < 0 || NoValue(r.text) || !r.units.endsWith(QStringLiteral("Вт")))
                continue;
            const Reading* own = nullptr;
            for (const Reading& m : look)
                if (m.view == view && m.block == r.block && m.col == r.col && !NoValue(m.text)
                    && m.name == r.name.left(at) + QStringLiteral("Текущая мощность"))
                    own = &m;
            if (const double most = own ? own->value : made; r.value > most)
                bad << QStringLiteral("%1: \"%2\" where it makes %3").arg(r.where, r.text).arg(most);
        }
    }
    // No fog sprayed into a frosty night's air, and none from its
    // midnight on; no CO2 dosed into air that holds what is asked; no
    // irrigation in the small hours of a night (a forecast's "в ЧЧ:ММ").
    const bool dark = sun < 1;
    static const QRegularExpression at(QStringLiteral("в (\\d\\d):(\\d\\d)"));
    for (const Reading& r : look)
        if (const QRegularExpressionMatch m = at.match(r.text);
            dark && r.state && r.name.startsWith(QStringLiteral("Прогноз полива")) && m.hasMatch()
            && m.captured(1).toInt() < kFirstIrrigationHour)
            bad << QStringLiteral("%1: \"%2\" at night").arg(r.where, r.text);
    for (const Reading& r : look) {
        if (!r.state || NoValue(r.text))
            continue;
        if (r.name.startsWith(QStringLiteral("СИОД - "), Qt::CaseInsensitive) && frost && dark && r.value > 0
            && (Has(r.name, {"задание распыления"}) || Has(r.name, {"с начала суток"})))
            bad << QStringLiteral("%1: \"%2\" fogging on a frosty night").arg(r.where, r.text);
        if (r.name == QStringLiteral("Дозатор СО2 Состояние") && r.value > 0) {
            const Reading* held = RowOf(look, r.view, QStringLiteral("СО2 - ДЕРЖАТЬ концентрацию"), r.col);
            for (const char* air : {"Концентрация СО2", "Датчик СО2 в теплице"})
                if (const Reading* is = RowOf(look, r.view, QString::fromUtf8(air), r.col); held && is && is->value >= held->value)
                    bad << QStringLiteral("%1: \"%2\" dosing where the air holds \"%3\" of \"%4\"")
                               .arg(r.where, r.text, is->text, held->text);
        }
    }
    return bad;
}

// A look's readings by their place.
inline std::map<QString, const Reading*> ByPlace(const std::vector<Reading>& look)
{
    std::map<QString, const Reading*> at;
    for (const Reading& r : look)
        at[r.where] = &r;
    return at;
}

// The reading a look by place has at `where` where it shows a value, else
// null.
inline const Reading* ValueShownAt(const std::map<QString, const Reading*>& look, const QString& where)
{
    const auto it = look.find(where);
    return it != look.end() && !NoValue(it->second->text) ? it->second : nullptr;
}

// Between two looks: energy a meter counts (MW·h, kW·h) never goes back.
inline QStringList EnergyBetween(const std::vector<Reading>& before, const std::vector<Reading>& after)
{
    const std::map<QString, const Reading*> earlier = ByPlace(before);
    QStringList bad;
    for (const Reading& r : after) {
        if (NoValue(r.text) || !(r.units.contains(QStringLiteral("Вт*ч")) || r.units.contains(QStringLiteral("Втч"))))
            continue;
        if (const Reading* was = ValueShownAt(earlier, r.where); was && r.value < was->value)
            bad << QStringLiteral("%1: \"%2\" after \"%3\"").arg(r.where, r.text, was->text);
    }
    return bad;
}

// Between one look and a later one of the same day: sums of the day's sun
// that fell and counters that went back; volumes counted on a view where
// nothing flowed.
inline QStringList Between(const std::vector<Reading>& before, const std::vector<Reading>& after)
{
    const std::map<QString, const Reading*> earlier = ByPlace(before);
    QStringList bad;
    for (const Reading& r : after) {
        if (r.kind != Kind::SunSum && r.kind != Kind::Counter && r.kind != Kind::Volume)
            continue;
        const Reading* was = ValueShownAt(earlier, r.where);
        if (!was || NoValue(r.text))
            continue;
        if (r.value < was->value)
            bad << QStringLiteral("%1: \"%2\" after \"%3\"").arg(r.where, r.text, was->text);
        if (r.kind == Kind::Volume && r.value > was->value && NothingFlows(before, r.view)
            && NothingFlows(after, r.view))
            bad << QStringLiteral("%1: \"%2\" after \"%3\" with nothing flowing").arg(r.where, r.text, was->text);
    }
    return bad;
}

// The most a tank's level moves in a minute, points of its scale (% or cm).
inline constexpr double kLevelPerMinute = 2;

// Between two looks `minutes` apart: no tank's level that moved faster than
// a tank fills or empties.
inline QStringList LevelsBetween(const std::vector<Reading>& before, const std::vector<Reading>& after, double minutes)
{
    const std::map<QString, const Reading*> earlier = ByPlace(before);
    QStringList bad;
    for (const Reading& r : after) {
        // A level sensor named by its channel ("Lev1") shows its level
        // bare, its voltage in mV.
        const bool channel = r.name.startsWith(QStringLiteral("Lev")) && r.units.isEmpty();
        if (!r.state || NoValue(r.text)
            || (!channel && (!Has(r.name, {"Наполнение", "Уровень", "УрА", "УрВ"})
                             || (r.units != QStringLiteral("%") && r.units != QStringLiteral("см")))))
            continue;
        if (const Reading* was = ValueShownAt(earlier, r.where);
            was && std::abs(r.value - was->value) > kLevelPerMinute * minutes + 1)
            bad << QStringLiteral("%1: \"%2\" %3 minutes after \"%4\"").arg(r.where, r.text).arg(minutes, 0, 'f', 1).arg(was->text);
    }
    return bad;
}

// Between a look and one `minutes` later (a start of the site and the
// next, hours on): a volume counted from what flows grows by what flowed
// meanwhile, as far as the flows of its units (the volume an hour) its view
// showed in both looks tell (half of the smaller, less a count of its
// display).
inline QStringList VolumesAcross(const std::vector<Reading>& before, const std::vector<Reading>& after, double minutes)
{
    const auto flowUnits = [](const QString& volume) {
        return volume == QStringLiteral("м3") ? QStringList{QStringLiteral("м3/ч"), QStringLiteral("м3/час")}
               : volume == QStringLiteral("л") ? QStringList{QStringLiteral("л/ч"), QStringLiteral("л/час")}
                                                : QStringList{};
    };
    const auto leastFlow = [&](const std::vector<Reading>& look, const Reading& v) {
        std::optional<double> least;
        for (const Reading& f : look)
            if (f.state && f.view == v.view && f.col == v.col && f.kind == Kind::Flow && !NoValue(f.text)
                && flowUnits(v.units).contains(f.units))
                least = least ? std::min(*least, f.value) : f.value;
        return least;
    };
    const std::map<QString, const Reading*> earlier = ByPlace(before);
    QStringList bad;
    for (const Reading& r : after) {
        const Reading* was = ValueShownAt(earlier, r.where);
        if (r.kind != Kind::Volume || !r.state || NoValue(r.text) || !was
            || PumpsStand(before, r.view) || PumpsStand(after, r.view))
            continue;
        const std::optional<double> a = leastFlow(before, r);
        const std::optional<double> b = leastFlow(after, r);
        if (!a || !b || *a <= 0 || *b <= 0)
            continue;
        const double least = 0.5 * std::min(*a, *b) * minutes / 60 - 1;
        if (r.value - was->value < least)
            bad << QStringLiteral("%1: \"%2\" %3 minutes after \"%4\" with %5 an hour flowing")
                       .arg(r.where, r.text)
                       .arg(minutes, 0, 'f', 0)
                       .arg(was->text)
                       .arg(std::min(*a, *b));
    }
    return bad;
}

// Between two looks a few minutes apart: a drain that came between them
// showed its intensity in one of them.
inline QStringList DrainsBetween(const std::vector<Reading>& before, const std::vector<Reading>& after)
{
    QStringList bad;
    std::set<QString> views;
    for (const Reading& r : after)
        views.insert(r.view);
    const QString drained = QStringLiteral("Дренаж с растения за день");
    const QString intensity = QStringLiteral("Интенсивность дренажа");
    for (const QString& view : views) {
        const Reading* was = RowOf(before, view, drained);
        const Reading* is = RowOf(after, view, drained);
        const Reading* rateWas = RowOf(before, view, intensity);
        const Reading* rateIs = RowOf(after, view, intensity);
        if (was && is && rateWas && rateIs && is->value > was->value && rateWas->value <= 0 && rateIs->value <= 0)
            bad << QStringLiteral("%1: \"%2\" after \"%3\" with \"%4\" and \"%5\"")
                       .arg(is->where, is->text, was->text, rateWas->text, rateIs->text);
    }
    return bad;
}

// Flow strips a view animates where nothing flows: every strip shown on a
// view whose pumps all stand, or whose flows all read none.
inline QStringList StripsWithoutFlow(const std::vector<TFPicCtr*>& views, const std::vector<Reading>& look)
{
    QStringList bad;
    for (TFPicCtr* view : views) {
        if (!view || !NothingFlows(look, view->CtrName))
            continue;
        for (TFBox* strip : view->findChildren<TFBox*>()) {
            const int kind = view->TagKind(strip->Tag());
            if (kind >= kFlowKindFirst && kind <= kFlowKindLast && strip->isVisibleTo(view))
                bad << QStringLiteral("%1: flow strip %2 moves while nothing flows").arg(view->CtrName, strip->objectName());
        }
    }
    return bad;
}

// Icons bound to a row that say nothing of its value: every picture shown
// on a view that stands for a row of its state and does not switch with it
// needs a label of the same row shown with a value. The render check sees
// only labels, and a picture is none, so it passes such an icon by.
inline QStringList IconsWithoutValues(const std::vector<TFPicCtr*>& views)
{
    QStringList bad;
    for (TFPicCtr* view : views) {
        if (!view || !view->Blocks[0])
            continue;
        for (TFPicLabel* icon : view->findChildren<TFPicLabel*>()) {
            const int32_t tag = TagOf(icon);
            const int32_t row = view->TagParam(tag);
            if (row <= 0 || view->TagKind(tag) > kValueKindMax || icon->HotImageIndex() > 0
                || !icon->isVisibleTo(view))
                continue;
            bool shown = false;
            for (QLabel* value : view->findChildren<QLabel*>())
                // A label named "x…" shows the row's name, "=" and the value.
                if (TagOf(value) == tag && value->isVisibleTo(view)
                    && !NoValue(value->objectName().startsWith(QLatin1Char('x')) ? value->text().section(u'=', 1)
                                                                                  : value->text()))
                    shown = true;
            if (shown)
                continue;
            QString name;
            view->Blocks[0]->Value(kModeFormat, 0, row, name);
            bad << QStringLiteral("%1: icon %2 of \"%3\" shows no value").arg(view->CtrName, icon->objectName(), name);
        }
    }
    return bad;
}

} // namespace vz::demowatch
