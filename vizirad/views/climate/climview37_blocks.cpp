/*
 * Builds the data blocks of a 37 climate controller and turns their big-endian byte images into
 * cell texts and numbers. CreateClimate37Blocks sets the zone count, then creates the blocks with
 * the state block first, since manual control, network data and daily statistics reach it as
 * Blocks[0]. An Init sets sizes from that count and attaches a definition table; a GetValue finds
 * the cell's bytes, passes them through the codec and leaves state, colour and status in the
 * shared Cells() record, which holds for the last cell read. THotV1::PostRead drives each poll:
 * network maxima, shared weather, write-back, then the clock.
 */
#include "vizirad/views/climate/climview37_blocks.h"

#include "platform/chart/chart_model.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/views/climate/climate37_tables.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climview_daily37.h"
#include "vizirad/views/climate/climview_forms.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vz::clim37 {

namespace {

// Colours keep red in the low byte, so 0x0000FF is red and not blue.
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kGreen = 0x008000;
// Write level that THandMode puts on its state columns, so that only the setting columns take
// input at lower levels.
constexpr int32_t kReadOnly = 50;

// Marks the time a value spends in the codec. The destructor sets the flag to 0 instead of
// restoring the earlier value, so two scopes must not be nested: the inner one would end the outer
// one's mark.
class CodecScope {
public:
    CodecScope() { Cells().InCodec = 1; }
    ~CodecScope() { Cells().InCodec = 0; }
    CodecScope(const CodecScope&) = delete;
    CodecScope& operator=(const CodecScope&) = delete;
};

// A count of zero or below is taken as one zone, which keeps the column counts and image sizes
// worked out from it above zero.
int32_t ZonesOf(const TFController& view) { return view.ZoneCount > 0 ? view.ZoneCount : 1; }

// Reads a signed word, high byte first: 0xFF 0x38 gives -200. A position before the image, or one
// that leaves fewer than two bytes, gives 0, so callers can pass offsets of short images without a
// check of their own.
int32_t BigWord(std::span<const uint8_t> image, int64_t pos)
{
    if (pos < 0 || size_t(pos) + 2 > image.size())
        return 0;
    return int16_t(uint16_t(image[size_t(pos)] << 8 | image[size_t(pos) + 1]));
}

// A computed value shown through the codec as a big-endian word.
double ShowWord(TBlock& block, double value, const QString& name, int32_t col, int32_t param,
                QString& text, uint8_t type, const QString& units)
{
    // The codec reads bytes, so the value is rounded to a whole number and laid out as the
    // controller would send it. It must fit a signed 16-bit word. The mode is fixed to formatting:
    // the text is overwritten whatever mode the caller is in, and a caller that is parsing has to
    // pass a scratch string.
    std::array<uint8_t, 16> cell{};
    const uint16_t w = uint16_t(int16_t(std::lround(value)));
    cell[0] = uint8_t(w >> 8);
    cell[1] = uint8_t(w & 0xFF);
    CodecScope scope;
    return ConvertValue(block, name, cell, type, kModeFormat, col, param, text, units);
}

// Cells that a row lacks: empty, marked as holding no data.
double NoCell(QString& text)
{
    text.clear();
    Cells().CellNoData = 2;
    return 0;
}

} // namespace

// An out-of-range model falls back to one zone; it is not cut to kMaxZones.
uint16_t ZoneCount37(uint8_t model) { return model == 0 || model > kMaxZones ? 1 : model; }

// ---- State block ----

void THotV1::Init()
{
    ParamCount = uint16_t(Climate37StateTable().size());
    ColCount = uint16_t(ZonesOf(*Owner));
    DataSize = kStateSize;
    ColStride = kStateSize;
    // The resting length covers the clock bytes. PostRead shortens it to kHotWriteLen for its own
    // write-back only.
    WriteLen = kHotClockWriteLen;
    WriteOffset = 0;
    ShortName = Msg(230);
    Caption = Msg(231);
    UseParams(SharedParams(Climate37StateTable()));
    UseAnalyzers(SharedAnalyzers(Climate37StateAnalyzers()));
    Translatable = 0;
    // The 37 asks from 15 minutes on, in one literal text, and journals
    // nothing.
    ClockCheck = ClockRule{.Window = 15, .Cancel = false, .PlainQuestion = true, .Journal = false};
}

// Works from the zone record at `base`: the words at 2 and 5 are the temperature and humidity the
// formulas take, and kind 3 uses the temperature at 8 with the same humidity. Kind 5 passes the
// temperature through unchanged. The kinds listed here have to match the tests in RowBytes and
// GetValue, otherwise a row would be treated as computed in one place and as read in another.
double THotV1::Computed(int32_t kind, int32_t base, int32_t col)
{
    const auto image = Image();
    const int32_t t = BigWord(image, base + 2);
    const int32_t rh = BigWord(image, base + 5);
    switch (kind) {
    case 1: return AbsHumidity(t, rh);
    case 2: return HumidityDeficit(t, rh);
    case 3: return HumidityDeficit(BigWord(image, base + 8), rh);
    case 4: return DewPoint(t, rh);
    case 5: return t;
    case 23: {
        // Each column smooths with its own entry; the clamp keeps a column outside the array on
        // its first or last one.
        const int z = std::clamp(col, 0, int(Smooth.size()) - 1);
        return vz::SmoothAirTemperature(Smooth[size_t(z)], t, BigWord(image, base + 55), DataTime,
                                        ClimateEnv().SmoothFactor);
    }
    default: return 0;
    }
}

