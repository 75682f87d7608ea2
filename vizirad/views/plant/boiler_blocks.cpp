/*
 * Implements the data blocks of the boiler room and heat point views, most of which are windows on
 * one state image. The state block THotTP is polled from the controller, and its flat rows are
 * routed to the part blocks through a list of sections. After a poll it gathers the climate zones'
 * requests through the hooks in BoilerClimate(), stores them in the image, writes that range back
 * and then checks the controller's clock. The remaining blocks hold configuration, programs,
 * calibration and archives with images of their own. The two kinds of view differ in byte order,
 * column steps and offsets, so many methods branch on the heat point flag.
 */
#include "vizirad/views/plant/boiler_blocks.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/clock_question.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/view_base.h"
#include "vizirad/views/climate/climate_gather.h"
#include "vizirad/views/plant/boiler_tables.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vz::boiler {



namespace {

const ColSeed kBoilerColumn[] = {{.Name = "Котел"}};
const ColSeed kGroupColumn[] = {{.Name = "Группа"}};
const ColSeed kCollColumn[] = {{.Name = "Коллектор"}};
const ColSeed kHPColumn[] = {{.Name = "ГПУ"}};
const ColSeed kElGroupColumn[] = {{.Name = "Электрогруппа"}};
const ColSeed kBusColumn[] = {{.Name = "Шина"}};
const ColSeed kPanelColumn[] = {{.Name = "Щит"}};
const ColSeed kValueColumn[] = {{.Name = "Значение"}};
// One record serves the columns of the whole block, and its Index is the byte step from one column
// to the next: 49 here, the same as TBoilTimer's ColStride.
const ColSeed kProgramColumn[] = {{.Name = "Программа", .Index = 49}};
const ColSeed kLightProgramColumn[] = {{.Name = "Программа", .Index = 15}};
const ColSeed kBoilerPlanColumn[] = {{.Name = "Котел", .Index = 2}};
const ColSeed kFanColumn[] = {{.Name = "Вентилятор", .Index = 2}};
const ColSeed kBoardPlanColumn[] = {{.Name = "Щит"}};
const ColSeed kElGroupPlanColumn[] = {{.Name = "Группа", .Index = 2}};
const ColSeed kHPPlanColumn[] = {{.Name = "ГПУ", .Index = 2}};
const ColSeed kTravelColumn[] = {{.Name = "Время хода", .Format = 13, .Unit = "сек"}};
const ColSeed kArchiveColumn[] = {{.Name = "День", .Index = 162}};

// Index is the field's offset inside a 12-byte regulator record; RowRecordValue supplies the start
// of the record. Fields at 0, 2, 6 and 10 fill the 12 bytes.
const ColSeed kPIDColumns[] = {
    {.Name = "Время хода", .Format = 13, .Unit = "сек", .Index = 0},
    {.Name = "П-коэффициент", .Format = 28, .Unit = "% на 1", .Index = 2},
    {.Name = "И-коэффициент", .Format = 28, .Unit = "% на 1", .Index = 6},
    {.Name = "Тип выхода", .Format = 20, .Unit = "", .Index = 10, .Min = 399, .Max = 403},
};

// Offsets inside a 20-byte calibration record. The columns are shown in another order than the
// bytes lie: the input number is first on screen but at byte 16.
const ColSeed kCalIPCColumns[] = {
    {.Name = "Номер входа", .Format = 27, .Unit = "-вход", .Index = 16},
    {.Name = "Диапазон", .Format = 20, .Unit = "", .Index = 18, .Min = 372, .Max = 378},
    {.Name = "Эталон1", .Format = 28, .Index = 0},
    {.Name = "Напряжение1", .Format = 28, .Unit = "mV", .Index = 8},
    {.Name = "Эталон2", .Format = 28, .Index = 4},
    {.Name = "Напряжение2", .Format = 28, .Unit = "mV", .Index = 12},
};

// Rows 1..39 of the regulator table are the heat point's mechanisms.
constexpr int kMechanicRows = 39;
// The heating groups' "Состояние насоса": bit 0 of the group's pump byte,
// whose bit 7 holds the pump's mode.
constexpr int kPumpStateRow = 9;
// A distribution board's "Статус": bit 0 of the board's byte, whose bit 7
// holds the board's mode.
constexpr int kBoardStateRow = 1;
// Rows 1..6 of the equipment configuration count boilers, groups and the
// rest; the heat point keeps each count in one byte.
constexpr int kConfigCountRows = 6;
// Overrides the word type that the row table gives the count rows; see TBoilConfig::GetValue.
constexpr uint8_t kOneByteType = 4;
constexpr int kArchiveDayBytes = 162;
constexpr int kArchiveDays = 10;

// Header of an alias block over the state image.
void AliasHeader(TBlock& b, int rows, int cols, int writeLen, bool readLen, const char* shortName,
                 const char* caption)
{
    b.ParamCount = uint16_t(rows);
    b.ColCount = uint16_t(cols);
    // Stride and size both span the state image, so an alias row's offset counts from the start of
    // the image.
    b.ColStride = kHotImageSize;
    b.DataSize = kHotImageSize;
    b.WriteLen = uint16_t(writeLen);
    if (readLen)
        b.ReadLen = kHotReadLen;
    b.Flags |= kBlockAlias;
    b.ShortName = QString::fromUtf8(shortName);
    b.Caption = QString::fromUtf8(caption);
}

// Lets one column record stand for the block's columns; ColDefCount = 1 has to go with it.
void OneColumn(TBlock& b, std::span<const ColSeed> seed)
{
    b.UseColumns(SharedColumns(seed));
    b.ColDefCount = 1;
}

// Temporarily replaces a field for the length of one call.
template <class T>
class Swap {
public:
    // The old value is saved in the initialiser list, before the body overwrites the field.
    Swap(T& field, T value) : field_(field), old_(field) { field_ = value; }
    // The destructor also runs when a conversion throws, as parsing can with ConvertError, so a
    // changed stride or length doesn't outlive the call.
    ~Swap() { field_ = old_; }
    // A copy would put the old value back a second time, possibly over a newer one.
    Swap(const Swap&) = delete;
    Swap& operator=(const Swap&) = delete;

private:
    T& field_;
    T old_;
};

} // namespace

// ---- Colours ----

int32_t BoilerStatusColor(int status)
{
    // Codes 1, 2 and 3 have a colour each and 4 to 20 share one. Zero, negative and larger codes
    // return kKeepColor, which callers take as leave the cell as it is.
    switch (status) {
    case 1: return 0x18ADF5;
    case 2: return 0x8AE083;
    case 3: return 0xFFFF00;
    default: return status >= 4 && status <= 20 ? 0x0000FF : kKeepColor;
    }
}

int32_t LightGroupColor(int group)
{
    static const int32_t colors[10] = {0xBBF8FD, 0xFFFFCE, 0xBBFFBB, 0xFFC6FF, 0xBFBFFF,
                                       0xD6D6D6, 0x97CBFF, 0xFFBFBF, 0xFFC1FF, 0xC0DCC0};
    if (group < 1 || group > 20)
        return kKeepColor;
    // The ten colours repeat, so group 13 gets the colour of group 3: (13 - 1) % 10 = 2, the third
    // entry.
    return colors[(group - 1) % 10];
}

// Four combinations of mode and state: with the mode off a board gets a colour when it is on; with
// the mode set both states are coloured, in two shades. Values of zero or less count as off.
int32_t PanelStateColor(double mode, double state)
{
    if (mode <= 0)
        return state <= 0 ? kKeepColor : 0x11D206;
    return state <= 0 ? 0xABD1F3 : 0x1D82DC;
}

// ---- Flat rows ----

std::vector<HotSection> BoilerRoomSections()
{
    // The order here fixes the flat row numbers of the state block, so moving or resizing a
    // section shifts the rows after it.
    return {{HotPart::Boilers, kHotBoilerRows, kHotBoilers},
            {HotPart::Groups, kHotGroupRows, kHotGroups},
            {HotPart::Colls, kHotCollRows, kHotColls},
            {HotPart::HPs, kHotHPRows, kHotHPs},
            {HotPart::ElGroups, kHotElGroupRows, kHotElGroups},
            {HotPart::Bus, kHotBusRows, kHotBuses},
            {HotPart::Panels, kHotPanelRows, kHotPanels},
            {HotPart::Common, kHotCommonRows, 1},
            {HotPart::Mech, kHotMechRows, 1}};
}

