/*
 * Pins number formatting and parsing: rounding, choice of settings, picture formats, the general
 * form of FloatToStr, the Format specifiers, and the integer and float parsers. Most checks pass
 * Russian or English settings explicitly, since the decimal separator and grouping differ. A few
 * use the current settings, which outlast a single test, so the test that switches them has to put
 * Russian back. Bad input is checked through the throwing calls and through the Try and Def forms,
 * which report it without an exception.
 */
#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace vz;

// LanguageChoosesSettings compares addresses taken from this result, so it must return the shared
// object itself and not a copy.
const FormatSettings& Ru()
{
    return FormatSettings::Russian();
}
const FormatSettings& En()
{
    return FormatSettings::English();
}

// Russian texts with the grouping no-break space written as "_".
QString Nbsp(QString s)
{
    // Edits its own copy, as the parameter is taken by value. Expected texts passed through here
    // cannot contain a real underscore.
    return s.replace(u'_', QChar(0x00A0));
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(TextRoundHalfEven, HalvesGoToTheEvenNeighbour)
{
    struct Case {
        double value;
        int64_t expected;
    };
    // Exact halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; anything past the
    // half rounds normally. Near 1e15 a double still has steps of 0.125, so 1e15 + 0.5 is a true
    // half and goes down to the even 1e15.
    const Case cases[] = {
        {0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},     {-0.5, 0},  {-1.5, -2}, {-2.5, -2},
        {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {0, 0}, {-0.0, 0}, {1e15 + 0.5, 1000000000000000},
        {450.0, 450}, {7.5 * 60, 450}, {-3.5 * 10, -35},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfEven(c.value), c.expected) << c.value;
    // Converting such values to an integer directly is undefined in C++. NaN is defined as 0 here,
    // and values out of range stop at the nearest int64 limit.
    EXPECT_EQ(RoundHalfEven(kNaN), 0);
    EXPECT_EQ(RoundHalfEven(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(RoundHalfEven(-kInf), std::numeric_limits<int64_t>::min());
}

TEST(TextFormatSettings, LanguageChoosesSettings)
{
    EXPECT_EQ(Ru().decimalSeparator, u',');
    EXPECT_EQ(Ru().dateSeparator, u'.');
    EXPECT_EQ(Ru().shortDateFormat, u"dd.MM.yyyy");
    EXPECT_EQ(En().decimalSeparator, u'.');
    // Language 0 is Russian, and the other numbers tried, 1, 2 and 7, give English. Comparing
    // addresses shows that one shared object serves each language.
    EXPECT_EQ(&FormatSettings::ForLanguage(0), &Ru());
    EXPECT_EQ(&FormatSettings::ForLanguage(1), &En());
    EXPECT_EQ(&FormatSettings::ForLanguage(7), &En());

    // Holds only while no earlier test in the process has left another language selected.
    EXPECT_EQ(&CurrentFormatSettings(), &Ru()) << "Russian until a language is chosen";
    SetFormatSettingsForLanguage(2);
    EXPECT_EQ(&CurrentFormatSettings(), &En());
    EXPECT_EQ(FormatFloat("0.##", 1.5), u"1.5");
    // Puts Russian back for the tests that follow; CurrentSettingsByDefault parses "-3,5" and
    // would fail under English settings.
    SetFormatSettingsForLanguage(0);
    EXPECT_EQ(&CurrentFormatSettings(), &Ru());
    EXPECT_EQ(FormatFloat("0.##", 1.5), u"1,5");
}

struct FloatCase {
    const char* picture;
    double value;
    const char16_t* ru; // "_" stands for the no-break space
    const char16_t* en;
};

// Checks one value under both settings. Only the Russian text goes through Nbsp, as English groups
// digits with a comma that can be written directly.
void CheckFormatFloat(const FloatCase& c)
{
    EXPECT_EQ(FormatFloat(c.picture, c.value, Ru()), Nbsp(QString::fromUtf16(c.ru)))
        << c.picture << " of " << c.value;
    EXPECT_EQ(FormatFloat(c.picture, c.value, En()), QStringView(c.en)) << c.picture << " of " << c.value;
}

TEST(TextFormatFloat, PicturesOfTheCellTypes)
{
    // "0" forces a digit and "#" shows one only if needed, so "#.##" turns 0 into an empty text
    // and 0.5 into ",5". Rounding comes before grouping: 999.96 in "#,##0.0" becomes 1000.0 and
    // only then gets its separator. A negative value that rounds to zero loses its sign, as -0.001
    // does in "0.00".
    const FloatCase cases[] = {
        {"0.##", 3, u"3", u"3"},
        {"0.##", 3.14159, u"3,14", u"3.14"},
        {"0.##", 0, u"0", u"0"},
        {"0.##", -0.5, u"-0,5", u"-0.5"},
        {"0.##", 112.65, u"112,65", u"112.65"},
        {"0.##", 43.201, u"43,2", u"43.2"},
        {"0.##", 1.1, u"1,1", u"1.1"},
        {"0.#", 2.04, u"2", u"2"},
        {"0.#", -35 / 10.0, u"-3,5", u"-3.5"},
        {"0.###", 1.5833333333, u"1,583", u"1.583"},
        {"0.###", 0.001, u"0,001", u"0.001"},
        {"0.###", 0.0004, u"0", u"0"},
        {"0.00", 0.5, u"0,50", u"0.50"},
        {"0.00", 1234.5, u"1234,50", u"1234.50"},
        {"0.00", -0.001, u"0,00", u"0.00"},
        {"0", 7.4, u"7", u"7"},
        {"00.00", 5, u"05,00", u"05.00"},
        {"#.##", 0, u"", u""},
        {"#.##", 0.5, u",5", u".5"},
        {"#,##0.0", 1234567.89, u"1_234_567,9", u"1,234,567.9"},
        {"#,##0.0", 999.96, u"1_000,0", u"1,000.0"},
        {"#,##0.0", -1234.5, u"-1_234,5", u"-1,234.5"},
        {"#,##0.0", 0, u"0,0", u"0.0"},
        {"#,##0", 100, u"100", u"100"},
    };
    for (const FloatCase& c : cases)
        CheckFormatFloat(c);
}

// Texts round a dropped 5 away from zero on the 18-digit decimal form of the
// value; the float-to-integer conversion (RoundHalfEven) does not.
// The cells' scaled integers are made straight from the count: the text is
// FormatFloat's of the quotient for every count of the first thousands,
// counts across a 16-bit cell's range and beyond, and the largest, the
// pictures with too few places and other scales included (they go
// FormatFloat's way).
TEST(TextFormatFloat, ScaledCountsAsTheirQuotient)
{
    // The value shown is the count divided by the scale: 314 with scale 100 is 3.14.
    struct Scaled {
        const char16_t* picture;
        int scale;
    };
    // The pairs include awkward ones. "0.#" with scale 100 has too few places, so 125 (1.25) needs
    // rounding; scale 7 gives quotients without a finite decimal form; "0.##" with scale 10 has a
    // place to spare.
    const Scaled pictures[] = {
        {u"0.##", 1},   {u"0.##", 100}, {u"0.#", 10},  {u"0.###", 1000}, {u"0.#", 100},
        {u"0.##", 1000}, {u"0", 1},     {u"0", 10},    {u"0.", 1},       {u"0.##", 7},
        {u"0.00", 100}, {u"#.##", 100}, {u"0.##", 10},
    };
    std::vector<int64_t> counts;
    for (int64_t raw = -1100; raw <= 1100; ++raw)
        counts.push_back(raw);
    // 97 has no common factor with 10, so the last three digits of the counts run through every
    // combination while the range goes past 65535 on both sides.
    for (int64_t raw = -70001; raw <= 70001; raw += 97)
        counts.push_back(raw);
    // These lie around the 32-bit limits and around 10^12. The last count is above 2^53, so
    // double(raw) has already lost digits, and FormatScaled must still give the text of that
    // rounded quotient.
    for (int64_t big : {int64_t(2147483647), int64_t(-2147483648LL), int64_t(999999999999), int64_t(1000000000000),
                        int64_t(-1000000000000), int64_t(123456789012345678)})
        counts.push_back(big);
    for (const FormatSettings* settings : {&Ru(), &En()})
        for (const Scaled& p : pictures)
            for (int64_t raw : counts) {
                const QString want = FormatFloat(QStringView(p.picture), double(raw) / p.scale, *settings);
                const QString got = FormatScaled(p.picture, raw, p.scale, *settings);
                // There are about 95,000 comparisons. A plain test that reports the first mismatch
                // and returns keeps one mistake from flooding the output.
                if (got != want) {
                    ADD_FAILURE() << QStringView(p.picture).toString().toStdString() << " of " << raw << " / "
                                  << p.scale << ": " << got.toStdString() << " instead of " << want.toStdString();
                    return;
                }
            }
}

TEST(TextFormatFloat, RoundsTheDecimalFormHalfAwayFromZero)
{
    // The stored binary value decides, not the number as typed. 0.45 is kept slightly above the
    // half and gives 0.5, while 0.15 is kept slightly below and gives 0.1. 0.25, 0.125 and 2.5 are
    // exact halves and go away from zero, so "0" makes 2.5 into 3 where RoundHalfEven returns 2.
    // In the 9.96 row the carry reaches a new digit, and "#" then drops the zero after the
    // separator.
    const FloatCase cases[] = {
        {"0.#", 0.25, u"0,3", u"0.3"},
        {"0.#", -0.25, u"-0,3", u"-0.3"},
        {"0.#", 0.45, u"0,5", u"0.5"},   // 0.45000000000000001110
        {"0.#", 0.15, u"0,1", u"0.1"},   // 0.14999999999999999445
        {"0.#", 0.35, u"0,3", u"0.3"},   // 0.34999999999999997780
        {"0.#", 0.05, u"0,1", u"0.1"},
        {"0.##", 0.125, u"0,13", u"0.13"},
        {"0.##", 2.675, u"2,67", u"2.67"}, // 2.67499999999999982236
        {"0.00", 1.005, u"1,00", u"1.00"}, // 1.00499999999999989342
        {"0", 0.5, u"1", u"1"},
        {"0", 1.5, u"2", u"2"},
        {"0", 2.5, u"3", u"3"},
        {"0", -2.5, u"-3", u"-3"},
        {"0", 0.49, u"0", u"0"},
        {"0.##", 0.995, u"0,99", u"0.99"}, // 0.99499999999999999556
        {"0.##", 9.995, u"9,99", u"9.99"}, // 9.99499999999999921840
        {"0.#", 9.96, u"10", u"10"},
        {"0.##", 1e-20, u"0", u"0"},
    };
    for (const FloatCase& c : cases)
        CheckFormatFloat(c);
}

TEST(TextFormatFloat, SectionsLiteralsAndScientific)
{
    // Sections are positive, negative and zero, split by semicolons outside quotes. The negative
    // section brings its own marks, so no minus is added; an empty one falls back to the first
    // section with a minus. The rounded value picks the section: 0.001 in two places counts as
    // zero and gives "Zero", and -0.01 gives "0,0" without parentheses. E+00 always shows the
    // exponent's sign, E-0 only a minus. Very large values such as 1e20 leave the picture for the
    // general form.
    const FloatCase cases[] = {
        {"#,##0.00;(#,##0.00)", -1234, u"(1_234,00)", u"(1,234.00)"},
        {"#,##0.00;(#,##0.00)", 1234, u"1_234,00", u"1,234.00"},
        {"#,##0.00;;Zero", 0, u"Zero", u"Zero"},
        {"#,##0.00;;Zero", 0.001, u"Zero", u"Zero"},
        {"0.0;(0.0)", -0.01, u"0,0", u"0.0"},
        {"0.0;;", -2, u"-2,0", u"-2.0"},
        {"0.0 'kg'", 1.5, u"1,5 kg", u"1.5 kg"},
        {"\"x=\"0", 5, u"x=5", u"x=5"},
        {"0 \"a;b\"", 5, u"5 a;b", u"5 a;b"},
        {"0.0 °C", 21.55, u"21,6 °C", u"21.6 °C"},
        {"0.000E+00", 1234, u"1,234E+03", u"1.234E+03"},
        {"0.000E+00", 0.00012346, u"1,235E-04", u"1.235E-04"},
        {"0.000E+00", -98765, u"-9,877E+04", u"-9.877E+04"},
        {"0.000E+00", 0, u"0,000E+00", u"0.000E+00"},
        {"#.###E-0", 1234, u"1,234E3", u"1.234E3"},
        {"", 2.5, u"2,5", u"2.5"},
        {"0.##", 1e20, u"1E20", u"1E20"},
    };
    for (const FloatCase& c : cases)
        CheckFormatFloat(c);
}

TEST(TextFormatFloat, SpecialValues)
{
    // Special values ignore the picture and read the same under any separator.
    EXPECT_EQ(FormatFloat("0.##", kNaN, Ru()), u"NAN");
    EXPECT_EQ(FormatFloat("0.##", kInf, Ru()), u"INF");
    EXPECT_EQ(FormatFloat("0.##", -kInf, Ru()), u"-INF");
    // The picture is also accepted as a UTF-16 literal and as a QString.
    EXPECT_EQ(FormatFloat(u"0.##", 1.25, En()), u"1.25");
    EXPECT_EQ(FormatFloat(QStringLiteral("0.##"), 1.25, En()), u"1.25");
}

TEST(TextFloatToStr, FifteenSignificantDigitsInGeneralFormat)
{
    struct Case {
        double value;
        const char16_t* en;
    };
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and
    // shows as 0.3. The plain form ends where digits run out: 123456789012345 is written in full
    // and 1e15 becomes 1E15. On the small side 0.0001 stays plain and 1e-5 turns scientific.
    // Negative zero has no sign.
    const Case cases[] = {
        {0, u"0"},
        {-0.0, u"0"},
        {1, u"1"},
        {100, u"100"},
        {-1.5, u"-1.5"},
        {0.1, u"0.1"},
        {0.1 + 0.2, u"0.3"},
        {1.0 / 3, u"0.333333333333333"},
        {2.0 / 3, u"0.666666666666667"},
        {12345.678, u"12345.678"},
        {123456789012345.0, u"123456789012345"},
        {1e15, u"1E15"},
        {1.23456789012345678e17, u"1.23456789012346E17"},
        {0.0001, u"0.0001"},
        {0.00012, u"0.00012"},
        {1e-5, u"1E-5"},
        {-1.5e-7, u"-1.5E-7"},
        {1e300, u"1E300"},
        {kNaN, u"NAN"},
        {kInf, u"INF"},
        {-kInf, u"-INF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToStr(c.value, En()), QStringView(c.en)) << c.value;
        // The Russian text is derived from the English one, which also proves that the decimal
        // separator is the only difference and that digits are not grouped.
        QString ru = QString::fromUtf16(c.en);
        ru.replace(u'.', u',');
        EXPECT_EQ(FloatToStr(c.value, Ru()), ru) << c.value;
    }
}

TEST(TextFloatToStr, ReadsBackUnderBothSettings)
{
    const double values[] = {0, 1, -1, 0.1, 3.14159265358979, -2.5e-8, 6.02214076e23, 21.55, 1e-300, 123.456};
    for (const FormatSettings* s : {&Ru(), &En()}) {
        for (double v : values) {
            const double back = StrToFloat(FloatToStr(v, *s), *s);
            // Fifteen digits cannot identify every double, so the value may come back slightly
            // off. The tolerance is relative; for 0 it is itself 0 and demands an exact match.
            EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << FloatToStr(v, *s).toStdString();
        }
    }
}

// The result is computed while the table is being built, so an exception from any row ends the
// whole test before a single comparison. Rows that are expected to throw need another form.
struct FormatCase {
    const char* name;
    QString result;
    const char16_t* expected;
};

TEST(TextFormat, IntegersAndTexts)
{
    // Width pads with blanks and precision with zeros: "%2.2d" makes 5 into 05, and "%3.3d" makes
    // -5 into -005, as the sign is not counted. A zero before the width is no flag, so "%05d" pads
    // with blanks. Hex and unsigned output keep the argument's own size: int -1 gives eight F
    // digits, int64 -1 sixteen. An index also moves the position for what follows: after "%0:s" a
    // plain "%s" takes argument 1. For texts, precision cuts the length.
    const FormatCase cases[] = {
        {"d", Format(En(), "%d", 42), u"42"},
        {"negative d", Format(En(), "%d", -42), u"-42"},
        {"2.2d", Format(En(), "%2.2d", 5), u"05"},
        {"2.2d wide value", Format(En(), "%2.2d", 123), u"123"},
        {"3.3d", Format(En(), "%3.3d", 7), u"007"},
        {"3.3d negative", Format(En(), "%3.3d", -5), u"-005"},
        {"width", Format(En(), "%5d|", 42), u"   42|"},
        {"left", Format(En(), "%-5d|", 42), u"42   |"},
        {"no zero flag", Format(En(), "%05d", 5), u"    5"},
        {"width from argument", Format(En(), "%*d", 5, 42), u"   42"},
        {"int64", Format(En(), "%d", int64_t(-9000000000)), u"-9000000000"},
        {"uint64", Format(En(), "%d", uint64_t(18446744073709551615ull)), u"18446744073709551615"},
        {"uint8", Format(En(), "%d", uint8_t(200)), u"200"},
        {"u", Format(En(), "%u", 7), u"7"},
        {"u of negative", Format(En(), "%u", -1), u"4294967295"},
        {"x", Format(En(), "%x", 255), u"FF"},
        {"x precision", Format(En(), "%4.4x", 255), u"00FF"},
        {"x of negative", Format(En(), "%x", -1), u"FFFFFFFF"},
        {"x of negative int64", Format(En(), "%x", int64_t(-1)), u"FFFFFFFFFFFFFFFF"},
        {"capital type", Format(En(), "%D", 3), u"3"},
        {"s", Format(En(), "<%s>", "abc"), u"<abc>"},
        {"s QString", Format(En(), "%s", QStringLiteral("Зона")), u"Зона"},
        {"s width", Format(En(), "%5s|", u"abc"), u"  abc|"},
        {"s left", Format(En(), "%-5s|", u"abc"), u"abc  |"},
        {"s precision", Format(En(), "%.2s", u"abc"), u"ab"},
        {"s char", Format(En(), "%s%s", u'Ж', 'x'), u"Жx"},
        {"percent", Format(En(), "100%%"), u"100%"},
        {"index", Format(En(), "%1:s %0:s %s", u"a", u"b"), u"b a b"},
        {"repeat", Format(En(), "%0:s-%0:s", u"z"), u"z-z"},
        {"cyrillic format", Format(Ru(), "Зона %d ", 3), u"Зона 3 "},
        {"type 26 groups", Format(En(), ";%2.2d%3.3d%3.3d", 5, 7, 12), u";05007012"},
        {"type 27 version", Format(En(), "%d.%2.2d.%2.2d", 1, 2, 3), u"1.02.03"},
        {"type 16 seconds", Format(En(), "%d:%2.2d", 95 / 60, 95 % 60), u"1:35"},
        {"two counts", Format(Ru(), "Запиcь N %d из %d", 3, 10), u"Запиcь N 3 из 10"},
        {"xml error", Format(En(), "%s Line %d, Position %d.", u"Bad", 2, 7), u"Bad Line 2, Position 7."},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.result, QStringView(c.expected)) << c.name;
}

TEST(TextFormat, Floats)
{
    // %f has two places by default, accepts an integer, and follows the same decimal rounding as
    // FormatFloat, so 21.45, stored just below the half, gives 21.4. In %e the precision counts
    // all significant digits: "%.3e" shows 1.23, and the default shows fifteen. %g and %e write at
    // least three exponent digits, 1E020, unlike FloatToStr's 1E20. A value that rounds to zero
    // drops its minus, and 1e25 goes to the general form even under %.1f.
    const FormatCase cases[] = {
        {"10.03f", Format(En(), "%10.03f", 3.14159), u"     3.142"},
        {"10.03f ru", Format(Ru(), "%10.03f", 3.14159), u"     3,142"},
        {"5.2f", Format(En(), "%5.2f", 2.5), u" 2.50"},
        {"3.3f", Format(En(), "%3.3f", 1.5), u"1.500"},
        {"3.1f", Format(Ru(), "%3.1f", 21.46), u"21,5"},
        {"3.1f below half", Format(En(), "%3.1f", 21.45), u"21.4"}, // 21.44999999999999929
        {"8.2f", Format(En(), "%8.2f", -1234.567), u"-1234.57"},
        {"2.0f", Format(En(), "%2.0f", 7.5), u" 8"},
        {"f default", Format(En(), "%f", 1.0), u"1.00"},
        {"f of int", Format(En(), "%f", 3), u"3.00"},
        {"f to zero", Format(En(), "%.0f", -0.4), u"0"},
        {"f precision from argument", Format(En(), "%.*f", 1, 2.25), u"2.3"},
        {"f big", Format(En(), "%.1f", 1e25), u"1E25"},
        {"speed", Format(Ru(), "Скорость  %.1f м/сек, Направление %.0f град", 3.25, 270.0),
         u"Скорость  3,3 м/сек, Направление 270 град"},
        {"g", Format(En(), "%g", 0.5), u"0.5"},
        {"g whole", Format(En(), "%g", 100.0), u"100"},
        {"g third", Format(En(), "%g", 1.0 / 3), u"0.333333333333333"},
        {"g ru", Format(Ru(), "от %g", 2.5), u"от 2,5"},
        {"g negative", Format(Ru(), ",типовое %g", -30.0), u",типовое -30"},
        {"g large", Format(En(), "%g", 1e20), u"1E020"},
        {"g small", Format(En(), "%g", 1e-7), u"1E-007"},
        {"g precision", Format(En(), "%.3g", 3.14159), u"3.14"},
        {"e", Format(En(), "%e", 1234.5), u"1.23450000000000E+003"},
        {"e precision", Format(En(), "%.3e", -0.0012345), u"-1.23E-003"},
        {"e zero", Format(En(), "%.2e", 0.0), u"0.0E+000"},
        {"NaN", Format(En(), "%f", std::nan("")), u"NAN"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.result, QStringView(c.expected)) << c.name;
}

TEST(TextFormat, MismatchedOrMissingArgumentsThrow)
{
    // The kinds do not convert into one another here: a float for %d, an integer for %s or a text
    // for %f is an error. The same goes for an unknown letter, a specifier cut off by the end of
    // the text, a width argument that is not a number, and an index past the list.
    EXPECT_THROW(Format(En(), "%d", 1.5), ConvertError);
    EXPECT_THROW(Format(En(), "%x", 1.5), ConvertError);
    EXPECT_THROW(Format(En(), "%s", 5), ConvertError);
    EXPECT_THROW(Format(En(), "%f", u"abc"), ConvertError);
    EXPECT_THROW(Format(En(), "%q", 5), ConvertError);
    EXPECT_THROW(Format(En(), "abc%", 5), ConvertError);
    EXPECT_THROW(Format(En(), "%5", 5), ConvertError);
    EXPECT_THROW(Format(En(), "%*d", u"x", 5), ConvertError);
    EXPECT_THROW(Format(En(), "%3:d", 1), ConvertError);
    try {
        // A specifier that runs out of arguments has its own message, distinct from the one for a
        // wrong kind below; both quote the whole format text.
        Format(En(), "%d %d", 1);
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), u"No argument for format '%d %d'");
    }
    try {
        Format(En(), "Зона %d", u"x");
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), u"Format 'Зона %d' invalid or incompatible with argument");
    }
}

TEST(TextFormat, EveryArgumentIndexIsChecked)
{
    // Indexes given or taken from an argument, outside the list: the
    // format error, never a read beside the arguments.
    struct Case {
        const char* name;
        // Wrapped in a function so that Format runs inside the loop's expectation. Called while
        // the table is built, the first row that throws would end the test.
        std::function<QString()> format;
        const char16_t* expected;  // nullptr: the format error
    };
    // "%*:" takes the index itself from the next argument. With 2, "a", "b" the index 2 selects
    // "b", and "%1:s" then selects "a"; with the single argument 0, the index selects that same 0.
    // Wide values must be checked before narrowing: 2^32 cut to 32 bits would be 0 and look valid,
    // and the largest uint64 would turn into -1. A negative width or precision from an argument is
    // no error and counts as not given.
    const Case cases[] = {
        {"taken index", [] { return Format(En(), "%*:s %1:s", 2, u"a", u"b"); }, u"b a"},
        {"taken index 0", [] { return Format(En(), "%*:d", 0); }, u"0"},
        {"taken index -1", [] { return Format(En(), "%*:s", -1, u"a"); }, nullptr},
        {"taken index -3", [] { return Format(En(), "%*:d", -3); }, nullptr},
        {"taken index -50000000", [] { return Format(En(), "%*:d", -50000000); }, nullptr},
        {"taken index int64 min", [] { return Format(En(), "%*:d", std::numeric_limits<int64_t>::min()); }, nullptr},
        {"taken index past the end", [] { return Format(En(), "%*:d", 2, 7); }, nullptr},
        {"taken index one past", [] { return Format(En(), "%*:s", 2, u"a"); }, nullptr},
        {"taken index huge", [] { return Format(En(), "%*:d", int64_t(1) << 32); }, nullptr},
        {"taken index uint64 max", [] { return Format(En(), "%*:d", std::numeric_limits<uint64_t>::max()); }, nullptr},
        {"taken index not a number", [] { return Format(En(), "%*:d", u"0"); }, nullptr},
        {"given index past the end", [] { return Format(En(), "%1:d", 5); }, nullptr},
        {"given index far past", [] { return Format(En(), "%99999999:d", 5); }, nullptr},
        {"given index then next", [] { return Format(En(), "%0:d %d %d", 1, 2); }, nullptr},
        {"no arguments", [] { return Format(En(), "%*:d"); }, nullptr},
        {"negative width from argument", [] { return Format(En(), "%*d|", -4, 5); }, u"5|"},
        {"negative precision from argument", [] { return Format(En(), "%.*s|", -4, u"abc"); }, u"abc|"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure message, which the expectations below do not print
        // themselves.
        SCOPED_TRACE(c.name);
        if (c.expected)
            EXPECT_EQ(c.format(), QStringView(c.expected));
        else
            EXPECT_THROW(c.format(), ConvertError);
    }
    // A width from an argument is bounded like a written one.
    EXPECT_EQ(Format(En(), "%*d", int64_t(1) << 40, 5).size(), 1000000);
}

TEST(TextStrToInt, AcceptsDelphiIntegerTexts)
{
    struct Case {
        const char16_t* text;
        int expected;
    };
    // "$" and "0x" both introduce hex digits, in either case and after a sign. Hex fills the
    // 32-bit pattern, so $FFFFFFFF is -1 and not an overflow, while decimal 2147483648 is refused
    // in the next test. Blanks are accepted in front only.
    const Case cases[] = {
        {u"0", 0},          {u"42", 42},     {u"-42", -42},       {u"+7", 7},
        {u"  12", 12},      {u"007", 7},     {u"$FF", 255},       {u"$ff", 255},
        {u"0x10", 16},      {u"-$10", -16},  {u"2147483647", 2147483647},
        {u"-2147483648", std::numeric_limits<int>::min()}, {u"$FFFFFFFF", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrToInt(c.text), c.expected) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(TryStrToInt(c.text), c.expected);
    }
    EXPECT_EQ(StrToInt64(u"-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(StrToInt64(u"9000000000"), int64_t(9000000000));
}

TEST(TextStrToInt, RejectsEverythingElseWithAClearError)
{
    // Only ASCII digits count: full-width and Arabic-Indic ones are refused although Unicode
    // classes them as digits. A trailing blank, a prefix without digits and a ninth hex digit are
    // errors as well.
    const char16_t* bad[] = {
        u"",     u" ",  u"abc",        u"12 ",         u"1.5",  u"1,5",  u"2147483648", u"-2147483649",
        u"1e3",  u"--1", u"$",         u"0x",          u"12abc", u"- 1", u"\uFF11\uFF12", u"$100000000",
        u"٣",
    };
    for (const char16_t* text : bad) {
        EXPECT_THROW(StrToInt(text), ConvertError) << QString::fromUtf16(text).toStdString();
        EXPECT_FALSE(TryStrToInt(text).has_value());
        int v = 99;
        EXPECT_FALSE(TryStrToInt(text, v));
        // The Def form must return the given default for the same texts that make StrToInt throw.
        EXPECT_EQ(StrToIntDef(text, -7), -7);
    }
    // One above the largest int64 must fail and not wrap around to a negative value.
    EXPECT_THROW(StrToInt64(u"9223372036854775808"), ConvertError);
    try {
        StrToInt(u"абв");
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), u"'абв' is not a valid integer value");
    }
}

TEST(TextStrToFloat, TheSettingsDecimalSeparatorOnly)
{
    struct Case {
        const char16_t* text;
        const FormatSettings* settings;
        double expected;
    };
    // Blanks are allowed on both sides, unlike for integers. Digits may be missing before or after
    // the separator, but not on both sides.
    const Case cases[] = {
        {u"3,5", &Ru(), 3.5},      {u"3.5", &En(), 3.5},       {u" -3,5 ", &Ru(), -3.5},
        {u"+2", &Ru(), 2},         {u"1E3", &Ru(), 1000},      {u"1,5e-2", &Ru(), 0.015},
        {u",5", &Ru(), 0.5},       {u"5,", &Ru(), 5},          {u"0.1", &En(), 0.1},
        {u"21.55", &En(), 21.55},  {u"1e+2", &En(), 100},      {u"-0", &En(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrToFloat(c.text, *c.settings), c.expected) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(TryStrToFloat(c.text, *c.settings), c.expected);
    }
    struct Bad {
        const char16_t* text;
        const FormatSettings* settings;
    };
    // The separator of the other language is an error, never a guess, and grouped digits are not
    // read. NAN and INF are refused, although FloatToStr writes them, so special values do not
    // survive a trip through text. 1e400 is too large for a double and fails instead of becoming
    // infinity.
    const Bad bad[] = {
        {u"3.5", &Ru()}, {u"3,5", &En()}, {u"", &Ru()},     {u" ", &Ru()},      {u",", &Ru()},
        {u"e5", &En()},  {u"1e", &En()},  {u"1e+", &En()},  {u"1 000", &Ru()},  {u"1_000", &En()},
        {u"abc", &En()}, {u"1e400", &En()}, {u"NaN", &En()}, {u"INF", &En()},   {u"1.2.3", &En()},
        {u"--1", &En()}, {u"0x10", &En()}, {u"3,5 м", &Ru()},
    };
    for (const Bad& b : bad) {
        EXPECT_THROW(StrToFloat(b.text, *b.settings), ConvertError) << QString::fromUtf16(b.text).toStdString();
        EXPECT_FALSE(TryStrToFloat(b.text, *b.settings).has_value());
        EXPECT_EQ(StrToFloatDef(b.text, -1.25, *b.settings), -1.25);
    }
    try {
        StrToFloat(u"abc", En());
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), u"'abc' is not a valid floating point value");
    }
}

TEST(TextStrToFloat, CurrentSettingsByDefault)
{
    // Without a settings argument the current ones apply, so these lines rely on Russian being
    // selected when the test starts.
    EXPECT_EQ(StrToFloat(u"-3,5"), -3.5);
    double v = 0;
    EXPECT_TRUE(TryStrToFloat(u"2,25", v));
    EXPECT_EQ(v, 2.25);
    EXPECT_FALSE(TryStrToFloat(u"2.25", v));
}

TEST(TextIntToStr, Values)
{
    EXPECT_EQ(IntToStr(0), u"0");
    EXPECT_EQ(IntToStr(-35), u"-35");
    // The smallest int64 has no positive counterpart, so code that negates first and then writes
    // digits would overflow on it.
    EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), u"-9223372036854775808");
}

} // namespace
