/*
 * Lets the operator edit one alarm rule in a modal dialog that shows calls as bracketed names.
 * EditRuleCell takes the shared form and calls EditRule; Prepare fills the name lists Terms and
 * Rules first, because the conversions in both directions look names up in them. OK runs RunCheck,
 * which turns the names back into numbers in FormulaText, evaluates the result against the view
 * and closes the form only when it passes. EditRule then stores the message, and EditRuleCell
 * stores FormulaText as the condition, so FormulaText counts only after an accepted check.
 */
#include "vizirad/main/rule_editor.h"

#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_guard.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/formula.h"
#include "vizirad/main/rule_block.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace vz {

namespace {

constexpr int kMsgNoErrors = 540; // "Ошибок не найдено"
constexpr int kMsgAnd = 331;
constexpr int kMsgOr = 332;
constexpr int kMsgNot = 333;
// Colours carry red in the low byte, as Paint unpacks them; the active editor gets one of these as
// its background.
constexpr int32_t kMessageActiveColor = 0xD7FFD7;
constexpr int32_t kConditionActiveColor = 0xD9FFD9;

const RuleName* FindCode(const RuleNameList& list, int code)
{
    for (const RuleName& item : list)
        if (item.Code == code)
            return &item;
    return nullptr;
}

// The comparison is exact, blanks and case included, and the first entry in list order wins when
// texts repeat.
const RuleName* FindText(const RuleNameList& list, const QString& text)
{
    for (const RuleName& item : list)
        if (item.Text == text)
            return &item;
    return nullptr;
}

// A negative colour means none: the field goes back to the application's own background. Otherwise
// the low byte is red, so 0xD7FFD7 gives red 215, green 255, blue 215.
void Paint(QWidget* w, int32_t bgr)
{
    QPalette pal = w->palette();
    if (bgr < 0)
        pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    else
        pal.setColor(QPalette::Base, QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
    w->setPalette(pal);
}

} // namespace

// ---- Names and numbers ----

QString NumbersToNames(const QString& text, const QString& function, const RuleNameList& list)
{
    // Example with code 100001 listed as "Зона 1 Температура": in "VAL(100001) > 5" the call spans
    // positions 0 to 10 and the result is "[Зона 1 Температура] > 5".
    QString s = text;
    qsizetype pos = 0;
    while (true) {
        const qsizetype at = s.indexOf(function, pos);
        if (at < 0)
            break;
        const qsizetype open = s.indexOf(QLatin1Char('('), at + function.size());
        if (open < 0)
            break;
        const qsizetype close = s.indexOf(QLatin1Char(')'), open);
        if (close < 0)
            break;
        // The argument ends at the first closing parenthesis, so only a plain number converts; in
        // "VAL((5))" the text read is "(5", which is no number, and the call stays.
        const std::optional<int> n = TryStrToInt(QStringView(s).mid(open + 1, close - open - 1));
        const RuleName* item = n ? FindCode(list, *n) : nullptr;
        if (!item) {
            pos = close + 1;
            continue;
        }
        const QString call = s.mid(at, close - at + 1);
        const QString name = QLatin1Char('[') + item->Text + QLatin1Char(']');
        // Replaces every equal call in the text at once. The closing parenthesis is part of the
        // search text, so VAL(1) leaves VAL(12) alone.
        s.replace(call, name);
        // Continues behind the inserted name, so the name just put in is not itself searched for
        // calls.
        pos = at + name.size();
    }
    return s;
}

QString NamesToNumbers(const QString& text, const QString& function, const RuleNameList& list)
{
    QString s = text;
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = s.indexOf(QLatin1Char('['), pos);
        if (open < 0)
            break;
        const qsizetype close = s.indexOf(QLatin1Char(']'), open);
        if (close < 0)
            break;
        const RuleName* item = FindText(list, s.mid(open + 1, close - open - 1));
        if (!item) {
            // Steps over the opening bracket only, not to the closing one, so a stray bracket does
            // not hide a name behind it: in "[a [b]" the text "a [b" is not found, and the next
            // pass finds "b".
            pos = open + 1;
            continue;
        }
        const QString bracketed = s.mid(open, close - open + 1);
        const QString call = function + QLatin1Char('(') + QString::number(item->Code)
                             + QLatin1Char(')');
        s.replace(bracketed, call);
        // The call may be shorter or longer than the name it replaces, so the position is counted
        // from the new text.
        pos = open + call.size();
    }
    return s;
}

