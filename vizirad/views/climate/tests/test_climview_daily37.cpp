// Daily climate statistics of the 37 controller.
#include "vizirad/views/climate/climview_daily37.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

// Checks how a day's records of the 37 controller become averages, extremes and a byte image, and
// when that daily work falls due. Record puts one reading into one zone and signal; Daily37
// collects such records through Add, and Finish comes before the results are read. Stat reads them
// directly, while Daily37ImageStat finds the same figures in the bytes that Image returns. The
// last two tests need no records: they map display rows to statistics and work out the catch-up
// times.
Daily37Record Record(bool day, int hour, double sun, double value, int zone = 1, int signal = 1)
{
    Daily37Record r;
    r.Day = day;
    r.Hour = hour;
    r.Sun = sun;
    // Whole days plus a fraction: 14 h gives 45000 + 0.5833, which lets the time of an extreme be
    // told from the others.
    r.Time = 45000 + hour / 24.0;
    // Zones and signals count from 1 for the caller and from 0 in Values.
    r.Values[size_t(zone - 1)][size_t(signal - 1)] = value;
    return r;
}

TEST(ClimviewDaily37, CountsAveragesAndExtremes)
{
    Daily37 d(2);
    d.Add(Record(false, 3, 900, 10));
    d.Add(Record(true, 10, 500, 20));
    d.Add(Record(true, 14, 300, 30));
    d.Add(Record(true, 15, 250, 0)); // zero: counted in sums, never an extreme
    d.Add(Record(false, 22, 999, 14));
    d.Finish();
    EXPECT_EQ(d.Count(), 5);
    EXPECT_EQ(d.DayCount(), 3);
    // Only daytime records after 12:59 count for the sun.
    EXPECT_EQ(d.SunMax(), 300);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatAll), (10 + 20 + 30 + 0 + 14) / 5.0);
    // The zero reading stays in the divisor: (20 + 30 + 0) / 3. The night average is (10 + 14) /
    // 2.
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatDay), 50 / 3.0);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatNight), 12);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatDayMax), 30);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatDayMaxTime), 45000 + 14 / 24.0);
    // 20 and not 0, because the zero reading of 15 h is skipped for extremes.
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatDayMin), 20);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatNightMax), 14);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatNightMin), 10);
    // A signal without readings keeps zero extremes and times.
    EXPECT_DOUBLE_EQ(d.Stat(2, 3, kStatDayMax), 0);
    EXPECT_DOUBLE_EQ(d.Stat(2, 3, kStatDayMin), 0);
    EXPECT_DOUBLE_EQ(d.Stat(2, 3, kStatDayMinTime), 0);
    // Zones beyond the view's are not kept.
    EXPECT_DOUBLE_EQ(d.Stat(3, 1, kStatAll), 0);
}

TEST(ClimviewDaily37, AllNightOrAllDayKeepsTheOtherAverageZero)
{
    Daily37 d(1);
    d.Add(Record(false, 2, 0, 8));
    d.Add(Record(false, 3, 0, 12));
    d.Finish();
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatNight), 10);
    // There are no daytime records to divide by, so the average is 0.
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, kStatDay), 0);
    EXPECT_EQ(d.SunMax(), 0);
}

TEST(ClimviewDaily37, ImageLayout)
{
    Daily37 d(4);
    // 0x0102 is stored high byte first, 1 at offset 4 and 2 at offset 5. The negative reading
    // shows that a value below 0 still counts as an extreme.
    d.Add(Record(true, 13, 0x0102, -3.5, 4, 7));
    d.Finish();
    const auto image = d.Image();
    ASSERT_EQ(image.size(), size_t(kDaily37ImageSize));
    EXPECT_EQ(image[0], 0);
    EXPECT_EQ(image[1], 1);
    EXPECT_EQ(image[3], 1);
    EXPECT_EQ(image[4], 1);
    EXPECT_EQ(image[5], 2);
    // A statistic takes 8 bytes, a signal 11 x 8 = 88 and a zone 7 x 88 = 616, so the block of
    // zone 4, signal 7 starts at 8 + 1848 + 528 = 2384.
    EXPECT_DOUBLE_EQ(Daily37ImageStat(image, 4, 7, kStatDayMin), -3.5);
    EXPECT_DOUBLE_EQ(Daily37ImageStat(image, 4, 7, kStatAll), -3.5);
    // The last statistic ends inside the image.
    EXPECT_LE(8 + 616 * 3 + 88 * 6 + 8 * 11, kDaily37ImageSize);
    EXPECT_DOUBLE_EQ(Daily37ImageStat(image, 5, 1, kStatAll), 0);
    // A span of 100 bytes ends long before 2384; the reader answers 0 instead of reading past it.
    EXPECT_DOUBLE_EQ(Daily37ImageStat(std::span<const uint8_t>(image).first(100), 4, 7,
                                      kStatAll),
                     0);
}

TEST(ClimviewDaily37, RowsOfTheBlock)
{
    struct Case {
        int32_t row;
        bool ok;
        int signal;
        Daily37Stat stat;
    };
    // Rows 5 to 81 hold 7 signals of 11 statistics. Row 16 is 11 rows past the first, so it opens
    // signal 2; row 81 is 76 past it, which is signal 7 and its last statistic.
    const Case cases[] = {
        {4, false, 0, kStatAll},      {5, true, 1, kStatAll},
        {15, true, 1, kStatNightMinTime}, {16, true, 2, kStatAll},
        {81, true, 7, kStatNightMinTime}, {82, false, 0, kStatAll},
    };
    for (const Case& c : cases) {
        int signal = 0;
        Daily37Stat stat = kStatAll;
        EXPECT_EQ(Daily37Row(c.row, signal, stat), c.ok) << c.row;
        if (c.ok) {
            EXPECT_EQ(signal, c.signal) << c.row;
            EXPECT_EQ(stat, c.stat) << c.row;
        }
    }
}

TEST(ClimviewDaily37, CatchUpTimes)
{
    const TDateTime today = EncodeDate(2026, 3, 10);
    struct Case {
        TDateTime now;
        TDateTime last;
        bool live;
        bool due;
    };
    // A last time of 0 stands for no update so far. The update falls due from 01:00 on, that hour
    // included, unless one was already made the same day.
    const Case cases[] = {
        {today + 0.5 / 24, 0, true, false},       // 00:30
        {today + 1.0 / 24, 0, true, true},        // 01:00
        {today + 1.0 / 24, today + 0.2, true, false}, // already today
        {today + 0.9, today - 0.5, true, true},
        {today + 0.9, 0, false, false},           // archive views never
    };
    for (const Case& c : cases)
        EXPECT_EQ(Daily37UpdateDue(c.now, c.last, c.live), c.due) << c.now;
    // With no earlier day to go on from, the catch-up starts at 1 January of the current year.
    EXPECT_DOUBLE_EQ(Daily37FirstDay(0, today + 0.3), EncodeDate(2026, 1, 1));
    // The time of day is dropped before stepping on: today - 3 + 0.99 still means the day today -
    // 3, so the next one is today - 2.
    EXPECT_DOUBLE_EQ(Daily37FirstDay(today - 3 + 0.99, today), today - 2);
}

} // namespace
} // namespace vz
