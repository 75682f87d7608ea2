/*
 * Builds the modal dialogs of an XML editor in code: choosing a type for a new file, going to a
 * line, picking modified files to save, finding and replacing, setting options, and showing the
 * version. The smaller forms hold their state in their widgets, and the caller fills them before
 * showing and reads them back afterwards. The options form is different: it edits a private copy
 * of the settings and shows the effect in a sample editor, while file types and associations stay
 * as tree rows until the user confirms. Confirming writes those two to the shared type list and
 * the system; the settings themselves are handed back through Result. ApplyHighlightSettings is
 * the one place where settings become fonts and colours of an editor.
 */
#include "xmleditor/ui/ui_dialogs.h"

#include "platform/text/cp1251.h"
#include "xmleditor/core/definedtypes.h"
#include "xmleditor/xml/saxparser.h"
#include "xmleditor/ui/edassoc.h"
#include "xmleditor/ui/edhighlight.h"
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_highlighter.h"
#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/ui/ui_possaver.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <vector>

namespace vz::qxed {

// The whole text goes through AnsiLowerCase before the first letter is raised, so "xML" becomes
// "Xml". A first character outside ASCII is left as AnsiLowerCase returned it, and an empty text
// comes back empty.
QString CapitalizeFirst(const QString& text)
{
    QString s = AnsiLowerCase(text);
    if (!s.isEmpty() && s[0].unicode() < 128 && s[0].isLetter())
        s[0] = s[0].toUpper();
    return s;
}

// Makes a label that shows the extension. With extension "XSL" and an empty description the result
// is "Xsl File (*.xsl)"; a description such as "XML File (*.xml)" for "xml" already holds ".xml"
// and stays as it is. The search for the dotted extension is case-sensitive, while the suffix is
// written in lower case.
QString FileTypeLabel(const QString& extension, const QString& description)
{
    QString label = description.trimmed();
    if (label.isEmpty())
        label = CapitalizeFirst(extension) + QStringLiteral(" File");
    if (!label.contains(u'.' + extension))
        label += QStringLiteral(" (*.") + extension.toLower() + u')';
    return label;
}

// Rows are added in the order of DefinedExtensions() with none skipped and no sorting, so a row's
// number is also the index of its type in that list. ChosenIndex depends on this, so a filter or a
// sort here would need a stored index instead.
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

// Returns an index into DefinedExtensions(), or -1 when no row is current, which can be the case
// even after OK. The index holds as long as that list has not been changed since the dialog was
// built.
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
    // Lines count from 1 but columns from 0, so a caller that works with zero-based lines has to
    // convert the line and leave the column alone.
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

// The names start out checked, so confirming without touching the list means saving every file in
// it. The form does no saving itself; the caller takes CheckedNames once the dialog is accepted.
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
        // An item shows a check box once it has a check state, so this call is needed for the box
        // to appear as well as for its starting value.
        item->setCheckState(Qt::Checked);
    }
    auto* all = new QToolButton(this);
    all->setToolTip(QStringLiteral("Select all"));
    all->setText(QStringLiteral("+"));
    auto* none = new QToolButton(this);
    none->setToolTip(QStringLiteral("Unselect all"));
    none->setText(QStringLiteral("-"));
    // The lambda is copied into both connections below, so it goes on working after the
    // constructor has returned. It captures just the form, which is also the context object of
    // those connections.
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

// Gives the names in list order, exactly as they were passed in; a name passed twice is listed
// twice. It reads the boxes without knowing how the dialog ended, so after Cancel the caller must
// ignore the result.
QStringList TModifiedFilesForm::CheckedNames() const
{
    QStringList out;
    for (int i = 0; i < mList->count(); ++i)
        if (mList->item(i)->checkState() == Qt::Checked)
            out.append(mList->item(i)->text());
    return out;
}

// The three tabs share one find field. The tab bar has no pages of its own: TabChanged shows and
// hides the widgets below it to suit the tab. The order of construction matters, because
// TabChanged and UpdateOk touch the pages, the replace field and the OK button, so their signals
// are connected after these exist.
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
    mBrowse = new QToolButton(mFilesPage);
    mBrowse->setText(QStringLiteral("..."));
    // The folder chooser is kept as a callable member and looked up at the moment of the click, so
    // whatever it holds then is used. An empty callable behaves like a cancelled choice.
    PickFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Select folder to search in"), start,
                                                 QFileDialog::ShowDirsOnly);
    };
    connect(mBrowse, &QToolButton::clicked, this, [this] {
        const QString chosen = PickFolder ? PickFolder(mFolder->text()) : QString();
        // An empty string means that no folder was chosen, and the folder typed before is kept.
        if (!chosen.isEmpty())
            mFolder->setText(QDir::toNativeSeparators(chosen));
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(mFolder, 1);
    folderRow->addWidget(mBrowse);
    mSubdirs = new QCheckBox(QStringLiteral("Incl&ude subdirectories"), mFilesPage);
    mSubdirs->setObjectName(QStringLiteral("SubdirectoriesCheck"));
    // Present but not shown: the files are searched in their own encodings.
    mFileType = new QComboBox(mFilesPage);
    mFileType->setObjectName(QStringLiteral("FileTypePickEdit"));
    // SetRequest and Request exchange this box's row number with the encoding functions, so the
    // order of the entries is part of the contract. A new entry also needs the 0 to 4 clamp in
    // SetRequest widened.
    mFileType->addItems({QStringLiteral("Ansi"), QStringLiteral("Utf-8"), QStringLiteral("Utf-8 without BOM"),
                         QStringLiteral("Unicode"), QStringLiteral("Unicode big endian")});
    // Hidden, but still read and written, so the encoding set by SetRequest passes through the
    // dialog to Request.
    mFileType->setVisible(false);
    auto* filesForm = new QFormLayout(mFilesPage);
    filesForm->addRow(mFileCase);
    filesForm->addRow(QStringLiteral("&Pattern:"), mPattern);
    filesForm->addRow(QStringLiteral("Search i&n:"), folderRow);
    filesForm->addRow(mSubdirs);
    // The two case boxes mirror each other.
    connect(mCase, &QCheckBox::clicked, mFileCase, &QCheckBox::setChecked);
    // The clicked signal comes from the user's clicks and not from setChecked, so the two
    // connections can't set each other off in a loop. It also means that a change made in code
    // isn't mirrored, which is why SetRequest sets both boxes itself.
    connect(mFileCase, &QCheckBox::clicked, mCase, &QCheckBox::setChecked);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    mOk = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the tabs were added, because adding the first tab changes the current index
    // and would call TabChanged before there is an OK button to enable.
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
    // The fields get the key events before the dialog does. Filtering them here lets Ctrl+Tab
    // switch tabs while the user is typing, and lets a paste be cut to one line.
    for (QLineEdit* field : {mFind, mReplace})
        field->installEventFilter(this);
    // Sets the starting visibility by hand, since no signal has reached TabChanged yet.
    TabChanged(0);
}

// Moves by step, which is 1 or -1, and passes over hidden tabs. Adding n before the remainder
// keeps the index from going negative: from tab 0 of 3 with step -1 it is (0 - 1 + 3) % 3 = 2. If
// tab 2 is hidden the next turn gives 1. The loop makes at most n tries, so with one visible tab
// it comes back to that tab and stops.
void TFindReplaceForm::StepTab(int step)
{
    // Through the tabs shown, around at the ends.
    const int n = mTabs->count();
    int i = mTabs->currentIndex();
    for (int k = 0; k < n; ++k) {
        i = (i + step + n) % n;
        if (mTabs->isTabVisible(i)) {
            mTabs->setCurrentIndex(i);
            return;
        }
    }
}

void TFindReplaceForm::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier
        && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        // Qt usually reports Shift+Tab as Key_Backtab, but a Key_Tab with Shift held is taken as a
        // step back too.
        StepTab(event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier) ? -1 : 1);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returning true keeps an event from the field, and returning the base result lets it through.
