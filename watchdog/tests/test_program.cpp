// The built program: the end of the session ends it and removes its claim;
// started a second time, it shows the running Wardel's window (or says why
// it cannot) and ends;
// started together with Vizirad, each finds the other.
#include "platform/presence/presence.h"
#include "testsupport/test_util.h"
#include "testsupport/foreign_claims.h"
#include "testsupport/foreign_lock.h"
#include "testsupport/held_disk.h"
#include "testsupport/marked_processes.h"
#include "testsupport/signal_close.h"
#include "testsupport/started_programs.h"
#include "watchdog/tests/wardel_test_util.h"
#include "watchdog/wardel_form.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <optional>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(WardelProgram, EndOfSessionRemovesTheClaim)
{
    // The watched program does not exist: a tick that comes early starts nothing.
    vz::testsupport::ExpectClaimGoesWithSignal(QStringLiteral(VZ_BINARY_DIR "/bin/Wardel"),
                                               {QStringLiteral("/nonexistent/Vizirad")},
                                               QStringLiteral("TFWardel"));
}

// A start at the beginning of a session whose disk is busy for seconds with
// others' writes (held here from before the start until after the end):
// Wardel's claim is taken under a lock that writes nothing, so the window
// is claimed while the disk is held, and the end of the session ends it
// then; no wait for the disk is for the claim's lock. So in the session's
// folder (in memory, as a rule) and in the one made in the home (on disk).
TEST(WardelProgram, ItsClaimWaitsForNoDisk)
{
    const QString program = QStringLiteral(VZ_BINARY_DIR "/bin/Wardel");
    for (const QString& needed : {program, vz::testsupport::HeldDisk::Library()}) {
        if (!QFile::exists(needed))
            GTEST_SKIP() << "needs " << needed.toStdString() << " built";
    }
    for (const bool session : {true, false}) {
        SCOPED_TRACE(session ? "in the session folder" : "in the folder made in the home");
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString run = root.filePath(QStringLiteral("run"));
        const QString home = root.filePath(QStringLiteral("home"));
        for (const QString& dir : {run, home})
            ASSERT_EQ(::mkdir(QFile::encodeName(dir).constData(), 0700), 0);
        vz::testsupport::EnvGuard runtime("XDG_RUNTIME_DIR", session ? QFile::encodeName(run) : QByteArray());
        vz::testsupport::EnvGuard homeEnv("HOME", QFile::encodeName(home));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VIZIRAD_HOME"), home);
        vz::testsupport::HeldDisk disk;
        disk.PreloadInto(env);
        ASSERT_TRUE(disk.Hold());
        vz::testsupport::StartedPrograms programs;
        QProcess& wardel = programs.Add(QStringLiteral("Wardel"));
        wardel.setProcessEnvironment(env);
        wardel.start(program, {QStringLiteral("/nonexistent/Vizirad")});
        ASSERT_TRUE(wardel.waitForStarted(vz::testsupport::CaseLeftMs()));
        const auto round = disk.ClaimThenStop(
            programs, wardel, [] { return vz::WindowExists(QStringLiteral("TFWardel")); }, 6);
        const QString folder = QFileInfo(vz::UserRuntimeDir()).canonicalFilePath();
        ASSERT_TRUE(round.ended) << vz::testsupport::HowEnded(wardel);
        const QStringList& waited = round.waited;
        EXPECT_TRUE(round.claimed) << "no claim while the disk was held; waited for: "
                                 << waited.join(u' ').toStdString();
        EXPECT_TRUE(round.endedWhileHeld) << "the stop waited for the disk: " << waited.join(u' ').toStdString();
        EXPECT_FALSE(folder.isEmpty());
        if (session) {
            EXPECT_EQ(folder, QFileInfo(run).canonicalFilePath());
        } else {
            EXPECT_TRUE(folder.startsWith(QFileInfo(home).canonicalFilePath() + u'/')) << folder.toStdString();
        }
        const QString lock = folder + QStringLiteral("/vzp-%1-TFWardel.lock").arg(::geteuid());
        EXPECT_FALSE(waited.contains(lock)) << "the claim's lock waited for the disk: "
                                            << waited.join(u' ').toStdString();
    }
}

