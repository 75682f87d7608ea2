// The block table editor: the digit editor's text steps, the byte
// clipboard, the CellSelected answers, and the editor window itself on the
// offscreen platform (showing, editing, writing, access and refresh hooks).
#include "vizirad/main/set_grid.h"

#include "platform/grid/grid_view.h"
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/block_grid.h"

#include <QAction>
#include <QLabel>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace vz {
namespace {

// ---- CellSelected answers ----

TEST(SetGridAnswers, CodesMapToChartRedConfirmAndFrames)
{
    struct Case {
        int32_t code;
        bool chart, red, confirm, stg, calc;
    };
    const Case cases[] = {
        {-5, false, false, false, false, false},   {0, false, false, false, false, false},
        {1, true, false, false, false, false},     {100, true, false, false, false, false},
        {101, true, true, false, false, false},    {1000, true, true, false, false, false},
        {1001, true, true, true, false, false},    {2000, true, true, true, false, false},
        {5021, false, false, false, true, false},  {5022, false, false, false, false, true},
        {5023, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const CellAnswer a = MapCellAnswer(c.code);
        EXPECT_EQ(a.chart, c.chart);
        EXPECT_EQ(a.red, c.red);
        EXPECT_EQ(a.confirm, c.confirm);
        EXPECT_EQ(a.strategyFrame, c.stg);
        EXPECT_EQ(a.calcFrame, c.calc);
    }
}

// ---- Digit editor ----

TEST(SetGridDigits, UpCarriesLeftAndDownStopsAtZero)
{
    struct Case {
        const char* text;
        int pos, position;
        const char* result;
    };
    const Case cases[] = {
        {"9.5", 0, 10, "10.5"}, {"19", 1, 10, "20"},   {"99", 1, 10, "100"},
        {"1,9", 2, 10, "2,0"},  {"-9", 1, 10, "-10"},  {"5", 0, -1, "0"},
        {"123", 1, 7, "173"},   {"12:59", 4, 10, "12:60"}, {"x", 0, 10, "x"},
        {"12", 5, 3, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StepDigit(c.text, c.pos, c.position), c.result);
    }
    // The text keeps at most 40 characters.
    const QString nines(40, '9');
    const QString carried = StepDigit(nines, 39, 10);
    EXPECT_EQ(carried.size(), 40);
    EXPECT_EQ(carried, "1" + QString(39, '0'));
}

TEST(SetGridDigits, LayoutAndDecimalDigit)
{
    const DigitLayout pct = LayoutDigits("12 %");
    ASSERT_EQ(pct.digits.size(), 2u);
    EXPECT_EQ(pct.insertPos, 2);
    EXPECT_EQ(AddDecimalDigit("12 %", pct.insertPos), "12,0 %");
    const DigitLayout dec = LayoutDigits("12,5 %");
    EXPECT_EQ(dec.digits.size(), 3u);
    EXPECT_EQ(dec.digits[2].pos, 3);
    EXPECT_EQ(dec.digits[2].value, 5);
    EXPECT_EQ(AddDecimalDigit("12,5 %", dec.insertPos), "12,50 %");
    EXPECT_EQ(AddDecimalDigit("12:30", LayoutDigits("12:30").insertPos), "12:30");
    EXPECT_EQ(LayoutDigits("12:30").digits.size(), 4u);
    EXPECT_EQ(AddDecimalDigit("7", LayoutDigits("7").insertPos), "7,0");

    const DigitLayout many = LayoutDigits("1234567890");
    EXPECT_EQ(many.digits.size(), 8u);
    EXPECT_EQ(many.insertPos, 10);
    const DigitLayout neg = LayoutDigits("-9");
    ASSERT_EQ(neg.digits.size(), 1u);
    EXPECT_EQ(neg.digits[0].pos, 1);

    EXPECT_EQ(DigitEditorText("?x12"), "12");
    EXPECT_EQ(DigitEditorText(QString(50, '1')).size(), 40);
}

// ---- Blocks for the editor ----

class EditorView : public TFController {};

// Cells from a definition table: one 8-byte record per column.
const ParamSeed kEditorParams[] = {
    {.Name = "Клапан", .Format = 4, .Unit = "%", .Index = 0, .AccW = 10},
    {.Name = "Мощность", .Format = 13, .Index = 1, .AccW = 10},
    {.Name = "Защита", .Format = 4, .Unit = "%", .Index = 3, .AccW = 25},
    {.Name = "Время", .Format = 14, .Index = 4, .AccW = 10},
};
const ColSeed kEditorCols[] = {{.Name = "Зона", .Index = 8}};

class EditorBlock : public TBlock {
public:
    EditorBlock(TFController& view, QString caption, int cols = 3)
        : TBlock(view), caption_(std::move(caption)), cols_(cols)
    {
    }
    void Init() override
    {
        Caption = caption_;
        ColCount = uint16_t(cols_);
        ColStride = 8;
        ParamCount = 4;
        DataSize = uint16_t(8 * cols_);
        ReadLen = DataSize;
        WriteLen = DataSize;
        ColDefCount = 1;
        UseParams(SharedParams(kEditorParams));
        UseColumns(SharedColumns(kEditorCols));
    }
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t, CellSelectContext&) override
    {
        lastSelected = {col, param, zone};
        if (throwOnSelect)
            throw std::runtime_error("сбой блока");
        return answer;
    }
    int32_t answer = 0;
    bool throwOnSelect = false;
    std::tuple<int, int, int> lastSelected{};

private:
    QString caption_;
    int cols_;
};

class FakePrompts : public SetGridPrompts {
public:
    bool AskYesNo(const QString& text) override
    {
        questions << text;
        return answer;
    }
    void Error(const QString& text) override { errors << text; }
    void Speak(const QString& text) override { spoken << text; }
    bool answer = true;
    QStringList questions, errors, spoken;
};

TEST(SetGridClipboard, ColumnsNeverStartBeforeTheImageAndPastesReadTheirCopy)
{
    ResetContext();
    ResetSharedTables();
    RecordingServices services;
    ScopedServices installed(services);
    EditorView view;
    auto& a = view.CreateBlock<EditorBlock>("A");
    auto& b = view.CreateBlock<EditorBlock>("B");
    for (size_t i = 0; i < a.Image().size(); ++i)
        a.Image()[i] = uint8_t(i + 1);

    ByteClipboard clip;
    EXPECT_FALSE(clip.CopyColumn(a, 1)); // the names column: no data, no negative offset
    EXPECT_FALSE(clip.CopyColumn(a, 0));
    EXPECT_FALSE(clip.CopyColumn(a, 5)); // beyond the image
    EXPECT_FALSE(clip.HasColumn());
    ASSERT_TRUE(clip.CopyColumn(a, 3));  // block column 2: bytes 8..15
    EXPECT_TRUE(clip.ColumnFits(b));
    EXPECT_FALSE(clip.ImageFits(b));     // a column is no image
    EXPECT_FALSE(clip.PasteImage(b));
    EXPECT_FALSE(clip.PasteColumn(b, 1));
    ASSERT_TRUE(clip.PasteColumn(b, 2));
    EXPECT_EQ(b.Image()[0], 9);
    EXPECT_EQ(b.Image()[7], 16);
    EXPECT_EQ(b.Image()[8], 0);

    // The copy outlives its source.
    {
        EditorView other;
        auto& gone = other.CreateBlock<EditorBlock>("G");
        std::fill(gone.Image().begin(), gone.Image().end(), uint8_t(0xAB));
        clip.CopyImage(gone);
    }
    ASSERT_TRUE(clip.PasteImage(b));
    EXPECT_EQ(b.Image()[23], 0xAB);
    EXPECT_FALSE(clip.HasColumn());

    // A block whose stride is its size copies its whole image as a column.
    EditorView single;
    auto& one = single.CreateBlock<EditorBlock>("One", 1);
    ASSERT_TRUE(clip.CopyColumn(one, 2));
    EXPECT_TRUE(clip.HasImage());
    EXPECT_FALSE(clip.ColumnFits(one));

    EditorView small;
    auto& two = small.CreateBlock<EditorBlock>("Two", 2);
    EXPECT_FALSE(clip.PasteImage(two)); // another size
    ResetSharedTables();
}

// ---- The window ----

class SetGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        Ctx().AccessLevel = 20;
        view.CtrName = "Теплица";
        view.NetNumber = 3;
        state = &view.CreateBlock<EditorBlock>("Состояние");
        block = &view.CreateBlock<EditorBlock>("Уставки");
        block->SetValid(true);
        state->SetValid(true);
        block->Image()[0] = 40;  // Клапан, column 1
        block->Image()[8] = 55;  // Клапан, column 2
        editor = std::make_unique<TFSetGrid>();
        editor->SetPrompts(&prompts);
        editor->Grid().SetTextMeasure([](const QString& t, const GridFont&) { return int(t.size()) * 8; });
        editor->AddController(view);
    }
    void TearDown() override
    {
        editor.reset();
        SetEditorAccessCheck(nullptr);
        ResetSharedTables();
        ResetContext();
    }

    RecordingServices services;
    ScopedServices installed{services};
    FixedClock clock{45000.5};
    ScopedClock clockInstalled{clock};
    EditorView view;
    EditorBlock* state = nullptr;
    EditorBlock* block = nullptr;
    FakePrompts prompts;
    std::unique_ptr<TFSetGrid> editor;
};

