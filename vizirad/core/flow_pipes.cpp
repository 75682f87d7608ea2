/*
 * Turns a pipe given by its two end points into a rectangle, shares that rectangle out among flow
 * strips and paints a pipe picture for them to lie on. LayStripsAlong sorts its own copy of the
 * strip list before cutting up the PipeRect rectangle, so the caller's list keeps its order. The
 * picture label is found again by its object name under the parent.
 */
#include "vizirad/core/flow_pipes.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <climits>

namespace vz {

QRect PipeRect(QPoint from, QPoint to, int thickness)
{
    // QRect counts both corners as inside, hence the - 1: thickness 5 at y = 100 covers rows 98 to
    // 102, thickness 4 rows 98 to 101.
    const int half = thickness / 2;
    if (from.y() == to.y())
        return QRect(QPoint(std::min(from.x(), to.x()), from.y() - half),
                     QPoint(std::max(from.x(), to.x()), from.y() - half + thickness - 1));
    return QRect(QPoint(from.x() - half, std::min(from.y(), to.y())),
                 QPoint(from.x() - half + thickness - 1, std::max(from.y(), to.y())));
}

void OrderNearestSamplerFirst(std::vector<TFBox*>& strips)
{
    // Tag mod 100 of 0 samples half the strip away: order it last.
    const auto distance = [](const TFBox* s) {
        const int d = s->Tag() % 100;
        return d > 0 ? d : INT_MAX;
    };
    // Stable, so strips at equal distance keep the caller's order.
    std::stable_sort(strips.begin(), strips.end(),
                     [&](const TFBox* a, const TFBox* b) { return distance(a) < distance(b); });
}

QRect LayStripsAlong(std::vector<TFBox*> strips, QPoint from, QPoint to, int thickness)
{
    const QRect run = PipeRect(from, to, thickness);
    if (strips.empty())
        return run;
    OrderNearestSamplerFirst(strips);
    const bool horizontal = from.y() == to.y();
    const int length = horizontal ? run.width() : run.height();
    const bool forward = horizontal ? to.x() >= from.x() : to.y() >= from.y();
    const int n = int(strips.size());
    for (int i = 0; i < n; ++i) {
        // Shares counted from the upstream end.
        const int a = length * i / n;
        // Multiplying before dividing leaves no gap or overlap: 100 pixels among 3 strips start at
        // 0, 33 and 66, and the last strip takes 34.
        const int b = length * (i + 1) / n;
        // Against the axis the first strip sits at the far end: b = 33 of 100 starts it at 67.
        const int start = forward ? a : length - b;
        if (horizontal)
            strips[size_t(i)]->setGeometry(run.left() + start, run.top(), b - a, thickness);
        else
            strips[size_t(i)]->setGeometry(run.left(), run.top() + start, thickness, b - a);
    }
    return run;
}

std::array<std::vector<TFBox*>, 4> StripsByKind(const std::vector<TFBox*>& strips)
{
    std::array<std::vector<TFBox*>, 4> byKind;
    for (TFBox* s : strips) {
        const int kind = FlowKind(s->Tag());
        if (kind >= kFlowRight && kind <= kFlowUp)
            byKind[size_t(kind - kFlowRight)].push_back(s);
    }
    return byKind;
}

QLabel* LayPipePicture(QWidget& parent, const QString& name, const std::vector<QRect>& segments)
{
    auto* pipe = parent.findChild<QLabel*>(name, Qt::FindDirectChildrenOnly);
    if (!pipe) {
        pipe = new QLabel(&parent);
        pipe->setObjectName(name);
        pipe->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A null rectangle adds nothing to a union; with no segments it stays empty, and the label is
    // hidden without opening a painter on a zero-sized pixmap.
    QRect all;
    for (const QRect& s : segments)
        all |= s;
    pipe->setGeometry(all);
    pipe->lower();
    pipe->setVisible(!all.isEmpty());
    if (all.isEmpty())
        return pipe;
    QPixmap picture(all.size());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    for (const QRect& s : segments)
        painter.fillRect(s.translated(-all.topLeft()), QColor::fromRgba(kPipeColour));
    // The painter must let go of the pixmap before the label takes it.
    painter.end();
    pipe->setPixmap(picture);
    return pipe;
}

} // namespace vz
