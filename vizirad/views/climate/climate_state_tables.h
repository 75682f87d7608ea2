#pragma once
// Definition tables of the climate state block (block 0 of the climate
// views): 188 rows of the normal image, 219 rows of the 864 image, and the
// 25 warnings of the main chart that both variants share.
//
// Rows 1..20 address the controller-wide area from image offset 0; rows from
// 21 on address the zone record of their column. A row of kind 23 or 24 is a
// 16-bit value with its status byte two bytes after it.
#include "vizirad/core/block.h"

namespace vz {

inline constexpr int kHotVQRowCount = 188;
inline constexpr int kHot864RowCount = 219;
inline constexpr int kHotAnalyzerCount = 25;

extern const ParamSeed kHotVQParams[kHotVQRowCount];
extern const ParamSeed kHot864Params[kHot864RowCount];
extern const AnalyzerSeed kHotAnalyzers[kHotAnalyzerCount];

} // namespace vz
