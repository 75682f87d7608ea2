/*
 * Describes the data blocks of an irrigation controller row by row, and from them builds table
 * cells, tree nodes, daily archive records and forecast bars. A block's Init fixes its row count,
 * stride and image size, and its GetValue then turns a row and column into a byte position and
 * type code and hands these to Convert or Flag, which work on the block's own image. Column 0
 * yields captions and later columns yield values. The daily archive block fills itself from the
 * controller's archive block when its first cell is read on a new day. The program block reads its
 * record layout through the position helpers, takes plant and dripper figures from the valve
 * block, and draws its runs when a cell is selected.
 */
#include "vizirad/views/plant/mixer09_blocks.h"

#include "vizirad/core/clock_question.h"

#include "platform/chart/chart_model.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "platform/text/short_string.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/set_grid.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

namespace vz::mixer09 {

namespace {

// A sensor's number is its place here plus one, and the state, calibration and archive rows find
// their sensors by that number. Moving an entry would therefore rename rows and change how their
// bytes are read.
const SensorInfo kSensors[kSensorCount] = {
    {"EC", 9, "мСм/см"},    {"pH", 9, ""},         {"Тем", 11, "°C"},    {"ECk", 9, "мСм/см"},
    {"pHк", 9, ""},         {"Сол", 13, "Вт/м2"},  {"УрА", 12, "см"},    {"УрВ", 12, "см"},
    {"Темп1", 11, "°C"},    {"Темп2", 11, "°C"},   {"Темп3", 11, "°C"},  {"Темп4", 11, "°C"},
    {"Влаж1", 11, "%"},     {"Влаж2", 11, "%"},    {"Влаж3", 11, "%"},   {"Влаж4", 11, "%"},
    {"Порт 1", 13, "коэф"},
};

// Tank letters: the first two Cyrillic, the others Latin, as the captions.
const char* const kTankLetters[] = {"А", "В", "C", "D", "E", "F"};

// The Param numbers 1, 59, 38 and 60 agree with the rows TSostPolQ4::GetValue uses for manual
// control, irrigation state, irrigation pump and alarm type. Renumbering those rows means changing
// them here too.
const AnalyzerSeed kAnalyzer618[] = {
    {.Text = "Ручное управление", .YPos = 28, .Category = 6, .Param = 1, .Compare = 1,
     .Threshold = 0, .Color = 0xFF, .VoiceId = "HandControl"},
    {.Text = "По программе полив", .YPos = -2, .Category = 1, .Param = 59, .Compare = 1,
     .Threshold = 0, .Color = 0x8000},
    {.Text = "Насос полива", .YPos = -5, .Category = 1, .Param = 38, .Compare = 1,
     .Threshold = 0, .Color = 0xFF0000},
    {.Text = "Авария", .YPos = -1, .Category = 7, .Param = 60, .Compare = 1, .Threshold = 0,
     .Color = 0xFF},
};

// clang-format off
const ParamSeed kControl618[] = {
    {.Name = "Насос полива при освобождении миксера работает", .Format = 4, .Unit = "сек", .Min = 3, .Max = 15, .Def = 6, .Index = 5},
    {.Name = "Держать миксер полным (0-нет, 1-да)", .Format = 4, .Min = 0, .Max = 1, .Def = 1, .Index = 7},
    {.Name = "Контроль маточных (0-нет, 1-да)", .Format = 4, .Min = 0, .Max = 1, .Def = 1, .Index = 55},
    {.Name = "Время паузы при переключении клапанов полива", .Format = 4, .Unit = "сек", .Min = 0, .Max = 20, .Def = 4, .Index = 6},
    {.Name = "Максимальная производительность дозатора", .Format = 4, .Min = 0, .Max = 1, .Def = 1, .Index = 8},
    {.Name = "Минимально допустимый расход раствора", .Format = 12, .Unit = "м3/час", .Min = 0, .Max = 10, .Def = 6, .Index = 12},
    {.Name = "Максимально допустимый расход раствора", .Format = 12, .Unit = "м3/час", .Min = 0, .Max = 60, .Def = 30, .Index = 14},
    {.Name = "При расходе вне допуска остановить полив через", .Format = 4, .Unit = "сек", .Min = 0, .Max = 120, .Def = 40, .Index = 10},
    {.Name = "Возобновить полив после аварии расхода через", .Format = 4, .Unit = "мин", .Min = 0, .Max = 30, .Def = 3, .Index = 11},
    {.Name = "Управлять ЕС по датчику", .Format = 4, .Min = 0, .Max = 2, .Def = 0, .Index = 25},
    {.Name = "Управлять рН по датчику", .Format = 4, .Min = 0, .Max = 2, .Def = 0, .Index = 26},
    {.Name = "Константа управления ЕС", .Format = 4, .Min = 0, .Max = 6, .Def = 1, .Index = 51},
    {.Name = "Максимум дозатора ЕС", .Format = 4, .Unit = "%", .Min = 0, .Max = 100, .Def = 100, .Index = 52},
    {.Name = "Константа управления рН", .Format = 4, .Min = 0, .Max = 15, .Def = 4, .Index = 53},
    {.Name = "Максимум дозатора рН", .Format = 4, .Unit = "%", .Min = 0, .Max = 100, .Def = 50, .Index = 54},
    {.Name = "Задание расхода - солнце начинает влиять при", .Format = 13, .Unit = "Дж/см2", .Min = 0, .Max = 200, .Def = 50, .Index = 33},
    {.Name = "Задание расхода - солнце влияет до", .Format = 13, .Unit = "Дж/см2", .Min = 300, .Max = 2000, .Def = 500, .Index = 35},
    {.Name = "Задание расхода - солнце увеличивает на", .Format = 4, .Unit = "%", .Min = 0, .Max = 50, .Def = 10, .Index = 37},
    {.Name = "Задание ЕС - солнце начинает влиять при", .Format = 13, .Unit = "Дж/см2", .Min = 0, .Max = 200, .Def = 50, .Index = 28},
    {.Name = "Задание ЕС - солнце влияет до", .Format = 13, .Unit = "Дж/см2", .Min = 300, .Max = 2000, .Def = 500, .Index = 30},
    {.Name = "Задание ЕС - солнце уменьшает на", .Format = 4, .Unit = "%", .Min = 0, .Max = 50, .Def = 10, .Index = 32},
    {.Name = "Включить насос СИОД вперед клапана на", .Format = 4, .Unit = "сек", .Min = 0, .Max = 15, .Def = 3, .Index = 24},
    {.Name = "Время паузы при переключении клапанов СИОД", .Format = 4, .Unit = "сек", .Min = 0, .Max = 15, .Def = 3, .Index = 23},
    {.Name = "Время,через которое промыть фильтр", .Format = 15, .Unit = "час:мин", .Min = 0, .Max = 6000, .Def = 600, .Index = 39},
    {.Name = "Объем воды,после которого промыть фильтр", .Format = 12, .Unit = "м3", .Min = 0, .Max = 300, .Def = 50, .Index = 41},
    {.Name = "Время промывки фильтра", .Format = 4, .Unit = "мин", .Min = 0, .Max = 30, .Def = 5, .Index = 38},
    {.Name = "Бойлер-пропорц коэф", .Format = 9, .Unit = "%/°C", .Min = 0.3, .Max = 5, .Def = 1, .Index = 43},
    {.Name = "Бойлер-интегр коэф", .Format = 9, .Unit = "%/°C", .Min = 0.05, .Max = 2, .Def = 0.1, .Index = 45},
    {.Name = "Бойлер-ход смесит клапана", .Format = 13, .Unit = "сек", .Min = 20, .Max = 800, .Def = 60, .Index = 49},
    {.Name = "Бойлер-пауза при смене направления", .Format = 4, .Unit = "сек", .Min = 2, .Max = 60, .Def = 5, .Index = 48},
    {.Name = "Равнять уровни в баках А и В", .Format = 4, .Min = 0, .Max = 3, .Def = 0, .Index = 16},
    {.Name = "Площадь бака A", .Format = 12, .Unit = "дм2", .Min = 30, .Max = 150, .Def = 45, .Index = 17},
    {.Name = "Площадь бака B", .Format = 12, .Unit = "дм2", .Min = 30, .Max = 150, .Def = 45, .Index = 19},
};
// clang-format on

constexpr int kMaxPrograms = 30;
// Upper bound in bytes for the records of an archive or program block. The column counts are cut
// to fit it: with 10 valves a day record takes 12 * 10 + 24 = 144 bytes, so at most 4095 / 144 =
// 28 days fit.
constexpr int kMaxImage = 4095;

// Converts `type` at byte `pos` of the image; "~" beyond the image.
double Convert(TBlock& b, const QString& name, int pos, uint8_t type, uint8_t mode, int col,
               int param, QString& text, const QString& units)
{
    // The whole width of the cell has to fit, not just its first byte, because a two-byte value
    // starting on the last byte would be read past the end. A position of -1, the default in the
    // row tables, ends here as well.
    const std::span<uint8_t> image = b.Image();
    if (pos < 0 || pos + CellByteWidth(type, false) > int(image.size())) {
        text = QStringLiteral("~");
        return 0;
    }
    // The span starts at the cell but still points into the block's image, so whatever
    // ConvertValue writes through it changes the block itself.
    return ConvertValue(b, name, image.subspan(size_t(pos)), type, mode, col, param, text, units);
}

// Reads or switches one bit of the image, with bit 0 the lowest. Callers may pass computed bit
// numbers without checking them, since anything outside 0 to 7 takes the harmless branch.
int32_t Flag(TBlock& b, const QString& name, int pos, int bit, uint8_t kind, uint8_t mode,
             int col, QString& text)
{
    const std::span<uint8_t> image = b.Image();
    if (pos < 0 || pos >= int(image.size()) || bit < 0 || bit > 7) {
        // Beyond the image or the byte: reads as off, cannot be switched.
        uint8_t zero = 0;
        return ConvertBitFlag(name, &zero, 0, kind, kModeFormat, col, text);
    }
    return ConvertBitFlag(name, &image[size_t(pos)], uint8_t(bit), kind, mode, col, text);
}

// The last decimal digit of the type character's code: code 52 gives 2. It is the bit of the water
// valve, and on the older block the irrigation valves follow directly after it. A digit of 8 or 9
// fails Flag's range check as a water valve bit and reads as off.
uint8_t WaterBit(const TFController& view) { return uint8_t(view.Id.TypeChar() % 10); }

QString Letter(int i) { return QString::fromUtf8(kTankLetters[std::clamp(i, 0, 5)]); }

} // namespace

// Sensor numbers start at 1. Numbers outside the table are pulled to its ends, so 0 gives the
// first entry and 18 the last, and no caller can index beyond the array.
const SensorInfo& Sensor(int s) { return kSensors[std::clamp(s, 1, kSensorCount) - 1]; }
QString SensorName(int s) { return QString::fromUtf8(Sensor(s).name); }

// Knows only 2, 3 and 4 stock solutions. The empty result for other counts is a signal:
// ProportionsNamed and both GetValue methods take it to mean that the row does not exist.
QString ProportionsCaption(int solutions, bool newer)
{
    switch (solutions) {
    case 2: return QStringLiteral("Пропорции А:В");
    case 3: return newer ? QStringLiteral("Пропорции А:В:C") : QStringLiteral("Растворы А:В:C");
    case 4:
        return newer ? QStringLiteral("Пропорции А:В:C:D") : QStringLiteral("Растворы А:В:C:D");
    default: return {};
    }
}

// Each missing solution costs three characters, the width of a part such as ":_D". With 2
// solutions 3 * (4 - 2) = 6 characters go, and "_А:_В:_C:_D" becomes "_А:_В". The lower bound of 0
// matters because QString::left returns the whole string for a negative length.
QString ShortenedProportions(const QString& text, int solutions)
{
    if (solutions > 4)
        return text;
    return text.left(std::max<qsizetype>(0, text.size() - 3 * (4 - solutions)));
}

// Codes 1 to 4 are sensor numbers, so 2 gives "Авария pH". The larger codes have their own texts,
// and an unknown code still yields the general word for an alarm rather than an empty string.
QString AlarmTypeText(int code)
{
    if (code >= 1 && code <= 4)
        return QStringLiteral("Авария ") + SensorName(code);
    switch (code) {
    case 8: return QStringLiteral("Стоп насос воды");
    case 32: return QStringLiteral("Авария расхода");
    case 64: return QStringLiteral("Нет маточных");
    default: return QStringLiteral("Авария");
    }
}

// Manual control hides every other state, so it is tested first. The alarm code counts only in
// state 1, and a state outside 0 to 4 returns an empty result. Colours carry red in the low byte,
// as in RunColor.
IrrigationState IrrigationStateOf(double manual, double state, double alarm)
{
    if (manual > 0)
        return {QStringLiteral("Ручное управление"), 0xFF, QStringLiteral("HandControl")};
    switch (int(state)) {
    case 0: return {QStringLiteral("ПОЛИВА НЕТ"), 0xFF0000, {}};
    case 1: return {AlarmTypeText(int(alarm)), 0xFF, QStringLiteral("АварияПолив")};
    case 2: return {QStringLiteral("Вода в бак"), 0xFF, {}};
    case 3: return {QStringLiteral("Готовим раствор"), 0x3FFF00, {}};
    case 4: return {QStringLiteral("ПОЛИВ"), 0xFF0F, {}};
    default: return {};
    }
}

// ---- State blocks ----

void TSostPolQ4::Init()
{
    ParamCount = 60;
    ColCount = 1;
    // The basic 95 bytes cover eight sensors, and each further one adds a group of 9 bytes. With
    // 10 sensors the image has 95 + 18 = 113 bytes. Rows of sensors the controller lacks fall
    // beyond the image and show "~".
    const int extra = Owner->Id.Id2 > 8 ? 9 * (Owner->Id.Id2 - 8) : 0;
    ColStride = uint16_t(95 + extra);
    DataSize = ColStride;
    WriteLen = 2;
    ShortName = QStringLiteral("Состояние");
    Caption = QStringLiteral("Состояние полива");
}

void THotPol618::Init()
{
    ParamCount = 65;
    ColCount = 1;
    ColStride = 114;
    // The last cell is the two-byte filter time of row 63 at byte 112, which ends exactly at 114.
    DataSize = 114;
    // Fourteen bytes reach just past the manual control byte at 13 and include the clock fields at
    // 6 to 10 that SetClock fills.
    WriteLen = 14;
    FixedRows = 1;
    ShortName = QStringLiteral("Состояние");
    Caption = QStringLiteral("Состояние полива");
    UseAnalyzers(SharedAnalyzers(kAnalyzer618));
}

// Works out the opening of one of the two tank valves for rows 23 and 24, where k is 1 or 2. The
// name is a result too, because with three or more solutions the tank depends on which parts are
// in use.
double TSostPolQ4::TankValve(int k, QString& name, QString& text) const
{
    const bool n618 = Is618();
    const int solutions = f_.SolutionCount;
    // The 618 block keeps one byte per part from 108 on. The older one packs four parts of two
    // bits into byte 20, lowest pair first: 57 holds the parts 1, 2, 3 and 0.
    auto part = [&](int i) {
        if (n618)
            return int(GetByte(uint16_t(108 + i)));
        return (GetByte(20) >> (2 * i)) & 3;
    };
    int letter = k - 1;
    int p = 0;
    if (solutions < 3) {
        if (n618) {
            p = GetByte(uint16_t(107 + k));
        } else {
            // With two solutions the older byte holds six times the first part plus the second, so
            // 8 means 1:2. Zero stands for equal parts, otherwise both valves would show 0.
            const int r = GetByte(20);
            p = r == 0 ? 1 : (k == 1 ? r / 6 : r % 6);
        }
    } else {
        // Looks for the k-th part that is not zero among the first k + 2. For parts 1, 0, 3, 0 and
        // k = 2 it stops at index 2, tank C.
        int seen = 0;
        int i = 0;
        for (; i <= k + 1; ++i) {
            if (part(i) != 0 && ++seen == k)
                break;
        }
        // When the search finds too few parts, i has run to k + 2, and this brings it back to the
        // last index examined.
        letter = std::min(i, k + 1);
        p = part(letter);
    }
    name = QStringLiteral("Кран ") + Letter(letter);
    int value = 0;
    if (n618) {
        int largest = 0;
        for (int i = 0; i < 4; ++i)
            largest = std::max(largest, int(GetByte(uint16_t(108 + i))));
        // The tank with the largest part gets the full opening and the others a share of it, on
        // the 36-step scale of byte 88. With byte 88 at 18, part 1 and largest part 2 the result
        // is 18 * 100 / 72 = 25 percent. Multiplying before dividing keeps the integer result from
        // falling to 0.
        value = largest == 0 ? 0 : GetByte(88) * p * 100 / (36 * largest);
    } else {
        value = p * GetByte(30);
    }
    text = QString::number(value);
    return value;
}

// The 618 block with model bit 0x08 has its own four-part caption for row 21, shortened to fit, so
// it needs no entry in ProportionsCaption.
bool TSostPolQ4::ProportionsNamed() const
{
    if (Is618() && (Owner->Id.Model & 0x08))
        return true;
    return !ProportionsCaption(f_.SolutionCount, false).isEmpty();
}

uint8_t TSostPolQ4::ParamState(int32_t col, int32_t param)
{
    // A proportions row without a name for this count of stock solutions
    // is no row a view, tree or grid can show.
    if (param == 21 && !ProportionsNamed()) {
        // The state goes both into the shared cell facts and into the result. AddToTree skips rows
        // that answer 2.
        Cells().CellState = 2;
        return 2;
    }
    return TBlock::ParamState(col, param);
}

// Each branch only fills in name, position, type and the marking rules, and the common end does
// the conversion. Rows that are computed from several bytes return early. The upper limits in the
// chain rely on the branches above them, so their order must stay.
double TSostPolQ4::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Параметры") : QString();
        return 0;
    }
    const bool n618 = Is618();
    const uint8_t w = WaterBit(*Owner);
    CellFacts& cells = Cells();
    // Valve outputs and the rows 38..60 by numbers from 1000 (older block).
    if (param >= 1000 && !n618) {
        // Numbers from 1024 on are valves, 1024 being valve 1. Those from 1001 to 1023 stand for
        // rows 38 to 60, and 1000 itself maps to 37 and is refused.
        const int k = param - 1000;
        if (k >= 24) {
            const int n = k - 23;
            const QString name = QStringLiteral("Клапан ") + QString::number(n);
            if (col == 0) {
                text = name;
                return 0;
            }
            // The valves continue from the water valve's bit through byte 4, then byte 3, then
            // byte 17. With w = 2, valve 7 gives a = 9, which is bit 1 of byte 3. From a = 24 on
            // the bit number passes 7 and Flag reports off.
            const int a = n + w;
            if (a < 16)
                return Flag(*this, name, 4 - a / 8, a % 8, 1, mode, col, text);
            return Flag(*this, name, 17, a - 16, 1, mode, col, text);
        }
        param = k + 37;
        if (param < 38 || param > 60) {
            text = QStringLiteral("~");
            return 0;
        }
    }

    QString name;
    // Kept at -1 so that a branch that sets no position shows "~" instead of reading byte 0.
    int pos = -1;
    uint8_t type = 4;
    QString units;
    int stateWhenLow = 0; // state code when the value is 0 or less
    double highLimit = 0; // state 3 above this
    int flagBit = -1;
    uint8_t flagKind = 0;
    double scale = 1;

    auto sensorRow = [&](const QString& prefix, int s, int at) {
        name = prefix + SensorName(s);
        pos = at;
        type = Sensor(s).type;
        units = QString::fromUtf8(Sensor(s).units);
    };

    if (param == 1) {
        name = QStringLiteral("Ручное управление");
        pos = n618 ? 13 : 1;
    } else if (param <= 17) {
        const int s = param - 1;
        // Sensors 1 and 2 lie by a different rule from the rest in both layouts. On the 618 block
        // sensor 2 is at 35 and sensor 3 at 43; on the older one they are at 35 and 42.
        sensorRow(QStringLiteral("Измерено "), s,
                  n618 ? (s <= 2 ? 2 * s + 31 : 3 * s + 34) : (s <= 2 ? 9 * s + 17 : 9 * s + 15));
        stateWhenLow = 3;
        highLimit = n618 ? 500 : 200;
    } else if (param <= 20) {
        const int s = param - 17;
        sensorRow(QStringLiteral("Задано "), s, n618 ? 2 * s + 88 : 9 * s + 19);
        stateWhenLow = 5;
    } else if (param == 21) {
        if (n618 && (Owner->Id.Model & 0x08)) {
            name = QStringLiteral("Пропорции _А:_В:_C:_D");
            const QString shown = ShortenedProportions(name, f_.SolutionCount);
            if (col == 0) {
                text = shown;
                return 0;
            }
            const double v = Convert(*this, shown, 108, 5, mode, col, param, text, {});
            // The parts of the missing solutions go from the value as from
            // the name.
            if (col > 0)
                text = ShortenedProportions(text, f_.SolutionCount);
            return v;
        }
        name = ProportionsCaption(f_.SolutionCount, false);
        if (name.isEmpty()) {
            text.clear(); // no text for other counts: the row is absent
            return 0;
        }
        // The caption check above has limited the count to 2, 3 or 4, so the type below is 6, 7 or
        // 8.
        pos = n618 ? 31 : 20;
        type = uint8_t(4 + f_.SolutionCount);
    } else if (param == 22 || param == 25) {
        name = param == 22 ? QStringLiteral("Краны ЕС") : QStringLiteral("Кран pH");
        if (n618) {
            // These bytes run on a scale of 36 steps, so 18 shows as 50 percent. Convert is
            // bypassed, which is why the units are set by hand and a parse request changes
            // nothing.
            const int v = GetByte(param == 22 ? 88 : 89) * 100 / 36;
            if (col > 0)
                text = QString::number(v);
            else
                text = name;
            cells.CellUnits = QStringLiteral("%");
            return col > 0 ? v : 0;
        }
        pos = param == 22 ? 30 : 39;
        units = QStringLiteral("/8 сек");
    } else if (param == 23 || param == 24) {
        QString t;
        // Called for the caption column too, since the tank letter in the name comes from the
        // current proportions.
        const double v = TankValve(param - 22, name, t);
        text = col == 0 ? name : t;
        cells.CellUnits = n618 ? QStringLiteral("%") : QStringLiteral("/8 сек");
        return col == 0 ? 0 : v;
    } else if (param == 26) {
        name = QStringLiteral("Текущий расход");
        pos = n618 ? 27 : 13;
        type = f_.FlowType;
        units = QStringLiteral("м3/час");
    } else if (param == 27) {
        name = QStringLiteral("Прошло раствора");
        pos = n618 ? 29 : 15;
        type = f_.FlowType;
        units = QStringLiteral("м3");
    } else if (param == 28) {
        name = QStringLiteral("Осталось времени");
        pos = n618 ? 25 : 9;
        type = 16;
        // The factor applies only to the returned number at the end of the method; the text keeps
        // the form Convert gave it.
        scale = n618 ? 1440 : 1;
    } else if (param == 29) {
        name = n618 ? QStringLiteral("Номер программы") : QStringLiteral("Номер полива");
        pos = n618 ? 15 : 7;
    } else if (param == 30) {
        name = QStringLiteral("Включен клапан");
        if (col == 0) {
            text = name;
            return 0;
        }
        // The valve is stored counting from 0, its partner counting from 1 with 0 for none. Bytes
        // 4 and 7 therefore show as "5+7", and 255 becomes 256 and shows as "~".
        int v = GetByte(n618 ? 24 : 8) + 1;
        const int partner = GetByte(n618 ? 32 : 22);
        if (v < 1 || v > 30) {
            text = QStringLiteral("~");
            return 0;
        }
        text = QString::number(v);
        if (partner != 0)
            text += QLatin1Char('+') + QString::number(partner);
        return v;
    } else if (param <= (n618 ? 35 : 36)) {
        // Row 36 is the sixth corrector on the older block but the mixture on the 618 one, hence
        // the differing limit. From sensor 3 on a corrector row reads the same cell as the
        // measured row of that sensor.
        const int s = param - 30;
        sensorRow(QStringLiteral("Корректор "), s, n618 ? 3 * s + 34 : 9 * s + 15);
        stateWhenLow = 3;
    } else if (param == 36) {
        name = QStringLiteral("Смесь ");
        pos = 31;
    } else if (param == 37) {
        name = QStringLiteral("Сегодня света ");
        pos = n618 ? 4 : 71;
        type = 13;
        units = QStringLiteral("Дж/см2");
    } else if (param <= 40) {
        static const char* const names[] = {"Насос полива", "Клапан воды", "Насос воды"};
        name = QString::fromUtf8(names[param - 38]);
        pos = n618 ? 21 : 4;
        // The three outputs share one byte: bit 0 is the irrigation pump, bit 1 the water pump,
        // and the water valve's bit depends on the controller type.
        flagBit = param == 38 ? 0 : param == 39 ? w : 1;
        flagKind = 1;
    } else if (param <= 44) {
        name = QStringLiteral("Уровень ") + QString::number(param - 40);
        pos = n618 ? 19 : 5;
        flagBit = param - 41;
        flagKind = 2;
    } else if (param <= 57) {
        // Rows 45 to 47 are dosers, 48 to 52 readings below tolerance and 53 to 57 readings above
        // it. All three kinds are bits of one status byte per sensor, so only the bit number
        // differs. Row 49 is sensor 2, bit 4 of byte 42 on the 618 block or byte 32 on the older
        // one.
        int s = 0;
        if (param <= 47) {
            s = param - 44;
            name = QStringLiteral("Дозатор ") + SensorName(s);
            flagBit = 1;
            flagKind = 1;
        } else if (param <= 52) {
            s = param - 47;
            name = SensorName(s) + QStringLiteral(" меньше допуска");
            flagBit = 4;
            flagKind = 2;
        } else {
            s = param - 52;
            name = SensorName(s) + QStringLiteral(" больше допуска");
            flagBit = 5;
            flagKind = 2;
        }
        pos = n618 ? 3 * s + 36 : 9 * s + 14;
    } else if (param == 58) {
        name = QStringLiteral("Клапан полива");
        pos = n618 ? 17 : 12;
        flagBit = 0;
        flagKind = 1;
    } else if (param == 59) {
        name = QStringLiteral("Состояние полива");
        pos = n618 ? 22 : 2;
    } else if (param == 60) {
        name = QStringLiteral("Тип аварии");
        pos = n618 ? 23 : 6;
    } else if (n618 && param <= 65) {
        switch (param) {
        case 61: name = QStringLiteral("Состояние СИОД"); pos = 106; break;
        case 62:
            name = QStringLiteral("Бойлер-смес клапан");
            pos = 107;
            units = QStringLiteral("%");
            break;
        case 63:
            name = QStringLiteral("Фильтр - время от промывки");
            pos = 112;
            type = 17;
            units = QStringLiteral("час:мин");
            scale = 1440;
            break;
        case 64:
            name = QStringLiteral("Время в контроллере");
            pos = 6;
            type = 15;
            units = QStringLiteral("час:мин");
            scale = 1440;
            break;
        default:
            name = QStringLiteral("Дата в контроллере");
            pos = 8;
            type = 14;
            break;
        }
    } else {
        text = QStringLiteral("~");
        return 0;
    }

    if (col == 0) {
        text = name;
        return 0;
    }
    if (flagBit >= 0)
        return Flag(*this, name, pos, flagBit, flagKind, mode, col, text);
    const double v = Convert(*this, name, pos, type, mode, col, param, text, units);
    // The limits are compared with the value before it is scaled. A measured 0 counts as no data,
    // and a measured value above 500 on the 618 block, or above 200 on the older one, is marked in
    // the same way.
    if (stateWhenLow && (v <= 0 || (highLimit > 0 && v > highLimit)))
        cells.CellNoData = stateWhenLow;
    if (param == 37)
        cells.CellNoData = 13;
    return v * scale;
}

