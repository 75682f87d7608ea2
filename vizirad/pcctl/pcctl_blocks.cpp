/*
 * Holds the greenhouse state as one table of 16-bit rows and drives it from setpoint programs and
 * from a strategy of corrections. The state block stands first in its view; the other blocks reach
 * it there, copy the row definitions they need and exchange values with it as text. The strategy
 * blocks keep no data of their own and work on the one shared strategy record. Set-up order
 * matters: the state block first, then the coefficient block, then the correction and calculation
 * blocks. At run time CalcSetpoints writes program values into the state and Calculate writes the
 * corrections.
 */
#include "vizirad/pcctl/pcctl_blocks.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/pcctl/pcctl_state_tables.h"
#include "vizirad/pcctl/pcctl_strategy_editor.h"
#include "vizirad/main/report_viewer.h"
#include "vizirad/main/set_grid.h"

#include "platform/chart/chart_model.h"
#include "platform/grid/grid_model.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cmath>

namespace vz::pcctl {

namespace {

constexpr ColSeed kHotColumns[] = {
    {"Значение", 0, "", 0, 0, 0, 0, 0},
    {"Функция", 0, "", 0, 0, 0, 0, 0},
};

// Program parameters; the record layout follows from the offsets.
constexpr ParamSeed kTimerParams[] = {
    {"Время начала действия программы (если 0 - прогр не активна)", 15, "час:мин", 0, 0, 0, 0, 0, 2},
    {"Тип старта", 20, "", 0, 657, 661, 0, 0, 4},
    {"Время старта", 15, "час:мин", 0, 0, 0, 0, 0, 0},
    {"Стратегия управления", 23, "", 0, -1, 0, 0, 0, 6},
    {"Держать температуру воздуха (если 0-прогр не активна)", 11, "°C", 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0x40},
    {"Держать влажность воздуха (если 0-то не управлять)", 11, "%", 0, 0, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0x40},
    {"Держать дефицит водяного пара ", 11, "г/м3", 0, 0, 0, 0, 0, 46},
    {"Температура вентиляции", 11, "°C", 0, 0, 0, 0, 0, 42},
    {"Держать концентрацию CO2 (если 0 - не управлять)", 13, "ppm", 0, 0, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0x40},
};

// One definition stands for the columns of all programs: Init sets ColDefCount to 1 but ColCount
// to kProgramCount.
constexpr ColSeed kTimerColumns[] = {{"Задание", 0, "", kProgramStride, 0, 0, 0, 0}};

// Columns of the coefficient table: caption, type, units, offset.
constexpr ColSeed kCoefColumns[] = {
    {"Влияние на температуру", 9, "+°C/10", 0},
    {"Влияние на влажность", 9, "+%/10", 480},
    {"Влияние на СО2", 9, "+%/10", 960},
    {"Влияние на свет", 9, "+%/10", 1440},
    {"Максимум", 11, "", 1920},
    {"Минимум", 11, "", 2400},
    {"Оптимум", 11, "", 2880},
    {"Важность оптимум", 9, "", 3360},
    {"Шаг", 9, "", 3840},
    {"Пауза", 13, "сек", 4320},
    {"Время реакции", 13, "сек", 4800},
};

constexpr ColSeed kHotStgColumns[] = {{"Значение", 0, "", 0, 0, 0, 0, 0}};

constexpr int32_t kRuleCellColor = 0xD0FFFF;

// Shared by the coefficient and the calculation block. TKoefStgBlock857::Init sets it and
// TCalcStgBlock857::Init cuts its rows to it, so while it is still 0 the calculation block would
// end up without rows.
int gKoefRowCount = 0;

// Relies on the state block being the first in the owner's list; another block in that place would
// make the links, copied rows and corrections refer to the wrong table. Gives nullptr for a block
// without an owner.
TBlock* StateBlock(const TBlock& b) { return b.Owner ? b.Owner->Blocks[0] : nullptr; }

// Reads column 1 of a state row as a number and drops the text. A missing state block or a
// parameter below 1 reads as 0, so callers cannot tell that from a real 0.
double StateValue(const TBlock& b, int param)
{
    TBlock* s = StateBlock(b);
    if (!s || param < 1)
        return 0;
    QString t;
    return s->Value(kModeFormat, 1, param, t);
}

// Goes through the row's own parser, so scaling and range checks of the state table apply.
// Failures are swallowed here, which lets a caller write a series of values without one bad value
// stopping the rest.
void WriteState(const TBlock& b, int param, const QString& text)
{
    TBlock* s = StateBlock(b);
    if (!s || param < 1)
        return;
    // Value takes its text by reference and may change it, so it gets a copy.
    QString t = text;
    try {
        s->Value(kModeParse, 1, param, t);
    } catch (const ConvertError&) {
        // A value the row cannot hold leaves the row as it was.
    }
}

// Converts a cell of the strategy record with the type of its column.
double StrategyCell(TBlock& b, int offset, uint8_t type, const QString& units, uint8_t mode,
                    int32_t col, int32_t param, QString& text)
{
    StrategyRecord& d = StrategyData();
    // A cell needs at least two bytes inside the record; an offset outside reads as 0, leaves the
    // text alone and writes nothing.
    if (offset < 0 || offset + 2 > kStrategySize)
        return 0;
    const TParamDef* def = b.ParamDef(param);
    // The span starts at the cell but runs to the end of the record, so a conversion can reach
    // past the cell's own bytes yet not past the record.
    std::span<uint8_t> cell(d.bytes.data() + offset, size_t(kStrategySize - offset));
    return ConvertValue(b, def ? def->Name : QString(), cell, type, mode, col, param, text, units);
}

} // namespace

// A cross-cast from the owner to a base that only some views have. A block without an owner gives
// nullptr as well, so callers check the result.
PcControllerFields* PcFields(const TBlock& block)
{
    return dynamic_cast<PcControllerFields*>(block.Owner);
}

int KoefRowCount() { return gKoefRowCount; }

// ---- THot857 ----

void THot857::Init()
{
    ParamCount = kHotParams;
    ColCount = 2;
    ColStride = kHotImageSize;
    DataSize = kHotImageSize;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = Msg(230);
    Caption = Msg(231);
    std::vector<TParamDef>& rows = SharedParams(Hot857Seed());
    // Rows are packed as 16-bit words in table order: parameter 1 lies at byte 0, parameter 5 at
    // byte 8. Inserting a row into the seed therefore moves the offset of each row after it.
    for (size_t p = 0; p < rows.size(); ++p)
        rows[p].Index = int16_t(2 * p);
    UseParams(rows);
    UseColumns(SharedColumns(kHotColumns));
    ColDefCount = 2;
}

// Bit 0x10 overrides the rest. Otherwise the bits add up from left to right: 0x0B (8 + 2 + 1)
// gives "No send PWM On", and 0 gives "Off".
QString OutputStateText(int v)
{
    if (v & 0x10)
        return QStringLiteral("Undef");
    QString t;
    if (v & 8)
        t += QStringLiteral("No send ");
    if (v & 2)
        t += QStringLiteral("PWM ");
    t += (v & 1) ? QStringLiteral("On") : QStringLiteral("Off");
    return t;
}

double THot857::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const TParamDef* def = ParamDef(param);
    if (param < 1 || col < 1 || !def)
        return TBlock::GetValue(mode, col, param, text);
    // A negative operand counts back from the current row, others are parameter numbers: in row
    // 10, -2 means row 8 and 2 means row 2.
    const auto operand = [&](int16_t op) { return op < 0 ? param + op : int(op); };
    // The second column only explains the row, so it returns 0 in any mode and stores nothing.
    // Later tests win: a sum or difference replaces "Regulator", which replaces "Sensor".
    if (col == 2) {
        text.clear();
        if (def->Flags & kHotSensor)
            text = QStringLiteral("Sensor");
        if (def->Flags & kHotRegulator)
            text = QStringLiteral("Regulator");
        if (def->Operation == 1 || def->Operation == 2) {
            const TParamDef* a = ParamDef(operand(def->OperandA));
            const TParamDef* b = ParamDef(operand(def->OperandB));
            text = (a ? a->Name : QString())
                   + (def->Operation == 1 ? QStringLiteral(" + ") : QStringLiteral(" - "))
                   + (b ? b->Name : QString());
        }
        return 0;
    }
    if (mode == kModeFormat && (def->Flags & kHotSensor)) {
        // Failure codes share the word with the measured value, so the raw word is looked at
        // before any scaling. Code -3 shows message 644 behind a slash; -1 has a colour of its
        // own, apart from the other codes.
        const int16_t raw = int16_t(GetWord(uint16_t(def->Index)));
        if (raw >= -9 && raw <= -1) {
            // A failed sensor has no value: no maximum over the zones counts it.
            text = QStringLiteral("/") + Msg(641 - raw);
            Cells().CellColor = raw == -1 ? 0xDDDDDD : 0xD0C8FF;
            Cells().CellNoData = 1;
            return 0;
        }
    }
    // Computed rows have their value worked out on each read. Parse mode passes by this branch and
    // goes to the base class like any plain row.
    if (def->Operation != 0 && mode != kModeParse) {
        QString ta;
        QString tb;
        const double a = Value(kModeFormat, col, operand(def->OperandA), ta);
        const double b = Value(kModeFormat, col, operand(def->OperandB), tb);
        double v = 0;
        switch (def->Operation) {
        case 1: v = a + b; break;
        case 2: v = a - b; break;
        case 4:
            // The climate functions take and return whole hundredths: 22.5 goes in as 2250, and a
            // result of 640 comes back as 6.4.
            v = HumidityDeficit(int32_t(RoundHalfEven(a * 100)), int32_t(RoundHalfEven(b * 100))) / 100.0;
            break;
        case 8:
            v = AbsHumidity(int32_t(RoundHalfEven(a * 100)), int32_t(RoundHalfEven(b * 100))) / 100.0;
            break;
        default: break;
        }
        // The result passes through a scratch cell, parsed in and formatted out, to get the row's
        // own number format and unit without touching the image. If the row's type cannot hold it,
        // the plain number is shown. The returned value stays unrounded either way.
        std::array<uint8_t, 16> scratch{};
        text = FloatToStr(v);
        try {
            ConvertValue(*this, def->Name, scratch, def->Format, kModeParse, col, param, text,
                         def->Unit);
            ConvertValue(*this, def->Name, scratch, def->Format, kModeFormat, col, param, text,
                         def->Unit);
        } catch (const ConvertError&) {
            text = FloatToStr(v);
        }
        return v;
    }
    const double v = TBlock::GetValue(mode, col, param, text);
    if (mode == kModeFormat && (def->Flags & (kHotRegulator | kHotOutput))) {
        const int s = int(v);
        text = OutputStateText(s);
        // Same precedence as in OutputStateText: an undefined output takes its colour before the
        // "No send" bit is looked at.
        if (s & 0x10)
            Cells().CellColor = 0xDDDDDD;
        else if (s & 8)
            Cells().CellColor = 0xD0C8FF;
    }
    return v;
}

