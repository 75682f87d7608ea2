// The serial port on pseudo-terminal pairs: our port on the slave side, the
// test on the master side as the device at the other end of the line.
#include "platform/serial/serial_port.h"
#include "platform/serial/serial_port_p.h"
#include "testsupport/com_port_map.h"
#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>
#include <functional>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <time.h>
#include <sys/stat.h>

namespace {

using vz::CommTimeouts;
using vz::SerialError;
using vz::SerialParity;
using vz::SerialPort;
using vz::SerialStopBits;

// Generous bounds so that a slow machine never fails a test; no test
// asserts how long anything took.
constexpr int kLongMs = 10000;

// The far end of the line: the master of a pseudo-terminal.
class Pty {
public:
    // Any step that fails returns early and leaves master_ negative or slave_ empty, which is what
    // Ok() looks at. A master opened before the failure is still closed by the destructor.
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave side can be opened only after grantpt and unlockpt have both succeeded, so
        // they come before the name is asked for.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) != 0)
            return;
        // Set once all earlier steps have succeeded, so a non-empty path means a usable pair. The
        // master then becomes non-blocking, and the loops in Send and Receive count on EAGAIN
        // instead of a call that hangs.
        slave_ = QString::fromLocal8Bit(name);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { CloseMaster(); }

    bool Ok() const { return master_ >= 0 && !slave_.isEmpty(); }
    const QString& SlavePath() const { return slave_; }
    int Master() const { return master_; }
    // Hangs up the line as seen from the slave. Setting master_ back to -1 lets a test call this
    // early without the destructor closing the same descriptor number a second time.
    void CloseMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    // Returns true once all bytes are handed to the line. A full line gives EAGAIN and the write
    // is tried again at once, with no time limit; any other error except EINTR returns false. If a
    // write takes 100 of 256 bytes, the next one starts at offset 100 with 156 left.
    bool Send(const QByteArray& bytes)
    {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return true;
    }

    // Reads until count bytes came or the line stayed quiet for kLongMs.
    QByteArray Receive(int count)
    {
        QByteArray got;
        while (got.size() < count) {
            pollfd p = {master_, POLLIN, 0};
            // The time-out starts anew with each poll, so it bounds the silence and not the whole
            // call. On a time-out or a failed poll the caller gets the bytes gathered so far,
            // which then fail its comparison.
            if (::poll(&p, 1, kLongMs) <= 0)
                break;
            char buf[4096];
            // Asks for no more than is still missing, so later bytes stay in the line for the next
            // call: with count 6 and 4 bytes in hand, at most 2 are read.
            const ssize_t n = ::read(master_, buf, std::min<size_t>(sizeof buf, size_t(count - got.size())));
            if (n <= 0 && errno != EAGAIN)
                break;
            if (n > 0)
                got.append(buf, n);
        }
        return got;
    }

    // The line settings of the slave, as the master sees them.
    termios Line() const
    {
        // Zeroed first, so that a failed query shows up as cleared flags and not as random ones.
        termios t{};
        ::tcgetattr(master_, &t);
        return t;
    }

private:
    int master_ = -1;
    QString slave_;
};

// The values 0 to 255 in order. They include NUL, CR, LF, XON, XOFF and the interrupt character,
// which a terminal outside raw mode would translate, swallow or act on.
QByteArray AllBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(static_cast<char>(i));
    return b;
}

// The port is declared after the pty, so it is destroyed first and closes its slave while the
// master still exists. Keep this order.
class SerialOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can take an open
        // port for granted.
        ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal";
        ASSERT_TRUE(port.Open(pty.SlavePath())) << port.ErrorText().toStdString();
    }
    Pty pty;
    SerialPort port;
};

TEST(SerialPortNames, MapToDevices)
{
    const vz::testsupport::ScopedComPortMap noMap;  // none of the user's mappings
    struct Case {
        const char* name;
        const char* device;
    };
    // The number n leads to ttyS(n-1), so com12 gives ttyS11, and 1 and 256 are the limits. A
    // leading zero, a sign or a trailing space makes the name invalid, although a lenient number
    // parser might accept some of these. A relative path is refused as well.
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"com12", "/dev/ttyS11"},
        {"Com256", "/dev/ttyS255"},
        {"\\\\.\\COM3", "/dev/ttyS2"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"COM0", ""},
        {"COM257", ""},
        {"COM01", ""},
        {"COM", ""},
        {"COMx", ""},
        {"COM1 ", ""},
        {"COM-1", ""},
        {"COM+1", ""},
        {"LPT1", ""},
        {"ttyS0", ""},
        {"../dev/ttyS0", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialPort::DevicePath(QString::fromLatin1(c.name)), QString::fromLatin1(c.device)) << c.name;
}

