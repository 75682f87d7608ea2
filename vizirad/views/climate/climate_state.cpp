/*
 * Turns the raw image of a climate controller into shown cells and drives what follows a read. A
 * HotLayout gives the row numbers and byte offsets of a model, so THotClimate::GetValue serves the
 * different images with the same code. PostRead runs after new data: it collects the network
 * maxima, shares or borrows outdoor readings, fills in PC values and, for a live view, asks for
 * the write-back and checks the clock. TNetMeteo_VQ gathers the largest value of a quantity over
 * the open climate zones, stores it in the state image and feeds it to six regulators. Cell facts
 * such as status and colour are shared state that a nested read overwrites, hence the guards.
 */
#include "vizirad/views/climate/climate_state.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/clock_question.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/views/climate/climate_gather.h"
#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climate_state_tables.h"
#include "vizirad/views/climate/climate852_tables.h"
#include "vizirad/views/climate/climview_852u.h"

#include <QHashFunctions>
#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <typeinfo>

namespace vz {

namespace {

// GroupFirst bounds seven tree groups: group g runs from entry g to one before entry g + 1, here
// 21..37, then 38..49. The eighth entry only closes the last group. ManualFirstRow equals the
// seventh entry, and the manual bytes end the zone record: 498 + 92 = 590. Keep these in step when
// rows are added.
const HotLayout kLayoutVQ{
    .Model = HotModel::V863,
    .Params = kHotVQParams,
    .Analyzers = kHotAnalyzers,
    .Is864 = false,
    .RowCount = kHotVQRowCount,
    .DataSize = 4792,
    .ZoneStride = 590,
    .HeldAirOffset = 88,
    .ManualOffset = 498,
    .ManualFirstRow = 137,
    .HeatPowerRow = 131,
    .HeatRemovalRow = 132,
    .AirRow = 21,
    .PumpRows = {140, 144, 148, 152, 156},
    .SupplyRows = {31, 32, 33, 34, 35},
    .HeldWaterRows = {70, 78, 86, 94, 102},
    .GroupFirst = {21, 38, 50, 103, 113, 120, 137, 189},
    .FourthGroupText = nullptr,
    .WeatherCols = 1,
    .WideInEveryColumn = false,
    .HumidityOffset = 14,
    .LeafTempOffset = 26,
    .DuctHumidityOffset = 26,
    .ComputesTags = false,
    .AlarmStride = 590,
    .ConfigStride = 100,
};

// The 864 image keeps its heat rows, pumps and supply water elsewhere; the
// computed heat rows are the ones its table names (150 and 151).
const HotLayout kLayout864{
    .Model = HotModel::V864,
    .Params = kHot864Params,
    .Analyzers = kHotAnalyzers,
    .Is864 = true,
    .RowCount = kHot864RowCount,
    .DataSize = 14172,
    .ZoneStride = 602,
    .HeldAirOffset = 100,
    .ManualOffset = 510,
    .ManualFirstRow = 156,
    .HeatPowerRow = 150,
    .HeatRemovalRow = 151,
    .AirRow = 21,
    .PumpRows = {159, 163, 167, 171, 175},
    .SupplyRows = {49, 50, 51, 52, 53},
    .HeldWaterRows = {89, 97, 105, 113, 121},
    .GroupFirst = {21, 55, 69, 122, 132, 139, 156, 220},
    .FourthGroupText = nullptr,
    .WeatherCols = 1,
    .WideInEveryColumn = false,
    .HumidityOffset = 20,
    .LeafTempOffset = 26,
    .DuctHumidityOffset = 26,
    .ComputesTags = false,
    .AlarmStride = 602,
    .ConfigStride = 104,
};

// The 852U reads the 864 table in both sets; its normal image is the
// 4792 bytes of the 863's, so zone 8's record reaches past its end.
constexpr const char* k852UValveGroup = "Расчет положения клапана VR";

// Both sets start as a copy of the 864 layout and so keep its row numbers and 602-byte zone
// stride. Is864 still follows the argument, because ComputedValue chooses its formulas by it.
HotLayout Make852U(bool v864)
{
    HotLayout l = kLayout864;
    l.Model = v864 ? HotModel::U852V864 : HotModel::U852;
    l.Is864 = v864;
    l.DataSize = v864 ? 14172 : 4792;
    l.FourthGroupText = k852UValveGroup;
    l.HumidityOffset = 20;
    l.LeafTempOffset = 26;
    l.DuctHumidityOffset = 41;
    l.ComputesTags = v864;
    return l;
}
// These two copy kLayout864 while they are initialised, so they must stay below its definition:
// within one source file initialisation follows the order of definition.
const HotLayout kLayout852U = Make852U(false);
const HotLayout kLayout852U864 = Make852U(true);

// The 852S: own table over 592-byte zone records, the manual area in the
// last 92 bytes of each; its heat rows, pumps and circuits stand 8 rows
// after the 863's.
const HotLayout kLayout852S{
    .Model = HotModel::S852,
    .Params = kHot852SParams,
    .Analyzers = kHot852SAnalyzers,
    .Is864 = false,
    .RowCount = kHot852SRowCount,
    .DataSize = 4808,
    .ZoneStride = 592,
    .HeldAirOffset = 88,
    .ManualOffset = 500,
    .ManualFirstRow = 145,
    .HeatPowerRow = 139,
    .HeatRemovalRow = 140,
    .AirRow = 21,
    .PumpRows = {148, 152, 156, 160, 164},
    .SupplyRows = {43, 44, 45, 46, 47},
    .HeldWaterRows = {78, 86, 94, 102, 110},
    .GroupFirst = {21, 43, 58, 111, 121, 128, 145, 198},
    .FourthGroupText = nullptr,
    .WeatherCols = 3,
    .WideInEveryColumn = true,
    .HumidityOffset = 14,
    .LeafTempOffset = 28,
    .DuctHumidityOffset = 26,
    .ComputesTags = false,
    .AlarmStride = 592,
    .ConfigStride = 100,
};

// Message-table entries of the tree groups.
constexpr int kGroupEntries[7] = {236, 237, 238, 239, 313, 240, 241};

// The red part stands in the lowest byte, so 0x0000FF is red and 0x008000 green.
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kGreen = 0x008000;

// Runs a nested cell read without disturbing the facts of the cell the
// caller is working on.
class FactsGuard {
public:
    // Saves copies, not references, of the three things a cell read overwrites: the cell facts,
    // the sensor status byte and the network row.
    FactsGuard() : saved_(Cells()), flags_(CellSensorFlags()), row_(NetMeteoRow()) {}
    // Restoring in the destructor also covers a read that throws.
    ~FactsGuard()
    {
        Cells() = saved_;
        CellSensorFlags() = flags_;
        NetMeteoRow() = row_;
    }
    // A copied guard would restore the same facts a second time, possibly over newer ones.
    FactsGuard(const FactsGuard&) = delete;
    FactsGuard& operator=(const FactsGuard&) = delete;

private:
    CellFacts saved_;
    uint8_t flags_;
    uint16_t row_;
};

// Reads through Value in format mode, so that computed rows and rows served by the network block
// give the number the user sees. The guard puts the caller's facts back on return; the read's own
// status is therefore lost, and code that needs it uses ReadCell or ReadSensorFlags.
double NestedValue(TBlock& block, int32_t col, int32_t row, QString* text = nullptr)
{
    FactsGuard guard;
    QString t;
    const double v = block.Value(kModeFormat, col, row, t);
    if (text)
        *text = t;
    return v;
}

class CodecScope {
public:
    CodecScope() { Cells().InCodec = 1; }
    // Clears the mark even when ConvertValue throws; TNetMeteo_VQ::GetValue catches such
    // exceptions and goes on.
    ~CodecScope() { Cells().InCodec = 0; }
    CodecScope(const CodecScope&) = delete;
    CodecScope& operator=(const CodecScope&) = delete;
};

} // namespace

const HotLayout& HotLayoutFor(bool variant864) { return variant864 ? kLayout864 : kLayoutVQ; }

const HotLayout& HotLayoutFor(HotModel model)
{
    switch (model) {
    case HotModel::V863: return kLayoutVQ;
    case HotModel::V864: return kLayout864;
    case HotModel::U852: return kLayout852U;
    case HotModel::U852V864: return kLayout852U864;
    case HotModel::S852: return kLayout852S;
    }
    // Reached only by a value outside the cases above, which then gets the 863 layout.
    return kLayoutVQ;
}

const HotLayout& HotLayoutOf(const TFController& view)
{
    // A null first block or one of another class gives a null cast, and the 863 layout answers for
    // it.
    const auto* state = dynamic_cast<const THotClimate*>(view.Blocks[0]);
    return state ? state->Layout() : kLayoutVQ;
}

THotClimate::THotClimate(TFController& owner, bool variant864)
    : THotClimate(owner, HotLayoutFor(variant864))
{
}

THotClimate::THotClimate(TFController& owner, const HotLayout& layout)
    : TBlock(owner), layout_(layout)
{
}

void THotClimate::Init()
{
    ParamCount = uint16_t(layout_.RowCount);
    // A view without zones still gets one column, because the weather rows are shown in column 1.
    ColCount = Owner->ZoneCount > 0 ? Owner->ZoneCount : 1;
    DataSize = layout_.DataSize;
    ColStride = layout_.DataSize;
    // The regular write covers only the front of the image, from offset 0. CheckClock raises
    // WriteLen for a single write and then puts this value back.
    WriteLen = kHotWriteLen;
    WriteOffset = 0;
    ShortName = Msg(230);
    Caption = Msg(231);
    UseParams(SharedParams(layout_.Params));
    UseAnalyzers(SharedAnalyzers(layout_.Analyzers));
    Translatable = ParamCount;
}

// Reads a signed 16-bit word in the controller's byte order, low byte first when SwapBytes is set.
// High byte first, 01 2C gives 300 and FF 9C gives -100. A position where the two bytes do not
// both fit gives 0.
int32_t THotClimate::Word(int32_t pos) const
{
    const auto image = Image();
    if (pos < 0 || size_t(pos) + 2 > image.size())
        return 0;
    const uint16_t w = Owner->SwapBytes ? uint16_t(image[size_t(pos)] | image[size_t(pos) + 1] << 8)
                                        : uint16_t(image[size_t(pos)] << 8 | image[size_t(pos) + 1]);
    return int16_t(w);
}

// The counterpart of Word: it writes in the same byte order, and a position outside the image is
// ignored. Negative values arrive as their 16-bit pattern and read back negative.
void THotClimate::PutWord(int32_t pos, uint16_t value)
{
    const auto image = Image();
    if (pos < 0 || size_t(pos) + 2 > image.size())
        return;
    const uint8_t hi = uint8_t(value >> 8);
    const uint8_t lo = uint8_t(value & 0xFF);
    image[size_t(pos)] = Owner->SwapBytes ? lo : hi;
    image[size_t(pos) + 1] = Owner->SwapBytes ? hi : lo;
}

void THotClimate::PutByte(int32_t pos, uint8_t value)
{
    const auto image = Image();
    if (pos >= 0 && size_t(pos) < image.size())
        image[size_t(pos)] = value;
}

// Works on raw words of the zone record that starts at byte `base`. The same kind number selects a
// different formula in each branch: kind 5 is a trend forecast in the normal set and an absolute
// humidity in the 864 set. A new kind must also be added to ComputedRow, or GetValue will read the
// row from the image.
double THotClimate::ComputedValue(int32_t kind, int32_t base) const
{
    if (!layout_.Is864) {
        const int32_t h = layout_.HumidityOffset;
        switch (kind) {
        case 1: return AbsHumidity(Word(base + 2), Word(base + h));
        case 2: return HumidityDeficit(Word(base + 2), Word(base + h));
        case 3: return HumidityDeficit(Word(base + layout_.LeafTempOffset), Word(base + h));
        case 4: return DewPoint(Word(base + 2), Word(base + h));
        case 5: return TrendForecast({this, base, 0}, Word(base + 2));
        default: return 0;
        }
    }
    switch (kind) {
    case 1: return AbsHumidity(Word(base + 62), Word(base + layout_.DuctHumidityOffset));
    case 2: return HumidityDeficit(Word(base + 2), Word(base + 20));
    // The difference of two absolute humidities times 40 * 0.757 / 10 = 3.028, so a difference of
    // 100 gives 302.8, shown as 303.
    case 3:
        return double(RoundHalfEven(
            40.0 * (AbsHumidity(Word(base + 11), Word(base + 20)) -
                    AbsHumidity(Word(base + 62), Word(base + 26))) *
            0.757 / 10));
    case 4: return DewPoint(Word(base + 2), Word(base + 20));
    case 5: return AbsHumidity(Word(base + 2), Word(base + 20));
    default: return 0;
    }
}

// Fetches settings rows 11 to 13 of the zone and lets Computed852UValue read words relative to the
// zone's record. Without a settings block the settings keep their defaults, and a tag that sets no
// value gives 0.
int32_t THotClimate::TagValue(int32_t tag, int32_t zone, int32_t base) const
{
    Settings852U settings;
    if (const ClimateViewFields* fields = ClimateFields(Owner); fields && fields->SettingsBlock) {
        settings.AhuPower = fields->SettingsBlock->Setting(zone, 11);
        settings.FanCount = fields->SettingsBlock->Setting(zone, 12);
        settings.Area = fields->SettingsBlock->Setting(zone, 13);
    }
    int32_t value = 0;
    Computed852UValue(tag, [&](int32_t n) { return Word(base + n); }, settings, value);
    return value;
}

// Heat output is summed over the five circuits from Table2DValue, asked with supply minus air
// temperature, pipe length and pipe diameter. Heat removal comes from the settings block with air
// minus outdoor temperature and the sun. The inputs are read through GetValue of this same block;
// that ends because none of the rows read here is a heat row.
double THotClimate::HeatRow(int32_t zone, bool power, QString& text)
{
    ClimateViewFields* fields = ClimateFields(Owner);
    double sum = 0;
    if (power) {
        for (int c = 1; c <= 5; ++c) {
            // A circuit whose pump row is not above 0 adds nothing, however warm its supply water
            // is.
            if (NestedValue(*this, zone, layout_.PumpRows[size_t(c - 1)]) <= 0)
                continue;
            const double supply = NestedValue(*this, zone, layout_.SupplyRows[size_t(c - 1)]);
            const double air = NestedValue(*this, zone, layout_.AirRow);
            const double length =
                fields && fields->WarmGroupConfig ? fields->WarmGroupConfig->PipeLength(zone, c) : 0;
            const double diameter = fields && fields->WarmGroupConfig
                                        ? fields->WarmGroupConfig->PipeDiameter(zone, c)
                                        : 0;
            sum += Table2DValue(supply - air, length, diameter);
        }
    } else if (fields && fields->SettingsBlock) {
        const double air = NestedValue(*this, zone, layout_.AirRow);
        // Rows 1 and 2 belong to the whole controller and are read in column 1 for every zone.
        const double outdoor = NestedValue(*this, 1, 1);
        const double sun = NestedValue(*this, 1, 2);
        sum = fields->SettingsBlock->HeatRemoval(zone, air - outdoor, sun);
    }
    // The unit is taken from the row's definition; the heat rows bypass ConvertValue, so their
    // text is built here.
    const TParamDef* def = ParamDef(power ? layout_.HeatPowerRow : layout_.HeatRemovalRow);
    text = FormatFloat(u"0.###", sum) + QLatin1Char(' ') + (def ? def->Unit : QString());
    return sum;
}

// The order of the tests matters. Captions come first, then rows 1..11 go to the network block
// together with their names, then names of the other rows, then the two heat rows; only what is
// left is computed from a formula or converted from the image. SensorFlags and RowBytes repeat
// these decisions without the conversion and must change together with this method.
double THotClimate::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // Cleared at the start so that a row without a status byte does not show the status of the
    // cell read before it.
    CellSensorFlags() = 0;
    // In the other modes `text` may be the caller's input and must survive until the conversion.
    if (mode == kModeFormat)
        text.clear();
    CellFacts& f = Cells();

