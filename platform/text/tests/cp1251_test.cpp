/*
 * Pins the mapping between the 256 bytes of code page 1251 and UTF-16 characters, and the case
 * rules that work within that page. The first group takes the byte values both ways, singly and as
 * one image, and compares them with literal characters and with Qt's own decoder. The second group
 * fixes what becomes of text the page cannot hold, and the third checks case changes by samples
 * and against Unicode. The tests share no state and need no order.
 */
#include "platform/text/cp1251.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

#include <set>

namespace {

using namespace vz;

TEST(TextCp1251Table, EveryByteRoundTripsThroughItsCharacter)
{
    // insert() reports false in `second` for a character already seen, so two bytes decoding alike
    // are named directly.
    std::set<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        const char16_t ch = Cp1251ToUnicode(uint8_t(b));
        EXPECT_EQ(UnicodeToCp1251(ch), b) << "byte " << b;
        EXPECT_TRUE(seen.insert(ch).second) << "two bytes share U+" << std::hex << int(ch);
    }
}

TEST(TextCp1251Table, WholeImageRoundTripsThroughQString)
{
    // The image starts with byte 0, so the expected size of 256 also shows that conversion goes by
    // length and does not stop at a zero byte.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = FromCp1251(all);
    // Ends the test on a wrong size, since the loop below indexes up to text[255].
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(text[b].unicode(), Cp1251ToUnicode(uint8_t(b))) << "byte " << b;
    EXPECT_EQ(ToCp1251(text), all);
}

TEST(TextCp1251Table, KnownCharacters)
{
    struct Case {
        uint8_t byte;
        char16_t ch;
    };
    const Case cases[] = {
        {0x00, 0x0000}, {0x41, u'A'},   {0x7F, 0x007F}, {0x80, u'Ђ'},   {0x82, u'‚'},
        {0x85, u'…'},   {0x88, u'€'},   {0x96, u'–'},   {0x97, u'—'},   {0x98, 0x0098},
        {0x99, u'™'},   {0xA0, 0x00A0}, {0xA5, u'Ґ'},   {0xA8, u'Ё'},   {0xAB, u'«'},
        {0xB0, u'°'},   {0xB5, u'µ'},   {0xB8, u'ё'},   {0xB9, u'№'},   {0xBB, u'»'},
        {0xC0, u'А'},   {0xDF, u'Я'},   {0xE0, u'а'},   {0xFF, u'я'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1251ToUnicode(c.byte), c.ch) << "byte " << int(c.byte);
        EXPECT_EQ(UnicodeToCp1251(c.ch), c.byte) << "byte " << int(c.byte);
    }
    EXPECT_EQ(FromCp1251(QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")), u"Привет");
    // The literal is split before "5" because a hex escape takes in every hex digit that follows
    // it; "\xb95" would be one escape.
    EXPECT_EQ(ToCp1251(u"Ёлка №5"), QByteArray("\xa8\xeb\xea\xe0 \xb9" "5"));
}

// The system's converter (when it knows the code page) agrees byte by byte.
TEST(TextCp1251Table, AgreesWithTheSystemConverter)
{
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid())
        GTEST_SKIP() << "no windows-1251 converter in this Qt";
    for (int b = 0; b < 256; ++b) {
        // The table gives U+0098 here so that the byte can round-trip; another converter need not
        // agree.
        if (b == 0x98) // left undefined by the code page
            continue;
        const QString expected = decoder(QByteArray(1, char(b)));
        ASSERT_EQ(expected.size(), 1);
        EXPECT_EQ(Cp1251ToUnicode(uint8_t(b)), expected[0].unicode()) << "byte " << b;
    }
}

TEST(TextCp1251Unmappable, BecomesQuestionMark)
{
    struct Case {
        const char16_t* text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {u"a\u03A9b", "a?b"},            // Greek capital omega
        {u"caf\u00E9", "caf?"},          // e with acute
        {u"\u4E2D\u6587", "??"},         // CJK
        {u"x\U0001F600y", "x?y"},        // surrogate pair: one character, one "?"
        {u"\xD800z", "?z"},              // lone high surrogate
        {u"z\xDC00", "z?"},              // lone low surrogate
        {u"\u00DF", "?"},                // sharp s
        {u"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToCp1251(QStringView(c.text)), c.bytes) << QString::fromUtf16(c.text).toStdString();
    // -1 is the single-character answer for "no byte", which stays distinct from the valid bytes 0
    // to 255.
    EXPECT_EQ(UnicodeToCp1251(u'\u03A9'), -1);
    EXPECT_EQ(UnicodeToCp1251(0xFFFF), -1);
    EXPECT_EQ(UnicodeToCp1251(0x0400), -1); // Cyrillic Ѐ is not in the code page
}

TEST(TextCp1251Case, TextsChangeCase)
{
    struct Case {
        const char16_t* lower;
        const char16_t* upper;
    };
    const Case cases[] = {
        {u"abcxyz", u"ABCXYZ"},
        {u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
        {u"ђѓљњќћџўјґєїіѕ", u"ЂЃЉЊЌЋЏЎЈҐЄЇІЅ"},
        {u"вкл 12,5 °c", u"ВКЛ 12,5 °C"},
        {u"", u""},
    };
    // Both directions use the same pair, so digits, spaces and signs in a row must be unchanged by
    // either call.
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiUpperCase(QStringView(c.lower)), QStringView(c.upper));
        EXPECT_EQ(AnsiLowerCase(QStringView(c.upper)), QStringView(c.lower));
    }
    // Characters without a partner in the code page stay as they are.
    EXPECT_EQ(AnsiUpperCase(u"µ№€é\u03C9ß"), u"µ№€é\u03C9ß");
    EXPECT_EQ(AnsiLowerCase(u"№€É\u03A9"), u"№€É\u03A9");
}

// Every character of the code page against Unicode's simple case mapping,
// kept only where the partner is in the code page too.
TEST(TextCp1251Case, EveryByteMatchesUnicodeCaseWithinTheCodePage)
{
    for (int b = 0; b < 256; ++b) {
        const char16_t ch = Cp1251ToUnicode(uint8_t(b));
        char16_t up = QChar(ch).toUpper().unicode();
        char16_t low = QChar(ch).toLower().unicode();
        // For example, µ (byte 0xB5) has the Unicode capital U+039C, which has no byte in the
        // page, so the expected result falls back to µ itself.
        if (UnicodeToCp1251(up) < 0)
            up = ch;
        if (UnicodeToCp1251(low) < 0)
            low = ch;
        EXPECT_EQ(AnsiUpperChar(ch), up) << "byte " << b;
        EXPECT_EQ(AnsiLowerChar(ch), low) << "byte " << b;
    }
}

TEST(TextCp1251Case, SameTextIgnoresCase)
{
    EXPECT_TRUE(AnsiSameText(u"Вкл", u"ВКЛ"));
    EXPECT_TRUE(AnsiSameText(u"ёж", u"ЁЖ"));
    EXPECT_TRUE(AnsiSameText(u"", u""));
    // е and ё are separate letters and not two cases of one, so they must differ.
    EXPECT_FALSE(AnsiSameText(u"еж", u"ёж"));
    EXPECT_FALSE(AnsiSameText(u"abc", u"abcd"));
}

} // namespace
