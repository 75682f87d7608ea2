#include "vizirad/views/plant/mixer_pipes.h"

#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/flow_pipes.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"

#include <algorithm>
#include <climits>
#include <optional>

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

namespace vz {

bool WaterFlows(TBlock& state)
{
    if (!state.IsValid())
        return true;
    // Nothing flows while its pumps stand, or while its flow reads none.
    std::optional<bool> flowing;
    std::optional<bool> pumping;
    for (int param = 1; param <= state.ParamCount; ++param) {
        if (state.ParamState(1, param) == 2)
            continue;
        // A computed row names itself in column 0.
        QString name;
        if (const TParamDef* def = state.ParamDef(param)) {
            name = def->Name;
        } else {
            try {
                state.Value(kModeFormat, 0, param, name);
            } catch (const std::exception&) {
                continue;
            }
        }
        name = name.trimmed();
        const bool flow = name == QStringLiteral("Текущий расход");
        if (!flow && !name.startsWith(QStringLiteral("Насос")))
            continue;
        QString text;
        double value = 0;
        uint8_t type = 0;
        try {
            // A computed row may select no cell: its text says it.
            if (state.SelectCell(1, param))
                type = Cells().CellType;
            value = state.Value(kModeFormat, 1, param, text);
        } catch (const std::exception&) {
            continue;
        }
        text = text.trimmed();
        const bool offOrOn = text == Msg(37) || text == Msg(38);
        if (!flow && type != 21 && type != 29 && !offOrOn)
            continue; // a pump's setting or mode, not its state
        const bool on = offOrOn ? text == Msg(38) : value > 0;
        std::optional<bool>& what = flow ? flowing : pumping;
        what = what.value_or(false) || on;
    }
    return flowing.value_or(true) && pumping.value_or(true);
}

void ShowFlowStrips(TFPicCtr& view, bool flows)
{
    for (TFBox* strip : view.findChildren<TFBox*>()) {
        const int kind = view.TagKind(strip->Tag());
        if (kind >= kFlowKindFirst && kind <= kFlowKindLast)
            strip->setVisible(flows);
    }
}

} // namespace vz
