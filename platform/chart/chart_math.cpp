/*
 * Works out the numbers behind a chart: axis ranges, the mapping between values and pixels, ticks
 * with labels, the point or value at a cursor, and a shorter list of points for drawing long
 * lines. A range from ResolveRange can go to MakeAxisScale for the mapping and to ComputeTicks,
 * which widens its step until the labels fit. The thinning needs xs in ascending order.
 * LineThinner keeps its last result so that points added at the end need no new pass: Reset comes
 * first, Fits tells whether the result still serves, and Extend takes in the new points.
 */
#include "platform/chart/chart_math.h"

#include "platform/text/datetime.h"

#include <algorithm>
#include <cmath>

namespace vz {

namespace {

// Tolerance, in steps, for a tick that falls on an end of the range.
constexpr double kTickSlack = 1e-9;

// The date table, in days, below a month.
constexpr double kSecond = 1.0 / kSecsPerDay;
constexpr double kMinute = 1.0 / kMinsPerDay;
constexpr double kHour = 1.0 / kHoursPerDay;
// Kept in ascending order, because ChooseDateStep takes the first entry that is large enough.
// Above 14 days the month steps take over.
constexpr double kDaySteps[] = {
    kSecond,     2 * kSecond, 5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond,
    kMinute,     2 * kMinute, 5 * kMinute,  10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,       2 * kHour,   3 * kHour,    4 * kHour,    6 * kHour,    8 * kHour,
    12 * kHour,  1,           2,            3,            7,            14,
};
// Month steps, then whole years of 12 months times these.
constexpr int kMonthSteps[] = {1, 2, 3, 4, 6, 12};
// The last factor, 1000 years, is the widest date step there is; ComputeTicks stops widening when
// it gets there.
constexpr int kYearFactors[] = {2, 5, 10, 20, 50, 100, 200, 500, 1000};
// A month in days, to compare month steps with raw steps.
constexpr double kMonthDays = 30.4375;

// A month step counts as an average length, good enough to compare steps and judge label room. The
// ticks themselves come from the calendar in MonthTicks.
double StepDays(DateStep s)
{
    return s.months > 0 ? s.months * kMonthDays : s.days;
}

bool Finite(double v)
{
    return std::isfinite(v);
}

// Ticks k * step within the range, or nothing when there would be too many.
bool LinearTicks(AxisRange r, double step, std::vector<double>& out)
{
    out.clear();
    // Written as a negation so that a NaN step is refused too.
    if (!(step > 0))
        return false;
    const double first = std::ceil(r.min / step - kTickSlack);
    // Without the slack a tick on the end could be lost: 0.3 / 0.1 comes out as
    // 2.9999999999999996, and floor alone would give 2 instead of 3.
    const double last = std::floor(r.max / step + kTickSlack);
    // Tested as doubles before the loop, so a tiny step on a wide range is refused without filling
    // the list.
    if (!Finite(first) || !Finite(last) || last - first + 1 > kChartMaxTicks)
        return false;
    // Each tick is multiplied out from k rather than added to the one before, so rounding errors
    // do not pile up along the axis.
    for (double k = first; k <= last; k += 1) {
        double v = k * step;
        if (std::fabs(v) < step * kTickSlack)
            v = 0; // no "-0" and no 1e-17 labels
        out.push_back(v);
    }
    return true;
}

// First days of months that are multiples of `months` from year 0.
bool MonthTicks(AxisRange r, int months, std::vector<double>& out)
{
    out.clear();
    if (r.min < -693593 || r.max > 2958465) // outside years 1..9999
        return false;
    int y, m, d;
    DecodeDate(r.min, y, m, d);
    // Months are counted through from January of year 0. For 15 March 2024 this is 2024 * 12 + 2 =
    // 24290.
    long index = long(y) * 12 + (m - 1);
    if (DateOf(r.min) != r.min || d != 1)
        ++index; // the month of min started before it
    // Rounds up to a multiple of the step. With 24291 (April 2024) and steps of 3 months it stays
    // 24291; with 12 it becomes 24300, January 2025.
    index = (index + months - 1) / months * months;
    for (;; index += months) {
        const int year = int(index / 12);
        const int month = int(index % 12) + 1;
        TDateTime t;
        if (!TryEncodeDate(year, month, 1, t) || t > r.max + kTickSlack)
            break;
        // The caller goes on to a wider step and clears the ticks gathered so far.
        if (int(out.size()) >= kChartMaxTicks)
            return false;
        out.push_back(t);
    }
    return true;
}

// Do the labels of these ticks fit into `pxPerTick` pixels each?
bool LabelsFit(const std::vector<AxisTick>& ticks, double pxPerTick, int separation,
               const TextExtent& extent)
{
    // A single label has no neighbour to run into.
    if (ticks.size() < 2)
        return true;
    double widest = 0;
    for (const AxisTick& t : ticks)
        widest = std::max(widest, extent ? extent(t.label) : 0.0);
    // Without an extent function the labels count as 0 wide, and only the separation has to fit.
    return widest + separation <= pxPerTick + 1e-6;
}

} // namespace

// ---- Ranges and scales ----

AxisRange ResolveRange(const AxisSettings& axis, std::optional<AxisRange> data)
{
    // A fixed end is taken as it is; an automatic end comes from the data plus the margin. Data
    // from 0 to 10 with a margin of 5 percent gives -0.5 to 10.5. With no data, 0 to 1 stands in.
    AxisRange r{axis.minimum, axis.maximum};
    if (axis.automaticMinimum || axis.automaticMaximum) {
        AxisRange d = data.value_or(AxisRange{0, 1});
        if (!Finite(d.min) || !Finite(d.max))
            d = AxisRange{0, 1};
        const double margin = d.Span() * std::max(0.0, axis.marginPercent) / 100;
        if (axis.automaticMinimum)
            r.min = d.min - margin;
        if (axis.automaticMaximum)
            r.max = d.max + margin;
    }
    if (!Finite(r.min) || !Finite(r.max))
        r = AxisRange{0, 1};
    // A fixed end can lie beyond the automatic one, such as a fixed minimum of 20 over data that
    // ends at 10.
    if (r.min > r.max)
        std::swap(r.min, r.max);
    // A single value gets room on both sides, 5 becoming 4 to 6, because ComputeTicks gives no
    // ticks for a span of 0.
    if (r.min == r.max) {
        r.min -= 1;
        r.max += 1;
    }
    return r;
}

// startPx belongs to min and endPx to max, whichever is larger, so the same formula serves axes
// that run upwards. Values outside the range give pixels outside the axis.
double AxisScale::ToPixel(double value) const
{
    const double span = max - min;
    if (span == 0)
        return startPx;
    return startPx + (value - min) * (endPx - startPx) / span;
}

// The reverse of ToPixel, not limited to the axis either. An axis without length answers with min
// rather than dividing by 0.
double AxisScale::FromPixel(double pixel) const
{
    const double len = endPx - startPx;
    if (len == 0)
        return min;
    return min + (pixel - startPx) * (max - min) / len;
}

// The percentages let an axis use just a part of the plot. On a vertical axis 0 to 50 percent is
// the upper half: with the top at 0 and a height of 200, max lies at pixel 0 and min at 100.
AxisScale MakeAxisScale(AxisId id, AxisRange range, const QRectF& plot, const AxisSettings& axis)
{
    AxisScale s;
    s.min = range.min;
    s.max = range.max;
    const double a = std::clamp(axis.startPercent, 0.0, 100.0) / 100;
    const double b = std::clamp(axis.endPercent, 0.0, 100.0) / 100;
    if (id == AxisId::Bottom) {
        s.startPx = plot.left() + plot.width() * a;
        s.endPx = plot.left() + plot.width() * b;
    } else {
        // Percentages run from the top; values grow upwards.
        s.endPx = plot.top() + plot.height() * a;
        s.startPx = plot.top() + plot.height() * b;
    }
    return s;
}

// The shift is half of depthPercent of the shorter side, the same in x and y: a plot of 400 by 200
// at 15 percent gives 15 pixels. Depths above 100 count as 100.
QPointF Offset3D(const QRectF& plot, bool view3D, int depthPercent)
{
    if (!view3D || depthPercent <= 1)
        return {0, 0};
    const double side = std::min(plot.width(), plot.height());
    const double d = std::max(0.0, side * std::min(depthPercent, 100) / 100 / 2);
    return {d, d};
}

// ---- Label steps ----

double NiceStep(double raw)
{
    if (!(raw > 0) || !Finite(raw))
        return 1;
    // p is the power of ten at or below raw. For 37 it is 10, and the first multiple that reaches
    // 37 is 50.
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        // The small allowance keeps a raw step a rounding error above 20 at 20 instead of jumping
        // to 50.
        if (f * p >= raw * (1 - 1e-12))
            return f * p;
    }
    return 10 * p;
}

