#pragma once
// ChartView shows a ChartModel on Qt Charts.
//
// Line and point series become Qt series (a step line is drawn through its
// corner points; a long line hands Qt only the points of its window that the
// plot's pixel columns can show, see ThinLine); Gantt bars, bar series,
// grid, axis labels, marks, legend, the 3-D walls and the cursor cross lines
// are drawn by the view itself, so date labels use FormatDateTime and
// colours stay BGR up to here.
//
// The view follows the model's `changed` signal: changes are gathered and
// applied once when control returns to the event loop, or at once by Sync()
// (rendering syncs first). Geometry queries answer for the last layout. A
// view that is not visible hands its series to Qt Charts only when it shows
// or renders.
//
// The mouse: dragging the left button right and down zooms into the
// rectangle, dragging it left or up undoes the zoom, dragging the right
// button scrolls; each can be switched off. Every move, press and release is
// also reported with the position in the view's coordinates.
#include "platform/chart/chart_model.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>

class QPainter;
class QPrinter;

namespace vz {

QColor ChartColor(int32_t bgr);       // BGR or system colour to QColor (kChartKeepColor: invalid)
int32_t ChartBgr(const QColor& color);

// Where a point of the view lies.
enum class ChartPart : uint8_t {
    None,
    Plot,       // inside the plot area
    LeftAxis,   // the labels strip left of the plot
    RightAxis,  // right of the plot
    BottomAxis, // below the plot
    Legend,
    Title,
};

class ChartView : public QWidget {
    Q_OBJECT
public:
    // Shows `model` (not owned; it must outlive the view), or a model of the
    // view's own when nullptr.
    explicit ChartView(ChartModel* model = nullptr, QWidget* parent = nullptr);
    ~ChartView() override;

    ChartModel& Model() const;

    // Applies pending model changes and lays the chart out now.
    void Sync();

    // ---- Geometry of the last layout, in view pixels ----
    // The plot area of the front plane (where the series are drawn).
    QRectF PlotArea() const;
    // How far the back wall lies right of and above the front (3-D).
    QPointF Offset3D() const;
    AxisScale Scale(AxisId id) const;
    double XAt(double px) const { return Scale(AxisId::Bottom).FromPixel(px); }
    double PixelX(double x) const { return Scale(AxisId::Bottom).ToPixel(x); }
    double YAt(AxisId id, double py) const { return Scale(id).FromPixel(py); }
    double PixelY(AxisId id, double y) const { return Scale(id).ToPixel(y); }
    ChartPart PartAt(QPointF pos) const;
    // The series whose legend entry is at pos; -1 when none. In the Values
    // style of the legend, the point of the first series instead.
    int LegendEntryAt(QPointF pos) const;
    // The Gantt bar of series `series` under pos; -1 when none.
    int GanttBarAt(int series, QPointF pos) const;
    // The ticks of an axis in the last layout.
    const std::vector<AxisTick>& Ticks(AxisId id) const;

    // ---- Cursor cross lines ----
    // Draws cross lines over the plot in XOR: a vertical line at x from the
    // top to the bottom of the plot area (raised by the 3-D offset) and, when
    // y > 0, a horizontal one at y across it. Drawing the same lines again
    // takes them away. Every new layout of the chart forgets them.
    void DrawCrossLines(int x, int y);
    void ClearCrossLines();
    void SetCrossLinePen(int32_t color, Qt::PenStyle style);

    // ---- Interaction ----
    void SetZoomEnabled(bool on);
    void SetScrollEnabled(bool on);

    // ---- Output ----
    // The chart drawn into an image of that size (the view's size when
    // empty). The view keeps its own layout.
    QImage RenderImage(QSize size = {});
    // Draws the chart into target; printColours switches to the colours of
    // paper: no gradient, white panel and legend, black texts.
    void Render(QPainter& painter, const QRectF& target, bool printColours = false);
    // Prints on one page: the headline at the top left, the chart below it
    // in print colours. False when the printer cannot be opened.
    bool Print(QPrinter& printer, const QString& headline);

signals:
    void mouseMoved(QPointF pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mousePressed(QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void mouseReleased(QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // A press and release without a drag between.
    void clicked(QPointF pos, Qt::MouseButton button);
    void legendClicked(int entry);
    void axisClicked(AxisId axis);
    // After each new layout (the cross lines are gone then).
    void afterDraw();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    struct Impl; // in chart_view.cpp

private:
    std::unique_ptr<Impl> d;
};

} // namespace vz
