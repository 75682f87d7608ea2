/*
 * Pins date and time values held as a double: the whole part counts days from 30.12.1899 and the
 * fraction is the time of day. The first groups check encoding and decoding against known numbers;
 * later groups build their expected values with those same calls, so a fault there also shows up
 * further down. Formatting is checked in Russian and English side by side, then parsing, and
 * finally that written texts read back. Parsing runs under a fixed clock because a short date
 * takes its missing year or century from the current one.
 */
#include "platform/text/datetime.h"

#include <gtest/gtest.h>

#include <ctime>

#include <cmath>

namespace {

using namespace vz;

// Rows below store &Ru() as a pointer, so this has to go on returning a reference; a result by
// value would not compile there.
const FormatSettings& Ru()
{
    return FormatSettings::Russian();
}
const FormatSettings& En()
{
    return FormatSettings::English();
}

// Rows may leave out trailing members: {2024, 3, 5} has zero hours, minutes, seconds and
// milliseconds by aggregate initialization. The defaulted comparison covers the seven fields
// together.
struct Parts {
    int y, mo, d, h, mi, s, ms;
    friend bool operator==(const Parts&, const Parts&) = default;
};

// Gathers the seven output parameters of DecodeDateTime into one value, so that a test can compare
// a whole moment in a single expectation.
Parts Decode(TDateTime v)
{
    Parts p{};
    DecodeDateTime(v, p.y, p.mo, p.d, p.h, p.mi, p.s, p.ms);
    return p;
}

// GoogleTest prints mismatched Parts through this operator. It is found by argument-dependent
// lookup, so it must stay in the same namespace as Parts.
std::ostream& operator<<(std::ostream& os, const Parts& p)
{
    return os << p.y << '-' << p.mo << '-' << p.d << ' ' << p.h << ':' << p.mi << ':' << p.s << '.' << p.ms;
}

TEST(TextTDateTimeEncode, KnownDays)
{
    struct Case {
        int y, m, d;
        double expected;
    };
    // Day 0 is 30.12.1899 and earlier dates are negative. 1 March 1900 is 61: 1 January is day 2,
    // plus 31 days of January and 28 of February, as 1900 is no leap year. The rows for 1.1.1 and
    // 31.12.9999 are the ends of the accepted range.
    const Case cases[] = {
        {1899, 12, 30, 0},      {1899, 12, 31, 1},       {1899, 12, 29, -1},   {1900, 1, 1, 2},
        {1900, 3, 1, 61},       {2000, 1, 1, 36526},     {2024, 2, 29, 45351}, {1, 1, 1, -693593},
        {9999, 12, 31, 2958465}, {1600, 3, 1, -109511},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.expected) << c.y << '-' << c.m << '-' << c.d;
        int y, m, d;
        DecodeDate(c.expected, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
}

TEST(TextTDateTimeEncode, EveryDayRoundTrips)
{
    // Walks the range in steps of a week, about 522,000 dates, so the days met shift through
    // months and leap years. The step does not land on the last day, 2958465; KnownDays covers
    // that one.
    for (int day = -693593; day <= 2958465; day += 7) {
        int y, m, d;
        DecodeDate(day, y, m, d);
        // ASSERT stops at the first wrong date; a fault in the calendar arithmetic would otherwise
        // report a great many.
        ASSERT_EQ(EncodeDate(y, m, d), day) << y << '-' << m << '-' << d;
    }
}

TEST(TextTDateTimeEncode, InvalidPartsAreRefused)
{
    struct Case {
        int y, m, d;
    };
    const Case dates[] = {{2023, 2, 29}, {2024, 2, 30}, {1900, 2, 29}, {0, 1, 1},     {10000, 1, 1},
                          {2020, 13, 1}, {2020, 0, 1},  {2020, 1, 0},  {2020, 4, 31}, {-5, 1, 1}};
    for (const Case& c : dates) {
        // 123 marks the output beforehand: a refused date must leave the caller's variable as it
        // was.
        TDateTime r = 123;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, r)) << c.y << '-' << c.m << '-' << c.d;
        EXPECT_EQ(r, 123);
        EXPECT_THROW(EncodeDate(c.y, c.m, c.d), ConvertError);
    }
    // Four rows put one field just past its largest value, so 24:00 is no time of day; the last
    // has a negative hour.
    const int times[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& t : times) {
        TDateTime r = 0;
        EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], r));
        EXPECT_THROW(EncodeTime(t[0], t[1], t[2], t[3]), ConvertError);
    }
    // Only the message is checked here. The loop above already demands that 2023-02-29 throws, so
    // this block needs no failure for a missing exception.
    try {
        EncodeDate(2023, 2, 29);
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), u"Invalid argument to date encode");
    }
    // Halves and quarters of a day are exact in binary, which allows comparison without a
    // tolerance.
    EXPECT_EQ(EncodeTime(12, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0);
}

