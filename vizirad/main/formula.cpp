#include "vizirad/main/formula.h"

#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/message_table.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace vz {

namespace {

// Message-table entries of the logical words and of the first error text.
constexpr int kMsgAnd = 331;
constexpr int kMsgOr = 332;
constexpr int kMsgNot = 333;
constexpr int kMsgErrorBase = 540;

// Codes that normalisation writes for the logical words and the
// two-character comparisons. Typed text may not hold them.
constexpr char16_t kAnd = u'&';
constexpr char16_t kOr = u'^';
constexpr char16_t kNot = u'!';
constexpr char16_t kNotEqual = u'#';
constexpr char16_t kLessEqual = u'$';
constexpr char16_t kGreaterEqual = u'?';

// Operation codes of the logical program.
enum LogicOp : uint8_t {
    OpOr = 6,
    OpAnd = 7,
    OpNot = 8,
    OpGreater = 9,
    OpLess = 10,
    OpEqual = 11,
    OpLessEqual = 12,
    OpGreaterEqual = 13,
    OpNotEqual = 14,
};

// Operation codes of an operand's program.
enum OperandOp : uint8_t {
    OpPush = 0,
    OpSubtract = 1,
    OpAdd = 2,
    OpMultiply = 3,
    OpDivide = 4,
    OpCall = 5,
};

enum Function : uint8_t { FnVal, FnRule };

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsForbidden(char16_t c)
{
    switch (c) {
    case u'&': case u'^': case u'!': case u'#': case u'$': case u'?': case u'{': case u'}':
        return true;
    default:
        return false;
    }
}

bool IsComparison(char16_t c)
{
    switch (c) {
    case u'<': case u'=': case u'>': case kNotEqual: case kLessEqual: case kGreaterEqual:
        return true;
    default:
        return false;
    }
}

bool IsCode(char16_t c) { return c == kAnd || c == kOr || c == kNot || IsComparison(c); }

// The typed characters are those that are neither blanks nor line breaks;
// error positions count them.
bool IsTyped(QChar c) { return c != u' ' && c != u'\r' && c != u'\n'; }

struct Error {
    uint8_t code = 0;
    int pos = 0; // typed characters up to and including the faulty one
    explicit operator bool() const { return code != 0; }
};

// The normalised text: each character with the count of typed characters up
// to and including the one it stands for, so an error found anywhere in it
// maps back to the typed text. Characters inserted by normalisation (the
// ">0" of an operand without comparison) take no typed character of their
// own.
struct Normalised {
    QString text;
    std::vector<int> typed;

