// Start-up and close sequences of Vizirad against a recording host: the
// order of the steps, main and viewer copies, restarts after a language
// change, the listed controllers (one that fails stays listed), the ".dcf"
// argument, close refusals, the saved keys, and unhandled errors.
#include "vizirad/main/startup.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Stands in for the windows: an override writes its name into calls, so a test can compare the
// whole order of steps. The const queries TabCount and ActiveTab leave no trace. Views behave like
// tabs, so the sequences under test see their own effects.
struct FakeHost : StartupHost {
    QStringList calls;
    QString startTime, portCaption, windSensor, title, monitorNode, watchdog, refusal;
    bool viewerActionsOff = false;
    std::optional<ViziradSettings> applied;
    struct Opened {
        QString file, folder, ip, alias;
        // The program state is sampled at the moment of opening, since the state after StartUp no
        // longer shows it.
        uint8_t stateAtOpen;
    };
    std::vector<Opened> views;            // open views, in tab order
    std::set<QString> missingFiles;       // files that do not open
    std::vector<ListedController> shownFailed;
    int active = 0;
    bool newDialogResult = false;
    std::optional<QString> chosenFile;
    bool closedWindow = false;
    uint8_t stateAtCloseWindow = 255;
    bool netTimer = false;
    bool mailOn = false;
    int chartTag = -1;
    struct Event {
        QString ctr, text;
        int32_t color, bg;
        int speakPriority;
    };
    std::vector<Event> events;
    bool discardOk = true;
    bool viewerRunning = false;
    uint8_t stateAtClear = 255;
    bool releaseCalled = false;
    bool mailStopped = false;
    int journalFlushes = 0;
    // Hooks that let a test act in the middle of a call: raise an error while a line is being
    // written, or touch the settings file while a view saves.
    std::function<void()> onAddEvent;
    std::function<void(int)> onSaveView;

    void ShowStartTime(const QString& t) override { calls << "ShowStartTime"; startTime = t; }
    void LoadScreenSettings() override { calls << "LoadScreenSettings"; }
    void SetPortCaption(const QString& c) override { calls << "SetPortCaption"; portCaption = c; }
    void StartWindSensor(const QString& p) override { calls << "StartWindSensor"; windSensor = p; }
    void DisableViewerActions() override { calls << "DisableViewerActions"; viewerActionsOff = true; }
    void SetApplicationTitle(const QString& t) override { calls << "SetApplicationTitle"; title = t; }
    void ApplySettings(const ViziradSettings& s) override { calls << "ApplySettings"; applied = s; }
    void AddMonitorNode(const QString& t) override { calls << "AddMonitorNode"; monitorNode = t; }
    bool OpenListed(const ListedController& entry, const QString& file, const QString& folder,
                    IniFile& ini) override
    {
        calls << "OpenListed";
        // StartUp hands over a full path, while the tests list bare names. A refused file is
        // logged as a call but makes no tab.
        if (missingFiles.count(ExtractFileName(file)))
            return false;
        // Holds for a viewer copy too, whose own file "(1)Vizirad.ini" has the same ending.
        EXPECT_TRUE(ini.FileName().endsWith("Vizirad.ini"));
        views.push_back({file, folder, entry.ip, entry.alias, Ctx().ViziradState.load()});
        return true;
    }
    void ShowFailed(const ListedController& e) override { calls << "ShowFailed"; shownFailed.push_back(e); }
    bool OpenAndSelect(const QString& file, const QString& folder) override
    {
        calls << "OpenAndSelect";
        views.push_back({file, folder, {}, {}, Ctx().ViziradState.load()});
        return true;
    }
    bool NewControllerDialog() override
    {
        calls << "NewControllerDialog";
        if (newDialogResult)
            views.push_back({"new.ctr", "", {}, {}, Ctx().ViziradState.load()});
        return newDialogResult;
    }
    std::optional<QString> ChooseControllerFile() override
    {
        calls << "ChooseControllerFile";
        return chosenFile;
    }
    int TabCount() const override { return int(views.size()); }
    int ActiveTab() const override { return active; }
    // The index is part of the logged name, so the order checks also cover which tab was chosen.
    // ActiveTab returns this value afterwards.
    void SelectTab(int i) override { calls << QStringLiteral("SelectTab %1").arg(i); active = i; }
    void SelectCurrentView() override { calls << "SelectCurrentView"; }
    void CloseMainWindow() override
    {
        calls << "CloseMainWindow";
        closedWindow = true;
        stateAtCloseWindow = Ctx().ViziradState;
    }
    void EnableNetTimer(bool on) override { calls << "EnableNetTimer"; netTimer = on; }
    void LoadAccessLevels() override { calls << "LoadAccessLevels"; }
    void ShowWatchdogState(const QString& t) override { calls << "ShowWatchdogState"; watchdog = t; }
    void StartMail(bool on) override { calls << "StartMail"; mailOn = on; }
    void InitChart(int tag) override { calls << "InitChart"; chartTag = tag; }
    void AddEvent(const QString& ctr, const QString& text, int32_t color, int32_t bg) override
    {
        calls << "AddEvent";
        // The event is stored before the hook runs, so an error raised inside the hook finds the
        // outer line already recorded. The speaking priority is taken from the context at this
        // moment, because it is not passed as an argument.
        events.push_back({ctr, text, color, bg, Ctx().SpeakPriority});
        if (onAddEvent)
            onAddEvent();
    }
    bool ConfirmDiscard() override { calls << "ConfirmDiscard"; return discardOk; }
    bool ViewerCopyRunning() override { calls << "ViewerCopyRunning"; return viewerRunning; }
    void RefuseClose(const QString& t) override { calls << "RefuseClose"; refusal = t; }
    void StopMail() override { calls << "StopMail"; mailStopped = true; }
    void ClearCurrentRequest() override { calls << "ClearCurrentRequest"; stateAtClear = Ctx().ViziradState; }
    void StopLines() override { calls << "StopLines"; }
    void CollectSettings(ViziradSettings&) override { calls << "CollectSettings"; }
    ListedController SaveView(int i) override
    {
        calls << QStringLiteral("SaveView %1").arg(i);
        if (onSaveView)
            onSaveView(i);
        // at() throws for an index with no open view, so saving after ReleaseViews would fail the
        // test. The path that StartUp put before the name is taken off again, as the list keeps
        // bare file names.
        const Opened& v = views.at(size_t(i));
        return {ExtractFileName(v.file), v.folder, v.ip, v.alias};
    }
    void WriteViewIni(int i, IniFile& ini) override
    {
        calls << QStringLiteral("WriteViewIni %1").arg(i);
        ini.WriteString(QStringLiteral("FView%1").arg(i), "Zoom", "2");
    }
    // Empties the tabs like the real step, so whatever needs the views, SaveView and WriteViewIni,
    // has to come earlier.
    void ReleaseViews() override { calls << "ReleaseViews"; views.clear(); releaseCalled = true; }
    void SaveScreenSettings() override { calls << "SaveScreenSettings"; }
    void FlushJournal() override { calls << "FlushJournal"; ++journalFlushes; }
};

