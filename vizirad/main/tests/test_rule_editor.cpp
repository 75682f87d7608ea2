// The rule editor: names and numbers in both directions, the term and rule
// lists of a view, the check, and the form's editing under the offscreen
// platform.
#include "test_rule_support.h"

#include "vizirad/main/rule_editor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace vz::ruletest {
namespace {

// A term code is the zone times 100000 plus the row: zone 2, row 1 gives 200001.
const RuleNameList kTerms = {{U("Зона 1 Температура"), 100001}, {U("Зона 1 Влажность"), 100002},
                             {U("Зона 2 Температура"), 200001}};
// Rules 3 and 7 share one message on purpose, to pin down what happens when a name does not
// identify a single rule.
const RuleNameList kRules = {{U("Холодно"), 3}, {U("Сухо"), 4}, {U("Холодно"), 7}};

TEST(RuleNames, NumbersToNames)
{
    struct Case {
        const char* function;
        const char* text;
        const char* result;
    };
    // Only a plain number that is in the list becomes a name. VAL(100000+1) adds up to a known
    // code but stays as written, because the argument is not calculated, and the conversion goes
    // on with the references after it.
    const Case cases[] = {
        {"VAL", "VAL(100001)>25", "[Зона 1 Температура]>25"},
        {"VAL", "VAL(100001)>VAL(200001) И VAL(100001)<40",
         "[Зона 1 Температура]>[Зона 2 Температура] И [Зона 1 Температура]<40"},
        {"VAL", "VAL(999)>1", "VAL(999)>1"},                     // a term the view lacks
        {"VAL", "VAL(100000+1)>1 И VAL(100002)", "VAL(100000+1)>1 И [Зона 1 Влажность]"},
        {"VAL", "VAL(x)", "VAL(x)"},
        {"VAL", "VAL(100001", "VAL(100001"},                     // no ")": the rest stays
        {"VAL", "VAL", "VAL"},
        {"RULE", "RULE(3)=2 ИЛИ RULE(7)", "[Холодно]=2 ИЛИ [Холодно]"},
        {"RULE", "RULE(4)", "[Сухо]"},
        {"RULE", "", ""},
    };
    for (const Case& c : cases) {
        const RuleNameList& list = QString::fromLatin1(c.function) == "VAL" ? kTerms : kRules;
        EXPECT_EQ(NumbersToNames(U(c.text), QString::fromLatin1(c.function), list), U(c.result))
            << c.text;
    }
}

TEST(RuleNames, NamesToNumbers)
{
    struct Case {
        const char* function;
        const char* text;
        const char* result;
    };
    // A bracketed name missing from the list stays as it is, and later names are still converted.
    // With two opening brackets the first is kept as text and the inner pair is matched. Spaces
    // outside the brackets are untouched.
    const Case cases[] = {
        {"VAL", "[Зона 1 Температура]>25", "VAL(100001)>25"},
        {"VAL", " [Зона 1 Температура] > [Зона 1 Температура] ", " VAL(100001) > VAL(100001) "},
        {"VAL", "[Нет такого]>1 И [Зона 1 Влажность]", "[Нет такого]>1 И VAL(100002)"},
        {"VAL", "[[Зона 1 Влажность]", "[VAL(100002)"},
        {"VAL", "[Зона 1 Влажность", "[Зона 1 Влажность"},
        {"RULE", "[Холодно]=2", "RULE(3)=2"}, // two rules with one message: the first listed
        {"RULE", "[Сухо] И [Холодно]", "RULE(4) И RULE(3)"},
    };
    for (const Case& c : cases) {
        const RuleNameList& list = QString::fromLatin1(c.function) == "VAL" ? kTerms : kRules;
        EXPECT_EQ(NamesToNumbers(U(c.text), QString::fromLatin1(c.function), list), U(c.result))
            << c.text;
    }
}

TEST(RuleNames, RoundTrip)
{
    const QString stored = U("VAL(100001)>25 И RULE(4)=2 ИЛИ VAL(200001)<VAL(100002)");
    // Each pass handles one function and leaves the other alone, so the two can be chained. On the
    // way back the VAL pass leaves the rule's name in brackets, since it is not among the terms.
    const QString shown = NumbersToNames(NumbersToNames(stored, "VAL", kTerms), "RULE", kRules);
    EXPECT_EQ(shown, U("[Зона 1 Температура]>25 И [Сухо]=2 ИЛИ [Зона 2 Температура]<[Зона 1 Влажность]"));
    // The trip is exact only while names are unique. Rule 4 comes back as 4, but a reference to
    // rule 7 would return as 3, the first rule listed with that message.
    EXPECT_EQ(NamesToNumbers(NamesToNumbers(shown, "VAL", kTerms), "RULE", kRules), stored);
}

// ---- Lists of a view ----

TEST_F(RuleTest, TermAndRuleLists)
{
    RuleView view;
    const RuleNameList terms = TermList(view);
    QStringList texts;
    std::vector<int> codes;
    for (const RuleName& t : terms) {
        texts << t.Text;
        codes.push_back(t.Code);
    }
    // Row 3 is absent in this controller.
    EXPECT_EQ(texts, QStringList({U("Зона 1  Температура"), U("Зона 2  Температура"),
                                  U("Зона 1  Влажность"), U("Зона 2  Влажность")}));
    // The terms run row by row, with the zones inside each row: both temperatures come before both
    // humidities. The form's list uses the same positions, so index 2 is the humidity of zone 1.
    EXPECT_EQ(codes, std::vector<int>({100001, 200001, 100002, 200002}));

    SetRule(view.Audit(), {.n = 1, .message = U("Холодно"), .condition = "1"});
    SetRule(view.Audit(), {.n = 2, .message = U("Жарко"), .condition = "1"});
    SetRule(view.Audit(), {.n = 5, .message = "", .condition = "1"});
    // The second argument is the rule to leave out, the one being edited, so that it is not
    // offered to itself. Rule 5 is missing because it has no message to show, which leaves rule 1
    // alone.
    const RuleNameList rules = RuleListOf(view.Audit(), 2);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].Text, U("Холодно"));
    EXPECT_EQ(rules[0].Code, 1);
}

