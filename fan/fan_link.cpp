/*
 * Polls the fans with one worker thread per line and brings the answers into the table.
 * StartLineThreads finds the lines in the fan rows and starts the workers; each repeats Pass, in
 * which ServeRow reads registers, SendTask writes the PWM task and ChangeAddress renumbers a fan.
 * Table access goes through SyncInvoker to the context's thread, while settings and thread slots
 * are shared as atomics. A request leaves its outcome in CellText and CellColor for the row code
 * to show, so the order of those calls matters. The threads must end before the link does, since
 * they use its slots until they finish.
 */
#include "fan/fan_link.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace vz::fan {

FanShared::FanShared()
{
    // Line n starts on COM n; StartLineThreads replaces the number when the line table names
    // another.
    for (int i = 0; i < kLineCount; ++i)
        LineComPorts[size_t(i)].store(uint8_t(i + 1));
}

QString DefaultPortName(int comNumber) { return QStringLiteral("COM") + QString::number(comNumber); }

// ---- SyncInvoker ----

bool SyncInvoker::Call(const std::function<void()>& fn, const std::atomic<bool>& stop) const
{
    if (!context_ || QThread::currentThread() == context_->thread()) {
        fn();
        return true;
    }
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool started = false;
        bool done = false;
        bool abandoned = false;
    };
    // Shared with the queued lambda, which may run after an abandoned call has returned.
    auto st = std::make_shared<State>();
    // Points at the caller's function, which is valid only while the caller waits; the abandoned
    // flag keeps a late lambda from using it.
    const std::function<void()>* call = &fn;
    QMetaObject::invokeMethod(
        context_,
        [st, call] {
            {
                std::lock_guard lock(st->m);
                if (st->abandoned)
                    return;  // the caller is gone, and `call` with it
                st->started = true;
            }
            (*call)();
            {
                std::lock_guard lock(st->m);
                st->done = true;
            }
            st->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(st->m);
    while (!st->done) {
        // Giving up is possible only before the start. Once fn runs it may use the caller's locals
        // by reference, so the caller has to wait for its end even when stopping.
        if (stop.load() && !st->started) {
            st->abandoned = true;
            return false;
        }
        // Raising stop does not signal this condition variable, so the wait wakes every 20 ms to
        // look at it.
        st->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

// ---- TPortThread ----

TPortThread::TPortThread(FanLink& link, uint8_t line) : Line(line), link_(link)
{
    setObjectName(QStringLiteral("Fan line %1").arg(line));
}

TPortThread::~TPortThread()
{
    // The thread uses this object's members, so it must have finished before they are destroyed.
    RequestStop();
    wait();
}

void TPortThread::RequestStop()
{
    {
        // Setting the flag under the mutex keeps it from falling between the check in Pause and
        // its sleep, where the wake-up would be lost.
        std::lock_guard lock(waitMutex_);
        stop_.store(true);
    }
    waitCv_.notify_all();
    port_.Cancel();
}

bool TPortThread::Pause(int ms)
{
    // Returns false once a stop is asked for, also when it comes during the wait. With ms of 0 or
    // less there is no wait, but the stop is still reported.
    std::unique_lock lock(waitMutex_);
    if (ms > 0)
        waitCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
    return !stop_.load();
}

void TPortThread::SetupPort()
{
    const FanTiming& t = link_.Timing();
    port_.SetBaudRate(19200);
    port_.SetParity(SerialParity::Even);
    port_.SetStopBits(SerialStopBits::One);
    CommTimeouts timeouts;
    timeouts.readIntervalMs = t.readIntervalMs;
    timeouts.readTotalPerByteMs = t.readPerByteMs;
    timeouts.readTotalConstMs = t.readConstMs;
    timeouts.writeTotalPerByteMs = t.writePerByteMs;
    timeouts.writeTotalConstMs = t.writeConstMs;
    port_.SetTimeouts(timeouts);
}

bool TPortThread::OpenPort()
{
    // Looked up before each request, so a new COM number set for the line closes the old port here
    // and opens the new one without restarting the thread.
    const uint8_t wanted = link_.Shared().LineComPorts[size_t(Line - 1)].load();
    if (port_.IsOpen() && wanted != PortNumber)
        ClosePort();
    if (port_.IsOpen())
        return true;
    PortNumber = wanted;
    // The settings go in before the port opens, so the open applies them
    // all or leaves the port closed.
    SetupPort();
    if (!port_.Open(link_.PortName(PortNumber))) {
        // The port's error text takes the place of a reading, so the row's cell shows why nothing
        // was asked.
        CellText = port_.ErrorText().left(kMaxErrorText);
        CellColor = kColorNoPort;
        ++ErrorCount;
        return false;
    }
    return true;
}

void TPortThread::ClosePort() { port_.Close(); }

bool TPortThread::Exchange(const Request& request, uint8_t* reply, int replySize, qint64* got)
{
    *got = 0;
    // Drops bytes left from an earlier exchange, so a late reply is not taken for the answer to
    // this request.
    port_.Purge();
    if (port_.Write(request.data(), kRequestBytes) != kRequestBytes) {
        if (port_.Error() == SerialError::DeviceGone)
            ClosePort();  // the next request opens it again
        return false;
    }
    // A failed read counts as zero bytes; whether the reply is complete is left to the caller's
    // check.
    const qint64 n = port_.Read(reply, replySize);
    *got = n < 0 ? 0 : n;
    if (port_.Error() == SerialError::DeviceGone)
        ClosePort();
    return true;
}

bool TPortThread::ReadRegister(uint8_t address, uint8_t function, uint16_t reg, uint16_t& value)
{
    value = 0;
    if (!OpenPort())
        return false;
    uint8_t reply[kReadReplyBytes] = {};
    qint64 got = 0;
    const Request request = BuildReadRequest(address, function, reg);
    // The result can be ignored: a failed write leaves got at 0, and the reply check then judges
    // an empty reply.
    Exchange(request, reply, kReadReplyBytes, &got);
    LastReply = CheckReadReply(request, reply, size_t(got), &value);
    if (LastReply == ReplyStatus::Ok) {
        CellColor = kColorAnswered;
        return true;
    }
    CellText = QStringLiteral("No read");
    CellColor = kColorNoAnswer;
    ++ErrorCount;
    value = 0;
    return false;
}

bool TPortThread::WriteRegister(uint8_t address, uint16_t reg, uint16_t value)
{
    // CellText stays as it was unless the port fails to open; SendTask shows its own text and
    // takes just the colour from here.
    if (!OpenPort())
        return false;
    uint8_t reply[kWriteReplyBytes] = {};
    qint64 got = 0;
    const Request request = BuildWriteRequest(address, reg, value);
    Exchange(request, reply, kWriteReplyBytes, &got);
    LastReply = CheckWriteReply(request, reply, size_t(got));
    if (LastReply == ReplyStatus::Ok) {
        CellColor = kColorAnswered;
        return true;
    }
    CellColor = kColorNoAnswer;
    ++ErrorCount;
    return false;
}

int TPortThread::GetCellInt(int col, int row)
{
    // Stays 0 when the call is given up on a stop; 0 matches no line and is refused as an address.
    int value = 0;
    link_.Invoke([&] { value = link_.Tables().GetCellInt(col, row); }, stop_);
    return value;
}

int TPortThread::RowCount()
{
    int count = 0;
    link_.Invoke([&] { count = link_.Tables().FanCount(); }, stop_);
    return count;
}

bool TPortThread::RowExists(int row)
{
    bool exists = false;
    link_.Invoke([&] { exists = row >= 1 && row <= link_.Tables().FanCount(); }, stop_);
    return exists;
}

void TPortThread::SetCellIn(int col, int row, int32_t color, const QString& text, bool evenHidden)
{
    const QString shown = text.left(kMaxCellText);
    link_.Invoke(
        [&] {
            FanTables& t = link_.Tables();
            // Checked inside the call, in the thread that owns the table, because rows may have
            // gone since the worker counted them.
            if ((!evenHidden && !link_.Shared().WindowVisible.load()) || row < 1 || row > t.FanCount())
                return;
            t.SetCell(col, row, color, shown);
        },
        stop_);
}

void TPortThread::SetCell(int col, int row, int32_t color, const QString& text)
{
    SetCellIn(col, row, color, text, false);
}

void TPortThread::SetCellColor(int col, int row, int32_t color)
{
    link_.Invoke(
        [&] {
            FanTables& t = link_.Tables();
            if (!link_.Shared().WindowVisible.load() || row < 1 || row > t.FanCount())
                return;
            t.SetCellColor(col, row, color);
        },
        stop_);
}

void TPortThread::SetStatus(const QString& text)
{
    link_.Invoke(
        [&] {
            if (link_.OnStatus)
                link_.OnStatus(text);
        },
        stop_);
}

void TPortThread::run()
{
    while (!stop_.load()) {
        Pass();
        // Counted from zero, a table of 10 rows with none of this line gives 500 after 50 passes,
        // which is not yet over the limit, so the thread ends after the 51st.
        if (MissCount > kMissLimit)
            break;
    }
    // The port is released before the slot, so a successor started for this line does not find it
    // still held by this thread.
    ClosePort();
    TPortThread* self = this;
    // Clears the slot only if it still names this thread. The local copy is needed because a
    // failed exchange overwrites the expected value.
    link_.lineThreads_[size_t(Line - 1)].compare_exchange_strong(self, nullptr);
    // Set last, as Reap takes it as leave to wait for the thread and delete it.
    ended_.store(true);
}

void TPortThread::Pass()
{
    ++Passes;
    // Publishes the count of the pass just finished, so ErrorTotal does not see a half-counted
    // one.
    ErrorsLastCycle.store(ErrorCount);
    ErrorCount = 0;
    const int rows = RowCount();
    bool mine = false;   // a row of this line was there
    bool asked = false;  // and its fan was asked
    for (int row = 1; row <= rows && !stop_.load(); ++row) {
        ++MissCount;
        if (GetCellInt(kColLine, row) == Line) {
            MissCount = 0;
            mine = true;
            // ServeRow stands first so that it runs for every row of the line; the other way
            // round, the || would skip the rows after the first fan asked.
            asked = ServeRow(row) || asked;
        }
    }
    // No row, or only rows whose address is refused: nothing paced the
    // pass, so wait rather than spin. (Passes without a row of this line
    // end the thread soon by the miss count.)
    if ((rows <= 0 || (mine && !asked)) && !stop_.load())
        Pause(std::max(link_.Timing().idlePassMs, link_.Shared().PeriodMs.load()));
}

bool TPortThread::AddressOfRow(int row, uint8_t* address)
{
    const int cell = GetCellInt(kColAddress, row);
    // No number, 0 (the broadcast address, every fan of the line) or a
    // number the address spin would not take: narrowed to a byte it would
    // name another fan, so nothing is sent for the row.
    if (!IsFanAddress(cell)) {
        SetCellColor(kColAddress, row, kColorNoAnswer);
        // Remembered so that ServeRow can recolour the address cell once the address is valid
        // again.
        refusedAddressRows_.insert(row);
        return false;
    }
    *address = uint8_t(cell);
    return true;
}

bool TPortThread::ServeRow(int row)
{
    // Done before the address is read, so if this is the row being changed, the polling below
    // already uses the new address.
    if (PendingAddress.load() != 0)
        ChangeAddress();
    uint8_t address = 0;
    if (!AddressOfRow(row, &address))
        return false;
    const bool wasRefused = refusedAddressRows_.erase(row) != 0;
    // After the first failed read the remaining polled registers get "--" without a request, so a
    // silent fan costs one time-out per pass instead of one per register.
    bool ok = true;
    for (int i = 0; i < kFanRegisterCount; ++i) {
        const FanRegister& reg = kFanRegisters[size_t(i)];
        if (reg.Polled != 1)
            continue;
        SetCell(reg.Column, row, kColorSending, QStringLiteral("Send"));
        if (ok) {
            // Pause fails only on a stop, so the row is left at once.
            if (!Pause(link_.Shared().PeriodMs.load()))
                return true;
            uint16_t raw = 0;
            ok = ReadRegister(address, reg.ReadFunction, reg.Register, raw);
            if (ok) {
                RawValues[size_t(i)] = raw;
                ScaledValues[size_t(i)] = ScaleRegister(reg, raw);
                CellText = IntToStr(ScaledValues[size_t(i)]) + QString::fromUtf16(reg.Unit);
            }
        } else {
            CellText = QStringLiteral("--");
            CellColor = kColorNoAnswer;
        }
        SetCell(reg.Column, row, CellColor, CellText);
        if (wasRefused && i == kPwmLevelIndex)
            SetCellColor(kColAddress, row, CellColor);  // the mended address was asked
    }
    SendTask(row, address);
    return true;
}

void TPortThread::SendTask(int row, uint8_t address)
{
    int task = GetCellInt(kColTask, row);
    QString text;
    // A negative task stands for the common one, and the cell then reads, for example,
    // "common=40".
    if (task < 0) {
        task = link_.Shared().CommonPWM.load();
        text = QStringLiteral("common=") + IntToStr(task);
    } else {
        text = IntToStr(task);
    }
    const int level = ScaledValues[kPwmLevelIndex];
    if (!Pause(link_.Shared().PeriodMs.load()))
        return;
    // A row removed meanwhile reads as task 0 at address 0 (refused by
    // ServeRow); the row is checked again so the write goes to no fan that
    // has left the table.
    if (task != level && RowExists(row)) {
        SetCell(kColTask, row, kColorSending, QStringLiteral("Send"));
        WriteRegister(address, kRegKeepPwm, PwmTaskRaw(task));
    }
    // The colour is that of the last request: the write if one was sent, otherwise the row's last
    // reading.
    SetCell(kColTask, row, CellColor, text);
}

void TPortThread::ChangeAddress()
{
    const uint8_t newAddress = PendingAddress.load();
    const int row = AddressRow.load();
    const int old = GetCellInt(kColAddress, row);
    // Never to the broadcast address (every fan of the line would take it)
    // nor to a cell that is no fan address.
    if (IsFanAddress(old) && IsFanAddress(newAddress) && WriteRegister(uint8_t(old), kRegAddress, newAddress)) {
        // The fan gets time to store the new address before the command, which still goes to the
        // old one.
        Pause(link_.Timing().addressPauseMs);
        WriteRegister(uint8_t(old), kRegCommand, kCommandTakeAddress);
        // Even while the window is hidden: the table must follow the fan,
        // or the next passes ask the old address.
        SetCellIn(kColAddress, row, kColorAnswered, IntToStr(newAddress), true);
        Pause(link_.Timing().addressPauseMs);
        SetStatus(QStringLiteral("Send address ") + IntToStr(newAddress) + QStringLiteral(" ") +
                  TimeToStr(Clock::Now()));
    } else {
        SetCellColor(kColAddress, row, kColorNoAnswer);
        SetStatus(QStringLiteral("No Send address ") + TimeToStr(Clock::Now()));
    }
    // Clears the request only if it is still the one just tried. If 5 was tried and the window has
    // meanwhile asked for 7, the 7 stays pending for the next row served.
    uint8_t expected = newAddress;
    PendingAddress.compare_exchange_strong(expected, 0);
}

// ---- FanLink ----

FanLink::FanLink(FanTables& tables, FanShared& shared, QObject* context, PortNamer portName,
                 FanTiming timing)
    : tables_(tables), shared_(shared), invoker_(context),
      portName_(portName ? std::move(portName) : PortNamer(DefaultPortName)), timing_(timing)
{
    for (auto& slot : lineThreads_)
        slot.store(nullptr);
}

FanLink::~FanLink() { StopAll(); }

void FanLink::StopAll()
{
    // All threads are told to stop before any is waited for, so they wind down side by side rather
    // than one after another.
    for (auto& t : owned_)
        t->RequestStop();
    for (auto& t : owned_)
        t->wait();
    owned_.clear();
    for (auto& slot : lineThreads_)
        slot.store(nullptr);
}

void FanLink::Reap()
{
    for (auto it = owned_.begin(); it != owned_.end();) {
        if ((*it)->Ended()) {
            (*it)->wait();
            it = owned_.erase(it);
        } else {
            ++it;
        }
    }
}

void FanLink::StartLineThreads()
{
    // Removes the objects of ended threads first; their slots are already empty, so their lines
    // can get a new thread below.
    Reap();
    for (int row = 1; row <= tables_.FanCount(); ++row) {
        const std::optional<int> line = tables_.CellInt(kColLine, row);
        if (!line || *line < 1 || *line > kLineCount)
            continue;
        auto& slot = lineThreads_[size_t(*line - 1)];
        // Several rows may name the same line; the first one fills the slot and the others stop
        // here.
        if (slot.load())
            continue;
        // Stored before the start, so the thread's first OpenPort sees it. Without an entry the
        // number set earlier stays.
        if (const std::optional<int> com = tables_.LineComPort(*line))
            shared_.LineComPorts[size_t(*line - 1)].store(uint8_t(*com));
        auto thread = std::make_unique<TPortThread>(*this, uint8_t(*line));
        // Filled before the start: a thread that ended quickly would otherwise clear the slot
        // first and leave a stale pointer in it afterwards.
        slot.store(thread.get());
        thread->start(QThread::LowPriority);
        owned_.push_back(std::move(thread));
    }
}

TPortThread* FanLink::LineThread(int line) const
{
    if (line < 1 || line > kLineCount)
        return nullptr;
    // The object stays in owned_ after its thread ends, so the pointer holds until the next
    // StartLineThreads or StopAll.
    return lineThreads_[size_t(line - 1)].load();
}

int FanLink::LinesWithThread() const
{
    int n = 0;
    for (int line = 1; line <= kLineCount; ++line)
        n += LineThread(line) ? 1 : 0;
    return n;
}

int FanLink::ErrorTotal() const
{
    int n = 0;
    for (int line = 1; line <= kLineCount; ++line)
        if (TPortThread* t = LineThread(line))
            n += t->ErrorsLastCycle.load();
    return n;
}

}  // namespace vz::fan