// The heat point has three sections, and its boiler and group counts come from the caller. Parts
// not listed here give 0 from FirstHotRow.
std::vector<HotSection> HeatPointSections(int boilers, int groups)
{
    return {{HotPart::Boilers, kHotBoilerRows, boilers},
            {HotPart::Groups, kHotGroupRows, groups},
            {HotPart::Common, kHotCommonRows, 1}};
}

// Turns a flat row into part, column and row by taking off whole sections. With sections of 3 rows
// x 2 columns and 4 rows x 1, flat row 5 is column 2, row 2 of the first, 7 is row 1 of the
// second, and 11 gives nothing.
std::optional<HotRowRef> FindHotRow(const std::vector<HotSection>& sections, int flat)
{
    if (flat < 1)
        return std::nullopt;
    int f = flat;
    for (const HotSection& s : sections) {
        const int size = s.rows * s.cols;
        // An empty section has size 0 and f is at least 1 here, so it is passed over and the
        // division below can't meet zero rows.
        if (f <= size)
            return HotRowRef{s.part, (f - 1) / s.rows + 1, (f - 1) % s.rows + 1};
        f -= size;
    }
    return std::nullopt;
}

// Returns 0 for a part the view doesn't have, which can't be mistaken for a row because flat rows
// start at 1.
int FirstHotRow(const std::vector<HotSection>& sections, HotPart part)
{
    int first = 1;
    for (const HotSection& s : sections) {
        if (s.part == part)
            return first;
        first += s.rows * s.cols;
    }
    return 0;
}

int HotRowCount(const std::vector<HotSection>& sections)
{
    int n = 0;
    for (const HotSection& s : sections)
        n += s.rows * s.cols;
    return n;
}

bool BoilerClockDue(int pcMinute, int controllerMinute)
{
    // In the 15 minutes or so around midnight no correction is due, because minutes of the day
    // wrap: PC 5 and controller 1438 are 7 minutes apart, yet their difference is 1433.
    if (pcMinute < 15 || pcMinute > 1425)
        return false;
    // A gap of 15 minutes is already too much. With the controller at 600, PC minutes 586 to 614
    // agree, while 585 and 615 are due.
    return !(controllerMinute - 15 < pcMinute && pcMinute < controllerMinute + 15);
}

// ---- Distribution ----

DistributionLayout LayoutDistribution(const std::function<int(int board)>& groupOfBoard,
                                      const std::function<QString(int group)>& groupText,
                                      const std::function<QString(int board)>& boardText,
                                      const std::function<int32_t(int board)>& boardColor)
{
    // Column 1 holds the group and the boards follow from column 2. `cols` and `rows` run one
    // ahead of what has been filled, which is why 1 is taken off both at the end; without any
    // boards the result is 1 column and 0 rows.
    DistributionLayout out;
    int cols = 2;
    int rows = 1;
    int row = 1;
    for (int g = 1; g <= kHotElGroups; ++g) {
        const DistributionCell groupCell{1, row, groupText(g), LightGroupColor(g), g, 0};
        out.cells.push_back(groupCell);
        int col = 2;
        for (int b = 1; b <= kHotPanels; ++b) {
            // A board whose group number matches none of the groups gets no cell.
            if (groupOfBoard(b) != g)
                continue;
            out.cells.push_back({col, row, boardText(b), boardColor(b), 0, b});
            ++col;
            cols = std::max(cols, col);
            // The row is full after kBoardsPerRow boards. The next row opens at once with the
            // group's cell repeated, even if no further board follows.
            if (col > kBoardsPerRow + 1) {
                ++rows;
                ++row;
                DistributionCell again = groupCell;
                again.row = row;
                out.cells.push_back(again);
                col = 2;
            }
        }
        // The row moves on only if a board was placed on it. Otherwise the next group's cell gets
        // the same position later in the list, and after the last group such a leftover cell lies
        // beyond out.rows.
        if (col > 2) {
            ++rows;
            ++row;
        }
    }
    out.cols = cols - 1;
    out.rows = rows - 1;
    return out;
}

// ---- Climate link ----

BoilerClimateLink& BoilerClimate()
{
    // One object for the process, shared by the boiler views. Its hooks may be empty, so the code
    // here tests a hook before calling it.
    static BoilerClimateLink link;
    return link;
}

// Assigning a fresh object empties the hooks, so callers then gather nothing until they are set
// again.
void ResetBoilerClimate() { BoilerClimate() = {}; }

// The listed climate zones of the views whose state rows the gathering
// table knows; a view of another family (the lettuce line, the PC-hosted
// controller) asks for nothing a boiler gives and has no column.
std::vector<ClimateConsumer> GatheringConsumers()
{
    const BoilerClimateLink& link = BoilerClimate();
    std::vector<ClimateConsumer> out = link.Consumers ? link.Consumers() : std::vector<ClimateConsumer>{};
    // Entries without a view go first, so the code that takes this list can dereference c.view
    // without a test of its own.
    std::erase_if(out, [](const ClimateConsumer& c) {
        return !c.view || GatherTableOf(*c.view) == GatherTable::None;
    });
    return out;
}

// Reduces the view classes to the models the poll cycles tell apart; requests for heat, CO2 and
// power skip Other.
ClimateModel ClimateModelOf(const TFController& view)
{
    switch (ViewClassFor(view.Id)) {
    case ViewClass::TFClimat714: return ClimateModel::M714;
    case ViewClass::TFClimat863: return ClimateModel::M863;
    case ViewClass::TFClimat852S: return ClimateModel::M852S;
    case ViewClass::TFClimat852U: return ClimateModel::M852U;
    default: return ClimateModel::Other;
    }
}

// Returns null when the view has no such block, so callers must test the result before using it.
TBlock* BoilerParts::Part(HotPart part) const
{
    switch (part) {
    case HotPart::Boilers: return static_cast<TBlock*>(boilerBlock);
    case HotPart::Groups: return static_cast<TBlock*>(groupBlock);
    case HotPart::Colls: return static_cast<TBlock*>(collBlock);
    case HotPart::HPs: return static_cast<TBlock*>(hpBlock);
    case HotPart::ElGroups: return static_cast<TBlock*>(elGroupBlock);
    case HotPart::Bus: return static_cast<TBlock*>(busBlock);
    case HotPart::Panels: return static_cast<TBlock*>(panelBlock);
    case HotPart::Common: return static_cast<TBlock*>(commonBlock);
    case HotPart::Mech: return static_cast<TBlock*>(mechBlock);
    }
    return nullptr;
}

// Column 0 of a configuration row is its caption, which serves here as the name of a board or
// output. Without a configuration block the text is empty.
QString ConfigRowCaption(TFController& view, int row)
{
    QString text;
    if (view.ConfigBlock)
        view.ConfigBlock->GetValue(kModeFormat, 0, row, text);
    return text;
}

// ---- State block ----

THotTP::THotTP(TFController& owner, BoilerParts& parts) : TBlock(owner), parts_(parts) {}

void THotTP::Init()
{
    // Counted from the sections, so these must be filled in before Init runs.
    ParamCount = uint16_t(HotRowCount(parts_.sections));
    ColCount = 1;
    ColStride = kHotImageSize;
    DataSize = kHotImageSize;
    ReadLen = kHotReadLen;
    // The normal write length is one byte. The write-back and the clock correction raise it for a
    // single call through Swap.
    WriteLen = 1;
    ShortName = QStringLiteral("Котельная");
    Caption = QStringLiteral("Состояние котельной");
    AllowXml = 0;
}

void THotTP::PostRead()
{
    // A view with a data directory shows stored data, so nothing is gathered for it and nothing is
    // sent.
    if (!Owner->DataDir.isEmpty())
        return;
    if (parts_.heatPoint)
        HeatPointPollCycle();
    else
        BoilerRoomPollCycle();
}

