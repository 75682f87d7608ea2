/*
 * Builds the block sets of the climate views and supplies the blocks whose cells need more than a
 * table lookup. Each set-up function fixes the zone count and byte order on the view first,
 * because the blocks size themselves from the zone count in Init. The state block is created ahead
 * of the others: manual control, warnings and air-handling units are aliases that look it up as
 * Blocks[0] and take its data size. Settings blocks differ only in the shape and table their
 * constructors pass. The program block also computes start times, humidity deficits and a day
 * chart, which it builds as plain data and then draws into a forecast panel.
 */
#include "vizirad/views/climate/climate_family.h"

#include "platform/chart/chart_model.h"
#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/views/climate/climate852_tables.h"
#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/climate/climate_settings_tables.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climate_state_tables.h"
#include "vizirad/views/climate/climate_tuning_tables.h"

#include <algorithm>
#include <cmath>
#include <list>

namespace vz {

namespace {

// Colours are held as 0xBBGGRR, so 0x0000FF is pure red.
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kGreen = 0x008000;
// Write level given to the state columns of the manual block, so that only the setting columns
// differ from it.
constexpr int32_t kReadOnly = 50;

// One shared column record per (caption, stride, configuration offset);
// the seeds live as long as the program so the shared tables can key on
// their address.
std::span<const ColSeed> SharedColumnSeed(const char* name, int16_t stride, int16_t cfg)
{
    // A list, because adding a record does not move the earlier ones; with a vector the spans
    // already handed out would dangle. Captions are compared by text, so equal strings at
    // different addresses still share one record.
    static std::list<std::array<ColSeed, 1>> seeds;
    for (const auto& s : seeds)
        if (QString::fromUtf8(s[0].Name) == QString::fromUtf8(name) && s[0].Index == stride &&
            s[0].Cfg == cfg)
            return s;
    seeds.push_back({ColSeed{name, 0, "", stride, cfg, 0, 0, 0}});
    return seeds.back();
}

// Zone columns of the alias blocks: one record per zone at the zone's
// record in the state image. One set per (stride, configuration offset),
// kept for the program's life.
std::span<const ColSeed> ZoneRecordColumns(int stride, int cfg)
{
    // A list for the same reason as above: the returned spans point into its elements and must
    // survive later additions.
    static std::list<std::pair<std::pair<int, int>, std::array<ColSeed, 8>>> sets;
    for (const auto& [key, cols] : sets)
        if (key == std::make_pair(stride, cfg))
            return cols;
    static const char* const names[8] = {"Зона 1", "Зона 2", "Зона 3", "Зона 4",
                                         "Зона 5", "Зона 6", "Зона 7", "Зона 8"};
    std::array<ColSeed, 8> cols{};
    // All eight columns are filled whatever the view's zone count; the block using them limits how
    // many count through ColDefCount. Column 3 (c = 2) starts two strides past kHotZoneBase and
    // looks two steps further into the configuration.
    for (int c = 0; c < 8; ++c)
        cols[size_t(c)] = ColSeed{names[c], 0, "", int16_t(kHotZoneBase + c * stride),
                                  int16_t(c * cfg), 0, 0, 0};
    sets.emplace_back(std::make_pair(stride, cfg), cols);
    return sets.back().second;
}

// How far the configuration offset moves per zone. It has to agree with the stride of the
// configuration block of the same variant, 104 or 100.
int16_t ConfigStride(bool variant864) { return variant864 ? 104 : 100; }

// Holds the shared InCodec flag up while a value is converted, and drops it on every way out of
// the scope. The destructor writes 0 and does not restore the earlier value, so scopes must not be
// nested: the inner one would end the outer one early.
class CodecScope {
public:
    CodecScope() { Cells().InCodec = 1; }
    ~CodecScope() { Cells().InCodec = 0; }
    CodecScope(const CodecScope&) = delete;
    CodecScope& operator=(const CodecScope&) = delete;
};

// Gives at least one zone, so a view whose zone count is still 0 gets a column and a non-empty
// size.
int32_t ZonesOf(const TFController& view) { return view.ZoneCount > 0 ? view.ZoneCount : 1; }

} // namespace

// Maps a warning code to a cell colour in 0xBBGGRR order: 1..10 light green, 20..29 orange,
// 30..66000 red. Codes between the bands, such as 0 or 15, and those outside them leave the colour
// as it is.
int32_t SeverityColor(int32_t code)
{
    if (code >= 1 && code <= 10)
        return 0x8AE083;
    if (code >= 20 && code <= 29)
        return 0x18ADF5;
    if (code >= 30 && code <= 66000)
        return 0xFF;
    return kKeepColor;
}

// Models 1..8 give the zone count directly; 0 or a number above 8 counts as a single zone.
uint16_t ClimateZoneCount(uint8_t model) { return model == 0 || model > 8 ? 1 : model; }

// ---- Settings blocks ----

TClimateSettingsBlock::TClimateSettingsBlock(TFController& owner, const ClimateBlockShape& shape,
                                             std::span<const ParamSeed> table, bool variant864)
    : TBlock(owner), shape_(shape), table_(table), variant864_(variant864)
{
}

// Turns the shape record into the block's dimensions. It reads the owner's zone count, so the
// count must be final before this runs; a later change would leave the columns and data size
// stale.
void TClimateSettingsBlock::Init()
{
    const int zones = ZonesOf(*Owner);
    ParamCount = shape_.Rows;
    ColCount = shape_.ZoneColumns ? uint16_t(zones) : shape_.Cols;
    ColStride = shape_.Stride;
    // A fixed size wins over the per-zone one. Without it the size follows the zones: control
    // settings with 86 bytes per zone and 5 extra give 3 * 86 + 5 = 263 bytes for three zones.
    DataSize = shape_.FixedSize ? shape_.FixedSize
                                : uint16_t(shape_.PerZoneSize * zones + shape_.ExtraSize);
    WriteLen = DataSize;
    FixedRows = shape_.FixedRows;
    ShortName = Msg(shape_.ShortEntry);
    Caption = Msg(shape_.CaptionEntry);
    if (!table_.empty())
        UseParams(SharedParams(table_));
    // One column record serves all columns, which differ only by whole strides. A single-column
    // block gets a record only when its shape demands it, as the outdoor sensor calibration does;
    // fine tuning passes no column name and gets none.
    if (shape_.ColumnName && (ColCount > 1 || shape_.AlwaysColumnRecord)) {
        // Entry 192 is the short name that only the configuration blocks pass. Their columns carry
        // a configuration offset of 0, while other blocks step through the configuration zone by
        // zone.
        const bool isConfig = shape_.ShortEntry == 192;
        UseColumns(SharedColumns(SharedColumnSeed(shape_.ColumnName, int16_t(shape_.Stride),
                                                  isConfig ? 0 : ConfigStride(variant864_))));
        ColDefCount = 1;
    }
    Translatable = ParamCount;
    if (shape_.KeepBuiltIn)
        AllowXml = 0;
}

// Entries, rows, zone columns, columns, stride, fixed size, per-zone size,
// extra, fixed rows, column record, always, keep built-in.
TControl_VQ::TControl_VQ(TFController& o)
    : TClimateSettingsBlock(o, {197, 198, 22, true, 1, 86, 0, 86, 5, 1, "Зона", false, false},
                            ControlVQTable(), false) {}
TControl_VQ864::TControl_VQ864(TFController& o)
    : TClimateSettingsBlock(o, {197, 198, 27, true, 1, 86, 0, 86, 5, 1, "Зона", false, false},
                            ControlVQ864Table(), true) {}
// The fixed size is the 284-byte column plus 5 bytes, 289; the 864 form below follows the same
// sum, 282 + 5 = 287.
TTune_VQ::TTune_VQ(TFController& o)
    : TClimateSettingsBlock(o, {228, 229, 125, false, 1, 284, 289, 0, 0, 1, nullptr, false, false},
                            TuneVQTable(), false) {}
TTune_VQ864::TTune_VQ864(TFController& o)
    : TClimateSettingsBlock(o, {228, 229, 132, false, 1, 282, 287, 0, 0, 1, nullptr, false, false},
                            TuneVQ864Table(), true) {}
// The fixed size covers eight zones (8 * 56 = 448) even when the view shows fewer columns. The
// other fixed sizes with zone columns are built the same way.
TStrategy_VQ::TStrategy_VQ(TFController& o)
    : TClimateSettingsBlock(o, {232, 233, 20, true, 1, 56, 448, 0, 0, 1, "Зона", false, false},
                            StrategyVQTable(), false) {}
TStrategy_VQ864::TStrategy_VQ864(TFController& o)
    : TClimateSettingsBlock(o, {232, 233, 64, true, 1, 64, 512, 0, 0, 1, "Зона", false, false},
                            StrategyVQ864Table(), true) {}
// Stride and per-zone size use different units here: 100 words of 16 bits make the 200 bytes of a
// zone, so three zones take 600 bytes. Change both together.
TConfig_VQ::TConfig_VQ(TFController& o)
    : TClimateSettingsBlock(o, {192, 193, 100, true, 1, 100, 0, 200, 0, 1, "Зона ", false, false},
                            ConfigVQTable(), false) {}
TConfig_VQ864::TConfig_VQ864(TFController& o)
    : TClimateSettingsBlock(o, {192, 193, 104, true, 1, 104, 0, 208, 0, 1, "Зона ", false, false},
                            ConfigVQ864Table(), true) {}
TCalInSens_VQ::TCalInSens_VQ(TFController& o)
    : TClimateSettingsBlock(o, {609, 608, 133, true, 1, 312, 2496, 0, 0, 1, "Зона", false, false},
                            CalInSensVQTable(), false) {}
TCalInSens_VQ864::TCalInSens_VQ864(TFController& o)
    : TClimateSettingsBlock(o, {609, 608, 210, true, 1, 360, 2880, 0, 0, 1, "Зона", false, false},
                            CalInSensVQ864Table(), true) {}
TCalOutSens_VQ::TCalOutSens_VQ(TFController& o)
    : TClimateSettingsBlock(o, {606, 607, 77, false, 1, 132, 132, 0, 0, 1, "Значение", true, false},
                            CalOutSensVQTable(), false) {}
TParMec_VQ::TParMec_VQ(TFController& o)
    : TClimateSettingsBlock(o, {226, 227, 48, true, 1, 192, 1536, 0, 0, 1, "Зона", false, false},
                            ParMecVQTable(), false) {}
TParMec_VQ864::TParMec_VQ864(TFController& o)
    : TClimateSettingsBlock(o, {226, 227, 63, true, 1, 200, 1600, 0, 0, 1, "Зона", false, false},
                            ParMecVQ864Table(), true) {}
TLev_VQ::TLev_VQ(TFController& o)
    : TClimateSettingsBlock(o, {274, 275, 76, true, 1, 208, 1664, 0, 0, 1, "Зона", false, true},
                            LevVQTable(), false) {}

namespace clim852u {
TLev_VQ::TLev_VQ(TFController& o)
    : TClimateSettingsBlock(o, {274, 275, 96, true, 1, 240, 1920, 0, 0, 1, "Зона", false, true},
                            Lev852UTable(), true) {}
// Takes the first 168 of the 864 table's rows but keeps the 360-byte record, so the zone addresses
// stay equal to those of the 864 block.
TCalInSens_VQ::TCalInSens_VQ(TFController& o)
    : TClimateSettingsBlock(o, {609, 608, 168, true, 1, 360, 2880, 0, 0, 1, "Зона", false, false},
                            CalInSensVQ864Table().first(168), true) {}
} // namespace clim852u

namespace clim852s {
TControl_VQ::TControl_VQ(TFController& o)
    : TClimateSettingsBlock(o, {197, 198, 24, true, 1, 86, 0, 86, 5, 1, "Зона", false, false},
                            Control852STable(), false) {}
TTune_VQ::TTune_VQ(TFController& o)
    : TClimateSettingsBlock(o, {228, 229, 132, false, 1, 294, 299, 0, 0, 1, nullptr, false, false},
                            Tune852STable(), false) {}
TConfig_VQ::TConfig_VQ(TFController& o)
    : TClimateSettingsBlock(o, {192, 193, 100, true, 1, 100, 0, 200, 0, 1, "Зона ", false, false},
                            Config852STable(), false) {}
TCalInSens_VQ::TCalInSens_VQ(TFController& o)
    : TClimateSettingsBlock(o, {609, 608, 133, true, 1, 312, 2496, 0, 0, 1, "Зона", false, false},
                            CalInSens852STable(), false) {}
TCalOutSens_VQ::TCalOutSens_VQ(TFController& o)
    : TClimateSettingsBlock(o, {606, 607, 77, false, 1, 132, 132, 0, 0, 1, "Значение", true, false},
                            CalOutSens852STable(), false) {}
// Passing a table selects the constructor that leaves variant864_ false, so the start-type row may
// be hidden and the chart applies start types.
TTimer_VQ::TTimer_VQ(TFController& o) : TTimerClimate(o, Timer852STable()) {}
} // namespace clim852s

// ---- Programs ----

int32_t ProgramStartMinute(int32_t minute, int32_t type, int32_t sunrise, int32_t sunset)
{
    // Gives the minute of the day a program starts: type 0 is clock time, 1 and 2 are before and
    // after sunset, 3 and 4 before and after sunrise. Any other type returns -1, which the caller
    // shows as a question mark.
    int32_t m;
    switch (type) {
    case 0: m = minute; break;
    case 1: m = sunset - minute; break;
    case 2: m = sunset + minute; break;
    case 3: m = sunrise - minute; break;
    case 4: m = sunrise + minute; break;
    default: return -1;
    }
    // Brings the result back into the day. Sunset at 1290 plus 180 gives 1470 and so 30 (00:30);
    // sunrise at 300 minus 360 gives -60 and so 1380 (23:00). Exactly 1440 is left as it stands.
    if (m > 1440)
        m %= 1440;
    while (m < 0)
        m += 1440;
    return m;
}

// Chart counterpart of ProgramStartMinute, in fractions of a day. It differs for starts before
// sunrise or sunset: they do not wrap into the previous day but stop at the first minute. Sunrise
// 0.25 minus 0.5 gives 1/1440, while sunset 0.875 plus 0.25 gives 1.125 and wraps to 0.125. An
// unknown type gives 0.
double RelativeStart(double start, int32_t type, double sunrise, double sunset)
{
    constexpr double kMinute = 1.0 / 1440;
    double t;
    switch (type) {
    case 0: return start;
    case 1: t = sunset - start; break;
    case 2: t = sunset + start; break;
    case 3: t = sunrise - start; break;
    case 4: t = sunrise + start; break;
    default: return 0;
    }
    if (type == 1 || type == 3) {
        if (t <= kMinute)
            t = kMinute;
    } else if (t >= 1) {
        t -= 1;
    }
    return t;
}

// Keeps the spans ordered by start, which ZoneMeanText relies on. The upper bound puts a span with
// an equal start behind those already there, so such programs stay in the order they were added.
void AddProgramSpan(std::vector<ProgramSpan>& spans, const ProgramSpan& span)
{
    auto at = std::upper_bound(spans.begin(), spans.end(), span,
                               [](const ProgramSpan& a, const ProgramSpan& b) {
                                   return a.Start < b.Start;
                               });
    spans.insert(at, span);
}

// Computes the time-weighted mean temperature of one zone over a day from spans sorted by start.
// On success text holds the mean, or a note that there are no programs. On an overlap or too fast
// a change it returns false, with a short mark in text and the full wording in message.
bool ZoneMeanText(const std::vector<ProgramSpan>& spans, int32_t limit, QString& text,
                  QString& message)
{
    if (spans.empty()) {
        text = QStringLiteral("нет зад");
        return true;
    }
    double area = 0;
    double total = 0;
    // The stretch between two spans: the temperature goes linearly from
    // the previous value to this one.
    auto gap = [&](double g, double previous, double value) {
        // This test also protects the division below: a span that starts before the previous one
        // ends, or exactly when it ends, counts as crossing it.
        if (g <= 0) {
            text = QStringLiteral("пересеч");
            message = Msg(208);
            return false;
        }
        // Gaps are fractions of a day, so times 24 gives degrees per hour: 18 to 22 degrees over g
        // = 0.25 is 4 / 6, about 0.67. Falling temperatures are held to the same limit as rising
        // ones.
        const double rate = (value - previous) / (g * 24);
        if (rate < -limit || rate > limit) {
            message = Format(Msg(209), limit);
            text = QStringLiteral(">") + QString::number(limit) + QStringLiteral("° час");
            return false;
        }
        area += g * (previous + value) / 2;
        total += g;
        return true;
    };
    for (size_t k = 0; k < spans.size(); ++k) {
        const ProgramSpan& s = spans[k];
        if (k > 0 && area != 0) {
            const ProgramSpan& p = spans[k - 1];
            if (!gap(s.Start - p.End, p.Value, s.Value))
                return false;
        }
        area += s.Value * (s.End - s.Start);
        total += s.End - s.Start;
    }
    // Closes the day over midnight, from the last span's end to the first one's start. With a
    // single one-minute program the difference is -1/1440 and becomes 1439/1440, so the gap runs
    // from the value to itself and the mean equals that value.
    double last = spans.front().Start - spans.back().End;
    if (last < 0)
        last += 1;
    if (!gap(last, spans.back().Value, spans.front().Value))
        return false;
    text = total == 0 ? QStringLiteral("err") : Format(u"%f C", area / total);
    return true;
}

TTimerClimate::TTimerClimate(TFController& owner, bool variant864)
    : TBlock(owner), variant864_(variant864), table_(variant864 ? TimerVQ864Table() : TimerVQTable())
{
}

// Used where the view has its own program table; apart from the table the block behaves like the
// normal variant.
TTimerClimate::TTimerClimate(TFController& owner, std::span<const ParamSeed> table)
    : TBlock(owner), variant864_(false), table_(table)
{
}

void TTimerClimate::Init()
{
    ParamCount = 26;
    ColCount = kTimerPrograms;
    ColStride = kTimerRecord;
    DataSize = kTimerPrograms * kTimerRecord;
    WriteLen = DataSize;
    FixedRows = 1;
    ShortName = Msg(223);
    Caption = Msg(224);
    UseParams(SharedParams(table_));
    Translatable = ParamCount;
    // Controllers without start types keep the row hidden, in every view.
    if (!variant864_ && (Owner->Id.Id1 & 1) == 0)
        if (TParamDef* row = ParamDef(3))
            row->AccR = 50;
}

// Programs count from 1: offset 5 of program 3 lies two whole records plus 5 bytes into the image.
uint8_t TTimerClimate::ProgramByte(int32_t program, int32_t offset) const
{
    return GetByte(uint16_t((program - 1) * kTimerRecord + offset));
}

// Reads a signed 16-bit value in the controller's byte order: with SwapBytes the low byte comes
// first, so D0 07 is 2000, which the chart takes as 20.00 degrees. The cast to int16_t keeps
// negative values negative.
int32_t TTimerClimate::ProgramWord(int32_t program, int32_t offset) const
{
    const int32_t pos = (program - 1) * kTimerRecord + offset;
    const uint8_t a = GetByte(uint16_t(pos));
    const uint8_t b = GetByte(uint16_t(pos + 1));
    return int16_t(Owner->SwapBytes ? uint16_t(a | b << 8) : uint16_t(a << 8 | b));
}

// Serves four kinds of cell: captions, the computed start time, the humidity deficit derived from
// two stored values, and ordinary cells, which go to TBlock. Row state and colour are worked out
// up front; the colour comes from the program's byte 0, its zone number.
double TTimerClimate::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        if (col == 0)
            text = Owner->DisplayName();
        else
            text = Msg(223) + QLatin1Char(' ') + QString::number(col);
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def)
        return TBlock::GetValue(mode, col, param, text);
    CellFacts& f = Cells();
    uint8_t state = 0;
    int32_t color = kKeepColor;
    if (col >= 1) {
        state = ParamStateInZones(*this, param);
        color = RampColor(ProgramByte(col, 0), param);
    }
    // Run after the conversion on each path that shows a stored or derived value, so that this
    // state and colour replace whatever the conversion left in the shared cell facts. Column 0
    // keeps the facts it has.
    auto facts = [&] {
        if (col >= 1) {
            f.CellState = state;
            f.CellColor = color;
        }
    };

    // An index of -1 marks a row without bytes of its own: it shows the time of day at which the
    // program really starts, after sunrise or sunset is applied.
    if (def->Index == -1) {
        if (col == 0) {
            text = def->Name;
            return 0;
        }
        facts();
        // The start minute is stored low byte first whatever SwapBytes says: 68 01 is 360. With
        // type 3 and sunrise at minute 420 the cell then shows 420 - 360 = 60, that is 01:00.
        const int32_t m = uint16_t(ProgramByte(col, 1) | ProgramByte(col, 2) << 8);
        const int32_t start = ProgramStartMinute(m, ProgramByte(col, 3),
                                                 MinuteOfTheDay(SunRise()), MinuteOfTheDay(SunSet()));
        if (start < 0) {
            text = QStringLiteral("?");
            return 0;
        }
        text = TimeToStr(start / 1440.0);
        return start;
    }

    if (def->Kind == 2 && col >= 1) {
        // The controller holds air temperature (offset 5) and relative humidity in whole percent
        // (offset 29); the deficit shown here is computed from both and stored nowhere.
        const int32_t t = ProgramWord(col, 5);
        const size_t humidityPos = size_t((col - 1) * kTimerRecord + 29);
        if (mode == kModeParse) {
            SelectCell(col, param);
            std::array<uint8_t, 8> cell{};
            CodecScope scope;
            // The typed deficit is parsed into a scratch cell, not into the image, because the
            // byte behind this row holds a percentage and not a deficit.
            ConvertValue(*this, def->Name, cell, def->Format, kModeParse, col, param, text,
                         def->Unit);
            const int32_t entered = int16_t(Owner->SwapBytes ? uint16_t(cell[0] | cell[1] << 8)
                                                             : uint16_t(cell[0] << 8 | cell[1]));
            // Humidity is handled in hundredths of a percent and stored as whole percent, so 6580
            // becomes 65 and the fraction is lost.
            const int32_t humidity = DeficitFromAbs(t, entered) / 100;
            // A result of zero or below is not stored, so such an entry leaves the program's
            // humidity as it was. An unchanged value is not written either.
            if (humidity > 0 && humidityPos < Image().size() &&
                humidity != Image()[humidityPos])
                Image()[humidityPos] = uint8_t(humidity);
        }
        // Computed afresh even after an entry, so the returned value reflects the stored whole
        // percent and can differ slightly from the deficit typed.
        const int32_t deficit = HumidityDeficit(t, ProgramByte(col, 29) * 100);
        std::array<uint8_t, 8> cell{};
        const uint16_t w = uint16_t(int16_t(deficit));
        // Lays the result out in the controller's byte order, the reverse of ProgramWord, so that
        // the codec reads it like a cell from the image.
        cell[0] = Owner->SwapBytes ? uint8_t(w & 0xFF) : uint8_t(w >> 8);
        cell[1] = Owner->SwapBytes ? uint8_t(w >> 8) : uint8_t(w & 0xFF);
        SelectCell(col, param);
        CodecScope scope;
        QString shown;
        const double v =
            ConvertValue(*this, def->Name, cell, 11, kModeFormat, col, param, shown, def->Unit);
        // While parsing, the caller's text is left as typed; only the other modes receive the
        // formatted value.
        if (mode != kModeParse)
            text = shown;
        facts();
        return v;
    }

    const double v = TBlock::GetValue(mode, col, param, text);
    facts();
    return v;
}

