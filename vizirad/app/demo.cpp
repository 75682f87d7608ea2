// ViziradDemo: Vizirad without hardware. Serves one simulated controller of
// each view family over TCP loopback, lists them in a program folder of the
// demonstration's own and runs Vizirad on that folder; when Vizirad ends,
// the simulator stops.
//
//   ViziradDemo [--folder DIR] [Vizirad's own arguments]
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/app/families.h"
#include "vizirad/app/program.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/new_controller.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <signal.h>
#include <sys/types.h>

namespace {

volatile std::sig_atomic_t gChild = 0;

// A stop asked of the demonstration is asked of Vizirad, which then closes
// as it does on its own stop signal.
void ForwardStop(int sig)
{
    if (gChild > 0)
        ::kill(pid_t(gChild), sig);
}

[[noreturn]] void Die(const QString& text)
{
    std::fprintf(stderr, "ViziradDemo: %s\n", qPrintable(text));
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    // The views are made only to write their settings: no window shows.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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

    vz::RegisterViewFamilies();
    vz::ctlsim::Simulator sim;
    vz::ForceDirectories(vz::DataFolderPathNoSlash());
    vz::IniFile ini(home + QStringLiteral("/Vizirad.ini"));
    int count = 0;
    for (const vz::ViewFamily& f : vz::kViewFamilies) {
        const uint8_t net = uint8_t(count + 1);
        std::string error;
        const uint16_t port = sim.serveTcp(net, 0, "127.0.0.1", &error);
        if (port == 0)
            Die(QString::fromStdString(error));
        vz::NewControllerInput input;
        input.IdTexts = {QString::number(f.id1), QString::number(f.id2), QStringLiteral("0"),
                         QString::number(f.zones), QString::number(f.type)};
        input.NetNumber = net;
        input.IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
        input.Name = QString::fromLatin1(f.name);
        std::unique_ptr<vz::TFPicCtr> view = vz::MakeNewController(input);
        if (!view)
            Die(QStringLiteral("no view for type %1").arg(f.type));
        QString file;
        QString why;
        if (!vz::SaveControllerSettings(*view, nullptr, file, &why))
            Die(why);
        const QString n = QString::number(count);
        ini.WriteString(QStringLiteral("Controllers"), QStringLiteral("Ctr") + n, vz::ExtractFileName(file));
        ini.WriteString(QStringLiteral("Controllers"), QStringLiteral("Ctr%1IP").arg(n), input.IPAddress);
        ++count;
    }
    ini.WriteInteger(QStringLiteral("Controllers"), QStringLiteral("CountCtr"), count);
    if (ini.ReadString(QStringLiteral("Servis"), QStringLiteral("ViziradName")).isEmpty())
        ini.WriteString(QStringLiteral("Servis"), QStringLiteral("ViziradName"), QStringLiteral("Демо"));
    ini.WriteInteger(QStringLiteral("Servis"), QStringLiteral("Maximum controllers"), count + 1);
    if (!ini.Save())
        Die(QStringLiteral("cannot write %1").arg(ini.FileName()));

    QProcess vizirad;
    vizirad.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/Vizirad"));
    vizirad.setArguments(args);
    vizirad.setProcessChannelMode(QProcess::ForwardedChannels);
    vizirad.start();
    if (!vizirad.waitForStarted(-1))
        Die(QStringLiteral("cannot start %1: %2").arg(vizirad.program(), vizirad.errorString()));
    std::printf("ViziradDemo: %d controllers served on 127.0.0.1, program folder %s\n", count,
                qPrintable(home));
    std::fflush(stdout);
    gChild = std::sig_atomic_t(vizirad.processId());
    std::signal(SIGINT, ForwardStop);
    std::signal(SIGTERM, ForwardStop);
    std::signal(SIGHUP, ForwardStop);
    vizirad.waitForFinished(-1);
    gChild = 0;
    sim.stop();
    return vizirad.exitStatus() == QProcess::NormalExit ? vizirad.exitCode() : 1;
}
