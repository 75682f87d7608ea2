#include "xmleditor/ui/ui_dialogs.h"

#include "platform/text/cp1251.h"
#include "xmleditor/core/definedtypes.h"
#include "xmleditor/xml/saxparser.h"
#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/ui/ui_possaver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vz::qxed {

QString CapitalizeFirst(const QString& text)
{
    QString s = AnsiLowerCase(text);
    if (!s.isEmpty() && s[0].unicode() < 128 && s[0].isLetter())
        s[0] = s[0].toUpper();
    return s;
}

QString FileTypeLabel(const QString& extension, const QString& description)
{
    QString label = description.trimmed();
    if (label.isEmpty())
        label = CapitalizeFirst(extension) + QStringLiteral(" File");
    if (!label.contains(u'.' + extension))
        label += QStringLiteral(" (*.") + extension.toLower() + u')';
    return label;
}

TNewAsForm::TNewAsForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewAsForm"));
    setWindowTitle(QStringLiteral("New..."));
    new TEPosSaver(this, QStringLiteral("FromNewType"));
    mList = new QTreeWidget(this);
    mList->setObjectName(QStringLiteral("DefaultExtensionsList"));
    mList->setHeaderLabels({QStringLiteral("File Type")});
    mList->setRootIsDecorated(false);
    const TDefinedExtensionList& types = DefinedExtensions();
    for (int i = 0; i < types.Count(); ++i) {
        const TDefinedExtension* t = types.GetItem(i);
        new QTreeWidgetItem(mList, QStringList{FileTypeLabel(t->Extension(), t->Description())});
    }
    connect(mList, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mList);
    layout->addWidget(buttons);
}

int TNewAsForm::ChosenIndex() const
{
    QTreeWidgetItem* item = mList->currentItem();
    return item ? mList->indexOfTopLevelItem(item) : -1;
}

TGotoForm::TGotoForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GotoForm"));
    setWindowTitle(QStringLiteral("Go to..."));
    new TEPosSaver(this, QStringLiteral("GotoDialog"));
    mLine = new QSpinBox(this);
    mLine->setObjectName(QStringLiteral("LineSpinEdit"));
    mLine->setRange(1, 99999999);
    mLine->setValue(1);
    mColumn = new QSpinBox(this);
    mColumn->setObjectName(QStringLiteral("ColumnSpinEdit"));
    mColumn->setRange(0, 99999999);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Line no:"), mLine);
    form->addRow(QStringLiteral("Column no:"), mColumn);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TGotoForm::SetPosition(int line, int column)
{
    mLine->setValue(line);
    mColumn->setValue(column);
}

int TGotoForm::Line() const { return mLine->value(); }
int TGotoForm::Column() const { return mColumn->value(); }

