#include "vizirad/core/window_stack.h"

#include "platform/stacking/stacking.h"
#include "vizirad/core/screen_fit.h"

#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vz {

namespace {

constexpr char kStayAbove[] = "vzStayAbove";

// A box or form the operator must see and answer.
bool IsBox(const QWidget& w)
{
    if (!w.isWindow())
        return false;
    switch (w.windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        break;
    }
    if (w.property(kStayAbove).toBool() || qobject_cast<const QMessageBox*>(&w))
        return true;
    return qobject_cast<const QDialog*>(&w) && w.windowModality() != Qt::NonModal;
}

// The window the windowing system has now for a top-level widget (0: none
// yet). A change of the window's flags may make it anew under another id,
// which the widget's own `internalWinId()` does not follow: every request
// to the window manager names this one.
WId NativeId(const QWidget& window)
{
    if (!window.isWindow() || !window.testAttribute(Qt::WA_WState_Created))
        return 0;
    const QWindow* handle = window.windowHandle();
    return handle && handle->handle() ? handle->winId() : 0;
}

// The top-level widget a native window of the program shows.
QWidget* WidgetOf(QWindow* handle)
{
    if (QWidget* w = QWidget::find(handle->winId()); w && w->windowHandle() == handle)
        return w;
    // Made anew under another id: looked for among the top-level widgets
    // (rarely).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == handle)
            return w;
    return nullptr;
}

// The program's windows on screen. Found through their native windows, a
// few, rather than among every widget of the program.
std::vector<QWidget*> WindowsOnScreen()
{
    std::vector<QWidget*> shown;
    for (QWindow* handle : QGuiApplication::topLevelWindows()) {
        if (!handle->handle() || !handle->isVisible())
            continue;
        if (QWidget* w = WidgetOf(handle); w && w->isWindow() && w->isVisible())
            shown.push_back(w);
    }
    return shown;
}

// The lending of stay-on-top sees the window manager restack (below).
void LendingSawRestack();

} // namespace

// Sees a box's own show and hide: watched from when the program marks it
// (`StayAbove`) or the stack meets it as the modal window.
class BoxWatch : public QObject {
public:
    explicit BoxWatch(WindowStack& stack) : QObject(&stack), stack_(stack) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (stack_.KeyToTopBox(watched, event))
            return true;
        if (event->type() == QEvent::MouseButtonPress) {
            // The operator clicked into a box (a dialog's field): his keys
            // go there, even under a newer box.
            if (auto* handle = qobject_cast<QWindow*>(watched))
                stack_.clickedBox_ = WidgetOf(handle);
        }
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (IsBox(*w))
                stack_.BoxShown(w);
        } else if (event->type() == QEvent::WindowBlocked && watched->isWidgetType()) {
            // A box opened from inside this one (a dialog's own question):
            // Qt blocks this box for it before it maps the new one, and
            // the program's other windows, blocked already, hear nothing.
            stack_.ModalShown();
        } else if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            if (static_cast<QWidget*>(watched)->isWindow())
                stack_.Changed();
        }
        return false;
    }

private:
    WindowStack& stack_;
};

WindowStack::WindowStack()
{
#ifdef __GLIBC__
    // A resting window gives back its drawing buffer (2 MB for a 1000 x 520
    // view) for it to go back to the system. Large blocks get mappings of
    // their own so that it does: left to itself the allocator raises its
    // threshold at the first such free and keeps the next buffers in the
    // heap, where freed memory stays with the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // A window manager restacking windows (a click on a window's frame, a
    // task bar) is a change the program's own windows send no event for.
    SystemStacking::Watch([this] {
        Changed();
        LendingSawRestack();
    });
    // The window manager may give the keyboard to a window a modal box
    // blocks (the main window restored under a question) until the program
    // hands it on: the keys meanwhile are the box's, not lost.
    SystemStacking::RouteKeys([this](WId window) { return KeysFor(window); });
    SystemStacking::RouteCloses([this](WId window) { return CloseFor(window); });
    boxWatch_ = new BoxWatch(*this);
}

WindowStack& WindowStack::Instance()
{
    static WindowStack* stack = new WindowStack; // lives as long as the program
    return *stack;
}

void WindowStack::Track(QWidget* window)
{
    if (!window || std::find(order_.begin(), order_.end(), window) != order_.end())
        return;
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        known_.erase(static_cast<const QWidget*>(gone));
        resting_.erase(static_cast<const QWidget*>(gone));
        shownOnce_.erase(static_cast<const QWidget*>(gone));
        waiting_.erase(static_cast<const QWidget*>(gone));
        for (auto at = handles_.begin(); at != handles_.end();)
            at = at->second == gone ? handles_.erase(at) : std::next(at);
        Changed();
    });
    // A window already on screen counts as the newest one.
    order_.insert(window->isVisible() ? order_.end() : order_.begin(), window);
    WatchHandle(window);
    Changed();
}

