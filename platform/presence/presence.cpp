#include "platform/presence/presence.h"

#include "platform/paths/file_lock.h"

#include "platform/presence/local_socket.h"
#include "platform/presence/presence_p.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vz {

namespace presence_impl {

QString EscapeNamePart(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
        if (plain) {
            out += QLatin1Char(static_cast<char>(b));
        } else {
            out += QLatin1Char('_');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    if (out.size() <= kMaxReadablePart)
        return out;
    // "_h" cannot start an escape ("_" is always followed by hex digits,
    // and the digits are upper case), so a hashed part never equals a
    // readable one.
    const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
    return QStringLiteral("_h") + QString::fromLatin1(digest.left(8).toHex());
}

QString NamePrefix(uint uid)
{
    return QStringLiteral("vzp-%1-").arg(uid);
}

QString ServerName(uint uid, const QString& className, const QString& caption, int instance)
{
    return NamePrefix(uid) + EscapeNamePart(className) + QLatin1Char('-') +
           EscapeNamePart(caption) + QLatin1Char('-') + QString::number(instance);
}

ParsedName ParseServerName(uint uid, const QString& name)
{
    ParsedName p;
    const QString prefix = NamePrefix(uid);
    if (!name.startsWith(prefix))
        return p;
    const QStringList parts = name.mid(prefix.size()).split(QLatin1Char('-'));
    if (parts.size() != 3 || parts[0].isEmpty())
        return p;
    bool numeric = false;
    const int instance = parts[2].toInt(&numeric);
    // toInt accepts signs and blanks; only plain digits are ours.
    if (!numeric || instance < 0 || instance >= kMaxInstances ||
        QString::number(instance) != parts[2])
        return p;
    p.ok = true;
    p.classPart = parts[0];
    p.captionPart = parts[1];
    p.instance = instance;
    return p;
}

}  // namespace presence_impl

bool PeerIsSameUser(qintptr descriptor)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::geteuid();
}

namespace {

using namespace presence_impl;

constexpr int kConnectMs = 1000;   // a live claim accepts at once; this bounds a hung owner
constexpr int kWriteMs = 1000;
constexpr int kLockMs = 5000;      // another program claiming the same class
constexpr int kIdleClientMs = 5000;  // a connection that sends no frame is dropped after this
constexpr int kDoorTries = 8;        // names tried for a kept claim's door (another user may hold one)

uint MyUid()
{
    return static_cast<uint>(::geteuid());
}

// Whether another user may change what a folder of this mode holds: by
// the write bit of its group or of others, where no sticky bit keeps each
// user to their own entries (as in /tmp). No group counts as this user's
// alone: a login may keep a group after it was taken away, two group
// entries may share a number, and a directory may know users that
// enumeration does not list. With an ACL the group bits are its mask, which
// bounds every named entry, so the bits say it for the ACL too.
bool OthersMayChange(const struct stat& st)
{
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// Tags of a POSIX ACL entry in the "system.posix_acl_*" attributes: the
// three that mirror the mode; every other (named user, named group, mask)
// gives access beyond it.
constexpr quint16 kAclUserObj = 0x01;
constexpr quint16 kAclGroupObj = 0x04;
constexpr quint16 kAclOther = 0x20;
constexpr quint32 kAclVersion = 2;
constexpr int kAclHeader = 4;  // the version, little-endian
constexpr int kAclEntry = 8;   // tag (16 bits), permissions (16), id (32), little-endian

quint32 LittleEndian32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

}  // namespace

namespace presence_impl {

AclKind ClassifyAcl(const QByteArray& value)
{
    if (value.size() < kAclHeader || (value.size() - kAclHeader) % kAclEntry != 0)
        return AclKind::Unreadable;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.constData());
    if (LittleEndian32(bytes) != kAclVersion)
        return AclKind::Unreadable;
    for (int at = kAclHeader; at < value.size(); at += kAclEntry) {
        const quint16 tag = quint16(bytes[at] | bytes[at + 1] << 8);
        if (tag != kAclUserObj && tag != kAclGroupObj && tag != kAclOther)
            return AclKind::Extended;
    }
    return AclKind::ModeOnly;
}

}  // namespace presence_impl

namespace {

// Whether the opened folder has an access or default ACL with entries
// beyond its mode; "" when it has none, else the reason.
QString ExtraAcl(int fd)
{
    for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
        QByteArray value(256, '\0');
        ssize_t n = ::fgetxattr(fd, name, value.data(), static_cast<size_t>(value.size()));
        if (n < 0 && errno == ERANGE) {
            n = ::fgetxattr(fd, name, nullptr, 0);
            if (n > 0) {
                value.resize(static_cast<int>(n));
                n = ::fgetxattr(fd, name, value.data(), static_cast<size_t>(value.size()));
            }
        }
        if (n < 0) {
            if (errno == ENODATA || errno == ENOTSUP)
                continue;
            return QStringLiteral("its ACL cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        value.truncate(static_cast<int>(n));
        switch (ClassifyAcl(value)) {
        case AclKind::ModeOnly:
            break;
        case AclKind::Extended:
            return QStringLiteral("it has ACL entries beyond its mode");
        case AclKind::Unreadable:
            return QStringLiteral("its ACL cannot be read");
        }
    }
    return {};
}

// Each folder on the way to path (path included), and each link followed
// on the way, belongs to this user or to root, and no other user may
// change the folder (writable by its group or by others only with the
// sticky bit, as /tmp is): nobody else can swap what the path leads to.
bool IsTrustedPath(const QString& path, QString* why)
{
    const uid_t me = ::geteuid();
    const auto trustedOwner = [me](uid_t uid) { return uid == 0 || uid == me; };
    QByteArrayList pending = QFile::encodeName(path).split('/');
    QByteArray current = "/";
    struct stat st {};
    if (::lstat("/", &st) != 0 || !trustedOwner(st.st_uid)) {
        *why = QStringLiteral("/ belongs to another user");
        return false;
    }
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            const int slash = current.lastIndexOf('/');
            current = slash <= 0 ? QByteArray("/") : current.left(slash);
            continue;
        }
        const QByteArray next = current == "/" ? "/" + part : current + '/' + part;
        const QString shown = QFile::decodeName(next);
        if (::lstat(next.constData(), &st) != 0) {
            *why = QStringLiteral("%1 cannot be read").arg(shown);
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (!trustedOwner(st.st_uid)) {
                *why = QStringLiteral("%1 is a link of another user").arg(shown);
                return false;
            }
            if (++links > 40) {
                *why = QStringLiteral("%1 leads through too many links").arg(path);
                return false;
            }
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(next.constData(), target.data(), static_cast<size_t>(target.size()));
            if (n <= 0 || n >= target.size()) {
                *why = QStringLiteral("%1 cannot be read").arg(shown);
                return false;
            }
            target.truncate(static_cast<int>(n));
            if (target.startsWith('/'))
                current = "/";
            pending = target.split('/') + pending;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            *why = QStringLiteral("%1 is not a folder").arg(shown);
            return false;
        }
        if (!trustedOwner(st.st_uid)) {
            *why = QStringLiteral("%1 belongs to another user").arg(shown);
            return false;
        }
        if (OthersMayChange(st)) {
            *why = QStringLiteral("%1 may be changed by other users (mode %2)")
                       .arg(shown)
                       .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
            return false;
        }
        current = next;
    }
    return true;
}

