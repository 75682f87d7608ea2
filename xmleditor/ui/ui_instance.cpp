#include "xmleditor/ui/ui_instance.h"

#include "platform/presence/presence.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <unistd.h>

namespace vz::qxed {

namespace {

// The fixed name every editor process shares.
const char kInstanceGuid[] = "{6F2D4C1A-93B7-4E58-A0D2-7C41E9B35F86}";

// A line longer than this from a peer is not a command line.
constexpr qint64 kMaxRequestBytes = 64 * 1024;
// Attempts to find the new holder after the old one ended.
constexpr int kWatchRetries = 25;
constexpr int kWatchRetryMs = 200;
// A claim younger than this is never taken for dead.
constexpr qint64 kFreshClaimMs = 2000;

// The per-user runtime folder: locks and the hand-over socket live there,
// out of reach of other users. Empty when there is none: the editor then
// runs on its own, never with files in a shared folder.
QString LockDir()
{
    QString why;
    const QString dir = UserRuntimeDir(&why);
    if (dir.isEmpty())
        qWarning("qxEd: single instance off, %s", qUtf8Printable(why));
    return dir;
}

// Connects to the holder's socket; a peer of another user is dropped.
bool ConnectToHolder(QLocalSocket& socket, const QString& path, int timeoutMs)
{
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!PeerIsSameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    return true;
}

} // namespace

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
    if (mMutex)
        mMutex->unlock();
}

QString EditorInstance::ServerPath() const
{
    const QString dir = LockDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(ServerName());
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
    mMutex = std::make_unique<QLockFile>(QDir(dir).filePath(ServerName() + QStringLiteral(".mutex")));
    mMutex->setStaleLockTime(0);
    mOwnsMutex = mMutex->tryLock(0);
    if (!mOwnsMutex)
        mMutex.reset();
    return mOwnsMutex;
}

bool EditorInstance::OwnsMutex() const { return mOwnsMutex; }
bool EditorInstance::HoldsAtom() const { return mHoldsAtom; }

bool EditorInstance::ClaimInstanceAtom(bool closing)
{
    if (mHoldsAtom)
        return true;
    const QString dir = LockDir();
    if (dir.isEmpty())
        return false;
    const QString path = QDir(dir).filePath(ServerName() + QStringLiteral(".atom"));
    auto atom = std::make_unique<QLockFile>(path);
    atom->setStaleLockTime(0);
    bool got = false;
    if (!closing) {
        got = atom->tryLock(0);
        if (!got && (mOwnsMutex || ClaimIsDead())) {
            // A claim left while nobody owned the lock: the owner takes it.
            // A claim whose holder listens on no socket is dead: anyone does.
            QFile::remove(path);
            got = atom->tryLock(0);
        }
    }
    if (!got) {
        if (!closing)
            WatchHolder();
        return false;
    }
    mAtom = std::move(atom);
    mHoldsAtom = true;
    if (mWatch) {
        mWatch->disconnect(this);
        mWatch->abort();
        mWatch->deleteLater();
        mWatch = nullptr;
    }
    StartServer();
    return true;
}

bool EditorInstance::ClaimIsDead() const
{
    // A fresh claim may belong to an editor that is still starting its server.
    const QDateTime made = QFileInfo(ClaimPath()).lastModified();
    if (!made.isValid() || made.msecsTo(QDateTime::currentDateTime()) < kFreshClaimMs)
        return false;
    QLocalSocket socket;
    return !ConnectToHolder(socket, ServerPath(), 1000);
}

void EditorInstance::StartServer()
{
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(ServerPath());
    mServer->listen(ServerPath());
    connect(mServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = mServer->nextPendingConnection()) {
            if (!PeerIsSameUser(peer->socketDescriptor())) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->bytesAvailable() > kMaxRequestBytes && !peer->canReadLine()) {
                    peer->abort();
                    return;
                }
                while (peer->canReadLine()) {
                    const QByteArray line = peer->readLine(kMaxRequestBytes).trimmed();
                    if (line.startsWith("OPEN ")) {
                        peer->write("1");
                        peer->flush();
                        emit OpenRequested(QString::fromUtf8(line.mid(5)));
                    }
                }
            });
        }
    });
}

void EditorInstance::ReleaseInstanceAtom()
{
    if (!mHoldsAtom)
        return;
    mHoldsAtom = false;
    if (mServer) {
        mServer->close();   // the watchers see their connection end
        delete mServer;
        mServer = nullptr;
    }
    if (mAtom)
        mAtom->unlock();
    mAtom.reset();
}

void EditorInstance::WatchHolder()
{
    if (mWatch || mHoldsAtom)
        return;
    mWatch = new QLocalSocket(this);
    connect(mWatch, &QLocalSocket::disconnected, this, &EditorInstance::HolderGone);
    connect(mWatch, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (mWatch && mWatch->state() == QLocalSocket::UnconnectedState)
            HolderGone();
    });
    connect(mWatch, &QLocalSocket::connected, this, [this] {
        // Only a holder of this user counts; another user's socket is no holder.
        if (!PeerIsSameUser(mWatch->socketDescriptor())) {
            mWatch->abort();
            return;
        }
        mWatchRetries = 0;
    });
    mWatch->connectToServer(ServerPath());
}

void EditorInstance::HolderGone()
{
    if (!mWatch)
        return;
    mWatch->disconnect(this);
    mWatch->deleteLater();
    mWatch = nullptr;
    const bool closing = IsClosing && IsClosing();
    if (closing)
        return;
    if (ClaimInstanceAtom(false)) {
        emit TookOver();
        return;
    }
    // Another editor won the claim; watch it once its server is up. The
    // claim call above already started watching when it can.
    if (!mWatch && mWatchRetries++ < kWatchRetries)
        QTimer::singleShot(kWatchRetryMs, this, [this] { WatchHolder(); });
}

QString EditorInstance::ClaimPath() const
{
    return QDir(LockDir()).filePath(ServerName() + QStringLiteral(".atom"));
}

bool EditorInstance::HandOver(const QString& commandLine, int timeoutMs)
{
    QLocalSocket socket;
    if (!ConnectToHolder(socket, ServerPath(), timeoutMs))
        return false;
    QString line = commandLine;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    socket.write("OPEN " + line.toUtf8() + "\n");
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    return socket.waitForReadyRead(timeoutMs) && socket.read(1) == "1";
}

} // namespace vz::qxed
