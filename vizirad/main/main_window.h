#pragma once
// TFMain: the main window of Vizirad. It keeps the open controller views,
// each shown three times (a tab of ListCtr, an item of the combo CtrCB and a
// node of the controller tree TreeViewGraf), opens, selects, finds and
// closes them, shows the live value of the tree node under the mouse, holds
// the dock panels (tree, hover chart, crossplot, blocks tree, journal,
// signal table) and runs the start-up and close sequences (startup.h).
#include "vizirad/main/journal.h"
#include "vizirad/main/settings.h"
#include "vizirad/main/startup.h"

#include <QApplication>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QStandardItem;
class QStandardItemModel;
class QTimer;
class QToolBar;
class QTreeView;

namespace vz {

class GanttRules;
class JournalView;
class MainChart;
class MainChartPanel;
class TBlock;
class TFrCellChart;
class THotGraf;
class TFController;
class TFPort;
class TFSetGrid;
class WindowPresence;

// The main window's title while it shows `view`: the program's name, the
// controller's folder and name. The questions about a controller carry it.
QString ControllerCaption(const TFController& view);
// The title of what is said about a controller being added, which has no
// name yet: the program's name and the new-controller dialog's caption.
QString NewControllerCaption();

// How the main window creates views and reaches their slots. The program
// installs the one for the view base and the factory; tests install fakes.
class ViewSlots {
public:
    virtual ~ViewSlots() = default;
    // Creates the view of a controller file with its data folder; an empty
    // file name runs the new-controller dialog. nullptr when none was made;
    // a failure may also throw.
    virtual TFController* Create(const QString& file, const QString& folder, QWidget* parent) = 0;
    // Frees the view (its blocks go with it).
    virtual void Destroy(TFController* view) = 0;
    // The view's own keys of "Vizirad.ini".
    virtual void ReadIni(TFController& view, IniFile& ini) = 0;
    virtual void WriteIni(TFController& view, IniFile& ini) = 0;
    // Saves the view's settings file; its file name.
    virtual QString SaveSettings(TFController& view) = 0;
    // Tab text: display name and state text.
    virtual QString TabText(TFController& view) = 0;
    // Colour of the view's state (BGR).
    virtual int32_t StateColor(TFController& view) = 0;
    // Poll handler once now, and the poll and picture timers on.
    virtual void PollNow(TFController& view) = 0;
    virtual void StartTimers(TFController& view) = 0;
    // Pops the view up at a screen point, and puts it back.
    virtual void PopupAt(TFController& view, const QPoint& screen) = 0;
    virtual void RestorePosition(TFController& view) = 0;
    // The view's window (nullptr when it has none).
    virtual QWidget* Widget(TFController& view) = 0;
};

// Tabs painted by the main window: the active tab white on the view's state
// colour, the others in the state colour.
class ControllerTabBar : public QTabBar {
    Q_OBJECT
public:
    using QTabBar::QTabBar;
    // The state colour of tab i (BGR).
    std::function<int32_t(int)> stateColor;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    // Sizes by tab text. Every added tab lays out all tabs again, and
    // measuring a text is the costly part of it.
    mutable QHash<QString, QSize> sizes_;
};

class TFMain : public QMainWindow, public StartupHost {
    Q_OBJECT
public:
    // `port` is the link status window (may be nullptr in tests); `views`
    // stays the caller's.
    TFMain(ViewSlots& views, TFPort* port, QWidget* parent = nullptr);
    ~TFMain() override;

    // ---- The run ----
    // The start-up routine with the viewer flag of the program entry and
    // the program's arguments.
    void StartUp(int viewerFlag, const QStringList& arguments);
    // The link window's claim the program entry made (Startup::ClaimLinkWindow):
    // kept, and given the caption the start-up sets.
    void AdoptLinkClaim(std::unique_ptr<WindowPresence> claim);
    Startup& Sequence() { return startup_; }
    Journal& EventJournal() { return journal_; }
    // Companion programs (the watchdog); nullptr starts none.
    void SetCompanions(CompanionStarter* starter, const QString& selfPath);

