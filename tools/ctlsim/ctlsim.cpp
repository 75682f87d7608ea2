/*
 * Plays controllers that hold numbered memory blocks and answer read and write requests, over TCP
 * ports and over pseudo-terminals. The simulator keeps the controllers by number and runs one
 * thread per endpoint; a TCP port belongs to one controller, while a pseudo-terminal picks one for
 * each request by the address byte it receives. For a request the thread takes the controller's
 * current settings in one go, notes the header, sends the answer and then reads from or writes to
 * the block memory. Tests change settings and look at records from other threads, so a
 * controller's state is touched under its mutex. An eventfd wakes the waits of the threads when
 * the simulator stops, and they are joined before their descriptors are closed.
 */
#include "tools/ctlsim/ctlsim.h"

#include "platform/serial/pty.h"
#include "tools/simio/sim_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vz::ctlsim {

namespace {

using simio::ErrnoText;
using simio::Pause;
using simio::WaitReadable;
using simio::WriteAll;

// Reads `n` bytes: the first within `firstMs` (negative: no limit), each
// later one within `gapMs` of the one before. Returns the bytes read, or -1
// when stopping or when the peer closed the stream before any byte.
int readFull(int fd, int stopFd, uint8_t* buf, int n, int firstMs, int gapMs)
{
    // With `n` 0 the loop does not run and 0 comes back, so a write request of length 0 counts as
    // complete.
    int got = 0;
    while (got < n) {
        const int w = WaitReadable(fd, stopFd, got == 0 ? firstMs : gapMs);
        // A stop gives -1 even when some bytes have come; the part read is dropped.
        if (w < 0)
            return -1;
        // Too long a gap gives the short count, so callers compare the result with `n` instead of
        // testing for an error.
        if (w == 0)
            return got;
        const ssize_t r = ::read(fd, buf + got, size_t(n - got));
        if (r == 0)
            return got == 0 ? -1 : got;
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // On Linux a pty master fails with EIO while no slave is open; that becomes -1 here,
            // and runPty pauses before it looks again.
            return got == 0 ? -1 : got;
        }
        got += int(r);
    }
    return got;
}

// Writes every byte, at `baud` 11-bit characters a second when above 0:
// each byte goes once its character has come in on the controller's line.
// False when stopping or when the peer is gone.
bool writeAtLineRate(int fd, int stopFd, const uint8_t* data, size_t n, int baud)
{
    if (baud <= 0)
        return WriteAll(fd, data, n);
    // What is due is counted from the start, not from the last byte, so a pause that sleeps too
    // long is made up in the next round. At 9600 baud, 10 ms make 0.01 * 9600 / 11 = 8.7, so 8
    // bytes are due.
    const auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    while (sent < n) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t due = std::min(n, size_t(seconds * baud / 11));
        if (due > sent) {
            if (!WriteAll(fd, data + sent, due - sent))
                return false;
            sent = due;
        } else if (!Pause(stopFd, 2)) {
            return false;
        }
    }
    return true;
}

// Waits until a write whose header came may be answered (holdWrites);
// false when stopping.
bool WaitForRelease(Controller& ctl, int stopFd)
{
    // mayAnswerWrite uses up a release when it says yes, so this is called once for each write
    // request.
    while (!ctl.mayAnswerWrite())
        if (!Pause(stopFd, 2))
            return false;
    return true;
}

// The byte that opens an answer. For command byte 0x52 the new form gives 0xAD, plus gives 0x53
// and old repeats 0x52; sum adds up the whole header modulo 256. Callers skip this for the form
// none, which sends no such byte.
uint8_t answerByte(AnswerForm form, const uint8_t* header)
{
    const uint8_t k = header[4];
    switch (form) {
    case AnswerForm::New: return uint8_t(k ^ 0xFF);
    case AnswerForm::Plus: return uint8_t(k + 1);
    case AnswerForm::Sum: return Sum(header, kHeaderBytes);
    case AnswerForm::Old:
    case AnswerForm::None: break;
    }
    return k;
}

// Asked on the pseudo-terminal alone: the TCP path adds no sum in any form.
bool hasTrailingSum(AnswerForm form)
{
    return form == AnswerForm::New || form == AnswerForm::Plus || form == AnswerForm::Sum;
}