// ---- The form ----

class EditorTest : public RuleTest {
protected:
    void SetUp() override
    {
        RuleTest::SetUp();
        // What creating the form does to the logical word, undone by the
        // reset of the message table above.
        if (Msg(331) == U("И."))
            SetMsg(331, U("И"));
        // Rule 2 refers to a term in its message and to both a term and rule 1 in its condition,
        // so opening it exercises the conversion of both kinds of name.
        SetRule(view.Audit(), {.n = 1, .message = U("Холодно"), .condition = "VAL(100001)<10"});
        SetRule(view.Audit(), {.n = 2, .message = U("Темп VAL(100001)"),
                               .condition = "VAL(100001)>30 И RULE(1)=1"});
    }
    // The view is declared before the form and so is destroyed after it; the form never outlives
    // the view it was prepared for.
    RuleView view;
    TFormulForm form;
};

TEST_F(EditorTest, PrepareShowsNames)
{
    ASSERT_TRUE(form.Prepare(2, kAuditCondition, view));
    EXPECT_EQ(form.windowTitle(), U("Теплица 1 Правило 2"));
    EXPECT_EQ(form.RuleTxt->text(), U("Темп [Зона 1  Температура]"));
    EXPECT_EQ(form.EditMessig->text(), form.RuleTxt->text());
    EXPECT_EQ(form.FormulMemo->toPlainText(), U("[Зона 1  Температура]>30 И [Холодно]=1"));
    // The form keeps two versions of the condition: names in the editing field for the user, and
    // numbers in FormulaText, which is the version that gets stored.
    EXPECT_EQ(form.FormulaText, U("VAL(100001)>30 И RULE(1)=1"));
    EXPECT_EQ(form.RuleBox->count(), 1);
    EXPECT_EQ(form.RuleBox->currentText(), U("Холодно"));
    EXPECT_EQ(form.TermListBox->count(), 4);
    EXPECT_TRUE(form.LabelMistake->isHidden());
    EXPECT_EQ(form.View.data(), &view);
    // The table has 20 rules, so 21 is the first number that must be refused.
    EXPECT_FALSE(form.Prepare(21, kAuditCondition, view));
}

