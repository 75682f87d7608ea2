/*
 * Holds the data that the PC, not the controller, works out or is told about a climate view: which
 * source feeds each circuit, the building figures for the heat balance, and two daily archives.
 * Their images hold little-endian doubles behind the helpers ImageDouble and PutImageDouble. For
 * each past day not yet archived, the archive blocks replay the state archive through block 0, add
 * up every record, turn the sums into means and extremes and save one record. Reading the top-left
 * heading cell starts that update. The energy archive stores measured signals only; its balance
 * rows are computed on reading from those signals and the settings block.
 */
#include "vizirad/views/climate/climate_pc_blocks.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/climate/climate_gather.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climate852_tables.h"
#include "vizirad/views/climate/climview_852u.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace vz {

namespace {

constexpr int32_t kReadOnly = 50;

// ---- Tables ----

// Heat and CO2 sources: 20 circuit rows, 4 CO2 rows, 4 lighting rows. Cfg
// holds the row's zone.
const ParamSeed kWarmGroupRowsSeed[kWarmGroupRows] = {
    {"Зона 1 Контур 1", 25, "теплогруппа", 0, 0, 10, 0, 0, 0, 0, 1, 0, 4, 9},
    {"Зона 1 Контур 2", 25, "теплогруппа", 0, 0, 10, 0, 0, 8, 0, 1, 0, 4, 9},
    {"Зона 1 Контур 3", 25, "теплогруппа", 0, 0, 10, 0, 0, 16, 0, 1, 0, 4, 9},
    {"Зона 1 Контур 4", 25, "теплогруппа", 0, 0, 10, 0, 0, 24, 0, 1, 0, 4, 9},
    {"Зона 1 Контур 5", 25, "теплогруппа", 0, 0, 10, 0, 0, 32, 0, 1, 0, 4, 9},
    {"Зона 2 Контур 1", 25, "теплогруппа", 0, 0, 10, 0, 0, 40, 0, 2, 0, 4, 9},
    {"Зона 2 Контур 2", 25, "теплогруппа", 0, 0, 10, 0, 0, 48, 0, 2, 0, 4, 9},
    {"Зона 2 Контур 3", 25, "теплогруппа", 0, 0, 10, 0, 0, 56, 0, 2, 0, 4, 9},
    {"Зона 2 Контур 4", 25, "теплогруппа", 0, 0, 10, 0, 0, 64, 0, 2, 0, 4, 9},
    {"Зона 2 Контур 5", 25, "теплогруппа", 0, 0, 10, 0, 0, 72, 0, 2, 0, 4, 9},
    {"Зона 3 Контур 1", 25, "теплогруппа", 0, 0, 10, 0, 0, 80, 0, 3, 0, 4, 9},
    {"Зона 3 Контур 2", 25, "теплогруппа", 0, 0, 10, 0, 0, 88, 0, 3, 0, 4, 9},
    {"Зона 3 Контур 3", 25, "теплогруппа", 0, 0, 10, 0, 0, 96, 0, 3, 0, 4, 9},
    {"Зона 3 Контур 4", 25, "теплогруппа", 0, 0, 10, 0, 0, 104, 0, 3, 0, 4, 9},
    {"Зона 3 Контур 5", 25, "теплогруппа", 0, 0, 10, 0, 0, 112, 0, 3, 0, 4, 9},
    {"Зона 4 Контур 1", 25, "теплогруппа", 0, 0, 10, 0, 0, 120, 0, 4, 0, 4, 9},
    {"Зона 4 Контур 2", 25, "теплогруппа", 0, 0, 10, 0, 0, 128, 0, 4, 0, 4, 9},
    {"Зона 4 Контур 3", 25, "теплогруппа", 0, 0, 10, 0, 0, 136, 0, 4, 0, 4, 9},
    {"Зона 4 Контур 4", 25, "теплогруппа", 0, 0, 10, 0, 0, 144, 0, 4, 0, 4, 9},
    {"Зона 4 Контур 5", 25, "теплогруппа", 0, 0, 10, 0, 0, 152, 0, 4, 0, 4, 9},
    {"Зона 1 подача СО2", 25, "генератор", 0, 0, 10, 0, 0, 160, 0, 1, 0, 4, 9},
    {"Зона 2 подача СО2", 25, "генератор", 0, 0, 10, 0, 0, 168, 0, 2, 0, 4, 9},
    {"Зона 3 подача СО2", 25, "генератор", 0, 0, 10, 0, 0, 176, 0, 3, 0, 4, 9},
    {"Зона 4 подача СО2", 25, "генератор", 0, 0, 10, 0, 0, 184, 0, 4, 0, 4, 9},
    {"Зона 1 Досветка", 25, "щит", 0, 0, 10, 0, 0, 192, 0, 1, 0, 4, 9},
    {"Зона 2 Досветка", 25, "щит", 0, 0, 10, 0, 0, 200, 0, 2, 0, 4, 9},
    {"Зона 3 Досветка", 25, "щит", 0, 0, 10, 0, 0, 208, 0, 3, 0, 4, 9},
    {"Зона 4 Досветка", 25, "щит", 0, 0, 10, 0, 0, 216, 0, 4, 0, 4, 9},
};

// Name, Format, Unit, Index (column offset), Cfg, Kind, Min, Max.
const ColSeed kWarmGroupColsSeed[kWarmGroupCols] = {
    {"Источник", 4, "", 0, 0, 0, 0, 10},
    {"Потребление", 25, "м3/час", kWarmGroupStride, 0, 0, 0, 0},
    {"Длина труб", 25, "м", 2 * kWarmGroupStride, 0, 0, 0, 0},
    {"Диаметр труб", 25, "мм", 3 * kWarmGroupStride, 0, 0, 0, 0},
};

// The last number in a row is its byte offset within a zone, in steps of 8. HeatRemoval and the
// energy balance address these rows by position (1 and 2 the areas, 5 the light transmission, 10
// the price), so a moved row would change both the formulas and the meaning of stored data.
const ParamSeed kSettingsRowsSeed[kSettingsRows] = {
    {"Площадь верхнего остекления", 25, "м2", 0, 0, 0, 0, 0, 0},
    {"Площадь бокового остекления", 25, "м2", 0, 0, 0, 0, 0, 8},
    {"Коэфф. теплопровод. крыши", 25, "Вт/м2*°C", 0, 0, 0, 0, 0, 16},
    {"Коэфф. теплопровод. торца", 25, "Вт/м2*°C", 0, 0, 0, 0, 0, 24},
    {"Коэфф. пропускания света", 25, "%", 0, 0, 0, 0, 0, 32},
    {"Коэфф. зашторивания", 25, "%", 0, 0, 0, 0, 0, 40},
    {"Площадь зашторивания", 25, "м2", 0, 0, 0, 0, 0, 48},
    {"Установленная мощность ламп", 25, "МВт", 0, 0, 0, 0, 0, 56},
    {"КПД ламп", 25, "%", 0, 0, 0, 0, 0, 64},
    {"Стоимоть ГКал", 25, "руб", 0, 0, 0, 0, 0, 72},
};

// One column record serves all the zones. Its Index carries the byte size of one zone's settings,
// eight bytes for each row, and so has to follow the row count.
const ColSeed kZoneColumnSeed[1] = {{"Зона", 0, "", kSettingsRows * 8, 0, 0, 0, 0}};

// Climate archive: four heading records, then the eleven statistics.
const ParamSeed kClimArxSeed[15] = {
    {"Дата", 14, ""},
    {"Длительность регистрации ", 13, "ч:м"},
    {"Днем регистрации ", 13, "ч:м"},
    {"Сумма солнечной радиации", 13, "Дж/см2"},
    {"Среднее за сутки", 11, ""},
    {"Среднее днем ", 11, ""},
    {"Среднее ночью ", 11, ""},
    {"Максимум днем", 11, ""},
    {"Время максисмума", 15, ""},
    {"Минимум днем", 11, ""},
    {"Время минимума", 15, ""},
    {"Максимум ночью ", 11, ""},
    {"Время максимума", 15, ""},
    {"Минимум ночью", 11, ""},
    {"Время минимума", 15, ""},
};

// The row number decides where a value comes from. Rows 1 to 3 are the record's date and counts,
// rows 4 to 23 show stored signals 1 to 20 (signal = row - 3), and rows 24 to 29 are computed in
// RowValue and have no place in the image. A row inserted here shifts that whole mapping.
const ParamSeed kEnergySeed[kEnergyRows] = {
    {"Дата", 14, ""},
    {"Длительность регистрации ", 13, "ч:м"},
    {"Днем регистрации ", 13, "ч:м"},
    {"Средняя наружняя температура", 11, "°C"},
    {"Средняя интенсивность", 11, "Вт/м2"},
    {"Накопленное солнце", 11, "Дж/см2"},
    {"Средняя температура воздуха", 11, "°C"},
    {"Средняя влажность", 11, "%"},
    {"Средняя концентрация СО2", 11, "ppm/10"},
    {"Средняя заданная температура", 11, "°C"},
    {"Средняя заданная влажность", 11, "%"},
    {"Средняя заданная концентрация СО2", 11, "ppm/10"},
    {"Средняя температура воздуха днем", 11, "°C"},
    {"Средняя температура воздуха ночью", 11, "°C"},
    {"Минимум рассогласования температуры", 11, "°C"},
    {"Максимум рассогласования температуры", 11, "°C"},
    {"Максимум теплоносителя", 11, "°C"},
    {"Максимум потребления", 11, "МВт"},
    {"Включено освещение", 11, "мин"},
    {"Закрыт экран", 11, "мин"},
    {"Потребленная энергия (по счетчику)", 11, "ГКал"},
    {"Потребленная энергия (по контурам)", 11, "ГКал"},
    {"Итого расчетное потребление", 11, "ГКал"},
    {"Приход энергии от солнца", 11, "ГКал"},
    {"Приход энергии от света", 11, "ГКал"},
    {"Экономия энергии экраном", 11, "ГКал"},
    {"Итого потребление с экраном", 11, "ГКал"},
    {"КПД отопления", 11, "%"},
    {"Итого затрат на обогрев", 11, "руб"},
};

// Value of a state cell without disturbing the caller's cell facts.
double StateCell(TBlock& state, int32_t col, int32_t row, QString* text = nullptr)
{
    // The cell facts, sensor flags and network row are shared by whoever reads a cell, and the
    // nested read below overwrites them. They are copied first and put back afterwards, so a
    // caller in the middle of describing its own cell does not end up with the state cell's units
    // or limits.
    const CellFacts saved = Cells();
    const uint8_t flags = CellSensorFlags();
    const uint16_t netRow = NetMeteoRow();
    QString t;
    const double v = state.Value(kModeFormat, col, row, t);
    Cells() = saved;
    CellSensorFlags() = flags;
    NetMeteoRow() = netRow;
    if (text)
        *text = t;
    return v;
}

// Hours and minutes of a count of one-minute records.
QString CountText(uint16_t count, const QString& units)
{
    // 125 records give "2:05" and then the units: the minutes are padded to two digits, the hours
    // are not.
    return Format(u"%d:%2.2d", int(count / 60), int(count % 60)) + QLatin1Char(' ') + units;
}


// One day of the view's state archive replayed into its state block,
// which gets its live data back when this goes. When the day has a first
// record, `daily` is cleared and dated one minute before the day's end.
class DayReplay {
public:
    // The snapshot has to be taken before the first archived record is read, because that read
    // overwrites the live state. On either early return State() stays null and the daily block
    // keeps its contents, so ComputeDay can give up without having damaged the record loaded in
    // it.
    DayReplay(TBlock& daily, TDateTime day)
    {
        auto* state = dynamic_cast<THotClimate*>(daily.Owner->Blocks[0]);
        if (!state)
            return;
        snapshot_.emplace(*state);
        if (!ReadNextArchived(*state, day))
            return;
        state_ = state;
        daily.SetValid(true);
        // The daily sums are built up inside the image itself, so it must start from zeros.
        daily.ClearData();
        // 23:59 still belongs to the computed day. FirstMissingDay takes the date of this stamp
        // and adds one; with midnight of the next day as the stamp it would skip a day.
        daily.DataTime = day + 1 - 1.0 / 1440;
    }
    // The state block holding the day's first record; null when there is none.
    THotClimate* State() const { return state_; }

private:
    // Optional because the scope can only be opened once block 0 is known to be a THotClimate;
    // until then there is nothing to restore.
    std::optional<BlockReadScope> snapshot_;
    THotClimate* state_ = nullptr;
};

// Ties EndWait to leaving the scope, so an early exit from an update still ends the wait. Copying
// is disabled because a copy would call EndWait a second time.
class WaitScope {
public:
    WaitScope() { BeginWait(); }
    ~WaitScope() { EndWait(); }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

// First day to compute: the day after the last archived record, or 1
// January of the year of `now`.
TDateTime FirstMissingDay(TBlock& block, TDateTime now)
{
    // The archived record is loaded into the block itself and its time read from there. With a
    // last record of 10 March 23:59 the answer is 11 March. Days that had no state records leave
    // nothing in the archive, so when they come last they are tried again on the next update.
    if (Services().LoadArchived(block, kArchiveLast, now) && block.DataTime > 0)
        return DateOf(block.DataTime) + 1;
    return EncodeDate(YearOf(now), 1, 1);
}

} // namespace

// The position in these lists is the signal number under which the statistics are stored, so the
// three lists must keep the same order. The 852S list is the 863 list passed through Row852SOf863:
// 22 becomes 25, 39 becomes 51 and 46 becomes 33.
const std::array<int32_t, kClimArxSignals> kStatSignals = {1, 13, 21, 22, 39, 41, 46};
const std::array<int32_t, kClimArxSignals> kStatSignals864 = {1, 13, 21, 27, 54, 56, 62};
const std::array<int32_t, kClimArxSignals> kStatSignals852S = {1, 13, 21, 25, 51, 53, 33};

// The default covers the 864 layout and both 852U layouts, which share the 864 row numbers.
const std::array<int32_t, kClimArxSignals>& StatSignalsOf(const HotLayout& layout)
{
    switch (layout.Model) {
    case HotModel::V863: return kStatSignals;
    case HotModel::S852: return kStatSignals852S;
    default: return kStatSignals864;
    }
}

// Translates an 863 state row to the 852S numbering. Whole ranges move by a fixed step, so 57
// becomes 65 and 131 becomes 139, while rows 21 to 27 and 45 to 48 are scattered and listed
// singly. Rows 28 and 37 and numbers outside the table give 0, which the energy computation takes
// as a row without a value.
int32_t Row852SOf863(int32_t row)
{
    if (row >= 1 && row <= 20)
        return row;
    if (row >= 29 && row <= 36)
        return row + 12;
    if (row >= 38 && row <= 44)
        return row + 12;
    if (row >= 49 && row <= 188)
        return row + 8;
    switch (row) {
    case 21: return 21;
    case 22: return 25;
    case 23: return 39;
    case 24: return 38;
    case 25: return 40;
    case 26: return 37;
    case 27: return 36;
    case 45: return 26;
    case 46: return 33;
    case 47: return 35;
    case 48: return 34;
    default: return 0;
    }
}

// Entry n - 1 describes signal n: the 863 state row it reads and how the day's values are
// combined. The position also fixes where the signal lies in the archive record and on which row
// it is shown, so entries cannot be reordered without misreading stored days. One state row may
// feed several signals, as row 57 does for both a minimum and a maximum.
const std::array<EnergySignal, kEnergySignals> kEnergySignalTable = {{
    {1, kAggMean},       {2, kAggMean},      {12, kAggMax},        {21, kAggMean},
    {22, kAggMean},      {27, kAggMean},     {39, kAggMean},       {41, kAggMean},
    {44, kAggMean},      {21, kAggDayMean},  {21, kAggNightMean},  {57, kAggMinNonZero},
    {57, kAggMax},       {49, kAggMax},      {131, kAggMax},       {186, kAggDailySum},
    {162, kAggDailySum}, {131, kAggDailySum}, {131, kAggDailySum}, {132, kAggDailySum},
}};

// Maps an 863 row to its number in the 864 table, for the rows the energy signals use. Row 57
// becomes 76 and row 131 becomes 150; a row not listed keeps its number, as the controller-wide
// rows 1, 2 and 12 do. A new signal on a row that moved needs a case here.
int32_t EnergyStateRow(int32_t stateRow, bool variant864)
{
    if (!variant864)
        return stateRow;
    switch (stateRow) {
    case 22: return 27;
    case 27: return 36;
    case 39: return 58;
    case 41: return 60;
    case 44: return 63;
    case 49: return 68;
    case 57: return 76;
    case 131: return 150;
    case 132: return 151;
    case 162: return 181;
    case 186: return 205;
    default: return stateRow;
    }
}

// Unlike the overload above, this one takes a signal number from 1 to 20, not a state row. It
// looks up the 863 row and translates it for the layout; 0 means there is nothing to read.
int32_t EnergyStateRow(const HotLayout& layout, int32_t signal)
{
    if (signal < 1 || signal > kEnergySignals)
        return 0;
    const int32_t row = kEnergySignalTable[size_t(signal - 1)].StateRow;
    switch (layout.Model) {
    case HotModel::V863: return row;
    case HotModel::V864: return EnergyStateRow(row, true);
    case HotModel::U852:
    case HotModel::U852V864:
        // The lighting time counts the 50 % supplementary light.
        return signal == 16 ? 142 : EnergyStateRow(row, true);
    case HotModel::S852: return Row852SOf863(row);
    }
    return row;
}

// Builds the number byte by byte from the highest address down, so the stored order is
// little-endian whatever the host or the controller's SwapBytes says. 1.0 is stored as six zero
// bytes, then F0 and 3F. Copying the bits avoids reading a double from an unaligned place. A
// position that does not leave eight bytes gives 0, which the display treats as no value.
double ImageDouble(const TBlock& block, int64_t pos)
{
    const auto image = block.Image();
    if (pos < 0 || pos + 8 > int64_t(image.size()))
        return 0;
    uint64_t bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = bits << 8 | image[size_t(pos + k)];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Writes the byte order that ImageDouble reads. A value that would not fit wholly inside the image
// is dropped without a sign to the caller.
void PutImageDouble(TBlock& block, int64_t pos, double value)
{
    const auto image = block.Image();
    if (pos < 0 || pos + 8 > int64_t(image.size()))
        return;
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int k = 0; k < 8; ++k)
        image[size_t(pos + k)] = uint8_t(bits >> (8 * k));
}

// ---- TWarmGroupConfig ----

void TWarmGroupConfig::Init()
{
    // The columns lie one after another in the image, each kWarmGroupStride bytes long, and
    // DataSize has to cover all of them: Cell gives 0 for anything beyond the image. Both transfer
    // lengths are set to zero.
    ParamCount = kWarmGroupRows;
    ColCount = kWarmGroupCols;
    ColStride = kWarmGroupStride;
    DataSize = kWarmGroupCols * kWarmGroupStride;
    WriteLen = 0;
    ReadLen = 0;
    FixedRows = 1;
    ShortName = Msg(602);
    Caption = Msg(603);
    UseParams(SharedParams(kWarmGroupRowsSeed));
    UseColumns(SharedColumns(kWarmGroupColsSeed));
    Translatable = ParamCount;
}

// Rows 1 to 20 are the circuits, five to a zone, rows 21 to 24 the CO2 feeds and rows 25 to 28 the
// lighting. Row 3 of column 2 starts 16 bytes into the second column. A cell outside the table
// reads as 0.
double TWarmGroupConfig::Cell(int32_t col, int32_t row) const
{
    if (col < 1 || col > kWarmGroupCols || row < 1 || row > kWarmGroupRows)
        return 0;
    return ImageDouble(*this, int64_t(col - 1) * kWarmGroupStride + int64_t(row - 1) * 8);
}

void TWarmGroupConfig::SetCell(int32_t col, int32_t row, double value)
{
    if (col < 1 || col > kWarmGroupCols || row < 1 || row > kWarmGroupRows)
        return;
    PutImageDouble(*this, int64_t(col - 1) * kWarmGroupStride + int64_t(row - 1) * 8, value);
}

// Gives 2 for a row that belongs to a zone the controller does not have. With two zones these are
// rows 11 to 20, 23, 24, 27 and 28. The answer is also left in the shared cell facts.
uint8_t TWarmGroupConfig::ParamState(int32_t col, int32_t param)
{
    uint8_t state = 1;
    if (col > ColCount || param > ParamCount)
        state = 2;
    else if (const TParamDef* def = ParamDef(param); def && def->Cfg > Owner->ZoneCount)
        state = 2;
    Cells().CellState = state;
    return state;
}

double TWarmGroupConfig::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0 || col == 0)
        return TBlock::GetValue(mode, col, param, text);
    const TParamDef* def = ParamDef(param);
    const TColDef* cd = ColDef(col);
    if (!def || !cd) {
        text.clear();
        return 0;
    }
    CellFacts& f = Cells();
    f.CellState = def->Cfg > Owner->ZoneCount ? 2 : 1;
    // In the source column the unit depends on the row, since a circuit is fed by a heat group,
    // CO2 by a generator and lighting by a panel. The other columns have one unit for all rows.
    const QString units = col == 1 ? def->Unit : cd->Unit;
    const int64_t offset = int64_t(col - 1) * kWarmGroupStride + int64_t(param - 1) * 8;
    const auto image = Image();
    // The type is fixed at 25 for every column, although the source column's record names format
    // 4, because all cells of the image are doubles.
    f.CellType = 25;
    f.CellUnits = units;
    f.CellMin = cd->Min;
    f.CellMax = cd->Max;
    const double v = ConvertValue(*this, def->Name, image.subspan(size_t(offset)), 25, mode, col,
                                  0, text, units);
    // Set once more after the conversion, so that the state the caller sees depends on the row's
    // zone and not on what the conversion left in the shared facts.
    f.CellState = def->Cfg > Owner->ZoneCount ? 2 : 1;
    return v;
}

