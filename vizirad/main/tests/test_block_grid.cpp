// Block grids: sizes, texts, read-only cells, colours, hidden rows, column
// widths, the click that charts a cell and the colour ramp, on invented
// blocks whose cells say exactly what the test wants.
#include "vizirad/main/block_grid.h"

#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace vz {
namespace {

class GridTestView : public TFController {};

// What one invented cell reports.
struct CellAnswerFake {
    QString text;
    uint8_t state = 0;
    int32_t color = kKeepColor;
    int32_t fontColor = kKeepColor;
    int32_t readLevel = -1;
    int32_t writeLevel = -1;
};

// A block whose cells are given by the test; a cell without an answer reads
// "c.p" (its column and parameter).
class InventedBlock : public TBlock {
public:
    InventedBlock(TFController& view, int cols, int params, int headRows, int fixedRows,
                  std::span<const ParamSeed> seed)
        : TBlock(view), cols_(cols), params_(params), headRows_(headRows), fixedRows_(fixedRows),
          seed_(seed)
    {
    }
    void Init() override
    {
        ColCount = uint16_t(cols_);
        ParamCount = uint16_t(params_);
        HeadRows = uint8_t(headRows_);
        FixedRows = uint8_t(fixedRows_);
        DataSize = 16;
        Caption = "Invented";
        if (!seed_.empty())
            UseParams(SharedParams(seed_));
    }
    double GetValue(uint8_t, int32_t col, int32_t param, QString& text) override
    {
        ++calls;
        CellFacts& f = Cells();
        auto it = answers.find({col, param});
        if (it == answers.end()) {
            text = QStringLiteral("%1.%2").arg(col).arg(param);
            return 0;
        }
        const CellAnswerFake& s = it->second;
        text = s.text;
        f.CellState = s.state;
        f.CellColor = s.color;
        f.CellFontColor = s.fontColor;
        f.CellReadLevel = s.readLevel;
        f.CellWriteLevel = s.writeLevel;
        return 0;
    }

    std::map<std::pair<int, int>, CellAnswerFake> answers;
    int calls = 0;

private:
    int cols_, params_, headRows_, fixedRows_;
    std::span<const ParamSeed> seed_;
};

class BlockGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        Ctx().AccessLevel = 20;
        // Ten pixels a character, so widths are exact.
        grid.SetTextMeasure([](const QString& t, const GridFont&) { return int(t.size()) * 10; });
    }
    void TearDown() override
    {
        SetCellHistoryHandler(nullptr);
        ResetSharedTables();
        ResetContext();
    }

    InventedBlock& Make(int cols, int params, int headRows = 1, int fixedRows = 1,
                        std::span<const ParamSeed> seed = {})
    {
        auto& b = view.CreateBlock<InventedBlock>(cols, params, headRows, fixedRows, seed);
        b.SetValid(true);
        return b;
    }

    RecordingServices services;
    ScopedServices installed{services};
    GridTestView view;
    GridModel grid;
};

struct SizeCase {
    int cols, params, headRows;
    int gridCols, gridRows;
};

TEST_F(BlockGridTest, SizesFollowTheBlockWithTwoAtLeast)
{
    const SizeCase cases[] = {
        {0, 0, 1, 2, 2}, {0, 1, 1, 2, 2}, {3, 5, 1, 4, 6}, {2, 4, 2, 3, 6}, {1, 0, 0, 2, 2},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.params << "+" << c.headRows);
        GridTestView v;
        auto& b = v.CreateBlock<InventedBlock>(c.cols, c.params, c.headRows, 1,
                                               std::span<const ParamSeed>{});
        b.SetValid(true);
        BlockToGrid(&b, grid);
        EXPECT_EQ(grid.ColCount(), c.gridCols);
        EXPECT_EQ(grid.RowCount(), c.gridRows);
        EXPECT_EQ(grid.FixedCols(), 1);
        EXPECT_EQ(GridBlock(grid), &b);
    }
}

