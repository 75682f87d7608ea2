// Where window claims live: only a folder private to this user, never the
// shared temporary folder.
#include "platform/presence/presence.h"
#include "platform/presence/presence_p.h"

#include "testsupport/foreign_claims.h"
#include "testsupport/foreign_lock.h"
#include "testsupport/foreign_places.h"
#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>
#include <iostream>

#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// A home and a temporary folder of the test's own, so that a folder made
// where the session folder does not serve is made there.
struct OwnFallback {
    QTemporaryDir home;
    QTemporaryDir temp;
    EnvGuard homeEnv{"HOME", QFile::encodeName(home.path())};
    EnvGuard tempEnv{"TMPDIR", QFile::encodeName(temp.path())};
    QString HomeDir() const { return home.filePath(QStringLiteral(".cache/vizirad-run")); }
};

// The start of the names of this user's folders in a temporary folder.
QString TempPrefix()
{
    return QStringLiteral("vizirad-run-%1-").arg(::geteuid());
}

// The folders of this user's names in the temporary folder temp.
QStringList TempFolders(const QString& temp)
{
    return QDir(temp).entryList({TempPrefix() + u'*'}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

// What a forked child writes to `fd` until it ends; then `fd` is closed.
QByteArray ReadToEnd(int fd)
{
    QByteArray said;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        said.append(buffer, int(n));
    ::close(fd);
    return said;
}

// Programs of this user started at once: children released together, each
// running `program`, which hands what it has to say to `say`; a child that
// has said it waits until every one has and the test has run `whileHeld`
// (so claims stay held meanwhile). What each said, in order.
QList<QByteArray> SaidByProgramsStartedTogether(
    int programs, const std::function<void(const std::function<void(const QByteArray&)>& say)>& program,
    const std::function<void()>& whileHeld = [] {})
{
    int go[2], done[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0)
        return {};
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < programs; ++i) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            break;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            ::close(go[1]);
            ::close(done[1]);
            char start = 0;
            if (::read(go[0], &start, 1) < 0)
                ::_exit(2);
            program([&](const QByteArray& text) {
                if (::write(out[1], text.constData(), size_t(text.size())) != text.size())
                    ::_exit(3);
                ::close(out[1]);
                char end = 0;
                if (::read(done[0], &end, 1) < 0)  // held until the test lets go
                    ::_exit(4);
            });
            ::_exit(0);
        }
        ::close(out[1]);
        if (child < 0) {
            ::close(out[0]);
            break;
        }
        children.emplace_back(child, out[0]);
    }
    ::close(go[0]);
    ::close(done[0]);
    ::close(go[1]);  // every program reads the end of the pipe at once
    QList<QByteArray> said;
    for (const auto& [child, fd] : children)
        said << ReadToEnd(fd);
    whileHeld();
    ::close(done[1]);
    for (const auto& [child, fd] : children) {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(said.size(), programs) << "programs not started";
    return said;
}

// Programs of this user started at once, each finding its runtime folder
// with `temp` as the temporary folder (no session folder, no home): the
// folder each found, or "none: " and why it found none.
QList<QByteArray> FoldersOfProgramsStartedTogether(const QByteArray& temp, int programs)
{
    return SaidByProgramsStartedTogether(programs, [&](const auto& say) {
        ::setenv("XDG_RUNTIME_DIR", "", 1);
        ::setenv("HOME", "/", 1);
        ::setenv("TMPDIR", temp.constData(), 1);
        QString why;
        const QString dir = vz::UserRuntimeDir(&why);
        say(dir.isEmpty() ? "none: " + why.toUtf8() : dir.toUtf8());
    });
}

// A temporary folder anyone may write in (sticky), inside base.
QByteArray SharedTempIn(const QTemporaryDir& base)
{
    const QByteArray temp = QFile::encodeName(base.filePath(QStringLiteral("temp")));
    EXPECT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    EXPECT_EQ(::mkdir(temp.constData(), 01777), 0);
    EXPECT_EQ(::chmod(temp.constData(), 01777), 0);
    return temp;
}

// Claims p: in a folder where one serves (inFolder), else kept in this
// program, found all the same, with why no folder serves (holding reason)
// in its notice, and no socket file anywhere.
void ExpectClaimedWhereItMay(WindowPresence& p, bool inFolder, const char* reason)
{
    ASSERT_TRUE(p.Claim()) << p.ErrorText().toStdString();
    EXPECT_EQ(p.Notice().isEmpty(), inFolder) << p.Notice().toStdString();
    if (inFolder)
        return;
    EXPECT_TRUE(p.Notice().contains(QLatin1String(reason))) << p.Notice().toStdString();
    EXPECT_TRUE(p.Notice().contains(QLatin1String("private folder"))) << p.Notice().toStdString();
    EXPECT_TRUE(p.Ref().serverName.startsWith(QStringLiteral("/proc/%1/fd/").arg(::getpid())))
        << p.Ref().serverName.toStdString();
    EXPECT_EQ(vz::FindWindow(p.ClassName()).serverName, p.Ref().serverName);
    // A message reaches it through its program's door.
    std::optional<vz::WindowMessage> heard;
    const auto connection = QObject::connect(&p, &WindowPresence::MessageReceived,
                                             [&heard](vz::WindowMessage m) { heard = m; });
    EXPECT_TRUE(vz::PostWindowMessage(p.Ref(), vz::WindowMessage::Message306)) << "no message reaches it";
    EXPECT_TRUE(vz::testsupport::WaitUntil([&] { return heard.has_value(); }));
    EXPECT_EQ(heard, std::optional(vz::WindowMessage::Message306));
    QObject::disconnect(connection);
    p.Release();
    EXPECT_FALSE(vz::WindowExists(p.ClassName()));
}

