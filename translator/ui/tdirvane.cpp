/*
 * Runs the editor's main window: table_ holds the data, Grid shows it, and the menu, toolbar and
 * side controls act on it. The constructor builds the widgets, claims the window for other
 * programs and ends with FormCreate, which chooses what to show. Closing runs FormCloseQuery,
 * which stores the settings and a snapshot the next start can use. Files open through OpenLngFile,
 * which guards unsaved edits and keeps section list and caption in step. Table rows and columns
 * count from 1; ModelRow and TableRow convert between table rows and grid rows.
 */
#include "translator/ui/tdirvane.h"

#include "platform/grid/grid_view.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"
#include "platform/stacking/to_operator.h"
#include "translator/parlex_paths.h"
#include "translator/ui/about_box.h"
#include "translator/ui/parlex_dialogs.h"
#include "translator/ui/trans_vzr_ctr.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace vz {

namespace {

const QString kView = QStringLiteral("View");
const QString kLngFilter = QStringLiteral("Language files (*.lng)|*.lng|All files (*.*)|*.*");
const QString kTextFilter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");
// Upper limit for a column width read from the settings, which may hold any number.
constexpr int kMaxColWidth = 4000;

// The hourglass while the editor works.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so these objects may nest as long as each one takes
    // back its own. The destructor does that on every way out of a function.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

TTDirvane::TTDirvane(const QStringList& arguments, ParlexDialogs* dialogs, QWidget* parent)
    : QMainWindow(parent)
{
    // A caller's dialogs object is only borrowed and must outlive the window. Without one the
    // window makes and owns the standard dialogs.
    if (!dialogs) {
        ownDialogs_ = std::make_unique<ParlexDialogs>();
        dialogs = ownDialogs_.get();
    }
    dialogs_ = dialogs;
    // Starts this same program again with the given arguments; SetRestarter can put something else
    // in its place.
    restarter_ = [](const QStringList& args) {
        StartProgram(QCoreApplication::applicationFilePath(), args);
    };
    setObjectName(QStringLiteral("TDirvane"));
    setWindowTitle(QStringLiteral("Result Editor"));

    // Left: the section list over the block buffer; a splitter; the table.
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    auto* panel = new QWidget(splitter);
    panel->setObjectName(QStringLiteral("Panel1"));
    ListBox1 = new QListWidget(panel);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    RichEdit1 = new QTextEdit(panel);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setAcceptRichText(false);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(ListBox1, 3);
    panelLayout->addWidget(RichEdit1, 1);
    // Two things are called Grid: this member is the view, table_.Grid() the model behind it. The
    // view counts rows and columns from 0, the model from 1.
    Grid = new GridView(table_.Grid(), splitter);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // A thin header strip to drag column widths with; the headings are the
    // table's first row.
    Grid->horizontalHeader()->show();
    Grid->horizontalHeader()->setFixedHeight(6);
    // The header counts from 0, so section 3 is table column 4. The comparison stops a width that
    // came from the model from being written back to it.
    connect(Grid->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) {
                if (table_.Grid().ColWidth(logical + 1) != size)
                    table_.Grid().SetColWidth(logical + 1, size);
            });
    splitter->addWidget(panel);
    splitter->addWidget(Grid);
    // Index 1 is the table, which takes the extra room when the window grows.
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setToolTip(QStringLiteral("FontName"));
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setToolTip(QStringLiteral("CharSet"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));

    FindDialog1 = new QDialog(this);
    FindDialog1->setObjectName(QStringLiteral("FindDialog1"));
    FindDialog1->setWindowTitle(QStringLiteral("Find"));
    FindEdit = new QLineEdit(FindDialog1);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    auto* findNext = new QPushButton(QStringLiteral("Find Next"), FindDialog1);
    findNext->setObjectName(QStringLiteral("FindNext"));
    findNext->setDefault(true);
    auto* findLayout = new QHBoxLayout(FindDialog1);
    findLayout->addWidget(FindEdit, 1);
    findLayout->addWidget(findNext);
    connect(findNext, &QPushButton::clicked, this, &TTDirvane::FindDialog1Find);

    // Must follow the making of both combo boxes and Label1, because it puts them on the toolbar.
    CreateActions();

