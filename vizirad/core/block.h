#pragma once
// The data block: one memory area of a controller mirrored as a byte image,
// with the definition tables that say how to read it. Every cell goes
// through Value -> GetValue -> the codec, so one table editor, one archive
// format and one chart engine serve every block class of the views.
//
// Definition tables are shared by every block of a class and changed at run
// time (translation, access levels, absent markers). A class keeps one
// mutable table made from its constant seed data (SharedParams and
// friends); blocks refer to it through a DefTable that does not own it. A
// table built for one block (from an XML description) is owned by that
// block's DefTable and goes with it.
#include "vizirad/core/core_services.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QStandardItem;
class QStandardItemModel;

namespace vz {

class TFController;

// A file held open by a sequential archive read, with the bytes read ahead
// of the record (archive.cpp).
class ArchiveReadStream;
struct ArchiveReadStreamClose {
    void operator()(ArchiveReadStream* stream) const;
};
using ArchiveReadStreamPtr = std::unique_ptr<ArchiveReadStream, ArchiveReadStreamClose>;

// Longest texts of the definition records and block names, in characters.
inline constexpr int kParamNameMax = 80;
inline constexpr int kUnitMax = 12;
inline constexpr int kColNameMax = 40;
inline constexpr int kAnalyzerTextMax = 60;
inline constexpr int kVoiceIdMax = 20;
inline constexpr int kShortNameMax = 20;
inline constexpr int kCaptionMax = 30;

// Markers in TParamDef::Def.
inline constexpr double kDefAbsent = -1000;     // the controller lacks the row
inline constexpr double kDefAbsentNoRange = -1001; // lacks it, and no range check
inline constexpr double kDefImplausible = -1002;   // out of range makes the record an artefact

// TBlock::Flags bits.
enum : uint32_t {
    kBlockRuleStates = 0x1,   // rule block: charts draw rule states
    kBlockAlias = 0x4,        // alias of block 0: shares its image, shadow and valid flag
    kBlockSecondZone = 0x8,   // second zone's program block of one view
    kBlockNoChart = 0x10,     // not drawn by the archive charts
    kBlockLatestOnly = 0x40,  // the archive holds only the latest record
    kBlockConfigCol1 = 0x100, // ConfigBlock read by value: always column 1
    kBlockPortOutput = 0x200, // output block of an RS485 input/output line
    kBlockPortInput = 0x400,  // input block of an RS485 input/output line
};

// Modes of Value and GetValue.
enum : uint8_t {
    kModeFormat = 0, // format the cell into Text
    kModeParse = 1,  // parse Text into the image
    kModePlain = 2,  // format with numbers as plain numbers (export)
    kModeProbe = 4,  // compute the number of Text without storing it
};

// Node values of AddToTree.
inline constexpr int kTreeImageBlock = 4;
inline constexpr int kTreeImageColumns = 26;
inline constexpr int kTreeImageParam = 25;
inline constexpr int32_t kTagHiddenInTree = 202;

// ---- Definition records ----

// One parameter (row) of a block.
struct TParamDef {
    QString Name;          // row caption, at most kParamNameMax
    uint8_t Format = 0;    // value type 0..33
    QString Unit;          // units; for type 21 the bit number
    uint8_t Kind = 0;      // parameter kind (tree image)
    double Min = 0;        // lower limit, 0 = none; enumerations: first entry
    double Max = 0;        // upper limit, 0 = none; enumerations: last entry
    double Def = 0;        // typical value, or one of the kDef markers
    int32_t Condition = 0; // when the row exists (ParamEnabled)
    int16_t Index = 0;     // byte offset inside a column record
    int32_t Color = 0;
    int16_t Cfg = 0;       // ConfigBlock row saying whether the row exists
    int32_t Tag = 0;       // value of the caption cell
    int8_t AccR = 0;       // level needed to see the row
    int8_t AccW = 0;       // level needed to change it
    uint32_t Flags = 0;    // 1 sensor, 2 regulator, 0x40 timer, 0x800 heading
    int16_t OperandA = 0;  // computed rows: relative operand
    uint8_t Operation = 0; // computed rows: operation code of the class
    int16_t OperandB = 0;
};

// One column of a block, or one section of its SubTable.
struct TColDef {
    QString Name;        // caption, at most kColNameMax
    uint8_t Format = 0;  // replaces the row's type; 0 = keep
    QString Unit;        // replaces the row's units; "+x" puts x in front
    int16_t Index = 0;   // offset of the column record; shared record: stride
    int16_t Cfg = 0;     // offset in the ConfigBlock; shared record: stride
    uint8_t Kind = 0;
    double Min = 0;      // 0 = keep the row's
    double Max = 0;
};

// A warning the main chart draws while its condition holds.
struct TAnalyzerItem {
    QString Text;         // at most kAnalyzerTextMax
    int32_t YPos = 0;     // bar position; 0 = not shown
    uint8_t Category = 0; // state reported while the condition holds
    int32_t Param = 0;    // row tested
    uint8_t Compare = 0;  // CompareValues code
    double Threshold = 0;
    int32_t Color = 0;
    QString VoiceId;      // recorded voice message, at most kVoiceIdMax
    uint8_t Circuit = 0;
};

// Seed records: the constant data a class's tables are made from. Texts are
// UTF-8. Aggregates, so tables read as rows of values in field order.
struct ParamSeed {
    const char* Name = "";
    uint8_t Format = 0;
    const char* Unit = "";
    uint8_t Kind = 0;
    double Min = 0;
    double Max = 0;
    double Def = 0;
    int32_t Condition = 0;
    int16_t Index = 0;
    int32_t Color = 0;
    int16_t Cfg = 0;
    int32_t Tag = 0;
    int8_t AccR = 0;
    int8_t AccW = 0;
    uint32_t Flags = 0;
    int16_t OperandA = 0;
    uint8_t Operation = 0;
    int16_t OperandB = 0;
};

struct ColSeed {
    const char* Name = "";
    uint8_t Format = 0;
    const char* Unit = "";
    int16_t Index = 0;
    int16_t Cfg = 0;
    uint8_t Kind = 0;
    double Min = 0;
    double Max = 0;
};

struct AnalyzerSeed {
    const char* Text = "";
    int32_t YPos = 0;
    uint8_t Category = 0;
    int32_t Param = 0;
    uint8_t Compare = 0;
    double Threshold = 0;
    int32_t Color = 0;
    const char* VoiceId = "";
    uint8_t Circuit = 0;
};

// Records made from seeds, texts cut to their longest length.
TParamDef MakeParamDef(const ParamSeed& seed);
TColDef MakeColDef(const ColSeed& seed);
TAnalyzerItem MakeAnalyzerItem(const AnalyzerSeed& seed);

// The one mutable table made from a seed array, created on first use and
// shared by every block (of every view) that asks with the same array.
// Main thread only.
std::vector<TParamDef>& SharedParams(std::span<const ParamSeed> seed);
std::vector<TColDef>& SharedColumns(std::span<const ColSeed> seed);
std::vector<TAnalyzerItem>& SharedAnalyzers(std::span<const AnalyzerSeed> seed);

// Puts every shared table back to its seed (tests; a language change).
void ResetSharedTables();

// A block's reference to a definition table, numbered from 1 as the rows
// and columns are. Shared: the class table, not owned. Owned: a table built
// for this block, freed with the last reference.
template <class Rec>
class DefTable {
public:
    DefTable() = default;

