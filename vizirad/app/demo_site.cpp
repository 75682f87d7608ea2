#include "vizirad/app/demo_site.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/serial/serial_port.h"
#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "tools/ctlsim/ctlsim.h"
#include "tools/modsim/module_sim.h"
#include "vizirad/app/demo_mixer.h"
#include "vizirad/app/program.h"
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
#include "vizirad/views/climate/climview37_blocks.h"
#include "vizirad/views/climate/climview714_blocks.h"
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
#include "vizirad/views/plant/salat_views.h"
#include "vizirad/views/plant/sapflow_view.h"

#include <QDir>
#include <QFile>
#include <QDomDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace vz {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// One turn of the fast waves, in minutes: long enough to read as a slow
// drift, short enough that a few minutes of the demonstration show it.
constexpr double kWaveMinutes = 12;
// Share of a value's span its wave sweeps on either side of its middle.
constexpr double kSwingShare = 0.06;

// The site's clock in minutes: the moment every wave and count is taken at.
double SiteMinutes() { return Clock::Now() * kMinsPerDay; }

// A slow wave between -1 and 1 at `minutes` of the site's clock: a turn of
// `period` minutes with a slower one over it whose period is no whole
// multiple of it, so that no stretch of the day repeats the one before.
double Wave(double minutes, double phase, double period = kWaveMinutes)
{
    constexpr double kSlower = 4.358898943540674; // the square root of 19
    return 0.7 * std::sin(minutes / period * kTwoPi + phase)
           + 0.3 * std::sin(minutes / (period * kSlower) * kTwoPi + 1.7 * phase);
}

// How a value goes on over time.
enum class Course {
    Wave,    // about its middle along a slow wave
    Counter, // only up, from where it starts
    Level,   // fills and empties
    Today,   // the PC's date (a shift of `middle` days)
    Now,     // the PC's time of day
};

// A cell the site gave a value, and the course it keeps.
struct SiteCell {
    TBlock* block;
    int col;
    int param;
    uint8_t type;
    Course course;
    double middle;
    double swing; // half the span of the wave; the rise per minute of a counter
    double phase;
    double low;
    double high;
    // The turn of its wave or level in minutes (0: kWaveMinutes); where a
    // counter started, in minutes of the site's clock.
    double period = 0;
    double since = 0;
    // Where the value is a raw measurement that no row writes (a row shows
    // it computed): its big-endian word in hundredths at this position of
    // the image; -1 for a cell written through its row.
    int raw = -1;
    // A counter the program cleared (a day counter it resets) goes on from
    // there: what it was moved by, and what the site wrote last.
    double offset = 0;
    double written = -1;
};

bool HasAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text.contains(QString::fromUtf8(w), Qt::CaseInsensitive))
            return true;
    return false;
}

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

} // namespace

namespace demo {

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
    if (CountingUnit(units)) {
        count->start = 350;
        count->perMinute = 0.5;
        return true;
    }
    return false;
}

} // namespace demo

namespace {

using demo::Count;
using demo::CountOf;
using demo::SpanByName;

// Whether a table's Min and Max are limits: some tables keep strides or
// markers there (negative, with no upper limit).
bool Limits(double min, double max) { return max > min && max > 0 && max - min <= 1e6; }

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

// The sap-flow server's view reads the archives its server writes.
constexpr uint8_t kArchivedFamily = 81;
// How often that server adds a record.
constexpr qint64 kArchiveEveryMs = 60000;

// Where a family keeps its clock in the state block, and how.
enum class ClockForm {
    None,
    Climate,     // minute of the day as a word in the view's order at 66, day and month, year - 1952
    HighLow,     // minute high then low byte at pos, month, day, year - 1952
    LowHighDay,  // minute low then high byte at pos, day, month, year - 1952
};

struct ClockPlace {
    ClockForm form = ClockForm::None;
    int pos = 0;
};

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

} // namespace

struct DemoSite::Site {
    const ViewFamily* family = nullptr;
    uint8_t net = 0;
    QString address;
    QString previous; // the address of the last start, when it was another
    QString file;
    std::unique_ptr<TFPicCtr> view;
    std::vector<SiteCell> cells;
    ClockPlace clock;
    // A view fed by an outside server's archives rather than by a link: the
    // site writes those archives as the server does.
    bool archived = false;
    double archivedAt = 0; // minutes of the site's clock
    // An irrigation mixer's day.
    std::unique_ptr<MixerDay> mixer;
    // What the family's values follow from, moved at each step.
    std::function<void(double minutes)> move;
};

struct DemoSite::Modules {
    // A sensor wired to a module channel: the module sends the voltage that
    // the sensor's calibration turns into a value moving along a slow wave.
    struct Input {
        int address; // of the input module, 0..14
        int channel;
        double u1, t1, u2, t2; // the row's calibration: voltage u1 reads t1, u2 reads t2
        double low, high;
        double phase;
    };
    modsim::ModuleSim sim;
    std::vector<Input> inputs;
};