TEST_F(BlockGridTest, TextsObjectsAndTheFixedPart)
{
    auto& b = Make(2, 3);
    b.answers[{0, 0}] = {"Блок"};
    b.answers[{1, 0}] = {"Зона 1"};
    BlockToGrid(&b, grid);
    EXPECT_EQ(grid.Text(1, 1), "Блок");
    EXPECT_EQ(grid.Text(2, 1), "Зона 1");
    EXPECT_EQ(grid.Text(3, 4), "2.3");
    EXPECT_EQ(grid.Text(1, 3), "0.2");
    EXPECT_EQ(grid.CellObject(1, 1), static_cast<void*>(&view));
    EXPECT_EQ(GridBlock(grid), &b);
    EXPECT_TRUE(grid.Col(1).readOnly);
    EXPECT_TRUE(grid.Row(1).readOnly);
    EXPECT_TRUE(grid.EffectiveReadOnly(1, 3));
    EXPECT_FALSE(grid.EffectiveReadOnly(2, 2));

    GridModel never;
    EXPECT_EQ(GridBlock(never), nullptr);
    BlockToGrid(nullptr, never);
    EXPECT_EQ(never.ColCount(), 0);
}

TEST_F(BlockGridTest, ButtonKindsByTheFirstCharacter)
{
    const std::pair<const char*, GridControl> cases[] = {
        {"12", GridControl::Default}, {"0", GridControl::Default}, {"9,5", GridControl::Default},
        {":", GridControl::Default},  {"?x", GridControl::Default}, {"-1", GridControl::None},
        {"+1", GridControl::None},    {"abc", GridControl::None},  {"Вкл", GridControl::None},
        {"", GridControl::None},      {"@", GridControl::None},    {"/", GridControl::None},
    };
    auto& b = Make(1, int(std::size(cases)));
    for (size_t k = 0; k < std::size(cases); ++k)
        b.answers[{1, int(k) + 1}] = {cases[k].first};
    BlockToGrid(&b, grid);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].first);
        EXPECT_EQ(grid.Cell(2, int(k) + 2).control, cases[k].second);
    }
}

TEST_F(BlockGridTest, GreyReadOnlyCellsAndProposedColours)
{
    auto& b = Make(4, 2);
    // Absent: no text, grey and read-only, although the block proposes a font colour.
    b.answers[{1, 1}] = {.text = "5", .state = 2, .fontColor = 0x0000FF};
    // Write level above the operator's: grey and read-only.
    b.answers[{2, 1}] = {.text = "6", .fontColor = 0x0000FF, .writeLevel = 21};
    // Write level equal: editable, with the proposed font colour and background.
    b.answers[{3, 1}] = {.text = "7", .color = 0xD9B9FF, .fontColor = 0x0000FF, .writeLevel = 20};
    // Nothing proposed: the grid's font and colour.
    b.answers[{4, 1}] = {.text = "8"};
    BlockToGrid(&b, grid);

    EXPECT_EQ(grid.Text(2, 2), QString());
    EXPECT_EQ(grid.EffectiveFont(2, 2).color, kReadOnlyFontColor);
    EXPECT_EQ(grid.Cell(2, 2).readOnly, GridReadOnly::ReadOnly);
    EXPECT_EQ(grid.Cell(2, 2).control, GridControl::None);
    EXPECT_EQ(grid.Text(3, 2), "6");
    EXPECT_EQ(grid.EffectiveFont(3, 2).color, kReadOnlyFontColor);
    EXPECT_TRUE(grid.EffectiveReadOnly(3, 2));
    EXPECT_EQ(grid.EffectiveFont(4, 2).color, 0x0000FF);
    EXPECT_EQ(grid.Cell(4, 2).readOnly, GridReadOnly::AsGrid);
    EXPECT_FALSE(grid.EffectiveReadOnly(4, 2));
    EXPECT_EQ(grid.Cell(4, 2).color, 0xD9B9FF);
    EXPECT_EQ(grid.Cell(5, 2).font, -1);
    EXPECT_EQ(grid.Cell(5, 2).color, kGridKeepColor);

    // A refresh sets every cell back: an edited colour and a font of its own go.
    grid.SetCellColor(5, 2, EditedCellColor);
    b.answers[{2, 1}].writeLevel = 0;
    b.answers[{2, 1}].fontColor = kKeepColor;
    BlockToGrid(&b, grid);
    EXPECT_EQ(grid.Cell(5, 2).color, kGridKeepColor);
    EXPECT_EQ(grid.Cell(3, 2).font, -1);
    EXPECT_FALSE(grid.EffectiveReadOnly(3, 2));

    // A read-only grid keeps its own setting for the cells that follow it.
    grid.SetReadOnly(true);
    BlockToGrid(&b, grid);
    EXPECT_TRUE(grid.ReadOnly());
    EXPECT_TRUE(grid.EffectiveReadOnly(5, 2));
}