// Wardel's window, hidden by "Hide" or by the window's close where no tray
// shows it, comes back when Wardel is started again; the second one ends
// and leaves no claim of its own. So also where no folder serves and the
// running Wardel keeps its claim in itself.
TEST(WardelProgram, SecondStartShowsTheRunningWindow)
{
    const QString program = QStringLiteral(VZ_BINARY_DIR "/bin/Wardel");
    if (!QFile::exists(program))
        GTEST_SKIP() << "needs " << program.toStdString() << " built";
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "in a folder" : "kept in the program");
        vz::wardel::test::PrivatePresence claims;   // the child inherits the folder
        // Where none serves: no session folder, a home and a temporary
        // folder others may change.
        QTemporaryDir open;
        ASSERT_TRUE(open.isValid());
        ASSERT_TRUE(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
        std::optional<vz::testsupport::EnvGuard> runtime, homeEnv, tempEnv;
        if (!folder) {
            runtime.emplace("XDG_RUNTIME_DIR", QByteArray());
            homeEnv.emplace("HOME", QFile::encodeName(open.path()));
            tempEnv.emplace("TMPDIR", QFile::encodeName(open.path()));
            ASSERT_TRUE(vz::UserRuntimeDir().isEmpty()) << "a folder serves after all";
        }
        QTemporaryDir home;
        vz::wardel::test::FakeBus bus;
        vz::wardel::TFWardel::Options o;
        o.argument = QStringLiteral("/nonexistent/Vizirad");
        o.programDir = home.path();
        o.probe = [] { return true; };
        o.starter = [](const QString&) { return false; };
        o.hid = bus.Backend();
        o.deviceWatchMs = 3600000;
        vz::wardel::TFWardel running(std::move(o));
        EXPECT_FALSE(running.isVisible());   // it starts in the tray, or without one hidden

        const auto claimFiles = [&] {
            return QDir(claims.Path()).entryList(QDir::System | QDir::Files | QDir::Hidden).filter(QStringLiteral("vzp-"));
        };
        const QStringList before = claimFiles();
        for (const bool byClose : {false, true}) {
            SCOPED_TRACE(byClose ? "closed" : "hidden");
            running.ShowFromTray();
            ASSERT_TRUE(vz::wardel::test::WaitUntil([&] { return running.isVisible(); }));
            if (byClose)
                running.close();
            else
                running.Button1Click();
            ASSERT_FALSE(running.isVisible());

            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            if (folder)
                env.insert(QStringLiteral("XDG_RUNTIME_DIR"), claims.Path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("VIZIRAD_HOME"), home.path());
            vz::testsupport::StartedPrograms programs;
            QProcess& second = programs.Add(QStringLiteral("Wardel (second)"));
            second.setProcessEnvironment(env);
            second.start(program, {QStringLiteral("/nonexistent/Vizirad")});
            ASSERT_TRUE(second.waitForStarted(vz::testsupport::CaseLeftMs()));
            // The running one answers from its event loop.
            // Four rounds, each with two waits.
            if (!vz::testsupport::WaitUntil([&] { return second.state() == QProcess::NotRunning; },
                                            vz::testsupport::CaseShareMs(8)))
                FAIL() << "the second Wardel kept running";
            EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(second.exitCode(), 0);
            EXPECT_TRUE(vz::wardel::test::WaitUntil([&] { return running.isVisible(); }, vz::testsupport::CaseShareMs(8)))
                << "the running Wardel's window did not come back";
            EXPECT_EQ(claimFiles(), before);
        }
    }
}

