// The queue rules of the request ring, with the link thread not started so
// the ring holds still.
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace vz;

namespace {

class RingView : public TFController {};

class RingBlock : public TBlock {
public:
    RingBlock(TFController& view, uint16_t size, uint16_t writeLen, QString caption)
        : TBlock(view), size_(size), writeLen_(writeLen), caption_(std::move(caption))
    {
    }
    void Init() override
    {
        DataSize = size_;
        WriteLen = writeLen_;
        Caption = caption_;
    }

private:
    uint16_t size_, writeLen_;
    QString caption_;
};

class NullDisplay : public LinkDisplay {
public:
    void ShowLinkError(const QString&, const QString&, const QString&, bool) override {}
    void HideStatus() override {}
    void LogState(TFController&, const QString&, int32_t) override {}
    void Beep() override {}
    void ShowWaiting(TFController& view, const QString& text) override { waiting.emplace_back(&view, text); }
    std::vector<std::pair<TFController*, QString>> waiting;
};

class LinkRing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetMessageTable();
    }
    void TearDown() override { ResetContext(); }

    // A view with `blocks` blocks of 16 bytes (block k captioned "Bk").
    RingView& makeView(int blocks, uint8_t net = 5, const QString& ip = {})
    {
        auto v = std::make_unique<RingView>();
        v->NetNumber = net;
        v->PortName = "COM1";
        v->Baud = 96;
        v->IPAddress = ip;
        v->CtrName = QStringLiteral("Ctl%1").arg(views.size());
        for (int k = 0; k < blocks; ++k)
            v->CreateBlock<RingBlock>(uint16_t(16), uint16_t(k == 0 ? 0 : 8), QStringLiteral("B%1").arg(k));
        views.push_back(std::move(v));
        return *views.back();
    }

    // The queued entries from head to tail.
    std::vector<TPortRequest> queue() const
    {
        std::vector<TPortRequest> q;
        for (int i = link.RingHead(); i != link.RingTail(); i = (i + 1) % kRingSize)
            q.push_back(link.Slot(i));
        return q;
    }

    RecordingServices services;
    ScopedServices installed{services};
    NullDisplay display;
    PortLink link{display, std::make_unique<InlineInvoker>(), nullptr};
    std::vector<std::unique_ptr<RingView>> views;
};

} // namespace

TEST_F(LinkRing, EntryCopiesTheViewAndBlock)
{
    RingView& v = makeView(3, 7, "192.168.5.5:4000");
    v.PortName = "COM12";
    v.Blocks[2]->Flags = kLinkNoBlockIndex;
    ASSERT_TRUE(link.Request(*v.Blocks[2], kLinkWrite, 4, nullptr));
    ASSERT_TRUE(link.Request(*v.Blocks[2], kLinkRead, 0, nullptr));
    ASSERT_TRUE(link.Request(*v.Blocks[0], kLinkRead, 0, nullptr));
    const auto q = queue();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].Cmd, kLinkRead);
    EXPECT_EQ(q[0].Length, 16); // ReadLen
    EXPECT_EQ(q[1].Cmd, kLinkWrite);
    EXPECT_EQ(q[1].Length, 8);  // WriteLen
    EXPECT_EQ(q[1].Offset, 4);
    EXPECT_EQ(q[1].NetNumber, 7);
    EXPECT_EQ(q[1].BlockIndex, 2);
    EXPECT_EQ(q[1].Flags, kLinkNoBlockIndex);
    EXPECT_EQ(q[1].PortName, "COM12");
    EXPECT_EQ(q[1].IPAddress, "192.168.5.5:4000");
    EXPECT_TRUE(q[1].ShowProgress);
    EXPECT_FALSE(q[2].ShowProgress); // the state block shows no progress
    EXPECT_EQ(link.QueuedCount(), 3);
    // Later changes to the view do not reach queued requests.
    v.NetNumber = 9;
    EXPECT_EQ(queue()[1].NetNumber, 7);
}

TEST_F(LinkRing, BlocksOvertakeStatePollsLastInFirstOut)
{
    RingView& a = makeView(1);
    RingView& b = makeView(1);
    RingView& c = makeView(4);
    ASSERT_TRUE(link.Request(*a.Blocks[0], kLinkRead, 0, nullptr));
    ASSERT_TRUE(link.Request(*b.Blocks[0], kLinkRead, 0, nullptr));
    ASSERT_TRUE(link.Request(*c.Blocks[1], kLinkRead, 0, nullptr)); // A
    ASSERT_TRUE(link.Request(*c.Blocks[2], kLinkRead, 0, nullptr)); // B
    ASSERT_TRUE(link.Request(*c.Blocks[3], kLinkRead, 0, nullptr)); // C
    std::vector<TBlock*> order;
    for (const auto& e : queue())
        order.push_back(e.Block);
    EXPECT_EQ(order, (std::vector<TBlock*>{c.Blocks[3], c.Blocks[2], c.Blocks[1], a.Blocks[0], b.Blocks[0]}));
}

