#pragma once
// The widget side of a grid: a QTableView over a GridModel.
//
// GridTableModel adapts the model to Qt's item model (0-based indexes, Qt
// roles, BGR colours turned into QColor at this edge; the edit role is the
// model's EditValue where it gives one); GridDelegate gives combo, spin and
// date-time cells their editors, opened at the cell's value and reporting
// nothing when closed unchanged, draws cell texts 2 px from
// the cell's left edge and the button of Button cells; GridView puts them together, follows the model's row and
// column settings, reports clicks and edits to the model and drags the
// current cell as a cell reference (MakeGridCellMime). The fixed rows and
// columns stay in place while the rest scrolls: three panes over the view
// (the top band, the left band and their corner) show them.
#include "platform/grid/grid_model.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>
#include <QTableView>

namespace vz {

// Windows BGR -> QColor; an invalid QColor for kGridKeepColor.
QColor BgrToQColor(int32_t bgr);
int32_t QColorToBgr(const QColor& color);

class GridTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridTableModel(GridModel& grid, QObject* parent = nullptr);

    GridModel& Grid() const { return grid_; }
    // Column headings above the cells (0-based as the columns here); a
    // column without one has an empty heading.
    void SetHeadings(const QStringList& headings);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    void OnChanged(int what, QRect cells);
    GridModel& grid_;
    QStringList headings_;
    int rows_; // the rows the views were told of
};

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(GridModel& grid, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The button area of a Button cell drawn in `cell`.
    static QRect ButtonRect(const QRect& cell);
    // Where a cell's text goes in the rectangle the style gives it: 2 px
    // from its left edge and up to 1 px before its right one.
    static QRect TextRoom(const QRect& text);

private:
    // The editor's value as it opened, kept on the editor; it follows the
    // cell while the editor is open.
    static constexpr char kOpenedAt[] = "vzOpenedAt";
    // Set on the editor once the operator's value was kept over a new one of
    // the cell.
    static constexpr char kTyped[] = "vzTyped";
    // Puts the cell's value into the editor.
    void Load(QWidget* editor, const QModelIndex& index) const;
    // The value the editor's user property would hold if loaded from the
    // cell now; the editor stays as it is.
    QVariant LoadedValue(QWidget* editor, const QModelIndex& index) const;
    static constexpr int kTextLeft = 2;
    static constexpr int kTextRight = 1;
    static void DrawText(QPainter* painter, const QStyleOptionViewItem& opt, const QRect& room);
    GridModel& grid_;
};

class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(GridModel& grid, QWidget* parent = nullptr);
    ~GridView() override;

    GridModel& Grid() const { return grid_; }
    GridTableModel& TableModel() const { return *model_; }

    // Shows a heading row above the cells with these texts, one per column
    // from the first; for grids without fixed rows or columns.
    void ShowHeadings(const QStringList& headings);

    // Screen rectangle of a cell (1-based) in the viewport's coordinates.
    QRect CellRect(int col, int row) const;

    // The panes that keep the fixed part in place: 0 the top band (fixed
    // rows), 1 the left band (fixed columns), 2 the corner. A pane is hidden
    // while the grid has no fixed part of its kind.
    QTableView* FixedPane(int which) const;

    // Scrolls so that the cell shows beside the fixed rows and columns.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void ApplyLines();
    // Hidden flags and heights of rows first..last (1-based) in the view and its panes.
    void ApplyRows(int first, int last);
    void ApplyStyle();
    void PlacePanes();
    // The width column `col` (1-based) is shown with: the model's, but the
    // last fixed column narrows (to kMinFixedWidth at least) where the
    // first scrolling column would not fit beside it.
    int ShownColWidth(int col) const;
    void FitFixedColumns();
    static constexpr int kMinFixedWidth = 60;
    int FixedWidth() const;
    int FixedHeight() const;
    GridModel& grid_;
    GridTableModel* model_;
    GridDelegate* delegate_;
    bool syncing_ = false;
    bool movingRows_ = false;
    QTableView* panes_[3] = {nullptr, nullptr, nullptr};
};

} // namespace vz
