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
#include "platform/chart/chart_model.h"
#include "platform/chart/chart_view.h"
#include "platform/text/format.h"
#include "vizirad/core/access_dialogs.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/view_base.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/main/set_grid_files.h"

#include <QFrame>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QComboBox>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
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
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t, CellSelectContext& ctx) override
    {
        lastSelected = {col, param, zone};
        if (throwOnSelect)
            throw std::runtime_error("сбой блока");
        if (draw && ctx.Value == kForecastPanelTag)
            draw(*static_cast<ForecastPanel*>(ctx.Chart));
        return answer;
    }
    std::function<void(ForecastPanel&)> draw;
    int32_t answer = 0;
    bool throwOnSelect = false;
    std::tuple<int, int, int> lastSelected{};

private:
    QString caption_;
    int cols_;
};

class FakePrompts : public SetGridPrompts {
public:
    void AskYesNo(const void*, const QString& text, std::function<void(bool)> answered, const TFController*) override
    {
        questions << text;
        answered(answer);
    }
    void CloseQuestion(const void*) override {}
    void Error(const QString& text, const TFController* about) override
    {
        errors << text;
        errorsAbout.push_back(about);
    }
    void Speak(const QString& text) override { spoken << text; }
    std::optional<QString> InputText(const QString& caption, const QString& prompt,
                                     const QString& value) override
    {
        inputs << caption + "|" + prompt + "|" + value;
        return input;
    }
    QString OpenFileName(const QString& dir, const QString& filter) override
    {
        opens << dir + "|" + filter;
        return openAnswer;
    }
    bool PrintSetup(QPrinter& printer) override
    {
        if (pdf.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    }
    bool answer = true;
    QStringList questions, errors, spoken, inputs, opens;
    std::vector<const TFController*> errorsAbout; // the controller each error names
    std::optional<QString> input;
    QString openAnswer;
    QString pdf;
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
        ASSERT_TRUE(home.isValid());
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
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
        qunsetenv("VIZIRAD_HOME");
    }

    QTemporaryDir home;
    RecordingServices services;
    ScopedServices installed{services};
    FixedClock clock{45000.5};
    ScopedClock clockInstalled{clock};
    EditorView view;
    EditorBlock* state = nullptr;
    EditorBlock* block = nullptr;
    FakePrompts prompts;
    std::unique_ptr<TFSetGrid> editor;

    // Byte `at` as the editor shows it: the image with the unsent edits.
    uint8_t Shown(const TBlock& b, size_t at) const { return editor->Edits().Laid(b)[at]; }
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
    EXPECT_EQ(Shown(*block, 0), 77);
    EXPECT_EQ(g.Cell(2, 2).color, EditedCellColor);
    EXPECT_TRUE(g.Text(2, 2).startsWith("77"));
    EXPECT_EQ(block->Modified, 1);
    EXPECT_EQ(block->DataTime, 45000.5);

    prompts.answer = false;
    EXPECT_FALSE(editor->ConfirmDiscard());
    EXPECT_FALSE(editor->ShowBlock(state)); // the edits stay
    EXPECT_EQ(editor->ShownBlock(), block);
    ASSERT_EQ(prompts.questions.size(), 2);
    EXPECT_EQ(prompts.questions[0], "Уставки-" + Msg(99) + ' ' + Msg(11));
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
    EXPECT_EQ(prompts.errorsAbout, std::vector<const TFController*>{block->Owner});
    EXPECT_TRUE(services.requests.empty());
    EXPECT_EQ(g.Cell(2, 2).color, ErrorCellColor);
    EXPECT_EQ(g.CurrentCol(), 2);
    EXPECT_EQ(g.CurrentRow(), 2);

    // Corrected, the write goes.
    prompts.errors.clear();
    g.EditText(2, 2, "41");
    EXPECT_EQ(Shown(*block, 0), 41);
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
    EXPECT_EQ(Shown(*block, 0), 0);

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
    EXPECT_EQ(Shown(*block, 1), 0x01);
    EXPECT_EQ(Shown(*block, 2), 0x2C);
    EXPECT_EQ(g.Cell(2, 3).color, EditedCellColor);

    // Date-time rows never open it; Cancel leaves the cell alone.
    g.PressButton(2, 5);
    EXPECT_TRUE(editor->WEdit().isHidden());
    g.PressButton(2, 3);
    editor->DigitAdd();
    EXPECT_EQ(editor->EditText, "300,0");
    editor->DigitCancel();
    EXPECT_EQ(Shown(*block, 2), 0x2C);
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
    EXPECT_EQ(Shown(*block, 16), 55);
    EXPECT_EQ(block->Modified, 1);
    block->Modified = 0;

    editor->CopyGrid();
    ASSERT_TRUE(editor->ShowBlock(state));
    EXPECT_TRUE(editor->Action("aInsGrid")->isEnabled());
    editor->InsGrid();
    EXPECT_EQ(Shown(*state, 16), 55);
    EXPECT_EQ(Shown(*state, 0), 40);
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

// ---- The grid menu lent to views ----

TEST_F(SetGridTest, PopupMenuGridActsOnTheGridThatOpenedIt)
{
    QStringList items;
    for (QAction* a : editor->PopupMenuGrid().actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Построить график", "Цвет фона строки", "Цвет фона колонки",
                                  "Цвет фона ячейки", "Шрифт строки", "Шрифт колонки",
                                  "Шрифт ячейки", "Скрыть строку", "Открыть все"}));

    GridModel viewGrid;
    viewGrid.SetSize(4, 5);
    viewGrid.SetRowColor(3, 0x123456);
    GridView gv(viewGrid);
    viewGrid.SetCurrent(2, 3);
    std::vector<int32_t> offered;
    std::optional<int32_t> chosen = 0x00FF00;
    editor->Hooks.PickColor = [&](int32_t current) {
        offered.push_back(current);
        return chosen;
    };
    GridModel* charted = nullptr;
    editor->Hooks.ShowGridGraf = [&](GridModel& g) { charted = &g; };

    editor->PopupGridMenu(gv, QPoint(0, 0));
    editor->PopupMenuGrid().hide();
    auto trigger = [&](const QString& text) {
        for (QAction* a : editor->PopupMenuGrid().actions())
            if (a->text() == text)
                a->trigger();
    };
    trigger("Построить график");
    EXPECT_EQ(charted, &viewGrid);
    trigger("Цвет фона ячейки");
    EXPECT_EQ(viewGrid.Cell(2, 3).color, 0x00FF00);
    trigger("Цвет фона колонки");
    EXPECT_EQ(viewGrid.Col(2).color, 0x00FF00);
    chosen = 0x0000FF;
    trigger("Цвет фона строки");
    EXPECT_EQ(viewGrid.Row(3).color, 0x0000FF);
    EXPECT_EQ(offered, (std::vector<int32_t>{0x123456, 0x123456, 0x123456})); // the row's colour
    chosen.reset(); // cancelled: nothing changes
    trigger("Цвет фона ячейки");
    EXPECT_EQ(viewGrid.Cell(2, 3).color, 0x00FF00);

    GridFont big;
    big.family = "Serif";
    big.size = 14;
    big.bold = true;
    editor->Hooks.PickFont = [&](const GridFont&) { return std::optional<GridFont>(big); };
    trigger("Шрифт строки");
    EXPECT_EQ(viewGrid.EffectiveFont(2, 3), big); // the current cell takes it
    trigger("Шрифт колонки");                       // no action
    trigger("Шрифт ячейки");

    trigger("Скрыть строку");
    EXPECT_TRUE(viewGrid.RowHidden(3));
    viewGrid.SetRowHidden(5, true);
    trigger("Открыть все");
    EXPECT_FALSE(viewGrid.RowHidden(3));
    EXPECT_FALSE(viewGrid.RowHidden(5));
    EXPECT_EQ(editor->Grid().Cell(2, 3).color, kGridKeepColor); // the editor's grid untouched

    // A view lends the menu to its grid: a right click on a cell opens it there.
    GridModel other;
    other.SetSize(3, 6);
    GridView ov(other);
    ov.resize(300, 300);
    LendPopupMenuGrid(ov);
    emit ov.customContextMenuRequested(ov.CellRect(2, 4).center());
    editor->PopupMenuGrid().hide();
    EXPECT_EQ(other.CurrentRow(), 4);
    trigger("Скрыть строку");
    EXPECT_TRUE(other.RowHidden(4));
    EXPECT_FALSE(viewGrid.RowHidden(3));
}

// ---- Forecast panel ----

