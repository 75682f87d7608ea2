/*
 * Ties the rows of the state block to the channels of the input and output modules. At set-up each
 * block copies the state rows of its kind and remembers where they came from. Calibrate then turns
 * received sensor voltages into state values, and UpdateOutputs marks the outputs that have no
 * channel; both hide unbound rows in the state table and refresh the grid. The daily archive and
 * the configuration are plain tables beside them, the latter also supplying the owner's model
 * bits.
 */
#include "vizirad/pcctl/pcctl_io_blocks.h"

#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/pcctl/pcctl_port_status.h"
#include "vizirad/pcctl/pcctl_state_tables.h"

#include <cmath>

namespace vz::pcctl {

namespace {

// Column offsets; 0 and below in the outputs block point into the state
// block (source row + offset). The units "(row's)" columns keep the row's type.
constexpr ColSeed kInputColumns[] = {
    {"Вход", 31, "", 0},
    {"Тип", 20, "", 2, 0, 0, 561, 572},
    {"Выход", 4, "", 3, 0, 0, 0, 15},
    {"Коррек", 4, "", 4, 0, 0, 0, 30},
    {"Принято", 13, "mV ", 0},
    {"Рассчитано", 0, "", 0},
    {"Напряжение 1", 13, "mV", 5},
    {"Эталон 1", 0, "", 9},
    {"Напряжение 2", 13, "mV", 7},
    {"Эталон 2", 0, "", 11},
    {"Нижняя граница", 9, "", 13},
    {"Верхняя граница", 9, "", 15},
    {"Время до аварии", 4, "сек", 17},
    {"Действия", 4, "", 18},
};

constexpr ColSeed kOutputColumns[] = {
    {"Выход", 31, "", 2},
    {"Состояние", 4, "", 0},
    {"Разница", 0, "", -2},
    {"Положение", 0, "", -1},
    {"Интервал включения", 13, "сек", 12},
    {"П-коэф", 9, "", 4},
    {"И-коэф", 9, "", 6},
    {"Время хода", 13, "сек", 8},
    {"Пауза реверса", 4, "сек", 10},
    {"Импульс", 12, "сек", 16},
    {"Пауза", 4, "сек", 18},
};

constexpr ColSeed kArchiveColumns[] = {
    {"Среднее за сутки", 0, "", 0}, {"Среднее днем", 0, "", 0}, {"Среднее ночью", 0, "", 0},
    {"Максимум днем", 0, "", 0},    {"Максимум ночью", 0, "", 0},
};

constexpr ParamSeed kConfigParams[] = {
    {"Трубный обогрев", 21, "0", 0, 330, 331, 0, 0, 0},
    {"Экран горизонтальный", 21, "1", 0, 330, 331, 0, 0, 0},
    {"Экран вертикальный", 21, "2", 0, 330, 331, 0, 0, 2},
    {"Вентиляторы", 21, "3", 0, 330, 331, 0, 0, 0},
    {"Калорифер", 21, "4", 0, 330, 331, 0, 0, 0},
    {"Voransis", 21, "5", 0, 330, 331, 0, 0, 0},
    {"Количество клапанов CИО", 4, "", 0, 0, 8, 0, 0, 2},
    {"Кол-во градаций досветки", 4, "", 0, 0, 10, 0, 0, 3},
    {"Ориентация теплицы", 13, "", 0, 0, 360, 0, 0, 4},
};

constexpr ColSeed kConfigColumns[] = {{"Значение", 0, "", 0}};

// Condition value that SetBound gives a state row to keep it out of view.
constexpr int32_t kHidden = 10000;

TBlock* StateOf(const TBlock& b) { return b.Owner ? b.Owner->Blocks[0] : nullptr; }

// Hides a state row whose sensor or output has no module channel, or shows
// it again under its own condition from the state table (the Model bits of
// the configuration, or the row it follows), which a tick never loses.
void SetBound(const TBlock& b, int param, bool bound)
{
    TBlock* s = StateOf(b);
    TParamDef* d = s ? s->ParamDef(param) : nullptr;
    if (!d)
        return;
    const std::span<const ParamSeed> seed = Hot857Seed();
    // The original condition comes from the seed table, because the definition itself may already
    // hold kHidden from an earlier call. Parameters count from 1 and the seed from 0; rows beyond
    // the seed get 0.
    const int32_t own = param <= int(seed.size()) ? seed[size_t(param - 1)].Condition : 0;
    d->Condition = bound ? own : kHidden;
}

// Puts a code into the state image past the row's parser, which would scale it like a measured
// value. Low byte first: -1 becomes FF FF. Words outside the image are ignored.
void SetRawWord(const TBlock& b, int param, int16_t value)
{
    TBlock* s = StateOf(b);
    const TParamDef* d = s ? s->ParamDef(param) : nullptr;
    std::span<uint8_t> img = s ? s->Image() : std::span<uint8_t>();
    if (!d || d->Index < 0 || size_t(d->Index) + 2 > img.size())
        return;
    img[size_t(d->Index)] = uint8_t(uint16_t(value));
    img[size_t(d->Index) + 1] = uint8_t(uint16_t(value) >> 8);
}

double StateCell(const TBlock& b, uint8_t mode, int param, QString& text)
{
    TBlock* s = StateOf(b);
    // Callers add column offsets to the source row, which can lead below 1; such a cell reads as
    // empty.
    if (!s || param < 1 || param > s->ParamCount) {
        text.clear();
        return 0;
    }
    return s->Value(mode, 1, param, text);
}

double Number(TBlock& b, int col, int row)
{
    QString t;
    return b.Value(kModeFormat, col, row, t);
}

// Column 1 holds the binding of a row to a module; channel 0 means that the row is not bound.
int Channel(TBlock& b, int row) { return DecodeBinding(int(RoundHalfEven(Number(b, 1, row)))).channel; }

} // namespace

// ---- Rows from the state block ----

void TStateRowsBlock::BuildRows(uint32_t mask, int maxRows, int rowSize, bool backLink)
{
    sources_.clear();
    std::vector<TParamDef> rows;
    if (TBlock* s = StateOf(*this)) {
        for (int p = 1; p <= s->ParamCount && int(rows.size()) < maxRows; ++p) {
            TParamDef* d = s->ParamDef(p);
            if (!d || !(d->Flags & mask))
                continue;
            TParamDef copy = *d;
            copy.Index = int16_t(rowSize * int(rows.size()));
            // The copy drops the condition of the state row. It stays listed even while SetBound
            // hides the original, so an unbound row can still be given a channel here.
            copy.Condition = 0;
            copy.Cfg = 0;
            // The links run both ways: if state row 17 becomes the third row here, the copy's Tag
            // is 17 and, with backLink, the state row's Tag is 3.
            copy.Tag = p;
            copy.AccW = 4;
            // A copied row holds data of its own, so a formula of the state row must not be
            // carried over.
            copy.Operation = 0;
            rows.push_back(copy);
            sources_.push_back(p);
            if (backLink)
                d->Tag = int32_t(rows.size());
        }
    }
    // Counted before the rows are moved into the table.
    ParamCount = uint16_t(rows.size());
    Params = DefTable<TParamDef>::Owned(std::move(rows));
    ParamDefCount = ParamCount;
}

int TStateRowsBlock::SourceParam(int row) const
{
    return row >= 1 && row <= int(sources_.size()) ? sources_[size_t(row - 1)] : 0;
}

// ---- Inputs ----

void TCalSensIrrig857::Init()
{
    ColCount = 14;
    ColStride = kInputRowSize;
    DataSize = kInputRows * kInputRowSize;
    WriteLen = DataSize;
    FixedRows = 1;
    ShortName = Msg(202);
    Caption = Msg(203);
    Flags |= kBlockPortInput;
    UseColumns(SharedColumns(kInputColumns));
    ColDefCount = ColCount;
    // Only this block and the outputs block write the back link; their masks pick sensors and
    // outputs.
    BuildRows(kHotSensor, kInputRows, kInputRowSize, true);
    RegisterPortBlock(this);
    CreatePortStatusForm();
}

double TCalSensIrrig857::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // The calculated value lives in the state block, so reading and typing here both act on the
    // source row.
    if (param >= 1 && param <= ParamCount && col == 6)
        return StateCell(*this, mode, SourceParam(param), text);
    // The received voltage is kept in raw_ and not in the block's image. It passes through a small
    // scratch cell so that the usual codec can format or parse it.
    if (param >= 1 && param <= ParamCount && col == 5) {
        const TParamDef* d = ParamDef(param);
        std::array<uint8_t, 8> cell{};
        const uint16_t raw = uint16_t(raw_[size_t(param)]);
        cell[0] = uint8_t(raw);
        cell[1] = uint8_t(raw >> 8);
        Cells().InCodec = 1;
        const double v = ConvertValue(*this, d ? d->Name : QString(), cell, 13, mode, col, param,
                                      text, QStringLiteral("mV"));
        Cells().InCodec = 0;
        // After a parse the two bytes go back into raw_, so a voltage can be entered by hand and
        // the next Calibrate uses it.
        if (mode == kModeParse)
            raw_[size_t(param)] = int16_t(cell[0] | cell[1] << 8);
        return v;
    }
    return TBlock::GetValue(mode, col, param, text);
}

