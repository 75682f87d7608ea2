// The whole link path (ring, thread, framing, delivery) against the
// controller simulator over TCP loopback and on a pseudo-terminal.
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/typed_edits.h"
#include "vizirad/core/view_base.h"
#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <array>
#include <set>
#include <random>
#include <map>

// Readable texts in failure messages.
#include "testsupport/test_util.h"
#include "vizirad/core/tests/test_link_support.h"

using namespace vz;
namespace sim = vz::ctlsim;

namespace {

using Bytes = std::vector<uint8_t>;

class E2eView : public TFController {};

class E2eBlock : public TBlock {
public:
    E2eBlock(TFController& view, uint16_t size, QString caption)
        : TBlock(view), size_(size), caption_(std::move(caption))
    {
    }
    void Init() override
    {
        DataSize = size_;
        WriteLen = size_;
        Caption = caption_;
    }
    int postReads = 0;
    void PostRead() override { ++postReads; }

private:
    uint16_t size_;
    QString caption_;
};

struct Shown {
    QString controller, block, text;
    bool ok;
};

// Records what the link shows; called from the link thread under the
// inline invoker, hence the lock.
class RecordingDisplay : public LinkDisplay {
public:
    void ShowLinkError(const QString& c, const QString& b, const QString& t, bool ok) override
    {
        std::lock_guard l(lock);
        shown.push_back({c, b, t, ok});
        log.push_back(QStringLiteral("show %1/%2").arg(c, b));
        if (!ok)
            ++finals;
        changed.notify_all();
    }
    void HideStatus() override
    {
        std::lock_guard l(lock);
        ++hides;
        log.push_back(QStringLiteral("hide"));
        ++finals;
        changed.notify_all();
    }
    // The status shown at the end of a delivery (hidden, or red) comes after
    // the callback: a test waits for it before looking.
    int Finals()
    {
        std::lock_guard l(lock);
        return finals;
    }
    bool WaitFinalsAbove(int n)
    {
        std::unique_lock l(lock);
        return changed.wait_for(l, std::chrono::seconds(60), [&] { return finals > n; });
    }
    std::condition_variable changed;
    int finals = 0;
    void LogState(TFController&, const QString& text, int32_t color) override
    {
        std::lock_guard l(lock);
        states.push_back(text);
        EXPECT_EQ(color, kKeepColor);
    }
    void Beep() override
    {
        std::lock_guard l(lock);
        ++beeps;
    }
    void ShowWaiting(TFController& view, const QString& text) override
    {
        std::lock_guard l(lock);
        waiting.emplace_back(&view, text);
    }
    std::vector<std::pair<TFController*, QString>> waiting;
    std::mutex lock;
    std::vector<Shown> shown;
    // What the window showed and when it hid, in order, with what the
    // test's callbacks add.
    QStringList log;
    QStringList states;
    int hides = 0;
    int beeps = 0;
};

// The platform serial line, opened on the simulator's terminal whatever the
// port name (a view's port name holds only "COM" and a number).
class MappedLine : public SerialLine {
public:
    explicit MappedLine(std::string path) : inner_(MakePlatformSerialLine()), path_(std::move(path)) {}
    bool open(const QString&, QString* error) override { return inner_->open(QString::fromStdString(path_), error); }
    void close() override { inner_->close(); }
    bool configure(int rate, const SerialTimeouts& t) override { return inner_->configure(rate, t); }
    QString errorText() const override { return inner_->errorText(); }
    bool setParity(LineParity p) override { return inner_->setParity(p); }
    void setRts(bool on) override { inner_->setRts(on); }
    void setDtr(bool on) override { inner_->setDtr(on); }
    void purge() override { inner_->purge(); }
    int write(const uint8_t* d, int n) override { return inner_->write(d, n); }
    int read(uint8_t* d, int n) override { return inner_->read(d, n); }
    void abort() override { inner_->abort(); }

private:
    std::unique_ptr<SerialLine> inner_;
    std::string path_;
};

LinkTimings QuickTimings()
{
    LinkTimings t;
    t.Serial = SerialTimeouts{100, 5, 150, 5, 100};
    t.Tcp = TcpTimings{2000, 400};
    t.IdleMs = 5;
    return t;
}

// The table editor shows an archived record of `b` beside its image: the
// image all 0x11 and read at 45000.25, the record all 0x22 of 44990.5.
void ShowArchivedRecord(TBlock& b)
{
    auto image = b.Image();
    std::fill(image.begin(), image.end(), uint8_t(0x11));
    b.DataTime = 45000.25;
    b.SetValid(true);
    const BlockWorkingCopy::Span in(ShowRecord(b));
    std::fill(image.begin(), image.end(), uint8_t(0x22));
    b.DataTime = 44990.5;
}

// The first 32 bytes and the time of the record the editor shows of `b`.
std::pair<std::vector<uint8_t>, TDateTime> ShownByEditor(TBlock& b)
{
    const ShownRecordIn in(b, kTableEditor);
    return {std::vector<uint8_t>(b.Image().begin(), b.Image().begin() + 32), b.DataTime};
}

// The inline hand-over, ordered by a lock: the link thread runs the main
// thread's part (delivery, the data of a write) in its own thread, but only
// while it holds `lock`, which the test thread holds whenever it works on a
// block and lets go of only to wait for a delivery.
// A gate closed from a callback (inside a hand-over) stops the next
// hand-over before it asks for the lock, until the test opens it: the test
// takes the lock again before the link can deliver anything more.
class LockedInvoker : public LinkInvoker {
public:
    explicit LockedInvoker(std::mutex& lock) : lock_(lock) {}
    bool Invoke(const std::function<void()>& fn) override
    {
        {
            std::unique_lock g(gateLock_);
            gateCv_.wait(g, [&] { return !closed_ || cancelled_; });
        }
        if (cancelled_)
            return false;
        std::lock_guard l(lock_);
        fn();
        return true;
    }
    void Cancel() override
    {
        std::lock_guard g(gateLock_);
        cancelled_ = true;
        gateCv_.notify_all();
    }
    bool Cancelled() const { return cancelled_; }
    void CloseGate()
    {
        std::lock_guard g(gateLock_);
        closed_ = true;
    }
    void OpenGate()
    {
        std::lock_guard g(gateLock_);
        closed_ = false;
        gateCv_.notify_all();
    }

private:
    std::mutex& lock_;
    std::atomic<bool> cancelled_{false};
    std::mutex gateLock_;
    std::condition_variable gateCv_;
    bool closed_ = false;
};

class LinkE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetMessageTable();
        Ctx().ViziradState = kStateRunning;
        Ctx().Switches.mFastCOM = true;
    }
    void TearDown() override
    {
        if (link)
            link->Stop();
        ResetContext();
    }

    void startLink(std::unique_ptr<LinkInvoker> invoker = std::make_unique<InlineInvoker>(),
                   LinkTimings timings = QuickTimings())
    {
        std::string error;
        ptyPath = simulator.servePty(&error);
        ASSERT_FALSE(ptyPath.empty()) << error;
        const std::string path = ptyPath;
        link = std::make_unique<PortLink>(
            display, std::move(invoker), [path] { return std::make_unique<MappedLine>(path); }, timings);
        link->Start();
    }

    E2eView& makeView(uint8_t net, const QString& ip = {}, int blocks = 3, uint16_t size = 32)
    {
        auto v = std::make_unique<E2eView>();
        v->NetNumber = net;
        v->PortName = "COM1";
        v->Baud = 96;
        v->IPAddress = ip;
        v->CtrName = QStringLiteral("Ctl%1").arg(net);
        for (int k = 0; k < blocks; ++k)
            v->CreateBlock<E2eBlock>(size, QStringLiteral("B%1").arg(k));
        views.push_back(std::move(v));
        return *views.back();
    }

    QString tcpAddress(uint8_t net)
    {
        const uint16_t port = simulator.serveTcp(net);
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }

    // A callback that counts, and a wait for the count.
    TBlockCallback counter()
    {
        return [this] {
            const int finals = display.Finals();
            std::lock_guard l(doneLock);
            ++done;
            finalsAtCallback = finals;
            doneCv.notify_all();
        };
    }
    // Waits for n callbacks and for the end of the last delivery.
    bool waitDone(int n)
    {
        int seen = 0;
        {
            std::unique_lock l(doneLock);
            if (!doneCv.wait_for(l, std::chrono::seconds(60), [&] { return done >= n; }))
                return false;
            seen = finalsAtCallback;
        }
        return display.WaitFinalsAbove(seen);
    }

    // Callbacks that write their number to `order` (under blockLock) and
    // count.
    std::vector<int> order;
    TBlockCallback noting(int i)
    {
        return [this, i, done = counter()] {
            order.push_back(i);
            done();
        };
    }
    // Under a LockedInvoker: controller 6's poll (noting -1) is on the
    // line, its delivery waiting for the lock the caller holds.
    void pollOnTheLine()
    {
        E2eView& busy = makeView(6, tcpAddress(6));
        simulator.controller(6).setFault(sim::Fault::Late, 1, 100);
        ASSERT_TRUE(link->Request(*busy.Blocks[0], kLinkRead, 0, noting(-1)));
        while (simulator.controller(6).headers().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Block 2 of controller 5 holds 0x01 in the controller and the image,
    // and controller 6's read is on the line: its delivery waits for the
    // lock the caller holds, so what the test queues waits in the ring.
    TBlock& blockBehindABusyLine(int index = 2)
    {
        E2eView& v = makeView(5, tcpAddress(5));
        E2eView& busy = makeView(6, tcpAddress(6));
        TBlock& b = *v.Blocks[size_t(index)];
        simulator.controller(5).setBlock(uint8_t(index), Bytes(32, 0x01));
        const auto image = b.Image();
        std::fill(image.begin(), image.end(), uint8_t(0x01));
        b.SetValid(true);
        simulator.controller(6).setFault(sim::Fault::Late, 1, 100);
        if (!link->Request(*busy.Blocks[0], kLinkRead, 0, counter())) {
            ADD_FAILURE() << "the other controller's read was refused";
            return b;
        }
        while (simulator.controller(6).headers().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return b;
    }

    // Over TCP nothing follows a write's data: the simulator may store them
    // a moment after the PC is done. Waits until it holds n writes.
    static bool waitWrites(const sim::Controller& c, size_t n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (c.writes().size() < n) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    static Bytes head(std::span<const uint8_t> s, size_t n) { return Bytes(s.begin(), s.begin() + long(n)); }
    // What a view shows of the block: its image with the operator's writes
    // that wait laid over it.
    static Bytes shownBytes(TBlock& b)
    {
        const WaitingWritesLaid laid(b);
        return head(b.Image(), 32);
    }

    // Under a LockedInvoker: lets go of the block lock `held` until n
    // callbacks came, and takes it again once the last delivery is through.
    bool waitDelivered(std::unique_lock<std::mutex>& held, int n)
    {
        held.unlock();
        const bool ok = waitDone(n);
        held.lock();
        return ok;
    }

    RecordingServices services;
    ScopedServices installed{services};
    FixedClock clock{45000.5};
    ScopedClock clockInstalled{clock};
    RecordingDisplay display;
    std::mutex blockLock; // of a LockedInvoker: outlives the link thread
    sim::Simulator simulator;
    std::string ptyPath;
    std::unique_ptr<PortLink> link;
    std::vector<std::unique_ptr<E2eView>> views;
    std::mutex doneLock;
    std::condition_variable doneCv;
    int done = 0;
    int finalsAtCallback = 0;
};

} // namespace

TEST_F(LinkE2e, TcpReadAndWrite)
{
    startLink();
    E2eView& v = makeView(5, tcpAddress(5));
    ASSERT_TRUE(link->Request(*v.Blocks[2], kLinkRead, 0, counter()));
    ASSERT_TRUE(waitDone(1));
    EXPECT_EQ(head(v.Blocks[2]->Image(), 32), head(simulator.controller(5).block(2), 32));
    EXPECT_TRUE(v.Blocks[2]->IsValid());
    EXPECT_EQ(v.Blocks[2]->DataTime, 45000.5);
    EXPECT_EQ(static_cast<E2eBlock*>(v.Blocks[2])->postReads, 1);
    EXPECT_EQ(services.archiveSaves, std::vector<TBlock*>{v.Blocks[2]});

    // A write of block 1 changes the controller, journals, archives and
    // plays the voice message.
    services.Clear();
    for (size_t i = 0; i < 32; ++i)
        v.Blocks[1]->Image()[i] = uint8_t(200 + i);
    ASSERT_TRUE(link->Request(*v.Blocks[1], kLinkWrite, 0, counter()));
    ASSERT_TRUE(waitDone(2));
    // Over TCP nothing follows the data: the simulator may store them a
    // moment after the PC is done.
    while (simulator.controller(5).served() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(head(simulator.controller(5).block(1), 32), head(v.Blocks[1]->Image(), 32));
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_EQ(services.events[0].text, "B1 - " + Msg(159));
    EXPECT_EQ(services.archiveSaves, std::vector<TBlock*>{v.Blocks[1]});
    EXPECT_EQ(services.voices, QStringList{"BlockRecord"});

    // A write of the state block only journals.
    services.Clear();
    ASSERT_TRUE(link->Request(*v.Blocks[0], kLinkWrite, 0, counter()));
    ASSERT_TRUE(waitDone(3));
    EXPECT_EQ(services.events.size(), 1u);
    EXPECT_TRUE(services.archiveSaves.empty());
    EXPECT_TRUE(services.voices.isEmpty());
    std::lock_guard l(display.lock);
    EXPECT_EQ(display.hides, 3);
    // Block requests show the exchange under way, green.
    ASSERT_FALSE(display.shown.empty());
    EXPECT_EQ(display.shown[0].text, Msg(514));
    EXPECT_TRUE(display.shown[0].ok);
}

// Exchanges of blocks above 0 follow each other with the status window
// shown: each shows its own controller and block while under way; a state
// poll goes with the window hidden, and the window hides once the link has
// nothing left to do.
TEST_F(LinkE2e, TheStatusWindowShowsEachExchangeAndHidesWhenTheLinkIdles)
{
    startLink();
    E2eView& a = makeView(5, tcpAddress(5), 4);
    E2eView& b = makeView(6, tcpAddress(6), 4);
    const std::pair<E2eView*, int> requests[] = {{&a, 2}, {&b, 1}, {&a, 0}, {&b, 2},
                                                 {&a, 1}, {&b, 0}, {&a, 3}};
    int queued = 0;
    for (const auto& [view, k] : requests) {
        TBlock& block = *view->Blocks[size_t(k)];
        const QString name = view->DisplayName() + "/" + block.Caption;
        TBlockCallback count = counter();
        ASSERT_TRUE(link->Request(block, kLinkRead, 0, [this, name, count] {
            {
                std::lock_guard l(display.lock);
                display.log.push_back("done " + name);
            }
            count();
        }));
        ++queued;
    }
    ASSERT_TRUE(waitDone(queued));

    std::lock_guard l(display.lock);
    int doneCount = 0;
    for (qsizetype i = 0; i < display.log.size(); ++i) {
        const QString& entry = display.log[i];
        if (!entry.startsWith("done "))
            continue;
        ++doneCount;
        const QString name = entry.mid(5);
        // What the window showed last, when the exchange was delivered.
        QString last = "hide";
        for (qsizetype j = i - 1; j >= 0; --j)
            if (!display.log[j].startsWith("done ")) {
                last = display.log[j];
                break;
            }
        if (name.endsWith("/B0"))
            EXPECT_EQ(last, "hide") << qPrintable(name) << " went with the window shown\n"
                                    << qPrintable(display.log.join('\n'));
        else
            EXPECT_EQ(last, "show " + name) << qPrintable(display.log.join('\n'));
    }
    EXPECT_EQ(doneCount, queued);
    ASSERT_FALSE(display.log.isEmpty());
    EXPECT_EQ(display.log.back(), "hide") << "the window stays shown on an idle link";
    for (const Shown& s : display.shown) {
        EXPECT_TRUE(s.ok) << qPrintable(s.text);
        EXPECT_EQ(s.text, Msg(514));
    }
}

TEST_F(LinkE2e, ADeliveryGoesIntoTheLiveImageOfABrowsedBlock)
{
    startLink();
    E2eView& v = makeView(5, tcpAddress(5));
    TBlock& b = *v.Blocks[2];
    // The block reads only its first half from the controller.
    b.ReadLen = 16;
    ShowArchivedRecord(b);

    ASSERT_TRUE(link->Request(b, kLinkRead, 0, counter()));
    ASSERT_TRUE(waitDone(1));
    EXPECT_FALSE(ShowsArchivedRecord(b));
    EXPECT_EQ(head(b.Image(), 16), head(simulator.controller(5).block(2), 16));
    EXPECT_EQ(Bytes(b.Image().begin() + 16, b.Image().end()), Bytes(16, 0x11))
        << "the archived record mixed into the delivery";
    EXPECT_EQ(b.DataTime, 45000.5);
    EXPECT_EQ(services.archiveSaves, std::vector<TBlock*>{&b}) << "archived once";
}

// While the table editor shows a past record, a write the operator did not
// ask for sends the live bytes, stamps the live side and leaves the record
// shown; the operator's own "Запись в контроллер" sends the record and
// makes it live.
TEST_F(LinkE2e, OnlyTheOperatorsWriteSendsABrowsedRecord)
{
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    E2eView& v = makeView(5, tcpAddress(5));
    TBlock& b = *v.Blocks[2];
    sim::Controller& c = simulator.controller(5);

    ShowArchivedRecord(b);
    ASSERT_TRUE(link->Request(b, kLinkWrite, 0, counter()));
    ASSERT_TRUE(waitDelivered(held, 1));
    ASSERT_TRUE(waitWrites(c, 1));
    EXPECT_EQ(c.writes().back().data, Bytes(32, 0x11)) << "the shown record was written";
    EXPECT_TRUE(ShowsArchivedRecord(b)) << "the browsing ended";
    EXPECT_EQ(ShownByEditor(b), std::make_pair(Bytes(32, 0x22), TDateTime(44990.5)));
    EXPECT_EQ(head(b.Image(), 32), Bytes(32, 0x11));
    EXPECT_EQ(b.DataTime, 45000.5) << "the write stamps the image";
    ShowLive(b);
    EXPECT_EQ(head(b.Image(), 32), Bytes(32, 0x11));

    // The editor sends what it shows, its record in place.
    ShowArchivedRecord(b);
    {
        const ShownRecordIn in(b, kTableEditor);
        const WriteShownRecord shown(b);
        ASSERT_TRUE(link->Request(b, kLinkWrite, 0, counter()));
    }
    ASSERT_TRUE(waitDelivered(held, 2));
    ASSERT_TRUE(waitWrites(c, 2));
    EXPECT_EQ(c.writes().back().data, Bytes(32, 0x22));
    EXPECT_FALSE(ShowsArchivedRecord(b));
    EXPECT_EQ(head(b.Image(), 32), Bytes(32, 0x22)) << "the written record is not live";
    EXPECT_EQ(b.DataTime, 45000.5);

    // A read of the block delivered after the operator asked and before the
    // write goes (the state block's requests queue behind one another, and
    // the read's delivery waits for the lock this thread holds) ends the
    // browsing; the record shown still goes, and is live after.
    TBlock& s = *v.Blocks[0];
    ShowArchivedRecord(s);
    c.setBlock(0, Bytes(32, 0x44));
    ASSERT_TRUE(link->Request(s, kLinkRead, 0, counter()));
    {
        const ShownRecordIn in(s, kTableEditor);
        const WriteShownRecord shown(s);
        ASSERT_TRUE(link->Request(s, kLinkWrite, 0, counter()));
    }
    ASSERT_TRUE(waitDelivered(held, 4));
    ASSERT_TRUE(waitWrites(c, 3));
    EXPECT_EQ(c.writes().back().data, Bytes(32, 0x22)) << "not the record shown";
    EXPECT_FALSE(ShowsArchivedRecord(s));
    EXPECT_EQ(head(s.Image(), 32), Bytes(32, 0x22)) << "the written record is not live";
}

// Each write sends the bytes its sender put when it was queued: an
// automatic write-back queued before a clock correction puts its command
// byte keeps its own. The operator's write that finds an automatic write of
// the block waiting goes beside it, and the automatic one carries what he
// sent laid over its own bytes, so neither takes back the other; an
// automatic write behind the operator's is the one refused.
TEST_F(LinkE2e, EachWriteCarriesItsOwnBytesAndTheOperatorsIsNeverRefusedForAnAutomaticOne)
{
    startLink();
    E2eView& v = makeView(5, tcpAddress(5));
    E2eView& busy = makeView(6, tcpAddress(6));
    TBlock& s = *v.Blocks[0];
    sim::Controller& c = simulator.controller(5);
    auto image = s.Image();
    s.SetValid(true);
    // Another controller's slow answer holds the link: the writes wait.
    const auto holdTheLink = [&] {
        simulator.controller(6).clearHeaders();
        simulator.controller(6).setFault(sim::Fault::Late, 1, 400);
        EXPECT_TRUE(link->Request(*busy.Blocks[1], kLinkRead, 0, counter()));
        while (simulator.controller(6).headers().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };

    holdTheLink();
    std::fill(image.begin(), image.end(), uint8_t(0x11));
    ASSERT_TRUE(link->Request(s, kLinkWrite, 0, counter()));
    image[0] = 128; // a clock correction's command, put after
    std::fill(image.begin() + 1, image.end(), uint8_t(0x12));
    ASSERT_TRUE(waitDone(2));
    ASSERT_TRUE(waitWrites(c, 1));
    EXPECT_EQ(c.writes().back().data, Bytes(32, 0x11)) << "the write-back took bytes put after it";

    holdTheLink();
    std::fill(image.begin(), image.end(), uint8_t(0x21));
    ASSERT_TRUE(link->Request(s, kLinkWrite, 0, counter())); // the write-back
    {
        // The operator's record, which the editor shows and sends.
        BlockWorkingCopy& record = ShowRecord(s);
        {
            const BlockWorkingCopy::Span in(record);
            std::fill(s.Image().begin(), s.Image().end(), uint8_t(0x33));
        }
        const ShownRecordIn in(s, kTableEditor);
        const WriteShownRecord shown(s);
        EXPECT_TRUE(link->Request(s, kLinkWrite, 0, counter())) << "the operator's write was refused";
    }
    EXPECT_EQ(link->QueuedCount(), 2) << "the operator's write took the write-back's place";
    std::fill(image.begin(), image.end(), uint8_t(0x44));
    EXPECT_FALSE(link->Request(s, kLinkWrite, 0, counter())) << "an automatic write behind the operator's";
    ASSERT_TRUE(waitDone(5));
    ASSERT_TRUE(waitWrites(c, 3));
    ASSERT_EQ(c.writes().size(), 3u);
    EXPECT_EQ(c.writes()[1].data, Bytes(32, 0x33)) << "the write-back took back the operator's bytes";
    EXPECT_EQ(c.writes().back().data, Bytes(32, 0x33)) << "the controller did not get the operator's bytes";
    EXPECT_EQ(head(s.Image(), 32), Bytes(32, 0x33)) << "what was written is not live";
    int written = 0;
    for (const auto& e : services.events)
        written += e.text == s.Caption + " - " + Msg(159);
    EXPECT_EQ(written, 3) << "one journal line per write that reached the controller";
}

// A form's send while the block shows a past record: what the form puts goes
// into the live image, the controller gets it, and it is there when the
// browsing ends; the record stays shown meanwhile.
TEST_F(LinkE2e, AFormsSendGoesLiveWhateverTheBlockShows)
{
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    E2eView& v = makeView(5, tcpAddress(5));
    TBlock& b = *v.Blocks[2];
    sim::Controller& c = simulator.controller(5);
    ShowArchivedRecord(b);
    {
        const OperatorWrite command(b);
        EXPECT_EQ(b.Image()[3], 0x11) << "the form does not put into the live image";
        b.Image()[3] = 0x5A; // the operator's value
        ASSERT_TRUE(link->Request(b, kLinkWrite, 0, counter()));
    }
    EXPECT_EQ(b.Image()[3], 0x11) << "the image took the operator's value before the controller did";
    EXPECT_EQ(ShownByEditor(b).first, Bytes(32, 0x22)) << "the form's value went into the shown record";
    ASSERT_TRUE(waitDelivered(held, 1));
    EXPECT_EQ(b.Image()[3], 0x5A) << "the image lost the operator's value";
    ASSERT_TRUE(waitWrites(c, 1));
    Bytes expected(32, 0x11);
    expected[3] = 0x5A;
    EXPECT_EQ(c.writes().back().data, expected);
    EXPECT_TRUE(ShowsArchivedRecord(b));
    ShowLive(b);
    EXPECT_EQ(head(b.Image(), 32), expected) << "the operator's value vanished with the browsing";
}

// The operator sends a block again while the first send still waits in
// the ring (another controller's answer holds the link): the newest bytes
// reach the controller. A send of the same range goes once with them (one
// journal line, every sender called back); one of another range goes too,
// and the waiting send over the same bytes carries its bytes there, so the
// controller and the image end with the newest bytes whichever goes first.
struct OperatorSendCase {
    const char* name;
    std::vector<std::pair<int, int>> ranges; // offset and length of each send
    size_t writes;                           // writes that reach the controller
};

void PrintTo(const OperatorSendCase& c, std::ostream* os) { *os << c.name; }

class LinkOperatorSends : public LinkE2e, public ::testing::WithParamInterface<OperatorSendCase> {};

TEST_P(LinkOperatorSends, TheNewestBytesReachTheController)
{
    const OperatorSendCase& c = GetParam();
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    TBlock& b = blockBehindABusyLine();
    sim::Controller& ctl = simulator.controller(5);

    Bytes expected(32, 0x01);
    uint8_t mark = 0x10;
    for (const auto& [offset, length] : c.ranges) {
        // The form puts its bytes where the block holds them for its send.
        const OperatorWrite command(b);
        const auto image = b.Image();
        for (int i = offset; i < offset + length; ++i)
            image[size_t(i)] = expected[size_t(i)] = mark;
        b.WriteOffset = uint16_t(offset);
        b.WriteLen = uint16_t(length);
        EXPECT_TRUE(link->Request(b, kLinkWrite, offset, counter())) << "a send was refused";
        mark = uint8_t(mark + 0x10);
    }
    b.WriteOffset = 0;
    b.WriteLen = 32;
    ASSERT_TRUE(waitDelivered(held, 1 + int(c.ranges.size()))) << "a sender was not called back";
    ASSERT_TRUE(waitWrites(ctl, c.writes));
    EXPECT_EQ(ctl.writes().size(), c.writes);
    EXPECT_EQ(head(ctl.block(2), 32), expected) << "the controller did not get the newest bytes";
    EXPECT_EQ(head(b.Image(), 32), expected) << "the image fell back to older bytes";
    int written = 0;
    for (const auto& e : services.events)
        written += e.text == b.Caption + " - " + Msg(159);
    EXPECT_EQ(written, int(c.writes)) << "one journal line per write that reached the controller";
    for (const auto& e : services.events)
        EXPECT_FALSE(e.text.contains(Msg(150))) << "a send was refused: " << e.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sends, LinkOperatorSends,
    ::testing::Values(OperatorSendCase{"Once", {{0, 32}}, 1},
                      OperatorSendCase{"TwiceTheSameRange", {{0, 32}, {0, 32}}, 1},
                      OperatorSendCase{"ThreeTimesTheSameRange", {{0, 32}, {0, 32}, {0, 32}}, 1},
                      OperatorSendCase{"TwoSwitchesOfOneBlock", {{4, 2}, {20, 2}}, 2},
                      OperatorSendCase{"AWholeBlockThenAPartOfIt", {{0, 32}, {16, 8}}, 2},
                      OperatorSendCase{"APartThenTheWholeBlock", {{16, 8}, {0, 32}}, 2},
                      OperatorSendCase{"APartTwiceBetweenTheWholeBlock", {{0, 32}, {16, 8}, {16, 8}}, 2}),
    [](const ::testing::TestParamInfo<OperatorSendCase>& info) { return std::string(info.param.name); });

// A read of the block delivered while the operator's send still waits (a
// read queued after it goes first): the image is the controller's, the
// block shows the operator's bytes, and a second send made before the first
// arrives does not take the controller's older bytes back to it.
TEST_F(LinkE2e, AReadDeliveredBeforeAWaitingSendKeepsTheOperatorsBytes)
{
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    TBlock& b = blockBehindABusyLine();
    sim::Controller& ctl = simulator.controller(5);
    {
        const OperatorWrite command(b);
        b.Image()[4] = 0x10;
        ASSERT_TRUE(link->Request(b, kLinkWrite, 0, counter()));
    }
    // What the read's delivery leaves, the send still waiting.
    std::optional<uint8_t> readImage, readShown;
    const TBlockCallback count = counter();
    ASSERT_TRUE(link->Request(b, kLinkRead, 0, [&, count] {
        readImage = b.Image()[4];
        readShown = shownBytes(b)[4];
        count();
    }));
    ASSERT_TRUE(waitDelivered(held, 2)); // the other controller's read, then this read
    ASSERT_TRUE(readImage && readShown);
    EXPECT_EQ(*readImage, 0x01) << "the image holds a value the controller has not got";
    EXPECT_EQ(*readShown, 0x10) << "the value sent is not shown while it waits";
    {
        const OperatorWrite command(b);
        b.Image()[20] = 0x20;
        ASSERT_TRUE(link->Request(b, kLinkWrite, 0, counter()));
    }
    // The second send goes on its own, or with the first when it finds it
    // still waiting in the ring: either way every sender hears of it, and
    // the controller ends with the second send's bytes.
    ASSERT_TRUE(waitDelivered(held, 4));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ctl.block(2)[20] != 0x20 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(ctl.block(2)[4], 0x10) << "the second send took the first send's value back";
    EXPECT_EQ(ctl.block(2)[20], 0x20);
    EXPECT_EQ(b.Image()[4], 0x10);
    EXPECT_EQ(b.Image()[20], 0x20);
}

// A view whose label shows byte 0 of its state block, in whole degrees.
const ParamSeed kShownRows[] = {{.Name = "Температура", .Format = 4, .Index = 0}};
const ColSeed kShownCols[] = {{.Name = "Зона 1", .Index = 0}};

class ShownState : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override
    {
        ParamCount = 1;
        ColCount = 1;
        DataSize = 32;
        WriteLen = 32;
        ReadLen = 32;
        Caption = QStringLiteral("Состояние");
        UseParams(SharedParams(kShownRows));
        UseColumns(SharedColumns(kShownCols));
    }
};

class ShownView : public TFPicCtr {
public:
    ShownView(uint8_t net, const QString& ip)
    {
        NetNumber = net;
        CtrName = QStringLiteral("Теплица %1").arg(net);
        PortName = QStringLiteral("COM1");
        Baud = 96;
        IPAddress = ip;
        CreateBlock<ShownState>();
    }
    ~ShownView() override { FreeBlocks(); }
};

// The operator's send of the state block while the controller holds its
// answer, so that the write stays on the line: the view shows the value
// sent, the image holds the controller's. A write that then fails leaves
// the view on the controller's value and is told in the journal; one that
// is answered puts the value into the image.
TEST_F(LinkE2e, AViewShowsTheSendOnTheLineAndTheControllersValueOnceItFailed)
{
    RecordingViewHost host;
    ScopedViewHost hostInstalled{host};
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    uint8_t net = 5;
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "failed");
        sim::Controller& c = simulator.controller(net);
        c.setBlock(0, Bytes(32, 42));
        ShownView view(net, tcpAddress(net));
        ++net;
        TBlock& s = *view.Blocks[0];
        std::fill(s.Image().begin(), s.Image().end(), uint8_t(42));
        s.SetValid(true);
        auto* temp = new QLabel(&view);
        SetTag(temp, 1);
        view.BindControls();
        view.show();
        view.RefreshControls();
        ASSERT_EQ(temp->text(), QStringLiteral("42"));

        c.holdWrites(true);
        int calls = 0;
        {
            std::lock_guard l(doneLock);
            calls = done;
        }
        {
            const OperatorWrite command(s);
            s.Image()[0] = 55;
            ASSERT_TRUE(link->Request(s, kLinkWrite, 0, counter()));
        }
        // The write's bytes are taken in a hand-over: the lock is let go
        // until its header reached the controller.
        held.unlock();
        const auto onTheLine = [&] {
            for (const sim::HeaderSeen& h : c.headers())
                if (h.cmd == sim::kWrite)
                    return true;
            return false;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!onTheLine() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        held.lock();
        ASSERT_TRUE(onTheLine()) << "the write never reached the controller";
        EXPECT_EQ(s.Image()[0], 42) << "the image holds a value the controller has not got";
        view.RefreshControls();
        EXPECT_EQ(temp->text(), QStringLiteral("55")) << "the value sent is not shown while its write is on the line";

        if (answered)
            c.releaseWrite();
        ASSERT_TRUE(waitDelivered(held, calls + 1)) << "the write was never delivered";
        c.holdWrites(false);
        view.RefreshControls();
        const QString failed = s.Caption + " - " + Msg(159) + QStringLiteral(" не выполнена");
        bool told = false;
        for (const auto& e : services.events)
            told = told || (e.ctrName == view.DisplayName() && e.text.startsWith(failed));
        if (answered) {
            EXPECT_EQ(s.Image()[0], 55) << "the delivered write is not in the image";
            EXPECT_EQ(temp->text(), QStringLiteral("55"));
            EXPECT_FALSE(told);
        } else {
            EXPECT_EQ(s.Image()[0], 42) << "the image keeps a value the controller never got";
            EXPECT_EQ(temp->text(), QStringLiteral("42")) << "the view shows a value the controller never got";
            EXPECT_TRUE(told) << "the failed write was not told";
        }
        view.hide();
    }
}

// A block of the state block's image, written as the state block (the
// manual record of a climate controller).
class AliasBlock : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override
    {
        DataSize = 32;
        WriteOffset = 16;
        WriteLen = 8;
        Flags = kBlockAlias;
        Caption = QStringLiteral("Ручной");
    }
};

// A state read on the line when the operator sends an alias of the state
// block: the state's image is the controller's after the delivery, and it
// shows the alias's bytes that still wait, as for a send of the state block
// itself.
TEST_F(LinkE2e, AStateReadDeliveredUnderAWaitingSendOfAnAliasKeepsItsBytes)
{
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    E2eView& v = makeView(5, tcpAddress(5), 1);
    TBlock& state = *v.Blocks[0];
    TBlock& alias = v.CreateBlock<AliasBlock>();
    ASSERT_EQ(alias.Data().data(), state.Data().data());
    sim::Controller& ctl = simulator.controller(5);
    ctl.setBlock(0, Bytes(32, 0x01));
    std::fill(state.Image().begin(), state.Image().end(), uint8_t(0x01));
    state.SetValid(true);
    // What the image holds once the read is delivered, the send still waiting.
    Bytes afterRead;
    Bytes shownAfterRead;
    const TBlockCallback count = counter();
    ASSERT_TRUE(link->Request(state, kLinkRead, 0, [&, count] {
        afterRead = head(state.Image(), 32);
        shownAfterRead = shownBytes(state);
        count();
    }));
    // The read is on the line; its delivery waits for the lock held here.
    while (ctl.headers().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
        const OperatorWrite command(alias);
        alias.Image()[20] = 0x20;
        ASSERT_TRUE(link->Request(alias, kLinkWrite, alias.WriteOffset, counter()));
    }
    ASSERT_TRUE(waitDelivered(held, 2));
    ASSERT_EQ(afterRead.size(), 32u);
    EXPECT_EQ(afterRead[20], 0x01) << "the state's image holds the alias's bytes before they were written";
    EXPECT_EQ(shownAfterRead[20], 0x20) << "the state read hid the alias's waiting bytes";
    EXPECT_EQ(afterRead[4], 0x01);
    ASSERT_TRUE(waitWrites(ctl, 1));
    EXPECT_EQ(ctl.writes().back().data, Bytes({0x01, 0x01, 0x01, 0x01, 0x20, 0x01, 0x01, 0x01}));
    EXPECT_EQ(state.Image()[20], 0x20);
}

// What comes next while the operator's send of a block waits behind
// another controller's exchange: more sends, reads of the block delivered
// meanwhile, a send into a full ring or a failed one, the view closed, the
// link stopped.
// A read holds the line after its delivery with a read of the other
// controller, whose delivery waits for the test's lock, so the sends stay
// in the ring until the next step lets them go.
enum class Next {
    Send,        // the operator changes byte `at` and sends the range
    TypedSend,   // the same typed as in the table editor: kept in the block's home until delivered
    Type,        // typed into the block's home as in the table editor, not sent
    Automatic,   // an automatic write of the range (`offset`, `length`) from the image
    FailWaiting, // the sends waiting go to a controller that does not answer
    FullRingSend, // the same, with the ring full: it waits outside it
    FailingSend, // the same, to a controller that does not answer; it goes
    Read,        // a read of the block, delivered; the image then holds `image`, the block shows `shown`
    Look,        // nothing more: the image holds `image`, the block shows `shown`
    QueueRead,   // a read of the block, left waiting
    Go,          // everything waiting goes
    Close,       // the view is closed
    Stop,        // the link stops (the program ends)
};

struct NextStep {
    Next what;
    int at = 0;
    int offset = 0;
    int length = 32;
    std::vector<std::pair<int, uint8_t>> image = {};
    std::vector<std::pair<int, uint8_t>> shown = {}; // with the waiting writes laid over the image
};

struct NextStepCase {
    const char* name;
    std::vector<NextStep> steps;
    std::vector<std::pair<int, uint8_t>> controller; // bytes the controller ends with
    std::vector<std::pair<int, uint8_t>> image;      // and the image, when the view is open
    std::vector<size_t> unsent = {};                 // bytes typed that end unsent
    int block = 2;                                   // the block written (0: the state block)
};

void PrintTo(const NextStepCase& c, std::ostream* os) { *os << c.name; }

class LinkNextSteps : public LinkE2e, public ::testing::WithParamInterface<NextStepCase> {
protected:
    // A read's callback may close the gate: nothing more is delivered until
    // the test has looked at what the read left.
    TBlockCallback ofBlock(bool read, bool closeGate = false)
    {
        return [this, read, closeGate] {
            if (closeGate && gate)
                gate->CloseGate();
            std::lock_guard l(doneLock);
            ++blockCalls;
            blockReads += read;
            doneCv.notify_all();
        };
    }
    // Lets go of the lock until `done` holds, and takes it again once the
    // delivery under way is through.
    template <class P>
    bool letGoUntil(std::unique_lock<std::mutex>& held, P done)
    {
        held.unlock();
        bool ok = false;
        {
            std::unique_lock l(doneLock);
            ok = doneCv.wait_for(l, std::chrono::seconds(60), done);
        }
        held.lock();
        return ok;
    }
    int blockCalls = 0;
    int blockReads = 0;
    LockedInvoker* gate = nullptr;
};

TEST_P(LinkNextSteps, TheControllerAndTheImageEndWithWhatWasSent)
{
    const NextStepCase& c = GetParam();
    auto invoker = std::make_unique<LockedInvoker>(blockLock);
    LockedInvoker& lockedInvoker = *invoker;
    gate = &lockedInvoker;
    startLink(std::move(invoker));
    std::unique_lock held(blockLock);
    TBlock* b = &blockBehindABusyLine(c.block);
    E2eView& other = *views.back();
    sim::Controller& ctl = simulator.controller(5);
    int others = 1; // the other controller's read on the line
    int blockRequests = 0;
    int reads = 0;
    int holds = 0;
    bool stopped = false;
    uint8_t mark = 0x10;
    auto send = [&](const NextStep& s) {
        const OperatorWrite command(*b);
        b->Image()[size_t(s.at)] = mark;
        mark = uint8_t(mark + 0x10);
        b->WriteOffset = uint16_t(s.offset);
        b->WriteLen = uint16_t(s.length);
        const bool queued = link->Request(*b, kLinkWrite, s.offset, ofBlock(false));
        b->WriteOffset = 0;
        b->WriteLen = 32;
        blockRequests += queued;
        return queued;
    };
    // Typed into the block's home and sent as the table editor does: the
    // write carries the typed byte laid over the image.
    auto typedSend = [&](const NextStep& s) {
        TypedEdits(*b).Record(*b, [&] { b->Image()[size_t(s.at)] = mark; });
        b->Modified = 1;
        mark = uint8_t(mark + 0x10);
        const TypedEditsLaid laid(*b);
        const WriteShownRecord shown(*b);
        const bool queued = link->Request(*b, kLinkWrite, 0, ofBlock(false));
        blockRequests += queued;
        return queued;
    };
    auto type = [&](const NextStep& s) {
        TypedEdits(*b).Record(*b, [&] { b->Image()[size_t(s.at)] = mark; });
        b->Modified = 1;
        mark = uint8_t(mark + 0x10);
    };
    auto everythingGoes = [&] {
        return letGoUntil(held, [&] { return done >= others && blockCalls >= blockRequests; });
    };
    for (const NextStep& s : c.steps) {
        switch (s.what) {
        case Next::Send:
            ASSERT_TRUE(send(s)) << "a send was refused";
            break;
        case Next::FullRingSend: {
            // Reads of other controllers' blocks (not their state, which
            // has a limit of its own) until the ring takes no more.
            bool full = false;
            for (uint8_t net = 7; !full; ++net) {
                E2eView& filler = makeView(net, tcpAddress(net), 32);
                for (size_t k = 1; k < filler.Blocks.size() && !full; ++k) {
                    full = !link->Request(*filler.Blocks[k], kLinkRead, 0, counter());
                    others += !full;
                }
            }
            ASSERT_TRUE(send(s)) << "the send was refused for a full ring";
            EXPECT_EQ(link->WaitingWriteCount(), 1);
            break;
        }
        case Next::TypedSend:
            ASSERT_TRUE(typedSend(s)) << "a send was refused";
            break;
        case Next::Type:
            type(s);
            break;
        case Next::Automatic: {
            b->WriteLen = uint16_t(s.length);
            const bool queued = link->Request(*b, kLinkWrite, s.offset, ofBlock(false));
            b->WriteLen = 32;
            ASSERT_TRUE(queued) << "the automatic write was refused";
            ++blockRequests;
            break;
        }
        case Next::FailingSend:
            ctl.setFault(sim::Fault::Silence);
            ASSERT_TRUE(send(s));
            ASSERT_TRUE(everythingGoes());
            ctl.setFault(sim::Fault::None);
            break;
        case Next::FailWaiting: {
            ctl.setFault(sim::Fault::Silence);
            ASSERT_TRUE(everythingGoes());
            ctl.setFault(sim::Fault::None);
            bool told = false;
            for (const auto& e : services.events)
                told = told || e.text.startsWith(b->Caption + " - " + Msg(159) + QStringLiteral(" не выполнена"));
            EXPECT_TRUE(told) << "the failed send was not told";
            break;
        }
        case Next::Read:
        case Next::QueueRead:
            // Queued before the read, which goes first: the line is held
            // once the read is delivered.
            ASSERT_TRUE(link->Request(*other.Blocks[size_t(1 + holds++ % 2)], kLinkRead, 0, counter()));
            ++others;
            ASSERT_TRUE(link->Request(*b, kLinkRead, 0, ofBlock(true, s.what == Next::Read)));
            ++blockRequests;
            ++reads;
            if (s.what == Next::QueueRead)
                break;
            ASSERT_TRUE(letGoUntil(held, [&] { return blockReads >= reads; }));
            lockedInvoker.OpenGate(); // the lock held again stops the next delivery
            [[fallthrough]];
        case Next::Look:
            for (const auto& [at, value] : s.image)
                EXPECT_EQ(b->Image()[size_t(at)], value) << "byte " << at << " after read " << reads;
            for (const auto& [at, value] : s.shown)
                EXPECT_EQ(shownBytes(*b)[size_t(at)], value) << "byte " << at << " shown after read " << reads;
            break;
        case Next::Go:
            ASSERT_TRUE(everythingGoes());
            break;
        case Next::Close: {
            // The operator's send that goes with the view is told.
            const QString line = b->Caption + " - " + Msg(159) + QStringLiteral(" не выполнена: контроллер закрыт");
            link->DropRequests(*views.front());
            bool told = false;
            for (const auto& e : services.events)
                told = told || e.text == line;
            EXPECT_TRUE(told) << "the send dropped with the view was not told";
            views.erase(views.begin());
            b = nullptr;
            blockRequests = blockCalls; // their callbacks go with them
            break;
        }
        case Next::Stop: {
            // The stop waits for the link thread, which may wait for this
            // thread's lock: it is let go once the link is told to stop.
            std::thread stopper([&] { link->Stop(); });
            while (!lockedInvoker.Cancelled())
                std::this_thread::yield();
            held.unlock();
            stopper.join();
            held.lock();
            stopped = true;
            break;
        }
        }
    }
    if (stopped) {
        EXPECT_TRUE(ctl.headers().empty()) << "the link went on after it stopped";
        EXPECT_EQ(blockCalls, 0);
    } else {
        // A read queued at the back comes after everything else.
        ASSERT_TRUE(link->Request(*other.Blocks[0], kLinkRead, 0, counter()));
        ++others;
        ASSERT_TRUE(everythingGoes()) << "a sender was not called back";
        EXPECT_EQ(blockCalls, blockRequests) << "a closed view's request was called back";
    }
    for (const auto& [at, value] : c.controller) {
        // Over TCP the simulator may store a write a moment after the PC is done.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ctl.block(uint8_t(c.block))[size_t(at)] != value && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(ctl.block(uint8_t(c.block))[size_t(at)], value) << "the controller's byte " << at;
    }
    for (const auto& [at, value] : c.image) {
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Image()[size_t(at)], value) << "the image's byte " << at;
    }
    // What the operator typed stays his until the controller holds it; a
    // write of it that failed is told.
    std::vector<size_t> unsent;
    if (b)
        for (const EditedField& f : TypedEdits(*b).Fields())
            unsent.push_back(f.offset);
    EXPECT_EQ(unsent, c.unsent) << "the bytes typed and unsent";
    if (b) {
        EXPECT_EQ(b->Modified != 0, !c.unsent.empty()) << "the block is changed as long as something is unsent";
    }
    bool told = false;
    for (const auto& e : services.events)
        told = told || e.text.contains(QStringLiteral("введённые значения не отправлены"));
    const bool failed = std::any_of(c.steps.begin(), c.steps.end(), [](const NextStep& s) {
        return s.what == Next::FailWaiting || s.what == Next::FailingSend;
    });
    EXPECT_EQ(told, failed && !c.unsent.empty()) << "the journal on the typed values a failed write left unsent";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LinkNextSteps,
    ::testing::Values(
        NextStepCase{"AThirdSendAfterAReadWhileTheSecondWaits",
                     {{Next::Send, 4},
                      {Next::Send, 20},
                      {.what = Next::Read, .image = {{4, 0x01}, {20, 0x01}}, .shown = {{4, 0x10}, {20, 0x20}}},
                      {Next::Send, 8}},
                     {{4, 0x10}, {20, 0x20}, {8, 0x30}},
                     {{4, 0x10}, {20, 0x20}, {8, 0x30}}},
        NextStepCase{"TwoRangesWaitingAtARead",
                     {{Next::Send, 4, 0, 16},
                      {Next::Send, 20, 16, 16},
                      {.what = Next::Read, .image = {{4, 0x01}, {20, 0x01}}, .shown = {{4, 0x10}, {20, 0x20}}},
                      {Next::Send, 12}},
                     {{4, 0x10}, {12, 0x30}, {20, 0x20}},
                     {{4, 0x10}, {12, 0x30}, {20, 0x20}}},
        NextStepCase{"AReadAfterASendIntoAFullRing",
                     {{Next::FullRingSend, 4}, {Next::Go}, {.what = Next::Read, .image = {{4, 0x10}}}},
                     {{4, 0x10}},
                     {{4, 0x10}}},
        NextStepCase{"AReadAfterASendThatFailed",
                     {{Next::FailingSend, 4}, {.what = Next::Read, .image = {{4, 0x01}}}},
                     {{4, 0x01}},
                     {{4, 0x01}}},
        // The image is the controller's at every step: a send that waits
        // is shown from the write, and no longer once it failed.
        NextStepCase{"ASendFailingAfterARead",
                     {{Next::Send, 4},
                      {.what = Next::Look, .image = {{4, 0x01}}, .shown = {{4, 0x10}}},
                      {.what = Next::Read, .image = {{4, 0x01}}, .shown = {{4, 0x10}}},
                      {Next::FailWaiting},
                      {.what = Next::Look, .image = {{4, 0x01}}, .shown = {{4, 0x01}}}},
                     {{4, 0x01}},
                     {{4, 0x01}}},
        NextStepCase{"ASendReplacedByATypedOneFailingAfterARead",
                     {{Next::Send, 4},
                      {.what = Next::Read, .image = {{4, 0x01}}, .shown = {{4, 0x10}}},
                      {Next::TypedSend, 4},
                      {.what = Next::Look, .image = {{4, 0x01}}, .shown = {{4, 0x20}}},
                      {Next::FailWaiting},
                      {.what = Next::Look, .image = {{4, 0x01}}, .shown = {{4, 0x01}}}},
                     {{4, 0x01}},
                     {{4, 0x01}},
                     {4}},
        // A send of a part while a whole-block send waits, and the other way
        // round: the newer carries the waiting one's bytes, and each reaches
        // the controller.
        NextStepCase{"ASendOverAWaitingOneCarriesItsBytes",
                     {{Next::Send, 4, 0, 16},
                      {.what = Next::Look, .image = {{4, 0x01}}, .shown = {{4, 0x10}}},
                      {Next::Send, 12, 0, 32},
                      {.what = Next::Look, .image = {{4, 0x01}, {12, 0x01}}, .shown = {{4, 0x10}, {12, 0x20}}},
                      {Next::Send, 20, 16, 16},
                      {.what = Next::Look, .image = {{4, 0x01}, {12, 0x01}, {20, 0x01}},
                       .shown = {{4, 0x10}, {12, 0x20}, {20, 0x30}}}},
                     {{4, 0x10}, {12, 0x20}, {20, 0x30}},
                     {{4, 0x10}, {12, 0x20}, {20, 0x30}}},
        NextStepCase{"ATypedSendWithAReadDeliveredWhileItWaits",
                     {{Next::TypedSend, 4}, {.what = Next::Read, .image = {{4, 0x01}}}},
                     {{4, 0x10}},
                     {{4, 0x10}}},
        NextStepCase{"ATypedSendFailingAfterARead",
                     {{Next::TypedSend, 4}, {.what = Next::Read, .image = {{4, 0x01}}}, {Next::FailWaiting}},
                     {{4, 0x01}},
                     {{4, 0x01}},
                     {4}},
        NextStepCase{"ATypedSendBesideAFormsSendWithARead",
                     {{Next::Send, 20},
                      {Next::TypedSend, 4},
                      {.what = Next::Read, .image = {{4, 0x01}, {20, 0x01}}, .shown = {{4, 0x20}, {20, 0x10}}}},
                     {{4, 0x20}, {20, 0x10}},
                     {{4, 0x20}, {20, 0x10}}},
        // A form's send over a typed send that waits, both on the same
        // byte: the form's newer value reaches the controller.
        NextStepCase{"AFormsNewerValueOverAWaitingTypedSend",
                     {{Next::TypedSend, 4},
                      {.what = Next::Look, .image = {{4, 0x01}}, .shown = {{4, 0x10}}},
                      {Next::Send, 4},
                      {.what = Next::Look, .image = {{4, 0x01}}, .shown = {{4, 0x20}}}},
                     {{4, 0x20}},
                     {{4, 0x20}}},
        NextStepCase{"ATypedSendOverAWaitingFormsSend",
                     {{Next::Send, 4}, {Next::TypedSend, 4}},
                     {{4, 0x20}},
                     {{4, 0x20}}},
        // An automatic write of another length asked while a form's send
        // of the state block waits carries the form's value.
        NextStepCase{"AnAutomaticWriteOfAnotherLengthBehindAFormsSend",
                     {{Next::Send, 2, 0, 8}, {.what = Next::Automatic, .offset = 0, .length = 6}},
                     {{2, 0x10}},
                     {{2, 0x10}},
                     {},
                     0},
        NextStepCase{"AnAutomaticWriteOfAnotherLengthBehindAFormsSendOfASettingsBlock",
                     {{Next::Send, 2, 0, 8}, {.what = Next::Automatic, .offset = 0, .length = 6}},
                     {{2, 0x10}},
                     {{2, 0x10}}},
        // A second form's send while the first waits, the operator having
        // typed the first one's byte meanwhile: the first's value stays,
        // the typed value stays his and unsent.
        NextStepCase{"ASecondFormsSendOverACellTypedSinceTheFirst",
                     {{Next::Send, 4},
                      {Next::Type, 4},
                      {.what = Next::Look, .image = {{4, 0x01}}, .shown = {{4, 0x10}}},
                      {Next::Send, 8},
                      {.what = Next::Look, .image = {{4, 0x01}, {8, 0x01}}, .shown = {{4, 0x10}, {8, 0x30}}}},
                     {{4, 0x10}, {8, 0x30}},
                     {{4, 0x10}, {8, 0x30}},
                     {4}},
        NextStepCase{"TheViewClosedWhileASendAndAReadWait",
                     {{Next::Send, 4}, {Next::QueueRead}, {Next::Close}},
                     {{4, 0x01}},
                     {}},
        NextStepCase{"TheLinkStoppedWhileASendAndAReadWait",
                     {{Next::Send, 4}, {Next::QueueRead}, {Next::Stop}},
                     {{4, 0x01}},
                     {}}),
    [](const ::testing::TestParamInfo<NextStepCase>& info) { return std::string(info.param.name); });

