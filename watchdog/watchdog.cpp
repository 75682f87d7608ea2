/*
 * Watches for one program's window and starts the program when the window is missing. Create sets
 * the first status, then each Tick probes, may run the starter and ends in ShowStatus, which logs
 * and hints only when the status has changed. Results leave through the optional callbacks OnLog,
 * OnHint and OnBalloon. The free functions below supply the real probe, fault check and starter,
 * and the claim that tells a second Wardel from the first.
 */
#include "watchdog/watchdog.h"

#include "platform/presence/presence.h"
#include "platform/text/datetime.h"

namespace vz::wardel {

// Indexed by the status constants, so the order here must match their values.
const std::array<const char*, 4> kStatusTexts = {
    "Observer started",
    "Vizirad not detected",
    "Vizirad restored",
    "Vizirad active",
};

Watchdog::Watchdog(QString argument, WindowProbe probe, Starter starter)
    : argument_(std::move(argument)), probe_(std::move(probe)), starter_(std::move(starter))
{
}

QString Watchdog::Command() const
{
    return argument_.isEmpty() ? QString::fromLatin1(kDefaultCommand) : argument_;
}

void Watchdog::Show(const Balloon& b)
{
    if (OnBalloon)
        OnBalloon(b);
}

void Watchdog::Create()
{
    Status = kObserverStarted;
    // Any value other than Status would do: it makes ShowStatus see a change and log the first
    // line.
    ShownStatus = kNotDetected;
    ShowStatus();
}

void Watchdog::Tick()
{
    const bool found = probe_ && probe_();
    // The fault is asked for only when the window was not found. An empty probe counts as not
    // found.
    const QString fault = found || !Fault ? QString() : Fault();
    if (!fault.isEmpty() && fault != shownFault_)
        LogLine(fault);
    // An unchanged fault is logged once, and a tick without one resets this: fault, fault, none,
    // fault gives two lines.
    shownFault_ = fault;
    if (found) {
        Status = kActive;
    } else if (!fault.isEmpty()) {
        // The status stays as it was: nothing is known about the window.
    } else {
        try {
            Show({QStringLiteral("Attention"), QString::fromLatin1(kStatusTexts[kNotDetected]),
                  BalloonIcon::Error, kWatchBalloonMs});
            // Set before the start, so a starter that throws leaves "not detected". After a
            // successful start only "restored" is logged, since ShowStatus sees just the final
            // value. The balloon, unlike the log line, comes again on every failing tick.
            Status = kNotDetected;
            if (starter_ && starter_(Command())) {
                Show({QStringLiteral("Attention"), QString::fromLatin1(kStatusTexts[kRestored]),
                      BalloonIcon::Warning, kWatchBalloonMs});
                Status = kRestored;
            }
        } catch (...) {
            // A start that fails in any way leaves the status as it is.
        }
    }
    ShowStatus();
}

void Watchdog::ShowStatus()
{
    if (Status == ShownStatus)
        return;
    ShownStatus = Status;
    const QString text = QString::fromLatin1(kStatusTexts[size_t(Status) % kStatusTexts.size()]);
    LogLine(text);
    hint_ = QString::fromLatin1(kTitle) + QStringLiteral(" > ") + text;
    if (OnHint)
        OnHint(hint_);
}

// Shows the argument as given, so an empty one appears as [] although Command() then uses the
// default.
void Watchdog::LogLine(const QString& text)
{
    const TDateTime now = Clock::Now();
    const QString line = DateToStr(now) + QStringLiteral(" ") + TimeToStr(now) + QStringLiteral(" -> [") +
                         argument_ + QStringLiteral("] ") + text;
    log_.append(line);
    if (OnLog)
        OnLog(line);
}

bool WatchedWindowExists() { return WindowExists(QString::fromLatin1(kWatchedClass)); }

bool WardelRuns()
{
    return WindowExists(QStringLiteral("TFWardel"), QString::fromLatin1(kTitle));
}

// The claim is returned even when it failed, so the caller can still ask it for the error text.
// another must not be null.
std::shared_ptr<WindowPresence> ClaimWardel(bool* another)
{
    auto claim = std::make_shared<WindowPresence>(QStringLiteral("TFWardel"), QString::fromLatin1(kTitle));
    *another = claim->Claim() ? claim->WasTaken() : WardelRuns();
    return claim;
}

bool ShowRunningWardel(QString* why)
{
    const WindowRef running = FindWindow(QStringLiteral("TFWardel"), QString::fromLatin1(kTitle));
    if (PostWindowMessage(running, WindowMessage::BringToFront))
        return true;
    if (why) {
        // A claim kept in its program is named by the process that keeps it.
        const QStringList parts = running.serverName.split(QLatin1Char('/'));
        // "/proc/123/x" splits into "", "proc", "123" and "x", so parts[2] is the process number.
        const QString holder = running.serverName.startsWith(QStringLiteral("/proc/")) && parts.size() > 2
                                   ? QStringLiteral("process %1").arg(parts[2])
                                   : running.serverName;
        *why = running.IsNull() ? QStringLiteral("it ended meanwhile")
                                : QStringLiteral("it does not take requests (%1)").arg(holder);
    }
    return false;
}

QString WatchFault()
{
    return FindWindowFault();
}

bool StartWatchedProgram(const QString& command, QString* error)
{
    const StartResult r = StartProgram(command, {});
    if (error)
        *error = r.errorText;
    return r.ok;
}

}  // namespace vz::wardel
