#include "platform/serial/serial_port.h"

#include "platform/serial/serial_port_p.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace vz {

namespace serial_impl {

SerialError ErrorFromErrno(int err, bool opening)
{
    switch (err) {
    case 0:
        return SerialError::None;
    case ENOENT:
    case ENODEV:
        return SerialError::NotFound;
    case ENXIO:
    case EIO:
        // A /dev/ttyS node without a UART behind it fails to open with EIO.
        return opening ? SerialError::NotFound : SerialError::DeviceGone;
    case EACCES:
    case EPERM:
    case EROFS:
        return SerialError::Permission;
    case EBUSY:
    case EWOULDBLOCK:  // flock: someone else holds the port
        return SerialError::Busy;
    case ENOTTY:
    case EISDIR:
    case ENOTDIR:
        return SerialError::NotSerial;
    case EINVAL:
        return opening ? SerialError::NotSerial : SerialError::Unsupported;
    case EBADF:
        return SerialError::NotOpen;
    default:
        return SerialError::Io;
    }
}

QString ErrorTextFor(SerialError error, const QString& device, int err)
{
    switch (error) {
    case SerialError::None:
        return {};
    case SerialError::NotFound:
        return QStringLiteral("No such device %1").arg(device);
    case SerialError::Permission:
        return QStringLiteral("Permission denied to open %1").arg(device);
    case SerialError::Busy:
        return QStringLiteral("%1 is busy: another program uses it").arg(device);
    case SerialError::NotSerial:
        return QStringLiteral("%1 is not a serial device").arg(device);
    case SerialError::Unsupported:
        return QStringLiteral("%1 refuses the setting: %2").arg(device, QString::fromLocal8Bit(std::strerror(err)));
    case SerialError::NotOpen:
        return QStringLiteral("The port is not open");
    case SerialError::Timeout:
        return QStringLiteral("Time-out on %1").arg(device);
    case SerialError::Cancelled:
        return QStringLiteral("Cancelled");
    case SerialError::DeviceGone:
        return QStringLiteral("%1 is gone").arg(device);
    case SerialError::Io:
        return QStringLiteral("%1: %2").arg(device, QString::fromLocal8Bit(std::strerror(err)));
    }
    return {};
}

namespace {

// The number n of a port name "COMn" (1..256, any case, also "\\.\COMn"),
// 0 when the name is no COM name.
int ComNumber(const QString& portName)
{
    QString name = portName;
    if (name.startsWith(QStringLiteral("\\\\.\\")))
        name = name.mid(4);
    if (!name.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive) || name.size() < 4 || name.size() > 6)
        return 0;
    const QString digits = name.mid(3);
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    const int n = digits.toInt();
    if (n < 1 || n > 256 || digits.startsWith(QLatin1Char('0')))
        return 0;
    return n;
}

// The device `com` (number n) is mapped to in `mapFile`.
PortTarget MappedPort(const QString& mapFile, const QString& com, int n)
{
    {
        const IniFile map(mapFile);
        // A map that cannot be read does not quietly send the port to
        // /dev/ttyS: the device it names could be any other.
        if (!map.ReadError().isEmpty())
            return {{}, QStringLiteral("Cannot read %1: %2").arg(mapFile, map.ReadError())};
        const QString mapped = map.ReadString(QString::fromLatin1(kComPortMapSection), com);
        if (!mapped.isEmpty()) {
            if (!mapped.startsWith(QLatin1Char('/')))
                return {{}, QStringLiteral("%1 is mapped to \"%2\" in %3: not a device path").arg(com, mapped, mapFile)};
            return {mapped, {}};
        }
    }
    return {QStringLiteral("/dev/ttyS%1").arg(n - 1), {}};
}

}  // namespace

