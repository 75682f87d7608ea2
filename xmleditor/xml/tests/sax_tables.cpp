// The parser's fixed tables and the free functions built on them.
#include "xmleditor/xml/saxparser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace vz::xml;

// One set serves two checks: it exposes a code that occurs twice, and afterwards it tells whether
// each listed code has a row.
TEST(SaxTables, ErrorTableRows)
{
    // A wrong row count ends the test here, before the first and last rows are read.
    ASSERT_EQ(OJXMLErrors.size(), 67u);
    std::set<int> codes;
    for (const auto& row : OJXMLErrors) {
        EXPECT_LT(row.Code, 0);
        // The insert yields false in its second member when the code is already in the set, so the
        // second row of a pair fails.
        EXPECT_TRUE(codes.insert(row.Code).second) << "code twice: " << row.Code;
        // This has to stop the test rather than just record a failure, because strlen on a null
        // pointer is undefined.
        ASSERT_NE(row.Message, nullptr);
        EXPECT_GT(std::strlen(row.Message), 0u) << row.Code;
        EXPECT_LT(std::strlen(row.Message), 256u) << row.Code; // an 8-bit counted string
    }
    // Pins both ends of the table. The order of the rows between them is not checked.
    EXPECT_EQ(OJXMLErrors.front().Code, -904);
    EXPECT_EQ(OJXMLErrors.back().Code, -1519);
    // Every code the DTD mapping and the reference check produce is in the table.
    for (int code : {-1041, -1043, -1509, -1500, -1501, -1502, -1503, -1504, -1510, -1040, -1511, -1512, -1505,
                     -1010, -1517, -1513, -1514, -1515, -1516, -1042, -1518, -1033, -1014, -1022, -1023, -1024,
                     -1034})
        EXPECT_TRUE(codes.count(code)) << code;
}

TEST(SaxTables, ErrorTableMessages)
{
    // Texts are compared character for character, so any change of wording or spacing in the table
    // must be made here too. The "%s" of -1519 stays unfilled at this level; a parser's
    // GetErrorMessage fills it.
    EXPECT_EQ(ErrorTableMessage(-1021), "Duplicate attribute.");
    EXPECT_EQ(ErrorTableMessage(-1507), "Invalid DTD atrribute default.");
    EXPECT_EQ(ErrorTableMessage(-1519), "Element '%s'is not defined in schema.");
    // A code without a row gets the fallback text, not an empty string. Zero can never have a row,
    // since the codes are all negative.
    EXPECT_EQ(ErrorTableMessage(-1), "Undefined error.");
    EXPECT_EQ(ErrorTableMessage(0), "Undefined error.");
}

TEST(SaxTables, EncodingTableRows)
{
    // Must hold before rows 19 and 28 are read by index below.
    ASSERT_EQ(OJsxEncodings.size(), 29u);
    int sixteenBit = 0;
    for (const auto& row : OJsxEncodings) {
        EXPECT_GT(QStringView(row.Name).size(), 0);
        EXPECT_GT(QStringView(row.Description).size(), 0);
        EXPECT_TRUE(row.EightBit == 0 || row.EightBit == 1);
        // Adds 1 for a row whose flag is 0. The total of 1 checked below, together with the flag
        // of row 28, makes utf-16 the sole such row.
        sixteenBit += row.EightBit == 0;
        // A charset of -1 and a code page of "-1" must come together: a row has both or neither.
        EXPECT_EQ(row.Charset == -1, QStringView(row.CodePage) == u"-1") << QStringView(row.Name).toString().toStdString();
    }
    EXPECT_EQ(sixteenBit, 1);
    // Row positions matter because EncodingIndex returns them; moving a row changes its results.
    EXPECT_EQ(QStringView(OJsxEncodings[0].Name), u"iso-8859-1");
    EXPECT_EQ(QStringView(OJsxEncodings[19].Name), u"koi8-r");
    EXPECT_EQ(OJsxEncodings[19].Charset, 204);
    EXPECT_EQ(QStringView(OJsxEncodings[28].Name), u"utf-16");
    EXPECT_EQ(OJsxEncodings[28].EightBit, 0);
}

