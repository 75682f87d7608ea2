#pragma once
// The chart behind every chart window of the programs, without any widget.
//
// A ChartModel holds series (line, point, Gantt bar, bar and pie), three
// axes (bottom, left, right) and the chart's own colours, legend and 3-D
// switch. X values of date axes are TDateTime days; every colour is a
// Windows BGR integer. ChartView (chart_view.h) shows a model on Qt Charts.
//
// Series are numbered from 0 in the order they were added; the number is
// the one the windows use ("series 0 is the Gantt band, 1..16 the lines").
// A ChartSeries reference stays valid until its series is removed.
//
// Changes are announced through `changed`. Between BeginUpdate and
// EndUpdate nothing is announced; EndUpdate announces everything that
// changed in one signal. Main thread only.
#include "platform/chart/chart_math.h"
#include "platform/chart/chart_types.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vz {

enum class SeriesKind : uint8_t {
    Line,  // points joined by straight lines, or by steps (Stairs)
    Point, // a marker at each point
    Gantt, // horizontal bars from a start to an end X at a Y position
    Bar,   // vertical bars from 0 to each Y
    Pie,   // one slice per point, sized by Y
};

enum class VertAxis : uint8_t { Left, Right };

enum class PointerStyle : uint8_t { Circle, Rectangle, Diamond, Triangle, Star };

// What a mark (the text beside a point or bar) shows.
enum class MarksStyle : uint8_t {
    Label,        // the point's label
    Value,        // Y ("0.##"); for a Gantt bar its start in the bottom axis' format
    LabelOrValue, // the label, or the value when the label is empty
};

enum class LegendStyle : uint8_t {
    Series, // one entry per series shown in the legend
    Values, // one entry per point of the first such series
};

enum class LegendPosition : uint8_t { Top, Bottom, Left, Right };

// The looks of a series; the points are kept apart (ChartSeries).
struct SeriesLook {
    QString title;
    int32_t color = bgr::Red;
    int penWidth = 1;
    bool stairs = false;          // Line: hold each value until the next point
    bool active = true;           // drawn; an inactive series counts for no axis
    VertAxis axis = VertAxis::Left;
    bool showInLegend = true;
    bool colorEachPoint = false;  // points with a colour of their own use it
    PointerStyle pointer = PointerStyle::Rectangle;
    int pointerSize = 7;          // Point: marker size in pixels
    int barHeight = 10;           // Gantt: bar thickness in pixels
    int barWidth = 8;             // Bar: bar width in pixels
    bool marksVisible = false;
    MarksStyle marksStyle = MarksStyle::LabelOrValue;
    int32_t marksColor = bgr::Yellow;     // background of a mark
    int32_t marksFontColor = bgr::Black;
    bool marksTransparent = false;        // no background
    bool marksFrame = true;
    bool operator==(const SeriesLook&) const = default;
};

class ChartModel;

// One series: its looks and its points. X values of a series marked
// Ordered are kept ascending: a point added before the last one is put in
// its place. Gantt bars keep the order they were added in; their X is the
// start, End the end and Y the position. Labels and colours of points cost
// nothing until the first one is given.
class ChartSeries {
public:
    ChartSeries(const ChartSeries&) = delete;
    ChartSeries& operator=(const ChartSeries&) = delete;

    SeriesKind Kind() const { return kind_; }
    ChartModel& Model() const { return *model_; }
    int Index() const; // its number in the model

    // ---- Looks ----
    const SeriesLook& Look() const { return look_; }
    void SetLook(const SeriesLook& look);
    template <typename F>
    void EditLook(F&& edit)
    {
        SeriesLook look = look_;
        edit(look);
        SetLook(look);
    }
    const QString& Title() const { return look_.title; }
    void SetTitle(const QString& title);
    int32_t Color() const { return look_.color; }
    void SetColor(int32_t color);
    int PenWidth() const { return look_.penWidth; }
    void SetPenWidth(int width);
    bool Stairs() const { return look_.stairs; }
    void SetStairs(bool on);
    bool Active() const { return look_.active; }
    void SetActive(bool on);
    VertAxis Axis() const { return look_.axis; }
    void SetAxis(VertAxis axis);
    void SetMarksVisible(bool on);

