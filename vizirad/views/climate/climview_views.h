#pragma once
// The climate controller views: TFClimat863 (type 'E'), TFClimat852U ('G'),
// TFClimat852S ('H'), TFClimat714 ('C') and TFClimat37. Each shows the
// greenhouse picture with value labels bound to the zone chosen on its zone
// bar, keeps the warnings and the status text up to date after every state
// poll and opens the manual-control panel (and, on the 852U, the strategy
// form).
//
// The 863 and 852 views own the climate block set of climate_family.h; the
// 714 and 37 views the block sets of their own controllers.
#include "vizirad/core/view_base.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climview_logic.h"

#include <QPoint>
#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QDateEdit;
class QLabel;
class QModelIndex;
class QPrinter;
class QListWidget;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QToolBar;
class QToolButton;

namespace vz {

class TGauge;

class ChartModel;
class ChartView;
class GridModel;
class GridView;
class TFPanel;
class THotClimate;
class TStaticText;

enum class ClimateModel { M863, M852U, M852S, M714, M37 };

inline constexpr int kClimateZoneButtons = 8;
// Tags of the zone buttons: this marker plus the zone's column digit.
inline constexpr int32_t kZoneButtonTag = 10000000;

// The 714's data tree: every leaf (a state cell) shows its name, " =" and
// the cell's text in the colour of its status code; a node above leaves
// takes the highest code below 10 of its leaves as image index.
void RefreshDataTree(QStandardItemModel& tree, TBlock& state);
// A leaf renamed by the operator: the state row (1..188) takes the text, at
// most 80 characters, as its name in the table all views of the model
// share. False for other nodes (the node keeps its former text then).
bool RenameDataLeaf(QStandardItem& leaf, TBlock& state);

class TFClimatView : public TFPicCtr, public ClimateViewFields {
    Q_OBJECT
public:
    explicit TFClimatView(ClimateModel model, QWidget* parent = nullptr);
    ~TFClimatView() override;

    ClimateModel Model() const { return model_; }

    void Setup(const TControllerId& id) override;
    void ColumnCaption(int32_t col, int32_t param, QString& text) override;
    void RefreshView() override;
    // A row came or went, or a value outgrew its caption's room: the form
    // is laid out again.
    void BoundControlsShownChanged() override;
    int32_t TagColumn(int32_t tag) override;
    CellEditorPlan EditGridCell(TBlock& block, int32_t col, int32_t param) override;
    bool LoadSettings(const QString& fileName) override;

    // Zone button: the current zone, its caption, then the controls again.
    void TBZone1Click(QToolButton* button);
    // Value labels: a narrow view window is maximised; on the 714 the
    // label's cell is plotted too.
    void InfoLabelClick(QLabel* label = nullptr);

    // ---- 714: the archive chart beside the data tree ----
    ChartModel* Chart1Model = nullptr; // eight line series, time on the x axis
    ChartView* Chart1 = nullptr;
    QLabel* LTimeChart = nullptr;      // time under the pointer
    QDateEdit* DateChar = nullptr;     // the day the chart shows
    QToolBar* ToolBar1 = nullptr;
    QToolButton* TBClear = nullptr;    // "Стереть графики"
    QToolButton* TBPrint = nullptr;    // "Печать графика"
    // Plots state cell (param, col) over the archive of DateChar's day on
    // the next series, titled with the column caption and the row's name.
    void PlotCell(int32_t param, int32_t col);
    // Clears every series (title " "); the next plot takes the second series.
    void TBClearClick();
    // A day without an archive file is refused with a warning and the
    // picker goes back to today; false then.
    bool DateCharChange(TDateTime day);
    // The time under the pointer and the cross lines.
    void Chart1MouseMove(QPointF pos);
    // A leaf of the data tree chosen: its cell is plotted.
    void TreeView1Change(const QModelIndex& index);
    // Prints Chart1 under the display name after the printer set-up.
    bool TBPrintClick();
    // The printer set-up; false when cancelled. Tests replace it.
    std::function<bool(QPrinter& printer)> PrintSetup;
    int ChartSeriesIndex() const { return chartSeries_; }
    // Opens the manual-control panel at this view.
    void SpeedButton14Click();
    // 852U: the strategy form, for the 864 block set only.
    void SpeedButton1Click();

    // Status of the last refresh (0, or a control state 3..7).
    int32_t ViewStatus() const { return viewStatus_; }

