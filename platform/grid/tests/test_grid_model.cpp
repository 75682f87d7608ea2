// The grid model: size changes, batch announcements, what a cell comes to,
// side tables, object references and cell references for drag and drop.
#include "platform/grid/grid_model.h"

#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vz {
namespace {

// Sizes and cells are given column first and counted from 1. Each kind of data is put on cell
// (3,3) or row 3, so the test can tell what goes with a lost column from what goes with a lost
// row.
TEST(GridModelSize, ResizeKeepsCellsThatStayAndDropsTheRest)
{
    GridModel g;
    g.SetSize(3, 3);
    g.SetText(1, 1, "a");
    g.SetText(3, 3, "c");
    g.SetText(2, 2, "b");
    // Only the address of this variable matters: the model must hand back the same pointer.
    int anchor = 0;
    g.SetCellObject(3, 3, &anchor);
    g.SetCellItems(3, 3, {"x"});
    g.SetRowObject(3, &anchor);

    // One axis shrinks while the other grows: cell (3,3) loses its column, although row 3 itself
    // stays.
    g.SetSize(2, 4);
    EXPECT_EQ(g.ColCount(), 2);
    EXPECT_EQ(g.RowCount(), 4);
    EXPECT_EQ(g.Text(1, 1), "a");
    EXPECT_EQ(g.Text(2, 2), "b");
    EXPECT_EQ(g.Text(2, 4), "");
    EXPECT_EQ(g.CellObject(3, 3), nullptr);
    // The map itself is checked, because (3,3) now lies outside the grid and a lookup there could
    // not reveal a leftover entry.
    EXPECT_TRUE(g.CellItemsMap().isEmpty());
    EXPECT_EQ(g.RowObject(3), &anchor); // row 3 is still there

    g.SetSize(3, 3);
    EXPECT_EQ(g.Text(3, 3), ""); // a cell that went away comes back empty
    // Only now does row 3 go, and its object must go with it.
    g.SetRowCount(2);
    EXPECT_EQ(g.RowObject(3), nullptr);
}

TEST(GridModelSize, LimitsAndOutsideAccess)
{
    GridModel g;
    // Negative counts are cut to zero instead of being refused.
    g.SetSize(-5, -1);
    EXPECT_EQ(g.ColCount(), 0);
    EXPECT_EQ(g.RowCount(), 0);
    g.SetSize(kGridMaxCols + 10, 10);
    EXPECT_EQ(g.ColCount(), kGridMaxCols);
    g.SetSize(kGridMaxCols, kGridMaxRows);
    // The product is taken in 64 bits so that it cannot overflow. The total number of cells has
    // its own limit, which must hold even when both counts are asked for at their maximum.
    EXPECT_LE(qint64(g.ColCount()) * g.RowCount(), kGridMaxCells);

    g.SetSize(2, 2);
    // Index 0 is as much outside as 3 in a grid of two columns; such writes are dropped and never
    // make the grid grow.
    g.SetText(0, 1, "x");
    g.SetText(3, 1, "x");
    g.SetText(1, 3, "x");
    EXPECT_EQ(g.Text(0, 1), "");
    EXPECT_EQ(g.Text(5, 5), "");
    // A column outside reads as one with size -1, while ColWidth below answers with the default
    // width.
    EXPECT_EQ(g.Col(7).size, -1);
    g.SetColWidth(9, 100); // outside: nothing
    EXPECT_EQ(g.ColWidth(9), g.DefaultColWidth());
}

TEST(GridModelSize, FixedPartFollowsTheSize)
{
    GridModel g;
    g.SetSize(4, 4);
    g.SetFixedCols(2);
    // Nine fixed rows asked of a grid of four are cut to four.
    g.SetFixedRows(9);
    EXPECT_EQ(g.FixedCols(), 2);
    EXPECT_EQ(g.FixedRows(), 4);
    // The fixed part can never exceed the grid, so 2 fixed columns become 1 and 4 fixed rows
    // become 3.
    g.SetSize(1, 3);
    EXPECT_EQ(g.FixedCols(), 1);
    EXPECT_EQ(g.FixedRows(), 3);
}

TEST(GridModelChanges, BatchAnnouncesOnceAndOutsideEveryChangeAtOnce)
{
    GridModel g;
    g.SetSize(30, 300);
    QSignalSpy spy(&g, &GridModel::changed);

    {
        GridUpdate batch(g);
        // Updates nest: the end of this inner one must not announce anything, only the end of the
        // outer one does.
        GridUpdate nested(g);
        for (int r = 1; r <= 300; ++r)
            for (int c = 1; c <= 30; ++c)
                g.SetText(c, r, QString::number(r * c));
        // A change of another kind, so that the one announcement has to carry both flags.
        g.SetRowHidden(5, true);
        EXPECT_EQ(spy.count(), 0);
    }
    ASSERT_EQ(spy.count(), 1);
    const int what = spy[0][0].toInt();
    EXPECT_EQ(what, kGridCellsChanged | kGridLinesChanged);
    // The rectangle is in cell units, left column, top row, width and height: columns 1 to 30 and
    // rows 1 to 300.
    EXPECT_EQ(spy[0][1].toRect(), QRect(1, 1, 30, 300));

    spy.clear();
    g.SetText(4, 7, "new");
    g.SetCellColor(4, 8, 0x123456);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][1].toRect(), QRect(4, 7, 1, 1));

    // Nothing changes, nothing is announced.
    spy.clear();
    g.SetText(4, 7, "new");
    g.SetCellColor(4, 8, 0x123456);
    g.SetRowHidden(5, true);
    {
        GridUpdate batch(g);
        g.SetText(4, 7, "new");
    }
    EXPECT_EQ(spy.count(), 0);

    g.SetSize(31, 300);
    ASSERT_EQ(spy.count(), 1);
    // Only this bit is tested, so the announcement may carry other flags as well.
    EXPECT_TRUE(spy[0][0].toInt() & kGridStructureChanged);
}

