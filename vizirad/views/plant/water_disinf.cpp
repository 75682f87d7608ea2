/*
 * Serves four kinds of disinfection controller with one set of block classes and one view class,
 * all steered by the DisinfKind passed at construction. Each block's Init picks the row table and
 * the image sizes of its kind, and the GetValue overrides work out the cells that plain table data
 * cannot describe. The view creates the state block first, because later blocks build their rows
 * from it, then loads the picture and binds the controls. Each refresh draws the state and, for
 * the UV and 852 kinds, also extends the PC's day archive from the controller's archive.
 */
#include "vizirad/views/plant/water_disinf.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/clock_question.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/flow_pipes.h"
#include "vizirad/core/value_rows.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/views/plant/water_tables.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace vz {

namespace {

// Kinds of configuration rows.
constexpr uint8_t kKindStartInput = 9;
constexpr uint8_t kKindRelay = 15;
constexpr uint8_t kKindSpareRelay = 16;
constexpr uint8_t kKindRelayOutput = 18;
// Rows of this kind in the 852 state table decide how many limit rows the configuration gets and
// how many rows the calibration block has.
constexpr uint8_t kKindSensor = 19;

// State image bytes.
constexpr int kUVManual = 8;
constexpr int kUVAlarmCode = 144;
constexpr int kUVAlarmBits = 145;
// First of five clock bytes: the minute of the day with its high byte first, then month, day and
// year. UV has them at 3 to 7, the heat kinds at 1 to 5.
constexpr int kUVClock = 3;
constexpr int kThermalManual = 6;
constexpr int kThermalPhase = 7;
constexpr int kThermalClock = 1;
constexpr int kDigitalAlarmCode = 28;
// Configuration byte that carries the first identity byte.
constexpr int kConfigId1 = 10;

// Controller writes of the clock mark the write with this in byte 0.
constexpr uint8_t kClockWriteMark = 128;

// Read levels of every row; write level of read-only cells.
constexpr int kReadOnlyLevel = 50;

// Colours of the state texts.
constexpr int32_t kBlue = 0xFF0000;
// Red sits in the lowest byte of a colour: 0xFFFF is red plus green, hence yellow, and 0xFF0000 is
// blue.
constexpr int32_t kYellow = 0xFFFF;

// One row of a block's layout.
struct Shape {
    uint16_t rows;
    uint16_t cols;
    uint16_t stride;
    uint16_t size;
    uint16_t write;
};

// The state, configuration, calibration and control blocks all ask this one test, so that row
// counts, image sizes and tables of a thermal controller agree with each other.
bool LargeThermal(const TFController& owner) { return owner.Id.Model >= 3; }

// Texts of the row tables are cut to the record's lengths.
std::vector<TParamDef>& Table(std::span<const ParamSeed> seed) { return SharedParams(seed); }

std::span<const ParamSeed> HotRows(DisinfKind kind, const TFController& owner)
{
    switch (kind) {
    case DisinfKind::UV: return water::UVHotRows();
    case DisinfKind::Supply852: return water::S852HotRows();
    case DisinfKind::Thermal:
        return LargeThermal(owner) ? water::DesinfHotLargeRows() : water::DesinfHotSmallRows();
    case DisinfKind::Digital: return water::DigHotRows();
    }
    return {};
}

// The 16-bit value of a cell in the controller's byte order.
uint16_t ControllerWord(std::span<const uint8_t> image, size_t pos, bool swap)
{
    // A word that does not lie wholly inside the image reads as 0. The bytes 01 02 give 258
    // unswapped and 513 swapped.
    if (pos + 2 > image.size())
        return 0;
    return swap ? uint16_t(image[pos] | image[pos + 1] << 8) : uint16_t(image[pos] << 8 | image[pos + 1]);
}

// The row's value in a column, formatted, as a number (the rows the heating
// power uses are plain numbers).
double RowValue(TBlock& block, int32_t col, int32_t param)
{
    QString text;
    // The qualified call goes past the override in TDisinfHot, so working out the power row cannot
    // lead back into itself.
    return block.TBlock::GetValue(kModeFormat, col, param, text);
}

QString FloatGeneral7(double v)
{
    // Seven significant digits, shown as the general float format shows them.
    const double rounded = QString::number(v, 'g', 7).toDouble();
    // For example 12.3456789 is first rounded to 12.34568, and only then turned into text.
    return FloatToStr(rounded);
}

} // namespace

// ---- Shared rules ----

bool ClockNeedsSync(int pcMinute, int controllerMinute)
{
    // Near midnight the plain difference misleads: 1435 against 5 gives 1430 although the clocks
    // are ten minutes apart. From 30 to 1410 a gap below ten minutes cannot cross midnight, so the
    // subtraction can be relied on. A difference of exactly 10 is already due.
    if (pcMinute < 30 || pcMinute > 1410)
        return false;
    return std::abs(pcMinute - controllerMinute) >= 10;
}

// Compares the controller's clock with the PC's and, when they differ too much, hands CorrectClock
// a question, a test and a send action. The lambdas hold a pointer to the block, so the block must
// outlive a correction that is still pending. minutePos is the position of the minute's high byte.
bool CheckControllerClock(TBlock& state, int minutePos, bool journal)
{
    TFController& view = *state.Owner;
    if (!view.DataDir.isEmpty() || !state.IsValid())
        return false;
    // All five clock bytes must lie in the image, because the send action writes them without a
    // further check.
    if (size_t(minutePos) + 5 > state.Image().size())
        return false;
    TBlock* block = &state;
    // Reads the image and the PC clock anew at each call. It decides here whether to begin, and as
    // stillDue it lets the correction be judged again on the values of that moment.
    const auto due = [block, minutePos] {
        const std::span<uint8_t> image = block->Image();
        // The high byte comes first: 02 D0 is 720, which is noon.
        const int c = image[size_t(minutePos)] << 8 | image[size_t(minutePos) + 1];
        return block->IsValid() && ClockNeedsSync(MinuteOfTheDay(Clock::Now()), c);
    };
    if (!due()) {
        // The clock is right again or the block has lost its data, so a question raised earlier
        // has no ground left.
        DropClockQuestion(view);
        return false;
    }
    ClockCorrection correction;
    try {
        correction.question = Format(Msg(10) + Msg(320) + Msg(321), view.DisplayName());
    } catch (const ConvertError&) {
        // The message texts come from a table; if their placeholders do not fit the name, the
        // question is asked with the raw text.
        correction.question = Msg(10) + Msg(320) + Msg(321);
    }
    correction.stillDue = due;
    // Takes the time when it runs, not when the question arose, since an answer may come minutes
    // later. It changes the block's own image and then writes the block out.
    correction.send = [block, minutePos, journal] {
        const TDateTime at = Clock::Now();
        const int minute = MinuteOfTheDay(at);
        const std::span<uint8_t> image = block->Image();
        image[0] = kClockWriteMark;
        image[size_t(minutePos)] = uint8_t(minute >> 8);
        image[size_t(minutePos) + 1] = uint8_t(minute & 0xFF);
        image[size_t(minutePos) + 2] = uint8_t(MonthOf(at));
        image[size_t(minutePos) + 3] = uint8_t(DayOf(at));
        // 2000 + 48 is 2048, a multiple of 256, so the byte holds the years since 2000: 2024 gives
        // 2072, and 2072 % 256 is 24.
        image[size_t(minutePos) + 4] = uint8_t((YearOf(at) + 48) % 256);
        block->WriteToController(nullptr);
        if (journal)
            Services().AddEvent(block->Owner->DisplayName(), Msg(22), 0xFF6060, 0, kKeepColor);
    };
    return CorrectClock(view, !Ctx().Switches.mnAutoSynxTime, std::move(correction));
}

// Bit k stands for message first + k, and message first - 1 is the text for no bits at all. The
// end is excluded: first 10 and last 13 cover bits 0 to 2. Bits 0 and 2 set give messages 10 and
// 12, each followed by a space.
QString DisinfStateWords(uint8_t bits, int first, int last)
{
    if (bits == 0)
        return Msg(first - 1);
    QString text;
    for (int k = 0; k < 8 && first + k < last; ++k) {
        if (bits & (1u << k))
            text += Msg(first + k) + QLatin1Char(' ');
    }
    return text;
}

