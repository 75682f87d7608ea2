#pragma once
// The program's link between the boiler views and the climate views: fills
// BoilerClimate() from the list of open climate zones, their heating-group
// configuration and heat power, the shared weather table and the progress
// window of the climate family; and gives the climate views the two blocks
// of a boiler-room view they read.
#include "vizirad/views/climate/climate_shared.h"

#include <optional>

namespace vz {

class TFController;

// Installs the link (main thread, once at start-up).
void InstallBoilerClimateLink();

// The boards and inputs/outputs blocks of a boiler-room view; nothing for
// any other view.
std::optional<BoilerRoomBlocks> BoilerRoomBlocksOf(TFController* view);

} // namespace vz
