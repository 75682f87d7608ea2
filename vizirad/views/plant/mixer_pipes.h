#pragma once
// The flow strips of the mixer views laid on the pipes of our mixer picture.
#include "vizirad/core/controls.h"

#include <QRect>

#include <vector>

namespace vz {

class TBlock;
class TFPicCtr;

// Lays `strips` on the pipes of our mixer picture laid out over `picture`
// (960 x 540 of its own): those to the right along the water line at the
// bottom, those upwards on the pipe rising from the pump, those to the left
// along the line above the mixing tank, those downwards on its drop into
// the tank. Other kinds stay where they are.
void LayMixerFlows(const QRect& picture, const std::vector<TFBox*>& strips);

// Whether water flows through a mixer or a water unit, as its state block
// shows it: a pump on (a row "Насос ..." that is a bit, or reads off or
// on) and its current flow above 0, each where the block shows it. A block
// that shows neither says nothing against it (true).
bool WaterFlows(TBlock& state);
// The flow strips show (and move) only while water flows.
void ShowFlowStrips(TFPicCtr& view, bool flows);

} // namespace vz
