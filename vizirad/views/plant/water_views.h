#pragma once
// Registration of the water family's views with the controller factory,
// and the blocks of other families those views create.
#include "vizirad/core/controller.h"

#include <functional>

namespace vz {

// Makers of blocks that belong to other families: each creates its block
// in the view (TFController::CreateBlock) and returns it. A maker left
// empty gives a stand-in of the block's size, so that the blocks after it
// keep their numbers on the wire.
struct WaterSharedBlocks {
    // Calibration of the water preparation controller (TCalSensIrrig729).
    std::function<TBlock&(TFController&)> calSens;
    // Fogging programs (TTimerSiod714).
    std::function<TBlock&(TFController&)> fogPrograms;
    // Climate archive (TArxivSiod).
    std::function<TBlock&(TFController&)> climateArchive;
    // The view's rule block (TAudit), created last; none when empty.
    std::function<TBlock&(TFController&)> rules;
};

void SetWaterSharedBlocks(WaterSharedBlocks makers);
const WaterSharedBlocks& WaterBlocks();

// Registers TFWater, TFDesinf, TFDisinfDig, TFUVDisinf and TFSupplay852.
void RegisterWaterViews();

} // namespace vz
