#include "xmleditor/ui/ui_instance.h"

#include "platform/paths/file_lock.h"
#include "platform/presence/local_socket.h"
#include "platform/presence/presence.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace vz::qxed {

namespace {

// The fixed name every editor process shares.
const char kInstanceGuid[] = "{6F2D4C1A-93B7-4E58-A0D2-7C41E9B35F86}";

// A line longer than this from a peer is not a command line.
constexpr qint64 kMaxRequestBytes = 64 * 1024;
// Startup notification ids are short; a longer one is cut.
constexpr qsizetype kMaxStartupIdBytes = 1024;
// Attempts to find the new holder after the old one ended.
constexpr int kWatchRetries = 25;
constexpr int kWatchRetryMs = 200;
// Taking and giving up the claim take milliseconds; the lock of an editor
// that hangs in between is not waited for longer than this.
constexpr int kTransitionLockMs = 5000;
// A live holder's server thread accepts and answers at once.
constexpr int kConnectMs = 1000;
constexpr int kYieldAnswerMs = 1000;
// After a holder ended during a hand-over: how long the starter looks for
// the editor that takes the claim over, and how often it asks anew.
constexpr int kSuccessorMs = 2000;
constexpr int kHandOverAttempts = 4;
// A start that finds the instance lock owned by a live editor which does not
// take requests yet (the two started together, and that one is still making
// its window) waits for it this long at most, then opens the file itself.
constexpr int kOwnerOpeningMs = 30000;
constexpr int kOwnerPollMs = 50;

// Names tried for an editor's own listening socket where no folder serves
// (another user may hold one).
constexpr int kAbstractTries = 8;

// The abstract socket name of an editor's hand-over socket where no folder
// serves; key is its claim's caption.
QByteArray AbstractName(const QString& key)
{
    return "qxed-hand-over-" + QByteArray::number(uint(getuid())) + '-' + key.toLatin1();
}

// The per-user runtime folder: locks and the hand-over socket live there,
// out of reach of other users. Empty when there is none: the claim is then
// kept in the editor, never with files in a shared folder.
QString LockDir()
{
    return UserRuntimeDir();
}

// One answer line. Waits at most timeoutMs (a negative time: as long as the
// peer stays connected). Empty when the time passed or the peer ended
// (*ended then tells which).
QByteArray ReadAnswer(QLocalSocket& socket, int timeoutMs, bool* ended)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? qint64(-1) : qint64(timeoutMs));
    *ended = false;
    for (;;) {
        if (socket.canReadLine())
            return socket.readLine(64).trimmed();
        if (socket.state() != QLocalSocket::ConnectedState) {
            *ended = true;
            return {};
        }
        if (deadline.hasExpired())
            return {};
        const qint64 left = deadline.isForever() ? 1000 : std::min<qint64>(deadline.remainingTime(), 1000);
        if (!socket.waitForReadyRead(int(left)) && socket.state() == QLocalSocket::ConnectedState &&
            socket.error() != QLocalSocket::SocketTimeoutError)
            socket.abort();  // a failed socket that still says connected
    }
}

// A socket file left by an editor that died: removed, so the claim can be
// made again. Anything else at that path stays and makes the claim fail.
void RemoveDeadSocket(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
        ::unlink(native.constData());
}

} // namespace

// The hand-over socket, served in a thread of its own: a request is
// received and acknowledged at once, whatever the editor's window is busy
// with; the file is opened in the main thread, and the starter told then.
class HandOverServer : public QObject {
public:
    explicit HandOverServer(EditorInstance* owner) : mOwner(owner) {}

    // The calls below run in the server's thread.
    bool Listen(const QString& path, bool abstract, QString* error)
    {
        mListener = new LocalListener(this);
        connect(mListener, &LocalListener::Accepted, this, [this](QLocalSocket* s) { OnAccepted(s); });
        if (abstract ? mListener->ListenAbstract(QFile::encodeName(path)) : mListener->Listen(path))
            return true;
        *error = mListener->ErrorText();
        return false;
    }

