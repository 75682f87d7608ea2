/*
 * Builds the 714 climate controller's block set, in which every block is a byte image plus a way
 * to turn a row and column into text and number. `CreateClimate714Blocks` fixes the zone count and
 * byte order first, since the `Init` methods size their images from them. The `GetValue` methods
 * then find a cell's byte position and hand it to `ConvertValue`, which also takes typed text back
 * into the image. Blocks lean on each other by position: block 0, the state block, gives sensor
 * names, and block 2, calibration, tells which sensors exist. The PC-side blocks at the end
 * compute daily records from the state block's archive.
 */
#include "vizirad/views/climate/climview714_blocks.h"


#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/climate/climate714_tables.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_shared.h"

#include <algorithm>
#include <cmath>

namespace vz::clim714 {

namespace {

// Colours are held with red in the low byte, so 0x0000FF is red. The last constant is a write
// level, put on cells that only show a state.
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kGreen = 0x008000;
constexpr int32_t kReadOnly = 50;

// Marks the cell facts as being inside the codec for the life of the object. The destructor clears
// the flag also when `ConvertValue` throws on bad text. It sets 0 rather than the earlier value,
// so scopes must not be nested: the inner one would end the outer one's mark.
class CodecScope {
public:
    CodecScope() { Cells().InCodec = 1; }
    ~CodecScope() { Cells().InCodec = 0; }
    CodecScope(const CodecScope&) = delete;
    CodecScope& operator=(const CodecScope&) = delete;
};

// A view whose zone count is still 0 counts as one zone, so sizes and divisions built on this
// never see zero.
int32_t ZonesOf(const TFController& view) { return view.ZoneCount > 0 ? view.ZoneCount : 1; }

// A value shown through the codec as a 16-bit cell of its own, in the byte
// order the codec reads.
double ShowWord(TBlock& block, double value, const TParamDef& def, int32_t col, int32_t param,
                QString& text, uint8_t type, const QString& units)
{
    // The value is rounded and cut to a signed 16-bit word, then laid out the way `ConvertValue`
    // will read it. For 1234 (0x04D2) the bytes are 04 D2, or D2 04 with `SwapBytes`; the rest of
    // the cell stays zero. The mode is fixed to formatting, so computed cells can't be typed into.
    std::array<uint8_t, 16> cell{};
    const uint16_t w = uint16_t(int16_t(std::lround(value)));
    const bool swap = block.Owner->SwapBytes != 0;
    cell[0] = swap ? uint8_t(w & 0xFF) : uint8_t(w >> 8);
    cell[1] = swap ? uint8_t(w >> 8) : uint8_t(w & 0xFF);
    return ConvertValue(block, def.Name, cell, type, kModeFormat, col, param, text, units);
}

} // namespace

// The Model byte is the zone count itself; 0 and values above `kMaxZones` fall back to one zone.
uint16_t ZoneCount714(uint8_t model) { return model == 0 || model > kMaxZones ? 1 : model; }

// Shared cell reader for blocks whose column is one zone's record. The caller passes the byte
// offset it worked out; column 0 is answered with the row name before the offset is looked at, so
// the negative offset that `col - 1` gives there does no harm.
double TableCellAt(TBlock& block, uint8_t mode, int32_t col, int32_t param, int64_t offset,
                   QString& text)
{
    const TParamDef* def = block.ParamDef(param);
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        text = def->Name;
        return def->Tag;
    }
    const auto image = block.Image();
    // The width depends on `SwapBytes` as well as on the format, so the bounds test has to ask for
    // it instead of assuming one or two bytes. A cell that doesn't fit whole is shown empty.
    const int width = CellByteWidth(def->Format, block.Owner->SwapBytes != 0);
    if (offset < 0 || offset + width > int64_t(image.size())) {
        text.clear();
        return 0;
    }
    CodecScope scope;
    return ConvertValue(block, def->Name, image.subspan(size_t(offset)), def->Format, mode, col,
                        param, text, def->Unit);
}

// Turns a row of the calibration or tolerance table into a record number, a zone and a row of the
// state table. The table lists the zones side by side under each sensor, while the image holds all
// sensors of zone 1, then all of zone 2. Returns false, with `sensor` untouched, for a row beyond
// the last sensor.
bool SensorOfRow(int32_t row, int32_t zones, SensorRow& sensor)
{
    if (zones < 1)
        zones = 1;
    if (row >= 1 && row <= kWideSensors) {
        sensor = {row, 0, row};
        return true;
    }
    const int32_t k = row - (kWideSensors + 1);
    if (k < 0 || k >= kZoneSensors * zones)
        return false;
    // With two zones the fourth zone row has k = 3, so s = 1 and z = 2: the second sensor of zone
    // 2. Its record is `kWideSensors + 2 + kZoneSensors` and its state row is 22.
    const int32_t s = k / zones;
    const int32_t z = k % zones + 1;
    sensor = {kWideSensors + 1 + s + kZoneSensors * (z - 1), z, 21 + s};
    return true;
}

// ---- State block ----

void THot_VQ::Init()
{
    // The image size is fixed whatever the zone count; the zones set only the number of columns.
    // `WriteLen` limits a write to the leading `kHotWriteLen` bytes.
    ParamCount = uint16_t(Climate714StateTable().size());
    ColCount = uint16_t(ZonesOf(*Owner));
    DataSize = kStateSize;
    ColStride = kStateSize;
    WriteLen = kHotWriteLen;
    WriteOffset = 0;
    ShortName = Msg(230);
    Caption = Msg(231);
    UseParams(SharedParams(Climate714StateTable()));
    UseAnalyzers(SharedAnalyzers(Climate714StateAnalyzers()));
    Translatable = ParamCount;
}

// Reads a signed word high byte first whatever `SwapBytes` says, unlike cells that go through the
// codec. A position outside the image gives 0 instead of failing.
int32_t THot_VQ::WordBE(int32_t pos) const
{
    const auto image = Image();
    if (pos < 0 || size_t(pos) + 2 > image.size())
        return 0;
    return int16_t(uint16_t(image[size_t(pos)] << 8 | image[size_t(pos) + 1]));
}

