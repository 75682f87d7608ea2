#pragma once
// A view's tables are filled only while the view is in sight. Formatting
// every cell of a block into its table at each poll is drawing work: out of
// sight the table is owed, and filled once, from the values of then, when
// the view comes into sight (one piece of waiting work per view fills every
// table it owes). A fill in sight clears what that table was owed; a view
// closed while it owes its tables runs none of them.
//
// Only for tables nothing else reads (no saved layout, export or rule
// check takes their cells): those are filled at every poll as before.
//
//   FillInSight(*this, TotalModel, [self] { if (self) BlockToGrid(...); });
#include <functional>

namespace vz {

class TFPicCtr;

// Runs `fill` now while `view` is in sight; else once when it comes into
// sight. Given again for the same `table` meanwhile, it takes the place of
// the earlier. `fill` must check that what it fills still exists.
void FillInSight(TFPicCtr& view, const void* table, std::function<void()> fill);

} // namespace vz
