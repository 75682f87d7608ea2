/*
 * Converts numbers to text and back under a FormatSettings, which holds the separators and the
 * date and month names. On the way out, a double first becomes a Decimal, a rounded row of digits
 * with an exponent, and the general, fixed, scientific and picture writers lay out those digits
 * without doing any further arithmetic on the value. FormatList picks arguments and hands each to
 * one of these writers, while ParseInt and ParseFloat serve the whole StrTo and TryStrTo family.
 * The only state shared between calls is the pointer to the current settings, which callers on
 * several threads may read while one replaces it.
 */
#include "platform/text/format.h"

#include "platform/text/text_p.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vz {

using namespace Qt::StringLiterals;
using impl::Out;
using impl::Utf16Text;

// The message is stored as UTF-8, so what() has to be decoded as UTF-8 to get Cyrillic text back.
ConvertError::ConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}

// ---------------------------------------------------------------------------
// Settings

namespace {

FormatSettings MakeRussian()
{
    FormatSettings s;
    s.decimalSeparator = u',';
    s.thousandSeparator = QChar(0x00A0); // no-break space, byte 0xA0 in 1251
    s.dateSeparator = u'.';
    s.timeSeparator = u':';
    s.shortDateFormat = QStringLiteral("dd.MM.yyyy");
    // The quotes make the date formatter copy the text inside as it is, where bare letters could
    // be taken for pattern codes.
    s.longDateFormat = QStringLiteral("d MMMM yyyy 'г.'");
    s.shortTimeFormat = QStringLiteral("h:mm");
    s.longTimeFormat = QStringLiteral("h:mm:ss");
    s.shortMonthNames = {u"янв"_s, u"фев"_s, u"мар"_s, u"апр"_s, u"май"_s, u"июн"_s,
                         u"июл"_s, u"авг"_s, u"сен"_s, u"окт"_s, u"ноя"_s, u"дек"_s};
    s.longMonthNames = {u"Январь"_s, u"Февраль"_s, u"Март"_s,    u"Апрель"_s,
                        u"Май"_s,    u"Июнь"_s,    u"Июль"_s,    u"Август"_s,
                        u"Сентябрь"_s, u"Октябрь"_s, u"Ноябрь"_s, u"Декабрь"_s};
    // Russian puts the month in the genitive next to a day number, as in "5 января", so a second
    // set of names is kept beside the nominative one.
    s.genitiveMonthNames = {u"января"_s,   u"февраля"_s, u"марта"_s,  u"апреля"_s,
                            u"мая"_s,      u"июня"_s,    u"июля"_s,   u"августа"_s,
                            u"сентября"_s, u"октября"_s, u"ноября"_s, u"декабря"_s};
    // Both day lists start with Sunday, in step with DayOfWeek, where 1 is Sunday: the name of day
    // w is at index w - 1.
    s.shortDayNames = {u"Вс"_s, u"Пн"_s, u"Вт"_s, u"Ср"_s, u"Чт"_s, u"Пт"_s, u"Сб"_s};
    s.longDayNames = {u"воскресенье"_s, u"понедельник"_s, u"вторник"_s, u"среда"_s,
                      u"четверг"_s,     u"пятница"_s,     u"суббота"_s};
    return s;
}

FormatSettings MakeEnglish()
{
    FormatSettings s;
    s.decimalSeparator = u'.';
    s.thousandSeparator = u',';
    s.dateSeparator = u'/';
    s.timeSeparator = u':';
    s.shortDateFormat = QStringLiteral("M/d/yyyy");
    s.longDateFormat = QStringLiteral("dddd, MMMM d, yyyy");
    // The AM/PM mark in both time formats puts the hour on a 12-hour clock, so the two strings set
    // below are needed to tell morning from evening.
    s.shortTimeFormat = QStringLiteral("h:mm AMPM");
    s.longTimeFormat = QStringLiteral("h:mm:ss AMPM");
    s.timeAmString = QStringLiteral("AM");
    s.timePmString = QStringLiteral("PM");
    s.shortMonthNames = {u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s,
                         u"Jul"_s, u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    s.longMonthNames = {u"January"_s, u"February"_s, u"March"_s,     u"April"_s,
                        u"May"_s,     u"June"_s,     u"July"_s,      u"August"_s,
                        u"September"_s, u"October"_s, u"November"_s, u"December"_s};
    s.shortDayNames = {u"Sun"_s, u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s};
    s.longDayNames = {u"Sunday"_s,   u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s,
                      u"Thursday"_s, u"Friday"_s, u"Saturday"_s};
    return s;
}

// Null until a language is set. It points at one of the two function-local statics below, which
// live until the program ends, so nothing is owned or freed here.
std::atomic<const FormatSettings*> g_current{nullptr};

} // namespace

const FormatSettings& FormatSettings::Russian()
{
    static const FormatSettings s = MakeRussian();
    return s;
}

const FormatSettings& FormatSettings::English()
{
    static const FormatSettings s = MakeEnglish();
    return s;
}

const FormatSettings& FormatSettings::ForLanguage(int language)
{
    // Language 0 is Russian; any other number, negative ones included, gives English.
    return language == 0 ? Russian() : English();
}

const FormatSettings& CurrentFormatSettings()
{
    // The acquire load pairs with the release store in SetFormatSettingsForLanguage, so a thread
    // that sees the new pointer also sees the settings fully built. A reference obtained before a
    // switch stays valid but keeps describing the old language.
    const FormatSettings* s = g_current.load(std::memory_order_acquire);
    return s ? *s : FormatSettings::Russian();
}

void SetFormatSettingsForLanguage(int language)
{
    g_current.store(&FormatSettings::ForLanguage(language), std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Integers

int64_t RoundHalfEven(double value)
{
    // NaN has to leave first: it fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value); // default rounding: to nearest, ties to even
    // The bound is 2^63, which a double holds exactly, unlike the largest int64_t, 2^63 - 1.
    // Values at or past it are clamped, since casting them would be undefined. The lower test uses
    // a strict "<" because -2^63 itself still fits.
    if (r >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (r < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return int64_t(r);
}

QString IntToStr(int64_t value)
{
    return QString::number(value);
}

// ---------------------------------------------------------------------------
// Decimal digits of a float, as the formatter rounds them.

namespace {

// Sets the digit buffers, the largest precision, and the largest exponent still written in fixed
// form. Raising it changes the rounding too, because ToDecimal rounds from exactly this many
// digits.
constexpr int kMaxDigits = 18;
// A width or precision never goes beyond this (a million blanks at most).
constexpr int kMaxWidth = 1000000;

// value = 0.d[0]d[1]... x 10^exponent, digits without trailing zeros.
// count == 0: the value is (or rounded to) zero.
struct Decimal {
    // Only the first count characters are set and there is no terminator, so readers must test the
    // index against count and put "0" beyond it. 12.5 is "125" with exponent 2; 0.05 is "5" with
    // exponent -1.
    char d[kMaxDigits + 2];
    int count = 0;
    int exponent = 0;
    // Taken from the sign bit, so it is also set for -0.0 and for a negative value that rounded to
    // zero. Writers look at count as well before they put a minus.
    bool negative = false;
};

// Writes the value with 18 significant digits (exactly rounded from the
// double), then keeps min(precision, exponent + decimals) digits, rounding
// a dropped 5 or more away from zero.
Decimal ToDecimal(double value, int precision, int decimals)
{
    Decimal r;
    r.negative = std::signbit(value);
    if (value == 0)
        return r;
    char buf[40];
    // Asks for one digit before the point and 17 after it, 18 in all. to_chars writes no
    // terminator, so one is added for the atoi that reads the exponent.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                                   kMaxDigits - 1);
    *res.ptr = 0;
    // "d.ddddddddddddddddde+XX"
    char digits[kMaxDigits];
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, kMaxDigits - 1);
    // Skips the first digit, the point, the 17 digits and the "e", and reads the signed exponent.
    // Scientific form has one digit before the point and Decimal has none, hence the + 1 that
    // follows.
    const int sciExp = std::atoi(buf + 2 + kMaxDigits - 1 + 1);
    r.exponent = sciExp + 1;

    int keep = precision;
    // A limit on decimals becomes a limit on digits: 12.345 with 2 decimals has exponent 2 and
    // keeps 4 digits. 9999 stands for no limit on decimals.
    if (decimals < 9999 && r.exponent + decimals < keep)
        keep = r.exponent + decimals;
    if (keep > kMaxDigits)
        keep = kMaxDigits;
    // Even the first digit lies more than one place below the last one shown, so no rounding can
    // reach it: 0.007 with 1 decimal has exponent -2, keep is -1, and the result is zero.
    if (keep < 0) {
        r.exponent = 0;
        return r;
    }
    // Rounding looks at the 18 decimal digits, not at the number as it was typed. 2.675 is stored
    // slightly low and yields 2.67499999999999982, so with 2 decimals the first dropped digit is 4
    // and the result is 2.67.
    bool up = keep < kMaxDigits && digits[keep] >= '5';
    // The first digit sits just below the last place shown, so the result is either zero or a
    // single 1 in that place. 0.07 with 1 decimal has exponent -1; the 7 rounds up, giving digit
    // "1" with exponent 0, which is 0.1.
    if (keep == 0) {
        if (!up) {
            r.exponent = 0;
            return r;
        }
        r.d[0] = '1';
        r.count = 1;
        r.exponent += 1;
        return r;
    }
    std::memcpy(r.d, digits, size_t(keep));
    int n = keep;
    // Carries the 1 leftwards: nines turn into zeros until some other digit takes it. If up is
    // still set afterwards, every kept digit was a nine.
    for (int i = n - 1; up && i >= 0; --i) {
        if (r.d[i] == '9') {
            r.d[i] = '0';
        } else {
            ++r.d[i];
            up = false;
        }
    }
    if (up) { // all nines: 0.999 -> 1.000
        r.d[0] = '1';
        for (int i = 1; i < n; ++i)
            r.d[i] = '0';
        r.exponent += 1;
    }
    // Zeros left by the value or by the carry are dropped. The writers rely on this: the general
    // format and the "#" places stop at count, so a zero kept here would show up in the text.
    while (n > 0 && r.d[n - 1] == '0')
        --n;
    r.count = n;
    if (n == 0)
        r.exponent = 0;
    return r;
}

// Writes NaN and the infinities and returns true when it did. Callers must try this before
// ToDecimal, which expects a finite value. The words are the same under all settings, and
// ParseFloat does not read them back.
bool AddSpecial(Out& out, double value)
{
    if (std::isnan(value)) {
        out.AddAscii("NAN", 3);
        return true;
    }
    if (std::isinf(value)) {
        if (value < 0)
            out.AddAscii("-INF", 4);
        else
            out.AddAscii("INF", 3);
        return true;
    }
    return false;
}

void AddExponent(Out& out, int exponent, int minDigits, bool plusSign)
{
    if (exponent < 0) {
        out.Add(u'-');
        exponent = -exponent;
    } else if (plusSign) {
        out.Add(u'+');
    }
    char buf[12];
    const auto res = std::to_chars(buf, buf + sizeof buf, exponent);
    const int len = int(res.ptr - buf);
    // Pads to minDigits but does not cut: 5 with minDigits 3 gives "005", while 120 with minDigits
    // 0 stays "120".
    out.AddRepeated(u'0', minDigits > len ? minDigits - len : 0);
    out.AddAscii(buf, len);
}

// General format: fixed-point for exponents -3..precision, else scientific
// with at least expDigits exponent digits and a sign only when negative.
void AddGeneral(Out& out, double value, int precision, int expDigits, const FormatSettings& s)
{
    if (AddSpecial(out, value))
        return;
    const Decimal dec = ToDecimal(value, precision, 9999);
    if (dec.count == 0) {
        out.Add(u'0');
        return;
    }
    if (dec.negative)
        out.Add(u'-');
    // The exponent counts from before the first digit, so 0.0001 has -3 and is written in full,
    // while 0.00001 has -4 and becomes "1E-5". At precision 15 the switch at the upper end comes
    // at 1E15, whose exponent is 16.
    if (dec.exponent > precision || dec.exponent < -3) {
        out.Add(char16_t(dec.d[0]));
        if (dec.count > 1) {
            out.Add(s.decimalSeparator);
            out.AddAscii(dec.d + 1, dec.count - 1);
        }
        out.Add(u'E');
        AddExponent(out, dec.exponent - 1, expDigits, false);
        return;
    }
    if (dec.exponent <= 0) {
        out.Add(u'0');
        out.Add(s.decimalSeparator);
        out.AddRepeated(u'0', -dec.exponent);
        out.AddAscii(dec.d, dec.count);
        return;
    }
    // The digits end at or before the decimal point, so no separator is written; 1200 is "12" with
    // exponent 4 and needs two zeros added.
    if (dec.count <= dec.exponent) {
        out.AddAscii(dec.d, dec.count);
        out.AddRepeated(u'0', dec.exponent - dec.count);
        return;
    }
    out.AddAscii(dec.d, dec.exponent);
    out.Add(s.decimalSeparator);
    out.AddAscii(dec.d + dec.exponent, dec.count - dec.exponent);
}

// Fixed format with `decimals` digits after the separator (%f).
void AddFixed(Out& out, double value, int decimals, const FormatSettings& s)
{
    if (AddSpecial(out, value))
        return;
    const Decimal dec = ToDecimal(value, kMaxDigits, decimals);
    // From 1E18 on, the integer part would need more digits than ToDecimal supplies, so the
    // general format takes over with 15 digits.
    if (dec.exponent > kMaxDigits) { // too large for fixed digits
        AddGeneral(out, value, 15, 0, s);
        return;
    }
    // The test of count keeps -0.001 with 2 decimals from coming out as "-0,00".
    if (dec.negative && dec.count > 0)
        out.Add(u'-');
    if (dec.exponent <= 0) {
        out.Add(u'0');
    } else {
        for (int i = 0; i < dec.exponent; ++i)
            out.Add(char16_t(i < dec.count ? dec.d[i] : '0'));
    }
    if (decimals <= 0)
        return;
    out.Add(s.decimalSeparator);
    for (int q = 0; q < decimals; ++q) {
        // The index is negative for zeros between the separator and the first digit. 0.05 has
        // exponent -1, so place 0 gives index -1 and "0", and place 1 gives index 0 and "5".
        const int i = dec.exponent + q;
        out.Add(char16_t(i >= 0 && i < dec.count ? dec.d[i] : '0'));
    }
}

// Scientific format with `precision` digits in all (%e): "1.50000E+003".
void AddExponentFormat(Out& out, double value, int precision, int expDigits, const FormatSettings& s)
{
    if (AddSpecial(out, value))
        return;
    const Decimal dec = ToDecimal(value, precision, 9999);
    if (dec.negative && dec.count > 0)
        out.Add(u'-');
    out.Add(char16_t(dec.count > 0 ? dec.d[0] : '0'));
    if (precision > 1) {
        out.Add(s.decimalSeparator);
        for (int i = 1; i < precision; ++i)
            out.Add(char16_t(i < dec.count ? dec.d[i] : '0'));
    }
    out.Add(u'E');
    // Moves the point behind the first digit: 1500 has exponent 4 and is written with +003 when
    // three exponent digits are asked for. Zero has no digits and takes exponent 0.
    AddExponent(out, dec.count > 0 ? dec.exponent - 1 : 0, expDigits, true);
}

} // namespace

QString FloatToStr(double value, const FormatSettings& settings)
{
    Out out;
    // Fifteen digits hide the binary remainder of a double: 0.1 + 0.2 gives 0.3. With no minimum
    // for the exponent, 1e20 comes out as "1E20".
    AddGeneral(out, value, 15, 0, settings);
    return out.ToString();
}

// ---------------------------------------------------------------------------
// FormatFloat

namespace {

// What one section of a picture asks for.
struct Picture {
    // A view into the caller's picture, which has to stay alive until the section has been
    // written.
    QStringView text;
    int intPlaces = 0;      // "0"/"#" before the decimal point
    int fracPlaces = 0;     // after it
    int firstIntZero = -1;  // index of the first "0" before the point
    int lastFracZero = 0;   // fraction places up to the last "0"
    bool thousands = false;
    bool scientific = false;
};

// Skips a quoted run starting at text[i] (the quote); returns the index of
// the closing quote, or the end.
qsizetype SkipQuoted(QStringView text, qsizetype i)
{
    // text[i] must be the opening quote, and only the same kind closes it, so the other kind may
    // stand inside. Callers set their index to the result and let their loop step over it; with no
    // closing quote the run takes the rest of the text.
    const char16_t q = text[i].unicode();
    ++i;
    while (i < text.size() && text[i].unicode() != q)
        ++i;
    return i;
}

bool IsExponentAt(QStringView t, qsizetype i)
{
    // An "E" with no sign behind it is an ordinary letter, so it can appear in the literal text of
    // a picture.
    return (t[i] == u'E' || t[i] == u'e') && i + 1 < t.size() && (t[i + 1] == u'+' || t[i + 1] == u'-');
}

Picture ScanPicture(QStringView text)
{
    // Counts the places before anything is written, because the writers must know how many digits
    // precede the first place. "#,##0.00" gives 4 integer places with the first zero at index 3,
    // and 2 fraction places with the last zero at 2.
    Picture p;
    p.text = text;
    bool decimal = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'"' || c == u'\'') {
            i = SkipQuoted(text, i);
        } else if (c == u'0' || c == u'#') {
            if (!decimal) {
                if (c == u'0' && p.firstIntZero < 0)
                    p.firstIntZero = p.intPlaces;
                ++p.intPlaces;
            } else {
                ++p.fracPlaces;
                if (c == u'0')
                    p.lastFracZero = p.fracPlaces;
            }
        } else if (c == u'.') {
            decimal = true;
        } else if (c == u',') {
            // Where the comma stands makes no difference: one is enough to group the whole integer
            // part by threes.
            p.thousands = true;
        } else if (IsExponentAt(text, i)) {
            p.scientific = true;
            break; // the rest is the exponent and literals
        }
    }
    return p;
}

// Splits the picture into at most three sections at ";" outside quotes.
int SplitSections(QStringView picture, QStringView sections[3])
{
    // The sections are views into picture, split without copying. There is at least one, which may
    // be empty.
    int n = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const char16_t c = picture[i].unicode();
        if (c == u'"' || c == u'\'') {
            i = SkipQuoted(picture, i);
        } else if (c == u';') {
            if (n == 2)
                break;
            sections[n++] = picture.mid(start, i - start);
            start = i + 1;
        }
    }
    if (n < 3)
        sections[n++] = picture.mid(start);
    return n;
}

// Lays a Decimal into a picture that has no exponent. It keeps references to all four arguments,
// so they must outlive it. Digits are assigned from the decimal point outwards, so literals may
// stand between places: 12345 in "00-00" gives "123-45".
class FixedWriter {
public:
    FixedWriter(Out& out, const Decimal& dec, const Picture& pic, const FormatSettings& s)
        : out_(out), dec_(dec), pic_(pic), s_(s)
    {
        // A value below 1 has no integer digits of its own; a "0" before the point shows only if
        // the picture forces it. 0.5 gives ",50" in "#.00" but "0,50" in "0.00" under the Russian
        // settings.
        intDigits_ = dec.count > 0 && dec.exponent > 0 ? dec.exponent : 0;
        // From the first "0" on, each integer place is filled, even a "#" behind it: "0#" forces
        // two digits and "#0" one.
        forced_ = pic.firstIntZero >= 0 ? pic.intPlaces - pic.firstIntZero : 0;
    }

    // The digit at power 10^k of the integer part.
    char16_t IntDigit(int k) const
    {
        // Turns a power of ten into an index in the digits. 1200 is "12" with exponent 4: k = 3
        // gives index 0, the "1", and k = 0 gives index 3, past count, so "0".
        const int i = dec_.exponent - 1 - k;
        return char16_t(i >= 0 && i < dec_.count ? dec_.d[i] : '0');
    }

    void EmitInt(int k)
    {
        out_.Add(IntDigit(k));
        // Grouping goes by the power of ten, so forced zeros are grouped as well: 5 in "0,000" is
        // a zero, the separator and "005".
        if (pic_.thousands && k > 0 && k % 3 == 0)
            out_.Add(s_.thousandSeparator);
    }

    // Integer digits beyond the picture's places go before the first place.
    void EmitLeading()
    {
        for (int k = intDigits_ - 1; k >= pic_.intPlaces; --k)
            EmitInt(k);
    }

    void Write()
    {
        const QStringView t = pic_.text;
        int intIndex = 0;
        int fracIndex = 0;
        bool decimal = false;
        bool sepPending = false;
        for (qsizetype i = 0; i < t.size(); ++i) {
            const char16_t c = t[i].unicode();
            if (c == u'"' || c == u'\'') {
                const qsizetype end = SkipQuoted(t, i);
                out_.Add(t.mid(i + 1, end - i - 1));
                i = end;
            } else if (c == u'0' || c == u'#') {
                if (!decimal) {
                    // Surplus digits go out just before the first place, so literals in front of
                    // the number stay in front of all of it.
                    if (intIndex == 0)
                        EmitLeading();
                    const int k = pic_.intPlaces - 1 - intIndex;
                    if (k < intDigits_ || k < forced_)
                        EmitInt(k);
                    ++intIndex;
                } else {
                    const int di = dec_.exponent + fracIndex;
                    // A place shows if a digit is left for it or a "0" at or after it demands one.
                    // di is negative for zeros right after the point, and these count as left:
                    // 0.05 in "0.##" keeps both places.
                    if (di < dec_.count || fracIndex < pic_.lastFracZero) {
                        // The separator waits for the first fraction digit, so 5 in "0.##" is "5"
                        // with nothing dangling behind it.
                        if (sepPending) {
                            out_.Add(s_.decimalSeparator);
                            sepPending = false;
                        }
                        out_.Add(char16_t(di >= 0 && di < dec_.count ? dec_.d[di] : '0'));
                    }
                    ++fracIndex;
                }
            } else if (c == u'.') {
                if (!decimal) {
                    decimal = true;
                    sepPending = true;
                    // With no place before the point, this is the only chance to write the integer
                    // digits: 12.5 in ".00" gives "12,50".
                    if (pic_.intPlaces == 0)
                        EmitLeading();
                }
            } else if (c == u',') {
                // grouping switch, not shown
            } else {
                out_.Add(c);
            }
        }
    }

private:
    Out& out_;
    const Decimal& dec_;
    const Picture& pic_;
    const FormatSettings& s_;
    int intDigits_ = 0;
    int forced_ = 0;
};

// Here the places take digits from the first significant one onwards, and the exponent makes up
// the difference. 1500 is "15" with exponent 4: "0.00E+00" gives "1,50E+03", and "00.0E+0" gives
// "15,0E+2".
void WriteScientific(Out& out, const Decimal& dec, const Picture& pic, const FormatSettings& s)
{
    const QStringView t = pic.text;
    int intIndex = 0;
    int fracIndex = 0;
    bool decimal = false;
    bool sepPending = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c == u'"' || c == u'\'') {
            const qsizetype end = SkipQuoted(t, i);
            out.Add(t.mid(i + 1, end - i - 1));
            i = end;
        } else if (c == u'0' || c == u'#') {
            if (!decimal) {
                out.Add(char16_t(intIndex < dec.count ? dec.d[intIndex] : '0'));
                ++intIndex;
            } else {
                const int di = pic.intPlaces + fracIndex;
                if (di < dec.count || fracIndex < pic.lastFracZero) {
                    if (sepPending) {
                        out.Add(s.decimalSeparator);
                        sepPending = false;
                    }
                    out.Add(char16_t(di < dec.count ? dec.d[di] : '0'));
                }
                ++fracIndex;
            }
        } else if (c == u'.') {
            if (!decimal) {
                decimal = true;
                sepPending = true;
            }
        } else if (c == u',') {
        } else if (IsExponentAt(t, i)) {
            out.Add(c);
            const bool plus = t[i + 1] == u'+';
            i += 2;
            int digits = 0;
            // The zeros behind the sign set the least number of exponent digits, four at most. The
            // step back after the loop is needed because the outer loop moves on by one.
            while (i < t.size() && t[i] == u'0') {
                ++digits;
                ++i;
            }
            --i;
            // The integer places hold that many digits before the point, so they come off the
            // exponent: 4 - 1 = 3 for 1500 in "0.00E+00".
            const int exponent = dec.count > 0 ? dec.exponent - pic.intPlaces : 0;
            AddExponent(out, exponent, digits > 4 ? 4 : digits, plus);
        } else {
            out.Add(c);
        }
    }
}

} // namespace