    connect(ListBox1, &QListWidget::itemClicked, this, &TTDirvane::ListBox1Click);
    // activated is sent for a choice by the operator, not for one made from code, so filling the
    // boxes does not count as an edit.
    connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });
    connect(ComboBox2, &QComboBox::activated, this, [this](int) { ComboBox2Change(); });
    // Moving within a column changes nothing in the font boxes, so only a new column refreshes
    // them.
    connect(&table_.Grid(), &GridModel::currentChanged, this, [this](int col, int) {
        if (col != lastCol_) {
            lastCol_ = col;
            GridColChanged(col);
        }
    });

    AboutBox = new TAboutBox(this);
    TransVZRCtr = new TTransVZRCtr(*dialogs_, this);

    // Claimed under the starting caption before FormCreate runs, so that a file opened there can
    // already pass its caption on to the claim.
    presence_ = std::make_unique<WindowPresence>(QStringLiteral("TTDirvane"), windowTitle());
    // Without its claim Vizirad cannot find or close this window: said in
    // the status bar, which the editor leaves to it. A claim kept in the
    // program (no folder serves) is found, but the reason and the way out
    // are said the same way.
    const QString claimError = presence_->Claim() ? presence_->Notice() : presence_->ErrorText();
    if (!claimError.isEmpty()) {
        qWarning("Parlex857: %s", qPrintable(claimError));
        statusBar()->showMessage(claimError);
    }
    // A close request from outside takes the same way as one by the operator, so changes are
    // offered for saving and the settings are written.
    connect(presence_.get(), &WindowPresence::MessageReceived, this, [this](WindowMessage m) {
        if (m == WindowMessage::BringToFront) {
            BringToOperator(*this);
        } else if (m == WindowMessage::Close) {
            close();
        }
    });

    // Comes last, since opening a file uses the dialogs, the section list, the boxes and the
    // claim.
    FormCreate(arguments);
}

TTDirvane::~TTDirvane() = default;

// Makes a named menu action that calls a member function without arguments. The status tip is the
// menu text without its dots, so "Find..." shows as "Find".
QAction* TTDirvane::Action(const char* name, const QString& text, void (TTDirvane::*slot)(),
                           const QKeySequence& shortcut)
{
    auto* a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    a->setStatusTip(QString(text).remove(QStringLiteral("...")));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    // triggered also sends a checked flag; the lambda drops it and calls the member through the
    // pointer.
    connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return a;
}

