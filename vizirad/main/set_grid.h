#pragma once
// The block table editor: one window in which the operator sees and edits
// any data block of any open controller as a table (one grid column per
// block column, one grid row per parameter), reads it from and writes it to
// the controller, copies and pastes cells, columns and whole images, and
// changes who may see which rows.
//
// The editing decisions live in free functions and small classes without
// widgets (the digit editor's text steps, the byte clipboard, the answer of
// a block's CellSelected, the access checks), so that they are tested on
// their own; TFSetGrid puts them on a window.
#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"
#include "vizirad/core/typed_edits.h"

#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QMenu;
class QPrinter;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QStatusBar;
class QTabBar;
class QTreeView;
class QWidget;

namespace vz {

class ChartModel;
class ChartView;
class GridView;
class TBlock;
class BytesInPlace;
class TFController;

// ---- What a CellSelected answer means to the editor ----

struct CellAnswer {
    bool chart = false;         // the forecast panel shows (code above 0)
    bool red = false;           // red message, spoken (above 100)
    bool confirm = false;       // ask before writing (above 1000)
    bool strategyFrame = false; // the block showed the strategy frame (5021)
    bool calcFrame = false;     // the block showed the calculation frame (5022)
};
CellAnswer MapCellAnswer(int32_t code);

// ---- The digit editor's text ----

// Longest text under the digit editor.
inline constexpr int kDigitTextMax = 40;
// Up-down controls of the digit editor.
inline constexpr int kDigitControls = 8;

// The text the digit editor starts from: the cell text cut to 40
// characters; a text that begins with "?" loses its first two characters.
QString DigitEditorText(const QString& cellText);

struct DigitSlot {
    int pos = 0;   // character index (from 0) of the digit
    int value = 0; // the digit
};
struct DigitLayout {
    std::vector<DigitSlot> digits; // at most kDigitControls, left to right
    int insertPos = 0;            // index before which ">" inserts a digit
};
// Walks the text: every digit takes the next control; a character above
// ':' or a blank ends the walk and is where ">" inserts.
DigitLayout LayoutDigits(const QString& text);

// The text after an up or down click set the digit at `pos` to `position`:
// 10 turns it to 0 and carries one into the nearest digit on its left
// (other characters are skipped), a carry out of the leftmost digit puts
// "1" before it; below 0 stays 0. The text keeps at most 40 characters.
QString StepDigit(const QString& text, int pos, int position);

// ">": nothing when the text holds ':'; else "0" inserted before
// `insertPos` when it holds ',' and ",0" when it does not.
QString AddDecimalDigit(const QString& text, int insertPos);

// ---- The byte clipboard ----

// Copied column or block images. The bytes are copied when the operator
// copies, so that a paste never reads a block that has gone (its view
// closed) and never reads past what was copied.
class ByteClipboard {
public:
    // Copies the bytes of data column `dataCol` (grid column; 2 = the
    // block's first column). A block whose stride equals its size copies
    // the whole image. False, and the clipboard unchanged, when the column
    // is not a data column or lies outside the image.
    bool CopyColumn(const TBlock& block, int dataCol);
    void CopyImage(const TBlock& block);

    // A column fits a block whose stride is the copied one, not 0 and not
    // its whole size; an image fits a block of the copied size.
    bool ColumnFits(const TBlock& block) const;
    bool ImageFits(const TBlock& block) const;

    // Writes the copy into the block; false (nothing written) when it
    // does not fit or the column lies outside the image.
    bool PasteColumn(TBlock& block, int dataCol) const;
    bool PasteImage(TBlock& block) const;

    uint16_t Stride() const { return stride_; }
    uint16_t Size() const { return size_; }
    bool HasColumn() const { return stride_ != 0; }
    bool HasImage() const { return size_ != 0; }
    void Clear();

