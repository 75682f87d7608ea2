// The Qt side of the grid on the offscreen platform: roles, edits, checks,
// editors of the control kinds, rows and columns, clicks and drags.
#include "platform/grid/grid_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vz {
namespace {

class GridViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.SetSize(4, 6);
        grid.SetFixedCols(1);
        grid.SetFixedRows(1);
        view = std::make_unique<GridView>(grid);
        view->resize(600, 400);
    }
    QModelIndex At(int col, int row) const { return view->TableModel().index(row - 1, col - 1); }

    GridModel grid;
    std::unique_ptr<GridView> view;
};

TEST_F(GridViewTest, RolesComeFromTheModelWithBgrColours)
{
    grid.SetText(2, 2, "12,5");
    grid.SetCellColor(2, 2, GridRgb(10, 20, 30));
    GridFont grey = grid.Font();
    grey.color = GridRgb(90, 90, 90);
    grey.bold = true;
    grid.SetCellFont(2, 2, grid.AddFont(grey));
    const QModelIndex i = At(2, 2);
    EXPECT_EQ(i.data(Qt::DisplayRole).toString(), "12,5");
    EXPECT_EQ(i.data(Qt::BackgroundRole).value<QColor>(), QColor(10, 20, 30));
    EXPECT_EQ(i.data(Qt::ForegroundRole).value<QColor>(), QColor(90, 90, 90));
    EXPECT_TRUE(i.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(At(3, 3).data(Qt::BackgroundRole).isValid()); // the view's own colour
    EXPECT_EQ(BgrToQColor(QColorToBgr(QColor(1, 2, 3))), QColor(1, 2, 3));
    EXPECT_EQ(QColorToBgr(QColor()), kGridKeepColor);
}

TEST_F(GridViewTest, EditsGoThroughTheModelAndReadOnlyCellsRefuse)
{
    QStringList edits;
    grid.OnEdited = [&](GridModel& g, int c, int r) {
        edits << QStringLiteral("%1,%2=%3").arg(c).arg(r).arg(g.Text(c, r));
    };
    auto& m = view->TableModel();
    EXPECT_TRUE(m.flags(At(2, 2)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.setData(At(2, 2), "7", Qt::EditRole));
    EXPECT_FALSE(m.flags(At(1, 2)) & Qt::ItemIsEditable); // fixed
    EXPECT_FALSE(m.setData(At(1, 2), "x", Qt::EditRole));
    grid.SetCellReadOnly(3, 3, GridReadOnly::ReadOnly);
    EXPECT_FALSE(m.setData(At(3, 3), "x", Qt::EditRole));
    EXPECT_EQ(edits, QStringList{"2,2=7"});

    grid.SetCellControl(4, 4, GridControl::Check);
    EXPECT_TRUE(m.flags(At(4, 4)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(At(4, 4).data(Qt::DisplayRole).isValid());
    EXPECT_EQ(At(4, 4).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(m.setData(At(4, 4), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(grid.Text(4, 4), "1");
    EXPECT_EQ(At(4, 4).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(GridViewTest, EditorsOfTheControlKinds)
{
    auto& delegate = *qobject_cast<GridDelegate*>(view->itemDelegate());
    QStyleOptionViewItem opt;
    auto& m = view->TableModel();

    grid.SetRowControl(2, GridControl::Combo);
    grid.SetRowItems(2, {"выкл", "вкл"});
    grid.SetText(2, 2, "вкл");
    std::unique_ptr<QWidget> ed(delegate.createEditor(view->viewport(), opt, At(2, 2)));
    auto* box = qobject_cast<QComboBox*>(ed.get());
    ASSERT_NE(box, nullptr);
    delegate.setEditorData(box, At(2, 2));
    EXPECT_EQ(box->currentIndex(), 1);
    box->setCurrentIndex(0);
    delegate.setModelData(box, &m, At(2, 2));
    EXPECT_EQ(grid.Text(2, 2), "выкл");

    grid.SetRowControl(3, GridControl::Spin);
    grid.SetText(2, 3, "41");
    ed.reset(delegate.createEditor(view->viewport(), opt, At(2, 3)));
    auto* spin = qobject_cast<QSpinBox*>(ed.get());
    ASSERT_NE(spin, nullptr);
    delegate.setEditorData(spin, At(2, 3));
    EXPECT_EQ(spin->value(), 41);
    spin->stepBy(1);
    delegate.setModelData(spin, &m, At(2, 3));
    EXPECT_EQ(grid.Text(2, 3), "42");

    grid.SetRowControl(4, GridControl::DateTime);
    GridDateTimeDef d;
    d.format = "dd.MM.yyyy hh:mm";
    grid.SetRowDateTimeDef(4, d);
    grid.SetText(2, 4, "05.03.2024 07:30");
    ed.reset(delegate.createEditor(view->viewport(), opt, At(2, 4)));
    auto* dt = qobject_cast<QDateTimeEdit*>(ed.get());
    ASSERT_NE(dt, nullptr);
    delegate.setEditorData(dt, At(2, 4));
    EXPECT_EQ(dt->dateTime(), QDateTime(QDate(2024, 3, 5), QTime(7, 30)));
    EXPECT_EQ(dt->minimumDate(), QDate(1900, 1, 1));
    dt->setDateTime(QDateTime(QDate(2024, 3, 6), QTime(8, 0)));
    delegate.setModelData(dt, &m, At(2, 4));
    EXPECT_EQ(grid.Text(2, 4), "06.03.2024 08:00");
}

TEST_F(GridViewTest, RowsAndColumnsFollowTheModel)
{
    grid.SetRowHidden(3, true);
    grid.SetColHidden(4, true);
    grid.SetColWidth(2, 123);
    grid.SetRowHeight(2, 31);
    EXPECT_TRUE(view->isRowHidden(2));
    EXPECT_TRUE(view->isColumnHidden(3));
    EXPECT_EQ(view->columnWidth(1), 123);
    EXPECT_EQ(view->rowHeight(1), 31);
    grid.SetRowHidden(3, false);
    EXPECT_FALSE(view->isRowHidden(2));

    // A resize resets the model; new rows take the settings too.
    grid.SetSize(5, 8);
    grid.SetRowHidden(8, true);
    EXPECT_EQ(view->TableModel().rowCount(), 8);
    EXPECT_TRUE(view->isRowHidden(7));
    EXPECT_EQ(view->columnWidth(1), 123);
}

// A wide caption column narrows in a narrow grid so that the first value
// column shows beside it; the model keeps its width, and a grid wide
// enough shows it whole.
TEST_F(GridViewTest, TheFirstValueColumnStaysBesideWideCaptions)
{
    grid.SetColWidth(1, 400);
    grid.SetColWidth(2, 100);
    view->show();
    view->resize(300, 200);
    QApplication::processEvents();
    const int room = view->viewport()->width();
    EXPECT_EQ(view->columnWidth(0), room - 100);
    EXPECT_EQ(view->FixedPane(1)->columnWidth(0), room - 100);
    EXPECT_EQ(view->columnViewportPosition(1) + view->columnWidth(1), room);
    EXPECT_EQ(grid.ColWidth(1), 400);
    // Never below the least width of captions.
    view->resize(120, 200);
    QApplication::processEvents();
    EXPECT_EQ(view->columnWidth(0), 60);
    // Room enough: the model's width.
    view->resize(700, 200);
    QApplication::processEvents();
    EXPECT_EQ(view->columnWidth(0), 400);
    // A change of the model's widths is fitted too.
    view->resize(300, 200);
    QApplication::processEvents();
    grid.SetColWidth(2, 150);
    EXPECT_EQ(view->columnWidth(0), view->viewport()->width() - 150);
}

TEST_F(GridViewTest, BatchRefreshIsOneDataChange)
{
    QSignalSpy data(&view->TableModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&view->TableModel(), &QAbstractItemModel::modelReset);
    {
        GridUpdate batch(grid);
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 4; ++c)
                grid.SetText(c, r, QString::number(c * r));
    }
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(GridViewTest, ClicksButtonsCurrentCellAndDrag)
{
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QStringList seen;
    grid.OnClick = [&](GridModel&, int c, int r) { seen << QStringLiteral("click %1,%2").arg(c).arg(r); };
    grid.OnButton = [&](GridModel&, int c, int r) { seen << QStringLiteral("button %1,%2").arg(c).arg(r); };

    const QRect cell = view->CellRect(3, 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(grid.CurrentCol(), 3);
    EXPECT_EQ(grid.CurrentRow(), 2);

    grid.SetCellControl(2, 3, GridControl::Button);
    const QRect bcell = view->CellRect(2, 3);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      GridDelegate::ButtonRect(bcell).center());
    EXPECT_EQ(seen, (QStringList{"click 3,2", "button 2,3"}));

    grid.SetCurrent(4, 5);
    EXPECT_EQ(view->currentIndex(), At(4, 5));

    std::unique_ptr<QMimeData> mime(view->TableModel().mimeData({At(2, 4)}));
    auto ref = GridCellFromMime(mime.get());
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->grid, &grid);
    EXPECT_EQ(ref->col, 2);
    EXPECT_EQ(ref->row, 4);
}

TEST_F(GridViewTest, FixedRowsAndColumnsStayWhileTheRestScrolls)
{
    grid.SetSize(30, 200);
    grid.SetColWidth(1, 80);
    grid.SetText(1, 1, "corner");
    grid.SetText(1, 195, "row 195");
    grid.SetText(20, 1, "col 20");
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTableView* top = view->FixedPane(0);
    QTableView* left = view->FixedPane(1);
    QTableView* corner = view->FixedPane(2);
    ASSERT_TRUE(top && left && corner);
    EXPECT_EQ(view->FixedPane(3), nullptr);
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(corner->isVisible());
    EXPECT_EQ(top->height(), grid.RowHeight(1));
    EXPECT_EQ(left->width(), 80);
    EXPECT_EQ(corner->size(), QSize(80, grid.RowHeight(1)));

    // Scrolling the view moves each band along its own axis only.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    EXPECT_EQ(left->verticalScrollBar()->value(), view->verticalScrollBar()->value());
    EXPECT_EQ(top->horizontalScrollBar()->value(), view->horizontalScrollBar()->value());
    EXPECT_EQ(top->verticalScrollBar()->value(), 0);
    EXPECT_EQ(left->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(corner->indexAt(QPoint(5, 5)), At(1, 1));

    // A click on a band is a click of the grid.
    QStringList seen;
    grid.OnClick = [&](GridModel&, int c, int r) { seen << QStringLiteral("%1,%2").arg(c).arg(r); };
    const QRect cell = left->visualRect(At(1, 195));
    ASSERT_TRUE(left->viewport()->rect().contains(cell.center()));
    QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(seen, QStringList{"1,195"});

    // The bands follow the fixed part: a wider fixed column widens them,
    // no fixed rows hides the top band and the corner.
    grid.SetColWidth(1, 120);
    EXPECT_EQ(left->width(), 120);
    EXPECT_EQ(left->columnWidth(0), 120);
    grid.SetRowHidden(5, true);
    EXPECT_TRUE(left->isRowHidden(4));
    grid.SetFixedRows(0);
    EXPECT_FALSE(top->isVisible());
    EXPECT_FALSE(corner->isVisible());
    EXPECT_TRUE(left->isVisible());
    grid.SetFixedCols(0);
    EXPECT_FALSE(left->isVisible());
}

TEST_F(GridViewTest, ACurrentCellFarAwayLeavesTheBandsWhereTheViewIs)
{
    grid.SetSize(30, 200);
    grid.SetColWidth(1, 80);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTableView* top = view->FixedPane(0);
    QTableView* left = view->FixedPane(1);
    QTableView* corner = view->FixedPane(2);
    // The current cell set by the program, by a right click and by a left
    // click, each far from where the bands are: the top band keeps showing
    // the heading row, the left band the first column, in step with the view.
    grid.SetCurrent(25, 150);
    QCoreApplication::processEvents();
    const QRect cell = view->visualRect(At(3, 4));
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, cell.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();
    grid.SetCurrent(28, 190);
    QCoreApplication::processEvents();
    EXPECT_EQ(top->verticalScrollBar()->value(), 0);
    EXPECT_EQ(top->horizontalScrollBar()->value(), view->horizontalScrollBar()->value());
    EXPECT_EQ(left->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(left->verticalScrollBar()->value(), view->verticalScrollBar()->value());
    EXPECT_EQ(corner->verticalScrollBar()->value(), 0);
    EXPECT_EQ(corner->horizontalScrollBar()->value(), 0);
}

QStringList& Warnings()
{
    static QStringList seen;
    return seen;
}

TEST_F(GridViewTest, AnEditorClosesInItsOwnViewOnly)
{
    grid.SetSize(6, 6);
    grid.SetFixedCols(1);
    grid.SetFixedRows(1);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->edit(At(3, 3));
    QWidget* editor = view->indexWidget(At(3, 3));
    ASSERT_TRUE(editor);
    Warnings().clear();
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { Warnings() << text; });
    emit view->itemDelegate()->commitData(editor);
    emit view->itemDelegate()->closeEditor(editor);
    qInstallMessageHandler(old);
    EXPECT_TRUE(Warnings().isEmpty()) << Warnings().join('\n').toStdString();
    EXPECT_EQ(view->indexWidget(At(3, 3)), nullptr);
    // Each fixed pane has a delegate of its own.
    for (int p = 0; p < 3; ++p)
        EXPECT_NE(view->FixedPane(p)->itemDelegate(), view->itemDelegate()) << p;
}

} // namespace
} // namespace vz