// ---- The operator's intent against a plain model ----
//
// Random runs of what the operator and the program do to one block while
// the link serves it: values typed into the block's home, the editor's
// sends, forms' sends of ranges, automatic writes of other ranges, reads,
// deliveries one at a time, failures, a send into a full ring and the view
// closed. A plain model follows them: for each byte the operator's sends
// that wait, in the order sent; a delivered send ends itself and every
// older one there, a failed or dropped one itself alone. At every step the
// view is the image with the newest waiting send of each byte laid over;
// once everything is delivered the image is the controller's; the
// controller ends with the newest sent value of each byte whose send was
// delivered (else with a value sent there or its own); a value typed and
// not sent leaves only with an editor's send.
class IntentModel {
public:
    static constexpr int kBytes = 32;
    void Sent(int id, const std::map<int, uint8_t>& meant)
    {
        for (const auto& [at, value] : meant) {
            waiting_[size_t(at)].push_back({id, value});
            newest_[size_t(at)] = {id, value};
            allowed_[size_t(at)].insert(value);
        }
    }
    void Ended(int id, bool delivered)
    {
        ended_[id] = delivered;
        for (std::vector<Waiting>& w : waiting_) {
            const auto it = std::find_if(w.begin(), w.end(), [&](const Waiting& e) { return e.id == id; });
            if (it != w.end())
                w.erase(delivered ? w.begin() : it, std::next(it));
        }
    }
    void DropAll()
    {
        for (std::vector<Waiting>& w : waiting_)
            for (const Waiting& e : w)
                ended_[e.id] = false;
        for (std::vector<Waiting>& w : waiting_)
            w.clear();
    }
    Bytes View(std::span<const uint8_t> image) const
    {
        Bytes shown(image.begin(), image.begin() + kBytes);
        for (size_t at = 0; at < waiting_.size(); ++at)
            if (!waiting_[at].empty())
                shown[at] = waiting_[at].back().value;
        return shown;
    }
    bool Waits() const
    {
        return std::any_of(waiting_.begin(), waiting_.end(), [](const auto& w) { return !w.empty(); });
    }
    // What the controller may end with at byte `at`: the newest value
    // sent, when its send was delivered; else its own or any value sent.
    std::optional<uint8_t> Expected(int at) const
    {
        const auto [id, value] = newest_[size_t(at)];
        const auto it = ended_.find(id);
        return id != 0 && it != ended_.end() && it->second ? std::optional<uint8_t>(value) : std::nullopt;
    }
    bool Allowed(int at, uint8_t value) const { return value == 0x01 || allowed_[size_t(at)].contains(value); }

private:
    struct Waiting {
        int id;
        uint8_t value;
    };
    std::array<std::vector<Waiting>, kBytes> waiting_;
    std::array<std::pair<int, uint8_t>, kBytes> newest_{};
    std::array<std::set<uint8_t>, kBytes> allowed_;
    std::map<int, bool> ended_;
};

