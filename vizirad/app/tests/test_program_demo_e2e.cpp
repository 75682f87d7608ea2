// The demonstration as a newcomer starts it: the built ViziradDemo serves a
// controller of each family and runs the built Vizirad on a folder of its
// own, which polls and archives them; a stop ends both.
#include "platform/ini/ini_file.h"
#include "platform/text/cp1251.h"
#include "testsupport/held_claims.h"
#include "testsupport/held_disk.h"
#include "testsupport/marked_processes.h"
#include "testsupport/started_programs.h"
#include "testsupport/test_util.h"
#include "vizirad/app/program.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/new_controller.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <signal.h>

namespace vz {
namespace {

int CountFiles(const QString& folder, const QString& pattern)
{
    int n = 0;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// The demonstration as a process with its environment and the folder given;
// `home` and `sysdir` stand for the operator's own folders.
void StartDemo(QProcess& demo, const QString& folder, const QString& home, const QString& sysdir,
               const std::function<void(QProcessEnvironment&)>& more = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VIZIRAD_HOME"), home);
    env.insert(QStringLiteral("VIZIRAD_SYSDIR"), sysdir);
    if (more)
        more(env);
    demo.setProcessEnvironment(env);
    demo.start(QStringLiteral(VZ_BINARY_DIR "/bin/ViziradDemo"), {QStringLiteral("--folder"), folder});
}

// The demonstration's Vizirad, once it runs: its process id, 0 before.
qint64 ViziradOf(const QProcess& demo)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(demo.processId()));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    // Among the companions it adopted; between its fork and its start the
    // child is still the demonstration.
    for (const QByteArray& pid : children.readAll().trimmed().split(' '))
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(pid))).symLinkTarget().endsWith(QLatin1String("/Vizirad")))
            return pid.toLongLong();
    return 0;
}

// The current folder of the demonstration's Vizirad, once it runs; empty
// before.
QString ViziradFolder(const QProcess& demo)
{
    const qint64 pid = ViziradOf(demo);
    return pid > 0 ? QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget() : QString();
}

// The archives in the program folder once the demonstration has built its
// site (its line on the standard output), before Vizirad polls anything.
int SiteArchives(testsupport::StartedPrograms& programs, QProcess& demo, const QString& program)
{
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return programs.Output(demo).contains('\n') || demo.state() == QProcess::NotRunning; },
        testsupport::CaseLeftMs()));
    return CountFiles(program, QStringLiteral("*.dcf"));
}

// What marks the programs of the suite that run for the demonstration in
// `folder`: their environment names its program folder.
QByteArray SuiteMark(const QString& folder)
{
    return "VIZIRAD_HOME=" + QFile::encodeName(folder + QStringLiteral("/program"));
}

// The suite's programs that run for the demonstration in `folder`: program
// name by process id.
std::map<qint64, QString> SuitePrograms(const QString& folder)
{
    return testsupport::MarkedProcesses(SuiteMark(folder));
}

bool Runs(const std::map<qint64, QString>& programs, const QString& name)
{
    for (const auto& [pid, program] : programs)
        if (program == name)
            return true;
    return false;
}

// Every file below `folder`, by its path from there.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// A stop asked of the demonstration: it and its Vizirad end as a close
// ends them.
void StopDemo(QProcess& demo)
{
    ::kill(pid_t(demo.processId()), SIGTERM);
    const bool ended = demo.waitForFinished(testsupport::CaseLeftMs());
    const bool closed = ended && demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0;
    EXPECT_TRUE(closed) << testsupport::HowEnded(demo);
    if (!ended) {
        demo.kill();
        demo.waitForFinished();
    }
}

// The first of the programs the demonstration starts beside Vizirad that is
// not built; null when all are.
const char* UnbuiltProgram()
{
    for (const char* program : {"Vizirad", "Wardel", "Fan"})
        if (!QFileInfo(QStringLiteral(VZ_BINARY_DIR "/bin/") + QLatin1String(program)).isExecutable())
            return program;
    return nullptr;
}

// The demonstration started as an operator starts it from the folder
// `from`: `home` their home, their own program and configuration folders
// not set.
void StartDemoAsOperator(QProcess& demo, const QString& folder, const QString& home, const QString& from)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("VIZIRAD_HOME"));
    env.remove(QStringLiteral("VIZIRAD_SYSDIR"));
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(xdg));
    demo.setProcessEnvironment(env);
    demo.setWorkingDirectory(from);
    demo.start(QStringLiteral(VZ_BINARY_DIR "/bin/ViziradDemo"), {QStringLiteral("--folder"), folder});
}