void WindowStack::WatchHandle(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    if (!handle || handles_.count(handle))
        return;
    handles_[handle] = window;
    handle->installEventFilter(this);
    connect(handle, &QObject::destroyed, this, [this](QObject* gone) { handles_.erase(gone); });
}

void WindowStack::WatchBox(QWidget* box)
{
    if (!box || watchedBoxes_.count(box))
        return;
    watchedBoxes_.insert(box);
    box->installEventFilter(boxWatch_);
    connect(box, &QObject::destroyed, this,
            [this](QObject* gone) { watchedBoxes_.erase(gone); });
}

void WindowStack::ModalShown()
{
    // Qt blocks the other windows before it maps a modal window: a box met
    // here for the first time is on its way to the screen. Once watched,
    // its own show events tell of it.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || watchedBoxes_.count(modal) || !IsBox(*modal) || !modal->isVisible())
        return;
    WatchBox(modal);
    BoxShown(modal);
}

void WindowStack::Raise(QWidget* window)
{
    if (!window)
        return;
    window->raise();
    Raised(window);
}

void WindowStack::Raised(QWidget* window)
{
    if (window && std::find(order_.begin(), order_.end(), window) != order_.end())
        ToTop(window);
}

void WindowStack::ToTop(QWidget* window)
{
    order_.erase(std::remove_if(order_.begin(), order_.end(),
                                [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                 order_.end());
    order_.emplace_back(window);
    Changed(); // before what asks whether it is covered
    // The window on top is drawn at once (a view fading in paints before
    // the stack settles); the ones it may now cover rest when it does.
    if (!window->isMinimized())
        Wake(window);
}

void WindowStack::Changed()
{
    ++generation_;
    if (settlePending_)
        return;
    settlePending_ = true;
    QTimer::singleShot(0, this, [this] { Settle(); });
}

void WindowStack::FollowSystemOrder(const std::vector<WId>& system)
{
    std::unordered_map<WId, size_t> place;
    for (size_t i = 0; i < system.size(); ++i)
        place[system[i]] = i;
    // The windows the system knows take the places they hold among the
    // program's windows in the system's order; the others (not yet on
    // screen) keep theirs.
    std::vector<size_t> spots;
    std::vector<std::pair<size_t, QPointer<QWidget>>> known;
    for (size_t at = 0; at < order_.size(); ++at) {
        QWidget* w = order_[at];
        if (!w || !NativeId(*w))
            continue;
        if (auto found = place.find(NativeId(*w)); found != place.end()) {
            spots.push_back(at);
            known.emplace_back(found->second, w);
        }
    }
    std::stable_sort(known.begin(), known.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    bool moved = false;
    for (size_t i = 0; i < spots.size(); ++i) {
        if (order_[spots[i]] != known[i].second) {
            order_[spots[i]] = known[i].second;
            moved = true;
        }
    }
    if (moved)
        ++generation_;
}

void WindowStack::Settle()
{
    settlePending_ = false;
    ModalShown(); // one over windows the stack does not follow
    if (const auto system = SystemStacking::Order()) {
        FollowSystemOrder(*system);
        KeepBoxesOnTop(*system);
    }
    TieBoxes();
    const std::vector<QPointer<QWidget>> order = order_;
    for (size_t at = 0; at < order.size(); ++at) {
        QWidget* w = order[at];
        if (!w || !w->isVisible())
            continue;
        if (w->isMinimized() || CoveredAt(order, at)) {
            Rest(w);
        } else {
            Wake(w);
        }
    }
}

void WindowStack::Rest(QWidget* window)
{
    // A window whose updates the program itself turned off is left alone.
    if (resting_.count(window) || !window->updatesEnabled())
        return;
    resting_.insert(window);
    window->setUpdatesEnabled(false);
    if (QBackingStore* store = window->backingStore())
        store->resize(QSize(1, 1)); // the buffer grows back at the next paint
}

void WindowStack::Wake(QWidget* window)
{
    if (resting_.erase(window))
        window->setUpdatesEnabled(true); // marks the whole window for drawing
    // Also a window the stack did not rest may owe work.
    CatchUp(window);
}

bool WindowStack::InSight(const QWidget* window)
{
    // Work still waiting for a window come into sight before the stack
    // settled runs as it does: till then it shows what it showed away.
    return Unhidden(window) && !waiting_.count(window);
}

bool WindowStack::Unhidden(const QWidget* window)
{
    if (!window || !shownOnce_.count(window))
        return true;
    return window->isVisible() && !window->isMinimized() && !resting_.count(window) && !Covered(window);
}

void WindowStack::WhenInSight(QWidget* window, const void* key, std::function<void()> work)
{
    if (InSight(window)) {
        work();
        return;
    }
    auto& waiting = waiting_[window];
    for (auto& [k, w] : waiting)
        if (k == key) {
            w = std::move(work);
            return;
        }
    waiting.emplace_back(key, std::move(work));
}

void WindowStack::CatchUp(QWidget* window)
{
    // Work may ask for more (a relayout after the values' room): it runs
    // in this pass too while the window stays in sight.
    for (int pass = 0; pass < 4; ++pass) {
        auto found = waiting_.find(window);
        if (found == waiting_.end() || !Unhidden(window))
            return;
        auto work = std::move(found->second);
        waiting_.erase(found);
        for (auto& [key, w] : work)
            w();
    }
}

QWidget* WindowStack::TopBox() const
{
    QWidget* modal = QApplication::activeModalWidget();
    QWindow* handle = QGuiApplication::modalWindow();
    if (!modal || !handle || modal->windowHandle() != handle || !handle->handle() || !modal->isVisible()
        || !IsBox(*modal) || handle->modality() != Qt::ApplicationModal)
        return nullptr;
    // The newest box: a warning given while the modal box waits lies over
    // it (`KeepBoxesOnTop`).
    for (auto b = boxes_.rbegin(); b != boxes_.rend(); ++b)
        if (b->box && b->box->isVisible() && NativeId(*b->box))
            return b->box;
    return modal;
}

void WindowStack::ToTopBox(QWidget* box, const QWidget* from)
{
    if (from && from->window() == box)
        return;
    if (QApplication::activeWindow() != box)
        QTimer::singleShot(0, box, [box = QPointer<QWidget>(box)] {
            if (box && box->isVisible())
                box->activateWindow();
        });
}

WId WindowStack::KeysFor(WId window)
{
    QWidget* box = TopBox();
    if (!box)
        return 0;
    // Only the windows the stack follows (the main window, the views),
    // which the modal box blocks, and the boxes under the newest.
    QWidget* to = nullptr;
    for (QWindow* handle : QGuiApplication::topLevelWindows())
        if (handle->handle() && handle->winId() == window)
            to = WidgetOf(handle);
    if (!to || to->window() == box || KeysStayIn(to->window()))
        return 0;
    QWidget* top = to->window();
    const bool boxUnder = std::any_of(boxes_.begin(), boxes_.end(), [top](const ShownBox& b) { return b.box == top; });
    if (!boxUnder && std::find(order_.begin(), order_.end(), top) == order_.end())
        return 0;
    // And the keyboard goes to the box.
    ToTopBox(box, top);
    return NativeId(*box);
}

bool WindowStack::KeyToTopBox(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* handle = qobject_cast<QWindow*>(watched);
    QWidget* box = handle ? TopBox() : nullptr;
    if (!box || box->windowHandle() == handle || KeysStayIn(WidgetOf(handle)))
        return false;
    // A window the keyboard came to past the router: the window manager
    // gives it to the modal box, whichever box lies over that.
    std::unique_ptr<QEvent> key(event->clone());
    QCoreApplication::sendEvent(box->windowHandle(), key.get());
    ToTopBox(box, nullptr);
    return true;
}

bool WindowStack::KeysStayIn(const QWidget* window) const
{
    return window && clickedBox_ == window && window->isVisible();
}

bool WindowStack::CloseFor(WId window)
{
    QWidget* box = TopBox();
    if (!box)
        return false;
    QWidget* to = nullptr;
    for (QWindow* handle : QGuiApplication::topLevelWindows())
        if (handle->handle() && handle->winId() == window)
            to = WidgetOf(handle);
    if (!to || to->window() == box)
        return false;
    // Only the windows the stack follows and the boxes under the newest,
    // as for keys.
    QWidget* top = to->window();
    const bool boxUnder = std::any_of(boxes_.begin(), boxes_.end(), [top](const ShownBox& b) { return b.box == top; });
    if (!boxUnder && std::find(order_.begin(), order_.end(), top) == order_.end())
        return false;
    QTimer::singleShot(0, box, [box = QPointer<QWidget>(box)] {
        if (box && box->isVisible())
            box->close();
    });
    return true;
}

bool WindowStack::Resting(const QWidget* window) const { return resting_.count(window) > 0; }

bool WindowStack::eventFilter(QObject* watched, QEvent* event)
{
    if (KeyToTopBox(watched, event))
        return true;
    switch (event->type()) {
    case QEvent::Show:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
            shownOnce_.insert(w);
            WatchHandle(w);
            ToTop(w);
            ModalShown();
        }
        break;
    case QEvent::WindowActivate:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
            ToTop(w);
        break;
    case QEvent::WindowBlocked:
        ModalShown();
        break;
    case QEvent::Expose:
        // The windowing system shows part of a resting window. With a change
        // of the program's own windows on its way, or an order the system
        // tells, that explains it: draw now and let the stack settle. With
        // neither, something raised the window unseen, and it is on top.
        if (auto found = handles_.find(watched);
            found != handles_.end() && resting_.count(found->second) && static_cast<QWindow*>(watched)->isExposed()) {
            if (settlePending_ || SystemStacking::Tells()) {
                Wake(found->second);
                Changed();
            } else {
                ToTop(found->second);
            }
        }
        break;
    case QEvent::WindowStateChange:
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            Changed();
            // Restored before the stack rested it, a window is in sight at
            // once: what waits for it runs before it is drawn.
            if (w->isWindow() && !w->isMinimized())
                CatchUp(w);
        }
        break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
        if (qobject_cast<QWidget*>(watched))
            Changed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool WindowStack::Covered(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return false;
    auto found = known_.find(window);
    if (found != known_.end() && found->second.generation == generation_)
        return found->second.covered;

    auto at = std::find(order_.begin(), order_.end(), window);
    if (at == order_.end())
        return false;
    return CoveredAt(order_, size_t(at - order_.begin()));
}

bool WindowStack::Overlapped(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return false;
    auto at = std::find(order_.begin(), order_.end(), window);
    if (at == order_.end())
        return false;
    const QRect frame = window->frameGeometry();
    for (++at; at != order_.end(); ++at) {
        const QWidget* w = *at;
        if (w && w != window && w->isWindow() && w->isVisible() && !w->isMinimized()
            && w->frameGeometry().intersects(frame))
            return true;
    }
    return false;
}

void StayAbove(QWidget& window)
{
    window.setProperty(kStayAbove, true);
    WindowStack::Instance().WatchBox(&window);
    if (!(window.windowFlags() & Qt::WindowStaysOnTopHint))
        window.setWindowFlag(Qt::WindowStaysOnTopHint);
}

namespace {

// A window BringForward lent stay-on-top to holds this property while it
// has it.
constexpr char kForwardOnTop[] = "vzForwardOnTop";

bool Borrows(const QWidget& w) { return w.property(kForwardOnTop).isValid(); }

// Where a window of the program lies on the screen: its frame and its own
// area inside it.
struct PlaceOnScreen {
    QRect frame;
    QRect client;
};

// As the windowing system says where it tells and has the window on the
// screen: the program hears of the window manager's placing and framing
// of a window only when it reads its events, which may be well after (a
// window the operator sees placed may be at the toolkit's first guess
// still, unframed at the screen's corner). Else as the program knows it.
PlaceOnScreen PlaceOf(const QWidget& window)
{
    if (const WId id = NativeId(window)) {
        const QRect frame = SystemStacking::FrameOf(id);
        const QRect client = SystemStacking::ClientOf(id);
        if (!frame.isEmpty() && !client.isEmpty())
            return {frame, client};
    }
    return {window.frameGeometry(), window.geometry()};
}

// The program's windows that stay on top of their own (the archive charts,
// the status windows) and overlap the window on the operator's desktop,
// where they lie on the screen (`PlaceOf`); boxes apart, which stand over
// everything anyway, and windows that only borrow stay-on-top: a window
// brought over a borrower comes over it as over any window of the
// program. A window on another desktop hides nothing of it.
std::vector<QWidget*> OnTopOver(const QWidget& window)
{
    std::vector<QWidget*> over;
    const QRect frame = PlaceOf(window).frame;
    for (QWidget* w : WindowsOnScreen()) {
        if (w == &window || w->isMinimized() || !(w->windowFlags() & Qt::WindowStaysOnTopHint) || IsBox(*w)
            || Borrows(*w))
            continue;
        if (const WId id = NativeId(*w); id && !SystemStacking::OnCurrentDesktop(id))
            continue;
        if (PlaceOf(*w).frame.intersects(frame))
            over.push_back(w);
    }
    return over;
}

// Tells the window system the window's stay-on-top as it is now
// (setWindowFlag would make the window anew, hidden).
void SetStaysOnTop(QWidget& window, bool on)
{
    window.overrideWindowFlags(on ? window.windowFlags() | Qt::WindowStaysOnTopHint
                                  : window.windowFlags() & ~Qt::WindowStaysOnTopHint);
    if (QWindow* handle = window.windowHandle())
        handle->setFlags(window.windowFlags());
}

// The stay-on-top BringForward lent a window to bring it over the windows
// that stay on top of their own. It is the program's only while the
// operator works in it: given back when the application stops being active
// (he picked another program), and once no such window on his desktop
// overlaps it any longer (they closed, were minimised, moved away or went
// to another desktop, he went to another desktop, or the window itself was
// hidden or moved to another desktop). A window brought forward later over
// it takes it back too. Minimised, the window keeps it: restored from the
// task bar, past `BringForward`, it comes back over the windows it stood
// over. Only the next bringing forward lends it again.
class ForwardOnTop : public QObject {
public:
    explicit ForwardOnTop(QWidget& window) : QObject(&window), window_(window)
    {
        setObjectName(QLatin1String(kForwardOnTop));
        window.setProperty(kForwardOnTop, true);
        window.installEventFilter(this);
        All().push_back(this);
    }
    ~ForwardOnTop() override { std::erase(All(), this); }

    static ForwardOnTop* Of(QWidget& window)
    {
        return static_cast<ForwardOnTop*>(
            window.findChild<QObject*>(QLatin1String(kForwardOnTop), Qt::FindDirectChildrenOnly));
    }

    // Every lent stay-on-top given back (the operator left the program).
    // A minimised borrower keeps it: restored from the task bar, it comes
    // back over the windows it stood over.
    static void GiveBackAll()
    {
        const std::vector<ForwardOnTop*> all = All();
        for (ForwardOnTop* lent : all)
            if (!lent->window_.isMinimized())
                lent->Drop();
    }

    // A window of another program came over where it lies (the operator
    // clicked it, or it was raised or opened): each borrower on screen it
    // overlaps gives its stay-on-top back and goes under it, as it would
    // lie without (the window manager keeps a window that had the keyboard
    // at the top of its layer when it leaves the one above).
    static void GiveBackUnderForeign(WId foreign)
    {
        const QRect frame = SystemStacking::FrameOf(foreign);
        if (frame.isEmpty())
            return;
        const std::vector<ForwardOnTop*> all = All();
        for (ForwardOnTop* lent : all) {
            QWidget& window = lent->window_;
            if (!window.isVisible() || window.isMinimized() || !window.frameGeometry().intersects(frame))
                continue;
            lent->Drop();
            if (const WId id = NativeId(window))
                SystemStacking::PutUnder(id, foreign);
        }
    }

    static bool Any() { return !All().empty(); }

    // The windows lent stay-on-top that `window`, brought forward, comes
    // over give it back: it lies over them as over any window of the
    // program, and never borrows from them.
    static void GiveBackUnder(const QWidget& window)
    {
        const QRect frame = window.frameGeometry();
        const std::vector<ForwardOnTop*> all = All();
        for (ForwardOnTop* lent : all)
            if (&lent->window_ != &window && lent->window_.frameGeometry().intersects(frame))
                lent->Drop();
    }

    // Each lent stay-on-top looks again (a desktop changed).
    static void LookAgainAll()
    {
        for (ForwardOnTop* lent : All())
            lent->Later();
    }

    void Watch(const std::vector<QWidget*>& over)
    {
        for (QWidget* w : over) {
            if (std::find(watched_.begin(), watched_.end(), w) != watched_.end())
                continue;
            watched_.emplace_back(w);
            w->installEventFilter(this);
            connect(w, &QObject::destroyed, this, &ForwardOnTop::Later);
        }
    }

    // Takes the stay-on-top off and ends the watch.
    void Drop()
    {
        for (const QPointer<QWidget>& w : watched_)
            if (w)
                w->removeEventFilter(this);
        watched_.clear();
        window_.removeEventFilter(this);
        window_.setProperty(kForwardOnTop, QVariant());
        setObjectName(QString());
        if (window_.windowFlags() & Qt::WindowStaysOnTopHint)
            SetStaysOnTop(window_, false);
        std::erase(All(), this);
        deleteLater();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Hide:
        case QEvent::Close:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            Later();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static std::vector<ForwardOnTop*>& All()
    {
        static std::vector<ForwardOnTop*> all;
        return all;
    }

    void Later()
    {
        if (std::exchange(pending_, true))
            return;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            Check();
        });
    }

    void Check()
    {
        if (!window_.isVisible() || OnTopOver(window_).empty())
            return Drop();
        // Sent to another desktop by the operator. While the bringing
        // forward moves it to his desktop it may not be there yet: only
        // once seen there does it leave.
        const WId id = NativeId(window_);
        if (id && !SystemStacking::OnCurrentDesktop(id)) {
            if (seenHere_)
                return Drop();
        } else {
            seenHere_ = true;
        }
        if (window_.isMinimized()) {
            minimised_ = true;
            return;
        }
        Watch(OnTopOver(window_));
        // Restored: on top of the windows it stands over, as when it came.
        if (std::exchange(minimised_, false))
            WindowStack::Instance().Raise(&window_);
    }

    QWidget& window_;
    std::vector<QPointer<QWidget>> watched_;
    bool pending_ = false;
    bool minimised_ = false;
    bool seenHere_ = false;
};

// Whether a native window is one of the program's own.
bool OwnWindow(WId id)
{
    for (QWindow* handle : QGuiApplication::topLevelWindows())
        if (handle->handle() && handle->winId() == id)
            return true;
    return false;
}

// The order the window manager listed last (bottom first), to see which
// windows of other programs came up since.
std::vector<WId>& LastOrder()
{
    static std::vector<WId> order;
    return order;
}

// The windows of other programs that came up in the window manager's order
// from `before` to `now`: the new ones, and those that moved up past
// windows that kept their order. The windows that kept their order are
// the most that can have; of equal choices, the one that keeps other
// programs' windows in place: a window of the program going down (its
// stay-on-top given back) is not another program's coming up.
std::vector<WId> RisenForeign(const std::vector<WId>& before, const std::vector<WId>& now)
{
    std::unordered_map<WId, size_t> was;
    for (size_t i = 0; i < before.size(); ++i)
        was[before[i]] = i;
    std::vector<WId> risen;
    std::vector<WId> ids;      // the windows listed both times, in today's order
    std::vector<size_t> at;    // the place of each before
    std::vector<bool> foreign; // and whether it is another program's
    for (const WId w : now) {
        const auto found = was.find(w);
        if (found == was.end()) {
            if (!OwnWindow(w))
                risen.push_back(w);
            continue;
        }
        ids.push_back(w);
        at.push_back(found->second);
        foreign.push_back(!OwnWindow(w));
    }
    // The heaviest increasing run of places before: each window kept
    // weighs more than all choices of foreign windows together.
    const size_t n = at.size();
    const size_t kept = n + 1;
    std::vector<size_t> best(n), from(n, n);
    for (size_t i = 0; i < n; ++i) {
        best[i] = kept + (foreign[i] ? 1 : 0);
        for (size_t j = 0; j < i; ++j)
            if (at[j] < at[i] && best[j] + kept + (foreign[i] ? 1 : 0) > best[i]) {
                best[i] = best[j] + kept + (foreign[i] ? 1 : 0);
                from[i] = j;
            }
    }
    std::vector<bool> stayed(n, false);
    size_t top = n;
    for (size_t i = 0; i < n; ++i)
        if (top == n || best[i] > best[top])
            top = i;
    for (size_t i = top; i < n; i = from[i])
        stayed[i] = true;
    for (size_t i = 0; i < n; ++i) {
        if (stayed[i] || !foreign[i])
            continue;
        // Above more of the windows that kept their order than it was.
        size_t belowNow = 0;
        size_t belowBefore = 0;
        for (size_t j = 0; j < n; ++j) {
            if (!stayed[j])
                continue;
            belowNow += j < i ? 1 : 0;
            belowBefore += at[j] < at[i] ? 1 : 0;
        }
        if (belowNow > belowBefore)
            risen.push_back(ids[i]);
    }
    return risen;
}

void LendingSawRestack()
{
    const auto order = SystemStacking::Order();
    if (!order)
        return;
    const std::vector<WId> before = std::exchange(LastOrder(), *order);
    if (!ForwardOnTop::Any() || before.empty())
        return;
    for (const WId w : RisenForeign(before, *order))
        if (SystemStacking::Ordinary(w))
            ForwardOnTop::GiveBackUnderForeign(w);
}

// Gives lent stay-on-top back when the operator leaves the program (picks
// another program's window, or clicks one that takes no keyboard where it
// lies over a borrower), another program's window comes over a borrower,
// or a desktop changes; set up at the first bringing forward.
void WatchLending()
{
    static bool watching = false;
    if (std::exchange(watching, true))
        return;
    // The toolkit's word that the application went inactive stands only
    // where the window manager names no window of the program as the one
    // the operator works in: the toolkit says so also when the keyboard
    // passes between two windows of the program more slowly than it
    // waits for (a loaded machine), and the operator never left.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            return;
        if (const WId active = SystemStacking::ActiveWindow(); active && OwnWindow(active))
            return;
        ForwardOnTop::GiveBackAll();
    });
    SystemStacking::WatchDesktops([] { ForwardOnTop::LookAgainAll(); });
    // The window manager's active window another program's: as the
    // application's state says, where it says it at all.
    SystemStacking::WatchActive([] {
        const WId active = SystemStacking::ActiveWindow();
        if (active && !OwnWindow(active) && SystemStacking::Ordinary(active))
            ForwardOnTop::GiveBackAll();
    });
    // A click on another program's window raises it: over the borrowers
    // it overlaps, whether or not it takes the keyboard and whether or not
    // the window manager's list shows it (raised where it stood already
    // at the top of its layer, under the borrower that stays on top).
    SystemStacking::WatchPresses([] {
        if (!ForwardOnTop::Any())
            return;
        if (const WId client = SystemStacking::ClientUnderPointer(); client && !OwnWindow(client))
            ForwardOnTop::GiveBackUnderForeign(client);
    });
    if (const auto order = SystemStacking::Order())
        LastOrder() = *order;
}

} // namespace

