// Cells of a block: where a cell lies in the image, what Value and
// SelectCell leave in the cell facts, the texts of cells without data, and
// the row conditions and states.
#include "vizirad/core/codec.h"
#include "vizirad/core/tests/test_block_support.h"

#include <array>

namespace vz::testing {
namespace {

// Three rows, laid out in one record per column.
const ParamSeed kZoneParams[] = {
    {.Name = "Температура", .Format = 13, .Unit = "°C", .Index = 0},
    {.Name = "Клапан", .Format = 4, .Unit = "%", .Index = 2},
    {.Name = "Мощность", .Format = 9, .Unit = "Вт", .Index = 3},
};
// A column's Index is the distance of its record from the start of the image, added to the row's
// own Index: row 2 of column 2 lies at 10 + 2 = 12. Восток also carries a format, a unit and
// limits of its own. Its unit begins with a plus, which puts the rest before the row's unit
// instead of replacing it.
const ColSeed kZoneCols[] = {
    {.Name = "Север", .Index = 0},
    {.Name = "Юг", .Index = 10},
    {.Name = "Восток", .Format = 13, .Unit = "+к", .Index = 20, .Min = 0, .Max = 250},
};

// ColDefCount is left alone here, so each of the three columns uses its own record. The highest
// cell, row 3 of column 3, starts at 20 + 3 = 23, well inside the 40 bytes, which leaves free
// bytes at the end for tests of the image's edge.
TBlock& ZoneBlock(TFController& view)
{
    return view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 3;
        b.ColCount = 3;
        b.DataSize = 40;
        b.WriteLen = 40;
        b.Caption = "Зоны";
        b.ShortName = "Zones";
        b.UseParams(SharedParams(kZoneParams));
        b.UseColumns(SharedColumns(kZoneCols));
    });
}

// Rows of several value types, one shared column record.
const ParamSeed kTypedParams[] = {
    {.Name = "float", .Format = 28, .Index = 0},
    {.Name = "tenths", .Format = 10, .Index = 20},
    {.Name = "int16", .Format = 13, .Index = 30},
    {.Name = "byte", .Format = 4, .Index = 40},
    {.Name = "enum", .Format = 20, .Index = 50},
};
// Index 0 in a record that all columns share gives no step, so the step between columns has to
// come from the width of each row's value type.
const ColSeed kSharedStrideZero[] = {{.Name = "Канал", .Index = 0}};
// Index 6 in a shared record is the step from one column to the next, not an offset of the first
// column.
const ColSeed kSharedStride6[] = {{.Name = "Канал", .Index = 6}};

// ColDefCount = 1 against ColCount = 4 is what makes the single column record serve all four
// columns. The row offsets are far enough apart that the columns of one row do not run into the
// next row, even at four bytes a value.
TBlock& SharedColumnBlock(TFController& view, std::span<const ColSeed> col)
{
    return view.CreateBlock<FnBlock>([col](TBlock& b) {
        b.ParamCount = 5;
        b.ColCount = 4;
        b.ColDefCount = 1;
        b.DataSize = 64;
        b.UseParams(SharedParams(kTypedParams));
        b.UseColumns(SharedColumns(col));
    });
}

class CellTest : public BlockTest {
protected:
    // GoogleTest builds a new fixture object for each test, so flags set on this view, such as
    // SwapBytes or DataDir, do not reach the next test.
    TestView view;
};

// ---- Offsets ----

TEST_F(CellTest, RecordPerColumnAddsTheColumnOffset)
{
    // Row 1 of column 3 lies at 20 + 0. Its two bytes are read high byte first, so 01 2C gives
    // 300. Row 2 of column 2 is a single byte at 10 + 2.
    TBlock& b = ZoneBlock(view);
    b.SetValid(true);
    PutBytes(b, 20, {0x01, 0x2C}); // row 1 of column 3
    PutBytes(b, 12, {77});         // row 2 of column 2
    QString text;
    EXPECT_EQ(b.CellOffset(3, 1), 20);
    EXPECT_EQ(b.Value(kModeFormat, 3, 1, text), 300);
    EXPECT_EQ(b.CellOffset(2, 2), 12);
    EXPECT_EQ(b.Value(kModeFormat, 2, 2, text), 77);
    EXPECT_EQ(text, "77 %");
}

// The offset is the row's Index plus (column - 1) times 6. Row 3 starts at 30, so its column 3 is
// at 30 + 2 * 6 = 42, and row 1 reaches 3 * 6 = 18 in column 4.
TEST_F(CellTest, SharedRecordWithIndexIsTheStride)
{
    TBlock& b = SharedColumnBlock(view, kSharedStride6);
    EXPECT_EQ(b.CellOffset(1, 3), 30);
    EXPECT_EQ(b.CellOffset(3, 3), 42);
    EXPECT_EQ(b.CellOffset(4, 1), 18);
}

TEST_F(CellTest, SharedRecordWithoutIndexStepsByTheTypeWidth)
{
    TBlock& b = SharedColumnBlock(view, kSharedStrideZero);
    struct Case {
        int32_t param;
        int64_t col3Distance;
    };
    // Column 3 lies two widths after column 1: 4 bytes for type 28, 1 for
    // types 4, 10 and 20, 2 for the others.
    for (const Case c : {Case{1, 8}, Case{2, 2}, Case{3, 4}, Case{4, 2}, Case{5, 2}}) {
        SCOPED_TRACE(c.param);
        EXPECT_EQ(b.CellOffset(3, c.param) - b.CellOffset(1, c.param), c.col3Distance);
    }
    // Row 3 has a two-byte type and starts at 30, so column 3 is at 30 + 2 * 2 = 34. Reading a
    // value there proves that Value and CellOffset agree on the step.
    b.SetValid(true);
    PutBytes(b, 34, {0x12, 0x34});
    QString text;
    EXPECT_EQ(b.Value(kModeFormat, 3, 3, text), 0x1234);
}

