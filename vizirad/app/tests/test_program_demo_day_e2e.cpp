// The demonstration's site over a day of its clock, as an operator starts
// it three times: at night, at sunrise and at noon, on the same folder.
// Each time the program polls the site for a while, and what its views
// show must hold together (demo_watch.h): every row inside its own limits,
// no light where no sun shines (inside or outside), no flow while the
// view's pumps stand, no sum of the day's sun that falls, no counter (hours
// of work, pulses, totals) that goes back and no volume counted while
// nothing flows, during a start or from one start to the next; the outside
// weather one for every controller from the first poll, of the site's
// season, and warmer at noon than at night.
#include "platform/text/datetime.h"
#include "testsupport/running_clock.h"
#include "vizirad/app/demo_site.h"
#include "vizirad/app/tests/demo_watch.h"
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/core/climate_math.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace vz {
namespace {

// How long each start is watched after every view has been polled; the
// first start long enough for the counters that grow fastest (half a
// count a minute) to have counted, so that a start that begins them
// afresh shows.
constexpr int kWatchMs = 45000;
constexpr int kFirstWatchMs = 100000;
using demowatch::Reading;

// Whether the sun is up at the program's site at `now`: night from a few
// minutes before sunrise, day once the sun has risen far enough for every
// light sensor to read it. In its first minutes above the horizon the sun
// gives a few W/m2, which a sensor that reads in steps of ten (or the light
// inside, the less by what the glass keeps) may well show as 0.
std::optional<bool> SunUpAt(TDateTime now, const SunEvents& sun)
{
    if (!sun.Rise || !sun.Set)
        return std::nullopt;
    const double m = (now - std::floor(now)) * 1440;
    const double rise = (*sun.Rise - std::floor(*sun.Rise)) * 1440;
    const double set = (*sun.Set - std::floor(*sun.Set)) * 1440;
    constexpr double kDarkBefore = 3; // minutes
    constexpr double kLightAfter = 15;
    if (m <= rise - kDarkBefore || m >= set + kDarkBefore)
        return false;
    if (m >= rise + kLightAfter && m <= set - kLightAfter)
        return true;
    return std::nullopt;
}

// The median of the outside air the views show; nothing when none does.
std::optional<double> OutsideAir(const std::vector<Reading>& look)
{
    std::vector<double> air;
    for (const Reading& r : look)
        if (r.kind == demowatch::Kind::Outside && !demowatch::NoValue(r.text))
            air.push_back(r.value);
    if (air.empty())
        return std::nullopt;
    std::sort(air.begin(), air.end());
    return air[air.size() / 2];
}

class DemoDay : public testsupport::ProgramRun {
protected:
    // One start of the demonstration at `at` of the site's clock: the site
    // built on the folder as it is, the program polling it until every
    // view has read it; the looks at the start and after the watch.
    void Start(TDateTime at)
    {
        clock_.Set(at);
        if (site_) {
            program.reset();
            site_.reset();
            sim_->stop();
            ResetContext();
            ResetMessageTable();
        }
        sim_ = std::make_unique<ctlsim::Simulator>();
        site_ = std::make_unique<DemoSite>(*sim_);
        StartDemoSite(*site_);
        if (HasFatalFailure())
            return;
        Main().show();
        ASSERT_EQ(Main().ViewCount(), site_->Count());
        steps_ = std::make_unique<QTimer>();
        QObject::connect(steps_.get(), &QTimer::timeout, steps_.get(), [this] { site_->Step(); });
        steps_->start(3000);
        // Polled since this start (a view shows its last archived state
        // before its first poll).
        QStringList unread;
        testsupport::WaitUntil(
            [&] {
                unread.clear();
                for (int i = 0; i < Main().ViewCount(); ++i)
                    if (TFPicCtr* v = View(i); v && v->Blocks[0] && (!v->Blocks[0]->IsValid() || v->Blocks[0]->DataTime < at))
                        unread << v->CtrName;
                return unread.isEmpty();
            },
            90000);
        EXPECT_TRUE(unread.isEmpty()) << unread.join(u' ').toStdString();
    }

    // Watches the start: every look holds together, and nothing goes back
    // from the last look (of this start or the one before).
    void Watch(const char* when, int watchMs = kWatchMs)
    {
        const SunEvents sun = SunRiseSetFor(DateOf(clock_.Now()), ReadSiteSettings(IniFile(home.filePath("Vizirad.ini"))));
        const std::vector<Reading> first = demowatch::Look(Views());
        const TDateTime firstAt = clock_.Now();
        EXPECT_FALSE(first.empty()) << when;
        QStringList bad = demowatch::Inconsistent(first, SunUpAt(clock_.Now(), sun), false) + demowatch::Between(last_, first);
        testsupport::WaitUntil([] { return false; }, watchMs);
        const std::vector<Reading> second = demowatch::Look(Views());
        bad += demowatch::Inconsistent(second, SunUpAt(clock_.Now(), sun)) + demowatch::Between(first, second)
               + demowatch::DrainsBetween(first, second) + demowatch::StripsWithoutFlow(Views(), second)
               + demowatch::LevelsBetween(first, second, (clock_.Now() - firstAt) * kMinsPerDay);
        bad.removeDuplicates();
        EXPECT_TRUE(bad.isEmpty()) << when << ":\n" << bad.join(u'\n').toStdString();
        last_ = second;
    }

    void TearDown() override
    {
        steps_.reset();
        program.reset();
        site_.reset();
        if (sim_)
            sim_->stop();
        ProgramRun::TearDown();
    }

    testsupport::RunningClock clock_{0};
    ScopedClock installed_{clock_};
    std::unique_ptr<ctlsim::Simulator> sim_;
    std::unique_ptr<DemoSite> site_;
    std::unique_ptr<QTimer> steps_;
    std::vector<Reading> last_;
};

TEST_F(DemoDay, NightSunriseAndNoonHoldTogether)
{
    const TDateTime day = EncodeDate(2026, 3, 20);
    Start(day + 1.5 / 24);
    Watch("night", kFirstWatchMs);
    const std::optional<double> night = OutsideAir(last_);

    // Sunrise at the program's site, as its settings place it.
    const SunEvents sun = SunRiseSetFor(day, ReadSiteSettings(IniFile(home.filePath("Vizirad.ini"))));
    ASSERT_TRUE(sun.Rise && sun.Set);
    const double rise = *sun.Rise - std::floor(*sun.Rise);
    const double set = *sun.Set - std::floor(*sun.Set);
    ASSERT_GT(rise, 3.0 / 24);
    Start(day + rise - 1.0 / 1440);
    Watch("sunrise");

    Start(day + (rise + set) / 2);
    Watch("noon");
    // The day warms the air outside.
    const std::optional<double> noon = OutsideAir(last_);
    ASSERT_TRUE(night && noon);
    EXPECT_GE(*noon, *night + 2) << "outside at night " << *night << ", at noon " << *noon;
}

} // namespace
} // namespace vz
