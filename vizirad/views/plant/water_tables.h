#pragma once
// Constant row tables of the water preparation view and of the thermal,
// digital and UV disinfection and water supply views. The blocks copy them
// into their class's mutable table on first use (SharedParams).
#include "vizirad/core/block.h"

#include <span>

namespace vz::water {

// Water preparation.
std::span<const ParamSeed> WaterHotRows();
std::span<const ParamSeed> WaterControlRows();
std::span<const ParamSeed> WaterConfigRows();
std::span<const ParamSeed> WaterTimerRows();

// Thermal disinfector, small (model up to 2) and large tables.
std::span<const ParamSeed> DesinfHotSmallRows();
std::span<const ParamSeed> DesinfHotLargeRows();
std::span<const ParamSeed> DesinfConfigSmallRows();
std::span<const ParamSeed> DesinfConfigLargeRows();
std::span<const ParamSeed> DesinfControlSmallRows();
std::span<const ParamSeed> DesinfControlLargeRows();
std::span<const ParamSeed> DesinfCalSensSmallRows();
std::span<const ParamSeed> DesinfCalSensLargeRows();
std::span<const ParamSeed> DesinfTimerRows();
std::span<const ParamSeed> DesinfArxivRows();

// UV disinfector.
std::span<const ParamSeed> UVHotRows();
std::span<const ParamSeed> UVConfigRows();
std::span<const ParamSeed> UVControlRows();
std::span<const ParamSeed> UVCalSensRows();
std::span<const ParamSeed> UVTimerRows();
std::span<const ParamSeed> UVArxivRows();

// Water supply 852.
std::span<const ParamSeed> S852HotRows();
std::span<const ParamSeed> S852ConfigRows();
std::span<const ParamSeed> S852ControlRows();
std::span<const ParamSeed> S852TimerRows();
std::span<const ParamSeed> S852ArxivRows();

// Digital thermal disinfector.
std::span<const ParamSeed> DigHotRows();
std::span<const ParamSeed> DigConfigRows();
std::span<const ParamSeed> DigControlRows();
std::span<const ParamSeed> DigCalSensRows();
std::span<const ParamSeed> DigTimerRows();
std::span<const ParamSeed> DigArxivRows();

} // namespace vz::water
