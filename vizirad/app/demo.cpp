// ViziradDemo: Vizirad without hardware. Serves one simulated controller of
// each view family over TCP loopback, lists them in a program folder of the
// demonstration's own and runs Vizirad on that folder; when Vizirad ends,
// the simulator stops.
//
//   ViziradDemo [--folder DIR] [Vizirad's own arguments]
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/app/families.h"
#include "vizirad/app/program.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/new_controller.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <random>
#include <signal.h>
#include <sys/types.h>

namespace {

using namespace vz;

volatile std::sig_atomic_t gChild = 0;

// A stop asked of the demonstration is asked of Vizirad, which then closes
// as it does on its own stop signal.
void ForwardStop(int sig)
{
    if (gChild > 0)
        ::kill(pid_t(gChild), sig);
}

// A numeric cell with limits, and the course its demonstration value takes.
struct DemoCell {
    TBlock* block;
    int col;
    int param;
    double middle;
    double swing; // half the span of the value's slow wave
    double phase;
};

// Writes a number into a cell; false when the cell refuses it.
bool PutNumber(const DemoCell& c, double value)
{
    QString text = FormatFloat(QStringLiteral("0.#"), value);
    try {
        c.block->Value(kModeParse, c.col, c.param, text);
    } catch (const std::exception&) {
        return false;
    }
    return Cells().CellNoData < 0;
}

// Every numeric cell with limits takes a value well inside them, instead of
// the simulator's byte pattern: the views then read like a greenhouse.
std::vector<DemoCell> PlausibleValues(TFPicCtr& view, std::mt19937& random)
{
    std::vector<DemoCell> cells;
    std::uniform_real_distribution<double> where(0.35, 0.65);
    std::uniform_real_distribution<double> phase(0, 6.283);
    for (TBlock* block : view.Blocks) {
        if (!block || block->Image().empty() || block->ReadLen == 0)
            continue;
        block->SetValid(true);
        for (int param = 1; param <= block->ParamCount; ++param)
            for (int col = 1; col <= block->ColCount; ++col) {
                QString text;
                try {
                    if (!block->SelectCell(col, param))
                        continue;
                } catch (const std::exception&) {
                    continue;
                }
                const double low = Cells().CellMin;
                const double high = Cells().CellMax;
                if (!(high > low) || high - low > 1e6)
                    continue;
                try {
                    block->Value(kModeFormat, col, param, text);
                } catch (const std::exception&) {
                    continue;
                }
                const QString shown = text.trimmed();
                if (shown.isEmpty() || !(shown[0].isDigit() || shown[0] == u'-' || shown[0] == u'?'))
                    continue;
                DemoCell c{block, col, param, low + (high - low) * where(random), (high - low) * 0.08,
                           phase(random)};
                if (PutNumber(c, c.middle))
                    cells.push_back(c);
            }
    }
    return cells;
}

// The blocks' images as the simulator's memory of the controller.
void Serve(ctlsim::Controller& controller, const TFPicCtr& view)
{
    for (TBlock* block : view.Blocks)
        if (block && !block->Image().empty() && block->ReadLen > 0) {
            const auto image = block->Image();
            controller.setBlock(block->Index, std::vector<uint8_t>(image.begin(), image.end()));
        }
}

// The state block's values move slowly along their waves; the rest of the
// memory stays as Vizirad last wrote it.
void MoveStateValues(ctlsim::Controller& controller, const std::vector<DemoCell>& cells, double minutes)
{
    TBlock* state = nullptr;
    for (const DemoCell& c : cells)
        if (c.block->Index == 0)
            state = c.block;
    if (!state)
        return;
    const std::vector<uint8_t> memory = controller.block(0);
    auto image = state->Image();
    std::copy_n(memory.begin(), std::min(memory.size(), image.size()), image.begin());
    for (const DemoCell& c : cells)
        if (c.block == state)
            PutNumber(c, c.middle + c.swing * std::sin(minutes / 10 * 6.283 + c.phase));
    controller.setBlock(0, std::vector<uint8_t>(image.begin(), image.end()));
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
    const QString run = folder + QStringLiteral("/run");
    if (!QDir().mkpath(run)
        || !QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        Die(QStringLiteral("cannot make the folder %1").arg(run));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));

    vz::RegisterViewFamilies();
    vz::ctlsim::Simulator sim;
    vz::ForceDirectories(vz::DataFolderPathNoSlash());
    vz::IniFile ini(home + QStringLiteral("/Vizirad.ini"));
    int count = 0;
    std::mt19937 random(20261214);
    // The views stay: their blocks give the simulator its values.
    std::vector<std::unique_ptr<vz::TFPicCtr>> views;
    std::vector<std::vector<DemoCell>> moving;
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
        moving.push_back(PlausibleValues(*view, random));
        Serve(sim.controller(net), *view);
        views.push_back(std::move(view));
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
    QTimer wave;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&wave, &QTimer::timeout, &app, [&] {
        for (size_t i = 0; i < moving.size(); ++i)
            MoveStateValues(sim.controller(uint8_t(i + 1)), moving[i], double(clock.elapsed()) / 60000);
    });
    wave.start(3000);
    QObject::connect(&vizirad, &QProcess::finished, &app, [] { QCoreApplication::quit(); });
    if (vizirad.state() != QProcess::NotRunning)
        app.exec();
    vizirad.waitForFinished(-1);
    gChild = 0;
    sim.stop();
    return vizirad.exitStatus() == QProcess::NormalExit ? vizirad.exitCode() : 1;
}
