#include "vizirad/main/startup.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"
#include "platform/text/datetime.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"

#include <QDir>

#include <algorithm>
#include <csignal>

namespace vz {

namespace {

volatile std::sig_atomic_t startupStop = 0;

// Two entries of the list stand for one controller: the same settings file
// in the same data folder.
bool SameListedController(const ListedController& a, const ListedController& b)
{
    return a.file == b.file && a.dataFolder == b.dataFolder;
}

} // namespace

void SignalStartupStop() { startupStop = 1; }
bool StartupStopSignalled() { return startupStop != 0; }
void ClearStartupStop() { startupStop = 0; }

// ---- Companion programs ----

bool CompanionStarter::WindowExists(const QString& className)
{
    return vz::WindowExists(className);
}

bool CompanionStarter::CaptionExists(const QString& caption)
{
    return vz::WindowExists(QString(), caption);
}

bool CompanionStarter::BringToFront(const QString& className)
{
    return PostWindowMessage(className, QString(), WindowMessage::BringToFront);
}

bool CompanionStarter::PostClose(const QString& caption)
{
    return PostWindowMessage(QString(), caption, WindowMessage::Close);
}

bool CompanionStarter::Start(const QString& program, const QStringList& arguments)
{
    return bool(StartProgram(program, arguments));
}

QString StartWatchdog(CompanionStarter& starter, const QString& selfPath)
{
    if (starter.WindowExists(QStringLiteral("TFWardel")))
        return Msg(485);
    return starter.Start(QStringLiteral("Wardel.exe"), {selfPath}) ? Msg(485) : Msg(486);
}

// ---- Folders ----

void CreateDataFolders()
{
    const QString exe = ExeDir();
    const QString data = DataFolderPathNoSlash();
    // A folder that cannot be made is not reported: what needs it reports
    // its own failure to write there.
    const QStringList folders = {
        data,
        data + "/Change",
        exe + MessageFolderName(3),
        exe + MessageFolderName(4),
        exe + MessageFolderName(5),
        exe + MessageFolderName(6),
        exe + "web",
    };
    for (const QString& folder : folders)
        if (!DirectoryExists(folder))
            ForceDirectories(folder);
}

// ---- Start-up ----

std::unique_ptr<WindowPresence> Startup::ClaimLinkWindow(int* viewerCopy)
{
    auto claim = std::make_unique<WindowPresence>(QString::fromLatin1(kPortWindowClass),
                                                  QString::fromLatin1(kMainPortCaption));
    if (claim->Claim())
        *viewerCopy = claim->WasTaken() ? 1 : 0;
    else
        *viewerCopy = WindowExists(QString::fromLatin1(kPortWindowClass), QString::fromLatin1(kMainPortCaption)) ? 1 : 0;
    return claim;
}

int Startup::viewerCopy() const { return Ctx().ViewerCopy.load(); }

QString Startup::settingsFile() const { return SettingsFilePath(viewerCopy()); }

void Startup::StartUp(StartupHost& host, int viewerFlag, const QStringList& arguments)
{
    ViziradContext& ctx = Ctx();
    // 1. Starting; dates and numbers in the chosen language's format.
    ctx.ViziradState = kStateStarting;
    SetFormatSettingsForLanguage(LanguageIndex());

    // 2. Start time in the status bar.
    host.ShowStartTime(Msg(484) + ": " + FormatDateTime(u"dddddd tt", Clock::Now()));

    // 3, 4. Program folder and data folders.
    CreateDataFolders();

    // 5. Window bounds.
    host.LoadScreenSettings();

    // 6. The monitor's name.
    const QString mainIni = SettingsFilePath(0);
    {
        IniFile ini(mainIni);
        settings.ReadIdentity(ini);
    }
    if (settings.ViziradName.isEmpty())
        settings.ViziradName = ComputerNameText();

    // 7. A restart after a language change runs as the main copy.
    int viewer = viewerFlag;
    if (settings.ReRun) {
        viewer = 0;
        ClearReRun(mainIni);
        settings.ReRun = false;
    }

    // 8. Viewer copy or main copy.
    if (viewer != 0) {
        host.SetPortCaption(QString::fromLatin1(kViewerPortCaption));
        viewer = TakeViewerCopyNumber(mainIni);
        settings.MonCopyNumber = viewer;
        settings.ViziradName = ViewerCopyName(settings.ViziradName, viewer);
        host.DisableViewerActions();
        // A viewer copy has no controller link: its link thread ends.
        ctx.ViziradState = kStateClosing;
    } else {
        host.SetPortCaption(QString::fromLatin1(kMainPortCaption));
        ResetViewerCopyNumber(mainIni);
        settings.MonCopyNumber = 0;
    }
    ctx.ViewerCopy = viewer;
    ctx.ViziradName = settings.ViziradName;

    // The rest comes from this copy's own settings file.
    IniFile ini(settingsFile());
    settings.Read(ini);
    if (viewer == 0)
        host.StartWindSensor(settings.WindSensor);

    // 9. Title.
    host.SetApplicationTitle(settings.ViziradName);

    // 10. The remaining keys.
    Site() = SiteSettings{settings.Breadth, settings.Longitude, settings.TimeZone};
    ComputeSunRiseSet();
    ctx.AccessLevel = 20;
    settings.AccessLevel = 20;
    host.ApplySettings(settings);

    // 11. Root of the controller tree.
    host.AddMonitorNode(settings.ViziradName + "-" + Msg(7));

    // 12. The listed controllers. One that does not open stays listed.
    // No more than can be opened: a damaged count must not keep the start
    // from ending.
    const ControllerList list = ControllerList::Read(ini, settings.MaxControllers + 1);
    if (list.unread > 0)
        host.AddEvent(settings.ViziradName,
                      QStringLiteral("Список контроллеров: CountCtr больше, чем можно открыть (%1); "
                                     "не прочитано записей: %2")
                          .arg(settings.MaxControllers + 1)
                          .arg(list.unread),
                      kOwnEventColor, kKeepColor);
    failed.clear();
    // An entry that names no file (a count larger than the entries written)
    // has nothing to open or to keep.
    std::vector<ListedController> named;
    for (const ListedController& entry : list.controllers)
        if (!entry.file.trimmed().isEmpty())
            named.push_back(entry);
    std::vector<ListedController> seen;
    for (auto it = named.begin(); it != named.end(); ++it) {
        // A stop signal ends the start: what is not opened yet stays listed.
        if (StartupStopSignalled()) {
            failed.insert(failed.end(), it, named.end());
            break;
        }
        const ListedController& entry = *it;
        // A controller listed twice gets one view: two would archive each
        // record twice. The second entry goes from the list.
        if (std::any_of(seen.begin(), seen.end(), [&](const ListedController& e) {
                return SameListedController(e, entry);
            })) {
            host.AddEvent(settings.ViziradName,
                          QStringLiteral("Список контроллеров: повторная запись пропущена: ") + entry.file,
                          kOwnEventColor, kKeepColor);
            continue;
        }
        seen.push_back(entry);
        QString folder = entry.dataFolder;
        if (viewer != 0 && folder.isEmpty())
            folder = DataFolderPathNoSlash();
        // A view of another folder keeps its settings file in that folder;
        // lists written before that name the common data folder.
        QString file = JoinPath(DataFolderPath(), entry.file);
        if (!entry.dataFolder.isEmpty() && !entry.dataFolder.contains(QLatin1Char(']'))) {
            const QString own = JoinPath(entry.dataFolder, entry.file);
            if (FileExists(own))
                file = own;
        }
        if (!host.OpenListed(entry, file, folder, ini)) {
            failed.push_back(entry);
            host.ShowFailed(entry);
        }
    }

    // A stop signal that came during the start ends it: the close follows as
    // soon as the message loop runs. The start still reads what the close
    // writes back (the tab, the access levels, the chart's colours), but
    // starts nothing more (an archive of the command line, the drop-folder
    // timer, the watchdog, the mail program) and tells no start.
    const bool stopping = StartupStopSignalled();

    // 13. The tab selected last time.
    if (host.TabCount() > list.activeCtr && list.activeCtr >= 0)
        host.SelectTab(list.activeCtr);

    // 14. An archive file given as the first argument (".dcf", exact case).
    if (!stopping && !arguments.isEmpty() && ExtractFileExt(arguments.first()) == QLatin1String(".dcf"))
        host.OpenAndSelect(arguments.first(), ExtractFilePath(arguments.first()));

    // 15. Nothing open: ask for a controller (not when the system is
    // ending the program).
    if (host.TabCount() == 0 && !stopping) {
        ctx.ViziradState = kStateRunning;
        if (viewer == 0) {
            if (!host.NewControllerDialog())
                host.CloseMainWindow();
        } else if (const auto chosen = host.ChooseControllerFile()) {
            if (!host.OpenAndSelect(*chosen, ExtractFilePath(*chosen)))
                host.CloseMainWindow();
        }
    }

    // 16. Show the selected view.
    if (host.TabCount() > 0)
        host.SelectCurrentView();

    // 17 - 20. Drop-folder timer, access levels, watchdog, mail program.
    if (!stopping)
        host.EnableNetTimer(settings.NetManagement);
    host.LoadAccessLevels();
    if (!stopping) {
        if (companions)
            host.ShowWatchdogState(StartWatchdog(*companions, selfPath));
        host.StartMail(settings.Internet);
    }

    // 21. Main chart and panels.
    host.InitChart(viewer);
    if (stopping)
        return;

    // 22. Running.
    ctx.ViziradState = kStateRunning;
    ctx.SpeakPriority = 1;
    host.AddEvent(settings.ViziradName, Msg(489), kOwnEventColor, kKeepColor);
}

// ---- Close ----

bool Startup::FormCloseQuery(StartupHost& host, bool ask)
{
    ViziradContext& ctx = Ctx();
    // 1. Unsaved edits of the block table editor.
    if (ask && !host.ConfirmDiscard())
        return false;
    // 2. Nothing open: end without writing any settings.
    if (host.TabCount() == 0)
        return true;

    // 3. The main copy waits for its viewer copies.
    if (viewerCopy() == 0) {
        if (ask && host.ViewerCopyRunning()) {
            host.RefuseClose(Msg(490) + " <" + Msg(16) + " " + settings.ViziradName + ">");
            return false;
        }
        ctx.ViziradState = kStateClosing;
        host.StopMail();
    }

    // 4. The link forgets the request it serves. The system's close (the
    // session ends, within a limited time) ends the link's and the lines'
    // threads at once: the views save and go with nothing else running, and
    // no try or pause of a thread is waited for later.
    ctx.ViziradState = kStateClosing;
    host.ClearCurrentRequest();
    if (!ask)
        host.StopLines();

    // 6. Each view saves its own files and gives its entry. A view that
    // keeps keys of its own in the settings file saves them now, so the
    // file read below holds them and is saved once with the rest.
    ControllerList list;
    list.activeCtr = host.ActiveTab();
    const int tabs = host.TabCount();
    for (int i = 0; i < tabs; ++i)
        list.controllers.push_back(host.SaveView(i));

    // 5. The keys, in their order. The file is read afresh, so keys that
    // others wrote meanwhile (language, ReRun, MonCopyNumber, the views'
    // own) stay.
    IniFile ini(settingsFile());
    settings.AccessLevel = ctx.AccessLevel.load();
    // The mail exchange form's "Имя монитора" renames this monitor.
    if (viewerCopy() == 0)
        settings.ViziradName = ctx.ViziradName.left(kViziradNameMax);
    host.CollectSettings(settings);
    settings.Write(ini);
    for (int i = 0; i < tabs; ++i)
        host.WriteViewIni(i, ini);
    list.controllers = ListToWrite(std::move(list.controllers));
    list.Write(ini);
    host.ReleaseViews();

    // 7. Save; the window bounds.
    if (!ini.Save()) // the operator learns that the settings were not kept
        host.AddEvent(settings.ViziradName, ini.ErrorString(), kOwnEventColor, kKeepColor);
    host.SaveScreenSettings();

    // 8. Last journal line, and the lines not yet in the day's file.
    host.AddEvent(settings.ViziradName, Msg(491), kOwnEventColor, kKeepColor);
    host.FlushJournal();
    closed = true;
    return true;
}

std::vector<ListedController> Startup::ListToWrite(std::vector<ListedController> open) const
{
    for (const ListedController& entry : failed)
        if (std::none_of(open.begin(), open.end(),
                         [&](const ListedController& e) { return SameListedController(e, entry); }))
            open.push_back(entry);
    return open;
}

bool Startup::WriteControllerList(const std::vector<ListedController>& open, int active, QString* error)
{
    IniFile ini(settingsFile());
    ControllerList list;
    list.activeCtr = active;
    list.controllers = ListToWrite(open);
    list.Write(ini);
    if (ini.Save())
        return true;
    if (error)
        *error = ini.ErrorString();
    return false;
}

// ---- Errors ----

void Startup::UnhandledError(StartupHost& host, const QString& message)
{
    if (inError_)
        return;
    inError_ = true;
    // Every error is journalled, the first one after a quiet hour too: no
    // error box is shown, so the line is the only trace the error leaves.
    host.AddEvent(Ctx().LastActiveName, message, kOwnEventColor, kKeepColor);
    lastErrorTime = Clock::Now();
    inError_ = false;
}

} // namespace vz