// Derives a climate value from words of one zone's record, which starts at `base`: temperature at
// 2, humidity at 5, a second temperature at 8. Kind 3 pairs that second temperature with the same
// humidity. The result is a raw number that `ShowWord` then formats by the row's own format.
double THot_VQ::Computed(int32_t kind, int32_t base) const
{
    const int32_t t = WordBE(base + 2);
    const int32_t rh = WordBE(base + 5);
    switch (kind) {
    case 1: return AbsHumidity(t, rh);
    case 2: return HumidityDeficit(t, rh);
    case 3: return HumidityDeficit(WordBE(base + 8), rh);
    case 4: return DewPoint(t, rh);
    case 5: return TrendForecast({this, base, 0}, t);
    default: return 0;
    }
}

double THot_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // The weather and heating inputs come from the network data block.
    if (param >= 1 && param <= kWideSensors)
        return THotClimate::GetValue(mode, col, param, text);

    // Cleared on entry so that a row without a status byte doesn't inherit the flags of the cell
    // read before it.
    CellSensorFlags() = 0;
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
    if (col == 0) {
        text = def->Name;
        return def->Tag;
    }
    // The heat rows are computed from other rows of the same zone, in the
    // row order this controller shares with the larger ones.
    if (param == Layout().HeatPowerRow || param == Layout().HeatRemovalRow)
        return THotClimate::GetValue(mode, col, param, text);
    // The controller-wide rows up to 20 exist once, so they are shown in column 1 and left empty
    // in the other zones. Their table index counts from the start of the image; later rows count
    // from the start of their zone's record.
    int32_t base = 0;
    if (param <= 20) {
        if (col > 1) {
            text.clear();
            return 0;
        }
    } else {
        base = ZoneStart(col);
    }

    SelectCell(col, param);
    const auto image = Image();
    const int32_t kind = def->Kind;
    double result = 0;
    // Kinds 1 to 5 have no bytes of their own. The text goes to a local string first, so that in
    // parse mode the caller's typed text is left as it was.
    if (kind >= 1 && kind <= 5 && param > 20) {
        CodecScope scope;
        QString shown;
        result = ShowWord(*this, Computed(kind, base), *def, col, param, shown, def->Format,
                          def->Unit);
        if (mode != kModeParse)
            text = shown;
    } else {
        const int64_t offset = int64_t(base) + def->Index;
        const int width = CellByteWidth(def->Format, Owner->SwapBytes != 0);
        if (offset < 0 || offset + width > int64_t(image.size())) {
            text.clear();
            return 0;
        }
        // For these kinds the byte after the 16-bit value holds the sensor status. It is published
        // as the cell's flags and also mapped to the cell's no-data mark.
        if (kind == 20 || kind == 23 || kind == 24) {
            const int64_t statusPos = offset + 2;
            CellSensorFlags() = statusPos < int64_t(image.size()) ? image[size_t(statusPos)] : 0;
            f.CellNoData = StatusIndex(CellSensorFlags());
        }
        CodecScope scope;
        result = ConvertValue(*this, def->Name, image.subspan(size_t(offset)), def->Format, mode,
                              col, param, text, def->Unit);
    }

    // The shown air temperature is drawn towards the held one (row 39).
    if (kind == 23 && param > 20 && ClimateEnv().SmoothFactor > 0) {
        // Within one degree of the held temperature the difference is squared, which shrinks it.
        // With 20.00 held and 20.50 read, q is 0.25 and 20.25 is returned; at 19.80 it is 19.96.
        // At exactly one degree q equals the difference, so there is no jump where smoothing
        // stops. Only the returned number changes, not the text.
        const double s = WordBE(base + 55) * 0.01;
        const double q = (s - result) * (s - result);
        if (q <= 1)
            result = result >= s ? s + q : s - q;
    }
    // Rows from 137 on are the manual-control rows; `THandMode_VQ` reaches them by adding 136 to
    // its own row number.
    if (param >= 137)
        f.CellFontColor = result > 0 ? kRed : kGreen;
    return result;
}

// Gives the byte position of a row in zone 1, or -1 for a row that is computed or unknown. The
// tests must follow `GetValue`: a new computed row needs a change in both places.
int64_t THot_VQ::RowBytes(int32_t param) const
{
    const TParamDef* def = ParamDef(param);
    if (!def || param == Layout().HeatPowerRow || param == Layout().HeatRemovalRow)
        return -1;
    if (param <= 20)
        return def->Index;
    if (def->Kind >= 1 && def->Kind <= 5)
        return -1;
    return int64_t(ZoneStart(1)) + def->Index;
}

// State 2 from the family's check is final. Otherwise a row also gets state 2 when its sensor has
// no port in the calibration block, which is looked up as block 2 and so depends on the creation
// order. The result is written to `CellState` too, because callers read it from there.
uint8_t THot_VQ::ParamState(int32_t col, int32_t param)
{
    const uint8_t state = THotClimate::ParamState(col, param);
    if (state == 2)
        return state;
    auto* cal = Owner->Blocks.size() > 2 ? dynamic_cast<TCalSens_VQ*>(Owner->Blocks[2]) : nullptr;
    if (cal && !cal->SensorPresent(col, param)) {
        Cells().CellState = 2;
        return 2;
    }
    Cells().CellState = state;
    return state;
}

// An invalid image is ignored altogether, which keeps the command byte remembered from the last
// good read.
void THot_VQ::PostRead()
{
    if (!IsValid())
        return;
    // The 714's write-back sends its command byte as read; a clock
    // correction carries its own command 128.
    readCommand_ = GetByte(0);
    THotClimate::PostRead();
}

// ---- Control ----

void TControl_VQ::Init()
{
    // The image is a five-byte header followed by 42 bytes a zone, so two zones take 89 bytes.
    const int zones = ZonesOf(*Owner);
    ParamCount = uint16_t(Climate714ControlTable().size());
    ColCount = uint16_t(zones);
    ColStride = 42;
    DataSize = uint16_t(42 * zones + 5);
    WriteLen = DataSize;
    ShortName = Msg(197);
    Caption = Msg(198);
    UseParams(SharedParams(Climate714ControlTable()));
    Translatable = ParamCount;
}

