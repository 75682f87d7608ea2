// State, control, configuration, calibration, plan and fogging blocks of the
// irrigation mixers, the crop names file and the mixer host.
#include "vizirad/views/plant/mixer_blocks.h"

#include "platform/paths/file_replace.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/mixer_tables.h"
#include "vizirad/views/plant/mixer_views.h"
#include "vizirad/views/climate/climate_gather.h"
#include "vizirad/views/climate/climate_shared.h"

#include <QFile>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

namespace vz {

// ---- Host ----

std::optional<SharedWeather> MixerHost::Weather(int) { return std::nullopt; }
// The base host ignores published values and progress calls, and the queries below answer with a
// failure or a plain no, so a derived host overrides only what it supports.
void MixerHost::PublishWeather(int, double, TDateTime, const QString&) {}
// A false result means the read was not started. The completion callback is not called on this
// path, so the caller must not wait for it.
bool MixerHost::RawRead(TFController&, uint8_t, int32_t, std::shared_ptr<std::vector<uint8_t>>,
                        int32_t, std::function<void(bool)>)
{
    return false;
}
void MixerHost::ShowProgress(const QString&) {}
void MixerHost::HideProgress() {}
bool MixerHost::Cancelled() { return false; }
void MixerHost::ShowBlockInGrid(TBlock&, void*) {}

std::optional<SharedWeather> MemoryMixerHost::Weather(int record)
{
    // The sign is tested before the cast to size_t, because a negative record would otherwise turn
    // into a huge index.
    if (record < 0 || record >= int(Table.size()))
        return std::nullopt;
    return Table[size_t(record)];
}

// A record outside the table is dropped without a report, and a valid one replaces the previous
// value, time and source together.
void MemoryMixerHost::PublishWeather(int record, double value, TDateTime time,
                                     const QString& source)
{
    if (record >= 0 && record < int(Table.size()))
        Table[size_t(record)] = SharedWeather{value, time, source};
}

namespace {
// The function-local static is built on first use, so blocks can reach a host even when the
// application has installed none.
MemoryMixerHost& DefaultHost()
{
    static MemoryMixerHost host;
    return host;
}
// A plain pointer that does not own the host. Null selects the built-in in-memory host.
MixerHost* gHost = nullptr;
} // namespace

MixerHost& Mixers() { return gHost ? *gHost : DefaultHost(); }
// The caller keeps ownership and must keep the host alive while it is installed. Passing null
// returns to the default host.
void SetMixerHost(MixerHost* host) { gHost = host; }

// ---- Crop names file ----

QByteArray EncodeCrops(const CropRecords& crops)
{
    // Zero filling matters because only the used part of each name is copied below, so the rest of
    // the record stays zero. A record holds the name length in byte 0, the name from byte 1 and
    // the area in bytes 32..35.
    QByteArray out(kCropFileSize, '\0');
    for (int k = 0; k < kCropCount; ++k) {
        char* rec = out.data() + k * kCropRecordSize;
        // The name is cut in characters before encoding, and the length is limited again in bytes
        // afterwards, so the copy cannot exceed the name field.
        const QByteArray name = ToCp1251(crops[size_t(k)].Name.left(kCropNameMax));
        const int len = std::min<int>(int(name.size()), kCropNameMax);
        rec[0] = char(len);
        std::copy_n(name.constData(), len, rec + 1);
        // The area goes through an unsigned type so that the shifts work on plain bits. The low
        // byte comes first: 300 is 0x12C and is stored as 2C 01 00 00.
        const uint32_t area = uint32_t(crops[size_t(k)].Area);
        for (int b = 0; b < 4; ++b)
            rec[32 + b] = char((area >> (8 * b)) & 0xFF);
    }
    return out;
}

// Accepts only a file of the exact size. On failure the caller's records keep their old contents
// and the reason goes to error, which may be null.
bool DecodeCrops(const QByteArray& bytes, CropRecords& crops, QString* error)
{
    if (bytes.size() != kCropFileSize) {
        if (error)
            *error = QStringLiteral("crop names file holds %1 bytes, not %2")
                         .arg(bytes.size())
                         .arg(kCropFileSize);
        return false;
    }
    CropRecords read;
    for (int k = 0; k < kCropCount; ++k) {
        // Bytes are read as unsigned, otherwise a length or an area byte above 127 would come out
        // negative.
        const auto* rec = reinterpret_cast<const uint8_t*>(bytes.constData()) + k * kCropRecordSize;
        // The length byte comes from the file, so it is limited to the name field before it is
        // used to read the name.
        const int len = std::min<int>(rec[0], kCropNameMax);
        read[size_t(k)].Name =
            FromCp1251(QByteArray(reinterpret_cast<const char*>(rec + 1), len));
        uint32_t area = 0;
        for (int b = 0; b < 4; ++b)
            area |= uint32_t(rec[32 + b]) << (8 * b);
        read[size_t(k)].Area = int32_t(area);
    }
    // Records are decoded into a local copy and handed over in one step, after the whole file has
    // been read.
    crops = read;
    return true;
}

// A missing file counts as success and leaves crops as the caller filled them, so a first start
// works with the caller's defaults. A file that exists but cannot be opened or has the wrong size
// is an error.
bool LoadCropFile(const QString& fileName, CropRecords& crops, QString* error)
{
    QFile file(fileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return DecodeCrops(file.readAll(), crops, error);
}

// Encodes all the records and replaces the whole file, so a change to one name or area still
// writes every record. The reason for a failure is passed on only when the caller gave a place for
// it.
bool SaveCropFile(const QString& fileName, const CropRecords& crops, QString* error)
{
    QString why;
    if (ReplaceFile(fileName, EncodeCrops(crops), false, &why))
        return true;
    if (error)
        *error = why;
    return false;
}

namespace mixer {

// ---- Helpers ----

namespace {

// Converts the cell at `offset` of the block's image with an explicit type.
double ConvertAt(TBlock& block, const QString& name, int64_t offset, uint8_t type, uint8_t mode,
                 int32_t col, int32_t param, QString& text, const QString& units)
{
    // The span is a view of the block's image and not a copy, so the conversion works on the
    // block's own bytes.
    const std::span<uint8_t> image = block.Image();
    const int width = CellByteWidth(type, block.Owner->SwapBytes != 0);
    // The width depends on the type and on the controller's byte order. The last byte of the cell
    // must lie inside the image too: a two-byte cell at offset 254 of a 255-byte image fails the
    // test and shows as empty with value 0.
    if (offset < 0 || offset + width > int64_t(image.size())) {
        text.clear();
        return 0;
    }
    return ConvertValue(block, name, image.subspan(size_t(offset)), type, mode, col, param, text,
                        units);
}

// The cast is unchecked, so the blocks in this namespace may belong only to a TFMixerBase owner.
TFMixerBase& MixerOf(const TBlock& block) { return static_cast<TFMixerBase&>(*block.Owner); }

} // namespace

// Picks the cell type for a volume from its scale. Scale 100 gives type 12 on every model, scale 1
// gives 18 except on the 852, and whatever is left gives 9, so scale 1 on an 852 gives 9.
uint8_t VolumeType(uint8_t scale, bool is852)
{
    if (scale == 100)
        return 12;
    if (scale == 1 && !is852)
        return 18;
    return 9;
}

// ---- THotPol ----

TFMixerBase& THotPol::View() const { return MixerOf(*this); }

// The 852 test comes first because there the model number changes only the row count, while on the
// other mixers it selects a different parameter table.
void THotPol::Init()
{
    ColCount = 1;
    DataSize = 150;
    ReadLen = 150;
    WriteLen = 6;
    // With the length of 6 set above, an ordinary write covers bytes 13..18 of the 150 that are
    // read. PostRead changes this range for one request and puts it back.
    WriteOffset = 13;
    ShortName = Msg(195);
    Caption = Msg(196);
    FixedRows = 1;
    Translatable = 1;
    const uint8_t model = Owner->Id.Model;
    if (View().Is852()) {
        UseParams(SharedParams(mixer::HotPol852Seed()));
        ParamCount = model <= 7 ? 67 : 69;
    } else if (model > 7) {
        UseParams(SharedParams(mixer::HotPolS2Seed()));
        ParamCount = 64;
    } else {
        UseParams(SharedParams(mixer::HotPolS1Seed()));
        ParamCount = 67;
    }
    // The definition count follows the table, while ParamCount is the number of rows shown. The
    // loops over rows in this class run to ParamCount.
    ParamDefCount = uint16_t(Params.size());
    UseAnalyzers(SharedAnalyzers(mixer::HotPolAnalyzerSeed()));
}

double THotPol::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (col == 1 && param == 0 && View().Is852()) {
        text = Msg(194);
        return col;
    }
    // The base class converts the value first, and the code below changes only the text, so the
    // returned number stays the same.
    const double value = TBlock::GetValue(mode, col, param, text);
    if (col < 0 || param < 1)
        return value;
    const TParamDef* def = ParamDef(param);
    if (!def)
        return value;
    // The next irrigation: minute of the day and zone (firmware 8 and up).
    if (col >= 1 && !View().Is852() && def->Index == 138 && def->Format == 15) {
        // The word at 138 takes bytes 138 and 139, and the zone number follows in byte 140. The
        // text already made by the base conversion is kept as the time part. With 360 in the word
        // and 3 in byte 140, the zone prefix "3 зона в " goes in front of that text. 1440 is the
        // end of the day (24 * 60), and 0 means there are no tasks.
        const int minutes = View().Word(Image(), 138);
        if (minutes == 1440)
            text = QStringLiteral("закончен");
        else if (minutes != 0)
            text = QString::number(GetByte(140)) + QStringLiteral(" зона в ") + text;
        else
            text = QStringLiteral("нет заданий");
    }
    if (def->Format == 5)
        View().TruncateProportions(col, text);
    return value;
}

// Whether a byte of the image belongs to the value of a row of the table.
bool THotPol::InSomeValue(int pos)
{
    // Scans the rows and tests the half-open range from Index to Index plus width. A two-byte
    // value at 10 therefore covers bytes 10 and 11 but not 12. The width has to be taken with the
    // same byte-order flag that the conversion uses.
    const bool swap = View().SwapBytes != 0;
    for (int32_t p = 1; p <= ParamCount; ++p) {
        const TParamDef* def = ParamDef(p);
        if (def && pos >= def->Index && pos < def->Index + CellByteWidth(def->Format, swap))
            return true;
    }
    return false;
}

// Reports state 2 for a row whose sensor is absent and leaves the other cases to the base class.
// AddToTree relies on this result to leave such rows out.
uint8_t THotPol::ParamState(int32_t col, int32_t param)
{
    if (col >= 1 && param >= 1) {
        // Bit 7 of the status byte after a measured value marks the sensor
        // absent; where the next value follows at once, that byte is the
        // neighbour's, whose reading hides no sensor.
        if (const TParamDef* def = ParamDef(param); def && def->Kind == 19) {
            // The status byte comes right after a two-byte value, hence Index plus 2. At the end
            // of the image there may be no such byte, so the position is checked before it is
            // read.
            const int pos = def->Index + 2;
            if (pos < int(Image().size()) && (GetByte(uint16_t(pos)) & 0x80) && !InSomeValue(pos)) {
                Cells().CellState = 2;
                return 2;
            }
        }
    }
    return TBlock::ParamState(col, param);
}

// Runs after a read and moves sun data in one of two directions, chosen by bit 0 of byte 3. When
// the bit is clear the mixer publishes its own sun and sun sum, and when it is set the mixer may
// receive the values another source published.
void THotPol::PostRead()
{
    TFMixerBase& view = View();
    const std::span<uint8_t> img = Image();
    // The fixed offsets below reach byte 73, so a short image is left alone.
    if (img.size() < 150)
        return;
    if (img[15] == 77 && view.Id.Model < 8)
        view.Id.Model = 8;
    MixerHost& host = Mixers();
    // The sun as the measured and accumulated rows show it.
    const uint8_t sunFormat = WeatherRowFormat(*this, 72, 0, kWeatherSun);
    const uint8_t sumFormat = WeatherRowFormat(*this, 4, 0, kWeatherSunSum);
    // Bit clear: the values at bytes 1 and 4 are the mixer's own. They are brought to the common
    // weather scale before publishing, because row formats can differ between mixers.
    if ((img[3] & 1) == 0) {
        Ctx().WeatherPublished = true;
        host.PublishWeather(kWeatherSun, ToWeatherScale(kWeatherSun, sunFormat, view.Word(img, 1)),
                            DataTime, view.DisplayName());
        host.PublishWeather(kWeatherSunSum,
                            ToWeatherScale(kWeatherSunSum, sumFormat, view.Word(img, 4)), DataTime,
                            view.DisplayName());
        return;
    }
    // Data is sent to the controller only when the transfer switch is on and the view is live.
    if (!Ctx().Switches.mnTransferSun || !view.Live())
        return;
    const std::optional<SharedWeather> sun = host.Weather(kWeatherSun);
    // The sun value must be recent as well as present, otherwise the mixer would go on working
    // with an outdated reading.
    if (!sun || !WithinMinutes(10, Clock::Now(), sun->Time))
        return;
    // The sum may be missing even when the sun value is there. In that case zero is sent in its
    // place.
    const std::optional<SharedWeather> sum = host.Weather(kWeatherSunSum);
    auto put = [&](int pos, double v, int record, uint8_t format) {
        // The value is rounded and limited to 0..65535 before the narrowing cast, so 70000 becomes
        // 65535 and does not wrap round to 4464.
        const uint16_t w = FromWeatherScale(
            record, format, uint16_t(std::clamp<int64_t>(RoundHalfEven(v), 0, 0xFFFF)));
        // The word is stored in the controller's own byte order: 0x0123 goes in as 23 01 when
        // bytes are swapped and as 01 23 otherwise.
        if (view.SwapBytes) {
            img[size_t(pos)] = uint8_t(w & 0xFF);
            img[size_t(pos + 1)] = uint8_t(w >> 8);
        } else {
            img[size_t(pos)] = uint8_t(w >> 8);
            img[size_t(pos + 1)] = uint8_t(w & 0xFF);
        }
    };
    put(1, sun->Value, kWeatherSun, sunFormat);
    // Bytes 72 and 73 hold the measured sun row. They lie outside the range written below and are
    // copied so that the table shows the received value at once.
    img[72] = img[1];
    img[73] = img[2];
    put(4, sum ? sum->Value : 0, kWeatherSunSum, sumFormat);
    // 0x81 keeps bit 0 set, so the next read still takes the receiving branch and does not publish
    // the received sun as the mixer's own.
    img[3] = 0x81;
    img[0] = 0;
    // Bytes 0..5 go to the controller in one write of their own.
    const uint16_t keepLen = WriteLen;
    const uint16_t keepOffset = WriteOffset;
    WriteLen = 6;
    WriteOffset = 0;
    Services().Request(*this, kCmdWrite, 0, nullptr);
    // The usual range returns after the request. Left at 0..5, a later write of settings would
    // miss bytes 13..18.
    WriteLen = keepLen;
    WriteOffset = keepOffset;
}

void THotPol::AddToTree(QStandardItemModel& tree)
{
    const QString name = Owner->DisplayName();
    auto* root = new QStandardItem(name);
    root->setEditable(false);
    // The item stores a bare pointer that keeps nothing alive, so the block must outlive the tree
    // items that refer to it.
    root->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
    // The first mixer becomes the top item of the tree, and each later one is attached as a child
    // of that item. The model or the parent item then owns the new item.
    if (QStandardItem* first = tree.rowCount() > 0 ? tree.item(0) : nullptr) {
        root->setData(kTreeImageBlock, kTreeImageRole);
        first->appendRow(root);
    } else {
        tree.appendRow(root);
    }
    auto node = [&](const QString& text, int image, int param) {
        auto* item = new QStandardItem(text);
        item->setEditable(false);
        item->setData(image, kTreeImageRole);
        item->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        // Column 1 goes into the low 16 bits and the row into the high ones, so row 5 is stored as
        // 327681. Group headings pass row 0 and get no cell data.
        if (param > 0)
            item->setData(uint32_t(1) | uint32_t(param) << 16, kTreeDataRole);
        return item;
    };
    root->appendRow(node(Msg(212), 9, 1));
    // The row ranges are fixed for the first two groups, and the last one runs to ParamCount. The
    // loop below also stops at ParamCount, so a shorter table is not overrun.
    const struct {
        int entry;
        int first;
        int last;
        int image;
    } groups[] = {{213, 2, 20, 15}, {214, 21, 30, 12}, {196, 31, ParamCount, 10}};
    for (const auto& g : groups) {
        QStandardItem* group = node(Msg(g.entry), 26, 0);
        QString text;
        for (int p = g.first; p <= g.last && p <= ParamCount; ++p) {
            const TParamDef* def = ParamDef(p);
            // Rows without a name and rows whose sensor is absent get no node. The group itself is
            // still added, even when it ends up empty.
            if (!def || def->Name.isEmpty() || ParamState(1, p) == 2)
                continue;
            group->appendRow(node(def->Name, g.image, p));
        }
        root->appendRow(group);
    }
}

// ---- TControlIrrig ----

TFMixerBase& TControlIrrig::View() const { return MixerOf(*this); }

void TControlIrrig::Init()
{
    TFMixerBase& view = View();
    ColCount = 1;
    DataSize = 88;
    ReadLen = 88;
    WriteLen = 88;
    ColStride = 88;
    ShortName = Msg(197);
    Caption = Msg(198);
    FixedRows = 1;
    Translatable = 1;
    UseParams(SharedParams(view.Is852() ? mixer::ControlIrrig852Seed()
                                        : mixer::ControlIrrigSeed()));
    ParamDefCount = uint16_t(Params.size());
    // Outside the 852 this count is held to 20, because it adds rows to the 49 fixed ones. A count
    // of 12 gives 61 rows and 20 gives 69, and the table size limits the result in any case.
    if (!view.Is852() && view.Id.Id3 > 20)
        view.Id.Id3 = 20;
    ParamCount = uint16_t(std::min<int>(view.Id.Id3 + 49, Params.size()));
}

// The corner cell does more than supply a caption: asking for it refreshes the mixer's identity
// and the row count from the image.
double TControlIrrig::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    TFMixerBase& view = View();
    if (param == 0 && col == 0) {
        // Without valid data the bytes mean nothing, so the identity already known is kept and
        // only the row count is worked out again.
        if (IsValid()) {
            view.MaxSimultaneousValves = GetByte(6);
            view.Id.Id1 = GetByte(0);
            view.Id.Id2 = GetByte(1);
            view.Id.Id3 = GetByte(2);
            view.Id.Model = GetByte(3);
            view.Id.Type = GetByte(4);
        }
        ParamCount = uint16_t(std::min<int>(std::min<int>(view.Id.Id3, 20) + 49, Params.size()));
        text = view.DisplayName();
        return 0;
    }
    if (param == 0) {
        text = Msg(194);
        return col;
    }
    return TBlock::GetValue(mode, col, param, text);
}

// Copies the limits and the identity that other blocks use. The valve limit from byte 6 is the one
// TPlan checks when valves are linked together.
void TControlIrrig::PostRead()
{
    TFMixerBase& view = View();
    view.MaxSimultaneousValves = GetByte(6);
    view.MicrodosePumpFlow = GetByte(27);
    view.Id.Type = GetByte(4);
    view.Id.Model = GetByte(3);
}

// ---- TConfig ----

TFMixerBase& TConfig::View() const { return MixerOf(*this); }

void TConfig::Init()
{
    TFMixerBase& view = View();
    ColCount = 1;
    UseParams(SharedParams(view.Is852() ? mixer::Config852Seed() : mixer::ConfigSeed()));
    ParamDefCount = uint16_t(Params.size());
    // Each parameter takes one byte here, so this count also serves as the data size, the read and
    // write lengths and the column stride. It must be set before them.
    ParamCount = (!view.Is852() && view.Id.Model < 3) ? 46 : 62;
    DataSize = ParamCount;
    ReadLen = ParamCount;
    WriteLen = ParamCount;
    ColStride = ParamCount;
    ShortName = Msg(192);
    Caption = Msg(193);
    FixedRows = 1;
    Translatable = 1;
}

double TConfig::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0 && col == 1 && View().Is852()) {
        text = Msg(194);
        return col;
    }
    return TBlock::GetValue(mode, col, param, text);
}