// A flow of 2 heated from 17 to 60 gives 2 * 43 / 0.86 = 100. When the outlet is colder than the
// inlet the result would be negative and is shown as 0.
double DisinfHeatingPower(double flow, double tOut, double tIn)
{
    const double p = flow * (tOut - tIn) / 0.86;
    return p < 0 ? 0 : p;
}

QString DisinfHeatingPowerText(double power) { return Format(u"%5.2f кВт", power); }

// The words come in a fixed order, not in bit order: 0x21 gives "Авария UV pH". A byte with none
// of the four tested bits gives the bare first word.
QString DisinfAlarmText(uint8_t bits)
{
    QString text = QStringLiteral("Авария");
    if (bits & 0x01)
        text += QStringLiteral(" UV");
    if (bits & 0x20)
        text += QStringLiteral(" pH");
    if (bits & 0x10)
        text += QStringLiteral(" T");
    if (bits & 0x80)
        text += QStringLiteral(" EC");
    return text;
}

// The colour is set to red first, so only the phases of normal work, 1 to 4, need to change it;
// faults, phase 0 and unknown phases stay red.
QString ThermalPhaseText(uint8_t phase, int32_t& color)
{
    color = kStateRed;
    switch (phase) {
    case 1: color = kStateGreen; return Msg(341);
    case 2: color = kStateGreen; return Msg(342);
    case 3: color = kBlue; return QStringLiteral("Нагрев");
    case 4: color = kBlue; return QStringLiteral("Дезинфекция");
    case 5: return QStringLiteral("Нет дренажа");
    case 6: return QStringLiteral("Перегрев");
    case 7: return QStringLiteral("Неисправен датчик");
    case 8: return QStringLiteral("Авария расхода");
    case 9: return QStringLiteral("Нет нагрева");
    case 10: return Msg(350);
    default: return Msg(340);
    }
}

// Type 7, row 5 and value 12 give ";07001005;12;". Zero, blank, absent and very large values are
// left out, so a day with nothing to tell gives an empty line, which SendDay does not queue.
QString DisinfWebDayLine(int typeChar, const std::vector<WebDayValue>& values)
{
    QString line;
    for (const WebDayValue& v : values) {
        if (v.value == 0 || v.text.isEmpty() || v.absent || v.value >= 4000)
            continue;
        line += Format(u";%2.2d%3.3d%3.3d", typeChar, 1, v.row) + QLatin1Char(';') +
                FloatGeneral7(v.value) + QLatin1Char(';');
    }
    return line;
}

// ---- State block ----

TDisinfHot::TDisinfHot(TFController& owner, DisinfKind kind) : TBlock(owner), kind_(kind) {}

void TDisinfHot::Init()
{
    const bool large = LargeThermal(*Owner);
    Shape s{};
    // The last number of each shape, the write length, ends just behind the clock bytes: 3 + 5 = 8
    // for UV and 1 + 5 = 6 for the heat kinds. The values after them are longer than what is
    // written.
    switch (kind_) {
    case DisinfKind::UV: s = {45, 1, 150, 150, 8}; break;
    case DisinfKind::Supply852: s = {49, 1, 150, 150, 8}; break;
    case DisinfKind::Thermal: s = {uint16_t(large ? 52 : 40), 1, 149, 149, 6}; break;
    case DisinfKind::Digital: s = {54, 1, 149, 149, 6}; break;
    }
    ParamCount = s.rows;
    ColCount = s.cols;
    ColStride = s.stride;
    DataSize = s.size;
    WriteLen = s.write;
    ShortName = Msg(195);
    Caption = Msg(249);
    UseParams(Table(HotRows(kind_, *Owner)));
    Translatable = ParamCount;
}

// The 852 kind gets no clock check. Only the digital kind also enters a correction in the event
// journal.
void TDisinfHot::PostRead()
{
    switch (kind_) {
    case DisinfKind::UV: CheckControllerClock(*this, kUVClock, false); break;
    case DisinfKind::Supply852: break;
    case DisinfKind::Thermal: CheckControllerClock(*this, kThermalClock, false); break;
    case DisinfKind::Digital: CheckControllerClock(*this, kThermalClock, true); break;
    }
}

// Handles three sorts of cells itself: the state words of the UV and 852 kinds, the heating power,
// and the relay outputs of the digital kind. The other cells go to the base class unchanged.
double TDisinfHot::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const TParamDef* def = ParamDef(param);
    if (!def || col < 0)
        return TBlock::GetValue(mode, col, param, text);

    // For this row Min and Max are no limits of a value: they hold the range of message numbers
    // whose words name the state bits.
    if ((kind_ == DisinfKind::UV || kind_ == DisinfKind::Supply852) && param == 1 && col == 1) {
        if (mode == kModeParse || mode == kModeProbe) {
            // The typed number's bits are shown as words; nothing is stored.
            const int bits = StrToIntDef(text.trimmed(), 0);
            text = DisinfStateWords(uint8_t(bits), int(def->Min), int(def->Max));
            return bits;
        }
        const uint8_t bits = GetByte(uint16_t(def->Index));
        // The base read is made for the facts it records about the cell; its text is replaced on
        // the next line.
        TBlock::GetValue(mode, col, param, text);
        text = DisinfStateWords(bits, int(def->Min), int(def->Max));
        return bits;
    }

    const bool thermal = kind_ == DisinfKind::Thermal || kind_ == DisinfKind::Digital;
    // The power row is known by its unit, not by its number. It is worked out at each read from
    // rows 8, 6 and 5 as flow, outlet and inlet temperature, and nothing is stored. Parsing and
    // probing go to the base class.
    if (thermal && col >= 1 && def->Unit == QStringLiteral("кВт") && mode != kModeParse &&
        mode != kModeProbe) {
        TBlock::GetValue(mode, col, param, text);
        const double p = DisinfHeatingPower(RowValue(*this, col, 8), RowValue(*this, col, 6),
                                            RowValue(*this, col, 5));
        text = DisinfHeatingPowerText(p);
        return p;
    }

    if (kind_ == DisinfKind::Digital && def->Kind == kKindRelayOutput) {
        const auto* view = dynamic_cast<const TFDisinfView*>(Owner);
        // The relay number comes from the view's spin box, so the same row shows another relay's
        // byte when the box changes. With an owner of another class the number is 0.
        const int n = view ? view->PumpNum() : 0;
        if (col == 0) {
            text = def->Name + QLatin1Char(' ') + QString::number(n);
            return def->Tag;
        }
        // The base read, which would select the cell, is not reached on this path.
        SelectCell(col, param);
        // The box allows 0 to 255 while the digital image has only 149 bytes, so the sum can pass
        // the end; 64 bits keep the sum itself from overflowing.
        const int64_t pos = int64_t(def->Index) + n;
        // A relay beyond the image shows nothing.
        if (pos < 0 || pos >= int64_t(Image().size())) {
            text.clear();
            return 0;
        }
        const uint8_t b = GetByte(uint16_t(pos));
        text = QString::number(b);
        return b;
    }
    return TBlock::GetValue(mode, col, param, text);
}

// ---- Configuration ----

namespace {

const ColSeed kUVConfigCols[] = {
    {.Name = "Номер"},
    {.Name = "Запуск"},
};

// One relay takes four bytes. "Преф 1" and "Функция" both lie in byte 2, the function in its low
// four bits, which is why GetValue852 treats the function column apart.
const ColSeed k852ConfigCols[] = {
    {.Name = "Номер", .Index = 0},
    {.Name = "Преф 1", .Format = 21, .Unit = "6", .Index = 2, .Min = 636, .Max = 637},
    {.Name = "Запуск 1", .Index = 1},
    {.Name = "Функция", .Format = 20, .Index = 2, .Min = 631, .Max = 635},
    {.Name = "Запуск 2", .Index = 3},
};

// The records the 852 configuration's sensor limit rows take their fields from.
const ParamSeed k852ConfigSpare = {.Name = "", .Format = 30, .Unit = "-реле", .Kind = kKindSpareRelay,
                                   .AccR = 4, .AccW = 9};

// The 852 configuration: the fixed rows, then "Высоко"/"Низко" for each
// sensor row of the state table, at most 30 pairs.
std::vector<TParamDef> Build852Config(const TBlock* state)
{
    // The rows depend on the state block's table, so that block has to be initialised first;
    // without it only the fixed rows come out. Sensor k, counted from 0, gets the offsets
    // kLimitRowOffset + 2k for its high limit and one more for its low limit.
    std::vector<TParamDef> rows;
    for (const ParamSeed& s : water::S852ConfigRows())
        rows.push_back(MakeParamDef(s));
    if (!state)
        return rows;
    int k = 0;
    for (int p = 1; p <= state->ParamCount && k < TDisinfConfig::kMax852Sensors; ++p) {
        const TParamDef* sensor = state->ParamDef(p);
        if (!sensor || sensor->Kind != kKindSensor)
            continue;
        const int base = TDisinfConfig::kLimitRowOffset + 2 * k;
        TParamDef high = MakeParamDef(k852ConfigSpare);
        high.Name = (QStringLiteral("Высоко ") + sensor->Name).left(kParamNameMax);
        high.Cfg = sensor->Cfg;
        high.Index = int16_t(base);
        // Copying the finished high row keeps the sensor's Cfg and the row kind the same in both;
        // only the name and the offset differ.
        TParamDef low = high;
        low.Name = (QStringLiteral("Низко ") + sensor->Name).left(kParamNameMax);
        low.Index = int16_t(base + 1);
        rows.push_back(high);
        rows.push_back(low);
        ++k;
    }
    return rows;
}

} // namespace