// Reads another cell while one is being handled. The cell facts are shared by all cells, so they
// are saved and put back; otherwise the chart would overwrite the facts of the selected cell.
double TTimerClimate::NestedCell(int32_t col, int32_t row, QString& text)
{
    const CellFacts saved = Cells();
    const double v = Value(kModeFormat, col, row, text);
    Cells() = saved;
    return v;
}

// Collects the day chart for the selected program and row: bars for the programs in use, a value
// line for the selected program's zone, and a mean temperature for each zone. Returns 1 when all
// is well, 1001 when a zone's check left a message, and 1003 when no program is in use.
int32_t TTimerClimate::BuildChart(int32_t col, int32_t param, TimerChart& chart)
{
    chart = TimerChart{};
    ViziradContext& ctx = Ctx();
    ctx.LastMessage.clear();
    const int32_t zones = ZonesOf(*Owner);
    // A selection outside the programs falls back to program 1, and a row outside 4..ParamCount -
    // 1 to row 4, so the chart can also be built from a caption cell.
    const int32_t p = col >= 1 && col <= kTimerPrograms ? col : 1;
    const int32_t r = param >= 4 && param <= ParamCount - 1 ? param : 4;
    // A program without a valid zone gives selected zone 0: bars and zone means are still
    // collected, but no line and no overall mean.
    int32_t selectedZone = ProgramByte(p, 0);
    if (selectedZone < 1 || selectedZone > zones)
        selectedZone = 0;
    constexpr double kMinute = 1.0 / 1440;
    const double rise = TimeOf(SunRise());
    const double set = TimeOf(SunSet());

    // Indexed by zone number, so element 0 stays empty.
    std::vector<std::vector<ProgramSpan>> spans(size_t(zones) + 1);
    for (int32_t i = 1; i <= kTimerPrograms; ++i) {
        const int32_t z = ProgramByte(i, 0);
        const int32_t air = ProgramWord(i, 5);
        // A program counts as unused when its zone is outside the view or its air temperature is
        // 0.
        if (z < 1 || z > zones || air == 0)
            continue;
        const double start = uint16_t(ProgramByte(i, 1) | ProgramByte(i, 2) << 8) / 1440.0;
        AddProgramSpan(spans[size_t(z)], {start, start + kMinute, air / 100.0});
        // The 864 variant takes the stored start as clock time; the others shift it by start type.
        const double adjusted =
            variant864_ ? start : RelativeStart(start, ProgramByte(i, 3), rise, set);
        const QString barText = Format(Msg(234), i);
        if (z == selectedZone) {
            QString t;
            const double v = NestedCell(i, r, t);
            chart.Line.push_back({adjusted, v});
            chart.Line.push_back({adjusted + kMinute, v});
            // True, for example, when the shifted start wrapped past midnight: sunset 22:00 plus a
            // stored 3:00 gives 01:00, earlier than 03:00. The line then also gets this value at
            // both ends of the day, and a second bar runs from midnight to the program.
            if (start > adjusted + kMinute) {
                chart.Line.push_back({0, v});
                chart.Line.push_back({1, v});
                chart.Bars.push_back({barText, 3.0 * i, 0, adjusted + kMinute, CodeColor(z)});
            }
        }
        // The height grows by 3 per program number, so bars at the same time stay apart: program 5
        // sits at 15.
        chart.Bars.push_back({barText, 3.0 * i, adjusted, adjusted + kMinute, CodeColor(z)});
    }

    chart.ZoneLabel = QStringLiteral("Прогноз по зонам");
    for (int32_t z = 1; z <= zones; ++z) {
        QString mean;
        QString message;
        ZoneMeanText(spans[size_t(z)], ClimateEnv().TempChangePerHour, mean, message);
        // Each zone's message replaces the previous one, so when several zones fail the
        // highest-numbered one is reported.
        if (!message.isEmpty())
            ctx.LastMessage = message;
        chart.Zones.push_back({QStringLiteral("Зона") + QString::number(z) +
                                   QStringLiteral(" средняя Т"),
                               mean, CodeColor(z)});
    }

    // The zone rows are already filled at this point, so the caller can still draw the table
    // without any bars.
    if (chart.Bars.empty()) {
        ctx.LastMessage = Msg(211);
        return 1003;
    }
    // Programs may be stored in any order; both the interpolation and the area sum below need the
    // points ordered by time.
    std::sort(chart.Line.begin(), chart.Line.end());
    if (chart.Line.size() > 1 && chart.Line.front().first < chart.Line.back().first) {
        // The value at midnight on the line from the last point (a day
        // earlier) to the first one.
        const auto [t0, v0] = chart.Line.front();
        const auto [t1, v1] = chart.Line.back();
        const double span = t0 + 1 - t1;
        // With first point (0.25, 18) and last (0.75, 22) the span over midnight is 0.5, and v =
        // 22 + (18 - 22) * 0.25 / 0.5 = 20, set at both 0 and 1. When the points already reach
        // from 0 to 1 the span is 0 and v0 is taken, which avoids dividing by zero.
        const double v = span > 0 ? v1 + (v0 - v1) * (1 - t1) / span : v0;
        chart.Line.insert(chart.Line.begin(), {0, v});
        chart.Line.push_back({1, v});
    }
    double area = 0;
    double total = 0;
    // Sums trapezoids between neighbouring points, so each value weighs by the time it covers and
    // not by the number of programs.
    for (size_t k = 1; k < chart.Line.size(); ++k) {
        const double dt = chart.Line[k].first - chart.Line[k - 1].first;
        area += dt * (chart.Line[k].second + chart.Line[k - 1].second) / 2;
        total += dt;
    }
    const int32_t result = ctx.LastMessage.isEmpty() ? 1 : 1001;
    // The mean is reported only when no zone left a message; otherwise that message must stay in
    // LastMessage and is not overwritten.
    if (selectedZone > 0 && total > 0 && ctx.LastMessage.isEmpty()) {
        chart.Mean = area / total;
        chart.HasMean = true;
        QString programText;
        NestedCell(p, 1, programText);
        const TParamDef* def = ParamDef(r);
        ctx.LastMessage = programText + QLatin1Char(' ') +
                          TextBefore(QLatin1Char('('), def ? def->Name : QString()) +
                          Format(u" Среднее=%.2f", chart.Mean) + (def ? def->Unit : QString());
    } else {
        chart.ZoneLabel.clear();
    }
    return result;
}

