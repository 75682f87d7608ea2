#include "platform/stacking/to_operator.h"

#include "platform/stacking/stacking.h"

#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace vz {

void ToOperatorsDesktop(QWidget& window)
{
    // The window the windowing system has now: a change of the window's
    // flags may have made it anew under another id than the widget's own.
    if (!window.isWindow() || !window.testAttribute(Qt::WA_WState_Created))
        return;
    const QWindow* handle = window.windowHandle();
    if (handle && handle->handle())
        SystemStacking::ToCurrentDesktop(handle->winId());
}

bool ClearOfOtherProgramsOnTop(QWidget& window)
{
    // A window that stays on top itself comes over them.
    if (window.windowFlags() & Qt::WindowStaysOnTopHint)
        return true;
    const std::vector<QRect> over = SystemStacking::OtherProgramsOnTop();
    const QRect frame = window.frameGeometry();
    // The pixels of the frame at `at` they hide.
    const auto hiddenAt = [&](QPoint at) {
        QRegion hidden;
        for (const QRect& f : over)
            hidden += f & QRect(at, frame.size());
        qint64 pixels = 0;
        for (const QRect& r : hidden)
            pixels += qint64(r.width()) * r.height();
        return pixels;
    };
    qint64 hidden = hiddenAt(frame.topLeft());
    if (hidden == 0)
        return true;
    // Beside each of them, inside the screen's free area: the place that
    // leaves most in sight, the nearest of equal ones.
    const QScreen* screen = window.screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    QPoint best = frame.topLeft();
    const auto consider = [&](QPoint at) {
        if (room.isEmpty())
            return;
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - frame.width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height())));
        const qint64 there = hiddenAt(at);
        if (there < hidden
            || (there == hidden && (at - frame.topLeft()).manhattanLength() < (best - frame.topLeft()).manhattanLength())) {
            hidden = there;
            best = at;
        }
    };
    for (const QRect& f : over) {
        consider(QPoint(f.right() + 1, frame.top()));
        consider(QPoint(f.left() - frame.width(), frame.top()));
        consider(QPoint(frame.left(), f.bottom() + 1));
        consider(QPoint(frame.left(), f.top() - frame.height()));
    }
    if (best != frame.topLeft())
        window.move(best); // move() places the frame of a top-level window
    return 2 * hidden <= qint64(frame.width()) * frame.height();
}

void BringToOperator(QWidget& window)
{
    ToOperatorsDesktop(window);
    // Placed before it is restored: the window manager puts a window it
    // restores back where it was.
    const bool seen = ClearOfOtherProgramsOnTop(window);
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    // The keyboard goes only where the operator sees it go.
    if (seen)
        window.activateWindow();
}

} // namespace vz
