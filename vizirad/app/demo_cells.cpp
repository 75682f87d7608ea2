#include "vizirad/app/demo_parts.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "tools/ctlsim/ctlsim.h"
#include "tools/modsim/module_sim.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climview37_blocks.h"
#include "vizirad/views/climate/climview714_blocks.h"
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_io_blocks.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/drain_meridane.h"
#include "vizirad/views/plant/salat_blocks.h"
#include "vizirad/views/plant/sapflow_view.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace vz::demo {

namespace {

// Share of a value's span its wave sweeps on either side of its middle.
constexpr double kSwingShare = 0.06;

// Units of values that count things: they only grow and are never below 0.
bool CountingUnit(const QString& units)
{
    const QString u = units.trimmed();
    return HasAny(u, {"шт", "имп", "imp", "pcs", "кВт*ч", "кВтч", "м3", "м³", "Гкал"})
           || u == QStringLiteral("л") || u == QStringLiteral("l");
}

// Words that say a thing is not there or not set: a site shows none of them
// where a sensor or a choice is.
bool AbsentWord(const QString& word)
{
    const QString w = word.trimmed();
    // Tables fill unused places of a choice with "." and "res" ("Резерв").
    return w.isEmpty() || w == QStringLiteral("no") || w == QStringLiteral("нет") || w == QStringLiteral("-")
           || w == QStringLiteral("~") || w == QStringLiteral(".") || w == QStringLiteral("res")
           || w == QStringLiteral("Резерв") || HasAny(w, {"не задан", "не подкл", "нет дат", "отсутств", "absent",
                                                       "not set", "авари", "alarm", "ошиб", "error", "отказ",
                                                       "пожар", "fire", "провер", "check", "неиспр",
                                                       "не определ", "неопредел"});
}

// A row whose set bit would be a standing fault.
bool FaultRow(const QString& name)
{
    return HasAny(name, {"авари", "ошиб", "отказ", "неиспр", "alarm", "error", "fault", "обрыв", "перегр"});
}


} // namespace