TEST_F(SetGridTest, ForecastPanelTakesWhatTheBlockDraws)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    editor->Grid().SetCurrent(2, 2);
    block->answer = 20;
    block->draw = [](ForecastPanel& p) {
        ASSERT_NE(p.ChartTime, nullptr);
        p.ChartTime->SeriesAt(1)->AddXY(1, 10);
        p.ChartTime->SeriesAt(1)->AddXY(2, 12);
        p.ChartTime->SeriesAt(0)->AddXY(1, 1);
        p.StatGrid->SetText(1, 1, "Итого");
        p.StatGridShown = true;
        p.ZName = "Зона 1";
    };
    Ctx().LastMessage = "Полив";
    EXPECT_TRUE(editor->ShowCellInfo());
    ChartModel& chart = editor->ChartTime();
    EXPECT_EQ(chart.Tag(), 1);
    EXPECT_EQ(chart.SeriesAt(1)->Title(), "Полив");
    // The chart in its lowered inner bevel.
    auto* chartView = editor->findChild<ChartView*>(QStringLiteral("ChartTime"));
    ASSERT_NE(chartView, nullptr);
    auto* bevel = qobject_cast<QFrame*>(chartView->parentWidget());
    ASSERT_NE(bevel, nullptr);
    EXPECT_EQ(bevel->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(bevel->frameShape(), QFrame::Panel);
    EXPECT_EQ(chart.SeriesAt(1)->Count(), 2);
    EXPECT_EQ(chart.SeriesAt(2)->Count(), 0);
    EXPECT_FALSE(editor->StatGrid().isHidden());
    EXPECT_EQ(editor->ZName().text(), "Зона 1");
    // The sun labels show the times of the task date.
    EXPECT_EQ(editor->LRaise().text(), FormatDateTime(Msg(100), SunRise()));
    EXPECT_EQ(editor->LSet().text(), FormatDateTime(Msg(101), SunSet()));
    EXPECT_TRUE(editor->LRaise().text().startsWith("Восход в"));

    // The next call: the curve moves to series 2, which keeps its colour
    // and shows only with both check boxes.
    const int32_t beforeColor = chart.SeriesAt(2)->Color();
    block->draw = [](ForecastPanel& p) { p.ChartTime->SeriesAt(1)->AddXY(5, 1); };
    editor->ShowCellInfo();
    EXPECT_EQ(chart.SeriesAt(2)->Count(), 2);
    EXPECT_EQ(chart.SeriesAt(2)->Y(1), 12);
    EXPECT_EQ(chart.SeriesAt(2)->Color(), beforeColor);
    EXPECT_EQ(chart.SeriesAt(1)->Count(), 1);
    EXPECT_EQ(chart.SeriesAt(0)->Count(), 0);
    EXPECT_TRUE(editor->StatGrid().isHidden()); // hidden until the block shows it
    EXPECT_FALSE(chart.SeriesAt(2)->Active());
    editor->GrafCB2().setChecked(true);
    EXPECT_TRUE(chart.SeriesAt(2)->Active());
    editor->GrafCB().setChecked(false);
    EXPECT_FALSE(chart.SeriesAt(1)->Active());
    EXPECT_FALSE(chart.SeriesAt(2)->Active());

    // "Сортировать" sets the flag for one refresh only.
    std::vector<bool> sorts;
    block->draw = [&](ForecastPanel& p) { sorts.push_back(p.SortRequested); };
    editor->SortClick();
    editor->ShowCellInfo();
    ASSERT_GE(sorts.size(), 2u);
    EXPECT_TRUE(sorts.front());
    EXPECT_FALSE(sorts.back());

    // The zone box and the sun switch reach the block.
    block->draw = [&](ForecastPanel& p) { sorts.push_back(p.SunChecked); };
    editor->ZonesCB().setChecked(false);
    EXPECT_EQ(std::get<2>(block->lastSelected), 0);
    sorts.clear();
    editor->SunCB().setChecked(true);
    ASSERT_FALSE(sorts.empty());
    EXPECT_TRUE(sorts.back());

    // Another task date asks the block again with that date.
    editor->SetTaskDate(EncodeDate(2026, 6, 21));
    EXPECT_EQ(editor->TaskDate, EncodeDate(2026, 6, 21));
}

TEST(SetGridIni, DefaultsRoundTripAndBounds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Grid.ini");
    const GridIniSettings d = ReadGridIni(file);
    EXPECT_EQ(d.Before, 65280);
    EXPECT_EQ(d.Last, 255);
    EXPECT_EQ(d.Chart, 210);
    EXPECT_EQ(d.BlockTreePanel, 161);
    EXPECT_EQ(d.Left, 0);
    GridIniSettings s;
    s.Before = 1;
    s.Last = 2;
    s.Chart = 150;
    s.BlockTreePanel = 220;
    s.Left = 10;
    s.Top = 20;
    s.Width = 700;
    s.Height = 500;
    ASSERT_TRUE(WriteGridIni(file, s));
    const GridIniSettings r = ReadGridIni(file);
    EXPECT_EQ(r.Before, 1);
    EXPECT_EQ(r.Last, 2);
    EXPECT_EQ(r.Chart, 150);
    EXPECT_EQ(r.BlockTreePanel, 220);
    EXPECT_EQ(r.Width, 700);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[Colors]\r\nBefore=1\r\nLast=2\r\n")) << text.constData();

    // A damaged value gives the default of its key only.
    QFile w(file);
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    w.write("[Sizes]\r\nChart=abc\r\nBlockTreePanel=300\r\n");
    w.close();
    const GridIniSettings bad = ReadGridIni(file);
    EXPECT_EQ(bad.Chart, 210);
    EXPECT_EQ(bad.BlockTreePanel, 300);
}

TEST_F(SetGridTest, SettingsComeFromGridIniAndGoBackAtTheEnd)
{
    GridIniSettings s;
    s.Before = 0x112233;
    s.Last = 0x445566;
    const QString file = QDir(home.path()).filePath("Grid.ini");
    // A panel lower than its side panel needs grows to it.
    s.Chart = 40;
    ASSERT_TRUE(WriteGridIni(file, s));
    {
        TFSetGrid low;
        auto* side = low.findChild<QWidget*>("Panel2");
        ASSERT_TRUE(side);
        EXPECT_GE(low.PanelChart().maximumHeight(), side->minimumSizeHint().height());
        EXPECT_GT(side->minimumSizeHint().height(), 40);
    }
    s.Chart = 400;
    ASSERT_TRUE(WriteGridIni(file, s));
    auto second = std::make_unique<TFSetGrid>();
    EXPECT_EQ(second->ChartTime().SeriesAt(2)->Color(), 0x112233);
    EXPECT_EQ(second->ChartTime().SeriesAt(1)->Color(), 0x445566);
    EXPECT_EQ(second->PanelChart().maximumHeight(), 400);
    second->Hooks.PickColor = [](int32_t) { return std::optional<int32_t>(0x010203); };
    second->ChartSeriesColor(1);
    second.reset();
    EXPECT_EQ(ReadGridIni(file).Last, 0x010203);
    editor.reset(); // the fixture's editor writes too
    EXPECT_EQ(ReadGridIni(file).Before, 65280);
}

// ---- The tree shared with the main window ----

TEST_F(SetGridTest, TreeMovesBetweenTheMainWindowAndTheEditor)
{
    QDockWidget dock;
    editor->SetMainTreePanel(&dock);
    EXPECT_TRUE(editor->HoldsTree());
    editor->LendTree(&dock);
    EXPECT_EQ(dock.widget(), &editor->BlockTreeView());
    EXPECT_FALSE(editor->HoldsTree());
    EXPECT_FALSE(TFSetGrid::TreeMoving());
    // A block chosen in the lent tree still opens in the editor.
    QStandardItem* node = editor->BlockTree().item(0)->child(0)->child(1);
    editor->ChooseTreeNode(node->index());
    EXPECT_EQ(editor->ShownBlock(), block);

    dock.show();
    editor->TakeTreeBack();
    EXPECT_TRUE(editor->HoldsTree());
    EXPECT_EQ(dock.widget(), nullptr);
    EXPECT_TRUE(dock.isHidden());

    // A plain panel takes the tree in a layout that fills it.
    QWidget panel;
    editor->LendTree(&panel);
    EXPECT_EQ(editor->BlockTreeView().parentWidget(), &panel);
    ASSERT_NE(panel.layout(), nullptr);
    editor->TakeTreeBack();
    EXPECT_TRUE(editor->HoldsTree());
}

// ---- Files, printing, report, export ----

TEST_F(SetGridTest, ReadFromFileLoadsTheLastRecordOfTheChosenFile)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    // Cancelled: nothing happens.
    editor->ReadFromFile();
    ASSERT_EQ(prompts.opens.size(), 1);
    EXPECT_TRUE(prompts.opens[0].startsWith(view.DataFolder() + "|"));
    EXPECT_TRUE(prompts.opens[0].endsWith("|All file(*.*)|*.*"));
    EXPECT_EQ(block->Image()[0], 40);

    block->DataTime = Clock::Now();
    ASSERT_TRUE(QDir().mkpath(view.DataFolder()));
    SaveBlockToArchive(*block); // 40
    block->Image()[0] = 41;
    SaveBlockToArchive(*block); // 41, the last record
    block->Image()[0] = 7;
    prompts.openAnswer = ArchiveFileName(*block, block->DataTime);
    ASSERT_TRUE(QFile::exists(prompts.openAnswer));
    editor->ReadFromFile();
    // Shown as the operator's unsent value; the image keeps the controller's.
    EXPECT_EQ(block->Image()[0], 7);
    EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("41"));
    EXPECT_EQ(editor->Grid().Cell(2, 2).color, EditedCellColor);
    EXPECT_EQ(block->Modified, 1);
    TypedEdits(*block).Forget(block);
    block->Modified = 0;

    // A damaged file leaves the block's data alone and is not shown.
    const QString bad = QDir(home.path()).filePath("bad.dcf");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("xyz");
    f.close();
    prompts.openAnswer = bad;
    block->Image()[0] = 9;
    editor->ReadFromFile();
    EXPECT_EQ(block->Image()[0], 9);
}