int TCalSensIrrig857::Calibrate()
{
    // The bindings and reference points are part of this block's data, so they have to be loaded
    // before the first row is worked out.
    EnsureArchiveLoaded(*this);
    int n = 0;
    TBlock* state = StateOf(*this);
    for (int p = 1; p <= ParamCount; ++p) {
        const int s = SourceParam(p);
        if (s == 0)
            continue;
        if (Channel(*this, p) == 0) {
            // Code -1 stands for a sensor without a channel; the state block shows it as a message
            // instead of a number.
            SetRawWord(*this, s, -1);
            SetBound(*this, s, false);
            continue;
        }
        SetBound(*this, s, true);
        const int r = raw_[size_t(p)];
        // Values from -9 to -1 are failure codes and not voltages. They are handed on as they are,
        // and the row stays visible so that the failure can be seen.
        if (r >= -9 && r <= -1) {
            SetRawWord(*this, s, int16_t(r));
            continue;
        }
        const double u1 = Number(*this, 7, p);
        const double t1 = Number(*this, 8, p);
        const double u2 = Number(*this, 9, p);
        const double t2 = Number(*this, 10, p);
        // Two equal reference voltages give no slope and would divide by zero below, so the row
        // gets failure code -3.
        if (u2 == u1) {
            SetRawWord(*this, s, -3);
            continue;
        }
        // Straight line through the two reference points. With 400 mV for 0 and 2000 mV for 50, a
        // reading of 1200 mV gives 0 + 50 * 800 / 1600 = 25. Readings outside the two points are
        // extrapolated.
        const double v = t1 + (t2 - t1) * ((r - u1) / (u2 - u1));
        QString text = FormatFloat(u"0.##", v);
        if (state) {
            try {
                state->Value(kModeParse, 1, s, text);
                // Counts only values the state row accepted; unbound, failed and out-of-range
                // sensors are left out.
                ++n;
            } catch (const ConvertError&) {
                SetRawWord(*this, s, -4); // outside what the row can hold
            }
        }
    }
    RefreshSetGridBlock(this);
    return n;
}

