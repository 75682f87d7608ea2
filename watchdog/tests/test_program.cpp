// The built program: the end of the session ends it and removes its claim;
// started a second time, it shows the running Wardel's window and ends.
#include "platform/presence/presence.h"
#include "testsupport/signal_close.h"
#include "watchdog/tests/wardel_test_util.h"
#include "watchdog/wardel_form.h"

#include <QDir>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(WardelProgram, EndOfSessionRemovesTheClaim)
{
    // The watched program does not exist: a tick that comes early starts nothing.
    vz::testsupport::ExpectClaimGoesWithSignal(QStringLiteral(VZ_BINARY_DIR "/bin/Wardel"),
                                               {QStringLiteral("/nonexistent/Vizirad")},
                                               QStringLiteral("TFWardel"));
}

// Wardel's window, hidden by "Hide" or by the window's close where no tray
// shows it, comes back when Wardel is started again; the second one ends
// and leaves no claim of its own.
TEST(WardelProgram, SecondStartShowsTheRunningWindow)
{
    const QString program = QStringLiteral(VZ_BINARY_DIR "/bin/Wardel");
    if (!QFile::exists(program))
        GTEST_SKIP() << "needs " << program.toStdString() << " built";
    vz::wardel::test::PrivatePresence claims;   // the child inherits the folder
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
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), claims.Path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VIZIRAD_HOME"), home.path());
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(program, {QStringLiteral("/nonexistent/Vizirad")});
        ASSERT_TRUE(second.waitForStarted(30000));
        // The running one answers from its event loop.
        const bool ended = vz::testsupport::WaitLong([&] { return second.state() == QProcess::NotRunning; });
        if (!ended) {
            second.kill();
            second.waitForFinished();
            FAIL() << "the second Wardel kept running";
        }
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(vz::wardel::test::WaitUntil([&] { return running.isVisible(); }))
            << "the running Wardel's window did not come back";
        EXPECT_EQ(claimFiles(), before);
    }
}