TEST_F(SetGridTest, TheEditorBringsBackTheNewestRecordAnArchiveReadLeft)
{
    block->DataTime = Clock::Now();
    ASSERT_TRUE(QDir().mkpath(view.DataFolder()));
    SaveBlockToArchive(*block); // 40
    block->Image()[0] = 41;
    SaveBlockToArchive(*block); // 41, the newest
    const QString file = ArchiveFileName(*block, block->DataTime);
    // A read of the archive leaves its first record in the block.
    auto readFirst = [&] {
        ASSERT_TRUE(OpenArchive(*block, file, kArchiveFirst));
        ASSERT_EQ(block->Image()[0], 40);
    };
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"showing the block", [&] { ASSERT_TRUE(editor->ShowBlock(block)); }},
        {"Освежить таблицу", [&] { editor->AutoView(); }},
        {"a read of a view without a controller",
         [&] {
             view.FileController = 1;
             editor->ReadFromPort();
         }},
    };
    for (const Case& c : cases) {
        readFirst();
        c.act();
        EXPECT_EQ(block->Image()[0], 41) << c.what;
        EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("41")) << c.what;
    }
}

TEST_F(SetGridTest, WriteToFileAppendsAfterTheEditsParse)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    editor->WriteToFile();
    ASSERT_EQ(services.archiveSaves.size(), 1u);
    EXPECT_EQ(services.archiveSaves[0], block);

    // A text the operator typed that does not parse stops the write.
    editor->Grid().EditText(2, 2, "абв");
    ASSERT_EQ(editor->Grid().Cell(2, 2).color, ErrorCellColor);
    editor->WriteToFile();
    EXPECT_EQ(services.archiveSaves.size(), 1u);
    EXPECT_EQ(prompts.errors, QStringList{Msg(93)});
    EXPECT_EQ(prompts.errorsAbout, std::vector<const TFController*>{block->Owner});
}

// A cell the operator did not type is not parsed by a write: its bytes go
// as the image holds them, whatever its text reads as.
TEST_F(SetGridTest, WriteToFileLeavesCellsNotTyped)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    const std::vector<uint8_t> before(block->Image().begin(), block->Image().end());
    editor->Grid().SetText(2, 2, "абв");
    editor->WriteToFile();
    EXPECT_EQ(services.archiveSaves.size(), 1u);
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(std::vector<uint8_t>(block->Image().begin(), block->Image().end()), before);
}

// ---- The operator's cells over a newer read ----

// A word and two bit rows beside a byte, two columns of 8 bytes.
const ParamSeed kFieldParams[] = {
    {.Name = "Клапан", .Format = 4, .Index = 0, .AccW = 10},
    {.Name = "Мощность", .Format = 13, .Index = 1, .AccW = 10}, // bytes 1-2, high byte first
    {.Name = "Насос", .Format = 21, .Unit = "3", .Index = 3, .AccW = 10}, // bit 3 of byte 3
    {.Name = "Свет", .Index = 4, .AccW = 10}, // bit 5 of byte 4, laid out by the class
};
const ColSeed kFieldCols[] = {{.Name = "Зона", .Index = 8}};

// A block of two zone columns of 8 bytes with the given rows.
class ZoneColumnsBlock : public TBlock {
public:
    using TBlock::TBlock;

protected:
    void InitRows(const char* caption, std::span<const ParamSeed> rows)
    {
        Caption = caption;
        ColCount = 2;
        ColStride = 8;
        ParamCount = uint16_t(rows.size());
        DataSize = 16;
        ReadLen = DataSize;
        WriteLen = DataSize;
        ColDefCount = 1;
        UseParams(SharedParams(rows));
        UseColumns(SharedColumns(kFieldCols));
    }
};

class FieldsBlock : public ZoneColumnsBlock {
public:
    using ZoneColumnsBlock::ZoneColumnsBlock;
    void Init() override { InitRows("Поля", kFieldParams); }
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override
    {
        if (param != 4 || col < 1)
            return TBlock::GetValue(mode, col, param, text);
        return ConvertBitFlag("Свет", &Image()[size_t(8 * (col - 1) + 4)], 5, 1, mode, col, text);
    }
};

// Questions that wait until the test answers them.
class HeldPrompts : public FakePrompts {
public:
    void AskYesNo(const void*, const QString& text, std::function<void(bool)> answered, const TFController*) override
    {
        questions << text;
        held = std::move(answered);
    }
    std::function<void(bool)> held;
};