TEST_F(BlockGridTest, RowVisibility)
{
    static const ParamSeed seed[] = {
        {.Name = "a"}, {.Name = "b"}, {.Name = "c", .Condition = 10000}, {.Name = "d"}, {.Name = "e"},
    };
    auto& b = Make(2, 5, 1, 1, seed);
    b.answers[{1, 1}] = {.text = "1", .state = 2};
    b.answers[{2, 1}] = {.text = "1", .state = 2}; // param 1 absent in both columns
    b.answers[{1, 2}] = {.text = "1", .state = 2}; // param 2 absent in one column only
    b.answers[{2, 2}] = {.text = ""};               // and present, empty, in the other
    b.answers[{1, 4}] = {.text = "4", .readLevel = 20}; // read level equal to the operator's
    b.answers[{1, 5}] = {.text = "5", .readLevel = 19};
    BlockToGrid(&b, grid);
    EXPECT_FALSE(grid.RowHidden(1));
    EXPECT_TRUE(grid.RowHidden(2));
    EXPECT_FALSE(grid.RowHidden(3));
    // The absent cell shows no placeholder.
    EXPECT_EQ(grid.Text(2, 3), QString());
    EXPECT_TRUE(grid.RowHidden(4)); // disabled by its condition
    EXPECT_TRUE(grid.RowHidden(5));
    EXPECT_FALSE(grid.RowHidden(6));

    Ctx().AccessLevel = 21;
    BlockToGrid(&b, grid);
    EXPECT_FALSE(grid.RowHidden(5));
    EXPECT_TRUE(grid.RowHidden(2));
}

TEST_F(BlockGridTest, WithEveryRowHiddenTheFirstAfterTheFixedOnesShows)
{
    auto& b = Make(1, 4, 1, 2);
    for (int p = 1; p <= 4; ++p)
        b.answers[{1, p}] = {.text = "x", .state = 2};
    BlockToGrid(&b, grid);
    EXPECT_EQ(grid.FixedRows(), 2);
    EXPECT_FALSE(grid.RowHidden(1));
    EXPECT_FALSE(grid.RowHidden(2));
    EXPECT_FALSE(grid.RowHidden(3));
    EXPECT_TRUE(grid.RowHidden(4));
    EXPECT_TRUE(grid.RowHidden(5));
}

TEST_F(BlockGridTest, ColumnWidths)
{
    auto& b = Make(3, 3);
    // Column 2: a caption of 10 characters counts 85; "abcd" 40.
    b.answers[{1, 0}] = {"0123456789"};
    b.answers[{1, 1}] = {"abcd"};
    b.answers[{1, 2}] = {"ab"};
    b.answers[{1, 3}] = {""};
    // Column 3: a text of 800 pixels is ignored, one of 790 counts.
    b.answers[{2, 0}] = {""};
    b.answers[{2, 1}] = {QString(80, 'w')};
    b.answers[{2, 2}] = {QString(79, 'w')};
    b.answers[{2, 3}] = {""};
    // Column 4: nothing narrower than 800 pixels.
    b.answers[{3, 0}] = {QString(82, 'w')}; // 820 - 15 = 805
    b.answers[{3, 1}] = {QString(100, 'w')};
    b.answers[{3, 2}] = {QString(80, 'w')};
    b.answers[{3, 3}] = {QString(90, 'w')};
    BlockToGrid(&b, grid);
    EXPECT_EQ(grid.ColWidth(2), 85 + 22);
    EXPECT_EQ(grid.ColWidth(3), 790 + 22);
    EXPECT_EQ(grid.ColWidth(4), 22);

    // A caption of 81 characters: 810 - 15 = 795 counts.
    b.answers[{3, 0}] = {QString(81, 'w')};
    BlockToGrid(&b, grid);
    EXPECT_EQ(grid.ColWidth(4), 795 + 22);
}