// Resolves the flat row and passes the call to the part block with that block's own column and
// row. Row 0 is the heading, and a row without a part block gives empty text and 0.
double THotTP::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col != 0 ? QStringLiteral("Значение") + QString::number(col) : Owner->DisplayName();
        return 0;
    }
    const std::optional<HotRowRef> ref = FindHotRow(parts_.sections, param);
    TBlock* sub = ref ? parts_.Part(ref->part) : nullptr;
    if (!sub) {
        text.clear();
        return 0;
    }
    if (col != 0)
        return sub->GetValue(mode, ref->col, ref->row, text);
    // Column 0 asks for the caption of a flat row. Since the same row repeats for each boiler or
    // group, the part's column caption goes in front of it; the common and mechanism parts have
    // one column and need none.
    QString rowCaption;
    const double result = sub->GetValue(mode, 0, ref->row, rowCaption);
    if (ref->part == HotPart::Common || ref->part == HotPart::Mech) {
        text = rowCaption;
    } else {
        QString colCaption;
        sub->GetValue(kModeFormat, ref->col, 0, colCaption);
        text = colCaption + QLatin1Char(' ') + rowCaption;
    }
    return result;
}

uint8_t THotTP::ParamState(int32_t col, int32_t param)
{
    // Headings belong to no part block, so the cell state left by an earlier cell is cleared here.
    if (col == 0 || param == 0) {
        Cells().CellState = 0;
        return 0;
    }
    const std::optional<HotRowRef> ref = FindHotRow(parts_.sections, param);
    TBlock* sub = ref ? parts_.Part(ref->part) : nullptr;
    // State 2 means absent: the tree leaves such rows out. A row outside the sections counts as
    // absent too.
    if (!sub)
        return 2;
    const uint8_t state = sub->ParamState(ref->col, ref->row);
    // The row is hidden when its level is equal to the user's or higher, whatever state the part
    // block gave it.
    if (sub->ParamAccessLevel(ref->col, ref->row) >= Ctx().AccessLevel)
        return 2;
    return state;
}

// Adds a branch for this block, with a node for each part the view has and a leaf for each row
// that isn't absent. The pointer to the state block is kept in the items, not to the part, so a
// leaf's row number is a flat one.
void THotTP::AddToTree(QStandardItemModel& tree)
{
    struct Group {
        const char* name;
        HotPart part;
    };
    static const Group groups[] = {
        {"Общие данные", HotPart::Common},       {"Котлы", HotPart::Boilers},
        {"Группы отопления", HotPart::Groups},   {"Коллектора СО2", HotPart::Colls},
        {"Газопоршневые машины", HotPart::HPs},  {"Электрогруппы", HotPart::ElGroups},
        {"Электрические шины", HotPart::Bus},    {"Щиты досветки", HotPart::Panels},
        {"Исполнительные механизмы", HotPart::Mech},
    };
    auto* root = new QStandardItem(Owner->DisplayName());
    root->setEditable(false);
    root->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
    root->setData(kTreeImageBlock, kTreeImageRole);
    for (const Group& g : groups) {
        const int first = FirstHotRow(parts_.sections, g.part);
        if (first == 0)
            continue;
        auto* node = new QStandardItem(QString::fromUtf8(g.name));
        node->setEditable(false);
        node->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        int count = 0;
        for (const HotSection& s : parts_.sections)
            if (s.part == g.part)
                count = s.rows * s.cols;
        for (int row = first; row < first + count; ++row) {
            if (ParamState(1, row) == 2)
                continue;
            QString caption;
            GetValue(kModeFormat, 0, row, caption);
            auto* leaf = new QStandardItem(caption);
            leaf->setEditable(false);
            leaf->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
            leaf->setData(kTreeImageParam, kTreeImageRole);
            // The flat row goes into the high 16 bits and column 1 into the low ones: row 5
            // becomes 0x00050001.
            leaf->setData(uint32_t(row) << 16 | 1u, kTreeDataRole);
            node->appendRow(leaf);
        }
        if (node->rowCount() > 0)
            root->appendRow(node);
        else
            delete node;
    }
    // The branch goes under the tree's first top item if there is one, otherwise it becomes the
    // top item.
    if (tree.rowCount() > 0)
        tree.item(0)->appendRow(root);
    else
        tree.appendRow(root);
}

// The text is a climate cell as shown: an out-of-range value carries the
// codec's "? " mark, which is no part of the number. A text the row still
// cannot take leaves the row as it was, with a journal line when the row
// took its last text (not at every poll), and the poll cycle goes on to its
// write-back and clock check.
void THotTP::StoreGathered(TBlock& block, int32_t col, int32_t row, QString text)
{
    if (text.startsWith(QStringLiteral("? ")))
        text.remove(0, 2);
    // Value() takes the text by reference and may change it, so the journal needs this copy.
    const QString typed = text;
    const auto key = std::make_tuple(static_cast<const TBlock*>(&block), col, row);
    try {
        block.Value(kModeParse, col, row, text);
        // Accepting a text clears the mark, so the next refusal of this cell is journalled again.
        refused_.erase(key);
    } catch (const ConvertError&) {
        // insert() reports false when the cell was already marked refused, and the method then
        // stays silent.
        if (!refused_.insert(key).second)
            return;
        QString caption;
        block.CellCaption(col, row, caption);
        block.Owner->Log(caption + QStringLiteral(": запрос \"") + typed + QStringLiteral("\" не принят"),
                         kLogError);
    }
}

// The highest value of every requested quantity over the consumers read in
// the last six minutes, into the "Максимум" column (the PC's own words).
void THotTP::StoreClientMaxima(TBlock& clients, const std::vector<ClimateConsumer>& consumers)
{
    const TDateTime now = Clock::Now();
    clients.DataTime = now;
    for (int r = 1; r <= kHotClientRows; ++r) {
        // A start far below real readings, so negative values can win too. If no consumer gives
        // data, the text remains "0".
        double max = -22222222.0;
        QString best = QStringLiteral("0");
        // The consumers the block has a column for; a consumer without the
        // quantity, or whose row is absent, gives a cell without data.
        const int last = std::min(int(consumers.size()) + 1, int(clients.ColCount));
        for (int c = 2; c <= last; ++c) {
            QString t;
            const double v = clients.Value(kModeFormat, c, r, t);
            // Value() has just left these facts about the cell it converted, so they must be read
            // before another cell is asked for.
            const bool data = Cells().CellNoData != 1 && Cells().CellState != 2;
            const TBlock* state = consumers[size_t(c - 2)].view->Blocks[0];
            // Times are in days; times 1440 gives minutes. A block that was never read has
            // DataTime 0 and doesn't count.
            const bool fresh = state && state->DataTime != 0 && (now - state->DataTime) * 1440.0 < 6.0;
            if (data && fresh && v > max) {
                max = v;
                best = t;
            }
        }
        StoreGathered(clients, 1, r, best);
    }
}

// Gathers first, then writes back, then checks the clock, because the write-back sends what the
// gathering has just put into the image. The hooks take `text` and `max` by reference and carry
// the best value from one consumer to the next.
void THotTP::BoilerRoomPollCycle()
{
    BoilerClimateLink& link = BoilerClimate();
    const std::vector<ClimateConsumer> consumers = GatheringConsumers();
    TBlock* groups = static_cast<TBlock*>(parts_.groupBlock);
    TBlock* common = static_cast<TBlock*>(parts_.commonBlock);

    // Heating-water requests per group.
    if (groups)
        groups->SetValid(true);
    // The part blocks work on this block's image, so it is marked valid before requests are stored
    // through them.
    SetValid(true);
    if (!consumers.empty() && groups && link.MaxHeatDemand) {
        for (int g = 1; g <= kHotGroups; ++g) {
            double max = 0;
            QString text = QStringLiteral("0");
            for (const ClimateConsumer& c : consumers) {
                const ClimateModel model = ClimateModelOf(*c.view);
                if (model == ClimateModel::Other)
                    continue;
                const bool ok = link.MaxHeatDemand(*c.view, c.zone, g, text, max);
                // A maximum still at 0 after a 714 zone becomes -1; for the other models that
                // takes a false result as well. A negative maximum at the end means that the
                // group's row is left as read and not set to "0".
                if (model == ClimateModel::M714) {
                    if (max == 0)
                        max = -1;
                } else if (!ok && max == 0) {
                    max = -1;
                }
            }
            if (max >= 0)
                StoreGathered(*groups, g, 3, text);
        }
    }
    // CO2 requests per fan.
    if (!consumers.empty() && common) {
        for (int f = 1; f <= kHotCO2Fans; ++f) {
            double max = 0;
            QString text = QStringLiteral("0");
            for (const ClimateConsumer& c : consumers) {
                if (ClimateModelOf(*c.view) != ClimateModel::Other && link.MaxCO2Demand)
                    link.MaxCO2Demand(*c.view, c.zone, f, text, max);
            }
            // The fans' request rows start at 48, so fan 1 is row 47 + 1. Unlike the groups, a fan
            // nobody asks for is set to "0".
            StoreGathered(*common, 1, 47 + f, text);
        }
        common->SetValid(true);
    }
    // The consumers' maxima, as the heat point shows them; none without a
    // consumer's column.
    if (parts_.clientBlock) {
        // Without this flag the maximum column shows as empty. The test for more than one column
        // means a consumer can actually be displayed.
        parts_.clientBlock->Gathered = !consumers.empty() && parts_.clientBlock->ColCount > 1;
        if (parts_.clientBlock->Gathered)
            StoreClientMaxima(*parts_.clientBlock, consumers);
    }
    // Heat power asked by the greenhouses.
    if (!consumers.empty() && common) {
        double sum = 0;
        for (const ClimateConsumer& c : consumers) {
            if (ClimateModelOf(*c.view) != ClimateModel::Other && link.ZoneHeatPower)
                sum += link.ZoneHeatPower(*c.view, c.zone);
        }
        QString text = FloatToStr(sum);
        StoreGathered(*common, 1, 4, text);
    }
    // Write-back of bytes 6..42.
    if (IsValid()) {
        const std::span<uint8_t> image = Image();
        if (link.FreshSun) {
            // An empty result leaves bytes 41 and 42 as they were read. Otherwise the word goes in
            // low byte first: 300 is 0x012C, so byte 41 gets 0x2C and byte 42 gets 1.
            if (const std::optional<uint16_t> sun = link.FreshSun(Clock::Now())) {
                image[42] = uint8_t(*sun >> 8);
                image[41] = uint8_t(*sun & 0xFF);
            }
        }
        // 37 bytes from offset 6 end at byte 42. Bytes 0 to 5, the command and clock, stay out of
        // this write and are sent by CheckClock alone.
        Swap<uint16_t> len(WriteLen, 37);
        Services().Request(*this, kCmdWrite, 6, nullptr);
    }
    CheckClock();
}

