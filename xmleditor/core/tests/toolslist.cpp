/*
 * Checks the list of external tools and its storage in an ini file. A CommandList section holds
 * Count, and each tool has a section Command_1, Command_2 and so on, so the item at index i
 * belongs to section i + 1. The tests fill a list by hand or from raw bytes, save or load it in a
 * temporary folder, and compare the items or the stored keys. Count governs both directions: how
 * many items a load makes, and which old sections a save removes.
 */
#include "xmleditor/core/toolslist.h"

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
    // The explicit length keeps bytes that follow a NUL inside the text; N - 1 leaves out only the
    // terminating one.
    return QByteArray(text, qsizetype(N - 1));
}

void WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Fills each field, with the application path made from the caption: "One" gives c:\tools\One.exe.
TCommandItem* AddTool(TCommandList& list, const QString& caption, bool onExplorer = false)
{
    TCommandItem* item = list.Add();
    item->SetCaption(caption);
    item->SetApplication("c:\\tools\\" + caption + ".exe");
    item->SetWorkingDir("c:\\work");
    // The quotes enclose only the first part, so a round trip shows whether the text comes back
    // with its quotes and percent signs intact.
    item->SetParameters("\"%(ffn)\" -o %(dn)");
    item->OnExplorer = onExplorer;
    return item;
}

} // namespace

TEST(ToolsList, AddGetClear)
{
    TCommandList list;
    TCommandItem* a = list.Add();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->Caption.isEmpty() && a->Application.isEmpty() && a->WorkingDir.isEmpty() &&
                a->Parameters.isEmpty());
    EXPECT_FALSE(a->OnExplorer);
    TCommandItem* b = list.Add();
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0), a);
    EXPECT_EQ(list.GetItem(1), b);
    // An index outside the list gives nullptr, as index 0 does too once the list is cleared.
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(2), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(&CommandList(), &CommandList());
}

