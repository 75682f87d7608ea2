/*
 * Turns the byte images of an irrigation controller into table cells and edited cells back into
 * bytes: state, parameters, irrigation programs, sensor calibration and a daily archive. A block's
 * Init sets the sizes of its image and table; its GetValue then maps a row and column to a caption
 * (column 0) or to a byte offset with a format type, which goes to the codec through Convert, Flag
 * or TBlock::GetValue. The view's data in f_ give the solution count and the flow format that some
 * rows depend on. The newer state block also writes: it sends the PC clock, and it trades sun
 * values with the program's shared weather table after a read.
 */
#include "vizirad/views/plant/salat_blocks.h"

#include "vizirad/core/clock_question.h"

#include "platform/text/datetime.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/controller.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climate_gather.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vz::salat {

namespace {

// Sensors are numbered from 1, so sensor s is entry s - 1 here. The middle number is the codec's
// format type, used for measured, set and reference values of the sensor alike, so changing it
// changes how several blocks read their bytes. The order is fixed by the images: the state rows
// and the calibration columns compute byte offsets from the sensor number.
const SensorInfo kSensors[kSensorCount] = {
    {"EC1", 9, "мСм/см"},  {"pH1", 9, ""},        {"Тем", 11, "°C"},    {"EC2", 9, "мСм/см"},
    {"pH2", 9, ""},        {"Сол", 13, "Вт/м2"},  {"УрА", 12, "см"},    {"УрВ", 12, "см"},
    {"Темп1", 11, "°C"},   {"Темп2", 11, "°C"},   {"Темп3", 11, "°C"},  {"Темп4", 11, "°C"},
    {"Влаж1", 11, "%"},    {"Влаж2", 11, "%"},    {"Влаж3", 11, "%"},   {"Влаж4", 11, "%"},
    {"Порт 1", 13, "коэф"},
};

// clang-format off
const ParamSeed kControl618[] = {
    {.Name = "Насос полива при освобождении бака встает через", .Format = 4, .Unit = "сек", .Kind = 10, .Min = 3, .Max = 25, .Def = 8, .Index = 5},
    {.Name = "Насос полива при нулевом показании ЕС встает через", .Format = 4, .Unit = "сек", .Kind = 10, .Min = 0, .Max = 45, .Def = 10, .Index = 6},
    {.Name = "Останавливать полив при аварии дозатора (0-нет, 1-да)", .Format = 4, .Kind = 10, .Min = 0, .Max = 1, .Def = 1, .Index = 24},
    {.Name = "Держать бак наполненным до 3 уровня (0-нет, 1-да)", .Format = 4, .Kind = 10, .Min = 0, .Max = 1, .Def = 0, .Index = 7},
    {.Name = "Максимальная производительность дозатора", .Format = 4, .Kind = 10, .Min = 0, .Max = 1, .Def = 0, .Index = 8},
    {.Name = "Управлять ЕС по датчику (0-ЕС1, 1-ЕС2, 2-по среднему)", .Format = 4, .Kind = 10, .Min = 0, .Max = 2, .Def = 0, .Index = 27},
    {.Name = "Управлять рН по датчику (0-рН1, 1-рН2, 2-по среднему)", .Format = 4, .Kind = 10, .Min = 0, .Max = 2, .Def = 0, .Index = 28},
    {.Name = "Номер входа датчика температуры воды", .Format = 4, .Kind = 10, .Min = 0, .Max = 8, .Def = 0, .Index = 29},
    {.Name = "Константа управления ЕС", .Format = 4, .Kind = 10, .Min = 0, .Max = 20, .Def = 7, .Index = 52},
    {.Name = "Максимум дозатора ЕС", .Format = 4, .Unit = "%", .Kind = 10, .Min = 10, .Max = 100, .Def = 100, .Index = 53},
    {.Name = "Константа управления рН", .Format = 4, .Kind = 10, .Min = 0, .Max = 35, .Def = 14, .Index = 54},
    {.Name = "Максимум дозатора рН", .Format = 4, .Unit = "%", .Kind = 10, .Min = 10, .Max = 100, .Def = 50, .Index = 55},
    {.Name = "Количество клапанов дождевания", .Format = 4, .Unit = "шт", .Kind = 10, .Min = 0, .Max = 5, .Def = 2, .Index = 10},
    {.Name = "Разрешить дождевание при выключенном насосе полива (0-нет, 1-да)", .Format = 4, .Kind = 10, .Min = 0, .Max = 1, .Def = 0, .Index = 11},
    {.Name = "Включить насос СИОД вперед клапана на", .Format = 4, .Unit = "сек", .Kind = 10, .Min = 0, .Max = 15, .Def = 3, .Index = 26},
    {.Name = "Время паузы при переключении клапанов СИОД", .Format = 4, .Unit = "сек", .Kind = 10, .Min = 0, .Max = 15, .Def = 3, .Index = 25},
    {.Name = "Камера - время работы туманообразующих форсунок", .Format = 4, .Unit = "сек", .Kind = 10, .Min = 0, .Max = 50, .Def = 10, .Index = 16},
    {.Name = "Камера - время паузы туманообразующих форсунок", .Format = 16, .Unit = "мин:сек", .Kind = 10, .Min = 0, .Max = 3600, .Def = 90, .Index = 12},
    {.Name = "Камера - время работы нагревателя", .Format = 4, .Unit = "сек", .Kind = 10, .Min = 0, .Max = 127, .Def = 40, .Index = 17},
    {.Name = "Камера - время паузы нагревателя", .Format = 16, .Unit = "мин:сек", .Kind = 10, .Min = 0, .Max = 3600, .Def = 0, .Index = 14},
    {.Name = "Минимально допустимый расход раствора", .Format = 12, .Unit = "м3/час", .Kind = 10, .Min = 0, .Max = 10, .Def = 6, .Index = 20},
    {.Name = "Максимально допустимый расход раствора", .Format = 12, .Unit = "м3/час", .Kind = 10, .Min = 0, .Max = 60, .Def = 16, .Index = 22},
    {.Name = "При расходе вне допуска остановить полив через", .Format = 4, .Unit = "сек", .Kind = 10, .Min = 0, .Max = 120, .Def = 0, .Index = 18},
    {.Name = "Возобновить полив после аварии расхода через", .Format = 4, .Unit = "мин", .Kind = 10, .Min = 0, .Max = 30, .Def = 3, .Index = 19},
    {.Name = "Время паузы - солнце начинает влиять при", .Format = 13, .Unit = "Дж/см2", .Kind = 11, .Min = 0, .Max = 200, .Def = 50, .Index = 35},
    {.Name = "Время паузы - солнце влияет до", .Format = 13, .Unit = "Дж/см2", .Kind = 11, .Min = 300, .Max = 2000, .Def = 500, .Index = 37},
    {.Name = "Время паузы - солнце уменьшает на", .Format = 4, .Unit = "%", .Kind = 11, .Min = 0, .Max = 50, .Def = 10, .Index = 39},
    {.Name = "Задание ЕС - солнце начинает влиять при", .Format = 13, .Unit = "Дж/см2", .Kind = 11, .Min = 0, .Max = 200, .Def = 50, .Index = 30},
    {.Name = "Задание ЕС - солнце влияет до", .Format = 13, .Unit = "Дж/см2", .Kind = 11, .Min = 300, .Max = 2000, .Def = 500, .Index = 32},
    {.Name = "Задание ЕС - солнце уменьшает на", .Format = 4, .Unit = "%", .Kind = 11, .Min = 0, .Max = 50, .Def = 0, .Index = 34},
    {.Name = "Время,через которое промыть фильтр", .Format = 15, .Unit = "час:мин", .Kind = 10, .Def = 0, .Index = 41},
    {.Name = "Объем воды,после которого промыть фильтр", .Format = 12, .Unit = "м3", .Kind = 10, .Min = 0, .Max = 300, .Def = 50, .Index = 43},
    {.Name = "Время промывки фильтра", .Format = 4, .Unit = "мин", .Kind = 10, .Min = 0, .Max = 30, .Def = 5, .Index = 40},
};

// Index is the byte offset inside one 26-byte program. Two pairs of rows share bytes 18 and 19,
// and TTimerSalat619::Init raises the read level of the pair that does not fit the controller's
// model. That code addresses the rows by position, so inserting or moving a row here must be
// followed there and in ParamCount.
const ParamSeed kTimer619[] = {
    {.Name = "Программа действует с", .Format = 15, .Unit = "час:мин", .Index = 0},
    {.Name = "Время полива", .Format = 4, .Unit = "мин", .Index = 2},
    {.Name = "Время паузы", .Format = 4, .Unit = "мин", .Index = 3},
    {.Name = "Задано ЕС", .Format = 10, .Unit = "мСм/см", .Index = 4},
    {.Name = "Пропорции А:В:_C:_D", .Format = 5, .Index = 5},
    {.Name = "Задано рН", .Format = 10, .Index = 9},
    {.Name = "Задана Температура", .Format = 4, .Unit = "°C", .Index = 10},
    {.Name = "Коррекция по солнцу", .Format = 4, .Index = 11},
    {.Name = "Дата начала", .Format = 14, .Index = 12},
    {.Name = "Дата окончания", .Format = 14, .Index = 14},
    {.Name = "Включить дождевание в", .Format = 15, .Unit = "час:мин", .Index = 16},
    {.Name = "Номер клапана дождя", .Format = 4, .Index = 18, .AccR = 9, .AccW = 9},
    {.Name = "Клапан дождя включить", .Format = 4, .Unit = "мин", .Index = 19, .AccR = 9, .AccW = 9},
    {.Name = "Клапан 1 включить", .Format = 4, .Unit = "мин", .Index = 18, .AccR = 9, .AccW = 9},
    {.Name = "Клапан 2 включить", .Format = 4, .Unit = "мин", .Index = 19, .AccR = 9, .AccW = 9},
    {.Name = "Дата начала дождевания", .Format = 14, .Index = 20},
    {.Name = "Дата окончания дождевания", .Format = 14, .Index = 22},
};

// Bytes 0 to 23 are laid out as in kTimer619; the end time at 24 and the zone at 26 are added
// behind them, though they are shown near the top. Bytes 18 and 19 have one meaning here, valve
// number and minutes, so no rows need to be switched by model.
const ParamSeed kTimer625[] = {
    {.Name = "Номер зоны полива", .Format = 4, .Unit = "зона", .Index = 26},
    {.Name = "Начало программы в", .Format = 15, .Unit = "час:мин", .Index = 0},
    {.Name = "Окончание программы в", .Format = 15, .Unit = "час:мин", .Index = 24},
    {.Name = "Время полива", .Format = 4, .Unit = "мин", .Index = 2},
    {.Name = "Время паузы", .Format = 4, .Unit = "мин", .Index = 3},
    {.Name = "Задано ЕС", .Format = 10, .Unit = "мСм/см", .Index = 4},
    {.Name = "Пропорции А:В:_C:_D", .Format = 5, .Index = 5},
    {.Name = "Задано рН", .Format = 10, .Index = 9},
    {.Name = "Задана Температура", .Format = 4, .Unit = "°C", .Index = 10},
    {.Name = "Коррекция по солнцу", .Format = 4, .Index = 11},
    {.Name = "Дата начала", .Format = 14, .Index = 12},
    {.Name = "Дата окончания", .Format = 14, .Index = 14},
    {.Name = "Включить дождевание в", .Format = 15, .Unit = "час:мин", .Index = 16},
    {.Name = "Номер клапана дождя", .Format = 4, .Index = 18, .AccR = 9, .AccW = 9},
    {.Name = "Клапан дождя включить", .Format = 4, .Unit = "мин", .Index = 19, .AccR = 9, .AccW = 9},
    {.Name = "Дата начала дождевания", .Format = 14, .Index = 20},
    {.Name = "Дата окончания дождевания", .Format = 14, .Index = 22},
};

// The Index of 30 equals the ColStride of TTimerSalat625, the length of one program in bytes; the
// two must change together.
const ColSeed kTimer625Column[] = {
    {.Name = "Задание", .Index = 30},
};
// clang-format on

constexpr uint8_t kProportionsType = 5;

// Converts `type` at byte `pos` of the image; "~" when it does not fit.
double Convert(TBlock& b, const QString& name, int pos, uint8_t type, uint8_t mode, int col,
               int param, QString& text, const QString& units)
{
    const std::span<uint8_t> image = b.Image();
    // The whole width of the value has to fit, not just its first byte, and the width may depend
    // on the view's byte order setting. This also covers images shorter than the layout. The
    // refusal holds in parse mode too, so an edit of such a cell writes nothing.
    if (pos < 0 || pos + CellByteWidth(type, b.Owner->SwapBytes != 0) > int(image.size())) {
        text = QStringLiteral("~");
        return 0;
    }
    // The codec gets the image itself from pos on, not a copy, so what it writes in parse mode
    // lands in the block's image.
    return ConvertValue(b, name, image.subspan(size_t(pos)), type, mode, col, param, text, units);
}

// One bit of a byte; a bit number beyond the byte reads as off and cannot
// be switched.
double Flag(TBlock& b, const QString& name, int pos, int bit, uint8_t kind, uint8_t mode, int col,
            QString& text)
{
    const std::span<uint8_t> image = b.Image();
    if (pos < 0 || pos >= int(image.size()) || bit < 0 || bit > 7) {
        // The codec gets a local zero byte and the plain format mode, whatever mode was asked for.
        // The cell thus reads as off, and an edit cannot reach a byte outside the image or a
        // neighbouring bit.
        uint8_t zero = 0;
        return ConvertBitFlag(name, &zero, 0, kind, kModeFormat, col, text);
    }
    return ConvertBitFlag(name, &image[size_t(pos)], uint8_t(bit), kind, mode, col, text);
}

// A computed whole number with its units, shown as the codec shows cells.
double Computed(int value, const QString& units, QString& text)
{
    // CellUnits is state shared with the codec and must be set here because this path does not go
    // through ConvertValue. The mode is not looked at either: a computed cell has no single byte
    // behind it, so it is shown but never parsed. With 50 and "%" the text becomes "50 %".
    Cells().CellUnits = units;
    text = QString::number(value);
    if (!units.isEmpty())
        text += QLatin1Char(' ') + units;
    return value;
}

// Builds a table that belongs to one block. TTimerSalat619 changes access levels in its rows by
// model, which in a table shared between blocks would change the rows of other controllers as
// well.
std::vector<TParamDef> OwnCopy(std::span<const ParamSeed> seed)
{
    std::vector<TParamDef> rows;
    rows.reserve(seed.size());
    for (const ParamSeed& s : seed)
        rows.push_back(MakeParamDef(s));
    return rows;
}

// Writes four bytes from pos: the minute of the day, high byte first, then month and day. At 14:30
// the minute is 870, stored as 3 and 102 (3 * 256 + 102). There is no range check, so the caller
// must know that the image reaches pos + 3.
void StampClock(std::span<uint8_t> image, int pos)
{
    // The clock is read once, so that minute, month and day belong to the same moment even around
    // midnight.
    const TDateTime now = Clock::Now();
    const int m = MinuteOfTheDay(now);
    image[size_t(pos)] = uint8_t(m >> 8);
    image[size_t(pos + 1)] = uint8_t(m & 0xFF);
    image[size_t(pos + 2)] = uint8_t(MonthOf(now));
    image[size_t(pos + 3)] = uint8_t(DayOf(now));
}

} // namespace

