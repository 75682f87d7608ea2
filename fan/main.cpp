// Fan: the Modbus RTU fan utility. Its command line is not read.
#include "fan/fan_form.h"

#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"

#include <QApplication>
#include <QDir>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The end of the session closes the window as a close would: the tables
    // are saved, without waiting for the disk (a log-out gives a program a
    // limited time, and a busy disk may hold each wait for seconds).
    vz::OnTerminationSignals(&app, [] {
        vz::SetEndingForSession(true);
        QApplication::quit();
    });

    vz::fan::FanApp::Options options;
    options.programDir = vz::ExeDir();
    // Its tables stay in its program folder, whatever folder it was started
    // from; tables found only in that folder are taken from there.
    options.tableDir = vz::ExeDir();
    options.startDir = QDir::currentPath();
    vz::fan::TFanForm form(options);
    QObject::connect(&form, &vz::fan::TFanForm::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
    if (form.ShowAtStart())
        form.show();
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        form.showMinimized();  // no tray to live in: stay within reach
    return app.exec();
}