// With no column records the step is ColStride: row 2 has Index 2, so column 3 is at 2 + 2 * 7 =
// 16. Three strides of 7 fill the 21 bytes exactly.
TEST_F(CellTest, WithoutColumnTableTheBlockStrideCounts)
{
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 2;
        b.ColCount = 3;
        b.ColStride = 7;
        b.DataSize = 21;
        b.UseParams(SharedParams(kZoneParams));
    });
    EXPECT_EQ(b.CellOffset(1, 2), 2);
    EXPECT_EQ(b.CellOffset(3, 2), 16);
}

TEST_F(CellTest, ShownSectionAddsItsOffset)
{
    static const ColSeed sections[] = {{.Name = "Программа 1", .Index = 0},
                                       {.Name = "Программа 2", .Index = 16}};
    // Row 4 starts at 40 and column 1 adds nothing, so the second section's 16 brings the cell to
    // 56, still inside the 64 bytes. A section number past the table makes the offset -1, and
    // Value then answers 0 and a dash although the block is valid.
    TBlock& b = SharedColumnBlock(view, kSharedStride6);
    b.UseSubTable(SharedColumns(sections));
    b.SubShown = 2;
    EXPECT_EQ(b.CellOffset(1, 4), 56);
    b.SubShown = 3; // beyond the table
    EXPECT_EQ(b.CellOffset(1, 4), -1);
    QString text;
    b.SetValid(true);
    EXPECT_EQ(b.Value(kModeFormat, 1, 4, text), 0);
    EXPECT_EQ(text, "-");
}

TEST_F(CellTest, ConfigBlockOfSwappingViewIsAddressedInWords)
{
    static const ParamSeed flags[] = {{.Name = "Флаг", .Format = 4, .Index = 3}};
    TBlock& config = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 1;
        b.ColCount = 1;
        b.DataSize = 10;
        b.UseParams(SharedParams(flags));
    });
    // The two marker values tell which byte was read: offset 3 taken as a byte finds 33, taken as
    // a word number it becomes byte 6 and finds 66.
    config.SetValid(true);
    PutBytes(config, 3, {33});
    PutBytes(config, 6, {66});
    QString text;
    struct Case {
        bool isConfig;
        uint8_t swap;
        uint8_t byValue;
        double expected;
    };
    // Word addressing needs all three together: the block is the view's configuration block, the
    // view swaps bytes, and ConfigByValue is off. Each of the other cases breaks one of these and
    // falls back to byte 3. Every case sets all three fields, so the order of the cases does not
    // matter.
    for (const Case c : {Case{true, 1, 0, 66}, Case{true, 1, 1, 33}, Case{true, 0, 0, 33},
                         Case{false, 1, 0, 33}}) {
        view.ConfigBlock = c.isConfig ? &config : nullptr;
        view.SwapBytes = c.swap;
        view.ConfigByValue = c.byValue;
        EXPECT_EQ(config.Value(kModeFormat, 1, 1, text), c.expected);
    }
}

TEST_F(CellTest, CellWidthsOfTheValueTypes)
{
    struct Case {
        uint8_t type;
        int width;
    };
    for (const Case c : {Case{0, 1}, Case{4, 1}, Case{5, 4}, Case{9, 2}, Case{10, 1}, Case{13, 2},
                         Case{14, 2}, Case{17, 2}, Case{20, 1}, Case{23, 1}, Case{24, 4},
                         Case{25, 8}, Case{26, 8}, Case{28, 4}, Case{31, 2}, Case{32, 2},
                         Case{33, 1}, Case{40, 1}}) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(CellByteWidth(c.type, false), c.width);
    }
    // Type 27 is the one type checked here whose width depends on the second argument, so a caller
    // has to pass the right flag to get the right bounds.
    EXPECT_EQ(CellByteWidth(27, false), 1);
    EXPECT_EQ(CellByteWidth(27, true), 2);
}

// ---- Offsets from tables are checked against the image ----

TEST_F(CellTest, CellsOutsideTheImageReadNothing)
{
    static const ParamSeed rows[] = {
        {.Name = "в конце", .Format = 13, .Index = 9},  // the second byte is past the image
        {.Name = "за концом", .Format = 4, .Index = 300},
        {.Name = "отрицательный", .Format = 4, .Index = -4},
    };
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 3;
        b.ColCount = 2;
        b.ColStride = 5;
        b.DataSize = 10;
        b.UseParams(SharedParams(rows));
    });
    b.SetValid(true);
    QString text;
    for (int32_t param : {1, 2, 3}) {
        // The text is refilled before each row, so the dash is known to come from this call and
        // not from the row before.
        text = "x";
        EXPECT_EQ(b.Value(kModeFormat, 1, param, text), 0);
        EXPECT_EQ(text, "-");
    }
    // Parsing a cell outside the image changes nothing either.
    text = "5";
    // Row 2 of column 2 would be at 300 + 5 = 305. A parse writes into the image, so without the
    // bounds check this would be a write past the buffer, not just a wrong reading.
    b.Value(kModeParse, 2, 2, text);
    EXPECT_EQ(text, "-");
    // Data() also spans the spare bytes behind the image, so this loop would catch a stray write
    // just past the ten image bytes too.
    for (uint8_t byte : b.Data())
        EXPECT_EQ(byte, 0);
}

