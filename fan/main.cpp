// Fan: the Modbus RTU fan utility. Its command line is not read.
#include "fan/fan_form.h"

#include "platform/paths/paths.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// The end of the session closes the window as a close would: the tables
// are saved.
void QuitOnTerminate(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QApplication::quit);
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGINT, OnTerminate);
    std::signal(SIGHUP, OnTerminate);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QuitOnTerminate(app);

    vz::fan::FanApp::Options options;
    options.programDir = vz::ExeDir();
    vz::fan::TFanForm form(options);
    QObject::connect(&form, &vz::fan::TFanForm::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
    if (form.ShowAtStart())
        form.show();
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        form.showMinimized();  // no tray to live in: stay within reach
    return app.exec();
}
