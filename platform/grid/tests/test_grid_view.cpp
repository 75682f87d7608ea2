// The Qt side of the grid on the offscreen platform: roles, edits, checks,
// editors of the control kinds, rows and columns, clicks and drags.
#include "platform/grid/grid_view.h"

#include "testsupport/painted_text.h"
#include "testsupport/test_util.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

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

// A column made by the block grids' rule (its widest text, a caption of
// the first row counting 15 px narrower, plus 22 px) shows its texts whole
// as painted: captions, values, headings of two lines, other fonts and
// alignments; a column narrower than its text shows it elided.
TEST_F(GridViewTest, TextsShowWholeInColumnsTheBlockGridRuleMakes)
{
    GridFont bold = grid.Font();
    bold.bold = true;
    const int16_t boldFont = grid.AddFont(bold);
    struct Case {
        const char* name;
        QString text;
        bool caption;   // counts 15 px narrower
        int lines;      // rows this tall
        bool bold;
        bool centered;
        int narrower;   // px taken off the rule's width
        bool whole;
    };
    const Case cases[] = {
        {"caption", QStringLiteral("Утилизация"), true, 1, false, false, 0, true},
        {"other caption", QStringLiteral("Коллекторы"), true, 1, false, false, 0, true},
        {"latin caption", QStringLiteral("Collectors"), true, 1, false, false, 0, true},
        {"value", QStringLiteral("12,5 °C"), false, 1, false, false, 0, true},
        {"two-line heading", QStringLiteral("Котельная\nЗона 1"), true, 2, false, false, 0, true},
        {"bold caption", QStringLiteral("Утилизация"), true, 1, true, false, 0, true},
        {"centred caption", QStringLiteral("Утилизация"), true, 1, false, true, 0, true},
        {"a caption five px narrower", QStringLiteral("Утилизация"), true, 1, false, false, 5, false},
        {"two lines in one line's row", QStringLiteral("Котельная\nЗона 1"), true, 1, false, false, 0, false},
        {"a value and unit wrapping past a one-line row", QStringLiteral("12,5 °C"), false, 1, false, false, 20,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.SetSize(3, 2);
        grid.SetFixedCols(1);
        grid.SetFixedRows(1);
        grid.SetRowCentered(2, c.centered);
        grid.SetRowHeight(2, grid.DefaultRowHeight() * c.lines);
        grid.SetText(2, 2, c.text);
        grid.SetCellFont(2, 2, c.bold ? boldFont : int16_t(-1));
        int widest = 0;
        for (const QString& line : c.text.split(QLatin1Char('\n')))
            widest = std::max(widest, grid.TextWidth(line, c.bold ? boldFont : -1));
        grid.SetColWidth(2, widest - (c.caption ? 15 : 0) + 22 - c.narrower);
        // What does not fit says so: it is never cut off unseen.
        const QString fault = testsupport::CellTextFault(*view, At(2, 2));
        if (c.whole)
            EXPECT_EQ(fault, QString());
        else
            EXPECT_TRUE(fault.startsWith(QLatin1String("elided"))) << fault.toStdString();
    }
}

// The view as painted on the screen draws each cell's text from 2 px after
// the cell's left edge (centred texts in the middle of that room), in the
// cell's colour or the selection's, on the lines it has or wraps to, in
// the scrolling part and in the fixed bands alike; a button cell keeps its
// button.
TEST_F(GridViewTest, CellTextsDrawFromTwoPixelsAfterTheLeftEdge)
{
    GridFont red = grid.Font();
    red.color = GridRgb(200, 0, 0);
    const int16_t redFont = grid.AddFont(red);
    struct Case {
        const char* name;
        int col;
        int row;
        QString text;
        std::function<void()> setup;
        QStringList lines; // as drawn, top to bottom
        bool centred;
        QColor pen;        // invalid: the palette's text colour
    };
    const QPalette palette = view->palette();
    const Case cases[] = {
        {"a value", 2, 2, QStringLiteral("12,5"), {}, {"12,5"}, false, {}},
        {"a value in a colour of its own", 3, 2, QStringLiteral("7"), [&] { grid.SetCellFont(3, 2, redFont); },
         {"7"}, false, QColor(200, 0, 0)},
        {"the selected cell", 3, 3, QStringLiteral("Зона 1"), [&] { grid.SetCurrent(3, 3); }, {"Зона 1"}, false,
         palette.color(QPalette::Active, QPalette::HighlightedText)},
        {"a centred text", 2, 3, QStringLiteral("Вкл"), [&] { grid.SetRowCentered(3, true); }, {"Вкл"}, true, {}},
        {"a caption of the left band", 1, 4, QStringLiteral("Давление"), {}, {"Давление"}, false, {}},
        {"a heading of the top band", 2, 1, QStringLiteral("Коллекторы"), {}, {"Коллекторы"}, false, {}},
        {"a button cell", 4, 4, QStringLiteral("25"), [&] { grid.SetCellControl(4, 4, GridControl::Button); },
         {"25"}, false, {}},
        {"two lines", 2, 5, QStringLiteral("Котельная\nЗона 1"),
         [&] { grid.SetRowHeight(5, 2 * grid.DefaultRowHeight()); }, {"Котельная", "Зона 1"}, false, {}},
        {"words wrapped where the row holds two lines", 3, 6, QStringLiteral("Котельная Зона"),
         [&] {
             grid.SetRowHeight(6, 2 * grid.DefaultRowHeight());
             grid.SetColWidth(3, grid.TextWidth(QStringLiteral("Котельная")) + 8);
         },
         {"Котельная", "Зона"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.SetSize(4, 6);
        for (int col = 1; col <= 4; ++col)
            grid.SetColWidth(col, 110);
        grid.SetText(c.col, c.row, c.text);
        if (c.setup)
            c.setup();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        testsupport::TextRecorder screen;
        view->render(&screen);
        // The bands paint over the view: the last of equal runs is the one seen.
        const QRect cell = view->CellRect(c.col, c.row);
        std::vector<testsupport::DrawnText> drawn;
        for (const testsupport::DrawnText& d : screen.Texts())
            if (cell.contains(d.box.center().toPoint()) && d.text != QLatin1String("...")) {
                std::erase_if(drawn, [&](const testsupport::DrawnText& e) { return e.box == d.box; });
                drawn.push_back(d);
            }
        std::sort(drawn.begin(), drawn.end(),
                  [](const auto& a, const auto& b) { return a.box.top() < b.box.top(); });
        QStringList lines;
        for (const testsupport::DrawnText& d : drawn)
            lines << d.text;
        EXPECT_EQ(lines, c.lines);
        const QRectF room = QRectF(cell.adjusted(2, 0, -2, -1));
        const QColor pen = c.pen.isValid() ? c.pen : palette.color(QPalette::Active, QPalette::Text);
        for (const testsupport::DrawnText& d : drawn) {
            if (c.centred)
                EXPECT_NEAR(d.box.center().x(), room.center().x(), 1.0) << d.text.toStdString();
            else
                EXPECT_EQ(d.box.left(), cell.left() + 2) << d.text.toStdString();
            EXPECT_LE(d.box.right(), room.right() + 1) << d.text.toStdString();
            EXPECT_EQ(d.pen, pen) << d.text.toStdString();
        }
        const QTableView& table = c.row <= grid.FixedRows() ? *view->FixedPane(0)
                                  : c.col <= grid.FixedCols() ? *view->FixedPane(1)
                                                              : *view;
        EXPECT_EQ(testsupport::CellTextFault(table, At(c.col, c.row)), QString());
        const bool button = std::any_of(screen.Texts().begin(), screen.Texts().end(), [&](const auto& d) {
            return d.text == QLatin1String("...") && GridDelegate::ButtonRect(cell).contains(d.box.center().toPoint());
        });
        EXPECT_EQ(button, grid.EffectiveControl(c.col, c.row) == GridControl::Button);
        grid.SetCurrent(1, 1);
        grid.SetCellControl(4, 4, GridControl::Default);
        grid.SetCellFont(3, 2, -1);
        grid.SetRowCentered(3, false);
    }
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

// Each kind of editor, opened in the view as a double-click opens it:
// it starts at the cell's value (the model's EditValue where it gives one,
// never the text with its unit read as a number), closed unchanged it
// sets nothing and reports no edit, and a new value reaches the model as
// a typed text.
TEST_F(GridViewTest, EditorsOpenAtTheValueAndChangeNothingClosedUnchanged)
{
    struct Case {
        const char* name;
        GridControl control;
        QString text;    // what the cell shows
        QVariant value;  // what EditValue gives (invalid: no EditValue)
        std::function<QVariant(QWidget*)> opened;        // what the editor shows
        QVariant expected;                               // ... which must be this
        std::function<void(QWidget*)> change;            // the operator's change
        QString typed;                                   // the text it gives the cell
    };
    const auto spinValue = [](QWidget* w) -> QVariant {
        auto* s = qobject_cast<QSpinBox*>(w);
        return s ? QVariant(s->value()) : QVariant();
    };
    const auto lineText = [](QWidget* w) -> QVariant {
        auto* e = qobject_cast<QLineEdit*>(w);
        return e ? QVariant(e->text()) : QVariant();
    };
    const auto dateOf = [](QWidget* w) -> QVariant {
        auto* d = qobject_cast<QDateTimeEdit*>(w);
        return d ? QVariant(d->date()) : QVariant();
    };
    const QDate june15(2026, 6, 15);
    const Case cases[] = {
        {"spin with a unit", GridControl::Spin, "6 %", 6, spinValue, 6,
         [](QWidget* w) { qobject_cast<QSpinBox*>(w)->setValue(7); }, "7"},
        {"spin out of its range", GridControl::Spin, "? 6 сек", 6, spinValue, 6,
         [](QWidget* w) { qobject_cast<QSpinBox*>(w)->setValue(-3); }, "-3"},
        {"spin of a plain number", GridControl::Spin, "41", {}, spinValue, 41,
         [](QWidget* w) { qobject_cast<QSpinBox*>(w)->stepBy(1); }, "42"},
        // No number to start from: the text is edited as it is.
        {"spin without a value", GridControl::Spin, "6 %", {}, lineText, QStringLiteral("6 %"),
         [](QWidget* w) { qobject_cast<QLineEdit*>(w)->setText("8 %"); }, "8 %"},
        {"date", GridControl::DateTime, "15.06.2026", QDateTime(june15, QTime()), dateOf, june15,
         [](QWidget* w) { qobject_cast<QDateTimeEdit*>(w)->setDate(QDate(2026, 6, 16)); }, "16.06.2026"},
        {"date without one", GridControl::DateTime, "~", QDateTime(), dateOf, QDate::currentDate(),
         [](QWidget* w) { qobject_cast<QDateTimeEdit*>(w)->setDate(QDate(2026, 1, 2)); }, "02.01.2026"},
        {"combo", GridControl::Combo, "вкл", {},
         [](QWidget* w) -> QVariant { auto* b = qobject_cast<QComboBox*>(w); return b ? QVariant(b->currentIndex()) : QVariant(); },
         1, [](QWidget* w) { qobject_cast<QComboBox*>(w)->setCurrentIndex(0); }, "выкл"},
        {"text", GridControl::None, QStringLiteral("6,5 °C \U0001F321"), {}, lineText,
         QStringLiteral("6,5 °C \U0001F321"), [](QWidget* w) { qobject_cast<QLineEdit*>(w)->setText("7 °C"); },
         "7 °C"},
    };
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.SetRowControl(2, c.control);
        grid.SetRowItems(2, {"выкл", "вкл"});
        GridDateTimeDef d;
        d.format = "dd.MM.yyyy";
        grid.SetRowDateTimeDef(2, d);
        grid.SetText(2, 2, c.text);
        grid.SetCellColor(2, 2, GridRgb(1, 2, 3));
        int asked = 0;
        grid.EditValue = [&](const GridModel&, int, int) {
            ++asked;
            return c.value;
        };
        QStringList edits;
        grid.OnEdited = [&](GridModel& g, int col, int row) {
            edits << QStringLiteral("%1,%2=%3").arg(col).arg(row).arg(g.Text(col, row));
        };
        QSignalSpy changed(&grid, &GridModel::changed);

        const auto open = [&]() -> QWidget* {
            view->setCurrentIndex(At(2, 2));
            view->edit(At(2, 2));
            return view->indexWidget(At(2, 2));
        };
        const auto close = [&](QWidget* editor) {
            emit view->itemDelegate()->commitData(editor);
            emit view->itemDelegate()->closeEditor(editor);
        };
        QWidget* editor = open();
        ASSERT_TRUE(editor);
        EXPECT_EQ(c.opened(editor), c.expected) << "the editor opened elsewhere than at the cell's value";
        if (c.value.isValid()) {
            EXPECT_GT(asked, 0);
        }
        close(editor);
        EXPECT_EQ(grid.Text(2, 2), c.text);
        EXPECT_EQ(grid.Cell(2, 2).color, GridRgb(1, 2, 3));
        EXPECT_TRUE(edits.isEmpty()) << edits.join(' ').toStdString();
        EXPECT_EQ(changed.count(), 0) << "the cell changed when nothing was";

        // A redraw while the operator types keeps what he typed.
        editor = open();
        ASSERT_TRUE(editor);
        c.change(editor);
        emit view->TableModel().dataChanged(At(2, 2), At(2, 2));
        close(editor);
        EXPECT_EQ(edits, QStringList{QStringLiteral("2,2=") + c.typed});
        EXPECT_EQ(grid.Text(2, 2), c.typed);
        grid.EditValue = nullptr;
        grid.OnEdited = nullptr;
    }
}

// A read redraws the cell under an open editor. An untouched editor moves to
// the cell's new value and, closed, changes nothing; one the operator typed
// in keeps his value and counts from the new one, so a value typed back to
// the one it opened at is an edit and reaches the cell.
TEST_F(GridViewTest, AnEditorsOpenedAtValueFollowsTheCellRedrawnUnderIt)
{
    struct Case {
        const char* name;
        GridControl control;
        QString opened, redrawn; // what the cell shows, before and after the read
        QVariant value, redrawnValue; // EditValue's of the two (invalid: none)
        std::function<QVariant(QWidget*)> shows;
        std::function<void(QWidget*, const QString&)> type;
    };
    const auto spinShows = [](QWidget* w) -> QVariant { return qobject_cast<QSpinBox*>(w)->value(); };
    const auto spinType = [](QWidget* w, const QString& t) {
        qobject_cast<QSpinBox*>(w)->setValue(t.section(' ', 0, 0).toInt());
    };
    const auto listShows = [](QWidget* w) -> QVariant { return qobject_cast<QComboBox*>(w)->currentText(); };
    const auto listType = [](QWidget* w, const QString& t) {
        auto* b = qobject_cast<QComboBox*>(w);
        b->setCurrentIndex(b->findText(t));
    };
    const auto textShows = [](QWidget* w) -> QVariant { return qobject_cast<QLineEdit*>(w)->text(); };
    const auto textType = [](QWidget* w, const QString& t) { qobject_cast<QLineEdit*>(w)->setText(t); };
    const Case cases[] = {
        {"spin", GridControl::Spin, "77 %", "76 %", 77, 76, spinShows, spinType},
        {"list", GridControl::Combo, "вкл", "выкл", {}, {}, listShows, listType},
        {"text", GridControl::None, "Теплица 1", "Теплица 2", {}, {}, textShows, textType},
    };
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.SetRowControl(2, c.control);
        grid.SetRowItems(2, {"выкл", "вкл", "авто"});
        QVariant value;
        grid.EditValue = [&](const GridModel&, int, int) { return value; };
        QStringList edits;
        grid.OnEdited = [&](GridModel& g, int col, int row) {
            edits << QStringLiteral("%1,%2=%3").arg(col).arg(row).arg(g.Text(col, row));
        };
        const auto open = [&]() -> QWidget* {
            grid.SetText(2, 2, c.opened);
            value = c.value;
            edits.clear();
            view->setCurrentIndex(At(2, 2));
            view->edit(At(2, 2));
            return view->indexWidget(At(2, 2));
        };
        const auto redraw = [&] {
            value = c.redrawnValue;
            grid.SetText(2, 2, c.redrawn);
        };
        const auto close = [&](QWidget* editor) {
            emit view->itemDelegate()->commitData(editor);
            emit view->itemDelegate()->closeEditor(editor);
        };

        QWidget* editor = open();
        ASSERT_TRUE(editor);
        redraw();
        ASSERT_EQ(view->indexWidget(At(2, 2)), editor) << "the redraw closed the editor";
        EXPECT_EQ(c.shows(editor), c.redrawnValue.isValid() ? c.redrawnValue : QVariant(c.redrawn))
            << "an untouched editor stayed at the old value";
        close(editor);
        EXPECT_TRUE(edits.isEmpty()) << edits.join(' ').toStdString();
        EXPECT_EQ(grid.Text(2, 2), c.redrawn);

        // Typed, redrawn, typed back to where it opened: that value goes.
        editor = open();
        ASSERT_TRUE(editor);
        c.type(editor, c.control == GridControl::Combo ? QStringLiteral("авто") : QStringLiteral("78 %"));
        redraw();
        c.type(editor, c.opened);
        close(editor);
        const QString typedBack = c.control == GridControl::Spin ? QStringLiteral("77") : c.opened;
        EXPECT_EQ(edits, QStringList{QStringLiteral("2,2=") + typedBack});
        EXPECT_EQ(grid.Text(2, 2), typedBack);

        // Typed the new value, redrawn once more: what he typed still goes.
        editor = open();
        ASSERT_TRUE(editor);
        c.type(editor, c.redrawn);
        redraw();
        value = c.value;
        grid.SetText(2, 2, c.opened);
        close(editor);
        const QString typedNew = c.control == GridControl::Spin ? QStringLiteral("76") : c.redrawn;
        EXPECT_EQ(edits, QStringList{QStringLiteral("2,2=") + typedNew});
        grid.EditValue = nullptr;
        grid.OnEdited = nullptr;
    }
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


// Rows added at the end and taken out after the heading reach the view as
// rows of their own, not as a new layout: the view then shows what a view
// laid out afresh shows (rows, heights, hidden rows, place), and keeps the
// operator's selection and current cell on the rows they were on.
TEST(GridViewRows, AddedAndRemovedRowsShowAsAFreshLayoutWould)
{
    enum class Place { End, Middle, Top };
    struct Case {
        const char* name;
        Place place;    // where the operator looks before the change
        bool following; // the owner scrolls to the end after the change
        int selected;   // row selected before the change (0 = none)
        int removed;    // rows taken out after the heading
        int added;      // rows added at the end
    };
    const Case cases[] = {
        {"following the end, one row", Place::End, true, 0, 0, 1},
        {"following the end, rows go and come", Place::End, true, 0, 5, 7},
        {"scrolled up, rows added", Place::Middle, false, 0, 0, 9},
        {"scrolled up, rows go and come", Place::Middle, false, 0, 6, 3},
        {"at the top with a selection, rows added", Place::Top, false, 4, 0, 4},
        {"selection below the rows that go", Place::Middle, false, 30, 8, 2},
        {"selection among the rows that go", Place::Top, false, 3, 4, 2},
        {"following with a selection", Place::End, true, 40, 3, 3},
    };
    constexpr int kRows = 61; // heading and 60 lines
    auto textOf = [](int serial) { return QStringLiteral("line %1").arg(serial); };
    // Line `serial` of the journal-like table: every fifth hidden, every
    // seventh taller.
    auto fill = [&](GridModel& g, int row, int serial) {
        g.SetText(1, row, QString::number(serial));
        g.SetText(2, row, textOf(serial));
        g.SetRowHidden(row, serial % 5 == 0);
        if (serial % 7 == 0)
            g.SetRowHeight(row, 33);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `live` takes the change row by row; `fresh` the same change with
        // a new layout of the whole table.
        GridModel live;
        GridModel fresh;
        std::unique_ptr<GridView> views[2];
        GridModel* grids[2] = {&live, &fresh};
        for (int k = 0; k < 2; ++k) {
            GridModel& g = *grids[k];
            g.SetSize(2, kRows);
            g.SetFixedRows(1);
            g.SetReadOnly(true);
            g.SetText(1, 1, "when");
            g.SetText(2, 1, "what");
            for (int r = 2; r <= kRows; ++r)
                fill(g, r, r - 1);
            views[k] = std::make_unique<GridView>(g);
            views[k]->resize(300, 240);
            views[k]->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(views[k].get()));
            QScrollBar* bar = views[k]->verticalScrollBar();
            bar->setValue(c.place == Place::End      ? bar->maximum()
                          : c.place == Place::Middle ? bar->maximum() / 2
                                                     : 0);
        }
        GridView& view = *views[0];
        if (c.selected > 0)
            for (auto& v : views)
                v->setCurrentIndex(v->TableModel().index(c.selected, 1));
        QSignalSpy resets(&view.TableModel(), &QAbstractItemModel::modelReset);

        for (int k = 0; k < 2; ++k) {
            GridModel& g = *grids[k];
            GridUpdate batch(g);
            g.RemoveRows(2, c.removed);
            const int kept = g.RowCount();
            g.SetRowCount(kept + c.added);
            for (int i = 1; i <= c.added; ++i)
                fill(g, kept + i, kRows - 1 + i);
            if (k == 1) { // a change of the fixed part lays everything out again
                g.SetFixedRows(0);
                g.SetFixedRows(1);
            }
        }
        for (auto& v : views) {
            if (c.following)
                v->scrollToBottom();
            QApplication::processEvents();
        }
        EXPECT_EQ(resets.count(), 0);

        ASSERT_EQ(view.TableModel().rowCount(), live.RowCount());
        ASSERT_EQ(views[1]->TableModel().rowCount(), fresh.RowCount());
        ASSERT_EQ(live.RowCount(), fresh.RowCount());
        for (int r = 0; r < live.RowCount(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(view.TableModel().index(r, 1).data().toString(),
                      views[1]->TableModel().index(r, 1).data().toString());
            EXPECT_EQ(view.isRowHidden(r), views[1]->isRowHidden(r));
            EXPECT_EQ(view.rowHeight(r), views[1]->rowHeight(r));
            EXPECT_EQ(view.FixedPane(0)->isRowHidden(r), views[1]->FixedPane(0)->isRowHidden(r));
            EXPECT_EQ(view.FixedPane(0)->rowHeight(r), views[1]->FixedPane(0)->rowHeight(r));
        }
        EXPECT_EQ(view.verticalScrollBar()->maximum(), views[1]->verticalScrollBar()->maximum());
        EXPECT_EQ(view.verticalScrollBar()->value(), views[1]->verticalScrollBar()->value());
        if (c.following) {
            EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        }
        EXPECT_EQ(view.FixedPane(0)->height(), views[1]->FixedPane(0)->height());
        // The heading's pane lies where the fresh layout puts it, stacked
        // as it stacks it among the table's parts.
        EXPECT_EQ(view.FixedPane(0)->geometry(), views[1]->FixedPane(0)->geometry());
        EXPECT_TRUE(view.FixedPane(0)->isVisible());
        const auto stacking = [](const GridView& v) {
            QStringList order;
            for (QObject* child : v.children())
                if (child->isWidgetType() && static_cast<QWidget*>(child)->isVisible())
                    order << (child == v.FixedPane(0)    ? QStringLiteral("heading pane")
                              : child == v.viewport() ? QStringLiteral("viewport")
                                                      : QString::fromLatin1(child->metaObject()->className()));
            return order;
        };
        EXPECT_EQ(stacking(view), stacking(*views[1]));
        EXPECT_TRUE(stacking(view).indexOf(QStringLiteral("heading pane")) > stacking(view).indexOf(QStringLiteral("viewport")));

        // The selection stays on its line; a line that went leaves the
        // current cell on the first shown line after it. The grid's
        // current cell is the view's.
        if (c.selected > 0) {
            int serial = c.selected; // rows 2.. hold lines 1..
            const bool gone = serial <= c.removed;
            if (gone)
                for (serial = c.removed + 1; serial % 5 == 0; ++serial) {
                }
            const QModelIndex current = view.currentIndex();
            ASSERT_TRUE(current.isValid());
            EXPECT_EQ(current.data().toString(), textOf(serial));
            if (!gone) {
                EXPECT_TRUE(view.selectionModel()->isSelected(current));
            }
            EXPECT_EQ(live.CurrentRow(), current.row() + 1);
            EXPECT_EQ(live.CurrentCol(), current.column() + 1);
        }
    }
}

// Rows added one by one come at the grid's row height, so the view resizes
// only the rows that have one of their own; the bands show the rows as the
// view shows them, and a band the grid has none of takes no rows until the
// grid gets its fixed part.
TEST(GridViewRows, RowsComeAtTheGridsHeightAndBandsShowWhatTheViewShows)
{
    GridModel g;
    g.SetSize(2, 1);
    g.SetFixedRows(1);
    g.SetText(1, 1, "when");
    g.SetText(2, 1, "what");
    GridView view(g);
    view.resize(300, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy resized(view.verticalHeader(), &QHeaderView::sectionResized);
    std::set<int> taller; // 0-based rows shown at a height of their own
    for (int serial = 1; serial <= 40; ++serial) {
        GridUpdate batch(g);
        const int row = g.RowCount() + 1;
        g.SetRowCount(row);
        g.SetText(1, row, QString::number(serial));
        g.SetText(2, row, QStringLiteral("line %1").arg(serial));
        g.SetRowHidden(row, serial % 5 == 0);
        if (serial % 7 == 0) {
            g.SetRowHeight(row, 33);
            if (!g.RowHidden(row))
                taller.insert(row - 1);
        }
    }
    QApplication::processEvents();
    // Rows shown at the grid's height were never resized (a hidden row is
    // one resized to nothing).
    std::set<int> grown;
    for (const QList<QVariant>& args : resized)
        if (args.at(2).toInt() > 0)
            grown.insert(args.at(0).toInt());
    EXPECT_EQ(grown, taller);
    QTableView* top = view.FixedPane(0);
    QTableView* left = view.FixedPane(1);
    QTableView* corner = view.FixedPane(2);
    EXPECT_TRUE(top->isVisible());
    EXPECT_FALSE(left->isVisible());
    EXPECT_EQ(left->verticalHeader()->count(), 0);
    EXPECT_EQ(corner->verticalHeader()->count(), 0);

    // A new row height of the grid, then a fixed column: every band shows
    // each row as the view does, and the view's current cell.
    g.SetDefaultRowHeight(26);
    g.SetColWidth(1, 70);
    g.SetFixedCols(1);
    view.setCurrentIndex(view.TableModel().index(12, 1));
    QApplication::processEvents();
    ASSERT_TRUE(left->isVisible());
    ASSERT_TRUE(corner->isVisible());
    ASSERT_EQ(view.TableModel().rowCount(), g.RowCount());
    for (QTableView* band : {top, left, corner}) {
        ASSERT_EQ(band->verticalHeader()->count(), g.RowCount());
        EXPECT_EQ(band->currentIndex(), view.currentIndex());
        EXPECT_EQ(band->columnWidth(0), view.columnWidth(0));
    }
    for (int r = 1; r <= g.RowCount(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(view.isRowHidden(r - 1), g.RowHidden(r));
        if (!g.RowHidden(r)) {
            EXPECT_EQ(view.rowHeight(r - 1), g.RowHeight(r));
        }
        for (QTableView* band : {top, left, corner}) {
            EXPECT_EQ(band->rowHeight(r - 1), view.rowHeight(r - 1));
            EXPECT_EQ(band->isRowHidden(r - 1), view.isRowHidden(r - 1));
        }
    }
    EXPECT_EQ(view.rowHeight(2), 26);
    EXPECT_EQ(left->width(), 70);
    EXPECT_EQ(corner->size(), QSize(70, 26));
}

} // namespace
} // namespace vz
