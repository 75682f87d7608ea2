/*
 * Builds the 8-byte requests of the fan link and judges what comes back. Both builders fill in six
 * bytes and let PutCrc add the last two; the reply checks run from length to CRC to content, so
 * bytes are compared with the request only once the frame is known to be whole. A reply that fails
 * on length or CRC is tried as the shorter exception frame before it is called short or damaged.
 */
#include "fan/modbus.h"

namespace vz::fan {

namespace {

// One entry of the byte-wise CRC: the register after shifting one byte
// value through the reflected polynomial.
constexpr uint16_t CrcOfByte(uint8_t value)
{
    // Value 1 becomes 0xA001 after the first shift and 0xC0C1 after the eighth, so entry 1 of the
    // tables is 0xC1 (low) and 0xC0 (high).
    uint16_t crc = value;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    return crc;
}

constexpr std::array<uint8_t, 256> MakeTable(bool high)
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const uint16_t crc = CrcOfByte(uint8_t(i));
        t[size_t(i)] = high ? uint8_t(crc >> 8) : uint8_t(crc & 0xFF);
    }
    return t;
}

void PutCrc(Request& frame)
{
    // Covers the six bytes before the CRC; the two CRC bytes must stay out of the sum.
    const uint16_t crc = ModbusCrc16(frame.data(), kRequestBytes - 2);
    frame[kRequestBytes - 2] = uint8_t(crc & 0xFF);
    frame[kRequestBytes - 1] = uint8_t(crc >> 8);
}

bool IsException(const uint8_t* data, size_t size)
{
    // The length test comes first because data[1] and the CRC bytes may not exist in a shorter
    // reply.
    return size >= size_t(kExceptionBytes) && (data[1] & kExceptionBit) != 0 &&
           ModbusCRC(data, kExceptionBytes).matches;
}

// An exception reply counts only from the station asked, to the function asked.
ReplyStatus ExceptionOrForeign(const Request& request, const uint8_t* data)
{
    return data[0] == request[0] && data[1] == (request[1] | kExceptionBit) ? ReplyStatus::Exception
                                                                            : ReplyStatus::Foreign;
}

// What a reply of `size` bytes that is not a whole answer frame is.
ReplyStatus NotAnAnswer(const Request& request, const uint8_t* data, size_t size, bool whole)
{
    // An exception has 5 bytes, fewer than either answer, so without this test first it would be
    // reported as Short.
    if (IsException(data, size))
        return ExceptionOrForeign(request, data);
    return whole ? ReplyStatus::BadCrc : ReplyStatus::Short;
}

}  // namespace

constexpr std::array<uint8_t, 256> kCrcTableLowData = MakeTable(false);
constexpr std::array<uint8_t, 256> kCrcTableHighData = MakeTable(true);
// Copied from constexpr arrays, so the tables are filled before any dynamic initialisation runs.
const std::array<uint8_t, 256> kCrcTableLow = kCrcTableLowData;
const std::array<uint8_t, 256> kCrcTableHigh = kCrcTableHighData;

uint16_t ModbusCrc16(const uint8_t* data, size_t count)
{
    uint8_t lo = 0xFF;
    uint8_t hi = 0xFF;
    for (size_t i = 0; i < count; ++i) {
        // One table step stands for eight bit shifts: the old high byte moves down into the low
        // one, XORed with the table's low byte.
        const uint8_t index = uint8_t(lo ^ data[i]);
        lo = uint8_t(hi ^ kCrcTableLow[index]);
        hi = kCrcTableHigh[index];
    }
    return uint16_t((hi << 8) | lo);
}

FrameCrc ModbusCRC(const uint8_t* frame, size_t size)
{
    FrameCrc r;
    // Also keeps size - 2 from wrapping around for sizes 0 and 1.
    if (size < 3)
        return r;
    r.crc = ModbusCrc16(frame, size - 2);
    r.matches = frame[size - 2] == uint8_t(r.crc & 0xFF) && frame[size - 1] == uint8_t(r.crc >> 8);
    return r;
}

Request BuildReadRequest(uint8_t address, uint8_t function, uint16_t reg)
{
    // Bytes 4 and 5 are the register count, fixed at 1. Reading 0xD001 of station 1 with function
    // 3 starts 01 03 D0 01 00 01.
    Request f{address, function, uint8_t(reg >> 8), uint8_t(reg & 0xFF), 0x00, 0x01, 0, 0};
    PutCrc(f);
    return f;
}

Request BuildWriteRequest(uint8_t address, uint16_t reg, uint16_t value)
{
    Request f{address, kFnWriteSingle, uint8_t(reg >> 8), uint8_t(reg & 0xFF),
              uint8_t(value >> 8), uint8_t(value & 0xFF), 0, 0};
    PutCrc(f);
    return f;
}

const char* ReplyStatusName(ReplyStatus status)
{
    switch (status) {
    case ReplyStatus::Ok: return "ok";
    case ReplyStatus::Short: return "short reply";
    case ReplyStatus::BadCrc: return "bad CRC";
    case ReplyStatus::Exception: return "exception reply";
    case ReplyStatus::Foreign: return "reply to another request";
    }
    return "?";
}

ReplyStatus CheckReadReply(const Request& request, const uint8_t* data, size_t size, uint16_t* value)
{
    // Cleared first, so every later return other than Ok leaves 0 in it.
    if (value)
        *value = 0;
    if (size < size_t(kReadReplyBytes))
        return NotAnAnswer(request, data, size, false);
    // Checks exactly the first 7 bytes; any bytes after them are ignored.
    if (!ModbusCRC(data, kReadReplyBytes).matches)
        return NotAnAnswer(request, data, size, true);
    if (data[0] != request[0] || data[1] != request[1] || data[2] != 2)
        return ReplyStatus::Foreign;
    // High byte first: 0x01 0x2C gives 300.
    if (value)
        *value = uint16_t((data[3] << 8) | data[4]);
    return ReplyStatus::Ok;
}

ReplyStatus CheckWriteReply(const Request& request, const uint8_t* data, size_t size)
{
    if (size < size_t(kWriteReplyBytes))
        return NotAnAnswer(request, data, size, false);
    if (!ModbusCRC(data, kWriteReplyBytes).matches)
        return NotAnAnswer(request, data, size, true);
    for (int i = 0; i < kWriteReplyBytes; ++i) {
        if (data[i] != request[size_t(i)])
            return ReplyStatus::Foreign;
    }
    return ReplyStatus::Ok;
}

}  // namespace vz::fan