    // ---- Points ----
    bool Ordered() const { return ordered_; }
    // Turning ordering on sorts the points (labels and colours move along).
    void SetOrdered(bool on);
    int Count() const { return int(x_.size()); }
    bool Empty() const { return x_.empty(); }
    double X(int i) const { return x_[size_t(i)]; }
    double Y(int i) const { return y_[size_t(i)]; }
    std::span<const double> XValues() const { return x_; }
    std::span<const double> YValues() const { return y_; }
    // The point's own label and colour; "" and kChartKeepColor when none.
    QString Label(int i) const;
    int32_t PointColor(int i) const;
    // The colour point i is drawn in.
    int32_t DrawColor(int i) const;

    // Adds a point; returns its index.
    int AddXY(double x, double y, const QString& label = {}, int32_t color = kChartKeepColor);
    // Adds many points at once (one announcement).
    void Append(std::span<const double> xs, std::span<const double> ys);
    // Replaces all points by these (moved in; sorted when Ordered). Labels
    // and colours are dropped. Sizes must match; the shorter one wins.
    void Assign(std::vector<double> xs, std::vector<double> ys);
    void Reserve(int n);
    // Changing a point: index outside the series does nothing. An Ordered
    // series moves a point whose new X breaks the order to its place.
    void SetY(int i, double y);
    void SetXY(int i, double x, double y);
    void SetLabel(int i, const QString& label);
    void SetPointColor(int i, int32_t color);
    void Delete(int i);
    void Clear();
    // The first point with exactly this X and Y, -1 when none.
    int IndexOf(double x, double y) const;

    // ---- Gantt bars ----
    // A bar from start to end at height y; returns its index.
    int AddBar(double start, double end, double y, const QString& label = {},
               int32_t color = kChartKeepColor);
    double Start(int i) const { return X(i); }
    double End(int i) const;
    void SetEnd(int i, double end);

    // ---- Ranges of the data (NaN and infinities skipped) ----
    // X: a Gantt bar spans its start and end. Y: a bar series includes 0.
    std::optional<AxisRange> XRange() const;
    std::optional<AxisRange> YRange() const;

    // Bumped by every change other than appending points at the end, so a
    // view can tell an append (Count grew, revision kept) from a rewrite.
    uint64_t DataRevision() const { return dataRevision_; }
    uint64_t LookRevision() const { return lookRevision_; }

private:
    friend class ChartModel;
    ChartSeries(ChartModel* model, SeriesKind kind);

    void Rewritten();               // announces a change that is not an append
    void Appended();                // announces points added at the end
    int InsertAt(double x) const;   // where an Ordered series takes a point of X
    void InsertPoint(int at, double x, double y, const QString& label, int32_t color);
    void MovePoint(int from);       // puts a point of an Ordered series in its place
    void SortPoints();
    void LookChanged();
    void ExtendRanges(double x, double y, double end);
    void RecomputeRanges() const;

    ChartModel* model_;
    SeriesKind kind_;
    SeriesLook look_;
    bool ordered_;
    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<double> end_;       // Gantt only
    std::vector<QString> labels_;   // empty until the first label
    std::vector<int32_t> colors_;   // empty until the first colour
    uint64_t dataRevision_ = 1;
    uint64_t lookRevision_ = 1;
    // Cached data ranges; rangesValid_ false means "compute again".
    mutable bool rangesValid_ = true;
    mutable std::optional<AxisRange> xRange_;
    mutable std::optional<AxisRange> yRange_;
};

