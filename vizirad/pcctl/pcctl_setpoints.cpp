/*
 * Reads setpoint programs out of a byte image and works out which values hold at a given minute.
 * ProgramTable does the decoding, and its getters all end in Byte, where the bounds are checked.
 * BlendSetpoints asks PickPrograms for two programs and a weight, then mixes their values
 * linearly. The picking works on nominal starts and does not call EffectiveStartMinute.
 * SetStrategyName is the one writer and keeps the field layout that StrategyName reads.
 */
#include "vizirad/pcctl/pcctl_setpoints.h"

#include "platform/text/cp1251.h"

#include <cmath>

namespace vz::pcctl {

namespace {

int Base(int program) { return (program - 1) * kProgramStride; }

double ProgramValue(const ProgramTable& t, int program, int param)
{
    switch (param) {
    case 5: return t.Temperature(program);
    case 6: return t.Humidity(program);
    case 8: return t.VentTemperature(program);
    case 9: return t.CO2(program);
    default: return 0;
    }
}

} // namespace

uint8_t ProgramTable::Byte(int program, int offset) const
{
    if (program < 1 || program > kProgramCount)
        return 0;
    const size_t pos = size_t(Base(program) + offset);
    return pos < image_.size() ? image_[pos] : 0;
}

uint16_t ProgramTable::Word(int program, int offset) const
{
    // Low byte first: the bytes 0x68, 0x01 give 0x0168 = 360, which as a start is 06:00.
    return uint16_t(Byte(program, offset) | (Byte(program, offset + 1) << 8));
}

int16_t ProgramTable::SignedWord(int program, int offset) const
{
    // The cast brings back the sign: 0xFF38 reads as -200, a temperature of -2.00.
    return int16_t(Word(program, offset));
}

QString ProgramTable::StrategyName(int program) const
{
    QByteArray bytes;
    for (int i = 0; i < kStrategyNameMax; ++i) {
        const uint8_t b = Byte(program, kProgStrategyName + i);
        if (b == 0)
            break;
        bytes.append(char(b));
    }
    return FromCp1251(bytes);
}

bool ProgramTable::Active(int program) const
{
    // Zero is the mark for unset, so a start at exactly 00:00 or a temperature of exactly 0.00
    // also leaves a program inactive.
    return Word(program, kProgNominalStart) != 0 && Word(program, kProgTemperature) != 0;
}

void SetStrategyName(std::span<uint8_t> image, int program, const QString& name)
{
    if (program < 1 || program > kProgramCount || image.size() < size_t(kProgramImageSize))
        return;
    const QByteArray bytes = ToCp1251(name).left(kStrategyNameMax);
    uint8_t* field = image.data() + Base(program) + kProgStrategyName;
    // Runs one byte past the maximum so that a full name still ends in zero. The field takes
    // offsets 6 to 39 and stops right before the temperature at 40.
    for (int i = 0; i <= kStrategyNameMax; ++i)
        field[i] = i < bytes.size() ? uint8_t(bytes[i]) : 0;
}

int EffectiveStartMinute(int nominal, uint8_t kind, int sunriseMinute, int sunsetMinute)
{
    int m = nominal;
    switch (StartKind(kind)) {
    case StartKind::BeforeSunrise: m = sunriseMinute - nominal; break;
    case StartKind::AfterSunrise: m = sunriseMinute + nominal; break;
    case StartKind::BeforeSunset: m = sunsetMinute - nominal; break;
    case StartKind::AfterSunset: m = sunsetMinute + nominal; break;
    default: break;
    }
    // The remainder keeps its sign in C++: sunrise 30 less 60 gives -30, which becomes 1410, while
    // sunset 1300 plus 200 wraps to 60.
    m %= kMinutesPerDay;
    return m < 0 ? m + kMinutesPerDay : m;
}

ProgramPick PickPrograms(const ProgramTable& t, int now)
{
    ProgramPick pick;
    int nextStart = 0;
    for (int l = 1; l <= kProgramCount; ++l) {
        if (!t.Active(l))
            continue;
        const int start = t.NominalStart(l);
        // The strict comparison keeps the lower-numbered program when two starts are equal.
        if (start > now && (pick.next == 0 || start < nextStart)) {
            pick.next = l;
            nextStart = start;
        }
    }
    int latestEnd = -1;
    int previousEnd = 0;
    for (int l = 1; l <= kProgramCount; ++l) {
        if (!t.Active(l))
            continue;
        const int start = t.NominalStart(l);
        if (start > now)
            continue;
        int end = t.Word(l, kProgStartKind);
        if (end <= start)
            end += kMinutesPerDay;
        if (end > now) {
            // Still running: it holds alone.
            pick.previous = pick.next = l;
            previousEnd = end;
            latestEnd = -1;
            break;
        }
        if (end > latestEnd) {
            latestEnd = end;
            pick.previous = l;
            previousEnd = end;
        }
    }
    // Before the first start of the day the coming program holds alone; after the last one the
    // ended program goes on, with no wrap to tomorrow's first start.
    if (pick.previous == 0)
        pick.previous = pick.next;
    if (pick.next == 0)
        pick.next = pick.previous;
    if (pick.previous == 0)
        return pick;
    if (pick.previous == pick.next) {
        pick.fraction = 0;
        return pick;
    }
    // The previous end is not after now and the next start is, so the weight runs from 0 to just
    // under 1. An end of 480, a start of 720 and now at 600 give 120 / 240 = 0.5.
    const double divisor = double(t.NominalStart(pick.next) - previousEnd);
    pick.fraction = divisor == 0 ? 0 : double(now - previousEnd) / divisor;
    return pick;
}

std::vector<SetpointValue> BlendSetpoints(const ProgramTable& t, int now)
{
    const ProgramPick pick = PickPrograms(t, now);
    std::vector<SetpointValue> out;
    for (int param : kLinkedProgramParams) {
        double v = 0;
        if (pick.Any()) {
            v = ProgramValue(t, pick.previous, param) * (1 - pick.fraction)
                + ProgramValue(t, pick.next, param) * pick.fraction;
        }
        out.push_back({param, v});
    }
    return out;
}

int MinuteOfDay(double dateTime)
{
    const double frac = dateTime - std::floor(dateTime);
    // The added 1e-7 of a minute lifts a product that rounding left just short, such as
    // 419.99999999, to 420. It can also carry the last instant of the day to 1440, hence the cap
    // below.
    int m = int(std::floor(frac * kMinutesPerDay + 1e-7));
    return m >= kMinutesPerDay ? kMinutesPerDay - 1 : m;
}

} // namespace vz::pcctl