    // ---- Components ----
    QLabel* Image1 = nullptr;
    QWidget* FPBarZone = nullptr;
    QToolBar* ZoneBar = nullptr;
    std::array<QToolButton*, kClimateZoneButtons> TBZone{};
    QLabel* LNZone = nullptr;
    QLabel* LCtr = nullptr;
    QLabel* FPanel19 = nullptr;
    GridModel* AlarmGrid = nullptr;
    GridView* StringGridAlarm = nullptr; // 863, 852U, 852S
    QListWidget* ListView1 = nullptr;    // 714, 37
    std::array<QLabel*, 4> STZone{};     // 714
    std::array<QLabel*, 4> STZoneCaps{}; // "Зона n" before each
    QStandardItemModel* TreeModel = nullptr; // 714: the state block's data tree
    QTreeView* TreeView1 = nullptr;
    QToolButton* SpeedButton14 = nullptr;
    QToolButton* SpeedButton1 = nullptr; // 852U
    std::vector<QLabel*> ValueLabels;
    std::vector<TFPanel*> Panels; // 852U, 852S: the panels of circuits and systems

    // A panel of the form and what lies in it: the circuit caption label
    // (circuits only), the value labels and the marks of its heading row
    // (gauges, animations, flow boxes, the picture label).
    struct PanelParts {
        TFPanel* Panel = nullptr;
        QLabel* Caption = nullptr;
        std::vector<QLabel*> Values;
        std::vector<QWidget*> Marks;
    };
    std::vector<PanelParts> PanelContents;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The width of the name of the row a gauge shows.
    int GaugeNameWidth(const TGauge& gauge);
    ClimateModel model_;
    int32_t viewStatus_ = 0;
    bool treeRefreshing_ = false; // the tree's texts are being set, not edited
    // 714: the data tree from the state block's rows present now; built again
    // when the configuration block turns valid or invalid, as rows that share
    // their bytes show only once it is read.
    void BuildDataTree();
    bool treeConfigured_ = false; // the configuration was valid when the tree was built
    int chartSeries_ = 0;          // the series the last plot used
    QPoint cross_{-1, -1};         // cross lines drawn; x = -1 none
    void Create714Chart();
    // Places the picture, the warnings, the zone bar and the buttons in the
    // content, then the form.
    void LayoutContent();
    bool placed_ = false;  // the content has been laid out at its size
    bool growing_ = false; // the content grows for what lies below the picture
    // Lays the values out in captioned rows, grouped controller-wide, then
    // by zone, then the panels, in columns over the picture.
    void LayoutForm();
    void LayoutPanel(PanelParts& parts);
    void LayoutZoneBar();
    std::vector<QLabel*> groupHeads_;  // controller-wide, zone (37: zone A, zone B)
    std::vector<QLabel*> zoneTextCaps_; // one per static text of the zone bar

    void CreateClimateComponents();
    void ApplyZoneVisibility();
    // The 852 models' clock window and manual-area offsets.
    void ApplyModelRules();
    void RefreshWarnings();
    // The warnings grid's first row holds its name whole, on two lines
    // where the captions' column is narrower than the name.
    void FitAlarmHeader();
    void RefreshAnalyzer();
    int32_t SensorsStatus(THotClimate& state);
    void ShowStatus(int32_t status);
};

class TFClimat863 : public TFClimatView {
    Q_OBJECT
public:
    explicit TFClimat863(QWidget* parent = nullptr) : TFClimatView(ClimateModel::M863, parent) {}
};
class TFClimat852U : public TFClimatView {
    Q_OBJECT
public:
    explicit TFClimat852U(QWidget* parent = nullptr) : TFClimatView(ClimateModel::M852U, parent) {}
};
class TFClimat852S : public TFClimatView {
    Q_OBJECT
public:
    explicit TFClimat852S(QWidget* parent = nullptr) : TFClimatView(ClimateModel::M852S, parent) {}
};
class TFClimat714 : public TFClimatView {
    Q_OBJECT
public:
    explicit TFClimat714(QWidget* parent = nullptr) : TFClimatView(ClimateModel::M714, parent) {}
};
class TFClimat37 : public TFClimatView {
    Q_OBJECT
public:
    explicit TFClimat37(QWidget* parent = nullptr) : TFClimatView(ClimateModel::M37, parent) {}
};

// Registers the climate view classes with the controller factory.
void RegisterClimateViews();

} // namespace vz