// Wardel and Vizirad started together where no session folder serves (an
// autostart after a boot, or a cleaned temporary folder), while another
// local user holds the temporary folder's lock and has planted folders under
// this user's names: both claim in one folder, so that Wardel's watch finds
// Vizirad (the look it makes is made here from outside, in the same
// surroundings) and a second Wardel finds the first and ends.
TEST(WardelProgram, StartedTogetherWithViziradBothClaimInOneFolderWhateverAnotherUserHolds)
{
    const QString wardel = QStringLiteral(VZ_BINARY_DIR "/bin/Wardel");
    const QString vizirad = QStringLiteral(VZ_BINARY_DIR "/bin/Vizirad");
    for (const QString& program : {wardel, vizirad}) {
        if (!QFile::exists(program))
            GTEST_SKIP() << "needs " << program.toStdString() << " built";
    }
    constexpr uid_t kOther = 65534;
    const bool root = ::geteuid() == 0;
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_TRUE(QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther));
    const QString temp = base.filePath(QStringLiteral("temp"));
    const QByteArray tempPath = QFile::encodeName(temp);
    ASSERT_EQ(::mkdir(tempPath.constData(), 01777), 0);
    ASSERT_EQ(::chmod(tempPath.constData(), 01777), 0);
    // A home others may change serves no claims: the temporary folder does.
    const QString openHome = base.filePath(QStringLiteral("home"));
    ASSERT_EQ(::mkdir(QFile::encodeName(openHome).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(openHome).constData(), 0777), 0);
    const QByteArray prefix = "vizirad-run-" + QByteArray::number(::geteuid()) + '-';
    // Another user's decoys at the first places; made by this user they
    // would be folders of its own, so only root plants them.
    for (int i = 0; i < (root ? 200 : 0); ++i) {
        const QByteArray decoy = tempPath + '/' + prefix + QByteArray::number(i);
        ASSERT_EQ(::mkdir(decoy.constData(), 0700), 0);
        ASSERT_EQ(::chown(decoy.constData(), kOther, kOther), 0);
    }
    vz::testsupport::ForeignLockHolder lock(tempPath, kOther);
    ASSERT_TRUE(lock.Locked());

    QTemporaryDir programHome;
    ASSERT_TRUE(programHome.isValid());
    vz::testsupport::EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
    vz::testsupport::EnvGuard homeEnv("HOME", QFile::encodeName(openHome));
    vz::testsupport::EnvGuard tempEnv("TMPDIR", tempPath);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VIZIRAD_HOME"), programHome.path());
    env.insert(QStringLiteral("VIZIRAD_SYSDIR"), programHome.path());
    const auto start = [&](QProcess& p, const QString& program, const QStringList& arguments) {
        p.setProcessEnvironment(env);
        p.start(program, arguments);
    };
    vz::testsupport::StartedPrograms programs;
    QProcess& watch = programs.Add(QStringLiteral("Wardel"));
    QProcess& main = programs.Add(QStringLiteral("Vizirad"));
    const auto end = qScopeGuard([&] {
        programs.End();
        // A Vizirad the watch started (it found none) goes with them.
        vz::testsupport::KillMarkedProcesses("VIZIRAD_HOME=" + QFile::encodeName(programHome.path()));
    });
    start(watch, wardel, {vizirad});
    start(main, vizirad, {});
    ASSERT_TRUE(watch.waitForStarted(vz::testsupport::CaseLeftMs()));
    ASSERT_TRUE(main.waitForStarted(vz::testsupport::CaseLeftMs()));
    EXPECT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFWardel")); }))
        << "no Wardel claim found";
    EXPECT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFMain")); }))
        << "Wardel's watch would find no Vizirad";
    QStringList own;
    for (const QString& name : QDir(temp).entryList({QString::fromLatin1(prefix) + u'*'}, QDir::Dirs | QDir::NoSymLinks)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(temp + u'/' + name).constData(), &st) == 0 && st.st_uid == ::geteuid())
            own << name;
    }
    EXPECT_EQ(own.size(), 1) << own.join(u' ').toStdString();

    QProcess& second = programs.Add(QStringLiteral("Wardel (second)"));
    start(second, wardel, {vizirad});
    ASSERT_TRUE(second.waitForStarted(vz::testsupport::CaseLeftMs()));
    EXPECT_TRUE(vz::testsupport::WaitLong([&] { return second.state() == QProcess::NotRunning; }))
        << "a second Wardel kept running";
    EXPECT_EQ(main.state(), QProcess::Running);
    EXPECT_EQ(watch.state(), QProcess::Running);
}

