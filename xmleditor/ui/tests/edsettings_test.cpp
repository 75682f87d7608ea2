/*
 * Checks the editor's stored settings and the small lists and lookups around them: recent files,
 * open documents, file filters, the colour sample and extra extensions. Tests that need a file
 * work in a temporary folder, mostly by writing INI text, loading it and comparing the result, or
 * by saving and loading again with a fresh object. The expected values pin down fallbacks,
 * ordering and what is left in the file after a save. No test relies on state left by another.
 */
#include "xmleditor/ui/edsettings.h"

#include "platform/ini/ini_file.h"
#include "xmleditor/core/definedtypes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz::qxed {
namespace {

// Returning destroys the QFile, which flushes and closes it, so the text is on disk before the
// caller loads it. The name is fixed, so a second call with the same folder overwrites the first
// file. The open is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value.
QString WriteIni(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("qxEd_1.2.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

// The path names a file that was not created, so each value checked is a fallback. Verdana is
// expected although Arial comes first in the font list.
TEST(EdSettings, DefaultsWithoutFile)
{
    QTemporaryDir dir;
    EditorSettings s;
    const QString path = dir.filePath(QStringLiteral("none.ini"));
    s.LoadSettings(path, {QStringLiteral("Arial"), QStringLiteral("Verdana")});
    s.LoadOptions(path);
    EXPECT_EQ(s.FontName, QStringLiteral("Verdana"));
    EXPECT_EQ(s.FontSize, 10);
    EXPECT_EQ(s.Options, kDefaultEditorOptions);
    EXPECT_EQ(s.BlockIndent, 2);
    EXPECT_EQ(s.TabStops, 8);
    EXPECT_TRUE(s.InformUnmatchingEncoding);
    // Missing style keys clear the styles the templates start with; colours stay.
    const auto defaults = DefaultHighlightElements();
    ASSERT_EQ(s.Elements.size(), defaults.size());
    for (size_t i = 0; i < defaults.size(); ++i) {
        EXPECT_FALSE(s.Elements[i].bold);
        EXPECT_FALSE(s.Elements[i].italic);
        EXPECT_EQ(s.Elements[i].foreground, defaults[i].foreground);
    }
}

TEST(EdSettings, StoredValuesAreChecked)
{
    struct Case {
        const char* ini;
        int fontSize;
        int blockIndent;
        int tabStops;
        const char* font;
    };
    // A size of 11 falls back to 10 while 12 is kept. Numbers out of range go to the nearest
    // limit: TabStops 0 becomes 1 and BlockIndent 50 becomes 20. A missing font name gives
    // Verdana, but a stored name that is not on offer gives Arial. A name differing in case is
    // accepted and keeps its stored spelling.
    const Case cases[] = {
        {"[EditorSettings]\r\nFontSize=11\r\n", 10, 2, 8, "Verdana"},
        {"[EditorSettings]\r\nFontSize=12\r\n", 12, 2, 8, "Verdana"},
        {"[EditorOptions]\r\nTabStops=0\r\nBlockIndent=50\r\n", 10, 20, 1, "Verdana"},
        {"[EditorSettings]\r\nFontName=No Such Font\r\n", 10, 2, 8, "Arial"},
        {"[EditorSettings]\r\nFontName=arial\r\nFontSize=abc\r\n", 10, 2, 8, "arial"},
        {"garbage without sections\r\n[broken\r\n", 10, 2, 8, "Verdana"},
    };
    for (const Case& c : cases) {
        // A new folder and a new settings object for each row keep one row's values from hiding a
        // failure in the next.
        QTemporaryDir dir;
        const QString path = WriteIni(dir, c.ini);
        EditorSettings s;
        s.LoadSettings(path, {QStringLiteral("Arial"), QStringLiteral("Verdana")});
        s.LoadOptions(path);
        EXPECT_EQ(s.FontSize, c.fontSize) << c.ini;
        EXPECT_EQ(s.BlockIndent, c.blockIndent) << c.ini;
        EXPECT_EQ(s.TabStops, c.tabStops) << c.ini;
        EXPECT_EQ(s.FontName, QString::fromLatin1(c.font)) << c.ini;
    }
}

TEST(EdSettings, OptionsRoundTripInWrittenOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    EditorSettings s;
    s.Options = uint16_t(eoWordWrap | eoFullLineSelect | eoShowGutter);
    s.BlockIndent = 4;
    s.TabStops = 3;
    s.FontName = QStringLiteral("Arial");
    s.FontSize = 14;
    s.Elements[0].bold = true;
    s.Elements[0].foreground = 0x123456;
    // Both saves go to one file, so the second has to keep the section the first wrote; the checks
    // below read values from each.
    ASSERT_TRUE(s.SaveOptions(path));
    ASSERT_TRUE(s.SaveSettings(path));
    EditorSettings r;
    r.LoadSettings(path, {QStringLiteral("Arial")});
    r.LoadOptions(path);
    EXPECT_EQ(r.Options, s.Options);
    EXPECT_EQ(r.BlockIndent, 4);
    EXPECT_EQ(r.TabStops, 3);
    EXPECT_EQ(r.FontSize, 14);
    EXPECT_TRUE(r.Elements[0].bold);
    EXPECT_EQ(r.Elements[0].foreground, 0x123456);
    IniFile ini(path);
    // The key order is part of the expectation: ShowGutter follows WrapCaret, outside the
    // alphabetical run, and the two numbers come last. Options that are off get a key too, as
    // AutoIndent shows.
    const QStringList keys = ini.Keys(QStringLiteral("EditorOptions"));
    EXPECT_EQ(keys, (QStringList{"AutoIndent", "BackspaceUnindents", "ConvertTabsToSpacesOnLoad",
                                 "DiscardTrailingSpaces", "FullLineSelect", "InsertKeyActive",
                                 "KeepColumnPosition", "LargeWordSelect", "PutExtraSpaces", "UndoAfterSave",
                                 "UseSyntaxHighlighting", "UseTabCharacter", "WordWrap", "WrapCaret",
                                 "ShowGutter", "BlockIndent", "TabStops"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("EditorOptions"), QStringLiteral("WordWrap")), QStringLiteral("1"));
}

// Loading counts up from File0 and ends at the first missing number: without File2, the entry
// File3=d is not read.
TEST(EdReopen, LoadStopsAtGapAndSaveKeepsTail)
{
    QTemporaryDir dir;
    const QString path = WriteIni(dir, "[MRUList]\r\nFile0=a\r\nFile1=b\r\nFile3=d\r\n");
    ReopenList list;
    list.Load(path);
    EXPECT_EQ(list.Items(), (QStringList{"a", "b"}));
    EXPECT_FALSE(list.Changed());

    QTemporaryDir dir2;
    QByteArray ten = "[MRUList]\r\n";
    for (int i = 0; i < 10; ++i)
        ten += "File" + QByteArray::number(i) + "=f" + QByteArray::number(i) + "\r\n";
    const QString path2 = WriteIni(dir2, ten);
    // Loading into a used list replaces its contents; a and b are gone afterwards.
    list.Load(path2);
    ASSERT_EQ(list.Items().size(), 10);
    // Seven names remain, f3 to f9, and the save writes them to File0 to File6. Loading does not
    // drop repeats, so f7 to f9 turn up twice below.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(list.Remove(QStringLiteral("f%1").arg(i)));
    EXPECT_TRUE(list.Changed());
    ASSERT_TRUE(list.Save(path2));
    ReopenList again;
    again.Load(path2);
    // Keys 7 to 9 were not rewritten and still hold their old names.
    EXPECT_EQ(again.Items(), (QStringList{"f3", "f4", "f5", "f6", "f7", "f8", "f9", "f7", "f8", "f9"}));
}

// Names are trimmed before they are stored, and a blank one is refused. Eleven additions push out
// the oldest, file0, leaving file10 at index 0 and file1 at index 9.
TEST(EdReopen, AddKeepsTenNewestFirst)
{
    ReopenList list;
    EXPECT_FALSE(list.Add(QStringLiteral("   ")));
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(list.Add(QStringLiteral(" file%1 ").arg(i)));
    ASSERT_EQ(list.Items().size(), 10);
    EXPECT_EQ(list.Items().first(), QStringLiteral("file10"));
    EXPECT_EQ(list.Items().last(), QStringLiteral("file1"));
    EXPECT_FALSE(list.Add(QStringLiteral("file5")));   // known: keeps its place
    EXPECT_EQ(list.Items().indexOf(QStringLiteral("file5")), 5);
    // file0 has already fallen off the end, so there is nothing to remove and the result is false.
    EXPECT_FALSE(list.Remove(QStringLiteral("file0")));
    // Names that differ in case are different files.
    EXPECT_FALSE(list.Remove(QStringLiteral("FILE5")));
    EXPECT_TRUE(list.Add(QStringLiteral("FILE5")));
    EXPECT_EQ(list.Items().first(), QStringLiteral("FILE5"));
    EXPECT_TRUE(list.Items().contains(QStringLiteral("file5")));
}

// The addresses of the local integers serve as identities for documents. Releasing a slot in the
// middle leaves a hole and the count stays at 3, so the positions of b and c do not shift;
// releasing the last slot shortens the list.
TEST(EdRegistry, SlotsAreReusedLowestFirst)
{
    DocumentRegistry reg;
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(reg.Register(QStringLiteral("New page 1.xml"), &a), 0);
    EXPECT_EQ(reg.Register(QStringLiteral("New page 2.xml"), &b), 1);
    EXPECT_EQ(reg.Register(QStringLiteral("x.xml"), &c), 2);
    reg.Release(&a);
    EXPECT_EQ(reg.Count(), 3);
    // The lowest free slot is reported, and the registration that follows lands in that same slot.
    EXPECT_EQ(reg.ReserveSlot(), 0);
    EXPECT_EQ(reg.Register(QStringLiteral("New page 1.xml"), &d), 0);
    reg.Release(&c);   // the last slot goes
    EXPECT_EQ(reg.Count(), 2);
    reg.Rename(&b, QStringLiteral("/tmp/B.xml"));
    EXPECT_EQ(reg.FindByName(QStringLiteral("/tmp/B.xml")), &b);
    EXPECT_EQ(reg.FindByName(QStringLiteral("/tmp/b.xml")), nullptr);   // case matters
    EXPECT_EQ(reg.FindByName(QStringLiteral("x.xml")), nullptr);
    reg.Release(&c);   // unknown: nothing happens
    EXPECT_EQ(reg.Count(), 2);
}

// A filter is a flat run of caption and pattern pairs separated by bars. An extension with no
// description gets a caption made from its upper-case name, while its pattern is in lower case:
// "XSD" gives "XSD Files (*.xsd)|*.xsd". XSL is added because the list lacks it.
TEST(EdFilter, DefinedTypesGiveFilterEntries)
{
    TDefinedExtensionList types;
    types.Add(QStringLiteral("xml"), QStringLiteral("utf-8"), QStringLiteral("Xml File"));
    types.Add(QStringLiteral("XSD"), QString(), QString());
    types.Add(QStringLiteral("dtd"), QString(), QStringLiteral("DTD"));
    EXPECT_EQ(BuildFilter(types),
              QStringLiteral("Xml File|*.xml|XSD Files (*.xsd)|*.xsd|DTD Files (*.dtd)|*.dtd|"
                             "XSL Files (*.xsl)|*.xsl|XML & XSL Files (*.xml; *.xsl)|*.xml;*.xsl|"
                             "All files (*.*)|*.*"));
    types.Add(QStringLiteral("xsl"), QString(), QStringLiteral("Style sheet"));
    // The combined entry's caption reads "XML & XSL Files (*.xml; *.xsl)", which does not contain
    // this text, so the check concerns the separate XSL entry alone.
    EXPECT_FALSE(BuildFilter(types).contains(QLatin1String("XSL Files (*.xsl)|")));
    const QStringList qt = FilterToNameFilters(BuildFilter(types));
    // Four defined types, the combined entry and the one for all files make six.
    EXPECT_EQ(qt.size(), 6);
    EXPECT_TRUE(qt.last().endsWith(QLatin1String("(*.*)")));
}

// Just the last extension is exchanged, whatever its case. The dot inside "1.2" has to survive:
// cutting at the first dot would give "/a/qxEd_1.pos".
TEST(EdSettingsFiles, SiblingNames)
{
    EXPECT_EQ(SettingsSibling(QStringLiteral("/a/qxEd_1.2.ini"), QStringLiteral(".pos")),
              QStringLiteral("/a/qxEd_1.2.pos"));
    EXPECT_EQ(SettingsSibling(QStringLiteral("/a/qxEd_1.2.INI"), QStringLiteral(".sct")),
              QStringLiteral("/a/qxEd_1.2.sct"));
    EXPECT_TRUE(GetSettingsFileName().endsWith(QLatin1String("_1.2.ini")));
}

} // namespace
} // namespace vz::qxed

namespace vz::qxed {
namespace {

TEST(EdColorSample, ClicksSelectTheirElement)
{
    const QStringList lines = ColorSampleLines();
    ASSERT_EQ(lines.size(), 9);
    struct Case {
        int line;
        const char* near;   // the click lands on the first character of this text in the line
        const char* entry;  // "" leaves the selection
    };
    const Case cases[] = {
        {0, "<", "Bracket"},
        {0, "attribute", "Instruction"},
        {1, "<", "Comment"},
        {1, "comment", "Comment"},
        {2, "\"", "Value"},
        {2, "value", "Value"},
        {2, "=", "Attribute"},
        {2, "attribute", "Attribute"},
        {2, "tag", "Keywords"},
        {3, "&", "Special characters"},
        {3, "special", "Special characters"},
        {3, "/tag", "Keywords"},
        {3, "default", "Default text"},
        {3, "text", "Default text"},
        {4, "http", "Web URL"},
        {4, "www", "Web URL"},
        {5, "email", "e-mail URL"},
        {6, "ftp_", "FTP URL"},
        {7, "news", "NNTP URL"},
        {8, ">", "Bracket"},
        {3, "    <", ""},
    };
    for (const Case& c : cases) {
        const QString& line = lines[c.line];
        // The first match in the line is taken, so a row's text must not occur earlier in its line
        // than the spot meant.
        const int at = line.indexOf(QLatin1String(c.near));
        // Stops before line[at] is read with an index of -1.
        ASSERT_GE(at, 0) << c.near;
        const int entry = SampleClickEntry(c.line, line[at], SampleWordAt(line, at));
        const QString got = entry < 0 ? QString() : QString::fromLatin1(kColorEntries[entry].caption);
        EXPECT_EQ(got, QLatin1String(c.entry)) << c.line << " " << c.near;
    }
}

// The blank Ext2 goes, XML counts as known despite its case, and xsd, stored under Ext1 and Ext7,
// comes back once.
TEST(EdExtraExtensions, ReadDropsBlankAndKnownAndWriteRenumbers)
{
    QTemporaryDir dir;
    const QString path = WriteIni(dir, "[Extensions]\r\nExt1=xsd\r\nExt2= \r\nExt3=XML\r\nExt4=dtd\r\nExt7=xsd\r\nnoequals\r\n");
    const QStringList extra = LoadExtraExtensions(path);
    EXPECT_EQ(extra, (QStringList{"dtd", "xsd"}));
    SaveExtraExtensions(path, {"a", "b"});
    IniFile ini(path);
    // Saving two names leaves exactly two keys: the old Ext3, Ext4 and Ext7 are removed, unlike
    // the recent files list, whose save leaves higher numbers in place.
    EXPECT_EQ(ini.Keys(QStringLiteral("Extensions")), (QStringList{"Ext1", "Ext2"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Extensions"), QStringLiteral("Ext2")), QStringLiteral("b"));
}

} // namespace
} // namespace vz::qxed
