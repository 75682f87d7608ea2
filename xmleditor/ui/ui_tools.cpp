/*
 * Provides two dialogs for maintaining the list of external tools: one edits a single tool, the
 * other manages the whole list. The list dialog copies the global command list into tree rows, and
 * adding, editing, moving and removing work on those rows alone. The rows are thus the working
 * copy, with the values in hidden columns. Accepting rebuilds the global list from them in their
 * current order and saves it; cancelling drops the changes. The edit dialog checks its fields on
 * OK, so the list dialog gets values only after that check has passed.
 */
#include "xmleditor/ui/ui_tools.h"

#include "xmleditor/core/toolslist.h"
#include "xmleditor/ui/edtools.h"
#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/ui/ui_possaver.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>

namespace vz::qxed {

namespace {

// The order is fixed by the code that fills rows by position: the constructor, AddTool and
// EditSelected. A new or moved column has to be changed in all of them.
enum Column { colCaption = 0, colApplication, colWorkingDir, colParameters, colOnExplorer };

// Puts the field and a "..." button side by side. The layout makes the box the parent of the
// field, and the box is also the context of the connection, so the handler goes away with it.
QWidget* WithBrowse(QLineEdit* edit, QWidget* parent, std::function<void()> browse)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit, 1);
    auto* button = new QToolButton(box);
    button->setText(QStringLiteral("..."));
    QObject::connect(button, &QToolButton::clicked, box, std::move(browse));
    row->addWidget(button);
    return box;
}

} // namespace

TCommandEditForm::TCommandEditForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CommandEditForm"));
    setWindowTitle(QStringLiteral("Tool Properties"));
    new TEPosSaver(this, QStringLiteral("CommandEdit"));
    mCaption = new QLineEdit(this);
    mCaption->setObjectName(QStringLiteral("CaptionEdit"));
    mApplication = new QLineEdit(this);
    mApplication->setObjectName(QStringLiteral("ApplicationEdit"));
    mWorkingDir = new QLineEdit(this);
    mWorkingDir->setObjectName(QStringLiteral("WorkingDirEdit"));
    mParameters = new QLineEdit(this);
    mParameters->setObjectName(QStringLiteral("ParametersEdit"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Caption:"), mCaption);
    form->addRow(QStringLiteral("Application:"), WithBrowse(mApplication, this, [this] {
        const QString start = BrowseStartName(mApplication->text());
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), start);
        // An empty name means the file dialog was cancelled, and both fields stay. A choice
        // replaces the working folder too, whatever was there: picking /opt/app/run sets
        // /opt/app/.
        if (!file.isEmpty()) {
            mApplication->setText(file);
            mWorkingDir->setText(QFileInfo(file).absolutePath() + u'/');
        }
    }));
    form->addRow(QStringLiteral("Working Folder:"), WithBrowse(mWorkingDir, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Working Folder"),
                                                              mWorkingDir->text());
        if (!dir.isEmpty())
            mWorkingDir->setText(dir);
    }));
    form->addRow(QStringLiteral("Parameters:"), mParameters);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// The getters trim on reading, so a field holding only blanks counts as empty in CheckValues and
// no outer blanks reach the list.
QString TCommandEditForm::Caption() const { return mCaption->text().trimmed(); }
QString TCommandEditForm::Application() const { return mApplication->text().trimmed(); }
QString TCommandEditForm::WorkingDir() const { return mWorkingDir->text().trimmed(); }
QString TCommandEditForm::Parameters() const { return mParameters->text().trimmed(); }

void TCommandEditForm::SetValues(const QString& caption, const QString& application, const QString& workingDir,
                                 const QString& parameters)
{
    mCaption->setText(caption.trimmed());
    mApplication->setText(application.trimmed());
    mWorkingDir->setText(workingDir.trimmed());
    mParameters->setText(parameters.trimmed());
}

// Reduces a command line to the name the file dialog starts from. If the text starts with a quote,
// the part up to the closing quote is used: "C:/My Tools/a.exe" -x gives C:/My Tools/a.exe.
// Without a closing quote the rest is taken, and text without a leading quote is returned whole,
// arguments included.
QString TCommandEditForm::BrowseStartName(const QString& text)
{
    QString name = text.trimmed();
    if (name.startsWith(u'"')) {
        name = name.mid(1).trimmed();
        const int quote = int(name.indexOf(u'"'));
        if (quote >= 0)
            name = name.left(quote).trimmed();
    }
    return name;
}

