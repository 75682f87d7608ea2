// A program started for a demonstration ends with it, however the
// demonstration ends: it closes as at the end of the session.
#include "platform/presence/presence.h"
#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

#include <unistd.h>

namespace {

using vz::testsupport::PrivatePresence;

// "<pid> <start time>" of a process, as the demonstration marks itself.
QByteArray MarkOf(qint64 pid, qint64 startShift = 0)
{
    // The optional shift moves the start time off the true one, so the mark names a live process
    // number with a start that number never had. Empty when the process is gone or its line is too
    // short.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or ")", so splitting
    // starts after the last one. For "7 (a b) S 1 ..." the first field is then "S", the third of
    // the whole line, and fields[19] is the 22nd, the start time in clock ticks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).trimmed().split(' ');
    if (fields.size() < 20)
        return {};
    return QByteArray::number(pid) + ' ' + QByteArray::number(fields[19].toLongLong() + startShift);
}

QString UniqueClass()
{
    // Process number and random number together keep a window of another run or an earlier case
    // from being taken for this one's.
    return QStringLiteral("TFDemo%1x%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate());
}

TEST(PresenceDemonstration, ACompanionEndsWithItsDemonstrationHoweverItEnds)
{
    PrivatePresence claims;
    enum class Demo { KilledLater, EndedBefore, NumberOfAnother, Malformed };
    struct Case {
        const char* what;
        Demo demo;
        bool endsWithIt;
    };
    const Case cases[] = {
        {"killed while the companion runs", Demo::KilledLater, true},
        {"ended before the companion started", Demo::EndedBefore, true},
        {"its number now another process's", Demo::NumberOfAnother, true},
        {"a mark that names no process", Demo::Malformed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess demonstration;
        demonstration.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(demonstration.waitForStarted());
        // Read while the process still runs: once it is killed and waited for, its /proc entry is
        // gone.
        QByteArray mark = MarkOf(demonstration.processId());
        ASSERT_FALSE(mark.isEmpty());
        if (c.demo == Demo::EndedBefore) {
            demonstration.kill();
            ASSERT_TRUE(demonstration.waitForFinished());
        } else if (c.demo == Demo::NumberOfAnother) {
            // One tick off stands in for a reused process number, without having to bring about a
            // real reuse.
            mark = MarkOf(demonstration.processId(), 1);
        } else if (c.demo == Demo::Malformed) {
            mark = "x";
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(vz::kDemonstrationVariable), QString::fromLatin1(mark));
        const QString cls = UniqueClass();
        QProcess companion;
        companion.setProcessEnvironment(env);
        companion.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        companion.start(QStringLiteral(VZ_PRESENCE_PEER), {QStringLiteral("companion"), cls});
        ASSERT_TRUE(companion.waitForStarted());
        if (c.demo == Demo::KilledLater || c.demo == Demo::Malformed) {
            // The companion sets up its termination handling before it claims, so a visible window
            // means that call has returned. The other two cases skip this wait, since their
            // companion may end before its window is seen.
            ASSERT_TRUE(vz::testsupport::WaitLong([&] { return vz::WindowExists(cls); }));
            ASSERT_EQ(companion.state(), QProcess::Running);
        }
        if (c.demo == Demo::KilledLater) {
            ::kill(pid_t(demonstration.processId()), SIGKILL);
        }
        if (c.endsWithIt) {
            ASSERT_TRUE(companion.waitForFinished(vz::testsupport::CaseLeftMs()));
            EXPECT_EQ(companion.exitStatus(), QProcess::NormalExit);
            // The companion's exit codes tell the causes apart: 0 comes from its termination
            // action, 5 from a Close message, 4 from its own 60 s limit, 2 from a failed claim.
            EXPECT_EQ(companion.exitCode(), 0) << "closed as at the end of the session";
        } else {
            // It runs on until its own close.
            ASSERT_TRUE(vz::PostWindowMessage(cls, QString(), vz::WindowMessage::Close));
            ASSERT_TRUE(companion.waitForFinished(vz::testsupport::CaseLeftMs()));
            EXPECT_EQ(companion.exitCode(), 5);
        }
        EXPECT_FALSE(vz::WindowExists(cls));
        // Still running where only the mark was altered.
        if (demonstration.state() != QProcess::NotRunning) {
            demonstration.kill();
            demonstration.waitForFinished();
        }
    }
}

}  // namespace