struct FakeStarter : CompanionStarter {
    bool exists = false;
    bool startOk = true;
    QStringList started;
    bool WindowExists(const QString& cls) override { return exists && cls == "TFWardel"; }
    bool Start(const QString& program, const QStringList& args) override
    {
        // The attempt is recorded whether or not it succeeds, so a failed start can still be
        // checked for its program and arguments.
        started << program + " " + args.join("|");
        return startOk;
    }
};

class StartupTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    FakeHost host;
    FakeStarter starter;
    Startup startup;

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Points the program folder at a fresh directory: the settings files written by WriteIni
        // are found there, and the folders made by the start land there.
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        startup.companions = &starter;
        // This path is what the watchdog gets as its argument, so the expected command line does
        // not depend on where the tests run.
        startup.selfPath = "/opt/v/Vizirad";
    }
    void TearDown() override
    {
        qunsetenv("VIZIRAD_HOME");
        ResetContext();
    }
    QString Exe(const QString& name) const { return home.filePath(name); }

    void WriteIni(const QString& name, const QStringList& lines)
    {
        // Opening truncates, so a second call for the same name replaces the file. It is closed
        // when f goes out of scope, before StartUp reads it. A failed ASSERT ends this helper but
        // not the test.
        QFile f(Exe(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& line : lines)
            f.write(line.toUtf8() + "\r\n");
    }
    static QStringList ThreeControllers()
    {
        // The three entries differ on purpose: a.ctr has an address and an alias but no data
        // folder, b.ctr has just a data folder, c.ctr just an alias. A value handed to the wrong
        // controller therefore shows up.
        return {"[Servis]", "ViziradName=PC", "[Meteo]", "WindSensor=COM3", "[Controllers]",
                "Active Ctr=1", "CountCtr=3", "Ctr0=a.ctr", "Ctr0IP=192.0.2.1:4001",
                "Ctr0Alias=North", "Ctr1=b.ctr", "DataCtr1=/srv/old", "Ctr2=c.ctr",
                "Ctr2Alias=South"};
    }
};

