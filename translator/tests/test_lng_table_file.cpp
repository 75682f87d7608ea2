// Opening, saving and exporting language files through the table.
#include "translator/lng_table.h"

#include "parlex_test_util.h"
#include "platform/ini/ini_file.h"

#include <QFileInfo>

namespace vz {
namespace {

using test::ReadBytes;
using test::ReadLines;
using test::TempFolder;
using test::WriteBytes;
using test::WriteLines;

// Row texts: section, key and the language cells (trailing empty ones cut).
QStringList RowTexts(const LngTable& t, int row)
{
    // These two entries are kept even when empty. Columns count from 1, so the loop below runs up
    // to and including ColCount().
    QStringList out{t.Text(LngTable::kColSection, row), t.Text(LngTable::kColIndex, row)};
    for (int c = LngTable::kFirstLangCol; c <= t.ColCount(); ++c)
        out << t.Text(c, row);
    // Cutting trailing empty cells lets an expectation ignore how many language columns the table
    // has: "a", "", "c" keeps its gap, while "a", "b", "" becomes "a", "b". A missing column
    // therefore goes unnoticed here, which is why tests compare ColCount() separately where it
    // matters.
    while (out.size() > 2 && out.back().isEmpty())
        out.removeLast();
    return out;
}

// [Messages] deliberately stands before [Translate] and [Fonts], so file order and row order
// differ. Loaded, the rows are 1 Languages, 2 Font, 3 CharSet, 4 Тревога, 5 Открыть, 6 Alarm of
// [Controller]. Many tests below address these rows by number, so adding or moving a line here
// shifts their targets.
const QStringList kStandard = {
    QStringLiteral("[Messages]"),
    QStringLiteral("Тревога=Alarm#Alarm"),
    QStringLiteral("Открыть="),
    QStringLiteral("[Translate]"),
    QStringLiteral("Languages=English#Deutsch#Francais"),
    QStringLiteral("[Fonts]"),
    QStringLiteral("Font=Arial#Arial#Arial"),
    QStringLiteral("CharSet=ANSI_CHARSET#ANSI_CHARSET#EASTEUROPE_CHARSET"),
    QStringLiteral("[Controller]"),
    QStringLiteral("Alarm=Alarm#Тревога"),
};

TEST(LngTableOpen, RowsComeTranslateFontsThenSectionsInFileOrder)
{
    TempFolder dir;
    const QString file = dir.Path("Vizirad.lng");
    WriteLines(file, kStandard);
    LngTable t;
    const auto r = t.OpenLngFile(file);
    ASSERT_EQ(r.status, LngTable::OpenStatus::Opened) << r.error.toStdString();
    EXPECT_TRUE(r.warning.isEmpty());
    EXPECT_EQ(t.CurrentFile(), file);
    EXPECT_FALSE(t.Modified());
    ASSERT_EQ(t.RowCount(), 6);
    EXPECT_EQ(RowTexts(t, 1), (QStringList{"Translate", "Languages", "English", "Deutsch",
                                           QStringLiteral("Francais")}));
    EXPECT_EQ(RowTexts(t, 2), (QStringList{"Fonts", "Font", "Arial", "Arial", "Arial"}));
    EXPECT_EQ(RowTexts(t, 3)[4], QStringLiteral("EASTEUROPE_CHARSET"));
    EXPECT_EQ(RowTexts(t, 4),
              (QStringList{"Messages", QStringLiteral("Тревога"), "Alarm", "Alarm"}));
    // "Открыть=" has no value, yet it still gets a row; its language cells are empty and RowTexts
    // cuts them.
    EXPECT_EQ(RowTexts(t, 5), (QStringList{"Messages", QStringLiteral("Открыть")}));
    EXPECT_EQ(RowTexts(t, 6),
              (QStringList{"Controller", "Alarm", "Alarm", QStringLiteral("Тревога")}));
    // Sections() follows the file, with "Messages" first, although the rows begin with
    // "Translate".
    EXPECT_EQ(t.Sections(), (QStringList{"Messages", "Translate", "Fonts", "Controller"}));

    // Three language columns; headings and row numbers.
    EXPECT_EQ(t.ColCount(), 6);
    // The grid's own row 1 holds the headings, so table rows must be translated with ModelRow()
    // before they are looked up in the grid; column numbers are the same in both.
    const GridModel& g = t.Grid();
    EXPECT_EQ(g.Text(1, 1), "N");
    EXPECT_EQ(g.Text(2, 1), "Section");
    EXPECT_EQ(g.Text(3, 1), "Index");
    EXPECT_EQ(g.Text(4, 1), "Language 1");
    EXPECT_EQ(g.Text(6, 1), "Language 3");
    for (int r = 1; r <= t.RowCount(); ++r)
        EXPECT_EQ(t.Text(LngTable::kColN, r), QString::number(r));
    // Row 1 is yellow and centred, the Index column green, N and Section read-only.
    EXPECT_EQ(g.EffectiveColor(5, LngTable::ModelRow(1)), GridRgb(255, 255, 0));
    EXPECT_TRUE(g.Centered(5, LngTable::ModelRow(1)));
    EXPECT_FALSE(g.Centered(5, LngTable::ModelRow(2)));
    // Green belongs to the Index column, not to a row: row 4 is an ordinary message row and still
    // shows it.
    EXPECT_EQ(g.EffectiveFont(3, LngTable::ModelRow(4)).color, GridRgb(0, 128, 0));
    EXPECT_TRUE(g.EffectiveReadOnly(2, LngTable::ModelRow(4)));
    EXPECT_FALSE(g.EffectiveReadOnly(3, LngTable::ModelRow(4)));
    EXPECT_EQ(g.ColWidth(1), 26);
    EXPECT_EQ(g.ColWidth(2), 36);
    EXPECT_EQ(g.ColWidth(3), 51);
    EXPECT_EQ(g.ColWidth(5), 180);
}

// The [Fonts] fields go to columns 1, 2, ... before the rows load; the
// language columns then take the fonts of their row 2.
TEST(LngTableOpen, FontFieldsGoToTheColumnsByNumberFirst)
{
    TempFolder dir;
    const QString file = dir.Path("f.lng");
    WriteLines(file, {"[Translate]", "Languages=L1#L2#L3", "[Fonts]", "Font=Arial#Courier#Tahoma",
                      "CharSet=", "[Messages]", "one=a#b#c"});
    LngTable t;
    // The list has to be set before opening, because a font name that is not among the screen
    // fonts is not applied to its column.
    t.SetScreenFonts({"Arial", "Courier", "Tahoma"});
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    // Three fields fill six columns: "Arial#Courier#Tahoma" goes to columns 1, 2, 3 by position,
    // then again to 4, 5, 6, where the same fields stand as cells of the font row.
    const QStringList want = {"Arial", "Courier", "Tahoma", "Arial", "Courier", "Tahoma"};
    for (int c = 1; c <= 6; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(t.ColumnFontName(c), want[c - 1]);
        EXPECT_EQ(t.Grid().EffectiveFont(c, LngTable::ModelRow(4)).family, want[c - 1]);
    }
    // Column 3 received Tahoma from the third field, but applying a family must leave the column's
    // green colour as it was.
    EXPECT_EQ(t.Grid().EffectiveFont(3, LngTable::ModelRow(4)).color, GridRgb(0, 128, 0));
}

TEST(LngTableOpen, ValuesKeepEmptyFieldsInTheirColumns)
{
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    // Rows 1 to 3 are Languages, Font and CharSet, so the three messages under test are rows 4, 5
    // and 6.
    WriteLines(file, {"[Translate]", "Languages=L1#L2#L3", "[Fonts]", "Font=", "CharSet=",
                      "[Messages]", "one=a##c", "two=a#b#", "three="});
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    // The empty field between the two "#" must hold its place; if it were dropped, "c" would move
    // from the third language into the second.
    EXPECT_EQ(RowTexts(t, 4), (QStringList{"Messages", "one", "a", "", "c"}));
    EXPECT_EQ(RowTexts(t, 5), (QStringList{"Messages", "two", "a", "b"}));
    EXPECT_EQ(RowTexts(t, 6), (QStringList{"Messages", "three"}));

    // The Save() in the failure message runs only if the first one failed; a passing test saves
    // once.
    ASSERT_TRUE(t.Save()) << t.Save().error.toStdString();
    const QStringList lines = ReadLines(file);
    EXPECT_TRUE(lines.contains("one=a##c"));
    // The file had "two=a#b#". A trailing empty field carries no text, so its separator is dropped
    // on saving, while the inner gap of "a##c" is written back and a key without a value keeps its
    // "=".
    EXPECT_TRUE(lines.contains("two=a#b"));
    EXPECT_TRUE(lines.contains("three="));
}

TEST(LngTableOpen, TextSectionsKeepTildesIniSectionsShowThemAsEquals)
{
    TempFolder dir;
    const QString file = dir.Path("t.lng");
    WriteLines(file, {"[Translate]", "Languages=A~B#C", "Pair~Key=x~y", "[Fonts]", "Font=",
                      "CharSet=", "[Controller]", "K~1=v~1#w~2", "no value here",
                      "", "   ", "last line"});
    // The file's last line has no line break.
    QByteArray bytes = ReadBytes(file);
    // Two bytes are the CR LF pair; cutting one would leave a lone CR at the end of "last line".
    bytes.chop(2);
    WriteBytes(file, bytes);

    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    // In [Translate] and [Fonts] a "~" is shown as "=", in keys as well as values. In [Controller]
    // below, "K~1" and "v~1" stay as they are in the file.
    EXPECT_EQ(RowTexts(t, 1), (QStringList{"Translate", "Languages", "A=B", "C"}));
    EXPECT_EQ(RowTexts(t, 2), (QStringList{"Translate", "Pair=Key", "x=y"}));
    EXPECT_EQ(RowTexts(t, 5), (QStringList{"Controller", "K~1", "v~1", "w~2"}));
    // Lines without "=" give rows with an empty value; blank lines none.
    EXPECT_EQ(RowTexts(t, 6), (QStringList{"Controller", "no value here"}));
    EXPECT_EQ(RowTexts(t, 7), (QStringList{"Controller", "last line"}));
    // Two rows come from [Translate], two from [Fonts] and three from [Controller]; the empty line
    // and the line of blanks add none.
    EXPECT_EQ(t.RowCount(), 7);
}

// Opening is not purely a read: Languages, Font and CharSet are created with empty values when
// absent, so rows 1 to 3 exist for any file that opens and code may rely on their positions.
TEST(LngTableOpen, MissingKeysOfTheEditorAreWrittenIntoTheFile)
{
    TempFolder dir;
    const QString file = dir.Path("bare.lng");
    WriteLines(file, {"[Messages]", "Старт=Start"});
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    EXPECT_EQ(RowTexts(t, 1), (QStringList{"Translate", "Languages"}));
    EXPECT_EQ(RowTexts(t, 2), (QStringList{"Fonts", "Font"}));
    EXPECT_EQ(RowTexts(t, 3), (QStringList{"Fonts", "CharSet"}));
    EXPECT_EQ(RowTexts(t, 4), (QStringList{"Messages", QStringLiteral("Старт"), "Start"}));
    // A separate reader looks at the disk, which proves that the keys were written to the file and
    // not just added as rows.
    const IniFile ini(file);
    EXPECT_TRUE(ini.ValueExists("Translate", "Languages"));
    EXPECT_TRUE(ini.ValueExists("Fonts", "Font"));
    EXPECT_TRUE(ini.ValueExists("Fonts", "CharSet"));
    EXPECT_EQ(ini.ReadString("Messages", QStringLiteral("Старт")), "Start");
    // The added keys are already stored, so they must not count as an unsaved edit.
    EXPECT_FALSE(t.Modified());
}

TEST(LngTableOpen, MissingFileChangesNothing)
{
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    WriteLines(file, kStandard);
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    // SetText and Text take the column first, then the row. The edit gives the failed opening
    // something to lose: both the text and the modified mark must survive it.
    t.SetText(4, 4, "edited");
    EXPECT_EQ(t.OpenLngFile(dir.Path("none.lng")).status, LngTable::OpenStatus::Missing);
    EXPECT_EQ(t.CurrentFile(), file);
    EXPECT_TRUE(t.Modified());
    EXPECT_EQ(t.Text(4, 4), "edited");
    // Opening adds missing keys to a file, so this makes sure that a file that does not exist is
    // not created by that step.
    EXPECT_FALSE(QFileInfo::exists(dir.Path("none.lng")));
}

// Files that cannot be read as a table: a clear error naming the line, the
// open table stays, and the file is not touched (not even by the keys the
// editor adds to good files).
TEST(LngTableOpen, DamagedFilesAreRefusedAndLeftAlone)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* expect; // part of the error
    };
    // The NUL is joined on as a separate character because a plain literal would end there when
    // converted to a byte array. In the last case the byte order mark makes the file UTF-8, and
    // there 0xC3 must be followed by a continuation byte, which 0x28 is not. The line numbers
    // count from 1 and include the header.
    const Case cases[] = {
        {"nul", QByteArray("[Messages]\r\nA=B\r\nC") + '\0' + "D=E\r\n", "line 3"},
        {"header", "[Messages]\r\nA=B\r\n[Broken\r\nC=D\r\n", "line 3"},
        {"nokey", "[Messages]\r\n=orphan\r\n", "line 2"},
        {"utf8", "\xEF\xBB\xBF[Messages]\r\nA=\xC3\x28\r\n", "line 2"},
    };
    TempFolder dir;
    const QString good = dir.Path("good.lng");
    WriteLines(good, kStandard);
    for (const Case& c : cases) {
        LngTable t;
        // Each case starts with a good table already open, so that the checks after the refusal
        // can show that its file name and six rows are still there.
        ASSERT_EQ(t.OpenLngFile(good).status, LngTable::OpenStatus::Opened);
        const QString bad = dir.Path(QString::fromLatin1(c.name) + ".lng");
        WriteBytes(bad, c.bytes);
        const auto r = t.OpenLngFile(bad);
        EXPECT_EQ(r.status, LngTable::OpenStatus::Failed) << c.name;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.expect))) << c.name << ": "
                                                                << r.error.toStdString();
        // None of the bad files has [Translate] or [Fonts], so an opening that added the missing
        // keys before checking the contents would change these bytes.
        EXPECT_EQ(ReadBytes(bad), c.bytes) << c.name;
        EXPECT_EQ(t.CurrentFile(), good) << c.name;
        EXPECT_EQ(t.RowCount(), 6) << c.name;
    }
    // A folder is no file to open.
    LngTable t;
    EXPECT_EQ(t.OpenLngFile(dir.Root()).status, LngTable::OpenStatus::Missing);
}