TEST_F(CellTest, RowsWithoutRecordGiveTheNoParameterText)
{
    // The class says 5 rows but its table has 3: rows 4 and 5 are never read.
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 5;
        b.ColCount = 3;
        b.DataSize = 40;
        b.UseParams(SharedParams(kZoneParams));
        b.UseColumns(SharedColumns(kZoneCols));
    });
    b.SetValid(true);
    EXPECT_FALSE(b.FullTable());
    QString text;
    EXPECT_EQ(b.Value(kModeFormat, 1, 4, text), 0);
    EXPECT_EQ(text, "!!");
    // Column 0 is the caption column. It needs the row's record as much as a value does, so row 5
    // gets the same text there.
    text = "-";
    EXPECT_EQ(b.Value(kModeFormat, 0, 5, text), 0);
    EXPECT_EQ(text, "!!");
    // Rows that have a record still format.
    PutBytes(b, 2, {9});
    EXPECT_EQ(b.Value(kModeFormat, 1, 2, text), 9);
}

TEST_F(CellTest, ColumnWithoutRecordReadsNothing)
{
    // ColDefCount claims five records while the table holds three. Columns 4 and 5 pass the
    // ColCount check, so the lookup itself must notice that there is no record, both for a value
    // and for a caption.
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 3;
        b.ColCount = 5; // three column records for five columns
        b.ColDefCount = 5;
        b.DataSize = 60;
        b.UseParams(SharedParams(kZoneParams));
        b.UseColumns(SharedColumns(kZoneCols));
    });
    b.SetValid(true);
    QString text;
    EXPECT_EQ(b.Value(kModeFormat, 4, 2, text), 0);
    EXPECT_EQ(text, "-");
    b.Value(kModeFormat, 5, 0, text);
    EXPECT_EQ(text, "-");
}

// ---- Value: bounds, validity, texts ----

TEST_F(CellTest, CellOutsideTheBlockShowsDash)
{
    // The zone block has three columns and three rows, so column 4 and row 4 are each one too far.
    // Row 2004 is judged by its remainder after thousands, 4, and is refused for the same reason.
    TBlock& b = ZoneBlock(view);
    b.SetValid(true);
    QString text;
    EXPECT_EQ(b.Value(kModeFormat, 4, 1, text), 0);
    EXPECT_EQ(text, "-");
    EXPECT_EQ(b.Value(kModeFormat, 1, 4, text), 0);
    EXPECT_EQ(text, "-");
    EXPECT_EQ(b.Value(kModeFormat, 1, 2004, text), 0);
    EXPECT_EQ(text, "-");
}

TEST_F(CellTest, BlockWithoutTableShowsExclamations)
{
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 2;
        b.ColCount = 2;
        b.DataSize = 4;
    });
    b.SetValid(true);
    QString text;
    // Without a parameter table nothing can be named or decoded, so the block caption, a column
    // caption, a row caption and a value all give the same text. The block is made valid first so
    // that the missing data text cannot come in its place.
    for (auto [col, param] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{2, 2}}) {
        text.clear();
        b.Value(kModeFormat, col, param, text);
        EXPECT_EQ(text, "!!");
    }
}

TEST_F(CellTest, BlockWithoutDataShowsNoDataOrArchive)
{
    TBlock& b = ZoneBlock(view);
    QString text;
    EXPECT_EQ(b.Value(kModeFormat, 1, 1, text), 0);
    EXPECT_EQ(text, "н.д.");
    EXPECT_EQ(Cells().CellNoData, 1);

    // A view with a DataDir gets a different text for the same missing data. Only the text is
    // expected to differ here; the block is still not valid.
    view.DataDir = "/data/copy/";
    b.Value(kModeFormat, 1, 1, text);
    EXPECT_EQ(text, "архив");

    // Captions do not need data.
    b.Value(kModeFormat, 2, 0, text);
    EXPECT_EQ(text, "Юг");
    // CellNoData is shared state left by the last call. The caption call has to reset it from the
    // 1 of the value calls before, or a caption would be drawn as missing data.
    EXPECT_EQ(Cells().CellNoData, -1);
}

TEST_F(CellTest, ParsingDoesNotNeedValidData)
{
    TBlock& b = ZoneBlock(view);
    // -35 is FF DD in two's complement, stored high byte first. Writing the cell does not make the
    // block valid, since one typed value is not a reading of the whole block.
    QString text = "-35";
    EXPECT_EQ(b.Value(kModeParse, 1, 1, text), -35);
    EXPECT_EQ(b.GetByte(0), 0xFF);
    EXPECT_EQ(b.GetByte(1), 0xDD);
    EXPECT_FALSE(b.IsValid());

    // A probe computes the number without touching the image, and leaves a
    // block that was never read without valid data.
    text = "120";
    EXPECT_EQ(b.Value(kModeProbe, 1, 1, text), 120);
    EXPECT_EQ(b.GetByte(0), 0xFF);
    EXPECT_EQ(b.GetByte(1), 0xDD);
    EXPECT_FALSE(b.IsValid());
}

