/*
 * Turns constant seed arrays into record tables that blocks can share, and gives TBlock its common
 * behaviour: an image of bytes plus tables that say where each row and column lies in it and how
 * to read it. Create prepares a block and must run for the state block before its aliases, because
 * they take over its buffers. A cell is read through Value, which resets the shared CellFacts and
 * asks ParamState about the configuration; GetValue then finds the bytes with CellOffset and hands
 * them to the codec. Reads and writes either go to the link as requests or, for blocks with no
 * controller behind them, are settled from the archive.
 */
#include "vizirad/core/block.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/climate_math.h"

#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/core/typed_edits.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"

#include <QFile>
#include <QStandardItemModel>

#include <algorithm>
#include <map>
#include <utility>

namespace vz {

// ---- Records from seeds ----

TParamDef MakeParamDef(const ParamSeed& s)
{
    TParamDef d;
    // Texts are decoded first and cut afterwards, so the limit counts UTF-16 units and not UTF-8
    // bytes: a Cyrillic letter uses up one unit, not two.
    d.Name = QString::fromUtf8(s.Name).left(kParamNameMax);
    d.Format = s.Format;
    d.Unit = QString::fromUtf8(s.Unit).left(kUnitMax);
    d.Kind = s.Kind;
    d.Min = s.Min;
    d.Max = s.Max;
    d.Def = s.Def;
    d.Condition = s.Condition;
    d.Index = s.Index;
    d.Color = s.Color;
    d.Cfg = s.Cfg;
    d.Tag = s.Tag;
    d.AccR = s.AccR;
    d.AccW = s.AccW;
    d.Flags = s.Flags;
    d.OperandA = s.OperandA;
    d.Operation = s.Operation;
    d.OperandB = s.OperandB;
    return d;
}

TColDef MakeColDef(const ColSeed& s)
{
    TColDef d;
    d.Name = QString::fromUtf8(s.Name).left(kColNameMax);
    d.Format = s.Format;
    d.Unit = QString::fromUtf8(s.Unit).left(kUnitMax);
    d.Index = s.Index;
    d.Cfg = s.Cfg;
    d.Kind = s.Kind;
    d.Min = s.Min;
    d.Max = s.Max;
    return d;
}

TAnalyzerItem MakeAnalyzerItem(const AnalyzerSeed& s)
{
    TAnalyzerItem d;
    d.Text = QString::fromUtf8(s.Text).left(kAnalyzerTextMax);
    d.YPos = s.YPos;
    d.Category = s.Category;
    d.Param = s.Param;
    d.Compare = s.Compare;
    d.Threshold = s.Threshold;
    d.Color = s.Color;
    d.VoiceId = QString::fromUtf8(s.VoiceId).left(kVoiceIdMax);
    d.Circuit = s.Circuit;
    return d;
}

// ---- Shared class tables ----

namespace {

// Overloads under one name let SharedTables::fill convert a seed without knowing its type.
TParamDef Make(const ParamSeed& s) { return MakeParamDef(s); }
TColDef Make(const ColSeed& s) { return MakeColDef(s); }
TAnalyzerItem Make(const AnalyzerSeed& s) { return MakeAnalyzerItem(s); }

// One mutable table per seed array. The vectors are never destroyed while
// the program runs, so blocks may keep pointing at them.
template <class Rec, class Seed>
class SharedTables {
public:
    // The key is the address and length of the seed array, not its content, so two arrays with
    // equal rows get separate tables. Blocks that pass the same array share one vector, and a
    // change made through one of them shows in the others.
    std::vector<Rec>& get(std::span<const Seed> seed)
    {
        const Key key{seed.data(), seed.size()};
        auto it = tables_.find(key);
        if (it == tables_.end()) {
            auto rows = std::make_unique<std::vector<Rec>>();
            fill(*rows, seed);
            it = tables_.emplace(key, Entry{seed, std::move(rows)}).first;
        }
        return *it->second.rows;
    }

    // Refills each vector in place instead of replacing it, so references handed out by get stay
    // good while edits to the rows are lost.
    void reset()
    {
        for (auto& [key, entry] : tables_)
            fill(*entry.rows, entry.seed);
    }

private:
    using Key = std::pair<const void*, size_t>;
    // The seed span is kept for reset, so the seed array has to live as long as the table. The
    // vector sits behind a pointer of its own, which keeps its address fixed whatever happens to
    // the map.
    struct Entry {
        std::span<const Seed> seed;
        std::unique_ptr<std::vector<Rec>> rows;
    };
    std::map<Key, Entry> tables_;