    if (param == 0) {
        Owner->ColumnCaption(col, 0, text);
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def) {
        text.clear();
        return 0;
    }

    // The comparison with `this` prevents endless recursion should the network block be this very
    // block. Columns 1..WeatherCols show the network block's column 2, the collected maximum, so
    // the 852S shows the same value in its first three columns.
    if (param <= 11 && Owner->NetMeteoBlock && Owner->NetMeteoBlock != this) {
        if (col >= 1 && col <= layout_.WeatherCols)
            return Owner->NetMeteoBlock->GetValue(mode, 2, param, text);
        if (col == 0)
            return Owner->NetMeteoBlock->GetValue(mode, 0, param, text);
        text.clear();
        f.CellNoData = 1;
        return 0;
    }

    if (col == 0) {
        text = def->Name;
        return def->Tag;
    }

    if (param == layout_.HeatPowerRow || param == layout_.HeatRemovalRow) {
        if (!IsValid())
            return 0;
        return HeatRow(col, param == layout_.HeatPowerRow, text);
    }

    int32_t base = 0;
    // Rows up to 20 lie at fixed places in the image and exist in column 1 alone, unless the
    // layout repeats them in each column. Later rows are addressed from the start of the zone's
    // record.
    if (param <= 20) {
        if (col > 1 && !layout_.WideInEveryColumn) {
            text.clear();
            return 0;
        }
    } else {
        base = ZoneBase(col);
    }