// Gives the image offset of the row's bytes in the first column, or -1 for an unknown or computed
// row.
int64_t THotV1::RowBytes(int32_t param) const
{
    const TParamDef* def = ParamDef(param);
    if (!def)
        return -1;
    // Tested before the kinds, because kinds 1 to 5 and 23 mean a computed value only in rows 21
    // to 132. The Index of these outer rows already counts from the start of the image.
    if (param <= 20 || param > 132)
        return def->Index;
    if ((def->Kind >= 1 && def->Kind <= 5) || def->Kind == 23)
        return -1;
    return int64_t(ZoneStart(1)) + def->Index;
}

// Takes a cell by its row range: 0 is the caption, 1 to 11 come from the network block, 12 to 20
// are controller-wide, 21 to 132 lie in a zone record and the rows above in the manual area. The
// number is returned, the text goes through `text`, and the status byte and colour are left in the
// shared cell facts.
double THotV1::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // Cleared before any exit, so a cell without a status byte does not show the flags of the cell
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

    // Weather and heating inputs: the network block's maximum (column 1)
    // and regulator position (column 2).
    if (param <= 11) {
        TBlock* net = Owner->NetMeteoBlock;
        if (!net || net == this || col > 2) {
            text.clear();
            return 0;
        }
        // Columns 0, 1 and 2 become columns 0, 3 and 5 of the network block. TNetMeteo counts them
        // in its own order, so 3 and 5 reach the family's 2 and 6; rows 1 to 5 have no regulator
        // there, and their column 2 stays empty.
        static constexpr int32_t kNetColumn[3] = {0, 3, 5};
        if (auto* own = dynamic_cast<TNetMeteo*>(net))
            return own->OwnOrderValue(mode, kNetColumn[col], param, text);
        return net->GetValue(mode, kNetColumn[col], param, text);
    }

    // Answered before the address is worked out: column 0 has no zone record, and the formulas
    // below would point in front of the first one.
    if (col == 0) {
        CodecScope scope;
        ConvertValue(*this, def->Name, {}, 4, mode, 0, param, text, def->Unit);
        return def->Tag;
    }

    int64_t address = 0;
    int32_t base = 0;
    if (param <= 20) {
        if (col > 1) {
            text.clear();
            return 0;
        }
        address = def->Index;
    } else if (param <= 132) {
        base = ZoneStart(col);
        address = int64_t(base) + def->Index;
    } else {
        // The Index of a manual row is the offset for zone 1 counted from the start of the image;
        // column 2 lies kManualZoneBytes further on.
        address = int64_t(kManualZoneBytes) * (col - 1) + def->Index;
    }

    SelectCell(col, param);
    const auto image = Image();
    const int32_t kind = def->Kind;
    double result = 0;
    if (param > 20 && param <= 132 && ((kind >= 1 && kind <= 5) || kind == 23)) {
        QString shown;
        result = ShowWord(*this, Computed(kind, base, col), def->Name, col, param, shown,
                          def->Format, def->Unit);
        // ShowWord always formats, so its text goes to a scratch string first. While parsing, the
        // typed text is kept and no byte changes, since a computed row has none of its own.
        if (mode != kModeParse)
            text = shown;
    } else {
        const int width = CellByteWidth(def->Format, false);
        // The whole width is checked, not just the first byte; a cell that ends exactly at the end
        // of the image is still read.
        if (address < 0 || address + width > int64_t(image.size())) {
            text.clear();
            return 0;
        }
        // These kinds carry a status byte right after their word. The lower of the present mark
        // and the status index wins, and a negative mark counts as none yet: 3 with index 1 gives
        // 1, and -1 with index 1 gives 1 too. A status byte beyond the image counts as 0.
        if (kind == 20 || kind == 24) {
            const int64_t statusPos = address + 2;
            CellSensorFlags() = statusPos < int64_t(image.size()) ? image[size_t(statusPos)] : 0;
            const int32_t index = StatusIndex(CellSensorFlags());
            f.CellNoData = f.CellNoData < 0 ? index : std::min(f.CellNoData, index);
        }
        const int32_t noData = f.CellNoData;
        CodecScope scope;
        result = ConvertValue(*this, def->Name, image.subspan(size_t(address)), def->Format, mode,
                              col, param, text, def->Unit);
        // The mark found from the status byte is put back, so whatever the conversion leaves in
        // CellNoData does not replace it.
        if (kind == 20 || kind == 24)
            f.CellNoData = noData;
    }
    // Manual rows show red while their value is above 0 and green otherwise, the same rule as in
    // THandMode.
    if (param >= 133)
        f.CellFontColor = result > 0 ? kRed : kGreen;
    return result;
}