// Offset and length come low byte first: 10 01 04 00 (hex) is offset 272, length 4. Both lie in 0
// to 65535, so their sum fits an int.
HeaderSeen decodeHeader(uint8_t net, const uint8_t* h, bool tcp)
{
    HeaderSeen s;
    s.net = net;
    s.offset = h[0] | (h[1] << 8);
    s.length = h[2] | (h[3] << 8);
    DecodeCommand(h[4], &s.cmd, &s.block);
    s.tcp = tcp;
    return s;
}

} // namespace

const char* FormName(AnswerForm form)
{
    switch (form) {
    case AnswerForm::New: return "new";
    case AnswerForm::Plus: return "plus";
    case AnswerForm::Sum: return "sum";
    case AnswerForm::Old: return "old";
    case AnswerForm::None: return "none";
    }
    return "?";
}

// Compares with FormName, so the two agree on spelling; a new form has to go into this list as
// well as into that switch. `*form` stays as it was when nothing matches.
bool ParseForm(const std::string& text, AnswerForm* form)
{
    for (AnswerForm f : {AnswerForm::New, AnswerForm::Plus, AnswerForm::Sum, AnswerForm::Old, AnswerForm::None})
        if (text == FormName(f)) {
            *form = f;
            return true;
        }
    return false;
}

const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "none";
    case Fault::Silence: return "silence";
    case Fault::WrongEcho: return "wrong-echo";
    case Fault::BadChecksum: return "bad-checksum";
    case Fault::ShortData: return "short-data";
    case Fault::Late: return "late";
    }
    return "?";
}

// Works as ParseForm does: a fault left out of this list cannot be chosen by name, even if
// FaultName knows it.
bool ParseFault(const std::string& text, Fault* fault)
{
    for (Fault f : {Fault::None, Fault::Silence, Fault::WrongEcho, Fault::BadChecksum, Fault::ShortData, Fault::Late})
        if (text == FaultName(f)) {
            *fault = f;
            return true;
        }
    return false;
}

// The sum modulo 256: 200 + 100 = 300 gives 44.
uint8_t Sum(const uint8_t* data, size_t count)
{
    unsigned s = 0;
    for (size_t i = 0; i < count; ++i)
        s += data[i];
    return uint8_t(s);
}

// With those bases 0x53 is a read of block 3 and 0xA3 a write of block 3. Bytes below the read
// range count as writes and wrap: 0x02 gives block 0x62.
void DecodeCommand(uint8_t byte4, uint8_t* cmd, uint8_t* block)
{
    // Reads carry $50 + block, writes $A0 + block (mod 256). Block numbers
    // stay well below $50, so the ranges do not meet.
    if (byte4 >= kRead && byte4 < kWrite) {
        *cmd = kRead;
        *block = uint8_t(byte4 - kRead);
    } else {
        *cmd = kWrite;
        *block = uint8_t(byte4 - kWrite);
    }
}

// ---- Controller ----

Controller::Controller(uint8_t net, int blockSize)
    : net_(net)
    , blockSize_(blockSize > 0 ? blockSize : kDefaultBlockSize)
{
}

// Takes no lock: the caller holds mutex_ and uses the reference only while it does, since setBlock
// may replace the bytes and a later call may resize them.
std::vector<uint8_t>& Controller::image(uint8_t index, size_t atLeast)
{
    auto it = blocks_.find(index);
    if (it == blocks_.end()) {
        // A generated image: a pattern that differs per controller and block.
        std::vector<uint8_t> v(static_cast<size_t>(blockSize_));
        // Byte 3 of block 2 in controller 1 is 21 + 62 + 1 = 84, so a test can work out what an
        // untouched block holds.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = uint8_t(i * 7 + index * 31 + net_);
        it = blocks_.emplace(index, std::move(v)).first;
    }
    // A request past the end makes the block longer for good, filled with zeros; it never shrinks
    // here.
    if (it->second.size() < atLeast)
        it->second.resize(atLeast, 0);
    return it->second;
}

// An empty image still counts as present: no pattern is generated for it, and reads find zeros.
void Controller::setBlock(uint8_t index, std::vector<uint8_t> image)
{
    std::lock_guard lock(mutex_);
    blocks_[index] = std::move(image);
}