// Three cases are taken over here: Ctrl+Tab, which is handed to keyPressEvent, a paste, and the
// shortcut override that comes before a Ctrl+Tab key press.
bool TFindReplaceForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier
            && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            keyPressEvent(key);
            return true;
        }
        // Shift+Insert is tested by itself because it isn't among the standard paste keys on all
        // platforms.
        const bool paste = key->matches(QKeySequence::Paste)
                           || (key->key() == Qt::Key_Insert && key->modifiers() == Qt::ShiftModifier);
        if (paste) {
            // Only the first line of the clipboard's text.
            const QString text = QGuiApplication::clipboard()->text();
            // Takes the text up to the first CR or LF, so "ab\r\ncd" pastes "ab".
            // QLineEdit::insert replaces the selection, which means that a clipboard text
            // beginning with a line break removes the selected text and puts nothing in its place.
            field->insert(text.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0));
            return true;
        }
    }
    // Qt sends this event before treating a key as a shortcut. Accepting it claims Ctrl+Tab for
    // the field, so the key arrives as an ordinary key press and reaches the branch above instead
    // of setting off a shortcut elsewhere.
    if (field && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// With the old text selected when the dialog appears, typing replaces it at once. UpdateOk runs
// here as well, so the button matches the field at the moment of showing.
void TFindReplaceForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    mFind->setFocus();
    mFind->selectAll();
    UpdateOk();
}

// Keeps what comes before the first line break, so a selection of several lines gives just its
// first line. A text that starts with a line break gives an empty field, and OK is then disabled
// outside the files tab.
void TFindReplaceForm::SetFindText(const QString& text)
{
    mFind->setText(text.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0));
}

// Tab 0 finds, 1 replaces and 2 searches files. Tabs 0 and 1 share mFindPage, so the prompt box
// inside it has to be switched separately. The method sets every visibility from the index alone,
// so calling it twice with the same index does no harm; SetMode relies on that.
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

// Searching files is allowed with an empty find text; the other two tabs need something to look
// for.
void TFindReplaceForm::UpdateOk()
{
    mOk->setEnabled(mTabs->currentIndex() == 2 || !mFind->text().isEmpty());
}

// Mode 2 offers the files tab alone, while modes 0 and 1 offer Find and Replace together and start
// on the one asked for. Modes outside 0 to 2 are pulled to the nearest, so 5 acts as 2.
void TFindReplaceForm::SetMode(int mode)
{
    mode = std::clamp(mode, 0, 2);
    mTabs->setTabVisible(0, mode != 2);
    mTabs->setTabVisible(1, mode != 2);
    mTabs->setTabVisible(2, mode == 2);
    // The index is set after the visibilities because hiding the current tab can move the current
    // index by itself.
    mTabs->setCurrentIndex(mode);
    // The working directory is a fallback for an empty field, so a folder that was typed or set
    // earlier survives a change of mode.
    if (mode == 2 && mFolder->text().isEmpty())
        mFolder->setText(QDir::currentPath());
    // setCurrentIndex sends no signal when the index stays the same, so the page is brought up to
    // date by a direct call.
    TabChanged(mode);
}

// Fills the fields but doesn't switch tabs: r.mode is not read here, so the caller has to call
// SetMode as well. An empty pattern or folder leaves the field as it was, which keeps the default
// pattern and an earlier folder.
void TFindReplaceForm::SetRequest(const FindRequest& r)
{
    SetFindText(r.findText);
    mReplace->setText(r.replaceText);
    // The box lists All, Up and Down as 0, 1 and 2. wholeText wins over forward, so a request with
    // both set shows All.
    mDirection->setCurrentIndex(r.wholeText ? 0 : r.forward ? 2 : 1);
    mCase->setChecked(r.caseSensitive);
    mFileCase->setChecked(r.caseSensitive);
    mWhole->setChecked(r.wholeWords);
    mPrompt->setChecked(r.prompt);
    if (!r.pattern.isEmpty())
        mPattern->setText(r.pattern);
    mFileType->setCurrentIndex(std::clamp(EncodingToComboIndex(r.fileEncoding), 0, 4));
    if (!r.folder.isEmpty())
        mFolder->setText(r.folder);
    mSubdirs->setChecked(r.subfolders);
}

// Reads the tab and the fields into a new request and can be used after the dialog has closed. The
// direction doesn't survive the round trip in full: All gives wholeText and forward both true, so
// a request that had wholeText set and forward false comes back with forward true.
FindRequest TFindReplaceForm::Request() const
{
    FindRequest r;
    r.mode = mTabs->currentIndex() == 1 ? 1 : mTabs->currentIndex() == 2 ? 2 : 0;
    // The find field holds one line only.
    r.findText = mFind->text().section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
    // Once the dialog is closed isVisible is false for the field, so the test on the mode is what
    // keeps the replacement text then. In the other modes with the field hidden the text is
    // dropped.
    r.replaceText = mReplace->isVisible() || r.mode == 1 ? mReplace->text() : QString();
    r.wholeText = mDirection->currentIndex() == 0;
    r.forward = mDirection->currentIndex() != 1;
    // Either box is enough. Clicks keep them alike, so the two agree except where code has set
    // just one of them.
    r.caseSensitive = mCase->isChecked() || mFileCase->isChecked();
    r.wholeWords = mWhole->isChecked();
    r.prompt = mPrompt->isChecked();
    r.pattern = mPattern->text().trimmed();
    // A pattern that is empty or only blanks becomes "*.*", so the search gets a pattern in either
    // case.
    if (r.pattern.isEmpty())
        r.pattern = QStringLiteral("*.*");
    r.fileEncoding = ComboIndexToEncoding(mFileType->currentIndex());
    r.folder = mFolder->text();
    r.subfolders = mSubdirs->isChecked();
    return r;
}