// The heat point's version of the cycle: just the 714 zones are asked for heat, CO2 and power, the
// counts come from the view's configuration, and the range written back is different.
void THotTP::HeatPointPollCycle()
{
    BoilerClimateLink& link = BoilerClimate();
    const std::vector<ClimateConsumer> consumers = GatheringConsumers();
    TBlock* groups = static_cast<TBlock*>(parts_.groupBlock);
    TBlock* boilers = static_cast<TBlock*>(parts_.boilerBlock);
    TBlock* common = static_cast<TBlock*>(parts_.commonBlock);
    TBlock* clients = static_cast<TBlock*>(parts_.clientBlock);

    // Without consumers nothing is gathered and nothing written back; the
    // controller's own values, as read, are shown and archived all the same.
    if (consumers.empty()) {
        if (parts_.clientBlock) {
            parts_.clientBlock->Gathered = false;
            // Back to the maximum column alone, so columns of consumers that have gone don't
            // linger.
            parts_.clientBlock->ColCount = 1;
        }
        // The clock check is the last step of this cycle, so it isn't reached without consumers
        // either.
        return;
    }
    SetValid(false);
    for (int g = 1; g <= parts_.groups && groups; ++g) {
        double max = 0;
        QString text = QStringLiteral("0");
        for (const ClimateConsumer& c : consumers) {
            if (ClimateModelOf(*c.view) == ClimateModel::M714 && link.MaxHeatDemand)
                link.MaxHeatDemand(*c.view, c.zone, g, text, max);
        }
        // Stored even when nobody asks, as "0"; the boiler room keeps the value read in that case.
        StoreGathered(*groups, g, 3, text);
    }
    SetValid(true);

    if (clients) {
        parts_.clientBlock->Gathered = true;
        // Must come before StoreClientMaxima, which goes no further than ColCount: three consumers
        // need four columns.
        clients->ColCount = uint16_t(1 + consumers.size());
        StoreClientMaxima(*clients, consumers);
    }
    // CO2 per boiler: gathered, but the controller has no row for it.
    for (int b = 1; b <= parts_.boilers && boilers; ++b) {
        double max = 0;
        QString text = QStringLiteral("0");
        for (const ClimateConsumer& c : consumers) {
            if (ClimateModelOf(*c.view) == ClimateModel::M714 && link.MaxCO2Demand)
                link.MaxCO2Demand(*c.view, c.zone, b, text, max);
        }
        StoreGathered(*boilers, b, 47, text);
    }
    if (boilers)
        boilers->SetValid(true);
    if (common) {
        double sum = 0;
        for (const ClimateConsumer& c : consumers) {
            if (ClimateModelOf(*c.view) == ClimateModel::M714 && link.ZoneHeatPower)
                sum += link.ZoneHeatPower(*c.view, c.zone);
        }
        QString text = FloatToStr(sum);
        StoreGathered(*common, 1, 4, text);
    }
    if (IsValid()) {
        {
            // 34 bytes from offset 7 end at byte 40. The inner braces put WriteLen back before
            // CheckClock sets a length of its own.
            Swap<uint16_t> len(WriteLen, 34);
            Services().Request(*this, kCmdWrite, 7, nullptr);
        }
        CheckClock();
    }
}

// Compares the controller's clock, as last read, with the PC's and starts a correction when they
// are 15 minutes or more apart. It returns false when nothing is due; otherwise the result is that
// of CorrectClock.
bool THotTP::CheckClock()
{
    if (!Owner->DataDir.isEmpty())
        return false;
    // The correction fills bytes 0 to 5, so a shorter image can't be used.
    if (Image().size() < 6)
        return false;
    // Reads the image and the PC clock afresh at each call. The same test goes along as stillDue,
    // so a question answered late can be judged by the state at that time.
    const auto due = [this] {
        const std::span<uint8_t> image = Image();
        // The heat point sends the minute high byte first, the boiler room low byte first. 10:30
        // is minute 630 = 2 x 256 + 118, thus bytes 2, 118 or 118, 2.
        const int c = parts_.heatPoint ? image[1] * 256 + image[2] : image[2] * 256 + image[1];
        return BoilerClockDue(MinuteOfTheDay(Clock::Now()), c);
    };
    if (!due()) {
        // The clocks agree now, so a question still open from an earlier poll is withdrawn.
        DropClockQuestion(*Owner);
        return false;
    }
    ClockCorrection correction;
    correction.question = ClockSyncQuestion(Owner->DisplayName());
    correction.stillDue = due;
    correction.send = [this] {
        // The time is taken when the correction is sent, not when the question was put, so a slow
        // answer doesn't set an old time.
        const TDateTime now = Clock::Now();
        const int m = MinuteOfTheDay(now);
        const std::span<uint8_t> image = Image();
        image[0] = 128;
        // Besides the byte order of the minute, the date differs too: month then day for the heat
        // point, day then month for the boiler room.
        if (parts_.heatPoint) {
            image[1] = uint8_t(m / 256);
            image[2] = uint8_t(m % 256);
            image[3] = uint8_t(MonthOf(now));
            image[4] = uint8_t(DayOf(now));
        } else {
            image[1] = uint8_t(m % 256);
            image[2] = uint8_t(m / 256);
            image[3] = uint8_t(DayOf(now));
            image[4] = uint8_t(MonthOf(now));
        }
        // Gives the years since 2000 in one byte: 2026 + 48 = 2074, and 2074 % 256 = 26.
        image[5] = uint8_t((YearOf(now) + 48) % 256);
        // Command, minute, date and year take bytes 0 to 5; the length drops back once the write
        // has been requested.
        Swap<uint16_t> len(WriteLen, 6);
        WriteToController(nullptr);
    };
    // The heat point always asks.
    return CorrectClock(*Owner, parts_.heatPoint || !Ctx().Switches.mnAutoSynxTime,
                        std::move(correction));
}

// ---- Alias blocks ----

THotAlias::THotAlias(TFController& owner, BoilerParts& parts, HotPart part)
    : TBlock(owner), parts_(parts), part_(part)
{
}

// These three are the defaults a part block overrides as needed: 0 leaves the layout to the shared
// column record, kKeepColor leaves the colour and false leaves the caption to the base class.
int THotAlias::ColumnStep(int32_t) const { return 0; }
int32_t THotAlias::CellColorOf(int32_t, int32_t, double) const { return kKeepColor; }
bool THotAlias::ColumnCaptionOf(int32_t, QString&) const { return false; }