TDisinfConfig::TDisinfConfig(TFController& owner, DisinfKind kind) : TBlock(owner), kind_(kind) {}

// Fixes the configuration's shape for each kind. The write length equals the image size
// throughout, so the configuration goes out as a whole.
void TDisinfConfig::Init()
{
    ShortName = Msg(192);
    Caption = Msg(193);
    switch (kind_) {
    case DisinfKind::UV:
        ParamCount = 71;
        ColCount = 2;
        ColStride = DataSize = WriteLen = 130;
        UseParams(Table(water::UVConfigRows()));
        UseColumns(SharedColumns(kUVConfigCols));
        break;
    case DisinfKind::Supply852: {
        std::vector<TParamDef> rows = Build852Config(Owner->Blocks[0]);
        // Counted before the move below, which leaves the vector without its rows.
        ParamCount = uint16_t(rows.size());
        ColCount = 5;
        ColStride = DataSize = WriteLen = 250;
        Flags |= kBlockConfigCol1;
        Params = DefTable<TParamDef>::Owned(std::move(rows));
        UseColumns(SharedColumns(k852ConfigCols));
        break;
    }
    case DisinfKind::Thermal:
        ParamCount = LargeThermal(*Owner) ? 36 : 19;
        ColCount = 1;
        ColStride = DataSize = WriteLen = 120;
        UseParams(Table(LargeThermal(*Owner) ? water::DesinfConfigLargeRows()
                                             : water::DesinfConfigSmallRows()));
        break;
    case DisinfKind::Digital:
        ParamCount = 54;
        ColCount = 1;
        ColStride = DataSize = WriteLen = 95;
        UseParams(Table(water::DigConfigRows()));
        break;
    }
    Translatable = ParamCount;
}

// The view's Setup tests Id.Id1 when it chooses the picture, and this keeps it in step with the
// configuration that was read.
void TDisinfConfig::PostRead()
{
    if (kind_ == DisinfKind::UV || kind_ == DisinfKind::Supply852)
        Owner->Id.Id1 = GetByte(kConfigId1);
}

double TDisinfConfig::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (kind_ == DisinfKind::UV)
        return GetValueUV(mode, col, param, text);
    if (kind_ == DisinfKind::Supply852)
        return GetValue852(mode, col, param, text);
    return TBlock::GetValue(mode, col, param, text);
}

// Finds which row holds a given number and returns its name, or an empty text. The search starts
// at row 3 and the first match wins. A positive `before` limits it to the rows above that one,
// `kind` 0 accepts each kind, and `except` leaves out the row that asks.
QString TDisinfConfig::RowWithByte(int value, int before, int kind, int except) const
{
    // In swapped images the row offsets count words unless ConfigByValue is set, so offset 20
    // means byte 40. The 852 view sets both flags and uses the offset as it stands.
    const bool words = Owner->SwapBytes && !Owner->ConfigByValue;
    const int last = before > 0 ? before - 1 : ParamCount;
    for (int r = 3; r <= last; ++r) {
        if (r == except)
            continue;
        const TParamDef* def = ParamDef(r);
        if (!def || (kind != 0 && def->Kind != kind))
            continue;
        const int pos = words ? 2 * def->Index : def->Index;
        if (pos >= 0 && pos < int(DataSize) && GetByte(uint16_t(pos)) == value)
            return def->Name;
    }
    return {};
}

// Column 1 holds a number; column 2 explains it in words and takes no input. For a relay the words
// name a row above it, for a start input they name an input or a relay.
double TDisinfConfig::GetValueUV(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const TParamDef* def = ParamDef(param);
    if (!def || param < 1)
        return TBlock::GetValue(mode, col, param, text);
    // Neighbouring rows share a colour in pairs: rows 4 and 5 give index 1, rows 6 and 7 give
    // index 2. The max keeps row 1 from giving a negative index.
    if (def->Kind == kKindStartInput)
        Cells().CellColor = IndexColor(std::max(0, param / 2 - 1));
    if (col != 2)
        return TBlock::GetValue(mode, col, param, text);

    // "Запуск": what the number in column 1 refers to; never typed in.
    QString number;
    const double value = TBlock::GetValue(kModeFormat, 1, param, number);
    // Set after the read of column 1, which leaves the facts of that cell behind.
    Cells().CellWriteLevel = kReadOnlyLevel;
    if (mode != kModeFormat)
        return value;
    int d = int(RoundHalfEven(value));
    text.clear();
    if (d <= 0)
        return value;
    if (def->Kind == kKindRelay) {
        // Only the last two digits are the number looked for: 105 searches the rows above this one
        // for 5.
        text = RowWithByte(d % 100, param, 0, 0);
    } else if (def->Kind == kKindStartInput) {
        // A second start says how it joins the first: "ИЛИ" for a number of
        // 100 or more, else "И.".
        if (def->Name.contains(Msg(332))) {
            // Here 107 becomes "ИЛИ " followed by the relay with number 7, while a plain 7 becomes
            // "И. " and the same relay. The hundred has to come off before the search.
            if (d >= 100) {
                d -= 100;
                text = QStringLiteral("ИЛИ ");
            } else {
                text = QStringLiteral("И. ");
            }
        }
        // Numbers from 5 up refer to a relay row; the low ones are inputs and are shown as the
        // number itself with a common word.
        if (d > 4)
            text += RowWithByte(d, 0, kKindRelay, 0);
        else
            text += QString::number(d) + QLatin1Char('-') + Msg(538);
        if (text.size() < 3)
            text += QStringLiteral("??? пустой вход");
    }
    return value;
}

// Tells whether a cell belongs to no relay. Column 1 is never blank, since the relay number is
// typed there; columns 2 to 5 open up only in a relay row whose number is not 0.
bool TDisinfConfig::Blank852(int32_t col, int32_t param)
{
    if (kind_ != DisinfKind::Supply852 || col < 2 || col > 5 || param < 1)
        return false;
    const TParamDef* def = ParamDef(param);
    if (!def)
        return false;
    if (def->Kind != kKindRelay)
        return true;
    // The facts the number's read leaves are the caller's to load.
    const CellFacts kept = Cells();
    QString relay;
    // Read through the base class, because GetValue852 itself calls this method.
    const int d = int(RoundHalfEven(TBlock::GetValue(kModeFormat, 1, param, relay)));
    Cells() = kept;
    return d == 0;
}

// State 2 marks the cell as having no value, the same mark that GetValue852 leaves and that
// SendDay treats as absent.
uint8_t TDisinfConfig::ParamState(int32_t col, int32_t param)
{
    if (Blank852(col, param)) {
        Cells().CellState = 2;
        return 2;
    }
    return TBlock::ParamState(col, param);
}

