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

// The frame for a window of `frame` about to open where windows that stay
// on top lie (`onTop`: their frames; `commands`: the parts of them that
// carry their commands, title and menu or tool bars), such that neither
// hides the other's commands whichever comes over the other, where `area`
// holds that: beside them at its own size, nearest to its own place; else
// beside them made smaller (never below `least`), keeping the most of it;
// else over them but clear of their commands (the window, over them,
// hides none; under them only where they stay on top), at its own size,
// else made smaller. std::nullopt where none of these fits.
std::optional<QRect> PlaceBesideOnTop(const QRect& frame, QSize least, const std::vector<QRect>& onTop,
                                      const std::vector<QRect>& commands, const QRect& area);

// Moves a shown top-level window so that its frame, title bar included,
// lies inside the free area (without panels) of the screen nearest to it.
void KeepOnScreen(QWidget& window);

} // namespace vz
