#pragma once
// Wardel's watch over Vizirad: once a minute it looks for Vizirad's main
// window (class "TFMain") and starts the watched program when there is none.
// Each change of what it found goes to the log and the tray hint; balloons
// say when the window was missing.
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

namespace vz {
class WindowPresence;
}

namespace vz::wardel {

enum WatchStatus : int {
    kObserverStarted = 0,
    kNotDetected = 1,
    kRestored = 2,
    kActive = 3,
};
extern const std::array<const char*, 4> kStatusTexts;

inline constexpr char kDefaultCommand[] = "Vizirad.exe";
inline constexpr char kWatchedClass[] = "TFMain";
inline constexpr char kTitle[] = "Wardel observer";
inline constexpr int kWatchIntervalMs = 60000;
inline constexpr int kWatchBalloonMs = 30000;

enum class BalloonIcon { Warning, Error };

struct Balloon {
    QString title;
    QString text;
    BalloonIcon icon = BalloonIcon::Warning;
    int timeoutMs = 0;
};

class Watchdog {
public:
    // Whether the watched window exists.
    using WindowProbe = std::function<bool()>;
    // Starts the program; true when it started. May throw: errors are
    // swallowed by the tick.
    using Starter = std::function<bool(const QString& command)>;
    // Why windows cannot be looked for at all; empty when they can.
    using FaultProbe = std::function<QString()>;

    // `argument` is the first command-line argument (empty when none).
    Watchdog(QString argument, WindowProbe probe, Starter starter);

    // The start: status 0, logged once.
    void Create();
    // The watch tick.
    void Tick();
    // Writes a status change to the log and the tray hint.
    void ShowStatus();
    // Adds a line to the log, dated and with the argument as a status is.
    void LogLine(const QString& text);

    // Asked when the window is not found: a missing window proves nothing
    // while windows cannot be looked for, and no second copy is started.
    FaultProbe Fault;

    // The program started when the window is missing.
    QString Command() const;
    QString Argument() const { return argument_; }

    int Status = kObserverStarted;
    int ShownStatus = kNotDetected;

    const QStringList& Log() const { return log_; }
    QString TrayHint() const { return hint_; }

    // Hooks of the window: a balloon to show, a log line added, a new hint.
    std::function<void(const Balloon&)> OnBalloon;
    std::function<void(const QString&)> OnLog;
    std::function<void(const QString&)> OnHint;

private:
    void Show(const Balloon& b);

    QString argument_;
    WindowProbe probe_;
    Starter starter_;
    QStringList log_;
    QString shownFault_;
    QString hint_ = QString::fromLatin1(kTitle);
};

// The real probe: a window of class "TFMain" exists.
bool WatchedWindowExists();
// The real fault probe: why this user's window claims cannot be looked at.
QString WatchFault();
// The real start: the command is the program itself (a path, or a name
// looked up beside Wardel and on the PATH), started with no arguments and
// no shell.
bool StartWatchedProgram(const QString& command, QString* error = nullptr);

// Wardel's window claimed before anything else: the claim is the look, so
// of two Wardels started together exactly one finds none there first.
// *another tells that another Wardel of this user was there first (this one
// then gives its claim up and ends). Where the claim cannot be made, the
// look alone tells, and the claim comes back unmade.
std::shared_ptr<WindowPresence> ClaimWardel(bool* another);

// Wardel started while another runs: the running one is asked to show its
// window (it may live where no tray shows it). True when it was asked;
// the new one then ends. False with why (for the operator) when it could
// not be asked.
bool ShowRunningWardel(QString* why = nullptr);
// Another Wardel of this user runs, also one whose door cannot be opened (its claim
// kept in it where no folder serves).
bool WardelRuns();

}  // namespace vz::wardel
