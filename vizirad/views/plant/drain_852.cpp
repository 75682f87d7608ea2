/*
 * Turns one drain point's raw state into displayed values on the PC. After each poll the state
 * block merges the irrigation buffer fetched from the supplying controller, settles the daily
 * pulse count and computes derived rows from the configuration and calibration blocks. The
 * calibration block interpolates raw inputs, which it reads through an alias of the same state
 * image. The blocks find each other by position in the owner's list, so Setup's creation order is
 * part of the contract.
 */
#include "vizirad/views/plant/drain_852.h"

#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/drain_tables.h"

#include <cmath>
#include <exception>

namespace vz {

namespace drain852 {

namespace {

constexpr int kCalibrColumnStep = 60;
constexpr int kRawDrainInterval = 4;

// A cell that throws on reading counts as 0, so callers that divide by it can get an infinity or
// NaN, which Text turns into "0".
double Number(TBlock& block, int32_t col, int32_t param)
{
    QString t;
    try {
        return block.GetValue(kModeFormat, col, param, t);
    } catch (const std::exception&) {
        return 0;
    }
}

void PutText(TBlock& block, int32_t col, int32_t param, const QString& text)
{
    QString t = text;
    try {
        block.Value(kModeParse, col, param, t);
    } catch (const std::exception&) {
    }
}

QString Text(double v) { return std::isfinite(v) ? FloatToStr(v) : QStringLiteral("0"); }

// The sensor rows of the state table, each at the given offset step.
std::vector<TParamDef> SensorRows(int step)
{
    std::vector<TParamDef>& hot = SharedParams(drain::Hot852Rows());
    std::vector<TParamDef> rows;
    for (int i = 0; i < kSensorRows; ++i) {
        TParamDef d = hot[size_t(kFirstSensorRow - 1 + i)];
        // Step 2 packs the rows into two-byte cells: offsets 0, 2 and so on up to 20. Step 0 keeps
        // the state table's offsets. The change is made on a copy, never in the shared table.
        if (step > 0)
            d.Index = int16_t(i * step);
        rows.push_back(d);
    }
    return rows;
}

} // namespace

// Unchecked cast: the block may only be owned by a TFDrain852.
TFDrain852& THotDrain852::View() const { return static_cast<TFDrain852&>(*static_cast<TFPicCtr*>(Owner)); }

void THotDrain852::Init()
{
    ShortName = Msg(335);
    Caption = Msg(334);
    ParamCount = 26;
    ColCount = 1;
    ColStride = 124;
    // Column 1 takes the first 124 bytes; the 210 after it, from BufferBase on, receive the
    // irrigation buffer, which must fit there.
    DataSize = 334;
    WriteLen = 50;
    ReadLen = 60;
    UseParams(SharedParams(drain::Hot852Rows()));
    Translatable = ParamCount;
}

void THotDrain852::PostRead()
{
    if (!IsValid())
        return;
    TFDrain852& view = View();
    TBlock* config = Owner->ConfigBlock;
    const TDateTime now = Clock::Now();
    if (config)
        Owner->Id.Id1 = uint8_t(std::lround(Number(*config, 1, 3)));
    if (Owner->Id.Id1 != 0 && view.Live())
        MergeIrrigation(now);
    // Taken before the archive load below, which puts an archived record into this same block.
    const double a = Number(*this, 1, 18);
    if (PulseResetPending > 0 && std::lround(a) == 0)
        PulseResetPending = 0;
    // True on the first poll and on a change of day. The year is compared too, because day numbers
    // repeat every year.
    if (LastPollTime == 0 || DayOfTheYear(LastPollTime) != DayOfTheYear(now) ||
        YearOf(LastPollTime) != YearOf(now)) {
        if (Services().LoadArchived(*this, kArchiveLast, now))
            DayPulses = int(std::lround(Number(*this, 1, 18)));
        else
            PulseResetPending = 3;
    }
    bool write = false;
    long c = 0;
    if (PulseResetPending < 1) {
        c = std::lround(a);
    } else {
        DayPulses = 0;
        write = true;
        SetValid(true);
    }
    // A negative count restarts the day: for -3 DayPulses becomes 0, and the next test, -3 < 0,
    // sends that 0 to the controller.
    if (c < 0)
        DayPulses = 0;
    // The larger count wins. With 120 kept, a controller reporting 5 is sent 120 again, while one
    // reporting 130 raises DayPulses to 130 without a write.
    if (c < DayPulses)
        write = true;
    else
        DayPulses = int(c);
    LastPollTime = now;
    PutText(*this, 1, 18, QString::number(DayPulses));
    if (write)
        WriteToController(nullptr);
    // Both archives must be loaded before Compute, which reads their cells.
    if (config)
        EnsureArchiveLoaded(*config);
    if (view.CalibrBlock)
        EnsureArchiveLoaded(*view.CalibrBlock);
    Compute();
}

void THotDrain852::MergeIrrigation(TDateTime now)
{
    TFDrain852& view = View();
    // After ten minutes without a fresh buffer the irrigation figures drop to zero instead of
    // keeping their last values.
    if (BufferStale(view.IrrigationBufferTime, now))
        view.Buffer.fill(0);
    auto img = Image();
    // Must precede the ArxIrrigBlock reads below: that block is an alias and finds the buffer in
    // this image.
    std::copy(view.Buffer.begin(), view.Buffer.end(), img.begin() + view.BufferBase());
    TBlock* config = Owner->ConfigBlock;
    long a = config ? std::lround(Number(*config, 1, 4)) : 1;
    if (a < 1 || a > kValveCount)
        a = 1;
    PutText(*this, 1, 19, QString::number(ValveVolumeWord(view.Buffer, int(a))));
    TBlock* arx = view.ArxIrrigBlock;
    if (!arx)
        return;
    // Valve a is column a + 1 of the irrigation table; its rows 1 to 5 land in state rows 20 to
    // 24.
    for (int r = 1; r <= 5; ++r) {
        QString t;
        try {
            arx->Value(kModeFormat, int(a) + 1, r, t);
        } catch (const std::exception&) {
            continue;
        }
        PutText(*this, 1, 19 + r, t);
    }
}

// Fills the sensor rows first, since row 5 is derived from one of them, then the rows that need
// the configuration.
void THotDrain852::Compute()
{
    TFDrain852& view = View();
    TBlock* config = Owner->ConfigBlock;
    if (view.CalibrBlock) {
        for (int r = kFirstSensorRow; r < kFirstSensorRow + kSensorRows; ++r) {
            const TParamDef* def = ParamDef(r);
            if (!def || def->Tag <= 0 || def->Kind != drain::kSensorKind)
                continue;
            QString t;
            try {
                view.CalibrBlock->Value(kModeFormat, 6, r - kFirstSensorRow + 1, t);
            } catch (const std::exception&) {
                continue;
            }
            // TCalibr marks an out-of-range result with "? "; such a sensor shows 0.
            if (t.startsWith(QLatin1Char('?')))
                t = QStringLiteral("0");
            PutText(*this, 1, r, t);
        }
    }
    if (!config)
        return;
    const double q = Number(*config, 1, 8);
    const double n = Number(*config, 1, 7);
    const TParamDef* r4 = ParamDef(kRawDrainInterval);
    // The raw word is read at the row's Tag offset, as signed. With 90 there and configuration
    // rows 8 and 7 at 50 and 10, row 4 becomes 50 * 180 / 90 / 10 = 10.
    const double x = r4 ? int16_t(view.Word(Image(), r4->Tag)) : 0;
    PutText(*this, 1, 4, x >= 20000 ? QStringLiteral("0") : Text(q * 180 / x / n));
    PutText(*this, 1, 1, Text(DayPulses * q / n));
    const double perPlant = Number(*this, 1, 19) * Number(*config, 1, 6) * 1000 / Number(*config, 1, 5);
    PutText(*this, 1, 2, Text(perPlant));
    const double row1 = Number(*this, 1, 1);
    const double row2 = Number(*this, 1, 2);
    // Rows 1 and 2 are read back as their cells hold them: 30 and 120 give 25 %. A result of 0 or
    // above 100 is replaced by the last good one for up to 15 minutes.
    const double p = view.Percent.Apply(row2 > 0 ? row1 * 100 / row2 : 0, DataTime);
    PutText(*this, 1, 3, QString::number(std::lround(p)));
    // Row 8 is a sensor row, already calibrated above.
    const double water = n > 0 ? (Number(*this, 1, 8) - Number(*config, 1, 10)) * 1000 / n : 0;
    PutText(*this, 1, 5, Text(water));
}

void TConfigDrain::Init()
{
    ShortName = Msg(192);
    Caption = Msg(193);
    ParamCount = 15;
    ColCount = 1;
    ColStride = DataSize = 60;
    WriteLen = 2;
    ReadLen = 5;
    UseParams(SharedParams(drain::Config852Rows()));
    Translatable = ParamCount;
}

void TCalibr::Init()
{
    ShortName = Msg(202);
    Caption = Msg(203);
    ParamCount = kSensorRows;
    ColCount = 6;
    ColStride = 60;
    // Four stored columns of 60 bytes; columns 5 and 6 are computed in GetValue and take no space.
    DataSize = 240;
    WriteLen = 0;
    Params = DefTable<TParamDef>::Owned(SensorRows(2));
    UseColumns(SharedColumns(drain::CalibrColumns()));
}

// Columns 1 to 4 hold two pairs of measured value and reference, column 5 shows the raw input and
// column 6 the value interpolated from them.
double TCalibr::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    TBlock* hot = Owner->Blocks[0];
    TBlock* org = Owner->Blocks[3];
    if (col == 5 && hot && org) {
        if (param == 0) {
            text = TimeToStr(hot->DataTime);
            return hot->DataTime;
        }
        return org->GetValue(kModeFormat, 1, param, text);
    }
    TParamDef* def = ParamDef(param);
    if (col == 6 && param >= 1 && def && org) {
        const auto v = Interpolate(Number(*this, 1, param), Number(*this, 2, param),
                                   Number(*this, 3, param), Number(*this, 4, param),
                                   Number(*org, 1, param));
        if (!v) {
            text = QStringLiteral("~");
            return 0;
        }
        text = FormatFloat(u"0.###", *v);
        // A limit of 0 means no limit on that side. The value is still returned; only its text and
        // cell marks change.
        if ((def->Min != 0 && *v < def->Min) || (def->Max != 0 && *v > def->Max)) {
            text = QStringLiteral("? ") + text;
            Cells().CellColor = ErrorCellColor;
            Cells().CellNoData = 3;
            Cells().CellArtefact = 1;
            Cells().CellImplausible = def->Def == kDefImplausible ? 1 : 0;
        }
        return *v;
    }
    if (col >= 1 && col <= 4 && param >= 1 && def) {
        // Voltages and references are not range-checked.
        const double keep = def->Def;
        // Def is changed in the row definition, which outlives the call, so both the normal and
        // the throwing exit must restore it; column 6 tests it too.
        def->Def = kDefAbsentNoRange;
        double v = 0;
        try {
            v = TBlock::GetValue(mode, col, param, text);
        } catch (...) {
            def->Def = keep;
            throw;
        }
        def->Def = keep;
        Cells().CellArtefact = 0;
        return v;
    }
    return TBlock::GetValue(mode, col, param, text);
}

void THotOrg::Init()
{
    ShortName = Caption = Msg(157);
    ParamCount = kSensorRows;
    ColCount = 1;
    TBlock* state = Owner->Blocks[0];
    // An alias has the state block's dimensions, so that block must be set up first.
    ColStride = state ? state->ColStride : 0;
    DataSize = state ? state->DataSize : 0;
    WriteLen = 0;
    FixedRows = 0;
    Flags = kBlockAlias;
    Params = DefTable<TParamDef>::Owned(SensorRows(0));
}

double THotOrg::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? Owner->DisplayName() : Msg(157);
        return 0;
    }
    TParamDef* def = ParamDef(param);
    if (col == 0 || !def)
        return TBlock::GetValue(mode, col, param, text);
    const auto img = Image();
    if (def->Tag < 0 || size_t(def->Tag) + 2 > img.size()) {
        text.clear();
        return 0;
    }
    const double keep = def->Def;
    def->Def = kDefAbsentNoRange;
    double v = 0;
    try {
        // Reads at Tag, where the raw input lies; the parse bit is removed, so an edit cannot
        // overwrite it.
        v = ConvertValue(*this, def->Name, img.subspan(size_t(def->Tag)), 12,
                         uint8_t(mode & ~kModeParse), col, param, text, QStringLiteral("mV"));
    } catch (...) {
        def->Def = keep;
        throw;
    }
    def->Def = keep;
    return v;
}

} // namespace drain852