TEST_F(StartupTest, MainCopyRunsTheStepsInOrder)
{
    // Adds a second [Servis] section to the file; keys of both are read. The 5 is there so that
    // the reset to 0 can be seen.
    WriteIni("Vizirad.ini", ThreeControllers() + QStringList{"[Servis]", "MonCopyNumber=5"});
    startup.StartUp(host, 0, {});

    // The tab is chosen after the last controller is open, since the index counts open tabs. The
    // start line comes at the very end.
    const QStringList expected = {
        "ShowStartTime", "LoadScreenSettings", "SetPortCaption", "StartWindSensor",
        "SetApplicationTitle", "ApplySettings", "AddMonitorNode", "OpenListed", "OpenListed",
        "OpenListed", "SelectTab 1", "SelectCurrentView", "EnableNetTimer", "LoadAccessLevels",
        "ShowWatchdogState", "StartMail", "InitChart", "AddEvent",
    };
    EXPECT_EQ(host.calls, expected);
    // Only the beginning is compared, as the time itself differs from run to run.
    EXPECT_TRUE(host.startTime.startsWith(U("Время старта: ")));
    EXPECT_EQ(host.portCaption, "RS485 - Ethernet");
    EXPECT_EQ(host.windSensor, "COM3");
    EXPECT_EQ(host.title, "PC");
    EXPECT_EQ(host.monitorNode, U("PC-Монитор"));
    EXPECT_FALSE(host.viewerActionsOff);
    // 0 for the main copy; a viewer copy starts its chart with 1.
    EXPECT_EQ(host.chartTag, 0);

    // Views: relative to the data folder; address and alias handed over.
    ASSERT_EQ(host.views.size(), 3u);
    EXPECT_EQ(host.views[0].file, DataFolderPath() + "a.ctr");
    // The file has no DataCtr0, and the main copy passes the empty folder on as it is. A viewer
    // copy fills it in.
    EXPECT_EQ(host.views[0].folder, "");
    EXPECT_EQ(host.views[0].ip, "192.0.2.1:4001");
    EXPECT_EQ(host.views[0].alias, "North");
    EXPECT_EQ(host.views[1].folder, "/srv/old");
    // Controllers open while the monitor still starts (their first poll waits).
    EXPECT_EQ(host.views[0].stateAtOpen, kStateStarting);

    // Folders, in the program folder.
    for (const char* folder : {"Данные", "Данные/Change", "Архивы", "Журналы", "Имена", "Виды", "web"})
        EXPECT_TRUE(QDir(Exe(U(folder))).exists()) << folder;

    // The main copy resets the viewer numbering.
    EXPECT_EQ(IniFile(Exe("Vizirad.ini")).ReadInteger("Servis", "MonCopyNumber", -1), 0);
    EXPECT_EQ(Ctx().ViewerCopy.load(), 0);
    EXPECT_EQ(Ctx().ViziradName, "PC");
    EXPECT_EQ(Ctx().ViziradState.load(), kStateRunning);
    // The file has no LastOutput, the key under which the close stores the level, so this is the
    // level of a start without a stored one.
    EXPECT_EQ(Ctx().AccessLevel.load(), 20);
    EXPECT_EQ(host.watchdog, U("Охрана включена"));
    // The fake finds no watchdog window, so the program is started, once, with this program's own
    // path.
    EXPECT_EQ(starter.started, QStringList{"Wardel.exe /opt/v/Vizirad"});

    // "Стартовал", logged and spoken.
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].ctr, "PC");
    EXPECT_EQ(host.events[0].text, U("Стартовал"));
    EXPECT_EQ(host.events[0].color, 0xFF6060);
    EXPECT_EQ(host.events[0].bg, kKeepColor);
    EXPECT_EQ(host.events[0].speakPriority, 1);
}

// A stop signal during the start ends it at the next controller: the start
// still reads what the close writes back (the tab, the access levels, the
// chart), but starts nothing more (no drop-folder timer, watchdog or mail
// program), tells no start and leaves the program starting, so that the
// link polls nothing before the close.
TEST_F(StartupTest, AStopDuringTheStartStartsNothingMore)
{
    WriteIni("Vizirad.ini", ThreeControllers());
    // Raised before StartUp, so the loop ends ahead of the first controller and OpenListed does
    // not appear at all. The ".dcf" argument is not opened either, and the empty tab list brings
    // up no dialog.
    SignalStartupStop();
    startup.StartUp(host, 0, {Exe("old.dcf")});
    // The signal does not belong to the startup object, so it is cleared at once, ahead of the
    // checks. Left up, it would cut short the starts of later tests.
    ClearStartupStop();

    const QStringList expected = {
        "ShowStartTime", "LoadScreenSettings", "SetPortCaption", "StartWindSensor", "SetApplicationTitle",
        "ApplySettings", "AddMonitorNode", "LoadAccessLevels", "InitChart",
    };
    EXPECT_EQ(host.calls, expected);
    EXPECT_TRUE(starter.started.isEmpty()) << starter.started.join(u' ').toStdString();
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(Ctx().ViziradState.load(), kStateStarting);
}

