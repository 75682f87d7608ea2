#include "vizirad/core/codec.h"

#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"

#include "platform/text/format.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace vz {

namespace {

bool ControllerSwaps(const TBlock& block) { return block.Owner && block.Owner->SwapBytes; }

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

// The integer raw / scale written with at most `decimals` digits after the
// point, trailing zeros dropped ("0.##" pictures of scaled integers). Exact:
// no floating-point rounding is involved.
QString ScaledText(int64_t raw, int scale, int decimals)
{
    const bool negative = raw < 0;
    const uint64_t magnitude = negative ? uint64_t(-raw) : uint64_t(raw);
    uint64_t whole = magnitude / uint64_t(scale);
    uint64_t frac = magnitude % uint64_t(scale);
    int digits = 0;
    for (int s = scale; s > 1; s /= 10)
        ++digits;
    // Round half to even when the picture has fewer digits than the scale.
    while (digits > decimals) {
        const uint64_t last = frac % 10;
        frac /= 10;
        --digits;
        if (last > 5 || (last == 5 && (frac % 10) % 2 == 1)) {
            ++frac;
            uint64_t limit = 1;
            for (int i = 0; i < digits; ++i)
                limit *= 10;
            if (frac >= limit) {
                frac -= limit;
                ++whole;
            }
        }
    }
    QString fracText = digits > 0 ? QString::number(frac).rightJustified(digits, QLatin1Char('0'))
                                  : QString();
    while (fracText.endsWith(QLatin1Char('0')))
        fracText.chop(1);
    QString text = QString::number(whole);
    if (!fracText.isEmpty())
        text += QLatin1Char('.') + fracText;
    if (negative && (whole != 0 || !fracText.isEmpty()))
        text.prepend(QLatin1Char('-'));
    return text;
}

// "0.##" of a double.
QString PlainNumber(double v) { return FormatFloat(u"0.##", v); }

int64_t ParseInteger(const QString& text) { return StrToInt64(text); }

int64_t RoundScaled(const QString& text, int scale)
{
    return RoundHalfEven(StrToFloat(text) * scale);
}

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Scratch cell of mode 4: the bytes are parsed and formatted there, and the
// image stays as it was.
struct Scratch {
    std::vector<uint8_t> bytes;
};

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

double ConvertValue(TBlock& block, const QString& name, std::span<uint8_t> cell, uint8_t type,
                    uint8_t mode, int32_t col, int32_t param, QString& text,
                    const QString& units)
{
    CellFacts& f = Cells();
    const TParamDef* def = block.FullTable() && param > 0 ? block.ParamDef(param) : nullptr;

    if (col == 0) {
        // The limits suffix of the caption comes with the full codec.
        text = name;
        return 1;
    }

    double number = 0;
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

    Scratch scratch;
    if (mode == kModeProbe) {
        mode = kModeParse;
        block.SetValid(true);
        scratch.bytes.assign(cell.begin(), cell.end());
        cell = std::span<uint8_t>(scratch.bytes);
    }

    if ((mode & 1) && f.CellType != 23) {
        static const QString zeroFirst = QStringLiteral("~Оо/С");
        static const QString oneFirst = QStringLiteral("|вЮ");
        if (text.isEmpty() || zeroFirst.contains(text.front()))
            text = QStringLiteral("0");
        else if (oneFirst.contains(text.front()))
            text = QStringLiteral("1");
        if (!f.CellUnits.isEmpty()) {
            const qsizetype p = text.indexOf(f.CellUnits.front());
            if (p > 0)
                text.truncate(p);
        }
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
    }

    if (def) {
        f.CellReadLevel = def->AccR;
        f.CellWriteLevel = def->AccW;
    }

    const uint8_t t = f.CellType;
    const bool swap = ControllerSwaps(block);
    const bool parse = (mode & 1) != 0;
    const int width = CellByteWidth(t, swap);
    const bool fits = int(cell.size()) >= width;
    uint8_t* p = fits ? cell.data() : nullptr;

    auto scaled16 = [&](int scale, int decimals) {
        if (parse && p)
            PutU16Controller(p, uint16_t(int16_t(RoundScaled(text, scale))), swap);
        const int16_t raw = p ? int16_t(GetU16Controller(p, swap)) : 0;
        text = ScaledText(raw, scale, decimals);
        return double(raw) / scale;
    };
    auto scaled8 = [&](int scale, int decimals) {
        if (parse && p)
            p[0] = uint8_t(RoundScaled(text, scale));
        const uint8_t raw = p ? p[0] : 0;
        text = ScaledText(raw, scale, decimals);
        return double(raw) / scale;
    };

    switch (t) {
    case 3: {
        if (parse && p)
            p[0] = uint8_t(ParseInteger(text));
        const int8_t v = p ? int8_t(p[0]) : 0;
        text = QString::number(v);
        number = v;
        break;
    }
    case 9:
        number = scaled16(100, 2);
        break;
    case 10:
        number = scaled8(10, 1);
        break;
    case 11:
        number = scaled16(100, 1);
        break;
    case 12:
        number = scaled16(10, 1);
        break;
    case 13:
        number = scaled16(1, 0);
        break;
    case 18:
        number = scaled16(1000, 3);
        break;
    case 19:
        number = scaled8(100, 2);
        break;
    case 24: {
        if (parse && p)
            PutU32LE(p, uint32_t(int32_t(ParseInteger(text))));
        const int32_t v = p ? int32_t(GetU32LE(p)) : 0;
        text = QString::number(v);
        number = v;
        break;
    }
    case 25: {
        if (parse && p) {
            const double v = StrToFloat(text);
            std::memcpy(p, &v, 8);
        }
        double v = 0;
        if (p)
            std::memcpy(&v, p, 8);
        text = PlainNumber(v);
        number = v;
        break;
    }
    case 28: {
        if (parse && p) {
            const float v = float(StrToFloat(text));
            std::memcpy(p, &v, 4);
        }
        float v = 0;
        if (p)
            std::memcpy(&v, p, 4);
        text = PlainNumber(v);
        number = v;
        break;
    }
    case 32: {
        if (parse && p)
            PutU16LE(p, uint16_t(RoundScaled(text, 1000)));
        const uint16_t raw = p ? GetU16LE(p) : 0;
        text = ScaledText(raw, 1000, 3);
        number = raw / 1000.0;
        break;
    }
    case 5: case 6: case 7: case 8: case 14: case 15: case 16: case 17: case 20: case 21:
    case 23: case 26: case 27: case 29: case 30: case 31: case 33:
        // Times, dates, enumerations, bit flags, texts and packed codes are
        // decoded by the full codec; until then such a cell reads as empty.
        text.clear();
        number = 0;
        break;
    default: { // 0, 1, 2, 4, 22 and above 33: one unsigned byte
        if (parse && p)
            p[0] = uint8_t(ParseInteger(text));
        const uint8_t v = p ? p[0] : 0;
        text = QString::number(v);
        number = v;
        break;
    }
    }

    if (t == 20 || t == 21 || t == 29)
        return number;

    if (mode & 2) {
        if (text.isEmpty() || !IsDigit(text.front()))
            text = PlainNumber(number);
    } else if (!f.CellUnits.isEmpty()) {
        text += QLatin1Char(' ') + f.CellUnits;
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
    const QChar first = text.isEmpty() ? QChar() : text.front();
    if (kind == 1) {
        if (mode == kModeParse) {
            if (first == QChar(0x0412) || first == QChar(0x0432)) // В в
                *data |= mask;
            else
                *data &= uint8_t(~mask);
        }
        text = (*data & mask) ? Msg(38) : Msg(37);
    } else if (kind == 2) {
        if (mode == kModeParse) {
            if (first == QChar(0x0414) || first == QChar(0x0434)) // Д д
                *data |= mask;
            else
                *data &= uint8_t(~mask);
        }
        text = (*data & mask) ? Msg(74) : Msg(73);
    }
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