// Zone 2, circuit 3 is row 8. The zone must be 1 to 4 and the circuit 1 to 5: zone 5, circuit 1
// would come out as row 21, which is a CO2 row and not a circuit.
double TWarmGroupConfig::PipeLength(int32_t zone, int32_t circuit) const
{
    return Cell(3, (zone - 1) * 5 + circuit);
}

double TWarmGroupConfig::PipeDiameter(int32_t zone, int32_t circuit) const
{
    return Cell(4, (zone - 1) * 5 + circuit);
}

// Raises `max` to the highest held water temperature among the zone's circuits that are assigned
// to the heat group, and sets `text` along with it. The caller keeps one `max` over several zones,
// so it is only ever raised here. False means that a circuit matched but its state cannot be used;
// a zone with no circuit on the group gives true and changes nothing.
bool TWarmGroupConfig::MaxHeatDemand(uint16_t zone, uint16_t group, double& max, QString& text)
{
    TBlock* state = Owner->Blocks[0];
    const HotLayout& layout = HotLayoutOf(*Owner);
    for (int c = 1; c <= 5; ++c) {
        if (RoundHalfEven(Cell(1, (zone - 1) * 5 + c)) != group)
            continue;
        if (!state)
            return false;
        // With fresh data required, a view opened on a data directory does not count.
        if (DemandNeedsFreshData) {
            if (!Owner->DataDir.isEmpty())
                return false;
            // Whole minutes between the data and now, truncated.
            const int64_t ms =
                RoundHalfEven(std::abs(Clock::Now() - state->DataTime) * 86400000.0);
            // The difference is rounded to milliseconds first, so that six full minutes held as a
            // slightly smaller fraction do not truncate to five. Data 5 min 59 s old passes and
            // data 6 min old does not. The difference is absolute, so a stamp in the future is
            // judged the same way.
            if (ms / 60000 > 5)
                return false;
        }
        QString t;
        const double v = StateCell(*state, zone, layout.HeldWaterRows[size_t(c - 1)], &t);
        if (v > max) {
            max = v;
            text = t;
        }
    }
    return true;
}