namespace {

// A memory file named as this user's Wardel claim kept in a program, older
// than any other, whose door is `door`: a running Wardel that no request
// reaches. Named after a claim made here and given up at once.
int UnreachableWardelClaim(const QByteArray& door)
{
    QByteArray name;
    {
        vz::WindowPresence probe(QStringLiteral("TFWardel"), QString::fromLatin1(vz::wardel::kTitle));
        if (!probe.Claim() || probe.Notice().isEmpty())
            return -1;
        for (const QString& fd :
             QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            const QByteArray shown = vz::testsupport::MemoryFileNameAt("/proc/self/fd/" + fd.toLatin1());
            if (shown.startsWith("vzp-claim-") && shown.contains("-TFWardel-"))
                name = shown;
        }
    }
    QByteArrayList parts = name.split('-');
    if (parts.size() != 7)
        return -1;
    parts[5] = "1";   // the stamp: before any claim
    parts[6] = door;
    return ::memfd_create(parts.join('-').constData(), MFD_CLOEXEC);
}

} // namespace

// A second Wardel whose request to show the running one's window reaches
// nobody (the running one's door takes no connection, or it has none) says
// so in a box, which it ends with, not on the standard error alone.
// The second start's box waits for no answer at the end of the session:
// the stop signal ends that Wardel with its box up.
TEST(WardelProgram, SecondStartsBoxEndsWithTheStopSignal)
{
    vz::testsupport::NoPrivateFolder none;
    ASSERT_TRUE(vz::UserRuntimeDir().isEmpty()) << "a folder serves after all";
    const int held = UnreachableWardelClaim(QByteArray("5eed0000dead"));
    ASSERT_GE(held, 0);
    const auto release = qScopeGuard([held] { ::close(held); });
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VIZIRAD_HOME"), home.path());
    vz::testsupport::StartedPrograms programs;
    QProcess& second = programs.Add(QStringLiteral("Wardel (second)"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(VZ_BINARY_DIR "/bin/Wardel"), {QStringLiteral("/nonexistent/Vizirad")});
    ASSERT_TRUE(second.waitForStarted(vz::testsupport::CaseLeftMs()));
    // Its line comes just before the box.
    ASSERT_TRUE(vz::testsupport::WaitUntil(
        [&] { return programs.Errors(second).contains("its window cannot be shown from here"); },
        vz::testsupport::CaseShareMs(3)))
        << programs.Errors(second).constData();
    vz::testsupport::WaitUntil([] { return false; }, 300); // the box is up
    ASSERT_EQ(second.state(), QProcess::Running) << "ended without its box";
    ::kill(pid_t(second.processId()), SIGTERM);
    EXPECT_TRUE(vz::testsupport::WaitUntil([&] { return second.state() == QProcess::NotRunning; },
                                           vz::testsupport::CaseShareMs(3)))
        << "the box kept the second Wardel after the stop signal";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
}

TEST(WardelProgram, SecondStartThatCannotReachTheRunningOneSaysSoInABox)
{
    vz::testsupport::NoPrivateFolder none;
    ASSERT_TRUE(vz::UserRuntimeDir().isEmpty()) << "a folder serves after all";
    for (const QByteArray& door : {QByteArray("5eed0000dead"), QByteArray("0")}) {
        SCOPED_TRACE(door.constData());
        const int held = UnreachableWardelClaim(door);
        ASSERT_GE(held, 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        bool another = false;
        std::shared_ptr<vz::WindowPresence> claim = vz::wardel::ClaimWardel(&another);
        ASSERT_TRUE(another) << "the held claim was not found first";
        claim.reset();

        QString told;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    told = box->text();
                    box->accept();
                }
            }
        });
        look.start(20);
        EXPECT_EQ(vz::wardel::ShowRunningWardelOrTell(), 1);
        look.stop();
        EXPECT_TRUE(told.contains(QStringLiteral("Another Wardel observer of this user runs, but its window could "
                                                 "not be shown")))
            << "nothing said where the operator sees it: " << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("process %1").arg(::getpid()))) << told.toStdString();
    }
}
