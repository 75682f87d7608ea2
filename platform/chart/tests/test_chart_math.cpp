// Pure functions of the chart layer: ranges, scales, label steps and texts,
// nearest points and values at an X.
#include "platform/chart/chart_math.h"
#include "platform/text/datetime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace vz;

namespace {

AxisSettings Auto(double margin = 0)
{
    AxisSettings a;
    a.marginPercent = margin;
    return a;
}

AxisSettings Manual(double min, double max)
{
    AxisSettings a;
    a.automaticMinimum = a.automaticMaximum = false;
    a.minimum = min;
    a.maximum = max;
    return a;
}

// Every label takes 8 pixels per character.
const TextExtent kCharWidth8 = [](const QString& s) { return 8.0 * s.size(); };
// Vertical axes: every label is 14 pixels high.
const TextExtent kHeight14 = [](const QString&) { return 14.0; };

std::vector<QString> Labels(const std::vector<AxisTick>& ticks)
{
    std::vector<QString> out;
    for (const AxisTick& t : ticks)
        out.push_back(t.label);
    return out;
}

} // namespace

// ---- Ranges ----

TEST(ChartRange, ResolvesAutomaticAndManualEnds)
{
    struct Case {
        const char* name;
        AxisSettings axis;
        std::optional<AxisRange> data;
        AxisRange want;
    };
    AxisSettings fixedMin = Auto();
    fixedMin.automaticMinimum = false;
    fixedMin.minimum = -5;
    AxisSettings fixedMax = Auto();
    fixedMax.automaticMaximum = false;
    fixedMax.maximum = 100;
    const Case cases[] = {
        {"data as it is", Auto(), AxisRange{2, 8}, {2, 8}},
        {"margin of 10 %", Auto(10), AxisRange{0, 50}, {-5, 55}},
        {"manual ignores data", Manual(10, 20), AxisRange{0, 50}, {10, 20}},
        {"manual min, automatic max", fixedMin, AxisRange{0, 50}, {-5, 50}},
        {"automatic min, manual max", fixedMax, AxisRange{3, 50}, {3, 100}},
        {"no data", Auto(), std::nullopt, {0, 1}},
        {"no data keeps the manual end", fixedMax, std::nullopt, {0, 100}},
        {"a single value is widened", Auto(), AxisRange{7, 7}, {6, 8}},
        {"manual ends the wrong way round", Manual(20, 10), std::nullopt, {10, 20}},
        {"automatic max below a manual min", fixedMin, AxisRange{-50, -20}, {-20, -5}},
        {"NaN data", Auto(), AxisRange{std::nan(""), 3}, {0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveRange(c.axis, c.data), c.want) << c.name;
}

TEST(ChartRange, ScaleMapsBothWays)
{
    const QRectF plot(100, 50, 400, 200); // x 100..500, y 50..250
    AxisSettings a;
    const AxisScale bottom = MakeAxisScale(AxisId::Bottom, {0, 10}, plot, a);
    EXPECT_DOUBLE_EQ(bottom.ToPixel(0), 100);
    EXPECT_DOUBLE_EQ(bottom.ToPixel(10), 500);
    EXPECT_DOUBLE_EQ(bottom.ToPixel(2.5), 200);
    EXPECT_DOUBLE_EQ(bottom.FromPixel(300), 5);

    // Vertical axes grow upwards.
    const AxisScale left = MakeAxisScale(AxisId::Left, {0, 100}, plot, a);
    EXPECT_DOUBLE_EQ(left.ToPixel(0), 250);
    EXPECT_DOUBLE_EQ(left.ToPixel(100), 50);
    EXPECT_DOUBLE_EQ(left.FromPixel(150), 50);

    // An axis drawn from 2 % to 97 % of the height, counted from the top.
    a.startPercent = 2;
    a.endPercent = 97;
    const AxisScale part = MakeAxisScale(AxisId::Right, {0, 100}, plot, a);
    EXPECT_DOUBLE_EQ(part.ToPixel(100), 54);
    EXPECT_DOUBLE_EQ(part.ToPixel(0), 244);
    for (double v : {-10.0, 0.0, 33.3, 100.0})
        EXPECT_NEAR(part.FromPixel(part.ToPixel(v)), v, 1e-9);

    // A degenerate scale answers without dividing by zero.
    const AxisScale flat{5, 5, 10, 10};
    EXPECT_DOUBLE_EQ(flat.ToPixel(7), 10);
    EXPECT_DOUBLE_EQ(flat.FromPixel(20), 5);
}

TEST(ChartRange, Offset3DFollowsDepth)
{
    const QRectF plot(0, 0, 400, 200);
    EXPECT_EQ(Offset3D(plot, false, 15), QPointF(0, 0));
    EXPECT_EQ(Offset3D(plot, true, 1), QPointF(0, 0)); // depth 1 is flat
    const QPointF o = Offset3D(plot, true, 10);
    EXPECT_GT(o.x(), 0);
    EXPECT_EQ(o.x(), o.y());
    EXPECT_LT(o.x(), Offset3D(plot, true, 15).x());
}

// ---- Steps ----

TEST(ChartSteps, NiceStepIsOneTwoFiveTimesAPowerOfTen)
{
    const std::pair<double, double> cases[] = {
        {1, 1}, {1.2, 2}, {2, 2}, {3, 5}, {7, 10}, {0.03, 0.05}, {0.011, 0.02}, {460, 500}, {0, 1}, {-3, 1},
    };
    for (auto [raw, want] : cases)
        EXPECT_DOUBLE_EQ(NiceStep(raw), want) << raw;
}

TEST(ChartSteps, DateStepsComeFromTheDateTable)
{
    const double minute = 1.0 / 1440, hour = 1.0 / 24;
    struct Case {
        double raw, increment;
        DateStep want;
    };
    const Case cases[] = {
        {40 * minute, 0, {hour, 0}},
        {hour, 0, {hour, 0}},
        {70 * minute, 0, {2 * hour, 0}},
        {5 * hour, 0, {6 * hour, 0}},
        {0, hour, {hour, 0}},           // the increment is the least step
        {10 * minute, 1, {1, 0}},       // a day increment gives whole days
        {1.5, 0, {2, 0}},
        {5, 0, {7, 0}},
        {20, 0, {0, 1}},                // a month
        {100, 0, {0, 4}},
        {400, 0, {0, 24}},              // two years
    };
    for (const Case& c : cases) {
        const DateStep got = ChooseDateStep(c.raw, c.increment);
        EXPECT_EQ(got.months, c.want.months) << c.raw;
        EXPECT_NEAR(got.days, c.want.days, 1e-12) << c.raw;
    }
    EXPECT_NEAR(NextDateStep({hour, 0}).days, 2 * hour, 1e-12);
    EXPECT_EQ(NextDateStep({1, 0}).days, 2);
    EXPECT_EQ(NextDateStep({14, 0}).months, 1);
}

TEST(ChartSteps, DefaultDateFormatFollowsTheStep)
{
    EXPECT_EQ(DefaultDateFormat({10.0 / 86400, 0}), "hh:nn:ss");
    EXPECT_EQ(DefaultDateFormat({1.0 / 24, 0}), "hh:nn");
    EXPECT_EQ(DefaultDateFormat({1, 0}), "dd/mm");
    EXPECT_EQ(DefaultDateFormat({0, 3}), "mm/yyyy");
    EXPECT_EQ(DefaultDateFormat({0, 24}), "yyyy");
}

// ---- Ticks ----

TEST(ChartTicks, ValueAxisStepsByRoomForLabels)
{
    AxisSettings a; // label separation 10
    // 0..10 over 300 px; labels 14 px high: 24 px per label, raw step 0.8 -> 1.
    std::vector<AxisTick> t = ComputeTicks(a, {0, 10}, 300, kHeight14);
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(t.front().label, "0");
    EXPECT_EQ(t.back().label, "10");
    // Only 60 px: 2.5 labels fit, raw step 4 -> 5.
    t = ComputeTicks(a, {0, 10}, 60, kHeight14);
    EXPECT_EQ(Labels(t), (std::vector<QString>{"0", "5", "10"}));
    // An increment is the least step; the range need not start on a tick.
    a.increment = 3;
    t = ComputeTicks(a, {1, 10}, 1000, kHeight14);
    EXPECT_EQ(Labels(t), (std::vector<QString>{"3", "6", "9"}));
}

TEST(ChartTicks, ValueLabelsAreCleanDecimals)
{
    AxisSettings a;
    const FormatSettings& en = FormatSettings::English();
    std::vector<AxisTick> t = ComputeTicks(a, {0, 1}, 250, kHeight14, en);
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(t[3].label, "0.3"); // not 0.30000000000000004
    // Across zero: no "-0".
    t = ComputeTicks(a, {-1, 1}, 100, kHeight14, en);
    bool zero = false;
    for (const AxisTick& k : t)
        zero = zero || k.label == "0";
    EXPECT_TRUE(zero);
    // A picture, with the language's decimal separator.
    a.labelFormat = "0.0";
    t = ComputeTicks(a, {0, 2}, 60, kHeight14, FormatSettings::Russian());
    EXPECT_EQ(Labels(t), (std::vector<QString>{"0,0", "1,0", "2,0"}));
}

TEST(ChartTicks, WideLabelsWidenTheStep)
{
    AxisSettings a;
    a.labelFormat = "0.000000"; // 8 characters = 64 px, 74 px per label
    const std::vector<AxisTick> t = ComputeTicks(a, {0, 10}, 300, kCharWidth8);
    ASSERT_GE(t.size(), 2u);
    const double pxPerStep = (t[1].value - t[0].value) * 300 / 10;
    EXPECT_GE(pxPerStep, 74);
    EXPECT_DOUBLE_EQ(t[1].value - t[0].value, 5);
}

TEST(ChartTicks, DegenerateInputGivesNoTicks)
{
    AxisSettings a;
    EXPECT_TRUE(ComputeTicks(a, {5, 5}, 300, kHeight14).empty());
    EXPECT_TRUE(ComputeTicks(a, {0, 10}, 0, kHeight14).empty());
    EXPECT_TRUE(ComputeTicks(a, {0, std::nan("")}, 300, kHeight14).empty());
    // A huge range still stops at a bounded number of ticks.
    const auto t = ComputeTicks(a, {-1e300, 1e300}, 300, kHeight14);
    EXPECT_LE(int(t.size()), kChartMaxTicks);
}

TEST(ChartTicks, DateAxisOfADayStepsByWholeHours)
{
    AxisSettings a;
    a.dateTime = true;
    a.labelFormat = "h:nn";
    const FormatSettings& en = FormatSettings::English();
    const TDateTime day = EncodeDate(2024, 6, 15);
    // "0:00" is 4 chars = 32 px + 10: 42 px per label over 600 px for a day:
    // raw step 1.7 h -> 2 h.
    std::vector<AxisTick> t = ComputeTicks(a, {day, day + 1}, 600, kCharWidth8, en);
    ASSERT_EQ(t.size(), 13u);
    EXPECT_EQ(t[0].label, "0:00");
    EXPECT_EQ(t[1].label, "2:00");
    EXPECT_EQ(t[6].label, "12:00");
    EXPECT_EQ(t[12].label, "0:00");
    EXPECT_NEAR(t[1].value, day + 2.0 / 24, 1e-9);

    // A window that starts off the hour gets its ticks on the hour.
    a.increment = 1.0 / 24;
    const TDateTime from = day + EncodeTime(10, 17, 0);
    t = ComputeTicks(a, {from, from + 5.0 / 24}, 1000, kCharWidth8, en);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].label, "11:00");
    EXPECT_EQ(t.back().label, "15:00");
}