TEST(GridModelCells, ColourFontReadOnlyAndControlPrecedence)
{
    GridModel g;
    g.SetSize(3, 3);
    g.SetFixedCols(1);
    g.SetFixedRows(1);
    g.SetColor(0x111111);
    g.SetFixedColor(0x222222);

    // Cell (2,2) is given a colour one level at a time: the grid's, then the column's, the row's
    // and its own, each winning over those before it.
    EXPECT_EQ(g.EffectiveColor(2, 2), 0x111111);
    EXPECT_EQ(g.EffectiveColor(1, 2), 0x222222);
    g.SetColColor(2, 0x333333);
    EXPECT_EQ(g.EffectiveColor(2, 2), 0x333333);
    g.SetRowColor(2, 0x444444);
    EXPECT_EQ(g.EffectiveColor(2, 2), 0x444444);
    g.SetCellColor(2, 2, 0x555555);
    EXPECT_EQ(g.EffectiveColor(2, 2), 0x555555);
    // kGridKeepColor takes the cell's own colour away, and the row's shows again.
    g.SetCellColor(2, 2, kGridKeepColor);
    EXPECT_EQ(g.EffectiveColor(2, 2), 0x444444);

    GridFont grey = g.Font();
    grey.color = GridRgb(90, 90, 90);
    GridFont bold = g.Font();
    bold.bold = true;
    const int16_t greyIx = g.AddFont(grey);
    const int16_t boldIx = g.AddFont(bold);
    EXPECT_EQ(g.AddFont(grey), greyIx); // equal fonts share an entry
    // The grid's own font is not counted among the added ones.
    EXPECT_EQ(g.FontCount(), 2);
    EXPECT_EQ(g.EffectiveFont(2, 3), g.Font());
    g.SetRowFont(3, boldIx);
    EXPECT_TRUE(g.EffectiveFont(2, 3).bold);
    // A cell's font replaces the row's as a whole. The two are not merged, so the bold of row 3 is
    // lost here.
    g.SetCellFont(2, 3, greyIx);
    EXPECT_EQ(g.EffectiveFont(2, 3).color, GridRgb(90, 90, 90));
    EXPECT_FALSE(g.EffectiveFont(2, 3).bold);
    // An index that no font has falls back to the grid's font.
    EXPECT_EQ(g.FontAt(99), g.Font());

    EXPECT_TRUE(g.EffectiveReadOnly(1, 2));  // fixed column
    EXPECT_TRUE(g.EffectiveReadOnly(2, 1));  // fixed row
    EXPECT_FALSE(g.EffectiveReadOnly(2, 2));
    g.SetRowReadOnly(2, true);
    EXPECT_TRUE(g.EffectiveReadOnly(2, 2));
    // Editable on a cell is a setting of its own that beats the read-only row.
    g.SetCellReadOnly(2, 2, GridReadOnly::Editable);
    EXPECT_FALSE(g.EffectiveReadOnly(2, 2));
    g.SetCellReadOnly(3, 3, GridReadOnly::ReadOnly);
    EXPECT_TRUE(g.EffectiveReadOnly(3, 3));
    g.SetReadOnly(true);
    EXPECT_TRUE(g.EffectiveReadOnly(2, 3));

    EXPECT_EQ(g.EffectiveControl(2, 2), GridControl::None);
    g.SetColControl(2, GridControl::Spin);
    EXPECT_EQ(g.EffectiveControl(2, 2), GridControl::Spin);
    g.SetRowControl(2, GridControl::Button);
    EXPECT_EQ(g.EffectiveControl(2, 2), GridControl::Button);
    // None is a choice, "no control here", and hides the row's button. Default, set below, is the
    // lack of a choice and lets the button through.
    g.SetCellControl(2, 2, GridControl::None);
    EXPECT_EQ(g.EffectiveControl(2, 2), GridControl::None);
    g.SetCellControl(2, 2, GridControl::Default);
    EXPECT_EQ(g.EffectiveControl(2, 2), GridControl::Button);
}

