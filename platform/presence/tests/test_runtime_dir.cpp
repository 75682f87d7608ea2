// Where window claims live: only a folder private to this user, never the
// shared temporary folder.
#include "platform/presence/presence.h"
#include "platform/presence/presence_p.h"

#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstring>

#include <grp.h>
#include <pwd.h>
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

// A folder path of exactly `length` bytes below base (made 0700).
QString FolderOfLength(const QString& base, int length)
{
    const int pad = length - static_cast<int>(QFile::encodeName(base).size()) - 1;
    if (pad < 1)
        return {};
    const QString dir = base + QLatin1Char('/') + QString(pad, QLatin1Char('r'));
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0)
        return {};
    return dir;
}

// A runtime folder whose path leaves no room in a socket address for the
// claims' names: claims are still made, found, messaged and withdrawn, by
// this program and by another one.
TEST(PresenceRuntimeDir, ClaimsWorkInAFolderOfAHundredBytes)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString dir = FolderOfLength(base.path(), 100);
    ASSERT_EQ(QFile::encodeName(dir).size(), 100);
    EnvGuard env("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    ASSERT_EQ(vz::UserRuntimeDir(), dir);

    // Another program claims a window with a long caption and hears a message.
    const QString cls = UniqueClass("long");
    const QString caption = QStringLiteral("RS485 - Ethernet, a caption long enough to be hashed");
    QProcess peer;
    peer.start(QStringLiteral(VZ_PRESENCE_PEER), {QStringLiteral("claim"), cls, caption});
    ASSERT_TRUE(peer.waitForStarted(10000));
    QDeadlineTimer limit(20000);
    while (!peer.canReadLine() && !limit.hasExpired() && peer.state() == QProcess::Running)
        peer.waitForReadyRead(200);
    ASSERT_EQ(QString::fromUtf8(peer.readLine()).trimmed(), QStringLiteral("claimed 0"))
        << peer.readAllStandardError().toStdString();

    const vz::WindowRef found = vz::FindWindow(cls, caption);
    ASSERT_FALSE(found.IsNull());
    EXPECT_TRUE(found.serverName.startsWith(dir + QLatin1Char('/')));
    EXPECT_GT(QFile::encodeName(found.serverName).size(), 107) << "the case needs a path past a socket address";
    EXPECT_TRUE(vz::PostWindowMessage(found, vz::WindowMessage::Message306));
    while (!peer.canReadLine() && !limit.hasExpired() && peer.state() == QProcess::Running)
        peer.waitForReadyRead(200);
    EXPECT_EQ(QString::fromUtf8(peer.readLine()).trimmed(), QStringLiteral("message 1"));

    // A second window of the class in this program: told it was taken, and
    // gone without a trace when withdrawn.
    WindowPresence mine(cls, caption);
    ASSERT_TRUE(mine.Claim()) << mine.ErrorText().toStdString();
    EXPECT_TRUE(mine.WasTaken());
    const QString mineFile = mine.Ref().serverName;
    EXPECT_TRUE(QFileInfo::exists(mineFile));
    mine.Release();
    EXPECT_FALSE(QFileInfo::exists(mineFile));

    ASSERT_TRUE(vz::PostWindowMessage(cls, caption, vz::WindowMessage::Close));
    ASSERT_TRUE(peer.waitForFinished(20000));
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_FALSE(vz::WindowExists(cls));
    EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("vzp-*-*-*")}, QDir::System | QDir::Files).isEmpty());
}

