#pragma once
// The editor's frame window: menus, toolbar and status bar, the open
// documents in a multi-document area with a tab strip, the registry that
// names untitled documents, the reopen list, the settings, and the routing
// of every document command to the active document.
#include "xmleditor/ui/edsettings.h"
#include "xmleditor/ui/ui_dialogs.h"
#include "xmleditor/ui/ui_childedit.h"

#include <Qsci/qsciprinter.h>

#include <QList>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabBar;

namespace vz::qxed {

// The printer of documents: every page gets the document's name as its
// header and its number as its footer, each 0.4 inch from the paper's edge.
class TDocumentPrinter : public QsciPrinter {
public:
    explicit TDocumentPrinter(QPrinter::PrinterMode mode = QPrinter::HighResolution);

    void SetDocumentName(const QString& name) { mDocumentName = name; }
    const QString& HeaderText() const { return mDocumentName; }
    static QString FooterText(int page);
    // The pages drawn so far, numbered from 1.
    const QList<int>& PagesDrawn() const { return mPagesDrawn; }

    void formatPage(QPainter& painter, bool drawing, QRect& area, int pageNumber) override;

private:
    QString mDocumentName;
    QList<int> mPagesDrawn;
};

// The document commands the frame routes to the active document.
enum DocCommand : int {
    dcSave = 0, dcSaveAs = 1, dcUndo = 2, dcRedo = 3, dcCut = 4, dcCopy = 5, dcPaste = 6,
    dcDelete = 7, dcSelectAll = 8, dcCloseTag = 9, dcUndoAll = 10, dcClearUndo = 11,
    dcPrettyFormat = 12, dcNormalize = 13, dcIndent = 14, dcIndentTab = 15, dcUnindent = 16,
    dcUnindentTab = 17, dcCheckWellFormed = 18, dcTabsToSpaces = 19, dcWordWrapOff = 20,
    dcWordWrapOn = 21, dcTextView = 23, dcTreeView = 24, dcToggleReadOnly = 25,
    dcSelectCurrentTag = 26, dcGutterOn = 27, dcGutterOff = 28, dcClose = 29,
};

class TMainXmlEditForm : public QMainWindow, public DocumentHost {
    Q_OBJECT
public:
    // settingsFile: the INI file; empty for GetSettingsFileName().
    explicit TMainXmlEditForm(const QString& settingsFile = QString(), QWidget* parent = nullptr);
    ~TMainXmlEditForm() override;

    const QString& SettingsFile() const { return mSettingsFile; }
    EditorSettings& Settings() { return mSettings; }
    const ReopenList& Reopen() const { return mReopen; }
    const DocumentRegistry& Registry() const { return mRegistry; }
    bool Closing() const { return mClosing; }
    // Closes the frame for the end of the session (a signal): true when it
    // closed. While a close asks its questions, a second one does nothing
    // and the answer decides.
    bool CloseForSignal();

    QAction* Action(const QString& name) const;
    QTabBar* TabSet() const { return mTabs; }
    QString StatusText(int panel) const;
    // The documents in window order.
    QList<TChildEditForm*> Documents() const;
    TChildEditForm* ActiveDocument() const;

    // ---- Printing ----
    // A printer is installed and one is chosen; without one, with raise,
    // the error "Printer index out of range".
    bool PrinterAvailable(bool raise);
    // The print dialog, then the active document on the chosen printer.
    void PrintDocument();
    // The document on the current printer, without a dialog.
    bool PrintDocumentDirect(TChildEditForm& doc);
    // The print preview of the active document.
    void PreviewDocument();
    // The printer's page margins.
    static void SetPrinterMargins(QPrinter& printer);
    // The document on the printer, wrapping words as its editor does.
    static bool PrintTo(TChildEditForm& doc, TDocumentPrinter& printer);
    int DocumentCount() const;

    void RouteCommand(int code);
    void UpdateActions(TChildEditForm* doc);
    void UpdateStatus(TChildEditForm* doc);
    void UpdateDocumentState(TChildEditForm* doc);
    void UpdateTitle(TChildEditForm* doc);
    void RefreshActiveDocument();
    void ShowStatusText(const QString& text);
    // The document after (before) a window of the document area in window
    // order, wrapping around: from the active window when none is given.
    void ActivateNextDocument(QWidget* from = nullptr);
    void ActivatePreviousDocument(QWidget* from = nullptr);
    void ActivateDocument(TChildEditForm* doc);

    TChildEditForm* NewDocument();
    TChildEditForm* NewDocumentOfType(int typeIndex);
    bool OpenFile(const QString& name, bool rehighlight);
    bool OpenFileAt(const QString& name, int line, int column);
    // Parameter 1 of the arguments (the program's name excluded) is opened,
    // parameter 2 gives "line[:column]".
    void OpenCommandLineFile(const QStringList& args);
    // A command line handed over by a later editor process.
    void OpenHandedOverFile(const QString& commandLine, const QByteArray& startupId = QByteArray());
    void OpenDroppedFiles(const QStringList& names);
    bool CloseAllDocuments();
    // "Arrange icons": the minimised document windows in rows along the
    // bottom of the area.
    void ArrangeIcons();