DateStep ChooseDateStep(double rawDays, double incrementDays)
{
    const double want = std::max(rawDays, incrementDays);
    for (double d : kDaySteps) {
        if (d >= want * (1 - 1e-9))
            return {d, 0};
    }
    for (int m : kMonthSteps) {
        if (m * kMonthDays >= want * (1 - 1e-9))
            return {0, m};
    }
    for (int f : kYearFactors) {
        if (12 * f * kMonthDays >= want * (1 - 1e-9))
            return {0, 12 * f};
    }
    return {0, 12 * kYearFactors[std::size(kYearFactors) - 1]};
}

DateStep NextDateStep(DateStep step)
{
    // The factor lifts the request past the 1e-9 allowance in ChooseDateStep, which would
    // otherwise return the same step. The widest step has no successor and comes back itself.
    return ChooseDateStep(StepDays(step) * 1.0001, 0);
}

// Shows no more detail than the step needs. In these patterns "nn" is minutes, because "mm" is the
// month.
QString DefaultDateFormat(DateStep step)
{
    if (step.months >= 12)
        return QStringLiteral("yyyy");
    if (step.months > 0)
        return QStringLiteral("mm/yyyy");
    if (step.days < kMinute * (1 - 1e-9))
        return QStringLiteral("hh:nn:ss");
    if (step.days < 1 - 1e-9)
        return QStringLiteral("hh:nn");
    return QStringLiteral("dd/mm");
}

