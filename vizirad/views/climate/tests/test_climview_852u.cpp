// Computed rows of the 852U state image.
#include "vizirad/views/climate/climview_852u.h"

#include "vizirad/core/climate_math.h"

#include <gtest/gtest.h>

#include <map>

namespace vz {
namespace {

ZoneWord Words(std::map<int32_t, int32_t> words)
{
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
    const Case cases[] = {{3, 9, 0}, {3, 10, 10}, {3, 11, 0}, {4, 10, 10}, {4, 0, 0}};
    for (const Case& c : cases) {
        int32_t v = -1;
        const int32_t at = c.tag == 3 ? k852ULight50 : k852ULight100;
        ASSERT_TRUE(Computed852UValue(c.tag, Words({{at, c.word}}), {}, v));
        EXPECT_EQ(v, c.value) << c.tag << " " << c.word;
    }
}

TEST(Climview852U, OtherTagsReadTheImage)
{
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
    const int32_t f = 60 * 250 / 100;
    EXPECT_EQ(v, (AbsHumidityPoly(2400, 8000) - AbsHumidityPoly(1800, 6000)) * f);
    EXPECT_NE(v, 0);
    // Without air-handling power nothing is transpired.
    ASSERT_TRUE(Computed852UValue(1, Words(words), {0, 0, 0}, v));
    EXPECT_EQ(v, 0);
}

} // namespace
} // namespace vz
