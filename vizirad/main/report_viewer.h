#pragma once
// The report window: shows a day's journal log ("|"-separated lines, one
// event per row) or a data report exported from a block archive
// (";"-separated lines, one line per table column) in a table, prints any
// table over several pages and hands tables to the spreadsheet export.
//
// Loading and page planning work on a GridModel without any widget, so the
// block table editor prints its grids through the same PrintGrid.
#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"

#include <QFont>
#include <QFrame>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QPagedPaintDevice;
class QPrinter;
class QToolButton;

namespace vz {

class GridView;

// ---- Fields of a line ----

// False when line is empty; otherwise field := the text before the first
// separator (all of line when there is none), line := the text after it
// (empty when there is none), and true.
bool NextField(QChar separator, QString& line, QString& field);

// A file dialog filter written "caption|mask|caption|mask" in Qt's form
// "caption (mask);;caption (mask)".
QString DialogFilterToQt(const QString& filter);

// ---- Loading ----

struct ReportLoadResult {
    bool ok = false;
    QString error; // the text of the error box when not ok
};

// A "|" journal log into the grid: one row per line; each text field goes
// to the next column (widened to its text + 15 pixels), a field that is a
// whole number colours the font of the cell written before it. The grid is
// only replaced when the whole file was read.
ReportLoadResult LoadLogGrid(GridModel& grid, const QString& fileName);
// A ";" data report into the grid: line k becomes column k + 1 without its
// first field; field n goes to row n. One line only: column 2 shows "-".
ReportLoadResult LoadDataGrid(GridModel& grid, const QString& fileName);

// Shows only the rows whose column-2 text is `text`; an empty optional
// shows every row again.
void FilterLogRows(GridModel& grid, const std::optional<QString>& text);

// ---- Printing ----

// One printed page: horizontal band b and vertical band d (both from 1),
// the visible rows and the columns it holds.
struct PrintPage {
    int b = 1;
    int d = 1;
    std::vector<int> rows; // grid rows, in order
    int firstCol = 1;      // grid columns firstCol..lastCol
    int lastCol = 0;
};

// Splits the visible rows into vertical bands of at most pageHeight -
// headerHeight and all columns into horizontal bands of at most pageWidth,
// after scaling row heights and column widths (rounded), and lists the
// pages: horizontal bands outside, vertical bands inside. A row or column
// larger than a page gets a band of its own.
std::vector<PrintPage> PlanPrintPages(const GridModel& grid, double scaleX, double scaleY,
                                      int pageWidth, int pageHeight, int headerHeight);

// The text at the top right of a page.
QString PrintPageHeading(TDateTime date, int b, int d);

// Prints the grid on the printer (the job's title := title). True when the
// printer opened.
bool PrintGrid(const GridModel& grid, QPrinter& printer, const QFont& font, const QString& title,
               TDateTime date);

// The spreadsheet export of a grid: the block table editor's spreadsheet
// export unless another is installed (nullptr puts it back).
using GridExportFn = std::function<void(GridModel& grid)>;
void SetReportGridExport(GridExportFn fn);
void ReportGridToExcel(GridModel& grid);

// ---- The window ----

class TFReport : public QMainWindow {
    Q_OBJECT
public:
    explicit TFReport(QWidget* parent = nullptr);
    ~TFReport() override;

    // The program's report window while it exists (the last made).
    static TFReport* Instance();

    // Loads a ";" data file and shows the window on success.
    bool ShowDataFile(const QString& fileName);
    // Loads a "|" log and shows the window; when that fails the operator may
    // choose a log in the journals folder.
    bool ShowLog(const QString& fileName);

    bool LoadLog(const QString& fileName);
    bool LoadDataFile(const QString& fileName);

    // Tool buttons.
    void OpenReport();   // "Открыть отчет"
    void PrintReport();  // "Печать отчета"
    void ExportReport(); // "Экспорт в Excel"
    void RefreshReport(); // "Обновить"
    // A click released in cell (col, row) of the table.
    void GridClick(int col, int row);
    void AllCheckToggled(bool on);

    // ---- Dialogs (tests put their own here) ----
    std::function<void(const QString&)> errorBox;
    // Open dialog in a folder with a filter ("caption|mask|..."); empty: cancelled.
    std::function<QString(const QString& folder, const QString& filter)> openDialog;
    // The print dialog; false when cancelled.
    std::function<bool(QPrinter&)> printDialog;

    QString FileName; // the file last loaded

    GridModel& Grid() { return grid_; }
    GridView& GridRep() const { return *gridView_; }
    QCheckBox& AllCheck() const { return *allCheck_; }
    QToolButton& NameSB() const { return *nameSB_; }
    QAction& RefreshB() const { return *refreshB_; }
    // "Обновить" is enabled (for logs); the button itself stays hidden.
    bool RefreshEnabled() const { return refreshEnabled_; }

    // The check box is shown (for logs only).
    bool AllCheckShown() const;

private:

    GridModel grid_;
    GridView* gridView_ = nullptr;
    QCheckBox* allCheck_ = nullptr;
    QAction* allCheckAction_ = nullptr;
    QToolButton* nameSB_ = nullptr;
    QAction* refreshB_ = nullptr;
    bool filtering_ = false;
    bool refreshEnabled_ = false;
};

class TBlock;
class ChartModel;
class ChartView;

// The strategy calculation frame the block table editor shows when a block
// answers its cell query with 5022: a label and a browse grid on the left,
// a chart of points (temperature across, humidity up) on the right. It has
// no logic of its own; the PC-hosted controller's calculation block fills
// the label, the grid and the chart's point series 0.
class TCalcStgFrame : public QFrame {
    Q_OBJECT
public:
    explicit TCalcStgFrame(QWidget* parent = nullptr);
    ~TCalcStgFrame() override;

    QLabel& StgNameL() const { return *stgNameL_; }
    GridModel& TaskGrid() { return taskGrid_; }
    ChartModel& ResChart() { return *resChart_; }
    ChartView& ResChartView() const { return *resChartView_; }

private:
    QLabel* stgNameL_ = nullptr;
    GridModel taskGrid_;
    ChartModel* resChart_ = nullptr;
    ChartView* resChartView_ = nullptr;
};

// The block table editor's "Создать отчет" for a block other than the
// state block, once the operator named a year: writes the year's archive
// as a text report (ExportText, 1 January of the year) and shows it. False
// for a year below 1 or when the report does not load.
bool ShowBlockYearReport(TBlock& block, int year);

// Asks for a year (caption, prompt, default text); nothing when cancelled.
using YearQuestion =
    std::function<std::optional<QString>(const QString&, const QString&, const QString&)>;
// "Создать отчет" of the block table editor for a block other than the state
// block: asks for the year (caption the view's display name, prompt the
// block caption, two blanks and entry 60, default this year; an input box
// when `ask` is empty) and shows that year's report. A state block, a
// cancelled question or an answer that is not a positive whole number does
// nothing (false).
bool DoBlockReport(TBlock& block, const YearQuestion& ask = {});

} // namespace vz
