/*
 * Gives the program one place to reach its services, with a default set that does next to nothing
 * and a recording set that keeps what it was asked. Services() hands out the installed object, or
 * the defaults while none is installed. SetServices replaces that object outright, while
 * ScopedServices replaces it for its own lifetime. The recording set logs each call's name in one
 * shared list, which keeps the order across different kinds of call, and puts the arguments in a
 * list per kind.
 */
#include "vizirad/core/core_services.h"
#include "vizirad/core/block.h"

#include <span>

namespace vz {

namespace {

CoreServices& Defaults()
{
    static CoreServices defaults;
    return defaults;
}

// Not owned: nothing here deletes it, so an installed object must stay alive until it is replaced.
// Null selects the defaults.
CoreServices* installed = nullptr;

} // namespace

void CoreServices::AddEvent(const QString&, const QString&, int32_t, int32_t, int32_t) {}
void CoreServices::PlayVoice(const QString&) {}
// Reports failure and drops the callback without running it.
bool CoreServices::Request(TBlock&, uint8_t, int32_t, TBlockCallback) { return false; }
void CoreServices::Warning(const QString&) {}
void CoreServices::WarningAbout(const QString& text, const TFController&) { Warning(text); }
void CoreServices::WarningAboutNewController(const QString& text) { Warning(text); }
bool CoreServices::ConfirmOk(const QString&, const TFController*) { return false; }
void CoreServices::AskLater(const void*, const QString& text, bool,
                            std::function<void(bool yes)> answered, const TFController* about)
{
    // The answer is delivered before this call returns, so the caller must be ready for its
    // callback to run at once. The question is put even when the callback is empty.
    const bool yes = ConfirmOk(text, about);
    if (answered)
        answered(yes);
}
void CoreServices::AskYesNoLater(const void* key, const QString& text,
                                 std::function<void(bool yes)> answered, const TFController* about)
{
    AskLater(key, text, false, std::move(answered), about);
}
void CoreServices::CloseQuestion(const void*) {}
void CoreServices::SaveToArchive(TBlock&) {}
bool CoreServices::LoadArchived(TBlock&, int, TDateTime) { return false; }
void CoreServices::WriteNetFile(TBlock&) {}
void CoreServices::LoadAnalyzer(TBlock&) {}
void CoreServices::LoadXmlDefinition(TBlock&) {}
TDateTime CoreServices::Now() { return Clock::Now(); }

CoreServices& Services() { return installed ? *installed : Defaults(); }

// Passing null goes back to the defaults.
void SetServices(CoreServices* services) { installed = services; }

// The old pointer is saved before the body overwrites it. Nested scopes must end in reverse order:
// with B inside A, ending B brings back A, and ending A brings back what preceded it.
ScopedServices::ScopedServices(CoreServices& services) : previous_(installed)
{
    installed = &services;
}

ScopedServices::~ScopedServices() { installed = previous_; }

// ---- RecordingServices ----

void RecordingServices::AddEvent(const QString& ctrName, const QString& text, int32_t color,
                                 int32_t reserved, int32_t bgColor)
{
    calls << "AddEvent";
    events.push_back({ctrName, text, color, reserved, bgColor});
}

void RecordingServices::PlayVoice(const QString& name)
{
    calls << "PlayVoice";
    voices << name;
}

bool RecordingServices::Request(TBlock& block, uint8_t cmd, int32_t offset,
                                TBlockCallback callback)
{
    calls << "Request";
    const std::span<const uint8_t> image = block.Image();
    // The image bytes are copied, so later changes to the block leave the record intact, but the
    // block itself is held by pointer. The callback is stored, not run.
    requests.push_back({&block, cmd, offset, std::move(callback), {image.begin(), image.end()}});
    return requestResult;
}

void RecordingServices::Warning(const QString& text)
{
    calls << "Warning";
    warnings << text;
}

bool RecordingServices::ConfirmOk(const QString& text, const TFController*)
{
    calls << "ConfirmOk";
    confirms << text;
    return confirmAnswer;
}

void RecordingServices::SaveToArchive(TBlock& block)
{
    calls << "SaveToArchive";
    archiveSaves.push_back(&block);
}

bool RecordingServices::LoadArchived(TBlock& block, int mode, TDateTime date)
{
    calls << "LoadArchived";
    archiveLoads.push_back({&block, mode, date});
    return loadResult;
}

void RecordingServices::WriteNetFile(TBlock& block)
{
    calls << "WriteNetFile";
    netFiles.push_back(&block);
}

void RecordingServices::LoadAnalyzer(TBlock& block)
{
    calls << "LoadAnalyzer";
    analyzerLoads.push_back(&block);
}

void RecordingServices::LoadXmlDefinition(TBlock& block)
{
    calls << "LoadXmlDefinition";
    xmlLoads.push_back(&block);
}

// A set time overrides the clock. This call is not logged.
TDateTime RecordingServices::Now() { return now ? *now : Clock::Now(); }

// Empties the records only; the preset answers and the set time stay in force.
void RecordingServices::Clear()
{
    events.clear();
    voices.clear();
    requests.clear();
    warnings.clear();
    confirms.clear();
    archiveSaves.clear();
    archiveLoads.clear();
    netFiles.clear();
    analyzerLoads.clear();
    xmlLoads.clear();
    calls.clear();
}

} // namespace vz
