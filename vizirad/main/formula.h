#pragma once
// The rule language: operator-written alarm conditions over the live values
// of a controller view, such as VAL(100012)>25 И VAL(100013)<60.
//
// A formula is parsed anew at every evaluation; the evaluator keeps nothing
// between evaluations except the text and error state of the last one.
#include <QString>

#include <cstdint>
#include <optional>

namespace vz {

// What VAL(n) and RULE(n) read from a controller view. The controller view
// implements it; the evaluator only calls it during an evaluation.
class TFormulaView {
public:
    virtual ~TFormulaView() = default;

    // The view's parameter number of a tag-like number (tag mod 1000 on
    // most views).
    virtual int TagParam(int tag) const = 0;

    // The value of the state block's cell (column, parameter) in display
    // mode 0. Empty when the view has no state block.
    virtual std::optional<double> StateCellValue(int column, int param) = 0;

    // State of rule n (1..kFormulaRuleCount) of the view's rule block:
    // 0 not evaluated, 1 false, 2 true. Empty when the view has no rule block.
    virtual std::optional<int> RuleResult(int n) = 0;
};

// Rules of one rule block; RULE(n) outside 1..kFormulaRuleCount fails.
inline constexpr int kFormulaRuleCount = 20;

// Error codes of a parse; the texts are message-table entries 540 + code.
enum FormulaError : uint8_t {
    FormulaOk = 0,
    FormulaBadChar = 1,          // forbidden character; a failure raised during the parse
    FormulaUnknownFunction = 2,  // a name other than VAL and RULE; a separator inside a name
    FormulaBadNumber = 3,        // a second separator in one number; a number out of range
    FormulaMissingOperator = 4,  // an operand right after an operand
    FormulaParentheses = 5,      // a ")" without "(", or a "(" left open
    FormulaMissingNumber = 6,    // two operators in a row, an operator at an end
    FormulaBadStructure = 7,     // misplaced comparison or logical word; formula too long or deep
    FormulaFunctionFailed = 8,   // division by zero, overflow, or a failing VAL or RULE
};

// Limits of one evaluation. A formula that needs more is an error
// (FormulaBadStructure), never an overflow.
inline constexpr int kFormulaMaxLogicOps = 201;      // logical program codes of one formula
inline constexpr int kFormulaMaxOperands = 101;      // operand values of one formula
inline constexpr int kFormulaMaxOperandOps = 201;    // program codes of one arithmetic operand
inline constexpr int kFormulaMaxOperandNumbers = 101; // numbers of one arithmetic operand
inline constexpr int kFormulaMaxOperandCalls = 101;  // VAL and RULE calls of one arithmetic operand
inline constexpr int kFormulaMaxNesting = 128;       // parentheses and calls nested in one formula

class TFormula {
public:
    // Evaluates text for view: 0 for an empty text (the error state of the
    // previous parse stays) or when a failure was raised during the parse
    // (ErrorCode 1), 1 when the formula is false or has an error, 2 when it
    // is true.
    uint8_t Evaluate(const QString& text, TFormulaView* view);

    // Parses and evaluates text for View(); fills Text, Result, ErrorCode
    // and ErrorPos.
    void Parse(const QString& text);

    // The error marker of the last parse: the text up to ErrorPos (without
    // line breaks), " ?" and the error's message. Empty when there is no error.
    QString ErrorText() const;

    TFormulaView* View() const { return FView; }
    // Text of the last parse, unchanged.
    const QString& Text() const { return FText; }
    // Truth of the last parse: 1 true, 0 false or error.
    uint8_t Result() const { return FResult; }
    // FormulaError of the last parse.
    uint8_t ErrorCode() const { return FErrorCode; }
    // 1-based index in Text() where the error lies; 0 when there is none.
    int ErrorPos() const { return FErrorPos; }

private:
    TFormulaView* FView = nullptr;
    QString FText;
    uint8_t FResult = 0;
    uint8_t FErrorCode = 0;
    int FErrorPos = 0;
};

// The program's one evaluator. Main thread only: VAL and RULE read the view
// of the evaluation in progress, so evaluations must not overlap.
TFormula& Formula();

} // namespace vz