TEST(SaxTables, NameSets)
{
    // Sizes count characters, not distinct ones: the apostrophe and the colon both occur twice
    // among these 41, so 39 differ.
    EXPECT_EQ(NameStartForbidden.size(), 41);
    EXPECT_EQ(NameForbidden.size(), 29);
    EXPECT_EQ(ElementNameCharForbidden.size(), 27);
    EXPECT_EQ(AttributeNameCharForbidden.size(), 27);
    EXPECT_EQ(NameExtraChars, u".-_:");
    // 0xE9 is "é", the reason "café" is refused as a name further down.
    EXPECT_EQ(NameForbidden[0], QChar(0xE9));
    EXPECT_EQ(AttributeNameCharForbidden[0], QChar(0xE9));
    EXPECT_TRUE(NameStartForbidden.startsWith(u"0123456789.:<>"));
    EXPECT_TRUE(NameStartForbidden.endsWith(u"'\"-:"));
}

TEST(SaxTables, TokenKindNames)
{
    const char* names[] = {"Element", "Attribute", "Attribute value", "Comment", "CDATA", "Character data",
                           "Processing instruction", "Processing instruction data", "Document",
                           "Declaration loop", "Declaration", "DTD"};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(TokenKindName(k), names[k]);
    // One past either end of the range gives an empty name instead of a read outside the table.
    EXPECT_EQ(TokenKindName(12), "");
    EXPECT_EQ(TokenKindName(-1), "");
}