// The CO2 rows follow the 20 circuit rows, so zone 3 is row 23; zones above 4 would land on the
// lighting rows. The state row comes from the gathering table because families number it
// differently, and some have no such row. In that case, or without a state block, `max` and `text`
// stay as they were. The age of the data plays no part here.
void TWarmGroupConfig::MaxCO2Demand(uint16_t zone, uint16_t generator, double& max, QString& text)
{
    if (RoundHalfEven(Cell(1, 20 + zone)) != generator)
        return;
    TBlock* state = Owner->Blocks[0];
    const int32_t row = GatheredRow(*Owner, Gathered::Co2Request);
    if (!state || row == 0)
        return;
    QString t;
    const double v = StateCell(*state, zone, row, &t);
    if (v > max) {
        max = v;
        text = t;
    }
}

// ---- TSettings_VQ ----

TSettings_VQ::TSettings_VQ(TFController& owner)
    : TSettings_VQ(owner, kSettingsRowsSeed, kZoneColumnSeed)
{
}

TSettings_VQ::TSettings_VQ(TFController& owner, std::span<const ParamSeed> rows,
                           std::span<const ColSeed> column)
    : TBlock(owner), rows_(rows), column_(column)
{
}

// The layout follows the length of the row table, which differs between controller models: each
// row takes eight bytes in a zone, even one whose value is only a 16-bit word. Setting and
// SetSetting use the same stride.
void TSettings_VQ::Init()
{
    ParamCount = uint16_t(rows_.size());
    ColCount = kSettingsCols;
    ColStride = uint16_t(rows_.size() * 8);
    DataSize = uint16_t(kSettingsCols * rows_.size() * 8);
    WriteLen = 0;
    FixedRows = 1;
    ShortName = Msg(604);
    Caption = Msg(605);
    UseParams(SharedParams(rows_));
    UseColumns(SharedColumns(column_));
    ColDefCount = 1;
    Translatable = ParamCount;
}