TEST_F(SetGridTest, ShowBlockFillsTabsTreeGridAndRowKinds)
{
    EXPECT_FALSE(editor->ShowBlock(nullptr));
    ASSERT_TRUE(editor->ShowBlock(block));
    EXPECT_EQ(editor->View, &view);
    EXPECT_EQ(editor->ShownBlock(), block);
    EXPECT_EQ(editor->BlockList().count(), 2);
    EXPECT_EQ(editor->BlockList().currentIndex(), 1);
    EXPECT_EQ(editor->windowTitle(), "Теплица Уставки");
    EXPECT_EQ(Ctx().LastActiveName, "Теплица-Уставки");

    GridModel& g = editor->Grid();
    EXPECT_EQ(g.ColCount(), 4);
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(GridBlock(g), block);
    EXPECT_TRUE(g.Text(2, 2).startsWith("40"));
    EXPECT_TRUE(g.Text(3, 2).startsWith("55"));
    EXPECT_EQ(g.Row(2).control, GridControl::Spin);     // type 4
    EXPECT_EQ(g.Row(3).control, GridControl::Button);   // type 13
    EXPECT_EQ(g.Row(5).control, GridControl::DateTime); // type 14
    EXPECT_EQ(g.EffectiveFont(2, 4).color, kReadOnlyFontColor); // write level 25
    EXPECT_EQ(g.Row(1).color, GroupRampColor(1));

    // Tree: root, the controller, its blocks.
    QStandardItem* root = editor->BlockTree().item(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(), Msg(7));
    ASSERT_EQ(root->rowCount(), 1);
    EXPECT_EQ(root->child(0)->text(), "Теплица");
    EXPECT_EQ(root->child(0)->rowCount(), 2);
    EXPECT_EQ(root->child(0)->child(1)->text(), "Уставки");

    EXPECT_TRUE(editor->PRecordText().contains("1")) << editor->PRecordText().toStdString();
    EXPECT_FALSE(editor->Action("aWriteToFile")->isEnabled() == false && block->Index == 0);
    EXPECT_TRUE(editor->Action("aWriteToPort")->isEnabled());
}

