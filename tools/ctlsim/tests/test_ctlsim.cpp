// The simulator seen from the wire: raw bytes over TCP loopback and on its
// pseudo-terminal.
#include "tools/ctlsim/ctlsim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

using namespace vz::ctlsim;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads up to `n` bytes, giving up after `ms` of quiet.
Bytes readSome(int fd, size_t n, int ms = 1500)
{
    Bytes out;
    // The time limit starts anew with each poll, so it bounds the quiet between pieces, not the
    // whole read. A result shorter than `n` means quiet, a closed peer or an error; tests for
    // silence pass a short `ms` and expect an empty result.
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            break;
        uint8_t buf[512];
        // Never takes more than is still wanted, so bytes of a following answer stay in the
        // descriptor for the next call.
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// Returns void because ASSERT_EQ needs it; a failed write marks the test as failed but leaves only
// this helper, not the calling test.
void put(int fd, const Bytes& b)
{
    ASSERT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size()));
}

// Uses EXPECT, since ASSERT cannot be used in a function returning int. The descriptor is returned
// even when connect fails, and the caller closes it. Loopback matches the default host of
// serveTcp.
int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return fd;
}

// Raw mode is needed because a terminal otherwise echoes input, holds it until a newline and
// translates or acts on control bytes; the tests send 0x0A and 0x0D as plain data. O_NOCTTY keeps
// the line from becoming the test's controlling terminal.
int openLine(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Values wrap at 256, so a long run goes 255, 0, 1. With `first` at 17 it equals the part of
// counting(64) that starts at offset 16, which the read tests rely on.
Bytes counting(int n, int first = 1)
{
    Bytes v;
    for (int i = 0; i < n; ++i)
        v.push_back(uint8_t(first + i));
    return v;
}

} // namespace

TEST(CtlSimNames, FormsAndFaultsRoundTrip)
{
    for (AnswerForm f : {AnswerForm::New, AnswerForm::Plus, AnswerForm::Sum, AnswerForm::Old, AnswerForm::None}) {
        AnswerForm back;
        ASSERT_TRUE(ParseForm(FormName(f), &back));
        EXPECT_EQ(back, f);
    }
    for (Fault f : {Fault::None, Fault::Silence, Fault::WrongEcho, Fault::BadChecksum, Fault::ShortData, Fault::Late}) {
        Fault back;
        ASSERT_TRUE(ParseFault(FaultName(f), &back));
        EXPECT_EQ(back, f);
    }
    AnswerForm f;
    Fault g;
    // Names are matched with their case: "New" is refused although the form New exists. An empty
    // text is no fault name either.
    EXPECT_FALSE(ParseForm("New", &f));
    EXPECT_FALSE(ParseFault("", &g));
    uint8_t cmd, block;
    // The command byte is the command plus the block index: 0x52 is 0x50 + 2 and 0xA1 is 0xA0 + 1.
    DecodeCommand(0x52, &cmd, &block);
    EXPECT_EQ(cmd, kRead);
    EXPECT_EQ(block, 2);
    DecodeCommand(0xA1, &cmd, &block);
    EXPECT_EQ(cmd, kWrite);
    EXPECT_EQ(block, 1);
}

TEST(CtlSimMemory, GeneratedLoadedAndWritten)
{
    Controller c(5, 64);
    const Bytes gen = c.block(2);
    ASSERT_EQ(gen.size(), 64u);
    EXPECT_NE(gen, Controller(6, 64).block(2)); // differs per controller
    EXPECT_NE(gen, c.block(3));                 // and per block

    const std::string path = ::testing::TempDir() + "ctlsim_block.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out.write("\x01\x02\x03", 3);
    }
    std::string error;
    ASSERT_TRUE(c.loadBlock(7, path, &error)) << error;
    // A loaded image has the size of its file, three bytes here, not the 64 the controller was
    // built with.
    EXPECT_EQ(c.block(7), (Bytes{1, 2, 3}));
    EXPECT_FALSE(c.loadBlock(8, path + ".missing", &error));
    EXPECT_NE(error.find(".missing"), std::string::npos);

    // Reads past the end of a loaded image see zeros; writes grow it.
    EXPECT_EQ(c.readMemory(7, 2, 3), (Bytes{3, 0, 0}));
    // Writing two bytes at offset 5 of a three-byte image fills offsets 3 and 4 with zeros and
    // leaves it seven bytes long.
    const uint8_t w[2] = {9, 9};
    c.writeMemory(7, 5, w, 2);
    EXPECT_EQ(c.block(7), (Bytes{1, 2, 3, 0, 0, 9, 9}));
    std::remove(path.c_str());
}

