#pragma once
// The one file format of every saved grid (grid files, chart profiles,
// grid layouts of views, phrase tables).
//
// A grid file is UTF-8 text, one record per line, lines ending in LF (a CR
// before the LF is accepted). The fields of a record are separated by one
// TAB. Inside a field a backslash starts an escape: "\\" backslash, "\t"
// TAB, "\n" LF, "\r" CR; any other escape is an error. Numbers are decimal
// integers; colours are Windows BGR integers, 536870911 (0x1FFFFFFF)
// meaning "no colour of its own"; flags are 0 or 1.
//
// The first line is the header "VZGRID" TAB version; this is version 1.
// Then, in this order (every kind but Size and End may be missing):
//   Size      cols rows
//   Fixed     cols rows
//   Defaults  colWidth rowHeight
//   Grid      color fixedColor lineColor readOnly editMode
//   GridFont  family size bold italic color          (the grid's own font)
//   Font      family size bold italic color          (font table entry; numbered 0, 1, ...
//                                                     in the order of the Font lines)
//   Col       col size hidden readOnly color font control
//   Row       row size hidden readOnly color font control
//   Cell      col row text color font readOnly control
//   ColItems  col item...                            (combo items of a column)
//   RowItems  row item...
//   CellItems col row item...
//   DateTime  row caption minDate maxDate format
//   End
// Columns and rows are numbered from 1; size -1 means the default; font -1
// means none; control and readOnly are the numbers of GridControl and
// GridReadOnly. Only rows, columns and cells that differ from the empty
// state are written. Object references and the current cell are not saved.
// Nothing may follow End.
//
// Loading reads the whole file into a fresh model first: a damaged file
// (no header, an unknown version or record, a bad number, an index outside
// the size, a missing End) gives an error naming the line and leaves the
// target grid as it was.
#include "platform/grid/grid_model.h"

#include <QByteArray>
#include <QString>

namespace vz {

// Why a load or save failed; ok() when it did not.
struct GridFileError {
    int line = 0;    // 1-based line of the damaged record; 0 for file errors
    QString message; // empty when all went well
    bool ok() const { return message.isEmpty(); }
};

// The grid as file content, and the grid from file content.
QByteArray GridToBytes(const GridModel& grid);
GridFileError GridFromBytes(GridModel& grid, const QByteArray& bytes);

// Writes the grid to `path` through a temporary file that replaces the old
// one only when complete.
GridFileError SaveGridFile(const GridModel& grid, const QString& path);
// Reads the grid from `path`; on any error the grid stays as it was.
GridFileError LoadGridFile(GridModel& grid, const QString& path);

// Copies everything a grid file keeps from one model to another (texts,
// sizes, fonts, colours, settings). The target's handlers stay; its object
// references go, as they named cells of the old content.
void CopyGridContent(const GridModel& from, GridModel& to);

} // namespace vz
