/*
 * Builds the window that lists found files under a read-only summary of the request that produced
 * them. The search itself is run elsewhere: its owner fills the fields, adds rows, and brackets
 * the run with SearchStarted and SearchFinished, which switch the Stop button. User actions travel
 * the other way as signals, except that going to a folder calls the replaceable OpenFolder
 * function. The tree's current item is the shared state behind opening, folder browsing and the
 * popup menu, so mouse handlers set it before they act.
 */
#include "xmleditor/ui/ui_searchresults.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QStatusBar>
#include <QUrl>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vz::qxed {

// Code 0 and any code outside 1 to 4 fall to the default, so an unknown code still gives a usable
// label.
QString EncodingDisplayName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("Utf-8 without BOM");
    case 2: return QStringLiteral("Utf-8");
    case 3: return QStringLiteral("Unicode");
    case 4: return QStringLiteral("Unicode big endian");
    default: return QStringLiteral("Ansi");
    }
}

// A remainder above half a KB rounds up; exactly half goes to the even neighbour. So 1536 bytes (1
// KB and 512) gives 2 KB, while 2560 (2 KB and 512) stays 2 KB.
QString SizeText(qint64 size)
{
    if (size < 1024)
        return QString::number(size);
    qint64 kb = size / 1024;
    const qint64 rest = size % 1024;
    if (rest > 512 || (rest == 512 && (kb % 2) == 1))
        ++kb;
    return QStringLiteral("%1 KB").arg(kb);
}

TSearchResultsForm::TSearchResultsForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchResultsForm"));
    setWindowTitle(QStringLiteral("Search Results..."));
    setMinimumWidth(538);
    auto field = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        return e;
    };
    mSearch = field("SearchMemo");
    mPattern = field("PatternEdit");
    mFolder = field("FolderEdit");
    mSubfolders = new QLabel(QStringLiteral("and sub folders"), this);
    mSubfolders->setFixedWidth(124);
    mFileType = new QLabel(this);
    mFileType->setObjectName(QStringLiteral("FileTypeLabel"));
    mCase = new QCheckBox(QStringLiteral("Case sensitive"), this);
    mCase->setObjectName(QStringLiteral("FileCaseCheck"));
    // The box only displays the request, so the user can't toggle it; setChecked still works on a
    // disabled box.
    mCase->setEnabled(false);
    mList = new QTreeWidget(this);
    mList->setObjectName(QStringLiteral("ResultList"));
    mList->setHeaderLabels({QStringLiteral("Found files"), QStringLiteral("Size"), QStringLiteral("Date"),
                            QStringLiteral("File type")});
    mList->setColumnWidth(0, 400);
    mList->setRootIsDecorated(false);
    mList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key events go to the tree while it has focus, so the form needs this filter to catch Return
    // and Enter there.
    mList->installEventFilter(this);
    mStop = new QPushButton(QStringLiteral("Stop"), this);
    mStop->setEnabled(false);
    mOpen = new QPushButton(QStringLiteral("Open selected file"), this);
    mOpen->setEnabled(false);
    mStatus = new QStatusBar(this);
    mStatus->setSizeGripEnabled(false);
    mMenu = new QMenu(this);
    mMenu->addAction(QStringLiteral("Open File"), this, &TSearchResultsForm::OpenSelected);
    mMenu->addAction(QStringLiteral("Go to Folder"), this, &TSearchResultsForm::GoToFolder);
    // Callers may replace this function, for example to avoid starting a real file browser.
    // GoToFolder tests it before the call, so an empty one is allowed.
    OpenFolder = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    // Stop only asks. The button stays enabled until SearchFinished is called, so the owner must
    // call that after a stopped search too.
    connect(mStop, &QPushButton::clicked, this, &TSearchResultsForm::StopRequested);
    connect(mOpen, &QPushButton::clicked, this, &TSearchResultsForm::OpenSelected);
    connect(mList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // OpenSelected reads the current item, so the clicked one has to become current first.
        mList->setCurrentItem(item);
        OpenSelected();
    });
    connect(mList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { mOpen->setEnabled(item != nullptr); });
    // The position arrives in viewport coordinates, which is why both itemAt and mapToGlobal work
    // on the viewport. A click on empty space finds no item and shows no menu.
    connect(mList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QTreeWidgetItem* item = mList->itemAt(at)) {
            mList->setCurrentItem(item);
            mMenu->popup(mList->viewport()->mapToGlobal(at));
        }
    });
    auto* request = new QGridLayout;
    request->addWidget(new QLabel(QStringLiteral("Searched:"), this), 0, 0);
    request->addWidget(mSearch, 0, 1, 1, 2);
    request->addWidget(new QLabel(QStringLiteral("Pattern:"), this), 1, 0);
    request->addWidget(mPattern, 1, 1, 1, 2);
    request->addWidget(new QLabel(QStringLiteral("In folder:"), this), 2, 0);
    request->addWidget(mFolder, 2, 1);
    request->addWidget(mSubfolders, 2, 2);
    request->addWidget(mFileType, 3, 1);
    request->addWidget(mCase, 3, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mStop);
    buttons->addWidget(mOpen);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(request);
    layout->addWidget(mList, 1);
    layout->addLayout(buttons);
    layout->addWidget(mStatus);
    // Gives the file type label its first text; it must come after mFileType is created.
    ShowEncoding(0);
}