bool HasAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text.contains(QString::fromUtf8(w), Qt::CaseInsensitive))
            return true;
    return false;
}
// Writes `text` into a cell; false when the cell refuses it.
bool Put(TBlock& block, int col, int param, const QString& text)
{
    QString t = text;
    try {
        block.Value(kModeParse, col, param, t);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool PutNumber(TBlock& block, int col, int param, double value, const QString& picture)
{
    return Put(block, col, param, FormatFloat(picture, value));
}

// A plausible span of a value by its row's name and units, where its
// table gives no limits (or gives offsets in their place).
bool SpanByName(const QString& name, const QString& units, double* low, double* high)
{
    struct ByWord {
        bool unit; // the word is looked for in the units, else in the name
        std::initializer_list<const char*> words;
        double low;
        double high;
    };
    // Longer words first: "мсм" is no "м".
    const ByWord spans[] = {
        {false, {"Давление"}, 1.5, 3},
        // A request as the difference of a set point and a measurement.
        {false, {"разница зад"}, 5, 30},
        {false, {"pH", "рН", "РН"}, 5.6, 6.4},
        {false, {"Влаж", "RH"}, 55, 80},
        {false, {"ФАР", "Сол", "света", "освещ"}, 100, 600},
        {false, {"Темпер", "Темп", "Т воды", "Т раств", "Т дрен"}, 16, 26},
        {false, {"Наполнение", "Уровень"}, 20, 90},
        {true, {"МВт", "MВт", "MW"}, 0.3, 1.5},
        {true, {"ppm"}, 450, 900},
        {false, {"EC", "ЕС"}, 1.8, 2.8},
        {true, {"мсм", "mS", "мСм", "мС"}, 1.8, 2.8},
        {true, {"°C", "°С", "гр"}, 16, 26},
        {true, {"Вт/м", "W/m"}, 50, 500},
        {true, {"Дж", "J/"}, 200, 1500},
        {true, {"м/с", "m/s"}, 1, 6},
        {true, {"%"}, 45, 75},
        {true, {"мл", "ml"}, 80, 150},
        {true, {"кГ", "кг", "kg"}, 10, 30},
        {true, {"mV", "мВ"}, 200, 800},
        {true, {"бар", "bar", "атм", "Кг"}, 1.5, 3},
        {true, {"клап", "valve"}, 1, 4},
        {true, {"об", "rpm"}, 600, 1400},
        {true, {"л/ч", "м3/ч", "м3/час", "l/h"}, 2, 8},
    };
    const auto named = [&name](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (name.contains(QString::fromUtf8(w)))
                return true;
        return false;
    };
    const bool temperature = HasAny(units, {"°C", "°С"}) || units.trimmed() == QStringLiteral("гр");
    // Thermal disinfection holds the drain near boiling.
    if (temperature && HasAny(name, {"выдержк", "дезинф"})) {
        *low = 88;
        *high = 96;
        return true;
    }
    // Heating water: what comes back is cooler than what goes out, and the
    // temperatures held, requested and computed lie near those measured.
    if (temperature && named({"обратк", "обратной"})) {
        *low = 40;
        *high = 50;
        return true;
    }
    // A heating circuit's own limits and optimum are water temperatures.
    if (temperature && HasAny(name, {"контур"}) && HasAny(name, {"Максим", "Миним", "Оптим"})) {
        const bool most = HasAny(name, {"Максим"});
        const bool least = HasAny(name, {"Миним"});
        *low = most ? 75 : least ? 35 : 45;
        *high = most ? 85 : least ? 42 : 55;
        return true;
    }
    if (temperature && named({"Температура воды", "ДЕРЖАТЬ температуру воды", "воды прям", "прямой воды", "теплонос",
                              "котл", "Котл", "защиты", "Расчетная температура", "Запрос температуры"})) {
        *low = 45;
        *high = 75;
        return true;
    }
    for (const ByWord& s : spans)
        for (const char* w : s.words)
            if ((s.unit ? units : name).contains(QString::fromUtf8(w))) {
                *low = s.low;
                *high = s.high;
                return true;
            }
    return false;
}

// The count a row of these name and units holds; false when it counts
// nothing.
bool CountOf(const QString& name, const QString& units, Count* count)
{
    const QString u = units.trimmed();
    const bool pieces = HasAny(u, {"шт", "pcs"});
    const bool hours = u == QStringLiteral("час") || u == QStringLiteral("ч") || u == QStringLiteral("h");
    *count = {};
    if (u.contains(u'/'))
        return false; // a rate (m3/h, l/h) counts nothing
    if (HasAny(name, {"на импульс", "per pulse"})) {
        // A drain gauge's bucket holds some tens of ml, a water meter's
        // pulse stands for litres.
        count->start = HasAny(u, {"мл", "ml"}) ? 50 : 10;
        return true;
    }
    if (pieces && HasAny(name, {"растени", "plant"})) {
        // The few plants a drain tray or a scale carries; a valve's section.
        count->start = HasAny(name, {"дренаж", "сбора", "веса", "drain"}) ? 12 : 2400;
        return true;
    }
    // "Количество групп ламп" counts groups, "Количество ламп в группе"
    // lamps.
    if (pieces && HasAny(name, {"групп ламп", "Количество групп", "groups"})) {
        count->start = 3;
        return true;
    }
    if (pieces && HasAny(name, {"ламп", "lamp"})) {
        count->start = 8;
        return true;
    }
    if (pieces && HasAny(name, {"групп", "group"})) {
        count->start = 3;
        return true;
    }
    if (pieces && HasAny(name, {"насос", "клапан", "котл", "секци", "датчик", "модул", "вентил", "щит", "pump",
                                "valve"})) {
        count->start = 2;
        return true;
    }
    count->grows = true;
    if (hours && HasAny(name, {"работ", "наработ", "моточас", "work"})) {
        // Hours of work, at the clock's pace.
        count->start = 2150;
        count->perMinute = 1.0 / 60;
        return true;
    }
    if (HasAny(u, {"имп", "imp"}) || HasAny(name, {"импульс", "pulse"})) {
        count->start = 120;
        count->perMinute = 0.5;
        return true;
    }
    if (pieces) {
        count->start = 40;
        count->perMinute = 0.05;
        return true;
    }
    if (HasAny(u, {"Вт*ч", "Втч"}) && !u.startsWith(QStringLiteral("кВт"))) {
        // Energy a meter counts in MW·h: a boiler room's or its lighting's
        // half a megawatt or so.
        count->start = 120;
        count->perMinute = 0.01;
        return true;
    }
    if (CountingUnit(units)) {
        count->start = 350;
        count->perMinute = 0.5;
        return true;
    }
    return false;
}

// Whether a table's Min and Max are limits: some tables keep strides or
// markers there (negative, with no upper limit).
bool Limits(double min, double max) { return max > min && max > 0 && max - min <= 1e6; }

namespace {

// What a cell of the type can hold at all (false: it says nothing): a
// table's limits may reach past it (a word in hundredths ends at 327.67).
bool TypeHolds(uint8_t type, double* low, double* high)
{
    switch (type) {
    case 0: case 1: case 2: case 4: case 22: *low = 0; *high = 255; return true;
    case 3: *low = -128; *high = 127; return true;
    case 9: case 11: *low = -327.68; *high = 327.67; return true;
    case 10: *low = 0; *high = 25.5; return true;
    case 12: *low = -3276.8; *high = 3276.7; return true;
    case 13: *low = -32768; *high = 32767; return true;
    case 18: *low = -32.768; *high = 32.767; return true;
    case 19: *low = 0; *high = 2.55; return true;
    case 32: *low = 0; *high = 65.535; return true;
    default: return false;
    }
}

// The cell's limits as the table gives them, or a plausible span by its row
// where the table gives none. False when nothing says what the cell holds.
bool Span(const QString& name, const QString& units, double min, double max, double* low, double* high)
{
    if (SpanByName(name, units, low, high)) {
        // Inside the table's own limits where it has some.
        if (Limits(min, max) && (*low < min || *high > max)) {
            *low = min;
            *high = max;
        }
        return true;
    }
    if (Limits(min, max)) {
        *low = min;
        *high = max;
        return true;
    }
    return false;
}

} // namespace

// The picture a number of the cell's type is typed in.
QString Picture(uint8_t type)
{
    switch (type) {
    case 9:
    case 13:
    case 19:
    case 25:
    case 28: return QStringLiteral("0.00");
    case 18:
    case 32: return QStringLiteral("0.000");
    case 10:
    case 11:
    case 12: return QStringLiteral("0.0");
    default: return QStringLiteral("0");
    }
}

namespace {

bool NumericType(uint8_t type)
{
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 18:
    case 19:
    case 22:
    case 24:
    case 25:
    case 28:
    case 32: return true;
    default: return false;
    }
}

} // namespace

// The water supply 852 keeps no clock: its bytes 8 and 9 are its manual
// control and its state.
ClockPlace ClockOf(uint8_t type)
{
    switch (type) {
    case 65:
    case 67:
    case 69:
    case 71:
    case 72: return {ClockForm::Climate, 66};
    case 30:
    case 40:
    case 73: return {ClockForm::HighLow, 6};
    case 94:
    case 95: return {ClockForm::HighLow, 1};
    case 97: return {ClockForm::HighLow, 3};
    case 93: return {ClockForm::HighLow, 1};
    case 61: return {ClockForm::LowHighDay, 1};
    default: return {};
    }
}

void PutByte(std::span<uint8_t> image, int pos, int value)
{
    if (pos >= 0 && size_t(pos) < image.size())
        image[size_t(pos)] = uint8_t(value);
}

// The controller's clock set to the PC's.
void SetClock(std::span<uint8_t> image, ClockPlace at, bool swapBytes)
{
    const TDateTime now = Clock::Now();
    const int m = MinuteOfTheDay(now);
    const int year = (YearOf(now) + 48) % 256;
    switch (at.form) {
    case ClockForm::None: return;
    case ClockForm::Climate:
        PutByte(image, at.pos, swapBytes ? m & 0xFF : m >> 8);
        PutByte(image, at.pos + 1, swapBytes ? m >> 8 : m & 0xFF);
        PutByte(image, at.pos + 2, swapBytes ? DayOf(now) : MonthOf(now));
        PutByte(image, at.pos + 3, swapBytes ? MonthOf(now) : DayOf(now));
        PutByte(image, at.pos + 4, year);
        return;
    case ClockForm::HighLow:
        PutByte(image, at.pos, m >> 8);
        PutByte(image, at.pos + 1, m & 0xFF);
        PutByte(image, at.pos + 2, MonthOf(now));
        PutByte(image, at.pos + 3, DayOf(now));
        PutByte(image, at.pos + 4, year);
        return;
    case ClockForm::LowHighDay:
        PutByte(image, at.pos, m & 0xFF);
        PutByte(image, at.pos + 1, m >> 8);
        PutByte(image, at.pos + 2, DayOf(now));
        PutByte(image, at.pos + 3, MonthOf(now));
        PutByte(image, at.pos + 4, year);
        return;
    }
}

double CellNumber(TBlock& block, int col, int row)
{
    QString t;
    try {
        return block.Value(kModeFormat, col, row, t);
    } catch (const std::exception&) {
        return 0;
    }
}

// A plausible span of the state row's value by its name and units; 10 to
namespace {

// The largest value a number of the cell's type holds.
double TypeCeiling(uint8_t type)
{
    switch (type) {
    case 9:
    case 11: return 327;
    case 12: return 3276;
    case 13: return 32767;
    case 18:
    case 32: return 32;
    case 10: return 25.5;
    case 19: return 2.55;
    case 24:
    case 25:
    case 28: return 1e9;
    default: return 255;
    }
}

} // namespace

// The text of a date or time cell now.
QString Shown(const SiteCell& c)
{
    const TDateTime now = Clock::Now();
    if (c.course == Course::Today)
        return DateToStr(DateOf(now) + c.middle);
    return FormatDateTime(u"hh:nn", now);
}

// Gives a row that counts what it counts (`CountOf`), inside the table's
// limits and the type's range; a growing count goes on moving. False when
// the row counts nothing.
bool FurnishCount(TBlock& block, int col, int param, uint8_t type, const QString& name, const QString& units,
                  double min, double max, const QString& picture, bool moving, std::vector<SiteCell>& cells)
{
    Count count;
    if (!CountOf(name, units, &count))
        return false;
    double low = 0;
    double high = TypeCeiling(type);
    if (Limits(min, max)) {
        low = std::max(low, min);
        high = std::min(high, max);
    }
    double start = std::clamp(count.start, low, high);
    if (count.grows && start > low + (high - low) * 0.5)
        start = std::floor(low + (high - low) * 0.3); // room to grow
    SiteCell c{&block, col, param, type, count.grows ? Course::Counter : Course::Wave, start, count.perMinute, 0,
               start, count.grows ? high : start};
    if (PutNumber(block, col, param, c.middle, picture) && moving && count.grows)
        cells.push_back(c);
    return true;
}

// A cell of a block that lays its rows out itself (no full table): what it
// holds is read from its caption and from the units its text shows.
// A row whose value its name alone gives: rain, which falls neither in
// the site's frosts nor in its sun (its days are dry), and the sensor a
// regulator follows (0, the first, as the water unit's caption lists them).
// False for any other row.
bool PutByName(TBlock& block, int col, int param, const QString& name)
{
    const QString n = name.trimmed();
    const bool rain = n == QStringLiteral("Дождь") || n == QStringLiteral("Дождь за день");
    const bool sensor = n.startsWith(QStringLiteral("Управлять")) && n.contains(QStringLiteral("по датчику"))
                        && CaptionChoice(n) < 0;
    return (rain || sensor) && Put(block, col, param, QStringLiteral("0"));
}

void FurnishByText(TBlock& block, int col, int param, bool moving, std::mt19937& random,
                   std::vector<SiteCell>& cells)
{
    QString name;
    QString shown;
    try {
        block.Value(kModeFormat, 0, param, name);
        block.Value(kModeFormat, col, param, shown);
    } catch (const std::exception&) {
        return;
    }
    static const QRegularExpression number(QStringLiteral("^\\s*-?\\d+([.,]\\d+)?\\s*"));
    const QRegularExpressionMatch m = number.match(shown);
    if (!m.hasMatch())
        return;
    if (const int choice = CaptionChoice(name); choice >= 0) {
        Put(block, col, param, QString::number(choice));
        return;
    }
    if (PutByName(block, col, param, name))
        return;
    const QString units = shown.mid(m.capturedLength()).trimmed();
    const QString digits = m.captured(0).trimmed();
    const int decimals = digits.contains(u',') || digits.contains(u'.')
                             ? int(digits.size() - std::max(digits.indexOf(u','), digits.indexOf(u'.')) - 1)
                             : 0;
    const QString picture = decimals >= 2 ? QStringLiteral("0.00") : decimals == 1 ? QStringLiteral("0.0")
                                                                                   : QStringLiteral("0");
    const uint8_t type = uint8_t(decimals >= 2 ? 9 : decimals == 1 ? 12 : 4);
    if (FurnishCount(block, col, param, type, name, units, 0, 0, picture, moving, cells))
        return;
    double low = 0;
    double high = 0;
    if (!SpanByName(name, units, &low, &high))
        return;
    std::uniform_real_distribution<double> where(0.4, 0.6);
    std::uniform_real_distribution<double> phase(0, kTwoPi);
    SiteCell c{&block, col, param, type, Course::Wave,
               low + (high - low) * where(random), (high - low) * kSwingShare, phase(random), low, high};
    if (PutNumber(block, col, param, c.middle, picture) && moving)
        cells.push_back(c);
}

namespace {

// A value's alarm and control limits, from the lowest up.
constexpr const char* kLimitWords[] = {"Нижняя аварийная граница", "Нижняя контрольная граница",
                                       "Верхняя контрольная граница", "Верхняя аварийная граница"};

// The limits of one value (rows named "<value> - <limit>") lie in their
// order in each column: the values the site gave them, sorted. They stay
// where they are put.
void OrderLimits(TBlock& block, std::vector<SiteCell>& cells)
{
    std::map<QString, std::map<int, int>> rows; // value: its limits' rows by order
    for (int param = 1; param <= block.ParamCount; ++param) {
        const TParamDef* def = block.ParamDef(param);
        for (int k = 0; def && k < int(std::size(kLimitWords)); ++k)
            if (def->Name.endsWith(QString::fromUtf8(kLimitWords[k])))
                rows[def->Name.chopped(QString::fromUtf8(kLimitWords[k]).size())][k] = param;
    }
    for (const auto& [value, limits] : rows) {
        if (limits.size() < 2)
            continue;
        for (int col = 1; col <= block.ColCount; ++col) {
            std::vector<double> values;
            QString picture;
            for (const auto& [k, param] : limits) {
                values.push_back(CellNumber(block, col, param));
                if (picture.isEmpty() && block.SelectCell(col, param))
                    picture = Picture(Cells().CellType);
            }
            std::sort(values.begin(), values.end());
            size_t i = 0;
            for (const auto& [k, param] : limits) {
                std::erase_if(cells, [&](const SiteCell& c) { return c.block == &block && c.col == col && c.param == param; });
                PutNumber(block, col, param, values[i++], picture);
            }
        }
    }
}

} // namespace

// Gives every cell of the block's table a value a working site has, and
// collects the cells whose value goes on moving.
void Furnish(TBlock& block, bool moving, std::mt19937& random, std::vector<SiteCell>& cells)
{
    std::uniform_real_distribution<double> where(0.4, 0.6);
    std::uniform_real_distribution<double> phase(0, kTwoPi);
    // The relays and inputs the block's pumps, valves and regulators are
    // wired to: each its own, one after another.
    int relays = 0;
    int inputs = 0;
    block.SetValid(true);
    for (int param = 1; param <= block.ParamCount; ++param) {
        const TParamDef* def = block.ParamDef(param);
        const QString name = def ? def->Name : QString();
        for (int col = 1; col <= block.ColCount; ++col) {
            bool selected = false;
            try {
                selected = block.SelectCell(col, param);
            } catch (const std::exception&) {
                continue;
            }
            if (!selected) {
                FurnishByText(block, col, param, moving, random, cells);
                continue;
            }
            const uint8_t type = Cells().CellType;
            const QString units = Cells().CellUnits;
            const double min = Cells().CellMin;
            const double max = Cells().CellMax;
            if (type == 20 || type == 29) {
                // A choice: the first of its words that names something.
                if (min <= 0 || max < min)
                    continue;
                for (int k = 0; k <= int(max - min); ++k)
                    if (!AbsentWord(MsgNumbered(int(min) + k))) {
                        Put(block, col, param, QString::number(k));
                        break;
                    }
                continue;
            }
            if (type == 14 || (type == 15 && HasAny(name, {"контроллер", "controller"}))) {
                // The controller's own date and time run with the PC's; a
                // period ends half a year on.
                SiteCell c{&block, col, param, type, type == 14 ? Course::Today : Course::Now,
                           HasAny(name, {"оконч", "end"}) ? 180.0 : 0.0, 0, 0, 0, 0};
                if (Put(block, col, param, Shown(c)) && moving)
                    cells.push_back(c);
                continue;
            }
            if (type == 33) {
                // A set of sensors: the first one, where none is chosen.
                if (min >= 1)
                    Put(block, col, param, QStringLiteral("1"));
                continue;
            }
            if (type == 21) {
                if (FaultRow(name))
                    Put(block, col, param, QStringLiteral("0"));
                // A tank between its levels is neither full nor empty.
                else if (name.endsWith(QStringLiteral("не пуст")) || name.endsWith(QStringLiteral("не полон")))
                    Put(block, col, param, QStringLiteral("1"));
                continue;
            }
            if (const QString u = units.trimmed(); u.startsWith(QStringLiteral("-реле")) || u.startsWith(QStringLiteral("-вход"))) {
                // Module and relay ("1/03") or the number of the relay or input.
                int n = u.startsWith(QStringLiteral("-вход")) ? ++inputs : ++relays;
                // Inside the row's own limits: where it has fewer, some share.
                if (const int first = std::max(1, int(min)); type != 30 && Limits(min, max) && n > max)
                    n = first + (n - first) % (int(max) - first + 1);
                Put(block, col, param, type == 30 ? QStringLiteral("%1/%2").arg((n - 1) / 16).arg((n - 1) % 16 + 1)
                                                  : QString::number(n));
                continue;
            }
            if (!NumericType(type))
                continue;
            if (name == QStringLiteral("Состояние уровней")) {
                // Every level sensor of the tank reached: a working mixer's tank is filled.
                Put(block, col, param, QStringLiteral("7"));
                continue;
            }
            QString shown;
            try {
                block.Value(kModeFormat, col, param, shown);
            } catch (const std::exception&) {
                continue;
            }
            if (PutByName(block, col, param, name))
                continue;
            if (HasAny(name, {"Ручное управление", "Ручн", "manual"})) {
                // A site runs on its own: no manual control stands.
                Put(block, col, param, QStringLiteral("0"));
                continue;
            }
            if (const int choice = CaptionChoice(name); choice >= 0) {
                Put(block, col, param, QString::number(choice));
                continue;
            }
            if (FurnishCount(block, col, param, type, name, units, min, max, Picture(type), moving, cells))
                continue;
            double low = 0;
            double high = 0;
            if (!Span(name, units, min, max, &low, &high))
                continue;
            // A setting whose table names its typical value outside the
            // span its name and units give (a boiler room's supply limit of
            // 95 °C, no air temperature) lies near that value.
            if (def && def->Def > min && def->Def <= max && (def->Def < low || def->Def > high)) {
                const double near = std::max(1.0, 0.05 * std::abs(def->Def));
                low = std::max(min, def->Def - near);
                high = std::min(max, def->Def + near);
            }
            // A setting whose table's limits reach past what its cell can
            // hold (a word in hundredths of 100..800) holds a value inside
            // both. A row without bytes of its own (a value the view
            // reckons) is none of them.
            if (double least = 0, most = 0; !moving && def && def->Index >= 0 && Limits(min, max)
                                             && TypeHolds(type, &least, &most) && max > most && min >= least) {
                low = std::max(low, least);
                high = std::min(high, most * 0.95);
                if (high <= low)
                    continue;
            }
            SiteCell c{&block, col, param, type, Course::Wave, low + (high - low) * where(random),
                       (high - low) * kSwingShare, phase(random), low, high};
            if (HasAny(name, {"уровень", "level", "бак", "tank"})) {
                c.course = Course::Level;
                c.swing = (high - low) * 0.3;
                c.period = kLevelMinutes;
            }
            if (!PutNumber(block, col, param, c.middle, Picture(type)))
                continue;
            if (moving)
                cells.push_back(c);
        }
    }
    OrderLimits(block, cells);
}

// Switches the configuration row that says whether row (col, param) of the
// block exists.
void SetRowConfigured(TBlock& block, int col, int param, bool on)
{
    TFController& view = *block.Owner;
    TBlock* config = view.ConfigBlock;
    const TParamDef* def = block.ParamDef(param);
    if (!config || !def || def->Cfg <= 0)
        return;
    if (view.ConfigByValue) {
        const int column = col > config->ColCount || (config->Flags & kBlockConfigCol1) ? 1 : col;
        Put(*config, column, def->Cfg, on ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    }
    const TParamDef* flag = config->ParamDef(def->Cfg);
    if (!flag)
        return;
    int64_t pos = flag->Index;
    if (block.ColDefs) {
        const TColDef* cd = block.ColumnPerRecord() ? block.ColDef(col) : block.ColDef(1);
        if (!cd)
            return;
        pos += block.ColumnPerRecord() ? cd->Cfg : int64_t(cd->Cfg) * (col - 1);
    } else {
        pos += int64_t(config->ColStride) * (col - 1);
    }
    // A flag is a byte, or with SwapBytes a 16-bit word (low byte first):
    // both of its bytes say it.
    const std::span<uint8_t> image = config->Image();
    const int64_t at = view.SwapBytes ? 2 * pos : pos;
    if (at >= 0 && at < int64_t(image.size()))
        image[size_t(at)] = on ? 1 : 0;
    if (view.SwapBytes && at >= 0 && at + 1 < int64_t(image.size()))
        image[size_t(at + 1)] = 0;
}

// Every row of the block that the configuration block can say is absent is
// made present there: a site has the sensors and mechanisms its views show.
void MakeRowsPresent(TBlock& block)
{
    TBlock* config = block.Owner->ConfigBlock;
    if (!config || config == &block || !block.FullTable())
        return;
    config->SetValid(true);
    for (int param = 1; param <= block.ParamCount; ++param)
        for (int col = 1; col <= block.ColCount; ++col)
            if (block.ParamState(col, param) == 2)
                SetRowConfigured(block, col, param, true);
}

void KeepOneFlagOnSharedBytes(TFPicCtr& view, std::vector<SiteCell>& cells)
{
    TBlock* state = view.Blocks.empty() ? nullptr : view.Blocks[0];
    TBlock* config = view.ConfigBlock;
    if (!dynamic_cast<clim37::THotV1*>(state) || !config || config == state)
        return;
    std::map<int64_t, std::vector<int>> onBytes;
    for (int param = 1; param <= state->ParamCount; ++param)
        if (const TParamDef* def = state->ParamDef(param); def && def->Cfg > 0)
            if (const int64_t at = state->RowBytes(param); at >= 0)
                onBytes[at].push_back(param);
    const auto shown = [](TBlock& block, int col, int param) { return block.ParamState(col, param) != 2; };
    bool changed = false;
    for (int col = 1; col <= state->ColCount; ++col)
        for (const auto& [at, params] : onBytes) {
            // The row whose value a cell moves there last keeps the bytes,
            // else the first one shown.
            int keep = 0;
            for (const int param : params)
                if (keep == 0 && shown(*state, col, param))
                    keep = param;
            for (const SiteCell& c : cells)
                if (c.block == state && c.col == col && c.raw < 0 && shown(*state, col, c.param)
                    && std::find(params.begin(), params.end(), c.param) != params.end())
                    keep = c.param;
            if (keep == 0)
                continue;
            for (const int param : params)
                if (state->ParamDef(param)->Cfg != state->ParamDef(keep)->Cfg && shown(*state, col, param)) {
                    SetRowConfigured(*state, col, param, false);
                    changed = true;
                }
        }
    if (!changed)
        return;
    // What the site now lacks moves no more.
    std::erase_if(cells, [&](const SiteCell& c) {
        return c.block && c.block->Owner == &view && c.raw < 0 && c.col >= 1 && c.col <= c.block->ColCount
               && c.param >= 1 && c.param <= c.block->ParamCount && !shown(*c.block, c.col, c.param);
    });
}

// Sensors the calibration block of a 714 or 37 lists are wired to a port:
// a sensor without one counts as absent.
void WireSensors(TBlock& block)
{
    if (!dynamic_cast<clim714::TCalSens_VQ*>(&block))
        return;
    for (int param = 1; param < block.ParamCount; ++param)
        Put(block, 1, param, QString::number(1 + (param - 1) % 32));
}

int CaptionChoice(const QString& name)
{
    static const QRegularExpression list(QStringLiteral("\\(([^()]*)\\)"));
    static const QRegularExpression item(QStringLiteral("^\\s*(\\d+)\\s*-\\s*(.*)$"));
    for (auto it = list.globalMatch(name); it.hasNext();) {
        const QStringList parts = it.next().captured(1).split(u',');
        std::vector<std::pair<int, QString>> choices;
        for (const QString& part : parts)
            if (const QRegularExpressionMatch m = item.match(part); m.hasMatch())
                choices.push_back({m.captured(1).toInt(), m.captured(2)});
        if (parts.size() < 2 || choices.size() != size_t(parts.size()))
            continue;
        for (const auto& [number, word] : choices)
            if (!AbsentWord(word))
                return number;
        return choices.front().first;
    }
    return -1;
}

void CountByFlow(TBlock& block, std::vector<SiteCell>& cells)
{
    const auto volume = [](const QString& units) {
        const QString u = units.trimmed();
        return u == QStringLiteral("м3") || u == QStringLiteral("м³") ? 1 : u == QStringLiteral("л") ? 2 : 0;
    };
    const auto flowOf = [](const QString& units) {
        const QString u = units.trimmed();
        return u == QStringLiteral("м3/ч") || u == QStringLiteral("м3/час") ? 1
               : u == QStringLiteral("л/ч") || u == QStringLiteral("л/час") ? 2
                                                                            : 0;
    };
    for (SiteCell& c : cells) {
        if (c.block != &block || c.course != Course::Counter || c.raw >= 0)
            continue;
        const int counted = volume(RowWords(block, c.col, c.param).second);
        for (int param = 1; counted != 0 && param <= block.ParamCount; ++param)
            if (block.ParamState(c.col, param) != 2 && flowOf(RowWords(block, c.col, param).second) == counted) {
                c.flow = param;
                c.swing = 0;
                break;
            }
    }
}

// A measurement in hundredths as a big-endian word of the image.
void PutRaw(std::span<uint8_t> image, int pos, double value)
{
    const auto word = uint16_t(int16_t(std::lround(value * 100)));
    PutByte(image, pos, word >> 8);
    PutByte(image, pos + 1, word & 0xFF);
}

// The bytes of the image that a moving cell's value takes: written at both
// ends of its span, the bytes that differ; the image is put back after.
std::vector<size_t> BytesOf(const SiteCell& c)
{
    const std::span<uint8_t> image = c.block->Image();
    const std::vector<uint8_t> before(image.begin(), image.end());
    std::vector<size_t> bytes;
    if (c.raw >= 0) {
        bytes = {size_t(c.raw), size_t(c.raw) + 1};
    } else if (c.course != Course::Today && c.course != Course::Now) {
        PutNumber(*c.block, c.col, c.param, c.low, Picture(c.type));
        const std::vector<uint8_t> low(image.begin(), image.end());
        PutNumber(*c.block, c.col, c.param, c.high, Picture(c.type));
        for (size_t i = 0; i < image.size(); ++i)
            if (image[i] != low[i])
                bytes.push_back(i);
    }
    std::copy(before.begin(), before.end(), image.begin());
    return bytes;
}

// The value of a cell at `minutes` of the site's clock.
double ValueAt(const SiteCell& c, double minutes)
{
    const double period = c.period > 0 ? c.period : kWaveMinutes;
    switch (c.course) {
    case Course::Wave: return c.middle + c.swing * Wave(minutes, c.phase, period);
    case Course::Counter: return std::min(c.high, c.middle + std::floor(c.swing * std::max(0.0, minutes - c.since)));
    case Course::Level: {
        // A saw of the level: filled quickly, then used slowly.
        const double t = std::fmod(std::fmod(minutes / period, 1.0) + c.phase / kTwoPi, 1.0);
        const double share = t < 0.25 ? t / 0.25 : 1 - (t - 0.25) / 0.75;
        return c.middle + c.swing * (2 * share - 1);
    }
    case Course::Today:
    case Course::Now: break;
    }
    return c.middle;
}

// The block's image as the simulator's memory of the controller.
void Serve(ctlsim::Controller& controller, const TBlock& block)
{
    const auto image = block.Image();
    controller.setBlock(block.Index, std::vector<uint8_t>(image.begin(), image.end()));
}

// Writes the runs of `now` that differ from `memory` into the controller:
// what Vizirad wrote meanwhile elsewhere in the block stays.
void WriteChanges(ctlsim::Controller& controller, uint8_t index, const std::vector<uint8_t>& memory,
                  std::span<const uint8_t> now)
{
    const size_t n = std::min(memory.size(), now.size());
    for (size_t i = 0; i < n;) {
        if (memory[i] == now[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && memory[j] != now[j])
            ++j;
        controller.writeMemory(index, int(i), now.data() + i, int(j - i));
        i = j;
    }
}
// The row of the block named `name` (its start); 0 when there is none.
int RowNamed(TBlock& block, const QString& name)
{
    for (int param = 1; param <= block.ParamCount; ++param) {
        QString text;
        try {
            block.Value(kModeFormat, 0, param, text);
        } catch (const std::exception&) {
            continue;
        }
        if (text.trimmed().startsWith(name))
            return param;
    }
    return 0;
}

// The row's cell in column `col` holds `value`; with a `swing`, it moves
// about it along a slow wave. False where the block has no such row.
bool SetRow(TBlock& block, const char* name, double value, std::vector<SiteCell>& cells, double swing,
            int col)
{
    const int param = RowNamed(block, QString::fromUtf8(name));
    if (param == 0)
        return false;
    uint8_t type = 9;
    try {
        if (block.SelectCell(col, param))
            type = Cells().CellType;
    } catch (const std::exception&) {
    }
    std::erase_if(cells, [&](const SiteCell& c) { return c.block == &block && c.col == col && c.param == param; });
    if (!PutNumber(block, col, param, value, Picture(type)))
        return false;
    if (swing > 0)
        cells.push_back({&block, col, param, type, Course::Wave, value, swing, value, value - swing, value + swing});
    return true;
}

// The row's choice in column `col` that reads `word`. False where it has
// none.
bool ChooseWord(TBlock& block, const char* name, const char* word, int col)
{
    const int param = RowNamed(block, QString::fromUtf8(name));
    if (param == 0 || !block.SelectCell(col, param))
        return false;
    const double min = Cells().CellMin;
    const double max = Cells().CellMax;
    for (int k = 0; min > 0 && k <= int(max - min); ++k)
        if (MsgNumbered(int(min) + k) == QString::fromUtf8(word))
            return Put(block, col, param, QString::number(k));
    return false;
}

// A table the program keeps on the PC as its last archived record: one the
// operator set up stays; else the site's goes into the archive.
bool KeptOnThePc(TBlock& block, const std::function<bool()>& set)
{
    return LoadArchived(block, kArchiveLast, Clock::Now()) && set();
}

void ArchiveNow(TBlock& block)
{
    block.SetValid(true);
    block.DataTime = Clock::Now();
    SaveBlockToArchive(block);
}


// The name and units of the row a cell shows: its table's where it has
// one, else as the block shows it.
std::pair<QString, QString> RowWords(TBlock& block, int col, int param)
{
    QString name;
    QString units;
    if (const TParamDef* d = block.ParamDef(param)) {
        name = d->Name;
        units = d->Unit;
    }
    try {
        QString shown;
        if (name.isEmpty())
            block.Value(kModeFormat, 0, param, name);
        block.Value(kModeFormat, col, param, shown);
        if (units.isEmpty())
            units = Cells().CellUnits;
        // A row that lays itself out shows its units after the number.
        static const QRegularExpression number(QStringLiteral("^\\s*-?\\d+([.,]\\d+)?\\s*"));
        if (const QRegularExpressionMatch m = number.match(shown); units.isEmpty() && m.hasMatch())
            units = shown.mid(m.capturedLength()).trimmed();
    } catch (const std::exception&) {
    }
    return {name.trimmed(), units};
}

namespace {

void PutWordOf(const TFController& view, std::span<uint8_t> image, int pos, double value)
{
    const auto w = uint16_t(int16_t(std::lround(value)));
    PutByte(image, pos, view.SwapBytes ? w & 0xFF : w >> 8);
    PutByte(image, pos + 1, view.SwapBytes ? w >> 8 : w & 0xFF);
}

} // namespace

void ApplyKept(const std::vector<KeptCell>& cells, double minutes)
{
    for (const KeptCell& k : cells) {
        if (k.pos >= 0)
            PutWordOf(*k.block->Owner, k.block->Image(), k.pos, k.value(minutes));
        else
            PutNumber(*k.block, k.col, k.param, k.value(minutes), k.picture);
    }
}

// The bytes of the image that cell (col, param) takes: written with two
// values, the bytes that differ; the image is put back after.
std::vector<size_t> CellBytes(TBlock& block, int col, int param)
{
    const std::span<uint8_t> image = block.Image();
    const std::vector<uint8_t> before(image.begin(), image.end());
    std::vector<size_t> bytes;
    const std::pair<const char*, const char*> tries[] = {{"1", "300"}, {"1", "2"}};
    for (const auto& [a, b] : tries) {
        std::copy(before.begin(), before.end(), image.begin());
        if (!Put(block, col, param, QString::fromLatin1(a)))
            continue;
        const std::vector<uint8_t> first(image.begin(), image.end());
        if (!Put(block, col, param, QString::fromLatin1(b)))
            continue;
        for (size_t i = 0; i < image.size(); ++i)
            if (image[i] != first[i])
                bytes.push_back(i);
        if (!bytes.empty())
            break;
    }
    std::copy(before.begin(), before.end(), image.begin());
    return bytes;
}

// Some tables give two values the same bytes of the image, each behind a
// configuration row of its own (a setpoint and a regulator's measurement;
// three setpoints of the water preparation). A controller holds one value
// there, the one of the row met first in the table: a later row moves no
// bytes of its own, and where what it would show cannot be its value (out
// of its span) the site leaves its configuration off, as an installation
// that has the one and not the other, unless an earlier row needs that
// configuration too. Returns the rows left off.
QStringList LeaveOverlapsOff(TBlock& block, std::vector<SiteCell>& cells)
{
    QStringList off;
    TBlock* config = block.Owner->ConfigBlock;
    if (!config || config == &block || !block.FullTable() || block.Image().empty())
        return off;
    const size_t size = block.Image().size();
    std::set<std::pair<int, int>> later; // (col, param) that hold no bytes of their own
    for (int col = 1; col <= block.ColCount; ++col) {
        std::vector<int> holder(size, 0);
        std::set<int> needed; // configuration rows of the rows kept so far
        for (int param = 1; param <= block.ParamCount; ++param) {
            const TParamDef* def = block.ParamDef(param);
            if (!def || block.ParamState(col, param) == 2)
                continue;
            if (!NumericType(def->Format)) {
                needed.insert(def->Cfg);
                continue;
            }
            const std::vector<size_t> bytes = CellBytes(block, col, param);
            int first = 0;
            for (size_t i : bytes)
                if (i < size && holder[i] != 0) {
                    first = holder[i];
                    break;
                }
            if (first == 0) {
                for (size_t i : bytes)
                    if (i < size)
                        holder[i] = param;
                needed.insert(def->Cfg);
                continue;
            }
            later.insert({col, param});
            // What the row shows of the first row's value, against its span.
            std::erase_if(cells, [&](const SiteCell& c) { return c.block == &block && c.col == col && c.param == param; });
            for (const SiteCell& c : cells)
                if (c.block == &block && c.col == col && c.param == first && c.raw < 0)
                    PutNumber(block, col, first, ValueAt(c, SiteMinutes()), Picture(c.type));
            double low = 0;
            double high = 0;
            const double shown = CellNumber(block, col, param);
            const bool fits = !block.SelectCell(col, param)
                              || !Span(def->Name, Cells().CellUnits, Cells().CellMin, Cells().CellMax, &low, &high)
                              || (shown >= low - (high - low) && shown <= high + (high - low));
            if (fits || def->Cfg <= 0 || needed.count(def->Cfg)) {
                needed.insert(def->Cfg);
                continue;
            }
            SetRowConfigured(block, col, param, false);
            off << QStringLiteral("%1 (%2)").arg(def->Name).arg(col);
        }
    }
    // The values of rows now absent stop moving; those kept are written again.
    std::erase_if(cells, [&](const SiteCell& c) {
        return c.block == &block && (block.ParamState(c.col, c.param) == 2 || later.count({c.col, c.param}));
    });
    for (const SiteCell& c : cells)
        if (c.block == &block && c.raw < 0 && c.course != Course::Today && c.course != Course::Now)
            PutNumber(block, c.col, c.param, ValueAt(c, SiteMinutes()), Picture(c.type));
    return off;
}
} // namespace vz::demo
