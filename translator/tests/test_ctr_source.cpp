// Controller-source extraction and insertion on small invented C sources in
// code page 1251.
#include "translator/ctr_source.h"

#include "parlex_test_util.h"
#include "platform/ini/ini_file.h"

#include <QFileInfo>

namespace vz {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;
using test::WriteLines;

TEST(CtrSourceText, NextTokenStepsOverDelimiters)
{
    struct Case {
        const char16_t* text;
        int pos;
        const char16_t* token;
        int after;
    };
    // One delimiter at the start position is skipped, not a run of them: from 1 in "a##b" the "#"
    // at 1 is stepped over and the one at 2 ends an empty token, which leaves 3. The position ends
    // just past the closing delimiter, or at the end of the text when there is none.
    const Case cases[] = {
        {u"Alarm#Тревога", 0, u"Alarm", 6},
        {u"#Menu#Меню", 0, u"Menu", 6},     // a delimiter at the start is skipped
        {u"abc", 0, u"abc", 3},             // no delimiter: to the end
        {u"#", 0, u"", 1},
        {u"abc", 3, u"", 3},                // beyond the text
        {u"a##b", 1, u"", 3},               // an empty token between two delimiters
        {u"a#b#c", 2, u"b", 4},
    };
    for (const Case& c : cases) {
        // NextToken moves the position it is given, so it gets a copy of the table's value.
        int pos = c.pos;
        EXPECT_EQ(NextToken(pos, u'#', QString::fromUtf16(c.text)), QString::fromUtf16(c.token))
            << QString::fromUtf16(c.text).toStdString() << " at " << c.pos;
        EXPECT_EQ(pos, c.after) << QString::fromUtf16(c.text).toStdString() << " at " << c.pos;
    }
}

TEST(CtrSourceText, MarkedLiteralsOfALine)
{
    // The raw string ends at its first parenthesis followed by a quote, so the line stops after
    // c#d with its last quote still open. That literal stands behind "//" and is found all the
    // same; "plain" and "" hold no "#" and are left out.
    const QString line = QStringLiteral(
        R"(  Show("Alarm#Тревога", "plain", "", "say \"hi\"#x", "#Menu#Меню"); // "c#d)");
    const auto lits = MarkedLiterals(line);
    ASSERT_EQ(lits.size(), 4u);
    EXPECT_EQ(lits[0].text, QStringLiteral("Alarm#Тревога"));
    // start and length cover the text between the quotes, without the quotes themselves.
    EXPECT_EQ(line.mid(lits[0].start, lits[0].length), lits[0].text);
    EXPECT_EQ(lits[1].text, QStringLiteral(R"(say \"hi\"#x)"));
    EXPECT_EQ(lits[2].text, QStringLiteral("#Menu#Меню"));
    EXPECT_EQ(lits[3].text, QStringLiteral("c#d")); // an unclosed literal runs to the end
    EXPECT_TRUE(MarkedLiterals(QStringLiteral("no literals # here")).empty());
    // The first backslash escapes the second, so the quote after them closes the literal. Were
    // that quote taken as escaped, the literal would run on to the quote after "y = ", the "#"
    // would fall outside and the count would be 0.
    EXPECT_TRUE(MarkedLiterals(QStringLiteral(R"(x = "\\"; y = "#")")).size() == 1);
}

TEST(CtrSourceText, LiteralKeys)
{
    // The key is the first field after an optional leading "#", so a lone "#" leaves an empty key.
    EXPECT_EQ(LiteralKey(QStringLiteral("Alarm#Тревога")), "Alarm");
    EXPECT_EQ(LiteralKey(QStringLiteral("#Menu#Меню")), "Menu");
    EXPECT_EQ(LiteralKey(QStringLiteral("a=b#c=d")), "a~b");
    EXPECT_EQ(LiteralKey(QStringLiteral("#")), "");
}

TEST(CtrSourceText, DecodeEscapesThroughTheConversionList)
{
    // An entry's name is the three characters that follow a backslash in the text, its value what
    // replaces all four: with 300=Ж, A\300B becomes AЖB.
    const QStringList conv = {QStringLiteral("300=Ж"), QStringLiteral("301="),
                              QStringLiteral("302=ignored#Щит"), QStringLiteral("303=#ab")};
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {
        {u"A\\300B", u"AЖB"},
        {u"\\301x", u"\\301x"},        // an entry without value: as written
        {u"\\399x", u"\\399x"},        // no entry: as written
        {u"\\302!", u"Щит!"},          // the three characters after the last "#"
        {u"\\303", u"ab"},
        {u"end\\30", u"end\\30"},      // too short for a code
        {u"\\", u"\\"},
        {u"\\300\\300", u"ЖЖ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeEscapes(conv, QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}

TEST(CtrSourceText, EncodeTextUsesChangeBySegmentThenConversion)
{
    // Encoding looks the other way, from character to code, and both characters of 201=Жж are
    // written as \201.
    const QStringList conv = {QStringLiteral("200=Ё"), QStringLiteral("201=Жж")};
    // Segment 1: Cyrillic "Е" is written as Latin "E"; segment 2 keeps it.
    // An entry of one field applies to segment 1 only.
    const QStringList change = {QStringLiteral("E=Е#"), QStringLiteral("e=е")};
    // In segment 1 the Cyrillic letters become Latin E and e around \200. In segment 2 just Ё
    // changes: "E=Е#" has an empty second field and "e=е" has none.
    EXPECT_EQ(EncodeText(conv, change, QStringLiteral("ЕЁе#ЕЁе")),
              QStringLiteral("E\\200e#Е\\200е"));
    EXPECT_EQ(EncodeText(conv, change, QStringLiteral("ж#Ж")), QStringLiteral("\\201#\\201"));
    EXPECT_EQ(EncodeText({}, {}, QStringLiteral("a#b")), QStringLiteral("a#b"));
}

TEST(CtrSourceText, BackupNames)
{
    EXPECT_EQ(BackupNameFor("/s/main.c"), "/s/main.BAK");
    const QStringList list = {"/s/main.c", "/s/main.h", "/s/menu.c"};
    // main.c and main.h would share main.BAK, and the second backup would replace the first. With
    // the list given, main.c, which comes first, keeps the short name and main.h adds .BAK to its
    // full name.
    EXPECT_EQ(BackupNameFor("/s/main.c", list), "/s/main.BAK");
    EXPECT_EQ(BackupNameFor("/s/main.h", list), "/s/main.h.BAK");
    EXPECT_EQ(BackupNameFor("/s/menu.c", list), "/s/menu.BAK");
}

class CtrSourceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last line, "end", has no line end; insertion has to keep that too.
        src_ = dir_.Path("menu.c");
        // LF line ends, as the firmware's sources may have them; 1251 text.
        WriteBytes(src_, ToCp1251(QStringLiteral(
                             "#include \"menu.h\"\n"
                             "code char* m1 = \"Alarm#Тревога\"; code char* m2 = \"#Menu#Меню\";\n"
                             "code char* m3 = \"Set=1#Уст=1\";\n"
                             "code char* m4 = \"\\300x#\\301y\";   /* plain */ code char* m5 = \"plain\";\n"
                             "code char* m6 = \"Alarm#Авария\";\n"
                             "code char* m7 = \"Quote \\\"q\\\"#Кавычка\";\n"
                             "end")));
        // Code 301 is left out on purpose, so m4 holds one escape that can be decoded and one that
        // cannot.
        coding_.conversion = {QStringLiteral("300=Ж")};
        // The second source does not exist: a run reports it through the message callback and
        // still succeeds with the first.
        job_.sources = {src_, dir_.Path("missing.c")};
        job_.translateFile = dir_.Path("Ctr.lng");
        job_.coding = coding_;
        job_.message = [this](const QString& text) { messages_ << text; };
    }

    TempFolder dir_;
    QString src_;
    CodingLists coding_;
    CtrSourceJob job_;
    QStringList messages_;
};

TEST_F(CtrSourceFiles, ExtractCollectsTheMarkedLiterals)
{
    // The old [Messages] section shows that extraction replaces the whole file instead of adding
    // to it; the former content remains in Ctr.BAK.
    WriteLines(job_.translateFile, {"[Messages]", "Old=Old"});
    const QByteArray before = ReadBytes(job_.translateFile);
    const LngResult r = ExtractFromCode(job_);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(messages_, QStringList{u'"' + dir_.Path("missing.c") + "\" file not found"});
    EXPECT_EQ(ReadBytes(dir_.Path("Ctr.BAK")), before);

    const IniFile ini(job_.translateFile);
    EXPECT_EQ(ini.Sections(), QStringList{"Controller"});
    // Alarm keeps its first place although its value comes from m6. The key \300x stays undecoded
    // while its value is decoded, so it still matches the literal in the source when texts are
    // inserted. The include name and "plain" have no "#" and give no key.
    EXPECT_EQ(ini.Keys("Controller"),
              (QStringList{"Alarm", "Menu", "Set~1", "\\300x", "Quote \\\"q\\\""}));
    // A key met again takes the later value.
    EXPECT_EQ(ini.ReadString("Controller", "Alarm"), QStringLiteral("Alarm#Авария"));
    EXPECT_EQ(ini.ReadString("Controller", "Menu"), QStringLiteral("#Menu#Меню"));
    EXPECT_EQ(ini.ReadString("Controller", "Set~1"), QStringLiteral("Set~1#Уст~1"));
    // Known escapes decoded, unknown ones as written.
    EXPECT_EQ(ini.ReadString("Controller", "\\300x"), QStringLiteral("Жx#\\301y"));
    EXPECT_EQ(ini.ReadString("Controller", "Quote \\\"q\\\""),
              QStringLiteral("Quote \\\"q\\\"#Кавычка"));
    // The sources are untouched.
    EXPECT_FALSE(QFileInfo::exists(dir_.Path("menu.BAK")));
}

TEST_F(CtrSourceFiles, ExtractStopsAtAKeyTheFileCannotHoldAndKeepsWhatCameBefore)
{
    const QString bad = dir_.Path("bad.c");
    // A line beginning with "[" would read back as a section heading, so [1] cannot be a key.
    // Early, from the line before, is already collected; Late, from the line after, is not
    // reached.
    WriteLines(bad, {"x = \"Early#Рано\";", "y = \"[1]#[1]\";", "z = \"Late#Поздно\";"});
    job_.sources = {bad};
    const LngResult r = ExtractFromCode(job_);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("Error in \"") + bad + "\"\n"))
        << r.error.toStdString();
    const IniFile ini(job_.translateFile);
    EXPECT_TRUE(ini.ValueExists("Controller", "Early"));
    EXPECT_FALSE(ini.ValueExists("Controller", "Late"));
}

TEST_F(CtrSourceFiles, InsertWritesTranslationsBackKeepingTheOldSource)
{
    const QByteArray before = ReadBytes(src_);
    // Set~1 is the stored form of Set=1. The quotes around q come without backslashes and those
    // around к with them, to try both forms.
    WriteLines(job_.translateFile,
               {"[Controller]", QStringLiteral("Alarm=Alarm#Авария!"), "Menu=?",
                QStringLiteral("Set~1=Set~2#Уст~2"), QStringLiteral("\\300x=Жx#\\301z"),
                QStringLiteral("Quote \\\"q\\\"=Say \"q\"#Скажи \\\"к\\\"")});
    std::vector<int> lines;
    job_.progress = [&](const QString& path, int line) {
        EXPECT_EQ(path, src_);
        lines.push_back(line);
    };
    const LngResult r = InsertToCode(job_);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(messages_.size(), 1);
    // Lines are counted from 1 and reported even without a marked literal, such as the include and
    // the unfinished last line. The missing source adds no calls.
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ReadBytes(dir_.Path("menu.BAK")), before);
    // Both Alarm literals, m1 and m6, take the one stored value. Menu, whose value is "?", keeps
    // its old text. In the others "~" turns back into "=", Ж into \300, and a bare quote gains a
    // backslash while an escaped one is not escaped twice.
    EXPECT_EQ(FromCp1251(ReadBytes(src_)),
              QStringLiteral(
                  "#include \"menu.h\"\n"
                  "code char* m1 = \"Alarm#Авария!\"; code char* m2 = \"#Menu#Меню\";\n"
                  "code char* m3 = \"Set=2#Уст=2\";\n"
                  "code char* m4 = \"\\300x#\\301z\";   /* plain */ code char* m5 = \"plain\";\n"
                  "code char* m6 = \"Alarm#Авария!\";\n"
                  "code char* m7 = \"Say \\\"q\\\"#Скажи \\\"к\\\"\";\n"
                  "end"));

    // Extracting the result gives back what was inserted.
    const QString again = dir_.Path("again.lng");
    job_.translateFile = again;
    job_.sources = {src_};
    ASSERT_TRUE(ExtractFromCode(job_).ok());
    EXPECT_EQ(IniFile(again).ReadString("Controller", "Alarm"), QStringLiteral("Alarm#Авария!"));
    // The key follows the literal's new first field, so Set=2 is now stored under Set~2 instead of
    // Set~1.
    EXPECT_EQ(IniFile(again).ReadString("Controller", "Set~2"), QStringLiteral("Set~2#Уст~2"));
}

TEST_F(CtrSourceFiles, InsertedTextsCannotEndTheLiteral)
{
    // K's new text contains bare quotes, which would close the C literal and leave the rest as
    // code. K2's ends in one backslash, which would escape the closing quote.
    WriteLines(src_, {"a = \"K#v\"; b = \"K2#w\";"});
    WriteLines(job_.translateFile,
               {"[Controller]", "K=K#x\"; evil(); \"", "K2=K2#ends in \\"});
    job_.sources = {src_};
    ASSERT_TRUE(InsertToCode(job_).ok());
    const QString out = test::ReadLines(src_).front();
    EXPECT_EQ(out, QStringLiteral(R"(a = "K#x\"; evil(); \""; b = "K2#ends in \\";)"));
    // Scanning the result again finds two literals, so both still end at their own closing quotes.
    EXPECT_EQ(MarkedLiterals(out).size(), 2u);
}

TEST_F(CtrSourceFiles, CodingListsAndSourceList)
{
    const QString coding = dir_.Path("coding.ini");
    WriteLines(coding, {"[Conversion]", QStringLiteral("300=Ж"), "301=", "[Change]",
                        QStringLiteral("E=Е#")});
    CodingLists lists;
    ASSERT_TRUE(LoadCodingLists(coding, lists).ok());
    // The lists keep whole "name=value" lines, including 301= with its empty value.
    EXPECT_EQ(lists.conversion, (QStringList{QStringLiteral("300=Ж"), "301="}));
    EXPECT_EQ(lists.change, QStringList{QStringLiteral("E=Е#")});
    // A missing coding file is no error, and it empties the lists filled by the load before. A
    // folder in place of the file is an error.
    ASSERT_TRUE(LoadCodingLists(dir_.Path("none.ini"), lists).ok());
    EXPECT_TRUE(lists.conversion.isEmpty());
    EXPECT_FALSE(LoadCodingLists(dir_.Root(), lists).ok());

    const QString list = dir_.Path("TranslatableFile.txt");
    const QStringList sources = {QStringLiteral("/src/меню.c"), "/src/main.h",
                                 QStringLiteral("/src/日本.c")};
    // Code page 1251 has no characters for the third name, so this list needs another encoding,
    // and loading has to recognise which one was used.
    ASSERT_TRUE(SaveSourceList(list, sources).ok());
    EXPECT_EQ(LoadSourceList(list), sources);
    // Saving the first two names over the longer list must leave nothing of the third behind.
    ASSERT_TRUE(SaveSourceList(list, sources.mid(0, 2)).ok());
    EXPECT_FALSE(ReadBytes(list).startsWith("\xEF\xBB\xBF")); // 1251 when it fits
    EXPECT_EQ(LoadSourceList(list), sources.mid(0, 2));
    EXPECT_TRUE(LoadSourceList(dir_.Path("none.txt")).isEmpty());
}

} // namespace
} // namespace vz
