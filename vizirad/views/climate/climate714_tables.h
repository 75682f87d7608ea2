#pragma once
// Definition tables of the 714 climate view. 16-bit values are high byte
// first unless the view sets SwapBytes.
#include "vizirad/core/block.h"

#include <span>

namespace vz {

// State block THot_VQ, 188 rows. Rows 1..20 address the controller-wide
// bytes from offset 0; later rows the zone record of 346 bytes at
// 72 + 346 (zone - 1). A negative Cfg -n names sensor n of the calibration
// block. Rows 183 and 184 ("Обработка ...") sit at 356 and 357, past the
// zone record, as the controller lists them: they read the next zone's
// bytes, and for the last zone nothing (the block reads no cell outside its
// image). Row 129 names configuration row 35, which the 34-row table lacks,
// so it counts as always present.
std::span<const ParamSeed> Climate714StateTable();
// The state block's 30 analyzer items; Param numbers are state rows.
std::span<const AnalyzerSeed> Climate714StateAnalyzers();
// Manual block THandMode_VQ: state rows 137..188, the same records.
std::span<const ParamSeed> Climate714HandTable();

// TControl_VQ, 19 rows over 42-byte zone records.
std::span<const ParamSeed> Climate714ControlTable();
// TConfig_VQ, 34 rows over a 36-byte zone record (words with SwapBytes).
std::span<const ParamSeed> Climate714ConfigTable();
// TTimer_VQ, 25 rows over 30-byte program records.
std::span<const ParamSeed> Climate714TimerTable();
// TStrategy_VQ, 8 rows; the block decodes the cells itself.
std::span<const ParamSeed> Climate714StrategyTable();
// TParMec_VQ, 46 rows over 97-byte zone records.
std::span<const ParamSeed> Climate714MechanismTable();
// TTune_VQ, 120 rows, one column of 282 bytes after a 5-byte header.
std::span<const ParamSeed> Climate714TuneTable();

} // namespace vz