TEST(ChartTicks, DateLabelsGoThroughFormatDateTime)
{
    AxisSettings a;
    a.dateTime = true;
    a.labelFormat = "dd/mm/yy";
    a.increment = 1;
    const TDateTime day = EncodeDate(2024, 6, 15);
    // "/" is the language's date separator.
    std::vector<AxisTick> t = ComputeTicks(a, {day - 0.25, day + 1.25}, 800, kCharWidth8,
                                           FormatSettings::Russian());
    EXPECT_EQ(Labels(t), (std::vector<QString>{"15.06.24", "16.06.24"}));
    // No format: chosen by the step.
    a.labelFormat.clear();
    a.increment = 0;
    t = ComputeTicks(a, {day, day + 0.5}, 800, kCharWidth8, FormatSettings::English());
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].label, "00:00");
}

TEST(ChartTicks, TheZeroDateOfNothingReadHasNoLabel)
{
    AxisSettings a;
    a.dateTime = true;
    // An empty chart's axis (0..1), one that reaches back to a point of
    // time zero, and the window around the zero date: no label shows 1899.
    const struct {
        const char* format;
        AxisRange range;
    } cases[] = {{"dd.mm.yyyy", {0, 1}},
                 {"dd.MM.yy", {0, 1}},
                 {"hh:nn", {0, 1}},
                 {"", {-1, 2}},
                 {"dd.mm.yyyy", {0, EncodeDate(2024, 6, 15)}}};
    for (const auto& c : cases) {
        a.labelFormat = QString::fromLatin1(c.format);
        const std::vector<AxisTick> t =
            ComputeTicks(a, c.range, 800, kCharWidth8, FormatSettings::Russian());
        for (const AxisTick& k : t) {
            EXPECT_FALSE(k.label.contains("1899") || k.label.contains("12.99"))
                << c.format << ": " << k.label.toStdString();
            if (k.value < 2) {
                EXPECT_TRUE(k.label.isEmpty()) << c.format << ": " << k.label.toStdString();
            }
        }
    }
    // The first day of 1900 is a date like any other.
    a.labelFormat = "dd.mm.yyyy";
    EXPECT_EQ(AxisLabel(a, 2, {}, FormatSettings::Russian()), "01.01.1900");
    EXPECT_EQ(AxisLabel(a, 1.5, {}, FormatSettings::Russian()), "");
}

