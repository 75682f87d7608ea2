/*
 * Gives the polling its list of fan registers and the integer conversions between raw words and
 * shown numbers.
 */
#include "fan/fan_registers.h"

#include <algorithm>

namespace vz::fan {

const std::array<FanRegister, kFanRegisterCount> kFanRegisters = {{
    {2, 3, 6, 0xD001, 65536, 100, 4, u"Keep PWM", u"%"},
    {1, 4, 0, 0xD019, 100, 65536, 5, u"PWM level", u"%"},
    {1, 3, 6, 0xD100, 1, 1, 6, u"Address", u""},
    {1, 4, 0, 0xD010, 1023, 64000, 7, u"Actual speed", u" /min"},
    {1, 4, 0, 0xD011, 1, 1, 8, u"Motor status", u""},
    {1, 4, 0, 0xD012, 1, 1, 9, u"Warning", u""},
    {1, 4, 0, 0xD016, 1, 1, 10, u"Motor temperature", u"°C"},
    {1, 4, 0, 0xD015, 1, 1, 11, u"Module temperature", u"°C"},
    {1, 4, 0, 0xD017, 1, 1, 12, u"Electr temperature", u"°C"},
}};

int32_t ScaleRegister(const FanRegister& reg, uint16_t raw)
{
    if (reg.Divisor == 0)
        return 0;
    // Multiplied first in 64 bits, then truncated: with multiplier 100 and divisor 65536, raw
    // 32768 gives 50.
    return int32_t(int64_t(raw) * reg.Multiplier / reg.Divisor);
}

uint16_t PwmTaskRaw(int percent)
{
    // 50 gives 32768; 100 gives 65536, one more than 16 bits hold, so the clamp makes it 65535.
    const int64_t raw = int64_t(percent) * 65536 / 100;
    return uint16_t(std::clamp<int64_t>(raw, 0, 65535));
}

}  // namespace vz::fan
