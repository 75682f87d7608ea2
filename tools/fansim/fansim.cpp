/*
 * Answers Modbus RTU requests on a pseudo-terminal. Bus::open starts one thread, Bus::run, which
 * gathers a request, puts it on record, checks its CRC, finds the fan by its address and writes
 * back the bytes Fan::serve built. Before serving it asks Fan::takeTurn for the fault of this
 * request, which can suppress, bend or delay the reply. Bus and Fan each guard their state with a
 * mutex of their own; the bus lock is taken first and a fan's inside it, so a fan must not call
 * back into its bus. Bus::stop signals an eventfd that the waits in run watch, then joins the
 * thread.
 */
#include "tools/fansim/fansim.h"

#include "platform/serial/pty.h"
#include "tools/simio/sim_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vz::fansim {

namespace {

using simio::ErrnoText;
using simio::Pause;
using simio::WaitReadable;
using simio::WriteAll;

// Always five bytes: address, function with its top bit set, code and CRC. A refused function 4
// thus comes back as 0x84.
std::vector<uint8_t> exceptionReply(uint8_t address, uint8_t function, uint8_t code)
{
    std::vector<uint8_t> r{address, uint8_t(function | 0x80), code};
    AppendCrc(r);
    return r;
}

}  // namespace

// ParseFault searches these names, so changing one changes what fansim takes on its command line.
const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "none";
    case Fault::Silence: return "silence";
    case Fault::BadCrc: return "badcrc";
    case Fault::Exception: return "exception";
    case Fault::Short: return "short";
    case Fault::Late: return "late";
    case Fault::OtherAddress: return "otheraddress";
    case Fault::Stale: return "stale";
    }
    return "?";
}

// Takes the exact lower-case name only; on an unknown one *fault keeps its value.
bool ParseFault(const std::string& text, Fault* fault)
{
    for (Fault f : kAllFaults) {
        if (text == FaultName(f)) {
            *fault = f;
            return true;
        }
    }
    return false;
}

// Works low bit first, hence the right shift and the mirrored polynomial 0xA001. The bytes 01 03
// 00 00 00 01 give 0x0A84; no bytes at all give the start value 0xFFFF.
uint16_t Crc16(const uint8_t* data, size_t count)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The CRC covers all that is in the frame, so call this once, after the last data byte. 0x0A84 is
// appended as 84 0A.
void AppendCrc(std::vector<uint8_t>& frame)
{
    const uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
}

// ---- Fan ----

Fan::Fan(uint8_t address) : address_(address)
{
    // The keys also say which registers exist: serve refuses the others. kRegAddress starts equal
    // to address_, but the two differ between a write to that register and the command that takes
    // it.
    regs_ = {
        {kRegCommand, 0},     {kRegKeepPwm, 0},     {kRegSpeed, 0},
        {kRegMotorStatus, 0}, {kRegWarning, 0},     {kRegModuleTemp, 35},
        {kRegMotorTemp, 40},  {kRegElectrTemp, 45}, {kRegPwmLevel, 0},
        {kRegAddress, address},
    };
}

uint8_t Fan::address() const
{
    std::lock_guard lock(mutex_);
    return address_;
}

// An unknown register reads as 0 here, like one that holds 0; hasReg tells them apart.
uint16_t Fan::reg(uint16_t r) const
{
    std::lock_guard lock(mutex_);
    const auto it = regs_.find(r);
    return it == regs_.end() ? 0 : it->second;
}

// Creates the register if it is new, and serve then answers for it. Unlike a write from the wire,
// this neither moves the PWM level nor records a task nor changes the address.
void Fan::setReg(uint16_t r, uint16_t value)
{
    std::lock_guard lock(mutex_);
    regs_[r] = value;
}

bool Fan::hasReg(uint16_t r) const
{
    std::lock_guard lock(mutex_);
    return regs_.count(r) != 0;
}

// Counts from the next write of the PWM task; the present level stays.
void Fan::setLevelShortfall(uint16_t units)
{
    std::lock_guard lock(mutex_);
    shortfall_ = units;
}

void Fan::setFault(Fault fault, int count, int lateMs)
{
    std::lock_guard lock(mutex_);
    fault_ = fault;
    faultCount_ = count;
    lateMs_ = lateMs;
}

std::vector<uint16_t> Fan::taskWrites() const
{
    std::lock_guard lock(mutex_);
    return taskWrites_;
}