void OpenClearOfOnTop(QWidget& window)
{
    const std::vector<QWidget*> over = OnTopOver(window);
    if (window.isVisible() || over.empty())
        return;
    // Where they lie on the screen, as the window manager placed and
    // framed them (`PlaceOf`), and the parts that carry their commands:
    // the title bar, and the menu and tool bars over a main window's own
    // area.
    std::vector<QRect> frames;
    std::vector<QRect> commands;
    PlaceOnScreen first;
    for (const QWidget* w : over) {
        const PlaceOnScreen at = PlaceOf(*w);
        if (frames.empty())
            first = at;
        frames.push_back(at.frame);
        QRect top = at.frame;
        top.setBottom(at.client.top() - 1);
        if (const auto* main = qobject_cast<const QMainWindow*>(w); main && main->centralWidget())
            top.setBottom(at.client.top() + main->centralWidget()->mapTo(main, QPoint(0, 0)).y() - 1);
        if (top.height() > 0)
            commands.push_back(top);
    }
    const QScreen* screen = QGuiApplication::screenAt(first.frame.center());
    if (!screen)
        screen = over.front()->screen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    if (frame == window.geometry()) {
        // Never framed yet: as the window manager frames the other.
        frame.adjust(first.frame.left() - first.client.left(), first.frame.top() - first.client.top(),
                     first.frame.right() - first.client.right(), first.frame.bottom() - first.client.bottom());
    }
    const QSize margins = frame.size() - window.size();
    // Made smaller, it keeps half its size each way at the least, and the
    // room its layout needs.
    const QSize least =
        (frame.size() / 2).expandedTo(window.minimumSizeHint().expandedTo(window.minimumSize()) + margins);
    const auto at = PlaceBesideOnTop(frame, least, frames, commands, screen->availableGeometry());
    if (!at || *at == frame)
        return;
    if (at->size() != frame.size())
        window.resize(at->size() - margins);
    window.move(at->topLeft()); // move() places the frame of a top-level window
}