RuleNameList TermList(TFPicCtr& view)
{
    RuleNameList list;
    TBlock* state = view.Blocks[0];
    if (!state)
        return list;
    for (int p = 1; p <= state->ParamCount; ++p) {
        QString name;
        // Column 0 holds the row's name.
        state->Value(kModeFormat, 0, p, name);
        for (int c = 1; c <= state->ColCount; ++c) {
            QString caption;
            view.ColumnCaption(c, p, caption);
            // Column 1 stays in the list even without a caption; its text then starts with the
            // blank, and that blank is part of the name to match.
            if (c != 1 && caption.isEmpty())
                continue;
            if (state->ParamState(c, p) == 2)
                continue;
            // Column 3, row 12 becomes 300012, the number VAL takes in the stored text.
            list.push_back({caption + QLatin1Char(' ') + name, EncodeTagColumn(c) + p});
        }
    }
    return list;
}

RuleNameList RuleListOf(const TAudit& audit, int except)
{
    RuleNameList list;
    for (int n = 1; n <= kAuditRules; ++n) {
        // The rule being edited is not offered for its own condition. Rules left out here or below
        // for lack of a message keep showing as RULE(n).
        if (n == except)
            continue;
        const QString message = audit.Rule(n).MessageName;
        if (!message.isEmpty())
            list.push_back({message, n});
    }
    return list;
}

// ---- The form ----

