/*
 * Turns the controller's raw bytes into calibrated sensor values, the day's drain pulse count and
 * per-plant drain and irrigation figures. After a poll, THot294::PostRead answers the controller's
 * requests, merges the mixer's irrigation and settles the day's count. TCalibr294::ApplyAll then
 * writes calibrated values into column 1 of the state block, and Compute must follow it because it
 * reads that column. The two blocks are tied together by the Tag fields that TCalibr294::Init
 * writes into the shared row table.
 */
#include "vizirad/views/plant/drain_meridane.h"

#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/drain_tables.h"

#include <QCheckBox>
#include <QToolBar>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>
#include <exception>

namespace vz {

namespace meridane {

namespace {

constexpr int kCalibrRecord = 12;
constexpr int kComputedFirst = 80;

// Columns 5 to 8 hold two calibration points, each a voltage and its reference. The last two
// columns have no bytes of their own: TCalibr294::GetValue works them out.
const ColSeed kCalibrColumns[] = {
    {"Тип", 20, "", 0, 0, 0, 561, 573},
    {"Вход", 4, "", 1, 0, 0, 0, 32},
    {"Выход", 4, "", 2, 0, 0, 0, 15},
    {"Коррек", 4, "", 3, 0, 0, 0, 255},
    {"Напряжение 1", 13, "mV", 4, 0, 0, -0.01, 10000},
    {"Эталон 1", 0, "", 6},
    {"Напряжение 2", 13, "mV", 8, 0, 0, -0.01, 10000},
    {"Эталон 2", 0, "", 10},
    {"Принято", 13, "mV", 0},
    {"Вычислено", 0, "", 0},
};

// A conversion that throws reads as 0, so callers can't tell a failed cell from a true zero.
double Number(TBlock& block, int32_t col, int32_t param)
{
    QString t;
    try {
        return block.GetValue(kModeFormat, col, param, t);
    } catch (const std::exception&) {
        return 0;
    }
}

// Parses a copy, because Value takes a string it may change. A text that throws is dropped, so one
// bad cell does not stop the steps after it.
void PutText(TBlock& block, int32_t col, int32_t param, const QString& text)
{
    QString t = text;
    try {
        block.Value(kModeParse, col, param, t);
    } catch (const std::exception&) {
    }
}

// A computed value as the cells take it; "0" for a failed computation.
QString Text(double v) { return std::isfinite(v) ? FloatToStr(v) : QStringLiteral("0"); }

// The row's definition in the shared state table (the calibration table
// changes the raw offsets there).
std::vector<TParamDef>& HotTable() { return SharedParams(drain::Hot294Rows()); }

} // namespace

std::span<const ColSeed> Calibr294Columns() { return kCalibrColumns; }

TFMeridane& THot294::View() const { return static_cast<TFMeridane&>(*static_cast<TFPicCtr*>(Owner)); }

// Bytes from ReadLen on do not come from the controller, which is why PostRead restores just that
// tail from the archive.
void THot294::Init()
{
    ShortName = Msg(195);
    Caption = Msg(249);
    ParamCount = 46;
    ColCount = 2;
    ColStride = 200;
    DataSize = 410;
    WriteLen = 68;
    ReadLen = 80;
    UseParams(HotTable());
    UseColumns(SharedColumns(drain::Hot294Columns()));
    Translatable = ParamCount;
}

// Column 2 shows the raw millivolts at byte offset Tag of the image. A row with Tag 0 has no raw
// input and comes back empty with cell state 2.
double THot294::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (col != 2 || param == 0)
        return TBlock::GetValue(mode, col, param, text);
    TParamDef* def = ParamDef(param);
    if (!def || def->Tag == 0) {
        text.clear();
        Cells().CellState = 2;
        return 0;
    }
    const auto img = Image();
    if (def->Tag < 0 || size_t(def->Tag) + 2 > img.size()) {
        text.clear();
        return 0;
    }
    // The raw millivolts are no value of the row: its limits do not apply
    // to them while they are converted.
    struct NoRangeCheck {
        TParamDef& def;
        double kept;
        // Runs even when ConvertValue throws; otherwise the definition would stay without its
        // range check for later calls.
        ~NoRangeCheck() { def.Def = kept; }
    } noRange{*def, def->Def};
    def->Def = kDefAbsentNoRange;
    const double v = ConvertValue(*this, def->Name, img.subspan(size_t(def->Tag)), 13,
                                  uint8_t(mode & ~kModeParse), col, param, text, QStringLiteral("mV"));
    Cells().CellArtefact = 0;
    return v;
}

// For a sensor row Tag is twice its calibration row, as TCalibr294::Init sets it, and byte 1 of
// the record is the input. Tag 6 gives row 3 and byte (3 - 1) * 12 + 1 = 25; a zero there puts the
// row in state 2.
uint8_t THot294::ParamState(int32_t col, int32_t param)
{
    uint8_t state = TBlock::ParamState(col, param);
    const TParamDef* def = ParamDef(param);
    if (!def)
        return state;
    TBlock* calibr = Owner->Blocks[2];
    if (col >= 1 && def->Kind == drain::kSensorKind && calibr && calibr->IsValid() && def->Tag > 0) {
        const int row = def->Tag / 2;
        if (calibr->GetByte(uint16_t((row - 1) * kCalibrRecord + 1)) == 0)
            state = 2;
    }
    if (col >= 2 && def->Tag == 0)
        state = 2;
    return state;
}

void THot294::PostRead()
{
    if (!IsValid())
        return;
    TFMeridane& view = View();
    auto img = Image();
    TBlock* config = Owner->ConfigBlock;
    TCalibr294* calibr = view.CalibrBlock;
    if (img[0] & 0x01) {
        // The controller asks for its calibrations.
        SetValid(false);
        // The archive is loaded first so that the stored calibrations go out. The poll itself is
        // not used as a reading.
        if (calibr) {
            EnsureArchiveLoaded(*calibr);
            calibr->WriteToController(nullptr);
        }
        return;
    }
    if (img[0] & 0x02) {
        SetValid(false);
        return;
    }
    const TDateTime now = Clock::Now();
    if (config)
        Owner->Id.Id1 = uint8_t(std::lround(Number(*config, 1, 8)));
    const bool merges = view.Live() && Owner->Id.Id1 != 0;
    if (merges)
        MergeIrrigation(now);

    int a = int(std::lround(Number(*this, 1, 35)));
    // A count below the one at which the reset was asked shows that the counter was cleared: asked
    // at 120, a reading of 3 ends the request.
    if (ResetPulses > 0 && a < ResetPulses)
        ResetPulses = 0;
    if (LastPollTime == 0 || DayOfTheYear(LastPollTime) != DayOfTheYear(now) ||
        YearOf(LastPollTime) != YearOf(now)) {
        // A start during the day goes on from today's last record, read in
        // a working copy: the day's count, the morning's weight and what the
        // program keeps past the controller's bytes (the day's irrigation
        // and drain so far) come from it, while this poll keeps what the
        // controller sent.
        bool archived = false;
        int archivedPulses = 0;
        double archivedWeight = 0;
        std::vector<uint8_t> kept;
        {
            const BlockReadScope record(*this);
            if (Services().LoadArchived(*this, kArchiveLast, now)) {
                archived = true;
                archivedPulses = int(std::lround(Number(*this, 1, 35)));
                archivedWeight = Number(*this, 1, 39);
                const auto archivedImage = Image();
                if (archivedImage.size() > ReadLen)
                    kept.assign(archivedImage.begin() + ReadLen, archivedImage.end());
            }
        }
        if (archived) {
            auto live = Image();
            if (live.size() == ReadLen + kept.size())
                std::copy(kept.begin(), kept.end(), live.begin() + ReadLen);
            // The supplier's record, when read since the start, is newer
            // than the archived one it replaced there.
            if (merges && !BufferStale(view.IrrigationBufferTime, now))
                MergeIrrigation(now);
            // The day's count goes on from the one archived (the
            // controller's, should it have lost counts); only a new day
            // clears the controller's counter.
            DayPulses = archivedPulses;
            ResetPulses = 0;
            MorningWeight = archivedWeight;
        } else {
            // Without a record for today the day starts here: the present count is the one to be
            // cleared and the present weight becomes the morning's.
            DayPulses = ResetPulses = a;
            MorningWeight = Number(*this, 1, 16);
        }
    }
    PutText(*this, 1, 39, Text(MorningWeight));
    PutText(*this, 1, 40, Text(Number(*this, 1, 16) - MorningWeight));
    // Later polls repeat the zero until the controller reports a lower count, which ends the
    // request above.
    if (ResetPulses > 0) {
        DayPulses = 0;
        a = 0;
        WriteBack = true;
        SetValid(true);
    }
    if (a < 0)
        DayPulses = 0;
    // The larger count wins. With 500 kept and 20 read, 500 is written back; with 510 read, the
    // kept count moves up to 510.
    if (DayPulses > a)
        WriteBack = true;
    else
        DayPulses = a;
    LastPollTime = now;
    PutText(*this, 1, 35, QString::number(DayPulses));
    if (WriteBack) {
        // The callback may run after the view is gone, hence the guarded pointer. WriteBack stays
        // set until then, so later polls repeat the write.
        QPointer<TFMeridane> owner(&view);
        WriteToController([owner] {
            if (owner && owner->HotBlock)
                owner->HotBlock->WriteBack = false;
        });
    }
    if (config)
        EnsureArchiveLoaded(*config);
    if (calibr) {
        EnsureArchiveLoaded(*calibr);
        calibr->ApplyAll();
    }
    Compute();
}

void THot294::AfterArchiveRead()
{
    TFMeridane& view = View();
    if (!view.cbRefr || !view.cbRefr->isChecked())
        return;
    if (Owner->ConfigBlock)
        EnsureArchiveLoaded(*Owner->ConfigBlock);
    if (view.CalibrBlock) {
        EnsureArchiveLoaded(*view.CalibrBlock);
        view.CalibrBlock->ApplyAll();
    }
    Compute();
}

void THot294::MergeIrrigation(TDateTime now)
{
    TFMeridane& view = View();
    if (BufferStale(view.IrrigationBufferTime, now))
        view.Buffer.fill(0);
    auto img = Image();
    std::copy(view.Buffer.begin(), view.Buffer.end(), img.begin() + view.BufferBase());
    TBlock* config = Owner->ConfigBlock;
    long a = config ? std::lround(Number(*config, 1, 9)) : 1;
    // A valve number out of range falls back to valve 1, as does a missing configuration.
    if (a < 1 || a > kValveCount)
        a = 1;
    PutText(*this, 1, 36, QString::number(ValveVolumeWord(view.Buffer, int(a))));
    TBlock* arx = view.ArxIrrigBlock;
    if (!arx)
        return;
    // Pairs of archive row and state row. Valve n is read from column n + 1, and a row that throws
    // is skipped.
    const std::pair<int, int> rows[] = {{1, 37}, {2, 38}, {3, 13}, {4, 14}, {5, 15}};
    for (const auto& [arxRow, stateRow] : rows) {
        QString t;
        try {
            arx->Value(kModeFormat, int(a) + 1, arxRow, t);
        } catch (const std::exception&) {
            continue;
        }
        PutText(*this, 1, stateRow, t);
    }
}

// Divisors are not checked beforehand: a result that isn't finite becomes 0, either here or in
// Text. Later steps use the local doubles, not the cells just written.
void THot294::Compute()
{
    TBlock* config = Owner->ConfigBlock;
    if (!config)
        return;
    const auto V = [&](int row) { return Number(*this, 1, row); };
    const auto put = [&](int row, double v) { PutText(*this, 1, row, Text(v)); };
    const double q = Number(*config, 1, 14);
    const double n = Number(*config, 1, 13);

    const double x = Number(*this, 2, 4);
    // With q 10, x 60 and n 2 this gives 10 * 180 / 60 / 2 = 15.
    put(4, x >= 15000 ? 0 : q * 180 / x / n);

    double D = V(35) * q / n / 1000;
    if (!std::isfinite(D))
        D = 0;
    put(1, D);
    double I = V(36) * Number(*config, 1, 12) / Number(*config, 1, 10);
    if (!std::isfinite(I))
        I = 0;
    put(2, I);
    double W = V(16) / n;
    if (!std::isfinite(W))
        W = 0;

    const double p = View().Percent.Apply(I > 0 ? D * 100 / I : 0, DataTime);
    PutText(*this, 1, 3, QString::number(std::lround(p)));
    put(20, I - D);

    // Totals can fall, as when the day's count starts again; lowering the bases with them keeps
    // the differences in rows 5 and 6 from going negative.
    if (BaseDrain > D)
        BaseDrain = D;
    if (BaseIrrigation > I)
        BaseIrrigation = I;
    if (IrrigationState == 2) {
        LastIrrigation = I;
        BaseDrain = D;
        BaseIrrigation = I;
        BaseWeight = W;
    }
    // A rise starts a new irrigation, measured from the previous pass so that its first step
    // counts: from 2.0 to 2.4 the base is 2.0 and row 5 shows 0.4. When the rise stops the bases
    // stay, so drain that arrives later is still set against this irrigation.
    if (I > LastIrrigation) {
        if (IrrigationState == 0) {
            BaseDrain = PrevDrain;
            BaseIrrigation = PrevIrrigation;
            BaseWeight = PrevWeight;
        }
        IrrigationState = 1;
    } else {
        IrrigationState = 0;
    }
    LastIrrigation = I;
    PrevDrain = D;
    PrevIrrigation = I;
    PrevWeight = W;
    put(6, D - BaseDrain);
    put(5, I - BaseIrrigation);
    put(8, W - BaseWeight);
    const double dI = I - BaseIrrigation;
    QString r7 = QStringLiteral("0");
    // A drain of 0.1 against an irrigation of 0.4 gives 25. With no irrigation since the base, or
    // a ratio of 101 or more, the row shows 0.
    if (dI != 0) {
        const double r = (D - BaseDrain) * 100 / dI;
        if (std::isfinite(r) && r < 101)
            r7 = QString::number(std::lround(r));
    }
    PutText(*this, 1, 7, r7);
}

void TConfig294::Init()
{
    ShortName = Msg(192);
    Caption = Msg(193);
    ParamCount = 23;
    ColCount = 1;
    ColStride = DataSize = 130;
    WriteLen = 3;
    ReadLen = 40;
    UseParams(SharedParams(drain::Config294Rows()));
    Translatable = ParamCount;
}

// Pairs each sensor row of the state table with a calibration record. If the third sensor stands
// at table index 20, its record starts at byte 24 and has Tag 21, the state row, while the state
// row's own Tag becomes 6, its raw offset. Kind is left alone, so another run gives the same
// pairs.
void TCalibr294::Init()
{
    ShortName = Msg(202);
    Caption = Msg(203);
    std::vector<TParamDef>& hot = HotTable();
    std::vector<TParamDef> rows;
    for (size_t i = 0; i < hot.size() && rows.size() < size_t(kMaxSensors); ++i) {
        if (hot[i].Kind != drain::kSensorKind)
            continue;
        TParamDef d = hot[i];
        d.Index = int16_t(rows.size() * kCalibrRecord);
        d.Tag = int32_t(i + 1);
        rows.push_back(d);
        hot[i].Tag = int32_t(2 * rows.size());
    }
    const auto n = uint16_t(rows.size());
    ParamCount = n;
    ColCount = 10;
    ColStride = kCalibrRecord;
    DataSize = 360;
    WriteLen = ReadLen = uint16_t(n * kCalibrRecord);
    Params = DefTable<TParamDef>::Owned(std::move(rows));
    UseColumns(SharedColumns(kCalibrColumns));
}

// Column 9 repeats the state block's raw value and column 10 gives the calibrated one. Reading
// column 10 has a side effect: the result is written into column 1 of the matching state row.
double TCalibr294::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    TBlock* hot = Owner->Blocks[0];
    if (param == 0 && col >= 9 && hot) {
        text = TimeToStr(hot->DataTime);
        return hot->DataTime;
    }
    if (col <= 8 || param == 0 || !hot)
        return TBlock::GetValue(mode, col, param, text);
    const TParamDef* def = ParamDef(param);
    if (!def)
        return 0;
    const int stateRow = def->Tag;
    if (col == 9)
        return hot->GetValue(kModeFormat, 2, stateRow, text);
    const double p = Number(*hot, 2, stateRow);
    double v = 0;
    // A sensor with input 0 yields "0" without interpolation; points that give no result yield
    // "~".
    if (Number(*this, 2, param) > 0) {
        const auto r = Interpolate(Number(*this, 5, param), Number(*this, 6, param),
                                   Number(*this, 7, param), Number(*this, 8, param), p);
        if (r) {
            v = *r;
            text = FormatFloat(u"0.###", v);
        } else {
            text = QStringLiteral("~");
        }
    } else {
        text = QStringLiteral("0");
    }
    PutText(*hot, 1, stateRow, text);
    Cells().CellWriteLevel = 50;
    return v;
}

