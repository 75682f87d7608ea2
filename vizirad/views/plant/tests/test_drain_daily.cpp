// The daily PC archive of the drain views: which state record stands for
// a day, days without records, and one run per calendar day.
#include "vizirad/views/plant/drain_meridane.h"

#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/drain_views.h"
#include "vizirad/views/plant/mixer_blocks.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace vz {
namespace {

// State archives of invented days: a record's row 1 holds its number.
class DayArchives : public RecordingServices {
public:
    // Both pointers are compared by address and owned by the view. They stay null until the
    // fixture's SetUp has made the view, so until then no load succeeds and no save is noted.
    TBlock* state = nullptr;
    TBlock* pc = nullptr;
    std::map<int, int> recordsOfDay; // day of the year -> record count
    std::vector<std::pair<TDateTime, double>> saved;

    // Stands in for the archive by writing the record straight into the block passed in, so
    // loading into the live state block overwrites it. False means a day without records, and this
    // code then leaves the block's image, time and validity alone.
    bool LoadArchived(TBlock& block, int mode, TDateTime date) override
    {
        RecordingServices::LoadArchived(block, mode, date);
        if (&block != state)
            return false;
        // The key drops the year: 2 January of any year is 2.
        const auto found = recordsOfDay.find(DayOfTheYear(date));
        if (found == recordsOfDay.end())
            return false;
        block.ArchiveRecCount = found->second;
        // A seek takes the record the caller set in ArchiveSeek, counted from 1; any other mode
        // gives the day's last record. The count is stored in both cases, so a caller can load
        // once to learn it and then seek.
        const int rec = mode == kArchiveSeek ? block.ArchiveSeek : found->second;
        // Row 1 (thousandths, low byte first at 80): the record number.
        const int raw = rec * 1000;
        // Record 24 is stored as 24000, 0x5DC0: 0xC0 at 80 and 0x5D at 81. Two bytes hold record
        // numbers up to 65.
        block.Image()[80] = uint8_t(raw);
        block.Image()[81] = uint8_t(raw >> 8);
        // Record 24 falls at 0.96 of the day, so DateOf still gives that day; from record 25 on
        // the stamp would pass midnight.
        block.DataTime = DateOf(date) + rec / 25.0;
        block.SetValid(true);
        return true;
    }
    void SaveToArchive(TBlock& block) override
    {
        RecordingServices::SaveToArchive(block);
        if (&block != pc)
            return;
        QString t;
        // Time and value are copied at the moment of saving, because the one archive block is
        // filled anew for the next day.
        saved.emplace_back(block.DataTime, block.Value(kModeFormat, 1, 1, t));
    }
};

class DrainDaily : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetViewClasses();
        RegisterDrainViews();
        SetMixerHost(&host);
        TControllerId id;
        id.Type = 125;
        auto made = CreateView(id, QStringLiteral("Меридиан"), false);
        view.reset(dynamic_cast<TFMeridane*>(made.release()));
        ASSERT_TRUE(view);
        // Set only now, since the blocks belong to the view just made.
        services.state = view->Blocks[0];
        services.pc = view->PCArchiveBlock;
    }
    void TearDown() override
    {
        // The view goes while its mixer host and view class are still registered.
        view.reset();
        SetMixerHost(nullptr);
        ResetViewClasses();
        ResetSharedTables();
        qputenv("VIZIRAD_HOME", oldHome);
    }

    QTemporaryDir home;
    QByteArray oldHome;
    MemoryMixerHost host;
    DayArchives services;
    ScopedServices scopedServices{services};
    // Noon on 5 January leaves days 1 to 4 as finished days to fill.
    FixedClock clock{EncodeDateTime(2031, 1, 5, 12, 0, 0)};
    ScopedClock scopedClock{clock};
    std::unique_ptr<TFMeridane> view;
};

