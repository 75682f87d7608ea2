/*
 * Pins down what IniFile reads from files whose exact bytes are spelled out in the tests. A
 * typical test writes its bytes with the folder fixture's Put, builds an IniFile on the result and
 * compares lookups, listings and damage reports with expected values. Reading is done in the
 * constructor, so the state checked afterwards comes from that one pass. The number rule is also
 * tested directly through ParseLeadingInteger, which needs no file.
 */
#include "platform/ini/ini_file.h"
#include "platform/ini/tests/ini_test_util.h"

#include <climits>

namespace {

using vz::IniFile;
using IniRead = vz::test::IniFolder;

TEST_F(IniRead, MissingFileGivesDefaults)
{
    IniFile ini(Path("absent.ini"));
    EXPECT_FALSE(ini.Existed());
    // Absence is not damage: a caller that must tell a missing file from an unreadable one looks
    // at Existed() and ReadError().
    EXPECT_FALSE(ini.Damaged());
    EXPECT_TRUE(ini.ReadError().isEmpty());
    EXPECT_EQ(ini.ReadString("Servis", "Name", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("Servis", "Count", 7), 7);
    EXPECT_TRUE(ini.ReadBool("Servis", "On", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Servis", "F", 2.5), 2.5);
    EXPECT_TRUE(ini.Sections().isEmpty());
    EXPECT_TRUE(ini.Lines().isEmpty());
    EXPECT_FALSE(ini.SectionExists("Servis"));
    EXPECT_EQ(Entries(), QStringList()) << "reading creates nothing";
}

// Blanks are stripped before the quotes are, so the blanks inside Quoted survive while those
// around Name go. Quotes are removed as a matching pair: Mixed opens with one kind and ends with
// the other, and Lone is a single character that cannot be both ends, so both stay as written.
TEST_F(IniRead, CaseTrimQuotesAndEmptyValues)
{
    IniFile ini(Put("[Servis]\r\n"
                    "  Name  =  Vizirad main  \r\n"
                    "Quoted=\"  kept blanks  \"\r\n"
                    "Single='x'\r\n"
                    "Mixed=\"x'\r\n"
                    "Lone=\"\r\n"
                    "Pair=\"\"\r\n"
                    "Inner=a\"b\"c\r\n"
                    "Empty=\r\n"
                    "Equals=a=b=c\r\n"
                    "[Other]\r\n"
                    "Name=other\r\n"));
    EXPECT_TRUE(ini.Existed());
    EXPECT_FALSE(ini.Damaged());
    EXPECT_EQ(ini.ReadString("servis", "NAME"), "Vizirad main");
    // The names passed in by the caller are trimmed too, not just those in the file.
    EXPECT_EQ(ini.ReadString("  SERVIS ", " name "), "Vizirad main");
    EXPECT_EQ(ini.ReadString("Servis", "Quoted"), "  kept blanks  ");
    EXPECT_EQ(ini.ReadString("Servis", "Single"), "x");
    EXPECT_EQ(ini.ReadString("Servis", "Mixed"), "\"x'");
    EXPECT_EQ(ini.ReadString("Servis", "Lone"), "\"");
    EXPECT_EQ(ini.ReadString("Servis", "Pair", "d"), "");
    EXPECT_EQ(ini.ReadString("Servis", "Inner"), "a\"b\"c");
    EXPECT_EQ(ini.ReadString("Servis", "Empty", "d"), "") << "an empty value is not a missing key";
    EXPECT_TRUE(ini.ValueExists("Servis", "Empty"));
    // The line is split at its first "=", so the later ones belong to the value.
    EXPECT_EQ(ini.ReadString("Servis", "Equals"), "a=b=c");
    EXPECT_EQ(ini.ReadString("Servis", "Absent", "d"), "d");
    EXPECT_FALSE(ini.ValueExists("Servis", "Absent"));
    EXPECT_EQ(ini.ReadString("Other", "Name"), "other");
    EXPECT_EQ(ini.ReadString("Nowhere", "Name", "d"), "d");
}

// The bytes are written as hex escapes so that the result does not depend on the encoding of this
// source. A hex escape swallows every hex digit after it, so text following one must not begin
// with 0-9 or a-f; here "]", "=" and CR end them.
TEST_F(IniRead, CyrillicIn1251WithoutBom)
{
    // "[Сервис]", "Язык=Русский" and a key "Имя" in code page 1251 bytes.
    IniFile ini(Put("[\xD1\xE5\xF0\xE2\xE8\xF1]\r\n"
                    "\xDF\xE7\xFB\xEA=\xD0\xF3\xF1\xF1\xEA\xE8\xE9\r\n"
                    "\xC8\xEC\xFF=1\r\n"));
    EXPECT_FALSE(ini.Damaged());
    EXPECT_EQ(ini.Sections(), QStringList{QStringLiteral("Сервис")});
    EXPECT_EQ(ini.ReadString(QStringLiteral("Сервис"), QStringLiteral("Язык")),
              QStringLiteral("Русский"));
    // Cyrillic letters match without regard to case too.
    EXPECT_EQ(ini.ReadString(QStringLiteral("СЕРВИС"), QStringLiteral("язык")),
              QStringLiteral("Русский"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("сервис"), QStringLiteral("ИМЯ"), 0), 1);
}

TEST_F(IniRead, Utf8FileWithBom)
{
    IniFile ini(Put("\xEF\xBB\xBF[Servis]\r\nName=\xD0\x92\xD0\xB8\xD0\xB7\r\n"));
    EXPECT_FALSE(ini.Damaged());
    // The byte order mark must be dropped before the lines are parsed; left in place, it would
    // stand before "[" and the first line would not be a header.
    EXPECT_EQ(ini.Sections(), QStringList{"Servis"});
    EXPECT_EQ(ini.ReadString("Servis", "Name"), QStringLiteral("Виз"));
}

TEST_F(IniRead, BrokenUtf8IsReported)
{
    IniFile ini(Put("\xEF\xBB\xBF[Servis]\r\nName=\xC3\r\nOk=1\r\n"));
    ASSERT_EQ(ini.Issues().size(), 1u);
    EXPECT_EQ(ini.Issues()[0].line, 2);
    EXPECT_EQ(ini.ReadInteger("Servis", "Ok", 0), 1);
}

// One malformed construct per case: what the reader takes from it, and on
// which line it reports the damage.
struct MalformedCase {
    const char* name;
    // A byte array with its own length, since one case holds a NUL that would end a plain C
    // string.
    QByteArray text;
    const char* section;
    const char* key;
    const char* expected;   // nullptr: the key is missing
    int issueLine;          // 0: no issue
};

TEST_F(IniRead, MalformedFilesReadWhatTheyCan)
{
    const MalformedCase cases[] = {
        {"duplicate key: first wins", "[S]\r\nk=first\r\nK=second\r\n", "S", "k", "first", 3},
        {"repeated section: first key wins", "[S]\r\nk=1\r\n[T]\r\n[s]\r\nk=2\r\n", "S", "k", "1", 4},
        {"repeated section: its keys are read", "[S]\r\nk=1\r\n[T]\r\n[s]\r\nj=3\r\n", "S", "j", "3", 4},
        {"header without ]: no section", "[S]\r\na=1\r\n[Broken\r\nb=2\r\n", "Broken", "b", nullptr, 3},
        {"header without ]: keys stay in the section before",
         "[S]\r\na=1\r\n[Broken\r\nb=2\r\n", "S", "b", "2", 3},
        {"header without ] holding =", "[S]\r\n[x=1\r\n", "S", "[x", "1", 2},
        {"line without =", "[S]\r\njunk line\r\nk=v\r\n", "S", "k", "v", 2},
        {"line without a key", "[S]\r\n=v\r\nk=v\r\n", "S", "k", "v", 2},
        {"key before the first section", "k=v\r\n[S]\r\n", "S", "k", nullptr, 1},
        {"blank lines and blanks", "\r\n\r\n[S]\r\n\r\n   \r\n\tk=v\r\n\r\n", "S", "k", "v", 0},
        {"no final newline", "[S]\r\nk=last", "S", "k", "last", 0},
        {"LF only", "[S]\nk=v\na=b\n", "S", "a", "b", 0},
        {"comment lines", "; note\r\n[S]\r\n;k=old\r\nk=v\r\n", "S", "k", "v", 0},
        {"text after ]", "[S] ; comment\r\nk=v\r\n", "S", "k", "v", 0},
        {"bracket inside a name", "[a]b]\r\nk=v\r\n", "a]b", "k", "v", 0},
        {"blanks inside brackets", "[  S  ]\r\nk=v\r\n", "S", "k", "v", 0},
        {"NUL inside a value", QByteArray("[S]\r\nk=a\0b\r\nj=1\r\n", 17), "S", "j", "1", 2},
        {"ctrl-Z at the end", "[S]\r\nk=v\r\n\x1A", "S", "k", "v", 0},
        {"empty file", "", "S", "k", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini(Put(c.text));
        EXPECT_TRUE(ini.Existed());
        // The default is a text that no case expects, so a lost key cannot pass for a value.
        if (c.expected)
            EXPECT_EQ(ini.ReadString(c.section, c.key, "<missing>"), QString::fromUtf8(c.expected));
        else
            EXPECT_FALSE(ini.ValueExists(c.section, c.key));
        if (c.issueLine == 0) {
            EXPECT_FALSE(ini.Damaged());
            EXPECT_TRUE(ini.Issues().empty());
        } else {
            EXPECT_TRUE(ini.Damaged());
            // The assertion guards the indexing below; when it fails the test ends there and the
            // remaining cases do not run.
            ASSERT_EQ(ini.Issues().size(), 1u);
            EXPECT_EQ(ini.Issues()[0].line, c.issueLine);
            EXPECT_FALSE(ini.Issues()[0].text.isEmpty());
        }
    }
}

// The two Zeta blocks act as one section, listed at the place and in the spelling of the first.
// Its keys are b and a, then d from the second block; B=dup and a=again repeat earlier keys and
// add nothing.
TEST_F(IniRead, ListsSectionsAndKeysInFileOrderOnce)
{
    IniFile ini(Put("; head\r\n"
                    "[Zeta]\r\nb=2\r\na=1\r\n;c=3\r\nB=dup\r\n"
                    "[Alpha]\r\nx=9\r\n"
                    "[zeta]\r\nd=4\r\na=again\r\n"
                    "[Empty]\r\n"));
    EXPECT_EQ(ini.Sections(), (QStringList{"Zeta", "Alpha", "Empty"}));
    EXPECT_EQ(ini.Keys("ZETA"), (QStringList{"b", "a", "d"}));
    EXPECT_TRUE(ini.Keys("Empty").isEmpty());
    EXPECT_TRUE(ini.SectionExists("empty"));
    EXPECT_TRUE(ini.Keys("Nowhere").isEmpty());
    const auto values = ini.SectionValues("zeta");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], (std::pair<QString, QString>{"b", "2"}));
    EXPECT_EQ(values[1], (std::pair<QString, QString>{"a", "1"}));
    EXPECT_EQ(values[2], (std::pair<QString, QString>{"d", "4"}));
}

TEST_F(IniRead, LinesAreTheFileAsItStands)
{
    // Line ends are mixed on purpose: "plain" ends in a bare LF and "last=1" in nothing, and
    // neither yields an extra empty line.
    const QByteArray text = "top\r\n[S]\r\n  k =  v  \r\n\r\nplain\n;c\r\n[T]\r\nlast=1";
    IniFile ini(Put(text));
    EXPECT_EQ(ini.Lines(), (QStringList{"top", "[S]", "  k =  v  ", "", "plain", ";c", "[T]", "last=1"}));
}

TEST_F(IniRead, ManyKeys)
{
    QByteArray text = "[Messages]\r\n";
    for (int i = 0; i < 5000; ++i)
        text += "Text number " + QByteArray::number(i) + "=tr " + QByteArray::number(i) + "\r\n";
    IniFile ini(Put(text));
    EXPECT_EQ(ini.Keys("Messages").size(), 5000);
    EXPECT_EQ(ini.ReadString("messages", "TEXT NUMBER 4321"), "tr 4321");
    // Keys run from 0 to 4999, so 5000 is the first number that is absent.
    EXPECT_EQ(ini.ReadString("messages", "Text number 5000", "none"), "none");
}

TEST(IniReadNumbers, LeadingInteger)
{
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // Reading stops at the first character that is not a digit: "1.5" gives 1 and "0x10" gives 0.
    // A sign must be followed directly by a digit, so "-" and "- 5" hold no number. Values beyond
    // the int range end up at its nearest limit.
    const Case cases[] = {
        {"12", 12}, {" -7 ", -7}, {"+3", 3}, {"12abc", 12}, {"1.5", 1}, {"0x10", 0},
        {"007", 7}, {"abc", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
        {"- 5", std::nullopt}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniFile::ParseLeadingInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(IniRead, TypedReads)
{
    IniFile ini(Put("[N]\r\nI=42 items\r\nQ=\"-5\"\r\nBad=x\r\nT=1\r\nF=0\r\nTwo=2\r\n"
                    "Word=true\r\nE=\r\n"));
    EXPECT_EQ(ini.ReadInteger("N", "I", 0), 42);
    EXPECT_EQ(ini.ReadInteger("N", "Q", 0), -5) << "quotes go before the number is read";
    EXPECT_EQ(ini.ReadInteger("N", "Bad", 9), 9);
    // Unlike ReadString, which returns "" for an empty value, the number reader falls back to the
    // default because there are no digits.
    EXPECT_EQ(ini.ReadInteger("N", "E", 9), 9);
    EXPECT_TRUE(ini.ReadBool("N", "T", false));
    // The default is the opposite of the expected result, so the answer must come from the file.
    EXPECT_FALSE(ini.ReadBool("N", "F", true));
    EXPECT_TRUE(ini.ReadBool("N", "Two", false));
    EXPECT_FALSE(ini.ReadBool("N", "Word", false)) << "not a number: the default";
    EXPECT_TRUE(ini.ReadBool("N", "Missing", true));
}

TEST_F(IniRead, FloatsReadWithEitherSeparator)
{
    IniFile ini(Put("[N]\r\nC=55,75\r\nP=-0.5\r\nX=1.5E3\r\nQ=\"2,5\"\r\n"
                    "Bad=1.5x\r\nBoth=1,000.5\r\nSpace=1 000\r\nTwo=1.2.3\r\nE=\r\nW=abc\r\n"));
    const vz::FormatSettings* settings[] = {&vz::FormatSettings::Russian(),
                                            &vz::FormatSettings::English()};
    // Both passes expect the same numbers: if the settings' own separator fails on "55,75", the
    // other one is tried and gives 55.75.
    for (const auto* fs : settings) {
        SCOPED_TRACE(fs->decimalSeparator.toLatin1());
        EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "C", 0, *fs), 55.75);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "P", 0, *fs), -0.5);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "X", 0, *fs), 1500);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "Q", 0, *fs), 2.5);
        // These fail with either separator. "1,000.5" always has one mark left over, "1.2.3" has a
        // second point, and the blank in "1 000" is inside the text, where trimming does not
        // reach. None of the values equals -1, so that result can come only from the default.
        for (const char* key : {"Bad", "Both", "Space", "Two", "E", "W", "Missing"})
            EXPECT_DOUBLE_EQ(ini.ReadFloat("N", key, -1, *fs), -1) << key;
    }
}

TEST_F(IniRead, FolderInPlaceOfTheFileIsAReadError)
{
    // Without the folder the path would be merely missing, which is a different outcome, so the
    // test stops if it cannot be made.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub.ini"));
    IniFile ini(Path("sub.ini"));
    EXPECT_TRUE(ini.Existed());
    EXPECT_TRUE(ini.Damaged());
    EXPECT_FALSE(ini.ReadError().isEmpty());
    // Lookups still work after a read error and behave as on an empty file.
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
}

} // namespace