// Builds a root item with the manual control row directly below it and three groups, taking the
// captions from column 0 of GetValue. The model owns the appended items, but they hold only a bare
// pointer to this block, which is valid as long as the block lives.
void TSostPolQ4::AddToTree(QStandardItemModel& tree)
{
    auto* root = new QStandardItem(Owner->DisplayName());
    root->setEditable(false);
    root->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
    auto node = [&](QStandardItem* under, int row, int image) {
        QString caption;
        GetValue(kModeFormat, 0, row, caption);
        auto* item = new QStandardItem(caption);
        item->setEditable(false);
        item->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        item->setData(image, kTreeImageRole);
        // Row in the upper 16 bits and column 1 in the lower ones: row 22 is stored as 0x00160001.
        item->setData(uint32_t(row) << 16 | 1u, kTreeDataRole);
        under->appendRow(item);
    };
    node(root, 1, 9);
    struct Group {
        const char* name;
        int first;
        int last;
        int image;
    };
    // The groups follow the row numbers of GetValue without gaps from row 2. The last one ends at
    // ParamCount, so the 618 block's rows 61 to 65 join it without a change here.
    const Group groups[] = {{"Измерения", 2, 17, 15},
                            {"Задания", 18, 21, 12},
                            {"Состояние", 22, ParamCount, 15}};
    for (const Group& g : groups) {
        auto* group = new QStandardItem(QString::fromUtf8(g.name));
        group->setEditable(false);
        for (int r = g.first; r <= g.last; ++r) {
            if (ParamState(1, r) != 2)
                node(group, r, g.image);
        }
        root->appendRow(group);
    }
    // In a tree that already has items the block hangs below the first top item; in an empty one
    // it becomes that item.
    if (tree.rowCount() > 0)
        tree.item(0)->appendRow(root);
    else
        tree.appendRow(root);
}