// A row of format 25 is a little-endian double; any other is a signed 16-bit word in the
// controller's byte order. The bytes 01 2C give 300 without SwapBytes and 11265 with it. An
// unknown zone or row gives 0, and so drops out of the formulas as a zero factor.
double TSettings_VQ::Setting(int32_t zone, int32_t row) const
{
    if (zone < 1 || zone > kSettingsCols || row < 1 || size_t(row) > rows_.size())
        return 0;
    const ParamSeed& r = rows_[size_t(row - 1)];
    const int64_t at = int64_t(zone - 1) * int64_t(rows_.size() * 8) + r.Index;
    if (r.Format == 25)
        return ImageDouble(*this, at);
    const auto image = Image();
    if (at < 0 || at + 2 > int64_t(image.size()))
        return 0;
    const uint8_t a = image[size_t(at)];
    const uint8_t b = image[size_t(at) + 1];
    return int16_t(Owner->SwapBytes ? uint16_t(a | b << 8) : uint16_t(a << 8 | b));
}

// The counterpart of Setting and must store each row in the form Setting reads. A word row takes
// whole numbers only, so 2.6 is stored as 3, and the value has to lie within -32768 to 32767.
void TSettings_VQ::SetSetting(int32_t zone, int32_t row, double value)
{
    if (zone < 1 || zone > kSettingsCols || row < 1 || size_t(row) > rows_.size())
        return;
    const ParamSeed& r = rows_[size_t(row - 1)];
    const int64_t at = int64_t(zone - 1) * int64_t(rows_.size() * 8) + r.Index;
    if (r.Format == 25) {
        PutImageDouble(*this, at, value);
        return;
    }
    const auto image = Image();
    if (at < 0 || at + 2 > int64_t(image.size()))
        return;
    const uint16_t w = uint16_t(int16_t(std::lround(value)));
    image[size_t(at)] = Owner->SwapBytes ? uint8_t(w & 0xFF) : uint8_t(w >> 8);
    image[size_t(at) + 1] = Owner->SwapBytes ? uint8_t(w >> 8) : uint8_t(w & 0xFF);
}

namespace clim852u {

namespace {
// This zone size stands for 13 rows of eight bytes. Init derives the column stride from the length
// of the 852U's row table, so the two have to be changed together.
const ColSeed kZoneColumn852U[1] = {{"Зона", 0, "", 13 * 8, 0, 0, 0, 0}};
} // namespace

TSettings_VQ::TSettings_VQ(TFController& owner)
    : vz::TSettings_VQ(owner, Settings852UTable(), kZoneColumn852U)
{
}

} // namespace clim852u

// Heat lost through roof and side glazing less the sun let in through the roof, in megawatts. With
// 1000 m2 of roof at 6 W/m2*°C, 200 m2 of sides at 5, 20 degrees of difference, 70 % transmission
// and 100 W/m2 of sun, this is 120000 + 20000 - 70000 = 70000 W, or 0.07. When the sun brings in
// more than is lost the result is 0, not a negative demand.
double TSettings_VQ::HeatRemoval(int32_t zone, double deltaT, double sun) const
{
    const double r1 = Setting(zone, 1);
    const double r2 = Setting(zone, 2);
    const double r3 = Setting(zone, 3);
    const double r4 = Setting(zone, 4);
    const double r5 = Setting(zone, 5);
    const double result =
        (r3 * r1 * deltaT + deltaT * (r4 * r2) - r5 * (r1 * sun) / 100) / 1000000;
    return result < 0 ? 0 : result;
}