TEST_F(SetGridTest, InPlaceEditParsesIntoTheBlockAndConfirmDiscardAsks)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    GridModel& g = editor->Grid();
    g.EditText(2, 2, "77");
    EXPECT_EQ(block->Image()[0], 77);
    EXPECT_EQ(g.Cell(2, 2).color, EditedCellColor);
    EXPECT_TRUE(g.Text(2, 2).startsWith("77"));
    EXPECT_EQ(block->Modified, 1);
    EXPECT_EQ(block->DataTime, 45000.5);

    prompts.answer = false;
    EXPECT_FALSE(editor->ConfirmDiscard());
    EXPECT_FALSE(editor->ShowBlock(state)); // the edits stay
    EXPECT_EQ(editor->ShownBlock(), block);
    ASSERT_EQ(prompts.questions.size(), 2);
    EXPECT_EQ(prompts.questions[0], "Уставки-" + Msg(99) + Msg(11));
    prompts.answer = true;
    EXPECT_TRUE(editor->ShowBlock(state));
    EXPECT_EQ(block->Modified, 0);
}

TEST_F(SetGridTest, ACellTypedWrongKeepsTheErrorColourAndWritesNothing)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    GridModel& g = editor->Grid();
    g.EditText(2, 2, "4x");
    EXPECT_EQ(block->Image()[0], 40);
    EXPECT_EQ(g.Text(2, 2), "4x");
    EXPECT_EQ(g.Cell(2, 2).color, ErrorCellColor);

    editor->WriteToPort();
    EXPECT_EQ(prompts.errors, QStringList{Msg(93)});
    EXPECT_TRUE(services.requests.empty());
    EXPECT_EQ(g.Cell(2, 2).color, ErrorCellColor);
    EXPECT_EQ(g.CurrentCol(), 2);
    EXPECT_EQ(g.CurrentRow(), 2);

    // Corrected, the write goes.
    prompts.errors.clear();
    g.EditText(2, 2, "41");
    EXPECT_EQ(block->Image()[0], 41);
    editor->WriteToPort();
    EXPECT_TRUE(prompts.errors.isEmpty());
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].block, block);
    EXPECT_EQ(services.requests[0].cmd, kCmdWrite);
}

