#pragma once
// Constant row and column tables of the drain views (736, 852, the drain
// and irrigation measuring view) and of the small sensor controller view.
// Blocks copy them into their class's mutable table on first use.
#include "vizirad/core/block.h"

#include <span>

namespace vz::drain {

// Drain 736.
std::span<const ParamSeed> Hot736Rows();     // 33 rows; Min = -(byte distance of point 2)
std::span<const ParamSeed> Control736Rows(); // 18 rows
std::span<const ParamSeed> Sensors736Rows(); // 13 sensors, 12-byte records
std::span<const ColSeed> Sensors736Columns();

// Drain 852.
std::span<const ParamSeed> Hot852Rows();     // 26 rows; Tag = raw input offset
std::span<const ParamSeed> Config852Rows();  // 15 rows

// Small sensor controller.
std::span<const ParamSeed> Hot276Rows();     // 19 rows
std::span<const ParamSeed> Config276Rows();  // 2 rows
std::span<const ColSeed> Hot276Columns();
std::span<const ColSeed> CalibrColumns();    // both calibration blocks

// Drain and irrigation measuring view.
std::span<const ParamSeed> Hot294Rows();     // 46 rows; Tag = raw input offset
std::span<const ParamSeed> Config294Rows();  // 23 rows
std::span<const ColSeed> Hot294Columns();

// Irrigation archive of the supplying mixer (all drain views).
std::span<const ParamSeed> ArxIrrigRows();   // 5 rows; offsets within a valve record

// Kind of a calibrated sensor row.
inline constexpr uint8_t kSensorKind = 18;

} // namespace vz::drain