uint8_t THotAlias::LowByte(int pos, int32_t col) const
{
    // Words of the state image are low byte first.
    return GetByte(uint16_t(pos + 2 * (col - 1)));
}

double THotAlias::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // A part block that names its own columns is asked first, and its caption ends the call before
    // a value is converted.
    if (param == 0 && ColumnCaptionOf(col, text))
        return col;
    double result = 0;
    const int step = col >= 1 && param >= 1 ? ColumnStep(param) : 0;
    if (step > 0) {
        // The row's own step lays its columns out, not the shared column
        // record's step of its value type.
        Swap<uint16_t> stride(ColStride, uint16_t(step));
        // The column table is emptied for the call as well; otherwise its record would decide the
        // step instead of ColStride.
        Swap<DefTable<TColDef>> columns(ColDefs, {});
        result = TBlock::GetValue(mode, col, param, text);
    } else {
        result = TBlock::GetValue(mode, col, param, text);
    }
    if (col >= 1 && param >= 1) {
        // The colour is set after the base conversion and depends on the value or on the column's
        // status. With kKeepColor, whatever the conversion left stays.
        const int32_t color = CellColorOf(col, param, result);
        if (color != kKeepColor)
            Cells().CellColor = color;
    }
    return result;
}

void THotBoilers::Init()
{
    // The heat point shows as many columns as it has boilers, the boiler room a fixed number.
    AliasHeader(*this, kHotBoilerRows, parts_.heatPoint ? parts_.boilers : kHotBoilers, 1, true,
                "Котлы", "Состояние котлов");
    UseParams(SharedParams(HotBoilersRows()));
    // Without a column record the heat point relies on ColumnStep and ColumnCaptionOf, which in
    // turn do nothing for the boiler room.
    if (!parts_.heatPoint)
        OneColumn(*this, kBoilerColumn);
}

int THotBoilers::ColumnStep(int32_t param) const
{
    if (!parts_.heatPoint)
        return 0;
    // On the heat point rows 5 and 9 hold one byte a boiler and the others a word.
    return param == 5 || param == 9 ? 1 : 2;
}

int32_t THotBoilers::CellColorOf(int32_t col, int32_t, double) const
{
    // The row plays no part: a boiler's whole column takes the colour of its status word, which
    // starts at byte 1053 for the first boiler.
    return BoilerStatusColor(LowByte(1053, col));
}

bool THotBoilers::ColumnCaptionOf(int32_t col, QString& text) const
{
    if (!parts_.heatPoint)
        return false;
    text = col == 0 ? Owner->DisplayName() : QStringLiteral("Котел N") + QString::number(col);
    return true;
}

void THotGroups::Init()
{
    AliasHeader(*this, kHotGroupRows, parts_.heatPoint ? parts_.groups : kHotGroups, 0, false,
                "Теплогруппы", "Состояние тепловых групп");
    UseParams(SharedParams(HotGroupsRows()));
    if (!parts_.heatPoint)
        OneColumn(*this, kGroupColumn);
}

double THotGroups::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (parts_.heatPoint && IsValid())
        SetValid(true);
    return THotAlias::GetValue(mode, col, param, text);
}

int THotGroups::ColumnStep(int32_t param) const
{
    // The pumps' state bits lie one byte a group, in both views.
    if (!parts_.heatPoint)
        return param == kPumpStateRow ? 1 : 0;
    // On the heat point rows 2 to 6 are words, the rest single bytes.
    return param >= 2 && param <= 6 ? 2 : 1;
}

int32_t THotGroups::CellColorOf(int32_t col, int32_t, double) const
{
    // The heat point keeps the groups' status one byte per group.
    if (parts_.heatPoint)
        return BoilerStatusColor(GetByte(uint16_t(1197 + col - 1)));
    // The same base offset but another step: the status of group 3 is byte 1201 here and byte 1199
    // on the heat point.
    return BoilerStatusColor(LowByte(1197, col));
}

bool THotGroups::ColumnCaptionOf(int32_t col, QString& text) const
{
    if (!parts_.heatPoint)
        return false;
    text = col == 0 ? QStringLiteral("Группы отопления") : QStringLiteral("Группа") + QString::number(col);
    return true;
}

void THotColls::Init()
{
    AliasHeader(*this, kHotCollRows, kHotColls, 1, true, "Коллекторы", "Коллекторы тепла");
    UseParams(SharedParams(HotCollsRows()));
    OneColumn(*this, kCollColumn);
}

int32_t THotColls::CellColorOf(int32_t col, int32_t, double) const
{
    return LowByte(1345, col) != 0 ? 0x8AE083 : kKeepColor;
}

bool THotColls::ColumnCaptionOf(int32_t col, QString& text) const
{
    // The first two columns have names of their own, so numbering begins at column 3, which is
    // collector 1.
    switch (col) {
    case 0: text = QStringLiteral("Коллекторы"); break;
    case 1: text = QStringLiteral("Утилизация"); break;
    case 2: text = QStringLiteral("Без СО2"); break;
    default: text = QStringLiteral("Коллектор ") + QString::number(col - 2); break;
    }
    return true;
}

void THotHPs::Init()
{
    AliasHeader(*this, kHotHPRows, kHotHPs, 1, true, "ГПУ", "Состояние ГПУ");
    UseParams(SharedParams(HotHPsRows()));
    OneColumn(*this, kHPColumn);
}

int32_t THotHPs::CellColorOf(int32_t col, int32_t, double) const
{
    return BoilerStatusColor(LowByte(2841, col));
}

void THotElGroups::Init()
{
    AliasHeader(*this, kHotElGroupRows, kHotElGroups, 0, false, "Электрогруппы",
                "Состояние групп досветки");
    UseParams(SharedParams(HotElGroupsRows()));
    OneColumn(*this, kElGroupColumn);
}

int32_t THotElGroups::CellColorOf(int32_t col, int32_t, double) const
{
    return BoilerStatusColor(LowByte(2401, col));
}

void THotBus::Init()
{
    AliasHeader(*this, kHotBusRows, kHotBuses, 1, true, "Шины", "Электрические шины");
    UseParams(SharedParams(HotBusRows()));
    OneColumn(*this, kBusColumn);
}

int32_t THotBus::CellColorOf(int32_t col, int32_t, double) const
{
    return LowByte(2961, col) != 0 ? 0x8AE083 : kKeepColor;
}

bool THotBus::ColumnCaptionOf(int32_t col, QString& text) const
{
    switch (col) {
    case 0: text = QStringLiteral("Шины"); break;
    case 1: text = QStringLiteral("Сеть"); break;
    // Column 1 is the mains, so column 2 is bus 1.
    default: text = QStringLiteral("Шина ") + QString::number(col - 1); break;
    }
    return true;
}

void THotPanels::Init()
{
    AliasHeader(*this, kHotPanelRows, kHotPanels, 1, true, "Щиты", "Состояние щитов");
    UseParams(SharedParams(HotPanelsRows()));
    OneColumn(*this, kPanelColumn);
}

int THotPanels::ColumnStep(int32_t param) const
{
    // The boards' state bits lie one byte a board.
    return param == kBoardStateRow ? 1 : 0;
}

int32_t THotPanels::CellColorOf(int32_t col, int32_t, double) const
{
    // Bit 0 of the board's byte is its state. With one byte a board, board 3 is byte 157; the mode
    // in bit 7 doesn't affect the colour.
    return GetByte(uint16_t(155 + col - 1)) & 1 ? 0x8AE083 : kKeepColor;
}

bool THotPanels::ColumnCaptionOf(int32_t col, QString& text) const
{
    // Column 0 keeps the caption of the base class; the boards are named by their rows in the
    // configuration.
    if (col < 1)
        return false;
    text = ConfigRowCaption(*Owner, col + kBoardConfigRow);
    return true;
}

void TCommonHot::Init()
{
    AliasHeader(*this, kHotCommonRows, 1, 1, false, "Общие", "Общие");
    UseParams(SharedParams(CommonHotRows()));
    if (!parts_.heatPoint)
        OneColumn(*this, kValueColumn);
}

void THotAlarm::Init()
{
    AliasHeader(*this, kHotAlarmRows, 1, 1, false, "Аварии", "Аварии");
    UseParams(SharedParams(HotAlarmRows()));
    OneColumn(*this, kValueColumn);
}

