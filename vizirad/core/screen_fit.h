#pragma once
// Windows kept whole on a screen: a window placed from stored bounds (of a
// screen that is no longer there) or beside the mouse must not leave its
// title bar or a part of it beyond the screen's edge.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

class QWidget;

namespace vz {

// The top-left corner for a frame of `size` wanted at `at`, moved the least
// so that the frame lies inside `area`; a frame larger than the area keeps
// its top-left corner at the area's.
QPoint FitInto(QPoint at, QSize size, const QRect& area);

// The top-left corner for a frame of `frame`'s size, nearest to its own,
// where the frame lies inside `area` and meets none of `keepFree` (beside
// them, on any side); std::nullopt where the area has no such place.
std::optional<QPoint> PlaceClearOf(const QRect& frame, const std::vector<QRect>& keepFree, const QRect& area);

// Moves a shown top-level window so that its frame, title bar included,
// lies inside the free area (without panels) of the screen nearest to it.
void KeepOnScreen(QWidget& window);

} // namespace vz