    static void fill(std::vector<Rec>& rows, std::span<const Seed> seed)
    {
        rows.clear();
        rows.reserve(seed.size());
        for (const Seed& s : seed)
            rows.push_back(Make(s));
    }
};

SharedTables<TParamDef, ParamSeed>& ParamTables()
{
    static SharedTables<TParamDef, ParamSeed> t;
    return t;
}

SharedTables<TColDef, ColSeed>& ColumnTables()
{
    static SharedTables<TColDef, ColSeed> t;
    return t;
}

SharedTables<TAnalyzerItem, AnalyzerSeed>& AnalyzerTables()
{
    static SharedTables<TAnalyzerItem, AnalyzerSeed> t;
    return t;
}

// Width of one column's cell when a shared column record derives the
// stride from the value type.
int SharedColumnWidth(uint8_t type)
{
    switch (type) {
    case 4:
    case 10:
    case 20:
        return 1;
    case 28:
        return 4;
    default:
        return 2;
    }
}

// Sets InCodec for the lifetime of the guard, also when the codec throws.
class InCodecGuard {
public:
    InCodecGuard() { Cells().InCodec = 1; }
    ~InCodecGuard() { Cells().InCodec = 0; }
    InCodecGuard(const InCodecGuard&) = delete;
    InCodecGuard& operator=(const InCodecGuard&) = delete;
};

// kOutside is the text of a cell or column that has no place in the block; kNoTable that of a
// block without a parameter table or a row without a record.
const QString kOutside = QStringLiteral("-");
const QString kNoTable = QStringLiteral("!!");

} // namespace

std::vector<TParamDef>& SharedParams(std::span<const ParamSeed> seed)
{
    return ParamTables().get(seed);
}

std::vector<TColDef>& SharedColumns(std::span<const ColSeed> seed)
{
    return ColumnTables().get(seed);
}

std::vector<TAnalyzerItem>& SharedAnalyzers(std::span<const AnalyzerSeed> seed)
{
    return AnalyzerTables().get(seed);
}

void ResetSharedTables()
{
    ParamTables().reset();
    ColumnTables().reset();
    AnalyzerTables().reset();
}

// ---- Tree nodes ----

TBlock* TreeNodeBlock(const QStandardItem& item)
{
    // The role carries a TBlock pointer through void*, so it must be stored from a TBlock* and not
    // from a pointer to a derived class. An item without the role gives nullptr.
    return static_cast<TBlock*>(item.data(kTreeBlockRole).value<void*>());
}

TBlock* TreeLeafBlock(const QStandardItem& item)
{
    // Parameter nodes carry no block of their own, so the search climbs from the item itself to
    // the first ancestor that does, a column node or the block's node.
    for (const QStandardItem* n = &item; n; n = n->parent())
        if (TBlock* block = TreeNodeBlock(*n))
            return block;
    return nullptr;
}

int TreeNodeImage(const QStandardItem& item)
{
    // Checking validity first keeps a node without an image (-1) apart from one whose image number
    // is 0.
    const QVariant v = item.data(kTreeImageRole);
    return v.isValid() ? v.toInt() : -1;
}

uint32_t TreeNodeData(const QStandardItem& item) { return item.data(kTreeDataRole).toUInt(); }

// ---- TBlock ----

TBlock::TBlock(TFController& owner) : Owner(&owner) {}

TBlock::~TBlock()
{
    // Line threads must never meet a freed block: leave their registry
    // before the buffers go.
    if (Flags & (kBlockPortOutput | kBlockPortInput))
        UnregisterPortBlock(this);
    // A later block at the same address must not inherit this one's trends.
    ForgetTrends(this);
    // What the operator typed into it and has not sent goes with it.
    ForgetTypedEdits(this);
    ForgetOperatorIntents(*this);
    DropShownRecords(*this);
}

// Sets defaults, lets Init and then the XML definition change them, and only afterwards derives
// lengths and counts, since those depend on the final DataSize, ParamCount and ColCount. Buffers
// come last for the same reason. Moving a derived step before Init would fix it to values that are
// not yet settled.
void TBlock::Create()
{
    Valid = 0;
    DataTime = 0;
    ArchiveRecNo = 0;
    ArchiveRecCount = 1;
    FixedRows = 1;
    HeadRows = 1;
    ReadLen = 0;
    Flags = 0;
    Params.reset();
    ColDefs.reset();
    SubTable.reset();
    AnalyzerItems.reset();
    ParamDefCount = ColDefCount = SubCount = SubShown = SubSelected = AnalyzerCount = 0;
    WriteOffset = 0;
    Translatable = 0;
    AllowXml = 1;

    Init();

    if (AllowXml && Owner->XmlDescription)
        Services().LoadXmlDefinition(*this);

    // A read length of 0 means the whole image. WriteLen gets no such default: 0 there marks a
    // block the link never writes, and both ReadFromController and WriteToController test for it.
    if (ReadLen == 0)
        ReadLen = DataSize;
    // Init may leave a count at 0 to say that the table covers every row or column. A count it
    // sets itself is kept: ColDefCount 1 with ColCount 4 makes that one record describe all four
    // columns.
    if (Params && ParamDefCount == 0)
        ParamDefCount = ParamCount;
    if (ColDefs && ColDefCount == 0)
        ColDefCount = ColCount;

    TBlock* state = Owner->Blocks[0];
    // An alias holds the same buffers as the state block, not copies, so a change through either
    // is seen by both. If the state block is created again it gets new buffers, and its aliases
    // keep the old ones until their own Create runs.
    if (IsAlias() && state && state != this) {
        data_ = state->data_;
        shadow_ = state->shadow_;
    } else if (DataSize > 0) {
        data_ = std::make_shared<std::vector<uint8_t>>(size_t(DataSize) + 5, uint8_t(0));
        shadow_ = std::make_shared<std::vector<uint8_t>>(size_t(DataSize) + 5, uint8_t(0));
        ClearData();
    }

    if (!Owner->XmlDescription)
        Services().LoadAnalyzer(*this);
}

std::span<uint8_t> TBlock::Data() const
{
    return data_ ? std::span<uint8_t>(*data_) : std::span<uint8_t>();
}

// The buffer is 5 bytes longer than DataSize, and only the first DataSize bytes are the image:
// with DataSize 100, Data spans 105 bytes and Image 100. Without a buffer the span is empty.
std::span<uint8_t> TBlock::Image() const
{
    const std::span<uint8_t> all = Data();
    return all.first(std::min<size_t>(DataSize, all.size()));
}

std::span<uint8_t> TBlock::Shadow() const
{
    return shadow_ ? std::span<uint8_t>(*shadow_) : std::span<uint8_t>();
}

// While BytesInPlace has swapped the buffer, Image shows the bytes laid over it; this still
// reaches the buffer that was put aside.
std::span<uint8_t> TBlock::SharedImage() const
{
    if (!sharedAside_)
        return Image();
    const std::span<uint8_t> all(*sharedAside_);
    return all.first(std::min<size_t>(DataSize, all.size()));
}

namespace {

std::vector<const TBlock*>& BlocksInPlace()
{
    static std::vector<const TBlock*> blocks;
    return blocks;
}

} // namespace

// Swaps the block's buffer pointer for one holding the given bytes. Other blocks sharing the image
// keep their own pointer and do not see them. The bytes must match the full buffer length, the 5
// extra ones included; otherwise nothing is swapped and the destructor does nothing.
BytesInPlace::BytesInPlace(TBlock& block, std::vector<uint8_t> bytes) : block_(block)
{
    if (!block.data_ || bytes.size() != block.data_->size())
        return;
    WatchEventsWhileCopyIn();
    const bool nested = block.sharedAside_ != nullptr;
    // A nested overlay remembers its starting bytes so that its end can tell what was changed. The
    // copy has to be taken before the bytes are moved into the buffer below.
    if (nested)
        start_ = bytes;
    outer_ = std::exchange(block.data_, std::make_shared<std::vector<uint8_t>>(std::move(bytes)));
    if (!nested)
        block.sharedAside_ = outer_;
    in_ = true;
    BlocksInPlace().push_back(&block);
}

// Puts the earlier buffer back. Overlays of one block must end in the reverse order of their
// start, because each restores the pointer it found.
BytesInPlace::~BytesInPlace()
{
    if (!in_)
        return;
    const std::shared_ptr<std::vector<uint8_t>> inner = std::exchange(block_.data_, outer_);
    // When the buffer restored is the one put aside, this was the outermost overlay: its bytes are
    // dropped and the image takes nothing from them. An inner overlay passes its changes on to the
    // one around it.
    if (block_.sharedAside_ == outer_) {
        block_.sharedAside_ = nullptr;
    } else if (inner && outer_) {
        // The outer bytes take what changed in these.
        std::vector<uint8_t>& to = *outer_;
        for (size_t k = 0; k < to.size() && k < inner->size() && k < start_.size(); ++k) {
            // The merge works bit by bit, so flags sharing a byte do not overwrite each other.
            // With a start of 0x0F and an end of 0x1F only bit 0x10 changed; an outer byte of 0x83
            // becomes 0x93 and keeps its other bits.
            const auto changed = uint8_t((*inner)[k] ^ start_[k]);
            to[k] = uint8_t((to[k] & ~changed) | ((*inner)[k] & changed));
        }
    }
    auto& blocks = BlocksInPlace();
    // A block can be listed once for each nested overlay, so the newest entry is looked for from
    // the back. For a reverse iterator, next(it).base() is the forward iterator to the same
    // element.
    if (const auto it = std::find(blocks.rbegin(), blocks.rend(), &block_); it != blocks.rend())
        blocks.erase(std::next(it).base());
}

const TBlock* BlockWithBytesInPlace() { return BlocksInPlace().empty() ? nullptr : BlocksInPlace().back(); }

// ---- Slots ----

void TBlock::Init() {}
void TBlock::PostRead() {}
void TBlock::AfterArchiveRead() {}

// Serves four kinds of cell: row 0 with column 0 is the block's title, the rest of row 0 holds
// column captions, column 0 holds row names, and the remaining cells are values from the image.
// Captions return the column number and row names return the row's Tag, which AddToTree relies on.
double TBlock::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    double result = col;
    if (!Params) {
        text = kNoTable;
        return result;
    }
    const bool selected = SelectCell(col, param);