TEST(LngTableOpen, LanguageColumnsTakeFontsAndCharsetsFromRowsTwoAndThree)
{
    TempFolder dir;
    const QString file = dir.Path("f.lng");
    // Each language column tests another case: 4 has a known font and charset, 5 has neither, and
    // 6 has a known font with an empty charset field, which falls back to DEFAULT_CHARSET.
    WriteLines(file, {"[Translate]", "Languages=A#B#C", "[Fonts]",
                      "Font=Arial#No Such Font#Arial",
                      "CharSet=GREEK_CHARSET#BOGUS_CHARSET#"});
    LngTable t;
    t.SetScreenFonts({"Arial", "Courier"});
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    EXPECT_EQ(t.ColumnFontName(4), "Arial");
    EXPECT_EQ(t.ColumnCharset(4), "GREEK_CHARSET");
    EXPECT_EQ(t.ColumnFontName(5), "");    // not a screen font: nothing applied
    EXPECT_EQ(t.ColumnCharset(5), "");
    EXPECT_EQ(t.ColumnFontName(6), "Arial");
    EXPECT_EQ(t.ColumnCharset(6), "DEFAULT_CHARSET");
    // The row keeps the name it had, applied or not.
    EXPECT_EQ(t.Text(5, LngTable::kFontRow), "No Such Font");
    // The font applies to the whole column, so row 1 shows it as well.
    EXPECT_EQ(t.Grid().EffectiveFont(4, LngTable::ModelRow(1)).family, "Arial");
}