// Carries the configuration over to the mixer's identity. Id2 from byte 9 later sets the number of
// plan columns and valves.
void TConfig::PostRead()
{
    TFMixerBase& view = View();
    view.Id.Id2 = GetByte(9);
    view.Id.Id1 = GetByte(14);
    const uint8_t fog = GetByte(11);
    // The limit of 20 agrees with the one TControlIrrig applies to the same field. The 852 keeps
    // the full byte.
    view.Id.Id3 = view.Is852() ? fog : std::min<uint8_t>(fog, 20);
    const bool drain = GetByte(23) > 0;
    // A nonzero byte 23 selects the higher of two neighbouring types: 26 instead of 25 on the 852,
    // and 23 instead of 22 on the others.
    view.Id.Type = view.Is852() ? (drain ? 26 : 25) : (drain ? 23 : 22);
}

// ---- TCalSensIrrig731 ----

void TCalSensIrrig731::Init()
{
    // The image has 17 records of 15 bytes, 255 in all, but only 15 columns are shown, because
    // GetValue passes over records 7 and 8.
    ColCount = 15;
    ParamCount = 9;
    ColStride = 15;
    DataSize = 255;
    ReadLen = 255;
    WriteLen = 255;
    ShortName = Msg(202);
    Caption = Msg(203);
    Translatable = 1;
    UseParams(SharedParams(mixer::CalSens731Seed()));
}

