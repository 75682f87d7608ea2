/*
 * Converts between calendar dates and times and a TDateTime, a double whose whole part counts days
 * from 1899-12-30 and whose fraction is the time of day, and writes and reads such values as text.
 * SplitValue takes a value apart, rounded to a whole millisecond, so that its date and time agree;
 * Join puts one together and keeps the sign rule before day 0. Formatting runs a pattern through a
 * DateTimeWriter built for one value; parsing moves a Scanner along the text and must reach its
 * end. The date parser asks Clock for the current year, so an installed clock source affects
 * parsing too.
 */
#include "platform/text/datetime.h"

#include <ctime>

#include "platform/text/cp1251.h"
#include "platform/text/text_p.h"

#include <charconv>
#include <cmath>

namespace vz {

using impl::Out;
using impl::Utf16Text;

namespace {

// Days between 1970-01-01 and 1899-12-30.
constexpr int64_t kUnixToDelphi = 25569;
constexpr int64_t kMSecsPerDayInt = 86400000;
// Far beyond any real date, yet small enough for a 64-bit millisecond count.
constexpr double kMaxDays = 1e11;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // January and February count as the end of the year before. The leap day then falls last, and
    // the month lengths from March on follow one formula.
    y -= m <= 2;
    // Rounds down for negative years too, so that the year within the 400-year era stays in
    // 0..399: year -1 gives era -1 and year 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day within the year that starts on 1 March. With March as month 0, (153 * month + 2) / 5 is
    // the number of days before a month: April gives 155 / 5 = 31.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days; 719468 moves the origin from 0000-03-01 to 1970-01-01. For
    // 1970-01-01 itself: era 4, year 369, day 306, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Undoes DaysFromCivil by the same March-based steps in reverse; a change to one must be mirrored
// in the other.
constexpr void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. The last one keeps the final
    // day of an era in year 399: for day 146096 it is 145999 / 365 = 399, where 146000 would give
    // 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

// Ties the constant to the calendar arithmetic at compile time, so neither can drift from the
// other.
static_assert(DaysFromCivil(1899, 12, 30) == -kUnixToDelphi);

// A TDateTime split into its day number and the millisecond of that day.
struct Split {
    // Carries the sign of the value; 0 for the part of a day on either side of day 0.
    int64_t day = 0;
    // Counts forward from midnight, 0..86399999, also for negative values.
    int msec = 0;
};

// Works on the absolute value, because the fraction of a negative value is still a time counted
// forward: -1.25 gives day -1 and 21600000 ms, that is 1899-12-29 06:00.
Split SplitValue(TDateTime value)
{
    Split s;
    const double a = std::fabs(value);
    // NaN, infinities and values far beyond year 9999 (a damaged record)
    // read as day 0 rather than overflow the millisecond count.
    if (!(a < kMaxDays))
        return s;
    // Rounds the whole value before splitting it, so a time within half a millisecond of midnight
    // carries into the day instead of giving 24:00. The limit on `a` keeps the product at 8.64e18
    // or less, inside 64 bits.
    const int64_t total = int64_t(std::nearbyint(a * kMSecsPerDay));
    const int64_t day = total / kMSecsPerDayInt;
    s.msec = int(total % kMSecsPerDayInt);
    s.day = value < 0 ? -day : day;
    return s;
}

// Joins a day number and a time of day by the sign rule: before 1899-12-30
// the time is subtracted.
TDateTime Join(double day, double time)
{
    // Day -1 at 06:00 gives -1 - 0.25 = -1.25, which SplitValue reads back as the same day and
    // time.
    return day < 0 ? day - time : day + time;
}

[[noreturn]] void ThrowDateEncode()
{
    throw ConvertError(QStringLiteral("Invalid argument to date encode"));
}

[[noreturn]] void ThrowTimeEncode()
{
    throw ConvertError(QStringLiteral("Invalid argument to time encode"));
}

// Null means the system clock. The pointer is not owned: a source has to live for as long as it is
// installed or a call to it may be running.
std::atomic<const ClockSource*> g_clock{nullptr};

} // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Gives 0 for a month outside 1..12, so no day number fits such a month.
int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Accepts years 1..9999 and leaves `result` untouched on failure. 1900-01-01 gives -25567 + 25569
// = 2.
bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    result = double(DaysFromCivil(year, month, day) + kUnixToDelphi);
    return true;
}