TEST_F(CellTest, FailedParseLeavesImageAndCodecFlag)
{
    TBlock& b = ZoneBlock(view);
    b.SetValid(true);
    PutBytes(b, 0, {0x00, 0x15});
    QString text = "двадцать";
    // The conversion fails before anything is stored, so the old 21 stays. InCodec must be back at
    // 0 although the exception leaves Value early, because the flag is shared and would mislead
    // the next call.
    EXPECT_THROW(b.Value(kModeParse, 1, 1, text), ConvertError);
    EXPECT_EQ(Cells().InCodec, 0);
    // GetWord takes the low byte first, unlike a type 13 value, so the bytes 00 15 read as 0x1500
    // here and not as 21.
    EXPECT_EQ(b.GetWord(0), 0x1500);
}

// A block that computes its own values and records which row number reached it. It has no
// parameter table, which shows that Value leaves the missing-table text to GetValue and does not
// refuse such a block itself.
class ThousandsBlock : public TBlock {
public:
    using TBlock::TBlock;
    int32_t lastParam = 0;
    void Init() override
    {
        ParamCount = 12;
        ColCount = 1;
        DataSize = 24;
    }
    double GetValue(uint8_t, int32_t, int32_t param, QString& text) override
    {
        lastParam = param;
        text = "own";
        return 1;
    }
};

TEST_F(CellTest, ParamAboveThousandPassesByItsRemainder)
{
    auto& b = view.CreateBlock<ThousandsBlock>();
    b.SetValid(true);
    QString text;
    // The bounds check uses the remainder, 5 of 12 rows, but GetValue receives the full 1005, so
    // an override can tell the two forms apart. 1013 leaves 13, past the last row, and is turned
    // away before GetValue is called, which is why lastParam stays 0.
    EXPECT_EQ(b.Value(kModeFormat, 1, 1005, text), 1);
    EXPECT_EQ(b.lastParam, 1005);
    EXPECT_EQ(text, "own");
    b.lastParam = 0;
    EXPECT_EQ(b.Value(kModeFormat, 1, 1013, text), 0);
    EXPECT_EQ(b.lastParam, 0);
    EXPECT_EQ(text, "-");
}

TEST_F(CellTest, CaptionCells)
{
    view.CtrName = "Теплица";
    TBlock& b = ZoneBlock(view);
    QString text;
    b.Value(kModeFormat, 0, 0, text);
    // Cell 0, 0 joins the controller's name and the block's caption with a dash. CellCaption for
    // the same cell gives the caption alone.
    EXPECT_EQ(text, "Теплица-Зоны");
    b.Value(kModeFormat, 3, 0, text);
    EXPECT_EQ(text, "Восток");

    static const ParamSeed tagged[] = {{.Name = "Уставка", .Format = 13, .Tag = 77}};
    TBlock& t = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 1;
        b.ColCount = 1;
        b.DataSize = 2;
        b.UseParams(SharedParams(tagged));
    });
    // A row's caption cell returns the row's Tag as its number, so a caller gets both the name and
    // the tag from one call.
    EXPECT_EQ(t.Value(kModeFormat, 0, 1, text), 77);
    EXPECT_EQ(text, "Уставка");
    t.Value(kModeFormat, 1, 0, text);
    // A single column without a column table has a fixed caption. Blocks with several such columns
    // get numbered ones instead.
    EXPECT_EQ(text, "Значение");

    TBlock& s = SharedColumnBlock(view, kSharedStride6);
    s.Value(kModeFormat, 3, 0, text);
    // A shared record has one name for all columns, so the column number is appended to tell them
    // apart.
    EXPECT_EQ(text, "Канал 3");
}

TEST_F(CellTest, CaptionOfSelectedSection)
{
    static const ColSeed sections[] = {{.Name = "Программа 1"}, {.Name = "Программа 2"}};
    TBlock& b = ZoneBlock(view);
    b.UseSubTable(SharedColumns(sections));
    QString text;
    // The caption follows SubSelected, while the offset of a cell follows SubShown; the two fields
    // are set independently.
    b.SubSelected = 2;
    b.Value(kModeFormat, 0, 0, text);
    EXPECT_EQ(text, "Программа 2");
    b.SubSelected = 9; // beyond the table: the block's own caption
    b.Value(kModeFormat, 0, 0, text);
    // The part before the dash is the controller's name, which is empty in this view.
    EXPECT_EQ(text, "-Зоны");
}

TEST_F(CellTest, ColumnCaptionsWithoutColumnTableComeFromTheView)
{
    TBlock& state = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 1;
        b.ColCount = 4;
        b.DataSize = 8;
        b.UseParams(SharedParams(kZoneParams));
    });
    QString text;
    state.Value(kModeFormat, 3, 0, text);
    // The trailing space belongs to the text, so code that joins or compares these captions must
    // allow for it.
    EXPECT_EQ(text, "Зона 3 ");
}

TEST_F(CellTest, CellCaptionJoinsRowAndColumn)
{
    TBlock& b = ZoneBlock(view);
    QString text;
    b.CellCaption(2, 1, text);
    EXPECT_EQ(text, "Температура/Юг");
    // A zero leaves out that half: without a column the row's name stands alone, and with neither
    // the block's caption is used.
    b.CellCaption(0, 2, text);
    EXPECT_EQ(text, "Клапан");
    b.CellCaption(0, 0, text);
    EXPECT_EQ(text, "Зоны");
}

// ---- SelectCell ----

