#include "vizirad/core/link_framing.h"

#include "vizirad/core/message_table.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace vz {

namespace {

// Message-table entries of the exchange's failure texts.
constexpr int kMsgNoAnswer = 155;       // no or wrong echo of the address
constexpr int kMsgNoHeaderAnswer = 156; // answer to the header not accepted
constexpr int kMsgReceived = 157;       // data phase: bytes moved ...
constexpr int kMsgBytesOf = 158;        // ... of bytes expected

// How many bytes a drain reads and throws away before a phase.
constexpr int kDrainBytes = 4;

QString num(long long v) { return QString::number(v); }

void drain(SerialLine& line)
{
    uint8_t junk[kDrainBytes];
    line.read(junk, kDrainBytes);
}

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

SerialTimeouts SerialTimeouts::scaled(int factor) const
{
    SerialTimeouts t = *this;
    t.ReadIntervalMs *= factor;
    t.ReadPerByteMs *= factor;
    t.ReadConstMs *= factor;
    t.WritePerByteMs *= factor;
    t.WriteConstMs *= factor;
    return t;
}

uint8_t ByteSum(const uint8_t* buffer, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += buffer[i];
    return uint8_t(sum);
}

TLinkHeader MakeLinkHeader(const LinkFrame& frame)
{
    TLinkHeader h{};
    h[0] = uint8_t(frame.Offset & 0xFF);
    h[1] = uint8_t((frame.Offset >> 8) & 0xFF);
    h[2] = uint8_t(frame.Length & 0xFF);
    h[3] = uint8_t((frame.Length >> 8) & 0xFF);
    h[4] = (frame.Flags & kLinkNoBlockIndex) ? frame.Cmd : uint8_t(frame.Cmd + frame.BlockIndex);
    return h;
}

int LinkBaudRate(int baud)
{
    return baud < 9000 ? baud * 100 : baud;
}

int TcpLineRate(int baud)
{
    const int rate = baud > 0 ? LinkBaudRate(baud) : 0;
    if (rate <= 0 || rate > kSlowestLineRate)
        return kSlowestLineRate;
    return std::max(rate, kLowestLineRate);
}

int TcpDataMs(const LinkFrame& frame, const TcpTimings& timings)
{
    // The data and a trailing sum; a length beyond what a header names
    // never reaches the wire.
    const int length = std::clamp(frame.Length, 0, kMaxLinkLength);
    const double chars = double(length + 1);
    const double lineMs = chars * kLineCharBits * 1000.0 / TcpLineRate(frame.Baud) * kLineTimeMargin;
    const double pausesMs = double(std::clamp(length, 1, kDataPauses)) * double(std::max(0, timings.WaitMs));
    return int(std::min<double>(pausesMs + std::ceil(lineMs), INT_MAX / 2));
}

HeaderAnswer JudgeHeaderAnswer(const TLinkHeader& header, uint8_t a, bool received,
                               uint8_t portVersion)
{
    const uint8_t k = header[4];
    const uint8_t s = ByteSum(header.data(), int(header.size()));
    HeaderAnswer r;
    if (received) {
        // K + 1 wraps to 0 for K = $FF, where only K xor $FF can match.
        r.NewAck = a == uint8_t(k ^ 0xFF) || (k != 0xFF && a == uint8_t(k + 1));
        r.SumAck = a == s;
    }
    // Version 11 takes any answer, silence included, as the old form.
    r.OldForm = portVersion == 11 || (portVersion != 1 && received && a == k);
    return r;
}

LinkOutcome SerialExchange(SerialLine& line, const LinkFrame& frame,
                           std::vector<uint8_t>& shadow, int tryNumber,
                           const LinkOptions& options, const SerialTimeouts& timeouts)
{
    LinkOutcome out;
    out.Text = frame.PortName;
    try {
        const int length = frame.Length;
        if (length < 0 || length > kMaxLinkLength)
            throw std::invalid_argument("length out of range");
        if (int(shadow.size()) < length + 1)
            shadow.resize(size_t(length) + 1);

        QString error;
        if (!line.open(frame.PortName, &error)) {
            out.Text = frame.PortName + " " + error;
            return out;
        }
        if (options.FastCOM)
            line.purge();
        if (!line.configure(LinkBaudRate(frame.Baud), timeouts.scaled(tryNumber))) {
            out.Text = frame.PortName + " " + line.errorText();
            return out;
        }

        // Address phase: the ninth bit set wakes every controller on the line;
        // the echo (of the line, or of the controller) must be the address.
        if (!line.setParity(LineParity::Mark)) {
            out.Text = frame.PortName + " " + line.errorText();
            return out;
        }
        line.setRts(false);
        line.setDtr(true);
        if (!options.FastCOM)
            drain(line);
        const uint8_t address = frame.NetNumber;
        line.write(&address, 1);
        uint8_t echo = 0;
        // Nothing received is no echo, whatever the address.
        if (line.read(&echo, 1) != 1 || echo != address) {
            out.Text = Msg(kMsgNoAnswer);
            return out;
        }

        // Header phase: ninth bit clear, only the addressed controller listens.
        if (!line.setParity(LineParity::Space)) {
            out.Text = frame.PortName + " " + line.errorText();
            return out;
        }
        line.setRts(false);
        line.setDtr(true);
        if (!options.FastCOM)
            drain(line);
        const TLinkHeader header = MakeLinkHeader(frame);
        line.write(header.data(), int(header.size()));
        uint8_t answer = 0;
        const int answered = line.read(&answer, 1);
        const HeaderAnswer judged = JudgeHeaderAnswer(header, answer, answered == 1, options.PortVersion);
        if (!judged.accepted()) {
            out.Text = Msg(kMsgNoHeaderAnswer) + " " + num(answered) + " " + num(answer);
            return out;
        }

        // Data phase.
        int expected = length;
        int moved = 0;
        if (frame.Cmd == kLinkWrite) {
            line.setRts(false);
            if (judged.SumAck) {
                shadow[size_t(length)] = uint8_t(kWriteSumTarget - ByteSum(shadow.data(), length));
                expected = length + 1;
            }
            moved = line.write(shadow.data(), expected);
        } else {
            moved = line.read(shadow.data(), length);
        }
        if (moved != expected) {
            out.Text = Msg(kMsgReceived) + num(moved) + Msg(kMsgBytesOf) + num(expected);
            return out;
        }
        if (!judged.NewAck && !judged.SumAck) {
            out.Result = 1; // the old form has no trailing sum
            return out;
        }

        uint8_t trailing = 0;
        if (line.read(&trailing, 1) != 1) {
            out.Text = QStringLiteral("No checksum");
            return out;
        }
        const uint8_t sum = ByteSum(shadow.data(), expected);
        if (!options.BreakCheckSum && trailing != sum) {
            out.Text = QStringLiteral("Checksum error ") + num(sum) + " " + num(trailing);
            return out;
        }
        out.Result = 2;
        return out;
    } catch (const std::exception& e) {
        out.Result = 0;
        out.Text = QStringLiteral("Except ") + QString::fromLocal8Bit(e.what());
        return out;
    }
}

ConverterAddress ParseConverterAddress(const QString& address)
{
    ConverterAddress r;
    const int colon = address.indexOf(':');
    const QString host = (colon < 0 ? address : address.left(colon)).trimmed();
    if (colon >= 0) {
        bool ok = false;
        const QString portText = address.mid(colon + 1).trimmed();
        // Digits only: no sign, no blanks inside, no other base.
        for (QChar c : portText)
            if (!c.isDigit() || c.unicode() > '9')
                return r;
        const uint port = portText.toUInt(&ok, 10);
        if (!ok || port == 0 || port > 65535)
            return r;
        r.Port = uint16_t(port);
    }
    in_addr a{};
    // Dotted IPv4 only: no name lookup.
    if (inet_pton(AF_INET, host.toLatin1().constData(), &a) != 1)
        return r;
    r.Host = a.s_addr;
    r.Ok = true;
    return r;
}

QString SystemErrorText(int code)
{
    char buf[256];
    const char* text = strerror_r(code, buf, sizeof buf);
    return QString::fromLocal8Bit(text);
}

TcpLink::TcpLink()
    : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TcpLink::~TcpLink()
{
    close();
    if (wake_ >= 0)
        ::close(wake_);
}

void TcpLink::close()
{
    if (sock_ >= 0) {
        ::close(sock_);
        sock_ = -1;
    }
}

bool TcpLink::abort()
{
    std::lock_guard l(phaseLock_);
    if (phase_ != Phase::Waiting)
        return false;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    return true;
}

bool TcpLink::startFlowing()
{
    std::lock_guard l(phaseLock_);
    // An abort written while the answer was awaited, and not yet seen by
    // a wait, still ends the try: it was meant for it.
    uint64_t pending = 0;
    if (::read(wake_, &pending, sizeof pending) == ssize_t(sizeof pending) && pending > 0)
        return false;
    phase_ = Phase::Flowing;
    return true;
}

void TcpLink::stop()
{
    // The flag first: an exchange that starts after the write (and drains
    // it) still sees the flag; one that looked before it is woken.
    stopped_.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void TcpLink::resume() { stopped_.store(false); }

int TcpLink::waitFor(short events, int ms, short* seen)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd fds[2] = {{sock_, events, 0}, {wake_, POLLIN, 0}};
        const int rc = ::poll(fds, 2, remainingMs(deadline));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (fds[1].revents & POLLIN)
            return ECONNABORTED;
        if (rc == 0)
            return ETIMEDOUT;
        if (fds[0].revents & (events | POLLERR | POLLHUP)) {
            if (seen)
                *seen = fds[0].revents;
            return 0;
        }
        if (fds[0].revents & POLLNVAL)
            return EBADF;
    }
}

