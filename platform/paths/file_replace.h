#pragma once
// A file replaced whole: the new content goes to a file beside it, which is
// then renamed over it, so that a reader finds the old file or the new one,
// never a part of either. Each replacement waits until the disk holds the
// new content, except while the program ends for the end of the session
// (SetEndingForSession): a desktop's log-out gives a program a limited time,
// and on a busy disk each of those waits may take seconds; the files,
// renamed in place, are written out by the system as it goes on or ends.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {

inline std::atomic<bool>& EndingForSessionFlag()
{
    static std::atomic<bool> ending{false};
    return ending;
}

// From now on (the program ends for the end of the session) a replaced file
// is not waited for on the disk.
inline void SetEndingForSession(bool ending) { EndingForSessionFlag() = ending; }
inline bool EndingForSession() { return EndingForSessionFlag(); }

// Writes bytes as the whole content of the file at fileName (of the file a
// link there leads to). A file there keeps its permissions, a new one gets
// the umask's; ownerOnly makes it 0600 before the first byte. False with
// the reason in *why. The wait for the disk comes last, just before the
// rename, and only where the session is not ending then: a stop signal that
// comes while the bytes are written spares that wait too.
inline bool ReplaceFile(const QString& fileName, const QByteArray& bytes, bool ownerOnly, QString* why)
{
    const QFileInfo info(fileName);
    const QByteArray path = QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : fileName);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".new";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    const auto fail = [&](int error) {
        *why = QString::fromLocal8Bit(std::strerror(error));
        if (fd >= 0)
            ::close(fd);
        if (!temp.isEmpty())
            ::unlink(temp.constData());
        return false;
    };
    if (fd < 0) {
        const int error = errno;
        temp.clear();
        return fail(error);
    }
    struct stat st {};
    if (ownerOnly ? ::fchmod(fd, 0600) != 0
                  : ::stat(path.constData(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0)
        return fail(errno);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += n;
    }
    if (!EndingForSession() && ::fdatasync(fd) != 0)
        return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 || ::rename(temp.constData(), path.constData()) != 0)
        return fail(errno);
    return true;
}

}  // namespace vz
