/*
 * Builds the widgets around one MainChart and carries events both ways between them. Operator
 * input goes from a control's signal to a MainChart method. Changes in the chart come back through
 * RefreshControls, the playing signal and the handler that runs after a draw. controlsBusy_ is the
 * shared guard: it is set while code moves a control, so handlers that test it do not send the
 * value back. CursorAt keeps the cross lines and cursor labels in step with the mouse, and the
 * event filter turns moves and drops over the signal table into line numbers.
 */
#include "vizirad/main/main_chart_panel.h"

#include "platform/chart/chart_view.h"
#include "platform/grid/grid_view.h"
#include "platform/text/format.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/chartcolours/chart_colours.h"
#include "vizirad/main/wrapping_tool_bar.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vz {

QString PrintHeadline(const ChartModel& chart, const QString& jobTitle)
{
    const auto range = chart.DataRange(AxisId::Bottom);
    // A chart whose bottom axis has no data range is dated with the present time instead.
    const TDateTime last = range ? range->max : Clock::Now();
    return Msg(7) + QStringLiteral("  ") + jobTitle + QLatin1Char(' ') +
           FormatDateTime(CurrentFormatSettings().longDateFormat, last);
}

bool PrintChart(const QString& name, ChartView& chart, QPrinter& printer)
{
    // This comes before the headline, which reads the title back from the printer. A title already
    // set on the printer wins over name.
    if (printer.docName().isEmpty())
        printer.setDocName(name);
    return chart.Print(printer, PrintHeadline(chart.Model(), printer.docName()));
}

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // The labels lie on top of the chart, so without this a label under the pointer would take the
    // mouse moves and the readout would stop following.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->hide();
    return l;
}

QToolButton* MakeButton(WrappingToolBar* bar, const char* name, const QString& text, bool checkable)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(text);
    b->setCheckable(checkable);
    bar->addWidget(b);
    return b;
}

} // namespace

MainChartPanel::MainChartPanel(MainChart& chart, QWidget* parent) : QWidget(parent), chart_(chart)
{
    setObjectName(QStringLiteral("MainChartPanel"));
    // The four labels below are children of this view and are moved in its coordinates, so the
    // view has to exist first.
    GChart = new ChartView(&chart_.Chart(), this);
    GChart->setObjectName(QStringLiteral("GChart"));
    GChart->SetCrossLinePen(0xFFFF, Qt::SolidLine);
    LTime = MakeLabel(GChart, "LTime");
    LAxisL = MakeLabel(GChart, "LAxisL");
    LAxisR = MakeLabel(GChart, "LAxisR");
    LActYSer = MakeLabel(GChart, "LActYSer");
    Track = new QSlider(Qt::Horizontal, this);
    Track->setObjectName(QStringLiteral("Track"));
    Track->setRange(0, 100);
    BuildToolBars();
    BuildSignalGrid();
    Crossplot = new vz::CrossplotView(chart_.Cross(), this);
    Crossplot->setObjectName(QStringLiteral("CrossplotView"));
    Crossplot->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar3);
    layout->addWidget(ToolBar2);
    // Stretch 1 gives the chart the spare height; the bars and the track keep their own.
    layout->addWidget(GChart, 1);
    layout->addWidget(Track);

    connect(GChart, &ChartView::mouseMoved, this,
            [this](QPointF p, Qt::MouseButtons b) { CursorAt(p, b); });
    connect(GChart, &ChartView::afterDraw, this, [this] {
        crossX_ = crossY_ = -1; // a new layout has no cross lines
        chart_.AxisToTrack();
        // The slider follows the position as it stands after AxisToTrack. Moving it under the flag
        // keeps valueChanged from calling TrackToAxis as if the operator had scrolled. If the flag
        // is already set, the block is skipped, so it cannot clear a flag that another routine
        // still needs.
        if (!controlsBusy_ && Track->value() != chart_.TrackPosition()) {
            controlsBusy_ = true;
            Track->setValue(chart_.TrackPosition());
            controlsBusy_ = false;
        }
    });
    connect(Track, &QSlider::valueChanged, this, [this](int v) {
        if (!controlsBusy_)
            chart_.TrackToAxis(v);
    });
    connect(&chart_, &MainChart::datesChanged, this, &MainChartPanel::RefreshControls);
    connect(&chart_, &MainChart::playingChanged, this, [this](bool on) {
        // The two buttons show opposite states. setChecked does not emit clicked, so this does not
        // run the click handlers of BPlay and BPause.
        BPlay->setChecked(on);
        BPause->setChecked(!on);
    });
    connect(Crossplot, &CrossplotView::rowDropped, this,
            [this](AxisId axis, int row) { chart_.DropOnCrossplot(axis, row); });
    // A colour chooser that was installed before the panel is kept; the Qt dialog is the fallback.
    if (!chart_.chooseColour)
        chart_.chooseColour = [this](int32_t current) -> std::optional<int32_t> {
            const QColor c = QColorDialog::getColor(ChartColor(current), this);
            // Cancelling the dialog yields an invalid colour, which is passed on as no choice
            // rather than as a colour.
            if (!c.isValid())
                return std::nullopt;
            return ChartBgr(c);
        };
    RefreshControls();
}

