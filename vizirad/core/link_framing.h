#pragma once
// The controller link protocol on the wire: one exchange moves a run of bytes
// between a PC buffer and a controller's memory block, either on an RS485 line
// (9-bit addressing through MARK/SPACE parity) or through an RS485-to-Ethernet
// converter over TCP. The link thread runs one exchange per try; this file
// knows nothing of blocks, views or the request ring.
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vz {

inline constexpr uint8_t kLinkRead = 0x50;  // command byte of a read (the letter "P")
inline constexpr uint8_t kLinkWrite = 0xA0; // command byte of a write
// Block flag: the command byte goes out without the block index added.
inline constexpr uint32_t kLinkNoBlockIndex = 4;
inline constexpr uint16_t kDefaultConverterPort = 3434; // converter port when the address names none
inline constexpr int kSerialTries = 3;  // serial tries per request, time-outs x1, x2, x3
inline constexpr int kTcpTries = 2;     // TCP tries per request
// A write answered in the sum form appends one byte so that the data and that
// byte add up to this value; the controller answers with it as trailing sum.
inline constexpr uint8_t kWriteSumTarget = 55;
// Largest byte run one header can name (16-bit length).
inline constexpr int kMaxLinkLength = 0xFFFF;

// The 5-byte request header: offset and length little-endian, then the
// command byte.
using TLinkHeader = std::array<uint8_t, 5>;

// What one exchange moves and where: the part of a queued request the wire
// needs. Copied when the request is queued.
struct LinkFrame {
    uint8_t Cmd = kLinkRead;
    int Offset = 0;
    int Length = 0;
    uint8_t NetNumber = 0;
    uint8_t BlockIndex = 0;
    int Baud = 96;       // below 9000: hundreds of baud
    uint32_t Flags = 0;  // only kLinkNoBlockIndex matters
    QString PortName;    // serial port, e.g. "COM1" or a device path
    QString IPAddress;   // dotted IPv4 host with an optional ":port"; empty = serial
};

// Link switches the main window holds (read once per try).
struct LinkOptions {
    uint8_t PortVersion = 3;    // which answers to the header are accepted
    bool FastCOM = true;        // purge after opening instead of draining by reads
    bool BreakCheckSum = false; // ignore a wrong trailing checksum
};

// Serial time-outs of the first try, in the sense of the usual COM port
// time-out record: a read ends when its bytes are in, when the gap between
// two bytes passes the interval, or when the total (per byte x count + const)
// runs out. Try n waits n times as long. Tests shrink them.
struct SerialTimeouts {
    int ReadIntervalMs = 300;
    int ReadPerByteMs = 180;
    int ReadConstMs = 400;
    int WritePerByteMs = 40;
    int WriteConstMs = 140;

    SerialTimeouts scaled(int factor) const;
};

// TCP waits: connecting, and each wait of the exchange: for the answer
// byte, and for the next bytes once the data flow. A pause of WaitMs
// without a byte ends the try, so a silent controller behind a live
// converter costs one wait a try however long its block. The data also
// get a limit of their own (TcpDataMs): a few pauses of up to a wait each
// pass, while a peer that trickles its bytes slower than any line is still
// cut off.
struct TcpTimings {
    int ConnectMs = 5000;
    int WaitMs = 5000;
};

// Bits one character takes on the controller's line: start, 8 data bits,
// the address/parity bit and stop.
inline constexpr int kLineCharBits = 11;
// The line time the data are allowed, as a multiple of what their
// characters take at the line rate (the converter's buffering and the
// controller's pauses between runs).
inline constexpr double kLineTimeMargin = 1.5;
// The slowest controller line the suite runs (every line it sets up runs
// at 9,600 baud), and the slowest rate a view's setting is believed down to.
inline constexpr int kSlowestLineRate = 9600;
inline constexpr int kLowestLineRate = 1200;

// The line rate a TCP exchange counts its data's time at. The view's baud
// value is a setting of its serial line: behind a converter the line runs
// at the converter's own rate. A value of 0, one no line runs at, or one
// above the slowest line counts as the slowest line; a slower real rate is
// kept, down to kLowestLineRate.
int TcpLineRate(int baud);

// The pauses of up to one wait each that a TCP exchange's data may make
// beside their time on the line: every one a block of this many bytes can
// make (one before each byte), and so many for a longer block. Two tries
// of the largest state block (14,172 bytes) from a converter that trickles
// then hold the line 2 x (5 s + 8 x 5 s + 24 s), below the 3 minutes after
// which the other controllers' states count as stale.
inline constexpr int kDataPauses = 8;

// The limit of a TCP exchange's data phase, from the answer byte on: one
// wait for each pause the data may make (kDataPauses at most, one a byte)
// plus the time the data and a trailing sum take at TcpLineRate, with
// kLineTimeMargin. Bounded by the largest block a header can name.
int TcpDataMs(const LinkFrame& frame, const TcpTimings& timings);

// Result of one exchange. Serial: 0 failure, 1 success without trailing
// checksum, 2 success with a verified one. TCP: 0 failure, else the data
// bytes moved. `Text` is the reason of a failure (the port name after a
// serial success).
struct LinkOutcome {
    int Result = 0;
    QString Text;
    int SockError = 0; // TCP: errno of the failure, 0 when none
};

enum class LineParity { Mark, Space };

// One serial line as the exchange drives it. The real one sits on the
// platform's serial port; tests use a fake that records every byte with the
// parity it went out with.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Opens the port by name; on failure fills `error` with the system's text.
    virtual bool open(const QString& portName, QString* error) = 0;
    virtual void close() = 0;
    // Rate, 8 data bits, one stop bit and the time-outs; other settings stay.
    virtual bool configure(int baudRate, const SerialTimeouts& timeouts) = 0;
    // The system's text of the last failure of configure or setParity.
    virtual QString errorText() const = 0;
    virtual bool setParity(LineParity parity) = 0;
    virtual void setRts(bool on) = 0;
    virtual void setDtr(bool on) = 0;
    // Drops whatever waits to be sent or read.
    virtual void purge() = 0;
    // Bytes written within the write time-out.
    virtual int write(const uint8_t* data, int count) = 0;
    // Bytes read within the read time-outs (0 when the line stays quiet).
    virtual int read(uint8_t* data, int count) = 0;
    // Any thread: makes a wait under way end at once (shutdown). Default: none.
    virtual void abort() {}
};

