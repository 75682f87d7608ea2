/*
 * Stores callbacks in the link object that BoilerClimate() returns by reference. The lambdas
 * capture nothing and look up their data at call time, so installing them reads no climate state.
 * For the opposite direction, a separate lookup hands out two block pointers from a boiler-room
 * view.
 */
#include "vizirad/views/plant/boiler_climate.h"

#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/boiler_views.h"

namespace vz {

void InstallBoilerClimateLink()
{
    boiler::BoilerClimateLink& link = boiler::BoilerClimate();
    link.Consumers = [] {
        std::vector<boiler::ClimateConsumer> out;
        for (const HandClimEntry& e : HandClimList())
            if (e.View)
                out.push_back({e.View, e.Zone});
        return out;
    };
    link.MaxHeatDemand = [](TFController& view, int zone, int group, QString& text, double& max) {
        ClimateViewFields* fields = ClimateFields(&view);
        // Without a heating-group configuration the result is true, and text and max keep the
        // caller's values.
        if (!fields || !fields->WarmGroupConfig)
            return true;
        return fields->WarmGroupConfig->MaxHeatDemand(uint16_t(zone), uint16_t(group), max, text);
    };
    link.MaxCO2Demand = [](TFController& view, int zone, int fan, QString& text, double& max) {
        ClimateViewFields* fields = ClimateFields(&view);
        if (fields && fields->WarmGroupConfig)
            fields->WarmGroupConfig->MaxCO2Demand(uint16_t(zone), uint16_t(fan), max, text);
    };
    link.ZoneHeatPower = [](TFController& view, int zone) {
        const ClimateViewFields* fields = ClimateFields(&view);
        // Element 0 is not served: with a size of 5, zones 1 to 4 pass and zone 5 yields 0.0.
        if (!fields || zone < 1 || zone >= int(fields->ZoneHeatPower.size()))
            return 0.0;
        return fields->ZoneHeatPower[size_t(zone)];
    };
    // The boiler controller takes the sun in whole W/m2.
    link.FreshSun = [](TDateTime now) { return FreshWeather(kWeatherSun, now, 13); };
    link.ShowTopMessage = [](const QString& text) {
        if (ClimateEnv().ShowTopMessage)
            ClimateEnv().ShowTopMessage(text);
    };
    link.HideTopMessage = [] {
        if (ClimateEnv().HideTopMessage)
            ClimateEnv().HideTopMessage();
    };
}

std::optional<BoilerRoomBlocks> BoilerRoomBlocksOf(TFController* view)
{
    auto* room = dynamic_cast<TFBoilerIPC*>(view);
    // Both pointers stay null until Setup creates the blocks; a null view also ends here, since
    // the cast yields null. The view's destructor frees its blocks, so callers must not keep the
    // result longer.
    if (!room || !room->Parts.panelBlock || !room->Parts.mechBlock)
        return std::nullopt;
    return BoilerRoomBlocks{room->Parts.panelBlock, room->Parts.mechBlock};
}

} // namespace vz