    int size() const { return static_cast<int>(text.size()); }
    QChar at(int i) const { return text[i]; }
    // Position of the character at i.
    int Pos(int i) const { return typed[static_cast<size_t>(i)]; }
    // Position of the piece [b, e) at its end.
    int EndPos(int b, int e) const { return e > b ? Pos(e - 1) : StartPos(b); }
    // Position just before the piece starting at b.
    int StartPos(int b) const { return b > 0 ? Pos(b - 1) : 0; }
};

// Pass 1: drops line breaks and blanks, turns logical words and
// two-character comparisons into codes, and adds ">0" to every operand
// written without comparison.
Error Normalise(const QString& source, Normalised& out)
{
    const QString& wordAnd = Msg(kMsgAnd);
    const QString& wordOr = Msg(kMsgOr);
    const QString& wordNot = Msg(kMsgNot);

    QString word;             // pending word
    std::vector<int> wordPos; // typed position of each of its characters
    bool noComparison = true;
    int typed = 0;
    int lastEmitted = 0;

    auto put = [&](QChar c, int pos) {
        out.text += c;
        out.typed.push_back(pos);
        lastEmitted = pos;
    };
    auto emitWord = [&] {
        for (int k = 0; k < word.size(); ++k)
            put(word[k], wordPos[static_cast<size_t>(k)]);
        word.clear();
        wordPos.clear();
    };
    auto setWord = [&](QChar c, int pos) {
        word = c;
        wordPos.assign(1, pos);
    };
    auto emitImplicitComparison = [&] {
        for (QChar c : {QChar(u'>'), QChar(u'0')}) {
            out.text += c;
            out.typed.push_back(lastEmitted + 1);
        }
    };
    auto emitLogical = [&](char16_t code, bool closesOperand) {
        if (closesOperand && noComparison)
            emitImplicitComparison();
        put(code, wordPos.back());
        if (closesOperand)
            noComparison = true;
        word.clear();
        wordPos.clear();
    };

    const int n = static_cast<int>(source.size()) + 1; // with one blank appended
    for (int i = 0; i < n; ++i) {
        const char16_t c = i < n - 1 ? source[i].unicode() : u' ';
        if (c == u'\r' || c == u'\n')
            continue;
        if (c != u' ')
            ++typed;
        if (c == u' ' || c == u'(' || c == u')' || c == u'*' || c == u'+' || c == u'-' || c == u'/'
            || IsDigit(c)) {
            if (!word.isEmpty()) {
                if (word == wordAnd)
                    emitLogical(kAnd, true);
                else if (word == wordOr)
                    emitLogical(kOr, true);
                else if (word == wordNot)
                    emitLogical(kNot, false);
            }
            if (c != u' ') {
                emitWord();
                put(c, typed);
            }
            if (i == n - 1) {
                emitWord();
                if (noComparison)
                    emitImplicitComparison();
            }
        } else if (c == u'<') {
            noComparison = false;
            emitWord();
            setWord(c, typed);
        } else if (c == u'>') {
            noComparison = false;
            if (word.endsWith(u'<')) {
                word.clear();
                wordPos.clear();
                put(kNotEqual, typed);
            } else {
                emitWord();
                setWord(c, typed);
            }
        } else if (c == u'=') {
            noComparison = false;
            if (word.endsWith(u'<') || word.endsWith(u'>')) {
                const char16_t code = word.endsWith(u'<') ? kLessEqual : kGreaterEqual;
                word.clear();
                wordPos.clear();
                put(code, typed);
            } else {
                emitWord();
                setWord(c, typed);
            }
        } else {
            if (IsForbidden(c))
                return {FormulaBadChar, typed};
            word += QChar(AnsiUpperChar(c));
            wordPos.push_back(typed);
        }
    }
    return {};
}

// Pass 1, structure check: every operand holds one comparison with a value on
// each side; logical words stand between such operands, NOT only at the
// start of one. Parentheses are checked later, per operand.
Error CheckStructure(const Normalised& t)
{
    bool comparisonSeen = false;
    bool operandSeen = false;
    for (int j = 0; j < t.size(); ++j) {
        const char16_t c = t.at(j).unicode();
        if (IsComparison(c)) {
            if (comparisonSeen || !operandSeen)
                return {FormulaBadStructure, t.Pos(j)};
            comparisonSeen = true;
            operandSeen = false;
        } else if (c == kAnd || c == kOr) {
            if (!comparisonSeen || !operandSeen)
                return {FormulaBadStructure, t.Pos(j)};
            comparisonSeen = operandSeen = false;
        } else if (c == kNot) {
            if (comparisonSeen || operandSeen)
                return {FormulaBadStructure, t.Pos(j)};
        } else if (c != u'(' && c != u')') {
            operandSeen = true;
        }
    }
    if (!comparisonSeen || !operandSeen)
        return {FormulaBadStructure, t.EndPos(0, t.size())};
    return {};
}

// One token of an arithmetic operand.
struct Token {
    enum Kind : uint8_t { Number, Call, Open, Close, Plus, Minus, Times, Divide };
    Kind kind;
    int at;             // index of its last character in the normalised text
    uint8_t function;   // Call: FnVal or FnRule
    std::string digits; // Number: digits with "." as separator
};

// The postfix program of one operand.
struct OperandProgram {
    std::vector<uint8_t> codes;
    std::vector<long double> numbers;
    std::vector<uint8_t> calls;
};

// Tag column of a tag-like number: (n div 100000) mod 10, 0 counting as 1.
int DecodeTagColumn(int n)
{
    const int column = (n / 100000) % 10;
    return column == 0 ? 1 : column;
}

// Rounds to the nearest whole number, halves to the even neighbour; empty
// when the result is not a 32-bit integer.
std::optional<int> RoundToTag(long double x)
{
    if (!(x > static_cast<long double>(INT_MIN) - 1.0L && x < static_cast<long double>(INT_MAX) + 1.0L))
        return std::nullopt;
    const int64_t r = RoundHalfEven(static_cast<double>(x));
    if (r < INT_MIN || r > INT_MAX)
        return std::nullopt;
    return static_cast<int>(r);
}

// Passes 2 and 3: splits the normalised text, computes every operand from
// left to right and runs the logical program.
class Evaluator {
public:
    Evaluator(const Normalised& t, TFormulaView* view) : t_(t), view_(view) {}