// Sum of `count` bytes mod 256.
uint8_t ByteSum(const uint8_t* buffer, int count);

// Header of a request: offset, length, command byte (Cmd + BlockIndex mod
// 256, or just Cmd with kLinkNoBlockIndex).
TLinkHeader MakeLinkHeader(const LinkFrame& frame);

// The line rate of a request's baud value: below 9000 it is in hundreds.
int LinkBaudRate(int baud);

// The judged answer to a serial header.
struct HeaderAnswer {
    bool NewAck = false; // K xor $FF or K + 1
    bool SumAck = false; // the header's byte sum
    bool OldForm = false;
    bool accepted() const { return NewAck || SumAck || OldForm; }
};
// Judges answer byte `a` (absent when `received` is false) against header
// `header` under `portVersion`. Silence never matches the new or sum form.
HeaderAnswer JudgeHeaderAnswer(const TLinkHeader& header, uint8_t a, bool received,
                               uint8_t portVersion);

// One serial try. `shadow` is the exchange's working buffer: for a write it
// holds the data to send, for a read it receives them; it is grown to
// Length + 1 bytes (room for the appended sum byte of a write). The caller
// closes the line after each try.
LinkOutcome SerialExchange(SerialLine& line, const LinkFrame& frame,
                           std::vector<uint8_t>& shadow, int tryNumber,
                           const LinkOptions& options,
                           const SerialTimeouts& timeouts = SerialTimeouts{});

// Host and port of a converter address "a.b.c.d[:port]".
struct ConverterAddress {
    bool Ok = false;
    uint32_t Host = 0; // network byte order
    uint16_t Port = kDefaultConverterPort;
};
ConverterAddress ParseConverterAddress(const QString& address);

// The TCP side of the link thread: one socket per try. `abort` may be called
// from any thread and makes the exchange under way (or the next wait) fail at
// once; it never closes the descriptor under the link thread's feet.
class TcpLink {
public:
    TcpLink();
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // One try: connect, send the header, take one answer byte, move the data.
    LinkOutcome exchange(const LinkFrame& frame, std::vector<uint8_t>& shadow,
                         const TcpTimings& timings = TcpTimings{});
    bool isOpen() const { return sock_ >= 0; }
    // Link thread: closes the socket of the last try.
    void close();
    // Any thread: fails the exchange under way while it waits for the
    // controller's answer. One whose answer came (its bytes flow) is left
    // to finish or to run out of its own waits. Returns whether one was
    // failed.
    bool abort();
    // Any thread: fails the exchange under way and every later one until
    // resume(), whenever it lands (also just before a try begins).
    void stop();
    void resume();

private:
    // Waits for `events` on the socket within `ms`; 0 ready, else an errno.
    // `seen`, when given, receives the socket's events at the end.
    int waitFor(short events, int ms, short* seen = nullptr);
    using Deadline = std::chrono::steady_clock::time_point;
    // Reads what arrives within `idleMs`, and by `deadline`; with `early`,
    // bytes already there are taken before any wait.
    int receiveWithin(uint8_t* buffer, int count, Deadline deadline, int idleMs, int* error,
                      bool early = false);
    // Sends every byte by `deadline`; a pause of `idleMs` in which the
    // socket takes none ends it.
    int sendAll(const uint8_t* data, int count, Deadline deadline, int idleMs, int* error);

    // Where the exchange stands, for abort(): changed under phaseLock_,
    // as is every abort's write to wake_, so an abort either lands while
    // the answer is awaited or not at all.
    enum class Phase { Idle, Waiting, Flowing };
    // Link thread: the answer came. False when an abort landed first.
    bool startFlowing();

    int sock_ = -1;
    int wake_ = -1; // eventfd written by abort() and stop()
    std::mutex phaseLock_;
    Phase phase_ = Phase::Idle;
    std::atomic<bool> stopped_{false};
};

// The system's text of a socket or file error code.
QString SystemErrorText(int code);

} // namespace vz