void TTDirvane::CreateActions()
{
    auto* fileNew = Action("FileNew1", QStringLiteral("Add..."), &TTDirvane::FileNew1Execute,
                           QKeySequence(Qt::CTRL | Qt::Key_N));
    auto* fileOpen = Action("FileOpen1", QStringLiteral("Open"), &TTDirvane::FileOpen1Execute,
                            QKeySequence(Qt::CTRL | Qt::Key_O));
    auto* fileSave = Action("FileSave1", QStringLiteral("Save"), &TTDirvane::FileSave1Execute,
                            QKeySequence(Qt::CTRL | Qt::Key_S));
    // FileSaveAs1Execute returns a bool and so does not fit the pointer type Action takes; it is
    // connected by hand.
    auto* fileSaveAs = new QAction(QStringLiteral("Save As..."), this);
    fileSaveAs->setObjectName(QStringLiteral("FileSaveAs1"));
    connect(fileSaveAs, &QAction::triggered, this, [this] { FileSaveAs1Execute(); });
    auto* saveAs857 = Action("SaveAs857", QStringLiteral("Save As 857..."), &TTDirvane::SaveAs857Click);
    auto* fileJoin = Action("FileJoin", QStringLiteral("FileJoin"), &TTDirvane::FileJoinExecute);
    auto* saveCol = Action("SaveCol", QStringLiteral("Save column to file..."), &TTDirvane::SaveColExecute);
    auto* addCol = Action("AddCol", QStringLiteral("Add file to column..."), &TTDirvane::AddColExecute);
    auto* loadCol = Action("LoadCol", QStringLiteral("Load file to column..."), &TTDirvane::LoadColExecute);
    auto* fileExit = Action("FileExit1", QStringLiteral("Exit"), &TTDirvane::FileExit1Execute);

    auto* cut = Action("EditCut1", QStringLiteral("Cut"), &TTDirvane::EditCut1Execute,
                       QKeySequence(Qt::CTRL | Qt::Key_X));
    auto* copy = Action("EditCopy1", QStringLiteral("Copy"), &TTDirvane::EditCopy1Execute,
                        QKeySequence(Qt::CTRL | Qt::Key_C));
    auto* paste = Action("EditPaste1", QStringLiteral("Paste"), &TTDirvane::EditPaste1Execute,
                         QKeySequence(Qt::CTRL | Qt::Key_V));
    auto* find = Action("mnFind", QStringLiteral("Find..."), &TTDirvane::mnFindClick,
                        QKeySequence(Qt::CTRL | Qt::Key_F));
    auto* clearCol = Action("ClearCol", QStringLiteral("Clear Column"), &TTDirvane::ClearColExecute);
    auto* delRow = Action("mnDelRow", QStringLiteral("Remove Row"), &TTDirvane::mnDelRowClick);
    auto* newCol = Action("NewCol", QStringLiteral("New Column"), &TTDirvane::NewColExecute);
    auto* extract = Action("Extract1", QStringLiteral("Extract"), &TTDirvane::ExtractClick);
    auto* insert = Action("Insert1", QStringLiteral("Insert"), &TTDirvane::InsertClick);
    auto* about = Action("HelpAbout1", QStringLiteral("About"), &TTDirvane::HelpAbout1Execute);

    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    file->addActions({fileNew, fileOpen, fileSave, fileSaveAs, saveAs857, fileJoin});
    file->addSeparator();
    file->addActions({saveCol, addCol, loadCol});
    file->addSeparator();
    file->addAction(fileExit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->addActions({cut, copy, paste});
    edit->addSeparator();
    edit->addAction(find);
    edit->addSeparator();
    edit->addActions({clearCol, delRow});
    edit->addSeparator();
    edit->addAction(newCol);

    QMenu* language = menuBar()->addMenu(QStringLiteral("Language"));
    language->setObjectName(QStringLiteral("Language1"));
    // An action group is exclusive by default, so checking one language unchecks the other.
    auto* group = new QActionGroup(this);
    const std::pair<const char*, const char*> items[] = {{"mnNoTranslation", "No translation"},
                                                         {"mnEnglish", "English"}};
    // Numbers the languages in list order. mnRusClick reads the number back and takes 0 as the
    // language already shown, so "No translation" has to stay first.
    int tag = 0;
    for (const auto& [name, text] : items) {
        auto* a = new QAction(QLatin1String(text), group);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setChecked(tag == 0);
        a->setProperty("tag", tag++);
        language->addAction(a);
    }
    connect(group, &QActionGroup::triggered, this, &TTDirvane::mnRusClick);

    QMenu* vzr = menuBar()->addMenu(QStringLiteral("VZRctr"));
    vzr->setObjectName(QStringLiteral("VZRCtr1"));
    vzr->addActions({extract, insert});

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->addAction(about);

    QToolBar* bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->addActions({fileOpen, fileSave});
    bar->addSeparator();
    bar->addActions({cut, copy, paste});
    bar->addSeparator();
    bar->addActions({addCol, saveCol});
    bar->addSeparator();
    bar->addWidget(ComboBox1);
    bar->addSeparator();
    bar->addAction(find);
    bar->addWidget(ComboBox2);
    bar->addWidget(Label1);
}

// ---- Start and close ----

void TTDirvane::FormCreate(const QStringList& arguments)
{
    table_.SetCurrentFile(QString());
    const QStringList fonts = QFontDatabase::families();
    table_.SetScreenFonts(fonts);
    ComboBox1->addItems(fonts);
    ComboBox1->setCurrentIndex(fonts.isEmpty() ? -1 : 0);
    ComboBox2->addItems(LngTable::CharsetNames());
    ComboBox2->setCurrentIndex(0);

    const IniFile settings(ParlexSettingsPath());
    // With an argument LastFile is not tried, even when the named file does not exist. OpenLngFile
    // then returns silently and the start goes on with the snapshot.
    if (!arguments.isEmpty() && !arguments.front().isEmpty()) {
        OpenLngFile(arguments.front());
    } else if (const QString last = settings.ReadString(kView, QStringLiteral("LastFile"));
               !last.isEmpty()) {
        OpenLngFile(last);
    }
    // An empty current file is the sign that nothing was opened. The choices below run in order:
    // snapshot, Vizirad's language file, the editor's own.
    if (table_.CurrentFile().isEmpty()) {
        const QString snapshot = ParlexSnapshotPath();
        bool shown = false;
        if (FileExists(snapshot)) {
            // A loaded snapshot belongs to no file: the current file stays empty, the caption
            // stays as built, and "Save" will ask for a name.
            const GridFileError e = table_.LoadSnapshot(snapshot);
            shown = e.ok();
            if (!shown) {
                // Set aside, so the next close does not overwrite it.
                const QString aside = snapshot + QStringLiteral(".bad");
                // QFile::rename does not replace an existing file, so an older one set aside has
                // to go first.
                QFile::remove(aside);
                QFile::rename(snapshot, aside);
                dialogs_->ShowError(this, e.message + QStringLiteral("\nThe file was kept as ") +
                                              aside);
            }
        }
        if (!shown) {
            OpenLngFile(ViziradLngPath());
            if (table_.CurrentFile().isEmpty())
                OpenLngFile(ParlexDefaultLngPath());
        }
    }
    // Done after loading, because the number of columns depends on the table shown. Without a
    // stored value a column keeps its width; a stored 5000 becomes 4000 and a stored -5 becomes 0.
    for (int n = 1; n <= table_.ColCount(); ++n) {
        const int w = settings.ReadInteger(kView, QStringLiteral("WidthCol%1").arg(n),
                                           table_.Grid().ColWidth(n));
        table_.Grid().SetColWidth(n, std::clamp(w, 0, kMaxColWidth));
    }
    // Start-up work is no edit: the table begins unmodified, also when it came from a snapshot.
    table_.SetModified(false);
}

// Closing is never refused: whatever FormCloseQuery meets, the event is accepted.
void TTDirvane::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    event->accept();
}

