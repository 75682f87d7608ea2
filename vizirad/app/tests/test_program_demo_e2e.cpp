// The demonstration as a newcomer starts it: the built ViziradDemo serves a
// controller of each family and runs the built Vizirad on a folder of its
// own, which polls and archives them; a stop ends both.
#include "platform/ini/ini_file.h"
#include "testsupport/test_util.h"
#include "vizirad/app/program.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/new_controller.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
void StartDemo(QProcess& demo, const QString& folder, const QString& home, const QString& sysdir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VIZIRAD_HOME"), home);
    env.insert(QStringLiteral("VIZIRAD_SYSDIR"), sysdir);
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(QStringLiteral(VZ_BINARY_DIR "/bin/ViziradDemo"), {QStringLiteral("--folder"), folder});
}

// The current folder of the demonstration's Vizirad, once it runs; empty
// before.
QString ViziradFolder(const QProcess& demo)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(demo.processId()));
    if (!children.open(QIODevice::ReadOnly))
        return {};
    const QString pid = QString::fromLatin1(children.readAll().trimmed().split(' ').value(0));
    // Between its fork and its start the child is still the demonstration.
    if (pid.isEmpty() || !QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("/Vizirad")))
        return {};
    return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
}

// The archives in the program folder once the demonstration has built its
// site (its line on the standard output), before Vizirad polls anything.
int SiteArchives(QProcess& demo, const QString& program)
{
    EXPECT_TRUE(testsupport::WaitUntil([&] { return demo.canReadLine() || demo.state() == QProcess::NotRunning; },
                                       60000));
    return CountFiles(program, QStringLiteral("*.dcf"));
}

void StopDemo(QProcess& demo)
{
    ::kill(pid_t(demo.processId()), SIGTERM);
    EXPECT_TRUE(demo.waitForFinished(30000));
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);
    if (demo.state() != QProcess::NotRunning)
        demo.kill();
}

TEST(Demonstration, PollsEveryFamilyInAFolderOfItsOwnAndStopsWithVizirad)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess demo;
    // The operator's own folders are not the demonstration's.
    StartDemo(demo, folder.path(), folder.filePath(QStringLiteral("not-this")),
              folder.filePath(QStringLiteral("nor-this")));
    ASSERT_TRUE(demo.waitForStarted());

    // The families' blocks reach their archives: ten more than the site
    // wrote itself (the tables it keeps on the PC) before Vizirad ran.
    const QString program = folder.filePath(QStringLiteral("program"));
    const int own = SiteArchives(demo, program);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return CountFiles(program, QStringLiteral("*.dcf")) >= own + 10; },
                                       70000))
        << "archives: " << CountFiles(program, QStringLiteral("*.dcf")) << ", the site's own " << own;
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("not-this"))));

    // A stop asked of the demonstration closes Vizirad, and both end.
    StopDemo(demo);
}

TEST(Demonstration, AStopAskedWhileItBuildsItsSiteEndsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess demo;
    StartDemo(demo, folder.path(), folder.filePath(QStringLiteral("not-this")),
              folder.filePath(QStringLiteral("nor-this")));
    ASSERT_TRUE(demo.waitForStarted());
    // Its folders made, before its site is built and Vizirad runs.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return QFileInfo::exists(folder.filePath(QStringLiteral("run"))); },
                                       30000));
    StopDemo(demo);
}

TEST(Demonstration, RunsViziradInItsFolderAndKeepsWhatTheOperatorAddedOnTheNextStart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("program"));
    const QString other = folder.filePath(QStringLiteral("not-this"));
    {
        QProcess demo;
        StartDemo(demo, folder.path(), other, other);
        ASSERT_TRUE(demo.waitForStarted());
        // Files Vizirad keeps in its current folder (a saved strategy) land
        // in the demonstration's program folder.
        const int own = SiteArchives(demo, program);
        QString current;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !(current = ViziradFolder(demo)).isEmpty(); }, 60000));
        EXPECT_EQ(current, QFileInfo(program).canonicalFilePath());
        EXPECT_TRUE(testsupport::WaitUntil([&] { return CountFiles(program, QStringLiteral("*.dcf")) >= own + 10; }, 70000));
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
        QProcess demo;
        StartDemo(demo, folder.path(), other, other);
        ASSERT_TRUE(demo.waitForStarted());
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !ViziradFolder(demo).isEmpty(); }, 60000));
        testsupport::WaitUntil([] { return false; }, 5000);
        StopDemo(demo);
    }
    IniFile list(ini);
    EXPECT_EQ(list.ReadInteger(QStringLiteral("Controllers"), QStringLiteral("CountCtr"), 0), listed + 1);
    EXPECT_EQ(list.ReadString(QStringLiteral("Controllers"), QStringLiteral("Ctr%1").arg(listed)),
              QStringLiteral("Operator.ctr"));
    EXPECT_FALSE(QFile::exists(other));
}

} // namespace
} // namespace vz