    const auto image = Image();
    SelectCell(col, param);
    const uint8_t type = def->Format;
    const QString units = def->Unit;
    double result = 0;
    const int32_t kind = def->Kind;

    // A tag takes precedence: a row that has both a tag of 1..4 and a computed kind gets its
    // number from TagValue.
    const bool tagged = layout_.ComputesTags && param > 20 && def->Tag >= 1 && def->Tag <= 4;
    if (ComputedRow(*def, param)) {
        // A value the controller does not send: computed, then shown
        // through the codec like a cell of its own.
        const double computed =
            tagged ? double(TagValue(def->Tag, col, base)) : ComputedValue(kind, base);
        // The number is laid out in the controller's byte order because ConvertValue undoes that
        // order: 300 becomes 01 2C, or 2C 01 with SwapBytes. The mode is forced to format, so
        // parsing into a computed row changes nothing, and the caller's text is left alone.
        std::array<uint8_t, 16> cell{};
        const uint16_t w = uint16_t(int16_t(std::lround(computed)));
        cell[0] = Owner->SwapBytes ? uint8_t(w & 0xFF) : uint8_t(w >> 8);
        cell[1] = Owner->SwapBytes ? uint8_t(w >> 8) : uint8_t(w & 0xFF);
        CodecScope scope;
        QString shown;
        result = ConvertValue(*this, def->Name, cell, type, kModeFormat, col, param, shown, units);
        if (mode != kModeParse)
            text = shown;
    } else {
        const int64_t offset = int64_t(base) + def->Index;
        // The whole cell has to fit, not just its first byte; a cell that reaches past the end
        // reads as empty.
        const int width = CellByteWidth(type, Owner->SwapBytes != 0);
        if (offset < 0 || offset + width > int64_t(image.size())) {
            text.clear();
            return 0;
        }
        // Sensor rows of these kinds are followed by a status byte, two bytes after the start of
        // the value. Past the end of the image it counts as 0.
        if (kind == 20 || kind == 23 || kind == 24) {
            const int64_t statusPos = offset + 2;
            CellSensorFlags() = statusPos < int64_t(image.size()) ? image[size_t(statusPos)] : 0;
            f.CellNoData = StatusIndex(CellSensorFlags());
        }
        CodecScope scope;
        // The subspan refers to the image itself, so in parse mode the conversion writes straight
        // into the data.
        result = ConvertValue(*this, def->Name, image.subspan(size_t(offset)), type, mode, col,
                              param, text, units);
    }

    // Shown air temperature drawn towards the held one.
    if (kind == 23 && param > 20 && ClimateEnv().SmoothFactor > 0) {
        // SmoothFactor acts here as an on/off switch. Within one degree of the held value s the
        // distance is replaced by its square: with s = 20, a reading of 20.5 becomes 20.25. At
        // exactly one degree the square equals the distance, so the value does not jump where the
        // smoothing ends.
        const double s = Word(base + layout_.HeldAirOffset) * 0.01;
        const double q = (s - result) * (s - result);
        if (q <= 1)
            result = result >= s ? s + q : s - q;
    }

    // Manual rows are red while their value is above 0 and green otherwise.
    if (param >= layout_.ManualFirstRow)
        f.CellFontColor = result > 0 ? kRed : kGreen;
    return result;
}

// The steps build on each other. The network refresh writes its maxima into this image before the
// outdoor values are shared, shared values are taken before the PC's wind sensor overwrites the
// image, and sun times and boiler-room flags are in place before the write is requested. Clearing
// clockWritten_ first means that an early return reports no clock correction.
void THotClimate::PostRead()
{
    clockWritten_ = false;
    // In the 864 sets an invalid image ends the run before anything is shared or written.
    if (layout_.Is864 && !IsValid())
        return;
    ClimateViewFields* fields = ClimateFields(Owner);
    const TDateTime now = Clock::Now();

    // 1. Heat output of the first four zones for the boiler-room views.
    if (fields) {
        // Zones the view does not have are set to 0 rather than left with an earlier number.
        for (int z = 1; z <= 4; ++z)
            fields->ZoneHeatPower[size_t(z)] =
                z <= ColCount ? NestedValue(*this, z, layout_.HeatPowerRow) : 0;
    }

    // 2. Network maxima and regulator outputs.
    if (auto* net = dynamic_cast<TNetMeteo_VQ*>(Owner->NetMeteoBlock))
        net->Refresh();

    // 3. Outdoor values shared with the other controllers, each in the
    // value type of the controller-wide row that shows it.
    const auto image = Image();
    // Only the controller-wide rows are searched, because a zone row's Index is an offset within
    // its record and could equal `pos` by chance.
    const auto format = [this](int32_t pos, int record) {
        return WeatherRowFormat(*this, pos, kNetMeteoRows + 1, record);
    };
    for (int i = 0; i < 6; ++i) {
        // Each reading takes three bytes, a word and its status: reading 2 starts 6 bytes after
        // the first.
        const int32_t pos = kHotOutdoor + 3 * i;
        const uint8_t status = image[size_t(pos + 2)];
        // Either of the two bits 0x11 keeps the reading from being published; a recent shared
        // reading then takes its place, and without one the word stays as received.
        if ((status & 0x11) == 0) {
            // The stamp is the time of the data, not of this call, so readings from an old image
            // are too old for FreshWeather.
            PublishWeather(i, uint16_t(Word(pos)), format(pos, i), DataTime, Owner->DisplayName());
            Ctx().WeatherPublished = true;
            // The radiation sum has no status test of its own here and is published or replaced
            // together with the sun intensity.
            if (i == kWeatherSun)
                PublishWeather(kWeatherSunSum, uint16_t(Word(kHotSunSum)),
                               format(kHotSunSum, kWeatherSunSum), DataTime, Owner->DisplayName());
        } else if (const auto shared = FreshWeather(i, now, format(pos, i))) {
            PutWord(pos, *shared);
            // SharedWeatherValue does not look at the age. The sum is published right after the
            // sun reading, whose freshness has just been confirmed.
            if (i == kWeatherSun)
                PutWord(kHotSunSum,
                        SharedWeatherValue(kWeatherSunSum, format(kHotSunSum, kWeatherSunSum)));
        }
    }

    // 4. The wind sensor on the PC.
    double speed = 0;
    double direction = 0;
    if (ClimateEnv().WindSensor && ClimateEnv().WindSensor(speed, direction)) {
        // Bytes 9 and 12 are the status bytes behind the words at 7 and 10. Clearing them marks
        // the sensor values as good. Speed is stored in hundredths: 5.25 m/s becomes 525.
        PutByte(9, 0);
        PutByte(12, 0);
        PutWord(7, uint16_t(RoundHalfEven(speed * 100)));
        PutWord(10, uint16_t(RoundHalfEven(direction)));
    }

    // 5. An archive view never writes back.
    if (!Owner->DataDir.isEmpty())
        return;

    // 6. Today's sunrise and sunset.
    PutWord(kHotSunrise, uint16_t(MinuteOfTheDay(SunRise())));
    // Both times are minutes of the day, the same unit as the clock word that IsDay compares them
    // with.
    PutWord(kHotSunset, uint16_t(MinuteOfTheDay(SunSet())));

    // 7. Boiler-room flags of zone 1.
    PutByte(kHotLightPanel, 0);
    // Cleared before the lookup, so that without a boiler-room view or an assigned source the
    // controller is told 0.
    PutByte(kHotCo2Fan, 0);
    if (ClimateEnv().FirstBoilerRoom) {
        if (const auto boiler = ClimateEnv().FirstBoilerRoom()) {
            TWarmGroupConfig* groups = fields ? fields->WarmGroupConfig : nullptr;
            // The configuration keeps these numbers as doubles, so they are rounded before use as
            // indexes. 0 means nothing is assigned, which the tests for at least 1 below skip.
            const int32_t g = groups ? int32_t(RoundHalfEven(groups->Cell(1, 25))) : 0;
            const int32_t e = groups ? int32_t(RoundHalfEven(groups->Cell(1, 21))) : 0;
            if (boiler->Panels && g >= 1 && NestedValue(*boiler->Panels, g, 1) > 0)
                PutByte(kHotLightPanel, 1);
            // Generator e has its row in column 1 at 2 * e + 214: generator 1 is row 216,
            // generator 3 row 220.
            if (boiler->Mech && e >= 1 && NestedValue(*boiler->Mech, 1, 2 * e + 214) > 0)
                PutByte(kHotCo2Fan, 1);
        }
    }

    // 8. The write-back of the first 60 bytes.
    PutByte(kHotCommand, WriteBackCommand());
    // The request comes after the last change to the image, the command byte included, so that
    // these values are part of what it sends.
    Services().Request(*this, kCmdWrite, 0, nullptr);

    // 9.
    clockWritten_ = CheckClock();
}