void TTDirvane::FormCloseQuery()
{
    // Cancelling "Save As..." discards the changes; the window closes anyway.
    if (table_.Modified())
        FileSaveAs1Execute();
    // Follows the offer to save, so a name chosen there is the one stored. For a table without a
    // file an empty name is stored, and a next start without argument turns to the snapshot.
    IniFile settings(ParlexSettingsPath());
    settings.WriteString(kView, QStringLiteral("LastFile"), table_.CurrentFile());
    for (int n = 1; n <= table_.ColCount(); ++n)
        settings.WriteInteger(kView, QStringLiteral("WidthCol%1").arg(n), table_.Grid().ColWidth(n));
    // Settings and snapshot are written independently, so a failure of one does not keep the other
    // from being saved. Both reasons appear in a single message.
    QStringList errors;
    if (!settings.Save())
        errors << settings.ErrorString();
    if (const GridFileError e = table_.SaveSnapshot(ParlexSnapshotPath()); !e.ok())
        errors << e.message;
    if (!errors.isEmpty())
        dialogs_->ShowError(this, errors.join(u'\n'));
}

// ---- Files ----

void TTDirvane::OpenLngFile(const QString& file)
{
    // A missing file is passed over without a message. FormCreate relies on this when it tries one
    // candidate after another.
    if (!FileExists(file))
        return;
    // Asked before anything is read, because a successful open replaces the table. On No the old
    // table, list and caption stay.
    if (table_.Modified() &&
        !dialogs_->AskYesNo(this, QStringLiteral("File < %1 > was edited. Continue?")
                                      .arg(table_.CurrentFile())))
        return;
    WaitCursor wait;
    const LngTable::OpenResult r = table_.OpenLngFile(file);
    // After a failure the previous file is still the current one, so section list and caption are
    // left as they are.
    if (r.status == LngTable::OpenStatus::Failed) {
        dialogs_->ShowError(this, r.error);
        return;
    }
    // A warning is shown but does not stop the opening.
    if (!r.warning.isEmpty())
        dialogs_->ShowError(this, r.warning);
    RefreshSectionList();
    UpdateCaption();
}

