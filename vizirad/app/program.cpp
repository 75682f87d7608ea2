// The Vizirad program: families, windows, wiring and services in one object.
#include "vizirad/app/program.h"

#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"
#include "vizirad/core/access.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/language.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/core/port_window.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/side_files.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/main/about_box.h"
#include "vizirad/main/analyser_dialog.h"
#include "vizirad/main/app_services.h"
#include "vizirad/main/archive_chart.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/chartcolours/chart_colours.h"
#include "vizirad/main/main_chart.h"
#include "vizirad/main/history_chart.h"
#include "vizirad/main/cloud_export.h"
#include "vizirad/main/mail_exchange.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/main/report_viewer.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/main/rule_editor.h"
#include "vizirad/main/speech.h"
#include "vizirad/main/wind_sensor.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/settings.h"
#include "vizirad/main/startup.h"
#include "vizirad/main/wav_player.h"
#include "vizirad/main/top_message.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climview_forms.h"
#include "vizirad/views/climate/climview_views.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/pcctl/pcctl_view.h"
#include "vizirad/views/plant/boiler_climate.h"
#include "vizirad/views/plant/boiler_views.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/drain_views.h"
#include "vizirad/views/plant/mixer_views.h"
#include "vizirad/views/plant/salat_views.h"
#include "vizirad/views/plant/water_views.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPrinter>

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <memory>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

} // namespace

// Every view family hands its classes to the factory; a class no family
// registers is shown by the generic view.
void vz::RegisterViewFamilies()
{
    vz::RegisterClimateViews();
    vz::RegisterMixerViews();
    vz::RegisterSalatViews();
    vz::RegisterBoilerViews();
    vz::RegisterDrainViews();
    vz::RegisterPcControllerViews();
    vz::InstallBoilerClimateLink();
    vz::RegisterWaterViews();
    // Every view's last block is its rule block, but for the 37 and the
    // lettuce controller, whose block sets have none.
    vz::SetRuleBlockMaker([](vz::TFPicCtr& view) {
        if (dynamic_cast<vz::TFClimat37*>(&view) || dynamic_cast<vz::TFSalat*>(&view))
            return;
        view.AuditBlock = &view.CreateBlock<vz::TAudit>();
    });
}