MainChartPanel::~MainChartPanel() = default;

void MainChartPanel::BuildToolBars()
{
    ToolBar3 = new WrappingToolBar(this);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ArchiveB = MakeButton(ToolBar3, "ArchiveB", Msg(13) + QLatin1Char(' '), false);
    DateTimePicker1 = new QDateEdit(ToolBar3);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    ToolBar3->addWidget(DateTimePicker1);
    BOpenArxiv = MakeButton(ToolBar3, "BOpenArxiv", QStringLiteral("Открыть архив"), true);
    CBShowAudit = new QComboBox(ToolBar3);
    CBShowAudit->setObjectName(QStringLiteral("CBShowAudit"));
    // The order of the entries is the Gantt mode itself: index 0, 1 or 2 goes to SetGanttMode
    // unchanged, and RefreshControls selects by the same number.
    CBShowAudit->addItems({Msg(329), Msg(324), Msg(44)});
    ToolBar3->addWidget(CBShowAudit);
    ToolBar3->addWidget(new QLabel(QStringLiteral(" Обзор "), ToolBar3));
    SETimeView = new QSpinBox(ToolBar3);
    SETimeView->setObjectName(QStringLiteral("SETimeView"));
    SETimeView->setRange(0, 255);
    ToolBar3->addWidget(SETimeView);
    ToolBar3->addWidget(new QLabel(QStringLiteral(" Опрос "), ToolBar3));
    SETimer1 = new QSpinBox(ToolBar3);
    SETimer1->setObjectName(QStringLiteral("SETimer1"));
    SETimer1->setRange(1, 65535);
    ToolBar3->addWidget(SETimer1);

    ToolBar2 = new WrappingToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    OpenNow = MakeButton(ToolBar2, "OpenNow", QStringLiteral("Просмотр за сегодня"), true);
    ShowLegend = MakeButton(ToolBar2, "ShowLegend", QStringLiteral("Легенда"), true);
    // The initial states are set before the signals are connected below, so that building the bar
    // does not edit the chart's look.
    ShowLegend->setChecked(chart_.Chart().Look().legend.visible);
    BPlay = MakeButton(ToolBar2, "BPlay", QStringLiteral("Обновление при приеме"), true);
    BPause = MakeButton(ToolBar2, "BPause", QStringLiteral("Фиксация положения"), true);
    BPlay->setChecked(chart_.Playing());
    BPause->setChecked(!chart_.Playing());
    aBigGraf = ToolBar2->addAction(QStringLiteral("Увеличение масштаба"));
    aBigGraf->setObjectName(QStringLiteral("aBigGraf"));
    aSmolGraf = ToolBar2->addAction(QStringLiteral("Уменьшение масштаба"));
    aSmolGraf->setObjectName(QStringLiteral("aSmolGraf"));
    Track3D = new QSlider(Qt::Horizontal, ToolBar2);
    Track3D->setObjectName(QStringLiteral("Track3D"));
    Track3D->setRange(1, 15);
    Track3D->setMaximumWidth(100);
    ToolBar2->addWidget(Track3D);

    connect(ArchiveB, &QToolButton::clicked, &chart_, &MainChart::ChooseArchiveFile);
    connect(BOpenArxiv, &QToolButton::clicked, this, [this] {
        chart_.ChooseArchiveFile();
        // The click has already flipped this checkable button. RefreshControls sets it to what the
        // date state says, whatever came of the file choice.
        RefreshControls();
    });
    connect(OpenNow, &QToolButton::clicked, this, [this] {
        chart_.OpenNow();
        RefreshControls();
    });
    connect(DateTimePicker1, &QDateEdit::editingFinished, this, [this] {
        if (controlsBusy_)
            return;
        const TDateTime d = FromQDate(DateTimePicker1->date());
        // Editing also finishes when the field merely loses focus, so an unchanged date must not
        // count as a pick. DateOf drops the time of day: a view standing at 14:30 of the shown day
        // compares equal.
        if (chart_.CurrentView() && d != DateOf(chart_.CurrentView()->ViewDate))
            chart_.DatePicked(d);
        RefreshControls();
    });
    // activated comes from the operator's choice and not from setCurrentIndex, so no busy test is
    // needed here.
    connect(CBShowAudit, &QComboBox::activated, this, [this](int i) { chart_.SetGanttMode(i); });
    connect(SETimeView, &QSpinBox::valueChanged, this, [this](int v) {
        if (!controlsBusy_)
            chart_.SetViewHours(v);
    });
    connect(SETimer1, &QSpinBox::valueChanged, this, [this](int v) {
        if (controlsBusy_ || !chart_.CurrentView())
            return;
        // The period is stored before the signal goes out, so a receiver that reads it from the
        // view finds the new one. The test above ensures that the view sent is not null.
        chart_.SetPollPeriod(v);
        emit pollPeriodChanged(chart_.CurrentView());
    });
    connect(ShowLegend, &QToolButton::toggled, this, [this](bool on) {
        chart_.Chart().EditLook([on](ChartLook& l) { l.legend.visible = on; });
    });
    connect(BPlay, &QToolButton::clicked, this, [this] { chart_.SetPlaying(true); });
    connect(BPause, &QToolButton::clicked, this, [this] { chart_.OperatorZoomed(); });
    connect(aBigGraf, &QAction::triggered, this, [this] { chart_.Chart().ZoomPercent(120); });
    connect(aSmolGraf, &QAction::triggered, this, [this] { chart_.Chart().ZoomPercent(80); });
    connect(Track3D, &QSlider::valueChanged, this, [this](int v) {
        if (!controlsBusy_)
            chart_.SetDepth(v);
    });
}

