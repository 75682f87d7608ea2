// Nimbra, the cloud data viewer. Argument 1 "s" (exactly) starts it in the
// tray with the window hidden, where the desktop has a tray; no other
// argument means anything.
#include "cloudviewer/ui/nimbra_window.h"

#include "platform/paths/paths.h"
#include "platform/presence/presence.h"

#include <QApplication>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    vz::nimbra::TmFNimbra::Options options;
    options.programDir = vz::ExeDir();
    options.startHidden = vz::nimbra::TmFNimbra::StartsInTray(QCoreApplication::arguments());
    vz::nimbra::TmFNimbra window(options);
    QObject::connect(&window, &vz::nimbra::TmFNimbra::Closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    // The end of the session closes the window as "Exit" would: the
    // settings are saved.
    vz::OnTerminationSignals(&window, [&window] { window.close(); });

    // Vizirad looks for this window class before it starts Nimbra.
    vz::WindowPresence presence(QStringLiteral("TmFNimbra"), QStringLiteral("Nimbra Cloud Viewer"));
    if (!presence.Claim())
        window.AddLog(QStringLiteral("ApplEvents"), presence.ErrorText());
    else if (!presence.Notice().isEmpty())  // no folder serves: said, with the way out
        window.AddLog(QStringLiteral("ApplEvents"), presence.Notice());
    QObject::connect(&presence, &vz::WindowPresence::MessageReceived, &window,
                     [&window](vz::WindowMessage m) {
                         if (m == vz::WindowMessage::Close)
                             window.close();
                         else if (m == vz::WindowMessage::BringToFront)
                             window.ShowFromTray();
                     });

    // Without a tray to live in, the window is the only way to Nimbra: it
    // shows as without "s" (minimised, it would be out of reach where no
    // task bar lists it).
    if (window.ShowAtStart() || !QSystemTrayIcon::isSystemTrayAvailable())
        window.showMaximized();
    return app.exec();
}