// Gives a fraction of a day in 0 up to but not including 1, and leaves `result` untouched on
// failure. 18:00 is 64800000 / 86400000 = 0.75; a second of 60 is refused.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0
        || msec > 999)
        return false;
    result = double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r = 0;
    if (!TryEncodeDate(year, month, day, r))
        ThrowDateEncode();
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime r = 0;
    if (!TryEncodeTime(hour, minute, second, msec, r))
        ThrowTimeEncode();
    return r;
}

// The parts cannot simply be added, as a date before day 0 needs its time subtracted. Throws
// ConvertError when either part is out of range.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return Join(EncodeDate(year, month, day), EncodeTime(hour, minute, second, msec));
}

// Not limited to years 1..9999 as encoding is: a value outside them gives the year the calendar
// arithmetic reaches.
void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    CivilFromDays(SplitValue(value).day - kUnixToDelphi, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec)
{
    int ms = SplitValue(value).msec;
    msec = ms % 1000;
    ms /= 1000;
    second = ms % 60;
    ms /= 60;
    minute = ms % 60;
    hour = ms / 60;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec)
{
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
}

// Not a plain truncation: a value that rounds up to midnight belongs to the next day here, as it
// does in DecodeDate.
TDateTime DateOf(TDateTime value)
{
    return double(SplitValue(value).day);
}

// Zero or positive even for a value before day 0: -1.25 gives 0.25.
TDateTime TimeOf(TDateTime value)
{
    return SplitValue(value).msec / kMSecsPerDay;
}

// Sunday is 1 and Saturday 7. Day 1, 1899-12-31, gives remainder 0 and so 1.
int DayOfWeek(TDateTime value)
{
    // 1899-12-30 (day 0) was a Saturday (7).
    const int64_t m = (SplitValue(value).day - 1) % 7;
    // The remainder of a negative number is negative in C++: day 0 gives -1, moved to 6, and so 7.
    return int(m < 0 ? m + 7 : m) + 1;
}

// Counts from 1: 1 January is 1 and 1 February is 32.
int DayOfTheYear(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return int(SplitValue(value).day - kUnixToDelphi - DaysFromCivil(y, 1, 1)) + 1;
}

int YearOf(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return y;
}

int MonthOf(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return m;
}

int DayOf(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return d;
}

int HourOf(TDateTime value)
{
    return SplitValue(value).msec / 3600000;
}

int MinuteOf(TDateTime value)
{
    return SplitValue(value).msec / 60000 % 60;
}

int SecondOf(TDateTime value)
{
    return SplitValue(value).msec / 1000 % 60;
}

int MilliSecondOf(TDateTime value)
{
    return SplitValue(value).msec % 1000;
}

int MinuteOfTheDay(TDateTime value)
{
    return SplitValue(value).msec / 60000;
}

// Keeps the time of day and cuts the day to the length of the new month: 2023-01-31 plus one month
// is 2023-02-28. Going back a month then gives the 28th, not the 31st.
TDateTime IncMonth(TDateTime value, int months)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    // Months counted from year 0, so that a step across a year's end needs no special case:
    // January 2024 less one is 24287, which is year 2023 and month 12.
    int64_t total = int64_t(y) * 12 + (m - 1) + months;
    // Rounds down below zero as well, which keeps the month in 1..12.
    int64_t ny = total >= 0 ? total / 12 : (total - 11) / 12;
    const int nm = int(total - ny * 12) + 1;
    const int nd = std::min(d, DaysInMonth(int(ny), nm));
    const double day = double(DaysFromCivil(ny, nm, nd) + kUnixToDelphi);
    return Join(day, TimeOf(value));
}

QDateTime ToQDateTime(TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// An invalid date-time gives 0, which cannot be told from midnight of 1899-12-30.
TDateTime FromQDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return 0;
    // A value in another time zone is turned to local time first, since a TDateTime carries no
    // zone.
    const QDateTime local = value.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    return Join(FromQDate(date), time.msecsSinceStartOfDay() / kMSecsPerDay);
}