    void Reply(quint64 id, bool opened)
    {
        for (auto& [socket, peer] : mPeers) {
            if (peer.state == kCommitted && peer.id == id) {
                socket->write(opened ? "1\n" : "0\n");
                socket->disconnectFromServer();
                return;
            }
        }
    }

    // Stops listening (the socket file goes only while it is still this
    // editor's) and ends every connection.
    void Stop()
    {
        delete mListener;
        mListener = nullptr;
        const auto peers = mPeers;
        mPeers.clear();
        for (const auto& entry : peers) {
            entry.first->disconnect(this);
            entry.first->abort();
            delete entry.first;
        }
    }

private:
    enum State { kIdle, kReceived, kCommitted };
    struct Peer {
        State state = kIdle;
        quint64 id = 0;
        QString commandLine;
        QByteArray startupId;
    };

    void OnAccepted(QLocalSocket* socket)
    {
        socket->setParent(this);  // outlives the listener after a yield
        mPeers[socket] = Peer{};
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            mPeers.erase(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            OnRead(socket);
    }

    void OnRead(QLocalSocket* socket)
    {
        for (;;) {
            const auto it = mPeers.find(socket);
            if (it == mPeers.end())
                return;
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes)
                    socket->abort();
                return;
            }
            Peer& peer = it->second;
            const QByteArray line = socket->readLine(kMaxRequestBytes + 2).trimmed();
            if (peer.state == kIdle && line.startsWith("OPEN ")) {
                peer.state = kReceived;
                peer.commandLine = QString::fromUtf8(line.mid(5));
                socket->write("+\n");
                socket->flush();
            } else if (peer.state == kReceived && (line == "GO" || line.startsWith("GO "))) {
                peer.state = kCommitted;
                peer.id = ++mNextId;
                peer.startupId = line.mid(3).left(kMaxStartupIdBytes);
                EditorInstance* owner = mOwner;
                QMetaObject::invokeMethod(
                    owner,
                    [owner, id = peer.id, text = peer.commandLine, startupId = peer.startupId] {
                        owner->OnRequest(id, text, startupId);
                    },
                    Qt::QueuedConnection);
            } else if (peer.state == kIdle && line == "YIELD") {
                Yield(socket);
                return;
            } else {
                socket->abort();
                return;
            }
        }
    }

    // Another editor takes the claim over: no new requests here, the
    // watchers go to watch the new holder, and what was received is still
    // answered.
    void Yield(QLocalSocket* asker)
    {
        if (mListener)
            mListener->Close();
        std::vector<QLocalSocket*> idle;
        for (const auto& [socket, peer] : mPeers)
            if (peer.state == kIdle && socket != asker)
                idle.push_back(socket);
        for (QLocalSocket* socket : idle)
            socket->abort();
        asker->write("+\n");
        asker->disconnectFromServer();
        EditorInstance* owner = mOwner;
        QMetaObject::invokeMethod(owner, [owner] { owner->OnYielded(); }, Qt::QueuedConnection);
    }

    EditorInstance* mOwner;  // lives in the main thread: reached only by queued calls
    LocalListener* mListener = nullptr;
    std::map<QLocalSocket*, Peer> mPeers;
    quint64 mNextId = 0;
};

QString EditorInstance::DefaultScope()
{
    return QString::fromLatin1(kInstanceGuid);
}

EditorInstance::EditorInstance(const QString& scope, QObject* parent) : QObject(parent), mScope(scope)
{
}

EditorInstance::~EditorInstance()
{
    ReleaseInstanceAtom();
    StopServer();
    if (mMutex)
        mMutex->Unlock();
}

QString EditorInstance::ServerPath() const
{
    const QString dir = LockDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(ServerName());
}

QString EditorInstance::TransitionLockPath() const
{
    const QString server = ServerPath();
    return server.isEmpty() ? QString() : server + QStringLiteral(".lock");
}