TEST_F(CellTest, SelectCellAppliesColumnOverrides)
{
    TBlock& b = ZoneBlock(view);
    CellFacts& f = Cells();
    // The column's format 13 replaces the row's 9, and its unit +к goes before the row's Вт to
    // make кВт.
    ASSERT_TRUE(b.SelectCell(3, 3));
    EXPECT_EQ(f.CellType, 13);
    EXPECT_EQ(f.CellUnits, "кВт");
    EXPECT_EQ(f.CellMin, 0);
    EXPECT_EQ(f.CellMax, 250);

    // Column 1 overrides nothing, so the row's own facts must come back. The facts are shared
    // between calls, and a maximum of 250 left from column 3 would apply wrong limits to this
    // cell.
    ASSERT_TRUE(b.SelectCell(1, 3));
    EXPECT_EQ(f.CellType, 9);
    EXPECT_EQ(f.CellUnits, "Вт");
    EXPECT_EQ(f.CellMax, 0);
}

TEST_F(CellTest, SelectCellKeepsRowLimitsWhereColumnHasNone)
{
    // Each limit is merged separately, and a 0 in a column record counts as no limit. Column A
    // keeps the row's minimum 5 and sets the maximum to 30; column B sets the minimum to 10 and
    // keeps the maximum 35.
    static const ParamSeed rows[] = {{.Name = "Т", .Format = 13, .Unit = "°C", .Min = 5, .Max = 35}};
    static const ColSeed cols[] = {{.Name = "A", .Unit = "K", .Min = 0, .Max = 30},
                                   {.Name = "B", .Min = 10}};
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 1;
        b.ColCount = 2;
        b.DataSize = 4;
        b.UseParams(SharedParams(rows));
        b.UseColumns(SharedColumns(cols));
    });
    CellFacts& f = Cells();
    ASSERT_TRUE(b.SelectCell(1, 1));
    EXPECT_EQ(f.CellUnits, "K");
    EXPECT_EQ(f.CellMin, 5);
    EXPECT_EQ(f.CellMax, 30);
    ASSERT_TRUE(b.SelectCell(2, 1));
    EXPECT_EQ(f.CellUnits, "°C");
    EXPECT_EQ(f.CellMin, 10);
    EXPECT_EQ(f.CellMax, 35);
}

TEST_F(CellTest, SelectCellRefusesWithoutFullTableOrRow)
{
    TBlock& b = ZoneBlock(view);
    // 99 is a marker: a refused call must leave the cell facts as they were, so callers have to
    // check the result before they use the facts.
    Cells().CellType = 99;
    EXPECT_FALSE(b.SelectCell(1, 0));
    EXPECT_FALSE(b.SelectCell(1, -2));
    EXPECT_EQ(Cells().CellType, 99);

    // Two records for three rows make the table partial. Row 1 has a record and is still refused,
    // since the check is on the whole table.
    b.ParamDefCount = 2;
    EXPECT_FALSE(b.SelectCell(1, 1));
    EXPECT_EQ(Cells().CellType, 99);
}

TEST_F(CellTest, SharedColumnRecordOverridesNothing)
{
    // The shared record has a format and a unit that would show up if they were applied. Row 3
    // keeps its own type 13 and its empty unit; the record serves for the name and the step alone.
    static const ColSeed shared[] = {{.Name = "Канал", .Format = 4, .Unit = "x", .Index = 6}};
    TBlock& b = SharedColumnBlock(view, shared);
    ASSERT_TRUE(b.SelectCell(2, 3));
    EXPECT_EQ(Cells().CellType, 13);
    EXPECT_EQ(Cells().CellUnits, "");
}

TEST_F(CellTest, PartialTableHasNoLevelsStatesOrConditions)
{
    static const ParamSeed rows[] = {
        {.Name = "a", .Format = 13, .Unit = "°C", .Condition = 10000, .Index = 0, .Cfg = 1,
         .AccR = 5, .AccW = 9},
        {.Name = "b", .Format = 4, .Index = 2},
    };
    TBlock& config = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 2;
        b.ColCount = 1;
        b.DataSize = 4;
        b.UseParams(SharedParams(rows));
    });
    // Three rows over two records make this table partial, while the configuration block with the
    // same records is full. Row 1 has levels, a condition and a configuration row, so every
    // neutral answer below comes from the partial table and not from empty fields.
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 3;
        b.ColCount = 1;
        b.DataSize = 4;
        b.UseParams(SharedParams(rows));
    });
    view.ConfigBlock = &config;
    config.SetValid(true);
    b.SetValid(true);
    PutBytes(b, 0, {0x01, 0x00});
    QString text;
    EXPECT_EQ(b.Value(kModeFormat, 1, 1, text), 256);
    EXPECT_EQ(text, "256 °C"); // type and units from the row's record
    EXPECT_EQ(Cells().CellReadLevel, -1);
    EXPECT_EQ(Cells().CellWriteLevel, -1);
    // The configuration is valid and its flag byte is 0, which would give state 2 if the table
    // were full.
    EXPECT_EQ(b.ParamState(1, 1), 0);
    EXPECT_TRUE(b.ParamEnabled(1));
    EXPECT_EQ(b.ParamAccessLevel(1, 1), -1);
    b.Value(kModeFormat, 0, 1, text);
    EXPECT_EQ(text, "a");
}

// ---- Levels, shared tables ----