double TControl_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        Owner->ColumnCaption(col, 0, text);
        return col;
    }
    const TParamDef* def = ParamDef(param);
    // The header is skipped for every zone: index 0 of zone 2 lies at byte 47. An unknown row
    // passes -1, but `TableCellAt` has already left by then.
    return TableCellAt(*this, mode, col, param,
                       def ? int64_t(def->Index) + int64_t(col - 1) * 42 + 5 : -1, text);
}

// ---- Calibration ----

void TCalSens_VQ::Init()
{
    // One row for each sensor, controller-wide ones first, and one more for the port frequency.
    // The image takes 262 bytes with one zone and 412 with two. No parameter table is set: names,
    // formats and units of the sensor rows come from the state block, which must therefore be
    // block 0.
    const int zones = ZonesOf(*Owner);
    ParamCount = uint16_t(kZoneSensors * zones + kWideSensors + 1);
    ColCount = model37_ ? 6 : 8;
    ColStride = uint16_t(150 * zones + 112);
    DataSize = ColStride;
    WriteLen = DataSize;
    ShortName = Msg(202);
    Caption = Msg(203);
    if (model37_)
        AllowXml = 0;
}

// The two models use different caption forms: the 37 passes its row count to `ColumnCaption` and
// joins the parts without a space. Controller-wide sensors carry no zone prefix.
QString TCalSens_VQ::RowCaption(const SensorRow& s, const TParamDef& def) const
{
    if (s.Zone == 0)
        return def.Name;
    QString zone;
    Owner->ColumnCaption(s.Zone, model37_ ? int32_t(ParamCount) : 0, zone);
    if (model37_)
        return zone + def.Name;
    return zone + QLatin1Char(' ') + def.Name;
}

double TCalSens_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    CellFacts& f = Cells();
    if (param == 0) {
        switch (col) {
        case 0: text = Owner->DisplayName(); break;
        case 7: text = QStringLiteral("Номер"); break;
        case 8: text = QStringLiteral("Поправка"); break;
        default: text = col >= 1 && col <= 6 ? Msg(262 + col) : QString(); break;
        }
        return col;
    }
    const int32_t zones = ZonesOf(*Owner);
    const auto image = Image();

    // Last row: the port frequency word of the header.
    if (param == kZoneSensors * zones + kWideSensors + 1) {
        const QString units = Msg(271);
        const QString name = Format(Msg(269), 1);
        if (col == 0) {
            text = name;
            return 0;
        }
        if (col != 1) {
            text.clear();
            return 0;
        }
        return ConvertValue(*this, name, image, 13, mode, col, param, text, units);
    }

    SensorRow s;
    TBlock* state = Owner->Blocks.empty() ? nullptr : Owner->Blocks[0];
    const TParamDef* def = state && SensorOfRow(param, zones, s) ? state->ParamDef(s.StateRow)
                                                                  : nullptr;
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        text = RowCaption(s, *def);
        return 0;
    }
    // Each record is ten bytes, tested as a whole here so that the column cases below can index it
    // freely.
    const int32_t rec = RecordStart(s.Record);
    if (rec < 0 || size_t(rec) + 10 > image.size()) {
        text.clear();
        return 0;
    }
    // The port number decides how the same ten bytes are read. Below 10, bytes 0 to 7 are two
    // pairs of words, shown in columns 3 to 6, and byte 9 is shown in column 2. From 10 on, bytes
    // 0 to 7 are a sensor number and byte 9 a correction. Changing the port therefore changes the
    // meaning of bytes already stored.
    const uint8_t port = image[size_t(rec + 8)];
    if (!model37_ && ((col >= 2 && col <= 6 && port >= 10) || (col >= 7 && port < 10))) {
        text.clear();
        return 0;
    }
    const std::span<uint8_t> r = image.subspan(size_t(rec));
    switch (col) {
    case 1: return ConvertValue(*this, def->Name, r.subspan(8), 4, mode, col, param, text, {});
    case 2: return ConvertValue(*this, def->Name, r.subspan(9), 4, mode, col, param, text, {});
    case 3:
    case 5:
        return ConvertValue(*this, def->Name, r.subspan(col == 3 ? 4 : 6), def->Format, mode, col,
                            param, text, def->Unit);
    case 4:
    case 6:
        return ConvertValue(*this, def->Name, r.subspan(col == 4 ? 0 : 2), 13, mode, col, param,
                            text, Msg(270));
    case 7: {
        // All eight groups are checked into a local array before anything is copied, so a bad
        // group throws with the stored number still whole. `Modified` is set by hand because this
        // path doesn't go through `ConvertValue`.
        if (mode == kModeParse) {
            const QStringList groups = text.split(QLatin1Char('-'));
            if (groups.size() != 8)
                throw ConvertError(QStringLiteral("8 groups expected"));
            std::array<uint8_t, 8> bytes{};
            for (int k = 0; k < 8; ++k) {
                const int v = StrToInt(groups[k].trimmed());
                if (v < 0 || v > 255)
                    throw ConvertError(groups[k]);
                bytes[size_t(k)] = uint8_t(v);
            }
            std::copy(bytes.begin(), bytes.end(), r.begin());
            Modified = 1;
            return 0;
        }
        text.clear();
        // Each byte becomes three digits and a hyphen, and the last hyphen is cut off: bytes 40
        // and 1 start the text as 040-001.
        for (int k = 0; k < 8; ++k)
            text += Format("%3.3d-", int(r[size_t(k)]));
        text.chop(1);
        return 0;
    }
    case 8: {
        // The correction is one unsigned byte in tenths, so 0.0 to 25.5 fits: 2.5 is stored as 25,
        // while 25.6 gives 256 and throws. Probe mode runs the same check but leaves the image
        // alone.
        if (mode == kModeParse || mode == kModeProbe) {
            const double v = StrToFloat(text);
            const long stored = std::lround(v * 10);
            if (stored < 0 || stored > 255)
                throw ConvertError(text);
            if (mode == kModeParse) {
                r[9] = uint8_t(stored);
                Modified = 1;
            }
            return v;
        }
        const double v = r[9] / 10.0;
        text = Format("%3.1f", v);
        return v;
    }
    default:
        text.clear();
        f.CellNoData = 2;
        return 0;
    }
}

