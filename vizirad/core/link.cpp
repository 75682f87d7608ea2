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

PortLink::PortLink(LinkDisplay& display, std::unique_ptr<LinkInvoker> invoker,
                   SerialLineFactory serial, LinkTimings timings)
    : display_(display)
    , invoker_(std::move(invoker))
    , serialFactory_(std::move(serial))
    , timings_(timings)
{
}

PortLink::~PortLink() { Stop(); }

// ---- The operator's intent ----

namespace {

// One send laid over a block's image: its bytes and the bits of them he
// meant, indexed from the image's first byte.
struct Intent {
    uint64_t key = 0;
    const TBlock* block = nullptr;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> meant;
};

struct IntentRecord {
    std::mutex lock;
    uint64_t next = 0;
    // Per image (a block and its aliases share one), oldest first.
    std::map<const void*, std::vector<Intent>> byImage;
};

IntentRecord& Intents()
{
    static IntentRecord record;
    return record;
}

const void* ImageKey(const TBlock& block)
{
    const std::span<const uint8_t> image = block.SharedImage();
    return image.empty() ? static_cast<const void*>(&block) : static_cast<const void*>(image.data());
}

// Lays the intents of one image over `bytes` (from `offset`), oldest first.
std::vector<uint8_t> LayIntents(const std::vector<Intent>& intents, std::span<uint8_t> bytes, size_t offset)
{
    std::vector<uint8_t> laid(bytes.size(), 0);
    for (const Intent& e : intents)
        for (size_t k = 0; k < bytes.size() && offset + k < e.meant.size(); ++k) {
            const uint8_t bits = e.meant[offset + k];
            bytes[k] = uint8_t((bytes[k] & ~bits) | (e.bytes[offset + k] & bits));
            laid[k] |= bits;
        }
    return laid;
}

// The intent `key` goes; delivered, the older ones lose what it meant.
void TakeOutIntent(uint64_t key, bool delivered)
{
    if (key == 0)
        return;
    IntentRecord& record = Intents();
    std::lock_guard l(record.lock);
    for (auto it = record.byImage.begin(); it != record.byImage.end(); ++it) {
        std::vector<Intent>& intents = it->second;
        const auto at = std::find_if(intents.begin(), intents.end(), [&](const Intent& e) { return e.key == key; });
        if (at == intents.end())
            continue;
        if (delivered)
            for (auto older = intents.begin(); older != at; ++older)
                for (size_t k = 0; k < older->meant.size() && k < at->meant.size(); ++k)
                    older->meant[k] = uint8_t(older->meant[k] & ~at->meant[k]);
        intents.erase(at);
        std::erase_if(intents, [](const Intent& e) {
            return std::all_of(e.meant.begin(), e.meant.end(), [](uint8_t b) { return b == 0; });
        });
        if (intents.empty())
            record.byImage.erase(it);
        return;
    }
}

// The bits of intent `key` that are still the newest (no newer intent
// means them), with its bytes and its image's key; false when it is gone.
bool NewestOfIntent(uint64_t key, const void*& image, std::vector<uint8_t>& bytes, std::vector<uint8_t>& meant)
{
    IntentRecord& record = Intents();
    std::lock_guard l(record.lock);
    for (const auto& [at, intents] : record.byImage) {
        const auto it = std::find_if(intents.begin(), intents.end(), [&](const Intent& e) { return e.key == key; });
        if (it == intents.end())
            continue;
        image = at;
        bytes = it->bytes;
        meant = it->meant;
        for (auto newer = std::next(it); newer != intents.end(); ++newer)
            for (size_t k = 0; k < meant.size() && k < newer->meant.size(); ++k)
                meant[k] = uint8_t(meant[k] & ~newer->meant[k]);
        return true;
    }
    return false;
}

} // namespace

