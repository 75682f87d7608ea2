// Computed rows of the 852U state image.
#include "vizirad/views/climate/climview_852u.h"

#include "vizirad/core/climate_math.h"

#include <gtest/gtest.h>

#include <map>

namespace vz {
namespace {

// Checks two kinds of 852U figures: values worked out from single words of a state image, and
// statistics gathered from a day's records. For the first, Words turns a map into the offset
// lookup handed to Computed852UValue, with 0 for an offset the map lacks. For the second, Rec
// builds records with the same readings in each zone, and Daily852U takes them through Add. Finish
// follows the last Add, and the averages, sums and image are read after it.
ZoneWord Words(std::map<int32_t, int32_t> words)
{
    // The lambda keeps its own copy of the map, so the lookup still works once the parameter of
    // Words is gone.
    return [words](int32_t offset) {
        const auto it = words.find(offset);
        return it == words.end() ? 0 : it->second;
    };
}

TEST(Climview852U, LightRows)
{
    struct Case {
        int32_t tag;
        int32_t word;
        int32_t value;
    };
    // The word has to be exactly 10: both 9 and 11 give 0. Tag 3 takes it from k852ULight50, tag 4
    // from k852ULight100.
    const Case cases[] = {{3, 9, 0}, {3, 10, 10}, {3, 11, 0}, {4, 10, 10}, {4, 0, 0}};
    for (const Case& c : cases) {
        // Starts at -1 so that a call returning true without setting v can't pass where 0 is
        // expected.
        int32_t v = -1;
        const int32_t at = c.tag == 3 ? k852ULight50 : k852ULight100;
        ASSERT_TRUE(Computed852UValue(c.tag, Words({{at, c.word}}), {}, v));
        EXPECT_EQ(v, c.value) << c.tag << " " << c.word;
    }
}

TEST(Climview852U, OtherTagsReadTheImage)
{
    // The 7 must survive both calls: for a tag that isn't computed the result is false and the
    // output stays untouched.
    int32_t v = 7;
    EXPECT_FALSE(Computed852UValue(0, Words({}), {}, v));
    EXPECT_FALSE(Computed852UValue(5, Words({}), {}, v));
    EXPECT_EQ(v, 7);
}

TEST(Climview852U, Co2Consumption)
{
    struct Case {
        const char* name;
        std::map<int32_t, int32_t> words;
        Settings852U settings;
        int32_t value;
    };
    // With zero settings 100 x 0.37632 = 37.632 is expected as 38, so the fraction isn't simply
    // cut off. In the last case the factor 200 is the duct's 900 less the house's 700.
    const Case cases[] = {
        {"no target", {{k852UCo2Target, 0}, {k852UAhuSpeed, 100}}, {0, 10, 100}, 0},
        // Fan count 0 and area 0 count as 1; duct not above the house: T = 1.
        {"zero settings", {{k852UCo2Target, 800}, {k852UAhuSpeed, 100}, {k852UCo2Duct, 500},
                           {k852UCo2House, 600}}, {0, 0, 0}, 38},
        // 50 x 0.37632 x 110 x 200 / 25000 = 16.55...
        {"duct above house", {{k852UCo2Target, 800}, {k852UAhuSpeed, 50}, {k852UCo2Duct, 900},
                              {k852UCo2House, 700}}, {0, 110, 25000}, 17},
    };
    for (const Case& c : cases) {
        int32_t v = -1;
        ASSERT_TRUE(Computed852UValue(2, Words(c.words), c.settings, v)) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
}

TEST(Climview852U, Transpiration)
{
    const std::map<int32_t, int32_t> words = {{k852UAirTemp, 2400}, {k852UAirHumidity, 8000},
                                              {k852UAhuOutTemp, 1800}, {k852UDuctHumidity, 6000},
                                              {k852UAhuSpeed, 60}};
    int32_t v = 0;
    ASSERT_TRUE(Computed852UValue(1, Words(words), {250, 0, 0}, v));
    // Whole-number arithmetic: 60 x 250 = 15000, / 100 = 150.
    const int32_t f = 60 * 250 / 100;
    EXPECT_EQ(v, (AbsHumidityPoly(2400, 8000) - AbsHumidityPoly(1800, 6000)) * f);
    // Rules out a match of 0 with 0, which would also pass if both humidities came out equal.
    EXPECT_NE(v, 0);
    // Without air-handling power nothing is transpired.
    ASSERT_TRUE(Computed852UValue(1, Words(words), {0, 0, 0}, v));
    EXPECT_EQ(v, 0);
}

} // namespace
} // namespace vz

namespace vz {
namespace {

Daily852URecord Rec(bool day, int hour, double sun, int zones, double signal1, double co2 = 0,
                    double l50 = 0, double l100 = 0, double trans = 0)
{
    Daily852URecord r;
    r.Day = day;
    r.Hour = hour;
    r.Sun = sun;
    r.Signals.resize(size_t(zones));
    r.Extra.resize(size_t(zones));
    for (int z = 0; z < zones; ++z) {
        r.Signals[size_t(z)][0] = signal1;
        // co2 is stored twice: here it feeds the day average of signal 9, while the copy in Extra
        // stands with the other per-zone extras.
        r.Signals[size_t(z)][8] = co2; // signal 9 is state row 67
        r.Extra[size_t(z)] = {trans, co2, l50, l100};
    }
    return r;
}

TEST(Climview852UDaily, SumsAveragesAndMaxima)
{
    Daily852U d(2);
    d.Add(Rec(false, 4, 700, 2, 5, 0, 10, 0, 0.111));
    d.Add(Rec(true, 11, 300, 2, 15, 6, 10, 10, 0.111)); // full light: half light not counted
    d.Add(Rec(true, 14, 400, 2, 0, 6, 10, 0, 0.111));
    d.Finish();
    EXPECT_EQ(d.Count(), 3);
    EXPECT_EQ(d.DayCount(), 2);
    // The 700 belongs to a night record and is left out, so the 400 of 14 h wins.
    EXPECT_EQ(d.SunMax(), 400);
    // The third record's 0 counts as a reading: (5 + 15 + 0) / 3 here, and (15 + 0) / 2 for the
    // daytime.
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, k852UDayAverage), 20 / 3.0);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, k852UDaytimeAverage), 7.5);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, k852UNightAverage), 5);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, k852UDaytimeMax), 15);
    EXPECT_DOUBLE_EQ(d.Stat(1, 1, k852UNightMax), 5);
    EXPECT_DOUBLE_EQ(d.Sum(2, k852ULight50Minutes), 20);
    EXPECT_DOUBLE_EQ(d.Sum(2, k852ULight100Minutes), 10);
    EXPECT_DOUBLE_EQ(d.Sum(2, k852UDosingCount), 2);
    // Rounded to 2 decimals on every step: 0.11, 0.22, 0.33.
    EXPECT_DOUBLE_EQ(d.Sum(1, k852UTranspiration), 0.33);
    // 2 dosing records / 60 x day average of signal 9 (4).
    EXPECT_DOUBLE_EQ(d.Sum(1, k852UCo2Consumption), 0.13);
}