QString FormatFloat(QAnyStringView picture, double value, const FormatSettings& settings)
{
    Out out;
    const Utf16Text pictureText(picture);
    const QStringView pv = pictureText.view();
    if (pv.isEmpty() || AddSpecial(out, value)) {
        // Nothing written means the picture was empty and AddSpecial was not tried; AddGeneral
        // then deals with NaN and the infinities itself.
        if (out.size() == 0)
            AddGeneral(out, value, 15, 0, settings);
        return out.ToString();
    }
    QStringView sections[3];
    const int n = SplitSections(pv, sections);

    // The negative section is expected to show the sign in its own way, for instance with
    // brackets. If it is absent or empty, the first section is used and gets a minus below.
    int index = (value < 0 && n >= 2 && !sections[1].isEmpty()) ? 1 : 0;
    Picture pic = ScanPicture(sections[index]);
    // Rounds to what the section can show, before the test for zero, so that the test sees the
    // displayed value: 0.004 in "0.00;;zero" gives "zero". A scientific section limits the
    // significant digits, a fixed one the decimals.
    Decimal dec = pic.scientific
                      ? ToDecimal(value, pic.intPlaces + pic.fracPlaces > kMaxDigits
                                             ? kMaxDigits
                                             : pic.intPlaces + pic.fracPlaces,
                                  9999)
                      : ToDecimal(value, kMaxDigits, pic.fracPlaces);
    if (!pic.scientific && dec.exponent > kMaxDigits) {
        AddGeneral(out, value, 15, 0, settings);
        return out.ToString();
    }
    if (dec.count == 0) {
        // Shown as zero: the zero section when there is one, else the first,
        // and never a minus sign.
        const int zeroIndex = (n >= 3 && !sections[2].isEmpty()) ? 2 : 0;
        if (zeroIndex != index) {
            index = zeroIndex;
            // Only the picture is scanned again. The Decimal can stay, since with count 0 it
            // yields zeros in whatever places the new section has.
            pic = ScanPicture(sections[index]);
        }
    } else if (value < 0 && index == 0) {
        // The minus precedes the whole section, including any literal text at its start.
        out.Add(u'-');
    }
    if (pic.scientific) {
        WriteScientific(out, dec, pic, settings);
    } else {
        FixedWriter(out, dec, pic, settings).Write();
    }
    return out.ToString();
}