// Bit 0 of the model byte chooses the format type of flow values: an odd model gives 12, an even
// one 9.
uint8_t FlowTypeOf(uint8_t model) { return (model & 0x01) ? 12 : 9; }

uint8_t SolutionCountOf(uint8_t type)
{
    // The last decimal digit of the type less 3: type 25 gives 2 and type 27 gives 4. A digit
    // below 3 wraps round in the unsigned byte (21 gives 254) and so falls out of the range 2 to
    // 4, as do 8 and 9, and the count becomes 2.
    const uint8_t n = uint8_t(type % 10 - 3);
    return n >= 2 && n <= 4 ? n : 2;
}

std::span<const SensorInfo> Sensors() { return kSensors; }
// A number outside the table is moved to its nearest end: 0 gives the first sensor, too large a
// number the last. Callers therefore get a valid reference without checking first.
const SensorInfo& Sensor(int s) { return kSensors[std::clamp(s, 1, kSensorCount) - 1]; }
QString SensorName(int s) { return QString::fromUtf8(Sensor(s).name); }
QString SensorUnits(int s) { return QString::fromUtf8(Sensor(s).units); }

QString CutToSolutions(const QString& text, int solutions)
{
    // Relies on the text ending in three characters for a solution, such as ":_C". With 2
    // solutions 6 characters go, and "Пропорции _А:_В:_C:_D" becomes "Пропорции _А:_В".
    const int drop = 3 * (4 - std::clamp(solutions, 0, 4));
    // QString::left returns the whole string for a negative length, so a text shorter than the cut
    // must be held at 0. It then comes out empty.
    return text.left(std::max<qsizetype>(0, text.size() - drop));
}