class LinkIntentProperty : public LinkE2e, public ::testing::WithParamInterface<int> {};

TEST_P(LinkIntentProperty, TheControllerEndsWithTheNewestSendOfEachByte)
{
    const int seed = GetParam();
    std::mt19937 rng(uint32_t(seed) * 7919u + 17u);
    const auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    auto invoker = std::make_unique<LockedInvoker>(blockLock);
    LockedInvoker& gate = *invoker;
    // Answers waited for long enough that a loaded machine fails no
    // exchange the controller answers: only the failures asked for fail.
    LinkTimings timings = QuickTimings();
    timings.Tcp = TcpTimings{2000, 1000};
    startLink(std::move(invoker), timings);
    // Waits last as long as the case may.
    const int limitS = std::max(30, qEnvironmentVariableIntValue("VZ_CASE_LIMIT") / 2);
    std::unique_lock held(blockLock);
    // The state block's writes queue at the back, a settings block's at the
    // front: both orders.
    const int index = seed % 2 == 0 ? 0 : 2;
    E2eView& v = makeView(5, tcpAddress(5));
    TBlock* b = v.Blocks[size_t(index)];
    sim::Controller& ctl = simulator.controller(5);
    ctl.setBlock(uint8_t(index), Bytes(32, 0x01));
    std::fill(b->Image().begin(), b->Image().end(), uint8_t(0x01));
    b->SetValid(true);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", block " + std::to_string(index));

    IntentModel model;
    struct End {
        std::vector<int> ids;
        bool ok;
    };
    std::vector<End> ends; // under doneLock
    size_t applied = 0;
    int asked = 0;          // requests whose callback is owed
    bool closeOnEnd = true; // each delivery stops the link before the next
    int nextId = 0;
    uint8_t formValue = 0x20;  // forms' values: 0x20..0xBF
    uint8_t typedValue = 0xC0; // typed values: 0xC0 up, each once
    std::set<std::pair<int, uint8_t>> typedSent; // typed values an editor's send carried
    bool ringFilled = false;
    std::vector<std::string> trail;

    const auto ended = [&](std::vector<int> ids) -> TBlockCallback {
        return [this, &gate, &ends, &closeOnEnd, ids] {
            const bool ok = link->LinkResult() > 0;
            if (closeOnEnd)
                gate.CloseGate();
            std::lock_guard l(doneLock);
            ends.push_back({ids, ok});
            ++done;
            doneCv.notify_all();
        };
    };
    // Lets the link go until `n` callbacks came in all, and takes what they
    // told into the model.
    const auto letGo = [&](int n) {
        held.unlock();
        gate.OpenGate();
        bool ok = false;
        {
            std::unique_lock l(doneLock);
            ok = doneCv.wait_for(l, std::chrono::seconds(limitS), [&] { return done >= n; });
        }
        held.lock();
        std::lock_guard l(doneLock);
        for (; applied < ends.size(); ++applied)
            for (int id : ends[applied].ids)
                model.Ended(id, ends[applied].ok);
        return ok;
    };
    const auto everythingGoes = [&] {
        closeOnEnd = false;
        const bool ok = letGo(asked);
        closeOnEnd = true;
        return ok;
    };
    // Over TCP the simulator may store a write a moment after the PC is
    // done: the controller's bytes once they are `image`, or after a while.
    const auto settled = [&](std::span<const uint8_t> image) {
        const Bytes want = head(image, 32);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limitS);
        while (head(ctl.block(uint8_t(index)), 32) != want && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return head(ctl.block(uint8_t(index)), 32);
    };
    const auto range = [&](int at) {
        // A range around the byte: the whole block, or a part of it.
        const int offset = pick(2) ? 0 : pick(at + 1);
        const int length = offset == 0 && pick(2) ? 32 : std::max(at - offset + 1, 1 + pick(32 - offset));
        return std::pair<int, int>(offset, length);
    };
    const auto formSend = [&] {
        const int at = pick(24);
        const auto [offset, length] = range(at);
        const int id = ++nextId;
        const uint8_t value = formValue;
        formValue = uint8_t(formValue == 0xBF ? 0x20 : formValue + 1);
        bool queued = false;
        {
            const OperatorWrite command(*b);
            b->Image()[size_t(at)] = value;
            b->WriteOffset = uint16_t(offset);
            b->WriteLen = uint16_t(length);
            queued = link->Request(*b, kLinkWrite, offset, ended({id}));
            b->WriteOffset = 0;
            b->WriteLen = 32;
        }
        EXPECT_TRUE(queued) << "a form's send was refused";
        asked += queued;
        if (queued)
            model.Sent(id, {{at, value}});
        trail.push_back("form " + std::to_string(at) + "=" + std::to_string(value) + " [" + std::to_string(offset) +
                        "," + std::to_string(length) + ")");
    };

    const int steps = 40;
    for (int step = 0; step < steps && !HasFatalFailure(); ++step) {
        const int what = pick(20);
        if (what < 4) {
            // Typed into the block's home, not sent.
            const int at = pick(24);
            const uint8_t value = typedValue++;
            TypedEdits(*b).Record(*b, [&] { b->Image()[size_t(at)] = value; });
            b->Modified = 1;
            trail.push_back("type " + std::to_string(at) + "=" + std::to_string(value));
        } else if (what < 7) {
            // The editor's "Запись в контроллер": what the home holds.
            const int id = ++nextId;
            std::map<int, uint8_t> meant;
            const std::vector<uint8_t> laid = TypedEdits(*b).Laid(*b);
            if (TypedEdits(*b).Block() == b)
                for (const EditedField& f : TypedEdits(*b).Fields())
                    meant[int(f.offset)] = laid[f.offset];
            bool queued = false;
            {
                const TypedEditsLaid typed(*b);
                const WriteShownRecord shown(*b);
                queued = link->Request(*b, kLinkWrite, 0, ended({id}));
            }
            EXPECT_TRUE(queued) << "the editor's send was refused";
            asked += queued;
            if (queued)
                model.Sent(id, meant);
            for (const auto& [at, value] : meant)
                typedSent.insert({at, value});
            trail.push_back("editor send of " + std::to_string(meant.size()));
        } else if (what < 11) {
            formSend();
        } else if (what < 13) {
            // An automatic write of another range, from the image.
            const int offset = pick(16);
            const int length = 1 + pick(32 - offset);
            b->WriteLen = uint16_t(length);
            const bool queued = link->Request(*b, kLinkWrite, offset, ended({}));
            b->WriteLen = 32;
            asked += queued;
            trail.push_back("automatic [" + std::to_string(offset) + "," + std::to_string(length) + ")" +
                            (queued ? "" : " refused"));
        } else if (what < 15) {
            // A state read refused for load waits its turn, and is called back.
            const int polls = link->WaitingCount();
            const bool queued = link->Request(*b, kLinkRead, 0, ended({}));
            asked += queued || link->WaitingCount() > polls;
            trail.push_back(queued ? "read" : "read refused");
        } else if (what < 18) {
            if (done < asked) {
                ASSERT_TRUE(letGo(done + 1)) << "nothing was delivered";
                trail.push_back("one delivered");
            }
        } else if (what < 19) {
            // The controller does not answer the next exchange (its tries):
            // it fails.
            ctl.setFault(sim::Fault::Silence, kTcpTries);
            if (done < asked) {
                ASSERT_TRUE(letGo(done + 1)) << "nothing was delivered";
            }
            trail.push_back("the next exchange fails");
        } else if (!ringFilled) {
            // Reads of other controllers fill the ring: a send then waits
            // outside it.
            ringFilled = true;
            bool full = false;
            for (uint8_t net = 7; !full; ++net) {
                E2eView& filler = makeView(net, tcpAddress(net), 32);
                for (size_t k = 1; k < filler.Blocks.size() && !full; ++k) {
                    full = !link->Request(*filler.Blocks[k], kLinkRead, 0, counter());
                    asked += !full;
                }
            }
            // (It waits outside the ring, or goes with a send of its range
            // waiting in it.)
            formSend();
            trail.push_back("ring filled, " + std::to_string(link->WaitingWriteCount()) + " outside");
        } else {
            ASSERT_TRUE(everythingGoes());
            trail.push_back("all delivered");
        }
        // The view shows the image with the newest waiting send of each byte.
        EXPECT_EQ(shownBytes(*b), model.View(b->Image())) << "after: " << trail.back();
        if (!model.Waits() && done == asked) {
            EXPECT_EQ(head(b->Image(), 32), settled(b->Image()))
                << "the image is not the controller's after: " << trail.back();
        }
    }
    // The view closed with what waits (one run in three), else all goes.
    const bool closed = seed % 3 == 0;
    if (closed) {
        link->DropRequests(v);
        model.DropAll();
        // What it dropped is never called back: a poll of another
        // controller queued at the back ends the run.
        bool last = false;
        E2eView& tail = makeView(60, tcpAddress(60), 1);
        link->Request(*tail.Blocks[0], kLinkRead, 0, [&] {
            std::lock_guard l(doneLock);
            last = true;
            doneCv.notify_all();
        });
        closeOnEnd = false;
        held.unlock();
        gate.OpenGate();
        {
            std::unique_lock l(doneLock);
            ASSERT_TRUE(doneCv.wait_for(l, std::chrono::seconds(limitS), [&] { return last; }));
        }
        held.lock();
    } else {
        ASSERT_TRUE(everythingGoes());
    }
    std::string run;
    for (const std::string& t : trail)
        run += t + "; ";
    SCOPED_TRACE(run);
    const Bytes controller = closed ? settled(model.View(ctl.block(uint8_t(index)))) : settled(b->Image());
    for (int at = 0; at < 24; ++at) {
        if (const std::optional<uint8_t> expected = model.Expected(at))
            EXPECT_EQ(controller[size_t(at)], *expected) << "the controller's byte " << at;
        else
            EXPECT_TRUE(model.Allowed(at, controller[size_t(at)]))
                << "byte " << at << " holds " << int(controller[size_t(at)]) << ", never sent";
    }
    if (!closed) {
        EXPECT_EQ(shownBytes(*b), head(b->Image(), 32)) << "a send still shown once all was delivered";
        EXPECT_EQ(head(b->Image(), 32), controller) << "the image is not the controller's";
    }
    // A typed value left only with an editor's send that carried it.
    for (const sim::Controller::Written& w : ctl.writes())
        for (size_t k = 0; k < w.data.size(); ++k)
            if (w.data[k] >= 0xC0) {
                EXPECT_TRUE(typedSent.contains({w.offset + int(k), w.data[k]}))
                    << "typed value " << int(w.data[k]) << " at " << w.offset + int(k) << " left unsent";
            }
    // The link stops before what its callbacks reach goes: it waits for
    // this thread's lock, let go once the link is told to stop.
    std::thread stopper([&] { link->Stop(); });
    while (!gate.Cancelled())
        std::this_thread::yield();
    held.unlock();
    stopper.join();
}