PortTarget ResolvePortName(const QString& portName, const QString& mapFile)
{
    if (portName.startsWith(QLatin1Char('/')))
        return {portName, {}};
    const int n = ComNumber(portName);
    if (n == 0)
        return {{}, QStringLiteral("No serial port is named %1").arg(portName)};
    const QString com = QStringLiteral("COM%1").arg(n);
    struct stat st {};
    if (!mapFile.isEmpty() && ::stat(QFile::encodeName(mapFile).constData(), &st) == 0) {
        // A port is opened for every exchange: the map is read again only
        // when its file is another or was written since.
        struct Read {
            dev_t dev;
            ino_t ino;
            off_t size;
            timespec modified, changed;
            PortTarget target;
        };
        static std::mutex lock;
        static QHash<QString, Read> reads;
        const auto same = [&st](const Read& r) {
            return r.dev == st.st_dev && r.ino == st.st_ino && r.size == st.st_size
                   && r.modified.tv_sec == st.st_mtim.tv_sec && r.modified.tv_nsec == st.st_mtim.tv_nsec
                   && r.changed.tv_sec == st.st_ctim.tv_sec && r.changed.tv_nsec == st.st_ctim.tv_nsec;
        };
        const QString key = mapFile + QLatin1Char('\n') + com;
        {
            std::lock_guard l(lock);
            if (const auto it = reads.constFind(key); it != reads.constEnd() && same(*it))
                return it->target;
        }
        PortTarget target = MappedPort(mapFile, com, n);
        // A file written in the last moments may be written again within
        // the same tick of its time stamps: it is read again next time.
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec - st.st_mtim.tv_sec < 2)
            return target;
        std::lock_guard l(lock);
        if (reads.size() > 64)
            reads.clear();
        reads.insert(key, Read{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, target});
        return target;
    }
    return {QStringLiteral("/dev/ttyS%1").arg(n - 1), {}};
}

unsigned SpeedFor(int baud)
{
    struct Rate {
        int baud;
        speed_t speed;
    };
    static constexpr Rate rates[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Rate& r : rates) {
        if (r.baud == baud)
            return r.speed;
    }
    return 0;
}

}  // namespace serial_impl

namespace {

using namespace serial_impl;
using Clock = std::chrono::steady_clock;

// Longest single wait while a write drains, so that a cancel or the
// deadline is noticed without waiting on the device for long.
constexpr int kDrainStepMs = 20;

struct Settings {
    int baud = 9600;
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
    CommTimeouts timeouts;
};

// Unix98 pseudo-terminal slaves (majors 136..143) and the old BSD ones (3).
bool IsPseudoTerminal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

std::optional<Clock::time_point> DeadlineAfter(long long ms)
{
    if (ms <= 0)
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(ms);
}

// Milliseconds left until the earlier of two deadlines, rounded up; -1 when
// there is none (wait without limit); 0 when one has passed.
int MsLeft(const std::optional<Clock::time_point>& a, const std::optional<Clock::time_point>& b)
{
    std::optional<Clock::time_point> first = a;
    if (b && (!first || *b < *first))
        first = b;
    if (!first)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*first - Clock::now()).count();
    if (left <= 0)
        return 0;
    return static_cast<int>(std::min<long long>((left + 999) / 1000, INT_MAX));
}

}  // namespace

struct SerialPort::Impl {
    // Serialises the operations; Close from another thread waits on it
    // after cancelling the one under way.
    std::mutex io;
    // Guards what the getters read, so they never wait for a slow read.
    mutable std::mutex state;

    int fd = -1;
    int wakeFd = -1;  // eventfd: written by Cancel, polled beside the port
    std::atomic<bool> cancelled{false};
    std::atomic<bool> open{false};

    QString device;
    Settings settings;
    SerialError error = SerialError::None;
    QString errorText;

    void SetError(SerialError e, int err = 0)
    {
        std::lock_guard lock(state);
        error = e;
        errorText = ErrorTextFor(e, device, err);
    }
    void SetError(SerialError e, const QString& text)
    {
        std::lock_guard lock(state);
        error = e;
        errorText = text;
    }
    Settings CurrentSettings() const
    {
        std::lock_guard lock(state);
        return settings;
    }

    void ClearWake()
    {
        uint64_t v = 0;
        while (::read(wakeFd, &v, sizeof v) > 0) {
        }
        cancelled = false;
    }