// Refuses the blank cells, keeps the shared byte of the function column intact, and adds to the
// numbers in columns 1, 3 and 5 the name of the row they refer to.
double TDisinfConfig::GetValue852(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const TParamDef* def = ParamDef(param);
    if (!def || param < 1 || col < 1)
        return TBlock::GetValue(mode, col, param, text);
    if (Blank852(col, param)) {
        // Columns 2-5 of a row that is no relay, or has none, show nothing
        // and take nothing: their bytes are the next rows'.
        SelectCell(col, param);
        // Set before the throw too, so the cell is marked as blank when typed text is refused.
        Cells().CellState = 2;
        if (mode == kModeParse || mode == kModeProbe) {
            Cells().CellColor = ErrorCellColor;
            throw ConvertError(QLatin1Char('\'') + text + QLatin1String("' goes into no cell: the row has no relay"));
        }
        text.clear();
        return 0;
    }
    if (col == 4) {
        // The function lives in the low four bits; the high bits stay.
        const std::span<uint8_t> image = Image();
        // The 2 is the function column's offset in the relay's record.
        const size_t pos = size_t(def->Index) + 2;
        if (pos >= image.size())
            return TBlock::GetValue(mode, col, param, text);
        // With 0x53 in the byte, 0x50 is put aside and the base class sees 3. If it stores 4,
        // joining the parts gives 0x54. Even a plain read changes the image for a moment.
        const uint8_t high = image[pos] & 0xF0;
        image[pos] &= 0x0F;
        double v = 0;
        try {
            v = TBlock::GetValue(mode, col, param, text);
        } catch (...) {
            // Text that does not parse must not cost the high bits either, so they go back before
            // the exception goes on.
            image[pos] = uint8_t((image[pos] & 0x0F) | high);
            throw;
        }
        image[pos] = uint8_t((image[pos] & 0x0F) | high);
        return v;
    }
    const double e = TBlock::GetValue(mode, col, param, text);
    // A 7 becomes "7 (name)" with the first other row that holds 7. The row itself is left out, or
    // it would find its own number. A zero refers to nothing and turns yellow.
    if (col != 2 && param > 2 && mode == kModeFormat) {
        const int ev = int(RoundHalfEven(e));
        if (ev != 0) {
            text += QStringLiteral(" (") + RowWithByte(ev, 0, 0, param) + QLatin1Char(')');
        } else {
            Cells().CellColor = kYellow;
        }
    }
    return e;
}

// ---- Calibration ----

namespace {

// Indexed by column - 1, so the order must follow the column numbers in TDisinfCalSens::GetValue.
const char* const kCalSensCaptions[] = {
    "Номер входа (> 65 цифровой)", "Эталон1", "Напряжение1", "Эталон2", "Напряжение2",
    "Код (если цифровой)",
};

} // namespace

TDisinfCalSens::TDisinfCalSens(TFController& owner, DisinfKind kind) : TBlock(owner), kind_(kind) {}

// Each table has one row more than there are sensors: the last one is the port factor, which
// GetValue recognises by param == ParamCount.
void TDisinfCalSens::Init()
{
    ShortName = Msg(202);
    Caption = Msg(203);
    ColCount = 6;
    FixedRows = 0;
    switch (kind_) {
    case DisinfKind::UV:
        ParamCount = 12;
        ColStride = DataSize = WriteLen = 124;
        UseParams(Table(water::UVCalSensRows()));
        break;
    case DisinfKind::Thermal: {
        const bool large = LargeThermal(*Owner);
        ParamCount = large ? 15 : 9;
        ColStride = DataSize = WriteLen = large ? 154 : 94;
        UseParams(Table(large ? water::DesinfCalSensLargeRows() : water::DesinfCalSensSmallRows()));
        break;
    }
    case DisinfKind::Digital:
    case DisinfKind::Supply852:
        ParamCount = 15;
        ColStride = DataSize = WriteLen = 144;
        UseParams(Table(water::DigCalSensRows()));
        break;
    }
    // The port factor row is not a sensor: it has no definition of its own.
    ParamDefCount = uint16_t(ParamCount - 1);
    Translatable = ParamCount;
}

// Replaces the base read completely, because a cell's place and type depend on both the column and
// the kind of input. Row 0 gives the captions and column 0 the names.
double TDisinfCalSens::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        if (col == 0)
            text = Owner->DisplayName();
        else
            text = col <= 6 ? QString::fromUtf8(kCalSensCaptions[col - 1]) : QString();
        return col;
    }
    // The rows' records: the table holds the port factor row too.
    const TParamDef* def = Params.at(param);
    if (!def)
        return TBlock::GetValue(mode, col, param, text);
    if (col == 0) {
        text = def->Name;
        return def->Tag;
    }
    const std::span<uint8_t> image = Image();
    const bool format = mode == kModeFormat || mode == kModePlain;
    if (format) {
        // Cleared up front, so a cell that returns without converting shows as empty and not with
        // the caller's old text.
        text.clear();
    }
    auto convert = [&](size_t pos, uint8_t type, const QString& units) -> double {
        // A record that runs past the image reads as 0 instead of reaching outside it.
        if (pos >= image.size())
            return 0;
        return ConvertValue(*this, def->Name, image.subspan(pos), type, mode, col, param, text, units);
    };

    if (param == ParamCount) {
        // "Коэффициент порта": a 16-bit number at the start, column 1 only.
        if (col != 1)
            return 0;
        return convert(0, 13, def->Unit);
    }
    // In a sensor's record the two standards lie at 0 and 2, the two voltages at 4 and 6, and the
    // input number at 9. The columns show them in pairs, which is why offsets 4 and 2 seem to
    // trade places below.
    const size_t base = size_t(std::max<int16_t>(def->Index, 0));
    // The input number decides how the record is read: a digital input keeps its code where an
    // analog one keeps its standards, so columns 2 to 5 are empty for the first and column 6 for
    // the second.
    const bool digital = base + 9 < image.size() && image[base + 9] >= kDigitalInput;
    switch (col) {
    case 1: return convert(base + 9, 4, QString());
    case 2: return digital ? 0 : convert(base + 0, def->Format, def->Unit);
    case 3: return digital ? 0 : convert(base + 4, 13, Msg(270));
    case 4: return digital ? 0 : convert(base + 2, def->Format, def->Unit);
    case 5: return digital ? 0 : convert(base + 6, 13, Msg(270));
    case 6: return digital ? convert(base + 0, 26, QString()) : 0;
    default: return 0;
    }
}

// ---- Programs, control parameters, archive ----

namespace {

// The column's offset is the length of one program, 23 bytes here and 24 for the 852 kind; it must
// equal the ColStride that TDisinfTimer::Init sets.
const ColSeed kTimerCols23[] = {{.Name = "Задание", .Index = 23}};
const ColSeed kTimerCols24[] = {{.Name = "Задание", .Index = 24}};

std::span<const ParamSeed> TimerRows(DisinfKind kind)
{
    switch (kind) {
    case DisinfKind::UV: return water::UVTimerRows();
    case DisinfKind::Supply852: return water::S852TimerRows();
    case DisinfKind::Thermal: return water::DesinfTimerRows();
    case DisinfKind::Digital: return water::DigTimerRows();
    }
    return {};
}

std::span<const ParamSeed> ArxivRows(DisinfKind kind)
{
    switch (kind) {
    case DisinfKind::UV: return water::UVArxivRows();
    case DisinfKind::Supply852: return water::S852ArxivRows();
    case DisinfKind::Thermal: return water::DesinfArxivRows();
    case DisinfKind::Digital: return water::DigArxivRows();
    }
    return {};
}

// The archive flag of the controller's day archive.
constexpr uint32_t kYearlyArchive = 16;

} // namespace

TDisinfTimer::TDisinfTimer(TFController& owner, DisinfKind kind) : TBlock(owner), kind_(kind) {}

void TDisinfTimer::Init()
{
    const std::span<const ParamSeed> rows = TimerRows(kind_);
    const bool wide = kind_ == DisinfKind::Supply852;
    ParamCount = uint16_t(rows.size());
    ColCount = 10;
    ColStride = wide ? 24 : 23;
    // Ten programs of 23 or 24 bytes each.
    DataSize = WriteLen = wide ? 240 : 230;
    ShortName = Msg(200);
    Caption = wide ? Msg(200) : Msg(201);
    UseParams(Table(rows));
    UseColumns(SharedColumns(wide ? std::span<const ColSeed>(kTimerCols24)
                                  : std::span<const ColSeed>(kTimerCols23)));
    // One column record serves all ten program columns.
    ColDefCount = 1;
    Translatable = ParamCount;
}

TDisinfControl::TDisinfControl(TFController& owner, DisinfKind kind) : TBlock(owner), kind_(kind) {}