// Background gradient of the chart panel.
struct ChartGradient {
    enum class Direction : uint8_t { BottomTop, TopBottom, LeftRight, RightLeft };
    bool visible = false;
    int32_t startColor = bgr::White;
    int32_t endColor = bgr::White;
    Direction direction = Direction::BottomTop;
    bool operator==(const ChartGradient&) const = default;
};

struct LegendSettings {
    bool visible = true;
    LegendPosition position = LegendPosition::Top;
    LegendStyle style = LegendStyle::Series;
    int32_t color = bgr::White;
    int32_t fontColor = bgr::Black;
    bool transparent = false;
    int32_t frameColor = bgr::Black;          // kChartKeepColor: no frame
    int32_t dividingLinesColor = kChartKeepColor; // lines between entries; keep = none
    int symbolWidth = 12;                     // colour box, pixels
    int32_t shadowColor = kChartKeepColor;    // shadow at the lower right; keep = none
    int shadowSize = 3;                       // pixels
    int verticalMargin = 0; // extra pixels between a top or bottom legend and the plot
    bool operator==(const LegendSettings&) const = default;
};

// The chart's own looks.
struct ChartLook {
    int32_t color = bgr::Face;               // panel, under the gradient
    ChartGradient gradient;
    int32_t backWallColor = bgr::White;      // the plot area
    bool backWallTransparent = true;
    int32_t frameColor = bgr::Gray;          // frame of the plot area; keep = none
    QString title;
    int32_t titleColor = bgr::Blue;
    bool view3D = false;
    int depth3D = 15;                        // percent of the plot's smaller side
    LegendSettings legend;
    bool operator==(const ChartLook&) const = default;
};

// Bits of the `what` argument of ChartModel::changed.
enum : int {
    kChartDataChanged = 1,      // points of some series
    kChartSeriesChanged = 2,    // looks of some series
    kChartAxesChanged = 4,      // axis settings or ranges
    kChartLookChanged = 8,      // the chart's own looks
    kChartStructureChanged = 16 // series added or removed
};

// New ranges of a zoom; an axis without one keeps its range.
struct ZoomRanges {
    std::optional<AxisRange> bottom, left, right;
};

class ChartModel : public QObject {
    Q_OBJECT
public:
    explicit ChartModel(QObject* parent = nullptr);
    ~ChartModel() override;

    // The component name and tag that name the chart's colour section.
    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    // ---- Batch updates ----
    void BeginUpdate();
    void EndUpdate();

    // ---- Series ----
    int SeriesCount() const { return int(series_.size()); }
    // Series i; nullptr outside 0..SeriesCount()-1.
    ChartSeries* SeriesAt(int i) const;
    // A new series at the end. It gets a colour of the default palette by
    // its number; Line and Bar series are Ordered, the others not.
    ChartSeries& AddSeries(SeriesKind kind, const QString& title = {});
    // Removes series i; later series move down by one.
    void RemoveSeries(int i);
    void RemoveAllSeries();
    // Empties every series (the series stay).
    void ClearAll();

    // ---- Axes ----
    const AxisSettings& Axis(AxisId id) const { return axes_[size_t(id)]; }
    void SetAxis(AxisId id, const AxisSettings& settings);
    template <typename F>
    void EditAxis(AxisId id, F&& edit)
    {
        AxisSettings a = Axis(id);
        edit(a);
        SetAxis(id, a);
    }
    // Manual range (ends swapped when given the wrong way round).
    void SetAxisRange(AxisId id, double min, double max);
    // Both ends automatic again.
    void SetAxisAutomatic(AxisId id);
    // The data range of the axis: X of every active series for the bottom
    // axis, Y of the active series on it for the left and right axes.
    std::optional<AxisRange> DataRange(AxisId id) const;
    // What the axis shows (automatic ends resolved).
    AxisRange Range(AxisId id) const;
    // A vertical axis is used when an active series is on it; the left
    // one also when no series is on either.
    bool AxisInUse(AxisId id) const;

