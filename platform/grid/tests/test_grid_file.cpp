// Grid files: everything a grid keeps comes back; damaged files give a clear
// error, name the line and leave the grid as it was.
#include "platform/grid/grid_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

// A grid that uses every kind of record.
void FillRich(GridModel& g)
{
    // Sizes and cell coordinates go column first, then row, both counted from 1: this makes 4
    // columns by 5 rows, so (4, 5) below is the last cell.
    g.SetSize(4, 5);
    g.SetFixedCols(1);
    g.SetFixedRows(2);
    g.SetDefaultColWidth(50);
    g.SetDefaultRowHeight(20);
    g.SetColor(0xFFFFFF);
    g.SetFixedColor(0xC0C0C0);
    g.SetLineColor(9803157);
    g.SetEditMode(true);
    GridFont base;
    base.family = "Sans";
    base.size = 10;
    g.SetFont(base);
    GridFont grey = base;
    grey.color = GridRgb(90, 90, 90);
    GridFont bold = base;
    bold.bold = true;
    bold.italic = true;
    // Cells and rows refer to an added font by the index returned here: the grey one goes to the
    // single cell (3, 3), the bold one to all of row 4.
    const int16_t greyIx = g.AddFont(grey);
    const int16_t boldIx = g.AddFont(bold);

    g.SetText(1, 1, "Параметр");
    // Tab and line feed separate fields and records in the file, and the backslash starts an
    // escape, so this text comes back only if the writer escapes them and the reader undoes it.
    g.SetText(2, 1, "tab\there, line\nbreak, back\\slash, cr\r");
    g.SetText(3, 3, "12,5 %");
    g.SetText(4, 5, "");
    g.SetCellColor(4, 5, 0xD9B9FF);
    g.SetCellFont(3, 3, greyIx);
    g.SetCellReadOnly(3, 3, GridReadOnly::ReadOnly);
    g.SetCellControl(2, 4, GridControl::Check);
    // The tick of a Check cell is kept as its text; with "1" here Checked(2, 4) must be true after
    // loading.
    g.SetText(2, 4, "1");
    g.SetColWidth(1, 180);
    g.SetColHidden(4, true);
    g.SetRowHidden(5, true);
    g.SetRowHeight(3, 32);
    g.SetRowFont(4, boldIx);
    g.SetRowColor(2, GridRgb(205, 215, 255));
    g.SetRowCentered(2, true);
    g.SetColReadOnly(1, true);
    // Row 3 and column 2 cross at (2, 3), where the row's control wins: Spin there, while (2, 2)
    // shows the column's Button.
    g.SetRowControl(3, GridControl::Spin);
    g.SetColControl(2, GridControl::Button);
    g.SetColItems(3, {"a", "b"});
    g.SetRowItems(4, {"нет", "да"});
    // The tab inside the first item and the empty second item test the item list itself: the one
    // must not split an item, the other must not be dropped.
    g.SetCellItems(4, 3, {"x\ty", ""});
    GridDateTimeDef d;
    d.caption = "Дата";
    g.SetRowDateTimeDef(5, d);
}