// The row count follows the table, but the image size does not: it is 160 bytes except for the
// small thermal controllers with 130.
void TDisinfControl::Init()
{
    std::span<const ParamSeed> rows;
    uint16_t size = 160;
    switch (kind_) {
    case DisinfKind::UV: rows = water::UVControlRows(); break;
    case DisinfKind::Supply852: rows = water::S852ControlRows(); break;
    case DisinfKind::Thermal:
        rows = LargeThermal(*Owner) ? water::DesinfControlLargeRows() : water::DesinfControlSmallRows();
        size = LargeThermal(*Owner) ? 160 : 130;
        break;
    case DisinfKind::Digital: rows = water::DigControlRows(); break;
    }
    ParamCount = uint16_t(rows.size());
    ColCount = 1;
    ColStride = DataSize = WriteLen = size;
    ShortName = Msg(197);
    Caption = Msg(198);
    UseParams(Table(rows));
    Translatable = ParamCount;
}

TDisinfArxiv::TDisinfArxiv(TFController& owner, DisinfKind kind) : TBlock(owner), kind_(kind) {}

// A column is one archived record. Ten records of 8 or 30 bytes fill their images exactly; the
// digital kind has six of 30, which take 180 of its 200 bytes.
void TDisinfArxiv::Init()
{
    const std::span<const ParamSeed> rows = ArxivRows(kind_);
    ParamCount = uint16_t(rows.size());
    FixedRows = 0;
    Flags |= kYearlyArchive;
    switch (kind_) {
    case DisinfKind::UV:
    case DisinfKind::Supply852:
        ColCount = 10;
        ColStride = 8;
        DataSize = WriteLen = 80;
        ShortName = Caption = Msg(14);
        break;
    case DisinfKind::Thermal:
        ColCount = 10;
        ColStride = 30;
        DataSize = WriteLen = 300;
        ShortName = QStringLiteral("Архив");
        Caption = QStringLiteral("Архив дезинфекции");
        break;
    case DisinfKind::Digital:
        ColCount = 6;
        ColStride = 30;
        DataSize = WriteLen = 200;
        ShortName = Msg(14);
        Caption = Msg(533);
        break;
    }
    UseParams(Table(rows));
    Translatable = ParamCount;
}

// ---- PC archive ----

TDisArxPC::TDisArxPC(TFController& owner, DisinfKind kind, TBlock& controllerArchive)
    : TBlock(owner), kind_(kind), arxiv_(controllerArchive)
{
}

// Holds one single record of the controller's archive, with the same rows. BuildDay copies
// ColStride bytes straight across, so the stride here has to match the archive's: 30 for the
// digital kind, 8 for UV and 852.
void TDisArxPC::Init()
{
    const std::span<const ParamSeed> rows = ArxivRows(kind_);
    const bool digital = kind_ == DisinfKind::Digital;
    ParamCount = uint16_t(rows.size());
    ColCount = 1;
    ColStride = DataSize = digital ? 30 : 8;
    WriteLen = 0;
    FixedRows = 0;
    ShortName = Msg(206);
    Caption = Msg(262);
    UseParams(Table(rows));
    Translatable = ParamCount;
}

// Fills the days missing since the last archived one, up to yesterday. It does its work at most
// once per date, not before 00:05, and not for a view with a DataDir.
void TDisArxPC::UpdateDaily()
{
    const TDateTime now = Clock::Now();
    if (DateOf(LastDailyRun) == DateOf(now) || TimeOf(now) < EncodeTime(0, 5, 0) ||
        !Owner->DataDir.isEmpty())
        return;
    // Noted before the work begins, so another refresh on the same date returns at once.
    LastDailyRun = now;
    BeginWait();
    TDateTime start = EncodeDate(YearOf(now), 1, 1);
    // Only an existing file is asked: loading a missing one would start the
    // year with last year's final day, which is not a day of this year.
    if (QFile::exists(ArchiveFileName(*this, now)) &&
        Services().LoadArchived(*this, kArchiveLast, now) && DataTime > 0)
        start = DataTime + 1;
    // A record is stamped 23:59 of its day, so start usually carries that time and only dates are
    // compared. With 3 May archived and today 6 May, the loop builds 4 and 5 May; today is left
    // out because it is not over.
    while (DateOf(start) < DateOf(now)) {
        if (BuildDay(start)) {
            SaveToArchive();
            SendDay();
        }
        start += 1;
    }
    EndWait();
}

// Looks through the stored copies of the controller's archive for records of the given day and
// keeps the one with the latest time. True means that the block now holds that day. The date is a
// reference because the method moves it to now when there is nothing to read, which ends the
// caller's loop.
bool TDisArxPC::BuildDay(TDateTime& date)
{
    const int month = MonthOf(date);
    const int day = DayOf(date);
    const bool swap = Owner->SwapBytes != 0;
    bool found = false;
    bool any = false;
    double best = 0;
    while (ReadNextArchived(arxiv_, date)) {
        any = true;
        const std::span<uint8_t> src = arxiv_.Image();
        for (int c = 1; c <= arxiv_.ColCount; ++c) {
            const size_t at = size_t(c - 1) * arxiv_.ColStride;
            // A record that would pass the end of the image ends this copy; the later columns lie
            // further out still.
            if (at + ColStride > src.size())
                break;
            // Month and day share one word, so in swapped images they change places.
            const uint8_t m = src[at + (swap ? 1 : 0)];
            const uint8_t d = src[at + (swap ? 0 : 1)];
            // Both bytes zero mark an unused record.
            if ((m == 0 && d == 0) || m != month || d != day)
                continue;
            const double time = ControllerWord(src, at + 2, swap);
            // The same record turns up in many stored copies; only a strictly later time replaces
            // what was found. As best starts at 0, a record with time 0 is not taken.
            if (time <= best)
                continue;
            const std::span<uint8_t> dst = Image();
            std::copy_n(src.begin() + qsizetype(at), ColStride, dst.begin());
            // The stamp is 23:59 of the day, one minute (1 / 1440 of a day) before the next, so
            // the record stays within its own date.
            DataTime = DateOf(date) + 1 - 1.0 / (24 * 60);
            SetValid(true);
            found = true;
            best = time;
        }
    }
    CloseArchiveReading(arxiv_);
    if (!any) {
        // No copy could be read at all, so trying the remaining days would find nothing either.
        date = Clock::Now();
        return false;
    }
    return found;
}

// Runs right after a day was built and archived. Row 1 is left out of the line, and nothing is
// sent unless the block is valid and the switch is on.
void TDisArxPC::SendDay()
{
    if (!IsValid() || !Ctx().Switches.mnArchServerVZR)
        return;
    auto* view = dynamic_cast<TFPicCtr*>(Owner);
    if (!view)
        return;
    std::vector<WebDayValue> values;
    for (int r = 2; r <= ParamCount; ++r) {
        QString text;
        const double v = Value(kModeFormat, 1, r, text);
        // Cells() describes the cell read last, so its state has to be taken before the next row
        // is read.
        values.push_back({r, v, text, Cells().CellState == 2});
    }
    const QString line = DisinfWebDayLine(Owner->Id.TypeChar(), values);
    if (!line.isEmpty())
        Host().QueueWebEvent(*view, line, DataTime);
}

// ---- Sensors of the 852 view ----

namespace {

// The offsets count within one sensor's 12 bytes: four single bytes, then four two-byte values
// from 4 on.
const ColSeed kCalSens852Cols[] = {
    {.Name = "Тип", .Format = 20, .Index = 0, .Min = 561, .Max = 573},
    {.Name = "Вход", .Format = 30, .Index = 1, .Max = 255},
    {.Name = "Выход", .Format = 4, .Index = 2, .Max = 15},
    {.Name = "Коррек", .Format = 4, .Index = 3, .Max = 30},
    {.Name = "Эталон 1", .Index = 4},
    {.Name = "Эталон 2", .Index = 6},
    {.Name = "Напряжение 1", .Format = 13, .Unit = "mV", .Index = 8},
    {.Name = "Напряжение 2", .Format = 13, .Unit = "mV", .Index = 10},
};

const ColSeed kAlarmSens852Cols[] = {
    {.Name = "Верхний аварийный", .Index = 0},
    {.Name = "Верхний контроль", .Index = 2},
    {.Name = "Нижний контроль", .Index = 4},
    {.Name = "Нижний аварийный", .Index = 6},
};

// Bytes of one sensor's record.
constexpr int kSensorRecord = 12;

} // namespace

