/*
 * Checks the list of file extensions the editor knows, in memory first and then through ini files.
 * The in-memory tests cover which texts pass as an extension, lookup, adding, changing and
 * deleting, and they follow the Modified flag, which also decides whether a save writes to the
 * file. The settings tests work in a temporary folder of their own: they write a file raw or by
 * saving a list, load it and compare the extensions in order. In a loaded list the built-in types
 * come first and the stored extras after them, so an extra is looked for from index 5 on.
 */
#include "xmleditor/core/definedtypes.h"

#include "platform/ini/ini_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vz;
using namespace vz::qxed;

namespace {

// Bytes of a literal that holds NULs.
template <size_t N>
QByteArray Bytes(const char (&text)[N])
{
    // N counts the terminating NUL, hence N - 1. The length is passed because a QByteArray made
    // from the pointer alone would end at the first NUL inside the text.
    return QByteArray(text, qsizetype(N - 1));
}

// Reduces a list to its extensions in index order, so that one comparison checks count, order and
// letter case together.
QStringList Extensions(const TDefinedExtensionList& list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.GetItem(i)->Extension();
    return out;
}

// The order matters as well as the names: tests below reach built-in types by index, 0 for xml and
// 4 for qxel.
const QStringList kBuiltIn = {"xml", "qxpr", "qxpa", "qxco", "qxel"};

// A failed ASSERT_TRUE leaves only this helper, so the calling test goes on with the failure
// recorded. The file is closed when f goes out of scope, which puts the bytes on disk before the
// caller loads them.
void WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Built-in entries have to pass the same extension rule as added ones. Their strings are UTF-16
// and are converted before each check.
TEST(DefinedTypes, BuiltInTable)
{
    ASSERT_EQ(DefaultExtensionCount, 5);
    for (const TDefaultExtensionRec& rec : DefaultExtensions) {
        const QString ext = QString::fromUtf16(rec.Extension);
        EXPECT_TRUE(IsValidExtension(ext)) << ext.toStdString();
        EXPECT_FALSE(QString::fromUtf16(rec.Description).isEmpty());
        EXPECT_TRUE(QString::fromUtf16(rec.Encoding) == u"utf-8" || QString::fromUtf16(rec.Encoding) == u"utf-16");
    }
}

// One leading dot is allowed, so ".xml" passes and "..x" does not; a dot further in, as in "x.ml",
// is refused. A lone "." passes although the empty text fails.
TEST(DefinedTypes, ExtensionRule)
{
    struct Case {
        const char* text;
        bool valid;
    } const cases[] = {
        {"xml", true},   {".xml", true},  {"XML", true},   {"x-1_b", true}, {"", false},
        {" ", false},    {"x ml", false}, {"xml ", false}, {"x.ml", false}, {"..x", false},
        {"a\\b", false}, {"a/b", false},  {"a:b", false},  {"a*", false},   {"a?", false},
        {"a\"", false},  {"<a", false},   {"a>", false},   {"a|b", false},  {".", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidExtension(QString::fromUtf8(c.text)), c.valid) << '"' << c.text << '"';
}

// Lookup ignores letter case but takes everything else as it stands: blanks are not trimmed, and a
// dot makes a different extension. So "XML" finds index 0 and ".XML" finds the dotted entry at 5.
TEST(DefinedTypes, IndexOf)
{
    TDefinedExtensionList list;
    list.AddDefaults();
    list.Add(".xml", "utf-8", "dotted");
    struct Case {
        const char* text;
        int index;
    } const cases[] = {
        {"xml", 0}, {"XML", 0}, {"QxEl", 4}, {".xml", 5}, {".XML", 5}, {"", -1},
        {"   ", -1}, {"\t\r\n", -1}, {" xml", -1}, {"xml ", -1}, {"xm", -1}, {"txt", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.IndexOf(QString::fromUtf8(c.text)), c.index) << '"' << c.text << '"';
}

// A bad extension gives nullptr and leaves both the list and its flag as they were. An unknown
// encoding does not stop the item from being added; it is stored as empty.
TEST(DefinedTypes, AddAppliesRulesAndMarksChange)
{
    TDefinedExtensionList list;
    EXPECT_FALSE(list.Modified());
    EXPECT_EQ(list.Add("x.ml", "utf-8", "d"), nullptr);
    EXPECT_EQ(list.Add("x ml", "utf-8", "d"), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Modified());

    TDefinedExtension* a = list.Add("svg", "NoSuchEncoding", "Drawing");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Owner(), &list);
    EXPECT_EQ(a->Extension(), "svg");
    EXPECT_EQ(a->Encoding(), "");
    EXPECT_EQ(a->Description(), "Drawing");
    EXPECT_TRUE(list.Modified());

    TDefinedExtension* b = list.Add("XSD", "UTF-8", "");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Extension(), "XSD");   // case of the extension is kept
    EXPECT_EQ(b->Encoding(), "utf-8");  // encoding is lower-cased
    EXPECT_EQ(list.GetItem(1), b);
    // With two items the valid indexes are 0 and 1; one step outside at either end gives nullptr.
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(2), nullptr);
}