TEST_F(StartupTest, NameFallsBackToTheComputerName)
{
    WriteIni("Vizirad.ini", {"[Controllers]", "CountCtr=1", "Ctr0=a.ctr"});
    startup.StartUp(host, 0, {});
    EXPECT_EQ(Ctx().ViziradName, ComputerNameText());
    // Rules out that the line above passes by comparing two empty names.
    EXPECT_FALSE(ComputerNameText().isEmpty());
}

TEST_F(StartupTest, SettingsAreAppliedWithTheirLimits)
{
    // "1,5" with a decimal comma is read as 1.5 and cut to the limit 0.9. Breadth 60 is within its
    // range and passes unchanged. NetManagement and Internet reach the host as the timer and mail
    // switches.
    WriteIni("Vizirad.ini", {"[Servis]", "PortVersion=1", "NetManagement=1", "Internet=1",
                             "[Climate]", "Smooth=1,5", "[Meteo]", "Breadth=60", "[Controllers]",
                             "CountCtr=1", "Ctr0=a.ctr"});
    startup.StartUp(host, 0, {});
    // applied is empty until ApplySettings runs, so this has to stop the test before the values
    // are looked into.
    ASSERT_TRUE(host.applied);
    EXPECT_EQ(host.applied->PortVersion, 1);
    EXPECT_DOUBLE_EQ(host.applied->Smooth, 0.9);
    EXPECT_DOUBLE_EQ(host.applied->Breadth, 60);
    EXPECT_TRUE(host.netTimer);
    EXPECT_TRUE(host.mailOn);
}

TEST_F(StartupTest, ViewerCopyTakesTheNextNumberAndItsOwnFile)
{
    // The stored 0 is the last number given out. The viewer copy takes 1, writes it back, and uses
    // it both in its name and in the name of its settings file.
    WriteIni("Vizirad.ini", ThreeControllers() + QStringList{"[Servis]", "MonCopyNumber=0"});
    // The viewer's own file lists other controllers and another wind sensor.
    WriteIni("(1)Vizirad.ini", {"[Meteo]", "WindSensor=COM9", "[Servis]", "PortVersion=2",
                                "[Controllers]", "CountCtr=2", "Ctr0=v.ctr", "Ctr1=w.ctr",
                                "DataCtr1=/elsewhere"});
    startup.StartUp(host, 1, {});

    // The caption differs from the main copy's, and that keeps a viewer's link window from being
    // taken for the main one in ClaimLinkWindow.
    EXPECT_EQ(host.portCaption, "RS485 - Ethernet-2");
    EXPECT_EQ(Ctx().ViewerCopy.load(), 1);
    // The viewer's own file holds no name. "PC" comes from the main file, and the copy adds the
    // prefix and its number.
    EXPECT_EQ(Ctx().ViziradName, U("Смотр PC(1)"));
    EXPECT_EQ(host.title, U("Смотр PC(1)"));
    EXPECT_TRUE(host.viewerActionsOff);
    // Its own file does name a sensor, COM9, yet a viewer copy leaves the sensor alone.
    EXPECT_FALSE(host.calls.contains("StartWindSensor"));
    EXPECT_EQ(host.applied->PortVersion, 2);
    EXPECT_EQ(IniFile(Exe("Vizirad.ini")).ReadInteger("Servis", "MonCopyNumber", -1), 1);
    // Controllers of its own file; an empty folder shows the main copy's data.
    ASSERT_EQ(host.views.size(), 2u);
    EXPECT_EQ(host.views[0].folder, DataFolderPathNoSlash());
    EXPECT_EQ(host.views[1].folder, "/elsewhere");
    // The link thread ended during its start-up; running at the end.
    EXPECT_EQ(host.views[0].stateAtOpen, kStateClosing);
    EXPECT_EQ(Ctx().ViziradState.load(), kStateRunning);
    EXPECT_EQ(host.chartTag, 1);
    EXPECT_EQ(startup.settingsFile(), Exe("(1)Vizirad.ini"));

    // A second viewer copy gets number 2.
    Startup second;
    FakeHost host2;
    second.StartUp(host2, 1, {});
    EXPECT_EQ(Ctx().ViewerCopy.load(), 2);
    EXPECT_EQ(Ctx().ViziradName, U("Смотр PC(2)"));
}

