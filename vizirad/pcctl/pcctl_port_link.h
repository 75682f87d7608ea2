#pragma once
// The RS485 input/output module link of the PC-hosted climate controller.
// Up to four lines (0..3), one polling thread each. A cycle writes the
// output states to every output module (address byte 140 + a) that has
// bound outputs, then reads every input module (120 + a) that has bound
// inputs and writes its channel descriptors back. Which channels are used
// follows from the binding codes in column 1 of the rows of the registered
// inputs and outputs blocks: line × 512 + address × 32 + channel.
//
// Status tables are written by the line threads and read by the status
// window without a common lock; every field is atomic (texts under a small
// lock), so a reader sees each value whole.
#include "vizirad/core/port_registry.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vz {
class SerialPort;
}

namespace vz::pcctl {

inline constexpr int kPortLines = 4;
inline constexpr int kModuleAddresses = 16; // addresses 0..15; 0..14 are polled
inline constexpr int kPolledAddresses = 15;
inline constexpr int kOutputBase = 140;
inline constexpr int kInputBase = 120;
inline constexpr uint8_t kKindOutputs = 0xA3;
inline constexpr uint8_t kKindInputs = 0x50;
inline constexpr uint8_t kKindDescriptors = 0xA2;
inline constexpr uint8_t kKindIdentity = 0x51;
inline constexpr uint8_t kWriteTrailerSum = 0x37;
inline constexpr int kOutputFrameShort = 8;
inline constexpr int kOutputFrameLong = 80;
inline constexpr int kPulseChannels = 18;
inline constexpr int kMaxInputChannels = 36;
inline constexpr int kDescriptorSize = 12;
inline constexpr int kIdentitySize = 40;
inline constexpr int kIdentMax = 25;
inline constexpr int kPortTextMax = 40;

// Bits of an output's state value (column 2 of the outputs block).
enum : int { kOutOn = 1, kOutPulse = 2, kOutNotSent = 8, kOutUndefined = 0x10 };

// Module status codes.
enum : uint8_t {
    kModuleUnused = 0,
    kModuleOk = 1,
    kModuleNoPort = 2,
    kModuleNoAnswer = 3,
    kModuleNoHeader = 4,
    kModuleUnfinished = 5,
    kModuleChecksum = 6,
    kModuleException = 7,
};
// The text of a status code (code mod 7).
QString ModuleStatusText(int code);

// Parts of a binding code.
struct Binding {
    int line = 0;
    int address = 0;
    int channel = 0; // 0: not bound
};
Binding DecodeBinding(int code);
inline int BindingCode(int line, int address, int channel)
{
    return line * 512 + address * 32 + channel;
}

struct LineStatus {
    std::atomic<uint8_t> ComNumber{0};
    std::atomic<uint8_t> ExchangesLastCycle{0};
    std::atomic<int32_t> FailuresLastCycle{0};
    std::atomic<int32_t> ExchangeCount{0};
    std::atomic<int32_t> FailureCount{0};

    QString PortText() const;
    void SetPortText(const QString& text);

private:
    mutable std::mutex textLock_;
    QString portText_;
};

struct ModuleStatus {
    std::atomic<uint8_t> Code{0};
    std::atomic<int32_t> Requests{0};
    std::atomic<int32_t> Failures{0};
};

enum Direction : int { kDirOutput = 0, kDirInput = 1 };

// RunCycle's result for a cycle abandoned on a failure.
inline constexpr int kCycleAbandoned = -1;
// RunCycle's result for a cycle cut short by a stop request.
inline constexpr int kCycleStopped = -2;
// The pause after a cycle (RunCycle's result) before the next one, in ms:
// 100 after exchanges, 5000 after none, and a short back-off after an
// abandoned cycle, so a fault that recurs every cycle does not spin the
// line; 0 after a stop.
int PauseAfterCycle(int result);

std::array<LineStatus, kPortLines>& PortLines();
ModuleStatus& ModuleState(int line, int address, int direction);
std::atomic<uint8_t>& LineErrorMask();
// Clears every counter, code and text (tests).
void ResetPortStatus();

// The rows a line thread reads and writes, one registry entry at a time.
// All calls happen in the main thread.
class PortRows {
public:
    enum class Kind { None, Outputs, Inputs };
    virtual ~PortRows() = default;
    virtual int EntryCount() = 0;
    virtual Kind EntryKind(int entry) = 0;
    virtual int RowCount(int entry) = 0;
    virtual int ColCount(int entry) = 0;
    // Number of cell (col, row); 0 when it has none.
    virtual double Cell(int entry, int col, int row) = 0;
    virtual void SetCell(int entry, int col, int row, const QString& text) = 0;
};

// PortRows over the block registry (flag 0x200 outputs, 0x400 inputs),
// through TBlock::Value.
PortRows& RegistryRows();

// One line: its port, its per-address state and the exchange cycle.
class PortLine {
public:
    // Runs a function in the main thread and waits for it; false when the
    // call was refused (the lines stop), and it did not run.
    using MainCall = std::function<bool(const std::function<void()>&)>;
    // The device of a COM number ("COMn" unless replaced, e.g. by tests).
    using DeviceOf = std::function<QString(int com)>;

