// The main of the start-up benchmark. The operator runs Vizirad on an X
// display with a window manager, where the views the start shows without
// the keyboard are not activated. Qt's offscreen platform activates every
// window it shows, whatever it was asked, and each activation walks every
// widget of the program: on it the start grows with the square of the views
// for a cost the operator never pays. So the benchmark runs on an X server
// of its own (Xvfb, with openbox managing its windows) through Qt's xcb
// platform, as the operator's program does. VZ_BENCH_PLATFORM=offscreen
// runs it on the offscreen platform instead, as do machines without Xvfb
// or openbox; the report's context names the platform it ran on.
#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/prctl.h>

namespace {

// Whether the X server takes clients.
bool Serves(const QByteArray& display)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool serves = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return serves;
}

// Whether a window manager serves the display: it names itself on the
// root window.
bool Managed(const QByteArray& display)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    bool managed = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
        if (atom && atom->atom != XCB_NONE) {
            auto* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            managed = p && xcb_get_property_value_length(p) >= 4;
            std::free(p);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return managed;
}

// An X server of the benchmark's own with openbox on it, ended with the
// object. The screen is a common operator's one.
class OwnDisplay {
public:
    ~OwnDisplay()
    {
        for (QProcess* p : {&manager_, &server_}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // The display's name (":N"), or why there is none.
    bool Start(QByteArray* name, QString* why)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            *why = QStringLiteral("no Xvfb or openbox");
            return false;
        }
        // Both end with the benchmark, also when it is killed.
        for (QProcess* p : {&server_, &manager_})
            p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // What either writes is not read: it goes nowhere rather than fill
        // a pipe and stop it.
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1920x1080x24")});
        // Its number comes once it serves.
        const QDeadlineTimer limit(60000);
        QByteArray number;
        if (server_.waitForStarted(int(limit.remainingTime())))
            while (!number.contains('\n') && !limit.hasExpired()
                   && server_.waitForReadyRead(int(std::max<qint64>(limit.remainingTime(), 1))))
                number += server_.readAllStandardOutput();
        number = number.trimmed();
        if (number.isEmpty()) {
            *why = QStringLiteral("Xvfb gave no display");
            return false;
        }
        *name = ':' + number;
        // The number may come a moment before the server takes clients.
        while (!Serves(*name) && !limit.hasExpired())
            QThread::msleep(20);
        manager_.setStandardOutputFile(QProcess::nullDevice());
        manager_.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(*name));
        manager_.setProcessEnvironment(env);
        // Now and then openbox does not get the display the server just
        // opened and ends: it is started again.
        while (!Managed(*name) && !limit.hasExpired()) {
            manager_.start(openbox, {QStringLiteral("--sm-disable")});
            while (!Managed(*name) && !manager_.waitForFinished(20) && !limit.hasExpired()) {
            }
        }
        if (!Managed(*name)) {
            *why = QStringLiteral("openbox did not start");
            return false;
        }
        return true;
    }

private:
    QProcess server_;
    QProcess manager_;
};

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<OwnDisplay> display;
    QString platform = QStringLiteral("offscreen");
    if (qgetenv("VZ_BENCH_PLATFORM") != "offscreen") {
        display = std::make_unique<OwnDisplay>();
        QByteArray name;
        QString why;
        if (display->Start(&name, &why)) {
            qputenv("DISPLAY", name);
            platform = QStringLiteral("xcb");
        } else {
            std::fprintf(stderr, "no X display of its own (%s): offscreen\n", qPrintable(why));
            display.reset();
        }
    }
    qputenv("QT_QPA_PLATFORM", platform.toLatin1());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext(
        "platform", platform == QLatin1String("xcb") ? "xcb on Xvfb 1920x1080 with openbox" : "offscreen");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