// Makes one row for each sensor row of the state table, so the state block must exist first. The
// image has room for 360 / 12 = 30 sensors.
void TCalSens852::Init()
{
    ShortName = Msg(202);
    Caption = Msg(203);
    ColCount = 8;
    ColStride = kSensorRecord;
    DataSize = WriteLen = 360;
    FixedRows = 0;
    std::vector<TParamDef> rows;
    TBlock* state = Owner->Blocks[0];
    if (state) {
        for (int p = 1; p <= state->ParamCount && int(rows.size()) < TDisinfConfig::kMax852Sensors;
             ++p) {
            TParamDef* sensor = state->ParamDef(p);
            if (!sensor || sensor->Kind != kKindSensor)
                continue;
            TParamDef row = *sensor;
            // Taken before the push, so the first sensor starts at 0 and the second at 12.
            row.Index = int16_t(rows.size() * kSensorRecord);
            row.AccW = 4;
            // The new row remembers which state row it came from, and the state row in turn gets
            // twice its sensor number, counted from 1: 2, 4, 6. This Init therefore also changes
            // the state block's table.
            row.Tag = p;
            rows.push_back(row);
            sensor->Tag = int32_t(2 * rows.size());
        }
    }
    ParamCount = uint16_t(rows.size());
    Params = DefTable<TParamDef>::Owned(std::move(rows));
    UseColumns(SharedColumns(kCalSens852Cols));
    Translatable = ParamCount;
}

double TCalSens852::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0 && col == 0) {
        text = Owner->DisplayName();
        return 0;
    }
    return TBlock::GetValue(mode, col, param, text);
}

TAlarmSens852::TAlarmSens852(TFController& owner, TBlock& sensors) : TBlock(owner), sensors_(sensors) {}

// Takes over the finished rows of the sensor block, which has to be initialised before it. The row
// offsets in them are multiples of 12, so this block uses the same record length although its
// columns fill only 8 bytes.
void TAlarmSens852::Init()
{
    ShortName = Caption = QStringLiteral("Допуски");
    ColCount = 4;
    ColStride = kSensorRecord;
    DataSize = WriteLen = 360;
    FixedRows = 0;
    ParamCount = sensors_.ParamCount;
    Params = sensors_.Params;
    UseColumns(SharedColumns(kAlarmSens852Cols));
}

// ---- Views ----

namespace {

struct ViewFacts {
    const char* objectName;
    const char* caption;
    const char* picture; // nullptr: none
};

ViewFacts FactsOf(DisinfKind kind)
{
    switch (kind) {
    case DisinfKind::UV: return {"FUVDisinf", "УФ Дезинфектор", "UVDisinf.jpg"};
    case DisinfKind::Supply852: return {"FSupplay852", "Водоснабжение 852", "UVDisinf.jpg"};
    case DisinfKind::Thermal: return {"FDesinf", "Дезинфектор", nullptr};
    case DisinfKind::Digital: return {"FDisinfDig", "Дезинфектор", "TermDig.jpg"};
    }
    return {"", "", nullptr};
}

struct BoundRows {
    std::vector<int> flows;
    std::vector<int> values;
};

// Row numbers of the state table that get a control on the form: a flow strip for the first list,
// a value label for the second. A row may stand in both. The order of the second list is the order
// of the labels on the form.
BoundRows BoundRowsOf(DisinfKind kind)
{
    switch (kind) {
    case DisinfKind::UV:
        return {{2, 3, 4, 10, 11, 15}, {3, 4, 5, 8, 9, 11, 12, 13, 14, 16, 18}};
    case DisinfKind::Supply852:
        // The UV disinfector's values in the water supply's own rows.
        return {{6, 7, 8, 45, 2, 24}, {7, 8, 9, 12, 13, 2, 3, 4, 5, 25, 26}};
    case DisinfKind::Thermal:
        return {{1, 2, 3, 11, 15, 26, 30, 35},
                {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 22, 24}};
    case DisinfKind::Digital:
        return {{1, 2, 3, 4, 8, 10, 13, 15, 20, 31, 52},
                {2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 22, 23, 43}};
    }
    return {};
}

// Tag of a control bound to column 1 of the state block.
int32_t StateTag(int kind, int row) { return 100000 + kind * 1000 + row; }

// Lays the flow strips on the two pipes of our disinfector picture laid out
// over `picture` (960 x 540 of its own): from the raw water tank into the
// chamber and from the chamber into the clean water tank. The pipes take
// the strips in turn by their sampling distance, so that each pipe starts
// with a strip that samples near.
constexpr int kDisinfPipeY = 395;
// Where the tanks of our disinfector picture begin and end, down it.
constexpr int kDisinfTanksTop = 320;
constexpr int kDisinfTanksBottom = 480;


// Sorts the strips, deals them out to the two pipes and lays each pipe's share end to end.
// Positions are given in the picture's own pixels and scaled by OnPicture, so the strips follow a
// resize.
void LayDisinfFlows(const QRect& picture, const QList<TFBox*>& strips)
{
    std::vector<TFBox*> sorted(strips.begin(), strips.end());
    OrderNearestSamplerFirst(sorted);
    std::vector<TFBox*> pipes[2];
    // Strips 0, 2 and 4 go to the first pipe, 1, 3 and 5 to the second; the two nearest samplers
    // thus each begin a pipe.
    for (size_t i = 0; i < sorted.size(); ++i)
        pipes[i % 2].push_back(sorted[i]);
    const auto at = [&picture](int x, int y) { return OnPicture(picture, x, y); };
    const int thickness = picture.height() >= 400 ? 9 : 7;
    // A few pixels of pipe before each run are the water its first strip
    // samples: at least as many as it samples away.
    const auto lead = [](const std::vector<TFBox*>& pipe) {
        // The last two digits of the tag are the sampling distance: a tag ending in 15 starts the
        // run 21 pixels along. An empty pipe counts as 0.
        const int d = pipe.empty() ? 0 : pipe.front()->Tag() % 100;
        return QPoint(d + 6, 0);
    };
    LayStripsAlong(pipes[0], at(200, kDisinfPipeY) + lead(pipes[0]), at(380, kDisinfPipeY) - QPoint(1, 0), thickness);
    LayStripsAlong(pipes[1], at(500, kDisinfPipeY) + lead(pipes[1]), at(680, kDisinfPipeY) - QPoint(1, 0), thickness);
}

} // namespace

// Builds the controls but no blocks; those come in Setup, so handlers connected here have to cope
// with an empty Blocks[0].
TFDisinfView::TFDisinfView(DisinfKind kind, QWidget* parent) : TFPicCtr(parent), kind_(kind)
{
    const ViewFacts facts = FactsOf(kind);
    setObjectName(QString::fromUtf8(facts.objectName));
    setWindowTitle(QString::fromUtf8(facts.caption));
    // Room for every value row beside the table.
    resize(1000, 520);

    FPDesinf = new TFPanel(this);
    FPDesinf->setObjectName(QStringLiteral("FPDesinf"));
    Image1 = new TScaledPicture(FPDesinf);
    Image1->setObjectName(QStringLiteral("Image1"));
    Bevel1 = new QFrame(FPDesinf);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);

    xGridWater = new GridModel(this);
    xGridWater->setObjectName(QStringLiteral("xGridWater"));
    xGridWater->SetReadOnly(true);
    xGridWaterView = new GridView(*xGridWater, this);
    xGridWaterView->setObjectName(QStringLiteral("xGridWaterView"));
    // The viewport, not the grid view, receives the mouse events, so the filter that starts drags
    // has to sit there.
    xGridWaterView->viewport()->installEventFilter(this);
    FPDesinf->installEventFilter(this);
    Image1->installEventFilter(this);

    // The other kinds leave GIFSShow1 and its timer null, and the code that uses them tests for
    // that.
    if (kind == DisinfKind::UV || kind == DisinfKind::Supply852) {
        GIFSShow1 = new TGIFSShow(FPDesinf);
        GIFSShow1->setObjectName(QStringLiteral("GIFSShow1"));
        GIFSShow1->hide();
        animationTimer_ = new QTimer(this);
        animationTimer_->setInterval(100);
        connect(animationTimer_, &QTimer::timeout, this, &TFDisinfView::CheckAnimation);
    }
    if (kind == DisinfKind::Digital) {
        ePumpNum = new QSpinBox(this);
        ePumpNum->setObjectName(QStringLiteral("ePumpNum"));
        ePumpNum->setRange(0, 255);
        // The relay output rows depend on this number, so the grid is filled again at once instead
        // of at the next poll.
        connect(ePumpNum, &QSpinBox::valueChanged, this, [this] {
            if (Blocks[0])
                BlockToGrid(Blocks[0], *xGridWater);
        });
    }
    AddBoundControls();
    // A window smaller than the view's own size scrolls the picture, its
    // rows and the table rather than cutting their captions and cells.
    ScrollOwnControls(QSize(1000, 520));
}