void MainChartPanel::BuildSignalGrid()
{
    SignalGrid = new GridView(chart_.Table().Grid(), this);
    SignalGrid->setObjectName(QStringLiteral("SignalGrid"));
    SignalGrid->hide();
    SignalGrid->setAcceptDrops(true);
    // In an item view the drag and mouse events arrive at the viewport, so drops, tracking and the
    // filter are set there.
    SignalGrid->viewport()->setAcceptDrops(true);
    // Without tracking, moves come only while a button is down, and the filter highlights only
    // when none is.
    SignalGrid->viewport()->setMouseTracking(true);
    SignalGrid->viewport()->installEventFilter(this);
    SignalGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    GridModel& grid = chart_.Table().Grid();
    grid.OnEdited = [this](GridModel&, int col, int row) { chart_.CellEdited(col, row); };
    grid.OnClick = [this](GridModel&, int col, int row) { chart_.CellClicked(col, row); };

    connect(SignalGrid->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                // Header sections count from 0 and grid columns from 1: resizing section 2 sets
                // column 3. The width is stored first so that TableWidth already includes it.
                chart_.Table().Grid().SetColWidth(section + 1, size);
                emit signalTableWidthChanged(chart_.Table().TableWidth());
            });

    auto* menu = new QMenu(SignalGrid);
    menu->setObjectName(QStringLiteral("GridPM"));
    QAction* n31 = menu->addAction(QStringLiteral("Цвет фона таблицы"));
    n31->setObjectName(QStringLiteral("N31"));
    QAction* n32 = menu->addAction(QStringLiteral("Цвет значений"));
    n32->setObjectName(QStringLiteral("N32"));
    QAction* n34 = menu->addAction(QStringLiteral("Цвет периода"));
    n34->setObjectName(QStringLiteral("N34"));
    connect(n31, &QAction::triggered, &chart_, &MainChart::ChooseTableColour);
    connect(n32, &QAction::triggered, &chart_, &MainChart::ChooseValueColour);
    connect(n34, &QAction::triggered, &chart_, &MainChart::ChoosePeriodColour);
    connect(SignalGrid, &QWidget::customContextMenuRequested, this,
            [this, menu](QPoint p) { menu->popup(SignalGrid->viewport()->mapToGlobal(p)); });
}

