/*
 * Works out display values from integer sensor readings, then looks up colours and texts, parses
 * operator input and finds sunrise and sunset. Most humidity routines go through SatHumidity and
 * its table, while AbsHumidityPoly uses its own curve. TrendForecast keeps a history per key
 * behind one mutex, so its result depends on earlier calls as well as on its arguments.
 * ComputeSunRiseSet takes a date and a site, lets SunRiseSetFor find the crossings and stores them
 * for SunRise and SunSet. LoadSiteSettings has to run before the computation for today, or the
 * default coordinates are used.
 */
#include "vizirad/core/climate_math.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace vz {

namespace {

// Saturates at the int32 limits, where a bare cast would wrap a large result round to the other
// sign.
int32_t ClampToInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

// ---- Humidity ----

const int32_t kSaturationTable[kSatTableLast + 1] = {
    0, // unused
    520,  557,  595,  637,  680,  726,  779,  828,  883,  941,   // 1..10 °C
    1002, 1067, 1136, 1208, 1284, 1365, 1450, 1539, 1632, 1732, // 11..20 °C
    1835, 1944, 2060, 2181, 2307, 2440, 2579, 2726, 2910,       // 21..29 °C
};

// For t = 2050, i is 20 and f is 50, so the result is 1732 + 50 * (1835 - 1732) / 100 = 1783.
int32_t SatHumidity(int32_t t)
{
    const int32_t i = t / 100;
    const int32_t f = t % 100;
    // The last entry serves only as an upper end: i = 29 would read entry 30, past the table.
    // Temperatures below zero also stop here, since -50 / 100 truncates to 0.
    if (i < kSatTableFirst || i >= kSatTableLast)
        return 0;
    return kSaturationTable[i] + f * (kSaturationTable[i + 1] - kSaturationTable[i]) / 100;
}

int32_t AbsHumidity(int32_t t, int32_t rh)
{
    // The product is formed in 64 bits before the division. At t = 2000 and rh = 5000 it gives
    // 5000 * 1732 / 10000 = 866.
    return ClampToInt32(int64_t{rh} * SatHumidity(t) / 10000);
}

int32_t HumidityDeficit(int32_t t, int32_t rh)
{
    if (rh == 0)
        return 0;
    // A humidity above 10000 is not cut off and gives a negative deficit.
    return ClampToInt32((int64_t{10000} - rh) * SatHumidity(t) / 10000);
}

int32_t DeficitFromAbs(int32_t t, int32_t ah)
{
    const int32_t sat = SatHumidity(t);
    // The sat test keeps the division below from dividing by zero outside the table's range.
    if (t == 0 || ah == 0 || sat == 0)
        return 0;
    // The inner division drops the fraction of a percent before scaling back: ah = 900 against sat
    // = 1732 gives 51, hence 10000 - 5100 = 4900. An ah well above sat makes the result negative.
    return ClampToInt32(10000 - (int64_t{ah} * 100 / sat) * 100);
}

int32_t DewPoint(int32_t t, int32_t rh)
{
    // Inverts the saturation table: the vapour density is found first, then the temperature at
    // which that density would be saturation. For t = 2000 and rh = 5000, d is 866, between 828 at
    // 8 °C and 883 at 9 °C, so the result is 38 * 100 / 55 + 800 = 869.
    const int64_t d = int64_t{rh} * SatHumidity(t) / 10000;
    for (int i = kSatTableFirst; i < kSatTableLast; ++i) {
        const int32_t lo = kSaturationTable[i];
        const int32_t hi = kSaturationTable[i + 1];
        // The intervals are half open, so a density equal to an entry belongs to one interval
        // only. The entries rise strictly, so hi - lo is never zero.
        if (lo <= d && d < hi)
            return static_cast<int32_t>((d - lo) * 100 / (hi - lo) + i * 100);
    }
    return 0;
}

int32_t AbsHumidityPoly(int32_t t, int32_t rh)
{
    // The integer division happens before the conversion to double, so 20.99 °C counts as 20.
    const double x = t / 100; // whole degrees
    const double r = rh / 100; // whole percent
    // Grams per cubic metre times percent is already hundredths of a gram, so no further scaling
    // is needed. At 20 °C and 50 % this is 17.3634 * 50, rounded to 868, close to the table's 866.
    const double poly = 0.000002 * x * x * x * x + 0.0002 * x * x * x + 0.0095 * x * x
                        + 0.337 * x + 4.9034;
    return ClampToInt32(RoundHalfEven(poly * r));
}

// ---- Pipe heat output ----

const double kPipeDiameters[kPipeRows] = {33, 38, 42, 45, 48, 51, 57};

// Row 3 column 3 reads 38 between 19 and 39; it is kept as the heat figures
// have always been shown.
const int16_t kPipeHeatTable[kPipeRows][kPipeColumns] = {
    {3, 9, 15, 22, 29, 37, 46, 55, 64, 73, 83, 93, 104, 115, 126, 138, 150, 163, 176, 190, 204},
    {3, 9, 16, 25, 33, 42, 52, 62, 72, 83, 94, 106, 118, 130, 143, 156, 170, 184, 198, 213, 228},
    {4, 10, 18, 27, 36, 46, 57, 68, 79, 91, 103, 115, 128, 142, 156, 170, 185, 200, 215, 231, 247},
    {4, 10, 19, 38, 39, 49, 60, 72, 84, 96, 109, 123, 136, 151, 166, 181, 197, 213, 230, 247, 264},
    {5, 12, 20, 30, 41, 52, 64, 76, 89, 102, 116, 130, 144, 159, 175, 191, 207, 224, 241, 258, 274},
    {5, 13, 21, 32, 43, 55, 67, 80, 93, 107, 122, 137, 152, 168, 185, 202, 219, 237, 255, 274, 293},
    {6, 14, 23, 35, 47, 60, 74, 88, 103, 118, 134, 151, 168, 185, 204, 223, 242, 261, 281, 301, 321},
};

double Table2DValue(double dT, double length, double diameter)
{
    if (!std::isfinite(dT) || !std::isfinite(length) || !std::isfinite(diameter))
        return 0;

    // Row interval: the last one whose ends hold the diameter, so a diameter
    // on a breakpoint starts the interval above it.
    const double d = std::clamp(diameter, kPipeDiameters[0], kPipeDiameters[kPipeRows - 1]);
    int l = 1;
    for (int i = 1; i < kPipeRows; ++i) {
        if (kPipeDiameters[i - 1] <= d && d <= kPipeDiameters[i])
            l = i;
    }
    // Position within the row interval, 0 at its lower diameter. It reaches 1 only at 57, which
    // has no interval above it.
    const double t = (d - kPipeDiameters[l - 1]) / (kPipeDiameters[l] - kPipeDiameters[l - 1]);

    // Column interval from the rounded difference. From 101.5 degrees on the
    // rounding would pick the last column as the lower end; the last interval
    // serves instead, so the value rises on towards the last column.
    const double dt = std::clamp(dT, 2.0, 101.9);
    int w = static_cast<int>(RoundHalfEven(dt - 2) / 5);
    w = std::min(w, kPipeColumns - 2);
    // Rounding may already have picked the next interval, so f can be slightly negative: dT = 6.6
    // gives w = 1 and f = -0.08, and the line through columns 1 and 2 is extended a little
    // backwards.
    const double f = (dt - 2 - 5.0 * w) / 5;

    // Interpolates between the two diameters within one column; the return line then interpolates
    // between two such columns. For dT = 14.5 and diameter 35.5 the columns give 15.5 and 23.5, so
    // the value is 19.5 before the length is applied.
    const auto atColumn = [&](int c) {
        const double lo = kPipeHeatTable[l - 1][c];
        const double hi = kPipeHeatTable[l][c];
        return lo + (hi - lo) * t;
    };
    const double p = atColumn(w);
    const double q = atColumn(w + 1);
    return ((q - p) * f + p) * length / 1000000;
}

// ---- Trend forecast ----

namespace {

constexpr int kTrendSteps = 6;  // increments averaged
constexpr int kTrendAhead = 10; // polling steps extrapolated

// The increments run from oldest to newest and start as zeros, so a young history yields a damped
// forecast until six real steps have replaced them.
struct TrendHistory {
    int32_t last = 0;
    std::array<int64_t, kTrendSteps> increments{};
};

struct TrendKeyHash {
    size_t operator()(const TrendKey& k) const noexcept
    {
        size_t h = std::hash<const void*>()(k.Owner);
        // Both numbers pass through uint32_t so that a negative Row is not sign-extended over the
        // bits of Col.
        const uint64_t cell = (uint64_t{static_cast<uint32_t>(k.Col)} << 32)
                              | static_cast<uint32_t>(k.Row);
        h ^= std::hash<uint64_t>()(cell) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

// The mutex guards the whole map; code that touches histories must hold it.
struct TrendStore {
    std::mutex lock;
    std::unordered_map<TrendKey, TrendHistory, TrendKeyHash> histories;
};

TrendStore& Trends()
{
    static TrendStore store;
    return store;
}

} // namespace

int32_t TrendForecast(const TrendKey& key, int32_t value)
{
    TrendStore& store = Trends();
    // Held to the end of the function, because h refers into the map and ForgetTrends or
    // ResetTrends could otherwise erase the entry while it is in use.
    std::lock_guard guard(store.lock);
    // A new key starts at the value: its first increment is 0. A value of 0
    // later on is an ordinary reading, not a restart.
    auto [it, added] = store.histories.try_emplace(key);
    TrendHistory& h = it->second;
    if (added)
        h.last = value;

    // Taken in 64 bits, as the difference of two int32 values can exceed the int32 range.
    const int64_t inc = int64_t{value} - h.last;
    // Drops the oldest increment; the last slot is stale after the shift and must be overwritten
    // at once.
    std::shift_left(h.increments.begin(), h.increments.end(), 1);
    h.increments.back() = inc;
    h.last = value;

    int64_t sum = 0;
    for (int64_t v : h.increments)
        sum += v;
    // With a first value of 100 followed by 106, the sum is 6 and the forecast is 106 + 10 * 6 / 6
    // = 116.
    const double forecast = value + double(kTrendAhead) * double(sum) / kTrendSteps;
    return ClampToInt32(RoundHalfEven(forecast));
}

void ForgetTrends(const void* owner)
{
    TrendStore& store = Trends();
    std::lock_guard guard(store.lock);
    // The owner is compared by address and never dereferenced, so the call also works while that
    // object is being destroyed.
    std::erase_if(store.histories, [owner](const auto& item) { return item.first.Owner == owner; });
}

void ResetTrends()
{
    TrendStore& store = Trends();
    std::lock_guard guard(store.lock);
    store.histories.clear();
}

// ---- Lookups ----

void WindDirName(int32_t speed, QString& text, double degrees)
{
    constexpr int kNoWind = 250;
    constexpr int kNorth = 251;
    if (speed == 0) {
        text = Msg(kNoWind);
        return;
    }
    // Each sector is 45 degrees wide and centred on its direction, hence the half-sector shift.
    const double sector = std::trunc((degrees + 22.5) / 45);
    if (!(sector >= 0 && sector <= 8)) // also NaN
        return;
    // The cast comes after the range check because converting NaN or an out-of-range double to int
    // is undefined. Sector 8, from 337.5 degrees on, shares the entry of sector 0: 350 gives 8 and
    // so entry 251.
    const int k = static_cast<int>(sector);
    text = Msg(k == 8 ? kNorth : kNorth + k);
}

void ControlStatusText(int32_t status, int32_t& color, QString& text)
{
    struct Row {
        int32_t status;
        int32_t color;
        int entry;
    };
    static constexpr Row kRows[] = {
        {3, 0xFF0000, 246}, {4, 0x800080, 245}, {5, 0xFF00FF, 244},
        {6, 0xFF00FF, 243}, {7, 0x0000FF, 242},
    };
    for (const Row& row : kRows) {
        if (row.status == status) {
            color = row.color;
            text = Msg(row.entry);
            return;
        }
    }
    // Reached by every code without a row, unknown ones included.
    color = 0x00FF00;
    text = Msg(247);
}

int32_t CodeColor(int32_t code)
{
    switch (code) {
    case 1: return 0x00FFFF;
    case 2: return 0xFFFF00;
    case 3: return 0x00FF00;
    case 4: return 0xFF00FF;
    default: return kKeepColor;
    }
}

int32_t StatusIndex(uint8_t flags)
{
    struct Rule {
        int bit;
        int32_t index;
    };
    // Most important first.
    static constexpr Rule kRules[] = {{0, 1}, {5, 2}, {6, 4}, {2, 6}, {3, 5}, {4, 8}, {7, 7}};
    // The first matching rule wins, so the order of the rows matters: 0x24 has bits 2 and 5 set
    // and gives 2, not 6. Bit 1 has no rule, so 0x02 alone gives 9.
    for (const Rule& r : kRules) {
        if (flags & (1u << r.bit))
            return r.index;
    }
    return 9;
}

bool IsBadStatus(uint8_t status)
{
    return status == 26 || status > 3;
}

int32_t KindImageIndex(uint8_t kind)
{
    // The top bit is ignored: 0x8B is looked up as 11 and gives 10.
    switch (kind & 0x7F) {
    case 11: return 10;
    case 12: return 11;
    case 13: return 12;
    case 14: return 13;
    case 15: return 14;
    case 16: return 16;
    default: return 15;
    }
}

uint8_t ParamStateInZones(TBlock& block, int32_t param)
{
    if (!block.Owner)
        return 2;
    const int zones = block.Owner->ZoneCount;
    // Stops at the first zone that has the parameter; with no zones the loop is skipped and the
    // result is 2.
    for (int col = 1; col <= zones; ++col) {
        if (block.ParamState(col, param) != 2)
            return 1;
    }
    return 2;
}

// ---- Operator input ----

uint8_t WeekdayMask(const QString& text)
{
    constexpr int kDayNames = 338; // "(пн,вт,ср,чт,пт,сб,вс)"
    constexpr int kNoBan = 339;    // "нет запрета"
    if (text.isEmpty() || text == Msg(kNoBan))
        return 0;

    const QString& days = Msg(kDayNames);
    uint8_t mask = 0;
    for (int d = 1; d <= 7; ++d) {
        // Day d's letters stand at (1-based) positions 3d - 1 and 3d.
        const qsizetype first = 3 * d - 2;
        const qsizetype second = 3 * d - 1;
        if (second >= days.size()) // a translation too short to name the day
            continue;
        const QChar c1 = days[first];
        const QChar c2 = days[second];
        // Tries each occurrence of the first letter, since several days share one: in "пт,пн" the
        // first "п" does not lead to "н", but the second does. The second letter may stand one or
        // two places on.
        for (qsizetype p = text.indexOf(c1); p >= 0; p = text.indexOf(c1, p + 1)) {
            const bool near = (p + 1 < text.size() && text[p + 1] == c2)
                              || (p + 2 < text.size() && text[p + 2] == c2);
            if (near) {
                // Monday lands in bit 6 and Sunday in bit 0, so "вт,пт" gives 32 + 4 = 36.
                mask |= uint8_t(1u << (7 - d));
                break;
            }
        }
    }
    return mask;
}

bool ParseDashList(const QString& text, std::span<uint8_t, 8> bytes)
{
    // The added dash ends the last number, so the loop needs no special case for it.
    const QString list = text + QLatin1Char('-');
    std::array<uint8_t, 8> parsed{};
    size_t count = 0;
    qsizetype from = 0;
    // Stops after eight numbers; text beyond the eighth is not examined.
    while (count < parsed.size()) {
        const qsizetype dash = list.indexOf(QLatin1Char('-'), from);
        if (dash < 0)
            break;
        const std::optional<int> v = TryStrToInt(QStringView(list).mid(from, dash - from));
        if (!v)
            return false;
        // Only the low byte is kept, so 300 is stored as 44.
        parsed[count++] = static_cast<uint8_t>(*v & 0xFF);
        from = dash + 1;
    }
    if (count != parsed.size())
        return false;
    std::copy(parsed.begin(), parsed.end(), bytes.begin());
    return true;
}

// ---- Sunrise and sunset ----

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRad = kPi / 180;
constexpr double kZenith = 90.833 * kRad; // centre of the sun, refraction included
constexpr double kSiderealRate = 1.0027379;

// Each time is atomic by itself, but the pair is not: a reader between the two stores can see a
// new rise beside the earlier set.
struct SunTimes {
    std::atomic<double> rise{0};
    std::atomic<double> set{0};
};

SunTimes& SunStore()
{
    static SunTimes times;
    return times;
}

double Frac(double x)
{
    // Using floor keeps the result in 0..1 for negative input too, which dates before 2000
    // produce: -0.25 gives 0.75.
    return x - std::floor(x);
}

double Sign(double x)
{
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

// Days from J2000.0 at 0 h of the date (Y, M, D) of the Gregorian calendar
// (Julian before 1583).
double DaysFromJ2000(int y, int m, int d)
{
    const int g = y >= 1583 ? 1 : 0;
    double j = -std::trunc(7 * (std::trunc((m + 9) / 12.0) + y) / 4);
    double j3 = 0;
    if (g == 1) {
        // The trunc term is 1 only for January and February, which therefore count with the
        // previous year in the century correction below.
        j3 = std::trunc(y + Sign(m - 9) * std::trunc(std::abs(m - 9) / 7.0));
        j3 = -std::trunc((std::trunc(j3 / 100) + 1) * 3 / 4);
    }
    // For 1 January 2000 the sum is 2451545, so the function returns -0.5, the midnight before the
    // J2000.0 noon.
    j += std::trunc(275.0 * m / 9) + d + g * j3 + 1721027 + 2 * g + 367.0 * y;
    // The day starts half a day before the noon-based Julian day number.
    return j - 1 - 2451545 + 0.5;
}

struct SunPosition {
    double ra;  // right ascension, radians
    double dec; // declination, radians
};

// Low-precision solar coordinates at t days from J2000.0; tt is centuries
// from 1900.0.
SunPosition SunAt(double t, double tt)
{
    const double l = Frac(0.779072 + 0.00273790931 * t) * 2 * kPi;
    const double g = Frac(0.993126 + 0.0027377785 * t) * 2 * kPi;
    const double v = 0.39785 * std::sin(l) - 0.01 * std::sin(l - g) + 0.00333 * std::sin(l + g)
                     - 0.00021 * tt * std::sin(l);
    const double u = 1 - 0.03349 * std::cos(g) - 0.00014 * std::cos(2 * l)
                     + 0.00008 * std::cos(l);
    const double w = -0.0001 - 0.04129 * std::sin(2 * l) + 0.03211 * std::sin(g)
                     + 0.00104 * std::sin(2 * l - g) - 0.00035 * std::sin(2 * l + g)
                     - 0.00008 * tt * std::sin(g);
    const double s = w / std::sqrt(u - v * v);
    // atan(s / sqrt(1 - s²)) is the arcsine of s. The right ascension is not reduced to one turn,
    // which the caller has to allow for.
    return {l + std::atan(s / std::sqrt(1 - s * s)), std::asin(v / std::sqrt(u))};
}

// Time of day of hour h plus the fraction e, to the nearest whole minute
// (half a minute added, then truncated).
TDateTime EventTime(int hour, double e)
{
    // An hour of 5 and a fraction of 0.5 give 5.5083, which truncates to 5:30.
    const double hours = hour + std::clamp(e, 0.0, 1.0) + 1.0 / 120;
    int h = static_cast<int>(hours);
    const int m = static_cast<int>((hours - h) * 60);
    if (h >= 24) // a crossing in the last half minute of the day
        h -= 24;
    return EncodeTime(h, m, 0);
}

} // namespace

SiteSettings& Site()
{
    static SiteSettings site;
    return site;
}

SiteSettings ReadSiteSettings(const IniFile& ini)
{
    const SiteSettings def;
    const QString section = QStringLiteral("Meteo");
    SiteSettings site;
    site.Latitude = ini.ReadFloat(section, QStringLiteral("Breadth"), def.Latitude);
    site.Longitude = ini.ReadFloat(section, QStringLiteral("Longitude"), def.Longitude);
    site.TimeZone = ini.ReadInteger(section, QStringLiteral("Time_zone"), def.TimeZone);
    return site;
}

void LoadSiteSettings()
{
    const IniFile ini(JoinPath(ExeDir(), QStringLiteral("Vizirad.ini")));
    Site() = ReadSiteSettings(ini);
}

SunEvents SunRiseSetFor(TDateTime date, const SiteSettings& site)
{
    SunEvents events;
    // Days of the years 1..9999, the range a TDateTime decodes to.
    constexpr TDateTime kFirstDay = -693593;
    constexpr TDateTime kLastDay = 2958465;
    // Written as a negated range test so that a NaN date fails as well; this must come before
    // DecodeDate. The upper bound admits the whole of the last day.
    if (!(date >= kFirstDay && date < kLastDay + 1) || !std::isfinite(site.Latitude)
        || !std::isfinite(site.Longitude))
        return events;

    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    const double t = DaysFromJ2000(y, m, d);
    // J2000.0 lies one century after 1900, hence the 1 added.
    const double tt = t / 36525 + 1;
    // In zone 3 local midnight is 21 h universal time of the previous day, so z0 is -0.125.
    const double z0 = -site.TimeZone / 24.0; // local midnight in days of universal time
    const double l5 = site.Longitude / 360;

    // Local sidereal angle at local midnight.
    const double s = (24110.5 + 8640184.813 * t / 36525 + 86636.6 * z0 + 86400 * l5) / 86400;
    const double lst0 = Frac(s) * 360 * kRad;

    const SunPosition start = SunAt(t + z0, tt);
    SunPosition end = SunAt(t + z0 + 1, tt);
    // The right ascension can wrap from a full turn to zero during the day. Without the added
    // turn, dRa would be almost a full circle backwards and the hourly interpolation would be
    // wrong.
    if (end.ra < start.ra)
        end.ra += 2 * kPi;
    const double dRa = end.ra - start.ra;
    const double dDec = end.dec - start.dec;

    const double sinLat = std::sin(site.Latitude * kRad);
    const double cosLat = std::cos(site.Latitude * kRad);
    const double cosZ = std::cos(kZenith);
    // The sine of the sun's altitude minus its value at the horizon: positive while the sun is up,
    // negative while it is down.
    const auto altitudeTest = [&](double dec, double hourAngle) {
        return sinLat * std::sin(dec) + cosLat * std::cos(dec) * std::cos(hourAngle) - cosZ;
    };

    const double step = 15 * kRad * kSiderealRate; // sidereal angle of one hour
    double ra0 = start.ra;
    double dec0 = start.dec;
    double s0 = 0;
    // Walks the day in one-hour steps, with the sun's position interpolated linearly between the
    // two midnights, and looks for a change of sign in each hour.
    for (int h = 0; h < 24; ++h) {
        const double p = (h + 1) / 24.0;
        const double ra2 = start.ra + p * dRa;
        const double dec2 = start.dec + p * dDec;
        const double lst = lst0 + h * step;
        const double h0 = lst - ra0;
        const double h2 = lst + step - ra2;
        // Computed only for the first hour; afterwards the end value of one hour is carried over
        // as the start of the next.
        if (h == 0)
            s0 = altitudeTest(dec0, h0);
        const double s2 = altitudeTest(dec2, h2);

        if (Sign(s0) != Sign(s2)) {
            const double s1 = altitudeTest((dec0 + dec2) / 2, (h0 + h2) / 2);
            // Coefficients of the parabola a * e² + b * e + s0 through the values at the start,
            // middle and end of the hour, with e running from 0 to 1.
            const double a = 2 * s2 - 4 * s1 + 2 * s0;
            const double b = 4 * s1 - 3 * s0 - s2;
            const double disc = b * b - 4 * a * s0;
            if (disc >= 0) {
                double e = 0;
                // Here b equals s2 - s0, which is not zero because the signs differ. Values of -1,
                // 0 and 1 give a = 0, b = 2 and e = 0.5.
                if (a == 0) {
                    e = -s0 / b; // the three points lie on a line
                } else {
                    const double root = std::sqrt(disc);
                    e = (-b + root) / (2 * a);
                    // The parabola has two roots; if the first lies outside the hour, the other is
                    // taken.
                    if (e > 1 || e < 0)
                        e = (-b - root) / (2 * a);
                }
                // The direction of the change tells a rise from a set.
                if (s0 < 0 && s2 > 0)
                    events.Rise = EventTime(h, e);
                else if (s0 > 0 && s2 < 0)
                    events.Set = EventTime(h, e);
            }
        }
        ra0 = ra2;
        dec0 = dec2;
        s0 = s2;
    }
    return events;
}

TDateTime SunRise()
{
    return SunStore().rise.load();
}

TDateTime SunSet()
{
    return SunStore().set.load();
}

void ComputeSunRiseSet(TDateTime date, const SiteSettings& site)
{
    // Both events are worked out before either store is touched.
    const SunEvents events = SunRiseSetFor(date, site);
    if (events.Rise)
        SunStore().rise.store(*events.Rise);
    if (events.Set)
        SunStore().set.store(*events.Set);
}

void ComputeSunRiseSet()
{
    ComputeSunRiseSet(Clock::Date(), Site());
}

void ResetSunTimes()
{
    SunStore().rise.store(0);
    SunStore().set.store(0);
}

} // namespace vz
