#include "vizirad/core/paint_holdback.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QWidget>

namespace vz {

PaintHoldback::PaintHoldback(QWidget& held, QWidget& scope) : QObject(&held), held_(held), scope_(scope)
{
    moment_.setSingleShot(true);
    moment_.setInterval(kPaintHoldbackMs);
    connect(&moment_, &QTimer::timeout, this, &PaintHoldback::MomentOver);
    // Input reaches the deepest widget under the mouse or with the focus;
    // paints of the window reach its parents. Only those widgets are
    // watched, so the rest of the program's events pass no filter.
    QList<QWidget*> watched = scope.findChildren<QWidget*>();
    watched << &scope;
    for (QWidget* w : held.findChildren<QWidget*>())
        if (!watched.contains(w))
            watched << w;
    if (!watched.contains(&held))
        watched << &held;
    for (QWidget* w : watched)
        w->installEventFilter(this);
    WatchParents();
}

void PaintHoldback::WatchParents()
{
    // The widget may have been put in its place (a dock, a window) since.
    for (QWidget* w = held_.parentWidget(); w; w = w->parentWidget()) {
        if (w == &scope_ || scope_.isAncestorOf(w) || parents_.contains(w))
            continue;
        w->installEventFilter(this);
        parents_ << w;
    }
}

// The held widget goes with it (it is its child): nothing to draw.
PaintHoldback::~PaintHoldback() = default;

void PaintHoldback::Change()
{
    WatchParents();
    if (!moment_.isActive()) {
        drawn_ = false;
        moment_.start();
        return;
    }
    // Turning the drawing off before the paint already asked for is done
    // would leave the area undrawn: such a change goes with that paint.
    if (holding_ || !drawn_)
        return;
    holding_ = true;
    held_.setUpdatesEnabled(false);
}

void PaintHoldback::Release()
{
    Draw();
    moment_.stop();
}

void PaintHoldback::Draw()
{
    if (!holding_)
        return;
    holding_ = false;
    // Draws the widget and its children once.
    held_.setUpdatesEnabled(true);
}

void PaintHoldback::MomentOver()
{
    if (!holding_)
        return; // a quiet moment: the next change is drawn at once
    Draw();
    drawn_ = false;
    moment_.start();
}

bool PaintHoldback::InScope(QObject* object) const
{
    if (!object->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(object);
    return widget == &scope_ || scope_.isAncestorOf(widget);
}

bool PaintHoldback::PaintsOver(QWidget* widget, QEvent* event) const
{
    if (widget == &held_)
        return true;
    if (!widget->isAncestorOf(&held_))
        return false;
    const QRect area(held_.mapTo(widget, QPoint(0, 0)), held_.size());
    return static_cast<QPaintEvent*>(event)->region().intersects(area);
}

bool PaintHoldback::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            break;
        [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::ContextMenu:
        if (moment_.isActive() && InScope(watched))
            Release();
        break;
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (moment_.isActive() && (watched == &held_ || watched == &scope_))
            Release();
        break;
    case QEvent::Paint:
        if (!watched->isWidgetType())
            break;
        if (holding_) {
            // The window, a parent or a grab draws the area now: the held
            // widget is drawn with it (its paint comes after its parents').
            if (PaintsOver(static_cast<QWidget*>(watched), event))
                Release();
        } else if (!drawn_ && moment_.isActive()) {
            auto* widget = static_cast<QWidget*>(watched);
            drawn_ = widget == &held_ || held_.isAncestorOf(widget);
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace vz