namespace {

// The COM port of the controller's first RS485 line where its settings
// name none.
constexpr int kDemoCom = 7;
// Channels the site wires on each module, one module after another.
constexpr int kChannelsPerModule = 16;
// The calibration the site gives a sensor: 0 mV reads the low end of its
// span, this many mV the high end.
constexpr double kFullScaleMv = 10000;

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
        Modules::Input in{b.address, b.channel, CellNumber(*inputs, 7, row), CellNumber(*inputs, 8, row),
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
    for (const Modules::Input& in : modules_->inputs) {
        const double middle = (in.low + in.high) / 2;
        const double value = middle + (in.high - in.low) * 0.3 * Wave(minutes, in.phase);
        const double mv = in.u1 + (value - in.t1) * (in.u2 - in.u1) / (in.t2 - in.t1);
        modules_->sim.SetChannelValue(pcctl::kInputBase + in.address, in.channel,
                                      int16_t(std::clamp(std::lround(mv), -32768L, 32767L)));
    }
}

DemoSite::DemoSite(ctlsim::Simulator& sim)
    : sim_(sim)
    , random_(20261214)
{
}

DemoSite::~DemoSite()
{
    if (!countsFile_.isEmpty())
        SaveCounts();
}

QString DemoSite::PortsFile() { return QDir(ExeDir()).filePath(QStringLiteral("Demo.ini")); }

QString DemoSite::File(int i) const { return controllers_.at(size_t(i))->file; }
QString DemoSite::Address(int i) const { return controllers_.at(size_t(i))->address; }
uint8_t DemoSite::Net(int i) const { return controllers_.at(size_t(i))->net; }

namespace {

// The text of a date or time cell now.
QString Shown(const SiteCell& c)
{
    const TDateTime now = Clock::Now();
    if (c.course == Course::Today)
        return DateToStr(DateOf(now) + c.middle);
    return FormatDateTime(u"hh:nn", now);
}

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
                continue;
            }
            if (const QString u = units.trimmed(); u.startsWith(QStringLiteral("-реле")) || u.startsWith(QStringLiteral("-вход"))) {
                // Module and relay ("1/03") or the number of the relay or input.
                const int n = u.startsWith(QStringLiteral("-вход")) ? ++inputs : ++relays;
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
            if (HasAny(name, {"Ручное управление", "Ручн", "manual"})) {
                // A site runs on its own: no manual control stands.
                Put(block, col, param, QStringLiteral("0"));
                continue;
            }
            if (FurnishCount(block, col, param, type, name, units, min, max, Picture(type), moving, cells))
                continue;
            double low = 0;
            double high = 0;
            if (!Span(name, units, min, max, &low, &high))
                continue;
            SiteCell c{&block, col, param, type, Course::Wave, low + (high - low) * where(random),
                       (high - low) * kSwingShare, phase(random), low, high};
            if (HasAny(name, {"уровень", "level", "бак", "tank"})) {
                c.course = Course::Level;
                c.swing = (high - low) * 0.3;
            }
            if (!PutNumber(block, col, param, c.middle, Picture(type)))
                continue;
            if (moving)
                cells.push_back(c);
        }
    }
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
    const std::span<uint8_t> image = config->Image();
    const int64_t at = view.SwapBytes ? 2 * pos : pos;
    if (at >= 0 && at < int64_t(image.size()))
        image[size_t(at)] = on ? 1 : 0;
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

// Sensors the calibration block of a 714 or 37 lists are wired to a port:
// a sensor without one counts as absent.
void WireSensors(TBlock& block)
{
    if (!dynamic_cast<clim714::TCalSens_VQ*>(&block))
        return;
    for (int param = 1; param < block.ParamCount; ++param)
        Put(block, 1, param, QString::number(1 + (param - 1) % 32));
}

// A measurement in hundredths as a big-endian word of the image.
void PutRaw(std::span<uint8_t> image, int pos, double value)
{
    const auto word = uint16_t(int16_t(std::lround(value * 100)));
    PutByte(image, pos, word >> 8);
    PutByte(image, pos + 1, word & 0xFF);
}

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
    }
}

