/*
 * Builds and runs the editor's main window: an MDI area with a sub-window for each document, and
 * around it a tab bar, menus, a toolbar and a status bar of three panels. Commands are actions
 * made by AddAction; they run through Guard, and many go on through RouteCommand to the active
 * document. The documents report back through the Doc... methods, which keep the registry, the
 * tabs, the window list and the reopen list in step. mDestroying and mClosing, raised on the way
 * out, cut those notices short. Settings are read in the constructor once the actions and menus
 * exist, and written by SaveState when a close has been agreed.
 */
#include "xmleditor/ui/ui_mainframe.h"

#include "xmleditor/core/definedtypes.h"
#include "xmleditor/core/toolslist.h"
#include "platform/ini/ini_file.h"
#include "xmleditor/ui/edtools.h"
#include "xmleditor/ui/ui_tools.h"
#include "xmleditor/ui/ui_shortcuts.h"
#include "xmleditor/ui/ui_filefinder.h"
#include "xmleditor/ui/ui_foreground.h"
#include "xmleditor/ui/ui_searchresults.h"
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_dialogs.h"
#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/ui/ui_possaver.h"
#include "xmleditor/xml/dtdmodel.h"
#include "xmleditor/xml/saxparser.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QMdiArea>
#include <QPainter>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QGuiApplication>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vz::qxed {

// An empty path falls back to GetSettingsFileName(). The order inside counts: the actions come
// before the menus, which look them up by name, and both come before the loading, because the bar
// layout, the shortcuts, the reopen list and the tool items are applied to objects that must exist
// by then.
TMainXmlEditForm::TMainXmlEditForm(const QString& settingsFile, QWidget* parent)
    : QMainWindow(parent), mSettingsFile(settingsFile.isEmpty() ? GetSettingsFileName() : settingsFile)
{
    setObjectName(QStringLiteral("MainXmlEditForm"));
    // The DTD check of the XML library sounds the system beep.
    xml::SetDTDBeepHandler([] { QApplication::beep(); });
    auto* central = new QWidget(this);
    mMdi = new QMdiArea(central);
    mMdi->setObjectName(QStringLiteral("MDIArea"));
    mTabs = new QTabBar(central);
    mTabs->setObjectName(QStringLiteral("MDITabset"));
    mTabs->setShape(QTabBar::RoundedSouth);
    mTabs->setExpanding(false);
    // The tab bar stays hidden until UpdateTabsVisible finds a second tab.
    mTabs->hide();
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mMdi, 1);
    layout->addWidget(mTabs);
    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("xStatusBar"));
    // The indexes have fixed meanings: panel 0 takes messages and stretches with the window, panel
    // 1 shows Modified or Readonly, panel 2 the caret's place. UpdateStatus and ShowStatusText
    // write to them by number.
    for (int i = 0; i < 3; ++i) {
        mPanels[i] = new QLabel(this);
        mPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        mPanels[i]->setMinimumWidth(i == 0 ? 400 : 100);
        if (i > 0)
            mPanels[i]->setAlignment(Qt::AlignCenter);
        else
            mPanels[i]->setWordWrap(true);  // a long notice (the way out of a fault) shows whole
        statusBar()->addWidget(mPanels[i], i == 0 ? 1 : 0);
    }

    // While the program closes, DocDestroyed leaves the tabs as they are, so a tab's data can
    // point to a document that is gone. The pointer is therefore only compared with the documents
    // that still have a window, and used when it is among them.
    connect(mTabs, &QTabBar::currentChanged, this, [this](int index) {
        const QList<TChildEditForm*> docs = Documents();
        if (index >= 0 && index < mTabs->count()) {
            auto* doc = static_cast<TChildEditForm*>(mTabs->tabData(index).value<void*>());
            if (docs.contains(doc) && doc != ActiveDocument())
                ActivateDocument(doc);
        }
    });
    // Follows a change of window, by a click for instance, with the status bar, the commands, the
    // title and the tab. The signal's argument is not used: ActiveDocument asks the area itself,
    // and its null answer puts the frame into its state without a document.
    connect(mMdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        if (mDestroying)
            return;
        RefreshActiveDocument();
        if (TChildEditForm* doc = ActiveDocument()) {
            const int t = TabIndexOf(doc);
            if (t >= 0 && mTabs->currentIndex() != t) {
                // Without the blocker, moving the tab would send currentChanged back into the
                // handler above in the middle of an activation.
                const QSignalBlocker block(mTabs);
                mTabs->setCurrentIndex(t);
            }
        }
    });
    // The clipboard changes without a notice from any document, so Paste is brought up to date on
    // its own here. Without an active document it is off.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        if (QAction* paste = Action(QStringLiteral("actEditPaste"))) {
            TChildEditForm* doc = ActiveDocument();
            paste->setEnabled(doc && doc->CanPaste());
        }
    });

    SetupActions();
    SetupMenus();

    mReopen.Load(mSettingsFile);
    mSettings.LoadSettings(mSettingsFile, QFontDatabase::families());
    mSettings.LoadOptions(mSettingsFile);
    // The flag as it was loaded. SaveState compares the setting with this copy and writes it only
    // when the two differ.
    mSavedInform = mSettings.InformUnmatchingEncoding;
    LoadBarLayout();
    LoadDefinedExtensions(DefinedExtensions(), mSettingsFile);
    CommandList().LoadFromFile(mSettingsFile);
    {
        // The shortcut file is read only now because the complete list of actions is handed over
        // in one call; an action added later would miss its stored key.
        QList<QAction*> list;
        for (const auto& [name, action] : mActions)
            list.append(action);
        LoadShortcuts(list, SettingsSibling(mSettingsFile, QStringLiteral(".sct")));
    }
    RebuildReopenMenu();
    BuildToolItems();
    setAcceptDrops(true);
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    resize(900, 650);
    SetPositionsFile(SettingsSibling(mSettingsFile, QStringLiteral(".pos")));
    auto* saver = new TEPosSaver(this, QStringLiteral("Mainform"), false);
    // Centres the window on the free part of the primary screen. For a free area of 1920 by 1040
    // and the size 900 by 650 set above, the centres are (959, 519) and (449, 324), so the window
    // moves to (510, 195). It is set before LoadPosition, the call that may need it.
    saver->OnSectionNotFound = [this] {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    };
    saver->LoadPosition();
    // No document is open yet, so this turns the document commands off and puts the check marks
    // into their resting state.
    UpdateActions(nullptr);
}

TMainXmlEditForm::~TMainXmlEditForm()
{
    // The flag goes up before anything is deleted: the documents' last calls reach a frame whose
    // handlers test it and return early. The finder is stopped next, because its callbacks write
    // to the results window, which is deleted below.
    mDestroying = true;
    if (mFinder)
        mFinder->Stop();
    // The documents go while the frame is whole, so their last notice finds
    // it; closed ones still waiting for their deletion too.
    const QList<QMdiSubWindow*> subs = mMdi->findChildren<QMdiSubWindow*>();
    for (QMdiSubWindow* sub : subs)
        delete sub;
    // This search is made after the loop above, so it cannot return a document that went with its
    // sub-window. What it finds are documents that hang on the frame in some other way;
    // NewDocument creates each with the frame as its parent.
    for (TChildEditForm* doc : findChildren<TChildEditForm*>())
        delete doc;
}

// The object name is the key under which Action(), the menus and UpdateActions find the command,
// so it must be unique. The command is tied to triggered, which setChecked does not emit;
// UpdateActions can therefore set check marks without running a command. Guard wraps run, so what
// it throws ends in a message.
QAction* TMainXmlEditForm::AddAction(const char* name, const QString& caption, const QString& category,
                                     const QKeySequence& shortcut, bool enabled, std::function<void()> run,
                                     bool checkable, bool checked)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("category", category);
    a->setShortcut(shortcut);
    a->setEnabled(enabled);
    a->setCheckable(checkable);
    a->setChecked(checked);
    // A shortcut of a disabled action does nothing: Qt already skips it.
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] { Guard(run); });
    // Adding the action to the window itself keeps its shortcut working whichever bar is shown.
    // New, for example, stands only on the toolbar and not in the File menu; without this line
    // Ctrl+N would stop working once the toolbar is hidden.
    addAction(a);
    mActions[a->objectName()] = a;
    return a;
}

// Gives null for an unknown name. The tests for null in UpdateActions rely on this, where a
// misspelt name is passed over in silence.
QAction* TMainXmlEditForm::Action(const QString& name) const
{
    const auto it = mActions.find(name);
    return it == mActions.end() ? nullptr : it->second;
}

// The barrier between commands and Qt's event loop, which exceptions must not cross. A command may
// throw to report a failure, as PrinterAvailable does, and the user then sees the text. Calls may
// nest: Exit runs in one Guard, and closeEvent opens another inside it.
void TMainXmlEditForm::Guard(const std::function<void()>& fn)
{
    try {
        // Every command (menu, tool button, shortcut, the dialogs they open)
        // comes here: an input method's composition open in the active
        // document ends first, as it ends for a key, so that no command reads
        // the caret or the text with it.
        if (TChildEditForm* doc = ActiveDocument())
            doc->EndComposition();
        fn();
    } catch (const std::exception& e) {
        ShowExceptionMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowExceptionMessage(QStringLiteral("Unknown error"));
    }
}

// A printer counts as available only when the list has one and a default is set. With raise the
// lack becomes an exception, which stops the command and is shown by Guard; without it the caller
// gets a plain false.
bool TMainXmlEditForm::PrinterAvailable(bool raise)
{
    const bool available = !QPrinterInfo::availablePrinterNames().isEmpty()
                           && !QPrinterInfo::defaultPrinter().isNull();
    if (!available && raise)
        throw std::runtime_error("Printer index out of range");
    return available;
}

void TMainXmlEditForm::SetPrinterMargins(QPrinter& printer)
{
    // Left 0.75, top 0.75, right 0.5, bottom 0.75 inch.
    printer.setPageMargins(QMarginsF(0.75, 0.75, 0.5, 0.75), QPageLayout::Inch);
}

TDocumentPrinter::TDocumentPrinter(QPrinter::PrinterMode mode) : QsciPrinter(mode) {}

QString TDocumentPrinter::FooterText(int page)
{
    return QStringLiteral("Page %1").arg(page);
}

