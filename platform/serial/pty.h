#pragma once
// The far end of a simulated serial line: a pseudo-terminal pair in raw mode.
#include <string>

namespace vz {

struct PtyMaster {
    int fd = -1;           // master side, owned by the caller
    std::string slavePath; // the device a serial port opens
};

// Opens a pseudo-terminal pair, puts the line into raw mode and closes the
// slave again, so a port that opens the line exclusively finds it free.
// On failure returns fd -1 and, when `error` is given, says which step failed.
PtyMaster OpenRawPtyMaster(std::string* error = nullptr);

} // namespace vz