// Appends the blocks' present records to their archives, as a server that
// measures for a view does.
template <class Which>
void Archive(TFPicCtr& view, Which which)
{
    const TDateTime now = Clock::Now();
    for (TBlock* block : view.Blocks)
        if (which(block)) {
            block->SetValid(true);
            block->DataTime = now;
            SaveBlockToArchive(*block);
        }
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
    // A light rain the day long: the day's rain grows from midnight.
    const Reading readings[] = {
        {"W_AVG", 250 + 60 * wave},
        {"RAIND", std::floor(MinuteOfTheDay(Clock::Now()) / 12.0)},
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

// How often the weather station hands over its readings.
constexpr qint64 kWeatherEveryMs = 60000;
// The ports the site's controllers were served on, by family, in PortsFile.
constexpr char kPortsSection[] = "Ports";
// The type characters of the boiler room and the heat point.
constexpr uint8_t kBoilerRoomType = 61;
constexpr uint8_t kHeatPointType = 93;
constexpr uint8_t kDrain736Type = 91;
constexpr uint8_t kMeridaneType = 120;

// ---- Families whose values follow from one another ----

// Moves what a family's values follow from (a program's runs, a drain's
// counts) to `minutes` of the demonstration, in the state block's image.
using Mover = std::function<void(double minutes)>;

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
bool SetRow(TBlock& block, const char* name, double value, std::vector<SiteCell>& cells, double swing = 0,
            int col = 1)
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
bool ChooseWord(TBlock& block, const char* name, const char* word, int col = 1)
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

// A counter of the controller that counts the day (a drain's pulses): it
// starts the day at 0, and what the program writes into it (a clear, or a
// count it lost put back) it goes on from.
struct DayCount {
    TDateTime day = 0;
    double offset = 0;
    double written = -1;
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
// it has none.
using MixerOf = std::function<const MixerDay*(uint8_t net)>;

// A drain gauge under a valve of the supplying mixer collects, a minute
// after the valve gave it, a share of what each plant on its tray was
// given. The share is taken of the irrigation per plant as the drain view
// reckons it from the mixer's record with the drain's settings, so that
// the view's drain percentage is about that share.
constexpr double kDrainLag = 1.0 / kMinsPerDay;
constexpr double kDrainShare = 0.3;
constexpr double kTrayPlants = 12; // the plants on a drain gauge's tray
constexpr double kBucketMl = 50;   // the drain gauge's ml per pulse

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
    // What each sensor measures; the extra sensors are not fitted.
    struct Measured {
        const char* name;
        double value;
    };
    static const Measured measured[] = {
        {"Датчик дренажа", 0.6},  {"EC дренажа", 2.9},        {"рН дренажа", 6.1},
        {"Т дренажа", 19.5},      {"Вес лотка", 21.5},        {"Вес растения", 3.2},
        {"Вес плода", 0.18},      {"Водонасыщение", 72},      {"Температура воздуха", 22.5},
        {"Влажность воздуха", 74}, {"СО2", 65},               {"Солнце", 420},
        {"Температура почвы", 19}, {"Влажность почвы", 68},    {"Тензиометр", 12},
        {"Температура листа", 22}, {"Толщина листа", 0.45},    {"Диаметр плода", 48},
        {"Диаметр стебля", 11.5}, {"Сокодвижение", 65},
    };
    // Each sensor reads its value at 8 V of the 10 V its calibration spans
    // from 0; the raw input moves a little about that.
    constexpr double kAtMv = 8000;
    constexpr double kSpanMv = 10000;
    std::uniform_real_distribution<double> phase(0, kTwoPi);
    const bool kept = KeptOnThePc(*calibr, [calibr] { return CellNumber(*calibr, 7, 1) > 0; });
    struct Input {
        int raw;
        double phase;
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
            inputs->push_back({2 * row, phase(random)});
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
    std::erase_if(cells, [&](const SiteCell& c) { return c.block == state; });
    auto count = std::make_shared<DayCount>();
    Mover move = [state, set, countRow, inputs, count, &sim, mixerOf](double minutes) {
        const std::span<uint8_t> image = state->Image();
        PutByte(image, 0, 0); // no request of the controller
        for (const Input& in : *inputs) {
            const auto mv = uint16_t(std::lround(kAtMv * (1 + 0.02 * Wave(minutes, in.phase))));
            PutByte(image, in.raw, mv & 0xFF);
            PutByte(image, in.raw + 1, mv >> 8);
        }
        const MixerDay* mixer = mixerOf(set.net);
        const double factor = VolumeFactor(SuppliersDay(sim, set.net));
        const auto drained = [&](TDateTime at) {
            return DrainedMl(mixer, set.valve, at, factor, set.litresPerCount, set.plants, kDrainShare);
        };
        const TDateTime now = Clock::Now();
        const double ml = drained(now);
        // The drain's interval: some tenths of a litre per plant and hour
        // while it drains (its drain grew over the last two minutes).
        const uint16_t interval = ml > drained(now - 2 / kMinsPerDay) ? 1500 : 20000;
        PutByte(image, 70, interval & 0xFF);
        PutByte(image, 71, interval >> 8);
        PutNumber(*state, 1, countRow,
                  count->Next(DrainPulses(ml, set.tray, set.bucket),
                              CellNumber(*state, 1, countRow), DateOf(now)),
                  QStringLiteral("0"));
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

// The heating circuits of a zone that the boiler room's groups feed.
constexpr int kFedCircuits = 3;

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
            groups->SetCell(3, row, 10000);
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
    for (int circuit = 1; circuit <= kFedCircuits; ++circuit) {
        const int param = RowNamed(state, QStringLiteral("Насос контура %1 Состояние").arg(circuit));
        for (int zone = 1; param > 0 && zone <= state.ColCount; ++zone)
            Put(state, zone, param, QStringLiteral("1"));
    }
}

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
            SetRow(*block, "Рабочие котлы", 2, cells, 0, col); // a collector's
        }
    }
}

Mover Shape(const char* family, TFPicCtr& view, ctlsim::Simulator& sim, const MixerOf& mixerOf,
            std::mt19937& random, std::vector<SiteCell>& cells)
{
    FeedFromBoilerRoom(view);
    RunHeatingPumps(view);
    const QLatin1String f(family);
    if (f == QLatin1String("boiler") || f == QLatin1String("boilerIPC"))
        ShapeBoilerRoom(view, cells);
    if (f == QLatin1String("salat"))
        return ShapeSalat(view, cells);
    if (f == QLatin1String("drain736"))
        return ShapeDrain736(view, sim, mixerOf, cells);
    if (f == QLatin1String("meridane"))
        return ShapeMeridane(view, sim, mixerOf, random, cells);
    if (f == QLatin1String("desinf") || f == QLatin1String("disinfDig"))
        ShapeThermalDisinfector(view, cells);
    if (f == QLatin1String("uvDisinf") || f == QLatin1String("supply852"))
        return ShapeUvDisinfector(view, cells);
    return {};
}

} // namespace

namespace {

// A state row of a mixer that the mixer's site fixes: its cell stops moving,
// or moves only inside the span the site names.
void KeepMixerRow(TBlock& state, const MixerStateRow& row, std::mt19937& random, std::vector<SiteCell>& cells)
{
    std::erase_if(cells, [&](const SiteCell& c) { return c.block == &state && c.param == row.param; });
    if (row.high <= row.low || !state.SelectCell(1, row.param))
        return;
    const uint8_t type = Cells().CellType;
    SiteCell c{&state, 1, row.param, type, Course::Wave, (row.low + row.high) / 2, (row.high - row.low) * 0.4,
               std::uniform_real_distribution<double>(0, kTwoPi)(random), row.low, row.high};
    if (PutNumber(state, 1, row.param, c.middle, Picture(type)))
        cells.push_back(c);
}

} // namespace

