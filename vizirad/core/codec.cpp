#include "vizirad/core/codec.h"

#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/stored_fields.h"

#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vz {

namespace {

// ---- Byte order ----

// 16-bit value in the controller's order: high byte first, low byte first
// when the view swaps bytes.
uint16_t GetU16Controller(const uint8_t* p, bool swap)
{
    return swap ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

void PutU16Controller(uint8_t* p, uint16_t v, bool swap)
{
    if (swap) {
        p[0] = uint8_t(v & 0xFF);
        p[1] = uint8_t(v >> 8);
    } else {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v & 0xFF);
    }
}

// Values only the PC keeps are low byte first.
uint16_t GetU16LE(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void PutU16LE(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}

uint32_t GetU32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32LE(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// ---- Texts ----

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool BeginsWithDigit(const QString& text) { return !text.isEmpty() && IsDigit(text.front()); }

// A scaled integer in a picture ("0.##", "0.#", "0.###"): the text the
// picture gives for raw / scale, with the system's decimal separator.
QString ScaledText(int64_t raw, int scale, const char16_t* picture)
{
    return FormatScaled(picture, raw, scale);
}

// "0.##" of a double.
QString PlainNumber(double v) { return FormatFloat(u"0.##", v); }

// ---- Parsing ----

[[noreturn]] void Refuse(const QString& text, const char* why)
{
    throw ConvertError(QLatin1Char('\'') + text + QLatin1String("' ") + QLatin1String(why));
}

// An integer text that must lie in [lo, hi]: a value the cell cannot hold
// is refused rather than cut to the cell's bits, so what is stored always
// shows what was typed.
int64_t IntIn(QStringView part, int64_t lo, int64_t hi, const QString& whole)
{
    const int64_t v = StrToInt64(part);
    if (v < lo || v > hi)
        Refuse(whole, "does not fit the cell");
    return v;
}

// A decimal text times `scale`, rounded half to even, within [lo, hi].
int64_t ScaledIn(const QString& text, int scale, int64_t lo, int64_t hi)
{
    const double x = StrToFloat(text) * scale;
    if (!std::isfinite(x) || x < double(lo) - 0.5 || x > double(hi) + 0.5)
        Refuse(text, "does not fit the cell");
    const int64_t v = RoundHalfEven(x);
    if (v < lo || v > hi)
        Refuse(text, "does not fit the cell");
    return v;
}

// The digit at 0-based position `at` of the text, 0..max.
int DigitAt(const QString& text, qsizetype at, int max)
{
    if (at >= text.size() || !IsDigit(text[at]))
        Refuse(text, "is not a valid integer value");
    const int d = text[at].unicode() - '0';
    if (d > max)
        Refuse(text, "does not fit the cell");
    return d;
}

// Minutes of the time of day a text names ("7:30" -> 450), times `factor`.
int64_t TimeUnits(const QString& text, int factor)
{
    return RoundHalfEven(StrToTime(text) * kMinsPerDay * factor);
}

// ---- One cell ----

struct CellIo {
    TBlock& block;
    CellFacts& f;
    uint8_t* p;  // the cell's first byte; nullptr when the cell does not fit
    size_t room; // bytes of the cell's field from p on
    bool swap;   // the view keeps 16-bit controller values low byte first
    bool parse;  // text is to be stored first
    QString& text;
};

// The place of a typed text among `count` words (`word(k)` the k-th) that
// it names: the first word equal to it letter for letter, else the first
// equal with the blanks at either end of both cut, else the first equal so
// regardless of letter case. -1 when it names none.
template <class Word>
int64_t NamedWord(const QString& typed, int64_t count, const Word& word)
{
    for (int64_t k = 0; k < count; ++k)
        if (word(k) == typed)
            return k;
    const QString bare = typed.trimmed();
    for (int64_t k = 0; k < count; ++k)
        if (word(k).trimmed() == bare)
            return k;
    for (int64_t k = 0; k < count; ++k)
        if (word(k).trimmed().compare(bare, Qt::CaseInsensitive) == 0)
            return k;
    return -1;
}

// Message-table words of a cell whose Min and Max hold 1-based entry
// numbers (at most `count` of them): the position after Min of the word the
// text names, -1 when it names none.
int64_t WordIndex(const CellFacts& f, const QString& text, int64_t count = INT64_MAX)
{
    if (f.CellMin <= 0)
        return -1;
    const int64_t first = RoundHalfEven(f.CellMin);
    const int64_t last = std::min<int64_t>(RoundHalfEven(f.CellMax), kMessageCount);
    if (last < first)
        return -1;
    return NamedWord(text, std::min(last - first + 1, count),
                     [first](int64_t k) -> const QString& { return MsgNumbered(int(first + k)); });
}

// A text typed into a cell that shows words and names none of them: one
// of the cell's `count` values in decimal digits, blanks around it cut. A
// sign, a hexadecimal number or a value beyond the last word is refused: a
// value no word names is never sent.
int64_t TypedNumber(const QString& text, int64_t count)
{
    const QString number = text.trimmed();
    if (number.isEmpty() || !std::all_of(number.begin(), number.end(), IsDigit))
        Refuse(text, "is none of the cell's words");
    const std::optional<int64_t> value = TryStrToInt64(number);
    if (!value || *value >= count)
        Refuse(text, "is none of the cell's values");
    return *value;
}

// Whether the cell's type names its values by words.
bool ShowsWords(uint8_t type) { return type == 20 || type == 21 || type == 29; }

// Whether a text typed into the cell is read by the cell's words: a type
// that shows words, with a table to read them by and words to show.
bool ReadsWords(const TBlock& block, const CellFacts& f)
{
    return ShowsWords(f.CellType) && block.Params && f.CellMin > 0;
}

// The number of words a cell of type 20 or 29 shows (its values 0 ..
// count - 1): a value beyond them shows the last word.
int64_t WordCount(const CellFacts& f)
{
    return std::max<int64_t>(0, RoundHalfEven(f.CellMax - f.CellMin)) + 1;
}

// Types 0, 1, 2, 4, 22 and above 33: one unsigned byte.
double UnsignedByte(CellIo& c)
{
    if (c.parse) {
        const auto v = uint8_t(IntIn(c.text, 0, 255, c.text));
        if (c.p)
            c.p[0] = v;
    }
    const uint8_t v = c.p ? c.p[0] : 0;
    c.text = QString::number(v);
    return v;
}

// Type 3: one signed byte.
double SignedByte(CellIo& c)
{
    if (c.parse) {
        const auto v = int8_t(IntIn(c.text, -128, 127, c.text));
        if (c.p)
            c.p[0] = uint8_t(v);
    }
    const int8_t v = c.p ? int8_t(c.p[0]) : 0;
    c.text = QString::number(v);
    return v;
}

// Types 9, 11, 12, 13, 18: signed 16-bit in the controller's order / scale.
double Scaled16(CellIo& c, int scale, const char16_t* picture)
{
    if (c.parse) {
        const auto v = int16_t(ScaledIn(c.text, scale, INT16_MIN, INT16_MAX));
        if (c.p)
            PutU16Controller(c.p, uint16_t(v), c.swap);
    }
    const int16_t raw = c.p ? int16_t(GetU16Controller(c.p, c.swap)) : 0;
    c.text = ScaledText(raw, scale, picture);
    return double(raw) / scale;
}

// Types 10, 19: unsigned byte / scale.
double Scaled8(CellIo& c, int scale, const char16_t* picture)
{
    if (c.parse) {
        const auto v = uint8_t(ScaledIn(c.text, scale, 0, 255));
        if (c.p)
            c.p[0] = v;
    }
    const uint8_t raw = c.p ? c.p[0] : 0;
    c.text = ScaledText(raw, scale, picture);
    return double(raw) / scale;
}

// Type 32: unsigned 16-bit, PC order, / 1000.
double Thousandths16LE(CellIo& c)
{
    if (c.parse) {
        const auto v = uint16_t(ScaledIn(c.text, 1000, 0, UINT16_MAX));
        if (c.p)
            PutU16LE(c.p, v);
    }
    const uint16_t raw = c.p ? GetU16LE(c.p) : 0;
    c.text = ScaledText(raw, 1000, u"0.###");
    return raw / 1000.0;
}

// Type 5: four two-digit channels b0..b3 joined by ":".
double Channels(CellIo& c)
{
    if (c.parse) {
        const QStringList parts = c.text.split(QLatin1Char(':'));
        std::array<int, 4> v{};
        const qsizetype n = std::min<qsizetype>(parts.size(), 4);
        for (qsizetype k = 0; k < n; ++k) {
            // A channel above 99 is stored as 99.
            v[size_t(k)] = int(std::min<int64_t>(IntIn(parts[k], 0, INT32_MAX, c.text), 99));
        }
        // Channels without a part keep their value.
        for (qsizetype k = 0; c.p && k < n; ++k)
            c.p[k] = uint8_t(v[size_t(k)]);
    }
    const std::array<uint8_t, 4> b = c.p ? std::array<uint8_t, 4>{c.p[0], c.p[1], c.p[2], c.p[3]}
                                         : std::array<uint8_t, 4>{};
    c.text = Format(u"%2.2d:%2.2d:%2.2d:%2.2d", b[0], b[1], b[2], b[3]);
    return (b[0] + 100.0 * b[1] + 1000.0 * b[2] + 10000.0 * b[3]) / 10000.0;
}

// Type 6: zone and sensor packed as zone * 6 + sensor, shown "zone:sensor".
double ZoneSensor(CellIo& c)
{
    if (c.parse) {
        int64_t v = 7; // a text beginning with ":" stands for 7
        if (!c.text.startsWith(QLatin1Char(':'))) {
            const qsizetype colon = c.text.indexOf(QLatin1Char(':'));
            if (colon < 0)
                Refuse(c.text, "is not a valid zone:sensor value");
            const int64_t zone = IntIn(QStringView(c.text).left(colon), 0, 255, c.text);
            const int64_t sensor = IntIn(QStringView(c.text).mid(colon + 1), 0, 5, c.text);
            v = zone * 6 + sensor;
            if (v > 255)
                Refuse(c.text, "does not fit the cell");
        }
        if (c.p)
            c.p[0] = uint8_t(v);
    }
    const uint8_t b = c.p ? c.p[0] : 0;
    c.text = QString::number(b / 6) + QLatin1Char(':') + QString::number(b % 6);
    return b;
}

// Types 7 and 8: three or four two-bit fields, lowest first, joined by ":".
double TwoBitFields(CellIo& c, int fields)
{
    if (c.parse) {
        int64_t v = 0;
        // "a:b:c" is 5 characters, "a:b:c:d" 7: the digits stand at every
        // other position.
        if (c.text.size() > 2 * fields - 2) {
            for (int k = 0; k < fields; ++k)
                v += int64_t(DigitAt(c.text, 2 * k, 3)) << (2 * k);
        } else {
            v = IntIn(c.text, 0, 255, c.text);
        }
        if (c.p)
            c.p[0] = uint8_t(v);
    }
    const uint8_t b = c.p ? c.p[0] : 0;
    QString text;
    for (int k = 0; k < fields; ++k) {
        if (k > 0)
            text += QLatin1Char(':');
        // The last of four fields takes the two top bits whole.
        text += QString::number(k == 3 ? b >> 6 : (b >> (2 * k)) & 3);
    }
    c.text = text;
    return b;
}

// Type 14: month and day (day and month with swapped bytes) of a date in the
// year of the block's data.
double MonthDay(CellIo& c)
{
    const int monthAt = c.swap ? 1 : 0;
    const int dayAt = 1 - monthAt;
    if (c.parse) {
        int month = 0;
        int day = 0;
        if (c.text != QLatin1String("0")) {
            const TDateTime date = StrToDate(c.text);
            month = MonthOf(date);
            day = DayOf(date);
        }
        if (c.p) {
            c.p[monthAt] = uint8_t(month);
            c.p[dayAt] = uint8_t(day);
        }
    }
    const int month = c.p ? c.p[monthAt] : 0;
    const int day = c.p ? c.p[dayAt] : 0;
    // A block without a time yet (DataTime 0) dates its cells in this year
    // rather than in 1899.
    const TDateTime when = c.block.DataTime != 0 ? c.block.DataTime : Clock::Now();
    TDateTime date = 0;
    if (month == 0 || day == 0 || !TryEncodeDate(YearOf(when), month, day, date)) {
        c.text = QStringLiteral("~");
        return 0;
    }
    c.text = DateToStr(date);
    return date;
}

// Type 15: minutes after midnight, shown "hh:mm"; the number is hours.
double MinutesOfDay(CellIo& c)
{
    if (c.parse) {
        const auto v = int16_t(TimeUnits(c.text, 1));
        if (c.p)
            PutU16Controller(c.p, uint16_t(v), c.swap);
    }
    const int16_t raw = c.p ? int16_t(GetU16Controller(c.p, c.swap)) : 0;
    c.text = FormatDateTime(u"hh:mm", raw / kMinsPerDay);
    return raw / 60.0;
}

// Type 16: seconds, shown "m:ss" and typed as if minutes were hours; the
// number is minutes.
double Seconds(CellIo& c)
{
    if (c.parse) {
        const auto v = int16_t(TimeUnits(c.text, 1));
        if (c.p)
            PutU16Controller(c.p, uint16_t(v), c.swap);
    }
    const int16_t raw = c.p ? int16_t(GetU16Controller(c.p, c.swap)) : 0;
    c.text = Format(u"%d:%2.2d", raw / 60, raw % 60);
    return raw / 60.0;
}

// Type 17: units of 5 seconds, shown "hh:mm"; the number is hours.
double FiveSeconds(CellIo& c)
{
    if (c.parse) {
        const auto v = uint16_t(TimeUnits(c.text, 12));
        if (c.p)
            PutU16Controller(c.p, v, c.swap);
    }
    const uint16_t raw = c.p ? GetU16Controller(c.p, c.swap) : 0;
    c.text = FormatDateTime(u"hh:mm", raw / 12.0 / kMinsPerDay);
    return raw / 720.0;
}

// Types 20 and 29: an index into the message-table words Min..Max.
double Enumeration(CellIo& c)
{
    if (c.parse && c.block.Params) {
        // A word of the cell's own wins over a number it begins with; an
        // unknown word is refused rather than stored as some value.
        int64_t index = WordIndex(c.f, c.text);
        if (index < 0)
            index = ReadsWords(c.block, c.f) ? TypedNumber(c.text, WordCount(c.f)) : IntIn(c.text, 0, 255, c.text);
        if (c.p)
            c.p[0] = uint8_t(index);
    }
    int64_t index = c.p ? c.p[0] : 0;
    if (c.f.CellMin > 0) {
        if (index + c.f.CellMin > c.f.CellMax)
            index = std::max<int64_t>(0, RoundHalfEven(c.f.CellMax - c.f.CellMin));
        c.text = MsgNumbered(int(RoundHalfEven(c.f.CellMin) + index));
    } else {
        // No words to show: the index itself.
        c.text = QString::number(index);
    }
    return double(index);
}

// The bit of its byte a type 21 cell takes: the units name its number.
uint8_t BitOfUnits(const QString& units) { return uint8_t(1u << (StrToIntDef(units, 0) & 7)); }

// Type 21: the bit CellUnits names, shown as the words Min (off) and Min + 1
// (on).
double BitFlag(CellIo& c)
{
    const uint8_t mask = BitOfUnits(c.f.CellUnits);
    if (c.parse && c.block.Params) {
        // The two words it shows: Min off, Min + 1 on.
        const int64_t v = [&] {
            const int64_t named = WordIndex(c.f, c.text, 2);
            return named >= 0 ? named : TypedNumber(c.text, 2);
        }();
        if (c.p)
            c.p[0] = v != 0 ? uint8_t(c.p[0] | mask) : uint8_t(c.p[0] & ~mask);
    }
    const int set = c.p && (c.p[0] & mask) ? 1 : 0;
    if (c.block.Params && c.f.CellMin > 0) {
        int64_t index = set;
        if (index > c.f.CellMax - c.f.CellMin)
            index = std::max<int64_t>(0, RoundHalfEven(c.f.CellMax - c.f.CellMin));
        c.text = MsgNumbered(int(RoundHalfEven(c.f.CellMin + double(index))));
    } else {
        c.text = QString::number(set);
    }
    return set;
}

// Type 23: a 1251 text ending with a zero byte, within the room of its
// field. A longer text is cut to the room, as fixed-length strings are.
double ZeroText(CellIo& c)
{
    if (c.parse && c.p && c.room > 0) {
        QByteArray bytes = ToCp1251(c.text);
        const qsizetype zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        bytes.truncate(qsizetype(c.room) - 1);
        std::memcpy(c.p, bytes.constData(), size_t(bytes.size()));
        c.p[bytes.size()] = 0;
    }
    if (!c.p) {
        c.text.clear();
        return 0;
    }
    const auto* end = static_cast<const uint8_t*>(std::memchr(c.p, 0, c.room));
    const size_t length = end ? size_t(end - c.p) : c.room;
    c.text = FromCp1251(QByteArrayView(c.p, qsizetype(length)));
    return 0;
}

// Type 24: signed 32-bit, PC order.
double Int32LE(CellIo& c)
{
    if (c.parse) {
        const auto v = int32_t(IntIn(c.text, INT32_MIN, INT32_MAX, c.text));
        if (c.p)
            PutU32LE(c.p, uint32_t(v));
    }
    const int32_t v = c.p ? int32_t(GetU32LE(c.p)) : 0;
    c.text = QString::number(v);
    return v;
}

// Type 25: double, PC order.
double Double64(CellIo& c)
{
    if (c.parse) {
        const double v = StrToFloat(c.text);
        if (!std::isfinite(v))
            Refuse(c.text, "does not fit the cell");
        if (c.p)
            std::memcpy(c.p, &v, sizeof v);
    }
    double v = 0;
    if (c.p)
        std::memcpy(&v, c.p, sizeof v);
    c.text = PlainNumber(v);
    return v;
}

// Type 28: single-precision float, PC order.
double Float32(CellIo& c)
{
    if (c.parse) {
        const double x = StrToFloat(c.text);
        if (!std::isfinite(x) || std::fabs(x) > double(FLT_MAX))
            Refuse(c.text, "does not fit the cell");
        const auto v = float(x);
        if (c.p)
            std::memcpy(c.p, &v, sizeof v);
    }
    float v = 0;
    if (c.p)
        std::memcpy(&v, c.p, sizeof v);
    c.text = PlainNumber(v);
    return v;
}

// Type 26: eight bytes shown "%3.3d" and joined by "-"; group k is read
// from characters 4k + 1 .. 4k + 3.
double DashGroups(CellIo& c)
{
    if (c.parse) {
        std::array<uint8_t, 8> v{};
        for (qsizetype k = 0; k < 8; ++k)
            v[size_t(k)] = uint8_t(IntIn(QStringView(c.text).mid(4 * k, 3), 0, 255, c.text));
        if (c.p)
            std::memcpy(c.p, v.data(), v.size());
    }
    QString text;
    for (int k = 0; k < 8; ++k) {
        if (k > 0)
            text += QLatin1Char('-');
        text += Format(u"%3.3d", c.p ? c.p[k] : 0);
    }
    c.text = text;
    return 0;
}

// Type 27 without swapped bytes: a relay or input number in one byte.
double RelayNumber(CellIo& c)
{
    if (c.parse) {
        const auto v = uint8_t(IntIn(c.text, 0, 255, c.text));
        if (c.p)
            c.p[0] = v;
    }
    const uint8_t v = c.p ? c.p[0] : 0;
    c.text = Format(u"%2.0f", double(v));
    return v;
}

// Type 27 with swapped bytes: a version a.bb.cc kept as a*10000 + b*100 + c,
// unsigned 16-bit, PC order.
double Version(CellIo& c)
{
    if (c.parse) {
        const QStringList parts = c.text.split(QLatin1Char('.'));
        int64_t v = 0;
        if (parts.size() == 1) {
            v = IntIn(c.text, 0, UINT16_MAX, c.text);
        } else if (parts.size() == 3) {
            v = IntIn(parts[0], 0, 6, c.text) * 10000 + IntIn(parts[1], 0, 99, c.text) * 100 +
                IntIn(parts[2], 0, 99, c.text);
            if (v > UINT16_MAX)
                Refuse(c.text, "does not fit the cell");
        } else {
            Refuse(c.text, "is not a valid version");
        }
        if (c.p)
            PutU16LE(c.p, uint16_t(v));
    }
    const uint16_t v = c.p ? GetU16LE(c.p) : 0;
    c.text = Format(u"%d.%2.2d.%2.2d", v / 10000, (v % 10000) / 100, v % 100);
    return v;
}

// Type 30: relay number a * 32 + b, shown "a/bb".
double RelaySlash(CellIo& c)
{
    if (c.parse) {
        int64_t v = 0;
        const qsizetype slash = c.text.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            v = IntIn(QStringView(c.text).left(slash), 0, 7, c.text) * 32 +
                IntIn(QStringView(c.text).mid(slash + 1), 0, 31, c.text);
        } else {
            v = IntIn(c.text, 0, 255, c.text);
        }
        if (c.p)
            c.p[0] = uint8_t(v);
    }
    const uint8_t b = c.p ? c.p[0] : 0;
    c.text = Format(u"%d/%2.2d", b >> 5, b & 31);
    return b;
}

// Type 31: binding code line.address.channel (bits 9..15, 5..8, 0..4),
// unsigned 16-bit, PC order. "a.c" gives address and channel; a plain
// integer is taken as it is.
double Binding(CellIo& c)
{
    if (c.parse) {
        const QStringList parts = c.text.split(QLatin1Char('.'));
        int64_t v = 0;
        switch (parts.size()) {
        case 1:
            v = IntIn(c.text, 0, UINT16_MAX, c.text);
            break;
        case 2:
            v = (IntIn(parts[0], 0, 15, c.text) << 5) + IntIn(parts[1], 0, 31, c.text);
            break;
        case 3:
            v = (IntIn(parts[0], 0, 127, c.text) << 9) + (IntIn(parts[1], 0, 15, c.text) << 5) +
                IntIn(parts[2], 0, 31, c.text);
            break;
        default:
            Refuse(c.text, "is not a valid binding code");
        }
        if (c.p)
            PutU16LE(c.p, uint16_t(v));
    }
    const uint16_t v = c.p ? GetU16LE(c.p) : 0;
    c.text = QString::number((v >> 9) & 127) + QLatin1Char('.') + QString::number((v >> 5) & 15) +
             QLatin1Char('.') + QString::number(v & 31);
    return v;
}

// Type 33: sensors T1..T6 in bits 0..5; bits 7 and 6 choose maximum or
// minimum of several sensors, neither the average.
double SensorSet(CellIo& c)
{
    if (c.parse) {
        uint8_t v = 0;
        for (int n = 1; n <= 6; ++n) {
            if (c.text.contains(QChar(u'0' + n)))
                v |= uint8_t(1u << (n - 1));
        }
        if (c.text.contains(u"ин"))
            v |= 0x40;
        if (c.text.contains(u'а'))
            v |= 0x80;
        if (c.p)
            c.p[0] = v;
    }
    const uint8_t b = c.p ? c.p[0] : 0;
    if ((b & 0x3F) == 0) {
        c.text = QStringLiteral("нет");
        return b;
    }
    QString list;
    int count = 0;
    for (int n = 1; n <= 6; ++n) {
        if (b & (1u << (n - 1))) {
            if (count++ > 0)
                list += QLatin1Char(',');
            list += QLatin1Char('T') + QString::number(n);
        }
    }
    if (count > 1) {
        if (b & 0x80)
            list.prepend(QStringLiteral("максимум "));
        else if (b & 0x40)
            list.prepend(QStringLiteral("минимум "));
        else
            list.prepend(QStringLiteral("среднее "));
    }
    c.text = list;
    return b;
}

double ConvertByType(CellIo& c, uint8_t type)
{
    switch (type) {
    case 3: return SignedByte(c);
    case 5: return Channels(c);
    case 6: return ZoneSensor(c);
    case 7: return TwoBitFields(c, 3);
    case 8: return TwoBitFields(c, 4);
    case 9: return Scaled16(c, 100, u"0.##");
    case 10: return Scaled8(c, 10, u"0.#");
    case 11: return Scaled16(c, 100, u"0.#");
    case 12: return Scaled16(c, 10, u"0.#");
    case 13: return Scaled16(c, 1, u"0.##");
    case 14: return MonthDay(c);
    case 15: return MinutesOfDay(c);
    case 16: return Seconds(c);
    case 17: return FiveSeconds(c);
    case 18: return Scaled16(c, 1000, u"0.###");
    case 19: return Scaled8(c, 100, u"0.##");
    case 20:
    case 29: return Enumeration(c);
    case 21: return BitFlag(c);
    case 23: return ZeroText(c);
    case 24: return Int32LE(c);
    case 25: return Double64(c);
    case 26: return DashGroups(c);
    case 27: return c.swap ? Version(c) : RelayNumber(c);
    case 28: return Float32(c);
    case 30: return RelaySlash(c);
    case 31: return Binding(c);
    case 32: return Thousandths16LE(c);
    case 33: return SensorSet(c);
    default: return UnsignedByte(c); // 0, 1, 2, 4, 22 and above 33
    }
}

// The typed text as a cell that shows no words reads it: empty or a
// leading "~", "О", "о", "/" or "С" means 0, a leading "|", "в" or "Ю"
// means 1; the text is cut before the units' first character and trailing
// blanks go.
void PrepareTypedText(QString& text, const QString& units)
{
    static const QString zeroFirst = QStringLiteral("~Оо/С");
    static const QString oneFirst = QStringLiteral("|вЮ");
    if (text.isEmpty() || zeroFirst.contains(text.front()))
        text = QStringLiteral("0");
    else if (oneFirst.contains(text.front()))
        text = QStringLiteral("1");
    if (!units.isEmpty()) {
        const qsizetype p = text.indexOf(units.front());
        if (p > 0)
            text.truncate(p);
    }
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
}

// The caption of a row with its limits: "Name (от 5 до 35°C)".
QString CaptionWithLimits(const QString& name, const TParamDef& def)
{
    QString text = name;
    const std::array<double, 3> values{def.Min, def.Max, def.Def};
    bool any = false;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == 0)
            continue;
        if (!any)
            text += QStringLiteral(" (");
        any = true;
        const QString& entry = Msg(298 + int(i));
        try {
            text += Format(entry, values[i]);
        } catch (const ConvertError&) {
            // A translation that lost its number still names the limit.
            text += entry;
        }
    }
    if (any)
        text += def.Unit + QLatin1Char(')');
    return text;
}

} // namespace

