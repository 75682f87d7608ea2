#include "vizirad/views/plant/drain_views.h"

#include "vizirad/core/factory.h"
#include "vizirad/views/plant/drain_852.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/drain_meridane.h"
#include "vizirad/views/plant/meteo_view.h"
#include "vizirad/views/plant/sapflow_view.h"
#include "vizirad/views/plant/txtctr_view.h"

#include <memory>

namespace vz {

void RegisterDrainViews()
{
    RegisterViewClass(ViewClass::TFTxtCtr, [] { return std::make_unique<TFTxtCtr>(); });
    RegisterViewClass(ViewClass::TFServerK, [] { return std::make_unique<TFServerK>(); });
    RegisterViewClass(ViewClass::TFMeteo, [] { return std::make_unique<TFMeteo>(); });
    RegisterViewClass(ViewClass::TFDrain736, [] { return std::make_unique<TFDrain736>(); });
    RegisterViewClass(ViewClass::TForm276, [] { return std::make_unique<TForm276>(); });
    // No type character selects the 852 drain view; it is registered so
    // that a view made for its class is this one.
    RegisterViewClass(ViewClass::TFDrain852, [] { return std::make_unique<TFDrain852>(); });
    RegisterViewClass(ViewClass::TFMeridane, [] { return std::make_unique<TFMeridane>(); });
}

} // namespace vz