TEST_F(StartupTest, RestartAfterLanguageChangeRunsAsMainCopy)
{
    // ReRun lies in the second [Servis] section and still counts. The 3 is a leftover of viewer
    // copies that the main copy must reset.
    WriteIni("Vizirad.ini", ThreeControllers() + QStringList{"[Servis]", "ReRun=1", "MonCopyNumber=3"});
    startup.StartUp(host, 1, {}); // the old copy's link window is still there
    // The argument 1 alone would make a viewer copy; ReRun=1 overrules it.
    EXPECT_EQ(Ctx().ViewerCopy.load(), 0);
    EXPECT_EQ(host.portCaption, "RS485 - Ethernet");
    IniFile ini(Exe("Vizirad.ini"));
    // Put back to 0, so that the flag serves one start. Left at 1, later copies would run as main
    // copies beside the first.
    EXPECT_EQ(ini.ReadString("Servis", "ReRun"), "0");
    EXPECT_EQ(ini.ReadInteger("Servis", "MonCopyNumber", -1), 0);
}

TEST_F(StartupTest, ControllerThatFailsStaysListed)
{
    WriteIni("Vizirad.ini", ThreeControllers());
    host.missingFiles = {"b.ctr"};
    startup.StartUp(host, 0, {});
    ASSERT_EQ(host.views.size(), 2u);
    ASSERT_EQ(host.shownFailed.size(), 1u);
    // The failed entry is kept apart from the tabs with the name and folder from the list, so that
    // the close can write it back although SaveView knows nothing of it.
    EXPECT_EQ(host.shownFailed[0].file, "b.ctr");
    EXPECT_EQ(host.shownFailed[0].dataFolder, "/srv/old");

    ASSERT_TRUE(startup.FormCloseQuery(host));
    const ControllerList list = ControllerList::Read(IniFile(Exe("Vizirad.ini")));
    ASSERT_EQ(list.controllers.size(), 3u);
    // The open ones in tab order, then the one that did not open, as listed.
    EXPECT_EQ(list.controllers[0].file, "a.ctr");
    EXPECT_EQ(list.controllers[0].ip, "192.0.2.1:4001");
    EXPECT_EQ(list.controllers[1].file, "c.ctr");
    EXPECT_EQ(list.controllers[1].alias, "South");
    // The fields are file, data folder, address and alias. The last two were not in the file and
    // stay empty.
    EXPECT_EQ(list.controllers[2], (ListedController{"b.ctr", "/srv/old", "", ""}));
    // Index 1 was b.ctr in the list read at the start. In the order written now, a, c, b, it is
    // c.ctr, the second open tab.
    EXPECT_EQ(list.activeCtr, 1);
}

TEST_F(StartupTest, DcfArgumentOpensOnlyWithItsExactExtension)
{
    struct Case {
        QString arg;
        bool opened;
    };
    // The comparison minds the case, so ".DCF" does not count, and neither does an empty or a
    // missing argument.
    for (const Case& c : {Case{"/data/x/2024.dcf", true}, Case{"/data/x/2024.DCF", false},
                          Case{"/data/x/2024.ctr", false}, Case{"", false}}) {
        SCOPED_TRACE(c.arg.toStdString());
        WriteIni("Vizirad.ini", {"[Controllers]", "CountCtr=1", "Ctr0=a.ctr"});
        // Host and Startup are new in each round, so no call or tab of the round before can decide
        // the result.
        FakeHost h;
        Startup s;
        s.StartUp(h, 0, c.arg.isEmpty() ? QStringList{} : QStringList{c.arg});
        EXPECT_EQ(h.calls.contains("OpenAndSelect"), c.opened);
        if (c.opened) {
            // The file comes after the listed a.ctr, so it is the last tab. Its path is taken as
            // given, without the data folder in front, and its data folder is its own directory
            // with the closing slash.
            EXPECT_EQ(h.views.back().file, c.arg);
            EXPECT_EQ(h.views.back().folder, "/data/x/");
        }
    }
}