void THot857::AddToTree(QStandardItemModel& tree)
{
    static const char* const kGroups[] = {"Обшие",  "Климат теплицы", "Обогрев",    "Фрамуги",
                                          "Voransis", "Экраны",        "Вентиляторы"};
    auto* root = new QStandardItem(Owner->DisplayName());
    root->setEditable(false);
    root->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
    // The first view added becomes the top node of the tree; views added later hang below it.
    if (tree.rowCount() > 0)
        tree.item(0)->appendRow(root);
    else
        tree.appendRow(root);
    QStandardItem* group = root;
    size_t nextGroup = 0;
    for (int p = 1; p <= ParamCount; ++p) {
        const TParamDef* d = ParamDef(p);
        if (!d)
            continue;
        // A row flagged as group start opens the next name in kGroups, so the order of flagged
        // rows in the state table must match the order of names. Rows before the first flag sit
        // directly under the view, and flags beyond the last name open no further group.
        if ((d->Flags & kHotGroup) && nextGroup < std::size(kGroups)) {
            group = new QStandardItem(QString::fromUtf8(kGroups[nextGroup++]));
            group->setEditable(false);
            group->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
            root->appendRow(group);
        }
        auto* node = new QStandardItem(d->Name);
        node->setEditable(false);
        node->setData(KindImageIndex(d->Kind), kTreeImageRole);
        // The parameter number goes into the high word, with 1 in the low word: parameter 3 gives
        // 0x00030001.
        node->setData(uint32_t(1) | uint32_t(uint16_t(p)) << 16, kTreeDataRole);
        group->appendRow(node);
    }
}