    void AddToReopen(const QString& name);
    bool RemoveFromReopen(const QString& name);

    void ApplyEditorSettings(TChildEditForm* doc);
    void ApplySettingsToAll(bool typesChanged);
    // Saves what changed: reopen list, options and settings, inform flag.
    void SaveState();
    void SetOptionsChanged() { mOptionsChanged = true; }
    // The toolbar layout in the ".bar" sibling: read at start, written at
    // exit when the user moved or hid bars (or the options were confirmed).
    void LoadBarLayout();
    void SaveBarLayout(bool force);

    // Searching: the find window on a page (0 find, 1 replace, 2 find in
    // files); a request runs as if the window had been confirmed with it.
    void ShowFind(int page);
    void RunSearch(const FindRequest& request);
    void FindNext();
    const QStringList& FoundFiles() const { return mFoundFiles; }
    bool FileSearchRunning() const;
    void StopFileSearch();
    // The folder being searched: in the results window's status bar while it
    // shows and is not maximized, else in the frame's first status panel.
    void ShowSearchProgress(const QString& text);
    void CloseSearchResults();
    class TSearchResultsForm* SearchResults() const { return mResults; }

    // Tools: the menu entries follow the shared tools list; RunTool starts
    // the tool of that list index for the active document.
    void BuildToolItems();
    bool RunTool(int index);
    QMenu* ToolItemsMenu() const { return mToolItems; }

signals:
    // Find in files ended with these files.
    void FilesFound(const QStringList& files);

public:

    // The Save As dialog: the chosen name and combo index, or nothing.
    using SaveAsPicker = std::function<std::optional<std::pair<QString, int>>(const QString& name, int comboIndex)>;
    SaveAsPicker PickSaveAsName;
    // The modified-files dialog: the names to save, or nothing on Cancel.
    using ModifiedPicker = std::function<std::optional<QStringList>(const QStringList& names)>;
    ModifiedPicker PickModifiedFiles;

    std::optional<std::pair<QString, int>> ShowSaveAsDialog(const QString& name, int comboIndex);
    void ShowExceptionMessage(const QString& text);

    // DocumentHost
    int DocReservePage(TChildEditForm* doc) override;
    void DocCreated(TChildEditForm* doc, const QString& name) override;
    void DocDestroyed(TChildEditForm* doc, const QString& name) override;
    void DocActivated(TChildEditForm* doc) override;
    void DocStateChanged(TChildEditForm* doc) override;
    void DocRenamed(TChildEditForm* doc, const QString& name) override;
    bool DocSaveAsRequest(TChildEditForm* doc, const QString& name, int comboIndex) override;
    bool DocInformUnmatchingEncoding() const override { return mSettings.InformUnmatchingEncoding; }
    void DocContextMenu(TChildEditForm* doc, const QPoint& globalPos) override;
    QMenu* EditPopup() const { return mEditPopup; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SetupActions();
    void SetupMenus();
    QAction* AddAction(const char* name, const QString& caption, const QString& category,
                       const QKeySequence& shortcut, bool enabled, std::function<void()> run,
                       bool checkable = false, bool checked = false);
    void MoveThroughDocuments(QWidget* from, int step);
    void RebuildReopenMenu();
    void RebuildWindowList();
    void UpdateTabsVisible();
    int TabIndexOf(TChildEditForm* doc) const;
    void FileOpen();
    void GotoLine();
    void ShowOptions();
    void ShowAbout();
    void Guard(const std::function<void()>& fn);
    QMdiSubWindow* SubWindowOf(TChildEditForm* doc) const;
    void CloseDocument(TChildEditForm* doc);
    void ReplaceInDocument(TChildEditForm* doc, const FindRequest& request);
    void ReplaceInWholeText(TChildEditForm* doc, const FindRequest& request);
    void FindInFiles(const FindRequest& request);

    QString mSettingsFile;
    EditorSettings mSettings;
    ReopenList mReopen;
    DocumentRegistry mRegistry;
    bool mClosing = false;
    bool mInCloseEvent = false;
    bool mDestroying = false;
    bool mOptionsChanged = false;
    bool mShownOnce = false;
    bool mSavedInform = true;
    QByteArray mLoadedBarState;
    bool mBarsChanged = false;
    QStringList mStartArgs;
    FindRequest mSearch;
    bool mSearchStarted = false;
    QStringList mFoundFiles;
    TFindReplaceForm* mFindForm = nullptr;
    class TEFileFinder* mFinder = nullptr;
    class TSearchResultsForm* mResults = nullptr;

    QMdiArea* mMdi = nullptr;
    QTabBar* mTabs = nullptr;
    QLabel* mPanels[3] = {};
    QMenu* mReopenMenu = nullptr;
    QMenu* mRecentMenu = nullptr;
    QMenu* mEditPopup = nullptr;
    QMenu* mToolItems = nullptr;
    std::map<QString, QAction*> mActions;

public:
    // The arguments OpenCommandLineFile gets on the first showing.
    void SetStartArguments(const QStringList& args) { mStartArgs = args; }
};

} // namespace vz::qxed
