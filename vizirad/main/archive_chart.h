#pragma once
// The archive charts: the archived history of chosen cells (signals) of any
// open controller as lines over a period of days, and the states of a
// controller's alarm rules as a Gantt band (series 0). The signal list
// stands in a grid under the chart, one row per line; the whole list is
// saved and loaded as a profile (".prf" grid file in the views folder).
//
// Grid layout: row 1 holds the headings; the signal of series k lies in
// grid row k + 1, columns 1..18:
//   1 drawn (check)  2 colour  3 width  4 "/" straight or steps  5 controller
//   6 signal  7 right axis (check)  8 value at the cursor  9..14 statistics
//   15 days and finish date (signal rows 1 and 2)  16 block  17 column
//   18 parameter; 15..18 hidden.
//
// Reading the archives, the statistics, the cursor and the profile files
// work without a window (the free functions and ArchiveSignals); TFGridGraf
// puts them on one.
#include "platform/chart/chart_model.h"
#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"

#include <QMainWindow>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class QDateEdit;
class QLabel;
class QSlider;
class QSpinBox;
class QStandardItemModel;
class QStatusBar;
class QTreeView;

namespace vz {

class ChartView;
class GridView;
class TBlock;
class TFController;

// ---- Grid columns ----
enum ArxColumn : int {
    kArxDrawn = 1,
    kArxColor = 2,
    kArxWidth = 3,
    kArxType = 4,
    kArxController = 5,
    kArxSignal = 6,
    kArxAxis = 7,
    kArxValue = 8,
    kArxMax = 9,
    kArxMaxTime = 10,
    kArxMin = 11,
    kArxMinTime = 12,
    kArxMean = 13,
    kArxPeriod = 14,
    kArxReserve = 15,
    kArxBlock = 16,
    kArxCol = 17,
    kArxParam = 18,
    kArxColumns = 18,
};
// Grid row of series k.
constexpr int ArxGridRow(int series) { return series + 1; }

// Series considered by the cursor: 1..kCursorSeriesMax.
inline constexpr int kCursorSeriesMax = 20;

// ---- Reading archives ----

struct SignalPoints {
    std::vector<double> x; // record times
    std::vector<double> y; // cell values
    bool cancelled = false;
};

// Reports the time of each record read (or the day reached); returns false
// to stop.
using ArchiveProgress = std::function<bool(TDateTime)>;

// The values of cell (col, param) of the block in its archives from start to
// end. State block (index 0): every record of each day's file, day by day.
// Other blocks: the records of each year's file whose time lies in
// [start, end]. Records whose value is an artefact are skipped. The records
// are read into a working copy of the block: what it holds live, and what
// is delivered into it while progress hands out events, stays.
SignalPoints ReadSignalPoints(TBlock& block, int col, int param, TDateTime start, TDateTime end,
                              const ArchiveProgress& progress = {});

// ---- Statistics ----

struct SeriesStats {
    double max = 0;
    double maxTime = 0;
    double min = 0;
    double minTime = 0;
    double mean = 0;
    double firstTime = 0;
    double lastTime = 0;
};
// Nothing for fewer than 2 points. Ties keep the first point.
std::optional<SeriesStats> ComputeStats(std::span<const double> x, std::span<const double> y);
// Columns 9..14 of a grid row: the statistics with times in timeFormat, the
// time of a maximum or minimum of exactly 0 left out; all empty without.
void WriteStats(GridModel& grid, int row, const std::optional<SeriesStats>& stats,
                const QString& timeFormat);

// ---- Axes ----

// The bottom axis' labels for a shown span (days): dates every day above
// 1.5 days, else hours.
struct BottomAxisLabels {
    QString format;
    double increment;
};
BottomAxisLabels LabelsForSpan(double spanDays);

// ---- Cursor ----

struct CursorHit {
    int series = -1; // the winning series, -1 when none
    int index = -1;  // its point
    double time = 0; // the point's time
};
// The point nearest to time among series 1..min(20, count - 1) with points;
// only distances below 50000 days count.
CursorHit FindCursorPoint(const ChartModel& model, double time);
// The cursor text of series k at time: its nearest point's value in "0.##"
// when that point lies less than 1.1 days away, else "~".
QString CursorValueText(const ChartSeries& series, double time);

// ---- Profiles ----

// The views folder (program folder + message-table entry 6).
QString ViewsFolder();
// The path of a profile name in the views folder; nothing for a name that
// cannot be a file name there (folders, "..").
std::optional<QString> ProfilePath(const QString& name);

// ---- Rule states ----

// Rule-state plotting of a rule block: the program's rule blocks unless a
// test installs another (nullptr puts the program's back).
class RuleStatePlotter {
public:
    virtual ~RuleStatePlotter() = default;
    // Forgets the open bars of rule `rule` (0 = all rules).
    virtual void ResetTracking(TBlock& ruleBlock, int rule) = 0;
    // Plots the states of `rule` (0 = all) for the record now in the view's
    // state block.
    virtual void PlotStates(TBlock& ruleBlock, int rule, ChartSeries& series) = 0;
};
void SetRuleStatePlotter(RuleStatePlotter* plotter);

// ---- What the window needs of the program ----

struct ArchiveChartHooks {
    // Open views in the order of the controller tabs.
    std::function<std::vector<TFController*>()> views;
    // The top message: first line, second line, cancelled, hide.
    std::function<void(const QString&)> showMessage;
    std::function<void(const QString&)> showMessage2;
    std::function<bool()> cancelled;
    std::function<void()> hideMessage;
    // A warning box with OK.
    std::function<void(const QString&)> warning;
    // The colour dialog: the chosen colour, nothing when cancelled.
    std::function<std::optional<int32_t>(int32_t initial)> chooseColor;
    // Save and open dialogs (folder, file name, filter); empty: cancelled.
    std::function<QString(const QString&, const QString&, const QString&)> saveDialog;
    std::function<QString(const QString&, const QString&, const QString&)> openDialog;
    // "Печать графиков": printer set-up and chart printing with a title.
    std::function<void(ChartView& chart, const QString& title)> printChart;
    // "Цвет фона...": the chart colour dialog; and the stored chart colours
    // (read at creation, with the program's defaults).
    std::function<void(ChartModel& chart)> editChartColors;
    std::function<void(ChartModel& chart)> loadChartColors;
    // "Экспорт в Excel" of the signal list.
    std::function<void(GridModel& grid)> exportGrid;
};

// ---- The window ----

class TFGridGraf : public QMainWindow {
    Q_OBJECT
public:
    explicit TFGridGraf(QWidget* parent = nullptr);
    ~TFGridGraf() override;

