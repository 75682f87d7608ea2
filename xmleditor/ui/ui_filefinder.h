#pragma once
// Finds files by wildcard masks in a folder (and its subfolders) on a
// worker thread. Every event reaches the owner's thread through a blocking
// hand-over, so handlers may use any window; the worker touches nothing
// but its own copy of the settings.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QThread;

namespace vz::qxed {

// Attributes of an entry, as bits; eftNormal adds no bit. Here a name
// starting with "." is hidden, an entry without write access read-only, and
// every regular file carries the archive bit.
enum TEFileAttr : uint16_t {
    eftReadOnly = 0x01,
    eftHidden = 0x02,
    eftSystem = 0x04,
    eftVolumeID = 0x08,
    eftDirectory = 0x10,
    eftArchive = 0x20,
    eftNormal = 0x100,
};
// The types the editor's find in files asks for.
inline constexpr uint16_t kAllFileTypes =
    eftReadOnly | eftHidden | eftSystem | eftDirectory | eftArchive | eftNormal;

struct FoundFile {
    QString file;            // full path; a folder ends with "/."
    bool isDirectory = false;
    bool isReadOnly = false;
    bool isHidden = false;
    bool isSystem = false;
    bool isVolumeID = false;
    bool isArchive = false;
    bool isNormal = false;   // all six attribute bits set
    qint64 size = 0;
    QDateTime time;
    int examined = 0;        // what OnExamine found out
    // True once the search was stopped: OnExamine asks it during long work
    // on one file and gives up.
    std::function<bool()> stopped;
};

class TEFileFinder : public QObject {
    Q_OBJECT
public:
    explicit TEFileFinder(QObject* parent = nullptr);
    ~TEFileFinder() override;

    // Changing a setting stops a running search.
    void SetPath(const QString& path);
    void SetMasks(const QString& masks);          // ";"-separated, "*.*" when blank
    void SetRecursive(bool recursive);
    // The kinds of entries wanted (TEFileAttr bits); eftNormal alone finds none.
    void SetTypes(uint16_t types);
    uint16_t Types() const { return mTypes; }
    // A found entry whose full path or bare name is listed is not reported.
    void SetExcludedFiles(const QStringList& files);
    const QStringList& ExcludedFiles() const { return mExcluded; }
    // When set, every reported entry is kept in Results (cleared at each start).
    void SetKeepResults(bool keep) { mKeepResults = keep; }
    const QStringList& Results() const { return mResults; }
    const QString& Path() const { return mPath; }

    bool Searching() const { return mSearching; }
    void Search();
    void Stop();

    // The masks a search walks the tree with: trimmed, each once (any case),
    // sorted; "*.*" when none is left.
    static QStringList SplitMasks(const QString& masks);

    std::function<void(const FoundFile&)> OnFileFound;
    // Runs on the worker thread before a file is reported, so that slow
    // work on it (reading it) keeps the windows responsive; false drops the
    // file. It must touch nothing but the file and its argument.
    std::function<bool(FoundFile&)> OnExamine;
    // Return false to skip the folder and everything below it.
    std::function<bool(const QString& folder)> OnFolderEnter;
    // After the folder and (when recursive) its subfolders were searched.
    std::function<void(const QString& folder)> OnFolderLeave;
    // A setting changed (a running search was stopped first).
    std::function<void()> OnSettingsChange;
    std::function<void()> OnSearchStarting;
    std::function<void()> OnSearchStarted;
    std::function<void()> OnSearchFinished;

private:
    void Finished(QThread* thread);

    QString mPath;
    QString mMasks = QStringLiteral("*.*");
    bool mRecursive = false;
    uint16_t mTypes = eftNormal;
    QStringList mExcluded;
    bool mKeepResults = false;
    QStringList mResults;
    bool mSearching = false;
    QThread* mThread = nullptr;
    std::shared_ptr<std::atomic<bool>> mCancel;
};

} // namespace vz::qxed
