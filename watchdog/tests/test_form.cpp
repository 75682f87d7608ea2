// Wardel's window over fake HID devices, on the offscreen platform.
#include "watchdog/wardel_form.h"
#include "watchdog/tests/wardel_test_util.h"

#include "testsupport/foreign_places.h"

#include "platform/grid/grid_view.h"
#include "platform/ini/ini_file.h"
#include "platform/presence/presence.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

using namespace vz;
using namespace vz::wardel;
using vz::wardel::test::FakeBus;
using vz::wardel::test::WaitUntil;

namespace {

// Builds an 8-byte input report: byte 0 holds the number of stream bytes, the rest follow, padded
// with zeros. Six stream bytes give a leading 6 and one zero at the end. The stream may hold at
// most 7 bytes, or the writes would run past the array.
QByteArray Report(std::initializer_list<uint8_t> stream)
{
    QByteArray r(8, '\0');
    r[0] = char(stream.size());
    int i = 1;
    for (uint8_t b : stream)
        r[i++] = char(b);
    return r;
}

// Builds the form over fakes whose state the tests change while it runs. The probe and starter
// capture the fixture itself, so a form must not outlive it; each test keeps its form in a local
// unique_ptr.
class WardelTest : public ::testing::Test {
protected:
    std::unique_ptr<TFWardel> Make(const QString& argument = "/opt/vz/Vizirad")
    {
        TFWardel::Options o;
        o.argument = argument;
        o.programDir = dir.path();
        // Read anew at each call, so a test can set windowThere before or after Make.
        o.probe = [this] { return windowThere; };
        // Records the command and reports success; no process is started.
        o.starter = [this](const QString& c) {
            started << c;
            return true;
        };
        o.hid = bus.Backend();
        // An hour between looks keeps the device timer out of the tests, which call CheckDevices
        // themselves after plugging or unplugging.
        o.deviceWatchMs = 3600000;
        auto form = std::make_unique<TFWardel>(std::move(o));
        // The first device change comes from the event loop.
        QCoreApplication::processEvents();
        return form;
    }

    test::PrivatePresence isolated;
    QTemporaryDir dir;
    FakeBus bus;
    bool windowThere = true;
    QStringList started;
};

TEST_F(WardelTest, WindowAtStart)
{
    auto form = Make();
    EXPECT_EQ(form->windowTitle(), "Wardel observer");
    EXPECT_EQ(form->objectName(), "FWardel");
    EXPECT_EQ(form->size(), QSize(472, 531));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Button1()->text(), "Hide");
    EXPECT_TRUE(form->Timer1()->isActive());
    EXPECT_EQ(form->Timer1()->interval(), 60000);
    EXPECT_FALSE(form->MeteoTimer()->isActive());
    EXPECT_EQ(form->MeteoTimer()->interval(), 30000);
    // One block means that the start writes a single line to the log.
    ASSERT_EQ(form->LogMemo()->document()->blockCount(), 1);
    EXPECT_TRUE(form->LogMemo()->toPlainText().endsWith("-> [/opt/vz/Vizirad] Observer started"));
    EXPECT_EQ(form->GridViewWidget()->model()->rowCount(), 14);
    EXPECT_TRUE(form->Station().Ticked(1));
    EXPECT_TRUE(WindowExists("TFWardel"));
}

TEST_F(WardelTest, WatchTickWritesTheLogAndStartsTheProgram)
{
    // Set before Make, so the window is already missing while the form is built. The list compared
    // below holds exactly one entry, which shows that the start comes from the tick and not from
    // construction.
    windowThere = false;
    auto form = Make();
    // The handler is called directly, as the timer's own interval is a minute.
    form->Timer1Timer();
    EXPECT_EQ(started, QStringList{"/opt/vz/Vizirad"});
    EXPECT_EQ(form->LastBalloon().text, "Vizirad restored");
    EXPECT_TRUE(form->LogMemo()->toPlainText().endsWith("] Vizirad restored"));
    EXPECT_EQ(form->TrayIcon()->toolTip(), "Wardel observer > Vizirad restored");
}