// The file is read before the lock is taken, so a slow disk does not hold up the endpoint threads.
// On failure the block keeps its old bytes; `error` may be null.
bool Controller::loadBlock(uint8_t index, const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = path + ": " + ErrnoText(errno);
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error)
            *error = path + ": read error";
        return false;
    }
    setBlock(index, std::move(data));
    return true;
}

// Makes the block if it does not exist yet. The identity goes over the copy alone, so the stored
// bytes stay as they are.
std::vector<uint8_t> Controller::block(uint8_t index)
{
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> copy = image(index, 0);
    overlayIdentity(index, 0, copy);
    return copy;
}

// The identity is kept beside the blocks and laid over what is read. A write to the same bytes is
// stored, but reads that get the overlay still show the identity.
void Controller::setIdentity(const Identity& id, bool inMemory)
{
    std::lock_guard lock(mutex_);
    identity_ = id;
    identityInMemory_ = inMemory;
}

// Lays the identity over `bytes`, which start at `offset` in the block. When it is not in memory,
// only a request ending within kIdentityRequestBytes sees it; a longer one gets the plain block.
void Controller::overlayIdentity(uint8_t index, int offset, std::vector<uint8_t>& bytes) const
{
    if (!identity_ || index != kIdentityBlock)
        return;
    if (!identityInMemory_ && offset + int(bytes.size()) > kIdentityRequestBytes)
        return;
    // `i` counts in the block, `i - offset` in the answer: with offset 4 and 3 bytes, identity
    // bytes 4 to 6 go to 0 to 2, as far as the identity reaches.
    for (int i = std::max(offset, 0); i < kIdentityBytes && i - offset < int(bytes.size()); ++i)
        bytes[size_t(i - offset)] = (*identity_)[size_t(i)];
}

// Holds from the next takeTurn on; a request already being answered keeps the form it began with.
void Controller::setForm(AnswerForm form)
{
    std::lock_guard lock(mutex_);
    form_ = form;
}

AnswerForm Controller::form() const
{
    std::lock_guard lock(mutex_);
    return form_;
}

// Zero or less sends without pacing. The pseudo-terminal path does not use this rate.
void Controller::setLineRate(int baud)
{
    std::lock_guard lock(mutex_);
    lineRate_ = baud;
}

void Controller::setPauses(int pauses, int pauseMs)
{
    std::lock_guard lock(mutex_);
    pauses_ = std::max(0, pauses);
    pauseMs_ = std::max(0, pauseMs);
}

// A positive `count` lets the fault strike that many turns, a negative one leaves it on until it
// is set anew, and 0 turns it off.
void Controller::setFault(Fault fault, int count, int lateMs)
{
    std::lock_guard lock(mutex_);
    fault_ = fault;
    faultCount_ = count;
    lateMs_ = lateMs;
}

// Clears the releases, so none given earlier lets a write through after a new hold.
void Controller::holdWrites(bool on)
{
    std::lock_guard lock(mutex_);
    holdWrites_ = on;
    releases_ = 0;
}

// Releases add up: one given before the header arrives lets that write pass without waiting.
void Controller::releaseWrite()
{
    std::lock_guard lock(mutex_);
    ++releases_;
}

bool Controller::mayAnswerWrite()
{
    std::lock_guard lock(mutex_);
    if (!holdWrites_)
        return true;
    if (releases_ == 0)
        return false;
    --releases_;
    return true;
}

std::vector<HeaderSeen> Controller::headers() const
{
    std::lock_guard lock(mutex_);
    return headers_;
}

void Controller::clearHeaders()
{
    std::lock_guard lock(mutex_);
    headers_.clear();
}

std::vector<Controller::Written> Controller::writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

// Copies the settings under one lock, so a change made by a test in the middle of a request cannot
// mix two settings in one answer. It also counts the fault down: with count 2 the first two calls
// return the fault and the third does not.
Controller::Turn Controller::takeTurn()
{
    std::lock_guard lock(mutex_);
    Turn t;
    t.form = form_;
    t.lineRate = lineRate_;
    t.pauses = pauses_;
    t.pauseMs = pauseMs_;
    if (fault_ != Fault::None && faultCount_ != 0) {
        t.fault = fault_;
        t.lateMs = lateMs_;
        if (faultCount_ > 0 && --faultCount_ == 0)
            fault_ = Fault::None;
    }
    return t;
}

