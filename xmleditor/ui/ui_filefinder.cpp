/*
 * Finds files below a folder on a worker thread and reports them through callbacks. Search copies
 * the settings into a Job, and the worker walks the tree with ScanFolder once per mask. The found,
 * enter and leave callbacks run in the owner's thread while the worker waits, so that thread must
 * keep serving events; the examine callback runs in the worker itself. The end is reported by
 * Finished after an undisturbed run or by Stop after a cancelled one, and the value of mThread
 * decides which.
 */
#include "xmleditor/ui/ui_filefinder.h"

#include "xmleditor/ui/edtext.h"

#include "platform/paths/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace vz::qxed {

namespace {

// The thread gets its own copy, so later changes to the finder's settings don't reach a running
// scan. Only the cancel flag is shared between the two threads, hence the atomic.
struct Job {
    QString path;
    QStringList masks;
    bool recursive = false;
    std::shared_ptr<std::atomic<bool>> cancel;
    uint16_t mask = 0;          // attribute bits of the wanted types
    QStringList excluded;
    QObject* owner = nullptr;
    std::function<bool(FoundFile&)> examine;
    std::function<void(const FoundFile&)> found;
    std::function<bool(const QString&)> enter;
    std::function<void(const QString&)> leave;
};

uint16_t AttributesOf(const QFileInfo& fi)
{
    uint16_t a = 0;
    if (!fi.isWritable())
        a |= eftReadOnly;
    if (fi.fileName().startsWith(u'.'))
        a |= eftHidden;
    // isDir and isFile follow symbolic links: a link to a folder counts as a directory, a dangling
    // link as a system entry.
    if (fi.isDir())
        a |= eftDirectory;
    else if (fi.isFile())
        a |= eftArchive;
    else
        a |= eftSystem;   // devices, pipes, sockets
    return a;
}

// Runs fn in the owner's thread and waits for it.
template <typename F>
void InOwnerThread(QObject* owner, F&& fn)
{
    // Blocking is what lets callers capture locals by reference. Called from the owner's own
    // thread, this would deadlock.
    QMetaObject::invokeMethod(owner, std::forward<F>(fn), Qt::BlockingQueuedConnection);
}

void ScanFolder(const Job& job, const QString& folder, const QString& mask)
{
    if (*job.cancel)
        return;
    // A refusal by enter skips the folder with its whole subtree, and leave is not called for it.
    bool go = true;
    if (job.enter)
        InOwnerThread(job.owner, [&] { go = job.enter(folder); });
    if (!go)
        return;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    constexpr uint16_t kLeftOutUnlessAsked = eftHidden | eftSystem | eftVolumeID | eftDirectory;
    for (const QFileInfo& fi : entries) {
        if (*job.cancel)
            return;
        // The mask as the program's file dialogs take it ("*.*" every name).
        if (!vz::MaskMatches(mask, fi.fileName()))
            continue;
        if (fi.fileName().startsWith(u'.') && fi.isDir())
            continue;
        const uint16_t attrs = AttributesOf(fi);
        // Hidden, system and directory entries need their own bit in the wanted types. A hidden
        // plain file carries eftHidden and eftArchive: asking for eftArchive alone drops it here,
        // asking for both keeps it.
        if (attrs & kLeftOutUnlessAsked & ~job.mask)
            continue;
        if (!(attrs & job.mask) && !(attrs == 0 && (job.mask & 0x2F)))
            continue;
        FoundFile f;
        f.isDirectory = fi.isDir();
        // A folder "src" in "/a" becomes "/a/src/.", so an exclusion matches it as "/a/src/." or
        // plain "src", but not as "/a/src".
        f.file = fi.absoluteFilePath() + (f.isDirectory ? QStringLiteral("/.") : QString());
        if (job.excluded.contains(f.file) || job.excluded.contains(fi.fileName()))
            continue;
        f.isReadOnly = attrs & eftReadOnly;
        f.isHidden = attrs & eftHidden;
        f.isSystem = attrs & eftSystem;
        f.isArchive = attrs & eftArchive;
        f.isNormal = (attrs & 0x3F) == 0x3F;
        f.size = fi.size();
        f.time = fi.lastModified();
        // The closure holds its own share of the flag, so a long examination can poll it for
        // cancellation.
        f.stopped = [cancel = job.cancel] { return cancel->load(); };
        // Runs in the worker thread, so the handler must not touch widgets. It may alter f before
        // found receives it.
        if (job.examine && !job.examine(f))
            continue;
        if (job.found)
            InOwnerThread(job.owner, [&] { job.found(f); });
    }
    // This second listing ignores the mask, so files are also found below folders whose names
    // don't match it.
    if (job.recursive) {
        // Folders whose names begin with "." are left out, as hidden ones are.
        for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (*job.cancel)
                return;
            // Links to folders are not followed, which keeps a link to a parent from causing
            // endless recursion.
            if (!sub.fileName().startsWith(u'.') && !sub.isSymLink())
                ScanFolder(job, sub.absoluteFilePath() + u'/', mask);
        }
    }
    // After a cancellation the folders already entered get no leave call.
    if (job.leave && !*job.cancel)
        InOwnerThread(job.owner, [&] { job.leave(folder); });
}

} // namespace