QDate ToQDate(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

// Bypasses TryEncodeDate, so dates after year 9999 convert too; an invalid date gives 0.
TDateTime FromQDate(QDate value)
{
    if (!value.isValid())
        return 0;
    return double(DaysFromCivil(value.year(), value.month(), value.day()) + kUnixToDelphi);
}

// An installed source answers alone. The acquire load pairs with the exchange in Install, so the
// source is seen fully built on another thread.
TDateTime Clock::Now()
{
    if (const ClockSource* source = g_clock.load(std::memory_order_acquire))
        return source->Now();
    // The C library's reentrant local time reads the zone rules once, where
    // a local QDateTime looks at the zone file again on every call: the link
    // stamps every delivery with this.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (!localtime_r(&now.tv_sec, &local))
        return FromQDateTime(QDateTime::currentDateTime());
    // Cuts to whole milliseconds rather than rounding, so the count does not run ahead into the
    // next second.
    const int64_t ms = (int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000
                       + now.tv_nsec / 1000000;
    // The C library counts years from 1900 and months from 0, hence the two offsets.
    return Join(double(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + kUnixToDelphi),
                double(ms) / kMSecsPerDay);
}

// Returns the source installed before, so that a caller can put it back; null returns to the
// system clock.
const ClockSource* Clock::Install(const ClockSource* source)
{
    return g_clock.exchange(source, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// FormatDateTime

namespace {

// Writes one value by a pattern. The fields are split once in the constructor, and formats named
// inside the pattern write to the same output.
class DateTimeWriter {
public:
    DateTimeWriter(Out& out, TDateTime value, const FormatSettings& s) : out_(out), s_(s)
    {
        const Split split = SplitValue(value);
        CivilFromDays(split.day - kUnixToDelphi, year_, month_, day_);
        int ms = split.msec;
        msec_ = ms % 1000;
        ms /= 1000;
        sec_ = ms % 60;
        ms /= 60;
        min_ = ms % 60;
        hour_ = ms / 60;
        // Index into the day names, unlike DayOfWeek, which counts from 1. Day 0 gives (-1 + 7) %
        // 7 = 6, Saturday.
        dayOfWeek_ = int(((split.day - 1) % 7 + 7) % 7); // 0 = Sunday
    }

    // Walks the pattern one token at a time; each case moves `i` past what it uses. `level` is 0
    // for the caller's pattern and 1 for a format it names, which also ends the recursion when a
    // format names itself.
    void Append(QStringView f, int level)
    {
        if (level >= 2) // formats named inside formats go one level deep
            return;
        char16_t lastToken = u' ';
        for (qsizetype i = 0; i < f.size();) {
            const char16_t starter = f[i].unicode();
            char16_t token = starter;
            ++i;
            if (token >= u'a' && token <= u'z')
                token = char16_t(token - 32);
            if (token >= u'A' && token <= u'Z') {
                // An "m" right after an hour means minutes. Separators do not touch `lastToken`,
                // so in "hh:mm" the "mm" is minutes, while in "dd.mm" it is the month.
                if (token == u'M' && lastToken == u'H')
                    token = u'N';
                lastToken = token;
            }
            switch (token) {
            case u'Y': {
                const int count = Count(f, i, starter);
                // One or two letters give the last two digits of the year, three or more at least
                // four digits.
                if (count <= 2)
                    Number(year_ % 100, 2);
                else
                    Number(year_, 4);
                break;
            }
            case u'M': {
                const int count = Count(f, i, starter);
                if (count <= 2)
                    Number(month_, count);
                else if (count == 3)
                    out_.Add(s_.shortMonthNames[month_ - 1]);
                else if (dayBefore_ && !s_.genitiveMonthNames[month_ - 1].isEmpty())
                    out_.Add(s_.genitiveMonthNames[month_ - 1]);
                else
                    out_.Add(s_.longMonthNames[month_ - 1]);
                break;
            }
            case u'D': {
                const int count = Count(f, i, starter);
                // One or two letters write the day number, three and four the weekday's name, five
                // the short date format and six or more the long one. Only the number counts as a
                // day before a month name.
                if (count <= 2) {
                    Number(day_, count);
                    dayBefore_ = true;
                } else if (count == 3)
                    out_.Add(s_.shortDayNames[dayOfWeek_]);
                else if (count == 4)
                    out_.Add(s_.longDayNames[dayOfWeek_]);
                else if (count == 5)
                    Append(s_.shortDateFormat, level + 1);
                else
                    Append(s_.longDateFormat, level + 1);
                break;
            }
            case u'H': {
                const int count = std::min(Count(f, i, starter), 2);
                int h = hour_;
                // Called after Count has moved `i` past this hour, so the search does not stop at
                // the hour itself. Hour 0 becomes 12 and 15 becomes 3.
                if (TwelveHourAhead(f, i)) {
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                Number(h, count);
                break;
            }
            case u'N':
                Number(min_, std::min(Count(f, i, starter), 2));
                break;
            case u'S':
                Number(sec_, std::min(Count(f, i, starter), 2));
                break;
            case u'Z':
                // One letter writes no leading zeros, two or more pad to three digits: 7 ms is "7"
                // or "007".
                Number(msec_, Count(f, i, starter) == 1 ? 1 : 3);
                break;
            case u'T':
                Append(Count(f, i, starter) == 1 ? s_.shortTimeFormat : s_.longTimeFormat, level + 1);
                break;
            case u'C':
                // The length of the run has no meaning here, but the run must be passed, or each
                // further "c" would write the value again.
                Count(f, i, starter);
                Append(s_.shortDateFormat, level + 1);
                // At exact midnight only the date is written.
                if (hour_ != 0 || min_ != 0 || sec_ != 0 || msec_ != 0) {
                    out_.Add(u' ');
                    Append(s_.longTimeFormat, level + 1);
                }
                break;
            case u'A':
                AmPm(f, i, starter);
                break;
            case u'/':
                if (!s_.dateSeparator.isNull())
                    out_.Add(s_.dateSeparator);
                break;
            case u':':
                if (!s_.timeSeparator.isNull())
                    out_.Add(s_.timeSeparator);
                break;
            case u'"':
            case u'\'': {
                const qsizetype start = i;
                // Only the quote that opened the text closes it, so the other kind can stand
                // inside. Without a closing quote the rest of the pattern is literal.
                while (i < f.size() && f[i].unicode() != starter)
                    ++i;
                out_.Add(f.mid(start, i - start));
                if (i < f.size())
                    ++i;
                break;
            }
            default:
                // Writes the character as it stands in the pattern, not the upper-case `token`.
                out_.Add(starter);
                break;
            }
        }
    }

private:
    // Length of the run of `starter` that began just before i; moves i past it.
    static int Count(QStringView f, qsizetype& i, char16_t starter)
    {
        // Compares the exact character, so a change of case ends the run: "dD" is two tokens of
        // one letter each.
        int count = 1;
        while (i < f.size() && f[i].unicode() == starter) {
            ++i;
            ++count;
        }
        return count;
    }

    void Number(int value, int minDigits)
    {
        // The longest int, -2147483648, takes 11 characters. No terminator is written, so the
        // length comes from the returned pointer.
        char buf[12];
        const auto res = std::to_chars(buf, buf + sizeof buf, value);
        const int len = int(res.ptr - buf);
        out_.AddRepeated(u'0', minDigits > len ? minDigits - len : 0);
        out_.AddAscii(buf, len);
    }

    static bool StartsWithNoCase(QStringView f, qsizetype at, QLatin1StringView word)
    {
        return f.mid(at).startsWith(word, Qt::CaseInsensitive);
    }

    // An hour is on a 12-hour clock when an am/pm token follows before the
    // next hour (quoted text skipped).
    static bool TwelveHourAhead(QStringView f, qsizetype i)
    {
        bool quoted = false;
        char16_t quote = 0;
        for (; i < f.size(); ++i) {
            const char16_t c = f[i].unicode();
            if (quoted) {
                if (c == quote)
                    quoted = false;
                continue;
            }
            if (c == u'"' || c == u'\'') {
                quoted = true;
                quote = c;
            } else if (c == u'a' || c == u'A') {
                // The first unquoted "a" decides, whether or not it starts a marker.
                return StartsWithNoCase(f, i, QLatin1StringView("am/pm"))
                       || StartsWithNoCase(f, i, QLatin1StringView("a/p"))
                       || StartsWithNoCase(f, i, QLatin1StringView("ampm"));
            } else if (c == u'h' || c == u'H') {
                return false;
            }
        }
        return false;
    }

    // "am/pm" and "a/p" keep the case written in the pattern; "ampm" gives
    // the settings' texts; any other "a" is itself.
    void AmPm(QStringView f, qsizetype& i, char16_t starter)
    {
        // Append has already passed the starter, so the marker begins one character back.
        const qsizetype at = i - 1;
        const bool pm = hour_ >= 12;
        if (StartsWithNoCase(f, at, QLatin1StringView("am/pm"))) {
            // In "am/pm" the second half starts 3 characters on. Noon counts as pm, as `hour_`
            // stays on the 24-hour clock.
            out_.Add(f.mid(pm ? at + 3 : at, 2));
            i = at + 5;
        } else if (StartsWithNoCase(f, at, QLatin1StringView("a/p"))) {
            out_.Add(f[pm ? at + 2 : at]);
            i = at + 3;
        } else if (StartsWithNoCase(f, at, QLatin1StringView("ampm"))) {
            out_.Add(pm ? s_.timePmString : s_.timeAmString);
            i = at + 4;
        } else {
            out_.Add(starter);
        }
    }

    Out& out_;
    const FormatSettings& s_;
    int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0, dayOfWeek_ = 0;
    bool dayBefore_ = false; // a day number was written: a month name after it is declined
};

} // namespace

QString FormatDateTime(QAnyStringView pattern, TDateTime value, const FormatSettings& settings)
{
    Out out;
    const Utf16Text text(pattern);
    DateTimeWriter writer(out, value, settings);
    // An empty pattern means "c", the short date with the time unless it is midnight.
    writer.Append(text.view().isEmpty() ? QStringView(u"c") : text.view(), 0);
    return out.ToString();
}

QString DateToStr(TDateTime value, const FormatSettings& settings)
{
    return FormatDateTime(settings.shortDateFormat, value, settings);
}

QString TimeToStr(TDateTime value, const FormatSettings& settings)
{
    return FormatDateTime(settings.longTimeFormat, value, settings);
}

QString DateTimeToStr(TDateTime value, const FormatSettings& settings)
{
    return FormatDateTime(u"c", value, settings);
}

// ---------------------------------------------------------------------------
// Reading dates and times

namespace {

// Reads a date or a time from a moving position. Reading steps skip blanks first; after a failure
// the position may have moved, so another reading starts with a new Scanner.
class Scanner {
public:
    Scanner(QStringView text, const FormatSettings& s) : t_(text), s_(s) {}

    bool AtEnd() const { return pos_ >= t_.size(); }
    qsizetype pos() const { return pos_; }
    void SetPos(qsizetype p) { pos_ = p; }

    void Blanks()
    {
        while (pos_ < t_.size() && t_[pos_] == u' ')
            ++pos_;
    }

    // Up to the first value of 1000 or more, like the original reader.
    bool Number(int& value, int& length)
    {
        Blanks();
        qsizetype i = pos_;
        int n = 0;
        // "12345" is read as 1234 and leaves "5" for the next step. The limit also keeps `n` from
        // overflowing on a long run of digits.
        while (i < t_.size() && t_[i] >= u'0' && t_[i] <= u'9' && n < 1000) {
            n = n * 10 + (t_[i].unicode() - u'0');
            ++i;
        }
        if (i == pos_)
            return false;
        // Digits as typed, leading zeros included: Date tells the year "05" from "0005" by it.
        length = int(i - pos_);
        pos_ = i;
        value = n;
        return true;
    }

    bool Char(QChar c)
    {
        Blanks();
        if (pos_ < t_.size() && t_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool Word(QStringView word)
    {
        Blanks();
        // An empty word from the settings must not match, or it would be found in front of every
        // time.
        if (word.isEmpty() || t_.size() - pos_ < word.size())
            return false;
        if (!AnsiSameText(t_.mid(pos_, word.size()), word))
            return false;
        pos_ += word.size();
        return true;
    }

    bool Date(TDateTime& result)
    {
        enum Order { DMY, MDY, YMD };
        Order order = MDY;
        // The first of D, M or Y in the short date format sets the order of the numbers:
        // "dd.mm.yyyy" reads day first. With none of them the month comes first.
        for (QChar c : s_.shortDateFormat) {
            const char16_t u = AnsiUpperChar(c.unicode());
            if (u == u'D') {
                order = DMY;
                break;
            }
            if (u == u'M') {
                order = MDY;
                break;
            }
            if (u == u'Y') {
                order = YMD;
                break;
            }
        }
        int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
        if (!(Number(n1, l1) && Char(s_.dateSeparator) && Number(n2, l2)))
            return false;
        int y = 0, m = 0, d = 0;
        int yearLength = 4;
        if (Char(s_.dateSeparator)) {
            if (!Number(n3, l3))
                return false;
            switch (order) {
            case DMY: d = n1, m = n2, y = n3, yearLength = l3; break;
            case MDY: m = n1, d = n2, y = n3, yearLength = l3; break;
            case YMD: y = n1, m = n2, d = n3, yearLength = l1; break;
            }
            // A year of one or two digits goes into the 100 years from `base`. With a window of 50
            // in 2025, `base` is 1975: "80" becomes 1980, and "24" becomes 1924 and then 2024. A
            // window of 0 keeps the current century.
            if (yearLength <= 2) {
                const int window = s_.twoDigitYearCenturyWindow;
                const int base = YearOf(Clock::Now()) - window;
                y += base / 100 * 100;
                if (window > 0 && y < base)
                    y += 100;
            }
        } else {
            // Two numbers alone mean the current year; the year-first order then reads them as
            // month and day.
            y = YearOf(Clock::Now());
            if (order == DMY)
                d = n1, m = n2;
            else
                m = n1, d = n2;
        }
        Char(s_.dateSeparator); // a closing separator may follow
        Blanks();
        return TryEncodeDate(y, m, d, result);
    }

    // Takes the am/pm word before or after the numbers. An hour alone is enough: "14" is 14:00.
    bool Time(TDateTime& result)
    {
        int base = -1;
        if (Word(s_.timeAmString) || Word(u"AM"))
            base = 0;
        else if (Word(s_.timePmString) || Word(u"PM"))
            base = 12;
        int hour = 0, minute = 0, second = 0, msec = 0, len = 0;
        if (!Number(hour, len))
            return false;
        if (Char(s_.timeSeparator)) {
            if (!Number(minute, len))
                return false;
            if (Char(s_.timeSeparator)) {
                if (!Number(second, len))
                    return false;
                // The digits are a count of milliseconds, not a decimal fraction: 5 after the
                // separator is 5 ms. A separator without digits fails.
                if (Char(s_.decimalSeparator) && !Number(msec, len))
                    return false;
            }
        }
        if (base < 0) {
            if (Word(s_.timeAmString) || Word(u"AM"))
                base = 0;
            else if (Word(s_.timePmString) || Word(u"PM"))
                base = 12;
        }
        if (base >= 0) {
            // With am or pm the hour must be 1..12. 12 becomes 0 before `base` is added, so 12 AM
            // is 0, 12 PM is 12 and 3 PM is 15.
            if (hour == 0 || hour > 12)
                return false;
            if (hour == 12)
                hour = 0;
            hour += base;
        }
        // Passes trailing blanks, so that the callers' AtEnd test accepts them.
        Blanks();
        return TryEncodeTime(hour, minute, second, msec, result);
    }

private:
    QStringView t_;
    const FormatSettings& s_;
    qsizetype pos_ = 0;
};

} // namespace

std::optional<TDateTime> TryStrToDate(QStringView text, const FormatSettings& settings)
{
    Scanner sc(text, settings);
    TDateTime r = 0;
    if (!sc.Date(r) || !sc.AtEnd())
        return std::nullopt;
    return r;
}

std::optional<TDateTime> TryStrToTime(QStringView text, const FormatSettings& settings)
{
    Scanner sc(text, settings);
    TDateTime r = 0;
    if (!sc.Time(r) || !sc.AtEnd())
        return std::nullopt;
    return r;
}

// Tries a date, optionally followed by a time, then the whole text again as a time. Join applies
// the sign rule, so a date before day 0 takes its time correctly.
std::optional<TDateTime> TryStrToDateTime(QStringView text, const FormatSettings& settings)
{
    Scanner sc(text, settings);
    TDateTime date = 0;
    TDateTime time = 0;
    if (sc.Date(date) && (sc.AtEnd() || (sc.Time(time) && sc.AtEnd())))
        return Join(date, time);
    // A time alone is a time on day 0.
    return TryStrToTime(text, settings);
}

// Throws ConvertError with the text in the message, where TryStrToDate returns std::nullopt.
TDateTime StrToDate(QStringView text, const FormatSettings& settings)
{
    if (auto r = TryStrToDate(text, settings))
        return *r;
    throw ConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
}

TDateTime StrToTime(QStringView text, const FormatSettings& settings)
{
    if (auto r = TryStrToTime(text, settings))
        return *r;
    throw ConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
}

TDateTime StrToDateTime(QStringView text, const FormatSettings& settings)
{
    if (auto r = TryStrToDateTime(text, settings))
        return *r;
    throw ConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
}

} // namespace vz
