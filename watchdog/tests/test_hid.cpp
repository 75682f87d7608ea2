// HID devices: output report lengths from descriptors, and the controller's
// selection, reading thread and device-change notice over fake devices.
#include "watchdog/hid.h"
#include "watchdog/tests/wardel_test_util.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace vz::wardel;
using vz::wardel::test::FakeBus;
using vz::wardel::test::WaitUntil;

namespace {

using Bytes = std::vector<uint8_t>;

int OutputLength(const Bytes& d) { return OutputReportLengthFromDescriptor(d.data(), d.size()); }

// A vendor-defined device: 8-byte input and 8-byte output reports, no ids.
const Bytes kStationDescriptor = {
    0x06, 0x00, 0xFF,  // usage page (vendor)
    0x09, 0x01,        // usage
    0xA1, 0x01,        // collection (application)
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size 8
    0x95, 0x08,        //   report count 8
    0x09, 0x02, 0x81, 0x02,  // input
    0x09, 0x03, 0x91, 0x02,  // output
    0xC0,              // end collection
};

TEST(HidDescriptor, OutputReportLengths)
{
    EXPECT_EQ(OutputLength(kStationDescriptor), 9);

    // Two output reports with ids: the longer one counts, plus the id byte.
    const Bytes twoIds = {
        0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0x91, 0x02,   // id 1: 4 bytes
        0x85, 0x02, 0x75, 0x08, 0x95, 0x10, 0x91, 0x02,   // id 2: 16 bytes
        0x85, 0x03, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,   // id 3: input only
    };
    EXPECT_EQ(OutputLength(twoIds), 17);

    // Bits add up within a report; 13 bits take 2 bytes.
    const Bytes bits = {0x75, 0x01, 0x95, 0x05, 0x91, 0x02, 0x75, 0x08, 0x95, 0x01, 0x91, 0x01};
    EXPECT_EQ(OutputLength(bits), 3);

    // Push and pop restore the globals; a long item is stepped over.
    const Bytes pushPop = {0x75, 0x08, 0x95, 0x02, 0xA4, 0x95, 0x20, 0xB4,
                           0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x91, 0x02};
    EXPECT_EQ(OutputLength(pushPop), 3);

    // A four-byte item.
    const Bytes wide = {0x77, 0x08, 0x00, 0x00, 0x00, 0x97, 0x03, 0x00, 0x00, 0x00, 0x91, 0x02};
    EXPECT_EQ(OutputLength(wide), 4);
}

TEST(HidDescriptor, NoOutputOrDamageGivesZero)
{
    EXPECT_EQ(OutputLength({}), 0);
    EXPECT_EQ(OutputLength({0x75, 0x08, 0x95, 0x08, 0x81, 0x02}), 0);
    EXPECT_EQ(OutputLength({0xB4}), 0);  // pop of an empty stack
    // Every truncation of a valid descriptor reads no byte past its end.
    for (size_t n = 0; n < kStationDescriptor.size(); ++n) {
        const Bytes part(kStationDescriptor.begin(), kStationDescriptor.begin() + long(n));
        const int len = OutputLength(part);
        EXPECT_TRUE(len == 0 || len == 9) << n;
    }
    EXPECT_EQ(OutputLength({0xFE, 0x05, 0x00, 0x01}), 0);  // long item cut short
}

TEST(HidControllerTest, SelectedDeviceReportsArriveInOrder)
{
    FakeBus bus;
    auto dev = bus.Plug("/dev/hidraw1", 0x0FDE, 0xCA01, "station");
    HidController hid(bus.Backend());
    QList<QByteArray> got;
    QObject::connect(&hid, &HidController::DeviceData, [&](const QByteArray& r) { got << r; });

    const auto list = hid.Enumerate();
    ASSERT_EQ(list.size(), 1u);
    HidDevice* d = hid.Select(list[0]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(hid.Select(list[0]), d);  // the same device stays open
    EXPECT_EQ(dev->opens, 1);
    for (int i = 0; i < 50; ++i)
        dev->Push(QByteArray(1, char(i)));
    ASSERT_TRUE(WaitUntil([&] { return got.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(got[i], QByteArray(1, char(i)));

    hid.Release();
    EXPECT_EQ(hid.Selected(), nullptr);
    EXPECT_FALSE(dev->open);
    dev->Push("late");
    QCoreApplication::processEvents();
    EXPECT_EQ(got.size(), 50);
}

TEST(HidControllerTest, OutputReportsNeverMeetTheReaderInsideTheDevice)
{
    FakeBus bus;
    auto dev = bus.Plug("/dev/hidraw1", 0x0FDE, 0xCA01, "station");
    HidController hid(bus.Backend());
    int got = 0;
    QObject::connect(&hid, &HidController::DeviceData, [&](const QByteArray&) { ++got; });
    HidDevice* d = hid.Select(hid.Enumerate()[0]);
    ASSERT_NE(d, nullptr);
    // The reader waits inside the device most of the time: every write
    // from here would meet it there without the lock.
    for (int i = 0; i < 20; ++i) {
        dev->Push(QByteArray(1, char(i)));
        EXPECT_TRUE(d->Write(QByteArray(9, char(i))));
        QThread::msleep(5);
    }
    ASSERT_TRUE(WaitUntil([&] { return got == 20; }));
    EXPECT_EQ(dev->Writes().size(), 20u);
    EXPECT_EQ(dev->overlaps.load(), 0);
    hid.Release();
}

TEST(HidControllerTest, ReportsOfAReleasedDeviceAreDropped)
{
    FakeBus bus;
    auto dev = bus.Plug("/dev/hidraw1", 1, 2, "a");
    HidController hid(bus.Backend());
    int count = 0;
    QObject::connect(&hid, &HidController::DeviceData, [&](const QByteArray&) { ++count; });
    hid.Select(hid.Enumerate()[0]);
    dev->Push("x");
    // Read and queued, never delivered meanwhile: the wait leaves the
    // event loop alone. The release joins the reader, which queues what it
    // read before it reads again; the release makes it stale.
    ASSERT_TRUE(vz::testsupport::WaitOffLoop([&] { return dev->Drained(); }));
    hid.Release();
    QCoreApplication::processEvents();
    EXPECT_EQ(count, 0);
}

TEST(HidControllerTest, DeviceThatCannotOpenIsNotSelected)
{
    FakeBus bus;
    bus.Plug("/dev/hidraw9", 1, 2, "locked", false);
    HidController hid(bus.Backend());
    EXPECT_EQ(hid.Select(hid.Enumerate()[0]), nullptr);
    EXPECT_EQ(hid.Selected(), nullptr);
}

TEST(HidControllerTest, ChangeIsRaisedAtStartAndWhenDevicesComeAndGo)
{
    FakeBus bus;
    bus.Plug("/dev/hidraw1", 1, 2, "a");
    HidController hid(bus.Backend());
    QSignalSpy changes(&hid, &HidController::DeviceChange);
    hid.StartWatching(3600000);
    ASSERT_TRUE(WaitUntil([&] { return changes.size() == 1; }));
    hid.CheckDevices();
    EXPECT_EQ(changes.size(), 1);
    bus.Plug("/dev/hidraw2", 3, 4, "b");
    hid.CheckDevices();
    EXPECT_EQ(changes.size(), 2);
    bus.Unplug("/dev/hidraw1");
    hid.CheckDevices();
    EXPECT_EQ(changes.size(), 3);
    hid.CheckDevices();
    EXPECT_EQ(changes.size(), 3);
}

}  // namespace
