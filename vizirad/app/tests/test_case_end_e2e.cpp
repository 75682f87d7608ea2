// What a case starts ends with the case, however the case ends: a case that
// ctest kills at its limit (SIGKILL, its process alone) takes its X server
// with it, which would otherwise run on, orphaned, for the rest of the run.
#include "testsupport/case_group.h"
#include "testsupport/started_programs.h"
#include "testsupport/test_util.h"
#include "testsupport/xvfb_display.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace vz {
namespace {

constexpr char kChildMark[] = "VZ_CASE_END_CHILD";

// Whether the process runs (a zombie left for its reaper does not).
bool Runs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) != "Z";
}

// The child's part: a case that holds an X server of its own until it is
// killed.
TEST(CaseEndChild, HoldsADisplayUntilKilled)
{
    if (!qEnvironmentVariableIsSet(kChildMark))
        GTEST_SKIP() << "runs only as the child of CaseEnd.AKilledCaseTakesItsDisplayWithIt";
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.Start());
    std::printf("Xvfb %lld\n", static_cast<long long>(display.Pid()));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

TEST(CaseEnd, AKilledCaseTakesItsDisplayWithIt)
{
    if (!testsupport::XvfbDisplay().Installed())
        GTEST_SKIP() << "no Xvfb";
    // The child runs as ctest runs a case: with a limit, in no case's group.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildMark), QStringLiteral("1"));
    env.remove(QLatin1String(testsupport::kCaseGroup));
    testsupport::StartedPrograms::GiveTheCaseTo(env);
    testsupport::StartedPrograms programs;
    QProcess& child = programs.Add(QStringLiteral("the killed case"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CaseEndChild.*")});
    ASSERT_TRUE(child.waitForStarted(testsupport::CaseLeftMs()));
    qint64 server = 0;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const QByteArray out = programs.Output(child);
            const qsizetype at = out.indexOf("Xvfb ");
            if (at >= 0 && out.indexOf('\n', at) > at)
                server = out.mid(at + 5, out.indexOf('\n', at) - at - 5).toLongLong();
            return server > 0 || child.state() == QProcess::NotRunning;
        },
        testsupport::CaseLeftMs()))
        << "the child never started its X server";
    ASSERT_GT(server, 0) << testsupport::HowEnded(child);
    ASSERT_TRUE(Runs(server));

    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(testsupport::CaseLeftMs()));
    const bool gone = testsupport::WaitUntil([&] { return !Runs(server); }, testsupport::CaseLeftMs());
    if (!gone)
        ::kill(pid_t(server), SIGKILL);   // not left running by this case either
    EXPECT_TRUE(gone) << "the killed case's Xvfb (pid " << server << ") runs on";
}

} // namespace
} // namespace vz
