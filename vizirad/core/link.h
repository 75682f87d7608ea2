#pragma once
// The controller link engine: one ring of requests, one worker thread, and
// delivery of every result in the main thread. Views and blocks queue reads
// and writes (Request, RawRequest); the link thread takes one request at a
// time, runs the exchange on the controller's serial line or converter
// address (link_framing.h) and hands the result to the main thread, where
// the block is updated, archived and its requester called back.
//
// The engine needs no window: what it shows goes through LinkDisplay, which
// the link status window (port_window.h) implements.
#include "vizirad/core/core_services.h"
#include "vizirad/core/link_framing.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class QObject;

namespace vz {

class TBlock;
class TFController;

inline constexpr int kRingSize = 150;        // slots of the request ring
inline constexpr int kStateLoadLimit = 142;  // above this many queued, state polls are refused
inline constexpr int kRefusalAlarm = 60;     // refusals in a row before the blocked-link warning
inline constexpr int kPortNameLimit = 7;     // characters of a request's port name
inline constexpr int kIPAddressLimit = 50;   // characters of a request's converter address

// Runs a function in the main thread on behalf of the link thread and waits
// for it. Invoke returns false, without running it, once the invoker is
// cancelled (shutdown), so the link thread never waits on a main thread that
// is itself waiting for the link thread.
class LinkInvoker {
public:
    virtual ~LinkInvoker() = default;
    virtual bool Invoke(const std::function<void()>& fn) = 0;
    // Main thread: refuses every later call and releases one waiting now.
    virtual void Cancel() = 0;
};

// Calls in the calling thread (tests).
class InlineInvoker : public LinkInvoker {
public:
    bool Invoke(const std::function<void()>& fn) override;
    void Cancel() override { cancelled_ = true; }

private:
    std::atomic<bool> cancelled_{false};
};

// Queues the call to the thread of `context` (the main thread) and blocks
// until it ran, like a blocking queued connection, except that Cancel
// releases the waiting thread.
class QueuedInvoker : public LinkInvoker {
public:
    explicit QueuedInvoker(QObject* context);
    ~QueuedInvoker() override;
    bool Invoke(const std::function<void()>& fn) override;
    void Cancel() override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// What the link shows, in the main thread.
class LinkDisplay {
public:
    virtual ~LinkDisplay() = default;
    // Makes the status window visible with the controller, block, text and
    // colour (green when `ok`, red otherwise).
    virtual void ShowLinkError(const QString& controller, const QString& block, const QString& text,
                               bool ok) = 0;
    virtual void HideStatus() = 0;
    // The view's state journal line of a failed exchange.
    virtual void LogState(TFController& view, const QString& text, int32_t color) = 0;
    // The system's asterisk sound.
    virtual void Beep() = 0;
    // The view's state poll waits for the line: its state text says so
    // until the poll is delivered.
    virtual void ShowWaiting(TFController& view, const QString& text)
    {
        (void)view;
        (void)text;
    }
};

// One ring entry. It carries copies of the view's address fields as they
// were when queued, and its own working buffer.
// What the owner of the operator's unsent edits does after a delivery of a
// block (a read, the write of an operator's bytes, the newest archived
// record taken as a read), once it has been archived, with the bytes of the
// image (`offset`, `length`) the controller gave or took. The unsent edits
// live beside the image, so nothing of them is put back. May be empty.
struct DeliveryHooks {
    std::function<void(TBlock&, size_t offset, size_t length)> After;
};
DeliveryHooks& BlockDeliveryHooks();

struct TPortRequest : LinkFrame {
    TBlock* Block = nullptr;      // nullptr: raw request, or an entry emptied by DropRequests
    TBlockCallback Callback;
    bool ShowProgress = false;
    // A write's bytes from its offset. An automatic write's are taken from
    // the image when it is queued (a write-back queued before a clock
    // correction keeps its own command byte); the operator's are the
    // image as it is then with his intent laid over. Either is made again
    // when the write goes on the line: the operator's from the controller's
    // image, an automatic one from its own bytes, and both with every
    // intent of the operator's that waits laid over (LayOperatorIntent), so
    // no write takes back a value he sent; an automatic one waiting also
    // takes the values of an operator's send delivered before it goes.
    // What went on the line is what the image takes with the delivery.
    std::shared_ptr<const std::vector<uint8_t>> Bytes;
    // The operator asked for this write (WritesForOperator): never refused
    // for load, a full ring or as a duplicate.
    bool ByOperator = false;
    // The editor's write of a past record it shows: the browsing ends with
    // the write's delivery, the record being live then.
    bool ShownRecord = false;
    // The operator's intents this write carries (several when a send of
    // the same range found this one waiting): delivered, they are the
    // controller's; failed or dropped, they go.
    std::vector<uint64_t> Intents;
    // The bits of Bytes the operator typed (the home's unsent fields laid
    // over the image when it was queued) and the values he typed there;
    // empty for a write carrying none.
    std::shared_ptr<const std::vector<uint8_t>> Typed;
    std::shared_ptr<const std::vector<uint8_t>> TypedValues;
    // Raw request: the caller's buffer, shared so it outlives the caller;
    // filled in the main thread after a successful read.
    std::shared_ptr<std::vector<uint8_t>> RawBuffer;
};

// Waits of the link, injectable so tests stay fast.
struct LinkTimings {
    SerialTimeouts Serial;
    TcpTimings Tcp;
    int IdleMs = 20; // look at the program's state this often while it starts
};

// ---- The operator's intent ----
// What the operator has sent of a block and the controller has not
// confirmed is one record per image (a block and its aliases share one):
// the bytes and the bits he meant, each send laid over it in order, newest
// last. "Meant" is what the sender changed: the typed fields of an editor
// or panel send, the bytes a form changed from what it showed, the whole
// range of a past record or a drop-folder file. A delivered send takes out
// its bits and every older send's under them (the controller holds its
// values now); a send that failed or was dropped takes out its own only,
// so an older one still waiting shows and goes again where it meant. Every
// write of the block is built with the record laid over when it goes on
// the line, and every view and form shows it laid over the image. Main
// thread only.

// Lays a send over the record: `bytes` from `offset` of the block's image,
// `meant` the bits of them he meant (the same size). Gives its key, 0 when
// it meant nothing.
uint64_t LayOperatorIntent(const TBlock& block, size_t offset, std::span<const uint8_t> bytes,
                           std::span<const uint8_t> meant);
// The send `key` was delivered: its values are the controller's.
void OperatorIntentDelivered(uint64_t key);
// The send `key` failed or was dropped: its values go.
void DropOperatorIntent(uint64_t key);
// Forgets every intent over the block's image (the block goes).
void ForgetOperatorIntents(const TBlock& block);
// Whether any send of the block, or of a block sharing its image, waits.
bool OperatorWritesWait(const TBlock& block);
// The blocks whose operator's sends wait, each once, oldest send first.
std::vector<const TBlock*> BlocksWithWaitingWrites();
// Lays the record over `bytes` (from `offset` of the block's image); gives
// the bits laid. What a view shows, a form's send is built from and a write
// goes on the line with (OperatorWrite, TypedEditsLaid, WaitingWritesLaid).
std::vector<uint8_t> LayWaitingOperatorWrites(const TBlock& block, std::span<uint8_t> bytes,
                                              size_t offset = 0);

// True while the link thread waits for the main thread to take a hand-over
// (a delivery, a state text): a modal loop opened there would stop every
// line until someone answers, so the program's boxes ask this first.
bool InLinkHandOver();

// A source of serial lines: the link opens one per try.
using SerialLineFactory = std::function<std::unique_ptr<SerialLine>()>;

// The serial line on the platform's serial port.
std::unique_ptr<SerialLine> MakePlatformSerialLine();

class PortLink {
public:
    // `display` and `invoker` must outlive the link (or be cancelled first).
    PortLink(LinkDisplay& display, std::unique_ptr<LinkInvoker> invoker,
             SerialLineFactory serial = MakePlatformSerialLine, LinkTimings timings = {});
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Starts the link thread (FormCreate).
    void Start();
    // Ends the link thread without waiting on a stuck exchange: the waits
    // under way (TCP, serial, a call into the main thread) are cancelled, so
    // the thread ends at once. Called by the destructor.
    void Stop();
    // Main thread. The link thread runs (started and not stopped).
    bool Running() const { return thread_.joinable(); }

