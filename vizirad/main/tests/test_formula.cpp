/*
 * Drives the formula evaluator from text to answer: a string goes into Evaluate with a view, and
 * the tests compare the returned byte (2 for true, 1 for false or an error, 0 for an empty text or
 * an exception) with the error code, position and marker text. FakeView supplies cell and rule
 * values and logs the calls, so tests can also check what was read and in which order. One
 * evaluator and one view live through a test, so a case starts from the state left by the one
 * before. The logical words come from a shared message table, which the fixture resets around each
 * test.
 */
#include "vizirad/main/formula.h"

#include "vizirad/core/message_table.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <iterator>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A controller view with a state block of settable cells and a rule block.
class FakeView : public TFormulaView {
public:
    std::map<std::pair<int, int>, double> cells; // (column, parameter) -> value; others read 0
    // One element more than there are rules, because rules are numbered from 1 and index 0 stays
    // unused.
    std::array<int, kFormulaRuleCount + 1> rules{}; // State byte of rule n at [n]
    bool hasStateBlock = true;
    bool hasRuleBlock = true;
    bool throwOnRead = false;
    int paramModulo = 1000;
    std::vector<std::pair<int, int>> reads;
    std::vector<int> ruleReads;

    // The C++ remainder keeps the sign of the tag: 137012 gives 12, and -100012 gives -12, which
    // the negative VAL cases rely on.
    int TagParam(int tag) const override { return tag % paramModulo; }

    std::optional<double> StateCellValue(int column, int param) override
    {
        if (throwOnRead)
            throw std::runtime_error("view gone");
        // Logged before the block check, so a read that ends in nullopt is recorded too, while one
        // that throws is not.
        reads.emplace_back(column, param);
        if (!hasStateBlock)
            return std::nullopt;
        const auto it = cells.find({column, param});
        // An unset cell is a valid 0, not a failure: VAL(5)>0 on an empty map is false with error
        // code 0.
        return it == cells.end() ? 0.0 : it->second;
    }

    std::optional<int> RuleResult(int n) override
    {
        ruleReads.push_back(n);
        if (!hasRuleBlock)
            return std::nullopt;
        // at() throws for a number outside the array. The evaluator has to reject such a rule
        // number itself, since an exception would turn the answer from 1 into 0.
        return rules.at(static_cast<size_t>(n));
    }
};

class FormulaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMessageTable();
        // The rule editor sets the AND word to "И" when it is created.
        SetMsg(331, U("И"));
    }
    // Some tests replace the logical words, and the table outlives the fixture, so it is restored
    // for whatever test runs next.
    void TearDown() override { ResetMessageTable(); }

    // Passes the fixture's view, whose read logs grow over successive calls; a test that counts
    // reads must clear them first.
    uint8_t Eval(const QString& text) { return formula.Evaluate(text, &view); }
    uint8_t Eval(const char* utf8) { return Eval(U(utf8)); }

    // Constructed before SetUp changes the message table, so the logical words have to be looked
    // up when a text is parsed, not when the evaluator is created.
    TFormula formula;
    FakeView view;
};

// The answer alone cannot tell a false formula from a broken one, as both give 1; the error code
// separates them. "5<3" is 1 with code 0, while "5>" is 1 with code 7.
struct Case {
    const char* text;
    int answer; // of Evaluate
    int error;  // ErrorCode afterwards
};

// Runs the cases in order on one evaluator, so a successful case after a failing one also shows
// that the old error was cleared. The view may be null.
void RunCases(TFormula& formula, TFormulaView* view, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formula.Evaluate(U(c.text), view), c.answer);
        if (*c.text) { // an empty text leaves the last error state
            EXPECT_EQ(formula.ErrorCode(), c.error);
        }
    }
}

