#pragma once
// Registration of the drain, sensor, text-file, sap-flow and weather
// station views with the controller factory.
namespace vz {

// Registers TFTxtCtr, TFServerK, TFMeteo, TFDrain736, TForm276,
// TFDrain852 and TFMeridane. The drain views find their supplying mixer through
// SetDrainControllerFinder (drain_blocks.h).
void RegisterDrainViews();

} // namespace vz