// Runs after a read and changes the image in place before part of it is sent back, so the order of
// the steps matters. An invalid block stops at once: nothing is shared with other controllers and
// nothing is written.
void THotV1::PostRead()
{
    if (!IsValid())
        return;
    // 1. Network maxima and regulator outputs.
    if (auto* net = dynamic_cast<TNetMeteo*>(Owner->NetMeteoBlock))
        net->Refresh();

    // 2. Weather values shared with the other controllers.
    const TDateTime now = Clock::Now();
    const auto image = Image();
    // Each value in the value type of the controller-wide row that shows it.
    const auto format = [this](int32_t pos, int record) {
        return WeatherRowFormat(*this, pos, 20, record);
    };
    // Eleven values of three bytes, from offset 1: value 2 lies at 7 and value 3 at 10, the two
    // places the PC's wind sensor fills further down. The loop runs first, so what it publishes is
    // the controller's own reading.
    for (int i = 0; i <= 10; ++i) {
        const int32_t pos = 1 + 3 * i;
        const uint8_t status = image[size_t(pos + 2)];
        // Only bits 0 and 4 of the status keep a value from being shared: 0x10 holds it back, 0x02
        // does not.
        if ((status & 0x11) == 0) {
            PublishWeather(i, uint16_t(BigWord(image, pos)), format(pos, i), DataTime, QString());
            // The sun's sum and average are not checked by a status of their own; they are shared
            // only when the sun value itself is good.
            if (i == kWeatherSun) {
                PublishWeather(kWeatherSunSum, uint16_t(BigWord(image, kHotSunSum)),
                               format(kHotSunSum, kWeatherSunSum), DataTime, QString());
                PublishWeather(kWeatherSunAverage, uint16_t(BigWord(image, 60)),
                               format(60, kWeatherSunAverage), DataTime, QString());
            }
        } else if (i == kWeatherSun) {
            const TWeatherValue& sun = WeatherShare()[kWeatherSun];
            // Times count in days, so 5.0 / 1440 is five minutes. With its own sun value unusable,
            // the controller gets the shared sum, but only while the shared sun value is younger
            // than that; a time not yet reached is refused too. The sum goes to offset 46, inside
            // the bytes that are written back.
            if (sun.Time > 0 && now > sun.Time && now - sun.Time < 5.0 / 1440) {
                const uint16_t sum =
                    SharedWeatherValue(kWeatherSunSum, format(kHotSunSum, kWeatherSunSum));
                image[kHotSunSum] = uint8_t(sum >> 8);
                image[kHotSunSum + 1] = uint8_t(sum & 0xFF);
            }
        }
    }

    // 3. The wind sensor on the PC.
    double speed = 0;
    double direction = 0;
    // The sensor function may be unset, and when it returns false the controller's own wind values
    // stay. The speed is stored in hundredths: 4.37 becomes 437, bytes 0x01 0xB5. The zero status
    // bytes mark both values as good, in place of whatever the controller's own sensor reported.
    if (ClimateEnv().WindSensor && ClimateEnv().WindSensor(speed, direction)) {
        const auto w = uint16_t(RoundHalfEven(speed * 100));
        const auto d = uint16_t(RoundHalfEven(direction));
        image[7] = uint8_t(w >> 8);
        image[8] = uint8_t(w & 0xFF);
        image[9] = 0;
        image[10] = uint8_t(d >> 8);
        image[11] = uint8_t(d & 0xFF);
        image[12] = 0;
    }

    // 4. An archive view never writes back.
    if (!Owner->DataDir.isEmpty())
        return;

    // 5. Today's sunrise and sunset, then the first 60 bytes go back.
    const auto putWord = [&image](int32_t pos, int32_t v) {
        image[size_t(pos)] = uint8_t(uint16_t(v) >> 8);
        image[size_t(pos) + 1] = uint8_t(v & 0xFF);
    };
    // Both times are minutes of the day, high byte first: 5:30 is 330, so bytes 42 and 43 become
    // 0x01 and 0x4A.
    putWord(kHotSunrise, MinuteOfTheDay(SunRise()));
    putWord(kHotSunset, MinuteOfTheDay(SunSet()));
    image[kHotCommand] = 0;
    // Shortened before the request so that the clock fields from offset 66 on are not part of this
    // write, and set back right after it, because the clock check that follows may send a
    // correction that needs them.
    WriteLen = kHotWriteLen;
    Services().Request(*this, kCmdWrite, 0, nullptr);
    WriteLen = kHotClockWriteLen;

    // 6.
    CheckClock();
}