    // ---- Views ----
    // Opens a controller's view and shows it; `activate` false shows it
    // without the keyboard (the start's views, under the window that has it).
    TFController* OpenController(const QString& fileName, const QString& dataFolder, bool activate = true);
    void SelectController(TFController* view);
    void ShowController(TFController* view);
    // "Показать Состояние": the view's own form, over the main window.
    void ShowViewForm(TFController* view);
    TFController* FindController(const QString& name, uint8_t netNumber) const;
    void UpdateView(TFController& view);
    // aCloseCtrExecute without the access check.
    void CloseCurrentController();
    TFController* CurrentView() const { return currentView_; }
    TFController* HoverView() const { return hoverView_; }
    int ViewCount() const { return int(views_.size()); }
    TFController* View(int tab) const;
    // Tree node of the view (level 1).
    QStandardItem* ViewNode(const TFController& view) const;
    QStandardItem* MonitorNode() const;
    // Nodes of listed controllers that did not open.
    int FailedNodeCount() const;

    // ---- Dialogs (replaced in tests) ----
    // A message that waits for nobody (polling and archiving go on; it may
    // come from inside a delivery): a journal line and a box with an OK
    // button the operator closes when it suits him. `warning` is the same.
    std::function<void(const QString&)> warning;
    std::function<void(const QString&)> notice;
    // `warning` about a controller or one of its blocks: its box is titled
    // as the main window is while it shows `about`, whichever it shows now.
    void WarnAbout(const QString& text, const TFController& about);
    // `warning` about the controller being added: titled NewControllerCaption.
    void WarnAboutNewController(const QString& text);
    // Writes the list of controllers to "Vizirad.ini" at once (a controller
    // added or closed); a failure is a journal line.
    void SaveControllerList();
    std::function<bool(const QString&)> confirm;           // Yes / No
    // A modal question of the operator's commands: true when `yes` is
    // pressed. Its loop stands over nothing that waits for it: asked while
    // the link thread waits for a hand-over (a delivery) it would stop every
    // line, and asked from a step of a long operation it would hold that
    // operation beneath a box the progress form cannot cancel; there it is
    // refused with a journal line and the answer is false. Deliveries and
    // timers go on in its loop. Titled as the main window is while it shows
    // `about`, the controller asked about (none: as it is now).
    bool AskModal(const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                  QMessageBox::StandardButton yes, const TFController* about = nullptr);
    std::function<std::optional<QString>(const QString& filter)> openFileDialog;
    // The block table editor's unsaved edits may go.
    std::function<bool()> confirmDiscard;

    // ---- The block table editor ----
    // Attaches the program's editor (not owned; nullptr detaches): it learns
    // the open views, answers confirmDiscard and redraws after archive writes.
    void SetBlockEditor(TFSetGrid* editor);
    TFSetGrid* BlockEditor() const;
    // Shows the block in the editor (nothing without an editor or a block).
    void ShowBlockEditor(TBlock* block);
    // Shows block `index` of the current view, limited to its last block.
    void ShowCurrentBlock(int index);

    // ---- Dock panels ----
    void ShowDockPanel(QDockWidget* panel, bool show);

    // ---- Charts ----
    MainChart& Chart() const { return *mainChart_; }
    MainChartPanel& ChartPanel() const { return *chartPanel_; }
    // The history of one cell in the floating history chart.
    void ShowHistory(TBlock& block, int col, int param, TDateTime date);
    // Hides the floating history chart.
    void HideHistory();
    // The mouse rests on a value of a view's window (block null: it left
    // it): the hover chart waits and shows its history, as over the tree.
    void HoverViewCell(QWidget* window, TBlock* block, int col, int param, TDateTime date);
    // The right mouse button released at `pos` of the tree's viewport.
    void TreeViewGrafMouseUp(const QPoint& pos);
    // A one-shot hint of the history charts: shown, on yellow, instead of
    // the next hint of any control, then cleared.
    QString PendingHint;