TEST_F(DrainDaily, BuildDayTakesTheRecordAtTwentyThreeTwentyFourths)
{
    auto* pc = static_cast<TDrArxPC*>(view->PCArchiveBlock);
    struct Case {
        int records;
        int taken;
    };
    // The expected records fit 1 + records x 23 / 24, rounded down: 48 gives 46 + 1 = 47, and 10
    // gives 9 + 1 = 10.
    const Case cases[] = {{24, 24}, {1, 1}, {48, 47}, {10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        services.recordsOfDay = {{2, c.records}};
        ASSERT_TRUE(pc->BuildDay(EncodeDate(2031, 1, 2)));
        QString t;
        EXPECT_DOUBLE_EQ(pc->Value(kModeFormat, 1, 1, t), c.taken);
        EXPECT_TRUE(pc->IsValid());
    }
    EXPECT_FALSE(pc->BuildDay(EncodeDate(2031, 1, 3)));
}

TEST_F(DrainDaily, MissingDaysAreFilledOncePerDay)
{
    auto* pc = static_cast<TDrArxPC*>(view->PCArchiveBlock);
    // Day 5 has records but is today, so it must not be saved; days 1 and 4 have none.
    services.recordsOfDay = {{2, 24}, {3, 1}, {5, 4}};
    pc->UpdateDaily(clock.Now());
    // 1 January to yesterday: days 2 and 3 have records, today waits.
    ASSERT_EQ(services.saved.size(), 2u);
    EXPECT_DOUBLE_EQ(services.saved[0].second, 24);
    EXPECT_DOUBLE_EQ(DateOf(services.saved[0].first), EncodeDate(2031, 1, 2));
    EXPECT_DOUBLE_EQ(services.saved[1].second, 1);
    // Once per calendar day.
    pc->UpdateDaily(clock.Now() + 0.1);
    // 0.1 of a day later is 14:24 on the same date, so the second call adds nothing.
    EXPECT_EQ(services.saved.size(), 2u);
    // Row texts come from the state rows.
    QString t;
    pc->Value(kModeFormat, 0, 1, t);
    EXPECT_EQ(t, QStringLiteral("Дренаж с растения за день"));
    pc->Value(kModeFormat, 0, 11, t);
    EXPECT_EQ(t, QStringLiteral("Полив - Количество импульсов водосчетчика"));
    EXPECT_EQ(pc->ParamDef(1)->AccW, 50);
}

TEST_F(DrainDaily, BuildingTheDaysLeavesTheLiveStateAsItWas)
{
    auto* pc = static_cast<TDrArxPC*>(view->PCArchiveBlock);
    TBlock& state = *view->Blocks[0];
    state.SetValid(true);
    state.DataTime = clock.Now();
    state.Image()[80] = 0x34; // row 1: 13.108, as read a moment ago
    state.Image()[81] = 0x33;
    // A copy, as the loader writes into this same image: record 24 would leave 0xC0 0x5D at 80.
    const std::vector<uint8_t> live(state.Image().begin(), state.Image().end());
    // Day 2 has records, day 4 none: neither the record read nor the day
    // missing shows in the live state.
    services.recordsOfDay = {{2, 24}};
    pc->UpdateDaily(clock.Now());
    ASSERT_EQ(services.saved.size(), 1u);
    EXPECT_TRUE(state.IsValid());
    EXPECT_DOUBLE_EQ(state.DataTime, clock.Now());
    EXPECT_TRUE(std::equal(live.begin(), live.end(), state.Image().begin(), state.Image().end()));
}

TEST_F(DrainDaily, ArchiveViewsOfTheMeasuringViewDoNotFill)
{
    view->DataDir = home.path();
    auto* pc = static_cast<TDrArxPC*>(view->PCArchiveBlock);
    services.recordsOfDay = {{2, 24}};
    pc->UpdateDaily(clock.Now());
    // The same day 2 records give one save when DataDir is not set, so the empty list comes from
    // the folder alone.
    EXPECT_TRUE(services.saved.empty());
}

} // namespace
} // namespace vz
