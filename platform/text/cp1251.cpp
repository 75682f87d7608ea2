#include "platform/text/cp1251.h"

#include <algorithm>
#include <array>

namespace vz {

namespace {

// Characters of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order
// and 0x00..0x7F are ASCII.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

struct Reverse {
    char16_t ch;
    uint8_t byte;
};

// kHigh sorted by character, for the way back.
constexpr std::array<Reverse, 64> MakeReverse()
{
    std::array<Reverse, 64> r{};
    for (int i = 0; i < 64; ++i)
        r[i] = {kHigh[i], uint8_t(0x80 + i)};
    std::sort(r.begin(), r.end(), [](const Reverse& a, const Reverse& b) { return a.ch < b.ch; });
    return r;
}
constexpr std::array<Reverse, 64> kReverse = MakeReverse();

// Case partners among the bytes: kUpper[b] / kLower[b] give the byte of the
// other case (or b itself). Cyrillic pairs of the 0x80..0xBF range are listed
// by hand; a..z and the 0xC0..0xFF block follow a fixed distance.
struct CaseTables {
    uint8_t upper[256];
    uint8_t lower[256];
};

constexpr CaseTables MakeCaseTables()
{
    CaseTables t{};
    for (int b = 0; b < 256; ++b)
        t.upper[b] = t.lower[b] = uint8_t(b);
    auto pair = [&t](int up, int low) {
        t.upper[low] = uint8_t(up);
        t.lower[up] = uint8_t(low);
    };
    for (int b = 'A'; b <= 'Z'; ++b)
        pair(b, b + 32);
    for (int b = 0xC0; b <= 0xDF; ++b)
        pair(b, b + 32);
    pair(0x80, 0x90); // Ђ ђ
    pair(0x81, 0x83); // Ѓ ѓ
    pair(0x8A, 0x9A); // Љ љ
    pair(0x8C, 0x9C); // Њ њ
    pair(0x8D, 0x9D); // Ќ ќ
    pair(0x8E, 0x9E); // Ћ ћ
    pair(0x8F, 0x9F); // Џ џ
    pair(0xA1, 0xA2); // Ў ў
    pair(0xA3, 0xBC); // Ј ј
    pair(0xA5, 0xB4); // Ґ ґ
    pair(0xA8, 0xB8); // Ё ё
    pair(0xAA, 0xBA); // Є є
    pair(0xAF, 0xBF); // Ї ї
    pair(0xB2, 0xB3); // І і
    pair(0xBD, 0xBE); // Ѕ ѕ
    return t;
}
constexpr CaseTables kCase = MakeCaseTables();

template <bool Upper>
char16_t ChangeCase(char16_t ch)
{
    if (ch < 0x80) {
        if (Upper)
            return (ch >= 'a' && ch <= 'z') ? char16_t(ch - 32) : ch;
        return (ch >= 'A' && ch <= 'Z') ? char16_t(ch + 32) : ch;
    }
    const int b = UnicodeToCp1251(ch);
    if (b < 0)
        return ch;
    return Cp1251ToUnicode(Upper ? kCase.upper[b] : kCase.lower[b]);
}

template <bool Upper>
QString ChangeCase(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const char16_t* s = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        d[i] = ChangeCase<Upper>(s[i]);
    return out;
}

} // namespace

char16_t Cp1251ToUnicode(uint8_t byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return char16_t(0x0410 + (byte - 0xC0));
    return kHigh[byte - 0x80];
}

int UnicodeToCp1251(char16_t ch)
{
    if (ch < 0x80)
        return ch;
    if (ch >= 0x0410 && ch <= 0x044F)
        return 0xC0 + (ch - 0x0410);
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ch,
                               [](const Reverse& r, char16_t c) { return r.ch < c; });
    if (it != kReverse.end() && it->ch == ch)
        return it->byte;
    return -1;
}

QString FromCp1251(QByteArrayView bytes)
{
    // One look-up per byte, without a branch (a file of many MiB is read
    // in a few milliseconds).
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[std::size_t(b)] = Cp1251ToUnicode(uint8_t(b));
        return t;
    }();
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = table[s[i]];
    return out;
}

QByteArray ToCp1251(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char* d = out.data();
    qsizetype n = 0;
    const char16_t* s = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = s[i];
        const int b = UnicodeToCp1251(ch);
        if (b >= 0) {
            d[n++] = char(b);
            continue;
        }
        // A surrogate pair is one character: one "?".
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && QChar::isLowSurrogate(s[i + 1]))
            ++i;
        d[n++] = '?';
    }
    out.truncate(n);
    return out;
}

QString AnsiUpperCase(QStringView text)
{
    return ChangeCase<true>(text);
}

QString AnsiLowerCase(QStringView text)
{
    return ChangeCase<false>(text);
}

char16_t AnsiUpperChar(char16_t ch)
{
    return ChangeCase<true>(ch);
}

char16_t AnsiLowerChar(char16_t ch)
{
    return ChangeCase<false>(ch);
}

bool AnsiSameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a.utf16()[i];
        const char16_t y = b.utf16()[i];
        if (x != y && ChangeCase<false>(x) != ChangeCase<false>(y))
            return false;
    }
    return true;
}

} // namespace vz