// The opened folder is a folder of this user that nobody else may enter:
// rwx for the owner, nothing for the group or others (a sticky or set-group
// bit aside), no ACL entry beyond the mode.
bool IsPrivateFolder(int fd, const QString& dir, QString* why)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *why = QStringLiteral("%1 cannot be read").arg(dir);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(dir);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = QStringLiteral("%1 belongs to another user").arg(dir);
        return false;
    }
    if ((st.st_mode & 0777) != 0700) {
        *why = QStringLiteral("%1 is not private to its owner (mode %2)")
                   .arg(dir)
                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    const QString acl = ExtraAcl(fd);
    if (!acl.isEmpty()) {
        *why = QStringLiteral("%1 is not private to its owner: %2").arg(dir, acl);
        return false;
    }
    return true;
}

// Why the folder `name` in the folder of parentFd (AT_FDCWD: name is a
// path) could not be opened without following a link: by what stands there
// (another user's folder that they keep closed belongs to them), else by
// the errno of the open.
QString NotOpenedWhy(int parentFd, const QByteArray& name, const QString& dir)
{
    const int error = errno;
    struct stat st {};
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("%1 is not a folder").arg(dir);
        if (st.st_uid != ::geteuid())
            return QStringLiteral("%1 belongs to another user").arg(dir);
    }
    return error == ENOTDIR || error == ELOOP ? QStringLiteral("%1 is not a folder").arg(dir)
                                              : QStringLiteral("%1 cannot be read").arg(dir);
}

// Opens the folder itself, never through a link, and checks it there.
bool IsPrivateDir(const QString& dir, QString* why)
{
    const QByteArray path = QFile::encodeName(dir);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = NotOpenedWhy(AT_FDCWD, path, dir);
        return false;
    }
    const bool ok = IsPrivateFolder(fd, dir, why);
    ::close(fd);
    return ok;
}

// Makes (where missing) and checks the folder name in parent, a folder
// nobody but this user or root may change (or one with the sticky bit):
// both are checked after they are opened, and neither is reached through a
// link. A folder made here is made 0700 whatever the umask, without the
// ACL the parent's default would give it.
// Opens parent, a folder nobody but this user or root may change (or one
// with the sticky bit), checked on the way and once opened; -1 with why
// when it is not such.
int OpenTrustedParent(const QString& parent, QString* why)
{
    if (!IsTrustedPath(parent, why))
        return -1;
    const int parentFd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        *why = QStringLiteral("%1 cannot be read").arg(parent);
        return -1;
    }
    struct stat st {};
    const uid_t me = ::geteuid();
    if (::fstat(parentFd, &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != me && st.st_uid != 0)
        || OthersMayChange(st)) {
        *why = QStringLiteral("%1 may be changed by other users").arg(parent);
        ::close(parentFd);
        return -1;
    }
    return parentFd;
}

// Opens the folder name in the folder of parentFd, never through a link,
// and checks it there. A folder this call has just made gets mode 0700
// whatever the umask, without the ACL the parent's default gave it.
// As OpenPrivateIn, keeping the folder open: its descriptor, -1 with why.
int OpenPrivateFdIn(int parentFd, const QByteArray& name, const QString& dir, bool made, QString* why)
{
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = NotOpenedWhy(parentFd, name, dir);
        return -1;
    }
    struct stat st {};
    if (made && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
        ::fremovexattr(fd, "system.posix_acl_access");
        ::fremovexattr(fd, "system.posix_acl_default");
        ::fchmod(fd, 0700);
    }
    if (IsPrivateFolder(fd, dir, why))
        return fd;
    ::close(fd);
    return -1;
}

