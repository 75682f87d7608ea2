/*
 * Opens the master of a pseudo-terminal pair, unlocks its slave, and opens that slave just long
 * enough to set raw mode. The caller gets the open master and the slave's path. Every failing step
 * leaves through one lambda that reports it and closes the descriptors opened so far.
 */
#include "platform/serial/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vz {

PtyMaster OpenRawPtyMaster(std::string* error)
{
    // The text is built before the closes, since they can overwrite errno; -1 stands for a
    // descriptor not opened.
    auto fail = [&](const std::string& what, int a, int b) {
        if (error)
            *error = what + ": " + std::strerror(errno);
        if (a >= 0)
            ::close(a);
        if (b >= 0)
            ::close(b);
        return PtyMaster{};
    };
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return fail("posix_openpt", -1, -1);
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return fail("unlockpt", master, -1);
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0)
        return fail("ptsname", master, -1);
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail(name, master, -1);
    // Raw line: no echo, no line editing, no character mapping.
    termios t{};
    if (::tcgetattr(slave, &t) != 0)
        return fail("tcgetattr", master, slave);
    ::cfmakeraw(&t);
    if (::tcsetattr(slave, TCSANOW, &t) != 0)
        return fail("tcsetattr", master, slave);
    ::close(slave);
    return PtyMaster{master, name};
}

} // namespace vz