// ---- Saving ----

TEST(LngTableSave, RoundTripKeepsEveryLanguageAndThePreviousVersion)
{
    TempFolder dir;
    const QString file = dir.Path("Vizirad.lng");
    WriteLines(file, kStandard);
    const QByteArray before = ReadBytes(file);
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    // The file has no byte order mark, so it is written in code page 1251, which has no "Ö".
    // Column 5 of row 5 is the second language of Открыть.
    t.SetText(5, 5, QStringLiteral("Öffnen"));   // not 1251, must be refused
    LngResult r = t.Save();
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains("Row 5")) << r.error.toStdString();
    // The refusal has to come before anything on disk changes: the file keeps its bytes and no
    // ".bak" appears. The edit also stays marked as unsaved.
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_FALSE(QFileInfo::exists(dir.Path("Vizirad.bak")));
    EXPECT_TRUE(t.Modified());

    t.SetText(5, 5, QStringLiteral("Oeffnen"));
    std::vector<int> written;
    // The callback receives the number of each row as it is saved, in table order.
    r = t.Save([&](int row) { written.push_back(row); });
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_FALSE(t.Modified());
    EXPECT_EQ(written, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ReadBytes(dir.Path("Vizirad.bak")), before);
    // The saved file follows the row order, so [Translate] and [Fonts] now stand ahead of
    // [Messages]. "Открыть=#Oeffnen" shows that an empty first field still gets its "#"; without
    // it the text would move into the first language.
    EXPECT_EQ(ReadLines(file),
              (QStringList{"[Translate]", QStringLiteral("Languages=English#Deutsch#Francais"),
                           "[Fonts]", "Font=Arial#Arial#Arial",
                           "CharSet=ANSI_CHARSET#ANSI_CHARSET#EASTEUROPE_CHARSET", "[Messages]",
                           QStringLiteral("Тревога=Alarm#Alarm"), QStringLiteral("Открыть=#Oeffnen"),
                           "[Controller]", QStringLiteral("Alarm=Alarm#Тревога")}));

    // Opened again, the table is the same.
    LngTable again;
    ASSERT_EQ(again.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    ASSERT_EQ(again.RowCount(), t.RowCount());
    for (int r2 = 1; r2 <= t.RowCount(); ++r2)
        EXPECT_EQ(RowTexts(again, r2), RowTexts(t, r2)) << "row " << r2;

    // A second save replaces the older ".bak".
    const QByteArray first = ReadBytes(file);
    again.SetText(4, 4, "Alert");
    ASSERT_TRUE(again.Save().ok());
    EXPECT_EQ(ReadBytes(dir.Path("Vizirad.bak")), first);
}

