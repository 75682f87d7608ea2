#pragma once
// A window brought to the operator at his command, whichever program's it
// is: on the desktop he is on, restored, over the windows there and with
// the keyboard. Vizirad's window stack adds its own order to this; the
// companions call it when another program asks them to come forward.
//
//   BringToOperator(window); // "bring to front" came over the presence socket
class QWidget;

namespace vz {

// Moves a window the operator left on another desktop, shown or minimised
// there, to the desktop he is on now. Nothing for a window never shown,
// one on every desktop, or where the windowing system has no desktops.
void ToOperatorsDesktop(QWidget& window);

// Moves a window about to come to the operator that other programs'
// windows staying on top would hide (in part) beside them on its screen:
// to the nearest place clear of them, else where most of it is in sight.
// True when it is then in sight enough to take the keyboard, half of it at
// least; always for a window that stays on top itself.
bool ClearOfOtherProgramsOnTop(QWidget& window);

// Shows a top-level window to the operator: moved to his desktop first
// (a window manager only marks a window on another desktop as wanting
// attention when it is asked to activate it), restored when minimised (to
// the state it had: maximised stays maximised), moved clear of other
// programs' windows that stay on top where they would hide it
// (`ClearOfOtherProgramsOnTop`), shown, raised and given the keyboard;
// where half of it or more stays hidden under them, the keyboard stays
// where it was.
void BringToOperator(QWidget& window);

} // namespace vz