namespace {

// Shows the eight code bytes of a digital sensor as "001-002-...", or parses
// such a text into them.
void DashCode(std::span<uint8_t> code, uint8_t mode, QString& text)
{
    // The text is parsed into a copy, and only parse mode stores the result. A bad text throws
    // before the code is touched, and a probe checks the text without changing anything. The span
    // must hold at least eight bytes.
    if (mode == kModeParse || mode == kModeProbe) {
        std::array<uint8_t, 8> bytes{};
        std::copy_n(code.begin(), 8, bytes.begin());
        if (!ParseDashList(text, bytes))
            throw ConvertError(QStringLiteral("%1 is not eight numbers joined by \"-\"").arg(text));
        if (mode == kModeParse)
            std::copy(bytes.begin(), bytes.end(), code.begin());
    }
    // The text is rebuilt from the stored bytes in every mode, so an accepted "1-2-3-4-5-6-7-8"
    // comes back as "001-002-003-004-005-006-007-008".
    QStringList parts;
    for (int i = 0; i < 8; ++i)
        parts << QStringLiteral("%1").arg(code[size_t(i)], 3, 10, QLatin1Char('0'));
    text = parts.join(QLatin1Char('-'));
}

} // namespace

double TCalSensIrrig731::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const std::span<const ColSeed> captions = mixer::CalSens731Columns();
    if (col == 0 && param == 0) {
        text = Owner->DisplayName();
        return 0;
    }
    const TParamDef* def = ParamDef(param);
    if (col == 0) {
        text = def ? def->Name : QString();
        return 0;
    }
    // Columns 1..6 match records 1..6, and from column 7 on two records are skipped: column 7 is
    // record 9 and column 15 is record 17.
    const int r = col > 6 ? col + 2 : col;
    int q = r;
    // The value 77 in byte 250, inside the last record, switches records 9..16 to captions 18..25.
    // Only the name, format, unit and kind change, while the bytes still come from record r.
    if (r >= 9 && r <= 16 && GetByte(16 * 15 + 10) == 77)
        q = r + 9;
    const ColSeed& cap = captions[size_t(std::clamp(q, 1, int(captions.size())) - 1)];
    if (param == 0) {
        text = QString::fromUtf8(cap.Name);
        return col;
    }
    if (!def)
        return 0;
    const int base = (r - 1) * 15;
    const std::span<uint8_t> img = Image();
    if (base + 15 > int(img.size())) {
        text.clear();
        return 0;
    }
    int k = img[size_t(base + 14)];
    // Modes above 1 need a sensor whose caption allows a digital code (bit 0 of Kind). For other
    // sensors the mode is set back to 1 in the image itself, so even displaying the cell can
    // change the data.
    if (k > 1 && (cap.Kind & 1) == 0) {
        k = 1;
        img[size_t(base + 14)] = 1;
    }
    const int p = param;
    // From model 6 on, mode 0 hides everything except the mode row, with record 17 exempt. Row 9,
    // the digital code, appears only for modes above 1.
    bool shown = (Owner->Id.Model < 6 || k != 0 || p == 8 || r == 17) && (k > 1 || p <= 8);
    if (r == 17 && p != 1)
        shown = false;
    if (shown && p >= 5 && p <= 7 && (cap.Kind & 2) == 0)
        shown = false;
    // In a digital mode the code takes the first eight bytes of the record, so rows 1..4 are not
    // shown as calibration values.
    if (shown && k > 1 && p >= 1 && p <= 4)
        shown = false;
    if (!shown) {
        text.clear();
        return 0;
    }
    // The mode is the last byte of the record. Its row stays visible when the mode is 0, so a
    // sensor that is off can still be switched on from the table.
    if (p == 8)
        return ConvertAt(*this, def->Name, base + 14, 4, mode, col, p, text, def->Unit);
    if (p == 9) {
        DashCode(img.subspan(size_t(base), 8), mode, text);
        return 0;
    }
    uint8_t type = def->Format;
    QString units = def->Unit;
    // Rows 1, 3 and 5 are in the sensor's own format and unit, so these come from the caption and
    // not from the shared row definition.
    if (p == 1 || p == 3 || p == 5) {
        type = cap.Format;
        units = QString::fromUtf8(cap.Unit);
    } else if (p == 2 || p == 4) {
        type = 13;
        units = r > 8 ? Msg(270) : Msg(271);
    }
    return ConvertAt(*this, def->Name, base + def->Index, type, mode, col, p, text, units);
}

