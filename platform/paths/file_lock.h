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
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

private:
    QString path_;
    int fd_ = -1;
};

} // namespace vz