TEST(SerialPortNames, ComNamesFollowTheMap)
{
    const vz::testsupport::ScopedComPortMap map({QStringLiteral("COM3=/dev/serial/by-id/usb-Adapter-if00"),
                                                 QStringLiteral("com4 = /dev/ttyUSB0"),
                                                 QStringLiteral("COM5=ttyUSB1"),
                                                 QStringLiteral("COM6=")});
    ASSERT_TRUE(map.Ok());
    struct Case {
        const char* name;
        const char* device;
    };
    // Case and the spaces around "=" do not matter to a key, so "com4 = /dev/ttyUSB0" serves COM4.
    // COM6 has an empty value and falls back to n-1, hence ttyS5. COM03 stays invalid even though
    // COM3 is mapped: the form of the name is judged by itself.
    const Case cases[] = {
        {"COM3", "/dev/serial/by-id/usb-Adapter-if00"},
        {"com3", "/dev/serial/by-id/usb-Adapter-if00"},
        {"\\\\.\\COM3", "/dev/serial/by-id/usb-Adapter-if00"},
        {"COM4", "/dev/ttyUSB0"},
        {"COM5", ""},            // not a device path: refused, not guessed
        {"COM6", "/dev/ttyS5"},  // an empty value maps nothing
        {"COM7", "/dev/ttyS6"},
        {"/dev/ttyACM0", "/dev/ttyACM0"},
        {"COM03", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialPort::DevicePath(QString::fromLatin1(c.name)), QString::fromLatin1(c.device)) << c.name;
    EXPECT_EQ(vz::ComPortMapLine(QStringLiteral("COM3"), QStringLiteral("/dev/pts/4")), QStringLiteral("COM3=/dev/pts/4"));
    EXPECT_TRUE(map.File().endsWith(QStringLiteral("/ComPorts.ini")));
}

// The map is looked up at every open: a map read before and changed since,
// however it was changed (in place with the same size and time stamp, put
// in its place by a rename, taken away), leads where it says now.
TEST(SerialPortNames, AMapChangedSinceItWasReadLeadsWhereItSaysNow)
{
    const vz::testsupport::ScopedComPortMap map;
    ASSERT_TRUE(map.Ok());
    const QString file = map.File();
    // Stamped an hour back, as a map written long before the program
    // started: its reading can be kept.
    const auto write = [&](const char* text, const timespec* stamp = nullptr) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));  // in place: the same file
        ASSERT_TRUE(f.resize(0));
        ASSERT_EQ(f.write(text), qint64(std::strlen(text)));
        // Closed before the stamping: bytes still held in the QFile buffer would otherwise reach
        // the file later and renew its modification time.
        f.close();
        timespec old[2];
        clock_gettime(CLOCK_REALTIME, &old[0]);
        old[0].tv_sec -= 3600;
        // Entry 0 is the access time and entry 1 the modification time. A given stamp replaces
        // only the latter, so a caller can make a changed file carry exactly the time it had
        // before.
        old[1] = stamp ? *stamp : old[0];
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(file).constData(), old, 0), 0);
    };
    // Returns the modification time with its nanoseconds, since a stamp cut to whole seconds would
    // already tell the two versions apart.
    const auto stampOf = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        return st.st_mtim;
    };
    // Passes the map file straight to the resolver and yields the device alone. Without a usable
    // entry COM2 leads to /dev/ttyS1, which is what the last step expects.
    const auto lead = [&] { return vz::serial_impl::ResolvePortName(QStringLiteral("COM2"), file).device; };

    write("[Ports]\r\nCOM2=/dev/pts/71\r\n");
    EXPECT_EQ(lead(), QStringLiteral("/dev/pts/71"));
    EXPECT_EQ(lead(), QStringLiteral("/dev/pts/71"));
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* device;
    };
    // The steps build on one another, each starting from the file the previous one left, so their
    // order matters. The first needs the 71 map in place: 72 has the same length, and with the old
    // stamp put back neither size nor time gives the change away.
    const std::vector<Step> steps{
        {"in place, same size and time stamp",
         [&] {
             const timespec stamp = stampOf();
             write("[Ports]\r\nCOM2=/dev/pts/72\r\n", &stamp);
         },
         "/dev/pts/72"},
        {"in place, another size", [&] { write("[Ports]\r\nCOM2=/dev/ttyUSB3\r\n"); }, "/dev/ttyUSB3"},
        {"replaced by a rename",
         [&] {
             // The new file lies beside the old one, so the rename stays within one file system
             // and swaps in a different file under the same name.
             const QString other = file + QStringLiteral(".new");
             QFile f(other);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[Ports]\r\nCOM2=/dev/ttyUSB4\r\n");
             f.close();
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
         },
         "/dev/ttyUSB4"},
        {"taken away", [&] { ASSERT_TRUE(QFile::remove(file)); }, "/dev/ttyS1"},
    };
    // Each lookup runs twice, so the answer is checked both right after the change and when a
    // reading of the new state may already have been kept. A failed ASSERT inside a step leaves
    // only that lambda; the lookups after it still run.
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(lead(), QString::fromLatin1(step.device)) << step.what;
        EXPECT_EQ(lead(), QString::fromLatin1(step.device)) << step.what;
    }
}