// ---- TCalSensIrrig729 ----

void TCalSensIrrig729::Init()
{
    // Unlike the 731 block, each of the 17 records has its own column, so the record base follows
    // directly from the column: column 17 starts at byte 240 and ends with the image.
    ColCount = 17;
    ParamCount = 9;
    ColStride = 15;
    DataSize = 255;
    ReadLen = 255;
    WriteLen = 255;
    ShortName = Msg(202);
    Caption = Msg(203);
    Translatable = 1;
    UseParams(SharedParams(mixer::CalSens731Seed()));
}

double TCalSensIrrig729::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const std::span<const mixer::SensorName> sensors = mixer::CalSens729Sensors();
    if (col == 0 && param == 0) {
        text = Owner->DisplayName();
        return 0;
    }
    const TParamDef* def = ParamDef(param);
    if (col == 0) {
        text = def ? def->Name : QString();
        return 0;
    }
    if (param == 0) {
        text = col <= int(sensors.size()) ? QString::fromUtf8(sensors[size_t(col - 1)].Name)
                                          : QString();
        return col;
    }
    if (!def)
        return 0;
    const int base = (col - 1) * 15;
    const std::span<uint8_t> img = Image();
    if (base + 15 > int(img.size())) {
        text.clear();
        return 0;
    }
    const int k = img[size_t(base + 14)];
    const int p = param;
    // The first matching case decides. Mode 0 from model 6 on leaves only the mode row, a digital
    // mode on columns 9..12 leaves the mode and the code, and otherwise row 9 is hidden and rows
    // 5..7 exist only for columns 1..5.
    bool shown = true;
    if (Owner->Id.Model >= 6 && k == 0)
        shown = p == 8;
    else if (col >= 9 && col <= 12 && k > 1)
        shown = p == 8 || p == 9;
    else if (p == 9)
        shown = false;
    else if ((p == 5 || p == 6 || p == 7) && col > 5)
        shown = false;
    if (col == 17 && p != 1)
        shown = false;
    if (!shown) {
        text.clear();
        return 0;
    }
    if (p == 8)
        return ConvertAt(*this, def->Name, base + 14, 4, mode, col, p, text, def->Unit);
    if (p == 9) {
        DashCode(img.subspan(size_t(base), 8), mode, text);
        return 0;
    }
    uint8_t type = def->Format;
    QString units = def->Unit;
    if (p == 1 || p == 3 || p == 5) {
        // Columns past the end of the sensor table have no format of their own and fall back to
        // type 13 without a unit.
        if (col <= int(sensors.size())) {
            type = sensors[size_t(col - 1)].Format;
            units = QString::fromUtf8(sensors[size_t(col - 1)].Unit);
        } else {
            type = 13;
            units.clear();
        }
    } else if (p == 2 || p == 4) {
        type = 13;
        units = col < 9 ? Msg(271) : Msg(270);
    }
    return ConvertAt(*this, def->Name, base + def->Index, type, mode, col, p, text, units);
}