// Hands CorrectClock a question, a test whether the correction is still wanted, and the sending
// step. The sending step captures this block, so the block must outlive the correction.
void THotPol618::SetClock(std::function<bool()> stillDue)
{
    ClockCorrection correction;
    correction.question = ClockSyncQuestion(Owner->DisplayName());
    correction.stillDue = std::move(stillDue);
    correction.send = [this] {
        // The time is read when the message is sent, not when the question is put, so waiting for
        // an answer does not make the clock late.
        const TDateTime now = Clock::Now();
        const int m = MinuteOfTheDay(now);
        const std::span<uint8_t> image = Image();
        image[0] = 128;
        // High byte first, as GetValue reads it: 12:34 is minute 754 and is stored as 2 and 242.
        // Month and day follow at 8 and 9, where row 65 expects the date.
        image[6] = uint8_t(m >> 8);
        image[7] = uint8_t(m & 0xFF);
        image[8] = uint8_t(MonthOf(now));
        image[9] = uint8_t(DayOf(now));
        // Adding 48 makes the remainder the years since 2000: 2024 + 48 = 2072, and 2072 % 256 =
        // 24.
        image[10] = uint8_t((YearOf(now) + 48) % 256);
        // The length is widened for this one message and put back, so that other writes of the
        // block keep their own length.
        const uint16_t old = WriteLen;
        WriteLen = 14;
        WriteToController(nullptr);
        WriteLen = old;
    };
    CorrectClock(*Owner, !Ctx().Switches.mnAutoSynxTime, std::move(correction));
}