TEST(ChartTicks, MonthStepsFallOnFirstDays)
{
    AxisSettings a;
    a.dateTime = true;
    a.labelFormat = "dd.mm.yyyy";
    const TDateTime from = EncodeDate(2023, 1, 15), to = EncodeDate(2024, 1, 15);
    const std::vector<AxisTick> t = ComputeTicks(a, {from, to}, 400, kCharWidth8);
    ASSERT_GE(t.size(), 2u);
    for (const AxisTick& k : t) {
        EXPECT_EQ(DayOf(k.value), 1) << k.label.toStdString();
        EXPECT_GE(k.value, from);
        EXPECT_LE(k.value, to);
    }
    EXPECT_EQ(t[0].label, FormatDateTime("dd.mm.yyyy", EncodeDate(2023, 1 + (MonthOf(t[0].value) - 1), 1)));
}

// ---- Nearest points and values ----

TEST(ChartCursor, NearestIndexPicksTheCloserNeighbour)
{
    const std::vector<double> xs{10, 20, 30, 40};
    struct Case {
        double x;
        NearestTie tie;
        int want;
    };
    const Case cases[] = {
        {5, NearestTie::Before, 0},  // before all points
        {50, NearestTie::Before, 3}, // after all points
        {20, NearestTie::Before, 1}, // on a point
        {20, NearestTie::After, 1},
        {22, NearestTie::Before, 1},
        {28, NearestTie::Before, 2},
        {25, NearestTie::Before, 1}, // halfway: the one before
        {25, NearestTie::After, 2},  // halfway: the one after
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestIndex(xs, c.x, c.tie), c.want) << c.x;
        EXPECT_EQ(NearestIndex(xs, c.x, c.tie, false), c.want) << "unordered " << c.x;
    }
    EXPECT_EQ(NearestIndex({}, 5), -1);
    // Unordered points are searched in full.
    const std::vector<double> mixed{40, 10, 30, 20};
    EXPECT_EQ(NearestIndex(mixed, 28, NearestTie::Before, false), 2);
    EXPECT_EQ(NearestIndex(mixed, 12, NearestTie::Before, false), 1);
}