// The settings hold colours with red in the lowest byte: 0x102030 gives red 0x30, green 0x20 and
// blue 0x10. Bits above the lowest 24 are ignored.
QColor BgrColor(int bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The inverse of BgrColor: red 0x30, green 0x20 and blue 0x10 give 0x102030. Alpha is dropped, and
// an invalid colour would come out as black, so SetForeground and SetBackground turn invalid
// colours away before calling this.
int ToBgr(const QColor& color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// Serves the options sample with unsaved settings as well as any other editor that is passed in
// with its lexer. The common font is set first, and then each element puts its own colours and a
// styled copy of that font on the styles that belong to it. An element that matches no style and
// isn't DefaultText changes nothing.
void ApplyHighlightSettings(QsciScintilla* ed, TXmlHighlighter* lexer, const EditorSettings& settings)
{
    QFont font(settings.FontName, settings.FontSize);
    ed->setFont(font);
    lexer->setDefaultFont(font);
    // Each style of the highlighter shows the colours of its element.
    for (const HighlightElement& e : settings.Elements) {
        QFont styled(font);
        styled.setBold(e.bold);
        styled.setItalic(e.italic);
        styled.setUnderline(e.underline);
        styled.setStrikeOut(e.strikeout);
        // DefaultText also colours the editor itself and the lexer's defaults, which covers text
        // and empty space that no other style reaches. There is no early exit, since the same
        // section may name lexer styles too.
        if (e.section == QLatin1String("DefaultText")) {
            ed->setPaper(BgrColor(e.background));
            ed->setColor(BgrColor(e.foreground));
            lexer->setDefaultPaper(BgrColor(e.background));
            lexer->setDefaultColor(BgrColor(e.foreground));
        }
        // The search runs over every style without stopping at the first match, because several
        // styles may share one section and must then look alike.
        for (int style = 0; style < kXmlStyleCount; ++style) {
            if (e.section != QLatin1String(XmlStyleSection(style)))
                continue;
            lexer->setColor(BgrColor(e.foreground), style);
            lexer->setPaper(BgrColor(e.background), style);
            lexer->setFont(styled, style);
        }
    }
    // The gutter's two colours are stored beside the element list and not in it, so they are
    // applied separately.
    ed->setMarginsBackgroundColor(BgrColor(settings.GutterColor));
    ed->setMarginsForegroundColor(BgrColor(settings.GutterFontColor));
}

namespace {

// A page number is at once the row in mPageTree and the index in mPages. The captions and the
// addWidget calls in the TOptionsForm constructor have to keep this same order.
enum OptionsPage { opGeneral = 0, opColors = 1, opAssociations = 2, opTypes = 3 };

// The program and the type name its registrations use.
const char kAssociationProgram[] = "qxEd";
// Used twice: as the type name passed to RegisterFileType, and as the description shown for a row
// the user has just added.
const char kAssociationType[] = "qxEd File";
// The extension column also carries the icon and the check box. acCanDelete is hidden and reads
// backwards from its name: "0" marks the built-in rows that must stay, and an empty text marks a
// row that may be removed.
enum AssociationColumn { acExtension = 0, acDescription = 1, acCommand = 2, acCanDelete = 3 };

// The description shown for an encoding name: the first table row named
// so, or whose "windows-" code page name it is; the name itself when none
// is; "None" for an empty name.
QString EncodingDescription(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("None");
    // A row matches by its own name or by its code page with "windows-" in front, both without
    // regard to case. A row whose CodePage text is 1251 is thus also found as "Windows-1251".
    for (const auto& e : xml::OJsxEncodings) {
        if (name.compare(QString::fromUtf16(e.Name), Qt::CaseInsensitive) == 0
            || name.compare(QStringLiteral("windows-") + QString::fromUtf16(e.CodePage), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(e.Description);
    }
    return name;
}

} // namespace

// Builds the four pages and fills them from the settings, the shared type list and the saved extra
// extensions. Colour and font edits go straight into mSettings, the private copy. The General page
// is read back from its widgets in Result, and edits to the type tree and the association boxes
// wait for accept. Signals are largely connected after the widgets they watch have been filled, so
// that filling them doesn't look like a user's edit.
TOptionsForm::TOptionsForm(const EditorSettings& settings, const QString& settingsFile, QWidget* parent)
    : QDialog(parent), mSettings(settings), mSettingsFile(settingsFile)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QStringLiteral("Options..."));
    setMinimumSize(600, 382);
    new TEPosSaver(this, QStringLiteral("OptionsDialog"));
    // Has to come before the associations page is built, since that page adds a row for each of
    // these extensions.
    mExtraExtensions = LoadExtraExtensions(mSettingsFile);

    // ---- General
    auto* general = new QWidget(this);
    general->setObjectName(QStringLiteral("General"));
    mInform = new QCheckBox(QStringLiteral("Inform if typed encoding does not match saved encoding"), general);
    mInform->setObjectName(QStringLiteral("MatchInfromCheckBox"));
    mInform->setChecked(settings.InformUnmatchingEncoding);
    auto* bitsGrid = new QGridLayout;
    // Each option bit has its own box, and Result puts the word together again from the same bit
    // numbers. The grid is filled down the columns, eight to a column, so bit 9 lands in row 1 of
    // column 1.
    for (int bit = 0; bit < 15; ++bit) {
        mBits[bit] = new QCheckBox(OptionCaption(bit), general);
        mBits[bit]->setObjectName(OptionKey(bit) + QStringLiteral("CheckBox"));
        mBits[bit]->setChecked((settings.Options >> bit) & 1u);
        bitsGrid->addWidget(mBits[bit], bit % 8, bit / 8);
    }
    mBlockIndent = new QSpinBox(general);
    mBlockIndent->setObjectName(QStringLiteral("BlockIndentSpin"));
    // The spin box pulls a saved value outside 1 to 20 to the nearest end, and Result then returns
    // that changed value even if the user touched nothing.
    mBlockIndent->setRange(1, 20);
    mBlockIndent->setValue(settings.BlockIndent);
    mTabStops = new QSpinBox(general);
    mTabStops->setObjectName(QStringLiteral("TabStopsSpin"));
    mTabStops->setRange(1, 20);
    mTabStops->setValue(settings.TabStops);
    auto* spins = new QFormLayout;
    auto* indentLabel = new QLabel(QStringLiteral("Bl&ock Indent:"), general);
    indentLabel->setBuddy(mBlockIndent);
    auto* tabLabel = new QLabel(QStringLiteral("Tab sto&ps:"), general);
    tabLabel->setBuddy(mTabStops);
    spins->addRow(indentLabel, mBlockIndent);
    spins->addRow(tabLabel, mTabStops);
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addLayout(bitsGrid);
    generalLayout->addLayout(spins);
    generalLayout->addWidget(mInform);
    generalLayout->addStretch(1);

    // ---- Colors and Fonts
    auto* colors = new QWidget(this);
    colors->setObjectName(QStringLiteral("Colors"));
    mElements = new QListWidget(colors);
    mElements->setObjectName(QStringLiteral("ElementsTreeList"));
    // A row's number in this list is its index in kColorEntries, and SelectElement takes it as
    // such. The list must not be sorted or filtered.
    for (const ColorEntry& e : kColorEntries)
        mElements->addItem(QString::fromLatin1(e.caption));
    mFont = new QComboBox(colors);
    mFont->setObjectName(QStringLiteral("FontNameCombo"));
    mFont->setEditable(true);
    mFont->addItems(QFontDatabase::families());
    // The box is editable, so a font that isn't installed is still shown by name and kept.
    mFont->setCurrentText(settings.FontName);
    mSize = new QComboBox(colors);
    mSize->setObjectName(QStringLiteral("FontSizeCombo"));
    mSize->setEditable(true);
    for (const int s : kEditorFontSizes)
        mSize->addItem(QString::number(s));
    mSize->setCurrentText(QString::number(settings.FontSize));
    mFgSwatch = new QLabel(colors);
    mBgSwatch = new QLabel(colors);
    mFgMore = new QPushButton(QStringLiteral("More ..."), colors);
    mFgMore->setObjectName(QStringLiteral("ForegroundMore"));
    mBgMore = new QPushButton(QStringLiteral("More ..."), colors);
    mBgMore->setObjectName(QStringLiteral("BackgroundMore"));
    static const char* const styleCaptions[4] = {"Bold", "Italic", "Underline", "Strikeout"};
    auto* styleRow = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        mStyleBoxes[i] = new QCheckBox(QString::fromLatin1(styleCaptions[i]), colors);
        styleRow->addWidget(mStyleBoxes[i]);
        // toggled also fires when code changes a box, so LoadElementControls raises
        // mLoadingControls while it sets them. Without that, showing an element would write values
        // back to it.
        connect(mStyleBoxes[i], &QCheckBox::toggled, this, [this, i](bool on) { SetStyleBit(i, on); });
    }
    mSample = new QsciScintilla(colors);
    mSample->setObjectName(QStringLiteral("PlusMemo"));
    mSampleLexer = new TXmlHighlighter(mSample);
    mSample->setLexer(mSampleLexer);
    mSample->setText(ColorSampleLines().join(QStringLiteral("\r\n")));
    mSample->setReadOnly(true);
    mSample->setMarginType(0, QsciScintilla::NumberMargin);
    mSample->setMarginWidth(0, 30);
    // QScintilla reports clicks on a margin only when the margin is sensitive; the connection
    // below needs this.
    mSample->setMarginSensitivity(0, true);
    connect(mSample, &QsciScintilla::marginClicked, this, [this] { SelectElement(kGutterBackgroundEntry); });
    // In a scrolling widget the mouse events go to the viewport, so a filter on the editor itself
    // would miss the clicks on the text.
    mSample->viewport()->installEventFilter(this);
    connect(mElements, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            SelectElement(row);
    });
    connect(mFgMore, &QPushButton::clicked, this, [this] { PickColor(true); });
    connect(mBgMore, &QPushButton::clicked, this, [this] { PickColor(false); });
    connect(mSize, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        bool ok = false;
        const int size = text.trimmed().toInt(&ok);
        // A size that isn't a number, such as a half-typed or emptied field, counts as 10. Result
        // uses the same rule, so the sample and the returned settings agree.
        mSettings.FontSize = ok ? size : 10;
        RestyleSample();
    });
    connect(mFont, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        mSettings.FontName = text;
        RestyleSample();
    });
    auto* fontRow = new QFormLayout;
    fontRow->addRow(QStringLiteral("Font:"), mFont);
    fontRow->addRow(QStringLiteral("Size:"), mSize);
    auto* pickers = new QGridLayout;
    pickers->addWidget(new QLabel(QStringLiteral("Foreground:"), colors), 0, 0);
    pickers->addWidget(mFgSwatch, 0, 1);
    pickers->addWidget(mFgMore, 0, 2);
    pickers->addWidget(new QLabel(QStringLiteral("Background:"), colors), 1, 0);
    pickers->addWidget(mBgSwatch, 1, 1);
    pickers->addWidget(mBgMore, 1, 2);
    auto* colorControls = new QVBoxLayout;
    colorControls->addLayout(fontRow);
    colorControls->addLayout(pickers);
    colorControls->addLayout(styleRow);
    colorControls->addStretch(1);
    auto* colorsTop = new QHBoxLayout;
    colorsTop->addWidget(mElements);
    colorsTop->addLayout(colorControls, 1);
    auto* colorsLayout = new QVBoxLayout(colors);
    colorsLayout->addLayout(colorsTop, 1);
    colorsLayout->addWidget(mSample, 1);

    // ---- XML Types: the built-in types come first and stay.
    auto* typesPage = new QWidget(this);
    typesPage->setObjectName(QStringLiteral("XmlTypes"));
    mTypes = new QTreeWidget(typesPage);
    mTypes->setObjectName(QStringLiteral("XmlTypesList"));
    mTypes->setColumnCount(4);
    mTypes->setHeaderLabels({QStringLiteral("Extension"), QStringLiteral("Description"),
                             QStringLiteral("Default Encoding"), QStringLiteral("Is Locked")});
    // The hidden fourth column holds "*" for the locked rows. UpdateTypeButtons, OverwriteType and
    // DeleteType read it to decide what may be done with a row.
    mTypes->setColumnHidden(3, true);
    mTypes->setRootIsDecorated(false);
    mTypes->installEventFilter(this);
    // The columns are the extension, the description and the encoding name. These rows are added
    // first, and a saved type with the same extension then changes them in place.
    static const char* const locked[][3] = {
        {"xml", "XML File (*.xml)", "utf-8"},
        {"qxpr", "Velmora Project File (*.qxpr)", "utf-16"},
        {"qxpa", "Velmora Page File (*.qxpa)", "utf-16"},
        {"qxco", "Velmora Component File (*.qxco)", "utf-16"},
        {"qxel", "Velmora Element File (*.qxel)", "utf-16"},
    };
    for (const auto& row : locked) {
        auto* item = new QTreeWidgetItem(mTypes);
        SetTypeRow(item, QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2]));
        item->setText(3, QStringLiteral("*"));
    }
    const TDefinedExtensionList& types = DefinedExtensions();
    for (int i = 0; i < types.Count(); ++i) {
        const TDefinedExtension* t = types.GetItem(i);
        // A saved type with an invalid extension gets no row. Since accept rebuilds the shared
        // list from the rows, such a type drops out for good once the types are changed and
        // confirmed.
        if (!IsValidExtension(t->Extension()))
            continue;
        // A known extension reuses its row, so a saved "XML" updates the built-in "xml" row
        // instead of adding a second one. SetTypeRow doesn't write the lock column, so the row
        // stays locked.
        const int r = FindTypeRow(t->Extension());
        QTreeWidgetItem* item = r >= 0 ? mTypes->topLevelItem(r) : new QTreeWidgetItem(mTypes);
        SetTypeRow(item, t->Extension(), t->Description(), t->Encoding());
    }
    mExtEdit = new QLineEdit(typesPage);
    mExtEdit->setObjectName(QStringLiteral("XmlExtentionEdit"));
    mExtEdit->setMaxLength(20);
    mDescEdit = new QLineEdit(typesPage);
    mDescEdit->setObjectName(QStringLiteral("DescriptionEdit"));
    mEncodingBox = new QComboBox(typesPage);
    mEncodingBox->setObjectName(QStringLiteral("XmlEncodingCombo"));
    // "None" takes index 0 and moves the encodings up by one: box index k stands for
    // OJsxEncodings[k - 1]. EncodingFromBox undoes this shift.
    mEncodingBox->addItem(QStringLiteral("None"));
    for (const auto& e : xml::OJsxEncodings)
        mEncodingBox->addItem(QString::fromUtf16(e.Description));
    connect(mTypes, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) {
            mExtEdit->setText(item->text(0));
            mDescEdit->setText(item->text(1));
            // The tree shows an encoding's description, and the box is searched for the same text.
            // An encoding that isn't in the table isn't found and selects "None", so overwriting
            // the row from these fields then stores "None".
            const int index = mEncodingBox->findText(item->text(2));
            mEncodingBox->setCurrentIndex(index < 0 ? 0 : index);
        }
        UpdateTypeButtons();
    });
    connect(mExtEdit, &QLineEdit::textChanged, this, [this] { UpdateTypeButtons(); });
    // The captions are picked by the same index as the buttons, so they must stay in the order of
    // the tb constants.
    static const char* const buttonCaptions[tbCount] = {
        "Remove selected extension", "Add as new extension", "Overwrite on selected extension",
        "Move selected extension up", "Move selected extension down"};
    auto* typeButtons = new QHBoxLayout;
    for (int i = 0; i < tbCount; ++i) {
        mTypeButtons[i] = new QPushButton(QString::fromLatin1(buttonCaptions[i]), typesPage);
        mTypeButtons[i]->setToolTip(QString::fromLatin1(buttonCaptions[i]));
        // In a dialog a push button is normally an auto-default button. Turning that off keeps
        // Enter from pressing one of these instead of OK.
        mTypeButtons[i]->setAutoDefault(false);
        typeButtons->addWidget(mTypeButtons[i]);
    }
    connect(mTypeButtons[tbAdd], &QPushButton::clicked, this,
            [this] { AddType(mExtEdit->text(), mDescEdit->text(), EncodingFromBox()); });
    connect(mTypeButtons[tbOverwrite], &QPushButton::clicked, this,
            [this] { OverwriteType(mExtEdit->text(), mDescEdit->text(), EncodingFromBox()); });
    connect(mTypeButtons[tbDelete], &QPushButton::clicked, this, [this] { DeleteType(); });
    connect(mTypeButtons[tbUp], &QPushButton::clicked, this, [this] { MoveType(-1); });
    connect(mTypeButtons[tbDown], &QPushButton::clicked, this, [this] { MoveType(1); });
    auto* typeForm = new QFormLayout;
    typeForm->addRow(QStringLiteral("Extension:"), mExtEdit);
    typeForm->addRow(QStringLiteral("Description:"), mDescEdit);
    typeForm->addRow(QStringLiteral("Default Encoding:"), mEncodingBox);
    auto* typesLayout = new QVBoxLayout(typesPage);
    typesLayout->addWidget(mTypes, 1);
    typesLayout->addLayout(typeForm);
    typesLayout->addLayout(typeButtons);

    // ---- File associations: three rows that stay, then the user's own.
    auto* assocPage = new QWidget(this);
    assocPage->setObjectName(QStringLiteral("Associations"));
    mAssoc = new QTreeWidget(assocPage);
    mAssoc->setObjectName(QStringLiteral("AssociateTreeList"));
    mAssoc->setColumnCount(4);
    mAssoc->setHeaderLabels({QStringLiteral("Extension"), QStringLiteral("File description"),
                             QStringLiteral("File command"), QStringLiteral("CanDelete")});
    mAssoc->setColumnHidden(acCanDelete, true);
    mAssoc->setColumnWidth(acDescription, 180);
    mAssoc->setRootIsDecorated(false);
    for (const char* ext : {"xml", "xsl", "txt"})
        AddAssociationRow(QString::fromLatin1(ext), QStringLiteral("0"));
    for (const QString& ext : mExtraExtensions)
        AddAssociationRow(ext, QString());
    // Watches the column with the check box, where the user's ticks arrive. FillAssociations
    // writes to the same column and raises its flag to show that the change isn't the user's.
    connect(mAssoc, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == acExtension && !mFillingAssociations)
            mAssociationsChanged = true;
    });
    connect(mAssoc, &QTreeWidget::currentItemChanged, this, [this] { UpdateAssociationButtons(); });
    mNewExtEdit = new QLineEdit(assocPage);
    mNewExtEdit->setObjectName(QStringLiteral("ExtensionEdit"));
    mNewExtEdit->setMaxLength(20);
    connect(mNewExtEdit, &QLineEdit::textChanged, this, [this] { UpdateAssociationButtons(); });
    static const char* const assocCaptions[abCount] = {
        "Register all types to qxEditor", "Unregister all types registered to qxEditor", "Register a new extension",
        "Remove registered extension"};
    for (int i = 0; i < abCount; ++i) {
        mAssocButtons[i] = new QPushButton(QString::fromLatin1(assocCaptions[i]), assocPage);
        mAssocButtons[i]->setToolTip(QString::fromLatin1(assocCaptions[i]));
        mAssocButtons[i]->setAutoDefault(false);
    }
    // These two buttons just set the boxes. Nothing is registered or unregistered until the dialog
    // is confirmed.
    connect(mAssocButtons[abRegisterAll], &QPushButton::clicked, this, [this] { SetAllChecks(true); });
    connect(mAssocButtons[abUnregisterAll], &QPushButton::clicked, this, [this] { SetAllChecks(false); });
    connect(mAssocButtons[abRegisterNew], &QPushButton::clicked, this,
            [this] { RegisterNewExtension(mNewExtEdit->text()); });
    connect(mAssocButtons[abRemove], &QPushButton::clicked, this, [this] { RemoveRegisteredExtension(); });
    auto* allRow = new QHBoxLayout;
    allRow->addWidget(mAssocButtons[abRegisterAll]);
    allRow->addWidget(mAssocButtons[abUnregisterAll]);
    allRow->addStretch(1);
    auto* newRow = new QHBoxLayout;
    auto* newLabel = new QLabel(QStringLiteral("New extension:"), assocPage);
    newLabel->setBuddy(mNewExtEdit);
    newRow->addWidget(newLabel);
    newRow->addWidget(mNewExtEdit);
    newRow->addWidget(mAssocButtons[abRegisterNew]);
    newRow->addWidget(mAssocButtons[abRemove]);
    auto* assocLayout = new QVBoxLayout(assocPage);
    assocLayout->addWidget(mAssoc, 1);
    assocLayout->addLayout(allRow);
    assocLayout->addLayout(newRow);

    // ---- the page tree, its caption and the pages
    mPageTree = new QTreeWidget(this);
    mPageTree->setObjectName(QStringLiteral("OptionsTreeList"));
    mPageTree->setHeaderHidden(true);
    mPageTree->setRootIsDecorated(false);
    int captionWidth = 0;
    for (const char* caption : {"General", "Colors and Fonts", "File associations", "XML Types"}) {
        new QTreeWidgetItem(mPageTree, {QString::fromLatin1(caption)});
        captionWidth = std::max(captionWidth, mPageTree->fontMetrics().horizontalAdvance(QString::fromLatin1(caption)));
    }
    // The tree is as wide as its widest caption plus 24 pixels for the frame and indents, so the
    // pages get the remaining width.
    mPageTree->setFixedWidth(captionWidth + 24);
    mCaption = new QLabel(this);
    mCaption->setObjectName(QStringLiteral("CaptionPanel"));
    mPages = new QStackedWidget(this);
    // The pages go in by tree order and not by the order in which they were built above:
    // associations come before the XML types.
    mPages->addWidget(general);
    mPages->addWidget(colors);
    mPages->addWidget(assocPage);
    mPages->addWidget(typesPage);
    connect(mPageTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            ShowPage(mPageTree->indexOfTopLevelItem(item));
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* right = new QVBoxLayout;
    right->addWidget(mCaption);
    right->addWidget(mPages, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(mPageTree);
    body->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);

    mPageTree->setCurrentItem(mPageTree->topLevelItem(opGeneral));
    // The direct call makes sure that page and caption are set even if the line above changed
    // nothing and so sent no signal. This and the calls that follow need all widgets to exist.
    ShowPage(opGeneral);
    SelectElement(0);
    RestyleSample();
    UpdateTypeButtons();
    UpdateAssociationButtons();
}