QString AxisLabel(const AxisSettings& axis, double value, DateStep step,
                  const FormatSettings& settings)
{
    if (axis.dateTime) {
        // Days before 1900 are the zero date of a time never read (an empty
        // chart's axis runs 0..1): no label.
        if (!(value >= kFirstLabelledDay))
            return {};
        // When the default is used, the reference holds a temporary, which lives as long as the
        // reference does.
        const QString& pattern = axis.labelFormat.isEmpty() ? DefaultDateFormat(step) : axis.labelFormat;
        return FormatDateTime(pattern, value, settings);
    }
    return FormatFloat(axis.labelFormat, value, settings);
}

// Guesses a step from the labels at both ends, then tries wider ones until neighbouring labels no
// longer overlap. An empty or infinite range, or an axis without length, gives no ticks.
std::vector<AxisTick> ComputeTicks(const AxisSettings& axis, AxisRange range, double lengthPx,
                                   const TextExtent& extent, const FormatSettings& settings)
{
    std::vector<AxisTick> ticks;
    const double span = range.Span();
    if (!(span > 0) || !(lengthPx > 0) || !Finite(span))
        return ticks;
    const double pxPerUnit = lengthPx / span;

    // A first guess from the labels at both ends, then widen until the
    // labels of the step fit.
    const int separation = std::max(0, axis.labelSeparation);
    auto guessRoom = [&](const QString& a, const QString& b) {
        const double w = extent ? std::max(extent(a), extent(b)) : 0.0;
        return std::max(1.0, w + separation);
    };
    std::vector<double> values;

    if (axis.dateTime) {
        // This first step only supplies a format for measuring. With no increment it is one
        // second, so the guess is made with "hh:nn:ss".
        DateStep step = ChooseDateStep(0, std::max(0.0, axis.increment));
        const QString f = axis.labelFormat.isEmpty() ? DefaultDateFormat(step) : axis.labelFormat;
        const double room = guessRoom(FormatDateTime(f, range.min, settings),
                                      FormatDateTime(f, range.max, settings));
        // One day over 600 pixels with 60 pixels a label asks for 0.1 day, so the first step tried
        // is 3 hours. The second term keeps the number of ticks near the limit from the start.
        step = ChooseDateStep(std::max(span * room / lengthPx, span / kChartMaxTicks),
                              std::max(0.0, axis.increment));
        for (int guard = 0; guard < 64; ++guard, step = NextDateStep(step)) {
            const bool ok = step.months > 0 ? MonthTicks(range, step.months, values)
                                            : LinearTicks(range, step.days, values);
            // The loop header still moves on to the next step, so a refused step costs one round.
            if (!ok)
                continue;
            // The labels are made anew in each round, since the default format depends on the
            // step.
            ticks.clear();
            for (double v : values)
                ticks.push_back({v, AxisLabel(axis, v, step, settings)});
            if (!axis.labelsVisible || LabelsFit(ticks, StepDays(step) * pxPerUnit, separation, extent))
                return ticks;
            // NextDateStep would only return this step again, so its ticks are taken even if the
            // labels overlap.
            if (step.months >= 12 * kYearFactors[std::size(kYearFactors) - 1])
                return ticks;
        }
        return ticks;
    }

    const double room = guessRoom(FormatFloat(axis.labelFormat, range.min, settings),
                                  FormatFloat(axis.labelFormat, range.max, settings));
    const double raw = std::max(span * room / lengthPx, span / kChartMaxTicks);
    // Steps are 1, 2, 5 times powers of ten, or of the increment when set.
    const double unit = axis.increment > 0 ? axis.increment : 1.0;
    // With an increment of 0.25 and a raw step of 0.6 the ratio is 2.4, which becomes 5, so the
    // step is 1.25. The lower bound of 1 keeps the step from going below the increment.
    double step = unit * NiceStep(std::max(raw / unit, axis.increment > 0 ? 1.0 : 1e-300));
    // NiceStep accepts a value that is already nice, so the factor 1.0001 is what moves 1 on to 2,
    // 2 to 5 and 5 to 10.
    for (int guard = 0; guard < 64; ++guard, step = unit * NiceStep(step / unit * 1.0001)) {
        if (!LinearTicks(range, step, values))
            continue;
        ticks.clear();
        for (double v : values)
            ticks.push_back({v, FormatFloat(axis.labelFormat, v, settings)});
        if (!axis.labelsVisible || LabelsFit(ticks, step * pxPerUnit, separation, extent))
            return ticks;
    }
    return ticks;
}