    // ---- Components, by their names ----
    ControllerTabBar* ListCtr = nullptr;
    QComboBox* CtrCB = nullptr;
    QTreeView* TreeViewGraf = nullptr;
    QTreeView* BlocksTreeView = nullptr; // the editor's blocks tree in BlocksTreePanel
    QStandardItemModel* TreeModel = nullptr;
    QWidget* P1 = nullptr; // chart area
    QDockWidget* TreePanel = nullptr;
    QDockWidget* FrCellChart1 = nullptr;
    QDockWidget* CrossPanel = nullptr;
    QDockWidget* BlocksTreePanel = nullptr;
    QDockWidget* HotMesPanel = nullptr;
    QDockWidget* SignalPanel = nullptr;
    JournalView* HotMesView = nullptr;
    QLabel* MainStatus[5] = {};
    QTimer* TimerNet = nullptr;
    QTimer* TimerAccess = nullptr; // ends a level gained with a code when it expires
    QMenu* mnLanguage = nullptr;
    QAction* mnRusLng = nullptr;
    QAction* aNewCtr = nullptr;
    QAction* aOpenCtr = nullptr;
    QAction* aCloseCtr = nullptr;
    QAction* aShowWind = nullptr;
    QAction* aExit = nullptr;
    // "Таблицы": the editor on block 0, 1, 2 and 3 of the current view.
    QAction* Sost = nullptr;
    QAction* aBlControl = nullptr;
    QAction* aCalibr = nullptr;
    QAction* aBlTimer = nullptr;
    QAction* mnViewTab = nullptr;
    QAction* mnActiveTree = nullptr;
    // Switches kept in "Vizirad.ini".
    QAction* mnOnTestArtefact = nullptr;
    QAction* mnNetManagement = nullptr;
    QAction* mnInternet = nullptr;
    QAction* mnArchServerVZR = nullptr;
    QAction* mnAudServerVZR = nullptr;
    QAction* mnSaveName = nullptr;
    QAction* mnSaveView = nullptr;
    QAction* mnViewEarlyDay = nullptr;
    QAction* mFastCOM = nullptr;
    QAction* mnAutoSynxTime = nullptr;
    QAction* YesName = nullptr;
    QAction* mnColorGrid = nullptr;
    QAction* mnTransferSun = nullptr;
    QAction* mnHotArchive = nullptr;
    QAction* mnKeepJournal = nullptr;   // not stored: off at every start
    QAction* mBreakCheckSum = nullptr;  // not stored: off at every start
    // The other commands of the menus and the tool bar (main_commands.cpp).
    QAction* aOpenInter = nullptr;
    QAction* aShowSost = nullptr;
    QAction* aVideo = nullptr;
    QAction* aPrintScreen = nullptr;
    QAction* aExportXml = nullptr;
    QAction* aPortStatus = nullptr;
    QAction* aChartColor = nullptr;
    QAction* aShowVoice = nullptr;
    QAction* aActionsDlg = nullptr;
    QAction* aCtrTip = nullptr;
    QAction* aAnalGraf = nullptr;
    QAction* aBitGraf = nullptr;
    QAction* aAVIVoice = nullptr;
    QAction* maExportData = nullptr;
    QAction* SostTxt = nullptr;
    QAction* mnWidth = nullptr;
    QAction* mnLong = nullptr;
    QAction* mnMeteoTime = nullptr;
    QAction* mContex = nullptr;
    QAction* mClimateHelp = nullptr;
    QAction* mPDFMon = nullptr;
    QAction* mTranslator = nullptr;
    QAction* pmSt = nullptr;
    QAction* mnTS = nullptr;
    QAction* mAbout = nullptr;
    QAction* aOpenFile = nullptr;
    QAction* aShowArchGraf = nullptr;
    QAction* aJurnal = nullptr;
    QAction* aPasw = nullptr;
    QAction* aForecast = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolBar* ToolBar1More = nullptr; // the first row below it, for the buttons that do not fit
    QObject* ActionsMain = nullptr; // the action list of access levels