// Uses up one count of the fault. With a count of 1 this request gets the fault and the next one
// none; a negative count is never lowered, so that fault lasts until setFault replaces it.
Fan::Turn Fan::takeTurn()
{
    std::lock_guard lock(mutex_);
    Turn t;
    if (fault_ == Fault::None || faultCount_ == 0)
        return t;
    t.fault = fault_;
    t.lateMs = lateMs_;
    if (faultCount_ > 0 && --faultCount_ == 0)
        fault_ = Fault::None;
    return t;
}

// Needs at least two bytes; run passes on only frames of four or more whose CRC holds.
std::vector<uint8_t> Fan::serve(const uint8_t* request, size_t size)
{
    ++requests_;
    std::lock_guard lock(mutex_);
    const uint8_t fn = request[1];
    if ((fn == 3 || fn == 4) && size == 8) {
        const uint16_t start = uint16_t((request[2] << 8) | request[3]);
        const uint16_t count = uint16_t((request[4] << 8) | request[5]);
        // 125 registers make 250 data bytes, the most Modbus allows in one read; exception code 3
        // stands for an illegal value.
        if (count < 1 || count > 125)
            return exceptionReply(request[0], fn, 3);
        std::vector<uint8_t> r{request[0], fn, uint8_t(count * 2)};
        for (uint16_t i = 0; i < count; ++i) {
            // One missing register refuses the whole read. From 0xD010 three registers can be read
            // at the start, but four would reach 0xD013, which the fan does not have.
            const auto it = regs_.find(uint16_t(start + i));
            if (it == regs_.end())
                return exceptionReply(request[0], fn, kIllegalAddress);
            r.push_back(uint8_t(it->second >> 8));
            r.push_back(uint8_t(it->second & 0xFF));
        }
        AppendCrc(r);
        return r;
    }
    if (fn == 6 && size == 8) {
        const uint16_t reg = uint16_t((request[2] << 8) | request[3]);
        const uint16_t value = uint16_t((request[4] << 8) | request[5]);
        if (!regs_.count(reg))
            return exceptionReply(request[0], fn, kIllegalAddress);
        regs_[reg] = value;
        if (reg == kRegKeepPwm) {
            taskWrites_.push_back(value);
            // A task smaller than the shortfall gives level 0; a plain subtraction would wrap to a
            // level near 65535.
            regs_[kRegPwmLevel] = value > shortfall_ ? uint16_t(value - shortfall_) : 0;
        }
        // The echo goes out from the address the request named; the new
        // address counts from the next request.
        if (reg == kRegCommand && value == 7 && regs_[kRegAddress] >= 1 && regs_[kRegAddress] <= 247)
            address_ = uint8_t(regs_[kRegAddress]);
        return std::vector<uint8_t>(request, request + size);
    }
    return exceptionReply(request[0], fn, kIllegalFunction);
}

// ---- Bus ----

Bus::Bus() : stopFd_(::eventfd(0, EFD_CLOEXEC)) {}