TEST_F(FormulaTest, EdgeCases)
{
    view.cells[{1, 1}] = 7;
    // Operators of equal rank group from the left: 8-2-3 is (8-2)-3 = 3, where the other grouping
    // would give 9. An operand without a comparison is read as ">0", so "5" is true and "0" false.
    // A minus may open an operand or a parenthesis but not follow another operator, hence error 6
    // for "2*-3". Point and comma both work as decimal separator.
    RunCases(formula, &view, {
        {"", 0, 0},
        {"5>3", 2, 0},
        {"5<3", 1, 0},
        {"5", 2, 0},
        {"0", 1, 0},
        {"2+3*4=14", 2, 0},
        {"8-2-3=3", 2, 0},
        {"8/4/2=1", 2, 0},
        {"-3<0", 2, 0},
        {"1-(-3)=4", 2, 0},
        {"2*-3<0", 1, 6},
        {".5=0,5", 2, 0},
        {"1.2.3>0", 1, 3},
        {"5>3 И 2>1", 2, 0},
        {"5>3 ИЛИ 2>9", 2, 0},
        {"НЕ 5>3", 1, 0},
        {"5>3 И НЕ 2>9", 2, 0},
        {"5>3>1", 1, 7},
        {"5>", 1, 7},
        {"И 5>3", 1, 7},
        {"5 & 3", 1, 1},
        {"VAL(1", 1, 5},
        {"(5>3", 1, 5},
        {"5)", 1, 5},
        {"ABC(1)>0", 1, 2},
        {"1/0>0", 1, 8},
        {"val(100001)>0", 2, 0},
        {"VAL(100001)>0", 2, 0},
    });
}

TEST_F(FormulaTest, ArithmeticAndComparisons)
{
    // "-2*3+4=-2" holds because the sign applies before the sum: -6+4 = -2. An empty pair of
    // parentheses counts as 0, so "1+()" is 1. Two values with no operator between them are error
    // 4, whether they are numbers or groups.
    RunCases(formula, &view, {
        {"(2+3)*4=20", 2, 0},
        {"2*(3+4)=14", 2, 0},
        {"-2*3+4=-2", 2, 0},
        {"-(2+3)=-5", 2, 0},
        {"8/4*2=4", 2, 0},
        {"1-2+3=2", 2, 0},
        {"((((1))))=1", 2, 0},
        {"1+()=1", 2, 0},
        {"5.=5", 2, 0},
        {"2<=2", 2, 0},
        {"2>=3", 1, 0},
        {"2<>3", 2, 0},
        {"2<>2", 1, 0},
        {"2=2", 2, 0},
        {"-1", 1, 0},     // read as -1>0
        {"-0.5+1", 2, 0}, // 0.5>0
        {"1=1 И 1", 2, 0},
        {"+1>0", 1, 6},
        {"*1>0", 1, 6},
        {"1+*2>0", 1, 6},
        {"1+>0", 1, 6},
        {"(1+)>0", 1, 6},
        {"5(1)>0", 1, 4},
        {"(1)2>0", 1, 4},
        {"(1)(2)>0", 1, 4},
        {"(1).5>0", 1, 4},
        {"1..2>0", 1, 3},
        {"1,2,3>0", 1, 3},
        {"5>=<3", 1, 7},
        {"5==3", 1, 7},
        {"5=>3", 1, 7},
        {"1e5>0", 1, 4}, // no exponent: "E5" is a name after a number
        {"1/(2-2)>0", 1, 8},
        {"0/0=0", 1, 8},
    });
}

TEST_F(FormulaTest, BlanksLineBreaksAndCase)
{
    // These cells make the function cases true only if the right one is read: VAL(1) is 3,
    // VAL(100012) is 30, and a bare VAL reads parameter 0, so VAL+1 is 4.
    view.cells[{1, 1}] = 3;
    view.cells[{1, 12}] = 30;
    view.cells[{1, 0}] = 3;
    // Blanks are dropped even inside names, numbers and two-character comparisons, so "1 2" is 12
    // and "V AL" is VAL. They still matter for finding where a logical word ends.
    RunCases(formula, &view, {
        {"V AL(1)>2", 2, 0},
        {"1 2=12", 2, 0},
        {"2 < = 2", 2, 0},
        {"2 > = 3", 1, 0},
        {"2 < > 3", 2, 0},
        {"  5 >  3  ", 2, 0},
        {"5>3\r\nИ\r\n2>1", 2, 0},
        {"VA\r\nL(100012)>25", 2, 0},
        {"5>3 и 2>9", 1, 0},   // Cyrillic letters are upper-cased
        {"5>3 или 2>9", 2, 0},
        {"не 5>3", 1, 0},
        {"rule(1)=0", 2, 0},
        {"5>3 ИЛИ2>9", 2, 0},  // a digit ends a logical word
        {"(5>3)И(2>1)", 2, 0}, // so do parentheses
        {"5>3 ИЛИX 2>9", 1, 7}, // not a whole word
        {"VAL1(2)>0", 1, 2},   // digits after a name belong to it
        {"VAL.5>0", 1, 2},
        {"VAL+1=4", 2, 0}, // VAL(0)+1: column 1, parameter 0
        {"   ", 1, 7},
    });
}