    // Without a main call the line's cycle runs in the main thread (tests);
    // run elsewhere, its main-thread calls are refused.
    PortLine(int line, PortRows& rows, MainCall mainCall = {}, DeviceOf deviceOf = {});
    ~PortLine();
    PortLine(const PortLine&) = delete;
    PortLine& operator=(const PortLine&) = delete;

    int Line() const { return line_; }

    // One cycle: output pass, input pass, line statistics. Returns the
    // exchanges attempted. A failure escaping a step abandons the cycle:
    // the port is closed, the half cycle's statistics are not stored, and
    // kCycleAbandoned is returned. A stop request is seen between modules:
    // the cycle ends there, stores nothing and returns kCycleStopped.
    int RunCycle();
    // Asks the line to end its cycle before the next module (any thread).
    void RequestStop() { stopRequested_ = true; }

    // Asks for the port to be closed before the next exchange (any thread);
    // the next exchange opens it again with the current COM number.
    void ClosePort() { closeRequested_ = true; }

    // The identity text of an address ("" until read).
    QString Ident(int address) const;
    bool OutputOk(int address) const { return outputOk_[size_t(address)]; }
    bool InputOk(int address) const { return inputOk_[size_t(address)]; }
    int InCount(int address) const { return inCount_[size_t(address)]; }

    // Exchange with module Base + address; 0 success, 1 failure, 3 fault.
    int Exchange(int base, int address, uint8_t kind, int length, uint8_t* data);

private:
    void OutputPass();
    void InputPass();
    void PrepareOutputs(int entry);
    void ApplyInputs(int entry);
    bool OpenPort();
    void DoClosePort();
    void ReadIdent(int base, int address);
    void InMain(const std::function<void()>& fn);
    void SetCode(int address, uint8_t code);

    const int line_;
    PortRows& rows_;
    MainCall mainCall_;
    DeviceOf deviceOf_;
    std::unique_ptr<SerialPort> port_;
    int openedCom_ = 0;
    std::atomic<bool> closeRequested_{false};
    std::atomic<bool> stopRequested_{false};

    std::array<bool, kModuleAddresses> outputOk_{};
    std::array<bool, kModuleAddresses> inputOk_{};
    std::array<int16_t, kModuleAddresses> inCount_{};
    std::array<QString, kModuleAddresses> ident_;
    mutable std::mutex identLock_;

    std::array<uint8_t, kOutputFrameLong> outFrame_{};
    std::array<uint8_t, 2 + 2 * kMaxInputChannels> inFrame_{};
    std::array<uint8_t, kMaxInputChannels * kDescriptorSize> descriptors_{};

    int address_ = 0;
    int direction_ = kDirOutput;
    bool bound_ = false;
    int channels_ = 0;
    int outLength_ = kOutputFrameShort;
    int attempted_ = 0;
    int failed_ = 0;
};

// ---- Process-wide threads ----
//
// The threads, the rows they read and the status tables they write are one
// process-wide object: the threads are stopped and joined before anything
// else of it goes, at the latest when the application object goes and when
// the process ends (std::exit included). A thread's main-thread call is
// refused once the stop began, also one already waiting, so no stop waits
// for a main thread that no longer serves calls.

// Reads "Ports857.ini" (program folder, section "Ports", keys
// "Line485.<n>-COM") and starts the four line threads, once per run.
// Later calls do nothing.
void StartPortThreads();
bool PortThreadsStarted();
// The file of the COM numbers and the key of line n in its "Ports" section.
QString PortsIni();
QString LineKey(int n);
// Writes the four COM numbers back to "Ports857.ini".
bool SavePortSettings();
// The line object of thread n; nullptr before StartPortThreads.
PortLine* PortLineOf(int line);
// Stops and joins the threads (the program's end, tests); main thread.
// Serves no events meanwhile.
void StopPortThreads();

} // namespace vz::pcctl