// Hangs the controller under the tree's first top-level item, or makes it the top item of an empty
// tree. Below it come one group of controller-wide rows and then the zone groups for each column.
void THotV1::AddToTree(QStandardItemModel& tree)
{
    const int accessLevel = Ctx().AccessLevel;
    auto* viewNode = new QStandardItem(Owner->DisplayName());
    viewNode->setEditable(false);
    viewNode->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
    if (tree.rowCount() > 0) {
        viewNode->setData(kTreeImageBlock, kTreeImageRole);
        tree.item(0)->appendRow(viewNode);
    } else {
        tree.appendRow(viewNode);
    }
    // Group entry, rows, rows that are absent in the zone left out, group
    // removed when it got no row.
    struct Group {
        int entry, first, last;
        bool checkState, dropEmpty;
    };
    // The row ranges follow each other without a gap from 21 to 174 and are tied to the state
    // table: inserting a row there shifts the limits here, as well as the 20, 132 and 133 used in
    // GetValue and RowBytes.
    static constexpr Group kGroups[] = {
        {236, 21, 37, false, false},  {237, 38, 49, true, false},  {238, 50, 112, true, false},
        {239, 113, 125, true, true}, {240, 126, 132, true, true}, {241, 133, 174, true, false},
    };
    const auto addGroup = [&](const QString& title, int32_t col, const Group& g) {
        auto* group = new QStandardItem(title);
        group->setEditable(false);
        group->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        viewNode->appendRow(group);
        for (int32_t r = g.first; r <= g.last; ++r) {
            const TParamDef* def = ParamDef(r);
            // A row is listed only when its read level is below the user's: level 3 rows appear
            // from access level 4 on. State 2 means the row is absent in this zone.
            if (!def || def->AccR >= accessLevel || (g.checkState && ParamState(col, r) == 2))
                continue;
            auto* node = new QStandardItem(def->Name);
            node->setEditable(false);
            node->setData(KindImageIndex(def->Kind), kTreeImageRole);
            // Column in the low half, row in the high half: column 2, row 38 is stored as
            // 0x00260002.
            node->setData(uint32_t(uint16_t(col)) | uint32_t(uint16_t(r)) << 16, kTreeDataRole);
            group->appendRow(node);
        }
        if (g.dropEmpty && !group->hasChildren())
            viewNode->removeRow(group->row());
    };
    // Controller-wide rows exist once, so they are added outside the zone loop, as column 1.
    addGroup(Msg(235), 1, {235, 1, 20, false, false});
    for (int32_t z = 1; z <= ColCount; ++z) {
        QString caption;
        Owner->ColumnCaption(z, 0, caption);
        for (const Group& g : kGroups)
            addGroup(Msg(g.entry) + QLatin1Char(' ') + caption, z, g);
    }
}

// ---- Control ----

void TControlC37::Init()
{
    const int zones = ZonesOf(*Owner);
    ParamCount = uint16_t(Climate37ControlTable().size());
    ColCount = uint16_t(zones);
    ColStride = 278;
    // The zone records begin at byte 5, so two zones take 2 * 278 + 5 = 561 bytes. GetValue adds
    // the same 5 to its offsets.
    DataSize = uint16_t(278 * zones + 5);
    WriteLen = DataSize;
    FixedRows = 1;
    ShortName = Msg(197);
    Caption = Msg(198);
    UseParams(SharedParams(Climate37ControlTable()));
}

double TControlC37::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        Owner->ColumnCaption(col, 0, text);
        return col;
    }
    const TParamDef* def = ParamDef(param);
    // Index 10 in zone 2 is byte 10 + 278 + 5 = 293. An unknown row is passed on with offset -1,
    // which lies outside the image.
    return clim714::TableCellAt(*this, mode, col, param,
                                def ? int64_t(def->Index) + 278 * int64_t(col - 1) + 5 : -1, text);
}

// ---- Programs ----

void TTimer::Init()
{
    ParamCount = uint16_t(Climate37ProgramTable().size());
    // Columns are programs here, not zones; a block serves one zone, chosen by its
    // kBlockSecondZone flag.
    ColCount = kPrograms;
    ColStride = kProgramRecord;
    DataSize = kPrograms * kProgramRecord;
    WriteLen = DataSize;
    FixedRows = 1;
    ShortName = Msg(223);
    Caption = Msg(224);
    UseParams(SharedParams(Climate37ProgramTable()));
}