TEST(GridFileRoundTrip, EverythingComesBackAndSavesTheSame)
{
    GridModel a;
    FillRich(a);
    const QByteArray bytes = GridToBytes(a);

    GridModel b;
    int anchor = 0;
    // The target starts larger than the file's grid and holds an object reference, so anything
    // that survives the load would show in the checks below.
    b.SetSize(9, 9);
    b.SetCellObject(1, 1, &anchor);
    ASSERT_TRUE(GridFromBytes(b, bytes).ok());
    // Equal bytes alone would miss a setting that the writer leaves out both times, so the values
    // are also checked one by one below.
    EXPECT_EQ(GridToBytes(b), bytes);

    EXPECT_EQ(b.ColCount(), 4);
    EXPECT_EQ(b.RowCount(), 5);
    EXPECT_EQ(b.FixedRows(), 2);
    EXPECT_EQ(b.Text(2, 1), a.Text(2, 1));
    EXPECT_EQ(b.Text(1, 1), "Параметр");
    EXPECT_EQ(b.EffectiveFont(3, 3).color, GridRgb(90, 90, 90));
    // Cell (2, 4) has no font of its own; the bold comes from row 4.
    EXPECT_TRUE(b.EffectiveFont(2, 4).bold);
    EXPECT_TRUE(b.EffectiveReadOnly(3, 3));
    EXPECT_TRUE(b.ColHidden(4));
    EXPECT_TRUE(b.RowHidden(5));
    EXPECT_EQ(b.RowHeight(3), 32);
    EXPECT_EQ(b.ColWidth(1), 180);
    // Column 2 was never given a width, so 50 is the default width from the file.
    EXPECT_EQ(b.ColWidth(2), 50);
    EXPECT_EQ(b.EffectiveColor(4, 5), 0xD9B9FF);
    EXPECT_EQ(b.EffectiveColor(3, 2), GridRgb(205, 215, 255));
    EXPECT_TRUE(b.Centered(3, 2));
    EXPECT_FALSE(b.Centered(3, 3));
    EXPECT_EQ(b.EffectiveControl(2, 4), GridControl::Check);
    EXPECT_TRUE(b.Checked(2, 4));
    EXPECT_EQ(b.EffectiveControl(2, 3), GridControl::Spin);
    EXPECT_EQ(b.EffectiveControl(2, 2), GridControl::Button);
    EXPECT_EQ(b.ComboItems(4, 3), (QStringList{"x\ty", ""}));
    EXPECT_EQ(b.ComboItems(2, 4), (QStringList{"нет", "да"}));
    EXPECT_EQ(b.DateTimeDef(5).caption, "Дата");
    EXPECT_EQ(b.LineColor(), 9803157);
    EXPECT_TRUE(b.EditMode());
    EXPECT_EQ(b.CellObject(1, 1), nullptr); // references named the old content
}

TEST(GridFileRoundTrip, EmptyGridAndCrLfLines)
{
    GridModel a;
    const QByteArray bytes = GridToBytes(a);
    GridModel b;
    // Starting from 2 by 2 makes the zero column count below proof that loading an empty grid
    // clears the old one.
    b.SetSize(2, 2);
    ASSERT_TRUE(GridFromBytes(b, bytes).ok());
    EXPECT_EQ(b.ColCount(), 0);

    QByteArray crlf = GridToBytes(a);
    crlf.replace("\n", "\r\n");
    EXPECT_TRUE(GridFromBytes(b, crlf).ok());
}

// Files written before rows and columns could be centred have one field
// less in their Row and Col records.
TEST(GridFileRoundTrip, LineRecordsWithoutTheCentredField)
{
    GridModel a;
    FillRich(a);
    QList<QByteArray> lines = GridToBytes(a).split('\n');
    int cut = 0;
    for (QByteArray& l : lines)
        if (l.startsWith("Row\t") || l.startsWith("Col\t")) {
            // Cutting from the last tab drops exactly the final field. Row 2 was centred, so (3,
            // 2) must now read as not centred, while the colour and height in the earlier fields
            // stay.
            l.truncate(l.lastIndexOf('\t'));
            ++cut;
        }
    // Without this check the test would pass with nothing shortened if no line matched the two
    // prefixes.
    ASSERT_GT(cut, 0);
    GridModel b;
    ASSERT_TRUE(GridFromBytes(b, lines.join('\n')).ok());
    EXPECT_FALSE(b.Centered(3, 2));
    EXPECT_EQ(b.EffectiveColor(3, 2), GridRgb(205, 215, 255));
    EXPECT_EQ(b.RowHeight(3), 32);
}

TEST(GridFileRoundTrip, SaveAndLoadThroughAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Виды/ClientsTabl.dsg");
    GridModel a;
    FillRich(a);
    EXPECT_FALSE(SaveGridFile(a, path).ok()); // the folder is missing
    const QString good = dir.filePath("ClientsTabl.dsg");
    ASSERT_TRUE(SaveGridFile(a, good).ok());
    GridModel b;
    ASSERT_TRUE(LoadGridFile(b, good).ok());
    EXPECT_EQ(GridToBytes(b), GridToBytes(a));

    const GridFileError missing = LoadGridFile(b, dir.filePath("none.grd"));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.message.contains("none.grd"));
    // The grid still holds the content of the good load, so a failed open must not have cleared
    // it.
    EXPECT_EQ(GridToBytes(b), GridToBytes(a));
}

struct Damage {
    const char* what;
    QByteArray bytes;
    int line; // line the error names
};

