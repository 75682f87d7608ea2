/*
 * Shows a chart model as a widget. Line, point and pie series become Qt Charts series, while two
 * graphics items paint the rest: one under Qt's series for panel, walls, grid, Gantt and bar
 * series, one above them for axes, marks, legend, title, rubber band and cross lines. A model
 * change sets dirty flags and queues one Sync, which rebuilds the series if the structure changed
 * and computes the layout. If the view is visible, it then hands Qt the points and last the axis
 * ranges. That order matters, because line thinning needs the new plot width and bottom range.
 * Rendering to another device borrows the same state for a temporary layout and then restores the
 * view's own.
 */
#include "platform/chart/chart_view.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPieSeries>
#include <QPrinter>
#include <QScatterSeries>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace vz {

// The low byte is red, the next green, the third blue: a resolved 0x0000FFFF gives red 255, green
// 255, blue 0. The keep value is tested before system colours are resolved and yields an invalid
// QColor.
QColor ChartColor(int32_t c)
{
    if (c == kChartKeepColor)
        return {};
    c = ResolveSystemColor(c);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Reverse of ChartColor: an invalid colour maps back to the keep value, and alpha is dropped.
int32_t ChartBgr(const QColor& color)
{
    if (!color.isValid())
        return kChartKeepColor;
    return ChartRgb(color.red(), color.green(), color.blue());
}

namespace {

// Pixels a press may move and still count as a click.
constexpr double kClickSlack = 4;
// Room around the chart's parts, pixels.
constexpr double kPad = 4;
// Length of a minor tick, pixels.
constexpr double kMinorTick = 2;
// Z order among the chart's own items: its plot background lies at 0, grid
// at 2, axes at 3, series at 4, its legend at 5.
constexpr double kBackLayerZ = 3.5;
constexpr double kFrontLayerZ = 10;

// Pixels the legend's shadow reaches beyond it; 0 without a shadow.
double LegendShadow(const LegendSettings& ls)
{
    // A transparent legend casts no shadow, and a negative size counts as 0, so the layout never
    // reserves negative room.
    return ls.shadowColor == kChartKeepColor || ls.transparent ? 0 : std::max(0, ls.shadowSize);
}

QScatterSeries::MarkerShape MarkerOf(PointerStyle p)
{
    switch (p) {
    case PointerStyle::Circle: return QScatterSeries::MarkerShapeCircle;
    case PointerStyle::Rectangle: return QScatterSeries::MarkerShapeRectangle;
    case PointerStyle::Diamond: return QScatterSeries::MarkerShapeRotatedRectangle;
    case PointerStyle::Triangle: return QScatterSeries::MarkerShapeTriangle;
    case PointerStyle::Star: return QScatterSeries::MarkerShapeStar;
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer; it
    // then draws as a rectangle.
    return QScatterSeries::MarkerShapeRectangle;
}

// Both coordinates must be finite. Callers use this to skip points with a NaN or infinite value
// instead of handing them to Qt or the painter.
bool Finite(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

// Draws one layer of the chart over or under Qt's series.
class Layer : public QGraphicsItem {
public:
    Layer(ChartView::Impl* d, bool front, QGraphicsItem* parent)
        : QGraphicsItem(parent), d_(d), front_(front)
    {
        setZValue(front ? kFrontLayerZ : kBackLayerZ);
        // Mouse input is handled by the view's event filter on the canvas viewport, so the layers
        // take no buttons themselves.
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override { return rect_; }
    void SetRect(const QRectF& r)
    {
        if (r != rect_) {
            // The scene must hear of a geometry change while boundingRect still returns the old
            // rectangle, or its record of the item goes wrong.
            prepareGeometryChange();
            rect_ = r;
        }
        // Repaints even when the rectangle is unchanged, since a new layout may have altered what
        // lies inside it.
        update();
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    ChartView::Impl* d_;
    bool front_;
    QRectF rect_;
};

// BuildLegend fills the rectangles relative to the legend's own corner; ComputeLayout then shifts
// them to view pixels, which painting and hit tests rely on.
struct LegendEntry {
    QRectF rect;
    int index = -1; // series, or point in the Values style
    QString text;
    QColor color;
};

} // namespace

// One model series and what stands for it on Qt Charts.
struct QtEntry {
    const ChartSeries* src = nullptr;
    // At most one of `xy` and `pie` is set; both stay null for Gantt and bar series. The chart
    // owns the Qt series, so these pointers die with removeAllSeries.
    QXYSeries* xy = nullptr;
    QPieSeries* pie = nullptr;
    // The model's revision at the last sync. SyncPoints compares it for equality, and together
    // with `synced` it tells an append (same revision, more points) from a rewrite.
    uint64_t dataRev = 0;
    uint64_t lookRev = 0;
    int synced = 0;        // model points the Qt series holds
    bool stairs = false;   // how they were drawn
    bool right = false;    // attached to the right axis
    bool colored = false;  // per-point colours were given
    // The bottom window and width the points were thinned for.
    double windowMin = 0;
    double windowMax = 0;
    // Starts at -1, which differs from any plot width of zero or more, so a new entry's window
    // counts as moved.
    int windowWidth = -1;
    // An ordered line: its thinning, kept up to date on appends, and the
    // points handed to Qt.
    LineThinner thinner;
    // Kept between syncs so that an append can cut off and redo just the tail of the list.
    QList<QPointF> points;
    // Needed because a pick of a stepped line can yield two points. If the first pick gives one
    // point and the next two give two each, the starts are 0, 1 and 3.
    std::vector<qsizetype> pickStart; // where each pick's points start in `points`
};

// All state of the view. Geometry is in view pixels with y growing downwards, and the arrays of
// three are indexed by AxisId: 0 is bottom, 1 left, 2 right.
struct ChartView::Impl {
    ChartView* q = nullptr;
    ChartModel* model = nullptr;
    // Set when the view was built without a model or when its model was destroyed; `model` then
    // points to this one.
    std::unique_ptr<ChartModel> own;
    QChartView* canvas = nullptr;
    QChart* chart = nullptr;
    // Hidden axes that only carry ranges for Qt's series; the visible axes are painted by
    // PaintAxis.
    std::array<QValueAxis*, 3> qtAxes{};
    Layer* back = nullptr;
    Layer* front = nullptr;
    std::vector<QtEntry> entries;
    // Asks the next Sync to recreate all Qt series. Plain data or look changes leave it alone and
    // go through the revisions instead.
    bool structureDirty = true;
    // Set by model changes and resizes. Sync drops the cross lines and emits afterDraw only when
    // it was set.
    bool dirty = true;
    // True while a queued Sync is pending, so that further changes do not queue another.
    bool syncQueued = false;

    // The last layout.
    QSizeF size;
    QRectF plot;        // front plane
    // Depth of the 3D look: x counts to the right and y upwards, so the back wall is the plot
    // moved by (x, -y).
    QPointF off3d;
    std::array<AxisRange, 3> ranges{};
    std::array<AxisScale, 3> scales{};
    std::array<AxisRange, 3> qtRanges{}; // the ranges over the whole plot edges
    std::array<std::vector<AxisTick>, 3> ticks;
    std::array<bool, 3> shown{};
    std::array<QRectF, 3> strips; // label strips of the axes
    QRectF titleRect;
    QRectF legendRect;
    std::vector<LegendEntry> legend;
    // True only while Render draws with print colours. It affects colours and background, not the
    // geometry.
    bool print = false;
    QBrush background; // of the whole panel

    // Cross lines and the mouse.
    std::vector<QPoint> crosses;
    QColor crossColor = ChartColor(0xFFFF);
    Qt::PenStyle crossStyle = Qt::SolidLine;
    bool zoomOn = true;
    bool scrollOn = true;
    // The button that began the current press. Other buttons pressed meanwhile do not start a
    // drag, and only this one's release ends it.
    Qt::MouseButton dragButton = Qt::NoButton;
    QPointF pressPos;
    // Position at the previous move. Scrolling uses the difference from it, while the rubber band
    // uses `pressPos`.
    QPointF lastPos;
    bool dragged = false;
    bool rubberOn = false;
    // Spans press to current position and may have negative width or height, so it is normalised
    // for painting.
    QRectF rubber;

    void QueueSync();
    void RebuildSeries();
    void SyncEntry(QtEntry& e, const ChartSeries& s);
    void SyncPoints(QtEntry& e, const ChartSeries& s);
    // Appends the points of the thinning's picks from `from` on.
    void ThinnedPoints(QtEntry& e, const ChartSeries& s, bool stairs, size_t from);
    // Hands Qt the points of picks from `from` on, after an Extend.
    void AppendThinned(QtEntry& e, const ChartSeries& s, size_t from);
    // Hands Qt a thinned line's points.
    void HandOver(QtEntry& e);
    // Whether ApplyLayout moves a Qt axis to a range Qt takes as new.
    bool AxisMoves(AxisId id) const;
    void SyncAll();
    void ApplyBackground();
    // Lays the chart out for a size: the geometry above, then, with toQt,
    // the series thinned for it and Qt's plot area and axes. Without, Qt
    // keeps what it has until a Relayout with toQt (qtStale).
    void Relayout(QSizeF sz, bool toQt);
    // Set by a layout that skipped Qt; showEvent then runs the missing half.
    bool qtStale = false;
    void ComputeLayout(QSizeF sz);
    void ApplyLayout();
    std::vector<int> picks; // scratch of ThinLine
    void BuildLegend(const QFontMetricsF& fm, double width, double height);
    // The view's font sized in pixels, so text keeps its size against the
    // chart when a printer scales the drawing.
    QFont Font() const
    {
        QFont f = q->font();
        // A font set in points reports a pixel size of -1. At 96 pixels and 72 points to the inch,
        // a 9 point font becomes 12 pixels.
        if (f.pixelSize() <= 0)
            f.setPixelSize(std::max(1, int(std::lround(f.pointSizeF() * 96 / 72))));
        return f;
    }

    void PaintBack(QPainter& p);
    void PaintFront(QPainter& p);
    void PaintAxis(QPainter& p, AxisId id, const QFontMetricsF& fm);
    void PaintMarks(QPainter& p, const ChartSeries& s, const QFontMetricsF& fm);
    void PaintLegend(QPainter& p, const QFontMetricsF& fm);
    // The y offset is negated because off3d counts upwards while pixels count downwards.
    QRectF BackPlot() const { return plot.translated(off3d.x(), -off3d.y()); }
    std::vector<double> GridPixels(size_t axis) const;
    const AxisScale& YScale(const ChartSeries& s) const
    {
        // A series not bound to the right axis is measured on the left one.
        return scales[size_t(s.Axis() == VertAxis::Right ? AxisId::Right : AxisId::Left)];
    }

    bool HandleMouse(QEvent* event);
};

void Layer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (front_)
        d_->PaintFront(*painter);
    else
        d_->PaintBack(*painter);
}

// ---- Construction ----

ChartView::ChartView(ChartModel* model, QWidget* parent) : QWidget(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    if (!model) {
        // A null model is replaced by an empty one of the view's own, so the rest of the code can
        // use `model` without testing it.
        d->own = std::make_unique<ChartModel>();
        model = d->own.get();
    }
    d->model = model;

    d->chart = new QChart;
    d->chart->setAnimationOptions(QChart::NoAnimation);
    d->chart->setBackgroundRoundness(0);
    d->chart->setDropShadowEnabled(false);
    // With all margins at zero, chart, scene and viewport coordinates agree, so layout rectangles
    // can be compared directly with mouse positions.
    d->chart->setMargins(QMargins(0, 0, 0, 0));
    d->chart->layout()->setContentsMargins(0, 0, 0, 0);
    d->chart->legend()->hide();
    d->chart->setPlotAreaBackgroundVisible(false);
    d->chart->setBackgroundVisible(false);
    // The axes must be added to the chart before RebuildSeries attaches series to them; Qt refuses
    // to attach an axis the chart does not hold.
    for (auto& axis : d->qtAxes) {
        axis = new QValueAxis;
        axis->setVisible(false);
    }
    d->chart->addAxis(d->qtAxes[size_t(AxisId::Bottom)], Qt::AlignBottom);
    d->chart->addAxis(d->qtAxes[size_t(AxisId::Left)], Qt::AlignLeft);
    d->chart->addAxis(d->qtAxes[size_t(AxisId::Right)], Qt::AlignRight);

    d->canvas = new QChartView(d->chart, this);
    d->canvas->setFrameShape(QFrame::NoFrame);
    d->canvas->setRubberBand(QChartView::NoRubberBand);
    d->canvas->setRenderHint(QPainter::Antialiasing, false);
    d->canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves with no button held would not arrive and mouseMoved would fire only
    // during drags.
    d->canvas->viewport()->setMouseTracking(true);
    d->canvas->viewport()->installEventFilter(this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(d->canvas);

    // As children of the chart the layers draw in its coordinates and are deleted with it.
    d->back = new Layer(d.get(), false, d->chart);
    d->front = new Layer(d.get(), true, d->chart);

    // Any change marks the view dirty, but Qt's series are recreated only for a structural one.
    // The work itself waits for the queued Sync.
    connect(d->model, &ChartModel::changed, this, [this](int what) {
        if (what & kChartStructureChanged)
            d->structureDirty = true;
        d->dirty = true;
        d->QueueSync();
    });
    // Covers a model owned elsewhere that is destroyed before the view.
    connect(d->model, &QObject::destroyed, this, [this] {
        // A model that goes first leaves the view empty rather than dangling.
        d->own = std::make_unique<ChartModel>();
        d->model = d->own.get();
        d->structureDirty = true;
        d->QueueSync();
    });
    resize(640, 400);
    // Lays out at once, so geometry queries have answers before the first show. The view is still
    // hidden, so Qt's half is left for showEvent.
    Sync();
}

ChartView::~ChartView()
{
    // A model of our own goes with d: nothing may answer its going.
    disconnect(d->model, nullptr, this, nullptr);
    // The layers point into d; let the chart go before it, without the
    // events of its going reaching this half-destroyed view.
    QChartView* canvas = d->canvas;
    // eventFilter tests this pointer, so clearing it first makes the filter ignore anything sent
    // while the canvas is being deleted.
    d->canvas = nullptr;
    canvas->viewport()->removeEventFilter(this);
    // The canvas owns the chart, and the chart its layers, axes and series, so this removes them
    // all while `d` still exists.
    delete canvas;
}

// The reference lasts as long as the current model; once that is destroyed, later calls return an
// empty replacement.
ChartModel& ChartView::Model() const
{
    return *d->model;
}

// A zero timer fires when control returns to the event loop, so a burst of changes in one handler
// costs a single Sync. With the view as its context, the timer is dropped if the view goes first.
void ChartView::Impl::QueueSync()
{
    if (syncQueued)
        return;
    syncQueued = true;
    QTimer::singleShot(0, q, [this] {
        // A direct Sync, as in Render, clears the flag in the meantime; the pending timer then has
        // nothing to do.
        if (syncQueued)
            q->Sync();
    });
}

void ChartView::Sync()
{
    // Cleared before the work, so a change made while syncing queues a fresh Sync rather than
    // being swallowed.
    d->syncQueued = false;
    if (d->structureDirty)
        d->RebuildSeries();
    // Read and cleared before the signal below, so that changes made in an afterDraw handler mark
    // the view dirty again.
    const bool changed = d->dirty;
    d->dirty = false;
    // A chart nobody sees lays out only what the view answers for; Qt's
    // series follow when it shows or renders, so that a hidden live chart
    // costs Qt nothing per point.
    d->Relayout(QSizeF(size()), isVisible());
    if (changed) {
        // Cross lines are plain pixel positions and mean nothing in a new layout. They go before
        // the signal, so lines a handler draws in response remain.
        d->crosses.clear();
        emit afterDraw();
    }
}

// ---- Series on Qt Charts ----

void ChartView::Impl::RebuildSeries()
{
    structureDirty = false;
    // This deletes the Qt series the old entries point to, so the entries must be dropped in the
    // same breath. The new ones start with fresh sync state and are filled by SyncEntry.
    chart->removeAllSeries();
    entries.clear();
    for (int i = 0; i < model->SeriesCount(); ++i) {
        const ChartSeries& s = *model->SeriesAt(i);
        QtEntry e;
        e.src = &s;
        switch (s.Kind()) {
        case SeriesKind::Line: e.xy = new QLineSeries; break;
        case SeriesKind::Point: e.xy = new QScatterSeries; break;
        case SeriesKind::Pie: e.pie = new QPieSeries; break;
        case SeriesKind::Gantt:
        case SeriesKind::Bar: break; // drawn by the layers
        }
        if (e.xy) {
            chart->addSeries(e.xy);
            e.xy->attachAxis(qtAxes[size_t(AxisId::Bottom)]);
            // Remembered so that SyncEntry knows which axis to detach when the series changes
            // sides.
            e.right = s.Axis() == VertAxis::Right;
            e.xy->attachAxis(qtAxes[size_t(e.right ? AxisId::Right : AxisId::Left)]);
        } else if (e.pie) {
            chart->addSeries(e.pie);
        }
        // Gantt and bar series get an entry too, though it holds no Qt series: SyncAll pairs
        // entries and model series by index.
        entries.push_back(e);
    }
}

// Applies look changes first, then the points. The order counts for pies, where a look change
// forces the slices to be rebuilt.
void ChartView::Impl::SyncEntry(QtEntry& e, const ChartSeries& s)
{
    const SeriesLook& look = s.Look();
    if (e.lookRev != s.LookRevision()) {
        e.lookRev = s.LookRevision();
        const QColor c = ChartColor(look.color);
        if (e.xy) {
            e.xy->setVisible(look.active);
            const bool right = look.axis == VertAxis::Right;
            // The old axis has to be detached first, or the series would hang on both vertical
            // axes.
            if (right != e.right) {
                e.xy->detachAxis(qtAxes[size_t(e.right ? AxisId::Right : AxisId::Left)]);
                e.xy->attachAxis(qtAxes[size_t(right ? AxisId::Right : AxisId::Left)]);
                e.right = right;
            }
            if (auto* sc = qobject_cast<QScatterSeries*>(e.xy)) {
                sc->setMarkerShape(MarkerOf(look.pointer));
                sc->setMarkerSize(std::max(1, look.pointerSize));
                sc->setColor(c);
                // Markers are filled only: a point's own colour covers all of it.
                sc->setPen(Qt::NoPen);
            } else {
                QPen pen(c);
                pen.setWidth(std::max(1, look.penWidth));
                // QPen's default square cap would run half a pen width past the first and last
                // points.
                pen.setCapStyle(Qt::FlatCap);
                e.xy->setPen(pen);
            }
        } else if (e.pie) {
            e.pie->setVisible(look.active);
            e.dataRev = 0; // slice colours follow the series colour
        }
    }
    // Gantt and bar series stop here; the back layer reads them straight from the model while
    // painting.
    if (e.xy || e.pie)
        SyncPoints(e, s);
}

// Brings a Qt series up to date by the cheapest way that fits: nothing if all recorded state
// matches, just the new tail for points appended to an ordered line, else a full rebuild. It needs
// the plot and qtRanges of the current layout, so ComputeLayout must have run.
void ChartView::Impl::SyncPoints(QtEntry& e, const ChartSeries& s)
{
    const int n = s.Count();
    const auto xs = s.XValues();
    const auto ys = s.YValues();
    if (e.pie) {
        if (e.dataRev == s.DataRevision() && e.synced == n)
            return;
        e.pie->clear();
        for (int i = 0; i < n; ++i) {
            // Written as a negated test so that NaN is dropped along with zero and negative
            // values. Slice positions can therefore differ from point indices.
            if (!(ys[size_t(i)] > 0))
                continue;
            QPieSlice* slice = e.pie->append(s.Label(i), ys[size_t(i)]);
            const int32_t pc = s.PointColor(i);
            // A point's own colour wins; without one the slice takes the series colour.
            slice->setColor(ChartColor(pc != kChartKeepColor ? pc : s.Color()));
            slice->setBorderColor(ChartColor(bgr::Black));
        }
        e.dataRev = s.DataRevision();
        e.synced = n;
        return;
    }

    // An ordered line hands Qt only its window, thinned to what the plot's
    // pixel columns can show, so a long series costs Qt little.
    const bool line = s.Kind() == SeriesKind::Line;
    // Thinning is kept to ordered lines, where the points of one pixel column are neighbours in
    // the list.
    const bool thin = line && s.Ordered();
    const bool stairs = line && s.Look().stairs;
    const bool colored = s.Look().colorEachPoint && s.Kind() == SeriesKind::Point;
    // This is the range over the whole plot edge, not just the axis's own share of it, so the line
    // is cut where the plot ends.
    const AxisRange window = qtRanges[size_t(AxisId::Bottom)];
    // Rounded up so that a partly covered last pixel column still counts: 300.2 pixels give 301
    // columns.
    const int width = int(std::ceil(plot.width()));
    // Series that are not thinned hand Qt all their finite points, so a scroll or resize costs
    // them nothing here.
    const bool windowMoved =
        thin && (e.windowMin != window.min || e.windowMax != window.max || e.windowWidth != width);
    if (e.dataRev == s.DataRevision() && e.synced == n && e.stairs == stairs && e.colored == colored &&
        !windowMoved)
        return;

    // An unchanged revision with a larger count is taken as an append. Any edit of existing points
    // must therefore change the revision, or Qt would keep showing the old values.
    if (thin && e.dataRev == s.DataRevision() && e.synced <= n && e.stairs == stairs &&
        e.thinner.Fits(window.min, window.max, width)) {
        // Points appended, the window moved within what the thinning
        // covers: only the new end goes to Qt.
        if (e.synced < n)
            AppendThinned(e, s, e.thinner.Extend(xs, ys));
        // If the window merely moved and no points came, Qt's list stays as it is and only the
        // axis range changes, later in ApplyLayout.
        e.synced = n;
        e.windowMin = window.min;
        e.windowMax = window.max;
        e.windowWidth = width;
        return;
    }

    picks.clear();
    // Old starts refer to the list about to be replaced; ThinnedPoints fills them anew from pick
    // 0.
    e.pickStart.clear();
    if (thin) {
        e.thinner.Reset(xs, ys, window.min, window.max, width);
        picks = e.thinner.Picks();
    } else {
        // Drops points that are not finite, so from here on a position in `picks` may be lower
        // than the point's model index.
        for (int i = 0; i < n; ++i) {
            if (Finite(xs[size_t(i)], ys[size_t(i)]))
                picks.push_back(i);
        }
    }
    if (thin) {
        e.points.clear();
        ThinnedPoints(e, s, stairs, 0);
        HandOver(e);
    } else {
        QList<QPointF> pts;
        // A stepped line adds a corner before each point but the first, so twice the picks is
        // enough room.
        pts.reserve(qsizetype(stairs ? 2 * picks.size() : picks.size()));
        for (size_t k = 0; k < picks.size(); ++k) {
            const size_t i = size_t(picks[k]);
            // The corner keeps the previous y up to the new x: points (0, 1) and (2, 3) become (0,
            // 1), (2, 1), (2, 3).
            if (stairs && k > 0)
                pts.append(QPointF(xs[i], ys[size_t(picks[k - 1])]));
            pts.append(QPointF(xs[i], ys[i]));
        }
        e.xy->replace(pts);
        // The Qt series no longer holds a thinned line, so the thinning must not serve as a base
        // for a later append.
        e.thinner.Invalidate();
    }

    // Per-point colours of a point series, by the position in the list.
    if (colored) {
        // Qt wants the position in its own list, the model its own index. If point 1 of three is
        // NaN, `picks` is {0, 2} and the colour of point 2 is stored under 1.
        QHash<int, QHash<QXYSeries::PointConfiguration, QVariant>> conf;
        for (size_t k = 0; k < picks.size(); ++k) {
            const int32_t pc = s.PointColor(picks[k]);
            if (pc != kChartKeepColor)
                conf[int(k)][QXYSeries::PointConfiguration::Color] = ChartColor(pc);
        }
        e.xy->setPointsConfiguration(conf);
    } else if (e.colored) {
        // Colours were given at the last sync and are now off; without this the old ones would
        // stay on the series.
        e.xy->clearPointsConfiguration();
    }
    // Recorded after the hand-over: these values describe what the Qt series now holds, and the
    // early returns above compare against them.
    e.colored = colored;
    e.stairs = stairs;
    e.dataRev = s.DataRevision();
    e.synced = n;
    e.windowMin = window.min;
    e.windowMax = window.max;
    e.windowWidth = width;
}

// Turns picks into the points Qt draws and notes in pickStart where each pick begins. It only
// appends, so the caller must first cut both lists back to `from`.
void ChartView::Impl::ThinnedPoints(QtEntry& e, const ChartSeries& s, bool stairs, size_t from)
{
    const std::vector<int>& picks = e.thinner.Picks();
    const auto xs = s.XValues();
    const auto ys = s.YValues();
    for (size_t k = from; k < picks.size(); ++k) {
        const size_t i = size_t(picks[k]);
        // Noted before any point is added, so a cut at this pick also removes its corner.
        e.pickStart.push_back(e.points.size());
        if (!stairs) {
            e.points.append(QPointF(xs[i], ys[i]));
            continue;
        }
        // Later picks of a pixel column go in without a corner, since within one column the step
        // is not visible.
        if (!e.thinner.StartsColumn(xs, k)) {
            e.points.append(QPointF(xs[i], ys[i]));
            continue;
        }
        // The very first pick has no predecessor and so no corner.
        if (k > 0)
            e.points.append(QPointF(xs[i], ys[size_t(picks[k - 1])]));
        // Inside a pixel column a step line runs from its corner over the
        // column's other points; a first point that lies between them adds
        // nothing to what is drawn.
        if (e.thinner.Columns()) {
            // Looks ahead to the column's remaining picks. With a first y of 5 and others at 3 and
            // 8, the stroke from 3 to 8 already covers 5, so that point is left out; a first y of
            // 9 would stay.
            double low = 0, high = 0;
            bool others = false;
            for (size_t j = k + 1; j < picks.size() && !e.thinner.StartsColumn(xs, j); ++j) {
                const double y = ys[size_t(picks[j])];
                low = others ? std::min(low, y) : y;
                high = others ? std::max(high, y) : y;
                others = true;
            }
            // A pick alone in its column has no others to cover it and is kept.
            if (others && ys[i] >= low && ys[i] <= high)
                continue;
        }
        e.points.append(QPointF(xs[i], ys[i]));
    }
}

// `from` is the first pick the last Extend added or changed. Everything from it on is cut and made
// again, as a new point can alter the picks of the last column.
void ChartView::Impl::AppendThinned(QtEntry& e, const ChartSeries& s, size_t from)
{
    // With starts 0, 1, 3 and `from` 1, one point and one start remain. If `from` equals the
    // number of starts, nothing is cut and this is a pure append.
    if (from < e.pickStart.size()) {
        e.points.resize(e.pickStart[from]);
        e.pickStart.resize(from);
    }
    ThinnedPoints(e, s, e.stairs, from);
    // One hand-over: Qt lays the whole line out again for each change it is
    // told of, a single appended point as much as a new list.
    HandOver(e);
}

void ChartView::Impl::HandOver(QtEntry& e)
{
    // Qt lays a series out again when an axis it hangs on moves, with the
    // points the series holds then. The axes are set after the series (a
    // live line's window moves with its newest point): the points go in
    // unannounced and that move lays the line out once, not twice.
    if (AxisMoves(AxisId::Bottom) || AxisMoves(e.right ? AxisId::Right : AxisId::Left)) {
        // Must cover exactly the replace: the blocked signal is the one by which the chart learns
        // of new points, and the coming axis move stands in for it.
        const QSignalBlocker unannounced(e.xy);
        e.xy->replace(e.points);
    } else {
        // No axis will move, so the announcement is the only thing that makes Qt lay the line out
        // again.
        e.xy->replace(e.points);
    }
}

// Must agree with what ApplyLayout then does. A wrong yes would leave new points undrawn; a wrong
// no costs a second layout of the line.
bool ChartView::Impl::AxisMoves(AxisId id) const
{
    const QValueAxis* axis = qtAxes[size_t(id)];
    const AxisRange& to = qtRanges[size_t(id)];
    if (!std::isfinite(to.min) || !std::isfinite(to.max) || !(to.max > to.min))
        return false; // Qt keeps its range
    // Qt takes a range within a relative 1e-12 of its own for the same, and
    // its series may keep a range that far from the axis's: a move ten times
    // that is new to both.
    auto apart = [](double a, double b) {
        // The slack grows with the values: around 1e9 it is 0.01, and for two zeros it is 0, which
        // counts as no move.
        return std::fabs(a - b) > 1e-11 * std::max(std::fabs(a), std::fabs(b));
    };
    return apart(axis->min(), to.min) || apart(axis->max(), to.max);
}

// Pairs by index, which holds only while the entries match the model's series; Sync therefore runs
// RebuildSeries before any layout after a structural change.
void ChartView::Impl::SyncAll()
{
    for (size_t i = 0; i < entries.size(); ++i)
        SyncEntry(entries[i], *model->SeriesAt(int(i)));
}

// ---- Layout ----

void ChartView::Impl::ApplyBackground()
{
    // The panel is painted by the back layer: Qt's own chart background
    // keeps its first size once the plot area is fixed.
    const ChartLook& look = model->Look();
    // Paper gets plain white, whatever gradient or colour the model has.
    if (print) {
        background = QBrush(Qt::white);
    } else if (look.gradient.visible) {
        QLinearGradient g;
        switch (look.gradient.direction) {
        // The start colour sits at the first point given, here the bottom edge. The points use
        // `size`, so this must run after ComputeLayout has set it.
        case ChartGradient::Direction::BottomTop: g = QLinearGradient(0, size.height(), 0, 0); break;
        case ChartGradient::Direction::TopBottom: g = QLinearGradient(0, 0, 0, size.height()); break;
        case ChartGradient::Direction::LeftRight: g = QLinearGradient(0, 0, size.width(), 0); break;
        case ChartGradient::Direction::RightLeft: g = QLinearGradient(size.width(), 0, 0, 0); break;
        }
        g.setColorAt(0, ChartColor(look.gradient.startColor));
        g.setColorAt(1, ChartColor(look.gradient.endColor));
        background = QBrush(g);
    } else {
        background = QBrush(ChartColor(look.color));
    }
}

// Collects the entries and places them from a corner at (0, 0). The size that results decides how
// much room ComputeLayout takes from the plot.
void ChartView::Impl::BuildLegend(const QFontMetricsF& fm, double width, double height)
{
    legend.clear();
    legendRect = {};
    const LegendSettings& ls = model->Look().legend;
    if (!ls.visible)
        return;
    // In this style the legend lists the points of the first series that wants to be in it; the
    // break below leaves out the others.
    if (ls.style == LegendStyle::Values) {
        for (int i = 0; i < model->SeriesCount(); ++i) {
            const ChartSeries& s = *model->SeriesAt(i);
            if (!s.Look().showInLegend)
                continue;
            for (int k = 0; k < s.Count(); ++k) {
                QString text = s.Label(k);
                // A point without a label is named by its value, with at most two decimals.
                if (text.isEmpty())
                    text = FormatFloat("0.##", s.Y(k));
                legend.push_back({{}, k, text, ChartColor(s.DrawColor(k))});
            }
            break;
        }
    } else {
        // A series without a title would be a colour box naming nothing.
        for (int i = 0; i < model->SeriesCount(); ++i) {
            const ChartSeries& s = *model->SeriesAt(i);
            if (s.Look().showInLegend && !s.Title().isEmpty())
                legend.push_back({{}, i, s.Title(), ChartColor(s.Color())});
        }
    }
    if (legend.empty())
        return;
    const double lh = fm.height();
    const double sym = std::max(2, ls.symbolWidth);
    // Colour box, a gap of 4, the text and 8 pixels of spare room, which PaintLegend partly uses
    // for the 2 pixel inset of the box.
    auto entryWidth = [&](const LegendEntry& e) { return sym + 4 + fm.horizontalAdvance(e.text) + 8; };
    const bool across = ls.position == LegendPosition::Top || ls.position == LegendPosition::Bottom;
    if (across) {
        const double room = std::max(20.0, width - 2 * kPad);
        double x = 0, y = 0, widest = 0;
        for (LegendEntry& e : legend) {
            const double w = std::min(entryWidth(e), room);
            // Wraps only when the row already holds something, so an entry as wide as the room
            // cannot leave an empty row. With room 100 and entries of 40, the third starts row
            // two, as 120 exceeds 100.
            if (x > 0 && x + w > room) {
                x = 0;
                y += lh;
            }
            e.rect = QRectF(x, y, w, lh);
            x += w;
            widest = std::max(widest, x);
        }
        // The extra 4 pixels are the inset of 2 on each side that ComputeLayout gives the entries.
        legendRect = QRectF(0, 0, widest + 4, y + lh + 4);
    } else {
        double widest = 0;
        double y = 0;
        for (LegendEntry& e : legend) {
            e.rect = QRectF(0, y, entryWidth(e), lh);
            widest = std::max(widest, e.rect.width());
            y += lh;
        }
        for (LegendEntry& e : legend)
            e.rect.setWidth(widest);
        // A legend at the side takes at most half the width, so that the plot keeps some room.
        legendRect = QRectF(0, 0, std::min(widest + 4, width / 2), std::min(y + 4, height));
    }
}

// The steps build on each other: geometry, then the background gradient that spans it, then series
// thinned to the plot width, and finally the axes.
void ChartView::Impl::Relayout(QSizeF sz, bool toQt)
{
    ComputeLayout(sz);
    ApplyBackground();
    qtStale = !toQt;
    if (!toQt)
        return;
    SyncAll();
    ApplyLayout();
}

// Takes room from the four edges inwards: title, legend, axis strips, then the 3D depth; what
// remains is the plot. It touches no Qt chart object, so it can run for a hidden view.
void ChartView::Impl::ComputeLayout(QSizeF sz)
{
    size = sz;
    const ChartLook& look = model->Look();
    const QFontMetricsF fm(Font());
    const double th = fm.height();
    double top = kPad, bottom = sz.height() - kPad, left = kPad, right = sz.width() - kPad;

    titleRect = {};
    if (!look.title.isEmpty()) {
        // The title is centred over the whole width, not over the plot, because the plot's edges
        // are not known yet.
        titleRect = QRectF(0, top, sz.width(), th);
        top += th + kPad;
    }

    BuildLegend(fm, sz.width(), sz.height());
    if (!legend.empty()) {
        // The legend's place holds its shadow too.
        const double shadow = LegendShadow(look.legend);
        const QSizeF ls = legendRect.size() + QSizeF(shadow, shadow);
        // The model's vertical margin applies to legends above or below the plot; those at the
        // sides keep just the fixed padding.
        const double margin = kPad + std::max(0, look.legend.verticalMargin);
        QPointF at;
        switch (look.legend.position) {
        case LegendPosition::Top:
            at = QPointF((sz.width() - ls.width()) / 2, top);
            top += ls.height() + margin;
            break;
        case LegendPosition::Bottom:
            at = QPointF((sz.width() - ls.width()) / 2, bottom - ls.height());
            bottom -= ls.height() + margin;
            break;
        case LegendPosition::Left:
            at = QPointF(left, top);
            left += ls.width() + kPad;
            break;
        case LegendPosition::Right:
            at = QPointF(right - ls.width(), top);
            right -= ls.width() + kPad;
            break;
        }
        legendRect.moveTopLeft(at);
        // Moves the entries from the legend's own corner to view pixels, 2 pixels inside its
        // frame.
        for (LegendEntry& e : legend)
            e.rect.translate(at + QPointF(2, 2));
    }

    // Which axes are drawn, and their ranges.
    for (size_t i = 0; i < 3; ++i) {
        const AxisId id = AxisId(i);
        ranges[i] = model->Range(id);
        // An axis that no series uses takes no room, even when it is set visible.
        shown[i] = model->Axis(id).visible && model->AxisInUse(id);
    }
    const AxisSettings& bx = model->Axis(AxisId::Bottom);
    double bottomStrip = 0;
    if (shown[0]) {
        // The bottom strip is taken first because its height needs no tick labels, whereas the
        // vertical axes need the remaining height to choose theirs.
        bottomStrip = bx.tickLength + (bx.labelsVisible ? th + 2 : 0) + (bx.title.isEmpty() ? 0 : th + 2);
        bottom -= bottomStrip;
    }
    // Vertical labels: their widths need the ticks, which need the height.
    const TextExtent vExtent = [th](const QString&) { return th; };
    const TextExtent hExtent = [&fm](const QString& s) { return fm.horizontalAdvance(s); };
    std::array<double, 3> stripWidth{};
    for (AxisId id : {AxisId::Left, AxisId::Right}) {
        const size_t i = size_t(id);
        if (!shown[i])
            continue;
        const AxisSettings& a = model->Axis(id);
        // The pixels this axis will cover: from 0 to 50 percent of a height of 400 it gets 200. At
        // least 1, so the tick search has a length to work with.
        const double len = std::max(1.0, (bottom - top) * (a.endPercent - a.startPercent) / 100);
        // A first pass, just to learn the label widths. The 3D depth is still to come off, so the
        // ticks are computed again below.
        ticks[i] = ComputeTicks(a, ranges[i], len, vExtent);
        double widest = 0;
        if (a.labelsVisible) {
            for (const AxisTick& t : ticks[i])
                widest = std::max(widest, fm.horizontalAdvance(t.label));
        }
        stripWidth[i] = a.tickLength + (widest > 0 ? widest + 3 : 0) + (a.title.isEmpty() ? 0 : th + 2);
    }
    left += stripWidth[size_t(AxisId::Left)];
    right -= stripWidth[size_t(AxisId::Right)];
    // A right strip already leaves room there. Without one, a label 40 pixels wide takes 20 - 4 +
    // 2 = 18 pixels from the plot.
    if (shown[0] && bx.labelsVisible && stripWidth[size_t(AxisId::Right)] == 0) {
        // Room for half of a label centred on the right end.
        const double w = fm.horizontalAdvance(AxisLabel(bx, ranges[0].max, ChooseDateStep(ranges[0].Span() / 10, 0)));
        right -= std::max(0.0, w / 2 - kPad + 2);
    }
    // In a tiny view the strips can use up everything; the edges are then forced one pixel apart
    // before the depth is worked out.
    if (right - left < 1)
        right = left + 1;
    if (bottom - top < 1)
        bottom = top + 1;
    plot = QRectF(left, top, right - left, bottom - top);

    off3d = vz::Offset3D(plot, look.view3D, look.depth3D);
    // Shrinks the front plane so that the back wall still fits in the room found: with 100 pixels
    // across and a depth of 10, the front spans 0 to 90 and the wall 10 to 100.
    plot.adjust(0, off3d.y(), -off3d.x(), 0);
    for (size_t i = 0; i < 3; ++i) {
        const AxisId id = AxisId(i);
        const AxisSettings& a = model->Axis(id);
        // Needs the final plot, so it comes after the depth is taken off.
        scales[i] = MakeAxisScale(id, ranges[i], plot, a);
        const double len = std::fabs(scales[i].endPx - scales[i].startPx);
        if (!shown[i])
            ticks[i].clear();
        else
            ticks[i] = ComputeTicks(a, ranges[i], len, id == AxisId::Bottom ? hExtent : vExtent);
        // Qt's axis covers the whole plot edge: extend the range to match.
        const double lo = id == AxisId::Bottom ? plot.left() : plot.bottom();
        const double hi = id == AxisId::Bottom ? plot.right() : plot.top();
        // If an axis shows 0 to 10 on the first half of its edge, Qt's axis gets 0 to 20, so its
        // series land on the same pixels as the painted scale.
        double qmin = scales[i].FromPixel(lo), qmax = scales[i].FromPixel(hi);
        // Qt ignores an empty or reversed range, so one unit is forced between the ends.
        if (!(qmax > qmin))
            qmax = qmin + 1;
        qtRanges[i] = AxisRange{qmin, qmax};
    }
    strips[size_t(AxisId::Bottom)] =
        shown[0] ? QRectF(plot.left(), plot.bottom(), plot.width(), bottomStrip) : QRectF();
    strips[size_t(AxisId::Left)] = QRectF(plot.left() - stripWidth[1], plot.top(), stripWidth[1], plot.height());
    // The right axis stands at the back wall, so its strip moves right and up by the depth.
    strips[size_t(AxisId::Right)] = QRectF(plot.right() + off3d.x(), plot.top() - off3d.y(), stripWidth[2],
                                           plot.height());

}

// Runs after SyncAll: HandOver may have put points in without telling Qt and relies on the ranges
// set here to bring them to the screen.
void ChartView::Impl::ApplyLayout()
{
    chart->setGeometry(QRectF(QPointF(0, 0), size));
    for (size_t i = 0; i < 3; ++i)
        qtAxes[i]->setRange(qtRanges[i].min, qtRanges[i].max);
    chart->setPlotArea(plot);
    // Qt lays its series out when the layout request is served; serve it now
    // so rendering and geometry queries see this layout.
    chart->layout()->activate();
    QCoreApplication::sendPostedEvents(chart, QEvent::LayoutRequest);
    const QRectF all(QPointF(0, 0), size);
    // Both layers cover the whole panel, because titles, legend and axes lie outside the plot.
    back->SetRect(all);
    front->SetRect(all);
}

// ---- Painting ----

// Where the axis's grid lines lie: at its labels, or halfway between them
// (and half a step beyond the outer ones) when centred.
std::vector<double> ChartView::Impl::GridPixels(size_t axis) const
{
    std::vector<double> at;
    for (const AxisTick& t : ticks[axis])
        at.push_back(scales[axis].ToPixel(t.value));
    if (!model->Axis(AxisId(axis)).gridCentered)
        return at;
    // Pixels of a vertical axis fall as its values rise; sorting lets the code below treat the
    // gaps alike for every axis.
    std::sort(at.begin(), at.end());
    // One label gives no step to halve, so no lines are drawn.
    if (at.size() < 2)
        return {};
    std::vector<double> mid;
    // Labels at 10, 20 and 30 give lines at 5, 15, 25 and 35: one more line than labels, so that
    // each label sits in its own band.
    mid.push_back(at[0] - (at[1] - at[0]) / 2);
    for (size_t k = 1; k < at.size(); ++k)
        mid.push_back((at[k - 1] + at[k]) / 2);
    mid.push_back(at.back() + (at.back() - at[at.size() - 2]) / 2);
    return mid;
}

// Paints from far to near: panel, side wall and floor, back wall, grid, and last the Gantt and bar
// series at the front plane. The save and restore keep clip and pens from reaching what is painted
// next.
void ChartView::Impl::PaintBack(QPainter& p)
{
    const ChartLook& look = model->Look();
    const QRectF wall = BackPlot();
    p.save();
    p.fillRect(QRectF(QPointF(0, 0), size), background);
    if (look.view3D && (off3d.x() > 0 || off3d.y() > 0)) {
        // Left wall and floor, in a darker shade of the back wall.
        const QColor wallColor = look.backWallTransparent ? QColor(128, 128, 128, 60)
                                                          : ChartColor(look.backWallColor).darker(120);
        // Both polygons join an edge of the front plot to the same edge of the back wall.
        QPolygonF leftWall({plot.bottomLeft(), plot.topLeft(), wall.topLeft(), wall.bottomLeft()});
        QPolygonF floor({plot.bottomLeft(), plot.bottomRight(), wall.bottomRight(), wall.bottomLeft()});
        p.setPen(look.frameColor == kChartKeepColor ? QPen(Qt::NoPen) : QPen(ChartColor(look.frameColor)));
        p.setBrush(wallColor);
        p.drawPolygon(leftWall);
        p.drawPolygon(floor);
    }
    if (!look.backWallTransparent && !print)
        p.fillRect(wall, ChartColor(look.backWallColor));
    else if (print)
        p.fillRect(wall, Qt::white);
    if (look.frameColor != kChartKeepColor) {
        p.setPen(ChartColor(look.frameColor));
        p.setBrush(Qt::NoBrush);
        p.drawRect(wall);
    }

    // Grid lines lie on the back wall.
    p.setClipRect(wall.adjusted(0, 0, 1, 1));
    for (size_t i = 0; i < 3; ++i) {
        const AxisSettings& a = model->Axis(AxisId(i));
        if (!shown[i] || !a.gridVisible)
            continue;
        // Grid pixels are measured on the front plane, so each line is shifted by the depth to lie
        // on the wall.
        QPen pen(ChartColor(a.gridColor));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        for (const double v : GridPixels(i)) {
            if (i == 0)
                p.drawLine(QPointF(v + off3d.x(), wall.top()), QPointF(v + off3d.x(), wall.bottom()));
            else
                p.drawLine(QPointF(wall.left(), v - off3d.y()), QPointF(wall.right(), v - off3d.y()));
        }
    }

    // Gantt and bar series.
    p.setClipRect(plot.adjusted(0, 0, 1, 1));
    // The clip set just above replaces the one of the wall, so bars are cut at the front plot.
    const AxisScale& xs = scales[0];
    for (int k = 0; k < model->SeriesCount(); ++k) {
        const ChartSeries& s = *model->SeriesAt(k);
        if (!s.Active())
            continue;
        const AxisScale& ys = YScale(s);
        if (s.Kind() == SeriesKind::Gantt) {
            const double h = std::max(1, s.Look().barHeight);
            p.setPen(Qt::NoPen);
            for (int i = 0; i < s.Count(); ++i) {
                // Start and end may come in either order, or be swapped by the axis; the rectangle
                // is built from the smaller one.
                const double a = xs.ToPixel(s.Start(i)), b = xs.ToPixel(s.End(i));
                const double y = ys.ToPixel(s.Y(i));
                if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(y))
                    continue;
                // Centred on the row, and at least one pixel wide, so that a bar whose start
                // equals its end can still be seen.
                const QRectF r(std::min(a, b), y - h / 2, std::max(1.0, std::fabs(b - a)), h);
                p.fillRect(r, ChartColor(s.DrawColor(i)));
            }
        } else if (s.Kind() == SeriesKind::Bar) {
            const double w = std::max(1, s.Look().barWidth);
            // Bars stand on zero, or on the nearest end of the axis when zero is out of range: on
            // an axis from 5 to 10 they rise from 5.
            const double base = ys.ToPixel(std::clamp(0.0, ys.min, ys.max));
            for (int i = 0; i < s.Count(); ++i) {
                const double x = xs.ToPixel(s.X(i)), y = ys.ToPixel(s.Y(i));
                if (!Finite(x, y))
                    continue;
                // Taking the smaller pixel as the top lets negative values hang below the base. A
                // value equal to the base still shows as one pixel.
                const QRectF r(x - w / 2, std::min(y, base), w, std::max(1.0, std::fabs(base - y)));
                p.fillRect(r, ChartColor(s.DrawColor(i)));
            }
        }
    }
    p.restore();
}

void ChartView::Impl::PaintAxis(QPainter& p, AxisId id, const QFontMetricsF& fm)
{
    const size_t i = size_t(id);
    const AxisSettings& a = model->Axis(id);
    const AxisScale& sc = scales[i];
    const QColor lineColor = ChartColor(a.lineColor);
    // On white paper, light labels would vanish: those with a lightness above 200 turn black, as
    // do all labels of the bottom axis.
    const QColor labelColor =
        print && (id == AxisId::Bottom || ChartColor(a.labelColor).lightness() > 200)
            ? QColor(Qt::black)
            : ChartColor(a.labelColor);
    const double th = fm.height();
    const double tl = a.tickLength;

    // The axis line.
    p.setPen(lineColor);
    if (id == AxisId::Bottom)
        p.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
    else {
        const double x = id == AxisId::Left ? plot.left() : plot.right() + off3d.x();
        const double dy = id == AxisId::Left ? 0 : -off3d.y();
        // Uses the ends of the scale rather than the plot, so an axis limited to part of the
        // height draws a line over that part only.
        p.drawLine(QPointF(x, sc.endPx + dy), QPointF(x, sc.startPx + dy));
    }

    // Minor ticks, major ticks and labels.
    const auto& tk = ticks[i];
    // `px` is a position along the axis on the front plane. Ticks point away from the plot, and
    // those of the right axis are shifted by the depth.
    auto tickAt = [&](double px, double len) {
        if (id == AxisId::Bottom)
            p.drawLine(QPointF(px, plot.bottom()), QPointF(px, plot.bottom() + len));
        else if (id == AxisId::Left)
            p.drawLine(QPointF(plot.left() - len, px), QPointF(plot.left(), px));
        else
            p.drawLine(QPointF(plot.right() + off3d.x(), px - off3d.y()),
                       QPointF(plot.right() + off3d.x() + len, px - off3d.y()));
    };
    // Minor ticks are spaced between neighbouring major ones, so a single major tick has none.
    if (a.minorTickCount > 0 && tk.size() >= 2) {
        p.setPen(ChartColor(a.minorTickColor));
        for (size_t k = 0; k + 1 < tk.size(); ++k) {
            const double a0 = sc.ToPixel(tk[k].value), a1 = sc.ToPixel(tk[k + 1].value);
            // With 4 minor ticks between pixels 100 and 150 the step is 50 / 5, giving 110, 120,
            // 130 and 140.
            for (int m = 1; m <= a.minorTickCount; ++m)
                tickAt(a0 + (a1 - a0) * m / (a.minorTickCount + 1), kMinorTick);
        }
    }
    // On paper the ticks go with the labels.
    const QColor tickColor =
        print || a.tickColor == kChartKeepColor ? labelColor : ChartColor(a.tickColor);
    p.setPen(tickColor);
    for (const AxisTick& t : tk)
        tickAt(sc.ToPixel(t.value), tl);
    p.setPen(labelColor);
    for (const AxisTick& t : tk) {
        if (!a.labelsVisible)
            break;
        const double px = sc.ToPixel(t.value);
        const double w = fm.horizontalAdvance(t.label);
        QRectF r;
        if (id == AxisId::Bottom)
            r = QRectF(px - w / 2, plot.bottom() + tl + 1, w + 1, th);
        else if (id == AxisId::Left)
            r = QRectF(plot.left() - tl - 2 - w, px - th / 2, w + 1, th);
        else
            r = QRectF(plot.right() + off3d.x() + tl + 2, px - off3d.y() - th / 2, w + 1, th);
        p.drawText(r, Qt::AlignCenter, t.label);
    }

    if (!a.title.isEmpty()) {
        p.setPen(print ? QColor(Qt::black) : ChartColor(a.titleColor));
        const QRectF st = strips[i];
        if (id == AxisId::Bottom) {
            p.drawText(QRectF(st.left(), st.bottom() - th, st.width(), th), Qt::AlignCenter, a.title);
        } else {
            p.save();
            const bool leftSide = id == AxisId::Left;
            // The title's centre lies half a text height from the outer edge of the strip, which
            // is the left side for the left axis and the right side for the right one.
            const QPointF c(leftSide ? st.left() + th / 2 : st.right() - th / 2, st.center().y());
            p.translate(c);
            p.rotate(leftSide ? -90 : 90);
            // After the quarter turn the rectangle's width runs along the strip, hence the swapped
            // height and width.
            p.drawText(QRectF(-st.height() / 2, -th / 2, st.height(), th), Qt::AlignCenter, a.title);
            p.restore();
        }
    }
}

void ChartView::Impl::PaintMarks(QPainter& p, const ChartSeries& s, const QFontMetricsF& fm)
{
    const SeriesLook& look = s.Look();
    const AxisScale& xs = scales[0];
    const AxisScale& ys = YScale(s);
    const double th = fm.height();
    const bool gantt = s.Kind() == SeriesKind::Gantt;
    // Only points inside the plot get a mark.
    int from = 0, to = s.Count();
    // Points of an ordered series are sorted by x, so two binary searches find the visible ones
    // and a long series costs little per paint. The min and max cover a scale whose ends are
    // reversed.
    if (s.Ordered() && !gantt) {
        const auto x = s.XValues();
        from = int(std::lower_bound(x.begin(), x.end(), std::min(xs.min, xs.max)) - x.begin());
        to = int(std::upper_bound(x.begin(), x.end(), std::max(xs.min, xs.max)) - x.begin());
    }
    for (int i = from; i < to; ++i) {
        QString text;
        if (look.marksStyle != MarksStyle::Value)
            text = s.Label(i);
        // For a Gantt bar the value is its start, written the way the bottom axis writes its
        // labels.
        if (look.marksStyle == MarksStyle::Value || (look.marksStyle == MarksStyle::LabelOrValue && text.isEmpty()))
            text = gantt ? AxisLabel(model->Axis(AxisId::Bottom), s.Start(i)) : FormatFloat("0.##", s.Y(i));
        if (text.isEmpty())
            continue;
        const double x = xs.ToPixel(gantt ? std::min(s.Start(i), s.End(i)) : s.X(i));
        const double y = ys.ToPixel(s.Y(i));
        // One pixel of slack keeps marks of points that lie on the plot's edge and fall just
        // outside by rounding.
        if (!Finite(x, y) || !plot.adjusted(-1, -1, 1, 1).contains(QPointF(x, y)))
            continue;
        const double w = fm.horizontalAdvance(text) + 4;
        const double lift = gantt ? std::max(1, look.barHeight) / 2.0 : 4;
        // A Gantt mark begins at the bar's left end, above its top edge; other marks are centred 4
        // pixels above the point.
        const QRectF r = gantt ? QRectF(x, y - lift - th - 1, w, th) : QRectF(x - w / 2, y - lift - th - 1, w, th);
        if (!look.marksTransparent)
            p.fillRect(r, ChartColor(look.marksColor));
        if (look.marksFrame && !look.marksTransparent) {
            p.setPen(ChartColor(bgr::Black));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
        }
        p.setPen(ChartColor(look.marksFontColor));
        p.drawText(r, Qt::AlignCenter, text);
    }
}

// Draws the shadow first so that the legend covers all but its edge. On paper the shadow is left
// out, though the layout still keeps its room.
void ChartView::Impl::PaintLegend(QPainter& p, const QFontMetricsF& fm)
{
    if (legend.empty())
        return;
    const LegendSettings& ls = model->Look().legend;
    if (const double shadow = LegendShadow(ls); shadow > 0 && !print)
        p.fillRect(legendRect.translated(shadow, shadow), ChartColor(ls.shadowColor));
    if (print || !ls.transparent)
        p.fillRect(legendRect, print ? QColor(Qt::white) : ChartColor(ls.color));
    if (ls.frameColor != kChartKeepColor) {
        p.setPen(print ? QColor(Qt::black) : ChartColor(ls.frameColor));
        p.setBrush(Qt::NoBrush);
        p.drawRect(legendRect);
    }
    const double sym = std::max(2, ls.symbolWidth);
    const QColor text = print ? QColor(Qt::black) : ChartColor(ls.fontColor);
    for (size_t k = 0; k < legend.size(); ++k) {
        const LegendEntry& e = legend[k];
        // The colour box is half a text line high and centred in its entry.
        const QRectF box(e.rect.left() + 2, e.rect.center().y() - fm.height() / 4, sym, fm.height() / 2);
        p.fillRect(box, e.color);
        p.setPen(text);
        p.drawText(QRectF(box.right() + 4, e.rect.top(), e.rect.right() - box.right() - 4, e.rect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, e.text);
        if (ls.dividingLinesColor != kChartKeepColor && k > 0) {
            p.setPen(ChartColor(ls.dividingLinesColor));
            // Entries of one row were given the same y, so an exact comparison works. A neighbour
            // in the same row gets a vertical line, the start of a new row a horizontal one.
            if (e.rect.top() == legend[k - 1].rect.top())
                p.drawLine(e.rect.topLeft(), e.rect.bottomLeft());
            else
                p.drawLine(e.rect.topLeft(), e.rect.topRight());
        }
    }
}

// Later parts cover earlier ones: axes, marks, legend, title, then the rubber band and cross
// lines, which do not go to paper.
void ChartView::Impl::PaintFront(QPainter& p)
{
    const ChartLook& look = model->Look();
    p.save();
    p.setFont(Font());
    const QFontMetricsF fm(Font());
    for (size_t i = 0; i < 3; ++i) {
        if (shown[i])
            PaintAxis(p, AxisId(i), fm);
    }
    for (int k = 0; k < model->SeriesCount(); ++k) {
        const ChartSeries& s = *model->SeriesAt(k);
        // Pies have no place on the axes, so marks by x and y do not apply to them.
        if (s.Active() && s.Look().marksVisible && s.Kind() != SeriesKind::Pie)
            PaintMarks(p, s, fm);
    }
    PaintLegend(p, fm);
    if (!look.title.isEmpty()) {
        p.setPen(print ? QColor(Qt::black) : ChartColor(look.titleColor));
        p.drawText(titleRect, Qt::AlignCenter, look.title);
    }
    if (rubberOn && !print) {
        QPen pen(Qt::black);
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rubber.normalized());
    }
    if (!crosses.empty() && !print) {
        // XOR where the device can, so the lines show on any background.
        if (p.paintEngine() && p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(crossColor);
        pen.setStyle(crossStyle);
        pen.setWidth(1);
        p.setPen(pen);
        // The lines span the back wall, not the front plane. A y of 0 or less asks for the
        // vertical line alone.
        for (const QPoint& c : crosses) {
            p.drawLine(QPointF(c.x(), plot.top() - off3d.y()), QPointF(c.x(), plot.bottom() - off3d.y()));
            if (c.y() > 0)
                p.drawLine(QPointF(plot.left() + off3d.x(), c.y()), QPointF(plot.right() + off3d.x(), c.y()));
        }
    }
    p.restore();
}

// ---- Geometry queries ----

QRectF ChartView::PlotArea() const
{
    // Like the queries below, this answers from the last layout; a change that is still queued
    // does not show until Sync has run.
    return d->plot;
}

QPointF ChartView::Offset3D() const
{
    return d->off3d;
}

AxisScale ChartView::Scale(AxisId id) const
{
    return d->scales[size_t(id)];
}

const std::vector<AxisTick>& ChartView::Ticks(AxisId id) const
{
    // The list is rewritten by the next layout, so the reference should not be kept across one.
    return d->ticks[size_t(id)];
}

// The order settles overlaps: the legend wins over the title, and both over the plot and the axis
// strips.
ChartPart ChartView::PartAt(QPointF pos) const
{
    if (!d->legend.empty() && d->legendRect.contains(pos))
        return ChartPart::Legend;
    if (d->titleRect.contains(pos))
        return ChartPart::Title;
    if (d->plot.contains(pos))
        return ChartPart::Plot;
    const std::pair<AxisId, ChartPart> strips[] = {{AxisId::Left, ChartPart::LeftAxis},
                                                    {AxisId::Right, ChartPart::RightAxis},
                                                    {AxisId::Bottom, ChartPart::BottomAxis}};
    for (auto [id, part] : strips) {
        // Hidden axes can still have a strip rectangle from the layout, hence the test of `shown`.
        if (d->shown[size_t(id)] && d->strips[size_t(id)].contains(pos))
            return part;
    }
    return ChartPart::None;
}

int ChartView::LegendEntryAt(QPointF pos) const
{
    for (const LegendEntry& e : d->legend) {
        // The index names a series or, in the Values style, a point, so callers must know which
        // style is in use.
        if (e.rect.contains(pos))
            return e.index;
    }
    return -1;
}

int ChartView::GanttBarAt(int series, QPointF pos) const
{
    const ChartSeries* s = d->model->SeriesAt(series);
    if (!s || s->Kind() != SeriesKind::Gantt || !s->Active())
        return -1;
    const AxisScale& ys = d->YScale(*s);
    // A scale of no length gives 0 instead of a division by zero.
    const double unitsPerPx = ys.endPx != ys.startPx ? std::fabs((ys.max - ys.min) / (ys.endPx - ys.startPx)) : 0;
    // The bar's height is in pixels but the search works in axis units. On an axis of 0 to 10 over
    // 200 pixels, a 20 pixel bar reaches 20 * 0.05 / 2 = 0.5 units either side of its row.
    return vz::GanttBarAt(*s, XAt(pos.x()), ys.FromPixel(pos.y()), unitsPerPx * std::max(1, s->Look().barHeight) / 2);
}

// ---- Cross lines ----

void ChartView::DrawCrossLines(int x, int y)
{
    const QPoint c(x, y);
    // Drawing the same cross a second time removes it, as it would with XOR drawing on a device.
    auto it = std::find(d->crosses.begin(), d->crosses.end(), c);
    if (it != d->crosses.end())
        d->crosses.erase(it);
    else
        d->crosses.push_back(c);
    // Cross lines change nothing in the layout, so repainting the front layer is enough.
    d->front->update();
}

void ChartView::ClearCrossLines()
{
    if (d->crosses.empty())
        return;
    d->crosses.clear();
    d->front->update();
}

void ChartView::SetCrossLinePen(int32_t color, Qt::PenStyle style)
{
    d->crossColor = ChartColor(color);
    d->crossStyle = style;
    d->front->update();
}

// ---- Interaction ----

void ChartView::SetZoomEnabled(bool on)
{
    d->zoomOn = on;
}

void ChartView::SetScrollEnabled(bool on)
{
    d->scrollOn = on;
}

// Runs the skipped half at the size of the last layout, before the base class handles the show.
void ChartView::showEvent(QShowEvent* event)
{
    // Qt's series catch up with the last layout before they are drawn.
    if (d->qtStale)
        d->Relayout(d->size, true);
    QWidget::showEvent(event);
}

void ChartView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size counts as a change, so the cross lines go and afterDraw is emitted once the
    // queued Sync has run.
    d->dirty = true;
    d->QueueSync();
}

bool ChartView::eventFilter(QObject* watched, QEvent* event)
{
    if (d->canvas && watched == d->canvas->viewport()) {
        if (event->type() == QEvent::Resize) {
            // The viewport's own resize is noted but not consumed, since the canvas needs it as
            // well.
            d->dirty = true;
            d->QueueSync();
        } else if (d->HandleMouse(event)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Turns viewport events into signals and drags. Mouse events of the four kinds below are consumed
// and do not reach the chart's own handling; all others pass on.
bool ChartView::Impl::HandleMouse(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseMove && type != QEvent::MouseButtonDblClick)
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    const QPointF pos = me->position();

    // Qt sends a double click in place of the second press, so it must start a press too or its
    // release would find no matching button.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        emit q->mousePressed(pos, me->button(), me->modifiers());
        if (dragButton == Qt::NoButton) {
            dragButton = me->button();
            pressPos = lastPos = pos;
            dragged = false;
            rubberOn = false;
        }
        return true;
    }

    if (type == QEvent::MouseMove) {
        emit q->mouseMoved(pos, me->buttons(), me->modifiers());
        if (dragButton == Qt::NoButton)
            return true;
        // Stays set once the slack is passed, so a drag that returns to its start is still no
        // click.
        if (QLineF(pressPos, pos).length() > kClickSlack)
            dragged = true;
        // The press must have begun inside the plot; the pointer may leave it later.
        if (dragButton == Qt::LeftButton && zoomOn && dragged && plot.contains(pressPos)) {
            rubberOn = true;
            rubber = QRectF(pressPos, pos);
            front->update();
        } else if (dragButton == Qt::RightButton && scrollOn && dragged && plot.contains(pressPos)) {
            const QPointF delta = pos - lastPos;
            // Up to three axes scroll for one mouse move; the bracket lets the model treat them as
            // one update.
            model->BeginUpdate();
            const AxisScale& bx = scales[0];
            // The content follows the mouse: on an axis of 0 to 100 over 200 pixels, 10 pixels to
            // the right scroll by -10 * 100 / 200 = -5. Equal pixel ends would divide by zero.
            if (bx.endPx != bx.startPx)
                model->Scroll(AxisId::Bottom, -delta.x() * (bx.max - bx.min) / (bx.endPx - bx.startPx));
            for (AxisId id : {AxisId::Left, AxisId::Right}) {
                const AxisScale& s = scales[size_t(id)];
                // The same formula serves upright axes, whose end lies above their start: the
                // negative pixel span turns the sign, so dragging down shows higher values.
                if (shown[size_t(id)] && s.endPx != s.startPx)
                    model->Scroll(id, -delta.y() * (s.max - s.min) / (s.endPx - s.startPx));
            }
            model->EndUpdate();
        }
        // Updated on every move of a drag, so scrolling starts from the latest position and not
        // from the press.
        lastPos = pos;
        return true;
    }

    // Release.
    emit q->mouseReleased(pos, me->button(), me->modifiers());
    // Releasing a second button leaves the drag of the first one running.
    if (me->button() != dragButton)
        return true;
    dragButton = Qt::NoButton;
    if (rubberOn) {
        rubberOn = false;
        front->update();
        // The direction of the drag decides: down and to the right zooms in, anything else takes a
        // zoom back.
        if (pos.x() > pressPos.x() && pos.y() > pressPos.y()) {
            // Cut to the plot, as the pointer may have been released outside it.
            const QRectF r = QRectF(pressPos, pos).intersected(plot);
            ZoomRanges z;
            z.bottom = AxisRange{scales[0].FromPixel(r.left()), scales[0].FromPixel(r.right())};
            for (AxisId id : {AxisId::Left, AxisId::Right}) {
                const AxisScale& s = scales[size_t(id)];
                // The lower edge of the band gives the smaller value, because pixels count
                // downwards.
                const AxisRange ar{s.FromPixel(r.bottom()), s.FromPixel(r.top())};
                (id == AxisId::Left ? z.left : z.right) = ar;
            }
            model->Zoom(z);
        } else {
            model->UndoZoom();
        }
        return true;
    }
    if (!dragged) {
        emit q->clicked(pos, me->button());
        const ChartPart part = q->PartAt(pos);
        if (part == ChartPart::Legend) {
            const int entry = q->LegendEntryAt(pos);
            // A click between the entries still counts as a click on the chart but names no entry.
            if (entry >= 0)
                emit q->legendClicked(entry);
        } else if (part == ChartPart::LeftAxis) {
            emit q->axisClicked(AxisId::Left);
        } else if (part == ChartPart::RightAxis) {
            emit q->axisClicked(AxisId::Right);
        } else if (part == ChartPart::BottomAxis) {
            emit q->axisClicked(AxisId::Bottom);
        }
    }
    return true;
}

// ---- Output ----

void ChartView::Render(QPainter& painter, const QRectF& target, bool printColours)
{
    // Pending changes go in first, at the view's own size, so that their afterDraw is not emitted
    // in the middle of the temporary layout.
    Sync();
    // Lay the chart out at the target's size in screen pixels, then scale.
    double scale = 1;
    if (QPaintDevice* dev = painter.device()) {
        // Converts device pixels to 96 per inch: a target 4800 wide on a 600 dpi printer is laid
        // out at 768, which keeps text and chart in the proportions of the screen.
        const int dpi = dev->logicalDpiX();
        if (dpi > 0)
            scale = 96.0 / dpi;
    }
    const QSizeF layoutSize(std::max(10.0, target.width() * scale), std::max(10.0, target.height() * scale));
    const QSizeF viewSize = d->size;
    // Print colours count as a different layout even at equal size, so the cross lines are put
    // aside then too.
    const bool sameSize = layoutSize == viewSize && !printColours;
    std::vector<QPoint> crosses;
    if (!sameSize)
        crosses.swap(d->crosses); // they belong to the view's own layout
    // Has to be set before the layout, which picks the background, and reset before the view's own
    // layout is restored.
    d->print = printColours;
    // Qt must be brought along even for a hidden view, since its scene is what gets drawn.
    d->Relayout(layoutSize, true);
    d->chart->scene()->render(&painter, target, QRectF(QPointF(0, 0), layoutSize), Qt::IgnoreAspectRatio);
    d->print = false;
    // Puts the view's geometry back, so that hit tests match the screen again. For a hidden view
    // Qt's half is left until it shows or renders.
    d->Relayout(viewSize, isVisible());
    if (!sameSize)
        d->crosses.swap(crosses);
}

QImage ChartView::RenderImage(QSize size)
{
    // An empty size stands for the view's current one.
    if (size.isEmpty())
        size = this->size();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
    image.fill(Qt::white);
    QPainter p(&image);
    Render(p, QRectF(QPointF(0, 0), QSizeF(size)));
    // Ends painting before the image is handed out, while it has no painter active on it.
    p.end();
    return image;
}

bool ChartView::Print(QPrinter& printer, const QString& headline)
{
    QPainter p;
    // Fails when the printer cannot be opened; nothing has been drawn by then.
    if (!p.begin(&printer))
        return false;
    const QRectF page(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    // The headline in the chart's font, sized for the printer.
    QFont f = font();
    // Tying the font to the printer makes its point size count at the printer's resolution.
    p.setFont(QFont(f, &printer));
    // Device pixels per screen pixel: 6.25 at 600 dpi, which puts the headline 31.25 device pixels
    // from the top.
    const double px = printer.resolution() / 96.0;
    const double headTop = 5 * px;
    const double chartTop = 20 * px + QFontMetricsF(p.font()).height();
    p.setPen(Qt::black);
    // Drawing text at a point sets its baseline there, so the ascent is added to place the top of
    // the letters at headTop.
    p.drawText(QPointF(0, headTop + QFontMetricsF(p.font()).ascent()), headline);
    Render(p, QRectF(0, chartTop, page.width() - 1, page.height() - 1 - chartTop), true);
    // Reports whether the painter could finish the page.
    return p.end();
}

} // namespace vz
