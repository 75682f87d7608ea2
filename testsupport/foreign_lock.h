#pragma once
// The lock of a shared folder held as another local user would hold it.
#include "testsupport/foreign_holder.h"

#include <QByteArray>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

namespace vz::testsupport {

// Holds `folder`'s own lock (flock) from a child process, as `user` where
// the test runs as root, until the object goes.
class ForeignLockHolder {
public:
    ForeignLockHolder(const QByteArray& folder, uid_t user)
        : holder_([&folder, user] {
              if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
                  return 2;
              const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
              return fd < 0 || ::flock(fd, LOCK_EX) != 0 ? 3 : 0;
          })
    {
    }

    // Whether the lock is held now.
    bool Locked() const { return holder_.Held(); }

private:
    ForeignHolder holder_;
};

} // namespace vz::testsupport