// Both limits are exclusive and the first minute after sunrise still counts as night: with sunrise
// at 360 and sunset at 1200, day lasts from minute 362 to 1199.
bool THotClimate::IsDay() const
{
    const int32_t t = Word(kHotClock);
    return Word(kHotSunrise) + 1 < t && t < Word(kHotSunset);
}

// Compares the controller's clock with the PC's and passes a prepared correction to CorrectClock.
// The condition is a lambda because it is needed twice: now, and as stillDue once an answer may
// have taken time. Both lambdas hold `this`, so a pending correction must not outlive the block.
bool THotClimate::CheckClock()
{
    const auto due = [this] {
        const int32_t n = MinuteOfTheDay(Clock::Now());
        // The difference does not wrap at midnight: 23:58 against 00:02 would count as 1436
        // minutes. Hence nothing is checked before 00:15 or after 23:45.
        return Owner->DataDir.isEmpty() && n >= 15 && n <= 1425
               && std::abs(n - Word(kHotClock)) >= ClockCheck.Window;
    };
    if (!due()) {
        // A question still open from an earlier read has lost its reason once the clocks agree or
        // the check does not apply.
        DropClockQuestion(*Owner);
        return false;
    }
    ClockCorrection correction;
    correction.question = ClockCheck.PlainQuestion
                              ? ClockSyncQuestion(Owner->DisplayName())
                              : Msg(10) + Format(Msg(320), Owner->DisplayName()) + Msg(321);
    correction.withCancel = ClockCheck.Cancel;
    correction.stillDue = due;
    correction.send = [this] {
        // The time is taken when the correction is sent, not when the difference was found, so a
        // late answer does not set an old time.
        const TDateTime now = Clock::Now();
        PutByte(kHotCommand, 128);
        // Gives the year within its century from 2000 on: (2024 + 48) % 256 = 24.
        PutByte(kHotYear, uint8_t((YearOf(now) + 48) % 256));
        PutWord(kHotClock, uint16_t(MinuteOfTheDay(now)));
        const uint8_t month = uint8_t(MonthOf(now));
        const uint8_t day = uint8_t(DayOf(now));
        // Day and month are a byte pair that follows the controller's byte order like the two
        // halves of a word, so without SwapBytes they change places.
        PutByte(kHotDay, Owner->SwapBytes ? day : month);
        PutByte(kHotMonth, Owner->SwapBytes ? month : day);
        // The correction carries the date too: 72 bytes, then the length the
        // block writes otherwise.
        const uint16_t regular = WriteLen;
        WriteLen = kHotClockWriteLen;
        WriteToController(nullptr);
        WriteLen = regular;
        if (ClockCheck.Journal)
            Services().AddEvent(Owner->DisplayName(), Msg(22), 0, 0, kKeepColor);
    };
    return CorrectClock(*Owner, !Ctx().Switches.mnAutoSynxTime, std::move(correction));
}

// Adds at most one event per zone and sensor row of kind 24. The tests run from the gravest down:
// a failed sensor hides an out-of-range bit, and above tolerance hides below. The failure test
// differs by model: 0x40 is a failure on the 852 models, while the others look at bit 0x20 only.
void THotClimate::LogSensorFaults()
{
    const bool is852 = layout_.Model == HotModel::U852 || layout_.Model == HotModel::U852V864 ||
                       layout_.Model == HotModel::S852;
    for (int32_t p = 1; p <= ParamCount; ++p) {
        const TParamDef* def = ParamDef(p);
        if (!def || def->Kind != 24)
            continue;
        const QString name = def->Name;
        for (int32_t z = 1; z <= ColCount; ++z) {
            const uint8_t flags = SensorFlags(z, p);
            QString ending;
            int32_t color = 0;
            int32_t background = kKeepColor;
            if (is852 && flags >= 32) {
                // Any of bits 5..7: a failed sensor, on a red line.
                ending = QStringLiteral("-Отказ датчика");
                color = kSensorFaultColor;
                background = kSensorFaultBackground;
            } else if (!is852 && (flags & 0x20)) {
                ending = QStringLiteral("-Отказ датчика");
                color = kSensorFaultColor;
            } else if (flags & 4) {
                ending = QStringLiteral("-Выше допуска");
                color = kSensorFaultColor;
            } else if (flags & 8) {
                ending = QStringLiteral("-Ниже допуска");
                color = kSensorLowColor;
            } else {
                // No relevant bit is set, so this cell gets no event.
                continue;
            }
            QString caption;
            Owner->ColumnCaption(z, p, caption);
            Services().AddEvent(Owner->DisplayName(), caption + QLatin1Char(' ') + name + ending,
                                kKeepColor, color, background);
        }
    }
}

// Gives the status byte GetValue would leave behind, but takes it straight from the image where it
// can and so saves formatting a text. Its conditions mirror those of GetValue and must be kept
// equal to them.
uint8_t THotClimate::SensorFlags(int32_t col, int32_t param)
{
    const TParamDef* def = ParamDef(param);
    if (!def || col < 1 || col > ColCount || param < 1 || param > ParamCount || !IsValid())
        return 0;
    const int32_t kind = def->Kind;
    const bool delegated = param <= 11 && Owner->NetMeteoBlock && Owner->NetMeteoBlock != this;
    const bool computed =
        param == layout_.HeatPowerRow || param == layout_.HeatRemovalRow || ComputedRow(*def, param);
    // Rows read through another block or worked out from others: the whole
    // read tells.
    if (delegated || computed)
        return ReadSensorFlags(col, param);
    // Rows of other kinds have no status byte; two bytes on lies the data of something else.
    if (kind != 20 && kind != 23 && kind != 24)
        return 0;
    if (param <= 20 && col > 1 && !layout_.WideInEveryColumn)
        return 0;
    // The status byte follows the cell's 16-bit value, as GetValue reads it.
    const auto image = Image();
    const int64_t offset = int64_t(param <= 20 ? 0 : ZoneBase(col)) + def->Index;
    const int width = CellByteWidth(def->Format, Owner->SwapBytes != 0);
    // GetValue gives up on a cell that does not fit before it looks at the status, so the answer
    // here is 0 too.
    if (offset < 0 || offset + width > int64_t(image.size()))
        return 0;
    const int64_t statusPos = offset + 2;
    return statusPos < int64_t(image.size()) ? image[size_t(statusPos)] : 0;
}

// The answer is what the read leaves in the shared byte, so it is cleared first for rows that do
// not set it. No guard is used: the facts of the cell just read remain in place afterwards.
uint8_t THotClimate::ReadSensorFlags(int32_t col, int32_t param)
{
    CellSensorFlags() = 0;
    QString text;
    Value(kModeFormat, col, param, text);
    return CellSensorFlags();
}