// Tells whether a state row has a sensor behind it, by the port byte of its calibration record.
// Whatever can't be decided counts as present: captions, an invalid calibration image, or a row
// whose `Cfg` isn't negative.
bool TCalSens_VQ::SensorPresent(int32_t col, int32_t param)
{
    if (col <= 0 || param <= 0 || !IsValid())
        return true;
    TBlock* state = Owner->Blocks.empty() ? nullptr : Owner->Blocks[0];
    const TParamDef* def = state ? state->ParamDef(param) : nullptr;
    if (!def || def->Cfg >= 0)
        return true;
    // A negative `Cfg` holds the sensor number, counted from 1 within its part. A zone row with
    // `Cfg` -3 in column 2 uses record `kWideSensors + 3 + kZoneSensors`, the same numbering that
    // `SensorOfRow` gives.
    const int32_t n = -def->Cfg;
    const int32_t record = param <= kWideSensors ? n : kWideSensors + n + kZoneSensors * (col - 1);
    return GetByte(uint16_t(RecordStart(record) + 8)) != 0;
}

// ---- Programs ----

void TTimer_VQ::Init()
{
    // Twenty programs of 30 bytes fill the 600-byte image, one program a column whatever the zone
    // count. The zone a program belongs to is stored inside its record.
    ParamCount = uint16_t(Climate714TimerTable().size());
    ColCount = 20;
    ColStride = 30;
    DataSize = 600;
    WriteLen = 600;
    ShortName = Msg(223);
    Caption = Msg(224);
    UseParams(SharedParams(Climate714TimerTable()));
    Translatable = ParamCount;
}

double TTimer_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const double value = ProgramValue(mode, col, param, text);
    // A program's cells take the colour of its zone (the record's first
    // byte), lightened by the row.
    if (col >= 1 && param >= 1) {
        const auto image = Image();
        const size_t rec = size_t(col - 1) * 30;
        if (rec < image.size())
            Cells().CellColor = RampColor(image[rec], param);
    }
    return value;
}

// Answers headings and the humidity deficit rows here and leaves the other rows to
// `TBlock::GetValue`. The deficit isn't stored: the record keeps temperature in hundredths at
// bytes 5 and 6 and humidity in whole percent at byte 29.
double TTimer_VQ::ProgramValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? ShortName : Msg(223) + QLatin1Char(' ') + QString::number(col);
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def || col == 0 || (def->Format != 2 && def->Kind != 2))
        return TBlock::GetValue(mode, col, param, text);

    // Humidity deficit from the held air temperature and humidity byte.
    const int32_t rec = (col - 1) * 30;
    const auto image = Image();
    if (rec < 0 || size_t(rec) + 30 > image.size()) {
        text.clear();
        return 0;
    }
    const int32_t t = int16_t(uint16_t(image[size_t(rec + 5)] << 8 | image[size_t(rec + 6)]));
    // A typed deficit is turned back into the humidity byte at the program's own temperature. The
    // deficit is scaled to hundredths first and the result divided back to whole percent, dropping
    // the fraction. A result outside 1 to 255, or equal to the stored byte, changes nothing and
    // doesn't set `Modified`.
    if (mode == kModeParse) {
        const double v = StrToFloat(text);
        const int32_t stored = DeficitFromAbs(t, int32_t(std::lround(v * 100))) / 100;
        if (stored > 0 && stored <= 255 && stored != image[size_t(rec + 29)]) {
            image[size_t(rec + 29)] = uint8_t(stored);
            Modified = 1;
        }
        return v;
    }
    // The percent byte is scaled to hundredths to match the temperature, so 75 goes in as 7500.
    const int32_t deficit = HumidityDeficit(t, image[size_t(rec + 29)] * 100);
    CodecScope scope;
    return ShowWord(*this, deficit, *def, col, param, text, 11, def->Unit);
}