QString FormatScaled(const char16_t* picture, int64_t raw, int scale, const FormatSettings& settings)
{
    // The places the picture shows: "0", then "." and as many "#".
    int places = -1;
    // Reads up to the terminator, so picture must be null-terminated. Any form other than "0" or
    // "0." followed by "#" alone leaves places at -1 and goes to FormatFloat.
    if (picture[0] == u'0') {
        places = 0;
        if (picture[1] == u'.') {
            size_t k = 2;
            while (picture[k] == u'#')
                ++k;
            places = picture[k] == u'\0' ? int(k - 2) : -1;
        } else if (picture[1] != u'\0') {
            places = -1;
        }
    }
    int digits = -1; // decimal places of one step
    switch (scale) {
    case 1: digits = 0; break;
    case 10: digits = 1; break;
    case 100: digits = 2; break;
    case 1000: digits = 3; break;
    default: break;
    }
    constexpr int64_t kExact = 1000000000000; // exact as a double, and within the fixed digits
    // The integer route below cannot round, so it needs at least as many places as a step has
    // decimals. Unknown scales, other pictures and large numbers go through a double instead.
    if (places < 0 || digits < 0 || places < digits || raw <= -kExact || raw >= kExact)
        return FormatFloat(QStringView(picture), double(raw) / scale, settings);
    // Sign, whole part, and the fraction's digits less its trailing zeros.
    char16_t text[32];
    int n = 0;
    // The bound on raw, checked above, means that the negation cannot overflow.
    uint64_t magnitude = raw < 0 ? uint64_t(-raw) : uint64_t(raw);
    if (raw < 0)
        text[n++] = u'-';
    uint64_t fraction = magnitude % uint64_t(scale);
    uint64_t whole = magnitude / uint64_t(scale);
    char16_t reversed[24];
    int w = 0;
    do {
        reversed[w++] = char16_t(u'0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (w > 0)
        text[n++] = reversed[--w];
    if (fraction != 0) {
        int shown = digits;
        // Drops trailing zeros, as "#" places do, and ends because fraction is not zero. With raw
        // 1250 and scale 100 the fraction 50 becomes 5 with one digit shown, giving "12,5".
        while (fraction % 10 == 0) {
            fraction /= 10;
            --shown;
        }
        text[n++] = settings.decimalSeparator.unicode();
        // Filled from the right so that leading zeros survive: raw 1005 with scale 1000 leaves
        // fraction 5 and three digits, giving "1,005".
        for (int k = shown - 1; k >= 0; --k) {
            text[n + k] = char16_t(u'0' + fraction % 10);
            fraction /= 10;
        }
        n += shown;
    }
    return QString(reinterpret_cast<const QChar*>(text), n);
}

// ---------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void ThrowInvalidFormat(QStringView format)
{
    // A single arg call is used because the inserted text itself contains "%": a second call would
    // replace any %1 found in it.
    throw ConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

[[noreturn]] void ThrowMissingArgument(QStringView format)
{
    throw ConvertError(QStringLiteral("No argument for format '%1'").arg(format));
}

void AddUnsigned(Out& out, uint64_t v, int base, int minDigits)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, base);
    const int len = int(res.ptr - buf);
    out.AddRepeated(u'0', minDigits > len ? minDigits - len : 0);
    for (int i = 0; i < len; ++i) {
        // to_chars writes hexadecimal digits in lower case; the output uses capitals for both %x
        // and %X.
        char c = buf[i];
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
        out.Add(char16_t(c));
    }
}

uint64_t AsUnsigned(const FormatArg& a)
{
    const int64_t v = a.intValue();
    if (a.wide() || v >= 0)
        return uint64_t(v);
    return uint64_t(uint32_t(int32_t(v))); // a 32-bit argument wraps at 32 bits
}

} // namespace