// The counter is shared by all controllers, so headers of different ones can be put in order of
// arrival. Each controller locks only its own mutex, which is why the counter is atomic.
void Controller::noteHeader(const HeaderSeen& h)
{
    static std::atomic<uint64_t> received{0};
    std::lock_guard lock(mutex_);
    headers_.push_back(h);
    headers_.back().order = ++received;
}

std::vector<uint8_t> Controller::readMemory(uint8_t block, int offset, int length)
{
    std::lock_guard lock(mutex_);
    auto& img = image(block, size_t(offset + length));
    std::vector<uint8_t> bytes(img.begin() + offset, img.begin() + offset + length);
    overlayIdentity(block, offset, bytes);
    return bytes;
}

// Grows the block when the data reach past its end. When the record of writes is full its older
// half goes at once, so the costly shift to the front comes only once in many writes.
void Controller::writeMemory(uint8_t block, int offset, const uint8_t* data, int length)
{
    std::lock_guard lock(mutex_);
    auto& img = image(block, size_t(offset + length));
    std::copy(data, data + length, img.begin() + offset);
    // The latest writes only: a long demonstration run writes for days.
    if (writes_.size() >= kWritesKept)
        writes_.erase(writes_.begin(), writes_.begin() + std::ptrdiff_t(kWritesKept / 2));
    writes_.push_back({block, offset, std::vector<uint8_t>(data, data + length)});
}

// ---- Simulator ----

struct Simulator::Endpoint {
    int fd = -1;      // listening socket or pty master
    uint8_t net = 0;  // TCP: the controller behind this port
    std::thread thread;
};

Simulator::Simulator()
    : stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

// The threads wait on stopFd_, so it is closed only after stop() has joined them.
Simulator::~Simulator()
{
    stop();
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

// `blockSize` counts only on the call that makes the controller. Each is held by pointer, so the
// reference stays good while others are added.
Controller& Simulator::controller(uint8_t net, int blockSize)
{
    std::lock_guard lock(mutex_);
    auto& c = controllers_[net];
    if (!c)
        c = std::make_unique<Controller>(net, blockSize);
    return *c;
}

Controller* Simulator::find(uint8_t net)
{
    std::lock_guard lock(mutex_);
    auto it = controllers_.find(net);
    return it == controllers_.end() ? nullptr : it->second.get();
}

void Simulator::stop()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    // The endpoints are moved out and the lock let go before the joins: a thread may be in find(),
    // which needs the same mutex, and would never end. A second stop() finds the list empty.
    std::vector<std::unique_ptr<Endpoint>> eps;
    {
        std::lock_guard lock(mutex_);
        eps.swap(endpoints_);
    }
    for (auto& ep : eps) {
        if (ep->thread.joinable())
            ep->thread.join();
        // Closed after the join, so no thread waits on a descriptor number that something else has
        // since been given.
        if (ep->fd >= 0)
            ::close(ep->fd);
    }
}

uint16_t Simulator::serveTcp(uint8_t net, uint16_t port, const std::string& host, std::string* error)
{
    // Makes the controller before the thread starts, so that find() in runTcp does not return
    // null.
    controller(net);
    auto fail = [&](const std::string& what, int fd) -> uint16_t {
        // The error text is made before close(), which may change errno.
        if (error)
            *error = what + ": " + ErrnoText(errno);
        if (fd >= 0)
            ::close(fd);
        return 0;
    };
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
        // inet_pton returns 0 for a malformed address and leaves errno alone, so a fitting one is
        // set for the message.
        errno = EINVAL;
        return fail("address " + host, -1);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail("socket", fd);
    // Lets a port be bound again while old connections on it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return fail("bind " + host + ":" + std::to_string(port), fd);
    if (::listen(fd, 8) != 0)
        return fail("listen", fd);
    // For port 0 the system chooses one, so the port to return is read back from the socket.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);

    auto ep = std::make_unique<Endpoint>();
    ep->fd = fd;
    ep->net = net;
    Endpoint* raw = ep.get();
    // Held until the thread is stored: otherwise stop() could take the endpoint in between and
    // find no thread to join. The new thread's find() waits for this lock too.
    std::lock_guard lock(mutex_);
    endpoints_.push_back(std::move(ep));
    raw->thread = std::thread([this, raw] { runTcp(raw); });
    return ntohs(sa.sin_port);
}

