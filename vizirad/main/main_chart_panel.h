#pragma once
// The widgets of the main chart: the chart area (tool bars, the chart
// GChart, the scroll track and the cursor labels), the signal table
// SignalGrid and the crossplot, all over one MainChart.
//
// The main window puts ChartArea in its chart area P1, SignalGrid in its
// signal panel and Crossplot in CrossPanel, inserts its view combo at the
// front of ToolBar3, and calls the MainChart for view selection and polls.
#include "vizirad/main/main_chart.h"

#include <QWidget>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QPrinter;
class QSlider;
class QSpinBox;
class QToolButton;
class QTreeView;

namespace vz {

class ChartView;
class CrossplotView;
class GridView;
class WrappingToolBar;

// The headline of a printed chart: message-table entry 7, two blanks, the
// print job's title, a blank and the long date of the chart's last X.
QString PrintHeadline(const ChartModel& chart, const QString& jobTitle);
// Prints the chart on one page under its headline (the job's title is the
// name). False when the printer cannot be opened.
bool PrintChart(const QString& name, ChartView& chart, QPrinter& printer);

class MainChartPanel : public QWidget {
    Q_OBJECT
public:
    explicit MainChartPanel(MainChart& chart, QWidget* parent = nullptr);
    ~MainChartPanel() override;

    MainChart& Model() const { return chart_; }

    // The chart's colour section is named by the viewer-copy number; its
    // colours are loaded from "Screen.ini" (the two cursor labels follow).
    void InitColours(int viewerCopy);
    // "Цвета графика" on the main chart.
    void EditColours();
    // "Печать экрана": the printer dialog, then PrintChart.
    void PrintScreen();
    // Puts the controls to the current view's fields and the date state.
    void RefreshControls();

    // The cursor readout at a point of GChart (mouse moves come here).
    void CursorAt(QPointF pos, Qt::MouseButtons buttons);
    // The controller tree's current node dropped on line `line` of the
    // signal table: a row leaf becomes the line's signal. False when the
    // node is no row leaf or the chart does not take it.
    bool DropTreeLeaf(const QTreeView& tree, int line);

    // ---- Components, by their names ----
    // The chart's tool bars wrap: a narrow window shows all their controls.
    WrappingToolBar* ToolBar3 = nullptr;
    QToolButton* ArchiveB = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QToolButton* BOpenArxiv = nullptr;
    QComboBox* CBShowAudit = nullptr;
    QSpinBox* SETimeView = nullptr;
    QSpinBox* SETimer1 = nullptr;
    WrappingToolBar* ToolBar2 = nullptr;
    QToolButton* OpenNow = nullptr;
    QToolButton* ShowLegend = nullptr;
    QToolButton* BPlay = nullptr;
    QToolButton* BPause = nullptr;
    QAction* aBigGraf = nullptr;
    QAction* aSmolGraf = nullptr;
    QSlider* Track3D = nullptr;
    ChartView* GChart = nullptr;
    QSlider* Track = nullptr;
    QLabel* LTime = nullptr;
    QLabel* LAxisL = nullptr;
    QLabel* LAxisR = nullptr;
    QLabel* LActYSer = nullptr;
    // Placed by the main window in its docks.
    GridView* SignalGrid = nullptr;
    CrossplotView* Crossplot = nullptr;

signals:
    // SETimer1 changed the view's poll period: the view applies it.
    void pollPeriodChanged(TFController* view);
    // A column of the signal table was resized: the table's new width (sum
    // of the column widths + 12) for its panel.
    void signalTableWidthChanged(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolBars();
    void BuildSignalGrid();
    void HideReadout();
    int LineAtGridPos(QPoint viewportPos) const;

    MainChart& chart_;
    int crossX_ = -1;
    int crossY_ = -1;
    bool controlsBusy_ = false;
};

} // namespace vz
