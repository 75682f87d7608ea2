// Vizirad: the supervision program.
//
// The entry decides whether this copy owns the controller link or is a
// viewer copy, loads the language, creates the windows in their fixed order
// and runs the main window's start-up before the message loop.
#include "platform/paths/paths.h"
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
#include "vizirad/main/about_box.h"
#include "vizirad/main/analyser_dialog.h"
#include "vizirad/main/app_services.h"
#include "vizirad/main/archive_chart.h"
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
#include "vizirad/pcctl/pcctl_view.h"
#include "vizirad/views/plant/boiler_climate.h"
#include "vizirad/views/plant/boiler_views.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/drain_views.h"
#include "vizirad/views/plant/mixer_views.h"
#include "vizirad/views/plant/salat_views.h"
#include "vizirad/views/plant/water_views.h"

#include <QAction>
#include <QLabel>
#include <QPrinter>

#include <algorithm>
#include <memory>

namespace {

// Every view family hands its classes to the factory; a class no family
// registers is shown by the generic view.
void RegisterViewFamilies()
{
    vz::RegisterClimateViews();
    vz::RegisterMixerViews();
    vz::RegisterSalatViews();
    vz::RegisterBoilerViews();
    vz::RegisterDrainViews();
    vz::RegisterPcControllerViews();
    vz::InstallBoilerClimateLink();
    vz::RegisterWaterViews();
    // Every view's last block is its rule block.
    vz::SetRuleBlockMaker([](vz::TFPicCtr& view) { view.AuditBlock = &view.CreateBlock<vz::TAudit>(); });
}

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
        if (!file.isEmpty())
            viewer->ShowDataFile(file);
        viewer->show();
        viewer->raise();
    };
    auto show = [](QWidget& w) {
        w.show();
        w.raise();
        w.activateWindow();
    };

    TFMain::CommandHooks& c = main.Commands;
    c.ShowReport = report;
    c.ShowWindSensor = [&wind, show] { show(wind); };
    c.StartWindSensor = [&wind](const QString& portName) { wind.Start(portName); };
    c.ShowVoiceSettings = [&voice, show] { show(voice); };
    c.ShowAbout = [] { ShowAboutBox(); };
    c.EditController = [&port, &main, picView](TFController& view) {
        if (TFPicCtr* v = picView(view))
            EditControllerSettings(&port.Link(), v, &main);
    };
    c.EditAnalyzer = [&main](TFController& view) {
        QString error;
        const AnalyzerChoice choice = ChooseViewAnalyzer(view, &error);
        if (choice == AnalyzerChoice::Cancelled)
            return;
        if (choice == AnalyzerChoice::SaveFailed)
            view.Log(error, kLogError);
        main.SelectController(&view);
    };
    c.ShowDayLog = [] {
        if (TFReport* viewer = TFReport::Instance()) {
            viewer->ShowLog(JournalFileName());
            viewer->show();
            viewer->raise();
        }
    };
    c.ShowArchiveCharts = [] { ShowArchiveCharts(); };
    c.ShowPortStatus = [] { ShowPortStatus(); };
    c.OpenInternet = [&internet] { internet.Exchange(nullptr, 0, Clock::Now()); };
    c.StartMail = [&internet](bool on) { internet.StartMail(on); };
    c.StopMail = [&internet] { internet.StopMail(); };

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
    env.AskYesNo = [&main](const QString& text) { return main.confirm(text); };
    env.ShowTopMessage = [](const QString& text) { TopMesForm().ShowMes(text, kKeepColor); };
    env.HideTopMessage = [] { TopMesForm().HideMes(); };
    env.TopMessageCancelled = [] { return TopMesForm().Cancelled; };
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
    auto showView = [&main](TFController* view) {
        if (!view)
            return;
        main.SelectController(view);
        main.ShowController(view);
    };
    HandClimForm().ShowView = showView;
    StrategyForm().ShowView = showView;

    SetGridHooks& h = editor.Hooks;
    h.Exchange = [&internet](TBlock& block, int mode, TDateTime time) {
        return internet.Exchange(&block, mode, time);
    };
    h.ShowGridGraf = [](GridModel& grid) { ShowArchiveChartFor(grid); };
    h.ShowSost = [&main](TFController& view) { main.ShowController(&view); };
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
        internet.Exchange(&block, kind, time);
    };
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vz;
    // 1, 2. The application; a main copy's link window makes this a viewer copy.
    ViziradApplication app(argc, argv);
    int viewerCopy = Startup::DetectViewerCopy();

    RegisterViewFamilies();

    // 3. Language and message table.
    InitLanguage(QString::fromLatin1(kSettingsIniName));
    TranslateTable();

    // 4. Title.
    QApplication::setApplicationName(QStringLiteral("Vizirad"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vizirad"));

    // 5 - 7. The windows, in their order: main window, link status window,
    // block table editor (the new-controller dialog is made when it runs).
    PicCtrSlots views;
    // The link window and the editor outlive the main window, whose views
    // they serve; so does the player of the journal's voice messages.
    auto port = std::make_unique<TFPort>();
    port->setObjectName(QStringLiteral("FPort"));
    // The irrigation views reach the link and the top message through it.
    LinkMixerHost mixerHost(port->Link());
    SetMixerHost(&mixerHost);
    auto setGrid = std::make_unique<TFSetGrid>();
    MediaWavPlayer wavPlayer;
    TFMain mainWindow(views, port.get());
    app.SetMainWindow(&mainWindow);
    views.link = &port->Link();
    mainWindow.EventJournal().SetPlayer(&wavPlayer);
    mainWindow.SetBlockEditor(setGrid.get());
    setGrid->SetMainActions(mainWindow.ActionsMain);
    SetEditorAccessCheck(CheckAccess);
    // The voice of the journal, the mail exchange and the wind sensor.
    TFVoice voice;
    voice.setObjectName(QStringLiteral("FVoice"));
    mainWindow.EventJournal().SetVoice(&voice);
    TFSetInternet setInternet;
    setInternet.setObjectName(QStringLiteral("FSetInternet"));
    TFWindSonic windSonic;
    windSonic.setObjectName(QStringLiteral("FWindSonic"));
    // The report viewer and the archive charts (which save their profile
    // when they go, before the application does).
    TFReport report;
    auto archiveCharts = std::make_unique<TFGridGraf>();
    WireWindows(mainWindow, *setGrid, *port, voice, setInternet, windSonic);


    AppServices services(mainWindow, port.get());
    ScopedServices servicesInstalled(services);
    MainViewHost viewHost(mainWindow, port.get());
    ScopedViewHost hostInstalled(viewHost);
    port->SetLogState(LogViewState);
    port->FormCreate();

    // 8. Translation of the windows and the language menu.
    TranslateForm(&mainWindow, mainWindow.objectName());
    // Another language restarts Vizirad in it.
    FillLanguageMenu(mainWindow.mnLanguage, [&mainWindow](QAction* item) {
        mainWindow.ChangeLangClick(item->property("tag").toInt());
    });
    TranslateForm(port.get(), port->objectName());
    TranslateForm(setGrid.get(), setGrid->objectName());
    // The rule editor turns the logical words of the table into its own.
    FormulForm();

    // 9. Start-up.
    CompanionStarter companions;
    mainWindow.SetCompanions(&companions, QApplication::applicationFilePath());
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QObject::connect(&mainWindow, &TFMain::Closed, &app, &QApplication::quit);
    mainWindow.StartUp(viewerCopy, arguments);
    ClimateEnv().SmoothFactor = mainWindow.Sequence().settings.Smooth;
    ClimateEnv().TempChangePerHour = mainWindow.Sequence().settings.TempChangePerHour;

    // 11. The message loop.
    mainWindow.show();
    const int rc = app.exec();
    voice.SaveIfChanged();
    archiveCharts.reset();
    DestroyHandClimForm();
    DestroyStrategyForm();
    // The link thread ends before the views and the windows go.
    port->Link().Stop();
    return rc;
}