// ---- Settings ----

void TControlQ4::Init()
{
    ParamCount = 19; // rows 0..19: row 0 stands in the caption row
    ColCount = 1;
    ColStride = 29;
    DataSize = 29;
    WriteLen = 29;
    FixedRows = 5;
    ShortName = QStringLiteral("Параметры");
    Caption = QStringLiteral("Параметры контроллера");
}

double TControlQ4::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    struct Row {
        const char* name;
        int pos;
        int type; // 0 = FlowType
        const char* units;
    };
    static const Row rows[20] = {
        {"Количество клапанов", 0, 4, ""},       {"Количество датчиков", 1, 4, ""},
        {"Размер архива", 2, 4, "дней"},         {"Модификация", 3, 4, ""},
        {"Тип контролера", 4, 4, ""},            {"Номер контролера", 10, 4, ""},
        {"Время контроллера", 5, 15, "час:мин"}, {"Дата контроллера", 7, 14, ""},
        {"Минимальный расход", 18, 0, "м3"},     {"Максимальный расход", 20, 0, "м3"},
        {"Авария расхода через", 16, 4, "сек"},  {"Повтор от аварии расхода", 17, 4, "мин"},
        {"Авария воды", 11, 4, "сек"},           {"Тип наполнения воды", 13, 4, ""},
        {"Время между клапанами", 12, 4, "сек"}, {"Максимум дозатора", 14, 4, ""},
        {"Подготовка раствора", 15, 4, ""},      {"Равнять А и В", 22, 4, ""},
        {"Площадь бака A", 23, 12, "дм2"},       {"Площадь бака B", 25, 12, "дм2"},
    };
    // The code -32 tells the caller that the row does not exist; the text is left as it was.
    if (param < 0 || param >= 20)
        return -32;
    if (mode == kModeParse) {
        // An edit also sets the controller's clock when the block is written.
        const TDateTime now = Clock::Now();
        // The clock bytes are set before the edited cell is converted. When the edited row is the
        // time or the date itself, the typed value therefore comes last and stays.
        const int m = MinuteOfTheDay(now);
        const std::span<uint8_t> image = Image();
        image[5] = uint8_t(m >> 8);
        image[6] = uint8_t(m & 0xFF);
        image[7] = uint8_t(MonthOf(now));
        image[8] = uint8_t(DayOf(now));
    }
    const Row& r = rows[param];
    const QString name = QString::fromUtf8(r.name);
    if (col == 0) {
        text = name;
        return 0;
    }
    // The flow rows leave the type open because the number format of volumes differs between
    // controllers and is held in FlowType.
    const uint8_t type = r.type == 0 ? f_.FlowType : uint8_t(r.type);
    return Convert(*this, name, r.pos, type, mode, col, param, text, QString::fromUtf8(r.units));
}

std::span<const ParamSeed> Control618Rows() { return kControl618; }

void TControl618::Init()
{
    ParamCount = 33;
    ColCount = 1;
    ColStride = 63;
    DataSize = 63;
    WriteLen = 63;
    FixedRows = 1;
    ShortName = QStringLiteral("Параметры");
    Caption = QStringLiteral("Параметры контроллера");
}

double TControl618::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Контроллер ") + Owner->DisplayName()
                        : QStringLiteral("Значение");
        return 0;
    }
    if (param < 1 || param > 33)
        return -32;
    // Rows count from 1 because row 0 is the heading, while the table counts from 0.
    const ParamSeed& r = kControl618[param - 1];
    const QString units = QString::fromUtf8(r.Unit);
    if (col == 0) {
        // The permitted range becomes part of the caption. The first row ends in "(от 3 до 15,
        // типовое: 6 сек)".
        text = QString::fromUtf8(r.Name) +
               Format(u" (от %g до %g, типовое: %g ", r.Min, r.Max, r.Def) + units +
               QLatin1Char(')');
        return 0;
    }
    // The two flow limits and the filter's water volume follow the controller's flow format
    // instead of the table's. These are row numbers, so inserting a row above them in kControl618
    // means changing them here.
    const uint8_t type = param == 6 || param == 7 || param == 25 ? f_.FlowType : r.Format;
    const double v = Convert(*this, QString::fromUtf8(r.Name), r.Index + 63 * (col - 1), type,
                             mode, col, param, text, units);
    // The range is only reported: the value is still returned, and the text gets a warning in
    // front. A cell beyond the image counts as 0, so it is marked as well when the minimum is
    // above 0.
    if (v < r.Min || v > r.Max)
        text = QStringLiteral("!Вне диапазона ") + text;
    return v;
}

void TChanelQ4::Init()
{
    ParamCount = 7;
    // At least one column, so that a controller configured without sensors still has an image.
    // Each sensor takes 15 bytes, and 12 sensors make 180.
    ColCount = uint16_t(std::max<int>(1, Owner->Id.Id2));
    ColStride = 15;
    DataSize = uint16_t(15 * ColCount);
    WriteLen = DataSize;
    ShortName = QStringLiteral("Калибровки");
    Caption = QStringLiteral("Калибровка датчиков");
}

double TChanelQ4::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Параметры") : SensorName(col);
        return 0;
    }
    if (param > 7)
        return -32;
    struct Row {
        const char* name;
        int pos;
        int type;  // 0 = the sensor's
        int shown; // the highest sensor that has the row
    };
    static const Row rows[7] = {
        {"Эталон 1", 4, 0, 99},
        {"Частота/напряжение эталона 1", 0, 13, 16},
        {"Эталон 2", 6, 0, 16},
        {"Частота/напряжение эталона 2", 2, 13, 16},
        {"Допустимое отклонение", 8, 0, 16},
        {"Время до аварии допуска", 10, 4, 5},
        {"Время до повтора после аварии", 11, 4, 5},
    };
    const Row& r = rows[param - 1];
    const QString name = QString::fromUtf8(r.name);
    if (col == 0) {
        text = name;
        return 0;
    }
    // Sensors 1 to 5 have all seven rows and 6 to 16 the first five, while 17 has only the first
    // reference. The other cells stay blank rather than showing bytes without meaning.
    if (col > r.shown) {
        text.clear();
        return 0;
    }
    uint8_t type = r.type ? uint8_t(r.type) : Sensor(col).type;
    QString units = QString::fromUtf8(Sensor(col).units);
    // The raw reading at a reference point is a frequency for the first eight sensors and a
    // voltage for the later ones. Rows with the sensor's own type keep the sensor's units.
    if (r.type == 13)
        units = col <= 8 ? QStringLiteral("Гц") : QStringLiteral("мВ");
    else if (r.type == 4)
        units = param == 6 ? QStringLiteral("сек") : QStringLiteral("мин");
    return Convert(*this, name, 15 * (col - 1) + r.pos, type, mode, col, param, text, units);
}

