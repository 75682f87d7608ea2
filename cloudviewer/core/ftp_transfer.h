#pragma once
// The FTP transfer thread: it works through the job ring once a second,
// uploading files of the cloud directory and fetching what the server has
// newer in a folder. Its messages and the tree refresh reach the main
// thread through one invoker, which runs each call there and returns when
// it has run.
#include "cloudviewer/core/ftp_client.h"
#include "cloudviewer/core/ftp_ring.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vz::nimbra {

// Per local folder, the names of its last listing that the disk cannot
// hold and that were logged already: a folder's names are those of its
// current listing only, kept for the folders listed last, at most
// kMaxFolders of them and kMaxBytes of memory, the memory they hold counted,
// not their characters (the oldest folders go first; a folder over the
// bound alone keeps the names that fit), so a server that
// lists new or long names at every pass does not make it grow.
class UnstorableNames {
public:
    static constexpr int kMaxFolders = 32;
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

    // The folder's listing now holds these names: those not logged before
    // are returned in their order, and the folder remembers this listing.
    QStringList Listed(const QString& folder, const QStringList& names);
    // The memory the remembered names take, as counted against kMaxBytes.
    qint64 Bytes() const { return bytes_; }
    int Folders() const { return int(folders_.size()); }

private:
    struct Folder {
        QString path;
        QSet<QString> names;
        qint64 bytes = 0;
    };
    // The memory a name's own copy takes, and what a set takes around
    // its names (counted with room for as many as its buckets may hold).
    static qint64 BytesOf(const QString& text);
    static qint64 SetBytes(const QSet<QString>& set);
    std::vector<Folder> folders_;  // last listed last
    qint64 bytes_ = 0;
};

// Runs calls of the transfer thread in the main thread.
class Invoker {
public:
    virtual ~Invoker() = default;
    // Runs `call` in the main thread and returns once it has run.
    virtual void Invoke(const std::function<void()>& call) = 0;
    // Main thread: runs the calls that are waiting now (used while the main
    // thread waits for the transfer thread to end).
    virtual void Drain() {}
};

// Runs every call at once in the calling thread (tests).
class InlineInvoker final : public Invoker {
public:
    void Invoke(const std::function<void()>& call) override { call(); }
};

// Runs calls in the thread of `receiver` through its event loop and waits
// for them; a call made in that thread runs at once. Calls after the
// receiver is gone are dropped.
class QueuedInvoker final : public Invoker {
public:
    explicit QueuedInvoker(QObject* receiver) : receiver_(receiver) {}
    void Invoke(const std::function<void()>& call) override;
    void Drain() override;

private:
    QPointer<QObject> receiver_;
};

// The log tag of the transfer thread's messages, and of its refusals of
// what a server sent beyond the limits (or took longer than them, or what
// a pass may not bring to the disk) and of a merge's conflicts.
inline constexpr char16_t kSyncLogTag[] = u"Synx";
inline constexpr char16_t kRefusalLogTag[] = u"ApplEvents";

// Pause between two sweeps over the ring.
constexpr int kSweepPauseMs = 1000;
// A failed connect is logged on the 1st, 6th, 11th ... failure in a row.
constexpr int kConnectLogEvery = 5;

class FtpTransfer {
public:
    // `log` receives each message with its tag in the main thread (tag
    // kSyncLogTag, or kRefusalLogTag for what the limits refuse and for the
    // conflicts of a merge); `refreshTree` runs there after a sweep that changed the cloud
    // directory. Either may be empty. The thread hands nothing to the main
    // thread while it holds a cloud file's lock.
    FtpTransfer(std::shared_ptr<Invoker> invoker, std::function<void(const QString&, const QString&)> log,
                std::function<void()> refreshTree, FtpLimits limits = {});
    // Stops the thread (see Stop) with a budget of two seconds.
    ~FtpTransfer();
    FtpTransfer(const FtpTransfer&) = delete;
    FtpTransfer& operator=(const FtpTransfer&) = delete;

    FtpRing& Ring();

    // QueueFTPRound: adds a job to the ring; see FtpRing::Queue.
    QString QueueFTPRound(const void* node, const QString& rootDir, const QString& relPath, bool put);

    // The stored login; texts are cut to 60 characters. Takes effect at the
    // next ApplyLogin, or before the thread's next job.
    void SetLogin(const QString& user, const QString& password, const QString& host);

    // Hands the stored login to the client (closing a session it has) and
    // connects. When the thread is in a transfer, the transfer is not cut:
    // the thread takes the new login before its next job, and the result
    // here is false.
    bool ApplyLogin();

    // The operations of one job; they run in the thread that calls them.
    bool FTPConnect();
    bool FTPChangeDir(const QStringList& folder);
    bool FTPUpload(const QString& rootDir, const QString& relPath, bool& changed);
    // A download run on its own counts as a pass of its own (the limits of
    // a pass, FtpLimits).
    bool FTPDownloadFolder(const QString& rootDir, const QString& relPath, bool& changed);

    // One pass over the ring in slot order: each waiting job is tried once.
    // Runs refreshTree when a job changed the cloud directory. Returns that.
    bool Sweep();

    // Starts the thread (once).
    void Start();
    // Asks the thread to end, cancels a running request and waits at most
    // `budget`, serving its calls into this thread meanwhile. True when it
    // ended; otherwise it is left to end by itself (it holds what it uses).
    bool Stop(std::chrono::milliseconds budget);

    int ConnectFailures() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

} // namespace vz::nimbra