// Manual control outranks the state, and the state outranks the alarm code. The alarm is looked at
// in state 1, and on older controllers also from state 5 up. The result is a class for the cell: 0
// for no irrigation, 1 for manual control or an alarm, 2 for pause, irrigation and the newer
// states that have no text.
double StateText(bool manual, uint8_t state, uint8_t alarm, bool newer, QString& text)
{
    if (manual) {
        text = QStringLiteral("Ручное управление");
        return 1;
    }
    switch (state) {
    case 0: text = QStringLiteral("ПОЛИВА НЕТ"); return 0;
    case 2: text = QStringLiteral("ПАУЗА"); return 2;
    case 3:
    case 4: text = QStringLiteral("ПОЛИВ"); return 2;
    default: break;
    }
    if (newer && state >= 5) {
        text.clear();
        return 2;
    }
    // Codes 1 to 4 are sensor numbers, so 2 names pH1. A code not listed here still gives the
    // general alarm word, so an alarm is not shown as an empty cell.
    if (alarm == 0)
        text = QStringLiteral("Нет воды");
    else if (alarm >= 1 && alarm <= 4)
        text = QStringLiteral("Авария ") + SensorName(alarm);
    else if (alarm == 32)
        text = QStringLiteral("Авария расхода");
    else if (alarm == 64)
        text = QStringLiteral("Нет показаний ЕС");
    else
        text = QStringLiteral("Авария");
    return 1;
}

// Gives the letter and weight of the k-th tap row (k is 1 or 2) from the packed proportions byte
// of the older image. Row multiplies the weight by the common opening time in byte 27.
TapWeight OldTap(int k, uint8_t b, int solutions)
{
    if (solutions <= 2) {
        // A zero byte stands for equal parts: both taps get weight 1 rather than 0, so their times
        // equal the common one.
        if (b == 0)
            return {k == 1 ? 'A' : 'B', 1};
        // Two weights are packed in base 6: a byte of 20 is 3 parts A and 2 parts B (20 / 6 and 20
        // % 6).
        return k == 1 ? TapWeight{'A', b / 6} : TapWeight{'B', b % 6};
    }
    // Four 2-bit weights, A in the lowest bits. Row 23 shows the first
    // non-zero of A..C, row 24 the second non-zero of A..D.
    const int last = k == 1 ? 2 : 3;
    // Counts the non-zero weights passed so far. A byte of 36 holds A 0, B 1, C 2, D 0: the first
    // row finds B with 1, the second C with 2.
    int hits = 0;
    for (int i = 0; i <= last; ++i) {
        const int w = (b >> (2 * i)) & 3;
        if (w != 0 && ++hits == k)
            return {char('A' + i), w};
    }
    // Reached when there are fewer non-zero weights than k asks for. With a byte of 64, where D
    // alone is 1, the first row shows C with 0 and the second D with 1, so the weight of D is not
    // lost.
    return {char('A' + last), (b >> (2 * last)) & 3};
}