    Error Run(bool& truth)
    {
        if (!CheckSize())
            return err_;
        Logic(0, t_.size(), 0);
        if (!err_)
            RunLogic(truth);
        return err_;
    }

private:
    void Fail(uint8_t code, int pos)
    {
        if (!err_)
            err_ = {code, pos};
    }

    // Counts the programs' codes and values before anything is computed, so
    // a formula too long for the tables fails at the code that overflows.
    bool CheckSize()
    {
        int ops = 0;
        int values = 0;
        for (int j = 0; j < t_.size(); ++j) {
            const char16_t c = t_.at(j).unicode();
            if (!IsCode(c))
                continue;
            ++ops;
            if (IsComparison(c))
                values += 2;
            if (ops > kFormulaMaxLogicOps || values > kFormulaMaxOperands) {
                Fail(FormulaBadStructure, t_.Pos(j));
                return false;
            }
        }
        return true;
    }

    void EmitLogic(uint8_t op, int pos)
    {
        if (err_)
            return;
        if (static_cast<int>(logic_.size()) >= kFormulaMaxLogicOps)
            return Fail(FormulaBadStructure, pos);
        logic_.push_back(op);
    }

    bool HasCode(int b, int e) const
    {
        for (int j = b; j < e; ++j)
            if (IsCode(t_.at(j).unicode()))
                return true;
        return false;
    }

    // Pass 2 on the piece [b, e): the rightmost operator of the lowest level
    // at parenthesis depth 0 splits it.
    void Logic(int b, int e, int nesting)
    {
        if (nesting > kFormulaMaxNesting || b >= e)
            return Fail(FormulaBadStructure, t_.EndPos(b, e));

        int orAt = -1, andAt = -1, notAt = -1, comparisonAt = -1;
        bool anyCode = false;
        int depth = 0; // counted from the right end
        for (int j = e - 1; j >= b; --j) {
            const char16_t c = t_.at(j).unicode();
            if (c == u')') {
                ++depth;
            } else if (c == u'(') {
                --depth;
            } else if (IsCode(c)) {
                anyCode = true;
                if (depth != 0)
                    continue;
                if (c == kOr && orAt < 0)
                    orAt = j;
                else if (c == kAnd && andAt < 0)
                    andAt = j;
                else if (c == kNot && notAt < 0)
                    notAt = j;
                else if (IsComparison(c) && comparisonAt < 0)
                    comparisonAt = j;
            }
        }

        if (orAt >= 0 || andAt >= 0) {
            const int at = orAt >= 0 ? orAt : andAt;
            Logic(b, at, nesting + 1);
            if (!err_)
                Logic(at + 1, e, nesting + 1);
            EmitLogic(orAt >= 0 ? OpOr : OpAnd, t_.Pos(at));
        } else if (notAt >= 0) {
            // Every NOT of a run negates: НЕ НЕ 5>3 is 5>3.
            int first = notAt;
            while (first > b && t_.at(first - 1) == QChar(kNot))
                --first;
            // Only an unmatched "(" can stand before the run.
            if (first != b)
                return Fail(FormulaParentheses, t_.EndPos(b, e));
            Logic(notAt + 1, e, nesting + 1);
            for (int j = first; j <= notAt; ++j)
                EmitLogic(OpNot, t_.Pos(j));
        } else if (comparisonAt >= 0) {
            // Both sides must be plain arithmetic: a logical group on one side,
            // as in (VAL(1)>0 ИЛИ VAL(2))>0, has no number to compare.
            if (HasCode(b, comparisonAt))
                return Fail(FormulaBadStructure, t_.EndPos(b, comparisonAt));
            Operand(b, comparisonAt);
            if (err_)
                return;
            if (HasCode(comparisonAt + 1, e))
                return Fail(FormulaBadStructure, t_.EndPos(comparisonAt + 1, e));
            Operand(comparisonAt + 1, e);
            EmitLogic(ComparisonOp(t_.at(comparisonAt).unicode()), t_.Pos(comparisonAt));
        } else if (anyCode && e - b >= 2 && t_.at(b) == u'(' && t_.at(e - 1) == u')') {
            Logic(b + 1, e - 1, nesting + 1);
        } else {
            Fail(FormulaBadStructure, t_.EndPos(b, e));
        }
    }