TEFileFinder::TEFileFinder(QObject* parent) : QObject(parent) {}

TEFileFinder::~TEFileFinder()
{
    // The job's callbacks hold this object, so the worker must end first. OnSearchFinished can
    // therefore run during destruction.
    Stop();
}

// Duplicates are dropped regardless of case, keeping the first spelling: "*.xml; *.TXT;*.XML"
// gives "*.TXT", "*.xml". A list without a usable mask becomes "*.*".
QStringList TEFileFinder::SplitMasks(const QString& masks)
{
    QStringList out;
    for (const QString& part : masks.split(u';')) {
        const QString m = part.trimmed();
        if (!m.isEmpty() && !out.contains(m, Qt::CaseInsensitive))
            out.append(m);
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return out.isEmpty() ? QStringList{QStringLiteral("*.*")} : out;
}

namespace {

// A changed setting stops a running search and is announced.
template <typename T>
void ChangeSetting(TEFileFinder& finder, T& field, const T& value)
{
    if (field == value)
        return;
    finder.Stop();
    field = value;
    if (finder.OnSettingsChange)
        finder.OnSettingsChange();
}

} // namespace

void TEFileFinder::SetPath(const QString& path) { ChangeSetting(*this, mPath, path); }
void TEFileFinder::SetMasks(const QString& masks) { ChangeSetting(*this, mMasks, masks); }
void TEFileFinder::SetRecursive(bool recursive) { ChangeSetting(*this, mRecursive, recursive); }
void TEFileFinder::SetTypes(uint16_t types) { ChangeSetting(*this, mTypes, types); }
void TEFileFinder::SetExcludedFiles(const QStringList& files) { ChangeSetting(*this, mExcluded, files); }

void TEFileFinder::Search()
{
    if (mThread)
        return;
    mSearching = true;
    mResults.clear();
    if (OnSearchStarting)
        OnSearchStarting();
    // Without a valid folder the finish is reported at once, from within this call, and
    // OnSearchStarted is left out.
    if (!QFileInfo(mPath).isDir()) {
        mSearching = false;
        if (OnSearchFinished)
            OnSearchFinished();
        return;
    }
    if (OnSearchStarted)
        OnSearchStarted();
    Job job;
    job.path = QDir(mPath).absolutePath() + u'/';
    job.masks = SplitMasks(mMasks);
    job.recursive = mRecursive;
    job.mask = uint16_t(mTypes & 0x3F);
    job.excluded = mExcluded;
    job.cancel = mCancel = std::make_shared<std::atomic<bool>>(false);
    job.owner = this;
    job.examine = OnExamine;
    // With no one to take results, found stays empty and the worker saves a blocking call per
    // file.
    if (mKeepResults || OnFileFound) {
        job.found = [this](const FoundFile& f) {
            if (mKeepResults)
                mResults.append(f.file);
            if (OnFileFound)
                OnFileFound(f);
        };
    }
    job.enter = [this](const QString& folder) { return OnFolderEnter ? OnFolderEnter(folder) : true; };
    job.leave = [this](const QString& folder) {
        if (OnFolderLeave)
            OnFolderLeave(folder);
    };
    QThread* thread = QThread::create([job] {
        // Each mask walks the whole tree again, so enter and leave repeat per mask.
        for (const QString& mask : job.masks) {
            if (*job.cancel)
                break;
            ScanFolder(job, job.path, mask);
        }
    });
    thread->setObjectName(QStringLiteral("qxEd file finder"));
    mThread = thread;
    connect(thread, &QThread::finished, this, [this, thread] { Finished(thread); });
    thread->start();
}

void TEFileFinder::Finished(QThread* thread)
{
    thread->deleteLater();
    if (thread != mThread)
        return;   // stopped earlier: Stop reported the end already
    // Cleared before the callback, so that OnSearchFinished can start a new search.
    mThread = nullptr;
    mSearching = false;
    if (OnSearchFinished)
        OnSearchFinished();
}

void TEFileFinder::Stop()
{
    if (!mThread)
        return;
    *mCancel = true;
    QThread* thread = mThread;
    // Clearing this first makes a nested Stop return at once and Finished ignore this thread, so
    // the end is reported once. Calls the worker has already queued are still served during the
    // wait, so a last result may arrive.
    mThread = nullptr;
    mSearching = false;
    // The worker may be waiting for this thread to run one of its events:
    // keep serving them until it has seen the request.
    while (!thread->wait(10))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    thread->deleteLater();
    if (OnSearchFinished)
        OnSearchFinished();
}

} // namespace vz::qxed