TEST_F(FormulaTest, LogicalWordsComeFromTheMessageTable)
{
    ResetMessageTable(); // the built-in AND word is "И."
    RunCases(formula, &view, {
        {"5>3 И. 2>1", 2, 0},
        {"5>3 И 2>1", 1, 7},
    });
    // Messages 331, 332 and 333 are the AND, OR and NOT words. New ones replace the old instead of
    // adding to them, so the former OR word is a structure error in the last case.
    SetMsg(331, U("AND"));
    SetMsg(332, U("OR"));
    SetMsg(333, U("NOT"));
    RunCases(formula, &view, {
        {"5>3 and 2>9", 1, 0},
        {"5>3 OR 2>9", 2, 0},
        {"NOT 5>3 or not 2>9", 2, 0},
        {"5>3 ИЛИ 2>9", 1, 7},
    });
}

TEST_F(FormulaTest, PrecedenceAndGroups)
{
    // In the first case AND is taken first: true OR (false AND false) is true, while plain left to
    // right order would give false. In the third the parentheses decide: false AND (false OR true)
    // is false, but without them the OR would make it true.
    RunCases(formula, &view, {
        {"5>3 ИЛИ 2>9 И 1>2", 2, 0},   // AND binds tighter than OR
        {"1>2 И 2>9 ИЛИ 5>3", 2, 0},
        {"1>2 И (2>9 ИЛИ 5>3)", 1, 0},
        {"(5>3 ИЛИ 2>9) И 1>0", 2, 0},
        {"НЕ (5>3 ИЛИ 2>9)", 1, 0},
        {"НЕ 1>2 И НЕ 2>3", 2, 0},
        {"((5>3))", 2, 0},
        {"5 И 6", 2, 0},               // 5>0 И 6>0
        {"5 И 0", 1, 0},
        {"5 ИЛИ", 1, 7},
        {"5>3 И", 1, 7},
        {"5>3 НЕ 2>1", 1, 7},          // NOT only at the start of an operand
        {"(5>3)(2>1)", 1, 7},
        {"(5>3)2", 1, 7},
        // A group whose last operand has no comparison has no number to compare.
        {"(VAL(1)>0 ИЛИ VAL(2)) И VAL(3)>0", 1, 7},
        {"(5>3 ИЛИ 2)>1", 1, 7},
        {"5>(3 ИЛИ 2>1)", 1, 7},
    });
}

TEST_F(FormulaTest, RepeatedNotNegatesEachTime)
{
    // Only the parity of a NOT run matters: two leave "5>3" true, three make it false. A run
    // before a group negates the result of the whole group.
    RunCases(formula, &view, {
        {"НЕ НЕ 5>3", 2, 0},
        {"НЕ НЕ НЕ 5>3", 1, 0},
        {"НЕ НЕ 5<3", 1, 0},
        {"НЕ(НЕ 5>3)", 2, 0},
        {"НЕ НЕ 5>3 И НЕ НЕ 2>1", 2, 0},
        {"НЕ НЕ (5>3 ИЛИ 1>2)", 2, 0},
        {"(НЕ 5>3", 1, 5}, // an unmatched "(" before NOT is not dropped
        {"((НЕ 5>3)", 1, 5},
    });
}

// pos counts the characters of the text up to and including the one in error, line breaks
// included. marker is that same stretch without the breaks, followed by " ?" and the message.
struct PositionCase {
    const char* text;
    int error;
    int pos;
    const char* marker; // ErrorText
};

