// Irrigation archives of the mixers: the controller's three-day archive, the
// PC's daily archive built from it, the current irrigation read straight
// from the controller's archive memory, and the zone totals from the state
// archive.
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_guard.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/mixer_tables.h"
#include "vizirad/views/plant/mixer_views.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vz::mixer {

namespace {

// The cast is unchecked, so a block that calls this through View() must be owned by a TFMixerBase.
TFMixerBase& MixerOf(const TBlock& block) { return static_cast<TFMixerBase&>(*block.Owner); }

// Converts the cell at a byte offset of the block's image. A cell that would start before the
// image or run past its end gives 0 and an empty text, so callers may pass computed offsets
// without checking them first.
double ConvertAt(TBlock& block, const QString& name, int64_t offset, uint8_t type, uint8_t mode,
                 int32_t col, int32_t param, QString& text, const QString& units)
{
    const std::span<uint8_t> image = block.Image();
    const int width = CellByteWidth(type, block.Owner->SwapBytes != 0);
    if (offset < 0 || offset + width > int64_t(image.size())) {
        text.clear();
        return 0;
    }
    return ConvertValue(block, name, image.subspan(size_t(offset)), type, mode, col, param, text,
                        units);
}

// Month and day of a day record's date (the 852 mixer stores day, month).
void RecordDate(const TBlock& block, int base, int& month, int& day)
{
    // SwapBytes decides the order: bytes 5, 12 are 5 December when it is set and 12 May otherwise.
    const uint8_t a = block.GetByte(uint16_t(base));
    const uint8_t b = block.GetByte(uint16_t(base + 1));
    if (block.Owner->SwapBytes) {
        day = a;
        month = b;
    } else {
        month = a;
        day = b;
    }
}

// Index equals the ColStride of the block that uses the seed: 10 bytes a column in
// TBlockHotArchive, 4 in TZoneIrrig.
const ColSeed kHotZoneColumn[1] = {{.Name = "Зона", .Index = 10}};
const ColSeed kZoneIrrigColumn[1] = {{.Name = "Зона", .Index = 4}};
const ParamSeed kZoneIrrigRow[1] = {
    {.Name = "Расход на растение", .Format = 13, .Unit = "мл", .Index = 0, .AccR = 1, .AccW = 50}};

} // namespace

OperationScope ProgressScope(MixerHost& host, const QString& caption)
{
    // The caption is captured by value because the scope outlives this call; the host is captured
    // by reference and has to outlive the scope.
    return OperationScope(
        [&host, caption] {
            BeginWait();
            host.ShowProgress(caption);
        },
        [&host] {
            EndWait();
            host.HideProgress();
        });
}

// ---- TArxiv ----

TFMixerBase& TArxiv::View() const { return MixerOf(*this); }

void TArxiv::Init()
{
    // Each column is one whole day record, so a column's bytes start at (col - 1) *
    // kDayRecordSize.
    ColCount = 3;
    ColStride = kDayRecordSize;
    DataSize = 3 * kDayRecordSize;
    ReadLen = DataSize;
    WriteLen = DataSize;
    ShortName = Msg(205);
    Caption = View().Is852() ? Msg(205) : Msg(204);
    Flags |= kBlockNoChart;
    Translatable = 1;
    UseParams(SharedParams(mixer::ArxivSeed()));
    ParamDefCount = uint16_t(Params.size());
    // Three common rows, two groups of five rows for each of the Id2 valves, then Id1 closing
    // rows. With Id2 = 2 and Id1 = 1 that makes 24 rows, and GetValue maps row numbers by the same
    // layout.
    ParamCount = uint16_t(Owner->Id.Id2 * 10 + Owner->Id.Id1 + 3);
}