TEST(LngTableSave, UnchangedFileSavesBackTheSameTexts)
{
    // Lines of a file; a save without an edit must write the same texts.
    struct Case {
        const char* what;
        const char* line;   // in the section below
        const char* section;
        const char* saved;  // the line as saved: nullptr when it is unchanged
    };
    // Values are stored trimmed, so the blank in "Deutsch #" survives only because a separator
    // follows it. Saving therefore keeps one trailing "#" where the last text ends in a blank and
    // drops the rest: "a#b ##" becomes "a#b #", while "a#b##" becomes "a#b".
    const Case cases[] = {
        {"blank ending the last field", "Languages=English#Deutsch #", "Translate", nullptr},
        {"blank ending the last of two fields", "Font=Arial #", "Fonts", nullptr},
        {"blank ending a middle field", "CharSet=A #B", "Fonts", nullptr},
        {"blank ending the last field, more empty fields", "Languages=a#b ##", "Translate", "Languages=a#b #"},
        {"trailing empty fields", "Languages=a#b##", "Translate", "Languages=a#b"},
        {"empty middle field", "Languages=a##c", "Translate", nullptr},
        {"lone CR inside an INI value", "Languages=a\rb#c", "Translate", nullptr},
        {"lone CR inside a message", "Open=Auf\rmachen#Ouvrir", "Messages", nullptr},
        {"blank ending a message field", "Open=Auf #", "Messages", nullptr},
        {"tilde in a message", "a~b=c~d", "Messages", nullptr},
        {"tilde in an INI value", "Languages=x~y", "Translate", nullptr},
        {"equals sign in a [Translate] value", "Languages=Eng=1#Rus", "Translate", nullptr},
        {"equals sign in a [Fonts] value", "Font=Arial=1#Times", "Fonts", nullptr},
        {"tilde and equals sign in one value", "Languages=a~b=c#d=e~f", "Translate", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const QString file = dir.Path("a.lng");
        // The skeleton already has the three keys that opening would otherwise add, so the lines
        // put in below are the only difference between cases.
        QStringList lines = {"[Translate]", "Languages=L", "[Fonts]", "Font=F", "CharSet=C", "[Messages]", "k=v"};
        const QString line = QString::fromUtf8(c.line);
        // Takes the text before the first "=", so "Languages=Eng=1#Rus" still gives "Languages".
        const QString key = line.section(u'=', 0, 0);
        const int header = int(lines.indexOf(u'[' + QString::fromUtf8(c.section) + u']'));
        ASSERT_GE(header, 0);
        // The case's line in place of a line of the same key, or after the header.
        int at = header + 1;
        // The search stops at the next header, so a line with the same key in another section is
        // not replaced by mistake.
        while (at < lines.size() && !lines[at].startsWith(u'[') && !lines[at].startsWith(key + u'='))
            ++at;
        // "Languages" replaces the skeleton's line, which avoids a duplicate key; "Open" is not
        // there yet and is inserted directly after its header.
        if (at < lines.size() && lines[at].startsWith(key + u'='))
            lines[at] = line;
        else
            lines.insert(header + 1, line);
        WriteLines(file, lines);

        LngTable t;
        ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
        const LngResult r = t.Save();
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        const QStringList saved = ReadLines(file);
        // The list is searched for a whole equal line, so an extra or lost blank or "#" fails the
        // case.
        EXPECT_TRUE(saved.contains(c.saved ? QString::fromUtf8(c.saved) : line)) << saved.join(" | ").toStdString();

        // Opened again, the table is the one saved.
        LngTable again;
        ASSERT_EQ(again.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
        // Stops the test on a different count, so the loop does not ask for rows that one of the
        // tables lacks.
        ASSERT_EQ(again.RowCount(), t.RowCount());
        for (int row = 1; row <= t.RowCount(); ++row)
            EXPECT_EQ(RowTexts(again, row), RowTexts(t, row)) << "row " << row;
    }
}

// An "=" typed into a [Translate] or [Fonts] cell is stored as "=", as in
// every other section; a cell read with a "~" and left alone keeps it.
TEST(LngTableSave, EqualsSignsTypedIntoIniValuesStayEqualsSigns)
{
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    // "Eng~1" is shown as "Eng=1", so the cell alone no longer tells which character the file had.
    WriteLines(file, {"[Translate]", "Languages=Eng~1#Rus", "[Fonts]", "Font=F", "CharSet=C", "[Messages]", "k=v"});
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    ASSERT_EQ(RowTexts(t, 1), (QStringList{"Translate", "Languages", "Eng=1", "Rus"}));
    t.SetText(5, 1, "Rus=2");
    t.SetText(4, 2, "Arial=3");
    ASSERT_TRUE(t.Save().ok());
    const QStringList saved = ReadLines(file);
    // Both kinds meet in one value: the untouched first field goes back with its "~", the typed
    // second field with its "=". The stored form must therefore be remembered for each cell, not
    // for the whole row.
    EXPECT_TRUE(saved.contains("Languages=Eng~1#Rus=2")) << saved.join(" | ").toStdString();
    EXPECT_TRUE(saved.contains("Font=Arial=3")) << saved.join(" | ").toStdString();
    // A cell read with a "~" and typed anew is stored as typed.
    t.SetText(4, 1, "Eng=1x");
    // Typing a new text discards the remembered "~" form: the cell is now written exactly as
    // "Eng=1x".
    ASSERT_TRUE(t.Save().ok());
    EXPECT_TRUE(ReadLines(file).contains("Languages=Eng=1x#Rus=2")) << ReadLines(file).join(" | ").toStdString();
}

TEST(LngTableSave, ValuesTheFormatCannotCarryAreRefused)
{
    // An INI value is stored trimmed: a blank at either end of a value that
    // no empty field follows would be lost. The save says so and writes
    // nothing.
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    WriteLines(file, kStandard);
    struct Case {
        // Row comes before column here, the reverse of the order SetText expects.
        int row, col;
        const char* text;
    };
    // Rows: 1 Languages, 2 Font, 3 CharSet, 4 and 5 messages, 6 Controller;
    // column 6 is the last language column.
    const Case cases[] = {
        {1, 6, "Francais "},  // ends the last column: no empty field can follow
        {1, 4, " English"},   // the first field begins with a blank
        {6, 6, "x\r"},        // a CR ending the last column
        {4, 6, "Alarm\t"},    // a tab ending the last column of a message
        {5, 4, "\rAuf"},      // a CR beginning the value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LngTable t;
        // Every case expects a refusal that leaves the file alone, so each one reopens the same
        // standard rows without writing the file again.
        ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
        const QByteArray before = ReadBytes(file);
        const int row = c.row;
        ASSERT_LE(row, t.RowCount());
        // The position decides, not the character: a CR in the middle of a value can be saved, but
        // at either end it would be trimmed away.
        t.SetText(c.col, row, QString::fromUtf8(c.text));
        const LngResult r = t.Save();
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.contains(QStringLiteral("Row %1").arg(row))) << r.error.toStdString();
        EXPECT_EQ(ReadBytes(file), before);
    }
}

TEST(LngTableSave, RowsThatCannotBeStoredStopTheSave)
{
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    WriteLines(file, kStandard);
    struct Case {
        int col;
        const char* text;
        const char* expect;
    };
    // Columns 2, 3 and 4 are section, key and first language. A key beginning with "[" would be
    // taken for a section header when read again, and a line feed would split the value over two
    // lines.
    const Case cases[] = {
        {3, "[Section", "Row 4"},
        {3, "", "Row 4 has no key"},
        {2, "", "Row 4 has no section"},
        {4, "two\nlines", "Row 4"},
    };
    for (const Case& c : cases) {
        LngTable t;
        ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
        const QByteArray before = ReadBytes(file);
        // Row 4 still has its language texts when the key or section is emptied. That makes it an
        // error, since skipping the row would lose them; a row with neither key nor value is
        // skipped instead.
        t.SetText(c.col, 4, QString::fromUtf8(c.text));
        const LngResult r = t.Save();
        EXPECT_FALSE(r.ok()) << c.text;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.expect))) << r.error.toStdString();
        EXPECT_EQ(ReadBytes(file), before);
    }
}