bool DemoSite::Build(QString* error)
{
    RegisterViewFamilies();
    ForceDirectories(DataFolderPathNoSlash());
    startedAt_ = SiteMinutes();
    countsFile_ = JoinPath(ExeDir(), QStringLiteral("DemoSite.ini"));
    // Before the PC-hosted controller's view starts its lines.
    if (!ServeModules(error))
        return false;
    bool pcHosted = false;
    int count = 0;
    // The drains follow the irrigation of the mixer their settings name.
    const MixerOf mixerOf = [this](uint8_t net) -> const MixerDay* {
        for (const auto& site : controllers_)
            if (site->net == net)
                return site->mixer.get();
        return nullptr;
    };
    // Every controller keeps its port across starts, so that the operator's
    // own entries for it keep reaching it; one taken meanwhile is served on
    // another, which List gives those entries.
    IniFile ports(PortsFile());
    for (const ViewFamily& f : kViewFamilies) {
        auto site = std::make_unique<Site>();
        site->family = &f;
        site->net = uint8_t(count + 1);
        std::string why;
        const int kept = ports.ReadInteger(QString::fromLatin1(kPortsSection), QString::fromLatin1(f.name), 0);
        uint16_t port = kept > 0 && kept <= 65535 ? sim_.serveTcp(site->net, uint16_t(kept), "127.0.0.1") : 0;
        if (port == 0)
            port = sim_.serveTcp(site->net, 0, "127.0.0.1", &why);
        if (port == 0) {
            *error = QString::fromStdString(why);
            return false;
        }
        site->address = QStringLiteral("127.0.0.1:%1").arg(port);
        if (kept > 0 && kept != port)
            site->previous = QStringLiteral("127.0.0.1:%1").arg(kept);
        ports.WriteInteger(QString::fromLatin1(kPortsSection), QString::fromLatin1(f.name), port);
        NewControllerInput input;
        input.IdTexts = {QString::number(f.id1), QString::number(f.id2), QStringLiteral("0"),
                         QString::number(f.zones), QString::number(f.type)};
        input.NetNumber = site->net;
        input.IPAddress = site->address;
        input.Name = QString::fromLatin1(f.name);
        site->view = MakeNewController(input);
        if (!site->view) {
            *error = QStringLiteral("no view for type %1").arg(f.type);
            return false;
        }
        const std::optional<QString> file = SettingsFileName(*site->view);
        if (!file) {
            *error = QStringLiteral("no settings file name for %1").arg(input.Name);
            return false;
        }
        site->file = ExtractFileName(*file);
        if (auto* pc = dynamic_cast<pcctl::TFClimat857*>(site->view.get())) {
            WireModules(*pc);
            pcHosted = true;
        }
        if (!QFile::exists(*file)) {
            QString written;
            if (!SaveControllerSettings(*site->view, nullptr, written, error))
                return false;
        }
        site->clock = ClockOf(f.type);
        // The 09 mixer keeps a clock only as a 618 (model bit 7); an older
        // one has other values there.
        if (f.type == 40 && (site->view->Id.Model & 0x80) == 0)
            site->clock = {};
        // Nor does the oldest lettuce controller.
        if (f.type == 73 && SalatGenerationOf(site->view->Id) == SalatGeneration::Oldest)
            site->clock = {};
        ctlsim::Controller& controller = sim_.controller(site->net);
        // It names itself as the view it was made for, so that the
        // new-controller dialog finds its model. The boiler room's, the heat
        // point's and the drain gauges' block 1 is their configuration, whose
        // first bytes are rows of its own (a drain's supplying mixer): they
        // answer only the identity request.
        const TControllerId& id = site->view->Id;
        const bool configurationFirst = f.type == kBoilerRoomType || f.type == kHeatPointType ||
                                        f.type == kDrain736Type || f.type == kMeridaneType;
        controller.setIdentity({id.Id1, id.Id2, id.Id3, id.Model, id.Type}, !configurationFirst);
        site->archived = f.type == kArchivedFamily;
        const bool archived = site->archived;
        auto served = [archived](const TBlock* block) {
            return block && !block->Image().empty() && (block->ReadLen > 0 || archived) && !block->IsAlias();
        };
        // The PC-hosted controller's binding tables are wired above: served
        // as wired, since Vizirad reads them back, and never furnished.
        const TBlock* bindings[2] = {};
        if (auto* pc = dynamic_cast<pcctl::TFClimat857*>(site->view.get())) {
            bindings[0] = pc->InputsBlock;
            bindings[1] = pc->OutputsBlock;
        }
        auto furnished = [&served, bindings](const TBlock* block) {
            return served(block) && block != bindings[0] && block != bindings[1];
        };
        // An alias shows a part of the state block's image under a table
        // of its own: its values are the state block's and move with them.
        for (TBlock* block : site->view->Blocks)
            if (furnished(block) || (block && block->IsAlias() && !block->Image().empty())) {
                Furnish(*block, block->Index == 0 || block->IsAlias(), random_, site->cells);
                MeasureAir37(*block, block->Index == 0, random_, site->cells);
                if (block->Index == 0)
                    SetClock(block->Image(), site->clock, site->view->SwapBytes != 0);
            }
        // A mixer's site irrigates.
        site->mixer = FurnishMixer(*site->view, Clock::Now());
        if (site->mixer)
            for (const MixerStateRow& row : site->mixer->Rows())
                KeepMixerRow(*site->view->Blocks[0], row, random_, site->cells);
        ClearWarnings(*site->view, random_, site->cells);
        site->move = Shape(f.name, *site->view, sim_, mixerOf, random_, site->cells);
        // Each value turns at a pace of its own; a counter counts from now.
        for (SiteCell& c : site->cells) {
            if (c.period <= 0)
                c.period = std::uniform_real_distribution<double>(0.7 * kWaveMinutes, 1.8 * kWaveMinutes)(random_);
            c.since = startedAt_;
        }
        for (TBlock* block : site->view->Blocks)
            if (furnished(block)) {
                WireSensors(*block);
                MakeRowsPresent(*block);
            }
        Keep(*site);
        RestoreCounts(*site);
        for (TBlock* block : site->view->Blocks)
            if (served(block))
                Serve(controller, *block);
        if (archived)
            Archive(*site->view, served);
        controllers_.push_back(std::move(site));
        ++count;
    }
    // The site's own view of it only writes its settings: Vizirad's view is
    // the one master on the modules' line, and the only one whose tables
    // the line threads fill.
    if (pcHosted) {
        pcctl::StopPortThreads();
        for (const auto& site : controllers_)
            if (auto* pc = dynamic_cast<pcctl::TFClimat857*>(site->view.get())) {
                UnregisterPortBlock(pc->InputsBlock);
                UnregisterPortBlock(pc->OutputsBlock);
            }
    }
    if (!ports.Save()) {
        *error = QStringLiteral("cannot write %1").arg(PortsFile());
        return false;
    }
    weatherAt_ = startedAt_;
    savedAt_ = startedAt_;
    if (!HandOverWeather(startedAt_)) {
        *error = QStringLiteral("cannot write %1").arg(QDir(ExeDir()).filePath(QStringLiteral("WM.txt")));
        return false;
    }
    return true;
}