// Maps the table row to a row definition and a group number g, then reads the cell from the
// column's day record. The definitions describe one valve only; g shifts them by ten bytes for
// each further valve and is appended to the caption.
double TArxiv::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    TFMixerBase& view = View();
    const int valves = view.Id.Id2;
    ParamCount = uint16_t(valves * 10 + view.Id.Id1 + 3);
    if (param == 0 && col == 0) {
        text = view.DisplayName();
        return 0;
    }
    int row;
    int g = 0;
    // Example with two valves: row 11 gives q = 7, so g = 2 and definition 7; row 16 gives q = 12,
    // past the first ten, so g = 1 and definition 12. From q = 20 on, the closing rows start at
    // definition 15 and g stays 0.
    const int q = param - 4;
    if (param <= 3) {
        row = param + 1;
    } else if (q < 5 * valves) {
        g = q / 5 + 1;
        row = 5 + q % 5;
    } else if (q < 10 * valves) {
        g = (q - 5 * valves) / 5 + 1;
        row = 10 + (q - 5 * valves) % 5;
    } else {
        row = 15 + q - 10 * valves;
    }
    const TParamDef* def = Params.at(row);
    if (!def) {
        text.clear();
        return 0;
    }
    if (col == 0) {
        text = def->Name;
        if (g > 0)
            text += QString::number(g);
        return 0;
    }
    const int base = (col - 1) * kDayRecordSize;
    const uint8_t scale = GetByte(uint16_t(base + 8));
    uint8_t type = def->Format;
    // The number format of these rows isn't fixed: it follows from the scale byte of the same day
    // record, so two columns can differ.
    if (def->Kind == 18)
        type = VolumeType(scale, view.Is852());
    int offset = def->Index + 10 * g;
    // With a scale byte of 0 the two valve groups trade places in the record, 480 bytes apart.
    // Rows without a group number stay where they are.
    if (scale == 0 && g > 0) {
        if (row >= 5 && row <= 9)
            offset += 480;
        else if (row >= 10 && row <= 14)
            offset -= 480;
    }
    const double value =
        ConvertAt(*this, def->Name, base + offset, type, mode, col, param, text, def->Unit);
    // A zero is shown as an empty cell.
    if (value == 0)
        text.clear();
    Cells().CellWriteLevel = 50;
    return value;
}

// ---- TIrrArxPC ----

TFMixerBase& TIrrArxPC::View() const { return MixerOf(*this); }

void TIrrArxPC::Init()
{
    // The block holds a single day; its columns are the valves followed by as many zones, not
    // days. 20 columns stand for ten of each until a record tells the number.
    DataSize = kDayRecordSize;
    ColStride = kDayRecordSize;
    WriteLen = 0;
    ShortName = Msg(206);
    Caption = Msg(207);
    Flags |= 128;
    Translatable = 1;
    UseParams(SharedParams(mixer::IrrArxPCSeed()));
    ParamCount = 11;
    ColCount = 20;
}

// Number of valve columns, which is also the number of zone columns. It comes from byte 9 of a
// valid record, or else from the present column count. Anything outside 1..48 becomes 10. The
// limit of 48 keeps the ten-byte valve groups in front of the zone groups, which GetValue
// addresses from 480 on.
int TIrrArxPC::ValveColumns() const
{
    int p = IsValid() ? GetByte(9) : ColCount / 2;
    if (p < 1 || p > 48)
        p = 10;
    return p;
}