int CellByteWidth(uint8_t type, bool swapBytes)
{
    switch (type) {
    case 5:
    case 24:
    case 28:
        return 4;
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 31:
    case 32:
        return 2;
    case 25:
    case 26:
        return 8;
    case 27:
        return swapBytes ? 2 : 1;
    default:
        return 1;
    }
}

namespace {

// Length of the column record of `col` when each column has a record of
// its own: up to the next record; the last record is as long as the
// shortest step between the others. 0 when nothing says (one record).
int64_t OwnRecordLength(const TBlock& block, int32_t col)
{
    const TColDef* own = block.ColDef(col);
    if (!own)
        return 0;
    int64_t next = INT64_MAX;
    std::vector<int64_t> starts;
    for (int32_t c = 1; c <= block.ColDefCount; ++c) {
        const TColDef* cd = block.ColDef(c);
        if (!cd)
            continue;
        starts.push_back(cd->Index);
        if (cd->Index > own->Index)
            next = std::min<int64_t>(next, cd->Index);
    }
    if (next != INT64_MAX)
        return next - own->Index;
    std::sort(starts.begin(), starts.end());
    int64_t step = INT64_MAX;
    for (size_t i = 1; i < starts.size(); ++i)
        if (starts[i] > starts[i - 1])
            step = std::min(step, starts[i] - starts[i - 1]);
    return step == INT64_MAX ? 0 : step;
}

// Bytes the block's layout gives the text of row `param` in column `col`:
// from the row's offset to the nearest offset of another row above it, or
// to the end of the column record (the shared record's stride, the
// column's own record, or the column stride). Unbounded when the table says
// nothing (no row, a computed row, the last field of the only record).
size_t TextFieldRoom(const TBlock& block, int32_t col, int32_t param)
{
    const TParamDef* def = param > 0 ? block.ParamDef(param) : nullptr;
    if (!def || def->Index < 0)
        return SIZE_MAX;
    int64_t end = INT64_MAX;
    for (int32_t k = 1; k <= block.ParamDefCount; ++k) {
        const TParamDef* other = block.ParamDef(k);
        if (other && other->Index > def->Index)
            end = std::min<int64_t>(end, other->Index);
    }
    int64_t record = 0;
    if (block.ColDefs) {
        if (block.ColumnPerRecord()) {
            record = OwnRecordLength(block, col);
        } else {
            const TColDef* shared = block.ColDef(1);
            record = shared ? shared->Index : 0;
        }
    } else {
        record = block.ColStride;
    }
    if (record > def->Index)
        end = std::min(end, record);
    if (end == INT64_MAX)
        return SIZE_MAX;
    // A configuration block of a byte-swapping view counts its offsets in
    // 16-bit words.
    const TFController* owner = block.Owner;
    const int64_t unit =
        owner && owner->ConfigBlock == &block && owner->SwapBytes && !owner->ConfigByValue ? 2 : 1;
    return size_t((end - def->Index) * unit);
}

} // namespace