// ---- State blocks ----

void THotSalat::Init()
{
    ParamCount = 53;
    ColCount = 1;
    ColStride = 176;
    DataSize = 176;
    WriteLen = 2;
    ShortName = QStringLiteral("Состояние");
    Caption = QStringLiteral("Состояние полива");
}

// The base Init must run first, as it also sets captions and columns and would otherwise overwrite
// the sizes given here. The two rows beyond the base 53 are the controller's own time and date.
void THotSalat619::Init()
{
    THotSalat::Init();
    ParamCount = 55;
    ColStride = 118;
    DataSize = 118;
    WriteLen = 14;
}

double THotSalat::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param >= 1000) {
        if (param == 1000) {
            text = col == 0 ? QStringLiteral("Параметры") : QStringLiteral("Значение");
            return 0;
        }
        // Rows from 1000 up are a second, shorter table over the same data, starting at the flags:
        // 1001 becomes row 32, the irrigation pump. Row 1000 is its heading and has been answered
        // above.
        param = 31 + param % 1000;
    }
    return Row(mode, col, param, text);
}

// Describes both image layouts in one chain: Newer() chooses the offset, and the row number
// chooses name, format and units, or a bit and its kind. Most branches just fill these locals, and
// the end of the method does the conversion. Branches that return early have computed values or
// need a check first. The comparisons use upper bounds, so the order of the branches matters.
double THotSalat::Row(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const bool nw = Newer();
    const auto byte = [&](int pos) { return int(GetByte(uint16_t(pos))); };
    if (param == 0) {
        if (col == 0) {
            text = Owner->DisplayName();
            return 0;
        }
        return StateText(byte(nw ? 13 : 1) != 0, uint8_t(byte(nw ? 21 : 2)),
                         uint8_t(byte(nw ? 22 : 6)), nw, text);
    }
    // ParamCount is 53 or 55 depending on the class, so this check also keeps the clock rows away
    // from the older image, which Init gives 53 rows.
    if (param > ParamCount) {
        text.clear();
        return 0;
    }
    QString name;
    int pos = -1;
    uint8_t type = 4;
    QString units;
    int bit = -1;
    uint8_t kind = 0;
    // The last digit of the controller type is the number of the water valve's bit in the flags
    // byte, used by row 33. It can be 8 or 9, which no byte has; Flag then shows the valve as off.
    const int waterBit = Owner->Id.TypeChar() % 10;
    const int solutions = f_.SolutionCount;
    if (param == 1) {
        name = QStringLiteral("Ручное управление");
        pos = nw ? 13 : 1;
    } else if (param <= 17) {
        const int s = param - 1;
        name = QStringLiteral("Измерено ") + SensorName(s);
        // The newer image has 3 bytes for a sensor, the older one 9. Sensor 1 is read at 35 or 21,
        // sensor 2 at 38 or 30.
        pos = nw ? 3 * s + 32 : 9 * s + 12;
        type = Sensor(s).type;
        units = SensorUnits(s);
    } else if (param <= 20) {
        const int s = param - 17;
        static const int oldPos[] = {25, 34, 43};
        static const int newPos[] = {90, 92, 94};
        name = QStringLiteral("Задано ") + SensorName(s);
        pos = nw ? newPos[s - 1] : oldPos[s - 1];
        type = Sensor(s).type;
        units = SensorUnits(s);
    } else if (param == 21) {
        if (nw) {
            const QString cut = CutToSolutions(QStringLiteral("Пропорции _А:_В:_C:_D"), solutions);
            if (col == 0) {
                text = cut;
                return 0;
            }
            const double v = Convert(*this, cut, 86, kProportionsType, mode, col, param, text, {});
            text = CutToSolutions(text, solutions);
            return v;
        }
        static const char* const names[] = {"Пропорции А:В", "Растворы А:В:C",
                                            "Растворы А:В:C:D"};
        name = QString::fromUtf8(names[std::clamp(solutions, 2, 4) - 2]);
        pos = 19;
        type = uint8_t(4 + std::clamp(solutions, 2, 4));
    } else if (param == 22) {
        name = QStringLiteral("Краны ЕС");
        if (nw) {
            if (col == 0) {
                text = name;
                return 0;
            }
            // A byte of 36 counts as 100 %: 18 gives 50 %. Multiplying before dividing keeps the
            // whole-number result from dropping to 0.
            return Computed(byte(106) * 100 / 36, QStringLiteral("%"), text);
        }
        pos = 27;
        units = QStringLiteral("/8 сек");
    } else if (param == 23 || param == 24) {
        if (nw) {
            name = param == 23 ? QStringLiteral("Кран А") : QStringLiteral("Кран Б");
            if (col == 0) {
                text = name;
                return 0;
            }
            // The tap with the larger share runs for the full common time and the other in
            // proportion to it. With shares 2 and 4 and byte 106 at 18, tap A gets 2 * 18 * 100 /
            // (4 * 36) = 25 % and the other 50 %. Both shares at zero would divide by zero, hence
            // the test of m.
            const int m = std::max(byte(86), byte(87));
            const int share = param == 23 ? byte(86) : byte(87);
            return Computed(m == 0 ? 0 : share * byte(106) * 100 / (m * 36), QStringLiteral("%"),
                            text);
        }
        // The letter comes from the live proportions byte, so even the caption in column 0 may
        // change from one read to the next and must not be kept.
        const TapWeight tap = OldTap(param - 22, uint8_t(byte(19)), solutions);
        name = QStringLiteral("Кран ") + QLatin1Char(tap.letter);
        if (col == 0) {
            text = name;
            return 0;
        }
        return Computed(tap.weight * byte(27), QStringLiteral("/8 сек"), text);
    } else if (param == 25) {
        name = QStringLiteral("Кран pH");
        if (nw) {
            if (col == 0) {
                text = name;
                return 0;
            }
            return Computed(byte(107) * 100 / 36, QStringLiteral("%"), text);
        }
        pos = 36;
        units = QStringLiteral("/8 сек");
    } else if (param == 26 || param == 27) {
        name = param == 26 ? QStringLiteral("Время полива") : QStringLiteral("Время паузы");
        // The two times lie in neighbouring bytes: 29 and 30 in the newer image, 17 and 18 in the
        // older.
        pos = (nw ? 29 : 17) + param - 26;
        units = QStringLiteral("мин");
    } else if (param == 28) {
        name = QStringLiteral("Осталось времени");
        pos = nw ? 23 : 8;
        type = 16;
    } else if (param == 29) {
        name = QStringLiteral("Номер программы");
        pos = nw ? 14 : 7;
    } else if (param == 30) {
        name = QStringLiteral("Клапан дождевания");
        if (col == 0) {
            text = name;
            return 0;
        }
        const int v = byte(nw ? 109 : 173);
        // Outside 1 to 30 the byte names no valve and the cell shows "~". Parsing skips this
        // check; otherwise a cell that shows "~" could not be given a number.
        if (mode != kModeParse && (v < 1 || v > 30)) {
            text = QStringLiteral("~");
            return 0;
        }
        pos = nw ? 109 : 173;
    } else if (param == 31) {
        name = QStringLiteral("Сегодня света ");
        pos = nw ? 4 : 59;
        type = 13;
        units = QStringLiteral("Дж/см2");
    } else if (param <= 35) {
        static const char* const names[] = {"Насос полива", "Клапан воды", "Насос воды", "Авария"};
        static const int bits[] = {0, -1, 1, 1};
        name = QString::fromUtf8(names[param - 32]);
        pos = nw ? 20 : 4;
        bit = param == 33 ? waterBit : bits[param - 32];
        kind = param == 35 ? 2 : 1;
    } else if (param <= 39) {
        name = QStringLiteral("Уровень ") + QString::number(param - 35);
        pos = nw ? 18 : 5;
        bit = param - 36;
        kind = 2;
    } else if (param <= 50) {
        int s;
        if (param <= 42) {
            s = param - 39;
            name = QStringLiteral("Дозатор ") + SensorName(s);
            bit = 0;
            kind = 1;
        } else if (param <= 46) {
            s = param - 42;
            name = SensorName(s) + QStringLiteral(" меньше допуска");
            bit = 4;
            kind = 2;
        } else {
            s = param - 46;
            name = SensorName(s) + QStringLiteral(" больше допуска");
            bit = 5;
            kind = 2;
        }
        // The three groups of rows share one status byte for a sensor: bit 0 the doser, bit 4
        // below and bit 5 above the tolerance. For sensor 1 it is byte 37, right behind the
        // value's place in the newer image, or byte 20, just before it in the older.
        pos = nw ? 34 + 3 * s : 11 + 9 * s;
    } else if (param == 51) {
        name = QStringLiteral("Клапан полива");
        pos = nw ? 16 : 11;
        bit = 0;
        kind = 1;
    } else if (param == 52) {
        name = QStringLiteral("Задана темпер в камере");
        pos = nw ? 112 : 97;
        type = Sensor(9).type;
        units = SensorUnits(9);
    } else if (param == 53) {
        name = QStringLiteral("Задана влажность в камере");
        pos = nw ? 110 : 133;
        type = Sensor(13).type;
        units = SensorUnits(13);
    } else if (param == 54) {
        name = QStringLiteral("Время в контроллере");
        // Offsets 6 and 8 are where SetClock stamps the PC's time and date, so these rows show the
        // new clock from the image as soon as it is stamped.
        pos = 6;
        type = 15;
        units = QStringLiteral("час:мин");
    } else {
        name = QStringLiteral("Дата в контроллере");
        pos = 8;
        type = 14;
    }
    if (col == 0) {
        text = name;
        return 0;
    }
    // A non-zero kind marks a row as a bit; the other rows leave it at 0 and are converted as
    // values.
    if (kind != 0)
        return Flag(*this, name, pos, bit, kind, mode, col, text);
    return Convert(*this, name, pos, type, mode, col, param, text, units);
}