// Collects the bars, the zone means and the selected zone's line for the program chart. Returns 1
// when all is well, 1001 when a zone check left a message and 1003 when no program can be drawn;
// the text goes to `LastMessage`.
int32_t TTimer_VQ::BuildChart(int32_t col, int32_t param, TimerChart& chart)
{
    chart = TimerChart{};
    ViziradContext& ctx = Ctx();
    ctx.LastMessage.clear();
    const int32_t zones = ZonesOf(*Owner);
    constexpr int kPrograms = 20;
    constexpr int kRecord = 30;
    // A cell outside the programs falls back to program 1, and a row that can't be plotted to row
    // 4.
    const int32_t p = col >= 1 && col <= kPrograms ? col : 1;
    const int32_t r = param >= 4 && param <= ParamCount - 1 ? param : 4;
    const auto image = Image();
    const auto byteAt = [&image](int64_t pos) {
        return pos >= 0 && size_t(pos) < image.size() ? image[size_t(pos)] : uint8_t(0);
    };
    const auto wordAt = [&byteAt](int64_t pos) {
        return int32_t(uint16_t(byteAt(pos) << 8 | byteAt(pos + 1)));
    };
    // Reading a cell overwrites the shared cell facts, so they are put back for whoever is drawing
    // the cell that led here.
    const auto cell = [this](int32_t program, int32_t row, QString& text) {
        const CellFacts saved = Cells();
        const double v = Value(kModeFormat, program, row, text);
        Cells() = saved;
        return v;
    };
    // Zone 0 stands for no selection: a program with a zone number out of range still gets its
    // chart, but no line and no mean.
    int32_t selectedZone = byteAt(int64_t(p - 1) * kRecord);
    if (selectedZone < 1 || selectedZone > zones)
        selectedZone = 0;

    std::vector<std::vector<ProgramSpan>> spans(size_t(zones) + 1);
    for (int32_t i = 1; i <= kPrograms; ++i) {
        const int64_t rec = int64_t(i - 1) * kRecord;
        const int32_t z = byteAt(rec);
        const int32_t start = wordAt(rec + 1);
        const int32_t end = wordAt(rec + 3);
        const int32_t air = int16_t(uint16_t(wordAt(rec + 5)));
        // A program counts as unused when its zone is out of range, its air temperature is zero or
        // it starts and ends at the same minute.
        if (z < 1 || z > zones || air == 0 || start == end)
            continue;
        // Minutes become fractions of a day. An end of 0 means midnight at the close of the day,
        // so 1200 to 0 runs from 0.833 to 1 and isn't taken for a program that wraps round.
        const double s = start / 1440.0;
        const double e = end == 0 ? 1.0 : end / 1440.0;
        const QString barText = Format(Msg(234), i);
        const int32_t color = CodeColor(z);
        QString t;
        const double v = z == selectedZone ? cell(i, r, t) : 0;
        // A program from 1320 to 360 has s = 0.917 and e = 0.25, so it becomes two bars at the
        // same height, 0 to 0.25 and 0.917 to 1.
        if (e < s) {
            // Past midnight: 00:00 .. end and start .. 24:00.
            AddProgramSpan(spans[size_t(z)], {0, e, air / 100.0});
            AddProgramSpan(spans[size_t(z)], {s, 1, air / 100.0});
            chart.Bars.push_back({barText, 3.0 * i, 0, e, color});
            chart.Bars.push_back({barText, 3.0 * i, s, 1, color});
            if (z == selectedZone) {
                chart.Line.push_back({0, v});
                chart.Line.push_back({e, v});
                chart.Line.push_back({s, v});
                chart.Line.push_back({1, v});
            }
        } else {
            AddProgramSpan(spans[size_t(z)], {s, e, air / 100.0});
            chart.Bars.push_back({barText, 3.0 * i, s, e, color});
            if (z == selectedZone) {
                chart.Line.push_back({s, v});
                chart.Line.push_back({e, v});
            }
        }
    }

    chart.ZoneLabel = QStringLiteral("Прогноз по зонам");
    for (int32_t z = 1; z <= zones; ++z) {
        QString mean;
        QString message;
        // Each zone's spans are checked in turn; when several zones give a message, the last one
        // is kept.
        ZoneMeanText(spans[size_t(z)], ClimateEnv().TempChangePerHour, mean, message);
        if (!message.isEmpty())
            ctx.LastMessage = message;
        chart.Zones.push_back({QStringLiteral("Зона") + QString::number(z) +
                                   QStringLiteral(" средняя Т"),
                               mean, CodeColor(z)});
    }
    if (chart.Bars.empty()) {
        ctx.LastMessage = Msg(211);
        return 1003;
    }
    // Points were added program by program, so they must be in time order before summing. The mean
    // is the area under the line over its length: 20 for the first half of the day and 22 for the
    // second give 10 + 11 = 21. Points at the same time add nothing, and a gap between programs is
    // bridged by a straight line that counts too.
    std::sort(chart.Line.begin(), chart.Line.end());
    double area = 0;
    double total = 0;
    for (size_t k = 1; k < chart.Line.size(); ++k) {
        const double dt = chart.Line[k].first - chart.Line[k - 1].first;
        area += dt * (chart.Line[k].second + chart.Line[k - 1].second) / 2;
        total += dt;
    }
    // Taken before the mean is written to `LastMessage` below; afterwards the message would no
    // longer be empty and each good chart would return 1001.
    const int32_t result = ctx.LastMessage.isEmpty() ? 1 : 1001;
    if (selectedZone > 0 && total > 0 && ctx.LastMessage.isEmpty()) {
        chart.Mean = area / total;
        chart.HasMean = true;
        QString programText;
        cell(p, 1, programText);
        // The row name is cut at its opening bracket, and the unit is added again after the
        // number.
        const TParamDef* def = ParamDef(r);
        ctx.LastMessage = programText + QLatin1Char(' ') +
                          TextBefore(QLatin1Char('('), def ? def->Name : QString()) +
                          Format(u" Среднее=%.2f", chart.Mean) + (def ? def->Unit : QString());
    } else {
        chart.ZoneLabel.clear();
    }
    return result;
}

// The chart is rebuilt on every selection, so `chart_` is current even when nothing is drawn. The
// cast to `ForecastPanel` rests on the tag in `ctx.Value`: a caller that sets that tag must pass
// such a panel.
int32_t TTimer_VQ::CellSelected(int32_t col, int32_t param, int32_t, int32_t,
                                CellSelectContext& ctx)
{
    const int32_t code = BuildChart(col, param, chart_);
    if (ctx.Value == kForecastPanelTag && ctx.Chart)
        DrawTimerChart(chart_, *static_cast<ForecastPanel*>(ctx.Chart));
    return code;
}

// ---- Strategy ----

void TStrategy_VQ::Init()
{
    ParamCount = uint16_t(Climate714StrategyTable().size());
    ColCount = 3;
    ColStride = 56;
    DataSize = 56;
    WriteLen = 56;
    ShortName = Msg(232);
    Caption = Msg(233);
    UseParams(SharedParams(Climate714StrategyTable()));
    Translatable = ParamCount;
}

double TStrategy_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? Owner->DisplayName()
                        : (col >= 1 && col <= 3 ? Msg(293 + col) : QString());
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        text = def->Name;
        return def->Tag;
    }
    // Each row takes seven bytes, of which the first three are the columns shown: row 2, column 3
    // is byte 9.
    const int32_t pos = 7 * (param - 1) + (col - 1);
    const auto image = Image();
    if (col < 1 || col > 3 || pos < 0 || size_t(pos) >= image.size()) {
        text.clear();
        return 0;
    }
    // The cell is a signed percent whatever the row says.
    double v = ConvertValue(*this, def->Name, image.subspan(size_t(pos)), 3, mode, col, param,
                            text, QStringLiteral("%"));
    // Limits by column, lowest and highest. A byte outside them is replaced in the image itself,
    // even when the cell is only being shown: 120 in column 1 becomes 100.
    static constexpr std::array<std::pair<int, int>, 3> kLimits = {{{1, 100}, {-50, 50}, {0, 50}}};
    const auto [lo, hi] = kLimits[size_t(col - 1)];
    if (v < lo || v > hi) {
        v = v < lo ? lo : hi;
        image[size_t(pos)] = uint8_t(int8_t(v));
    }
    // The row belongs to all zones at once, so it is marked absent only when no zone has it; the
    // loop stops at the first zone that does.
    bool everyZoneAbsent = true;
    for (int32_t z = 1; z <= ZonesOf(*Owner) && everyZoneAbsent; ++z)
        everyZoneAbsent = TBlock::ParamState(z, param) == 2;
    Cells().CellState = everyZoneAbsent ? 2 : 1;
    return v;
}