TEST(SaxNames, IsValidName)
{
    // Digits, dots, hyphens and colons may follow the first character but not be it: "x1" passes,
    // "1x" fails. U+20000 takes two code units and passes as a pair, while either half of a pair
    // alone is refused.
    struct Case {
        QString name;
        bool valid;
    } const cases[] = {
        {"a", true},
        {"_x", true},
        {"x1", true},
        {"x-y", true},
        {"x.z", true},
        {"ns:tag", true},
        {"A_b-c.d:e9", true},
        {QString::fromUtf8("элемент"), true},
        {QString::fromUtf8("ä"), true},
        {QString::fromUtf8("x١٢"), true},              // Arabic-Indic digits are Nd
        {QString::fromUcs4(U"\U00020000x"), true},      // a supplementary CJK letter
        {"", false},
        {"1x", false},
        {"-x", false},
        {".x", false},
        {":x", false},
        {"x y", false},
        {"x/y", false},
        {"x#y", false},
        {"x=y", false},
        {"a\\b", false},
        {QString::fromUtf8("café"), false},             // é is in NameForbidden
        {QString::fromUtf8("x\u00B7"), false},          // middle dot is not a letter or digit
        {QString::fromUtf8("x²"), false},               // superscript two is No, not Nd
        {QString(QChar(0xD800)) + "x", false},          // a lone surrogate
        {"x" + QString(QChar(0xDC00)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidName(c.name), c.valid) << c.name.toStdString();
}

TEST(SaxNames, IsValidPITarget)
{
    EXPECT_TRUE(IsValidPITarget(u"xml"));
    EXPECT_TRUE(IsValidPITarget(u"xml-stylesheet"));
    EXPECT_TRUE(IsValidPITarget(u"pi"));
    // The check is case-sensitive: lower-case "xml" passes, these other spellings of it do not.
    EXPECT_FALSE(IsValidPITarget(u"XML"));
    EXPECT_FALSE(IsValidPITarget(u"Xml"));
    EXPECT_FALSE(IsValidPITarget(u"1pi"));
    EXPECT_FALSE(IsValidPITarget(u""));
}

TEST(SaxEncodings, EncodingIndex)
{
    // A name matches whatever its case, and a code page name works as well: "windows-1252" leads
    // to row 0, whose own name is iso-8859-1. Where several rows share a code page the first wins,
    // and -1 means no match.
    struct Case {
        QString name;
        int index;
    } const cases[] = {
        {"iso-8859-1", 0},
        {"ISO-8859-1", 0},
        {"windows-1252", 0},   // by code page
        {"Shift_JIS", 1},
        {"shift_jis", 1},
        {"windows-1251", 17},  // the first row with code page 1251
        {"WINDOWS-1251", 17},
        {"WiNdOwS-1251", 17},
        {"koi8-r", 19},
        {"KOI8-R", 19},
        {"utf-8", 27},
        {"UTF-16", 28},
        {"", -1},
        {"  ", -1},
        {" utf-8", -1},        // surrounding white space is kept
        {"utf8", -1},
        {"foo", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodingIndex(c.name), c.index) << c.name.toStdString();
        // Known means an index other than -1; row 0 is a valid result and must not be taken for
        // false.
        EXPECT_EQ(IsKnownEncoding(c.name), c.index != -1) << c.name.toStdString();
    }
}

TEST(SaxEncodings, CanSwitchEncoding)
{
    // Unless the source is utf-16, both names must be known and the target must not be the 16-bit
    // row, so utf-8 to utf-16 is refused though both are in the table.
    struct Case {
        const char* from;
        const char* to;
        bool can;
    } const cases[] = {
        {"utf-8", "iso-8859-1", true},
        {"utf-8", "utf-16", false},
        {"utf-8", "foo", false},
        {"utf-16", "utf-8", true},
        {"utf-16", "foo", true}, // from UTF-16 anything goes
        {"foo", "utf-8", false},
        {"", "utf-8", false},
        {"utf-8", "", false},
        {"windows-1251", "koi8-r", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanSwitchEncoding(c.from, c.to), c.can) << c.from << " -> " << c.to;
}

TEST(SaxEncodings, IsValidVersion)
{
    EXPECT_TRUE(IsValidVersion("1.0"));
    // The match is exact: another version or a leading space is refused.
    EXPECT_FALSE(IsValidVersion("1.1"));
    EXPECT_FALSE(IsValidVersion(" 1.0"));
    EXPECT_FALSE(IsValidVersion(""));
}

TEST(SaxMessages, FormatHelpers)
{
    EXPECT_EQ(FormatS(u"a %s b %s c", {u"1", u"2"}), "a 1 b 2 c");
    EXPECT_EQ(FormatS(u"%s", {u"%s"}), "%s"); // arguments are not formatted again
    // Arguments fill the placeholders from left to right; one left without an argument stays as it
    // is.
    EXPECT_EQ(FormatS(u"%s %s", {u"x"}), "x %s");
    EXPECT_EQ(FormatErrorPosition("Duplicate attribute.", 3, 14), "Duplicate attribute. Line 3, Position 14.");
}

TEST(SaxMessages, ComputedMessagesOfAnIdleParser)
{
    // Nothing has been parsed, so messages that draw on the state of a scan appear here in their
    // empty form.
    TOJUniSaxParser p;
    // The quoted list is the 29 characters of NameForbidden in their order, so editing that set
    // changes this message.
    EXPECT_EQ(p.GetErrorMessage(-900),
              QString::fromUtf8("Element names can not contain any of 'é?<>[]{}()#$@\"=*&/\\!'^+%~;,|`' characters."));
    EXPECT_EQ(p.GetErrorMessage(-901),
              "Element names can not start with any of '0123456789.:<>[]{}()#$@=*&\\!'^+%~;,|`'\"-:' characters.");
    EXPECT_TRUE(p.GetErrorMessage(-902).contains(" characters \rand can not contain any of '"));
    EXPECT_EQ(p.GetErrorMessage(-903), "Given character is not a valid for document.");
    // With no open element there are no tags to list; after a scan that leaves some open, the same
    // code names them.
    EXPECT_EQ(p.GetErrorMessage(-1012), "Document ended without closing some tags.");
    EXPECT_EQ(p.GetErrorMessage(-1042), "Attribute values can not contain any of '<'.");
    EXPECT_EQ(p.GetErrorMessage(-1518), "Element already defined.");
    // The placeholder is filled with an empty name, which leaves two adjacent quotes.
    EXPECT_EQ(p.GetErrorMessage(-1519), "Element ''is not defined in schema.");
    EXPECT_EQ(p.GetErrorMessage(-1021), "Duplicate attribute.");
    EXPECT_EQ(p.GetErrorMessage(-42), "Undefined error.");
}
