#pragma once
// Bringing the editor's window to the foreground for a file handed over by
// a later start.
#include <QByteArray>

class QWidget;

namespace vz::qxed {

// The launch time in a startup notification id ("..._TIME<n>"); 0 when it
// carries none.
quint32 StartupIdTime(const QByteArray& startupId);

// Restores the window when it is minimised, moves it clear of other
// programs' windows that stay on top where they would hide it, shows it,
// puts it on top and asks for it to become the active window (not where
// half of it stays hidden under them). startupId is the startup
// notification id the desktop gave the process that handed the file over
// (its "DESKTOP_STARTUP_ID"): on X11 the activation is asked for with the
// time of that launch, which window managers that prevent focus stealing
// accept, and the launch is reported finished, since that process shows no
// window of its own. True when the window is the active one already.
bool ForceForegroundWindow(QWidget* window, const QByteArray& startupId = QByteArray());

// The program's own launch: the windowing system's plugin would name it
// unquoted in its "remove" message, so that an id with a blank or a quote
// named another launch; the program takes the id out of the environment
// before any application is made (TakeStartupId) and, once its window is
// shown, marks the window with it and reports the launch finished with the
// id quoted (ReportOwnLaunchDone; nothing off X11 or without an id).
QByteArray TakeStartupId();
void ReportOwnLaunchDone(QWidget* window, const QByteArray& startupId);

} // namespace vz::qxed