// The runtime folder's path is cleaned before it is checked, and every
// folder and link on the way to it is checked as well.
TEST(PresenceRuntimeDir, PathIsCleanedAndCheckedAllTheWay)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString good = base.filePath(QStringLiteral("good"));
    const QString link = base.filePath(QStringLiteral("link"));
    const QString shared = base.filePath(QStringLiteral("shared"));
    const QString sharedInner = shared + QStringLiteral("/inner");
    const QString ownLinkDir = base.filePath(QStringLiteral("ownlink"));
    ASSERT_EQ(::mkdir(QFile::encodeName(good).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(good, link));
    ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(sharedInner).constData(), 0700), 0);
    // A parent that is this user's own link to this user's own folder.
    ASSERT_TRUE(QFile::link(base.path(), ownLinkDir));

    struct Case {
        const char* what;
        QString given;
        QString used;  // empty: refused
        const char* reason;
    };
    const Case cases[] = {
        {"private folder with a trailing slash", good + QStringLiteral("/"), good, ""},
        {"private folder by a detour", good + QStringLiteral("/../good/."), good, ""},
        {"link to a private folder with a trailing slash", link + QStringLiteral("/"), QString(), "not a folder"},
        {"link to a private folder", link, QString(), "not a folder"},
        {"folder below a folder anyone may change", sharedInner, QString(), "changed by other users"},
        {"folder reached through the user's own link", ownLinkDir + QStringLiteral("/good"),
         ownLinkDir + QStringLiteral("/good"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvGuard env("XDG_RUNTIME_DIR", QFile::encodeName(c.given));
        QString why;
        EXPECT_EQ(vz::UserRuntimeDir(&why), c.used);
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
        WindowPresence p(UniqueClass("path"));
        EXPECT_EQ(p.Claim(), !c.used.isEmpty()) << p.ErrorText().toStdString();
    }
}

// A folder or link of another user on the way to the runtime folder lets
// that user swap the folder: refused, for the session folder and for the
// one made in the home.
TEST(PresenceRuntimeDir, AnotherUsersLinkOrFolderOnTheWayIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray b = QFile::encodeName(base.path());
    // theirs/own: a private folder of ours inside another user's folder.
    ASSERT_EQ(::mkdir(b + "/theirs", 0755), 0);
    ASSERT_EQ(::mkdir(b + "/theirs/own", 0700), 0);
    ASSERT_EQ(::chown(b + "/theirs", 65534, 65534), 0);
    // mine/own reached through their link "via" to our folder "mine".
    ASSERT_EQ(::mkdir(b + "/mine", 0700), 0);
    ASSERT_EQ(::mkdir(b + "/mine/own", 0700), 0);
    ASSERT_EQ(::symlink(b + "/mine", b + "/via"), 0);
    ASSERT_EQ(::lchown(b + "/via", 65534, 65534), 0);

    struct Case {
        const char* what;
        QByteArray given;
        const char* reason;
    };
    const Case cases[] = {
        {"inside another user's folder", b + "/theirs/own", "belongs to another user"},
        {"through another user's link", b + "/via/own/", "link of another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvGuard env("XDG_RUNTIME_DIR", c.given);
        QString why;
        EXPECT_TRUE(vz::UserRuntimeDir(&why).isEmpty());
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
    }
    // Through our own link the same folder is fine.
    {
        ASSERT_EQ(::lchown(b + "/via", 0, 0), 0);
        EnvGuard env("XDG_RUNTIME_DIR", b + "/via/own/");
        EXPECT_EQ(vz::UserRuntimeDir(), QFile::decodeName(b + "/via/own"));
    }

    // The home's ".cache" a link into a folder another user controls.
    ASSERT_EQ(::mkdir(b + "/home", 0700), 0);
    ASSERT_EQ(::mkdir(b + "/elsewhere", 0755), 0);
    ASSERT_EQ(::chown(b + "/elsewhere", 65534, 65534), 0);
    ASSERT_EQ(::symlink(b + "/elsewhere", b + "/home/.cache"), 0);
    EnvGuard noRuntime("XDG_RUNTIME_DIR", QByteArray());
    EnvGuard home("HOME", b + "/home");
    QString why;
    EXPECT_TRUE(vz::UserRuntimeDir(&why).isEmpty());
    EXPECT_TRUE(why.contains(QLatin1String("belongs to another user"))) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(b + "/elsewhere/vizirad-run")))
        << "nothing is made in another user's folder";
    WindowPresence p(UniqueClass("home"));
    EXPECT_FALSE(p.Claim());
    EXPECT_TRUE(p.ErrorText().contains(QStringLiteral("private folder"))) << p.ErrorText().toStdString();
}

}  // namespace