// Frees the blocks while this part of the view still exists, since they refer to it as their
// owner.
TFDisinfView::~TFDisinfView() { FreeBlocks(); }

int TFDisinfView::PumpNum() const { return ePumpNum ? ePumpNum->value() : 0; }

// Gives each control a tag that names its row: a value label for row 12 gets 100012. The controls
// stay unbound until Setup has created the blocks and calls BindControls.
void TFDisinfView::AddBoundControls()
{
    const BoundRows rows = BoundRowsOf(kind_);
    for (int r : rows.flows) {
        auto* box = new TFBox(FPDesinf, uint32_t(r));
        box->setObjectName(QStringLiteral("FBox%1").arg(r));
        SetTag(box, StateTag(kFlowRight, r));
    }
    for (int r : rows.values) {
        auto* label = new QLabel(FPDesinf);
        label->setObjectName(QStringLiteral("LValue%1").arg(r));
        SetTag(label, StateTag(0, r));
        ValueLabels.push_back(label);
    }
}

// The base class goes first, so that the settings made here are not overwritten by it. The blocks
// come before BindControls, because the tags refer to their rows.
void TFDisinfView::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    TypeName = kind_ == DisinfKind::Thermal ? QStringLiteral("Desinf") : QStringLiteral("Disinf");
    if (kind_ == DisinfKind::Supply852) {
        SwapBytes = 1;
        ConfigByValue = 1;
    }
    CreateBlocks();
    const ViewFacts facts = FactsOf(kind_);
    // The digital kind loads its picture in each case, UV and 852 only once the identity byte is
    // known. The thermal kind has no picture name and ends in the other branch, so no null name is
    // converted here.
    if (kind_ == DisinfKind::Digital || (facts.picture && Id.Id1 != 0)) {
        LoadPicture(QString::fromUtf8(facts.picture));
    } else {
        // No picture of the controller's own: our disinfector stands there.
        LoadPicture(QString());
        if (facts.picture)
            Bevel1->setFixedWidth(0);
    }
    BindControls();
}

// The order is part of the design: the state block must be Blocks[0], the 852 sensor block must
// precede the alarm block that shares its rows, and an archive must precede the PC archive that
// reads it.
void TFDisinfView::CreateBlocks()
{
    switch (kind_) {
    case DisinfKind::UV: {
        CreateBlock<uvdisinf::THot>();
        ConfigBlock = &CreateBlock<uvdisinf::TConfig>();
        CreateBlock<uvdisinf::TCalSens>();
        CreateBlock<uvdisinf::TTimer>();
        CreateBlock<uvdisinf::TControl>();
        TBlock& arxiv = CreateBlock<uvdisinf::TArxivDez>();
        PCArchive = &CreateBlock<TDisArxPC>(kind_, arxiv);
        break;
    }
    case DisinfKind::Supply852: {
        CreateBlock<supplay852::THot>();
        ConfigBlock = &CreateBlock<supplay852::TConfig>();
        CreateBlock<supplay852::TControl>();
        CreateBlock<supplay852::TTimer>();
        TBlock& sensors = CreateBlock<TCalSens852>();
        CreateBlock<TAlarmSens852>(sensors);
        TBlock& arxiv = CreateBlock<supplay852::TArxivDez>();
        PCArchive = &CreateBlock<TDisArxPC>(kind_, arxiv);
        break;
    }
    case DisinfKind::Thermal:
        CreateBlock<desinf::THot>();
        ConfigBlock = &CreateBlock<desinf::TConfig>();
        CreateBlock<desinf::TCalSens>();
        CreateBlock<desinf::TTimer>();
        CreateBlock<desinf::TControl>();
        CreateBlock<desinf::TArxivDez>();
        break;
    case DisinfKind::Digital: {
        CreateBlock<desinfdig::THot>();
        ConfigBlock = &CreateBlock<desinfdig::TConfig>();
        CreateBlock<desinfdig::TCalSens>();
        CreateBlock<desinfdig::TTimer>();
        CreateBlock<desinfdig::TControl>();
        TBlock& arxiv = CreateBlock<desinfdig::TArxivDez>();
        // Kept as the view's PC archive block; nothing fills it.
        PCArchiveBlock = &CreateBlock<TDisArxPC>(kind_, arxiv);
        break;
    }
    }
    // Only UV and 852 set PCArchive. The test keeps the digital kind's own PCArchiveBlock from
    // being replaced by null.
    if (PCArchive)
        PCArchiveBlock = PCArchive;
    AuditBlock = &CreateBlock<TAudit>();
}

void TFDisinfView::LoadPicture(const QString& file)
{
    // The user's picture, else our own disinfector.
    QPixmap picture;
    // An empty name is not tried, as it would mean the program folder itself. The own picture is
    // loaded when there is no name or the file fails; if that fails too, the image stays as it
    // was.
    if ((!file.isEmpty() && picture.load(ExeDir() + file)) || picture.load(OwnSkin(QStringLiteral("Disinf"))))
        Image1->setPixmap(picture);
}

// Returns the controller's alarm byte and leaves the text alone when it is 0. The words come from
// the state cell in row 1, so they match what the table shows.
int32_t TFDisinfView::AlarmCode(QString& text)
{
    TBlock* state = Blocks[0];
    if (!state)
        return 0;
    int code = 0;
    QString prefix;
    switch (kind_) {
    case DisinfKind::UV:
    case DisinfKind::Supply852:
        code = state->GetByte(kUVAlarmCode);
        prefix = QStringLiteral("УФдезинфектор-");
        break;
    case DisinfKind::Digital:
        code = state->GetByte(kDigitalAlarmCode);
        prefix = Msg(532) + QLatin1Char(' ');
        break;
    case DisinfKind::Thermal: return TFPicCtr::AlarmCode(text);
    }
    if (code != 0) {
        QString stateText;
        state->Value(kModeFormat, 1, 1, stateText);
        text = prefix + stateText;
    }
    return code;
}

void TFDisinfView::ShowState(const QString& text, int32_t color) { SetStateText(text, color); }

// Runs the day archive and the drawing before it looks at validity, so the table also follows a
// block that has lost its data; the state text then stays as it was.
void TFDisinfView::RefreshView()
{
    TBlock* state = Blocks[0];
    const bool uvFamily = kind_ == DisinfKind::UV || kind_ == DisinfKind::Supply852;
    // What only draws (the poll's animation, the table and the form laid
    // out for its columns) waits while the view is out of sight and runs
    // once when it comes into sight, with the values of then.
    QPointer<TFDisinfView> self(this);
    if (uvFamily && GIFSShow1) {
        GIFSShow1->show();
        WindowStack::Instance().WhenInSight(window(), GIFSShow1, [self] {
            if (!self)
                return;
            self->GIFSShow1->SetAnimate(true);
            self->animationTimer_->start();
        });
        if (PCArchive)
            PCArchive->UpdateDaily();
    }
    if (!state)
        return;
    WindowStack::Instance().WhenInSight(window(), xGridWater, [self] {
        if (!self || !self->Blocks[0])
            return;
        BlockToGrid(self->Blocks[0], *self->xGridWater);
        self->LayOutForm(); // the table's columns may have widened
    });
    if (!state->IsValid())
        return;

    // Manual control goes before everything else: a nonzero byte gives the red text and the voice,
    // and the return keeps an alarm or phase text from replacing it.
    const int manualByte = uvFamily ? kUVManual : kThermalManual;
    if (state->GetByte(uint16_t(manualByte)) != 0) {
        Services().PlayVoice(QStringLiteral("HandControl"));
        ShowState(Msg(212), kStateRed);
        return;
    }
    QString text;
    switch (kind_) {
    case DisinfKind::UV:
    case DisinfKind::Supply852: {
        const uint8_t alarm = state->GetByte(kUVAlarmBits);
        if (alarm != 0) {
            ShowState(DisinfAlarmText(alarm), kStateRed);
        } else {
            state->Value(kModeFormat, 1, 1, text);
            ShowState(text, kStateGreen);
        }
        break;
    }
    case DisinfKind::Thermal: {
        int32_t color = kStateRed;
        text = ThermalPhaseText(state->GetByte(kThermalPhase), color);
        ShowState(text, color);
        break;
    }
    case DisinfKind::Digital: {
        // The same read gives the text and the phase number; phases above 8 are shown in red.
        const double phase = state->Value(kModeFormat, 1, 1, text);
        ShowState(text, phase > 8 ? kStateRed : kStateGreen);
        break;
    }
    }
}

