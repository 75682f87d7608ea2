#pragma once
// Definition tables of the 37 climate view. Several rows share a byte where
// the configuration lets only one of them exist (the fourth heating circuit
// and the pressure regulator, for one).
#include "vizirad/core/block.h"

#include <span>

namespace vz {

// State block THotV1, 174 rows. Index counts from the area the row belongs
// to: rows 1..20 the controller-wide bytes 0..71, rows 21..132 the zone
// record (72 + 289 (zone - 1)), rows 133..174 the manual-control area at
// 650..689 for zone 1 (each further zone 40 bytes on).
std::span<const ParamSeed> Climate37StateTable();
// The state block's 30 analyzer items; Param numbers are state rows.
std::span<const AnalyzerSeed> Climate37StateAnalyzers();
// Manual block THandMode: state rows 133..174, the same records.
std::span<const ParamSeed> Climate37HandTable();

// TControlC37, 139 rows over 278-byte zone records after a 5-byte header.
std::span<const ParamSeed> Climate37ControlTable();
// TConfigOutputs, 26 one-byte rows over a 25-byte zone record.
std::span<const ParamSeed> Climate37ConfigTable();
// TParMecC37, 18 rows over a 28-byte zone record.
std::span<const ParamSeed> Climate37MechanismTable();
// TTimer, 19 rows over 23-byte program records (both program blocks).
std::span<const ParamSeed> Climate37ProgramTable();
// TStrategy, 8 rows; the block decodes the cells itself.
std::span<const ParamSeed> Climate37StrategyTable();
// TBlArxPC, 15 definition records: rows 1..4, then 5..15 once per signal.
std::span<const ParamSeed> Climate37DailyStatsTable();

} // namespace vz
