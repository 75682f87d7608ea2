#pragma once
// Constant row tables of the boiler-room view and the heat point view. The
// blocks copy them into their class's mutable table on first use
// (SharedParams). Offsets are those of the controller's memory.
#include "vizirad/core/block.h"

#include <span>

namespace vz::boiler {

// Sub-blocks laid over the 3157-byte state image.
std::span<const ParamSeed> HotBoilersRows();   // 13 rows per boiler
std::span<const ParamSeed> HotGroupsRows();    // 11 rows per heating group
std::span<const ParamSeed> HotCollsRows();     // 7 rows per heat collector
std::span<const ParamSeed> HotHPsRows();       // 13 rows per generator set
std::span<const ParamSeed> HotElGroupsRows();  // 11 rows per lighting group
std::span<const ParamSeed> HotBusRows();       // 6 rows per bus
std::span<const ParamSeed> HotPanelsRows();    // 4 rows per distribution board
std::span<const ParamSeed> CommonHotRows();    // 73 common values
std::span<const ParamSeed> HotAlarmRows();     // 50 status rows
// 25 requested climate quantities; the offset is the PC-side "maximum" word.
std::span<const ParamSeed> HotClientsRows();
// Equipment configuration (427 rows, offset = row's byte or word number).
std::span<const ParamSeed> BoilConfigRows();
// Inputs and outputs of the state image (658 rows).
std::span<const ParamSeed> HotMechRows();

// Blocks with images of their own.
std::span<const ParamSeed> ControlMRows();     // 61 control settings
std::span<const ParamSeed> ParamsPIDRows();    // 67 regulated outputs
// 122 sensors; the offset is the heat point's 10-byte record of the row.
std::span<const ParamSeed> CalSensBoilRows();
std::span<const ParamSeed> BoilTimerRows();    // 32 rows of a boiler-room program
std::span<const ParamSeed> ElTimerRows();      // 7 rows of a lighting program
std::span<const ParamSeed> BoilerPlanRows();
std::span<const ParamSeed> COPlanRows();
std::span<const ParamSeed> PanelPlanRows();
std::span<const ParamSeed> ElGroupPlanRows();
std::span<const ParamSeed> HPPlanRows();
std::span<const ParamSeed> BoilArxRows();      // 51 rows of one archive day

} // namespace vz::boiler