// Copies a finished chart into the panel. The chart model, its series and the grid are each
// optional, and a missing one is skipped.
void DrawTimerChart(const TimerChart& chart, ForecastPanel& panel)
{
    if (ChartModel* model = panel.ChartTime) {
        if (ChartSeries* bars = model->SeriesAt(0)) {
            bars->Clear();
            for (const TimerChartBar& b : chart.Bars)
                bars->AddBar(b.Start, b.End, b.Height, b.Text, b.Color);
        }
        // The model's tag chooses the series for the line; a tag of 0 or less means series 1,
        // since series 0 holds the bars.
        if (ChartSeries* line = model->SeriesAt(model->Tag() > 0 ? model->Tag() : 1)) {
            line->Clear();
            for (const auto& [t, v] : chart.Line)
                line->AddXY(t, v);
        }
    }
    if (GridModel* grid = panel.StatGrid) {
        const int rows = int(chart.Zones.size());
        grid->SetSize(2, rows);
        for (int i = 0; i < rows; ++i) {
            const TimerChartRow& z = chart.Zones[size_t(i)];
            grid->SetText(1, i + 1, z.Caption);
            grid->SetText(2, i + 1, z.Mean);
            grid->SetRowColor(i + 1, z.Color);
        }
        panel.StatGridShown = rows > 0;
    }
    panel.ZName = chart.ZoneLabel;
    panel.ZonesHidden = true;
}

