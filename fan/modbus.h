#pragma once
// Modbus RTU frames of the fan link: reading and writing one register, with
// the standard Modbus CRC-16 (initial value 0xFFFF, sent low byte first).
#include <array>
#include <cstddef>
#include <cstdint>

namespace vz::fan {

inline constexpr uint8_t kFnReadHolding = 3;  // read holding registers
inline constexpr uint8_t kFnReadInput = 4;    // read input registers
inline constexpr uint8_t kFnWriteSingle = 6;  // write single register
inline constexpr uint8_t kExceptionBit = 0x80; // set in the function of an exception reply

inline constexpr int kRequestBytes = 8;     // station, function, register, value or count, CRC
inline constexpr int kReadReplyBytes = 7;   // station, function, byte count, one value, CRC
inline constexpr int kWriteReplyBytes = 8;  // the echo of the write request
inline constexpr int kExceptionBytes = 5;   // station, function | 0x80, code, CRC

// The classic pair of lookup tables of the byte-wise CRC: for every index,
// the byte that is XORed into the low byte of the CRC register and the new
// high byte. Built at compile time from the reflected polynomial 0xA001.
extern const std::array<uint8_t, 256> kCrcTableLow;
extern const std::array<uint8_t, 256> kCrcTableHigh;

// CRC-16 of `count` bytes.
uint16_t ModbusCrc16(const uint8_t* data, size_t count);

// The CRC of a frame whose last two bytes are meant for the CRC: computed
// over the bytes before them, and whether those two bytes already hold it
// (low byte first). A frame of fewer than three bytes never matches.
struct FrameCrc {
    uint16_t crc = 0xFFFF;
    bool matches = false;
};
FrameCrc ModbusCRC(const uint8_t* frame, size_t size);

using Request = std::array<uint8_t, kRequestBytes>;

// Read of one register with function 3 or 4:
// address, function, register high, low, 0x00, 0x01, CRC low, high.
Request BuildReadRequest(uint8_t address, uint8_t function, uint16_t reg);
// Write of one register (function 6):
// address, 0x06, register high, low, value high, low, CRC low, high.
Request BuildWriteRequest(uint8_t address, uint16_t reg, uint16_t value);

// What came back. Only Ok counts as an answer; the rest say why not.
enum class ReplyStatus : uint8_t {
    Ok,
    Short,      // fewer bytes than the reply needs
    BadCrc,     // all bytes came, the CRC is wrong
    Exception,  // a well-formed exception reply of the fan
    Foreign,    // a well-formed frame that does not answer the request (another
                // fan, another function, a write echo that differs, a byte
                // count other than 2): a late reply of an earlier request
};
const char* ReplyStatusName(ReplyStatus status);

// A read reply to `request`: all 7 bytes with a right CRC, from the
// request's station and with its function and a byte count of 2; `value` :=
// bytes 3 and 4 (0 unless Ok). As a Modbus master must, anything else is
// not taken: a reply of another fan or of an earlier request is Foreign.
ReplyStatus CheckReadReply(const Request& request, const uint8_t* data, size_t size, uint16_t* value);
// A write reply to `request`: all 8 bytes with a right CRC, the very echo of
// the request.
ReplyStatus CheckWriteReply(const Request& request, const uint8_t* data, size_t size);

}  // namespace vz::fan