bool OpenPrivateIn(int parentFd, const QByteArray& name, const QString& dir, bool made, QString* why)
{
    const int fd = OpenPrivateFdIn(parentFd, name, dir, made, why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Makes (where missing) and checks the folder name in parent (see
// OpenTrustedParent): both are checked after they are opened, and neither
// is reached through a link.
bool MakePrivateDir(const QString& parent, const QString& name, QString* why)
{
    const int parentFd = OpenTrustedParent(parent, why);
    if (parentFd < 0)
        return false;
    const auto closeParent = qScopeGuard([parentFd] { ::close(parentFd); });
    const QByteArray base = QFile::encodeName(name);
    const bool made = ::mkdirat(parentFd, base.constData(), 0700) == 0;
    return OpenPrivateIn(parentFd, base, parent + QLatin1Char('/') + name, made, why);
}

// The start of the names of this user's folders in the temporary folder.
QByteArray TempFolderPrefix()
{
    return "vizirad-run-" + QByteArray::number(::geteuid()) + '-';
}

// The folder names of this user's claims in the temporary folder are
// numbered places, "vizirad-run-<uid>-<n>": every program of the user walks
// them in the same order, so that programs starting together meet in one
// folder whatever another user holds or plants there (see TempPlaces). No
// lock decides it: any lock in a shared folder is one another user may
// hold.
QByteArray TempSlotName(quint64 slot)
{
    return TempFolderPrefix() + QByteArray::number(slot);
}

// The place of a name of this user's numbered folders; nullopt for any
// other name.
std::optional<quint64> TempSlotOf(const QByteArray& name, const QByteArray& prefix)
{
    if (name.size() <= prefix.size() || !name.startsWith(prefix))
        return std::nullopt;
    const QByteArray digits = name.mid(prefix.size());
    if (digits.size() > 1 && digits.startsWith('0'))
        return std::nullopt; // one name a place
    bool ok = false;
    const quint64 slot = digits.toULongLong(&ok);
    if (!ok || !std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return slot;
}

// A name nobody can guess: the prefix, "new-" and twelve random letters and
// digits. A folder is made private under it before it takes its place.
QByteArray NewTempFolderName()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = TempFolderPrefix() + "new-";
    for (int i = 0; i < 12; ++i)
        name += kChars[QRandomGenerator::system()->bounded(int(sizeof kChars - 1))];
    return name;
}

// Names tried for the folder a new place starts as (a name taken is tried
// anew).
constexpr int kNameTries = 64;

enum class SlotTake { Taken, Occupied, Failed };

// Puts a new private folder at the place `slot` when nothing is there: made
// 0700 under a name nobody can guess, then renamed to the place only where
// the place is free, so that a folder of the place is private from the
// moment it is there. Where the file system cannot rename so, the place is
// made at once and made private after. A place taken is handed back open in
// *taken, locked (flock) from before it was at the place.
SlotTake TakeTempSlot(int parentFd, const QString& temp, const QByteArray& slotName, int* taken, QString* why)
{
    const auto failed = [&](const char* what) {
        *why = QStringLiteral("%1 in %2 (%3)")
                   .arg(QLatin1String(what), temp, QString::fromLocal8Bit(std::strerror(errno)));
        return SlotTake::Failed;
    };
    QByteArray fresh;
    for (int attempt = 0; attempt < kNameTries && fresh.isEmpty(); ++attempt) {
        const QByteArray name = NewTempFolderName();
        if (::mkdirat(parentFd, name.constData(), 0700) == 0)
            fresh = name;
        else if (errno != EEXIST)
            return failed("no folder can be made");
    }
    if (fresh.isEmpty()) {
        *why = QStringLiteral("no free folder name in %1").arg(temp);
        return SlotTake::Failed;
    }
    const int freshFd = OpenPrivateFdIn(parentFd, fresh, QString(), true, why);
    if (freshFd < 0) {
        ::unlinkat(parentFd, fresh.constData(), AT_REMOVEDIR);
        return SlotTake::Failed;
    }
    ::flock(freshFd, LOCK_EX);
    if (::renameat2(parentFd, fresh.constData(), parentFd, slotName.constData(), RENAME_NOREPLACE) == 0) {
        *taken = freshFd;
        return SlotTake::Taken;
    }
    const int renameError = errno;
    ::close(freshFd);
    ::unlinkat(parentFd, fresh.constData(), AT_REMOVEDIR);
    if (renameError == EEXIST)
        return SlotTake::Occupied;
    if (renameError != EINVAL && renameError != ENOSYS) {
        errno = renameError;
        return failed("no folder can be put");
    }
    if (::mkdirat(parentFd, slotName.constData(), 0700) != 0)
        return errno == EEXIST ? SlotTake::Occupied : failed("no folder can be made");
    *taken = OpenPrivateFdIn(parentFd, slotName, QString(), true, why);
    if (*taken < 0)
        return SlotTake::Failed;
    ::flock(*taken, LOCK_EX);
    return SlotTake::Taken;
}

// Places looked at in the temporary folder, "vizirad-run-<uid>-0" up to
// this one: whatever another user puts there, a start costs at most this
// many looks by name (never a listing of the folder); where another user
// holds every one of them, that is said.
constexpr quint64 kTempPlaces = quint64(1) << 14;

// In each of this user's places, the link that names (by its number) the
// place this user's programs meet in; a place that names itself is that
// place. Made only where it is missing, so never changed once made, and
// only this user can make it: nobody else may enter the place.
constexpr char kMeetingLink[] = "meeting-place";

// Links lead to a lower place or to the meeting place: a chain is far
// shorter than this, which only guards against a link made by hand.
constexpr int kMaxHops = 256;

// Every round of settling the meeting place that does not settle it is one
// in which another program made a link; this bounds them all the same.
constexpr int kSettleRounds = 64;

// How long a program waits for the one that made a place to settle it
// before it settles the place itself (the wait only spares work).
constexpr int kSettleWaitMs = 5000;

// This user's numbered places in the temporary folder (open as parentFd).
//
// Which places are this user's depends on when each program looked: another
// user may hold a place while one program walks past it and give it up
// before the next one comes, so that two programs of this user take two
// places. The meeting place is therefore not "the lowest place" but what the
// places' links say, and a link, once made, stays. A place without a link
// is settled so: every place is looked at anew (each program does so only
// after its own place is there, so of two programs settling at once at least
// one sees the other's place); where a link leads to the meeting place
// already, this place's chain is linked to it; else every unsettled end of a
// chain seen is linked to the lowest of them, and only when all those links
// were made does the lowest name itself. A link another program made first
// ends the round, and the next round begins with what it made. Two places
// never both name themselves: each of the two programs would have had to
// miss the other's place, or to make a link the other had made first.
class TempPlaces {
public:
    explicit TempPlaces(int parentFd) : parentFd_(parentFd), prefix_(TempFolderPrefix()) {}

    static QByteArray Name(quint64 slot) { return TempSlotName(slot); }

    enum class Is { Free, Foreign, Own };

    // What is at a place; *owner (when given) is the owner of what stands
    // there.
    Is Look(quint64 slot, uid_t* owner = nullptr) const
    {
        char name[kNameSize];
        struct stat st {};
        if (::fstatat(parentFd_, Spell(slot, name), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? Is::Free : Is::Foreign;
        if (owner)
            *owner = st.st_uid;
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return Is::Foreign;
        const int fd = Open(slot);
        if (fd < 0)
            return Is::Foreign;
        ::close(fd);
        return Is::Own;
    }

    // Opens this user's private folder at a place, never through a link; -1
    // when something else stands there (another user's entry is looked at
    // by its owner without being opened).
    int Open(quint64 slot) const
    {
        char name[kNameSize];
        Spell(slot, name);
        struct stat st {};
        if (::fstatat(parentFd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
            || st.st_uid != ::geteuid())
            return -1;
        const int fd = ::openat(parentFd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return -1;
        QString ignored;
        if (!IsPrivateFolder(fd, QString(), &ignored)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // The meeting place reached from this user's place `slot`; nullopt with
    // *nowhere where its links lead nowhere, else where it could not be
    // settled. A program that made the place holds its lock (`held`) while
    // it settles it; another waits for that before it looks.
    std::optional<quint64> MeetingFrom(quint64 slot, int held, bool* nowhere) const
    {
        if (held < 0)
            WaitForMaker(slot);
        for (int round = 0; round < kSettleRounds; ++round) {
            const Lead lead = Follow(slot);
            if (lead.kind == Lead::Meeting)
                return lead.slot;
            if (lead.kind == Lead::Nowhere) {
                *nowhere = true;
                return std::nullopt;
            }
            std::vector<quint64> ends{lead.slot};
            std::optional<quint64> meeting;
            for (quint64 other = 0; other < kTempPlaces && !meeting; ++other) {
                if (other == slot || Look(other) != Is::Own)
                    continue;
                const Lead seen = Follow(other);
                if (seen.kind == Lead::Meeting)
                    meeting = seen.slot;
                else if (seen.kind == Lead::Unsettled)
                    ends.push_back(seen.slot);
            }
            if (meeting) {
                Link(lead.slot, *meeting);
                continue;
            }
            std::sort(ends.begin(), ends.end());
            ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
            const bool allLinked = std::all_of(ends.begin() + 1, ends.end(),
                                               [&](quint64 end) { return Link(end, ends.front()); });
            if (allLinked)
                Link(ends.front(), ends.front());
        }
        return std::nullopt;
    }

private:
    static constexpr int kNameSize = 64;

    const char* Spell(quint64 slot, char (&name)[kNameSize]) const
    {
        std::snprintf(name, sizeof name, "%s%llu", prefix_.constData(), static_cast<unsigned long long>(slot));
        return name;
    }

    // Where the links lead from this user's place `slot`: to the meeting
    // place, to a place of this user whose link is not made yet (`slot` is
    // then that place), or nowhere (a place gone, or a link that names no
    // place).
    struct Lead {
        enum Kind { Meeting, Unsettled, Nowhere } kind = Nowhere;
        quint64 slot = 0;
    };

    Lead Follow(quint64 slot) const
    {
        for (int hop = 0; hop < kMaxHops; ++hop) {
            const int fd = Open(slot);
            if (fd < 0)
                return {};
            char target[32];
            const ssize_t n = ::readlinkat(fd, kMeetingLink, target, sizeof target);
            const int error = errno;
            ::close(fd);
            if (n < 0)
                return error == ENOENT ? Lead{Lead::Unsettled, slot} : Lead{};
            const std::optional<quint64> next = TempSlotOf(QByteArray(target, int(n)), QByteArray());
            if (!next || *next >= kTempPlaces)
                return {};
            if (*next == slot)
                return {Lead::Meeting, slot};
            slot = *next;
        }
        return {};
    }

    // Makes the link of this user's place `slot` name `meeting`; false where
    // it was made meanwhile (or cannot be).
    bool Link(quint64 slot, quint64 meeting) const
    {
        const int fd = Open(slot);
        if (fd < 0)
            return false;
        const bool made = ::symlinkat(QByteArray::number(meeting).constData(), fd, kMeetingLink) == 0;
        ::close(fd);
        return made;
    }

    // Waits (a while at most) until no program holds the lock of the place:
    // the one that made it has settled it then, or has ended.
    void WaitForMaker(quint64 slot) const
    {
        const int fd = Open(slot);
        if (fd < 0)
            return;
        const QDeadlineTimer deadline(kSettleWaitMs);
        while (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK && !deadline.hasExpired())
            ::usleep(1000);
        ::close(fd);
    }

    int parentFd_;
    QByteArray prefix_;
};

// Owners of the entries that hold the places named in the message that all
// are held; more are said as "others".
constexpr size_t kHoldersNamed = 3;

// "name (uid n)", or "uid n" for a number the user database does not know.
QString UserNamed(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

// The folder of this user's claims in the temporary folder: one that nobody
// else can take from them or enter. Programs walk the places in one order:
// the first place of this user's leads to the meeting place; a free place
// before it is taken (made private under a name nobody can guess, then put
// there only while it is free, as mkdtemp makes a folder 0700 from the
// start), and its link settled (see TempPlaces). Another user's entries are
// passed over by name. Empty with why when none serves.
QString TempRuntimeDir(const QString& temp, QString* why)
{
    const int parentFd = OpenTrustedParent(temp, why);
    if (parentFd < 0)
        return {};
    const auto closeParent = qScopeGuard([parentFd] { ::close(parentFd); });
    const auto path = [&temp](const QByteArray& name) {
        return (temp == QStringLiteral("/") ? QString() : temp) + QLatin1Char('/') + QFile::decodeName(name);
    };
    // The meeting place found last, checked anew, spares the walk at every
    // look for a window: once settled it stays the meeting place.
    static std::mutex lastMutex;
    static QString lastTemp;
    static QByteArray lastName;
    {
        const std::lock_guard guard(lastMutex);
        QString ignored;
        if (lastTemp == temp && !lastName.isEmpty() && OpenPrivateIn(parentFd, lastName, QString(), false, &ignored))
            return path(lastName);
    }
    const TempPlaces places(parentFd);
    std::vector<uid_t> holders;  // whose entries stand at the places passed
    for (quint64 slot = 0; slot < kTempPlaces; ++slot) {
        uid_t owner = 0;
        TempPlaces::Is is = places.Look(slot, &owner);
        int held = -1;
        if (is == TempPlaces::Is::Free) {
            if (TakeTempSlot(parentFd, temp, places.Name(slot), &held, why) == SlotTake::Failed)
                return {};
            // Taken, or taken first by another program of this user, or by
            // another user.
            is = held >= 0 ? TempPlaces::Is::Own : places.Look(slot, &owner);
        }
        const auto release = qScopeGuard([held] {
            if (held >= 0)
                ::close(held);
        });
        if (is != TempPlaces::Is::Own) {
            if (is == TempPlaces::Is::Foreign && holders.size() <= kHoldersNamed
                && std::find(holders.begin(), holders.end(), owner) == holders.end())
                holders.push_back(owner);
            continue;
        }
        bool nowhere = false;
        const std::optional<quint64> meeting = places.MeetingFrom(slot, held, &nowhere);
        if (meeting) {
            const std::lock_guard guard(lastMutex);
            lastTemp = temp;
            lastName = places.Name(*meeting);
            return path(lastName);
        }
        if (!nowhere) {
            *why = QStringLiteral("the folders of this user in %1 do not settle on one").arg(temp);
            return {};
        }
    }
    // Said with whose entries hold them and the way out, for the operator.
    QStringList names;
    for (size_t i = 0; i < holders.size() && i < kHoldersNamed; ++i)
        names << UserNamed(holders[i]);
    if (holders.size() > kHoldersNamed)
        names << QStringLiteral("others");
    *why = QStringLiteral("all the first %1 places of this user's folder in %2 are held by entries of %3 "
                          "(set XDG_RUNTIME_DIR to a folder of this user's that no other user may enter, "
                          "mode 0700, or give the user a home folder no other user may change)")
               .arg(kTempPlaces)
               .arg(temp, names.isEmpty() ? QStringLiteral("another user") : names.join(QStringLiteral(", ")));
    return {};
}

// The file at this path is a socket of this user (lstat: a planted link
// to somewhere else does not count).
bool IsOwnSocketFile(const QString& fullName, bool* exists)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(fullName);
    if (::lstat(path.constData(), &st) != 0) {
        *exists = false;
        return false;
    }
    *exists = true;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

bool ConnectChecked(QLocalSocket& socket, const QString& name)
{
    return ConnectLocal(socket, name, kConnectMs);
}

bool IsAlive(const QString& name)
{
    QLocalSocket socket;
    if (!ConnectChecked(socket, name))
        return false;
    socket.abort();
    return true;
}

// Socket names of claims in the folder dir that may match, lowest instance
// first.
QStringList CandidateNames(const QString& dir, const QString& className, const QString& caption)
{
    const uint uid = MyUid();
    const QString classPart = className.isEmpty() ? QString() : EscapeNamePart(className);
    const QString captionPart = caption.isEmpty() ? QString() : EscapeNamePart(caption);
    const QString pattern = NamePrefix(uid) + (classPart.isEmpty() ? QStringLiteral("*") : classPart) +
                            QLatin1Char('-') +
                            (captionPart.isEmpty() ? QStringLiteral("*") : captionPart) +
                            QStringLiteral("-*");
    const QStringList entries =
        QDir(dir).entryList({pattern}, QDir::System | QDir::Files | QDir::Hidden);

    std::vector<std::pair<int, QString>> found;
    for (const QString& entry : entries) {
        const ParsedName p = ParseServerName(uid, entry);
        if (!p.ok)
            continue;
        if (!classPart.isEmpty() && p.classPart != classPart)
            continue;
        if (!captionPart.isEmpty() && p.captionPart != captionPart)
            continue;
        const QString path = dir + QLatin1Char('/') + entry;
        bool exists = false;
        if (!IsOwnSocketFile(path, &exists))
            continue;
        found.emplace_back(p.instance, path);
    }
    std::sort(found.begin(), found.end());
    QStringList names;
    for (auto& f : found)
        names << f.second;
    return names;
}

QByteArray Frame(WindowMessage message)
{
    QByteArray f("VZP");
    f.append(static_cast<char>(message));
    return f;
}

bool ParseFrame(const QByteArray& frame, WindowMessage* message)
{
    if (frame.size() != kFrameSize || !frame.startsWith("VZP"))
        return false;
    const auto kind = static_cast<quint8>(frame[3]);
    switch (kind) {
    case static_cast<quint8>(WindowMessage::Message306):
    case static_cast<quint8>(WindowMessage::Close):
    case static_cast<quint8>(WindowMessage::BringToFront):
        *message = static_cast<WindowMessage>(kind);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Claims kept in the program
//
// Where no folder serves, a claim is kept in the claiming program itself: a
// memory file (memfd) named "vzp-claim-<scope>-<class>-<caption>-<stamp>-<door>",
// the parts escaped as in a socket name. This user's programs find it among
// the descriptors of this user's processes (/proc/<pid>/fd; a process whose
// real and effective uid are this user's), which no other user can read,
// add to or take away; it lives as long as the descriptor, so as the
// program however it ends, and goes to no program it starts
// (close-on-exec). Messages reach it through its door: a socket listening
// in the abstract namespace under "vzp-kept-<uid>-<door>", a name nobody can
// guess; a sender counts it only when its peer is the claim's own process
// and this user's, and the claim's program lets in this user's programs
// alone ("0": no door could be opened). The scope stands for what decided
// that no folder serves (the session folder, home and temporary folder the
// program was given): programs meet in their claims where they would have
// met in one folder, and those given other folders (a test's own) do not.
//
// The stamp (CLOCK_BOOTTIME, in ns) orders the claims as the folder's lock
// does: a program shows a memory file "vzp-claiming" while it reads the
// clock and makes its claim, and a look at the claims waits until no
// program shows one. Of two programs claiming at once, the one with the
// later stamp sees the other's claim, so they never both miss each other.

constexpr char kKeptPrefix[] = "vzp-claim-";
constexpr char kClaimingName[] = "vzp-claiming";
constexpr char kNoDoor[] = "0";

// The abstract socket name of a kept claim's door.
QByteArray DoorName(const QByteArray& door)
{
    return "vzp-kept-" + QByteArray::number(MyUid()) + '-' + door;
}

// The scope of the claims kept by programs in this program's surroundings.
QByteArray KeptScope()
{
    const QByteArray given = qgetenv("XDG_RUNTIME_DIR") + '\0' + QFile::encodeName(QDir::cleanPath(QDir::homePath()))
                             + '\0' + QFile::encodeName(QDir::cleanPath(QDir::tempPath()));
    return QCryptographicHash::hash(given, QCryptographicHash::Sha256).left(6).toHex();
}

struct KeptClaim {
    quint64 stamp = 0;
    qint64 pid = 0;
    int fd = -1;
    QString classPart;    // escaped
    QString captionPart;  // escaped; empty for a window without caption
    QByteArray door;      // kNoDoor where messages cannot reach it

    bool Before(const KeptClaim& other) const
    {
        return std::tie(stamp, pid, fd) < std::tie(other.stamp, other.pid, other.fd);
    }
    // The claim's class and caption match; an empty part matches any.
    bool Matches(const QString& classWanted, const QString& captionWanted) const
    {
        return (classWanted.isEmpty() || classPart == classWanted)
               && (captionWanted.isEmpty() || captionPart == captionWanted);
    }
    QString Ref() const { return QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd); }
};

// What a descriptor's link shows for a memory file: "/memfd:<name>", with
// " (deleted)" after it.
QByteArray MemoryFileName(const QByteArray& target)
{
    static const QByteArray head = "/memfd:";
    static const QByteArray tail = " (deleted)";
    if (!target.startsWith(head))
        return {};
    const QByteArray name = target.mid(head.size());
    return name.endsWith(tail) ? name.chopped(tail.size()) : name;
}

std::optional<KeptClaim> ParseKeptClaim(const QByteArray& name, const QByteArray& scope)
{
    if (!name.startsWith(kKeptPrefix))
        return std::nullopt;
    const QList<QByteArray> parts = name.mid(int(std::strlen(kKeptPrefix))).split('-');
    bool numeric = false;
    const quint64 stamp = parts.size() == 5 ? parts[3].toULongLong(&numeric) : 0;
    if (!numeric || parts[0] != scope || parts[1].isEmpty() || parts[4].isEmpty())
        return std::nullopt;
    KeptClaim claim;
    claim.stamp = stamp;
    claim.classPart = QString::fromLatin1(parts[1]);
    claim.captionPart = QString::fromLatin1(parts[2]);
    claim.door = parts[4];
    return claim;
}

// Whether the process whose /proc folder is open as dir runs as this user:
// its real and effective uid both this user's, as its own status says. The
// owner of /proc/<pid> does not tell it: the folder of a process that may
// not be dumped (one that changed its uid, or asked so) belongs to root, and
// root may read its descriptors.
bool RunsAsUser(int dir, uid_t user)
{
    const int fd = ::openat(dir, "status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char status[4096];
    const ssize_t n = ::read(fd, status, sizeof status - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    status[n] = '\0';
    const char* line = std::strstr(status, "\nUid:");
    unsigned long real = 0, effective = 0;
    if (!line || std::sscanf(line + 5, "%lu %lu", &real, &effective) != 2)
        return false;
    return real == user && effective == user;
}

// The claims kept in this user's programs of these surroundings, this
// one's too; *claiming is set when a program is making one now. Only this
// user's processes are read: another user's is passed over by the owner of
// its /proc folder, without opening it (one that may not be dumped shows
// root: for root it is passed over by its status), and each process is read through
// its own folder, opened once, so that a number taken again meanwhile by
// another process is not read in its stead.
std::vector<KeptClaim> KeptClaimsNow(bool* claiming)
{
    std::vector<KeptClaim> found;
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return found;
    DIR* proc = ::fdopendir(procFd);
    if (!proc) {
        ::close(procFd);
        return found;
    }
    const uid_t me = ::geteuid();
    const QByteArray scope = KeptScope();
    while (const dirent* process = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        struct stat st {};
        if (::fstatat(procFd, process->d_name, &st, 0) != 0 || st.st_uid != me)
            continue;
        const int dir = ::openat(procFd, process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            continue;
        const int fdDir = RunsAsUser(dir, me) ? ::openat(dir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(dir);
        DIR* fds = fdDir >= 0 ? ::fdopendir(fdDir) : nullptr;
        if (!fds) {
            if (fdDir >= 0)
                ::close(fdDir);
            continue;
        }
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            char target[320];
            const ssize_t n = ::readlinkat(fdDir, entry->d_name, target, sizeof target);
            if (n <= 0 || n >= ssize_t(sizeof target))
                continue;
            const QByteArray name = MemoryFileName(QByteArray(target, int(n)));
            if (name == kClaimingName) {
                *claiming = true;
            } else if (std::optional<KeptClaim> claim = ParseKeptClaim(name, scope)) {
                claim->pid = pid;
                claim->fd = std::atoi(entry->d_name);
                found.push_back(*claim);
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

// The kept claims once no program is making one (a while at most).
std::vector<KeptClaim> KeptClaims()
{
    const QDeadlineTimer deadline(kLockMs);
    for (;;) {
        bool claiming = false;
        std::vector<KeptClaim> found = KeptClaimsNow(&claiming);
        if (!claiming || deadline.hasExpired())
            return found;
        ::usleep(1000);
    }
}

// The first kept claim (by stamp) of the class and caption, escaped (an
// empty part matches any).
std::optional<KeptClaim> FirstKeptClaim(const QString& classPart, const QString& captionPart)
{
    std::optional<KeptClaim> first;
    for (const KeptClaim& claim : KeptClaims()) {
        if (claim.Matches(classPart, captionPart) && (!first || claim.Before(*first)))
            first = claim;
    }
    return first;
}

bool IsKeptRef(const WindowRef& window)
{
    return window.serverName.startsWith(QStringLiteral("/proc/"));
}

}  // namespace

QString UserRuntimeDir(QString* errorText)
{
    QStringList refused;
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!given.isEmpty()) {
        // Cleaned before anything is checked: "link/" would lead lstat
        // through the link.
        const QString dir = QDir::cleanPath(given);
        QString why;
        if (!QDir::isAbsolutePath(dir))
            why = QStringLiteral("%1 is not an absolute path").arg(given);
        else if (dir == QStringLiteral("/"))
            why = QStringLiteral("/ is not a private folder");
        else if (IsTrustedPath(QFileInfo(dir).path(), &why) && IsPrivateDir(dir, &why))
            return dir;
        refused << why;
    }
    // No session folder fit for claims: one of our own, below the user's
    // cache folder, else one in the temporary folder (sticky, as /tmp is)
    // that no other user can take first.
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home.isEmpty() || home == QStringLiteral("/") || !QDir::isAbsolutePath(home)) {
        refused << QStringLiteral("the user has no home folder");
    } else {
        QString why;
        const QString cache = home + QStringLiteral("/.cache");
        if (IsTrustedPath(home, &why)) {
            ::mkdir(QFile::encodeName(cache).constData(), 0700);
            if (MakePrivateDir(cache, QStringLiteral("vizirad-run"), &why))
                return cache + QStringLiteral("/vizirad-run");
        }
        refused << why;
    }
    const QString temp = QDir::cleanPath(QDir::tempPath());
    QString why;
    if (QDir::isAbsolutePath(temp)) {
        const QString dir = TempRuntimeDir(temp, &why);
        if (!dir.isEmpty())
            return dir;
    } else {
        why = QStringLiteral("%1 is not an absolute path").arg(temp);
    }
    refused << why;
    if (errorText)
        *errorText = QStringLiteral("no private folder for window claims: ") + refused.join(QStringLiteral("; "));
    return {};
}

WindowRef FindWindow(const QString& className, const QString& caption)
{
    if (className.isEmpty() && caption.isEmpty())
        return {};
    // Where a folder serves, the claims are there, and the processes are
    // not read: that costs a look far more with many processes.
    if (const QString dir = UserRuntimeDir(); !dir.isEmpty()) {
        for (const QString& name : CandidateNames(dir, className, caption)) {
            if (IsAlive(name))
                return WindowRef{name};
        }
        return {};
    }
    // Claims kept in programs that found no folder for them.
    const QString classPart = className.isEmpty() ? QString() : EscapeNamePart(className);
    const QString captionPart = caption.isEmpty() ? QString() : EscapeNamePart(caption);
    if (const std::optional<KeptClaim> kept = FirstKeptClaim(classPart, captionPart))
        return WindowRef{kept->Ref()};
    return {};
}

QString FindWindowFault()
{
    QString why;
    if (!UserRuntimeDir(&why).isEmpty())
        return {};
    DIR* own = ::opendir("/proc/self/fd");
    if (!own)
        return why + QStringLiteral("; the programs of this user cannot be looked at (/proc)");
    ::closedir(own);
    return {};
}

bool WindowExists(const QString& className, const QString& caption)
{
    return !FindWindow(className, caption).IsNull();
}

namespace {

// The claim kept in a program that ref names ("/proc/<pid>/fd/<n>"): only a
// claim of this user's process, read again now.
std::optional<KeptClaim> KeptClaimAt(const WindowRef& window)
{
    const QStringList parts = window.serverName.split(QLatin1Char('/'));
    bool pidOk = false, fdOk = false;
    const qint64 pid = parts.value(2).toLongLong(&pidOk);
    const int fd = parts.value(4).toInt(&fdOk);
    if (parts.size() != 5 || !pidOk || !fdOk || pid <= 0)
        return std::nullopt;
    const int dir = ::open(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return std::nullopt;
    const bool own = RunsAsUser(dir, ::geteuid());
    char target[320];
    const ssize_t n = own ? ::readlinkat(dir, QFile::encodeName(QStringLiteral("fd/") + parts[4]).constData(), target,
                                         sizeof target)
                          : -1;
    ::close(dir);
    if (n <= 0 || n >= ssize_t(sizeof target))
        return std::nullopt;
    std::optional<KeptClaim> claim = ParseKeptClaim(MemoryFileName(QByteArray(target, int(n))), KeptScope());
    if (claim) {
        claim->pid = pid;
        claim->fd = fd;
    }
    return claim;
}

// Connects socket to the door of the claim kept in a program that ref names:
// only a claim of this user's process, through a door whose peer is that
// process.
bool ConnectKept(QLocalSocket& socket, const WindowRef& window)
{
    const std::optional<KeptClaim> claim = KeptClaimAt(window);
    if (!claim || claim->door == kNoDoor)
        return false;
    return ConnectAbstract(socket, DoorName(claim->door), claim->pid, kConnectMs);
}

}  // namespace

bool KeptClaimOwner(const WindowRef& window, qint64* pid, QString* captionPart)
{
    if (!IsKeptRef(window))
        return false;
    const std::optional<KeptClaim> claim = KeptClaimAt(window);
    if (!claim)
        return false;
    *pid = claim->pid;
    *captionPart = claim->captionPart;
    return true;
}

bool PostWindowMessage(const WindowRef& window, WindowMessage message)
{
    if (window.IsNull())
        return false;
    QLocalSocket socket;
    if (!(IsKeptRef(window) ? ConnectKept(socket, window) : ConnectChecked(socket, window.serverName)))
        return false;
    const QByteArray frame = Frame(message);
    if (socket.write(frame) != frame.size()) {
        socket.abort();
        return false;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteMs)) {
            socket.abort();
            return false;
        }
    }
    socket.disconnectFromServer();
    return true;
}

bool PostWindowMessage(const QString& className, const QString& caption, WindowMessage message)
{
    return PostWindowMessage(FindWindow(className, caption), message);
}

struct WindowPresence::Impl {
    WindowPresence* q = nullptr;
    QString className;
    QString caption;
    QString errorText;
    bool wasTaken = false;
    LocalListener* server = nullptr;
    int kept = -1;    // the memory file of a claim kept in the program
    QString notice;   // why the claim is kept in the program

    // Keeps the claim in the program where no folder serves (why).
    bool KeepClaim(const QString& why)
    {
        const QString classPart = EscapeNamePart(className);
        const QString captionPart = EscapeNamePart(caption);
        const auto refused = [&](const QString& reason) {
            errorText = QStringLiteral("Cannot claim the window class %1: %2").arg(className, reason);
            return false;
        };
        // The door first, so that the claim is reachable once it is seen.
        QByteArray door = kNoDoor;
        auto* listener = new LocalListener(q);
        for (int attempt = 0; attempt < kDoorTries && door == kNoDoor; ++attempt) {
            const QByteArray key = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
            if (listener->ListenAbstract(DoorName(key)))
                door = key;
        }
        if (door == kNoDoor) {
            delete listener;
        } else {
            server = listener;
            QObject::connect(listener, &LocalListener::Accepted, q, [this](QLocalSocket* c) { Accept(c); });
        }
        const int claiming = ::memfd_create(kClaimingName, MFD_CLOEXEC);
        if (claiming < 0) {
            CloseServer();
            return refused(why);
        }
        struct timespec now {};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        KeptClaim mine;
        mine.stamp = quint64(now.tv_sec) * 1000000000u + quint64(now.tv_nsec);
        mine.pid = ::getpid();
        mine.classPart = classPart;
        mine.captionPart = captionPart;
        const QByteArray name = kKeptPrefix + KeptScope() + '-' + classPart.toLatin1() + '-' + captionPart.toLatin1() + '-'
                                + QByteArray::number(mine.stamp) + '-' + door;
        mine.fd = ::memfd_create(name.constData(), MFD_CLOEXEC);
        ::close(claiming);
        if (mine.fd < 0) {
            CloseServer();
            return refused(why);
        }
        // Seen as the other programs see it, or it serves nothing; taken
        // when a claim of the class and caption came first.
        bool seen = false;
        for (const KeptClaim& claim : KeptClaims()) {
            if (claim.pid == mine.pid && claim.fd == mine.fd)
                seen = true;
            else if (claim.Before(mine) && claim.Matches(classPart, caption.isEmpty() ? QString() : captionPart))
                wasTaken = true;
        }
        if (!seen) {
            ::close(mine.fd);
            CloseServer();
            return refused(why + QStringLiteral("; the programs of this user cannot be looked at (/proc)"));
        }
        kept = mine.fd;
        notice = server ? QStringLiteral("The claim of the window class %1 is kept in this program: this user's "
                                         "programs find it and reach it; %2")
                              .arg(className, why)
                        : QStringLiteral("The claim of the window class %1 is kept in this program: this user's "
                                         "programs find it, but no message reaches it; %2")
                              .arg(className, why);
        return true;
    }

    void Accept(QLocalSocket* socket)
    {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Read(socket); });
        QTimer::singleShot(kIdleClientMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            Read(socket);
    }

    void Read(QLocalSocket* socket)
    {
        if (socket->bytesAvailable() < kFrameSize)
            return;
        const QByteArray frame = socket->read(kFrameSize);
        socket->abort();  // one frame per connection; anything after it is dropped
        WindowMessage message{};
        if (!ParseFrame(frame, &message))
            return;
        // Emitted from the event loop, not from inside the socket's signal:
        // a receiver may well delete this presence (a close request).
        WindowPresence* owner = q;
        QMetaObject::invokeMethod(
            owner, [owner, message] { emit owner->MessageReceived(message); },
            Qt::QueuedConnection);
    }

    bool ClaimNow()
    {
        errorText.clear();
        wasTaken = false;
        if (className.isEmpty()) {
            errorText = QStringLiteral("A window class name is needed");
            return false;
        }
        const uint uid = MyUid();
        QString why;
        const QString dir = UserRuntimeDir(&why);
        if (dir.isEmpty())
            return KeepClaim(why);
        // Between this user's programs claiming the class at once: it
        // writes nothing and waits for no disk (a start at the beginning of
        // a session may find the disk busy for seconds), and a claimer that
        // dies holds nothing.
        FileLock lock(dir + QLatin1Char('/') + NamePrefix(uid) + EscapeNamePart(className) + QStringLiteral(".lock"));
        if (!lock.TryLock(kLockMs)) {
            errorText = QStringLiteral("Cannot lock the window class %1").arg(className);
            return false;
        }
        wasTaken = WindowExists(className, caption);
        for (int n = 0; n < kMaxInstances; ++n) {
            const QString name = dir + QLatin1Char('/') + ServerName(uid, className, caption, n);
            bool exists = false;
            const bool own = IsOwnSocketFile(name, &exists);
            if (exists) {
                if (!own || IsAlive(name))
                    continue;
                // Left behind by an owner that died.
                if (!QLocalServer::removeServer(name))
                    continue;
            }
            auto* s = new LocalListener(q);
            if (s->Listen(name)) {
                server = s;
                QObject::connect(s, &LocalListener::Accepted, q, [this](QLocalSocket* c) { Accept(c); });
                return true;
            }
            errorText = QStringLiteral("Cannot claim the window class %1: %2")
                            .arg(className, s->ErrorText());
            delete s;
            bool taken = false;
            IsOwnSocketFile(name, &taken);
            if (!taken)
                return false;
        }
        if (errorText.isEmpty())
            errorText = QStringLiteral("Too many windows of class %1").arg(className);
        return false;
    }

    void CloseServer()
    {
        if (!server)
            return;
        server->Close();  // removes the socket file
        delete server;    // and the connections still open
        server = nullptr;
    }

    void ReleaseNow()
    {
        if (kept >= 0) {
            ::close(kept);
            kept = -1;
        }
        CloseServer();
    }
};

WindowPresence::WindowPresence(const QString& className, const QString& caption, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    d->className = className;
    d->caption = caption;
}

WindowPresence::~WindowPresence()
{
    d->ReleaseNow();
}

bool WindowPresence::Claim()
{
    d->ReleaseNow();
    return d->ClaimNow();
}

bool WindowPresence::WasTaken() const
{
    return d->wasTaken;
}

bool WindowPresence::SetCaption(const QString& caption)
{
    const bool claimed = IsClaimed();
    // The same caption keeps the claim as it is: given up and made again,
    // another program could take it between.
    if (claimed && caption == d->caption)
        return true;
    d->caption = caption;
    if (!claimed)
        return true;
    d->ReleaseNow();
    return d->ClaimNow();
}

void WindowPresence::Release()
{
    d->ReleaseNow();
}

bool WindowPresence::IsClaimed() const
{
    return d->server != nullptr || d->kept >= 0;
}

QString WindowPresence::ClassName() const
{
    return d->className;
}

QString WindowPresence::Caption() const
{
    return d->caption;
}

QString WindowPresence::ErrorText() const
{
    return d->errorText;
}

QString WindowPresence::Notice() const
{
    return d->kept >= 0 ? d->notice : QString();
}

WindowRef WindowPresence::Ref() const
{
    if (d->kept >= 0)
        return WindowRef{QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(d->kept)};
    return d->server ? WindowRef{d->server->Path()} : WindowRef{};
}

// ---------------------------------------------------------------------------
// Termination signals

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

}  // namespace

bool OnTerminationSignals(QObject* context, std::function<void()> action)
{
    if (g_signalPipe[0] >= 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [action = std::move(action)] {
        char buffer[16];
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], buffer, sizeof buffer);
        action();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    EndWithDemonstration(context);
    return true;
}

// ---------------------------------------------------------------------------
// The demonstration's programs

namespace {

// The start time of process pid (clock ticks since boot, /proc/<pid>/stat
// field 22); 0 when it is gone or has ended (a zombie). The name in
// parentheses may hold blanks and parentheses: the fields follow the last
// ')'.
qulonglong StartTimeOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 1).trimmed().split(' ');
    constexpr int kStartField = 22 - 3;  // the fields after the name start at field 3, the state
    if (fields.size() <= kStartField || fields[0] == "Z" || fields[0] == "X")
        return 0;
    return fields[kStartField].toULongLong();
}

// Asks this process to end as the end of the session does.
void EndAsTheSession()
{
    ::kill(::getpid(), SIGTERM);
}

}  // namespace

bool MarkDemonstration()
{
    const qulonglong start = StartTimeOf(::getpid());
    if (start == 0)
        return false;
    return qputenv(kDemonstrationVariable, QByteArray::number(::getpid()) + ' ' + QByteArray::number(start));
}

bool EndWithDemonstration(QObject* context)
{
    const QList<QByteArray> mark = qgetenv(kDemonstrationVariable).split(' ');
    if (mark.size() != 2)
        return false;
    bool pidOk = false, startOk = false;
    const auto pid = pid_t(mark[0].toLongLong(&pidOk));
    const qulonglong start = mark[1].toULongLong(&startOk);
    if (!pidOk || !startOk || pid <= 0)
        return false;
    // A descriptor of the process, taken before its start time is compared,
    // so that a number used again by another process is not watched.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (StartTimeOf(pid) != start) {
        if (fd >= 0)
            ::close(fd);
        EndAsTheSession();  // gone before this program started
        return true;
    }
    if (fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier] {
            notifier->setEnabled(false);
            EndAsTheSession();
        });
        QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
        return true;
    }
    // No process descriptors on this system: looked at every second.
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, pid, start] {
        if (StartTimeOf(pid) == start)
            return;
        timer->stop();
        EndAsTheSession();
    });
    timer->start(1000);
    return true;
}

// ---------------------------------------------------------------------------
// Starting programs

namespace {

bool IsExecutableFile(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

}  // namespace

QString DefaultProgramDir()
{
    QString dir = qEnvironmentVariable("VIZIRAD_HOME");
    if (dir.isEmpty()) {
        dir = QCoreApplication::instance()
                  ? QCoreApplication::applicationDirPath()
                  : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    }
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString ResolveProgram(const QString& program, const QString& programDir)
{
    if (program.isEmpty())
        return {};
    const bool exe = program.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) && program.size() > 4;
    if (QDir::isAbsolutePath(program)) {
        // "folder/Name.exe" names the program "folder/Name" here.
        if (exe && IsExecutableFile(program.left(program.size() - 4)))
            return QDir::cleanPath(program.left(program.size() - 4));
        return IsExecutableFile(program) ? QDir::cleanPath(program) : QString();
    }
    // A bare name only: a relative path would depend on the current folder.
    if (program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\')))
        return {};

    QStringList names;
    if (exe)
        names << program.left(program.size() - 4);
    names << program;

    QString dir = programDir.isEmpty() ? DefaultProgramDir() : programDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    for (const QString& name : names) {
        if (IsExecutableFile(dir + name))
            return QDir::cleanPath(dir + name);
    }
    for (const QString& name : names) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty() && QDir::isAbsolutePath(found))
            return found;
    }
    return {};
}

StartResult StartProgram(const QString& program, const QStringList& arguments,
                         const QString& programDir, const QString& workingDir)
{
    StartResult r;
    r.program = ResolveProgram(program, programDir);
    if (r.program.isEmpty()) {
        r.errorText = QStringLiteral("Program %1 not found").arg(program);
        return r;
    }
    QProcess process;
    process.setProgram(r.program);
    process.setArguments(arguments);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        r.errorText = QStringLiteral("Cannot start %1: %2").arg(r.program, process.errorString());
        return r;
    }
    r.ok = true;
    r.pid = pid;
    return r;
}

}  // namespace vz
