#pragma once
// Helpers of Fan's tests.
#include "testsupport/test_util.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz::fan::test {
using vz::testsupport::PrivatePresence;
using vz::testsupport::WaitUntil;

// A folder in which nothing can be made while this lives: read-only by its
// mode, and immutable for root, whom the mode does not stop. Ok() is false
// where neither can be had.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& dir) : path_(QFile::encodeName(dir))
    {
        if (::geteuid() != 0) {
            ok_ = ::chmod(path_.constData(), 0555) == 0;
            return;
        }
        ok_ = SetImmutable(true);
    }
    ~UnwritableFolder()
    {
        if (::geteuid() != 0)
            ::chmod(path_.constData(), 0700);
        else if (ok_)
            SetImmutable(false);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool Ok() const { return ok_; }

private:
    bool SetImmutable(bool on)
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray path_;
    bool ok_ = false;
};
}  // namespace vz::fan::test