TOptionsForm::~TOptionsForm()
{
    // Kept whether the dialog was confirmed or not.
    SaveExtraExtensions(mSettingsFile, mExtraExtensions);
}

// Page and caption change together here. A number outside the stack is ignored, so -1 for a row
// that wasn't found does nothing.
void TOptionsForm::ShowPage(int page)
{
    if (page < 0 || page >= mPages->count())
        return;
    mPages->setCurrentIndex(page);
    mCaption->setText(mPageTree->topLevelItem(page)->text(0));
}

int TOptionsForm::CurrentPage() const { return mPages->currentIndex(); }
QString TOptionsForm::CaptionText() const { return mCaption->text(); }

// Finds the element that belongs to the selected entry. It returns null for an entry without a
// section, and also when the settings hold no element of that section, so callers must test it.
// The pointer leads into mSettings.Elements: writing through it edits the working copy, and it
// mustn't be kept once that list changes.
HighlightElement* TOptionsForm::SelectedStyle()
{
    const QLatin1String section(kColorEntries[mSelected].section);
    if (section.isEmpty())
        return nullptr;
    for (HighlightElement& e : mSettings.Elements)
        if (e.section == section)
            return &e;
    return nullptr;
}

// Entered from the list, from clicks in the sample and from the constructor. Setting the list's
// row sends the row signal, which calls this again; by then the row equals the entry, so the inner
// call goes straight to loading the controls and the recursion ends.
void TOptionsForm::SelectElement(int entry)
{
    if (entry < 0 || entry >= kColorEntryCount)
        return;
    mSelected = entry;
    if (mElements->currentRow() != entry)
        mElements->setCurrentRow(entry);
    LoadElementControls();
}

