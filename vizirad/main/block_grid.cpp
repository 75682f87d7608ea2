/*
 * Turns a data block into a grid of formatted cells, paints grid rows and passes clicks on to a
 * history handler. BlockToGrid asks the block for one cell at a time and reads the shared cell
 * facts straight after each request, so text, colour and rights belong to the same cell. It leaves
 * the block's address in cell (1, 2), where GridBlock, and through it CellHistoryClick, picks it
 * up later.
 */
#include "vizirad/main/block_grid.h"

#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace vz {

namespace {

// Texts at least this wide do not widen their column.
constexpr int kWidthLimit = 800;
// Room added to the widest text of a column.
constexpr int kWidthPad = 22;
// Captions of row 1 count this much narrower than they are.
constexpr int kCaptionAllowance = 15;

CellHistoryFn& HistoryHandler()
{
    static CellHistoryFn handler;
    return handler;
}

// Texts whose first character lies in '0'..'?' (codes 48 to 63) get the
// row's button.
bool TakesButton(const QString& text)
{
    // front() needs a non-empty string. After that, "12.5" (code 49) gets the button and "-5"
    // (code 45) does not.
    if (text.isEmpty())
        return false;
    const char16_t ch = text.front().unicode();
    return ch >= u'0' && ch <= u'?';
}

// The colour ramp of ColorGridGroups.
class Ramp {
public:
    int32_t Next()
    {
        // Each test ends a stage before the next step is made, so no channel passes 255. From
        // (205, 205, 255) the first five calls raise green to 255; the next 18 lower blue, raise
        // red, raise blue and lower red to 205. Stage 5 goes back to stage 2, not 1, because green
        // stays at 255, so call 24 repeats the colour of call 6.
        if (g_ == 255 && s_ == 1)
            s_ = 2;
        if (b_ == 215 && s_ == 2)
            s_ = 3;
        if (r_ == 255 && s_ == 3)
            s_ = 4;
        if (b_ == 255 && s_ == 4)
            s_ = 5;
        if (r_ == 205 && s_ == 5)
            s_ = 2;
        switch (s_) {
        case 1: g_ += 10; break;
        case 2: b_ -= 10; break;
        case 3: r_ += 10; break;
        case 4: b_ += 10; break;
        case 5: r_ -= 10; break;
        }
        return GridRgb(r_, g_, b_);
    }

private:
    int r_ = 205;
    int g_ = 205;
    int b_ = 255;
    int s_ = 1;
};

} // namespace

