// Vizirad as a whole with a heat point and a 714 climate view, both polled
// through the simulator: the heat point gathers the climate view's requests
// (values out of their ranges among them) at every poll, runs its post-read
// to the write-back, and the day's journal holds no post-read error.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/main/main_window.h"

#include <QTime>

#include <vector>

namespace vz {
namespace {

class ProgramBoiler : public testsupport::ProgramRun {};

TEST_F(ProgramBoiler, HeatPointPollsWithAClimateConsumerJournalNoPostReadError)
{
    // Made-up images larger than the blocks: the climate view reads values
    // out of their rows' ranges, which show with the "? " mark.
    sim.controller(12, 4000);
    // The heat point's clock at the PC's minute (high byte first), so that
    // its clock check asks nothing.
    std::vector<uint8_t> state = sim.controller(11, 4000).block(0);
    const QTime now = QTime::currentTime();
    const int minute = now.hour() * 60 + now.minute();
    state[1] = uint8_t(minute >> 8);
    state[2] = uint8_t(minute & 0xFF);
    sim.controller(11).setBlock(0, state);
    const auto everySecond = [](TFPicCtr& v) {
        v.Id.Id1 = 1;
        v.PollPeriod = 1;
    };
    ctlsim::Controller* climate = AddController('C', 12, QStringLiteral("Климат"), everySecond);
    ctlsim::Controller* heat = AddController(90, 11, QStringLiteral("Теплопункт"), everySecond);
    ASSERT_TRUE(climate && heat);
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);

    ASSERT_TRUE(WaitServed(*climate, 2)) << "the climate view was never polled";
    // Polls of the heat point after the climate view's data came in: each
    // gathers, and with a consumer writes its requests back.
    heat->clearHeaders();
    const auto writesBack = [&] {
        int writes = 0;
        for (const ctlsim::HeaderSeen& h : heat->headers())
            writes += h.cmd == ctlsim::kWrite && h.offset == 7 ? 1 : 0;
        return writes;
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return writesBack() >= 3; }, 30000))
        << "the post-read stopped before its write-back: " << writesBack() << " write-backs";

    EXPECT_TRUE(Main().close());
    const QString log = DayLog();
    EXPECT_FALSE(log.contains(QStringLiteral("PostPortRead"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("не принят"))) << log.toStdString();
}

} // namespace
} // namespace vz
