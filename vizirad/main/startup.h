#pragma once
// The start and the end of a Vizirad run, without windows: the order of
// the start-up steps, which copy owns the controller link, the settings
// files read and written, the controllers listed, the close refusals and
// the journal lines of unhandled errors. What the steps do to windows goes
// through StartupHost, which the main window implements and tests fake.
#include "vizirad/main/settings.h"

#include "platform/text/datetime.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vz {

class IniFile;
class WindowPresence;

// Captions of the link status window: the main copy's, and a viewer copy's.
inline constexpr char kPortWindowClass[] = "TFPort";
inline constexpr char kMainPortCaption[] = "RS485 - Ethernet";
inline constexpr char kViewerPortCaption[] = "RS485 - Ethernet-2";
inline constexpr char kMainWindowClass[] = "TFMain";

// Colours of the program's own journal lines.
inline constexpr int32_t kOwnEventColor = 0xFF6060;

// What the start and close sequences ask of the main window.
class StartupHost {
public:
    virtual ~StartupHost() = default;

    // ---- Start-up ----
    // Status bar panel 0.
    virtual void ShowStartTime(const QString& text) = 0;
    virtual void LoadScreenSettings() = 0;
    // The caption under which the link status window is found.
    virtual void SetPortCaption(const QString& caption) = 0;
    // Main copy: the wind sensor link on that port ("" = none).
    virtual void StartWindSensor(const QString& port) = 0;
    // Viewer copy: new controller and wind sensor actions off.
    virtual void DisableViewerActions() = 0;
    virtual void SetApplicationTitle(const QString& title) = 0;
    // The settings read: menu switches, link version, limits.
    virtual void ApplySettings(const ViziradSettings& settings) = 0;
    // The root node of the controller tree.
    virtual void AddMonitorNode(const QString& text) = 0;
    // Opens a listed controller: the view of `file` with data folder
    // `folder`; on success the view reads its keys from `ini` and takes the
    // listed address and alias. False when it did not open.
    virtual bool OpenListed(const ListedController& entry, const QString& file,
                            const QString& folder, IniFile& ini) = 0;
    // Shows a listed controller that did not open; it stays listed.
    virtual void ShowFailed(const ListedController& entry) = 0;
    // Opens a view and selects it (false when none was opened).
    virtual bool OpenAndSelect(const QString& file, const QString& folder) = 0;
    // The new-controller dialog: true when a view was opened and selected.
    virtual bool NewControllerDialog() = 0;
    // The open-file dialog of controller files: the chosen file, or nothing.
    virtual std::optional<QString> ChooseControllerFile() = 0;
    virtual int TabCount() const = 0;
    virtual int ActiveTab() const = 0;
    virtual void SelectTab(int index) = 0;
    // Selects the view of the selected tab and expands the trees.
    virtual void SelectCurrentView() = 0;
    virtual void CloseMainWindow() = 0;
    virtual void EnableNetTimer(bool on) = 0;
    virtual void LoadAccessLevels() = 0;
    // Status bar panel 1.
    virtual void ShowWatchdogState(const QString& text) = 0;
    // The mail program and the web client (started or stopped).
    virtual void StartMail(bool on) = 0;
    // The main chart (its tag is the viewer-copy number) and the dock panels.
    virtual void InitChart(int viewerCopy) = 0;
    virtual void AddEvent(const QString& ctrName, const QString& text, int32_t color,
                          int32_t bgColor) = 0;

    // ---- Close ----
    // The block table editor may drop its unsaved edits.
    virtual bool ConfirmDiscard() = 0;
    // A viewer copy's link window exists.
    virtual bool ViewerCopyRunning() = 0;
    // A message with an OK button; then the viewer copy's window to the front.
    virtual void RefuseClose(const QString& text) = 0;
    virtual void StopMail() = 0;
    virtual void ClearCurrentRequest() = 0;
    // The link's thread and the lines' threads end: nothing more is asked
    // of the controllers.
    virtual void StopLines() = 0;
    // The settings as the menus show them now.
    virtual void CollectSettings(ViziradSettings& settings) = 0;
    // Tab i's view saves its own files (some of which are keys of the
    // settings file itself); what it answers is its entry of the controller
    // list.
    virtual ListedController SaveView(int index) = 0;
    // Tab i's view writes its keys into the settings file the close saves.
    virtual void WriteViewIni(int index, IniFile& ini) = 0;
    virtual void ReleaseViews() = 0;
    virtual void SaveScreenSettings() = 0;
    virtual void FlushJournal() = 0;
};

