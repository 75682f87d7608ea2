#pragma once
// Definition tables of the climate fine-tuning blocks: one column of
// greenhouse-wide regulation constants. Index is the byte offset inside the
// column record (284 bytes normal set, 282 bytes 864 set).
#include "vizirad/core/block.h"

#include <span>

namespace vz {

std::span<const ParamSeed> TuneVQTable();    // TTune_VQ, 125 rows
std::span<const ParamSeed> TuneVQ864Table(); // TTune_VQ864, 132 rows

} // namespace vz
