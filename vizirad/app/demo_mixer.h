#pragma once
// The demonstration's irrigation mixers (714 and 852): a site that has
// irrigated today. Eight valves in pairs water four zones; each zone has an
// irrigation task whose window began before the site started, so the
// controller's archive holds today's irrigation so far (with yesterday's and
// the day before's), the plan gives every zone plants, and the day
// simulation of the view's own task block forecasts the whole day.
//
//   FurnishMixer(view, Clock::Now()) after the blocks have their values
//   and before they are served; the state rows it returns keep the value
//   it gave them or move only inside the span it names.
#include "platform/text/datetime.h"

#include <vector>

namespace vz {

class TFPicCtr;

// A state row the mixer site fixes.
struct MixerStateRow {
    int param = 0;
    // The span the row's value moves in; both 0: the value stays as given.
    double low = 0;
    double high = 0;
};

// Gives a mixer view's blocks a site that irrigated today (the control,
// configuration, plan, task and archive blocks and the irrigation state),
// writes the crop names file where there is none and archives today's
// task set, plan and controller archive where today has none yet. Nothing
// for a view that is not a mixer.
std::vector<MixerStateRow> FurnishMixer(TFPicCtr& view, TDateTime now);

} // namespace vz
