/*
 * Checks text kept in fixed fields of one length byte followed by n single-byte characters. Tables
 * of cases drive the free read and write functions over raw buffers, then a full sweep of byte
 * values goes through both. The last tests put the ShortString template through the same cutting,
 * zero filling and damaged lengths, where one object is reused, so later checks depend on what
 * earlier calls left in it.
 */
#include "platform/text/short_string.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vz;

// Taking int lets character literals and values such as 0xC7 share one list; anything above 255
// would wrap silently in the cast.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> v;
    for (int x : values)
        v.push_back(uint8_t(x));
    return v;
}

TEST(TextShortStringRead, LengthByteIsClampedToFieldAndBytesPresent)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> image; // exactly the bytes present
        int n;
        const char16_t* expected;
    };
    // The expected length is the smallest of the length byte, n and the bytes after the length
    // byte: {255, 'x', 'y'} with n = 80 gives min(255, 80, 2) = 2.
    const Case cases[] = {
        {"plain", Bytes({3, 'a', 'b', 'c', 0, 0}), 5, u"abc"},
        {"empty", Bytes({0, 'a', 'b'}), 2, u""},
        {"length above n", Bytes({9, 'a', 'b', 'c', 'd'}), 3, u"abc"},
        {"length 255 in a short image", Bytes({255, 'x', 'y'}), 80, u"xy"},
        {"length above the bytes present", Bytes({5, 'a', 'b'}), 10, u"ab"},
        {"only the length byte", Bytes({4}), 10, u""},
        {"no bytes at all", {}, 10, u""},
        {"cyrillic", Bytes({4, 0xC7, 0xEE, 0xED, 0xE0}), 20, u"Зона"},
        {"bytes past the length ignored", Bytes({1, 'a', 'Z', 'Z'}), 3, u"a"},
    };
    for (const Case& c : cases) {
        // A copy of exactly the bytes present, so a read past them is caught.
        std::vector<uint8_t> exact(c.image);
        // An empty vector's data() may or may not be null, so null is passed explicitly to pin
        // that input.
        const uint8_t* p = exact.empty() ? nullptr : exact.data();
        EXPECT_EQ(ReadShortString(p, exact.size(), c.n), QStringView(c.expected)) << c.name;
    }
}

TEST(TextShortStringWrite, CutsZeroesAndStaysInsideTheField)
{
    struct Case {
        const char* name;
        const char16_t* text;
        int n;
        std::vector<uint8_t> expected; // the 1 + n bytes of the field
    };
    // In the unmappable row the last character is a surrogate pair, two UTF-16 units, yet must
    // give one '?', hence length 3 and not 4.
    const Case cases[] = {
        {"fits", u"ab", 4, Bytes({2, 'a', 'b', 0, 0})},
        {"exact", u"abcd", 4, Bytes({4, 'a', 'b', 'c', 'd'})},
        {"cut to n", u"abcdef", 3, Bytes({3, 'a', 'b', 'c'})},
        {"empty", u"", 2, Bytes({0, 0, 0})},
        {"cyrillic", u"Привет", 8, Bytes({6, 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0, 0})},
        {"unmappable", u"a\u03A9\U0001F600", 4, Bytes({3, 'a', '?', '?', 0})},
    };
    for (const Case& c : cases) {
        // Pre-filled with 0xEE and one guard byte after the field.
        std::vector<uint8_t> buf(size_t(c.n) + 2, 0xEE);
        WriteShortString(buf.data(), c.n, QStringView(c.text));
        // Drops the guard: for n = 4 the buffer has 6 bytes and the field is the first 5.
        const std::vector<uint8_t> field(buf.begin(), buf.end() - 1);
        EXPECT_EQ(field, c.expected) << c.name;
        EXPECT_EQ(buf.back(), 0xEE) << c.name << ": wrote past the field";
    }
}

TEST(TextShortStringWrite, EveryCodePageCharacterRoundTrips)
{
    std::vector<uint8_t> image(256);
    image[0] = 255;
    for (int b = 1; b < 256; ++b)
        image[size_t(b)] = uint8_t(b);
    const QString text = ReadShortString(image.data(), image.size(), 255);
    // One byte must decode to exactly one UTF-16 unit, or the bytes written back would shift.
    ASSERT_EQ(text.size(), 255);
    std::vector<uint8_t> back(256, 0);
    WriteShortString(back.data(), 255, text);
    EXPECT_EQ(back, image);
}

TEST(TextShortStringType, HoldsTextInItsByteForm)
{
    ShortString<5> s(u"Зона 12");
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(s.ToString(), u"Зона ");
    EXPECT_EQ(s.Bytes()[0], 5);
    EXPECT_EQ(s.Bytes()[1], 0xC7);
    EXPECT_EQ(ShortString<5>::kFieldSize, 6u);

    ShortString<5> same(QStringLiteral("Зона "));
    EXPECT_TRUE(s == same);
    s.Assign(u"ab");
    EXPECT_EQ(QString(s), u"ab");
    // This byte held 0xED from the earlier text, so a shorter assignment must also clear the tail.
    EXPECT_EQ(s.Bytes()[3], 0) << "old bytes cleared";
    EXPECT_FALSE(s == same);
    EXPECT_TRUE(ShortString<3>().IsEmpty());
}

TEST(TextShortStringType, ReadFromAndWriteToImages)
{
    const std::vector<uint8_t> image = Bytes({200, 'x', 'y', 'z'}); // damaged length byte
    ShortString<10> s;
    s.ReadFrom(image.data(), image.size());
    EXPECT_EQ(s.ToString(), u"xyz");
    EXPECT_EQ(s.Length(), 3);

    // The field takes 1 + 10 bytes; the twelfth must keep its 0xEE.
    std::vector<uint8_t> out(12, 0xEE);
    s.WriteTo(out.data());
    EXPECT_EQ(out, Bytes({3, 'x', 'y', 'z', 0, 0, 0, 0, 0, 0, 0, 0xEE}));

    // With size 0 the valid pointer must not matter, and the earlier "xyz" must not survive.
    s.ReadFrom(image.data(), 0);
    EXPECT_TRUE(s.IsEmpty());
}

} // namespace