TEST_F(SetGridTest, WritesCheckTheLevels)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    GridModel& g = editor->Grid();
    // A cell whose write level is above the operator's is never written.
    block->Image()[3] = 5;
    g.EditText(2, 4, "9"); // the view refuses a read-only cell; force it through
    editor->CellEditPending = true;
    g.SetText(2, 4, "9");
    editor->CellEdited(2, 4);
    EXPECT_EQ(block->Image()[3], 5);
    EXPECT_TRUE(g.Text(2, 4).startsWith("5"));
    g.SetCurrent(2, 4);
    editor->Clip.Text = "8";
    editor->InsCell();
    editor->CutCell();
    EXPECT_EQ(block->Image()[3], 5);

    // Column and table pastes need every cell of what they overwrite.
    editor->CopyGrid();
    editor->InsGrid();
    editor->ClearGrid();
    EXPECT_EQ(block->Image()[0], 40);
    Ctx().AccessLevel = 25;
    editor->ClearGrid();
    EXPECT_EQ(block->Image()[0], 0);

    // The write action needs level 12.
    Ctx().AccessLevel = 11;
    prompts.questions.clear();
    editor->WriteToPort();
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_TRUE(services.requests.empty());
    // The access module's check, once installed, decides.
    SetEditorAccessCheck([](int level) { return level <= 12; });
    editor->WriteToPort();
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions[0].contains("Уставки"));
    EXPECT_EQ(services.requests.size(), 1u);
    prompts.answer = false;
    editor->WriteToPort();
    EXPECT_EQ(services.requests.size(), 1u);
}

