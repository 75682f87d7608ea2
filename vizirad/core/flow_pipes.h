#pragma once
// Flow strips laid as the pipes they animate: end to end along a straight
// pipe, centred on it, so that each samples the water upstream of it; and,
// for a view whose picture draws no pipe there, the pipe drawn beneath them.
#include "vizirad/core/controls.h"

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

#include <array>
#include <vector>

namespace vz {

// The colour of the pipes of our pictures.
inline constexpr QRgb kPipeColour = 0xFF9FC3DC;

// The rectangle `thickness` across around the straight line from `from` to
// `to` (horizontal or vertical): the line's own pixels, ends included.
QRect PipeRect(QPoint from, QPoint to, int thickness);

// Orders strips by how far upstream they sample, nearest first; a distance
// of 0 (half the strip away) last.
void OrderNearestSamplerFirst(std::vector<TFBox*>& strips);

// Lays `strips` end to end along the straight pipe from `from` to `to`, the
// direction of their flow, each an equal share of it and `thickness`
// across. The strip that samples nearest upstream goes first, so that each
// samples the pipe before the run or a strip of the run before it. Returns
// the run's rectangle.
QRect LayStripsAlong(std::vector<TFBox*> strips, QPoint from, QPoint to, int thickness);

// The strips of each flow kind, right, left, down and up (index kind - 10);
// other kinds are left out.
std::array<std::vector<TFBox*>, 4> StripsByKind(const std::vector<TFBox*>& strips);

// The point (x, y) of a picture drawn in 960 x 540 of its own (our skins)
// laid out over `picture`.
inline QPoint OnPicture(const QRect& picture, int x, int y)
{
    return {picture.left() + x * picture.width() / 960, picture.top() + y * picture.height() / 540};
}

// A picture of pipe segments for a view that has none of its own: a
// transparent label `name` of `parent` covering the segments (rectangles in
// the parent), beneath the strips laid on them. Made on the first call,
// redrawn on later ones.
QLabel* LayPipePicture(QWidget& parent, const QString& name, const std::vector<QRect>& segments);

} // namespace vz