void TTDirvane::UpdateCaption()
{
    setWindowTitle(QStringLiteral("Traslator - ") + table_.CurrentFile());
    // Other programs look the window up by class and caption, so the claim has to follow each
    // change of the title.
    if (presence_)
        presence_->SetCaption(windowTitle());
}

void TTDirvane::RefreshSectionList()
{
    ListBox1->clear();
    ListBox1->addItems(table_.Sections());
}

void TTDirvane::Report(const LngResult& result)
{
    if (!result)
        dialogs_->ShowError(this, result.error);
}

void TTDirvane::FileOpen1Execute()
{
    const QString file = dialogs_->OpenFile(this, kLngFilter, table_.CurrentFile());
    if (!file.isEmpty())
        OpenLngFile(file);
}

void TTDirvane::FileSave1Execute()
{
    // This function and FileSaveAs1Execute call each other. It ends after one round, because the
    // other sets a name that is not empty before it calls back.
    if (table_.CurrentFile().isEmpty()) {
        FileSaveAs1Execute();
        return;
    }
    WaitCursor wait;
    // The table reports the row it has reached, and Label1 on the toolbar shows it as progress.
    Report(table_.Save([this](int row) { Label1->setText(QString::number(row)); }));
}

bool TTDirvane::FileSaveAs1Execute()
{
    const QString file = dialogs_->SaveFile(this, kLngFilter, table_.CurrentFile());
    if (file.isEmpty())
        return false;
    // The new name takes effect before the save, which writes to the current file. It stays in
    // effect even if writing then fails.
    table_.SetCurrentFile(file);
    UpdateCaption();
    FileSave1Execute();
    // The save reports its own errors and returns nothing, so the modified flag tells whether it
    // worked.
    return !table_.Modified();
}

void TTDirvane::SaveAs857Click()
{
    const QString file =
        dialogs_->SaveFile(this, kLngFilter, table_.CurrentFile() + QStringLiteral("857"));
    if (file.isEmpty())
        return;
    WaitCursor wait;
    Report(table_.SaveAs857(file));
    // The export makes its target the current file, so the caption has to be set again.
    UpdateCaption();
}

void TTDirvane::FileExit1Execute()
{
    close();
}

void TTDirvane::HelpAbout1Execute()
{
    dialogs_->RunModal(AboutBox);
}

void TTDirvane::mnRusClick(QAction* item)
{
    // The editor shows its native texts only; another language starts it
    // again on the same file.
    if (item->property("tag").toInt() == 0)
        return;
    // Closing comes first, so edits are offered for saving and the settings are on disk before the
    // new program starts. The file name is read after that, since "Save As..." may have changed
    // it.
    if (close())
        restarter_({table_.CurrentFile()});
}

// ---- Merging and columns ----

void TTDirvane::FileNew1Execute()
{
    const QString file = dialogs_->OpenFile(this, kLngFilter, QString());
    WaitCursor wait;
    // A cancelled dialog gives an empty name, which is passed on too; the table then still counts
    // as changed.
    Report(table_.AddFile(file));
    RefreshSectionList();
}

void TTDirvane::FileJoinExecute()
{
    const QString file = dialogs_->OpenFile(this, kLngFilter, QString());
    if (file.isEmpty())
        return;
    WaitCursor wait;
    Report(table_.FileJoin(file));
}

int TTDirvane::CurrentCol() const
{
    return table_.Grid().CurrentCol();
}

int TTDirvane::CurrentRow() const
{
    // Gives 0 when the grid's current row is no table row. The callers test for at least 1 before
    // they use it.
    return std::max(0, LngTable::TableRow(table_.Grid().CurrentRow()));
}

void TTDirvane::SaveColExecute()
{
    const int col = CurrentCol();
    // Column 0 stands for no current column, in which case there is nothing to save and no dialog
    // opens.
    if (col < 1)
        return;
    // The column's heading in row 1 gives the proposed name, so English is offered as English.txt.
    const QString file =
        dialogs_->SaveFile(this, kTextFilter, table_.Text(col, 1) + QStringLiteral(".txt"));
    if (!file.isEmpty())
        Report(table_.SaveColumn(col, file));
}