// ---- TBlArxPC_VQ ----

void TBlArxPC_VQ::Init()
{
    ParamCount = kClimArxRows;
    ColCount = uint16_t(std::clamp<int>(Owner->ZoneCount, 1, kClimArxZones));
    ColStride = kClimArxZoneSize;
    // The record size does not depend on the zone count, so only the number of columns shown
    // changes with it.
    DataSize = kClimArxDataSize;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = Msg(261);
    Caption = Msg(262);
    UseParams(SharedParams(kClimArxSeed));
    // There are far fewer definitions than rows: four for the heading rows and eleven that repeat
    // for each signal. GetValue folds a row number onto them.
    ParamDefCount = 15;
    Translatable = 15;
}

// The first 8 bytes are kept for the counts and the sun sum; then come the zones, each with its
// signals of 88 bytes, eleven doubles. Zone 1, signal 2, statistic 3 lies at 8 + 88 + 16 = 112.
// The statistics are 1 to 3 the means of all, day and night, 4 to 7 the day's maximum and minimum
// each followed by its time, and 8 to 11 the same for the night.
double TBlArxPC_VQ::Stat(int32_t zone, int32_t signal, int32_t stat) const
{
    if (zone < 1 || zone > kClimArxZones || signal < 1 || signal > kClimArxSignals || stat < 1 ||
        stat > kClimArxStats)
        return 0;
    return ImageDouble(*this, 8 + int64_t(zone - 1) * kClimArxZoneSize + (signal - 1) * 88 +
                                  (stat - 1) * 8);
}

void TBlArxPC_VQ::SetStat(int32_t zone, int32_t signal, int32_t stat, double value)
{
    if (zone < 1 || zone > kClimArxZones || signal < 1 || signal > kClimArxSignals || stat < 1 ||
        stat > kClimArxStats)
        return;
    PutImageDouble(*this,
                   8 + int64_t(zone - 1) * kClimArxZoneSize + (signal - 1) * 88 + (stat - 1) * 8,
                   value);
}

// These three words are low byte first whatever the controller's byte order, because PutU16 writes
// them that way.
uint16_t TBlArxPC_VQ::RecordCount() const { return uint16_t(GetByte(0) | GetByte(1) << 8); }
uint16_t TBlArxPC_VQ::DayCount() const { return uint16_t(GetByte(2) | GetByte(3) << 8); }
uint16_t TBlArxPC_VQ::SunSum() const { return uint16_t(GetByte(4) | GetByte(5) << 8); }

namespace {
void PutU16(TBlock& block, int pos, uint16_t v)
{
    const auto image = block.Image();
    if (size_t(pos) + 2 <= image.size()) {
        image[size_t(pos)] = uint8_t(v & 0xFF);
        image[size_t(pos) + 1] = uint8_t(v >> 8);
    }
}
} // namespace

// Works at most once per calendar day. LastUpdate is set before the loop, so another call while it
// runs returns at once. Today is left out because its records are not complete. A day without
// state records is passed over and nothing is saved for it.
void TBlArxPC_VQ::DailyUpdate(TDateTime now)
{
    if (LastUpdate > 0 && DateOf(LastUpdate) == DateOf(now))
        return;
    LastUpdate = now;
    WaitScope wait;
    const TDateTime today = DateOf(now);
    for (TDateTime day = FirstMissingDay(*this, now); day < today; day += 1) {
        if (ComputeDay(day))
            SaveToArchive();
    }
}

bool TBlArxPC_VQ::ComputeDay(TDateTime day)
{
    DayReplay replay(*this, day);
    THotClimate* state = replay.State();
    if (!state)
        return false;
    const int zones = ColCount;
    const auto& statRows = StatSignalsOf(state->Layout());
    for (int z = 1; z <= zones; ++z) {
        for (int s = 1; s <= kClimArxSignals; ++s) {
            // Zero cannot be the starting value of an extreme: with outdoor readings of -12 and -5
            // the maximum would stay at 0 instead of -5. The starting values lie outside the
            // expected readings, and a place that still holds one at the end had no reading. The
            // method holds for values between -1000 and 1000.
            SetStat(z, s, 4, -1000);
            SetStat(z, s, 8, -1000);
            SetStat(z, s, 6, 1000);
            SetStat(z, s, 10, 1000);
        }
    }
    uint16_t records = 0;
    uint16_t dayRecords = 0;
    uint16_t sun = 0;
    // DayReplay has already read the first record into the state block, so the body has to run
    // before the next read or that record would be lost.
    do {
        const bool isDay = state->IsDay();
        if (isDay)
            ++dayRecords;
        // Row 12 is controller-wide, so column 1 is enough. Only daytime records from 13:00 on
        // count, and the highest of them is kept; a higher figure standing earlier in the day does
        // not enter the sum.
        if (isDay && HourOf(state->DataTime) > 12)
            sun = uint16_t(std::max<int64_t>(sun, RoundHalfEven(StateCell(*state, 1, 12))));
        ++records;
        const TDateTime when = state->DataTime;
        for (int z = 1; z <= zones; ++z) {
            for (int s = 1; s <= kClimArxSignals; ++s) {
                const double v = StateCell(*state, z, statRows[size_t(s - 1)]);
                SetStat(z, s, 1, Stat(z, s, 1) + v);
                const int first = isDay ? 2 : 3;
                // The extremes start at statistic 4 by day and 8 by night; the time of the maximum
                // is one further, the minimum two and its time three. A night minimum thus goes to
                // 10 and its time to 11.
                const int maxStat = isDay ? 4 : 8;
                SetStat(z, s, first, Stat(z, s, first) + v);
                // A zero is taken as no reading for the extremes, although it does count in the
                // means, which are divided by the number of records.
                if (v != 0 && v > Stat(z, s, maxStat)) {
                    SetStat(z, s, maxStat, v);
                    SetStat(z, s, maxStat + 1, when);
                }
                if (v != 0 && v < Stat(z, s, maxStat + 2)) {
                    SetStat(z, s, maxStat + 2, v);
                    SetStat(z, s, maxStat + 3, when);
                }
            }
        }
    } while (ReadNextArchived(*state, day));

    PutU16(*this, 0, records);
    PutU16(*this, 2, dayRecords);
    PutU16(*this, 4, sun);
    for (int z = 1; z <= zones; ++z) {
        for (int s = 1; s <= kClimArxSignals; ++s) {
            // Until here statistics 1 to 3 are plain sums. Each has its own divisor and its own
            // guard: a day recorded only in daylight has no night records, and its night mean
            // stays 0.
            if (records != 0)
                SetStat(z, s, 1, Stat(z, s, 1) / records);
            if (dayRecords != 0)
                SetStat(z, s, 2, Stat(z, s, 2) / dayRecords);
            if (records > dayRecords)
                SetStat(z, s, 3, Stat(z, s, 3) / (records - dayRecords));
            // An untouched starting value becomes 0, which GetValue shows as an empty cell.
            for (int k : {4, 8})
                if (Stat(z, s, k) == -1000)
                    SetStat(z, s, k, 0);
            for (int k : {6, 10})
                if (Stat(z, s, k) == 1000)
                    SetStat(z, s, k, 0);
        }
    }
    return true;
}

