#pragma once
// One editor among several of the same user. The first editor owns the
// instance lock ("mutex"); one editor at a time holds the hand-over claim
// ("atom") and answers the start requests of later processes, which hand
// their command line over and end. The editors that hold no claim watch the
// holder; when it ends, the first of them to ask takes the claim over.
// Everything runs on local sockets and lock files in the user's runtime
// folder; a peer of another user is never answered nor believed.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace vz::qxed {

class EditorInstance : public QObject {
    Q_OBJECT
public:
    // scope names the instance; editors with the same scope see each other.
    explicit EditorInstance(const QString& scope = DefaultScope(), QObject* parent = nullptr);
    ~EditorInstance() override;

    static QString DefaultScope();

    // The hand-over socket's path.
    QString ServerPath() const;
    // The lock file of the hand-over claim.
    QString ClaimPath() const;

    // True when this process created the instance lock and owns it.
    bool AcquireInstanceMutex();
    bool OwnsMutex() const;

    // Takes the hand-over claim unless another live editor holds it (a claim
    // held while this process owns the lock is taken over, and so is one
    // whose holder listens on no socket). An editor that is closing never
    // takes it. True when this process holds it. The hand-over server is
    // made under the application that exists now: claim under the one that
    // runs the event loop.
    bool ClaimInstanceAtom(bool closing);
    bool HoldsAtom() const;
    // Gives the claim up; the watching editors then compete for it.
    void ReleaseInstanceAtom();

    // Sends a command line to the holder and waits until it has been read.
    // False when no editor holds the claim.
    bool HandOver(const QString& commandLine, int timeoutMs = 5000);

    // Asked before a takeover: whether this editor is closing.
    std::function<bool()> IsClosing;

signals:
    // A later process handed this command line over.
    void OpenRequested(const QString& commandLine);
    // This editor took the claim over from one that ended.
    void TookOver();

private:
    void StartServer();
    // A claim that is not fresh and whose holder listens on no socket.
    bool ClaimIsDead() const;
    void WatchHolder();
    void HolderGone();
    QString ServerName() const;

    QString mScope;
    std::unique_ptr<QLockFile> mMutex;
    std::unique_ptr<QLockFile> mAtom;
    bool mOwnsMutex = false;
    bool mHoldsAtom = false;
    QLocalServer* mServer = nullptr;
    QLocalSocket* mWatch = nullptr;
    int mWatchRetries = 0;
};

} // namespace vz::qxed