void TTDirvane::LoadColExecute()
{
    const int col = CurrentCol();
    if (col < 1)
        return;
    const QString file =
        dialogs_->OpenFile(this, kLngFilter, table_.Text(col, 1) + QStringLiteral(".lng"));
    if (!file.isEmpty())
        Report(table_.LoadColumn(col, file));
}

void TTDirvane::AddColExecute()
{
    const int col = CurrentCol();
    if (col < 1)
        return;
    const QString file = dialogs_->OpenFile(this, kTextFilter, QString());
    if (!file.isEmpty())
        Report(table_.AddColumnFromFile(col, file));
}

void TTDirvane::NewColExecute()
{
    table_.NewColumn();
}

void TTDirvane::ClearColExecute()
{
    if (CurrentCol() >= 1)
        table_.ClearColumn(CurrentCol());
}

void TTDirvane::mnDelRowClick()
{
    if (CurrentRow() >= 1)
        table_.RemoveRow(CurrentRow());
}

// ---- Clipboard ----

TTDirvane::Block TTDirvane::SelectedBlock() const
{
    // Without a selection the block is the current cell alone. The callers take equal top and
    // bottom as the sign to work on one cell instead of a block.
    Block b{CurrentRow(), CurrentRow(), CurrentCol()};
    const QItemSelection selection = Grid->selectionModel()->selection();
    if (!selection.isEmpty()) {
        // Only the first range and its left column count, so a selection several columns wide acts
        // on its leftmost one. Ranges count from 0, hence the added ones.
        const QItemSelectionRange& range = selection.front();
        b.top = LngTable::TableRow(range.top() + 1);
        b.bottom = LngTable::TableRow(range.bottom() + 1);
        b.left = range.left() + 1;
    }
    return b;
}

QWidget* TTDirvane::CellEditor() const
{
    // An open cell editor is a line edit inside the table that has the focus.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The focus may also be in another line edit, such as the one for finding; only one inside the
    // table counts.
    return editor && Grid->isAncestorOf(editor) ? editor : nullptr;
}

bool TTDirvane::CellEditable() const
{
    // Asks the grid for the setting in force at the current cell, so cutting and pasting respect
    // the same limits as typing.
    return !table_.Grid().EffectiveReadOnly(CurrentCol(), LngTable::ModelRow(CurrentRow()));
}

void TTDirvane::EditCopy1Execute()
{
    const Block b = SelectedBlock();
    // For one row an open cell editor copies its own marked part; without an editor the whole cell
    // text goes to the clipboard.
    if (b.top == b.bottom) {
        if (auto* editor = qobject_cast<QLineEdit*>(CellEditor()))
            editor->copy();
        else if (CurrentRow() >= 1)
            QApplication::clipboard()->setText(table_.Text(CurrentCol(), CurrentRow()));
        return;
    }
    // A block passes through RichEdit1, where the operator can see it, and the clipboard gets what
    // that box then holds.
    RichEdit1->setPlainText(table_.CopyBlock(b.top, b.bottom, b.left));
    QApplication::clipboard()->setText(RichEdit1->toPlainText());
}

void TTDirvane::EditCut1Execute()
{
    const Block b = SelectedBlock();
    if (b.top == b.bottom) {
        if (auto* editor = qobject_cast<QLineEdit*>(CellEditor())) {
            editor->cut();
        } else if (CurrentRow() >= 1) {
            // The text is copied even from a cell that cannot be edited; only the emptying depends
            // on CellEditable.
            QApplication::clipboard()->setText(table_.Text(CurrentCol(), CurrentRow()));
            if (CellEditable())
                table_.SetText(CurrentCol(), CurrentRow(), QString());
        }
        return;
    }
    RichEdit1->setPlainText(table_.CutBlock(b.top, b.bottom, b.left));
    QApplication::clipboard()->setText(RichEdit1->toPlainText());
}

