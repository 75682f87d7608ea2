/*
 * Exercises the strategy editor from the rule curve's geometry up to saving and reloading a
 * strategy. Selecting a cell in a block opens the shared editor frame for that block; the frame's
 * handlers then write scaled integers into the one record behind StrategyData, and saving moves
 * that record into the strategy file. Frame, record and file outlive a single test, so the fixture
 * resets all three on both sides and works in a temporary directory. Widget signals are not relied
 * on: the tests set a control and then call its handler themselves.
 */
#include "vizirad/pcctl/pcctl_strategy_editor.h"

#include "platform/text/format.h"
#include "vizirad/core/strategy_names.h"
#include "vizirad/core/tests/test_block_support.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_strategy.h"
#include "vizirad/pcctl/pcctl_strategy_file.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz::pcctl {
namespace {

TEST(PcctlRuleCurve, AxesAroundTheBreakPoints)
{
    // Tenths and hundredths become real units: the points are (10, 1.2) and (30, 0.8).
    RuleCurve c = RuleCurve::FromRule({4, 100, 120, 300, 80});
    EXPECT_DOUBLE_EQ(c.X1, 10);
    EXPECT_DOUBLE_EQ(c.Y1, 1.2);
    // The axes reach past the points by a tenth of the span between them: 0.4 in Y gives 1.24 and
    // 0.76, 20 in X gives 8 and 32.
    c.AdjustAxes();
    EXPECT_DOUBLE_EQ(c.leftMax, 1.24);
    EXPECT_DOUBLE_EQ(c.leftMin, 0.76);
    EXPECT_DOUBLE_EQ(c.bottomMin, 8);
    EXPECT_DOUBLE_EQ(c.bottomMax, 32);
    EXPECT_DOUBLE_EQ(c.XScale, 20.0 / 300);
    // The argument multiplies Y, so a cell value of 2 lifts 1.2 to 2.4 and 0.8 to 1.6. The outer
    // points lie on the axis ends, which draws the flat parts of the curve.
    const auto pts = c.Points(2);
    EXPECT_EQ(pts[0], QPointF(8, 2.4));
    EXPECT_EQ(pts[3], QPointF(32, 1.6));

    // X2 is pulled up to X1 and not swapped with it, so storing the curve changes XB from 100 to
    // 300.
    RuleCurve r = RuleCurve::FromRule({4, 300, 100, 100, 50}); // X2 before X1
    r.AdjustAxes();
    EXPECT_DOUBLE_EQ(r.X2, r.X1);
    StrategyRule back;
    r.StoreInto(back);
    EXPECT_EQ(back.XB, 300);
}

TEST(PcctlRuleCurve, DragStopsAtTheOtherPointAndTheAxisTop)
{
    RuleCurve c = RuleCurve::FromRule({4, 100, 100, 200, 50});
    c.AdjustAxes();
    // Start near Y1 and drag far right and far up.
    EXPECT_FALSE(c.MouseMove(true, 0, 0, 0.95));
    EXPECT_EQ(c.dragPoint, 1);
    // Negative vertical movement is upward. X1 may meet X2 but not pass it, which keeps the break
    // points in order.
    EXPECT_FALSE(c.MouseMove(true, 100000, -100000, 0));
    EXPECT_DOUBLE_EQ(c.X1, c.X2);
    EXPECT_DOUBLE_EQ(c.Y1, c.leftMax);
    // A release that ends a drag returns true, the caller's cue to store the rule. A release
    // without a drag returns false, so nothing is stored twice.
    EXPECT_TRUE(c.MouseMove(false, 0, 0, 0)); // release: store
    EXPECT_EQ(c.dragPoint, 0);
    EXPECT_FALSE(c.MouseMove(false, 0, 0, 0));
    // Dragging point 2 down stops at the axis bottom.
    c.MouseMove(true, 0, 0, c.Y2);
    EXPECT_EQ(c.dragPoint, 2);
    c.MouseMove(true, -100000, 100000, 0);
    EXPECT_DOUBLE_EQ(c.X2, c.X1);
    EXPECT_DOUBLE_EQ(c.Y2, c.leftMin);
}

class PcTestView : public TFController, public PcControllerFields {
public:
    // The blocks go while the base class parts are still alive, since those are destroyed only
    // after this body has run.
    ~PcTestView() override { FreeBlocks(); }
};

class PcctlStrategyEditor : public vz::testing::BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", dir.path().toUtf8());
        oldCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        // The document is dropped after the directory has changed, so that the next access looks
        // in the temporary directory.
        ResetStrategyFile();
        ResetStrategyEditor();
        StrategyData().Clear();
        view.SwapBytes = 1;
        hot = &view.CreateBlock<THot857>();
        koef = &view.CreateBlock<TKoefStgBlock857>();
        hotStg = &view.CreateBlock<THotStgBlock857>();
        hot->SetValid(true);
        koef->SetValid(true);
        hotStg->SetValid(true);
    }
    void TearDown() override
    {
        ResetStrategyEditor();
        ResetStrategyFile();
        StrategyData().Clear();
        // The process leaves the temporary directory before dir is destroyed, because Windows does
        // not remove a directory that is still current.
        QDir::setCurrent(oldCurrent);
        qputenv("VIZIRAD_HOME", oldHome);
        BlockTest::TearDown();
    }

    // Declared before the view, so the directory outlives it.
    QTemporaryDir dir;
    QByteArray oldHome;
    QString oldCurrent;
    PcTestView view;
    THot857* hot = nullptr;
    TKoefStgBlock857* koef = nullptr;
    THotStgBlock857* hotStg = nullptr;
};

