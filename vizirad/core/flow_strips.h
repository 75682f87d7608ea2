#pragma once
// What a view needs to keep its list of flow strips between animation steps.
#include <cstdint>

namespace vz {

// Changes whenever a flow strip is made, freed or given another parent
// (main thread): a view finds its strips again only then.
uint64_t FlowBoxGeneration();

} // namespace vz