namespace {

// Lends the window stay-on-top where windows of the program that stay on
// top of their own overlap it (see BringForward).
void LendOnTop(QWidget& window)
{
    WatchLending();
    ForwardOnTop::GiveBackUnder(window);
    const std::vector<QWidget*> over = OnTopOver(window);
    ForwardOnTop* kept = ForwardOnTop::Of(window);
    if (!over.empty() && !(window.windowFlags() & Qt::WindowStaysOnTopHint)) {
        kept = new ForwardOnTop(window);
        SetStaysOnTop(window, true);
    }
    if (kept) {
        if (over.empty())
            kept->Drop();
        else
            kept->Watch(over);
    }
}

} // namespace

void BringForward(QWidget& window)
{
    LendOnTop(window);
    BringToOperator(window);
    WindowStack::Instance().Raised(&window);
    WindowStack::Instance().BroughtForward(&window);
}

void PopUpForward(QWidget& window)
{
    LendOnTop(window);
    ToOperatorsDesktop(window);
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    WindowStack::Instance().Raised(&window);
}

void GiveBackLent(QWidget& window)
{
    if (ForwardOnTop* lent = ForwardOnTop::Of(window))
        lent->Drop();
}

namespace {

// The program's windows the windowing system shows, with their places in
// its order (bottom first).
std::vector<std::pair<QWidget*, size_t>> ShownWindows(const std::vector<WId>& system)
{
    std::unordered_map<WId, size_t> place;
    for (size_t i = 0; i < system.size(); ++i)
        place[system[i]] = i;
    std::vector<std::pair<QWidget*, size_t>> shown;
    for (QWidget* w : WindowsOnScreen()) {
        if (w->isMinimized() || !NativeId(*w))
            continue;
        if (auto found = place.find(NativeId(*w)); found != place.end())
            shown.emplace_back(w, found->second);
    }
    return shown;
}

} // namespace

