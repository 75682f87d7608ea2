#pragma once
// TmFNimbra, the main window of Nimbra: the folder tree of the cloud
// directory with its preview and log pane on the left; the chart with the
// journal bar and the signal table on the right; the tray icon, the
// minute timers and the FTP transfer thread.
#include "cloudviewer/core/cloud_log.h"
#include "cloudviewer/core/cloud_settings.h"
#include "cloudviewer/ui/cloud_viewer.h"
#include "cloudviewer/ui/nimbra_dialogs.h"
#include "cloudviewer/ui/nimbra_editors.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QFileSystemWatcher;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSlider;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace vz {
class ChartView;
class GridView;
class WindowPresence;
}

namespace vz::nimbra {

class CloudImport;
class FtpTransfer;

// The window class of the claim a Nimbra holds on the cloud directory it
// uses (the folder's path is the claim's caption).
inline constexpr char16_t kCloudFolderClaim[] = u"NimbraCloudFolder";

class TmFNimbra : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        QString programDir;     // the program folder (the "web" folder lies there)
        QString settingsFile;   // empty: WinDirFile("wqx.ini")
        bool startHidden = false;   // argument 1 was "s"
        bool startTransfer = true;  // run the FTP thread
        bool startTimers = true;    // the minute timers
    };

    // What the window asks of other windows and of the operator. Empty
    // hooks use the program's own editors and the standard dialogs; the
    // chart colour button opens the chart colour dialog.
    struct Hooks {
        std::function<void(const QString& cloudDir, const QString& rel)> editData;
        std::function<void(const QString& cloudDir, const QString& rel)> editJournal;
        std::function<void()> setLogin;
        std::function<void(ChartModel& chart, QLabel* time, QLabel* axis)> editChartColours;
        std::function<bool(const QString& path)> openExternal;
        ColorAsk chooseColor;
        std::function<std::optional<QString>(const QString& title, const QString& prompt,
                                             const QString& preset)>
            inputBox;
        std::function<QString(const QString& title, const QString& current)> chooseFolder;
        std::function<QString()> chooseFile;
        std::function<void()> showSeriesDialog;   // empty: the dialog "Set Chart"
    };

    explicit TmFNimbra(const Options& options, Hooks hooks = {}, QWidget* parent = nullptr);
    ~TmFNimbra() override;

    // Argument 1 (after the program) exactly "s" starts the program in the tray.
    static bool StartsInTray(const QStringList& arguments);

    // Whether the window should be shown at start (not started with "s").
    bool ShowAtStart() const { return !options_.startHidden; }

    // ---- Services of the other windows ----
    void AddLog(const QString& tag, const QString& text) { log_.AddLog(tag, text); }
    CloudLog& Log() { return log_; }
    CloudViewer& Viewer() { return viewer_; }
    CloudSettings& Settings() { return settings_; }
    FtpTransfer* Transfer() { return transfer_.get(); }
    QString QueueFTPRound(const void* node, const QString& rootDir, const QString& relPath, bool put);
    // The stored login changed (the login dialog): cut and handed to the thread.
    void SetLogin(const QString& user, const QString& password, const QString& host);

    // ---- Actions (the window's handlers, callable from tests) ----
    void IniCloudRoot(const QString& folder);
    // Claims the cloud directory in use (moves the claim when it changed).
    void ClaimCloudFolder();
    void bDirectoryClick();
    void edCloudDirExit();
    void edViewNameClick();
    void mCloseClick();
    void Hide1Click();
    void ShowFromTray();
    void mAboutClick();
    void ShowSeriesDialog();
    void ExportClick();
    void LoadView();

    // Tree.
    QTreeWidgetItem* RootNode() const;
    QTreeWidgetItem* FindNode(const QString& relPath) const;   // "Obj/2015/06/19.day"
    bool NodeToNames(QTreeWidgetItem* node);
    void TreeMouseDown(QTreeWidgetItem* node, Qt::MouseButton button);
    void DoFromExt();
    void OpenNode(QTreeWidgetItem* node);
    // A click on the preview (memo or chart) opens the previewed file.
    void OpenPreview();
    // After FTP transfers: rebuilt when the tree was clicked since the last time.
    void RefreshTree();
    // Reads the tree from disk again ("Refresh"), keeping open folders open.
    void RebuildTree();
    void HoverNode(QTreeWidgetItem* node);
    void ShowTimerTimer();
    void mTreePMPopup();
    void aNewJurClick();
    void aNewDataClick();
    void aAddFolderClick();
    void aAddObjectClick();
    void aOpenClick();

    // Journal bar and chart.
    void ShowJournal(const QString& object, const QString& relative);
    void sbOpenClick();
    void sbClearClick();
    void Chart1MouseMove(QPointF pos, Qt::MouseButtons buttons);
    void Track3DChange(int position);
    void aChartColorClick();

    // Signal table.
    void TestCloudTimerTimer();
    void PreCloudTimerTimer();
    void mGidPMPopup();
    void Clearsignal1Click();

    // ---- Components, named as the form names them ----
    QLabel* pNowSelect = nullptr;
    QTreeWidget* ShellTreeView1 = nullptr;
    QLabel* pShow = nullptr;
    QLabel* mImage = nullptr;
    QPlainTextEdit* mMemo = nullptr;
    ChartView* mChart = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QWidget* PJur = nullptr;
    QLabel* PJurCaption = nullptr;
    ChartView* Chart1 = nullptr;
    QSlider* Track3D = nullptr;
    GridView* SignalGrid = nullptr;
    QLineEdit* edCloudDir = nullptr;
    QLineEdit* edViewName = nullptr;
    QFrame* Ver = nullptr;
    QFrame* Gor = nullptr;
    QLabel* LTime = nullptr;
    QLabel* LAxisL = nullptr;
    QLabel* LAxisR = nullptr;
    QLabel* LActYSer = nullptr;
    QMenu* mTreePM = nullptr;
    QMenu* mGidPM = nullptr;
    QAction* aAddObject = nullptr;
    QAction* aNewJur = nullptr;
    QAction* aNewData = nullptr;
    QAction* aAddFolder = nullptr;
    QAction* aImport = nullptr;
    QAction* aOpen = nullptr;
    QAction* N3 = nullptr;
    QAction* Clearsignal1 = nullptr;
    QTimer* TestCloudTimer = nullptr;
    QTimer* PreCloudTimer = nullptr;
    QTimer* ShowTimer = nullptr;
    QSystemTrayIcon* CoolTrayIcon1 = nullptr;
    TFExport* FExport = nullptr;
    TmFAbout* mFAbout = nullptr;
    TFmDateTime* FmDateTime = nullptr;
    TFData* FData = nullptr;
    TFJurnal* FJurnal = nullptr;
    TFTPForm* FTPForm = nullptr;
    TmFSelectSer* SeriesDialog() const { return mFSelectSer; }

    bool TreeClicked() const { return treeClicked_; }
    bool TreeWatching() const { return watchTree_; }
    QTreeWidgetItem* PreviewNode() const { return previewNode_; }