int32_t TTimerClimate::CellSelected(int32_t col, int32_t param, int32_t, int32_t,
                                    CellSelectContext& ctx)
{
    // The chart is rebuilt on every selection, even without a panel, because it also sets the
    // context's last message and gives the return code.
    const int32_t code = BuildChart(col, param, chart_);
    // The tag tells that the untyped chart pointer is a ForecastPanel; the cast is valid only
    // under this check.
    if (ctx.Value == kForecastPanelTag && ctx.Chart)
        DrawTimerChart(chart_, *static_cast<ForecastPanel*>(ctx.Chart));
    return code;
}

// ---- Manual control ----

uint16_t& SelectedZone()
{
    // One selection shared by all manual blocks in the program, handed out by reference so that
    // callers can set it. 0 means no zone chosen: Init resets it to that, drawing the corner cell
    // turns it into 1, and a write is refused while it lasts.
    static uint16_t zone = 0;
    return zone;
}

THandModeClimate::THandModeClimate(TFController& owner, bool variant864)
    : THandModeClimate(owner, HotLayoutFor(variant864))
{
}

// Lets a view pass its own layout, so one class serves state images with different zone strides
// and manual areas.
THandModeClimate::THandModeClimate(TFController& owner, const HotLayout& layout)
    : TBlock(owner), layout_(layout)
{
}

