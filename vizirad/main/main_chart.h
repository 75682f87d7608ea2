#pragma once
// The main chart of the main window and its signal table, without widgets.
//
// Series 0 of the chart is the bar series (rule states or analyzer items),
// series 1..16 the lines of the current view (TFController::ChartLines),
// series 17 the function line. Each line is read from the archive of the
// state block of its view for the view's day (and the day before when
// asked), follows new polls while the view shows today, and has a row of
// the signal table with its looks, value and statistics.
//
// What the chart needs of the main window (its tabs, menu switches,
// dialogs, the rule block, the mail-program exchange) comes through the
// public hooks; unset hooks do nothing. Main thread only.
#include "platform/chart/chart_model.h"
#include "platform/text/datetime.h"
#include "vizirad/main/crossplot.h"
#include "vizirad/main/signal_table.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace vz {

class TBlock;
class TFController;
struct TChartLine;

inline constexpr int kGanttSeries = 0;
inline constexpr int kFunctionSeries = 17;
inline constexpr int kAnalyzerSlotCount = 81; // analyzer item numbers 1..80

// The rule states of a view's rule block, drawn as bars of series 0.
class GanttRules {
public:
    virtual ~GanttRules() = default;
    // The view has a rule block.
    virtual bool HasRules(TFController& view) = 0;
    // Forgets the open bars of every rule.
    virtual void ClearGanttSlots() = 0;
    // Adds the rule states of the view's present state record to the series.
    virtual void PlotStates(TFController& view, ChartSeries& series) = 0;
};

// The state of the date controls of the chart's tool bar.
struct DateControls {
    bool openNow = false;     // "Просмотр за сегодня" pressed: the view shows today
    bool openArchive = true;  // "Открыть архив" pressed
    QString archiveCaption;   // "Сегодня " or "Архив "
    TDateTime picker = 0;
    bool operator==(const DateControls&) const = default;
};

// What the cursor readout shows beside the chart.
struct CursorValues {
    double x = 0;            // time of the snapped point
    QString heading;         // heading of column 7
    int nearestLine = -1;    // the visible line nearest to the mouse in Y, -1 none
    double nearestY = 0;     // its point's value
    QString label;           // "name=value" of that line
    int32_t labelColour = 0;
};

class MainChart : public QObject {
    Q_OBJECT
public:
    explicit MainChart(QObject* parent = nullptr);
    ~MainChart() override;

    ChartModel& Chart() { return chart_; }
    ChartSeries& Line(int n) { return *chart_.SeriesAt(n); } // 0..17
    SignalTable& Table() { return table_; }
    Crossplot& Cross() { return cross_; }

    // ---- Hooks of the main window ----
    std::function<int()> tabCount;
    std::function<TFController*(int tab)> tabView;  // 0-based
    std::function<bool()> viewEarlyDay;             // "Предыдущий день на графике"
    std::function<std::optional<int32_t>(int32_t current)> chooseColour;
    std::function<bool(const QString&)> confirm;    // Yes / No
    std::function<void(const QString&)> warning;
    std::function<std::optional<QString>(const QString& fileName, const QString& filter)> openFileDialog;
    // A view fed through the mail-program exchange asks for data of a day
    // (request kind 1) from a time on.
    std::function<void(TBlock& state, int kind, TDateTime from)> requestExchange;
    GanttRules* rules = nullptr;

    // ---- The view shown ----
    TFController* CurrentView() const { return current_; }
    // Selecting a view loads its lines; nullptr empties the chart.
    void SetCurrentView(TFController* view);
    // Forgets a view that closes (lines of other views fall back).
    void ForgetView(TFController* view);
    // Tab viewNo - 1 for 1 <= viewNo <= tabs, else the current view.
    TFController* SourceView(int viewNo) const;

    // ---- Lines ----
    void LoadChartLines(TFController& view);
    void ReloadChartLine(int index0, int viewNo, bool visible);
    void ShowCurrentValues();
    // After a poll of the current view while it shows today.
    void AppendLiveValues();
    // After any poll of a view: live values when it is the current view
    // and shows today.
    void ViewPolled(TFController& view);

