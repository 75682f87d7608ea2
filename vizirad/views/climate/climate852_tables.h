#pragma once
// Definition tables of the 852S and 852U climate views where they differ
// from the 863's.
//
// The 852S keeps its own state image (197 rows over 592-byte zone records)
// and its own control, program, fine-tuning, configuration and calibration
// tables; its strategy, mechanism, tolerance, warnings and archive tables
// equal the 863's normal ones. The 852U reads the 864 state table in both
// block sets and adds its own calculation settings, tolerances and daily
// statistics.
#include "vizirad/core/block.h"
#include "vizirad/views/climate/climate_state_tables.h"

#include <span>

namespace vz {

inline constexpr int kHot852SRowCount = 197;

extern const ParamSeed kHot852SParams[kHot852SRowCount];
// The 863's warnings, each testing the 852S row of the same meaning.
extern const AnalyzerSeed kHot852SAnalyzers[kHotAnalyzerCount];

std::span<const ParamSeed> Control852STable();   // 24 rows, 86-byte zone records
std::span<const ParamSeed> Timer852STable();     // 26 rows, 50-byte programs
std::span<const ParamSeed> Tune852STable();      // 132 rows, one 294-byte column
std::span<const ParamSeed> Config852STable();    // 100 rows, 16-bit words of 200-byte records
std::span<const ParamSeed> CalInSens852STable(); // 133 rows, 312-byte zone records
std::span<const ParamSeed> CalOutSens852STable(); // 77 rows, one 132-byte column

// 852U: control tolerances of 24 sensors, four rows each, in 240-byte
// zone records.
std::span<const ParamSeed> Lev852UTable(); // 96 rows
// 852U: the heat-balance constants (the 863's ten doubles) and three more
// for the computed rows, in 104-byte zone records.
std::span<const ParamSeed> Settings852UTable(); // 13 rows
// 852U: the definitions of the daily statistics block.
std::span<const ParamSeed> ClimArx852UTable(); // 13 rows

} // namespace vz