TEST(SerialPortNames, APseudoTerminalNamedThroughTheMapCarriesBytes)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    // The slave's path is known only at run time, so the pty has to exist before the map line can
    // be built.
    const vz::testsupport::ScopedComPortMap map({vz::ComPortMapLine(QStringLiteral("COM9"), pty.SlavePath())});
    SerialPort port;
    ASSERT_TRUE(port.Open(QStringLiteral("COM9"))) << port.ErrorText().toStdString();
    // Device() gives the path the name led to, not the COM name passed to Open.
    EXPECT_EQ(port.Device(), pty.SlavePath());
    // In the order of the CommTimeouts fields. The write of 6 bytes below gets 6 * 40 + 140 = 380
    // ms, the read of 4 bytes 4 * 180 + 400 = 1120 ms with gaps of up to 300 ms.
    port.SetTimeouts({300, 180, 400, 40, 140});
    EXPECT_EQ(port.Write(QByteArrayLiteral("\x01\x03ping")), 6);
    EXPECT_EQ(pty.Receive(6), QByteArrayLiteral("\x01\x03ping"));
    ASSERT_TRUE(pty.Send(QByteArrayLiteral("pong")));
    EXPECT_EQ(port.Read(4), QByteArrayLiteral("pong"));
}

TEST(SerialPortNames, MappedPortsThatLeadNowhereSayWhy)
{
    const vz::testsupport::ScopedComPortMap map({QStringLiteral("COM3=/dev/serial/by-id/usb-unplugged-if00"),
                                                 QStringLiteral("COM5=ttyUSB1")});
    ASSERT_TRUE(map.Ok());
    struct Case {
        const char* name;
        std::vector<QString> inText;
    };
    // Two different failures with the same kind. COM3 resolves to a path, but no device is there,
    // so the text names the path. COM5 has a value that is no absolute path, so the text has to
    // show the port name, the value and the map file in which to correct it.
    const Case cases[] = {
        {"COM3", {QStringLiteral("No such device /dev/serial/by-id/usb-unplugged-if00")}},
        {"COM5", {QStringLiteral("COM5"), QStringLiteral("ttyUSB1"), map.File()}},
    };
    for (const Case& c : cases) {
        SerialPort port;
        EXPECT_FALSE(port.Open(QString::fromLatin1(c.name)));
        EXPECT_EQ(port.Error(), SerialError::NotFound) << c.name;
        for (const QString& t : c.inText)
            EXPECT_TRUE(port.ErrorText().contains(t)) << port.ErrorText().toStdString();
    }
}