// Each setter marks the owning list as changed only when the item's value really changes. The flag
// is cleared between steps so that an expectation sees the effect of the latest calls alone.
TEST(DefinedTypes, Setters)
{
    TDefinedExtensionList list;
    TDefinedExtension* item = list.Add("xml", "utf-8", "Xml File");
    ASSERT_NE(item, nullptr);

    list.SetModified(false);
    item->SetEncoding("UTF-16");
    EXPECT_EQ(item->Encoding(), "utf-16");
    EXPECT_TRUE(list.Modified());

    list.SetModified(false);
    // Unlike Add, which stores an unknown encoding as empty, the setter ignores it and keeps the
    // old value.
    item->SetEncoding("None");
    EXPECT_EQ(item->Encoding(), "utf-16");
    EXPECT_FALSE(list.Modified());

    item->SetEncoding("utf-16");   // equal: no change
    EXPECT_FALSE(list.Modified());

    item->SetExtension("x y");
    EXPECT_EQ(item->Extension(), "xml");
    EXPECT_FALSE(list.Modified());
    item->SetExtension(".xml");
    EXPECT_EQ(item->Extension(), ".xml");
    EXPECT_TRUE(list.Modified());

    list.SetModified(false);
    item->SetDescription("Xml File");
    EXPECT_FALSE(list.Modified());
    // An empty description is a value like any other here, whereas an empty one read from a file
    // leaves the built-in text in place.
    item->SetDescription("");
    EXPECT_EQ(item->Description(), "");
    EXPECT_TRUE(list.Modified());
}

// Clear marks even an empty list as changed. The second list is never cleared, which shows that
// AddDefaults does not set the flag by itself.
TEST(DefinedTypes, ClearAndDefaults)
{
    TDefinedExtensionList list;
    list.Clear();
    list.AddDefaults();
    EXPECT_EQ(Extensions(list), kBuiltIn);
    EXPECT_TRUE(list.Modified());   // set by Clear, untouched by AddDefaults
    EXPECT_FALSE(list.LoadingDefaults());
    for (int i = 0; i < DefaultExtensionCount; ++i) {
        EXPECT_EQ(list.GetItem(i)->Encoding(), QString::fromUtf16(DefaultExtensions[i].Encoding));
        EXPECT_EQ(list.GetItem(i)->Description(), QString::fromUtf16(DefaultExtensions[i].Description));
    }

    TDefinedExtensionList fresh;
    fresh.AddDefaults();
    EXPECT_FALSE(fresh.Modified());
    fresh.AddDefaults();   // nothing missing: nothing added
    EXPECT_EQ(fresh.Count(), 5);
}

// AddDefaults looks for existing types without regard to case: "XML" stands for xml, so only the
// other four are added, and the item's spelling, encoding and description stay.
TEST(DefinedTypes, DefaultsKeepExistingType)
{
    TDefinedExtensionList list;
    list.Add("XML", "utf-16", "Mine");
    list.SetModified(false);
    list.AddDefaults();
    EXPECT_EQ(Extensions(list), (QStringList{"XML", "qxpr", "qxpa", "qxco", "qxel"}));
    EXPECT_EQ(list.GetItem(0)->Encoding(), "utf-16");
    EXPECT_EQ(list.GetItem(0)->Description(), "Mine");
    EXPECT_FALSE(list.Modified());
}