    QString Text; // the cell clipboard

private:
    std::vector<uint8_t> bytes_;
    uint16_t stride_ = 0; // a column is held
    uint16_t size_ = 0;   // an image is held
};

// ---- Access ----

// Asks whether the operator's level allows an action of `level`. The
// access-level module installs its CheckAccess here; without one the
// operator's AccessLevel is compared.
using AccessCheckFn = std::function<bool(int level)>;
void SetEditorAccessCheck(AccessCheckFn check);
bool EditorCheckAccess(int level);

// Whether the operator may change cell (col, param) of the block: it is
// present, its write level is not above the operator's, and the block
// shows its live record (a past record shown is the archive's).
bool CellWritable(TBlock& block, int col, int param);

// Whether the operator may change every cell of block column `col` (0:
// every column).
bool ColumnWritable(TBlock& block, int col);

// ---- Message boxes and speech of the editor ----

class SetGridPrompts {
public:
    virtual ~SetGridPrompts() = default;
    // A warning with Yes and No that blocks nothing: `answered` runs when
    // the operator answers (true for Yes), never when the question is
    // taken away. A new question of the same key replaces the old one.
    // Default: the core services' AskYesNoLater.
    // `about`: the controller the question concerns, which its title names.
    virtual void AskYesNo(const void* key, const QString& text,
                          std::function<void(bool yes)> answered, const TFController* about = nullptr);
    // Takes the question of `key` away unanswered.
    virtual void CloseQuestion(const void* key);
    // An error with OK that blocks nothing (the core services' warning).
    // `about`: the controller the error concerns, which its title names
    // (none: the main window's title).
    virtual void Error(const QString& text, const TFController* about = nullptr);
    // Speaks a message (priority 0).
    virtual void Speak(const QString& text);
    // An input box; nothing when cancelled.
    virtual std::optional<QString> InputText(const QString& caption, const QString& prompt,
                                             const QString& value);
    // An open-file dialog in `dir` with a filter of "text|mask|text|mask"
    // pairs; empty when cancelled.
    virtual QString OpenFileName(const QString& dir, const QString& filter);
    // The print dialog; false when cancelled.
    virtual bool PrintSetup(QPrinter& printer);
};

// CellSelectContext::Value when Chart points at the editor's ForecastPanel.
inline constexpr int32_t kForecastPanelTag = 0x46504E4C;

// What a block's CellSelected may draw on: the editor passes it as
// CellSelectContext::Chart. The block fills the chart (series 0 Gantt bars
// of the day's timed tasks, series 1 the current curve, series 2 the curve
// shown before), the statistics grid (set StatGridShown to show it) and the
// heading ZName; it reads SunChecked and, while SortRequested, sorts its
// programs.
struct ForecastPanel {
    ChartModel* ChartTime = nullptr;
    GridModel* StatGrid = nullptr;
    bool StatGridShown = false;
    QString ZName;
    bool SunChecked = false;
    bool SortRequested = false;
    bool ZonesHidden = false; // the block hides the zone box ("По зонам")
};

// Hooks of the parts that come with other modules; each has a harmless
// default.
struct SetGridHooks {
    // The view's EditGridCell (0 nothing, 1 show the combo box, 2 the view
    // changed the block itself).
    std::function<int(TFController& view, GridModel& grid, QComboBox& combo)> EditGridCell;
    // Exchange with a remote controller through the mail program (block,
    // 1 read / 2 write, time); true when done.
    std::function<bool(TBlock& block, int mode, TDateTime time)> Exchange;
    // Brings the main window to the front.
    std::function<void()> GoHome;
    // The archive charts on a grid ("Построить график").
    std::function<void(GridModel& grid)> ShowGridGraf;
    // Shows the view ("Показать состояние").
    std::function<void(TFController& view)> ShowSost;
    // The main window's "Состояние текстом" report ("Создать отчет" on block 0).
    std::function<void(TFController& view)> StateTextReport;
    // The report viewer on a text file ("Создать отчет" on other blocks).
    std::function<void(const QString& fileName)> ShowDataFile;
    // Prints a grid (font, time of the data, title); without one the
    // editor prints it itself.
    std::function<void(QPrinter& printer, GridModel& grid, const QFont& font, TDateTime time,
                       const QString& title)>
        PrintGrid;
    // The main window's colour and font dialogs; nothing when cancelled.
    // Without them Qt's own dialogs ask.
    std::function<std::optional<int32_t>(int32_t current)> PickColor;
    std::function<std::optional<GridFont>(const GridFont& current)> PickFont;
    // The alias editor of the cloud export ("Добавить к облаку").
    std::function<void(TBlock& block, int col, int param)> EditCloudAliases;
    // The chart colour editor ("Цвета фона и осей") on the forecast chart.
    std::function<void(ChartModel& chart)> EditChartColors;
};

// ---- The window ----

class TFSetGrid : public QMainWindow {
    Q_OBJECT
public:
    explicit TFSetGrid(QWidget* parent = nullptr);
    ~TFSetGrid() override;

    // The one editor of the program, while it exists (the refresh hooks use it).
    static TFSetGrid* Instance();