// ---- Points under a cursor ----

int NearestIndex(std::span<const double> xs, double x, NearestTie tie, bool ordered)
{
    // Finds the neighbours of x on both sides and picks the closer one; -1 stands for no points.
    // With `ordered` it uses a binary search, which needs ascending xs; otherwise it looks at
    // every point.
    const int n = int(xs.size());
    if (n == 0)
        return -1;
    int before = -1; // the last point at or before x
    int after = -1;  // the first point after x
    if (ordered) {
        after = int(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
        before = after - 1;
        if (after >= n)
            after = -1;
    } else {
        for (int i = 0; i < n; ++i) {
            if (xs[size_t(i)] <= x) {
                // With equal xs the later point wins here, and the earlier one after x, the same
                // choice the binary search makes.
                if (before < 0 || xs[size_t(i)] >= xs[size_t(before)])
                    before = i;
            } else if (after < 0 || xs[size_t(i)] < xs[size_t(after)]) {
                after = i;
            }
        }
    }
    if (before < 0)
        return after;
    if (after < 0)
        return before;
    const double dBefore = x - xs[size_t(before)];
    const double dAfter = xs[size_t(after)] - x;
    // The tie rule matters only at equal distances: between points at 0 and 10, x = 5 gives the
    // one at 0 with Before and the one at 10 otherwise.
    if (tie == NearestTie::Before)
        return dAfter < dBefore ? after : before;
    return dBefore < dAfter ? before : after;
}

std::optional<double> ValueAtX(std::span<const double> xs, std::span<const double> ys, double x,
                               ValueAtMode mode)
{
    const size_t n = std::min(xs.size(), ys.size());
    // A NaN x is turned away here too. Past this test xs[0] <= x, so `after` is at least 1 and
    // `before` cannot wrap below 0.
    if (n == 0 || !(x >= xs[0]))
        return std::nullopt;
    const size_t after = size_t(std::upper_bound(xs.begin(), xs.begin() + long(n), x) - xs.begin());
    const size_t before = after - 1;
    // In this mode the last value holds on for any x after the last point.
    if (mode == ValueAtMode::Step)
        return ys[before];
    // Comes before the end test, so x exactly on the last point still has a value; beyond it there
    // is none.
    if (xs[before] == x)
        return ys[before];
    if (after >= n)
        return std::nullopt;
    const double x0 = xs[before], x1 = xs[after];
    const double y0 = ys[before], y1 = ys[after];
    // x1 is greater than x and x0 is not, so the divisor is not 0. Between (0, 10) and (10, 20), x
    // = 4 gives 14.
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// ---- Drawing long lines ----

void ThinLine(std::span<const double> xs, std::span<const double> ys, double xmin, double xmax,
              int widthPx, std::vector<int>& out)
{
    out.clear();
    const size_t n = std::min(xs.size(), ys.size());
    if (n == 0)
        return;
    if (xmin > xmax)
        std::swap(xmin, xmax);
    auto usable = [&](size_t i) { return std::isfinite(xs[i]) && std::isfinite(ys[i]); };
    const auto begin = xs.begin(), end = xs.begin() + long(n);
    size_t from = size_t(std::lower_bound(begin, end, xmin) - begin);
    size_t to = size_t(std::upper_bound(begin, end, xmax) - begin); // one past the window
    // The neighbours outside the window.
    size_t before = from;
    // Stops at 0 or just past the nearest finite point left of the window. That point is kept so
    // the line runs in from the edge instead of starting at the first visible point.
    while (before > 0 && !usable(before - 1))
        --before;
    size_t after = to;
    while (after < n && !usable(after))
        ++after;

    if (before > 0)
        out.push_back(int(before - 1));
    const size_t inWindow = to - from;
    // Few enough points for the width are all kept, apart from those that are not finite.
    if (widthPx <= 0 || inWindow <= size_t(kChartPointsPerColumn) * size_t(widthPx) || !(xmax > xmin)) {
        for (size_t i = from; i < to; ++i) {
            if (usable(i))
                out.push_back(int(i));
        }
    } else {
        const double perPx = widthPx / (xmax - xmin);
        size_t i = from;
        while (i < to) {
            const long column = long((xs[i] - xmin) * perPx);
            // The points of this column: first, lowest, highest, last.
            size_t first = n, low = n, high = n, last = n;
            // As xs ascends, the points of one pixel column lie next to each other, and one pass
            // over the window handles every column.
            for (; i < to && long((xs[i] - xmin) * perPx) == column; ++i) {
                if (!usable(i))
                    continue;
                if (first == n)
                    first = i;
                if (low == n || ys[i] < ys[low])
                    low = i;
                if (high == n || ys[i] > ys[high])
                    high = i;
                last = i;
            }
            // A column with no finite point adds nothing.
            if (first == n)
                continue;
            // The picks must go out in index order, so the lowest and highest are sorted by
            // position. Repeats then stand side by side and are dropped below: a column rising
            // steadily over points 10 to 12 leaves just 10 and 12.
            size_t picks[] = {first, std::min(low, high), std::max(low, high), last};
            for (size_t k : picks) {
                if (out.empty() || out.back() != int(k))
                    out.push_back(int(k));
            }
        }
    }
    if (after < n)
        out.push_back(int(after));
}

// Thins the whole line and then works out whether later points can be added cheaply. The mode
// stays None when they cannot, All when each point was kept, and Columns when the state of the
// last pixel column could be rebuilt for Extend.
void LineThinner::Reset(std::span<const double> xs, std::span<const double> ys, double xmin, double xmax,
                        int widthPx)
{
    ThinLine(xs, ys, xmin, xmax, widthPx, picks_);
    mode_ = Mode::None;
    columns_ = false;
    const size_t n = std::min(xs.size(), ys.size());
    seen_ = n;
    if (xmin > xmax)
        std::swap(xmin, xmax);
    if (widthPx <= 0 || !(xmax > xmin) || !std::isfinite(xmin) || !std::isfinite(xmax))
        return;
    const auto begin = xs.begin(), end = xs.begin() + long(n);
    const size_t from = size_t(std::lower_bound(begin, end, xmin) - begin);
    const size_t to = size_t(std::upper_bound(begin, end, xmax) - begin);
    xmin_ = xmin;
    width_ = widthPx;
    perPx_ = widthPx / (xmax - xmin);
    // A ceiling for growth through Extend; once the picks pass it, Fits refuses and the line is
    // thinned afresh.
    limit_ = 2 * picks_.size() + size_t(kChartPointsPerColumn) * size_t(widthPx);
    // Has to be the same test as in ThinLine, or the mode would not match the way the picks were
    // made.
    columns_ = to - from > size_t(kChartPointsPerColumn) * size_t(widthPx);
    // Points after the window would have to be thinned apart from it.
    if (to != n)
        return;
    if (!columns_) {
        mode_ = Mode::All;
        return;
    }
    // The last column's picks, as ThinLine made them.
    tail_ = picks_.size();
    if (tail_ == 0)
        return;
    column_ = long((xs[size_t(picks_.back())] - xmin) * perPx_);
    // The neighbour left of the window must stay out of the last column. At half a pixel before
    // xmin its column would be cut from -0.5 to 0, as if it belonged to the first one, hence the
    // test against `from`.
    while (tail_ > 0 && size_t(picks_[tail_ - 1]) >= from &&
           long((xs[size_t(picks_[tail_ - 1])] - xmin) * perPx_) == column_)
        --tail_;
    if (tail_ == picks_.size())
        return;
    first_ = low_ = high_ = n;
    last_ = n;
    // The picks do not tell which of them was the lowest or highest, so the last column is read
    // again from its first pick to the end.
    for (size_t i = size_t(picks_[tail_]); i < n; ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]))
            continue;
        if (first_ == n)
            first_ = i;
        if (low_ == n || ys[i] < ys[low_])
            low_ = i;
        if (high_ == n || ys[i] > ys[high_])
            high_ = i;
        last_ = i;
    }
    mode_ = Mode::Columns;
}

