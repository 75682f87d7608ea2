// The link in the whole program, against converters that pass the
// controllers' bytes on at their line's pace: a controller switched off
// behind a live converter costs only its waits, so the others are still
// read on time; large state blocks are read whole at 9,600 baud, whatever
// the view's baud value says and however short its poll period.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/core/block.h"

#include <algorithm>
#include <chrono>

namespace vz {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Models of the climate family: the 863's state block is 4,792 bytes, the
// 864's 14,172.
constexpr uint8_t kClimateType = 69;
constexpr uint8_t kId863 = 0;
constexpr uint8_t kId864 = 4;
constexpr int kLineRate = 9600;

class ProgramLink : public testsupport::ProgramRun {
protected:
    // A climate controller (863 or 864) at network number `net`, polled
    // every `pollPeriod` seconds, with the view's baud value `baud`, served
    // by the simulator on a converter port of its own.
    ctlsim::Controller* AddClimate(uint8_t net, uint8_t id1, int pollPeriod, uint16_t baud)
    {
        TControllerId id;
        id.Type = kClimateType;
        id.Id1 = id1;
        id.Model = 8;
        return AddController(
            id, net, QStringLiteral("Климат%1").arg(net),
            [&](TFPicCtr& view) {
                view.PollPeriod = uint16_t(pollPeriod);
                view.Baud = baud;
            },
            15000);
    }

    // Waits until each state block was delivered twice more.
    static bool ReadTwice(std::vector<TBlock*> states)
    {
        std::vector<TDateTime> seen;
        std::vector<int> reads(states.size(), 0);
        for (TBlock* b : states)
            seen.push_back(b->DataTime);
        return testsupport::WaitUntil(
            [&] {
                for (size_t i = 0; i < states.size(); ++i)
                    if (states[i]->DataTime != seen[i]) {
                        seen[i] = states[i]->DataTime;
                        ++reads[i];
                    }
                return std::all_of(reads.begin(), reads.end(), [](int n) { return n >= 2; });
            },
            testsupport::CaseLeftMs());
    }

    // The state block of the view at `i`.
    TBlock* State(int i)
    {
        TFPicCtr* view = View(i);
        return view && view->BlockCount > 0 ? view->Blocks[0] : nullptr;
    }
};

// The operator's live controller, polled every 10 s, beside an 864 whose
// converter answers the connection but whose controller is switched off,
// polled as a new view is (every 60 s) or as often as the live one: each
// poll of the 864 holds the line for its two tries' waits only, so the live
// controller is read at least every 30 s.
class ProgramLinkSilent : public ProgramLink, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramLinkSilent, ASilentControllerLeavesTheOthersReadOnTime)
{
    ctlsim::Controller* live = AddClimate(1, kId863, 10, 96);
    ctlsim::Controller* silent = AddClimate(2, kId864, GetParam(), 96);
    ASSERT_TRUE(live && silent);
    silent->setFault(ctlsim::Fault::Silence);
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    TBlock* state = State(0);
    ASSERT_TRUE(state);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return state->DataTime != 0; }, testsupport::CaseLeftMs()))
        << "never read";

    // Watch 40 s: one poll of the silent controller that held the line for
    // its block's time on it (58.8 s for the 864) shows in any window.
    constexpr auto kWatch = std::chrono::seconds(40);
    const SteadyClock::time_point start = SteadyClock::now();
    SteadyClock::time_point lastRead = start;
    SteadyClock::duration longest{};
    TDateTime seen = state->DataTime;
    int reads = 0;
    // When each try of the silent controller began (its header came).
    std::vector<SteadyClock::time_point> tries;
    size_t headers = silent->headers().size();
    testsupport::WaitUntil(
        [&] {
            const SteadyClock::time_point now = SteadyClock::now();
            for (const size_t n = silent->headers().size(); headers < n; ++headers)
                tries.push_back(now);
            if (state->DataTime != seen) {
                seen = state->DataTime;
                ++reads;
                longest = std::max(longest, now - lastRead);
                lastRead = now;
            }
            return now - start >= kWatch;
        },
        testsupport::CaseLeftMs());
    longest = std::max(longest, SteadyClock::now() - lastRead);
    EXPECT_GE(silent->headers().size(), 2u) << "the silent controller was not polled";
    EXPECT_GE(reads, 2);
    EXPECT_LE(longest, std::chrono::seconds(30))
        << "the live controller went "
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms without a read";
    // A try of the silent controller ends after its one wait of 5 s, and
    // the next try follows at once: a try cut only by a refused duplicate
    // of its next poll (10 s on) would not. A poll makes two tries, so of
    // three in a row two are one poll's; the watch may have ended between
    // them (a poll every 60 s), so their headers are waited for on.
    testsupport::WaitUntil(
        [&] {
            for (const size_t n = silent->headers().size(); headers < n; ++headers)
                tries.push_back(SteadyClock::now());
            return tries.size() >= 3;
        },
        testsupport::CaseLeftMs());
    ASSERT_GE(tries.size(), 3u);
    SteadyClock::duration shortest = SteadyClock::duration::max();
    for (size_t i = 1; i < tries.size(); ++i)
        shortest = std::min(shortest, tries[i] - tries[i - 1]);
    EXPECT_LT(shortest, std::chrono::seconds(8))
        << "the silent controller's tries began "
        << std::chrono::duration_cast<std::chrono::milliseconds>(shortest).count() << " ms apart at the least";
    EXPECT_TRUE(Main().close());
}