TEST_F(SetGridTest, CellSelectedAnswersDriveTheMessageAndTheWrite)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    GridModel& g = editor->Grid();
    g.SetCurrent(3, 2);
    block->answer = 150;
    Ctx().LastMessage = "горячо";
    EXPECT_TRUE(editor->ShowCellInfo());
    EXPECT_EQ(block->lastSelected, std::make_tuple(2, 1, 2));
    EXPECT_EQ(prompts.spoken, QStringList{"горячо"});
    EXPECT_FALSE(editor->ResLabel().isHidden());
    EXPECT_EQ(editor->ResLabel().text(), "горячо");
    EXPECT_FALSE(editor->PanelChart().isHidden());

    block->answer = 5;
    EXPECT_TRUE(editor->ShowCellInfo());
    EXPECT_TRUE(editor->ResLabel().isHidden());

    editor->ZonesChecked = false;
    block->answer = 0;
    editor->ShowCellInfo();
    EXPECT_EQ(std::get<2>(block->lastSelected), 0);
    EXPECT_TRUE(editor->PanelChart().isHidden());

    // An exception counts as 2000: red, and the write asks first.
    block->throwOnSelect = true;
    EXPECT_FALSE(editor->ShowCellInfo());
    EXPECT_EQ(editor->ResLabel().text(), "сбой блока");
    prompts.answer = false;
    editor->WriteToPort();
    ASSERT_FALSE(prompts.questions.isEmpty());
    EXPECT_TRUE(prompts.questions[0].startsWith(Msg(13) + " сбой блока"));
    EXPECT_TRUE(services.requests.empty());

    // A block without data shows entry 48 in red.
    block->throwOnSelect = false;
    block->SetValid(false);
    editor->ShowCellInfo();
    EXPECT_EQ(editor->ResLabel().text(), Msg(48));
    editor->ShowRecordInfo();
    EXPECT_EQ(editor->PRecordText(), Msg(96));
    EXPECT_EQ(editor->PDateText(), "");
}

TEST_F(SetGridTest, DigitEditorEditsTheCellThroughItsButton)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    block->Image()[1] = 0x01;
    block->Image()[2] = 0x2B; // 299
    editor->Refresh();
    GridModel& g = editor->Grid();
    ASSERT_EQ(g.EffectiveControl(2, 3), GridControl::Button) << g.Text(2, 3).toStdString();
    g.PressButton(2, 3);
    EXPECT_FALSE(editor->WEdit().isHidden());
    EXPECT_EQ(editor->EditText, g.Text(2, 3));
    const auto controls = editor->DigitControls();
    ASSERT_EQ(controls.size(), 3u);
    editor->DigitUpDown(2, 10); // up on the last 9 of 299
    EXPECT_EQ(editor->EditText, "300");
    EXPECT_EQ(editor->TextL().text(), "300");
    editor->DigitOk();
    EXPECT_TRUE(editor->WEdit().isHidden());
    EXPECT_EQ(block->Image()[1], 0x01);
    EXPECT_EQ(block->Image()[2], 0x2C);
    EXPECT_EQ(g.Cell(2, 3).color, EditedCellColor);

    // Date-time rows never open it; Cancel leaves the cell alone.
    g.PressButton(2, 5);
    EXPECT_TRUE(editor->WEdit().isHidden());
    g.PressButton(2, 3);
    editor->DigitAdd();
    EXPECT_EQ(editor->EditText, "300,0");
    editor->DigitCancel();
    EXPECT_EQ(block->Image()[2], 0x2C);
}

TEST_F(SetGridTest, ColumnAndTableCopyBetweenBlocks)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    GridModel& g = editor->Grid();
    g.SetCurrent(1, 2); // names column: nothing to copy
    editor->CopyCol();
    EXPECT_FALSE(editor->Clip.HasColumn());
    g.SetCurrent(3, 2);
    editor->CopyCol();
    EXPECT_TRUE(editor->Clip.HasColumn());
    EXPECT_TRUE(editor->Action("aInsCol")->isEnabled());
    Ctx().AccessLevel = 25;
    g.SetCurrent(4, 2);
    editor->InsCol();
    EXPECT_EQ(block->Image()[16], 55);
    EXPECT_EQ(block->Modified, 1);
    block->Modified = 0;

    editor->CopyGrid();
    ASSERT_TRUE(editor->ShowBlock(state));
    EXPECT_TRUE(editor->Action("aInsGrid")->isEnabled());
    editor->InsGrid();
    EXPECT_EQ(state->Image()[16], 55);
    EXPECT_EQ(state->Image()[0], 40);
}

