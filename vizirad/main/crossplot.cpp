/*
 * Plots one signal against another: the operator drags table rows onto the two axes, and the
 * points pair the values of those signals. CrossplotView only recognises the drag and emits
 * rowDropped with the axis and row. Crossplot::Drop stores the row in the controller, so each
 * controller keeps its own pair, but it draws nothing; a Redraw has to follow to rebuild points
 * and titles from that pair.
 */
#include "vizirad/main/crossplot.h"

#include "platform/chart/chart_view.h"
#include "vizirad/core/controller.h"
#include "vizirad/main/signal_table.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QVBoxLayout>

namespace vz {

Crossplot::Crossplot()
{
    chart_.SetName(QStringLiteral("FuncChart"));
    ChartSeries& s = chart_.AddSeries(SeriesKind::Point);
    // X is a signal's value, not a time, and may go back as well as forward from one point to the
    // next.
    s.SetOrdered(false);
    chart_.EditLook([](ChartLook& l) { l.legend.visible = false; });
    for (AxisId id : {AxisId::Left, AxisId::Bottom})
        chart_.EditAxis(id, [](AxisSettings& a) { a.title = QString::fromLatin1(kCrossDragHint); });
}

bool Crossplot::Drop(TFController& view, AxisId axis, int row)
{
    if (row < 1 || row > kSignalLines)
        return false;
    if (axis == AxisId::Left)
        view.CrossYRow = uint8_t(row);
    else if (axis == AxisId::Bottom)
        view.CrossXRow = uint8_t(row);
    else
        return false;
    return true;
}

void Crossplot::Redraw(const TFController* view, const ChartModel& lines, const SignalTable& table)
{
    chart_.BeginUpdate();
    ChartSeries& points = *chart_.SeriesAt(0);
    points.Clear();
    // Without a view both rows are 0, which lies outside 1 to kSignalLines: the axes show the hint
    // and no point is drawn.
    const int yRow = view ? view->CrossYRow : 0;
    const int xRow = view ? view->CrossXRow : 0;
    auto title = [&](int row) {
        return row >= 1 && row <= kSignalLines ? table.Text(kSigName, row)
                                               : QString::fromLatin1(kCrossDragHint);
    };
    chart_.EditAxis(AxisId::Left, [&](AxisSettings& a) { a.title = title(yRow); });
    chart_.EditAxis(AxisId::Bottom, [&](AxisSettings& a) { a.title = title(xRow); });
    const ChartSeries* ys = yRow >= 1 && yRow <= kSignalLines ? lines.SeriesAt(yRow) : nullptr;
    const ChartSeries* xs = xRow >= 1 && xRow <= kSignalLines ? lines.SeriesAt(xRow) : nullptr;
    if (ys && xs) {
        // Values pair up by position as far as the shorter series goes, and a zero on either side
        // drops the pair: X values 0, 5, 7 with Y values 3, 0, 2 leave only (7, 2).
        for (int i = 0; i < xs->Count() && i < ys->Count(); ++i) {
            const double x = xs->Y(i), y = ys->Y(i);
            if (x != 0 && y != 0)
                points.AddXY(x, y);
        }
    }
    chart_.EndUpdate();
}

// ---- The panel's chart ----

CrossplotView::CrossplotView(Crossplot& cross, QWidget* parent)
    : QWidget(parent), view_(new ChartView(&cross.Chart(), this))
{
    view_->setObjectName(QStringLiteral("FuncChart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setAcceptDrops(true);
}

std::optional<AxisId> CrossplotView::AxisAt(QPointF pos) const
{
    // The position comes in this widget's coordinates and is converted to those of the chart
    // inside it.
    switch (view_->PartAt(view_->mapFrom(this, pos))) {
    case ChartPart::LeftAxis: return AxisId::Left;
    case ChartPart::BottomAxis: return AxisId::Bottom;
    default: return std::nullopt;
    }
}

bool CrossplotView::DropAt(QPointF pos, int row)
{
    const auto axis = AxisAt(pos);
    if (!axis)
        return false;
    emit rowDropped(*axis, row);
    return true;
}

namespace {
// The signal-table row a drag carries (a cell of the table's name column).
std::optional<int> DraggedRow(const QMimeData* mime)
{
    const auto ref = GridCellFromMime(mime);
    if (!ref || ref->col != kSigName)
        return std::nullopt;
    const int line = SignalTable::LineOf(ref->row);
    if (line < 1 || line > kSignalLines)
        return std::nullopt;
    return line;
}
} // namespace

void CrossplotView::dragEnterEvent(QDragEnterEvent* event)
{
    // The position is not tested yet: Qt sends move events only after an accepted enter, and a
    // drag can enter the widget before it reaches an axis.
    if (DraggedRow(event->mimeData()))
        event->acceptProposedAction();
}

void CrossplotView::dragMoveEvent(QDragMoveEvent* event)
{
    if (DraggedRow(event->mimeData()) && AxisAt(event->position()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CrossplotView::dropEvent(QDropEvent* event)
{
    const auto row = DraggedRow(event->mimeData());
    if (row && DropAt(event->position(), *row))
        event->acceptProposedAction();
}

} // namespace vz
