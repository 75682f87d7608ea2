#pragma once
// Internals shared by the SAX parser's sources: position keeping and the
// character classes of the name rules.
#include "xmleditor/xml/saxparser.h"
#include "xmleditor/xml/unistrings.h"

#include <QChar>
#include <QStringView>

#include <array>
#include <cstdint>

namespace vz::xml::impl {

// Moves (Line, Column) over Ch. A carriage return, a line feed, and a
// carriage return followed by a line feed each end one line; the line end
// itself has column 0, the next character column 1.
inline void AdvancePos(QChar Ch, QChar Prev, int& Line, int& Column)
{
    if (Ch == u'\r') {
        ++Line;
        Column = 0;
    } else if (Ch == u'\n') {
        if (Prev != u'\r')
            ++Line;
        Column = 0;
    } else {
        ++Column;
    }
}

// Walks a text from its start, keeping the position of the character under
// the cursor: Line counts line ends before it, Column is 1 for the first
// character of a line. At the end the position stays on the last character.
class Cursor {
public:
    explicit Cursor(QStringView Text) : mText(Text)
    {
        if (!mText.isEmpty())
            AdvancePos(mText[0], QChar(), Line, Column);
    }
    bool AtEnd() const { return mIndex >= mText.size(); }
    QChar Cur() const { return AtEnd() ? QChar() : mText[mIndex]; }
    void Next()
    {
        if (AtEnd())
            return;
        ++mIndex;
        if (!AtEnd())
            AdvancePos(mText[mIndex], mText[mIndex - 1], Line, Column);
    }
    void SkipWhite()
    {
        while (!AtEnd() && IsWhiteChar(Cur()))
            Next();
    }

    int Line = 0;
    int Column = 0;

private:
    QStringView mText;
    qsizetype mIndex = 0;
};

// Character classes of the Latin-1 range, one bit each; every character of
// the name rules' sets lies there.
enum CharClass : uint8_t {
    ccNameStartForbidden = 1 << 0, // NameStartForbidden
    ccNameForbidden = 1 << 1,      // NameForbidden
    ccElementCharForbidden = 1 << 2, // ElementNameCharForbidden
    ccAttributeCharForbidden = 1 << 3, // AttributeNameCharForbidden
    ccNameExtra = 1 << 4,          // NameExtraChars
    ccAsciiLetter = 1 << 5,        // A-Z a-z
    ccAsciiDigit = 1 << 6,         // 0-9
    ccWhite = 1 << 7,              // tab, line feed, carriage return, space
};

constexpr std::array<uint8_t, 256> MakeCharClasses()
{
    std::array<uint8_t, 256> t{};
    auto mark = [&t](QStringView set, uint8_t bit) {
        for (qsizetype i = 0; i < set.size(); ++i)
            t[set[i].unicode()] |= bit;
    };
    mark(NameStartForbidden, ccNameStartForbidden);
    mark(NameForbidden, ccNameForbidden);
    mark(ElementNameCharForbidden, ccElementCharForbidden);
    mark(AttributeNameCharForbidden, ccAttributeCharForbidden);
    mark(NameExtraChars, ccNameExtra);
    for (char16_t c = u'a'; c <= u'z'; ++c)
        t[c] |= ccAsciiLetter;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        t[c] |= ccAsciiLetter;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        t[c] |= ccAsciiDigit;
    mark(u"\t\n\r ", ccWhite);
    return t;
}

inline constexpr std::array<uint8_t, 256> kCharClasses = MakeCharClasses();

// Letters, digits and the extra name characters.
inline constexpr uint8_t ccAsciiNameChar = ccNameExtra | ccAsciiLetter | ccAsciiDigit;

// The ASCII shortcut of the name rule relies on these sets being apart.
constexpr bool NameCharsAreNeverForbidden()
{
    for (int c = 0; c < 128; ++c) {
        const uint8_t cls = kCharClasses[size_t(c)];
        if ((cls & ccAsciiNameChar) && (cls & ccNameForbidden))
            return false;
        if ((c == '_' || (cls & ccAsciiLetter)) && (cls & (ccNameStartForbidden | ccNameForbidden)))
            return false;
    }
    return true;
}
static_assert(NameCharsAreNeverForbidden());

// The name rule for a name (not empty) whose first character is ASCII, by
// the table: "_" or a letter, then letters, digits and ".-_:". 1 valid, 0
// not, -1 when the name goes on beyond ASCII: then the whole rule decides.
inline int AsciiNameVerdict(QStringView Name)
{
    const char16_t* p = Name.utf16();
    const char16_t* const end = p + Name.size();
    if (*p != u'_' && !(kCharClasses[*p] & ccAsciiLetter))
        return 0;
    ++p;
    while (p != end && *p < 128 && (kCharClasses[*p] & ccAsciiNameChar))
        ++p;
    if (p == end)
        return 1;
    return *p < 128 ? 0 : -1;
}

// IsValidName, with the usual ASCII names decided here.
inline bool IsValidNameFast(QStringView Name)
{
    if (!Name.isEmpty() && Name[0].unicode() < 128) {
        if (const int verdict = AsciiNameVerdict(Name); verdict >= 0)
            return verdict == 1;
    }
    return IsValidName(Name);
}

// ASCII letters and digits are taken as they are inside element and
// attribute names.
constexpr bool AlnumIsPlainInNames()
{
    for (int c = 0; c < 128; ++c)
        if ((kCharClasses[size_t(c)] & (ccAsciiLetter | ccAsciiDigit))
            && (c == '=' || (kCharClasses[size_t(c)] & (ccWhite | ccElementCharForbidden | ccAttributeCharForbidden))))
            return false;
    return true;
}
static_assert(AlnumIsPlainInNames());

inline bool HasClass(QChar Ch, uint8_t Bits)
{
    return Ch.unicode() < 256 && (kCharClasses[Ch.unicode()] & Bits) != 0;
}

} // namespace vz::xml::impl
