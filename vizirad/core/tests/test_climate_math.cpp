// Climate arithmetic: humidity in hundredths, pipe heat output, trend
// forecast, status lookups, operator list parsing, sunrise and sunset.
#include "vizirad/core/climate_math.h"

#include "platform/ini/ini_file.h"
#include "platform/text/datetime.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

namespace vz {
namespace {

// Decodes the literal's bytes as UTF-8, so the Cyrillic expectations below compare as characters
// and not as bytes.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// ---- Humidity ----

TEST(SaturationTable, RisesWithTemperature)
{
    // The dew point cases below divide by the difference of two neighbouring entries, so an equal
    // pair would leave a zero divisor and a falling pair an ambiguous search. Hence the strict
    // rise.
    EXPECT_EQ(kSaturationTable[kSatTableFirst], 520);
    EXPECT_EQ(kSaturationTable[kSatTableLast], 2910);
    // Stops one short of the last index because the body reads entry k + 1.
    for (int k = kSatTableFirst; k < kSatTableLast; ++k)
        EXPECT_LT(kSaturationTable[k], kSaturationTable[k + 1]) << "at " << k << " °C";
}

TEST(SatHumidity, LinearBetweenEntriesZeroOutside)
{
    // Temperatures are hundredths of a degree. The whole degrees pick the entry, and the remaining
    // hundredths move towards the next one in integer arithmetic that drops the fraction. Zero
    // stands for "no value", which callers have to tell apart before dividing by it.
    const std::pair<int32_t, int32_t> cases[] = {
        {2050, 1783}, // 1732 + 50 × 103 / 100
        {2000, 1732},
        {150, 538},   // 520 + 50 × 37 / 100 = 538.5, truncated
        {100, 520},   // first entry
        {99, 0},      // below the table
        {0, 0},
        {-150, 0},
        {2899, 2908}, // 2726 + 99 × 184 / 100 = 2908.16
        {2900, 0},    // 29.00 °C has no upper neighbour
        {5000, 0},
    };
    for (const auto& [t, expected] : cases)
        EXPECT_EQ(SatHumidity(t), expected) << "T " << t;
}

TEST(Humidity, AbsoluteDeficitAndDewPoint)
{
    // Inputs and the dew point are in hundredths. Both humidity amounts are shares of the
    // saturation value: at 20.00 °C and 80.00 %, 1732 × 8000 / 10000 = 1385.6 gives 1385, and the
    // missing 2000 give 346.4, cut to 346.
    struct Case {
        int32_t t, rh;
        int32_t abs, deficit, dew;
    };
    // The dew point looks up the already truncated absolute humidity in the saturation table and
    // interpolates backwards. In the over-range row, 1818 lies 86 above sat(20) 1732 in a step of
    // 103, so 86 × 100 / 103 = 83 and the result is 2083, above the air temperature.
    const Case cases[] = {
        // d = 1385 between sat(16) 1365 and sat(17) 1450: 20 × 100 / 85 + 1600
        {2000, 8000, 1385, 346, 1623},
        // sat 1783: 1069.8, 713.2; d 1069 just above sat(12) 1067
        {2050, 6000, 1069, 713, 1202},
        {1000, 7650, 719, 221, 584},   // d 719 between sat(5) 680 and sat(6) 726
        {2000, 10000, 1732, 0, 2000},  // saturated: dew point is the temperature
        {2000, 0, 0, 0, 0},            // no humidity: no deficit, dew point off the table
        {500, 5000, 340, 340, 0},      // d 340 below the table's 520
        {2899, 10000, 2908, 0, 2898},  // top edge: d 2908 just under 2910
        {99, 8000, 0, 0, 0},           // temperature below the table
        {2900, 8000, 0, 0, 0},         // temperature at its end
        // over-range humidity: the deficit goes negative and truncates toward zero
        {2000, 10500, 1818, -86, 2083},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.t << " RH " << c.rh);
        EXPECT_EQ(AbsHumidity(c.t, c.rh), c.abs);
        EXPECT_EQ(HumidityDeficit(c.t, c.rh), c.deficit);
        EXPECT_EQ(DewPoint(c.t, c.rh), c.dew);
    }
}

TEST(Humidity, DeficitFromAbsoluteInWholePercent)
{
    // Relative humidity is first cut to a whole percent, so results move in steps of 100. For 2000
    // and 1385, 79.97 % counts as 79 and leaves 2100, where the exact deficit would be near 2003.
    struct Case {
        int32_t t, ah, expected;
    };
    // A zero humidity gives 0, although the formula alone would give a full deficit of 10000.
    // Temperatures without a saturation value also give 0, which keeps the division from meeting a
    // zero divisor.
    const Case cases[] = {
        {2000, 1385, 2100},  // 138500 / 1732 = 79 -> 10000 - 7900
        {2050, 1000, 4400},  // 100000 / 1783 = 56
        {2000, 1732, 0},     // saturated
        {2000, 2000, -1500}, // above saturation
        {0, 1385, 0},        // temperature 0
        {2000, 0, 0},        // humidity 0
        {50, 500, 0},        // below the table: no saturation value
        {2900, 500, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeficitFromAbs(c.t, c.ah), c.expected) << "T " << c.t << " AH " << c.ah;
}

TEST(Humidity, PolynomialInWholeDegreesAndPercent)
{
    // Both inputs lose their hundredths before the polynomial is evaluated, while the result is
    // rounded to nearest: 308.89 becomes 309, not 308. At 99 the humidity is cut to 0 percent, so
    // the whole product is 0.
    struct Case {
        int32_t t, rh, expected;
    };
    // (0.000002 x⁴ + 0.0002 x³ + 0.0095 x² + 0.337 x + 4.9034) × r
    const Case cases[] = {
        {2000, 8000, 1389},  // 17.3634 × 80 = 1389.07
        {2599, 6099, 1390},  // 25 °C, 60 %: 23.17215 × 60 = 1390.33
        {0, 5000, 245},      // 4.9034 × 50 = 245.17
        {-550, 9000, 309},   // -5 °C (truncated toward zero): 3.43215 × 90 = 308.89
        {2900, 10000, 2896}, // not limited to the saturation table
        {2000, 99, 0},       // below one percent
    };
    for (const Case& c : cases)
        EXPECT_EQ(AbsHumidityPoly(c.t, c.rh), c.expected) << "T " << c.t << " RH " << c.rh;
}

TEST(Humidity, ExtremeInputsDoNotOverflow)
{
    // The limits make the intermediate product exceed 32 bits even though the quotient fits again:
    // kMax × 1732 needs 64 bits, but divided by 10000 it is about 372 million.
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(AbsHumidity(2000, kMax), int32_t(int64_t{kMax} * 1732 / 10000));
    // Subtracting kMin from 10000 already passes the 32-bit range, so the widening has to happen
    // before the subtraction and not just before the multiplication.
    EXPECT_EQ(HumidityDeficit(2000, kMin), int32_t((10000 - int64_t{kMin}) * 1732 / 10000));
    // The absolute humidity here is far above the table's last entry of 2910, so no interval holds
    // it and the dew point is 0.
    EXPECT_EQ(DewPoint(2000, kMax), 0);
    EXPECT_EQ(SatHumidity(kMin), 0);
    EXPECT_EQ(SatHumidity(kMax), 0);
    EXPECT_EQ(AbsHumidityPoly(kMax, kMax), kMax); // clamped
}

// ---- Pipe heat output ----

TEST(PipeHeatTable, ShapeAndOrder)
{
    // Interpolation between rows divides by the distance of two diameters, so these must differ
    // and stand in rising order.
    for (int r = 1; r < kPipeRows; ++r)
        EXPECT_LT(kPipeDiameters[r - 1], kPipeDiameters[r]);
    // Output has to grow with the temperature difference in each row; the monotonic check at the
    // top of the range further down relies on it.
    for (int r = 0; r < kPipeRows; ++r) {
        for (int c = 1; c < kPipeColumns; ++c)
            EXPECT_LT(kPipeHeatTable[r][c - 1], kPipeHeatTable[r][c]) << "row " << r << " col " << c;
    }
    // Spot values from the first row, the middle and the far corner, to catch a shifted or
    // transposed table that still rises.
    EXPECT_EQ(kPipeHeatTable[0][0], 3);
    EXPECT_EQ(kPipeHeatTable[3][3], 38);
    EXPECT_EQ(kPipeHeatTable[6][20], 321);
}

TEST(Table2DValue, CornersEdgesInsideAndOutside)
{
    // A length of 1000000 gives the interpolated table value itself.
    constexpr double kUnit = 1000000;
    // Columns stand 5 degrees apart starting at 2, so column k belongs to dT = 2 + 5k. The column
    // is chosen from dT - 2 after rounding to a whole number, but the fraction f uses the
    // unrounded value, which is why f can be slightly negative.
    struct Case {
        const char* what;
        double dT, d;
        double expected;
    };
    // For dT 6.6, 4.6 rounds to 5 and selects column 1 with f = (4.6 - 5) / 5 = -0.08. The value
    // then runs back from 9 along the step to 15, giving 9 - 0.48 = 8.52.
    const Case cases[] = {
        {"corner low dT, small pipe", 2, 33, 3},
        {"corner low dT, large pipe", 2, 57, 6},
        // 101.9: rounded column 20 has no right neighbour, so the last
        // interval 19..20 serves with f = (99.9 - 95) / 5 = 0.98
        {"corner high dT, small pipe", 101.9, 33, 190 + 14 * 0.98},
        {"corner high dT, large pipe", 101.9, 57, 301 + 20 * 0.98},
        {"dT above the table", 150, 57, 301 + 20 * 0.98},
        {"dT 0 reads as 2", 0, 33, 3},
        {"negative dT reads as 2", -5, 33, 3},
        {"D 60 reads as 57", 0, 60, 6},
        {"D 20 reads as 33", 2, 20, 3},
        {"D on a breakpoint", 7, 38, 9},
        {"D between rows", 12, 40, 17},                // t = 0.5 of 16 and 18
        {"dT between columns", 9.5, 33, 12},           // 7.5 rounds to 8: w 1, f 0.5
        {"dT half rounds to even", 4.5, 33, 6},        // 2.5 rounds to 2: w 0, f 0.5
        {"dT rounds up a column", 6.6, 33, 9 - 6 * 0.08}, // 4.6 -> 5: w 1, f -0.08
        {"both between", 19.5, 46.5, 37},              // p (38+30)/2, q (39+41)/2, f 0.5
        {"just below the last interval", 101.4, 33, 190 + 14 * 0.88},
    };
    // The expected values come from separate floating-point expressions, so they are compared
    // within a tolerance instead of bit by bit.
    for (const Case& c : cases)
        EXPECT_NEAR(Table2DValue(c.dT, kUnit, c.d), c.expected, 1e-9) << c.what;
}

TEST(Table2DValue, ScalesWithLengthAndRejectsNonNumbers)
{
    // At dT 12 the 33 mm row holds 15, which is multiplied by the length and divided by 1000000. A
    // zero length therefore gives zero output.
    EXPECT_DOUBLE_EQ(Table2DValue(12, 250, 33), 15 * 250 / 1000000.0);
    EXPECT_DOUBLE_EQ(Table2DValue(12, 0, 33), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN fails ordered comparisons, so limiting the arguments to their range would not stop it
    // from reaching the column index. It has to be tested for separately, in each of the three
    // arguments.
    EXPECT_EQ(Table2DValue(nan, 100, 33), 0);
    EXPECT_EQ(Table2DValue(20, nan, 33), 0);
    EXPECT_EQ(Table2DValue(20, 100, nan), 0);
    // Infinity is rejected as well, unlike the finite 150 above, which is limited to the top of
    // the range.
    EXPECT_EQ(Table2DValue(inf, 100, 33), 0);
}

TEST(Table2DValue, TopOfTheRangeStaysBelowTheLastColumn)
{
    // From 101.5 degrees on the rounded column would be the last one; the
    // value keeps rising towards that column instead of leaving the table.
    for (double d : {33.0, 44.0, 57.0}) {
        SCOPED_TRACE(testing::Message() << "D " << d);
        const double last = Table2DValue(102, 1000000, d); // clamped to 101.9
        // The samples all lie in the interval between columns 19 and 20. Going from 101.4 to 101.5
        // crosses the point where 99.5 rounds to 100 and the column would become 20, so a jump in
        // either direction would show there.
        double previous = Table2DValue(99.5, 1000000, d);
        for (double dT : {100.0, 101.0, 101.4, 101.5, 101.6, 101.9}) {
            const double v = Table2DValue(dT, 1000000, d);
            EXPECT_GE(v, previous) << "dT " << dT;
            EXPECT_LE(v, last) << "dT " << dT;
            // Each sample becomes the lower bound for the next, which checks the rise along the
            // whole row and not just against the start.
            previous = v;
        }
    }
}

// ---- Trend forecast ----

class TrendForecastTest : public ::testing::Test {
protected:
    // Histories live outside the fixture and are keyed by address. The next test's members may get
    // the same addresses, so leftovers would look like its own past readings.
    void SetUp() override { ResetTrends(); }
    void TearDown() override { ResetTrends(); }
    // Their addresses serve as keys; the values are not used.
    int a = 0, b = 0; // two owners
};

TEST_F(TrendForecastTest, ExtrapolatesTenStepsAtTheMeanOfSix)
{
    // Each call stores the change from the previous reading and adds ten times the mean of the
    // last six changes. The divisor is 6 from the start, with missing changes counted as 0, so a
    // new history reacts weakly: one step of 60 adds 100 and not 600.
    const TrendKey key{&a, 1, 40};
    const std::pair<int32_t, int32_t> steps[] = {
        {2000, 2000}, // first call: increment 0
        {2060, 2160}, // 0,0,0,0,0,60 -> 2060 + 10 × 60 / 6
        {2120, 2320}, // sum 120
        {2120, 2320}, // 0,0,60,60,0,0 ... still 120
        {2120, 2320},
        {2120, 2320},
        {2120, 2320}, // 60,60,0,0,0,0
        {2120, 2220}, // the first 60 drops out: sum 60
        {2120, 2120}, // flat
        {2121, 2123}, // 2121 + 1.67, rounded
        {2119, 2117}, // sum -1: 2119 - 1.67
    };
    // Order matters, since each call changes the history that the next expectation is worked out
    // from.
    for (const auto& [value, expected] : steps)
        EXPECT_EQ(TrendForecast(key, value), expected) << "value " << value;
}

TEST_F(TrendForecastTest, EachCallerKeepsItsOwnHistory)
{
    // The three other keys differ from this one in a single component each, so ignoring any
    // component would merge two histories and change a forecast below.
    const TrendKey zone1{&a, 1, 40};
    const TrendKey zone2{&a, 2, 40};
    const TrendKey otherRow{&a, 1, 41};
    const TrendKey otherBlock{&b, 1, 40};
    EXPECT_EQ(TrendForecast(zone1, 2000), 2000);
    EXPECT_EQ(TrendForecast(zone2, 500), 500);
    EXPECT_EQ(TrendForecast(otherRow, -300), -300);
    EXPECT_EQ(TrendForecast(otherBlock, 9000), 9000);
    // A step of 60 adds 100 here, while the flat repeats for zone2 and otherBlock must add
    // nothing. A shared history would carry this step, or the gap between the different readings,
    // into them.
    EXPECT_EQ(TrendForecast(zone1, 2060), 2160);
    EXPECT_EQ(TrendForecast(zone2, 500), 500);
    EXPECT_EQ(TrendForecast(otherRow, -360), -460);
    EXPECT_EQ(TrendForecast(otherBlock, 9000), 9000);
}

TEST_F(TrendForecastTest, ZeroIsAnOrdinaryReading)
{
    const TrendKey key{&a, 1, 1};
    EXPECT_EQ(TrendForecast(key, 100), 100);
    EXPECT_EQ(TrendForecast(key, 0), -167);  // -100 × 10 / 6
    // The stored 0 has to count as the previous reading. If it were taken for an empty slot and
    // the rise skipped, the earlier -100 would remain and the forecast would be 100 - 167 = -67.
    EXPECT_EQ(TrendForecast(key, 100), 100); // -100 and +100 cancel
}

TEST_F(TrendForecastTest, ForgettingAnOwnerRestartsOnlyItsHistories)
{
    const TrendKey mine{&a, 1, 1};
    const TrendKey other{&b, 1, 1};
    // Called to plant a first reading under each owner; the returned forecasts don't matter here.
    TrendForecast(mine, 1000);
    TrendForecast(other, 1000);
    ForgetTrends(&a);
    // With 1000 still remembered, the step of 600 would add 1000 and give 2600.
    EXPECT_EQ(TrendForecast(mine, 1600), 1600); // a fresh start
    EXPECT_EQ(TrendForecast(other, 1060), 1160); // still remembers 1000
}

TEST_F(TrendForecastTest, ExtremeStepsSaturate)
{
    const TrendKey key{&a, 0, 0};
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // The following step from kMin to kMax is 2^32 - 1, which doesn't fit in 32 bits, and the
    // forecast would go further beyond kMax. The difference needs a wider type and the result has
    // to be limited to the range.
    EXPECT_EQ(TrendForecast(key, kMin), kMin);
    EXPECT_EQ(TrendForecast(key, kMax), kMax);
    EXPECT_EQ(TrendForecast(key, kMin), kMin);
}

// ---- Lookups ----

class MessageTableTest : public ::testing::Test {
protected:
    // Message texts are shared by the whole process and some tests replace entries, so each test
    // starts from the defaults and puts them back afterwards.
    void SetUp() override { ResetMessageTable(); }
    void TearDown() override { ResetMessageTable(); }
};

TEST_F(MessageTableTest, WindDirectionWords)
{
    // A marker text that shows whether the function left its output untouched when no sector
    // matches.
    const QString kept = QStringLiteral("kept");
    struct Case {
        int32_t speed;
        double degrees;
        int entry; // 0: the text stays as it was
    };
    // The sector is (degrees + 22.5) / 45, truncated; sectors 0 to 7 map to entries 251 to 258 and
    // sector 8 is north again. So 337.5 gives 8 and entry 251, while 382.5 gives 9, which has no
    // word. Speed 0 selects entry 250.
    const Case cases[] = {
        {0, 44, 250},      {5, 0, 251},     {5, 22.4, 251},  {5, 22.5, 252},
        {5, 44, 252},      {5, 90, 253},    {5, 135, 254},   {5, 180, 255},
        {5, 225, 256},     {5, 270, 257},   {5, 315, 258},   {5, 337.4, 258},
        {5, 337.5, 251},   {5, 359, 251},   {5, 382.4, 251}, {5, 382.5, 0},
        {5, -30, 251},     // (-30 + 22.5) / 45 truncates toward zero to sector 0
        {5, -67.5, 0},     // sector -1
        {-1, 90, 253},     // any non-zero speed is wind
        {5, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        QString text = kept;
        WindDirName(c.speed, text, c.degrees);
        EXPECT_EQ(text, c.entry ? Msg(c.entry) : kept) << "speed " << c.speed << " deg " << c.degrees;
    }
    // The loop compares against the message table itself, so these literal words also pin down
    // what the entries say.
    QString text;
    WindDirName(0, text, 0);
    EXPECT_EQ(text, U("Нет ветра"));
    WindDirName(3, text, 44);
    EXPECT_EQ(text, U("Северо-Западный"));
    WindDirName(3, text, 359);
    EXPECT_EQ(text, U("Северный"));
    WindDirName(3, text, 90); // the words run counter-clockwise
    EXPECT_EQ(text, U("Западный"));
}

TEST_F(MessageTableTest, ControlStatusColoursAndTexts)
{
    // Statuses 3 to 7 have their own colour and text. The other values tried, negative ones
    // included, share green and entry 247, so an unknown status reads the same as normal control.
    struct Case {
        int32_t status;
        int32_t color;
        int entry;
    };
    const Case cases[] = {
        {3, 0xFF0000, 246}, {4, 0x800080, 245}, {5, 0xFF00FF, 244}, {6, 0xFF00FF, 243},
        {7, 0x0000FF, 242}, {0, 0x00FF00, 247}, {2, 0x00FF00, 247}, {8, 0x00FF00, 247},
        {-1, 0x00FF00, 247},
    };
    for (const Case& c : cases) {
        // Starts from a value that is no expected colour, so an output that isn't written fails
        // the comparison.
        int32_t color = 0;
        QString text;
        ControlStatusText(c.status, color, text);
        EXPECT_EQ(color, c.color) << "status " << c.status;
        EXPECT_EQ(text, Msg(c.entry)) << "status " << c.status;
    }
    int32_t color = 0;
    QString text;
    ControlStatusText(7, color, text);
    EXPECT_EQ(text, U("Авария управления"));
    ControlStatusText(1, color, text);
    EXPECT_EQ(text, U("Управляет"));
}

TEST(StatusLookups, CodeColor)
{
    // Codes outside 1 to 4 return the marker kKeepColor, not a colour, so a caller must check for
    // it before painting.
    const std::pair<int32_t, int32_t> cases[] = {
        {1, 0x00FFFF}, {2, 0xFFFF00}, {3, 0x00FF00}, {4, 0xFF00FF},
        {0, kKeepColor}, {5, kKeepColor}, {-1, kKeepColor},
    };
    for (const auto& [code, color] : cases)
        EXPECT_EQ(CodeColor(code), color) << "code " << code;
}

TEST(StatusLookups, StatusIndexTakesTheMostImportantBit)
{
    // The bits are tried in the order 0, 5, 6, 2, 3, 4, 7, and the index is not the bit number.
    // For 0x60 bits 5 and 6 are both set; bit 5 is tried first and gives 2, not the 4 of bit 6.
    // Bit 1 has no influence.
    const std::pair<uint8_t, int32_t> cases[] = {
        {0x00, 9}, {0x02, 9}, // no bit, bit 1 alone
        {0x01, 1}, {0xFF, 1}, // bit 0 wins over all
        {0x20, 2}, {0x60, 2}, // bit 5 before bit 6
        {0x40, 4}, {0x44, 4}, // bit 6 before bit 2
        {0x04, 6}, {0x0C, 6}, // bit 2 before bit 3
        {0x08, 5}, {0x18, 5}, // bit 3 before bit 4
        {0x10, 8}, {0x90, 8}, // bit 4 before bit 7
        {0x80, 7}, {0x82, 7},
    };
    // The cast makes a failure print a number, as a uint8_t would be streamed as a character.
    for (const auto& [flags, index] : cases)
        EXPECT_EQ(StatusIndex(flags), index) << "flags " << int(flags);
}

TEST(StatusLookups, BadSensorStatus)
{
    const std::pair<uint8_t, bool> cases[] = {
        {0, false}, {1, false}, {2, false}, {3, false}, {4, true}, {26, true}, {255, true},
    };
    for (const auto& [status, bad] : cases)
        EXPECT_EQ(IsBadStatus(status), bad) << "status " << int(status);
}

TEST(StatusLookups, KindImageIndex)
{
    // After masking off the top bit, 11 to 15 give the kind minus one, 16 gives 16 and the rest
    // fall back to 15. For 0x8B the mask leaves 11, hence image 10.
    const std::pair<uint8_t, int32_t> cases[] = {
        {11, 10}, {12, 11}, {13, 12}, {14, 13}, {15, 14}, {16, 16},
        {0, 15},  {10, 15}, {17, 15}, {127, 15},
        {0x80 | 11, 10}, {0x80 | 16, 16}, // the top bit is ignored
    };
    for (const auto& [kind, image] : cases)
        EXPECT_EQ(KindImageIndex(kind), image) << "kind " << int(kind);
}

// A block whose ParamState says "absent" (2) except where told otherwise.
class PresenceBlock : public TBlock {
public:
    explicit PresenceBlock(TFController& view) : TBlock(view) {}
    std::map<std::pair<int32_t, int32_t>, uint8_t> states; // (col, param) -> state
    uint8_t ParamState(int32_t col, int32_t param) override
    {
        // Uses find because operator[] would insert a 0 for a missing pair, and 0 means normal,
        // not absent.
        const auto it = states.find({col, param});
        return it == states.end() ? 2 : it->second;
    }
};

TEST(StatusLookups, ParamStateInZones)
{
    // Declared before the block that is built on it, so it is destroyed after it.
    TFController view;
    PresenceBlock block(view);
    view.ZoneCount = 3;
    EXPECT_EQ(ParamStateInZones(block, 7), 2); // absent everywhere

    // The result tells present from absent and doesn't pass the state on: a state of 0 in one zone
    // also gives 1.
    block.states[{3, 7}] = 0; // normal in the last zone
    EXPECT_EQ(ParamStateInZones(block, 7), 1);
    block.states[{3, 7}] = 1; // present
    EXPECT_EQ(ParamStateInZones(block, 7), 1);

    block.states.clear();
    // Zones run from 1 to ZoneCount, so with three zones columns 4 and 0 both have to be ignored.
    block.states[{4, 7}] = 0; // beyond the view's zones
    EXPECT_EQ(ParamStateInZones(block, 7), 2);
    block.states[{0, 7}] = 0; // column 0 is no zone
    EXPECT_EQ(ParamStateInZones(block, 7), 2);

    // This zone would count if there were any. The count is read at the call, so setting it to 0
    // afterwards hides the zone.
    block.states[{1, 7}] = 0;
    view.ZoneCount = 0; // no zones at all
    EXPECT_EQ(ParamStateInZones(block, 7), 2);
}

// ---- Operator input ----

TEST_F(MessageTableTest, WeekdayMaskFromDayNames)
{
    // The day names come from this entry and the masks below depend on it, so a changed default
    // stops the test here.
    ASSERT_EQ(Msg(338), U("(пн,вт,ср,чт,пт,сб,вс)"));
    struct Case {
        const char* text;
        uint8_t mask;
    };
    // Monday is 64 and each later day half of that, down to 1 for Sunday, so "пн,вс" is 64 + 1 =
    // 65. A day counts when its second letter follows the first by one or two characters. In "нет
    // запрета" the "т" comes three after the "п", so that rule finds no Friday.
    const Case cases[] = {
        {"пн,вс", 65},
        {"", 0},
        {"нет запрета", 0},
        {"пн,вт,ср,чт,пт,сб,вс", 127},
        {"(пн,вт,ср,чт,пт,сб,вс)", 127},
        {"вт", 32},
        {"ср", 16},
        {"чт", 8},
        {"пт", 4},
        {"сб вс", 3},
        {"п н", 64},   // second letter two characters on
        {"п  н", 0},   // three characters on is too far
        {"нп", 0},     // wrong order
        {"Пн", 0},     // letters are compared exactly
        {"пт пн", 68},
        {"no days here", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WeekdayMask(U(c.text)), c.mask) << c.text;
}

TEST_F(MessageTableTest, WeekdayMaskFollowsTheTranslation)
{
    // Replacing the entry changes which letters are searched for, while the bit of each position
    // stays: the first name is still 64 and the last still 1.
    SetMsg(338, QStringLiteral("(mo,tu,we,th,fr,sa,su)"));
    SetMsg(339, QStringLiteral("any day"));
    EXPECT_EQ(WeekdayMask(QStringLiteral("mo,su")), 65);
    EXPECT_EQ(WeekdayMask(QStringLiteral("th")), 8);
    EXPECT_EQ(WeekdayMask(QStringLiteral("any day")), 0);
    EXPECT_EQ(WeekdayMask(U("пн")), 0); // the Russian names no longer count

    // A translation too short to name every day names only the days it has.
    SetMsg(338, QStringLiteral("(mo,tu"));
    // Monday and Tuesday give 64 + 32 = 96; "su" finds no name to match and adds nothing.
    EXPECT_EQ(WeekdayMask(QStringLiteral("mo,tu,su")), 96);
    SetMsg(338, QString());
    EXPECT_EQ(WeekdayMask(QStringLiteral("mo")), 0);
}

TEST(ParseDashList, StoresOnlyWhenEightIntegersRead)
{
    using Bytes = std::array<uint8_t, 8>;
    // Old contents that differ from the parsed results, so a write made before the parse has
    // succeeded can be seen.
    constexpr Bytes kOld = {9, 9, 9, 9, 9, 9, 9, 9};
    struct Case {
        const char* text;
        bool stored;
        Bytes expected; // when stored
    };
    // Large numbers are not rejected but reduced to their low byte: 1000 - 3 × 256 = 232. A value
    // that doesn't fit an integer, however, makes the whole list fail.
    const Case cases[] = {
        {"1-2-3-4-5-6-7-8", true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"001-002-003-004-005-006-007-255", true, {1, 2, 3, 4, 5, 6, 7, 255}},
        {"256-257-511-0-0-0-0-1000", true, {0, 1, 255, 0, 0, 0, 0, 232}}, // low 8 bits
        {" 1- 2- 3- 4- 5- 6- 7- 8", true, {1, 2, 3, 4, 5, 6, 7, 8}},     // blanks before
        {"1-2-3-4-5-6-7-8-", true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"1-2-3-4-5-6-7-8-9", true, {1, 2, 3, 4, 5, 6, 7, 8}}, // reading stops at eight
        {"1-2-3-4-5-6-7-8-x", true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"1-2-3-4-5-6-7", false, {}},      // seven
        {"", false, {}},
        {"-", false, {}},
        {"1-2-3-4-5-6-7-x", false, {}},    // a part that is no integer
        {"1--2-3-4-5-6-7-8", false, {}},   // an empty part
        {"1 -2-3-4-5-6-7-8", false, {}},   // a blank after the number
        {"1.5-2-3-4-5-6-7-8", false, {}},
        {"1,2,3,4,5,6,7,8", false, {}},    // wrong separator
        {"99999999999-2-3-4-5-6-7-8", false, {}}, // beyond an integer
    };
    for (const Case& c : cases) {
        Bytes bytes = kOld;
        EXPECT_EQ(ParseDashList(U(c.text), bytes), c.stored) << c.text;
        // Compares all eight bytes, so a failed list must leave even its readable leading numbers
        // unstored. That requires reading all eight before writing the first.
        EXPECT_EQ(bytes, c.stored ? c.expected : kOld) << c.text;
    }
}

TEST(ParseDashList, WritesIntoAnImageWindowOnly)
{
    // The filler on both sides of the window reveals a write before or after its eight bytes.
    std::array<uint8_t, 12> image{};
    image.fill(0xAA);
    ASSERT_TRUE(ParseDashList(QStringLiteral("1-2-3-4-5-6-7-8"),
                              std::span<uint8_t, 8>(image.data() + 2, 8)));
    const std::array<uint8_t, 12> expected = {0xAA, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xAA};
    EXPECT_EQ(image, expected);
}

// ---- Sunrise and sunset ----

// Reference times from an independent ephemeris library (PyEphem 4.1.4): the
// sun's upper limb at 34' below the horizon with no atmosphere model, which
// is the centre at 90.833° zenith distance; local standard time, rounded to
// the minute. The low-precision coordinates here agree within a minute.
struct SunCase {
    // Latitude is positive to the north and longitude to the east; the zone is in hours ahead of
    // UTC. Rise and set count from local midnight, so 6:33 is 393.
    const char* place;
    double lat, lon;
    int zone;
    int y, m, d;
    int rise, set; // minutes of the day
};
const SunCase kSunCases[] = {
    {"site defaults, equinox", 57.0, 37.0, 3, 2024, 3, 20, 6 * 60 + 33, 18 * 60 + 47},
    {"site defaults, midsummer", 57.0, 37.0, 3, 2024, 6, 21, 3 * 60 + 37, 21 * 60 + 31},
    {"site defaults, midwinter", 57.0, 37.0, 3, 2024, 12, 21, 9 * 60 + 9, 15 * 60 + 52},
    {"33.9 S 18.4 E", -33.9, 18.4, 2, 2023, 1, 15, 5 * 60 + 51, 20 * 60 + 0},
    {"40.7 N 74.0 W", 40.7, -74.0, -5, 2023, 11, 5, 6 * 60 + 31, 16 * 60 + 48},
    {"equator, Greenwich", 0.0, 0.0, 0, 2022, 9, 23, 5 * 60 + 49, 17 * 60 + 56},
    {"52.5 N 13.4 E, before 2000", 52.5, 13.4, 1, 1998, 2, 10, 7 * 60 + 33, 17 * 60 + 9},
    {"35.68 N 139.69 E", 35.68, 139.69, 9, 2025, 8, 1, 4 * 60 + 49, 18 * 60 + 46},
    {"64.1 N 21.9 W", 64.1, -21.9, 0, 2021, 5, 1, 5 * 60 + 0, 21 * 60 + 52},
};

TEST(SunRiseSet, AgreesWithAnIndependentEphemeris)
{
    constexpr int kToleranceMinutes = 1;
    for (const SunCase& c : kSunCases) {
        SCOPED_TRACE(c.place);
        const SiteSettings site{c.lat, c.lon, c.zone};
        // Any time of the day names the same day.
        const SunEvents events = SunRiseSetFor(EncodeDateTime(c.y, c.m, c.d, 13, 45, 0), site);
        // Asserted, not expected, because the lines below dereference both values.
        ASSERT_TRUE(events.Rise.has_value());
        ASSERT_TRUE(events.Set.has_value());
        EXPECT_LE(std::abs(MinuteOfTheDay(*events.Rise) - c.rise), kToleranceMinutes)
            << "sunrise " << qPrintable(FormatDateTime(u"hh:nn", *events.Rise));
        EXPECT_LE(std::abs(MinuteOfTheDay(*events.Set) - c.set), kToleranceMinutes)
            << "sunset " << qPrintable(FormatDateTime(u"hh:nn", *events.Set));
        // Times of day in whole minutes.
        for (TDateTime t : {*events.Rise, *events.Set}) {
            // Events are fractions of a day without a date, so they must stay in [0, 1) for the
            // minute comparison above to be meaningful.
            EXPECT_GE(t, 0);
            EXPECT_LT(t, 1);
            EXPECT_EQ(SecondOf(t), 0);
            EXPECT_EQ(MilliSecondOf(t), 0);
        }
    }
}

TEST(SunRiseSet, PolarDayAndNightHaveNoEvents)
{
    // At 70° north the sun stays up all day in June and down all day in December. Both cases
    // return two empty values, so the result alone doesn't say which of them applies.
    const SiteSettings north{70.0, 25.0, 2};
    for (TDateTime day : {EncodeDate(2024, 6, 21), EncodeDate(2024, 12, 21)}) {
        const SunEvents events = SunRiseSetFor(day, north);
        EXPECT_FALSE(events.Rise.has_value()) << YearOf(day) << "-" << MonthOf(day);
        EXPECT_FALSE(events.Set.has_value()) << YearOf(day) << "-" << MonthOf(day);
    }
}

TEST(SunRiseSet, OutOfRangeInputsGiveNoEvents)
{
    // A bad day and a bad coordinate both have to end as empty values. A NaN carried through the
    // calculation would otherwise turn into a meaningless time.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(SunRiseSetFor(nan, SiteSettings{}).Rise.has_value());
    EXPECT_FALSE(SunRiseSetFor(1e12, SiteSettings{}).Set.has_value());
    EXPECT_FALSE(SunRiseSetFor(EncodeDate(2024, 3, 20), SiteSettings{nan, 37, 3}).Rise.has_value());
    EXPECT_FALSE(SunRiseSetFor(EncodeDate(2024, 3, 20), SiteSettings{57, nan, 3}).Set.has_value());
}

class SunTimesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The computed times and the site settings are shared state. The site is saved before a
        // test can assign it and restored in TearDown, so later tests don't inherit it.
        ResetSunTimes();
        savedSite = Site();
    }
    void TearDown() override
    {
        ResetSunTimes();
        Site() = savedSite;
    }
    SiteSettings savedSite;
};

TEST_F(SunTimesTest, ComputedTimesHoldThroughPolarDays)
{
    // After a reset both times are 0, which is also midnight, so a reader can't tell "not computed
    // yet" from a real time by the value.
    EXPECT_EQ(SunRise(), 0);
    EXPECT_EQ(SunSet(), 0);
    const TDateTime day = EncodeDate(2024, 6, 21);
    ComputeSunRiseSet(day, SiteSettings{});
    const SunEvents expected = SunRiseSetFor(day, SiteSettings{});
    EXPECT_EQ(SunRise(), *expected.Rise);
    EXPECT_EQ(SunSet(), *expected.Set);

    // Midnight sun: nothing crosses the horizon, the last times stay.
    ComputeSunRiseSet(day, SiteSettings{70.0, 25.0, 2});
    EXPECT_EQ(SunRise(), *expected.Rise);
    EXPECT_EQ(SunSet(), *expected.Set);
}

TEST_F(SunTimesTest, TodayAtTheSharedSite)
{
    // The call without arguments takes its day from the installed clock and its place from Site(),
    // so both have to be set before it. The clock is declared first because the scoped
    // installation refers to it.
    FixedClock clock(EncodeDateTime(2023, 1, 15, 10, 30, 0));
    ScopedClock installed(clock);
    Site() = SiteSettings{-33.9, 18.4, 2};
    ComputeSunRiseSet();
    // The date alone is enough here, since the clock's 10:30 doesn't change which day is
    // calculated.
    const SunEvents expected = SunRiseSetFor(EncodeDate(2023, 1, 15), Site());
    EXPECT_EQ(SunRise(), *expected.Rise);
    EXPECT_EQ(SunSet(), *expected.Set);
}

// ---- Site settings ----

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as failure. The file is closed when f goes out of scope, so buffered
    // bytes are written out before a test reads the file.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(SiteSettingsFile, ReadsMeteoKeysWithDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        QByteArray content;
        double lat, lon;
        int zone;
    };
    // Each value falls back to its own default without affecting the others. Both decimal comma
    // and point are accepted. In "damaged lines" the unclosed header opens no section, so
    // Breadth=1 is ignored and 57 stays, while Longitude after the proper header is read.
    const Case cases[] = {
        {"all keys", "[Meteo]\r\nBreadth=55,75\r\nLongitude=37.62\r\nTime_zone=4\r\n", 55.75, 37.62, 4},
        {"case and blanks", "[METEO]\r\n breadth = -33.9 \r\nTIME_ZONE=-5\r\n", -33.9, 37.0, -5},
        {"no section", "[Servis]\r\nBreadth=10\r\n", 57.0, 37.0, 3},
        {"values that are no numbers", "[Meteo]\r\nBreadth=north\r\nLongitude=\r\nTime_zone=x\r\n",
         57.0, 37.0, 3},
        {"damaged lines", "[Meteo\r\nBreadth=1\r\n[Meteo]\r\ngarbage\r\nLongitude=12\r\n", 57.0, 12.0, 3},
        {"empty file", "", 57.0, 37.0, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name for each case keeps one case's content out of the next.
        const QString path = dir.filePath(QStringLiteral("site%1.ini").arg(n++));
        ASSERT_TRUE(WriteFile(path, c.content));
        const IniFile ini(path);
        const SiteSettings site = ReadSiteSettings(ini);
        EXPECT_DOUBLE_EQ(site.Latitude, c.lat);
        EXPECT_DOUBLE_EQ(site.Longitude, c.lon);
        EXPECT_EQ(site.TimeZone, c.zone);
        // Reading leaves the file as it was.
        QFile f(path);
        // Opened without text mode, so line ends are compared byte for byte too.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.content);
    }
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name)
    {
        // Recorded separately because qgetenv returns an empty array both for an unset variable
        // and for one set to nothing. The name is kept as a pointer, so it has to outlive this
        // object; a string literal does.
        hadOld_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // A variable that didn't exist before is removed, not left behind empty.
        if (hadOld_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool hadOld_ = false;
    QByteArray old_;
};

TEST_F(SunTimesTest, LoadsTheSiteFromTheProgramIni)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after the directory, so the variable is restored before the directory it points to
    // is deleted.
    ScopedEnv home("VIZIRAD_HOME", dir.path().toLocal8Bit());
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("Vizirad.ini")),
                          "[Servis]\r\nLanguage=0\r\n[Meteo]\r\nBreadth=40.7\r\n"
                          "Longitude=-74\r\nTime_zone=-5\r\n"));
    // Finds Vizirad.ini through VIZIRAD_HOME and writes the result into Site(), which the fixture
    // puts back after the test. The other section in the file must not disturb the reading.
    LoadSiteSettings();
    EXPECT_DOUBLE_EQ(Site().Latitude, 40.7);
    EXPECT_DOUBLE_EQ(Site().Longitude, -74.0);
    EXPECT_EQ(Site().TimeZone, -5);

    // Without the file: the defaults.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Vizirad.ini"))));
    // A missing file has to overwrite the earlier 40.7, -74 and -5 with defaults; keeping the
    // previous site would fail here.
    LoadSiteSettings();
    EXPECT_DOUBLE_EQ(Site().Latitude, 57.0);
    EXPECT_DOUBLE_EQ(Site().Longitude, 37.0);
    EXPECT_EQ(Site().TimeZone, 3);
}

} // namespace
} // namespace vz