void THot857::SetWord(int32_t param, int16_t value)
{
    const TParamDef* def = ParamDef(param);
    std::span<uint8_t> img = Image();
    // An unknown parameter or a word that would not fit into the image is ignored without notice.
    if (!def || def->Index < 0 || size_t(def->Index) + 2 > img.size())
        return;
    // Low byte first, as in the rest of the image; -3 is stored as FD FF. No scaling or range
    // check takes place.
    img[size_t(def->Index)] = uint8_t(uint16_t(value));
    img[size_t(def->Index) + 1] = uint8_t(uint16_t(value) >> 8);
}

// ---- TTimer857 ----

void TTimer857::Init()
{
    ParamCount = 9;
    ColCount = kProgramCount;
    ColStride = kProgramStride;
    DataSize = kProgramImageSize;
    WriteLen = kProgramImageSize;
    FixedRows = 1;
    ShortName = Msg(223);
    Caption = Msg(224);
    UseParams(SharedParams(kTimerParams));
    UseColumns(SharedColumns(kTimerColumns));
    ColDefCount = 1;
    Translatable = ParamCount;
    // The k-th setpoint row of the programs feeds the k-th setpoint row of
    // the state block.
    links_.fill(0);
    std::vector<int> stateSetpoints;
    // The state block's rows are read here, so it must be initialised before this block; otherwise
    // no link is made and CalcSetpoints writes nothing.
    if (TBlock* s = StateBlock(*this)) {
        for (int p = 1; p <= s->ParamCount; ++p)
            if (const TParamDef* d = s->ParamDef(p); d && (d->Flags & kHotSetpoint))
                stateSetpoints.push_back(p);
    }
    size_t k = 0;
    // Pairing goes by order alone: the second flagged program row gets the second flagged state
    // row. Reordering setpoints in one table without the other would send a value to the wrong
    // target. Program rows left over keep link 0.
    for (int p = 1; p <= ParamCount && p < int(links_.size()); ++p) {
        const TParamDef* d = Params.at(p); // the counts are not applied yet
        if (d && (d->Flags & kHotSetpoint) && k < stateSetpoints.size())
            links_[size_t(p)] = stateSetpoints[k++];
    }
}