    void CloseLocked()
    {
        if (fd < 0)
            return;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);  // also drops the flock
        fd = -1;
        open = false;
    }

    // Puts the line into raw mode with the given settings. With drain the
    // change waits until the bytes already written have left, so a parity
    // switch never reaches bytes of the previous group.
    bool ApplyLocked(const Settings& s, bool drain)
    {
        const speed_t speed = SpeedFor(s.baud);
        if (speed == 0) {
            SetError(SerialError::Unsupported, QStringLiteral("Baud rate %1 is not supported").arg(s.baud));
            return false;
        }
        termios tio {};
        if (::tcgetattr(fd, &tio) != 0) {
            const int err = errno;
            SetError(ErrorFromErrno(err, false), err);
            return false;
        }
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        // Bytes arrive as they are whatever their parity bit: the 9-bit
        // addressing reads answers under the parity it last sent with.
        tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP);
        switch (s.parity) {
        case SerialParity::None:
            break;
        case SerialParity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case SerialParity::Even:
            tio.c_cflag |= PARENB;
            break;
        case SerialParity::Mark:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SerialParity::Space:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        }
        if (s.stopBits == SerialStopBits::Two)
            tio.c_cflag |= CSTOPB;
        // A pseudo-terminal always drops the parity-enable bit, and the C
        // library then fails an immediate change that asks for it. Ask the
        // line only for what it keeps; the mode bits still record the choice.
        const bool pseudo = IsPseudoTerminal(fd);
        if (pseudo)
            tio.c_cflag &= ~PARENB;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        if (::tcsetattr(fd, drain ? TCSADRAIN : TCSANOW, &tio) != 0) {
            const int err = errno;
            SetError(ErrorFromErrno(err, false), err);
            return false;
        }
        // Drivers drop what they cannot do without saying so. A
        // pseudo-terminal drops parity always, and that is no fault.
        termios now {};
        if (!pseudo && ::tcgetattr(fd, &now) == 0) {
            const tcflag_t wanted = tio.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB | CSIZE);
            const tcflag_t got = now.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB | CSIZE);
            if (wanted != got || ::cfgetospeed(&now) != speed) {
                SetError(SerialError::Unsupported, QStringLiteral("%1 does not take the rate, parity or stop bits asked for").arg(device));
                return false;
            }
        }
        return true;
    }

    // Changes one setting: kept when the port takes it (or is closed),
    // otherwise the old settings stay and are put back.
    bool ChangeSettings(const Settings& wanted)
    {
        std::lock_guard lock(io);
        const Settings old = CurrentSettings();
        if (fd >= 0 && !ApplyLocked(wanted, true)) {
            ApplyLocked(old, false);
            return false;
        }
        if (fd < 0 && SpeedFor(wanted.baud) == 0) {
            SetError(SerialError::Unsupported, QStringLiteral("Baud rate %1 is not supported").arg(wanted.baud));
            return false;
        }
        std::lock_guard s(state);
        settings = wanted;
        return true;
    }

    // Waits for the port (events) or a cancel. Returns the port's revents,
    // 0 on time-out, -1 when cancelled or the wait failed (error set).
    int Wait(short events, int ms)
    {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        for (;;) {
            const int r = ::poll(fds, 2, ms);
            if (cancelled) {
                SetError(SerialError::Cancelled);
                return -1;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                const int err = errno;
                SetError(SerialError::Io, err);
                return -1;
            }
            return r == 0 ? 0 : fds[0].revents;
        }
    }

    qint64 ReadLocked(char* buffer, qint64 count)
    {
        if (fd < 0) {
            SetError(SerialError::NotOpen);
            return 0;
        }
        if (cancelled) {
            SetError(SerialError::Cancelled);
            return 0;
        }
        if (count <= 0) {
            SetError(SerialError::None);
            return 0;
        }
        const CommTimeouts t = CurrentSettings().timeouts;
        const auto total = DeadlineAfter(static_cast<long long>(t.readTotalPerByteMs) * count + t.readTotalConstMs);
        std::optional<Clock::time_point> gap;
        qint64 got = 0;
        bool hangup = false;  // the last wait saw the line hung up
        for (;;) {
            const ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(count - got));
            if (n > 0) {
                got += n;
                if (got == count) {
                    SetError(SerialError::None);
                    return got;
                }
                if (t.readIntervalMs > 0)
                    gap = Clock::now() + std::chrono::milliseconds(t.readIntervalMs);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                const int err = errno;
                SetError(ErrorFromErrno(err, false), err);
                return got;
            }
            // A hung-up line stays readable and reads nothing: gone.
            if (hangup) {
                SetError(SerialError::DeviceGone);
                return got;
            }
            const int ms = MsLeft(total, gap);
            if (ms == 0) {
                SetError(SerialError::Timeout);
                return got;
            }
            const int revents = Wait(POLLIN, ms);
            if (revents < 0)
                return got;
            hangup = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
    }

    // Bytes written but not yet sent by the device.
    int Unsent() const
    {
        int outq = 0;
        return ::ioctl(fd, TIOCOUTQ, &outq) == 0 ? std::max(outq, 0) : 0;
    }

    // The write ran out of time or was cancelled: what has not gone out is
    // dropped, and the count says what went.
    qint64 AbandonWrite(qint64 written)
    {
        const qint64 sent = std::max<qint64>(0, written - Unsent());
        ::tcflush(fd, TCOFLUSH);
        return sent;
    }

    qint64 WriteLocked(const char* data, qint64 count)
    {
        if (fd < 0) {
            SetError(SerialError::NotOpen);
            return 0;
        }
        if (cancelled) {
            SetError(SerialError::Cancelled);
            return 0;
        }
        if (count <= 0) {
            SetError(SerialError::None);
            return 0;
        }
        const CommTimeouts t = CurrentSettings().timeouts;
        const auto total = DeadlineAfter(static_cast<long long>(t.writeTotalPerByteMs) * count + t.writeTotalConstMs);
        qint64 written = 0;
        while (written < count) {
            const ssize_t n = ::write(fd, data + written, static_cast<size_t>(count - written));
            if (n > 0) {
                written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                const int err = errno;
                SetError(ErrorFromErrno(err, false), err);
                return written;
            }
            const int ms = MsLeft(total, std::nullopt);
            if (ms == 0) {
                SetError(SerialError::Timeout);
                return AbandonWrite(written);
            }
            const int revents = Wait(POLLOUT, ms);
            if (revents < 0)
                return AbandonWrite(written);
            if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLOUT)) {
                SetError(SerialError::DeviceGone);
                return written;
            }
        }
        // Like a COM port, a write ends when its bytes have gone out, so
        // that a purge or a parity switch after it cannot touch them.
        while (Unsent() > 0) {
            const int left = MsLeft(total, std::nullopt);
            if (left == 0) {
                SetError(SerialError::Timeout);
                return AbandonWrite(written);
            }
            pollfd wake = {wakeFd, POLLIN, 0};
            ::poll(&wake, 1, left < 0 ? kDrainStepMs : std::min(left, kDrainStepMs));
            if (cancelled) {
                SetError(SerialError::Cancelled);
                return AbandonWrite(written);
            }
        }
        ::tcdrain(fd);  // the last bytes in the UART itself
        SetError(SerialError::None);
        return written;
    }
};