// No folder to fall back on: no home, and a temporary folder anyone may
// change. What the session folder is refused for is then the error.
struct NoFallback {
    QTemporaryDir temp;
    bool opened = ::chmod(QFile::encodeName(temp.path()).constData(), 0777) == 0;
    EnvGuard homeEnv{"HOME", QByteArray("/")};
    EnvGuard tempEnv{"TMPDIR", QFile::encodeName(temp.path())};
};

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
        {
            // A folder that does not serve is not used: the claims go to
            // one made for them.
            OwnFallback own;
            const QString expected = c.usable ? QDir::cleanPath(c.dir) : own.HomeDir();
            EXPECT_EQ(vz::UserRuntimeDir(), expected);
            WindowPresence p(UniqueClass("case"));
            EXPECT_TRUE(p.Claim()) << p.ErrorText().toStdString();
            EXPECT_TRUE(p.Ref().serverName.startsWith(expected + QLatin1Char('/'))) << p.Ref().serverName.toStdString();
        }
        // With nowhere else to go, the claim is kept in the program, with
        // the reason; nothing falls back to a shared folder.
        NoFallback none;
        ASSERT_TRUE(none.opened);
        QString why;
        const QString dir = vz::UserRuntimeDir(&why);
        EXPECT_EQ(!dir.isEmpty(), c.usable) << dir.toStdString();
        EXPECT_EQ(why.isEmpty(), c.usable) << why.toStdString();
        WindowPresence p(UniqueClass("case"));
        ExpectClaimedWhereItMay(p, c.usable, "private folder");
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
    NoFallback none;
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

    // Made open by someone else: refused, not repaired; with no other
    // place, no folder at all.
    ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0777), 0);
    QTemporaryDir open;
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    EnvGuard temp("TMPDIR", QFile::encodeName(open.path()));
    QString why;
    EXPECT_TRUE(vz::UserRuntimeDir(&why).isEmpty());
    EXPECT_TRUE(why.contains(QStringLiteral("not private to its owner (mode 0777)"))) << why.toStdString();
    ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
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
        NoFallback none;
        QString why;
        EXPECT_EQ(vz::UserRuntimeDir(&why), c.used);
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
        WindowPresence p(UniqueClass("path"));
        ExpectClaimedWhereItMay(p, !c.used.isEmpty(), c.reason);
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
        NoFallback none;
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
    NoFallback none;
    EnvGuard home("HOME", b + "/home");
    QString why;
    EXPECT_TRUE(vz::UserRuntimeDir(&why).isEmpty());
    EXPECT_TRUE(why.contains(QLatin1String("belongs to another user"))) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(b + "/elsewhere/vizirad-run")))
        << "nothing is made in another user's folder";
    WindowPresence p(UniqueClass("home"));
    ExpectClaimedWhereItMay(p, false, "private folder");
}

}  // namespace

namespace {

// An ACL of the owner's rwx, a named user's and a mask as given, nothing
// for the group and others, as "system.posix_acl_access" holds it.
QByteArray AclGivingUser(uid_t user, unsigned mask)
{
    QByteArray v;
    const auto u32 = [&v](quint32 x) {
        for (int i = 0; i < 4; ++i)
            v.append(char((x >> (8 * i)) & 0xFF));
    };
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        v.append(char(tag & 0xFF)).append(char(tag >> 8)).append(char(perm & 0xFF)).append(char(perm >> 8));
        u32(id);
    };
    u32(2);
    entry(0x01, 7, 0xFFFFFFFF);
    entry(0x02, 7, quint32(user));
    entry(0x04, 0, 0xFFFFFFFF);
    entry(0x10, quint16(mask), 0xFFFFFFFF);
    entry(0x20, 0, 0xFFFFFFFF);
    return v;
}

// Sets the runtime folder's umask for a scope.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    mode_t old_;
};

}  // namespace

TEST(PresenceRuntimeDir, AclValuesAreToldByTheirEntries)
{
    using vz::presence_impl::AclKind;
    using vz::presence_impl::ClassifyAcl;
    const QByteArray named = AclGivingUser(65534, 0);
    // The owner, group and others alone: the three entries the mode shows.
    QByteArray modeOnly = named.left(4) + named.mid(4, 8) + named.mid(20, 8) + named.mid(36, 8);
    struct Case {
        const char* what;
        QByteArray value;
        AclKind kind;
    };
    const Case cases[] = {
        {"mode only", modeOnly, AclKind::ModeOnly},
        {"a named user and a mask", named, AclKind::Extended},
        {"a mask alone", modeOnly + named.mid(28, 8), AclKind::Extended},
        {"empty", QByteArray(), AclKind::Unreadable},
        {"a cut entry", named.left(named.size() - 1), AclKind::Unreadable},
        {"another version", QByteArray("\x01\0\0\0", 4) + named.mid(4), AclKind::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClassifyAcl(c.value), c.kind);
    }
}