TEST_F(PcctlStrategyEditor, CellRulesAndSave)
{
    CellSelectContext ctx;
    EXPECT_EQ(koef->CellSelected(1, 2, 0, 0, ctx), kCellSelectedStrategy);
    TStgFrame* f = StrategyEditor();
    EXPECT_EQ(CurrentStgBlock(), koef);
    EXPECT_TRUE(EditorInitialised());
    // No strategy file exists yet, so the record gets the even 50:50 split.
    EXPECT_EQ(StrategyData().PriorityT(), 50);
    EXPECT_EQ(f->FactorListCB->count(), 185);
    EXPECT_EQ(f->RuleListLB->count(), 0);

    // A new rule on factor 4 ("Температура наружная").
    f->FactorListCB->setCurrentIndex(3);
    f->FactorListCBClick();
    const int cell = StrategyRecord::CellOffset(1, 2);
    EXPECT_EQ(StrategyData().Rules(cell), 1);
    EXPECT_EQ(StrategyData().Rule(1).Num, 4);
    EXPECT_EQ(f->RuleNo(), 1);
    EXPECT_TRUE(f->SaveStgB->isEnabled());

    // Comma and point are both accepted as decimal separator. 10 is stored as 100 tenths, 1,2 as
    // 120 hundredths.
    f->X1Ed->setText(QStringLiteral("10"));
    f->Y1Ed->setText(QStringLiteral("1,2"));
    f->X2Ed->setText(QStringLiteral("abc")); // not a number: 0, then kept at X1
    f->Y2Ed->setText(QStringLiteral("0.8"));
    f->X1EdChange();
    EXPECT_EQ(StrategyData().Rule(1).XA, 100);
    EXPECT_EQ(StrategyData().Rule(1).YA, 120);
    EXPECT_EQ(StrategyData().Rule(1).XB, 100);
    EXPECT_EQ(StrategyData().Rule(1).YB, 80);

    f->ValEdit->setText(QStringLiteral("1,5"));
    f->ValEditExit();
    EXPECT_EQ(StrategyData().Val(cell), 150);
    f->ValEdit->setText(QStringLiteral("x"));
    f->ValEditExit();
    EXPECT_EQ(f->ValEdit->text(), QStringLiteral("?"));

    f->ApplyPriorityText(QStringLiteral("70:30"));
    EXPECT_EQ(StrategyData().PriorityT(), 70);
    // One text has no colon and the other no number before it; RH is still 30 after both.
    f->ApplyPriorityText(QStringLiteral("70-30"));
    f->ApplyPriorityText(QStringLiteral("a:30"));
    EXPECT_EQ(StrategyData().PriorityRH(), 30);

    // The space becomes an underscore, as the name turns into an XML element name.
    f->StgNameCB->setEditText(QStringLiteral("Осень ранняя"));
    f->SaveStgBClick();
    EXPECT_FALSE(f->SaveStgB->isEnabled());
    EXPECT_GE(f->StgNameCB->findText(QStringLiteral("Осень_ранняя")), 0);
    EXPECT_TRUE(StrategyNames()->contains(QStringLiteral("Осень_ранняя")));
    EXPECT_TRUE(QFile::exists(StrategyFilePath()));

    // Selecting it again reloads it.
    StrategyData().Clear();
    f->StgNameCB->setCurrentIndex(f->StgNameCB->findText(QStringLiteral("Осень_ранняя")));
    f->StgNameCBSelect();
    EXPECT_EQ(StrategyData().Val(cell), 150);
    EXPECT_EQ(StrategyData().Rule(1).YA, 120);
    EXPECT_EQ(StrategyData().PriorityT(), 70);
}