// The operator's answer takes the values he typed over the newest read:
// the send carries them, each field whole, and the read in every other
// byte; the image holds the reads alone.
TEST_F(SetGridTest, AnAnswerTakesTheEditedFieldsOverTheNewestRead)
{
    enum class Edit { Type, Clear };
    enum class Ask { Write, KeepOnDiscard };
    using Bytes = std::vector<std::pair<size_t, uint8_t>>;
    struct Case {
        const char* name;
        Edit edit;
        int row;          // grid row of block column 1 typed into
        const char* text;
        Bytes readBefore; // a read delivered before the question is asked
        Ask ask;
        Bytes readMeanwhile; // a read delivered while it waits
        Bytes expected;      // over the start and the reads (a cleared table: over zeros)
    };
    const Case cases[] = {
        // The word's high byte is the same before and after the edit: it
        // goes back all the same, never half of the read's word.
        {"WordGoesBackWhole", Edit::Type, 3, "300", {}, Ask::Write,
         {{0, 7}, {1, 0x02}, {2, 0x58}, {8, 0x33}},
         {{0, 7}, {1, 0x01}, {2, 0x2C}, {8, 0x33}}},
        {"BitRowTakesItsBitAlone", Edit::Type, 4, "1", {}, Ask::Write,
         {{3, 0x81}, {11, 0x44}},
         {{3, 0x89}, {11, 0x44}}},
        {"ClassBitRowTakesItsBitAlone", Edit::Type, 5, "вкл", {}, Ask::Write,
         {{4, 0x03}, {12, 0x44}},
         {{4, 0x23}, {12, 0x44}}},
        {"UntouchedCellsKeepTheRead", Edit::Type, 2, "9", {}, Ask::Write,
         {{1, 0x03}, {2, 0x20}, {8, 0x33}},
         {{0, 9}, {1, 0x03}, {2, 0x20}, {8, 0x33}}},
        // A read before the question changed the typed field: the write
        // still carries what the operator typed.
        {"EditOverAReadBeforeTheQuestion", Edit::Type, 3, "300",
         {{1, 0x02}, {2, 0x58}}, Ask::Write,
         {{1, 0x03}, {2, 0x20}},
         {{1, 0x01}, {2, 0x2C}}},
        {"KeptOnDiscard", Edit::Type, 3, "300", {}, Ask::KeepOnDiscard,
         {{0, 7}, {1, 0x02}, {2, 0x58}},
         {{0, 7}, {1, 0x01}, {2, 0x2C}}},
        // The cleared table is every cell edited.
        {"ClearedTableStaysClear", Edit::Clear, 0, "", {}, Ask::Write,
         {{0, 7}, {2, 0x58}, {3, 0x81}, {8, 0x33}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSharedTables();
        FieldsBlock& fields = view.CreateBlock<FieldsBlock>();
        const std::vector<uint8_t> start{5, 0x01, 0x64, 0x00, 0, 0, 0, 0, 6, 0x01, 0x64, 0x00, 0, 0, 0, 0};
        std::copy(start.begin(), start.end(), fields.Image().begin());
        fields.SetValid(true);
        HeldPrompts held;
        editor->SetPrompts(&held);
        ASSERT_TRUE(editor->ShowBlock(&fields));
        std::vector<uint8_t> expected(16, 0);
        std::vector<uint8_t> controller = start;
        if (c.edit == Edit::Type) {
            editor->Grid().EditText(2, c.row, c.text);
            ASSERT_EQ(editor->Grid().Cell(2, c.row).color, EditedCellColor);
            expected = start;
        } else {
            editor->ClearGrid();
        }
        const auto deliver = [&](const Bytes& bytes) {
            for (const auto& [at, value] : bytes)
                fields.Image()[at] = controller[at] = value;
            RefreshSetGridBlock(&fields);
            editor->AfterDelivery(fields, 0, 16);
        };
        deliver(c.readBefore);
        if (c.ask == Ask::Write)
            editor->WriteToPort();
        else
            EXPECT_FALSE(editor->ConfirmDiscard());
        ASSERT_TRUE(held.held);
        deliver(c.readMeanwhile);
        const size_t requests = services.requests.size();
        held.held(c.ask == Ask::Write);
        if (c.edit == Edit::Type)
            for (const Bytes* read : {&c.readBefore, &c.readMeanwhile})
                for (const auto& [at, value] : *read)
                    expected[at] = value;
        for (const auto& [at, value] : c.expected)
            expected[at] = value;
        EXPECT_EQ(std::vector<uint8_t>(fields.Image().begin(), fields.Image().end()), controller);
        ASSERT_EQ(services.requests.size(), requests + (c.ask == Ask::Write ? 1u : 0u));
        const std::vector<uint8_t> laid = editor->Edits().Laid(fields);
        EXPECT_EQ(c.ask == Ask::Write ? services.requests.back().image
                                      : std::vector<uint8_t>(laid.begin(), laid.begin() + 16),
                  expected);
        EXPECT_EQ(editor->ShownBlock(), &fields);
        editor->SetPrompts(&prompts);
        fields.Modified = 0;
    }
}

// Two bit rows of one byte beside a byte: two columns of 8 bytes.
const ParamSeed kBitParams[] = {
    {.Name = "Клапан", .Format = 4, .Index = 0, .AccW = 10},
    {.Name = "Насос", .Format = 21, .Unit = "3", .Index = 3, .AccW = 10},      // bit 3 of byte 3
    {.Name = "Вентилятор", .Format = 21, .Unit = "6", .Index = 3, .AccW = 10}, // bit 6 of byte 3
};

class BitsBlock : public ZoneColumnsBlock {
public:
    using ZoneColumnsBlock::ZoneColumnsBlock;
    void Init() override { InitRows("Биты", kBitParams); }
};

// The operator types into two bit rows of one byte; something other than a
// delivery (a form's send) then changes one bit, and a read brings the
// controller's byte while the write is asked: both typed bits go, over the
// controller's byte, and the image keeps the controller's.
TEST_F(SetGridTest, ABitRowsEditStaysWhenTheOtherBitOfItsByteChanges)
{
    ResetSharedTables();
    BitsBlock& bits = view.CreateBlock<BitsBlock>();
    std::fill(bits.Image().begin(), bits.Image().end(), uint8_t(0));
    bits.SetValid(true);
    HeldPrompts held;
    editor->SetPrompts(&held);
    ASSERT_TRUE(editor->ShowBlock(&bits));
    editor->Grid().EditText(2, 3, "1");
    editor->Grid().EditText(2, 4, "1");
    ASSERT_EQ(Shown(bits, 3), 0x48);
    ASSERT_EQ(bits.Image()[3], 0x00);
    bits.Image()[3] = 0x40; // a form's send
    RefreshSetGridBlock(&bits);
    editor->WriteToPort();
    ASSERT_TRUE(held.held);
    bits.Image()[3] = 0x00; // the controller's byte, read while the question waits
    RefreshSetGridBlock(&bits);
    editor->AfterDelivery(bits, 0, 16);
    held.held(true);
    ASSERT_FALSE(services.requests.empty());
    EXPECT_EQ(services.requests.back().image[3], 0x48) << "a typed bit did not go";
    EXPECT_EQ(bits.Image()[3], 0x00);
    editor->SetPrompts(&prompts);
    bits.Modified = 0;
}

// A delivery of the block (a read, the write of an earlier send) goes into
// the image alone: the editor shows what the operator typed over it, each
// field whole, in the edited colour, and the block stays Modified, so
// leaving it asks; "Yes, drop" then shows what the controller gave.
TEST_F(SetGridTest, ADeliveryKeepsTheTypedFieldsOverItAndADropShowsTheControllers)
{
    using Bytes = std::vector<std::pair<size_t, uint8_t>>;
    struct Case {
        const char* name;
        int row;          // grid row of block column 1 typed into
        const char* text;
        Bytes delivered;  // what the delivery brings over the start
        Bytes kept;       // the image after it, over the start and the delivery
        size_t from = 0;  // the bytes the delivery puts
        size_t length = 16;
    };
    const Case cases[] = {
        {"ByteOverTheRead", 2, "9", {{0, 7}, {8, 0x33}}, {{0, 9}}},
        {"WordWhole", 3, "300", {{1, 0x02}, {2, 0x2C}, {0, 7}}, {{1, 0x01}, {2, 0x2C}}},
        {"BitAlone", 4, "1", {{3, 0x81}, {11, 0x44}}, {{3, 0x89}}},
        {"ClassBitAlone", 5, "вкл", {{4, 0x03}}, {{4, 0x23}}},
        {"TheSameBytesAgain", 2, "9", {}, {{0, 9}}},
        // The write of the other column: the typed cell's controller bytes
        // are still those from before the edit.
        {"AnotherPartWritten", 2, "9", {{8, 0x44}}, {{0, 9}}, 8, 8},
    };
    const std::vector<uint8_t> start{5, 0x01, 0x64, 0x00, 0, 0, 0, 0, 6, 0x01, 0x64, 0x00, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSharedTables();
        FieldsBlock& fields = view.CreateBlock<FieldsBlock>();
        std::copy(start.begin(), start.end(), fields.Image().begin());
        fields.SetValid(true);
        HeldPrompts held;
        editor->SetPrompts(&held);
        ASSERT_TRUE(editor->ShowBlock(&fields));
        editor->Grid().EditText(2, c.row, c.text);
        const QString typed = editor->Grid().Text(2, c.row);
        ASSERT_TRUE(fields.Modified);

        // The delivery as the link makes it: the image replaced, archived
        // (Modified cleared), the grid redrawn.
        std::vector<uint8_t> controller = start;
        for (const auto& [at, value] : c.delivered)
            controller[at] = value;
        std::copy_n(controller.begin() + long(c.from), c.length, fields.Image().begin() + long(c.from));
        fields.Modified = 0;
        RefreshSetGridBlock(&fields);
        editor->AfterDelivery(fields, c.from, c.length);
        std::vector<uint8_t> expected = controller;
        for (const auto& [at, value] : c.kept)
            expected[at] = value;
        EXPECT_EQ(std::vector<uint8_t>(fields.Image().begin(), fields.Image().end()), controller);
        const std::vector<uint8_t> laid = editor->Edits().Laid(fields);
        EXPECT_EQ(std::vector<uint8_t>(laid.begin(), laid.begin() + 16), expected);
        EXPECT_EQ(editor->Grid().Text(2, c.row), typed);
        EXPECT_EQ(editor->Grid().Cell(2, c.row).color, EditedCellColor) << "the redraw lost the edited colour";
        EXPECT_TRUE(fields.Modified) << "leaving the block would not ask";

        // Dropped: the controller's bytes shown.
        EXPECT_FALSE(editor->ConfirmDiscard());
        ASSERT_TRUE(held.held);
        held.held(true);
        EXPECT_EQ(std::vector<uint8_t>(fields.Image().begin(), fields.Image().end()), controller);
        const std::vector<uint8_t> shown = editor->Edits().Laid(fields);
        EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.begin() + 16), controller);
        EXPECT_NE(editor->Grid().Cell(2, c.row).color, EditedCellColor);
        EXPECT_FALSE(fields.Modified);
        EXPECT_TRUE(editor->Edits().Fields().empty());
        editor->SetPrompts(&prompts);
    }
}

// A write the operator did not ask for carries the image: the controller's
// bytes under each field he typed and has not sent, and the writer's own
// bytes everywhere, those it put over a typed field included. The editor
// still shows the typed values.
TEST_F(SetGridTest, AnAutomaticWriteCarriesTheImageAndNotTheUnsentEdits)
{
    using Bytes = std::vector<std::pair<size_t, uint8_t>>;
    struct Case {
        const char* name;
        int row; // grid row of block column 1 typed into
        const char* text;
        Bytes own; // what the writer put into the image before the write
    };
    const Case cases[] = {
        {"Byte", 2, "9", {{8, 0x21}}},
        {"WordWhole", 3, "300", {}},
        {"BitAlone", 4, "1", {{3, 0x80}}},
        {"TheWritersOwnValue", 2, "9", {{0, 0x21}}},
    };
    const std::vector<uint8_t> start{5, 0x01, 0x64, 0x00, 0, 0, 0, 0, 6, 0x01, 0x64, 0x00, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSharedTables();
        FieldsBlock& fields = view.CreateBlock<FieldsBlock>();
        std::copy(start.begin(), start.end(), fields.Image().begin());
        fields.SetValid(true);
        ASSERT_TRUE(editor->ShowBlock(&fields));
        editor->Grid().EditText(2, c.row, c.text);
        ASSERT_TRUE(fields.Modified);
        const QString typed = editor->Grid().Text(2, c.row);
        for (const auto& [at, value] : c.own)
            fields.Image()[at] |= value;
        const std::vector<uint8_t> image(fields.Image().begin(), fields.Image().end());

        services.requests.clear();
        ASSERT_TRUE(fields.WriteToController(nullptr));
        ASSERT_EQ(services.requests.size(), 1u);
        EXPECT_EQ(services.requests[0].image, image);
        editor->Refresh();
        EXPECT_EQ(editor->Grid().Text(2, c.row), typed);
        fields.Modified = 0;
    }
}

