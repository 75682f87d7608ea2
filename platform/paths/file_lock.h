#pragma once
// A lock between processes on a file beside what it guards (flock): held
// while it is open, let go when it is closed or its process ends however it
// ends, so no lock outlives its holder and none is judged stale. Taking it
// writes nothing and waits for no disk (a program ending for a log-out may
// find the disk busy for seconds); the file is removed by the holder that
// lets it go.
//
//   FileLock lock(path + ".lock");
//   if (lock.TryLock(5000)) ... // lock.Unlock(), or at the end of the scope
//   FileLock::Holder(path + ".lock") // the process holding it, 0 for none
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QThread>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vz {

class FileLock {
public:
    explicit FileLock(QString path) : path_(std::move(path)) {}
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { Unlock(); }

    // Takes the lock, waiting up to `waitMs` while another holds it. False
    // where it is still held then, or the file cannot be opened or made.
    bool TryLock(int waitMs)
    {
        if (fd_ >= 0)
            return true;
        const QByteArray name = QFile::encodeName(path_);
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd < 0 && errno == EACCES) // another user's lock file: a lock may be read-only
                fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                return false;
            bool gone = false;
            while (!gone) {
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    // The file the lock is on must still be the one the name
                    // leads to: a holder letting go removes it, and a lock on
                    // a removed file excludes nobody who opens the name anew.
                    struct stat held {}, named {};
                    if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0
                        && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                        fd_ = fd;
                        return true;
                    }
                    gone = true;
                } else if (errno != EWOULDBLOCK && errno != EINTR) {
                    ::close(fd);
                    return false;
                } else if (waited.elapsed() >= waitMs) {
                    ::close(fd);
                    return false;
                } else {
                    QThread::msleep(5);
                }
            }
            ::close(fd);
        }
    }

    // Lets the lock go: the file is removed while it is still held, so the
    // next holder makes it anew.
    void Unlock()
    {
        if (fd_ < 0)
            return;
        ::unlink(QFile::encodeName(path_).constData());
        ::close(fd_);
        fd_ = -1;
    }

    bool Locked() const { return fd_ >= 0; }

    // The process that holds the lock on the file the path names now, as
    // the system lists its locks (/proc/locks); 0 where none holds it (or
    // it cannot be told). It only looks: a taker never finds the lock held
    // for the look.
    static qint64 Holder(const QString& path)
    {
        struct stat named {};
        if (::stat(QFile::encodeName(path).constData(), &named) != 0)
            return 0;
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return 0;
        // "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF",
        // the device's numbers in hexadecimal; a taker waiting for it is
        // listed as "1: -> FLOCK ...".
        const QByteArray file = QByteArray::number(::major(named.st_dev), 16).rightJustified(2, '0') + ':'
                                + QByteArray::number(::minor(named.st_dev), 16).rightJustified(2, '0') + ':'
                                + QByteArray::number(qulonglong(named.st_ino));
        for (const QByteArray& line : locks.readAll().split('\n')) {
            const QList<QByteArray> field = line.simplified().split(' ');
            if (field.size() >= 6 && field[1] == "FLOCK" && field[3] == "WRITE" && field[5] == file)
                return field[4].toLongLong();
        }
        return 0;
    }

private:
    QString path_;
    int fd_ = -1;
};

} // namespace vz
