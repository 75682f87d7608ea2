// Editing operations of the language table: merging other files, columns to
// and from text files, columns and rows, block copy and paste, finding, fonts.
#include "translator/lng_table.h"

#include "parlex_test_util.h"

namespace vz {
namespace {

using test::ReadBytes;
using test::ReadLines;
using test::TempFolder;
using test::WriteLines;

class LngEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        file_ = dir_.Path("base.lng");
        WriteLines(file_, {"[Translate]", "Languages=English#German", "[Fonts]", "Font=",
                           "CharSet=", "[Messages]", "Alarm=", "Open=Open#", "Close=Close#Zu",
                           "[Controller]", "Alarm=#Alarm (ctl)"});
        ASSERT_EQ(t_.OpenLngFile(file_).status, LngTable::OpenStatus::Opened);
        ASSERT_EQ(t_.RowCount(), 7);
    }
    QString Cell(int col, int row) const { return t_.Text(col, row); }

    TempFolder dir_;
    QString file_;
    LngTable t_;
};

TEST_F(LngEdit, AddFillsEmptyCellsOfEveryRowWithTheKey)
{
    const QString other = dir_.Path("other.lng");
    WriteLines(other, {"[Messages]", "Alarm=A#B", "Close=X#Y", "Open=~eq~#", "Unknown=Q",
                       "[Misc]", "Pair~1=p~1#p~2"});
    t_.NewColumn();  // column 6: language 3, nothing in the file for it... except none
    t_.SetModified(false);
    ASSERT_TRUE(t_.AddFile(other).ok());
    EXPECT_TRUE(t_.Modified());
    // Both Alarm rows, whatever their section; filled cells keep their text.
    EXPECT_EQ(Cell(4, 4), "A");
    EXPECT_EQ(Cell(5, 4), "B");
    EXPECT_EQ(Cell(4, 7), "A");
    EXPECT_EQ(Cell(5, 7), "Alarm (ctl)");
    EXPECT_EQ(Cell(4, 6), "Close");
    EXPECT_EQ(Cell(5, 6), "Zu");
    // "~" shows as "="; a field that is not there fills nothing.
    EXPECT_EQ(Cell(4, 5), "Open");
    EXPECT_EQ(Cell(5, 5), "");
    EXPECT_EQ(Cell(6, 4), "");
    // The section list shows the added file's sections.
    EXPECT_EQ(t_.Sections(), (QStringList{"Messages", "Misc"}));

    // Cancelled: nothing merged, but marked changed all the same.
    t_.SetModified(false);
    ASSERT_TRUE(t_.AddFile(QString()).ok());
    EXPECT_TRUE(t_.Modified());

    // A file that cannot be read changes nothing.
    EXPECT_FALSE(t_.AddFile(dir_.Root()).ok());
    EXPECT_FALSE(t_.AddFile(dir_.Path("missing.lng")).ok());
}

TEST_F(LngEdit, AddShowsTildeAsEqualsFileJoinKeepsIt)
{
    const QString other = dir_.Path("t.lng");
    WriteLines(other, {"[Messages]", "Alarm=a~b#c~d"});
    LngTable joined;
    ASSERT_EQ(joined.OpenLngFile(file_).status, LngTable::OpenStatus::Opened);

    ASSERT_TRUE(t_.AddFile(other).ok());
    EXPECT_EQ(Cell(4, 4), "a=b");
    EXPECT_EQ(Cell(5, 4), "c=d");

    joined.SetModified(false);
    ASSERT_TRUE(joined.FileJoin(other).ok());
    EXPECT_TRUE(joined.Modified());
    EXPECT_EQ(joined.Text(4, 4), "a~b");
    EXPECT_EQ(joined.Text(5, 4), "c~d");
    EXPECT_EQ(joined.Text(5, 7), "Alarm (ctl)"); // filled cells stay
}

TEST_F(LngEdit, FileJoinLooksKeysUpWithoutRegardToCaseInEverySection)
{
    const QString other = dir_.Path("j.lng");
    WriteLines(other, {"[One]", "ALARM=", "[Two]", "alarm=first#second", "close=c1#c2#c3"});
    ASSERT_TRUE(t_.FileJoin(other).ok());
    EXPECT_EQ(Cell(4, 4), "first");
    EXPECT_EQ(Cell(5, 4), "second");
    EXPECT_EQ(Cell(4, 6), "Close");  // kept
    EXPECT_EQ(Cell(5, 6), "Zu");
    EXPECT_FALSE(t_.FileJoin(dir_.Path("missing.lng")).ok());
}