    // Main thread. Queues a read (kLinkRead) or write (kLinkWrite) of the
    // block. True only when the request was queued in the ring; a
    // duplicate, a state poll refused for load, and a request that finds the
    // ring full are refused with a journal line and false. The operator's
    // write is never refused for load or a full ring: true, queued by the
    // rules below or, while the ring is full, waiting outside it ahead of
    // every waiting poll, and it takes the first slot that frees. False only
    // when the link will serve nothing more (stopped, the program closing)
    // or the block's view is closing: a warning says which, and the
    // caller keeps what the operator put. A state read
    // refused for load is not lost: it waits its turn behind the state reads
    // refused before it (TakeWaitingTurns), and its callback runs when it is
    // delivered. A state read refused tells its view that the view waits.
    // More than kRefusalAlarm refusals in a row raise the blocked-link
    // warning, once a spell: the next only after the ring was found empty. The operator's write lays
    // what he meant over the block's record of intent; one of the same
    // range as an operator's write waiting in the ring goes with it, once,
    // both senders called back; any other is queued. An automatic write
    // waits beside the operator's: each carries the record when it goes.
    bool Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback);
    // Main thread. Queues a read of `length` bytes at `offset` of block
    // `blockIndex` of a controller no view holds yet, into `buffer` (grown to
    // `length`), at the front. False when the ring is full.
    bool RawRequest(bool showProgress, uint8_t netNumber, uint8_t blockIndex, int32_t offset,
                    const QString& portName, const QString& ipAddress, uint16_t baud,
                    std::shared_ptr<std::vector<uint8_t>> buffer, int32_t length,
                    TBlockCallback callback);
    // Main thread, when a view closes: empties every queued entry of its
    // blocks, and detaches the exchange under way from them; an operator's
    // send that goes so is told in the journal, once a block.
    void DropRequests(TFController& view);
    // Main thread, when the program closes.
    void ClearCurrentRequest();