TEST(LngTableSave, KeysWithEqualsAreStoredWithTildeAndEmptyRowsSkipped)
{
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    // Repeated keys each get their own row: 4 is a=1, 5 is b=2, 6 is a=3, 7 is c=kept, 8 is c with
    // no value and 9 is d=gone.
    WriteLines(file, {"[Translate]", "Languages=X", "[Fonts]", "Font=", "CharSet=", "[Messages]",
                      "a=1", "b=2", "a=3", "c=kept", "c=", "d=gone"});
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    t.SetText(3, 5, "b=x");                       // typed key with "="
    t.SetText(3, 9, "");                          // a row emptied of key and value
    t.SetText(4, 9, "");
    ASSERT_TRUE(t.Save().ok());
    const IniFile ini(file);
    // "b" and "d" are still in the file when the save begins, but they were there at opening too,
    // so they count as renamed and removed and are not merged back. "a" is written once despite
    // its two rows.
    EXPECT_EQ(ini.Keys("Messages"), (QStringList{"a", "b~x", "c"}));
    EXPECT_EQ(ini.ReadString("Messages", "a"), "3");     // the later row wins
    EXPECT_EQ(ini.ReadString("Messages", "b~x"), "2");
    EXPECT_EQ(ini.ReadString("Messages", "c"), "kept");  // ...unless it is empty
}