    static uint8_t ComparisonOp(char16_t c)
    {
        switch (c) {
        case u'>': return OpGreater;
        case u'<': return OpLess;
        case u'=': return OpEqual;
        case kLessEqual: return OpLessEqual;
        case kGreaterEqual: return OpGreaterEqual;
        default: return OpNotEqual;
        }
    }

    // Pass 3 on the arithmetic operand [b, e): check, build, run; the value
    // goes to the value table.
    void Operand(int b, int e)
    {
        std::vector<Token> tokens;
        if (!Tokenise(b, e, tokens))
            return;
        OperandProgram program;
        size_t k = 0;
        if (!Expression(tokens, k, program))
            return;
        if (k != tokens.size())
            return Fail(FormulaBadStructure, t_.Pos(tokens[k].at));
        long double value = 0;
        if (!RunOperand(program, value))
            return Fail(FormulaFunctionFailed, t_.StartPos(b));
        if (static_cast<int>(values_.size()) >= kFormulaMaxOperands)
            return Fail(FormulaBadStructure, t_.EndPos(b, e));
        values_.push_back(value);
    }

    // Checks the operand character by character and cuts it into tokens.
    // A token stream that passes is well formed: operands and operators
    // alternate, a sign "-" stands only at the start or after "(", and the
    // parentheses match.
    bool Tokenise(int b, int e, std::vector<Token>& tokens)
    {
        enum class Prev { Start, Open, Operator, Number, Name, Close };
        Prev prev = Prev::Start;
        int depth = 0;
        bool separator = false;
        QString name;
        int nameLast = b;
        std::string digits;
        int numberLast = b;

        auto functionOf = [](const QString& n) -> int {
            if (n == QLatin1StringView("VAL"))
                return FnVal;
            if (n == QLatin1StringView("RULE"))
                return FnRule;
            return -1;
        };
        // A name followed by "(": the call opens.
        auto openCall = [&]() -> bool {
            const int f = functionOf(name);
            if (f < 0)
                return false;
            tokens.push_back({Token::Call, nameLast, static_cast<uint8_t>(f), {}});
            return true;
        };
        // A name not followed by "(" is a call with an empty argument.
        auto emptyCall = [&]() -> bool {
            if (!openCall())
                return false;
            tokens.push_back({Token::Open, nameLast, 0, {}});
            tokens.push_back({Token::Close, nameLast, 0, {}});
            return true;
        };
        auto endNumber = [&] {
            if (digits.back() == '.')
                digits += '0';
            tokens.push_back({Token::Number, numberLast, 0, std::move(digits)});
            digits.clear();
        };
        auto operandMayStart = [&] {
            return prev == Prev::Start || prev == Prev::Open || prev == Prev::Operator;
        };

        for (int j = b; j < e; ++j) {
            const char16_t c = t_.at(j).unicode();
            uint8_t code = 0;
            if (c == u'(') {
                if (prev == Prev::Number || prev == Prev::Close)
                    code = FormulaMissingOperator; // 5(  (1)(2)  VAL(1)(2)
                else if (prev == Prev::Name && !openCall())
                    code = FormulaUnknownFunction;
                if (++depth > kFormulaMaxNesting)
                    code = FormulaBadStructure;
                tokens.push_back({Token::Open, j, 0, {}});
                prev = Prev::Open;
            } else if (c == u')') {
                if (prev == Prev::Name && !emptyCall())
                    code = FormulaUnknownFunction;
                if (prev == Prev::Number)
                    endNumber();
                if (--depth < 0)
                    code = FormulaParentheses;
                if (prev == Prev::Operator)
                    code = FormulaMissingNumber;
                tokens.push_back({Token::Close, j, 0, {}});
                prev = Prev::Close;
            } else if (c == u'.' || c == u',') {
                if (prev == Prev::Name) {
                    code = FormulaUnknownFunction;
                } else if (prev == Prev::Number) {
                    if (separator)
                        code = FormulaBadNumber;
                    digits += '.';
                } else if (prev == Prev::Close) {
                    code = FormulaMissingOperator;
                } else {
                    digits = "0.";
                    prev = Prev::Number;
                }
                separator = true;
                numberLast = j;
            } else if (c == u'+' || c == u'-' || c == u'*' || c == u'/') {
                if ((prev == Prev::Start || prev == Prev::Open) && c != u'-')
                    code = FormulaMissingNumber;
                if (prev == Prev::Name && !emptyCall())
                    code = FormulaUnknownFunction;
                if (prev == Prev::Operator)
                    code = FormulaMissingNumber;
                if (prev == Prev::Number)
                    endNumber();
                const Token::Kind kind = c == u'+' ? Token::Plus
                    : c == u'-'                    ? Token::Minus
                    : c == u'*'                    ? Token::Times
                                                   : Token::Divide;
                tokens.push_back({kind, j, 0, {}});
                prev = Prev::Operator;
            } else if (IsDigit(c)) {
                if (prev == Prev::Name) {
                    name += QChar(c);
                    nameLast = j;
                } else if (prev == Prev::Number) {
                    digits += static_cast<char>(c);
                    numberLast = j;
                } else if (!operandMayStart()) {
                    code = FormulaMissingOperator; // (1)2
                } else {
                    digits.assign(1, static_cast<char>(c));
                    separator = false;
                    numberLast = j;
                    prev = Prev::Number;
                }
            } else {
                if (prev == Prev::Name) {
                    name += QChar(c);
                    nameLast = j;
                } else if (!operandMayStart()) {
                    code = FormulaMissingOperator; // 5VAL(1)  VAL(1)VAL(2)
                } else {
                    name = QChar(c);
                    nameLast = j;
                    prev = Prev::Name;
                }
            }
            if (code) {
                Fail(code, t_.Pos(j));
                return false;
            }
        }

        uint8_t code = 0;
        if (prev == Prev::Name && !emptyCall())
            code = FormulaUnknownFunction;
        if (prev == Prev::Number)
            endNumber();
        if (prev == Prev::Operator)
            code = FormulaMissingNumber;
        if (!code && depth != 0)
            code = FormulaParentheses;
        if (code) {
            Fail(code, t_.EndPos(b, e));
            return false;
        }
        return true;
    }

