#pragma once
// A small simulator of RS485 input and output modules on the far end of a
// pseudo-terminal. Each module answers to its address byte: it echoes the
// address, acknowledges the header with its sum, then takes a written frame
// (answering 0x37 when data and trailer sum to 0x37) or sends the asked
// frame followed by its sum. Faults can be switched on per module.
// Values are given by descriptor position, or by channel: a module with
// channel values answers each position with the value of the channel its
// last written descriptor names there, as a real module does. The tests of
// the module link and the demonstration both serve modules with it.
#include "platform/serial/pty.h"

#include <QByteArray>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::modsim {

enum class SimFault { None, BadHeader, NoFinal, BadChecksum };

struct SimModule {
    std::string type = "IO";
    std::string version = "1.0";
    std::vector<int16_t> values;        // input values by descriptor position
    SimFault fault = SimFault::None;
    std::map<int, QByteArray> written;  // last frame written, by kind
    std::map<int, int> writes;          // frames written, by kind
    std::map<int, int> reads;           // frames read, by kind
};

class ModuleSim {
public:
    ModuleSim()
    {
        std::string error;
        pty_ = OpenRawPtyMaster(&error);
        if (pty_.fd >= 0)
            thread_ = std::thread([this] { Run(); });
    }
    ~ModuleSim()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (pty_.fd >= 0)
            ::close(pty_.fd);
    }
    bool Ok() const { return pty_.fd >= 0; }
    const std::string& Device() const { return pty_.slavePath; }

    // Adds (or replaces) the module answering to address byte `addr`.
    void Add(int addr, SimModule m = {})
    {
        std::lock_guard lock(lock_);
        modules_[addr] = std::move(m);
    }
    void Remove(int addr)
    {
        std::lock_guard lock(lock_);
        modules_.erase(addr);
    }
    SimModule Module(int addr)
    {
        std::lock_guard lock(lock_);
        return modules_[addr];
    }
    template <class F>
    void Edit(int addr, F f)
    {
        std::lock_guard lock(lock_);
        f(modules_[addr]);
    }
    // The value module `addr` sends for `channel` (1..32), wherever the
    // descriptors put that channel; a channel not given sends 0.
    void SetChannelValue(int addr, int channel, int16_t value)
    {
        std::lock_guard lock(lock_);
        channelValues_[addr][channel] = value;
    }
    // The next answer of module `addr` comes `ms` late, as a busy module's
    // does.
    void StallOnce(int addr, int ms)
    {
        std::lock_guard lock(lock_);
        stalls_[addr] = ms;
    }
    // Bytes received in all.
    int BytesSeen() const { return bytesSeen_; }