// Another block's delivery, and a delivery once the edits were sent, leave
// the image and Modified as the delivery made them.
TEST_F(SetGridTest, ADeliveryWithoutEditsOfItsImageKeepsWhatItBrought)
{
    ResetSharedTables();
    FieldsBlock& fields = view.CreateBlock<FieldsBlock>();
    FieldsBlock& other = view.CreateBlock<FieldsBlock>();
    fields.SetValid(true);
    ASSERT_TRUE(editor->ShowBlock(&fields));
    editor->Grid().EditText(2, 2, "9");
    other.Image()[0] = 4;
    editor->AfterDelivery(other, 0, 16);
    EXPECT_EQ(other.Image()[0], 4);
    EXPECT_EQ(Shown(fields, 0), 9);
    EXPECT_EQ(fields.Image()[0], 0);
    EXPECT_FALSE(other.Modified);

    prompts.answer = true;
    editor->WriteToPort(); // the send's delivery: the controller holds them
    fields.Image()[0] = 9;
    fields.Modified = 0;
    editor->AfterDelivery(fields, 0, 16);
    EXPECT_TRUE(editor->Edits().Fields().empty());
    EXPECT_FALSE(fields.Modified);
    // A later read is the controller's alone.
    fields.Image()[0] = 7;
    editor->AfterDelivery(fields, 0, 16);
    EXPECT_EQ(Shown(fields, 0), 7);
    EXPECT_FALSE(fields.Modified);
}

// ---- The operator's unsent edits against a plain model ----

// A byte, a word, a bit row, and a byte with a bit row beside it whose
// class also marks the byte (bit 7) at every parse: two columns of 8 bytes.
const ParamSeed kModelParams[] = {
    {.Name = "Клапан", .Format = 4, .Index = 0, .AccW = 10},
    {.Name = "Мощность", .Format = 13, .Index = 1, .AccW = 10}, // bytes 1-2, high byte first
    {.Name = "Насос", .Format = 21, .Unit = "3", .Index = 3, .AccW = 10}, // bit 3 of byte 3
    {.Name = "Режим", .Format = 4, .Index = 5, .AccW = 10},
    {.Name = "Ручной", .Index = 5, .AccW = 10}, // bit 2 of byte 5, laid out by the class
};

class ModelBlock : public ZoneColumnsBlock {
public:
    using ZoneColumnsBlock::ZoneColumnsBlock;
    void Init() override { InitRows("Модель", kModelParams); }
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override
    {
        if (param != 5 || col < 1)
            return TBlock::GetValue(mode, col, param, text);
        uint8_t& byte = Image()[size_t(8 * (col - 1) + 5)];
        const int32_t on = ConvertBitFlag("Ручной", &byte, 2, 1, mode, col, text);
        if (mode == kModeParse)
            byte |= 0x80; // set by hand
        return on;
    }
};

// The model's rows, whose class stores the last byte of a column itself
// (no field reported) when the first row is parsed, and puts bytes 0 and 6
// of a column right (at most 200 and 50) when it shows the first row.
class MarkingBlock : public ZoneColumnsBlock {
public:
    using ZoneColumnsBlock::ZoneColumnsBlock;
    void Init() override { InitRows("Метка", kModelParams); }
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override
    {
        const size_t base = size_t(8 * std::max(0, col - 1));
        if (mode == kModeFormat && param == 1 && col >= 1) {
            Image()[base] = std::min<uint8_t>(Image()[base], 200);
            Image()[base + 6] = std::min<uint8_t>(Image()[base + 6], 50);
        }
        const double v = TBlock::GetValue(mode, col, param, text);
        if (mode == kModeParse && param == 1 && col >= 1)
            Image()[base + 7] = 0x55;
        return v;
    }
};

// What the controller holds, and what the operator typed and has not sent:
// fields, each with its bytes and bits, over one array of typed bytes.
struct UnsentModel {
    struct Field {
        size_t offset;
        size_t size;
        uint8_t bits;
        int row; // grid row typed into, 0 for a pasted or cleared range
        int col; // grid column
    };
    std::vector<uint8_t> controller = std::vector<uint8_t>(16, 0);
    std::vector<uint8_t> typed = std::vector<uint8_t>(16, 0);
    std::vector<Field> fields;
    bool modified = false;

    std::vector<uint8_t> Laid() const
    {
        std::vector<uint8_t> laid = controller;
        for (const Field& f : fields)
            for (size_t k = f.offset; k < f.offset + f.size; ++k)
                laid[k] = uint8_t((laid[k] & ~f.bits) | (typed[k] & f.bits));
        return laid;
    }
    // An edit turned the laid bytes `before` into `after`: the fields it
    // names and every other byte it changed are typed.
    void Edit(const std::vector<Field>& named, const std::vector<uint8_t>& before,
              const std::vector<uint8_t>& after)
    {
        std::vector<uint8_t> covered(16, 0);
        for (const Field& f : named) {
            Add(f);
            for (size_t k = f.offset; k < f.offset + f.size; ++k)
                covered[k] |= f.bits;
        }
        for (size_t k = 0; k < 16; ++k)
            if (((before[k] ^ after[k]) & ~covered[k]) != 0)
                Add({k, 1, 0xFF, named.empty() ? 0 : named[0].row, named.empty() ? 0 : named[0].col});
        for (const Field& f : fields)
            for (size_t k = f.offset; k < f.offset + f.size; ++k)
                typed[k] = uint8_t((typed[k] & ~f.bits) | (after[k] & f.bits));
        modified = true;
    }
    void Add(const Field& f)
    {
        for (Field& g : fields)
            if (g.offset == f.offset && g.size == f.size && g.bits == f.bits) {
                if (f.row > 0) {
                    g.row = f.row;
                    g.col = f.col;
                }
                return;
            }
        fields.push_back(f);
    }
    // The controller's bytes delivered: a field it holds is sent.
    void Delivered(const std::vector<uint8_t>& bytes)
    {
        controller = bytes;
        std::erase_if(fields, [&](const Field& f) {
            for (size_t k = f.offset; k < f.offset + f.size; ++k)
                if (((typed[k] ^ controller[k]) & f.bits) != 0)
                    return false;
            return true;
        });
        modified = !fields.empty();
    }
};

