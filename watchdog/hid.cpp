/*
 * Serves one selected HID device at a time: a reader thread takes its input reports and queues
 * them to the controller's thread, while output reports go out through the same lock. Select
 * releases the old device, wraps the newly opened one in the lock and starts the reader; Release
 * joins the reader before the device is destroyed. A generation number travels with each queued
 * report, so a report that outlives its device is dropped. Arrivals and departures are found by
 * comparing sorted path lists, and a separate parser derives the output report length from a
 * report descriptor.
 */
#include "watchdog/hid.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace vz::wardel {

namespace {

constexpr int kReadWaitMs = 100;   // a reader looks at its stop flag this often
constexpr int kMaxReportBytes = 65;

// The selected device with one lock around it: the reader thread's reads
// and the main thread's output reports never use the device at the same
// time (hidapi does not promise that one device may be used from two
// threads). A waiting writer goes before the reader's next read, so an
// output report waits at most one read's wait.
class LockedDevice final : public HidDevice {
public:
    explicit LockedDevice(std::unique_ptr<HidDevice> device) : device_(std::move(device)) {}

    int OutputReportLength() const override { return device_->OutputReportLength(); }
    bool Write(const QByteArray& report) override
    {
        Hold hold(*this, true);
        return device_->Write(report);
    }
    int Read(uint8_t* buffer, int size, int timeoutMs) override
    {
        Hold hold(*this, false);
        return device_->Read(buffer, size, timeoutMs);
    }

private:
    class Hold {
    public:
        Hold(LockedDevice& d, bool writer) : d_(d)
        {
            std::unique_lock lock(d_.m_);
            if (writer)
                ++d_.writersWaiting_;
            // A writer waits only for a free device, a reader also until no writer is queued. The
            // reader asks again right after each read, so without the count it could keep getting
            // in ahead of a pending output report.
            d_.cv_.wait(lock, [&] { return !d_.busy_ && (writer || d_.writersWaiting_ == 0); });
            if (writer)
                --d_.writersWaiting_;
            d_.busy_ = true;
        }
        ~Hold()
        {
            {
                std::lock_guard lock(d_.m_);
                d_.busy_ = false;
            }
            // Wakes all waiters: if a single wake-up went to the reader while a writer is queued,
            // the reader would go back to sleep and the writer would not be woken.
            d_.cv_.notify_all();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        LockedDevice& d_;
    };

    std::unique_ptr<HidDevice> device_;
    std::mutex m_;
    std::condition_variable cv_;
    bool busy_ = false;
    int writersWaiting_ = 0;
};

}  // namespace

int OutputReportLengthFromDescriptor(const uint8_t* d, size_t size)
{
    struct Globals {
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint32_t reportId = 0;
    };
    Globals g;
    std::vector<Globals> stack;
    std::map<uint32_t, uint64_t> bits;  // output bits per report id
    size_t i = 0;
    while (i < size) {
        const uint8_t prefix = d[i++];
        if (prefix == 0xFE) {  // long item: size byte, tag byte, data
            if (i + 2 > size)
                return 0;
            const size_t n = d[i];
            i += 2 + n;
            if (i > size)
                return 0;
            continue;
        }
        // Size codes 0 to 2 give the number of data bytes directly, but code 3 means four bytes:
        // prefix 0x77 is followed by a 32-bit value.
        const size_t n = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + n > size)
            return 0;
        uint32_t value = 0;
        for (size_t k = 0; k < n; ++k)
            value |= uint32_t(d[i + k]) << (8 * k);
        i += n;
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 1) {  // global
            switch (tag) {
            case 7: g.reportSize = value; break;
            case 8: g.reportId = value; break;
            case 9: g.reportCount = value; break;
            case 10: stack.push_back(g); break;
            case 11:
                if (stack.empty())
                    return 0;
                g = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        } else if (type == 0 && tag == 9) {  // main: Output
            // Output items with the same report id share one report, so their bits add up: 5
            // fields of 1 bit and 1 of 8 bits make 13. The product is taken in 64 bits because two
            // 32-bit factors can overflow 32.
            bits[g.reportId] += uint64_t(g.reportSize) * g.reportCount;
        }
    }
    uint64_t longest = 0;
    // Rounds each report up to whole bytes, so 13 bits give (13 + 7) / 8 = 2.
    for (const auto& [id, b] : bits)
        longest = std::max(longest, (b + 7) / 8);
    if (bits.empty())
        return 0;
    // Adds the id byte, also for a device without ids, and caps the result at 65536 so that absurd
    // sizes in a descriptor still fit an int.
    return int(std::min<uint64_t>(longest + 1, 1u << 16));
}