// Every way another local user could change the claims' folder refuses it,
// though the group database lists nobody else in its group: the group's
// bits (a login that kept the group, a second group entry of the same
// number, a directory user enumeration does not list all reach a folder by
// them), an ACL entry, a group-writable folder above it. A user whose umask
// is 002 (a 0775 home) still gets a folder for the claims, made 0700.
TEST(PresenceRuntimeDir, NoFolderAnotherUserMayReachServes)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray b = QFile::encodeName(base.path());
    enum class Use { Session, Home, Temp, None };
    struct Case {
        const char* what;
        mode_t parent, run;      // the session folder and the one above it
        QByteArray acl;          // on the session folder, when not empty
        bool aclDefault;         // the ACL as its default ACL instead
        mode_t home, cache;      // the home and its ".cache"
        mode_t madeRun;          // a "vizirad-run" there from before; 0: none
        mode_t temp;             // the temporary folder
        QByteArray tempAcl;      // its default ACL, when not empty
        Use use;
        const char* reason;      // in the refusal when nothing serves
    };
    const Case cases[] = {
        {"private session folder", 0755, 0700, {}, false, 0755, 0700, 0, 0700, {}, Use::Session, ""},
        {"session folder its group may enter", 0755, 0770, {}, false, 0755, 0700, 0, 0700, {}, Use::Home, "mode 0770"},
        {"session folder its group may only read", 0755, 0750, {}, false, 0755, 0700, 0, 0700, {}, Use::Home, "mode 0750"},
        {"session folder with an ACL entry", 0755, 0700, AclGivingUser(65534, 0), false, 0755, 0700, 0, 0700, {},
         Use::Home, "ACL entries"},
        {"session folder with an ACL entry and its mask", 0755, 0700, AclGivingUser(65534, 7), false, 0755, 0700, 0,
         0700, {}, Use::Home, "mode 0770"},
        {"session folder with a default ACL", 0755, 0700, AclGivingUser(65534, 7), true, 0755, 0700, 0, 0700, {},
         Use::Home, "ACL entries"},
        {"session folder below a group-writable folder", 0775, 0700, {}, false, 0755, 0700, 0, 0700, {}, Use::Home,
         "changed by other users"},
        {"home of umask 002", 0755, 0770, {}, false, 0775, 0775, 0, 0700, {}, Use::Temp,
         "home may be changed by other users (mode 0775)"},
        {"folder made before, its group may enter", 0755, 0705, {}, false, 0755, 0700, 0770, 0700, {}, Use::Temp,
         "vizirad-run is not private to its owner (mode 0770)"},
        {"sticky temporary folder", 0755, 0770, {}, false, 0775, 0700, 0, 01777, {}, Use::Temp, ""},
        {"temporary folder whose default ACL lets another user in", 0755, 0770, {}, false, 0775, 0700, 0, 0700,
         AclGivingUser(65534, 7), Use::Temp, ""},
        {"temporary folder anyone may change", 0755, 0770, {}, false, 0775, 0700, 0, 0777, {}, Use::None,
         "temp may be changed by other users (mode 0777)"},
        {"temporary folder its group may change", 0755, 0770, {}, false, 0775, 0700, 0, 0770, {}, Use::None,
         "temp may be changed by other users (mode 0770)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray root = b + "/c" + QByteArray::number(++n);
        const QByteArray parent = root + "/parent", run = parent + "/run";
        const QByteArray home = root + "/home", temp = root + "/temp";
        ASSERT_EQ(::mkdir(root.constData(), 0700), 0);
        for (const QByteArray& dir : {parent, run, home, home + "/.cache", temp})
            ASSERT_EQ(::mkdir(dir.constData(), 0700), 0);
        if (c.madeRun) {
            ASSERT_EQ(::mkdir(home + "/.cache/vizirad-run", 0700), 0);
        }
        const std::pair<QByteArray, mode_t> modes[] = {{parent, c.parent}, {run, c.run},   {home, c.home},
                                                       {home + "/.cache", c.cache},       {temp, c.temp},
                                                       {home + "/.cache/vizirad-run", c.madeRun}};
        for (const auto& [dir, mode] : modes) {
            if (mode) {
                ASSERT_EQ(::chmod(dir.constData(), mode), 0);
            }
        }
        if (!c.acl.isEmpty()) {
            const char* name = c.aclDefault ? "system.posix_acl_default" : "system.posix_acl_access";
            if (::setxattr(run.constData(), name, c.acl.constData(), size_t(c.acl.size()), 0) != 0)
                GTEST_SKIP() << "the file system keeps no ACLs: " << std::strerror(errno);
        }
        if (!c.tempAcl.isEmpty()
            && ::setxattr(temp.constData(), "system.posix_acl_default", c.tempAcl.constData(),
                          size_t(c.tempAcl.size()), 0) != 0)
            GTEST_SKIP() << "the file system keeps no ACLs: " << std::strerror(errno);

        const UmaskGuard umask(002);
        EnvGuard runtime("XDG_RUNTIME_DIR", run);
        EnvGuard homeEnv("HOME", home);
        EnvGuard tempEnv("TMPDIR", temp);
        QString why;
        const QString got = vz::UserRuntimeDir(&why);
        const QStringList inTemp = TempFolders(QFile::decodeName(temp));
        EXPECT_EQ(inTemp.size(), c.use == Use::Temp ? 1 : 0) << inTemp.join(u' ').toStdString();
        const QString made = inTemp.isEmpty() ? QString() : QFile::decodeName(temp) + u'/' + inTemp.front();
        const QString expected = c.use == Use::Session ? QFile::decodeName(run)
                                 : c.use == Use::Home  ? QFile::decodeName(home + "/.cache/vizirad-run")
                                 : c.use == Use::Temp  ? made
                                                       : QString();
        EXPECT_EQ(got, expected) << why.toStdString();
        if (c.use == Use::None) {
            EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
        }
        WindowPresence p(UniqueClass("reach"));
        ExpectClaimedWhereItMay(p, c.use != Use::None, c.reason);
        if (c.use != Use::None) {
            EXPECT_TRUE(p.Ref().serverName.startsWith(expected + QLatin1Char('/'))) << p.Ref().serverName.toStdString();
        }
        p.Release();
        if (c.use == Use::Temp && !made.isEmpty()) {
            // Made 0700 whatever the umask, without the ACL its folder's
            // default would give it; found again, not made anew.
            EXPECT_EQ(vz::UserRuntimeDir(), made);
            EXPECT_EQ(TempFolders(QFile::decodeName(temp)).size(), 1);
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_LT(::getxattr(QFile::encodeName(made).constData(), "system.posix_acl_access", nullptr, 0), 0);
        }
        if (c.use == Use::Home) {
            // With nowhere else to go the session folder's refusal is the
            // error.
            NoFallback none;
            ASSERT_TRUE(none.opened);
            QString alone;
            EXPECT_TRUE(vz::UserRuntimeDir(&alone).isEmpty());
            EXPECT_TRUE(alone.contains(QLatin1String(c.reason))) << alone.toStdString();
        }
        if (c.use == Use::Temp) {
            // Without the temporary folder, the home's refusal is the error.
            ASSERT_EQ(::chmod(temp.constData(), 0777), 0);
            QString alone;
            EXPECT_TRUE(vz::UserRuntimeDir(&alone).isEmpty());
            EXPECT_TRUE(alone.contains(QLatin1String(c.reason))) << alone.toStdString();
        }
    }
}