    if (param == 0) {
        if (col == 0) {
            const TColDef* sub = SubSelected > 0 ? SubDef(SubSelected) : nullptr;
            text = sub ? sub->Name : Owner->DisplayName() + QLatin1Char('-') + Caption;
        } else if (ColDefs) {
            if (ColumnPerRecord()) {
                const TColDef* cd = ColDef(col);
                text = cd ? cd->Name : kOutside;
            } else {
                // One record serves several columns here, so the number tells them apart: a record
                // named "Circuit" gives "Circuit 3" for column 3.
                const TColDef* cd = ColDef(1);
                text = cd ? cd->Name + QLatin1Char(' ') + QString::number(col) : kOutside;
            }
        } else if (ColCount == 1) {
            text = Msg(57);
        } else {
            Owner->ColumnCaption(col, param, text);
        }
        return result;
    }

    // A row without a record (beyond the table, or a number the block class
    // was meant to handle itself) is never read.
    const TParamDef* def = ParamDef(param);
    if (!def) {
        text = kNoTable;
        return 0;
    }
    // With a full table SelectCell has loaded the cell's type and units;
    // otherwise the row's own record says them.
    CellFacts& f = Cells();
    const uint8_t type = selected ? f.CellType : def->Format;
    const QString units = selected ? f.CellUnits : def->Unit;