// ---- TCalSensIrrig852 ----

void TCalSensIrrig852::Init()
{
    ColCount = 11;
    ColStride = 16;
    DataSize = 480;
    ReadLen = 480;
    WriteLen = 480;
    ShortName = Msg(202);
    Caption = Msg(203);
    Translatable = 1;
    std::vector<TParamDef> rows;
    // The rows are built from the first block's definitions, so that block must already have its
    // parameters. Without them this table stays empty.
    TBlock* state = Owner->Blocks[0];
    if (state && state->Params) {
        // At most 30 rows are taken, since 30 records of 16 bytes fill the 480 bytes of data.
        for (int p = 1; p <= state->Params.size() && rows.size() < 30; ++p) {
            TParamDef* def = state->Params.at(p);
            if (def->Kind != 19)
                continue;
            TParamDef copy = *def;
            // The size before the insertion is the number of the new row, so offsets run 0, 16, 32
            // and so on.
            copy.Index = int16_t(rows.size() * 16);
            copy.Tag = p;
            copy.AccW = 4;
            copy.Cfg = 0;
            rows.push_back(copy);
            // The two tables are linked both ways. If the third sensor found is state row 12, its
            // copy gets offset 32 and tag 12, and the state row gets tag 6. The size is read after
            // the insertion, so these tags start at 2.
            def->Tag = int32_t(2 * rows.size());
        }
    }
    // The count is taken before the rows are moved into the table, because the vector must not be
    // relied on afterwards.
    ParamCount = uint16_t(rows.size());
    ParamDefCount = ParamCount;
    Params = DefTable<TParamDef>::Owned(std::move(rows));
    UseColumns(SharedColumns(mixer::CalSens852Columns()));
    ColDefCount = 11;
}