TEST(SerialPortErrors, SystemErrorsMapToKinds)
{
    struct Case {
        int err;
        bool opening;
        SerialError kind;
    };
    // EIO and ENXIO appear twice because the opening flag decides between NotFound and DeviceGone.
    // ENOMEM stands for the errors without a kind of their own, which become Io, and 0 is no
    // error.
    const Case cases[] = {
        {ENOENT, true, SerialError::NotFound},      {ENODEV, true, SerialError::NotFound},
        {ENXIO, true, SerialError::NotFound},       {EIO, true, SerialError::NotFound},
        {EIO, false, SerialError::DeviceGone},      {ENXIO, false, SerialError::DeviceGone},
        {EACCES, true, SerialError::Permission},    {EPERM, true, SerialError::Permission},
        {EBUSY, true, SerialError::Busy},           {EWOULDBLOCK, true, SerialError::Busy},
        {ENOTTY, true, SerialError::NotSerial},     {EISDIR, true, SerialError::NotSerial},
        {EINVAL, false, SerialError::Unsupported},  {EBADF, false, SerialError::NotOpen},
        {ENOMEM, false, SerialError::Io},           {0, false, SerialError::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vz::serial_impl::ErrorFromErrno(c.err, c.opening), c.kind) << c.err << " " << c.opening;

    // Every failure has a text naming the device.
    for (SerialError e : {SerialError::NotFound, SerialError::Permission, SerialError::Busy, SerialError::NotSerial,
                          SerialError::Timeout, SerialError::DeviceGone, SerialError::Io}) {
        EXPECT_TRUE(vz::serial_impl::ErrorTextFor(e, QStringLiteral("/dev/ttyS4"), EIO).contains(QStringLiteral("/dev/ttyS4")))
            << int(e);
    }
}

TEST(SerialPortErrors, OpenFailuresSayWhy)
{
    struct Case {
        QString name;
        SerialError kind;
        QString inText;
    };
    // LPT1 and COM0 fail as names, before there is a device, so their text quotes the name itself.
    // /dev/null and /tmp do exist: the first is no terminal and the second is a directory, and
    // both count as NotSerial.
    const Case cases[] = {
        {QStringLiteral("/dev/ttyNoSuchDevice"), SerialError::NotFound, QStringLiteral("/dev/ttyNoSuchDevice")},
        {QStringLiteral("LPT1"), SerialError::NotFound, QStringLiteral("LPT1")},
        {QStringLiteral("COM0"), SerialError::NotFound, QStringLiteral("COM0")},
        {QStringLiteral("/dev/null"), SerialError::NotSerial, QStringLiteral("/dev/null")},
        {QStringLiteral("/tmp"), SerialError::NotSerial, QStringLiteral("/tmp")},
    };
    for (const Case& c : cases) {
        SerialPort port;
        EXPECT_FALSE(port.Open(c.name)) << c.name.toStdString();
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.Error(), c.kind) << c.name.toStdString();
        EXPECT_TRUE(port.ErrorText().contains(c.inText)) << port.ErrorText().toStdString();
    }
}

TEST(SerialPortErrors, ClosedPortRefusesWork)
{
    SerialPort port;
    char buf[4];
    // A refused read or write returns 0 and not a negative count, so callers must look at Error()
    // to tell why nothing moved.
    EXPECT_EQ(port.Read(buf, 4), 0);
    EXPECT_EQ(port.Error(), SerialError::NotOpen);
    EXPECT_EQ(port.Write("ab", 2), 0);
    EXPECT_EQ(port.Error(), SerialError::NotOpen);
    EXPECT_FALSE(port.Purge());
    EXPECT_FALSE(port.SetRts(true));
    // Settings are kept for the next open.
    EXPECT_TRUE(port.SetBaudRate(19200));
    EXPECT_TRUE(port.SetParity(SerialParity::Even));
    // A rate without a termios constant is refused even while the port is closed, and the 19200
    // accepted before stays in force.
    EXPECT_FALSE(port.SetBaudRate(12345));
    EXPECT_EQ(port.BaudRate(), 19200);
}

