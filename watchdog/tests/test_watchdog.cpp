// The watch over Vizirad: status changes, log lines, balloons and starts.
#include "watchdog/watchdog.h"
#include "watchdog/tests/wardel_test_util.h"

#include "platform/presence/presence.h"
#include "platform/text/datetime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include <sys/stat.h>

using namespace vz;
using namespace vz::wardel;

namespace {

// The fixture puts lambdas in place of the real window probe and program starter, so a test
// decides through windowThere, startWorks and throwOnStart what the watchdog meets. A test makes
// one with Make, runs Create and then calls Tick by hand, with no timer. The attempted commands
// and the balloons collect in the fixture, and the log and status are read from the watchdog
// itself.
class WatchTest : public ::testing::Test {
protected:
    std::unique_ptr<Watchdog> Make(const QString& argument)
    {
        // The lambdas hold the fixture's this and read the flags at each call, so a flag changed
        // between two ticks acts on a watchdog already made. The watchdog must not outlive the
        // fixture.
        auto w = std::make_unique<Watchdog>(
            argument, [this] { return windowThere; },
            [this](const QString& command) {
                // Recorded before the throw, so an attempt that fails is listed too.
                started << command;
                if (throwOnStart)
                    throw std::runtime_error("cannot start");
                return startWorks;
            });
        w->OnBalloon = [this](const Balloon& b) { balloons.push_back(b); };
        return w;
    }
    bool EndsWith(const QString& line, const char* text) { return line.endsWith(QLatin1String(text)); }