TEST_F(StartupTest, NoControllerAsksForOne)
{
    // Main copy: the new-controller dialog; none given closes the window.
    startup.StartUp(host, 0, {});
    EXPECT_TRUE(host.calls.contains("NewControllerDialog"));
    EXPECT_TRUE(host.closedWindow);
    // The state is already running when the window is told to close, so the close begins from a
    // finished start.
    EXPECT_EQ(host.stateAtCloseWindow, kStateRunning);
    EXPECT_FALSE(host.calls.contains("SelectCurrentView"));

    // One given: it is shown, the window stays.
    FakeHost ok;
    // The fake dialog now adds a tab, so the start goes on as with a listed controller.
    ok.newDialogResult = true;
    Startup s2;
    s2.StartUp(ok, 0, {});
    EXPECT_FALSE(ok.closedWindow);
    EXPECT_TRUE(ok.calls.contains("SelectCurrentView"));

    // Viewer copy: the open-file dialog; a cancelled dialog does nothing.
    FakeHost viewer;
    Startup s3;
    s3.StartUp(viewer, 1, {});
    EXPECT_TRUE(viewer.calls.contains("ChooseControllerFile"));
    EXPECT_FALSE(viewer.calls.contains("NewControllerDialog"));
    EXPECT_FALSE(viewer.closedWindow);

    FakeHost chosen;
    // The data folder is cut from the chosen path, "/d/f/" from "/d/f/a.dcf", just as for a ".dcf"
    // argument.
    chosen.chosenFile = "/d/f/a.dcf";
    Startup s4;
    s4.StartUp(chosen, 1, {});
    ASSERT_EQ(chosen.views.size(), 1u);
    EXPECT_EQ(chosen.views[0].folder, "/d/f/");
}

TEST_F(StartupTest, ActiveTabOutsideTheListIsNotSelected)
{
    // With one controller the sole valid index is 0; 5 is skipped, and not cut down to the last
    // tab.
    WriteIni("Vizirad.ini", {"[Controllers]", "Active Ctr=5", "CountCtr=1", "Ctr0=a.ctr"});
    startup.StartUp(host, 0, {});
    for (const QString& call : host.calls)
        EXPECT_FALSE(call.startsWith("SelectTab"));
}

TEST_F(StartupTest, WatchdogIsStartedOnlyWithoutItsWindow)
{
    starter.exists = true;
    // The window is there, so the watchdog counts as on and no second one is started.
    EXPECT_EQ(StartWatchdog(starter, "/v"), U("Охрана включена"));
    EXPECT_TRUE(starter.started.isEmpty());
    starter.exists = false;
    starter.startOk = false;
    EXPECT_EQ(StartWatchdog(starter, "/v"), U("Охрана выключена"));
    // The text follows the result of Start, not the attempt: the program was called once, failed,
    // and the state reads as off.
    EXPECT_EQ(starter.started, QStringList{"Wardel.exe /v"});
}

// ---- Close ----

TEST_F(StartupTest, CloseWritesSettingsViewsAndJournal)
{
    WriteIni("Vizirad.ini", ThreeControllers() + QStringList{"[Climate]", "Smooth=1,5", "[Servis]",
                                                             "ServerVZR=1", "Language=2"});
    startup.StartUp(host, 0, {});
    host.calls.clear();
    host.events.clear();
    // Differs from the 20 of the start, so the level found in the file must come from the context
    // at the close.
    Ctx().AccessLevel = 7;
    // A view that keeps keys of its own in the settings file (the boiler
    // views' panel sizes) saves them with its files: the close keeps them.
    host.onSaveView = [&](int i) {
        // Opens and saves the file by itself in the middle of the close. Had the close read its
        // settings before the views were saved, its own later write would wipe out these keys.
        IniFile own(Exe("Vizirad.ini"));
        own.WriteInteger(QStringLiteral("Own%1").arg(i), "Height", 300 + i);
        ASSERT_TRUE(own.Save());
    };
    ASSERT_TRUE(startup.FormCloseQuery(host));

    // Views save their files first, then write their keys, and are released after that. The
    // closing line is added before FlushJournal, or it would miss the last flush.
    const QStringList expected = {
        "ConfirmDiscard", "ViewerCopyRunning", "StopMail", "ClearCurrentRequest",
        "SaveView 0", "SaveView 1", "SaveView 2", "CollectSettings", "WriteViewIni 0",
        "WriteViewIni 1", "WriteViewIni 2", "ReleaseViews", "SaveScreenSettings", "AddEvent", "FlushJournal",
    };
    EXPECT_EQ(host.calls, expected);
    // The state turns to closing before the current request is cleared, not after.
    EXPECT_EQ(host.stateAtClear, kStateClosing);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].text, U("Закрыт"));
    EXPECT_EQ(host.events[0].color, 0xFF6060);

    IniFile ini(Exe("Vizirad.ini"));
    // The limited 0.9 goes back into the file in place of the 1,5 it held.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Climate", "Smooth", 0), 0.9);
    EXPECT_EQ(ini.ReadString("Servis", "ServerVZR"), "1");
    EXPECT_EQ(ini.ReadString("Servis", "Language"), "2");
    // LastOutput holds the level scrambled, so it is read through the matching function instead of
    // being compared as text.
    EXPECT_EQ(UnscrambleAccessLevel(ini.ReadString("Servis", "LastOutput"), -1), 7);
    EXPECT_EQ(ini.ReadString("FView2", "Zoom"), "2");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Own%1").arg(i), "Height", -1), 300 + i) << i;
    EXPECT_EQ(ini.ReadInteger("Controllers", "CountCtr", -1), 3);
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr0Alias"), "North");
    EXPECT_TRUE(startup.closed);
}