    // The monitor state and link switches the thread reads.
    void SetPortVersion(uint8_t version) { portVersion_ = version; }
    uint8_t PortVersion() const { return portVersion_; }

    // ---- State, for the window and tests ----
    int QueuedCount() const { return queuedCount_.load(); }
    int RefusalCount() const { return refusalCount_; }
    // State reads refused for load that wait for room in the ring.
    int WaitingCount() const;
    // The operator's writes that wait for a free slot of the ring.
    int WaitingWriteCount() const;
    int RingHead() const;
    int RingTail() const;
    // A copy of slot i (tests).
    TPortRequest Slot(int i) const;
    // The last result (any thread: views read it on refreshes outside a
    // delivery) and its text (main thread, inside a delivery).
    int LinkResult() const { return linkResult_.load(); }
    QString LinkText() const { return linkText_; }

private:
    void Refuse(TBlock& block, int position);
    bool InsertFront(TPortRequest&& r); // under ringLock_
    bool InsertBack(TPortRequest&& r);  // under ringLock_
    // Under ringLock_: the operator's writes that wait take the slots that
    // are free, first come first; then the state reads that wait go to the
    // back of the ring, first come first, while its load allows.
    void TakeWaitingTurns();
    // The operator's write (under ringLock_): goes with a write of the same
    // range of the block waiting in the ring or outside it, else is queued,
    // or waits outside a full ring.
    bool QueueOperatorWrite(TPortRequest&& r);

    // Main thread: the intents of every write this link holds go (a stop).
    void DropHeldIntents();
    // Main thread, through the invoker.
    void Deliver();
    void DeliverOk(TBlock& block);
    // The delivery proper; gives the bytes of the image it put (offset, length).
    std::pair<size_t, size_t> DeliverInto(TBlock& block);
    // After the operator's write failed: a journal line that says so, and
    // whether values he typed into its bytes stay unsent.
    void JournalUnsentAfterFailedWrite(TBlock& block);
    void ShowLinkErrorNow();
    void JournalException();
    // Link thread: hides the status window that a well-ended exchange left
    // shown.
    void HideStatusNow();

    // Link thread.
    void Execute();
    bool Dequeue(std::vector<uint8_t>& shadow, LinkFrame& frame);
    void Exchange(const LinkFrame& frame, std::vector<uint8_t>& shadow);
    bool InMain(const std::function<void()>& fn);

    LinkDisplay& display_;
    std::shared_ptr<LinkInvoker> invoker_;
    SerialLineFactory serialFactory_;
    LinkTimings timings_;

    mutable std::mutex ringLock_; // RingLock
    std::condition_variable wake_;
    std::array<TPortRequest, kRingSize> ring_;
    int head_ = 0;
    int tail_ = 0;
    std::atomic<int> queuedCount_{0};
    // State reads refused for load, one a block, in the order they came.
    std::deque<TPortRequest> waiting_;
    // The operator's writes that found the ring full, in the order they came.
    std::deque<TPortRequest> waitingWrites_;
    TPortRequest current_;        // CurrentRequest
    int lastServedSlot_ = 0;
    int lastNetNumber_ = 0;
    int lastBlockIndex_ = 0;

    // Written by the link thread. The result is also read by views between
    // deliveries, hence atomic; the rest is read in the main thread only
    // while the link thread waits in InMain.
    std::atomic<int> linkResult_{0};
    QString linkText_;
    std::vector<uint8_t> received_; // the working buffer of the last exchange
    bool workPending_ = false;
    // An exchange that showed the status window ended well: the window is
    // hidden once the link has no exchange for it to show next (set in the
    // main thread during a hand-over, read by the link thread after it).
    std::atomic<bool> hidePending_{false};

    int refusalCount_ = 0; // main thread
    // The blocked-link warning was written in this spell (main thread);
    // the link found its ring empty since the last refusal (link thread).
    bool warned_ = false;
    std::atomic<bool> caughtUp_{false};
    std::atomic<uint8_t> portVersion_{3};

    // The exchange under way, so a refusal can tell whose it is.
    std::mutex currentLock_;
    QString runningAddress_;
    TcpLink tcp_;
    std::mutex serialLock_;
    SerialLine* runningSerial_ = nullptr;

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vz
