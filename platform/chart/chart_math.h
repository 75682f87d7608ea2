#pragma once
// Pure functions of the chart layer: axis ranges and pixel scales, label
// steps and texts, nearest points and values at an X. Nothing here needs a
// model or a widget, so each is tested on its own.
#include "platform/chart/chart_types.h"
#include "platform/text/format.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vz {

// Most ticks one axis gets; a step that would give more is widened.
inline constexpr int kChartMaxTicks = 500;

// ---- Ranges and scales ----

// What an axis shows: manual ends as set; automatic ends from the data,
// widened by the margin. Without data an automatic range is 0..1 (the
// manual end kept). A range of no span is widened by 1 on both sides; ends
// the wrong way round are swapped.
AxisRange ResolveRange(const AxisSettings& axis, std::optional<AxisRange> data);

// Maps axis values to pixels along one edge of the plot.
struct AxisScale {
    double min = 0;
    double max = 1;
    double startPx = 0; // pixel of min
    double endPx = 1;   // pixel of max
    double ToPixel(double value) const;
    double FromPixel(double pixel) const;
};

// The scale of an axis on a plot rectangle: the bottom axis runs left to
// right, the vertical ones bottom to top, over the part of the edge that
// the axis' start and end percentages give.
AxisScale MakeAxisScale(AxisId id, AxisRange range, const QRectF& plot, const AxisSettings& axis);

// How far the back wall of a 3-D chart lies right of and above the front:
// depth percent of the plot's smaller side. A flat chart gives (0, 0).
QPointF Offset3D(const QRectF& plot, bool view3D, int depthPercent);

// ---- Label steps ----

// The smallest of 1, 2, 5 times a power of ten that is >= raw (> 0).
double NiceStep(double raw);

// A step of a date axis: a whole number of calendar months, or days.
struct DateStep {
    double days = 0; // used when months is 0
    int months = 0;
    bool operator==(const DateStep&) const = default;
};
// The smallest step of the date table (seconds, minutes, hours, days,
// weeks, months, years) that is >= the raw step and the increment (days).
DateStep ChooseDateStep(double rawDays, double incrementDays);
// The next wider date step.
DateStep NextDateStep(DateStep step);
// The label format a date axis uses when it has none: "hh:nn:ss" below a
// minute, "hh:nn" below a day, "dd/mm" below a month, "mm/yyyy" below a
// year, "yyyy" from a year.
QString DefaultDateFormat(DateStep step);

struct AxisTick {
    double value = 0;
    QString label;
};

// Room a label text takes along the axis, in pixels (its width on the
// bottom axis, its height on a vertical one).
using TextExtent = std::function<double(const QString&)>;

// The ticks and labels of an axis `lengthPx` pixels long: the smallest step
// (at least the axis' increment) whose labels do not crowd each other, given
// the room each label takes plus the axis' label separation. Value axes
// step by 1, 2, 5 times powers of ten (or multiples of the increment); date
// axes by the date table, months and years on the calendar. Labels go
// through FormatDateTime / FormatFloat with the axis' format.
std::vector<AxisTick> ComputeTicks(const AxisSettings& axis, AxisRange range, double lengthPx,
                                   const TextExtent& extent,
                                   const FormatSettings& settings = CurrentFormatSettings());

// The first day a date axis labels: 01.01.1900. Earlier days are the zero
// date (30.12.1899) of a time never read and get an empty label.
inline constexpr double kFirstLabelledDay = 2;

// The label of one value with the axis' format (a date axis without a
// format uses the one of `step`); empty on a date axis before
// kFirstLabelledDay.
QString AxisLabel(const AxisSettings& axis, double value, DateStep step = {},
                  const FormatSettings& settings = CurrentFormatSettings());

// ---- Points under a cursor ----

// Which point wins when the two neighbours of X lie equally far.
enum class NearestTie : uint8_t {
    Before, // the last point at or before X
    After,  // the first point after X
};

// The point nearest to x among xs: the last point at or before x, or the
// first after it when that one is closer (equal distance: as `tie` says).
// xs ascending when `ordered`, else searched in full. -1 for no points.
int NearestIndex(std::span<const double> xs, double x, NearestTie tie = NearestTie::Before,
                 bool ordered = true);

enum class ValueAtMode : uint8_t {
    Interpolate, // on the straight line between the two neighbours
    Step,        // the value of the last point at or before x
};

// The value of a line at x (xs ascending). Nothing before the first point,
// nor after the last one when interpolating.
std::optional<double> ValueAtX(std::span<const double> xs, std::span<const double> ys, double x,
                               ValueAtMode mode);

// ---- Drawing long lines ----

// A line is thinned when its window holds more than this many points per
// pixel column.
inline constexpr int kChartPointsPerColumn = 4;

// The points of an X-ordered line that a plot `widthPx` pixels wide over
// [xmin, xmax] can show, as indices into xs and ys, ascending: every point
// of the window when they are few; else, for each pixel column, its first,
// lowest, highest and last point. Either way also the last point before and
// the first after the window, so the line runs on to the edges. Points with
// a NaN or infinite value are left out.
void ThinLine(std::span<const double> xs, std::span<const double> ys, double xmin, double xmax,
              int widthPx, std::vector<int>& out);

// ThinLine kept up to date while points are appended at the end of the
// line, so a live line costs the same per new point however long it is.
// Reset thins the whole line; Extend then takes the points added since in
// the pixel columns of that thinning (the last column's picks may change).
// The columns stay valid while the window keeps its left end or moves it
// right, the plot keeps its width or narrows by at most 2%, and a column
// stays between half a pixel and one pixel wide: finer columns only draw
// more detail. Points left of a moved window stay (they are clipped),
// until the picks have grown too many and Fits asks for a new Reset.
class LineThinner {
public:
    void Reset(std::span<const double> xs, std::span<const double> ys, double xmin, double xmax, int widthPx);
    // Forgets the thinning: Fits answers false until the next Reset.
    void Invalidate() { mode_ = Mode::None; }
    // Whether Extend may follow for this window and width.
    bool Fits(double xmin, double xmax, int widthPx) const;
    // Takes the points from the last one seen to the end of xs. Returns the
    // first position in Picks() that changed (Picks().size() when none).
    size_t Extend(std::span<const double> xs, std::span<const double> ys);
    const std::vector<int>& Picks() const { return picks_; }
    // Whether pick k lies in another pixel column than the pick before it
    // (always, when the line was not thinned by columns). A step line
    // needs its corner only there: inside one column it is not seen.
    bool StartsColumn(std::span<const double> xs, size_t k) const;
    // The picks are those of pixel columns (the line was thinned).
    bool Columns() const { return columns_; }

private:
    enum class Mode : uint8_t { None, All, Columns };
    void PushColumn();

    Mode mode_ = Mode::None;
    bool columns_ = false; // the picks are those of pixel columns
    std::vector<int> picks_;
    size_t seen_ = 0;      // points of the line taken so far
    size_t limit_ = 0;     // picks beyond this many ask for a new Reset
    double xmin_ = 0;      // the window's left end at the Reset
    double perPx_ = 0;     // columns per X unit
    int width_ = 0;        // the plot's width at the Reset
    long column_ = 0;      // the last column with a pick
    size_t tail_ = 0;      // where its picks start in picks_
    size_t first_ = 0, low_ = 0, high_ = 0, last_ = 0; // its points
};

} // namespace vz