void WindowStack::BoxShown(QWidget* box)
{
    // On top of the windows that stay on top: told before the window is
    // mapped (the show event comes first).
    QWindow* handle = box->windowHandle();
    const WId id = NativeId(*box);
    if (!(box->windowFlags() & Qt::WindowStaysOnTopHint) && id)
        SystemStacking::KeepAbove(id);
    // On whichever desktop the operator goes to: it waits for him, and
    // holds every window of the program while it is modal.
    if (id)
        SystemStacking::OnEveryDesktop(id);
    // Tied to none of the program's windows: a window manager minimises,
    // closes or moves a window's transients with it, and the operator may
    // do any of that to any window while the box waits. Shown with no
    // transient parent, a dialog is the program's as a whole to the window
    // manager (over all its windows, and given the focus when one of them
    // is clicked). The parent the program's input needs comes back once it
    // is on screen (`Settle`).
    if (handle) {
        handle->setTransientParent(nullptr);
        // Keys the window manager gives it under a newer box go on to that.
        if (!watchedBoxes_.count(handle)) {
            watchedBoxes_.insert(handle);
            handle->installEventFilter(boxWatch_);
            connect(handle, &QObject::destroyed, this,
                    [this](QObject* gone) { watchedBoxes_.erase(gone); });
        }
    }
    // A click before it was for the boxes under it.
    if (clickedBox_ != box)
        clickedBox_ = nullptr;
    // The keyboard goes back where the operator was when the box goes.
    QWidget* from = QApplication::activeWindow();
    boxes_.erase(std::remove_if(boxes_.begin(), boxes_.end(),
                                [box](const ShownBox& b) { return !b.box || b.box == box; }),
                 boxes_.end());
    boxes_.push_back({box, from && from != box && !IsBox(*from) ? from : FocusBefore(from)});
    Changed();
}