void BlockToGrid(TBlock* block, GridModel& grid, const GridHeadingFn& heading)
{
    if (!block)
        return;
    GridUpdate batch(grid);
    CellFacts& facts = Cells();
    const int level = Ctx().AccessLevel.load();

    // A block of 3 columns takes 4 grid columns, the first for captions. The minimum of 2 rows
    // keeps a cell (1, 2) for the block's address.
    const int cols = std::max(int(block->ColCount) + 1, 2);
    const int rows = std::max(int(block->ParamCount) + int(block->HeadRows), 2);
    grid.SetSize(cols, rows);
    grid.SetCellObject(1, 1, static_cast<void*>(block->Owner));
    grid.SetCellObject(1, 2, static_cast<void*>(block));

    GridFont greyFont = grid.Font();
    greyFont.color = kReadOnlyFontColor;
    const int16_t grey = grid.AddFont(greyFont);

    QString text;
    // The rows whose parameter some column right of the captions has.
    std::vector<char> present(size_t(rows) + 1, 0);
    std::vector<int> lineCount(size_t(rows) + 1, 1);
    for (int c = 1; c <= cols; ++c) {
        int widest = 0;
        for (int r = 1; r <= rows; ++r) {
            text.clear();
            block->Value(kModeFormat, c - 1, r - 1, text);
            const bool absent = facts.CellState == 2;
            if (heading && r == 1 && c >= 2 && !absent)
                text = heading(c - 1, text);
            if (absent)
                text = kAbsentCellText;
            else if (c >= 2)
                present[size_t(r)] = 1;

            GridCell cell;
            cell.text = text;
            cell.control = TakesButton(text) ? GridControl::Default : GridControl::None;
            cell.color = facts.CellColor;
            if (absent || facts.CellWriteLevel > level) {
                cell.font = grey;
                cell.readOnly = GridReadOnly::ReadOnly;
            } else if (facts.CellFontColor != kKeepColor) {
                GridFont own = grid.Font();
                own.color = facts.CellFontColor;
                cell.font = grid.AddFont(own);
            }
            grid.SetCell(c, r, cell);

            // A text of several lines is as wide as its longest line, and
            // its row as tall as its lines.
            const QStringList lines = text.split(QLatin1Char('\n'));
            int width = 0;
            for (const QString& line : lines)
                width = std::max(width, grid.TextWidth(line));
            // A caption 100 wide counts as 85 and, with the pad, gives a column of 107 if nothing
            // below is wider. An empty caption goes negative and leaves widest at 0.
            if (r == 1)
                width -= kCaptionAllowance;
            if (width < kWidthLimit)
                widest = std::max(widest, width);
            lineCount[size_t(r)] = std::max(lineCount[size_t(r)], int(lines.size()));
        }
        grid.SetColWidth(c, widest + kWidthPad);
    }
    for (int r = 1; r <= rows; ++r)
        if (grid.RowHeight(r) < grid.DefaultRowHeight() * lineCount[size_t(r)])
            grid.SetRowHeight(r, grid.DefaultRowHeight() * lineCount[size_t(r)]);

    grid.SetFixedCols(1);
    grid.SetColReadOnly(1, true);
    grid.SetFixedRows(block->FixedRows);
    grid.SetRowReadOnly(1, true);

    // Rows after the fixed part: shown when present in some column, enabled
    // and visible at the operator's level.
    const int first = grid.FixedRows() + 1;
    bool anyShown = false;
    for (int r = first; r <= rows; ++r) {
        bool shown = present[size_t(r)] && block->ParamEnabled(r - 1);
        if (shown) {
            // After the filling loop the facts describe the last cell of the grid, so the row's
            // cell in block column 1 is asked for again to get its read level.
            block->Value(kModeFormat, 1, r - 1, text);
            shown = facts.CellReadLevel < level;
        }
        // Set both ways, so a refill brings back a row that an earlier one hid.
        grid.SetRowHidden(r, !shown);
        anyShown = anyShown || shown;
    }
    if (!anyShown && first <= rows)
        grid.SetRowHidden(first, false);

    grid.OnDoubleClick = [](GridModel&, int, int) {};
    if (!grid.EditMode())
        grid.OnClick = [](GridModel& g, int col, int row) { CellHistoryClick(g, col, row); };
}

TBlock* GridBlock(const GridModel& grid) { return static_cast<TBlock*>(grid.CellObject(1, 2)); }

void ColorGridGroups(GridModel& grid)
{
    GridUpdate batch(grid);
    Ramp ramp;
    // Hidden rows take no step of the ramp, so rows next to each other on screen get successive
    // colours.
    for (int r = 1; r <= grid.RowCount(); ++r)
        if (!grid.RowHidden(r))
            grid.SetRowColor(r, ramp.Next());
}

int32_t GroupRampColor(int n)
{
    Ramp ramp;
    int32_t color = kGridKeepColor;
    for (int k = 1; k <= n; ++k)
        color = ramp.Next();
    return color;
}

void SetCellHistoryHandler(CellHistoryFn handler) { HistoryHandler() = std::move(handler); }

void CellHistoryClick(const GridModel& grid, int col, int row)
{
    // Column 1 and row 1 hold captions. A click in (3, 5) is passed on as block column 2,
    // parameter 4.
    if (col < 2 || row < 2)
        return;
    TBlock* block = GridBlock(grid);
    // Called through a copy, so the handler may install another one while it runs.
    const CellHistoryFn handler = HistoryHandler();
    if (block && handler)
        handler(*block, col - 1, row - 1, block->DataTime);
}

} // namespace vz