// Stops at the first problem, so the user sees one message at a time. An empty caption, an empty
// application or a missing working folder refuses the values; an application that can't be found
// only asks, and Yes lets it pass.
bool TCommandEditForm::CheckValues()
{
    // Returns false so that each check can show its message and fail in a single statement.
    const auto error = [this](const char* text) {
        XMessageDlg(QStringLiteral("Error"), QString::fromLatin1(text), XMessageType::Error, XButtons({xbOK}), this);
        return false;
    };
    if (Caption().isEmpty())
        return error("Command caption can not be empty.");
    if (Application().isEmpty())
        return error("Application can not be empty.");
    // An empty working folder is allowed; only a name that is not an existing folder is refused.
    if (!WorkingDir().isEmpty() && !QFileInfo(WorkingDir()).isDir())
        return error("Working path does not exist.");
    if (FindExecutable(Application()).isEmpty())
        return XMessageDlg(QStringLiteral("Confirm"),
                   QStringLiteral("Application does not exist. Do you want to continue?"),
                   XMessageType::Confirmation, XButtons({xbYes, xbNo}), this)
            == mrYes;
    return true;
}

void TCommandEditForm::accept()
{
    // When the check fails the dialog stays open with the input intact.
    if (CheckValues())
        QDialog::accept();
}

TShellCommandsForm::TShellCommandsForm(const QString& settingsFile, QWidget* parent)
    : QDialog(parent), mSettingsFile(settingsFile)
{
    setObjectName(QStringLiteral("ShellCommandsForm"));
    setWindowTitle(QStringLiteral("Tools"));
    new TEPosSaver(this, QStringLiteral("ShellCommands"));
    mGrid = new QTreeWidget(this);
    mGrid->setObjectName(QStringLiteral("CommandsTreeList"));
    mGrid->setColumnCount(5);
    mGrid->setHeaderLabels({QStringLiteral("Shell commands")});
    // The list shows captions alone; the hidden columns carry the other values until accept reads
    // them.
    for (int c = colApplication; c <= colOnExplorer; ++c)
        mGrid->setColumnHidden(c, true);
    mGrid->setRootIsDecorated(false);
    const TCommandList& list = CommandList();
    for (int i = 0; i < list.Count(); ++i) {
        const TCommandItem* t = list.GetItem(i);
        // The flag is kept as the text "1" or "0", and accept compares with "1" to turn it back.
        new QTreeWidgetItem(mGrid, {t->Caption, t->Application, t->WorkingDir, t->Parameters,
                                    t->OnExplorer ? QStringLiteral("1") : QStringLiteral("0")});
    }
    const auto button = [this](const QString& text, auto slot) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    QPushButton* add = button(QStringLiteral("Add new tool"), [this] { RunAdd(); });
    mEdit = button(QStringLiteral("Edit seleced tool"), [this] { RunEdit(); });
    mRemove = button(QStringLiteral("Remove selected tools"), [this] { RemoveSelected(); });
    mUp = button(QStringLiteral("Move selected tool up"), [this] { MoveSelected(-1); });
    mDown = button(QStringLiteral("Move selected tool down"), [this] { MoveSelected(1); });
    connect(mGrid, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    connect(mGrid, &QTreeWidget::itemDoubleClicked, this, [this] { RunEdit(); });
    // Lets the dialog see the tree's key presses before the tree does.
    mGrid->installEventFilter(this);
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {add, mEdit, mRemove, mUp, mDown})
        side->addWidget(b);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(mGrid, 1);
    top->addLayout(side);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // Needs all the buttons to exist, so it comes last; it sets their first state, which no signal
    // has done yet.
    UpdateButtons();
}

// Enables the buttons by the position of the current row. Of three rows, the first can only go
// down, the last only up, and the middle one both ways. It has to run after each change in the
// number or order of rows, since the current item may stay the same while its neighbours change.
void TShellCommandsForm::UpdateButtons()
{
    QTreeWidgetItem* item = mGrid->currentItem();
    const int row = item ? mGrid->indexOfTopLevelItem(item) : -1;
    mEdit->setEnabled(row >= 0);
    mRemove->setEnabled(row >= 0);
    mUp->setEnabled(row > 0);
    mDown->setEnabled(row >= 0 && row < mGrid->topLevelItemCount() - 1);
}

void TShellCommandsForm::AddTool(const QString& caption, const QString& application, const QString& workingDir,
                                 const QString& parameters)
{
    new QTreeWidgetItem(mGrid, {caption, application, workingDir, parameters, QStringLiteral("0")});
    // The new row goes to the end, so a current row that was last can now move down.
    UpdateButtons();
}