    static DefTable Shared(std::vector<Rec>& rows)
    {
        DefTable t;
        t.rows_ = &rows;
        return t;
    }
    static DefTable Owned(std::vector<Rec> rows)
    {
        DefTable t;
        t.own_ = std::make_shared<std::vector<Rec>>(std::move(rows));
        t.rows_ = t.own_.get();
        return t;
    }

    explicit operator bool() const { return rows_ != nullptr; }
    bool owned() const { return own_ != nullptr; }
    int size() const { return rows_ ? int(rows_->size()) : 0; }
    // Record k (1-based); nullptr outside the table.
    Rec* at(int k) const { return rows_ && k >= 1 && k <= size() ? &(*rows_)[k - 1] : nullptr; }
    std::vector<Rec>* rows() const { return rows_; }
    void reset()
    {
        rows_ = nullptr;
        own_.reset();
    }

private:
    std::vector<Rec>* rows_ = nullptr;
    std::shared_ptr<std::vector<Rec>> own_;
};

// What the block table editor hands to CellSelected.
struct CellSelectContext {
    void* Chart = nullptr; // the editor's time chart; nullptr for background runs
    int32_t Value = 0;     // free for the block; the editor does not read it
};

// CellSelected answers the editor relies on.
enum : int32_t {
    kCellSelectedStrategy = 5021,     // the block shows the strategy frame
    kCellSelectedStrategyCalc = 5022, // the block shows the calculation frame
    kCellSelectedError = 2000,        // what an exception counts as
};

// Item data roles of the tree AddToTree fills.
enum TreeRole : int {
    kTreeImageRole = Qt::UserRole + 1, // int: image index (-1 none)
    kTreeBlockRole,              // TBlock* as void*: the node's object
    kTreeDataRole,               // uint: row nodes: column | parameter << 16
};

// The node's object, image and data (0 / -1 / 0 when unset).
TBlock* TreeNodeBlock(const QStandardItem& item);
// The block a row node belongs to: its own, else the nearest node above it
// that names one (row nodes of a group or a zone leave it to the group).
TBlock* TreeLeafBlock(const QStandardItem& item);
int TreeNodeImage(const QStandardItem& item);
uint32_t TreeNodeData(const QStandardItem& item);

class TBlock {
public:
    // Builds the block with its start values. The view registers, initialises
    // and allocates it (TFController::CreateBlock).
    explicit TBlock(TFController& owner);
    virtual ~TBlock();
    TBlock(const TBlock&) = delete;
    TBlock& operator=(const TBlock&) = delete;