int32_t THandModeClimate::ZoneStride() const { return layout_.ZoneStride; }
int32_t THandModeClimate::ManualOffset() const { return layout_.ManualOffset; }

// Sets the block up as a window on the state image: two columns per zone, and the rows from the
// layout's first manual row to its last. A state table of 188 rows with manual rows from 137 would
// give 188 - 137 + 1 = 52.
void THandModeClimate::Init()
{
    const HotLayout& layout = layout_;
    const int first = layout.ManualFirstRow;
    const int rows = layout.RowCount - first + 1;
    ParamCount = uint16_t(rows);
    ColCount = uint16_t(2 * ZonesOf(*Owner));
    ColStride = kHandRecord;
    TBlock* state = Owner->Blocks[0];
    // Falls back to the layout's size when there is no state block yet or this block is itself the
    // first one.
    DataSize = state && state != this ? state->DataSize : layout.DataSize;
    // Only one zone's manual record is sent at a time, although the image covers the whole state;
    // WriteOffset is moved to the chosen zone before each write.
    WriteLen = kHandRecord;
    WriteOffset = uint16_t(kHotZoneBase + ManualOffset());
    FixedRows = 1;
    Flags = kBlockAlias;
    AllowXml = 0;
    ShortName = Msg(225);
    Caption = Msg(212);
    // Rows count from 1 and the span from 0, hence first - 1.
    UseParams(SharedParams(layout.Params.subspan(size_t(first - 1), size_t(rows))));
    Translatable = ParamCount;
    SelectedZone() = 0;
}