// Random sequences of the operator's and the program's steps around the
// editor's unsent values, each checked against the plain model: the image
// holds only what the controller gave, the editor shows and the operator's
// send carries the typed values over it, every other write carries the
// image, and the typed cells keep their colour.
TEST_F(SetGridTest, UnsentEditsFollowAPlainModelThroughRandomSteps)
{
    enum Step {
        Type,
        PasteColumn,
        ClearTable,
        Drop,
        KeepWhileARead,
        Read,
        AutomaticWrite,
        FormSend,
        OperatorSend,
        SendDelivered,
        CloseAndOpen,
        Save,
        TypeIntoAPastRecord,
        kSteps
    };
    static const char* const kNames[] = {"Type", "PasteColumn", "ClearTable", "Drop", "KeepWhileARead", "Read",
                                         "AutomaticWrite", "FormSend", "OperatorSend", "SendDelivered",
                                         "CloseAndOpen", "Save", "TypeIntoAPastRecord"};
    Ctx().AccessLevel = 25;
    editor->show();
    ResetSharedTables();
    ModelBlock& block = view.CreateBlock<ModelBlock>();
    ModelBlock& source = view.CreateBlock<ModelBlock>(); // a column copied from
    // A mirror formats what the editor must show.
    ModelBlock& mirror = view.CreateBlock<ModelBlock>();
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The edits of the seed before go with its block shown.
        ASSERT_TRUE(editor->ShowBlock(state));
        std::mt19937 random(seed);
        const auto below = [&](int n) { return int(random() % uint32_t(n)); };
        UnsentModel model;
        for (uint8_t& b : model.controller)
            b = uint8_t(below(100));
        std::copy(model.controller.begin(), model.controller.end(), block.Image().begin());
        block.SetValid(true);
        source.SetValid(true);
        mirror.SetValid(true);
        HeldPrompts held;
        editor->SetPrompts(&held);
        ASSERT_TRUE(editor->ShowBlock(&block));
        std::vector<std::vector<uint8_t>> waiting; // operator's sends queued, oldest first
        const auto answer = [&](bool yes) {
            ASSERT_TRUE(held.held) << "no question";
            auto answered = std::exchange(held.held, nullptr);
            answered(yes);
        };
        // A read or a write delivered as the link makes it: the image
        // replaced, archived, the grid redrawn.
        const auto deliver = [&](const std::vector<uint8_t>& bytes) {
            std::copy(bytes.begin(), bytes.end(), block.Image().begin());
            block.Modified = 0;
            RefreshSetGridBlock(&block);
            editor->AfterDelivery(block, 0, 16);
            model.Delivered(bytes);
        };
        const auto newRead = [&] {
            std::vector<uint8_t> read = model.controller;
            for (int n = 1 + below(3); n > 0; --n) {
                const size_t at = size_t(below(16));
                // Now and then the controller comes to what the operator typed.
                read[at] = below(3) == 0 ? model.Laid()[at] : uint8_t(below(100));
            }
            return read;
        };
        std::string steps;
        for (int i = 0; i < 40; ++i) {
            const auto step = Step(below(kSteps));
            steps += std::string(steps.empty() ? "" : " ") + kNames[step];
            SCOPED_TRACE(steps);
            const int col = 2 + below(2); // grid column
            const size_t base = size_t(8 * (col - 2));
            switch (step) {
            case Type: {
                const int row = 2 + below(5);
                const std::vector<uint8_t> before = model.Laid();
                std::vector<uint8_t> after = before;
                std::vector<UnsentModel::Field> named;
                QString text;
                if (row == 2 || row == 5) {
                    const int v = below(100);
                    text = QString::number(v);
                    const size_t at = base + (row == 2 ? 0 : 5);
                    after[at] = uint8_t(v);
                    named.push_back({at, 1, 0xFF, row, col});
                } else if (row == 3) {
                    const int v = 100 + below(800);
                    text = QString::number(v);
                    after[base + 1] = uint8_t(v >> 8);
                    after[base + 2] = uint8_t(v);
                    named.push_back({base + 1, 2, 0xFF, row, col});
                } else if (row == 4) {
                    const bool on = below(2) != 0;
                    text = on ? "1" : "0";
                    after[base + 3] = uint8_t(on ? after[base + 3] | 0x08 : after[base + 3] & ~0x08);
                    named.push_back({base + 3, 1, 0x08, row, col});
                } else {
                    const bool on = below(2) != 0;
                    text = on ? "вкл" : "откл";
                    after[base + 5] = uint8_t((on ? after[base + 5] | 0x04 : after[base + 5] & ~0x04) | 0x80);
                    named.push_back({base + 5, 1, 0x04, row, col});
                }
                editor->Grid().EditText(col, row, text);
                ASSERT_EQ(editor->Grid().Cell(col, row).color, EditedCellColor) << "refused: " << text.toStdString();
                model.Edit(named, before, after);
                break;
            }
            case PasteColumn: {
                for (uint8_t& b : source.Image())
                    b = uint8_t(below(256));
                ASSERT_TRUE(editor->Clip.CopyColumn(source, col));
                editor->Grid().SetCurrent(col, 2);
                const std::vector<uint8_t> before = model.Laid();
                std::vector<uint8_t> after = before;
                std::copy_n(source.Image().begin() + long(base), 8, after.begin() + long(base));
                editor->InsCol();
                model.Edit({{base, 8, 0xFF, 0, 0}}, before, after);
                break;
            }
            case ClearTable:
                editor->ClearGrid();
                model.Edit({{0, 16, 0xFF, 0, 0}}, model.Laid(), std::vector<uint8_t>(16, 0));
                break;
            case Drop:
                if (!editor->ConfirmDiscard()) {
                    ASSERT_NO_FATAL_FAILURE(answer(true));
                    model.fields.clear();
                    model.modified = false;
                }
                break;
            case KeepWhileARead:
                if (!editor->ConfirmDiscard()) {
                    deliver(newRead());
                    ASSERT_NO_FATAL_FAILURE(answer(false));
                } else {
                    deliver(newRead());
                }
                break;
            case Read:
                deliver(newRead());
                break;
            case AutomaticWrite:
                services.requests.clear();
                ASSERT_TRUE(block.WriteToController(nullptr));
                ASSERT_EQ(services.requests.size(), 1u);
                EXPECT_EQ(services.requests[0].image, model.controller) << "an automatic write carried a typed value";
                break;
            case FormSend: {
                services.requests.clear();
                const size_t at = size_t(below(16));
                const auto value = uint8_t(below(100));
                {
                    const OperatorWrite command(block);
                    block.Image()[at] = value;
                    ASSERT_TRUE(block.WriteToController(nullptr));
                }
                std::vector<uint8_t> sent = model.controller;
                sent[at] = value;
                ASSERT_EQ(services.requests.size(), 1u);
                EXPECT_EQ(services.requests[0].image, sent) << "the form's send carried a typed value";
                deliver(sent);
                break;
            }
            case OperatorSend: {
                services.requests.clear();
                const int outcome = below(3); // 0 refused, else queued
                services.requestResult = outcome != 0;
                editor->WriteToPort();
                ASSERT_NO_FATAL_FAILURE(answer(true));
                services.requestResult = true;
                ASSERT_EQ(services.requests.size(), 1u);
                EXPECT_EQ(services.requests[0].image, model.Laid()) << "the send did not carry what is shown";
                if (outcome != 0)
                    waiting.push_back(services.requests[0].image);
                break;
            }
            case SendDelivered:
                if (!waiting.empty()) {
                    deliver(waiting.front());
                    waiting.erase(waiting.begin());
                }
                break;
            case CloseAndOpen:
                editor->close();
                if (held.held) {
                    const bool drop = below(2) != 0;
                    ASSERT_NO_FATAL_FAILURE(answer(drop));
                    if (drop) {
                        model.fields.clear();
                        model.modified = false;
                    }
                }
                editor->show();
                ASSERT_EQ(editor->ShownBlock(), &block);
                break;
            case Save: {
                // "Запись в файл": a block kept on the PC is kept by its
                // save, which is its delivery; another stays as it was.
                const bool kept = below(2) != 0;
                const uint16_t writeLen = block.WriteLen;
                if (kept)
                    block.WriteLen = 0;
                services.archiveSaves.clear();
                editor->WriteToFile();
                block.WriteLen = writeLen;
                ASSERT_EQ(services.archiveSaves.size(), 1u);
                if (kept) {
                    model.controller = model.Laid();
                    model.fields.clear();
                    model.modified = false;
                }
                break;
            }
            case TypeIntoAPastRecord: {
                // A past record shown takes no typing, and says so.
                {
                    const BlockWorkingCopy::Span in(ShowRecord(block));
                    for (uint8_t& b : block.Image())
                        b = uint8_t(below(100));
                    // The record is shown as the archive has it, nothing laid over it.
                    std::copy(block.Image().begin(), block.Image().end(), mirror.Image().begin());
                }
                editor->Refresh();
                for (int c = 2; c <= 3; ++c)
                    for (int r = 2; r <= 6; ++r) {
                        QString text;
                        mirror.Value(kModeFormat, c - 1, r - 1, text);
                        ASSERT_EQ(editor->Grid().Text(c, r), text) << "past record, cell " << c << "," << r;
                    }
                const int row = 2 + below(5);
                const QString before = editor->Grid().Text(col, row);
                held.errors.clear();
                editor->Grid().EditText(col, row, row == 4 ? "1" : row == 6 ? "вкл" : "7");
                EXPECT_NE(editor->Grid().Cell(col, row).color, EditedCellColor) << "a past record took an edit";
                EXPECT_EQ(editor->Grid().Text(col, row), before);
                EXPECT_EQ(held.errors.size(), 1);
                ShowLive(block);
                editor->Refresh();
                break;
            }
            case kSteps:
                break;
            }
            const std::vector<uint8_t> image(block.Image().begin(), block.Image().end());
            ASSERT_EQ(image, model.controller) << "the image took what the controller does not hold";
            const std::vector<uint8_t> laid = editor->Edits().Laid(block);
            ASSERT_EQ(std::vector<uint8_t>(laid.begin(), laid.begin() + 16), model.Laid());
            ASSERT_EQ(block.Modified != 0, model.modified);
            // The grid shows the laid values, and each typed cell is marked.
            std::copy(laid.begin(), laid.begin() + 16, mirror.Image().begin());
            for (int c = 2; c <= 3; ++c)
                for (int r = 2; r <= 6; ++r) {
                    QString text;
                    mirror.Value(kModeFormat, c - 1, r - 1, text);
                    ASSERT_EQ(editor->Grid().Text(c, r), text) << "cell " << c << "," << r;
                }
            for (const UnsentModel::Field& f : model.fields) {
                if (f.row > 0) {
                    ASSERT_EQ(editor->Grid().Cell(f.col, f.row).color, EditedCellColor)
                        << "cell " << f.col << "," << f.row << " lost its edited colour";
                }
            }
        }
        block.Modified = 0;
        editor->SetPrompts(&prompts);
    }
}

