// Modbus RTU frames and the CRC of the fan link.
#include "fan/modbus.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vz::fan;

namespace {

using Bytes = std::vector<uint8_t>;

// Works the CRC out bit by bit, without the lookup tables, so a wrong table entry shows up as a
// difference. It starts from 0xFFFF, xors each byte into the low half and shifts right eight
// times, xoring 0xA001 whenever a 1 falls out. No bytes at all give 0xFFFF.
uint16_t BitwiseCrc(const uint8_t* data, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// Appends the CRC low byte first, the order Modbus RTU sends it in. For 01 03 00 00 00 01 the CRC
// is 0x0A84, so the frame ends in 84 0A.
Bytes WithCrc(Bytes f)
{
    const uint16_t crc = BitwiseCrc(f.data(), f.size());
    f.push_back(uint8_t(crc & 0xFF));
    f.push_back(uint8_t(crc >> 8));
    return f;
}

TEST(ModbusCrcTables, StartAsTheClassicPair)
{
    // The two tables are the low and high halves of one 16-bit entry: entry 1 is 0xC0C1, which is
    // what eight bitwise steps make of the value 1.
    const Bytes low{0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41};
    const Bytes high{0x00, 0xC0, 0xC1, 0x01, 0xC3, 0x03, 0x02, 0xC2};
    for (size_t i = 0; i < low.size(); ++i) {
        EXPECT_EQ(kCrcTableLow[i], low[i]) << i;
        EXPECT_EQ(kCrcTableHigh[i], high[i]) << i;
    }
    EXPECT_EQ(kCrcTableLow[255], 0x40);
    EXPECT_EQ(kCrcTableHigh[255], 0x40);
}

TEST(ModbusCrcTables, AgreeWithTheBitwiseCrcForEveryByte)
{
    for (int b = 0; b < 256; ++b) {
        // With the lead byte fixed, the 256 second bytes give 256 different low bytes of the xored
        // CRC, so a lookup by that byte reaches each table entry. Three leads also vary the high
        // half that is carried over.
        for (uint8_t lead : {uint8_t(0x00), uint8_t(0x5A), uint8_t(0xFF)}) {
            const uint8_t data[2] = {lead, uint8_t(b)};
            ASSERT_EQ(ModbusCrc16(data, 2), BitwiseCrc(data, 2)) << lead << " " << b;
        }
    }
}

TEST(ModbusCrc, OfKnownFramesAndOfNothing)
{
    const Bytes f{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(ModbusCrc16(f.data(), f.size()), 0x0A84);
    // With a length of 0 the pointer is not to be read, and the start value comes back unchanged.
    EXPECT_EQ(ModbusCrc16(nullptr, 0), 0xFFFF);
}

TEST(ModbusCrc, FrameCrcTellsWhetherTheTailHoldsIt)
{
    Bytes frame = WithCrc({0x01, 0x04, 0x02, 0x80, 0x00});
    FrameCrc r = ModbusCRC(frame.data(), frame.size());
    EXPECT_TRUE(r.matches);
    // The body is five bytes, so the CRC sits at 5 (low) and 6 (high); the result carries the
    // computed CRC as well as the verdict.
    EXPECT_EQ(r.crc, uint16_t(frame[5] | (frame[6] << 8)));

    std::swap(frame[5], frame[6]);  // high byte first is wrong
    EXPECT_FALSE(ModbusCRC(frame.data(), frame.size()).matches);

    // Zero or one byte has no room for a CRC, and two bytes would leave no body in front of it.
    for (size_t n = 0; n < 3; ++n)
        EXPECT_FALSE(ModbusCRC(frame.data(), n).matches) << n;
}

// The register and the count of 1 go high byte first, the CRC low byte first. The first frame is
// spelled out with its CRC, so the builder is not judged by the helper alone; 247 is the highest
// station address Modbus allows.
TEST(ModbusFrames, ReadRequests)
{
    const auto a = BuildReadRequest(1, 3, 0x0000);
    EXPECT_EQ(Bytes(a.begin(), a.end()), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    const auto b = BuildReadRequest(1, 4, 0xD019);
    EXPECT_EQ(Bytes(b.begin(), b.end()), WithCrc({0x01, 0x04, 0xD0, 0x19, 0x00, 0x01}));
    const auto c = BuildReadRequest(247, 4, 0xD017);
    EXPECT_EQ(Bytes(c.begin(), c.end()), WithCrc({247, 0x04, 0xD0, 0x17, 0x00, 0x01}));
}

TEST(ModbusFrames, WriteRequest)
{
    const auto w = BuildWriteRequest(5, 0xD001, 0xFFFF);
    EXPECT_EQ(Bytes(w.begin(), w.end()), WithCrc({0x05, 0x06, 0xD0, 0x01, 0xFF, 0xFF}));
    // The value 0xFFFF looks the same in either byte order; 7 has to come out as 00 07.
    const auto a = BuildWriteRequest(12, 0xD100, 7);
    EXPECT_EQ(Bytes(a.begin(), a.end()), WithCrc({12, 0x06, 0xD1, 0x00, 0x00, 0x07}));
}

TEST(ModbusReplies, ReadReplyCases)
{
    struct Case {
        const char* what;
        Bytes reply;
        ReplyStatus status;
        uint16_t value;
    };
    // The request: station 1, function 4, register 0xD019.
    const auto request = BuildReadRequest(1, 4, 0xD019);
    Bytes badCrc = WithCrc({1, 4, 2, 0x12, 0x34});
    // Index 6 is the last byte of the seven, the high half of the CRC; one flipped bit is enough.
    badCrc[6] ^= 0x01;
    // An exception reply carries the function with its top bit set (4 becomes 0x84), a code and
    // the CRC, five bytes in all. Two stray bytes bring it to seven, the length of a normal
    // answer, so the length alone cannot tell them apart.
    Bytes exceptionAndJunk = WithCrc({1, 0x84, 2});
    exceptionAndJunk.push_back(0x55);
    exceptionAndJunk.push_back(0xAA);
    const std::vector<Case> cases = {
        {"answer", WithCrc({1, 4, 2, 0x12, 0x34}), ReplyStatus::Ok, 0x1234},
        {"bad crc", badCrc, ReplyStatus::BadCrc, 0},
        {"exception", WithCrc({1, 0x84, 2}), ReplyStatus::Exception, 0},
        {"exception and noise", exceptionAndJunk, ReplyStatus::Exception, 0},
        {"nothing", {}, ReplyStatus::Short, 0},
        // Well-formed frames that answer something else are not taken.
        {"other station", WithCrc({9, 4, 2, 0x00, 0x07}), ReplyStatus::Foreign, 0},
        {"other function", WithCrc({1, 3, 2, 0x00, 0x07}), ReplyStatus::Foreign, 0},
        {"other byte count", WithCrc({1, 4, 4, 0x00, 0x07}), ReplyStatus::Foreign, 0},
        {"exception of another station", WithCrc({9, 0x84, 2}), ReplyStatus::Foreign, 0},
        {"exception to another function", WithCrc({1, 0x83, 2}), ReplyStatus::Foreign, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so a call that fails without setting the output to 0 is caught.
        uint16_t v = 0xBEEF;
        EXPECT_EQ(CheckReadReply(request, c.reply.data(), c.reply.size(), &v), c.status) << c.what;
        EXPECT_EQ(v, c.value) << c.what;
    }
}

TEST(ModbusReplies, EveryTruncatedReplyIsShort)
{
    const auto r = BuildReadRequest(1, 4, 0xD019);
    const Bytes good = WithCrc({1, 4, 2, 0x80, 0x00});
    // Lengths 0 to 6 of the seven-byte answer. At five bytes it is as long as an exception, but
    // its function byte lacks the top bit, so it still counts as short.
    for (size_t n = 0; n < good.size(); ++n) {
        // An exact-size copy, so a read past the end would be caught.
        const Bytes part(good.begin(), good.begin() + long(n));
        uint16_t v = 1;
        EXPECT_EQ(CheckReadReply(r, part.data(), part.size(), &v), ReplyStatus::Short) << n;
        EXPECT_EQ(v, 0) << n;
    }
    // The echo is eight bytes long, so a cut at seven lacks just one CRC byte.
    const auto w = BuildWriteRequest(1, 0xD001, 0x8000);
    for (size_t n = 0; n < w.size(); ++n) {
        const Bytes part(w.begin(), w.begin() + long(n));
        EXPECT_EQ(CheckWriteReply(w, part.data(), part.size()), ReplyStatus::Short) << n;
    }
}

// A good answer to a write repeats the request byte for byte. An echo with a valid CRC but another
// station, register or value is Foreign, not BadCrc.
TEST(ModbusReplies, WriteReplyIsTheEcho)
{
    const auto w = BuildWriteRequest(1, 0xD001, 0x8000);
    struct Case {
        const char* what;
        Bytes reply;
        ReplyStatus status;
    };
    Bytes badCrc(w.begin(), w.end());
    badCrc[7] ^= 0x80;
    const auto echo = [](const auto& f) { return Bytes(f.begin(), f.end()); };
    // The last case is a valid seven-byte frame plus one byte, as long as an echo. The CRC is then
    // looked for in the last two of the eight bytes and does not match.
    const std::vector<Case> cases = {
        {"echo", echo(w), ReplyStatus::Ok},
        {"bad crc", badCrc, ReplyStatus::BadCrc},
        {"exception", WithCrc({1, 0x86, 4}), ReplyStatus::Exception},
        {"echo of another station", echo(BuildWriteRequest(2, 0xD001, 0x8000)), ReplyStatus::Foreign},
        {"echo of another register", echo(BuildWriteRequest(1, 0xD100, 0x8000)), ReplyStatus::Foreign},
        {"echo of another value", echo(BuildWriteRequest(1, 0xD001, 0x4000)), ReplyStatus::Foreign},
        {"exception of another station", WithCrc({2, 0x86, 4}), ReplyStatus::Foreign},
        {"a read reply and a stray byte", [] { Bytes b = WithCrc({1, 6, 2, 0, 1}); b.push_back(0x55); return b; }(),
         ReplyStatus::BadCrc},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckWriteReply(w, c.reply.data(), c.reply.size()), c.status) << c.what;
}

TEST(ModbusReplies, StatusNames)
{
    EXPECT_STREQ(ReplyStatusName(ReplyStatus::BadCrc), "bad CRC");
    EXPECT_STREQ(ReplyStatusName(ReplyStatus::Short), "short reply");
}

}  // namespace