// Asking for the corner cell also starts the daily update, so filling a table can build and store
// records. The column count is set again afterwards because the update may have loaded a record
// with another number of valves.
double TIrrArxPC::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    TFMixerBase& view = View();
    if (col == 0 && param == 0) {
        UpdateDaily(Clock::Now());
        ColCount = uint16_t(2 * ValveColumns());
        text = view.DisplayName();
        return 0;
    }
    const int p = ValveColumns();
    ColCount = uint16_t(2 * p);
    if (param == 0) {
        text = col <= p ? Msg(184) + QLatin1Char(' ') + QString::number(col)
                        : Format(Msg(58), col - p);
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def)
        return 0;
    if (col == 0) {
        text = def->Name;
        return def->Tag;
    }
    const uint8_t scale = GetByte(8);
    uint8_t type = def->Format;
    if (def->Kind == 18)
        type = VolumeType(scale, view.Is852());
    double value = 0;
    // Rows from 8 on hold one value for the whole day, shown in the first column only.
    if (param >= 8) {
        if (col != 1) {
            text.clear();
            return 0;
        }
        value = ConvertAt(*this, def->Name, def->Index, type, mode, col, param, text, def->Unit);
    } else {
        const bool valve = col <= p;
        // With p = 10, column 3 is valve 3 at Index + 30, and column 13 is zone 3 at 480 + Index +
        // 30.
        const int offset = valve ? def->Index + 10 * col : 480 + def->Index + 10 * (col - p);
        // These two rows are computed, not converted: the recorded amount is divided by the plants
        // (row 3) or the area (row 4) that the plan block gives for the valve or zone. Without a
        // plan block, or for a valve beyond its count, the divisor stays 0 and the cell is empty.
        if (param == 3 || param == 4) {
            double s = 0;
            if (valve) {
                if (view.PlanBlock && col <= view.PlanBlock->ValveCount())
                    s = param == 3 ? view.PlanBlock->ValvePlants(col)
                                   : view.PlanBlock->ValveArea(col);
            } else if (view.PlanBlock) {
                const ZoneTotalsResult zt = view.PlanBlock->ZoneTotals(col - p, 0);
                s = param == 3 ? zt.Plants : zt.Area;
            }
            const double raw = view.Word(Image(), offset);
            // Example: scale 1, raw 50 and 400 plants give 1 * 50 * 1000 / 400 = 125.
            value = s > 0 ? double(RoundHalfEven(double(scale) * raw * 1000 / s)) : 0;
            text = value != 0 ? QString::number(int64_t(value)) + QLatin1Char(' ') + def->Unit
                              : QString();
            return value;
        }
        value = ConvertAt(*this, def->Name, offset, type, mode, col, param, text, def->Unit);
    }
    if (value == 0)
        text.clear();
    return value;
}

// Builds the missing daily records up to yesterday, at most once a day, and only for a live view
// with the archive switch on. The argument is ignored; the clock is read here.
void TIrrArxPC::UpdateDaily(TDateTime)
{
    TFMixerBase& view = View();
    const TDateTime now = Clock::Now();
    if (!Ctx().Switches.mnHotArchive || !view.Live())
        return;
    if (LastRun != 0 && DateOf(LastRun) == DateOf(now))
        return;
    // An 852 mixer waits until one o'clock. LastRun is still untouched at this point, so a later
    // call on the same day can do the work.
    if (view.Is852() && TimeOf(now) < 1.0 / 24)
        return;
    TArxiv* arch = view.ArchiveBlock;
    if (!arch)
        return;
    // Set before the long part: the progress step hands out events, and a table refill during them
    // would otherwise start a second update from the corner cell.
    LastRun = now;
    TDateTime start;
    {
        const BlockReadScope keep(*arch);
        if (!ReadNextArchived(*arch, now))
            return;
        // The first guess reaches back past the days one archive record can cover: with three
        // columns, a record of the 20th gives the 16th.
        start = DateOf(arch->DataTime) - arch->ColCount - 1;
    }
    // Stored daily records are stamped 23:59 of their day, so the date plus one is the first day
    // not yet built.
    if (LoadArchived(*this, kArchiveLast, now))
        start = DateOf(DataTime) + 1;
    // The update never reaches back beyond 1 January of the current year.
    start = std::max(start, EncodeDate(YearOf(now), 1, 1));
    MixerHost& host = Mixers();
    {
        const OperationScope operation = ProgressScope(host, Caption);
        // The days are read into a working copy of the archive block; the
        // progress step hands out events, and the live block takes them.
        BlockWorkingCopy copy(*arch);
        while (DateOf(start) < DateOf(now)) {
            TDateTime day = start;
            bool built = false;
            {
                // The working copy is in use only while the day is built. The span has to end
                // before ShowProgress, whose events may fill the live archive block.
                const BlockWorkingCopy::Span in(copy);
                built = BuildDay(day);
            }
            if (built)
                SaveToArchive();
            if (day == now)
                break;
            start += 1;
            host.ShowProgress(DateToStr(start));
            // Days built before a cancel are already stored, so a later run goes on after the last
            // of them.
            if (host.Cancelled())
                break;
        }
    }
    ColCount = uint16_t(2 * ValveColumns());
}