TEST_F(LinkRing, DuplicateIsRefusedWithAJournalLine)
{
    RingView& v = makeView(2);
    ASSERT_TRUE(link.Request(*v.Blocks[1], kLinkRead, 0, nullptr));
    ASSERT_TRUE(link.Request(*v.Blocks[0], kLinkRead, 0, nullptr));
    services.Clear();
    EXPECT_FALSE(link.Request(*v.Blocks[0], kLinkRead, 0, nullptr));
    ASSERT_EQ(services.events.size(), 1u);
    // Head is slot 149 (one front insertion); the duplicate is one further,
    // counted without wrapping.
    EXPECT_EQ(services.events[0].ctrName, v.DisplayName());
    EXPECT_EQ(services.events[0].text, "B0 - " + Msg(150) + " N150 activ (0-5-0)");
    EXPECT_EQ(services.events[0].color, 0);
    EXPECT_EQ(services.events[0].bgColor, kKeepColor);
    // Another command of the same block is no duplicate.
    EXPECT_TRUE(link.Request(*v.Blocks[1], kLinkWrite, 0, nullptr));
    EXPECT_EQ(link.QueuedCount(), 3);
}

TEST_F(LinkRing, StatePollsAreRefusedAboveTheLoadLimit)
{
    std::vector<RingView*> vs;
    for (int i = 0; i < kStateLoadLimit + 2; ++i)
        vs.push_back(&makeView(4));
    for (int i = 0; i <= kStateLoadLimit; ++i)
        ASSERT_TRUE(link.Request(*vs[size_t(i)]->Blocks[0], kLinkRead, 0, nullptr)) << i;
    ASSERT_EQ(link.QueuedCount(), kStateLoadLimit + 1);
    services.Clear();
    bool called = false;
    // Refused from the ring: reported as refused, with a journal line and
    // no callback yet; the poll waits outside the ring for its turn, and
    // its view says it waits.
    EXPECT_FALSE(link.Request(*vs.back()->Blocks[0], kLinkRead, 0, [&] { called = true; }));
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_TRUE(services.events[0].text.endsWith(" N143 activ (0-5-0)")) << services.events[0].text.toStdString();
    EXPECT_FALSE(called);
    EXPECT_EQ(link.QueuedCount(), kStateLoadLimit + 1);
    EXPECT_EQ(link.WaitingCount(), 1);
    ASSERT_EQ(display.waiting.size(), 1u);
    EXPECT_EQ(display.waiting[0].first, vs.back());
    EXPECT_EQ(display.waiting[0].second, Msg(150));
    // Asked again while it waits, it is a duplicate, counted past the ring.
    services.Clear();
    EXPECT_FALSE(link.Request(*vs.back()->Blocks[0], kLinkRead, 0, nullptr));
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_TRUE(services.events[0].text.endsWith(" N143 activ (0-5-0)")) << services.events[0].text.toStdString();
    EXPECT_EQ(link.WaitingCount(), 1);
    EXPECT_EQ(display.waiting.size(), 2u);
    // Another block of the same view still goes to the front.
    EXPECT_TRUE(link.Request(*vs.back()->Blocks[3], kLinkRead, 0, nullptr));
    EXPECT_EQ(queue().front().Block, vs.back()->Blocks[3]);
}

TEST_F(LinkRing, FullRingRefusesTheLastRequest)
{
    std::vector<RingView*> vs;
    for (int i = 0; i < kRingSize; ++i)
        vs.push_back(&makeView(2));
    // Block requests are never refused for load: they fill the ring.
    for (int i = 0; i < kRingSize - 1; ++i)
        ASSERT_TRUE(link.Request(*vs[size_t(i)]->Blocks[1], kLinkRead, 0, nullptr)) << i;
    EXPECT_EQ(link.QueuedCount(), kRingSize - 1);
    services.Clear();
    EXPECT_FALSE(link.Request(*vs.back()->Blocks[1], kLinkRead, 0, nullptr));
    EXPECT_EQ(services.events.size(), 1u);
    EXPECT_FALSE(link.RawRequest(false, 3, 0, 0, "COM1", {}, 96, nullptr, 16, nullptr));
    EXPECT_EQ(services.events.size(), 2u);
    EXPECT_EQ(link.QueuedCount(), kRingSize - 1);
}

