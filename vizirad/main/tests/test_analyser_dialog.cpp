// The control analyser dialog: lines from analyzer items, heights given on
// checking, the check following the height, colours written back, and the
// result of ChooseAnalyzerSignals.
#include "vizirad/main/analyser_dialog.h"

#include "vizirad/core/controls.h"
#include "vizirad/core/side_files.h"
#include "vizirad/core/tests/test_archive_support.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vz {
namespace {

// The height is 29 - 3 * index, so index 3 gives 29 - 9 = 20 and index 10 gives 29 - 30 = -1. As
// 29 is no multiple of 3, no line gets 0, the value that stands for an unchecked line.
TEST(AnalyserYPos, LinesStackDownFrom29)
{
    const std::pair<int, int> cases[] = {{0, 29}, {1, 26}, {3, 20}, {9, 2}, {10, -1}};
    for (auto [index, pos] : cases)
        EXPECT_EQ(CheckedYPos(index), pos) << index;
}

TEST(AnalyserColours, NamedOnceEach)
{
    const auto colours = AnalyserColors();
    // Sixteen standard, four extended and thirty system colours.
    ASSERT_EQ(colours.size(), 50u);
    int system = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
        EXPECT_STRNE(colours[i].name, "");
        // The top byte tells the two kinds apart: 0xFF for a system colour, 0 for a plain one. The
        // cast to unsigned keeps the mask working on system colours, which are negative as
        // int32_t.
        const uint32_t high = uint32_t(colours[i].color) & 0xFF000000u;
        EXPECT_TRUE(high == 0 || high == 0xFF000000u) << colours[i].name;
        system += high != 0 ? 1 : 0;
        // Compares each pair once, so a colour listed under two names fails with both names shown.
        for (size_t j = i + 1; j < colours.size(); ++j)
            EXPECT_NE(colours[i].color, colours[j].color) << colours[i].name << " " << colours[j].name;
    }
    EXPECT_EQ(system, 30);
}

// Makes n items of one colour, numbered from 1, so row 1 reads "Сообщение 2". The tests count on
// YPos starting at 0, which means unchecked.
std::vector<TAnalyzerItem> Items(int n)
{
    std::vector<TAnalyzerItem> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        items[size_t(i)].Text = QStringLiteral("Сообщение %1").arg(i + 1);
        items[size_t(i)].Color = 0x0000FF;
    }
    return items;
}

class AnalyserDialog : public ::testing::Test {
protected:
    TFDiagnosisDlg dlg;
};