// The thread must be joined before stopFd_ is closed, as run still waits on it.
Bus::~Bus()
{
    stop();
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

// The reference stays good when more fans are added: the vector moves its pointers, not the fans.
Fan& Bus::addFan(uint8_t address)
{
    std::lock_guard lock(mutex_);
    for (auto& f : fans_)
        if (f->address() == address)
            return *f;
    fans_.push_back(std::make_unique<Fan>(address));
    return *fans_.back();
}

// Asks each fan for its address as it is now. If two fans have come to share one, the fan added
// first answers.
Fan* Bus::find(uint8_t address)
{
    std::lock_guard lock(mutex_);
    for (auto& f : fans_)
        if (f->address() == address)
            return f.get();
    return nullptr;
}

std::vector<std::vector<uint8_t>> Bus::frames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

size_t Bus::frameCount() const
{
    std::lock_guard lock(mutex_);
    return frames_.size();
}

void Bus::clearFrames()
{
    std::lock_guard lock(mutex_);
    frames_.clear();
}

std::string Bus::open(std::string* error)
{
    if (stopFd_ < 0) {
        if (error)
            *error = "eventfd: " + ErrnoText(errno);
        return {};
    }
    // No slave stays open here: the PC side opens the line for itself alone.
    const PtyMaster pty = OpenRawPtyMaster(error);
    if (pty.fd < 0)
        return {};
    const int master = pty.fd;
    const std::string name = pty.slavePath;
    master_ = master;
    // run reads master_ as it starts, so it is set before. Open a bus once: assigning to a thread
    // that is still joinable ends the program.
    thread_ = std::thread([this] { run(); });
    return name;
}

// The order matters: signal, join, then close, so that run never uses a closed descriptor. A
// second call does no harm, and the destructor makes one.
void Bus::stop()
{
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(stopFd_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void Bus::run()
{
    const int fd = master_;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> stale;  // a reply held back for the next request
    for (;;) {
        // The first byte of a request: wait for it without limit.
        frame.clear();
        const int w = WaitReadable(fd, stopFd_, -1);
        if (w < 0)
            return;
        uint8_t byte = 0;
        const ssize_t r = w == 1 ? ::read(fd, &byte, 1) : -1;
        if (r != 1) {
            // The PC side has no open line (EIO on the master): look again.
            if (!Pause(stopFd_, 5))
                return;
            continue;
        }
        frame.push_back(byte);
        // Then the rest: the function tells the length of the requests a
        // fan knows; anything else ends at the first gap.
        size_t want = 0;
        for (;;) {
            if (want && frame.size() >= want)
                break;
            const int g = WaitReadable(fd, stopFd_, kGapMs);
            if (g < 0)
                return;
            if (g != 1)
                break;
            uint8_t buf[64];
            // Once the length is known, no byte beyond it is read, so the next request stays in
            // the terminal.
            const size_t room = want ? want - frame.size() : sizeof buf;
            const ssize_t n = ::read(fd, buf, std::min(room, sizeof buf));
            if (n <= 0)
                break;
            frame.insert(frame.end(), buf, buf + n);
            if (frame.size() >= 2 && !want) {
                const uint8_t fn = frame[1];
                want = (fn == 3 || fn == 4 || fn == 6) ? 8 : 0;
            }
        }
        {
            // Recorded before the CRC check, so damaged requests count too, and before the reply,
            // so whoever has read the reply finds its request here.
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
        }
        // Any next frame lets the held reply out, even a damaged one or one for another fan.
        if (!stale.empty()) {
            WriteAll(fd, stale.data(), stale.size());
            stale.clear();
        }
        // The size is checked first, as size() - 2 would wrap on a one-byte frame. Four bytes are
        // the least: address, function and CRC.
        if (frame.size() < 4 || Crc16(frame.data(), frame.size() - 2) !=
                                     uint16_t(frame[frame.size() - 2] | (frame[frame.size() - 1] << 8)))
            continue;  // a damaged request gets no reply
        if (frame[0] == 0) {
            // Broadcast: every fan does it, none answers.
            std::vector<Fan*> all;
            {
                // The lock covers just the copying of the pointers; they stay valid because fans
                // are never removed while the bus runs.
                std::lock_guard lock(mutex_);
                for (auto& f : fans_)
                    all.push_back(f.get());
            }
            // takeTurn is not asked, so a broadcast uses up no counted fault and is carried out in
            // spite of one.
            if (frame[1] == 6)
                for (Fan* f : all)
                    f->serve(frame.data(), frame.size());
            continue;
        }
        Fan* fan = find(frame[0]);
        if (!fan)
            continue;
        const Fan::Turn turn = fan->takeTurn();
        // The request is not served either, so a write met by silence changes no register.
        if (turn.fault == Fault::Silence)
            continue;
        // A refused request changes nothing in the fan.
        std::vector<uint8_t> reply = turn.fault == Fault::Exception
                                         ? exceptionReply(frame[0], frame[1], kIllegalAddress)
                                         : fan->serve(frame.data(), frame.size());
        if (turn.fault == Fault::BadCrc) {
            // Adding one always changes the byte, since 0xFF becomes 0.
            reply.back() = uint8_t(reply.back() + 1);
        } else if (turn.fault == Fault::Short) {
            reply.resize(reply.size() - 2);
        } else if (turn.fault == Fault::OtherAddress) {
            reply.resize(reply.size() - 2);
            // Stays within 1..247 and never gives the same address: 1 becomes 2, and 247 becomes
            // 1.
            reply[0] = uint8_t(reply[0] % 247 + 1);
            AppendCrc(reply);
        } else if (turn.fault == Fault::Stale) {
            // The fan has already carried out the request; only its reply is held back.
            stale = reply;
            continue;
        } else if (turn.fault == Fault::Late) {
            // A PC that gave up sends its next request: a fan that hears
            // one drops its late reply.
            const int l = WaitReadable(fd, stopFd_, turn.lateMs);
            if (l < 0)
                return;
            // The new request is left unread for the top of the loop. A write whose reply is
            // dropped here has still taken effect.
            if (l == 1)
                continue;
        }
        WriteAll(fd, reply.data(), reply.size());
    }
}

}  // namespace vz::fansim