// What another user made first under the names of the temporary folder
// (the old fixed name, or one of this user's prefix), a folder of any mode,
// a link, a file or a FIFO, takes no claim away: the folder is one nobody
// could guess, found again by its owner and mode, and a link's target is
// left alone. Given to another user where the test runs as root.
TEST(PresenceRuntimeDir, WhatAnotherUserMadeFirstInTheTemporaryFolderStopsNoClaim)
{
    const bool root = ::geteuid() == 0;
    constexpr uid_t kOther = 65534;
    enum class Kind { Folder, Link, File, Fifo };
    struct Case {
        const char* what;
        const char* name;   // "%u" the user's number
        Kind kind;
        mode_t mode;
        bool others;        // given to another user (root only)
    };
    const Case cases[] = {
        {"another user's folder under the old name", "vizirad-run-%u", Kind::Folder, 0700, true},
        {"another user's open folder under the old name", "vizirad-run-%u", Kind::Folder, 0777, true},
        {"a link under the old name", "vizirad-run-%u", Kind::Link, 0, true},
        {"a file under the old name", "vizirad-run-%u", Kind::File, 0644, true},
        {"a FIFO under the old name", "vizirad-run-%u", Kind::Fifo, 0666, true},
        {"another user's private folder of this user's names", "vizirad-run-%u-AAAAAAAAAAAA", Kind::Folder, 0700,
         true},
        {"another user's open folder of this user's names", "vizirad-run-%u-AAAAAAAAAAAA", Kind::Folder, 0777, true},
        {"a link of this user's names", "vizirad-run-%u-AAAAAAAAAAAA", Kind::Link, 0, true},
        {"a FIFO of this user's names", "vizirad-run-%u-AAAAAAAAAAAA", Kind::Fifo, 0666, true},
        {"an open folder of this user's own names", "vizirad-run-%u-AAAAAAAAAAAA", Kind::Folder, 0755, false},
        {"another user's private folder at this user's first place", "vizirad-run-%u-0", Kind::Folder, 0700, true},
        {"another user's open folder at this user's first place", "vizirad-run-%u-0", Kind::Folder, 0777, true},
        {"a link at this user's first place", "vizirad-run-%u-0", Kind::Link, 0, true},
        {"a file at this user's first place", "vizirad-run-%u-0", Kind::File, 0644, true},
        {"an open folder of this user's own at the first place", "vizirad-run-%u-0", Kind::Folder, 0755, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.others && !root) {
            // Made by this user it would be a folder of this user's own,
            // which the look rightly takes: the row says nothing then.
            std::cerr << "left out, needs root to be another user's: " << c.what << "\n";
            continue;
        }
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString temp = base.filePath(QStringLiteral("temp"));
        const QString target = base.filePath(QStringLiteral("target"));
        ASSERT_EQ(::mkdir(QFile::encodeName(temp).constData(), 01777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
        ASSERT_EQ(::mkdir(QFile::encodeName(target).constData(), 0700), 0);
        const QString name = QString::fromLatin1(c.name).replace(QStringLiteral("%u"), QString::number(::geteuid()));
        const QByteArray planted = QFile::encodeName(temp + u'/' + name);
        switch (c.kind) {
        case Kind::Folder:
            ASSERT_EQ(::mkdir(planted.constData(), 0700), 0);
            ASSERT_EQ(::chmod(planted.constData(), c.mode), 0);
            break;
        case Kind::Link:
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), planted.constData()), 0);
            break;
        case Kind::File: {
            const int fd = ::open(planted.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, c.mode);
            ASSERT_GE(fd, 0);
            ::close(fd);
            break;
        }
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(planted.constData(), c.mode), 0);
            break;
        }
        if (c.others && root) {
            ASSERT_EQ(::lchown(planted.constData(), kOther, kOther), 0);
        }
        EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
        EnvGuard homeEnv("HOME", QByteArray("/"));
        EnvGuard tempEnv("TMPDIR", QFile::encodeName(temp));
        QString why;
        const QString dir = vz::UserRuntimeDir(&why);
        ASSERT_FALSE(dir.isEmpty()) << why.toStdString();
        EXPECT_NE(dir, temp + u'/' + name);
        EXPECT_TRUE(QFileInfo(dir).fileName().startsWith(TempPrefix())) << dir.toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // Found again, by this program and by the next.
        EXPECT_EQ(vz::UserRuntimeDir(), dir);
        const QString cls = UniqueClass("first");
        WindowPresence p(cls);
        EXPECT_TRUE(p.Claim()) << p.ErrorText().toStdString();
        EXPECT_TRUE(p.Ref().serverName.startsWith(dir + u'/')) << p.Ref().serverName.toStdString();
        EXPECT_TRUE(vz::WindowExists(cls));
        WindowPresence second(cls);
        EXPECT_TRUE(second.Claim()) << second.ErrorText().toStdString();
        EXPECT_TRUE(second.WasTaken());
        EXPECT_TRUE(QDir(target).isEmpty());
        // What was planted stays as it was: it is not this user's to remove.
        EXPECT_EQ(::lstat(planted.constData(), &st), 0);
    }
}