void THoum::Init()
{
    // A valve takes 25 bytes: two for the plants, two for the dripper and 21 for the crop name
    // with its length byte. TTimerQ4::PerPlant asks for rows 1 and 2 by number, so they must keep
    // their places.
    ParamCount = 3;
    ColCount = uint16_t(std::max<int>(1, Owner->Id.Id1));
    ColStride = 25;
    DataSize = uint16_t(25 * ColCount);
    WriteLen = 0;
    ShortName = QStringLiteral("О клапанах");
    Caption = QStringLiteral("Характеристики клапанов");
}

double THoum::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Номер клапана") : QStringLiteral("Клапан ") + QString::number(col);
        return 0;
    }
    static const char* const names[] = {"Растений на клапан", "Капельница", "Культура"};
    if (param > 3)
        return -32;
    const QString name = QString::fromUtf8(names[param - 1]);
    if (col == 0) {
        text = name;
        return 0;
    }
    const int at = 25 * (col - 1);
    if (param == 1)
        return Convert(*this, name, at, 13, mode, col, param, text, QStringLiteral("шт"));
    if (param == 2)
        return Convert(*this, name, at + 2, 9, mode, col, param, text, QStringLiteral("л/час"));
    // The crop name does not go through Convert, so the bounds check for the full record is made
    // here.
    const std::span<uint8_t> image = Image();
    if (size_t(at) + 25 > image.size()) {
        text = QStringLiteral("~");
        return 0;
    }
    // After a write the name is read back from the image, so the cell shows what was really
    // stored, cut to 20 characters.
    if (mode == kModeParse)
        WriteShortString(image.data() + at + 4, 20, QStringView(text).left(20));
    text = ReadShortString(image.data() + at + 4, 21, 20);
    return 0;
}

// ---- Fogging programs ----

void TTimerSiod::Init()
{
    // The two models differ in record length, row count and row order, so these values must change
    // together with the table chosen in GetValue.
    ParamCount = model67_ ? 12 : 11;
    ColCount = 10;
    ColStride = model67_ ? 21 : 19;
    DataSize = uint16_t(ColStride * ColCount);
    WriteLen = DataSize;
    ShortName = QStringLiteral("ПрогрСИОД");
    Caption = QStringLiteral("Программы СИОД");
}

double TTimerSiod::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    struct Row {
        const char* name;
        uint8_t type;
        int pos;
        const char* units;
    };
    static const Row rows19[11] = {
        {"Зона N", 4, 6, ""},
        {"Время начала", 15, 4, "час:мин"},
        {"Минимальная влажность", 11, 11, "%"},
        {"Максимальная температура", 11, 13, "°C"},
        {"Включить,если света больше", 13, 15, "Дж/см2"},
        {"Минимальный период", 15, 7, "час:мин"},
        {"Максимальный период", 15, 9, "час:мин"},
        {"Клап 1 вкл на", 4, 17, "сек"},
        {"Клап 2 вкл на", 4, 18, "сек"},
        {"Дата начала", 14, 0, ""},
        {"Дата окончания", 14, 2, ""},
    };
    static const Row rows21[12] = {
        {"Время начала работы программы", 15, 4, "час:мин"},
        {"Время окончания работы программы", 15, 6, "час:мин"},
        {"Программа действует для клапана №", 4, 8, ""},
        {"Время, на которое включается клапан", 4, 20, "сек"},
        {"Обязательная пауза между включениями", 15, 10, "час:мин"},
        {"Без условий повторно включать через", 15, 12, "час:мин"},
        {"Номер датчика темпер/влажн для условий", 4, 9, ""},
        {"Включать при влажности менее", 11, 14, "%"},
        {"Включать при температуре более", 11, 16, "°C"},
        {"Включать при накопленной радиации более", 13, 18, "Дж/см2"},
        {"Дата начала действия программы", 14, 0, ""},
        {"Дата окончания действия программы", 14, 2, ""},
    };
    if (param == 0) {
        if (col == 0)
            text = model67_ ? QStringLiteral("Номер программы") : QStringLiteral("Номер прогр");
        else
            text = QStringLiteral("Прог N") + QString::number(col);
        return 0;
    }
    if (param > ParamCount)
        return -32;
    // The tables list rows in display order, and pos gives the place in the record. On the 21-byte
    // layout row 8 of program 2 is at 21 * 1 + 14 = 35.
    const Row& r = model67_ ? rows21[param - 1] : rows19[param - 1];
    const QString name = QString::fromUtf8(r.name);
    if (col == 0) {
        text = name;
        return 0;
    }
    return Convert(*this, name, ColStride * (col - 1) + r.pos, r.type, mode, col, param, text,
                   QString::fromUtf8(r.units));
}

void TTimerKamera::Init()
{
    ParamCount = 3;
    ColCount = 10;
    // The records are 12 bytes apart although the three rows use only the first six bytes, so the
    // stride must not be reduced to fit the rows.
    ColStride = 12;
    DataSize = 120;
    WriteLen = DataSize;
    ShortName = QStringLiteral("Камера");
    Caption = QStringLiteral("Программы Камеры");
}

double TTimerKamera::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    struct Row {
        const char* name;
        uint8_t type;
        int pos;
        const char* units;
    };
    static const Row rows[3] = {
        {"Время начала", 15, 0, "час:мин"},
        {"Влажность", 11, 2, "%"},
        {"Температура", 11, 4, "°C"},
    };
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Номер прогр") : QStringLiteral("Прог N") + QString::number(col);
        return 0;
    }
    if (param > ParamCount)
        return -32;
    const Row& r = rows[param - 1];
    const QString name = QString::fromUtf8(r.name);
    if (col == 0) {
        text = name;
        return 0;
    }
    return Convert(*this, name, ColStride * (col - 1) + r.pos, r.type, mode, col, param, text,
                   QString::fromUtf8(r.units));
}

// ---- Irrigation archive ----

int DayRecordSize(int valves) { return 12 * valves + 24; }

// Shared by the controller's archive and the PC archive, which hold the same day record. It starts
// with 24 bytes of date, daily totals and doser times, followed by 12 bytes per valve. All
// positions depend on the valve count, which must match the one used when the record was made.
double ArchiveDayValue(TBlock& block, const Mixer09Fields& fields, uint8_t mode, int32_t col,
                       int32_t param, QString& text)
{
    const int valves = std::max<int>(1, block.Owner->Id.Id1);
    const int record = DayRecordSize(valves);
    QString name;
    int pos = 0;
    uint8_t type = 13;
    QString units;
    if (param == 0) {
        name = QStringLiteral("Дата");
        type = 14;
    } else if (param == 1) {
        name = QStringLiteral("Полив за день");
        pos = 2;
        type = 17;
        units = QStringLiteral("час:мин");
    } else if (param == 2) {
        name = QStringLiteral("Расход за день");
        pos = 4;
        type = fields.FlowType;
        units = QStringLiteral("м3");
    } else if (param == 3) {
        name = QStringLiteral("Света за день");
        pos = 6;
        units = QStringLiteral("Дж/см2");
    } else if (param <= 6 * valves + 3) {
        // Each valve has six rows from row 4 on. Row 4 gives n = 1 and k = 0, row 9 gives n = 1
        // and k = 5, and row 10 starts valve 2.
        const int n = (param + 2) / 6;
        const int k = (param + 2) % 6;
        const QString valve = QStringLiteral("Клапан N") + QString::number(n);
        // The first valve group starts at byte 24 and each value takes two bytes. For k from 2 to
        // 5 the averages belong to sensors 1 to 4, which explains the k - 1 below.
        pos = 12 * n + 12 + 2 * k;
        if (k == 0) {
            name = valve + QStringLiteral(" полив");
            type = 17;
            units = QStringLiteral("час:мин");
        } else if (k == 1) {
            name = valve + QStringLiteral(" расход");
            type = fields.FlowType == 9 ? 18 : 9;
            units = QStringLiteral("м3");
        } else {
            name = valve + QStringLiteral(" среднее ") + SensorName(k - 1);
            type = 9;
            units = QString::fromUtf8(Sensor(k - 1).units);
        }
    } else if (param <= 6 * valves + 6) {
        static const char* const dosers[] = {"Дозатор А работал", "Дозатор В работал",
                                             "Дозатор рН работал"};
        // The doser rows come last on screen but lie before the valves in the record. With 10
        // valves row 64 gives d = 0 and reads byte 12.
        const int d = param - 6 * valves - 4;
        name = QString::fromUtf8(dosers[d]);
        pos = 12 + 2 * d;
        units = QStringLiteral("сек");
    } else {
        return -32;
    }
    Cells().CellWriteLevel = 50;
    if (col == 0) {
        text = name;
        return 0;
    }
    const int at = record * (col - 1);
    // Every row tests the date bytes of its record first, so an unused or damaged day shows "~"
    // throughout instead of stray numbers.
    const int month = block.GetByte(uint16_t(at));
    const int day = block.GetByte(uint16_t(at + 1));
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        text = QStringLiteral("~");
        return 0;
    }
    // Dates take the year of the controller archive's time stamp.
    TBlock* dated = fields.ArchiveBlock ? fields.ArchiveBlock : &block;
    // The block's own time stamp is only lent out for the conversion and must be put back, since
    // the archive functions rely on it.
    const TDateTime keep = block.DataTime;
    if (type == 14 && dated != &block)
        block.DataTime = dated->DataTime;
    const double v = Convert(block, name, at + pos, type, mode, col, param, text, units);
    block.DataTime = keep;
    // Set again so that the level holds whatever the conversion left there.
    Cells().CellWriteLevel = 50;
    // A zero in a valid day shows as "~~", which sets it apart from the "~" of a missing day.
    if (v == 0)
        text = QStringLiteral("~~");
    return v;
}

