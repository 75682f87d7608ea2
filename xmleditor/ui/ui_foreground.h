#pragma once
// Bringing the editor's window to the foreground for a file handed over by
// a later start.
#include <QByteArray>

class QWidget;

namespace vz::qxed {

// The launch time in a startup notification id ("..._TIME<n>"); 0 when it
// carries none.
quint32 StartupIdTime(const QByteArray& startupId);

// Restores the window when it is minimised, shows it, puts it on top and
// asks for it to become the active window. startupId is the startup
// notification id the desktop gave the process that handed the file over
// (its "DESKTOP_STARTUP_ID"): on X11 the activation is asked for with the
// time of that launch, which window managers that prevent focus stealing
// accept, and the launch is reported finished, since that process shows no
// window of its own. True when the window is the active one already.
bool ForceForegroundWindow(QWidget* window, const QByteArray& startupId = QByteArray());

} // namespace vz::qxed