TEST(LngTableSave, AdditionsOfAnotherProgramAreMergedNotLost)
{
    TempFolder dir;
    const QString file = dir.Path("Vizirad.lng");
    WriteLines(file, kStandard);
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    // Column 5 of row 4 is the second language of Тревога; this edit has to survive the merge.
    t.SetText(5, 4, "Alarmstufe");
    t.RemoveRow(5); // Открыть: removed by the operator

    // Meanwhile Vizirad adds the texts it misses, each write re-reading the
    // file and replacing it whole.
    ASSERT_TRUE(IniFile::WriteValue(file, "Messages", QStringLiteral("Новый текст"), ""));
    ASSERT_TRUE(IniFile::WriteValue(file, "Messages", QStringLiteral("Ещё один"), ""));
    ASSERT_TRUE(IniFile::WriteValue(file, "Alarms", "Rule 1", "x#y"));

    // The save must tell two cases apart: a key in the file that was not there at opening is an
    // addition and is taken over, while Открыть was there at opening and is missing from the
    // table, so it stays removed.
    ASSERT_TRUE(t.Save().ok());
    const IniFile ini(file);
    EXPECT_TRUE(ini.ValueExists("Messages", QStringLiteral("Новый текст")));
    EXPECT_TRUE(ini.ValueExists("Messages", QStringLiteral("Ещё один")));
    EXPECT_EQ(ini.ReadString("Alarms", "Rule 1"), "x#y");
    EXPECT_EQ(ini.ReadString("Messages", QStringLiteral("Тревога")), "Alarm#Alarmstufe");
    EXPECT_FALSE(ini.ValueExists("Messages", QStringLiteral("Открыть")));
    // The new keys are rows now, each after the rows of its section.
    EXPECT_EQ(RowTexts(t, 5), (QStringList{"Messages", QStringLiteral("Новый текст")}));
    EXPECT_EQ(RowTexts(t, 6), (QStringList{"Messages", QStringLiteral("Ещё один")}));
    // [Alarms] is a new section, so its row comes last: 4 is Тревога, 5 and 6 are the new
    // messages, 7 is the [Controller] row. The merged value is split at "#" like any loaded one.
    EXPECT_EQ(RowTexts(t, 8), (QStringList{"Alarms", "Rule 1", "x", "y"}));
    EXPECT_EQ(t.Text(LngTable::kColN, 8), "8");
    // The old version with the other program's additions is the ".bak".
    EXPECT_TRUE(IniFile(dir.Path("Vizirad.bak")).ValueExists("Messages", QStringLiteral("Ещё один")));

    // Saved once, they are the table's own: removing one sticks.
    t.RemoveRow(6);
    // The key is still on disk when this save starts. Had the earlier save not added it to the
    // known keys, it would look like a new addition and come back.
    ASSERT_TRUE(t.Save().ok());
    EXPECT_FALSE(IniFile(file).ValueExists("Messages", QStringLiteral("Ещё один")));
}