private:
    // The longest pause inside a part the master sends in one piece.
    static constexpr int kPartGapMs = 200;
    // The longest frame a module exchanges (36 channel descriptors).
    static constexpr int kMaxFrame = 12 * 36;
    // Reads up to `n` bytes: the first within `firstMs`, each later one
    // within `gapMs` of the one before. Returns the bytes read.
    int ReadUpTo(uint8_t* buf, int n, int firstMs, int gapMs)
    {
        int got = 0;
        while (got < n && !stop_) {
            pollfd p{pty_.fd, POLLIN, 0};
            const int r = ::poll(&p, 1, got == 0 ? firstMs : gapMs);
            if (r <= 0)
                return got;
            const ssize_t k = ::read(pty_.fd, buf + got, size_t(n - got));
            if (k <= 0) {
                // No port has the line open: the master reads nothing
                // until one does, so wait a little rather than spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return got;
            }
            got += int(k);
            bytesSeen_ += int(k);
        }
        return got;
    }
    // Reads the `n` bytes of a part the master sends in one piece (a
    // header, a frame) once the first has come: what stops short of it was
    // no such part but the master's next address byte, given up on this
    // exchange (an answer of ours came too late for it). That byte, the last
    // read, goes to `next`.
    bool ReadPart(uint8_t* buf, int n, int firstMs, int* next)
    {
        const int got = ReadUpTo(buf, n, firstMs, kPartGapMs);
        if (got == n)
            return true;
        if (got > 0)
            *next = buf[got - 1];
        return false;
    }
    void Send(const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t k = ::write(pty_.fd, bytes.constData() + sent, size_t(bytes.size() - sent));
            if (k <= 0)
                return;
            sent += k;
        }
    }
    static uint8_t Sum(const uint8_t* d, int n)
    {
        uint8_t s = 0;
        for (int i = 0; i < n; ++i)
            s = uint8_t(s + d[i]);
        return s;
    }

    void Run()
    {
        // An address byte read as part of an exchange it did not belong to.
        int next = -1;
        while (!stop_) {
            uint8_t addr = 0;
            if (next >= 0) {
                addr = uint8_t(next);
                next = -1;
            } else if (ReadUpTo(&addr, 1, 50, 0) != 1) {
                continue;
            }
            SimModule m;
            int stall = 0;
            {
                std::lock_guard lock(lock_);
                auto it = modules_.find(addr);
                if (it == modules_.end())
                    continue; // nobody answers
                m = it->second;
                if (auto s = stalls_.find(addr); s != stalls_.end()) {
                    stall = s->second;
                    stalls_.erase(s);
                }
            }
            if (stall > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(stall));
            Send(QByteArray(1, char(addr)));
            uint8_t h[5];
            if (!ReadPart(h, 5, 1000, &next))
                continue;
            const int len = h[2] | h[3] << 8;
            // No frame is that long: these were address bytes.
            if (len > kMaxFrame) {
                next = h[4];
                continue;
            }
            const uint8_t hs = Sum(h, 5);
            Send(QByteArray(1, char(m.fault == SimFault::BadHeader ? uint8_t(hs + 1) : hs)));
            if (m.fault == SimFault::BadHeader)
                continue;
            const int kind = h[4];
            if ((kind & 0xF0) == 0xA0) {
                std::vector<uint8_t> data(size_t(len) + 1);
                if (!ReadPart(data.data(), len + 1, 2000, &next))
                    continue;
                const bool good = Sum(data.data(), len + 1) == 0x37;
                {
                    std::lock_guard lock(lock_);
                    SimModule& live = modules_[addr];
                    live.written[kind] = QByteArray(reinterpret_cast<const char*>(data.data()), len);
                    ++live.writes[kind];
                }
                if (m.fault == SimFault::NoFinal)
                    continue;
                const uint8_t answer = good && m.fault != SimFault::BadChecksum ? 0x37 : 0x00;
                Send(QByteArray(1, char(answer)));
            } else {
                QByteArray out(len, '\0');
                std::map<int, int16_t> byChannel;
                {
                    std::lock_guard lock(lock_);
                    if (auto it = channelValues_.find(addr); it != channelValues_.end())
                        byChannel = it->second;
                }
                if (kind == 0x50 && !byChannel.empty()) {
                    // Descriptors are 12 bytes each, the channel in the second.
                    const QByteArray d = m.written[0xA2];
                    for (qsizetype k = 0; 12 * k + 1 < d.size(); ++k) {
                        const qsizetype pos = 2 + 2 * k;
                        const auto it = byChannel.find(uint8_t(d[12 * k + 1]));
                        const int16_t v = it == byChannel.end() ? int16_t(0) : it->second;
                        if (pos + 1 < out.size()) {
                            out[pos] = char(uint16_t(v) & 0xFF);
                            out[pos + 1] = char(uint16_t(v) >> 8);
                        }
                    }
                } else if (kind == 0x50) {
                    for (size_t k = 0; k < m.values.size(); ++k) {
                        const qsizetype pos = qsizetype(2 + 2 * k);
                        if (pos + 1 < out.size()) {
                            out[pos] = char(uint16_t(m.values[k]) & 0xFF);
                            out[pos + 1] = char(uint16_t(m.values[k]) >> 8);
                        }
                    }
                } else if (kind == 0x51 && len >= 40) {
                    for (size_t i = 0; i < m.type.size() && i < 9; ++i)
                        out[qsizetype(10 + i)] = m.type[i];
                    for (size_t i = 0; i < m.version.size() && i < 19; ++i)
                        out[qsizetype(20 + i)] = m.version[i];
                }
                {
                    std::lock_guard lock(lock_);
                    ++modules_[addr].reads[kind];
                }
                if (m.fault == SimFault::NoFinal) {
                    Send(out);
                    continue;
                }
                uint8_t s = Sum(reinterpret_cast<const uint8_t*>(out.constData()), int(len));
                if (m.fault == SimFault::BadChecksum)
                    s = uint8_t(s + 1);
                out.append(char(s));
                Send(out);
            }
        }
    }

    PtyMaster pty_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> bytesSeen_{0};
    std::mutex lock_;
    std::map<int, SimModule> modules_;
    std::map<int, std::map<int, int16_t>> channelValues_;
    std::map<int, int> stalls_; // ms, by address
};

} // namespace vz::modsim
