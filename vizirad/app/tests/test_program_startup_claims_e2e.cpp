// The built programs where another local user holds every place of this
// user's folder in the temporary folder (and no session folder or home
// serves): each keeps its claims in itself, and this user's programs still
// find each other as a second copy needs.
#include "platform/presence/presence.h"
#include "testsupport/foreign_places.h"
#include "testsupport/marked_processes.h"
#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kVizirad = QStringLiteral(VZ_BINARY_DIR "/bin/Vizirad");
const QString kFan = QStringLiteral(VZ_BINARY_DIR "/bin/Fan");
const QString kWardel = QStringLiteral(VZ_BINARY_DIR "/bin/Wardel");

// A file below dir that holds text.
bool SomeFileHolds(const QString& dir, const QByteArray& text)
{
    for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// The programs of a given name among the marked ones.
int Running(const QByteArray& mark, const QString& program)
{
    int n = 0;
    for (const auto& [pid, name] : vz::testsupport::MarkedProcesses(mark))
        n += name == program;
    return n;
}

// Whether the first claim of the class and caption is kept in process pid.
bool ClaimedBy(const QString& cls, const QString& caption, qint64 pid)
{
    return vz::FindWindow(cls, caption).serverName.startsWith(QStringLiteral("/proc/%1/fd/").arg(pid));
}

// Started together after another user took all 16,384 places: Wardel, two
// Fans and Vizirad, then a second Vizirad and a second Wardel. Vizirad runs as the main copy
// and the second as its viewer copy; a Fan is found where Vizirad looks for
// one (Fan has no single instance of its own: both run); Wardel finds
// Vizirad and restarts it once it is gone, and a second Wardel ends; the reason, with whose entries
// hold the places and the way out, is in Vizirad's journal and Fan's output.
TEST(ProgramStartupClaims, AnotherUserHoldingEveryPlaceSplitsNoProgramOfTheUser)
{
    if (const QString why = vz::testsupport::WhyNoOtherUser(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    for (const QString& program : {kVizirad, kFan, kWardel}) {
        if (!QFile::exists(program))
            GTEST_SKIP() << "needs " << program.toStdString() << " built";
    }
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray temp = QFile::encodeName(base.filePath(QStringLiteral("temp")));
    ASSERT_TRUE(vz::testsupport::MakeSharedTemp(QFile::encodeName(base.path()), temp));
    ASSERT_EQ(vz::testsupport::TakeEveryPlaceAsAnotherUser(temp), 0) << "the other user took no places";
    // A home others may change serves no claims.
    const QByteArray home = QFile::encodeName(base.filePath(QStringLiteral("home")));
    ASSERT_EQ(::mkdir(home.constData(), 0777), 0);
    ASSERT_EQ(::chmod(home.constData(), 0777), 0);
    QTemporaryDir programHome;
    ASSERT_TRUE(programHome.isValid());
    // This test looks for the claims in the programs' surroundings.
    vz::testsupport::EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
    vz::testsupport::EnvGuard homeEnv("HOME", home);
    vz::testsupport::EnvGuard tempEnv("TMPDIR", temp);
    QString why;
    ASSERT_TRUE(vz::UserRuntimeDir(&why).isEmpty()) << "a folder serves after all";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VIZIRAD_HOME"), programHome.path());
    env.insert(QStringLiteral("VIZIRAD_SYSDIR"), programHome.path());
    const QByteArray mark = "VIZIRAD_HOME=" + QFile::encodeName(programHome.path());
    QProcess watch, fan1, fan2, main, viewer;
    const std::pair<const char*, QProcess*> programs[] = {
        {"Wardel", &watch}, {"first Fan", &fan1}, {"second Fan", &fan2}, {"Vizirad", &main}, {"second Vizirad", &viewer}};
    const auto start = [&](QProcess& p, const QString& program, const QStringList& arguments) {
        p.setProcessEnvironment(env);
        p.start(program, arguments);
    };
    const auto end = qScopeGuard([&] {
        for (const auto& [name, p] : programs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(30000);
            }
        }
        // A Vizirad the watch started goes with them.
        vz::testsupport::KillMarkedProcesses(mark);
        vz::testsupport::TakeBackPlaces(temp);
        if (::testing::Test::HasFailure()) {
            QFile load(QStringLiteral("/proc/loadavg"));
            std::cerr << "load average: " << (load.open(QIODevice::ReadOnly) ? load.readAll().trimmed().toStdString() : "?")
                      << "\n";
            for (const auto& [name, p] : programs)
                std::cerr << "--- " << name << " (exit status " << p->exitStatus() << ", code " << p->exitCode()
                          << "):\n" << p->readAll().toStdString() << p->readAllStandardError().toStdString();
        }
    });
    start(watch, kWardel, {kVizirad});
    start(fan1, kFan, {});
    start(fan2, kFan, {});
    start(main, kVizirad, {});
    for (const auto& [name, p] : programs) {
        if (p != &viewer) {
            ASSERT_TRUE(p->waitForStarted(60000)) << name;
        }
    }
    // The main copy's link window, the watch and a Fan, each found by the
    // look the programs make.
    ASSERT_TRUE(vz::testsupport::WaitLong([&] {
        return ClaimedBy(QStringLiteral("TFPort"), QStringLiteral("RS485 - Ethernet"), main.processId());
    })) << "Vizirad's main copy is not found";
    EXPECT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFMain")); }))
        << "Wardel's watch would find no Vizirad";
    EXPECT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFWardel")); }))
        << "Vizirad would start another Wardel";
    EXPECT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFanForm")); }))
        << "Vizirad would start another Fan";

    // The second Vizirad is a viewer copy.
    start(viewer, kVizirad, {});
    ASSERT_TRUE(viewer.waitForStarted(60000));
    ASSERT_TRUE(vz::testsupport::WaitLong([&] {
        return ClaimedBy(QStringLiteral("TFPort"), QStringLiteral("RS485 - Ethernet-2"), viewer.processId());
    })) << "the second Vizirad is no viewer copy";
    EXPECT_TRUE(ClaimedBy(QStringLiteral("TFPort"), QStringLiteral("RS485 - Ethernet"), main.processId()));
    EXPECT_EQ(Running(mark, QStringLiteral("Vizirad")), 2);
    EXPECT_EQ(Running(mark, QStringLiteral("Wardel")), 1);
    EXPECT_EQ(Running(mark, QStringLiteral("Fan")), 2);

    // A second Wardel finds the first, which no message reaches, and ends.
    QProcess secondWatch;
    secondWatch.setProcessEnvironment(env);
    secondWatch.start(kWardel, {kVizirad});
    ASSERT_TRUE(secondWatch.waitForStarted(60000));
    const bool secondEnded = vz::testsupport::WaitLong([&] { return secondWatch.state() == QProcess::NotRunning; });
    if (!secondEnded) {
        secondWatch.kill();
        secondWatch.waitForFinished();
    }
    EXPECT_TRUE(secondEnded) << "a second Wardel kept running";
    EXPECT_EQ(secondWatch.exitCode(), 0) << secondWatch.readAllStandardError().toStdString();
    EXPECT_EQ(watch.state(), QProcess::Running);

    // The reason and the way out, in Vizirad's journal.
    EXPECT_TRUE(vz::testsupport::WaitLong([&] { return SomeFileHolds(programHome.path(), "(uid 65534)"); }))
        << "Vizirad's journal does not say why";

    // Vizirad gone, the watch starts it again.
    for (QProcess* p : {&viewer, &main}) {
        p->kill();
        ASSERT_TRUE(p->waitForFinished(60000));
    }
    EXPECT_TRUE(vz::testsupport::WaitUntil(
        [&] { return Running(mark, QStringLiteral("Vizirad")) == 1 && vz::WindowExists(QStringLiteral("TFMain")); },
        240000))
        << "Wardel did not start Vizirad again";

    // Fan's output says why, with the way out.
    for (QProcess* p : {&fan1, &fan2}) {
        ::kill(pid_t(p->processId()), SIGTERM);
        ASSERT_TRUE(p->waitForFinished(60000));
        const QByteArray said = p->readAllStandardError();
        for (const char* part : {"(uid 65534)", "XDG_RUNTIME_DIR"})
            EXPECT_TRUE(said.contains(part)) << part << " not in: " << said.toStdString();
    }
}

} // namespace
