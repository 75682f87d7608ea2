/*
 * Moves values between the registered block rows and RS485 modules, with one polling thread for
 * each serial line. LineLoop repeats PortLine::RunCycle, which serves the output modules and then
 * the input modules, and pauses for a time chosen from the result. Row cells are read and written
 * through InMain, in the main thread, while Exchange talks to the port in the line's own thread.
 * Input values arrive in the order of the descriptors written one cycle earlier, so a newly bound
 * input needs two cycles to show a value. The Shared object owns lines, invokers, threads and
 * status tables, and its Stop must release waiting threads before it joins them.
 */
#include "vizirad/pcctl/pcctl_port_link.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/serial/serial_port.h"
#include "platform/text/format.h"
#include "vizirad/core/block.h"
#include "vizirad/core/link.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <stdexcept>
#include <thread>

namespace vz::pcctl {

namespace {

// The sum wraps modulo 256, so 0xF0 + 0x20 gives 0x10. Exchange uses it for the header
// acknowledgement and for the data check in both directions.
uint8_t Sum(const uint8_t* data, int length)
{
    uint8_t s = 0;
    for (int i = 0; i < length; ++i)
        s = uint8_t(s + data[i]);
    return s;
}

// Presents the block registry as PortRows. An entry without a block reads as Kind::None with no
// rows or columns, so the passes skip it without a special case.
class BlockRegistryRows final : public PortRows {
public:
    int EntryCount() override { return PortBlockCount(); }
    Kind EntryKind(int entry) override
    {
        const TBlock* b = PortBlock(entry);
        if (!b)
            return Kind::None;
        // The output flag is tested first, so a block carrying both flags is treated as outputs.
        if (b->Flags & kBlockPortOutput)
            return Kind::Outputs;
        if (b->Flags & kBlockPortInput)
            return Kind::Inputs;
        return Kind::None;
    }
    int RowCount(int entry) override
    {
        const TBlock* b = PortBlock(entry);
        return b ? b->ParamCount : 0;
    }
    int ColCount(int entry) override
    {
        const TBlock* b = PortBlock(entry);
        return b ? b->ColCount : 0;
    }
    double Cell(int entry, int col, int row) override
    {
        TBlock* b = PortBlock(entry);
        QString text;
        // The call is made for its numeric result; the formatted text is dropped.
        return b ? b->Value(kModeFormat, col, row, text) : 0;
    }
    void SetCell(int entry, int col, int row, const QString& text) override
    {
        if (TBlock* b = PortBlock(entry)) {
            // Value takes its text by non-const reference, so it needs a copy it may change.
            QString t = text;
            b->Value(kModeParse, col, row, t);
        }
    }
};

// Thrown between modules, and out of a main-thread call or an exchange,
// when a stop was requested.
struct CycleStopped {};

// Everything the line threads use, with the threads themselves. The
// destructor stops and joins the threads before any member goes; the block
// registry the rows read is made before this object, so it goes after it.
struct Shared {
    Shared() { PortBlockCount(); }
    ~Shared() { Stop(); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    std::array<LineStatus, kPortLines> lines;
    // One record for each line, address and direction: 4 × 16 × 2 = 128. ModuleState computes the
    // index.
    std::array<ModuleStatus, kPortLines * kModuleAddresses * 2> modules;
    std::atomic<uint8_t> errorMask{0};
    BlockRegistryRows rows;

    // One invoker a line: each thread waits for its own call only.
    std::array<std::unique_ptr<LinkInvoker>, kPortLines> invokers;
    std::array<std::unique_ptr<PortLine>, kPortLines> portLines;
    std::array<std::thread, kPortLines> threads;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;   // under lock
    bool started = false; // main thread

    // Refuses every main-thread call (one waiting included) and joins the
    // threads, each after the exchange it may be in, which the port's
    // time-outs bound. Main thread; serves no events and waits for nothing
    // the main thread would have to do.
    void Stop();
};

Shared& S()
{
    // Built on first use and destroyed at process exit, where the destructor still stops threads
    // that are running.
    static Shared s;
    return s;
}

} // namespace

QString ModuleStatusText(int code)
{
    static const char* const texts[7] = {"!!!",           "Ok",
                                         "Не открыт порт", "Нет ответа",
                                         "Нет заголовка", "Обмен не завершен",
                                         "Checksum error"};
    // The double modulo keeps the index in 0..6 for negative codes too: -1 gives 6.
    // kModuleException (7) wraps to 0 and so shows the same text as kModuleUnused.
    const int i = ((code % 7) + 7) % 7;
    return QString::fromUtf8(texts[i]);
}

Binding DecodeBinding(int code)
{
    const int c = code & 0xFFFF;
    return {(c >> 9) & 3, (c >> 5) & 15, c & 31};
}

QString LineStatus::PortText() const
{
    // The text is copied out under the lock, because a line thread may replace it at the same
    // time.
    std::lock_guard lock(textLock_);
    return portText_;
}

void LineStatus::SetPortText(const QString& text)
{
    std::lock_guard lock(textLock_);
    portText_ = text.left(kPortTextMax);
}

std::array<LineStatus, kPortLines>& PortLines() { return S().lines; }

ModuleStatus& ModuleState(int line, int address, int direction)
{
    line = std::clamp(line, 0, kPortLines - 1);
    address = std::clamp(address, 0, kModuleAddresses - 1);
    direction = direction ? 1 : 0;
    return S().modules[size_t((line * kModuleAddresses + address) * 2 + direction)];
}

std::atomic<uint8_t>& LineErrorMask() { return S().errorMask; }

void ResetPortStatus()
{
    for (LineStatus& l : PortLines()) {
        // A COM number of 0 makes OpenPort fail, so after a reset a line reports no port until a
        // number is set again.
        l.ComNumber = 0;
        l.ExchangesLastCycle = 0;
        l.FailuresLastCycle = 0;
        l.ExchangeCount = 0;
        l.FailureCount = 0;
        l.SetPortText({});
    }
    for (ModuleStatus& m : S().modules) {
        m.Code = 0;
        m.Requests = 0;
        m.Failures = 0;
    }
    LineErrorMask() = 0;
}

PortRows& RegistryRows() { return S().rows; }

// ---- PortLine ----

PortLine::PortLine(int line, PortRows& rows, MainCall mainCall, DeviceOf deviceOf)
    : line_(std::clamp(line, 0, kPortLines - 1)), rows_(rows), mainCall_(std::move(mainCall)),
      deviceOf_(std::move(deviceOf)), port_(std::make_unique<SerialPort>())
{
}

PortLine::~PortLine() { DoClosePort(); }

QString PortLine::Ident(int address) const
{
    if (address < 0 || address >= kModuleAddresses)
        return {};
    // The line thread stores this text in ReadIdent while others may ask for it, so the copy is
    // made under the lock.
    std::lock_guard lock(identLock_);
    return ident_[size_t(address)];
}

void PortLine::InMain(const std::function<void()>& fn)
{
    // An exception from fn must not escape into the main thread's event handling. It is caught
    // there, kept here and rethrown in the calling thread, where RunCycle turns it into an
    // abandoned cycle. Both fn and this variable are captured by reference, so the main call must
    // not return while the function can still run.
    std::exception_ptr fault;
    const auto guarded = [&] {
        try {
            fn();
        } catch (...) {
            fault = std::current_exception();
        }
    };
    bool ran = false;
    if (mainCall_) {
        ran = mainCall_(guarded);
    } else {
        // A line without a main call runs in the main thread; elsewhere its
        // calls are refused, never run in the line's own thread.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            guarded();
            ran = true;
        }
    }
    if (!ran) {
        // A refusal during a stop ends the cycle quietly as kCycleStopped; at other times it
        // counts as a failure and the cycle is abandoned.
        if (stopRequested_)
            throw CycleStopped{};
        throw std::runtime_error("main-thread call refused");
    }
    if (fault)
        std::rethrow_exception(fault);
}

void PortLine::SetCode(int address, uint8_t code)
{
    ModuleState(line_, address, direction_).Code = code;
}

int PauseAfterCycle(int result)
{
    if (result == kCycleStopped)
        return 0;
    if (result == kCycleAbandoned)
        return 500;
    return result > 0 ? 100 : 5000;
}

int PortLine::RunCycle()
{
    // attempted_ counts modules served in a pass, whereas failed_ counts single exchanges. An
    // input module that stops answering can thus add one attempt and two failures: its value read
    // and its descriptor write.
    attempted_ = 0;
    failed_ = 0;
    try {
        OutputPass();
        InputPass();
    } catch (const CycleStopped&) {
        return kCycleStopped;
    } catch (...) {
        // Closing makes the next cycle start with a freshly opened port. The status of the last
        // complete cycle stays in place.
        DoClosePort();
        return kCycleAbandoned;
    }
    LineStatus& ls = PortLines()[size_t(line_)];
    ls.ExchangesLastCycle = uint8_t(attempted_);
    ls.FailuresLastCycle = failed_;
    const uint8_t bit = uint8_t(1u << line_);
    if (failed_ > 0)
        LineErrorMask() |= bit;
    else
        LineErrorMask() &= uint8_t(~bit);
    return attempted_;
}

void PortLine::OutputPass()
{
    // Selects the set of module records that SetCode and Exchange write to during this pass.
    direction_ = kDirOutput;
    for (address_ = 0; address_ < kPolledAddresses; ++address_) {
        if (stopRequested_)
            throw CycleStopped{};
        const size_t a = size_t(address_);
        // Only the two channel masks are cleared: bytes 0..3 for outputs that are on, bytes 4..7
        // for pulsing ones. The pulse records from byte 8 on keep their earlier contents until
        // PrepareOutputs rewrites them.
        std::fill(outFrame_.begin(), outFrame_.begin() + 8, uint8_t(0));
        bound_ = false;
        outLength_ = kOutputFrameShort;
        const int entries = rows_.EntryCount();
        // PrepareOutputs adds to the same frame for each entry, so outputs of one module may be
        // spread over several blocks. Each entry is a main-thread call of its own.
        for (int e = 0; e < entries; ++e)
            InMain([&] { PrepareOutputs(e); });
        if (!bound_) {
            SetCode(address_, kModuleUnused);
            continue;
        }
        outputOk_[a] = Exchange(kOutputBase, address_, kKindOutputs, outLength_, outFrame_.data()) == 0;
        // The identity is asked for only after a good exchange and only until a text is stored, so
        // it normally costs one extra exchange per address.
        if (outputOk_[a] && Ident(address_).isEmpty())
            ReadIdent(kOutputBase, address_);
        ++attempted_;
    }
}

void PortLine::InputPass()
{
    direction_ = kDirInput;
    for (address_ = 0; address_ < kPolledAddresses; ++address_) {
        if (stopRequested_)
            throw CycleStopped{};
        const size_t a = size_t(address_);
        channels_ = 0;
        bound_ = false;
        // Cleared first, so that without a successful read ApplyInputs marks the rows as not
        // received rather than taking old bytes from inFrame_.
        inputOk_[a] = false;
        // The length follows from the channel count of the previous cycle, since the module
        // answers for the descriptors it was given then. Three channels make 2 + 2 × 3 = 8 bytes.
        // In the first cycle the count is 0 and nothing is read.
        if (inCount_[a] > 0)
            inputOk_[a] = Exchange(kInputBase, address_, kKindInputs, 2 + 2 * inCount_[a],
                                   inFrame_.data())
                          == 0;
        const int entries = rows_.EntryCount();
        for (int e = 0; e < entries; ++e)
            InMain([&] { ApplyInputs(e); });
        // channels_ also counts rows beyond the descriptor table, so it is capped before it sets
        // the length of this write and of the next cycle's read.
        const int described = std::min(channels_, kMaxInputChannels);
        inCount_[a] = int16_t(described);
        if (bound_) {
            if (Exchange(kInputBase, address_, kKindDescriptors, kDescriptorSize * described,
                         descriptors_.data())
                    == 0
                && Ident(address_).isEmpty())
                ReadIdent(kInputBase, address_);
            ++attempted_;
        } else {
            SetCode(address_, kModuleUnused);
        }
    }
}

// Merges the bound outputs of one entry into outFrame_ for the current address and writes the
// delivery state back to the rows. Runs in the main thread while the line thread waits, which is
// why both can use the frame and bound_ without a lock.
void PortLine::PrepareOutputs(int entry)
{
    if (rows_.EntryKind(entry) != PortRows::Kind::Outputs)
        return;
    const int cols = rows_.ColCount(entry);
    const int rows = rows_.RowCount(entry);
    // This is the outcome of the previous cycle's exchange, because the frame being built has not
    // been sent yet.
    const bool ok = outputOk_[size_t(address_)];
    for (int p = 1; p <= rows; ++p) {
        const Binding b = DecodeBinding(int(RoundHalfEven(rows_.Cell(entry, 1, p))));
        if (b.line != line_ || b.address != address_ || b.channel == 0)
            continue;
        // Channel 0 was skipped above, so the shift is 0..30 and stays within the 32-bit mask.
        const uint32_t bit = 1u << (b.channel - 1);
        int s = int(RoundHalfEven(rows_.Cell(entry, 2, p)));
        // Only the not-sent bit changes: an output that is on (1) becomes 9 after a failed
        // exchange and 1 again after a good one.
        s = ok ? (s & ~kOutNotSent) : (s | kOutNotSent);
        rows_.SetCell(entry, 2, p, IntToStr(s));
        if (s & kOutOn) {
            // The mask is stored low byte first. Channel 10 is bit 9, so it sets byte 1 to 2.
            // Existing bits are read back and kept, as earlier rows have already set theirs.
            const uint32_t on = uint32_t(outFrame_[0] | outFrame_[1] << 8 | outFrame_[2] << 16
                                         | uint32_t(outFrame_[3]) << 24)
                                | bit;
            for (int i = 0; i < 4; ++i)
                outFrame_[size_t(i)] = uint8_t(on >> (8 * i));
        }
        if (s & kOutPulse) {
            const uint32_t pwm = uint32_t(outFrame_[4] | outFrame_[5] << 8 | outFrame_[6] << 16
                                          | uint32_t(outFrame_[7]) << 24)
                                 | bit;
            for (int i = 0; i < 4; ++i)
                outFrame_[size_t(4 + i)] = uint8_t(pwm >> (8 * i));
            // The last column holds the pause and the one before it the pulse length; both are
            // sent in tenths, so 1.5 becomes 15.
            const int pause = int(RoundHalfEven(rows_.Cell(entry, cols, p) * 10));
            int pulse = int(RoundHalfEven(rows_.Cell(entry, cols - 1, p) * 10));
            if (pause == 0) {
                // A single pulse: sent once, and only to a module that answers.
                if (ok)
                    rows_.SetCell(entry, cols - 1, p, QStringLiteral("0"));
                else
                    pulse = 0;
            }
            // Pulse records exist for channels 1..18 only.
            if (b.channel <= kPulseChannels) {
                // Four bytes per channel after the masks: channel 1 starts at byte 8 and channel
                // 18 fills bytes 76..79, the end of the 80-byte frame. A higher channel would
                // write past it.
                const size_t r = size_t(8 + 4 * (b.channel - 1));
                outFrame_[r] = uint8_t(pulse);
                outFrame_[r + 1] = uint8_t(pulse >> 8);
                outFrame_[r + 2] = uint8_t(pause);
                outFrame_[r + 3] = 0;
            }
            outLength_ = kOutputFrameLong;
        }
        // Set for outputs that are off as well, so the module is still sent a frame with their
        // bits cleared.
        bound_ = true;
    }
}

// Hands the values just read to the bound rows of one entry and builds the descriptors for the
// next read. Runs in the main thread while the line thread waits.
void PortLine::ApplyInputs(int entry)
{
    if (rows_.EntryKind(entry) != PortRows::Kind::Inputs)
        return;
    const size_t a = size_t(address_);
    const int rows = rows_.RowCount(entry);
    for (int p = 1; p <= rows; ++p) {
        const Binding b = DecodeBinding(int(RoundHalfEven(rows_.Cell(entry, 1, p))));
        if (b.line != line_ || b.address != address_ || b.channel == 0)
            continue;
        bound_ = true;
        // The count runs on across entries, and position is the only link between row, value and
        // descriptor: the k-th bound row takes the k-th value and fills the k-th descriptor.
        // Changing the order of this walk would give values to the wrong rows.
        const int k = ++channels_;
        if (k > kMaxInputChannels) {
            // No room for a descriptor: the module cannot send this value.
            rows_.SetCell(entry, 5, p, QStringLiteral("-2"));
            continue;
        }
        // Values beyond the descriptors written last cycle were not read.
        if (inputOk_[a] && k <= inCount_[a]) {
            // Values follow two leading bytes, low byte first and signed. The third one is at
            // bytes 6 and 7; 0x2C, 0x01 there gives 300.
            const size_t pos = size_t(2 + 2 * (k - 1));
            const int16_t v = int16_t(inFrame_[pos] | inFrame_[pos + 1] << 8);
            rows_.SetCell(entry, 5, p, IntToStr(v));
        } else {
            rows_.SetCell(entry, 5, p, QStringLiteral("-2"));
        }
        uint8_t* d = descriptors_.data() + kDescriptorSize * (k - 1);
        // Only the first four of the twelve bytes are filled below, so the rest must be cleared of
        // what another module's descriptor left there.
        std::fill(d, d + kDescriptorSize, uint8_t(0));
        d[0] = uint8_t(RoundHalfEven(rows_.Cell(entry, 2, p)));
        d[1] = uint8_t(b.channel);
        d[2] = uint8_t(RoundHalfEven(rows_.Cell(entry, 3, p)));
        d[3] = uint8_t(RoundHalfEven(rows_.Cell(entry, 4, p)));
    }
}

bool PortLine::OpenPort()
{
    LineStatus& ls = PortLines()[size_t(line_)];
    const int com = ls.ComNumber;
    // The exchange takes and clears a close request in one step, so a request made later is kept
    // for the next call. A changed COM number closes the old port here, which lets a new number
    // take effect without restarting the thread.
    if (closeRequested_.exchange(false) || (port_->IsOpen() && com != openedCom_))
        DoClosePort();
    if (com == 0)
        return false;
    if (port_->IsOpen())
        return true;
    const QString device = deviceOf_ ? deviceOf_(com) : QStringLiteral("COM%1").arg(com);
    port_->SetBaudRate(9600);
    port_->SetStopBits(SerialStopBits::One);
    port_->SetParity(SerialParity::None);
    // These limits bound an exchange with a silent module, and with it the time Shared::Stop may
    // spend joining the thread. Longer values slow down both the cycle and the program's end.
    CommTimeouts t;
    t.readIntervalMs = 300;
    t.readTotalPerByteMs = 180;
    t.readTotalConstMs = 400;
    t.writeTotalPerByteMs = 40;
    t.writeTotalConstMs = 140;
    port_->SetTimeouts(t);
    if (!port_->Open(device)) {
        // The port stays closed with its error text stored, and the next exchange tries to open it
        // again.
        ls.SetPortText(port_->ErrorText());
        return false;
    }
    openedCom_ = com;
    ls.SetPortText(QStringLiteral("Ok"));
    return true;
}

void PortLine::DoClosePort()
{
    if (port_ && port_->IsOpen())
        port_->Close();
    openedCom_ = 0;
}

// Performs one transaction: address byte and its echo, header and its checksum, data, then one
// closing byte. Callers must supply a buffer of at least length bytes; a read may overwrite it
// even when the exchange fails, so the data counts only when 0 is returned.
int PortLine::Exchange(int base, int address, uint8_t kind, int length, uint8_t* data)
{
    LineStatus& ls = PortLines()[size_t(line_)];
    ModuleStatus& ms = ModuleState(line_, address, direction_);
    // The exchange is booked as failed in advance and taken back at the end, so the early returns
    // and the catch need no counting of their own. Another thread may briefly see the extra
    // failure.
    ++failed_;
    ++ls.ExchangeCount;
    ++ls.FailureCount;
    ++ms.Requests;
    ++ms.Failures;
    try {
        if (!OpenPort()) {
            SetCode(address, kModuleNoPort);
            return 1;
        }
        port_->Purge();
        const uint8_t addr = uint8_t(base + address);
        // The parity bit is set for the address byte and clear for what follows, which is how
        // modules on a shared line tell an address from data.
        port_->SetParity(SerialParity::Mark);
        if (port_->Write(&addr, 1) != 1) {
            DoClosePort();
            return 1;
        }
        uint8_t echo = 0;
        if (port_->Read(&echo, 1) != 1 || echo != addr) {
            SetCode(address, kModuleNoAnswer);
            return 1;
        }
        port_->SetParity(SerialParity::Space);
        // Two zeros, the length low byte first, and the kind. For a long output frame this is 0,
        // 0, 0x50, 0, 0xA3, which the module must acknowledge with the sum 0xF3.
        const uint8_t header[5] = {0, 0, uint8_t(length), uint8_t(length >> 8), kind};
        uint8_t ack = 0;
        if (port_->Write(header, 5) != 5 || port_->Read(&ack, 1) != 1 || ack != Sum(header, 5)) {
            SetCode(address, kModuleNoHeader);
            return 1;
        }
        uint8_t expected = 0;
        // Kinds 0xA2 and 0xA3 send data to the module; 0x50 and 0x51 fetch it.
        const bool write = (kind & 0xF0) == 0xA0;
        if (write) {
            QByteArray out(reinterpret_cast<const char*>(data), length);
            // The trailer brings the sum of all bytes sent to 0x37: data summing to 0x40 gets
            // 0xF7, and 0x137 wraps to 0x37. The module must then return that same value.
            out.append(char(uint8_t(kWriteTrailerSum - Sum(data, length))));
            port_->Write(out);
            expected = kWriteTrailerSum;
        } else {
            const qint64 got = port_->Read(data, length);
            // A short or failed read (got may be negative) leaves zeros rather than bytes of an
            // earlier exchange in the rest of the buffer.
            if (got < length)
                std::fill(data + std::max<qint64>(got, 0), data + length, uint8_t(0));
            expected = Sum(data, length);
        }
        uint8_t last = 0;
        if (port_->Read(&last, 1) != 1) {
            SetCode(address, kModuleUnfinished);
            return 1;
        }
        if (last != expected) {
            SetCode(address, kModuleChecksum);
            return 1;
        }
    } catch (...) {
        // A port fault ends here and is not passed on, so it costs this one exchange and the cycle
        // goes on with the next step on a reopened port.
        SetCode(address, kModuleException);
        DoClosePort();
        return 3;
    }
    SetCode(address, kModuleOk);
    --failed_;
    --ls.FailureCount;
    --ms.Failures;
    return 0;
}

void PortLine::ReadIdent(int base, int address)
{
    std::array<uint8_t, kIdentitySize> id{};
    // The exchange is done before the lock is taken, so readers of Ident never wait for the serial
    // line. After a failure the text stays empty and is asked for again later.
    if (Exchange(base, address, kKindIdentity, kIdentitySize, id.data()) != 0)
        return;
    // Each part ends at its first zero byte or at the end of its field, so a field without a
    // terminator is not overrun.
    const auto text = [&](int from, int to) {
        int end = from;
        while (end < to && id[size_t(end)] != 0)
            ++end;
        return QString::fromLatin1(reinterpret_cast<const char*>(id.data() + from), end - from);
    };
    std::lock_guard lock(identLock_);
    // The parts can make 10 + 1 + 20 = 31 characters, which are cut to 25. The hyphen is there
    // even when both parts are empty, so an answered request is not repeated.
    ident_[size_t(address)] = (text(10, 20) + QLatin1Char('-') + text(20, 40)).left(kIdentMax);
}

// ---- Threads ----

QString PortsIni() { return ExeDir() + QStringLiteral("Ports857.ini"); }
QString LineKey(int n) { return QStringLiteral("Line485.%1-COM").arg(n); }

namespace {

// Puts the calling thread one step below normal priority, so that the
// line threads give way to the program's own work. A failure leaves it.
void LowerThreadPriority()
{
    const id_t self = id_t(::gettid());
    // getpriority may return -1 as a real priority, so only errno, cleared beforehand, tells an
    // error from a value.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (nice == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, self, std::min(nice + 1, 19));
}

// Body of a line thread. The lock is not held during RunCycle, so a stop can be set at any moment;
// the condition in the wait also catches one set before the pause began.
void LineLoop(Shared& t, PortLine* line)
{
    LowerThreadPriority();
    for (;;) {
        {
            std::lock_guard lock(t.lock);
            if (t.stop)
                break;
        }
        const int result = line->RunCycle();
        std::unique_lock lock(t.lock);
        t.wake.wait_for(lock, std::chrono::milliseconds(PauseAfterCycle(result)),
                        [&] { return t.stop; });
    }
}

// The application object's end stops the lines while it still exists.
void StopAtApplicationEnd() { S().Stop(); }

} // namespace

void Shared::Stop()
{
    if (!started)
        return;
    {
        // Taken so the stop cannot fall between a thread's look at it and
        // its pause.
        std::lock_guard guard(lock);
        stop = true;
    }
    // The lines must know of the stop before their calls are refused: InMain checks this flag on a
    // refusal and would otherwise report a failure.
    for (auto& l : portLines)
        if (l)
            l->RequestStop();
    // Must come before the joins. A thread waiting for a main-thread call would never finish while
    // the main thread waits here for it.
    for (auto& invoker : invokers)
        if (invoker)
            invoker->Cancel();
    wake.notify_all();
    for (std::thread& th : threads)
        if (th.joinable())
            th.join();
    // The lines' main calls hold plain pointers to the invokers, so the lines go first, and both
    // only after the threads have ended.
    for (auto& l : portLines)
        l.reset();
    for (auto& invoker : invokers)
        invoker.reset();
    started = false;
}

void StartPortThreads()
{
    Shared& t = S();
    if (t.started)
        return;
    IniFile ini(PortsIni());
    {
        std::lock_guard lock(t.lock);
        // A previous Stop leaves the flag set; without this the new threads would end at once.
        t.stop = false;
    }
    QCoreApplication* app = QCoreApplication::instance();
    for (int n = 0; n < kPortLines; ++n) {
        // Stored before the thread starts, so its first exchange sees the number. A missing key
        // gives 0, meaning no port.
        PortLines()[size_t(n)].ComNumber =
            uint8_t(ini.ReadInteger(QStringLiteral("Ports"), LineKey(n), 0));
        // The synchronous calls go to the main thread through an invoker
        // the stop cancels; without an application none is served.
        t.invokers[size_t(n)] = std::make_unique<QueuedInvoker>(app);
        LinkInvoker* invoker = t.invokers[size_t(n)].get();
        t.portLines[size_t(n)] = std::make_unique<PortLine>(
            n, t.rows, [invoker](const std::function<void()>& fn) { return invoker->Invoke(fn); });
        // Started last, once the invoker and the line it uses are in place. Both stay alive until
        // Stop has joined the thread.
        t.threads[size_t(n)] = std::thread(LineLoop, std::ref(t), t.portLines[size_t(n)].get());
    }
    t.started = true;
    // Stop allows a later start, so this keeps the end-of-application routine from being
    // registered again each time.
    static bool hooked = false;
    if (app && !hooked) {
        hooked = true;
        qAddPostRoutine(StopAtApplicationEnd);
    }
}

bool PortThreadsStarted() { return S().started; }

// Saves the numbers currently in the status table, including changes made since the start; the
// result is that of writing the file.
bool SavePortSettings()
{
    IniFile ini(PortsIni());
    for (int n = 0; n < kPortLines; ++n)
        ini.WriteInteger(QStringLiteral("Ports"), LineKey(n), PortLines()[size_t(n)].ComNumber);
    return ini.Save();
}

// The pointer is borrowed: StopPortThreads destroys the line, after which this gives nullptr
// again. It must not be kept across a stop.
PortLine* PortLineOf(int line)
{
    if (line < 0 || line >= kPortLines)
        return nullptr;
    return S().portLines[size_t(line)].get();
}

void StopPortThreads() { S().Stop(); }

} // namespace vz::pcctl