void WindowStack::BroughtForward(QWidget* window)
{
    // An answer's command (the editor shown again after its question)
    // brings its window before the stack has seen the box go.
    for (ShownBox& b : boxes_)
        if (!b.box || !b.box->isVisible())
            b.from = window;
}

bool WindowStack::AnyBoxShown() const
{
    return std::any_of(boxes_.begin(), boxes_.end(), [](const ShownBox& b) { return b.box && b.box->isVisible(); });
}

QWidget* WindowStack::FocusBefore(QWidget* box) const
{
    for (const ShownBox& b : boxes_)
        if (b.box == box)
            return b.from;
    return nullptr;
}

void WindowStack::TieBoxes()
{
    // A box that is not modal takes input past a modal window only as its
    // transient: the newest modal window's, whichever is open now (the one
    // it came over may have gone). The window manager is not told (see
    // `BoxShown`).
    QWindow* modal = QGuiApplication::modalWindow();
    for (const ShownBox& b : boxes_) {
        QWindow* handle = b.box && b.box->isVisible() ? b.box->windowHandle() : nullptr;
        if (!handle || b.box->windowModality() != Qt::NonModal)
            continue;
        QWindow* parent = modal && modal != handle ? modal : nullptr;
        if (handle->transientParent() != parent)
            handle->setTransientParent(parent);
    }
    // A box gone: the window the operator was in when it came gets the
    // keyboard back where no window of the program has it yet (the window
    // manager gives it to another window first, or none).
    bool gone = false;
    for (ShownBox& b : boxes_) {
        if (b.box && b.box->isVisible())
            continue;
        gone = true;
        QWidget* back = b.from;
        b.box = nullptr;
        QWidget* active = QApplication::activeWindow();
        if (back && back->isVisible() && !back->isMinimized() && !QApplication::activeModalWidget()
            && (!active || IsBox(*active)) && !AnyBoxShown())
            back->activateWindow();
    }
    // A box answered over a modal one (a warning over the question): the
    // box now on top gets the keyboard.
    if (gone)
        if (QWidget* top = TopBox())
            ToTopBox(top, nullptr);
    boxes_.erase(std::remove_if(boxes_.begin(), boxes_.end(), [](const ShownBox& b) { return !b.box; }),
                 boxes_.end());
}

