// The demonstration's drains as an operator sees them beside the mixer that
// supplies them: the program polls the site's 714 mixer, its drain 736
// (valves 3 and 4, the mixer's zone 2) and its measuring drain (valve 5,
// zone 3). Each drain point shows the irrigation the mixer's controller
// holds for its valve, with the mixer's own zone means, and a drain of
// 20 to 40 % of it; before the valve's first cycle of the day it shows
// no irrigation and no drain yet.
#include "vizirad/app/demo_site.h"
#include "tools/ctlsim/families.h"
#include "vizirad/app/tests/demo_drains.h"
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/views/plant/mixer_views.h"

#include <map>

namespace vz {
namespace {

using testsupport::DrainPoint;
using testsupport::GridRow;
using testsupport::ShownNumber;

// The points as shown and recorded, for a failure's message.
std::string Described(const std::vector<DrainPoint>& points)
{
    std::string out;
    for (const DrainPoint& p : points)
        out += p.name + ": valve " + std::to_string(p.valve) + " of " + std::to_string(p.supplier) + ", time \""
               + p.time.toStdString() + "\" (recorded \"" + p.recordTime.toStdString() + "\"), "
               + std::to_string(p.litres) + " l (" + std::to_string(p.recordLitres) + "), "
               + std::to_string(p.irrigatedMl) + " ml a plant, drained " + std::to_string(p.drainedMl) + " ml, EC "
               + std::to_string(p.ec) + " (" + std::to_string(p.recordEc) + "), pH " + std::to_string(p.ph) + " ("
               + std::to_string(p.recordPh) + "), " + p.percentRow.toStdString() + " \"" + p.percent.toStdString()
               + "\"\n";
    return out;
}

class DemoDrains : public testsupport::ProgramRun {
protected:
    // The site with its 714 mixer and the two drains it supplies listed, the
    // program polling them.
    void StartDrains(DemoSite& site)
    {
        QString why;
        ASSERT_TRUE(site.Build(&why)) << why.toStdString();
        for (int i = 0; i < site.Count(); ++i) {
            const QLatin1String name(kViewFamilies[i].name);
            if (name == QLatin1String("mixer714") || name == QLatin1String("drain736")
                || name == QLatin1String("meridane"))
                listed.push_back({site.File(i), site.Address(i)});
        }
        ASSERT_EQ(listed.size(), 3u);
        Start();
        ASSERT_EQ(Main().ViewCount(), 3);
        for (int i = 0; i < 3; ++i) {
            if (auto* m = dynamic_cast<TFMixerBase*>(View(i)))
                mixer = m;
            else if (dynamic_cast<TFDrainBase*>(View(i)))
                drains.push_back(View(i));
        }
        ASSERT_TRUE(mixer);
        ASSERT_EQ(drains.size(), 2u);
        // The mixer's plan, by which the drains count their plants.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return mixer->PlanBlock->IsValid(); }, testsupport::CaseLeftMs()));
    }

    // The operator brings a view forward to read its tables: a view out of
    // sight fills them only when it comes into sight.
    static void LookAt(TFPicCtr& view)
    {
        WindowStack::Instance().Raise(&view);
        testsupport::WaitUntil([&] { return WindowStack::Instance().InSight(&view); });
    }

    std::vector<DrainPoint> Points()
    {
        std::vector<DrainPoint> all;
        for (TFPicCtr* d : drains) {
            LookAt(*d);
            for (const DrainPoint& p : testsupport::DrainPoints(*d, sim))
                all.push_back(p);
        }
        return all;
    }

    // Polls the drains, as their timers do, until every point shows the
    // irrigation its valve's record holds (a drain takes the record fetched
    // after one poll at the next).
    bool PollUntilShown(std::vector<DrainPoint>* points)
    {
        return testsupport::WaitUntil(
            [&] {
                for (TFPicCtr* d : drains)
                    d->ValueTimerTimer();
                testsupport::WaitUntil([] { return false; }, 1000);
                *points = Points();
                if (points->size() != 3)
                    return false;
                for (const DrainPoint& p : *points)
                    if (!p.recorded || p.time != p.recordTime || std::abs(p.litres - p.recordLitres) > 10
                        || std::abs(p.ec - p.recordEc) > 0.005)
                        return false;
                return true;
            },
            testsupport::CaseLeftMs());
    }

    // The mixer view's current irrigation archive of zone `z`, row `caption`.
    QString ZoneArchive(int z, const char* caption)
    {
        LookAt(*mixer);
        GridModel& hot = *mixer->HotArchiveModel;
        const int r = GridRow(hot, QString::fromUtf8(caption));
        return r > 0 ? hot.Text(z + 1, r).trimmed() : QString();
    }