// Count alone decides how many items there are. In the gap case Command_2 is missing, yet an empty
// item holds its place so that C stays third. "1 tool" reads as 1, while "many" and -4 give no
// items. In the damaged file the Count=2 under the unclosed header is not used; it would have
// added a second, empty caption.
TEST(ToolsList, LoadCases)
{
    struct Case {
        const char* name;
        QByteArray file;
        QStringList captions;
    } const cases[] = {
        {"no file", {}, {}},
        {"no list section", "[Command_1]\r\nCaption=A\r\n", {}},
        {"gap", "[CommandList]\r\nCount=3\r\n[Command_1]\r\nCaption=A\r\n[Command_3]\r\nCaption=C\r\n",
         {"A", "", "C"}},
        {"count not a number", "[CommandList]\r\nCount=many\r\n[Command_1]\r\nCaption=A\r\n", {}},
        {"negative count", "[CommandList]\r\nCount=-4\r\n[Command_1]\r\nCaption=A\r\n", {}},
        {"count with trailing text", "[CommandList]\r\nCount=1 tool\r\n[Command_1]\r\nCaption=A\r\n", {"A"}},
        {"damaged lines", Bytes("[CommandList\r\nCount=2\r\n\0\xff junk\r\n[CommandList]\r\nCount=1\r\n"
                                "[Command_1]\r\nCaption=A\r\n=\r\n"),
         {"A"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.ini");
        // Empty bytes mean that no file is created, which is how the "no file" case comes about.
        if (!c.file.isEmpty())
            WriteRaw(path, c.file);
        TCommandList list;
        list.Add();   // replaced by loading
        list.LoadFromFile(path);
        QStringList captions;
        for (int i = 0; i < list.Count(); ++i)
            captions << list.GetItem(i)->Caption;
        EXPECT_EQ(captions, c.captions) << c.name;
    }
}

TEST(ToolsList, HugeCountIsLimited)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    WriteRaw(path, "[CommandList]\r\nCount=2000000000\r\n[Command_2]\r\nCaption=B\r\n");
    TCommandList list;
    list.LoadFromFile(path);
    // Two billion is cut to the limit, so a damaged number cannot make the load create that many
    // items.
    EXPECT_EQ(list.Count(), TCommandList::MaxLoadedCount);
    EXPECT_EQ(list.GetItem(1)->Caption, "B");
    // Saving after such a count erases the stored sections without walking the count.
    list.Clear();
    AddTool(list, "One");
    EXPECT_TRUE(list.SaveToFile(path));
    const IniFile ini(path);
    // The default of -1 tells a missing Count from a stored one.
    EXPECT_EQ(ini.ReadInteger("CommandList", "Count", -1), 1);
    EXPECT_FALSE(ini.SectionExists("Command_2"));
}

// One tool has OnExplorer set and the other has not, so both stored forms, "1" and "0", are
// checked before the list is read back.
TEST(ToolsList, RoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("qxEd_1.2.ini");
    TCommandList list;
    AddTool(list, "Validate", true);
    AddTool(list, "Transform");
    ASSERT_TRUE(list.SaveToFile(path));

    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("CommandList", "Count"), "2");
    EXPECT_EQ(ini.Keys("Command_1"),
              (QStringList{"Caption", "Application", "WorkingDir", "Parameters", "OnExplorer"}));
    EXPECT_EQ(ini.ReadString("Command_1", "OnExplorer"), "1");
    EXPECT_EQ(ini.ReadString("Command_2", "OnExplorer"), "0");

    TCommandList again;
    again.LoadFromFile(path);
    // The loop dereferences GetItem without a check, so a wrong count has to end the test here.
    ASSERT_EQ(again.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TCommandItem& a = *list.GetItem(i);
        const TCommandItem& b = *again.GetItem(i);
        EXPECT_EQ(a.Caption, b.Caption);
        EXPECT_EQ(a.Application, b.Application);
        EXPECT_EQ(a.WorkingDir, b.WorkingDir);
        EXPECT_EQ(a.Parameters, b.Parameters);
        EXPECT_EQ(a.OnExplorer, b.OnExplorer);
    }
}

// The save clears old sections up to the Count already in the file. With five stored and two
// saved, Command_3 to Command_5 go, while Command_9 lies beyond the old count and stays.
TEST(ToolsList, SavingFewerRemovesOldSectionsAndKeepsOthers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("qxEd_1.2.ini");
    TCommandList five;
    for (const char* c : {"A", "B", "C", "D", "E"})
        AddTool(five, c);
    ASSERT_TRUE(five.SaveToFile(path));
    ASSERT_TRUE(IniFile::WriteValue(path, "EditorSettings", "FontName", "Verdana"));
    ASSERT_TRUE(IniFile::WriteValue(path, "Command_9", "Caption", "beyond the old count"));

    // This list was never loaded from the file, so the old count of five can only come from the
    // file itself.
    TCommandList two;
    AddTool(two, "X");
    AddTool(two, "Y");
    ASSERT_TRUE(two.SaveToFile(path));

    const IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("CommandList", "Count", -1), 2);
    EXPECT_EQ(ini.ReadString("Command_1", "Caption"), "X");
    EXPECT_EQ(ini.ReadString("Command_2", "Caption"), "Y");
    for (const char* s : {"Command_3", "Command_4", "Command_5"})
        EXPECT_FALSE(ini.SectionExists(s)) << s;
    EXPECT_TRUE(ini.SectionExists("Command_9"));
    EXPECT_EQ(ini.ReadString("EditorSettings", "FontName"), "Verdana");
}

// The parent folder does not exist and saving does not create it. The failure is reported by the
// return value alone, and the list keeps its item.
TEST(ToolsList, UnwritableFileFailsQuietly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing-folder/s.ini");
    TCommandList list;
    AddTool(list, "A");
    EXPECT_FALSE(list.SaveToFile(path));
    EXPECT_EQ(list.Count(), 1);
}