double ConvertValue(TBlock& block, const QString& name, std::span<uint8_t> cell, uint8_t type,
                    uint8_t mode, int32_t col, int32_t param, QString& text,
                    const QString& units)
{
    CellFacts& f = Cells();
    const TParamDef* def = block.FullTable() && param > 0 ? block.ParamDef(param) : nullptr;

    if (col == 0) {
        const bool enumerated = def && (def->Format == 20 || def->Format == 21 || def->Format == 29);
        const bool marked = def && (def->Def == kDefAbsent || def->Def == kDefAbsentNoRange ||
                                    def->Def == kDefImplausible);
        text = def && !enumerated && !marked ? CaptionWithLimits(name, *def) : name;
        return 1;
    }

    if (!(f.InCodec == 1 && block.SelectCell(col, param))) {
        f.CellType = type;
        f.CellUnits = units;
        f.CellMin = 0;
        f.CellMax = 0;
        if (def) {
            f.CellMin = def->Min;
            f.CellMax = def->Max;
        }
    }

    // The cell is its own field and no more: a value its bytes, a text the
    // room its row has before the next field of the record.
    const bool swap = block.Owner && block.Owner->SwapBytes;
    const uint8_t t = f.CellType;
    const size_t width = size_t(CellByteWidth(t, swap));
    const size_t field = t == 23 ? std::max(width, TextFieldRoom(block, col, param)) : width;
    if (cell.size() > field)
        cell = cell.first(field);

    // A probe parses into a copy of the cell. It leaves the block's valid
    // flag alone: a block that was never read must not become valid (and so
    // archived or written) because a display asked what a text would be.
    std::vector<uint8_t> scratch;
    const bool probe = mode == kModeProbe;
    if (probe) {
        mode = kModeParse;
        scratch.assign(cell.begin(), cell.end());
        cell = std::span<uint8_t>(scratch);
    }

    // A cell that shows words takes one of its words or a number and
    // refuses the rest: the typed-text shortcuts and the units' cut are for
    // the cells that show numbers.
    const bool parse = (mode & 1) != 0;
    if (parse && f.CellType != 23 && !ReadsWords(block, f))
        PrepareTypedText(text, f.CellUnits);

    if (def) {
        f.CellReadLevel = def->AccR;
        f.CellWriteLevel = def->AccW;
    }

    const bool fits = cell.size() >= width;
    CellIo io{block, f, fits ? cell.data() : nullptr, fits ? cell.size() : 0, swap, parse, text};

    double number = 0;
    try {
        number = ConvertByType(io, t);
    } catch (const ConvertError&) {
        f.CellColor = ErrorCellColor;
        throw;
    }
    // The field the value went into: the whole field, a bit row its bit
    // alone. Words and bits are stored only with a table to read them by.
    const bool tabled = ShowsWords(t);
    if (parse && !probe && fits && (!tabled || block.Params))
        NoteStoredField(cell.data(), cell.size(), t == 21 ? BitOfUnits(f.CellUnits) : uint8_t(0xFF));

    if (tabled)
        return number;

    if (mode & 2) {
        if (!BeginsWithDigit(text))
            text = PlainNumber(number);
    } else if (!f.CellUnits.isEmpty()) {
        text.reserve(text.size() + 1 + f.CellUnits.size());
        text.append(QLatin1Char(' ')).append(f.CellUnits);
    }

    if (def && def->Def != kDefAbsentNoRange) {
        const bool low = f.CellMin != 0 && number < f.CellMin;
        const bool high = f.CellMax != 0 && number > f.CellMax;
        if (low || high) {
            f.CellColor = ErrorCellColor;
            text.prepend(QStringLiteral("? "));
            f.CellNoData = 3;
            f.CellArtefact = 1;
            f.CellImplausible = def->Def == kDefImplausible ? 1 : 0;
        }
    }
    return number;
}