TEST_F(SetGridTest, HideRowAndOpenAll)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    GridModel& g = editor->Grid();
    g.SetCurrent(2, 3);
    editor->HideRow();
    EXPECT_EQ(kEditorParams[1].AccR, 0); // the seed stays; the class table changes
    EXPECT_EQ(block->ParamDef(2)->AccR, 20);
    EXPECT_TRUE(g.RowHidden(3));
    Ctx().AccessLevel = 13;
    editor->HideRow(); // below the action's level: nothing
    Ctx().AccessLevel = 20;
    editor->OpenAll();
    EXPECT_EQ(block->ParamDef(2)->AccR, 19);
    EXPECT_FALSE(g.RowHidden(3));
}

TEST_F(SetGridTest, RefreshHooksAndClosingViews)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    GridModel& g = editor->Grid();
    block->Image()[0] = 12;
    RefreshSetGridBlock(state); // not the shown block
    EXPECT_TRUE(g.Text(2, 2).startsWith("40"));
    RefreshSetGridIfBlock(state); // a state block, but the shown block is no alias
    EXPECT_TRUE(g.Text(2, 2).startsWith("40"));
    RefreshSetGridBlock(block);
    EXPECT_TRUE(g.Text(2, 2).startsWith("12"));

    // An alias of a state block refreshes when any state block changes.
    block->Flags |= kBlockAlias;
    block->Image()[0] = 13;
    EditorView other;
    auto& otherState = other.CreateBlock<EditorBlock>("S");
    RefreshSetGridIfBlock(&otherState);
    EXPECT_TRUE(g.Text(2, 2).startsWith("13")) << g.Text(2, 2).toStdString();
    block->Flags &= ~kBlockAlias;

    // The view closes: the editor lets it go.
    editor->RemoveController(view);
    EXPECT_EQ(editor->View, nullptr);
    EXPECT_EQ(editor->ShownBlock(), nullptr);
    EXPECT_EQ(GridBlock(g), nullptr);
    EXPECT_EQ(editor->BlockTree().item(0)->rowCount(), 0);
    RefreshSetGridBlock(block);
    EXPECT_TRUE(editor->ConfirmDiscard());
}

TEST_F(SetGridTest, ArchiveRecordsRefreshOnlyWhenOneWasRead)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    block->Image()[0] = 21;
    services.loadResult = false;
    editor->PreviousRecord();
    EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("40"));
    services.loadResult = true;
    editor->NextRecord();
    EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("21"));
    ASSERT_EQ(services.archiveLoads.size(), 2u);
    EXPECT_EQ(services.archiveLoads[0].mode, kArchivePrevious);
    EXPECT_EQ(services.archiveLoads[1].mode, kArchiveNext);
    EXPECT_EQ(services.archiveLoads[1].block, block);
}

TEST_F(SetGridTest, TabsAndTreeShowBlocks)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    editor->BlockList().setCurrentIndex(0);
    EXPECT_EQ(editor->ShownBlock(), state);
    QStandardItem* ctl = editor->BlockTree().item(0)->child(0);
    emit editor->BlockTreeView().clicked(ctl->child(1)->index());
    EXPECT_EQ(editor->ShownBlock(), block);
    emit editor->BlockTreeView().clicked(ctl->index()); // a controller node only folds
    EXPECT_EQ(editor->ShownBlock(), block);
}

} // namespace
} // namespace vz