TEST(GridModelCells, ComboItemsCheckAndDateTime)
{
    GridModel g;
    g.SetSize(3, 3);
    g.SetColItems(2, {"c1"});
    g.SetRowItems(2, {"r1", "r2"});
    g.SetCellItems(2, 2, {"own"});
    // The lists are not joined: the cell's own list wins over the row's, and the row's over the
    // column's.
    EXPECT_EQ(g.ComboItems(2, 2), QStringList{"own"});
    EXPECT_EQ(g.ComboItems(3, 2), (QStringList{"r1", "r2"}));
    EXPECT_EQ(g.ComboItems(2, 3), QStringList{"c1"});
    EXPECT_TRUE(g.ComboItems(3, 3).isEmpty());
    // Setting an empty list removes the cell's own one, so the row's list applies again instead of
    // an empty combo.
    g.SetCellItems(2, 2, {});
    EXPECT_EQ(g.ComboItems(2, 2), (QStringList{"r1", "r2"}));

    g.SetText(1, 1, "1");
    g.SetText(1, 2, "0");
    EXPECT_TRUE(g.Checked(1, 1));
    EXPECT_FALSE(g.Checked(1, 2));

    GridDateTimeDef d;
    d.caption = "Дата";
    g.SetRowDateTimeDef(3, d);
    EXPECT_EQ(g.DateTimeDef(3).caption, "Дата");
    // Row 2 has no definition, so a default one is returned, with its minimum date filled in.
    EXPECT_EQ(g.DateTimeDef(2).minDate, "1900-01-01");
}

TEST(GridModelCells, ClearEmptiesCellsAndLinesButKeepsTheSize)
{
    GridModel g;
    g.SetSize(2, 2);
    g.SetText(2, 2, "x");
    g.SetRowHidden(2, true);
    g.SetColWidth(1, 99);
    int anchor = 0;
    g.SetCellObject(1, 1, &anchor);
    // Besides texts, Clear drops hidden flags, column widths and cell objects; only the size is
    // checked to survive.
    g.Clear();
    EXPECT_EQ(g.ColCount(), 2);
    EXPECT_EQ(g.Text(2, 2), "");
    EXPECT_FALSE(g.RowHidden(2));
    EXPECT_EQ(g.ColWidth(1), g.DefaultColWidth());
    EXPECT_EQ(g.CellObject(1, 1), nullptr);
}