    // Program building by recursive descent over a well-formed token stream:
    // sums of products, grouped to the left; a leading "-" subtracts from 0,
    // and an empty expression (VAL(), VAL alone, "()") is 0.
    bool Emit(OperandProgram& p, uint8_t code, int at)
    {
        if (static_cast<int>(p.codes.size()) >= kFormulaMaxOperandOps) {
            Fail(FormulaBadStructure, t_.Pos(at));
            return false;
        }
        p.codes.push_back(code);
        return true;
    }

    bool PushNumber(OperandProgram& p, long double value, int at)
    {
        if (static_cast<int>(p.numbers.size()) >= kFormulaMaxOperandNumbers) {
            Fail(FormulaBadStructure, t_.Pos(at));
            return false;
        }
        p.numbers.push_back(value);
        return Emit(p, OpPush, at);
    }

    bool Expression(const std::vector<Token>& tokens, size_t& k, OperandProgram& p)
    {
        const int here = k < tokens.size() ? tokens[k].at : (tokens.empty() ? 0 : tokens.back().at);
        if (k == tokens.size() || tokens[k].kind == Token::Close) {
            if (tokens.empty())
                return PushEmptyOperand(p);
            return PushNumber(p, 0, here);
        }
        if (tokens[k].kind == Token::Minus) {
            if (!PushNumber(p, 0, here))
                return false;
        } else if (!Term(tokens, k, p)) {
            return false;
        }
        while (k < tokens.size() && (tokens[k].kind == Token::Plus || tokens[k].kind == Token::Minus)) {
            const Token& op = tokens[k++];
            if (!Term(tokens, k, p))
                return false;
            if (!Emit(p, op.kind == Token::Plus ? OpAdd : OpSubtract, op.at))
                return false;
        }
        return true;
    }