TEST(CtlSimMemory, FaultCountRunsOut)
{
    Controller c(1);
    c.setFault(Fault::Silence, 2);
    EXPECT_EQ(c.takeTurn().fault, Fault::Silence);
    EXPECT_EQ(c.takeTurn().fault, Fault::Silence);
    EXPECT_EQ(c.takeTurn().fault, Fault::None);
    // A new plan replaces the spent one. A negative count is not used up, so each of the five
    // turns still meets the fault with its delay.
    c.setFault(Fault::Late, -1, 50);
    for (int i = 0; i < 5; ++i) {
        const auto t = c.takeTurn();
        EXPECT_EQ(t.fault, Fault::Late);
        EXPECT_EQ(t.lateMs, 50);
    }
}

TEST(CtlSimMemory, HeldWritesGoOneReleaseEach)
{
    Controller c(1);
    EXPECT_TRUE(c.mayAnswerWrite());
    c.holdWrites(true);
    EXPECT_FALSE(c.mayAnswerWrite());
    // Releases given before any write asks are counted, not merged: two of them let exactly two
    // writes go, and the third waits again.
    c.releaseWrite();
    c.releaseWrite();
    EXPECT_TRUE(c.mayAnswerWrite());
    EXPECT_TRUE(c.mayAnswerWrite());
    EXPECT_FALSE(c.mayAnswerWrite());
    c.holdWrites(false);
    EXPECT_TRUE(c.mayAnswerWrite());
    EXPECT_TRUE(c.mayAnswerWrite());
}

TEST(CtlSimTcp, ReadAndWrite)
{
    Simulator sim;
    sim.controller(5).setBlock(2, counting(64));
    const uint16_t port = sim.serveTcp(5);
    ASSERT_NE(port, 0);
    const int fd = connectTo(port);
    // A TCP exchange has no address byte, echo or trailing sum. The header is offset and length,
    // low byte first, then the command: offset 0x0010 = 16, length 0x0020 = 32, read of block 2.
    // The answer is 0x52 xor 0xFF = 0xAD and 32 data bytes, 33 in all.
    put(fd, {0x10, 0x00, 0x20, 0x00, 0x52});
    const Bytes answer = readSome(fd, 33);
    ASSERT_EQ(answer.size(), 33u);
    EXPECT_EQ(answer[0], 0xAD);
    EXPECT_EQ(Bytes(answer.begin() + 1, answer.end()), counting(32, 17));

    // A write on the same connection: answer, then the data go to memory.
    put(fd, {0x00, 0x00, 0x04, 0x00, 0xA2});
    EXPECT_EQ(readSome(fd, 1), (Bytes{0x5D}));
    put(fd, {0x0A, 0x0B, 0x0C, 0x0D});
    ::close(fd);
    // Nothing comes back after the data of this write, so the served counter is the sign that they
    // arrived. It is polled for up to 200 × 5 ms, about a second; 2 stands for the read and the
    // write.
    for (int i = 0; i < 200 && sim.controller(5).served() < 2; ++i)
        ::usleep(5000);
    EXPECT_EQ(sim.controller(5).served(), 2);
    const Bytes written = sim.controller(5).block(2);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    const auto seen = sim.controller(5).headers();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].cmd, kRead);
    EXPECT_EQ(seen[0].offset, 16);
    EXPECT_EQ(seen[0].length, 32);
    EXPECT_EQ(seen[1].cmd, kWrite);
    EXPECT_TRUE(seen[1].tcp);
}