TFormulForm::TFormulForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormulForm"));
    setWindowTitle(QStringLiteral("Редактор формул"));

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    RuleTxt = new QLineEdit(this);
    named(RuleTxt, "RuleTxt");
    FormulMemo = new QPlainTextEdit(this);
    named(FormulMemo, "FormulMemo");
    TermListBox = new QListWidget(this);
    named(TermListBox, "TermListBox");
    RuleBox = new QComboBox(this);
    named(RuleBox, "RuleBox");
    LabelMistake = new QLabel(this);
    named(LabelMistake, "LabelMistake");
    LabelMistake->setWordWrap(true);
    // Hidden until a check fails or the operator presses the test button.
    LabelMistake->hide();
    BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
    named(BitBtnOK, "BitBtnOK");
    BitBtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    named(BitBtnCancel, "BitBtnCancel");
    Test = new QPushButton(QStringLiteral("Проверить"), this);
    named(Test, "Test");
    // Never shown: it carries the name that FileSave proposes, taken from the message or from the
    // last loaded file.
    EditMessig = new QLineEdit(this);
    named(EditMessig, "EditMessig");
    EditMessig->hide();

    // Menu and tool bar.
    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu(QStringLiteral("Файл"));
    file->addAction(QStringLiteral("Новый"));
    file->addAction(QStringLiteral("Открыть"), this, &TFormulForm::FileOpen);
    file->addAction(QStringLiteral("Сохранить"), this, &TFormulForm::FileSave);
    file->addAction(QStringLiteral("Сохранить как"), this, &TFormulForm::FileSave);
    file->addAction(QStringLiteral("Выход"), this, &QDialog::reject);
    QMenu* edit = menu->addMenu(QStringLiteral("Правка"));
    edit->addAction(QStringLiteral("Вырезать"), FormulMemo, &QPlainTextEdit::cut);
    edit->addAction(QStringLiteral("Копировать"), FormulMemo, &QPlainTextEdit::copy);
    edit->addAction(QStringLiteral("Вставить"), FormulMemo, &QPlainTextEdit::paste);
    menu->addMenu(QStringLiteral("Помощь"))->addAction(QStringLiteral("О программе"));

    ToolBar = new QToolBar(this);
    for (const char* op : {"+", "-", "*", "/", "(", ")", "=", ">", ">=", "<", "<="}) {
        auto* b = new QPushButton(QString::fromLatin1(op), ToolBar);
        b->setObjectName(QStringLiteral("SB_") + QString::fromLatin1(op));
        ToolBar->addWidget(b);
        // The button's caption is the very text inserted, so a caption must be spelled as the rule
        // language reads it.
        connect(b, &QPushButton::clicked, this, [this, b] { OperatorClick(b->text()); });
    }
    // The logical words are those the rule language reads.
    if (Msg(kMsgAnd) == QStringLiteral("И."))
        SetMsg(kMsgAnd, QStringLiteral("И"));
    SB_AND = new QPushButton(Msg(kMsgAnd), ToolBar);
    named(SB_AND, "SB_AND");
    SB_OR = new QPushButton(Msg(kMsgOr), ToolBar);
    named(SB_OR, "SB_OR");
    SB_NOT = new QPushButton(Msg(kMsgNot), ToolBar);
    named(SB_NOT, "SB_NOT");
    for (QPushButton* b : {SB_AND, SB_OR, SB_NOT}) {
        ToolBar->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { OperatorClick(b->text()); });
    }

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menu);
    layout->addWidget(ToolBar);
    layout->addWidget(new QLabel(QStringLiteral("Сообщение  : "), this));
    layout->addWidget(new QLabel(
        QStringLiteral("(Вместо [xxxx], будет подставлено цифровое значение)"), this));
    layout->addWidget(RuleTxt);
    layout->addWidget(new QLabel(QStringLiteral("Сообщение создается при условии"), this));
    auto* middle = new QHBoxLayout;
    middle->addWidget(FormulMemo, 2);
    auto* lists = new QVBoxLayout;
    lists->addWidget(new QLabel(QStringLiteral("Переменные для использования в условии"), this));
    lists->addWidget(TermListBox, 1);
    lists->addWidget(new QLabel(QStringLiteral("Правила, которые можно использовать в условии"), this));
    lists->addWidget(RuleBox);
    middle->addLayout(lists, 1);
    layout->addLayout(middle, 1);
    layout->addWidget(LabelMistake);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Test);
    buttons->addStretch(1);
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);
    layout->addLayout(buttons);
    resize(720, 480);

    connect(BitBtnOK, &QPushButton::clicked, this, &TFormulForm::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Test, &QPushButton::clicked, this, &TFormulForm::TestClick);
    connect(TermListBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { TermListBoxClick(TermListBox->row(item)); });
    connect(RuleBox, &QComboBox::activated, this, &TFormulForm::RuleBoxSelect);
    // The filter follows the focus, so a click in the list of values goes to the editor the
    // operator used last.
    RuleTxt->installEventFilter(this);
    FormulMemo->installEventFilter(this);
}

bool TFormulForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == RuleTxt)
            ActivateMessage(true);
        else if (watched == FormulMemo)
            ActivateMessage(false);
    }
    // The event is only observed; passing it on lets the editors handle their focus as usual.
    return QDialog::eventFilter(watched, event);
}

void TFormulForm::ActivateMessage(bool message)
{
    messageActive_ = message;
    Paint(RuleTxt, message ? kMessageActiveColor : -1);
    Paint(FormulMemo, message ? -1 : kConditionActiveColor);
}

