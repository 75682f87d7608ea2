#pragma once
// Definition tables of the irrigation mixer blocks (714 and 852 mixers):
// constant seed rows that each block class turns into its shared mutable
// table on first use. Rows left blank (no name, condition 10000) keep the
// numbering of the controller's table where it skips a number.
#include "vizirad/core/block.h"

#include <span>

namespace vz::mixer {

std::span<const ParamSeed> HotPolS1Seed();       // 67 rows, modification up to 7
std::span<const ParamSeed> HotPolS2Seed();       // 64 rows, modification 8 and up
std::span<const ParamSeed> HotPol852Seed();      // 69 rows
std::span<const ParamSeed> ControlIrrigSeed();   // 69 rows
std::span<const ParamSeed> ControlIrrig852Seed();
std::span<const ParamSeed> ConfigSeed();         // 62 rows (46 on early firmware)
std::span<const ParamSeed> Config852Seed();
std::span<const ParamSeed> CalSens731Seed();     // 9 rows
std::span<const ColSeed> CalSens731Columns();    // 25 sensor captions, flags in Kind
std::span<const ColSeed> CalSens852Columns();    // 11 calibration fields
std::span<const ParamSeed> TimerSeedA();         // 63 rows
std::span<const ParamSeed> TimerSeedB();         // 67 rows
std::span<const ParamSeed> TimerSeedC();         // 23 rows
std::span<const ParamSeed> TimerSeedD();         // 62 rows
std::span<const ParamSeed> TimerSeedE();         // 23 rows
std::span<const ParamSeed> Timer852PlainSeed();  // 62 rows
std::span<const ParamSeed> Timer852DrainSeed();  // 62 rows
std::span<const ParamSeed> IrrTotalSeed();       // 14 rows
std::span<const ParamSeed> ArxivSeed();          // 19 rows
std::span<const ParamSeed> IrrArxPCSeed();       // 11 rows
std::span<const ParamSeed> PlanSeed();           // 8 rows
std::span<const ParamSeed> TimerSiod714Seed();   // 12 rows
std::span<const AnalyzerSeed> HotPolAnalyzerSeed(); // 4 items
// Whether forecast row r (1-based) is added up in the sum column.
bool IrrTotalSummed(int row);

// Sensor names of the water preparation controller's calibration, in column
// order, with the value type and units of its reference rows.
struct SensorName {
    const char* Name;
    uint8_t Format;
    const char* Unit;
};
std::span<const SensorName> CalSens729Sensors(); // 17 sensors

} // namespace vz::mixer