QString EditorInstance::MutexPath(const QString& dir) const
{
    return QDir(dir).filePath(ServerName() + QStringLiteral(".mutex"));
}

QString EditorInstance::ServerName() const
{
    // Names hold no path characters; the user id keeps users apart.
    QString s = mScope;
    for (QChar& c : s)
        if (!c.isLetterOrNumber())
            c = u'_';
    return QStringLiteral("qxed-%1-%2").arg(uint(getuid())).arg(s);
}

bool EditorInstance::AcquireInstanceMutex()
{
    if (mOwnsMutex)
        return true;
    const QString dir = LockDir();
    if (dir.isEmpty())
        return false;
    // Held for the editor's life, let go with its end however it ends.
    mMutex = std::make_unique<FileLock>(MutexPath(dir));
    mOwnsMutex = mMutex->TryLock(0);
    if (!mOwnsMutex)
        mMutex.reset();
    return mOwnsMutex;
}

bool EditorInstance::OwnsMutex() const { return mOwnsMutex; }

QString EditorInstance::Notice() const
{
    return mKept ? mKept->Notice() : QString();
}

bool EditorInstance::AnotherHolderFirst() const
{
    if (!mKept)
        return false;
    const WindowRef first = FindWindow(ServerName());
    return !first.IsNull() && first.serverName != mKept->Ref().serverName;
}

bool EditorInstance::ClaimKept(const QString& why)
{
    if (const QString fault = FindWindowFault(); !fault.isEmpty()) {
        mErrorText = QStringLiteral("single instance off, %1").arg(fault);
        qWarning("qxEd: %s", qUtf8Printable(mErrorText));
        return false;
    }
    // The socket first, so that the claim is reachable once it is seen.
    QString key;
    for (int attempt = 0; attempt < kAbstractTries && key.isEmpty(); ++attempt) {
        const QString tried = QString::number(QRandomGenerator::system()->generate64(), 16);
        if (StartServer(QString::fromLatin1(AbstractName(tried)), true))
            key = tried;
    }
    if (key.isEmpty())
        return false;  // ErrorText says why
    mErrorText.clear();
    auto kept = std::make_unique<WindowPresence>(ServerName(), key);
    if (!kept->Claim()) {
        StopServer();
        mErrorText = QStringLiteral("single instance off, %1; %2").arg(why, kept->ErrorText());
        qWarning("qxEd: %s", qUtf8Printable(mErrorText));
        return false;
    }
    mKept = std::move(kept);
    mHoldsAtom = true;
    return true;
}

bool EditorInstance::ConnectHolder(QLocalSocket& socket, int timeoutMs) const
{
    const QString path = ServerPath();
    if (!path.isEmpty())
        return ConnectLocal(socket, path, timeoutMs);
    if (!FindWindowFault().isEmpty())
        return false;
    // The first editor's claim kept in it names its socket.
    qint64 pid = 0;
    QString key;
    const WindowRef first = FindWindow(ServerName());
    return KeptClaimOwner(first, &pid, &key) && !(mKept && first.serverName == mKept->Ref().serverName)
           && ConnectAbstract(socket, AbstractName(key), pid, timeoutMs);
}

bool EditorInstance::MutexOwnerLives() const
{
    const QString dir = LockDir();
    if (dir.isEmpty())
        return false;
    // A lock is held only while its holder lives.
    const qint64 pid = FileLock::Holder(MutexPath(dir));
    return pid > 0 && pid != ::getpid();
}
bool EditorInstance::HoldsAtom() const { return mHoldsAtom; }
QString EditorInstance::ErrorText() const { return mErrorText; }