// A text of several lines (a heading of a name above a zone) is as wide as
// its longest line, and its row as tall as its lines; a row of one line
// keeps its height.
TEST_F(BlockGridTest, TextsOfSeveralLinesTakeTheirLongestLineAndTheirLines)
{
    struct Case {
        const char* heading;
        const char* value;
        int width;  // of column 2
        int height; // of row 1, in default row heights
    } const cases[] = {
        {"abcdefghij\nabc", "ab", 100 - 15 + 22, 2},
        {"abc\nabcdefghijkl", "ab", 120 - 15 + 22, 2},
        {"ab\ncd\nef", "abcdefgh", 80 + 22, 3},
        {"abcdefghij", "ab", 100 - 15 + 22, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        GridModel fresh;
        fresh.SetTextMeasure([](const QString& t, const GridFont&) { return int(t.size()) * 10; });
        auto& b = Make(1, 2);
        b.answers[{1, 0}] = {QString::fromUtf8(c.heading)};
        b.answers[{1, 1}] = {QString::fromUtf8(c.value)};
        BlockToGrid(&b, fresh);
        EXPECT_EQ(fresh.ColWidth(2), c.width);
        EXPECT_EQ(fresh.RowHeight(1), fresh.DefaultRowHeight() * c.height);
        EXPECT_EQ(fresh.RowHeight(2), fresh.DefaultRowHeight());
    }
}

TEST_F(BlockGridTest, ClickChartsTheCellOfAFilledGrid)
{
    std::vector<std::tuple<TBlock*, int, int, TDateTime>> charted;
    SetCellHistoryHandler([&](TBlock& blk, int col, int param, TDateTime t) {
        charted.emplace_back(&blk, col, param, t);
    });

    GridModel never;
    never.SetSize(4, 4);
    CellHistoryClick(never, 3, 3);
    EXPECT_TRUE(charted.empty());

    auto& b = Make(3, 3);
    b.DataTime = 45000.25;
    BlockToGrid(&b, grid);
    grid.Click(3, 4);
    grid.Click(1, 4); // parameter names
    grid.Click(3, 1); // captions
    grid.DoubleClick(3, 4);
    ASSERT_EQ(charted.size(), 1u);
    EXPECT_EQ(charted[0], std::make_tuple(static_cast<TBlock*>(&b), 2, 3, 45000.25));

    // A grid in edit mode keeps its own click handler.
    GridModel edit;
    edit.SetTextMeasure([](const QString& t, const GridFont&) { return int(t.size()); });
    edit.SetEditMode(true);
    int own = 0;
    edit.OnClick = [&](GridModel&, int, int) { ++own; };
    BlockToGrid(&b, edit);
    edit.Click(3, 4);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(charted.size(), 1u);
}

TEST_F(BlockGridTest, FullRefreshIsOneChange)
{
    auto& b = Make(29, 299);
    int changes = 0;
    QObject::connect(&grid, &GridModel::changed, [&](int, QRect) { ++changes; });
    BlockToGrid(&b, grid);
    ColorGridGroups(grid);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(grid.RowCount(), 300);
    EXPECT_EQ(grid.ColCount(), 30);
    changes = 0;
    BlockToGrid(&b, grid); // nothing changed: nothing to redraw
    EXPECT_EQ(changes, 0);
}

// A block whose cells come from its definition table through the codec.
class TableBlock : public TBlock {
public:
    TableBlock(TFController& view, std::span<const ParamSeed> seed) : TBlock(view), seed_(seed) {}
    void Init() override
    {
        ColCount = 1;
        ParamCount = uint16_t(seed_.size());
        DataSize = 4;
        WriteLen = 4;
        UseParams(SharedParams(seed_));
    }

private:
    std::span<const ParamSeed> seed_;
};

TEST_F(BlockGridTest, TableDrivenBlockThroughTheCodec)
{
    static const ParamSeed seed[] = {
        {.Name = "Клапан", .Format = 4, .Unit = "%", .Index = 0, .AccR = 0, .AccW = 25},
        {.Name = "Уставка", .Format = 4, .Unit = "%", .Index = 1, .AccR = 0, .AccW = 10},
        {.Name = "Скрытый", .Format = 4, .Unit = "%", .Index = 2, .AccR = 30, .AccW = 10},
    };
    auto& b = view.CreateBlock<TableBlock>(std::span<const ParamSeed>(seed));
    b.SetValid(true);
    b.Image()[0] = 50;
    b.Image()[1] = 30;
    BlockToGrid(&b, grid);
    EXPECT_EQ(grid.Text(1, 2), "Клапан");
    EXPECT_TRUE(grid.Text(2, 2).startsWith("50")) << grid.Text(2, 2).toStdString();
    EXPECT_TRUE(grid.EffectiveReadOnly(2, 2));
    EXPECT_EQ(grid.EffectiveFont(2, 2).color, kReadOnlyFontColor);
    EXPECT_TRUE(grid.Text(2, 3).startsWith("30"));
    EXPECT_FALSE(grid.EffectiveReadOnly(2, 3));
    EXPECT_FALSE(grid.RowHidden(3));
    EXPECT_TRUE(grid.RowHidden(4)); // read level 30
}

// ---- The colour ramp ----

int32_t Rgb(int r, int g, int b) { return GridRgb(r, g, b); }

TEST(ColorGridGroupsRamp, RunsThroughItsStates)
{
    std::vector<int32_t> expected;
    for (int g = 215; g <= 255; g += 10)
        expected.push_back(Rgb(205, g, 255)); // rows 1..5
    for (int b = 245; b >= 215; b -= 10)
        expected.push_back(Rgb(205, 255, b)); // rows 6..9
    for (int r = 215; r <= 255; r += 10)
        expected.push_back(Rgb(r, 255, 215)); // rows 10..14
    for (int b = 225; b <= 255; b += 10)
        expected.push_back(Rgb(255, 255, b)); // rows 15..18
    for (int r = 245; r >= 205; r -= 10)
        expected.push_back(Rgb(r, 255, 255)); // rows 19..23
    expected.push_back(Rgb(205, 255, 245));   // row 24: B goes down again
    ASSERT_EQ(expected.size(), 24u);
    for (int n = 1; n <= 24; ++n)
        EXPECT_EQ(GroupRampColor(n), expected[size_t(n - 1)]) << n;
    // State 1 never comes back: G stays 255.
    for (int n = 24; n <= 200; ++n)
        EXPECT_EQ((GroupRampColor(n) >> 8) & 0xFF, 255) << n;
}

TEST(ColorGridGroupsRamp, HiddenRowsKeepTheirColourAndDoNotAdvance)
{
    GridModel g;
    g.SetSize(2, 8);
    g.SetRowColor(3, 0x010203);
    g.SetRowHidden(3, true);
    g.SetRowHidden(4, true);
    ColorGridGroups(g);
    EXPECT_EQ(g.Row(1).color, GroupRampColor(1));
    EXPECT_EQ(g.Row(2).color, GroupRampColor(2));
    EXPECT_EQ(g.Row(3).color, 0x010203);
    EXPECT_EQ(g.Row(4).color, kGridKeepColor);
    EXPECT_EQ(g.Row(5).color, GroupRampColor(3));
    EXPECT_EQ(g.Row(8).color, GroupRampColor(6));
}

} // namespace
} // namespace vz