double THotAlarm::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const double result = TBlock::GetValue(mode, col, param, text);
    if (col >= 1 && param >= 1) {
        // Here the cell's own value is the status code, not a separate word, so rows are coloured
        // independently. Rounding turns the converted double back into a code.
        const int32_t color = BoilerStatusColor(int(std::lround(result)));
        if (color != kKeepColor)
            Cells().CellColor = color;
    }
    return result;
}

void THotMech::Init()
{
    AliasHeader(*this, kHotMechRows, 1, 390, false, "Ввод-вывод", "Ввод-вывод");
    // The write starts right after the range that the boiler room's poll cycle sends back: 390
    // bytes from 43 end at byte 432.
    WriteOffset = 43;
    UseParams(SharedParams(HotMechRows()));
    OneColumn(*this, kValueColumn);
}

double THotMech::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const double result = TBlock::GetValue(mode, col, param, text);
    // These 300 rows come in pairs, mode then state, sharing one configuration caption. Rows 227
    // and 228 use configuration row 120, row 229 uses 121, and the last, 526, uses 269.
    if (col == 0 && param >= 227 && param <= 526) {
        text = ConfigRowCaption(*Owner, (param - 227) / 2 + 120) +
               (param % 2 == 1 ? QStringLiteral(" - режим") : QStringLiteral(" - состояние"));
    }
    return result;
}

THotClients::THotClients(TFController& owner, BoilerParts& parts) : TBlock(owner), parts_(parts) {}

void THotClients::Init()
{
    ParamCount = kHotClientRows;
    ColCount = 1;
    ColStride = kHotImageSize;
    DataSize = kHotImageSize;
    // The consumers' table is not written to the controller itself; its maximum column lies in the
    // state image.
    WriteLen = 0;
    Flags |= kBlockAlias;
    ShortName = QStringLiteral("Потребители");
    Caption = QStringLiteral("Запросы потребителей");
    AllowXml = 0;
    UseParams(SharedParams(HotClientsRows()));
}

namespace {

// The heading of consumer column `col` (2 on): the consumer's name and its
// zone with `between` them; "" past the consumers.
QString ConsumerHeading(const std::vector<ClimateConsumer>& consumers, int32_t col, QChar between)
{
    // `col` is tested first because the subtraction would turn negative and wrap to a huge size_t
    // for columns 0 and 1.
    if (col < 2 || size_t(col - 2) >= consumers.size())
        return {};
    const ClimateConsumer& c = consumers[size_t(col - 2)];
    QString zone;
    c.view->ColumnCaption(c.zone, 0, zone);
    return c.view->DisplayName() + between + zone;
}

} // namespace

// Column 1 is the maximum, kept in this block's image; columns from 2 on hold nothing of their own
// and are read straight from the consumer's state block.
double THotClients::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    CellFacts& f = Cells();
    f.CellWriteLevel = 50;
    // The list is fetched for each call, so headings and cells follow the zones listed at that
    // moment.
    const std::vector<ClimateConsumer> consumers = GatheringConsumers();
    if (param == 0) {
        if (col == 0)
            text = ShortName;
        else if (col == 1)
            text = QStringLiteral("Максимум");
        else
            text = ConsumerHeading(consumers, col, QLatin1Char(' '));
        return col;
    }
    // On a live view without gathered requests the maximum is shown empty. Parsing and probing
    // still go through, since StoreGathered enters the maxima in parse mode.
    if (col == 1 && Owner->DataDir.isEmpty() && !Gathered
        && !(mode & (kModeParse | kModeProbe))) {
        text.clear();
        return 0;
    }
    if (col <= 1) {
        const double result = TBlock::GetValue(mode, col, param, text);
        // Set again because the base conversion may have put the row's own level there.
        f.CellWriteLevel = 50;
        return result;
    }
    if (size_t(col - 2) >= consumers.size() || param > kHotClientRows) {
        text.clear();
        return 0;
    }
    const ClimateConsumer& c = consumers[size_t(col - 2)];
    TBlock* state = c.view->Blocks[0];
    if (!state) {
        text.clear();
        return 0;
    }
    // The consumer's own row of the quantity; none in its family, no data.
    const int32_t row = GatheredRow(*c.view, vz::Gathered(param - 1));
    if (row == 0) {
        text.clear();
        // StoreClientMaxima looks at this flag to leave out a consumer that lacks the quantity, so
        // the 0 returned isn't taken for a reading.
        f.CellNoData = 1;
        return 0;
    }
    // Converted in the consumer's own block, zone and row, so its cell facts, such as an absent
    // row, reach the caller.
    const double result = state->Value(mode, c.zone, row, text);
    // A family whose rows name no unit (the PC-hosted controller) shows
    // its value in the quantity's unit, as every other column does.
    const TParamDef* def = state->ParamDef(row);
    const QString unit = GatheredUnit(vz::Gathered(param - 1));
    if (mode == kModeFormat && def && def->Unit.isEmpty() && !unit.isEmpty() && !text.isEmpty()
        && f.CellNoData != 1)
        text += QLatin1Char(' ') + unit;
    f.CellWriteLevel = 50;
    return result;
}

QString THotClients::GridHeading(int32_t col, const QString& heading)
{
    if (col < 2)
        return heading;
    // The same heading as in row 0 but with a line break between name and zone. Columns past the
    // consumers keep the heading passed in.
    const QString text = ConsumerHeading(GatheringConsumers(), col, QLatin1Char('\n'));
    return text.isEmpty() ? heading : text;
}

// ---- Blocks with images of their own ----

TBoilConfig::TBoilConfig(TFController& owner, bool heatPoint) : TBlock(owner), heatPoint_(heatPoint)
{
}

void TBoilConfig::Init()
{
    ParamCount = 427;
    ColCount = 1;
    ColStride = 1;
    // The heat point's image is half as long as the boiler room's for the same 427 rows.
    DataSize = heatPoint_ ? 550 : 1100;
    WriteLen = DataSize;
    FixedRows = 1;
    ShortName = Msg(192);
    Caption = Msg(193);
    UseParams(SharedParams(BoilConfigRows()));
    if (!heatPoint_)
        OneColumn(*this, kValueColumn);
    Translatable = ParamCount;
}

double TBoilConfig::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // Applies to the heat point's count rows alone; anything else leaves `def` null and goes to
    // the base conversion.
    const TParamDef* def = heatPoint_ && col >= 1 && param >= 1 && param <= kConfigCountRows ? ParamDef(param)
                                                                                              : nullptr;
    // Starts at -1 so that a missing definition and a cell outside the image take the same way
    // out.
    const int64_t offset = def ? CellOffset(col, param) : -1;
    if (offset < 0 || offset >= int64_t(Image().size()))
        return TBlock::GetValue(mode, col, param, text);
    // The row's table type is a word's, the heat point's cell one byte.
    SelectCell(col, param);
    // Converts the cell as type 4 in place of the row's own type, so the byte after the count
    // isn't read as part of it. TBlock::GetValue isn't used on this path, which is why SelectCell
    // is called first.
    return ConvertValue(*this, def->Name, Image().subspan(size_t(offset)), kOneByteType, mode, col, param, text,
                        def->Unit);
}

void TControlM::Init()
{
    ParamCount = 61;
    ColCount = 1;
    ColStride = 200;
    DataSize = 200;
    WriteLen = 200;
    FixedRows = 1;
    ShortName = QStringLiteral("Параметры");
    Caption = QStringLiteral("Параметры управления");
    UseParams(SharedParams(ControlMRows()));
    OneColumn(*this, kValueColumn);
}

void TParamsPID::Init()
{
    ParamCount = 67;
    ColCount = 4;
    ColStride = 12;
    // 67 regulators of 12 bytes each.
    DataSize = 804;
    WriteLen = 804;
    FixedRows = 1;
    ShortName = QStringLiteral("Регуляторы");
    Caption = QStringLiteral("Параметры регуляторов");
    UseParams(SharedParams(ParamsPIDRows()));
    UseColumns(SharedColumns(kPIDColumns));
    ColDefCount = 4;
}