    // ---- Commands (main_commands.cpp) ----
    // Starts or stops the web client after the server switches; panel 3.
    void UpdateUploader();
    // Applies the block files dropped into the data folder's "Change".
    void ScanChangeFolder();
    // The state of the current view's day as text, shown in the report viewer.
    void SostTxtClick();
    // Asks for latitude (0), longitude (1) or time zone (2).
    void EditSitePosition(int which);
    // Another language: chosen for the next start, then Vizirad restarts;
    // a refused close keeps the language and starts nothing.
    void ChangeLangClick(int index);
    // A close asked from outside the window: open boxes and dialogs are
    // dismissed first. Without `ask` (the system ends the program) nothing
    // is asked and nothing refuses the close.
    void RequestClose(bool ask);
    // Opens a web address with the desktop's handler.
    std::function<bool(const QString&)> openUrl;
    // Opens the address through openUrl when it is an http or https one;
    // an empty address, anything else, or no program to open it: a warning
    // that says why (a box and a journal line).
    bool OpenWebAddress(const QString& address);
    // An input box: caption, prompt, default; nothing when cancelled.
    std::function<std::optional<QString>(const QString&, const QString&, const QString&)> inputBox;
    // A save dialog with a proposed file name.
    std::function<std::optional<QString>(const QString& fileName)> saveFileDialog;
    // Commands that other windows serve; each is set by the program (none
    // in tests). The report viewer gets the file of the text export (empty:
    // no file).
    struct CommandHooks {
        std::function<void(const QString& file)> ShowReport;
        std::function<void()> ShowWindSensor;
        std::function<void()> ShowVoiceSettings;
        std::function<void()> ShowAbout;
        std::function<void()> PrintChart;
        std::function<void()> EditChartColours;
        std::function<void(TFController& view)> EditController;
        std::function<void(TFController& view)> EditAnalyzer;
        std::function<void()> OpenArchiveFile;
        std::function<void()> ShowArchiveCharts;
        std::function<void()> ShowDayLog;
        std::function<void()> ShowPortStatus;
        std::function<void()> OpenInternet;
        std::function<void(bool on)> StartMail;
        std::function<void()> StopMail;
        // The PC-hosted controller's line threads end (the system's close).
        std::function<void()> StopLines;
        std::function<void(const QString& port)> StartWindSensor;
        // The start-up's splash goes before the start-up asks the operator
        // for a controller, so that it covers none of the dialog.
        std::function<void()> HideSplash;
        // The keys of "Vizirad.ini" that other windows show: applied at
        // start, collected at close (voice switches, wind sensor port).
        std::function<void(const ViziradSettings&)> ApplyServiceSettings;
        std::function<void(ViziradSettings&)> CollectServiceSettings;
    } Commands;
    bool UploaderRunning() const { return uploaderRunning_; }

    ScreenSettings screen;

    // StartupHost
    void ShowStartTime(const QString& text) override;
    void LoadScreenSettings() override;
    void SetPortCaption(const QString& caption) override;
    void StartWindSensor(const QString& port) override;
    void DisableViewerActions() override;
    void SetApplicationTitle(const QString& title) override;
    void ApplySettings(const ViziradSettings& settings) override;
    void AddMonitorNode(const QString& text) override;
    bool OpenListed(const ListedController& entry, const QString& file, const QString& folder,
                    IniFile& ini) override;
    void ShowFailed(const ListedController& entry) override;
    bool OpenAndSelect(const QString& file, const QString& folder) override;
    bool NewControllerDialog() override;
    std::optional<QString> ChooseControllerFile() override;
    int TabCount() const override { return ViewCount(); }
    int ActiveTab() const override;
    void SelectTab(int index) override;
    void SelectCurrentView() override;
    void CloseMainWindow() override;
    void EnableNetTimer(bool on) override;
    void LoadAccessLevels() override;
    void ShowWatchdogState(const QString& text) override;
    void StartMail(bool on) override;
    void InitChart(int viewerCopy) override;
    void AddEvent(const QString& ctrName, const QString& text, int32_t color,
                  int32_t bgColor) override;
    bool ConfirmDiscard() override;
    bool ViewerCopyRunning() override;
    void RefuseClose(const QString& text) override;
    void StopMail() override;
    void ClearCurrentRequest() override;
    void StopLines() override;
    void CollectSettings(ViziradSettings& settings) override;
    ListedController SaveView(int index) override;
    void WriteViewIni(int index, IniFile& ini) override;
    void ReleaseViews() override;
    void SaveScreenSettings() override;
    void FlushJournal() override;

signals:
    // The view list changed (opened or closed).
    void ViewsChanged();
    // The close was accepted: the program ends.
    void Closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // `warning` with its box titled `title`.
    void WarnTitled(const QString& text, const QString& title);
    // The close itself, once asked: nothing when the view is gone.
    void CloseView(TFController* view);
    // Spreads the tool bar's buttons over as many rows as the width needs.
    void FitMainToolBar();
    struct BarButton {
        QString name;
        QAction* action;
        int width;
    };
    std::vector<BarButton> mainBar_;
    std::vector<int> mainBarRows_;     // buttons per row
    std::vector<QToolBar*> moreBars_;  // the rows below ToolBar1

