/*
 * Connects to and listens on Unix domain stream sockets, named by a file path or by an abstract
 * name, and hands the connected descriptors to QLocalSocket. Both connect functions build an
 * address, open a non-blocking socket, connect within a time limit, check the peer's credentials
 * and only then give the descriptor away; until that point an Fd owns it and closes it on an early
 * return. The listener's state sits in Impl: Listen or ListenAbstract fills it, a QSocketNotifier
 * runs AcceptAll from the event loop, and CloseNow empties it, also before a new listen and on
 * destruction.
 */
#include "platform/presence/local_socket.h"

#include "platform/presence/presence.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vz {

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    // Closes the descriptor held before it stores f, so f must not be the one already held.
    // Without an argument it leaves -1, which makes a second Reset harmless.
    void Reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
    // Gives the descriptor up without closing it: the caller, or whoever took it over, closes it
    // from now on.
    int Release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

struct SplitPath {
    QByteArray dir;
    QByteArray name;
};

// Cuts the path at its last slash: "/run/a/s" gives "/run/a" and "s", while "/s" gives "/" and
// "s". A path without a slash or with nothing after the last one is refused, since the folder and
// the name are needed separately.
bool Split(const QString& path, SplitPath* out, QString* why)
{
    const QByteArray native = QFile::encodeName(path);
    const int slash = native.lastIndexOf('/');
    if (slash < 0 || slash + 1 >= native.size()) {
        *why = QStringLiteral("%1 is not the path of a socket file").arg(path);
        return false;
    }
    out->dir = slash == 0 ? QByteArray("/") : native.left(slash);
    out->name = native.mid(slash + 1);
    return true;
}

// The socket address of dir/name: the path itself when it fits, else the
// name within the folder's descriptor dirFd (opened here when needed).
bool MakeAddress(const QString& path, const SplitPath& parts, Fd& dirFd, sockaddr_un* addr,
                 socklen_t* len, QString* why)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    QByteArray target = QFile::encodeName(path);
    if (target.size() > MaxSocketPathBytes()) {
        // Listen comes with the folder already open; ConnectLocal comes with an empty Fd, which is
        // filled only for a path that is too long.
        if (dirFd.fd < 0)
            dirFd.Reset(::open(parts.dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dirFd.fd < 0) {
            *why = QStringLiteral("%1 cannot be opened: %2")
                       .arg(QFile::decodeName(parts.dir), ErrnoText(errno));
            return false;
        }
        // The kernel resolves this path when connect or bind runs, so dirFd must stay open until
        // then. With descriptor 7 and the name "s" the target is "/proc/self/fd/7/s", however long
        // the folder's own path is.
        target = "/proc/self/fd/" + QByteArray::number(dirFd.fd) + '/' + parts.name;
        if (target.size() > MaxSocketPathBytes()) {
            *why = QStringLiteral("the socket name %1 is too long for a socket address")
                       .arg(QFile::decodeName(parts.name));
            return false;
        }
        if (::access("/proc/self/fd", X_OK) != 0) {
            *why = QStringLiteral("the path %1 is longer than a socket address holds (%2 bytes), "
                                  "and /proc is not there to shorten it")
                       .arg(path)
                       .arg(MaxSocketPathBytes());
            return false;
        }
    }
    // The memset above already left the terminating zero, and the size checks leave room for it;
    // the length counts it with the + 1.
    std::memcpy(addr->sun_path, target.constData(), static_cast<size_t>(target.size()));
    *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + target.size() + 1);
    return true;
}

// Connects the non-blocking socket fd to addr; a listener whose queue is
// full may take us in a moment, so that is tried again until timeoutMs.
// 0, or the errno of the failure.
int ConnectWithin(int fd, const sockaddr_un& addr, socklen_t len, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // An interrupted call is repeated at once, a full queue after a pause of 10 ms, and any other
    // error ends the loop. With a timeoutMs of 0 the deadline has already expired, so a full queue
    // is reported on the first EAGAIN.
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0)
            return 0;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN && !deadline.hasExpired()) {
            ::poll(nullptr, 0, 10);
            continue;
        }
        return error;
    }
}

}  // namespace

int MaxSocketPathBytes()
{
    return static_cast<int>(sizeof(sockaddr_un::sun_path)) - 1;
}

