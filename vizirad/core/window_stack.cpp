#include "vizirad/core/window_stack.h"

#include "platform/stacking/stacking.h"

#include <QBackingStore>
#include <QEvent>
#include <QRegion>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vz {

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
    SystemStacking::Watch([this] { Changed(); });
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
    // The window on top is drawn at once (a view fading in paints before
    // the stack settles); the ones it may now cover rest when it does.
    if (!window->isMinimized())
        Wake(window);
    Changed();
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
        if (!w || !w->testAttribute(Qt::WA_WState_Created) || !w->internalWinId())
            continue;
        if (auto found = place.find(w->internalWinId()); found != place.end()) {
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
    if (const auto system = SystemStacking::Order())
        FollowSystemOrder(*system);
    const std::vector<QPointer<QWidget>> order = order_;
    for (size_t at = 0; at < order.size(); ++at) {
        QWidget* w = order[at];
        if (!w || !w->isVisible())
            continue;
        if (w->isMinimized() || CoveredAt(order, at))
            Rest(w);
        else
            Wake(w);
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
    if (!resting_.erase(window))
        return;
    window->setUpdatesEnabled(true); // marks the whole window for drawing
}

bool WindowStack::Resting(const QWidget* window) const { return resting_.count(window) > 0; }

bool WindowStack::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
            WatchHandle(w);
            ToTop(w);
        }
        break;
    case QEvent::WindowActivate:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
            ToTop(w);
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
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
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
    if (!(window.windowFlags() & Qt::WindowStaysOnTopHint))
        window.setWindowFlag(Qt::WindowStaysOnTopHint);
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
