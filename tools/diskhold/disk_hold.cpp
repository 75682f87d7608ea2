// A disk that takes its time, for the tests and the benchmarks: preloaded
// into a program (LD_PRELOAD), it holds every fdatasync and fsync the
// program begins while the file named by VZ_DISK_HELD exists, as a disk
// busy with others' writes holds each one for seconds, and lets it go on
// once the file is gone; with VZ_DISK_WAIT_MS, each takes that long more.
// Each wait it holds is said on stderr with the file waited for, so a test
// whose program waited tells what for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

namespace {

// Says on stderr which file of the program waits for the held disk.
void SayHeld(const char* call, int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    char line[4300];
    const int len = std::snprintf(line, sizeof line, "disk held: %s of %s in process %d\n", call, path, int(::getpid()));
    if (len > 0)
        (void)!::write(2, line, size_t(std::min<int>(len, int(sizeof line) - 1)));
}

void WhileHeld(const char* call, int fd)
{
    // A wait that begins while the disk is held is held until it answers
    // again; one begun before goes on as the disk lets it.
    const char* flag = ::getenv("VZ_DISK_HELD");
    if (flag && *flag && ::access(flag, F_OK) == 0) {
        SayHeld(call, fd);
        const struct timespec pause = {0, 10 * 1000 * 1000};
        while (::access(flag, F_OK) == 0)
            ::nanosleep(&pause, nullptr);
    }
    if (const char* wait = ::getenv("VZ_DISK_WAIT_MS")) {
        const long ms = std::strtol(wait, nullptr, 10);
        const struct timespec pause = {ms / 1000, (ms % 1000) * 1000 * 1000};
        if (ms > 0)
            ::nanosleep(&pause, nullptr);
    }
}

using SyncCall = int (*)(int);

SyncCall Next(const char* name)
{
    return reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fdatasync(int fd)
{
    WhileHeld("fdatasync", fd);
    static const SyncCall next = Next("fdatasync");
    return next ? next(fd) : 0;
}

extern "C" int fsync(int fd)
{
    WhileHeld("fsync", fd);
    static const SyncCall next = Next("fsync");
    return next ? next(fd) : 0;
}