// Fills this block with the best copy of one day. The same day can stand in several archive
// records and in different columns, so all records that ReadNextArchived yields are searched, and
// the column with the greatest value at byte 2 wins. False means that no column qualified, and
// nothing should be stored.
bool TIrrArxPC::BuildDay(TDateTime& date)
{
    TArxiv* arch = View().ArchiveBlock;
    if (!arch || !ReadNextArchived(*arch, date)) {
        date = Clock::Now();
        return false;
    }
    const int year = YearOf(date);
    const int dayOfYear = DayOfTheYear(date);
    // The starting threshold also rejects days whose value is 0.01 or less; on a tie the earlier
    // find stays.
    double best = 0.01;
    bool found = false;
    do {
        for (int c = 1; c <= 3; ++c) {
            const int base = (c - 1) * kDayRecordSize;
            int month, day;
            RecordDate(*arch, base, month, day);
            TDateTime colDate;
            // The record has no year, so the year of the requested day is used. Month 0 and
            // impossible dates such as 30 February are skipped.
            if (month == 0 || !TryEncodeDate(year, month, day, colDate) ||
                DayOfTheYear(colDate) != dayOfYear)
                continue;
            QString scratch;
            const double time = ConvertAt(*arch, {}, base + 2, 17, kModeFormat, c, 1, scratch, {});
            if (time > best) {
                // The bytes are copied unconverted, so this block reads its cells at the same
                // offsets within the day record as the controller's archive.
                const std::span<uint8_t> from = arch->Image().subspan(size_t(base), kDayRecordSize);
                std::copy(from.begin(), from.end(), Image().begin());
                // One minute before midnight, so the record still belongs to its own day;
                // UpdateDaily relies on this date to find the next day.
                DataTime = DateOf(date) + 1 - 1.0 / 1440;
                SetValid(true);
                found = true;
                best = time;
            }
        }
    } while (ReadNextArchived(*arch, date));
    return found;
}

// ---- TBlockHotArchive ----

TFMixerBase& TBlockHotArchive::View() const { return MixerOf(*this); }

void TBlockHotArchive::Init()
{
    // Twenty records of ten bytes fill the 200 bytes. The row definitions are shared with
    // TIrrArxPC, but only the first seven are used.
    ColCount = 20;
    ParamCount = 7;
    ColStride = 10;
    DataSize = 200;
    WriteLen = 0;
    ShortName = Msg(219);
    Caption = Msg(219);
    FixedRows = 1;
    Flags |= kBlockLatestOnly;
    Translatable = 1;
    UseParams(SharedParams(mixer::IrrArxPCSeed()));
    UseColumns(SharedColumns(kHotZoneColumn));
    ColDefCount = 1;
    ParamDefCount = 7;
    // A token for replies still under way: they hold it weakly and do nothing once it's gone.
    // Running Init again replaces it and so drops the older replies too.
    Alive = std::make_shared<char>(0);
}

