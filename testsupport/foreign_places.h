#pragma once
// Every place of a user's runtime folder in a shared temporary folder
// ("vizirad-run-<uid>-0" to "-16383") taken by another local user, as one
// could right after a boot.
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace vz::testsupport {

// The user that takes the places: "nobody" on Debian.
inline constexpr uid_t kOtherUser = 65534;

// The places of this user's folder that the programs look at.
inline constexpr int kRuntimePlaces = 1 << 14;

// Why the places cannot be taken as another user here; empty when they can
// (the test runs as root and becomes the other user in a child).
inline QString WhyNoOtherUser()
{
    return ::geteuid() == 0 ? QString()
                            : QStringLiteral("needs root to take the places as another user (a child that "
                                             "becomes uid 65534)");
}

// A temporary folder anyone may write in (sticky, as /tmp is) at `temp`,
// inside `base`, a folder of the test's own that others may enter.
inline bool MakeSharedTemp(const QByteArray& base, const QByteArray& temp)
{
    return ::chmod(base.constData(), 0755) == 0 && ::mkdir(temp.constData(), 01777) == 0
           && ::chmod(temp.constData(), 01777) == 0;
}

// Takes every place of this user's folder in `temp` as kOtherUser, from a
// child that becomes that user: hard links to one file of theirs (far
// quicker to make than folders). The child's exit status; 0 when all are
// taken. They stay until TakeBackPlaces.
inline int TakeEveryPlaceAsAnotherUser(const QByteArray& temp)
{
    const QByteArray prefix = temp + "/vizirad-run-" + QByteArray::number(::geteuid()) + '-';
    const QByteArray held = temp + "/held-by-another-user";
    // Every name made before the fork: the child of a program with threads
    // may not allocate (a lock another thread held stays held in it).
    std::vector<QByteArray> places;
    places.reserve(kRuntimePlaces);
    for (int place = 0; place < kRuntimePlaces; ++place)
        places.push_back(prefix + QByteArray::number(place));
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(2);
        const int file = ::open(held.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (file < 0)
            ::_exit(3);
        ::close(file);
        for (const QByteArray& place : places) {
            if (::link(held.constData(), place.constData()) != 0)
                ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Takes the places away again (root may), so the test leaves nothing.
inline void TakeBackPlaces(const QByteArray& temp)
{
    const QByteArray prefix = temp + "/vizirad-run-" + QByteArray::number(::geteuid()) + '-';
    for (int place = 0; place < kRuntimePlaces; ++place)
        ::unlink((prefix + QByteArray::number(place)).constData());
    ::unlink((temp + "/held-by-another-user").constData());
}

} // namespace vz::testsupport