TEST(Climview852UDaily, MorningOnlyAndNoDaytime)
{
    Daily852U morning(1);
    morning.Add(Rec(true, 9, 800, 1, 3));
    morning.Finish();
    // 800 is a daytime value, but 9 h is too early for the sun maximum.
    EXPECT_EQ(morning.SunMax(), 0);
    Daily852U night(1);
    night.Add(Rec(false, 1, 0, 1, 3));
    night.Finish();
    // Without a daytime record there is nothing to divide by, and the average stays 0.
    EXPECT_DOUBLE_EQ(night.Stat(1, 1, k852UDaytimeAverage), 0);
    EXPECT_DOUBLE_EQ(night.Stat(1, 1, k852UDaytimeMax), 0);
    EXPECT_DOUBLE_EQ(night.Stat(1, 1, k852UNightMax), 3);
}

TEST(Climview852UDaily, ImageOfEightZones)
{
    Daily852U d(8);
    // 0x0102 is 258: its low byte 2 is expected at offset 4 and its high byte 1 at offset 5.
    d.Add(Rec(true, 13, 0x0102, 8, 7, 3, 0, 0, 1));
    d.Finish();
    const auto image = d.Image();
    ASSERT_EQ(image.size(), size_t(k852UDailySize));
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(image[2], 1);
    EXPECT_EQ(image[4], 2);
    EXPECT_EQ(image[5], 1);
    // A zone's statistics take 440 bytes from offset 40 on, so this reads at 40 + 1320 + 24 =
    // 1384. Four zones end exactly at 1800, where the sums begin.
    EXPECT_DOUBLE_EQ(Daily852UImageDouble(image, 40 + 440 * 3 + 8 * 3), 7); // zone 4 max
    // The sums take 40 bytes a zone: zone 8 starts at 2080, and its fifth double, at 2112, ends at
    // 2120, where the zero tail begins.
    EXPECT_DOUBLE_EQ(Daily852UImageDouble(image, 1800 + 40 * 7), 1);       // zone 8 transpiration
    EXPECT_DOUBLE_EQ(Daily852UImageDouble(image, 1800 + 40 * 7 + 32), 1);  // dosing count
    // Signal statistics stop before the sums; the tail stays zero.
    EXPECT_LE(40 + 440 * 4, 1800);
    for (size_t i = 2120; i < image.size(); ++i)
        EXPECT_EQ(image[i], 0) << i;
    EXPECT_DOUBLE_EQ(Daily852UImageDouble(image, 2124), 0);
}

} // namespace
} // namespace vz