    void CreateComponents();
    void CreateMenus();
    void CreateCommands(QMenu* actions, QMenu* view, QMenu* service, QMenu* setup, QMenu* tables,
                        QMenu* help);
    void DockDefaultPanels();
    void SyncSwitches();
    void ListCtrChange(int index);
    void CtrCBChange(int index);
    void TreeViewGrafChange(const QModelIndex& index);
    void TreeHover(const QModelIndex& index);
    void aNewCtrExecute();
    void aOpenCtrExecute();
    void aCloseCtrExecute();
    void FormActivate();
    int TabOf(const TFController* view) const;
    TFController* ViewOfNode(const QStandardItem* node) const;
    void SetNodeImages(QStandardItem* node, int level);
    // Builds the rows of the view's node anew when the rows of its state
    // block came or went since they were built (a configuration read).
    void RebuildViewNodeIfRowsChanged(TFController& view);
    QString OpenFilter() const;

    ViewSlots& viewHost_;
    TFPort* port_;
    std::unique_ptr<WindowPresence> portPresence_;
    std::unique_ptr<WindowPresence> mainPresence_;
    Startup startup_;
    Journal journal_;
    std::vector<TFController*> views_; // tab order
    TFController* currentView_ = nullptr;
    TFController* hoverView_ = nullptr;
    bool selectBusy_ = false;
    bool hoverBusy_ = false;
    bool activating_ = false;
    bool closing_ = false;
    // The command a close asked for, run again once the operator drops the
    // editor's unsaved edits (a language change); empty: the close itself.
    std::function<void()> resumeAfterDiscard_;
    QPointer<QMessageBox> modalWarning_; // the warnings given while a modal window is open
    QStringList modalTexts_;             // and their texts, the latest last
    QString warningTitle_; // the title of the warning being given (empty: the window's)
    bool systemClose_ = false; // the close asks nothing
    bool blocksTreeVisible_ = true;
    int leftPanExWidth_ = 0;
    bool meteoTried_ = false; // the weather station view was opened once
    QTimer* hoverTimer_ = nullptr;
    QPointer<TFSetGrid> setGrid_;
    MainChart* mainChart_ = nullptr;
    MainChartPanel* chartPanel_ = nullptr;
    TFrCellChart* cellChart_ = nullptr;
    THotGraf* hotGraf_ = nullptr;
    // The block of a parameter leaf (its data in `data`: column low, parameter high).
    TBlock* TreeLeafCell(QStandardItem* node, uint32_t* data) const;
    std::unique_ptr<GanttRules> ganttRules_;
    bool uploaderRunning_ = false;
    CompanionStarter defaultStarter_;
};

// The application object of Vizirad: an error that escapes an event handler
// of the main thread becomes a journal line of the main window instead of
// ending the program.
// A pending hint of the history charts stands in for the next hint, on a
// yellow background; the hint after it has the ordinary colours again.
// True when the event was the pending hint's.
bool ShowPendingHint(TFMain& main, QEvent& event);

class ViziradApplication : public QApplication {
public:
    ViziradApplication(int& argc, char** argv);
    void SetMainWindow(TFMain* main) { main_ = main; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QPointer<TFMain> main_;
};

} // namespace vz