// The suite's programs of the demonstration in `folder` once Vizirad, the
// watchdog and the fan utility all run.
std::map<qint64, QString> WhenSuiteRuns(const QString& folder)
{
    std::map<qint64, QString> programs;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            programs = SuitePrograms(folder);
            return Runs(programs, QStringLiteral("Vizirad")) && Runs(programs, QStringLiteral("Wardel"))
                   && Runs(programs, QStringLiteral("Fan"));
        },
        testsupport::CaseLeftMs()));
    return programs;
}

// The suite's programs of the demonstration in `folder` that still run,
// killed so as not to outlive the test.
QStringList KillLeft(const QString& folder)
{
    return testsupport::KillMarkedProcesses(SuiteMark(folder));
}

TEST(Demonstration, PollsEveryFamilyInAFolderOfItsOwnAndStopsWithVizirad)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::StartedPrograms programs;
    QProcess& demo = programs.Add(QStringLiteral("ViziradDemo"));
    // The operator's own folders are not the demonstration's.
    StartDemo(demo, folder.path(), folder.filePath(QStringLiteral("not-this")),
              folder.filePath(QStringLiteral("nor-this")));
    ASSERT_TRUE(demo.waitForStarted());

    // The families' blocks reach their archives: ten more than the site
    // wrote itself (the tables it keeps on the PC) before Vizirad ran.
    const QString program = folder.filePath(QStringLiteral("program"));
    const int own = SiteArchives(programs, demo, program);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return CountFiles(program, QStringLiteral("*.dcf")) >= own + 10; },
                                       testsupport::CaseLeftMs()))
        << "archives: " << CountFiles(program, QStringLiteral("*.dcf")) << ", the site's own " << own;
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("not-this"))));

    // A stop asked of the demonstration closes Vizirad, and both end.
    StopDemo(demo);
}

TEST(Demonstration, AStopAskedWhileItBuildsItsSiteEndsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::StartedPrograms programs;
    QProcess& demo = programs.Add(QStringLiteral("ViziradDemo"));
    StartDemo(demo, folder.path(), folder.filePath(QStringLiteral("not-this")),
              folder.filePath(QStringLiteral("nor-this")));
    ASSERT_TRUE(demo.waitForStarted());
    // Its folders made, before its site is built and Vizirad runs.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return QFileInfo::exists(folder.filePath(QStringLiteral("run"))); },
                                       testsupport::CaseLeftMs()));
    StopDemo(demo);
}

// A stop asked as soon as Vizirad runs, while it starts up, closes it as a
// later one does: the demonstration ends as after a close, its site's list
// whole.
TEST(Demonstration, AStopAskedWhileViziradStartsClosesIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::StartedPrograms programs;
    QProcess& demo = programs.Add(QStringLiteral("ViziradDemo"));
    StartDemo(demo, folder.path(), folder.filePath(QStringLiteral("not-this")),
              folder.filePath(QStringLiteral("nor-this")));
    ASSERT_TRUE(demo.waitForStarted());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !ViziradFolder(demo).isEmpty(); }, testsupport::CaseLeftMs()))
        << testsupport::HowEnded(demo);
    StopDemo(demo);
    IniFile list(folder.filePath(QStringLiteral("program/Vizirad.ini")));
    EXPECT_EQ(list.ReadInteger(QStringLiteral("Controllers"), QStringLiteral("CountCtr"), 0), 22);
}