bool EditorInstance::ClaimInstanceAtom(bool closing)
{
    if (mHoldsAtom)
        return true;
    if (closing)
        return false;
    mErrorText.clear();
    QString why;
    if (UserRuntimeDir(&why).isEmpty())
        return ClaimKept(why);
    const QString path = ServerPath();
    if (path.isEmpty())
        return false;
    bool live = false;
    bool got = false;
    {
        const QString lockPath = path + QStringLiteral(".lock");
        FileLock lock(lockPath);
        if (!lock.TryLock(kTransitionLockMs)) {
            mErrorText = QStringLiteral("the claim's lock %1 is held by a stuck editor").arg(lockPath);
            qWarning("qxEd: %s; this editor does not answer hand-overs", qUtf8Printable(mErrorText));
            return false;
        }
        QLocalSocket holder;
        live = ConnectLocal(holder, path, kConnectMs);
        if (live && mOwnsMutex) {
            // The owner of a fresh lock takes the claim from a live holder,
            // which is told so and stops taking requests.
            holder.write("YIELD\n");
            holder.waitForBytesWritten(kYieldAnswerMs);
            bool ended = false;
            ReadAnswer(holder, kYieldAnswerMs, &ended);
            live = false;
        }
        holder.abort();
        if (!live) {
            RemoveDeadSocket(path);
            got = StartServer(path);
        }
    }
    if (got) {
        mHoldsAtom = true;
        mWatchRetries = 0;
        if (mWatch) {
            mWatch->disconnect(this);
            mWatch->abort();
            mWatch->deleteLater();
            mWatch = nullptr;
        }
        return true;
    }
    if (live)
        WatchHolder();
    return false;
}

bool EditorInstance::StartServer(const QString& path, bool abstract)
{
    StopServer();  // one that yielded and still answered what it had received
    mThread = new QThread;
    mThread->setObjectName(QStringLiteral("qxEd hand-over"));
    mServer = new HandOverServer(this);
    mServer->moveToThread(mThread);
    mThread->start();
    bool ok = false;
    QString why;
    HandOverServer* server = mServer;
    QMetaObject::invokeMethod(
        server, [server, path, abstract, &ok, &why] { ok = server->Listen(path, abstract, &why); },
        Qt::BlockingQueuedConnection);
    if (ok)
        return true;
    StopServer();
    mErrorText = QStringLiteral("the hand-over socket cannot be made: %1").arg(why);
    qWarning("qxEd: %s; this editor does not answer hand-overs", qUtf8Printable(mErrorText));
    return false;
}

