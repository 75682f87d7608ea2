// The system's HID devices through hidapi (hidraw back end).
#include "watchdog/hid.h"

#include <hidapi.h>

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace vz::wardel {

namespace {

// Bytes of an output report when the descriptor cannot be read: the report
// id byte and the 8 bytes of a low-speed device's interrupt report.
constexpr int kFallbackOutputLength = 9;

// A device may come without a product string; its null pointer becomes an empty QString.
QString FromWide(const wchar_t* s) { return s ? QString::fromWCharArray(s) : QString(); }

// The output report length from the hidraw node's report descriptor.
int OutputLengthOf(const QString& path)
{
    const QString node = QFileInfo(path).fileName();  // "hidrawN"
    // Only a hidraw node has a descriptor under the sysfs path built below; for another kind of
    // path the fallback length is used.
    if (!node.startsWith(QLatin1String("hidraw")))
        return kFallbackOutputLength;
    QFile f(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node));
    if (!f.open(QIODevice::ReadOnly))
        return kFallbackOutputLength;
    const QByteArray d = f.read(4096);
    const int n = OutputReportLengthFromDescriptor(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()));
    // The parser gives 0 both for a damaged descriptor and for one without output reports, so
    // either case ends in the fallback of 9 bytes.
    return n > 0 ? n : kFallbackOutputLength;
}

// Owns the hidapi handle from construction and closes it in the destructor. The output length is
// worked out once, at opening.
class SystemDevice final : public HidDevice {
public:
    SystemDevice(hid_device* dev, int outputLength) : dev_(dev), outputLength_(outputLength) {}
    ~SystemDevice() override { hid_close(dev_); }

    int OutputReportLength() const override { return outputLength_; }
    bool Write(const QByteArray& report) override
    {
        // hid_write returns the bytes written or -1, so a failure and a short write both give
        // false.
        return hid_write(dev_, reinterpret_cast<const unsigned char*>(report.constData()), size_t(report.size())) ==
               report.size();
    }
    int Read(uint8_t* buffer, int size, int timeoutMs) override
    {
        // hidapi's results already follow the HidDevice contract: the byte count, 0 on time-out,
        // -1 on failure.
        return hid_read_timeout(dev_, buffer, size_t(size), timeoutMs);
    }

private:
    hid_device* dev_;
    int outputLength_;
};

class SystemBackend final : public HidBackend {
public:
    SystemBackend()
    {
        // Initialises hidapi once per process, however many backends are made and from whichever
        // thread.
        static std::once_flag once;
        std::call_once(once, [] { hid_init(); });
    }

    std::vector<HidDeviceInfo> Enumerate() override
    {
        std::vector<HidDeviceInfo> list;
        // Zero for vendor and product matches every device. The list belongs to hidapi, so its
        // strings are copied into QStrings before it is freed.
        hid_device_info* all = hid_enumerate(0, 0);
        for (hid_device_info* d = all; d; d = d->next) {
            HidDeviceInfo info;
            info.path = QString::fromLocal8Bit(d->path);
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.product = FromWide(d->product_string);
            list.push_back(info);
        }
        hid_free_enumeration(all);
        return list;
    }

    std::unique_ptr<HidDevice> Open(const HidDeviceInfo& info) override
    {
        hid_device* dev = hid_open_path(info.path.toLocal8Bit().constData());
        if (!dev)
            return nullptr;
        return std::make_unique<SystemDevice>(dev, OutputLengthOf(info.path));
    }
};

}  // namespace

std::unique_ptr<HidBackend> MakeSystemHidBackend() { return std::make_unique<SystemBackend>(); }

}  // namespace vz::wardel