SerialPort::SerialPort() : d(std::make_unique<Impl>())
{
    d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SerialPort::~SerialPort()
{
    Close();
    if (d->wakeFd >= 0)
        ::close(d->wakeFd);
}

QString ComPortMapFile()
{
    return WindowsDir() + QString::fromLatin1(kComPortMapFileName);
}

QString ComPortMapLine(const QString& comName, const QString& device)
{
    return comName + QLatin1Char('=') + device;
}

QString SerialPort::DevicePath(const QString& portName)
{
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
    return serial_impl::ResolvePortName(portName, ComPortMapFile()).device;
}

bool SerialPort::Open(const QString& portName)
{
    std::lock_guard lock(d->io);
    d->CloseLocked();
    d->ClearWake();
    const serial_impl::PortTarget target = serial_impl::ResolvePortName(
        portName, portName.startsWith(QLatin1Char('/')) ? QString() : ComPortMapFile());
    const QString& device = target.device;
    {
        std::lock_guard s(d->state);
        d->device = device.isEmpty() ? portName : device;
    }
    if (d->wakeFd < 0) {
        d->SetError(SerialError::Io, QStringLiteral("Cannot create the cancel event"));
        return false;
    }
    if (device.isEmpty()) {
        d->SetError(SerialError::NotFound, target.error);
        return false;
    }
    const QByteArray path = QFile::encodeName(device);
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        d->SetError(ErrorFromErrno(err, true), err);
        return false;
    }
    auto fail = [&](SerialError e, int err) {
        ::close(fd);
        d->SetError(e, err);
        return false;
    };
    if (!::isatty(fd))
        return fail(SerialError::NotSerial, ENOTTY);
    // Exclusive like a COM port: the lock keeps out other programs that
    // lock (and other port objects), TIOCEXCL keeps out plain opens.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return fail(ErrorFromErrno(err, true), err);
    }
    ::ioctl(fd, TIOCEXCL);
    d->fd = fd;
    if (!d->ApplyLocked(d->CurrentSettings(), false)) {
        d->CloseLocked();
        return false;
    }
    d->open = true;
    d->SetError(SerialError::None);
    return true;
}