// QScintilla calls this for each page before it draws the text, and also for pages that are only
// measured, with drawing false. Those get no header and are not noted in mPagesDrawn. The area is
// left unchanged, since the two lines stand in the margins and take no room from the text.
void TDocumentPrinter::formatPage(QPainter& painter, bool drawing, QRect& area, int pageNumber)
{
    if (!drawing)
        return;
    mPagesDrawn.append(pageNumber);
    // The same painter draws the text afterwards, so the font and the pen set here must be undone
    // by restore below.
    painter.save();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The area is the page inside its margins; header and footer stand in
    // the margins, 0.4 inch from the paper's edge.
    const QMarginsF margins = pageLayout().margins(QPageLayout::Inch);
    const int dpi = resolution();
    const int lineHeight = painter.fontMetrics().height();
    // The distance from the text to the header is the margin less 0.4 inch. With a top margin of
    // 0.75 inch at 600 dots per inch that is 0.35 inch, about 210 dots above the area; the
    // footer's lower edge lies below the area by the same rule.
    const int headerTop = area.top() - int((margins.top() - 0.4) * dpi);
    const int footerBottom = area.bottom() + int((margins.bottom() - 0.4) * dpi);
    painter.drawText(QRect(area.left(), headerTop, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop,
                     mDocumentName);
    painter.drawText(QRect(area.left(), footerBottom - lineHeight, area.width(), lineHeight),
                     Qt::AlignHCenter | Qt::AlignBottom, FooterText(pageNumber));
    painter.restore();
}

// The common end of printing, direct printing and preview. The editor's wrap mode goes to the
// printer, so that long lines break on paper when they do on screen. printRange without line
// numbers takes the whole text. The window title names the print job.
bool TMainXmlEditForm::PrintTo(TChildEditForm& doc, TDocumentPrinter& printer)
{
    printer.setWrapMode(doc.Editor()->wrapMode());
    printer.setDocName(doc.windowTitle());
    printer.SetDocumentName(doc.GetDocumentName());
    return printer.printRange(doc.Editor());
}

void TMainXmlEditForm::PrintDocument()
{
    // Throws when there is no printer, so this method is meant to run inside Guard. The check
    // comes first, hence a missing printer is reported even when no document is open.
    PrinterAvailable(true);
    TChildEditForm* doc = ActiveDocument();
    if (!doc)
        return;
    TDocumentPrinter printer(QPrinter::HighResolution);
    SetPrinterMargins(printer);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        PrintTo(*doc, printer);
}

// Shows no dialog: a new QPrinter is set to the system's default printer. This method does not
// check that there is one; the menu command does so beforehand with PrinterAvailable(true).
bool TMainXmlEditForm::PrintDocumentDirect(TChildEditForm& doc)
{
    TDocumentPrinter printer(QPrinter::HighResolution);
    SetPrinterMargins(printer);
    return PrintTo(doc, printer);
}

void TMainXmlEditForm::PreviewDocument()
{
    PrinterAvailable(true);
    TChildEditForm* doc = ActiveDocument();
    if (!doc)
        return;
    TDocumentPrinter printer(QPrinter::HighResolution);
    SetPrinterMargins(printer);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(doc->windowTitle());
    // The preview asks for its pages again whenever its settings change, so this can run many
    // times. The printer is a local variable captured by reference, which holds because exec()
    // below does not return before the preview is closed.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this, doc, &printer](QPrinter*) {
        // The preview quietly draws nothing when the printer went away.
        if (PrinterAvailable(false))
            PrintTo(*doc, printer);
    });
    preview.exec();
}

// This is called from catch blocks, so a failure of the message box itself is swallowed; it would
// otherwise escape from the very handler that reports errors.
void TMainXmlEditForm::ShowExceptionMessage(const QString& text)
{
    try {
        XMessageDlg(QStringLiteral("Error"), text, XMessageType::Error, XButtons({xbOK}), this);
    } catch (...) {
    }
}

// The names given here are used again as plain text in SetupMenus and UpdateActions, so a rename
// has to be made in all of them. Commands that need a document start disabled. Those that work
// without one, such as Open, Options and Find In Files, start enabled and are left out of the
// lists in UpdateActions.
void TMainXmlEditForm::SetupActions()
{
    const QString F = QStringLiteral("File"), E = QStringLiteral("Edit"), S = QStringLiteral("Search"),
                  V = QStringLiteral("View"), Fm = QStringLiteral("Format"), X = QStringLiteral("XML"),
                  W = QStringLiteral("Window"), H = QStringLiteral("Help"), T = QStringLiteral("Shell");
    // Makes the body of an action that only sends a code to RouteCommand. The inner function keeps
    // its own copy of the code, because it runs long after this method has returned.
    const auto route = [this](int code) { return [this, code] { RouteCommand(code); }; };
    // As route, but the frame reads the document's state again afterwards, so that the undo
    // commands, the status bar and the title match the changed undo history at once.
    const auto routeRefresh = [this](int code) {
        return [this, code] { RouteCommand(code); RefreshActiveDocument(); };
    };
    using K = QKeySequence;
    AddAction("actFileNew", QStringLiteral("New"), F, K(QStringLiteral("Ctrl+N")), true, [this] { NewDocument(); });
    AddAction("actFileNewWithType", QStringLiteral("New..."), F, K(), true, [this] {
        TNewAsForm dlg(this);
        if (dlg.exec() == QDialog::Accepted)
            NewDocumentOfType(dlg.ChosenIndex());
    });
    AddAction("actFileOpen", QStringLiteral("Open"), F, K(QStringLiteral("Ctrl+O")), true, [this] { FileOpen(); });
    AddAction("actFileSave", QStringLiteral("Save"), F, K(QStringLiteral("Ctrl+S")), false, route(dcSave));
    AddAction("actFileSaveAs", QStringLiteral("Save As..."), F, K(), false, route(dcSaveAs));
    AddAction("actFileSaveAll", QStringLiteral("Save All"), F, K(QStringLiteral("Shift+Ctrl+S")), false, [this] {
        for (TChildEditForm* doc : Documents())
            doc->SaveDocument();
    });
    AddAction("actFileClose", QStringLiteral("Close"), F, K(), false, route(dcClose));
    AddAction("actFilePrint", QStringLiteral("Print..."), F, K(QStringLiteral("Ctrl+P")), false,
              [this] { PrintDocument(); });
    AddAction("actFileDirectPrint", QStringLiteral("Print on default printer"), F, K(), false,
              [this] {
                  PrinterAvailable(true);
                  if (TChildEditForm* doc = ActiveDocument())
                      PrintDocumentDirect(*doc);
              });
    AddAction("actFilePrintPreview", QStringLiteral("Print Preview..."), F, K(), false,
              [this] { PreviewDocument(); });
    AddAction("actFileExit", QStringLiteral("Exit"), F, K(), true, [this] { close(); });
    AddAction("actEditUndo", QStringLiteral("Undo"), E, K(QStringLiteral("Ctrl+Z")), false, route(dcUndo));
    AddAction("actEditRedo", QStringLiteral("Redo"), E, K(QStringLiteral("Shift+Ctrl+Z")), false, route(dcRedo));
    AddAction("actEditUndoAll", QStringLiteral("Undo All"), E, K(), false, routeRefresh(dcUndoAll));
    AddAction("actEditClearUndo", QStringLiteral("Clear Undo"), E, K(), false, routeRefresh(dcClearUndo));
    AddAction("actEditCut", QStringLiteral("Cut"), E, K(QStringLiteral("Ctrl+X")), false, route(dcCut));
    AddAction("actEditCopy", QStringLiteral("Copy"), E, K(QStringLiteral("Ctrl+C")), false, route(dcCopy));
    AddAction("actEditPaste", QStringLiteral("Paste"), E, K(QStringLiteral("Ctrl+V")), false, route(dcPaste));
    AddAction("actEditDelete", QStringLiteral("Delete"), E, K(QStringLiteral("Del")), false, route(dcDelete));
    AddAction("actEditSelectAll", QStringLiteral("Select All"), E, K(QStringLiteral("Ctrl+A")), false,
              route(dcSelectAll));
    AddAction("actEditReadOnly", QStringLiteral("Read Only"), E, K(), false, route(dcToggleReadOnly), true);
    AddAction("actSearchFind", QStringLiteral("Find..."), S, K(QStringLiteral("Ctrl+F")), false,
              [this] { ShowFind(0); });
    AddAction("actSearchFindInFiles", QStringLiteral("Find In Files..."), S, K(QStringLiteral("Shift+Ctrl+F")),
              true, [this] { ShowFind(2); });
    AddAction("actSearchFindNext", QStringLiteral("Find Next"), S, K(QStringLiteral("F3")), false,
              [this] { FindNext(); });
    AddAction("actSearchReplace", QStringLiteral("Replace..."), S, K(QStringLiteral("Ctrl+R")), false,
              [this] { ShowFind(1); });
    AddAction("actSearchGotoLine", QStringLiteral("Go to..."), S, K(QStringLiteral("Ctrl+G")), false,
              [this] { GotoLine(); });
    // Qt flips the check mark before it emits triggered, so isChecked() already gives the wanted
    // state: a click while the gutter is shown finds the mark gone and sends dcGutterOff. Word
    // wrap below works the same way.
    AddAction("actViewShowGutter", QStringLiteral("Gutter"), V, K(), false, [this] {
        QAction* a = Action(QStringLiteral("actViewShowGutter"));
        RouteCommand(a->isChecked() ? dcGutterOn : dcGutterOff);
    }, true, true);
    AddAction("actViewOptions", QStringLiteral("Options..."), V, K(), true, [this] { ShowOptions(); });
    AddAction("actViewShortcuts1", QStringLiteral("Shortcuts..."), V, K(), true, [this] {
        QList<QAction*> list;
        for (const auto& [name, action] : mActions)
            list.append(action);
        TShortcutsForm dlg(list, SettingsSibling(mSettingsFile, QStringLiteral(".sct")), this);
        dlg.exec();
    });
    AddAction("actFormatWordWrap", QStringLiteral("Word wrap"), Fm, K(), false, [this] {
        QAction* a = Action(QStringLiteral("actFormatWordWrap"));
        RouteCommand(a->isChecked() ? dcWordWrapOn : dcWordWrapOff);
    }, true);
    AddAction("actFormatIncreaseIndent", QStringLiteral("Increase Indent"), Fm, K(QStringLiteral("Shift+Ctrl+I")),
              false, route(dcIndent));
    AddAction("actFormatIncreaseIndentByTab", QStringLiteral("Increase Indent by Tab"), Fm,
              K(QStringLiteral("Ctrl+Tab")), false, route(dcIndentTab));
    AddAction("actFormatDecreaseIndent", QStringLiteral("Decrease Indent"), Fm, K(QStringLiteral("Shift+Ctrl+U")),
              false, route(dcUnindent));
    AddAction("actFormatDecreaseIndentByTab", QStringLiteral("Decrease Indent by Tab"), Fm,
              K(QStringLiteral("Shift+Ctrl+Tab")), false, route(dcUnindentTab));
    AddAction("actFormatTabsToSpaces", QStringLiteral("Convert Tabs to Spaces"), Fm, K(), false,
              route(dcTabsToSpaces));
    QAction* textView = AddAction("actXMLTextView", QStringLiteral("Text View"), X, K(), false,
                                  route(dcTextView), true, true);
    QAction* treeView = AddAction("actXMLDOMView", QStringLiteral("Tree View"), X, K(), false,
                                  route(dcTreeView), true);
    // An action group is exclusive by default, so the two views behave like radio buttons:
    // checking one clears the other, and a click on the checked one does not clear it.
    auto* views = new QActionGroup(this);
    views->addAction(textView);
    views->addAction(treeView);
    AddAction("actXMLCloseTag", QStringLiteral("Close XML Tag"), X, K(QStringLiteral("Ctrl+Ins")), false,
              route(dcCloseTag));
    AddAction("actXMLSelectCurrentTag", QStringLiteral("Select Current Tag"), X, K(QStringLiteral("Ctrl+T")),
              false, route(dcSelectCurrentTag));
    AddAction("actXMLCheckWellForm", QStringLiteral("Check well-form"), X, K(QStringLiteral("Ctrl+W")), false,
              route(dcCheckWellFormed));
    AddAction("actXMLPretyFormat", QStringLiteral("Prety Format"), X, K(QStringLiteral("Shift+Ctrl+P")), false,
              route(dcPrettyFormat));
    AddAction("actXMLNormalizeData", QStringLiteral("Normalize Data"), X, K(QStringLiteral("Ctrl+D")), false,
              route(dcNormalize));
    AddAction("actToolsShellCommands", QStringLiteral("Configure tools..."), T, K(), true, [this] {
        // The tool entries remember positions in the command list, so they are built anew as soon
        // as the dialog has been accepted; old entries could point to the wrong tool.
        TShellCommandsForm dlg(mSettingsFile, this);
        if (dlg.exec() == QDialog::Accepted)
            BuildToolItems();
    });
    AddAction("actWindowNext", QStringLiteral("Next"), W, K(QStringLiteral("Ctrl+F6")), false,
              [this] { ActivateNextDocument(); });
    AddAction("actWindowPrevious", QStringLiteral("Previous"), W, K(QStringLiteral("Ctrl+F5")), false,
              [this] { ActivatePreviousDocument(); });
    AddAction("actWindowTile", QStringLiteral("Tile"), W, K(), false, [this] { mMdi->tileSubWindows(); });
    AddAction("actWindowCascade", QStringLiteral("Cascade"), W, K(), false, [this] { mMdi->cascadeSubWindows(); });
    AddAction("actWindowArrange", QStringLiteral("Arrange icons"), W, K(), false, [this] { ArrangeIcons(); });
    AddAction("actHelpHelp", QStringLiteral("qxEditor Help"), H, K(), true, [] {});
    AddAction("actHelpAbout", QStringLiteral("About..."), H, K(), true, [this] { ShowAbout(); });
}