namespace {
// State rows kept in the daily archive. Their order fixes the record layout at four bytes each, so
// row 7, fourth here, lies at offset 12.
constexpr int kDaily852[] = {1, 2, 3, 7, 9, 10, 17, 22, 23};
} // namespace

TFDrain852::TFDrain852(QWidget* parent) : TFDrainBase(parent)
{
    setObjectName(QStringLiteral("FDrain852"));
    setWindowTitle(QStringLiteral("Дренаж"));
}

// Blocks go while the owner is still a TFDrain852, which View relies on.
TFDrain852::~TFDrain852() { FreeBlocks(); }

std::span<const int> TFDrain852::DailyRows() const { return kDaily852; }

void TFDrain852::Setup(const TControllerId& id)
{
    TFDrainBase::Setup(id);
    TypeName = QStringLiteral("Drain852");
    PollPeriod = 60;
    ViewHours = 5;
    SwapBytes = 1;
    ConfigByValue = 1;
    // The state block must be index 0 and THotOrg index 3, where the other blocks look them up.
    HotBlock = &CreateBlock<drain852::THotDrain852>();
    ConfigBlock = &CreateBlock<drain852::TConfigDrain>();
    CalibrBlock = &CreateBlock<drain852::TCalibr>();
    OrgBlock = &CreateBlock<drain852::THotOrg>();
    ArxIrrigBlock = &CreateBlock<THotArxIrrig>();
    PCArchiveBlock = &CreateBlock<TDrArxPC>();
}

void TFDrain852::RefreshView()
{
    // The read finishes later; its data reaches the grids through the next PostRead.
    FetchIrrigation();
    ShowGrids();
}

} // namespace vz
