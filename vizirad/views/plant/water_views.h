#pragma once
// Registration of the water family's views with the controller factory.

namespace vz {

// Registers TFWater, TFDesinf, TFDisinfDig, TFUVDisinf and TFSupplay852.
void RegisterWaterViews();

} // namespace vz