// The single test for rows the controller does not send, used by GetValue, SensorFlags and
// RowBytes. The heat rows are not covered, and callers test for them separately. Rows up to 20 are
// read from the image even if their kind lies in 1..5.
bool THotClimate::ComputedRow(const TParamDef& def, int32_t param) const
{
    if (param <= 20)
        return false;
    const bool tagged = layout_.ComputesTags && def.Tag >= 1 && def.Tag <= 4;
    return (def.Kind >= 1 && def.Kind <= 5) || tagged;
}

// For rows above 20 the position is that in zone 1's record. A result of -1 tells CellOf that the
// value depends on more than the image bytes and must not be kept.
int64_t THotClimate::RowBytes(int32_t param) const
{
    const TParamDef* def = ParamDef(param);
    if (!def || param == layout_.HeatPowerRow || param == layout_.HeatRemovalRow
        || ComputedRow(*def, param))
        return -1;
    return param <= 20 ? int64_t(def->Index) : int64_t(ZoneBase(1)) + def->Index;
}

// State 2 means the row is absent. It is also left in the cell facts, where ReadCell picks it up,
// so the network maxima skip such rows.
uint8_t THotClimate::ParamState(int32_t col, int32_t param)
{
    if (col >= 1 && col <= ColCount && SharesBytesUntilConfigured(param, SharedBytes::AfterFirst)) {
        Cells().CellState = 2;
        return 2;
    }
    return TBlock::ParamState(col, param);
}

// Builds a node for the view, a group for the controller-wide rows and seven groups per zone. The
// items pass to the model as they are appended.
void THotClimate::AddToTree(QStandardItemModel& tree)
{
    const int accessLevel = Ctx().AccessLevel;
    auto* viewNode = new QStandardItem(Owner->DisplayName());
    viewNode->setEditable(false);
    viewNode->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
    // The first item of the tree is the root for later views; in an empty tree this node becomes
    // that root.
    if (tree.rowCount() > 0) {
        viewNode->setData(kTreeImageBlock, kTreeImageRole);
        tree.item(0)->appendRow(viewNode);
    } else {
        tree.appendRow(viewNode);
    }

    auto addRow = [&](QStandardItem* under, int32_t col, int32_t row) {
        const TParamDef* def = ParamDef(row);
        // A row is listed only when its read level is below the user's: a row of level 3 is hidden
        // from a user of level 3.
        if (!def || def->AccR >= accessLevel)
            return;
        auto* node = new QStandardItem(def->Name);
        node->setEditable(false);
        node->setData(KindImageIndex(def->Kind), kTreeImageRole);
        // The column goes into the low 16 bits and the row into the high 16: column 2, row 21
        // gives 21 * 65536 + 2 = 1376258.
        node->setData(uint32_t(uint16_t(col)) | uint32_t(uint16_t(row)) << 16, kTreeDataRole);
        under->appendRow(node);
    };
    auto addGroup = [&](const QString& title, int32_t col, int32_t first, int32_t last,
                        bool checkState) {
        auto* group = new QStandardItem(title);
        group->setEditable(false);
        group->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        viewNode->appendRow(group);
        for (int32_t r = first; r <= last; ++r) {
            if (checkState && ParamState(col, r) == 2)
                continue;
            addRow(group, col, r);
        }
        // A group left empty by access levels or absent rows is taken out again. This needs the
        // earlier append, since row() refers to the parent. Removing it deletes the item, so
        // `group` must not be used afterwards.
        if (!group->hasChildren())
            viewNode->removeRow(group->row());
    };

    addGroup(Msg(235), 1, 1, 20, false);
    for (int32_t z = 1; z <= ColCount; ++z) {
        QString caption;
        Owner->ColumnCaption(z, 0, caption);
        for (int g = 0; g < 7; ++g) {
            const QString title = g == 3 && layout_.FourthGroupText
                                      ? QString::fromUtf8(layout_.FourthGroupText)
                                      : Msg(kGroupEntries[g]);
            addGroup(title + QLatin1Char(' ') + caption, z,
                     layout_.GroupFirst[size_t(g)], layout_.GroupFirst[size_t(g) + 1] - 1, true);
        }
    }
}

// ---- Network data block ----

void TNetMeteo_VQ::Init()
{
    // The state block must be set up before this one, as its table is borrowed below; without it
    // Params is not set here.
    ParamCount = kNetMeteoRows;
    ColCount = kNetMeteoCols;
    ColStride = 0;
    DataSize = 6 * kNetMeteoRecord;
    WriteLen = 0;
    FixedRows = 1;
    AllowXml = 0;
    ShortName = Msg(281);
    Caption = Msg(282);
    // The rows are those of the state table.
    if (TBlock* state = Owner->Blocks[0]; state && state != this && state->Params)
        Params = state->Params;
    // Limits the borrowed table to the rows this block shows.
    ParamDefCount = ParamCount;
    Translatable = 0;
    // "~" stands for a row to which no zone has given a value yet.
    SourceText.fill(QStringLiteral("~"));
}

// Rows 6..11 have a record each, number row - 6. Byte 0 holds the state row to follow and the
// setpoint starts at byte 1. Doubles follow from byte 8: the three gains, the running sum at 32
// and the previous measured value at 40.
double TNetMeteo_VQ::RecordDouble(int record, int offset) const
{
    return ImageDouble(*this, int64_t(record) * kNetMeteoRecord + offset);
}

void TNetMeteo_VQ::SetRecordDouble(int record, int offset, double value)
{
    PutImageDouble(*this, int64_t(record) * kNetMeteoRecord + offset, value);
}

// Names the state row whose meaning and value type a network row takes. Rows 1..5 stand for
// themselves. For row 8 the first byte of record 2 decides: 21 there makes it stand for state row
// 21, while 0 or a number past the state table leaves it at 8.
int32_t TNetMeteo_VQ::StateRowOf(int32_t row) const
{
    if (row < 6 || row > kNetMeteoRows)
        return row;
    const uint8_t source = GetByte(uint16_t((row - 6) * kNetMeteoRecord));
    const TBlock* state = Owner->Blocks[0];
    if (source == 0 || !state || source > state->ParamCount)
        return row;
    return source;
}

