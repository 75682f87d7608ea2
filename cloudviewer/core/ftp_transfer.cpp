#include "cloudviewer/core/ftp_transfer.h"

#include "cloudviewer/core/cloud_files.h"
#include "cloudviewer/core/cloud_settings.h"
#include "platform/paths/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace vz::nimbra {

namespace {

// A heap block as the allocator hands it out for `payload` bytes: its own
// word in front, 16-byte steps, 32 bytes at least.
qint64 BlockBytes(qint64 payload)
{
    return std::max<qint64>(32, (payload + 8 + 15) / 16 * 16);
}

// Buckets of a set come in groups of this many, each group with an index
// byte per bucket and room for up to as many entries.
constexpr qint64 kBucketGroup = 128;
constexpr qint64 kGroupHeader = kBucketGroup + 16;

} // namespace

qint64 UnstorableNames::BytesOf(const QString& text)
{
    // The characters, their terminator and the block's header.
    constexpr qint64 kStringHeader = 16;
    return BlockBytes(kStringHeader + 2 * (qint64(text.size()) + 1));
}

qint64 UnstorableNames::SetBytes(const QSet<QString>& set)
{
    // Twice as many buckets as the set's capacity; each group of buckets
    // counted with every entry it may hold.
    const qint64 groups = (2 * qint64(set.capacity()) + kBucketGroup - 1) / kBucketGroup;
    return groups * (kGroupHeader + BlockBytes(kBucketGroup * qint64(sizeof(QString))));
}

QStringList UnstorableNames::Listed(const QString& folder, const QStringList& names)
{
    const qint64 pathBytes = BytesOf(folder);
    Folder now{QString(folder.constData(), folder.size()), {}, pathBytes};
    const auto known = std::find_if(folders_.begin(), folders_.end(), [&](const Folder& f) { return f.path == folder; });
    QSet<QString> logged;
    if (known != folders_.end()) {
        logged = std::move(known->names);
        bytes_ -= known->bytes;
        folders_.erase(known);
    }
    QStringList fresh;
    qint64 textBytes = 0;
    bool full = false;
    for (const QString& name : names) {
        const auto before = logged.constFind(name);
        if (before == logged.cend())
            fresh << name;
        if (full || now.names.contains(name))
            continue;
        // A name of a listing may stand in a longer text's block: the set
        // keeps a block of its own, or the one it kept before.
        now.names.insert(before != logged.cend() ? *before : QString(name.constData(), name.size()));
        const qint64 size = BytesOf(name);
        if (pathBytes + textBytes + size + SetBytes(now.names) > kMaxBytes) {
            // Not remembered, nor any later name: logged again when
            // listed again.
            now.names.remove(name);
            now.names.squeeze();
            full = true;
            continue;
        }
        textBytes += size;
    }
    if (now.names.isEmpty())
        return fresh;
    now.bytes = pathBytes + textBytes + SetBytes(now.names);
    // Room for this folder: the folders listed longest ago go.
    while (!folders_.empty() && (int(folders_.size()) >= kMaxFolders || bytes_ + now.bytes > kMaxBytes)) {
        bytes_ -= folders_.front().bytes;
        folders_.erase(folders_.begin());
    }
    bytes_ += now.bytes;
    folders_.push_back(std::move(now));
    return fresh;
}

