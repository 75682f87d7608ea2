// Finding and starting programs.
#include "platform/presence/presence.h"
#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Writes a one-byte file and then sets owner-only permissions explicitly, so the execute bit does
// not depend on the umask. The result is never run: resolving a name needs only a regular file
// with the right mode.
bool MakeFile(const QString& path, bool executable)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("x");
    f.close();
    return f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       : QFile::ReadOwner | QFile::WriteOwner);
}

// The started program writes in its own time, so this polls every 10 ms for up to 20 seconds. The
// wait ends once the name exists, so the content has to be complete by then. "<no file>" keeps a
// missing file apart from an empty one in a failed comparison.
QByteArray WaitForFile(const QString& path)
{
    QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

using vz::testsupport::EnvGuard;

TEST(PresenceResolveProgram, LooksInTheProgramFolderThenOnThePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + QLatin1Char('/');
    ASSERT_TRUE(MakeFile(d + QStringLiteral("Wardel"), true));
    ASSERT_TRUE(MakeFile(d + QStringLiteral("Fan.exe"), true));
    ASSERT_TRUE(MakeFile(d + QStringLiteral("Notes"), false));
    // Directories normally carry execute bits too, so this entry shows that the mode alone does
    // not make something a program.
    ASSERT_TRUE(QDir(d).mkdir(QStringLiteral("Folder")));

    struct Case {
        QString program;
        QString expected;
    };
    // An empty `expected` means not found. The folder has "Wardel" but no "Wardel.exe", so asking
    // for the latter must drop the suffix; "Fan.exe" exists under its full name and must keep it.
    const Case cases[] = {
        {QStringLiteral("Wardel.exe"), d + QStringLiteral("Wardel")},
        {QStringLiteral("Wardel"), d + QStringLiteral("Wardel")},
        {QStringLiteral("Fan.exe"), d + QStringLiteral("Fan.exe")},
        {d + QStringLiteral("Wardel"), d + QStringLiteral("Wardel")},
        {d + QStringLiteral("Wardel.exe"), d + QStringLiteral("Wardel")}, // a path as the system writes it
        {d + QStringLiteral("Fan.exe"), d + QStringLiteral("Fan.exe")},
        {d + QStringLiteral("Missing.exe"), QString()},
        {QStringLiteral("Notes"), QString()},    // not executable
        {QStringLiteral("Folder"), QString()},   // not a file
        {QStringLiteral("Missing.exe"), QString()},
        {QStringLiteral(".exe"), QString()},
        {QStringLiteral("../Wardel"), QString()},  // names only, no relative paths
        {QStringLiteral("Folder/Wardel"), QString()},
        {QStringLiteral("Folder\\Wardel"), QString()},
        {d + QStringLiteral("Notes"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vz::ResolveProgram(c.program, d), c.expected) << c.program.toStdString();

    // Without a trailing separator on the folder, and from the PATH.
    EXPECT_EQ(vz::ResolveProgram(QStringLiteral("Wardel.exe"), dir.path()), d + QStringLiteral("Wardel"));
    // The folder holds no "sh", so this answer has to come from the PATH. Only absoluteness is
    // checked, because the shell's location differs between systems.
    const QString sh = vz::ResolveProgram(QStringLiteral("sh"), d);
    EXPECT_TRUE(QDir::isAbsolutePath(sh)) << sh.toStdString();
}

TEST(PresenceResolveProgram, ProgramFolderComesFromTheEnvironmentOrTheProgram)
{
    EnvGuard guard("VIZIRAD_HOME");
    qputenv("VIZIRAD_HOME", "/opt/vizirad");
    EXPECT_EQ(vz::DefaultProgramDir(), QStringLiteral("/opt/vizirad/"));
    // With or without a final slash in the variable, the result must end in exactly one.
    qputenv("VIZIRAD_HOME", "/opt/vizirad/");
    EXPECT_EQ(vz::DefaultProgramDir(), QStringLiteral("/opt/vizirad/"));
    qunsetenv("VIZIRAD_HOME");
    EXPECT_EQ(vz::DefaultProgramDir(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

TEST(PresenceStartProgram, ArgumentsArriveAsTheyAreWithoutAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    const QString pwned = dir.filePath(QStringLiteral("pwned"));
    // The first two arguments tell the peer what to do and where to write; the rest are the
    // payload. The empty string is there because a dropped argument would otherwise go unnoticed:
    // it must show up as an empty line.
    const QStringList args = {QStringLiteral("record"),
                              out,
                              QStringLiteral("C:\\Program Files\\Vizirad\\Vizirad.exe"),
                              QStringLiteral("\"quoted\""),
                              QStringLiteral("$(touch %1)").arg(pwned),
                              QStringLiteral("; touch %1").arg(pwned),
                              QStringLiteral("`id`"),
                              QString(),
                              QString::fromUtf8("Смотр 1")};
    const vz::StartResult r = vz::StartProgram(QStringLiteral(VZ_PRESENCE_PEER), args, QString(), dir.path());
    ASSERT_TRUE(r) << r.errorText.toStdString();
    EXPECT_GT(r.pid, 0);

    // The peer records its working directory first, then each payload argument on its own line,
    // hence `mid(2)`.
    QByteArray expected = dir.path().toUtf8() + '\n';
    for (const QString& a : args.mid(2))
        expected += a.toUtf8() + '\n';
    EXPECT_EQ(WaitForFile(out), expected);
    // Checked after the record has arrived: a shell would have run the `$(touch ...)` substitution
    // before starting the peer.
    EXPECT_FALSE(QFileInfo::exists(pwned));
}

TEST(PresenceStartProgram, SiblingIsStartedFromTheProgramFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The link gives the real peer a sibling's name, and the reported program must be the link's
    // path, not its target.
    ASSERT_TRUE(QFile::link(QStringLiteral(VZ_PRESENCE_PEER), dir.filePath(QStringLiteral("Wardel"))));
    const QString out = dir.filePath(QStringLiteral("sibling.txt"));
    const vz::StartResult r =
        vz::StartProgram(QStringLiteral("Wardel.exe"), {QStringLiteral("record"), out, QStringLiteral("x")},
                         dir.path());
    ASSERT_TRUE(r) << r.errorText.toStdString();
    EXPECT_EQ(r.program, dir.filePath(QStringLiteral("Wardel")));
    // No working directory is passed here, so only the end is compared; the leading newline makes
    // "x" a whole line.
    EXPECT_TRUE(WaitForFile(out).endsWith("\nx\n"));
}

TEST(PresenceStartProgram, MissingOrBrokenProgramIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    vz::StartResult r = vz::StartProgram(QStringLiteral("Pantrix.exe"), {}, dir.path());
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("Pantrix.exe"))) << r.errorText.toStdString();

    // Executable by its mode but not a program the system can run.
    const QString broken = dir.filePath(QStringLiteral("Quorrel"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64, '\x7f'));
    // Closed before the start, because Linux refuses to execute a file still open for writing, and
    // that failure would hide the one tested here.
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The name resolves this time, so the failure appears only when the system tries to execute
    // the file, and it must still reach the caller.
    r = vz::StartProgram(QStringLiteral("Quorrel.exe"), {}, dir.path());
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.errorText.isEmpty());
}

}  // namespace
