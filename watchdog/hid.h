#pragma once
// USB HID devices for Wardel: enumeration, one selected device with its
// input reports read in a thread of their own and handed to the main
// thread in arrival order, output reports, and a notice when devices
// arrive or leave. The system side sits behind HidBackend, so tests can
// put recorded reports in its place.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QTimer;

namespace vz::wardel {

struct HidDeviceInfo {
    QString path;  // what the backend opens the device by
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    QString product;
    bool operator==(const HidDeviceInfo&) const = default;
};

class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Bytes of an output report, report id byte included (0: none).
    virtual int OutputReportLength() const = 0;
    // Sends one output report; byte 0 is the report id.
    virtual bool Write(const QByteArray& report) = 0;
    // Waits up to timeoutMs for one input report (a device without report
    // ids gives its bytes without an id byte). The bytes read, 0 on
    // time-out, -1 when the device failed.
    virtual int Read(uint8_t* buffer, int size, int timeoutMs) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // nullptr when the device cannot be opened.
    virtual std::unique_ptr<HidDevice> Open(const HidDeviceInfo& info) = 0;
};

// The system's HID devices (hidapi on hidraw).
std::unique_ptr<HidBackend> MakeSystemHidBackend();

// Bytes of the longest output report a report descriptor declares, report
// id byte included (as the device capabilities count it); 0 when it
// declares none or the descriptor is damaged.
int OutputReportLengthFromDescriptor(const uint8_t* descriptor, size_t size);

class HidController : public QObject {
    Q_OBJECT
public:
    explicit HidController(std::unique_ptr<HidBackend> backend, QObject* parent = nullptr);
    ~HidController() override;

    // Raises DeviceChange once from the event loop, then whenever the set
    // of devices differs from the last look, looking every intervalMs.
    void StartWatching(int intervalMs = 2000);
    // Looks now (DeviceChange when the set changed).
    void CheckDevices();

    std::vector<HidDeviceInfo> Enumerate();
    // Opens the device and reads its input reports until another is
    // selected or Release. The same device selected again stays as it is.
    // nullptr when it cannot be opened. The device given is safe to write
    // to from the controller's thread while the reader reads.
    HidDevice* Select(const HidDeviceInfo& info);
    void Release();
    HidDevice* Selected() const { return device_.get(); }
    const HidDeviceInfo& SelectedInfo() const { return selectedInfo_; }

signals:
    void DeviceChange();
    void DeviceData(const QByteArray& report);
    void DeviceDataError();

private:
    void ReadLoop(HidDevice* device, quint64 generation);

    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<HidDevice> device_;
    HidDeviceInfo selectedInfo_;
    std::thread reader_;
    std::atomic<bool> stopReader_{false};
    quint64 generation_ = 0;
    std::vector<QString> lastPaths_;
    QTimer* watch_ = nullptr;
};

}  // namespace vz::wardel