// Called every 100 ms while the animation runs. It ends the animation after one pass and stops its
// own timer; the next refresh starts both again.
void TFDisinfView::CheckAnimation()
{
    if (GIFSShow1 && GIFSShow1->CurrentFrame() >= kAnimationLastFrame) {
        GIFSShow1->SetAnimate(false);
        GIFSShow1->hide();
        animationTimer_->stop();
    } else if (!WindowStack::Instance().InSight(window())) {
        // The animation stands still out of sight: so does its watch.
        animationTimer_->stop();
        QPointer<TFDisinfView> self(this);
        WindowStack::Instance().WhenInSight(window(), animationTimer_, [self] {
            // The animation may have been ended while the view was out of sight, and then the
            // watch has nothing to wait for.
            if (self && self->GIFSShow1->Animate())
                self->animationTimer_->start();
        });
    }
}

// Turns a press followed by a move into a drag of the table. Events are only watched: apart from
// the move that starts the drag, they go on to the base class.
bool TFDisinfView::eventFilter(QObject* watched, QEvent* event)
{
    const bool onPicture = watched == FPDesinf || watched == Image1;
    // The thermal view's grid starts no drag of its own.
    const bool onGrid = kind_ != DisinfKind::Thermal && watched == xGridWaterView->viewport();
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                       type == QEvent::MouseButtonRelease;
    if ((onPicture || onGrid) && mouse) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress) {
            // Any button on the picture; the left button on the grid.
            if (onPicture || me->button() == Qt::LeftButton) {
                pressed_ = static_cast<QWidget*>(watched);
                pressPos_ = me->position().toPoint();
            }
        } else if (event->type() == QEvent::MouseMove && pressed_ == watched) {
            // The picture uses its own fixed distance of 10 pixels, the grid the one set in the
            // system.
            const int threshold = onPicture ? 10 : QApplication::startDragDistance();
            if ((me->position().toPoint() - pressPos_).manhattanLength() >= threshold) {
                // Cleared before the drag begins, so that further moves of the same press cannot
                // start a second one.
                pressed_ = nullptr;
                BeginControlDrag(xGridWaterView);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            pressed_ = nullptr;
        }
    }
    return TFPicCtr::eventFilter(watched, event);
}

void TFDisinfView::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    LayOutForm();
}

// Splits the room between picture and table, then places strips and value rows by the scaled
// picture. It depends on the grid's current column widths, so RefreshView calls it again after
// filling the grid.
void TFDisinfView::LayOutForm()
{
    // In the scroll area's content, below the bars, at least the view's own
    // size.
    const QRect room = ContentRect();
    const int top = room.top();
    const int h = room.height();
    const int wide = room.width();
    // The table takes the width its captions and values need, up to half
    // the window: narrower, it cut its captions to the same first words.
    int needed = 2 * xGridWaterView->frameWidth() + xGridWaterView->verticalScrollBar()->sizeHint().width();
    for (int c = 1; c <= xGridWater->ColCount(); ++c)
        if (!xGridWater->ColHidden(c))
            needed += xGridWater->ColWidth(c);
    // At a width of 1000 the table gets between 320 and 500, at 600 between 200 and 300. A third
    // is never more than a half, so the lower bound cannot pass the upper one, as std::clamp
    // demands.
    const int gridWidth = std::clamp(needed, std::min(wide / 3, 320), std::max(wide / 2, 1));
    FPDesinf->setGeometry(0, top, std::max(0, wide - gridWidth), h);
    Image1->setGeometry(0, 0, FPDesinf->width(), FPDesinf->height());
    // The picture's bevel frames the picture, beneath it: left where the
    // panel made it, it was an empty box over the top left corner.
    Bevel1->setGeometry(Image1->geometry());
    Bevel1->stackUnder(Image1);
    LayDisinfFlows(Image1->geometry(), FPDesinf->findChildren<TFBox*>(Qt::FindDirectChildrenOnly));
    // Captioned rows right of the flow strips; the values carry their units.
    // A narrow window shortens the captions, never the values.
    constexpr int kLeft = 70;
    constexpr int kValueWidth = 150;
    // A panel 450 wide leaves 450 - 70 - 150 - 8 = 222 for the captions; below 328 they stay at
    // 100.
    const int captionWidth = std::clamp(FPDesinf->width() - kLeft - kValueWidth - 8, 100, 270);
    // The rows stand above the picture's tanks, the rest below them: laid
    // across the tanks they crossed their outlines and the pipes' flow. A
    // low window closes the rows up a little before a row moves below.
    const int rows = std::max<int>(1, int(ValueLabels.size()));
    const int rowsWidth = std::max(0, FPDesinf->width() - kLeft - 4);
    const int bottom = FPDesinf->height() - 4;
    int bandTop = OnPicture(Image1->geometry(), 0, kDisinfTanksTop).y() - 4;
    int bandBottom = OnPicture(Image1->geometry(), 0, kDisinfTanksBottom).y() + 4;
    // Counts with the smallest row height, 15: if even that does not fit above and below the
    // tanks, only a band of 16 pixels round the pipe is kept free.
    if ((bandTop - 4) / 15 + (bottom - bandBottom) / 15 < rows) {
        // A window too low for that: the rows leave the pipes free, above
        // and below, so that the flow is seen and samples water, not text.
        bandTop = OnPicture(Image1->geometry(), 0, kDisinfPipeY).y() - 8;
        bandBottom = bandTop + 16;
    }
    // First tries to put all rows above the band, as high as they can be within 15 to 18.
    int rowHeight = std::clamp((bandTop - 4) / rows, 15, 18);
    // They do not all fit above, so the tallest height is sought at which the two areas together
    // hold them. With 196 pixels above and 17 rows, height 18 puts 10 above and needs 126 pixels
    // below for the other 7. If no height fits, it ends at 15.
    if (4 + rows * rowHeight > bandTop)
        for (rowHeight = 18; rowHeight > 15; --rowHeight)
            if ((bandTop - 4) / rowHeight + (bottom - bandBottom) / rowHeight >= rows)
                break;
    const int above = std::clamp((bandTop - 4) / rowHeight, 0, rows);
    const ValueRowLook look{.rowHeight = rowHeight, .captionWidth = captionWidth, .valueWidth = kValueWidth,
                            .unitWidth = 0, .unitLabels = false};
    // rows is at least 1 even without labels, to keep the divisions valid, so the split has to be
    // limited to the real number of labels.
    const auto split = ValueLabels.begin() + std::min<ptrdiff_t>(above, ptrdiff_t(ValueLabels.size()));
    LayoutValueRows(*this, {ValueLabels.begin(), split}, QRect(kLeft, 4, rowsWidth, above * rowHeight), look);
    if (split != ValueLabels.end())
        LayoutValueRows(*this, {split, ValueLabels.end()},
                        QRect(kLeft, bandBottom, rowsWidth, std::max(0, bottom - bandBottom)), look);
    // The pump's number above the table, not over its heading.
    const int pumpRow = ePumpNum ? 24 : 0;
    if (ePumpNum)
        ePumpNum->setGeometry(wide - gridWidth, top + 1, 60, 22);
    xGridWaterView->setGeometry(wide - gridWidth, top + pumpRow, gridWidth, std::max(0, h - pumpRow));
}

TFUVDisinf::TFUVDisinf(QWidget* parent) : TFDisinfView(DisinfKind::UV, parent) {}
TFSupplay852::TFSupplay852(QWidget* parent) : TFDisinfView(DisinfKind::Supply852, parent) {}
TFDesinf::TFDesinf(QWidget* parent) : TFDisinfView(DisinfKind::Thermal, parent) {}
TFDisinfDig::TFDisinfDig(QWidget* parent) : TFDisinfView(DisinfKind::Digital, parent) {}

} // namespace vz
