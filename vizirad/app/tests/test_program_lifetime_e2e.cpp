// Vizirad as a whole: every window that keeps a view or one of its blocks
// is opened on a view, the operator closes the view with "Закрыть
// контроллер", and the window is used again. Under the sanitizers a window
// that kept the closed view's memory fails here.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/core/access.h"
#include "vizirad/core/block.h"
#include "vizirad/core/view_guard.h"
#include "vizirad/main/analyser_dialog.h"
#include "vizirad/main/archive_chart.h"
#include "vizirad/main/history_chart.h"
#include "vizirad/main/main_chart.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/main/rule_editor.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/signal_table.h"
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_strategy_editor.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climview_forms.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <set>

namespace vz {
namespace {

class ProgramLifetime : public testsupport::ProgramRun {
protected:
    // A view that stays and the view `type` that the operator closes.
    void OpenTwo(uint8_t type)
    {
        ASSERT_TRUE(AddController('E', 1, "Keep"));
        ASSERT_TRUE(AddController(type, 2, "Gone"));
        Start();
        ASSERT_EQ(Main().ViewCount(), 2);
        keep = View(0);
        gone = View(1);
        ASSERT_TRUE(keep && gone);
        ASSERT_EQ(gone->CtrName, "Gone");
        Main().confirm = [](const QString&) { return true; };
        Main().warning = [](const QString&) {};
        Ctx().AccessLevel = 100; // the operator holds the level of every command
        for (int i = 0; i < gone->BlockCount; ++i)
            goneBlocks.insert(gone->Blocks[size_t(i)]);
    }

    // "Закрыть контроллер" on the view, as the operator closes it.
    void CloseGone()
    {
        Main().SelectController(gone);
        ASSERT_EQ(Main().CurrentView(), gone);
        Main().aCloseCtr->trigger();
        ASSERT_EQ(Main().ViewCount(), 1) << "the view did not close";
        ASSERT_EQ(View(0), keep);
        gone = nullptr; // freed: from here on only its former addresses count
    }

    bool WasGone(const void* block) const { return goneBlocks.count(block) > 0; }

