/*
 * Checks how IniFile edits its lines in memory: where new keys and sections go, which of several
 * duplicates is changed or deleted, which texts are refused, and how numbers and booleans are
 * spelled. A test usually starts from bytes laid down by Put, makes its changes and compares Lines
 * with the exact expected text, so spacing and order count too. Modified is checked alongside,
 * since calls that change nothing must leave it false. Saving is used just once, to show that
 * refused writes leave the file as it was.
 */
#include "platform/ini/ini_file.h"
#include "platform/ini/tests/ini_test_util.h"

namespace {

using vz::IniFile;
using IniWrite = vz::test::IniFolder;

TEST_F(IniWrite, NewKeysAndSectionsKeepTheOrderAndLayout)
{
    IniFile ini(Put("; settings\r\n"
                    "[Servis]\r\n"
                    "  Name = Vizirad  \r\n"
                    "Lang=0\r\n"
                    "\r\n"
                    "[Screen]\r\n"
                    "Left=10\r\n"));
    EXPECT_FALSE(ini.Modified());
    ASSERT_TRUE(ini.WriteString("SERVIS", "lang", "2"));       // existing key, other case
    ASSERT_TRUE(ini.WriteString("Servis", "ReRun", "1"));      // new key in a section
    ASSERT_TRUE(ini.WriteString("Grid", "Width", "80"));       // new section
    ASSERT_TRUE(ini.WriteString("Grid", "Height", "20"));
    EXPECT_TRUE(ini.Modified());
    // The changed line keeps the file's spelling "Lang" and its place. "ReRun" goes before the
    // blank line, which goes on separating the sections, and the new section follows at the end
    // with no blank line added.
    EXPECT_EQ(ini.Lines(), (QStringList{"; settings", "[Servis]", "  Name = Vizirad  ", "Lang=2",
                                        "ReRun=1", "", "[Screen]", "Left=10", "[Grid]",
                                        "Width=80", "Height=20"}));
    EXPECT_EQ(ini.Sections(), (QStringList{"Servis", "Screen", "Grid"}));
    EXPECT_EQ(ini.ReadString("servis", "LANG"), "2");
}

TEST_F(IniWrite, RewritingTheSameValueChangesNothing)
{
    IniFile ini(Put("[S]\r\nk = v\r\n"));
    // The key matches despite its case and the value is equal, so the line is not rewritten as
    // "k=v" and keeps its spacing.
    ASSERT_TRUE(ini.WriteString("S", "K", "v"));
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ini.Lines(), (QStringList{"[S]", "k = v"}));
}

TEST_F(IniWrite, UpdatesTheFirstOfDuplicateKeys)
{
    IniFile ini(Put("[S]\r\nk=1\r\nk=2\r\n"));
    // Reading takes the first of the duplicates, so the write must change that one for the new
    // value to be seen.
    ASSERT_TRUE(ini.WriteString("S", "k", "3"));
    EXPECT_EQ(ini.Lines(), (QStringList{"[S]", "k=3", "k=2"}));
    EXPECT_EQ(ini.ReadString("S", "k"), "3");
}

TEST_F(IniWrite, ValuesAreStoredAsTheyReadBack)
{
    IniFile ini(Path());
    ASSERT_TRUE(ini.WriteString("S", "  padded  ", "  blanks around  "));
    EXPECT_EQ(ini.ReadString("S", "padded"), "blanks around");
    // Blanks around key and value are dropped when written, not only when read.
    EXPECT_EQ(ini.Lines(), (QStringList{"[S]", "padded=blanks around"}));
    // A quoted value reads back without its quotes, as in any INI file.
    ASSERT_TRUE(ini.WriteString("S", "q", "\"x\""));
    EXPECT_EQ(ini.ReadString("S", "q"), "x");
}

