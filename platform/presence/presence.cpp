#include "platform/presence/presence.h"

#include "platform/presence/local_socket.h"
#include "platform/presence/presence_p.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
bool OpenPrivateIn(int parentFd, const QByteArray& name, const QString& dir, bool made, QString* why)
{
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = NotOpenedWhy(parentFd, name, dir);
        return false;
    }
    const auto closeDir = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (made && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
        ::fremovexattr(fd, "system.posix_acl_access");
        ::fremovexattr(fd, "system.posix_acl_default");
        ::fchmod(fd, 0700);
    }
    return IsPrivateFolder(fd, dir, why);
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
// folder whatever another user holds or plants there. No lock decides it:
// any lock in a shared folder is one another user may hold.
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

// This user's private folder in the folder of parentFd: the lowest place of
// those "vizirad-run-<uid>-<n>" that are folders of this user, mode 0700,
// no ACL entry beyond the mode. Names of other users are passed over by
// their owner without being opened. Empty when there is none.
QByteArray FindOwnTempFolder(int parentFd)
{
    const int listFd = ::openat(parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return {};
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return {};
    }
    const QByteArray prefix = TempFolderPrefix();
    const uid_t me = ::geteuid();
    std::vector<std::pair<quint64, QByteArray>> own;
    while (const dirent* entry = ::readdir(list)) {
        const QByteArray name(entry->d_name);
        const std::optional<quint64> slot = TempSlotOf(name, prefix);
        struct stat st {};
        if (slot && ::fstatat(parentFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == me)
            own.emplace_back(*slot, name);
    }
    ::closedir(list);
    std::sort(own.begin(), own.end());
    for (const auto& [slot, name] : own) {
        QString ignored;
        if (OpenPrivateIn(parentFd, name, QString(), false, &ignored))
            return name;
    }
    return {};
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
// made at once and made private after.
SlotTake TakeTempSlot(int parentFd, const QString& temp, const QByteArray& slotName, QString* why)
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
    QString ignored;
    if (!OpenPrivateIn(parentFd, fresh, QString(), true, &ignored)) {
        ::unlinkat(parentFd, fresh.constData(), AT_REMOVEDIR);
        *why = ignored;
        return SlotTake::Failed;
    }
    if (::renameat2(parentFd, fresh.constData(), parentFd, slotName.constData(), RENAME_NOREPLACE) == 0)
        return SlotTake::Taken;
    const int renameError = errno;
    ::unlinkat(parentFd, fresh.constData(), AT_REMOVEDIR);
    if (renameError == EEXIST)
        return SlotTake::Occupied;
    if (renameError != EINVAL && renameError != ENOSYS) {
        errno = renameError;
        return failed("no folder can be put");
    }
    if (::mkdirat(parentFd, slotName.constData(), 0700) == 0)
        return OpenPrivateIn(parentFd, slotName, QString(), true, why) ? SlotTake::Taken : SlotTake::Failed;
    return errno == EEXIST ? SlotTake::Occupied : failed("no folder can be made");
}

// The folder of this user's claims in the temporary folder: one that nobody
// else can take from them, found again by owner, mode and place, else made
// at the first place that is free (0700 from the start, as mkdtemp makes
// them). Programs starting together walk the places in one order and meet
// in one folder. Empty with why when none serves.
QString TempRuntimeDir(const QString& temp, QString* why)
{
    const int parentFd = OpenTrustedParent(temp, why);
    if (parentFd < 0)
        return {};
    const auto closeParent = qScopeGuard([parentFd] { ::close(parentFd); });
    const auto path = [&temp](const QByteArray& name) {
        return (temp == QStringLiteral("/") ? QString() : temp) + QLatin1Char('/') + QFile::decodeName(name);
    };
    // The folder found last, checked anew, spares listing the temporary
    // folder at every look for a window.
    static std::mutex lastMutex;
    static QString lastTemp;
    static QByteArray lastName;
    const auto remember = [&](const QByteArray& name) {
        const std::lock_guard guard(lastMutex);
        lastTemp = temp;
        lastName = name;
        return path(name);
    };
    {
        const std::lock_guard guard(lastMutex);
        QString ignored;
        if (lastTemp == temp && !lastName.isEmpty() && OpenPrivateIn(parentFd, lastName, QString(), false, &ignored))
            return path(lastName);
    }
    QByteArray found = FindOwnTempFolder(parentFd);
    if (!found.isEmpty())
        return remember(found);
    // None yet: the first free place. A place another user holds is passed
    // over; one this user's program took meanwhile is the folder.
    // A place's folder is private from the moment it is there, so a place
    // found taken is looked at once.
    for (quint64 slot = 0;; ++slot) {
        const QByteArray name = TempSlotName(slot);
        QString ignored;
        struct stat st {};
        if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (OpenPrivateIn(parentFd, name, QString(), false, &ignored))
                break;
            continue;
        }
        const SlotTake take = TakeTempSlot(parentFd, temp, name, why);
        if (take == SlotTake::Failed)
            return {};
        if (take == SlotTake::Occupied && !OpenPrivateIn(parentFd, name, QString(), false, &ignored))
            continue;
        break;
    }
    // A program that walked past a place just given up may have taken it
    // meanwhile: the lowest place is the folder of all.
    found = FindOwnTempFolder(parentFd);
    if (found.isEmpty()) {
        *why = QStringLiteral("the folder made in %1 went at once").arg(temp);
        return {};
    }
    return remember(found);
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

// Socket names of claims that may match, lowest instance first.
QStringList CandidateNames(const QString& className, const QString& caption)
{
    const uint uid = MyUid();
    const QString classPart = className.isEmpty() ? QString() : EscapeNamePart(className);
    const QString captionPart = caption.isEmpty() ? QString() : EscapeNamePart(caption);
    const QString pattern = NamePrefix(uid) + (classPart.isEmpty() ? QStringLiteral("*") : classPart) +
                            QLatin1Char('-') +
                            (captionPart.isEmpty() ? QStringLiteral("*") : captionPart) +
                            QStringLiteral("-*");
    const QString dir = UserRuntimeDir();
    if (dir.isEmpty())
        return {};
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
    for (const QString& name : CandidateNames(className, caption)) {
        if (IsAlive(name))
            return WindowRef{name};
    }
    return {};
}

bool WindowExists(const QString& className, const QString& caption)
{
    return !FindWindow(className, caption).IsNull();
}

bool PostWindowMessage(const WindowRef& window, WindowMessage message)
{
    if (window.IsNull())
        return false;
    QLocalSocket socket;
    if (!ConnectChecked(socket, window.serverName))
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
        if (dir.isEmpty()) {
            errorText = QStringLiteral("Cannot claim the window class %1: %2").arg(className, why);
            return false;
        }
        QLockFile lock(dir + QLatin1Char('/') + NamePrefix(uid) + EscapeNamePart(className) +
                       QStringLiteral(".lock"));
        if (!lock.tryLock(kLockMs)) {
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

    void ReleaseNow()
    {
        if (!server)
            return;
        server->Close();  // removes the socket file
        delete server;    // and the connections still open
        server = nullptr;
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
    return d->server != nullptr;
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

WindowRef WindowPresence::Ref() const
{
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