int TTimer857::LinkedStateParam(int programParam) const
{
    return programParam >= 1 && programParam < int(links_.size()) ? links_[size_t(programParam)] : 0;
}

double TTimer857::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (col < 1 || param < 1)
        return TBlock::GetValue(mode, col, param, text);
    const ProgramTable t(Image());
    // The start time is calculated from the nominal time, the start kind and today's sun times, so
    // text passed in is replaced. Minute 390 gives "06:30"; the base class then sees the text in
    // probe mode rather than parse mode.
    if (param == 3) {
        const auto minutes = [](TDateTime d) { return MinuteOfDay(d); };
        const int m = EffectiveStartMinute(t.NominalStart(col), t.Kind(col), minutes(SunRise()),
                                           minutes(SunSet()));
        text = QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
        return TBlock::GetValue(kModeProbe, col, param, text);
    }
    // The vapour deficit follows from the temperature and humidity of the same program, so raising
    // the temperature later changes the deficit shown while the stored humidity stays.
    if (param == 7) {
        const int temp = int(RoundHalfEven(t.Temperature(col) * 100));
        // A typed deficit is turned into the relative humidity that gives it at the program's
        // temperature, and that is stored in row 6. The climate functions work in hundredths, so
        // 20.5 degrees goes in as 2050.
        if (mode == kModeParse) {
            const double v = TBlock::GetValue(kModeProbe, col, param, text);
            const int rh = DeficitFromAbs(temp, int(RoundHalfEven(v * 100)));
            QString h = FloatToStr(rh / 100.0);
            return TBlock::GetValue(kModeParse, col, 6, h);
        }
        const int rh = int(RoundHalfEven(t.Humidity(col) * 100));
        text = FloatToStr(HumidityDeficit(temp, rh) / 100.0);
        return TBlock::GetValue(kModeProbe, col, param, text);
    }
    return TBlock::GetValue(mode, col, param, text);
}

