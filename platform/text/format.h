#pragma once
// Number formatting and parsing shaped after the Delphi run-time library:
// FormatFloat pictures, Format with printf-like specifiers, FloatToStr, and
// strict StrToInt/StrToFloat. Separators come from a FormatSettings value:
// Russian for language 0, English for any other.
//
// Rounding, kept apart on purpose:
// - RoundHalfEven is the conversion of a float to an integer (Round): halves
//   go to the even neighbour, 2.5 -> 2, 3.5 -> 4.
// - Texts (FormatFloat, Format %f/%e/%g, FloatToStr) round the way the
//   Delphi formatter does: the value is first written with 18 significant
//   digits, then cut to the digits shown, a dropped 5 or more rounding away
//   from zero. So FormatFloat("0.#", 0.25) is "0.3", FormatFloat("0", 2.5)
//   is "3", while 0.15 (0.1499999999999999944...) gives "0.1".
#include <QAnyStringView>
#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vz {

// A text that is not a valid number, date or time, or a Format specifier
// that does not fit its argument. The message reads like Delphi's:
// "'abc' is not a valid integer value".
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Separators, date-time formats and names of one language.
struct FormatSettings {
    QChar decimalSeparator = u'.';
    QChar thousandSeparator = u',';
    QChar dateSeparator = u'/';
    QChar timeSeparator = u':';
    QString shortDateFormat;   // "dd.MM.yyyy"
    QString longDateFormat;
    QString shortTimeFormat;
    QString longTimeFormat;
    QString timeAmString;      // shown for the "ampm" token before noon
    QString timePmString;
    std::array<QString, 12> shortMonthNames;   // [0] = January
    std::array<QString, 12> longMonthNames;
    // Month names as they stand after a day number ("5 марта"); empty where
    // the language declines no month (the long names then serve).
    std::array<QString, 12> genitiveMonthNames;
    std::array<QString, 7> shortDayNames;      // [0] = Sunday
    std::array<QString, 7> longDayNames;
    // Two-digit years read as the nearest year in [this year - window,
    // this year - window + 99].
    int twoDigitYearCenturyWindow = 50;

    // Russian (language 0): comma decimal, "dd.MM.yyyy", "h:mm:ss".
    static const FormatSettings& Russian();
    // English (every other language): point decimal, "M/d/yyyy", "h:mm:ss AMPM".
    static const FormatSettings& English();
    static const FormatSettings& ForLanguage(int language);
};

// The process-wide settings ("the system's" separators and formats).
// Russian until SetFormatSettingsForLanguage says otherwise. Safe to read
// from any thread; the language is chosen at start-up.
const FormatSettings& CurrentFormatSettings();
void SetFormatSettingsForLanguage(int language);

// Float to integer, halves to even. NaN gives 0; values beyond the 64-bit
// range are clamped to it.
int64_t RoundHalfEven(double value);

QString IntToStr(int64_t value);

// 15 significant digits in general format: fixed-point when the value has at
// most 15 integer digits and is at least 0.00001, else "1.5E-7" / "1E20".
// NaN, infinities: "NAN", "INF", "-INF".
QString FloatToStr(double value, const FormatSettings& settings = CurrentFormatSettings());

// A Delphi picture: "0" digit or zero, "#" digit or nothing, the first "."
// the decimal separator, "," anywhere turns on thousand grouping,
// "E+"/"E-"/"e+"/"e-" scientific, text in quotes copied, ";" separates the
// positive, negative and zero sections. An empty picture acts as FloatToStr.
QString FormatFloat(QAnyStringView picture, double value,
                    const FormatSettings& settings = CurrentFormatSettings());
// FormatFloat(picture, raw / scale) of a value counted in steps of 1/scale:
// the same text, made straight from the integer when the picture is "0" or
// "0." and places that show every step (scale 1, 10, 100 or 1000), by
// FormatFloat otherwise.
QString FormatScaled(const char16_t* picture, int64_t raw, int scale,
                     const FormatSettings& settings = CurrentFormatSettings());