    // ---- Fields ----
    bool CellEditPending = false;
    QString EditText;            // text under the digit editor
    uint8_t BlockIndex = 0;      // index of the shown block in its view
    TFController* View = nullptr; // the view whose block is shown
    bool TreeBusy = false;
    int DigitInsertPos = 0;      // index before which ">" inserts
    ByteClipboard Clip;
    SetGridHooks Hooks;

    // Message boxes; tests put a recording fake here. Not owned.
    void SetPrompts(SetGridPrompts* prompts);

    // ---- Tree ----
    // The tree model shared with the main window.
    QStandardItemModel& BlockTree() const { return *tree_; }
    void AddController(TFController& view);
    // Removes the view's nodes; the editor lets go of a view that closes.
    void RemoveController(TFController& view);
    // A node of the tree chosen in another view of it: a block node shows
    // its block.
    void ChooseTreeNode(const QModelIndex& index) { TreeSelected(index); }
    // The block a node of the tree stands for, its state chosen (nullptr
    // for a controller or root node, which folds): the main window's
    // blocks panel brings the editor forward with it.
    TBlock* NodeBlock(const QModelIndex& index);

    // The tree widget moves between the editor and the main window. The
    // main window names its blocks panel, which the editor hides while it
    // holds the tree; on its own activation it calls LendTree with that
    // panel, and the editor takes the tree back when it becomes active.
    void SetMainTreePanel(QWidget* panel);
    // Puts the tree into `host` (a QDockWidget takes it as its widget, any
    // other widget in a layout that fills it) and hides BlockTreePanel.
    void LendTree(QWidget* host);
    // Puts the tree back into BlockTreePanel, hides the main window's panel
    // and shows BlockTreePanel.
    void TakeTreeBack();
    bool HoldsTree() const;
    // Set while the tree moves: tree selections and activations are ignored.
    static bool TreeMoving();

    // The grid menu lent to the grids of views: it acts on the grid that
    // opened it.
    QMenu& PopupMenuGrid() const { return *popupMenuGrid_; }
    void PopupGridMenu(GridView& grid, const QPoint& globalPos);
    // Its items, on a grid (also driven by tests).
    void GridMenuColor(GridModel& grid, int what); // 0 row, 1 column, 2 cell
    void GridMenuRowFont(GridModel& grid);
    static void GridMenuHideRow(GridModel& grid);
    static void GridMenuOpenAll(GridModel& grid);

    // ---- Showing ----
    TBlock* ShownBlock() const;
    bool ShowBlock(TBlock* block);
    // True when the shown block has no unsaved edits (or none shown): the
    // caller goes on. Otherwise asks whether to drop them and gives false;
    // `discarded` runs when the operator drops them, and the edits stay
    // in the block when they keep them.
    bool ConfirmDiscard(std::function<void()> discarded = {});
    // The same for the program's end: about every block whose home holds
    // unsent values, whoever typed or moved them (the editor, the manual
    // panel), and the shown block's unsaved edits. A drop forgets them all.
    // With `only`, the same for that controller's blocks alone (its close).
    bool ConfirmDiscardAll(std::function<void()> discarded = {}, const TFController* only = nullptr);
    // After a delivery of `block` (BlockDeliveryHooks) into the image the
    // shown block shares: the unsent edits the controller now holds are
    // sent; a typed field the controller changed is told in the journal
    // (the row and both values), and the grid shows the rest still edited.
    void AfterDelivery(const TBlock& block, size_t offset, size_t length);
    void RefreshIfShown(TBlock* block);
    void Refresh();
    bool ShowCellInfo();
    void UpdateActions();
    void ShowRecordInfo();
    void SelectTreeNode(TBlock* block);

    // ---- Editing ----
    void CellClick(int col, int row);
    void CellEdited(int dataCol, int dataRow);
    // Parses the cell's text into the block as an edit of the operator's;
    // false (the cell marked) when the codec refuses it.
    bool ParseCell(int col, int param);
    // Parses again the texts the operator typed that the codec refused
    // (they are not in the image); every other cell's bytes stay as the
    // image holds them. 0 all went in, 1 one is refused still, 2 the
    // current cell's value is doubtful.
    int ParseGrid();
    // Parses the operator's refused texts into the shown block's edits,
    // asks on doubtful values, and hands `then` the block.
    void ApplyEdits(std::function<void(TBlock& block)> then);
    // The operator's edits of the shown block.
    // The shown block's unsent fields (none without a block shown).
    const EditTracker& Edits() const;
    void ComboChosen(int index);
    // The list item of the cell's value (the codec may throw).
    static int ListIndex(TBlock& block, int col, int row);
    // After the grid is redrawn: the list and the digit editor open over a
    // cell count from its new value.
    void FollowOpenEditors(TBlock& block);
    void OpenDigitEditor(int col, int row);
    void ShowDigitEditor();
    void DigitUpDown(int control, int position);
    void DigitAdd();
    void DigitOk();
    void DigitCancel();