double TTimer::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? ShortName : Msg(223) + QLatin1Char(' ') + QString::number(col);
        return col;
    }
    const int32_t zone = (Flags & kBlockSecondZone) ? 2 : 1;
    // Asked for the block's zone, since `col` is a program number. It is taken before the
    // conversion and stored in the cell facts only at the end, so that the value read in between
    // cannot replace it.
    const uint8_t state = TBlock::ParamState(zone, param);
    const TParamDef* def = ParamDef(param);
    if (!def) {
        text.clear();
        return 0;
    }
    double v = 0;
    // A deficit row has no bytes of its own. It is worked out from the temperature at 4 and the
    // humidity at 6 of the program record, and typing a deficit changes the humidity.
    if (col > 0 && (def->Format == 2 || def->Kind == 2)) {
        // Humidity deficit from the held temperature and humidity words.
        const auto image = Image();
        const int64_t rec = int64_t(col - 1) * kProgramRecord;
        // The whole record has to lie in the image, because the parse branch writes to it
        // directly.
        if (rec < 0 || size_t(rec) + kProgramRecord > image.size()) {
            text.clear();
            return 0;
        }
        const int32_t t = BigWord(image, rec + 4);
        if (mode == kModeParse) {
            v = StrToFloat(text);
            // The typed deficit goes in as hundredths, 3.25 as 325, and comes back as a humidity
            // word for the held temperature. It is stored only when its high byte is not zero and
            // differs from the stored one; otherwise the image and Modified stay as they are.
            const auto w = uint16_t(DeficitFromAbs(t, int32_t(std::lround(v * 100))));
            if ((w >> 8) != 0 && (w >> 8) != image[size_t(rec + 6)]) {
                image[size_t(rec + 6)] = uint8_t(w >> 8);
                image[size_t(rec + 7)] = uint8_t(w & 0xFF);
                Modified = 1;
            }
        } else {
            // Shown with codec type 11 instead of the row's Format, which may be the 2 that marks
            // a deficit row.
            v = ShowWord(*this, HumidityDeficit(t, BigWord(image, rec + 6)), def->Name, col, param,
                         text, 11, def->Unit);
        }
    } else {
        v = clim714::TableCellAt(*this, mode, col, param,
                                 int64_t(def->Index) + int64_t(col - 1) * kProgramRecord, text);
    }
    Cells().CellState = state;
    return v;
}

// Programs count from 1. Words that lie beyond the image read as 0, so a short image gives empty
// programs and no failure.
Program37 TTimer::Program(int32_t n) const
{
    const auto image = Image();
    const int64_t rec = int64_t(n - 1) * kProgramRecord;
    return {BigWord(image, rec), BigWord(image, rec + 2), BigWord(image, rec + 4)};
}

// Selecting any cell rebuilds the forecast from all programs, as they affect one common course.
// The result stays in chart_, and its message goes to the context even when there is no chart to
// draw on.
int32_t TTimer::CellSelected(int32_t, int32_t, int32_t, int32_t, CellSelectContext& ctx)
{
    std::array<Program37, kPrograms> programs{};
    for (int n = 1; n <= kPrograms; ++n)
        programs[size_t(n - 1)] = Program(n);
    chart_ = BuildProgramChart37(programs, ClimateEnv().TempChangePerHour,
                                 (Flags & kBlockSecondZone) != 0);
    Ctx().LastMessage = chart_.Message;
    // The tag is what tells that ctx.Chart points to a ForecastPanel, so it has to be tested
    // before the cast.
    if (ctx.Value == kForecastPanelTag && ctx.Chart) {
        // The block table editor's chart: bars on series 0, the planned
        // course on the series the chart's Tag names.
        auto& panel = *static_cast<ForecastPanel*>(ctx.Chart);
        if (ChartModel* model = panel.ChartTime) {
            if (ChartSeries* bars = model->SeriesAt(0)) {
                bars->Clear();
                for (const ProgramBar& b : chart_.Bars)
                    bars->AddBar(b.Start, b.End, b.Height, b.Label, b.Color);
            }
            // A Tag of 0 or below selects series 1, which keeps the line off series 0, where the
            // bars are.
            if (ChartSeries* line = model->SeriesAt(model->Tag() > 0 ? model->Tag() : 1)) {
                line->Clear();
                for (const auto& [t, v] : chart_.Line)
                    line->AddXY(t, v);
            }
        }
    }
    return chart_.Result;
}

// ---- Strategy ----

void TStrategy::Init()
{
    ParamCount = uint16_t(Climate37StrategyTable().size());
    ColCount = 4;
    // One set for the whole controller: 8 rows of 7 bytes make the 56. GetValue works out its own
    // offsets and does not go by this stride.
    ColStride = 56;
    DataSize = 56;
    WriteLen = 56;
    FixedRows = 1;
    ShortName = Msg(232);
    Caption = Msg(233);
    UseParams(SharedParams(Climate37StrategyTable()));
}

