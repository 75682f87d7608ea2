#pragma once
// Block grids: every table that shows a data block, in the block table
// editor and on the views' own forms, is filled by BlockToGrid, so all of
// them share one layout (grid column c = block column c - 1, grid row r =
// parameter r - 1), one set of texts, colours and access rules.
//
// - Cells the operator may not change (the parameter is absent, or its
//   write level is above the operator's) are grey and read-only.
// - Rows of parameters that are absent in every column, disabled, or that
//   the operator may not see are hidden; one row always stays.
// - Cell (1, 1) refers to the block's view, cell (1, 2) to the block, which
//   GridBlock gives back.
// - ColorGridGroups paints the visible rows with a stepped colour ramp.
#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vz {

class TBlock;

// Text of a cell whose parameter the controller lacks: none, as the
// editor's rewritten column shows it. A row of such cells alone is hidden.
inline const QString kAbsentCellText = QString();
// Font colour of cells the operator may not change: RGB(90, 90, 90).
inline constexpr int32_t kReadOnlyFontColor = GridRgb(90, 90, 90);
// Background of a cell edited since the grid was last filled.
inline constexpr int32_t EditedCellColor = 0xDEFF7E;

// How a grid shows the heading of block column `col` whose text is
// `heading`: a view may set it on several lines ("\n") where the block
// gives it on one.
using GridHeadingFn = std::function<QString(int col, const QString& heading)>;

// Fills the grid from the block inside one batch update. The grid keeps its
// other settings (edit mode, grid colour and font, handlers other than the
// click handlers set here). A null block leaves the grid as it is. The
// headings (parameter 0) of columns 1 and up go through `heading` when set.
void BlockToGrid(TBlock* block, GridModel& grid, const GridHeadingFn& heading = {});

// The block a grid filled by BlockToGrid shows; nullptr for a grid never filled.
TBlock* GridBlock(const GridModel& grid);

// Paints the visible rows with the colour ramp, inside one batch update.
void ColorGridGroups(GridModel& grid);

// The colour ramp step by step: the colour of the n-th visible row (n from 1).
int32_t GroupRampColor(int n);

// The cell-history chart that a click in a block grid opens (block, block
// column, parameter, time of the data). The history chart module installs
// it; without one a click charts nothing.
using CellHistoryFn = std::function<void(TBlock& block, int col, int param, TDateTime time)>;
void SetCellHistoryHandler(CellHistoryFn handler);

// What a click released in cell (col, row) of a block grid does: charts the
// cell's history for data cells (col >= 2, row >= 2) of a filled grid.
void CellHistoryClick(const GridModel& grid, int col, int row);

} // namespace vz
