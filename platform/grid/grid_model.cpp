/*
 * Holds a grid's cells, row and column settings and side tables, and tells views through one
 * signal, changed(), what to lay out or draw again. A setter stores its value, and if that made a
 * difference a Touch method adds a flag to pending_, and for cells an area to dirty_; Flush() then
 * emits, unless BeginUpdate() holds it back until the matching EndUpdate(). Row removals and
 * additions are gathered against the rows last announced, so that a batch can be reported as one
 * gap plus rows at the end. The Effective methods settle what a cell looks like and allows from
 * cell, row, column and grid, in that order of weight. Models are also listed by id, which lets
 * dragged cell data name its source without a pointer.
 */
#include "platform/grid/grid_model.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace vz {

namespace {

// Built on first use. The constructor of a model calls this before it completes, so the table
// outlives even a model with static storage, whose destructor still needs it.
QHash<quint64, GridModel*>& Registry()
{
    static QHash<quint64, GridModel*> models;
    return models;
}

// Ids start at 1 and are not handed out twice in a run, so an id kept after its model is gone
// finds nothing rather than a newer model.
quint64 NextId()
{
    static quint64 next = 0;
    return ++next;
}

// Cell() returns a reference, so a position outside the grid needs a lasting object to refer to.
const GridCell& EmptyCell()
{
    static const GridCell cell;
    return cell;
}

const GridLine& EmptyLine()
{
    static const GridLine line;
    return line;
}

} // namespace

