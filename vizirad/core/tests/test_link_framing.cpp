// The serial exchange against a fake line that records every byte with its
// parity, and the TCP exchange against a scripted loopback peer.
#include "vizirad/core/link_framing.h"
#include "vizirad/core/message_table.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

using namespace vz;

namespace {

struct SentByte {
    uint8_t byte;
    LineParity parity;
    bool operator==(const SentByte&) const = default;
};

// A serial line in memory. Every write is recorded with the parity in force
// and handed to `onWrite`, which may queue bytes for the following reads.
class FakeLine : public SerialLine {
public:
    std::vector<SentByte> sent;
    std::vector<std::vector<uint8_t>> writes;
    std::deque<uint8_t> input;
    std::vector<std::string> events;
    std::function<void(FakeLine&)> onWrite;
    bool openFails = false;
    int openCount = 0;
    int baudRate = 0;
    SerialTimeouts timeouts;
    LineParity parity = LineParity::Space;

    bool open(const QString& portName, QString* error) override
    {
        ++openCount;
        events.push_back("open " + portName.toStdString());
        if (openFails) {
            *error = QStringLiteral("No such file or directory");
            return false;
        }
        return true;
    }
    void close() override { events.push_back("close"); }
    bool configure(int rate, const SerialTimeouts& t) override
    {
        baudRate = rate;
        timeouts = t;
        events.push_back("configure");
        return true;
    }
    QString errorText() const override { return {}; }
    bool setParity(LineParity p) override
    {
        parity = p;
        events.push_back(p == LineParity::Mark ? "mark" : "space");
        return true;
    }
    void setRts(bool on) override { events.push_back(on ? "rts on" : "rts off"); }
    void setDtr(bool on) override { events.push_back(on ? "dtr on" : "dtr off"); }
    void purge() override
    {
        input.clear();
        events.push_back("purge");
    }
    int write(const uint8_t* data, int count) override
    {
        events.push_back("write " + std::to_string(count));
        writes.emplace_back(data, data + count);
        for (int i = 0; i < count; ++i)
            sent.push_back({data[i], parity});
        if (onWrite)
            onWrite(*this);
        return count;
    }
    int read(uint8_t* data, int count) override
    {
        events.push_back("read " + std::to_string(count));
        int n = 0;
        while (n < count && !input.empty()) {
            data[n++] = input.front();
            input.pop_front();
        }
        return n;
    }
    void feed(std::initializer_list<uint8_t> bytes) { input.insert(input.end(), bytes); }
    void feed(const std::vector<uint8_t>& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
};

// What a scripted controller answers: an echo to the address, one byte to
// the header, data after it (reads) and a trailing byte (after the data of
// a read, after the PC's data of a write).
struct Script {
    std::optional<uint8_t> echo;
    std::optional<uint8_t> answer;
    std::vector<uint8_t> data;
    std::optional<uint8_t> trailing;
};

void play(FakeLine& line, const Script& s, bool isWrite)
{
    line.onWrite = [s, isWrite](FakeLine& l) {
        const size_t n = l.writes.size();
        if (n == 1 && s.echo)
            l.feed({*s.echo});
        if (n == 2) {
            if (s.answer)
                l.feed({*s.answer});
            if (!isWrite) {
                l.feed(s.data);
                if (s.trailing)
                    l.feed({*s.trailing});
            }
        }
        if (n == 3 && isWrite && s.trailing)
            l.feed({*s.trailing});
    };
}

std::vector<uint8_t> counting(int n, int first = 1)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(uint8_t(first + i));
    return v;
}

// The read of the worked frame: block 2, offset 16, 32 bytes, net number 5.
LinkFrame readFrame()
{
    LinkFrame f;
    f.Cmd = kLinkRead;
    f.Offset = 16;
    f.Length = 32;
    f.NetNumber = 5;
    f.BlockIndex = 2;
    f.Baud = 96;
    f.PortName = "COM1";
    return f;
}

// The write of the worked frame: 0A 0B 0C 0D at offset 0 of block 1.
LinkFrame writeFrame()
{
    LinkFrame f = readFrame();
    f.Cmd = kLinkWrite;
    f.Offset = 0;
    f.Length = 4;
    f.BlockIndex = 1;
    return f;
}

LinkOptions options(uint8_t portVersion = 3, bool fast = true, bool breakSum = false)
{
    return LinkOptions{portVersion, fast, breakSum};
}

const auto M = LineParity::Mark;
const auto S = LineParity::Space;

} // namespace