void QueuedInvoker::Invoke(const std::function<void()>& call)
{
    QObject* receiver = receiver_.data();
    if (!receiver)
        return;
    if (QThread::currentThread() == receiver->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(receiver, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

void QueuedInvoker::Drain()
{
    if (QObject* receiver = receiver_.data())
        QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
}

namespace {

// The name parts of a path written with "\" or "/"; empty parts fall away.
// False with `error` when a part could lead out of the folder it names.
bool SplitParts(const QString& path, QStringList& parts, QString* error)
{
    parts.clear();
    for (const QString& part : NativePath(path).split(u'/', Qt::SkipEmptyParts)) {
        if (!IsSafeNamePart(part)) {
            if (error)
                *error = QStringLiteral("'%1' is no safe path").arg(path);
            return false;
        }
        parts.append(part);
    }
    return true;
}

// What tells whether a file was written: a write through a temporary file
// and a rename gives it a new inode; a write in place a new time or size.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
               && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

FileStamp StampOf(const QString& path)
{
    FileStamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    return s;
}

// The bytes a user may still write on the disk of `folder`; -1 when the
// system does not tell.
qint64 FreeBytes(const QString& folder)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

} // namespace

// A log line of the transfer thread.
struct Note {
    QString text;
    QString tag = QString::fromUtf16(kSyncLogTag);
};

struct FtpTransfer::State {
    std::shared_ptr<Invoker> invoker;
    std::function<void(const QString&, const QString&)> log;
    std::function<void()> refreshTree;

    FtpRing ring;

    std::mutex clientMutex;   // one request at a time, and no login change during one
    FtpClient client;
    FtpLimits limits;

    // Under clientMutex: what the downloads of the running pass brought,
    // and the names this disk cannot hold, logged already.
    qint64 passBytes = 0;
    int passFolders = 0;
    UnstorableNames unstorableLogged;

    std::mutex loginMutex;
    QString user, password, host;
    bool loginPending = false;

    std::atomic<bool> stop{false};
    std::atomic<bool> cancel{false};
    std::atomic<int> connectFailures{0};

    std::mutex waitMutex;
    std::condition_variable wake;
    bool finished = false;
    std::condition_variable done;
    std::thread thread;
    bool started = false;

    // ThreadLog: the message goes to the main thread's log and waits there,
    // so it is never called with a lock the main thread takes (a cloud
    // file's lock): the two would wait for each other for good.
    void ThreadLog(const QString& message, const QString& tag = QString::fromUtf16(kSyncLogTag))
    {
        if (stop || message.isEmpty())
            return;
        invoker->Invoke([this, &message, &tag] {
            if (!stop && log)
                log(tag, message);
        });
    }

    // Under clientMutex: a login stored since the last request takes effect.
    void ApplyPendingLogin()
    {
        QString u, p, h;
        {
            // The main thread stores a login under this lock: the session's
            // end (a QUIT to the server) happens after it is released.
            std::lock_guard lock(loginMutex);
            if (!loginPending)
                return;
            u = user;
            p = password;
            h = host;
            loginPending = false;
        }
        client.Disconnect();
        client.SetLogin(u, p, h);
    }

    void Run()
    {
        while (!stop) {
            Sweep();
            std::unique_lock lock(waitMutex);
            wake.wait_for(lock, std::chrono::milliseconds(kSweepPauseMs), [this] { return stop.load(); });
        }
        {
            std::lock_guard lock(waitMutex);
            finished = true;
        }
        done.notify_all();
    }

    bool Connect()
    {
        ApplyPendingLogin();
        if (client.Host().isEmpty())
            return false;
        if (!client.Connected()) {
            QString error;
            if (client.Connect(&error)) {
                ThreadLog(QStringLiteral("Connect:") + client.Host() + u'\\' + client.User());
                connectFailures = 0;
            } else {
                const int n = ++connectFailures;
                if (n % kConnectLogEvery == 1)
                    ThreadLog(QStringLiteral("Fault Connect-%1-%2").arg(n).arg(error));
            }
        }
        return client.Connected();
    }

    bool ChangeDir(const QStringList& folder)
    {
        QString error;
        if (client.ChangeDir(folder, &error))
            return true;
        ThreadLog(QStringLiteral("Fault ChangeDir-") + error);
        return false;
    }

    bool Upload(const QString& rootDir, const QString& relPath, bool& changed)
    {
        changed = false;
        if (!Connect())
            return false;
        QStringList folder;
        QString error;
        if (!SplitParts(relPath, folder, &error) || folder.isEmpty()) {
            ThreadLog(QStringLiteral("Fault Put-") + (error.isEmpty() ? QStringLiteral("no file") : error));
            return false;
        }
        const QString name = folder.takeLast();
        if (!ChangeDir(folder)) {
            if (!client.MakeDir(folder, &error)) {
                ThreadLog(QStringLiteral("Fault MakeDir-") + error);
                return false;
            }
            if (!ChangeDir(folder))
                return false;
        }
        if (!client.Put(JoinPath(rootDir, relPath), folder, name, &error)) {
            ThreadLog(QStringLiteral("Fault Put-") + error);
            return false;
        }
        ThreadLog(QStringLiteral("Put:") + relPath);
        changed = true;
        return true;
    }

    bool DownloadFolder(const QString& rootDir, const QString& relPath, bool& changed)
    {
        changed = false;
        if (!Connect())
            return false;
        // A file stands for the folder that holds it.
        QString rel = relPath;
        if (!ExtractFileExt(rel).isEmpty())
            rel = ExcludeTrailingPathDelimiter(ExtractFilePath(rel));
        QStringList folder;
        QString error;
        std::vector<FtpItem> items;
        int lines = 0;
        if (!SplitParts(rel, folder, &error) || !client.List(folder, items, lines, &error)) {
            if (client.LimitExceeded()) {
                const Note note = Refusal(QStringLiteral("refused the listing of \\") + folder.join(u'\\')
                                          + QStringLiteral(": ") + error);
                ThreadLog(note.text, note.tag);
            } else {
                ThreadLog(QStringLiteral("Fault List-") + error);
            }
            return false;
        }
        ThreadLog(QStringLiteral("Get list-%1").arg(lines));

        const QString localFolder = JoinPath(rootDir, folder.join(u'/'));
        LogUnstorableNames(localFolder, rel, items);
        const int nameMax = LocalNameMax(localFolder);
        bool foldersRefused = false;
        for (const FtpItem& item : items) {
            if (stop)
                break;
            const QString shown = rel + u'\\' + item.name;
            // Names from the server become local paths only when they are plain names.
            if (!IsSafeNamePart(item.name)) {
                ThreadLog(QStringLiteral("Fault Get2-'%1' is no safe file name").arg(item.name));
                continue;
            }
            if (QFile::encodeName(item.name).size() > nameMax)
                continue;   // logged above, once
            const QString local = JoinPath(localFolder, item.name);
            // Taken before the look at the file: a write after it shows.
            const FileStamp before = StampOf(local);
            const QFileInfo info(local);
            if (item.folder) {
                if (info.isDir()) {
                    ThreadLog(QStringLiteral("Have true copy:") + shown);
                } else if (passFolders >= limits.maxFoldersPerPass) {
                    if (!foldersRefused) {
                        const Note note = Refusal(QStringLiteral("refused to make \\%1 and more folders: this pass "
                                                                 "has made %2, as many as one pass may")
                                                      .arg(folder.join(u'\\') + u'\\' + item.name,
                                                           QString::number(passFolders)));
                        ThreadLog(note.text, note.tag);
                        foldersRefused = true;
                    }
                } else if (ForceDirectories(local)) {
                    ++passFolders;
                    changed = true;
                    ThreadLog(QStringLiteral("Create:") + shown);
                } else {
                    ThreadLog(QStringLiteral("Fault Get2-Cannot create folder ") + shown);
                }
                continue;
            }
            if (info.isDir()) {
                ThreadLog(QStringLiteral("Fault Get2-A folder stands in place of ") + shown);
                continue;
            }
            // A local copy is kept unless the server's is known to be newer.
            if (info.isFile()
                && (!item.modified.isValid()
                    || info.lastModified().toSecsSinceEpoch() >= item.modified.toSecsSinceEpoch())) {
                ThreadLog(QStringLiteral("Have true copy:") + shown);
                continue;
            }
            QString why;
            if (WriterRefuses(local, &why)) {
                ThreadLog(QStringLiteral("Fault Get2-Kept: ") + why);
                continue;
            }
            // The disk is not filled by one pass: the rest of the folder
            // comes with its next download.
            if (passBytes >= limits.maxBytesPerPass) {
                const Note note = Refusal(QStringLiteral("refused %1 and the rest of \\%2: this pass has fetched "
                                                         "%3 bytes, as much as one pass may")
                                              .arg(shown, folder.join(u'\\'), QString::number(passBytes)));
                ThreadLog(note.text, note.tag);
                break;
            }
            if (!ForceDirectories(localFolder)) {
                ThreadLog(QStringLiteral("Fault Get2-Cannot create folder ") + rel);
                continue;
            }
            const qint64 needed = limits.maxFileBytes + limits.minFreeBytes;
            if (const qint64 free = FreeBytes(localFolder); free >= 0 && free < needed) {
                const Note note = Refusal(QStringLiteral("refused %1 and the rest of \\%2: the disk has %3 bytes "
                                                         "free, a download needs %4")
                                              .arg(shown, folder.join(u'\\'), QString::number(free),
                                                   QString::number(needed)));
                ThreadLog(note.text, note.tag);
                break;
            }
            const std::vector<Note> notes = Fetch(folder, item.name, local, shown, before, changed);
            passBytes += client.BytesReceived();
            for (const Note& note : notes)
                ThreadLog(note.text, note.tag);
        }
        return true;
    }

    // Names of the listing that this disk cannot hold are refused before
    // any download; each is logged once while its folder's listings hold
    // it, all of a listing in one line.
    void LogUnstorableNames(const QString& localFolder, const QString& rel, const std::vector<FtpItem>& items)
    {
        const int nameMax = LocalNameMax(localFolder);
        QStringList listed;
        for (const FtpItem& item : items)
            if (IsSafeNamePart(item.name) && QFile::encodeName(item.name).size() > nameMax)
                listed << item.name;
        const QStringList fresh = unstorableLogged.Listed(localFolder, listed);
        if (fresh.isEmpty())
            return;
        QString text = QStringLiteral("Fault Get2-'%1' cannot be stored here: %2 bytes, a name in %3 may have %4")
                           .arg(rel + u'\\' + fresh.front(),
                                QString::number(QFile::encodeName(fresh.front()).size()),
                                QDir::toNativeSeparators(localFolder), QString::number(nameMax));
        if (fresh.size() > 1)
            text += QStringLiteral(" (and %1 more such names)").arg(fresh.size() - 1);
        ThreadLog(text);
    }

    // Brings the server's folder/name to `local`. The server's copy comes
    // into a side file; the local file is replaced only under its lock, and
    // only when nobody wrote it while the copy was on its way. When someone
    // did (the import, an editor), the two are merged against what the file
    // held when the download began. Returns the messages to log; they are
    // logged by the caller, after the lock is released: logging waits for
    // the main thread, which takes the same lock.
    std::vector<Note> Fetch(const QStringList& folder, const QString& name, const QString& local,
                            const QString& shown, const FileStamp& before, bool& changed)
    {
        // What the file holds as the download begins; not known (the merge
        // then drops nothing) when it was written since `before`.
        QStringList base;
        {
            const CloudFileLock fileLock(local);
            if (before.exists && (StampOf(local) != before || !ReadTextLines(local, base)))
                base.clear();
        }
        const QString fetched = DownloadSideFile(local);
        QString error;
        if (!client.Get(folder, name, fetched, &error)) {
            QFile::remove(fetched);
            if (client.LimitExceeded())
                return {Refusal(QStringLiteral("refused ") + shown + QStringLiteral(": ") + error)};
            return {{QStringLiteral("Fault Get1:") + error}};
        }
        std::vector<Note> notes;
        {
            const CloudFileLock fileLock(local);
            notes = PutInPlace(fetched, local, shown, before, base, changed);
        }
        QFile::remove(fetched);
        return notes;
    }

    // Under the lock of `local`: the side file `fetched` takes its place.
    std::vector<Note> PutInPlace(const QString& fetched, const QString& local, const QString& shown,
                                 const FileStamp& before, const QStringList& base, bool& changed)
    {
        QString error;
        if (WriterRefuses(local, &error))
            return {{QStringLiteral("Fault Get2-Kept: ") + error}};
        if (StampOf(local) == before) {
            if (std::rename(QFile::encodeName(fetched).constData(), QFile::encodeName(local).constData()) != 0) {
                const int err = errno;
                return {{QStringLiteral("Fault Get1:Cannot replace %1: %2")
                             .arg(local, QString::fromLocal8Bit(std::strerror(err)))}};
            }
            changed = true;
            return {{QStringLiteral("Get:") + shown}};
        }
        QStringList server, here, merged, conflicts, unread;
        if (!ReadTextLines(fetched, server, &error) || !ReadTextLines(local, here, &error)
            || !MergeDataLines(base, server, here, merged, &conflicts, &unread)) {
            // Not a data file: what was written here stays.
            return {{QStringLiteral("Fault Get2-Changed here during the download, kept: ") + shown}};
        }
        if (!WriteTextLines(local, merged, &error))
            return {{QStringLiteral("Fault Get2-") + error}};
        changed = true;
        std::vector<Note> notes{
            {QStringLiteral("Get:") + shown + QStringLiteral(" (merged with the records filed meanwhile)")}};
        for (const QString& conflict : conflicts)
            notes.push_back({QStringLiteral("Conflict in %1: %2").arg(QDir::toNativeSeparators(local), conflict),
                             QString::fromUtf16(kRefusalLogTag)});
        if (!unread.isEmpty())
            notes.push_back({UnreadLineText(local, unread), QString::fromUtf16(kRefusalLogTag)});
        return notes;
    }

    // A refusal of what the server sent goes to the program's error log.
    Note Refusal(const QString& text) const
    {
        return {QStringLiteral("FTP ") + client.Host() + QStringLiteral(": ") + text,
                QString::fromUtf16(kRefusalLogTag)};
    }

    void BeginPass()
    {
        passBytes = 0;
        passFolders = 0;
    }

    bool Sweep()
    {
        {
            std::lock_guard lock(clientMutex);
            BeginPass();
        }
        bool changedInSweep = false;
        for (int slot = 0; slot < FtpRing::kSlots && !stop; ++slot) {
            const std::optional<FtpRound> job = ring.Begin(slot);
            if (!job)
                continue;
            bool changed = false;
            bool ok = false;
            try {
                std::lock_guard lock(clientMutex);
                ok = job->put ? Upload(job->rootDir, job->relPath, changed)
                              : DownloadFolder(job->rootDir, job->relPath, changed);
            } catch (const std::exception& e) {
                // Nothing may escape the thread; the job counts as failed.
                ok = false;
                ThreadLog(QStringLiteral("Fault-") + QString::fromUtf8(e.what()));
            }
            ring.Finish(slot, ok);
            changedInSweep = changedInSweep || changed;
        }
        if (changedInSweep && refreshTree && !stop)
            invoker->Invoke([this] {
                if (!stop)
                    refreshTree();
            });
        return changedInSweep;
    }
};

FtpTransfer::FtpTransfer(std::shared_ptr<Invoker> invoker,
                         std::function<void(const QString&, const QString&)> log,
                         std::function<void()> refreshTree, FtpLimits limits)
    : s_(std::make_shared<State>())
{
    s_->invoker = invoker ? std::move(invoker) : std::make_shared<InlineInvoker>();
    s_->log = std::move(log);
    s_->refreshTree = std::move(refreshTree);
    s_->client.SetLimits(limits);
    s_->limits = limits;
    s_->client.SetCancelFlag(&s_->cancel);
}

FtpTransfer::~FtpTransfer()
{
    Stop(std::chrono::seconds(2));
}

FtpRing& FtpTransfer::Ring()
{
    return s_->ring;
}

QString FtpTransfer::QueueFTPRound(const void* node, const QString& rootDir, const QString& relPath, bool put)
{
    return s_->ring.Queue(node, rootDir, relPath, put);
}

void FtpTransfer::SetLogin(const QString& user, const QString& password, const QString& host)
{
    std::lock_guard lock(s_->loginMutex);
    s_->user = user.left(kMaxLoginText);
    s_->password = password.left(kMaxLoginText);
    s_->host = host.left(kMaxLoginText);
    s_->loginPending = true;
}

bool FtpTransfer::ApplyLogin()
{
    {
        std::lock_guard lock(s_->loginMutex);
        s_->loginPending = true;
    }
    std::unique_lock client(s_->clientMutex, std::try_to_lock);
    if (!client.owns_lock())
        return false;
    return s_->Connect();
}

bool FtpTransfer::FTPConnect()
{
    return s_->Connect();
}

bool FtpTransfer::FTPChangeDir(const QStringList& folder)
{
    return s_->ChangeDir(folder);
}

bool FtpTransfer::FTPUpload(const QString& rootDir, const QString& relPath, bool& changed)
{
    return s_->Upload(rootDir, relPath, changed);
}

bool FtpTransfer::FTPDownloadFolder(const QString& rootDir, const QString& relPath, bool& changed)
{
    // A job run on its own is a pass of its own.
    s_->BeginPass();
    return s_->DownloadFolder(rootDir, relPath, changed);
}

bool FtpTransfer::Sweep()
{
    return s_->Sweep();
}

void FtpTransfer::Start()
{
    if (s_->started)
        return;
    s_->started = true;
    // The thread holds the state, so it may outlive this object when a
    // request will not end.
    s_->thread = std::thread([state = s_] { state->Run(); });
}

bool FtpTransfer::Stop(std::chrono::milliseconds budget)
{
    State& s = *s_;
    {
        // Under the thread's wait mutex: between its look at `stop` and
        // its wait, the thread holds it, so the notice cannot fall between.
        std::lock_guard lock(s.waitMutex);
        s.stop = true;
        s.cancel = true;
        s.wake.notify_all();
    }
    if (!s.thread.joinable())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (;;) {
        {
            std::unique_lock lock(s.waitMutex);
            if (s.done.wait_for(lock, std::chrono::milliseconds(10), [&s] { return s.finished; }))
                break;
        }
        s.invoker->Drain();
        if (std::chrono::steady_clock::now() >= deadline) {
            s.thread.detach();
            return false;
        }
    }
    s.thread.join();
    return true;
}

int FtpTransfer::ConnectFailures() const
{
    return s_->connectFailures;
}

} // namespace vz::nimbra