// A controller names itself in the first bytes of block 1, whatever its
// memory there holds or the PC writes there; the rest of the block is
// memory as usual.
TEST(CtlSimTcp, IdentityInBlock1)
{
    Simulator sim;
    Controller& c = sim.controller(6);
    // The filling starts at 100 so that memory bytes cannot be mistaken for identity bytes; block
    // 2 gets the same filling to show that it stays untouched.
    c.setBlock(1, counting(16, 100));
    c.setBlock(2, counting(16, 100));
    c.setIdentity({8, 1, 2, 4, 67});
    const uint16_t port = sim.serveTcp(6);
    ASSERT_NE(port, 0);
    const int fd = connectTo(port);
    // 7 bytes at offset 0 of block 1, as the new-controller dialog reads them.
    put(fd, {0x00, 0x00, 0x07, 0x00, 0x51});
    // Five identity bytes come first, then the memory's own bytes at offsets 5 and 6, which are
    // 105 and 106.
    Bytes answer = readSome(fd, 8);
    ASSERT_EQ(answer.size(), 8u);
    EXPECT_EQ(answer[0], 0xAE);
    EXPECT_EQ(Bytes(answer.begin() + 1, answer.end()), (Bytes{8, 1, 2, 4, 67, 105, 106}));
    // A read from inside the identity.
    put(fd, {0x03, 0x00, 0x04, 0x00, 0x51});
    // The identity is laid over by block offset, not from the start of the read: offset 3 gives
    // its last two bytes, 4 and 67, then memory again.
    answer = readSome(fd, 5);
    ASSERT_EQ(answer.size(), 5u);
    EXPECT_EQ(Bytes(answer.begin() + 1, answer.end()), (Bytes{4, 67, 105, 106}));
    // A write over it reaches the memory, which still reads as the identity.
    put(fd, {0x00, 0x00, 0x06, 0x00, 0xA1});
    EXPECT_EQ(readSome(fd, 1), (Bytes{0x5E}));
    put(fd, {9, 9, 9, 9, 9, 9});
    // No wait is needed after the data: on one connection this header is taken after them, so the
    // read sees the write. Of the six nines only the one at offset 5 shows; offset 6 was not
    // written and stays 106.
    put(fd, {0x00, 0x00, 0x07, 0x00, 0x51});
    answer = readSome(fd, 8);
    ASSERT_EQ(answer.size(), 8u);
    EXPECT_EQ(Bytes(answer.begin() + 1, answer.end()), (Bytes{8, 1, 2, 4, 67, 9, 106}));
    ::close(fd);
    ASSERT_FALSE(c.writes().empty());
    // The log keeps the bytes as the PC sent them, without the identity over them. Bytes(6, 9) in
    // parentheses means six nines.
    EXPECT_EQ(c.writes().back().data, Bytes(6, 9));
    const Bytes shown = c.block(1);
    EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 6), (Bytes{8, 1, 2, 4, 67, 9}));
    // Other blocks and controllers without an identity read their memory.
    EXPECT_EQ(c.readMemory(2, 0, 3), (Bytes{100, 101, 102}));
    Controller plain(7, 16);
    plain.setBlock(1, counting(16, 100));
    EXPECT_EQ(plain.readMemory(1, 0, 3), (Bytes{100, 101, 102}));
    // One whose block 1 keeps settings there names itself only to the
    // identity request; the whole block reads as its memory.
    Controller settingsFirst(8, 16);
    settingsFirst.setBlock(1, counting(16, 100));
    settingsFirst.setIdentity({2, 3, 0, 0, 93}, false);
    // The same block answers two ways: seven bytes from offset 0 carry the identity, while sixteen
    // bytes from the same offset reach past the request and come from memory alone.
    EXPECT_EQ(settingsFirst.readMemory(1, 0, 7), (Bytes{2, 3, 0, 0, 93, 105, 106}));
    EXPECT_EQ(settingsFirst.readMemory(1, 0, 16), counting(16, 100));
    EXPECT_EQ(settingsFirst.block(1), counting(16, 100));
}