namespace {

// The editor's prompts in the program: its boxes as the editor has them,
// its chart alarms spoken by the program's voice.
class EditorPrompts : public vz::SetGridPrompts {
public:
    explicit EditorPrompts(vz::TFVoice& voice) : voice_(voice) {}
    void Speak(const QString& text) override { voice_.Speak(text, 0); }

private:
    vz::TFVoice& voice_;
};

// What the main window's commands and the editor's hooks open.
void WireWindows(vz::TFMain& main, vz::TFSetGrid& editor, vz::TFPort& port, vz::TFVoice& voice,
                 vz::TFSetInternet& internet, vz::TFWindSonic& wind)
{
    using namespace vz;
    auto picView = [](TFController& view) { return dynamic_cast<TFPicCtr*>(&view); };
    auto report = [](const QString& file) {
        TFReport* viewer = TFReport::Instance();
        if (!viewer)
            return;
        if (file.isEmpty() || !viewer->ShowDataFile(file))
            BringForward(*viewer);
    };
    auto show = [](QWidget& w) { BringForward(w); };

    TFMain::CommandHooks& c = main.Commands;
    c.ShowReport = report;
    c.ShowWindSensor = [&wind, show] { show(wind); };
    c.StartWindSensor = [&wind](const QString& portName) { wind.Start(portName); };
    c.ShowVoiceSettings = [&voice, show] { show(voice); };
    c.ShowAbout = [] { ShowAboutBox(); };
    c.HideSplash = [] { AboutBox().hide(); };
    c.ApplyServiceSettings = [&voice](const ViziradSettings& s) {
        voice.OnSAPIVoice->setChecked(s.OnSAPIVoice);
        voice.OnAVIVoice->setChecked(s.OnAVIVoice);
    };
    c.CollectServiceSettings = [&voice, &wind](ViziradSettings& s) {
        s.OnSAPIVoice = voice.OnSAPIVoice->isChecked();
        s.OnAVIVoice = voice.OnAVIVoice->isChecked();
        // A viewer copy never starts the wind form: its file keeps its port.
        if (Ctx().ViewerCopy.load() == 0)
            s.WindSensor = wind.CBPortName->currentText();
    };
    c.EditController = [&port, &main, picView](TFController& view) {
        if (TFPicCtr* v = picView(view))
            EditControllerSettings(&port.Link(), v, &main);
    };
    c.EditAnalyzer = [&main](TFController& view) {
        QString error;
        const AnalyzerChoice choice = ChooseViewAnalyzer(view, &error);
        if (choice == AnalyzerChoice::NoItems) {
            main.warning(QStringLiteral("У контроллера %1 нет сообщений анализатора управления").arg(view.DisplayName()));
            return;
        }
        if (choice == AnalyzerChoice::Cancelled)
            return;
        if (choice == AnalyzerChoice::SaveFailed)
            view.Log(error, kLogError);
        main.SelectController(&view);
    };
    c.ShowDayLog = [] {
        if (TFReport* viewer = TFReport::Instance(); viewer && !viewer->ShowLog(JournalFileName()))
            BringForward(*viewer);
    };
    c.ShowArchiveCharts = [] { ShowArchiveCharts(); };
    c.ShowPortStatus = [] { ShowPortStatus(); };
    c.OpenInternet = [&internet] { internet.Exchange(nullptr, 0, Clock::Now()); };
    c.StartMail = [&internet](bool on) { internet.StartMail(on); };
    c.StopMail = [&internet] { internet.StopMail(); };
    c.StopLines = [] { pcctl::StopPortThreads(); };

    internet.Hooks.ShowStatus = [&main](const QString& text) { main.MainStatus[2]->setText(text); };
    internet.Hooks.OpenController = [&main](const QString& file, const QString& entry) {
        TFController* view = main.OpenController(file, entry);
        if (view)
            main.SelectController(view);
        return view != nullptr;
    };
    internet.Hooks.OpenViews = [&main] {
        std::vector<std::pair<QString, QString>> views;
        for (int i = 0; i < main.ViewCount(); ++i)
            views.emplace_back(main.View(i)->CtrName, main.View(i)->DataDir);
        return views;
    };

    // What the climate blocks ask of the program.
    ClimateEnvironment& env = ClimateEnv();
    env.WindSensor = [](double& speed, double& direction) {
        if (!WindThread().DataState())
            return false;
        speed = WindThread().WindSpeed();
        direction = WindThread().WindDirection();
        return true;
    };
    env.ShowTopMessage = [](const QString& text) { TopMesForm().ShowMes(text, kKeepColor); };
    env.HideTopMessage = [] { TopMesForm().HideMes(); };
    env.TopMessageCancelled = [] { return TopMesForm().Step(); };
    env.RefreshEditorBlock = [](TBlock& block) { RefreshSetGridBlock(&block); };
    env.FirstBoilerRoom = [&main]() -> std::optional<BoilerRoomBlocks> {
        for (int i = 0; i < main.ViewCount(); ++i)
            if (auto blocks = BoilerRoomBlocksOf(main.View(i)))
                return blocks;
        return std::nullopt;
    };
    SetDrainControllerFinder([&main](uint8_t net) { return main.FindController(QString(), net); });
    // The zones of the open climate views follow the tabs.
    QObject::connect(&main, &TFMain::ViewsChanged, &main, [&main] {
        std::vector<TFController*> views;
        for (int i = 0; i < main.ViewCount(); ++i)
            views.push_back(main.View(i));
        HandClimForm().BuildHandClimList(views);
    });
    // "Показать контроллер" of the manual panel and the strategy form: the
    // entry's view, in front of the operator.
    auto showView = [&main](TFController* view) { main.ShowViewForm(view); };
    HandClimForm().ShowView = showView;
    StrategyForm().ShowView = showView;

    // A click on a data cell of any block grid charts the cell's history.
    SetCellHistoryHandler([&main](TBlock& block, int col, int param, TDateTime time) {
        main.ShowHistory(block, col, param, time);
    });
    // A view fed through the mail program asks for the rest of a day.
    main.Chart().requestExchange = [&internet](TBlock& state, int kind, TDateTime from) {
        internet.Exchange(&state, kind, from);
    };

    SetGridHooks& h = editor.Hooks;
    h.EditChartColors = [&editor](ChartModel& chart) {
        TSetChartF dialog(&editor);
        dialog.EditChart(chart);
    };
    h.Exchange = [&internet](TBlock& block, int mode, TDateTime time) {
        return internet.Exchange(&block, mode, time);
    };
    h.ShowGridGraf = [](GridModel& grid) { ShowArchiveChartFor(grid); };
    h.ShowSost = [&main](TFController& view) { main.ShowViewForm(&view); };
    h.StateTextReport = [&main](TFController& view) {
        main.SelectController(&view);
        main.SostTxtClick();
    };
    h.ShowDataFile = report;
    h.PrintGrid = [](QPrinter& printer, GridModel& grid, const QFont& font, TDateTime time,
                     const QString& title) { PrintGrid(grid, printer, font, title, time); };
    if (TFGridGraf* graf = TFGridGraf::Instance())
        graf->Hooks.views = [&main] {
            std::vector<TFController*> views;
            for (int i = 0; i < main.ViewCount(); ++i)
                views.push_back(main.View(i));
            return views;
        };
    BlockFileHooks().MailExchange = [&internet](TBlock& block, int kind, TDateTime time) {
        return internet.Exchange(&block, kind, time);
    };
}

// The history charts' pending hint, for every widget of the program.
class PendingHintFilter : public QObject {
public:
    explicit PendingHintFilter(vz::TFMain& main) : main_(main) {}
    bool eventFilter(QObject*, QEvent* event) override { return vz::ShowPendingHint(main_, *event); }

private:
    vz::TFMain& main_;
};

// Qt's own texts (standard buttons, dialogs) in the native language, once
// per process.
void InstallQtTranslation()
{
    static QPointer<QTranslator> installed;
    if (installed || vz::LanguageIndex() != 0 || !QCoreApplication::instance())
        return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

} // namespace

namespace vz {

ViziradProgram::ViziradProgram(ViziradApplication* app, SpeechEngine* speech)
{
    RegisterViewFamilies();

    // 3. Language and message table.
    InitLanguage(QString::fromLatin1(kSettingsIniName));
    TranslateTable();
    InstallQtTranslation();
    ApplyLanguageLocale();

    // 4. Title.
    QApplication::setApplicationName(QStringLiteral("Vizirad"));

    // 5 - 7. The windows, in their order: main window, link status window,
    // block table editor (the new-controller dialog is made when it runs).
    // The link window and the editor outlive the main window, whose views
    // they serve; so does the player of the journal's voice messages.
    port_ = std::make_unique<TFPort>();
    port_->setObjectName(QStringLiteral("FPort"));
    // The irrigation views reach the link and the top message through it.
    mixerHost_ = std::make_unique<LinkMixerHost>(port_->Link());
    SetMixerHost(mixerHost_.get());
    setGrid_ = std::make_unique<TFSetGrid>();
    main_ = std::make_unique<TFMain>(views_, port_.get());
    if (app)
        app->SetMainWindow(main_.get());
    views_.link = &port_->Link();
    // 6. The about box is the splash until the start-up ends.
    TFAbout& splash = AboutBox();
    splash.show();
    splash.repaint();
    hintFilter_ = std::make_unique<PendingHintFilter>(*main_);
    qApp->installEventFilter(hintFilter_.get());
    main_->EventJournal().SetPlayer(&wavPlayer_);
    main_->SetBlockEditor(setGrid_.get());
    setGrid_->SetMainActions(main_->ActionsMain);
    SetEditorAccessCheck(CheckAccess);
    // The voice of the journal, the mail exchange and the wind sensor.
    voice_ = std::make_unique<TFVoice>(speech);
    voice_->setObjectName(QStringLiteral("FVoice"));
    main_->EventJournal().SetVoice(voice_.get());
    internet_ = std::make_unique<TFSetInternet>();
    internet_->setObjectName(QStringLiteral("FSetInternet"));
    wind_ = std::make_unique<TFWindSonic>();
    wind_->setObjectName(QStringLiteral("FWindSonic"));
    // The report viewer and the archive charts (which save their profile
    // when they go, before the application does).
    report_ = std::make_unique<TFReport>();
    archiveCharts_ = std::make_unique<TFGridGraf>();
    Wire();

    services_ = std::make_unique<AppServices>(*main_, port_.get());
    servicesInstalled_ = std::make_unique<ScopedServices>(*services_);
    viewHost_ = std::make_unique<MainViewHost>(*main_, port_.get());
    hostInstalled_ = std::make_unique<ScopedViewHost>(*viewHost_);
    port_->SetLogState(LogViewState);
    port_->SetShowWaiting(ShowViewWaiting);
    port_->FormCreate();

    // 8. Translation of the windows and the language menu.
    TranslateForm(main_.get(), main_->objectName());
    // Another language restarts Vizirad in it.
    TFMain* mainWindow = main_.get();
    FillLanguageMenu(main_->mnLanguage, [mainWindow](QAction* item) {
        mainWindow->ChangeLangClick(item->property("tag").toInt());
    });
    // The windows of step 7 in their order; the new-controller dialog and
    // the chart colour dialog translate themselves when they are made.
    if (report_->objectName().isEmpty())
        report_->setObjectName(QStringLiteral("Report"));
    // The rule editor turns the logical words of the table into its own.
    const std::vector<QWidget*> forms = {
        port_.get(), setGrid_.get(), report_.get(), archiveCharts_.get(), &HandClimForm(),
        &FormulForm(), wind_.get(), internet_.get(), voice_.get(), main_->findChild<THotGraf*>(),
        &TopMesForm()};
    for (QWidget* form : forms)
        if (form)
            TranslateForm(form, form->objectName());
    main_->SetCompanions(&companions_, QApplication::applicationFilePath());
    // The accepted close ends the message loop at once: windows that only
    // hide on close (the archive charts, the table editor) must not cancel
    // it as they would cancel the application's quit.
    // A close before the loop runs (main() then does not start it) asks no
    // loop to end: an exit with no loop running would end the next modal
    // dialog's loop at once.
    QObject::connect(main_.get(), &TFMain::Closed, qApp, [this] {
        closed_ = true;
        if (QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(0);
    });
    CloseOnSystemSignals();
}

namespace {

// The pipe the close signals' handler writes to; its read end is watched by
// the program that took the signals.
int signalPipe[2] = {-1, -1};
const ViziradProgram* signalOwner = nullptr;

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction oldSignalActions[std::size(kCloseSignals)] = {};

// Only the main thread acts on a close signal: the flag the start-up reads
// and the pipe's descriptor are the main thread's, which also closes the
// pipe. A signal the system gave another thread (any thread that has it
// unblocked may take it) is passed on to the main thread and touches
// nothing here. The main thread's id is the process's.
void OnCloseSignal(int sig)
{
    const int saved = errno;
    const pid_t process = ::getpid();
    if (pid_t(::syscall(SYS_gettid)) != process) {
        ::syscall(SYS_tgkill, process, process, sig);
        errno = saved;
        return;
    }
    SignalStartupStop();
    // The session ends: from here on no file waits for the disk.
    SetEndingForSession(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void CatchCloseSignals()
{
    if (signalPipe[1] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    ClearStartupStop();
    for (size_t i = 0; i < std::size(kCloseSignals); ++i) {
        struct sigaction action = {};
        action.sa_handler = OnCloseSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(kCloseSignals[i], &action, &oldSignalActions[i]);
    }
    // A starter may hold them back until the program can close on them (the
    // demonstration does): one that came meanwhile is handled now.
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : kCloseSignals)
        sigaddset(&held, sig);
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

void ViziradProgram::CloseOnSystemSignals()
{
    // SIGTERM, SIGINT and SIGHUP close the program as the operator's close
    // does, without a question: the handler only writes to a pipe, and the
    // message loop runs the close. Caught already (main() catches them
    // first of all), one that came before is in the pipe and closes the
    // program as soon as its loop runs.
    if (signalOwner)
        return;
    CatchCloseSignals();
    if (signalPipe[0] < 0)
        return;
    signalOwner = this;
    signalNotifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, main_.get(), [this] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        main_->RequestClose(false);
    });
    // A Vizirad of a demonstration ends with it, as at the end of the session.
    EndWithDemonstration(main_.get());
}

void ViziradProgram::RestoreSystemSignals()
{
    if (signalOwner != this)
        return;
    for (size_t i = 0; i < std::size(kCloseSignals); ++i)
        sigaction(kCloseSignals[i], &oldSignalActions[i], nullptr);
    signalNotifier_.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
    signalOwner = nullptr;
}

void ViziradProgram::Start(int viewerCopy, const QStringList& arguments)
{
    // 9. Start-up; 10. the splash goes, also after a failure.
    struct HideSplash {
        ~HideSplash() { AboutBox().hide(); }
    } hideSplash;
    main_->StartUp(viewerCopy, arguments);
    ClimateEnv().SmoothFactor = main_->Sequence().settings.Smooth;
    ClimateEnv().TempChangePerHour = main_->Sequence().settings.TempChangePerHour;
}

void ViziradProgram::Wire()
{
    WireWindows(*main_, *setGrid_, *port_, *voice_, *internet_, *wind_);
    editorPrompts_ = std::make_unique<EditorPrompts>(*voice_);
    setGrid_->SetPrompts(editorPrompts_.get());
}

void ViziradProgram::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    voice_->SaveIfChanged();
    archiveCharts_.reset();
    DestroyHandClimForm();
    DestroyStrategyForm();
    // The link thread and the PC-hosted controller's line threads end
    // before the views and the windows go.
    port_->Link().Stop();
    pcctl::StopPortThreads();
}

ViziradProgram::~ViziradProgram()
{
    RestoreSystemSignals();
    Finish();
    SetCellHistoryHandler({});
    hintFilter_.reset();
    // The members go in the reverse of their making, as the windows of the
    // program's main() did; the mixer host goes with the link window.
    hostInstalled_.reset();
    viewHost_.reset();
    servicesInstalled_.reset();
    services_.reset();
    report_.reset();
    wind_.reset();
    internet_.reset();
    voice_.reset();
    main_.reset();
    // The zones of the climate views went with them.
    HandClimList().clear();
    setGrid_.reset();
    editorPrompts_.reset();
    SetMixerHost(nullptr);
    mixerHost_.reset();
    port_.reset();
}

} // namespace vz