// Columns 2 and 6 read and write the state block's image; 1, 4 and 7..10 use this block's own
// records; 3 and 5 are texts. Facts start as "no data" (1) and become -1 where a value was
// obtained.
double TNetMeteo_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    CellFacts& f = Cells();
    f.CellNoData = 1;
    TBlock* state = Owner->Blocks[0];
    if (!Valid && state && state != this)
        Valid = state->Valid;
    const int32_t d = StateRowOf(param);
    // Left for ReadCell: Gather accepts a cell only when this row is the one it asked for.
    NetMeteoRow() = uint16_t(d);

    if (param == 0) {
        // Column captions; entries 288 and 289 stand in the other order.
        static constexpr int kEntries[kNetMeteoCols + 1] = {283, 284, 285, 286, 287, 289,
                                                            288, 290, 291, 292, 293};
        text = col >= 0 && col <= kNetMeteoCols ? Msg(kEntries[col]) : QString();
        return col;
    }
    const TParamDef* def = state ? state->ParamDef(d) : nullptr;
    if (!def || !state || param < 1 || param > kNetMeteoRows || col < 0 || col > kNetMeteoCols) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        text = def->Name;
        f.CellReadLevel = def->AccR;
        return 0;
    }
    // Rows 1..5 have no regulator record: only the name, maximum and source.
    const bool regulator = param >= 6 && param <= kNetMeteoRows;
    if (!regulator && col != 2 && col != 3) {
        text.clear();
        return 0;
    }

    const int record = regulator ? param - 6 : 0;
    const auto image = Image();
    try {
        switch (col) {
        case 1: {
            std::span<uint8_t> cell = image.subspan(size_t(record) * kNetMeteoRecord);
            double v = ConvertValue(*this, def->Name, cell, 4, mode, col, 0, text, QString());
            // A row number past the state table cannot be followed, so the stored byte is reset to
            // 0, which StateRowOf reads as the row itself.
            if (v > state->ParamCount) {
                cell[0] = 0;
                text = QStringLiteral("0");
                v = 0;
            }
            f.CellNoData = -1;
            return v;
        }
        case 2: {
            const TParamDef* own = state->ParamDef(param);
            const auto stateImage = state->Image();
            // The place comes from the row's own definition, the value type, name and unit from
            // the chosen state row d. The maximum of another quantity thus lands in this row's
            // bytes of the state image.
            const int64_t offset = own ? own->Index : -1;
            const int width = CellByteWidth(def->Format, Owner->SwapBytes != 0);
            if (offset < 0 || offset + width > int64_t(stateImage.size())) {
                text = QStringLiteral("?");
                return 0;
            }
            f.CellNoData = -1;
            if ((def->Kind == 20 || def->Kind == 24) && offset + 2 < int64_t(stateImage.size()))
                f.CellNoData = StatusIndex(stateImage[size_t(offset + 2)]);
            // Kept across the conversion, which works on the same shared facts, and put back
            // afterwards.
            const int32_t noData = f.CellNoData;
            double v = 0;
            {
                CodecScope scope;
                v = ConvertValue(*state, def->Name, stateImage.subspan(size_t(offset)),
                                 def->Format, mode, col, d, text, def->Unit);
            }
            f.CellNoData = noData;
            f.CellWriteLevel = 50;
            f.CellFontColor = v != 0 ? 0x8000 : 0x0000FF;
            if (mode == kModeFormat && def->Unit == QStringLiteral("°")) {
                QString dir;
                // Bytes 7 and 8 are the two halves of the wind speed word, so their sum is 0 only
                // at zero speed, whichever byte order is used.
                WindDirName(int32_t(state->GetByte(7)) + state->GetByte(8), dir, v);
                text += QLatin1Char(' ') + dir;
            }
            return v;
        }
        case 3:
            text = SourceText[size_t(param)];
            f.CellWriteLevel = 50;
            f.CellNoData = -1;
            return 0;
        case 4: {
            CodecScope scope;
            const double v =
                ConvertValue(*this, def->Name, image.subspan(size_t(record) * kNetMeteoRecord + 1),
                             def->Format, mode, col, d, text, def->Unit);
            f.CellNoData = -1;
            return v;
        }
        case 5:
            text = Msg(289) + QLatin1Char(' ') + QString::number(param - 5);
            f.CellWriteLevel = 50;
            f.CellNoData = -1;
            return param - 5;
        case 6: {
            const auto stateImage = state->Image();
            // The regulator outputs are single bytes of the state image: row 6 is byte 48, row 11
            // byte 53. RunRegulators writes them through this column.
            const size_t pos = size_t(42 + param);
            if (pos >= stateImage.size())
                return 0;
            const double v = ConvertValue(*state, def->Name, stateImage.subspan(pos), 4, mode, col,
                                          0, text, QStringLiteral("%"));
            f.CellWriteLevel = 50;
            f.CellNoData = -1;
            return v;
        }
        default: {
            // Columns 7..10 are the doubles at 8, 16, 24 and 32. The previous measured value at 40
            // has no column.
            const int offset = 8 * (col - 6);
            if (mode == kModeParse || mode == kModeProbe) {
                const double v = StrToFloat(text);
                // A probe only checks that the text is a number; parsing also stores it.
                if (mode == kModeParse)
                    SetRecordDouble(record, offset, v);
                f.CellNoData = -1;
                return v;
            }
            const double v = RecordDouble(record, offset);
            text = FloatToStr(v);
            f.CellNoData = -1;
            return v;
        }
        }
    } catch (const std::exception&) {
        // "?" is the sign of a failed conversion that CollectMaxima looks for after parsing.
        text = QStringLiteral("?");
        f.CellNoData = 1;
        return 0;
    }
}

void TNetMeteo_VQ::Refresh()
{
    CollectMaxima();
    RefreshSetGridBlock(this);
}

// ---- What each entry gives the network maxima ----

// One cell of a listed view's state block as the maxima read it.
struct NetCell {
    double Value = 0;
    QString Text;
    int32_t NoData = -1;  // CellNoData after the read
    uint16_t NetRow = 0;  // NetMeteoRow after the read
    uint8_t State = 0;    // CellState after the read: 2 when the row is absent
};

// The cells a view's zones last gave, each with the key of what it was
// worked out from, and the fingerprint of the view's images for one run.
// The cells lie in one array, row after row in the order the rows were
// first asked for, ZoneSlots cells to a row (zone z at z - 1).
struct NetContributions {
    struct Item {
        uint64_t Key = 0;
        NetCell Cell;
    };
    std::vector<int32_t> Rows;
    std::vector<Item> Items;
    int32_t ZoneSlots = 0;
    uint64_t FingerprintRun = 0; // run whose fingerprint is kept; 0 none
    uint64_t Fingerprint = 0;

    // The place of the cell (zone, row), made when missing; zone 1..kHandClimMax.
    Item& At(int32_t zone, int32_t row)
    {
        // Room at least doubles up to the limit: with 4 slots, zone 5 makes 8. Rows lie ZoneSlots
        // apart, so a wider row means moving the old cells to new distances. References returned
        // earlier are invalid after such growth or after a new row is added.
        if (zone > ZoneSlots) {
            // A zone past a row's room: every row gets room for it.
            const int32_t room = std::min(std::max(zone, 2 * ZoneSlots), kHandClimMax);
            std::vector<Item> wider(Rows.size() * size_t(room));
            for (size_t r = 0; r < Rows.size(); ++r)
                std::move(Items.begin() + ptrdiff_t(r * size_t(ZoneSlots)),
                          Items.begin() + ptrdiff_t((r + 1) * size_t(ZoneSlots)),
                          wider.begin() + ptrdiff_t(r * size_t(room)));
            Items = std::move(wider);
            ZoneSlots = room;
        }
        const size_t r = size_t(std::find(Rows.begin(), Rows.end(), row) - Rows.begin());
        if (r == Rows.size()) {
            Rows.push_back(row);
            Items.resize(Rows.size() * size_t(ZoneSlots));
        }
        return Items[r * size_t(ZoneSlots) + size_t(zone - 1)];
    }
};

namespace {

// The factor is odd, which makes the multiplication modulo 2^64 reversible.
constexpr uint64_t kMixFactor = 0x9E3779B97F4A7C15ull;

// Each step is one-to-one in either argument, so a single changed word
// always changes the result.
uint64_t Mix(uint64_t h, uint64_t v)
{
    h = (h ^ v) * kMixFactor;
    return h ^ (h >> 29);
}

uint64_t MixDouble(uint64_t h, double v)
{
    // The bit pattern is hashed, so 0.0 and -0.0 count as different; the cost is at most one
    // needless read.
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return Mix(h, bits);
}

uint64_t MixText(uint64_t h, const QString& text)
{
    return Mix(Mix(h, uint64_t(text.size())), uint64_t(qHash(text)));
}

// Four lanes of 8-byte words, then the rest byte by byte.
uint64_t HashBytes(std::span<const uint8_t> bytes, uint64_t seed)
{
    // Different starting values keep the lanes from giving the same result for the same words. An
    // image of 100 bytes takes three rounds of 32 and then 4 single bytes.
    std::array<uint64_t, 4> lane{seed, seed + 1, seed + 2, seed + 3};
    size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        for (size_t k = 0; k < 4; ++k) {
            uint64_t w = 0;
            std::memcpy(&w, bytes.data() + i + 8 * k, 8);
            lane[k] = Mix(lane[k], w);
        }
    }
    uint64_t h = Mix(Mix(Mix(Mix(seed, lane[0]), lane[1]), lane[2]), lane[3]);
    for (; i < bytes.size(); ++i)
        h = Mix(h, bytes[i]);
    return Mix(h, bytes.size());
}

uint64_t MixDef(uint64_t h, const TParamDef* def)
{
    if (!def)
        return Mix(h, 0);
    h = MixText(MixText(h, def->Name), def->Unit);
    // The fields fill 64 bits without overlap. The casts to unsigned types matter: a negative
    // Index such as -1 would otherwise spread its sign over the fields above it.
    h = Mix(h, uint64_t(def->Format) | uint64_t(def->Kind) << 8 | uint64_t(uint16_t(def->Index)) << 16 |
                   uint64_t(uint16_t(def->Cfg)) << 32 | uint64_t(uint8_t(def->AccR)) << 48 |
                   uint64_t(uint8_t(def->AccW)) << 56);
    h = Mix(Mix(Mix(h, uint32_t(def->Condition)), uint32_t(def->Tag)), def->Flags);
    return MixDouble(MixDouble(MixDouble(h, def->Min), def->Max), def->Def);
}