// Another user's folder that they keep closed (0700) is said to belong to
// another user, not to be unreadable, when this user cannot open it.
TEST(PresenceRuntimeDir, AnotherUsersClosedFolderBelongsToAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user and to run as one";
    constexpr uid_t kUser = 65534;
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QByteArray theirs = QFile::encodeName(base.filePath(QStringLiteral("theirs")));
    ASSERT_EQ(::mkdir(theirs.constData(), 0700), 0);  // root's, closed to others
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nothing but the look for a folder runs here: no thread, no exit
        // handlers.
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)
            ::_exit(2);
        ::setenv("XDG_RUNTIME_DIR", theirs.constData(), 1);
        ::setenv("HOME", "/", 1);
        ::setenv("TMPDIR", "/nonexistent-temp", 1);
        QString why;
        const bool none = vz::UserRuntimeDir(&why).isEmpty();
        const QByteArray text = (none ? "none: " : "found: ") + why.toUtf8();
        const bool written = ::write(out[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(out[1]);
    const QByteArray said = ReadToEnd(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(said.startsWith("none: ")) << said.toStdString();
    EXPECT_TRUE(said.contains(theirs + " belongs to another user")) << said.toStdString();
    EXPECT_FALSE(said.contains(theirs + " cannot be read")) << said.toStdString();
}

// The folders of this user in the temporary folder temp with this user's
// prefix (another user's decoys left out).
QStringList OwnTempFolders(const QString& temp)
{
    QStringList own;
    for (const QString& name : TempFolders(temp)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(temp + u'/' + name).constData(), &st) == 0 && st.st_uid == ::geteuid())
            own << name;
    }
    return own;
}