// Reading cell 0, 0 brings the archive up to date first, so the block may hold another day
// afterwards. In the other cells a value of 0 leaves the text empty.
double TBlArxPC_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        if (col == 0)
            DailyUpdate(Clock::Now());
        return TBlock::GetValue(mode, col, param, text);
    }
    CellFacts& f = Cells();
    if (param < 1 || param > kClimArxRows) {
        text.clear();
        return 0;
    }
    // From row 5 on, the rows run through eleven statistics for one signal and then go to the
    // next. Row 20 is 15 past the start, which gives signal 2, statistic 5 and definition 9, the
    // time of the daytime maximum.
    const int record = param <= 4 ? param : 5 + (param - 5) % kClimArxStats;
    const int signal = param <= 4 ? 0 : (param - 5) / kClimArxStats + 1;
    const int stat = param <= 4 ? 0 : (param - 5) % kClimArxStats + 1;
    const TParamDef* def = ParamDef(record);
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        if (signal > 0) {
            auto* state = dynamic_cast<THotClimate*>(Owner->Blocks[0]);
            // The layout for a missing state block only keeps the reference valid; the signal name
            // is then empty and the caption is the statistic's name alone.
            const auto& statRows = StatSignalsOf(state ? state->Layout() : HotLayoutFor(false));
            const TParamDef* sdef =
                state ? state->ParamDef(statRows[size_t(signal - 1)]) : nullptr;
            text = (sdef ? sdef->Name : QString()) + QLatin1Char(' ') + def->Name;
        } else {
            text = def->Name;
        }
        return 0;
    }
    f.CellWriteLevel = kReadOnly;
    f.CellReadLevel = 9;
    text.clear();
    switch (param) {
    case 1:
        text = DateToStr(DataTime);
        return DataTime;
    case 2:
        text = CountText(RecordCount(), def->Unit);
        return RecordCount();
    case 3:
        text = CountText(DayCount(), def->Unit);
        return DayCount();
    case 4:
        text = IntToStr(SunSum()) + QLatin1Char(' ') + def->Unit;
        return SunSum();
    default: break;
    }
    const double v = Stat(col, signal, stat);
    if (v == 0)
        return 0;
    // The stored time is a full date and time. The text shows the clock time, while the number
    // returned is in hours, so 18:30 returns 18.5.
    if (def->Format == 15) {
        text = FormatDateTime(u"hh:nn", v);
        return TimeOf(v) * 24;
    }
    text = Format(u"%3.1f", v);
    return v;
}

// ---- TBlArxPC_VQ of the 852U ----

namespace clim852u {

namespace {
constexpr int kSignalFirstRow = 9;
constexpr int kStatNames = 5;
} // namespace

void TBlArxPC_VQ::Init()
{
    ParamCount = kArxRows;
    // As many columns as there are zones with sums. The signal statistics cover fewer zones, so in
    // the last columns those rows can be empty while the sums are shown.
    ColCount = uint16_t(std::clamp<int>(Owner->ZoneCount, 1, k852UZoneSums));
    ColStride = kArxStride;
    DataSize = k852UDailySize;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = Msg(261);
    Caption = Msg(262);
    UseParams(SharedParams(ClimArx852UTable()));
    ParamDefCount = uint16_t(ClimArx852UTable().size());
    Translatable = ParamDefCount;
}

double TBlArxPC_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // The first rows are read by the common code, which takes the two counts and the sun sum from
    // bytes 0 to 5. The 852U's record has to keep them there although the rest of it is laid out
    // differently.
    if (param <= 4)
        return vz::TBlArxPC_VQ::GetValue(mode, col, param, text);
    if (param > kArxRows) {
        text.clear();
        return 0;
    }
    // From row 9 on, five statistics repeat for each signal. Row 16 is 7 past the start, so it is
    // signal 2, statistic 3, named by definition 11. Rows 5 to 8 get signal 0 and use their own
    // definitions.
    const int signal = param >= kSignalFirstRow ? (param - kSignalFirstRow) / kStatNames + 1 : 0;
    const int stat = param >= kSignalFirstRow ? (param - kSignalFirstRow) % kStatNames + 1 : 0;
    const TParamDef* def = ParamDef(signal > 0 ? kSignalFirstRow + stat - 1 : param);
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        if (signal > 0) {
            TBlock* state = Owner->Blocks[0];
            const TParamDef* sdef =
                state ? state->ParamDef(k852UStatSignals[size_t(signal - 1)]) : nullptr;
            text = (sdef ? sdef->Name : QString()) + QLatin1Char(' ') + def->Name;
        } else {
            text = def->Name;
        }
        return 0;
    }
    CellFacts& f = Cells();
    f.CellWriteLevel = kReadOnly;
    f.CellReadLevel = 9;
    text.clear();
    if (col > k852UZoneSums)
        return 0;
    const auto image = std::span<const uint8_t>(Image());
    // Each zone has 40 bytes of sums, of which these rows show the first four doubles. Row 7 of
    // zone 2 lies 40 + 16 bytes past the start of the sums.
    if (param <= 8) {
        const double v =
            Daily852UImageDouble(image, k852USumFirst + 40 * (col - 1) + 8 * (param - 5));
        if (param <= 6) {
            text = FloatToStr(v) + def->Unit;
        } else {
            // Limiting the minutes keeps the conversion to int in range for a damaged record. 135
            // minutes show as "02:15"; the number returned is the stored one, neither rounded nor
            // limited.
            const int minutes = int(std::clamp(std::nearbyint(v), 0.0, 100000.0));
            text = Format(u"%2.2d:%2.2d", minutes / 60, minutes % 60);
        }
        return v;
    }
    // Signal statistics are kept for the first four zones only.
    if (col > k852UStatZones)
        return 0;
    // A signal takes 40 bytes, five doubles, and a zone 440, which is room for eleven signals.
    const double v = Daily852UImageDouble(
        image, k852UStatFirst + 440 * (col - 1) + 40 * (signal - 1) + 8 * (stat - 1));
    if (v != 0)
        text = Format(u"%3.1f", v);
    return v;
}

// Here the adding up is done by Daily852U: each archived minute is packed into one record and
// handed to it, and the finished image replaces that of the block. The vectors in a record count
// zones from 0, the state block's columns from 1.
bool TBlArxPC_VQ::ComputeDay(TDateTime day)
{
    DayReplay replay(*this, day);
    THotClimate* state = replay.State();
    if (!state)
        return false;
    const int zones = std::clamp<int>(Owner->ZoneCount, 1, k852UZoneSums);
    // The order of these rows is the order in which Daily852U receives them in Extra, so it may
    // only be changed on both sides.
    static constexpr std::array<int32_t, 4> kExtraRows = {66, 67, 142, 143};
    Daily852U daily(zones);
    do {
        Daily852URecord r;
        r.Day = state->IsDay();
        r.Hour = HourOf(state->DataTime);
        r.Sun = StateCell(*state, 1, 12);
        r.Signals.resize(size_t(zones));
        r.Extra.resize(size_t(zones));
        for (int z = 1; z <= zones; ++z) {
            for (int s = 0; s < k852USignals; ++s)
                r.Signals[size_t(z - 1)][size_t(s)] = StateCell(*state, z, k852UStatSignals[size_t(s)]);
            for (size_t k = 0; k < kExtraRows.size(); ++k)
                r.Extra[size_t(z - 1)][k] = StateCell(*state, z, kExtraRows[k]);
        }
        daily.Add(r);
    } while (ReadNextArchived(*state, day));
    daily.Finish();

    const std::vector<uint8_t> record = daily.Image();
    const auto image = Image();
    // The shorter of the two sizes is copied. Should the record be shorter than the image, the
    // rest stays as DayReplay cleared it.
    std::copy_n(record.begin(), std::min(record.size(), image.size()), image.begin());
    return true;
}

} // namespace clim852u