    if (col == 0) {
        // A row name goes through the codec with an empty span, as there are no image bytes behind
        // it.
        InCodecGuard guard;
        ConvertValue(*this, def->Name, {}, type, mode, col, param, text, units);
        return def->Tag;
    }

    int64_t offset = CellOffset(col, param);
    // Index counts two-byte words in this case, so index 5 starts at byte 10.
    if (offset >= 0 && IsConfigWordAddressed())
        offset *= 2;
    const std::span<uint8_t> image = Image();
    const int width = CellByteWidth(type, Owner->SwapBytes != 0);
    // The whole cell must fit, not just its first byte: in an image of 100 bytes a two-byte cell
    // may start at 98 but not at 99.
    if (offset < 0 || offset + width > int64_t(image.size())) {
        text = kOutside;
        return 0;
    }
    InCodecGuard guard;
    return ConvertValue(*this, def->Name, image.subspan(size_t(offset)), type, mode, col, param,
                        text, units);
}

// Adds the column's share to the row's Index; -1 means a record is missing. For a row at 10 and
// column 3, a column record of its own with Index 40 gives 50. A shared record with Index 6 gives
// 10 + 6 * 2 = 22, and with Index 0 the width follows the row's type, so type 28 gives 10 + 4 * 2
// = 18. The result is in units of Index; GetValue doubles it for a word-addressed configuration
// block.
int64_t TBlock::CellOffset(int32_t col, int32_t param) const
{
    const TParamDef* def = ParamDef(param);
    if (!def)
        return -1;
    int64_t offset = def->Index;
    if (col > 0 && ColDefs) {
        if (ColumnPerRecord()) {
            const TColDef* cd = ColDef(col);
            if (!cd)
                return -1;
            offset += cd->Index;
        } else {
            const TColDef* shared = ColDef(1);
            if (!shared)
                return -1;
            if (shared->Index > 0)
                offset += int64_t(shared->Index) * (col - 1);
            else
                offset += int64_t(col - 1) * SharedColumnWidth(def->Format);
        }
        // The sub-table shifts the cell only in blocks with column records. SubShown decides this,
        // while the title in GetValue follows SubSelected.
        if (SubShown > 0) {
            const TColDef* sub = SubDef(SubShown);
            if (!sub)
                return -1;
            offset += sub->Index;
        }
    } else {
        offset += int64_t(col - 1) * ColStride;
    }
    return offset;
}

bool TBlock::IsConfigWordAddressed() const
{
    return Owner->ConfigBlock == this && Owner->SwapBytes && !Owner->ConfigByValue;
}

// False means there is no item for this index. An invalid block answers index 1 with a single "no
// data" style row in state 7 and the other indexes with false, so a caller counting up gets just
// that row.
bool TBlock::AnalyzerItem(int32_t col, int32_t index, int32_t& state, int32_t& yPos,
                          int32_t& color, QString& text)
{
    const bool valid = IsValid();
    if (index == 1 && !valid) {
        state = 7;
        color = 255;
        yPos = 30;
        text = Msg(48);
        return true;
    }
    const TAnalyzerItem* item = AnalyzerDef(index);
    if (!item || !valid) {
        state = -1;
        yPos = 0;
        return false;
    }
    // Copies: Value below may run code that changes the shared table.
    const TAnalyzerItem it = *item;
    QString caption;
    Owner->ColumnCaption(col, it.Param, caption);
    text = caption + QLatin1Char(' ') + it.Text;
    yPos = it.YPos;
    // Later columns move up by 2 each so their marks do not cover one another: 30 becomes 26 for
    // column 3. A position of 0 stays 0.
    if (yPos != 0 && col > 1)
        yPos -= 2 * (col - 1);
    color = it.Color;
    QString cell;
    const double value = Value(kModeFormat, col, it.Param, cell);
    // Value must have run before this test, because it sets CellState for this cell. A row the
    // configuration switches off (state 2) does not fire, whatever its value. The voice is
    // requested on each call that finds the condition met.
    if (CompareValues(it.Compare, value, it.Threshold) && Cells().CellState != 2) {
        state = it.Category;
        Services().PlayVoice(it.VoiceId);
    } else {
        state = 0;
        yPos = 0;
    }
    return true;
}