TEST_F(StartupTest, CloseRefusals)
{
    WriteIni("Vizirad.ini", ThreeControllers());
    startup.StartUp(host, 0, {});
    // Taken after StartUp, because the start itself writes to the file. The whole content is
    // compared byte for byte, so a single written key would show.
    const QByteArray before = [&] {
        QFile f(Exe("Vizirad.ini"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    auto unchanged = [&] {
        QFile f(Exe("Vizirad.ini"));
        f.open(QIODevice::ReadOnly);
        return f.readAll() == before;
    };

    // Unsaved edits in the block table editor.
    host.discardOk = false;
    EXPECT_FALSE(startup.FormCloseQuery(host));
    EXPECT_TRUE(unchanged());
    // A refused close must leave the program running, or the link would stand still behind an open
    // window.
    EXPECT_EQ(Ctx().ViziradState.load(), kStateRunning);

    // A viewer copy still runs.
    host.discardOk = true;
    host.viewerRunning = true;
    EXPECT_FALSE(startup.FormCloseQuery(host));
    // The refusal names the viewer by the main copy's name and gives no copy number.
    EXPECT_EQ(host.refusal, U("Следует закрыть <Смотр PC>"));
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(Ctx().ViziradState.load(), kStateRunning);
    EXPECT_FALSE(host.mailStopped);

    // Once it has gone, the close goes on.
    host.viewerRunning = false;
    // The same Startup object closes now, so the two refusals have left nothing behind that blocks
    // it.
    EXPECT_TRUE(startup.FormCloseQuery(host));
}

// The system's close (the session ends) asks nothing and ends the link's
// and the lines' threads before the views save and go; the operator's close
// leaves them to the program's end.
TEST_F(StartupTest, TheSystemsCloseEndsTheLinesBeforeTheViews)
{
    const struct {
        bool ask;
        QStringList before; // the calls before the first view saves
    } cases[] = {
        {true, {"ConfirmDiscard", "ViewerCopyRunning", "StopMail", "ClearCurrentRequest"}},
        {false, {"StopMail", "ClearCurrentRequest", "StopLines"}},
    };
    // Both rounds share one host and one Startup. The first close released the views, so the
    // second start fills the tabs from index 0 again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ask ? "the operator's close" : "the system's close");
        WriteIni("Vizirad.ini", ThreeControllers());
        startup.StartUp(host, 0, {});
        host.calls.clear();
        host.viewerRunning = true; // the system's close does not wait for a viewer copy
        // With a viewer copy running, the operator's close returns false, while the system's close
        // returns true at once.
        ASSERT_EQ(startup.FormCloseQuery(host, c.ask), !c.ask);
        if (c.ask) {
            host.viewerRunning = false;
            // Drops the calls of the refused attempt, which would otherwise stand before the ones
            // compared below.
            host.calls.clear();
            ASSERT_TRUE(startup.FormCloseQuery(host, c.ask));
        }
        const qsizetype firstSave = host.calls.indexOf("SaveView 0");
        // indexOf gives -1 when no view was saved; the test has to stop there, before the index is
        // used as a length.
        ASSERT_GE(firstSave, 0) << host.calls.join(", ").toStdString();
        EXPECT_EQ(host.calls.mid(0, firstSave), c.before);
        EXPECT_EQ(host.calls.count("StopLines"), c.ask ? 0 : 1);
    }
}

TEST_F(StartupTest, ViewerCopyClosesIntoItsOwnFileWhateverRuns)
{
    // The main file has no MonCopyNumber, so this copy gets 1 and works with "(1)Vizirad.ini".
    // Both files start out equal, so a difference after the close shows which one was written.
    WriteIni("Vizirad.ini", ThreeControllers());
    WriteIni("(1)Vizirad.ini", ThreeControllers());
    startup.StartUp(host, 1, {});
    host.viewerRunning = true; // never asked in a viewer copy
    ASSERT_TRUE(startup.FormCloseQuery(host));
    EXPECT_FALSE(host.calls.contains("ViewerCopyRunning"));
    EXPECT_FALSE(host.mailStopped);
    IniFile own(Exe("(1)Vizirad.ini"));
    EXPECT_EQ(own.ReadInteger("Controllers", "CountCtr", -1), 3);
    // Its file said "PC" before; the close writes the viewer's full name into it.
    EXPECT_EQ(own.ReadString("Servis", "ViziradName"), U("Смотр PC(1)"));
    // The main file keeps the main copy's name and list.
    IniFile main(Exe("Vizirad.ini"));
    EXPECT_EQ(main.ReadString("Servis", "ViziradName"), "PC");
}

TEST_F(StartupTest, CloseWithNothingOpenWritesNothing)
{
    startup.StartUp(host, 0, {}); // no controller; the dialog gave none
    host.calls.clear();
    EXPECT_TRUE(startup.FormCloseQuery(host));
    // The question about unsaved edits still comes first. With no tab open the close then agrees
    // at once: no state change for the link, no saving and no closing line.
    EXPECT_EQ(host.calls, (QStringList{"ConfirmDiscard"}));
    // Only MonCopyNumber was written at start; no close keys.
    EXPECT_FALSE(IniFile(Exe("Vizirad.ini")).ValueExists("Controllers", "CountCtr"));
    EXPECT_FALSE(QFile::exists(Exe("Screen.ini")));
}

// ---- Unhandled errors ----

TEST_F(StartupTest, EveryUnhandledErrorIsJournalledOnce)
{
    // The line carries this name as its controller, since UnhandledError itself is given just the
    // text.
    Ctx().LastActiveName = "North";
    startup.UnhandledError(host, "boom");
    startup.UnhandledError(host, "again");
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].ctr, "North");
    EXPECT_EQ(host.events[0].text, "boom");
    EXPECT_EQ(host.events[0].color, 0xFF6060);
    EXPECT_EQ(host.events[1].text, "again");
    EXPECT_GT(startup.lastErrorTime, 0);

    // An error raised while the line is written is not journalled again.
    host.events.clear();
    // AddEvent runs inside UnhandledError, so the hook enters it a second time before the first
    // call has returned. That inner call must do nothing: each AddEvent runs the hook again, and
    // the two would call each other without end.
    host.onAddEvent = [&] { startup.UnhandledError(host, "inner"); };
    startup.UnhandledError(host, "outer");
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].text, "outer");
}