TEST(TextTDateTimeDecode, NegativeAndFractionalValues)
{
    struct Case {
        double value;
        Parts expected;
    };
    // The fraction counts forward from midnight whatever the sign. -1.25 is therefore day -1,
    // 29.12.1899, at 6:00, and not a point one and a quarter days before day 0. It follows that
    // 0.25 and -0.25 are the same moment. Rounding works on the number itself: -1.9999999999
    // becomes -2, which is 28.12.1899 at midnight.
    const Case cases[] = {
        {0, {1899, 12, 30, 0, 0, 0, 0}},
        {0.25, {1899, 12, 30, 6, 0, 0, 0}},
        {-0.25, {1899, 12, 30, 6, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {-1.75, {1899, 12, 29, 18, 0, 0, 0}},
        {1.5, {1899, 12, 31, 12, 0, 0, 0}},
        {-693593.5, {1, 1, 1, 12, 0, 0, 0}},
        {45351.0 + 450.0 / 1440, {2024, 2, 29, 7, 30, 0, 0}},
        {36526 + (((13 * 60 + 5) * 60 + 9) * 1000 + 45) / kMSecsPerDay, {2000, 1, 1, 13, 5, 9, 45}},
        // Within half a millisecond of midnight: carried into the next day.
        {36526.9999999999, {2000, 1, 2, 0, 0, 0, 0}},
        {-1.9999999999, {1899, 12, 28, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.value), c.expected) << c.value;
}

TEST(TextTDateTimeDecode, DamagedValuesDecodeAsDayZero)
{
    // NaN, infinities and values far outside the calendar must give day 0 instead of overflowing.
    // Even 2e11 days is about 1.7e19 milliseconds, more than a signed 64-bit count can hold.
    const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 2e11};
    for (double v : values) {
        EXPECT_EQ(Decode(v), (Parts{1899, 12, 30, 0, 0, 0, 0})) << v;
        // The time of such a value is zero too, so the "c" pattern writes the date alone.
        EXPECT_EQ(FormatDateTime("c", v, FormatSettings::Russian()), u"30.12.1899") << v;
        EXPECT_EQ(DayOfWeek(v), 7);
    }
}

TEST(TextTDateTimeDecode, DateTimesRoundTrip)
{
    // Compared to the millisecond. 23:59:59.999 on a negative day (1850) and on the last day of
    // the range shows that rounding does not carry the last millisecond into another day.
    const Parts parts[] = {
        {1899, 12, 30, 0, 0, 0, 1},   {1899, 12, 29, 6, 0, 0, 0}, {1850, 7, 4, 23, 59, 59, 999},
        {2024, 2, 29, 12, 30, 15, 250}, {9999, 12, 31, 23, 59, 59, 999}, {1, 1, 1, 0, 0, 0, 0},
    };
    for (const Parts& p : parts) {
        const TDateTime v = EncodeDateTime(p.y, p.mo, p.d, p.h, p.mi, p.s, p.ms);
        EXPECT_EQ(Decode(v), p);
    }
    // Before day 0 the time is subtracted to keep the sign of the day: 29.12.1899 6:00 is -1 -
    // 0.25, while 31.12.1899 6:00 is 1 + 0.25.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_EQ(EncodeDateTime(1899, 12, 31, 6, 0, 0), 1.25);
}

TEST(TextTDateTimeParts, DateOfTimeOfAndFields)
{
    EXPECT_EQ(DateOf(45000.75), 45000);
    EXPECT_EQ(TimeOf(45000.75), 0.75);
    // The date part keeps its sign and the time part is never negative, so -1.25 splits into -1
    // and 0.25. Adding the two does not give the value back.
    EXPECT_EQ(DateOf(-1.25), -1);
    EXPECT_EQ(TimeOf(-1.25), 0.25);
    // A value within rounding distance of midnight moves to the next day in both calls. If only
    // one of them rounded, the result would be off by a whole day.
    EXPECT_EQ(DateOf(45000.9999999999), 45001);
    EXPECT_EQ(TimeOf(45000.9999999999), 0);

    const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    EXPECT_EQ(YearOf(v), 2024);
    EXPECT_EQ(MonthOf(v), 3);
    EXPECT_EQ(DayOf(v), 5);
    EXPECT_EQ(HourOf(v), 14);
    EXPECT_EQ(MinuteOf(v), 7);
    EXPECT_EQ(SecondOf(v), 9);
    EXPECT_EQ(MilliSecondOf(v), 45);
    EXPECT_EQ(MinuteOfTheDay(v), 14 * 60 + 7);

    struct Week {
        TDateTime value;
        int expected;
    };
    // Sunday is 1 and Saturday is 7; day 0 was a Saturday. Counting has to wrap correctly below
    // zero: day -1 is Friday, 6, and day -7 is Saturday again. A time of day must not shift the
    // result, so -1.5 still belongs to day -1.
    const Week weeks[] = {
        {0, 7}, {1, 1}, {-1, 6}, {-7, 7}, {-1.5, 6}, {EncodeDate(2024, 1, 1), 2}, {EncodeDate(2000, 1, 1), 7},
        {EncodeDate(2024, 3, 5) + 0.99, 3},
    };
    for (const Week& w : weeks)
        EXPECT_EQ(DayOfWeek(w.value), w.expected) << w.value;

    EXPECT_EQ(DayOfTheYear(EncodeDate(2024, 1, 1)), 1);
    EXPECT_EQ(DayOfTheYear(EncodeDate(2024, 12, 31)), 366);
    // 31 days of January, 28 of February and 1 of March make 60.
    EXPECT_EQ(DayOfTheYear(EncodeDate(2023, 3, 1)), 60);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    // A month outside 1 to 12 yields 0 days and no exception.
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(TextTDateTimeParts, IncMonthClampsTheDay)
{
    struct Case {
        Parts from;
        int months;
        Parts expected;
    };
    // A day missing from the target month becomes its last day: 31 January plus one month is 29
    // February in 2024 and 28 February in 2023. The last row crosses day 0, where plain addition
    // fails: 1.1.1900 6:00 is 2.25, and 2.25 - 31 is -28.75, which reads as 18:00. The right value
    // is -29.25, so date and time have to be handled apart.
    const Case cases[] = {
        {{2024, 1, 31, 10, 0, 0, 0}, 1, {2024, 2, 29, 10, 0, 0, 0}},
        {{2023, 1, 31, 0, 0, 0, 0}, 1, {2023, 2, 28, 0, 0, 0, 0}},
        {{2024, 3, 31, 0, 0, 0, 0}, -1, {2024, 2, 29, 0, 0, 0, 0}},
        {{2024, 12, 15, 8, 30, 0, 0}, 1, {2025, 1, 15, 8, 30, 0, 0}},
        {{2024, 1, 15, 0, 0, 0, 0}, -13, {2022, 12, 15, 0, 0, 0, 0}},
        {{2024, 5, 31, 0, 0, 0, 0}, 0, {2024, 5, 31, 0, 0, 0, 0}},
        {{1900, 1, 1, 6, 0, 0, 0}, -1, {1899, 12, 1, 6, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Parts& f = c.from;
        const TDateTime v = EncodeDateTime(f.y, f.mo, f.d, f.h, f.mi, f.s, f.ms);
        EXPECT_EQ(Decode(IncMonth(v, c.months)), c.expected) << f << " + " << c.months;
    }
}

TEST(TextTDateTimeQt, LocalTimeBothWays)
{
    const TDateTime v = EncodeDateTime(2024, 6, 15, 12, 30, 15, 250);
    const QDateTime q = ToQDateTime(v);
    EXPECT_EQ(q.date(), QDate(2024, 6, 15));
    EXPECT_EQ(q.time(), QTime(12, 30, 15, 250));
    EXPECT_EQ(q.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(FromQDateTime(q), v);

    // A UTC time is converted to local time before its fields are taken. Comparing with
    // toLocalTime() keeps the test independent of the machine's zone.
    const QDateTime utc = QDateTime(QDate(2024, 6, 15), QTime(3, 0), Qt::UTC);
    EXPECT_EQ(FromQDateTime(utc), FromQDateTime(utc.toLocalTime()));
    // An invalid QDateTime gives 0, which cannot be told from a real 30.12.1899 midnight; callers
    // who care must check beforehand.
    EXPECT_EQ(FromQDateTime(QDateTime()), 0);

    EXPECT_EQ(ToQDate(45351.7), QDate(2024, 2, 29));
    EXPECT_EQ(FromQDate(QDate(2024, 2, 29)), 45351);
    EXPECT_EQ(FromQDate(QDate()), 0);
    EXPECT_EQ(FromQDateTime(ToQDateTime(-1.25)), -1.25);
}

TEST(TextClock, FixedClockForOneScope)
{
    // The scope refers to this object and does not copy it: Advance and Set below show through
    // Clock at once. The fixed clock must therefore outlive its ScopedClock.
    FixedClock fixed(EncodeDateTime(2024, 6, 15, 10, 0, 0));
    {
        ScopedClock scope(fixed);
        EXPECT_EQ(Clock::Now(), EncodeDateTime(2024, 6, 15, 10, 0, 0));
        EXPECT_EQ(Clock::Date(), EncodeDate(2024, 6, 15));
        EXPECT_EQ(Clock::Time(), EncodeTime(10, 0, 0));
        // One and a half days after 15 June 10:00 is 16 June 22:00.
        fixed.Advance(1.5);
        EXPECT_EQ(Clock::Now(), EncodeDateTime(2024, 6, 16, 22, 0, 0));
        fixed.Set(7);
        EXPECT_EQ(Clock::Now(), 7);
    }
    // The system clock again: local time, between two readings taken around
    // it, in this machine's zone and in zones away from UTC.
    const QByteArray zone = qgetenv("TZ");
    // qgetenv returns an empty array both for an unset variable and for an empty one. The flag
    // keeps them apart, so that the end of the test can restore the right state.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // The empty entry leaves the machine's zone alone, so it has to come first; later passes have
    // already changed TZ. POSIX zone strings count westward, so "UTC-3" lies three hours east of
    // UTC.
    for (const char* tz : {"", "UTC-3", "EST5EDT", "NZST-12"}) {
        if (*tz)
            qputenv("TZ", tz);
        // Makes the C library read TZ again; without it a conversion could still use the previous
        // zone.
        tzset();
        // The clock moves on during the test, so its reading is held between two others instead of
        // being compared for equality.
        const TDateTime before = FromQDateTime(QDateTime::currentDateTime());
        const TDateTime now = Clock::Now();
        const TDateTime after = FromQDateTime(QDateTime::currentDateTime());
        EXPECT_LE(before, now) << tz;
        EXPECT_LE(now, after) << tz;
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    // Needed after the restore as well, or later tests in this process could run with the last
    // zone of the loop.
    tzset();
}

struct PatternCase {
    const char* pattern;
    const char16_t* ru;
    const char16_t* en;
};

// Formats one value under both languages, so a row shows which parts of a pattern depend on the
// settings and which do not.
void CheckPatterns(TDateTime value, std::initializer_list<PatternCase> cases)
{
    for (const PatternCase& c : cases) {
        EXPECT_EQ(FormatDateTime(c.pattern, value, Ru()), QStringView(c.ru)) << c.pattern;
        EXPECT_EQ(FormatDateTime(c.pattern, value, En()), QStringView(c.en)) << c.pattern;
    }
}

// Tuesday 5 March 2024, 14:07:09.045.
const TDateTime kSample = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);

TEST(TextFormatDateTime, EachToken)
{
    // "/" and ":" stand for the separators of the settings, so "dd/mm/yy" gives dots in Russian.
    // The patterns t, tt, ddddd, dddddd and c expand to formats from the settings, which is why
    // English shows a 12-hour time there but 14 for a plain "h". An empty pattern works like "c".
    CheckPatterns(kSample, {
        {"d", u"5", u"5"},
        {"dd", u"05", u"05"},
        {"ddd", u"Вт", u"Tue"},
        {"dddd", u"вторник", u"Tuesday"},
        {"ddddd", u"05.03.2024", u"3/5/2024"},
        {"dddddd", u"5 марта 2024 г.", u"Tuesday, March 5, 2024"},
        {"m", u"3", u"3"},
        {"mm", u"03", u"03"},
        {"MM", u"03", u"03"},
        {"mmm", u"мар", u"Mar"},
        {"mmmm", u"Март", u"March"},
        {"yy", u"24", u"24"},
        {"yyyy", u"2024", u"2024"},
        {"h", u"14", u"14"},
        {"hh", u"14", u"14"},
        {"n", u"7", u"7"},
        {"nn", u"07", u"07"},
        {"s", u"9", u"9"},
        {"ss", u"09", u"09"},
        {"z", u"45", u"45"},
        {"zzz", u"045", u"045"},
        {"t", u"14:07", u"2:07 PM"},
        {"tt", u"14:07:09", u"2:07:09 PM"},
        {"c", u"05.03.2024 14:07:09", u"3/5/2024 2:07:09 PM"},
        {"", u"05.03.2024 14:07:09", u"3/5/2024 2:07:09 PM"},
        {"dd/mm/yy", u"05.03.24", u"05/03/24"},
        {"hh:nn", u"14:07", u"14:07"},
    });
}

TEST(TextFormatDateTime, MonthAfterHourIsMinutes)
{
    // m or mm means minutes when the last field before it was the hour. Separators and quoted text
    // in between do not break the link, so "hh'x'mm" gives 14x07. Another field does: in "hhdmm"
    // the day intervenes and mm is the month, giving 14, 5, 03. The same holds after seconds or
    // nn, and for an m that stands before the hour.
    CheckPatterns(kSample, {
        {"hh:mm", u"14:07", u"14:07"},
        {"h:mm", u"14:07", u"14:07"},
        {"hh.mm", u"14.07", u"14.07"},
        {"hh mm", u"14 07", u"14 07"},
        {"hhmm", u"1407", u"1407"},
        {"hh'x'mm", u"14x07", u"14x07"},
        {"hh:mmm", u"14:07", u"14:07"},
        {"mm:hh", u"03:14", u"03:14"},
        {"hhdmm", u"14503", u"14503"},
        {"hh:ss:mm", u"14:09:03", u"14:09:03"},
        {"hh:nn mm", u"14:07 03", u"14:07 03"},
        {"dd.MM.yy", u"05.03.24", u"05.03.24"},
        {"yyyy-mm-dd", u"2024-03-05", u"2024-03-05"},
        {"dd/mm-hh:nn", u"05.03-14:07", u"05/03-14:07"},
        {"dd.mm hh:nn", u"05.03 14:07", u"05.03 14:07"},
    });
}

TEST(TextFormatDateTime, LiteralsNamesAndClock)
{
    // Quoted text is copied as it is, and an unclosed quote runs to the end. A Russian month name
    // takes the genitive after a day, as in "05 марта", and the nominative before one, "Март 05".
    // am/pm and a/p switch the hour to 12-hour form in the case written; ampm uses the settings'
    // own texts, which are empty in Russian. Letters without a meaning pass through.
    CheckPatterns(kSample, {
        {"\"hh\" hh", u"hh 14", u"hh 14"},
        {"'mm' mm", u"mm 03", u"mm 03"},
        {"'abc", u"abc", u"abc"},
        {"<dd mmmm> ", u"<05 марта> ", u"<05 March> "},
        {"mmmm dd", u"Март 05", u"March 05"},
        {"dd mmmm yyyyг. в hh:nn = ", u"05 марта 2024г. в 14:07 = ", u"05 March 2024г. в 14:07 = "},
        {"d mmm yy h:nn=", u"5 мар 24 14:07=", u"5 Mar 24 14:07="},
        {"h am/pm", u"2 pm", u"2 pm"},
        {"h AM/PM", u"2 PM", u"2 PM"},
        {"h a/p", u"2 p", u"2 p"},
        {"hh ampm", u"02 ", u"02 PM"},
        {"hh:nn", u"14:07", u"14:07"},
        {"x", u"x", u"x"},
        {"y", u"24", u"24"},
        {"yyy", u"2024", u"2024"},
        {"ab", u"ab", u"ab"},
    });
    // The hour after midnight is 12 on a 12-hour clock. Since the time is not zero, "c" writes it
    // out, with day 0 as the date.
    CheckPatterns(EncodeTime(0, 5, 0), {
        {"h:nn am/pm", u"12:05 am", u"12:05 am"},
        {"c", u"30.12.1899 0:05:00", u"12/30/1899 12:05:00 AM"},
    });
    // At exactly midnight "c" leaves the time out.
    CheckPatterns(EncodeDate(2024, 3, 5), {
        {"c", u"05.03.2024", u"3/5/2024"},
    });
    CheckPatterns(-1.25, {
        {"yyyy-mm-dd hh:nn", u"1899-12-29 06:00", u"1899-12-29 06:00"},
    });

    // Works on a copy, so the shared Russian settings stay as they are for other tests.
    FormatSettings dots = Ru();
    dots.timeSeparator = u'.';
    dots.dateSeparator = u'-';
    EXPECT_EQ(FormatDateTime("dd/mm hh:nn", kSample, dots), u"05-03 14.07");
}

TEST(TextFormatDateTime, SystemTexts)
{
    EXPECT_EQ(DateToStr(kSample, Ru()), u"05.03.2024");
    EXPECT_EQ(TimeToStr(kSample, Ru()), u"14:07:09");
    EXPECT_EQ(DateTimeToStr(kSample, Ru()), u"05.03.2024 14:07:09");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5), Ru()), u"05.03.2024");
    EXPECT_EQ(DateToStr(kSample, En()), u"3/5/2024");
    EXPECT_EQ(TimeToStr(kSample, En()), u"2:07:09 PM");
}

class TextStrToDateTest : public ::testing::Test {
protected:
    // Must be declared before scope_: members are built in this order and destroyed in reverse, so
    // the scope ends while the clock it refers to still exists. The year 2024 is what dates
    // without a year receive.
    FixedClock clock_{EncodeDateTime(2024, 6, 15, 10, 0, 0)};
    ScopedClock scope_{clock_};
};

TEST_F(TextStrToDateTest, DatesByTheShortDateFormat)
{
    struct Case {
        const char16_t* text;
        const FormatSettings* settings;
        Parts expected;
    };
    // The order of day and month follows the short date format, so "3/5/2024" is 5 March in
    // English. Two-digit years fall in a window that starts 50 years before the clock's year: with
    // 2024 it starts at 1974, so 74 is 1974 and 73 is 2073. One separator after a full date is
    // accepted.
    const Case cases[] = {
        {u"05.03.2024", &Ru(), {2024, 3, 5}},
        {u"5.3.2024", &Ru(), {2024, 3, 5}},
        {u" 5 . 3 . 2024 ", &Ru(), {2024, 3, 5}},
        {u"05.03.2024.", &Ru(), {2024, 3, 5}},
        {u"05.03", &Ru(), {2024, 3, 5}},
        {u"15.06", &Ru(), {2024, 6, 15}},
        {u"05.03.24", &Ru(), {2024, 3, 5}},
        {u"05.03.73", &Ru(), {2073, 3, 5}},
        {u"05.03.74", &Ru(), {1974, 3, 5}},
        {u"05.03.99", &Ru(), {1999, 3, 5}},
        {u"05.03.00", &Ru(), {2000, 3, 5}},
        {u"29.02.2024", &Ru(), {2024, 2, 29}},
        {u"3/5/2024", &En(), {2024, 3, 5}},
        {u"3/5", &En(), {2024, 3, 5}},
    };
    for (const Case& c : cases) {
        const Parts& p = c.expected;
        EXPECT_EQ(StrToDate(c.text, *c.settings), EncodeDate(p.y, p.mo, p.d))
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST_F(TextStrToDateTest, BadDatesThrow)
{
    struct Case {
        const char16_t* text;
        const FormatSettings* settings;
    };
    // A trailing separator is refused after day and month alone, though it is allowed after a
    // year. The other language's separator, a five-digit year and a time after the date are errors
    // too.
    const Case cases[] = {
        {u"", &Ru()},          {u"abc", &Ru()},         {u"31.02.2024", &Ru()}, {u"05.03.2024x", &Ru()},
        {u"05", &Ru()},        {u"05.", &Ru()},         {u"3/5/2024", &Ru()},   {u"05.03.2024 12:00", &Ru()},
        {u"05.13.2024", &Ru()}, {u"00.01.2024", &Ru()}, {u"05.03.20245", &Ru()}, {u"5.3.2024", &En()},
        {u".03.2024", &Ru()},    {u"05.03.", &Ru()},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(StrToDate(c.text, *c.settings), ConvertError) << QString::fromUtf16(c.text).toStdString();
        EXPECT_FALSE(TryStrToDate(c.text, *c.settings).has_value());
    }
    try {
        StrToDate(u"abc", Ru());
        // Without this a call that did not throw would pass unnoticed, as the only check sits in
        // the catch block.
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), u"'abc' is not a valid date");
    }
}

TEST_F(TextStrToDateTest, Times)
{
    struct Case {
        const char16_t* text;
        const FormatSettings* settings;
        int h, n, s, ms;
    };
    // Milliseconds follow the decimal separator of the settings, a comma in Russian. An AM or PM
    // mark may stand before or after the time and is understood under Russian settings too. 12 AM
    // is hour 0 and 12 PM is hour 12; other PM hours gain 12, so 5:00 PM is 17:00.
    const Case cases[] = {
        {u"7:30", &Ru(), 7, 30, 0, 0},         {u"07:30:15", &Ru(), 7, 30, 15, 0},
        {u"7", &Ru(), 7, 0, 0, 0},             {u"1:35", &Ru(), 1, 35, 0, 0},
        {u" 23 : 59 ", &Ru(), 23, 59, 0, 0},   {u"12:30:15,250", &Ru(), 12, 30, 15, 250},
        {u"12:30:15.250", &En(), 12, 30, 15, 250}, {u"2:30 PM", &En(), 14, 30, 0, 0},
        {u"2:30 pm", &En(), 14, 30, 0, 0},     {u"12:00 AM", &En(), 0, 0, 0, 0},
        {u"12:00 PM", &En(), 12, 0, 0, 0},     {u"AM 5:00", &En(), 5, 0, 0, 0},
        {u"5:00 PM", &Ru(), 17, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrToTime(c.text, *c.settings), EncodeTime(c.h, c.n, c.s, c.ms))
            << QString::fromUtf16(c.text).toStdString();
    }
    // With an AM or PM mark the hour must lie in 1 to 12, so both "13:00 PM" and "0:00 AM" fail.
    const char16_t* bad[] = {u"24:00", u"7:60", u"13:00 PM", u"0:00 AM", u"7:", u"7:30x", u"", u":30",
                             u"7:30:", u"7:30:15,", u"7.30"};
    for (const char16_t* text : bad) {
        EXPECT_THROW(StrToTime(text, Ru()), ConvertError) << QString::fromUtf16(text).toStdString();
        EXPECT_FALSE(TryStrToTime(text, Ru()).has_value());
    }
    try {
        StrToTime(u"25:00", Ru());
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), u"'25:00' is not a valid time");
    }
}

TEST_F(TextStrToDateTest, DateAndTime)
{
    EXPECT_EQ(StrToDateTime(u"05.03.2024 14:07:09", Ru()), EncodeDateTime(2024, 3, 5, 14, 7, 9));
    EXPECT_EQ(StrToDateTime(u"05.03.2024", Ru()), EncodeDate(2024, 3, 5));
    // A time without a date lands on day 0, so the result is just the fraction.
    EXPECT_EQ(StrToDateTime(u"14:07", Ru()), EncodeTime(14, 7, 0));
    EXPECT_EQ(StrToDateTime(u"3/5/2024 2:07:09 PM", En()), EncodeDateTime(2024, 3, 5, 14, 7, 9));
    // The parts have to be joined by the sign rule of EncodeDateTime; a plain sum of -1 and 0.25
    // would give -0.75, which is another day.
    EXPECT_EQ(StrToDateTime(u"29.12.1899 6:00", Ru()), -1.25);
    for (const char16_t* text : {u"05.03.2024 25:00", u"05.03.2024 14:07 x", u"x", u""}) {
        EXPECT_THROW(StrToDateTime(text, Ru()), ConvertError) << QString::fromUtf16(text).toStdString();
        EXPECT_FALSE(TryStrToDateTime(text, Ru()).has_value());
    }
    try {
        StrToDateTime(u"x", Ru());
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), u"'x' is not a valid date and time");
    }
}

// What the system writes it reads back, to the second, in both languages.
TEST_F(TextStrToDateTest, TextsReadBack)
{
    // The written texts stop at seconds, so these values have no milliseconds; otherwise the exact
    // comparison would fail. 0:00:01 checks that a time just after midnight is not dropped like
    // midnight itself.
    const TDateTime values[] = {
        EncodeDateTime(2024, 3, 5, 14, 7, 9), EncodeDateTime(2024, 12, 31, 0, 0, 1),
        EncodeDate(2000, 1, 1), EncodeDateTime(1999, 7, 4, 12, 0, 0), EncodeDateTime(2030, 1, 1, 23, 59, 59),
    };
    for (const FormatSettings* s : {&Ru(), &En()}) {
        for (TDateTime v : values) {
            const QString text = DateTimeToStr(v, *s);
            EXPECT_EQ(StrToDateTime(text, *s), v) << text.toStdString();
            EXPECT_EQ(StrToDate(DateToStr(v, *s), *s), DateOf(v));
            EXPECT_EQ(StrToTime(TimeToStr(v, *s), *s), TimeOf(v));
        }
    }
}

} // namespace
