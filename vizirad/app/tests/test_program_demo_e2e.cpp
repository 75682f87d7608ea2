// The demonstration as a newcomer starts it: the built ViziradDemo serves a
// controller of each family and runs the built Vizirad on a folder of its
// own, which polls and archives them; a stop ends both.
#include "testsupport/test_util.h"

#include <QDirIterator>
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

TEST(Demonstration, PollsEveryFamilyInAFolderOfItsOwnAndStopsWithVizirad)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The operator's own folders are not the demonstration's.
    env.insert(QStringLiteral("VIZIRAD_HOME"), folder.filePath(QStringLiteral("not-this")));
    env.insert(QStringLiteral("VIZIRAD_SYSDIR"), folder.filePath(QStringLiteral("nor-this")));
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(QStringLiteral(VZ_BINARY_DIR "/bin/ViziradDemo"), {QStringLiteral("--folder"), folder.path()});
    ASSERT_TRUE(demo.waitForStarted());

    // The families' blocks reach their archives.
    const QString program = folder.filePath(QStringLiteral("program"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return CountFiles(program, QStringLiteral("*.dcf")) >= 10; },
                                       70000))
        << "archives: " << CountFiles(program, QStringLiteral("*.dcf"));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("not-this"))));

    // A stop asked of the demonstration closes Vizirad, and both end.
    ::kill(pid_t(demo.processId()), SIGTERM);
    EXPECT_TRUE(demo.waitForFinished(30000));
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);
    if (demo.state() != QProcess::NotRunning)
        demo.kill();
}

} // namespace
} // namespace vz