QString FormatList(const FormatSettings& settings, QAnyStringView format, std::initializer_list<FormatArg> args)
{
    // Keeps the text behind the view f, which is used to the end of the function and in the error
    // messages.
    const Utf16Text formatText(format);
    const QStringView f = formatText.view();
    const FormatArg* argv = args.begin();
    const int argc = int(args.size());
    int next = 0;
    Out out;
    Out piece;

    // Every argument is taken here: an index outside the list, given or
    // taken from an argument, is a format error, never a read.
    auto takeArg = [&]() -> const FormatArg& {
        if (next < 0 || next >= argc)
            ThrowMissingArgument(f);
        return argv[next++];
    };
    auto takeInt = [&]() -> int64_t {
        const FormatArg& a = takeArg();
        // An unsigned 64-bit argument above the int64_t range reads back as negative, so it is
        // refused as a width, precision or index.
        if (a.kind() != FormatArg::Kind::Int || (a.unsigned64() && a.intValue() < 0))
            ThrowInvalidFormat(f);
        return a.intValue();
    };
    // A width or precision: digits, or "*" for an integer argument.
    auto readNumber = [&](qsizetype& i, int& value) -> bool {
        if (i < f.size() && f[i] == u'*') {
            // As large as digits can give; below zero means none.
            value = int(std::clamp<int64_t>(takeInt(), -1, kMaxWidth));
            ++i;
            return true;
        }
        bool any = false;
        value = 0;
        while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
            // Stops taking in digits once six have been gathered, so a long run can neither
            // overflow nor pass kMaxWidth; the remaining digits are still skipped.
            if (value < kMaxWidth / 10)
                value = value * 10 + (f[i].unicode() - u'0');
            any = true;
            ++i;
        }
        return any;
    };

    for (qsizetype i = 0; i < f.size(); ++i) {
        const char16_t c = f[i].unicode();
        if (c != u'%') {
            out.Add(c);
            continue;
        }
        ++i;
        if (i >= f.size())
            ThrowInvalidFormat(f);
        if (f[i] == u'%') {
            out.Add(u'%');
            continue;
        }
        // [index ":"]
        {
            // Looks ahead with j, because digits here may be an index or a width, and only a ":"
            // decides. Without one, i has not moved and the width is read from the same digits.
            qsizetype j = i;
            int index = 0;
            if (j < f.size() && f[j] == u'*') {
                // "*:" takes the index from the arguments
                qsizetype k = j + 1;
                // The colon is checked before takeInt: in "%*d" the star is a width, and taking
                // its argument here would use it up too early.
                if (k < f.size() && f[k] == u':') {
                    const int64_t v = takeInt();
                    if (v < 0 || v >= argc)
                        ThrowMissingArgument(f);
                    next = int(v);
                    i = k + 1;
                }
            } else if (readNumber(j, index) && j < f.size() && f[j] == u':') {
                // The index also moves the running position, so with "%1:s %s" the second item
                // takes argument 2.
                next = index;
                i = j + 1;
            }
        }
        bool left = false;
        if (i < f.size() && f[i] == u'-') {
            left = true;
            ++i;
        }
        int width = -1;
        // readNumber leaves 0 when it finds no digits, so "not given" has to be put back as -1. A
        // negative "*" argument arrives as -1 too.
        if (!readNumber(i, width))
            width = -1;
        int precision = -1;
        if (i < f.size() && f[i] == u'.') {
            ++i;
            if (!readNumber(i, precision))
                precision = -1;
        }
        if (i >= f.size())
            ThrowInvalidFormat(f);
        const char16_t type = f[i].unicode() | 0x20; // lower case for letters
        // Width and precision stars have taken their arguments by now, so the value follows them
        // in the list: "%*.*f" takes width, precision, value.
        const FormatArg& a = takeArg();
        // Each item is built apart from the output, because its length must be known before
        // padding on the left.
        piece = Out();
        switch (type) {
        case u'd':
        case u'u':
        case u'x': {
            if (a.kind() != FormatArg::Kind::Int)
                ThrowInvalidFormat(f);
            const int minDigits = precision < 0 ? 0 : precision;
            if (type == u'd') {
                const int64_t v = a.intValue();
                if (a.unsigned64()) {
                    AddUnsigned(piece, uint64_t(v), 10, minDigits);
                } else {
                    if (v < 0)
                        piece.Add(u'-');
                    // Negating as unsigned also works for the smallest int64_t, whose magnitude
                    // does not fit the signed type. The zeros go after the sign: -5 with "%.3d"
                    // gives "-005".
                    AddUnsigned(piece, v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v), 10, minDigits);
                }
            } else {
                AddUnsigned(piece, AsUnsigned(a), type == u'x' ? 16 : 10, minDigits);
            }
            break;
        }
        case u'e':
        case u'f':
        case u'g': {
            if (a.kind() == FormatArg::Kind::String)
                ThrowInvalidFormat(f);
            const double v = a.kind() == FormatArg::Kind::Float ? a.floatValue() : double(a.intValue());
            if (type == u'f') {
                // For "f" the precision counts decimals, 2 by default; for "e" and "g" below it
                // counts significant digits, 15 by default and at least 1.
                AddFixed(piece, v, precision < 0 ? 2 : (precision > kMaxDigits ? kMaxDigits : precision), settings);
            } else {
                int p = precision < 0 ? 15 : precision;
                if (p < 1)
                    p = 1;
                if (p > kMaxDigits)
                    p = kMaxDigits;
                // Both take at least three exponent digits, so 1e20 with "%g" is "1E020", unlike
                // the "1E20" of FloatToStr.
                if (type == u'e')
                    AddExponentFormat(piece, v, p, 3, settings);
                else
                    AddGeneral(piece, v, p, 3, settings);
            }
            break;
        }
        case u's': {
            if (a.kind() != FormatArg::Kind::String)
                ThrowInvalidFormat(f);
            QStringView s = a.stringValue();
            // For text the precision is a maximum length in UTF-16 units; shorter text is left
            // alone.
            if (precision >= 0 && precision < s.size())
                s = s.left(precision);
            piece.Add(s);
            break;
        }
        default:
            ThrowInvalidFormat(f);
        }
        // A width only pads and does not cut, so a longer item is written whole.
        const qsizetype pad = width > piece.size() ? width - piece.size() : 0;
        if (!left)
            out.AddRepeated(u' ', pad);
        out.Add(piece.view());
        if (left)
            out.AddRepeated(u' ', pad);
    }
    return out.ToString();
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