TEST(ChartCursor, ValueAtXByStepOrLine)
{
    const std::vector<double> xs{0, 10, 20};
    const std::vector<double> ys{0, 100, 50};
    EXPECT_EQ(ValueAtX(xs, ys, 5, ValueAtMode::Interpolate), 50);
    EXPECT_EQ(ValueAtX(xs, ys, 15, ValueAtMode::Interpolate), 75);
    EXPECT_EQ(ValueAtX(xs, ys, 5, ValueAtMode::Step), 0);
    EXPECT_EQ(ValueAtX(xs, ys, 15, ValueAtMode::Step), 100);
    EXPECT_EQ(ValueAtX(xs, ys, 10, ValueAtMode::Interpolate), 100);
    EXPECT_EQ(ValueAtX(xs, ys, 20, ValueAtMode::Interpolate), 50);
    // Outside the points.
    EXPECT_FALSE(ValueAtX(xs, ys, -1, ValueAtMode::Step));
    EXPECT_FALSE(ValueAtX(xs, ys, -1, ValueAtMode::Interpolate));
    EXPECT_EQ(ValueAtX(xs, ys, 99, ValueAtMode::Step), 50);
    EXPECT_FALSE(ValueAtX(xs, ys, 99, ValueAtMode::Interpolate));
    EXPECT_FALSE(ValueAtX({}, {}, 0, ValueAtMode::Step));
    // Lists of different lengths use the shorter one.
    const std::vector<double> shortYs{1};
    EXPECT_EQ(ValueAtX(xs, shortYs, 15, ValueAtMode::Step), 1);
}