// Column 20 isn't read from its own bytes but shows the sum of row 2 over columns 1 to 19. The
// other columns show their ten-byte record.
double TBlockHotArchive::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (col == 20) {
        Cells().CellWriteLevel = 50;
        if (param == 0) {
            text = Msg(530);
            return col;
        }
        const TParamDef* def = ParamDef(param);
        if (param != 2 || !def) {
            text.clear();
            return 0;
        }
        double sum = 0;
        QString scratch;
        for (int c = 1; c <= 19; ++c)
            sum += TBlock::GetValue(kModeFormat, c, 2, scratch);
        text = FormatFloat(u"0.##", sum) + QLatin1Char(' ') + def->Unit;
        return sum;
    }
    if (col >= 1 && param >= 1) {
        const int base = (col - 1) * 10;
        // A record whose first two bytes are both 0 counts as empty. The test applies to
        // formatting only, so the other modes still reach the cell.
        if (mode == kModeFormat &&
            (!IsValid() || (GetByte(uint16_t(base)) == 0 && GetByte(uint16_t(base + 1)) == 0))) {
            text = NoRecordText();
            return 0;
        }
        if (param == 3 || param == 4) {
            Cells().CellWriteLevel = 50;
            text.clear();
            return 0;
        }
    }
    const double value = TBlock::GetValue(mode, col, param, text);
    if (col >= 1 && param >= 1)
        Cells().CellColor = RampColor(col, param);
    return value;
}

// The first read of a day fetches all twenty records; after a successful one, only the record
// named by index is fetched, and only if flag is set. Index 3 then reads ten bytes from 490 + 20 =
// 510 into image offset 20. The index and flag are kept even when no read is started.
void TBlockHotArchive::RequestRead(int index, int flag)
{
    RecordIndex = index;
    NewData = flag;
    const int today = int(DateOf(Clock::Now()));
    int record = 1;
    int length = DataSize;
    if (today == LastReadDay) {
        if (flag == 0 || index < 1 || index > 20)
            return;
        record = index;
        length = 10;
    }
    PendingRecord = record;
    Buffer = std::make_shared<std::vector<uint8_t>>(size_t(length), uint8_t(0));
    // The reply can arrive after the block is gone or after a newer request, so it captures the
    // token, its own buffer and its record number instead of relying on the members. The token
    // must be tested before any member is touched.
    std::weak_ptr<char> alive = Alive;
    auto buffer = Buffer;
    Mixers().RawRead(*Owner, 7, 490 + (record - 1) * 10, Buffer, length,
                     [this, alive, buffer, record](bool ok) {
                         if (alive.expired())
                             return;
                         if (ok) {
                             const std::span<uint8_t> img = Image();
                             const size_t at = size_t(record - 1) * 10;
                             const size_t n = std::min(buffer->size(), img.size() - at);
                             std::copy_n(buffer->begin(), n, img.begin() + ptrdiff_t(at));
                         }
                         ReadDone(ok);
                     });
}

// A failed read leaves the block invalid and LastReadDay unchanged, so unless an earlier read
// succeeded today the next request fetches everything again. AfterRead runs last, when the data
// are marked valid and stored.
void TBlockHotArchive::ReadDone(bool ok)
{
    SetValid(ok);
    if (!ok)
        return;
    DataTime = Clock::Now();
    LastReadDay = int(DateOf(DataTime));
    SaveToArchive();
    if (AfterRead)
        AfterRead();
}

// ---- TZoneIrrig ----

void TZoneIrrig::Init()
{
    // One column of four bytes for each of the 24 zones, 96 bytes in all.
    ColCount = 24;
    ParamCount = 1;
    ColStride = 4;
    DataSize = 96;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = QStringLiteral("ПоливЗон");
    Caption = QStringLiteral("Полив по зонам");
    Translatable = 0;
    UseParams(SharedParams(kZoneIrrigRow));
    UseColumns(SharedColumns(kZoneIrrigColumn));
    ColDefCount = 1;
}