    // The program's archive chart window while it exists (the last made).
    static TFGridGraf* Instance();

    ArchiveChartHooks Hooks;
    // The current profile's file name (ArcViewFile of the settings).
    QString ArchiveProfileName;
    bool FirstShow = true;

    // Opens the window; with a grid, charts the grid's current cell.
    void ShowFor(GridModel* grid);
    // Appends a signal row and reads its series.
    void AddSignal(TBlock& block, int col, int param);
    // Reads the archive of signal row k into series k.
    void BuildSeries(int row);
    void SetAxis();
    // Saves and loads the signal list; Load shows "none" when it fails.
    bool SaveProfile(const QString& name);
    bool LoadProfile(const QString& name);
    // "Перестроить": every series read again.
    void Rebuild();
    // The rule states of the view's rule block (rule 0 = all) into the
    // series; false (and nothing drawn) without daily archives or points.
    bool PlotRuleStates(TFController& view, int rule, ChartSeries& series, TDateTime endDate,
                        TDateTime startDate);
    // The cursor at time: the x pixel of the nearest point (time := its time)
    // and the value column filled; -1 when none.
    int Cursor(double& time);
    // The mouse at pos (view pixels) over the chart: cursor labels and cross.
    void MouseOverChart(QPointF pos);
    // The signal tree from the open views (when they changed).
    void FillTree(bool force = false);
    // A leaf of the signal tree chosen.
    void TreeChosen(const QModelIndex& index);

    // ---- The signal list ----
    void GridClick(int col, int row);
    void GridEdited(int col, int row);
    void HoverRow(int row); // -1: none
    void DeleteRow(int row);
    void ChooseGridColor();
    void MenuSaveProfile();
    void MenuLoadProfile();
    void MenuExport();
    void PrintCharts();
    void EditColors();
    void SetDepth(int position);

    // The period shown.
    TDateTime FinishDateValue() const;
    void SetFinishDate(TDateTime date);
    int DaySumValue() const;
    void SetDaySum(int days);

    // The view a row names (by display name), nullptr when not open.
    TFController* RowView(int row) const;
    int SignalCount() const;
    QString StatusText() const;

    ChartModel& Chart() { return chart_; }
    ChartView& Chart1() const { return *chartView_; }
    GridModel& Grid() { return grid_; }
    GridView& GridArx() const { return *gridView_; }
    QStandardItemModel& Tree() const { return *treeModel_; }
    QTreeView& SigTV() const { return *treeView_; }
    QLabel& LTime() const { return *lTime_; }
    QLabel& LVal() const { return *lVal_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildUi();
    void SetHeadings();
    void ApplyRowLooks(int row);
    std::vector<TFController*> OpenViews() const;
    void Message(const QString& text);
    void Message2(const QString& text);
    bool Cancelled() const;
    void HideMessage();

    ChartModel chart_;
    GridModel grid_;
    ChartView* chartView_ = nullptr;
    GridView* gridView_ = nullptr;
    QStandardItemModel* treeModel_ = nullptr;
    QTreeView* treeView_ = nullptr;
    QDateEdit* finishDate_ = nullptr;
    QSpinBox* daySum_ = nullptr;
    QSlider* trackBar_ = nullptr;
    QLabel* lTime_ = nullptr;
    QLabel* lVal_ = nullptr;
    QLabel* status_ = nullptr;
    int crossX_ = -1;
    int crossY_ = -1;
    int hotRow_ = -1;
};

// The block table editor's "Построить график" (and a grid dropped on the
// chart): the archive charts for the grid's current cell.
void ShowArchiveChartFor(GridModel& grid);
// The main window's "Графики архивов": the window without a new signal.
void ShowArchiveCharts();

} // namespace vz