TEST(GridModelEvents, HandlersCurrentCellAndEdits)
{
    GridModel g;
    g.SetSize(3, 3);
    QStringList seen;
    g.OnClick = [&](GridModel&, int c, int r) { seen << QStringLiteral("click %1,%2").arg(c).arg(r); };
    // The handler reads the text back from the model, so "edit 42" shows that the new text is
    // stored before the handler is called.
    g.OnEdited = [&](GridModel& m, int c, int r) { seen << "edit " + m.Text(c, r); };
    g.OnButton = [&](GridModel&, int c, int r) { seen << QStringLiteral("button %1,%2").arg(c).arg(r); };
    g.Click(2, 3);
    g.EditText(2, 2, "42");
    g.EditText(9, 9, "outside"); // nothing
    g.PressButton(3, 1);
    g.DoubleClick(1, 1); // no handler: nothing
    EXPECT_EQ(seen, (QStringList{"click 2,3", "edit 42", "button 3,1"}));

    // A handler that replaces itself while it runs.
    int runs = 0;
    g.OnClick = [&](GridModel& m, int, int) {
        ++runs;
        // This empties the very slot the model is calling through, so the call must not depend on
        // OnClick staying unchanged. The second click finds no handler, and the count stays at 1.
        m.OnClick = nullptr;
    };
    g.Click(1, 1);
    g.Click(1, 1);
    EXPECT_EQ(runs, 1);

    QSignalSpy cur(&g, &GridModel::currentChanged);
    g.SetCurrent(2, 2);
    g.SetCurrent(2, 2);
    // The position is cut to the grid: column 10 becomes 3 and row -4 becomes 1. That is a real
    // move from (2,2), while the repeated call above announced nothing, hence two signals.
    g.SetCurrent(10, -4);
    EXPECT_EQ(cur.count(), 2);
    EXPECT_EQ(g.CurrentCol(), 3);
    EXPECT_EQ(g.CurrentRow(), 1);
}

TEST(GridModelWidths, MeasureIsPluggableAndDefaultsToTheScreenFont)
{
    GridModel g;
    EXPECT_GT(g.TextWidth("wide text here"), g.TextWidth("w"));
    GridFont big = g.Font();
    big.size = 30;
    const int16_t bigIx = g.AddFont(big);
    EXPECT_GT(g.TextWidth("text", bigIx), g.TextWidth("text"));
    // With a measure of fixed steps the widths are exact: three characters give 30, or 60 in bold.
    g.SetTextMeasure([](const QString& t, const GridFont& f) { return int(t.size()) * (f.bold ? 20 : 10); });
    EXPECT_EQ(g.TextWidth("abc"), 30);
    GridFont bold = g.Font();
    bold.bold = true;
    EXPECT_EQ(g.TextWidth("abc", g.AddFont(bold)), 60);
}

// A width measured once is the text's in that font only: the same text
// in another font, or after the grid's own font changed, is measured anew.
TEST(GridModelWidths, AWidthMeasuredIsTheTextsInItsFontOnly)
{
    GridModel g;
    const int small = g.TextWidth("text");
    ASSERT_GT(small, 0);
    GridFont big = g.Font();
    big.size = g.Font().size * 3;
    const int16_t bigIx = g.AddFont(big);
    EXPECT_GT(g.TextWidth("text", bigIx), small);
    EXPECT_EQ(g.TextWidth("text"), small) << "the grid's font keeps its own width";
    g.SetFont(big);
    EXPECT_GT(g.TextWidth("text"), small) << "the grid's new font";
    // The same font is now both the grid's own and an added entry, so both ways of asking must
    // agree.
    EXPECT_EQ(g.TextWidth("text"), g.TextWidth("text", bigIx));
}

TEST(GridCellMime, RoundTripAndDeadGrid)
{
    auto g = std::make_unique<GridModel>();
    g->SetSize(3, 3);
    g->SetText(2, 3, "cell");
    // The caller owns the returned object. It carries the cell's text and a reference to the cell,
    // which is looked up anew each time it is read.
    std::unique_ptr<QMimeData> mime(MakeGridCellMime(*g, 2, 3));
    EXPECT_EQ(mime->text(), "cell");
    auto ref = GridCellFromMime(mime.get());
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->grid, g.get());
    EXPECT_EQ(ref->col, 2);
    EXPECT_EQ(ref->row, 3);

    g->SetSize(1, 1); // the cell is gone
    EXPECT_FALSE(GridCellFromMime(mime.get()));
    // The cell exists again, so the failure after the reset can only come from the missing grid.
    g->SetSize(3, 3);
    g.reset(); // the grid is gone
    EXPECT_FALSE(GridCellFromMime(mime.get()));

    QMimeData junk;
    EXPECT_FALSE(GridCellFromMime(&junk));
    junk.setData(kGridCellMimeType, "nonsense");
    EXPECT_FALSE(GridCellFromMime(&junk));
    EXPECT_FALSE(GridCellFromMime(nullptr));
}