double TZoneIrrig::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // The table editor asks for the corner cell when it fills its grid: the
    // update is a long operation that hands out events, so it runs after
    // the fill, from the message loop.
    if (col == 0 && param == 0 && !updateQueued_ && Owner->DataDir.isEmpty()
        && !(LastRun != 0 && DateOf(LastRun) == DateOf(Clock::Now()))) {
        updateQueued_ = true;
        // The block may be gone when the timer fires, so the callback goes through a BlockRef and
        // the checked cast. The flag keeps repeated fills from queuing more than one update.
        QTimer::singleShot(0, qApp, [ref = BlockRef(this)] {
            if (auto* self = dynamic_cast<TZoneIrrig*>(ref.get())) {
                self->updateQueued_ = false;
                self->Update(Clock::Now());
            }
        });
    }
    return TBlock::GetValue(mode, col, param, text);
}

void TZoneIrrig::Update(TDateTime)
{
    const TDateTime now = Clock::Now();
    if (!Owner->DataDir.isEmpty())
        return;
    if (LastRun != 0 && DateOf(LastRun) == DateOf(now))
        return;
    // Set before the progress step, so that a corner cell asked for during its events doesn't
    // queue another update.
    LastRun = now;
    MixerHost& host = Mixers();
    const OperationScope operation = ProgressScope(host, Caption);
    // Without a stored record the build starts at 1 January; otherwise it starts on the day after
    // the last one. Today is left out because its state records are still growing.
    TDateTime day = EncodeDate(YearOf(now), 1, 1);
    if (LoadArchived(*this, kArchiveLast, now))
        day = DateOf(DataTime) + 1;
    for (; day < DateOf(now); day += 1) {
        host.ShowProgress(DateToStr(day));
        if (host.Cancelled())
            break;
        BuildDay(day);
    }
}

// Walks the state records of one day and stores a record of the zone totals at each change of
// zone. True means the day had state records, even if no zone ever ran.
bool TZoneIrrig::BuildDay(TDateTime day)
{
    TBlock* state = Owner->Blocks[0];
    if (!state || state == this)
        return false;
    // The state block shows the live record again afterwards.
    const BlockReadScope keep(*state);
    if (!ReadNextArchived(*state, day))
        return false;
    ZoneTotal.fill(0);
    ZoneCurrent.fill(0);
    ClearData();
    // Values go in as text through the parse mode, so the row's format does the encoding. One that
    // can't be converted is dropped and the day goes on.
    auto put = [&](int zone, int32_t value) {
        QString text = FormatFloat(u"0.##", value);
        try {
            Value(kModeParse, zone, 1, text);
        } catch (const ConvertError&) {
        }
    };
    int previous = 0;
    do {
        QString scratch;
        const int z = int(RoundHalfEven(state->GetValue(kModeFormat, 1, 22, scratch)));
        // In a do loop, continue still evaluates the condition, so the next state record is read.
        // As previous starts at 0, leading records without a zone store nothing.
        if (z == previous)
            continue;
        // For zones 0, 3, 3, 5 the amount held for zone 3 joins its total when 5 appears. The
        // range test keeps zone 0 and numbers above 24 out of the arrays, which are indexed by
        // zone number.
        if (previous >= 1 && previous <= 24) {
            ZoneTotal[size_t(previous)] += ZoneCurrent[size_t(previous)];
            ZoneCurrent[size_t(previous)] = 0;
            put(previous, ZoneTotal[size_t(previous)]);
        }
        if (z >= 1 && z <= 24) {
            ZoneCurrent[size_t(z)] =
                int32_t(RoundHalfEven(state->GetValue(kModeFormat, 1, 26, scratch)));
            put(z, ZoneTotal[size_t(z)]);
        }
        previous = z;
        // The stored record takes the time of the state record that brought the change, and Update
        // later derives its starting day from it.
        DataTime = state->DataTime;
        SetValid(true);
        SaveToArchive();
    } while (ReadNextArchived(*state, day));
    SetValid(true);
    return true;
}

} // namespace vz::mixer