INSTANTIATE_TEST_SUITE_P(Runs, LinkIntentProperty, ::testing::Range(1, 13));

// A converter whose controller stops between runs of its bytes, each pause
// within the wait: a small block is read whole whatever pauses its waits
// allow; a block whose pauses add up past the pauses the data are allowed
// is cut off like a trickling one.
struct PauseCase {
    const char* name;
    int length;
    int pauses;
    bool read;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class LinkPausingConverter : public LinkE2e, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(LinkPausingConverter, ReadsWhatItsWaitsAllow)
{
    const PauseCase& c = GetParam();
    // Waits of a second, so that a pause well within one stays within it
    // on a loaded machine.
    LinkTimings timings = QuickTimings();
    timings.Tcp.WaitMs = 1000;
    startLink(std::make_unique<InlineInvoker>(), timings);
    const QString ip = tcpAddress(5);
    E2eView& v = makeView(5, ip, 1, uint16_t(c.length));
    TBlock& b = *v.Blocks[0];
    sim::Controller& ctl = simulator.controller(5);
    Bytes data(size_t(c.length));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 5 + 1);
    ctl.setBlock(0, data);
    // Each pause 0.6 s of the 1 s wait: two of them add up past one wait
    // and a 60-byte block's line time; sixteen past eight waits.
    ctl.setPauses(c.pauses, 600);
    ASSERT_TRUE(link->Request(b, kLinkRead, 0, counter()));
    ASSERT_TRUE(waitDone(1));
    if (c.read) {
        EXPECT_TRUE(b.IsValid());
        EXPECT_EQ(head(b.Image(), size_t(c.length)), data);
    } else {
        EXPECT_FALSE(b.IsValid());
        std::lock_guard l(display.lock);
        EXPECT_EQ(display.states,
                  QStringList{"B0 - " + ip + "-" + Msg(164) + "2 " + SystemErrorText(ETIMEDOUT)});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, LinkPausingConverter,
    ::testing::Values(PauseCase{"Block60TwoPauses", 60, 2, true}, PauseCase{"Block60EightPauses", 60, 8, true},
                      PauseCase{"Block4APauseBeforeEachByte", 4, 3, true},
                      PauseCase{"Block60SixteenPauses", 60, 16, false}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

// A reader that broke the rule of working copies: a write taken and a read
// delivered while its copy is in the block. The link delivers in its own
// thread while this one waits without events.
TEST_F(LinkE2e, AWriteAndADeliveryThatFindAWorkingCopyInTakeTheLiveSide)
{
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    E2eView& v = makeView(5, tcpAddress(5));
    TBlock& b = *v.Blocks[2];
    sim::Controller& c = simulator.controller(5);
    auto image = b.Image();
    std::fill(image.begin(), image.end(), uint8_t(0x11));
    b.DataTime = 45000.25;
    b.SetValid(true);
    {
        BlockWorkingCopy copy(b);
        const BlockWorkingCopy::Span in(copy);
        std::fill(image.begin(), image.end(), uint8_t(0x22)); // the reader's record
        b.DataTime = 44990.5;
        ASSERT_TRUE(link->Request(b, kLinkWrite, 0, counter()));
        ASSERT_TRUE(waitDelivered(held, 1));
        ASSERT_TRUE(waitWrites(c, 1));
        EXPECT_EQ(c.writes().back().data, Bytes(32, 0x11)) << "the copy was written";
        c.setBlock(2, Bytes(32, 0x33));
        ASSERT_TRUE(link->Request(b, kLinkRead, 0, counter()));
        // The link thread puts the copy back after the callback and the
        // status, before it lets go of the lock.
        ASSERT_TRUE(waitDelivered(held, 2));
        EXPECT_EQ(head(b.Image(), 32), Bytes(32, 0x22)) << "the delivery landed in the copy";
        EXPECT_EQ(b.DataTime, 44990.5);
    }
    EXPECT_EQ(head(b.Image(), 32), Bytes(32, 0x33)) << "the delivery was lost";
    EXPECT_EQ(b.DataTime, 45000.5);
    EXPECT_TRUE(b.IsValid());
}

TEST_F(LinkE2e, TcpRetryThenDeadController)
{
    startLink();
    E2eView& v = makeView(5, tcpAddress(5));
    simulator.controller(5).setFault(sim::Fault::Silence, 1);
    ASSERT_TRUE(link->Request(*v.Blocks[0], kLinkRead, 0, counter()));
    ASSERT_TRUE(waitDone(1));
    EXPECT_TRUE(v.Blocks[0]->IsValid());
    EXPECT_EQ(simulator.controller(5).headers().size(), 2u);

    // Nobody listens: both tries fail, the callback still runs.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(s);
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(ntohs(sa.sin_port));
    E2eView& d = makeView(6, dead);
    const Bytes before = head(d.Blocks[1]->Image(), 32);
    ASSERT_TRUE(link->Request(*d.Blocks[1], kLinkRead, 0, counter()));
    ASSERT_TRUE(waitDone(2));
    EXPECT_FALSE(d.Blocks[1]->IsValid());
    EXPECT_EQ(head(d.Blocks[1]->Image(), 32), before);
    const QString reason = dead + "-" + Msg(164) + "2 " + SystemErrorText(ECONNREFUSED);
    std::lock_guard l(display.lock);
    EXPECT_EQ(display.states, QStringList{"B1 - " + reason});
    EXPECT_EQ(display.beeps, 1);
    ASSERT_FALSE(display.shown.empty());
    EXPECT_EQ(display.shown.back().text, reason);
    EXPECT_EQ(display.shown.back().controller, d.DisplayName());
    EXPECT_EQ(display.shown.back().block, "B1");
    EXPECT_FALSE(display.shown.back().ok);
}

TEST_F(LinkE2e, SerialReadInEachAnswerForm)
{
    startLink();
    E2eView& v = makeView(5);
    int n = 0;
    for (auto form : {sim::AnswerForm::New, sim::AnswerForm::Plus, sim::AnswerForm::Sum, sim::AnswerForm::Old}) {
        simulator.controller(5).setForm(form);
        v.Blocks[2]->SetValid(false);
        ASSERT_TRUE(link->Request(*v.Blocks[2], kLinkRead, 0, counter()));
        ASSERT_TRUE(waitDone(++n));
        EXPECT_TRUE(v.Blocks[2]->IsValid()) << sim::FormName(form);
        EXPECT_EQ(head(v.Blocks[2]->Image(), 32), head(simulator.controller(5).block(2), 32));
    }
    // Version 1 refuses the plain echo of the command byte.
    link->SetPortVersion(1);
    v.Blocks[2]->SetValid(false);
    ASSERT_TRUE(link->Request(*v.Blocks[2], kLinkRead, 0, counter()));
    ASSERT_TRUE(waitDone(++n));
    EXPECT_FALSE(v.Blocks[2]->IsValid());
    std::lock_guard l(display.lock);
    EXPECT_EQ(display.shown.back().text, "COM1:" + Msg(124) + "5 - " + Msg(156) + " 1 82");
}

TEST_F(LinkE2e, SerialWriteRetriesAndDeadController)
{
    startLink();
    E2eView& v = makeView(5);
    simulator.controller(5).setForm(sim::AnswerForm::Sum);
    for (size_t i = 0; i < 32; ++i)
        v.Blocks[1]->Image()[i] = uint8_t(i * 3);
    // Two wrong echoes: the third try gets through.
    simulator.controller(5).setFault(sim::Fault::WrongEcho, 2);
    ASSERT_TRUE(link->Request(*v.Blocks[1], kLinkWrite, 0, counter()));
    ASSERT_TRUE(waitDone(1));
    EXPECT_TRUE(v.Blocks[1]->IsValid()) << display.states.join("|").toStdString();
    EXPECT_EQ(head(simulator.controller(5).block(1), 32), head(v.Blocks[1]->Image(), 32));

    // A controller nobody answers for.
    E2eView& d = makeView(6);
    ASSERT_TRUE(link->Request(*d.Blocks[2], kLinkRead, 0, counter()));
    ASSERT_TRUE(waitDone(2));
    EXPECT_FALSE(d.Blocks[2]->IsValid());
    std::lock_guard l(display.lock);
    EXPECT_EQ(display.states.back(), "B2 - COM1:" + Msg(124) + "6 - " + Msg(155));
    EXPECT_FALSE(display.shown.back().ok);
}

TEST_F(LinkE2e, RawRequestFillsTheCallersBuffer)
{
    startLink();
    const QString ip = tcpAddress(7);
    auto buffer = std::make_shared<Bytes>(16, 0);
    ASSERT_TRUE(link->RawRequest(true, 7, 0, 4, "COM1", ip, 96, buffer, 16, counter()));
    ASSERT_TRUE(waitDone(1));
    const Bytes mem = simulator.controller(7).block(0);
    EXPECT_EQ(*buffer, Bytes(mem.begin() + 4, mem.begin() + 20));

    // A raw request that fails leaves the buffer and shows "Новый".
    auto other = std::make_shared<Bytes>(16, 0xEE);
    ASSERT_TRUE(link->RawRequest(true, 9, 0, 0, "COM1", {}, 96, other, 16, counter()));
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(*other, Bytes(16, 0xEE));
    std::lock_guard l(display.lock);
    EXPECT_EQ(display.shown.back().controller, Msg(116));
    EXPECT_EQ(display.shown.back().block, QStringLiteral("Блок N 0"));
    EXPECT_FALSE(display.shown.back().ok);
}

// A running program's link with nothing to do sleeps until a request or the
// stop comes: each kind of request wakes it, and the stop ends it.
// The idle time outlasts the test, so only the wake-up can serve them.
TEST_F(LinkE2e, EveryRequestWakesALinkAsleepOnAnEmptyRing)
{
    LinkTimings t = QuickTimings();
    t.IdleMs = 600000;
    startLink(std::make_unique<InlineInvoker>(), t);
    E2eView& v = makeView(5, tcpAddress(5));
    const QString ip = tcpAddress(7);
    auto buffer = std::make_shared<Bytes>(16, 0);
    const std::function<bool()> requests[] = {
        [&] { return link->Request(*v.Blocks[0], kLinkRead, 0, counter()); },
        [&] { return link->Request(*v.Blocks[2], kLinkRead, 0, counter()); },
        [&] { return link->Request(*v.Blocks[1], kLinkWrite, 0, counter()); },
        [&] { return link->RawRequest(true, 7, 0, 0, "COM1", ip, 96, buffer, 16, counter()); },
        [&] { return link->Request(*v.Blocks[0], kLinkRead, 0, counter()); },
    };
    int n = 0;
    for (const auto& request : requests) {
        SCOPED_TRACE(n);
        // Time for the thread to fall asleep; a request served at once
        // makes the wait no shorter.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(request());
        ASSERT_TRUE(waitDone(++n)) << "the request waits in the ring";
    }
    EXPECT_TRUE(waitWrites(simulator.controller(5), 1));
    link->Stop();
    link.reset();
}

// Results are delivered in the main thread through the queued invoker;
// a view closed while its requests are in flight is never written to.
TEST_F(LinkE2e, ClosingAViewWithRequestsInFlight)
{
    startLink(std::make_unique<QueuedInvoker>(QCoreApplication::instance()));
    const QString ipA = tcpAddress(5);
    E2eView& b = makeView(6, tcpAddress(6));
    auto a = std::make_unique<E2eView>();
    a->NetNumber = 5;
    a->IPAddress = ipA;
    for (int k = 0; k < 3; ++k)
        a->CreateBlock<E2eBlock>(uint16_t(32), QStringLiteral("A%1").arg(k));
    simulator.controller(5).setFault(sim::Fault::Late, 1, 300);
    bool aCalled = false;
    ASSERT_TRUE(link->Request(*a->Blocks[1], kLinkRead, 0, [&] { aCalled = true; }));
    ASSERT_TRUE(link->Request(*a->Blocks[2], kLinkRead, 0, [&] { aCalled = true; }));
    ASSERT_TRUE(link->Request(*b.Blocks[0], kLinkRead, 0, counter()));
    // Wait until the first exchange of A is under way, then close A.
    while (simulator.controller(5).headers().empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    link->DropRequests(*a);
    a.reset();
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::lock_guard l(doneLock);
        if (done >= 1)
            break;
    }
    EXPECT_FALSE(aCalled);
    EXPECT_TRUE(b.Blocks[0]->IsValid());
    EXPECT_EQ(services.archiveSaves, std::vector<TBlock*>{b.Blocks[0]});
    // A's second block was skipped without an exchange.
    EXPECT_EQ(simulator.controller(5).headers().size(), 1u);
}

// More state polls than the ring takes, queued while the line is busy: those
// refused for load wait outside the ring, their views saying so, and each
// is delivered once, in the order the polls came, after those in the ring;
// one that comes while others wait goes behind them; a view closed while
// its poll waits is never called back.
TEST_F(LinkE2e, StatePollsRefusedForLoadAreEachDeliveredInTurn)
{
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    ASSERT_NO_FATAL_FAILURE(pollOnTheLine());

    constexpr int kInRing = kStateLoadLimit + 1;
    constexpr int kWaiting = 40;
    const QString ip = tcpAddress(5);
    std::vector<E2eView*> vs;
    for (int i = 0; i < kInRing + kWaiting + 1; ++i)
        vs.push_back(&makeView(5, ip));
    // The fifth poll's delivery, with the link held still inside it, asks
    // for a new poll: five polls that waited have taken the places of those
    // delivered, the rest still wait, and the new one goes behind them.
    const int late = kInRing + kWaiting;
    std::optional<bool> lateQueued;
    int waitingAtLate = -1;
    const auto askLate = [&, delivered = noting(4)] {
        delivered();
        waitingAtLate = link->WaitingCount();
        lateQueued = link->Request(*vs[size_t(late)]->Blocks[0], kLinkRead, 0, noting(late));
    };
    for (int i = 0; i < kInRing + kWaiting; ++i)
        EXPECT_EQ(link->Request(*vs[size_t(i)]->Blocks[0], kLinkRead, 0, i == 4 ? TBlockCallback(askLate) : noting(i)),
                  i < kInRing)
            << i;
    EXPECT_EQ(link->WaitingCount(), kWaiting);
    {
        std::lock_guard l(display.lock);
        ASSERT_EQ(display.waiting.size(), size_t(kWaiting));
        for (int k = 0; k < kWaiting; ++k) {
            EXPECT_EQ(display.waiting[size_t(k)].first, vs[size_t(kInRing + k)]) << k;
            EXPECT_EQ(display.waiting[size_t(k)].second, Msg(150)) << k;
        }
    }
    const int closed = kInRing + 3;
    link->DropRequests(*vs[size_t(closed)]);
    EXPECT_EQ(link->WaitingCount(), kWaiting - 1);

    ASSERT_TRUE(waitDelivered(held, 1 + kInRing + kWaiting - 1 + 1)) << "a waiting poll was never delivered";
    std::vector<int> expected{-1};
    for (int i = 0; i <= late; ++i)
        if (i != closed)
            expected.push_back(i);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(waitingAtLate, kWaiting - 1 - 5);
    EXPECT_EQ(lateQueued, std::optional<bool>(false));
    for (int i = 0; i <= late; ++i)
        EXPECT_EQ(vs[size_t(i)]->Blocks[0]->IsValid(), i != closed) << i;
    EXPECT_EQ(link->WaitingCount(), 0);
    EXPECT_EQ(link->QueuedCount(), 0);
}

// The operator's sends while the ring is full of polls and more polls wait
// outside it: none is refused; each goes as soon as a slot frees, before
// every poll, and the controller gets the newest bytes byte for byte. A
// state block's send is not refused for load either.
TEST_F(LinkE2e, TheOperatorsSendsIntoAFullRingGoAheadOfTheWaitingPolls)
{
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    ASSERT_NO_FATAL_FAILURE(pollOnTheLine());

    const QString ip = tcpAddress(5);
    constexpr int kPolls = kRingSize - 1 + 10;
    std::vector<E2eView*> vs;
    for (int i = 0; i < kPolls; ++i)
        vs.push_back(&makeView(5, ip));
    for (int i = 0; i < kPolls; ++i)
        link->Request(*vs[size_t(i)]->Blocks[0], kLinkRead, 0, noting(i));
    // Block reads fill the ring the polls left.
    for (int i = 0; link->QueuedCount() < kRingSize - 1; ++i)
        ASSERT_TRUE(link->Request(*vs[size_t(i)]->Blocks[1], kLinkRead, 0, noting(1000 + i)));
    const int waitingPolls = link->WaitingCount();
    ASSERT_GT(waitingPolls, 0);

    E2eView& target = makeView(9, tcpAddress(9));
    sim::Controller& c = simulator.controller(9);
    TBlock& settings = *target.Blocks[2];
    TBlock& state = *target.Blocks[0];
    const auto send = [&](TBlock& b, const Bytes& bytes, int tag) {
        const OperatorWrite command(b);
        std::copy(bytes.begin(), bytes.end(), b.Image().begin());
        b.SetValid(true);
        return link->Request(b, kLinkWrite, 0, noting(tag));
    };
    Bytes first(32), newest(32), stateBytes(32);
    for (size_t k = 0; k < 32; ++k) {
        first[k] = uint8_t(k);
        newest[k] = uint8_t(0xC0 + k);
        stateBytes[k] = uint8_t(0x40 + k);
    }
    services.Clear();
    EXPECT_TRUE(send(settings, first, -2)) << "the operator's send was refused for a full ring";
    EXPECT_TRUE(send(state, stateBytes, -3)) << "the state block's send was refused for load";
    newest[0] = first[0]; // the same range again, newer bytes from 1 on
    EXPECT_TRUE(send(settings, newest, -4));
    EXPECT_EQ(link->WaitingWriteCount(), 2);
    for (const auto& e : services.events)
        EXPECT_FALSE(e.text.contains(Msg(150))) << e.text.toStdString();

    const int total = 1 + kPolls + (kRingSize - 1 - (kPolls - waitingPolls)) + 2 + 1;
    ASSERT_TRUE(waitDelivered(held, total)) << "a send or a poll was never delivered";
    // The busy read, the request whose Dequeue freed the first slot, then
    // the sends, before every poll.
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(std::vector<int>(order.begin() + 2, order.begin() + 5), (std::vector<int>{-2, -4, -3}));
    ASSERT_TRUE(waitWrites(c, 2));
    ASSERT_EQ(c.writes().size(), 2u);
    EXPECT_EQ(c.writes()[0].block, 2);
    EXPECT_EQ(c.writes()[0].data, newest);
    EXPECT_EQ(c.writes()[1].block, 0);
    EXPECT_EQ(c.writes()[1].data, stateBytes);
    EXPECT_EQ(link->WaitingWriteCount(), 0);
}

// Two sends of different blocks wait outside a full ring behind a read of
// the second: the read frees one slot, which the first send takes, so the
// read is delivered while the second send still waits outside; the image
// keeps that send's bytes, and the controller ends with them.
TEST_F(LinkE2e, AReadDeliveredWhileItsSendWaitsOutsideAFullRingKeepsTheSentBytes)
{
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    ASSERT_NO_FATAL_FAILURE(pollOnTheLine());

    E2eView& target = makeView(9, tcpAddress(9));
    sim::Controller& c = simulator.controller(9);
    TBlock& first = *target.Blocks[1];
    TBlock& second = *target.Blocks[2];
    for (TBlock* b : {&first, &second}) {
        c.setBlock(uint8_t(b->Index), Bytes(32, 0x01));
        std::fill(b->Image().begin(), b->Image().end(), uint8_t(0x01));
        b->SetValid(true);
    }
    // Other controllers' block reads fill the ring but one slot; the read
    // of the second block takes it, first in turn.
    const QString ip = tcpAddress(5);
    int queued = 0;
    while (link->QueuedCount() < kRingSize - 2) {
        E2eView& v = makeView(5, ip);
        ASSERT_TRUE(link->Request(*v.Blocks[1], kLinkRead, 0, counter()));
        ++queued;
    }
    Bytes afterRead;
    Bytes shownAfterRead;
    const TBlockCallback count = counter();
    ASSERT_TRUE(link->Request(second, kLinkRead, 0, [&, count] {
        afterRead = head(second.Image(), 32);
        shownAfterRead = shownBytes(second);
        count();
    }));
    ASSERT_EQ(link->QueuedCount(), kRingSize - 1);
    const auto send = [&](TBlock& b, uint8_t value) {
        const OperatorWrite command(b);
        b.Image()[4] = value;
        return link->Request(b, kLinkWrite, 0, counter());
    };
    ASSERT_TRUE(send(first, 0x20));
    ASSERT_TRUE(send(second, 0x10));
    ASSERT_EQ(link->WaitingWriteCount(), 2);

    ASSERT_TRUE(waitDelivered(held, 1 + queued + 1 + 2)) << "a request was never delivered";
    ASSERT_EQ(afterRead.size(), 32u) << "the read was never delivered";
    EXPECT_EQ(afterRead[4], 0x01) << "the image holds bytes of a send waiting outside the ring";
    EXPECT_EQ(shownAfterRead[4], 0x10) << "the read hid the bytes of the send waiting outside the ring";
    ASSERT_TRUE(waitWrites(c, 2));
    EXPECT_EQ(c.block(2)[4], 0x10);
    EXPECT_EQ(c.block(1)[4], 0x20);
    EXPECT_EQ(second.Image()[4], 0x10);
}

// Refusals in a row past the limit while the line is busy write the
// blocked-link warning once; after the link caught up with every request a
// new spell of refusals writes it once again.
TEST_F(LinkE2e, TheBlockedLinkWarningIsOneLineASpell)
{
    startLink(std::make_unique<LockedInvoker>(blockLock));
    std::unique_lock held(blockLock);
    const auto warnings = [&] {
        int n = 0;
        for (const auto& e : services.events)
            n += e.ctrName == QStringLiteral("Заблокирован обмен") ? 1 : 0;
        return n;
    };
    TBlock& b = blockBehindABusyLine();
    E2eView& busy = *views.back();
    int delivered = 1;
    for (int spell = 1; spell <= 2; ++spell) {
        SCOPED_TRACE(spell);
        if (spell == 2) {
            // The other controller's read on the line again.
            simulator.controller(6).setFault(sim::Fault::Late, 1, 100);
            const size_t headers = simulator.controller(6).headers().size();
            ASSERT_TRUE(link->Request(*busy.Blocks[0], kLinkRead, 0, counter()));
            while (simulator.controller(6).headers().size() == headers)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++delivered;
        }
        ASSERT_TRUE(link->Request(b, kLinkRead, 0, counter()));
        ++delivered;
        for (int i = 0; i < 3 * kRefusalAlarm; ++i)
            EXPECT_FALSE(link->Request(b, kLinkRead, 0, nullptr));
        EXPECT_EQ(link->RefusalCount(), 3 * kRefusalAlarm);
        EXPECT_EQ(warnings(), spell);
        // The link catches up: its ring empties.
        ASSERT_TRUE(waitDelivered(held, delivered));
        EXPECT_EQ(link->QueuedCount(), 0);
    }
}

// A refusal resets the converter connection only for its own controller.
TEST_F(LinkE2e, RefusalResetsOnlyItsOwnControllersExchange)
{
    startLink();
    const QString ipA = tcpAddress(5);
    E2eView& a = makeView(5, ipA);
    E2eView& other = makeView(6, tcpAddress(6));
    simulator.controller(5).setFault(sim::Fault::Late, -1, 300);
    ASSERT_TRUE(link->Request(*a.Blocks[1], kLinkRead, 0, counter()));
    ASSERT_TRUE(link->Request(*other.Blocks[0], kLinkRead, 0, nullptr)); // waits behind A's
    while (simulator.controller(5).headers().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(link->Request(*other.Blocks[0], kLinkRead, 0, nullptr)); // duplicate of another controller
    ASSERT_TRUE(waitDone(1));
    EXPECT_TRUE(a.Blocks[1]->IsValid());
    EXPECT_EQ(simulator.controller(5).headers().size(), 1u);

    // Now a refusal for the controller whose exchange runs: it is reset and tried again.
    simulator.controller(5).clearHeaders();
    ASSERT_TRUE(link->Request(*a.Blocks[2], kLinkRead, 0, counter()));
    ASSERT_TRUE(link->Request(*a.Blocks[0], kLinkRead, 0, nullptr));
    while (simulator.controller(5).headers().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(link->Request(*a.Blocks[0], kLinkRead, 0, nullptr));
    ASSERT_TRUE(waitDone(2));
    EXPECT_GE(simulator.controller(5).headers().size(), 2u);
}

TEST_F(LinkE2e, StopDoesNotWaitOnAStuckExchange)
{
    std::string error;
    ptyPath = simulator.servePty(&error);
    LinkTimings t = QuickTimings();
    t.Tcp = TcpTimings{600000, 600000}; // waits that would outlast the test
    link = std::make_unique<PortLink>(display, std::make_unique<InlineInvoker>(), nullptr, t);
    link->Start();
    E2eView& v = makeView(5, tcpAddress(5));
    simulator.controller(5).setFault(sim::Fault::Silence);
    ASSERT_TRUE(link->Request(*v.Blocks[1], kLinkRead, 0, counter()));
    while (simulator.controller(5).headers().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    link->Stop();
    link.reset();
    std::lock_guard l(doneLock);
    EXPECT_EQ(done, 0); // no delivery after shutdown
}

// Views read the last result on refreshes that no delivery started (a
// state block answered from the archive), while the link thread is in the
// middle of its next exchange; inside a delivery it is that exchange's.
TEST_F(LinkE2e, ResultIsReadBetweenDeliveriesWhileTheLinkWorks)
{
    startLink(std::make_unique<QueuedInvoker>(QCoreApplication::instance()));
    LinkHost host;
    host.link = link.get();
    E2eView& good = makeView(5, tcpAddress(5));
    E2eView& dead = makeView(6, tcpAddress(6));
    simulator.controller(6).setFault(sim::Fault::Silence);

    // Block reads of both, one at a time; the main thread reads the result
    // as often as it can meanwhile.
    std::vector<std::pair<bool, int>> seen; // (the good controller's, result in its callback)
    int outside = 0;
    for (int k = 0; k < 3; ++k) {
        for (E2eView* v : {&good, &dead}) {
            const size_t before = seen.size();
            ASSERT_TRUE(link->Request(*v->Blocks[1], kLinkRead, 0,
                                      [&, v] { seen.emplace_back(v == &good, host.LinkResult()); }));
            while (seen.size() == before) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                EXPECT_GE(host.LinkResult(), 0);
                ++outside;
            }
        }
    }
    EXPECT_GT(outside, 0);
    EXPECT_TRUE(good.Blocks[1]->IsValid());
    EXPECT_FALSE(dead.Blocks[1]->IsValid());
    for (const auto& [ok, result] : seen) {
        SCOPED_TRACE(ok);
        EXPECT_EQ(result > 0, ok);
    }
}

namespace {

// Records of three programs, 54 bytes each: a start time, a name that has
// the bytes up to the setpoints, the setpoints, and a short code that ends
// the record.
const ParamSeed kProgramRows[] = {
    {.Name = "Начало", .Format = 15, .Index = 0},
    {.Name = "Название", .Format = 23, .Index = 6},
    {.Name = "Температура", .Format = 11, .Index = 40},
    {.Name = "Влажность", .Format = 11, .Index = 42},
    {.Name = "Код", .Format = 23, .Index = 48},
};

class ProgramBlock : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override
    {
        Caption = QStringLiteral("Программы");
        ParamCount = 5;
        ColCount = 3;
        DataSize = 3 * 54;
        WriteLen = DataSize;
        UseParams(SharedParams(kProgramRows));
        static const ColSeed record[] = {{.Name = "Программа", .Index = 54}};
        ColDefCount = 1;
        UseColumns(SharedColumns(record));
    }
};

} // namespace

TEST_F(LinkE2e, TextsReachTheControllerInsideTheirFields)
{
    startLink();
    auto owned = std::make_unique<E2eView>();
    E2eView& v = *owned;
    views.push_back(std::move(owned));
    v.NetNumber = 6;
    v.CtrName = QStringLiteral("Ctl6");
    v.IPAddress = tcpAddress(6);
    TBlock& programs = v.CreateBlock<ProgramBlock>();

    // The controller's programs: every byte marked, so that a byte written
    // outside a field shows.
    Bytes before(programs.DataSize);
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = uint8_t(0x40 + i % 60);
    simulator.controller(6).setBlock(programs.Index, before);
    ASSERT_TRUE(link->Request(programs, kLinkRead, 0, counter()));
    ASSERT_TRUE(waitDone(1));
    ASSERT_EQ(head(programs.Image(), before.size()), before);

    struct Case {
        int col, param;
        const char* typed;
        const char* shown;
        size_t at, room; // the field inside the column's record
    };
    const std::string name34(34, 'N');
    const std::string name33(33, 'N');
    const Case cases[] = {
        // 34 bytes before the setpoints: 33 characters and the zero.
        {1, 2, name34.c_str(), name33.c_str(), 6, 34},
        // The last record: the image would have room beyond the field.
        {3, 2, name34.c_str(), name33.c_str(), 6, 34},
        {2, 2, "Томаты", "Томаты", 6, 34},
        // The last field of a record ends with the record.
        {1, 5, "ABCDEFGH", "ABCDE", 48, 6},
        {3, 5, "ABCDEFGH", "ABCDE", 48, 6},
    };
    Bytes expected = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "column " << c.col << " row " << c.param);
        QString text = QString::fromUtf8(c.typed);
        programs.Value(kModeParse, c.col, c.param, text);
        EXPECT_EQ(text, QString::fromUtf8(c.shown));
        const QByteArray bytes = ToCp1251(QString::fromUtf8(c.shown));
        const size_t at = size_t(c.col - 1) * 54 + c.at;
        std::copy(bytes.begin(), bytes.end(), expected.begin() + long(at));
        expected[at + size_t(bytes.size())] = 0;
        EXPECT_LE(size_t(bytes.size()) + 1, c.room);
    }

    ASSERT_TRUE(link->Request(programs, kLinkWrite, 0, counter()));
    ASSERT_TRUE(waitDone(2));
    while (simulator.controller(6).served() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const Bytes arrived = head(simulator.controller(6).block(programs.Index), expected.size());
    EXPECT_EQ(arrived, expected);
    // The setpoints of every program arrive as they were.
    for (size_t record = 0; record < 3; ++record)
        for (size_t i = 40; i < 44; ++i)
            EXPECT_EQ(arrived[record * 54 + i], before[record * 54 + i]) << record << " " << i;
}