TEST_F(CellTest, AccessLevelsAreSharedByEveryBlockOfTheClass)
{
    TestView other;
    // Two blocks in two views use the same seed rows and so the same shared records. A level set
    // through one is seen through the other, in any column, because it belongs to the row.
    TBlock& a = ZoneBlock(view);
    TBlock& b = ZoneBlock(other);
    EXPECT_EQ(a.ParamAccessLevel(1, 2), 0);
    a.SetParamAccessLevel(1, 2, 25);
    EXPECT_EQ(b.ParamAccessLevel(3, 2), 25);
    a.SetParamAccessLevel(1, 0, 7); // no row 0
    EXPECT_EQ(a.ParamAccessLevel(1, 0), -1);

    // The reset brings back the levels of the seeds, and a block made before it sees them at once
    // without being created again.
    ResetSharedTables();
    EXPECT_EQ(b.ParamAccessLevel(1, 2), 0);
}

TEST_F(CellTest, ValueReportsLevelsOfFullTable)
{
    static const ParamSeed rows[] = {{.Name = "a", .Format = 4, .AccR = 12, .AccW = 50}};
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 1;
        b.ColCount = 1;
        b.DataSize = 1;
        b.UseParams(SharedParams(rows));
    });
    b.SetValid(true);
    QString text;
    b.Value(kModeFormat, 1, 1, text);
    EXPECT_EQ(Cells().CellReadLevel, 12);
    EXPECT_EQ(Cells().CellWriteLevel, 50);
}

// ---- Artefact flag ----

TEST_F(CellTest, ArtefactFlagNeedsTheSwitch)
{
    static const ParamSeed rows[] = {
        {.Name = "a", .Format = 4, .Max = 100, .Def = kDefImplausible},
        {.Name = "b", .Format = 4, .Max = 100, .Def = kDefAbsentNoRange, .Index = 1},
    };
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 2;
        b.ColCount = 1;
        b.DataSize = 2;
        b.UseParams(SharedParams(rows));
    });
    b.SetValid(true);
    // Both rows hold 150 against a maximum of 100. The first is marked as implausible in text,
    // colour and facts; the second has a Def that skips the range check and shows the plain
    // number.
    PutBytes(b, 0, {150, 150});
    QString text;
    b.Value(kModeFormat, 1, 1, text);
    EXPECT_EQ(text, "? 150");
    EXPECT_EQ(Cells().CellNoData, 3);
    EXPECT_EQ(Cells().CellColor, ErrorCellColor);
    EXPECT_EQ(Cells().CellImplausible, 1);
    EXPECT_EQ(Cells().CellArtefact, 0);

    // The switch decides only whether an implausible value counts as an artefact; the question
    // mark and the colour were there without it.
    Ctx().Switches.mnOnTestArtefact = true;
    b.Value(kModeFormat, 1, 1, text);
    EXPECT_EQ(Cells().CellArtefact, 1);
    EXPECT_TRUE(IsArtefact(b));

    b.Value(kModeFormat, 1, 2, text); // no range check for this row
    EXPECT_EQ(text, "150");
    EXPECT_EQ(Cells().CellArtefact, 0);
    b.Artefact = 1; // the record itself is an artefact
    b.Value(kModeFormat, 1, 2, text);
    EXPECT_EQ(Cells().CellArtefact, 1);
}

// ---- Bytes ----

TEST_F(CellTest, BytesAndWordsOfTheImage)
{
    TBlock& b = ZoneBlock(view);
    PutBytes(b, 38, {0x34, 0x12});
    EXPECT_EQ(b.GetByte(38), 0x34);
    EXPECT_EQ(b.GetWord(38), 0x1234);
    b.Data()[40] = 0xEE; // one of the spare bytes, outside the image
    EXPECT_EQ(b.GetByte(40), 0);
    // The word at 39 would need byte 40, which is outside the image, so the whole word reads as 0
    // rather than half from the spare byte.
    EXPECT_EQ(b.GetWord(39), 0);
    EXPECT_EQ(b.GetByte(65535), 0);

    b.DataTime = 45000;
    b.ClearData();
    EXPECT_EQ(b.GetWord(38), 0);
    EXPECT_EQ(b.DataTime, 0);
    EXPECT_EQ(b.Data()[40], 0xEE); // the spare bytes are not part of the image
}

// ---- ExpandValueRefs ----

TEST_F(CellTest, ValueReferencesAreReplaced)
{
    TBlock& b = ZoneBlock(view);
    b.SetValid(true);
    PutBytes(b, 0, {0x00, 0x15}); // row 1: 21
    PutBytes(b, 2, {40});        // row 2: 40
    struct Case {
        const char* in;
        const char* out;
    };
    // Each reference becomes the number and the unit, framed by carriage returns. The scan runs
    // from left to right and stops at the first reference it cannot read: what was replaced before
    // it stays replaced, and what follows stays as written, even a correct VAL(1).
    for (const Case c : {
             Case{"Т=VAL(1)!", "Т=\r21\r°C\r!"},
             Case{"VAL(1002) и VAL(1)", "\r40\r%\r и \r21\r°C\r"},
             Case{"VAL(x) VAL(1)", "VAL(x) VAL(1)"},        // stops at a non-integer
             Case{"VAL(1) VAL(2", "\r21\r°C\r VAL(2"},      // no closing parenthesis
             Case{"без ссылок", "без ссылок"},
         }) {
        QString text = QString::fromUtf8(c.in);
        b.ExpandValueRefs(text);
        EXPECT_EQ(text, QString::fromUtf8(c.out)) << c.in;
    }
}