    TFPicCtr* keep = nullptr;
    TFPicCtr* gone = nullptr;
    std::set<const void*> goneBlocks;
};

// Leaves of the signal tree under `parent` with their parent's block.
void Leaves(QStandardItem* parent, std::vector<QStandardItem*>& out)
{
    for (int r = 0; r < parent->rowCount(); ++r) {
        QStandardItem* c = parent->child(r);
        if (c->hasChildren())
            Leaves(c, out);
        else if (c->parent())
            out.push_back(c);
    }
}

TEST_F(ProgramLifetime, ArchiveChartsLetGoOfAClosedView)
{
    OpenTwo('E');
    Main().Commands.ShowArchiveCharts();
    TFGridGraf* charts = TFGridGraf::Instance();
    ASSERT_TRUE(charts);
    charts->FillTree(true);
    std::vector<QStandardItem*> leaves;
    Leaves(charts->Tree().invisibleRootItem(), leaves);
    QPersistentModelIndex goneLeaf;
    for (QStandardItem* leaf : leaves)
        if (WasGone(TreeNodeBlock(*leaf->parent())) && !goneLeaf.isValid()
            && (TreeNodeData(*leaf) >> 16) % 1000 != 0)
            goneLeaf = leaf->index();
    ASSERT_TRUE(goneLeaf.isValid()) << "no leaf of the closing view in the signal tree";
    charts->SigTV().setCurrentIndex(goneLeaf);
    charts->TreeChosen(goneLeaf);
    ASSERT_EQ(charts->SignalCount(), 1);

    CloseGone();

    // A click, or a drop, on what was the leaf; then every leaf left.
    const QModelIndex stale = charts->SigTV().currentIndex();
    charts->TreeChosen(stale);
    leaves.clear();
    Leaves(charts->Tree().invisibleRootItem(), leaves);
    for (QStandardItem* leaf : leaves) {
        EXPECT_FALSE(WasGone(TreeNodeBlock(*leaf->parent()))) << leaf->text().toStdString();
        charts->TreeChosen(leaf->index());
    }
    for (const QStandardItem* leaf : leaves)
        EXPECT_FALSE(WasGone(TreeNodeBlock(*leaf->parent())));
    // The row of the closed view is read again without it.
    charts->Rebuild();
    EXPECT_EQ(charts->RowView(1), nullptr);
    charts->FillTree(true);
}

TEST_F(ProgramLifetime, ChartsAndBlockEditorLetGoOfAClosedView)
{
    OpenTwo('E');
    TBlock* state = gone->Blocks[0];
    ASSERT_TRUE(state);
    // The hover chart waits on a cell of the view.
    auto* hover = Main().findChild<TFrCellChart*>();
    ASSERT_TRUE(hover);
    Main().FrCellChart1->show();
    hover->show();
    hover->windowUnderMouse = [this] { return static_cast<QWidget*>(&Main()); };
    hover->HoverCell(&Main(), state, 1, 1, state->DataTime);
    // The main chart and its signal table show the view.
    Main().SelectController(gone);
    ASSERT_EQ(Main().Chart().CurrentView(), gone);
    // The block table editor shows its state block.
    TFSetGrid* editor = Main().BlockEditor();
    ASSERT_TRUE(editor);
    Main().ShowBlockEditor(state);
    ASSERT_EQ(editor->ShownBlock(), state);

    CloseGone();

    hover->TimerFired();
    EXPECT_FALSE(hover->Waiting());
    EXPECT_NE(Main().Chart().CurrentView(), static_cast<TFController*>(nullptr));
    for (int n = 1; n <= kSignalLines; ++n)
        EXPECT_FALSE(WasGone(Main().Chart().Table().Block(n))) << n;
    EXPECT_FALSE(WasGone(editor->ShownBlock()));
    editor->CellClick(2, 3);
    editor->Refresh();
    editor->ShowSost();
    std::function<bool(QStandardItem*)> clean = [&](QStandardItem* item) {
        for (int r = 0; r < item->rowCount(); ++r)
            if (WasGone(item->child(r)->data(kTreeBlockRole).value<void*>()) || !clean(item->child(r)))
                return false;
        return true;
    };
    EXPECT_TRUE(clean(editor->BlockTree().invisibleRootItem()));
}

TEST_F(ProgramLifetime, StrategyEditorLetsGoOfAClosedPcController)
{
    OpenTwo(70);
    pcctl::TKoefStgBlock857* koef = nullptr;
    for (int i = 0; i < gone->BlockCount; ++i)
        if (auto* k = dynamic_cast<pcctl::TKoefStgBlock857*>(gone->Blocks[size_t(i)]))
            koef = k;
    ASSERT_TRUE(koef) << "the PC-hosted view has no coefficient block";
    TFSetGrid* editor = Main().BlockEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->ShowBlock(koef));
    editor->CellClick(2, 3); // cell (1, 2): the strategy editor opens on it
    ASSERT_EQ(pcctl::CurrentStgBlock(), koef);
    pcctl::TStgFrame* stg = pcctl::StrategyEditor();
    ASSERT_TRUE(stg);

    CloseGone();