    // Must stay declared before scoped, which is built from it: members are made in this order and
    // destroyed in reverse.
    FixedClock clock{EncodeDateTime(2024, 3, 1, 10, 20, 30)};
    ScopedClock scoped{clock};
    bool windowThere = false;
    bool startWorks = true;
    bool throwOnStart = false;
    QStringList started;
    std::vector<Balloon> balloons;
};

TEST_F(WatchTest, StartIsLoggedOnceWithTheArgument)
{
    auto w = Make("/opt/vz/Vizirad");
    QStringList lines;
    QString hint;
    // The callbacks are set before Create, because Create itself writes the first line and sets
    // the hint.
    w->OnLog = [&](const QString& l) { lines << l; };
    w->OnHint = [&](const QString& h) { hint = h; };
    w->Create();
    ASSERT_EQ(w->Log().size(), 1);
    EXPECT_EQ(w->Log()[0], "01.03.2024 10:20:30 -> [/opt/vz/Vizirad] Observer started");
    EXPECT_EQ(lines, w->Log());
    EXPECT_EQ(hint, "Wardel observer > Observer started");
    EXPECT_EQ(w->TrayHint(), hint);
}

TEST_F(WatchTest, RunningVizirad)
{
    windowThere = true;
    auto w = Make("/opt/vz/Vizirad");
    w->Create();
    // A TDateTime counts in days, so 1/1440 is one minute: 10:20:30 becomes 10:21:30 in the second
    // log line.
    clock.Advance(1.0 / 1440);
    w->Tick();
    // Further ticks with the same status add nothing, so three ticks leave one new line.
    w->Tick();
    w->Tick();
    ASSERT_EQ(w->Log().size(), 2);
    EXPECT_EQ(w->Log()[1], "01.03.2024 10:21:30 -> [/opt/vz/Vizirad] Vizirad active");
    EXPECT_TRUE(balloons.empty());
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(w->TrayHint(), "Wardel observer > Vizirad active");
}

TEST_F(WatchTest, MissingViziradIsRestarted)
{
    auto w = Make("/opt/vz/Vizirad");
    w->Create();
    // One tick without a window does the whole sequence: the error balloon, the start, then the
    // balloon for the restored program. The log takes the status at the end of the tick, so "not
    // detected" shows in a balloon but gets no line.
    w->Tick();
    EXPECT_EQ(started, QStringList{"/opt/vz/Vizirad"});
    ASSERT_EQ(balloons.size(), 2u);
    EXPECT_EQ(balloons[0].title, "Attention");
    EXPECT_EQ(balloons[0].text, "Vizirad not detected");
    EXPECT_EQ(balloons[0].icon, BalloonIcon::Error);
    EXPECT_EQ(balloons[0].timeoutMs, 30000);
    EXPECT_EQ(balloons[1].text, "Vizirad restored");
    EXPECT_EQ(balloons[1].icon, BalloonIcon::Warning);
    EXPECT_EQ(w->Status, kRestored);
    ASSERT_EQ(w->Log().size(), 2);
    EXPECT_TRUE(EndsWith(w->Log()[1], "] Vizirad restored"));

    // The window's appearance changes the status from kRestored to active, which gives the third
    // line.
    windowThere = true;
    w->Tick();
    ASSERT_EQ(w->Log().size(), 3);
    EXPECT_TRUE(EndsWith(w->Log()[2], "] Vizirad active"));
    for (const QString& l : w->Log())
        EXPECT_FALSE(l.endsWith("Vizirad not detected"));
}

TEST_F(WatchTest, SlowViziradIsStartedAgainWithoutANewLogLine)
{
    auto w = Make("/opt/vz/Vizirad");
    w->Create();
    w->Tick();
    // The window is still missing, so the start is tried again. The status was kRestored already,
    // and a line needs a change of status: two starts, but two lines with the one from Create.
    w->Tick();
    EXPECT_EQ(started.size(), 2);
    EXPECT_EQ(w->Log().size(), 2);
}

TEST_F(WatchTest, FailingStartWarnsEveryTickAndLogsOnce)
{
    // A starter that returns false and one that throws must end alike: the exception stays inside
    // Tick, and the status is kNotDetected.
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "fails");
        // The balloons belong to the fixture and would otherwise add up over both rounds; the log
        // starts anew with each watchdog.
        balloons.clear();
        startWorks = false;
        throwOnStart = throws;
        auto w = Make("/nowhere/Vizirad");
        w->Create();
        for (int i = 0; i < 3; ++i)
            w->Tick();
        EXPECT_EQ(balloons.size(), 3u);
        for (const Balloon& b : balloons)
            EXPECT_EQ(b.text, "Vizirad not detected");
        ASSERT_EQ(w->Log().size(), 2);
        EXPECT_TRUE(EndsWith(w->Log()[1], "] Vizirad not detected"));
        EXPECT_EQ(w->Status, kNotDetected);
    }
}

TEST_F(WatchTest, WithoutArgumentTheBracketsAreEmptyAndTheDefaultStarts)
{
    auto w = Make(QString());
    w->Create();
    w->Tick();
    // The default replaces the empty argument in the command alone; the log line keeps the
    // argument as given.
    EXPECT_EQ(w->Command(), "Vizirad.exe");
    EXPECT_EQ(started, QStringList{"Vizirad.exe"});
    EXPECT_EQ(w->Log()[0], "01.03.2024 10:20:30 -> [] Observer started");
}

TEST(WatchProbe, FindsTheMainWindowByItsClass)
{
    test::PrivatePresence isolated;
    EXPECT_FALSE(WatchedWindowExists());
    {
        // The caption is arbitrary, since the class name decides. The claim goes with this object
        // at the end of the block, which the last check relies on.
        WindowPresence main(QStringLiteral("TFMain"), QStringLiteral("Vizirad - any caption"));
        ASSERT_TRUE(main.Claim());
        EXPECT_TRUE(WatchedWindowExists());
    }
    EXPECT_FALSE(WatchedWindowExists());
}

