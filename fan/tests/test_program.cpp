// The built program: the end of the session ends it and removes its claim,
// and its tables stay in its program folder whatever folder it started in.
#include "testsupport/held_disk.h"
#include "testsupport/signal_close.h"
#include "testsupport/started_programs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The cells of a saved fan table that only the user writes (name, line,
// address) and its size; the task and the columns read from the fans
// change as Fan polls.
QByteArrayList UserCells(const QByteArray& table)
{
    QByteArrayList out;
    for (const QByteArray& line : table.split('\n'))
        if (line.startsWith("Size\t") || line.startsWith("Cell\t1\t") || line.startsWith("Cell\t2\t")
            || line.startsWith("Cell\t3\t"))
            out << line;
    return out;
}

const QString kFan = QStringLiteral(VZ_BINARY_DIR "/bin/Fan");

TEST(FanProgram, EndOfSessionRemovesTheClaim)
{
    vz::testsupport::ExpectClaimGoesWithSignal(kFan, {}, QStringLiteral("TFanForm"));
}

// Without a session folder, and with a home other users may change, Fan's
// claim goes to the temporary folder: one another user took the old name
// in first (a folder they keep closed) takes nothing away, and the claim
// goes with the end of the session as ever.
TEST(FanProgram, ClaimsWorkWhereAnotherUserTookTheTemporaryFolderName)
{
    if (!QFile::exists(kFan))
        GTEST_SKIP() << "needs " << kFan.toStdString() << " built";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QByteArray home = QFile::encodeName(root.filePath(QStringLiteral("home")));
    const QByteArray temp = QFile::encodeName(root.filePath(QStringLiteral("temp")));
    const QByteArray program = QFile::encodeName(root.filePath(QStringLiteral("program")));
    for (const QByteArray& dir : {home, temp, program, program + "/sys"})
        ASSERT_EQ(::mkdir(dir.constData(), 0700), 0);
    ASSERT_EQ(::chmod(home.constData(), 0775), 0);
    ASSERT_EQ(::chmod(temp.constData(), 01777), 0);
    const QByteArray taken = temp + "/vizirad-run-" + QByteArray::number(::geteuid());
    ASSERT_EQ(::mkdir(taken.constData(), 0700), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(taken.constData(), 65534, 65534), 0);
    }
    vz::testsupport::EnvGuard run("XDG_RUNTIME_DIR", QByteArray());
    vz::testsupport::EnvGuard homeEnv("HOME", home);
    vz::testsupport::EnvGuard tempEnv("TMPDIR", temp);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VIZIRAD_HOME"), QFile::decodeName(program));
    env.insert(QStringLiteral("VIZIRAD_SYSDIR"), QFile::decodeName(program + "/sys"));
    vz::testsupport::StartedPrograms programs;
    QProcess& fan = programs.Add(QStringLiteral("Fan"));
    fan.setProcessEnvironment(env);
    fan.setWorkingDirectory(QFile::decodeName(program));
    fan.start(kFan, {});
    ASSERT_TRUE(fan.waitForStarted(vz::testsupport::CaseLeftMs()));
    const bool claimed = vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFanForm")); });
    ::kill(static_cast<pid_t>(fan.processId()), SIGTERM);
    ASSERT_TRUE(fan.waitForFinished(vz::testsupport::CaseLeftMs()));
    EXPECT_TRUE(claimed) << "the window was never claimed";
    EXPECT_FALSE(vz::WindowExists(QStringLiteral("TFanForm")));
    const QString dir = vz::UserRuntimeDir();
    EXPECT_TRUE(dir.startsWith(QFile::decodeName(taken) + u'-')) << dir.toStdString();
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
    // error output goes to `err` too.
    void RunFrom(const QString& home, QByteArray* err = nullptr)
    {
        env.insert(QStringLiteral("VIZIRAD_HOME"), home);
        vz::testsupport::StartedPrograms programs;
        QProcess& fan = programs.Add(QStringLiteral("Fan"));
        fan.setProcessEnvironment(env);
        fan.setWorkingDirectory(start);
        fan.start(kFan, {});
        ASSERT_TRUE(fan.waitForStarted(vz::testsupport::CaseLeftMs()));
        ASSERT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFanForm")); }));
        ::kill(static_cast<pid_t>(fan.processId()), SIGTERM);
        ASSERT_TRUE(fan.waitForFinished(vz::testsupport::CaseLeftMs()));
        if (err)
            *err = programs.Errors(fan);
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
// folder has none, are the ones it reads: copied into the program folder,
// the user's files left as they are.
TEST_F(FanProgramFolders, TablesOfTheStartFolderAreCopiedIntoTheProgramFolder)
{
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(RunFrom(start, &err));  // its tables, saved in the start folder
    const QByteArray kept = Bytes(start + QStringLiteral("/Fan.tbl"));
    ASSERT_FALSE(kept.isEmpty());

    ASSERT_NO_FATAL_FAILURE(RunFrom(program, &err));
    EXPECT_TRUE(err.contains("copied from")) << err.toStdString();
    EXPECT_EQ(Bytes(start + QStringLiteral("/Fan.tbl")), kept);
    EXPECT_TRUE(QFile::exists(start + QStringLiteral("/Line.tbl")));
    EXPECT_EQ(UserCells(Bytes(program + QStringLiteral("/Fan.tbl"))), UserCells(kept));
    EXPECT_TRUE(QFile::exists(program + QStringLiteral("/Line.tbl")));
    // Said once: the next start finds them in the program folder.
    ASSERT_NO_FATAL_FAILURE(RunFrom(program, &err));
    EXPECT_FALSE(err.contains("copied from")) << err.toStdString();
    EXPECT_FALSE(err.contains("differ")) << err.toStdString();
}

// A start at the beginning of a session whose disk is busy for seconds with
// others' writes (held here from before the start until after the end):
// the window's claim and the table folder's lock write nothing, so Fan
// claims its window while the disk is held, and the end of the session
// ends it then (its tables saved without waiting for the disk); no wait
// for the disk is for either lock.
TEST_F(FanProgramFolders, ItsLocksWaitForNoDisk)
{
    if (!vz::testsupport::HeldDisk::Built())
        GTEST_SKIP() << "needs " << vz::testsupport::HeldDisk::Library().toStdString() << " built";
    // The user's tables in the start folder, taken into the program folder
    // by an earlier start: a start from there looks at both under the
    // table folder's lock, and copies and writes nothing.
    ASSERT_NO_FATAL_FAILURE(RunFrom(start));
    ASSERT_NO_FATAL_FAILURE(RunFrom(program));
    ASSERT_TRUE(QFile::exists(program + QStringLiteral("/Fan.tbl")));
    const QString claimLock = QFileInfo(claims.Path()).canonicalFilePath()
                              + QStringLiteral("/vzp-%1-TFanForm.lock").arg(::geteuid());
    const QString tableLock = QFileInfo(program).canonicalFilePath() + QStringLiteral("/.Fan.tables.lock");
    struct Case {
        const char* what;
        QString from;        // the folder it starts in
        QStringList locks;   // the locks it takes
    };
    const Case cases[] = {
        {"started in its program folder", program, {claimLock}},
        {"started where the user's tables are", start, {claimLock, tableLock}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment held = env;
        held.insert(QStringLiteral("VIZIRAD_HOME"), program);
        vz::testsupport::HeldDisk disk;
        disk.PreloadInto(held);
        ASSERT_TRUE(disk.Hold());
        vz::testsupport::StartedPrograms programs;
        QProcess& fan = programs.Add(QStringLiteral("Fan"));
        fan.setProcessEnvironment(held);
        fan.setWorkingDirectory(c.from);
        fan.start(kFan, {});
        ASSERT_TRUE(fan.waitForStarted(vz::testsupport::CaseLeftMs()));
        const auto run = disk.ClaimThenStop(
            programs, fan, [] { return vz::WindowExists(QStringLiteral("TFanForm")); }, 8);
        ASSERT_TRUE(run.ended) << vz::testsupport::HowEnded(fan);
        const QStringList& waited = run.waited;
        EXPECT_TRUE(run.claimed) << "no window while the disk was held; waited for: "
                                 << waited.join(u' ').toStdString();
        EXPECT_TRUE(run.endedWhileHeld) << "the stop waited for the disk: " << waited.join(u' ').toStdString();
        for (const QString& lock : c.locks)
            EXPECT_FALSE(waited.contains(lock)) << "a lock waited for the disk: " << waited.join(u' ').toStdString();
        EXPECT_FALSE(QFile::exists(tableLock)) << "the table folder's lock was left behind";
    }
}

// Two Fans started at once from a folder with the user's tables (the
// operator twice, or the operator and Vizirad): both read the tables, the
// program folder gets one copy, the user's file stays.
TEST_F(FanProgramFolders, TwoFansStartedAtOnceKeepTheUsersTables)
{
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(RunFrom(start, &err));
    const QByteArray kept = Bytes(start + QStringLiteral("/Fan.tbl"));
    ASSERT_FALSE(kept.isEmpty());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const char* name : {"/Fan.tbl", "/Line.tbl"})
            QFile::remove(program + QLatin1String(name));
        env.insert(QStringLiteral("VIZIRAD_HOME"), program);
        vz::testsupport::StartedPrograms programs;
        QProcess* fans[2] = {&programs.Add(QStringLiteral("Fan 1")), &programs.Add(QStringLiteral("Fan 2"))};
        for (QProcess* fan : fans) {
            fan->setProcessEnvironment(env);
            fan->setWorkingDirectory(start);
        }
        for (QProcess* fan : fans)
            fan->start(kFan, {});
        for (QProcess* fan : fans)
            ASSERT_TRUE(fan->waitForStarted(vz::testsupport::CaseLeftMs()));
        const auto claimed = [&] {
            return QDir(claims.Path()).entryList({QStringLiteral("vzp-*TFanForm*")}, QDir::System | QDir::Files)
                .filter(QStringLiteral(".lock"))
                .size();
        };
        const auto windows = [&] {
            return QDir(claims.Path()).entryList({QStringLiteral("vzp-*TFanForm*")}, QDir::System | QDir::Files).size()
                   - claimed();
        };
        ASSERT_TRUE(vz::testsupport::WaitLong([&] { return windows() == 2; })) << windows();
        for (QProcess* fan : fans)
            ::kill(static_cast<pid_t>(fan->processId()), SIGTERM);
        for (QProcess* fan : fans)
            ASSERT_TRUE(fan->waitForFinished(vz::testsupport::CaseLeftMs()));
        EXPECT_EQ(Bytes(start + QStringLiteral("/Fan.tbl")), kept);
        EXPECT_EQ(UserCells(Bytes(program + QStringLiteral("/Fan.tbl"))), UserCells(kept));
        EXPECT_TRUE(QFile::exists(start + QStringLiteral("/Line.tbl")));
        EXPECT_TRUE(QFile::exists(program + QStringLiteral("/Line.tbl")));
    }
}

} // namespace
