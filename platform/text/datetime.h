#pragma once
// TDateTime: local time as a double, whole days since 1899-12-30 plus the
// fraction of the day (0 stands for "no time"). Before 1899-12-30 the whole
// part counts back and the fraction is still the time of day, so -1.25 is
// 1899-12-29 06:00. Decoding rounds to the millisecond, carrying into the
// next second, minute, hour and day.
//
// FormatDateTime patterns: d dd day, ddd dddd day name, ddddd dddddd short /
// long date format; m mm month (minutes when right after an h or hh, with
// only non-letters between), mmm mmmm month name; yy year in two digits,
// yyyy in four; h hh hour; n nn minutes; s ss seconds; z zzz milliseconds;
// t tt short / long time format; c short date and, unless the time is
// exactly midnight, a blank and the long time; am/pm a/p ampm switch h to a
// 12-hour clock; "/" and ":" the settings' date and time separators; text in
// double or single quotes copied as it is; other characters as they stand.
#include "platform/text/format.h"

#include <QAnyStringView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <atomic>
#include <optional>

namespace vz {

using TDateTime = double;

constexpr double kHoursPerDay = 24;
constexpr double kMinsPerDay = 24 * 60;
constexpr double kSecsPerDay = 24 * 60 * 60;
constexpr double kMSecsPerDay = 24 * 60 * 60 * 1000.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month); // 0 for a month outside 1..12

// Date of year 1..9999; time of 0..23 h, 0..59 min and s, 0..999 ms. The
// Encode functions throw ConvertError ("Invalid argument to date encode",
// "... time encode") on anything else.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);

TDateTime DateOf(TDateTime value); // the whole day (after millisecond rounding)
TDateTime TimeOf(TDateTime value); // the time of day, 0 <= t < 1
int DayOfWeek(TDateTime value);    // 1 = Sunday .. 7 = Saturday
int DayOfTheYear(TDateTime value); // 1 = 1 January
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);
int MinuteOfTheDay(TDateTime value); // 0..1439

// The same day `months` later (or earlier), clamped to the month's last
// day; the time of day is kept.
TDateTime IncMonth(TDateTime value, int months = 1);

// Local time both ways. An invalid QDateTime gives 0.
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDateTime(const QDateTime& value);
QDate ToQDate(TDateTime value);
TDateTime FromQDate(QDate value);

// Where "now" comes from. The system clock unless a test installs another.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual TDateTime Now() const = 0;
};

// A clock that says what it is told.
class FixedClock final : public ClockSource {
public:
    explicit FixedClock(TDateTime now = 0) : now_(now) {}
    TDateTime Now() const override { return now_.load(); }
    void Set(TDateTime now) { now_.store(now); }
    void Advance(double days) { now_.store(now_.load() + days); }

private:
    std::atomic<double> now_;
};

class Clock {
public:
    static TDateTime Now();
    static TDateTime Date() { return DateOf(Now()); }
    static TDateTime Time() { return TimeOf(Now()); }
    // Installs a source (not owned; it must outlive its use); nullptr puts
    // the system clock back. Returns the source that was installed before.
    static const ClockSource* Install(const ClockSource* source);
};

// Installs a clock for one scope and puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(const ClockSource& source) : previous_(Clock::Install(&source)) {}
    ~ScopedClock() { Clock::Install(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const ClockSource* previous_;
};

QString FormatDateTime(QAnyStringView pattern, TDateTime value,
                       const FormatSettings& settings = CurrentFormatSettings());

// Short date; long time; short date, blank, long time (time left out at
// exactly midnight).
QString DateToStr(TDateTime value, const FormatSettings& settings = CurrentFormatSettings());
QString TimeToStr(TDateTime value, const FormatSettings& settings = CurrentFormatSettings());
QString DateTimeToStr(TDateTime value, const FormatSettings& settings = CurrentFormatSettings());

// Reading back, by the order of day, month and year in the settings' short
// date format and their separators. A date is two or three numbers split by
// the date separator (two: this year's day and month; a year of one or two
// digits falls in the settings' century window); a time is hours with
// optional minutes, seconds and milliseconds split by the time separator
// (the last by the decimal separator), then an optional AM/PM. Blanks around
// parts are allowed; anything else left over makes the text invalid.
// The Str* forms throw ConvertError ("'x' is not a valid date", "... time",
// "... date and time").
TDateTime StrToDate(QStringView text, const FormatSettings& settings = CurrentFormatSettings());
TDateTime StrToTime(QStringView text, const FormatSettings& settings = CurrentFormatSettings());
TDateTime StrToDateTime(QStringView text, const FormatSettings& settings = CurrentFormatSettings());
std::optional<TDateTime> TryStrToDate(QStringView text, const FormatSettings& settings = CurrentFormatSettings());
std::optional<TDateTime> TryStrToTime(QStringView text, const FormatSettings& settings = CurrentFormatSettings());
std::optional<TDateTime> TryStrToDateTime(QStringView text,
                                          const FormatSettings& settings = CurrentFormatSettings());

} // namespace vz