    // ---- Window of the bottom axis and the scroll track (0..100) ----
    void SetChartSpan();
    void AxisToTrack();
    void TrackToAxis(int position);
    int TrackPosition() const { return track_; }
    bool Playing() const { return playing_; }
    // "Обновление при приеме": undo any zoom and show the present.
    void SetPlaying(bool on);
    // The operator zoomed: the chart stops following the polls.
    void OperatorZoomed();
    void SetViewHours(int hours);
    void SetPollPeriod(int seconds); // ApplyPollPeriod is the caller's
    void SetDepth(int depth);        // 1..15

    // ---- Dates ----
    DateControls UpdateDateControls();
    const DateControls& Dates() const { return dates_; }
    void OpenNow();
    // The date picker closed on day d. False when it went back to ViewDate.
    bool DatePicked(TDateTime d);
    // Open dialog on the state block's archives, then OpenArchiveFile.
    void ChooseArchiveFile();
    bool OpenArchiveFile(const QString& fileName);
    // The name and filter of the open dialog.
    QString ArchiveDialogName() const;
    QString ArchiveDialogFilter() const;

    // ---- Cursor ----
    // Snaps time t to the nearest point of the lines and fills column 7 and
    // its heading. pixelY maps a line's value to the view's pixel Y, for
    // the line nearest to the mouse (mouseY). Nothing when no line has two
    // points.
    std::optional<CursorValues> ValuesAtCursor(double t, double mouseY,
                                               const std::function<double(int line, double y)>& pixelY);

    // ---- Function line ----
    void RecomputeFunction(int row);

    // ---- Bar series ----
    void SetGanttMode(int mode); // CBShowAudit: 0 none, 1 rules, 2 analyzer items
    void RebuildGantt();
    void AddGanttRecord(TFController& view, ChartSeries& series);

    // ---- Table editing ----
    void CellEdited(int col, int row);    // grid coordinates
    void CellClicked(int col, int row);   // grid coordinates
    void HighlightSignal(int row);        // line number, or -1
    int HighlightedRow() const { return highlighted_; }
    // A parameter leaf of the controller tree dropped on a table row (line
    // number): data is column | param << 16 of the leaf's view.
    bool DropLeaf(int row, TFController* leafView, uint32_t data);
    // Pop-up menu of the table.
    void ChooseTableColour();   // "Цвет фона таблицы"
    void ChooseValueColour();   // "Цвет значений"
    void ChoosePeriodColour();  // "Цвет периода"

    // ---- Crossplot ----
    void DropOnCrossplot(AxisId axis, int row);
    void RedrawCrossplot();

    // The line's value text for the table (mode 0), with the artefact flag.
    struct CellReading {
        double value = 0;
        QString text;
        bool artefact = false;
    };
    static CellReading ReadCell(TBlock& block, int col, int param);

signals:
    // The date controls changed (UpdateDateControls ran).
    void datesChanged();
    // The playing state changed.
    void playingChanged(bool on);

private:
    TBlock* StateBlockOf(TFController* view) const;
    void ApplyLineLooks(int n, const TChartLine& line);
    void ReadLineArchive(int n, TBlock& block, const TChartLine& line);
    bool EarlyDay() const { return viewEarlyDay && viewEarlyDay(); }
    void FeedAnalyzerRecord(TBlock& block, ChartSeries& series);
    LinePoints LineOf(int n) const;

    ChartModel chart_;
    SignalTable table_;
    std::array<SeriesStatistics, kSignalLines + 1> stats_{}; // of lines 1..16, kept as live points come
    Crossplot cross_;
    TFController* current_ = nullptr;
    DateControls dates_;
    std::array<GanttTrack, kAnalyzerSlotCount> analyzerSlots_{};
    int highlighted_ = 0;
    int track_ = 0;
    bool playing_ = true;
    bool trackBusy_ = false;
    bool dateBusy_ = false;
    bool mouseBusy_ = false;
};

} // namespace vz