bool DemoSite::List(const QString& iniFile, QString* error)
{
    IniFile ini(iniFile);
    const QString section = QStringLiteral("Controllers");
    const int listed = ini.ReadInteger(section, QStringLiteral("CountCtr"), 0);
    if (listed <= 0) {
        for (int i = 0; i < Count(); ++i) {
            ini.WriteString(section, QStringLiteral("Ctr%1").arg(i), File(i));
            ini.WriteString(section, QStringLiteral("Ctr%1IP").arg(i), Address(i));
        }
        ini.WriteInteger(section, QStringLiteral("CountCtr"), Count());
    } else {
        // The site's own entries get this start's addresses, and so does
        // every entry that reached one of its controllers at its address
        // before (a controller the operator added through the dialog).
        std::map<QString, QString> moved;
        for (const auto& site : controllers_)
            if (!site->previous.isEmpty())
                moved[site->previous] = site->address;
        for (int k = 0; k < listed; ++k) {
            const QString file = ini.ReadString(section, QStringLiteral("Ctr%1").arg(k));
            const QString ip = ini.ReadString(section, QStringLiteral("Ctr%1IP").arg(k));
            for (int i = 0; i < Count(); ++i)
                if (file.compare(File(i), Qt::CaseInsensitive) == 0 && !ip.isEmpty() && ip != Address(i))
                    moved.emplace(ip, Address(i));
        }
        for (int k = 0; k < listed; ++k) {
            const QString file = ini.ReadString(section, QStringLiteral("Ctr%1").arg(k));
            const QString key = QStringLiteral("Ctr%1IP").arg(k);
            const auto to = moved.find(ini.ReadString(section, key));
            bool own = false;
            for (int i = 0; i < Count() && !own; ++i)
                if (file.compare(File(i), Qt::CaseInsensitive) == 0) {
                    ini.WriteString(section, key, Address(i));
                    own = true;
                }
            if (!own && to != moved.end())
                ini.WriteString(section, key, to->second);
        }
    }
    if (ini.ReadString(QStringLiteral("Servis"), QStringLiteral("ViziradName")).isEmpty())
        ini.WriteString(QStringLiteral("Servis"), QStringLiteral("ViziradName"), QStringLiteral("Демо"));
    const int room = std::max(listed, Count()) + 8;
    if (ini.ReadInteger(QStringLiteral("Servis"), QStringLiteral("Maximum controllers"), 0) < room)
        ini.WriteInteger(QStringLiteral("Servis"), QStringLiteral("Maximum controllers"), room);
    if (!ini.Save()) {
        *error = QStringLiteral("cannot write %1").arg(iniFile);
        return false;
    }
    return true;
}

void DemoSite::Step() { StepAt(SiteMinutes() - startedAt_); }

void DemoSite::StepAt(double minutes)
{
    const double at = startedAt_ + minutes;
    const double now = SiteMinutes();
    // A clock set back (a test's) starts the hand-overs afresh.
    if (now - weatherAt_ >= kWeatherEveryMs / 60000.0 || now < weatherAt_) {
        weatherAt_ = now;
        HandOverWeather(at); // a failed write is retried at the next hand-over
    }
    MoveModules(at);
    for (const auto& site : controllers_) {
        TBlock* state = site->view->Blocks[0];
        if (!state || state->Image().empty())
            continue;
        ctlsim::Controller& controller = sim_.controller(site->net);
        const std::vector<uint8_t> memory = controller.block(0);
        const std::span<uint8_t> image = state->Image();
        std::copy_n(memory.begin(), std::min(memory.size(), image.size()), image.begin());
        for (SiteCell& c : site->cells) {
            if (c.block != state && !c.block->IsAlias())
                continue;
            if (c.raw >= 0) {
                PutRaw(image, c.raw, ValueAt(c, at));
            } else if (c.course == Course::Today || c.course == Course::Now) {
                Put(*c.block, c.col, c.param, Shown(c));
            } else if (c.course == Course::Counter) {
                const double now = CellNumber(*c.block, c.col, c.param);
                if (c.written >= 0 && now < c.written - 0.5)
                    c.offset += now - c.written;
                PutNumber(*c.block, c.col, c.param, ValueAt(c, at) + c.offset, Picture(c.type));
                c.written = CellNumber(*c.block, c.col, c.param);
            } else {
                PutNumber(*c.block, c.col, c.param, ValueAt(c, at), Picture(c.type));
            }
        }
        if (site->mixer) {
            const uint8_t index = site->mixer->ArchiveIndex();
            const std::vector<uint8_t> held = controller.block(index);
            std::vector<uint8_t> days = held;
            site->mixer->Move(Clock::Now(), image, days);
            WriteChanges(controller, index, held, days);
        }
        if (site->move)
            site->move(at);
        SetClock(image, site->clock, site->view->SwapBytes != 0);
        WriteChanges(controller, 0, memory, image);
        if (site->archived && (now - site->archivedAt >= kArchiveEveryMs / 60000.0 || now < site->archivedAt)) {
            site->archivedAt = now;
            Archive(*site->view, [state](const TBlock* block) { return block == state; });
        }
    }
    MoveKept(at);
    if (now - savedAt_ >= 1 || now < savedAt_) {
        savedAt_ = now;
        SaveCounts();
    }
}

namespace {

// Where a cell of the site's view is: its block's place among the view's
// blocks, its column and row.
QString CountKey(const TFPicCtr& view, const SiteCell& c)
{
    const auto at = std::find(view.Blocks.begin(), view.Blocks.end(), c.block);
    return QStringLiteral("%1.%2.%3").arg(at - view.Blocks.begin()).arg(c.col).arg(c.param);
}

constexpr const char* kCountsSection = "Site";
constexpr const char* kCountsSaved = "Saved";

} // namespace

void DemoSite::RestoreCounts(Site& site)
{
    const IniFile ini(countsFile_);
    const double saved = ini.ReadFloat(QString::fromLatin1(kCountsSection), QString::fromLatin1(kCountsSaved), -1);
    for (SiteCell& c : site.cells) {
        if (c.course != Course::Counter)
            continue;
        const double last = ini.ReadFloat(site.file, CountKey(*site.view, c), -1);
        if (saved < 0 || last < 0)
            continue;
        // It went on counting while the site was off, at its pace.
        c.middle = std::min(c.high, std::max(c.low, last + std::floor(c.swing * std::max(0.0, startedAt_ - saved))));
        PutNumber(*c.block, c.col, c.param, c.middle, Picture(c.type));
    }
}

