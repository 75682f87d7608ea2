#pragma once
// History charts of one block cell: THotGraf, a floating tool window that
// opens next to the mouse, and TFrCellChart, the frame of the main window
// that shows the signal the mouse rests on in the controller tree (after
// 1.5 s), one signal or two on a left and a right axis.
//
// Both read the archive file that holds the block's DataTime through the
// block's archive reader, so afterwards the block holds the last record
// read. Refusals do not open message boxes: they go to the pending hint.
#include "vizirad/core/view_guard.h"
#include "platform/chart/chart_model.h"
#include "platform/text/datetime.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QTimer;

namespace vz {

class ChartView;
class TBlock;
class TFController;

// ---- Reading and laying out a history ----

struct CellHistory {
    std::vector<double> x, y;
    int records = 0; // records read, charted or not
    int size() const { return int(x.size()); }
};

// Every record of the archive file holding `date`: (record time, value of
// the cell in display mode), artefacts and records without a time left out.
// The records are read into a working copy: what the block holds live
// stays.
CellHistory ReadCellHistory(TBlock& block, int col, int param, TDateTime date);
// "dd.MM.yy" when the last point lies 1.5 days or more after the first,
// else "hh:nn".
QString HistoryAxisFormat(double first, double last);
// The column's units override (one column record per column, not empty),
// else the parameter's units (full table), else "".
QString HistoryUnits(const TBlock& block, int col, int param);
// Top-left corner of a window of `size` at the mouse: left of the mouse in
// the right half of the screen, above it (8 pixels off) in the lower half;
// kept on the screen where that would pass its edge.
QPoint PlaceAtMouse(QPoint mouse, QSize size, const QRect& screen);

// What the hint line and the window's hint go to; the main window routes
// it to its pending hint.
using HintSink = std::function<void(const QString&)>;

// Common looks of the history charts: navy panel with a gradient, date
// bottom axis in teal, left axis in red.
void StyleHistoryChart(ChartModel& chart);

// ---- THotGraf ----

class THotGraf : public QWidget {
    Q_OBJECT
public:
    explicit THotGraf(QWidget* parent = nullptr);
    ~THotGraf() override;

    // Reads and shows the history of cell (col, param) at the mouse. False
    // (the window hidden) for a cell outside the block, a block that is not
    // charted, or fewer than 2 points.
    bool ShowParam(TBlock& block, int col, int param, TDateTime date);

    // The cursor at pos (chart coordinates): the nearest point's text in
    // LVal and a vertical line at it; outside the plot LVal hides.
    void CursorAt(QPointF pos);

    ChartModel& Chart() { return chart_; }
    ChartView* FloatChart() const { return view_; }
    QLabel* GName = nullptr;
    QLabel* LVal = nullptr;
    const QString& Units() const { return units_; }
    int LastPoint() const { return lastPoint_; }

    HintSink pendingHint;
    std::function<QPoint()> mousePosition; // the screen position of the mouse

private:
    ChartModel chart_;
    ChartView* view_;
    QString units_;
    int crossX_ = -1;
    int lastPoint_ = -1;
};

// ---- TFrCellChart ----

class TFrCellChart : public QWidget {
    Q_OBJECT
public:
    explicit TFrCellChart(QWidget* parent = nullptr);
    ~TFrCellChart() override;

    // The mouse moved over the controller tree: window under the mouse, the
    // parent block of the leaf (nullptr off a leaf), its column, parameter
    // and DataTime. A new cell starts the 1.5 s wait.
    void HoverCell(QWidget* window, TBlock* block, int col, int param, TDateTime date);
    // The wait ended: shows the history unless the mouse left the window.
    void TimerFired();
    // Reads the history into the series of the present mode.
    void ShowHistory(TBlock& block, int col, TDateTime date, int param);
    // A view closes: a wait on one of its blocks ends.
    void ForgetView(const TFController* view);
    // Two-signal mode (cbTu).
    void SetTwoSignals(bool on);
    void CursorAt(QPointF pos);

    ChartModel& Chart() { return chart_; }
    ChartView* FloatChart() const { return view_; }
    QTimer* Timer1 = nullptr;
    QLabel* GName = nullptr;
    QLabel* LVal = nullptr;
    QCheckBox* cbTu = nullptr;
    QWidget* HotGrafPanel = nullptr;
    int SeriesIndex() const { return seriesIndex_; }
    const QString& Units() const { return units_; }
    bool Waiting() const;

    HintSink pendingHint;
    // The window under the mouse now (QApplication::widgetAt by default).
    std::function<QWidget*()> windowUnderMouse;
    std::function<QPoint()> mousePosition;

private:
    ChartModel chart_;
    ChartView* view_;
    QPointer<QWidget> window_;
    BlockRef block_; // the hovered cell's block while its view is open
    int col_ = 0;
    int param_ = 0;
    TDateTime date_ = 0;
    int seriesIndex_ = 0;
    int crossX_ = -1;
    int lastPoint_ = -1;
    QString units_;
};

} // namespace vz
