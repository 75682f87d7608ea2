// Vizirad as a whole: the program runs under the offscreen platform in a
// program folder of its own, with one controller listed in "Vizirad.ini"
// that the simulator serves over TCP on loopback. It polls it, archives the
// read and journals its start; asked to close, it saves its settings and
// journals the close.
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"
#include "platform/text/cp1251.h"
#include "testsupport/started_programs.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"

#include <QDir>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kBin = QStringLiteral(VZ_BINARY_DIR "/bin/");

// Waits (processing events) until done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

QStringList FilesUnder(const QString& dir, const QString& pattern)
{
    QStringList files;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// A type byte the factory makes a view for.
std::optional<TControllerId> SomeViewType()
{
    for (int t = 1; t < 256; ++t) {
        TControllerId id;
        id.Type = uint8_t(t);
        const ViewClass cls = ViewClassFor(id);
        if (cls != ViewClass::None && cls != ViewClass::NoneSilent && cls != ViewClass::TFTxtCtr
            && cls != ViewClass::TFMeteo)
            return id;
    }
    return std::nullopt;
}

class ViziradRun : public ::testing::Test {
protected:
    QTemporaryDir home;
    testsupport::StartedPrograms programs;
    QProcess& sim = programs.Add(QStringLiteral("ctlsim"));
    QProcess& vizirad = programs.Add(QStringLiteral("Vizirad"));
    QByteArray oldTmp;

    void SetUp() override
    {
        if (!QFile::exists(kBin + "Vizirad") || !QFile::exists(kBin + "ctlsim"))
            GTEST_SKIP() << "needs the Vizirad and ctlsim programs built in " << kBin.toStdString();
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath("run");
        QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(home.path()).mkpath("sys");
        oldTmp = qgetenv("XDG_RUNTIME_DIR");
        // Window presence of this run lives apart from every other program.
        qputenv("XDG_RUNTIME_DIR", home.filePath("run").toUtf8());
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        qputenv("VIZIRAD_SYSDIR", home.filePath("sys").toUtf8());
        ResetContext();
        ResetMessageTable();
    }
    void TearDown() override
    {
        programs.End();
        qunsetenv("VIZIRAD_HOME");
        qunsetenv("VIZIRAD_SYSDIR");
        qputenv("XDG_RUNTIME_DIR", oldTmp);
        ResetContext();
    }

    // The simulator's port for controller 1.
    int StartSimulator()
    {
        sim.start(kBin + "ctlsim", {"--tcp", "1:0"});
        if (!sim.waitForStarted(10000))
            return 0;
        QString out;
        WaitFor([&] {
            out = QString::fromLocal8Bit(programs.Output(sim));
            return out.contains('\n') || sim.state() == QProcess::NotRunning;
        }, 10000);
        // "tcp 1 127.0.0.1:PORT"
        const QString line = out.section('\n', 0, 0).trimmed();
        return line.startsWith("tcp 1 ") ? line.section(':', -1).toInt() : 0;
    }
};

TEST_F(ViziradRun, PollsArchivesJournalsAndSavesOnClose)
{
    const int port = StartSimulator();
    ASSERT_GT(port, 0);

    // The controller's settings file, as the program itself writes it.
    const auto id = SomeViewType();
    ASSERT_TRUE(id);
    ForceDirectories(DataFolderPathNoSlash());
    QString settingsFile;
    {
        std::unique_ptr<TFPicCtr> view = CreateView(*id, "Sim", false);
        ASSERT_TRUE(view);
        ASSERT_GT(view->BlockCount, 0);
        // A state block without a write length is kept on the PC and never
        // asks the controller: such a view cannot show a poll.
        if (view->Blocks[0]->WriteLen == 0 || view->Blocks[0]->ReadLen == 0)
            GTEST_SKIP() << "the view of type " << int(id->Type)
                         << " does not read its state block from the controller";
        view->NetNumber = 1;
        view->IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
        QString error;
        ASSERT_TRUE(SaveControllerSettings(*view, nullptr, settingsFile, &error)) << error.toStdString();
    }
    {
        IniFile ini(home.filePath("Vizirad.ini"));
        ini.WriteString("Servis", "ViziradName", "E2E");
        ini.WriteInteger("Controllers", "CountCtr", 1);
        ini.WriteString("Controllers", "Ctr0", ExtractFileName(settingsFile));
        ini.WriteString("Controllers", "Ctr0IP", QStringLiteral("127.0.0.1:%1").arg(port));
        ini.WriteString("Climate", "Smooth", "1,5");
        ASSERT_TRUE(ini.Save());
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    vizirad.setProcessEnvironment(env);
    vizirad.setProcessChannelMode(QProcess::MergedChannels);
    vizirad.start(kBin + "Vizirad", {});
    ASSERT_TRUE(vizirad.waitForStarted(10000));
    auto running = [&] { return vizirad.state() == QProcess::Running; };

    // The first poll comes 5 s after the view opens; its read is archived.
    const QString data = DataFolderPathNoSlash();
    const bool archived = WaitFor([&] { return !running() || !FilesUnder(data, "*.dcf").isEmpty(); }, testsupport::CaseLeftMs());
    ASSERT_TRUE(running()) << testsupport::HowEnded(vizirad);
    ASSERT_TRUE(archived) << "no archive file in " << data.toStdString();
    const QStringList archives = FilesUnder(data, "*.dcf");
    EXPECT_GT(QFileInfo(archives.first()).size(), 7) << archives.first().toStdString();

    // Closed from outside, as the watchdog's peers do.
    ASSERT_TRUE(PostWindowMessage("TFMain", QString(), WindowMessage::Close));
    ASSERT_TRUE(WaitFor([&] { return !running(); }, testsupport::CaseLeftMs()));
    EXPECT_EQ(vizirad.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vizirad.exitCode(), 0);

    // Settings saved: the list, the capped Smooth, the window bounds. A
    // climate view that publishes weather makes the program open the
    // virtual weather station once: it is listed after the controller.
    IniFile ini(home.filePath("Vizirad.ini"));
    const int listed = ini.ReadInteger("Controllers", "CountCtr", -1);
    EXPECT_TRUE(listed == 1 || listed == 2) << listed;
    if (listed == 2) {
        EXPECT_TRUE(ini.ReadString("Controllers", "Ctr1").startsWith(Msg(482)));
    }
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr0"), ExtractFileName(settingsFile));
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr0IP"), QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Climate", "Smooth", 0), 0.9);
    EXPECT_EQ(ini.ReadInteger("Servis", "MonCopyNumber", -1), 0);
    EXPECT_TRUE(QFile::exists(home.filePath("Screen.ini")));

    // The start and the close in the day's journal file.
    const QStringList logs = FilesUnder(home.path() + "/" + MessageFolderName(4), "Vizirad-*.log");
    ASSERT_FALSE(logs.isEmpty());
    QString journal;
    for (const QString& name : logs) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        journal += FromCp1251(f.readAll());
    }
    EXPECT_TRUE(journal.contains(U("E2E | Стартовал"))) << journal.toStdString();
    EXPECT_TRUE(journal.contains(U("E2E | Закрыт"))) << journal.toStdString();
}

} // namespace
} // namespace vz