uint64_t MixColDef(uint64_t h, const TColDef* def)
{
    if (!def)
        return Mix(h, 0);
    h = MixText(MixText(h, def->Name), def->Unit);
    h = Mix(h, uint64_t(def->Format) | uint64_t(def->Kind) << 8 | uint64_t(uint16_t(def->Index)) << 16 |
                   uint64_t(uint16_t(def->Cfg)) << 32);
    return MixDouble(MixDouble(h, def->Min), def->Max);
}

// The state classes whose cells are the image's bytes read by the table,
// all through THotClimate::GetValue.
bool ReadsByTable(const TBlock& state)
{
    // An exact type test, not a dynamic_cast: a class derived from one of these may read its cells
    // differently, and its values must not be kept.
    const std::type_info& t = typeid(state);
    return t == typeid(THot_VQ) || t == typeid(THot_864) || t == typeid(clim852u::THot_VQ) ||
           t == typeid(clim852u::THot_864) || t == typeid(clim852s::THot_VQ);
}

uint64_t NextRun()
{
    // The first run is 1, since 0 in FingerprintRun means that no fingerprint is kept.
    static uint64_t run = 0;
    return ++run;
}

// A listed view as one run of the maxima sees it.
struct ListedView {
    TFController* View = nullptr;
    TBlock* State = nullptr;
    GatherTable Table = GatherTable::None;
    const THotClimate* Hot = nullptr;  // the state block when its cells are kept
    NetContributions* Cache = nullptr; // nullptr: read every cell
    uint64_t Fingerprint = 0;
    int32_t Zone = 0;     // the entry's zone
    uint64_t ColKey = 0;  // its column's definition, when each zone has one
};

// What of a listed view stays the same for one run.
ListedView Resolve(TFController& view, bool cached)
{
    ListedView l;
    l.View = &view;
    l.State = view.Blocks[0];
    l.Table = GatherTableOf(view);
    ClimateViewFields* fields = cached && l.State ? ClimateFields(&view) : nullptr;
    TBlock* net = view.NetMeteoBlock;
    // Rows up to 11 are read through the network block, so its exact type matters as well. A view
    // refused here keeps null Cache and Hot, and CellOf then reads its cells directly.
    if (!fields || !ReadsByTable(*l.State) ||
        (net && net != l.State && typeid(*net) != typeid(TNetMeteo_VQ)))
        return l;
    if (!fields->NetCache)
        fields->NetCache = std::make_shared<NetContributions>();
    l.Cache = fields->NetCache.get();
    l.Hot = static_cast<const THotClimate*>(l.State);
    return l;
}

// The view's fingerprint, taken once per run (again after the run wrote
// into the view).
void TakeFingerprint(ListedView& l, uint64_t run)
{
    if (!l.Cache)
        return;
    // Several zones of one view share a fingerprint, so the images are hashed once per run until a
    // write resets FingerprintRun.
    if (l.Cache->FingerprintRun == run) {
        l.Fingerprint = l.Cache->Fingerprint;
        return;
    }
    const TFController& view = *l.View;
    const TBlock* net = view.NetMeteoBlock;
    // Everything a cell of the state block depends on besides its row's
    // definition: both images, validity, the time of the data (dates take
    // their year from it), the counts, the byte order, the tables in use,
    // the language and the smoothing of the shown air temperature.
    const TBlock& s = *l.State;
    uint64_t h = HashBytes(s.Image(), 1);
    h = net && net != l.State ? HashBytes(net->Image(), h) : Mix(h, 0);
    h = Mix(h, uint64_t(s.IsValid()) | uint64_t(view.SwapBytes) << 8 |
                   uint64_t(view.DataDir.isEmpty()) << 16 | uint64_t(s.Artefact) << 24);
    h = MixDouble(h, s.DataTime);
    h = Mix(h, uint64_t(s.ParamCount) | uint64_t(s.ColCount) << 16 | uint64_t(s.ParamDefCount) << 32 |
                   uint64_t(s.ColDefCount) << 48);
    h = Mix(Mix(h, uint64_t(reinterpret_cast<uintptr_t>(s.Params.rows()))),
            uint64_t(reinterpret_cast<uintptr_t>(s.ColDefs.rows())));
    h = Mix(h, MessageTableGeneration());
    h = MixDouble(h, ClimateEnv().SmoothFactor);
    // Which rows are there: the configuration, and whether it was read.
    const TBlock* config = view.ConfigBlock;
    // Three cases stay distinct: 0 for no separate configuration, 1 for one not yet valid, 2 for a
    // valid one.
    h = config && config != l.State ? HashBytes(config->Image(), Mix(h, uint64_t(config->IsValid()) + 1)) : Mix(h, 0);
    h = Mix(h, uint64_t(view.ConfigByValue));
    l.Cache->FingerprintRun = run;
    l.Cache->Fingerprint = h;
    l.Fingerprint = h;
}

NetCell ReadCell(TBlock& state, int32_t zone, int32_t row)
{
    FactsGuard guard;
    // Preset to the row asked for, because only a read through the network block sets it. If that
    // block followed another row, Gather sees the difference and drops the cell.
    NetMeteoRow() = uint16_t(row);
    NetCell c;
    // The facts are copied into c before the guard's destructor restores the caller's.
    c.Value = state.Value(kModeFormat, zone, row, c.Text);
    c.NoData = Cells().CellNoData;
    c.NetRow = NetMeteoRow();
    c.State = Cells().CellState;
    return c;
}

// Whether a row's cell is the image's bytes and the hash of the
// definitions it is read by, kept for the entries of one row of one run
// that share a table and a layout (the tables do not change while a row
// is gathered).
struct DefKey {
    const void* Table = nullptr;
    const HotLayout* Layout = nullptr;
    int32_t DefCount = 0;
    int32_t Row = 0;
    int32_t Source = -1;
    bool Kept = false;
    uint64_t Hash = 0;
};

// The cell (zone, row) of the listed view's state block: read, or taken
// from the view's cache while its key holds.
const NetCell& CellOf(const ListedView& l, int32_t zone, int32_t row, NetCell& scratch, DefKey& defs)
{
    const THotClimate* hot = l.Hot;
    if (!hot || zone < 1 || zone > kHandClimMax) {
        // A view whose cells are not kept, or a zone no view has.
        scratch = ReadCell(*l.State, zone, row);
        return scratch;
    }
    // Rows 6..11 are served by the view's network block in the type of
    // the row its record names.
    const auto* net = static_cast<const TNetMeteo_VQ*>(l.View->NetMeteoBlock);
    // -1 means the row does not pass through a network record. Otherwise the record's first byte
    // enters the key, as it decides the definition the bytes are read by.
    const int32_t source = row >= 6 && row <= kNetMeteoRows && net && l.View->NetMeteoBlock != l.State
                               ? net->GetByte(uint16_t((row - 6) * kNetMeteoRecord))
                               : -1;
    // Neighbouring entries usually share a table, so the definitions are hashed again only when
    // one of these parts differs.
    if (defs.Table != hot->Params.rows() || defs.Layout != &hot->Layout() || defs.DefCount != hot->ParamDefCount ||
        defs.Row != row || defs.Source != source) {
        uint64_t h = MixDef(Mix(0, uint32_t(row)), hot->ParamDef(row));
        if (source >= 0)
            h = MixDef(h, source != 0 ? hot->ParamDef(source) : nullptr);
        defs = {hot->Params.rows(), &hot->Layout(), hot->ParamDefCount, row, source, hot->RowBytes(row) >= 0, h};
    }
    if (!defs.Kept) {
        // A computed row depends on more than the images (the trend, the
        // other blocks of the view): read each time.
        scratch = ReadCell(*l.State, zone, row);
        return scratch;
    }
    const uint64_t key = Mix(Mix(Mix(Mix(l.Fingerprint, uint32_t(zone)), uint32_t(row)), defs.Hash), l.ColKey);
    // A place not filled yet has key 0; the test against 0 keeps it from passing as a kept cell.
    // The returned reference holds only until the next call of At on this cache.
    if (const NetContributions::Item& item = l.Cache->At(zone, row); item.Key == key && key != 0)
        return item.Cell;
    NetCell fresh = ReadCell(*l.State, zone, row);
    // Taken again after the read: the cells' place may have moved meanwhile.
    NetContributions::Item& item = l.Cache->At(zone, row);
    item.Key = key;
    item.Cell = std::move(fresh);
    return item.Cell;
}

} // namespace

