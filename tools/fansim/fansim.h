#pragma once
// Fan simulator: fans that answer Modbus RTU on a pseudo-terminal, the peer
// of Fan's line threads. Each bus is one pseudo-terminal with any number of
// fans on it. Faults can be set per fan, also while it runs.
//
// It shares no code with the link it tests: the frames and the CRC are
// written again here from the wire's point of view (the CRC bit by bit).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::fansim {

// Registers of a fan.
inline constexpr uint16_t kRegCommand = 0xD000;   // 7 takes the address written to kRegAddress
inline constexpr uint16_t kRegKeepPwm = 0xD001;   // PWM task
inline constexpr uint16_t kRegSpeed = 0xD010;
inline constexpr uint16_t kRegMotorStatus = 0xD011;
inline constexpr uint16_t kRegWarning = 0xD012;
inline constexpr uint16_t kRegModuleTemp = 0xD015;
inline constexpr uint16_t kRegMotorTemp = 0xD016;
inline constexpr uint16_t kRegElectrTemp = 0xD017;
inline constexpr uint16_t kRegPwmLevel = 0xD019;  // follows the task
inline constexpr uint16_t kRegAddress = 0xD100;

inline constexpr uint8_t kIllegalFunction = 1;     // exception code: unknown function
inline constexpr uint8_t kIllegalAddress = 2;      // exception code: unknown register

// Gap after which a half-received request is given up.
inline constexpr int kGapMs = 200;

enum class Fault {
    None,
    Silence,    // no reply
    BadCrc,     // reply with its CRC off by one
    Exception,  // exception reply, code kIllegalAddress
    Short,      // the reply without its last two bytes
    Late,       // the reply after a delay (dropped when a request comes first)
    OtherAddress,  // a right reply in every other byte, sent from the next address
    Stale,      // no reply now: it goes out when the next request on the line
                // has come in, ahead of that request's own reply
};
inline constexpr Fault kAllFaults[] = {Fault::None,  Fault::Silence, Fault::BadCrc,       Fault::Exception,
                                       Fault::Short, Fault::Late,    Fault::OtherAddress, Fault::Stale};
const char* FaultName(Fault fault);
bool ParseFault(const std::string& text, Fault* fault);

// CRC-16 of Modbus, bit by bit.
uint16_t Crc16(const uint8_t* data, size_t count);
// Appends the CRC, low byte first.
void AppendCrc(std::vector<uint8_t>& frame);

// One fan's registers and behaviour. Thread-safe.
class Fan {
public:
    explicit Fan(uint8_t address);

    uint8_t address() const;
    uint16_t reg(uint16_t r) const;
    void setReg(uint16_t r, uint16_t value);
    bool hasReg(uint16_t r) const;
    // The PWM level keeps this many raw units below the task (a fan that
    // never quite reaches its task). 0 by default.
    void setLevelShortfall(uint16_t units);

    // The next `count` requests (all when negative) meet `fault`;
    // `lateMs` is the delay of Fault::Late.
    void setFault(Fault fault, int count = -1, int lateMs = 0);

    // Writes of the PWM task seen, in order.
    std::vector<uint16_t> taskWrites() const;
    int requests() const { return requests_.load(); }

    // ---- used by the bus ----
    struct Turn {
        Fault fault = Fault::None;
        int lateMs = 0;
    };
    Turn takeTurn();
    // Serves one request; the reply (empty for none).
    std::vector<uint8_t> serve(const uint8_t* request, size_t size);

private:
    mutable std::mutex mutex_;
    uint8_t address_;
    std::map<uint16_t, uint16_t> regs_;
    uint16_t shortfall_ = 0;
    Fault fault_ = Fault::None;
    int faultCount_ = 0;
    int lateMs_ = 0;
    std::vector<uint16_t> taskWrites_;
    std::atomic<int> requests_{0};
};

// One RS485 line: a pseudo-terminal and the fans on it.
class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Adds (or finds) the fan at an address.
    Fan& addFan(uint8_t address);
    // The fan that answers at an address now (addresses can change).
    Fan* find(uint8_t address);

    // Opens the pseudo-terminal and starts serving. Returns the device path
    // the PC side opens, or "" with `error` filled.
    std::string open(std::string* error = nullptr);
    void stop();

    // Every request frame received (whole frames, as they came), and the
    // number of them.
    std::vector<std::vector<uint8_t>> frames() const;
    size_t frameCount() const;
    void clearFrames();

private:
    void run();

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Fan>> fans_;
    std::vector<std::vector<uint8_t>> frames_;
    int master_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace vz::fansim