bool IsBlank(QChar c)
{
    // The no-break space does not count as a blank, so a number grouped with the Russian thousand
    // separator is not accepted back.
    return c == u' ' || c == u'\t';
}

// Delphi's Val: blanks, sign, "$" / "0x" hex or decimal, nothing after.
// Hex texts may fill all bits (wrapping to negative), decimal must fit.
template <typename T>
bool ParseInt(QStringView text, T& result)
{
    using U = std::make_unsigned_t<T>;
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        // The sign comes before the hex prefix, so "-$10" is -16 and "$-10" is invalid.
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Catches empty text, a lone sign and a bare prefix, which would otherwise pass as 0.
    if (i >= text.size())
        return false;
    U value = 0;
    // A negative decimal may be one larger in magnitude, which lets in -2147483648 for int. Hex
    // may use the full unsigned range, so "$FFFFFFFF" is -1 as an int.
    const U limit = hex ? std::numeric_limits<U>::max()
                        : (negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max()));
    const unsigned base = hex ? 16 : 10;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        unsigned d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        // Tests before multiplying, so value itself cannot overflow. For int the limit is
        // 2147483647: at 214748364 a 7 passes, as (limit - 7) / 10 is 214748364, while an 8 gives
        // 214748363 and fails.
        if (value > (limit - d) / base)
            return false;
        value = value * base + d;
    }
    // Negates in the unsigned type, so the smallest value is reached without signed overflow.
    // result is written only on success.
    result = negative ? T(U(0) - value) : T(value);
    return true;
}