struct TNetMeteo_VQ::GatherRun {
    uint64_t Id = NextRun();
    TDateTime Now = Clock::Now();
    std::vector<ListedView> Resolved; // by entry of the list
};

// A single row in a run of its own. With `cached` false, Resolve attaches no cache and each cell
// is read anew.
TNetMeteo_VQ::Maximum TNetMeteo_VQ::MaximumOf(int32_t row, bool cached)
{
    GatherRun run;
    return Gather(row, cached, run);
}

TNetMeteo_VQ::Maximum TNetMeteo_VQ::Gather(int32_t row, bool cached, GatherRun& run)
{
    Maximum best;
    const std::vector<HandClimEntry>& list = HandClimList();
    // A changed list length makes the resolved entries worthless; changes at the same length are
    // caught entry by entry in viewOf.
    if (run.Resolved.size() != list.size())
        run.Resolved.assign(list.size(), ListedView{});
    std::vector<ListedView>& resolved = run.Resolved;
    const TDateTime now = run.Now;
    NetCell scratch;
    DefKey defs;
    size_t index = 0;
    const auto viewOf = [&](const HandClimEntry& e) -> const ListedView& {
        ListedView& l = resolved[index];
        if (l.View != e.View || l.Zone != e.Zone) {
            // The zones of a view stand next to each other in the list, so the previous entry's
            // result is copied and only the zone and its column key differ.
            l = index > 0 && resolved[index - 1].View == e.View ? resolved[index - 1] : Resolve(*e.View, cached);
            l.Zone = e.Zone;
            l.ColKey = l.Hot && l.Hot->ColumnPerRecord() ? MixColDef(0, l.Hot->ColDef(e.Zone)) : 0;
        }
        TakeFingerprint(l, run.Id);
        return l;
    };

    if (row == 0) {
        // The highest heating medium any climate zone asks for; each family
        // keeps it in a row of its own.
        best.Text = QStringLiteral("0");
        for (; index < list.size(); ++index) {
            const HandClimEntry& e = list[index];
            if (!e.View)
                continue;
            const ListedView& l = viewOf(e);
            const int32_t od = GatheredRow(l.Table, Gathered::HeatingMedium);
            if (od <= 0 || !l.State)
                continue;
            const NetCell& c = CellOf(l, e.Zone, od, scratch, defs);
            // best.Value must be exceeded, so equal zones leave the first one in place. Unlike the
            // rows below, the age of the data is not checked.
            if (c.State != 2 && c.Value > best.Value) {
                best = {e.View, e.Zone, od, c.Value, c.Text};
            }
        }
        return best;
    }

    const int32_t d = StateRowOf(row);
    // The row of each listed view that means what row d means here (by the
    // quantity, else by its name and unit); a view without it takes no part.
    const std::optional<Gathered> quantity = GatheredQuantityOf(GatherTableOf(*Owner), d);
    double top = -22222222.0;
    for (; index < list.size(); ++index) {
        const HandClimEntry& e = list[index];
        if (!e.View)
            continue;
        const ListedView& l = viewOf(e);
        const int32_t od = quantity ? GatheredRow(l.Table, *quantity) : MatchingRow(*Owner, d, *e.View);
        if (od <= 0 || !l.State)
            continue;
        const NetCell& c = CellOf(l, e.Zone, od, scratch, defs);
        // An absent row (the zone has no such thing, or its controller
        // still waits for its configuration) gives no value.
        const bool counts = c.NetRow == od && c.State != 2 && uint8_t(c.NoData) > 3 && !c.Text.isEmpty() &&
                            WithinMinutes(6, l.State->DataTime, now);
        // The cast turns the "good" mark -1 into 255, so it passes the limit of 3 while status
        // indexes 0..3 are refused. Of equal values the first in tab order keeps its name as
        // source.
        if (counts && c.Value > top) {
            top = c.Value;
            best = {e.View, e.Zone, od, c.Value, c.Text};
        }
    }
    return best;
}

// Uses one run for all rows, so that views are resolved once and share one time. The heating
// medium is stored first, then rows 1 and up, and the regulators come last because they work on
// the maxima just stored.
void TNetMeteo_VQ::CollectMaxima()
{
    TBlock* state = Owner->Blocks[0];
    if (!state || state == this)
        return;
    SetValid(true);
    GatherRun run;
    DataTime = run.Now;
    // The maxima go into this view's state image, which this view's own
    // entries read: its fingerprint is taken again after each write.
    const auto written = [this] {
        // Forgetting the run number forces a new fingerprint; without it this view's cells would
        // be taken from the cache as they were before the write.
        if (ClimateViewFields* fields = ClimateFields(Owner); fields && fields->NetCache)
            fields->NetCache->FingerprintRun = 0;
    };

    {
        const Maximum medium = Gather(0, true, run);
        FactsGuard guard;
        QString text = medium.Text;
        try {
            // The formatted text is parsed back so that the value goes through the row's own type.
            // If that throws, the bare number is tried, and if this fails too the image keeps what
            // it had.
            state->Value(kModeParse, 1, 16, text);
        } catch (const std::exception&) {
            QString plain = FloatToStr(medium.Value);
            try {
                state->Value(kModeParse, 1, 16, plain);
            } catch (const std::exception&) {
            }
        }
        written();
    }

    for (int32_t row = 1; row <= kNetMeteoRows && row <= ParamCount; ++row) {
        const Maximum m = Gather(row, true, run);
        // No zone gave a usable value: the source is cleared, but the number already in the state
        // image is left as it is.
        if (!m.View) {
            SourceText[size_t(row)] = QStringLiteral("~");
            continue;
        }
        QString caption;
        m.View->ColumnCaption(m.Zone, m.Row, caption);
        SourceText[size_t(row)] = (m.View->DisplayName() + QLatin1Char(' ') + caption).left(kNetSourceMax);
        FactsGuard guard;
        QString parsed = m.Text;
        // Parsing into column 2 writes the state image. GetValue catches a failure and reports it
        // in the text instead of throwing.
        Value(kModeParse, 2, row, parsed);
        // A text with words after the number (a wind direction) is stored
        // by its number.
        if (parsed == QStringLiteral("?")) {
            QString number = TextBefore(QLatin1Char(' '), m.Text);
            Value(kModeParse, 2, row, number);
        }
        written();
    }
    RunRegulators();
}

void TNetMeteo_VQ::RunRegulators()
{
    for (int32_t b = 6; b <= kNetMeteoRows && b <= ParamCount; ++b) {
        // Column 2 is the measured maximum, column 4 the setpoint, and the result goes to column
        // 6. Row 6 uses record 0.
        const double y = NestedValue(*this, 2, b);
        const double x = NestedValue(*this, 4, b);
        QString out = PidStep(uint8_t(b - 6), y, x);
        FactsGuard guard;
        Value(kModeParse, 6, b, out);
    }
}

// Output is error times p, plus the running sum, plus the fall of the measured value times d. With
// p = 2, i = 0.1, d = 1, sum 30, previous 19, measured 18 and setpoint 20 this is 4 + 30.2 + 1 =
// 35.2, returned as "35". The i and d terms have no time factor, so each call is one step and a
// second call moves the regulator on.
QString TNetMeteo_VQ::PidStep(uint8_t record, double measured, double setpoint)
{
    const double p = RecordDouble(record, 8);
    const double i = RecordDouble(record, 16);
    const double d = RecordDouble(record, 24);
    const double sum = RecordDouble(record, 32);
    const double previous = RecordDouble(record, 40);
    const double e = setpoint - measured;
    const double integral = e * i + sum;
    double out = e * p + integral + (previous - measured) * d;
    out = std::min(out, 100.0);
    out = std::max(out, 0.0);
    // At a limit the sum is not stored, so it cannot run away while the output is stuck. With sum
    // 95, error 3, p = 2, i = 1 and d = 0 the output 104 is cut to 100 and the sum stays 95.
    if (out > 0 && out < 100)
        SetRecordDouble(record, 32, integral);
    // Stored even at a limit, so that the next d term covers one step only.
    SetRecordDouble(record, 40, measured);
    return IntToStr(RoundHalfEven(out));
}

} // namespace vz
