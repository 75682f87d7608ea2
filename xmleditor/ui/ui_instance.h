#pragma once
// One editor among several of the same user. The first editor owns the
// instance lock ("mutex"); one editor at a time holds the hand-over claim
// ("atom") and answers the start requests of later processes, which hand
// their command line over and end. The editors that hold no claim watch the
// holder; when it ends, the first of them to ask takes the claim over.
//
// The claim is the hand-over socket in the user's runtime folder: the
// editor listening there holds it. Taking, taking over and giving up happen
// under a short lock file, and an editor removes the socket only while it is
// still its own. The socket is served by a thread of its own, so a request
// is received at once however busy the editor's window is:
//   starter: "OPEN <command line>\n"   holder: "+\n" (received)
//   starter: "GO [<startup id>]\n"     holder: "1\n" once the file is open,
//                                      "0\n" when it is closing
// A starter that hears no "+" in time opens the file itself; after "GO" it
// waits as long as the holder's connection lives, and opens the file itself
// only when the holder said "0" or ended without an answer. An editor whose
// claim is taken over is told ("YIELD\n", answered "+\n") and watches the
// new holder. A peer of another user is never answered nor believed.
//
// Where no folder serves (see UserRuntimeDir), each editor that takes
// requests listens under a name of its own in the abstract namespace and
// keeps a window claim in itself that names it (WindowPresence: class
// ServerName(), the name's key for its caption); the editor of the first
// such claim is the holder, and when it ends the next one is. A starter
// reaches it through its claim, checked to be its process and this user's.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalSocket;
class QThread;

namespace vz {
class FileLock;
class WindowPresence;
}

namespace vz::qxed {

class HandOverServer;

class EditorInstance : public QObject {
    Q_OBJECT
public:
    // scope names the instance; editors with the same scope see each other.
    explicit EditorInstance(const QString& scope = DefaultScope(), QObject* parent = nullptr);
    ~EditorInstance() override;

    static QString DefaultScope();

    // The hand-over socket's path; empty without a private runtime folder.
    QString ServerPath() const;
    // Why the claim is kept in this editor, with the way out; empty where a
    // folder serves.
    QString Notice() const;
    // Where no folder serves: whether another editor's claim came before
    // this one's, so that a start finding it there hands its file over.
    bool AnotherHolderFirst() const;

    // True when this process created the instance lock and owns it.
    bool AcquireInstanceMutex();
    bool OwnsMutex() const;
    // Whether another live process owns the instance lock.
    bool MutexOwnerLives() const;

    // Takes the hand-over claim unless another live editor holds it (the
    // owner of the instance lock takes it from a live holder too, which is
    // told). An editor that is closing never takes it. True when this
    // process holds it. False with ErrorText when the socket cannot be made;
    // the editor then runs on its own. Claim under the application that
    // runs the event loop.
    bool ClaimInstanceAtom(bool closing);
    bool HoldsAtom() const;
    // Gives the claim up; the watching editors then compete for it.
    void ReleaseInstanceAtom();
    // Why the last claim failed for a reason other than a live holder.
    QString ErrorText() const;

    // Sends a command line to the holder and waits until the holder has
    // opened it (as long as the holder lives). Where nobody takes requests
    // yet but a live editor owns the instance lock (it started together with
    // this one), that editor is waited for a while. The process's startup
    // notification id ("DESKTOP_STARTUP_ID") goes with it: the holder's
    // window comes to the front in its stead. False when no editor took it:
    // nobody holds the claim, the holder did not receive it within
    // timeoutMs, or it ended or was closing before it opened the file.
    // When the holder has received the request but not opened the file
    // after noticeMs (it hangs, or is busy), whileWaiting is called, then
    // again every tenth of a second until the answer comes: the starter
    // shows a notice and keeps it drawn.
    static constexpr int kHandOverNoticeMs = 3000;
    bool HandOver(const QString& commandLine, int timeoutMs = 5000,
                  const std::function<void()>& whileWaiting = {}, int noticeMs = kHandOverNoticeMs);

    // Asked before a takeover and before a handed-over file is opened:
    // whether this editor is closing.
    std::function<bool()> IsClosing;

signals:
    // A later process handed this command line over, with the startup
    // notification id the desktop gave it (empty when none).
    void OpenRequested(const QString& commandLine, const QByteArray& startupId);
    // This editor took the claim over from one that ended.
    void TookOver();

private:
    friend class HandOverServer;
    bool StartServer(const QString& path, bool abstract = false);
    bool ClaimKept(const QString& why);
    bool ConnectHolder(QLocalSocket& socket, int timeoutMs) const;
    void StopServer();
    void OnRequest(quint64 id, const QString& commandLine, const QByteArray& startupId);
    void OnYielded();
    void WatchHolder();
    void HolderGone();
    QString ServerName() const;
    QString MutexPath(const QString& dir) const;
    QString TransitionLockPath() const;

    QString mScope;
    std::unique_ptr<FileLock> mMutex;
    bool mOwnsMutex = false;
    bool mHoldsAtom = false;
    QString mErrorText;
    QThread* mThread = nullptr;
    HandOverServer* mServer = nullptr;
    QLocalSocket* mWatch = nullptr;
    int mWatchRetries = 0;
    std::unique_ptr<WindowPresence> mKept;  // the claim kept in this editor where no folder serves
};

} // namespace vz::qxed