// ---- Thinning long lines ----

TEST(ChartThin, FewPointsAreKeptWithTheirOutsideNeighbours)
{
    const std::vector<double> xs{0, 1, 2, 3, 4, 5, 6};
    const std::vector<double> ys{0, 1, 2, 3, 4, 5, 6};
    std::vector<int> out;
    ThinLine(xs, ys, 2, 4, 100, out);
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4, 5}));
    ThinLine(xs, ys, 1.5, 3.5, 100, out);
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4}));
    ThinLine(xs, ys, -10, 10, 100, out);
    EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    ThinLine(xs, ys, 10, 20, 100, out); // all before the window
    EXPECT_EQ(out, (std::vector<int>{6}));
    ThinLine(xs, ys, 4, 2, 100, out); // window given the wrong way round
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4, 5}));
    ThinLine({}, {}, 0, 1, 100, out);
    EXPECT_TRUE(out.empty());
    // Unusable values are left out, also as neighbours.
    const std::vector<double> holes{0, std::nan(""), 2, 3, std::nan(""), 5, 6};
    ThinLine(xs, holes, 2, 3.5, 100, out);
    EXPECT_EQ(out, (std::vector<int>{0, 2, 3, 5}));
}

TEST(ChartThin, ManyPointsKeepEachColumnsExtremes)
{
    // 10000 points over 10 pixel columns: a low wave with one spike and one
    // dip per column.
    const int n = 10000;
    std::vector<double> xs(n), ys(n);
    for (int i = 0; i < n; ++i) {
        xs[size_t(i)] = i;
        ys[size_t(i)] = std::sin(i / 10.0);
    }
    for (int c = 0; c < 10; ++c) {
        ys[size_t(c * 1000 + 317)] = 100 + c;
        ys[size_t(c * 1000 + 611)] = -100 - c;
    }
    std::vector<int> out;
    ThinLine(xs, ys, 0, n - 1, 10, out);
    EXPECT_LE(out.size(), size_t(kChartPointsPerColumn * 10 + 2));
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), n - 1);
    for (int c = 0; c < 10; ++c) {
        EXPECT_NE(std::find(out.begin(), out.end(), c * 1000 + 317), out.end()) << c;
        EXPECT_NE(std::find(out.begin(), out.end(), c * 1000 + 611), out.end()) << c;
    }
    // A window in the middle keeps its neighbours outside.
    ThinLine(xs, ys, 2000.5, 2999.5, 10, out);
    EXPECT_EQ(out.front(), 2000);
    EXPECT_EQ(out.back(), 3000);
    EXPECT_NE(std::find(out.begin(), out.end(), 2317), out.end());
}