// True means the write was taken on, not that the controller has it. The callback runs here only
// for a block kept on the PC; for a link write it is handed to the request, and on the refusals it
// is not called.
bool TBlock::WriteToController(TBlockCallback callback)
{
    if (!IsValid())
        return false;
    if (!Owner->DataDir.isEmpty()) {
        if (Ctx().Switches.mnNetManagement && Index > 0)
            Services().WriteNetFile(*this);
        else
            Services().WarningAbout(Msg(301), *Owner);
        return false;
    }
    // Without a write length there is nothing to send, so once the operator confirms, the archive
    // record itself is the write and the callback follows it at once.
    if (WriteLen == 0) {
        if (!Services().ConfirmOk(Msg(71), Owner))
            return false;
        SaveToArchive();
        if (callback)
            callback();
        return true;
    }
    return Services().Request(*this, kCmdWrite, WriteOffset, std::move(callback));
}

namespace {

// The newest archived record taken as a read, like a delivery from the
// controller.
void LoadAsRead(TBlock& block, CoreServices& services, TDateTime now, bool endBrowsing)
{
    // The order matters: the table editor's past record is dropped before the load, and the hook
    // and the typed edits hear of the delivery only once the image is in place. A failed load is
    // reported to the hook as 0 bytes.
    const DeliveryHooks& hooks = BlockDeliveryHooks();
    if (endBrowsing)
        ShowLive(block);
    const bool loaded = services.LoadArchived(block, kArchiveLast, now);
    if (hooks.After)
        hooks.After(block, 0, loaded ? block.Image().size() : 0);
    TypedEditsDelivered(block);
}

} // namespace

// The result tells whether the link took a request, so false also covers reads already settled
// from the archive. For a view of a data folder only the block with Index 0 calls back.
bool TBlock::ReadFromController(TBlockCallback callback)
{
    CoreServices& services = Services();
    const TDateTime now = Clock::Now();
    if (!Owner->DataDir.isEmpty()) {
        // As a delivery does, the read ends the browsing of past records.
        LoadAsRead(*this, services, now, true);
        if (Index == 0 && callback)
            callback();
        return false;
    }
    // A state image 3 minutes old or older is stale. Compared in whole
    // milliseconds, so that exactly 3 minutes counts whatever the rounding
    // of the day fractions.
    if (Index == 0 && RoundHalfEven((now - DataTime) * 86400000.0) >= 180000)
        SetValid(false);
    if (Owner->DemoMode()) {
        SetValid(false);
        if (callback)
            callback();
        return false;
    }
    // A block the link does not exchange takes its newest archived record instead. Unlike in a
    // data folder view, a past record being browsed in the table editor stays shown.
    if (WriteLen == 0 || ReadLen == 0) {
        LoadAsRead(*this, services, now, false);
        if (callback)
            callback();
        return false;
    }
    return services.Request(*this, kCmdRead, 0, std::move(callback));
}

void TBlock::SaveToArchive() { Services().SaveToArchive(*this); }

void TBlock::Invalidate() { SetValid(false); }

int32_t TBlock::CellSelected(int32_t, int32_t, int32_t, int32_t, CellSelectContext&) { return 0; }

// The first block added to an empty model becomes the root; later ones go under that root. Nodes
// belong to the model once appended.
void TBlock::AddToTree(QStandardItemModel& tree)
{
    const QString name = Owner->DisplayName();
    auto* blockNode = new QStandardItem();
    blockNode->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
    blockNode->setEditable(false);
    QStandardItem* parent = tree.rowCount() > 0 ? tree.item(0) : nullptr;
    if (parent) {
        blockNode->setText(name + QLatin1Char('-') + Caption);
        blockNode->setData(kTreeImageBlock, kTreeImageRole);
        parent->appendRow(blockNode);
    } else {
        blockNode->setText(name);
        tree.appendRow(blockNode);
    }

    const int accessLevel = Ctx().AccessLevel;
    auto addParams = [&](QStandardItem* under, int32_t col) {
        QString text;
        for (int32_t p = 1; p <= ParamCount; ++p) {
            if (ParamState(col, p) == 2)
                continue;
            // A row is listed only when its level is below the current one: level 3 needs access
            // level 4. Blocks without a full table report -1, so their rows pass at level 0 and
            // above.
            if (ParamAccessLevel(col, p) >= accessLevel)
                continue;
            // Column 0 yields the row's name as text and its Tag as the value, so one call gives
            // both the label and the hiding mark.
            const double tag = Value(kModeFormat, 0, p, text);
            if (tag == kTagHiddenInTree)
                continue;
            auto* node = new QStandardItem(text);
            node->setEditable(false);
            node->setData(kTreeImageParam, kTreeImageRole);
            // Column in the low 16 bits, row in the high 16: column 2, row 5 is 5 * 65536 + 2 =
            // 327682.
            node->setData(uint32_t(uint16_t(col)) | uint32_t(uint16_t(p)) << 16, kTreeDataRole);
            under->appendRow(node);
        }
    };

    if (ColCount > 1) {
        blockNode->setData(kTreeImageColumns, kTreeImageRole);
        for (int32_t c = 1; c <= ColCount; ++c) {
            QString caption;
            Value(kModeFormat, c, 0, caption);
            auto* colNode = new QStandardItem(caption);
            colNode->setEditable(false);
            colNode->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
            blockNode->appendRow(colNode);
            addParams(colNode, c);
        }
    } else {
        addParams(blockNode, 1);
    }

    // Column nodes count as children, so only a block without several columns can be dropped here.
    // Removing the row deletes the node, so blockNode must not be used afterwards.
    if (!blockNode->hasChildren()) {
        if (QStandardItem* p = blockNode->parent())
            p->removeRow(blockNode->row());
        else
            tree.removeRow(blockNode->row());
    }
}