    // ---- Fields ----
    uint8_t Valid = 0;          // own valid flag; see IsValid for aliases
    uint8_t ArchiveReading = 0; // a sequential archive read is under way
    int32_t ArchiveSeek = 0;    // record the archive position control asks for
    TDateTime ArchiveDate = 0;  // date whose archive the view browses
    ArchiveReadStreamPtr ArchiveStream; // file held open by a sequential read
    TDateTime DataTime = 0;     // time of the data; 0 when none
    uint8_t Index = 0;          // position in the view; block number on the wire
    TFController* Owner;
    uint16_t ParamCount = 0;
    uint16_t ColCount = 0;
    uint16_t ColStride = 0;
    uint16_t DataSize = 0;
    uint16_t WriteLen = 0;      // 0: a block kept on the PC
    uint16_t ReadLen = 0;
    uint8_t FixedRows = 1;
    uint8_t HeadRows = 1;
    QString ShortName;          // at most kShortNameMax
    QString Caption;            // at most kCaptionMax
    int32_t ArchiveRecNo = 0;
    int32_t ArchiveRecCount = 1;
    uint16_t WriteOffset = 0;
    DefTable<TParamDef> Params;
    uint16_t ParamDefCount = 0;
    DefTable<TColDef> ColDefs;
    uint16_t ColDefCount = 0;   // == ColCount: one record per column; else record 1 serves all
    DefTable<TColDef> SubTable;
    uint16_t SubCount = 0;
    uint16_t SubShown = 0;      // 1-based SubTable entry added to offsets; 0 none
    uint16_t SubSelected = 0;   // 1-based SubTable entry naming the block; 0 none
    DefTable<TAnalyzerItem> AnalyzerItems;
    uint16_t AnalyzerCount = 0;
    uint16_t Translatable = 0;
    uint32_t Flags = 0;
    uint8_t AllowXml = 1;
    uint8_t Artefact = 0;
    uint8_t Modified = 0;

    // The image (DataSize bytes) and the whole buffer with its 5 spare bytes.
    // Empty when the block has no image.
    std::span<uint8_t> Image() const;
    std::span<uint8_t> Data() const;
    // The link's working copy, DataSize + 5 bytes.
    std::span<uint8_t> Shadow() const;
    // The image the block shares with its aliases, as the controller gave
    // it: Image() too, except while a BytesInPlace lays other bytes over it.
    std::span<uint8_t> SharedImage() const;