// Where another user holds every place of the temporary folder (and no
// session folder or home serves), Wardel's claim is kept in the program, and
// its log says so where the operator reads it: whose entries hold the
// places and the way out.
TEST_F(WardelTest, AClaimKeptInTheProgramIsSaidInTheLog)
{
    // The test needs to act as a second user; where the system does not allow that, it is skipped
    // with the reason.
    if (const QString why = testsupport::WhyNoOtherUser(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray temp = QFile::encodeName(base.filePath(QStringLiteral("temp")));
    ASSERT_TRUE(testsupport::MakeSharedTemp(QFile::encodeName(base.path()), temp));
    ASSERT_EQ(testsupport::TakeEveryPlaceAsAnotherUser(temp), 0) << "the other user took no places";
    // All three variables must be set before Make, because the claim has already been settled when
    // Make returns, as the next check shows.
    testsupport::EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
    testsupport::EnvGuard home("HOME", QByteArray("/"));
    testsupport::EnvGuard tempEnv("TMPDIR", temp);
    auto form = Make();
    EXPECT_TRUE(WindowExists(QStringLiteral("TFWardel"), QStringLiteral("Wardel observer")));
    const QString log = form->LogMemo()->toPlainText();
    for (const char* part : {"TFWardel", "(uid 65534)", "XDG_RUNTIME_DIR", "home folder"})
        EXPECT_TRUE(log.contains(QLatin1String(part))) << part << " not in: " << log.toStdString();
    // The form goes first, so its claim is dropped while the environment and the occupied places
    // are still as they were when it was made.
    form.reset();
    testsupport::TakeBackPlaces(temp);
}

TEST_F(WardelTest, StationIsListedSelectedAndStarted)
{
    auto keyboard = bus.Plug("/dev/hidraw0", 0x046D, 0xC31C, "USB Keyboard");
    auto station = bus.Plug("/dev/hidraw1", 0x0FDE, 0xCA01, "Weather");
    auto form = Make();
    ASSERT_TRUE(WaitUntil([&] { return form->DevListBox()->count() == 2; }));
    EXPECT_EQ(form->DevListBox()->item(0)->text(), "USB Keyboard-Device VID=046D PID=C31C");
    EXPECT_EQ(form->DevListBox()->item(1)->text(), "WMR200 USB метеостанция-Device VID=0FDE PID=CA01");
    // Row 1 is the station: it is selected by itself although the keyboard stands before it in the
    // list.
    EXPECT_EQ(form->DevListBox()->currentRow(), 1);
    ASSERT_NE(form->Device(), nullptr);
    EXPECT_TRUE(form->MeteoTimer()->isActive());
    // Selecting the station sends two reports of 9 bytes, the id byte 00 and 8 data bytes. The
    // second one is sent again at each meteo tick.
    EXPECT_EQ(station->Writes(),
              (std::vector<QByteArray>{QByteArray::fromHex("002000080100000000"),
                                       QByteArray::fromHex("0001d0000000000000")}));
    EXPECT_TRUE(keyboard->Writes().empty());
    EXPECT_FALSE(keyboard->open);  // only the selected device is opened

    // A frame from the station reaches the grid and, at the second meteo
    // tick, the hand-over file.
    station->Push(Report({0xD6, 0x0D, 0, 0, 0, 0, 0}));
    station->Push(Report({0xF5, 0x03, 0, 0, 0, 0}));
    ASSERT_TRUE(WaitUntil([&] { return form->Station().SensorValues[kPress - 1] == 759; }));
    EXPECT_TRUE(form->Station().ValueText(kPress).isEmpty());  // the window is not shown
    form->MeteoTimerTimer();
    EXPECT_FALSE(QFile::exists(form->HandOverPath()));
    form->MeteoTimerTimer();
    EXPECT_EQ(IniFile::ReadValue(form->HandOverPath(), "PRESS", "Val"), "759");
    // Two reports from the selection and one from each of the two ticks make four.
    EXPECT_EQ(station->Writes().size(), 4u);  // a heartbeat per tick
    EXPECT_EQ(station->Writes().back(), QByteArray::fromHex("0001d0000000000000"));
}

TEST_F(WardelTest, OtherDeviceMayBeChosen)
{
    auto other = bus.Plug("/dev/hidraw0", 0x1234, 0x0001, "Gadget");
    auto form = Make();
    ASSERT_TRUE(WaitUntil([&] { return form->DevListBox()->count() == 1; }));
    EXPECT_EQ(form->Device(), nullptr);  // nothing selected by itself
    EXPECT_FALSE(form->MeteoTimer()->isActive());
    // Moving the row only marks the device; the click handler that follows opens it, sends the two
    // starting reports and starts the meteo timer.
    form->DevListBox()->setCurrentRow(0);
    form->DevListBoxClick();
    EXPECT_NE(form->Device(), nullptr);
    EXPECT_EQ(other->Writes().size(), 2u);
    EXPECT_TRUE(form->MeteoTimer()->isActive());
}

TEST_F(WardelTest, ShortOutputReportsAreNotSent)
{
    auto station = bus.Plug("/dev/hidraw1", 0x0FDE, 0xCA01, "Weather");
    // A length of 1 leaves room for the id byte alone, too short for the 9-byte commands. The
    // device is still selected, but nothing is written to it.
    station->outputLength = 1;
    auto form = Make();
    ASSERT_TRUE(WaitUntil([&] { return form->Device() != nullptr; }));
    EXPECT_TRUE(station->Writes().empty());
}

TEST_F(WardelTest, DeviceChangeRebuildsTheListAndStopsTheTimer)
{
    auto station = bus.Plug("/dev/hidraw1", 0x0FDE, 0xCA01, "Weather");
    auto form = Make();
    ASSERT_TRUE(WaitUntil([&] { return form->MeteoTimer()->isActive(); }));
    // Three bytes of a frame whose second byte announces 0x10 = 16, so FramePos stops at 3 and
    // waits for more.
    station->Push(Report({0xD3, 0x10, 1}));  // half a frame
    ASSERT_TRUE(WaitUntil([&] { return form->Station().FramePos == 3; }));

    bus.Unplug("/dev/hidraw1");
    form->Hid().CheckDevices();
    EXPECT_EQ(form->DevListBox()->count(), 0);
    EXPECT_EQ(form->Device(), nullptr);
    EXPECT_FALSE(form->MeteoTimer()->isActive());
    // The half frame must be dropped with its device, or the first bytes of the next one would be
    // taken as its continuation.
    EXPECT_EQ(form->Station().FramePos, 0);
    EXPECT_FALSE(station->open);
    form->SendReport("00,01,D0");  // no device: nothing happens

    // The station returns under another path, so it has to be recognised by its vendor and product
    // ids, and it gets the two starting reports again.
    auto back = bus.Plug("/dev/hidraw2", 0x0FDE, 0xCA01, "Weather");
    form->Hid().CheckDevices();
    EXPECT_NE(form->Device(), nullptr);
    EXPECT_TRUE(form->MeteoTimer()->isActive());
    EXPECT_EQ(back->Writes().size(), 2u);
}

TEST_F(WardelTest, HideAndShowFollowTheGrid)
{
    auto station = bus.Plug("/dev/hidraw1", 0x0FDE, 0xCA01, "Weather");
    auto form = Make();
    form->ShowFromTray();
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return form->Device() != nullptr; }));
    station->Push(Report({0xD3, 0x0D, 0, 0, 0, 0, 0}));
    // The direction byte counts sixteenths of a circle: 4 × 22.5 = 90 here, and 8 × 22.5 = 180 in
    // the frame sent after hiding.
    station->Push(Report({0x04, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(WaitUntil([&] { return form->Station().SensorValues[kWDir - 1] == 90; }));
    EXPECT_EQ(form->Station().ValueText(kWDir), "90 °");
    form->Button1Click();
    EXPECT_FALSE(form->isVisible());
    station->Push(Report({0xD3, 0x0D, 0, 0, 0, 0, 0}));
    station->Push(Report({0x08, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(WaitUntil([&] { return form->Station().SensorValues[kWDir - 1] == 180; }));
    // While the window is hidden the station keeps taking in values, now 180, but the grid text
    // stays at the last one shown.
    EXPECT_EQ(form->Station().ValueText(kWDir), "90 °");
}

}  // namespace