// The warning is one line a spell: after sixty refusals in a row. A request
// queued starts the count again, but with the ring never served the spell
// goes on and the warning is not written again (a link that caught up
// starts a new spell: LinkE2e).
TEST_F(LinkRing, SixtyRefusalsThenTheBlockedLinkWarningOnceASpell)
{
    RingView& v = makeView(3);
    ASSERT_TRUE(link.Request(*v.Blocks[1], kLinkRead, 0, nullptr));
    const auto alarms = [&] {
        int n = 0;
        for (const auto& e : services.events)
            if (e.ctrName == QStringLiteral("Заблокирован обмен")) {
                ++n;
                EXPECT_EQ(e.text, QStringLiteral("Проверить COM порт"));
                EXPECT_EQ(e.color, 0xFF6060);
                EXPECT_EQ(e.bgColor, 0xFF0000);
            }
        return n;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        services.Clear();
        for (int i = 0; i < kRefusalAlarm; ++i)
            EXPECT_FALSE(link.Request(*v.Blocks[1], kLinkRead, 0, nullptr));
        EXPECT_EQ(services.events.size(), size_t(kRefusalAlarm));
        EXPECT_EQ(alarms(), 0);
        services.Clear();
        EXPECT_FALSE(link.Request(*v.Blocks[1], kLinkRead, 0, nullptr));
        // Every further refusal has its own line, and no further warning.
        for (int i = 0; i < 3 * kRefusalAlarm; ++i)
            EXPECT_FALSE(link.Request(*v.Blocks[1], kLinkRead, 0, nullptr));
        EXPECT_EQ(alarms(), run == 0 ? 1 : 0);
        EXPECT_EQ(services.events.size(), size_t(1 + 3 * kRefusalAlarm + (run == 0 ? 1 : 0)));
        if (run == 0) {
            EXPECT_EQ(services.events[1].ctrName, QStringLiteral("Заблокирован обмен"));
        }
        EXPECT_EQ(link.RefusalCount(), 4 * kRefusalAlarm + 1);
        // A request queued starts the count again.
        EXPECT_TRUE(link.Request(*v.Blocks[run == 0 ? 0 : 2], kLinkRead, 0, nullptr));
        EXPECT_EQ(link.RefusalCount(), 0);
    }
}

TEST_F(LinkRing, DropRequestsEmptiesOneViewsEntries)
{
    RingView& a = makeView(3);
    RingView& b = makeView(3);
    ASSERT_TRUE(link.Request(*a.Blocks[0], kLinkRead, 0, nullptr));
    ASSERT_TRUE(link.Request(*b.Blocks[0], kLinkRead, 0, nullptr));
    ASSERT_TRUE(link.Request(*a.Blocks[1], kLinkRead, 0, nullptr));
    ASSERT_TRUE(link.Request(*b.Blocks[2], kLinkWrite, 0, nullptr));
    ASSERT_TRUE(link.Request(*a.Blocks[2], kLinkWrite, 0, [] { FAIL() << "dropped callback ran"; }));
    link.DropRequests(a);
    const auto q = queue();
    ASSERT_EQ(q.size(), 5u); // emptied entries stay and are consumed later
    const std::vector<TBlock*> expected{nullptr, b.Blocks[2], nullptr, nullptr, b.Blocks[0]};
    for (size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].Block, expected[i]) << i;
        if (!expected[i]) {
            EXPECT_EQ(q[i].Length, 0) << i;
            EXPECT_FALSE(q[i].Callback) << i;
        }
    }
}

TEST_F(LinkRing, RawRequestGoesToTheFront)
{
    RingView& v = makeView(2);
    ASSERT_TRUE(link.Request(*v.Blocks[0], kLinkRead, 0, nullptr));
    auto buffer = std::make_shared<std::vector<uint8_t>>();
    ASSERT_TRUE(link.RawRequest(true, 9, 0, 12, "COM3456789", QString(60, 'x'), 192, buffer, 24, nullptr));
    const auto q = queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].Block, nullptr);
    EXPECT_EQ(q[0].Cmd, kLinkRead);
    EXPECT_EQ(q[0].Flags, 0u);
    EXPECT_EQ(q[0].Offset, 12);
    EXPECT_EQ(q[0].Length, 24);
    EXPECT_EQ(q[0].NetNumber, 9);
    EXPECT_EQ(q[0].PortName, "COM3456");
    EXPECT_EQ(q[0].IPAddress.size(), kIPAddressLimit);
    EXPECT_TRUE(q[0].ShowProgress);
    EXPECT_EQ(buffer->size(), 24u);
    // No duplicate check for raw requests.
    EXPECT_TRUE(link.RawRequest(false, 9, 0, 12, "COM3", {}, 192, buffer, 24, nullptr));
}

