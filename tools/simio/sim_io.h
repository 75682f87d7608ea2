#pragma once
// Descriptor helpers shared by the device simulators: every wait also
// watches a stop descriptor, so a simulator ends promptly when told to.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vz::simio {

std::string ErrnoText(int code);

// Waits until `fd` has something: 1 data to read, 2 another event (the far
// side hung up or failed), 0 time-out, -1 stopping or error. A negative
// `ms` waits without limit.
int WaitReadable(int fd, int stopFd, int ms);

// Sleeps `ms` unless stopping; false when stopping.
bool Pause(int stopFd, int ms);

// Writes every byte (to a socket without raising SIGPIPE); false on error.
bool WriteAll(int fd, const uint8_t* data, size_t n);

} // namespace vz::simio