TEST(DefinedTypes, DeletingItems)
{
    TDefinedExtensionList list;
    list.AddDefaults();
    TDefinedExtension* qxpa = list.GetItem(2);
    // Deleting an item takes it out of its list, and those after it move down: qxco goes from
    // index 3 to 2.
    delete qxpa;
    EXPECT_EQ(Extensions(list), (QStringList{"xml", "qxpr", "qxco", "qxel"}));
    EXPECT_TRUE(list.Modified());

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Clearing());

    // Remove takes an item out without deleting it.
    TDefinedExtension* kept = list.Add("a", "", "");
    // From here on the test owns the item and has to delete it itself.
    list.Remove(kept);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(kept->Extension(), "a");
    list.Remove(kept);   // not in the list: nothing happens
    delete kept;         // takes itself out (no-op) and marks the list changed
    EXPECT_EQ(list.Count(), 0);
}

TEST(DefinedTypes, SharedList)
{
    EXPECT_EQ(&DefinedExtensions(), &DefinedExtensions());
}

// Loading replaces what the list held, so "foo" is gone even without a file to read. The list then
// counts as unchanged.
TEST(DefinedTypesSettings, NoFileGivesDefaults)
{
    QTemporaryDir dir;
    TDefinedExtensionList list;
    list.Add("foo", "", "");
    LoadDefinedExtensions(list, dir.filePath("none.ini"));
    EXPECT_EQ(Extensions(list), kBuiltIn);
    EXPECT_FALSE(list.Modified());
}

// A stored type that matches a built-in one, whatever its case, changes that entry in place: "XML"
// in the file ends up as "xml" at index 0. Other stored types go after the built-in five.
TEST(DefinedTypesSettings, StoredTypesMergeWithDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("qxEd_1.2.ini");
    WriteRaw(path,
             "[EditorOptions]\r\nAutoIndent=1\r\n"
             "[DefinedExtension]\r\nXML=1\r\nqxpr=1\r\nsvg=1\r\nnosection=1\r\nnoext=1\r\nbad=1\r\n"
             "[XML]\r\nExtension=XML\r\nEncoding=UTF-16\r\nDescription=\r\n"
             "[qxpr]\r\nExtension=qxpr\r\nDescription=Projects\r\n"
             "[svg]\r\nExtension=svg\r\nEncoding=utf-8\r\nDescription=Drawing\r\n"
             "[noext]\r\nEncoding=utf-8\r\n"
             "[bad]\r\nExtension=b ad\r\n");
    TDefinedExtensionList list;
    LoadDefinedExtensions(list, path);
    EXPECT_EQ(Extensions(list), (QStringList{"xml", "qxpr", "qxpa", "qxco", "qxel", "svg"}));
    EXPECT_FALSE(list.Modified());
    // A stored encoding overrides; an empty description keeps the built-in one.
    EXPECT_EQ(list.GetItem(0)->Encoding(), "utf-16");
    EXPECT_EQ(list.GetItem(0)->Description(), "Xml File");
    // A missing encoding reads as "None", which leaves the built-in one.
    EXPECT_EQ(list.GetItem(1)->Encoding(), "utf-16");
    EXPECT_EQ(list.GetItem(1)->Description(), "Projects");
    EXPECT_EQ(list.GetItem(5)->Encoding(), "utf-8");
    EXPECT_EQ(list.GetItem(5)->Description(), "Drawing");
}

// Only the built-in five, at the front, are required here; whether svg is recovered from the
// damaged text is left open by the count check.
TEST(DefinedTypesSettings, DamagedFileReadsWithoutError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.ini");
    WriteRaw(path, Bytes("[DefinedExtension\r\nsvg\r\n\0\xff\xfe garbage\r\n[svg]\r\n=x\r\nExtension=svg\r\n"));
    TDefinedExtensionList list;
    LoadDefinedExtensions(list, path);
    EXPECT_GE(list.Count(), 5);
    EXPECT_EQ(Extensions(list).mid(0, 5), kBuiltIn);
    EXPECT_FALSE(list.Modified());
}