    // An operand with no characters at all counts as 0.
    bool PushEmptyOperand(OperandProgram& p)
    {
        p.numbers.push_back(0);
        p.codes.push_back(OpPush);
        return true;
    }

    bool Term(const std::vector<Token>& tokens, size_t& k, OperandProgram& p)
    {
        if (!Factor(tokens, k, p))
            return false;
        while (k < tokens.size() && (tokens[k].kind == Token::Times || tokens[k].kind == Token::Divide)) {
            const Token& op = tokens[k++];
            if (!Factor(tokens, k, p))
                return false;
            if (!Emit(p, op.kind == Token::Times ? OpMultiply : OpDivide, op.at))
                return false;
        }
        return true;
    }

    bool Factor(const std::vector<Token>& tokens, size_t& k, OperandProgram& p)
    {
        if (k >= tokens.size()) {
            Fail(FormulaMissingNumber, tokens.empty() ? 0 : t_.Pos(tokens.back().at));
            return false;
        }
        const Token& tok = tokens[k++];
        switch (tok.kind) {
        case Token::Number:
            return PushNumberText(p, tok);
        case Token::Call:
            if (!Group(tokens, k, p, tok.at))
                return false;
            if (static_cast<int>(p.calls.size()) >= kFormulaMaxOperandCalls) {
                Fail(FormulaBadStructure, t_.Pos(tok.at));
                return false;
            }
            p.calls.push_back(tok.function);
            return Emit(p, OpCall, tok.at);
        case Token::Open:
            --k;
            return Group(tokens, k, p, tok.at);
        default:
            Fail(FormulaMissingNumber, t_.Pos(tok.at));
            return false;
        }
    }

    // "(" expression ")".
    bool Group(const std::vector<Token>& tokens, size_t& k, OperandProgram& p, int at)
    {
        if (k >= tokens.size() || tokens[k].kind != Token::Open) {
            Fail(FormulaParentheses, t_.Pos(at));
            return false;
        }
        ++k;
        if (!Expression(tokens, k, p))
            return false;
        if (k >= tokens.size() || tokens[k].kind != Token::Close) {
            Fail(FormulaParentheses, t_.Pos(at));
            return false;
        }
        ++k;
        return true;
    }

    bool PushNumberText(OperandProgram& p, const Token& tok)
    {
        const std::string& s = tok.digits;
        long double value = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
        if (ec == std::errc::result_out_of_range && s.find_first_not_of("0.") != std::string::npos
            && s.find_first_not_of('0') == s.find('.')) {
            value = 0; // so many leading zeros after the separator that nothing is left
        } else if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
            Fail(FormulaBadNumber, t_.Pos(tok.at));
            return false;
        }
        return PushNumber(p, value, tok.at);
    }

    // Runs an operand's program; false when a division by zero, an overflow
    // or a function fails.
    bool RunOperand(const OperandProgram& p, long double& result)
    {
        std::vector<long double> stack;
        stack.reserve(p.codes.size());
        size_t number = 0;
        size_t call = 0;
        for (uint8_t code : p.codes) {
            if (code == OpPush) {
                stack.push_back(p.numbers[number++]);
                continue;
            }
            if (stack.empty() || (code != OpCall && stack.size() < 2))
                return false;
            if (code == OpCall) {
                const std::optional<long double> r = CallFunction(p.calls[call++], stack.back());
                if (!r)
                    return false;
                stack.back() = *r;
                continue;
            }
            const long double right = stack.back();
            stack.pop_back();
            long double& left = stack.back();
            switch (code) {
            case OpSubtract: left -= right; break;
            case OpAdd: left += right; break;
            case OpMultiply: left *= right; break;
            default:
                if (right == 0)
                    return false;
                left /= right;
                break;
            }
            if (!std::isfinite(left))
                return false;
        }
        if (stack.size() != 1)
            return false;
        result = stack.back();
        return true;
    }