TEST_F(LngEdit, ColumnToAndFromTextFiles)
{
    // Save: one line per row, in 1251.
    const QString col = dir_.Path("English.txt");
    t_.SetText(4, 4, QStringLiteral("Тревога"));
    ASSERT_TRUE(t_.SaveColumn(4, col).ok());
    EXPECT_EQ(ReadLines(col),
              (QStringList{"English", "", "", QStringLiteral("Тревога"), "Open", "Close", ""}));
    EXPECT_TRUE(ReadBytes(col).contains("\xD2\xF0\xE5\xE2\xEE\xE3\xE0\r\n"));

    // Load: a longer file stops at the last row.
    const QString longer = dir_.Path("long.txt");
    WriteLines(longer, {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    t_.SetModified(false);
    ASSERT_TRUE(t_.LoadColumn(5, longer).ok());
    EXPECT_TRUE(t_.Modified());
    for (int r = 1; r <= 7; ++r)
        EXPECT_EQ(Cell(5, r), QString::number(r));
    EXPECT_EQ(t_.RowCount(), 7);

    // ...a shorter one leaves the lower cells as they were.
    WriteLines(longer, {"a", "b"});
    ASSERT_TRUE(t_.LoadColumn(5, longer).ok());
    EXPECT_EQ(Cell(5, 1), "a");
    EXPECT_EQ(Cell(5, 2), "b");
    EXPECT_EQ(Cell(5, 3), "3");

    // Add: only empty cells take their line, and line n stays with row n.
    const QString add = dir_.Path("add.txt");
    WriteLines(add, {"x1", "x2", "x3", "x4", "x~5", "x6"});
    ASSERT_TRUE(t_.AddColumnFromFile(4, add).ok());
    EXPECT_EQ(Cell(4, 1), "English");
    EXPECT_EQ(Cell(4, 2), "x2");
    EXPECT_EQ(Cell(4, 3), "x3");
    EXPECT_EQ(Cell(4, 4), QStringLiteral("Тревога"));
    EXPECT_EQ(Cell(4, 5), "Open");
    EXPECT_EQ(Cell(4, 7), "");  // the file ended before row 7

    // Unreadable or binary files: an error, no change.
    EXPECT_FALSE(t_.LoadColumn(4, dir_.Path("missing.txt")).ok());
    test::WriteBytes(add, QByteArray("bin") + '\0' + "ary");
    EXPECT_FALSE(t_.AddColumnFromFile(6, add).ok());
    EXPECT_EQ(Cell(4, 2), "x2");
}

TEST_F(LngEdit, ColumnsAndRows)
{
    t_.SetModified(false);
    t_.NewColumn();
    EXPECT_TRUE(t_.Modified());
    EXPECT_EQ(t_.ColCount(), 7);
    EXPECT_EQ(t_.Grid().Text(7, 1), "Language 4");

    t_.SetModified(false);
    t_.ClearColumn(5);
    EXPECT_TRUE(t_.Modified());
    for (int r = 1; r <= t_.RowCount(); ++r)
        EXPECT_EQ(Cell(5, r), "");
    EXPECT_EQ(t_.Grid().Text(5, 1), "Language 2"); // the heading stays

    t_.SetModified(false);
    t_.RemoveRow(5);
    EXPECT_TRUE(t_.Modified());
    EXPECT_EQ(t_.RowCount(), 6);
    EXPECT_EQ(Cell(3, 5), "Close");
    EXPECT_EQ(Cell(1, 5), "5");
    EXPECT_EQ(Cell(1, 6), "6");
    // Removing the first row keeps row 1 yellow.
    t_.RemoveRow(1);
    EXPECT_EQ(Cell(3, 1), "Font");
    EXPECT_EQ(t_.Grid().EffectiveColor(4, LngTable::ModelRow(1)), GridRgb(255, 255, 0));
    t_.RemoveRow(0);
    t_.RemoveRow(99);
    EXPECT_EQ(t_.RowCount(), 5);
}

TEST_F(LngEdit, BlockCopyCutAndPaste)
{
    EXPECT_EQ(t_.CopyBlock(4, 6, 3), "Alarm\nOpen\nClose");
    t_.SetModified(false);
    EXPECT_EQ(t_.CutBlock(5, 6, 4), "Open\nClose");
    EXPECT_TRUE(t_.Modified());
    EXPECT_EQ(Cell(4, 5), "");
    EXPECT_EQ(Cell(4, 6), "");

    t_.SetModified(false);
    t_.PasteBlock(5, 5, "p1\r\np2\r\n");
    EXPECT_TRUE(t_.Modified());
    EXPECT_EQ(Cell(5, 5), "p1");
    EXPECT_EQ(Cell(5, 6), "p2");
    EXPECT_EQ(Cell(5, 7), "Alarm (ctl)"); // the final line break adds no line

    // Lines beyond the last row are dropped, the table keeps its size.
    t_.PasteBlock(6, 4, "a\nb\nc\nd");
    EXPECT_EQ(Cell(4, 6), "a");
    EXPECT_EQ(Cell(4, 7), "b");
    EXPECT_EQ(t_.RowCount(), 7);
}

TEST_F(LngEdit, FindStartsAfterTheStartRowInEveryColumn)
{
    struct Case {
        const char* text;
        int first, last, start;
        int col, row; // 0: not found
    };
    const Case cases[] = {
        {"Alarm", 3, 3, 1, 3, 4},     // start row 1: from row 1
        {"Alarm", 3, 3, 4, 3, 7},     // start row 4: from row 5
        {"Alarm", 4, 5, 5, 5, 7},     // every column from row 6; column 5 holds one
        {"alarm", 3, 5, 0, 0, 0},     // case-sensitive
        {"Close", 4, 6, 6, 0, 0},     // row 6 itself is not searched
        {"Messages", 2, 2, 1, 2, 4},
    };
    for (const Case& c : cases) {
        const auto hit = t_.FindText(QString::fromLatin1(c.text), c.first, c.last, c.start);
        if (c.col == 0) {
            EXPECT_FALSE(hit.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(hit.has_value()) << c.text << " from " << c.start;
        EXPECT_EQ(hit->col, c.col) << c.text;
        EXPECT_EQ(hit->row, c.row) << c.text;
    }
}

TEST_F(LngEdit, ColumnFontsAndCharsets)
{
    t_.SetScreenFonts({"Arial", "Courier New"});
    // A column before the languages takes the font without any row change.
    ASSERT_TRUE(t_.SetColumnFont("Courier New", 2));
    EXPECT_EQ(t_.ColumnFontName(2), "Courier New");
    EXPECT_EQ(t_.ColumnCharset(2), "DEFAULT_CHARSET");
    EXPECT_EQ(Cell(2, 2), "Fonts");
    EXPECT_EQ(t_.Grid().EffectiveFont(2, LngTable::ModelRow(5)).family, "Courier New");

    // A language column keeps the names in rows 2 and 3; column 4 is Russian.
    ASSERT_TRUE(t_.SetColumnFont("Arial", 4));
    EXPECT_EQ(Cell(4, 2), "Arial");
    EXPECT_EQ(t_.ColumnCharset(4), "RUSSIAN_CHARSET");
    ASSERT_TRUE(t_.SetColumnCharset("GREEK_CHARSET", 5));
    EXPECT_EQ(Cell(5, 3), "GREEK_CHARSET");
    EXPECT_EQ(t_.ColumnCharset(5), "GREEK_CHARSET");
    // The Index column stays green in any font.
    ASSERT_TRUE(t_.SetColumnFont("Arial", 3));
    EXPECT_EQ(t_.Grid().EffectiveFont(3, LngTable::ModelRow(4)).color, GridRgb(0, 128, 0));

    // Unknown names and empty ones change nothing.
    EXPECT_FALSE(t_.SetColumnFont("Comic", 4));
    EXPECT_FALSE(t_.SetColumnFont("", 4));
    EXPECT_FALSE(t_.SetColumnCharset("KLINGON_CHARSET", 4));
    EXPECT_EQ(Cell(4, 2), "Arial");
    EXPECT_EQ(LngTable::CharsetNames().size(), 18);
    EXPECT_EQ(LngTable::CharsetValue("RUSSIAN_CHARSET"), 204);
    EXPECT_EQ(LngTable::CharsetValue("OEM_CHARSET"), 255);
}

TEST_F(LngEdit, EditsThroughTheGridMarkTheTableChanged)
{
    EXPECT_FALSE(t_.Modified());
    t_.Grid().EditText(4, LngTable::ModelRow(5), "typed");
    EXPECT_TRUE(t_.Modified());
    EXPECT_EQ(Cell(4, 5), "typed");
}

} // namespace
} // namespace vz