TEST_F(FormulaTest, ErrorPositionsAndMarkers)
{
    // Error 8 arises when an operand is computed, so its position is the end of the text before
    // that operand: 0 for "1/0>0", and 7, the length of "5>3 ИЛИ", for "5>3 ИЛИ 1/0>0". In "5>3
    // И\r\n2>>1" the second ">" is the tenth character counting both break characters, though the
    // marker shows only eight.
    const std::vector<PositionCase> cases = {
        {"VAL(1)>>2", 7, 8, "VAL(1)>> ?неверная структура"},
        {"5 & 3", 1, 3, "5 & ?недопустимый символ"},
        {"5>3\r\n И 2 ? 1", 1, 11, "5>3 И 2 ? ?недопустимый символ"},
        {"{5>3", 1, 1, "{ ?недопустимый символ"},
        {"ABC(1)>0", 2, 4, "ABC( ?неизвестная функция"},
        {"2*-3<0", 6, 3, "2*- ?пропущено число"},
        {"1.2.3>0", 3, 4, "1.2. ?неверно записанное число"},
        {"VAL(1", 5, 5, "VAL(1 ?утеряны скобки"},
        {"5)", 5, 2, "5) ?утеряны скобки"},
        {"5(1)>0", 4, 2, "5( ?пропущен оператор"},
        {"1+2+>0", 6, 4, "1+2+ ?пропущено число"}, // the operator at the operand's end
        {"1/0>0", 8, 0, " ?недопустимо в функции"},
        {"5>3 ИЛИ 1/0>0", 8, 7, "5>3 ИЛИ ?недопустимо в функции"},
        {"5>3 И RULE(0)>0", 8, 5, "5>3 И ?недопустимо в функции"},
        {"5>", 7, 2, "5> ?неверная структура"},
        {"5>3 И", 7, 5, "5>3 И ?неверная структура"},
        {"И 5>3", 7, 1, "И ?неверная структура"},
        // Logical words and two-character comparisons count as typed.
        {"НЕ 5>3 И НЕ 2>>1", 7, 15, "НЕ 5>3 И НЕ 2>> ?неверная структура"},
        {"5<>3 И 2<=1 И ABC>0", 2, 17, "5<>3 И 2<=1 И ABC ?неизвестная функция"},
        {"5>3 ИЛИ 2>1 ИЛИ ABC(1)>0", 2, 20, "5>3 ИЛИ 2>1 ИЛИ ABC( ?неизвестная функция"},
        // The ">0" added after an operand without comparison takes no place.
        {"VAL(1) И ABC(1)>0", 2, 13, "VAL(1) И ABC( ?неизвестная функция"},
        {"5 И 1/0", 8, 3, "5 И ?недопустимо в функции"},
        // Line breaks are not typed characters, but the marker drops them.
        {"5>3 И\r\n2>>1", 7, 10, "5>3 И2>> ?неверная структура"},
        // A line break does not end a word: "ИABC" is one name.
        {"5>3 И\r\nABC>0", 7, 11, "5>3 ИABC> ?неверная структура"},
        {"5>3 И\r\n ABC>0", 2, 11, "5>3 И ABC ?неизвестная функция"},
        {"(5>3)2", 7, 6, "(5>3)2 ?неверная структура"},
        {"(VAL(1)>0 ИЛИ VAL(2)) И VAL(3)>0", 7, 21, "(VAL(1)>0 ИЛИ VAL(2)) ?неверная структура"},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formula.Evaluate(U(c.text), &view), 1);
        EXPECT_EQ(formula.ErrorCode(), c.error);
        EXPECT_EQ(formula.ErrorPos(), c.pos);
        EXPECT_EQ(formula.ErrorText(), U(c.marker));
        // A failed formula must also leave Result at 0, so that a caller reading only Result does
        // not see an earlier success.
        EXPECT_EQ(formula.Result(), 0);
    }
}

TEST_F(FormulaTest, ParseKeepsTextAndClearsErrors)
{
    formula.Evaluate(U("5 >> 3"), &view);
    EXPECT_EQ(formula.ErrorCode(), 7);
    EXPECT_EQ(formula.Text(), U("5 >> 3"));

    EXPECT_EQ(formula.Evaluate(U(" 5 > 3\r\n"), &view), 2);
    EXPECT_EQ(formula.Text(), U(" 5 > 3\r\n"));
    // Result uses 0 and 1 where Evaluate returns 1 and 2, so a true formula gives 1 here and 2
    // above.
    EXPECT_EQ(formula.Result(), 1);
    EXPECT_EQ(formula.ErrorCode(), 0);
    EXPECT_EQ(formula.ErrorPos(), 0);
    EXPECT_TRUE(formula.ErrorText().isEmpty());

    // An empty text is not parsed: the last parse's state stays.
    formula.Evaluate(U("5>"), &view);
    FakeView other;
    // The view is switched even though the empty text skips parsing; the Parse call below depends
    // on that.
    EXPECT_EQ(formula.Evaluate(QString(), &other), 0);
    EXPECT_EQ(formula.View(), &other);
    EXPECT_EQ(formula.Text(), U("5>"));
    EXPECT_EQ(formula.ErrorCode(), 7);
    EXPECT_EQ(formula.ErrorPos(), 2);

    // Parse alone evaluates for the view of the last evaluation.
    other.cells[{1, 4}] = 9;
    // The evaluator keeps a pointer to the view, not a copy: the cell set after the last Evaluate
    // is seen here. A view must therefore outlive any later Parse.
    formula.Parse(U("VAL(4)=9"));
    EXPECT_EQ(formula.Result(), 1);
    EXPECT_EQ(formula.ErrorCode(), 0);
}