void TArxivQ4::Init()
{
    const int record = DayRecordSize(std::max<int>(1, Owner->Id.Id1));
    ParamCount = uint16_t(6 * std::max<int>(1, Owner->Id.Id1) + 6);
    // The configured number of days is cut to what fits: with 10 valves a setting of 30 gives 28
    // columns.
    ColCount = uint16_t(std::clamp<int>(Owner->Id.Id3, 1, kMaxImage / record));
    ColStride = uint16_t(record);
    DataSize = uint16_t(record * ColCount);
    WriteLen = DataSize;
    Flags |= kBlockNoChart;
    ShortName = QStringLiteral("АрхивПолив");
    Caption = QStringLiteral("Архив Полива в РУ");
}

double TArxivQ4::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    return ArchiveDayValue(*this, f_, mode, col, param, text);
}

void TIrrArxPC::Init()
{
    const int record = DayRecordSize(std::max<int>(1, Owner->Id.Id1));
    ParamCount = uint16_t(6 * std::max<int>(1, Owner->Id.Id1) + 6);
    // One column only, because each day is stored as a separate archive entry rather than side by
    // side as in the controller.
    ColCount = 1;
    ColStride = uint16_t(record);
    DataSize = uint16_t(record);
    WriteLen = 0;
    ShortName = QStringLiteral("АрхивПК");
    Caption = QStringLiteral("Архив Полива ПК");
}

double TIrrArxPC::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // Reading the corner cell is the trigger for the daily update. LastRun changes only when the
    // update really ran, so a reading before 01:00 leaves it due and a later one tries again.
    if (col == 0 && param == 0 && DateOf(LastRun) != DateOf(Clock::Now()))
        UpdateDaily(Clock::Now());
    return ArchiveDayValue(*this, f_, mode, col, param, text);
}

// Saves the finished days that the PC archive still lacks and returns how many were stored. It
// does nothing in the first hour of the day, on a view opened on a data directory or without a
// controller archive block.
int TIrrArxPC::UpdateDaily(TDateTime now)
{
    // A saved day refreshes the table editor, whose refresh reads the first
    // cell and would start the update again inside itself.
    if (updating_ || MinuteOfTheDay(now) < 60 || !Owner->DataDir.isEmpty() || !f_.ArchiveBlock)
        return 0;
    updating_ = true;
    // Clears the flag on every way out, including an exception. A flag left set would block all
    // later updates.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{updating_};
    int saved = 0;
    // Without an earlier entry the search begins on 1 January. Otherwise LoadArchived has put the
    // latest entry into this block, and the day after its stamp is the first one missing.
    TDateTime start = EncodeDate(YearOf(now), 1, 1);
    if (Services().LoadArchived(*this, kArchiveLast, now))
        start = DateOf(DataTime) + 1;
    // The controller's archive is read into a working copy of its block.
    const BlockReadScope working(*f_.ArchiveBlock);
    // Today is left out because its totals are still growing. If the last saved day is 2 March, a
    // run on 5 March tries the 3rd and 4th. BuildDay takes start by reference and can end the loop
    // by moving it to now.
    while (DateOf(start) < DateOf(now) && YearOf(start) == YearOf(now)) {
        if (BuildDay(start, now)) {
            SaveToArchive();
            ++saved;
        }
        start += 1;
    }
    LastRun = now;
    return saved;
}

// Searches the archived copies of the controller's block for records of the given day and keeps
// the one with the longest irrigation time. A day can occur in several copies, as each holds many
// days.
bool TIrrArxPC::BuildDay(TDateTime& date, TDateTime now)
{
    TBlock& source = *f_.ArchiveBlock;
    const RecordReader read = reader_ ? reader_ : RecordReader([](TBlock& b, TDateTime d) {
        return ReadNextArchived(b, d);
    });
    const int record = DayRecordSize(std::max<int>(1, Owner->Id.Id1));
    // Starting from 0 with a strict comparison means that a day without irrigation is never
    // stored, and that of equal records the first is kept.
    double best = 0;
    bool found = false;
    bool any = false;
    while (read(source, date)) {
        any = true;
        for (int c = 1; c <= source.ColCount; ++c) {
            const size_t at = size_t(record) * size_t(c - 1);
            const std::span<uint8_t> from = source.Image();
            if (at + size_t(record) > from.size())
                break;
            const int month = from[at];
            const int day = from[at + 1];
            TDateTime when = 0;
            // The record has no year, so the year of the wanted day is used. Encoding first also
            // rejects impossible dates such as month 0 in an empty column.
            if (!TryEncodeDate(YearOf(date), month, day, when) || DateOf(when) != DateOf(date))
                continue;
            // Irrigation time of the day in units of 5 s.
            const double time = from[at + 2] << 8 | from[at + 3];
            if (time <= best)
                continue;
            std::copy_n(from.begin() + ptrdiff_t(at), record, Image().begin());
            // The stamp is 23:59 of the day itself. UpdateDaily takes its date and adds one to
            // find where to go on, so a stamp of the following midnight would skip a day.
            DataTime = DateOf(date) + 1 - 1.0 / 1440;
            SetValid(true);
            best = time;
            found = true;
        }
    }
    // No record at all means there is nothing further to look for, so the date jumps to now and
    // the caller's loop ends. When records exist but none fits, only this day is skipped.
    if (!any) {
        date = now;
        return false;
    }
    return found;
}

// ---- Programs ----

int32_t RunColor(int run, int program)
{
    // The small second term keeps later runs apart from earlier ones: run 8 would give 0 from the
    // first term alone, but becomes 257 % 256 = 1. The green part does the same for programs, and
    // blue is fixed.
    const int r = (run * 32 + run / 8) % 256;
    const int g = (program * 64 + program / 4) % 256;
    return int32_t(r | g << 8 | 200 << 16);
}

// Puts the bars in a queue so that none overlaps another. It repeatedly takes the earliest bar not
// yet placed, and a next value of -1 marks those that are done. Bars must come in with next at 0
// or more, or they are ignored.
void QueueBars(std::vector<ProgramBar>& bars)
{
    double prev = 0;
    for (;;) {
        ProgramBar* pick = nullptr;
        for (ProgramBar& b : bars) {
            if (b.next >= 0 && (!pick || b.start < pick->start))
                pick = &b;
        }
        if (!pick)
            return;
        // A bar that would start before the previous one ends is moved as a whole and keeps its
        // length. After a bar from 0.25 to 0.30, one from 0.27 to 0.29 becomes 0.30 to 0.32.
        if (pick->start < prev) {
            const double shift = prev - pick->start;
            pick->start += shift;
            pick->end += shift;
        }
        prev = pick->end;
        pick->next = -1;
    }
}

// Fixed head plus the bytes per valve: time and volume take three, and the two later formats add a
// partner valve. With 10 valves the records have 49, 59 and 66 bytes. The valve positions below
// rely on the same head sizes.
int TTimerQ4::RecordSize() const
{
    const int n = std::max<int>(1, Owner->Id.Id1);
    switch (format_) {
    case ProgramFormat::Q4: return 3 * n + 19;
    case ProgramFormat::Q7: return 4 * n + 19;
    case ProgramFormat::F619: return 4 * n + 26;
    }
    return 0;
}

int TTimerQ4::RecordOffset(int program) const
{
    // The F619 image has one leading byte in front of the records, which WindowFormat reads. With
    // 10 valves its second program starts at 1 + 66 = 67.
    return (format_ == ProgramFormat::F619 ? 1 : 0) + RecordSize() * (program - 1);
}

bool TTimerQ4::WindowFormat() const { return format_ == ProgramFormat::F619 && GetByte(0) != 0; }

void TTimerQ4::Init()
{
    const int n = std::max<int>(1, Owner->Id.Id1);
    const int record = RecordSize();
    // The program count falls when many valves make the records long: 30 valves in F619 give 146
    // bytes each, so 28 programs fit instead of 30.
    ColCount = uint16_t(std::min(kMaxPrograms, kMaxImage / record));
    ColStride = uint16_t(record);
    DataSize = uint16_t(record * ColCount + (format_ == ProgramFormat::F619 ? 1 : 0));
    WriteLen = DataSize;
    FixedRows = 1;
    switch (format_) {
    case ProgramFormat::Q4:
        ParamCount = uint16_t(3 * n + 11);
        ShortName = QStringLiteral("ПрогПолива");
        Caption = QStringLiteral("Программы полива");
        break;
    case ProgramFormat::Q7:
        ParamCount = uint16_t(4 * n + 11);
        ShortName = QStringLiteral("Задание");
        Caption = QStringLiteral("Задание на сутки");
        break;
    case ProgramFormat::F619:
        // Counts the rows of the longer window form, as the leading byte that decides the form may
        // not be loaded yet. GetValue corrects the count.
        ParamCount = uint16_t(4 * n + 14 + ((Owner->Id.Model & 0x04) ? 1 : 0));
        ShortName = QStringLiteral("Задание");
        Caption = QStringLiteral("Задание на сутки");
        break;
    }
}