// Programs of one user that look for the folder in the temporary folder at
// the same moment, with none there yet, all find the one folder: also while
// another user holds the temporary folder's lock for good, and with that
// user's decoys under this user's names (places, and names of no place) to
// walk past.
TEST(PresenceRuntimeDir, ProgramsStartingTogetherShareOneTemporaryFolder)
{
    constexpr int kPrograms = 8;
    constexpr uid_t kOther = 65534;
    const bool root = ::geteuid() == 0;
    if (!root)
        std::cerr << "the lock is this user's own and the rows with decoys are left out (needs root to be "
                     "another user's)\n";
    struct Case {
        const char* what;
        bool lockHeld;
        int placeDecoys;  // "vizirad-run-<uid>-0" and on, another user's
        int otherDecoys;  // "vizirad-run-<uid>-x<n>", another user's
    };
    const Case cases[] = {
        {"nothing else in the temporary folder", false, 0, 0},
        {"the temporary folder's lock held by another user", true, 0, 0},
        {"the lock held and the first places taken", true, 3, 0},
        {"the lock held and a thousand decoys", true, 500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Decoys this user made are folders of this user's own, and the
        // count of own folders would take them in.
        if (!root && c.placeDecoys + c.otherDecoys > 0)
            continue;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            QTemporaryDir base;
            ASSERT_TRUE(base.isValid());
            const QByteArray temp = SharedTempIn(base);
            const QByteArray prefix = QFile::encodeName(TempPrefix());
            const auto plant = [&](const QByteArray& name) {
                const QByteArray decoy = temp + '/' + prefix + name;
                return ::mkdir(decoy.constData(), 0700) == 0
                       && (!root || ::chown(decoy.constData(), kOther, kOther) == 0);
            };
            for (int i = 0; i < c.placeDecoys; ++i)
                ASSERT_TRUE(plant(QByteArray::number(i)));
            for (int i = 0; i < c.otherDecoys; ++i)
                ASSERT_TRUE(plant('x' + QByteArray::number(i)));
            std::optional<vz::testsupport::ForeignLockHolder> lock;
            if (c.lockHeld) {
                lock.emplace(temp, kOther);
                ASSERT_TRUE(lock->Locked());
            }
            QSet<QByteArray> found;
            for (const QByteArray& dir : FoldersOfProgramsStartedTogether(temp, kPrograms)) {
                EXPECT_FALSE(dir.isEmpty() || dir.startsWith("none: ")) << dir.toStdString();
                found.insert(dir);
            }
            EXPECT_EQ(found.size(), 1) << QByteArrayList(found.begin(), found.end()).join(' ').toStdString();
            EXPECT_EQ(OwnTempFolders(QFile::decodeName(temp)).size(), 1)
                << OwnTempFolders(QFile::decodeName(temp)).join(u' ').toStdString();
        }
    }
}

// Programs of one user started together meet in one folder while another
// user, holding the places they walk past, gives up the last one at the
// moment a program looks into it or makes its new folder (watched with
// inotify): a program that passed the place and one that came after it
// take two places, and still all meet in one.
TEST(PresenceRuntimeDir, AnotherUserGivingUpAPlaceMidWalkSplitsNoPrograms)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hold the places as another user, by a process of another uid";
    constexpr uid_t kOther = 65534;
    constexpr int kPrograms = 8;
    constexpr int kRounds = 3;
    const QByteArray prefix = QFile::encodeName(TempPrefix());
    for (const int decoys : {200, 1000, 10000}) {
        SCOPED_TRACE(decoys);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            QTemporaryDir base;
            ASSERT_TRUE(base.isValid());
            const QByteArray temp = SharedTempIn(base);
            const QByteArray held = temp + "/held";
            std::vector<QByteArray> places;
            for (int i = 0; i < decoys; ++i)
                places.push_back(temp + '/' + prefix + QByteArray::number(i));
            // The other user: makes the places, watches, says so, and gives
            // up the last place at the first open of it or the first new
            // entry of this user's names.
            int ready[2];
            ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
            const pid_t other = ::fork();
            ASSERT_GE(other, 0);
            if (other == 0) {
                ::close(ready[0]);
                if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                    ::_exit(2);
                // Links to one file of the other user's (far quicker to make
                // and to take away than folders), the last place a folder.
                const int file = ::open(held.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
                if (file < 0)
                    ::_exit(3);
                ::close(file);
                for (size_t i = 0; i + 1 < places.size(); ++i) {
                    if (::link(held.constData(), places[i].constData()) != 0)
                        ::_exit(3);
                }
                if (::mkdir(places.back().constData(), 0700) != 0)
                    ::_exit(3);
                const int watch = ::inotify_init1(IN_CLOEXEC);
                const int opened = ::inotify_add_watch(watch, places.back().constData(), IN_OPEN);
                const int made = ::inotify_add_watch(watch, temp.constData(), IN_CREATE | IN_MOVED_TO);
                if (watch < 0 || opened < 0 || made < 0 || ::write(ready[1], "R", 1) != 1)
                    ::_exit(4);
                alignas(inotify_event) char events[4096];
                for (;;) {
                    const ssize_t n = ::read(watch, events, sizeof events);
                    if (n <= 0)
                        ::_exit(5);
                    for (ssize_t at = 0; at < n;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                        at += ssize_t(sizeof(inotify_event) + event->len);
                        const bool ours = event->wd == made && event->len > 0
                                          && std::strncmp(event->name, prefix.constData(), size_t(prefix.size())) == 0;
                        if (event->wd == opened || ours)
                            ::_exit(::rmdir(places.back().constData()) == 0 ? 0 : 6);
                    }
                }
            }
            ::close(ready[1]);
            char said = 0;
            const bool watching = ::read(ready[0], &said, 1) == 1;
            ::close(ready[0]);
            const auto endOther = [other] {
                ::kill(other, SIGKILL);
                int status = 0;
                ::waitpid(other, &status, 0);
                return status;
            };
            if (!watching) {
                const int status = endOther();
                FAIL() << "the other user made no places (status " << status << ")";
            }
            QSet<QByteArray> found;
            for (const QByteArray& dir : FoldersOfProgramsStartedTogether(temp, kPrograms)) {
                EXPECT_FALSE(dir.isEmpty() || dir.startsWith("none: ")) << dir.toStdString();
                found.insert(dir);
            }
            endOther();
            EXPECT_EQ(found.size(), 1) << QByteArrayList(found.begin(), found.end()).join(' ').toStdString();
            for (const QByteArray& dir : found) {
                struct stat st {};
                EXPECT_EQ(::lstat(dir.constData(), &st), 0) << dir.toStdString();
                EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700)
                    << dir.toStdString();
            }
            // The other user's places taken away here, one by one.
            for (const QByteArray& place : places)
                ::unlink(place.constData());
            ::rmdir(places.back().constData());
        }
    }
}

