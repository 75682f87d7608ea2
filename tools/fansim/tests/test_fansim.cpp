// The simulator seen from the wire: raw frames on its pseudo-terminal.
#include "tools/fansim/fansim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace vz::fansim;

namespace {

using Bytes = std::vector<uint8_t>;

// Returns early with what it has when nothing comes for ms; that limit holds for each wait, not
// for the whole read. Bytes beyond n stay in the terminal for the next call.
Bytes readSome(int fd, size_t n, int ms = 1000)
{
    Bytes out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            break;
        uint8_t buf[64];
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// Uses the simulator's own CRC, so a wrong CRC would agree with itself in the bus tests;
// KnownFrames pins it to fixed numbers.
Bytes withCrc(Bytes frame)
{
    AppendCrc(frame);
    return frame;
}

class BusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus.addFan(1);
        std::string error;
        path = bus.open(&error);
        ASSERT_FALSE(path.empty()) << error;
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        // In raw mode the terminal passes every byte as it is. Otherwise function codes 3 and 4 in
        // a reply would be taken as the interrupt and end-of-file characters.
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when fd may still be -1.
        if (fd >= 0)
            ::close(fd);
        bus.stop();
    }
    // To show silence or a short reply, ask for more bytes than should come: the call then waits
    // out ms. Keep ms short there.
    Bytes ask(const Bytes& request, size_t replyBytes, int ms = 1000)
    {
        EXPECT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
        return readSome(fd, replyBytes, ms);
    }

    Bus bus;
    std::string path;
    int fd = -1;
};

TEST(FanSimCrc, KnownFrames)
{
    const Bytes f{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(Crc16(f.data(), f.size()), 0x0A84);
    EXPECT_EQ(withCrc(f), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
}

TEST_F(BusTest, ReadsAndWritesRegisters)
{
    bus.find(1)->setReg(kRegSpeed, 0x1234);
    // Seven bytes: address, function, byte count, one register of two bytes and the CRC.
    EXPECT_EQ(ask(withCrc({1, 4, 0xD0, 0x10, 0, 1}), 7), withCrc({1, 4, 2, 0x12, 0x34}));

    const Bytes write = withCrc({1, 6, 0xD0, 0x01, 0x80, 0x00});
    EXPECT_EQ(ask(write, 8), write);
    EXPECT_EQ(bus.find(1)->reg(kRegPwmLevel), 0x8000);
    EXPECT_EQ(bus.find(1)->taskWrites(), std::vector<uint16_t>{0x8000});
    EXPECT_EQ(bus.frameCount(), 2u);
}

TEST_F(BusTest, RefusesUnknownRegistersAndFunctions)
{
    EXPECT_EQ(ask(withCrc({1, 3, 0x12, 0x34, 0, 1}), 5), withCrc({1, 0x83, kIllegalAddress}));
    // The bus does not know the length of function 0x10, so this reply comes only after the gap of
    // kGapMs, well within the default wait.
    EXPECT_EQ(ask(withCrc({1, 0x10, 0, 0}), 5), withCrc({1, 0x90, kIllegalFunction}));
}

TEST_F(BusTest, StaysSilentForDamagedRequestsAndOtherStations)
{
    Bytes bad = withCrc({1, 4, 0xD0, 0x10, 0, 1});
    bad.back() ^= 0xFF;
    EXPECT_TRUE(ask(bad, 7, 300).empty());
    EXPECT_TRUE(ask(withCrc({9, 4, 0xD0, 0x10, 0, 1}), 7, 300).empty());
    // Requests still go on record.
    EXPECT_EQ(bus.frameCount(), 2u);
}

TEST_F(BusTest, FaultsShapeTheReply)
{
    const Bytes req = withCrc({1, 4, 0xD0, 0x19, 0, 1});
    const Bytes good = withCrc({1, 4, 2, 0, 0});

    bus.find(1)->setFault(Fault::Silence, 1);
    EXPECT_TRUE(ask(req, 7, 300).empty());

    bus.find(1)->setFault(Fault::BadCrc, 1);
    Bytes r = ask(req, 7);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_NE(r, good);
    // Only the last CRC byte differs; the address, data and first CRC byte are right.
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 5), Bytes(good.begin(), good.begin() + 5));

    bus.find(1)->setFault(Fault::Short, 1);
    EXPECT_EQ(ask(req, 7, 300), Bytes(good.begin(), good.begin() + 5));

    bus.find(1)->setFault(Fault::Exception, 1);
    EXPECT_EQ(ask(req, 5), withCrc({1, 0x84, kIllegalAddress}));

    // The delay of 300 ms outlasts the first wait of 100 ms. The second read sends no request,
    // since one would make the fan drop the late reply.
    bus.find(1)->setFault(Fault::Late, 1, 300);
    EXPECT_TRUE(ask(req, 7, 100).empty());
    EXPECT_EQ(readSome(fd, 7, 1000), good);

    bus.find(1)->setFault(Fault::OtherAddress, 1);
    EXPECT_EQ(ask(req, 7), withCrc({2, 4, 2, 0, 0}));

    // A stale reply comes with the next request, ahead of its own reply.
    bus.find(1)->setFault(Fault::Stale, 1);
    EXPECT_TRUE(ask(req, 7, 300).empty());
    // Another register, holding 40 instead of 0, so that the order of the two replies shows.
    const Bytes temp = withCrc({1, 4, 0xD0, 0x16, 0, 1});
    Bytes both = good;
    const Bytes tempReply = withCrc({1, 4, 2, 0, 40});
    both.insert(both.end(), tempReply.begin(), tempReply.end());
    EXPECT_EQ(ask(temp, 14), both);

    // The counted faults are used up.
    EXPECT_EQ(ask(req, 7), good);
}

