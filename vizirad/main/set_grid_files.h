#pragma once
// The block table editor's files: its settings file "Grid.ini", the export
// of a block or of any grid as a spreadsheet (.xlsx, opened with the
// desktop's handler), and the printing of a grid.
//
// The sheet contents are built first (SheetData) and written after, so what
// goes into the sheet is tested without a spreadsheet program.
#include "platform/text/datetime.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QPrinter;

namespace vz {

class GridModel;
class TBlock;

// ---- Grid.ini ----

struct GridIniSettings {
    int32_t Before = 65280; // colour of chart series 2 (BGR)
    int32_t Last = 255;     // colour of chart series 1
    int Chart = 210;        // height of the forecast panel
    int BlockTreePanel = 161;
    int Left = 0, Top = 0, Width = 0, Height = 0; // the form's bounds; 0 = keep
};
QString GridIniFileName();
GridIniSettings ReadGridIni(const QString& fileName);
bool WriteGridIni(const QString& fileName, const GridIniSettings& settings);

// ---- Spreadsheets ----

struct SheetFill {
    int firstRow, firstCol, lastRow, lastCol; // 1-based, inclusive
    int32_t color;                            // BGR
};
struct SheetData {
    std::map<std::pair<int, int>, QString> cells; // (row, col), 1-based
    std::vector<SheetFill> fills;
    std::map<int, int> widths; // column -> width in characters

    void Set(int row, int col, const QString& text) { cells[{row, col}] = text; }
    QString At(int row, int col) const;
    // Each column as wide as its longest text.
    void FitWidths();
};

// The sheet of one block: heading rows 1..4 (monitor, program name, block
// and view, time of the data) coloured yellow, then row p + 5 / column c + 1
// the text of column c and parameter p; "no" for a parameter the column lacks.
SheetData BlockSheet(TBlock& block);
// The sheet of a grid as it shows: heading rows 1..2, then grid row r in
// sheet row r + 3 (hidden rows too).
SheetData GridSheet(const GridModel& grid);

// Writes the sheet as an .xlsx file; false with `error` set on failure.
bool WriteXlsx(const SheetData& sheet, const QString& fileName, QString* error = nullptr);

// Where exports go and how they are shown (tests replace the opener).
struct ExcelHooks {
    // The file an export writes; default a new name in the temporary folder.
    std::function<QString()> FileName;
    // Opens the written file; default the desktop's handler.
    std::function<void(const QString& fileName)> Open;
};
ExcelHooks& ExcelExportHooks();

// What to ask before exporting the block: empty when it has data, else
// whether to export a block without data.
QString ExcelExportQuestion(TBlock& block);
// The export of one block; the written file's name.
QString BlockToExcel(TBlock& block);
// The export of any grid with the texts it shows.
QString GridToExcel(const GridModel& grid);

// ---- Printing ----

// Prints the grid's visible rows and columns with the font, the title and
// the time of the data at the top of every page.
void PrintGridTo(QPrinter& printer, const GridModel& grid, const QFont& font, TDateTime time,
                 const QString& title);

} // namespace vz