TEST_F(CellTest, ValueReferencesNeedAFullTable)
{
    TBlock& b = ZoneBlock(view);
    // Row 1 still has its record, but the partial table leaves the reference in the text.
    b.ParamDefCount = 2;
    QString text = "VAL(1)";
    b.ExpandValueRefs(text);
    EXPECT_EQ(text, "VAL(1)");
}

// ---- ParamState ----

class StateTest : public CellTest {
protected:
    // The configuration block: row 1 is a per-zone flag at offset 4; row 2 a
    // single flag at offset 1.
    static constexpr ParamSeed kConfigRows[] = {
        {.Name = "Зоновый флаг", .Format = 4, .Index = 4},
        {.Name = "Флаг", .Format = 4, .Index = 1},
    };
    TBlock* config = nullptr;

    // Must run before a test writes flags through config. With the default stride of 1 the zone
    // flags of row 1 lie side by side at bytes 4, 5 and 6; the single flag is at byte 1.
    void MakeConfig(uint16_t colCount = 3, uint16_t stride = 1)
    {
        config = &view.CreateBlock<FnBlock>([=](TBlock& b) {
            b.ParamCount = 2;
            b.ColCount = colCount;
            b.ColStride = stride;
            b.DataSize = 16;
            b.UseParams(SharedParams(kConfigRows));
        });
        view.ConfigBlock = config;
        config->SetValid(true);
    }
};

// Cfg is the number, counted from 1, of the configuration row that holds the flag for this row,
// and 0 means that the row has none.
const ParamSeed kRowsWithCfg[] = {
    {.Name = "всегда", .Format = 4, .Index = 0},
    {.Name = "по зоне", .Format = 4, .Index = 1, .Cfg = 1},
    {.Name = "общий", .Format = 4, .Index = 2, .Cfg = 2},
};
// In a record per column, Cfg is the distance of that column's flag byte from the configuration
// row's offset: 4 + 0, 4 + 1 and 4 + 2.
const ColSeed kCfgCols[] = {{.Name = "1", .Index = 0, .Cfg = 0},
                            {.Name = "2", .Index = 3, .Cfg = 1},
                            {.Name = "3", .Index = 6, .Cfg = 2}};
// In a shared record Cfg is the step between the flags of neighbouring columns, so columns 1 to 3
// look at bytes 4, 6 and 8.
const ColSeed kCfgShared[] = {{.Name = "Зона", .Index = 3, .Cfg = 2}};

// The three ways to find a flag byte come from the arguments: one record per column with
// colDefCount 0, a shared record with colDefCount 1, and no column table at all with empty cols.
TBlock& CfgBlock(TFController& view, std::span<const ColSeed> cols, uint16_t colDefCount)
{
    return view.CreateBlock<FnBlock>([=](TBlock& b) {
        b.ParamCount = 3;
        b.ColCount = 3;
        b.ColStride = 3;
        b.ColDefCount = colDefCount;
        b.DataSize = 9;
        b.UseParams(SharedParams(kRowsWithCfg));
        if (!cols.empty())
            b.UseColumns(SharedColumns(cols));
    });
}

TEST_F(StateTest, FlagBytePerColumnRecord)
{
    MakeConfig();
    TBlock& b = CfgBlock(view, kCfgCols, 0);
    PutBytes(*config, 4, {1, 0, 7}); // zones 1 and 3 have the row
    // A flag byte other than 0 gives state 1, so 7 counts like 1, and a 0 gives state 2. A cell
    // beyond the block also gives 2, even for a row without Cfg.
    EXPECT_EQ(b.ParamState(1, 2), 1);
    EXPECT_EQ(b.ParamState(2, 2), 2);
    EXPECT_EQ(Cells().CellState, 2);
    EXPECT_EQ(b.ParamState(3, 2), 1);
    EXPECT_EQ(b.ParamState(2, 1), 0); // no Cfg
    EXPECT_EQ(b.ParamState(4, 1), 2); // beyond the columns
    EXPECT_EQ(b.ParamState(1, 4), 2); // beyond the rows
}

TEST_F(StateTest, FlagByteWithSharedRecordOrBlockStride)
{
    MakeConfig(3, 3);
    // Bytes 4 and 8 are set and those between are 0. The shared record steps by 2 and finds byte 8
    // for column 3; the stride of 3 goes to bytes 7 and 10 and misses it.
    PutBytes(*config, 4, {1, 0, 0, 0, 7});
    TBlock& shared = CfgBlock(view, kCfgShared, 1);
    EXPECT_EQ(shared.ParamState(1, 2), 1);
    EXPECT_EQ(shared.ParamState(2, 2), 2); // 4 + 2
    EXPECT_EQ(shared.ParamState(3, 2), 1); // 4 + 4
    TBlock& strided = CfgBlock(view, {}, 0);
    EXPECT_EQ(strided.ParamState(2, 2), 2); // 4 + 3
    EXPECT_EQ(strided.ParamState(3, 2), 2); // 4 + 6: beyond data written
    PutBytes(*config, 10, {1});
    EXPECT_EQ(strided.ParamState(3, 2), 1);
}

TEST_F(StateTest, SwappingViewReadsFlagWords)
{
    MakeConfig();
    view.SwapBytes = 1;
    TBlock& b = CfgBlock(view, kCfgCols, 0);
    // The flag's Index 1 now means word 1, bytes 2 and 3. A 5 in byte 1 would be found by byte
    // addressing, so state 2 shows that it was not used.
    PutBytes(*config, 1, {5}); // byte 1, inside word 0 but outside word 1
    EXPECT_EQ(b.ParamState(1, 3), 2);
    PutBytes(*config, 3, {5}); // high half of word 1
    EXPECT_EQ(b.ParamState(1, 3), 1);
}

