#pragma once
// Which of the program's own windows lie over which. The windowing system
// tells a program nothing of the stacking order of its windows, and some
// (X11 without a compositor, the offscreen platform) report a covered
// window as exposed; so the program keeps the order it sees itself: a
// window shown, activated or raised by the program goes on top. A window is
// covered when the windows kept above it hide all of it. Windows of other
// programs are not known: they can only hide more than this says, so a
// window said to be uncovered may still be hidden, never the reverse unless
// something raised it unseen. Where the windowing system tells its
// stacking order (X11), that order is followed instead.
//
// A tracked window that is covered or minimised rests: it takes no paints
// and gives back its drawing buffer (width x height x 4 bytes, the largest
// part of what an open view costs) until it is uncovered, restored or
// raised, when it is drawn anew whole. A window the windowing system shows
// part of while the stack thinks it covered wakes at once. Work that only
// draws (a value's room, a relayout, an animation) waits while a window is
// out of sight and runs once when it comes into sight (`WhenInSight`).
//
//   WindowStack::Instance().Track(view);   // once, for a top-level window
//   if (WindowStack::Instance().Covered(view)) return; // nothing to draw
#include "platform/stacking/to_operator.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vz {

class WindowStack : public QObject {
public:
    static WindowStack& Instance();

    // Follows a window of the program from now on (again: nothing new).
    void Track(QWidget* window);
    // Raises the window and puts it on top (raise() sends no event).
    void Raise(QWidget* window);
    // Puts the window on top: the program raised it by other means, or
    // changed what it hides.
    void Raised(QWidget* window);
    // True when tracked windows above it hide the whole window. A window
    // not tracked, not a window or not visible is never covered.
    bool Covered(const QWidget* window);
    // True while the window rests (see above).
    bool Resting(const QWidget* window) const;
    // True when a tracked window above it hides any part of it.
    bool Overlapped(const QWidget* window);
    // False while a tracked window shown before is out of sight: hidden,
    // minimised, resting or covered, or back in sight with work still
    // waiting for it (until the stack, settling, runs it). A window never
    // shown yet (being made, drawn into an image) and one not tracked are
    // in sight.
    bool InSight(const QWidget* window);
    // Runs `work` now while `window` is in sight; else once it comes into
    // sight (shown, restored, uncovered), before it is drawn. Work given
    // again under the same key meanwhile takes the place of the earlier.
    // Dropped with the window.
    void WhenInSight(QWidget* window, const void* key, std::function<void()> work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowStack();
    void ToTop(QWidget* window);
    bool CoveredAt(const std::vector<QPointer<QWidget>>& order, size_t at);
    void FollowSystemOrder(const std::vector<WId>& system);
    void Changed();
    void Settle();
    void Rest(QWidget* window);
    void Wake(QWidget* window);
    void CatchUp(QWidget* window);
    // In sight but for the work waiting for it.
    bool Unhidden(const QWidget* window);
    void WatchHandle(QWidget* window);
    void BoxShown(QWidget* box);
    void WatchBox(QWidget* box);
    void ModalShown();
    void KeepBoxesOnTop(const std::vector<WId>& system);
    void TieBoxes();
    bool AnyBoxShown() const;
    QWidget* FocusBefore(QWidget* box) const;
    // The box the operator sees on top while an application-modal box
    // waits (the newest box of the program), else none.
    QWidget* TopBox() const;
    // Gives `box` the keyboard (later) where a key came to another window
    // than it (`from`: that window, if known).
    void ToTopBox(QWidget* box, const QWidget* from);
    // The window a key that came to `window` goes to: the box on top, else
    // none (0).
    WId KeysFor(WId window);
    // Sends a key that came to a native window of the program other than
    // the box on top to that box; true when it did.
    bool KeyToTopBox(QObject* watched, QEvent* event);
    // Whether keys that come to `window` stay there: the operator clicked
    // into it since the newest box came (a dialog's field clear of a
    // warning over it).
    bool KeysStayIn(const QWidget* window) const;
    // The window manager's request to close a window of the program
    // (Alt+F4) while an application-modal box waits: meant for the box the
    // operator sees on top, which it closes. True when it took it.
    bool CloseFor(WId window);
    // A window brought forward while a box went: the keyboard stays with
    // it, not with the window the operator was in when the box came.
    void BroughtForward(QWidget* window);
    friend class BoxWatch;
    friend void StayAbove(QWidget& window);
    friend void BringForward(QWidget& window);
    friend void PopUpForward(QWidget& window);

    std::vector<QPointer<QWidget>> order_; // bottom first
    uint64_t generation_ = 1;              // any change of order, place or state
    struct Known {
        uint64_t generation;
        bool covered;
    };
    std::unordered_map<const QWidget*, Known> known_;
    bool settlePending_ = false;
    std::unordered_set<const QWidget*> resting_;
    std::unordered_set<const QWidget*> shownOnce_;
    // The work each window out of sight waits to run, by key, in order.
    std::unordered_map<const QWidget*, std::vector<std::pair<const void*, std::function<void()>>>> waiting_;
    std::unordered_map<const QObject*, QWidget*> handles_; // native window -> its widget
    struct ShownBox {
        QPointer<QWidget> box;
        QPointer<QWidget> from; // the window the operator was in when it came
    };
    QObject* boxWatch_ = nullptr;           // the filter on the boxes' own events
    std::unordered_set<const QObject*> watchedBoxes_; // the boxes and their native windows
    std::vector<ShownBox> boxes_;           // kept above, the newest last
    QPointer<QWidget> clickedBox_;          // the box the operator clicked into since the newest came
    std::vector<WId> raisedFrom_;           // the system's order the boxes were last raised from
    int triesFrom_ = 0;                     // and how often
};

// Puts a box or form the operator must see (a question, the progress of a
// long operation) with the windows that stay on top, before it is shown:
// a window of the program that stays on top (the archive charts) must not
// stand over it.
//
// The stack keeps every such box over the program's other windows while it
// is on screen: the ones marked here and every modal message box or
// dialog, whoever shows them (met as Qt blocks the other windows for it,
// before it is mapped). Shown, a box stays on top and is tied to no
// window of the program (one the operator may minimise, close or move to
// another desktop would take the box with it): the window manager keeps
// it with the program as a whole. A box that is not modal, shown while a
// modal window is open, is that window's to the program's input, the
// newest modal window's while it waits. Where the windowing system tells
// its order, a box that a window of the program came over (a click on it,
// a window the stack does not track) is raised again, the newest box on
// top. When a box goes, the window the operator was in gets the keyboard
// back.
void StayAbove(QWidget& window);

// Shows a window the operator asked for (every command that shows a
// window comes here, the path after a question the command asks
// included) over the program's other windows, on his desktop, restored if
// minimised, and gives it the keyboard. A window of the program on his
// desktop that stays on top of its own (the archive charts, a status
// window) and overlaps it would hide part of it: the window is then lent
// stay-on-top, but only while the operator works in the program. It is
// given back when the application stops being active (he picked another
// program), when no such window overlaps it any longer on his desktop
// (they closed, were minimised, moved away or went to another desktop, he
// went to another desktop, or the window itself was hidden or sent to
// another desktop), and when a later window brought forward comes over it;
// only the next bringing forward lends it again. Lending never chains: a
// window brought over one that borrows comes over it as over any window of
// the program. Minimised meanwhile and restored (from the task bar), a
// borrower comes back over the windows it stood over.
void BringForward(QWidget& window);

// Pops a window up where the operator looks (a view the controller tree
// pops up while the mouse rests on its node) as BringForward shows it, over
// the windows that stay on top too, but leaves the keyboard where it is.
void PopUpForward(QWidget& window);

// Takes back the stay-on-top BringForward or PopUpForward lent the window
// (a view popped up put back where it was). Nothing for a window that
// borrows none.
void GiveBackLent(QWidget& window);

// Places a window about to open where windows of the program that stay on
// top lie (the table editor over the archive charts) so that neither hides
// the other's commands, whichever is over the other: beside them where
// their screen holds both, made smaller where it must (to half its size
// each way at the least); else over them but clear of their title, menu
// and tool bars. Nothing for a window shown (see PlaceBesideOnTop). Where
// the windowing system tells it, they are where the window manager put
// them, whether or not the program has read that yet.
void OpenClearOfOnTop(QWidget& window);

} // namespace vz