uint64_t LayOperatorIntent(const TBlock& block, size_t offset, std::span<const uint8_t> bytes,
                           std::span<const uint8_t> meant)
{
    const size_t size = block.SharedImage().size();
    if (offset >= size || std::all_of(meant.begin(), meant.end(), [](uint8_t b) { return b == 0; }))
        return 0;
    Intent e;
    e.block = &block;
    e.bytes.assign(size, 0);
    e.meant.assign(size, 0);
    for (size_t k = 0; k < bytes.size() && k < meant.size() && offset + k < size; ++k) {
        e.bytes[offset + k] = bytes[k];
        e.meant[offset + k] = meant[k];
    }
    IntentRecord& record = Intents();
    std::lock_guard l(record.lock);
    e.key = ++record.next;
    const uint64_t key = e.key;
    record.byImage[ImageKey(block)].push_back(std::move(e));
    return key;
}

void OperatorIntentDelivered(uint64_t key) { TakeOutIntent(key, true); }

void DropOperatorIntent(uint64_t key) { TakeOutIntent(key, false); }

void ForgetOperatorIntents(const TBlock& block)
{
    IntentRecord& record = Intents();
    std::lock_guard l(record.lock);
    const void* key = ImageKey(block);
    for (auto it = record.byImage.begin(); it != record.byImage.end();) {
        if (it->first == key)
            it->second.clear();
        else
            std::erase_if(it->second, [&](const Intent& e) { return e.block == &block; });
        it = it->second.empty() ? record.byImage.erase(it) : std::next(it);
    }
}

bool OperatorWritesWait(const TBlock& block)
{
    IntentRecord& record = Intents();
    std::lock_guard l(record.lock);
    return !record.byImage.empty() && record.byImage.contains(ImageKey(block));
}

std::vector<const TBlock*> BlocksWithWaitingWrites()
{
    std::vector<const TBlock*> blocks;
    IntentRecord& record = Intents();
    std::lock_guard l(record.lock);
    for (const auto& [image, intents] : record.byImage)
        for (const Intent& e : intents)
            if (std::find(blocks.begin(), blocks.end(), e.block) == blocks.end())
                blocks.push_back(e.block);
    return blocks;
}

std::vector<uint8_t> LayWaitingOperatorWrites(const TBlock& block, std::span<uint8_t> bytes, size_t offset)
{
    IntentRecord& record = Intents();
    std::lock_guard l(record.lock);
    const auto it = record.byImage.find(ImageKey(block));
    if (it == record.byImage.end())
        return std::vector<uint8_t>(bytes.size(), 0);
    return LayIntents(it->second, bytes, offset);
}

void PortLink::DropHeldIntents()
{
    std::vector<uint64_t> keys;
    {
        std::lock_guard l(ringLock_);
        const auto note = [&](const TPortRequest& e) { keys.insert(keys.end(), e.Intents.begin(), e.Intents.end()); };
        note(current_);
        for (const TPortRequest& e : ring_)
            note(e);
        for (const TPortRequest& e : waitingWrites_)
            note(e);
    }
    for (uint64_t key : keys)
        DropOperatorIntent(key);
}

