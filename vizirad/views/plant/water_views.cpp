/*
 * Hands the controller factory one creator for each of five water view classes; a creator builds a
 * new view with no arguments and passes its ownership to the caller as a unique_ptr.
 */
#include "vizirad/views/plant/water_views.h"

#include "vizirad/core/factory.h"
#include "vizirad/views/plant/water_disinf.h"
#include "vizirad/views/plant/water_ready.h"

#include <memory>

namespace vz {

void RegisterWaterViews()
{
    RegisterViewClass(ViewClass::TFWater, [] { return std::make_unique<TFWater>(); });
    RegisterViewClass(ViewClass::TFDesinf, [] { return std::make_unique<TFDesinf>(); });
    RegisterViewClass(ViewClass::TFDisinfDig, [] { return std::make_unique<TFDisinfDig>(); });
    RegisterViewClass(ViewClass::TFUVDisinf, [] { return std::make_unique<TFUVDisinf>(); });
    RegisterViewClass(ViewClass::TFSupplay852, [] { return std::make_unique<TFSupplay852>(); });
}

} // namespace vz