TEST(CtlSimTcp, SilenceAndShortData)
{
    Simulator sim;
    const uint16_t port = sim.serveTcp(3);
    sim.controller(3).setFault(Fault::Silence, 1);
    int fd = connectTo(port);
    put(fd, {0x00, 0x00, 0x08, 0x00, 0x50});
    EXPECT_TRUE(readSome(fd, 9, 300).empty());
    ::close(fd);

    sim.controller(3).setFault(Fault::ShortData, 1);
    fd = connectTo(port);
    put(fd, {0x00, 0x00, 0x08, 0x00, 0x50});
    // One answer byte and 8 / 2 = 4 data bytes. The wait of 300 ms lets readSome give up on the
    // four that never come.
    EXPECT_EQ(readSome(fd, 9, 300).size(), 5u); // answer and half the data
    ::close(fd);
    // Neither exchange moved all its data, so neither counts as served.
    EXPECT_EQ(sim.controller(3).served(), 0);
}

// Over TCP the answer and the data come at the controller's line rate, as
// a converter passes them on: 436 characters at 9,600 baud take half a
// second.
TEST(CtlSimTcp, AnswerAndDataAtTheLineRate)
{
    Simulator sim;
    const uint16_t port = sim.serveTcp(4);
    sim.controller(4).setBlock(0, counting(435));
    sim.controller(4).setLineRate(9600);
    const int fd = connectTo(port);
    const auto start = std::chrono::steady_clock::now();
    // The length bytes 0xB3, 0x01 make 0x01B3 = 435; with the answer byte 436 characters come
    // back.
    put(fd, {0x00, 0x00, 0xB3, 0x01, 0x50});
    const Bytes got = readSome(fd, 436);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    ASSERT_EQ(got.size(), 436u);
    EXPECT_EQ(got[0], 0xAF);
    EXPECT_EQ(Bytes(got.begin() + 1, got.end()), counting(435));
    // 436 characters of 11 bits at 9600 baud take 4796 / 9600, about 0.4996 s, less 10 ms of
    // tolerance. Only a lower bound is checked, as a busy machine may take longer.
    EXPECT_GE(seconds, 436 * 11 / 9600.0 - 0.01);
}

// The serial line: address, echo, header, answer, data, trailing sum.
TEST(CtlSimPty, ReadInEachForm)
{
    Simulator sim;
    sim.controller(5).setBlock(2, counting(64));
    const std::string path = sim.servePty();
    ASSERT_FALSE(path.empty());
    const int fd = openLine(path);
    struct Case {
        AnswerForm form;
        Bytes expected;
    };
    Bytes data = counting(32, 17);
    // Builds the expected reply: answer byte, data and, where the form has one, the trailing sum
    // over the data alone. The bytes 17 to 48 add up to 1040, which is 0x10 mod 256.
    auto with = [&](uint8_t a, bool sum) {
        Bytes b{a};
        b.insert(b.end(), data.begin(), data.end());
        if (sum)
            b.push_back(Sum(data.data(), data.size()));
        return b;
    };
    // For command byte 0x52 the answers are 0x52 xor 0xFF = 0xAD, 0x52 + 1 = 0x53, the header sum
    // 0x10 + 0x20 + 0x52 = 0x82, and 0x52 itself.
    const Case cases[] = {
        {AnswerForm::New, with(0xAD, true)},
        {AnswerForm::Plus, with(0x53, true)},
        {AnswerForm::Sum, with(0x82, true)},
        {AnswerForm::Old, with(0x52, false)},
    };
    for (const auto& c : cases) {
        // The form is changed while the line stays open and holds for the exchange that starts
        // next. The echo is read before the header is sent, as the line takes turns.
        sim.controller(5).setForm(c.form);
        put(fd, {0x05});
        EXPECT_EQ(readSome(fd, 1), (Bytes{0x05})) << FormName(c.form);
        put(fd, {0x10, 0x00, 0x20, 0x00, 0x52});
        EXPECT_EQ(readSome(fd, c.expected.size()), c.expected) << FormName(c.form);
    }
    ::close(fd);
}