TEST(GridCellMime, IdsAreNotReused)
{
    quint64 first = 0;
    {
        // This grid dies at the end of the block, before the next is made. The next may even get
        // the same address, so an id has to be more than that.
        GridModel a;
        first = a.Id();
    }
    GridModel b;
    EXPECT_NE(b.Id(), first);
    EXPECT_EQ(GridModel::FromId(first), nullptr);
    EXPECT_EQ(GridModel::FromId(b.Id()), &b);
}


// Rows added at the end and rows taken out after the fixed part are told
// as such, with the cells changed beside them; anything else that moves
// rows the views know is a new layout.
TEST(GridModelChanges, RowsAddedAndRemovedAreToldAsRows)
{
    // One change made to a fresh grid of 2 columns and 10 rows, the first row fixed, with the
    // announcement it must lead to.
    struct Case {
        const char* name;
        bool batch;
        std::function<void(GridModel&)> change;
        int what; // of the one announcement
        // First removed row, removed count, first added row, added count. It is compared only when
        // `what` has kGridRowsChanged.
        GridRowChange rows;
        int rowCount;
    };
    const Case cases[] = {
        {"two rows added", false, [](GridModel& g) { g.SetRowCount(12); }, kGridRowsChanged,
         {0, 0, 11, 2}, 12},
        {"a row added, filled and hidden", true,
         [](GridModel& g) {
             // Row 11 is new, so its hidden flag and height count as part of the added row and
             // raise no line flag; its text still raises the cell flag.
             g.SetRowCount(11);
             g.SetText(2, 11, "new");
             g.SetRowHidden(11, true);
             g.SetRowHeight(11, 40);
         },
         kGridRowsChanged | kGridCellsChanged, {0, 0, 11, 1}, 11},
        {"a row of those kept hidden beside", true,
         [](GridModel& g) {
             g.SetRowCount(11);
             // Row 4 was there before, so hiding it has to be told separately, by the line flag.
             g.SetRowHidden(4, true);
         },
         kGridRowsChanged | kGridLinesChanged, {0, 0, 11, 1}, 11},
        {"rows taken out after the heading", false, [](GridModel& g) { g.RemoveRows(2, 3); },
         kGridRowsChanged, {2, 3, 8, 0}, 7},
        {"rows taken out, then added", true,
         [](GridModel& g) {
             // Ten rows less two leave eight, so the three added ones start at row 9.
             g.RemoveRows(2, 2);
             g.SetRowCount(g.RowCount() + 3);
         },
         kGridRowsChanged, {2, 2, 9, 3}, 11},
        {"rows added, then others taken out", true,
         [](GridModel& g) {
             g.SetRowCount(13);
             // Removing rows 2 to 5 moves the added rows from 11..13 to 7..9; the announcement
             // gives their final place.
             g.RemoveRows(2, 4);
         },
         kGridRowsChanged, {2, 4, 7, 3}, 9},
        {"two gaps that join", true,
         [](GridModel& g) {
             // Counted in the rows as they were, this takes 4 and 5, the next call 6 and the last
             // 2 and 3: one gap of five from row 2. With nothing added, the first added row is
             // still given, as 6, one past the end.
             g.RemoveRows(4, 2);
             g.RemoveRows(4, 1); // the row after the first gap
             g.RemoveRows(2, 2); // the rows before it
         },
         kGridRowsChanged, {2, 5, 6, 0}, 5},
        {"rows added and some of them taken away again", true,
         [](GridModel& g) {
             g.SetRowCount(15);
             // Only the net result is told: of rows 11 to 15 just 11 and 12 remain.
             g.SetRowCount(12);
         },
         kGridRowsChanged, {0, 0, 11, 2}, 12},
        {"rows that were there taken away at the end", false,
         [](GridModel& g) { g.SetRowCount(8); }, kGridStructureChanged, {}, 8},
        {"two gaps apart", true,
         [](GridModel& g) {
             g.RemoveRows(2, 1);
             // Row 6 was row 7 before the first removal, so rows 3 to 6 remain between the gaps,
             // and one removed range cannot describe both.
             g.RemoveRows(6, 1);
         },
         kGridStructureChanged, {}, 8},
        {"a gap reaching into the rows added", true,
         [](GridModel& g) {
             g.SetRowCount(12);
             // Takes old rows 9 and 10 together with the new row 11.
             g.RemoveRows(9, 3);
         },
         kGridStructureChanged, {}, 9},
        {"the heading taken out", false, [](GridModel& g) { g.RemoveRows(1, 2); },
         kGridStructureChanged, {}, 8},
        {"rows added with a column", true,
         [](GridModel& g) {
             g.SetRowCount(12);
             g.SetColCount(3);
         },
         kGridStructureChanged, {}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridModel g;
        g.SetSize(2, 10);
        g.SetFixedRows(1);
        QSignalSpy spy(&g, &GridModel::changed);
        // Values that no case expects, so a missing announcement cannot pass for a right one.
        GridRowChange told{-1, -1, -1, -1};
        QObject::connect(&g, &GridModel::changed, [&](int what, QRect) {
            // The row change is read while the signal is being delivered, as a receiver would do
            // it.
            if (what & kGridRowsChanged)
                told = g.RowChange();
        });
        if (c.batch)
            g.BeginUpdate();
        c.change(g);
        if (c.batch) {
            EXPECT_EQ(spy.count(), 0);
            g.EndUpdate();
        }
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy[0][0].toInt(), c.what);
        EXPECT_EQ(g.RowCount(), c.rowCount);
        if (c.what & kGridRowsChanged) {
            EXPECT_EQ(told.removedFirst, c.rows.removedFirst);
            EXPECT_EQ(told.removedCount, c.rows.removedCount);
            EXPECT_EQ(told.appendedFirst, c.rows.appendedFirst);
            EXPECT_EQ(told.appendedCount, c.rows.appendedCount);
        }
    }
}