signals:
    // The window closed (Exit): the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void SetupChart();
    void LoadScreen();
    void FormClose();
    void FillNode(QTreeWidgetItem* item);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& path);
    void WatchExpanded();
    std::optional<QString> Ask(const QString& title, const QString& prompt, const QString& preset);
    std::optional<int32_t> Color(int32_t current);
    void OpenExternal(const QString& path);
    void HideCursor();
    // Runs an action; an exception becomes the log line "ApplEvents".
    void Trap(const std::function<void()>& action);
    // The work of the handlers of the same name, which log its exceptions.
    void TreeMouseDownWork(QTreeWidgetItem* node, Qt::MouseButton button);
    void ShowTimerWork();
    void Chart1MouseMoveWork(QPointF pos);
    QString SelText() const;

    Options options_;
    Hooks hooks_;
    CloudLog log_;
    CloudSettings settings_;
    CloudViewer viewer_{log_};
    TmFSelectSer* mFSelectSer = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* watchTimer_ = nullptr;
    bool watchTree_ = true;
    bool clickBusy_ = false;
    bool treeClicked_ = false;
    bool mouseBusy_ = false;
    bool closed_ = false;
    QTreeWidgetItem* lastClickedNode_ = nullptr;
    QTreeWidgetItem* hoverNode_ = nullptr;
    QTreeWidgetItem* previewNode_ = nullptr;
    QElapsedTimer hoverTime_;
    std::unique_ptr<CloudImport> import_;
    // The claim of the cloud directory in use: the first Nimbra on a folder
    // holds it alone, later ones find it taken.
    std::unique_ptr<WindowPresence> folderClaim_;
    // Last, so the thread ends before anything it calls into goes.
    std::unique_ptr<FtpTransfer> transfer_;
};

} // namespace vz::nimbra