void TTimer857::DrawPrograms(ChartModel& chart, int32_t param)
{
    Ctx().LastMessage.clear();
    // Parameters 5 to 8 are drawn as a line. Any other number, 9 included, falls back to 4 and
    // draws the bars.
    int p = param;
    if (p < 4 || p >= ParamCount)
        p = 4;
    const ProgramTable t(Image());
    const int sunrise = MinuteOfDay(SunRise());
    const int sunset = MinuteOfDay(SunSet());
    // Numbers outside 1 to kProgramCount give 0, the same as a program without a start.
    const auto start = [&](int l) {
        return l >= 1 && l <= kProgramCount
                   ? EffectiveStartMinute(t.NominalStart(l), t.Kind(l), sunrise, sunset)
                   : 0;
    };
    const auto value = [&](int l) {
        QString text;
        return Value(kModeFormat, l, p, text);
    };
    ChartSeries* bars = chart.SeriesAt(0);
    if (bars)
        bars->Clear();
    ChartSeries* line = p > 4 ? chart.SeriesAt(chart.Tag()) : nullptr;
    for (int l = 1; l <= kProgramCount; ++l) {
        const int s = start(l);
        // An effective start at minute 0 or a held temperature of 0 marks a program as not active,
        // so it gets neither a bar nor a point.
        if (s == 0 || t.SignedWord(l, kProgTemperature) == 0)
            continue;
        const bool nextHasStart = l < kProgramCount && start(l + 1) != 0;
        if (p == 4) {
            // The time axis is a fraction of the day. A program from 06:00 with the next one at
            // 12:00 spans 0.25 to 0.5; without a start in the directly following program the bar
            // runs to 1.0, the end of the day. Each program has its own height, 3 apart.
            if (bars)
                bars->AddBar(s / 1440.0, nextHasStart ? start(l + 1) / 1440.0 : 1.0, 3.0 * l,
                             Format(Msg(234), l));
        } else if (line) {
            if (nextHasStart || l == kProgramCount)
                line->AddXY(s / 1440.0, value(l));
            else
                line->AddXY(1.0, value(1));
        }
    }
}

int32_t TTimer857::CellSelected(int32_t, int32_t param, int32_t, int32_t, CellSelectContext& ctx)
{
    // The context carries the chart without its type, and the tag in Value tells that it is a
    // ForecastPanel. The cast is valid only after this test.
    if (ctx.Chart && ctx.Value == kForecastPanelTag) {
        if (ChartModel* chart = static_cast<ForecastPanel*>(ctx.Chart)->ChartTime)
            DrawPrograms(*chart, param);
    }
    return 1;
}

void TTimer857::CalcSetpoints(TDateTime time)
{
    const ProgramTable t(Image());
    // Blended values come with their program row number. Rows without a linked state row have
    // target 0 and are skipped.
    for (const SetpointValue& v : BlendSetpoints(t, MinuteOfDay(time))) {
        const int target = LinkedStateParam(v.programParam);
        if (target > 0)
            WriteState(*this, target, FloatToStr(v.value));
    }
}

// ---- Strategy blocks ----