TEST(GridModelSize, RemovedRowsTakeTheirCellsLinesAndSideTablesAlong)
{
    GridModel g;
    g.SetSize(2, 8);
    g.SetFixedRows(1);
    int anchor = 0;
    for (int r = 1; r <= 8; ++r)
        g.SetText(1, r, QString::number(r));
    g.SetRowHidden(3, true);
    g.SetRowHeight(6, 44);
    g.SetCellItems(2, 6, {"six"});
    g.SetRowItems(7, {"seven"});
    g.SetCellObject(1, 8, &anchor);
    g.SetRowObject(3, &anchor);
    g.SetRowDateTimeDef(4, {});
    g.SetCurrent(2, 7);

    // Old rows 5 to 8 become 2 to 5, so everything attached to them must move up by three: the
    // height from row 6 to 3, the items from 7 to 4.
    g.RemoveRows(2, 3); // rows 2..4 go
    ASSERT_EQ(g.RowCount(), 5);
    const QStringList texts{g.Text(1, 1), g.Text(1, 2), g.Text(1, 3), g.Text(1, 4), g.Text(1, 5)};
    EXPECT_EQ(texts, (QStringList{"1", "5", "6", "7", "8"}));
    for (int r = 1; r <= 5; ++r)
        EXPECT_FALSE(g.RowHidden(r)) << r;
    EXPECT_EQ(g.RowHeight(3), 44);
    EXPECT_EQ(g.ComboItems(2, 3), QStringList{"six"});
    EXPECT_EQ(g.RowItemsMap().keys(), QList<int>{4});
    EXPECT_EQ(g.CellObject(1, 5), &anchor);
    // The object belonged to the old row 3, which is gone; the row now at 3 is the old 6 and must
    // not inherit it.
    EXPECT_EQ(g.RowObject(3), nullptr);
    EXPECT_TRUE(g.DateTimeDefs().isEmpty());
    EXPECT_EQ(g.CurrentRow(), 4);
    EXPECT_EQ(g.FixedRows(), 1);

    // The current row gone: the row that took its place.
    g.RemoveRows(3, 2);
    // The current row was 4, inside the removed rows 3 and 4; the old row 8 has moved up to 3 and
    // becomes current.
    EXPECT_EQ(g.CurrentRow(), 3);
    EXPECT_EQ(g.Text(1, 3), "8");
    // Past the end: cut to the table.
    g.RemoveRows(3, 50);
    EXPECT_EQ(g.RowCount(), 2);
    // No row follows the removed one, so the current row falls back to the new last row.
    EXPECT_EQ(g.CurrentRow(), 2);
}

} // namespace
} // namespace vz