// Places the actions made by SetupActions, which must have run before. Entries appear in the order
// of the calls, so a submenu that belongs between two actions is made between two calls of add, as
// Reopen is.
void TMainXmlEditForm::SetupMenus()
{
    const auto a = [this](const char* name) { return Action(QString::fromLatin1(name)); };
    // A null in the list stands for a separator. Each name must be known to Action().
    const auto add = [&](QMenu* m, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (!n)
                m->addSeparator();
            else
                m->addAction(a(n));
        }
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("Menu_File"));
    add(file, {"actFileNewWithType", "actFileOpen"});
    mReopenMenu = file->addMenu(QStringLiteral("Reopen"));
    mReopenMenu->setObjectName(QStringLiteral("Menu_ReopenList"));
    add(file, {nullptr, "actFileSave", "actFileSaveAs", "actFileSaveAll", nullptr, "actFilePrint",
               "actFilePrintPreview", nullptr, "actFileExit"});
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Menu_Edit"));
    add(edit, {"actEditUndo", "actEditRedo", nullptr, "actEditUndoAll", "actEditClearUndo", nullptr,
               "actEditCut", "actEditCopy", "actEditPaste", "actEditDelete", nullptr, "actEditSelectAll",
               nullptr, "actEditReadOnly"});
    QMenu* search = menuBar()->addMenu(QStringLiteral("&Search"));
    search->setObjectName(QStringLiteral("Menu_Search"));
    add(search, {"actSearchFind", "actSearchFindInFiles", "actSearchFindNext", "actSearchReplace", nullptr,
                 "actSearchGotoLine"});
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("Menu_View"));
    add(view, {"actViewShowGutter", nullptr, "actViewOptions", "actViewShortcuts1"});
    QMenu* format = menuBar()->addMenu(QStringLiteral("F&ormat"));
    format->setObjectName(QStringLiteral("Menu_Format"));
    add(format, {"actFormatWordWrap", nullptr, "actFormatIncreaseIndent", "actFormatIncreaseIndentByTab",
                 "actFormatDecreaseIndent", "actFormatDecreaseIndentByTab", "actFormatTabsToSpaces"});
    QMenu* xmlMenu = menuBar()->addMenu(QStringLiteral("&XML"));
    xmlMenu->setObjectName(QStringLiteral("Menu_XML"));
    add(xmlMenu, {"actXMLTextView", "actXMLDOMView", nullptr, "actXMLCloseTag", "actXMLSelectCurrentTag", nullptr,
                  "actXMLCheckWellForm", "actXMLPretyFormat", "actXMLNormalizeData"});
    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("Menu_Tools"));
    add(tools, {"actToolsShellCommands", nullptr});
    mToolItems = tools->addMenu(QStringLiteral("Tools"));
    mToolItems->setObjectName(QStringLiteral("Menu_ToolItems"));
    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    window->setObjectName(QStringLiteral("Menu_Window"));
    mRecentMenu = window->addMenu(QStringLiteral("Recent Files"));
    mRecentMenu->setObjectName(QStringLiteral("Menu_RecentFilesList"));
    add(window, {"actWindowNext", "actWindowPrevious", nullptr, "actWindowTile", "actWindowCascade",
                 "actWindowArrange"});
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Menu_Help"));
    add(help, {"actHelpHelp", nullptr, "actHelpAbout"});

    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    // Qt recognises a toolbar in a saved layout by its object name. With another name here,
    // layouts stored earlier would no longer be applied to this bar.
    bar->setObjectName(QStringLiteral("Toolbar"));
    // The flag notes that the bar was floated, docked, or shown or hidden through its menu entry.
    // SaveBarLayout consults it only while there is no known earlier layout to compare with.
    connect(bar, &QToolBar::topLevelChanged, this, [this] { mBarsChanged = true; });
    connect(bar->toggleViewAction(), &QAction::triggered, this, [this] { mBarsChanged = true; });
    for (const char* n : std::initializer_list<const char*>{"actFileNew", "actFileOpen", "actFileSave", "actFileSaveAll", nullptr, "actFileClose",
                          nullptr, "actFileDirectPrint", "actFilePrintPreview", nullptr, "actEditUndo",
                          "actEditRedo", nullptr, "actEditCut", "actEditCopy", "actEditPaste", nullptr,
                          "actSearchFind", "actSearchFindInFiles", "actSearchReplace", nullptr,
                          "actFormatWordWrap", nullptr, "actFormatIncreaseIndent", "actFormatDecreaseIndent",
                          nullptr, "actXMLCloseTag", "actXMLSelectCurrentTag", "actXMLCheckWellForm",
                          "actXMLPretyFormat", nullptr, "actXMLTextView", "actXMLDOMView", nullptr,
                          "actViewShowGutter", nullptr, "actHelpHelp"}) {
        if (!n)
            bar->addSeparator();
        else
            bar->addAction(a(n));
    }

    mEditPopup = new QMenu(this);
    mEditPopup->setObjectName(QStringLiteral("EditPopupBar"));
    add(mEditPopup, {"actEditCut", "actEditCopy", "actEditPaste", "actEditDelete", nullptr, "actEditSelectAll",
                     nullptr, "actEditReadOnly"});
    // This is the same menu object that hangs under Tools in the menu bar, so BuildToolItems fills
    // both places at once.
    mEditPopup->addMenu(mToolItems);
    add(mEditPopup, {nullptr, "actFileClose"});
}

// Lists the documents in the order they were made and leaves out sub-windows with another content,
// such as the search results. The list is built anew for each call, so a caller may close windows
// while it walks through its own copy.
QList<TChildEditForm*> TMainXmlEditForm::Documents() const
{
    QList<TChildEditForm*> out;
    for (QMdiSubWindow* sub : mMdi->subWindowList(QMdiArea::CreationOrder))
        if (auto* doc = qobject_cast<TChildEditForm*>(sub->widget()))
            out.append(doc);
    return out;
}

int TMainXmlEditForm::DocumentCount() const { return int(Documents().size()); }

// The area's current sub-window is asked for rather than its active one: Qt keeps the former while
// another program is in front, when the latter would be null. The result is also null while the
// search results window is the current one, even with documents open.
TChildEditForm* TMainXmlEditForm::ActiveDocument() const
{
    QMdiSubWindow* sub = mMdi->currentSubWindow();
    return sub ? qobject_cast<TChildEditForm*>(sub->widget()) : nullptr;
}