TEST(ChartThin, AppendedPointsThinAsTheWholeLine)
{
    // A line thinned in part and then extended point by point, in the same
    // window, picks exactly what thinning the whole line picks.
    struct Case {
        const char* name;
        int points;     // in all
        int firstPart;  // thinned at once
        int width;
    };
    const Case cases[] = {
        {"few points", 30, 10, 100},
        {"by columns", 20000, 5000, 40},
        {"few, then by columns", 2000, 100, 100}, // Fits turns false on the way
    };
    for (const Case& c : cases) {
        std::vector<double> xs(size_t(c.points)), ys(size_t(c.points));
        for (int i = 0; i < c.points; ++i) {
            xs[size_t(i)] = i;
            ys[size_t(i)] = std::sin(i / 7.0) + (i % 13 == 0 ? 50 : 0) - (i % 17 == 0 ? 50 : 0);
        }
        ys[size_t(c.points - 3)] = std::nan(""); // an unusable point among the new ones
        const double xmin = -0.5, xmax = c.points; // the window holds the whole line
        LineThinner thinner;
        const std::span<const double> allX(xs), allY(ys);
        thinner.Reset(allX.first(size_t(c.firstPart)), allY.first(size_t(c.firstPart)), xmin, xmax, c.width);
        for (int n = c.firstPart + 1; n <= c.points; ++n) {
            if (thinner.Fits(xmin, xmax, c.width)) {
                const std::vector<int> before = thinner.Picks();
                const size_t changed = thinner.Extend(allX.first(size_t(n)), allY.first(size_t(n)));
                // Picks before the one reported changed are untouched.
                ASSERT_LE(changed, before.size()) << c.name;
                EXPECT_TRUE(std::equal(before.begin(), before.begin() + long(changed), thinner.Picks().begin()))
                    << c.name << " " << n;
            } else {
                thinner.Reset(allX.first(size_t(n)), allY.first(size_t(n)), xmin, xmax, c.width);
            }
        }
        std::vector<int> whole;
        ThinLine(xs, ys, xmin, xmax, c.width, whole);
        EXPECT_EQ(thinner.Picks(), whole) << c.name;
    }
}

TEST(ChartThin, AppendsWaitForANewThinningWhenTheWindowChanges)
{
    std::vector<double> xs(10000), ys(10000);
    for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = double(i);
        ys[i] = double(i % 10);
    }
    LineThinner thinner;
    EXPECT_FALSE(thinner.Fits(0, 10000, 100)); // nothing thinned yet
    thinner.Reset(xs, ys, 0, 10000, 100);
    EXPECT_TRUE(thinner.Fits(0, 10000, 100));
    EXPECT_TRUE(thinner.Fits(0, 15000, 100));   // wider columns: still within a pixel
    EXPECT_TRUE(thinner.Fits(500, 10500, 100)); // the window moved right
    EXPECT_FALSE(thinner.Fits(0, 25000, 100));  // columns under half a pixel
    EXPECT_FALSE(thinner.Fits(0, 9000, 100));   // columns wider than a pixel
    EXPECT_FALSE(thinner.Fits(-1, 10000, 100)); // points left of the old window
    EXPECT_FALSE(thinner.Fits(0, 10000, 120));  // a wider plot: columns wider than a pixel
    EXPECT_FALSE(thinner.Fits(0, 12000, 110));  // wider over a longer window: thinned again
    EXPECT_TRUE(thinner.Fits(0, 10000, 98));    // a plot a little narrower: finer columns
    EXPECT_TRUE(thinner.Fits(0, 10500, 98));
    EXPECT_FALSE(thinner.Fits(0, 10000, 97));   // narrower: a new thinning hands over fewer points
    EXPECT_FALSE(thinner.Fits(0, 10000, 0));
    // A window that ends before the line's end cannot be extended.
    thinner.Reset(xs, ys, 0, 5000, 100);
    EXPECT_FALSE(thinner.Fits(0, 5000, 100));
    thinner.Reset(xs, ys, 0, 10000, 100);
    thinner.Invalidate();
    EXPECT_FALSE(thinner.Fits(0, 10000, 100));
}