TEST(GridFileDamage, ClearErrorAndTheGridStaysAsItWas)
{
    const QByteArray head = "VZGRID\t1\nSize\t2\t2\n";
    const Damage cases[] = {
        {"empty file", "", 1},
        {"other file", "[Servis]\nA=1\n", 1},
        {"newer version", "VZGRID\t2\nSize\t1\t1\nEnd\n", 1},
        {"no size first", "VZGRID\t1\nFixed\t1\t1\nEnd\n", 2},
        {"cut short", head, 2},
        {"cut in a record", head + "Cell\t1\t1\tab", 3},
        {"unknown record", head + "Bogus\t1\nEnd\n", 3},
        {"bad number", head + "Fixed\tx\t1\nEnd\n", 3},
        {"cell outside", head + "Cell\t3\t1\tt\t0\t-1\t0\t0\nEnd\n", 3},
        {"row zero", head + "Row\t0\t-1\t0\t0\t0\t-1\t0\nEnd\n", 3},
        {"unknown font", head + "Cell\t1\t1\tt\t0\t0\t0\t0\nEnd\n", 3},
        {"bad control", head + "Cell\t1\t1\tt\t0\t-1\t0\t9\nEnd\n", 3},
        {"bad escape", head + "Cell\t1\t1\tt\\x\t0\t-1\t0\t0\nEnd\n", 3},
        {"lone backslash", head + "Cell\t1\t1\tt\\\t0\t-1\t0\t0\nEnd\n", 3},
        {"missing field", head + "Cell\t1\t1\tt\t0\t-1\t0\nEnd\n", 3},
        {"flag not 0 or 1", head + "Grid\t0\t0\t0\t2\t0\nEnd\n", 3},
        {"huge grid", "VZGRID\t1\nSize\t1000\t100000\nEnd\n", 2},
        {"negative size", "VZGRID\t1\nSize\t-1\t2\nEnd\n", 2},
        {"text after End", head + "End\nCell\t1\t1\tt\t0\t-1\t0\t0\n", 4},
        {"second Size", head + "Size\t1\t1\nEnd\n", 3},
        {"font twice", head + "Font\tA\t9\t0\t0\t0\nFont\tA\t9\t0\t0\t0\nEnd\n", 4},
        {"items without any", head + "RowItems\t1\nEnd\n", 3},
        {"not UTF-8", "VZGRID\t1\nSize\t1\t1\nCell\t1\t1\t\xff\xfe\t0\t-1\t0\t0\nEnd\n", 0},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        // Each case gets a freshly filled grid, so a case that did change it cannot affect the
        // next one.
        GridModel g;
        FillRich(g);
        const QByteArray before = GridToBytes(g);
        const GridFileError e = GridFromBytes(g, d.bytes);
        EXPECT_FALSE(e.ok());
        EXPECT_EQ(e.line, d.line) << e.message.toStdString();
        // Comparing the saved bytes also catches a load that applied some records before it met
        // the bad one.
        EXPECT_EQ(GridToBytes(g), before);
    }
}

TEST(GridFileDamage, EveryPrefixOfAGoodFileLoadsOrFailsCleanly)
{
    GridModel a;
    FillRich(a);
    const QByteArray bytes = GridToBytes(a);
    GridModel g;
    g.SetSize(1, 1);
    // The full file has another text in this cell, so a prefix that was partly applied would
    // overwrite "kept".
    g.SetText(1, 1, "kept");
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        // The cut is by bytes, so some prefixes also end inside a multi-byte UTF-8 letter of the
        // Cyrillic texts.
        const GridFileError e = GridFromBytes(g, bytes.left(n));
        // Only the whole file (less, at most, its final LF) is complete.
        ASSERT_EQ(e.ok(), n == bytes.size() - 1) << n;
        if (!e.ok()) {
            // Checked only after a failure, since the one prefix that loads, the last, rightly
            // replaces the text.
            ASSERT_EQ(g.Text(1, 1), "kept") << n;
        }
    }
}

TEST(GridFileDamage, DamagedFileOnDiskIsLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Speak.grd");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("TPF0 binary junk\x01\x02");
    // Closing writes out the buffered bytes before the loader opens the same path, and lets the
    // file be reopened for reading below.
    f.close();
    GridModel g;
    const GridFileError e = LoadGridFile(g, path);
    EXPECT_FALSE(e.ok());
    EXPECT_TRUE(e.message.contains("not a grid file")) << e.message.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("TPF0 binary junk\x01\x02"));
}

} // namespace
} // namespace vz
