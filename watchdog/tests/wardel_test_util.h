#pragma once
// Helpers of Wardel's tests.
#include "testsupport/test_util.h"
#include "watchdog/hid.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>

namespace vz::wardel::test {

using vz::testsupport::PrivatePresence;

// Runs the event loop until `done` holds; false when it does not within
// `limitMs`.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    return vz::testsupport::WaitUntil(done, limitMs);
}

// What a fake device was given and what it will hand out.
struct FakeDeviceState {
    // Guards the queues, open and opens. The two atomics do without it, because they are counted
    // before the lock is taken.
    std::mutex m;
    std::condition_variable cv;
    std::deque<QByteArray> reports;  // input reports still to come
    std::vector<QByteArray> writes;  // output reports sent to it
    int outputLength = 9;
    bool open = false;
    int opens = 0;
    // Calls inside the device now, and how often two were inside at once.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};

    void Push(const QByteArray& report)
    {
        {
            std::lock_guard lock(m);
            reports.push_back(report);
        }
        // Notified after the lock is released, so a woken Read finds the mutex free.
        cv.notify_all();
    }
    // Returns a copy, so the caller can go through it while another thread goes on writing.
    std::vector<QByteArray> Writes()
    {
        std::lock_guard lock(m);
        return writes;
    }
    // True once Read has taken the last report, which may be before the receiver has handled it.
    bool Drained()
    {
        std::lock_guard lock(m);
        return reports.empty();
    }
};

class FakeDevice final : public HidDevice {
public:
    explicit FakeDevice(std::shared_ptr<FakeDeviceState> s) : s_(std::move(s))
    {
        std::lock_guard lock(s_->m);
        s_->open = true;
        ++s_->opens;
    }
    ~FakeDevice() override
    {
        std::lock_guard lock(s_->m);
        s_->open = false;
    }
    int OutputReportLength() const override { return s_->outputLength; }
    bool Write(const QByteArray& report) override
    {
        // Counted before locking: the mutex lets in one call at a time, so behind it no overlap
        // would ever be seen.
        Inside in(*s_);
        std::lock_guard lock(s_->m);
        s_->writes.push_back(report);
        return true;
    }
    int Read(uint8_t* buffer, int size, int timeoutMs) override
    {
        Inside in(*s_);
        std::unique_lock lock(s_->m);
        // The wait gives up the mutex, so Push and Write can go on, but the call still counts as
        // inside: a Write during a waiting Read is an overlap. A timeout returns 0.
        if (!s_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !s_->reports.empty(); }))
            return 0;
        const QByteArray r = s_->reports.front();
        s_->reports.pop_front();
        // The whole report has left the queue, so what does not fit is lost: a 9-byte report read
        // with size 8 gives 8 bytes.
        const int n = std::min<int>(size, int(r.size()));
        std::memcpy(buffer, r.constData(), size_t(n));
        return n;
    }

private:
    struct Inside {
        explicit Inside(FakeDeviceState& s) : s_(s)
        {
            // fetch_add returns the count before the call: 0 for a lone caller, 1 for a second
            // one, which adds an overlap.
            if (s_.inside.fetch_add(1) > 0)
                ++s_.overlaps;
        }
        ~Inside() { --s_.inside; }
        FakeDeviceState& s_;
    };
    std::shared_ptr<FakeDeviceState> s_;
};

class FakeBackend final : public HidBackend {
public:
    struct Shared {
        std::mutex m;
        std::vector<HidDeviceInfo> devices;
        std::map<QString, std::shared_ptr<FakeDeviceState>> states;
    };
    explicit FakeBackend(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    std::vector<HidDeviceInfo> Enumerate() override
    {
        std::lock_guard lock(s_->m);
        return s_->devices;
    }
    std::unique_ptr<HidDevice> Open(const HidDeviceInfo& info) override
    {
        std::lock_guard lock(s_->m);
        const auto it = s_->states.find(info.path);
        // A device plugged with openable false is listed but has no state, so it ends here like an
        // unknown path.
        if (it == s_->states.end())
            return nullptr;
        return std::make_unique<FakeDevice>(it->second);
    }

private:
    std::shared_ptr<Shared> s_;
};

// A set of fake devices a test plugs and unplugs.
class FakeBus {
public:
    FakeBus() : s_(std::make_shared<FakeBackend::Shared>()) {}
    std::unique_ptr<HidBackend> Backend() { return std::make_unique<FakeBackend>(s_); }
    std::shared_ptr<FakeDeviceState> Plug(const QString& path, uint16_t vid, uint16_t pid, const QString& product,
                                          bool openable = true)
    {
        std::lock_guard lock(s_->m);
        s_->devices.push_back({path, vid, pid, product});
        auto state = std::make_shared<FakeDeviceState>();
        if (openable)
            s_->states[path] = state;
        return state;
    }
    // A device already open keeps its state through its own pointer and goes on working; only the
    // listing and later opens change.
    void Unplug(const QString& path)
    {
        std::lock_guard lock(s_->m);
        std::erase_if(s_->devices, [&](const HidDeviceInfo& d) { return d.path == path; });
        s_->states.erase(path);
    }

private:
    std::shared_ptr<FakeBackend::Shared> s_;
};

}  // namespace vz::wardel::test