bool ConnectLocal(QLocalSocket& socket, const QString& path, int timeoutMs, QString* errorText)
{
    QString why;
    const auto fail = [&](const QString& text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    SplitPath parts;
    if (!Split(path, &parts, &why))
        return fail(why);
    // Lives until the function returns, because the address may lead through this descriptor while
    // ConnectWithin uses it.
    Fd dirFd;
    sockaddr_un addr {};
    socklen_t len = 0;
    if (!MakeAddress(path, parts, dirFd, &addr, &len, &why))
        return fail(why);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.fd < 0)
        return fail(ErrnoText(errno));
    if (const int error = ConnectWithin(fd.fd, addr, len, timeoutMs))
        return fail(QStringLiteral("%1: %2").arg(path, ErrnoText(error)));
    // Checked before the socket object gets the descriptor, so no data passes to or from a peer of
    // another user.
    if (!PeerIsSameUser(fd.fd))
        return fail(QStringLiteral("%1 belongs to another user").arg(path));
    if (!socket.setSocketDescriptor(fd.fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite))
        return fail(socket.errorString());
    // The QLocalSocket owns the descriptor now; without this the destructor of fd would close it
    // under the connected socket.
    fd.Release();
    return true;
}

namespace {

// The address of `name` in the abstract namespace: a zero byte, then the
// name (no zero after it).
bool AbstractAddress(const QByteArray& name, sockaddr_un* addr, socklen_t* len)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The leading zero takes one byte of sun_path, so with its 108 bytes on Linux a name may have
    // 107; one of 108 is refused like an empty one.
    if (name.isEmpty() || name.size() + 1 > int(sizeof addr->sun_path))
        return false;
    // The length passed to the kernel bounds an abstract name, and zero bytes within it count. A
    // 4-byte name therefore gives offsetof + 5; passing the whole structure's size would name a
    // different socket.
    std::memcpy(addr->sun_path + 1, name.constData(), size_t(name.size()));
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return true;
}

}  // namespace