// Returns 2 for a cell outside the table or switched off by its configuration flag, 1 when the
// flag is set, and 0 when no flag decides. Each path also stores the answer in CellState. Without
// a valid configuration block rows count as normal, so nothing is hidden for lack of data.
uint8_t TBlock::ParamState(int32_t col, int32_t param)
{
    auto done = [](uint8_t state) {
        Cells().CellState = state;
        return state;
    };
    if (col > ColCount || param > ParamCount)
        return done(2);
    TBlock* config = Owner->ConfigBlock;
    if (!config || !FullTable() || col < 1 || param < 1 || !config->IsValid())
        return done(0);
    const TParamDef* def = ParamDef(param);
    if (!def || def->Cfg <= 0)
        return done(0);

    if (Owner->ConfigByValue) {
        // A configuration block with fewer columns than this one, or marked as having its flags in
        // column 1, answers for every column from its first.
        int32_t column = col;
        if (column > config->ColCount || (config->Flags & kBlockConfigCol1))
            column = 1;
        QString text;
        return done(config->GetValue(kModeFormat, column, def->Cfg, text) != 0 ? 1 : 2);
    }

    // A flag that cannot be located inside the configuration image says
    // nothing: the row counts as normal.
    const TParamDef* flagDef = config->ParamDef(def->Cfg);
    if (!flagDef)
        return done(0);
    // The flag lies at the configuration row's Index plus a shift for the column. The shift comes
    // from this block's column records (their Cfg) when it has them, otherwise from the
    // configuration block's stride.
    int64_t pos = flagDef->Index;
    if (ColDefs) {
        if (ColumnPerRecord()) {
            const TColDef* cd = ColDef(col);
            if (!cd)
                return done(0);
            pos += cd->Cfg;
        } else {
            const TColDef* shared = ColDef(1);
            if (!shared)
                return done(0);
            pos += int64_t(shared->Cfg) * (col - 1);
        }
    } else {
        pos += int64_t(config->ColStride) * (col - 1);
    }
    const std::span<uint8_t> image = config->Image();
    bool set;
    // With swapped bytes a position counts words and either byte being nonzero sets the flag:
    // position 6 tests bytes 12 and 13.
    if (Owner->SwapBytes) {
        if (pos < 0 || 2 * pos + 2 > int64_t(image.size()))
            return done(0);
        set = image[size_t(2 * pos)] != 0 || image[size_t(2 * pos + 1)] != 0;
    } else {
        if (pos < 0 || pos >= int64_t(image.size()))
            return done(0);
        set = image[size_t(pos)] != 0;
    }
    return done(set ? 1 : 2);
}

int64_t TBlock::RowBytes(int32_t param) const
{
    const TParamDef* def = ParamDef(param);
    return def ? def->Index : -1;
}

// Until a valid configuration arrives, rows with different flags on the same bytes cannot be told
// apart. Say rows 4 and 7 both lie at 20 with Cfg 3 and 5. AfterFirst looks only at earlier rows,
// so row 4 gives false and row 7 true; the other rule gives true for both. Rows without a flag
// count as partners only under AfterFirst.
bool TBlock::SharesBytesUntilConfigured(int32_t param, SharedBytes rule) const
{
    const TBlock* config = Owner->ConfigBlock;
    if (config && config->IsValid())
        return false;
    const TParamDef* def = param >= 1 ? ParamDef(param) : nullptr;
    if (!def || def->Cfg <= 0)
        return false;
    const int64_t bytes = RowBytes(param);
    if (bytes < 0)
        return false;
    const int32_t last = rule == SharedBytes::AfterFirst ? param - 1 : ParamCount;
    for (int32_t p = 1; p <= last; ++p) {
        const TParamDef* other = p != param ? ParamDef(p) : nullptr;
        if (!other || other->Cfg == def->Cfg || RowBytes(p) != bytes)
            continue;
        if (other->Cfg > 0 || rule == SharedBytes::AfterFirst)
            return true;
    }
    return false;
}

// ---- Cells ----