// ---- Mechanisms, configuration, tuning ----

void TParMec_VQ::Init()
{
    // Each zone has a record of 97 bytes with no header before it, so zone 2 starts at byte 97.
    const int zones = ZonesOf(*Owner);
    ParamCount = uint16_t(Climate714MechanismTable().size());
    ColCount = uint16_t(zones);
    ColStride = 97;
    DataSize = uint16_t(97 * zones);
    WriteLen = DataSize;
    ShortName = Msg(226);
    Caption = Msg(227);
    UseParams(SharedParams(Climate714MechanismTable()));
    Translatable = ParamCount;
}

double TParMec_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        if (col == 0)
            text = Owner->DisplayName();
        else
            Owner->ColumnCaption(col, 0, text);
        return col;
    }
    const TParamDef* def = ParamDef(param);
    return TableCellAt(*this, mode, col, param,
                       def ? int64_t(def->Index) + int64_t(col - 1) * 97 : -1, text);
}

void TConfig_VQ::Init()
{
    const int zones = ZonesOf(*Owner);
    ParamCount = uint16_t(Climate714ConfigTable().size());
    ColCount = uint16_t(zones);
    ColStride = 36;
    // With SwapBytes every flag is a word: the image doubles.
    DataSize = Owner->SwapBytes ? 288 : 144;
    WriteLen = DataSize;
    ShortName = Msg(192);
    Caption = Msg(193);
    UseParams(SharedParams(Climate714ConfigTable()));
    Translatable = ParamCount;
}

void TTune_VQ::Init()
{
    ParamCount = uint16_t(Climate714TuneTable().size());
    ColCount = 1;
    ColStride = 282;
    DataSize = 287;
    WriteLen = 287;
    ShortName = Msg(228);
    Caption = Msg(229);
    UseParams(SharedParams(Climate714TuneTable()));
    Translatable = ParamCount;
}

// ---- Tolerances ----

void TLev_VQ::Init()
{
    // Four words a sensor, hence eight bytes a row. There is one row fewer than in the calibration
    // block, which adds the port frequency.
    const int zones = ZonesOf(*Owner);
    ParamCount = uint16_t(kZoneSensors * zones + kWideSensors);
    ColCount = 4;
    ColStride = uint16_t(2 * ParamCount);
    DataSize = uint16_t(8 * ParamCount);
    WriteLen = DataSize;
    ShortName = Msg(274);
    Caption = Msg(275);
    AllowXml = 0;
}

// Shares the row order of the calibration table through `SensorOfRow`, and takes each sensor's
// name, format and unit from the state block, so a tolerance is shown in the sensor's own units.
double TLev_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? Owner->DisplayName() : (col >= 1 && col <= 4 ? Msg(280 - col) : QString());
        return col;
    }
    SensorRow s;
    TBlock* state = Owner->Blocks.empty() ? nullptr : Owner->Blocks[0];
    const TParamDef* def = state && SensorOfRow(param, ZonesOf(*Owner), s)
                               ? state->ParamDef(s.StateRow)
                               : nullptr;
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        QString zone;
        if (s.Zone > 0)
            Owner->ColumnCaption(s.Zone, model37_ ? param : 0, zone);
        text = model37_ ? zone + def->Name : zone + QLatin1Char(' ') + def->Name;
        return 0;
    }
    const int32_t index = s.Record - 1; // sensors counted from 0
    // The columns run against the order in the image: column 4 is the first word of the record and
    // column 1 the last. For record 3, column 1 the position is 16 + 6 = 22. The headings count
    // down in the same way.
    const int64_t pos = 8 * int64_t(index) + 2 * (4 - col);
    const auto image = Image();
    if (col < 1 || col > 4 || pos < 0 || pos + 2 > int64_t(image.size())) {
        text.clear();
        return 0;
    }
    return ConvertValue(*this, def->Name, image.subspan(size_t(pos)), def->Format, mode, col,
                        param, text, def->Unit);
}

// ---- Manual control ----

void THandMode_VQ::Init()
{
    ParamCount = uint16_t(Climate714HandTable().size());
    ColCount = uint16_t(2 * ZonesOf(*Owner));
    ColStride = kManualBytes;
    // This block is a second view of the state image, so it takes the state block's size. Only the
    // window of `kManualBytes` at `WriteOffset` is its own to send.
    TBlock* state = Owner->Blocks.empty() ? nullptr : Owner->Blocks[0];
    DataSize = state && state != this ? state->DataSize : kStateSize;
    WriteLen = kManualBytes;
    WriteOffset = uint16_t(kZoneBase + kManualOffset);
    Flags = kBlockAlias;
    AllowXml = 0;
    ShortName = Msg(225);
    Caption = Msg(212);
    UseParams(SharedParams(Climate714HandTable()));
    Translatable = ParamCount;
    // Zero means no zone chosen yet; `WriteToController` refuses it, and reading the corner
    // heading in `GetValue` turns it into zone 1.
    SelectedZone() = 0;
}

double THandMode_VQ::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const int32_t zones = ZonesOf(*Owner);
    if (param == 0) {
        if (col == 0) {
            text = Owner->DisplayName();
            // Reading the corner cell has a side effect: it brings the selected zone into range
            // and points the write window at that zone's manual area.
            uint16_t& sel = SelectedZone();
            if (sel == 0 || sel > zones)
                sel = 1;
            WriteOffset = uint16_t(kZoneBase + kManualOffset + (sel - 1) * kZoneRecord);
            return 0;
        }
        // Two columns a zone: columns 1 and 2 give zone 1, columns 3 and 4 zone 2. The odd one is
        // the state, the even one the setting.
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
        text = def->Name;
        return def->Tag;
    }
    const int32_t z = (col + 1) / 2;
    const bool setting = col % 2 == 0;
    // A setting and its state read the same bytes: the setting as the block
    // holds them (in the table editor with the values typed and not sent),
    // the state as the controller gave them.
    const auto image = setting ? Image() : SharedImage();
    // In the selected zone a setting must lie inside the window that a write sends; a row outside
    // it is left empty, since a value typed there would not go out.
    if (setting && z == SelectedZone()) {
        const int32_t at = def->Index - kManualOffset;
        if (at < 0 || at >= kManualBytes) {
            text.clear();
            return 0;
        }
    }
    // The test on `Index` keeps a row from running over into the next zone's record, which a test
    // against the image size alone would let through.
    const int64_t at = int64_t(kZoneBase) + int64_t(z - 1) * kZoneRecord + def->Index;
    if (at < 0 || at >= int64_t(image.size()) || def->Index >= kZoneRecord) {
        text.clear();
        return 0;
    }
    const std::span<uint8_t> cell = image.subspan(size_t(at));
    const double v = [&] {
        CodecScope scope;
        return ConvertValue(*this, def->Name, cell, def->Format, mode, col, param, text, def->Unit);
    }();
    CellFacts& f = Cells();
    // Presence is decided by the state block, whose manual rows start at 137, so row 1 here asks
    // about row 137 there.
    if (Owner->Blocks.size() > 0 && Owner->Blocks[0])
        f.CellState = Owner->Blocks[0]->ParamState(z, param + 136);
    f.CellFontColor = v > 0 ? kRed : kGreen;
    if (!setting)
        f.CellWriteLevel = kReadOnly;
    return v;
}