void DemoSite::SaveCounts()
{
    IniFile ini(countsFile_);
    ini.WriteFloat(QString::fromLatin1(kCountsSection), QString::fromLatin1(kCountsSaved), SiteMinutes());
    for (const auto& site : controllers_) {
        ini.EraseSection(site->file);
        for (const SiteCell& c : site->cells)
            if (c.course == Course::Counter)
                ini.WriteFloat(site->file, CountKey(*site->view, c), c.written >= 0 ? c.written : c.middle);
    }
    if (!ini.Save())
        std::fprintf(stderr, "DemoSite: cannot write %s\n", qPrintable(countsFile_));
}

} // namespace vz

// ---- What the site keeps ----

namespace vz {

namespace {

// A value the site moves by a rule of its own rather than by its table's
// limits: the sun along the day, a weight that grows. Written through its
// row, or (at `pos` >= 0) as a word of the image in the view's byte order
// where no row holds it.
struct KeptCell {
    TBlock* block;
    int col;
    int param;
    QString picture;
    std::function<double(double minutes)> value;
    int pos = -1;
};

// The sun's power at noon of a clear day, W/m2, and the least a day gives
// between sunrise and sunset.
constexpr double kNoonSun = 450;
constexpr double kDawnSun = 5;

// The share of the sun's power a row measures now, or as its mean of the
// last minutes: all of it outside, what the glass lets through inside; 0
// for a row that measures no light (a sum, a setting, a correction).
double LightShare(const QString& name, const QString& units)
{
    if (HasAny(name, {"Накоплен", "Сегодня", "сутки", "Сумма", "за день", "за цикл", "влия", "при котором",
                      "повышает", "понижает", "уменьш", "увелич", "Коррекц", "Время", "Досвет", "досвет", "если",
                      "Включ"}))
        return 0;
    if (!units.trimmed().isEmpty() && !HasAny(units, {"Вт", "W/", "Wt", "мкмоль"}))
        return 0;
    if (HasAny(name, {"освещ"}))
        return 0.7;
    // "сoлн" with a Latin o is how some tables spell it.
    return HasAny(name, {"солн", "с\x6fлн", "ФАР", "радиац", "света"}) ? 1 : 0;
}

// The sun a row sums: over the day so far, or since the irrigation cycle
// began (the cycles start every hour).
enum class SunSum { None, Day, Cycle };

SunSum SunSumOf(const QString& name, const QString& units, double* perUnit)
{
    *perUnit = 1;
    if (HasAny(name, {"при котором", "начина", "влия", "если", "Включ"}))
        return SunSum::None;
    const bool sum = HasAny(name, {"Накоплен", "Сегодня света", "Света за день", "Сумма солн", "сутки"})
                     && (HasAny(name, {"солн", "с\x6fлн", "Солн", "радиац", "свет", "Свет"}));
    const QString u = units.trimmed();
    if (!sum || !(u.isEmpty() || HasAny(u, {"Дж", "J"})))
        return SunSum::None;
    // "*10Дж/см2": a count stands for ten.
    if (u.startsWith(QStringLiteral("*10")))
        *perUnit = 10;
    return HasAny(name, {"за цикл"}) ? SunSum::Cycle : SunSum::Day;
}

// The outside weather, and the boiler room's supply and return water, that
// every controller of the site measures alike.
struct Outside {
    const char* name;
    double middle;
    double swing;
    double phase;
};
constexpr Outside kOutside[] = {
    {"Температура наружная", 14, 1.5, 0},
    {"лажность наружная", 70, 5, 2},
    {"Скорость ветра", 3.5, 1, 1},
    {"Направление ветра", 200, 25, 4},
    {"Температура воды прямой", 62, 2, 3},
    {"Температура воды обратной", 50, 2, 3},
};

const Outside* OutsideRow(const QString& name)
{
    for (const Outside& o : kOutside)
        if (name.endsWith(QString::fromUtf8(o.name)))
            return &o;
    return nullptr;
}

// The outside weather at `minutes` of the site's clock.
double OutsideAt(const Outside& o, double minutes) { return o.middle + o.swing * Wave(minutes, o.phase, 4 * kWaveMinutes); }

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

void PutWordOf(const TFController& view, std::span<uint8_t> image, int pos, double value)
{
    const auto w = uint16_t(int16_t(std::lround(value)));
    PutByte(image, pos, view.SwapBytes ? w & 0xFF : w >> 8);
    PutByte(image, pos + 1, view.SwapBytes ? w >> 8 : w & 0xFF);
}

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

} // namespace

struct DemoSite::Kept {
    struct Moving {
        Site* site;
        std::vector<KeptCell> cells;
    };
    std::vector<Moving> moving;
    // Sensors of the PC-hosted controller's input modules that measure the
    // sun or the outside weather: the voltage its calibration reads as
    // `value`.
    struct Channel {
        int address;
        int channel;
        double u1, t1, u2, t2;
        std::function<double(double minutes)> value;
    };
    std::vector<Channel> channels;
    TDateTime sunDay = -1;
    double sunrise = 6 * 60;
    double sunset = 18 * 60;

    // Today's sunrise and sunset at the program's site; the minute of the
    // day now.
    double Today()
    {
        const TDateTime now = Clock::Now();
        if (DateOf(now) != sunDay) {
            sunDay = DateOf(now);
            const IniFile ini(JoinPath(ExeDir(), QStringLiteral("Vizirad.ini")));
            const SunEvents sun = SunRiseSetFor(sunDay, ReadSiteSettings(ini));
            sunrise = sun.Rise ? (*sun.Rise - std::floor(*sun.Rise)) * 1440 : 6 * 60;
            sunset = sun.Set ? (*sun.Set - std::floor(*sun.Set)) * 1440 : 18 * 60;
        }
        return (now - std::floor(now)) * 1440;
    }

    // The sun's power now at the program's site: none before sunrise and
    // after sunset, a half wave over the day between them.
    double Sun()
    {
        const double m = Today();
        if (sunset <= sunrise || m < sunrise || m >= sunset)
            return 0;
        return std::max(kDawnSun, kNoonSun * std::sin(kTwoPi / 2 * (m - sunrise) / (sunset - sunrise)));
    }

