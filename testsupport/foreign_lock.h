#pragma once
// The lock of a shared folder held as another local user would hold it.
#include <QByteArray>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vz::testsupport {

// Holds `folder`'s own lock (flock) from a child process, as `user` where
// the test runs as root, until the object goes.
class ForeignLockHolder {
public:
    ForeignLockHolder(const QByteArray& folder, uid_t user)
    {
        // Neither end goes to a program a test's subject starts: one that
        // held the release end would keep the holder, and the test, waiting.
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release_, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            release_[0] = release_[1] = -1;
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
                ::_exit(2);
            const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(3);
            if (::write(ready[1], "L", 1) != 1)
                ::_exit(4);
            char end = 0;
            ::_exit(::read(release_[0], &end, 1) < 0 ? 5 : 0);  // until the holder goes
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char held = 0;
        locked_ = child_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'L';
        ::close(ready[0]);
    }
    ~ForeignLockHolder()
    {
        if (release_[1] >= 0)
            ::close(release_[1]);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;

    // Whether the lock is held now.
    bool Locked() const { return locked_; }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    bool locked_ = false;
};

} // namespace vz::testsupport
