// Where window claims live: only a folder private to this user, never the
// shared temporary folder.
#include "platform/presence/presence.h"
#include "platform/presence/presence_p.h"

#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vz::WindowPresence;
using vz::presence_impl::EscapeNamePart;
using vz::presence_impl::NamePrefix;
using vz::presence_impl::ServerName;

QString UniqueClass(const char* tag)
{
    return QStringLiteral("TFDir%1x%2%3")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate())
        .arg(QLatin1String(tag));
}

using vz::testsupport::EnvGuard;

TEST(PresenceRuntimeDir, PlantedFilesInTheSharedTempFolderDoNotStopAClaim)
{
    vz::testsupport::PrivatePresence privateDir;
    const QString cls = UniqueClass("plant");
    const uint uid = static_cast<uint>(::geteuid());
    // What another account could leave under the old fixed names: folders
    // the operator cannot remove or open as a lock file or a socket.
    const QDir tmp(QDir::tempPath());
    const QString lockName = NamePrefix(uid) + EscapeNamePart(cls) + QStringLiteral(".lock");
    const QString socketName = ServerName(uid, cls, QString(), 0);
    ASSERT_TRUE(tmp.mkdir(lockName));
    ASSERT_TRUE(tmp.mkdir(socketName));

    WindowPresence p(cls);
    EXPECT_TRUE(p.Claim()) << p.ErrorText().toStdString();
    EXPECT_TRUE(p.Ref().serverName.startsWith(privateDir.Path() + QLatin1Char('/')))
        << p.Ref().serverName.toStdString();
    EXPECT_TRUE(vz::WindowExists(cls));
    p.Release();

    tmp.rmdir(lockName);
    tmp.rmdir(socketName);
}

TEST(PresenceRuntimeDir, OnlyAPrivateFolderOfThisUserIsUsed)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString good = base.filePath(QStringLiteral("good"));
    const QString open = base.filePath(QStringLiteral("open"));
    const QString link = base.filePath(QStringLiteral("link"));
    const QString file = base.filePath(QStringLiteral("file"));
    ASSERT_EQ(::mkdir(QFile::encodeName(good).constData(), 0700), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(good, link));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* what;
        QString dir;
        bool usable;
    };
    const Case cases[] = {
        {"private folder", good, true},
        {"folder others may enter", open, false},
        {"link to a private folder", link, false},
        {"plain file", file, false},
        {"relative path", QStringLiteral("good"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvGuard env("XDG_RUNTIME_DIR", QFile::encodeName(c.dir));
        QString why;
        const QString dir = vz::UserRuntimeDir(&why);
        EXPECT_EQ(!dir.isEmpty(), c.usable) << dir.toStdString();
        EXPECT_EQ(why.isEmpty(), c.usable) << why.toStdString();

        // A claim there succeeds or fails with the reason; nothing falls
        // back to a shared folder.
        WindowPresence p(UniqueClass("case"));
        EXPECT_EQ(p.Claim(), c.usable) << p.ErrorText().toStdString();
        if (!c.usable) {
            EXPECT_TRUE(p.ErrorText().contains(QStringLiteral("private folder"))) << p.ErrorText().toStdString();
            EXPECT_FALSE(vz::WindowExists(p.ClassName()));
        }
    }
    // The folder keeps the mode it was given: a wrong mode is refused,
    // not repaired.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(open).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(PresenceRuntimeDir, AnotherUsersFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    QTemporaryDir base;
    const QString theirs = base.filePath(QStringLiteral("theirs"));
    ASSERT_EQ(::mkdir(QFile::encodeName(theirs).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    EnvGuard env("XDG_RUNTIME_DIR", QFile::encodeName(theirs));
    QString why;
    EXPECT_TRUE(vz::UserRuntimeDir(&why).isEmpty());
    EXPECT_TRUE(why.contains(QStringLiteral("another user"))) << why.toStdString();
}

TEST(PresenceRuntimeDir, WithoutASessionFolderOneIsMadeInTheHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EnvGuard noRuntime("XDG_RUNTIME_DIR", QByteArray());
    EnvGuard env("HOME", QFile::encodeName(home.path()));

    const QString expected = home.filePath(QStringLiteral(".cache/vizirad-run"));
    EXPECT_EQ(vz::UserRuntimeDir(), expected);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    WindowPresence p(UniqueClass("home"));
    EXPECT_TRUE(p.Claim()) << p.ErrorText().toStdString();
    EXPECT_TRUE(p.Ref().serverName.startsWith(expected + QLatin1Char('/')));
    p.Release();

    // Made open by someone else: refused, not repaired.
    ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0777), 0);
    QString why;
    EXPECT_TRUE(vz::UserRuntimeDir(&why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
}

}  // namespace