// Shows the selected entry in the controls. mLoadingControls is up meanwhile, because setChecked
// would otherwise reach SetStyleBit and write half-loaded flags into the element. A colour that
// the entry doesn't have is set to an invalid QColor, which ShowSwatch draws as an empty frame.
void TOptionsForm::LoadElementControls()
{
    mLoadingControls = true;
    const HighlightElement* style = SelectedStyle();
    bool styleFlags[4] = {};
    if (style) {
        mFgColor = BgrColor(style->foreground);
        mBgColor = BgrColor(style->background);
        styleFlags[0] = style->bold;
        styleFlags[1] = style->italic;
        styleFlags[2] = style->underline;
        styleFlags[3] = style->strikeout;
    } else if (mSelected == kGutterBackgroundEntry) {
        mBgColor = BgrColor(mSettings.GutterColor);
        mFgColor = QColor();
    } else {
        mFgColor = BgrColor(mSettings.GutterFontColor);
        mBgColor = QColor();
    }
    // The gutter's background has no foreground, and the gutter's text has no background; other
    // entries have both. The style boxes follow the foreground.
    const bool fg = mSelected != kGutterBackgroundEntry;
    const bool bg = mSelected != kGutterTextEntry;
    mFgMore->setEnabled(fg);
    mBgMore->setEnabled(bg);
    for (int i = 0; i < 4; ++i) {
        mStyleBoxes[i]->setChecked(styleFlags[i]);
        mStyleBoxes[i]->setEnabled(fg);
    }
    ShowSwatch(mFgSwatch, mFgColor);
    ShowSwatch(mBgSwatch, mBgColor);
    mLoadingControls = false;
}

