#pragma once
// Definition tables of the climate settings blocks, normal and 864 sets.
// Each function returns the constant seed rows of one block class; the
// class makes its mutable table from them with SharedParams. Index is the
// byte offset inside the block's column record (zone, program or sensor
// group); for the configuration tables it is the 16-bit word index.
#include "vizirad/core/block.h"

#include <span>

namespace vz {

// Control parameters, one 86-byte record per zone (5 leading bytes unused).
std::span<const ParamSeed> ControlVQTable();    // TControl_VQ, 22 rows
std::span<const ParamSeed> ControlVQ864Table(); // TControl_VQ864, 27 rows

// Programs, one 50-byte record per program. Row 4 of the normal table
// (Index -1) and the deficit row (Kind 2) are computed by the block.
std::span<const ParamSeed> TimerVQTable();    // TTimer_VQ, 26 rows
std::span<const ParamSeed> TimerVQ864Table(); // TTimer_VQ864, 26 rows

// Strategy: 56-byte (normal) and 64-byte (864) zone records.
std::span<const ParamSeed> StrategyVQTable();    // TStrategy_VQ, 20 rows
std::span<const ParamSeed> StrategyVQ864Table(); // TStrategy_VQ864, 64 rows

// Configuration: rows 1..10 systems, then output relays, then inputs; Index
// r - 1 is word r - 1 of the zone's record.
std::span<const ParamSeed> ConfigVQTable();    // TConfig_VQ, 100 rows
std::span<const ParamSeed> ConfigVQ864Table(); // TConfig_VQ864, 104 rows

// Sensor calibrations, seven rows per sensor in 12-byte groups.
std::span<const ParamSeed> CalInSensVQTable();    // TCalInSens_VQ, 133 rows
std::span<const ParamSeed> CalInSensVQ864Table(); // TCalInSens_VQ864, 210 rows
std::span<const ParamSeed> CalOutSensVQTable();   // TCalOutSens_VQ (both sets), 77 rows

// Mechanisms, three rows per mechanism in 8-byte groups.
std::span<const ParamSeed> ParMecVQTable();    // TParMec_VQ, 48 rows
std::span<const ParamSeed> ParMecVQ864Table(); // TParMec_VQ864, 63 rows

// Control tolerances, four rows per signal in 8-byte groups (both sets).
std::span<const ParamSeed> LevVQTable(); // TLev_VQ, 76 rows

// Warnings read from the state image's zone records (590 / 602 bytes).
std::span<const ParamSeed> HotAlarmTable();    // THotAlarm, 13 rows
std::span<const ParamSeed> HotAlarm864Table(); // THotAlarm864, 13 rows

// Air-handling fans: five rows used cyclically over 9-byte fan records.
std::span<const ParamSeed> HotFansTable(); // THotFans, 5 rows

} // namespace vz