// An empty family or a size of 0 or less leaves Qt's default in place, as setPointSize() accepts
// only sizes above 0.
QFont ToQFont(const GridFont& f)
{
    QFont font;
    if (!f.family.isEmpty())
        font.setFamily(f.family);
    if (f.size > 0)
        font.setPointSize(f.size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}

GridModel::GridModel(QObject* parent) : QObject(parent), id_(NextId())
{
    Registry().insert(id_, this);
}

GridModel::~GridModel() { Registry().remove(id_); }

// Gives null for an id whose model has been destroyed, since the destructor takes the entry out.
GridModel* GridModel::FromId(quint64 id) { return Registry().value(id, nullptr); }

// ---- Announcements ----

void GridModel::BeginUpdate() { ++updateDepth_; }

// Batches nest: only the outermost call announces. A call without a matching BeginUpdate() does
// nothing, as the depth does not go below 0.
void GridModel::EndUpdate()
{
    if (updateDepth_ > 0 && --updateDepth_ == 0)
        Flush();
}

// Emits at most one changed() for all that is pending, and makes the present rows the base against
// which the next row changes are counted.
void GridModel::Flush()
{
    if (updateDepth_ > 0 || pending_ == 0)
        return;
    int what = pending_;
    const QRect cells = (what & kGridCellsChanged) ? dirty_ : QRect();
    // A new layout covers row changes as well, so the row flag is dropped and the gap is not
    // reported.
    if (what & kGridStructureChanged) {
        what &= ~kGridRowsChanged;
        rowChange_ = {};
    } else if (what & kGridRowsChanged) {
        // Removed rows are numbered as the views knew them, added rows as they are now. If a batch
        // removes rows 3 and 4 of 10 and then appends one, KeptRows() is 8 and rows_ is 9, giving
        // {3, 2, 9, 1}: two rows gone from 3, one new at 9.
        rowChange_ = {removedFirst_, removedCount_, KeptRows() + 1, rows_ - KeptRows()};
    }
    // All pending state is reset before the signal goes out. A slot that edits the grid thus
    // starts a new round, instead of announcing this one again or having its own change wiped
    // afterwards.
    pending_ = 0;
    dirty_ = QRect();
    shownRows_ = rows_;
    removedFirst_ = removedCount_ = 0;
    emit changed(what, cells);
}

void GridModel::TouchCell(int col, int row)
{
    pending_ |= kGridCellsChanged;
    const QRect one(col, row, 1, 1);
    // The area is one bounding rectangle, not a list: changes to column 1, row 1 and column 5, row
    // 9 together mark all 45 cells between them.
    dirty_ = dirty_.isNull() ? one : dirty_.united(one);
    Flush();
}

void GridModel::TouchLines()
{
    pending_ |= kGridLinesChanged;
    Flush();
}

void GridModel::TouchStructure()
{
    pending_ |= kGridStructureChanged;
    Flush();
}

void GridModel::TouchRows()
{
    pending_ |= kGridRowsChanged;
    Flush();
}

// The callback changes the cell and returns whether anything differs; only then is the cell
// announced. Positions outside the grid are ignored without an error.
template <class F>
void GridModel::EditCell(int col, int row, F&& f)
{
    if (!Contains(col, row))
        return;
    if (f(cells_[size_t(Index(col, row))]))
        TouchCell(col, row);
}

// Works like EditCell() for a row or column setting, with a null line standing for a number out of
// range.
template <class F>
void GridModel::EditLine(GridLine* line, F&& f)
{
    if (!line || !f(*line))
        return;
    // A row added since the last announcement is laid out with it.
    const GridLine* rows = rowLines_.data();
    // The line may belong to the columns, a different array. The built-in < gives no dependable
    // order for pointers into different arrays, while std::less does. The subtraction below is
    // reached only once the line is known to lie among the rows.
    const std::less<const GridLine*> before;
    const bool added = rows_ > 0 && !before(line, rows) && before(line, rows + rows_) &&
                       line - rows >= KeptRows();
    if (added)
        TouchRows();
    else
        TouchLines();
}

// ---- Size and fixed part ----

void GridModel::SetSize(int cols, int rows)
{
    cols = std::clamp(cols, 0, kGridMaxCols);
    rows = std::clamp(rows, 0, kGridMaxRows);
    // When the product is too large the columns are kept and the rows cut. The multiplication is
    // done in 64 bits so that it cannot overflow before the comparison.
    if (cols > 0 && qint64(cols) * rows > kGridMaxCells)
        rows = int(kGridMaxCells / cols);
    // Compared after the limits are applied, so asking for an oversized grid a second time changes
    // and announces nothing.
    if (cols == cols_ && rows == rows_)
        return;
    // Rows added at the end, or only such rows taken away again, leave the
    // others as the views know them.
    const bool rowsOnly = cols == cols_ && rows >= KeptRows();
    if (cols == cols_) {
        // Cells are stored row after row, so with the same column count every kept cell already
        // has its right index.
        cells_.resize(size_t(cols) * size_t(rows));
    } else {
        // A new column count moves the start of every row but the first, so the cells are carried
        // over one by one: going from 3 to 5 columns, the first cell of row 2 moves from index 3
        // to 5.
        std::vector<GridCell> cells(size_t(cols) * size_t(rows));
        const int keepCols = std::min(cols, cols_);
        const int keepRows = std::min(rows, rows_);
        for (int r = 0; r < keepRows; ++r)
            for (int c = 0; c < keepCols; ++c)
                cells[size_t(r) * size_t(cols) + size_t(c)] =
                    std::move(cells_[size_t(r) * size_t(cols_) + size_t(c)]);
        cells_ = std::move(cells);
    }
    colLines_.resize(size_t(cols));
    rowLines_.resize(size_t(rows));
    cols_ = cols;
    rows_ = rows;
    fixedCols_ = std::min(fixedCols_, cols_);
    fixedRows_ = std::min(fixedRows_, rows_);
    // Side tables lose what fell outside.
    auto outsideCell = [this](qint64 key) {
        // A cell key holds the column in its upper 32 bits and the row in its lower 32. Contains()
        // must already see the new size here, which is why cols_ and rows_ are set first.
        return !Contains(int(key >> 32), int(quint32(key)));
    };
    cellItems_.removeIf([&](auto it) { return outsideCell(it.key()); });
    cellObjects_.removeIf([&](auto it) { return outsideCell(it.key()); });
    rowItems_.removeIf([&](auto it) { return it.key() > rows_; });
    dateDefs_.removeIf([&](auto it) { return it.key() > rows_; });
    rowObjects_.removeIf([&](auto it) { return it.key() > rows_; });
    colItems_.removeIf([&](auto it) { return it.key() > cols_; });
    // The current cell is pulled inside without currentChanged(); it becomes 0 when no column or
    // row is left.
    curCol_ = std::min(curCol_, cols_);
    curRow_ = std::min(curRow_, rows_);
    // With 10 rows last announced and none removed since, going to 12 and back to 10 stays a row
    // change, while going to 9 takes away a row the views know and asks for a new layout.
    if (rowsOnly)
        TouchRows();
    else
        TouchStructure();
}

void GridModel::RemoveRows(int first, int count)
{
    first = std::max(first, 1);
    // Cuts the range at the last row: of 10 rows, removing 5 from row 9 takes 2. A start past the
    // end gives a count of 0 or less and ends the call.
    count = std::min(count, rows_ - first + 1);
    if (count <= 0)
        return;
    const int last = first + count - 1;
    // Whole rows form one unbroken run. With 5 columns, rows 3 and 4 are elements 10 up to, but
    // not including, 20.
    cells_.erase(cells_.begin() + ptrdiff_t(first - 1) * cols_,
                 cells_.begin() + ptrdiff_t(last) * cols_);
    rowLines_.erase(rowLines_.begin() + (first - 1), rowLines_.begin() + last);
    rows_ -= count;
    // Side tables: rows below the gap move up, rows in it go.
    auto shifted = [&](int row) { return row > last ? row - count : row < first ? row : 0; };
    // Builds a new table rather than renaming keys in place, where a moved key could land on one
    // not yet visited. With rows 3 and 4 removed, row 5 becomes 3, row 2 stays, and rows 3 and 4
    // map to 0 and are left out.
    auto moveKeys = [&](auto& table, auto rowOf, auto withRow) {
        std::remove_reference_t<decltype(table)> kept;
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            if (const int r = shifted(rowOf(it.key())); r > 0)
                kept.insert(withRow(it.key(), r), it.value());
        table = std::move(kept);
    };
    auto cellRow = [](qint64 key) { return int(quint32(key)); };
    auto cellWithRow = [](qint64 key, int row) { return Key(int(key >> 32), row); };
    auto lineRow = [](int key) { return key; };
    auto lineWithRow = [](int, int row) { return row; };
    moveKeys(cellItems_, cellRow, cellWithRow);
    moveKeys(cellObjects_, cellRow, cellWithRow);
    moveKeys(rowItems_, lineRow, lineWithRow);
    moveKeys(dateDefs_, lineRow, lineWithRow);
    moveKeys(rowObjects_, lineRow, lineWithRow);
    // A current cell inside the gap goes to the row that closed up into it, or to the last row if
    // the gap was at the end. No currentChanged() is sent, even though the number may change.
    if (curRow_ > last)
        curRow_ -= count;
    else if (curRow_ >= first)
        curRow_ = std::min(first, rows_);
    // Cells changed earlier in the batch may have moved: all from the gap
    // down are drawn again.
    if (!dirty_.isNull() && dirty_.bottom() >= first) {
        // With 10 rows, changes pending in rows 6 to 7 and rows 3 to 4 removed, rows_ is now 8 and
        // the area becomes rows 3 to 8.
        const int top = std::min(dirty_.top(), first);
        dirty_ = QRect(dirty_.left(), top, dirty_.width(), std::max(0, rows_ - top + 1));
    }

    const bool fixed = first <= fixedRows_;
    // Only the fixed rows inside the gap are lost. With 4 fixed rows, removing 2 and 3 leaves 2;
    // removing 3 to 10 gives max(2, -4), so the 2 above the gap stay fixed.
    if (fixed)
        fixedRows_ = std::max(first - 1, fixedRows_ - count);
    // The views learn of one gap among the rows they know: a gap that
    // joins the one already pending grows it, any other is a new layout.
    const int kept = KeptRows();
    // A gap that touches the fixed part, or rows added since the last announcement, cannot be told
    // as a gap among known rows. removedCount_ must still be the old value here, as KeptRows()
    // depends on the pending changes.
    bool joins = !fixed && last <= kept;
    if (joins && removedCount_ > 0) {
        // In present numbering the pending gap lies just above row removedFirst_. After rows 5 and
        // 6 went, removing 3 and 4 touches it (3 <= 5 <= 5) and makes one gap of four rows from 3.
        // Removing row 7 instead leaves known rows between the gaps and does not join.
        if (first <= removedFirst_ && removedFirst_ <= last + 1)
            removedFirst_ = std::min(first, removedFirst_);
        else
            joins = false;
    } else if (joins) {
        removedFirst_ = first;
    }
    if (joins) {
        removedCount_ += count;
        TouchRows();
    } else {
        TouchStructure();
    }
}

void GridModel::SetFixedCols(int n)
{
    n = std::clamp(n, 0, cols_);
    if (n != fixedCols_) {
        fixedCols_ = n;
        TouchStructure();
    }
}

void GridModel::SetFixedRows(int n)
{
    n = std::clamp(n, 0, rows_);
    if (n != fixedRows_) {
        fixedRows_ = n;
        TouchStructure();
    }
}

// Empties the content but keeps the size, the fixed part, the grid-wide settings, the font table
// and the current cell. It announces a new layout even if the grid was already empty.
void GridModel::Clear()
{
    std::fill(cells_.begin(), cells_.end(), GridCell());
    std::fill(colLines_.begin(), colLines_.end(), GridLine());
    std::fill(rowLines_.begin(), rowLines_.end(), GridLine());
    cellItems_.clear();
    rowItems_.clear();
    colItems_.clear();
    dateDefs_.clear();
    cellObjects_.clear();
    rowObjects_.clear();
    TouchStructure();
}

// ---- Grid-wide settings ----

void GridModel::SetDefaultColWidth(int w)
{
    w = std::max(w, 0);
    if (w != defaultColWidth_) {
        defaultColWidth_ = w;
        TouchLines();
    }
}

void GridModel::SetDefaultRowHeight(int h)
{
    h = std::max(h, 0);
    if (h != defaultRowHeight_) {
        defaultRowHeight_ = h;
        TouchLines();
    }
}

void GridModel::SetColor(int32_t color)
{
    if (color != color_) {
        color_ = color;
        TouchStructure();
    }
}

void GridModel::SetFixedColor(int32_t color)
{
    if (color != fixedColor_) {
        fixedColor_ = color;
        TouchStructure();
    }
}

void GridModel::SetLineColor(int32_t color)
{
    if (color != lineColor_) {
        lineColor_ = color;
        TouchStructure();
    }
}

void GridModel::SetReadOnly(bool on)
{
    if (on != readOnly_) {
        readOnly_ = on;
        TouchStructure();
    }
}

void GridModel::SetEditMode(bool on)
{
    if (on != editMode_) {
        editMode_ = on;
        TouchStructure();
    }
}

void GridModel::SetFont(const GridFont& font)
{
    if (font == font_)
        return;
    font_ = font;
    // The grid's own font is measured with gridMetrics_ and width slot 0, so both are dropped with
    // the old font. The slots of table fonts stay valid.
    gridMetrics_.reset();
    if (!widths_.empty())
        widths_[0].clear();
    TouchStructure();
}

// ---- Font table ----

int16_t GridModel::AddFont(const GridFont& font)
{
    // Equal fonts share one entry, so setting the same font on many cells does not grow the table.
    // A full table gives -1, which as a cell's font means none, and the cell falls back to row,
    // column or grid.
    for (size_t k = 0; k < fonts_.size(); ++k)
        if (fonts_[k] == font)
            return int16_t(k);
    if (fonts_.size() >= size_t(INT16_MAX))
        return -1;
    fonts_.push_back(font);
    return int16_t(fonts_.size() - 1);
}

const GridFont& GridModel::FontAt(int k) const
{
    // Any number outside the table, -1 included, means the grid's own font.
    return k >= 0 && size_t(k) < fonts_.size() ? fonts_[size_t(k)] : font_;
}

// ---- Cells ----

const GridCell& GridModel::Cell(int col, int row) const
{
    // The reference points into the cell storage; a later SetSize() or RemoveRows() can leave it
    // dangling or on another cell.
    return Contains(col, row) ? cells_[size_t(Index(col, row))] : EmptyCell();
}

void GridModel::SetText(int col, int row, const QString& text)
{
    EditCell(col, row, [&](GridCell& c) {
        if (c.text == text)
            return false;
        c.text = text;
        return true;
    });
}

void GridModel::SetCellColor(int col, int row, int32_t color)
{
    // std::exchange stores the new value and returns the old one, so a single expression both sets
    // the field and tells whether it changed. The setters below rely on the same pattern.
    EditCell(col, row, [&](GridCell& c) { return std::exchange(c.color, color) != color; });
}

void GridModel::SetCellFont(int col, int row, int16_t font)
{
    EditCell(col, row, [&](GridCell& c) { return std::exchange(c.font, font) != font; });
}

void GridModel::SetCellReadOnly(int col, int row, GridReadOnly ro)
{
    EditCell(col, row, [&](GridCell& c) { return std::exchange(c.readOnly, ro) != ro; });
}

void GridModel::SetCellControl(int col, int row, GridControl control)
{
    EditCell(col, row,
             [&](GridCell& c) { return std::exchange(c.control, control) != control; });
}

void GridModel::SetCell(int col, int row, const GridCell& cell)
{
    EditCell(col, row, [&](GridCell& c) {
        // Compared field by field: a field added to GridCell has to be added here too, or a change
        // to it alone would be dropped.
        if (c.text == cell.text && c.color == cell.color && c.font == cell.font &&
            c.readOnly == cell.readOnly && c.control == cell.control)
            return false;
        c = cell;
        return true;
    });
}

// ---- Rows and columns ----

GridLine* GridModel::ColPtr(int col)
{
    return col >= 1 && col <= cols_ ? &colLines_[size_t(col - 1)] : nullptr;
}

GridLine* GridModel::RowPtr(int row)
{
    return row >= 1 && row <= rows_ ? &rowLines_[size_t(row - 1)] : nullptr;
}

const GridLine& GridModel::Col(int col) const
{
    return col >= 1 && col <= cols_ ? colLines_[size_t(col - 1)] : EmptyLine();
}

const GridLine& GridModel::Row(int row) const
{
    return row >= 1 && row <= rows_ ? rowLines_[size_t(row - 1)] : EmptyLine();
}

void GridModel::SetCol(int col, const GridLine& line)
{
    EditLine(ColPtr(col), [&](GridLine& l) { return std::exchange(l, line) != line; });
}

void GridModel::SetRow(int row, const GridLine& line)
{
    EditLine(RowPtr(row), [&](GridLine& l) { return std::exchange(l, line) != line; });
}

// Generates setters whose change counts as a change of lines. Row and column numbers out of range
// give a null pointer, which EditLine() ignores.
#define VZ_LINE_SETTER(Name, Ptr, field, Type)                                              \
    void GridModel::Name(int k, Type v)                                                     \
    {                                                                                       \
        EditLine(Ptr(k), [&](GridLine& l) { return std::exchange(l.field, v) != v; });      \
    }

VZ_LINE_SETTER(SetColWidth, ColPtr, size, int)
VZ_LINE_SETTER(SetRowHeight, RowPtr, size, int)
VZ_LINE_SETTER(SetColHidden, ColPtr, hidden, bool)
VZ_LINE_SETTER(SetRowHidden, RowPtr, hidden, bool)
VZ_LINE_SETTER(SetColReadOnly, ColPtr, readOnly, bool)
VZ_LINE_SETTER(SetRowReadOnly, RowPtr, readOnly, bool)
VZ_LINE_SETTER(SetColFont, ColPtr, font, int16_t)
VZ_LINE_SETTER(SetRowFont, RowPtr, font, int16_t)
VZ_LINE_SETTER(SetColControl, ColPtr, control, GridControl)
VZ_LINE_SETTER(SetRowControl, RowPtr, control, GridControl)

#undef VZ_LINE_SETTER

// Colours change what the cells look like, not the lines' geometry.
void GridModel::SetColColor(int col, int32_t color)
{
    GridLine* l = ColPtr(col);
    if (l && std::exchange(l->color, color) != color) {
        // Marks the whole column, also cells whose own or row colour hides the column's, and does
        // so directly because TouchCell() adds just one cell.
        pending_ |= kGridCellsChanged;
        const QRect area(col, 1, 1, rows_);
        dirty_ = dirty_.isNull() ? area : dirty_.united(area);
        Flush();
    }
}

void GridModel::SetRowColor(int row, int32_t color)
{
    GridLine* l = RowPtr(row);
    if (l && std::exchange(l->color, color) != color) {
        pending_ |= kGridCellsChanged;
        const QRect area(1, row, cols_, 1);
        dirty_ = dirty_.isNull() ? area : dirty_.united(area);
        Flush();
    }
}

int GridModel::ColWidth(int col) const
{
    const int w = Col(col).size;
    // 0 is a real width; only a negative size takes the default. The hidden flag plays no part
    // here, so a hidden column still reports its width.
    return w >= 0 ? w : defaultColWidth_;
}

int GridModel::RowHeight(int row) const
{
    const int h = Row(row).size;
    return h >= 0 ? h : defaultRowHeight_;
}

// ---- What a cell comes to ----

void GridModel::SetRowCentered(int row, bool on)
{
    GridLine* l = RowPtr(row);
    if (l && std::exchange(l->centered, on) != on) {
        pending_ |= kGridCellsChanged;
        const QRect area(1, row, cols_, 1);
        dirty_ = dirty_.isNull() ? area : dirty_.united(area);
        Flush();
    }
}

// The first colour set wins, from cell to row to column. The fixed colour comes after these, so a
// coloured row keeps its colour in its fixed cells too.
int32_t GridModel::EffectiveColor(int col, int row) const
{
    const int32_t cell = Cell(col, row).color;
    if (cell != kGridKeepColor)
        return cell;
    if (Row(row).color != kGridKeepColor)
        return Row(row).color;
    if (Col(col).color != kGridKeepColor)
        return Col(col).color;
    if (IsFixed(col, row))
        return fixedColor_;
    return color_;
}

const GridFont& GridModel::EffectiveFont(int col, int row) const
{
    const int16_t cell = Cell(col, row).font;
    if (cell >= 0)
        return FontAt(cell);
    if (Row(row).font >= 0)
        return FontAt(Row(row).font);
    if (Col(col).font >= 0)
        return FontAt(Col(col).font);
    return font_;
}

bool GridModel::EffectiveReadOnly(int col, int row) const
{
    // Tested first, so a fixed cell stays read-only even when marked Editable. Elsewhere Editable
    // opens a single cell in a read-only grid, row or column, and AsGrid is read-only as soon as
    // one of the three is.
    if (IsFixed(col, row))
        return true;
    switch (Cell(col, row).readOnly) {
    case GridReadOnly::ReadOnly:
        return true;
    case GridReadOnly::Editable:
        return false;
    case GridReadOnly::AsGrid:
        break;
    }
    return readOnly_ || Row(row).readOnly || Col(col).readOnly;
}

GridControl GridModel::EffectiveControl(int col, int row) const
{
    // Only Default passes the question on. A cell set to None therefore has no control even if its
    // row or column names one.
    GridControl c = Cell(col, row).control;
    if (c == GridControl::Default)
        c = Row(row).control;
    if (c == GridControl::Default)
        c = Col(col).control;
    return c == GridControl::Default ? GridControl::None : c;
}

// ---- Combo items and date-time definitions ----

QStringList GridModel::ComboItems(int col, int row) const
{
    // The nearest list replaces the others; they are not merged. The setters remove an entry when
    // given an empty list, so that falls back to the next level instead of showing no items.
    if (auto it = cellItems_.constFind(Key(col, row)); it != cellItems_.cend())
        return *it;
    if (auto it = rowItems_.constFind(row); it != rowItems_.cend())
        return *it;
    return colItems_.value(col);
}

void GridModel::SetCellItems(int col, int row, const QStringList& items)
{
    if (!Contains(col, row))
        return;
    if (items.isEmpty())
        cellItems_.remove(Key(col, row));
    else
        cellItems_.insert(Key(col, row), items);
    TouchCell(col, row);
}

void GridModel::SetRowItems(int row, const QStringList& items)
{
    if (row < 1 || row > rows_)
        return;
    if (items.isEmpty())
        rowItems_.remove(row);
    else
        rowItems_.insert(row, items);
    TouchLines();
}

void GridModel::SetColItems(int col, const QStringList& items)
{
    if (col < 1 || col > cols_)
        return;
    if (items.isEmpty())
        colItems_.remove(col);
    else
        colItems_.insert(col, items);
    TouchLines();
}

// A row without a definition gives a default-constructed one.
GridDateTimeDef GridModel::DateTimeDef(int row) const { return dateDefs_.value(row); }

void GridModel::SetRowDateTimeDef(int row, const GridDateTimeDef& def)
{
    if (row < 1 || row > rows_)
        return;
    dateDefs_.insert(row, def);
    TouchLines();
}

// ---- Object references ----

void* GridModel::CellObject(int col, int row) const
{
    return cellObjects_.value(Key(col, row), nullptr);
}

// The model only stores the pointer: nothing here deletes the object when its entry is replaced,
// cleared or removed with its row. No change is announced either.
void GridModel::SetCellObject(int col, int row, void* object)
{
    if (!Contains(col, row))
        return;
    if (object)
        cellObjects_.insert(Key(col, row), object);
    else
        cellObjects_.remove(Key(col, row));
}

void* GridModel::RowObject(int row) const { return rowObjects_.value(row, nullptr); }

void GridModel::SetRowObject(int row, void* object)
{
    if (row < 1 || row > rows_)
        return;
    if (object)
        rowObjects_.insert(row, object);
    else
        rowObjects_.remove(row);
}

// ---- Current cell ----

void GridModel::SetCurrent(int col, int row)
{
    // The lower bound drops to 0 in a grid without columns, because std::clamp needs a lower bound
    // no greater than the upper. The signal goes out at once, even inside BeginUpdate().
    col = std::clamp(col, std::min(1, cols_), cols_);
    row = std::clamp(row, std::min(1, rows_), rows_);
    if (col == curCol_ && row == curRow_)
        return;
    curCol_ = col;
    curRow_ = row;
    emit currentChanged(col, row);
}

// ---- Text widths ----

void GridModel::SetTextMeasure(TextMeasure measure) { measure_ = std::move(measure); }

// Though const, this fills the caches of widths and metrics without a lock, so two threads must
// not measure with one model at the same time.
int GridModel::TextWidth(const QString& text, int font) const
{
    const GridFont& f = FontAt(font);
    // Results of a custom measure are not cached, so a newly set one counts from the next call.
    if (measure_)
        return measure_(text, f);
    // QFontMetrics needs a QGuiApplication. Without one a flat 7 per character stands in, so a
    // text of 10 characters is 70 wide.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return int(text.size()) * 7;
    const bool own = font < 0 || size_t(font) >= fonts_.size();
    // Slot 0 is the grid's own font and table font k has slot k + 1. A number outside the table
    // shares slot 0, matching what FontAt() returns for it.
    const size_t slot = own ? 0 : size_t(font) + 1;
    if (widths_.size() <= slot)
        widths_.resize(slot + 1);
    QHash<QString, int>& known = widths_[slot];
    if (const auto found = known.constFind(text); found != known.cend())
        return *found;
    // Texts that come and go (values) are forgotten now and then.
    constexpr qsizetype kWidthsKept = 4096;
    if (known.size() >= kWidthsKept)
        known.clear();
    int width = 0;
    if (own) {
        if (!gridMetrics_)
            gridMetrics_ = std::make_unique<QFontMetrics>(ToQFont(font_));
        width = gridMetrics_->horizontalAdvance(text);
    } else {
        if (metrics_.size() < fonts_.size())
            metrics_.resize(fonts_.size());
        auto& m = metrics_[size_t(font)];
        // Metrics are made on first use and then kept, which fits a table where AddFont() only
        // appends.
        if (!m)
            m = std::make_unique<QFontMetrics>(ToQFont(f));
        width = m->horizontalAdvance(text);
    }
    known.insert(text, width);
    return width;
}

// ---- Events ----

void GridModel::Click(int col, int row)
{
    // A copy: the handler may replace itself.
    if (const CellHandler h = OnClick)
        h(*this, col, row);
}

void GridModel::DoubleClick(int col, int row)
{
    // A copy: the handler may replace itself.
    if (const CellHandler h = OnDoubleClick)
        h(*this, col, row);
}

void GridModel::PressButton(int col, int row)
{
    // A copy: the handler may replace itself.
    if (const CellHandler h = OnButton)
        h(*this, col, row);
}

void GridModel::EditText(int col, int row, const QString& text)
{
    if (!Contains(col, row))
        return;
    // The text is stored first, so the handler reads the new value. OnEdited runs even if the text
    // is the same as before, and outside a batch it comes after changed().
    SetText(col, row, text);
    if (const CellHandler h = OnEdited)
        h(*this, col, row);
}

// ---- Drag and drop ----

QMimeData* MakeGridCellMime(const GridModel& grid, int col, int row)
{
    auto* mime = new QMimeData;
    // Cell column 2, row 5 of the grid with id 7 is sent as 7, 2 and 5 joined by TABs. The plain
    // text goes along for targets that do not know this format. The caller receives a new object
    // without a parent and must hand it on or delete it.
    mime->setData(QLatin1String(kGridCellMimeType),
                  QStringLiteral("%1\t%2\t%3").arg(grid.Id()).arg(col).arg(row).toUtf8());
    mime->setText(grid.Text(col, row));
    return mime;
}

std::optional<GridCellRef> GridCellFromMime(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(QLatin1String(kGridCellMimeType)))
        return std::nullopt;
    const QList<QByteArray> parts = mime->data(QLatin1String(kGridCellMimeType)).split('\t');
    if (parts.size() != 3)
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false;
    const quint64 id = parts[0].toULongLong(&ok1);
    const int col = parts[1].toInt(&ok2);
    const int row = parts[2].toInt(&ok3);
    // The id is looked up only when all three numbers were read.
    GridModel* grid = ok1 && ok2 && ok3 ? GridModel::FromId(id) : nullptr;
    // The grid may have been destroyed or made smaller since the drag began, so both are checked
    // before a reference is handed out.
    if (!grid || !grid->Contains(col, row))
        return std::nullopt;
    return GridCellRef{grid, col, row};
}

} // namespace vz