int MainChartPanel::LineAtGridPos(QPoint viewportPos) const
{
    const QModelIndex index = SignalGrid->indexAt(viewportPos);
    if (!index.isValid())
        return -1;
    // The view's rows count from 0 and the table's from 1. A position on no signal line gives -1,
    // which callers reject by testing for a positive line.
    const int line = SignalTable::LineOf(index.row() + 1);
    return line >= 1 && line <= kSignalLines ? line : -1;
}

bool MainChartPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != SignalGrid->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Moves with a button held leave the highlight alone. The event is not consumed, so the
        // table still handles it as usual.
        if (e->buttons() == Qt::NoButton) {
            const int line = LineAtGridPos(e->position().toPoint());
            if (line > 0)
                chart_.HighlightSignal(line);
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves the two
        // cases.
        auto* e = static_cast<QDropEvent*>(event);
        // A drag from another program has no source widget; the cast then gives null and the
        // grid's own handling decides.
        if (qobject_cast<QTreeView*>(e->source())) {
            e->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        // A leaf of the controller tree: its block's view, column and parameter.
        auto* e = static_cast<QDropEvent*>(event);
        auto* tree = qobject_cast<QTreeView*>(e->source());
        if (!tree || !qobject_cast<QStandardItemModel*>(tree->model()))
            break;
        DropTreeLeaf(*tree, LineAtGridPos(e->position().toPoint()));
        e->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool MainChartPanel::DropTreeLeaf(const QTreeView& tree, int line)
{
    auto* model = qobject_cast<QStandardItemModel*>(tree.model());
    // The dragged node is taken to be the tree's current one; the drag's own data is not read.
    QStandardItem* item = model ? model->itemFromIndex(tree.currentIndex()) : nullptr;
    TBlock* block = item ? TreeLeafBlock(*item) : nullptr;
    // A node with children is a branch and has no single signal to give. The line test also
    // catches the -1 of LineAtGridPos.
    if (!item || item->hasChildren() || !block || line <= 0)
        return false;
    return chart_.DropLeaf(line, block->Owner, TreeNodeData(*item));
}

void MainChartPanel::InitColours(int viewerCopy)
{
    // The tag names the colour section, so it has to be set before the colours are loaded.
    chart_.Chart().SetTag(viewerCopy);
    LoadChartColors(chart_.Chart(), LTime, LAxisL);
}

void MainChartPanel::EditColours()
{
    TSetChartF dialog(this);
    dialog.EditChart(chart_.Chart(), LTime, LAxisL);
}

void MainChartPanel::PrintScreen()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TFController* view = chart_.CurrentView();
    PrintChart(view ? view->DisplayName() : QString(), *GChart, printer);
}

void MainChartPanel::RefreshControls()
{
    // Without the flag, the setters below would fire handlers that write the values back to the
    // view, or start a new poll period.
    controlsBusy_ = true;
    const DateControls& d = chart_.Dates();
    OpenNow->setChecked(d.openNow);
    BOpenArxiv->setChecked(d.openArchive);
    ArchiveB->setText(d.archiveCaption.isEmpty() ? Msg(13) + QLatin1Char(' ') : d.archiveCaption);
    // With no current view, these controls keep what they last showed.
    if (const TFController* v = chart_.CurrentView()) {
        DateTimePicker1->setDate(ToQDate(v->ViewDate));
        SETimeView->setValue(v->ViewHours);
        SETimer1->setValue(v->PollPeriod);
        // Values outside the control are shown at its nearest end, a depth of 40 as 15. The flag
        // keeps the clamped number from being written to the view.
        Track3D->setValue(std::clamp<int>(v->ChartDepth, 1, 15));
        CBShowAudit->setCurrentIndex(std::clamp<int>(v->GanttMode, 0, 2));
    }
    controlsBusy_ = false;
}

void MainChartPanel::HideReadout()
{
    for (QLabel* l : {LTime, LAxisL, LAxisR, LActYSer})
        l->hide();
}

void MainChartPanel::CursorAt(QPointF pos, Qt::MouseButtons buttons)
{
    // While the left button is held, the lines and labels stay as they are.
    if ((buttons & Qt::LeftButton) || !chart_.CurrentView())
        return;
    if (crossX_ >= 0)
        GChart->DrawCrossLines(crossX_, crossY_); // erase the previous lines
    // -1 means that no cross lines are drawn. Resetting it here keeps an early return from leaving
    // a position that the next move would draw again.
    crossX_ = crossY_ = -1;
    const QPointF off = GChart->Offset3D();
    const QRectF plot = GChart->PlotArea();
    // The 3D offset is taken off x but added to y. With an offset of (10, 6), the pointer at (200,
    // 100) is tested as (190, 106).
    if (!plot.contains(QPointF(pos.x() - off.x(), pos.y() + off.y()))) {
        HideReadout();
        return;
    }
    const double t = GChart->XAt(pos.x() - off.x());
    // A line may belong to either vertical axis, so the chart is handed this conversion to compare
    // values with the pointer in pixels.
    auto pixelY = [this](int line, double y) {
        const AxisId axis = chart_.Line(line).Axis() == VertAxis::Right ? AxisId::Right : AxisId::Left;
        return GChart->PixelY(axis, y);
    };
    const auto c = chart_.ValuesAtCursor(t, pos.y(), pixelY);
    const int w = GChart->width(), h = GChart->height();
    if (c) {
        // The vertical line snaps to the found X, while the horizontal one follows the pointer.
        // With no values found, neither is drawn, but the time and axis labels still appear.
        crossX_ = int(std::lround(GChart->PixelX(c->x))) + 1;
        crossY_ = int(pos.y()) + 1;
        GChart->DrawCrossLines(crossX_, crossY_);
    }

    LTime->setText(chart_.CurrentView()->DisplayName() + QLatin1Char(' ') +
                   FormatDateTime(QStringLiteral("\"<\"dd mmmm\">\" ") +
                                      CurrentFormatSettings().longTimeFormat,
                                  t));
    LTime->adjustSize();
    const int x = int(pos.x());
    // The label stands 20 pixels right of the pointer, or against the right edge if it would not
    // fit. In a chart 800 wide with a label of 150, x = 600 gives 620 and x = 700 gives 630.
    const int ltLeft = x + 20 + LTime->width() <= w ? x + 20 : w - 20 - LTime->width();
    LTime->move(ltLeft, h * 197 / 200 - LTime->height());
    LTime->show();

    auto axisLabel = [&](QLabel* label, VertAxis side, AxisId axis, bool right) {
        bool used = false;
        // An axis without an active line has no meaningful value to read, so its label is hidden.
        for (int n = 1; n <= kSignalLines; ++n)
            used = used || (chart_.Line(n).Active() && chart_.Line(n).Axis() == side);
        if (!used) {
            label->hide();
            return;
        }
        // The value is read 4 pixels above the pointer, the height at which the label's lower edge
        // is placed.
        label->setText(FormatFloat("0.##", GChart->YAt(axis, pos.y() - 4)));
        label->adjustSize();
        const int lx = right ? w * 198 / 200 - label->width() : w / 500;
        label->move(lx, int(pos.y()) - 4 - label->height());
        label->show();
    };
    axisLabel(LAxisL, VertAxis::Left, AxisId::Left, false);
    axisLabel(LAxisR, VertAxis::Right, AxisId::Right, true);

    if (c && c->nearestLine > 0) {
        LActYSer->setText(c->label);
        QPalette pal = LActYSer->palette();
        pal.setColor(QPalette::WindowText, ChartColor(c->labelColour));
        LActYSer->setPalette(pal);
        LActYSer->adjustSize();
        const int px = int(GChart->PixelX(c->x));
        const AxisId axis =
            chart_.Line(c->nearestLine).Axis() == VertAxis::Right ? AxisId::Right : AxisId::Left;
        const int py = int(GChart->PixelY(axis, c->nearestY));
        // This label hangs on the data point, not on the pointer, and flips to the left when the
        // right side is too narrow. With width 800, point 750 and label 60, the left edge is 670.
        const int lx = px + 20 + LActYSer->width() <= w ? px + 20 : px - 20 - LActYSer->width();
        LActYSer->move(lx, py - 6 - LActYSer->height());
        LActYSer->show();
    } else {
        LActYSer->hide();
    }
}

} // namespace vz