void THotSalat::AddToTree(QStandardItemModel& tree)
{
    auto* root = new QStandardItem(Owner->DisplayName());
    root->setEditable(false);
    root->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
    auto node = [&](QStandardItem* under, int row) {
        QString caption;
        // Asks for column 0, so the tree uses the same captions as the table, including those that
        // depend on the layout or the solution count.
        Row(kModeFormat, 0, row, caption);
        auto* item = new QStandardItem(caption);
        item->setEditable(false);
        item->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        // Packs the cell address in one number, the row in the upper 16 bits and column 1 in the
        // lower: row 5 becomes 0x50001.
        item->setData(uint32_t(row) << 16 | 1u, kTreeDataRole);
        under->appendRow(item);
    };
    node(root, 1);
    struct Group {
        const char* name;
        int first;
        int last;
    };
    // With row 1 placed directly under the root, the groups cover the rows from 2 to ParamCount
    // without a gap. The last group follows ParamCount, so the clock rows appear on controllers
    // that have them.
    const Group groups[] = {
        {"Измерения", 2, 17}, {"Задания", 18, 21}, {"Состояние", 22, int(ParamCount)}};
    for (const Group& g : groups) {
        auto* group = new QStandardItem(QString::fromUtf8(g.name));
        group->setEditable(false);
        group->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        for (int r = g.first; r <= g.last; ++r)
            node(group, r);
        root->appendRow(group);
    }
    // The block hangs below the first top item if there is one and becomes the top item itself in
    // an empty tree. Either way the Qt model takes ownership of the items.
    if (tree.rowCount() > 0)
        tree.item(0)->appendRow(root);
    else
        tree.appendRow(root);
}

void THotSalat619::SetClock(std::function<bool()> stillDue)
{
    ClockCorrection correction;
    correction.question = ClockSyncQuestion(Owner->DisplayName());
    correction.stillDue = std::move(stillDue);
    // The lambda keeps a plain pointer to this block, so the block must still exist when the
    // correction is sent.
    correction.send = [this] {
        // The time is taken when the correction is sent, not when it is prepared, so time spent
        // waiting for an answer does not make the clock late.
        const TDateTime now = Clock::Now();
        const std::span<uint8_t> image = Image();
        image[0] = 128;
        StampClock(image, 6);
        // Gives the year within the century: 2024 + 48 = 2072, and 2072 % 256 = 24.
        image[10] = uint8_t((YearOf(now) + 48) % 256);
        // The clock lies in bytes 6 to 10, beyond the 6 bytes that PostRead sends, so the longer
        // length is set again before this write.
        WriteLen = 14;
        WriteToController(nullptr);
    };
    CorrectClock(*Owner, !Ctx().Switches.mnAutoSynxTime, std::move(correction));
}

