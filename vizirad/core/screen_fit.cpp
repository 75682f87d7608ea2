#include "vizirad/core/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace vz {

QPoint FitInto(QPoint at, QSize size, const QRect& area)
{
    const auto fit = [](int from, int length, int first, int last) {
        return std::max(first, std::min(from, last + 1 - length));
    };
    return {fit(at.x(), size.width(), area.left(), area.right()),
            fit(at.y(), size.height(), area.top(), area.bottom())};
}

namespace {

// Squared distance from a point to a rectangle (0 inside).
qint64 DistanceTo(const QRect& r, QPoint p)
{
    const qint64 dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
    const qint64 dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
    return dx * dx + dy * dy;
}

} // namespace

std::optional<QPoint> PlaceClearOf(const QRect& frame, const std::vector<QRect>& keepFree, const QRect& area)
{
    if (frame.width() > area.width() || frame.height() > area.height())
        return std::nullopt;
    const QPoint own = FitInto(frame.topLeft(), frame.size(), area);
    // Corners against the sides of the rectangles kept free, each side
    // with the frame's own place across it.
    std::vector<int> xs{own.x()};
    std::vector<int> ys{own.y()};
    for (const QRect& r : keepFree) {
        xs.insert(xs.end(), {r.right() + 1, r.left() - frame.width()});
        ys.insert(ys.end(), {r.bottom() + 1, r.top() - frame.height()});
    }
    std::optional<QPoint> best;
    qint64 bestDistance = LLONG_MAX;
    for (const int x : xs) {
        for (const int y : ys) {
            const QRect at(QPoint(x, y), frame.size());
            if (!area.contains(at)
                || std::any_of(keepFree.begin(), keepFree.end(), [&](const QRect& r) { return r.intersects(at); }))
                continue;
            const qint64 dx = x - frame.x();
            const qint64 dy = y - frame.y();
            if (dx * dx + dy * dy < bestDistance) {
                best = QPoint(x, y);
                bestDistance = dx * dx + dy * dy;
            }
        }
    }
    return best;
}

namespace {

// The largest frame of at most `frame`'s size and at least `least` inside
// `area` meeting none of `keepFree`, the nearest to `frame` of equal ones.
// Such a frame lies in a largest free rectangle of the area, whose sides
// are the area's or those of the rectangles kept free.
std::optional<QRect> FitClearOf(const QRect& frame, QSize least, const std::vector<QRect>& keepFree,
                                const QRect& area)
{
    std::vector<int> xs{area.left(), area.right() + 1};
    std::vector<int> ys{area.top(), area.bottom() + 1};
    for (const QRect& r : keepFree) {
        xs.insert(xs.end(), {r.left(), r.right() + 1});
        ys.insert(ys.end(), {r.top(), r.bottom() + 1});
    }
    std::optional<QRect> best;
    qint64 bestKept = 0;
    qint64 bestDistance = LLONG_MAX;
    for (const int left : xs) {
        for (const int right : xs) {
            for (const int top : ys) {
                for (const int bottom : ys) {
                    if (right <= left || bottom <= top)
                        continue;
                    const QRect room(QPoint(left, top), QPoint(right - 1, bottom - 1));
                    if (!area.contains(room)
                        || std::any_of(keepFree.begin(), keepFree.end(),
                                       [&](const QRect& r) { return r.intersects(room); }))
                        continue;
                    const QSize size = frame.size().boundedTo(room.size());
                    if (size.width() < least.width() || size.height() < least.height())
                        continue;
                    const QPoint at = FitInto(frame.topLeft(), size, room);
                    const qint64 kept = qint64(size.width()) * size.height();
                    const qint64 dx = at.x() - frame.x();
                    const qint64 dy = at.y() - frame.y();
                    if (kept > bestKept || (kept == bestKept && dx * dx + dy * dy < bestDistance)) {
                        best = QRect(at, size);
                        bestKept = kept;
                        bestDistance = dx * dx + dy * dy;
                    }
                }
            }
        }
    }
    return best;
}

} // namespace

std::optional<QRect> PlaceBesideOnTop(const QRect& frame, QSize least, const std::vector<QRect>& onTop,
                                      const std::vector<QRect>& commands, const QRect& area)
{
    least = least.boundedTo(frame.size());
    for (const std::vector<QRect>* keepFree : {&onTop, &commands}) {
        for (const QSize smallest : {frame.size(), least}) {
            if (auto at = FitClearOf(frame, smallest, *keepFree, area))
                return at;
        }
    }
    return std::nullopt;
}

void KeepOnScreen(QWidget& window)
{
    const QRect frame = window.frameGeometry();
    // The screen that holds the frame's centre, else the nearest one.
    const QScreen* best = nullptr;
    qint64 bestDistance = LLONG_MAX;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const qint64 d = DistanceTo(screen->geometry(), frame.center());
        if (d < bestDistance) {
            best = screen;
            bestDistance = d;
        }
    }
    if (!best)
        return;
    const QRect area = best->availableGeometry();
    if (area.contains(frame))
        return;
    // move() places the frame of a top-level window.
    window.move(FitInto(frame.topLeft(), frame.size(), area));
}

} // namespace vz