int32_t ConvertBitFlag(const QString& name, uint8_t* data, uint8_t bit, uint8_t kind,
                       uint8_t mode, int32_t col, QString& text)
{
    if (col == 0) {
        text = name;
        return 0;
    }
    const uint8_t mask = uint8_t(1u << (bit & 7));
    if (kind == 0 || !data) {
        text.clear();
        return 0;
    }
    // Kind 1 shows "откл"/"вкл", kind 2 "НЕТ"/"ДА".
    const QString& off = kind == 1 ? Msg(37) : Msg(73);
    const QString& on = kind == 1 ? Msg(38) : Msg(74);
    if (mode == kModeParse && (kind == 1 || kind == 2)) {
        // One of its two words, else 0 or 1.
        int64_t set = NamedWord(text, 2, [&](int64_t k) -> const QString& { return k == 0 ? off : on; });
        if (set < 0) {
            try {
                set = TypedNumber(text, 2);
            } catch (const ConvertError&) {
                Cells().CellColor = ErrorCellColor;
                throw;
            }
        }
        NoteStoredField(data, 1, mask);
        *data = set != 0 ? uint8_t(*data | mask) : uint8_t(*data & ~mask);
    }
    if (kind == 1 || kind == 2)
        text = (*data & mask) ? on : off;
    const int32_t result = (*data & mask) ? 1 : 0;
    if (mode == kModePlain)
        text = QString::number(result);
    return result;
}

bool CompareValues(uint8_t op, double value, double threshold)
{
    switch (op & 0x7F) {
    case 0: return value >= threshold;
    case 1: return value > threshold;
    case 2: return value <= threshold;
    case 3: return value < threshold;
    case 4: return (RoundHalfEven(value) | RoundHalfEven(threshold)) > 0;
    case 5: return (RoundHalfEven(value) & RoundHalfEven(threshold)) > 0;
    default: return false;
    }
}

bool IsArtefact(TBlock& block)
{
    if (!Ctx().Switches.mnOnTestArtefact || !block.FullTable() || block.ParamCount == 0)
        return false;
    QString text;
    for (int32_t param = 1; param <= block.ParamCount; ++param) {
        const TParamDef* def = block.ParamDef(param);
        if (!def || def->Def != kDefImplausible)
            continue;
        for (int32_t col = 1; col <= block.ColCount; ++col) {
            block.Value(kModeFormat, col, param, text);
            if (Cells().CellImplausible)
                return true;
        }
    }
    return false;
}

} // namespace vz
