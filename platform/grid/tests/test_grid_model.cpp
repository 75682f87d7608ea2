// The grid model: size changes, batch announcements, what a cell comes to,
// side tables, object references and cell references for drag and drop.
#include "platform/grid/grid_model.h"

#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace vz {
namespace {

TEST(GridModelSize, ResizeKeepsCellsThatStayAndDropsTheRest)
{
    GridModel g;
    g.SetSize(3, 3);
    g.SetText(1, 1, "a");
    g.SetText(3, 3, "c");
    g.SetText(2, 2, "b");
    int anchor = 0;
    g.SetCellObject(3, 3, &anchor);
    g.SetCellItems(3, 3, {"x"});
    g.SetRowObject(3, &anchor);

    g.SetSize(2, 4);
    EXPECT_EQ(g.ColCount(), 2);
    EXPECT_EQ(g.RowCount(), 4);
    EXPECT_EQ(g.Text(1, 1), "a");
    EXPECT_EQ(g.Text(2, 2), "b");
    EXPECT_EQ(g.Text(2, 4), "");
    EXPECT_EQ(g.CellObject(3, 3), nullptr);
    EXPECT_TRUE(g.CellItemsMap().isEmpty());
    EXPECT_EQ(g.RowObject(3), &anchor); // row 3 is still there

    g.SetSize(3, 3);
    EXPECT_EQ(g.Text(3, 3), ""); // a cell that went away comes back empty
    g.SetRowCount(2);
    EXPECT_EQ(g.RowObject(3), nullptr);
}

TEST(GridModelSize, LimitsAndOutsideAccess)
{
    GridModel g;
    g.SetSize(-5, -1);
    EXPECT_EQ(g.ColCount(), 0);
    EXPECT_EQ(g.RowCount(), 0);
    g.SetSize(kGridMaxCols + 10, 10);
    EXPECT_EQ(g.ColCount(), kGridMaxCols);
    g.SetSize(kGridMaxCols, kGridMaxRows);
    EXPECT_LE(qint64(g.ColCount()) * g.RowCount(), kGridMaxCells);

    g.SetSize(2, 2);
    g.SetText(0, 1, "x");
    g.SetText(3, 1, "x");
    g.SetText(1, 3, "x");
    EXPECT_EQ(g.Text(0, 1), "");
    EXPECT_EQ(g.Text(5, 5), "");
    EXPECT_EQ(g.Col(7).size, -1);
    g.SetColWidth(9, 100); // outside: nothing
    EXPECT_EQ(g.ColWidth(9), g.DefaultColWidth());
}

TEST(GridModelSize, FixedPartFollowsTheSize)
{
    GridModel g;
    g.SetSize(4, 4);
    g.SetFixedCols(2);
    g.SetFixedRows(9);
    EXPECT_EQ(g.FixedCols(), 2);
    EXPECT_EQ(g.FixedRows(), 4);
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
        GridUpdate nested(g);
        for (int r = 1; r <= 300; ++r)
            for (int c = 1; c <= 30; ++c)
                g.SetText(c, r, QString::number(r * c));
        g.SetRowHidden(5, true);
        EXPECT_EQ(spy.count(), 0);
    }
    ASSERT_EQ(spy.count(), 1);
    const int what = spy[0][0].toInt();
    EXPECT_EQ(what, kGridCellsChanged | kGridLinesChanged);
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

    EXPECT_EQ(g.EffectiveColor(2, 2), 0x111111);
    EXPECT_EQ(g.EffectiveColor(1, 2), 0x222222);
    g.SetColColor(2, 0x333333);
    EXPECT_EQ(g.EffectiveColor(2, 2), 0x333333);
    g.SetRowColor(2, 0x444444);
    EXPECT_EQ(g.EffectiveColor(2, 2), 0x444444);
    g.SetCellColor(2, 2, 0x555555);
    EXPECT_EQ(g.EffectiveColor(2, 2), 0x555555);
    g.SetCellColor(2, 2, kGridKeepColor);
    EXPECT_EQ(g.EffectiveColor(2, 2), 0x444444);

    GridFont grey = g.Font();
    grey.color = GridRgb(90, 90, 90);
    GridFont bold = g.Font();
    bold.bold = true;
    const int16_t greyIx = g.AddFont(grey);
    const int16_t boldIx = g.AddFont(bold);
    EXPECT_EQ(g.AddFont(grey), greyIx); // equal fonts share an entry
    EXPECT_EQ(g.FontCount(), 2);
    EXPECT_EQ(g.EffectiveFont(2, 3), g.Font());
    g.SetRowFont(3, boldIx);
    EXPECT_TRUE(g.EffectiveFont(2, 3).bold);
    g.SetCellFont(2, 3, greyIx);
    EXPECT_EQ(g.EffectiveFont(2, 3).color, GridRgb(90, 90, 90));
    EXPECT_FALSE(g.EffectiveFont(2, 3).bold);
    EXPECT_EQ(g.FontAt(99), g.Font());

    EXPECT_TRUE(g.EffectiveReadOnly(1, 2));  // fixed column
    EXPECT_TRUE(g.EffectiveReadOnly(2, 1));  // fixed row
    EXPECT_FALSE(g.EffectiveReadOnly(2, 2));
    g.SetRowReadOnly(2, true);
    EXPECT_TRUE(g.EffectiveReadOnly(2, 2));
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
    EXPECT_EQ(g.ComboItems(2, 2), QStringList{"own"});
    EXPECT_EQ(g.ComboItems(3, 2), (QStringList{"r1", "r2"}));
    EXPECT_EQ(g.ComboItems(2, 3), QStringList{"c1"});
    EXPECT_TRUE(g.ComboItems(3, 3).isEmpty());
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
        m.OnClick = nullptr;
    };
    g.Click(1, 1);
    g.Click(1, 1);
    EXPECT_EQ(runs, 1);

    QSignalSpy cur(&g, &GridModel::currentChanged);
    g.SetCurrent(2, 2);
    g.SetCurrent(2, 2);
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
    EXPECT_EQ(g.TextWidth("text"), g.TextWidth("text", bigIx));
}

TEST(GridCellMime, RoundTripAndDeadGrid)
{
    auto g = std::make_unique<GridModel>();
    g->SetSize(3, 3);
    g->SetText(2, 3, "cell");
    std::unique_ptr<QMimeData> mime(MakeGridCellMime(*g, 2, 3));
    EXPECT_EQ(mime->text(), "cell");
    auto ref = GridCellFromMime(mime.get());
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->grid, g.get());
    EXPECT_EQ(ref->col, 2);
    EXPECT_EQ(ref->row, 3);

    g->SetSize(1, 1); // the cell is gone
    EXPECT_FALSE(GridCellFromMime(mime.get()));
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
        GridModel a;
        first = a.Id();
    }
    GridModel b;
    EXPECT_NE(b.Id(), first);
    EXPECT_EQ(GridModel::FromId(first), nullptr);
    EXPECT_EQ(GridModel::FromId(b.Id()), &b);
}

} // namespace
} // namespace vz