namespace {

// Programs of this user claiming `cls` at one moment from children released
// together, each in surroundings where no folder serves, holding their
// claims until all have claimed: what each said ("taken" or "first", with
// whether it found the class), or "failed: " and why.
QList<QByteArray> ClaimsOfProgramsStartedTogether(const QString& cls, int programs,
                                                  const std::function<void()>& whileHeld)
{
    return SaidByProgramsStartedTogether(
        programs,
        [&](const auto& say) {
            WindowPresence p(cls, QStringLiteral("RS485 - Ethernet"));
            QByteArray said;
            if (!p.Claim()) {
                said = "failed: " + p.ErrorText().toUtf8();
            } else {
                said = (p.WasTaken() ? "taken" : "first") + QByteArray(vz::WindowExists(cls) ? " found" : " unfound");
                if (p.Notice().isEmpty())
                    said = "in a folder: " + said;
            }
            say(said);
        },
        whileHeld);
}

} // namespace

// Another local user who takes every place of this user's folder in the
// temporary folder (16,384 of them, as one may right after a boot) denies no
// claim: where no session folder or home serves, each program keeps its
// claims in itself, and this user's programs find them among this user's
// processes, which the other user can neither see into nor change. Of
// programs claiming one class together exactly one comes first; the reason
// names whose entries hold the places and the way out.
TEST(PresenceRuntimeDir, AnotherUserHoldingEveryPlaceDeniesNoClaim)
{
    if (const QString why = vz::testsupport::WhyNoOtherUser(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    constexpr int kPrograms = 6;
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray temp = QFile::encodeName(base.filePath(QStringLiteral("temp")));
    ASSERT_TRUE(vz::testsupport::MakeSharedTemp(QFile::encodeName(base.path()), temp));
    ASSERT_EQ(vz::testsupport::TakeEveryPlaceAsAnotherUser(temp), 0) << "the other user took no places";
    const auto takeBack = qScopeGuard([&temp] { vz::testsupport::TakeBackPlaces(temp); });
    EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
    EnvGuard homeEnv("HOME", QByteArray("/"));
    EnvGuard tempEnv("TMPDIR", temp);

    QString why;
    EXPECT_TRUE(vz::UserRuntimeDir(&why).isEmpty());
    for (const char* part : {"all the first 16384 places", "(uid 65534)", "XDG_RUNTIME_DIR", "home folder"})
        EXPECT_TRUE(why.contains(QLatin1String(part))) << part << " not in: " << why.toStdString();
    EXPECT_TRUE(vz::FindWindowFault().isEmpty()) << vz::FindWindowFault().toStdString();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString cls = UniqueClass("held");
        const QList<QByteArray> said = ClaimsOfProgramsStartedTogether(cls, kPrograms, [&] {
            // Found from here as from any program of this user, the first
            // claim first; the other user finds nothing of it.
            EXPECT_TRUE(vz::WindowExists(cls, QStringLiteral("RS485 - Ethernet")));
            EXPECT_FALSE(vz::WindowExists(cls, QStringLiteral("RS485 - Ethernet-2")));
            EXPECT_TRUE(vz::FindWindow(cls).serverName.startsWith(QStringLiteral("/proc/")));
            {
                // Programs given other surroundings (here another temporary
                // folder) would meet in another folder: they do not meet
                // these claims either.
                EnvGuard elsewhere("TMPDIR", QByteArray("/nonexistent-temp"));
                EXPECT_FALSE(vz::WindowExists(cls));
            }
            QProcess nobody;
            nobody.start(QStringLiteral(VZ_PRESENCE_PEER),
                         {QStringLiteral("exists-as-nobody"), cls, QStringLiteral("RS485 - Ethernet")});
            ASSERT_TRUE(nobody.waitForFinished(vz::testsupport::CaseLeftMs()));
            EXPECT_EQ(nobody.exitCode(), 1) << "another user found the claim";
        });
        EXPECT_EQ(said.count("first found"), 1) << said.join(", ").toStdString();
        EXPECT_EQ(said.count("taken found"), kPrograms - 1) << said.join(", ").toStdString();
        // The claims go with their programs.
        EXPECT_FALSE(vz::WindowExists(cls));
    }
    // Nothing was made in the temporary folder.
    EXPECT_TRUE(OwnTempFolders(QFile::decodeName(temp)).isEmpty());
}

// A process of another user that holds memory files named as this user's
// claims kept in programs (and as one being made) passes for none of this
// user's programs, whoever the user is: root may read the descriptors of
// every process that may not be dumped, and such a process's /proc folder
// shows root as its owner; only the process's real and effective uid tell.
TEST(PresenceRuntimeDir, AnotherUsersProcessNamedAsAClaimIsNoClaimOfTheUser)
{
    if (const QString why = vz::testsupport::WhyNoOtherUser(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    NoFallback none;
    EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
    ASSERT_TRUE(vz::UserRuntimeDir().isEmpty()) << "a folder serves after all";
    for (const bool dumpable : {false, true}) {
        SCOPED_TRACE(dumpable ? "may be dumped" : "may not be dumped");
        const QString cls = UniqueClass("foreign");
        const QString caption = QStringLiteral("RS485 - Ethernet");
        // The name this user's claim of the class gets here, with a stamp
        // older than any.
        QByteArray name;
        {
            WindowPresence own(cls, caption);
            ASSERT_TRUE(own.Claim()) << own.ErrorText().toStdString();
            name = vz::testsupport::MemoryFileNameAt(QFile::encodeName(own.Ref().serverName));
        }
        ASSERT_TRUE(name.startsWith("vzp-claim-")) << name.toStdString();
        const vz::testsupport::ForeignClaimHolder holder(
            {vz::testsupport::WithStamp(name, "1"), QByteArray("vzp-claiming")}, vz::testsupport::kOtherUser, dumpable);
        ASSERT_TRUE(holder.Held());

        EXPECT_FALSE(vz::WindowExists(cls, caption)) << vz::FindWindow(cls, caption).serverName.toStdString();
        WindowPresence mine(cls, caption);
        ASSERT_TRUE(mine.Claim()) << mine.ErrorText().toStdString();
        EXPECT_FALSE(mine.WasTaken()) << "another user's process passed for a claim of this user";
        EXPECT_EQ(vz::FindWindow(cls, caption).serverName, mine.Ref().serverName);
    }
}

// A claim kept in another program of this user (no folder serves) is
// reached as one in a folder is: message 306, bring to front and close
// arrive. Its door lets nobody else in: another user who learnt its name
// (root may read the program's descriptors; a test can hand it over) and
// sends a close is dropped, and the program hears only this user's
// messages.
TEST(PresenceRuntimeDir, AClaimKeptInAProgramIsReachedByTheUsersProgramsAlone)
{
    NoFallback none;
    EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
    ASSERT_TRUE(vz::UserRuntimeDir().isEmpty()) << "a folder serves after all";
    const QString cls = UniqueClass("door");
    const QString caption = QStringLiteral("Parlex857");
    QProcess peer;
    peer.start(QStringLiteral(VZ_PRESENCE_PEER), {QStringLiteral("claim"), cls, caption});
    ASSERT_TRUE(peer.waitForStarted(vz::testsupport::CaseShareMs(4)));
    const auto scope = qScopeGuard([&peer] {
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished(vz::testsupport::CaseShareMs(4));
        }
    });
    const auto line = [&peer] {
        while (!peer.canReadLine() && peer.waitForReadyRead(vz::testsupport::CaseShareMs(4))) {
        }
        return peer.readLine().trimmed();
    };
    ASSERT_EQ(line(), "claimed 0") << peer.readAllStandardError().toStdString();
    const vz::WindowRef ref = vz::FindWindow(cls, caption);
    ASSERT_TRUE(ref.serverName.startsWith(QStringLiteral("/proc/%1/fd/").arg(peer.processId())))
        << ref.serverName.toStdString();

    if (::geteuid() == 0) {
        // Another user with the door's name sends a close.
        const QByteArray name = vz::testsupport::MemoryFileNameAt(QFile::encodeName(ref.serverName));
        const QByteArray door = "vzp-kept-" + QByteArray::number(::geteuid()) + '-' + name.mid(name.lastIndexOf('-') + 1);
        const pid_t other = ::fork();
        if (other == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(vz::testsupport::kOtherUser) != 0
                || ::setuid(vz::testsupport::kOtherUser) != 0)
                ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path + 1, door.constData(), size_t(door.size()));
            const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(door.size()));
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0)
                ::_exit(3);  // refused at once: as good
            const char frame[] = {'V', 'Z', 'P', char(vz::WindowMessage::Close)};
            // Dropped at once, perhaps before this is sent: no SIGPIPE then.
            [[maybe_unused]] const ssize_t n = ::send(fd, frame, sizeof frame, MSG_NOSIGNAL);
            char end = 0;
            [[maybe_unused]] const ssize_t r = ::read(fd, &end, 1);  // until the program drops it
            ::_exit(0);
        }
        ASSERT_GT(other, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << status;
    }
    // What this user's programs send arrives, and nothing before it.
    EXPECT_TRUE(vz::PostWindowMessage(ref, vz::WindowMessage::Message306));
    EXPECT_EQ(line(), "message 1");
    EXPECT_TRUE(vz::PostWindowMessage(cls, caption, vz::WindowMessage::BringToFront));
    EXPECT_EQ(line(), "message 3");
    EXPECT_TRUE(vz::PostWindowMessage(ref, vz::WindowMessage::Close));
    EXPECT_EQ(line(), "message 2");
    ASSERT_TRUE(peer.waitForFinished(vz::testsupport::CaseShareMs(4)));
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_FALSE(vz::WindowExists(cls));
}