// Tells whether the picks can still be used for this window and width, so that the caller can skip
// Reset.
bool LineThinner::Fits(double xmin, double xmax, int widthPx) const
{
    // A plot a little narrower keeps the thinning (its columns a little
    // finer than a pixel): the labels of a live axis make the width wobble
    // by a few pixels, and thinning the whole line again for each wobble
    // costs what the line is long. Much narrower, a new thinning hands Qt
    // fewer points.
    if (mode_ == Mode::None || widthPx <= 0 || widthPx > width_ || widthPx < width_ - width_ / 50 ||
        picks_.size() > limit_)
        return false;
    if (xmin > xmax)
        std::swap(xmin, xmax);
    // The left edge may move right but not back past xmin_, where all but one neighbour was left
    // out. The right edge is free, as no point lay beyond the window at Reset.
    if (!(xmin >= xmin_) || !(xmax > xmin))
        return false;
    // Zooming in makes this larger than perPx_, and the old columns would be wider than a pixel.
    // Zooming out is accepted until two old columns share one pixel.
    const double perPx = widthPx / (xmax - xmin);
    if (mode_ == Mode::All)
        return picks_.size() <= size_t(kChartPointsPerColumn) * size_t(widthPx) + 2; // and the neighbours
    // A column of the thinning against a pixel column now.
    return perPx_ >= perPx && perPx_ <= 2 * perPx;
}

