// Speed of the fan link: the CRC, and register reads against the fan
// simulator over a pseudo-terminal.
#include "fan/fan_link.h"
#include "fan/modbus.h"
#include "tools/fansim/fansim.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_ModbusCrc16(benchmark::State& state)
{
    std::vector<uint8_t> data(size_t(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31 + 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(vz::fan::ModbusCrc16(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ModbusCrc16)->Arg(8)->Arg(256)->Arg(4096);

// One register read per iteration: an 8-byte request, a 7-byte reply.
void BM_ReadRegisterOverPty(benchmark::State& state)
{
    vz::fansim::Bus bus;
    bus.addFan(1).setReg(vz::fansim::kRegSpeed, 1234);
    std::string error;
    const std::string path = bus.open(&error);
    if (path.empty()) {
        state.SkipWithError(("no pseudo-terminal: " + error).c_str());
        return;
    }
    vz::fan::FanTables tables;
    vz::fan::FanShared shared;
    vz::fan::FanTiming timing;
    timing.readConstMs = 1000;  // never cut a reply short on a busy machine
    vz::fan::FanLink link(tables, shared, nullptr, [&](int) { return QString::fromStdString(path); }, timing);
    vz::fan::TPortThread thread(link, 1);
    for (auto _ : state) {
        uint16_t value = 0;
        if (!thread.ReadRegister(1, vz::fan::kFnReadInput, 0xD010, value) || value != 1234) {
            state.SkipWithError("the simulated fan did not answer");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.counters["values/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["payload B/s"] = benchmark::Counter(2.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["wire B/s"] = benchmark::Counter(15.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadRegisterOverPty)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