// Odd columns show a zone's state and even ones its setting: column 3 is the state of zone 2 and
// column 4 its setting, both from (col + 1) / 2.
double THandModeClimate::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const int32_t zones = ZonesOf(*Owner);
    if (param == 0) {
        if (col == 0) {
            // Drawing the corner cell has a side effect: it replaces a missing or out-of-range
            // selection by zone 1 and points WriteOffset at that zone's manual record.
            text = Owner->DisplayName();
            uint16_t& sel = SelectedZone();
            if (sel == 0 || sel > zones)
                sel = 1;
            WriteOffset = uint16_t(kHotZoneBase + ManualOffset() + (sel - 1) * ZoneStride());
            return 0;
        }
        const int32_t z = (col + 1) / 2;
        QString caption;
        Owner->ColumnCaption(z, 0, caption);
        text = caption + QLatin1Char(' ') + (col % 2 == 1 ? Msg(249) : Msg(248));
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        // The caption column has no bytes, so the codec gets an empty cell and supplies only the
        // row's text.
        CodecScope scope;
        ConvertValue(*this, def->Name, {}, def->Format, mode, 0, param, text, def->Unit);
        return def->Tag;
    }
    const int32_t z = (col + 1) / 2;
    const bool setting = col % 2 == 0;
    // A setting and its state read the same bytes: the setting as the block
    // holds them (in the table editor with the values typed and not sent),
    // the state as the controller gave them.
    const auto image = setting ? Image() : SharedImage();
    // For the zone that would be sent, a row outside the manual record is left blank, since a
    // write of kHandRecord bytes could not carry it.
    if (setting && z == SelectedZone()) {
        const int32_t at = def->Index - ManualOffset();
        if (at < 0 || at >= kHandRecord) {
            text.clear();
            return 0;
        }
    }
    // Row indexes count from the start of the zone record. The sum is made in 64 bits and checked
    // against the image, so a short image gives an empty cell.
    const int64_t at = int64_t(kHotZoneBase) + int64_t(z - 1) * ZoneStride() + def->Index;
    if (at < 0 || at >= int64_t(image.size())) {
        text.clear();
        return 0;
    }
    const std::span<uint8_t> cell = image.subspan(size_t(at));
    SelectCell(col, param);
    double v;
    {
        // The inner braces end the codec scope before the cell facts are changed below.
        CodecScope scope;
        v = ConvertValue(*this, def->Name, cell, def->Format, mode, col, param, text, def->Unit);
    }
    CellFacts& f = Cells();
    // Any value above zero is drawn red and the rest green, for states and settings alike.
    f.CellFontColor = v > 0 ? kRed : kGreen;
    if (!setting)
        f.CellWriteLevel = kReadOnly;
    return v;
}

