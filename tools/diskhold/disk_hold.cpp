// A disk that takes its time, for the tests and the benchmarks: preloaded
// into a program (LD_PRELOAD), it holds every fdatasync and fsync the
// program asks for while the file named by VZ_DISK_HELD exists, as a disk
// busy with others' writes holds each one for seconds, and lets it go on
// once the file is gone; with VZ_DISK_WAIT_MS, each takes that long more.
#include <cstdlib>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

namespace {

void WhileHeld()
{
    if (const char* wait = ::getenv("VZ_DISK_WAIT_MS")) {
        const long ms = std::strtol(wait, nullptr, 10);
        const struct timespec pause = {ms / 1000, (ms % 1000) * 1000 * 1000};
        if (ms > 0)
            ::nanosleep(&pause, nullptr);
    }
    const char* flag = ::getenv("VZ_DISK_HELD");
    if (!flag || !*flag)
        return;
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (::access(flag, F_OK) == 0)
        ::nanosleep(&pause, nullptr);
}

using SyncCall = int (*)(int);

SyncCall Next(const char* name)
{
    return reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fdatasync(int fd)
{
    WhileHeld();
    static const SyncCall next = Next("fdatasync");
    return next ? next(fd) : 0;
}

extern "C" int fsync(int fd)
{
    WhileHeld();
    static const SyncCall next = Next("fsync");
    return next ? next(fd) : 0;
}