void TTDirvane::EditPaste1Execute()
{
    table_.SetModified(true);
    const Block b = SelectedBlock();
    const QString text = QApplication::clipboard()->text();
    if (b.top == b.bottom) {
        // An open editor pastes by itself. Otherwise an editable cell takes just the first line,
        // so "Open\r\nClose" puts "Open" into it.
        if (auto* editor = qobject_cast<QLineEdit*>(CellEditor()))
            editor->paste();
        else if (CurrentRow() >= 1 && CellEditable())
            table_.SetText(CurrentCol(), CurrentRow(), text.section(u'\n', 0, 0).remove(u'\r'));
        return;
    }
    // Reading the text back from the box turns every line break into a plain "\n", so PasteBlock
    // gets the same form whatever program filled the clipboard.
    RichEdit1->setPlainText(text);
    table_.PasteBlock(b.top, b.left, RichEdit1->toPlainText());
}

// ---- Finding ----

void TTDirvane::mnFindClick()
{
    // Shown without blocking, so the table can be used between two searches.
    FindDialog1->show();
    FindDialog1->raise();
    FindEdit->setFocus();
}

void TTDirvane::FindDialog1Find()
{
    // Searches from the cursor's column to the right, starting after its row. With no current
    // column the value 0 is raised to 1, so all columns are searched.
    FindText(FindEdit->text(), std::max(1, CurrentCol()), table_.ColCount(), CurrentRow());
}

void TTDirvane::FindText(const QString& text, int firstCol, int lastCol, int startRow)
{
    const auto hit = table_.FindText(text, firstCol, lastCol, startRow);
    if (!hit) {
        dialogs_->Inform(this, QStringLiteral("Search string < %1 > not found").arg(text));
        return;
    }
    // The hit is in table rows. The model takes the converted row, and the view needs one less for
    // row and column because it counts from 0.
    table_.Grid().SetCurrent(hit->col, LngTable::ModelRow(hit->row));
    Grid->scrollTo(Grid->model()->index(LngTable::ModelRow(hit->row) - 1, hit->col - 1));
}

void TTDirvane::ListBox1Click(QListWidgetItem* item)
{
    // The first and last column are the same, so a key or text that happens to equal the section's
    // name is not found.
    if (item)
        FindText(item->text(), LngTable::kColSection, LngTable::kColSection, 1);
}

// ---- Fonts ----

void TTDirvane::ComboBox1Change()
{
    // While GridColChanged fills the boxes, a change is no choice by the operator and must not
    // reach the table.
    if (settingBoxes_)
        return;
    table_.SetModified(true);
    table_.SetColumnFont(ComboBox1->currentText(), CurrentCol());
}

void TTDirvane::ComboBox2Change()
{
    if (settingBoxes_)
        return;
    table_.SetModified(true);
    table_.SetColumnCharset(ComboBox2->currentText(), CurrentCol());
}

// Shows the font and character set of the column the cursor has entered. The flag is raised around
// the filling, so that it is not taken for an edit.
void TTDirvane::GridColChanged(int newCol)
{
    settingBoxes_ = true;
    // findText gives -1 for a font that is not in the list, which leaves the box blank rather than
    // showing another column's font.
    ComboBox1->setCurrentIndex(
        ComboBox1->findText(table_.Text(newCol, LngTable::kFontRow), Qt::MatchExactly));
    // Blanked first, so an unknown or empty character set does not leave the previous column's
    // entry standing.
    ComboBox2->setCurrentIndex(-1);
    if (const int i = ComboBox2->findText(table_.Text(newCol, LngTable::kCharsetRow),
                                          Qt::MatchExactly);
        i >= 0)
        ComboBox2->setCurrentIndex(i);
    settingBoxes_ = false;
}

// ---- Controller sources ----

void TTDirvane::ExtractClick()
{
    // Goes in as the proposed target and comes back as the file to open; an empty name means there
    // is nothing to open.
    QString file = table_.CurrentFile();
    TransVZRCtr->ExecuteExtract(file);
    if (file.isEmpty())
        return;
    OpenLngFile(file);
    // Set after opening, which leaves the table unmodified; closing will then offer to save the
    // extracted texts.
    table_.SetModified(true);
}

void TTDirvane::InsertClick()
{
    // The insertion is given a file name, not the table, so edits must be on disk before it runs.
    FileSave1Execute();
    TransVZRCtr->ExecuteInsert(table_.CurrentFile());
}

} // namespace vz