// A read that changes a value the operator typed and has not sent is told
// in the journal: the row, the controller's value and the typed one. The
// typed value stays shown, marked.
TEST_F(SetGridTest, AControllerChangingATypedValueIsJournalledWithBothValues)
{
    ResetSharedTables();
    FieldsBlock& fields = view.CreateBlock<FieldsBlock>();
    const std::vector<uint8_t> start{5, 0x01, 0x64, 0x00, 0, 0, 0, 0, 6, 0x01, 0x64, 0x00, 0, 0, 0, 0};
    std::copy(start.begin(), start.end(), fields.Image().begin());
    fields.SetValid(true);
    ASSERT_TRUE(editor->ShowBlock(&fields));
    editor->Grid().EditText(2, 2, "9");
    const QString typed = editor->Grid().Text(2, 2);
    // A read that leaves the typed byte as it was says nothing.
    fields.Image()[8] = 7;
    editor->AfterDelivery(fields, 0, 16);
    EXPECT_TRUE(services.events.empty());
    fields.Image()[0] = 7;
    editor->AfterDelivery(fields, 0, 16);
    ASSERT_EQ(services.events.size(), 1u);
    QString row;
    fields.CellCaption(1, 1, row);
    QString controller;
    fields.Value(kModeFormat, 1, 1, controller);
    EXPECT_EQ(services.events[0].ctrName, view.DisplayName());
    EXPECT_TRUE(services.events[0].text.contains(row)) << services.events[0].text.toStdString();
    EXPECT_TRUE(services.events[0].text.contains(controller + ",")) << services.events[0].text.toStdString();
    EXPECT_TRUE(services.events[0].text.endsWith(typed)) << services.events[0].text.toStdString();
    EXPECT_EQ(editor->Grid().Text(2, 2), typed);
    EXPECT_EQ(editor->Grid().Cell(2, 2).color, EditedCellColor);
    // Told once: the next read of the same value says nothing.
    editor->AfterDelivery(fields, 0, 16);
    EXPECT_EQ(services.events.size(), 1u);
    fields.Modified = 0;

    // A byte the block's class stores itself at a parse, outside every
    // field it reports, remembers what the controller held under it then:
    // a read that leaves it as it was says nothing.
    MarkingBlock& marking = view.CreateBlock<MarkingBlock>();
    marking.SetValid(true);
    ASSERT_TRUE(editor->ShowBlock(&marking));
    editor->Grid().EditText(2, 3, "150"); // the home starts with the controller's bytes then
    marking.Image()[7] = 0x10;             // a read changes a byte nobody typed
    editor->AfterDelivery(marking, 0, 16);
    editor->Grid().EditText(2, 2, "9"); // the class marks byte 7 too
    ASSERT_EQ(editor->Grid().Cell(2, 2).color, EditedCellColor);
    ASSERT_TRUE(editor->Edits().Unsent(7)) << "the class's own byte is not with the edit";
    services.events.clear();
    editor->AfterDelivery(marking, 0, 16);
    EXPECT_TRUE(services.events.empty()) << services.events[0].text.toStdString();
    marking.Modified = 0;
}

// What a block puts right itself while the editor shows it with the
// unsent values laid over it goes on to the image, outside those values;
// under them the image keeps the controller's byte.
TEST_F(SetGridTest, ABlocksOwnCorrectionReachesTheImageButNotUnderATypedValue)
{
    ResetSharedTables();
    MarkingBlock& marking = view.CreateBlock<MarkingBlock>();
    marking.Image()[0] = 10;
    marking.Image()[6] = 80;
    marking.SetValid(true);
    ASSERT_TRUE(editor->ShowBlock(&marking));
    EXPECT_EQ(marking.Image()[6], 50) << "the block's own correction was lost";
    editor->Grid().EditText(2, 2, "250");
    ASSERT_EQ(editor->Grid().Cell(2, 2).color, EditedCellColor);
    marking.Image()[6] = 90; // a read
    editor->Refresh();
    EXPECT_EQ(marking.Image()[6], 50) << "the block's own correction was lost";
    EXPECT_EQ(marking.Image()[0], 10) << "the correction of a typed value went into the image";
    EXPECT_TRUE(editor->Edits().Unsent(0));
    marking.Modified = 0;
}

TEST_F(SetGridTest, PrintGridWritesThePagesAfterTheDialog)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    editor->PrintGrid(); // the dialog cancelled
    prompts.pdf = QDir(home.path()).filePath("grid.pdf");
    QString title;
    TDateTime time = 0;
    editor->Hooks.PrintGrid = [&](QPrinter&, GridModel& g, const QFont&, TDateTime t,
                                  const QString& text) {
        EXPECT_EQ(&g, &editor->Grid());
        title = text;
        time = t;
    };
    editor->PrintGrid();
    EXPECT_EQ(title, Format(Msg(103) + " ", QStringLiteral("Уставки")) + "Теплица");
    EXPECT_EQ(time, block->DataTime);
    EXPECT_FALSE(QFile::exists(prompts.pdf));

    editor->Hooks.PrintGrid = nullptr;
    editor->PrintGrid();
    QFile pdf(prompts.pdf);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

TEST_F(SetGridTest, ReportAsksForTheYearExceptForTheStateBlock)
{
    QStringList reports, shown;
    editor->Hooks.StateTextReport = [&](TFController& v) { reports << v.DisplayName(); };
    editor->Hooks.ShowDataFile = [&](const QString& f) { shown << f; };
    ASSERT_TRUE(editor->ShowBlock(state));
    editor->DoReport();
    EXPECT_EQ(reports, QStringList{"Теплица"});
    EXPECT_TRUE(prompts.inputs.isEmpty());

    ASSERT_TRUE(editor->ShowBlock(block));
    for (const char* answer : {"", "abc", "0", "-3"}) {
        prompts.input = QString::fromUtf8(answer);
        editor->DoReport();
    }
    prompts.input.reset();
    editor->DoReport();
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_FALSE(prompts.inputs.isEmpty());
    EXPECT_EQ(prompts.inputs[0], "Теплица|Уставки  " + Msg(60) + "|" +
                                     QString::number(YearOf(Clock::Now())));

    block->DataTime = Clock::Now();
    ASSERT_TRUE(QDir().mkpath(view.DataFolder()));
    ASSERT_TRUE(QDir(home.path()).mkpath(Msg(3)));
    SaveBlockToArchive(*block);
    prompts.input = QString::number(YearOf(block->DataTime));
    editor->DoReport();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(QFile::exists(shown[0])) << shown[0].toStdString();
}

TEST_F(SetGridTest, ExcelExportWritesASpreadsheet)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    QStringList opened;
    ExcelExportHooks().FileName = [&] { return QDir(home.path()).filePath("block.xlsx"); };
    ExcelExportHooks().Open = [&](const QString& f) { opened << f; };
    editor->ToExcel();
    ASSERT_EQ(opened.size(), 1);
    QFile x(opened[0]);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    EXPECT_TRUE(x.read(2) == "PK");
    EXPECT_TRUE(prompts.questions.isEmpty());

    // A block without data asks first; No exports nothing, Yes exports.
    block->SetValid(false);
    prompts.answer = false;
    editor->ToExcel();
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions[0].contains(Msg(48)));
    EXPECT_TRUE(prompts.questions[0].contains("Уставки"));
    prompts.answer = true;
    editor->ToExcel();
    EXPECT_EQ(opened.size(), 2);
    ExcelExportHooks() = {};
}

TEST_F(SetGridTest, SheetsOfABlockAndOfAGrid)
{
    Ctx().ViziradName = "Ферма";
    const SheetData s = BlockSheet(*block);
    EXPECT_EQ(s.At(1, 1), Msg(7));
    EXPECT_EQ(s.At(2, 1), "<Ферма>");
    EXPECT_EQ(s.At(3, 1), Format(Msg(103), QStringLiteral("Уставки")) + " <Теплица>");
    EXPECT_EQ(s.At(4, 1), Msg(54) + " " + DateTimeToStr(block->DataTime));
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].lastRow, 4);
    EXPECT_EQ(s.fills[0].lastCol, 4); // ColCount + 1
    EXPECT_EQ(s.fills[0].color, GridRgb(255, 255, 0));
    QString text;
    block->Value(kModeFormat, 0, 0, text);
    EXPECT_EQ(s.At(5, 1), text); // the caption row
    EXPECT_EQ(s.At(6, 1), "Клапан");
    EXPECT_TRUE(s.At(6, 2).startsWith("40"));
    EXPECT_TRUE(s.At(6, 3).startsWith("55"));
    int longest = 0;
    for (int r = 1; r <= 9; ++r)
        longest = std::max(longest, int(s.At(r, 1).size()));
    EXPECT_EQ(s.widths.at(1), longest);

    // The grid export takes every row, hidden ones too.
    GridModel g;
    g.SetSize(3, 4);
    g.SetText(1, 1, "Имя");
    g.SetText(2, 4, "скрыто");
    g.SetRowHidden(4, true);
    const SheetData gs = GridSheet(g);
    EXPECT_EQ(gs.At(1, 1), "Vizirad report: Ферма");
    EXPECT_FALSE(gs.At(2, 1).isEmpty());
    EXPECT_FALSE(gs.At(2, 2).isEmpty());
    EXPECT_EQ(gs.At(4, 1), "Имя");
    EXPECT_EQ(gs.At(7, 2), "скрыто");
    EXPECT_EQ(gs.fills[0].lastCol, 3);
    EXPECT_EQ(gs.fills[0].color, GridRgb(255, 255, 155));

    // An unwritable target is an error, not a crash.
    QString error;
    EXPECT_FALSE(WriteXlsx(gs, "/nonexistent/dir/x.xlsx", &error));
    EXPECT_FALSE(error.isEmpty());
}

// ---- Actions that reach other windows ----

TEST_F(SetGridTest, ActionsHandTheirWorkToTheHooks)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    editor->Grid().SetCurrent(3, 4);
    TFController* shownView = nullptr;
    GridModel* charted = nullptr;
    std::tuple<TBlock*, int, int> cloud{};
    editor->Hooks.ShowSost = [&](TFController& v) { shownView = &v; };
    editor->Hooks.ShowGridGraf = [&](GridModel& g) { charted = &g; };
    editor->Hooks.EditCloudAliases = [&](TBlock& b, int c, int p) { cloud = {&b, c, p}; };
    editor->Action("aShowSost")->trigger();
    editor->Action("aSetGridGraf")->trigger();
    editor->AddToCloud();
    EXPECT_EQ(shownView, &view);
    EXPECT_EQ(charted, &editor->Grid());
    EXPECT_EQ(cloud, std::make_tuple(static_cast<TBlock*>(block), 2, 3));
}