TEST_F(FormulaTest, ValReadsTheStateBlockLikeATag)
{
    view.cells[{1, 12}] = 30;
    view.cells[{2, 5}] = -4.5;
    view.cells[{1, 0}] = 11;

    struct ValCase {
        const char* text;
        std::pair<int, int> cell; // (column, parameter) read
    };
    // The column is the tag divided by 100000 and the parameter comes from the view's TagParam:
    // 212005 gives column 2, parameter 5. Fractions are rounded before the split, so 11.5 and 12.5
    // both become 12 while 13.5 becomes 14. For -2.5 the tag is -2, whose column 0 is again read
    // as 1.
    const std::vector<ValCase> cases = {
        {"VAL(100012)=30", {1, 12}},
        {"VAL(12)=30", {1, 12}},          // column 0 counts as 1
        {"VAL(137012)=30", {1, 12}},      // the kind digits are ignored
        {"VAL(212005)=-4,5", {2, 5}},
        {"VAL(100000+2*6)=30", {1, 12}},  // the argument is an expression
        {"VAL(11.5)=30", {1, 12}},        // halves go to the even neighbour
        {"VAL(12.5)=30", {1, 12}},
        {"VAL(13.5)=0", {1, 14}},
        {"VAL(12.4999)=30", {1, 12}},
        {"VAL()=11", {1, 0}},
        {"VAL=11", {1, 0}},
        {"VAL(-100012)=0", {-1, -12}},    // divisions truncate toward zero
        {"VAL(-2.5)=0", {1, -2}},
    };
    for (const ValCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The log would otherwise still hold the reads of earlier cases and break the count of one
        // below.
        view.reads.clear();
        EXPECT_EQ(Eval(c.text), 2);
        EXPECT_EQ(formula.ErrorCode(), 0);
        // Must be an ASSERT: with an empty log the next line would index past the end.
        ASSERT_EQ(view.reads.size(), 1u);
        EXPECT_EQ(view.reads[0], c.cell);
    }
}

TEST_F(FormulaTest, ValUsesTheViewsTagParam)
{
    // With this modulo 112345 yields parameter 2345, where the default 1000 would yield 345. The
    // column stays 1 because it does not come from the view.
    view.paramModulo = 10000;
    view.cells[{1, 2345}] = 1;
    EXPECT_EQ(Eval("VAL(112345)=1"), 2);
    ASSERT_EQ(view.reads.size(), 1u);
    EXPECT_EQ(view.reads[0], std::make_pair(1, 2345));
}

