#pragma once
// Controller simulator: the peer of Vizirad's controller link. It keeps the
// block memories of a set of controllers and serves them over TCP (one
// listening port per controller, as an RS485-to-Ethernet converter does) and
// on a pseudo-terminal (every controller on one line). Answer forms and faults
// can be chosen per controller, also while it runs.
//
// It shares no code with the link it tests: the protocol is written again
// here from the wire's point of view.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vz::ctlsim {

inline constexpr uint8_t kRead = 0x50;
inline constexpr uint8_t kWrite = 0xA0;
inline constexpr int kHeaderBytes = 5;
// Gap after which a half-received header or data run on the serial line is
// given up and the simulator waits for an address again.
inline constexpr int kSerialGapMs = 1000;
// Size of a generated block image.
inline constexpr int kDefaultBlockSize = 1024;
// A controller names itself in the first bytes of block 1: Id1, Id2, Id3,
// model and type character, read as 7 bytes at offset 0 before any view
// of it exists.
inline constexpr uint8_t kIdentityBlock = 1;
inline constexpr int kIdentityBytes = 5;
inline constexpr int kIdentityRequestBytes = 7;
using Identity = std::array<uint8_t, kIdentityBytes>;

// How a controller answers a header.
enum class AnswerForm {
    New,  // command byte xor $FF, data, trailing sum
    Plus, // command byte + 1, data, trailing sum
    Sum,  // the header's byte sum; a write carries an appended balancing byte
    Old,  // the command byte itself, data, no trailing sum
    None, // no answer byte; data follow as in the old form
};

// Faults on demand.
enum class Fault {
    None,
    Silence,     // no echo (serial) or no answer byte (TCP)
    WrongEcho,   // serial: echo a different address byte
    BadChecksum, // serial: trailing sum off by one
    ShortData,   // send only half of the data, then stop
    Late,        // wait before answering the header
};

// One header as the simulator received it.
struct HeaderSeen {
    uint8_t net = 0;
    uint8_t cmd = 0;   // kRead or kWrite
    uint8_t block = 0;
    int offset = 0;
    int length = 0;
    bool tcp = false;
    // Its place among the headers every controller of the process received,
    // from 1 on: the order of exchanges across controllers.
    uint64_t order = 0;
};

const char* FormName(AnswerForm form);
bool ParseForm(const std::string& text, AnswerForm* form);
const char* FaultName(Fault fault);
bool ParseFault(const std::string& text, Fault* fault);

// Byte sum mod 256.
uint8_t Sum(const uint8_t* data, size_t count);

// Decodes the command byte of a header: read or write and the block index.
void DecodeCommand(uint8_t byte4, uint8_t* cmd, uint8_t* block);

// The memory and behaviour of one controller. Thread-safe.
class Controller {
public:
    explicit Controller(uint8_t net, int blockSize = kDefaultBlockSize);

    uint8_t net() const { return net_; }
    // Replaces a block's image (its memory grows with later writes).
    void setBlock(uint8_t index, std::vector<uint8_t> image);
    // Loads a block image from a file; false with `error` filled on failure.
    bool loadBlock(uint8_t index, const std::string& path, std::string* error);
    // A copy of a block's image, generated on first use when never set.
    std::vector<uint8_t> block(uint8_t index);
    // The identity the controller answers in the first bytes of block 1
    // (kIdentityBlock), whatever its memory there holds or is written: a
    // controller's own identity is fixed. `inMemory` false: only a read that
    // stays within the identity request's 7 bytes sees it, for a controller
    // whose block 1 keeps settings there. Without one, block 1 reads as its
    // memory.
    void setIdentity(const Identity& id, bool inMemory = true);