TEST(LngTableSave, SaveAsAnotherFileMergesNothingFromIt)
{
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    const QString other = dir.Path("b.lng");
    WriteLines(file, kStandard);
    WriteLines(other, {"[Foreign]", "x=y"});
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    // Merging is meant for the file the table was opened from. Another target is replaced whole,
    // and its old contents are kept in a ".bak" named after the target.
    ASSERT_TRUE(t.SaveAs(other).ok());
    EXPECT_EQ(t.CurrentFile(), other);
    EXPECT_FALSE(IniFile(other).SectionExists("Foreign"));
    EXPECT_EQ(t.RowCount(), 6);
    EXPECT_TRUE(IniFile(dir.Path("b.bak")).SectionExists("Foreign"));
}

TEST(LngTableSave, FileDamagedSinceOpeningIsNotOverwritten)
{
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    WriteLines(file, kStandard);
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    t.SetText(4, 4, "x");
    // The NUL makes the file unreadable as a table, so the save cannot find out which additions it
    // would have to merge.
    const QByteArray damaged = QByteArray("[Messages]\r\nA") + '\0' + "=B\r\n";
    WriteBytes(file, damaged);
    const LngResult r = t.Save();
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains("not overwritten")) << r.error.toStdString();
    EXPECT_EQ(ReadBytes(file), damaged);
    // The edit must remain marked as unsaved, since it has reached no file yet.
    EXPECT_TRUE(t.Modified());
    // Under another name it saves.
    EXPECT_TRUE(t.SaveAs(dir.Path("rescue.lng")).ok());
}

TEST(LngTableSave, NoSaveWithoutKeepingThePreviousVersion)
{
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    WriteLines(file, kStandard);
    // A ".bak" that cannot be replaced: a folder with a file in it.
    ASSERT_TRUE(QDir(dir.Root()).mkpath("a.bak/inside"));
    const QByteArray before = ReadBytes(file);
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    t.SetText(4, 4, "x");
    const LngResult r = t.Save();
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains("a.bak")) << r.error.toStdString();
    // Keeping the previous version comes before replacing the file, so a failure there leaves the
    // original bytes in place.
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_TRUE(t.Modified());
}