TEST_F(StateTest, ConfigReadThroughValues)
{
    MakeConfig(2);
    view.ConfigByValue = 1;
    TBlock& b = CfgBlock(view, kCfgCols, 0);
    PutBytes(*config, 4, {0});
    PutBytes(*config, 5, {3}); // row 1 of column 2 (stride 1)
    EXPECT_EQ(b.ParamState(1, 2), 2);
    EXPECT_EQ(b.ParamState(2, 2), 1);
    // The configuration has two columns, so zone 3 falls back to column 1, whose flag is 0.
    EXPECT_EQ(b.ParamState(3, 2), 2); // column 3 is beyond the configuration: column 1
    config->Flags |= kBlockConfigCol1;
    // With this flag every zone uses column 1, so zone 2 no longer sees its own 3 at byte 5 and
    // changes from 1 to 2.
    EXPECT_EQ(b.ParamState(2, 2), 2);
}

TEST_F(StateTest, NormalWhenNothingCanBeTold)
{
    // The block is made before the configuration block and still follows it later, because
    // ParamState looks it up through the view at each call.
    TBlock& b = CfgBlock(view, kCfgCols, 0);
    EXPECT_EQ(b.ParamState(1, 2), 0); // no configuration block
    MakeConfig();
    config->SetValid(false);
    EXPECT_EQ(b.ParamState(1, 2), 0);
    config->SetValid(true);
    EXPECT_EQ(b.ParamState(0, 2), 0);
    EXPECT_EQ(b.ParamState(1, 0), 0);
}

TEST_F(StateTest, FlagOutsideConfigurationImageIsNeverRead)
{
    static const ParamSeed farRows[] = {{.Name = "далеко", .Format = 4, .Index = 400},
                                       {.Name = "нет", .Format = 4, .Index = 0}};
    static const ParamSeed rows[] = {
        {.Name = "a", .Format = 4, .Cfg = 1},
        {.Name = "b", .Format = 4, .Cfg = 9}, // no such configuration row
    };
    config = &view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 2;
        b.ColCount = 1;
        b.DataSize = 4;
        b.UseParams(SharedParams(farRows));
    });
    view.ConfigBlock = config;
    config->SetValid(true);
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 2;
        b.ColCount = 1;
        b.DataSize = 4;
        b.UseParams(SharedParams(rows));
    });
    // Offset 400 is outside the 4-byte image and configuration row 9 does not exist. Both give 0,
    // normal, and not 2, so a bad table does not make rows look absent. Word addressing must hold
    // the same bound.
    EXPECT_EQ(b.ParamState(1, 1), 0);
    EXPECT_EQ(b.ParamState(1, 2), 0);
    view.SwapBytes = 1;
    EXPECT_EQ(b.ParamState(1, 1), 0);
}

TEST_F(StateTest, ValueLeavesTheStateInCellFacts)
{
    MakeConfig();
    TBlock& b = CfgBlock(view, kCfgCols, 0);
    b.SetValid(true);
    PutBytes(*config, 4, {0, 1});
    QString text;
    // Value fills CellState as a side effect, so a caller that draws a cell need not ask
    // ParamState again. The facts hold the last cell alone and must be read before the next call.
    b.Value(kModeFormat, 1, 2, text);
    EXPECT_EQ(Cells().CellState, 2);
    b.Value(kModeFormat, 2, 2, text);
    EXPECT_EQ(Cells().CellState, 1);
}

// ---- ParamEnabled ----

TEST_F(CellTest, ParamEnabledFollowsConditions)
{
    // A small condition is a jump to another row, counted from the row itself, whose condition
    // then applies: row 5 with -2 takes that of row 3. Values from 10000 on are tested against the
    // controller's model.
    static const ParamSeed rows[] = {
        {.Name = "1", .Condition = 0},
        {.Name = "2", .Condition = 10000},
        {.Name = "3", .Condition = 10003},
        {.Name = "4", .Condition = -2},  // as row 2
        {.Name = "5", .Condition = -2},  // as row 3
        {.Name = "6", .Condition = 1},   // runs into row 7, which points back
        {.Name = "7", .Condition = -1},
        {.Name = "8", .Condition = 5},   // leaves the table
    };
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 8;
        b.ColCount = 1;
        b.DataSize = 1;
        b.UseParams(SharedParams(rows));
    });
    struct Case {
        uint8_t model;
        int32_t param;
        bool enabled;
    };
    // Rows 6 and 7 point at each other, so the search has to end by itself, and it ends with the
    // row enabled. Row 8 would jump to row 13 of 8 and is enabled too: a condition that leads
    // nowhere does not hide a row.
    for (const Case c : {Case{4, 1, true}, Case{4, 2, false}, Case{4, 3, false},
                         Case{6, 3, true}, Case{1, 3, true}, Case{4, 4, false},
                         Case{4, 5, false}, Case{2, 5, true}, Case{4, 6, true},
                         Case{4, 8, true}}) {
        view.Id.Model = c.model;
        EXPECT_EQ(b.ParamEnabled(c.param), c.enabled) << "model " << int(c.model) << " row "
                                                     << c.param;
    }
}

} // namespace
} // namespace vz::testing