// Programs that Vizirad starts beside itself.
class CompanionStarter {
public:
    virtual ~CompanionStarter() = default;
    virtual bool WindowExists(const QString& className);
    // Is there a top-level window with this caption (of any class)?
    virtual bool CaptionExists(const QString& caption);
    // Brings the window of the class to the front; false when there is none.
    virtual bool BringToFront(const QString& className);
    // Asks the window with the caption to close; false when there is none.
    virtual bool PostClose(const QString& caption);
    // Starts the program with the arguments; true when it started.
    virtual bool Start(const QString& program, const QStringList& arguments);
};

// The watchdog: left alone when its window exists, else started with the
// path of Vizirad's own program file. The status text of panel 1.
QString StartWatchdog(CompanionStarter& starter, const QString& selfPath);

class Startup {
public:
    // The program entry's claim of the main copy's link window, made before
    // the program's windows: the claim is the look, so of two copies started
    // together exactly one finds it free. *viewerCopy is 1 when a main copy's
    // link window was there first (this copy starts as a viewer copy), else
    // 0. Where the claim cannot be made, the look alone decides and the claim
    // comes back unmade (its error is journalled when the caption is set).
    static std::unique_ptr<WindowPresence> ClaimLinkWindow(int* viewerCopy);

    // The main window's start-up routine. `viewerFlag` is DetectViewerCopy's
    // answer; `arguments` are the program's (without the program itself).
    void StartUp(StartupHost& host, int viewerFlag, const QStringList& arguments);

    // The close handler: true when the program may end. Settings are saved
    // when it answers true and a view was open. Without `ask` (a close from
    // the system) nothing is asked and nothing refuses the close.
    bool FormCloseQuery(StartupHost& host, bool ask = true);

    // [Controllers] of the settings file as the views open now give it
    // (`open`, the selected tab `active`), the listed controllers that did
    // not open after them; the file is read afresh, so its other keys stay.
    // False with `error` when it cannot be saved.
    bool WriteControllerList(const std::vector<ListedController>& open, int active, QString* error);

    // An error that reached the top of the main thread: a journal line for
    // the controller last active. Re-entry (an error while that line is
    // written) is ignored.
    void UnhandledError(StartupHost& host, const QString& message);

    // Starts the watchdog at step 19 (replaceable in tests).
    CompanionStarter* companions = nullptr;
    QString selfPath; // Vizirad's own program file

    // ---- State ----
    ViziradSettings settings;
    // Listed controllers that did not open; written back after the open
    // ones, so a share that is down loses nothing. One whose controller has
    // a view open by now (the weather station the program opens again)
    // is not: the list never names one controller twice.
    std::vector<ListedController> failed;
    // The list to write: the open views' entries, then the failed ones no
    // open view stands for.
    std::vector<ListedController> ListToWrite(std::vector<ListedController> open) const;
    int viewerCopy() const;
    QString settingsFile() const; // this copy's settings file
    TDateTime lastErrorTime = 0;
    bool closed = false; // settings were written by a close

private:
    bool inError_ = false;
};

// A stop signal (SIGTERM and the like) that arrived before the message loop
// runs: the signal handler sets it on the main thread alone (a signal
// another thread takes is passed on to it), the start-up reads it between
// listed controllers and leaves the rest listed but unopened.
void SignalStartupStop();
bool StartupStopSignalled();
void ClearStartupStop();

// Creates the data folders in the program folder when missing, in their
// order: data, data/Change, archives, journals, names, views, web.
void CreateDataFolders();

} // namespace vz