double TStrategy::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? Owner->DisplayName()
                        : (col >= 1 && col <= 4 ? Msg(293 + col) : QString());
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def || param > 8) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        text = def->Name;
        return def->Tag;
    }
    // A row takes 7 bytes, and column 4 skips one of them: row 2, column 3 is byte 9, column 4 is
    // byte 11.
    const int32_t pos = 7 * (param - 1) + (col <= 3 ? col - 1 : 4);
    const auto image = Image();
    if (col < 1 || col > 4 || size_t(pos) >= image.size()) {
        text.clear();
        return 0;
    }
    double v = ConvertValue(*this, def->Name, image.subspan(size_t(pos)), 3, mode, col, param, text,
                            QStringLiteral("%"));
    // Lowest and highest value by row and column. They are applied after every conversion, whether
    // the cell is typed or shown, and a value outside goes back into the image as a signed byte:
    // in row 1, column 1, 120 becomes 100, and in column 2, -60 becomes -50, stored as 0xCE.
    static constexpr int kLimits[8][4][2] = {
        {{10, 100}, {-50, 0}, {10, 100}, {40, 60}}, {{10, 100}, {0, 20}, {0, 70}, {30, 80}},
        {{10, 60}, {0, 10}, {0, 60}, {20, 80}},     {{10, 60}, {0, 10}, {0, 60}, {20, 80}},
        {{10, 50}, {0, 10}, {0, 60}, {20, 60}},     {{20, 100}, {0, 100}, {0, 1}, {20, 80}},
        {{0, 50}, {0, 60}, {0, 1}, {0, 40}},        {{0, 50}, {0, 100}, {0, 1}, {0, 40}},
    };
    const int lo = kLimits[param - 1][col - 1][0];
    const int hi = kLimits[param - 1][col - 1][1];
    if (v < lo || v > hi) {
        v = v < lo ? lo : hi;
        image[size_t(pos)] = uint8_t(int8_t(v));
    }
    // All zones share the strategy, so a row counts as absent only if no zone has it; the loop
    // ends at the first zone that does.
    bool everyZoneAbsent = true;
    for (int32_t z = 1; z <= ZonesOf(*Owner) && everyZoneAbsent; ++z)
        everyZoneAbsent = TBlock::ParamState(z, param) == 2;
    Cells().CellState = everyZoneAbsent ? 2 : 1;
    return v;
}

// ---- Mechanisms and configuration ----

void TParMecC37::Init()
{
    const int zones = ZonesOf(*Owner);
    ParamCount = uint16_t(Climate37MechanismTable().size());
    ColCount = uint16_t(zones);
    ColStride = 28;
    DataSize = uint16_t(28 * zones);
    WriteLen = DataSize;
    FixedRows = 1;
    ShortName = Msg(226);
    Caption = Msg(227);
    UseParams(SharedParams(Climate37MechanismTable()));
}

double TParMecC37::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        if (col == 0) {
            text = Owner->DisplayName();
        } else {
            Owner->ColumnCaption(col, 0, text);
            if (text.isEmpty())
                text = Msg(194);
        }
        return col;
    }
    const TParamDef* def = ParamDef(param);
    // Zone records follow each other without a header, so Index 10 in zone 2 is byte 38.
    return clim714::TableCellAt(*this, mode, col, param,
                                def ? int64_t(def->Index) + 28 * int64_t(col - 1) : -1, text);
}

void TConfigOutputs::Init()
{
    ParamCount = uint16_t(Climate37ConfigTable().size());
    ColCount = uint16_t(ZonesOf(*Owner));
    ColStride = 25;
    DataSize = 50; // both zone records, also on a one-zone controller
    WriteLen = 50;
    FixedRows = 1;
    ShortName = Msg(192);
    Caption = Msg(193);
    UseParams(SharedParams(Climate37ConfigTable()));
}

// ---- Manual control ----

void THandMode::Init()
{
    ParamCount = uint16_t(Climate37HandTable().size());
    // Two columns per zone: the odd one shows the state, the even one the setting.
    ColCount = uint16_t(2 * ZonesOf(*Owner));
    ColStride = kManualZoneBytes;
    TBlock* state = Owner->Blocks[0];
    // The block is a second view of the state image, so it takes that block's size, which requires
    // the state block to be created earlier. Only the manual part of the image is written.
    DataSize = state && state != this ? state->DataSize : kStateSize;
    WriteLen = kManualBytes;
    WriteOffset = kManualBase;
    Flags = kBlockAlias;
    AllowXml = 0;
    ShortName = Msg(225);
    Caption = Msg(212);
    UseParams(SharedParams(Climate37HandTable()));
}

double THandMode::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // Columns 1 and 2 belong to zone 1, columns 3 and 4 to zone 2.
    const int32_t zone = (col + 1) / 2;
    if (param == 0) {
        if (col == 0) {
            text = Owner->DisplayName();
            return 0;
        }
        QString caption;
        Owner->ColumnCaption(zone, 0, caption);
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
    const uint8_t state = TBlock::ParamState(zone, param);
    const bool setting = col % 2 == 0;
    const int64_t at = int64_t(def->Index) + int64_t(kManualZoneBytes) * (zone - 1);
    // A setting and its state read the same bytes: the setting as the block
    // holds them (in the table editor with the values typed and not sent),
    // the state as the controller gave them.
    const auto image = setting ? Image() : SharedImage();
    // A setting outside the manual area could be typed but would never be sent, because
    // WriteToController covers these bytes only; such a cell stays empty.
    if (setting && (at < kManualBase || at - kManualBase >= kManualBytes)) {
        text.clear();
        return 0;
    }
    if (at < 0 || at >= int64_t(image.size())) {
        text.clear();
        return 0;
    }
    const std::span<uint8_t> cell = image.subspan(size_t(at));
    // The lambda closes the codec scope before the cell facts are set; state and colour are then
    // laid over what the conversion left.
    const double v = [&] {
        CodecScope scope;
        return ConvertValue(*this, def->Name, cell, def->Format, mode, col, param, text, def->Unit);
    }();
    CellFacts& f = Cells();
    f.CellState = state;
    f.CellFontColor = v > 0 ? kRed : kGreen;
    if (!setting)
        f.CellWriteLevel = kReadOnly;
    return v;
}

