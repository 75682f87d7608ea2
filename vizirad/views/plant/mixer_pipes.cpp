#include "vizirad/views/plant/mixer_pipes.h"

#include "vizirad/core/flow_pipes.h"

#include <algorithm>
#include <climits>

namespace vz {

void LayMixerFlows(const QRect& picture, const std::vector<TFBox*>& strips)
{
    const auto byKind = StripsByKind(strips);
    const auto at = [&picture](int x, int y) { return OnPicture(picture, x, y); };
    // As thick as the pipes look, thin enough for a small picture.
    const int thickness = picture.height() >= 250 ? 9 : 7;
    const int half = thickness / 2;
    // The water line from its inlet to the pump, leaving before the strips
    // the pipe the nearest of them samples.
    const std::vector<TFBox*>& rightward = byKind[kFlowRight - kFlowRight];
    int nearest = INT_MAX;
    for (const TFBox* s : rightward)
        nearest = std::min(nearest, FlowDistance(s->Tag(), 0, 0));
    const QPoint inlet = at(20, 470);
    LayStripsAlong(rightward, rightward.empty() ? inlet : inlet + QPoint(nearest + 2, 0), at(436, 470), thickness);
    // Up the rising pipe from the water line's middle, where the first
    // samples, over its corner.
    const QPoint rise = at(520, 470) - QPoint(0, 1);
    const QPoint corner = at(520, 260);
    LayStripsAlong(byKind[kFlowUp - kFlowRight], rise, corner - QPoint(0, half), thickness);
    // Along the top to the mixing tank's drop, over its corner; the first
    // strip starts beside the rising pipe's strips, where it samples.
    const QPoint drop = at(340, 260);
    LayStripsAlong(byKind[kFlowLeft - kFlowRight], corner - QPoint(half + 1, 0), drop - QPoint(half, 0),
                   thickness);
    // Down into the tank, from below the top line.
    LayStripsAlong(byKind[kFlowDown - kFlowRight], drop + QPoint(0, thickness - half), at(340, 330), thickness);
}

} // namespace vz