[[noreturn]] void ThrowNotInteger(QStringView text)
{
    throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// Delphi's TextToFloat: blanks, sign, digits with the decimal separator,
// optional exponent, blanks; at least one mantissa digit.
bool ParseFloat(QStringView text, double& result, QChar decimalSeparator)
{
    // Collects the number in the form from_chars expects: no leading plus, and "." for the decimal
    // separator. Thousand separators are not accepted.
    char buf[128];
    int n = 0;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && IsBlank(text[i]))
        ++i;
    if (i < size && (text[i] == u'-' || text[i] == u'+')) {
        if (text[i] == u'-')
            buf[n++] = '-';
        ++i;
    }
    int digits = 0;
    auto addDigits = [&]() {
        while (i < size && text[i] >= u'0' && text[i] <= u'9') {
            // Leaves room for the point, the "e" and the exponent's sign, which are added without
            // a check. A text with too many digits to fit is rejected, not shortened.
            if (n >= int(sizeof buf) - 8)
                return false;
            buf[n++] = char(text[i].unicode());
            ++digits;
            ++i;
        }
        return true;
    };
    if (!addDigits())
        return false;
    if (i < size && text[i] == decimalSeparator) {
        buf[n++] = '.';
        ++i;
        if (!addDigits())
            return false;
    }
    // ",5" and "5," are both accepted, but a separator on its own is not.
    if (digits == 0)
        return false;
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        buf[n++] = 'e';
        ++i;
        if (i < size && (text[i] == u'-' || text[i] == u'+')) {
            buf[n++] = char(text[i].unicode());
            ++i;
        }
        // The counter is reused, so that "1e" and "1e+" fail for want of exponent digits.
        digits = 0;
        if (!addDigits() || digits == 0)
            return false;
    }
    while (i < size && IsBlank(text[i]))
        ++i;
    if (i != size)
        return false;
    const char* begin = buf[0] == '-' ? buf + 1 : buf;
    double v = 0;
    const auto res = std::from_chars(begin, buf + n, v);
    // The whole buffer has to be consumed, and a number too large for a double, such as "1e999",
    // is an error here and not infinity.
    if (res.ec != std::errc() || res.ptr != buf + n || std::isinf(v))
        return false;
    result = buf[0] == '-' ? -v : v;
    return true;
}

} // namespace

