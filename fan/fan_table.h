#pragma once
// The two tables of Fan and its small files.
//
// The fan table has 13 columns, one row per fan; the line table holds the
// COM port of each of the four RS485 lines. Both grids keep their column
// headings in one fixed row above the data, so fan row r is grid row r + 1.
// Rows in this interface are fan (or line) rows, counted from 1.
//
// "Fan.tbl" and "Line.tbl" are grid files (platform/grid/grid_file.h);
// "Fan.dat" is an INI file through which other programs hand Fan its
// common PWM task and polling pause.
#include "platform/grid/grid_file.h"
#include "platform/grid/grid_model.h"

#include <QString>

#include <array>
#include <optional>

namespace vz::fan {

inline constexpr int kFanColumns = 13;
inline constexpr int kMaxFans = 200;
inline constexpr int kLineCount = 4;

// Fan-table columns.
enum : int {
    kColName = 1,     // "Fan " and the row number
    kColLine = 2,     // RS485 line 1..4
    kColAddress = 3,  // Modbus address
    kColTask = 4,     // PWM task in percent, or a text for the common task
    kColNote = 13,    // free note
};
// The Modbus addresses a fan may have (those of the address spin).
inline constexpr int kFanAddressMin = 1;
inline constexpr int kFanAddressMax = 250;
inline constexpr bool IsFanAddress(int address) { return address >= kFanAddressMin && address <= kFanAddressMax; }

// Line-table columns.
enum : int {
    kColLineNumber = 1,
    kColComPort = 2,
};

extern const std::array<const char16_t*, kFanColumns> kFanHeadings;

inline constexpr char16_t kFanTableFile[] = u"Fan.tbl";
inline constexpr char16_t kLineTableFile[] = u"Line.tbl";
inline constexpr char16_t kFanDatFile[] = u"Fan.dat";
inline constexpr char16_t kFanVersion[] = u"1.02";

class FanTables {
public:
    FanTables();

    GridModel& MainGrid() { return main_; }
    const GridModel& MainGrid() const { return main_; }
    GridModel& LineGrid() { return lines_; }
    const GridModel& LineGrid() const { return lines_; }

    // ---- Fan table ----
    int FanCount() const;
    // New rows start empty; rows beyond the count go.
    void SetFanCount(int count);
    QString Text(int col, int row) const;
    void SetText(int col, int row, const QString& text);
    void SetCell(int col, int row, int32_t color, const QString& text);
    void SetCellColor(int col, int row, int32_t color);
    // The cell as an integer; nothing when it holds none.
    std::optional<int> CellInt(int col, int row) const;
    // The cell as the line threads read it: 0 when the row does not exist,
    // -1 when the cell holds no integer.
    int GetCellInt(int col, int row) const;

    // Rows fromRow..last: name "Fan " and the row number, the line, the
    // address previousAddress + 1 counting up row by row, the task "add".
    void FillFanRows(int fromRow, int line, int previousAddress);
    // Start-up shape: 13 columns, the existing rows filled as line 1 from
    // address 1.
    void InitFanTable();
    // 13 columns, the headings and the read-only columns (after a load).
    void ApplyHeadings();
    // "no line" in the task column of every row whose line is no integer 1..4.
    void MarkRowsWithoutLine();

    // ---- Line table ----
    // Four rows: line n on COM port n.
    void InitLineTable();
    // The COM port number of a line (1..4); nothing when the cell holds no
    // number 0..255.
    std::optional<int> LineComPort(int line) const;
    QString LineText(int col, int line) const;
    void SetLineText(int col, int line, const QString& text);

private:
    GridModel main_;
    GridModel lines_;
};

// How loading a table file went.
enum class TableLoad {
    Loaded,
    Missing,  // no file: the defaults stay
    Damaged,  // unreadable or malformed: the defaults stay, the file was set aside
};

// Loads a grid file into `grid`. A damaged file leaves the grid as it was
// and is renamed to its name + ".bad" (replacing an older one), so the next
// save does not overwrite what it held; `error` then says what was wrong
// and where the file went.
TableLoad LoadTableFile(GridModel& grid, const QString& path, QString* error = nullptr);

// The keys of "Fan.dat" that Fan takes: -1 when missing.
struct FanDat {
    int keep = -1;    // [PWM] Keep: common PWM task in percent
    int period = -1;  // [Fan] Period: polling pause in ms
};

// Reads "Fan.dat" and puts [Fan] Version = "1.02" into it (the file is
// rewritten only when the version differs). A file that cannot be read
// gives the defaults and is not rewritten.
FanDat ReadFanDat(const QString& path, QString* error = nullptr);

}  // namespace vz::fan