TEST(LinkHeader, LayoutAndCommandByte)
{
    LinkFrame f = readFrame();
    EXPECT_EQ(MakeLinkHeader(f), (TLinkHeader{0x10, 0x00, 0x20, 0x00, 0x52}));
    f.Offset = 0x1234;
    f.Length = 0x0201;
    f.Cmd = kLinkWrite;
    f.BlockIndex = 0x61; // A0 + 61 wraps to 01
    EXPECT_EQ(MakeLinkHeader(f), (TLinkHeader{0x34, 0x12, 0x01, 0x02, 0x01}));
    // The alias flag sends the bare command whatever the index.
    f.Flags = kLinkNoBlockIndex;
    EXPECT_EQ(MakeLinkHeader(f)[4], 0xA0);
    f.Cmd = kLinkRead;
    EXPECT_EQ(MakeLinkHeader(f)[4], 0x50);
}

TEST(LinkHeader, ByteSumAndBaud)
{
    const auto data = counting(32);
    EXPECT_EQ(ByteSum(data.data(), 32), 0x10);
    EXPECT_EQ(ByteSum(data.data(), 0), 0);
    struct { int baud, rate; } cases[] = {{96, 9600}, {19200, 19200}, {8999, 899900}, {9000, 9000}, {1152, 115200}};
    for (auto c : cases)
        EXPECT_EQ(LinkBaudRate(c.baud), c.rate) << c.baud;
}

TEST(LinkHeader, JudgeAnswerByPortVersion)
{
    const TLinkHeader h{0x10, 0x00, 0x20, 0x00, 0x52}; // K = 52, S = 82
    struct Case {
        uint8_t version;
        std::optional<uint8_t> a;
        bool newAck, sumAck, old;
    };
    const Case cases[] = {
        {3, 0xAD, true, false, false},
        {3, 0x53, true, false, false},
        {3, 0x82, false, true, false},
        {3, 0x52, false, false, true},
        {3, 0x99, false, false, false},
        {3, std::nullopt, false, false, false},
        {1, 0x52, false, false, false},
        {1, 0xAD, true, false, false},
        {1, 0x82, false, true, false},
        {11, 0x99, false, false, true},
        {11, std::nullopt, false, false, true},
        {11, 0xAD, true, false, true},
    };
    for (const auto& c : cases) {
        const auto r = JudgeHeaderAnswer(h, c.a.value_or(0), c.a.has_value(), c.version);
        EXPECT_EQ(r.NewAck, c.newAck) << int(c.version) << " " << int(c.a.value_or(0));
        EXPECT_EQ(r.SumAck, c.sumAck) << int(c.version) << " " << int(c.a.value_or(0));
        EXPECT_EQ(r.OldForm, c.old) << int(c.version) << " " << int(c.a.value_or(0));
    }
    // K = $FF: K + 1 wraps and is no answer; silence is none either, though
    // the byte it leaves would be K xor $FF.
    const TLinkHeader hff{0x00, 0x00, 0x00, 0x00, 0xFF};
    EXPECT_TRUE(JudgeHeaderAnswer(hff, 0x00, true, 3).NewAck);
    EXPECT_FALSE(JudgeHeaderAnswer(hff, 0x00, false, 3).accepted());
    // A header whose sum is 0: silence is not the sum form.
    const TLinkHeader h0{0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(JudgeHeaderAnswer(h0, 0x00, false, 3).SumAck);
}

// The worked read, answered in each form the default version accepts.
TEST(LinkSerial, ReadInEachAnswerForm)
{
    struct Case {
        uint8_t answer;
        bool trailing;
        int result;
    };
    const Case cases[] = {{0xAD, true, 2}, {0x53, true, 2}, {0x82, true, 2}, {0x52, false, 1}};
    for (const auto& c : cases) {
        FakeLine line;
        Script s{0x05, c.answer, counting(32), std::nullopt};
        if (c.trailing)
            s.trailing = 0x10;
        play(line, s, false);
        std::vector<uint8_t> shadow;
        const auto out = SerialExchange(line, readFrame(), shadow, 1, options());
        EXPECT_EQ(out.Result, c.result) << int(c.answer) << " " << out.Text.toStdString();
        EXPECT_EQ(out.Text, "COM1");
        const std::vector<SentByte> expected{{0x05, M}, {0x10, S}, {0x00, S}, {0x20, S}, {0x00, S}, {0x52, S}};
        EXPECT_EQ(line.sent, expected);
        EXPECT_EQ(std::vector<uint8_t>(shadow.begin(), shadow.begin() + 32), counting(32));
        EXPECT_EQ(line.baudRate, 9600);
        // The old form reads no trailing byte; the others read exactly one.
        const auto reads = std::count(line.events.begin(), line.events.end(), "read 1");
        EXPECT_EQ(reads, c.trailing ? 3 : 2) << int(c.answer);
    }
}

TEST(LinkSerial, WriteInSumFormAppendsTheBalancingByte)
{
    FakeLine line;
    play(line, Script{0x05, 0xA5, {}, 0x37}, true);
    std::vector<uint8_t> shadow{0x0A, 0x0B, 0x0C, 0x0D};
    const auto out = SerialExchange(line, writeFrame(), shadow, 1, options());
    EXPECT_EQ(out.Result, 2) << out.Text.toStdString();
    ASSERT_EQ(line.writes.size(), 3u);
    EXPECT_EQ(line.writes[1], (std::vector<uint8_t>{0x00, 0x00, 0x04, 0x00, 0xA1}));
    EXPECT_EQ(line.writes[2], (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D, 0x09}));
    for (size_t i = 1; i < line.sent.size(); ++i)
        EXPECT_EQ(line.sent[i].parity, S) << i;
    EXPECT_EQ(line.sent[0], (SentByte{0x05, M}));
}

