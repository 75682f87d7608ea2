#pragma once
// The stacking order of top-level windows as the windowing system keeps it,
// where it says (X11: the window manager's "_NET_CLIENT_LIST_STACKING", or
// the root window's children when no window manager runs). Elsewhere
// (Wayland, the offscreen platform) the program cannot know and keeps the
// order it sees itself.
//
//   if (auto order = SystemStacking::Order()) ... // bottom first
//   SystemStacking::Watch([] { /* the order may have changed */ });
#include <QRect>
#include <QWindow>

#include <functional>
#include <optional>
#include <vector>

namespace vz::SystemStacking {

// Whether the windowing system tells its order (X11).
bool Tells();

// The top-level windows of the display, bottom first; std::nullopt where
// the windowing system does not tell.
std::optional<std::vector<WId>> Order();

// Asks the window manager to keep a window not yet on screen above the
// normal windows ("_NET_WM_STATE_ABOVE"), as a window made to stay on top
// asks; false where the windowing system has no such state.
bool KeepAbove(WId window);

// Asks the window manager to show a window not yet on screen on every
// desktop ("_NET_WM_DESKTOP" 0xFFFFFFFF): the operator who goes to another
// desktop finds it there; false where the windowing system has no
// desktops.
bool OnEveryDesktop(WId window);

// Asks the window manager to move a window the operator left on another
// desktop (shown or minimised there) to the desktop he is on now, before
// the program shows and raises it; false where the windowing system has
// no desktops or the window is on his desktop (or every one) already.
bool ToCurrentDesktop(WId window);

// Whether a window is on the desktop the operator is on now (or on every
// one): false only where the windowing system says it lies on another.
bool OnCurrentDesktop(WId window);

// Hands a key the windowing system delivers to one of the program's
// windows to the window `target` names for it instead (0: where it came),
// before the program sees it; false where the windowing system does not
// deliver keys through it (X11 only). One router.
bool RouteKeys(std::function<WId(WId window)> target);

// Hands the window manager's request to close one of the program's
// windows (the operator's Alt+F4 or a task bar's close) to `closed` before
// the program sees it; the request is dropped where `closed` returns true.
// False where the windowing system does not deliver such requests through
// it (X11 only). One router.
bool RouteCloses(std::function<bool(WId window)> closed);

// Calls `changed` (on the GUI thread) whenever a window manager restacks
// windows; false where the windowing system does not tell. One watcher.
bool Watch(std::function<void()> changed);

// Calls `changed` (on the GUI thread) whenever the operator goes to another
// desktop or a window of the program is moved to another; false where the
// windowing system has no desktops. One watcher.
bool WatchDesktops(std::function<void()> changed);

// The window the window manager says the operator works in
// ("_NET_ACTIVE_WINDOW"); 0: none, or the windowing system does not say.
WId ActiveWindow();

// Calls `changed` (on the GUI thread) whenever the window manager's active
// window changes; false where the windowing system does not tell. One
// watcher.
bool WatchActive(std::function<void()> changed);

// Calls `pressed` (on the GUI thread) whenever a mouse button is pressed
// anywhere on the display. A click on another program's window that takes
// no keyboard (a clock) changes neither the active window nor, where the
// window manager raises it within its layer to where it stood already,
// the order it lists. False where the windowing system does not tell (X11
// with the input extension 2.1 only). One watcher.
bool WatchPresses(std::function<void()> pressed);

// The top-level window under the pointer: the client the window manager
// framed (0: none, the desktop, a dock or task bar).
WId ClientUnderPointer();

// The area of a top-level window on the screen with the frame the window
// manager put it in; empty where it is not on the screen (minimised, on
// another desktop) or the windowing system does not say.
QRect FrameOf(WId window);

// The area of a top-level window's own content on the screen, inside the
// frame FrameOf gives; empty where FrameOf is.
QRect ClientOf(WId window);

// The frames of other programs' windows on the screen that stay on top
// ("_NET_WM_STATE_ABOVE"), on the operator's desktop; none where the
// windowing system does not say.
std::vector<QRect> OtherProgramsOnTop();

// Asks the window manager to stack a window of the program directly under
// another window (another program's that came over it); false where the
// windowing system has no such request.
bool PutUnder(WId window, WId sibling);

// Whether a window is one the operator works in, not the desktop, a dock
// or a task bar ("_NET_WM_WINDOW_TYPE"); true where nothing says.
bool Ordinary(WId window);

} // namespace vz::SystemStacking