void TStgBlockBase::BuildRows(uint32_t mask, int maxRows)
{
    // Cleared first, so that a repeated Init builds the list anew instead of adding to it. From
    // here on sources_ and the rows grow in step, because SourceParam finds a row's origin by
    // position.
    sources_.clear();
    std::vector<TParamDef> rows;
    TBlock* s = StateBlock(*this);
    if (s) {
        for (int p = 1; p <= s->ParamCount && int(rows.size()) < maxRows; ++p) {
            const TParamDef* d = s->ParamDef(p);
            // One shared bit is enough to take a row; the mask need not match in full.
            if (!d || !(d->Flags & mask))
                continue;
            TParamDef copy = *d;
            // The copy keeps the name, type and flags of the state row but gets its own offset:
            // the third copied row lies at 2 * kCellSize.
            copy.Index = int16_t(kCellSize * int(rows.size()));
            copy.AccW = 4;
            rows.push_back(copy);
            sources_.push_back(p);
        }
    }
    // The count is taken before the move below, after which the vector can no longer be relied on
    // for it.
    ParamCount = uint16_t(rows.size());
    Params = DefTable<TParamDef>::Owned(std::move(rows));
    ParamDefCount = ParamCount;
}

int TStgBlockBase::SourceParam(int row) const
{
    return row >= 1 && row <= int(sources_.size()) ? sources_[size_t(row - 1)] : 0;
}

// Pairs each row's name with its state parameter, which LayoutOf hands on for the strategy file.
std::vector<StrategyLayout::Row> TStgBlockBase::Rows() const
{
    std::vector<StrategyLayout::Row> out;
    for (int r = 1; r <= ParamCount; ++r)
        if (const TParamDef* d = ParamDef(r))
            out.push_back({d->Name, SourceParam(r)});
    return out;
}

void TStgBlockBase::PostRead() { RefreshSetGridBlock(this); }

void TKoefStgBlock857::Init()
{
    ColCount = kStrategyCols;
    ColStride = kStrategySize;
    // No image of its own: the cells lie in the shared strategy record, so this block has nothing
    // to read or write by itself.
    DataSize = 0;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = Msg(232);
    Caption = Msg(233);
    UseColumns(SharedColumns(kCoefColumns));
    ColDefCount = kStrategyCols;
    BuildRows(kHotCoefMask, kStrategyRows);
    // Must happen before the calculation block is initialised, which limits its rows to this
    // count.
    gKoefRowCount = ParamCount;
    // Resets the setpoint list that THotStgBlock857::Init fills; running this Init after that one
    // would leave the calculation frame without setpoints.
    if (PcControllerFields* f = PcFields(*this))
        f->SetpointCount = 0;
}

double TKoefStgBlock857::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const TParamDef* def = ParamDef(param);
    const TColDef* cd = ColDef(col);
    if (col < 1 || param < 1 || !def || !cd)
        return TBlock::GetValue(mode, col, param, text);
    // Rows without this flag have just the four influence columns. The further columns stay blank
    // and ignore input, since the branch returns before the record is touched.
    const bool coefRow = def->Flags & 0x8;
    if (!coefRow && col > 4) {
        text.clear();
        return 0;
    }
    // Cells are stored column by column: the column gives the base and the row the distance from
    // it. Row 2 of the third column lies at 960 + kCellSize.
    const int offset = def->Index + cd->Index;
    const double v = StrategyCell(*this, offset, cd->Format, cd->Unit, mode, col, param, text);
    // Marks cells that have rules attached. It is set after the conversion, so that the conversion
    // cannot replace the colour.
    if (StrategyData().Rules(offset) > 0)
        Cells().CellColor = kRuleCellColor;
    return v;
}

int32_t TKoefStgBlock857::CellSelected(int32_t col, int32_t param, int32_t, int32_t,
                                       CellSelectContext&)
{
    // CellOffset has to give the same place as the sum of row and column offset in GetValue, or
    // the editor would show the rules of another cell.
    StrategyEditor()->ShowCell(this, col, StrategyRecord::CellOffset(col, param), param);
    return kCellSelectedStrategy;
}

