// Nimbra ended hard in the middle of a download and started again: the
// window in a child process downloads from a local FTP server that holds the
// download after its first piece, and is killed while the server holds it;
// the next start leaves no side file of a download in the cloud
// directory, the local copy is as it was, and the next download brings the
// server's copy.
#include "cloudviewer/ui/nimbra_window.h"

#include "../../core/tests/local_ftp_server.h"
#include "cloudviewer/core/cloud_files.h"
#include "cloudviewer/core/cloud_settings.h"
#include "platform/paths/paths.h"
#include "testsupport/started_programs.h"
#include "testsupport/test_util.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

using namespace vz;
using namespace vz::nimbra;
using vz::nimbra::test::LocalFtpServer;

namespace {

const char kChildHome[] = "NIMBRA_CHILD_HOME";

TmFNimbra::Options OptionsIn(const QString& home)
{
    TmFNimbra::Options o;
    o.programDir = home;
    o.settingsFile = JoinPath(home, "wqx.ini");
    o.startTimers = false;
    return o;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList FilesBelow(const QString& folder)
{
    QStringList names;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();)
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

} // namespace

// The child's part: Nimbra's window with its transfer thread, asked for the
// folder as a click on it asks; prints its log lines until it is killed.
TEST(NimbraChild, DownloadsUntilKilled)
{
    const QString home = qEnvironmentVariable(kChildHome);
    if (home.isEmpty())
        GTEST_SKIP() << "runs only as the child of Restart.KilledMidDownloadLeavesNoSideFileAndLosesNothing";
    TmFNimbra w(OptionsIn(home));
    w.QueueFTPRound(nullptr, w.Viewer().cloudDir, "\\obj", false);
    qsizetype shown = 0;
    for (;;) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        const QStringList& lines = w.Log().Lines();
        for (; shown < lines.size(); ++shown)
            std::printf("%s\n", lines[shown].toUtf8().constData());
        std::fflush(stdout);
        QThread::msleep(10);
    }
}

TEST(Restart, KilledMidDownloadLeavesNoSideFileAndLosesNothing)
{
    vz::testsupport::PrivatePresence claims;   // the child's claims too
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The download stops after its first piece until the hold goes: the
    // kill comes while it is seen in progress, however loaded the machine.
    LocalFtpServer::Options held;
    held.journal = JoinPath(home.path(), "ftp.journal");
    held.hold = JoinPath(home.path(), "hold");
    ASSERT_TRUE(WriteTextLines(held.hold, {"held"}));
    LocalFtpServer server(held);
    ASSERT_TRUE(server.Ok()) << server.Error().toStdString();
    const QString cloud = JoinPath(home.path(), "Cloud");
    const QByteArray serverCopy(64 * 1024, 's');
    {
        QFile f(JoinPath(server.Root(), "obj/big.day"));
        ASSERT_TRUE(QDir().mkpath(JoinPath(server.Root(), "obj")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(serverCopy);
    }
    ASSERT_TRUE(QDir().mkpath(JoinPath(cloud, "obj")));
    ASSERT_TRUE(WriteTextLines(JoinPath(cloud, "obj/big.day"), {"old"}));
    {
        QFile f(JoinPath(cloud, "obj/big.day"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Append));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
    }
    const QByteArray localCopy = ReadFile(JoinPath(cloud, "obj/big.day"));
    CloudSettings settings;
    settings.cloudDirectory = cloud;
    settings.SetLogin(held.user, held.password, server.Host());
    ASSERT_TRUE(SaveCloudSettings(JoinPath(home.path(), "wqx.ini"), settings));

    vz::testsupport::StartedPrograms programs;
    QProcess& child = programs.Add(QStringLiteral("Nimbra"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildHome, home.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=NimbraChild.*"});
    ASSERT_TRUE(child.waitForStarted(20000));
    ASSERT_TRUE(vz::testsupport::WaitLong([&] {
        return ReadFile(held.journal).contains("HELD big.day") || child.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(ReadFile(held.journal).contains("HELD big.day"))
        << vz::testsupport::HowEnded(child) << "\n" << ReadFile(held.journal).toStdString();
    ASSERT_FALSE(programs.Output(child).contains(":Synx:Get:")) << "the download ended before the kill";

    // A download's side file stands between the end of its transfer and its
    // rename; that instant cannot be hit on demand, so one is put here. A
    // second Nimbra started on the same cloud directory meanwhile leaves
    // it: the running one holds the folder.
    const QString side = DownloadSideFile(JoinPath(cloud, "obj/other.day"));
    {
        QFile f(side);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("server's copy of a file that never took its place");
    }
    {
        TmFNimbra::Options second = OptionsIn(home.path());
        second.startTransfer = false;
        TmFNimbra w(second);
        EXPECT_TRUE(QFile::exists(side));
        EXPECT_FALSE(w.Log().Lines().join(u'\n').contains("ApplEvents")) << w.Log().Lines().join(u'\n').toStdString();
    }
    EXPECT_TRUE(QFile::exists(side));

    // The kill leaves the side file behind; the server's later downloads
    // go whole.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(20000));
    ASSERT_TRUE(QFile::remove(held.hold));

    // The next start.
    TmFNimbra::Options options = OptionsIn(home.path());
    TmFNimbra w(options);
    EXPECT_EQ(FilesBelow(JoinPath(cloud, "obj")), QStringList({"big.day"}));
    EXPECT_EQ(ReadFile(JoinPath(cloud, "obj/big.day")), localCopy);
    EXPECT_EQ(ReadFile(JoinPath(server.Root(), "obj/big.day")), serverCopy);

    // The next download brings the server's copy.
    w.QueueFTPRound(nullptr, w.Viewer().cloudDir, "\\obj", false);
    ASSERT_TRUE(vz::testsupport::WaitLong(
        [&] { return w.Log().Lines().join(u'\n').contains(":Synx:Get:\\obj\\big.day"); }))
        << w.Log().Lines().join(u'\n').toStdString();
    EXPECT_EQ(ReadFile(JoinPath(cloud, "obj/big.day")), serverCopy);
    EXPECT_EQ(FilesBelow(JoinPath(cloud, "obj")), QStringList({"big.day"}));
}