    // ---- Looks ----
    const ChartLook& Look() const { return look_; }
    void SetLook(const ChartLook& look);
    template <typename F>
    void EditLook(F&& edit)
    {
        ChartLook l = look_;
        edit(l);
        SetLook(l);
    }
    // Depth 1 (or less) is a flat chart, anything else 3-D of that depth.
    void SetDepth3D(int depth);

    // ---- Zoom and scroll (the operator's; they emit zoomed / scrolled) ----
    // Zooms to the given ranges; the state before is kept for undo.
    void Zoom(const ZoomRanges& ranges);
    // Zooms all three axes about their centres: 120 shows 100/120 of the
    // range, 80 shows 100/80 of it. Percent <= 0 does nothing.
    void ZoomPercent(double percent);
    // Back to the axes as they were before the first zoom.
    void UndoZoom();
    // One zoom step back.
    void UndoLastZoom();
    bool Zoomed() const { return !zoomHistory_.empty(); }
    int ZoomDepth() const { return int(zoomHistory_.size()); }
    // Moves an axis by delta (axis units); it becomes manual.
    void Scroll(AxisId id, double delta);

    // For ChartSeries.
    void NoteChange(int what);

signals:
    void changed(int what);
    void zoomed();
    void unzoomed();
    void scrolled();

private:
    ZoomState CurrentZoomState() const;
    void RestoreZoomState(const ZoomState& state);

    QString name_;
    int tag_ = 0;
    std::vector<std::unique_ptr<ChartSeries>> series_;
    std::array<AxisSettings, 3> axes_;
    ChartLook look_;
    std::vector<ZoomState> zoomHistory_;
    int updateDepth_ = 0;
    int pending_ = 0;
};

// ---- Cursor and bar helpers ----

// The winner of a cursor snap: series, point and distance in X.
struct SnapResult {
    int series = -1;
    int index = -1;
    double distance = 0;
    explicit operator bool() const { return series >= 0; }
};

// The point nearest in X to x among series first..last (clamped to the
// model) that hold at least minPoints points, whether shown or not: each
// series offers its nearest point (NearestIndex with `tie`), and the series
// whose point is nearest wins, the first one on equal distances. Only
// distances below maxDistance count.
SnapResult SnapToNearest(const ChartModel& model, double x, int first, int last,
                         NearestTie tie = NearestTie::Before, double maxDistance = 1e300,
                         int minPoints = 1);

// The value of a line at x: by steps for a Stairs series, else on the
// straight line between its neighbours (see ValueAtX).
std::optional<double> SeriesValueAt(const ChartSeries& series, double x);

// The Gantt bar of the series under (x, y) in axis units: x within the
// bar's start and end, y at most yHalfHeight from its position. The bar
// drawn last wins; -1 when none.
int GanttBarAt(const ChartSeries& series, double x, double y, double yHalfHeight);

// The point of a series within xTol and yTol (axis units) of (x, y) that
// lies nearest in X; -1 when none.
int PointNear(const ChartSeries& series, double x, double y, double xTol, double yTol);

// One Gantt bar kept open while a state holds, record by record: the first
// record of a run opens a bar from t - lead to t + lead, each further one
// stretches its end to t, a record without the state closes it. A bar
// opened less than quietGap after the last record of the state gets a
// blank label, so a flickering state does not repeat its text.
struct GanttTrack {
    double lastTime = 0; // the last record that had the state; 0 = none
    int openBar = -1;    // the bar being stretched, -1 = none

    void Reset()
    {
        lastTime = 0;
        openBar = -1;
    }
    // Feeds one record at time t; returns the bar opened or stretched, or -1.
    int Feed(ChartSeries& gantt, double t, bool on, double y, int32_t color, const QString& label,
             double lead = 1.0 / 1440, double quietGap = 1.0 / 24);
};

} // namespace vz
