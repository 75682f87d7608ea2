#pragma once
// The parameter table of the PC-hosted controller's state block: 185
// 16-bit values, parameter p at byte 2 × (p − 1) of a 400-byte image.
// Flags: 0x1 sensor, 0x2 regulator, 0x4 output, 0x8/0x10 strategy
// coefficient row, 0x40 setpoint, 0x800 first row of a tree group, 0x1000
// strategy correction. Computed rows: operation 1 sum, 2 difference,
// 4 humidity deficit, 8 absolute humidity of operands a and b.
#include "vizirad/core/block.h"

#include <span>

namespace vz::pcctl {

inline constexpr int kHotParams = 185;
inline constexpr int kHotImageSize = 400;
// The rows of the sun's day at the site: sunrise, sunset (times of day) and
// whether the sun is up.
inline constexpr int kHotSunriseRow = 17;
inline constexpr int kHotSunsetRow = 18;
inline constexpr int kHotDaytimeRow = 19;

enum : uint32_t {
    kHotSensor = 0x1,
    kHotRegulator = 0x2,
    kHotOutput = 0x4,
    kHotCoefMask = 0x18,
    kHotSetpoint = 0x40,
    kHotGroup = 0x800,
    kHotCorrection = 0x1000,
};

std::span<const ParamSeed> Hot857Seed();

} // namespace vz::pcctl