QMdiSubWindow* TMainXmlEditForm::SubWindowOf(TChildEditForm* doc) const
{
    for (QMdiSubWindow* sub : mMdi->subWindowList())
        if (sub->widget() == doc)
            return sub;
    return nullptr;
}

// Brings a document to the front with the input focus in its editor, then refreshes the frame and
// moves the tab under a blocker, so that the tab bar does not start a second activation. When no
// sub-window holds the document, nothing happens.
void TMainXmlEditForm::ActivateDocument(TChildEditForm* doc)
{
    if (QMdiSubWindow* sub = SubWindowOf(doc)) {
        mMdi->setActiveSubWindow(sub);
        sub->raise();
        doc->Editor()->setFocus();
        RefreshActiveDocument();
        const int t = TabIndexOf(doc);
        if (t >= 0) {
            const QSignalBlocker block(mTabs);
            mTabs->setCurrentIndex(t);
        }
    }
}

// Turns a command code into a call on the document that is active at that moment; without one, or
// with a code not listed, nothing happens. The indent commands share a method and differ in the
// width: with a block indent of 2 and tab stops of 4, dcIndent passes 2 and dcIndentTab passes 4.
void TMainXmlEditForm::RouteCommand(int code)
{
    if (mDestroying)
        return;
    TChildEditForm* doc = ActiveDocument();
    if (!doc)
        return;
    switch (code) {
    case dcSave: doc->SaveDocument(); break;
    case dcSaveAs: doc->SaveDocumentAs(); break;
    case dcUndo: doc->Undo(); break;
    case dcRedo: doc->Redo(); break;
    case dcCut: doc->CutToClipboard(); break;
    case dcCopy: doc->CopyToClipboard(); break;
    case dcPaste: doc->PasteFromClipboard(); break;
    case dcDelete: doc->DeleteSelection(); break;
    case dcSelectAll: doc->SelectAll(); break;
    case dcUndoAll: doc->UndoAll(); break;
    case dcClearUndo: doc->ClearUndo(); break;
    case dcIndent: doc->IndentBlock(doc->BlockIndent()); break;
    case dcIndentTab: doc->IndentBlock(doc->TabStops()); break;
    case dcUnindent: doc->UnindentBlock(doc->BlockIndent()); break;
    case dcUnindentTab: doc->UnindentBlock(doc->TabStops()); break;
    case dcCheckWellFormed: doc->CheckWellFormed(); break;
    case dcTabsToSpaces: doc->TabsToSpaces(); break;
    case dcWordWrapOff: doc->SetWordWrap(false); break;
    case dcWordWrapOn: doc->SetWordWrap(true); break;
    case dcTextView: doc->ShowPage(false); break;
    case dcTreeView: doc->ShowPage(true); break;
    case dcToggleReadOnly: doc->ToggleReadOnly(); break;
    case dcGutterOn: doc->SetGutterVisible(true); break;
    case dcGutterOff: doc->SetGutterVisible(false); break;
    case dcClose: CloseDocument(doc); break;
    case dcCloseTag: doc->CloseCurrentTag(); break;
    case dcPrettyFormat: doc->ReformatXml(false); break;
    case dcNormalize: doc->ReformatXml(true); break;
    case dcSelectCurrentTag: doc->SelectCurrentTag(); break;
    default: break;
    }
}

// close() may be refused by the document, so it can still be open on return. After an accepted
// close the sub-window deletes itself, as NewDocument has set it up to do.
void TMainXmlEditForm::CloseDocument(TChildEditForm* doc)
{
    if (QMdiSubWindow* sub = SubWindowOf(doc))
        sub->close();
}

// Works in layers. The first loop switches commands by whether any document is open; with a
// document given, its own state then overrides that, so Find goes on in the loop and off again
// when the text is empty. Without one, the commands that depend on its state go off while the
// others keep the first answer, as when the search results window is in front.
void TMainXmlEditForm::UpdateActions(TChildEditForm* doc)
{
    if (mDestroying)
        return;
    const int n = DocumentCount();
    const auto set = [this](const char* name, bool enabled) {
        if (QAction* a = Action(QString::fromLatin1(name)))
            a->setEnabled(enabled);
    };
    const auto check = [this](const char* name, bool on) {
        if (QAction* a = Action(QString::fromLatin1(name)))
            a->setChecked(on);
    };
    for (const char* name : {"actEditReadOnly", "actFileSave", "actFileSaveAs", "actFileSaveAll", "actFileClose",
                             "actFilePrint", "actFileDirectPrint", "actFilePrintPreview", "actWindowNext",
                             "actWindowPrevious", "actWindowTile", "actWindowCascade", "actWindowArrange",
                             "actEditPaste", "actSearchFind", "actSearchFindNext", "actSearchReplace",
                             "actSearchGotoLine", "actEditSelectAll", "actXMLTextView", "actXMLDOMView",
                             "actViewShowGutter"})
        set(name, n > 0);
    if (doc && n > 0) {
        // R stands for read-only, S for a selection and T for text present. Copy needs only S, Cut
        // needs S without R, Find needs only T, and Replace needs T without R.
        const bool R = doc->IsReadOnly(), S = doc->HasSelection(), T = !doc->TextEmpty();
        check("actEditReadOnly", R);
        set("actEditUndo", doc->CanUndo());
        set("actEditUndoAll", doc->CanUndo());
        set("actEditClearUndo", doc->CanUndo() || doc->CanRedo());
        set("actEditRedo", doc->CanRedo());
        set("actEditCut", S && !R);
        set("actEditDelete", S && !R);
        set("actEditCopy", S);
        set("actEditPaste", !R && QApplication::clipboard()->mimeData()
                && QApplication::clipboard()->mimeData()->hasText());
        for (const char* name : {"actSearchFind", "actSearchFindNext", "actSearchGotoLine", "actEditSelectAll",
                                 "actXMLCheckWellForm", "actXMLSelectCurrentTag"})
            set(name, T);
        for (const char* name : {"actSearchReplace", "actXMLCloseTag", "actFormatTabsToSpaces",
                                 "actXMLPretyFormat", "actXMLNormalizeData"})
            set(name, T && !R);
        for (const char* name : {"actFormatIncreaseIndent", "actFormatIncreaseIndentByTab",
                                 "actFormatDecreaseIndent", "actFormatDecreaseIndentByTab"})
            set(name, S && !R);
        set("actFormatWordWrap", !R);
        check("actFormatWordWrap", doc->WordWrap());
        check("actXMLTextView", !doc->TreePageShown());
        check("actXMLDOMView", doc->TreePageShown());
        check("actViewShowGutter", doc->GutterVisible());
        return;
    }
    // While documents are open but none is active, the mark keeps its last state; it is cleared
    // when the last document has gone.
    if (n == 0)
        check("actEditReadOnly", false);
    for (const char* name : {"actEditUndo", "actEditUndoAll", "actEditClearUndo", "actEditRedo", "actEditCut",
                             "actEditCopy", "actEditDelete", "actXMLCloseTag", "actXMLCheckWellForm",
                             "actFormatIncreaseIndent", "actFormatIncreaseIndentByTab", "actFormatDecreaseIndent",
                             "actFormatDecreaseIndentByTab", "actFormatTabsToSpaces", "actFormatWordWrap",
                             "actXMLPretyFormat", "actXMLNormalizeData", "actXMLSelectCurrentTag"})
        set(name, false);
    check("actFormatWordWrap", false);
    check("actXMLTextView", true);
    check("actXMLDOMView", false);
    check("actViewShowGutter", false);
}

void TMainXmlEditForm::UpdateStatus(TChildEditForm* doc)
{
    if (mDestroying)
        return;
    if (!doc) {
        mPanels[1]->clear();
        mPanels[2]->clear();
        return;
    }
    // Unsaved changes take precedence: a read-only document that can be saved shows Modified. When
    // neither applies the panel is empty.
    mPanels[1]->setText(doc->CanSave() ? QStringLiteral("Modified")
                        : doc->IsReadOnly() ? QStringLiteral("Readonly") : QString());
    int line = 0, column = 0;
    doc->CaretPosition(line, column);
    // The editor counts lines from 0 and the panel shows them from 1, while the column is shown as
    // it comes: the start of the text reads [1:0].
    mPanels[2]->setText(QStringLiteral("[%1:%2]").arg(line + 1).arg(column));
}

QString TMainXmlEditForm::StatusText(int panel) const
{
    return panel >= 0 && panel < 3 ? mPanels[panel]->text() : QString();
}

void TMainXmlEditForm::ShowStatusText(const QString& text)
{
    mPanels[0]->setText(text);
    mPanels[0]->setToolTip(text);
}

void TMainXmlEditForm::UpdateDocumentState(TChildEditForm* doc)
{
    UpdateStatus(doc);
    UpdateActions(doc);
}

void TMainXmlEditForm::UpdateTitle(TChildEditForm* doc)
{
    // "title - [caption]" of the active document window, as the MDI area
    // writes it while that window is maximized: it then adds nothing.
    const QString title = QString::fromLatin1(kApplicationTitle);
    setWindowTitle(doc ? title + QStringLiteral(" - [") + doc->windowTitle() + u']' : title);
}

// Reads everything the frame shows about the active document again. A null document is passed on
// as it is, and each of the three methods has its own form for that case.
void TMainXmlEditForm::RefreshActiveDocument()
{
    if (mDestroying)
        return;
    TChildEditForm* doc = ActiveDocument();
    UpdateStatus(doc);
    UpdateActions(doc);
    UpdateTitle(doc);
}

void TMainXmlEditForm::ActivateNextDocument(QWidget* from) { MoveThroughDocuments(from, 1); }
void TMainXmlEditForm::ActivatePreviousDocument(QWidget* from) { MoveThroughDocuments(from, -1); }

