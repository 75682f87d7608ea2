/*
 * Lets the user choose C sources, a translation file and a coding file, then extracts texts from
 * the sources or inserts them back. ExecuteExtract and ExecuteInsert each switch the controls to
 * their mode, load the coding lists and run the dialog modally. Inside it, the action button packs
 * the widgets' contents and coding_ into a job, hands that to the free function of the same
 * purpose and accepts. The widgets themselves hold the working state: FormCreate fills them from
 * the settings and the source list, and done() writes them back however the dialog ends.
 */
#include "translator/ui/trans_vzr_ctr.h"

#include "platform/ini/ini_file.h"
#include "translator/parlex_paths.h"
#include "translator/ui/parlex_dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vz {

namespace {

// Settings section shared by FormCreate and FormClose; both must use the same name, or stored
// paths are not found again.
const QString kSection = QStringLiteral("VZRCtr");
// Filters are description and pattern pairs separated by "|", with alternative patterns inside a
// pair separated by ";".
const QString kSourceFilter = QStringLiteral("C51 files(*.c;*.h)|*.c;*.h|All files (*.*)|*.*");
const QString kLngFilter = QStringLiteral("Translated (*.lng)|*.lng|All files (*.*)|*.*");

QPushButton* MakeButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Push buttons in a QDialog are auto-default otherwise, so Enter in a path field could press
    // one and start a run.
    b->setAutoDefault(false);
    return b;
}

// Three entries give index 2. An empty box gives -1, which Qt takes as no selection, so callers
// need no check for emptiness.
void SelectLast(QComboBox* box)
{
    box->setCurrentIndex(box->count() - 1);
}

} // namespace