TEST_F(SerialOnPty, ExchangesEveryByteValueBothWays)
{
    // For 256 bytes these limits come to 256 * 40 + 140 = 10380 ms for the write and 256 * 180 +
    // 400 = 46480 ms for the read.
    port.SetTimeouts({300, 180, 400, 40, 140});
    const QByteArray all = AllBytes();

    EXPECT_EQ(port.Write(all), all.size());
    EXPECT_EQ(port.Error(), SerialError::None);
    EXPECT_EQ(pty.Receive(all.size()), all);

    ASSERT_TRUE(pty.Send(all));
    EXPECT_EQ(port.Read(all.size()), all);
    EXPECT_EQ(port.Error(), SerialError::None);
}

TEST_F(SerialOnPty, ReadWithoutDataReturnsNothingAtItsDeadline)
{
    // The total limit is 4 * 5 + 20 = 40 ms, and it has to end the read by itself because no byte
    // ever starts the 300 ms interval.
    port.SetTimeouts({300, 5, 20, 0, 0});
    EXPECT_TRUE(port.Read(4).isEmpty());
    EXPECT_EQ(port.Error(), SerialError::Timeout);
    EXPECT_FALSE(port.ErrorText().isEmpty());

    // Interval limit alone does not start before the first byte; the total
    // limit alone ends a quiet read too.
    port.SetTimeouts({0, 0, 30, 0, 0});
    EXPECT_TRUE(port.Read(1).isEmpty());
    EXPECT_EQ(port.Error(), SerialError::Timeout);
}

TEST_F(SerialOnPty, ReadReturnsWhatCameWhenTheLineGoesQuiet)
{
    // No total limit: only the gap after the last byte ends the read.
    port.SetTimeouts({50, 0, 0, 0, 0});
    ASSERT_TRUE(pty.Send("\x05\x10\x20"));
    // Asking for 10 when 3 were sent means the count can never end this read; 50 ms of silence
    // after the third byte does.
    EXPECT_EQ(port.Read(10), QByteArray("\x05\x10\x20"));
    EXPECT_EQ(port.Error(), SerialError::Timeout);  // fewer than asked

    // Bytes that come in pieces within the limits are gathered.
    port.SetTimeouts({kLongMs, 0, kLongMs, 0, 0});
    // A second thread is needed because Read blocks this one. The pause makes the bytes come in
    // two pieces, and 30 ms is far below the interval of kLongMs.
    std::thread sender([this] {
        pty.Send("ab");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.Send("cd");
    });
    EXPECT_EQ(port.Read(4), QByteArray("abcd"));
    EXPECT_EQ(port.Error(), SerialError::None);
    // The thread uses the fixture, and destroying a std::thread that was not joined ends the
    // program.
    sender.join();
}

TEST_F(SerialOnPty, ParityTurnsBetweenWritesAndEveryByteGoesThrough)
{
    // A pseudo-terminal keeps PARODD and CMSPAR as set but always clears
    // PARENB, so those two bits tell which parity went to the line.
    struct Case {
        SerialParity parity;
        tcflag_t flags;  // of PARODD | CMSPAR
    };
    // CMSPAR makes the parity bit constant, and PARODD then chooses its value: both set is Mark,
    // CMSPAR alone is Space. Mark comes again after Space to cover the way back, and the later
    // cases show that CMSPAR is cleared again. Even and None both read as 0 in these bits.
    const Case cases[] = {
        {SerialParity::Mark, PARODD | CMSPAR},
        {SerialParity::Space, CMSPAR},
        {SerialParity::Mark, PARODD | CMSPAR},
        {SerialParity::Even, 0},
        {SerialParity::Odd, PARODD},
        {SerialParity::None, 0},
    };
    port.SetTimeouts({300, 180, 400, 40, 140});
    // The length is given because the header contains zero bytes; taken as a C string it would end
    // after the first byte, 0x10.
    const QByteArray header("\x10\x00\x20\x00\x52", 5);
    for (const Case& c : cases) {
        ASSERT_TRUE(port.SetParity(c.parity)) << port.ErrorText().toStdString();
        EXPECT_EQ(port.Parity(), c.parity);
        const termios line = pty.Line();
        EXPECT_EQ(line.c_cflag & (PARODD | CMSPAR), c.flags) << int(c.parity);
        // A parity change rewrites the control flags, and the 8 data bits must survive it.
        EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(port.Write(header), header.size());
        EXPECT_EQ(pty.Receive(header.size()), header);
    }
}