// Runs on a fresh image and passes sun values one way: a controller with its own reading fills the
// shared table, and another one is sent the shared values if they are recent. The second way
// changes the image and starts a write.
void THotSalat619::PostRead()
{
    const std::span<uint8_t> img = Image();
    // Byte 51 is the highest one touched below, so a shorter image is left alone.
    if (img.size() < 52)
        return;
    // The sun as sensor 6 shows it; the sum in the record's own value type.
    const uint8_t sunFormat = Sensor(kSunSensor).type;
    const uint8_t sumFormat = WeatherRecordOf(kWeatherSunSum)->format;
    // Bit 0 of byte 3 is among the bits set below when shared values are sent. While it is set the
    // values are not published, which keeps a sent value from coming back as a measurement and
    // renewing its own age. A sun value of zero is not published either.
    if ((img[3] & 1) == 0 && (img[1] != 0 || img[2] != 0)) {
        // The controller measures the sun itself: share its values.
        auto& share = WeatherShare();
        // The bytes are joined high byte first and rescaled from the format of the sensor to that
        // of the weather record. SharedWeatherValue below is given the same two formats for the
        // way back.
        const uint16_t sun = ToWeatherScale(kWeatherSun, sunFormat, uint16_t(img[1] << 8 | img[2]));
        const uint16_t sum = ToWeatherScale(kWeatherSunSum, sumFormat, uint16_t(img[4] << 8 | img[5]));
        share[kWeatherSun].ValueHi = uint8_t(sun >> 8);
        share[kWeatherSun].ValueLo = uint8_t(sun & 0xFF);
        share[kWeatherSun].Time = DataTime;
        share[kWeatherSunSum].ValueHi = uint8_t(sum >> 8);
        share[kWeatherSunSum].ValueLo = uint8_t(sum & 0xFF);
        return;
    }
    // A view that has a data directory shows stored data, so nothing may be written to a
    // controller from it.
    if (!Owner->DataDir.isEmpty())
        return;
    const auto& share = WeatherShare();
    const TDateTime now = Clock::Now();
    // Whole milliseconds, so that a value exactly 3 minutes old counts as old.
    const int64_t ageMs = std::llround((now - share[kWeatherSun].Time) * 86400000.0);
    if (ageMs >= 3 * 60 * 1000)
        return;
    const uint16_t sun = SharedWeatherValue(kWeatherSun, sunFormat);
    const uint16_t sum = SharedWeatherValue(kWeatherSunSum, sumFormat);
    img[1] = uint8_t(sun >> 8);
    img[2] = uint8_t(sun & 0xFF);
    // Bytes 50 and 51 are where the state table reads sensor 6 (3 * 6 + 32). Copying the value
    // there makes the table show what was sent without waiting for the next read; these bytes are
    // not part of the write.
    img[50] = img[1];
    img[51] = img[2];
    img[4] = uint8_t(sum >> 8);
    img[5] = uint8_t(sum & 0xFF);
    img[3] = 0x81;
    // Byte 0 differs between the two writes of this block: 0 with the weather values, 128 with the
    // clock.
    img[0] = 0;
    // Sends bytes 0 to 5 and stops before the clock at byte 6. A longer write would send the
    // controller its own time back as it was at the moment of the read.
    WriteLen = 6;
    WriteToController(nullptr);
    // Back to the length that Init gave, since WriteLen belongs to the block and outlives this
    // call.
    WriteLen = 14;
}

// ---- Controller parameters ----

void TControlSalat::Init()
{
    ParamCount = 25;
    ColCount = 1;
    ColStride = 37;
    DataSize = 37;
    WriteLen = 37;
    FixedRows = 5;
    ShortName = QStringLiteral("Параметры");
    Caption = QStringLiteral("Параметры контроллера");
}

// Row 0 is already a parameter here, not a heading as in the other tables of this group, so rows
// run from 0 to 24. The offsets follow the controller's layout and not the order of display.
double TControlSalat::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    struct RowDef {
        const char* name;
        int pos;
        int type; // 0: the view's FlowValueType
        const char* units;
    };
    static const RowDef rows[25] = {
        {"Количество клапанов", 0, 4, ""},        {"Количество датчиков", 1, 4, ""},
        {"Размер архива", 2, 4, "дней"},          {"Модификация", 3, 4, ""},
        {"Тип контролера", 4, 4, ""},             {"Номер контролера", 10, 4, ""},
        {"Время контроллера", 5, 15, "час:мин"},  {"Дата контроллера", 7, 14, ""},
        {"Авария воды", 11, 4, "сек"},            {"Авария по ЕС", 12, 4, "сек"},
        {"Остановка по аварии", 36, 4, ""},       {"Дождевание при поливе", 23, 4, ""},
        {"Камера-Время форсунок", 28, 4, "сек"},  {"Камера-Пауза форсунок", 24, 16, "м:с"},
        {"Камера-Время нагрева", 29, 4, "сек"},   {"Камера-Пауза в нагреве", 26, 16, "м:с"},
        {"Минимальный расход", 32, 0, "м3"},      {"Максимальный расход", 34, 0, "м3"},
        {"Авария расхода", 30, 4, "сек"},         {"Повтор от аварии расхода", 31, 4, "мин"},
        {"Подготовка раствора", 15, 4, ""},       {"Максимум дозатора", 14, 4, ""},
        {"Равнять А и В", 16, 4, ""},             {"Площадь бака A", 17, 12, "дм2"},
        {"Площадь бака B", 19, 12, "дм2"},
    };
    // The stamp must come before the conversion below: when the edited row is the time or the date
    // itself, the typed value then overwrites the stamp and stands. The size test covers bytes 5
    // to 8, which StampClock does not check.
    if (mode == kModeParse && Image().size() >= 9) {
        // A changed parameter goes to the controller with the PC's time
        // and date.
        StampClock(Image(), 5);
    }
    if (param < 0 || param >= 25) {
        text.clear();
        return 0;
    }
    const RowDef& r = rows[param];
    const QString name = QString::fromUtf8(r.name);
    if (col == 0) {
        text = name;
        return 0;
    }
    // The format of flow limits is not fixed in the table, as it differs between controllers; type
    // 0 takes it from the view.
    const uint8_t type = r.type == 0 ? f_.FlowValueType : uint8_t(r.type);
    return Convert(*this, name, r.pos, type, mode, col, param, text, QString::fromUtf8(r.units));
}

std::span<const ParamSeed> ControlSalat618Rows() { return kControl618; }