double TCalSensIrrig852::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (col == 0 && param == 0) {
        text = Owner->DisplayName();
        return 0;
    }
    return TBlock::GetValue(mode, col, param, text);
}

// ---- TTimerSiod714 ----

void TTimerSiod714::Init()
{
    // Ten columns with a stride of 21 bytes make up the 210 bytes of data.
    ColCount = 10;
    ParamCount = 12;
    ColStride = 21;
    DataSize = 210;
    ReadLen = 210;
    WriteLen = 210;
    ShortName = Msg(308);
    Caption = Msg(309);
    FixedRows = 1;
    Translatable = 1;
    UseParams(SharedParams(mixer::TimerSiod714Seed()));
}

double TTimerSiod714::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? Owner->DisplayName() : Msg(201) + QLatin1Char(' ') + QString::number(col);
        return col;
    }
    return TBlock::GetValue(mode, col, param, text);
}

// ---- TArxivSiod ----

void TArxivSiod::Init()
{
    // Three days of eight signals give 24 columns. A day takes 396 bytes: 12 for its header and 48
    // for each signal, that is 24 two-byte values. The rows are the date and 24 intervals.
    ColCount = 24;
    ParamCount = 25;
    DataSize = 1188;
    ReadLen = 1188;
    WriteLen = 1188;
    FixedRows = 1;
    ShortName = Msg(259);
    Caption = Msg(260);
    Flags |= kBlockNoChart;
}