// Goes to the next document for step 1 and to the previous one for -1, in the order the windows
// were made and round the ends. The window the command came from may be given; null means the
// current sub-window.
void TMainXmlEditForm::MoveThroughDocuments(QWidget* from, int step)
{
    if (mDestroying)
        return;
    if (!from) {
        QMdiSubWindow* active = mMdi->currentSubWindow();
        from = active ? active->widget() : nullptr;
    }
    // The documents and the window the move starts from (the search results
    // window, say), in window order.
    QList<QWidget*> ring;
    for (QMdiSubWindow* sub : mMdi->subWindowList(QMdiArea::CreationOrder))
        if (QWidget* w = sub->widget(); qobject_cast<TChildEditForm*>(w) || (w && w == from))
            ring.append(w);
    const bool fromDocument = qobject_cast<TChildEditForm*>(from) != nullptr;
    // A start window that is no document stands in the ring but is no target. From the search
    // results with one document open, the ring has 2 entries and 1 document, which is enough; from
    // that single document there is nowhere to go.
    const qsizetype documents = ring.size() - (ring.contains(from) && !fromDocument ? 1 : 0);
    // From a document there must be another one to go to.
    if (documents < (fromDocument ? 2 : 1))
        return;
    qsizetype i = ring.indexOf(from);
    // A start that is not in the ring is placed just outside it, so that the first step lands on
    // the first document going forwards and on the last going backwards.
    if (i < 0)
        i = step > 0 ? -1 : ring.size();
    for (qsizetype n = 0; n < ring.size(); ++n) {
        // The size is added before the remainder is taken, because the remainder of a negative
        // number is negative in C++. With 3 windows, one step back from 0 gives (0 - 1 + 3) % 3 =
        // 2.
        i = (i + step + ring.size()) % ring.size();
        if (auto* doc = qobject_cast<TChildEditForm*>(ring[i]); doc && ring[i] != from) {
            ActivateDocument(doc);
            return;
        }
    }
}

// Compares the pointer without looking into the document, so it can be asked about one that is
// just going away, as DocDestroyed does. The result is -1 when no tab belongs to it.
int TMainXmlEditForm::TabIndexOf(TChildEditForm* doc) const
{
    for (int i = 0; i < mTabs->count(); ++i)
        if (mTabs->tabData(i).value<void*>() == doc)
            return i;
    return -1;
}

void TMainXmlEditForm::UpdateTabsVisible()
{
    mTabs->setVisible(mTabs->count() > 1);
}

// ---- registry -------------------------------------------------------------

int TMainXmlEditForm::DocReservePage(TChildEditForm*)
{
    return mRegistry.ReserveSlot();
}

// Enters a document in the registry, the tabs and the window list. The registry comes first,
// because RebuildWindowList reads the names from it. A file that is now open leaves the reopen
// list.
void TMainXmlEditForm::DocCreated(TChildEditForm* doc, const QString& name)
{
    mRegistry.Register(name, doc);
    {
        // The first tab added becomes the current one at once, before its data is set. The blocker
        // keeps the tab handler from running on such a half-made tab.
        const QSignalBlocker block(mTabs);
        const int t = mTabs->addTab(QFileInfo(name).fileName());
        mTabs->setTabData(t, QVariant::fromValue<void*>(doc));
    }
    UpdateTabsVisible();
    RebuildWindowList();
    if (mReopen.Remove(name))
        RebuildReopenMenu();
}

void TMainXmlEditForm::DocDestroyed(TChildEditForm* doc, const QString& name)
{
    // Only a name that stands for a file on disk goes to the reopen list, which leaves out a
    // document that was never saved. This comes before the test below, so a document that goes
    // while the program closes is remembered too.
    if (QFileInfo(name).isFile()) {
        AddToReopen(name);
    }
    if (mDestroying || mClosing)
        return;
    const int t = TabIndexOf(doc);
    if (t >= 0) {
        const QSignalBlocker block(mTabs);
        mTabs->removeTab(t);
    }
    UpdateTabsVisible();
    // The slot must be free before the window list is built again; otherwise the list would still
    // offer the document that is going.
    mRegistry.Release(doc);
    RebuildWindowList();
    // The sub-window still counts until it is gone; refresh afterwards.
    QMetaObject::invokeMethod(this, [this] { RefreshActiveDocument(); }, Qt::QueuedConnection);
}

void TMainXmlEditForm::DocActivated(TChildEditForm* doc)
{
    if (mDestroying)
        return;
    RefreshActiveDocument();
    const int t = TabIndexOf(doc);
    if (t >= 0 && mTabs->currentIndex() != t) {
        const QSignalBlocker block(mTabs);
        mTabs->setCurrentIndex(t);
    }
}

void TMainXmlEditForm::DocStateChanged(TChildEditForm* doc)
{
    if (mDestroying)
        return;
    UpdateDocumentState(doc);
}

// Carries a new name to every place that shows it. The registry is changed first, since the window
// list is built from it, and the file leaves the reopen list because it is now open.
void TMainXmlEditForm::DocRenamed(TChildEditForm* doc, const QString& name)
{
    if (mDestroying)
        return;
    mRegistry.Rename(doc, name);
    const int t = TabIndexOf(doc);
    if (t >= 0)
        mTabs->setTabText(t, QFileInfo(name).fileName());
    // The title is taken from the active document, which need not be the one that was renamed.
    if (SubWindowOf(doc))
        UpdateTitle(ActiveDocument());
    RebuildWindowList();
    if (mReopen.Remove(name))
        RebuildReopenMenu();
}

void TMainXmlEditForm::DocContextMenu(TChildEditForm* doc, const QPoint& globalPos)
{
    if (mDestroying)
        return;
    // The commands are brought up to date before the menu appears, so that its entries match this
    // document's selection and read-only state. popup() does not wait for the choice.
    UpdateDocumentState(doc);
    mEditPopup->popup(globalPos);
}

// Asks for a name and an encoding and stores both in the document; nothing is written to disk
// here. A false result means cancelled or failed. Exceptions end here as well, so the calling
// document sees only the result.
bool TMainXmlEditForm::DocSaveAsRequest(TChildEditForm* doc, const QString& name, int comboIndex)
{
    if (mDestroying)
        return false;
    try {
        const auto chosen = ShowSaveAsDialog(name, comboIndex);
        if (!chosen)
            return false;
        doc->SetFileNameRequest(chosen->first);
        doc->SetEncodingRequest(chosen->second);
        AddToReopen(chosen->first);
        return true;
    } catch (...) {
        return false;
    }
}

void TMainXmlEditForm::RebuildWindowList()
{
    mRecentMenu->clear();
    for (int i = 0; i < mRegistry.Count(); ++i) {
        // A slot can lack a name or a window, and such a slot gets no entry.
        const auto& slot = mRegistry.At(i);
        if (slot.name.isEmpty() || !slot.window)
            continue;
        auto* doc = static_cast<TChildEditForm*>(const_cast<void*>(slot.window));
        // The entry may be chosen after its document has gone, so the stored pointer is first
        // looked up among the open documents and used only when found.
        mRecentMenu->addAction(slot.name, this, [this, doc] {
            if (Documents().contains(doc))
                ActivateDocument(doc);
        });
    }
}

void TMainXmlEditForm::AddToReopen(const QString& name)
{
    // The name is added even while the frame is being destroyed; only the rebuilding of the menu
    // is left out then.
    if (mReopen.Add(name) && !mDestroying)
        RebuildReopenMenu();
}

bool TMainXmlEditForm::RemoveFromReopen(const QString& name)
{
    const bool removed = mReopen.Remove(name);
    if (removed)
        RebuildReopenMenu();
    return removed;
}

void TMainXmlEditForm::RebuildReopenMenu()
{
    if (!mReopenMenu)
        return;
    mReopenMenu->clear();
    // These entries are not made by AddAction, so each calls Guard itself. Each also holds its own
    // copy of the name, independent of the list, which changes when files are opened and closed.
    for (const QString& name : mReopen.Items())
        mReopenMenu->addAction(name, this, [this, name] { Guard([&] { OpenFile(name, false); }); });
    mReopenMenu->setEnabled(!mReopen.Items().isEmpty());
}

// ---- opening ----------------------------------------------------------------

