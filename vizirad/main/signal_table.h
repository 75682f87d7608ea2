#pragma once
// The signal table under the main chart: one row per chart line with its
// colour, width, style, axis, value at the cursor, statistics, and the
// parameters of the function line; plus the arithmetic of the function
// line (moving average, differences, signed sum).
//
// Line n (1..16) is grid row n + 1; grid row 1 holds the headings.
#include "vizirad/core/view_guard.h"
#include "platform/grid/grid_model.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vz {

class ChartSeries;
class TBlock;

inline constexpr int kSignalLines = 16;
inline constexpr int kSignalCols = 17;

// Columns of the signal table.
enum SignalCol : int {
    kSigShown = 1,     // check box: line shown
    kSigColour = 2,    // line colour as the cell colour
    kSigWidth = 3,     // pen width
    kSigStyle = 4,     // "L" steps, "/" straight
    kSigName = 5,      // signal name; carries the state block
    kSigAxis = 6,      // check box: right axis
    kSigValue = 7,     // value at the cursor; carries column | param << 16
    kSigMax = 8,
    kSigMaxTime = 9,
    kSigMin = 10,
    kSigMinTime = 11,
    kSigAverage = 12,
    kSigPeriod = 13,
    kSigSign = 14,     // "-" subtracts the line in the function
    kSigFactor = 15,   // non-zero number: the line takes part
    kSigDiffLimit = 16,
    kSigWindow = 17,   // averaging window in points
};

// Built-in widths of columns 1..13 (0 for the hidden columns 14..17 means
// the grid's default).
extern const std::array<int, kSignalCols> kSignalDefaultWidths;

// "dd.mm hh:nn": day, month, hour and minute of a table time.
QString LineTimeFormat();

class SignalTable {
public:
    SignalTable();
    SignalTable(const SignalTable&) = delete;
    SignalTable& operator=(const SignalTable&) = delete;

    GridModel& Grid() { return grid_; }
    const GridModel& Grid() const { return grid_; }
    static int GridRow(int line) { return line + 1; }
    static int LineOf(int gridRow) { return gridRow - 1; }

    // Headings: column 1 "*", columns 2..13 message-table entries 516..527.
    void SetHeadings();
    QString Heading(int col) const { return grid_.Text(col, 1); }
    void SetHeading(int col, const QString& text) { grid_.SetText(col, 1, text); }

    // Cells of line n (1..16).
    QString Text(int col, int n) const { return grid_.Text(col, GridRow(n)); }
    void SetText(int col, int n, const QString& text) { grid_.SetText(col, GridRow(n), text); }
    bool Checked(int col, int n) const { return grid_.Checked(col, GridRow(n)); }
    void SetChecked(int col, int n, bool on);
    int32_t CellColour(int col, int n) const { return grid_.Cell(col, GridRow(n)).color; }
    void SetCellColour(int col, int n, int32_t colour) { grid_.SetCellColor(col, GridRow(n), colour); }
    // Text colour of the whole row.
    int32_t RowTextColour(int n) const;
    void SetRowTextColour(int n, int32_t colour);
    // Text colour of whole columns (values, period).
    void SetColumnTextColour(int col, int32_t colour);
    // Background of the row (the highlight); kGridKeepColor = none.
    void SetRowBackground(int n, int32_t colour) { grid_.SetRowColor(GridRow(n), colour); }
    int32_t RowBackground(int n) const { return grid_.Row(GridRow(n)).color; }

    // What cells 5 and 7 carry.
    TBlock* Block(int n) const;
    void SetBlock(int n, TBlock* block);
    uint32_t CellData(int n) const;
    void SetCellData(int n, uint32_t data);

    // Columns 5..17 and their carried data emptied.
    void ClearLine(int n);

    // Column widths: stored widths of columns 2..13 (0 = built-in).
    void SetColumnWidths(std::span<const int> stored);
    // Sum of the column widths + 12.
    int TableWidth() const;

    // The table background; the highlight colour is it XOR 0x303030.
    int32_t Background() const;
    void SetBackground(int32_t colour) { grid_.SetColor(colour); }

private:
    GridModel grid_;
    std::array<BlockRef, kSignalLines + 1> blocks_{}; // a line's block while its view is open
    std::array<uint32_t, kSignalLines + 1> data_{};
};

// What columns 8..13 show of a series: the first point of the largest and
// of the smallest value, the sum of the values, the number of points.
// Appending a point at the end updates it in constant time.
struct SeriesStatistics {
    int count = -1; // points covered; -1: not known, recompute
    int hi = 0, lo = 0;
    double sum = 0;

    void Invalidate() { count = -1; }
    // Scans the whole series.
    void Recompute(const ChartSeries& series);
    // The series has just had point `index` added: takes it in when it went
    // to the end of a series this covered, else recomputes.
    void Added(const ChartSeries& series, int index);

private:
    void Take(const ChartSeries& series, int index);
};

// Columns 8..13 of line n from its series: largest and smallest value and
// their times, the average and the period; cleared for fewer than 2 points.
void SignalStatistics(SignalTable& table, int n, const ChartSeries& series, const QString& format);
// The same from statistics that cover the series.
void SignalStatistics(SignalTable& table, int n, const ChartSeries& series,
                      const SeriesStatistics& stats, const QString& format);

// ---- Function line arithmetic ----

struct LinePoints {
    std::vector<double> x, y;
    int size() const { return int(x.size()); }
};

// Moving average of window w, scaled by factor: for s = 0 .. count - w - 1
// the point (x of point s + w div 2, factor x mean of y[s .. s + w - 1]).
LinePoints MovingAverage(const LinePoints& line, int window, double factor);
// Each point but the last: the next value minus its own, 0 when that
// difference is limit or more in size; the last point 0.
void Differences(std::vector<double>& y, double limit);
// Adds sign x the line to the function line point by point: index i of the
// function line gets y[i] added, or a new point (x[i], sign x y[i]).
void AddToFunction(LinePoints& function, const LinePoints& line, double sign);

} // namespace vz
