#pragma once
// The rule editor ("Редактор формул"): edits the message and the condition
// of one rule of a view's rule block. The operator sees the view's values
// and the other rules by name ("[Зона 1 Температура]") instead of VAL(n)
// and RULE(n); the names go back to numbers when the text is checked or
// stored.
#include <QDialog>
#include <QPointer>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolBar;

namespace vz {

class TAudit;
class TFPicCtr;

// ---- Names and numbers ----

// One name the editor shows in place of a call: the text and its number.
struct RuleName {
    QString Text;
    int Code = 0;
};
using RuleNameList = std::vector<RuleName>;

// Every call `function`(n) with n a whole number that the list holds
// becomes "[" + its text + "]". Other calls stay as they are.
QString NumbersToNames(const QString& text, const QString& function, const RuleNameList& list);
// Every "[" + text + "]" whose text the list holds (first match) becomes
// `function`(code). Other bracketed texts stay as they are.
QString NamesToNumbers(const QString& text, const QString& function, const RuleNameList& list);

// The cells of the view's state block that the view has, by name: column
// caption, a blank and the row name; code (column mod 10) x 100000 + row.
RuleNameList TermList(TFPicCtr& view);
// The messages of the rules other than `except` that have one; code = the
// rule number.
RuleNameList RuleListOf(const TAudit& audit, int except);

// ---- The form ----

class TFormulForm : public QDialog {
    Q_OBJECT
public:
    explicit TFormulForm(QWidget* parent = nullptr);

    // The view whose term list is loaded; null before the first use and
    // once that view is gone, so a new view never inherits its terms.
    QPointer<TFPicCtr> View;
    // The condition in its stored form, set by the check.
    QString FormulaText;
    RuleNameList Terms;
    RuleNameList Rules;

    // ---- Components ----
    QPlainTextEdit* FormulMemo = nullptr;
    QLineEdit* RuleTxt = nullptr;
    QListWidget* TermListBox = nullptr;
    QComboBox* RuleBox = nullptr;
    QLabel* LabelMistake = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnCancel = nullptr;
    QPushButton* Test = nullptr;
    QLineEdit* EditMessig = nullptr;
    QToolBar* ToolBar = nullptr;
    QPushButton* SB_AND = nullptr;
    QPushButton* SB_OR = nullptr;
    QPushButton* SB_NOT = nullptr;

    // Edits rule `col` of the view's rule block modally; true after OK.
    // The message is stored here; the caller stores FormulaText as the
    // condition (StoreEditedCondition).
    bool EditRule(int col, int formulaParam, TFPicCtr& view);
    // The steps of EditRule before the form shows, and after OK.
    bool Prepare(int col, int formulaParam, TFPicCtr& view);
    void StoreMessage();

    // Converts the condition back and evaluates it; true when it has no
    // error. Shows the result in LabelMistake.
    bool RunCheck();
    void BitBtnOKClick();
    void TestClick();
    // Inserts " [item] " into the active editor (message or condition).
    void TermListBoxClick(int row);
    void RuleBoxSelect(int index);
    // Inserts " caption " into the condition.
    void OperatorClick(const QString& caption);
    // The condition from or to a text file.
    bool LoadCondition(const QString& fileName);
    bool SaveCondition(const QString& fileName);
    // The message editor is the active one.
    bool MessageActive() const { return messageActive_; }
    void ActivateMessage(bool message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InsertIntoCondition(const QString& text);
    void FileOpen();
    void FileSave();
    int col_ = 0;
    int formulaParam_ = 3;
    bool messageActive_ = false;
};

// The program's one rule editor, made on first use.
TFormulForm& FormulForm();

// Runs the rule editor for rule `rule` of the view and, after OK, stores
// the condition; true when the rule changed. This is what the block table
// editor calls for the message and condition cells of a rule.
bool EditRuleCell(TFPicCtr& view, int rule, QString* error = nullptr);

} // namespace vz