    EXPECT_EQ(pcctl::CurrentStgBlock(), nullptr);
    stg->ValEdit->setText(QStringLiteral("1,5"));
    stg->ValEditExit();
    stg->StgNameCB->setCurrentText(QStringLiteral("Нет_такой"));
    stg->StgNameCBSelect();
    stg->StgNameCB->setCurrentText(QStringLiteral("Своя"));
    stg->SaveStgBClick();
    editor->CellClick(2, 3);
    EXPECT_EQ(pcctl::CurrentStgBlock(), nullptr);
}

TEST_F(ProgramLifetime, ClimateFormsLetGoOfAClosedView)
{
    OpenTwo(71); // the 852U climate view: manual control and strategy
    TFHandClim& hand = HandClimForm();
    hand.AskYesNo = [](const QString&) { return true; };
    hand.ShowForController(gone);
    ASSERT_TRUE(hand.CurrentEntry());
    ASSERT_EQ(hand.CurrentEntry()->View, gone);
    TFStrategy852U& strategy = StrategyForm();
    strategy.AskYesNo = [](const QString&) { return true; };
    strategy.ShowForController(gone);
    ASSERT_FALSE(strategy.StrategyZones.empty());
    const TFController* was = gone;

    CloseGone();

    for (int i = 0; i < hand.TabCount(); ++i)
        EXPECT_NE(hand.TabEntry(i).View, was);
    for (const HandClimEntry& e : HandClimList())
        EXPECT_NE(e.View, was);
    hand.Refresh();
    hand.TBShowCtrClick();
    hand.TBSendToCtrClick();
    for (const StrategyZoneEntry& e : strategy.StrategyZones)
        EXPECT_NE(e.View, was);
    strategy.LoadZone();
    EXPECT_TRUE(strategy.SelectedRecord().empty());
    strategy.TBShowCtrClick();
    strategy.TBSendToCtrClick();
    strategy.BitBtn1Click();
}

// Dialogs that wait on a view: the view closes under the open dialog (a
// close from another window while it waits), then the dialog answers OK.
struct DialogCase {
    const char* what;
    bool modal; // the dialog runs its own loop (else a test hook stands for it)
    // Runs the dialog on the view; `closeInside` closes the view while the
    // dialog is open and notes that it was.
    std::function<void(TFMain& main, TFPicCtr& view, const std::function<void()>& closeInside)> run;
};

const DialogCase kDialogCases[] = {
    {"analyser", false,
     [](TFMain& main, TFPicCtr& view, const std::function<void()>& closeInside) {
         DiagnosisDialog().runModal = [closeInside](TFDiagnosisDlg&) {
             closeInside();
             return int(QDialog::Accepted);
         };
         main.Commands.EditAnalyzer(view);
         DiagnosisDialog().runModal = nullptr;
     }},
    {"rule editor", true,
     [](TFMain&, TFPicCtr& view, const std::function<void()>& closeInside) {
         QTimer::singleShot(0, closeInside);
         EXPECT_FALSE(EditRuleCell(view, 1));
     }},
    {"controller settings", true,
     [](TFMain& main, TFPicCtr& view, const std::function<void()>& closeInside) {
         QTimer::singleShot(0, closeInside);
         main.Commands.EditController(view);
     }},
};

class DialogLifetime : public ProgramLifetime, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogLifetime, ClosesWithItsView)
{
    OpenTwo('E');
    bool closedInside = false;
    bool sawModal = false;
    const auto closeInside = [this, &closedInside, &sawModal] {
        sawModal = QApplication::activeModalWidget() != nullptr;
        closedInside = gone != nullptr;
        if (gone)
            CloseGone();
        // The dialog closed with the view (else it is closed here, so that
        // the test goes on to fail instead of waiting).
        QWidget* open = QApplication::activeModalWidget();
        EXPECT_EQ(open, nullptr) << "the dialog stayed open on the closed view";
        if (auto* dialog = qobject_cast<QDialog*>(open))
            dialog->reject();
    };
    GetParam().run(Main(), *gone, closeInside);
    QCoreApplication::processEvents();
    EXPECT_TRUE(closedInside) << "the view never closed";
    EXPECT_EQ(sawModal, GetParam().modal) << "the dialog was not open when the view closed";
    EXPECT_EQ(Main().ViewCount(), 1);
    EXPECT_EQ(View(0), keep);
}

INSTANTIATE_TEST_SUITE_P(Windows, DialogLifetime, ::testing::ValuesIn(kDialogCases),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace
} // namespace vz