int TcpLink::receiveWithin(uint8_t* buffer, int count, Deadline deadline, int idleMs, int* error,
                           bool early)
{
    for (;; early = false) {
        if (!early) {
            const int rc = waitFor(POLLIN, std::min(idleMs, remainingMs(deadline)));
            if (rc != 0) {
                *error = rc;
                return 0;
            }
        }
        const ssize_t n = ::recv(sock_, buffer, size_t(count), 0);
        if (n > 0)
            return int(n);
        if (n == 0) {
            *error = ECONNRESET; // the converter closed the connection
            return 0;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            *error = errno;
            return 0;
        }
    }
}

int TcpLink::sendAll(const uint8_t* data, int count, Deadline deadline, int idleMs, int* error)
{
    int sent = 0;
    while (sent < count) {
        const ssize_t n = ::send(sock_, data + sent, size_t(count - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            *error = errno;
            return sent;
        }
        const int rc = waitFor(POLLOUT, std::min(idleMs, remainingMs(deadline)));
        if (rc != 0) {
            *error = rc;
            return sent;
        }
    }
    return sent;
}

LinkOutcome TcpLink::exchange(const LinkFrame& frame, std::vector<uint8_t>& shadow,
                              const TcpTimings& timings)
{
    LinkOutcome out;
    // Aborts land only while an exchange awaits its answer, under the
    // phase lock: none of an earlier exchange is left for this one. A stop
    // written before this drain is still seen through its flag.
    {
        std::lock_guard l(phaseLock_);
        uint64_t stale = 0;
        [[maybe_unused]] const ssize_t drained = ::read(wake_, &stale, sizeof stale);
        phase_ = Phase::Waiting;
    }
    struct Idle {
        TcpLink& link;
        ~Idle()
        {
            std::lock_guard l(link.phaseLock_);
            link.phase_ = Phase::Idle;
        }
    } idle{*this};

    auto fail = [&](int code) {
        out.Result = 0;
        out.SockError = code;
        return out;
    };
    try {
        close();
        if (stopped_.load())
            return fail(ECONNABORTED);
        const int length = frame.Length;
        if (length < 0 || length > kMaxLinkLength)
            return fail(EINVAL);
        if (int(shadow.size()) < length + 1)
            shadow.resize(size_t(length) + 1);

        const ConverterAddress address = ParseConverterAddress(frame.IPAddress);
        if (!address.Ok)
            return fail(EINVAL);
        sock_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (sock_ < 0)
            return fail(errno);
        const int one = 1;
        ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        // Connect within its own limit: a converter that is gone must not
        // hold the link for the system's connect time-out.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(address.Port);
        sa.sin_addr.s_addr = address.Host;
        const TLinkHeader header = MakeLinkHeader(frame);
        int headerSent = 0;
        if (::connect(sock_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            if (errno != EINPROGRESS)
                return fail(errno);
            // A connection that is made by now (a converter on this host)
            // takes the header at once, and needs no wait. One still under
            // way refuses it for now; a failed one gives its error.
            const ssize_t n = ::send(sock_, header.data(), header.size(), MSG_NOSIGNAL);
            if (n > 0) {
                headerSent = int(n);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return fail(errno);
            } else {
                short seen = 0;
                const int rc = waitFor(POLLOUT, timings.ConnectMs, &seen);
                if (rc != 0)
                    return fail(rc);
                // A connect that failed flags an error or a hang-up; only
                // then is its error code read.
                if (seen & (POLLERR | POLLHUP)) {
                    int soError = 0;
                    socklen_t len = sizeof soError;
                    if (::getsockopt(sock_, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                        return fail(errno);
                    if (soError != 0)
                        return fail(soError);
                }
            }
        }

        // Each wait is the fixed one: the header out and the answer byte
        // in within it, whatever the block's length.
        const int waitMs = timings.WaitMs;
        int error = 0;
        const int headerLeft = int(header.size()) - headerSent;
        const Deadline answerBy = Clock::now() + std::chrono::milliseconds(waitMs);
        if (sendAll(header.data() + headerSent, headerLeft, answerBy, waitMs, &error) != headerLeft)
            return fail(error);

        // One answer byte, whatever its value.
        uint8_t answer = 0;
        if (receiveWithin(&answer, 1, answerBy, waitMs, &error) != 1)
            return fail(error);
        if (!startFlowing())
            return fail(ECONNABORTED);

        // The data flow: a pause of one wait without a byte ends the try,
        // and all of them must be through within their time on the line.
        const Deadline dataBy = Clock::now() + std::chrono::milliseconds(TcpDataMs(frame, timings));
        if (frame.Cmd == kLinkWrite) {
            // A write counts only when every byte went out.
            if (sendAll(shadow.data(), length, dataBy, waitMs, &error) != length)
                return fail(error);
        } else {
            // The data often follow the answer byte at once: take what is
            // there before waiting.
            int received = 0;
            while (received < length) {
                const int n = receiveWithin(shadow.data() + received, length - received, dataBy, waitMs,
                                            &error, received == 0);
                if (n == 0)
                    return fail(error);
                received += n;
            }
        }
        out.Result = length;
        return out;
    } catch (const std::exception&) {
        out.Result = 0;
        out.Text = QStringLiteral("Exception Error");
        return out;
    }
}

} // namespace vz
