// fansim: fans answering Modbus RTU on a pseudo-terminal.
//
//   fansim [ADDRESS[:FAULT]]...
//
// Serves one fan per ADDRESS (1..247; default one fan at address 1), each
// with an optional lasting fault (silence, badcrc, exception, short, late,
// otheraddress, stale).
// Prints the device path to open and the line of the COM-name map that
// names it, then serves until interrupted.
#include "platform/serial/serial_port.h"
#include "tools/fansim/fansim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv)
{
    vz::fansim::Bus bus;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto colon = arg.find(':');
        const int address = std::atoi(arg.substr(0, colon).c_str());
        if (address < 1 || address > 247) {
            std::fprintf(stderr, "fansim: '%s' is no fan address 1..247\n", arg.c_str());
            return 2;
        }
        vz::fansim::Fan& fan = bus.addFan(uint8_t(address));
        if (colon != std::string::npos) {
            vz::fansim::Fault fault = vz::fansim::Fault::None;
            if (!vz::fansim::ParseFault(arg.substr(colon + 1), &fault)) {
                std::fprintf(stderr, "fansim: unknown fault in '%s'\n", arg.c_str());
                return 2;
            }
            fan.setFault(fault, -1, 500);
        }
    }
    if (argc < 2)
        bus.addFan(1);
    std::string error;
    const std::string path = bus.open(&error);
    if (path.empty()) {
        std::fprintf(stderr, "fansim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    // The line of the COM-name map that makes Fan's line open it.
    std::printf("to open it as COM port n, add under [%s] of %s: %s\n", vz::kComPortMapSection,
                qPrintable(vz::ComPortMapFile()),
                qPrintable(vz::ComPortMapLine(QStringLiteral("COMn"), QString::fromStdString(path))));
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop)
        ::usleep(100000);
    bus.stop();
    return 0;
}