// ---- TNewArxPC_VQ ----

void TNewArxPC_VQ::Init()
{
    ParamCount = kEnergyRows;
    // One column a zone and a last one for the total, so four zones give five columns. ColStride
    // is 0 because the cells are not read by a column offset; GetValue finds them through
    // SignalValue.
    ColCount = uint16_t(std::clamp<int>(Owner->ZoneCount, 1, kEnergyCols - 1) + 1);
    ColStride = 0;
    DataSize = kEnergyDataSize;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = Msg(618);
    Caption = Msg(619);
    UseParams(SharedParams(kEnergySeed));
    Translatable = ParamCount;
}

// The total follows directly after the last zone, in the image as well as on screen. Its place in
// a record therefore depends on the zone count at the time the day was computed.
int32_t TNewArxPC_VQ::SumColumn() const { return ColCount; }

// Eight bytes of head, then 20 doubles a column: column 2, signal 1 lies at 8 + 160 = 168.
double TNewArxPC_VQ::SignalValue(int32_t col, int32_t signal) const
{
    if (col < 1 || col > kEnergyCols || signal < 1 || signal > kEnergySignals)
        return 0;
    return ImageDouble(*this, 8 + 8 * int64_t(20 * (col - 1) + signal - 1));
}

void TNewArxPC_VQ::SetSignalValue(int32_t col, int32_t signal, double value)
{
    if (col < 1 || col > kEnergyCols || signal < 1 || signal > kEnergySignals)
        return;
    PutImageDouble(*this, 8 + 8 * int64_t(20 * (col - 1) + signal - 1), value);
}

// The counters form a second table of the same shape, starting at kEnergyCounterBase. For a zone a
// counter holds how many readings entered a value; for the total it holds how many zones did.
double TNewArxPC_VQ::SignalCounter(int32_t col, int32_t signal) const
{
    if (col < 1 || col > kEnergyCols || signal < 1 || signal > kEnergySignals)
        return 0;
    return ImageDouble(*this, kEnergyCounterBase + 8 * int64_t(20 * (col - 1) + signal - 1));
}

void TNewArxPC_VQ::SetSignalCounter(int32_t col, int32_t signal, double value)
{
    if (col < 1 || col > kEnergyCols || signal < 1 || signal > kEnergySignals)
        return;
    PutImageDouble(*this, kEnergyCounterBase + 8 * int64_t(20 * (col - 1) + signal - 1), value);
}

void TNewArxPC_VQ::DailyUpdate(TDateTime now)
{
    if (!Owner->DataDir.isEmpty())
        return;
    if (LastUpdate > 0 && DateOf(LastUpdate) == DateOf(now))
        return;
    // Its progress form hands out events and its days go into the image:
    // inside a scope that lays bytes over a block or has a working copy in
    // one (the editor showing this block), it runs once the scope is over,
    // on the live block, and the editor then shows what it took.
    if (!EventsMayRun()) {
        // At most one update waits in the event queue, however often the heading cell is read
        // meanwhile. LastUpdate is not set on this path, otherwise the queued call would think the
        // day's work done. The weak pointer lets the queued call notice that the block has gone.
        if (!updateQueued_ && QCoreApplication::instance()) {
            updateQueued_ = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [this, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.expired())
                    return;
                // Cleared before the call, because the call may find events still barred and queue
                // itself again. The editor is refreshed only when that did not happen.
                updateQueued_ = false;
                DailyUpdate(Clock::Now());
                if (!updateQueued_ && ClimateEnv().RefreshEditorBlock)
                    ClimateEnv().RefreshEditorBlock(*this);
            });
        }
        return;
    }
    // Set before the progress message is shown: showing it may let events run, and a heading cell
    // read from one of them must not start a second update.
    LastUpdate = now;
    WaitScope wait;
    ClimateEnvironment& env = ClimateEnv();
    const OperationScope operation(
        [&] {
            if (env.ShowTopMessage)
                env.ShowTopMessage(Caption);
        },
        [&] {
            if (env.HideTopMessage)
                env.HideTopMessage();
        });
    const TDateTime today = DateOf(now);
    for (TDateTime day = FirstMissingDay(*this, now); day < today; day += 1) {
        if (ComputeDay(day)) {
            SaveToArchive();
            DaySaved();
        }
        if (env.ShowTopMessage && TopMessageDate)
            env.ShowTopMessage(Caption + QLatin1Char(' ') + DateTimeToStr(day + 1));
        // Asked after each day has been saved, so a cancelled run keeps the days it finished.
        // Because LastUpdate is already set, the rest waits for an update on a later date, which
        // resumes after the last archived day.
        if (env.TopMessageCancelled && env.TopMessageCancelled())
            break;
    }
}

bool TNewArxPC_VQ::ComputeDay(TDateTime day)
{
    DayReplay replay(*this, day);
    THotClimate* state = replay.State();
    if (!state)
        return false;
    const int zones = SumColumn() - 1;
    const int sum = SumColumn();
    const HotLayout& layout = state->Layout();
    uint16_t records = 0;
    uint16_t dayRecords = 0;
    do {
        const bool isDay = state->IsDay();
        ++records;
        if (isDay)
            ++dayRecords;
        for (int z = 1; z <= zones; ++z) {
            for (int j = 1; j <= kEnergySignals; ++j) {
                const EnergySignal& sig = kEnergySignalTable[size_t(j - 1)];
                const int32_t row = EnergyStateRow(layout, j);
                const double v = row > 0 ? StateCell(*state, z, row) : 0;
                const double value = SignalValue(z, j);
                // Zero means no reading throughout. Means and daily sums add and count only other
                // values; day and night means do so only in their own part of the day. A maximum
                // starts from the cleared 0 and so records positive values only. A minimum treats
                // a stored 0 as empty and takes the first reading whatever its sign.
                switch (sig.Kind) {
                case kAggMean:
                case kAggDailySum:
                    if (v != 0) {
                        SetSignalValue(z, j, value + v);
                        SetSignalCounter(z, j, SignalCounter(z, j) + 1);
                    }
                    break;
                case kAggDayMean:
                case kAggNightMean:
                    if ((sig.Kind == kAggDayMean) == isDay) {
                        SetSignalValue(z, j, value + v);
                        if (v != 0)
                            SetSignalCounter(z, j, SignalCounter(z, j) + 1);
                    }
                    break;
                case kAggMax:
                    if (v != 0 && v > value)
                        SetSignalValue(z, j, v);
                    break;
                case kAggMinNonZero:
                    if (v != 0 && (value == 0 || value > v))
                        SetSignalValue(z, j, v);
                    break;
                default: break;
                }
            }
        }
    } while (ReadNextArchived(*state, day));

    PutU16(*this, 0, records);
    PutU16(*this, 2, dayRecords);
    for (int z = 1; z <= zones; ++z) {
        for (int j = 1; j <= kEnergySignals; ++j) {
            const uint8_t kind = kEnergySignalTable[size_t(j - 1)].Kind;
            double value = SignalValue(z, j);
            // Means are divided by the number of readings that were not zero, so gaps in a signal
            // do not pull its mean down.
            if (kind == kAggMean || kind == kAggDayMean || kind == kAggNightMean) {
                if (SignalCounter(z, j) > 0)
                    value /= SignalCounter(z, j);
            } else if (kind == kAggDailySum) {
                // Records are one minute apart, so a sum over part of a day is stretched to 1440
                // minutes: 3600 collected in 720 records becomes 7200.
                if (records != 0)
                    value = value * 1440 / records;
            }
            SetSignalValue(z, j, value);
            // The total column is fed with the zones' finished values, so this has to follow the
            // division above. Each zone weighs the same regardless of its number of readings: zone
            // means of 20 and 22 give 21 once the last loop has divided by the zone counter. Daily
            // sums are left as the plain sum over the zones.
            if (kind == kAggMean || kind == kAggDayMean || kind == kAggNightMean ||
                kind == kAggDailySum) {
                SetSignalValue(sum, j, SignalValue(sum, j) + value);
                SetSignalCounter(sum, j, SignalCounter(sum, j) + 1);
            } else if (kind == kAggMax) {
                if (value > SignalValue(sum, j))
                    SetSignalValue(sum, j, value);
            } else if (kind == kAggMinNonZero) {
                const double current = SignalValue(sum, j);
                if (value != 0 && (current == 0 || value < current))
                    SetSignalValue(sum, j, value);
            }
        }
    }
    for (int j = 1; j <= kEnergySignals; ++j) {
        const uint8_t kind = kEnergySignalTable[size_t(j - 1)].Kind;
        if ((kind == kAggMean || kind == kAggDayMean || kind == kAggNightMean) &&
            SignalCounter(sum, j) > 0)
            SetSignalValue(sum, j, SignalValue(sum, j) / SignalCounter(sum, j));
    }
    return true;
}