// An argument of Format: integers, floats, texts and single characters.
class FormatArg {
public:
    enum class Kind { Int, Float, String };

    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char>)
    FormatArg(T v)
        : kind_(Kind::Int), int_(int64_t(v)), wide_(sizeof(T) > 4),
          unsigned64_(std::is_unsigned_v<T> && sizeof(T) == 8)
    {
    }
    template <typename T>
        requires std::is_floating_point_v<T>
    FormatArg(T v) : kind_(Kind::Float), float_(double(v))
    {
    }
    FormatArg(QStringView s) : kind_(Kind::String), str_(s) {}
    FormatArg(const QString& s) : kind_(Kind::String), str_(s) {}
    FormatArg(QLatin1StringView s) : kind_(Kind::String), owned_(s), str_(owned_) {}
    FormatArg(const char* utf8) : kind_(Kind::String), owned_(QString::fromUtf8(utf8)), str_(owned_) {}
    FormatArg(const char16_t* s) : kind_(Kind::String), str_(s) {}
    FormatArg(char16_t c) : kind_(Kind::String), owned_(QChar(c)), str_(owned_) {}
    FormatArg(QChar c) : kind_(Kind::String), owned_(c), str_(owned_) {}
    FormatArg(char c) : kind_(Kind::String), owned_(QChar(uchar(c))), str_(owned_) {}
    FormatArg(const FormatArg& o)
        : kind_(o.kind_), int_(o.int_), float_(o.float_), wide_(o.wide_), unsigned64_(o.unsigned64_),
          owned_(o.owned_), str_(o.str_.data() == o.owned_.data() ? QStringView(owned_) : o.str_)
    {
    }
    FormatArg& operator=(const FormatArg&) = delete;

    Kind kind() const { return kind_; }
    int64_t intValue() const { return int_; }
    double floatValue() const { return float_; }
    QStringView stringValue() const { return str_; }
    // True for arguments of 64-bit types (%u and %x of a negative value
    // wrap at 64 rather than 32 bits).
    bool wide() const { return wide_; }
    bool unsigned64() const { return unsigned64_; }

private:
    Kind kind_;
    int64_t int_ = 0;
    double float_ = 0;
    bool wide_ = false;
    bool unsigned64_ = false;
    QString owned_;
    QStringView str_;
};

// Delphi Format: "%" [index ":"] ["-"] [width] ["." precision] type, with
// width and precision numbers or "*" (taken from the arguments), types
// d u x (integers; precision = least digits, zero-padded; hex in capitals),
// e f g (floats; %e "1.23450000000000E+003", %f precision default 2,
// %g shortest of 15 significant digits), s (precision = most characters)
// and "%%". There is no "0" flag: "%05d" pads with blanks, "%5.5d" with
// zeros. A specifier that does not fit its argument, or a missing argument,
// throws ConvertError.
QString FormatList(const FormatSettings& settings, QAnyStringView format,
                   std::initializer_list<FormatArg> args);

template <typename... A>
QString Format(QAnyStringView format, const A&... args)
{
    return FormatList(CurrentFormatSettings(), format, {FormatArg(args)...});
}

template <typename... A>
QString Format(const FormatSettings& settings, QAnyStringView format, const A&... args)
{
    return FormatList(settings, format, {FormatArg(args)...});
}

// Strict integer text: optional blanks before, a sign, decimal digits or
// hex after "$" / "0x"; nothing after. Out of range or anything else throws
// ConvertError "'text' is not a valid integer value".
int StrToInt(QStringView text);
int64_t StrToInt64(QStringView text);
std::optional<int> TryStrToInt(QStringView text);
bool TryStrToInt(QStringView text, int& value);
std::optional<int64_t> TryStrToInt64(QStringView text);
int StrToIntDef(QStringView text, int defaultValue);

// Strict float text: blanks around, a sign, digits with the settings'
// decimal separator (only that one), an optional exponent "E+12". Throws
// ConvertError "'text' is not a valid floating point value".
double StrToFloat(QStringView text, const FormatSettings& settings = CurrentFormatSettings());
std::optional<double> TryStrToFloat(QStringView text,
                                    const FormatSettings& settings = CurrentFormatSettings());
bool TryStrToFloat(QStringView text, double& value,
                   const FormatSettings& settings = CurrentFormatSettings());
double StrToFloatDef(QStringView text, double defaultValue,
                     const FormatSettings& settings = CurrentFormatSettings());

} // namespace vz