TEST_F(FormulaTest, OperandsAreComputedLeftToRight)
{
    view.cells[{1, 1}] = 1;
    view.cells[{1, 2}] = 2;
    view.cells[{1, 3}] = 2;
    view.cells[{1, 4}] = 5;
    // The first comparison is 1+2>2 and the second 5>0, so the answer is settled before the OR.
    // VAL(5) is read all the same, as the expected list shows: the logical words do not cut
    // evaluation short.
    EXPECT_EQ(Eval("VAL(1)+VAL(2)>VAL(3) И VAL(4)>0 ИЛИ VAL(5)>0"), 2);
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
    EXPECT_EQ(view.reads, expected);

    // An error stops the computation: nothing right of it is read.
    view.reads.clear();
    EXPECT_EQ(Eval("VAL(1)>0 И 1/0>0 И VAL(2)>0"), 1);
    EXPECT_EQ(formula.ErrorCode(), 8);
    EXPECT_EQ(view.reads, (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST_F(FormulaTest, RuleReadsTheRuleBlock)
{
    view.rules[3] = 2;
    view.rules[4] = 0;
    view.rules[20] = 1;
    // RULE(2.5) rounds to rule 2, which is 0 here, so the comparison with 2 is false without an
    // error. RULE(3.5) rounds to rule 4, which is 0, and is true.
    RunCases(formula, &view, {
        {"RULE(3)=2", 2, 0},
        {"RULE(3)", 2, 0}, // RULE(3)>0
        {"RULE(4)", 1, 0},
        {"RULE(3)=2 И RULE(4)=0", 2, 0},
        {"RULE(20)=1", 2, 0},
        {"RULE(2.5)=2", 1, 0}, // rule 2
        {"RULE(3.5)=0", 2, 0}, // rule 4
        {"НЕ RULE(4)", 2, 0},
    });
    EXPECT_EQ(view.ruleReads.back(), 4);
}

TEST_F(FormulaTest, FailingFunctionsAreError8)
{
    // A bare RULE has the argument 0 and fails like RULE(0), unlike a bare VAL, for which
    // parameter 0 is a valid cell. The ten-digit tags do not fit a 32-bit integer.
    RunCases(formula, &view, {
        {"RULE(0)=0", 1, 8},
        {"RULE(21)=0", 1, 8},
        {"RULE(-1)=0", 1, 8},
        {"RULE=0", 1, 8},
        {"VAL(10000000000)=0", 1, 8}, // not a tag
        {"VAL(-10000000000)=0", 1, 8},
    });
    // The range is checked before the view is asked, so none of the bad rule numbers may reach
    // RuleResult.
    EXPECT_TRUE(view.ruleReads.empty());

    view.hasRuleBlock = false;
    RunCases(formula, &view, {{"RULE(1)=0", 1, 8}});

    view.hasStateBlock = false;
    RunCases(formula, &view, {{"VAL(1)=0", 1, 8}});

    // The block has to be back, or the next cases would fail for its absence and never reach the
    // non-finite values. Without the check on these, infinity would make VAL(2)>0 true.
    view.hasStateBlock = true;
    view.cells[{1, 1}] = std::numeric_limits<double>::quiet_NaN();
    view.cells[{1, 2}] = std::numeric_limits<double>::infinity();
    RunCases(formula, &view, {{"VAL(1)=0", 1, 8}, {"VAL(2)>0", 1, 8}});

    // Without a view, VAL and RULE fail; plain numbers still work.
    RunCases(formula, nullptr, {{"VAL(1)=0", 1, 8}, {"RULE(1)=0", 1, 8}, {"5>3", 2, 0}});
}

TEST_F(FormulaTest, NumbersBeyondTheRangeAreErrors)
{
    // 5000 nines are too large even for an extended-precision number, so reading the literal fails
    // with error 3 at its last digit.
    const QString huge = QString(5000, u'9');
    EXPECT_EQ(formula.Evaluate(huge + U(">0"), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 3);
    EXPECT_EQ(formula.ErrorPos(), 5000);

    // A product that overflows the extended range fails like a division by 0.
    const QString big = QString(4000, u'9');
    EXPECT_EQ(formula.Evaluate(big + U("*") + big + U(">0"), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 8);

    // A value too small to hold is 0.
    EXPECT_EQ(formula.Evaluate(U("0.") + QString(6000, u'0') + U("1=0"), &view), 2);
    EXPECT_EQ(formula.ErrorCode(), 0);
}

TEST_F(FormulaTest, FailureRaisedDuringParseIsError1)
{
    view.throwOnRead = true;
    // Code 1 is also the one for an invalid character; the answer 0 instead of 1 tells an
    // exception apart from a bad text.
    EXPECT_EQ(Eval("5>3 И VAL(1)>0"), 0);
    EXPECT_EQ(formula.ErrorCode(), 1);
    EXPECT_EQ(formula.Result(), 0);
}

// Joins n copies of piece with sep between them.
QString Repeat(const QString& piece, int n, const QString& sep)
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << piece;
    // join puts a separator only between pieces, so n copies have n-1 of them and no trailing
    // operator makes the formula invalid.
    return parts.join(sep);
}

TEST_F(FormulaTest, TablesAreBounded)
{
    // A comparison takes two operands, its left and right side, so half the operand table is the
    // largest number of comparisons that fits.
    const int maxComparisons = kFormulaMaxOperands / 2;
    EXPECT_EQ(formula.Evaluate(Repeat(U("1>0"), maxComparisons, U(" ИЛИ ")), &view), 2);
    EXPECT_EQ(formula.Evaluate(Repeat(U("1>0"), maxComparisons + 1, U(" ИЛИ ")), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 7);
    // At the comparison that no longer fits: chunks of "1>0 ИЛИ " are 8 long.
    EXPECT_EQ(formula.ErrorPos(), maxComparisons * 8 + 2);

    // One operand: numbers and codes.
    const int maxNumbers = kFormulaMaxOperandNumbers;
    // The sum of the ones equals their count, so the answer 2 shows that every term was added, not
    // just that the text was accepted.
    EXPECT_EQ(formula.Evaluate(Repeat(U("1"), maxNumbers, U("+")) + U("=") + QString::number(maxNumbers), &view), 2);
    EXPECT_EQ(formula.Evaluate(Repeat(U("1"), maxNumbers + 1, U("+")) + U(">0"), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 7);
    // The same number of terms passes as plain ones but fails as VAL: a function call takes more
    // room in the operand's tables than a number.
    EXPECT_EQ(formula.Evaluate(Repeat(U("VAL"), maxNumbers, U("+")) + U(">0"), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 7);

    // NOT runs count as logical codes.
    EXPECT_EQ(formula.Evaluate(Repeat(U("НЕ"), 150, U(" ")) + U(" 5>3"), &view), 2);
    EXPECT_EQ(formula.Evaluate(Repeat(U("НЕ"), 151, U(" ")) + U(" 5>3"), &view), 1);
    // 151 negations are odd, so the answer 1 means false; the code 0 proves that no limit was
    // reached.
    EXPECT_EQ(formula.ErrorCode(), 0);
    // A run as long as the limit itself already fails, so the longest accepted run is shorter than
    // kFormulaMaxLogicOps.
    EXPECT_EQ(formula.Evaluate(Repeat(U("НЕ"), kFormulaMaxLogicOps, U(" ")) + U(" 5>3"), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 7);
}

TEST_F(FormulaTest, DeepNestingIsAnError)
{
    // Two levels below the limit must still work for each kind of nesting tried here: around a
    // comparison, around a number and inside a function argument.
    const int ok = kFormulaMaxNesting - 2;
    EXPECT_EQ(formula.Evaluate(QString(ok, u'(') + U("5>3") + QString(ok, u')'), &view), 2);
    EXPECT_EQ(formula.Evaluate(QString(ok, u'(') + U("5") + QString(ok, u')') + U(">3"), &view), 2);
    EXPECT_EQ(formula.Evaluate(U("VAL(") + QString(ok, u'(') + U("1") + QString(ok, u')') + U(")=0"), &view), 2);

    // Far past the limit. Each shape below goes deeper by another route (logical group, arithmetic
    // group, function argument, group after OR, group after NOT), and each must end in error 7
    // before the depth can exhaust the stack.
    const int deep = 20000;
    EXPECT_EQ(formula.Evaluate(QString(deep, u'(') + U("5>3") + QString(deep, u')'), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 7);
    EXPECT_EQ(formula.Evaluate(QString(deep, u'(') + U("5") + QString(deep, u')') + U(">3"), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 7);
    EXPECT_EQ(formula.Evaluate(Repeat(U("VAL("), deep, QString()) + U("1") + QString(deep, u')') + U(">0"), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 7);
    EXPECT_EQ(formula.Evaluate(Repeat(U("(5>3 ИЛИ"), deep, U(" ")) + U(" 1>0") + QString(deep, u')'), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 7);
    EXPECT_EQ(formula.Evaluate(Repeat(U("НЕ("), deep, QString()) + U("5>3") + QString(deep, u')'), &view), 1);
    EXPECT_EQ(formula.ErrorCode(), 7);
}

TEST_F(FormulaTest, TheProgramHasOneEvaluator)
{
    // Both calls return the same object, so its callers share the last text, error state and view
    // pointer.
    EXPECT_EQ(&Formula(), &Formula());
}

// Random formulas for the fuzz test: mostly well formed, so the deeper
// passes are reached, then damaged by a few random edits.
class FormulaGenerator {
public:
    // A fixed seed makes a run repeatable with the same build. Another standard library may
    // produce other formulas, because the output of uniform_int_distribution is not fixed by the
    // standard.
    explicit FormulaGenerator(uint32_t seed) : rng_(seed) {}

    QString Condition(int depth)
    {
        // At depth 0 only the first two cases can be drawn, and neither calls Condition again,
        // which ends the recursion. Both pass depth on to Arithmetic, which counts it down by
        // itself.
        switch (Pick(depth > 0 ? 7 : 2)) {
        case 0: return Arithmetic(depth) + Pick({">", "<", "=", "<>", "<=", ">=", " < = "}) + Arithmetic(depth);
        case 1: return Arithmetic(depth);
        case 2: return Condition(depth - 1) + U(" И ") + Condition(depth - 1);
        case 3: return Condition(depth - 1) + U(" ИЛИ ") + Condition(depth - 1);
        case 4: return U("НЕ ") + Condition(depth - 1);
        case 5: return U("(") + Condition(depth - 1) + U(")");
        default: return Condition(depth - 1) + U("\r\n");
        }
    }

    QString Arithmetic(int depth)
    {
        // Bounded like Condition: depth 0 leaves just the literals and fixed calls. Errors occur
        // even without damage, since RULE(21) is out of range and case 5 can put a minus after an
        // operator.
        switch (Pick(depth > 0 ? 7 : 2)) {
        case 0: return Pick({"1", "25", "0", "0,5", ".5", "3.", "100012", "1 2"});
        case 1: return Pick({"VAL", "RULE(1)", "val(2)", "RULE(21)"});
        case 2: return U("VAL(") + Arithmetic(depth - 1) + U(")");
        case 3: return Arithmetic(depth - 1) + Pick({"+", "-", "*", "/"}) + Arithmetic(depth - 1);
        case 4: return U("(") + Arithmetic(depth - 1) + U(")");
        case 5: return U("-") + Arithmetic(depth - 1);
        default: return U("RULE(") + Arithmetic(depth - 1) + U(")");
        }
    }

    // Inserts, deletes or replaces a few characters.
    QString Damage(QString text)
    {
        static const char16_t kChars[] = u"()<>=+-*/.,0123456789 VALRUEИНЛ&!#$?{}\r\n\t";
        // Zero to three edits, so some texts pass through unchanged.
        const int edits = Pick(4);
        for (int i = 0; i < edits; ++i) {
            // The extra 1 allows the position after the last character, where an insert appends,
            // and keeps the argument of Pick at 1 or more for an empty text.
            const int at = Pick(static_cast<int>(text.size()) + 1);
            // One edit in five draws from all 16-bit values, including zero and lone surrogates.
            // The others pick from kChars, with 1 subtracted to leave out the terminating zero of
            // the literal.
            const QChar c = Pick(5) == 0 ? QChar(static_cast<char16_t>(Pick(0x10000)))
                                         : QChar(kChars[Pick(static_cast<int>(std::size(kChars)) - 1)]);
            switch (Pick(3)) {
            case 0: text.insert(at, c); break;
            case 1: text.remove(at, 1); break;
            // Indexing at the end position would be out of range, so a replacement there does
            // nothing.
            default: if (at < text.size()) text[at] = c; break;
            }
        }
        return text;
    }

    QString Raw()
    {
        QString text;
        // 0 to 39 characters, so an empty text can come out; the fuzz loop handles that one
        // separately.
        const int n = Pick(40);
        for (int i = 0; i < n; ++i)
            text += QChar(static_cast<char16_t>(Pick(0x10000)));
        return text;
    }

    // Returns 0 to n-1. n must be at least 1, since the distribution requires a range that is not
    // reversed.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    QString Pick(std::initializer_list<const char*> options)
    {
        return U(options.begin()[Pick(static_cast<int>(options.size()))]);
    }

    // Advanced by each draw, so one formula depends on all draws before it; adding or removing a
    // Pick call changes the rest of the sequence.
    std::mt19937 rng_;
};

// Arbitrary input ends in a defined answer, never in a crash.
TEST_F(FormulaTest, FuzzArbitraryInput)
{
    view.cells[{1, 12}] = 2;
    view.rules[1] = 2;
    FormulaGenerator gen(20240601);
    for (int round = 0; round < 30000; ++round) {
        // Out of ten rounds, on average one is raw characters, three are generated formulas left
        // intact and six are damaged ones, with a starting depth of 0 to 4.
        const int kind = gen.Pick(10);
        const QString text = kind == 0 ? gen.Raw()
            : kind < 4                 ? gen.Condition(gen.Pick(5))
                                       : gen.Damage(gen.Condition(gen.Pick(5)));
        // Puts the formula into the failure message, without which a failing round could not be
        // reproduced by hand.
        SCOPED_TRACE(text.toStdString());
        const uint8_t answer = formula.Evaluate(text, &view);
        ASSERT_LE(answer, 2);
        // An empty text answers 0 and leaves the previous error state, so the checks below would
        // look at the round before.
        if (text.isEmpty())
            continue;
        ASSERT_NE(answer, 0); // nothing in the fake view throws
        ASSERT_LE(formula.ErrorCode(), 8);
        ASSERT_GE(formula.ErrorPos(), 0);
        ASSERT_LE(formula.ErrorPos(), text.size());
        // The two results must agree both ways: answer 2 exactly when Result is 1, and answer 1
        // with Result 0 for a false or failed formula.
        ASSERT_EQ(answer == 2, formula.Result() == 1);
        if (answer == 2) {
            ASSERT_EQ(formula.ErrorCode(), 0);
        }
        // Code 0 with answer 1 is an ordinary false formula and must have no position; a nonzero
        // code must end the marker with its own message, such as message 547 for code 7.
        if (formula.ErrorCode() == 0)
            ASSERT_EQ(formula.ErrorPos(), 0);
        else
            ASSERT_TRUE(formula.ErrorText().endsWith(Msg(540 + formula.ErrorCode())));
    }
}

} // namespace
} // namespace vz