// Sends the manual area as a whole, also when one setting changed. Offset and length are set anew
// for each send. With an image too short to hold the area it returns false and the callback is not
// called.
bool THandMode::WriteToController(TBlockCallback callback)
{
    if (Image().size() < size_t(kManualBase + kManualBytes))
        return false;
    WriteOffset = kManualBase;
    WriteLen = kManualBytes;
    return TBlock::WriteToController(std::move(callback));
}

int32_t THandMode::CellSelected(int32_t, int32_t, int32_t, int32_t, CellSelectContext&)
{
    HandClimForm().ShowForController(Owner);
    return 0;
}

// ---- Network data ----

int32_t TNetMeteo::FamilyColumn(int32_t col)
{
    // Swaps columns 2 with 3 and 5 with 6. The mapping is its own inverse, so it turns either
    // order into the other.
    switch (col) {
    case 2: return 3;
    case 3: return 2;
    case 5: return 6;
    case 6: return 5;
    default: return col;
    }
}

double TNetMeteo::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (familyOrder_)
        return TNetMeteo_VQ::GetValue(mode, col, param, text);
    // Rows without a regulator show their name, source and maximum only.
    if (param >= 1 && param <= 5 && col != 0 && col != 2 && col != 3) {
        // The family's GetValue is not reached on this path, so validity is taken over from the
        // state block here. Only an invalid block is updated; a valid one is never reset.
        TBlock* state = Owner->Blocks[0];
        if (!Valid && state && state != this)
            Valid = state->Valid;
        return NoCell(text);
    }
    return TNetMeteo_VQ::GetValue(mode, FamilyColumn(col), param, text);
}

double TNetMeteo::OwnOrderValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // The collection asks this controller's own rows too: in the family's
    // order it would read the source text ("~" before any maximum) as the
    // value, and take it for the maximum.
    struct Restore {
        // `was` is true when the call comes from within Refresh and false otherwise. The
        // destructor puts it back on return, so the collection goes on in the family's order after
        // asking this controller's rows.
        bool& order;
        bool was;
        ~Restore() { order = was; }
    } restore{familyOrder_, std::exchange(familyOrder_, false)};
    return GetValue(mode, col, param, text);
}

void TNetMeteo::Refresh()
{
    // The family's collection and regulators address the family's columns.
    familyOrder_ = true;
    TNetMeteo_VQ::Refresh();
    familyOrder_ = false;
}

// ---- Daily statistics ----

void TBlArxPC::Init()
{
    ParamCount = 4 + kDaily37Signals * kDaily37Stats;
    ColCount = uint16_t(ZonesOf(*Owner));
    ColStride = 648;
    DataSize = kDaily37ImageSize;
    // The statistics are computed on the PC, and nothing is sent to the controller.
    WriteLen = 0;
    FixedRows = 1;
    AllowXml = 0;
    ShortName = Msg(261);
    Caption = Msg(262);
    UseParams(SharedParams(Climate37DailyStatsTable()));
    // The table describes the four head rows and each kind of statistic once, and every signal
    // reuses these definitions. The number of definitions is therefore set apart from ParamCount,
    // which counts the rows shown.
    ParamDefCount = uint16_t(Climate37DailyStatsTable().size());
}

double TBlArxPC::GetValue(uint8_t, int32_t col, int32_t param, QString& text)
{
    text.clear();
    if (param == 0) {
        if (col == 0) {
            const TDateTime now = Clock::Now();
            // Drawing the corner cell brings the statistics up to date when the date has changed
            // since the last run. DailyUpdate stores the time, so later redraws on the same day
            // pass by.
            if (DateOf(LastUpdate) != DateOf(now))
                DailyUpdate(now);
        }
        Owner->ColumnCaption(col, 0, text);
        return col;
    }
    const auto defs = Climate37DailyStatsTable();
    const auto image = Image();
    if (param <= 4) {
        const ParamSeed& def = defs[size_t(param - 1)];
        if (col == 0) {
            text = QString::fromUtf8(def.Name);
            return 0;
        }
        if (param == 4 && col >= 2)
            return 0;
        if (param == 1) {
            text = DateToStr(DataTime);
            return DataTime;
        }
        // Rows 2 to 4 are unsigned words at bytes 0, 2 and 4, hence the cast after the signed
        // read.
        const int v = uint16_t(BigWord(image, 2 * (param - 2)));
        text = QString::number(v);
        return v;
    }
    int signal = 0;
    Daily37Stat stat = kStatAll;
    if (!Daily37Row(param, signal, stat))
        return 0;
    // Definitions of the statistics follow the four head rows, one per kind whatever the signal;
    // the signal's name is taken from the state block's row.
    const ParamSeed& def = defs[size_t(4 + stat)];
    if (col == 0) {
        TBlock* state = Owner->Blocks[0];
        const TParamDef* row = state ? state->ParamDef(kDaily37StatSignals[size_t(signal - 1)])
                                     : nullptr;
        text = QString::fromUtf8(def.Name) + QLatin1Char(' ') + (row ? row->Name : QString());
        return 0;
    }
    // The outdoor temperature is the same in every zone.
    if (signal == 1 && col >= 2)
        return 0;
    const double v = Daily37ImageStat(image, col, signal, stat);
    // An exact 0 leaves the cell blank.
    if (v == 0)
        return 0;
    if (def.Format == 15) {
        text = TimeToStr(v);
        // The text shows the time of day, while the number returned is in hours: a fraction of
        // 0.75 gives 18.
        return (v - std::floor(v)) * 24;
    }
    text = Format("%3.1f", v);
    return v;
}