void TOptionsForm::ShowSwatch(QLabel* swatch, const QColor& color)
{
    swatch->setFixedSize(40, 16);
    swatch->setStyleSheet(color.isValid() ? QStringLiteral("background:%1;border:1px solid gray").arg(color.name())
                                          : QStringLiteral("border:1px solid gray"));
}

void TOptionsForm::PickColor(bool foreground)
{
    // Opens on the entry's present colour. Cancel leaves everything as it was.
    QColorDialog dlg(foreground ? mFgColor : mBgColor, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    if (foreground)
        SetForeground(dlg.selectedColor());
    else
        SetBackground(dlg.selectedColor());
}

// Keeps the swatch, the working settings and the sample in step. The gutter's text colour has its
// own field in the settings, so it is tested first; SelectedStyle covers the entries that have an
// element.
void TOptionsForm::SetForeground(const QColor& color)
{
    if (mLoadingControls || !color.isValid())
        return;
    mFgColor = color;
    ShowSwatch(mFgSwatch, color);
    if (mSelected == kGutterTextEntry)
        mSettings.GutterFontColor = ToBgr(color);
    else if (HighlightElement* style = SelectedStyle())
        style->foreground = ToBgr(color);
    RestyleSample();
}

// The counterpart of SetForeground for backgrounds, with GutterColor as the field stored outside
// the elements.
void TOptionsForm::SetBackground(const QColor& color)
{
    if (mLoadingControls || !color.isValid())
        return;
    mBgColor = color;
    ShowSwatch(mBgSwatch, color);
    if (mSelected == kGutterBackgroundEntry)
        mSettings.GutterColor = ToBgr(color);
    else if (HighlightElement* style = SelectedStyle())
        style->background = ToBgr(color);
    RestyleSample();
}

void TOptionsForm::SetStyleBit(int i, bool on)
{
    if (mLoadingControls)
        return;
    HighlightElement* style = SelectedStyle();
    if (!style)
        return;   // the gutter's text has no style of its own
    // The order matches the boxes made in the constructor and the flags in LoadElementControls:
    // bold, italic, underline, strikeout. i comes from those four boxes and isn't checked here, so
    // it has to be 0 to 3.
    bool* flags[4] = {&style->bold, &style->italic, &style->underline, &style->strikeout};
    *flags[i] = on;
    RestyleSample();
}

// Applies the whole working copy again after each change, so the sample shows what Result would
// give before anything is saved. recolor makes the lexer go over the text again.
void TOptionsForm::RestyleSample()
{
    ApplyHighlightSettings(mSample, mSampleLexer, mSettings);
    mSample->recolor();
}

// Turns a place in the sample into a colour entry. index may equal the line's length when the
// click is past its last character; ch is then a null character and SampleClickEntry decides by
// line and word. A negative answer leaves the selection alone.
void TOptionsForm::ClickSample(int line, int index)
{
    const QStringList lines = ColorSampleLines();
    if (line < 0 || line >= lines.size())
        return;   // below the last line
    const QString& text = lines[line];
    index = std::clamp(index, 0, int(text.size()));
    mSample->setCursorPosition(line, index);
    const QChar ch = index < text.size() ? text[index] : QChar();
    const int entry = SampleClickEntry(line, ch, SampleWordAt(text, index));
    if (entry >= 0)
        SelectElement(entry);
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mSample->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        // This Scintilla message gives -1 when the point isn't close to text, so a click on empty
        // space selects nothing. Otherwise the result is a position in the whole document, which
        // has to be turned into a line and an index first.
        const long pos = mSample->SendScintilla(QsciScintilla::SCI_POSITIONFROMPOINTCLOSE,
                                                static_cast<unsigned long>(at.x()), static_cast<long>(at.y()));
        if (pos >= 0) {
            int line = 0, index = 0;
            mSample->lineIndexFromPosition(int(pos), &line, &index);
            ClickSample(line, index);
        }
    }
    // Ctrl with Up, Down, Home or End moves the current type, using the codes of MoveType. The key
    // is kept from the tree even if the row can't move, so the tree doesn't shift its current row
    // instead.
    if (watched == mTypes && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::ControlModifier) {
            const int how = key->key() == Qt::Key_Up     ? -1
                            : key->key() == Qt::Key_Down ? 1
                            : key->key() == Qt::Key_Home ? -2
                            : key->key() == Qt::Key_End  ? 2
                                                         : 0;
            if (how != 0) {
                MoveType(how);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Compares trimmed texts without regard to case, so " XML" finds "xml". Returns -1 when there is
// no such row; AddType and OverwriteType use it to keep extensions unique.
int TOptionsForm::FindTypeRow(const QString& extension) const
{
    for (int i = 0; i < mTypes->topLevelItemCount(); ++i)
        if (mTypes->topLevelItem(i)->text(0).trimmed().compare(extension.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Fills the visible columns of a new or an existing row and leaves the lock column alone. An empty
// encoding is stored as "None".
void TOptionsForm::SetTypeRow(QTreeWidgetItem* item, const QString& extension, const QString& description,
                              const QString& encoding)
{
    const QString name = encoding.isEmpty() ? QStringLiteral("None") : encoding;
    item->setText(0, extension);
    item->setText(1, description);
    item->setText(2, name == QLatin1String("None") ? name : EncodingDescription(name));
    // The column shows a description, so the encoding's real name is kept beside it; accept saves
    // this name and not the text on display.
    item->setData(2, Qt::UserRole, name);
}

QString TOptionsForm::EncodingFromBox() const
{
    const int k = mEncodingBox->currentIndex();
    if (k <= 0)
        return QStringLiteral("None");
    // Box index 1 is table row 0. Index 0 and the -1 of an empty selection have been dealt with
    // above, and min keeps the row inside the table.
    return QString::fromUtf16(xml::OJsxEncodings[size_t(std::min(k - 1, xml::kEncodingCount - 1))].Name);
}

// Has to run after each change to the rows, the current row or the extension field. Row -1 means
// that none is current, which switches off both moves. Add and Overwrite are enabled by a
// non-blank extension; whether it is valid is checked when the button is pressed.
void TOptionsForm::UpdateTypeButtons()
{
    QTreeWidgetItem* item = mTypes->currentItem();
    const int row = item ? mTypes->indexOfTopLevelItem(item) : -1;
    const bool canAdd = !mExtEdit->text().trimmed().isEmpty();
    mTypeButtons[tbDelete]->setEnabled(item && item->text(3).isEmpty());
    mTypeButtons[tbAdd]->setEnabled(canAdd);
    mTypeButtons[tbOverwrite]->setEnabled(canAdd && item);
    mTypeButtons[tbUp]->setEnabled(row > 0);
    mTypeButtons[tbDown]->setEnabled(row >= 0 && row < mTypes->topLevelItemCount() - 1);
}

// Appends a row after checking that the extension is valid and new; a refusal shows a message and
// returns false. mTypesChanged is what makes accept write the list, so whatever edits the rows
// must set it.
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
    SetTypeRow(new QTreeWidgetItem(mTypes), ext, description, encoding);
    UpdateTypeButtons();
    return true;
}

// Changes the current row from the given values. The extension may match that same row, so "htm"
// can become "HTM", but it may not match another one.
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
    // A locked row keeps its extension whatever was typed; its description and encoding do change.
    SetTypeRow(item, item->text(3).isEmpty() ? ext : item->text(0), description, encoding);
    UpdateTypeButtons();
    return true;
}

bool TOptionsForm::DeleteType()
{
    QTreeWidgetItem* item = mTypes->currentItem();
    // The "xml" row is protected by its name as well as by its mark.
    if (!item || !item->text(3).isEmpty() || item->text(0).compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return false;
    mTypesChanged = true;
    delete item;
    UpdateTypeButtons();
    return true;
}

// how is -1 or 1 for a step and -2 or 2 for the top or the bottom. In a list of 6 rows, moving row
// 5 by 1 gives 6, which is past the last row 5, so nothing happens and false is returned.
bool TOptionsForm::MoveType(int how)
{
    QTreeWidgetItem* item = mTypes->currentItem();
    if (!item)
        return false;
    const int row = mTypes->indexOfTopLevelItem(item);
    const int last = mTypes->topLevelItemCount() - 1;
    const int to = how == -2 ? 0 : how == 2 ? last : row + how;
    if (to < 0 || to > last || to == row)
        return false;
    // The item belongs to nobody between taking it out and putting it back, so nothing may return
    // in between. Taking it first also makes to the final place: with A B C D, moving A by 1
    // leaves B C D, and inserting at 1 gives B A C D. The row has to be made current again because
    // the tree chose another one when it went.
    mTypes->takeTopLevelItem(row);
    mTypes->insertTopLevelItem(to, item);
    mTypes->setCurrentItem(item);
    // The new order is kept when the dialog is confirmed.
    mTypesChanged = true;
    UpdateTypeButtons();
    return true;
}

// ---- File associations -----------------------------------------------------

QString TOptionsForm::OwnCommand() const { return ProgramOpenCommand(QCoreApplication::applicationFilePath()); }

// Adds an unticked row with no description or command; FillAssociations or RegisterNewExtension
// supplies those. canDelete is "0" for a row that must stay and empty for one of the user's own.
QTreeWidgetItem* TOptionsForm::AddAssociationRow(const QString& extension, const QString& canDelete)
{
    // Keeps the new row's changes from being taken for the user's ticks, which would set
    // mAssociationsChanged.
    const QSignalBlocker block(mAssoc);
    auto* item = new QTreeWidgetItem(mAssoc);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setText(acExtension, extension);
    item->setText(acCanDelete, canDelete);
    item->setCheckState(acExtension, Qt::Unchecked);
    return item;
}

// Both sides go through BareExtension and are compared without regard to case. Returns -1 when
// nothing matches.
int TOptionsForm::FindAssociationRow(const QString& extension) const
{
    const QString bare = BareExtension(extension);
    for (int i = 0; i < mAssoc->topLevelItemCount(); ++i)
        if (BareExtension(mAssoc->topLevelItem(i)->text(acExtension)).compare(bare, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Reads the present association of each row and ticks those whose command is exactly this
// program's. It overwrites ticks that haven't been applied, so it belongs at the start of a
// showing and not in the middle of one.
void TOptionsForm::FillAssociations()
{
    const QString own = OwnCommand();
    const QMimeDatabase db;
    mFillingAssociations = true;
    for (int i = 0; i < mAssoc->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = mAssoc->topLevelItem(i);
        const FileAssociation a = GetFileAssociation(item->text(acExtension));
        item->setText(acDescription, a.description);
        item->setText(acCommand, a.command);
        const QMimeType type = db.mimeTypeForName(a.mimeType);
        item->setIcon(acExtension, type.isValid() ? QIcon::fromTheme(type.iconName()) : QIcon());
        item->setCheckState(acExtension, a.command == own ? Qt::Checked : Qt::Unchecked);
    }
    mFillingAssociations = false;
    UpdateAssociationButtons();
}

// Remove needs a current row that opens with this program and isn't built in.
// RemoveRegisteredExtension tests the same conditions, so the two have to be changed together.
void TOptionsForm::UpdateAssociationButtons()
{
    mAssocButtons[abRegisterNew]->setEnabled(!mNewExtEdit->text().trimmed().isEmpty());
    const QTreeWidgetItem* item = mAssoc->currentItem();
    mAssocButtons[abRemove]->setEnabled(item && item->text(acCommand) == OwnCommand()
                                        && item->text(acCanDelete).isEmpty());
}

// Rows whose box really changes send itemChanged, and this is what marks the associations as
// changed. If the boxes already stood that way, there is nothing to apply.
void TOptionsForm::SetAllChecks(bool on)
{
    for (int i = 0; i < mAssoc->topLevelItemCount(); ++i)
        mAssoc->topLevelItem(i)->setCheckState(acExtension, on ? Qt::Checked : Qt::Unchecked);
}

// Adds the row as if it were registered already; the real registration is left to
// ApplyAssociations. An invalid extension brings a message, while one that has a row is refused
// silently.
bool TOptionsForm::RegisterNewExtension(const QString& extension)
{
    const QString ext = extension.trimmed();
    if (!IsValidExtension(ext)) {
        ShowInfoMessage(QStringLiteral("'%1' is not a valid file extension.").arg(ext));
        return false;
    }
    if (FindAssociationRow(ext) >= 0)
        return false;
    QTreeWidgetItem* item = AddAssociationRow(ext, QString());
    {
        // AddAssociationRow's own blocker ended when it returned, so the signals are held back
        // again here and the changed flag is set openly below. With the command filled in now,
        // Remove can act on the row at once.
        const QSignalBlocker block(mAssoc);
        item->setText(acDescription, QString::fromLatin1(kAssociationType));
        item->setText(acCommand, OwnCommand());
        item->setCheckState(acExtension, Qt::Checked);
    }
    // The destructor saves this list, so the row is back the next time the form is made, even
    // after Cancel; the registration itself does need OK.
    mExtraExtensions.append(ext);
    mAssociationsChanged = true;
    UpdateAssociationButtons();
    return true;
}

bool TOptionsForm::RemoveRegisteredExtension()
{
    QTreeWidgetItem* item = mAssoc->currentItem();
    if (!item || item->text(acCommand) != OwnCommand() || !item->text(acCanDelete).isEmpty())
        return false;
    const QString ext = item->text(acExtension);
    // The row is about to go, so ApplyAssociations couldn't find the extension by walking the
    // tree. This list carries it there, while taking it out of mExtraExtensions keeps the row from
    // returning with the next form.
    mRemovedExtensions.append(ext);
    mExtraExtensions.removeAll(ext);
    delete item;
    mAssociationsChanged = true;
    UpdateAssociationButtons();
    return true;
}

// Brings the system in line with the boxes. A ticked row is registered, also when another program
// had it before. An unticked row is unregistered only if its command is this program's, so the
// associations of other programs stay as they are.
void TOptionsForm::ApplyAssociations()
{
    const QString own = OwnCommand();
    const QString program = QCoreApplication::applicationFilePath();
    bool registered = false;
    for (int i = 0; i < mAssoc->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = mAssoc->topLevelItem(i);
        const QString ext = item->text(acExtension).trimmed();
        if (item->checkState(acExtension) == Qt::Checked && !ext.isEmpty()) {
            // The extension is registered with a leading dot, which is added when missing: "xml"
            // and ".xml" both give ".xml".
            RegisterFileType(QString::fromLatin1(kAssociationType), ext.startsWith(u'.') ? ext : u'.' + ext, program,
                             false);
            AddOpenWithEntry(ext, QString::fromLatin1(kAssociationProgram));
            registered = true;
        } else if (item->checkState(acExtension) != Qt::Checked && item->text(acCommand) == own) {
            mRemovedExtensions.append(ext);
        }
    }
    // One notice follows the whole batch of registrations, and another the removals, each sent
    // only when there was something to do.
    if (registered)
        NotifyAssociationsChanged();
    for (const QString& ext : std::as_const(mRemovedExtensions)) {
        UnregisterFileType(ext, false);
        RemoveOpenWithEntry(ext, QString::fromLatin1(kAssociationProgram));
    }
    if (!mRemovedExtensions.isEmpty())
        NotifyAssociationsChanged();
}

void TOptionsForm::showEvent(QShowEvent* event)
{
    // Shown by the program, not given back by the window system after a
    // minimise: that would drop what the user changed on the page.
    if (!event->spontaneous()) {
        // Changes left over from a showing that was cancelled would otherwise be applied by the
        // next OK.
        mAssociationsChanged = false;
        mRemovedExtensions.clear();
        FillAssociations();
    }
    QDialog::showEvent(event);
}

// Cancel doesn't come through here, so the shared type list and the system's associations change
// on OK alone. Each part is written only when its flag is set. The settings aren't saved here; the
// caller takes them from Result.
void TOptionsForm::accept()
{
    if (mTypesChanged) {
        TDefinedExtensionList& types = DefinedExtensions();
        // The list is rebuilt from the rows rather than patched, which carries over the new order,
        // the edits and the deletions in one go.
        types.Clear();
        for (int i = 0; i < mTypes->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = mTypes->topLevelItem(i);
            const QString name = row->data(2, Qt::UserRole).toString();
            // A name that xml::IsKnownEncoding turns down is saved as "None".
            const QString enc = xml::IsKnownEncoding(name) ? name : QStringLiteral("None");
            types.Add(row->text(0).trimmed(), enc, row->text(1));
        }
        types.SetModified(true);
        SaveDefinedExtensions(types, mSettingsFile);
        types.SetModified(false);
    }
    if (mAssociationsChanged)
        ApplyAssociations();
    mAssociationsChanged = false;
    QDialog::accept();
}

// Colours and element styles are in mSettings already; the values of the General page and the font
// are read from the widgets now. It doesn't depend on OK, so the caller should check how the
// dialog ended before using it.
EditorSettings TOptionsForm::Result() const
{
    EditorSettings s = mSettings;
    s.FontName = mFont->currentText();
    bool ok = false;
    const int size = mSize->currentText().trimmed().toInt(&ok);
    s.FontSize = ok ? size : 10;
    s.BlockIndent = mBlockIndent->value();
    s.TabStops = mTabStops->value();
    s.InformUnmatchingEncoding = mInform->isChecked();
    // Starts from 0 and sets the ticked bits, so boxes 0 and 3 give 1 + 8 = 9. The word isn't
    // merged with the old one: a bit that has no box comes back as 0.
    uint16_t o = 0;
    for (int bit = 0; bit < 15; ++bit)
        if (mBits[bit]->isChecked())
            o |= uint16_t(1u << bit);
    s.Options = o;
    return s;
}

// Shows the version and build in one line, for example "v1.2 (Build 34)" for the texts "1.2" and
// "34". Close goes to reject, so exec reports Rejected however the dialog is closed, and the
// result has no meaning for the caller.
TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    auto* label = new QLabel(QStringLiteral("v") + GetFileVersionText() + QStringLiteral(" (Build ")
                                 + GetFileBuildText() + QStringLiteral(")"),
                             this);
    label->setObjectName(QStringLiteral("VersionLabel"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Velmora Editor"), this));
    layout->addWidget(label);
    layout->addWidget(close);
}

} // namespace vz::qxed
