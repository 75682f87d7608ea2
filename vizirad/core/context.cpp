/*
 * Holds the process's single state object and hands it out by reference, so a change made through
 * Ctx reaches every later caller.
 */
#include "vizirad/core/context.h"

namespace vz {

ViziradContext& Ctx()
{
    // Built on the first call, which C++ keeps to one thread.
    static ViziradContext context;
    return context;
}

QString ApplicationTitle()
{
    return Ctx().Title.isEmpty() ? QStringLiteral("Vizirad") : Ctx().Title;
}

void ResetContext()
{
    // Atomics cannot be copied, so the context cannot be assigned whole: a new field needs its own
    // line here.
    ViziradContext& c = Ctx();
    c.ViziradState = kStateStarting;
    c.AccessLevel = 20;
    c.ViewerCopy = 0;
    c.UploaderHandle = 0;
    c.LinkState = 0;
    c.ViziradName.clear();
    c.Title.clear();
    c.LastMessage.clear();
    c.LastMessageColor = 0x8000;
    c.LastActiveName.clear();
    c.SpeakPriority = 0;
    c.ControllerListChanged = false;
    c.MeteoViewOpen = false;
    c.WeatherPublished = false;
    c.SunRise = 0;
    c.SunSet = 0;
    MenuSwitches& s = c.Switches;
    for (std::atomic<bool>* sw : {&s.mnAutoSynxTime, &s.mnHotArchive, &s.mnTransferSun,
                                  &s.mnArchServerVZR, &s.mnAudServerVZR, &s.mnOnTestArtefact,
                                  &s.mnNetManagement, &s.mnInternet, &s.mnSaveView,
                                  &s.mFastCOM, &s.mBreakCheckSum})
        sw->store(false);
    c.Cell = CellFacts{};
}

} // namespace vz