TEST_F(PcctlStrategyEditor, RulesTheCellCannotHoldAreRefused)
{
    // It has to exist before the refusals, because the checks below read them from its result
    // label.
    TFSetGrid editor; // the frame sits in the table editor, which shows the refusal
    CellSelectContext ctx;
    ASSERT_EQ(koef->CellSelected(1, 2, 0, 0, ctx), kCellSelectedStrategy);
    TStgFrame* f = StrategyEditor();
    const int cell = StrategyRecord::CellOffset(1, 2);

    // Rule slots taken by other cells push the cell's rules to higher
    // numbers: its fifth rule is then number `taken` + 5.
    struct Case {
        int taken;
        int accepted; // rules the cell ends with
    };
    const Case cases[] = {
        {0, 5},  // slots 1..5: 504 030 201 fits; a sixth does not
        {25, 4}, // a fifth rule 30 would need 3 000 000 000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        StrategyData().Clear();
        // Shows the cell again so that the frame's rule list matches the record just cleared.
        f->ShowCell(koef, 1, cell, 2);
        for (int k = 1; k <= c.taken; ++k) {
            StrategyRule r;
            // A rule with a factor number counts as taken; 0 marks it free.
            r.Num = 1;
            StrategyData().SetRule(k, r);
        }
        services.events.clear();
        // Six tries in each case: with no slot taken one is refused, with 25 taken two are.
        for (int add = 0; add < 6; ++add) {
            f->FactorListCB->setCurrentIndex(add);
            f->FactorListCBClick();
        }
        std::vector<int> expected;
        for (int k = 1; k <= c.accepted; ++k)
            expected.push_back(c.taken + k);
        EXPECT_EQ(RuleList(StrategyData().Rules(cell)), expected);
        EXPECT_EQ(f->RuleListLB->count(), c.accepted);
        // The refused rules hold no factor.
        for (int k = c.accepted + 1; k <= 6; ++k)
            EXPECT_EQ(StrategyData().Rule(c.taken + k).Num, 0) << k;
        ASSERT_EQ(services.events.size(), size_t(6 - c.accepted));
        EXPECT_TRUE(services.events[0].text.contains(QStringLiteral("не добавлено")))
            << services.events[0].text.toStdString();
        EXPECT_EQ(editor.ResLabel().text(), services.events.back().text);
        EXPECT_TRUE(editor.ResLabel().isVisibleTo(&editor));
    }
}

TEST_F(PcctlStrategyEditor, SavingAfterTheViewClosedWritesNothing)
{
    TFSetGrid editor;
    CellSelectContext ctx;
    ASSERT_EQ(koef->CellSelected(1, 2, 0, 0, ctx), kCellSelectedStrategy);
    TStgFrame* f = StrategyEditor();
    const int cell = StrategyRecord::CellOffset(1, 2);
    f->ValEdit->setText(QStringLiteral("1,5"));
    f->ValEditExit();
    f->StgNameCB->setEditText(QStringLiteral("Лето"));
    f->SaveStgBClick();
    ASSERT_TRUE(QFile::exists(StrategyFilePath()));
    QFile file(StrategyFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    // Checks only the start of the number, so the test does not depend on the decimal separator.
    ASSERT_TRUE(saved.contains("Val=\"1")) << saved.toStdString();

    // The view closes; the operator edits on and saves.
    view.FreeBlocks();
    EXPECT_EQ(CurrentStgBlock(), nullptr);
    StrategyData().SetVal(cell, 300);
    // SetVal bypasses the editor's handlers, so the button is enabled by hand.
    f->SaveStgB->setEnabled(true);
    services.events.clear();
    f->SaveStgBClick();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved) << "the file keeps the strategy as saved";
    EXPECT_TRUE(f->SaveStgB->isEnabled()) << "nothing was saved";
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_TRUE(services.events[0].text.contains(QStringLiteral("не сохранена")));
    EXPECT_EQ(editor.ResLabel().text(), services.events[0].text);
}

TEST_F(PcctlStrategyEditor, NoFactorChosenStoresNoRule)
{
    CellSelectContext ctx;
    ASSERT_EQ(koef->CellSelected(1, 2, 0, 0, ctx), kCellSelectedStrategy);
    TStgFrame* f = StrategyEditor();
    const int cell = StrategyRecord::CellOffset(1, 2);
    // With no selection, index -1 would map to factor 0, the mark of a free rule. A rule stored
    // that way would be listed in the cell while its slot still counted as free.
    f->FactorListCB->setCurrentIndex(-1);
    f->FactorListCBClick();
    f->FactorListCB->clear();
    f->FactorListCBClick();
    EXPECT_EQ(StrategyData().Rules(cell), 0);
    EXPECT_EQ(StrategyData().Rule(1).Num, 0);
    EXPECT_EQ(f->RuleListLB->count(), 0);
}

TEST_F(PcctlStrategyEditor, CorrectionCellAndFirstStrategyLoadedAtStart)
{
    // A file with one strategy: the first show selects and loads it.
    QFile file(StrategyFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Climate_Strategy><S><Priority T=\"60\" RH=\"40\"/></S></Climate_Strategy>");
    file.close();

    CellSelectContext ctx;
    EXPECT_EQ(hotStg->CellSelected(1, 1, 0, 0, ctx), kCellSelectedStrategy);
    TStgFrame* f = StrategyEditor();
    EXPECT_EQ(f->StgNameCB->count(), 1);
    EXPECT_EQ(StrategyData().PriorityT(), 60);
    EXPECT_EQ(StrategyData().Name(), QStringLiteral("S"));
    EXPECT_FALSE(f->SaveStgB->isEnabled());
}

} // namespace
} // namespace vz::pcctl