    void setForm(AnswerForm form);
    AnswerForm form() const;
    // TCP: hand the answer and the data over as a converter passes on what
    // the controller's line delivers at `baud` (11-bit characters); 0 = at
    // once.
    void setLineRate(int baud);
    // TCP: a read's data come in `pauses` + 1 runs of equal length, with a
    // pause of `pauseMs` before each run but the first, as a converter
    // whose controller stops between runs; 0 pauses = in one flow.
    void setPauses(int pauses, int pauseMs);
    // The next `count` exchanges (all when negative) meet `fault`;
    // `lateMs` is the delay of Fault::Late.
    void setFault(Fault fault, int count = -1, int lateMs = 0);

    // While on, the answer to every write header waits until the test lets
    // it go (releaseWrite): a write stays on the line for as long as the
    // test needs, not for a time. Off lets every write go.
    void holdWrites(bool on);
    // Lets one held write, or the next one to come, be answered.
    void releaseWrite();
    // Whether a write whose header came may be answered now (consumes one
    // release while writes are held).
    bool mayAnswerWrite();

    // Counters: exchanges that ended with all data moved, and every header.
    int served() const { return served_.load(); }
    std::vector<HeaderSeen> headers() const;
    void clearHeaders();
    // The writes that reached the memory, with their bytes, in order (the
    // latest kWritesKept at least).
    struct Written {
        uint8_t block = 0;
        int offset = 0;
        std::vector<uint8_t> data;
    };
    std::vector<Written> writes() const;
    static constexpr size_t kWritesKept = 4096;

    // ---- used by the endpoints ----
    struct Turn {
        Fault fault = Fault::None;
        int lateMs = 0;
        AnswerForm form = AnswerForm::New;
        int lineRate = 0;
        int pauses = 0;
        int pauseMs = 0;
    };
    // Takes the fault plan for one exchange (consumes one count).
    Turn takeTurn();
    void noteHeader(const HeaderSeen& h);
    std::vector<uint8_t> readMemory(uint8_t block, int offset, int length);
    void writeMemory(uint8_t block, int offset, const uint8_t* data, int length);
    void noteServed() { ++served_; }

private:
    std::vector<uint8_t>& image(uint8_t index, size_t atLeast); // lock held
    // The identity over bytes of block `index` read from `offset` (lock held).
    void overlayIdentity(uint8_t index, int offset, std::vector<uint8_t>& bytes) const;
    bool identityInMemory_ = true;

    const uint8_t net_;
    const int blockSize_;
    mutable std::mutex mutex_;
    std::map<uint8_t, std::vector<uint8_t>> blocks_;
    std::optional<Identity> identity_;
    AnswerForm form_ = AnswerForm::New;
    Fault fault_ = Fault::None;
    int faultCount_ = 0;
    int lateMs_ = 0;
    int lineRate_ = 0;
    int pauses_ = 0;
    int pauseMs_ = 0;
    bool holdWrites_ = false;
    int releases_ = 0;
    std::vector<HeaderSeen> headers_;
    std::vector<Written> writes_;
    std::atomic<int> served_{0};
};

// A set of controllers and the endpoints serving them.
class Simulator {
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Adds (or finds) controller `net`.
    Controller& controller(uint8_t net, int blockSize = kDefaultBlockSize);
    Controller* find(uint8_t net);

    // Serves controller `net` on a TCP port of `host` (0 = any free port).
    // Returns the port, or 0 with `error` filled.
    uint16_t serveTcp(uint8_t net, uint16_t port = 0, const std::string& host = "127.0.0.1",
                      std::string* error = nullptr);
    // Opens a pseudo-terminal serving every controller. Returns the device
    // path the PC side opens, or "" with `error` filled.
    std::string servePty(std::string* error = nullptr);

    // Ends every endpoint (also called by the destructor).
    void stop();

private:
    struct Endpoint;
    void runTcp(Endpoint* ep);
    void runPty(Endpoint* ep);

    std::mutex mutex_;
    std::map<uint8_t, std::unique_ptr<Controller>> controllers_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    int stopFd_ = -1;
};

} // namespace vz::ctlsim