HidController::HidController(std::unique_ptr<HidBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend))
{
}

HidController::~HidController() { Release(); }

void HidController::StartWatching(int intervalMs)
{
    if (!watch_) {
        watch_ = new QTimer(this);
        connect(watch_, &QTimer::timeout, this, &HidController::CheckDevices);
    }
    watch_->start(intervalMs);
    QTimer::singleShot(0, this, [this] {
        lastPaths_.clear();
        for (const HidDeviceInfo& d : backend_->Enumerate())
            lastPaths_.push_back(d.path);
        std::sort(lastPaths_.begin(), lastPaths_.end());
        emit DeviceChange();
    });
}

void HidController::CheckDevices()
{
    std::vector<QString> paths;
    for (const HidDeviceInfo& d : backend_->Enumerate())
        paths.push_back(d.path);
    // Sorted, so that the same devices enumerated in another order do not count as a change.
    std::sort(paths.begin(), paths.end());
    if (paths == lastPaths_)
        return;
    // Stored before the signal, so a handler that calls CheckDevices again compares with the new
    // list and does not raise the change twice.
    lastPaths_ = std::move(paths);
    emit DeviceChange();
}

std::vector<HidDeviceInfo> HidController::Enumerate() { return backend_->Enumerate(); }

HidDevice* HidController::Select(const HidDeviceInfo& info)
{
    if (device_ && selectedInfo_ == info)
        return device_.get();
    Release();
    std::unique_ptr<HidDevice> opened = backend_->Open(info);
    if (!opened)
        return nullptr;
    device_ = std::make_unique<LockedDevice>(std::move(opened));
    selectedInfo_ = info;
    // Release has just set the flag; it must be cleared before the thread starts, or ReadLoop
    // would end at its first test.
    stopReader_.store(false);
    const quint64 generation = ++generation_;
    HidDevice* device = device_.get();
    reader_ = std::thread([this, device, generation] { ReadLoop(device, generation); });
    return device;
}

// The order matters: the reader holds a raw pointer to the device, so it is joined before device_
// is reset. The join waits for the read in progress, normally up to kReadWaitMs. With nothing
// selected the call does no harm.
void HidController::Release()
{
    stopReader_.store(true);
    if (reader_.joinable())
        reader_.join();
    ++generation_;  // reports still on their way belong to no device now
    device_.reset();
    selectedInfo_ = {};
}

void HidController::ReadLoop(HidDevice* device, quint64 generation)
{
    uint8_t buffer[kMaxReportBytes];
    while (!stopReader_.load()) {
        const int n = device->Read(buffer, kMaxReportBytes, kReadWaitMs);
        if (n == 0)
            continue;
        if (n < 0) {
            // The generation is compared on the controller's thread, the one that changes it, so
            // it needs no lock. After a failure the reader ends.
            QMetaObject::invokeMethod(this, [this, generation] {
                if (generation == generation_)
                    emit DeviceDataError();
            }, Qt::QueuedConnection);
            return;
        }
        // A deep copy, because the next read overwrites the buffer before the queued call may have
        // run.
        const QByteArray report(reinterpret_cast<const char*>(buffer), n);
        // Queued calls keep their order: reports reach the main thread as
        // they came.
        QMetaObject::invokeMethod(this, [this, generation, report] {
            if (generation == generation_)
                emit DeviceData(report);
        }, Qt::QueuedConnection);
    }
}

}  // namespace vz::wardel