// Sends the manual area of the selected zone alone. The offset is worked out again here, because
// the selection may have changed since the heading was last read. Without a valid zone, or when
// the window would pass the end of the image, it returns false and sends nothing.
bool THandMode_VQ::WriteToController(TBlockCallback callback)
{
    const uint16_t sel = SelectedZone();
    if (sel < 1 || sel > ZonesOf(*Owner))
        return false;
    WriteOffset = uint16_t(kZoneBase + kManualOffset + (sel - 1) * kZoneRecord);
    if (size_t(WriteOffset) + kManualBytes > Image().size())
        return false;
    return TBlock::WriteToController(std::move(callback));
}

// ---- PC-side blocks ----

namespace {

// A state cell read without disturbing the caller's cell facts.
double StateCell(TBlock& state, int32_t col, int32_t row)
{
    // `CellSensorFlags` and `NetMeteoRow` are saved beside the cell facts, since reading a state
    // cell can change all three while the caller is still working on its own cell.
    const CellFacts saved = Cells();
    const uint8_t flags = CellSensorFlags();
    const uint16_t netRow = NetMeteoRow();
    QString t;
    const double v = state.Value(kModeFormat, col, row, t);
    Cells() = saved;
    CellSensorFlags() = flags;
    NetMeteoRow() = netRow;
    return v;
}


} // namespace

// Walks the day's archived state records and returns the time and value of one cell from each, in
// the order the archive gives them. A day without records gives an empty list.
std::vector<std::pair<TDateTime, double>> ArchivedCellCourse(TBlock& state, TDateTime day,
                                                             int32_t col, int32_t param)
{
    std::vector<std::pair<TDateTime, double>> course;
    // Each record is loaded into the state block itself, so the scope has to span the whole walk.
    const BlockReadScope snapshot(state);
    const CellFacts saved = Cells();
    while (ReadNextArchived(state, day)) {
        QString text;
        const double v = state.Value(kModeFormat, col, param, text);
        course.emplace_back(state.DataTime, v);
    }
    Cells() = saved;
    return course;
}

// Feeds every archived state record of the day to `stats`. The first record is read before the
// loop, so a day without any returns false with `stats` untouched. `Finish` must follow the last
// `Add`.
bool CollectDayStatistics(THotClimate& state, TDateTime day, int zones, Daily37& stats)
{
    const BlockReadScope snapshot(state);
    if (!ReadNextArchived(state, day))
        return false;
    // Keeps the zone index inside the record's fixed array.
    zones = std::clamp(zones, 1, kDaily37Zones);
    do {
        Daily37Record r;
        r.Day = state.IsDay();
        r.Hour = HourOf(state.DataTime);
        r.Sun = StateCell(state, 1, 12);
        r.Time = state.DataTime;
        for (int z = 1; z <= zones; ++z)
            for (int s = 1; s <= kDaily37Signals; ++s)
                r.Values[size_t(z - 1)][size_t(s - 1)] =
                    StateCell(state, z, kDaily37StatSignals[size_t(s - 1)]);
        stats.Add(r);
    } while (ReadNextArchived(state, day));
    stats.Finish();
    return true;
}

// Reading the corner heading starts the daily update, so showing the table is enough to bring the
// archive up to date. Captions of statistic rows are joined from two tables: the signal's name
// from the state block and the statistic's from this block's rows from 5 on.
double TBlArx714::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        if (col == 0)
            DailyUpdate(Clock::Now());
        return TBlock::GetValue(mode, col, param, text);
    }
    int signal = 0;
    Daily37Stat stat = kStatAll;
    if (col == 0 && Daily37Row(param, signal, stat)) {
        const TParamDef* def = ParamDef(5 + int(stat));
        TBlock* state = Owner->Blocks[0];
        const TParamDef* sdef =
            state ? state->ParamDef(kDaily37StatSignals[size_t(signal - 1)]) : nullptr;
        text = (sdef ? sdef->Name : QString()) + QLatin1Char(' ') + (def ? def->Name : QString());
        return 0;
    }
    return TBlArxPC_VQ::GetValue(mode, col, param, text);
}

// Fills the archive from the day after its last record, as `Daily37FirstDay` picks it, up to
// yesterday; today is left out because it isn't over.
void TBlArx714::DailyUpdate(TDateTime now)
{
    if (LastUpdate > 0 && DateOf(LastUpdate) == DateOf(now))
        return;
    // Set before the work starts, so a further heading read during the update returns at once. It
    // also means one attempt a day, whatever the outcome.
    LastUpdate = now;
    BeginWait();
    const TDateTime last =
        Services().LoadArchived(*this, kArchiveLast, now) && DataTime > 0 ? DataTime : 0;
    // Days without state records make `ComputeDay` return false and are passed over without
    // stopping the loop.
    const TDateTime today = DateOf(now);
    for (TDateTime day = Daily37FirstDay(last, now); day < today; day += 1)
        if (ComputeDay(day))
            SaveToArchive();
    EndWait();
}