// Reads column 10 just for its side effect on the state block; the texts are thrown away.
void TCalibr294::ApplyAll()
{
    for (int r = 1; r <= ParamCount; ++r) {
        QString t;
        try {
            GetValue(kModeFormat, 10, r, t);
        } catch (const std::exception&) {
        }
    }
}

} // namespace meridane

namespace {
constexpr int kDaily294[] = {1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 36, 13, 14, 16};
} // namespace

TFMeridane::TFMeridane(QWidget* parent) : TFDrainBase(parent)
{
    setObjectName(QStringLiteral("FMeridane"));
    setWindowTitle(QStringLiteral("Дренаж"));
    cbRefr = new QCheckBox(QStringLiteral("Recalc"), this);
    cbRefr->setObjectName(QStringLiteral("cbRefr"));
    // On the tool bar after its buttons: left where it was made, the box
    // lay over the state label.
    if (TBPoliv)
        TBPoliv->addWidget(cbRefr);
}

// The blocks are freed here, while the TFMeridane to which THot294 casts its owner still exists.
TFMeridane::~TFMeridane() { FreeBlocks(); }

std::span<const int> TFMeridane::DailyRows() const { return kDaily294; }

void TFMeridane::Setup(const TControllerId& id)
{
    TFDrainBase::Setup(id);
    TypeName = QStringLiteral("Mrdn294");
    PollPeriod = 30;
    ViewHours = 5;
    SwapBytes = 1;
    ConfigByValue = 1;
    // Keep this order: the blocks look each other up by position, the state block as Blocks[0] and
    // the calibration block as Blocks[2].
    HotBlock = &CreateBlock<meridane::THot294>();
    ConfigBlock = &CreateBlock<meridane::TConfig294>();
    CalibrBlock = &CreateBlock<meridane::TCalibr294>();
    ArxIrrigBlock = &CreateBlock<THotArxIrrig>();
    PCArchiveBlock = &CreateBlock<TDrArxPC>();
}

void TFMeridane::RefreshView()
{
    if (auto* pc = dynamic_cast<TDrArxPC*>(PCArchiveBlock))
        pc->UpdateDaily(Clock::Now());
    FetchIrrigation();
    ShowGrids();
}

} // namespace vz