namespace {

// Whether this process's group has no member but this user (and root).
bool OwnGroupIsPrivate()
{
    const gid_t gid = ::getegid();
    const group* gr = ::getgrgid(gid);
    if (!gr)
        return false;
    const passwd* me = ::getpwuid(::geteuid());
    for (char** member = gr->gr_mem; member && *member; ++member)
        if (!me || (std::strcmp(*member, me->pw_name) != 0 && std::strcmp(*member, "root") != 0))
            return false;
    bool shared = false;
    ::setpwent();
    while (const passwd* pw = ::getpwent())
        shared = shared || (pw->pw_gid == gid && pw->pw_uid != ::geteuid() && pw->pw_uid != 0);
    ::endpwent();
    return !shared;
}

// A group another user belongs to (as their primary group); -1 when none.
long SharedGroup()
{
    long found = -1;
    ::setpwent();
    while (const passwd* pw = ::getpwent())
        if (found < 0 && pw->pw_uid != ::geteuid() && pw->pw_uid != 0 && pw->pw_gid != ::getegid())
            found = long(pw->pw_gid);
    ::endpwent();
    return found;
}

}  // namespace

// "umask 002" makes the user's folders group-writable: that group is the
// user's own private group on most systems, so such a folder serves; one
// another user can write in (through the group or as anyone) does not.
TEST(PresenceRuntimeDir, AFolderOnlyTheUsersOwnGroupMayWriteServes)
{
    if (!OwnGroupIsPrivate())
        GTEST_SKIP() << "this user's group has other members";
    const long shared = SharedGroup();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    struct Case {
        const char* what;
        mode_t home, cache, run;
        bool sharedGroup;   // ".cache" given to another user's group
        bool usable;
    };
    const Case cases[] = {
        {"home and cache of umask 002", 0775, 0775, 0700, false, true},
        {"the runtime folder of umask 002 too", 0775, 0775, 0770, false, true},
        {"cache anyone may write in", 0755, 0777, 0700, false, false},
        {"runtime folder others may read", 0755, 0755, 0705, false, false},
        {"cache of another user's group", 0755, 0775, 0700, true, false},
        {"cache of another user's group, read only", 0755, 0755, 0700, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sharedGroup && shared < 0) {
            ADD_FAILURE() << "no group of another user to try";
            continue;
        }
        const QByteArray home = QFile::encodeName(base.path()) + "/home" + QByteArray::number(++n);
        ASSERT_EQ(::mkdir(home.constData(), 0700), 0);
        ASSERT_EQ(::mkdir(home + "/.cache", 0700), 0);
        ASSERT_EQ(::mkdir(home + "/.cache/vizirad-run", 0700), 0);
        ASSERT_EQ(::chmod(home.constData(), c.home), 0);
        ASSERT_EQ(::chmod(home + "/.cache", c.cache), 0);
        ASSERT_EQ(::chmod(home + "/.cache/vizirad-run", c.run), 0);
        if (c.sharedGroup && ::chown(home + "/.cache", uid_t(-1), gid_t(shared)) != 0) {
            ADD_FAILURE() << "cannot give the folder to group " << shared;
            continue;
        }
        EnvGuard noRuntime("XDG_RUNTIME_DIR", QByteArray());
        EnvGuard env("HOME", home);
        QString why;
        const QString dir = vz::UserRuntimeDir(&why);
        EXPECT_EQ(dir, c.usable ? QFile::decodeName(home + "/.cache/vizirad-run") : QString()) << why.toStdString();
        WindowPresence p(UniqueClass("group"));
        EXPECT_EQ(p.Claim(), c.usable) << p.ErrorText().toStdString();
        p.Release();
        // The session folder is judged alike.
        EnvGuard runtime("XDG_RUNTIME_DIR", home + "/.cache/vizirad-run");
        EXPECT_EQ(vz::UserRuntimeDir(&why).isEmpty(), !c.usable) << why.toStdString();
    }
}