// Two-byte values stand high byte first.
int TTimerQ4::Word(int pos) const { return GetByte(uint16_t(pos)) << 8 | GetByte(uint16_t(pos + 1)); }

// Valve 1 starts right after the head, at 19 in Q4 and Q7 and at 26 in F619, counted from the
// start of the program's record.
int TTimerQ4::ValveTimePos(int n) const
{
    switch (format_) {
    case ProgramFormat::Q4: return 3 * n + 16;
    case ProgramFormat::Q7: return 4 * n + 15;
    case ProgramFormat::F619: return 4 * n + 22;
    }
    return 0;
}

int TTimerQ4::ValveVolumePos(int n) const { return ValveTimePos(n) + 1; }

// The partner is the last of the four bytes of a valve group. Q4 has none, and its -1 must be
// tested before it is added to a record offset.
int TTimerQ4::ValvePartnerPos(int n) const
{
    switch (format_) {
    case ProgramFormat::Q4: return -1;
    case ProgramFormat::Q7: return 4 * n + 18;
    case ProgramFormat::F619: return 4 * n + 25;
    }
    return -1;
}

// The amount per plant is not stored; it is derived from the valve's volume and the number of
// plants. An edit therefore changes the volume cell, and a change of the plant count changes this
// row.
double TTimerQ4::PerPlant(uint8_t mode, int col, int n, QString& text)
{
    TBlock* valves = Owner->Blocks[f_.ValveBlockIndex];
    const int rec = RecordOffset(col);
    // A missing valve block or an unknown valve number gives 0, which later blocks the division
    // and the write instead of failing.
    auto houm = [&](int valve, int row) {
        if (!valves || valve < 1 || valve > valves->ColCount)
            return 0.0;
        QString t;
        return valves->GetValue(kModeFormat, valve, row, t);
    };
    // A partner valve opens together with this one and shares the volume, so its plants are added.
    double plants = houm(n, 1);
    const int partnerPos = ValvePartnerPos(n);
    if (partnerPos >= 0) {
        const int partner = GetByte(uint16_t(rec + partnerPos));
        if (partner != 0)
            plants += houm(partner, 1);
    }
    // Here a count of the volume cell is ten times smaller, 10 litres instead of 100. Raising the
    // plant number tenfold lets both formulas below keep the constant 100000.
    if (f_.FlowType == 9)
        plants *= 10;
    const int volumePos = rec + ValveVolumePos(n);
    const std::span<uint8_t> image = Image();
    if (volumePos + 2 > int(image.size())) {
        text = QStringLiteral("~");
        return 0;
    }
    // With 500 plants, 200 ml each are 100000 ml, which is one count, or ten counts in the finer
    // format. Without plants or with text that is no number the volume stays as it is.
    if (mode == kModeParse && plants > 0) {
        double ml = 0;
        if (TryStrToFloat(text, ml)) {
            const auto count = uint16_t(std::clamp<double>(
                std::nearbyint(plants * ml / 100000.0), 0, 65535));
            image[size_t(volumePos)] = uint8_t(count >> 8);
            image[size_t(volumePos) + 1] = uint8_t(count & 0xFF);
        }
    }
    // The stored count is read back, so the cell shows the amount after rounding: 130 ml for 500
    // plants is 0.65, stored as 1 and shown as 200.
    const int count = Word(volumePos);
    const double ml = plants > 0 ? std::nearbyint(100000.0 / plants * count) : 0;
    const int shown = int(ml) & 0xFFFF;
    text = QString::number(shown);
    Cells().CellUnits = QStringLiteral("мл");
    const double dripper = houm(n, 2);
    const int minutes = GetByte(uint16_t(rec + ValveTimePos(n)));
    // Tests whether the drippers can deliver the amount in the valve's minutes. For 200 ml at 2
    // l/h Q4 asks for 6 minutes; the other formats add 19 percent and ask for about 7.1. Q4 leaves
    // only a message, which CellSelected checks, while the others also mark the text.
    if (format_ == ProgramFormat::Q4) {
        if (dripper > 0 && minutes < ml * 60 / (dripper * 1000))
            Ctx().LastMessage = QStringLiteral("Заданный расход не пройдет за заданное время!");
    } else if (dripper > 0.2 && minutes < ml * 1.19 * 0.06 / dripper) {
        text = QStringLiteral("!Мало время") + text;
        Ctx().LastMessage = QStringLiteral("Прог") + QString::number(col) + QStringLiteral(" Клап") +
                            QString::number(n) + QStringLiteral(" Мало время");
    }
    return shown;
}

// Brings the row orders of the formats to a common numbering and then finds name, position and
// type. A row is tried first as the mixture row, then as a valve row, then as a head row; a
// non-empty name shows that it is settled.
double TTimerQ4::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const int valves = std::max<int>(1, Owner->Id.Id1);
    const bool window = WindowFormat();
    const bool mix = format_ == ProgramFormat::F619 && (Owner->Id.Model & 0x04);
    // The row count depends on the first byte of the loaded data, so it is renewed on each call
    // rather than only in Init.
    if (format_ == ProgramFormat::F619)
        ParamCount = uint16_t(4 * valves + (window ? 14 : 11) + (mix ? 1 : 0));
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Номер программы") : QStringLiteral("Прогр N") + QString::number(col);
        return 0;
    }
    const bool bit7 = Owner->Id.Model & 0x80;
    QString name;
    int pos = 0;
    uint8_t type = 4;
    QString units;
    int p = param;
    const QString sunName =
        bit7 ? QStringLiteral("Коррекция по солнцу") : QStringLiteral("Включать,если света");
    // Valve rows: (first row, rows per valve).
    int firstValveRow = 12;
    int perValve = format_ == ProgramFormat::Q4 ? 3 : 4;
    // The mixture row is inserted as row 3 and pushes the rest down by one. Taking one off here
    // lets the tables below ignore it: row 4 is then handled as row 3.
    if (format_ == ProgramFormat::F619 && mix) {
        if (p == 3) {
            name = QStringLiteral("Смесь (0-раствор из свежей воды)");
            pos = 10;
        } else if (p > 3) {
            --p;
        }
    }
    if (format_ == ProgramFormat::F619 && window)
        firstValveRow = 15;
    if (name.isEmpty() && p >= firstValveRow) {
        // In the window form, for example, p = 20 gives 5 / 4 + 1 = valve 2 and k = 1, its
        // watering time.
        const int n = (p - firstValveRow) / perValve + 1;
        int k = (p - firstValveRow) % perValve;
        if (n > valves)
            return -32;
        // Q4 has three rows per valve, and the shift makes them use the same cases as the last
        // three of the four-row formats.
        if (perValve == 3)
            ++k; // no partner row
        const QString valve = QStringLiteral("Клапан N") + QString::number(n);
        switch (k) {
        case 0:
            name = valve + QStringLiteral(" вместе с кл ");
            pos = ValvePartnerPos(n);
            break;
        case 1:
            name = valve + QStringLiteral(" время полива");
            pos = ValveTimePos(n);
            units = QStringLiteral("мин");
            break;
        case 2:
            name = valve + QStringLiteral(" объем раствора");
            pos = ValveVolumePos(n);
            type = format_ == ProgramFormat::Q7 || window ? 12 : f_.FlowType;
            units = QStringLiteral("м3");
            break;
        default:
            name = valve + QStringLiteral(" на растение");
            if (col == 0) {
                text = name;
                return 0;
            }
            return PerPlant(mode, col, n, text);
        }
    } else if (name.isEmpty() && format_ == ProgramFormat::F619 && window) {
        struct Row {
            const char* name;
            int pos;
            int type;
            const char* units;
        };
        static const Row rows[14] = {
            {"Время начала полива", 4, 15, "час:мин"},
            {"Время окончания полива", 6, 15, "час:мин"},
            {"Задание ЕС раствора", 23, 10, "мСм/см"},
            {"Пропорции _А:_В:_C:_D", 19, 5, ""},
            {"Задание рН раствора", 24, 10, ""},
            {"Задание Темпер воды", 25, 4, "°C"},
            {"Обязательный повтор полива через", 8, 13, "мин"},
            {"Обязательная пауза между поливами", 13, 13, "мин"},
            {"Накопленное солнце при котором начинать коррекцию", 11, 13, "Дж/см2"},
            {"Накопленное солнце при котором коррекция максимальна", 15, 13, "Дж/см2"},
            {"Уменьшить задание ЕС при максимальном солнце", 18, 19, "мСм"},
            {"Отложить окончание полива при максимальном солнце", 17, 4, "мин"},
            {"Дата начала действия программы", 0, 14, ""},
            {"Дата окончания действия программы", 2, 14, ""},
        };
        const Row& r = rows[p - 1];
        name = QString::fromUtf8(r.name);
        pos = r.pos;
        type = uint8_t(r.type);
        units = QString::fromUtf8(r.units);
        // The proportions caption loses the missing solutions as its value does.
        if (type == 5)
            name = ShortenedProportions(name, f_.SolutionCount);
    } else if (name.isEmpty()) {
        // Repeat rows of the three formats.
        const bool f619 = format_ == ProgramFormat::F619;
        const bool q4 = format_ == ProgramFormat::Q4;
        // Row order: Q4 puts the sun row at 5; the others at 11.
        int r = p;
        // Turns Q4's order into that of the other formats: row 5 becomes case 11, and rows 6 to 11
        // become cases 5 to 10.
        if (q4 && r >= 5)
            r = r == 5 ? 11 : r - 1;
        switch (r) {
        case 1: name = QStringLiteral("Время старта"); pos = 4; type = 15; units = QStringLiteral("час:мин"); break;
        case 2: name = QStringLiteral("Задано повторов"); pos = f619 ? 17 : 6; units = QStringLiteral("раз"); break;
        case 3: name = QStringLiteral("Выполнено повторов"); pos = f619 ? 18 : 7; units = QStringLiteral("раз"); break;
        case 4: name = QStringLiteral("Период повтора"); pos = 8; type = 15; units = QStringLiteral("час:мин"); break;
        case 5: name = QStringLiteral("Дата начала"); pos = 0; type = 14; break;
        case 6: name = QStringLiteral("Дата окончания"); pos = 2; type = 14; break;
        case 7:
            name = QStringLiteral("Задание ЕС раствора");
            pos = f619 ? 23 : 15;
            type = f619 ? 10 : 9;
            units = QStringLiteral("мСм/см");
            break;
        case 8:
            if (f619) {
                name = ShortenedProportions(QStringLiteral("Пропорции _А:_В:_C:_D"), f_.SolutionCount);
                pos = 19;
                type = 5;
            } else {
                // For solution counts without a caption the row ends early and leaves the text
                // alone. Otherwise the type follows from the count, as in the state block.
                name = ProportionsCaption(f_.SolutionCount, true);
                if (name.isEmpty())
                    return 0;
                pos = 10;
                type = uint8_t(4 + f_.SolutionCount);
            }
            break;
        case 9:
            name = QStringLiteral("Задание рН раствора");
            pos = f619 ? 24 : 17;
            type = f619 ? 10 : q4 ? 9 : 11;
            break;
        case 10:
            name = QStringLiteral("Задание Темпер воды");
            pos = f619 ? 25 : 11;
            type = f619 ? 4 : 11;
            units = QStringLiteral("°C");
            break;
        case 11:
            name = sunName;
            pos = f619 ? 11 : 13;
            type = 13;
            units = QStringLiteral("Дж/см2");
            break;
        default: return -32;
        }
    }
    if (col == 0) {
        text = name;
        return 0;
    }
    if (pos < 0)
        return -32;
    const double v =
        Convert(*this, name, RecordOffset(col) + pos, type, mode, col, param, text, units);
    // The sun row is recognised by its name because its position differs between formats. With
    // model bit 0x80 a value below 4 is shown without the radiation unit.
    if (name == sunName && bit7 && v < 4)
        Cells().CellUnits.clear();
    // Cuts the value by the same rule as the caption, so both show the same number of parts.
    if (type == 5 && format_ == ProgramFormat::F619)
        text = ShortenedProportions(text, f_.SolutionCount);
    return v;
}

