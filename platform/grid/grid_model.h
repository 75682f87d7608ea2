#pragma once
// The table behind every grid of the programs, without any widget.
//
// Columns and rows are numbered from 1, as the programs number them; the
// first FixedCols columns and FixedRows rows are the fixed (heading) part.
// Every cell has a text, a background colour, an optional font of its own,
// a read-only setting and a control kind. Rows and columns have a size, a
// hidden flag, a read-only flag, a colour, a font and a control kind of
// their own, which apply to their cells that set none.
//
// Colours are Windows BGR integers; kGridKeepColor means "no colour of its
// own": a cell then takes its row's colour, the row its column's, and the
// column the grid's.
//
// Changes are announced through the signal `changed`. Between BeginUpdate
// and EndUpdate nothing is announced; EndUpdate announces everything that
// changed in one signal, so a full refresh of a table costs the view one
// repaint. Outside a batch every change is announced at once.
//
// GridView (grid_view.h) shows a model; grid_file.h saves and loads it.
#include <QFont>
#include <QObject>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFontMetrics;
class QMimeData;

namespace vz {

inline constexpr int32_t kGridKeepColor = 0x1FFFFFFF;

// The colour RGB(r, g, b) as a Windows BGR integer.
constexpr int32_t GridRgb(int r, int g, int b)
{
    return int32_t((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Largest table a model holds; a request beyond it is cut to it.
inline constexpr int kGridMaxCols = 1000;
inline constexpr int kGridMaxRows = 100000;
inline constexpr qint64 kGridMaxCells = 2000000; // columns x rows

// What a cell shows and does beyond its text. Default: as the row says; a
// row's Default: as the column says; a column's Default: None.
enum class GridControl : uint8_t {
    Default = 0,
    None = 1,     // plain text
    Button = 2,   // a button at the right edge; a click reports ButtonClicked
    Check = 3,    // a check box; the text is "1" when checked, anything else when not
    Combo = 4,    // a drop-down list of the items that apply to the cell
    Spin = 5,     // whole numbers with up and down buttons
    DateTime = 6, // a date and time chooser, by the row's GridDateTimeDef
};

// A cell's read-only setting.
enum class GridReadOnly : uint8_t {
    AsGrid = 0,  // read-only when its row, its column or the grid is
    ReadOnly = 1,
    Editable = 2,
};

// A font of the font table. Size is in points.
struct GridFont {
    QString family;
    int size = 9;
    bool bold = false;
    bool italic = false;
    int32_t color = 0; // text colour, BGR
    bool operator==(const GridFont&) const = default;
};

// The Qt font of a grid font (family and size only where set).
QFont ToQFont(const GridFont& font);

// How a DateTime row reads and writes its texts. `format` is a Qt date-time
// format; min and max are TDateTime-free plain dates "yyyy-MM-dd".
struct GridDateTimeDef {
    QString caption;
    QString minDate = QStringLiteral("1900-01-01");
    QString maxDate = QStringLiteral("2099-12-31");
    QString format = QStringLiteral("dd.MM.yyyy hh:mm");
    bool operator==(const GridDateTimeDef&) const = default;
};

struct GridCell {
    QString text;
    int32_t color = kGridKeepColor;
    int16_t font = -1; // index in the font table; -1 = the row's or grid's font
    GridReadOnly readOnly = GridReadOnly::AsGrid;
    GridControl control = GridControl::Default;
};

// Properties of one row or one column.
struct GridLine {
    int size = -1; // pixels; -1 = the grid's default
    bool hidden = false;
    bool readOnly = false;
    int32_t color = kGridKeepColor;
    int16_t font = -1;
    GridControl control = GridControl::Default;
    bool centered = false; // texts centred in the cells
    bool operator==(const GridLine&) const = default;
};

// Bits of the `what` argument of GridModel::changed.
enum : int {
    kGridCellsChanged = 1,     // texts, colours, fonts or settings of the cells in `cells`
    kGridLinesChanged = 2,     // sizes, hidden flags or settings of rows and columns
    kGridStructureChanged = 4, // size, fixed part or grid-wide settings; redraw everything
    // Rows were taken out after the fixed part and/or added at the end, as
    // RowChange() tells; every other row is as it was. Never together with
    // kGridStructureChanged.
    kGridRowsChanged = 8,
};

// What a kGridRowsChanged announcement did, in order: `removedCount` rows
// from `removedFirst` on (numbered as before the change) went, then
// `appendedCount` rows were added from `appendedFirst` on (numbered as after).
struct GridRowChange {
    int removedFirst = 0;
    int removedCount = 0;
    int appendedFirst = 0;
    int appendedCount = 0;
};

class GridModel : public QObject {
    Q_OBJECT
public:
    explicit GridModel(QObject* parent = nullptr);
    ~GridModel() override;

    // A number that names this model while it lives and is never reused in
    // the process (drag and drop carries it).
    quint64 Id() const { return id_; }
    // The live model with that number, or nullptr once it is gone. Main
    // thread only.
    static GridModel* FromId(quint64 id);

    // ---- Batch updates ----
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updateDepth_ > 0; }

    // ---- Size and fixed part ----
    int ColCount() const { return cols_; }
    int RowCount() const { return rows_; }
    // New cells, rows and columns start empty; the others keep everything.
    // The size is cut to kGridMaxCols, kGridMaxRows and kGridMaxCells.
    void SetSize(int cols, int rows);
    void SetColCount(int cols) { SetSize(cols, rows_); }
    void SetRowCount(int rows) { SetSize(cols_, rows); }
    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    void SetFixedCols(int n);
    void SetFixedRows(int n);
    bool IsFixed(int col, int row) const { return col <= fixedCols_ || row <= fixedRows_; }
    // Takes `count` rows out from `first` on; the rows below move up with
    // everything they hold.
    void RemoveRows(int first, int count);
    // Empties every cell and property of rows and columns; the size stays.
    void Clear();

    // ---- Grid-wide settings ----
    int DefaultColWidth() const { return defaultColWidth_; }
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultColWidth(int w);
    void SetDefaultRowHeight(int h);
    int32_t Color() const { return color_; }          // background; kGridKeepColor = the view's
    void SetColor(int32_t color);
    int32_t FixedColor() const { return fixedColor_; } // background of the fixed part
    void SetFixedColor(int32_t color);
    int32_t LineColor() const { return lineColor_; }
    void SetLineColor(int32_t color);
    bool ReadOnly() const { return readOnly_; }       // browse mode: nothing is edited in place
    void SetReadOnly(bool on);
    // In edit mode the grid's owner handles clicks itself (see OnClick).
    bool EditMode() const { return editMode_; }
    void SetEditMode(bool on);
    // The grid's own font, which every cell without a font of its own uses.
    const GridFont& Font() const { return font_; }
    void SetFont(const GridFont& font);

    // ---- Font table ----
    // The index of an equal font in the table, added when missing.
    int16_t AddFont(const GridFont& font);
    // Font k of the table; the grid's font for -1 or an unknown index.
    const GridFont& FontAt(int k) const;
    int FontCount() const { return int(fonts_.size()); }

    // ---- Cells ----
    bool Contains(int col, int row) const
    {
        return col >= 1 && col <= cols_ && row >= 1 && row <= rows_;
    }
    // The cell; an empty cell for one outside the table.
    const GridCell& Cell(int col, int row) const;
    const QString& Text(int col, int row) const { return Cell(col, row).text; }
    // The setters do nothing outside the table.
    void SetText(int col, int row, const QString& text);
    void SetCellColor(int col, int row, int32_t color);
    void SetCellFont(int col, int row, int16_t font);
    void SetCellReadOnly(int col, int row, GridReadOnly ro);
    void SetCellControl(int col, int row, GridControl control);
    // The whole cell at once (one comparison, one announcement).
    void SetCell(int col, int row, const GridCell& cell);

    // ---- Rows and columns ----
    const GridLine& Col(int col) const;
    const GridLine& Row(int row) const;
    void SetCol(int col, const GridLine& line);
    void SetRow(int row, const GridLine& line);
    void SetColWidth(int col, int width);
    void SetRowHeight(int row, int height);
    void SetColHidden(int col, bool hidden);
    void SetRowHidden(int row, bool hidden);
    void SetColReadOnly(int col, bool on);
    void SetRowReadOnly(int row, bool on);
    void SetColColor(int col, int32_t color);
    void SetRowColor(int row, int32_t color);
    void SetColFont(int col, int16_t font);
    void SetRowFont(int row, int16_t font);
    void SetColControl(int col, GridControl control);
    void SetRowControl(int row, GridControl control);
    void SetRowCentered(int row, bool on);
    int ColWidth(int col) const;  // the default when the column has none
    int RowHeight(int row) const;
    bool ColHidden(int col) const { return Col(col).hidden; }
    bool RowHidden(int row) const { return Row(row).hidden; }

    // ---- What a cell comes to ----
    int32_t EffectiveColor(int col, int row) const;  // kGridKeepColor: the view's own
    const GridFont& EffectiveFont(int col, int row) const;
    bool EffectiveReadOnly(int col, int row) const; // fixed cells always are
    GridControl EffectiveControl(int col, int row) const; // never Default
    bool Centered(int col, int row) const { return Row(row).centered || Col(col).centered; }
    bool Checked(int col, int row) const { return Text(col, row) == QLatin1String("1"); }

    // ---- Combo items and date-time definitions ----
    // Items that a Combo cell offers: its own, else its row's, else its column's.
    QStringList ComboItems(int col, int row) const;
    void SetCellItems(int col, int row, const QStringList& items);
    void SetRowItems(int row, const QStringList& items);
    void SetColItems(int col, const QStringList& items);
    // The date-time definition of a DateTime row (a default one when unset).
    GridDateTimeDef DateTimeDef(int row) const;
    void SetRowDateTimeDef(int row, const GridDateTimeDef& def);

    // Raw access for the file format.
    const QHash<qint64, QStringList>& CellItemsMap() const { return cellItems_; }
    const QHash<int, QStringList>& RowItemsMap() const { return rowItems_; }
    const QHash<int, QStringList>& ColItemsMap() const { return colItems_; }
    const QHash<int, GridDateTimeDef>& DateTimeDefs() const { return dateDefs_; }

    // ---- Object references (not saved) ----
    void* CellObject(int col, int row) const;
    void SetCellObject(int col, int row, void* object);
    void* RowObject(int row) const;
    void SetRowObject(int row, void* object);

    // The rows the announcement being made removed and added (with
    // kGridRowsChanged).
    const GridRowChange& RowChange() const { return rowChange_; }

    // ---- Current cell ----
    int CurrentCol() const { return curCol_; }
    int CurrentRow() const { return curRow_; }
    // Moves the current cell (clamped into the table); announces
    // currentChanged when it moved.
    void SetCurrent(int col, int row);

    // ---- Text widths ----
    // Pixels the text takes in a font (-1 = the grid's). Uses the screen's
    // font metrics, or the measure set below.
    using TextMeasure = std::function<int(const QString& text, const GridFont& font)>;
    void SetTextMeasure(TextMeasure measure);
    int TextWidth(const QString& text, int font = -1) const;

    // ---- Events ----
    // The view reports clicks and button presses here; the handlers are the
    // grid owner's. A click handler runs for clicks released in a cell.
    using CellHandler = std::function<void(GridModel& grid, int col, int row)>;
    CellHandler OnClick;
    CellHandler OnDoubleClick;
    CellHandler OnButton;
    // Reports an edit the view made to a cell's text (after the text is set).
    CellHandler OnEdited;
    // The value a cell's editor opens at, apart from the text the cell shows
    // (a spin cell showing "6 %" holds 6, a date cell a QDateTime); an
    // invalid QVariant means the text is the value.
    using CellValue = std::function<QVariant(const GridModel& grid, int col, int row)>;
    CellValue EditValue;
    void Click(int col, int row);
    void DoubleClick(int col, int row);
    void PressButton(int col, int row);
    // Sets the text as the operator typed it and reports the edit.
    void EditText(int col, int row, const QString& text);

signals:
    // See kGridCellsChanged and friends. `cells` is in 1-based grid
    // coordinates (left = column, top = row) and is empty unless the cells bit is set;
    // with kGridRowsChanged it is numbered as after the change.
    void changed(int what, QRect cells);
    void currentChanged(int col, int row);

private:
    int Index(int col, int row) const { return (row - 1) * cols_ + (col - 1); }
    static qint64 Key(int col, int row) { return (qint64(col) << 32) | quint32(row); }
    void TouchCell(int col, int row);
    void TouchLines();
    void TouchStructure();
    void TouchRows();
    // Rows the views know that are still in the table (the rows after them
    // were added since the last announcement).
    int KeptRows() const { return shownRows_ - removedCount_; }
    void Flush();
    GridLine* ColPtr(int col);
    GridLine* RowPtr(int row);
    template <class F>
    void EditCell(int col, int row, F&& f);
    template <class F>
    void EditLine(GridLine* line, F&& f);

    quint64 id_;
    int cols_ = 0;
    int rows_ = 0;
    int fixedCols_ = 0;
    int fixedRows_ = 0;
    std::vector<GridCell> cells_; // row-major
    std::vector<GridLine> colLines_;
    std::vector<GridLine> rowLines_;
    std::vector<GridFont> fonts_;
    GridFont font_;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 20;
    int32_t color_ = kGridKeepColor;
    int32_t fixedColor_ = kGridKeepColor;
    int32_t lineColor_ = kGridKeepColor;
    bool readOnly_ = false;
    bool editMode_ = false;
    QHash<qint64, QStringList> cellItems_;
    QHash<int, QStringList> rowItems_;
    QHash<int, QStringList> colItems_;
    QHash<int, GridDateTimeDef> dateDefs_;
    QHash<qint64, void*> cellObjects_;
    QHash<int, void*> rowObjects_;
    int curCol_ = 0;
    int curRow_ = 0;
    TextMeasure measure_;
    mutable std::vector<std::unique_ptr<QFontMetrics>> metrics_; // per font, made on first use
    mutable std::unique_ptr<QFontMetrics> gridMetrics_;
    // The widths measured, per font (the grid's own first): a grid filled
    // again with mostly the same texts shapes none of them again.
    mutable std::vector<QHash<QString, int>> widths_;

    int updateDepth_ = 0;
    int pending_ = 0;
    QRect dirty_;
    // Rows at the last announcement, and the rows taken out of them since.
    int shownRows_ = 0;
    int removedFirst_ = 0;
    int removedCount_ = 0;
    GridRowChange rowChange_;
};

// A cell of a live grid, as dragged between windows of the program.
struct GridCellRef {
    GridModel* grid = nullptr;
    int col = 0;
    int row = 0;
};
inline constexpr char kGridCellMimeType[] = "application/x-vz-grid-cell";
// Mime data naming the cell (the grid by its Id, so a drop after the grid
// is gone finds nothing).
QMimeData* MakeGridCellMime(const GridModel& grid, int col, int row);
// The cell the data names; nothing when it names none, or a grid that is gone.
std::optional<GridCellRef> GridCellFromMime(const QMimeData* mime);

// Begins a batch update for the lifetime of the guard.
class GridUpdate {
public:
    explicit GridUpdate(GridModel& grid) : grid_(grid) { grid_.BeginUpdate(); }
    ~GridUpdate() { grid_.EndUpdate(); }
    GridUpdate(const GridUpdate&) = delete;
    GridUpdate& operator=(const GridUpdate&) = delete;

private:
    GridModel& grid_;
};

} // namespace vz