TChildEditForm* TMainXmlEditForm::NewDocument()
{
    // The frame is only the first parent: addSubWindow hands the document over to the sub-window,
    // and from then on it is deleted together with that window.
    auto* doc = new TChildEditForm(this);
    // The lock covers the whole set-up, from showing the window to emptying the text, and must be
    // paired with EndUpdateLock below.
    doc->BeginUpdateLock();
    QMdiSubWindow* sub = mMdi->addSubWindow(doc);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    connect(doc, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
    // After the window's caption: the frame's title names it again, so
    // that the MDI area adds no stale caption of its own.
    connect(doc, &QWidget::windowTitleChanged, this, [this, doc] {
        if (!mDestroying && ActiveDocument() == doc)
            UpdateTitle(doc);
    });
    sub->setWindowTitle(doc->windowTitle());
    sub->showMaximized();
    ApplyEditorSettings(doc);
    doc->ClearDocument();
    // Makes the new document the active one. RunTool, FindNext and OpenFileAt look for it through
    // ActiveDocument and depend on this.
    ActivateDocument(doc);
    doc->EndUpdateLock();
    return doc;
}

TChildEditForm* TMainXmlEditForm::NewDocumentOfType(int typeIndex)
{
    TDefinedExtensionList& types = DefinedExtensions();
    if (types.Count() == 0)
        return NewDocument();
    // The index is forced into the list: with 5 types, 9 gives the last one and -1 the first. The
    // empty list has been dealt with above, since clamp needs a lower bound that does not exceed
    // the upper.
    const TDefinedExtension* type = types.GetItem(std::clamp(typeIndex, 0, types.Count() - 1));
    TChildEditForm* doc = NewDocument();
    doc->SetExtensionRequest(type->Extension());
    if (xml::IsKnownEncoding(type->Encoding())) {
        doc->InsertDeclarationRequest(type->Encoding());
        // Inserting the declaration changes the text. Clearing the flag makes the untouched
        // document count as unmodified, so closing it brings no question about saving.
        doc->SetModified(false);
    }
    return doc;
}

// The result tells whether the file is open in the end. One that is open already is only brought
// to the front and keeps its unsaved changes. A missing file, a failed load and an exception all
// give false, without a message from this method.
bool TMainXmlEditForm::OpenFile(const QString& name, bool rehighlight)
{
    try {
        if (!QFileInfo(name).isFile())
            return false;
        if (const void* w = mRegistry.FindByName(name)) {
            auto* doc = static_cast<TChildEditForm*>(const_cast<void*>(w));
            // The registry gives an untyped pointer. It is used only when a sub-window still holds
            // that document; otherwise the file is loaded into a new one.
            if (Documents().contains(doc)) {
                ActivateDocument(doc);
                return true;
            }
        }
        TChildEditForm* doc = NewDocument();
        if (!doc->LoadFileRequest(name)) {
            if (QMdiSubWindow* sub = SubWindowOf(doc)) {
                // The document made for this file is thrown away. Its save question is switched
                // off first, and the sub-window is deleted directly, so that no empty window
                // remains until the event loop runs again.
                doc->SetAskToSave(false);
                delete sub;
            }
            return false;
        }
        if (rehighlight)
            doc->Rehighlight();
        return true;
    } catch (...) {
        return false;
    }
}

bool TMainXmlEditForm::OpenFileAt(const QString& name, int line, int column)
{
    if (!FileIsReadable(name) || !OpenFile(name, false))
        return false;
    // After a successful OpenFile the wanted document is the active one, whether it was loaded now
    // or was open before.
    if (TChildEditForm* doc = ActiveDocument())
        doc->GotoPosition(line, column);
    return true;
}

void TMainXmlEditForm::OpenCommandLineFile(const QStringList& args)
{
    try {
        // The list holds the arguments without the program's name: the file comes first and may be
        // followed by a position for ParseLineColumn. Anything else at the front is ignored and
        // the editor starts empty.
        if (args.isEmpty() || !QFileInfo(args[0]).isFile())
            return;
        LineColumn lc;
        if (args.size() > 1)
            lc = ParseLineColumn(args[1]);
        // The path is made absolute, so that the registry and the reopen list hold a name that
        // does not depend on the current folder.
        OpenFileAt(QFileInfo(args[0]).absoluteFilePath(), lc.line, lc.column);
    } catch (...) {
    }
}

void TMainXmlEditForm::OpenHandedOverFile(const QString& commandLine, const QByteArray& startupId)
{
    // Here the command line is complete, so the first part is passed over and the file is the
    // second one, unlike in OpenCommandLineFile. The window comes to the front whatever OpenFileAt
    // returns.
    const QStringList params = SplitCommandLine(commandLine);
    if (params.size() < 2)
        return;
    OpenFileAt(QFileInfo(params[1]).absoluteFilePath(), 0, 0);
    ForceForegroundWindow(this, startupId);
}

void TMainXmlEditForm::OpenDroppedFiles(const QStringList& names)
{
    for (const QString& name : names) {
        // Each file has its own try block, so one that fails does not keep the files after it from
        // opening.
        try {
            OpenFileAt(name, -1, -1);
        } catch (...) {
        }
    }
}

void TMainXmlEditForm::FileOpen()
{
    QFileDialog dlg(this, QStringLiteral("Open"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters(FilterToNameFilters(BuildFilter(DefinedExtensions())));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString name = dlg.selectedFiles().first();
    if (QFileInfo(name).isFile())
        OpenFile(name, false);
}

std::optional<std::pair<QString, int>> TMainXmlEditForm::ShowSaveAsDialog(const QString& name, int comboIndex)
{
    // When this callback is set, it answers in place of the dialog; both ways give a path with an
    // index into the encoding list, or no value for cancelled.
    if (PickSaveAsName)
        return PickSaveAsName(name, comboIndex);
    QFileDialog dlg(this, QStringLiteral("Save As"));
    // The encoding box is put into the dialog's own grid layout further down, and only Qt's own
    // dialog has such a layout to offer.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters(FilterToNameFilters(BuildFilter(DefinedExtensions())));
    const QFileInfo fi(name);
    // The dialog adds this suffix to a name typed without one. It follows the present name in
    // lower case: "a.XSD" gives "xsd", and a name without a suffix gives "xml".
    dlg.setDefaultSuffix(fi.suffix().isEmpty() ? QStringLiteral("xml") : fi.suffix().toLower());
    if (fi.absoluteDir().exists() && fi.isAbsolute())
        dlg.setDirectory(fi.absolutePath());
    dlg.selectFile(fi.fileName());
    auto* combo = new QComboBox(&dlg);
    combo->setObjectName(QStringLiteral("EncodingCombo"));
    combo->addItems(EncodingComboItems());
    // The index is turned into an encoding and back, which brings it into the form the box uses; a
    // negative result falls back to the first entry.
    const int preset = EncodingToComboIndex(ComboIndexToEncoding(comboIndex));
    combo->setCurrentIndex(preset < 0 ? 0 : preset);
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout())) {
        auto* label = new QLabel(QStringLiteral("&Encoding:"), &dlg);
        label->setBuddy(combo);
        // rowCount() is the number of the first free row, so the box goes below the dialog's own
        // controls.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1);
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return std::make_pair(dlg.selectedFiles().first(), combo->currentIndex());
}

void TMainXmlEditForm::GotoLine()
{
    TChildEditForm* doc = ActiveDocument();
    if (!doc)
        return;
    int line = 0, column = 0;
    doc->CaretPosition(line, column);
    TGotoForm dlg(this);
    dlg.SetPosition(line + 1, column);
    if (dlg.exec() == QDialog::Accepted)
        doc->GotoPosition(dlg.Line(), dlg.Column());
}

void TMainXmlEditForm::ShowOptions()
{
    TOptionsForm dlg(mSettings, mSettingsFile, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    mSettings = dlg.Result();
    // The new settings take effect at once but reach the disk only when SaveState finds this flag
    // at the end.
    mOptionsChanged = true;
    ApplySettingsToAll(dlg.TypesChanged());
}

void TMainXmlEditForm::ShowAbout()
{
    TAboutForm dlg(this);
    dlg.exec();
}

// ---- tools ------------------------------------------------------------------------

void TMainXmlEditForm::BuildToolItems()
{
    mToolItems->clear();
    const TCommandList& list = CommandList();
    // Each entry keeps only its position in the list. The entries therefore have to be built anew
    // after each change of the list, and RunTool looks the tool up at the moment it is chosen.
    for (int i = 0; i < list.Count(); ++i)
        mToolItems->addAction(list.GetItem(i)->Caption, this, [this, i] { RunTool(i); });
    mToolItems->setEnabled(list.Count() > 0);
}

bool TMainXmlEditForm::RunTool(int index)
{
    if (mDestroying)
        return false;
    const TCommandItem* tool = CommandList().GetItem(index);
    if (!tool)
        return false;
    // The name stays empty when there is no active document or when it has no file on disk; the
    // tool is then prepared without a file.
    QString file;
    if (TChildEditForm* doc = ActiveDocument(); doc && QFileInfo(doc->FileName()).isFile())
        file = doc->FileName();
    const ToolStart start = PrepareTool(*tool, file);
    if (!start.ok)
        return false;
    // The tool runs detached: it goes on when the editor ends, and the result tells only whether
    // it could be started.
    return QProcess::startDetached(start.program, start.arguments, start.workingDir);
}

// ---- searching in the document -------------------------------------------------

void TMainXmlEditForm::ShowFind(int page)
{
    // Page 0 finds, 1 replaces and 2 searches in files, the same numbers that RunSearch reads from
    // the request's mode.
    if (page == 2) {
        // A new find in files: the running one ends and its window goes.
        StopFileSearch();
        CloseSearchResults();
    }
    if (!mFindForm)
        mFindForm = new TFindReplaceForm(this);   // kept once created
    TChildEditForm* doc = ActiveDocument();
    if (!doc && page != 2)
        return;
    // The dialog starts from the last request, so the options chosen then are kept. Only the text
    // to find is replaced, and only when the document offers one.
    FindRequest r = mSearch;
    if (doc && page != 2) {
        // The selection, else the word at the caret; the window keeps its
        // first line.
        QString text = doc->SelectedText();
        if (text.isEmpty())
            text = doc->WordAtCaret();
        if (!text.isEmpty())
            r.findText = text;
    }
    mFindForm->SetRequest(r);
    mFindForm->SetMode(page);
    if (mFindForm->exec() != QDialog::Accepted)
        return;
    RunSearch(mFindForm->Request());
}

void TMainXmlEditForm::RunSearch(const FindRequest& request)
{
    // The request is kept for F3. Clearing the mark makes the next search count as the first one,
    // which matters for a search through the whole text.
    mSearch = request;
    mSearchStarted = false;
    // This case comes before the test for an empty text: a search in files without a text is valid
    // and lists the files that fit the masks.
    if (request.mode == 2) {
        FindInFiles(request);
        return;
    }
    TChildEditForm* doc = ActiveDocument();
    if (!doc || request.findText.isEmpty())
        return;
    if (request.mode == 1)
        ReplaceInDocument(doc, request);
    else
        FindNext();
}

void TMainXmlEditForm::FindNext()
{
    // F3 only finds; after a find in files (or without a text) it opens the dialog.
    if (mSearch.findText.isEmpty() || mSearch.mode == 2) {
        ShowFind(0);
        return;
    }
    TChildEditForm* doc = ActiveDocument();
    if (!doc)
        return;
    // The last argument is true only for the first search of a request that covers the whole text.
    // If it stayed true, each F3 would begin at the same place again and find the same hit.
    const bool found = doc->FindText(mSearch.findText, mSearch.forward, mSearch.caseSensitive, mSearch.wholeWords,
                                     !mSearchStarted && mSearch.wholeText);
    mSearchStarted = true;
    if (!found)
        ShowInfoMessage(QStringLiteral("Search string '%1' not found").arg(mSearch.findText));
}

void TMainXmlEditForm::ReplaceInDocument(TChildEditForm* doc, const FindRequest& request)
{
    if (!doc->IsReadOnly())
        ReplaceInWholeText(doc, request);
}

void TMainXmlEditForm::ReplaceInWholeText(TChildEditForm* doc, const FindRequest& request)
{
    // The document's own text, whatever the view shows (one rule for case
    // and words; hits across the border of two pieces count); the hits are
    // replaced in a copy, which replaces the text in one step the user can
    // undo: those asked about one at a time, the rest (all of them without
    // questions) in one pass. Upwards, the next hit is looked for from the start of the one
    // just replaced, so one that ends there counts. A hit asked about is shown where the view
    // holds it: before it only earlier hits (forwards) or later ones
    // (backwards) were replaced.
    const QString original = doc->EditorText();
    // The view keeps the original text until the end, so the places to select are worked out from
    // the original's lines and not from the copy, whose offsets move with each replacement.
    const std::vector<qsizetype> starts = LineStarts(original);
    QString text = original;
    const TextPlace caretPlace = doc->CaretPlace();
    // A search through the whole text runs forwards from 0 whatever direction was chosen.
    // Otherwise it starts at the caret and goes the way the request says.
    const bool forward = request.wholeText || request.forward;
    qsizetype pos = 0;
    if (!request.wholeText)
        pos = OffsetOfPlace(starts, original, caretPlace);
    // By how much the copy has grown or shrunk through the replacements made so far, and the place
    // of the last hit, which ReplaceText receives at the end.
    qsizetype delta = 0;
    qsizetype lastFrom = -1, lastTo = -1;
    qsizetype count = 0;
    bool all = !request.prompt;
    bool found = false;
    // Runs only while questions are wanted. It ends when no hit is left, on Cancel, or on All,
    // which leaves the remaining hits to the pass below.
    while (!all) {
        const qsizetype at = FindInText(text, request.findText, pos, forward, request.caseSensitive,
                                        request.wholeWords);
        found = at >= 0;
        if (!found)
            break;
        // Turns an offset in the copy into one in the view. After "ab" was replaced by "abcd"
        // once, delta is 2, and a hit at 10 in the copy stands at 8 in the view. Backwards, the
        // replaced parts lie behind the hit and shift nothing.
        const qsizetype shown = forward ? at - delta : at;
        doc->SelectPlaces(PlaceOfOffset(starts, original, shown),
                          PlaceOfOffset(starts, original, shown + request.findText.size()));
        const int r = XMessageDlg(QStringLiteral("Confirm"),
            QStringLiteral("Replace this occurence of '%1'").arg(request.findText), XMessageType::Confirmation,
            XButtons({xbYes, xbNo, xbCancel, xbAll}), this);
        if (r == mrCancel) {
            // The hit asked about stays selected.
            lastFrom = at;
            lastTo = at + request.findText.size();
            break;
        }
        all = r == mrAll;
        if (all)
            break;   // this hit and the rest in one pass
        if (r == mrYes) {
            text.replace(at, request.findText.size(), request.replaceText);
            delta += request.replaceText.size() - request.findText.size();
            lastFrom = at;
            lastTo = at + request.replaceText.size();
            ++count;
            // Forwards the search goes on behind the inserted text, so a replacement that contains
            // the searched text is not found again: replacing "a" by "aa" comes to an end.
            pos = forward ? lastTo : at;
        } else {
            lastFrom = at;
            lastTo = at + request.findText.size();
            pos = forward ? lastTo : at;
        }
    }
    // After All, pos still stands where the search for the last hit began, and that hit was not
    // replaced yet, so this pass begins with it. Without questions the loop above did not run, and
    // the pass does all the work.
    if (all) {
        ReplaceAllResult rest = ReplaceAllInText(text, request.findText, request.replaceText, pos, forward,
                                                 request.caseSensitive, request.wholeWords);
        if (rest.count > 0) {
            text = std::move(rest.text);
            count += rest.count;
            lastFrom = rest.lastFrom;
            lastTo = rest.lastTo;
        }
        found = false;
    }
    // When the text comes out the same, as when a word is replaced by itself, the document is left
    // alone and gets no undo step. When it differs, a replacement was made and lastFrom and lastTo
    // have been set.
    if (text != original)
        doc->ReplaceText(0, original.size(), text, lastFrom, lastTo);
    mSearchStarted = true;
    // After a Cancel found is still true, so no message claims that the text is missing.
    if (count == 0 && !found)
        ShowInfoMessage(QStringLiteral("Search string '%1' not found").arg(request.findText));
}

bool TMainXmlEditForm::FileSearchRunning() const
{
    return mFinder && mFinder->Searching();
}

// Works whether or not a finder or a results window exists, so callers need not ask first.
void TMainXmlEditForm::StopFileSearch()
{
    if (mFinder)
        mFinder->Stop();
    if (mResults)
        mResults->SearchFinished();
}

void TMainXmlEditForm::ShowSearchProgress(const QString& text)
{
    // The worker waits for this call; the event loop runs between calls.
    auto* sub = mResults ? qobject_cast<QMdiSubWindow*>(mResults->parentWidget()) : nullptr;
    if (mResults && mResults->isVisible() && !(sub && sub->isMaximized()))
        mResults->ShowStatus(text);
    else
        ShowStatusText(text);
}

void TMainXmlEditForm::CloseSearchResults()
{
    if (!mResults)
        return;
    TSearchResultsForm* results = mResults;
    // The pointer is cleared before the window is closed. The handlers for closing and destruction
    // set up in FindInFiles compare against it, and so take this window for an old one and leave
    // the search state alone.
    mResults = nullptr;
    if (QWidget* sub = results->parentWidget())
        sub->close();
    else
        results->close();
}

void TMainXmlEditForm::FindInFiles(const FindRequest& request)
{
    // The running search must end first, because the callbacks and the list of found files it
    // works with are replaced below. The finder is made once and kept, and an open results window
    // is used again.
    StopFileSearch();
    if (!mFinder) {
        mFinder = new TEFileFinder(this);
        mFinder->setObjectName(QStringLiteral("xFileFinder"));
    }
    if (!mResults) {
        auto* results = new TSearchResultsForm(this);
        mResults = results;
        QMdiSubWindow* sub = mMdi->addSubWindow(mResults);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // A closed window is deleted later by the event loop, when a new one may already be in
        // use. Comparing with the captured pointer keeps the old window's end from clearing the
        // new one's.
        connect(mResults, &QObject::destroyed, this, [this, results] {
            if (mResults == results)
                mResults = nullptr;
        });
        // Maximized, the window hides its status bar and the folder being
        // searched shows in the frame's; restored, the frame's is cleared.
        connect(sub, &QMdiSubWindow::windowStateChanged, results,
                [this, results](Qt::WindowStates before, Qt::WindowStates now) {
                    const bool maximized = now & Qt::WindowMaximized;
                    // The signal also comes for other changes, such as the window becoming active.
                    // Only a change into or out of the maximized state matters here.
                    if (maximized == bool(before & Qt::WindowMaximized))
                        return;
                    if (maximized)
                        results->ShowStatus(QString());
                    else
                        ShowStatusText(QString());
                    results->SetStatusBarShown(!maximized);
                });
        // Closing the window ends the search.
        connect(mResults, &TSearchResultsForm::Closing, this, [this, results] {
            if (mResults == results) {
                // Cleared before the search is stopped, so that StopFileSearch does not call into
                // the window that is just closing.
                mResults = nullptr;
                StopFileSearch();
            }
            ShowStatusText(QString());
        });
        connect(mResults, &TSearchResultsForm::OpenRequested, this,
                [this](const QString& file) { Guard([&] { OpenFile(file, true); }); });
        connect(mResults, &TSearchResultsForm::StopRequested, this, [this] { StopFileSearch(); });
        results->AddWindowCommands(sub);
        connect(results, &TSearchResultsForm::NextWindowRequested, this,
                [this, results] { ActivateNextDocument(results); });
        connect(results, &TSearchResultsForm::PreviousWindowRequested, this,
                [this, results] { ActivatePreviousDocument(results); });
        sub->show();
    }
    // The window may have been open before and still hold the rows of the last search.
    mResults->ClearResults();
    mResults->ShowRequest(request);
    mFoundFiles.clear();
    mFinder->SetTypes(kAllFileTypes);
    mFinder->SetPath(request.folder);
    mFinder->SetMasks(request.pattern);
    mFinder->SetRecursive(request.subfolders);
    mFinder->OnFolderEnter = [this](const QString& folder) {
        QString shown = folder;
        // Takes the closing slash off for display: "/home/docs/" shows as "/home/docs", while the
        // root "/" stays as it is.
        if (shown.size() > 1 && shown.endsWith(u'/'))
            shown.chop(1);
        ShowSearchProgress(shown);
        return true;
    };
    // Each file is searched in its own encoding, on the finder's thread, so
    // that the windows stay responsive while files are read.
    const QString text = request.findText;
    const bool caseSensitive = request.caseSensitive;
    // The text and the case flag are captured by value and the frame is not captured at all,
    // because this function runs on another thread and must not reach into the windows.
    mFinder->OnExamine = [text, caseSensitive](FoundFile& f) {
        if (f.isDirectory || f.isVolumeID)
            return false;
        try {
            // Without a text to look for, each file counts as found. Its encoding is still
            // determined for the result list, with encAnsi where the detection gives no answer.
            if (text.isEmpty()) {
                const DetectResult d = DetectFileEncoding(f.file);
                f.examined = d.ok ? d.encoding : encAnsi;
                return true;
            }
            const ContainsResult r = FileContainsText(f.file, text, caseSensitive, f.stopped);
            f.examined = r.encoding;
            return r.found;
        } catch (...) {
            return false;   // a file that cannot be examined is skipped
        }
    };
    mFinder->OnFileFound = [this](const FoundFile& f) {
        // The names are collected apart from the results window and go out with FilesFound at the
        // end. The window is tested for in each callback, because the user may close it while the
        // search runs.
        mFoundFiles.append(f.file);
        if (mResults)
            mResults->AddResult(f.file, f.size, f.examined, f.time);
    };
    mFinder->OnSearchStarted = [this] {
        if (mResults)
            mResults->SearchStarted();
    };
    mFinder->OnSearchFinished = [this] {
        ShowStatusText(QString());
        if (mResults)
            mResults->SearchFinished();
        emit FilesFound(mFoundFiles);
    };
    // Comes last, since the folder, the masks and all callbacks must be in place when the search
    // starts.
    mFinder->Search();
}

// ---- settings -----------------------------------------------------------------

void TMainXmlEditForm::ApplyEditorSettings(TChildEditForm* doc)
{
    QsciScintilla* ed = doc->Editor();
    ApplyHighlightSettings(ed, doc->Highlighter(), mSettings);
    doc->SetTabStops(mSettings.TabStops);
    ed->setTabWidth(mSettings.TabStops);
    doc->SetBlockIndent(mSettings.BlockIndent);
    // The switches are bits of one number; each test below picks out one of them.
    const uint16_t o = mSettings.Options;
    doc->SetOptions(o);
    ed->setAutoIndent(o & eoAutoIndent);
    ed->setBackspaceUnindents(o & eoBackspaceUnindents);
    ed->setIndentationsUseTabs(o & eoUseTabCharacter);
    doc->ApplyWordWrap(o & eoWordWrap);
    // A margin cannot be taken away in QScintilla, so the gutter is hidden by giving it the width
    // 0.
    ed->setMarginWidth(0, o & eoShowGutter ? 42 : 0);
    // Without highlighting the lexer is taken off the editor; otherwise ApplyFileType has the last
    // word, after the tab and wrap settings.
    if (!(o & eoUseSyntaxHighlighting))
        ed->setLexer(nullptr);
    else
        doc->ApplyFileType(false);
    doc->NotifyState();
}

void TMainXmlEditForm::ApplySettingsToAll(bool typesChanged)
{
    for (TChildEditForm* doc : Documents()) {
        // Changed type definitions can mean something else for the same extension, so each
        // document is given its own extension again before the settings are applied.
        if (typesChanged)
            doc->SetExtensionRequest(doc->DocumentExtension());
        ApplyEditorSettings(doc);
    }
}

void TMainXmlEditForm::LoadBarLayout()
{
    const QString bar = SettingsSibling(mSettingsFile, QStringLiteral(".bar"));
    if (!QFileInfo(bar).isFile())
        return;
    const IniFile ini(bar);
    // The layout is stored as hexadecimal digits. After it has been restored, saveState() is asked
    // for the result instead of keeping the bytes read, so that SaveBarLayout later compares two
    // states this running program produced.
    const QByteArray state = QByteArray::fromHex(ini.ReadString(QStringLiteral("Layout"), QStringLiteral("State")).toLatin1());
    // A damaged layout is ignored: restoreState refuses what it cannot read.
    if (!state.isEmpty() && restoreState(state))
        mLoadedBarState = saveState();
}

void TMainXmlEditForm::SaveBarLayout(bool force)
{
    const QByteArray state = saveState();
    // Nothing is written when the layout equals the one last loaded or saved, or when there is
    // none to compare with and the user has not touched the bar. With force both tests are passed
    // over.
    if (!force && (state == mLoadedBarState || (mLoadedBarState.isEmpty() && !mBarsChanged)))
        return;
    IniFile ini(SettingsSibling(mSettingsFile, QStringLiteral(".bar")));
    ini.WriteString(QStringLiteral("Layout"), QStringLiteral("State"), QString::fromLatin1(state.toHex()));
    // The state is remembered only after a successful write; after a failed one the next call
    // still sees a difference and tries again.
    if (ini.Save())
        mLoadedBarState = state;
}

// Called by closeEvent once the close is certain. Each part is written only when it has changed,
// and its mark is set back so that a second call would not write it again.
void TMainXmlEditForm::SaveState()
{
    if (mReopen.Changed()) {
        mReopen.Save(mSettingsFile);
        mReopen.SetChanged(false);
    }
    if (mOptionsChanged) {
        mOptionsChanged = false;
        SaveBarLayout(true);
        mSettings.SaveOptions(mSettingsFile);
        mSettings.SaveSettings(mSettingsFile);
    }
    // After a successful forced write just above, this call finds the layout unchanged and does
    // nothing.
    SaveBarLayout(false);
    if (mSettings.InformUnmatchingEncoding != mSavedInform) {
        mSavedInform = mSettings.InformUnmatchingEncoding;
        mSettings.SaveInformFlag(mSettingsFile);
    }
}

// ---- closing --------------------------------------------------------------------

bool TMainXmlEditForm::CloseAllDocuments()
{
    // Returns false as soon as the user cancels or a file cannot be saved. Without changes nothing
    // is closed here, and with one changed document only that one is; the rest go with the frame.
    // With several, one dialog asks for all of them.
    const QList<TChildEditForm*> docs = Documents();
    if (docs.isEmpty())
        return true;
    QList<TChildEditForm*> modified;
    QStringList names;
    for (TChildEditForm* doc : docs) {
        if (doc->CanSave()) {
            modified.append(doc);
            names.append(doc->GetDocumentName());
        }
    }
    if (mClosing) {
        // Unchanged documents are not closed one by one on this way, so their files are put on the
        // reopen list now, before SaveState writes it. In the line below Add stands left of the
        // "or", so it runs for each file even when added is already true.
        bool added = false;
        for (TChildEditForm* doc : docs)
            if (!modified.contains(doc) && QFileInfo(doc->FileName()).isFile())
                added = mReopen.Add(doc->FileName()) || added;
        if (added)
            RebuildReopenMenu();
    }
    if (modified.size() == 1) {
        TChildEditForm* doc = modified.first();
        // A single changed document asks its own question through its window; a refused close
        // comes back as false.
        doc->SetAskToSave(true);
        QMdiSubWindow* sub = SubWindowOf(doc);
        return sub && sub->close();
    }
    if (modified.isEmpty())
        return true;

    const QString currentDir = QDir::currentPath();
    // No value means the user cancelled. An empty list is a different answer: save none of them,
    // but go on closing.
    std::optional<QStringList> checked;
    if (PickModifiedFiles) {
        checked = PickModifiedFiles(names);
    } else {
        TModifiedFilesForm dlg(names, this);
        if (dlg.exec() == QDialog::Accepted)
            checked = dlg.CheckedNames();
    }
    if (!checked)
        return false;
    const QList<TChildEditForm*> all = Documents();
    // Goes from the newest document to the oldest, over a list of its own that the closing of
    // windows does not alter.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        TChildEditForm* doc = *it;
        // The dialog has already settled what to save, so the document must not ask again. Each
        // way out that leaves this document open sets the question back. Changed documents that
        // were not checked are closed without being saved.
        doc->SetAskToSave(false);
        const QString name = doc->GetDocumentName();
        if (modified.contains(doc) && checked->contains(name)) {
            bool saved = false;
            try {
                // A read-only file is never overwritten: it gets a new name, as
                // an untitled document does.
                if (QFileInfo(doc->FileName()).isFile() && !IsFileReadOnly(doc->FileName())) {
                    saved = doc->SaveToFileRequest(doc->FileName(), EncodingToComboIndex(doc->Encoding()));
                } else {
                    QString start = name;
                    // A name without an existing absolute folder is placed in the current one:
                    // "a.xml" with the current folder "/work" is offered as "/work/a.xml".
                    if (!QFileInfo(name).absoluteDir().exists() || !QFileInfo(name).isAbsolute())
                        start = QDir(currentDir).filePath(QFileInfo(name).fileName());
                    const auto chosen = ShowSaveAsDialog(start, EncodingToComboIndex(doc->Encoding()));
                    if (chosen)
                        saved = doc->SaveToFileRequest(chosen->first, chosen->second);
                }
            } catch (const std::exception& e) {
                // The program stays open with this and the other documents.
                ShowExceptionMessage(QString::fromUtf8(e.what()));
                saved = false;
            } catch (...) {
                ShowExceptionMessage(QStringLiteral("Unknown error"));
                saved = false;
            }
            if (!saved) {
                // One failed or cancelled save stops the whole closing. The documents handled
                // before it are closed and stay closed; this one and those not reached remain.
                doc->SetAskToSave(true);
                return false;
            }
        }
        QMdiSubWindow* sub = SubWindowOf(doc);
        if (sub && !sub->close()) {
            doc->SetAskToSave(true);
            return false;
        }
    }
    return true;
}

void TMainXmlEditForm::ArrangeIcons()
{
    // Minimised windows in rows along the bottom of the area, left to right,
    // each new row above the last, in the order the windows were made.
    const int width = mMdi->viewport()->width();
    int x = 0;
    int y = mMdi->viewport()->height();
    int rowHeight = 0;
    for (QMdiSubWindow* sub : mMdi->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized())
            continue;
        const QSize size = sub->size();
        // Starts a new row when the window no longer fits. In an area 500 wide, windows 200 wide
        // go to 0 and 200; the third would end at 600 and begins the next row. The test x > 0 lets
        // a window wider than the area stand alone without leaving an empty row.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y -= rowHeight;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, size.height());
        // y is the lower edge of the row, so windows of different height stand on the same line,
        // and the next row begins above the tallest of them.
        sub->move(x, y - size.height());
        x += size.width();
    }
}

// Returns true only when the window has really closed. While a close is still being dealt with,
// for instance with its question on the screen, the answer is false and the caller knows that the
// program stays for now.
bool TMainXmlEditForm::CloseForSignal()
{
    // The window system takes a close asked during a close as done.
    if (mInCloseEvent)
        return false;
    return close();
}

void TMainXmlEditForm::closeEvent(QCloseEvent* event)
{
    mInCloseEvent = true;
    // Lowers the flag however the function is left, also when saving the state throws; with the
    // flag stuck, CloseForSignal would refuse each later request.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{mInCloseEvent};
    // Raised before the documents are asked, because CloseAllDocuments and DocDestroyed behave
    // differently while the whole program closes. It stays up only when the close goes through;
    // otherwise the editor returns to normal work.
    mClosing = true;
    if (mFinder)
        mFinder->Stop();
    // Any failure on the way keeps the program and its documents open.
    bool ok = false;
    Guard([&] { ok = DocumentCount() == 0 || CloseAllDocuments(); });
    if (ok)
        SaveState();
    mClosing = ok;
    if (ok)
        event->accept();
    else
        event->ignore();
}

void TMainXmlEditForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!mShownOnce) {
        // The event also comes when the window is shown again later, and the start file must be
        // opened only once. The call is queued, so the window is shown first and the file is
        // loaded from the event loop.
        mShownOnce = true;
        const QStringList args = mStartArgs;
        QMetaObject::invokeMethod(this, [this, args] { OpenCommandLineFile(args); }, Qt::QueuedConnection);
    }
}

void TMainXmlEditForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainXmlEditForm::dropEvent(QDropEvent* event)
{
    // Addresses that are not local files, such as links dragged from a browser, are passed over.
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            names.append(url.toLocalFile());
    OpenDroppedFiles(names);
}

} // namespace vz::qxed