void TControlSalat618::Init()
{
    // Must equal the number of rows in kControl618, since rows from 1 up are looked up there.
    ParamCount = 33;
    ColCount = 1;
    ColStride = 60;
    DataSize = 60;
    WriteLen = 60;
    FixedRows = 1;
    ShortName = QStringLiteral("Параметры");
    Caption = QStringLiteral("Параметры контроллера");
    // This table is never changed by the block, so one shared copy does, unlike the owned copy of
    // TTimerSalat619.
    UseParams(SharedParams(kControl618));
}

double TControlSalat618::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Контроллер ") + Owner->DisplayName()
                        : QStringLiteral("Значение");
        return 0;
    }
    return TBlock::GetValue(mode, col, param, text);
}

// ---- Programs ----

void TTimerSalat::Init()
{
    // The image holds the programs one after another, 25 bytes apiece; 750 bytes make 30 programs.
    // ColCount, ColStride and DataSize must stay in step, or the last programs fall outside the
    // image and show "~".
    ParamCount = 15;
    ColCount = kProgramCount;
    ColStride = 25;
    DataSize = 750;
    WriteLen = 750;
    ShortName = QStringLiteral("ПрогПолива");
    Caption = QStringLiteral("Программы Полива");
}

double TTimerSalat::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    struct RowDef {
        const char* name;
        int pos;
        int type; // 0: by the number of solutions
        const char* units;
    };
    static const RowDef rows[15] = {
        {"Программа действует с", 4, 15, "час:мин"},
        {"Время полива", 6, 4, "мин"},
        {"Время паузы", 7, 4, "мин"},
        {"Задано ЕС", 11, 9, "мСм/см"},
        {"", 8, 0, ""},
        {"Задано рН", 13, 11, ""},
        {"Задана Температура", 15, 11, ""},
        {"Коррекция по солнцу", 9, 13, ""},
        {"Дата начала", 0, 14, ""},
        {"Дата окончания", 2, 14, ""},
        {"Включить дождевание в", 21, 15, "час:мин"},
        {"Клапан 1 включить", 23, 4, "мин"},
        {"Клапан 2 включить", 24, 4, "мин"},
        {"Дата начала дождевания", 17, 14, ""},
        {"Дата окончания дождевания", 19, 14, ""},
    };
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Номер програм")
                        : QStringLiteral("Програм N") + QString::number(col);
        return col;
    }
    if (param < 1 || param > 15) {
        text.clear();
        return 0;
    }
    const RowDef& r = rows[param - 1];
    const int solutions = std::clamp<int>(f_.SolutionCount, 2, 4);
    QString name = QString::fromUtf8(r.name);
    uint8_t type = uint8_t(r.type);
    // The proportions row takes its caption and format from the solution count: 2, 3 or 4
    // solutions give types 6, 7 and 8. The clamp above keeps the index within the three names
    // whatever count the view holds.
    if (param == 5) {
        static const char* const names[] = {"Пропорции А:В", "Пропорции А:В:C",
                                            "Пропорции А:В:C:D"};
        name = QString::fromUtf8(names[solutions - 2]);
        type = uint8_t(4 + solutions);
    }
    if (col == 0) {
        text = name;
        return 0;
    }
    // Columns count from 1, programs in the image from 0. The irrigation time of program 3 is at 6
    // + 25 * 2 = byte 56.
    return Convert(*this, name, r.pos + 25 * (col - 1), type, mode, col, param, text,
                   QString::fromUtf8(r.units));
}

void TTimerSalat619::Init()
{
    ParamCount = 17;
    ColCount = kProgramCount;
    ColStride = 26;
    DataSize = 780;
    WriteLen = 780;
    ShortName = QStringLiteral("ПрогПолива");
    Caption = QStringLiteral("Программы Полива");
    // The table has to be in place before the loop below changes it, and it is this block's own
    // copy, so the change stays with this controller.
    Params = DefTable<TParamDef>::Owned(OwnCopy(kTimer619));
    ParamDefCount = 17;
    // Bytes 18 and 19 hold either a rain valve number with its minutes
    // (numbered-valve firmware) or the minutes of valves 1 and 2.
    const bool numbered = Owner->Id.Model & 0x80;
    // The pair of rows that does not match the model has its read level raised from 9 to 50. Both
    // pairs would otherwise show the same two bytes under different meanings. The model's top bit
    // selects positions 14 and 15, the minutes of valves 1 and 2; without it 12 and 13 are taken.
    for (int r : numbered ? std::array{14, 15} : std::array{12, 13})
        Params.at(r)->AccR = 50;
}

double TTimerSalat619::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? Owner->DisplayName() : QStringLiteral("Програм N") + QString::number(col);
        return col;
    }
    const double v = TBlock::GetValue(mode, col, param, text);
    // The cut follows the conversion and touches the text alone, so the returned value and a
    // parsed edit keep the parts of solutions that are not shown. Captions in column 0 are cut by
    // the same rule, so heading and value end at the same solution.
    if (const TParamDef* def = ParamDef(param); def && def->Format == kProportionsType)
        text = CutToSolutions(text, f_.SolutionCount);
    return v;
}

void TTimerSalat625::Init()
{
    ParamCount = 17;
    ColCount = kProgramCount;
    ColStride = 30;
    DataSize = 900;
    WriteLen = 900;
    ShortName = QStringLiteral("ПрогПолива");
    Caption = QStringLiteral("Программы Полива");
    Params = DefTable<TParamDef>::Owned(OwnCopy(kTimer625));
    ParamDefCount = 17;
    // Unlike TTimerSalat619, this block has a column definition too, and its Index carries the
    // program length. Row 0 is left to TBlock::GetValue instead of being built here.
    UseColumns(SharedColumns(kTimer625Column));
    ColDefCount = 1;
}

double TTimerSalat625::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const double v = TBlock::GetValue(mode, col, param, text);
    // Headings are left as TBlock::GetValue gives them; the cut applies to the program cells
    // alone.
    if (col > 0 && param > 0)
        if (const TParamDef* def = ParamDef(param); def && def->Format == kProportionsType)
            text = CutToSolutions(text, f_.SolutionCount);
    return v;
}

std::span<const ParamSeed> TimerSalat619Rows() { return kTimer619; }
std::span<const ParamSeed> TimerSalat625Rows() { return kTimer625; }

// ---- Calibration ----

void TChanelSalat::Init()
{
    // A column is one sensor with a record of 15 bytes; 17 sensors make the 255 bytes.
    ParamCount = 7;
    ColCount = kSensorCount;
    ColStride = 15;
    DataSize = 255;
    WriteLen = 255;
    ShortName = QStringLiteral("Калибровки");
    Caption = QStringLiteral("Калибровка датчиков");
}