// Follows one file through load, an unchanged save, a changed save and a second load. The changed
// save has to remove the section of the deleted type and leave sections of other settings alone.
TEST(DefinedTypesSettings, RoundTripReplacesOldSections)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("qxEd_1.2.ini");
    WriteRaw(path,
             "[MRUList]\r\nFile0=c:\\a.xml\r\n"
             "[DefinedExtension]\r\nold=1\r\n"
             "[old]\r\nExtension=old\r\nEncoding=utf-8\r\nDescription=Old\r\n");

    TDefinedExtensionList list;
    LoadDefinedExtensions(list, path);
    ASSERT_EQ(list.Count(), 6);
    EXPECT_TRUE(SaveDefinedExtensions(list, path));   // not modified: file untouched
    EXPECT_TRUE(IniFile(path).SectionExists("old"));

    // "old" was at index 5, so the type added next takes that place.
    delete list.GetItem(list.IndexOf("old"));
    list.Add(".svg", "UTF-8", "Drawing");
    list.GetItem(0)->SetDescription("Plain XML");
    ASSERT_TRUE(list.Modified());
    EXPECT_TRUE(SaveDefinedExtensions(list, path));

    const IniFile ini(path);
    EXPECT_FALSE(ini.SectionExists("old"));
    EXPECT_EQ(ini.ReadString("MRUList", "File0"), "c:\\a.xml");
    // The keys stand in list order, with the dot of ".svg" kept.
    EXPECT_EQ(ini.Keys("DefinedExtension"), (QStringList{"xml", "qxpr", "qxpa", "qxco", "qxel", ".svg"}));
    EXPECT_EQ(ini.ReadString("DefinedExtension", ".svg"), "1");
    EXPECT_EQ(ini.ReadString(".svg", "Encoding"), "utf-8");
    EXPECT_EQ(ini.ReadString("xml", "Description"), "Plain XML");

    TDefinedExtensionList again;
    LoadDefinedExtensions(again, path);
    EXPECT_EQ(Extensions(again), (QStringList{"xml", "qxpr", "qxpa", "qxco", "qxel", ".svg"}));
    EXPECT_EQ(again.GetItem(0)->Description(), "Plain XML");
    EXPECT_EQ(again.GetItem(5)->Encoding(), "utf-8");
    EXPECT_EQ(again.GetItem(5)->Description(), "Drawing");
}

// An extension serves as a key and as a section name in the file. In "a=b" the equals sign would
// end the key early, and "[x" would read as a section header. Such types are skipped, the save
// still succeeds, and "ok" after them is stored.
TEST(DefinedTypesSettings, ExtensionTheFileCannotHoldIsLeftOut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    TDefinedExtensionList list;
    list.AddDefaults();
    list.Add("a=b", "utf-8", "");
    list.Add("[x", "utf-8", "");
    list.Add("ok", "utf-8", "");
    EXPECT_TRUE(SaveDefinedExtensions(list, path));
    TDefinedExtensionList again;
    LoadDefinedExtensions(again, path);
    EXPECT_EQ(Extensions(again), (QStringList{"xml", "qxpr", "qxpa", "qxco", "qxel", "ok"}));
}

// Here a type shares its section with settings that belong to something else. Saving must keep
// File0 in that section, and saving after the type is deleted must take out the type's own keys
// without erasing the whole section.
TEST(DefinedTypesSettings, TypeNamedLikeOtherSectionKeepsItsSettings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    TDefinedExtensionList list;
    list.AddDefaults();
    list.Add("MRUList", "utf-8", "odd");
    ASSERT_TRUE(IniFile::WriteValue(path, "MRUList", "File0", "c:\\a.xml"));
    ASSERT_TRUE(SaveDefinedExtensions(list, path));

    // The deletion marks the list as changed, so the save that follows is not skipped.
    delete list.GetItem(list.IndexOf("MRUList"));
    ASSERT_TRUE(SaveDefinedExtensions(list, path));
    const IniFile ini(path);
    EXPECT_EQ(ini.Keys("MRUList"), QStringList{"File0"});
    EXPECT_EQ(ini.ReadString("MRUList", "File0"), "c:\\a.xml");
    EXPECT_FALSE(ini.ValueExists("DefinedExtension", "MRUList"));
}