void PortLink::Start()
{
    DropHeldIntents();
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
    // A write left on the line, or in the ring, goes no further.
    DropHeldIntents();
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

bool PortLink::QueueOperatorWrite(TPortRequest&& r)
{
    // A write of the same range of the block waiting (not yet on the line)
    // goes once for both: every write carries the whole record of intent
    // when it goes, so only the senders' callbacks and intents are joined.
    const auto join = [&](TPortRequest& e) {
        if (e.Block != r.Block || e.Cmd != kLinkWrite || !e.ByOperator || e.Offset != r.Offset ||
            e.Length != r.Length)
            return false;
        e.Bytes = r.Bytes;
        e.ShownRecord = e.ShownRecord || r.ShownRecord;
        e.Intents.insert(e.Intents.end(), r.Intents.begin(), r.Intents.end());
        if (r.Typed) {
            auto typed = std::make_shared<std::vector<uint8_t>>(*r.Typed);
            auto values = std::make_shared<std::vector<uint8_t>>(*r.TypedValues);
            if (e.Typed)
                for (size_t k = 0; k < typed->size() && k < e.Typed->size(); ++k) {
                    const auto older = uint8_t((*e.Typed)[k] & ~(*typed)[k]);
                    (*values)[k] = uint8_t(((*values)[k] & ~older) | ((*e.TypedValues)[k] & older));
                    (*typed)[k] |= older;
                }
            e.Typed = std::move(typed);
            e.TypedValues = std::move(values);
        }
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
    };
    for (int i = head_; i != tail_; i = (i + 1) % kRingSize)
        if (join(ring_[size_t(i)]))
            return true;
    for (TPortRequest& e : waitingWrites_)
        if (join(e))
            return true;
    // Never refused for load; with the ring full it waits outside it, ahead
    // of every poll that waits.
    if (waitingWrites_.empty() && (r.BlockIndex > 0 ? InsertFront(std::move(r)) : InsertBack(std::move(r))))
        return true;
    waitingWrites_.push_back(std::move(r));
    return true;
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

namespace {

// The bytes the controller holds as far as the program knows: the block's
// image, whatever a working copy, a shown record or a form's bytes in place
// lay over it.
std::span<const uint8_t> ControllerImage(const TBlock& block)
{
    const std::span<const uint8_t> live = LiveImage(block);
    return live.data() == block.Data().data() ? std::span<const uint8_t>(block.SharedImage()) : live;
}

} // namespace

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
            Services().WarningAbout(view.DisplayName() + ": " + block.Caption + " - " + Msg(kMsgWritten) +
                                        QStringLiteral(" не выполнена: ") + why,
                                    view);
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
        if (!byOperator || !WritesShownRecord(block))
            CheckImageIsLive(block, "A write of the block");
        const std::span<const uint8_t> data = block.Data();
        const size_t off = size_t(std::max(0, offset));
        const size_t n = off < data.size() ? std::min(size_t(std::max(0, r.Length)), data.size() - off) : 0;
        auto bytes = std::make_shared<std::vector<uint8_t>>(n);
        if (byOperator) {
            // What the operator meant: against the controller's image with
            // his waiting intent laid over (what a form showed), the bytes
            // the sender changed and the fields he typed; a past record
            // the editor shows, whole.
            const std::span<const uint8_t> controller = ControllerImage(block);
            std::vector<uint8_t> shown(n, 0);
            for (size_t i = 0; i < n && off + i < controller.size(); ++i)
                shown[i] = controller[off + i];
            LayWaitingOperatorWrites(block, shown, off);
            std::vector<uint8_t> meant(n, 0);
            std::vector<uint8_t> typed(n, 0);
            if (TypedEditsLaidOver(block)) {
                const std::vector<uint8_t> unsent = UnsentBitsOver(block);
                for (size_t i = 0; i < n && off + i < unsent.size(); ++i)
                    typed[i] = unsent[off + i];
            }
            const bool whole = WritesShownRecord(block) && ShowsArchivedRecord(block, kTableEditor);
            for (size_t i = 0; i < n; ++i)
                meant[i] = whole || ((data[off + i] ^ shown[i]) & ~typed[i]) != 0 ? uint8_t(0xFF) : typed[i];
            r.Intents.push_back(LayOperatorIntent(block, off, data.subspan(off, n), meant));
            if (r.Intents.back() == 0)
                r.Intents.clear();
            for (size_t i = 0; i < n; ++i)
                (*bytes)[i] = uint8_t((shown[i] & ~meant[i]) | (data[off + i] & meant[i]));
            if (std::any_of(typed.begin(), typed.end(), [](uint8_t b) { return b != 0; })) {
                r.TypedValues = std::make_shared<std::vector<uint8_t>>(data.begin() + std::ptrdiff_t(off),
                                                                       data.begin() + std::ptrdiff_t(off + n));
                r.Typed = std::make_shared<std::vector<uint8_t>>(std::move(typed));
            }
        } else {
            // An automatic write sends the image as its sender left it now.
            const std::span<const uint8_t> from = LiveImage(block);
            for (size_t i = 0; i < n; ++i)
                (*bytes)[i] = off + i < from.size() ? from[off + i] : data[off + i];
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
        // What the operator sent of them goes with them.
        ForgetOperatorIntents(*b);
        if (current_.Block == b) {
            current_.Intents.clear();
            current_.Block = nullptr;
            current_.Length = 0;
            current_.Callback = nullptr;
        }
        for (TPortRequest& e : ring_)
            if (e.Block == b) {
                e.Intents.clear();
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
    // What the write carried of the operator's is the controller's now. An
    // automatic write still waiting took the image before it: it takes
    // those values, so that it gives the controller none of the older ones.
    for (uint64_t key : current_.Intents) {
        const void* image = nullptr;
        std::vector<uint8_t> bytes, meant;
        if (NewestOfIntent(key, image, bytes, meant)) {
            const auto lay = [&](TPortRequest& e) {
                if (!e.Block || e.ByOperator || e.Cmd != kLinkWrite || !e.Bytes || ImageKey(*e.Block) != image)
                    return;
                auto patched = std::make_shared<std::vector<uint8_t>>(*e.Bytes);
                const size_t off = size_t(std::max(0, e.Offset));
                for (size_t k = 0; k < patched->size() && off + k < meant.size(); ++k)
                    (*patched)[k] = uint8_t(((*patched)[k] & ~meant[off + k]) | (bytes[off + k] & meant[off + k]));
                e.Bytes = std::move(patched);
            };
            std::lock_guard l(ringLock_);
            for (int i = head_; i != tail_; i = (i + 1) % kRingSize)
                lay(ring_[size_t(i)]);
            for (TPortRequest& e : waitingWrites_)
                lay(e);
        }
        OperatorIntentDelivered(key);
    }
    if (current_.Cmd == kLinkWrite && current_.ByOperator && current_.Typed)
        TypedEditsOwnSendDelivered(block, size_t(std::max(0, current_.Offset)), *current_.Typed,
                                   *current_.TypedValues);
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
    // write put on the line is what the controller holds: the image takes
    // it, also over a read delivered while the write waited; the operator's
    // writes that still wait stay out of it.
    if (current_.Cmd != kLinkWrite || current_.ShownRecord)
        ShowLive(block, kTableEditor);
    const LiveSideIn live(block);
    CheckImageIsLive(block, "The link's delivery");
    if (current_.Cmd == kLinkWrite && current_.Bytes) {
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
            // What the write carried of the operator's goes with it.
            for (uint64_t key : current_.Intents)
                DropOperatorIntent(key);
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
                // Built now, in the main thread where the block lives: the
                // operator's from the controller's image, an automatic one
                // from the bytes its sender put, each with every intent of
                // the operator's that waits laid over. A block dropped
                // meanwhile is not written.
                bool have = false;
                InMain([&] {
                    if (!current_.Block || !current_.Bytes)
                        return;
                    auto bytes = std::make_shared<std::vector<uint8_t>>(*current_.Bytes);
                    const size_t off = size_t(std::max(0, current_.Offset));
                    if (current_.ByOperator) {
                        const std::span<const uint8_t> image = ControllerImage(*current_.Block);
                        for (size_t k = 0; k < bytes->size() && off + k < image.size(); ++k)
                            (*bytes)[k] = image[off + k];
                    }
                    LayWaitingOperatorWrites(*current_.Block, *bytes, off);
                    std::copy_n(bytes->begin(), std::min(bytes->size(), shadow.size()), shadow.begin());
                    std::lock_guard l(ringLock_);
                    current_.Bytes = std::move(bytes);
                    have = true;
                });
                if (!have) {
                    std::lock_guard l(ringLock_);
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
            workPending_ = false;
        }
    }
}

} // namespace vz