TEST(Demonstration, RunsViziradInItsFolderAndKeepsWhatTheOperatorAddedOnTheNextStart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("program"));
    const QString other = folder.filePath(QStringLiteral("not-this"));
    {
        testsupport::StartedPrograms programs;
        QProcess& demo = programs.Add(QStringLiteral("ViziradDemo"));
        StartDemo(demo, folder.path(), other, other);
        ASSERT_TRUE(demo.waitForStarted());
        // Files Vizirad keeps in its current folder (a saved strategy) land
        // in the demonstration's program folder.
        const int own = SiteArchives(programs, demo, program);
        QString current;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !(current = ViziradFolder(demo)).isEmpty(); },
                                           testsupport::CaseLeftMs()))
            << testsupport::HowEnded(demo);
        EXPECT_EQ(current, QFileInfo(program).canonicalFilePath());
        EXPECT_TRUE(testsupport::WaitUntil([&] { return CountFiles(program, QStringLiteral("*.dcf")) >= own + 10; },
                                           testsupport::CaseLeftMs()));
        StopDemo(demo);
    }

    // The operator added a controller of their own to the demonstration.
    const QString ini = program + QStringLiteral("/Vizirad.ini");
    int listed = 0;
    {
        testsupport::EnvGuard home("VIZIRAD_HOME", QFile::encodeName(program));
        RegisterViewFamilies();
        NewControllerInput input;
        input.IdTexts = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                         QStringLiteral("30")};
        input.NetNumber = 60;
        input.IPAddress = QStringLiteral("127.0.0.1:1");
        input.Name = QStringLiteral("Operator");
        std::unique_ptr<TFPicCtr> view = MakeNewController(input);
        ASSERT_TRUE(view);
        QString file;
        ASSERT_TRUE(SaveControllerSettings(*view, nullptr, file));
        IniFile list(ini);
        listed = list.ReadInteger(QStringLiteral("Controllers"), QStringLiteral("CountCtr"), 0);
        ASSERT_EQ(listed, 22);
        list.WriteString(QStringLiteral("Controllers"), QStringLiteral("Ctr%1").arg(listed), QFileInfo(file).fileName());
        list.WriteString(QStringLiteral("Controllers"), QStringLiteral("Ctr%1IP").arg(listed), input.IPAddress);
        list.WriteInteger(QStringLiteral("Controllers"), QStringLiteral("CountCtr"), listed + 1);
        ASSERT_TRUE(list.Save());
    }
    {
        testsupport::StartedPrograms programs;
    QProcess& demo = programs.Add(QStringLiteral("ViziradDemo"));
        StartDemo(demo, folder.path(), other, other);
        ASSERT_TRUE(demo.waitForStarted());
        // Through its start-up: each listed controller tried, the
        // operator's too, and the programs beside it started.
        WhenSuiteRuns(folder.path());
        StopDemo(demo);
    }
    IniFile list(ini);
    EXPECT_EQ(list.ReadInteger(QStringLiteral("Controllers"), QStringLiteral("CountCtr"), 0), listed + 1);
    EXPECT_EQ(list.ReadString(QStringLiteral("Controllers"), QStringLiteral("Ctr%1").arg(listed)),
              QStringLiteral("Operator.ctr"));
    EXPECT_FALSE(QFile::exists(other));
}

// The operator closes the demonstration's Vizirad with the suite's
// programs reachable: the watchdog Vizirad started and the fan utility of
// the PC-hosted controller end with it, the watchdog starts no Vizirad
// without the site, and nothing was written where the demonstration was
// started from nor in the operator's home.
TEST(Demonstration, ClosingEndsEveryProgramItStartedAndWritesOnlyInItsFolders)
{
    if (const char* program = UnbuiltProgram())
        GTEST_SKIP() << "needs " << program << " built";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("demo"));
    const QString start = root.filePath(QStringLiteral("start"));
    const QString home = root.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(start) && QDir().mkpath(home));

    testsupport::StartedPrograms programs;
    QProcess& demo = programs.Add(QStringLiteral("ViziradDemo"));
    StartDemoAsOperator(demo, folder, home, start);
    ASSERT_TRUE(demo.waitForStarted());

    // Vizirad runs, and the programs beside it that it starts found.
    qint64 vizirad = 0;
    for (const auto& [pid, program] : WhenSuiteRuns(folder))
        if (program == QStringLiteral("Vizirad"))
            vizirad = pid;
    ASSERT_GT(vizirad, 0);
    // Let them settle as an operator would look around.
    testsupport::WaitUntil([] { return false; }, 3000);

    // The operator closes Vizirad (a close without questions).
    ::kill(pid_t(vizirad), SIGTERM);
    EXPECT_TRUE(demo.waitForFinished(testsupport::CaseLeftMs()));
    if (demo.state() != QProcess::NotRunning)
        demo.kill();
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);

    const QStringList left = KillLeft(folder);
    EXPECT_TRUE(left.isEmpty()) << "still running: " << left.join(QStringLiteral(", ")).toStdString();

    EXPECT_EQ(FilesBelow(start), QStringList()) << "written where the demonstration was started";
    EXPECT_EQ(FilesBelow(home), QStringList()) << "written in the operator's home";
    // The fan utility keeps its tables in the program folder.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/program/Fan.tbl")));
}

// Whether the process runs yet (ended, it is gone or waits to be reaped).
bool ProcessRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) != "Z";
}