// The operator's writes against a full ring: an automatic write of the same
// block is refused as before, while his are never refused for load or a
// full ring: they wait outside it, one entry a range with the newest bytes,
// and a view's close takes them out with the rest.
TEST_F(LinkRing, TheOperatorsWritesWaitOutsideAFullRing)
{
    RingView& w = makeView(3);
    w.Blocks[0]->WriteLen = 16;
    std::vector<RingView*> vs;
    for (int i = 0; i < kRingSize; ++i)
        vs.push_back(&makeView(2));
    for (int i = 0; i <= kStateLoadLimit; ++i)
        ASSERT_TRUE(link.Request(*vs[size_t(i)]->Blocks[0], kLinkRead, 0, nullptr)) << i;
    EXPECT_FALSE(link.Request(*vs[size_t(kStateLoadLimit + 1)]->Blocks[0], kLinkRead, 0, nullptr));
    for (int i = kStateLoadLimit + 1; i < kRingSize - 1; ++i)
        ASSERT_TRUE(link.Request(*vs[size_t(i)]->Blocks[1], kLinkRead, 0, nullptr)) << i;
    ASSERT_EQ(link.QueuedCount(), kRingSize - 1);
    ASSERT_EQ(link.WaitingCount(), 1);

    const auto put = [](TBlock& b, uint8_t v) {
        auto image = b.Image();
        std::fill(image.begin(), image.end(), v);
        b.SetValid(true);
    };
    services.Clear();
    put(*w.Blocks[2], 0x33);
    EXPECT_FALSE(link.Request(*w.Blocks[2], kLinkWrite, 0, nullptr)) << "an automatic write is refused";
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_TRUE(services.events[0].text.contains(Msg(150)));

    services.Clear();
    int calls = 0;
    const auto send = [&](TBlock& b, uint8_t v) {
        const OperatorWrite command(b);
        put(b, v);
        return link.Request(b, kLinkWrite, 0, [&] { ++calls; });
    };
    EXPECT_TRUE(send(*w.Blocks[2], 0x44));
    EXPECT_TRUE(send(*w.Blocks[0], 0x55)) << "the state block's is not refused for load either";
    EXPECT_TRUE(send(*w.Blocks[2], 0x66)) << "the same range again goes with the first";
    EXPECT_EQ(services.events.size(), 0u) << "no refusal is journalled";
    EXPECT_TRUE(services.warnings.isEmpty());
    EXPECT_EQ(link.WaitingWriteCount(), 2);
    EXPECT_EQ(link.QueuedCount(), kRingSize - 1);
    EXPECT_EQ(calls, 0);

    link.DropRequests(w);
    EXPECT_EQ(link.WaitingWriteCount(), 0);
    EXPECT_EQ(link.WaitingCount(), 1);
}

// An operator's write the link cannot take says why, on the screen and in
// the journal (the main window's warning), never as an overloaded line, and
// its caller hears false.
TEST_F(LinkRing, AnOperatorsWriteThatCannotBeQueuedSaysWhy)
{
    struct Case {
        const char* name;
        std::function<void(PortLink&, RingView&)> make;
        QString why;
    };
    const Case cases[] = {
        {"the link stopped", [](PortLink& l, RingView&) { l.Stop(); },
         QStringLiteral("обмен с контроллерами остановлен")},
        {"the program closing", [](PortLink&, RingView&) { Ctx().ViziradState = kStateClosing; },
         QStringLiteral("обмен с контроллерами остановлен")},
        {"the view closing", [](PortLink&, RingView& v) { v.AnnounceClosing(); },
         QStringLiteral("контроллер закрывается")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NullDisplay shown;
        PortLink own(shown, std::make_unique<InlineInvoker>(), nullptr);
        RingView& v = makeView(3);
        Ctx().ViziradState = kStateRunning;
        c.make(own, v);
        services.Clear();
        bool called = false;
        {
            const OperatorWrite command(*v.Blocks[2]);
            EXPECT_FALSE(own.Request(*v.Blocks[2], kLinkWrite, 0, [&] { called = true; }));
        }
        ASSERT_EQ(services.warnings.size(), 1);
        EXPECT_EQ(services.warnings[0], v.DisplayName() + ": B2 - " + Msg(159) + " не выполнена: " + c.why);
        EXPECT_EQ(services.events.size(), 0u);
        EXPECT_EQ(own.QueuedCount(), 0);
        EXPECT_EQ(own.WaitingWriteCount(), 0);
        EXPECT_FALSE(called);
    }
}