    // ---- Actions ----
    void ReadFromPort();
    void WriteToPort();
    void ClearGrid();
    void CopyCol();
    void InsCol();
    void CopyGrid();
    void InsGrid();
    void CopyCell();
    void CutCell();
    void InsCell();
    void HideRow();
    void OpenAll();
    void AutoView();
    void ShowCellChart();
    // The archive record before or after the one shown (SBNextRec, PRecord).
    void PreviousRecord();
    void NextRecord();
    void ShowSost();
    void SetAccess();
    void SetActions();
    void SetGridGraf();
    void AddToCloud();
    // Files, printing, report and export.
    void ReadFromFile();
    void WriteToFile();
    void PrintGrid();
    void DoReport();
    void ToExcel();
    // The main window's action list, which the action-level dialog lists
    // with the editor's own.
    void SetMainActions(QObject* list) { mainActions_ = list; }

    // ---- Forecast panel ----
    ChartModel& ChartTime() const { return *chart_; }
    ForecastPanel& Forecast() { return forecast_; }
    QLabel& LRaise() const { return *lRaise_; }
    QLabel& LSet() const { return *lSet_; }
    QLabel& ZName() const { return *zName_; }
    QCheckBox& GrafCB() const { return *grafCB_; }
    QCheckBox& GrafCB2() const { return *grafCB2_; }
    QCheckBox& ZonesCB() const { return *zonesCB_; }
    QCheckBox& SunCB() const { return *sunCB_; }
    GridView& StatGrid() const { return *statView_; }
    // A new task date (the date picker's change).
    void SetTaskDate(TDateTime date);
    // "Сортировать": one refresh with SortRequested set.
    void SortClick();
    // Series colours of the chart ("Цвет 1-го графика", "Цвет 2-го графика").
    void ChartSeriesColor(int series);
    // The pointer over the chart (view pixels): the curve's marks show
    // inside the plot area, the Gantt marks near the bottom axis.
    void ChartMouseMove(QPointF pos);
    // Grid.ini: read at creation, written at destruction. The forecast
    // panel is never lower than its side panel needs.
    void ReadSettings(const QString& fileName);
    // The forecast chart's colours from "Screen.ini" under the viewer-copy
    // number, once the start-up knows it (the editor is made before).
    void InitChartColours(int viewerCopy);
    bool WriteSettings(const QString& fileName) const;

    // ---- Parts ----
    GridModel& Grid() { return grid_; }
    GridView& GridData() const { return *gridView_; }
    QComboBox& ComboBox1() const { return *combo_; }
    QWidget& WEdit() const { return *wedit_; }
    QLabel& ResLabel() const { return *resLabel_; }
    QLabel& TextL() const { return *textL_; }
    QWidget& PanelChart() const { return *panelChart_; }
    QFrame& StgFr() const { return *stgFr_; }
    QFrame& CalcStgFr() const { return *calcStgFr_; }
    QTabBar& BlockList() const { return *tabs_; }
    QTreeView& BlockTreeView() const { return *treeView_; }
    QStatusBar& StatusPanel() const;
    QAction* Action(const QString& name) const;
    QString StatusText(int panel) const;
    QString PDateText() const;
    QString PRecordText() const;
    // Digit editor controls: visible ones with their character index and value.
    std::vector<DigitSlot> DigitControls() const;

    // Task date of the forecast panel.
    TDateTime TaskDate = 0;
    bool ZonesChecked = true;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Kept whole on a screen once its frame is known.
    void showEvent(QShowEvent* event) override;

private:
    void BuildUi();
    void BuildActions();
    QAction* MakeAction(const char* name, const QString& caption, int tag, const QString& shortcut,
                        void (TFSetGrid::*handler)(), bool levelTest);
    void RewriteColumn(int dataCol);
    // The text the cell's list hands over for its item `index`.
    QString ListChoiceText(int index);
    // The texts and read-only marks of grid row `row`'s data cells but
    // column `except`, as the block's cells now are (shown blank or not).
    void RewriteRowStates(int row, int except);
    // Tells the operator that a past record shown takes no edits, when it
    // is one that refused his edit.
    void SayPastRecordTakesNoEdits(const TBlock& block);
    void SetRowButtons();
    void BuildForecast(QWidget* panel);
    void ApplySeriesActive();
    void TreeSelected(const QModelIndex& index);
    void TabChanged(int index);
    int CurrentCol() const;
    int CurrentRow() const;
    // The view's own editor of a cell (the hook's default): 1 a list in the
    // combo box, 2 the cell was given a new text, 0 nothing to do.
    int ViewEditGridCell(TBlock& block, int col, int row);