TEST_F(SetGridTest, SignalEditorAndActionLevelsOpenTheirDialogs)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    QStringList titles;
    // Each dialog is closed as soon as it shows.
    auto closeNext = [&] {
        QTimer::singleShot(0, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                titles << w->windowTitle();
                w->close();
            }
        });
    };
    closeNext();
    editor->SetAccess();
    EXPECT_EQ(view.XmlDescription, 0); // cancelled: the description stays
    ASSERT_EQ(titles.size(), 1);
    closeNext();
    editor->SetActions();
    EXPECT_EQ(titles.size(), 2);
    DestroyAccessDialogs();
}

TEST(SetGridEntry, ControllerSettingsDialogChangesAliasOnOk)
{
    ResetContext();
    ResetSharedTables();
    RecordingServices services;
    ScopedServices installed(services);
    EXPECT_FALSE(EditControllerSettings(nullptr, nullptr));
    TFPicCtr view;
    view.CtrName = "Котельная";
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<TFNewCtr*>(QApplication::activeModalWidget())) {
            d->ECtrAlias->setText("Котлы");
            d->accept();
        }
    });
    EXPECT_TRUE(EditControllerSettings(nullptr, &view));
    EXPECT_EQ(view.Alias, "Котлы");
    ResetSharedTables();
}

TEST_F(SetGridTest, ChartMarksFollowThePointerAndTheChartMenu)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    editor->Grid().SetCurrent(2, 2);
    block->answer = 20;
    editor->resize(900, 700);
    editor->show();
    editor->ShowCellInfo();
    auto* chartView = editor->findChild<ChartView*>("ChartTime");
    ASSERT_NE(chartView, nullptr);
    chartView->resize(500, 200);
    chartView->Sync();
    ChartModel& chart = editor->ChartTime();
    const QRectF area = chartView->PlotArea();
    ASSERT_FALSE(area.isEmpty());
    editor->ChartMouseMove(area.center());
    EXPECT_TRUE(chart.SeriesAt(1)->Look().marksVisible);
    EXPECT_FALSE(chart.SeriesAt(0)->Look().marksVisible);
    editor->ChartMouseMove(QPointF(area.center().x(), area.bottom() - 2));
    EXPECT_TRUE(chart.SeriesAt(0)->Look().marksVisible);
    editor->ChartMouseMove(QPointF(area.right() + 50, area.top() - 50));
    EXPECT_FALSE(chart.SeriesAt(1)->Look().marksVisible);
    EXPECT_FALSE(chart.SeriesAt(0)->Look().marksVisible);

    auto* menu = editor->findChild<QMenu*>("ChartPM");
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Цвет 1-го графика", "Цвет 2-го графика", "Цвета фона и осей"}));
    ChartModel* edited = nullptr;
    editor->Hooks.EditChartColors = [&](ChartModel& c) { edited = &c; };
    menu->actions()[2]->trigger();
    EXPECT_EQ(edited, &chart);
    editor->Hooks.PickColor = [](int32_t) { return std::optional<int32_t>(0x0A0B0C); };
    menu->actions()[1]->trigger();
    EXPECT_EQ(chart.SeriesAt(2)->Color(), 0x0A0B0C);
}

TEST_F(SetGridTest, DateAndRecordButtonsReadFileAndPreviousRecord)
{
    ASSERT_TRUE(editor->ShowBlock(block));
    auto* pdate = editor->findChild<QPushButton*>("PDate");
    auto* precord = editor->findChild<QPushButton*>("PRecord");
    ASSERT_TRUE(pdate && precord);
    pdate->click();
    EXPECT_EQ(prompts.opens.size(), 1);
    services.archiveLoads.clear();
    precord->click();
    ASSERT_EQ(services.archiveLoads.size(), 1u);
    EXPECT_EQ(services.archiveLoads[0].mode, kArchivePrevious);
}

// ---- The editors over a cell ----

// A settings block whose first row shows what the test gives it.
class ShownTextBlock : public EditorBlock {
public:
    using EditorBlock::EditorBlock;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override
    {
        if (param != 1 || col != 1 || shown.isEmpty() || (mode & 1))
            return EditorBlock::GetValue(mode, col, param, text);
        text = shown;
        return value;
    }
    QString shown;
    double value = 0;
};

// A spin row is edited in a spin box only where its text shows a whole
// number; any other text gets the text editor, at that text.
TEST_F(SetGridTest, ASpinRowShowingNoWholeNumberGetsTheTextEditor)
{
    struct Case {
        const char* text;
        double value;
        std::optional<int> spin; // the spin box's value; none: the text editor
    };
    const Case cases[] = {
        {"6 %", 6, 6},
        {"? 6 сек", 6, 6},
        {"29,17%", 29.17, std::nullopt},
        {"1+2", 0, std::nullopt},
        {"0.0.4", 4, std::nullopt},
        {"12:30", 750, std::nullopt},
    };
    ShownTextBlock& shown = view.CreateBlock<ShownTextBlock>("Версия");
    shown.SetValid(true);
    ASSERT_TRUE(editor->ShowBlock(&shown));
    GridView& grid = editor->GridData();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        shown.shown = QString::fromUtf8(c.text);
        shown.value = c.value;
        editor->Refresh();
        ASSERT_EQ(editor->Grid().Text(2, 2), shown.shown);
        ASSERT_EQ(editor->Grid().EffectiveControl(2, 2), GridControl::Spin);
        const QModelIndex at = grid.TableModel().index(1, 1);
        grid.setCurrentIndex(at);
        grid.edit(at);
        QWidget* ed = grid.indexWidget(at);
        ASSERT_TRUE(ed);
        if (c.spin) {
            auto* spin = qobject_cast<QSpinBox*>(ed);
            EXPECT_TRUE(spin) << "no spin box";
            if (spin) {
                EXPECT_EQ(spin->value(), *c.spin);
            }
        } else {
            auto* line = qobject_cast<QLineEdit*>(ed);
            EXPECT_TRUE(line) << "a spin box for a text that shows no whole number";
            if (line) {
                EXPECT_EQ(line->text(), shown.shown);
            }
        }
        emit grid.itemDelegate()->closeEditor(ed);
    }
}

// A read redraws the cell under the spin box or the list the operator has
// open: the value it opened at, chosen again after the redraw, is his edit
// and goes into the block.
TEST_F(SetGridTest, AnEditorOpenOverACellARedrawChangedCountsFromTheNewValue)
{
    enum class Kind { Spin, List };
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {{"spin", Kind::Spin}, {"list", Kind::List}};
    editor->Hooks.EditGridCell = [](TFController&, GridModel&, QComboBox& list) {
        const QSignalBlocker quiet(&list);
        list.clear();
        list.addItems({QStringLiteral("выкл"), QStringLiteral("вкл"), QStringLiteral("авто")});
        return 1;
    };
    ASSERT_TRUE(editor->ShowBlock(block));
    GridView& grid = editor->GridData();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        block->Image()[0] = 1;
        TypedEdits(*block).Forget();
        block->Modified = 0;
        editor->Refresh();
        const auto readBrings = [&](uint8_t v) {
            block->Image()[0] = v;
            editor->Refresh();
        };
        if (c.kind == Kind::Spin) {
            const QModelIndex at = grid.TableModel().index(1, 1);
            grid.setCurrentIndex(at);
            grid.edit(at);
            const QPointer<QSpinBox> spin = qobject_cast<QSpinBox*>(grid.indexWidget(at));
            ASSERT_TRUE(spin);
            ASSERT_EQ(spin->value(), 1);
            spin->setValue(3);
            readBrings(2);
            ASSERT_TRUE(spin) << "the redraw closed the editor";
            ASSERT_EQ(spin->value(), 3) << "the redraw took what the operator typed";
            spin->setValue(1);
            emit grid.itemDelegate()->commitData(spin);
            emit grid.itemDelegate()->closeEditor(spin);
        } else {
            editor->CellClick(2, 2);
            QComboBox& list = editor->ComboBox1();
            ASSERT_TRUE(list.isVisible());
            ASSERT_EQ(list.currentIndex(), 1);
            readBrings(2);
            EXPECT_EQ(list.currentIndex(), 2) << "the list shows the old value";
            list.setCurrentIndex(1);
            emit list.activated(1);
            EXPECT_FALSE(list.isVisible());
        }
        EXPECT_EQ(editor->Edits().Laid(*block)[0], 1) << "the operator's value was dropped as unchanged";
        EXPECT_EQ(block->Image()[0], 2) << "the operator's value went into the image";
        EXPECT_EQ(block->Modified, 1);
        EXPECT_EQ(editor->Grid().Cell(2, 2).color, EditedCellColor);
    }
}

} // namespace
} // namespace vz