// Whether the day's journal in the program folder says Vizirad started.
bool ViziradStarted(const QString& program)
{
    QDirIterator it(program, {QStringLiteral("Vizirad-*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile log(it.next());
        if (log.open(QIODevice::ReadOnly) && FromCp1251(log.readAll()).contains(QStringLiteral("Стартовал")))
            return true;
    }
    return false;
}

// The end of the session (the stop signal to Vizirad) with the
// demonstration's 22 controllers, while Vizirad starts up and while it runs,
// on a disk that holds every wait for it from the signal on, as a disk busy
// with others' writes holds each for seconds: Vizirad ends all the same, in
// the case's time, every archive whole and its list of controllers kept.
TEST(Demonstration, AStopEndsViziradWithoutWaitingForTheDisk)
{
    if (const char* program = UnbuiltProgram())
        GTEST_SKIP() << "needs " << program << " built";
    if (!testsupport::HeldDisk::Built())
        GTEST_SKIP() << "needs " << testsupport::HeldDisk::Library().toStdString() << " built";
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "while it runs" : "while it starts up");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        testsupport::HeldDisk disk;
        const QString program = folder.filePath(QStringLiteral("program"));
        testsupport::StartedPrograms programs;
        QProcess& demo = programs.Add(QStringLiteral("ViziradDemo"));
        StartDemo(demo, folder.path(), folder.filePath(QStringLiteral("not-this")),
                  folder.filePath(QStringLiteral("nor-this")),
                  [&](QProcessEnvironment& env) { disk.PreloadInto(env); });
        ASSERT_TRUE(demo.waitForStarted());
        qint64 vizirad = 0;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return (vizirad = ViziradOf(demo)) > 0; }, testsupport::CaseShareMs(4)))
            << testsupport::HowEnded(demo);
        if (running) {
            ASSERT_TRUE(testsupport::WaitUntil([&] { return ViziradStarted(program); }, testsupport::CaseShareMs(4)));
        } else {
            // Once its windows are claimed, while it opens the controllers.
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return testsupport::ClaimsHeldBy(vizirad).contains(testsupport::ClaimOf(QStringLiteral("TFMain"), {})); },
                testsupport::CaseShareMs(4)));
            ASSERT_FALSE(ViziradStarted(program)) << "the start-up ended before the stop";
        }

        // The signal first, then the disk holds: every wait that begins
        // after the signal is held; one under way when it came (the start-up
        // writes its settings right after the claim) ends as the disk lets it.
        ::kill(pid_t(vizirad), SIGTERM);
        ASSERT_TRUE(disk.Hold());
        const bool ended = testsupport::WaitUntil([&] { return !ProcessRuns(vizirad); }, testsupport::CaseShareMs(4));
        disk.Release(); // the disk answers again: what waited for it goes on
        EXPECT_TRUE(ended) << "Vizirad waited for the disk: "
                           << testsupport::HeldDisk::FilesWaitedFor(programs.Errors(demo)).join(u", ").toStdString();
        ASSERT_TRUE(demo.waitForFinished(testsupport::CaseShareMs(4))) << testsupport::HowEnded(demo);
        EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);

        IniFile list(program + QStringLiteral("/Vizirad.ini"));
        EXPECT_EQ(list.ReadInteger(QStringLiteral("Controllers"), QStringLiteral("CountCtr"), 0), 22);
        int archives = 0;
        QDirIterator it(program, {QStringLiteral("*.dcf"), QStringLiteral("*.bad")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            EXPECT_FALSE(file.endsWith(QLatin1String(".bad"))) << "set aside as damaged: " << file.toStdString();
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray header = f.read(7);
            ASSERT_EQ(header.size(), 7) << file.toStdString();
            const auto dataSize = uint16_t(uint8_t(header[5]) | uint8_t(header[6]) << 8);
            const ArchiveFileInfo info = InspectArchive(file, dataSize);
            EXPECT_FALSE(info.damaged || info.tornTail) << "not whole: " << file.toStdString();
            ++archives;
        }
        EXPECT_GT(archives, 0);
    }
}

// The demonstration itself is killed (SIGKILL: no close of its own runs):
// the Vizirad, watchdog and fan utility it started end all the same, so
// that no watchdog starts a Vizirad on its folder without the site.
TEST(Demonstration, KilledItTakesEveryProgramItStartedWithIt)
{
    if (const char* program = UnbuiltProgram())
        GTEST_SKIP() << "needs " << program << " built";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("demo"));
    const QString home = root.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));

    testsupport::StartedPrograms programs;
    QProcess& demo = programs.Add(QStringLiteral("ViziradDemo"));
    StartDemoAsOperator(demo, folder, home, home);
    ASSERT_TRUE(demo.waitForStarted());
    WhenSuiteRuns(folder);

    demo.kill();
    ASSERT_TRUE(demo.waitForFinished(testsupport::CaseLeftMs()));
    // They end by themselves, each as at the end of the session.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return SuitePrograms(folder).empty(); }, testsupport::CaseLeftMs()));
    const QStringList left = KillLeft(folder);
    EXPECT_TRUE(left.isEmpty()) << "still running: " << left.join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace vz