double TArxivSiod::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    static const char* const kSignals[8] = {"Tem 1", "Tem 2", "Tem 3", "Tem 4",
                                            "RH 1",  "RH 2",  "RH 3",  "RH 4"};
    Cells().CellWriteLevel = 50;
    if (col == 0) {
        if (param == 0)
            text = Owner->DisplayName();
        else if (param == 1)
            text = Msg(310);
        else
            text = Format(Msg(311), param - 2, param - 1);
        return 0;
    }
    // Splits the column into a day from 0 and a signal from 1: column 12 is day 1, signal 4.
    const int d = (col - 1) / 8;
    const int s = (col - 1) % 8 + 1;
    if (param == 0) {
        text = QString::fromLatin1(kSignals[s - 1]);
        return col;
    }
    const int base = d * 396;
    const int month = GetByte(uint16_t(base));
    const int day = GetByte(uint16_t(base + 1));
    // A day without a valid date counts as unfilled, and all its cells stay empty, so leftover
    // bytes are not shown as readings.
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        text.clear();
        return 0;
    }
    double value;
    if (param == 1) {
        value = ConvertAt(*this, Msg(310), base, 14, mode, col, param, text, {});
    } else {
        const QString units = s <= 4 ? QStringLiteral("°C") : QStringLiteral("%");
        // For day 1, signal 4 and row 25 the offset is 396 + 12 + 144 + 46 = 598. The very last
        // cell starts at 1186 and ends exactly with the data.
        value = ConvertAt(*this, QString(), base + 12 + 48 * (s - 1) + 2 * (param - 2), 11, mode,
                          col, param, text, units);
        // Readings below 0.2 are shown as empty, but the number is still returned to the caller.
        if (value < 0.2)
            text.clear();
    }
    // Set again so that the level stands at 50 whatever the conversion did with it.
    Cells().CellWriteLevel = 50;
    return value;
}

// ---- TPlan ----

TFMixerBase& TPlan::View() const { return MixerOf(*this); }

void TPlan::Init()
{
    TFMixerBase& view = View();
    // At least one column is kept even while the valve count is still zero. GetValue leaves that
    // column empty, because ValveCount is zero too.
    ColCount = std::max<uint16_t>(1, view.Id.Id2);
    ParamCount = 8;
    ColStride = view.Is852() ? 8 : 5;
    DataSize = view.Is852() ? 384 : 240;
    ReadLen = DataSize;
    WriteLen = DataSize;
    ShortName = Msg(182);
    Caption = view.Is852() ? Msg(182) : Msg(183);
    FixedRows = 1;
    Translatable = 1;
    UseParams(SharedParams(mixer::PlanSeed()));
}

int TPlan::ValveStride() const { return ColStride; }

// The 714 plan holds 40 valve records before its pressure bytes (200..239);
// valves past them would read the pressure bytes, so the plan stops there.
int TPlan::ValveCount() const
{
    const int room = View().Is852() ? 48 : 40;
    return std::min<int>(Owner->Id.Id2, room);
}

// Valves are numbered from 1. A record starts with the zone, then the valve it opens together
// with, the plant count as a word, and the dripper. The caller keeps v within ValveCount.
int TPlan::ValveZone(int v) const { return GetByte(uint16_t((v - 1) * ColStride)); }
int TPlan::ValveWith(int v) const { return GetByte(uint16_t((v - 1) * ColStride + 1)); }
int TPlan::ValvePlants(int v) const { return View().Word(Image(), (v - 1) * ColStride + 2); }

int TPlan::ValveArea(int v) const
{
    if (v < 1 || v > kCropCount)
        return 0;
    TCropRecord& crop = View().Crops[size_t(v - 1)];
    // An unset area is replaced by the default in the record in memory. Nothing is written to the
    // crop file here.
    if (crop.Area == 0)
        crop.Area = kDefaultArea;
    return crop.Area;
}
int TPlan::ValveDripper(int v) const { return GetByte(uint16_t((v - 1) * ColStride + 4)); }

// Adds up one zone of the plan for a given dose. Zone 0 means a valve is not assigned, so it gives
// an empty result.
ZoneTotalsResult TPlan::ZoneTotals(int zone, int dose)
{
    ZoneTotalsResult r;
    if (zone == 0)
        return r;
    EnsureArchiveLoaded(*this);
    const int count = ValveCount();
    const CropRecords& crops = View().Crops;
    bool failed = false;
    for (int v = 1; v <= count && !failed; ++v) {
        if (ValveZone(v) != zone)
            continue;
        // Area and plants are summed over all valves of the zone, linked ones included. Duration
        // counts only primary valves, because a linked valve runs together with its primary.
        r.Area += crops[size_t(v - 1)].Area;
        r.Plants += ValvePlants(v);
        if (ValveWith(v) != 0)
            continue;
        // A primary valve without a dripper ends the sums here: the zone is
        // not in the plan, and what was summed up to it stays.
        const int dripper = ValveDripper(v);
        if (dripper == 0) {
            failed = true;
            continue;
        }
        // A dose of 100 with a dripper of 20 gives 100 * 39 / 20 = 195. The division is done in
        // floating point and rounded for each valve before it is added.
        r.Duration += int32_t(RoundHalfEven(double(dose) * 39 / dripper));
        if (!r.Valves.isEmpty())
            r.Valves += QLatin1Char(',');
        r.Valves += QString::number(v);
        // Linked valves are appended to their primary, so valve 3 linked to 1, with 2 on its own,
        // gives "1+3,2".
        for (int w = 1; w <= count; ++w) {
            if (w != v && ValveZone(w) == zone && ValveWith(w) == v)
                r.Valves += QLatin1Char('+') + QString::number(w);
        }
    }
    // The product is formed in 64 bits, because plants times dose can exceed 32. The division
    // drops the remainder: 250 plants at 150 give 37.
    r.Volume = int32_t(int64_t(r.Plants) * dose / 1000);
    if (failed)
        r.Valves.clear();
    return r;
}

