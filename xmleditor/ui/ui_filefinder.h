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
#include <functional>
#include <memory>

class QThread;

namespace vz::qxed {

struct FoundFile {
    QString file;            // full path; a folder ends with "/."
    bool isDirectory = false;
    bool isReadOnly = false;
    bool isHidden = false;
    qint64 size = 0;
    QDateTime time;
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
    const QString& Path() const { return mPath; }

    bool Searching() const { return mSearching; }
    void Search();
    void Stop();

    // The masks a search walks the tree with: trimmed, each once (any case),
    // sorted; "*.*" when none is left.
    static QStringList SplitMasks(const QString& masks);

    std::function<void(const FoundFile&)> OnFileFound;
    // Return false to skip the folder and everything below it.
    std::function<bool(const QString& folder)> OnFolderEnter;
    std::function<void()> OnSearchStarting;
    std::function<void()> OnSearchStarted;
    std::function<void()> OnSearchFinished;

private:
    void Finished(QThread* thread);

    QString mPath;
    QString mMasks = QStringLiteral("*.*");
    bool mRecursive = false;
    bool mSearching = false;
    QThread* mThread = nullptr;
    std::shared_ptr<std::atomic<bool>> mCancel;
};

} // namespace vz::qxed