    // The sun summed from midnight to minute `m` of today, J/cm2.
    double SumTo(double m) const
    {
        if (sunset <= sunrise || m <= sunrise)
            return 0;
        const double day = sunset - sunrise;
        const double x = std::min(m, sunset) - sunrise;
        return kNoonSun * day * 60 / (kTwoPi / 2) * (1 - std::cos(kTwoPi / 2 * x / day)) / 10000;
    }

    // The sun summed over the day so far, or since the hour's cycle began.
    double Sum(SunSum what)
    {
        const double m = Today();
        return what == SunSum::Cycle ? SumTo(m) - SumTo(std::floor(m / 60) * 60) : SumTo(m);
    }
};

void DemoSite::Keep(Site& site)
{
    if (!kept_)
        kept_ = std::make_unique<Kept>();
    Kept& kept = *kept_;
    TFPicCtr& view = *site.view;
    TBlock* state = view.Blocks.empty() ? nullptr : view.Blocks[0];
    if (!state || state->Image().empty())
        return;
    const TDateTime now = Clock::Now();
    std::vector<KeptCell> moving;
    const auto sun = [&kept](double) { return kept.Sun(); };

    // One meaning for each byte of the state image. The mixers are another
    // matter: their tables are being furnished on their own.
    if (site.family->type != 21 && site.family->type != 25)
        LeaveOverlapsOff(*state, site.cells);

    // Heating circuits carry warm water: what they measure, hold and are
    // limited to is a water temperature, whatever span their unit alone
    // would give.
    for (SiteCell& c : site.cells) {
        const TParamDef* def = c.block == state ? state->ParamDef(c.param) : nullptr;
        if (!def || c.raw >= 0 || c.course != Course::Wave || !def->Unit.contains(QStringLiteral("°C"))
            || !(def->Name.startsWith(QStringLiteral("Контур")) || def->Name.contains(QStringLiteral("Вода прямая"))))
            continue;
        const double middle = HasAny(def->Name, {"Максимум"}) ? 80 : HasAny(def->Name, {"Минимум"}) ? 35
                              : HasAny(def->Name, {"Оптимум"}) ? 50 : 55;
        c.middle = middle + (c.middle - (c.low + c.high) / 2) / std::max(1.0, c.high - c.low) * 4;
        c.swing = HasAny(def->Name, {"Максимум", "Минимум", "Оптимум"}) ? 0 : 1.5;
        c.low = middle - 6;
        c.high = middle + 6;
        PutNumber(*state, c.col, c.param, c.middle, Picture(c.type));
    }

    // What a regulator adds to a setpoint is a correction of a degree or
    // two, not a temperature.
    for (SiteCell& c : site.cells) {
        const TParamDef* def = c.block == state ? state->ParamDef(c.param) : nullptr;
        if (!def || c.raw >= 0 || c.course != Course::Wave || !def->Unit.contains(QStringLiteral("°C"))
            || !HasAny(def->Name, {"изменяет на", "повышает на", "понижает на"}))
            continue;
        c.middle = 0.8;
        c.swing = 0.3;
        c.low = 0;
        c.high = 2;
        PutNumber(*state, c.col, c.param, c.middle, Picture(c.type));
    }

    // The sun follows the day wherever a controller measures it, the light
    // inside the greenhouse with it, and what sums the sun sums it from
    // sunrise; the outside weather is one for every controller of the site
    // (the weather view keeps whichever came last).
    for (auto it = site.cells.begin(); it != site.cells.end();) {
        if (it->block != state || it->raw >= 0 || it->course != Course::Wave) {
            ++it;
            continue;
        }
        const auto [name, units] = RowWords(*state, it->col, it->param);
        const Outside* outside = OutsideRow(name);
        const double light = LightShare(name, units);
        double perUnit = 1;
        const SunSum sum = SunSumOf(name, units, &perUnit);
        if (outside)
            moving.push_back({state, it->col, it->param, Picture(it->type),
                              [outside](double minutes) { return OutsideAt(*outside, minutes); }});
        else if (light > 0)
            moving.push_back({state, it->col, it->param, Picture(it->type),
                              [&kept, light](double) { return kept.Sun() * light; }});
        else if (sum != SunSum::None)
            moving.push_back({state, it->col, it->param, Picture(it->type),
                              [&kept, sum, perUnit](double) { return std::floor(kept.Sum(sum) / perUnit); }});
        else {
            ++it;
            continue;
        }
        it = site.cells.erase(it);
    }
    // The irrigation mixers measure it in the word at 1 of their state,
    // which no row of theirs shows: they publish it from there. Their day's
    // record sums it.
    if (site.family->type == 21 || site.family->type == 25)
        moving.push_back({state, 0, 0, QString(), sun, 1});
    if (site.mixer)
        site.mixer->SumSunBy([&kept](double minute) {
            kept.Today();
            return kept.SumTo(minute);
        });

    if (auto* pc = dynamic_cast<pcctl::TFClimat857*>(&view); pc && pc->InputsBlock) {
        // Its rows name no units: the sun by its name.
        pcctl::TCalSensIrrig857& inputs = *pc->InputsBlock;
        for (int row = 1; row <= inputs.ParamCount; ++row) {
            const TParamDef* def = state->ParamDef(inputs.SourceParam(row));
            const pcctl::Binding b = pcctl::DecodeBinding(int(std::lround(CellNumber(inputs, 1, row))));
            if (!def || b.line != 0 || b.channel == 0)
                continue;
            const Outside* outside = OutsideRow(def->Name);
            const double light = LightShare(def->Name, QString());
            std::function<double(double)> value;
            if (outside)
                value = [outside](double minutes) { return OutsideAt(*outside, minutes); };
            else if (light > 0)
                value = [&kept, light](double) { return kept.Sun() * light; };
            else
                continue;
            kept.channels.push_back({b.address, b.channel, CellNumber(inputs, 7, row), CellNumber(inputs, 8, row),
                                     CellNumber(inputs, 9, row), CellNumber(inputs, 10, row), value});
            // Moved here alone: the module never answers another value.
            if (modules_)
                std::erase_if(modules_->inputs, [&](const Modules::Input& in) {
                    return in.address == b.address && in.channel == b.channel;
                });
        }
    }
    if (auto* pc = dynamic_cast<pcctl::TFClimat857*>(&view)) {
        QString why;
        // The programs and the strategy are the operator's once written:
        // only a site without them gets the demonstration's.
        if (pc->TimerBlock && !LoadArchived(*pc->TimerBlock, kArchiveLast, now))
            WritePrograms(*pc->TimerBlock, &why);
        const QString strategy = JoinPath(ExeDir(), QStringLiteral("Strategy.xml"));
        if (!QFile::exists(strategy))
            WriteStrategyFile(*pc, strategy, &why);
        if (!why.isEmpty())
            std::fprintf(stderr, "DemoSite: %s\n", qPrintable(why));
    }

    if (auto* f = dynamic_cast<TForm276*>(&view); f && f->CalibrBlock) {
        // The sensors send their voltages; the calibration on the PC turns
        // them into values. One the operator calibrated stays.
        f276::TCalibr& calibr = *f->CalibrBlock;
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
            std::erase_if(site.cells, [&](const SiteCell& c) { return c.block == state && c.param == row; });
            const std::span<uint8_t> image = state->Image();
            const std::vector<uint8_t> before(image.begin(), image.end());
            double scale = 1;
            if (Put(*state, 1, row, QStringLiteral("100")) && def->Index >= 0 && size_t(def->Index) + 1 < image.size())
                scale = (image[size_t(def->Index)] | image[size_t(def->Index) + 1] << 8) / 100.0;
            std::copy(before.begin(), before.end(), image.begin());
            if (scale <= 0)
                continue;
            const double mvPerUnit = 1000 / s->full;
            const double phase = std::uniform_real_distribution<double>(0, kTwoPi)(random_);
            std::function<double(double)> mv;
            if (QString::fromUtf8(s->name) == QStringLiteral("Sun"))
                mv = [&kept, mvPerUnit](double) { return kept.Sun() * mvPerUnit; };
            else if (QString::fromUtf8(s->name) == QStringLiteral("Объем"))
                // The day's volume: it grows from midnight.
                mv = [s, mvPerUnit](double minutes) {
                    return (s->middle + 0.01 * std::fmod(minutes, kMinsPerDay)) * mvPerUnit;
                };
            else
                mv = [s, mvPerUnit, phase](double minutes) {
                    return (s->middle + s->swing * Wave(minutes, phase)) * mvPerUnit;
                };
            moving.push_back({state, 1, row, QStringLiteral("0.00"),
                              [mv, scale](double minutes) { return std::round(mv(minutes)) / scale; }});
        }
        if (!calibrated) {
            calibr.SetValid(true);
            calibr.DataTime = now;
            SaveBlockToArchive(calibr);
        }
    }

