#include "vizirad/core/link.h"

#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/typed_edits.h"
#include "platform/serial/serial_port.h"
#include "platform/text/datetime.h"

#include <atomic>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>

namespace vz {

namespace {

// Message-table entries the link writes.
constexpr int kMsgNew = 116;          // "Новый": controller of a raw request
constexpr int kMsgNumber = 124;       // "Номер"
constexpr int kMsgOverloaded = 150;   // "Сеть перегружена-Запрос уже в очереди"
constexpr int kMsgWritten = 159;      // "Запись в контроллер"
constexpr int kMsgBlockN = 163;       // "Блок N %d"
constexpr int kMsgExchanges = 164;    // "Обменов"
constexpr int kMsgExchanging = 514;   // "Обмен данными"

constexpr int32_t kColorBlack = 0;
constexpr int32_t kColorAlarm = 0xFF6060;
constexpr int32_t kColorBlue = 0xFF0000;

QString num(long long v) { return QString::number(v); }

QString BlockNumberText(int index)
{
    QString t = Msg(kMsgBlockN);
    t.replace(QLatin1String("%d"), num(index));
    return t;
}

void Journal(const QString& ctr, const QString& text, int32_t color, int32_t bg = kKeepColor)
{
    Services().AddEvent(ctr, text, color, 0, bg);
}

// The platform's serial port as the exchange's line. Every open starts
// from a fresh port object, so no setting of the previous try (its parity
// above all) is carried into the next open.
class PlatformSerialLine : public SerialLine {
public:
    bool open(const QString& portName, QString* error) override
    {
        auto port = std::make_unique<SerialPort>();
        if (!port->Open(portName)) {
            *error = port->ErrorText();
            return false;
        }
        std::lock_guard l(lock_);
        port_ = std::move(port);
        if (aborted_)
            port_->Cancel();
        return true;
    }
    void close() override
    {
        std::unique_ptr<SerialPort> port;
        {
            std::lock_guard l(lock_);
            port = std::move(port_);
        }
        if (port)
            port->Close();
    }
    bool configure(int baudRate, const SerialTimeouts& t) override
    {
        if (!port_->SetBaudRate(baudRate) || !port_->SetStopBits(SerialStopBits::One))
            return false;
        CommTimeouts c;
        c.readIntervalMs = t.ReadIntervalMs;
        c.readTotalPerByteMs = t.ReadPerByteMs;
        c.readTotalConstMs = t.ReadConstMs;
        c.writeTotalPerByteMs = t.WritePerByteMs;
        c.writeTotalConstMs = t.WriteConstMs;
        port_->SetTimeouts(c);
        return true;
    }
    QString errorText() const override { return port_ ? port_->ErrorText() : QString(); }
    bool setParity(LineParity parity) override
    {
        return port_->SetParity(parity == LineParity::Mark ? SerialParity::Mark : SerialParity::Space);
    }
    // Best effort: a pseudo-terminal has no modem lines.
    void setRts(bool on) override { port_->SetRts(on); }
    void setDtr(bool on) override { port_->SetDtr(on); }
    void purge() override { port_->Purge(); }
    int write(const uint8_t* data, int count) override { return int(port_->Write(data, count)); }
    int read(uint8_t* data, int count) override { return int(port_->Read(data, count)); }
    void abort() override
    {
        std::lock_guard l(lock_);
        aborted_ = true;
        if (port_)
            port_->Cancel();
    }

private:
    std::mutex lock_; // guards port_ against abort from another thread
    std::unique_ptr<SerialPort> port_;
    bool aborted_ = false;
};

} // namespace

std::unique_ptr<SerialLine> MakePlatformSerialLine()
{
    return std::make_unique<PlatformSerialLine>();
}

// ---- Invokers ----

bool InlineInvoker::Invoke(const std::function<void()>& fn)
{
    if (cancelled_)
        return false;
    fn();
    return true;
}

struct QueuedInvoker::State {
    QPointer<QObject> context;
    std::mutex lock;
    std::condition_variable done;
    bool cancelled = false;
    uint64_t finished = 0; // calls run or skipped, counted
};

QueuedInvoker::QueuedInvoker(QObject* context)
    : state_(std::make_shared<State>())
{
    state_->context = context;
}

QueuedInvoker::~QueuedInvoker()
{
    Cancel();
}

bool QueuedInvoker::Invoke(const std::function<void()>& fn)
{
    auto st = state_;
    // Made before the lock below is let go: the call, which takes the lock
    // before it writes the flag, is then seen to come after it.
    auto ran = std::make_shared<bool>(false);
    uint64_t ticket = 0;
    {
        std::lock_guard l(st->lock);
        if (st->cancelled || !st->context)
            return false;
        ticket = st->finished + 1;
    }
    // The call and Cancel both run in the main thread: one of them comes
    // first, so a cancelled call never starts.
    const bool posted = QMetaObject::invokeMethod(
        st->context.data(),
        [st, fn, ran] {
            {
                std::lock_guard l(st->lock);
                if (st->cancelled) {
                    ++st->finished;
                    st->done.notify_all();
                    return;
                }
            }
            try {
                fn();
            } catch (...) {
            }
            std::lock_guard l(st->lock);
            *ran = true;
            ++st->finished;
            st->done.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted)
        return false;
    std::unique_lock l(st->lock);
    st->done.wait(l, [&] { return st->cancelled || st->finished >= ticket; });
    return *ran;
}

void QueuedInvoker::Cancel()
{
    std::lock_guard l(state_->lock);
    state_->cancelled = true;
    state_->done.notify_all();
}

// ---- The link ----

namespace {

// Every link alive, so that what a block shows and sends can take the
// operator's writes of it that wait in any of them.
std::mutex& LinksLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<const PortLink*>& Links()
{
    static std::vector<const PortLink*> links;
    return links;
}

} // namespace

PortLink::PortLink(LinkDisplay& display, std::unique_ptr<LinkInvoker> invoker,
                   SerialLineFactory serial, LinkTimings timings)
    : display_(display)
    , invoker_(std::move(invoker))
    , serialFactory_(std::move(serial))
    , timings_(timings)
{
    std::lock_guard l(LinksLock());
    Links().push_back(this);
}

PortLink::~PortLink()
{
    Stop();
    std::lock_guard l(LinksLock());
    std::erase(Links(), this);
}

std::vector<uint8_t> LayWaitingOperatorWrites(const TBlock& block, std::span<uint8_t> bytes)
{
    std::vector<uint8_t> laid(bytes.size(), 0);
    std::lock_guard l(LinksLock());
    for (const PortLink* link : Links()) {
        const std::vector<uint8_t> mine = link->LayWaitingWrites(block, bytes);
        for (size_t k = 0; k < laid.size() && k < mine.size(); ++k)
            laid[k] |= mine[k];
    }
    return laid;
}

void PortLink::Start()
{
    std::lock_guard l(ringLock_);
    workPending_ = false;
    head_ = tail_ = 0;
    queuedCount_ = 0;
    waiting_.clear();
    waitingWrites_.clear();
    if (thread_.joinable())
        return;
    stop_ = false;
    tcp_.resume();
    thread_ = std::thread([this] { Execute(); });
}

void PortLink::Stop()
{
    stop_ = true;
    invoker_->Cancel();
    // Also a try that is only about to begin ends at once.
    tcp_.stop();
    {
        std::lock_guard l(serialLock_);
        if (runningSerial_)
            runningSerial_->abort();
    }
    {
        // Taken so the stop cannot fall between the thread's look at it and
        // its sleep.
        std::lock_guard l(ringLock_);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // A write left on the line goes no further.
    std::lock_guard l(ringLock_);
    currentWaits_ = false;
}

int PortLink::RingHead() const
{
    std::lock_guard l(ringLock_);
    return head_;
}

int PortLink::RingTail() const
{
    std::lock_guard l(ringLock_);
    return tail_;
}

int PortLink::WaitingCount() const
{
    std::lock_guard l(ringLock_);
    return int(waiting_.size());
}

int PortLink::WaitingWriteCount() const
{
    std::lock_guard l(ringLock_);
    return int(waitingWrites_.size());
}

TPortRequest PortLink::Slot(int i) const
{
    std::lock_guard l(ringLock_);
    return ring_[size_t(i)];
}

bool PortLink::InsertFront(TPortRequest&& r)
{
    const int slot = (head_ + kRingSize - 1) % kRingSize;
    if (slot == tail_)
        return false; // full
    head_ = slot;
    ring_[size_t(slot)] = std::move(r);
    return true;
}

bool PortLink::InsertBack(TPortRequest&& r)
{
    const int next = (tail_ + 1) % kRingSize;
    if (next == head_)
        return false; // full
    ring_[size_t(tail_)] = std::move(r);
    tail_ = next;
    return true;
}

void PortLink::TakeWaitingTurns()
{
    // The operator's writes first, each to the front as soon as a slot is
    // free (one frees at a time, so they go in the order they came); then
    // the polls, while the load allows.
    while (!waitingWrites_.empty()) {
        if (!InsertFront(std::move(waitingWrites_.front())))
            break;
        waitingWrites_.pop_front();
        queuedCount_ = (tail_ - head_ + kRingSize) % kRingSize;
    }
    while (waitingWrites_.empty() && !waiting_.empty() && queuedCount_.load() <= kStateLoadLimit &&
           InsertBack(std::move(waiting_.front()))) {
        waiting_.pop_front();
        queuedCount_ = (tail_ - head_ + kRingSize) % kRingSize;
    }
}

namespace {

// Puts `bytes` (from `offset` of the block) into the part of `into` (from
// `at`) that both cover.
void Overlay(std::vector<uint8_t>& into, int at, const std::vector<uint8_t>& bytes, int offset)
{
    const long from = std::max<long>(at, offset);
    const long to = std::min<long>(long(at) + long(into.size()), long(offset) + long(bytes.size()));
    for (long k = from; k < to; ++k)
        into[size_t(k - at)] = bytes[size_t(k - offset)];
}

bool Overlaps(const TPortRequest& e, int offset, size_t length)
{
    const long eFrom = std::max(0, e.Offset);
    const long eTo = eFrom + long(e.Bytes ? e.Bytes->size() : 0);
    const long from = std::max(0, offset);
    return from < eTo && eFrom < from + long(length);
}

} // namespace

bool PortLink::QueueOperatorWrite(TPortRequest&& r)
{
    // The newest bytes win wherever the operator's writes of the block
    // waiting in the ring cover the same bytes, whichever of them goes
    // first: each takes the new bytes over its own.
    const std::shared_ptr<const std::vector<uint8_t>> original = r.Bytes;
    const std::vector<uint8_t>& bytes = *original;
    const int offset = std::max(0, r.Offset);
    TPortRequest* same = nullptr;
    int automatic = -1;
    auto own = std::make_shared<std::vector<uint8_t>>(bytes);
    // Takes the new bytes into an operator's write of the block waiting
    // over them; false for any other entry.
    const auto patch = [&](TPortRequest& e) {
        if (e.Block != r.Block || e.Cmd != kLinkWrite || !e.Bytes || !e.ByOperator ||
            !Overlaps(e, offset, bytes.size()))
            return false;
        auto patched = std::make_shared<std::vector<uint8_t>>(*e.Bytes);
        Overlay(*patched, std::max(0, e.Offset), bytes, offset);
        // The bits the waiting write took from the operator's typed values
        // stay, unless the new write carries typed values of its own there.
        if (e.Typed) {
            std::vector<uint8_t> newTyped(bytes.size(), 0);
            if (r.Typed)
                newTyped = *r.Typed;
            std::vector<uint8_t> keep(e.Typed->size(), 0);
            Overlay(keep, std::max(0, e.Offset), newTyped, offset);
            const long eAt = std::max(0, e.Offset);
            for (size_t k = 0; k < patched->size() && k < keep.size(); ++k) {
                const auto mine = uint8_t((*e.Typed)[k] & ~keep[k]);
                (*patched)[k] = uint8_t(((*patched)[k] & ~mine) | ((*e.Bytes)[k] & mine));
                // The new write, going after it, carries them too.
                const long at = eAt + long(k) - offset;
                if (mine != 0 && at >= 0 && size_t(at) < own->size())
                    (*own)[size_t(at)] = uint8_t(((*own)[size_t(at)] & ~mine) | ((*e.Bytes)[k] & mine));
            }
            if (r.Typed) {
                auto typed = std::make_shared<std::vector<uint8_t>>(*e.Typed);
                Overlay(*typed, std::max(0, e.Offset), newTyped, offset);
                for (size_t k = 0; k < typed->size(); ++k)
                    (*typed)[k] |= uint8_t((*e.Typed)[k] & ~keep[k]);
                e.Typed = std::move(typed);
            }
        } else if (r.Typed) {
            auto typed = std::make_shared<std::vector<uint8_t>>(e.Bytes->size(), 0);
            Overlay(*typed, std::max(0, e.Offset), *r.Typed, offset);
            e.Typed = std::move(typed);
        }
        e.Bytes = std::move(patched);
        if (!same && e.Offset == r.Offset && e.Length == r.Length)
            same = &e;
        return true;
    };
    for (int i = head_; i != tail_; i = (i + 1) % kRingSize) {
        TPortRequest& e = ring_[size_t(i)];
        if (!patch(e) && automatic < 0 && !e.ByOperator && e.Block == r.Block && e.Cmd == kLinkWrite &&
            e.Bytes && Overlaps(e, offset, bytes.size()))
            automatic = i;
    }
    for (TPortRequest& e : waitingWrites_)
        patch(e);
    r.Bytes = std::move(own);
    if (same) {
        // The same range waits already, with these bytes now: it goes once,
        // and both senders hear of it.
        TPortRequest& e = *same;
        e.ShownRecord = e.ShownRecord || r.ShownRecord;
        if (r.Callback) {
            if (e.Callback)
                e.Callback = [first = std::move(e.Callback), second = std::move(r.Callback)] {
                    first();
                    second();
                };
            else
                e.Callback = std::move(r.Callback);
        }
        return true;
    }
    if (automatic >= 0) {
        // In place of an automatic write over the same bytes, which comes
        // again with the next read that asks for it.
        ring_[size_t(automatic)] = std::move(r);
        return true;
    }
    // Never refused for load; with the ring full it waits outside it, ahead
    // of every poll that waits.
    if (waitingWrites_.empty() && (r.BlockIndex > 0 ? InsertFront(std::move(r)) : InsertBack(std::move(r))))
        return true;
    waitingWrites_.push_back(std::move(r));
    return true;
}

std::vector<uint8_t> PortLink::LayWaitingWrites(const TBlock& block, std::span<uint8_t> bytes) const
{
    std::vector<uint8_t> laid(bytes.size(), 0);
    // The values the operator typed and has not sent stay in their home
    // until the write carrying them is delivered: under them the block
    // keeps what it holds, unless a waiting write carries them as typed.
    std::optional<std::vector<uint8_t>> unsent; // looked at once a write waits
    const std::span<const uint8_t> shared = block.SharedImage();
    const auto lay = [&](const TPortRequest& e) {
        // An alias of the state block shares its image: a write of either
        // waits over the same bytes.
        if (!e.Block || e.Cmd != kLinkWrite || !e.ByOperator || !e.Bytes ||
            (e.Block != &block && (shared.empty() || e.Block->SharedImage().data() != shared.data())))
            return;
        if (!unsent)
            unsent = UnsentBitsOver(block);
        const size_t at = size_t(std::max(0, e.Offset));
        for (size_t k = 0; at < bytes.size() && k < std::min(e.Bytes->size(), bytes.size() - at); ++k) {
            const uint8_t typed = e.Typed && k < e.Typed->size() ? (*e.Typed)[k] : uint8_t(0);
            const auto bits = uint8_t(~(at + k < unsent->size() ? (*unsent)[at + k] : 0) | typed);
            bytes[at + k] = uint8_t((bytes[at + k] & ~bits) | ((*e.Bytes)[k] & bits));
            laid[at + k] |= bits;
        }
    };
    std::lock_guard l(ringLock_);
    // The one on the line goes first; those queued after it carry the newer
    // bytes (QueueOperatorWrite).
    if (currentWaits_)
        lay(current_);
    for (int i = head_; i != tail_; i = (i + 1) % kRingSize)
        lay(ring_[size_t(i)]);
    for (const TPortRequest& e : waitingWrites_)
        lay(e);
    return laid;
}

void PortLink::Refuse(TBlock& block, int position)
{
    TFController& view = *block.Owner;
    int lastServed, lastNet, lastBlock;
    {
        std::lock_guard l(ringLock_);
        lastServed = lastServedSlot_;
        lastNet = lastNetNumber_;
        lastBlock = lastBlockIndex_;
    }
    Journal(view.DisplayName(),
            block.Caption + " - " + Msg(kMsgOverloaded) + " N" + num(position) + " activ (" + num(lastServed) +
                "-" + num(lastNet) + "-" + num(lastBlock) + ")",
            kColorBlack);
    // The blocked-link warning once a spell: when the refusals in a row pass
    // the limit, and again only after the link has since caught up with
    // every request (its ring empty). The refusals go on journalled one by
    // one.
    if (caughtUp_.exchange(false))
        warned_ = false;
    if (++refusalCount_ > kRefusalAlarm && !warned_) {
        warned_ = true;
        Journal(QStringLiteral("Заблокирован обмен"), QStringLiteral("Проверить COM порт"), kColorAlarm,
                kColorBlue);
    }
    // Reset the converter connection, but only when the exchange under way
    // is this controller's and still awaits its answer: another
    // controller's exchange, and one whose bytes flow (a block longer on
    // the line than the poll period), is left alone; a try whose bytes
    // stop ends by itself after one wait.
    bool same = false;
    {
        std::lock_guard l(currentLock_);
        same = !view.IPAddress.isEmpty() && runningAddress_ == view.IPAddress.left(kIPAddressLimit);
    }
    if (same)
        tcp_.abort();
}

bool PortLink::Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback)
{
    TFController& view = *block.Owner;
    const bool byOperator = cmd == kLinkWrite && WritesForOperator(block);
    if (byOperator) {
        // Asked, it is the link's to keep (or to refuse): what the form put
        // for it stays out of the image.
        OperatorWriteAsked(block);
        // The operator's write is never refused for load or a full ring;
        // only a link that will serve nothing more, or a view on its way
        // out, cannot take it. He learns why, and the caller keeps what he
        // put.
        QString why;
        if (stop_ || Ctx().ViziradState.load() == kStateClosing)
            why = QStringLiteral("обмен с контроллерами остановлен");
        else if (view.Closing())
            why = QStringLiteral("контроллер закрывается");
        if (!why.isEmpty()) {
            Services().Warning(view.DisplayName() + ": " + block.Caption + " - " + Msg(kMsgWritten) +
                               QStringLiteral(" не выполнена: ") + why);
            return false;
        }
    }

    TPortRequest r;
    r.Block = &block;
    r.Cmd = cmd;
    r.Offset = offset;
    r.Callback = std::move(callback);
    r.Length = cmd == kLinkWrite ? block.WriteLen : block.ReadLen;
    r.NetNumber = view.NetNumber;
    r.Baud = view.Baud;
    r.BlockIndex = block.Index;
    r.ShowProgress = block.Index > 0;
    if (cmd == kLinkWrite) {
        // The bytes go as they are now: the operator's as the block holds
        // them (a form's within its OperatorWrite and the editor's as shown,
        // both laid over the operator's writes that wait, so that this one
        // takes none of their bytes back), any other write's from the image.
        if (!byOperator || !WritesShownRecord(block))
            CheckImageIsLive(block, "A write of the block");
        const std::span<const uint8_t> data = block.Data();
        const std::span<const uint8_t> from = byOperator ? data : LiveImage(block);
        const size_t off = size_t(std::max(0, offset));
        const size_t n = off < data.size() ? std::min(size_t(std::max(0, r.Length)), data.size() - off) : 0;
        auto bytes = std::make_shared<std::vector<uint8_t>>(n);
        for (size_t i = 0; i < n; ++i)
            (*bytes)[i] = off + i < from.size() ? from[off + i] : data[off + i];
        // Bytes made with the operator's typed values laid over the image
        // (the editor's or the panel's send) carry those bits as his.
        if (byOperator && TypedEditsLaidOver(block)) {
            const std::vector<uint8_t> unsent = UnsentBitsOver(block);
            auto typed = std::make_shared<std::vector<uint8_t>>(n, 0);
            for (size_t i = 0; i < n && off + i < unsent.size(); ++i)
                (*typed)[i] = unsent[off + i];
            if (std::any_of(typed->begin(), typed->end(), [](uint8_t b) { return b != 0; }))
                r.Typed = std::move(typed);
        }
        r.Bytes = std::move(bytes);
        r.ByOperator = byOperator;
        r.ShownRecord = byOperator && WritesShownRecord(block) && ShowsArchivedRecord(block, kTableEditor);
    }
    r.Flags = block.Flags;
    r.PortName = view.PortName.left(kPortNameLimit);
    r.IPAddress = view.IPAddress.left(kIPAddressLimit);

    const bool statePoll = block.Index == 0 && cmd == kLinkRead;
    int position = 0;
    bool queued = false;
    {
        std::lock_guard l(ringLock_);
        // The state reads that wait go first, as far as the ring takes them:
        // a new one never overtakes them.
        TakeWaitingTurns();
        position = head_;
        const auto same = [&](const TPortRequest& e) {
            return e.Block == &block && e.Cmd == cmd && (e.Length == block.ReadLen || e.Length == block.WriteLen);
        };
        bool duplicate = false;
        for (int i = head_; i != tail_ && !duplicate; i = (i + 1) % kRingSize) {
            duplicate = same(ring_[size_t(i)]);
            position += duplicate ? 0 : 1;
        }
        for (size_t k = 0; k < waiting_.size() && !duplicate; ++k) {
            duplicate = same(waiting_[k]);
            position += duplicate ? 0 : 1;
        }
        if (byOperator) {
            queued = QueueOperatorWrite(std::move(r));
        } else if (!duplicate && (block.Index > 0 || queuedCount_.load() <= kStateLoadLimit)) {
            queued = block.Index > 0 ? InsertFront(std::move(r)) : InsertBack(std::move(r));
        } else if (!duplicate && statePoll) {
            // Refused for load at this moment, the poll waits its turn
            // outside the ring, so that no view is left out however its
            // polls fall among the others'.
            waiting_.push_back(std::move(r));
        }
        if (queued) {
            lastNetNumber_ = view.NetNumber;
            lastBlockIndex_ = block.Index;
            queuedCount_ = (tail_ - head_ + kRingSize) % kRingSize;
        }
    }
    if (!queued) {
        // A duplicate, a state poll over the load limit, or a full ring
        // (which loses the request; never the operator's write, which waits
        // outside it): say so, to the journal and the caller.
        // A view whose state read is refused waits for the line.
        Refuse(block, position);
        if (statePoll)
            display_.ShowWaiting(view, Msg(kMsgOverloaded));
        return false;
    }
    refusalCount_ = 0;
    wake_.notify_all();
    return true;
}

bool PortLink::RawRequest(bool showProgress, uint8_t netNumber, uint8_t blockIndex, int32_t offset,
                          const QString& portName, const QString& ipAddress, uint16_t baud,
                          std::shared_ptr<std::vector<uint8_t>> buffer, int32_t length,
                          TBlockCallback callback)
{
    if (length < 0 || length > kMaxLinkLength)
        length = 0; // an entry of length 0 is consumed without an exchange
    TPortRequest r;
    r.Cmd = kLinkRead;
    r.Offset = offset;
    r.Length = length;
    r.NetNumber = netNumber;
    r.BlockIndex = blockIndex;
    r.Baud = baud;
    r.Flags = 0;
    r.PortName = portName.left(kPortNameLimit);
    r.IPAddress = ipAddress.left(kIPAddressLimit);
    r.ShowProgress = showProgress;
    r.Callback = std::move(callback);
    if (!buffer)
        buffer = std::make_shared<std::vector<uint8_t>>();
    if (int(buffer->size()) < length)
        buffer->resize(size_t(length));
    r.RawBuffer = std::move(buffer);
    bool queued = false;
    int position = 0;
    {
        std::lock_guard l(ringLock_);
        position = head_ + queuedCount_.load();
        queued = InsertFront(std::move(r));
        if (queued) {
            lastNetNumber_ = netNumber;
            lastBlockIndex_ = blockIndex;
            queuedCount_ = (tail_ - head_ + kRingSize) % kRingSize;
        }
    }
    if (!queued) {
        Journal(Msg(kMsgNew), BlockNumberText(blockIndex) + " - " + Msg(kMsgOverloaded) + " N" + num(position),
                kColorBlack);
        return false;
    }
    wake_.notify_all();
    return true;
}

void PortLink::DropRequests(TFController& view)
{
    // The operator's sends waiting that go with the view are told, once a
    // block.
    QStringList dropped;
    const auto note = [&](const TPortRequest& e) {
        if (e.Cmd == kLinkWrite && e.ByOperator && e.Block && !dropped.contains(e.Block->Caption))
            dropped << e.Block->Caption;
    };
    std::unique_lock l(ringLock_);
    for (int k = 0; k < view.BlockCount; ++k) {
        const TBlock* b = view.Blocks[size_t(k)];
        if (!b)
            continue;
        for (int i = head_; i != tail_; i = (i + 1) % kRingSize)
            if (ring_[size_t(i)].Block == b)
                note(ring_[size_t(i)]);
        for (const TPortRequest& e : waitingWrites_)
            if (e.Block == b)
                note(e);
        if (current_.Block == b) {
            current_.Block = nullptr;
            current_.Length = 0;
            current_.Callback = nullptr;
        }
        for (TPortRequest& e : ring_)
            if (e.Block == b) {
                e.Block = nullptr;
                e.Length = 0;
                e.Callback = nullptr;
            }
        std::erase_if(waiting_, [b](const TPortRequest& e) { return e.Block == b; });
        std::erase_if(waitingWrites_, [b](const TPortRequest& e) { return e.Block == b; });
    }
    l.unlock();
    for (const QString& caption : dropped)
        Journal(view.DisplayName(),
                caption + " - " + Msg(kMsgWritten) + QStringLiteral(" не выполнена: контроллер закрыт"),
                kColorAlarm);
}

void PortLink::ClearCurrentRequest()
{
    std::lock_guard l(ringLock_);
    current_.Block = nullptr;
    current_.Length = 0;
    current_.Callback = nullptr;
}

// ---- Main thread ----

void PortLink::ShowLinkErrorNow()
{
    QString ctr, blk;
    TBlock* b = nullptr;
    {
        std::lock_guard l(ringLock_);
        b = current_.Block;
    }
    if (b) {
        ctr = b->Owner->DisplayName();
        blk = b->Caption;
    } else {
        ctr = Msg(kMsgNew);
        blk = BlockNumberText(current_.BlockIndex);
    }
    hidePending_ = false;
    display_.ShowLinkError(ctr, blk, linkText_, linkResult_ > 0);
}

DeliveryHooks& BlockDeliveryHooks()
{
    static DeliveryHooks hooks;
    return hooks;
}

void PortLink::DeliverOk(TBlock& block)
{
    const DeliveryHooks& hooks = BlockDeliveryHooks();
    const auto [offset, length] = DeliverInto(block);
    if (current_.Cmd == kLinkWrite && current_.ByOperator && current_.Typed)
        TypedEditsOwnSendDelivered(block, size_t(std::max(0, current_.Offset)), *current_.Typed);
    if (hooks.After)
        hooks.After(block, offset, length);
    TypedEditsDelivered(block);
}

std::pair<size_t, size_t> PortLink::DeliverInto(TBlock& block)
{
    std::pair<size_t, size_t> put{0, 0};
    // Everything goes into the image; a record a viewer shows beside it
    // stays as it is. A read ends the table editor's browsing, and the past
    // record the editor wrote is live now (also when a read ended the
    // browsing meanwhile); any other write leaves its record shown. What the
    // operator wrote is what the controller holds: the image takes it, also
    // over a read delivered while the write waited; his writes that still
    // wait stay out of it.
    if (current_.Cmd != kLinkWrite || current_.ShownRecord)
        ShowLive(block, kTableEditor);
    const LiveSideIn live(block);
    CheckImageIsLive(block, "The link's delivery");
    if (current_.Cmd == kLinkWrite && current_.ByOperator && current_.Bytes) {
        const std::span<uint8_t> data = block.Data();
        const std::vector<uint8_t>& written = *current_.Bytes;
        const size_t off = size_t(std::max(0, current_.Offset));
        if (off < data.size()) {
            put = {off, std::min(written.size(), data.size() - off)};
            std::copy_n(written.begin(), put.second, data.begin() + std::ptrdiff_t(off));
        }
    }
    block.SetValid(true);
    block.DataTime = Clock::Now();
    TFController& view = *block.Owner;
    if (current_.Cmd == kLinkWrite) {
        Journal(view.DisplayName(), block.Caption + " - " + Msg(kMsgWritten), kKeepColor);
        if (current_.BlockIndex > 0 && !(current_.Flags & kLinkNoBlockIndex)) {
            block.SaveToArchive();
            Services().PlayVoice(QStringLiteral("BlockRecord"));
        }
        return put;
    }
    // The bytes go into the image only now, and only within its buffer.
    const std::span<uint8_t> data = block.Data();
    const std::span<uint8_t> shadow = block.Shadow();
    const size_t off = size_t(std::max(0, current_.Offset));
    const size_t len = std::min(size_t(std::max(0, current_.Length)), received_.size());
    if (off < data.size()) {
        const size_t n = std::min(len, data.size() - off);
        std::memcpy(data.data() + off, received_.data(), n);
        put = {off, n};
    }
    if (!shadow.empty())
        std::memcpy(shadow.data(), received_.data(), std::min(len, shadow.size()));
    try {
        block.PostRead();
    } catch (...) {
        Journal(QStringLiteral("Port"), QStringLiteral("PostPortRead"), kColorAlarm);
    }
    try {
        block.SaveToArchive();
    } catch (...) {
        Journal(QStringLiteral("Port"), QStringLiteral("SaveToFile"), kColorAlarm);
    }
    return put;
}

void PortLink::JournalUnsentAfterFailedWrite(TBlock& block)
{
    // What the operator typed into the write's bytes is still his, unsent
    // and marked: the journal says the controller did not get it. Any other
    // value he sent is gone with the write (the block shows the
    // controller's again): the journal says the write failed.
    const std::vector<uint8_t> typed = UnsentBitsOver(block);
    const size_t from = size_t(std::max(0, current_.Offset));
    const size_t to = std::min(typed.size(), from + (current_.Bytes ? current_.Bytes->size() : 0));
    const bool unsent = from < to && std::any_of(typed.begin() + std::ptrdiff_t(from),
                                                 typed.begin() + std::ptrdiff_t(to), [](uint8_t b) { return b != 0; });
    Journal(block.Owner->DisplayName(),
            block.Caption + " - " + Msg(kMsgWritten) +
                (unsent ? QStringLiteral(" не выполнена: введённые значения не отправлены")
                        : QStringLiteral(" не выполнена")),
            kColorAlarm);
}

void PortLink::Deliver()
{
    // DropRequests and ClearCurrentRequest run in this thread too, so what
    // is read here stays as it is until the end.
    TBlock* block = current_.Block;
    {
        // Delivered or failed, the write no longer waits.
        std::lock_guard l(ringLock_);
        currentWaits_ = false;
    }
    // A working copy found in the block (a reader that broke the rule of
    // working copies) is put aside: the delivery goes to the live block.
    std::optional<LiveSideIn> live;
    if (block && WorkingCopyIn(*block))
        live.emplace(*block);
    if (block) {
        if (linkResult_ > 0) {
            DeliverOk(*block);
        } else {
            display_.LogState(*block->Owner, block->Caption + " - " + linkText_, kKeepColor);
            display_.Beep();
            if (current_.Cmd == kLinkWrite && current_.ByOperator)
                JournalUnsentAfterFailedWrite(*block);
        }
    } else if (current_.RawBuffer && current_.Length > 0 && linkResult_ > 0) {
        const size_t n = std::min({size_t(current_.Length), received_.size(), current_.RawBuffer->size()});
        std::memcpy(current_.RawBuffer->data(), received_.data(), n);
    }
    if (current_.Length > 0 && current_.Callback) {
        try {
            current_.Callback();
        } catch (...) {
            Journal(QStringLiteral("Port"), QStringLiteral("EndMetod"), kColorAlarm);
        }
    }
    if (linkResult_ <= 0)
        ShowLinkErrorNow();
    else
        hidePending_ = true;
}

void PortLink::JournalException()
{
    int head, tail;
    {
        std::lock_guard l(ringLock_);
        head = head_;
        tail = tail_;
    }
    Journal(Msg(kMsgExchanging), linkText_ + "-" + num(head) + "-" + num(tail), kColorBlue);
}

// ---- Link thread ----

namespace {
std::atomic<int> handOvers{0};
}

bool InLinkHandOver() { return handOvers.load() > 0; }

bool PortLink::InMain(const std::function<void()>& fn)
{
    if (stop_)
        return false;
    return invoker_->Invoke([&fn] {
        ++handOvers;
        struct Done {
            ~Done() { --handOvers; }
        } done;
        fn();
    });
}

bool PortLink::Dequeue(std::vector<uint8_t>& shadow, LinkFrame& frame)
{
    std::lock_guard l(ringLock_);
    lastServedSlot_ = head_;
    current_ = std::move(ring_[size_t(head_)]);
    ring_[size_t(head_)] = TPortRequest{};
    head_ = (head_ + 1) % kRingSize;
    --queuedCount_;
    TakeWaitingTurns();
    frame = current_;
    currentWaits_ = current_.Block && current_.Cmd == kLinkWrite && current_.ByOperator && current_.Bytes;
    shadow.assign(size_t(std::max(0, current_.Length)) + 1, 0);
    workPending_ = current_.Length > 0;
    return workPending_;
}

void PortLink::Exchange(const LinkFrame& frame, std::vector<uint8_t>& shadow)
{
    if (!frame.IPAddress.isEmpty()) {
        {
            std::lock_guard l(currentLock_);
            runningAddress_ = frame.IPAddress;
        }
        linkText_ = frame.IPAddress + "[Send " + num(frame.Length) + " bytes]";
        for (int t = 1; t <= kTcpTries && !stop_; ++t) {
            const LinkOutcome out = tcp_.exchange(frame, shadow, timings_.Tcp);
            tcp_.close();
            linkResult_ = out.Result;
            if (out.Result > 0)
                break;
            if (out.SockError > 0)
                linkText_ = frame.IPAddress + "-" + Msg(kMsgExchanges) + num(t) + " " + SystemErrorText(out.SockError);
            else if (!out.Text.isEmpty())
                linkText_ = out.Text;
        }
        std::lock_guard l(currentLock_);
        runningAddress_.clear();
        return;
    }

    const LinkOptions options{portVersion_.load(), Ctx().Switches.mFastCOM.load(),
                              Ctx().Switches.mBreakCheckSum.load()};
    std::unique_ptr<SerialLine> line = serialFactory_ ? serialFactory_() : nullptr;
    if (!line) {
        linkResult_ = 0;
        linkText_ = frame.PortName;
    }
    for (int t = 1; line && t <= kSerialTries && !stop_; ++t) {
        {
            std::lock_guard l(serialLock_);
            runningSerial_ = line.get();
        }
        const LinkOutcome out = SerialExchange(*line, frame, shadow, t, options, timings_.Serial);
        line->close();
        {
            std::lock_guard l(serialLock_);
            runningSerial_ = nullptr;
        }
        linkResult_ = out.Result;
        linkText_ = out.Text;
        if (out.Result >= 1)
            break;
    }
    if (linkResult_ == 0) {
        linkText_ = frame.PortName + ":" + Msg(kMsgNumber) + num(frame.NetNumber) + " - " + linkText_;
        InMain([this] { ShowLinkErrorNow(); });
    }
}

void PortLink::HideStatusNow()
{
    if (hidePending_.exchange(false))
        InMain([this] { display_.HideStatus(); });
}

void PortLink::Execute()
{
    std::vector<uint8_t> shadow;
    LinkFrame frame;
    while (!stop_ && Ctx().ViziradState.load() != kStateClosing) {
        bool idle = false;
        {
            std::unique_lock l(ringLock_);
            if (stop_)
                break;
            // The status window an exchange left shown is hidden first.
            // Then a program not running yet: look again after the idle time
            // (its state has no wake-up). A running one with an empty ring:
            // sleep until a request or the stop wakes the thread, which both
            // do under this lock or after it.
            const bool running = Ctx().ViziradState.load() == kStateRunning;
            idle = head_ == tail_ || !running;
            if (head_ == tail_)
                caughtUp_ = true;
            if (idle && !hidePending_) {
                if (running)
                    wake_.wait(l, [this] { return stop_ || head_ != tail_ || hidePending_; });
                else
                    wake_.wait_for(l, std::chrono::milliseconds(timings_.IdleMs));
                continue;
            }
        }
        if (idle) {
            HideStatusNow();
            continue;
        }
        try {
            // Back-to-back exchanges that show the status window keep it
            // shown, each with its own controller and block; any other
            // exchange goes with the window hidden, as after every delivery.
            if (!Dequeue(shadow, frame)) {
                HideStatusNow();
                continue; // an emptied entry: no exchange, no delivery
            }
            if (!current_.ShowProgress)
                HideStatusNow();
            if (frame.Cmd == kLinkWrite) {
                // The bytes were taken when the write was queued; a block
                // dropped meanwhile (in the main thread, where the block
                // lives) is not written.
                bool have = false;
                InMain([&] {
                    if (!current_.Block || !current_.Bytes)
                        return;
                    const std::vector<uint8_t>& bytes = *current_.Bytes;
                    std::copy_n(bytes.begin(), std::min(bytes.size(), shadow.size()), shadow.begin());
                    have = true;
                });
                if (!have) {
                    std::lock_guard l(ringLock_);
                    currentWaits_ = false;
                    workPending_ = false;
                    continue;
                }
            }
            if (current_.ShowProgress) {
                linkResult_ = 1;
                linkText_ = Msg(kMsgExchanging);
                InMain([this] { ShowLinkErrorNow(); });
            }
            linkResult_ = 0;
            Exchange(frame, shadow);
            received_.swap(shadow); // the next request starts its own buffer
            InMain([this] { Deliver(); });
            workPending_ = false;
        } catch (...) {
            linkText_ = QStringLiteral("Except Line");
            InMain([this] { JournalException(); });
            std::lock_guard l(ringLock_);
            currentWaits_ = false;
            workPending_ = false;
        }
    }
}

} // namespace vz