TEST_F(SerialOnPty, RateAndStopBitsReachTheLine)
{
    for (int baud : {300, 1200, 9600, 19200, 38400, 57600, 115200, 230400}) {
        ASSERT_TRUE(port.SetBaudRate(baud)) << baud;
        // cfgetospeed wants a pointer, and the cast to a const reference gives the temporary an
        // address. The temporary lives to the end of the full expression, so the pointer is valid
        // during the call.
        EXPECT_EQ(::cfgetospeed(&static_cast<const termios&>(pty.Line())), vz::serial_impl::SpeedFor(baud)) << baud;
    }
    EXPECT_FALSE(port.SetBaudRate(12345));
    EXPECT_EQ(port.Error(), SerialError::Unsupported);
    // 230400 is the last rate of the loop above. Both the port's own record and the line have to
    // keep it after the refusal.
    EXPECT_EQ(port.BaudRate(), 230400);  // the old rate stays
    const termios kept = pty.Line();
    EXPECT_EQ(::cfgetospeed(&kept), speed_t(B230400));

    ASSERT_TRUE(port.SetStopBits(SerialStopBits::Two));
    EXPECT_TRUE(pty.Line().c_cflag & CSTOPB);
    ASSERT_TRUE(port.SetStopBits(SerialStopBits::One));
    EXPECT_FALSE(pty.Line().c_cflag & CSTOPB);
}

