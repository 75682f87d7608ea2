/*
 * Waits, pauses and writes for descriptors, each wait polling a stop descriptor beside the one
 * being served. The stop descriptor is polled but not read here, so a stop signal stays pending
 * for later waits.
 */
#include "tools/simio/sim_io.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vz::simio {

std::string ErrnoText(int code)
{
    char buf[256];
    return strerror_r(code, buf, sizeof buf);
}

int WaitReadable(int fd, int stopFd, int ms)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once, so a wait restarted after EINTR gets only the time left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int timeout = -1;
        if (ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = left > 0 ? int(left) : 0;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, timeout);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Tested before the data, so stopping wins even when input is waiting.
        if (fds[1].revents)
            return -1;
        if (rc == 0)
            return 0;
        // Data left behind by a hang-up is reported first; 2 means nothing remains to read.
        if (fds[0].revents & POLLIN)
            return 1;
        if (fds[0].revents)
            return 2;
    }
}

bool Pause(int stopFd, int ms)
{
    pollfd p{stopFd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
        // Pipes and terminals refuse send, so write takes over and its result is judged below.
        if (r < 0 && errno == ENOTSOCK)
            r = ::write(fd, data + done, n - done);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += size_t(r);
    }
    return true;
}

} // namespace vz::simio