double TPlan::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    TFMixerBase& view = View();
    // The valve count can change after Init when the configuration is read, so the number of
    // columns is refreshed while the first captions are fetched.
    if (col == 0 && param <= 1)
        ColCount = std::max<uint16_t>(1, view.Id.Id2);
    if (param == 0) {
        text = col == 0 ? view.DisplayName() : Msg(184) + QLatin1Char(' ') + QString::number(col);
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def)
        return 0;
    if (col == 0) {
        text = def->Name;
        if (param == 8 && view.PCArchiveBlock && view.PCArchiveBlock->IsValid()) {
            QString date;
            view.PCArchiveBlock->Value(kModeFormat, 1, 8, date);
            text += date;
        }
        return def->Tag;
    }
    if (col > ValveCount()) {
        text.clear();
        return 0;
    }
    const int base = (col - 1) * ColStride;
    switch (param) {
    // The name belongs to the zone and not to the valve, so an edit in one column shows in every
    // column of the same zone.
    case 3: {
        const int z = ValveZone(col);
        if (z < 1 || z > kCropCount) {
            text.clear();
            return 0;
        }
        TCropRecord& crop = view.Crops[size_t(z - 1)];
        // The typed text is cut to the stored length before comparing, so a long but otherwise
        // unchanged name does not cause another write of the file.
        if (mode == kModeParse && text.left(kCropNameMax) != crop.Name) {
            crop.Name = text.left(kCropNameMax);
            view.SaveCrops();
        }
        text = crop.Name;
        return z;
    }
    // The same record array serves two purposes: names are indexed by zone, areas by valve. A text
    // that is not a number is ignored, and the old area is shown again.
    case 4: {
        TCropRecord& crop = view.Crops[size_t(col - 1)];
        if (mode == kModeParse) {
            if (const std::optional<int> area = TryStrToInt(text.trimmed());
                area && *area != crop.Area) {
                crop.Area = *area;
                view.SaveCrops();
            }
        }
        const int area = ValveArea(col);
        text = QString::number(area) + QLatin1Char(' ') + def->Unit;
        return area;
    }
    case 6: {
        // The 852 keeps pressure inside each valve record, while the others keep it after the 40
        // records, so column 1 reads byte 200 and column 40 reads byte 239.
        const int pos = view.Is852() ? base + 5 : 199 + col;
        return ConvertAt(*this, def->Name, pos, 10, mode, col, param, text, def->Unit);
    }
    // This row is computed from the archive and from row 5 of the same column. With archive values
    // 3 in row 2 and 10 in row 1 and 50 in row 5, the result is 3 * 600000 / (600 * 50) = 60.
    case 8: {
        TBlock* pc = view.PCArchiveBlock;
        if (!pc || !pc->IsValid()) {
            text = Msg(272);
            return 0;
        }
        QString scratch;
        const double a = pc->Value(kModeFormat, col, 2, scratch);
        const double b = pc->Value(kModeFormat, col, 1, scratch) * 60;
        const int64_t n = RoundHalfEven(GetValue(kModeFormat, col, 5, scratch));
        Cells().CellWriteLevel = def->AccR;
        // All three factors must be positive, which also rules out a division by zero. Otherwise a
        // "~" is shown.
        if (a > 0 && b > 0 && n > 0) {
            const int64_t v = RoundHalfEven(a * 600000 / (b * double(n)));
            // The result is limited to one byte and converted from a local cell in format mode, so
            // an edit of this row cannot reach the image.
            uint8_t cell[1] = {uint8_t(std::clamp<int64_t>(v, 0, 255))};
            return ConvertValue(*this, def->Name, cell, 10, kModeFormat, col, param, text,
                                def->Unit);
        }
        text = QStringLiteral("~");
        return 0;
    }
    default:
        break;
    }
    const double value =
        ConvertAt(*this, def->Name, base + def->Index, def->Format, mode, col, param, text,
                  def->Unit);
    // The link is checked after the conversion, on the bytes as they then stand. A failed check
    // replaces the text and colours the cell, but the returned value stays the same.
    if (param == 2) {
        const int g = ValveWith(col);
        const int h = ValveZone(col);
        if (g > 0) {
            QString message;
            if (h == 0) {
                message = QStringLiteral("~");
            } else if (g > ValveCount() || ValveZone(g) != h) {
                message = Format(Msg(187), g);
            } else if (ValveWith(g) != 0) {
                message = Format(Msg(188), g);
            } else if (ValveDripper(g) == ValveDripper(col)) {
                // The count starts at 1 for the primary valve itself. With a limit of 3, a primary
                // with three linked valves gives 4 and the message appears.
                int c = 1;
                for (int v = 1; v <= ValveCount(); ++v)
                    if (ValveZone(v) == h && ValveWith(v) == g)
                        ++c;
                if (c > view.MaxSimultaneousValves)
                    message = Format(Msg(190), c);
            } else {
                message = Format(Msg(189), g);
            }
            if (!message.isEmpty()) {
                text = message;
                Cells().CellColor = ErrorCellColor;
            }
        }
    }
    return value;
}

} // namespace mixer

} // namespace vz