TEST(SerialOnPtyOpen, SettingsMadeBeforeOpenApplyAtOpen)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    SerialPort port;
    ASSERT_TRUE(port.SetBaudRate(19200));
    ASSERT_TRUE(port.SetParity(SerialParity::Mark));
    ASSERT_TRUE(port.Open(pty.SlavePath())) << port.ErrorText().toStdString();
    // Nothing is set after Open, so whatever the line shows here was applied by Open itself.
    const termios line = pty.Line();
    EXPECT_EQ(::cfgetospeed(&line), speed_t(B19200));
    EXPECT_EQ(line.c_cflag & (PARODD | CMSPAR), tcflag_t(PARODD | CMSPAR));  // PARENB: see above
    // Raw: no echo, no line editing, no translation of CR and LF.
    EXPECT_FALSE(line.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(line.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(line.c_oflag & OPOST);
}

TEST_F(SerialOnPty, PurgeDropsWhatWasNotRead)
{
    // Without an interval limit the one-byte read below may wait up to kLongMs for its byte.
    port.SetTimeouts({0, 0, kLongMs, 0, 0});
    ASSERT_TRUE(pty.Send("old bytes"));
    // One byte read tells the rest has arrived too (one write, one push).
    ASSERT_EQ(port.Read(1), QByteArray("o"));
    // Drops the 8 bytes "ld bytes" still waiting. Sending "new" only afterwards means that any
    // other byte in the last read is a leftover.
    ASSERT_TRUE(port.Purge());
    ASSERT_TRUE(pty.Send("new"));
    // Twenty bytes never come, so the 50 ms gap is switched on to end the read soon after "new".
    port.SetTimeouts({50, 0, kLongMs, 0, 0});
    EXPECT_EQ(port.Read(20), QByteArray("new"));
}

TEST_F(SerialOnPty, ModemLinesAreBestEffort)
{
    // A pseudo-terminal has no RTS or DTR: refused, but the port stays sound.
    port.SetRts(false);
    port.SetDtr(true);
    port.SetTimeouts({50, 0, kLongMs, 0, 0});
    EXPECT_EQ(port.Write("x", 1), 1);
    // Error() is asked after the write, so it speaks for the write and not for the modem line
    // calls before it.
    EXPECT_EQ(port.Error(), SerialError::None);
    EXPECT_EQ(pty.Receive(1), QByteArray("x"));
}

TEST_F(SerialOnPty, SecondOpenOfTheSameDeviceIsBusy)
{
    // The fixture's port holds the device already, and a second object is turned away even within
    // the same process.
    SerialPort other;
    EXPECT_FALSE(other.Open(pty.SlavePath()));
    EXPECT_EQ(other.Error(), SerialError::Busy);
    EXPECT_TRUE(other.ErrorText().contains(pty.SlavePath())) << other.ErrorText().toStdString();

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    // The object that failed before is used again: a failed Open leaves it fit for another try,
    // and Close has given up the hold on the device.
    EXPECT_TRUE(other.Open(pty.SlavePath())) << other.ErrorText().toStdString();
}

TEST_F(SerialOnPty, CancelEndsAReadThatWouldWaitForever)
{
    port.SetTimeouts({});  // no limit at all
    std::atomic<bool> done{false};
    // A value that Read cannot return here, so an empty result proves that the reader thread
    // assigned it.
    QByteArray got("unset");
    std::thread reader([&] {
        got = port.Read(10);
        done = true;
    });
    // Gives the reader time to get into its wait. Should Cancel come first all the same, the read
    // still ends at once with Cancelled, so the outcome does not depend on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.Cancel();
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(port.Error(), SerialError::Cancelled);

    // Later reads end at once too, until the port is opened again.
    EXPECT_TRUE(port.Read(1).isEmpty());
    EXPECT_EQ(port.Error(), SerialError::Cancelled);
    // Opened again without a Close in between; this is what lifts the cancellation.
    ASSERT_TRUE(port.Open(pty.SlavePath())) << port.ErrorText().toStdString();
    // The time-outs outlive a reopen, so the unlimited ones set above are replaced, or a lost byte
    // would hang the test.
    port.SetTimeouts({0, 0, kLongMs, 0, 0});
    ASSERT_TRUE(pty.Send("z"));
    EXPECT_EQ(port.Read(1), QByteArray("z"));
}

TEST_F(SerialOnPty, CloseFromAnotherThreadEndsAPendingRead)
{
    port.SetTimeouts({});
    std::thread reader([&] { port.Read(10); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If Close overtakes the reader, the read finds a closed port and returns as well, so the join
    // below cannot hang either way.
    port.Close();
    reader.join();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.Read(1).isEmpty());
    // A read begun after Close reports NotOpen; Cancelled is for one that was under way.
    EXPECT_EQ(port.Error(), SerialError::NotOpen);
}

TEST_F(SerialOnPty, WriteToALineNobodyReadsEndsAtItsDeadline)
{
    // Only the constant part is set, so the deadline is 50 ms whatever the size of the write.
    port.SetTimeouts({0, 0, 0, 0, 50});
    const QByteArray big(1 << 20, 'x');  // far more than the line buffers hold
    const qint64 sent = port.Write(big);
    // How many of the 1048576 bytes get through depends on the kernel's buffers, so the test asks
    // only for fewer than all.
    EXPECT_LT(sent, big.size());
    EXPECT_EQ(port.Error(), SerialError::Timeout);
}

TEST_F(SerialOnPty, VanishedDeviceIsReportedAsGone)
{
    // Long limits on both sides, so that a loss noticed promptly cannot be mistaken for a Timeout.
    port.SetTimeouts({0, 0, kLongMs, 0, kLongMs});
    pty.CloseMaster();
    EXPECT_TRUE(port.Read(4).isEmpty());
    EXPECT_EQ(port.Error(), SerialError::DeviceGone);
    // Error() is replaced by each call, so the write has to find out about the loss for itself.
    EXPECT_LT(port.Write("abc", 3), 3);
    EXPECT_EQ(port.Error(), SerialError::DeviceGone);
}

}  // namespace

TEST(SerialOnPtyOpen, ReopensAfterMarkAndSpaceParity)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath())) << port.ErrorText().toStdString();
    ASSERT_TRUE(port.SetParity(SerialParity::Mark));
    ASSERT_TRUE(port.Write(QByteArray("\x01", 1)));
    ASSERT_TRUE(port.SetParity(SerialParity::Space));
    port.Close();
    // Space was the last parity set and is kept over the Close, so this Open has to apply it again
    // before the port turns back to Mark.
    ASSERT_TRUE(port.Open(pty.SlavePath())) << port.ErrorText().toStdString();
    ASSERT_TRUE(port.SetParity(SerialParity::Mark)) << port.ErrorText().toStdString();
    EXPECT_TRUE(port.Write(QByteArray("\x02", 1)));
    // The master stayed open throughout, so the byte written before the Close is still waiting
    // there and arrives ahead of the second one. Closing and reopening must not drop it.
    EXPECT_EQ(pty.Receive(2), QByteArray("\x01\x02", 2));
}