bool TFormulForm::Prepare(int col, int formulaParam, TFPicCtr& view)
{
    TAudit* audit = AuditOf(view);
    // Rules are the columns of the block, so the column is the rule number, 1 to 20.
    if (!audit || col < 1 || col > kAuditRules)
        return false;
    col_ = col;
    formulaParam_ = formulaParam;
    LabelMistake->hide();
    QString colCaption;
    audit->Value(kModeFormat, col, 0, colCaption);
    setWindowTitle(view.DisplayName() + QLatin1Char(' ') + colCaption);

    // Rebuilt at each opening, because the messages that serve as names may have changed since the
    // last edit.
    Rules = RuleListOf(*audit, col);
    RuleBox->clear();
    for (const RuleName& r : Rules)
        RuleBox->addItem(r.Text, r.Code);
    // Setting the index from code does not emit activated, so filling the box inserts nothing into
    // the condition.
    RuleBox->setCurrentIndex(Rules.empty() ? -1 : 0);

    // The terms depend on the view alone and are kept while the same view is edited again.
    if (&view != View) {
        View = &view;
        Terms = TermList(view);
        TermListBox->clear();
        for (const RuleName& t : Terms)
            TermListBox->addItem(t.Text);
    }

    const TAuditRule rule = audit->Rule(col);
    // Must follow the loading of Terms. A message converts only VAL calls; a RULE call in it stays
    // as text.
    const QString message = NumbersToNames(rule.MessageName, QStringLiteral("VAL"), Terms);
    RuleTxt->setText(message);
    EditMessig->setText(message);

    // The stored text itself: the table shows nothing for a rule that is
    // not checked, or for a block without data yet.
    const QString condition = rule.Condition;
    FormulaText = condition;
    FormulMemo->setPlainText(NumbersToNames(
        NumbersToNames(condition, QStringLiteral("VAL"), Terms), QStringLiteral("RULE"), Rules));
    ActivateMessage(false);
    return true;
}

void TFormulForm::StoreMessage()
{
    TAudit* audit = View ? AuditOf(*View) : nullptr;
    if (!audit)
        return;
    // Bracketed texts that name no term are stored as typed; the message gets no check of its own.
    QString text = NamesToNumbers(RuleTxt->text(), QStringLiteral("VAL"), Terms);
    audit->Value(kModeParse, col_, kAuditMessage, text);
}

bool TFormulForm::EditRule(int col, int formulaParam, TFPicCtr& view)
{
    if (!Prepare(col, formulaParam, view))
        return false;
    // A view that closes meanwhile closes the form; nothing is stored.
    const ViewRef guard(&view);
    const QMetaObject::Connection closing =
        connect(&ViewNotices(), &ViewEvents::Closing, this, [this, &guard](TFController* v) {
            if (guard.Is(v)) {
                // Clearing View first makes the next Prepare load the terms afresh, and reject
                // ends exec with a refusal.
                View = nullptr;
                reject();
            }
        });
    const bool ok = exec() == QDialog::Accepted && guard;
    // The handler refers to the local guard, so it must be disconnected before this method
    // returns.
    disconnect(closing);
    if (ok)
        StoreMessage();
    hide();
    return ok;
}

bool TFormulForm::RunCheck()
{
    // Terms go first, so a bracketed text that both lists hold becomes a VAL call. FormulaText is
    // overwritten even when the check then fails.
    FormulaText = NamesToNumbers(
        NamesToNumbers(FormulMemo->toPlainText(), QStringLiteral("VAL"), Terms),
        QStringLiteral("RULE"), Rules);
    // An empty condition never holds; it is accepted as such (the
    // evaluator does not parse it, so its error state would be stale).
    if (FormulaText.trimmed().isEmpty()) {
        LabelMistake->setText(Msg(kMsgNoErrors));
        return true;
    }
    TFormula& formula = Formula();
    std::optional<ViewFormulaSource> source;
    if (View)
        source.emplace(*View);
    // Evaluated against the view's present values just to find errors; whether the condition holds
    // now is of no interest, so the result is dropped.
    formula.Evaluate(FormulaText, source ? &*source : nullptr);
    if (formula.ErrorCode() != FormulaOk) {
        LabelMistake->setText(formula.ErrorText());
        LabelMistake->show();
        return false;
    }
    // A condition too long for its field is refused here, before OK.
    QString tooLong;
    // Measures the converted text, because numbers, not names, are what the record's field has to
    // hold. Without a rule block this test is skipped.
    if (TAudit* audit = View ? AuditOf(*View) : nullptr;
        audit && !RuleConditionFits(*audit, col_, FormulaText, &tooLong)) {
        LabelMistake->setText(tooLong);
        LabelMistake->show();
        return false;
    }
    LabelMistake->setText(Msg(kMsgNoErrors));
    return true;
}