bool ConnectAbstract(QLocalSocket& socket, const QByteArray& name, qint64 pid, int timeoutMs, QString* errorText)
{
    const auto fail = [&](const QString& text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    sockaddr_un addr {};
    socklen_t len = 0;
    if (!AbstractAddress(name, &addr, &len))
        return fail(QStringLiteral("no socket name"));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.fd < 0)
        return fail(ErrnoText(errno));
    if (const int error = ConnectWithin(fd.fd, addr, len, timeoutMs))
        return fail(ErrnoText(error));
    // For a connected stream socket these are the credentials the listening side had when it
    // called listen, so pid must be the process that opened the listener.
    struct ucred cred {};
    socklen_t credLen = sizeof cred;
    if (::getsockopt(fd.fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0 || cred.uid != ::geteuid()
        || cred.pid != pid)
        return fail(QStringLiteral("the socket is not the claim's program's"));
    if (!socket.setSocketDescriptor(fd.fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite))
        return fail(socket.errorString());
    fd.Release();
    return true;
}

// State behind LocalListener. An fd of 0 or more means listening; dirFd is open only for a socket
// file, so under an abstract name FileIsOurs is false and nothing gets unlinked.
struct LocalListener::Impl {
    LocalListener* q = nullptr;
    QString path;
    QString errorText;
    SplitPath parts;
    Fd fd;
    Fd dirFd;  // the folder the file was made in, for the checks and the removal
    // Device and inode of the file that bind made, recorded by Listen. Together they tell that
    // file from a later one of the same name.
    dev_t dev = 0;
    ino_t ino = 0;
    QSocketNotifier* notifier = nullptr;

    // Takes every waiting connection in one go, until accept4 reports that none is left. A refused
    // peer or a descriptor QLocalSocket does not take is closed, and the loop moves on to the next
    // in the queue.
    void AcceptAll()
    {
        for (;;) {
            const int c = ::accept4(fd.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;  // EAGAIN: none left; anything else: try again at the next call
            }
            if (!PeerIsSameUser(c)) {
                ::close(c);
                continue;
            }
            auto* socket = new QLocalSocket(q);
            if (!socket->setSocketDescriptor(c, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
                ::close(c);
                delete socket;
                continue;
            }
            emit q->Accepted(socket);
            if (fd.fd < 0)
                return;  // a receiver closed the listener
        }
    }

    bool FileIsOurs() const
    {
        if (dirFd.fd < 0)
            return false;
        struct stat st {};
        // Looked up through the folder's descriptor, so the answer holds even if the folder was
        // renamed. A symbolic link put at the name is examined itself, not followed, and fails the
        // socket test.
        if (::fstatat(dirFd.fd, parts.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        return S_ISSOCK(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
    }

    void CloseNow()
    {
        // Watching stops before the descriptor is closed, since its number may soon belong to
        // something else.
        if (notifier) {
            // Possibly called from within its own signal: let it go later.
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
        // Must come before the two resets: the check needs fd to be still set, and both the check
        // and the removal go through dirFd.
        if (fd.fd >= 0 && FileIsOurs())
            ::unlinkat(dirFd.fd, parts.name.constData(), 0);
        fd.Reset();
        dirFd.Reset();
    }
};

LocalListener::LocalListener(QObject* parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
}

// Accepted sockets nobody took over are children of this object and are destroyed with it, as is
// the notifier that CloseNow only marked for later deletion.
LocalListener::~LocalListener()
{
    d->CloseNow();
}

bool LocalListener::Listen(const QString& path)
{
    d->CloseNow();
    d->path = path;
    d->errorText.clear();
    QString why;
    // Closes both descriptors, so IsListening is false after a failure. It does not touch the file
    // system.
    const auto fail = [&](const QString& text) {
        d->errorText = text;
        d->fd.Reset();
        d->dirFd.Reset();
        return false;
    };
    if (!Split(path, &d->parts, &why))
        return fail(why);
    d->dirFd.Reset(::open(d->parts.dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (d->dirFd.fd < 0)
        return fail(QStringLiteral("%1 cannot be opened: %2")
                        .arg(QFile::decodeName(d->parts.dir), ErrnoText(errno)));
    sockaddr_un addr {};
    socklen_t len = 0;
    if (!MakeAddress(path, d->parts, d->dirFd, &addr, &len, &why))
        return fail(why);
    d->fd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (d->fd.fd < 0)
        return fail(ErrnoText(errno));
    // bind creates the file and fails with EADDRINUSE when the name exists, so whatever stands
    // there is never replaced.
    if (::bind(d->fd.fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0)
        return fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
    struct stat st {};
    if (::fstatat(d->dirFd.fd, d->parts.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(st.st_mode))
        return fail(QStringLiteral("%1 vanished as it was made").arg(path));
    d->dev = st.st_dev;
    d->ino = st.st_ino;
    // The folder is private already; the file says so too.
    ::fchmodat(d->dirFd.fd, d->parts.name.constData(), 0600, 0);
    // Connections are refused until listen is called, so the file's mode is set before the first
    // one can arrive.
    if (::listen(d->fd.fd, SOMAXCONN) != 0) {
        // Saved first, as unlinkat may overwrite errno. The file is removed here because fail only
        // closes descriptors.
        const int error = errno;
        ::unlinkat(d->dirFd.fd, d->parts.name.constData(), 0);
        return fail(QStringLiteral("%1: %2").arg(path, ErrnoText(error)));
    }
    // The notifier fires from the event loop only, so a caller can still connect to Accepted after
    // Listen returns without missing a connection.
    d->notifier = new QSocketNotifier(d->fd.fd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] { d->AcceptAll(); });
    return true;
}

bool LocalListener::ListenAbstract(const QByteArray& name)
{
    d->CloseNow();
    // For display and Path() only: "@" stands for the leading zero byte, and the result is no file
    // path.
    d->path = QLatin1Char('@') + QString::fromLatin1(name);
    d->errorText.clear();
    sockaddr_un addr {};
    socklen_t len = 0;
    if (!AbstractAddress(name, &addr, &len)) {
        d->errorText = QStringLiteral("no socket name");
        return false;
    }
    d->fd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The chain stops at the first call that fails, so errno below belongs to that one. No file
    // needs removing: an abstract name goes when its socket is closed.
    if (d->fd.fd < 0 || ::bind(d->fd.fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0
        || ::listen(d->fd.fd, SOMAXCONN) != 0) {
        d->errorText = QStringLiteral("%1: %2").arg(d->path, ErrnoText(errno));
        d->fd.Reset();
        return false;
    }
    d->notifier = new QSocketNotifier(d->fd.fd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] { d->AcceptAll(); });
    return true;
}

void LocalListener::Close()
{
    d->CloseNow();
}

bool LocalListener::IsListening() const
{
    return d->fd.fd >= 0;
}

// False under an abstract name even while listening, because no folder is open then.
bool LocalListener::OwnsFile() const
{
    return d->fd.fd >= 0 && d->FileIsOurs();
}

// The path last asked for, which stays after Close and after a failed Listen; IsListening tells
// whether it is in use.
QString LocalListener::Path() const
{
    return d->path;
}

QString LocalListener::ErrorText() const
{
    return d->errorText;
}

}  // namespace vz