// Returns the path the PC side opens, or an empty string on failure. One line serves all
// controllers, picked by address.
std::string Simulator::servePty(std::string* error)
{
    // The simulator keeps no slave open: a PC side that opens the line for
    // itself alone (exclusive mode) must find it free on every try.
    const PtyMaster pty = OpenRawPtyMaster(error);
    if (pty.fd < 0)
        return {};
    const int master = pty.fd;
    const std::string name = pty.slavePath;

    auto ep = std::make_unique<Endpoint>();
    ep->fd = master;
    Endpoint* raw = ep.get();
    std::lock_guard lock(mutex_);
    endpoints_.push_back(std::move(ep));
    raw->thread = std::thread([this, raw] { runPty(raw); });
    return name;
}

void Simulator::runTcp(Endpoint* ep)
{
    Controller* ctl = find(ep->net);
    for (;;) {
        if (WaitReadable(ep->fd, stopFd_, -1) < 0)
            return;
        const int c = ::accept4(ep->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        // Paced bytes and short runs go out as they are written, instead of being gathered into
        // larger packets.
        const int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // One connection at a time, as a converter's serial side allows.
        for (;;) {
            uint8_t h[kHeaderBytes];
            // An incomplete header closes the connection; unlike the pseudo-terminal path, this
            // one does not look for a new start in the stream.
            if (readFull(c, stopFd_, h, kHeaderBytes, -1, kSerialGapMs) != kHeaderBytes)
                break;
            const HeaderSeen seen = decodeHeader(ctl->net(), h, true);
            // Noted before any fault or hold, so a test sees the header of a request that gets no
            // answer, or of a write it has yet to release.
            ctl->noteHeader(seen);
            const Controller::Turn turn = ctl->takeTurn();
            if (turn.fault == Fault::Silence)
                continue;
            if (turn.fault == Fault::Late && !Pause(stopFd_, turn.lateMs))
                break;
            if (seen.cmd == kWrite && !WaitForRelease(*ctl, stopFd_))
                break;
            std::vector<uint8_t> out;
            if (turn.form != AnswerForm::None)
                out.push_back(answerByte(turn.form, h));
            if (seen.cmd == kRead) {
                const auto data = ctl->readMemory(seen.block, seen.offset, seen.length);
                const size_t n = turn.fault == Fault::ShortData ? data.size() / 2 : data.size();
                const size_t head = out.size(); // the answer byte
                out.insert(out.end(), data.begin(), data.begin() + std::ptrdiff_t(n));
                // The data in runs, a pause before each but the first.
                const size_t runs = size_t(turn.pauses) + 1;
                bool sent = true;
                size_t from = 0;
                for (size_t r = 1; r <= runs && sent; ++r) {
                    // With an answer byte, 300 data bytes and 2 pauses the runs end at 101, 201
                    // and 301, so the answer byte goes with the first. With more runs than bytes
                    // some are empty: nothing is sent, but their pause is still kept.
                    const size_t to = r == runs ? out.size() : head + n * r / runs;
                    if (r > 1 && !Pause(stopFd_, turn.pauseMs))
                        sent = false;
                    else if (to > from)
                        sent = writeAtLineRate(c, stopFd_, out.data() + from, to - from, turn.lineRate);
                    from = std::max(from, to);
                }
                if (!sent)
                    break;
                // A read cut short by the fault does not count as served.
                if (n == data.size())
                    ctl->noteServed();
            } else {
                if (!writeAtLineRate(c, stopFd_, out.data(), out.size(), turn.lineRate))
                    break;
                std::vector<uint8_t> data(static_cast<size_t>(seen.length));
                const int got = readFull(c, stopFd_, data.data(), seen.length, kSerialGapMs * 5, kSerialGapMs * 5);
                // Incomplete data leave the memory and the record of writes untouched.
                if (got != seen.length)
                    break;
                ctl->writeMemory(seen.block, seen.offset, data.data(), seen.length);
                ctl->noteServed();
            }
        }
        ::close(c);
    }
}

void Simulator::runPty(Endpoint* ep)
{
    const int fd = ep->fd;
    for (;;) {
        // Waiting for an address: without a ninth bit on a pseudo-terminal,
        // the protocol state tells the address byte from the rest.
        uint8_t address = 0;
        const int r = readFull(fd, stopFd_, &address, 1, -1, 0);
        if (r < 0) {
            // The pause keeps the loop from spinning while no slave is open; it is also where a
            // stop ends the thread.
            if (!Pause(stopFd_, 10)) // the PC side is closed; look again
                return;
            continue;
        }
        if (r == 0)
            continue;
        // A byte that names no controller gets no echo, and the next byte is tried as an address.
        Controller* ctl = find(address);
        if (!ctl)
            continue;
        // Taken at the address byte, so a counted fault is used up even if no header follows.
        const Controller::Turn turn = ctl->takeTurn();
        if (turn.fault == Fault::Silence)
            continue;
        const uint8_t echo = turn.fault == Fault::WrongEcho ? uint8_t(address ^ 0x01) : address;
        if (!WriteAll(fd, &echo, 1) || turn.fault == Fault::WrongEcho)
            continue;

        uint8_t h[kHeaderBytes];
        // After a broken header the next byte is taken as an address again, which is how the two
        // sides get back in step.
        if (readFull(fd, stopFd_, h, kHeaderBytes, kSerialGapMs, kSerialGapMs) != kHeaderBytes)
            continue;
        const HeaderSeen seen = decodeHeader(address, h, false);
        ctl->noteHeader(seen);
        if (turn.fault == Fault::Late) {
            // A PC that gave up starts again with a new address byte: a
            // controller that sees one drops the late answer.
            const int w = WaitReadable(fd, stopFd_, turn.lateMs);
            if (w < 0)
                return;
            // The byte is left unread, so the next round takes it as the address.
            if (w > 0)
                continue;
        }
        if (seen.cmd == kWrite && !WaitForRelease(*ctl, stopFd_))
            return;
        std::vector<uint8_t> out;
        if (turn.form != AnswerForm::None)
            out.push_back(answerByte(turn.form, h));
        const bool trailing = hasTrailingSum(turn.form);
        if (seen.cmd == kRead) {
            const auto data = ctl->readMemory(seen.block, seen.offset, seen.length);
            if (turn.fault == Fault::ShortData) {
                out.insert(out.end(), data.begin(), data.begin() + long(data.size() / 2));
                WriteAll(fd, out.data(), out.size());
                continue;
            }
            out.insert(out.end(), data.begin(), data.end());
            // The sum covers the data without the answer byte: 0x10 and 0x20 give 0x30, or 0x31
            // with the checksum fault.
            if (trailing)
                out.push_back(uint8_t(Sum(data.data(), data.size()) + (turn.fault == Fault::BadChecksum ? 1 : 0)));
            if (WriteAll(fd, out.data(), out.size()))
                ctl->noteServed();
            continue;
        }
        // A write: the answer, then the PC's data (with the balancing byte in
        // the sum form), then the trailing sum over what came.
        if (!out.empty() && !WriteAll(fd, out.data(), out.size()))
            continue;
        const int expected = seen.length + (turn.form == AnswerForm::Sum ? 1 : 0);
        std::vector<uint8_t> data(static_cast<size_t>(expected));
        if (readFull(fd, stopFd_, data.data(), expected, kSerialGapMs, kSerialGapMs) != expected)
            continue;
        // Only `seen.length` bytes are stored: the balancing byte stays out of the memory, though
        // the trailing sum below includes it.
        ctl->writeMemory(seen.block, seen.offset, data.data(), seen.length);
        if (trailing) {
            const uint8_t t = uint8_t(Sum(data.data(), data.size()) + (turn.fault == Fault::BadChecksum ? 1 : 0));
            WriteAll(fd, &t, 1);
        }
        ctl->noteServed();
    }
}

} // namespace vz::ctlsim