// ---- Viewer-copy detection ----

// The claim of the link window is the look: the first claim finds it
// free, every later one (while the first lives) starts a viewer copy; a
// viewer copy's link window makes none.
TEST(StartupDetect, MainCopyLinkWindowMakesAViewerCopy)
{
    QTemporaryDir run; // presence claims live here, apart from other tests
    const QByteArray oldTmp = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", run.path().toUtf8());
    {
        // This claim is held before the first look. It has the class of a link window but the
        // viewer's caption, so the next claim must still come out as 0.
        WindowPresence viewer("TFPort", "RS485 - Ethernet-2");
        ASSERT_TRUE(viewer.Claim());
        // Starts at -1, a value ClaimLinkWindow is not expected to give, so 0 shows that it was
        // really written.
        int first = -1;
        // The claim lasts as long as the object. It is kept in a named pointer, so it is still
        // held when the second claim is made.
        const std::unique_ptr<WindowPresence> main = Startup::ClaimLinkWindow(&first);
        EXPECT_EQ(first, 0);
        EXPECT_TRUE(main->IsClaimed());
        int second = -1;
        std::unique_ptr<WindowPresence> copy = Startup::ClaimLinkWindow(&second);
        EXPECT_EQ(second, 1);
        copy.reset();
    }
    // The end of the block has released the claims, so a copy started now is the main copy again.
    int alone = -1;
    EXPECT_TRUE(Startup::ClaimLinkWindow(&alone)->IsClaimed());
    EXPECT_EQ(alone, 0);
    // Put back after the claims of the block are gone, so they were made and released under the
    // same directory.
    qputenv("XDG_RUNTIME_DIR", oldTmp);
}

} // namespace
} // namespace vz