// Sends the manual record of the selected zone alone. The offset is worked out again here because
// the selection may have changed since the corner cell was drawn. Without a valid zone, or when
// the record does not fit the image, it returns false and sends nothing.
bool THandModeClimate::WriteToController(TBlockCallback callback)
{
    const uint16_t sel = SelectedZone();
    if (sel < 1 || sel > ZonesOf(*Owner))
        return false;
    WriteOffset = uint16_t(kHotZoneBase + ManualOffset() + (sel - 1) * ZoneStride());
    if (size_t(WriteOffset) + kHandRecord > Image().size())
        return false;
    return TBlock::WriteToController(std::move(callback));
}

// ---- Warnings ----

void THotAlarm::Init()
{
    TBlock* state = Owner->Blocks[0];
    // The layout comes from the state block itself where possible, so that views with another zone
    // stride find their warnings at the right place. The cast gives null for a missing or
    // different block, and the variant's standard layout is used.
    const auto* hot = dynamic_cast<const THotClimate*>(state);
    const HotLayout& layout = hot ? hot->Layout() : HotLayoutFor(variant864_);
    ParamCount = 13;
    ColCount = uint16_t(ZonesOf(*Owner));
    ColStride = uint16_t(layout.AlarmStride);
    DataSize = state && state != this ? state->DataSize : layout.DataSize;
    WriteLen = 1;
    Flags = kBlockAlias;
    if (variant864_) {
        ShortName = QStringLiteral("Alarm");
        Caption = QStringLiteral("Alarms");
    } else {
        ShortName = Msg(616);
        Caption = Msg(616);
    }
    UseParams(SharedParams(variant864_ ? HotAlarm864Table() : HotAlarmTable()));
    // The shared set always has eight columns; ColDefCount, set to the zone count, keeps the
    // surplus ones out of use.
    UseColumns(SharedColumns(ZoneRecordColumns(layout.AlarmStride, layout.ConfigStride)));
    ColDefCount = ColCount;
    Translatable = ParamCount;
}

double THotAlarm::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const double v = TBlock::GetValue(mode, col, param, text);
    // The colour is set after the base call so that it has the last word, and captions are left
    // alone. The code is rounded to a whole number first, as the value arrives as a double.
    if (col > 0 && param > 0)
        Cells().CellColor = SeverityColor(int32_t(RoundHalfEven(v)));
    return v;
}

// ---- Air-handling units ----

void THotFans::Init()
{
    // The rows repeat one set of records for each fan of a unit, and there are two units, so two
    // columns, per zone.
    ParamCount = kFanRecords * kFansPerUnit;
    ColCount = uint16_t(2 * ZonesOf(*Owner));
    ColStride = kFansUnitStride;
    TBlock* state = Owner->Blocks[0];
    DataSize = state && state != this ? state->DataSize : HotLayoutFor(true).DataSize;
    WriteLen = 1;
    Flags = kBlockAlias;
    AllowXml = 0;
    ShortName = QStringLiteral("AHU");
    Caption = QStringLiteral("AHU");
    UseParams(SharedParams(HotFansTable()));
    // The table describes a single fan, so there are fewer definitions than rows; GetValue maps
    // each row back to its record.
    ParamDefCount = uint16_t(HotFansTable().size());
    Translatable = ParamDefCount;
}

// Rows of this block always count as present, whatever the configuration holds.
uint8_t THotFans::ParamState(int32_t, int32_t)
{
    Cells().CellState = 1;
    return 1;
}

double THotFans::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        if (col == 0)
            text = Owner->DisplayName();
        else
            text = QStringLiteral("Зона") + QString::number((col - 1) / 2 + 1) + QLatin1Char('-') +
                   QString::number((col - 1) % 2 + 1);
        return col;
    }
    // Splits the row into a record, counted from 1, and a fan, counted from 0: row kFanRecords + 1
    // is record 1 of the second fan.
    const int32_t record = (param - 1) % kFanRecords + 1;
    const int32_t fan = (param - 1) / kFanRecords;
    const TParamDef* def = ParamDef(record);
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        text = QString::number(fan + 1) + QLatin1Char(' ') + def->Name;
        return 0;
    }
    // The column is used without subtracting 1, so kFansBase lies one unit stride before the first
    // unit. Fans of a unit follow each other every 9 bytes.
    const int64_t at = kFansBase + int64_t(kFansUnitStride) * col + 9 * fan + def->Index;
    const auto image = Image();
    const int width = CellByteWidth(def->Format, Owner->SwapBytes != 0);
    // Tests the full width of the value, so that one of several bytes cannot run past the end of
    // the image.
    if (at < 0 || at + width > int64_t(image.size())) {
        text.clear();
        return 0;
    }
    Cells().CellType = def->Format;
    return ConvertValue(*this, def->Name, image.subspan(size_t(at)), def->Format, mode, col, 0,
                        text, def->Unit);
}

// ---- The block set ----

