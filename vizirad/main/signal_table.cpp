/*
 * Keeps a grid of signal lines below one heading row, with a block pointer and a data word beside
 * each line, and computes what its statistics columns show. Lines are numbered from 1 and GridRow
 * turns the number into a grid row. SeriesStatistics follows a chart series as points arrive, and
 * SignalStatistics writes its figures into a line. The functions at the end work on bare points
 * and do not touch the table.
 */
#include "vizirad/main/signal_table.h"

#include "platform/chart/chart_model.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/message_table.h"

#include <algorithm>
#include <cmath>

namespace vz {

// Indexed by column - 1. A 0 means that the constructor sets no width for that column.
const std::array<int, kSignalCols> kSignalDefaultWidths = {16, 30, 40, 25, 374, 25, 72, 60, 68,
                                                           54, 64, 60, 125, 0, 0, 0, 0};

QString LineTimeFormat() { return QStringLiteral("dd.mm hh:nn"); }

SignalTable::SignalTable()
{
    GridUpdate batch(grid_);
    grid_.SetSize(kSignalCols, kSignalLines + 1);
    grid_.SetFixedRows(1);
    grid_.SetColControl(kSigShown, GridControl::Check);
    grid_.SetColControl(kSigAxis, GridControl::Check);
    // Only the check boxes, the width and the function parameters are typed in.
    for (int col = 1; col <= kSignalCols; ++col) {
        const bool editable = col == kSigShown || col == kSigWidth || col == kSigAxis ||
                              col >= kSigSign;
        grid_.SetColReadOnly(col, !editable);
        if (kSignalDefaultWidths[size_t(col - 1)] > 0)
            grid_.SetColWidth(col, kSignalDefaultWidths[size_t(col - 1)]);
    }
    SetHeadings();
}

void SignalTable::SetHeadings()
{
    grid_.SetText(kSigShown, 1, QStringLiteral("*"));
    // Headings are consecutive messages, kSigColour taking 516, the next column 517 and so on, so
    // the column order must match the message order.
    for (int col = kSigColour; col <= kSigPeriod; ++col)
        grid_.SetText(col, 1, Msg(516 + col - kSigColour));
}

void SignalTable::SetChecked(int col, int n, bool on)
{
    grid_.SetText(col, GridRow(n), on ? QStringLiteral("1") : QStringLiteral("0"));
}

int32_t SignalTable::RowTextColour(int n) const
{
    // A negative index means the row has no font of its own and shows the grid's.
    const int16_t font = grid_.Row(GridRow(n)).font;
    return font < 0 ? grid_.Font().color : grid_.FontAt(font).color;
}

void SignalTable::SetRowTextColour(int n, int32_t colour)
{
    // Starts from the grid's font, so a font the row had before is replaced whole, not just
    // recoloured.
    GridFont font = grid_.Font();
    font.color = colour;
    grid_.SetRowFont(GridRow(n), grid_.AddFont(font));
}

void SignalTable::SetColumnTextColour(int col, int32_t colour)
{
    GridFont font = grid_.Font();
    font.color = colour;
    const int16_t k = grid_.AddFont(font);
    // Cells take their own font before their row's, so the column wins.
    for (int n = 1; n <= kSignalLines; ++n)
        grid_.SetCellFont(col, GridRow(n), k);
}

TBlock* SignalTable::Block(int n) const
{
    // The line number indexes the array directly, so slot 0 goes unused. A number out of range
    // gives nullptr here and is ignored by SetBlock.
    return n >= 1 && n <= kSignalLines ? blocks_[size_t(n)].get() : nullptr;
}

void SignalTable::SetBlock(int n, TBlock* block)
{
    if (n >= 1 && n <= kSignalLines)
        blocks_[size_t(n)] = block;
}

uint32_t SignalTable::CellData(int n) const
{
    return n >= 1 && n <= kSignalLines ? data_[size_t(n)] : 0;
}

void SignalTable::SetCellData(int n, uint32_t data)
{
    if (n >= 1 && n <= kSignalLines)
        data_[size_t(n)] = data;
}

void SignalTable::ClearLine(int n)
{
    GridUpdate batch(grid_);
    // Columns before kSigName keep their contents. The block pointer and data word are reset with
    // the texts, so an emptied line no longer refers to its old block.
    for (int col = kSigName; col <= kSignalCols; ++col)
        grid_.SetText(col, GridRow(n), QString());
    SetBlock(n, nullptr);
    SetCellData(n, 0);
}

void SignalTable::SetColumnWidths(std::span<const int> stored)
{
    GridUpdate batch(grid_);
    // For stored widths {0, 50}, column 2 gets its default of 30 and column 3 gets 50. Columns
    // beyond a shorter list stay as they are.
    for (size_t i = 0; i < stored.size() && i < 12; ++i) {
        const int col = int(i) + 2;
        grid_.SetColWidth(col, stored[i] > 0 ? stored[i] : kSignalDefaultWidths[size_t(col - 1)]);
    }
}

int SignalTable::TableWidth() const
{
    int sum = 0;
    for (int col = 1; col <= kSignalCols; ++col)
        if (!grid_.ColHidden(col))
            sum += grid_.ColWidth(col);
    return sum + 12;
}

int32_t SignalTable::Background() const
{
    return grid_.Color() == kGridKeepColor ? bgr::White : grid_.Color();
}

void SeriesStatistics::Recompute(const ChartSeries& series)
{
    count = 0;
    hi = lo = 0;
    sum = 0;
    for (int i = 0; i < series.Count(); ++i)
        Take(series, i);
}

void SeriesStatistics::Added(const ChartSeries& series, int index)
{
    // The quick path needs exactly one point appended at the end: count 5, index 5, six points in
    // the series. A point inserted earlier shifts the positions hi and lo refer to, so everything
    // is counted again.
    if (count < 0 || index != count || series.Count() != count + 1)
        Recompute(series);
    else
        Take(series, index);
}

void SeriesStatistics::Take(const ChartSeries& series, int index)
{
    // The first of equal extremes wins.
    const double y = series.Y(index);
    if (y > series.Y(hi))
        hi = index;
    if (y < series.Y(lo))
        lo = index;
    sum += y;
    ++count;
}

void SignalStatistics(SignalTable& table, int n, const ChartSeries& series, const QString& format)
{
    SeriesStatistics stats;
    stats.Recompute(series);
    SignalStatistics(table, n, series, stats, format);
}

void SignalStatistics(SignalTable& table, int n, const ChartSeries& series,
                      const SeriesStatistics& stats, const QString& format)
{
    // Figures that lag behind the series are recomputed. The other overload calls back with a
    // matching count, so this branch is not taken twice.
    if (stats.count != series.Count()) {
        SignalStatistics(table, n, series, format);
        return;
    }
    GridUpdate batch(table.Grid());
    const int count = series.Count();
    if (count <= 1) {
        for (int col = kSigMax; col <= kSigPeriod; ++col)
            table.SetText(col, n, QString());
        return;
    }
    const double largest = series.Y(stats.hi);
    const double smallest = series.Y(stats.lo);
    table.SetText(kSigPeriod, n,
                  FormatDateTime(format, series.X(0)) + QLatin1Char('-') +
                      FormatDateTime(format, series.X(count - 1)));
    table.SetText(kSigMax, n, FormatFloat("0.##", largest));
    // An extreme of exactly 0 is shown without its time.
    table.SetText(kSigMaxTime, n, largest != 0 ? FormatDateTime(format, series.X(stats.hi)) : QString());
    table.SetText(kSigMin, n, FormatFloat("0.##", smallest));
    table.SetText(kSigMinTime, n, smallest != 0 ? FormatDateTime(format, series.X(stats.lo)) : QString());
    table.SetText(kSigAverage, n, FormatFloat("0.##", stats.sum / count));
}

LinePoints MovingAverage(const LinePoints& line, int window, double factor)
{
    LinePoints out;
    if (window <= 0)
        return out;
    const int count = line.size();
    // Gives count - window points, none if the window is as long as the line. For y = 1..5, window
    // 3 and factor 1 the results are 2 and 3, placed at x[1] and x[2].
    for (int s = 0; s <= count - window - 1; ++s) {
        double sum = 0;
        for (int k = s; k < s + window; ++k)
            sum += line.y[size_t(k)];
        out.x.push_back(line.x[size_t(s + window / 2)]);
        out.y.push_back(factor * sum / window);
    }
    return out;
}

void Differences(std::vector<double>& y, double limit)
{
    if (y.empty())
        return;
    // Works in place from the front, so y[i + 1] is still the original value when read. With limit
    // 10, {1, 4, 20, 22} becomes {3, 0, 2, 0}; the length stays the same.
    for (size_t i = 0; i + 1 < y.size(); ++i) {
        const double d = y[i + 1] - y[i];
        y[i] = std::abs(d) >= limit ? 0 : d;
    }
    y.back() = 0;
}

void AddToFunction(LinePoints& function, const LinePoints& line, double sign)
{
    // Points are paired by index, not by x. With sign -1, {1, 2} and the line {10, 20, 30} give
    // {-9, -18, -30}, the last point taking its x from the line.
    for (int i = 0; i < line.size(); ++i) {
        if (i < function.size())
            function.y[size_t(i)] += sign * line.y[size_t(i)];
        else {
            function.x.push_back(line.x[size_t(i)]);
            function.y.push_back(sign * line.y[size_t(i)]);
        }
    }
}

} // namespace vz
