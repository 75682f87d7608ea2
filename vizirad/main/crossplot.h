#pragma once
// The crossplot: one line of the main chart plotted against another. The
// rows come from the signal table dropped on the chart's axes; the view
// keeps them (CrossYRow, CrossXRow).
#include "platform/chart/chart_model.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace vz {

class ChartView;
class SignalTable;
class TFController;

// Title of an axis without a row.
inline constexpr char kCrossDragHint[] = "Drag from table";

class Crossplot {
public:
    Crossplot();
    ChartModel& Chart() { return chart_; } // FuncChart; series 0 holds the points

    // A table row dropped on an axis: the left axis takes CrossYRow, the
    // bottom one CrossXRow. False (nothing changed) for any other place or
    // a row outside 1..16.
    static bool Drop(TFController& view, AxisId axis, int row);

    // Axis titles are the signal names of the rows; the points are
    // (Y of the X line's point i, Y of the Y line's point i) while both
    // lines have a point i, leaving out points where either value is 0.
    void Redraw(const TFController* view, const ChartModel& lines, const SignalTable& table);

private:
    ChartModel chart_;
};

// The panel's chart: accepts a table row dragged over one of its axes.
class CrossplotView : public QWidget {
    Q_OBJECT
public:
    CrossplotView(Crossplot& cross, QWidget* parent = nullptr);
    ChartView* FuncChart() const { return view_; }
    // A drop of row `row` at pos: emits rowDropped when pos lies over an axis.
    bool DropAt(QPointF pos, int row);

signals:
    void rowDropped(AxisId axis, int row);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::optional<AxisId> AxisAt(QPointF pos) const;
    ChartView* view_;
};

} // namespace vz