void WindowStack::KeepBoxesOnTop(const std::vector<WId>& system)
{
    std::vector<QWidget*> boxes;
    for (const ShownBox& b : boxes_)
        if (b.box && b.box->isVisible())
            boxes.push_back(b.box);
    if (boxes.empty())
        return;
    const auto shown = ShownWindows(system);
    std::unordered_map<const QWidget*, size_t> place(shown.begin(), shown.end());
    // A box lies over every other window of the program it overlaps, and
    // over the boxes shown before it.
    bool wrong = false;
    for (size_t i = 0; i < boxes.size() && !wrong; ++i) {
        const QWidget* box = boxes[i];
        const auto at = place.find(box);
        if (at == place.end())
            continue;
        const QRect frame = box->frameGeometry();
        for (const auto& [w, wPlace] : shown) {
            if (w == box || wPlace < at->second || !w->frameGeometry().intersects(frame))
                continue;
            const auto newer = std::find(boxes.begin() + std::ptrdiff_t(i) + 1, boxes.end(), w);
            if (newer == boxes.end()) {
                wrong = true;
                break;
            }
        }
    }
    // Raised from the same order a few times over, the window manager
    // refuses it: no more tries until something else moves.
    if (!wrong)
        return;
    constexpr int kTries = 3;
    if (system != raisedFrom_) {
        raisedFrom_ = system;
        triesFrom_ = 0;
    }
    if (++triesFrom_ > kTries)
        return;
    for (QWidget* box : boxes)
        if (box && place.count(box))
            box->raise();
}

bool WindowStack::CoveredAt(const std::vector<QPointer<QWidget>>& order, size_t at)
{
    const QWidget* window = order[at];
    auto found = known_.find(window);
    if (found != known_.end() && found->second.generation == generation_)
        return found->second.covered;
    QRegion shown(window->frameGeometry());
    for (size_t above = at + 1; above < order.size() && !shown.isEmpty(); ++above) {
        const QWidget* w = order[above];
        // A see-through window (a view popping up fades in) hides nothing.
        if (w && w->isWindow() && w->isVisible() && !w->isMinimized() && w->windowOpacity() >= 1.0)
            shown -= w->frameGeometry();
    }
    const bool covered = shown.isEmpty();
    known_[window] = {generation_, covered};
    return covered;
}

} // namespace vz