namespace {

// Runs the base conversion with the row's offset at (param - 1) x stride.
double RowRecordValue(TBlock& b, uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // For blocks whose rows are records and whose columns are fields. In TParamsPID, row 3 starts
    // at 2 x 12 = 24, and column 2, with offset 2 in its record, is read at byte 26.
    TParamDef* def = b.ParamDef(param);
    if (col < 1 || param < 1 || !def)
        return b.TBlock::GetValue(mode, col, param, text);
    // Computed from ColStride, so it must come before the next line sets the stride to zero.
    Swap<int16_t> index(def->Index, int16_t((param - 1) * b.ColStride));
    // The record's start is already in the index; a stride left in place would add a step per
    // column on top of the field's offset.
    Swap<uint16_t> stride(b.ColStride, uint16_t(0));
    // The qualified call goes to the base class. A virtual call would come back to the override
    // that called this function.
    return b.TBlock::GetValue(mode, col, param, text);
}

} // namespace

double TParamsPID::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    return RowRecordValue(*this, mode, col, param, text);
}

void TCalSensBoilIPC::Init()
{
    ParamCount = 122;
    ColCount = 6;
    ColStride = 20;
    // 122 records of 20 bytes use 2440 of the 2800 bytes; the block is read and written at its
    // full size.
    DataSize = 2800;
    WriteLen = 2800;
    FixedRows = 0;
    ShortName = QStringLiteral("Калибровки");
    Caption = QStringLiteral("Калибровка датчиков");
    UseParams(SharedParams(CalSensBoilRows()));
    UseColumns(SharedColumns(kCalIPCColumns));
    ColDefCount = 6;
}

double TCalSensBoilIPC::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    return RowRecordValue(*this, mode, col, param, text);
}

void TBoilTimer::Init()
{
    ParamCount = 32;
    ColCount = 10;
    ColStride = 49;
    // Ten programs of 49 bytes.
    DataSize = 490;
    WriteLen = 490;
    FixedRows = 1;
    ShortName = QStringLiteral("Задание котельной");
    Caption = QStringLiteral("Программа котельной");
    UseParams(SharedParams(BoilTimerRows()));
    OneColumn(*this, kProgramColumn);
}

void TElTimer::Init()
{
    ParamCount = 7;
    ColCount = 40;
    ColStride = 15;
    // Forty programs of 15 bytes.
    DataSize = 600;
    WriteLen = 600;
    FixedRows = 1;
    ShortName = QStringLiteral("Задание света");
    Caption = QStringLiteral("Программа досвечивания");
    UseParams(SharedParams(ElTimerRows()));
    OneColumn(*this, kLightProgramColumn);
}

double TElTimer::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const double result = TBlock::GetValue(mode, col, param, text);
    if (col >= 1)
        Cells().CellColor = RampColor(GetByte(uint16_t(15 * (col - 1) + 4)), param);
    return result;
}

void TBoilerPlan::Init()
{
    ParamCount = 10;
    ColCount = 6;
    // The stride is the whole image; the step between boilers is the 2 in kBoilerPlanColumn. Ten
    // rows of six words make the 120 bytes.
    ColStride = 120;
    DataSize = 120;
    WriteLen = 120;
    FixedRows = 1;
    ShortName = QStringLiteral("План котлов");
    Caption = QStringLiteral("Конфигурация котлов");
    UseParams(SharedParams(BoilerPlanRows()));
    OneColumn(*this, kBoilerPlanColumn);
}

void TCOPlan::Init()
{
    ParamCount = 4;
    ColCount = 6;
    // Four rows of six words.
    ColStride = 48;
    DataSize = 48;
    WriteLen = 48;
    FixedRows = 1;
    ShortName = QStringLiteral("План СО2");
    Caption = QStringLiteral("Конфигурация СО2");
    UseParams(SharedParams(COPlanRows()));
    OneColumn(*this, kFanColumn);
}

void TPanelPlan::Init()
{
    ParamCount = 5;
    ColCount = kHotPanels;
    ColStride = 1500;
    DataSize = 1500;
    WriteLen = 1500;
    FixedRows = 1;
    ShortName = QStringLiteral("План щитов");
    Caption = QStringLiteral("Конфигурация щитов");
    UseParams(SharedParams(PanelPlanRows()));
    OneColumn(*this, kBoardPlanColumn);
}

double TPanelPlan::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const double result = TBlock::GetValue(mode, col, param, text);
    // Replaces the heading the base class gave with the board's configured name, as THotPanels
    // does.
    if (param == 0 && col >= 1)
        text = ConfigRowCaption(*Owner, col + kBoardConfigRow);
    return result;
}

void TElGroupPlan::Init()
{
    ParamCount = 5;
    // Room for 20 groups: a larger Id2 shows 20 columns.
    ColCount = uint16_t(std::clamp<int>(Owner->Id.Id2, 1, kHotElGroups));
    ColStride = 200;
    DataSize = 200;
    WriteLen = 200;
    FixedRows = 1;
    ShortName = QStringLiteral("План электро");
    Caption = QStringLiteral("Конфигурация электрогрупп");
    UseParams(SharedParams(ElGroupPlanRows()));
    OneColumn(*this, kElGroupPlanColumn);
}

void THPPlan::Init()
{
    ParamCount = 5;
    ColCount = kHotHPs;
    ColStride = 100;
    DataSize = 100;
    WriteLen = 100;
    FixedRows = 1;
    ShortName = QStringLiteral("План ГПУ");
    Caption = QStringLiteral("Конфигурация ГПУ");
    UseParams(SharedParams(HPPlanRows()));
    OneColumn(*this, kHPPlanColumn);
}

void TBoilArx::Init()
{
    ParamCount = 51;
    ColCount = kArchiveDays;
    ColStride = kArchiveDayBytes;
    // Ten day records of 162 bytes. TBoilArxPC holds one such record and copies it out of this
    // layout.
    DataSize = kArchiveDayBytes * kArchiveDays;
    WriteLen = 1;
    FixedRows = 1;
    Flags |= kBlockNoChart;
    ShortName = QStringLiteral("Архив");
    Caption = QStringLiteral("Архив котельной");
    UseParams(SharedParams(BoilArxRows()));
    OneColumn(*this, kArchiveColumn);
}

void TBoilArxPC::Init()
{
    ParamCount = 51;
    ColCount = 1;
    ColStride = kArchiveDayBytes;
    DataSize = kArchiveDayBytes;
    WriteLen = 0;
    FixedRows = 1;
    Flags |= 128;
    ShortName = Msg(206);
    Caption = QStringLiteral("Архив котельной в ПК");
    UseParams(SharedParams(BoilArxRows()));
}

// Fills the PC archive with the finished days it doesn't have yet, taken from the controller
// archive saved in source_, and returns how many were stored.
int TBoilArxPC::UpdateDaily(TDateTime now)
{
    // Runs at most once per calendar day, from 01:00 on, and not for a view that shows stored
    // data.
    if (!Owner->DataDir.isEmpty() || DateOf(now) == DateOf(LastRun) || MinuteOfTheDay(now) < 60)
        return 0;
    // Noted before the work starts, so a run that finds nothing isn't repeated on the same day.
    LastRun = now;
    // The hourglass while the archive is built, whatever ends it.
    struct Hourglass {
        // An override cursor needs a GUI application; under a plain QCoreApplication this is false
        // and the cursor is left alone.
        const bool shown = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        Hourglass()
        {
            if (shown)
                QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        }
        ~Hourglass()
        {
            if (shown)
                QGuiApplication::restoreOverrideCursor();
        }
    } hourglass;
    const BoilerClimateLink& link = BoilerClimate();
    const OperationScope operation(
        [&] {
            if (link.ShowTopMessage)
                link.ShowTopMessage(Msg(531));
        },
        [&] {
            if (link.HideTopMessage)
                link.HideTopMessage();
        });
    int saved = 0;
    CoreServices& services = Services();
    // The source archive is read into a working copy of its block.
    const BlockReadScope working(source_);
    if (services.LoadArchived(source_, kArchiveFirst, now)) {
        // A source record reaches ten days back, so the search starts 11 days before the first
        // record found.
        TDateTime d = source_.DataTime - (kArchiveDays + 1);
        // If the PC archive has entries already, the work goes on from the day after the last one.
        if (services.LoadArchived(*this, kArchiveLast, now))
            d = DataTime + 1;
        // FillDay compares days of the year without the year, so the search doesn't go back past 1
        // January.
        d = std::max(d, EncodeDate(YearOf(now), 1, 1));
        // Today is left out because its record is still growing. FillDay can also end the loop by
        // moving `d` to now.
        while (DateOf(d) < DateOf(now)) {
            if (FillDay(d, now)) {
                SaveToArchive();
                ++saved;
            }
            d += 1;
        }
    }
    return saved;
}