int StrToInt(QStringView text)
{
    int v = 0;
    // The type of v selects the limits: "2147483648" throws here but is accepted by StrToInt64.
    if (!ParseInt(text, v))
        ThrowNotInteger(text);
    return v;
}

int64_t StrToInt64(QStringView text)
{
    int64_t v = 0;
    if (!ParseInt(text, v))
        ThrowNotInteger(text);
    return v;
}

std::optional<int> TryStrToInt(QStringView text)
{
    int v = 0;
    if (!ParseInt(text, v))
        return std::nullopt;
    return v;
}

bool TryStrToInt(QStringView text, int& value)
{
    // On failure value keeps what it held before, so a caller may set a default in it first.
    return ParseInt(text, value);
}

std::optional<int64_t> TryStrToInt64(QStringView text)
{
    int64_t v = 0;
    if (!ParseInt(text, v))
        return std::nullopt;
    return v;
}

int StrToIntDef(QStringView text, int defaultValue)
{
    int v = 0;
    // Out-of-range text gets the default as well, just like text that is no number.
    return ParseInt(text, v) ? v : defaultValue;
}

double StrToFloat(QStringView text, const FormatSettings& settings)
{
    double v = 0;
    // Only the decimal separator of the settings counts, so "1.5" throws under the Russian ones,
    // which expect "1,5".
    if (!ParseFloat(text, v, settings.decimalSeparator))
        throw ConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

std::optional<double> TryStrToFloat(QStringView text, const FormatSettings& settings)
{
    double v = 0;
    if (!ParseFloat(text, v, settings.decimalSeparator))
        return std::nullopt;
    return v;
}

bool TryStrToFloat(QStringView text, double& value, const FormatSettings& settings)
{
    // As with the integer form, value is left untouched when the text is invalid.
    return ParseFloat(text, value, settings.decimalSeparator);
}

double StrToFloatDef(QStringView text, double defaultValue, const FormatSettings& settings)
{
    double v = 0;
    return ParseFloat(text, v, settings.decimalSeparator) ? v : defaultValue;
}

} // namespace vz