TEST(CtlSimPty, WriteInSumFormAndFaults)
{
    Simulator sim;
    sim.controller(5).setForm(AnswerForm::Sum);
    const std::string path = sim.servePty();
    const int fd = openLine(path);
    put(fd, {0x05});
    EXPECT_EQ(readSome(fd, 1), (Bytes{0x05}));
    // The answer is the header's sum, 0x04 + 0xA1 = 0xA5.
    put(fd, {0x00, 0x00, 0x04, 0x00, 0xA1});
    EXPECT_EQ(readSome(fd, 1), (Bytes{0xA5}));
    // The header's length of 4 does not count the fifth byte. The four data bytes add up to 0x2E,
    // and with 0x09 to 0x37, the byte that comes back.
    put(fd, {0x0A, 0x0B, 0x0C, 0x0D, 0x09});
    EXPECT_EQ(readSome(fd, 1), (Bytes{0x37}));
    const Bytes written = sim.controller(5).block(1);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));

    // An address nobody has stays unanswered.
    put(fd, {0x09});
    EXPECT_TRUE(readSome(fd, 1, 200).empty());

    sim.controller(5).setForm(AnswerForm::New);
    // The count of 1 is used up by the address alone, with no header sent; the next address byte
    // starts a new exchange.
    sim.controller(5).setFault(Fault::WrongEcho, 1);
    put(fd, {0x05});
    EXPECT_EQ(readSome(fd, 1), (Bytes{0x04}));

    sim.controller(5).setFault(Fault::BadChecksum, 1);
    put(fd, {0x05});
    EXPECT_EQ(readSome(fd, 1), (Bytes{0x05}));
    put(fd, {0x00, 0x00, 0x02, 0x00, 0x51});
    const Bytes got = readSome(fd, 4);
    ASSERT_EQ(got.size(), 4u);
    // The first two bytes of block 1 are still 0x0A and 0x0B from the write above, so the sum sent
    // is 0x15 + 1 = 0x16. The cast brings the int sum back to a byte.
    EXPECT_EQ(got[3], uint8_t(got[1] + got[2] + 1));
    ::close(fd);
}

TEST(CtlSimPty, LateAnswerIsDroppedWhenThePcStartsAgain)
{
    Simulator sim;
    sim.controller(5).setBlock(0, counting(8));
    // The delay of 60 s is far longer than any wait in this test, so an answer that does come can
    // only belong to the second exchange. The count of 1 leaves that one without a fault.
    sim.controller(5).setFault(Fault::Late, 1, 60000);
    const int fd = openLine(sim.servePty());
    put(fd, {0x05});
    EXPECT_EQ(readSome(fd, 1), (Bytes{0x05}));
    put(fd, {0x00, 0x00, 0x08, 0x00, 0x50});
    EXPECT_TRUE(readSome(fd, 1, 200).empty());
    // The PC gives up and addresses the controller again: it answers now.
    put(fd, {0x05});
    // This echo shows that a byte arriving during the delay ends it and is taken as an address,
    // not left waiting behind the late answer.
    EXPECT_EQ(readSome(fd, 1), (Bytes{0x05}));
    put(fd, {0x00, 0x00, 0x08, 0x00, 0x50});
    // The full reply is one answer byte, eight data bytes and the trailing sum.
    EXPECT_EQ(readSome(fd, 10).size(), 10u);
    ::close(fd);
}