double TChanelSalat::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Датчики") : SensorName(col);
        return 0;
    }
    // The last two rows, the alarm delay and the repeat delay, apply to sensors 1 to 5. For the
    // others the cell stays empty, and an edit is dropped before it reaches their bytes.
    if (param < 1 || param > 7 || (param >= 6 && col > 5)) {
        text.clear();
        return 0;
    }
    struct RowDef {
        const char* name;
        int pos;
        int type; // 0: the sensor's own type and units; -1 calibration units
        const char* units;
    };
    static const RowDef rows[7] = {
        {"Калибр значение 1", 0, -1, ""}, {"Эталон 1", 4, 0, ""},
        {"Калибр значение 2", 2, -1, ""}, {"Эталон 2", 6, 0, ""},
        {"Допуск", 8, 0, ""},             {"Время до аварии допуска", 10, 4, "сек"},
        {"Время до повтора после аварии", 11, 4, "мин"},
    };
    const RowDef& r = rows[param - 1];
    const QString name = QString::fromUtf8(r.name);
    if (col == 0) {
        text = name;
        return 0;
    }
    uint8_t type = uint8_t(r.type);
    QString units = QString::fromUtf8(r.units);
    // The raw calibration values are in the unit of the input and not of the sensor: hertz for
    // sensors 1 to 8, millivolts from 9 on. The reference values beside them use the sensor's own
    // format.
    if (r.type == -1) {
        type = 13;
        units = col <= 8 ? QStringLiteral("Гц") : QStringLiteral("мВ");
    } else if (r.type == 0) {
        type = Sensor(col).type;
        units = SensorUnits(col);
    }
    // The tolerance of sensor 3 is at 15 * 2 + 8 = byte 38.
    return Convert(*this, name, 15 * (col - 1) + r.pos, type, mode, col, param, text, units);
}

// ---- Archive ----

bool ArchiveRowOf(int param, ArchiveRow& row)
{
    // Fills the offset within one day's record, the format, the caption and the units. Format 0
    // means the flow format of the view, which Cell puts in later, since this function knows no
    // view.
    const QString hm = QStringLiteral("час:мин");
    const QString m3 = QStringLiteral("м3");
    switch (param) {
    case 1: row = {0, 14, QStringLiteral("Дата"), {}}; return true;
    case 2: row = {2, 17, QStringLiteral("Полив за день"), hm}; return true;
    case 3: row = {4, 0, QStringLiteral("Расход за день"), m3}; return true;
    case 4: row = {6, 13, QStringLiteral("Света за день"), QStringLiteral("Дж/см2")}; return true;
    case 5: row = {20, 17, QStringLiteral("Дождь 1 клапан"), hm}; return true;
    case 6: row = {22, 17, QStringLiteral("Дождь 2 клапан"), hm}; return true;
    case 175: row = {8, 13, QStringLiteral("Дозатор А работал"), QStringLiteral("сек")}; return true;
    case 176: row = {10, 13, QStringLiteral("Дозатор В работал"), QStringLiteral("сек")}; return true;
    case 177: row = {12, 13, QStringLiteral("Дозатор рН работал"), QStringLiteral("сек")}; return true;
    default: break;
    }
    if (param < 7 || param > 174)
        return false;
    // Rows 7 to 174 are 24 hours of 7 rows. Row 50 gives h = 6 and k = 1, the flow between 6 and 7
    // o'clock.
    const int h = (param - 7) / 7;
    const int k = (param - 7) % 7;
    const QString hour =
        QStringLiteral("C ") + QString::number(h) + QStringLiteral(" до ") + QString::number(h + 1);
    // The hourly part starts behind the 24 bytes of daily values and takes 14 bytes an hour, two
    // for a row. Hour 6 starts at 108, so row 50 reads byte 110; the last hour ends before byte
    // 360.
    const int base = 24 + 14 * h;
    if (k == 0)
        row = {base, 17, hour + QStringLiteral(" часа Полив"), hm};
    else if (k == 1)
        row = {base + 2, 0, hour + QStringLiteral(" часа Расход"), m3};
    else
        row = {base + 2 * k, 9, hour + QStringLiteral(" часа Среднее ") + SensorName(k - 1),
               SensorUnits(k - 1)};
    return true;
}

void TArxivSalat::Init()
{
    ParamCount = 177;
    // The number of days comes from the controller's identity. The lower limit keeps one column
    // even when it is 0, the upper one bounds the image that is read.
    ColCount = uint16_t(std::clamp<int>(Owner->Id.Id3, 1, kArchiveMaxDays));
    ColStride = kArchiveDayBytes;
    DataSize = uint16_t(kArchiveDayBytes * ColCount);
    WriteLen = DataSize;
    FixedRows = 2;
    ShortName = QStringLiteral("АрхивПолив");
    Caption = QStringLiteral("Архив Полива");
}

double TArxivSalat::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? QStringLiteral("Номер архива")
                        : QStringLiteral("АРХИВ N") + QString::number(col);
        return col;
    }
    if (col == 0) {
        ArchiveRow row;
        if (!ArchiveRowOf(param, row)) {
            text.clear();
            return 0;
        }
        text = row.name;
        return 0;
    }
    return Cell(mode, col, param, text);
}

// Reads one value of a day's record, with the checks that make unused days and idle hours show "~"
// instead of zeros.
double TArxivSalat::Cell(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    ArchiveRow row;
    if (!ArchiveRowOf(param, row)) {
        text.clear();
        return 0;
    }
    const int day = kArchiveDayBytes * (col - 1);
    const int month = GetByte(uint16_t(day));
    const int dom = GetByte(uint16_t(day + 1));
    // A day whose first two bytes are not a possible month and day counts as unused, and its whole
    // column shows "~", the date row included. The check also applies to parsing, so nothing is
    // entered into such a day.
    if (month < 1 || month > 12 || dom < 1 || dom > 31) {
        text = QStringLiteral("~");
        return 0;
    }
    const uint8_t type = row.type == 0 ? f_.FlowValueType : row.type;
    const double v =
        Convert(*this, row.name, day + row.offset, type, mode, col, param, text, row.units);
    // Zero means nothing happened and is shown as "~", which keeps 24 hours of rows readable. The
    // doser run times in rows 175 to 177 do show their 0, and a parsed 0 is returned as it is.
    if (param <= 174 && v == 0 && mode != kModeParse) {
        text = QStringLiteral("~");
        return 0;
    }
    return v;
}

} // namespace vz::salat