// Fills the archive with the days missing since the last stored one, up to yesterday; today is
// left out because it is not over. The return value is false in every case and does not tell
// whether anything was computed.
bool TBlArxPC::DailyUpdate(TDateTime now)
{
    if (!Daily37UpdateDue(now, LastUpdate, Owner->DataDir.isEmpty()))
        return false;
    BeginWait();
    LastUpdate = now;
    // The load has to run before DataTime is read, as it brings the newest stored day into this
    // block. With no stored day, 0 is handed to Daily37FirstDay.
    const TDateTime last =
        Services().LoadArchived(*this, kArchiveLast, now) && DataTime > 0 ? DataTime : 0;
    const TDateTime today = DateOf(now);
    for (TDateTime day = Daily37FirstDay(last, now); day < today; day += 1)
        if (ComputeDay(day))
            SaveToArchive();
    EndWait();
    return false;
}

bool TBlArxPC::ComputeDay(TDateTime day)
{
    auto* state = dynamic_cast<THotClimate*>(Owner->Blocks[0]);
    const int zones = std::clamp<int>(ColCount, 1, kDaily37Zones);
    Daily37 stats(zones);
    // Returns before the image is touched, so a day that gives nothing leaves the block's earlier
    // contents and time alone.
    if (!state || !clim714::CollectDayStatistics(*state, day, zones, stats))
        return false;
    SetValid(true);
    ClearData();
    // One minute before midnight, 23:59, so the record still carries the date of the day it
    // describes.
    DataTime = std::floor(day) + 1 - 1.0 / 1440;
    const auto image = stats.Image();
    std::copy_n(image.begin(), std::min(image.size(), Image().size()), Image().begin());
    return true;
}

// ---- The block set ----

void CreateClimate37Blocks(TFController& view)
{
    // Set before any block is created, because the Init methods size their images and columns by
    // it.
    view.ZoneCount = ZoneCount37(view.Id.Model);
    view.SwapBytes = 0;
    const bool two = view.ZoneCount == 2;
    // With one zone the second program block is missing; the blocks after
    // it keep their two-zone numbers.
    const auto keepNumber = [two](TBlock& b) {
        // Counting from 0, the strategy block is number 5 after two program blocks; with one it
        // would be 4 and is raised to 5.
        if (!two)
            b.Index = uint8_t(b.Index + 1);
        return &b;
    };
    view.CreateBlock<THotV1>();
    view.CreateBlock<TControlC37>();
    view.CreateBlock<TCalSens>();
    TTimer& first = view.CreateBlock<TTimer>();
    if (two) {
        first.ShortName = (first.ShortName + QStringLiteral(" 1")).left(kShortNameMax);
        first.Caption = (first.Caption + QStringLiteral(" 1")).left(kCaptionMax);
        TTimer& second = view.CreateBlock<TTimer>();
        second.ShortName = (second.ShortName + QStringLiteral(" 2")).left(kShortNameMax);
        second.Caption = (second.Caption + QStringLiteral(" 2")).left(kCaptionMax);
        // This flag alone tells the second program block from the first: GetValue and CellSelected
        // read it to choose the zone.
        second.Flags |= kBlockSecondZone;
    }
    keepNumber(view.CreateBlock<TStrategy>());
    keepNumber(view.CreateBlock<TParMecC37>());
    view.ConfigBlock = keepNumber(view.CreateBlock<TConfigOutputs>());
    keepNumber(view.CreateBlock<TLev>());
    view.HandModeBlock = nullptr;
    // Bit 2 of Id1 decides whether the controller has a manual-control block; without it the
    // pointer stays null, and users of HandModeBlock have to allow for that.
    if (view.Id.Id1 & 4)
        view.HandModeBlock = keepNumber(view.CreateBlock<THandMode>());
    view.NetMeteoBlock = keepNumber(view.CreateBlock<TNetMeteo>());
    view.CreateBlock<TBlArxPC>();
}

} // namespace vz::clim37
