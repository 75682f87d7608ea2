// Vizirad: the supervision program.
//
// The entry decides whether this copy owns the controller link or is a
// viewer copy, loads the language, creates the windows in their fixed order
// and runs the main window's start-up before the message loop.
#include "platform/paths/paths.h"
#include "vizirad/core/access.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/language.h"
#include "vizirad/core/port_window.h"
#include "vizirad/core/view_base.h"
#include "vizirad/main/app_services.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/settings.h"
#include "vizirad/main/startup.h"
#include "vizirad/main/wav_player.h"
#include "vizirad/views/plant/mixer_views.h"
#include "vizirad/views/plant/water_views.h"

#include <QAction>

#include <memory>

namespace {

// Every view family hands its classes to the factory; a class no family
// registers is shown by the generic view.
void RegisterViewFamilies()
{
    vz::RegisterMixerViews();
    vz::RegisterWaterViews();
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
    auto setGrid = std::make_unique<TFSetGrid>();
    MediaWavPlayer wavPlayer;
    TFMain mainWindow(views, port.get());
    app.SetMainWindow(&mainWindow);
    views.link = &port->Link();
    mainWindow.EventJournal().SetPlayer(&wavPlayer);
    mainWindow.SetBlockEditor(setGrid.get());
    SetEditorAccessCheck(CheckAccess);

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

    // 9. Start-up.
    CompanionStarter companions;
    mainWindow.SetCompanions(&companions, QApplication::applicationFilePath());
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QObject::connect(&mainWindow, &TFMain::Closed, &app, &QApplication::quit);
    mainWindow.StartUp(viewerCopy, arguments);

    // 11. The message loop.
    mainWindow.show();
    const int rc = app.exec();
    // The link thread ends before the views and the windows go.
    port->Link().Stop();
    return rc;
}