// ---- Outputs ----

void TRegIrrig857::Init()
{
    ColCount = 11;
    ColStride = kOutputRowSize;
    DataSize = kOutputRows * kOutputRowSize;
    WriteLen = DataSize;
    FixedRows = 1;
    ShortName = Msg(226);
    Caption = Msg(227);
    Flags |= kBlockPortOutput;
    UseColumns(SharedColumns(kOutputColumns));
    ColDefCount = ColCount;
    BuildRows(kHotRegulator | kHotOutput, kOutputRows, kOutputRowSize, true);
    RegisterPortBlock(this);
    CreatePortStatusForm();
}

double TRegIrrig857::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const TColDef* cd = ColDef(col);
    const TParamDef* d = ParamDef(param);
    // Columns 2 to 4 show state rows relative to the output's own: for a regulator at state row 30
    // they are rows 30, 28 and 29. The other columns come from this block's image.
    if (param >= 1 && d && cd && col >= 2 && col <= 4 && cd->Index <= 0) {
        // Only regulators have the difference and position rows in front of them; for a plain
        // output those rows would belong to something else, so the cells stay blank.
        if (col > 2 && !(d->Flags & kHotRegulator)) {
            text.clear();
            return 0;
        }
        uint8_t m = mode;
        if (col == 2 && mode == kModeParse && !TryStrToInt(text.trimmed()))
            m = kModeFormat; // a text that is no integer reads instead
        return StateCell(*this, m, SourceParam(param) + cd->Index, text);
    }
    return TBlock::GetValue(mode, col, param, text);
}

int TRegIrrig857::UpdateOutputs()
{
    EnsureArchiveLoaded(*this);
    int n = 0;
    TBlock* state = StateOf(*this);
    for (int p = 1; p <= ParamCount; ++p) {
        const int s = SourceParam(p);
        if (s == 0 || !state)
            continue;
        QString t;
        // The numeric state is read, changed in one bit and written back, so the on, PWM and other
        // bits survive.
        const int v = int(RoundHalfEven(state->Value(kModeFormat, 1, s, t)));
        QString text;
        if (Channel(*this, p) == 0) {
            text = IntToStr(v | kOutUndefined);
            SetBound(*this, s, false);
        } else {
            text = IntToStr(v & ~kOutUndefined);
            SetBound(*this, s, true);
            // Counts bound outputs, whether or not the write below succeeds.
            ++n;
        }
        try {
            state->Value(kModeParse, 1, s, text);
        } catch (const ConvertError&) {
        }
    }
    RefreshSetGridBlock(this);
    return n;
}

// ---- PC archive ----

void TAchivePC857::Init()
{
    ColCount = 5;
    ColStride = 160;
    DataSize = 800;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = Msg(261);
    Caption = Msg(262);
    UseColumns(SharedColumns(kArchiveColumns));
    ColDefCount = ColCount;
    // No back link here: the archive picks the same sensor rows as the inputs block and would
    // overwrite the row numbers that block left in the state table.
    BuildRows(kHotSensor, 20, 20, false);
    Translatable = ParamCount;
}

// ---- Configuration ----

void TConfig857::Init()
{
    ParamCount = 9;
    ColCount = 1;
    ColStride = 86;
    DataSize = 86;
    WriteLen = 86;
    FixedRows = 1;
    ShortName = Msg(192);
    Caption = Msg(193);
    UseParams(SharedParams(kConfigParams));
    UseColumns(SharedColumns(kConfigColumns));
    ColDefCount = 1;
    Translatable = ParamCount;
}

void TConfig857::SaveToArchive()
{
    // The first configuration byte is also the owner's model, so it is copied before the base
    // class saves and the two agree from then on.
    if (Owner)
        Owner->Id.Model = GetByte(0);
    TBlock::SaveToArchive();
}

} // namespace vz::pcctl