double TBlock::Value(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    CellFacts& f = Cells();
    f.CellReadLevel = -1;
    f.CellWriteLevel = -1;
    // ParamState may call GetValue of the configuration block, which loads that block's type,
    // units and limits into the same CellFacts. It therefore has to run before this block's own
    // GetValue fills them.
    f.CellState = ParamState(col, param);
    f.CellNoData = -1;
    f.CellFontColor = kKeepColor;
    f.CellArtefact = 0;
    f.CellImplausible = 0;
    // A number above 1000 passes when its remainder does: block classes use
    // the thousands in their own GetValue.
    if (col > ColCount || param % 1000 > ParamCount) {
        text = kOutside;
        return 0;
    }
    f.CellColor = kKeepColor;
    // Captions, row names, parsing and probing need no delivered data, so they work on an invalid
    // block as well; only the remaining reads fall through to the no-data text.
    if (col < 1 || param < 1 || mode == kModeParse || mode == kModeProbe || IsValid()) {
        const double result = GetValue(mode, col, param, text);
        f.CellArtefact = (f.CellArtefact || Artefact) && Ctx().Switches.mnOnTestArtefact ? 1 : 0;
        return result;
    }
    f.CellNoData = 1;
    text = Owner->DataDir.isEmpty() ? Msg(51) : Msg(50);
    return 0;
}

// Loads the row's type, units and limits into CellFacts, then lets the column's own record
// override them. A 0 or an empty unit there means "keep the row's", so a column cannot set a limit
// to 0. False leaves the facts untouched.
bool TBlock::SelectCell(int32_t col, int32_t param)
{
    if (!FullTable() || param < 1)
        return false;
    const TParamDef* def = ParamDef(param);
    if (!def)
        return false;
    CellFacts& f = Cells();
    f.CellType = def->Format;
    f.CellUnits = def->Unit;
    f.CellMin = def->Min;
    f.CellMax = def->Max;
    if (col > 0 && ColumnPerRecord()) {
        if (const TColDef* cd = ColDef(col)) {
            if (cd->Format != 0)
                f.CellType = cd->Format;
            // A leading plus puts the column's unit in front of the row's: "+k" over "W" reads
            // "kW".
            if (cd->Unit.startsWith(QLatin1Char('+')))
                f.CellUnits = cd->Unit.mid(1) + f.CellUnits;
            else if (!cd->Unit.isEmpty())
                f.CellUnits = cd->Unit;
            if (cd->Min != 0)
                f.CellMin = cd->Min;
            if (cd->Max != 0)
                f.CellMax = cd->Max;
        }
    }
    return true;
}

bool TBlock::IsValid() const
{
    const TBlock* state = Owner->Blocks[0];
    if (IsAlias() && state && state != this)
        return state->Valid != 0;
    return Valid != 0;
}

// An alias writes its own flag and the state block's, but IsValid reads only the latter, so a
// change through one alias holds for the state block and its other aliases.
void TBlock::SetValid(bool valid)
{
    Valid = valid ? 1 : 0;
    TBlock* state = Owner->Blocks[0];
    if (IsAlias() && state && state != this)
        state->Valid = Valid;
}

bool TBlock::ParamEnabled(int32_t param) const { return ParamEnabledFrom(param, 0); }

bool TBlock::ParamEnabledFrom(int32_t param, int depth) const
{
    if (!FullTable())
        return true;
    // A link that leaves the table, or a chain longer than the table (so
    // one that runs in a circle), decides nothing: the row is shown.
    const TParamDef* def = ParamDef(param);
    if (!def || depth > ParamCount)
        return true;
    const int32_t condition = def->Condition;
    if (condition == 0)
        return true;
    if (condition == 10000)
        return false;
    // Above 10000 the rest is a mask on the controller's model bits: 10004 shows the row when bit
    // 4 is set. Other nonzero values are relative links: -2 in row 7 gives row 7 whatever row 5
    // gets.
    if (condition > 10000)
        return ((condition - 10000) & Owner->Id.Model) != 0;
    return ParamEnabledFrom(param + condition, depth + 1);
}

int32_t TBlock::ParamAccessLevel(int32_t, int32_t param) const
{
    if (!FullTable() || param < 1)
        return -1;
    const TParamDef* def = ParamDef(param);
    return def ? def->AccR : -1;
}

void TBlock::SetParamAccessLevel(int32_t, int32_t param, int32_t level)
{
    if (!FullTable() || param < 1)
        return;
    // The level goes into the table record itself, so blocks built on the same shared table get it
    // too, until ResetSharedTables. It is clamped first because the field holds 8 bits.
    if (TParamDef* def = ParamDef(param))
        def->AccR = int8_t(std::clamp<int32_t>(level, INT8_MIN, INT8_MAX));
}

// Zeroes the image and its time but leaves the validity flag, the shadow and the extra bytes
// behind the image alone. On an alias this clears the state block's image as well.
void TBlock::ClearData()
{
    const std::span<uint8_t> image = Image();
    std::fill(image.begin(), image.end(), uint8_t(0));
    DataTime = 0;
}

void TBlock::CellCaption(int32_t col, int32_t param, QString& text)
{
    if (col != 0) {
        Value(kModeFormat, 0, param, text);
        // The column is named only when there are several: row "Flow" in column "Circuit 2" reads
        // "Flow/Circuit 2". A negative column gives the row name alone.
        if (col > 0 && ColCount > 1) {
            QString column;
            Value(kModeFormat, col, 0, column);
            text += QLatin1Char('/') + column;
        }
    } else if (param != 0) {
        Value(kModeFormat, 0, param, text);
    } else {
        text = Caption;
    }
}

