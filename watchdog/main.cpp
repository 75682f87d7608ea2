// Wardel: keeps Vizirad running and hands the USB weather station's values
// over. Argument 1 is the program to start when Vizirad's window is missing.
#include "watchdog/wardel_form.h"

#include "platform/presence/presence.h"

#include <QApplication>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wardel observer"));
    app.setQuitOnLastWindowClosed(false);
    vz::wardel::TFWardel::Options options;
    const QStringList args = QApplication::arguments();
    if (args.size() > 1)
        options.argument = args.at(1);
    // The end of the session ends the watch; the window's claim and its
    // socket file go with it. Caught before the window claims its class.
    // Before the watch runs (a second start's box) the loop that runs is
    // left: quit() acts only on the application's own loop.
    static bool watching = false;
    vz::OnTerminationSignals(&app, [] {
        if (watching)
            QApplication::quit();
        else
            QApplication::exit(0);
    });
    // The window is claimed first of all: of two Wardels started together
    // one watches. Started a second time, it shows the running Wardel's
    // window (the way back to it where no tray shows it), or says in a box
    // why it cannot, and ends.
    bool another = false;
    std::shared_ptr<vz::WindowPresence> claim = vz::wardel::ClaimWardel(&another);
    if (another) {
        claim.reset();  // the running Wardel's claim is the one found now
        return vz::wardel::ShowRunningWardelOrTell();
    }
    options.claim = std::move(claim);
    vz::wardel::TFWardel form(std::move(options));
    watching = true;
    // Wardel starts in the tray; without a tray it stays within reach.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        form.showMinimized();
    return app.exec();
}
