/*
 * Reads the archived values of one block cell and draws them as a stepped line over time, in a
 * floating window at the mouse or in a frame fed by a hover timer. ReadCellHistory collects the
 * points; each widget loads them into its chart model and sets the axis format, caption and units.
 * Mouse moves then reach CursorAt, which shows the nearest point's text and a vertical line.
 * crossX_ and lastPoint_ carry the cursor between moves, so a load resets lastPoint_ and a repaint
 * resets crossX_.
 */
#include "vizirad/main/history_chart.h"

#include "platform/chart/chart_view.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/screen_fit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vz {

namespace {

const QString kNoData = QStringLiteral("Нет данных для построения графика");

// Columns and parameters count from 1, so 0 is outside, as is ColCount + 1.
bool CellInside(const TBlock& block, int col, int param)
{
    return col >= 1 && param >= 1 && col <= block.ColCount && param <= block.ParamCount;
}

// The value of the cell in display mode; nothing for an artefact.
std::optional<double> HistoryValue(TBlock& block, int col, int param)
{
    QString text;
    // An exception counts as no value, so one unreadable record costs a point and not the whole
    // history.
    try {
        const double v = block.Value(kModeFormat, col, param, text);
        // The artefact flag lives outside the block, in Cells(), so it is tested right after
        // Value() and before another cell is formatted.
        if (Cells().CellArtefact)
            return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SetColour(QLabel* label, QPalette::ColorRole role, int32_t colour)
{
    QPalette pal = label->palette();
    pal.setColor(role, ChartColor(colour));
    label->setPalette(pal);
}

QRect ScreenOf(QPoint p)
{
    // screenAt gives null for a point on no screen, such as a gap between monitors. The fixed
    // rectangle serves only when there is no screen at all.
    QScreen* s = QGuiApplication::screenAt(p);
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
}

// The point of the series nearest to the time under pos, inside the plot.
int PointUnder(const ChartView& view, const ChartSeries& series, QPointF pos)
{
    const QRectF plot = view.PlotArea();
    const QPointF off = view.Offset3D();
    const QPointF p(pos.x() - off.x(), pos.y() + off.y());
    // The outside result is negative, so callers need one test, i < 0, for a mouse off the plot
    // and for an empty series.
    if (!plot.contains(p) || series.Count() < 1)
        return -2; // outside
    return NearestIndex(series.XValues(), view.XAt(p.x()), NearestTie::Before);
}

} // namespace

CellHistory ReadCellHistory(TBlock& block, int col, int param, TDateTime date)
{
    CellHistory h;
    // The scope must live until the loop ends: while it exists the records go into the working
    // copy, from which take() reads the time and the cell.
    const BlockReadScope working(block);
    auto take = [&] {
        // A record of a block never read has no time to chart it at.
        if (!(block.DataTime > 0))
            return;
        if (auto v = HistoryValue(block, col, param)) {
            h.x.push_back(block.DataTime);
            h.y.push_back(*v);
        }
    };
    // records also counts what take() leaves out. With 10 records of which 3 are artefacts,
    // records is 10 and size() is 7; ShowHistory refuses by the first, THotGraf::ShowParam by the
    // second.
    while (ReadNextArchived(block, date)) {
        ++h.records;
        take();
    }
    return h;
}

QString HistoryAxisFormat(double first, double last)
{
    // Times are in days, so the limit is 36 hours: 45000.0 to 45001.25 gives hours and minutes,
    // 45000.0 to 45001.5 gives dates.
    return last - first >= 1.5 ? QStringLiteral("dd.MM.yy") : QStringLiteral("hh:nn");
}

QString HistoryUnits(const TBlock& block, int col, int param)
{
    if (block.ColumnPerRecord())
        if (const TColDef* cd = block.ColDef(col); cd && !cd->Unit.isEmpty())
            return cd->Unit;
    if (block.FullTable())
        if (const TParamDef* pd = block.ParamDef(param))
            return pd->Unit;
    return {};
}

QPoint PlaceAtMouse(QPoint mouse, QSize size, const QRect& screen)
{
    // On a 1920 by 1080 screen at the origin the centre is (959, 539). A mouse at (1500, 800) and
    // a window of 880 by 227 give left 1500 - 880 = 620 and top 800 - 227 - 8 = 565.
    const int left = mouse.x() > screen.center().x() ? mouse.x() - size.width() : mouse.x();
    const int top =
        mouse.y() > screen.center().y() ? mouse.y() - size.height() - 8 : mouse.y() + 8;
    // A window wider or taller than the room on the mouse's side would pass
    // the screen's edge: it is kept on the screen, its top-left corner first.
    return FitInto({left, top}, size, screen);
}

void StyleHistoryChart(ChartModel& chart)
{
    chart.EditLook([](ChartLook& l) {
        l.color = bgr::Navy;
        l.gradient.visible = true;
        l.gradient.startColor = bgr::Navy;
        l.gradient.endColor = 16444045;
        l.legend.visible = false;
        l.view3D = false;
    });
    chart.EditAxis(AxisId::Bottom, [](AxisSettings& a) {
        a.dateTime = true;
        a.labelFormat = QStringLiteral("dd.MM.yy");
        a.labelColor = bgr::Teal;
        a.startPercent = 1;
        a.endPercent = 99;
    });
    chart.EditAxis(AxisId::Left, [](AxisSettings& a) {
        a.labelColor = bgr::Red;
        // The minimum stays fixed from here on: loading a history turns only the maximum of this
        // axis back to automatic.
        a.automaticMinimum = false;
        a.startPercent = 2;
        a.endPercent = 97;
    });
}

// ---- THotGraf ----

THotGraf::THotGraf(QWidget* parent) : QWidget(parent, Qt::Tool), view_(new ChartView(&chart_, this))
{
    setObjectName(QStringLiteral("HotGraf"));
    resize(880, 227);
    chart_.SetName(QStringLiteral("FloatChart"));
    StyleHistoryChart(chart_);
    // ShowParam and CursorAt fetch this series by index 0, so it has to be the first one added.
    ChartSeries& s = chart_.AddSeries(SeriesKind::Line);
    s.SetStairs(true);
    s.SetColor(8388863);
    view_->setObjectName(QStringLiteral("FloatChart"));
    view_->SetZoomEnabled(false);
    GName = new QLabel(this);
    GName->setObjectName(QStringLiteral("GName"));
    SetColour(GName, QPalette::WindowText, bgr::Maroon);
    // A child of the chart view and not of the window, so CursorAt can place it with the pixel
    // positions PixelX returns.
    LVal = new QLabel(view_);
    LVal->setObjectName(QStringLiteral("LVal"));
    LVal->setAutoFillBackground(true);
    SetColour(LVal, QPalette::WindowText, bgr::Olive);
    SetColour(LVal, QPalette::Window, bgr::Yellow);
    LVal->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(GName);
    layout->addWidget(view_, 1);
    connect(view_, &ChartView::mouseMoved, this, [this](QPointF p) { CursorAt(p); });
    // A repaint wipes the line drawn over the chart. Its position is forgotten, or CursorAt would
    // draw there once more to remove it and leave a stray line instead.
    connect(view_, &ChartView::afterDraw, this, [this] { crossX_ = -1; });
}

THotGraf::~THotGraf() = default;

bool THotGraf::ShowParam(TBlock& block, int col, int param, TDateTime)
{
    if (!CellInside(block, col, param))
        return false;
    // Hiding matters when the window still shows an earlier cell, whose chart could be taken for
    // that of the refused one.
    auto refuse = [this](const QString& hint) {
        if (pendingHint)
            pendingHint(hint);
        hide();
        return false;
    };
    if (block.Flags & kBlockNoChart)
        return refuse(Msg(89));
    ChartSeries& s = *chart_.SeriesAt(0);
    s.Clear();
    // The archive file that holds the block's own time is read.
    const CellHistory h = ReadCellHistory(block, col, param, block.DataTime);
    if (h.size() < 2)
        return refuse(kNoData);
    chart_.BeginUpdate();
    s.Append(h.x, h.y);
    chart_.EditAxis(AxisId::Bottom, [&](AxisSettings& a) {
        a.labelFormat = HistoryAxisFormat(h.x.front(), h.x.back());
        a.automaticMinimum = a.automaticMaximum = true;
    });
    chart_.EditAxis(AxisId::Left, [](AxisSettings& a) { a.automaticMaximum = true; });
    chart_.EndUpdate();
    setWindowTitle(block.Owner->DisplayName());
    QString caption;
    block.CellCaption(col, param, caption);
    GName->setText(caption);
    units_ = HistoryUnits(block, col, param).left(12);
    // The same index may now mean another point; without this reset CursorAt would keep the old
    // text.
    lastPoint_ = -1;
    LVal->hide();
    const QPoint mouse = mousePosition ? mousePosition() : QCursor::pos();
    // The frame, title bar included, goes where the rule puts it; on a
    // screen narrower or lower than the window, the window fits it. The
    // frame is known once the window shows: placed again then.
    const QRect area = ScreenOf(mouse);
    const auto place = [this, mouse, area] {
        // The difference is the room taken by borders and title bar. With 16 pixels of it on a
        // screen 800 wide, the width becomes min(880, 800 - 16) = 784.
        const QSize frame = frameGeometry().size() - size();
        resize(std::min(width(), area.width() - frame.width()),
               std::min(height(), area.height() - frame.height()));
        move(PlaceAtMouse(mouse, frameGeometry().size(), area));
    };
    place();
    // A tool window at the mouse over the grid the operator clicked: his
    // keyboard stays in that grid.
    show();
    if (!area.contains(frameGeometry()))
        place();
    return true;
}

void THotGraf::CursorAt(QPointF pos)
{
    // Drawing again at the same place removes the line, so the old one goes first, even when the
    // mouse has left the plot.
    if (crossX_ >= 0)
        view_->DrawCrossLines(crossX_, 0);
    crossX_ = -1;
    const ChartSeries& s = *chart_.SeriesAt(0);
    const int i = PointUnder(*view_, s, pos);
    if (i < 0) {
        LVal->hide();
        lastPoint_ = -1;
        return;
    }
    const int x = int(std::lround(view_->PixelX(s.X(i))));
    // The label is rebuilt only when the nearest point changes; the line was removed above and is
    // drawn again on every move.
    if (i != lastPoint_) {
        lastPoint_ = i;
        LVal->setText(FormatDateTime("dd mmmm yyyyг. в hh:nn = ", s.X(i)) +
                      FormatFloat("0.##", s.Y(i)) + QLatin1Char(' ') + units_);
        LVal->adjustSize();
        // The label keeps clear of the caption, but ends at the line where it would pass the right
        // edge. In a view 870 wide, a label of 200 at x = 750 would reach 950, so left becomes
        // 550.
        const int labelLeft = GName->geometry().right() + 12;
        int left = x < labelLeft ? labelLeft : x;
        if (left + LVal->width() > view_->width())
            left = x - LVal->width();
        LVal->move(left, 2);
        LVal->show();
    }
    view_->DrawCrossLines(x, 0);
    crossX_ = x;
}

// ---- TFrCellChart ----

TFrCellChart::TFrCellChart(QWidget* parent) : QWidget(parent), view_(new ChartView(&chart_, this))
{
    setObjectName(QStringLiteral("FrCellChart"));
    connect(&ViewNotices(), &ViewEvents::Closing, this,
            [this](TFController* view) { ForgetView(view); });
    chart_.SetName(QStringLiteral("FloatChart"));
    StyleHistoryChart(chart_);
    chart_.EditAxis(AxisId::Right, [](AxisSettings& a) {
        a.labelColor = bgr::Blue;
        a.startPercent = 2;
        a.endPercent = 97;
    });
    // Index 0 is the left signal and index 1 the right one; ShowHistory, SetTwoSignals and
    // CursorAt rely on this order.
    ChartSeries& left = chart_.AddSeries(SeriesKind::Line);
    left.EditLook([](SeriesLook& l) {
        l.stairs = true;
        l.color = 8388863;
    });
    ChartSeries& right = chart_.AddSeries(SeriesKind::Line);
    right.EditLook([](SeriesLook& l) {
        l.stairs = true;
        l.color = 16744448;
        l.axis = VertAxis::Right;
        l.active = false;
    });

    HotGrafPanel = new QWidget(this);
    HotGrafPanel->setObjectName(QStringLiteral("HotGrafPanel"));
    auto* top = new QWidget(HotGrafPanel);
    top->setAutoFillBackground(true);
    QPalette pal = top->palette();
    pal.setColor(QPalette::Window, ChartColor(bgr::MoneyGreen));
    top->setPalette(pal);
    GName = new QLabel(top);
    GName->setObjectName(QStringLiteral("GName"));
    GName->setAlignment(Qt::AlignCenter);
    cbTu = new QCheckBox(top);
    cbTu->setObjectName(QStringLiteral("cbTu"));
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(2, 0, 2, 0);
    topLayout->addWidget(GName, 1);
    topLayout->addWidget(cbTu);
    LVal = new QLabel(view_);
    LVal->setObjectName(QStringLiteral("LVal"));
    LVal->setAutoFillBackground(true);
    LVal->hide();
    view_->setObjectName(QStringLiteral("FloatChart"));
    auto* panelLayout = new QVBoxLayout(HotGrafPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(top);
    panelLayout->addWidget(view_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HotGrafPanel);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TFrCellChart::TimerFired);
    connect(cbTu, &QCheckBox::toggled, this, &TFrCellChart::SetTwoSignals);
    connect(view_, &ChartView::mouseMoved, this, [this](QPointF p) { CursorAt(p); });
    connect(view_, &ChartView::afterDraw, this, [this] { crossX_ = -1; });
}

TFrCellChart::~TFrCellChart() = default;

bool TFrCellChart::Waiting() const { return Timer1->isActive(); }

void TFrCellChart::HoverCell(QWidget* window, TBlock* block, int col, int param, TDateTime date)
{
    if (isHidden() || !block || !CellInside(*block, col, param)) {
        Timer1->stop();
        return;
    }
    // Moves inside the same cell do not restart the wait, otherwise a trembling mouse would keep
    // putting the chart off.
    if (block == block_.get() && col == col_ && param == param_)
        return;
    block_ = block;
    col_ = col;
    param_ = param;
    date_ = date;
    window_ = window;
    Timer1->start(1500);
}

void TFrCellChart::ForgetView(const TFController* view)
{
    if (block_.Of(view)) {
        Timer1->stop();
        block_.reset();
        // Cells count from 1, so zeros match no real cell and the next hover over one starts a
        // wait.
        col_ = param_ = 0;
    }
}

void TFrCellChart::TimerFired()
{
    Timer1->stop();
    // The widget under the mouse is a child (the tree's viewport): its
    // top-level window is what the wait began with.
    QWidget* now = windowUnderMouse ? windowUnderMouse() : QApplication::widgetAt(QCursor::pos());
    // By now block_ gives null if the view has closed, and window_ has cleared itself if the
    // widget was destroyed. Top-level windows are compared, so the mouse may rest on another
    // widget of the same window.
    TBlock* block = block_.get();
    if (!block || window_.isNull() || !now || now->window() != window_->window())
        return;
    ShowHistory(*block, col_, date_, param_);
    GName->setText(block->Owner->CtrName + QLatin1Char(' ') + block->ShortName);
}

void TFrCellChart::ShowHistory(TBlock& block, int col, TDateTime date, int param)
{
    if (col <= 0 || param <= 0 || col > block.ColCount)
        return;
    auto hint = [this](const QString& text) {
        if (pendingHint)
            pendingHint(text);
    };
    try {
        if (block.Flags & kBlockNoChart) {
            hint(Msg(89));
            return;
        }
        const CellHistory h = ReadCellHistory(block, col, param, date);
        // Only an archive without records is refused here. Records that yield no point go on and
        // leave an empty series.
        if (h.records == 0) {
            hint(Msg(494));
            return;
        }
        // With two signals each load takes the other series, so the previous signal stays for
        // comparison: after 0 comes 1 (right), then 0 (left) again. The flip follows the refusals,
        // so a refused cell uses up no turn.
        seriesIndex_ = cbTu->isChecked() ? 1 - seriesIndex_ : 0;
        ChartSeries& s = *chart_.SeriesAt(seriesIndex_);
        chart_.BeginUpdate();
        s.Clear();
        for (AxisId id : {AxisId::Left, AxisId::Right})
            chart_.EditAxis(id, [](AxisSettings& a) { a.automaticMaximum = true; });
        s.Append(h.x, h.y);
        QString caption;
        block.CellCaption(col, param, caption);
        chart_.EditAxis(seriesIndex_ == 0 ? AxisId::Left : AxisId::Right,
                        [&](AxisSettings& a) { a.title = caption; });
        chart_.EditAxis(AxisId::Bottom, [&](AxisSettings& a) {
            // front() on an empty history would be undefined, so the label format of the previous
            // load stays.
            if (h.size() > 0)
                a.labelFormat = HistoryAxisFormat(h.x.front(), h.x.back());
            a.automaticMinimum = a.automaticMaximum = true;
        });
        chart_.EndUpdate();
        setWindowTitle(block.Owner->DisplayName());
        units_ = HistoryUnits(block, col, param).left(12);
        lastPoint_ = -1;
        // Floating (the panel or the dock that holds the frame): to the mouse.
        QWidget* floating = HotGrafPanel->isWindow() ? HotGrafPanel : nullptr;
        for (QWidget* w = parentWidget(); w && !floating; w = w->parentWidget())
            if (auto* dock = qobject_cast<QDockWidget*>(w); dock && dock->isFloating())
                floating = dock;
        if (floating) {
            const QPoint mouse = mousePosition ? mousePosition() : QCursor::pos();
            floating->move(PlaceAtMouse(mouse, floating->frameGeometry().size(), ScreenOf(mouse)));
            floating->show();
        }
    } catch (const std::exception&) {
        // The frame stays as it was.
    }
}

void TFrCellChart::SetTwoSignals(bool on)
{
    // setChecked emits toggled, which calls this method again with the box already equal to on.
    // That inner call does the work, so the outer one returns.
    if (cbTu->isChecked() != on) {
        cbTu->setChecked(on); // comes back here through toggled
        return;
    }
    chart_.SeriesAt(1)->SetActive(on);
    if (!on) {
        // The next load and CursorAt go back to the left series; the points of the right one are
        // not cleared here.
        seriesIndex_ = 0;
        chart_.EditAxis(AxisId::Right, [](AxisSettings& a) { a.title.clear(); });
    }
}

void TFrCellChart::CursorAt(QPointF pos)
{
    if (crossX_ >= 0)
        view_->DrawCrossLines(crossX_, 0);
    crossX_ = -1;
    // The cursor follows the series loaded last. ShowHistory accepts a single point, so the
    // minimum of two is tested here.
    const ChartSeries& s = *chart_.SeriesAt(seriesIndex_);
    const int i = s.Count() >= 2 ? PointUnder(*view_, s, pos) : -2;
    if (i < 0) {
        LVal->hide();
        GName->show();
        lastPoint_ = -1;
        return;
    }
    const int x = int(std::lround(view_->PixelX(s.X(i))));
    if (i != lastPoint_) {
        lastPoint_ = i;
        LVal->setText(FormatDateTime("d mmm yy h:nn=", s.X(i)) + FormatFloat("0.##", s.Y(i)) +
                      QLatin1Char(' ') + units_);
        SetColour(LVal, QPalette::WindowText, s.Color());
        LVal->adjustSize();
        int left = x;
        // Only in the right half does the label flip to the left of the line. In a view 800 wide,
        // a label of 150 at x = 700 would end at 850 and moves to 550.
        if (x >= view_->width() / 2 && left + LVal->width() > view_->width())
            left = x - LVal->width();
        LVal->move(left, 2);
        LVal->show();
    }
    view_->DrawCrossLines(x, 0);
    crossX_ = x;
}

} // namespace vz