    // ---- Virtual operations, in slot order ----
    virtual void Init();
    virtual void PostRead();
    virtual void AfterArchiveRead();
    virtual double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text);
    virtual bool AnalyzerItem(int32_t col, int32_t index, int32_t& state, int32_t& yPos,
                              int32_t& color, QString& text);
    virtual bool WriteToController(TBlockCallback callback);
    virtual bool ReadFromController(TBlockCallback callback);
    virtual void SaveToArchive();
    virtual void Invalidate();
    virtual int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                                 CellSelectContext& ctx);
    virtual void AddToTree(QStandardItemModel& tree);
    virtual uint8_t ParamState(int32_t col, int32_t param);
    // Where row `param`'s bytes start in the block's first column, or -1
    // for a row that reads no bytes of the image (a value the block
    // computes).
    virtual int64_t RowBytes(int32_t param) const;
    // Which rows on the same bytes wait for the configuration to say whose
    // the bytes are.
    enum class SharedBytes : uint8_t {
        // Every row hanging on a flag whose bytes a row of another flag reads.
        AmongFlags,
        // A row hanging on a flag whose bytes an earlier row reads under
        // another flag or none: the first row on them shows what they hold.
        AfterFirst,
    };
    // Whether row `param` is to be reported absent because the owner's
    // configuration block, missing or not valid, cannot yet say whether the
    // row's bytes are its own.
    bool SharesBytesUntilConfigured(int32_t param, SharedBytes rule) const;

    // ---- Cells ----
    // The entry point for every cell: checks bounds and validity, then runs
    // GetValue. The cell facts of the context describe the cell afterwards.
    double Value(uint8_t mode, int32_t col, int32_t param, QString& text);
    // Loads CellType, CellUnits, CellMin and CellMax; false without a full
    // table or for param < 1.
    bool SelectCell(int32_t col, int32_t param);
    bool IsValid() const;
    void SetValid(bool valid);
    bool ParamEnabled(int32_t param) const;
    int32_t ParamAccessLevel(int32_t col, int32_t param) const;
    void SetParamAccessLevel(int32_t col, int32_t param, int32_t level);
    void ClearData();
    void CellCaption(int32_t col, int32_t param, QString& text);
    void ExpandValueRefs(QString& text);
    // Byte pos of the image; 0 beyond it.
    uint8_t GetByte(uint16_t pos) const;
    // 16-bit value at byte pos, low byte first; 0 when it does not fit.
    uint16_t GetWord(uint16_t pos) const;
    void SetArchivePos(int32_t recNo);
    void SetArchiveDate(TDateTime date);

    // ---- Table access ----
    // Row k, column k, section k, analyzer item k (1-based), within both the
    // declared count and the table; nullptr otherwise.
    TParamDef* ParamDef(int32_t k) const;
    TColDef* ColDef(int32_t k) const;
    TColDef* SubDef(int32_t k) const;
    TAnalyzerItem* AnalyzerDef(int32_t k) const;
    // The table has a record for every row.
    bool FullTable() const;
    // One column record per column (else record 1 serves all columns).
    bool ColumnPerRecord() const;
    bool IsAlias() const { return (Flags & kBlockAlias) != 0; }
    // Point Params or ColDefs at a class's shared table. The counts are the
    // class's to set; left 0 they become ParamCount and ColCount at creation
    // (a single shared column record needs ColDefCount = 1).
    void UseParams(std::vector<TParamDef>& rows);
    void UseColumns(std::vector<TColDef>& rows);
    // Point SubTable or AnalyzerItems at a shared table and set SubCount or
    // AnalyzerCount to its length.
    void UseSubTable(std::vector<TColDef>& rows);
    void UseAnalyzers(std::vector<TAnalyzerItem>& rows);

    // Byte offset of a data cell (col >= 1, param >= 1) inside the image,
    // before the ConfigBlock word scaling; -1 when the row or column has no
    // record. Exposed for the views and tests.
    int64_t CellOffset(int32_t col, int32_t param) const;

    // Runs the steps of block creation after the view put the block at
    // position Index: Init, the XML definition, defaults of the counts, the
    // buffers, the analyzer positions. Called once by TFController.
    void Create();

private:
    friend class BytesInPlace;
    std::shared_ptr<std::vector<uint8_t>> data_;
    std::shared_ptr<std::vector<uint8_t>> shadow_;
    std::shared_ptr<std::vector<uint8_t>> sharedAside_; // while a BytesInPlace lives

    bool ParamEnabledFrom(int32_t param, int depth) const;
    bool IsConfigWordAddressed() const;
};

// For as long as it lives, one block holds `bytes` (the size of its Data())
// in place of the buffer it shares with its aliases: its Image() and Data()
// give them, its aliases and every other reader go on seeing the shared
// image, which never takes them. The table editor shows, parses and sends a
// block with the operator's unsent values laid over it this way. One made
// inside another of the same block lays its bytes over the outer's for its
// own scope; what changes in them meanwhile goes on to the outer's bytes
// when it ends. Main thread only; nothing in its scope may hand out events
// (a delivery would land in the bytes in place).
class [[nodiscard]] BytesInPlace {
public:
    BytesInPlace(TBlock& block, std::vector<uint8_t> bytes);
    ~BytesInPlace();
    BytesInPlace(const BytesInPlace&) = delete;
    BytesInPlace& operator=(const BytesInPlace&) = delete;

private:
    TBlock& block_;
    bool in_ = false;
    std::shared_ptr<std::vector<uint8_t>> outer_; // the buffer put aside
    std::vector<uint8_t> start_;                  // of one made inside another: the bytes it laid
};
// A block that holds bytes in place now (the latest), or nullptr.
const TBlock* BlockWithBytesInPlace();

} // namespace vz