    if (auto* k = dynamic_cast<TFServerK*>(&view)) {
        // The server's other blocks are the operator's once archived.
        for (TBlock* block : view.Blocks)
            if (block && block != state && block->WriteLen == 0 && !block->Image().empty() && !block->IsAlias())
                LoadArchived(*block, kArchiveLast, now);
        if (k->GaugeBlock && !LoadArchived(*k->GaugeBlock, kArchiveLast, now)) {
            // A heat-balance gauge on a tomato stem: 40 Ω heater at 4 V,
            // 0.5 cm2 of stem, thermocouples 4 mm apart.
            const double gauge[] = {40, 0.5, 4, 0.54, 0.2, 4};
            for (int row = 1; row <= int(std::size(gauge)); ++row)
                PutNumber(*k->GaugeBlock, 1, row, gauge[row - 1], QStringLiteral("0.##"));
        }
        // Thermocouples in millivolts (0.04 mV a degree), stem and fruit
        // sizes; the plant and its fruit grow.
        struct Row {
            int param;
            double middle, swing;
        };
        const Row rows[] = {{9, 12, 0.05}, {10, 62, 0.2}, {12, 0.05, 0.004}, {13, 0.07, 0.004}, {14, 0.3, 0.02},
                            {15, 0.03, 0.004}};
        for (const Row& r : rows) {
            std::erase_if(site.cells, [&](const SiteCell& c) { return c.block == state && c.param == r.param; });
            const double phase = std::uniform_real_distribution<double>(0, kTwoPi)(random_);
            moving.push_back({state, 1, r.param, QStringLiteral("0.000"), [r, phase](double minutes) {
                                  return r.middle + r.swing * Wave(minutes, phase);
                              }});
        }
        // 50 g of plant and 20 g of fruit a day (the plant in kilograms),
        // of a crop planted at the turn of the year.
        const struct {
            int param;
            double start, perDay;
        } growing[] = {{7, 18.5, 0.05}, {8, 150, 20}};
        for (const auto& g : growing) {
            std::erase_if(site.cells, [&](const SiteCell& c) { return c.block == state && c.param == g.param; });
            moving.push_back({state, 1, g.param, QStringLiteral("0.00000"), [g](double minutes) {
                                  const TDateTime at = minutes / kMinsPerDay;
                                  return g.start + g.perDay * (at - EncodeDate(YearOf(at), 1, 1));
                              }});
        }
    }

    ApplyKept(moving, SiteMinutes());
    if (!kept.channels.empty())
        MoveKept(SiteMinutes());
    if (!moving.empty())
        kept.moving.push_back({&site, std::move(moving)});
}

void DemoSite::MoveKept(double minutes)
{
    if (!kept_)
        return;
    for (const Kept::Channel& c : kept_->channels) {
        if (!modules_ || c.t2 == c.t1)
            continue;
        const double mv = c.u1 + (c.value(minutes) - c.t1) * (c.u2 - c.u1) / (c.t2 - c.t1);
        modules_->sim.SetChannelValue(pcctl::kInputBase + c.address, c.channel,
                                      int16_t(std::clamp(std::lround(mv), -32768L, 32767L)));
    }
    for (const Kept::Moving& m : kept_->moving) {
        TBlock* state = m.site->view->Blocks[0];
        ctlsim::Controller& controller = sim_.controller(m.site->net);
        const std::vector<uint8_t> memory = controller.block(0);
        const std::span<uint8_t> image = state->Image();
        std::copy_n(memory.begin(), std::min(memory.size(), image.size()), image.begin());
        ApplyKept(m.cells, minutes);
        WriteChanges(controller, 0, memory, image);
    }
}

} // namespace vz