    std::optional<long double> CallFunction(uint8_t function, long double argument)
    {
        if (!view_)
            return std::nullopt;
        const std::optional<int> n = RoundToTag(argument);
        if (!n)
            return std::nullopt;
        if (function == FnVal) {
            const std::optional<double> v = view_->StateCellValue(DecodeTagColumn(*n), view_->TagParam(*n));
            if (!v || !std::isfinite(*v))
                return std::nullopt;
            return static_cast<long double>(*v);
        }
        if (*n < 1 || *n > kFormulaRuleCount)
            return std::nullopt;
        const std::optional<int> state = view_->RuleResult(*n);
        if (!state)
            return std::nullopt;
        return static_cast<long double>(*state);
    }

    void RunLogic(bool& truth)
    {
        std::vector<bool> stack;
        size_t value = 0;
        const int end = t_.EndPos(0, t_.size());
        for (uint8_t op : logic_) {
            if (op >= OpGreater) {
                if (value + 2 > values_.size())
                    return Fail(FormulaBadStructure, end);
                const long double a = values_[value];
                const long double b = values_[value + 1];
                value += 2;
                bool r = false;
                switch (op) {
                case OpGreater: r = a > b; break;
                case OpLess: r = a < b; break;
                case OpEqual: r = a == b; break;
                case OpLessEqual: r = a <= b; break;
                case OpGreaterEqual: r = a >= b; break;
                default: r = a != b; break;
                }
                stack.push_back(r);
            } else if (op == OpNot) {
                if (stack.empty())
                    return Fail(FormulaBadStructure, end);
                stack.back() = !stack.back();
            } else {
                if (stack.size() < 2)
                    return Fail(FormulaBadStructure, end);
                const bool right = stack.back();
                stack.pop_back();
                stack.back() = op == OpAnd ? (stack.back() && right) : (stack.back() || right);
            }
        }
        if (stack.size() != 1 || value != values_.size())
            return Fail(FormulaBadStructure, end);
        truth = stack.front();
    }

    const Normalised& t_;
    TFormulaView* view_;
    std::vector<uint8_t> logic_;
    std::vector<long double> values_;
    Error err_;
};

// The index in text of its p-th typed character, or the text's length when it
// has fewer; 0 stays 0.
int TextIndexOfTyped(const QString& text, int p)
{
    if (p <= 0)
        return 0;
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (IsTyped(text[i]) && ++count == p)
            return i + 1;
    }
    return static_cast<int>(text.size());
}

} // namespace

uint8_t TFormula::Evaluate(const QString& text, TFormulaView* view)
{
    FView = view;
    if (text.isEmpty())
        return 0;
    try {
        Parse(text);
    } catch (...) {
        FResult = 0;
        FErrorCode = FormulaBadChar;
        FErrorPos = 0;
        return 0;
    }
    return FResult == 1 ? 2 : 1;
}

void TFormula::Parse(const QString& text)
{
    FText = text;
    FResult = 0;
    FErrorCode = FormulaOk;
    FErrorPos = 0;

    Normalised normalised;
    Error err = Normalise(text, normalised);
    if (!err)
        err = CheckStructure(normalised);
    bool truth = false;
    if (!err)
        err = Evaluator(normalised, FView).Run(truth);
    if (err) {
        FErrorCode = err.code;
        FErrorPos = TextIndexOfTyped(text, err.pos);
        return;
    }
    FResult = truth ? 1 : 0;
}

QString TFormula::ErrorText() const
{
    if (FErrorCode == FormulaOk)
        return {};
    QString head = FText.left(FErrorPos);
    head.remove(u'\r');
    head.remove(u'\n');
    return head + QLatin1StringView(" ?") + Msg(kMsgErrorBase + FErrorCode);
}

TFormula& Formula()
{
    static TFormula instance;
    return instance;
}

} // namespace vz