void TShellCommandsForm::EditSelected(const QString& caption, const QString& application,
                                      const QString& workingDir, const QString& parameters)
{
    QTreeWidgetItem* item = mGrid->currentItem();
    if (!item)
        return;
    const QString values[] = {caption, application, workingDir, parameters, QStringLiteral("0")};
    for (int c = 0; c < 5; ++c)
        item->setText(c, values[c]);
}

void TShellCommandsForm::RemoveSelected()
{
    // Deleting an item takes it out of the tree, and deleting null does nothing, so an empty
    // selection needs no test. One row goes per call.
    delete mGrid->currentItem();
    UpdateButtons();
}

// Moves the current row by delta, stopping at the ends. INT_MIN and INT_MAX stand for first and
// last; they are singled out before the addition, because row + INT_MAX would overflow.
void TShellCommandsForm::MoveSelected(int delta)
{
    QTreeWidgetItem* item = mGrid->currentItem();
    if (!item)
        return;
    const int row = mGrid->indexOfTopLevelItem(item);
    const int last = mGrid->topLevelItemCount() - 1;
    const int target = delta == INT_MIN ? 0 : delta == INT_MAX ? last : std::clamp(row + delta, 0, last);
    if (target == row)
        return;
    // Taking the item out hands it over without deleting it, and the index then counts the
    // remaining rows. Moving A in A, B, C by 1 leaves B, C and inserts at 1, giving B, A, C.
    mGrid->takeTopLevelItem(row);
    mGrid->insertTopLevelItem(target, item);
    // Taking the row out made another item current or none, so the moved one is selected again;
    // repeated moves then act on the same tool.
    mGrid->setCurrentItem(item);
    UpdateButtons();
}

bool TShellCommandsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mGrid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Space edits and Insert adds, whatever modifiers are held.
        if (key->key() == Qt::Key_Space) {
            RunEdit();
            return true;
        }
        if (key->key() == Qt::Key_Insert) {
            RunAdd();
            return true;
        }
        // The match is exact, so with Shift held as well the key goes on to the tree. Returning
        // true below keeps the tree from also moving its selection on the same key.
        if (key->modifiers() == Qt::ControlModifier) {
            switch (key->key()) {
            case Qt::Key_Up: MoveSelected(-1); return true;
            case Qt::Key_Down: MoveSelected(1); return true;
            case Qt::Key_Home: MoveSelected(INT_MIN); return true;
            case Qt::Key_End: MoveSelected(INT_MAX); return true;
            case Qt::Key_Delete: RemoveSelected(); return true;
            default: break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TShellCommandsForm::RunAdd()
{
    TCommandEditForm dlg(this);
    // The result is Accepted only after CheckValues has passed, so AddTool does no checks of its
    // own.
    if (dlg.exec() == QDialog::Accepted)
        AddTool(dlg.Caption(), dlg.Application(), dlg.WorkingDir(), dlg.Parameters());
}

void TShellCommandsForm::RunEdit()
{
    // Double-click and Space come here even when the Edit button is disabled, so the lack of a
    // current item is handled here.
    QTreeWidgetItem* item = mGrid->currentItem();
    if (!item)
        return;
    TCommandEditForm dlg(this);
    // The values are read from the row, not from the global list, so earlier edits in this session
    // show up.
    dlg.SetValues(item->text(colCaption), item->text(colApplication), item->text(colWorkingDir),
                  item->text(colParameters));
    if (dlg.exec() == QDialog::Accepted)
        EditSelected(dlg.Caption(), dlg.Application(), dlg.WorkingDir(), dlg.Parameters());
}

void TShellCommandsForm::accept()
{
    TCommandList& list = CommandList();
    // Emptied first, because every row is added anew below; otherwise the old tools would stay in
    // front of them. Row order becomes list order, which is how moves take effect.
    list.Clear();
    for (int i = 0; i < mGrid->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = mGrid->topLevelItem(i);
        TCommandItem* t = list.Add();
        t->SetCaption(row->text(colCaption));
        t->SetApplication(row->text(colApplication));
        t->SetWorkingDir(row->text(colWorkingDir));
        t->SetParameters(row->text(colParameters));
        t->OnExplorer = row->text(colOnExplorer) == QLatin1String("1");
    }
    // Saved once the list is complete, before the dialog closes.
    list.SaveToFile(mSettingsFile);
    QDialog::accept();
}

} // namespace vz::qxed