    TFMixerBase* mixer = nullptr;
    std::vector<TFPicCtr*> drains;
};

// A point that has had some cycles: its irrigation that of its valve in
// the mixer's record, per plant by the mixer's plan, and a drain of 20 to
// 40 % of it.
void ExpectIrrigatedAndDrained(const DrainPoint& p, int plants)
{
    SCOPED_TRACE(p.name + " valve " + std::to_string(p.valve));
    EXPECT_GT(p.recordSeconds, 0);
    EXPECT_EQ(p.time, p.recordTime);
    EXPECT_NEAR(p.litres, p.recordLitres, 10);
    ASSERT_GT(plants, 0);
    EXPECT_NEAR(p.irrigatedMl, p.recordLitres * 1000 / plants, 1);
    EXPECT_NEAR(p.ec, p.recordEc, 0.005);
    EXPECT_NEAR(p.ph, p.recordPh, 0.005);
    EXPECT_GT(p.drainedMl, 0);
    const double percent = ShownNumber(p.percent);
    EXPECT_GE(percent, 20) << p.percent.toStdString();
    EXPECT_LE(percent, 40) << p.percent.toStdString();
}

// At 10:00:30 the mixer has irrigated each zone four times since 06:00; by
// 10:16:30 a fifth time, and the drains have collected its drain too; the
// next day begins with nothing irrigated and nothing drained.
TEST_F(DemoDrains, FollowTheirValvesIrrigationThroughTheDay)
{
    FixedClock clock(Clock::Date() + (10 * 60 + 0.5) / 1440);
    ScopedClock use(clock);
    DemoSite site(sim);
    StartDrains(site);
    // The first poll of a start during the day goes on from today's state
    // as the program kept it: the measuring drain's day so far.
    for (TFPicCtr* d : drains)
        if (d->TypeName == QStringLiteral("Mrdn294")) {
            std::vector<DrainPoint> first;
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] {
                    first = testsupport::DrainPoints(*d, sim);
                    return !first.empty() && first[0].recorded && !first[0].percent.isEmpty();
                },
                testsupport::CaseLeftMs()));
            for (const DrainPoint& p : first) {
                SCOPED_TRACE(Described({p}));
                EXPECT_NEAR(p.irrigatedMl, p.recordLitres * 1000 / mixer->PlanBlock->ValvePlants(p.valve), 1);
                EXPECT_GE(ShownNumber(p.percent), 20) << p.percent.toStdString();
                EXPECT_LE(ShownNumber(p.percent), 40) << p.percent.toStdString();
            }
        }
    std::vector<DrainPoint> points;
    ASSERT_TRUE(PollUntilShown(&points)) << Described(points);
    // The mixer view's archive of the valves' zones says the same.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return mixer->HotArchiveBlock->IsValid(); }, testsupport::CaseLeftMs()));
    std::map<int, double> drained;
    for (const DrainPoint& p : points) {
        ExpectIrrigatedAndDrained(p, mixer->PlanBlock->ValvePlants(p.valve));
        const int zone = mixer->PlanBlock->ValveZone(p.valve);
        EXPECT_EQ(p.time, ZoneArchive(zone, "Время полива")) << p.name;
        EXPECT_EQ(p.time, QStringLiteral("00:13")) << p.name; // four cycles of 195 s
        EXPECT_NEAR(p.ec, ShownNumber(ZoneArchive(zone, "Среднее ЕС раствора")), 0.005) << p.name;
        EXPECT_NEAR(p.ph, ShownNumber(ZoneArchive(zone, "Среднее рН раствора")), 0.005) << p.name;
        drained[p.valve] = p.drainedMl;
    }
    EXPECT_EQ(drained.size(), 3u);

    clock.Set(Clock::Date() + (10 * 60 + 16.5) / 1440);
    site.Step();
    ASSERT_TRUE(PollUntilShown(&points)) << Described(points);
    for (const DrainPoint& p : points) {
        ExpectIrrigatedAndDrained(p, mixer->PlanBlock->ValvePlants(p.valve));
        EXPECT_EQ(p.time, QStringLiteral("00:16")) << p.name;
        EXPECT_GT(p.drainedMl, drained[p.valve]) << p.name;
    }

    // Past midnight the day begins afresh: the valves have not irrigated
    // yet, and the drains have counted nothing of the new day.
    clock.Set(Clock::Date() + 1 + 0.5 / 1440);
    site.Step();
    ASSERT_TRUE(PollUntilShown(&points)) << Described(points);
    for (const DrainPoint& p : points) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.recordSeconds, 0);
        EXPECT_EQ(p.time, QStringLiteral("00:00"));
        EXPECT_EQ(p.irrigatedMl, 0);
        EXPECT_EQ(p.drainedMl, 0);
    }
}

// Started at 06:01 the site's tasks began at 06:00 (none at night), zone 2
// irrigating first at 06:05 and zone 3 at 06:10: the drains show no
// irrigation and no drain yet (the 736 no drain percentage, the measuring
// view 0). By 06:15 the first cycles have drained.
TEST_F(DemoDrains, ShowNoIrrigationBeforeTheirValvesFirstCycle)
{
    FixedClock clock(Clock::Date() + (6 * 60 + 1.0) / 1440);
    ScopedClock use(clock);
    DemoSite site(sim);
    StartDrains(site);
    std::vector<DrainPoint> points;
    ASSERT_TRUE(PollUntilShown(&points)) << Described(points);
    for (const DrainPoint& p : points) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.recordSeconds, 0);
        EXPECT_EQ(p.time, QStringLiteral("00:00"));
        EXPECT_EQ(p.irrigatedMl, 0);
        EXPECT_EQ(p.drainedMl, 0);
        // A share of nothing: the 736 shows it has none, the measuring view 0.
        EXPECT_EQ(p.percent.section(u' ', 0, 0), p.type == QStringLiteral("Drain") ? Msg(51) : QStringLiteral("0"));
    }

    clock.Set(Clock::Date() + (6 * 60 + 15.0) / 1440);
    site.Step();
    ASSERT_TRUE(PollUntilShown(&points)) << Described(points);
    for (const DrainPoint& p : points)
        ExpectIrrigatedAndDrained(p, mixer->PlanBlock->ValvePlants(p.valve));
}

} // namespace
} // namespace vz