TEST_F(AnalyserDialog, LinesShowTheItemsAndTheFirstIsSelected)
{
    // Heights 12, 0 and -4 cover the three cases: any height other than 0, negative ones included,
    // shows as checked.
    auto items = Items(3);
    items[0].YPos = 12;
    items[0].Color = 0x00FF00;
    items[2].YPos = -4;
    // The dialog works on the caller's array itself, so the vector must stay alive and keep its
    // size while the dialog is in use.
    dlg.Prepare("Теплица 1", items.data(), 3);
    ASSERT_EQ(dlg.ValueList().count(), 3);
    EXPECT_EQ(dlg.ValueList().item(1)->text(), "Сообщение 2");
    EXPECT_EQ(dlg.ValueList().item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(dlg.ValueList().item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(dlg.ValueList().item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(dlg.ValueList().currentRow(), 0);
    EXPECT_EQ(dlg.SEPozY().value(), 12);
    EXPECT_EQ(dlg.ShownColor(), 0x00FF00);
    EXPECT_EQ(dlg.windowTitle(), "Теплица 1");
    // Filling changed no item.
    EXPECT_EQ(items[0].YPos, 12);
    EXPECT_EQ(items[1].YPos, 0);
}

TEST_F(AnalyserDialog, CheckingGivesTheStackedHeightUncheckingZero)
{
    auto items = Items(12);
    dlg.Prepare("c", items.data(), 12);
    dlg.SetLineChecked(0, true);
    EXPECT_EQ(items[0].YPos, 29);
    dlg.SetLineChecked(3, true);
    EXPECT_EQ(items[3].YPos, 20);
    EXPECT_EQ(dlg.SEPozY().value(), 20);
    dlg.SetLineChecked(10, true);
    // Row 10 goes below zero, yet -1 is still a checked height.
    EXPECT_EQ(items[10].YPos, -1);
    dlg.SetLineChecked(3, false);
    EXPECT_EQ(items[3].YPos, 0);
    // Unchecking row 3 clears its own height and does not restack the other lines.
    EXPECT_EQ(items[0].YPos, 29);
}

TEST_F(AnalyserDialog, CheckingKeepsAHeightAlreadySet)
{
    auto items = Items(2);
    dlg.Prepare("c", items.data(), 2);
    dlg.SelectLine(1);
    dlg.SetPosition(7);
    EXPECT_EQ(items[1].YPos, 7);
    EXPECT_EQ(dlg.ValueList().item(1)->checkState(), Qt::Checked);
    // The line is already checked through its height of 7. Were the stacked height given again, it
    // would become 26.
    dlg.SetLineChecked(1, true);
    EXPECT_EQ(items[1].YPos, 7);
}

TEST_F(AnalyserDialog, HeightDecidesTheCheck)
{
    auto items = Items(2);
    items[0].YPos = 5;
    dlg.Prepare("c", items.data(), 2);
    // Height 0 and the unchecked state are the same thing, so setting 0 by hand also clears the
    // check.
    dlg.SetPosition(0);
    EXPECT_EQ(items[0].YPos, 0);
    EXPECT_EQ(dlg.ValueList().item(0)->checkState(), Qt::Unchecked);
    dlg.SetPosition(-30);
    EXPECT_EQ(items[0].YPos, -30);
    EXPECT_EQ(dlg.ValueList().item(0)->checkState(), Qt::Checked);
    // The spin edit keeps to -100..100.
    dlg.SetPosition(500);
    EXPECT_EQ(items[0].YPos, 100);
}

TEST_F(AnalyserDialog, ColourGoesToTheSelectedItemOnly)
{
    auto items = Items(2);
    dlg.Prepare("c", items.data(), 2);
    // Moves the selection off the first line, so a colour written to the wrong item would show in
    // items[0].
    dlg.SelectLine(1);
    dlg.SetColor(0x800000);
    EXPECT_EQ(items[1].Color, 0x800000);
    EXPECT_EQ(items[0].Color, 0x0000FF);
    // A colour outside the named list is shown and kept as it is.
    dlg.SetColor(0x123456);
    EXPECT_EQ(items[1].Color, 0x123456);
    dlg.SelectLine(0);
    EXPECT_EQ(dlg.ShownColor(), 0x0000FF);
    dlg.SelectLine(1);
    EXPECT_EQ(dlg.ShownColor(), 0x123456);
    // A system colour is one of the list's, not an added number.
    const int listed = dlg.findChild<QComboBox*>(QStringLiteral("ColorBox1"))->count();
    // The count was taken after the unlisted colour 0x123456 had been set, so only an entry added
    // for the system colour could change it.
    dlg.SetColor(kClBtnFace);
    EXPECT_EQ(items[1].Color, kClBtnFace);
    EXPECT_EQ(dlg.findChild<QComboBox*>(QStringLiteral("ColorBox1"))->count(), listed);
}

TEST_F(AnalyserDialog, NoItemsSelectsNothing)
{
    // One real item stands behind a count of 0: a dialog that ignored the count would change this
    // item, which the last two expectations would catch.
    auto items = Items(1);
    dlg.Prepare("c", items.data(), 0);
    EXPECT_EQ(dlg.ValueList().count(), 0);
    dlg.SetPosition(9);
    dlg.SetColor(0x00FF00);
    dlg.SetLineChecked(0, true);
    EXPECT_EQ(items[0].YPos, 0);
    EXPECT_EQ(items[0].Color, 0x0000FF);
}

TEST(AnalyserChoose, NullItemsShowNothing)
{
    int runs = 0;
    // The hook takes the place of the modal loop. It counts the run and answers Accepted, so a
    // dialog shown by mistake would fail both expectations.
    DiagnosisDialog().runModal = [&](TFDiagnosisDlg&) { return ++runs, int(QDialog::Accepted); };
    EXPECT_FALSE(ChooseAnalyzerSignals("c", nullptr, 5));
    EXPECT_EQ(runs, 0);
}

TEST(AnalyserChoose, OkOrCancelDecidesTheResultChangesStayEither)
{
    auto items = Items(4);
    TFDiagnosisDlg& dlg = DiagnosisDialog();
    dlg.runModal = [](TFDiagnosisDlg& d) {
        d.SetLineChecked(1, true);
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(ChooseAnalyzerSignals("Котел", items.data(), 4));
    // Cancel does not undo: row 1 keeps 29 - 3 = 26, because the hook's change went straight into
    // the item.
    EXPECT_EQ(items[1].YPos, 26);
    dlg.runModal = [](TFDiagnosisDlg& d) {
        d.SetLineChecked(2, true);
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(ChooseAnalyzerSignals("Котел", items.data(), 4));
    EXPECT_EQ(items[2].YPos, 23);
    // The same dialog serves every call.
    EXPECT_EQ(&DiagnosisDialog(), &dlg);
    EXPECT_EQ(dlg.windowTitle(), "Котел");
    // The dialog is shared by the whole program, so it is deleted here to keep this hook and these
    // items out of later tests.
    delete &dlg;
}

// ---- The main window's action for a view ----

const AnalyzerSeed kAnalyzerRows[] = {
    {.Text = "Перегрев", .Color = 0x0000FF},
    {.Text = "Нет воды", .Color = 0x00FF00},
};

// Gives the view one block with the two analyzer rows above, so that choosing goes through the
// view and its analyzer file and not through a bare array.
class AnalyserViewTest : public testing::ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        view.CreateBlock<testing::FnBlock>([](TBlock& b) {
            b.ParamCount = 1;
            b.ColCount = 1;
            b.DataSize = 4;
            b.WriteLen = 4;
            b.ShortName = "Тек";
            b.UseAnalyzers(SharedAnalyzers(kAnalyzerRows));
        });
    }
    void TearDown() override
    {
        // Removes the shared dialog, with its hook, before the base class takes down what the view
        // uses.
        delete &DiagnosisDialog();
        ArchiveTest::TearDown();
    }
};

TEST_F(AnalyserViewTest, OkSavesThePositionsCancelDoesNot)
{
    const QString file = AnalyzerFileName(view);
    ASSERT_FALSE(file.isEmpty());
    DiagnosisDialog().runModal = [](TFDiagnosisDlg& d) {
        EXPECT_EQ(d.ValueList().count(), 2);
        // Gives the second item the height 26. The run is then cancelled, so the height stays in
        // memory and no file appears.
        d.SetLineChecked(1, true);
        return int(QDialog::Rejected);
    };
    EXPECT_EQ(ChooseViewAnalyzer(view), AnalyzerChoice::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(DiagnosisDialog().windowTitle(), "Теплица");

    // This hook changes nothing itself: the height saved now is the one left by the cancelled run.
    DiagnosisDialog().runModal = [](TFDiagnosisDlg&) { return int(QDialog::Accepted); };
    EXPECT_EQ(ChooseViewAnalyzer(view), AnalyzerChoice::Saved);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Two items of four bytes each, heights only; a text or colour in the file would make it
    // longer.
    ASSERT_EQ(bytes.size(), 8);
    int32_t second = 0;
    // Offset 4 is the second item's height, 29 - 3 * 1 = 26. Copying the bytes avoids reading an
    // int32_t through a char pointer.
    std::memcpy(&second, bytes.constData() + 4, 4);
    EXPECT_EQ(second, 26);
}

TEST_F(AnalyserViewTest, ViewWithoutItemsShowsNothing)
{
    // A view without any block has no items to offer. No hook is set here, as the answer must come
    // without running the dialog.
    testing::TestView empty;
    EXPECT_EQ(ChooseViewAnalyzer(empty), AnalyzerChoice::NoItems);
}

} // namespace
} // namespace vz