INSTANTIATE_TEST_SUITE_P(PollPeriods, ProgramLinkSilent, ::testing::Values(60, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "SilentPolledEvery" + std::to_string(info.param) + "s";
                         });

// An 863 and an 864 behind converters whose lines run at 9,600 baud: the
// 863's view names a rate above the converter's, the 864's none (0, as a
// damaged settings file gives), and each is polled more often than its
// state block takes on the line (5.5 s and 16.2 s), so every next poll
// finds the last one still queued. Both state blocks are read whole.
TEST_F(ProgramLink, LargeStateBlocksAreReadAtTheLinesPace)
{
    ctlsim::Controller* c863 = AddClimate(1, kId863, 5, 1152);
    ctlsim::Controller* c864 = AddClimate(2, kId864, 10, 0);
    ASSERT_TRUE(c863 && c864);
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    TBlock* s863 = State(0);
    TBlock* s864 = State(1);
    ASSERT_TRUE(s863 && s864);
    ASSERT_EQ(s863->ReadLen, 4792);
    ASSERT_EQ(s864->ReadLen, 14172);
    // The start-up's reads of every block go at once, before each view's
    // second state read; then the converters keep to their lines' pace.
    ASSERT_TRUE(ReadTwice({s863, s864}));
    c863->setLineRate(kLineRate);
    c864->setLineRate(kLineRate);

    // Values that only a read begun at the line's pace can bring, at the
    // far end of each block.
    const auto mark = [](ctlsim::Controller& c, size_t length) {
        std::vector<uint8_t> image = c.block(0);
        for (size_t i = length - 8; i < length; ++i)
            image[i] = 0xA5;
        c.setBlock(0, image);
    };
    const auto marked = [](TBlock& b, size_t length) {
        const std::span<const uint8_t> image = b.Image();
        return image.size() >= length &&
               std::all_of(image.begin() + long(length - 8), image.begin() + long(length),
                           [](uint8_t v) { return v == 0xA5; });
    };
    mark(*c863, 4792);
    mark(*c864, 14172);
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return marked(*s863, 4792) && marked(*s864, 14172); }, testsupport::CaseLeftMs()))
        << "863 read: " << marked(*s863, 4792) << ", 864 read: " << marked(*s864, 14172);
    EXPECT_TRUE(Main().close());
}

} // namespace
} // namespace vz