// Searches the source records from day `d` on for that day's entry with the most hours and copies
// it into this block. `d` is changed only when the source has no more records.
bool TBoilArxPC::FillDay(TDateTime& d, TDateTime now)
{
    // An entry must cover more than two hours to count; after that the bar rises with each better
    // one, and of equal ones the first stays.
    double best = 2.0;
    bool found = false;
    bool any = false;
    const RecordReader read = reader_ ? reader_ : RecordReader([](TBlock& b, TDateTime date) {
        return ReadNextArchived(b, date);
    });
    const int day = DayOfTheYear(d);
    while (read(source_, d)) {
        any = true;
        // With ten days in a record, one dated more than 12 days after `d` can't hold that day. It
        // still counts for `any`, since it shows that the archive goes on.
        if (source_.DataTime > d + 12)
            continue;
        const std::span<uint8_t> from = source_.Image();
        for (int c = 1; c <= kArchiveDays; ++c) {
            QString text;
            const double date = source_.TBlock::GetValue(kModeFormat, c, 1, text);
            // Row 1 of a column is its date, and 0 marks an empty one.
            if (date == 0 || DayOfTheYear(date) != day)
                continue;
            const double hours = source_.TBlock::GetValue(kModeFormat, c, 2, text);
            if (hours <= best)
                continue;
            // Column 3 starts at 2 x 162 = 324; the test below skips a column that a short image
            // doesn't hold in full.
            const size_t at = size_t(c - 1) * kArchiveDayBytes;
            if (at + kArchiveDayBytes > from.size())
                continue;
            std::copy_n(from.begin() + ptrdiff_t(at), kArchiveDayBytes, Image().begin());
            // Dates the record 23:59 of its day, one minute before midnight, so it still belongs
            // to that day.
            DataTime = DateOf(d) + 1 - 1.0 / 1440;
            SetValid(true);
            best = hours;
            found = true;
        }
    }
    if (!any) {
        // Nothing was read from `d` on, so later days would find nothing either; moving `d` to now
        // ends the caller's loop.
        d = now;
        return false;
    }
    return found;
}

// ---- Heat point's own blocks ----

QString SensorCodeText(std::span<const uint8_t> bytes)
{
    // Writes up to eight bytes as three-digit numbers joined by dashes, so 40 and 5 become
    // "040-005". The last dash is cut off, and empty input gives empty text.
    QString text;
    for (size_t i = 0; i < 8 && i < bytes.size(); ++i)
        text += Format(u"%3.3d-", int(bytes[i]));
    if (text.endsWith(QLatin1Char('-')))
        text.chop(1);
    return text;
}

// Takes exactly eight numbers from 0 to 255, with spaces around them allowed. They are collected
// first and copied at the end, so a bad part leaves the bytes untouched.
bool ParseSensorCode(const QString& text, std::span<uint8_t> bytes)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 8 || bytes.size() < 8)
        return false;
    uint8_t values[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        const int v = parts[i].trimmed().toInt(&ok);
        if (!ok || v < 0 || v > 255)
            return false;
        values[i] = uint8_t(v);
    }
    std::copy_n(values, 8, bytes.begin());
    return true;
}

void TCalSensBoil::Init()
{
    ParamCount = 122;
    ColCount = 6;
    ColStride = 1400;
    DataSize = 1400;
    WriteLen = 1400;
    FixedRows = 1;
    ShortName = QStringLiteral("Калибровки");
    Caption = QStringLiteral("Калибровка датчиков");
    UseParams(SharedParams(CalSensBoilRows()));
}

// Reads a 10-byte sensor record whose meaning depends on its last byte, the input number. Up to
// 32, bytes 0 to 7 hold two reference values and two voltages; above 32 they hold the sensor's
// code, and the calibration columns are empty.
double TCalSensBoil::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    static const char* const captions[] = {"Номер входа", "Эталон1",     "Напряжение1",
                                           "Эталон2",     "Напряжение2", "Код датчика"};
    if (param == 0) {
        text = col == 0 ? Owner->DisplayName()
                        : col <= 6 ? QString::fromUtf8(captions[col - 1]) : QString();
        return col;
    }
    TParamDef* def = ParamDef(param);
    if (col == 0 || !def)
        return TBlock::GetValue(mode, col, param, text);
    const std::span<uint8_t> image = Image();
    const int at = def->Index;
    // Converts `type` at byte `pos` of the image.
    auto convert = [&](int pos, uint8_t type, const QString& units) {
        Swap<int16_t> index(def->Index, int16_t(pos));
        Swap<uint8_t> format(def->Format, type);
        Swap<QString> unit(def->Unit, units);
        Swap<uint16_t> stride(ColStride, uint16_t(0));
        return TBlock::GetValue(mode, 1, param, text);
    };
    // The last row isn't a sensor record but a single value, shown in column 1.
    if (param == ParamCount) {
        if (col == 1)
            return convert(at, 13, def->Unit);
        text.clear();
        return 0;
    }
    // The record's ten bytes must lie inside the image, since byte at + 9 is read directly below.
    if (at + 10 > int(image.size())) {
        text.clear();
        return 0;
    }
    if (col == 1)
        return convert(at + 9, 4, QString());
    const bool code = image[size_t(at) + 9] > 32;
    if (code) {
        if (col != 6) {
            text.clear();
            return 0;
        }
        const std::span<uint8_t> bytes = image.subspan(size_t(at), 8);
        // A code that can't be parsed leaves the bytes alone, and the next line then puts the
        // stored code back into the text.
        if (mode == kModeParse)
            ParseSensorCode(text, bytes);
        text = SensorCodeText(bytes);
        // This path bypasses the base conversion, so the cell's access levels are set here from
        // the row.
        Cells().CellReadLevel = def->AccR;
        Cells().CellWriteLevel = def->AccW;
        return 0;
    }
    const QString units = def->Unit;
    // The columns pair a reference with its voltage, but the record holds both references first,
    // at 0 and 2, and then the voltages, at 4 and 6.
    switch (col) {
    case 2: return convert(at, def->Format, units);
    case 3: return convert(at + 4, 13, QStringLiteral("мВ"));
    case 4: return convert(at + 2, def->Format, units);
    case 5: return convert(at + 6, 13, QStringLiteral("мВ"));
    default: text.clear(); return 0;
    }
}

void TTimer::Init()
{
    ParamCount = 32;
    ColCount = 10;
    ColStride = 49;
    DataSize = 490;
    WriteLen = 490;
    FixedRows = 1;
    ShortName = QStringLiteral("Задание");
    Caption = QStringLiteral("Программа котельной");
    UseParams(SharedParams(BoilTimerRows()));
}

double TTimer::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // This block has no column record to take a heading from, unlike TBoilTimer with the same rows
    // and sizes, so it is made here.
    if (param == 0 && col >= 1) {
        text = QStringLiteral("Программа ") + QString::number(col);
        return col;
    }
    return TBlock::GetValue(mode, col, param, text);
}

void TMechanic::Init()
{
    ParamCount = kMechanicRows;
    ColCount = 1;
    ColStride = 6;
    // 39 mechanisms of 6 bytes; one field, the travel time at the start of the record, is shown.
    DataSize = 234;
    WriteLen = 234;
    FixedRows = 1;
    ShortName = QStringLiteral("Механизмы");
    Caption = QStringLiteral("Параметры механизмов");
    // The regulators' row table is reused. Its rows go beyond 39, which is why GetValue refuses
    // higher ones.
    UseParams(SharedParams(ParamsPIDRows()));
    UseColumns(SharedColumns(kTravelColumn));
    ColDefCount = 1;
}

double TMechanic::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param > kMechanicRows) {
        text.clear();
        return 0;
    }
    // Row 2 is read at byte 6, since the stride here is 6 and not the 12 of TParamsPID.
    return RowRecordValue(*this, mode, col, param, text);
}

void TControl::Init()
{
    // The same 61 rows over 200 bytes as in TControlM, but without its column record.
    ParamCount = 61;
    ColCount = 1;
    ColStride = 200;
    DataSize = 200;
    WriteLen = 200;
    FixedRows = 1;
    ShortName = QStringLiteral("Параметры");
    Caption = QStringLiteral("Параметры управления");
    UseParams(SharedParams(ControlMRows()));
}

} // namespace vz::boiler
