// ViziradDemo: Vizirad without hardware. Serves one simulated controller of
// each view family over TCP loopback (the PC-hosted one's RS485 modules on a
// pseudo-terminal), lists them in a program folder of the demonstration's
// own and runs Vizirad on that folder; when Vizirad ends, every program it
// or the demonstration started ends too (the watchdog first of all, which
// would start Vizirad again without the site), and the simulators stop.
//
//   ViziradDemo [--folder DIR] [Vizirad's own arguments]
#include "platform/presence/presence.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/app/demo_reaper.h"
#include "vizirad/app/demo_site.h"
#include "vizirad/app/program.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using namespace vz;

volatile std::sig_atomic_t gChild = 0;
volatile std::sig_atomic_t gStop = 0;

// A stop asked of the demonstration is asked of Vizirad, which then closes
// as it does on its own stop signal. One asked before Vizirad runs is kept
// for it, or ends the demonstration before Vizirad starts.
void ForwardStop(int sig)
{
    gStop = sig;
    if (gChild > 0)
        ::kill(pid_t(gChild), sig);
}

[[noreturn]] void Die(const QString& text)
{
    std::fprintf(stderr, "ViziradDemo: %s\n", qPrintable(text));
    std::exit(2);
}

} // namespace

// How long the programs started get to end by themselves at the close.
constexpr int kEndGraceMs = 10000;

int main(int argc, char** argv)
{
    // Programs started detached (the companions, a Vizirad the watchdog
    // restarts) stay the demonstration's, to be ended at its close.
    vz::demo::AdoptDescendants();
    // However the demonstration ends (a SIGKILL too), every program started
    // below it ends with it: none outlives the site it was started for.
    vz::MarkDemonstration();
    std::signal(SIGINT, ForwardStop);
    std::signal(SIGTERM, ForwardStop);
    std::signal(SIGHUP, ForwardStop);
    // The views are made only to write their settings: no window shows.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool platformSet = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Vizirad shows its windows where the operator asked.
    if (platformSet)
        qputenv("QT_QPA_PLATFORM", platform);
    else
        qunsetenv("QT_QPA_PLATFORM");

    QStringList args = QCoreApplication::arguments().mid(1);
    QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../demo");
    if (const qsizetype at = args.indexOf(QStringLiteral("--folder")); at >= 0) {
        if (at + 1 >= args.size())
            Die(QStringLiteral("--folder wants a folder"));
        folder = args.at(at + 1);
        args.remove(at, 2);
    }
    folder = QDir(folder).absolutePath();
    const QString home = folder + QStringLiteral("/program");
    const QString sys = folder + QStringLiteral("/windows");
    if (!QDir().mkpath(home) || !QDir().mkpath(sys))
        Die(QStringLiteral("cannot make the folder %1").arg(folder));
    // The demonstration's program folder and Windows folder, never the
    // operator's own: for the views made here and for Vizirad.
    qputenv("VIZIRAD_HOME", QFile::encodeName(home));
    qputenv("VIZIRAD_SYSDIR", QFile::encodeName(sys));
    // Window claims apart from an operator's Vizirad that may be running:
    // the demonstration's copy is a main copy of its own.
    const QByteArray sessionRun = qgetenv("XDG_RUNTIME_DIR");
    const bool sessionRunSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    QString run = folder + QStringLiteral("/run");
    if (!QDir().mkpath(run)
        || !QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        Die(QStringLiteral("cannot make the folder %1").arg(run));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    QString why;
    if (vz::UserRuntimeDir(&why) != run) {
        // The demonstration's folder lies on a way another user may change
        // (a checkout under "umask 002"): its claims go to a folder of its
        // own inside the user's runtime folder instead.
        if (sessionRunSet)
            qputenv("XDG_RUNTIME_DIR", sessionRun);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const QString own = vz::UserRuntimeDir(&why);
        if (own.isEmpty())
            Die(why);
        const QByteArray tag = QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256);
        run = own + QStringLiteral("/demo-") + QString::fromLatin1(tag.left(8).toHex());
        if (!QDir().mkpath(run)
            || !QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            Die(QStringLiteral("cannot make the folder %1").arg(run));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        if (vz::UserRuntimeDir(&why) != run)
            Die(why);
    }
    // The companions Vizirad and the site start (the watchdog, the fan
    // utility, the translation editor) are the ones built beside it: its
    // program folder holds none.
    qputenv("PATH", QFile::encodeName(QCoreApplication::applicationDirPath()) + ':' + qgetenv("PATH"));
    // What the demonstration and the programs it starts keep in their
    // current folder lands in its program folder, never where it was
    // started from.
    if (!QDir::setCurrent(home))
        Die(QStringLiteral("cannot enter the folder %1").arg(home));

    vz::RegisterViewFamilies();
    vz::ctlsim::Simulator sim;
    // The views of the site stay: their blocks give the simulator its values.
    vz::DemoSite site(sim);
    // A stop asked while the site is built ends it before the next
    // controller, with nothing listed and no Vizirad started.
    const bool built = site.Build(&why, [] { return gStop != 0; });
    if (gStop) {
        vz::demo::EndChildren(kEndGraceMs);
        return 0;
    }
    if (!built || !site.List(home + QStringLiteral("/Vizirad.ini"), &why)) {
        vz::demo::EndChildren(kEndGraceMs);
        Die(why);
    }
    const int count = site.Count();

    QProcess vizirad;
    vizirad.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/Vizirad"));
    vizirad.setArguments(args);
    // Files Vizirad keeps in its current folder land in the demonstration's.
    vizirad.setWorkingDirectory(home);
    vizirad.setProcessChannelMode(QProcess::ForwardedChannels);
    // Vizirad is told at once when the demonstration ends, also while it
    // starts up, before it watches the demonstration itself. The stop
    // signals wait until it can close on them (it lets them through once it
    // catches them): one that came before would end it by the signal, its
    // list and settings not saved.
    const pid_t self = ::getpid();
    vizirad.setChildProcessModifier([self] {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&stops, sig);
        ::sigprocmask(SIG_BLOCK, &stops, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != self)
            ::raise(SIGTERM);
    });
    vizirad.start();
    if (!vizirad.waitForStarted(-1)) {
        vz::demo::EndChildren(kEndGraceMs);
        Die(QStringLiteral("cannot start %1: %2").arg(vizirad.program(), vizirad.errorString()));
    }
    std::printf("ViziradDemo: %d controllers served on 127.0.0.1, program folder %s\n", count,
                qPrintable(home));
    std::fflush(stdout);
    gChild = std::sig_atomic_t(vizirad.processId());
    if (gStop)
        ::kill(pid_t(gChild), gStop); // asked while Vizirad started
    QTimer wave;
    QObject::connect(&wave, &QTimer::timeout, &app, [&site] { site.Step(); });
    wave.start(3000);
    QObject::connect(&vizirad, &QProcess::finished, &app, [] { QCoreApplication::quit(); });
    if (vizirad.state() != QProcess::NotRunning)
        app.exec();
    vizirad.waitForFinished(-1);
    gChild = 0;
    // The watchdog, the fan utility, the translation editor and whatever
    // else was started end before the site goes.
    vz::demo::EndChildren(kEndGraceMs);
    sim.stop();
    // How Vizirad ended, when not as a close ends it.
    if (vizirad.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "ViziradDemo: Vizirad ended by signal %d\n", vizirad.exitCode());
        return 1;
    }
    if (vizirad.exitCode() != 0)
        std::fprintf(stderr, "ViziradDemo: Vizirad ended with code %d\n", vizirad.exitCode());
    return vizirad.exitCode();
}