    // The editor's questions to the operator, each about the block shown
    // when it was asked; the key of each names it to the prompts.
    enum class Question { Discard, Doubtful, Send, Export };
    static constexpr int kQuestionCount = 4;
    const void* QuestionKey(Question q) const;
    // Asks about the shown block; `answered` runs only while that block is
    // still the one shown.
    void Ask(Question q, const QString& text, std::function<void(bool yes)> answered);
    // An error about the shown block, titled with its controller.
    void Fail(const QString& text);
    // The controller the editor's boxes are about: the shown block's (the
    // view shown while it shows no block).
    const TFController* ShownController() const;
    // Takes every question away unanswered (the block they are about is
    // no longer shown, or the editor goes).
    void CloseQuestions();
    // What the editor shows of the block in place, until it goes: the
    // record it shows beside the image, else the image with the operator's
    // unsent values laid over it (EditorShownLaid).
    using Laid = EditorShownLaid;
    Laid LaidOver(TBlock& block) const { return Laid(block); }
    // Marks every grid cell holding an unsent value with EditedCellColor.
    void MarkUnsent();
    // The operator's send was delivered (a file, the mail program): the
    // image takes the laid values and they are no longer unsent.
    void Delivered(TBlock& block, const std::vector<uint8_t>& laid);

    GridModel grid_;
    QStandardItemModel* tree_ = nullptr;
    QTreeView* treeView_ = nullptr;
    QTabBar* tabs_ = nullptr;
    GridView* gridView_ = nullptr;
    QComboBox* combo_ = nullptr;
    QWidget* wedit_ = nullptr;
    QLabel* ctrL_ = nullptr;
    QLabel* blkL_ = nullptr;
    QLabel* nameL_ = nullptr;
    QLabel* minL_ = nullptr;
    QLabel* textL_ = nullptr;
    std::vector<QWidget*> upDowns_;
    QLabel* resLabel_ = nullptr;
    QPushButton* pDate_ = nullptr;
    QPushButton* pRecord_ = nullptr;
    QLabel* status0_ = nullptr;
    QLabel* status1_ = nullptr;
    QWidget* panelChart_ = nullptr;
    QWidget* forecastSide_ = nullptr; // Panel2
    QFrame* stgFr_ = nullptr;
    QFrame* calcStgFr_ = nullptr;
    std::vector<QAction*> actions_;
    SetGridPrompts defaultPrompts_;
    SetGridPrompts* prompts_;
    char questionKeys_[kQuestionCount] = {};
    TBlock* discardTarget_ = nullptr; // the block the discard question goes on to
    // Grid cells (column, row) showing a text the operator typed that the
    // codec refused: the image holds what was there before. Until the grid
    // is drawn from the image again.
    std::set<std::pair<int, int>> refused_;
    int digitCol_ = 0;
    int digitRow_ = 0;
    QWidget* treePanel_ = nullptr;
    QPointer<QWidget> mainTreePanel_;
    QMenu* popupMenuGrid_ = nullptr;
    QPointer<GridView> menuGrid_;
    QObject* mainActions_ = nullptr;
    ChartModel* chart_ = nullptr;
    ChartView* chartView_ = nullptr;
    GridModel statGrid_;
    GridView* statView_ = nullptr;
    ForecastPanel forecast_;
    QLabel* lRaise_ = nullptr;
    QLabel* lSet_ = nullptr;
    QLabel* zName_ = nullptr;
    QCheckBox* grafCB_ = nullptr;
    QCheckBox* grafCB2_ = nullptr;
    QCheckBox* zonesCB_ = nullptr;
    QCheckBox* sunCB_ = nullptr;
    QDateEdit* taskDate_ = nullptr;
    QString settingsFile_;
};

// Lends the editor's PopupMenuGrid to a grid of a view: a right click makes
// the cell under the pointer current and opens the menu on that grid.
void LendPopupMenuGrid(GridView& grid);

// Refresh hooks of the editor. RefreshSetGridBlock: refreshes when the
// block is the one shown. RefreshSetGridIfBlock: also when a state block
// (of any view) changed and the shown block is an alias of its view's state.
void RefreshSetGridBlock(TBlock* block);
void RefreshSetGridIfBlock(TBlock* block);

} // namespace vz