TEST(LinkSerial, WriteInNewFormSendsExactlyTheData)
{
    FakeLine line;
    play(line, Script{0x05, 0xA1 ^ 0xFF, {}, 0x2E}, true);
    std::vector<uint8_t> shadow{0x0A, 0x0B, 0x0C, 0x0D};
    const auto out = SerialExchange(line, writeFrame(), shadow, 1, options());
    EXPECT_EQ(out.Result, 2) << out.Text.toStdString();
    ASSERT_EQ(line.writes.size(), 3u);
    EXPECT_EQ(line.writes[2], (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST(LinkSerial, WriteInOldFormNeedsNoTrailingSum)
{
    FakeLine line;
    play(line, Script{0x05, 0xA1, {}, std::nullopt}, true);
    std::vector<uint8_t> shadow{1, 2, 3, 4};
    const auto out = SerialExchange(line, writeFrame(), shadow, 1, options());
    EXPECT_EQ(out.Result, 1) << out.Text.toStdString();
    EXPECT_EQ(line.writes[2].size(), 4u);
}

// Every failure ends the try with result 0 and its reason.
TEST(LinkSerial, FailuresAndTheirTexts)
{
    struct Case {
        const char* name;
        LinkFrame frame;
        Script script;
        LinkOptions options;
        QString text;
    };
    const auto data = counting(32);
    LinkFrame silent75 = readFrame();
    silent75.NetNumber = 0x75;
    LinkFrame ff = readFrame();
    ff.Cmd = kLinkWrite;
    ff.BlockIndex = 0x5F; // command byte $FF
    const Case cases[] = {
        {"no echo", readFrame(), Script{}, options(), Msg(155)},
        {"wrong echo", readFrame(), Script{0x06, 0xAD, data, 0x10}, options(), Msg(155)},
        {"no echo at address $75", silent75, Script{}, options(), Msg(155)},
        {"plain echo refused by version 1", readFrame(), Script{0x05, 0x52, data, std::nullopt}, options(1),
         Msg(156) + " 1 82"},
        {"no header answer", readFrame(), Script{0x05, std::nullopt, {}, std::nullopt}, options(),
         Msg(156) + " 0 0"},
        {"no header answer to $FF", ff, Script{0x05, std::nullopt, {}, std::nullopt}, options(),
         Msg(156) + " 0 0"},
        {"wrong header answer", readFrame(), Script{0x05, 0x99, data, 0x10}, options(), Msg(156) + " 1 153"},
        {"version 11 silent", readFrame(), Script{0x05, std::nullopt, {}, std::nullopt}, options(11),
         Msg(157) + "0" + Msg(158) + "32"},
        {"short data", readFrame(), Script{0x05, 0xAD, counting(10), std::nullopt}, options(),
         Msg(157) + "10" + Msg(158) + "32"},
        {"wrong checksum", readFrame(), Script{0x05, 0xAD, data, 0x11}, options(), "Checksum error 16 17"},
        {"no checksum", readFrame(), Script{0x05, 0xAD, data, std::nullopt}, options(), "No checksum"},
        {"no checksum ignores the break switch", readFrame(), Script{0x05, 0x53, data, std::nullopt},
         options(3, true, true), "No checksum"},
        {"write sum form wrong trailing", writeFrame(), Script{0x05, 0xA5, {}, 0x36}, options(),
         "Checksum error 55 54"},
    };
    for (const auto& c : cases) {
        FakeLine line;
        play(line, c.script, c.frame.Cmd == kLinkWrite);
        std::vector<uint8_t> shadow(size_t(c.frame.Length), 0xEE);
        const auto out = SerialExchange(line, c.frame, shadow, 1, c.options);
        EXPECT_EQ(out.Result, 0) << c.name;
        EXPECT_EQ(out.Text, c.text) << c.name << ": " << out.Text.toStdString();
        // A failed address phase sends no header.
        if (c.text == Msg(155)) {
            EXPECT_EQ(line.writes.size(), 1u) << c.name;
        }
    }
}

TEST(LinkSerial, BreakCheckSumTakesDataWithAWrongSum)
{
    FakeLine line;
    play(line, Script{0x05, 0xAD, counting(32), 0x11}, false);
    std::vector<uint8_t> shadow;
    const auto out = SerialExchange(line, readFrame(), shadow, 1, options(3, true, true));
    EXPECT_EQ(out.Result, 2);
    EXPECT_EQ(shadow[31], 32);
}

TEST(LinkSerial, Version11TakesAnyAnswerAsOldForm)
{
    FakeLine line;
    play(line, Script{0x05, 0x99, counting(32), std::nullopt}, false);
    std::vector<uint8_t> shadow;
    EXPECT_EQ(SerialExchange(line, readFrame(), shadow, 1, options(11)).Result, 1);
}

TEST(LinkSerial, PortThatCannotBeOpened)
{
    FakeLine line;
    line.openFails = true;
    LinkFrame f = readFrame();
    f.PortName = "COM9";
    std::vector<uint8_t> shadow;
    const auto out = SerialExchange(line, f, shadow, 1, options());
    EXPECT_EQ(out.Result, 0);
    EXPECT_EQ(out.Text, "COM9 No such file or directory");
    EXPECT_TRUE(line.sent.empty());
}

TEST(LinkSerial, FastComPurgesInsteadOfDraining)
{
    for (bool fast : {true, false}) {
        FakeLine line;
        play(line, Script{0x05, 0xAD, counting(32), 0x10}, false);
        std::vector<uint8_t> shadow;
        EXPECT_EQ(SerialExchange(line, readFrame(), shadow, 1, options(3, fast)).Result, 2);
        const auto purges = std::count(line.events.begin(), line.events.end(), "purge");
        const auto drains = std::count(line.events.begin(), line.events.end(), "read 4");
        EXPECT_EQ(purges, fast ? 1 : 0);
        EXPECT_EQ(drains, fast ? 0 : 2);
        // Order of one phase: parity, RTS off, DTR on, (drain), then the byte.
        const std::vector<std::string> head(line.events.begin(), line.events.begin() + (fast ? 7 : 7));
        const std::vector<std::string> expected =
            fast ? std::vector<std::string>{"open COM1", "purge", "configure", "mark", "rts off", "dtr on", "write 1"}
                 : std::vector<std::string>{"open COM1", "configure", "mark", "rts off", "dtr on", "read 4", "write 1"};
        EXPECT_EQ(head, expected);
    }
}

TEST(LinkSerial, TimeoutsGrowWithTheTry)
{
    const SerialTimeouts base;
    for (int t = 1; t <= kSerialTries; ++t) {
        FakeLine line;
        std::vector<uint8_t> shadow;
        SerialExchange(line, readFrame(), shadow, t, options());
        EXPECT_EQ(line.timeouts.ReadIntervalMs, 300 * t);
        EXPECT_EQ(line.timeouts.ReadPerByteMs, 180 * t);
        EXPECT_EQ(line.timeouts.ReadConstMs, 400 * t);
        EXPECT_EQ(line.timeouts.WritePerByteMs, 40 * t);
        EXPECT_EQ(line.timeouts.WriteConstMs, 140 * t);
    }
}

TEST(LinkSerial, LengthOutOfRangeIsAnException)
{
    FakeLine line;
    LinkFrame f = readFrame();
    f.Length = 70000;
    std::vector<uint8_t> shadow;
    const auto out = SerialExchange(line, f, shadow, 1, options());
    EXPECT_EQ(out.Result, 0);
    EXPECT_TRUE(out.Text.startsWith("Except ")) << out.Text.toStdString();
    EXPECT_TRUE(line.sent.empty());
}

// ---- TCP ----

namespace {

// A loopback peer that serves one connection from a script on its own thread.
class ScriptedConverter {
public:
    struct Plan {
        bool answer = true;           // send one answer byte after the header
        std::vector<uint8_t> data;    // then these bytes (a read)
        int readBack = 0;             // or take this many bytes (a write)
        bool closeEarly = false;      // close right after the header
        int trickleMs = 0;            // send the data one byte at a time, this far apart
        int lineBaud = 0;             // send the data at this line rate (11-bit characters)
    };

    explicit ScriptedConverter(Plan plan)
        : plan_(std::move(plan))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listen_, 4);
        socklen_t len = sizeof sa;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedConverter() { join(); }
    // Stops listening and waits for the connection served to end.
    void join()
    {
        if (!thread_.joinable())
            return;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    std::vector<uint8_t> header, received;
    std::atomic<int> trickled{0};  // bytes handed over one at a time

private:
    void serve()
    {
        const int c = ::accept(listen_, nullptr, nullptr);
        if (c < 0)
            return;
        header = readN(c, 5);
        if (!plan_.closeEarly) {
            if (plan_.answer) {
                const uint8_t a = 0x77; // any value: TCP does not judge it
                ::send(c, &a, 1, MSG_NOSIGNAL);
            }
            if (plan_.lineBaud > 0) {
                // As a converter passes on what the controller's line
                // delivers: each byte when its 11 bits have come in.
                const auto start = std::chrono::steady_clock::now();
                const size_t n = plan_.data.size();
                size_t sent = 0;
                while (sent < n) {
                    const double seconds = std::chrono::duration<double>(
                        std::chrono::steady_clock::now() - start).count();
                    const size_t due = std::min(n, size_t(seconds * plan_.lineBaud / 11));
                    if (due > sent) {
                        const ssize_t w = ::send(c, plan_.data.data() + sent, due - sent, MSG_NOSIGNAL);
                        if (w <= 0)
                            break;
                        sent += size_t(w);
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                }
            } else if (plan_.trickleMs > 0) {
                for (uint8_t b : plan_.data) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(plan_.trickleMs));
                    if (::send(c, &b, 1, MSG_NOSIGNAL) != 1)
                        break;
                    ++trickled;
                }
            } else if (!plan_.data.empty()) {
                ::send(c, plan_.data.data(), plan_.data.size(), MSG_NOSIGNAL);
            }
            if (plan_.readBack > 0)
                received = readN(c, plan_.readBack);
            // Hold the connection until the PC closes it.
            uint8_t b;
            while (::recv(c, &b, 1, 0) > 0) {
            }
        }
        ::close(c);
    }
    static std::vector<uint8_t> readN(int fd, int n)
    {
        std::vector<uint8_t> v(static_cast<size_t>(n));
        int got = 0;
        while (got < n) {
            const ssize_t r = ::recv(fd, v.data() + got, size_t(n - got), 0);
            if (r <= 0)
                break;
            got += int(r);
        }
        v.resize(size_t(got));
        return v;
    }

    Plan plan_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

const TcpTimings kQuick{2000, 300};

} // namespace

TEST(LinkTcp, ParseConverterAddress)
{
    struct Case {
        const char* text;
        bool ok;
        uint16_t port;
    };
    const Case cases[] = {
        {"10.0.0.7", true, 3434},      {"10.0.0.7:5000", true, 5000}, {" 10.0.0.7 ", true, 3434},
        {"10.0.0.7:", false, 0},       {"10.0.0.7:12a", false, 0},    {"10.0.0.7:-1", false, 0},
        {"10.0.0.7:70000", false, 0},  {"10.0.0.7:0", false, 0},      {"localhost", false, 0},
        {"", false, 0},                {"10.0.0", false, 0},          {"10.0.0.7:+50", false, 0},
    };
    for (const auto& c : cases) {
        const auto a = ParseConverterAddress(c.text);
        EXPECT_EQ(a.Ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.Port, c.port) << c.text;
            EXPECT_EQ(a.Host, inet_addr("10.0.0.7")) << c.text;
        }
    }
}

TEST(LinkTcp, ReadMovesTheHeaderThenTheData)
{
    ScriptedConverter peer({true, counting(32), 0, false});
    TcpLink link;
    LinkFrame f = readFrame();
    f.IPAddress = peer.address();
    std::vector<uint8_t> shadow;
    const auto out = link.exchange(f, shadow, kQuick);
    link.close();
    EXPECT_EQ(out.Result, 32);
    EXPECT_EQ(out.SockError, 0);
    EXPECT_EQ(std::vector<uint8_t>(shadow.begin(), shadow.begin() + 32), counting(32));
    EXPECT_EQ(peer.header, (std::vector<uint8_t>{0x10, 0x00, 0x20, 0x00, 0x52}));
}

TEST(LinkTcp, WriteSendsEveryByteWithoutChecksum)
{
    ScriptedConverter peer({true, {}, 4, false});
    TcpLink link;
    LinkFrame f = writeFrame();
    f.IPAddress = peer.address();
    std::vector<uint8_t> shadow{0x0A, 0x0B, 0x0C, 0x0D};
    const auto out = link.exchange(f, shadow, kQuick);
    EXPECT_EQ(out.Result, 4);
    link.close(); // lets the peer see the end of the stream
    peer.join();
    EXPECT_EQ(peer.header, (std::vector<uint8_t>{0x00, 0x00, 0x04, 0x00, 0xA1}));
    EXPECT_EQ(peer.received, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST(LinkTcp, Failures)
{
    struct Case {
        const char* name;
        ScriptedConverter::Plan plan;
        int error;
    };
    const Case cases[] = {
        {"no answer byte", {false, {}, 0, false}, ETIMEDOUT},
        {"stops after 10 of 32 bytes", {true, counting(10), 0, false}, ETIMEDOUT},
        {"closes after the header", {true, {}, 0, true}, ECONNRESET},
    };
    for (const auto& c : cases) {
        ScriptedConverter peer(c.plan);
        TcpLink link;
        LinkFrame f = readFrame();
        f.IPAddress = peer.address();
        std::vector<uint8_t> shadow;
        const auto out = link.exchange(f, shadow, kQuick);
        link.close();
        EXPECT_EQ(out.Result, 0) << c.name;
        EXPECT_EQ(out.SockError, c.error) << c.name << ": " << out.SockError;
    }
}

TEST(LinkTcp, APeerThatTricklesIsCutOffAtTheExchangesDeadline)
{
    // A byte every 0.2 s never lets a single wait (0.3 s) run out; the
    // exchange's own limit (eight waits and the bytes' line time, 2.5 s)
    // ends it after some of the 32 bytes.
    ScriptedConverter peer({true, counting(32), 0, false, 200});
    TcpLink link;
    LinkFrame f = readFrame();
    f.IPAddress = peer.address();
    std::vector<uint8_t> shadow;
    const auto out = link.exchange(f, shadow, TcpTimings{2000, 300});
    const int sentByTheCut = peer.trickled.load();
    link.close();
    peer.join();
    EXPECT_EQ(out.Result, 0);
    EXPECT_EQ(out.SockError, ETIMEDOUT);
    EXPECT_LT(sentByTheCut, 32);
    // The peer can hand over at most five bytes a second of the limit
    // (room for a late look on a loaded machine); a wait per receive would
    // have taken all 32.
    EXPECT_LE(sentByTheCut, 20);
}

TEST(LinkTcp, RefusedAndMalformedAddresses)
{
    // A port nobody listens on: take one and free it again.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(s);

    TcpLink link;
    LinkFrame f = readFrame();
    std::vector<uint8_t> shadow;
    f.IPAddress = QStringLiteral("127.0.0.1:%1").arg(ntohs(sa.sin_port));
    EXPECT_EQ(link.exchange(f, shadow, kQuick).SockError, ECONNREFUSED);
    link.close();
    f.IPAddress = "converter.local";
    EXPECT_EQ(link.exchange(f, shadow, kQuick).SockError, EINVAL);
    f.IPAddress = "127.0.0.1:port";
    EXPECT_EQ(link.exchange(f, shadow, kQuick).SockError, EINVAL);
    EXPECT_FALSE(SystemErrorText(ECONNREFUSED).isEmpty());
}

TEST(LinkTcp, AConnectionNotMadeInTimeFails)
{
    // A listener that accepts nothing and has no room for another
    // connection: the system drops further requests, so a connect to it
    // stays under way.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    std::vector<int> queued;
    for (int i = 0; i < 2; ++i) { // fills the queue of one
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        queued.push_back(c);
    }

    TcpLink link;
    LinkFrame f = readFrame();
    f.IPAddress = QStringLiteral("127.0.0.1:%1").arg(ntohs(sa.sin_port));
    std::vector<uint8_t> shadow;
    const auto out = link.exchange(f, shadow, TcpTimings{200, 200});
    link.close();
    EXPECT_EQ(out.Result, 0);
    EXPECT_EQ(out.SockError, ETIMEDOUT);
    for (const int c : queued)
        ::close(c);
    ::close(listener);
}

TEST(LinkTcp, AbortEndsAWaitUnderWay)
{
    ScriptedConverter peer({false, {}, 0, false}); // never answers
    TcpLink link;
    EXPECT_FALSE(link.abort()); // nothing under way: nothing to end
    LinkFrame f = readFrame();
    f.IPAddress = peer.address();
    std::vector<uint8_t> shadow;
    std::thread stopper([&] {
        while (!link.abort())
            std::this_thread::yield();
    });
    // The wait would last a minute; the abort ends it.
    const auto out = link.exchange(f, shadow, TcpTimings{60000, 60000});
    stopper.join();
    link.close();
    EXPECT_EQ(out.Result, 0);
    EXPECT_EQ(out.SockError, ECONNABORTED);
}

TEST(LinkTcp, AbortBetweenExchangesDoesNotHitTheNextOne)
{
    TcpLink link;
    {
        ScriptedConverter peer({true, counting(4), 0, false});
        LinkFrame f = readFrame();
        f.Length = 4;
        f.IPAddress = peer.address();
        std::vector<uint8_t> shadow;
        link.abort();
        EXPECT_EQ(link.exchange(f, shadow, kQuick).Result, 4);
        link.close();
    }
}

TEST(LinkTcp, TheDataLimitCountsTheBytesAtTheSlowestLineBelievable)
{
    // A view's baud value is its serial line's: behind a converter, 0, a
    // value no line runs at and any rate above the slowest line count as
    // the slowest line; a slower real rate is kept down to the lowest.
    struct Case {
        int baud, rate;
    };
    const Case rates[] = {{0, 9600},    {96, 9600},  {192, 9600},  {1152, 9600}, {9600, 9600},
                          {19200, 9600}, {65535, 9600}, {48, 4800}, {24, 2400},   {12, 1200},
                          {3, 1200},    {1, 1200}};
    for (const Case& c : rates)
        EXPECT_EQ(TcpLineRate(c.baud), c.rate) << c.baud;

    LinkFrame f = readFrame();
    const TcpTimings t{}; // the program's own
    // 14,172 bytes and the sum take 16.24 s at 9,600 baud: the limit covers
    // them with room, whatever rate above the slowest line the view names.
    f.Length = 14172;
    const int pauses = kDataPauses * t.WaitMs;
    for (const int baud : {0, 96, 1152, 19200}) {
        f.Baud = baud;
        EXPECT_GE(TcpDataMs(f, t), pauses + 16239 * kLineTimeMargin) << baud;
        EXPECT_LE(TcpDataMs(f, t), pauses + 16239 * kLineTimeMargin + 100) << baud;
    }
    f.Baud = 48; // a real 4,800 line: twice as long
    EXPECT_GE(TcpDataMs(f, t), pauses + 32479 * kLineTimeMargin);
    // Bounded: the largest block a header names on the slowest line rate
    // believed, also for lengths no header can carry.
    f.Baud = 1;
    f.Length = kMaxLinkLength;
    const int longest = TcpDataMs(f, t);
    EXPECT_LE(longest, pauses + 65536 * 11 * 1000 / 1200 * kLineTimeMargin + 1);
    for (const int length : {kMaxLinkLength + 1, INT_MAX, -1}) {
        f.Length = length;
        EXPECT_LE(TcpDataMs(f, t), longest) << length;
        EXPECT_GE(TcpDataMs(f, t), t.WaitMs) << length;
    }
    // A block of a few bytes may pause before each of them, as its waits
    // allow; a longer one kDataPauses times.
    f.Baud = 96;
    for (const int length : {1, 2, 5, kDataPauses, kDataPauses + 1, 60, 4792}) {
        f.Length = length;
        const double lineMs = (length + 1) * 11 * 1000.0 / 9600 * kLineTimeMargin;
        EXPECT_GE(TcpDataMs(f, t), std::min(length, kDataPauses) * t.WaitMs + lineMs) << length;
        EXPECT_LE(TcpDataMs(f, t), std::min(length, kDataPauses) * t.WaitMs + lineMs + 1) << length;
    }
}

// A silent controller behind a live converter, or one that stops in the
// middle of its block, ends the try after one wait, however long the
// block: the data's time on the line counts only while they flow.
TEST(LinkTcp, ASilencedPeerCostsOneWaitWhateverTheBlocksLength)
{
    struct Case {
        const char* name;
        ScriptedConverter::Plan plan;
        int length;
        int baud;
        bool write;
    };
    const Case cases[] = {
        {"no answer to a 14,172-byte read", {false, {}, 0, false}, 14172, 96, false},
        {"no answer, baud 0", {false, {}, 0, false}, 14172, 0, false},
        {"stops after 10 of 14,172 bytes", {true, counting(10), 0, false}, 14172, 96, false},
        {"no answer to a 4,792-byte write", {false, {}, 0, false}, 4792, 96, true},
    };
    for (const Case& c : cases) {
        ScriptedConverter peer(c.plan);
        TcpLink link;
        LinkFrame f = c.write ? writeFrame() : readFrame();
        f.Offset = 0;
        f.Length = c.length;
        f.Baud = c.baud;
        f.IPAddress = peer.address();
        std::vector<uint8_t> shadow(size_t(c.length) + 1, 0x5A);
        const auto start = std::chrono::steady_clock::now();
        const auto out = link.exchange(f, shadow, TcpTimings{2000, 500});
        const auto took = std::chrono::steady_clock::now() - start;
        link.close();
        EXPECT_EQ(out.Result, 0) << c.name;
        EXPECT_EQ(out.SockError, ETIMEDOUT) << c.name;
        // One wait of 0.5 s and the machine's delays; the block's time on
        // the line would be 24 s with its margin.
        EXPECT_LT(took, std::chrono::seconds(4)) << c.name;
    }
}

// A refusal resets only an exchange that still awaits its answer: once
// the controller's bytes flow, the exchange is left to finish.
TEST(LinkTcp, AnAbortLeavesFlowingDataAlone)
{
    ScriptedConverter::Plan plan{true, counting(40), 0, false};
    plan.trickleMs = 20; // 0.8 s of data
    ScriptedConverter peer(plan);
    TcpLink link;
    LinkFrame f = readFrame();
    f.Length = 40;
    f.IPAddress = peer.address();
    std::vector<uint8_t> shadow;
    std::atomic<bool> done{false};
    std::atomic<int> landed{0};
    std::thread refuser([&] {
        // Some data have come: the answer byte, sent before them, is in.
        while (peer.trickled.load() < 5 && !done.load())
            std::this_thread::yield();
        while (!done.load()) {
            landed += link.abort() ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto out = link.exchange(f, shadow, TcpTimings{2000, 2000});
    done = true;
    refuser.join();
    link.close();
    EXPECT_EQ(landed.load(), 0);
    EXPECT_EQ(out.Result, 40) << SystemErrorText(out.SockError).toStdString();
    EXPECT_EQ(std::vector<uint8_t>(shadow.begin(), shadow.begin() + 40), counting(40));
}

// Large blocks read through a converter whose controller line runs at
// 9,600 or 19,200 baud, with the program's own time-outs; a converter
// that hands over one byte a second is still cut off.
struct PaceCase {
    const char* name;
    int length;
    int baud;      // the frame's baud value (hundreds)
    int lineBaud;  // the peer's pace, 0 for one byte a second
    bool read;     // every byte arrives
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class LinkTcpPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(LinkTcpPace, ReadsAtTheLinesPace)
{
    const PaceCase& c = GetParam();
    std::vector<uint8_t> data(size_t(c.length));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + i / 256);
    ScriptedConverter::Plan plan{true, data, 0, false};
    if (c.lineBaud > 0)
        plan.lineBaud = c.lineBaud;
    else
        plan.trickleMs = 1000;
    ScriptedConverter peer(plan);
    TcpLink link;
    LinkFrame f = readFrame();
    f.Offset = 0;
    f.Length = c.length;
    f.Baud = c.baud;
    f.IPAddress = peer.address();
    std::vector<uint8_t> shadow;
    const auto out = link.exchange(f, shadow, TcpTimings{});
    link.close();
    peer.join();
    if (c.read) {
        EXPECT_EQ(out.Result, c.length) << SystemErrorText(out.SockError).toStdString();
        EXPECT_EQ(out.SockError, 0);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), shadow.begin()));
    } else {
        EXPECT_EQ(out.Result, 0);
        EXPECT_EQ(out.SockError, ETIMEDOUT);
        EXPECT_LT(peer.trickled.load(), c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, LinkTcpPace,
    ::testing::Values(PaceCase{"State4792At9600", 4792, 96, 9600, true},
                      PaceCase{"State4792At19200", 4792, 192, 19200, true},
                      PaceCase{"State14172At9600", 14172, 96, 9600, true},
                      PaceCase{"State14172At19200", 14172, 192, 19200, true},
                      // A damaged settings file's rate, and one above the
                      // converter's line rate.
                      PaceCase{"State4792Baud0At9600", 4792, 0, 9600, true},
                      PaceCase{"Block8000Baud115200At9600", 8000, 1152, 9600, true},
                      PaceCase{"OneByteASecond4792", 4792, 96, 0, false}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST(LinkTcp, AStopEndsATryWheneverItLands)
{
    // Before the try begins, or while it waits: either way the try ends
    // at once instead of after its minute.
    for (const int delayMs : {-1, 0, 50}) {
        SCOPED_TRACE(delayMs);
        ScriptedConverter peer({false, {}, 0, false}); // never answers
        TcpLink link;
        LinkFrame f = readFrame();
        f.IPAddress = peer.address();
        std::vector<uint8_t> shadow;
        if (delayMs < 0)
            link.stop();
        std::thread stopper([&] {
            if (delayMs < 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            link.stop();
        });
        const auto out = link.exchange(f, shadow, TcpTimings{60000, 60000});
        stopper.join();
        link.close();
        EXPECT_EQ(out.Result, 0);
        EXPECT_EQ(out.SockError, ECONNABORTED);
        // Later tries too, until the link resumes.
        EXPECT_EQ(link.exchange(f, shadow, TcpTimings{60000, 60000}).SockError, ECONNABORTED);
        link.close();
    }
    ScriptedConverter peer({true, counting(4), 0, false});
    TcpLink link;
    link.stop();
    link.resume();
    LinkFrame f = readFrame();
    f.Length = 4;
    f.IPAddress = peer.address();
    std::vector<uint8_t> shadow;
    EXPECT_EQ(link.exchange(f, shadow, kQuick).Result, 4);
    link.close();
}