void THotStgBlock857::Init()
{
    ColCount = 1;
    ColStride = kStrategySize;
    DataSize = 0;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = QStringLiteral("Коррекция");
    Caption = QStringLiteral("Коррекция");
    UseColumns(SharedColumns(kHotStgColumns));
    ColDefCount = 1;
    BuildRows(kHotCorrection, kHotCells);
    PcControllerFields* f = PcFields(*this);
    if (f) {
        f->SetpointCount = 0;
        f->SetpointNames.clear();
    }
    // Setpoint rows met before the walk stopped head the calculation view.
    TBlock* s = StateBlock(*this);
    // The last state row that became a correction row bounds the search; with no correction rows
    // it is 0 and no setpoint is listed.
    const int last = sources_.empty() ? 0 : sources_.back();
    if (f && s) {
        for (int p = 1; p <= last; ++p) {
            const TParamDef* d = s->ParamDef(p);
            if (d && (d->Flags & kHotSetpoint) && f->SetpointCount < 6) {
                // The count is raised before use, so entries start at 1 and slot 0 stays free. Six
                // is the limit, as the array has seven slots. Names start at 0: SetpointNames[0]
                // belongs to SetpointParams[1].
                f->SetpointParams[size_t(++f->SetpointCount)] = p;
                f->SetpointNames.push_back(d->Name);
            }
        }
    }
}

double THotStgBlock857::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const TParamDef* def = ParamDef(param);
    if (col < 1 || param < 1 || !def)
        return TBlock::GetValue(mode, col, param, text);
    // These cells have an area of their own in the strategy record, starting at kHotCellsOffset.
    // With a single column, type and unit come from the row instead of the column.
    const int offset = kHotCellsOffset + def->Index;
    const double v = StrategyCell(*this, offset, def->Format, def->Unit, mode, col, param, text);
    if (StrategyData().Rules(offset) > 0)
        Cells().CellColor = kRuleCellColor;
    return v;
}

int32_t THotStgBlock857::CellSelected(int32_t, int32_t param, int32_t, int32_t,
                                      CellSelectContext&)
{
    StrategyEditor()->ShowCell(this, 1, StrategyRecord::HotCellOffset(param), param);
    return kCellSelectedStrategy;
}

void TCalcStgBlock857::Init()
{
    ColCount = kStrategyCols;
    ColStride = kStrategySize;
    DataSize = 0;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = QStringLiteral("Рассчет");
    Caption = QStringLiteral("Рассчет управления");
    UseColumns(SharedColumns(kCoefColumns));
    ColDefCount = kStrategyCols;
    // Same flags and limit as in the coefficient block, so that row k means the same record cells
    // in both tables.
    BuildRows(kHotCoefMask, kStrategyRows);
    ParamCount = uint16_t(std::min<int>(ParamCount, gKoefRowCount));
}

double TCalcStgBlock857::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const TParamDef* def = ParamDef(param);
    const TColDef* cd = ColDef(col);
    if (col < 1 || param < 1 || !def || !cd)
        return TBlock::GetValue(mode, col, param, text);
    const double v = StrategyCell(*this, def->Index + cd->Index, cd->Format, cd->Unit, mode, col,
                                  param, text);
    Cells().CellWriteLevel = 25;
    return v;
}

double TCalcStgBlock857::CellFactor(int cellOffset) const
{
    // The qualifier is needed: inside the class the plain name finds this member and not the free
    // function.
    return pcctl::CellFactor(StrategyData(), cellOffset,
                             [this](int p) { return StateValue(*this, p); });
}

void TCalcStgBlock857::Calculate()
{
    // The strategy code knows nothing of blocks; it gets two callbacks that read and write state
    // parameters by number. The inputs are whatever the state block holds at the time of the call.
    CalculateCorrections(
        StrategyData(), [this](int p) { return StateValue(*this, p); },
        [this](int p, const QString& t) { WriteState(*this, p, t); });
    // Nothing arrives from a port for this block, so it stamps its own time, marks itself valid
    // and calls PostRead to refresh the grid.
    DataTime = Clock::Now();
    SetValid(true);
    PostRead();
}