TModifiedFilesForm::TModifiedFilesForm(const QStringList& names, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ModifiedFilesForm"));
    setWindowTitle(QStringLiteral("Modified Files"));
    setMinimumSize(328, 234);
    auto* text = new QLabel(QStringLiteral("These files have been modified. Mark ones that you want to save."), this);
    text->setWordWrap(true);
    mList = new QListWidget(this);
    mList->setObjectName(QStringLiteral("ModifiedFilesTree"));
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, mList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    auto* all = new QToolButton(this);
    all->setToolTip(QStringLiteral("Select all"));
    all->setText(QStringLiteral("+"));
    auto* none = new QToolButton(this);
    none->setToolTip(QStringLiteral("Unselect all"));
    none->setText(QStringLiteral("-"));
    const auto mark = [this](Qt::CheckState s) {
        for (int i = 0; i < mList->count(); ++i)
            mList->item(i)->setCheckState(s);
    };
    connect(all, &QToolButton::clicked, this, [mark] { mark(Qt::Checked); });
    connect(none, &QToolButton::clicked, this, [mark] { mark(Qt::Unchecked); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(all);
    row->addWidget(none);
    row->addStretch(1);
    row->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(mList, 1);
    layout->addLayout(row);
}

QStringList TModifiedFilesForm::CheckedNames() const
{
    QStringList out;
    for (int i = 0; i < mList->count(); ++i)
        if (mList->item(i)->checkState() == Qt::Checked)
            out.append(mList->item(i)->text());
    return out;
}

TFindReplaceForm::TFindReplaceForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindReplaceForm"));
    setWindowTitle(QStringLiteral("Find & Replace Text"));
    new TEPosSaver(this, QStringLiteral("FindDialog"));
    setMinimumSize(400, 300);
    mTabs = new QTabBar(this);
    mTabs->setObjectName(QStringLiteral("Tabset"));
    mTabs->addTab(QStringLiteral("Find"));
    mTabs->addTab(QStringLiteral("Replace"));
    mTabs->addTab(QStringLiteral("Find in files"));
    mFind = new QLineEdit(this);
    mFind->setObjectName(QStringLiteral("FindMemo"));
    mReplace = new QLineEdit(this);
    mReplace->setObjectName(QStringLiteral("ReplaceMemo"));
    mReplaceLabel = new QLabel(QStringLiteral("&Replace with:"), this);
    mReplaceLabel->setBuddy(mReplace);
    auto* findLabel = new QLabel(QStringLiteral("&Text to find:"), this);
    findLabel->setBuddy(mFind);

    mFindPage = new QWidget(this);
    mDirection = new QComboBox(mFindPage);
    mDirection->setObjectName(QStringLiteral("DirectionPickEdit"));
    mDirection->addItems({QStringLiteral("All"), QStringLiteral("Up"), QStringLiteral("Down")});
    mCase = new QCheckBox(QStringLiteral("Cas&e sensitive"), mFindPage);
    mCase->setObjectName(QStringLiteral("CaseCheck"));
    mWhole = new QCheckBox(QStringLiteral("W&hole words only"), mFindPage);
    mWhole->setObjectName(QStringLiteral("WholeCheck"));
    mPrompt = new QCheckBox(QStringLiteral("Pr&ompt on replace"), mFindPage);
    mPrompt->setObjectName(QStringLiteral("PromptCheck"));
    auto* findForm = new QFormLayout(mFindPage);
    findForm->addRow(QStringLiteral("&Search:"), mDirection);
    findForm->addRow(mCase);
    findForm->addRow(mWhole);
    findForm->addRow(mPrompt);

    mFilesPage = new QWidget(this);
    mFileCase = new QCheckBox(QStringLiteral("Cas&e sensitive"), mFilesPage);
    mFileCase->setObjectName(QStringLiteral("FileCaseCheck"));
    mPattern = new QLineEdit(QStringLiteral("*.xml; *.xsl; *.qx*"), mFilesPage);
    mPattern->setObjectName(QStringLiteral("PatternEdit"));
    mFolder = new QLineEdit(mFilesPage);
    mFolder->setObjectName(QStringLiteral("DirectoryButtonEdit"));
    mSubdirs = new QCheckBox(QStringLiteral("Incl&ude subdirectories"), mFilesPage);
    mSubdirs->setObjectName(QStringLiteral("SubdirectoriesCheck"));
    mSubdirs->setChecked(true);
    auto* filesForm = new QFormLayout(mFilesPage);
    filesForm->addRow(mFileCase);
    filesForm->addRow(QStringLiteral("&Pattern:"), mPattern);
    filesForm->addRow(QStringLiteral("Search i&n:"), mFolder);
    filesForm->addRow(mSubdirs);
    // The two case boxes mirror each other.
    connect(mCase, &QCheckBox::clicked, mFileCase, &QCheckBox::setChecked);
    connect(mFileCase, &QCheckBox::clicked, mCase, &QCheckBox::setChecked);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    mOk = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(mTabs, &QTabBar::currentChanged, this, &TFindReplaceForm::TabChanged);
    connect(mFind, &QLineEdit::textChanged, this, &TFindReplaceForm::UpdateOk);

    auto* grid = new QGridLayout;
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(mFind, 0, 1);
    grid->addWidget(mReplaceLabel, 1, 0);
    grid->addWidget(mReplace, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mTabs);
    layout->addLayout(grid);
    layout->addWidget(mFindPage);
    layout->addWidget(mFilesPage);
    layout->addStretch(1);
    layout->addWidget(buttons);
    TabChanged(0);
}

void TFindReplaceForm::TabChanged(int index)
{
    const bool replace = index == 1;
    mReplace->setVisible(replace);
    mReplaceLabel->setVisible(replace);
    mPrompt->setVisible(replace);
    mFindPage->setVisible(index != 2);
    mFilesPage->setVisible(index == 2);
    UpdateOk();
}

void TFindReplaceForm::UpdateOk()
{
    mOk->setEnabled(mTabs->currentIndex() == 2 || !mFind->text().isEmpty());
}

void TFindReplaceForm::SetMode(int mode)
{
    mode = std::clamp(mode, 0, 2);
    mTabs->setTabVisible(0, mode != 2);
    mTabs->setTabVisible(1, mode != 2);
    mTabs->setTabVisible(2, mode == 2);
    mTabs->setCurrentIndex(mode);
    if (mode == 2 && mFolder->text().isEmpty())
        mFolder->setText(QDir::currentPath());
    TabChanged(mode);
}

void TFindReplaceForm::SetRequest(const FindRequest& r)
{
    mFind->setText(r.findText);
    mReplace->setText(r.replaceText);
    mDirection->setCurrentIndex(r.wholeText ? 0 : r.forward ? 2 : 1);
    mCase->setChecked(r.caseSensitive);
    mFileCase->setChecked(r.caseSensitive);
    mWhole->setChecked(r.wholeWords);
    mPrompt->setChecked(r.prompt);
    mPattern->setText(r.pattern);
    if (!r.folder.isEmpty())
        mFolder->setText(r.folder);
    mSubdirs->setChecked(r.subfolders);
}

FindRequest TFindReplaceForm::Request() const
{
    FindRequest r;
    r.mode = mTabs->currentIndex() == 1 ? 1 : mTabs->currentIndex() == 2 ? 2 : 0;
    // The find field holds one line only.
    r.findText = mFind->text().section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
    r.replaceText = mReplace->isVisible() || r.mode == 1 ? mReplace->text() : QString();
    r.wholeText = mDirection->currentIndex() == 0;
    r.forward = mDirection->currentIndex() != 1;
    r.caseSensitive = mCase->isChecked() || mFileCase->isChecked();
    r.wholeWords = mWhole->isChecked();
    r.prompt = mPrompt->isChecked();
    r.pattern = mPattern->text();
    r.folder = mFolder->text();
    r.subfolders = mSubdirs->isChecked();
    return r;
}

TOptionsForm::TOptionsForm(const EditorSettings& settings, const QString& settingsFile, QWidget* parent)
    : QDialog(parent), mSettings(settings), mSettingsFile(settingsFile)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QStringLiteral("Options..."));
    new TEPosSaver(this, QStringLiteral("OptionsDialog"));
    mFont = new QComboBox(this);
    mFont->addItems(QFontDatabase::families());
    mFont->setCurrentText(settings.FontName);
    mSize = new QComboBox(this);
    for (const int s : kEditorFontSizes)
        mSize->addItem(QString::number(s), s);
    mSize->setCurrentText(QString::number(settings.FontSize));
    mBlockIndent = new QSpinBox(this);
    mBlockIndent->setRange(1, 20);
    mBlockIndent->setValue(settings.BlockIndent);
    mTabStops = new QSpinBox(this);
    mTabStops->setRange(1, 20);
    mTabStops->setValue(settings.TabStops);
    mInform = new QCheckBox(QStringLiteral("Inform if typed encoding does not match saved encoding"), this);
    mInform->setChecked(settings.InformUnmatchingEncoding);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Font:"), mFont);
    form->addRow(QStringLiteral("Size:"), mSize);
    form->addRow(QStringLiteral("Block indent:"), mBlockIndent);
    form->addRow(QStringLiteral("Tab stops:"), mTabStops);
    form->addRow(mInform);
    for (int bit = 0; bit < 15; ++bit) {
        mBits[bit] = new QCheckBox(OptionKey(bit), this);
        mBits[bit]->setChecked((settings.Options >> bit) & 1u);
        form->addRow(mBits[bit]);
    }
    auto* general = new QWidget(this);
    general->setLayout(form);

    // XML Types: the built-in types come first and stay.
    auto* typesPage = new QWidget(this);
    mTypes = new QTreeWidget(typesPage);
    mTypes->setObjectName(QStringLiteral("XmlTypesList"));
    mTypes->setColumnCount(4);
    mTypes->setHeaderLabels({QStringLiteral("Extension"), QStringLiteral("Description"),
                             QStringLiteral("Default Encoding"), QStringLiteral("Is Locked")});
    mTypes->setColumnHidden(3, true);
    mTypes->setRootIsDecorated(false);
    static const char* const locked[][3] = {
        {"xml", "XML File (*.xml)", "utf-8"},
        {"qxpr", "Velmora Project File (*.qxpr)", "utf-16"},
        {"qxpa", "Velmora Page File (*.qxpa)", "utf-16"},
        {"qxco", "Velmora Component File (*.qxco)", "utf-16"},
        {"qxel", "Velmora Element File (*.qxel)", "utf-16"},
    };
    for (const auto& row : locked)
        new QTreeWidgetItem(mTypes, {QString::fromLatin1(row[0]), QString::fromLatin1(row[1]),
                                     QString::fromLatin1(row[2]), QStringLiteral("*")});
    const TDefinedExtensionList& types = DefinedExtensions();
    for (int i = 0; i < types.Count(); ++i) {
        const TDefinedExtension* t = types.GetItem(i);
        if (!IsValidExtension(t->Extension()))
            continue;
        const int r = FindTypeRow(t->Extension());
        QTreeWidgetItem* item = r >= 0 ? mTypes->topLevelItem(r) : new QTreeWidgetItem(mTypes);
        item->setText(0, t->Extension());
        item->setText(1, t->Description());
        item->setText(2, t->Encoding().isEmpty() ? QStringLiteral("None") : t->Encoding());
    }
    mExtEdit = new QLineEdit(typesPage);
    mExtEdit->setObjectName(QStringLiteral("XmlExtentionEdit"));
    mExtEdit->setMaxLength(20);
    mDescEdit = new QLineEdit(typesPage);
    mDescEdit->setObjectName(QStringLiteral("DescriptionEdit"));
    mEncodingBox = new QComboBox(typesPage);
    mEncodingBox->addItem(QStringLiteral("None"));
    for (const auto& e : xml::OJsxEncodings)
        mEncodingBox->addItem(QString::fromUtf16(e.Name));
    connect(mTypes, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        mExtEdit->setText(item->text(0));
        mDescEdit->setText(item->text(1));
        mEncodingBox->setCurrentText(item->text(2));
    });
    auto* add = new QPushButton(QStringLiteral("Add"), typesPage);
    auto* overwrite = new QPushButton(QStringLiteral("Overwrite"), typesPage);
    auto* remove = new QPushButton(QStringLiteral("Delete"), typesPage);
    connect(add, &QPushButton::clicked, this,
            [this] { AddType(mExtEdit->text(), mDescEdit->text(), mEncodingBox->currentText()); });
    connect(overwrite, &QPushButton::clicked, this,
            [this] { OverwriteType(mExtEdit->text(), mDescEdit->text(), mEncodingBox->currentText()); });
    connect(remove, &QPushButton::clicked, this, [this] { DeleteType(); });
    auto* typeForm = new QFormLayout;
    typeForm->addRow(QStringLiteral("Extension:"), mExtEdit);
    typeForm->addRow(QStringLiteral("Description:"), mDescEdit);
    typeForm->addRow(QStringLiteral("Default Encoding:"), mEncodingBox);
    auto* typeButtons = new QHBoxLayout;
    typeButtons->addWidget(add);
    typeButtons->addWidget(overwrite);
    typeButtons->addWidget(remove);
    auto* typesLayout = new QVBoxLayout(typesPage);
    typesLayout->addWidget(mTypes, 1);
    typesLayout->addLayout(typeForm);
    typesLayout->addLayout(typeButtons);

    auto* pages = new QTabWidget(this);
    pages->addTab(general, QStringLiteral("General"));
    pages->addTab(typesPage, QStringLiteral("XML Types"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addWidget(buttons);
}

int TOptionsForm::FindTypeRow(const QString& extension) const
{
    for (int i = 0; i < mTypes->topLevelItemCount(); ++i)
        if (mTypes->topLevelItem(i)->text(0).trimmed().compare(extension.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TOptionsForm::AddType(const QString& extension, const QString& description, const QString& encoding)
{
    const QString ext = extension.trimmed();
    if (!IsValidExtension(ext)) {
        ShowInfoMessage(QStringLiteral("'%1' is not a valid file extension.").arg(ext));
        return false;
    }
    if (FindTypeRow(ext) >= 0) {
        ShowInfoMessage(QStringLiteral("Extension '%1' already exists.").arg(ext));
        return false;
    }
    mTypesChanged = true;
    new QTreeWidgetItem(mTypes, {ext, description, encoding, QString()});
    return true;
}

bool TOptionsForm::OverwriteType(const QString& extension, const QString& description, const QString& encoding)
{
    QTreeWidgetItem* item = mTypes->currentItem();
    if (!item)
        return false;
    const QString ext = extension.trimmed();
    if (!IsValidExtension(ext)) {
        ShowInfoMessage(QStringLiteral("'%1' is not a valid file extension.").arg(ext));
        return false;
    }
    const int existing = FindTypeRow(ext);
    if (existing >= 0 && existing != mTypes->indexOfTopLevelItem(item)) {
        ShowInfoMessage(QStringLiteral("Extension '%1' already exists.").arg(ext));
        return false;
    }
    mTypesChanged = true;
    if (item->text(3).isEmpty())
        item->setText(0, ext);
    item->setText(1, description);
    item->setText(2, encoding);
    return true;
}

bool TOptionsForm::DeleteType()
{
    QTreeWidgetItem* item = mTypes->currentItem();
    if (!item || !item->text(3).isEmpty() || item->text(0).compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return false;
    mTypesChanged = true;
    delete item;
    return true;
}

void TOptionsForm::accept()
{
    if (mTypesChanged) {
        TDefinedExtensionList& types = DefinedExtensions();
        types.Clear();
        for (int i = 0; i < mTypes->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = mTypes->topLevelItem(i);
            const QString enc = xml::IsKnownEncoding(row->text(2)) ? row->text(2) : QStringLiteral("None");
            types.Add(row->text(0).trimmed(), enc, row->text(1));
        }
        types.SetModified(true);
        SaveDefinedExtensions(types, mSettingsFile);
        types.SetModified(false);
    }
    QDialog::accept();
}

EditorSettings TOptionsForm::Result() const
{
    EditorSettings s = mSettings;
    s.FontName = mFont->currentText();
    s.FontSize = mSize->currentData().toInt();
    s.BlockIndent = mBlockIndent->value();
    s.TabStops = mTabStops->value();
    s.InformUnmatchingEncoding = mInform->isChecked();
    uint16_t o = 0;
    for (int bit = 0; bit < 15; ++bit)
        if (mBits[bit]->isChecked())
            o |= uint16_t(1u << bit);
    s.Options = o;
    return s;
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("1.2");
    auto* label = new QLabel(QStringLiteral("v%1 (Build %2)").arg(version, QStringLiteral("0.0")), this);
    label->setObjectName(QStringLiteral("VersionLabel"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Velmora Editor"), this));
    layout->addWidget(label);
    layout->addWidget(close);
}

} // namespace vz::qxed