void SerialPort::Close()
{
    if (d->open) {
        d->cancelled = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(d->wakeFd, &one, sizeof one);
    }
    std::lock_guard lock(d->io);
    d->CloseLocked();
    d->ClearWake();
}

bool SerialPort::IsOpen() const
{
    return d->open;
}

QString SerialPort::Device() const
{
    std::lock_guard s(d->state);
    return d->device;
}

bool SerialPort::SetBaudRate(int baud)
{
    Settings s = d->CurrentSettings();
    s.baud = baud;
    return d->ChangeSettings(s);
}

bool SerialPort::SetParity(SerialParity parity)
{
    Settings s = d->CurrentSettings();
    s.parity = parity;
    return d->ChangeSettings(s);
}

bool SerialPort::SetStopBits(SerialStopBits stopBits)
{
    Settings s = d->CurrentSettings();
    s.stopBits = stopBits;
    return d->ChangeSettings(s);
}

void SerialPort::SetTimeouts(const CommTimeouts& timeouts)
{
    std::lock_guard s(d->state);
    d->settings.timeouts = timeouts;
}

int SerialPort::BaudRate() const
{
    return d->CurrentSettings().baud;
}

SerialParity SerialPort::Parity() const
{
    return d->CurrentSettings().parity;
}

SerialStopBits SerialPort::StopBits() const
{
    return d->CurrentSettings().stopBits;
}

CommTimeouts SerialPort::Timeouts() const
{
    return d->CurrentSettings().timeouts;
}

namespace {

bool SetModemLine(int fd, int line, bool on)
{
    if (fd < 0)
        return false;
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

}  // namespace

bool SerialPort::SetRts(bool on)
{
    std::lock_guard lock(d->io);
    return SetModemLine(d->fd, TIOCM_RTS, on);
}

bool SerialPort::SetDtr(bool on)
{
    std::lock_guard lock(d->io);
    return SetModemLine(d->fd, TIOCM_DTR, on);
}

bool SerialPort::Purge()
{
    std::lock_guard lock(d->io);
    if (d->fd < 0) {
        d->SetError(SerialError::NotOpen);
        return false;
    }
    if (::tcflush(d->fd, TCIOFLUSH) != 0) {
        const int err = errno;
        d->SetError(ErrorFromErrno(err, false), err);
        return false;
    }
    return true;
}

qint64 SerialPort::Write(const void* data, qint64 count)
{
    std::lock_guard lock(d->io);
    return d->WriteLocked(static_cast<const char*>(data), count);
}

qint64 SerialPort::Write(const QByteArray& data)
{
    return Write(data.constData(), data.size());
}

qint64 SerialPort::Read(void* buffer, qint64 count)
{
    std::lock_guard lock(d->io);
    return d->ReadLocked(static_cast<char*>(buffer), count);
}

QByteArray SerialPort::Read(qint64 count)
{
    QByteArray out;
    if (count <= 0) {
        std::lock_guard lock(d->io);
        d->ReadLocked(nullptr, 0);
        return out;
    }
    out.resize(count);
    const qint64 got = Read(out.data(), count);
    out.truncate(got);
    return out;
}

void SerialPort::Cancel()
{
    d->cancelled = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(d->wakeFd, &one, sizeof one);
}

SerialError SerialPort::Error() const
{
    std::lock_guard s(d->state);
    return d->error;
}

QString SerialPort::ErrorText() const
{
    std::lock_guard s(d->state);
    return d->errorText;
}

}  // namespace vz