// Replaces each VAL(n) in the text with the value and unit of row n in column 1, set between
// carriage returns. The scan ends at the first reference that is unclosed or not a number, and the
// text from there on stays as it is.
void TBlock::ExpandValueRefs(QString& text)
{
    if (!FullTable())
        return;
    static const QString ref = QStringLiteral("VAL(");
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(ref, from);
        if (start < 0)
            return;
        const qsizetype inner = start + ref.size();
        const qsizetype close = text.indexOf(QLatin1Char(')'), inner);
        if (close < 0)
            return;
        const std::optional<int> n = TryStrToInt(QStringView(text).mid(inner, close - inner));
        if (!n)
            return;
        // Only the last three digits pick the row: VAL(2005) reads row 5.
        const int32_t param = *n % 1000;
        QString cell;
        const double value = Value(kModeFormat, 1, param, cell);
        const TParamDef* def = ParamDef(param);
        const QString replacement = QLatin1Char('\r') + FormatFloat(u"0.##", value)
                                    + QLatin1Char('\r') + (def ? def->Unit : QString())
                                    + QLatin1Char('\r');
        text.replace(start, close + 1 - start, replacement);
        // Go on after the inserted text, so a unit never starts a new scan.
        from = start + replacement.size();
    }
}

uint8_t TBlock::GetByte(uint16_t pos) const
{
    // A position past the image reads as 0, which a caller cannot tell from a stored 0.
    const std::span<uint8_t> image = Image();
    return pos < image.size() ? image[pos] : 0;
}

uint16_t TBlock::GetWord(uint16_t pos) const
{
    const std::span<uint8_t> image = Image();
    if (size_t(pos) + 2 > image.size())
        return 0;
    // The low byte comes first whatever the owner's SwapBytes says: bytes 0x34, 0x12 give 0x1234.
    return uint16_t(image[pos] | image[size_t(pos) + 1] << 8);
}

// A positive number moves to that record, and asking again for the current one does nothing. Zero
// or less reloads at the position already held, which SetArchiveDate uses after changing the day.
void TBlock::SetArchivePos(int32_t recNo)
{
    if (recNo > 0 && recNo == ArchiveSeek)
        return;
    if (recNo > 0)
        ArchiveSeek = recNo;
    Services().LoadArchived(*this, kArchiveSeek, ArchiveDate);
    // The load clamps to the records the file has, so the position is taken back from it: asking
    // for record 500 of 96 leaves 96.
    ArchiveSeek = ArchiveRecNo;
}

void TBlock::SetArchiveDate(TDateTime date)
{
    if (date == ArchiveDate)
        return;
    ArchiveDate = date;
    SetArchivePos(0);
}

// ---- Table access ----

TParamDef* TBlock::ParamDef(int32_t k) const
{
    // Rows are numbered from 1, so 0 and numbers past the count give nullptr. Callers such as
    // CellOffset depend on that instead of checking the range themselves.
    return k >= 1 && k <= ParamDefCount ? Params.at(k) : nullptr;
}

TColDef* TBlock::ColDef(int32_t k) const
{
    return k >= 1 && k <= ColDefCount ? ColDefs.at(k) : nullptr;
}

TColDef* TBlock::SubDef(int32_t k) const
{
    return k >= 1 && k <= SubCount ? SubTable.at(k) : nullptr;
}

TAnalyzerItem* TBlock::AnalyzerDef(int32_t k) const
{
    return k >= 1 && k <= AnalyzerCount ? AnalyzerItems.at(k) : nullptr;
}

bool TBlock::FullTable() const
{
    // Init may set a smaller count of its own or supply fewer rows than ParamCount. Such a table
    // does not count as full, and conditions, access levels and configuration flags are then not
    // applied.
    return Params && ParamDefCount == ParamCount && Params.size() >= ParamCount;
}

// True also for a single column with a single record; its Index is then an offset added to the
// row, not a stride between columns.
bool TBlock::ColumnPerRecord() const { return ColDefs && ColDefCount == ColCount; }

// Sets no count, unlike UseSubTable and UseAnalyzers: Create fills it in from ParamCount after
// Init, unless Init has set one.
void TBlock::UseParams(std::vector<TParamDef>& rows)
{
    Params = DefTable<TParamDef>::Shared(rows);
}

void TBlock::UseColumns(std::vector<TColDef>& rows)
{
    ColDefs = DefTable<TColDef>::Shared(rows);
}

void TBlock::UseSubTable(std::vector<TColDef>& rows)
{
    SubTable = DefTable<TColDef>::Shared(rows);
    SubCount = uint16_t(rows.size());
}

void TBlock::UseAnalyzers(std::vector<TAnalyzerItem>& rows)
{
    AnalyzerItems = DefTable<TAnalyzerItem>::Shared(rows);
    AnalyzerCount = uint16_t(rows.size());
}

} // namespace vz
