/*
 * Each signal gets a full round of its own, with a new claims folder, home and child process, so
 * nothing left by one round can satisfy the next. The test and the child share the claims folder,
 * which lets the test see the window's claim and its files from outside. A round first proves that
 * the claim and its files exist, and only then sends the signal and looks for what remains.
 */
#pragma once
// Runs a built companion program until its window is claimed, sends it one
// of the end-of-session signals and checks that it ended by itself and took
// its claim's socket file with it.
#include "platform/presence/presence.h"
#include "testsupport/started_programs.h"
#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace vz::testsupport {

inline void ExpectClaimGoesWithSignal(const QString& program, const QStringList& arguments,
                                      const QString& windowClass)
{
    // The skip, like a failed ASSERT below, returns from this function only; the calling test goes
    // on after it.
    if (!QFile::exists(program))
        GTEST_SKIP() << "needs " << program.toStdString() << " built";
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        PrivatePresence claims;  // the child inherits the folder
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("sys"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), claims.Path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VIZIRAD_HOME"), home.path());
        env.insert(QStringLiteral("VIZIRAD_SYSDIR"), home.filePath(QStringLiteral("sys")));
        env.insert(QStringLiteral("HOME"), home.path());
        // Declared after the folders, so it is destroyed before them on every way out of the
        // round.
        StartedPrograms programs;
        QProcess& child = programs.Add(QFileInfo(program).fileName());
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(home.path());
        child.start(program, arguments);
        ASSERT_TRUE(child.waitForStarted(CaseLeftMs()));
        ASSERT_TRUE(WaitLong([&] { return WindowExists(windowClass); })) << "the window was never claimed";
        // Lists the folder anew at each call; QDir::System is what makes sockets show up.
        const auto sockets = [&] {
            return QDir(claims.Path()).entryList(QDir::System | QDir::Files | QDir::Hidden).filter(QStringLiteral("vzp-"));
        };
        // Without this, a claim that never made a file would pass the check at the end.
        ASSERT_FALSE(sockets().isEmpty());

        ::kill(static_cast<pid_t>(child.processId()), sig);
        if (!child.waitForFinished(CaseLeftMs()))
            FAIL() << "the program did not end on the signal";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit)
            << "ended by the signal itself, not by its own close: " << HowEnded(child);
        // Lock files may stay: with one socket and its lock, 2 names against 1 fails, 1 against 1
        // passes.
        const QStringList left = sockets().filter(QStringLiteral(".lock"), Qt::CaseSensitive);
        EXPECT_EQ(sockets().size(), left.size()) << sockets().join(u' ').toStdString();
        EXPECT_FALSE(WindowExists(windowClass));
    }
}

}  // namespace vz::testsupport
