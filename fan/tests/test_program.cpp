// The built program: the end of the session ends it and removes its claim,
// and its tables stay in its program folder whatever folder it started in.
#include "testsupport/signal_close.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

const QString kFan = QStringLiteral(VZ_BINARY_DIR "/bin/Fan");

TEST(FanProgram, EndOfSessionRemovesTheClaim)
{
    vz::testsupport::ExpectClaimGoesWithSignal(kFan, {}, QStringLiteral("TFanForm"));
}

// A program folder (with its "sys" folder) and a folder to start Fan from,
// both of the test's own, and the environment Fan runs in.
class FanProgramFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(kFan))
            GTEST_SKIP() << "needs " << kFan.toStdString() << " built";
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(program) && QDir().mkpath(start) && QDir().mkpath(program + QStringLiteral("/sys")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), claims.Path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VIZIRAD_SYSDIR"), program + QStringLiteral("/sys"));
    }

    // Runs Fan from the start folder with its home in `home` until its
    // window is claimed, then ends it as the end of the session does. Its
    // error output goes to `err`, else to the test's.
    void RunFrom(const QString& home, QByteArray* err = nullptr)
    {
        env.insert(QStringLiteral("VIZIRAD_HOME"), home);
        QProcess fan;
        fan.setProcessEnvironment(env);
        fan.setWorkingDirectory(start);
        if (!err)
            fan.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fan.start(kFan, {});
        ASSERT_TRUE(fan.waitForStarted(30000));
        ASSERT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFanForm")); }));
        ::kill(static_cast<pid_t>(fan.processId()), SIGTERM);
        ASSERT_TRUE(fan.waitForFinished(60000));
        if (err)
            *err = fan.readAllStandardError();
    }

    vz::testsupport::PrivatePresence claims;
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("program"));
    const QString start = root.filePath(QStringLiteral("start"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(FanProgramFolders, KeepsItsTablesInItsProgramFolderNotWhereItStarted)
{
    // The end of the session saves the tables as a close does.
    ASSERT_NO_FATAL_FAILURE(RunFrom(program));
    EXPECT_TRUE(QFile::exists(program + QStringLiteral("/Fan.tbl")));
    EXPECT_TRUE(QFile::exists(program + QStringLiteral("/Line.tbl")));
    EXPECT_EQ(QDir(start).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// The user's tables in the folder Fan was started from, where the program
// folder has none, are the ones it reads: taken into the program folder.
TEST_F(FanProgramFolders, TablesOfTheStartFolderAreTakenIntoTheProgramFolder)
{
    // A note in the fan table the user saved there, in the tables' own form.
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(RunFrom(start, &err));  // its tables, saved in the start folder
    ASSERT_TRUE(QFile::exists(start + QStringLiteral("/Fan.tbl")));
    QFile table(start + QStringLiteral("/Fan.tbl"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QByteArray kept = table.readAll();
    table.close();

    ASSERT_NO_FATAL_FAILURE(RunFrom(program, &err));
    EXPECT_TRUE(err.contains("taken from")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(start + QStringLiteral("/Fan.tbl")));
    EXPECT_FALSE(QFile::exists(start + QStringLiteral("/Line.tbl")));
    QFile moved(program + QStringLiteral("/Fan.tbl"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), kept);
    EXPECT_TRUE(QFile::exists(program + QStringLiteral("/Line.tbl")));
    // Said once: the next start finds them in the program folder.
    ASSERT_NO_FATAL_FAILURE(RunFrom(program, &err));
    EXPECT_FALSE(err.contains("taken from")) << err.toStdString();
}

} // namespace