// Forecast for the formats with a start time and a fixed number of repeats. It lists the runs
// still to come and then queues them, since programs planned independently may collide.
std::vector<ProgramBar> TTimerQ4::ProgramRuns()
{
    const bool f619 = format_ == ProgramFormat::F619;
    const int valves = std::max<int>(1, Owner->Id.Id1);
    // PerPlant leaves its warnings in LastMessage. Clearing it first ensures that a message found
    // afterwards comes from this pass.
    if (format_ == ProgramFormat::Q4)
        Ctx().LastMessage.clear();
    std::vector<ProgramBar> bars;
    int y = 0;
    for (int p = 1; p <= ColCount; ++p) {
        const int rec = RecordOffset(p);
        const int start = Word(rec + 4);
        const int period = Word(rec + 8);
        const int set = GetByte(uint16_t(rec + (f619 ? 17 : 6)));
        const int done = GetByte(uint16_t(rec + (f619 ? 18 : 7)));
        // Time of the next run as a fraction of a day. A start at minute 480, a period of 60 and 2
        // runs done give 600 / 1440, which is 10:00. A result of 0 marks an unused program.
        double t = (start + double(period) * done) / 1440;
        if (t <= 0)
            continue;
        int total = 0;
        for (int n = 1; n <= valves; ++n) {
            total += GetByte(uint16_t(rec + ValveTimePos(n)));
            if (format_ == ProgramFormat::Q4) {
                QString text;
                // The text is thrown away; the call is made for the warning about too short a
                // time.
                PerPlant(kModeFormat, p, n, text);
            }
        }
        for (int k = done + 1; k <= set; ++k) {
            const double end = t + total / 1440.0;
            bars.push_back({QStringLiteral("Прог ") + QString::number(p), t, end, y,
                            RunColor(k, p), 0});
            // The next run waits for the period but never starts before this one has ended, even
            // if the period is shorter than the run.
            t = std::max(t + period / 1440.0, end);
        }
        // Skipped programs do not get here, so the chart has no empty lines for them.
        y += 10;
    }
    QueueBars(bars);
    return bars;
}

// Plays the day minute by minute for the window form, where runs follow from a start, an end and a
// longest interval instead of a repeat count. Only one program waters at a time. Times are minutes
// of the day.
std::vector<ProgramBar> TTimerQ4::SimulateDay619()
{
    const int valves = std::max<int>(1, Owner->Id.Id1);
    const int programs = ColCount;
    std::vector<int> last(size_t(programs) + 1, 0);
    std::vector<int> ext(size_t(programs) + 1, 0);
    std::vector<int> runs(size_t(programs) + 1, 0);
    std::vector<ProgramBar> bars;
    int m = 0;
    while (m < 1440) {
        int winner = 0;
        int bestGap = 0;
        for (int p = 1; p <= programs; ++p) {
            const int rec = RecordOffset(p);
            const int s = Word(rec + 4);
            const int e = Word(rec + 6);
            const int f = Word(rec + 8);
            const int a = Word(rec + 13);
            // A program takes part from its start minute up to but not including its end, and only
            // if it has a start and a repeat interval.
            if (s == 0 || s > m || m >= e + ext[size_t(p)] || f == 0)
                continue;
            // A program that has not run yet counts its gap from midnight. One starting at 480
            // with an interval of 60 is therefore due at once at 480.
            const int g = m - last[size_t(p)];
            if (g < a)
                continue;
            // Sun correction with the accumulated sun taken as 0: K = 0.
            const int k = 0;
            // With k at 0 the whole interval f must have passed. Among the programs that are due
            // the one waiting longest wins, and on a tie the one with the lower number.
            if (g >= f - k * (f - a) / 50 && g >= 1 && g > bestGap) {
                winner = p;
                bestGap = g;
            }
        }
        if (winner == 0) {
            ++m;
            continue;
        }
        const int rec = RecordOffset(winner);
        int total = 0;
        for (int n = 1; n <= valves; ++n)
            total += GetByte(uint16_t(rec + ValveTimePos(n)));
        // A run of no length would leave m where it is and the loop would never end, so the minute
        // is advanced here.
        if (total == 0) {
            ++m;
            continue;
        }
        // The gap is measured from start to start. With a start at 480, an end at 600, an interval
        // of 60 and 20 minutes of watering, runs begin at 480 and 540.
        last[size_t(winner)] = m;
        ++runs[size_t(winner)];
        const int extension = GetByte(uint16_t(rec + 17));
        ext[size_t(winner)] = extension == 0 ? 0 : std::min(120, ext[size_t(winner)]);
        bars.push_back({QStringLiteral("Прог ") + QString::number(winner), m / 1440.0,
                        (m + total) / 1440.0, winner, RunColor(runs[size_t(winner)], winner), -1});
        // Jumps to the end of the run, which keeps other programs from starting during it. The
        // last bar may reach past midnight.
        m += total;
    }
    return bars;
}

namespace {

// The day's runs on the editor's forecast chart: Gantt bars in series 0 on
// the day of the date code (month × 10000 + weekday × 100 + day), series 1
// cleared.
void DrawProgramBars(const std::vector<ProgramBar>& bars, ForecastPanel& panel, int32_t dateCode)
{
    ChartModel* chart = panel.ChartTime;
    if (!chart)
        return;
    TDateTime day = 0;
    // The weekday digits are dropped: 30512 gives month 3 and day 12. The code holds no year, so
    // the current one is used, and a code that is no date falls back to today.
    if (!TryEncodeDate(YearOf(Clock::Now()), dateCode / 10000, dateCode % 100, day))
        day = DateOf(Clock::Now());
    if (ChartSeries* gantt = chart->SeriesAt(0)) {
        // The bars of the previous selection go first, otherwise each click would add to them.
        gantt->Clear();
        for (const ProgramBar& b : bars)
            gantt->AddBar(day + b.start, day + b.end, b.height, b.label, b.color);
    }
    if (ChartSeries* line = chart->SeriesAt(1))
        line->Clear();
}

} // namespace

int32_t TTimerQ4::CellSelected(int32_t, int32_t, int32_t, int32_t dateCode, CellSelectContext& ctx)
{
    // The context carries an untyped chart pointer, and only this tag shows that it is a
    // ForecastPanel. The test has to come before the cast.
    auto* panel = ctx.Value == kForecastPanelTag ? static_cast<ForecastPanel*>(ctx.Chart) : nullptr;
    if (WindowFormat()) {
        const std::vector<ProgramBar> bars = SimulateDay619();
        if (panel)
            DrawProgramBars(bars, *panel, dateCode);
        return 1;
    }
    // Computed even without a panel to draw on, because for Q4 this pass also produces the warning
    // that decides the result.
    const std::vector<ProgramBar> bars = ProgramRuns();
    if (panel)
        DrawProgramBars(bars, *panel, dateCode);
    // The result 101 reports that a Q4 program has too little time for its volume; every other
    // case returns 1.
    return format_ == ProgramFormat::Q4 && !Ctx().LastMessage.isEmpty() ? 101 : 1;
}

} // namespace vz::mixer09
