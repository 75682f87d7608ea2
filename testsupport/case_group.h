#pragma once
// Everything a case starts ends with the case, however the case ends: ctest
// kills only the case's own process at its limit, which would leave its X
// server, window manager and programs running, orphaned. The case's process
// leads a process group of its own, which its programs join as they start,
// and a small watcher process (forked first of all, before any thread)
// waits for the case's end on a pipe and then kills the group. A test
// program that runs itself again as a child (a case on a display of its
// own) finds the group made (VZ_CASE_GROUP) and stays in it, watched by the
// same watcher. Only for cases ctest runs (VZ_CASE_LIMIT is set): a test
// program run by hand from a shell stays in the shell's job.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vz::testsupport
{

inline constexpr char kCaseGroup[] = "VZ_CASE_GROUP";

inline void EndWithTheCase()
{
    if (!std::getenv("VZ_CASE_LIMIT") || std::getenv(kCaseGroup))
        return;
    if (::getpgrp() != ::getpid() && ::setpgid(0, 0) != 0)
        return;
    const pid_t group = ::getpgrp();
    int ended[2];
    if (::pipe2(ended, O_CLOEXEC) != 0)
        return;
    // The watcher is forked twice, so that it is no child of the case's
    // process: a case that counts, ends or reaps its children (the
    // demonstration's reaper) never meets it.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(ended[0]);
        ::close(ended[1]);
        return;
    }
    if (middle == 0) {
        if (::fork() != 0)
            ::_exit(0);
        // The watcher holds none of the case's output open (ctest reads it
        // to its end) and only waits for the pipe's other end to close.
        ::close(ended[1]);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
        char byte;
        while (::read(ended[0], &byte, 1) < 0) { }
        ::kill(-group, SIGKILL);
        ::_exit(0);
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) { }
    ::close(ended[0]); // the write end closes when the case's process ends
    ::setenv(kCaseGroup, std::to_string(group).c_str(), 1);
}

} // namespace vz::testsupport
