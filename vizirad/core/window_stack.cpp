#include "vizirad/core/window_stack.h"

#include <QEvent>
#include <QRegion>

#include <algorithm>

namespace vz {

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
        ++generation_;
    });
    // A window already on screen counts as the newest one.
    order_.insert(window->isVisible() ? order_.end() : order_.begin(), window);
    ++generation_;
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
    ++generation_;
}

bool WindowStack::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WindowActivate:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
            ToTop(w);
        break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::ParentChange:
        ++generation_;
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

    bool covered = false;
    auto at = std::find(order_.begin(), order_.end(), window);
    if (at != order_.end()) {
        QRegion shown(window->frameGeometry());
        for (auto above = at + 1; above != order_.end() && !shown.isEmpty(); ++above) {
            const QWidget* w = *above;
            // A see-through window (a view popping up fades in) hides nothing.
            if (w && w->isWindow() && w->isVisible() && !w->isMinimized() && w->windowOpacity() >= 1.0)
                shown -= w->frameGeometry();
        }
        covered = shown.isEmpty();
    }
    known_[window] = {generation_, covered};
    return covered;
}

} // namespace vz