TEST_F(BusTest, ExceptionFaultLeavesTheFanAsItWas)
{
    bus.find(1)->setFault(Fault::Exception, 1);
    // The reply is not compared here; reading it makes sure the bus is done with the request
    // before the registers are checked.
    ask(withCrc({1, 6, 0xD0, 0x01, 0x40, 0x00}), 5);
    EXPECT_EQ(bus.find(1)->reg(kRegKeepPwm), 0);
    EXPECT_TRUE(bus.find(1)->taskWrites().empty());
}

TEST_F(BusTest, AddressChangeTakesEffectAfterTheCommand)
{
    // Writing 9 to the address register is only the first step; the fan answers at 1 until 7 is
    // written to kRegCommand.
    const Bytes setAddress = withCrc({1, 6, 0xD1, 0x00, 0, 9});
    EXPECT_EQ(ask(setAddress, 8), setAddress);
    EXPECT_NE(bus.find(1), nullptr);  // not yet
    const Bytes take = withCrc({1, 6, 0xD0, 0x00, 0, 7});
    // The echo still carries address 1, though the fan has moved by the time it arrives.
    EXPECT_EQ(ask(take, 8), take);
    EXPECT_EQ(bus.find(1), nullptr);
    ASSERT_NE(bus.find(9), nullptr);
    EXPECT_EQ(ask(withCrc({9, 3, 0xD1, 0x00, 0, 1}), 7), withCrc({9, 3, 2, 0, 9}));
}

TEST_F(BusTest, BroadcastWritesReachEveryFanWithoutReply)
{
    bus.addFan(2);
    // The wait for a reply that must not come also gives the bus thread time to serve both fans
    // before their registers are read.
    EXPECT_TRUE(ask(withCrc({0, 6, 0xD0, 0x01, 0x10, 0x00}), 8, 300).empty());
    EXPECT_EQ(bus.find(1)->reg(kRegKeepPwm), 0x1000);
    EXPECT_EQ(bus.find(2)->reg(kRegKeepPwm), 0x1000);
}

// While no one has the device open, run finds no byte to read, pauses and looks again, so the same
// path works a second time.
TEST_F(BusTest, ServesAgainAfterThePcSideReopens)
{
    ::close(fd);
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    EXPECT_EQ(ask(withCrc({1, 4, 0xD0, 0x16, 0, 1}), 7), withCrc({1, 4, 2, 0, 40}));
}

TEST(FanSimFaults, NamesRoundTrip)
{
    for (Fault f : kAllFaults) {
        Fault back = Fault::None;
        ASSERT_TRUE(ParseFault(FaultName(f), &back)) << FaultName(f);
        EXPECT_EQ(back, f);
    }
    // Starts from a value other than None, to show that a failed parse leaves it alone.
    Fault f = Fault::Late;
    EXPECT_FALSE(ParseFault("loud", &f));
    EXPECT_EQ(f, Fault::Late);
}

}  // namespace