void TSearchResultsForm::AddResult(const QString& file, qint64 size, int encoding, const QDateTime& time)
{
    if (file.trimmed().isEmpty())
        return;
    // The tree owns the new row. Column 0 keeps the name exactly as passed, untrimmed, because
    // OpenSelected and GoToFolder read it back as the file name.
    new QTreeWidgetItem(mList, {file, SizeText(size), QLocale::system().toString(time.date(), QLocale::ShortFormat),
                                EncodingDisplayName(encoding)});
    // Adding a row need not make one current, so the button follows the current item and not the
    // row count.
    mOpen->setEnabled(mList->currentItem() != nullptr);
}

void TSearchResultsForm::ClearResults()
{
    mList->clear();
    mOpen->setEnabled(false);
}

// Passes each part through its own setter, so the trimming and line-break rules there hold for a
// whole request as well.
void TSearchResultsForm::ShowRequest(const FindRequest& request)
{
    ShowSearchText(request.findText);
    ShowPattern(request.pattern);
    ShowFolder(request.folder);
    ShowSubfolders(request.subfolders);
    ShowEncoding(request.fileEncoding);
    ShowCaseSensitive(request.caseSensitive);
}

void TSearchResultsForm::ShowSearchText(const QString& text)
{
    // Either break character ends the section, so a Windows line end needs no special case. Text
    // that begins with a break leaves the field empty.
    mSearch->setText(text.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0));
}

void TSearchResultsForm::ShowPattern(const QString& text) { mPattern->setText(text.trimmed()); }
void TSearchResultsForm::ShowFolder(const QString& text) { mFolder->setText(text.trimmed()); }
void TSearchResultsForm::ShowSubfolders(bool on) { mSubfolders->setVisible(on); }

void TSearchResultsForm::ShowEncoding(int code)
{
    mEncoding = code;
    mFileType->setText(EncodingDisplayName(code));
}

void TSearchResultsForm::ShowCaseSensitive(bool on) { mCase->setChecked(on); }
void TSearchResultsForm::ShowStatus(const QString& text) { mStatus->showMessage(text); }
QString TSearchResultsForm::StatusText() const { return mStatus->currentMessage(); }
void TSearchResultsForm::SetStatusBarShown(bool on) { mStatus->setVisible(on); }
// Tests the bar's own hidden flag. isVisible would also report false whenever the form itself is
// not on screen.
bool TSearchResultsForm::StatusBarShown() const { return !mStatus->isHidden(); }
void TSearchResultsForm::SearchStarted() { mStop->setEnabled(true); }
bool TSearchResultsForm::StopEnabled() const { return mStop->isEnabled(); }

// Also wipes the folder text from the status bar; the rows found so far stay.
void TSearchResultsForm::SearchFinished()
{
    mStop->setEnabled(false);
    mStatus->clearMessage();
}

void TSearchResultsForm::OpenSelected()
{
    if (QTreeWidgetItem* item = mList->currentItem())
        emit OpenRequested(item->text(0));
}

void TSearchResultsForm::GoToFolder()
{
    QTreeWidgetItem* item = mList->currentItem();
    if (!item)
        return;
    // A relative name is resolved against the current directory here. The folder may have gone
    // since the search, so it is checked before it is opened.
    const QString folder = QFileInfo(item->text(0)).absolutePath();
    if (QFileInfo(folder).isDir() && OpenFolder)
        OpenFolder(folder);
}

// Each call appends a separator and two more actions, so call it once per holder. A null holder,
// or one without a system menu, is left alone.
void TSearchResultsForm::AddWindowCommands(QMdiSubWindow* holder)
{
    QMenu* menu = holder ? holder->systemMenu() : nullptr;
    if (!menu)
        return;
    menu->addSeparator();
    QAction* next = menu->addAction(QStringLiteral("Next"), this, &TSearchResultsForm::NextWindowRequested);
    next->setObjectName(QStringLiteral("NextWindow"));
    QAction* previous = menu->addAction(QStringLiteral("Previous"), this, &TSearchResultsForm::PreviousWindowRequested);
    previous->setObjectName(QStringLiteral("PreviousWindow"));
}

void TSearchResultsForm::closeEvent(QCloseEvent* event)
{
    // Listeners hear of the closing before the base class handles the event.
    emit Closing();
    QWidget::closeEvent(event);
}

bool TSearchResultsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenSelected();
            // Consuming the key keeps the tree from handling it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vz::qxed