void CreateClimateBlocks(TFController& view, ClimateViewFields& fields, bool variant864,
                         TBlock** pcArchive)
{
    // Set before any block is created, because block dimensions depend on the zone count.
    view.ZoneCount = ClimateZoneCount(view.Id.Model);
    view.SwapBytes = 1;
    fields.CurrentZone = 1;
    fields.FansBlock = nullptr;
    if (variant864) {
        // Must stay the first block created: the alias blocks find the state image through
        // Blocks[0].
        view.CreateBlock<THot_864>();
        view.CreateBlock<TControl_VQ864>();
        view.CreateBlock<TTimer_VQ864>();
        view.CreateBlock<TTune_VQ864>();
        view.CreateBlock<TStrategy_VQ864>();
        view.ConfigBlock = &view.CreateBlock<TConfig_VQ864>();
        view.CreateBlock<TCalInSens_VQ864>();
        view.CreateBlock<TCalOutSens_VQ>();
        view.CreateBlock<TParMec_VQ864>();
        view.CreateBlock<TLev_VQ>();
        view.HandModeBlock = &view.CreateBlock<THandMode_VQ864>();
        view.NetMeteoBlock = &view.CreateBlock<TNetMeteo_VQ>();
        fields.AlarmBlock = &view.CreateBlock<THotAlarm864>();
        fields.FansBlock = &view.CreateBlock<THotFans>();
    } else {
        view.CreateBlock<THot_VQ>();
        view.CreateBlock<TControl_VQ>();
        view.CreateBlock<TTimer_VQ>();
        view.CreateBlock<TTune_VQ>();
        view.CreateBlock<TStrategy_VQ>();
        view.ConfigBlock = &view.CreateBlock<TConfig_VQ>();
        view.CreateBlock<TCalInSens_VQ>();
        view.CreateBlock<TCalOutSens_VQ>();
        view.CreateBlock<TParMec_VQ>();
        view.CreateBlock<TLev_VQ>();
        view.HandModeBlock = &view.CreateBlock<THandMode_VQ>();
        view.NetMeteoBlock = &view.CreateBlock<TNetMeteo_VQ>();
        fields.AlarmBlock = &view.CreateBlock<THotAlarm>();
    }
    fields.ClimateArchive = &view.CreateBlock<TBlArxPC_VQ>();
    fields.EnergyArchive = &view.CreateBlock<TNewArxPC_VQ>();
    // The caller may pass null when it has no use for the archive pointer.
    if (pcArchive)
        *pcArchive = fields.EnergyArchive;
    fields.WarmGroupConfig = &view.CreateBlock<TWarmGroupConfig>();
    fields.SettingsBlock = &view.CreateBlock<TSettings_VQ>();
}

namespace {
// Puts the view and its fields into a known state before the 852 sets are built. FansBlock is
// cleared because only the 864 variant creates that block.
void StartClimateSet(TFController& view, ClimateViewFields& fields)
{
    view.ZoneCount = ClimateZoneCount(view.Id.Model);
    view.SwapBytes = 1;
    fields.CurrentZone = 1;
    fields.FansBlock = nullptr;
}
} // namespace

void Create852UBlocks(TFController& view, ClimateViewFields& fields, bool variant864,
                      TBlock** pcArchive)
{
    StartClimateSet(view, fields);
    if (variant864)
        view.CreateBlock<clim852u::THot_864>();
    else
        view.CreateBlock<clim852u::THot_VQ>();
    // Control, fine tuning, strategy and configuration take the 864 form in both 852U sets; the
    // variant decides only state, programs, indoor sensors, mechanisms, warnings and air-handling
    // units.
    view.CreateBlock<TControl_VQ864>();
    if (variant864)
        view.CreateBlock<TTimer_VQ864>();
    else
        view.CreateBlock<TTimer_VQ>();
    view.CreateBlock<TTune_VQ864>();
    view.CreateBlock<TStrategy_VQ864>();
    view.ConfigBlock = &view.CreateBlock<TConfig_VQ864>();
    if (variant864)
        view.CreateBlock<TCalInSens_VQ864>();
    else
        view.CreateBlock<clim852u::TCalInSens_VQ>();
    view.CreateBlock<TCalOutSens_VQ>();
    if (variant864)
        view.CreateBlock<TParMec_VQ864>();
    else
        view.CreateBlock<TParMec_VQ>();
    view.CreateBlock<clim852u::TLev_VQ>();
    // The layout must describe the same state image as the state block created above; a mismatch
    // would make manual writes land at another address.
    const HotLayout& layout = HotLayoutFor(variant864 ? HotModel::U852V864 : HotModel::U852);
    view.HandModeBlock = &view.CreateBlock<THandModeClimate>(layout);
    view.NetMeteoBlock = &view.CreateBlock<TNetMeteo_VQ>();
    if (variant864) {
        fields.AlarmBlock = &view.CreateBlock<THotAlarm864>();
        fields.FansBlock = &view.CreateBlock<THotFans>();
    } else {
        fields.AlarmBlock = &view.CreateBlock<THotAlarm>();
    }
    fields.ClimateArchive = &view.CreateBlock<clim852u::TBlArxPC_VQ>();
    fields.EnergyArchive = &view.CreateBlock<TNewArxPC_VQ>();
    if (pcArchive)
        *pcArchive = fields.EnergyArchive;
    fields.WarmGroupConfig = &view.CreateBlock<TWarmGroupConfig>();
    fields.SettingsBlock = &view.CreateBlock<clim852u::TSettings_VQ>();
}

void Create852SBlocks(TFController& view, ClimateViewFields& fields, TBlock** pcArchive)
{
    StartClimateSet(view, fields);
    view.CreateBlock<clim852s::THot_VQ>();
    view.CreateBlock<clim852s::TControl_VQ>();
    view.CreateBlock<clim852s::TTimer_VQ>();
    view.CreateBlock<clim852s::TTune_VQ>();
    // Strategy, mechanisms, tolerances, warnings and archives are the normal blocks; the others
    // here are the 852S's own or take its layout.
    view.CreateBlock<TStrategy_VQ>();
    view.ConfigBlock = &view.CreateBlock<clim852s::TConfig_VQ>();
    view.CreateBlock<clim852s::TCalInSens_VQ>();
    view.CreateBlock<clim852s::TCalOutSens_VQ>();
    view.CreateBlock<TParMec_VQ>();
    view.CreateBlock<TLev_VQ>();
    view.HandModeBlock = &view.CreateBlock<THandModeClimate>(HotLayoutFor(HotModel::S852));
    view.NetMeteoBlock = &view.CreateBlock<TNetMeteo_VQ>();
    fields.AlarmBlock = &view.CreateBlock<THotAlarm>();
    fields.ClimateArchive = &view.CreateBlock<TBlArxPC_VQ>();
    fields.EnergyArchive = &view.CreateBlock<TNewArxPC_VQ>();
    if (pcArchive)
        *pcArchive = fields.EnergyArchive;
    fields.WarmGroupConfig = &view.CreateBlock<TWarmGroupConfig>();
    fields.SettingsBlock = &view.CreateBlock<TSettings_VQ>();
}

} // namespace vz
