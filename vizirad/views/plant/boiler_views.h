#pragma once
// The boiler-room view TFBoilerIPC (type character "=") and the older heat
// point view TFBoiler (type codes 90..99 but "[", "\", "^", "_", "a"). The
// boiler-room view shows its state image on five pages of grids and
// mnemonics, lets the operator switch distribution boards by hand, and
// keeps a daily archive on the PC; the heat point view shows four grids.
#include "vizirad/core/view_base.h"
#include "vizirad/views/plant/boiler_blocks.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

class QLabel;
class QMimeData;
class QPushButton;
class QRubberBand;
class QTabWidget;

namespace vz {

class GridModel;
class GridView;
class TFPicLabel;
class TImageList;

// Grid layout files: folder Mes[6] of the program folder, the display name
// and the grid's suffix; empty when the display name is no plain file name.
QString BoilerGridFile(const TFController& view, const QString& suffix);

// What the state label shows after a refresh, and the journal lines of the
// further alarm rows: the first alarm row (value above 3) takes the label.
struct BoilerAlarmScan {
    QString text = QStringLiteral("Управляет");
    int32_t color = 0x008000;
    QStringList journal;
};
BoilerAlarmScan ScanBoilerAlarms(TBlock& alarms);

// A dropped label lands on multiples of 10 pixels.
QPoint SnapToTen(QPoint p);

class TFBoilerIPC;

// Sizes of the three panels kept per view in "Vizirad.ini".
struct PanelSizes {
    int meteoWidth = 513;  // "MeteoWidth"
    int boilsHeight = 394; // "BoilsHeight"
    int groupHeight = 300; // "GroupHeight"
};

// The board whose label was clicked last, for all boiler-room views.
struct PanelSelectionState {
    QPointer<TFBoilerIPC> view;
    int modeRow = 0;
    int stateRow = 0;
    // The switches the operator set and has not sent (the panel's texts of
    // the mode's and the position's rows), empty when untouched: they go
    // into the write "Установить" queues, never into the image before it.
    QString mode;
    QString position;
};
PanelSelectionState& PanelSelection();

// Presence values written by the last Setup of a boiler-room view.
struct BoilerPresence {
    int boilers = 0;  // Id1: the boiler part exists when above 0
    int electric = 0; // Id2: the electrical part exists when above 0
};
BoilerPresence& BoilerRoomPresence();

class TFBoilerIPC : public TFPicCtr {
    Q_OBJECT
public:
    explicit TFBoilerIPC(QWidget* parent = nullptr);
    ~TFBoilerIPC() override;

    void Setup(const TControllerId& id) override;
    void SaveSettings(QString& fileName) override;
    bool LoadSettings(const QString& fileName) override;
    void RefreshView() override;
    int32_t TagParam(int32_t tag) override;
    int32_t TagKind(int32_t tag) override;

    // Handlers of the distribution page.
    void FPicLabel102Click(TFPicLabel* label);
    void FPModeClick(TFPicLabel* label);
    void bbSetClick();
    void bbCancelClick();
    // Dragging a board label over FPanel18: the focus rectangle follows the
    // pointer at the grab offset; the drop snaps the label to 10 pixels.
    void FPanel18DragOver(QWidget* label, QPoint at);
    void FPanel18DragDrop(QWidget* label, QPoint at);
    // Fills tsElShow from the plans and states.
    void FillDistribution();
    // The switches of the selected board.
    void ShowSwitches();

    boiler::BoilerParts Parts;
    PanelSizes Sizes;

    // ---- Components ----
    QTabWidget* pcBoiler = nullptr;
    QWidget* TSBoiler = nullptr;
    QWidget* TSBoilerView = nullptr;
    QWidget* TSElectric = nullptr;
    QWidget* TSElectricView = nullptr;
    QWidget* TSHPs = nullptr;
    QWidget* FPMeteoBoil = nullptr;
    QWidget* FPBoils = nullptr;
    QWidget* FPGroup = nullptr;
    QWidget* FPanel18 = nullptr;
    QLabel* ImageBoilRoom = nullptr;
    QLabel* ImageCoGen = nullptr;
    QLabel* ImageDistributionBoards = nullptr;
    QWidget* HandPanel = nullptr;
    QLabel* FPName = nullptr;
    // The switches, drawn with the manual-control form's switch pictures:
    // FPMode from image 0, FPPos from image 2 (the hot image indexes).
    TFPicLabel* FPMode = nullptr;
    TFPicLabel* FPPos = nullptr;
    TImageList* SwitchImages = nullptr;
    QPushButton* bbSet = nullptr;
    QPushButton* bbCancel = nullptr;
    // The boards as picture labels: a lamp off or on by the board's state.
    std::array<TFPicLabel*, boiler::kHotPanels> BoardLabels{};
    TImageList* LightIL = nullptr;

    GridModel* StringGridClient = nullptr;
    GridModel* StringGridCommon = nullptr;
    GridModel* StringGridGroup = nullptr;
    GridModel* StringGridBoiler = nullptr;
    GridModel* StringGridCL = nullptr;
    GridModel* StringGridPanels = nullptr;
    GridModel* StringGridHP = nullptr;
    GridModel* StringGridBus = nullptr;
    GridModel* StringGridElGroup = nullptr;
    GridModel* StringGridAlarm = nullptr;
    GridModel* StringGridAlarm2 = nullptr;
    GridModel* tsElShow = nullptr;


    // pcBoilerMouseDown, FPanel18MouseDown, ImageDistributionBoardsMouseDown:
    // a press at `at` on `source` (one of the three) marks the point with a
    // focus rectangle from 5 pixels before it to 5 after, on pcBoiler.
    void MarkPress(QWidget* source, QPoint at);
    QRubberBand* FocusMark() const { return mark_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct GridFile {
        GridModel* grid;
        const char* suffix;
    };
    std::vector<GridFile> LayoutGrids() const;
    // The view's size `own`, the pages laid out in the scroll area's content
    // for at least that size.
    void LayOutFor(QSize own);
    // The size the view was last laid out for, its panels at their defaults.
    QSize own_;
    GridModel* AddGrid(QWidget* page, const char* name, const char* header);
    void CreateComponents();
    QWidget* DraggedLabel(const QMimeData* mime) const;
    QRubberBand* focus_ = nullptr;
    QRubberBand* mark_ = nullptr;
    bool focusDrawn_ = false;
    QPoint grab_;
};

class TFBoiler : public TFPicCtr {
    Q_OBJECT
public:
    explicit TFBoiler(QWidget* parent = nullptr);
    ~TFBoiler() override;

    void Setup(const TControllerId& id) override;
    void SaveSettings(QString& fileName) override;
    bool LoadSettings(const QString& fileName) override;
    void RefreshView() override;

    boiler::BoilerParts Parts;
    int BoilerCount = 0;
    int GroupCount = 0;
    PanelSizes Sizes;

    QWidget* FPanel1 = nullptr;
    QWidget* FPMeteoBoil = nullptr;
    QWidget* FPBoils = nullptr;
    QWidget* FPGroup = nullptr;
    GridModel* StringGridClient = nullptr;
    GridModel* StringGridCommon = nullptr;
    GridModel* StringGridGroup = nullptr;
    GridModel* StringGridBoiler = nullptr;

private:
    // The family's size `own`, the panels laid out in the scroll area's
    // content for at least that size.
    void LayOutFor(QSize own);
};

// Registers TFBoilerIPC, TFBoiler and the older mixer view TFMixer09 with
// the controller factory.
void RegisterBoilerViews();

} // namespace vz