TEST_F(WatchTest, WhereNoFolderServesViziradsClaimKeptInItIsWatched)
{
    // The real probes over a claims folder that others may enter, with no
    // home or temporary folder to make one in: Vizirads claim is kept in
    // it, the watch finds it there, and starts one only when it is gone.
    test::PrivatePresence isolated;
    const QByteArray dir = QFile::encodeName(isolated.Path());
    ASSERT_EQ(::chmod(dir.constData(), 0755), 0);
    QTemporaryDir open;
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    // Together with the open temporary folder this leaves no place for a private folder, so Claim
    // takes its fallback, as the notice checked below confirms.
    vz::testsupport::EnvGuard noHome("HOME", QByteArray("/"));
    vz::testsupport::EnvGuard openTemp("TMPDIR", QFile::encodeName(open.path()));
    Watchdog w("/opt/vz/Vizirad", WatchedWindowExists, [this](const QString& c) {
        started << c;
        return true;
    });
    w.Fault = WatchFault;
    w.Create();
    {
        WindowPresence main(QStringLiteral("TFMain"));
        ASSERT_TRUE(main.Claim()) << main.ErrorText().toStdString();
        ASSERT_TRUE(main.Notice().contains("private folder")) << main.Notice().toStdString();
        for (int i = 0; i < 3; ++i)
            w.Tick();
        EXPECT_TRUE(started.isEmpty());
        EXPECT_EQ(w.Status, kActive);
        // A claim kept in the program must not count as a fault, or the watch could not tell a
        // missing Vizirad from one it cannot see.
        EXPECT_TRUE(WatchFault().isEmpty()) << WatchFault().toStdString();
    }
    // The claim ended with the block, so this tick finds no window and starts the program.
    w.Tick();
    EXPECT_EQ(started, QStringList{"/opt/vz/Vizirad"});
    EXPECT_EQ(w.Status, kRestored);
}

TEST_F(WatchTest, NoSecondViziradWhileClaimsCannotBeLookedAt)
{
    // Claims that cannot be looked at (no folder, and no /proc to find the
    // programs' own): the missing window proves nothing, so nothing is
    // started, and the reason is logged once.
    QString fault = QStringLiteral("no private folder for window claims; the programs of this user cannot be looked at");
    Watchdog w("/opt/vz/Vizirad", [] { return false; }, [this](const QString& c) {
        started << c;
        return true;
    });
    // Captured by reference, so that clearing the string further down reaches the watchdog already
    // made.
    w.Fault = [&fault] { return fault; };
    w.Create();
    for (int i = 0; i < 3; ++i)
        w.Tick();
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(w.Log().size(), 2) << w.Log().join('\n').toStdString();  // the fault, once
    EXPECT_TRUE(w.Log()[1].contains("private folder")) << w.Log()[1].toStdString();
    // The fault gets a log line but leaves the status as Create set it.
    EXPECT_EQ(w.Status, kObserverStarted);

    // Once they can be looked at again, a missing window is started.
    fault.clear();
    w.Tick();
    EXPECT_EQ(started, QStringList{"/opt/vz/Vizirad"});
    EXPECT_EQ(w.Status, kRestored);
}

TEST(WatchStart, CommandIsOneProgramWithoutAShell)
{
    QTemporaryDir dir;
    // A name a shell would split and run twice.
    const QString program = dir.filePath("Viz rad;touch hacked");
    // The script writes this file when it runs, so its presence shows that the whole name was
    // taken as one program.
    const QString marker = dir.filePath("ran");
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho ok > '%1'\n").arg(marker).toUtf8());
        // Closed before the start: Linux refuses to execute a file that is still open for writing.
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }
    QString error;
    ASSERT_TRUE(StartWatchedProgram(program, &error)) << error.toStdString();
    // The start does not wait for the script to finish, so the marker may come later.
    EXPECT_TRUE(test::WaitUntil([&] { return QFile::exists(marker); }));
    // A shell would end the command at the semicolon and run "touch hacked", leaving the file in
    // its working folder; both likely folders are looked at.
    EXPECT_FALSE(QFile::exists(dir.filePath("hacked")));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("hacked")));

    EXPECT_FALSE(StartWatchedProgram(dir.filePath("missing"), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