TEST_F(EditorTest, AClosedViewLeavesNoTerms)
{
    auto* other = new RuleView;
    SetRule(other->Audit(), {.n = 1, .message = U("Х"), .condition = "1"});
    ASSERT_TRUE(form.Prepare(1, kAuditCondition, *other));
    delete other;
    // The form does not own the view and only watches it, so its reference turns null when the
    // view is deleted. Preparing the form for another view must work from that state.
    EXPECT_TRUE(form.View.isNull());
    ASSERT_TRUE(form.Prepare(2, kAuditCondition, view));
    EXPECT_EQ(form.View.data(), &view);
}

TEST_F(EditorTest, CheckConvertsBackAndReportsErrors)
{
    ASSERT_TRUE(form.Prepare(2, kAuditCondition, view));
    // The check first turns names back into numbers in FormulaText and then has the formula engine
    // judge the result, so it also refreshes the text to be stored.
    EXPECT_TRUE(form.RunCheck());
    EXPECT_EQ(form.FormulaText, U("VAL(100001)>30 И RULE(1)=1"));
    EXPECT_EQ(form.LabelMistake->text(), Msg(540));

    // A name that is not in the lists keeps its brackets through the conversion, and the formula
    // engine then rejects them as an error.
    form.FormulMemo->setPlainText(U("[Нет такого]>1"));
    EXPECT_FALSE(form.RunCheck());
    // The form has not been shown yet, so isVisible would be false for each of its widgets.
    // isVisibleTo tells whether the label would appear along with the form.
    EXPECT_TRUE(form.LabelMistake->isVisibleTo(&form));
    EXPECT_EQ(form.LabelMistake->text(), Formula().ErrorText());

    form.FormulMemo->setPlainText("VAL(1)>>");
    // The form has to be on screen here, or the visibility check after OK would say nothing about
    // whether it was closed.
    form.show();
    form.BitBtnOKClick();
    EXPECT_TRUE(form.isVisible()) << "OK with an error keeps the form open";
    EXPECT_TRUE(form.LabelMistake->text().startsWith("VAL(1)>> ?"));

    form.FormulMemo->setPlainText("  ");
    EXPECT_TRUE(form.RunCheck()) << "an empty condition is accepted";
    form.BitBtnOKClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(EditorTest, InsertingTermsRulesAndOperators)
{
    ASSERT_TRUE(form.Prepare(2, kAuditCondition, view));
    form.FormulMemo->setPlainText(QString());
    // This switch decides where a click in the lists inserts its text: false sends it to the
    // condition, true to the message line.
    form.ActivateMessage(false);
    form.TermListBoxClick(0);
    form.OperatorClick(">");
    form.FormulMemo->insertPlainText("5");
    form.SB_AND->click();
    form.RuleBoxSelect(0);
    // Every inserted item brings a space on both sides, so two neighbours leave a double space,
    // while the typed 5 adds none. The spaces survive the conversion to numbers.
    EXPECT_EQ(form.FormulMemo->toPlainText(), U(" [Зона 1  Температура]  > 5 И  [Холодно] "));
    EXPECT_TRUE(form.RunCheck());
    EXPECT_EQ(form.FormulaText, U(" VAL(100001)  > 5 И  RULE(1) "));

    form.RuleTxt->clear();
    form.ActivateMessage(true);
    form.TermListBoxClick(2);
    EXPECT_EQ(form.RuleTxt->text(), U(" [Зона 1  Влажность] "));
    form.TermListBoxClick(99); // outside the list: nothing
    EXPECT_EQ(form.RuleTxt->text(), U(" [Зона 1  Влажность] "));
}

TEST_F(EditorTest, LogicalButtonsUseTheLanguagesWords)
{
    SetMsg(331, U("И."));
    // Creating a form removes the dot from the logical word and writes the word back to the
    // message table, so the change reaches all users of the table and not just the button.
    TFormulForm fresh;
    EXPECT_EQ(fresh.SB_AND->text(), U("И"));
    EXPECT_EQ(Msg(331), U("И"));
    EXPECT_EQ(fresh.SB_OR->text(), Msg(332));
    EXPECT_EQ(fresh.SB_NOT->text(), Msg(333));
}

TEST_F(EditorTest, EditRuleStoresOnOkOnly)
{
    // Cancel: nothing changes.
    QTimer::singleShot(0, &form, [this] {
        form.RuleTxt->setText(U("Другое"));
        form.BitBtnCancel->click();
    });
    EXPECT_FALSE(form.EditRule(2, kAuditCondition, view));
    EXPECT_EQ(view.Audit().Rule(2).MessageName, U("Темп VAL(100001)"));

    // OK: the message is stored with its names turned back.
    QTimer::singleShot(0, &form, [this] {
        form.RuleTxt->setText(U("Влажно [Зона 1  Влажность]"));
        form.FormulMemo->setPlainText(U("[Зона 1  Влажность]>80"));
        form.BitBtnOK->click();
    });
    EXPECT_TRUE(form.EditRule(2, kAuditCondition, view));
    // On OK the form itself stores the message, converted back to numbers, but hands the condition
    // over in FormulaText only.
    EXPECT_EQ(view.Audit().Rule(2).MessageName, U("Влажно VAL(100002)"));
    EXPECT_EQ(form.FormulaText, U("VAL(100002)>80"));
    EXPECT_EQ(view.Audit().Rule(2).Condition, U("VAL(100001)>30 И RULE(1)=1"))
        << "the caller stores the condition";
}

TEST_F(EditorTest, EditRuleCellStoresTheCondition)
{
    TFormulForm& shared = FormulForm();
    // EditRuleCell works on the shared form and not on the fixture's, so the queued clicks must go
    // to that one.
    QTimer::singleShot(0, &shared, [&shared] {
        shared.FormulMemo->setPlainText(U("[Зона 2  Температура]<5"));
        shared.BitBtnOK->click();
    });
    EXPECT_TRUE(EditRuleCell(view, 1));
    // Unlike EditRule, this call stores the condition as well: the zone 2 temperature becomes
    // VAL(200001) in rule 1.
    EXPECT_EQ(view.Audit().Rule(1).Condition, U("VAL(200001)<5"));
    // The shared form is not a member of the fixture and stays alive after the call, so the test
    // deletes it while the view it was opened for still exists.
    delete &shared;
}

TEST_F(EditorTest, ConditionFiles)
{
    ASSERT_TRUE(form.Prepare(1, kAuditCondition, view));
    const QString file = home.path() + U("/Правило холода.txt");
    form.FormulMemo->setPlainText(U("[Зона 1  Температура] < 10"));
    ASSERT_TRUE(form.SaveCondition(file));
    // Emptying the field first makes sure that the text found afterwards came from the file.
    form.FormulMemo->clear();
    ASSERT_TRUE(form.LoadCondition(file));
    EXPECT_EQ(form.FormulMemo->toPlainText(), U("[Зона 1  Температура] < 10"));
    // Loading also puts the file's name, without folder and extension, into the message field.
    EXPECT_EQ(form.EditMessig->text(), U("Правило холода"));
    EXPECT_FALSE(form.LoadCondition(home.path() + "/missing.txt"));
    // A failed load must leave the condition being edited as it was.
    EXPECT_EQ(form.FormulMemo->toPlainText(), U("[Зона 1  Температура] < 10"));
}

} // namespace
} // namespace vz::ruletest