TTransVZRCtr::TTransVZRCtr(ParlexDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("TransVZRCtr"));
    setWindowTitle(QStringLiteral("Extracting"));

    BInsert = MakeButton(QStringLiteral("BInsert"), QStringLiteral("Insert to Code"), this);

    GroupBox1 = new QGroupBox(QStringLiteral("Translatable Files"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    Button1 = MakeButton(QStringLiteral("Button1"), QStringLiteral("Add..."), GroupBox1);
    Button2 = MakeButton(QStringLiteral("Button2"), QStringLiteral("Delete"), GroupBox1);
    auto* g1 = new QHBoxLayout(GroupBox1);
    g1->addWidget(ComboBox1, 1);
    g1->addWidget(Button1);
    g1->addWidget(Button2);

    GroupBox2 = new QGroupBox(QStringLiteral("Translation"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    ETranslateFile = new QLineEdit(GroupBox2);
    ETranslateFile->setObjectName(QStringLiteral("ETranslateFile"));
    Button3 = MakeButton(QStringLiteral("Button3"), QStringLiteral("Обзор..."), GroupBox2);
    auto* g2 = new QHBoxLayout(GroupBox2);
    g2->addWidget(ETranslateFile, 1);
    g2->addWidget(Button3);

    GroupBox3 = new QGroupBox(QStringLiteral("Имя файла подстановщика букв"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    ECodingFile = new QLineEdit(GroupBox3);
    ECodingFile->setObjectName(QStringLiteral("ECodingFile"));
    Button4 = MakeButton(QStringLiteral("Button4"), QStringLiteral("Обзор..."), GroupBox3);
    auto* g3 = new QHBoxLayout(GroupBox3);
    g3->addWidget(ECodingFile, 1);
    g3->addWidget(Button4);

    CodingList = new QComboBox(this);
    CodingList->setObjectName(QStringLiteral("CodingList"));
    ChangeList = new QComboBox(this);
    ChangeList->setObjectName(QStringLiteral("ChangeList"));
    auto* lists = new QHBoxLayout;
    lists->addWidget(CodingList, 1);
    lists->addWidget(ChangeList, 1);

    BExtract = MakeButton(QStringLiteral("BExtract"), QStringLiteral("Extract from Code"), this);
    BitBtn1 = MakeButton(QStringLiteral("BitBtn1"), QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BExtract);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);

    LProgress = new QLabel(this);
    LProgress->setObjectName(QStringLiteral("LProgress"));
    LProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BInsert);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    layout->addWidget(GroupBox3);
    layout->addLayout(lists);
    layout->addLayout(buttons);
    layout->addWidget(LProgress);

    connect(Button1, &QPushButton::clicked, this, &TTransVZRCtr::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TTransVZRCtr::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TTransVZRCtr::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TTransVZRCtr::Button4Click);
    connect(BInsert, &QPushButton::clicked, this, &TTransVZRCtr::BInsertClick);
    connect(BExtract, &QPushButton::clicked, this, &TTransVZRCtr::BExtractClick);
    // reject() also ends in done(), so Cancel keeps the edited paths and source list too; it only
    // skips the run.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    // Must stay last, because it writes into widgets created above.
    FormCreate();
}

TTransVZRCtr::~TTransVZRCtr() = default;

void TTransVZRCtr::FormCreate()
{
    const IniFile ini(ParlexSettingsPath());
    ETranslateFile->setText(ini.ReadString(kSection, QStringLiteral("Translate")));
    ECodingFile->setText(ini.ReadString(kSection, QStringLiteral("CodingFile")));
    const QStringList sources = LoadSourceList(TranslatableListPath());
    ComboBox1->addItems(sources);
    SelectLast(ComboBox1);
}

// Both stores are attempted even if the first fails. One error is shown at most: when both fail,
// the source list's message replaces that of the settings.
void TTransVZRCtr::FormClose()
{
    IniFile ini(ParlexSettingsPath());
    ini.WriteString(kSection, QStringLiteral("Translate"), ETranslateFile->text());
    ini.WriteString(kSection, QStringLiteral("CodingFile"), ECodingFile->text());
    LngResult saved;
    if (!ini.Save())
        saved = LngResult::Fail(ini.ErrorString());
    QStringList sources;
    for (int i = 0; i < ComboBox1->count(); ++i)
        sources << ComboBox1->itemText(i);
    if (LngResult r = SaveSourceList(TranslatableListPath(), sources); !r)
        saved = r;
    if (!saved)
        dialogs_.ShowError(this, saved.error);
}

// accept() and reject() both arrive here, which makes it the one place to save. Saving comes
// before the base call, so an error appears before the dialog is hidden.
void TTransVZRCtr::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TTransVZRCtr::LoadCodingLists()
{
    // The vz:: prefix is required: the member of the same name hides the free function. After a
    // failure the boxes are still refilled, from whatever coding_ then holds.
    if (LngResult r = vz::LoadCodingLists(ECodingFile->text(), coding_); !r)
        dialogs_.ShowError(this, r.error);
    CodingList->clear();
    CodingList->addItems(coding_.conversion);
    SelectLast(CodingList);
    ChangeList->clear();
    ChangeList->addItems(coding_.change);
    SelectLast(ChangeList);
}

// fileName goes both ways: it comes in as the suggested translation file and leaves as the chosen
// one, or empty if the dialog was not accepted.
void TTransVZRCtr::ExecuteExtract(QString& fileName)
{
    // Undoes what ExecuteInsert disables, since one dialog object can serve both modes in turn.
    GroupBox2->setEnabled(true);
    setWindowTitle(QStringLiteral("Extracting"));
    BInsert->setEnabled(false);
    BExtract->setEnabled(true);
    // Only an empty field takes the suggestion. With "a.lng" remembered from the settings and
    // "b.lng" passed in, "a.lng" stays.
    if (ETranslateFile->text().isEmpty())
        ETranslateFile->setText(fileName);
    // The translation file then also serves as the coding file.
    if (ECodingFile->text().isEmpty())
        ECodingFile->setText(fileName);
    // Has to follow the defaults above, as it reads the coding file's name from its field.
    LoadCodingLists();
    if (dialogs_.RunModal(this) == QDialog::Accepted)
        fileName = ETranslateFile->text();
    else
        fileName.clear();
}

// Unlike extraction, the given file always replaces the remembered one, and its group is disabled
// so that it cannot be changed here. Closing then stores this path as the remembered translation
// file.
void TTransVZRCtr::ExecuteInsert(const QString& file)
{
    setWindowTitle(QStringLiteral("Inserting"));
    BInsert->setEnabled(true);
    BExtract->setEnabled(false);
    ETranslateFile->setText(file);
    GroupBox2->setEnabled(false);
    LoadCodingLists();
    dialogs_.RunModal(this);
}

// Takes the sources in list order and a copy of the current field values. The callbacks capture
// this, so the job must not be used after the dialog is gone.
CtrSourceJob TTransVZRCtr::Job()
{
    CtrSourceJob job;
    for (int i = 0; i < ComboBox1->count(); ++i)
        job.sources << ComboBox1->itemText(i);
    job.translateFile = ETranslateFile->text();
    job.coding = coding_;
    job.message = [this](const QString& text) { dialogs_.Inform(this, text); };
    job.progress = [this](const QString& path, int line) {
        LProgress->setText(path + QStringLiteral(" Line: ") + QString::number(line));
    };
    return job;
}

LngResult TTransVZRCtr::ExtractFromCode()
{
    // Qualified because the member hides the free function. Failure is reported through Inform
    // here, whereas InsertToCode uses ShowError.
    const LngResult r = vz::ExtractFromCode(Job());
    if (!r)
        dialogs_.Inform(this, r.error);
    return r;
}

LngResult TTransVZRCtr::InsertToCode()
{
    const LngResult r = vz::InsertToCode(Job());
    if (!r)
        dialogs_.ShowError(this, r.error);
    return r;
}

void TTransVZRCtr::Button1Click()
{
    const QString file = dialogs_.OpenFile(this, kSourceFilter, QString());
    if (file.isEmpty())
        return;
    ComboBox1->addItem(file);
    SelectLast(ComboBox1);
}

void TTransVZRCtr::Button2Click()
{
    // The index is -1 when the list is empty. Only the list entry goes; the file on disk is
    // untouched. Removing the first of three entries leaves two and selects index 1.
    if (ComboBox1->currentIndex() >= 0)
        ComboBox1->removeItem(ComboBox1->currentIndex());
    SelectLast(ComboBox1);
}

void TTransVZRCtr::Button3Click()
{
    const QString file = dialogs_.OpenFile(this, kLngFilter, ETranslateFile->text());
    // An empty name means nothing was chosen, so the present path is kept.
    if (!file.isEmpty())
        ETranslateFile->setText(file);
}

void TTransVZRCtr::Button4Click()
{
    const QString file = dialogs_.OpenFile(this, kLngFilter, ECodingFile->text());
    if (file.isEmpty())
        return;
    ECodingFile->setText(file);
    // coding_ and both boxes come from the coding file, so they are reloaded for the new one
    // before a job can use them.
    LoadCodingLists();
}

// The dialog closes whether or not the run succeeded; InsertToCode has already reported a failure
// by then. accept() then saves the fields through done().
void TTransVZRCtr::BInsertClick()
{
    InsertToCode();
    accept();
}

// Accepting is what makes ExecuteExtract return the file name, so a non-empty name tells that
// extraction was started, not that it succeeded.
void TTransVZRCtr::BExtractClick()
{
    ExtractFromCode();
    accept();
}

} // namespace vz