TEST(LngTableSave, Utf8FileStaysUtf8)
{
    TempFolder dir;
    const QString file = dir.Path("u.lng");
    // Greek and Cyrillic together do not fit into code page 1251, so this content depends on the
    // byte order mark being recognised.
    WriteBytes(file, "\xEF\xBB\xBF[Translate]\r\nLanguages=Ελληνικά\r\n[Fonts]\r\nFont=\r\n"
                     "CharSet=\r\n[Messages]\r\nЗакрыть=Κλείσιμο\r\n");
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    EXPECT_EQ(t.Text(4, 4), QStringLiteral("Κλείσιμο"));
    t.SetText(4, 4, QStringLiteral("Κλείσιμο!"));
    ASSERT_TRUE(t.Save().ok());
    const QByteArray bytes = ReadBytes(file);
    // The mark has to be written again; without it the next opening would not take the file for
    // UTF-8.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains(QStringLiteral("Закрыть=Κλείσιμο!").toUtf8()));
}

// ---- Export ----

TEST(LngTableExport, SaveAs857WritesOneMessageSectionLongestValueWinning)
{
    TempFolder dir;
    const QString file = dir.Path("c.lng");
    WriteLines(file, {"[Translate]", "Languages=Native#English#German", "[Fonts]", "Font=",
                      "CharSet=", "[Controller]", "Alarm=Alarm#Alarm#Alarm", "Alarm2=Alarm#A",
                      "Eq=a=b#x=y#", "Short=S#1", "Short2=S#22", "Short3=S#33", "NoNative=#x"});
    LngTable t;
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    const QString out = dir.Path("c857.lng");
    // The target already exists, to show that its [Old] section is moved to the ".bak" and not
    // merged into the export.
    WriteLines(out, {"[Old]", "k=v"});
    ASSERT_TRUE(t.SaveAs857(out).ok());
    EXPECT_EQ(t.CurrentFile(), out);
    EXPECT_FALSE(t.Modified());
    // The first language becomes the key and the others the value. "Alarm" has the candidates
    // "Alarm#Alarm" and "A", and the longer wins. "S" goes from "1" to "22" to "33", so on equal
    // length the later row wins. "NoNative" has no first language and is left out. Here "=" turns
    // into "~" in values too, unlike an ordinary save.
    EXPECT_EQ(ReadLines(out), (QStringList{"[Messages]", "Native=English#German",
                                           "Alarm=Alarm#Alarm", "a~b=x~y", "S=33"}));
    EXPECT_TRUE(IniFile(dir.Path("c857.bak")).SectionExists("Old"));
}

// ---- Snapshot ----

TEST(LngTableSnapshot, RestoresRowsColumnsWidthsAndHeadings)
{
    TempFolder dir;
    const QString file = dir.Path("a.lng");
    WriteLines(file, kStandard);
    LngTable t;
    t.SetScreenFonts({"Arial"});
    ASSERT_EQ(t.OpenLngFile(file).status, LngTable::OpenStatus::Opened);
    // The new column is number 7, after the three languages, and no file line has a field for it;
    // the snapshot alone can bring it back.
    t.NewColumn();
    t.SetText(7, 4, "extra");
    t.Grid().SetColWidth(5, 99);
    const QString slg = dir.Path("Parlex857.slg");
    ASSERT_TRUE(t.SaveSnapshot(slg).ok());

    // This table is given no screen fonts, so the column fonts checked below have to come with the
    // snapshot.
    LngTable s;
    ASSERT_TRUE(s.LoadSnapshot(slg).ok());
    EXPECT_TRUE(s.CurrentFile().isEmpty());
    EXPECT_FALSE(s.Modified());
    ASSERT_EQ(s.RowCount(), t.RowCount());
    ASSERT_EQ(s.ColCount(), 7);
    for (int r = 1; r <= t.RowCount(); ++r)
        EXPECT_EQ(RowTexts(s, r), RowTexts(t, r));
    EXPECT_EQ(s.Grid().Text(7, 1), "Language 4");
    EXPECT_EQ(s.Grid().ColWidth(5), 99);
    EXPECT_EQ(s.ColumnFontName(4), "Arial");
    EXPECT_EQ(s.ColumnCharset(6), "EASTEUROPE_CHARSET");
    // Without a file, saving has nowhere to go.
    EXPECT_FALSE(s.Save().ok());

    // A damaged snapshot changes nothing.
    QByteArray bytes = ReadBytes(slg);
    // Cutting the end off simulates an incomplete write. Loading has to notice it before replacing
    // the rows already in the table.
    bytes.chop(5);
    WriteBytes(slg, bytes);
    EXPECT_FALSE(s.LoadSnapshot(slg).ok());
    EXPECT_EQ(s.RowCount(), t.RowCount());
}

} // namespace
} // namespace vz