// The statistics are gathered first and the block is cleared only once they exist, so a day
// without records leaves its present content alone.
bool TBlArx714::ComputeDay(TDateTime day)
{
    auto* state = dynamic_cast<THotClimate*>(Owner->Blocks[0]);
    const int zones = std::clamp<int>(ColCount, 1, kDaily37Zones);
    Daily37 stats(zones);
    if (!state || !CollectDayStatistics(*state, day, zones, stats))
        return false;
    SetValid(true);
    ClearData();
    // The record is stamped 23:59 of its own day: midnight of the next day less one minute. A
    // stamp at midnight would fall on the following date.
    DataTime = std::floor(day) + 1 - 1.0 / 1440;
    const auto image = stats.Image();
    const auto own = Image();
    std::copy_n(image.begin(), std::min(image.size(), own.size()), own.begin());
    // This block keeps its counters low byte first.
    for (const auto& [pos, v] : {std::pair{0, stats.Count()}, std::pair{2, stats.DayCount()},
                                std::pair{4, stats.SunMax()}}) {
        // A count of 300 (0x012C) is stored as 2C 01.
        own[size_t(pos)] = uint8_t(v & 0xFF);
        own[size_t(pos) + 1] = uint8_t(v >> 8);
    }
    return true;
}

void TSettings714::Init()
{
    // The base `Init` has to run first because it sets `ColStride`, from which the size is worked
    // out. The block keeps columns for `kMaxZones` zones, whatever the view's zone count.
    TSettings_VQ::Init();
    ColCount = kMaxZones;
    DataSize = uint16_t(kMaxZones * ColStride);
    ShortName = QStringLiteral("Расчеты");
    Caption = QStringLiteral("Уставки расчетов");
    Translatable = 0;
}

// Builds the day's energy values as one line of entries, each a code and a number. The code is the
// type in two digits, the zone plus 10 in three and the row in three: type 71, zone 2, row 5 and
// value 3 give ;71012005;3; in the line.
QString EnergyWebDayLine(TBlock& energy, int typeChar)
{
    static constexpr std::array<std::pair<int, int>, 3> kRows = {{{4, 12}, {17, 22}, {27, 29}}};
    QString line;
    const int32_t zones = ZonesOf(*energy.Owner);
    for (int32_t z = 1; z <= zones; ++z) {
        for (const auto& [first, last] : kRows) {
            for (int32_t row = first; row <= last; ++row) {
                QString text;
                const double v = energy.Value(kModeFormat, z, row, text);
                // Zero, empty and absent cells are left out, so a day without values gives an
                // empty line. `CellState` is the one set by the `Value` call just above and must
                // be read before another cell is.
                if (v == 0 || text.isEmpty() || Cells().CellState == 2)
                    continue;
                line += Format(u";%2.2d%3.3d%3.3d", typeChar, z + 10, row) + QLatin1Char(';') +
                        FloatToStr(v) + QLatin1Char(';');
            }
        }
    }
    return line;
}

namespace {

// The heat source settings with the 714's own captions. They are set after the base `Init`, so
// that its values don't replace them.
class TWarmGroup714 : public TWarmGroupConfig {
public:
    explicit TWarmGroup714(TFController& owner) : TWarmGroupConfig(owner) {}
    void Init() override
    {
        TWarmGroupConfig::Init();
        ShortName = QStringLiteral("Источники");
        Caption = QStringLiteral("Источники тепла и СО2");
        Translatable = 0;
        // The 714's heat demand is taken whatever the age of its data.
        DemandNeedsFreshData = false;
    }
};

// The energy archive with the 714's captions and a hook that passes every saved day on to the web
// client.
class TNewArx714 : public TNewArxPC_VQ {
public:
    explicit TNewArx714(TFController& owner) : TNewArxPC_VQ(owner) {}
    void Init() override
    {
        TNewArxPC_VQ::Init();
        ShortName = QStringLiteral("Энергетика");
        Caption = QStringLiteral("Архив энергетики");
        TopMessageDate = false;
    }

protected:
    // Each saved day also goes to the web client, zone by zone.
    void DaySaved() override
    {
        // An event is queued only for a `TFPicCtr` view whose `DataDir` is empty, and only when
        // the line holds something. `DataTime` is the time of the record just saved.
        auto* view = dynamic_cast<TFPicCtr*>(Owner);
        if (view && Owner->DataDir.isEmpty()) {
            const QString line = EnergyWebDayLine(*this, Owner->Id.TypeChar());
            if (!line.isEmpty())
                Host().QueueWebEvent(*view, line, DataTime);
        }
    }
};

} // namespace

// ---- The block set ----

void CreateClimate714Blocks(TFController& view, ClimateViewFields& fields, TBlock** pcArchive)
{
    // Zone count and byte order must be known before the blocks are set up, as their sizes depend
    // on both. Only an `Id1` of 16 turns byte swapping on.
    view.ZoneCount = ZoneCount714(view.Id.Model);
    view.SwapBytes = view.Id.Id1 == 16 ? 1 : 0;
    fields.CurrentZone = 1;
    fields.AlarmBlock = nullptr;
    fields.FansBlock = nullptr;
    // The order of creation fixes the block indexes that other code relies on: the state block
    // must stay at 0 and calibration at 2. A new block belongs after these.
    view.CreateBlock<THot_VQ>();
    view.CreateBlock<TControl_VQ>();
    view.CreateBlock<TCalSens_VQ>();
    view.CreateBlock<TTimer_VQ>();
    view.CreateBlock<TStrategy_VQ>();
    view.CreateBlock<TParMec_VQ>();
    view.ConfigBlock = &view.CreateBlock<TConfig_VQ>();
    view.CreateBlock<TTune_VQ>();
    view.CreateBlock<TLev_VQ>();
    view.HandModeBlock = &view.CreateBlock<THandMode_VQ>();
    view.NetMeteoBlock = &view.CreateBlock<TNetMeteo_VQ>();
    fields.ClimateArchive = &view.CreateBlock<TBlArx714>();
    fields.EnergyArchive = &view.CreateBlock<TNewArx714>();
    // The caller may pass null when it doesn't need the energy archive separately.
    if (pcArchive)
        *pcArchive = fields.EnergyArchive;
    fields.WarmGroupConfig = &view.CreateBlock<TWarmGroup714>();
    fields.SettingsBlock = &view.CreateBlock<TSettings714>();
}

} // namespace vz::clim714