// ---- Calculation frame ----

void FillCalculationFrame(TCalcStgFrame& frame, TBlock& calcBlock)
{
    PcControllerFields* f = PcFields(calcBlock);
    TBlock* state = StateBlock(calcBlock);
    // Without the view's fields the count is 0, which also keeps the loop below from using the
    // null pointer.
    const int count = f ? std::clamp(f->SetpointCount, 0, 6) : 0;
    // A heading row, then one row per setpoint.
    static const std::pair<const char*, int> kHeads[] = {
        {"Параметр", 120}, {"По программе", 86}, {"Поправка", 56}, {"Держать", 56}, {"Измерено", 64}};
    GridModel& grid = frame.TaskGrid();
    grid.SetSize(5, count + 1);
    grid.SetFixedRows(1);
    for (int c = 1; c <= 5; ++c) {
        grid.SetText(c, 1, QString::fromUtf8(kHeads[c - 1].first));
        grid.SetColWidth(c, kHeads[c - 1].second);
    }
    for (int j = 1; j <= count; ++j) {
        const int sp = f->SetpointParams[size_t(j)];
        const TParamDef* d = state ? state->ParamDef(sp) : nullptr;
        grid.SetText(1, j + 1, d ? d->Name : QString());
        for (int c = 2; c <= 5; ++c) {
            QString text;
            // The four value columns are four state rows in sequence: a setpoint at row 12 shows
            // rows 12, 13, 14 and 15 as program, correction, held and measured. The state table
            // must keep these three rows right behind each setpoint.
            if (state)
                state->Value(kModeFormat, 1, sp + (c - 2), text);
            grid.SetText(c, j + 1, text);
        }
    }
    frame.StgNameL().setText(QStringLiteral("Стратегия: ") + StrategyData().Name());
    ChartSeries* points = frame.ResChart().SeriesAt(0);
    if (points) {
        points->Clear();
        points->AddXY(22, 75, QStringLiteral("Заданное"));
        points->AddXY(19, 85, QStringLiteral("Текущее"));
        points->AddXY(18, 80, QStringLiteral("Ожидаемое"));
        points->AddXY(21, 73, QStringLiteral("Рассчетное"));
    }
    frame.show();
}

TCalcStgFrame* CalculationFrame()
{
    // QPointer turns null when Qt deletes the frame along with its parent, so the next call builds
    // a new one instead of using a dangling pointer.
    static QPointer<TCalcStgFrame> frame;
    TFSetGrid* editor = TFSetGrid::Instance();
    QFrame* host = editor ? &editor->CalcStgFr() : nullptr;
    if (!frame) {
        frame = new TCalcStgFrame(host);
        if (host) {
            // A widget takes just one layout, so an existing one is kept. The new layout installs
            // itself in the host through its parent argument.
            if (!host->layout())
                new QVBoxLayout(host);
            host->layout()->addWidget(frame);
        }
    }
    // A child stays invisible while its parent is hidden, so the host is shown too.
    if (frame->parentWidget())
        frame->parentWidget()->show();
    return frame;
}

int32_t TCalcStgBlock857::CellSelected(int32_t, int32_t, int32_t, int32_t, CellSelectContext&)
{
    FillCalculationFrame(*CalculationFrame(), *this);
    return kCellSelectedStrategyCalc;
}

StrategyLayout LayoutOf(const TKoefStgBlock857& koef, const THotStgBlock857& hot)
{
    StrategyLayout l;
    l.coefRows = koef.Rows();
    l.hotRows = hot.Rows();
    TBlock* state = koef.Owner ? koef.Owner->Blocks[0] : nullptr;
    // The callback keeps a bare pointer to the state block, so the layout must not be used after
    // the view is gone. Unknown parameters give an empty name.
    l.paramName = [state](int p) {
        const TParamDef* d = state ? state->ParamDef(p) : nullptr;
        return d ? d->Name : QString();
    };
    return l;
}

} // namespace vz::pcctl