void TFormulForm::BitBtnOKClick()
{
    // After a failed check the form stays open with the error shown.
    if (RunCheck())
        accept();
}

void TFormulForm::TestClick()
{
    RunCheck();
    // RunCheck shows the label only for errors; here the operator also wants to see that there are
    // none.
    LabelMistake->show();
}

void TFormulForm::TermListBoxClick(int row)
{
    if (row < 0 || row >= int(Terms.size()))
        return;
    // The row indexes Terms directly, which works because Prepare fills list box and Terms in the
    // same order. The blanks keep the name apart from neighbouring words.
    const QString text = QStringLiteral(" [") + Terms[size_t(row)].Text + QStringLiteral("] ");
    if (messageActive_) {
        RuleTxt->insert(text);
        RuleTxt->setFocus();
    } else {
        InsertIntoCondition(text);
    }
}

void TFormulForm::RuleBoxSelect(int index)
{
    if (index < 0 || index >= RuleBox->count())
        return;
    // Goes to the condition even while the message is the active editor, as the operators do.
    InsertIntoCondition(QStringLiteral(" [") + RuleBox->itemText(index) + QStringLiteral("] "));
}

void TFormulForm::OperatorClick(const QString& caption)
{
    InsertIntoCondition(QLatin1Char(' ') + caption + QLatin1Char(' '));
}

void TFormulForm::InsertIntoCondition(const QString& text)
{
    // Inserts at the cursor and replaces a selection, if there is one.
    FormulMemo->insertPlainText(text);
    FormulMemo->setFocus();
}

bool TFormulForm::LoadCondition(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The text is taken as it is; names unknown to the current view stay in brackets until the
    // check reports on them.
    FormulMemo->setPlainText(FromCp1251(f.readAll()));
    QString base = ExtractFileName(fileName);
    const QString ext = ExtractFileExt(base);
    base.chop(ext.size());
    EditMessig->setText(base);
    return true;
}

bool TFormulForm::SaveCondition(const QString& fileName)
{
    QString why;
    // Writes the text as shown, with names instead of numbers, so a saved condition depends on the
    // captions and messages of the view that loads it.
    return ReplaceFile(fileName, ToCp1251(FormulMemo->toPlainText()), false, &why);
}

void TFormulForm::FileOpen()
{
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), QString(),
                                                      QStringLiteral("All Files (*)"));
    if (!file.isEmpty())
        LoadCondition(file);
}

void TFormulForm::FileSave()
{
    // The dialog asks before overwriting.
    const QString file = QFileDialog::getSaveFileName(
        this, windowTitle(), EditMessig->text() + QStringLiteral(".txt"));
    if (!file.isEmpty())
        SaveCondition(file);
}

TFormulForm& FormulForm()
{
    // The pointer turns null when the form is deleted, and the next call then makes a new one.
    // Otherwise the form and its loaded terms last from one edit to the next.
    static QPointer<TFormulForm> form;
    if (!form)
        form = new TFormulForm;
    return *form;
}

bool EditRuleCell(TFPicCtr& view, int rule, QString* error)
{
    TAudit* audit = AuditOf(view);
    if (!audit)
        return false;
    TFormulForm& form = FormulForm();
    // Also protects the use of audit below: it was fetched before the modal loop, and a view that
    // closed meanwhile makes EditRule return false.
    if (!form.EditRule(rule, kAuditCondition, view))
        return false;
    // The message is already stored at this point; the result speaks for the condition alone.
    return StoreRuleCondition(*audit, rule, form.FormulaText, error);
}

} // namespace vz