void EditorInstance::StopServer()
{
    if (!mServer)
        return;
    HandOverServer* server = mServer;
    QThread* home = QThread::currentThread();
    QMetaObject::invokeMethod(
        server,
        [server, home] {
            server->Stop();
            server->moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    mThread->quit();
    mThread->wait();
    delete mServer;
    mServer = nullptr;
    delete mThread;
    mThread = nullptr;
}

void EditorInstance::OnRequest(quint64 id, const QString& commandLine, const QByteArray& startupId)
{
    HandOverServer* server = mServer;
    if (!server)
        return;  // given up meanwhile: the starter saw the connection end
    const bool closing = IsClosing && IsClosing();
    if (!closing)
        emit OpenRequested(commandLine, startupId);
    // Opening may have run the event loop; answer only the server that asked.
    if (mServer != server)
        return;
    QMetaObject::invokeMethod(
        server, [server, id, closing] { server->Reply(id, !closing); }, Qt::QueuedConnection);
}

void EditorInstance::OnYielded()
{
    if (!mHoldsAtom)
        return;
    mHoldsAtom = false;
    if (!(IsClosing && IsClosing()))
        WatchHolder();
}

void EditorInstance::ReleaseInstanceAtom()
{
    if (mKept) {
        mHoldsAtom = false;
        mKept.reset();
        StopServer();
        return;
    }
    if (mHoldsAtom) {
        mHoldsAtom = false;
        // Under the claim's lock, so that no editor takes the claim over
        // between the check that the socket is still ours and its removal.
        // Without the folder (refused meanwhile) the socket still goes only
        // while it is ours.
        const QString lockPath = TransitionLockPath();
        std::unique_ptr<FileLock> lock;
        if (!lockPath.isEmpty()) {
            lock = std::make_unique<FileLock>(lockPath);
            lock->TryLock(kTransitionLockMs);
        }
        StopServer();
        return;
    }
    StopServer();
}

void EditorInstance::WatchHolder()
{
    if (mWatch || mHoldsAtom)
        return;
    auto* watch = new QLocalSocket(this);
    if (!ConnectLocal(*watch, ServerPath(), kConnectMs)) {
        delete watch;
        // The holder is not there (yet): try again, and take the claim when
        // nobody holds it.
        if (mWatchRetries++ < kWatchRetries) {
            QTimer::singleShot(kWatchRetryMs, this, [this] {
                if (mHoldsAtom || mWatch || (IsClosing && IsClosing()))
                    return;
                if (ClaimInstanceAtom(false))
                    emit TookOver();
            });
        }
        return;
    }
    mWatchRetries = 0;
    mWatch = watch;
    connect(mWatch, &QLocalSocket::disconnected, this, &EditorInstance::HolderGone);
    connect(mWatch, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (mWatch && mWatch->state() == QLocalSocket::UnconnectedState)
            HolderGone();
    });
}

void EditorInstance::HolderGone()
{
    if (!mWatch)
        return;
    mWatch->disconnect(this);
    mWatch->deleteLater();
    mWatch = nullptr;
    if (IsClosing && IsClosing())
        return;
    if (ClaimInstanceAtom(false))
        emit TookOver();
}

bool EditorInstance::HandOver(const QString& commandLine, int timeoutMs, const std::function<void()>& whileWaiting,
                              int noticeMs)
{
    QString line = commandLine;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    const QByteArray request = "OPEN " + line.toUtf8() + "\n";
    for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
        QLocalSocket socket;
        if (attempt == 0) {
            // The editor that owns the instance lock, started together with
            // this one, may not take requests yet: it is the one to hand the
            // file to, so it is waited for while it lives (a while at most).
            const QDeadlineTimer opening(kOwnerOpeningMs);
            bool connected = false;
            while (!(connected = ConnectHolder(socket, timeoutMs)) && MutexOwnerLives() && !opening.hasExpired())
                QThread::msleep(kOwnerPollMs);
            if (!connected)
                return false;  // nobody holds the claim
        } else {
            // The holder asked before ended or was closing: look for the
            // editor that takes over from it.
            const QDeadlineTimer successor(kSuccessorMs);
            bool connected = false;
            while (!(connected = ConnectHolder(socket, kConnectMs)) && !successor.hasExpired())
                QThread::msleep(100);
            if (!connected)
                return false;
        }
        socket.write(request);
        if (!socket.waitForBytesWritten(timeoutMs))
            continue;
        bool ended = false;
        if (ReadAnswer(socket, timeoutMs, &ended) != "+") {
            if (ended)
                continue;  // it stopped taking requests: ask its successor
            return false;  // received by nobody in time: the starter opens the file
        }
        // Received: from here on the file is the holder's to open, as long as
        // it lives.
        // The id the desktop gave this start, for the holder's window.
        QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID").left(kMaxStartupIdBytes);
        startupId.replace('\n', ' ').replace('\r', ' ');
        socket.write(startupId.trimmed().isEmpty() ? QByteArray("GO\n") : "GO " + startupId.trimmed() + "\n");
        socket.waitForBytesWritten(timeoutMs);
        QByteArray answer = ReadAnswer(socket, whileWaiting ? noticeMs : -1, &ended);
        while (answer.isEmpty() && !ended) {
            whileWaiting();
            answer = ReadAnswer(socket, 100, &ended);
        }
        if (answer == "1")
            return true;
        // "0": it is closing; an end without an answer: it did not open the file.
    }
    return false;
}

} // namespace vz::qxed