TEST_F(IniWrite, RefusesTextsAnIniFileCannotHold)
{
    const QByteArray before = "[S]\r\nk=v\r\n";
    IniFile ini(Put(before));
    struct Case {
        const char* name;
        QString section;
        QString key;
        QString value;
    };
    // Stored as they are, these would read back as something else: the key "[T]" gives a line that
    // starts like a header, and a line break splits one entry into two lines. The last value
    // states its length because it holds a NUL.
    const Case cases[] = {
        {"empty section", "", "k", "v"},
        {"blank section", "   ", "k", "v"},
        {"empty key", "S", "", "v"},
        {"key with =", "S", "a=b", "v"},
        {"key that reads as a header", "S", "[T]", "v"},
        {"key that reads as a broken header", "S", "[T", "v"},
        {"key with a line break", "S", "a\nb", "v"},
        {"section with a line break", "S\r\n[T", "k", "v"},
        {"value with a line break", "S", "k", "line1\r\nline2"},
        {"value with NUL", "S", "k", QStringView(u"a\0b", 3).toString()},
    };
    // One ini serves all the cases, so a single refused write that left a trace would also show in
    // the checks after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value));
        EXPECT_FALSE(ini.ErrorString().isEmpty());
        EXPECT_FALSE(ini.Modified());
    }
    EXPECT_EQ(ini.ReadString("S", "k"), "v");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Get(), before);
}

TEST_F(IniWrite, EraseSectionRemovesEveryBlock)
{
    IniFile ini(Put("[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n"));
    // "[A]" and "[a]" are two blocks of one section; both go, along with their keys.
    ini.EraseSection("a");
    EXPECT_TRUE(ini.Modified());
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_FALSE(ini.ValueExists("A", "z"));
    EXPECT_EQ(ini.Sections(), QStringList{"B"});
    EXPECT_EQ(ini.Lines(), (QStringList{"[B]", "y=2"}));
    // With no block left, the section is made anew at the end of the file.
    ASSERT_TRUE(ini.WriteString("A", "x", "new"));
    EXPECT_EQ(ini.Lines(), (QStringList{"[B]", "y=2", "[A]", "x=new"}));
}

TEST_F(IniWrite, EraseOfAMissingSectionChangesNothing)
{
    IniFile ini(Put("[A]\r\nx=1\r\n"));
    // Three ways to miss: no such section, no such key in a section that exists, and a key in a
    // section that does not.
    ini.EraseSection("B");
    ini.DeleteKey("A", "nope");
    ini.DeleteKey("B", "x");
    EXPECT_FALSE(ini.Modified());
}

TEST_F(IniWrite, DeleteKeyRemovesEveryOccurrence)
{
    IniFile ini(Put("[A]\r\nx=1\r\ny=2\r\nX=3\r\n[a]\r\nx=4\r\n;x=comment\r\n"));
    ini.DeleteKey("A", "x");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    EXPECT_EQ(ini.Keys("A"), QStringList{"y"});
    // x=1, X=3 and x=4 go from both blocks. The comment stays although it contains "x=", and so
    // does the header "[a]", now without keys.
    EXPECT_EQ(ini.Lines(), (QStringList{"[A]", "y=2", "[a]", ";x=comment"}));
    ASSERT_TRUE(ini.WriteString("A", "x", "5"));
    EXPECT_EQ(ini.ReadString("A", "x"), "5");
}

TEST_F(IniWrite, TypedWrites)
{
    IniFile ini(Path());
    ASSERT_TRUE(ini.WriteInteger("N", "I", -42));
    ASSERT_TRUE(ini.WriteBool("N", "T", true));
    ASSERT_TRUE(ini.WriteBool("N", "F", false));
    ASSERT_TRUE(ini.WriteFloat("N", "R", 55.75, vz::FormatSettings::English()));
    ASSERT_TRUE(ini.WriteFloat("N", "C", -1.5e-7, vz::FormatSettings::Russian()));
    ASSERT_TRUE(ini.WriteFloat("N", "Z", 1.0 / 3.0, vz::FormatSettings::English()));
    // The decimal sign follows the settings passed in, and a third is cut to 15 significant
    // digits.
    EXPECT_EQ(ini.Lines(), (QStringList{"[N]", "I=-42", "T=1", "F=0", "R=55.75", "C=-1,5E-7",
                                        "Z=0.333333333333333"}));
    EXPECT_EQ(ini.ReadInteger("N", "I", 0), -42);
    // Each default is the opposite of the stored value, so falling back to it would fail the
    // check.
    EXPECT_TRUE(ini.ReadBool("N", "T", false));
    EXPECT_FALSE(ini.ReadBool("N", "F", true));
    // Written under one language's settings, read under the other's.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "R", 0, vz::FormatSettings::Russian()), 55.75);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "C", 0, vz::FormatSettings::English()), -1.5e-7);
}

} // namespace