// Tells whether pick k begins a new pixel column. It rounds down instead of cutting towards 0, so
// the neighbour just left of the window gets column -1 and not the first one.
bool LineThinner::StartsColumn(std::span<const double> xs, size_t k) const
{
    if (!columns_ || k == 0 || k >= picks_.size())
        return true;
    const auto column = [&](size_t pick) { return std::floor((xs[size_t(picks_[pick])] - xmin_) * perPx_); };
    return column(k) != column(k - 1);
}

// Replaces the picks from tail_ on by those of the current column, in the same order and without
// repeats, as ThinLine does.
void LineThinner::PushColumn()
{
    picks_.resize(tail_);
    const size_t keep[] = {first_, std::min(low_, high_), std::max(low_, high_), last_};
    for (size_t k : keep) {
        if (picks_.empty() || picks_.back() != int(k))
            picks_.push_back(int(k));
    }
}

// Takes in the points added since the last call and returns the index of the first pick that may
// differ; the picks before it are untouched. Without new finite points that is the old number of
// picks. It must not be called in mode None, where the column state is not set up, and new xs must
// not fall below earlier ones.
size_t LineThinner::Extend(std::span<const double> xs, std::span<const double> ys)
{
    const size_t n = std::min(xs.size(), ys.size());
    size_t changed = picks_.size();
    for (size_t i = seen_; i < n; ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]))
            continue;
        if (mode_ == Mode::All) {
            picks_.push_back(int(i));
            continue;
        }
        const long column = long((xs[i] - xmin_) * perPx_);
        // The picks of the previous column are final from here on; tail_ moves behind them, and
        // the new column starts with this one point in all four roles.
        if (column != column_) {
            column_ = column;
            tail_ = picks_.size();
            first_ = low_ = high_ = last_ = i;
        } else {
            if (ys[i] < ys[low_])
                low_ = i;
            if (ys[i] > ys[high_])
                high_ = i;
            last_ = i;
        }
        // The minimum keeps the earliest place touched when the new points spread over several
        // columns.
        changed = std::min(changed, tail_);
        PushColumn();
    }
    // Does not go back if the series passed in is shorter than before.
    seen_ = std::max(seen_, n);
    return changed;
}

} // namespace vz