// Gives the value of a row in the units shown, with an empty text when it is 0. It calls itself
// for the balance rows that build on other rows; those nested calls write into `scratch`, so
// `text` ends up holding only the row asked for.
double TNewArxPC_VQ::RowValue(int32_t col, int32_t row, QString& text)
{
    text.clear();
    const bool isSum = col == SumColumn();
    const TParamDef* def = ParamDef(row);
    const QString units = def ? def->Unit : QString();
    auto shown = [&](double v, const char16_t* format) {
        if (v != 0)
            text = Format(format, v) + QLatin1Char(' ') + units;
        return v;
    };
    if (row >= 4 && row <= 18) {
        // The first three signals are weather, the same for all zones, so a total over the zones
        // would mean nothing.
        if (isSum && row <= 6)
            return 0;
        return shown(SignalValue(col, row - 3), u"%3.2f");
    }
    if (row == 19 || row == 20) {
        if (isSum)
            return 0;
        // A minute at 100 % adds 100 to the sum, so 90 such minutes are stored as 9000 and shown
        // as 90.
        return shown(SignalValue(col, row - 3) / 100, u"%4.0f");
    }
    // The divisor is 60 / 0.86: minute values in megawatts become megawatt-hours and then
    // gigacalories. A steady 2 MW gives 2880 over the day, which is 48 MWh or 41.28 GCal.
    if (row >= 21 && row <= 23)
        return shown(SignalValue(col, row - 3) / 69.76744, u"%3.3f");

    // Computed rows of the balance.
    QString scratch;
    // These rows depend on each zone's own settings, which the total column does not have, so the
    // zones' results are added instead. The nested calls ask for zone columns only and do not come
    // back to this branch.
    if (isSum && (row == 24 || row == 25 || row == 26 || row == 29)) {
        double total = 0;
        for (int z = 1; z < SumColumn(); ++z)
            total += RowValue(z, row, scratch);
        text.clear();
        return shown(total, row == 29 ? u"%3.0f" : u"%3.3f");
    }
    ClimateViewFields* fields = ClimateFields(Owner);
    TSettings_VQ* settings = fields ? fields->SettingsBlock : nullptr;
    // Without a settings block, and in the total column, every setting reads as 0, so the products
    // built on them come out as 0.
    auto s = [&](int k) { return settings && !isSum ? settings->Setting(col, k) : 0.0; };
    double v = 0;
    switch (row) {
    case 24:
        // Sun in J/cm2 times roof area in m2 times transmission in percent. The factor 10000 from
        // cm2 to m2 and the 100 of the percent are already worked into the divisor, as a
        // gigacalorie is 4.1868e9 J. 1000 J/cm2 on 1000 m2 at 70 % gives 1.672. The sun is read
        // from column 1 because it is the same for all zones.
        v = SignalValue(1, 3) * s(1) * s(5) / 4.1868e7;
        return shown(v, u"%3.3f");
    case 25:
        v = (SignalValue(col, 16) / 100) * s(8) * (100 - s(9)) * 0.86;
        return shown(v, u"%3.3f");
    case 26:
        // The share of the day the screen was closed, times its share of the glazing, times its
        // effect in percent, applied to the consumption from column 1; 144000 is 1440 minutes
        // times 100 %. With 720 minutes, 600 of 1200 m2, 40 % and 50 GCal this gives 5. Without
        // any glazing area the row stays 0 instead of dividing by zero.
        if (s(1) + s(2) > 0)
            v = (SignalValue(col, 17) / 100) * s(7) * s(6) * (SignalValue(1, 20) / 69.76744) /
                ((s(2) + s(1)) * 144000);
        return shown(v, u"%3.3f");
    case 27:
        // Works for the total column too, since row 23 is stored there and rows 25 and 26 return
        // the sum over the zones. Gains above the consumption give 0, not a negative figure.
        v = RowValue(col, 23, scratch) - RowValue(col, 25, scratch) - RowValue(col, 26, scratch);
        text.clear();
        return shown(std::max(v, 0.0), u"%3.3f");
    case 28: {
        const double consumed = RowValue(col, 21, scratch);
        // Row 27 as a percentage of the energy in row 21. A day without consumption leaves it at 0
        // and the cell empty.
        if (consumed > 0)
            v = std::max(RowValue(col, 27, scratch) * 100 / consumed, 0.0);
        text.clear();
        return shown(v, u"%3.1f");
    }
    case 29:
        v = RowValue(col, 21, scratch) * s(10);
        text.clear();
        return shown(v, u"%3.0f");
    default: return 0;
    }
}

// The block brings itself up to date when cell 0, 0 is read. Zone headings come from the
// controller, but the total column is not one of its zones and gets its caption here.
double TNewArxPC_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        if (col == 0) {
            DailyUpdate(Clock::Now());
            return TBlock::GetValue(mode, col, param, text);
        }
        if (col == SumColumn()) {
            text = QStringLiteral("Сумма");
            return col;
        }
        Owner->ColumnCaption(col, 0, text);
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        text = def->Name;
        return 0;
    }
    Cells().CellWriteLevel = kReadOnly;
    switch (param) {
    case 1:
        text = DateToStr(DataTime);
        return DataTime;
    case 2:
    case 3: {
        // Row 2 reads the word at byte 0, all records, and row 3 the one at byte 2, the daytime
        // records; both are low byte first, as ComputeDay stored them.
        const uint16_t count = uint16_t(GetByte(uint16_t(2 * (param - 2))) |
                                        GetByte(uint16_t(2 * (param - 2) + 1)) << 8);
        text = CountText(count, def->Unit);
        return count;
    }
    default: return RowValue(col, param, text);
    }
}

} // namespace vz
