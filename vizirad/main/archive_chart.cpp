/*
 * Charts archived block values, one line series for a row of the signal list, plus a Gantt band of
 * rule states. Signal row k sits in grid row k + 1 and in chart series k, because the headings
 * take grid row 1 and the band is series 0. AddSignal appends a row, BuildSeries reads its archive
 * over the chosen period, fills the series and writes the statistics back. A read hands out
 * events, so blocks and series are looked up again after it, and DeleteRow and LoadProfile wait
 * until it has ended.
 */
#include "vizirad/main/archive_chart.h"

#include "platform/chart/chart_view.h"
#include "platform/grid/grid_file.h"
#include "platform/grid/grid_view.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_guard.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/chartcolours/chart_colours.h"
#include "vizirad/main/report_viewer.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/main/top_message.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vz {

namespace {

// Rule bars of the program's rule blocks.
class AuditPlotter final : public RuleStatePlotter {
public:
    void ResetTracking(TBlock&, int rule) override { ClearGanttSlots(rule); }
    void PlotStates(TBlock& ruleBlock, int rule, ChartSeries& series) override
    {
        // Both casts must succeed; a rule block of another type, or one whose owner is not a
        // TFPicCtr, draws nothing.
        auto* audit = dynamic_cast<TAudit*>(&ruleBlock);
        auto* view = dynamic_cast<TFPicCtr*>(ruleBlock.Owner);
        if (audit && view)
            audit->PlotStates(*view, rule, series);
    }
};

// Returns a reference so that SetRuleStatePlotter can replace the pointer. The statics are set up
// on the first call, so no start-up order between source files matters.
RuleStatePlotter*& Plotter()
{
    static AuditPlotter audit;
    static RuleStatePlotter* plotter = &audit;
    return plotter;
}

// A blank or unreadable cell counts as 0.
int IntOf(const QString& text) { return StrToIntDef(text.trimmed(), 0); }

// One millisecond before the next day.
constexpr double kLastMoment = 1.0 / 86400000;

} // namespace

void SetRuleStatePlotter(RuleStatePlotter* plotter)
{
    static AuditPlotter audit;
    // Null brings back the built-in plotter. A plotter passed in is kept as a bare pointer and
    // must live for as long as it is set.
    Plotter() = plotter ? plotter : &audit;
}

// ---- Reading archives ----

SignalPoints ReadSignalPoints(TBlock& block, int col, int param, TDateTime start, TDateTime end,
                              const ArchiveProgress& progress)
{
    // x and y grow together, one pair for a record taken. When progress returns false, cancelled
    // is set and the points read so far are still returned.
    SignalPoints out;
    // The records go into a working copy; progress hands out events (the
    // link delivers into the live block then), so it runs outside a span.
    BlockWorkingCopy copy(block);
    QString text;
    auto take = [&] {
        // The value is asked for first and the artefact flag read after it, so the flag belongs to
        // this cell. A flagged record adds no point.
        const double v = block.Value(kModeFormat, col, param, text);
        if (!Cells().CellArtefact) {
            out.x.push_back(block.DataTime);
            out.y.push_back(v);
        }
    };
    if (block.Index == 0 || block.IsAlias()) {
        // Daily files: every record of each day.
        for (TDateTime day = start; day <= end; day += 1) {
            {
                // One span covers all records of a day and ends before progress is called. The
                // yearly branch opens a span per record, since it reports after each one.
                const BlockWorkingCopy::Span in(copy);
                while (ReadNextArchived(block, day))
                    take();
            }
            if (progress && !progress(day)) {
                out.cancelled = true;
                break;
            }
        }
    } else {
        // Yearly files (or the one latest-record file): the records inside
        // the period.
        TDateTime date = start;
        while (date <= end) {
            for (;;) {
                TDateTime t = 0;
                {
                    const BlockWorkingCopy::Span in(copy);
                    // This break leaves the for loop, not just the inner braces, and the span is
                    // closed on the way out.
                    if (!ReadNextArchived(block, date))
                        break;
                    t = block.DataTime;
                    // A yearly file also holds records before start and after end; they are read
                    // past without being taken.
                    if (t >= start && t <= end)
                        take();
                }
                // Called for records outside the period too, so a long skip through a file can be
                // cancelled.
                if (progress && !progress(t)) {
                    out.cancelled = true;
                    break;
                }
            }
            // The break above left just the inner loop, so a cancel is tested again here. A block
            // that keeps the latest record has one file, and no further year is tried.
            if (out.cancelled || (block.Flags & kBlockLatestOnly))
                break;
            // Goes on at 1 January of the next year. From 15.06.2023 to 10.02.2024 the dates tried
            // are 15.06.2023 and 01.01.2024; 01.01.2025 lies past the end and stops the loop.
            date = EncodeDate(YearOf(date) + 1, 1, 1);
        }
    }
    return out;
}

// ---- Statistics ----

std::optional<SeriesStats> ComputeStats(std::span<const double> x, std::span<const double> y)
{
    // Lists of unequal length are cut to the shorter one. Fewer than two points give no
    // statistics, and WriteStats then blanks the row's cells.
    const size_t n = std::min(x.size(), y.size());
    if (n < 2)
        return std::nullopt;
    // Starting from the first point, so values beyond any fixed bound count.
    SeriesStats s;
    s.max = s.min = y[0];
    s.maxTime = s.minTime = x[0];
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        // The comparison is strict, so the first of equal extremes keeps its time. Values 3, 7, 7,
        // 1 give a maximum of 7 at the second point, a minimum of 1 at the fourth and a mean of 18
        // / 4 = 4.5.
        if (y[i] > s.max) {
            s.max = y[i];
            s.maxTime = x[i];
        }
        if (y[i] < s.min) {
            s.min = y[i];
            s.minTime = x[i];
        }
        total += y[i];
    }
    s.mean = total / double(n);
    // Takes the first and last points as they stand, so the period is right when the points come
    // in time order.
    s.firstTime = x[0];
    s.lastTime = x[n - 1];
    return s;
}

void WriteStats(GridModel& grid, int row, const std::optional<SeriesStats>& stats,
                const QString& timeFormat)
{
    GridUpdate batch(grid);
    if (!stats) {
        // Blanks the adjacent columns from maximum to period, so figures of an earlier build do
        // not stay beside an empty series.
        for (int c = kArxMax; c <= kArxPeriod; ++c)
            grid.SetText(c, row, QString());
        return;
    }
    const SeriesStats& s = *stats;
    // With the format dd.mm hh:nn the cell reads like 01.03 00:10-31.03 23:50.
    grid.SetText(kArxPeriod, row,
                 FormatDateTime(timeFormat, s.firstTime) + QLatin1Char('-')
                     + FormatDateTime(timeFormat, s.lastTime));
    grid.SetText(kArxMax, row, FormatFloat(u"0.##", s.max));
    // An extreme of exactly 0 is shown without its time; the minimum below follows the same rule.
    grid.SetText(kArxMaxTime, row, s.max != 0 ? FormatDateTime(timeFormat, s.maxTime) : QString());
    grid.SetText(kArxMin, row, FormatFloat(u"0.##", s.min));
    grid.SetText(kArxMinTime, row, s.min != 0 ? FormatDateTime(timeFormat, s.minTime) : QString());
    grid.SetText(kArxMean, row, FormatFloat(u"0.##", s.mean));
}

BottomAxisLabels LabelsForSpan(double spanDays)
{
    // Axis units are days. A span of 2 gets date labels one day apart; a span of 1.5 or less gets
    // hours, one label step being 1/24 of a day.
    if (spanDays > 1.5)
        return {QStringLiteral("dd/mm/yy"), 1.0};
    return {QStringLiteral("hh:nn"), 1.0 / 24};
}

// ---- Cursor ----

CursorHit FindCursorPoint(const ChartModel& model, double time)
{
    // The search starts at series 1, because series 0 is the Gantt band. With the band alone, last
    // is 0 and the hit is returned unset.
    const int last = std::min(kCursorSeriesMax, model.SeriesCount() - 1);
    CursorHit hit;
    if (last < 1)
        return hit;
    // Uses the same tie rule as CursorValueText, so the snapped time and the row values are picked
    // alike.
    const SnapResult snap = SnapToNearest(model, time, 1, last, NearestTie::Before, 50000);
    if (!snap)
        return hit;
    hit.series = snap.series;
    hit.index = snap.index;
    hit.time = model.SeriesAt(snap.series)->X(snap.index);
    return hit;
}

QString CursorValueText(const ChartSeries& series, double time)
{
    const int i = NearestIndex(series.XValues(), time, NearestTie::Before, series.Ordered());
    // An empty series gives an index below 0. A point also has to lie less than 1.1 days away: one
    // at 45000.0 serves a cursor at 45001.0 but not one at 45001.2, which shows the tilde.
    if (i < 0 || std::fabs(series.X(i) - time) >= 1.1)
        return QStringLiteral("~");
    return FormatFloat(u"0.##", series.Y(i));
}

// ---- Profiles ----

QString ViewsFolder() { return IncludeTrailingPathDelimiter(JoinPath(ExeDir(), Msg(6))); }

std::optional<QString> ProfilePath(const QString& name)
{
    // Only the file name counts; the folder is always the views folder.
    const auto safe = SafeNamePart(ExtractFileName(name));
    // A name that cannot be made into a file name yields no path; SaveProfile and LoadProfile both
    // return false then.
    if (!safe)
        return std::nullopt;
    return ViewsFolder() + *safe;
}

// ---- The window ----

namespace {

// Removes grid row `row`; later rows move up by one.
void DeleteGridRow(GridModel& grid, int row)
{
    if (row < 1 || row > grid.RowCount())
        return;
    GridUpdate batch(grid);
    // Works from the top down, so a source row is still unchanged when it is copied. With five
    // rows and row 3 removed, row 4 goes to 3 and row 5 to 4, then the count drops to 4. For the
    // last row the loop does not run at all.
    for (int r = row; r < grid.RowCount(); ++r) {
        for (int c = 1; c <= grid.ColCount(); ++c)
            grid.SetCell(c, r, grid.Cell(c, r + 1));
        // The row's own settings move with its cells, otherwise its font would stay behind and
        // colour the next signal.
        grid.SetRow(r, grid.Row(r + 1));
    }
    grid.SetRowCount(grid.RowCount() - 1);
}

} // namespace

namespace {
// Set by the constructor and not owned here. While it is null the two functions below do nothing.
TFGridGraf* gInstance = nullptr;
} // namespace

TFGridGraf* TFGridGraf::Instance() { return gInstance; }

void ShowArchiveChartFor(GridModel& grid)
{
    if (TFGridGraf* w = TFGridGraf::Instance())
        w->ShowFor(&grid);
}

// The null grid tells ShowFor to open the window without adding a signal.
void ShowArchiveCharts()
{
    if (TFGridGraf* w = TFGridGraf::Instance())
        w->ShowFor(nullptr);
}

TFGridGraf::TFGridGraf(QWidget* parent) : QMainWindow(parent)
{
    gInstance = this;
    setObjectName(QStringLiteral("FGridGraf"));
    setWindowTitle(QStringLiteral("Графики архивов"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Has to run before the rest: the colour hook called further down uses lTime_ and lVal_, and
    // the last line writes to status_.
    BuildUi();

    // The Gantt band of the rule states.
    ChartSeries& gantt = chart_.AddSeries(SeriesKind::Gantt);
    // The band must be the first series added. List rows count on series 1 and up, and LoadProfile
    // keeps series 0 when it removes the others.
    gantt.EditLook([](SeriesLook& l) {
        l.colorEachPoint = true;
        l.marksVisible = true;
        l.marksTransparent = true;
        l.barHeight = 12;
        l.showInLegend = false;
    });

    chart_.SetName(QStringLiteral("Chart1"));
    chart_.SetTag(Ctx().ViewerCopy);
    chart_.EditLook([](ChartLook& l) {
        l.color = bgr::Black;
        l.gradient.visible = true;
        l.gradient.startColor = bgr::Black;
        l.gradient.endColor = bgr::Navy;
        l.view3D = false;
        l.legend.visible = true;
        l.legend.position = LegendPosition::Top;
        l.legend.style = LegendStyle::Series;
        l.legend.color = bgr::Black;
        l.legend.fontColor = bgr::Yellow;
    });
    // These are starting values; SetAxis picks the label format and step again from the span on
    // show.
    chart_.EditAxis(AxisId::Bottom, [](AxisSettings& a) {
        a.dateTime = true;
        a.labelFormat = QStringLiteral("h:nn");
        a.increment = 1.0 / 24;
        a.labelSeparation = 20;
        a.labelColor = bgr::Yellow;
        a.lineColor = bgr::Yellow;
    });
    chart_.EditAxis(AxisId::Left, [](AxisSettings& a) {
        a.increment = 1;
        a.labelColor = bgr::Lime;
        a.lineColor = bgr::Lime;
    });
    chart_.EditAxis(AxisId::Right, [](AxisSettings& a) {
        a.labelColor = bgr::Fuchsia;
        a.lineColor = bgr::Fuchsia;
    });

    // The signal list: headings in row 1, hidden columns 15..18.
    grid_.SetSize(kArxColumns, 1);
    grid_.SetFixedRows(1);
    grid_.SetColor(bgr::Navy);
    grid_.SetFont(GridFont{QString(), 9, false, false, bgr::White});
    grid_.SetColControl(kArxDrawn, GridControl::Check);
    grid_.SetColControl(kArxWidth, GridControl::Spin);
    grid_.SetColControl(kArxAxis, GridControl::Check);
    // Colour and type are closed to typing because a click changes them in GridClick. The check
    // boxes and the width stay editable and arrive in GridEdited.
    for (int c : {kArxColor, kArxType, kArxController, kArxSignal, kArxValue, kArxMax, kArxMaxTime,
                  kArxMin, kArxMinTime, kArxMean, kArxPeriod})
        grid_.SetColReadOnly(c, true);
    // Hidden, yet saved with a profile: BuildSeries finds the signal again from the block, column
    // and parameter kept here, and the reserve column carries the period.
    for (int c = kArxReserve; c <= kArxParam; ++c)
        grid_.SetColHidden(c, true);
    SetHeadings();
    grid_.OnClick = [this](GridModel&, int col, int row) { GridClick(col, row); };
    grid_.OnEdited = [this](GridModel&, int col, int row) { GridEdited(col, row); };

    // The program's own dialogs; the program and tests may put others here.
    Hooks.warning = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    Hooks.chooseColor = [this](int32_t initial) -> std::optional<int32_t> {
        const QColor c = QColorDialog::getColor(ChartColor(initial), this);
        // A cancelled colour dialog returns an invalid QColor. It becomes nullopt, which the
        // callers take as no change.
        if (!c.isValid())
            return std::nullopt;
        return ChartBgr(c);
    };
    Hooks.saveDialog = [this](const QString& folder, const QString& name, const QString& filter) {
        return QFileDialog::getSaveFileName(this, QString(), folder + name, DialogFilterToQt(filter));
    };
    Hooks.openDialog = [this](const QString& folder, const QString& name, const QString& filter) {
        return QFileDialog::getOpenFileName(this, QString(), folder + name, DialogFilterToQt(filter));
    };
    Hooks.printChart = [this](ChartView& chart, const QString& title) {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            chart.Print(printer, title);
    };
    Hooks.exportGrid = [](GridModel& grid) { ReportGridToExcel(grid); };
    Hooks.showMessage = [](const QString& text) { TopMesForm().ShowMes(text, kKeepColor); };
    Hooks.showMessage2 = [](const QString& text) { TopMesForm().vLabel->setText(text); };
    // Asked between the steps of a read; true stops the read.
    Hooks.cancelled = [] { return TopMesForm().Step(); };
    Hooks.hideMessage = [] { TopMesForm().HideMes(); };
    Hooks.loadChartColors = [this](ChartModel& chart) { LoadChartColors(chart, lTime_, lVal_); };
    Hooks.editChartColors = [this](ChartModel& chart) {
        TSetChartF dialog(this);
        dialog.EditChart(chart, lTime_, lVal_);
    };

    // The chart's colours and the cursor labels' from "Screen.ini".
    Hooks.loadChartColors(chart_);

    status_->setText(Msg(529) + QLatin1String(": ") + QLatin1String("none"));
}

// FirstShow is cleared once ShowFor has asked for the stored profile. Saving from a window that
// was not opened would put its empty list in place of the stored one.
TFGridGraf::~TFGridGraf()
{
    if (gInstance == this)
        gInstance = nullptr;
    // The list of a window that was opened is kept for the next run.
    if (!FirstShow)
        SaveProfile(ArchiveProfileName);
}

void TFGridGraf::BuildUi()
{
    auto* bar = addToolBar(QString());
    bar->setObjectName(QStringLiteral("ToolBar1"));
    auto* pStart = new QLabel(QStringLiteral("Просмотр на"), bar);
    pStart->setObjectName(QStringLiteral("pStart"));
    bar->addWidget(pStart);
    finishDate_ = new QDateEdit(bar);
    finishDate_->setObjectName(QStringLiteral("FinishDate"));
    finishDate_->setCalendarPopup(true);
    finishDate_->setDisplayFormat(QStringLiteral("dd MMMM yyyy"));
    finishDate_->setDate(ToQDate(Clock::Date()));
    bar->addWidget(finishDate_);
    daySum_ = new QSpinBox(bar);
    daySum_->setObjectName(QStringLiteral("DaySum"));
    // Zero days is allowed and charts the finish date alone.
    daySum_->setRange(0, 100000);
    daySum_->setValue(60);
    bar->addWidget(daySum_);
    auto* pPeriod = new QLabel(QStringLiteral("дней"), bar);
    pPeriod->setObjectName(QStringLiteral("pPeriod"));
    bar->addWidget(pPeriod);
    // The small lambda swallows the checked argument of QAction::triggered, as the handlers take
    // none.
    auto action = [&](const char* name, const QString& text, void (TFGridGraf::*handler)()) {
        QAction* a = bar->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    action("ArGrRefr", QStringLiteral("Перестроить"), &TFGridGraf::Rebuild);
    action("ArGrPrint", QStringLiteral("Печать графиков"), &TFGridGraf::PrintCharts);
    action("ArGrColor", QStringLiteral("Цвет фона..."), &TFGridGraf::EditColors);
    trackBar_ = new QSlider(Qt::Horizontal, bar);
    trackBar_->setObjectName(QStringLiteral("TrackBar1"));
    trackBar_->setRange(1, 15);
    trackBar_->setMaximumWidth(120);
    bar->addWidget(trackBar_);
    connect(trackBar_, &QSlider::valueChanged, this, &TFGridGraf::SetDepth);

    treeModel_ = new QStandardItemModel(this);
    treeView_ = new QTreeView(this);
    treeView_->setObjectName(QStringLiteral("SigTV"));
    treeView_->setModel(treeModel_);
    treeView_->setHeaderHidden(true);
    treeView_->setDragEnabled(true);
    connect(treeView_, &QTreeView::clicked, this, &TFGridGraf::TreeChosen);
    // The leaves of a closing view go with it: none may reach its blocks.
    connect(&ViewNotices(), &ViewEvents::Closing, this,
            [this](TFController* view) { DropViewNodes(*treeModel_, *view); });

    chartView_ = new ChartView(&chart_, this);
    chartView_->setObjectName(QStringLiteral("Chart1"));
    chartView_->setAcceptDrops(true);
    // From here on events can reach eventFilter while gridView_ and status_ do not exist yet,
    // which is why it tests both first.
    chartView_->installEventFilter(this);
    connect(chartView_, &ChartView::mouseMoved, this,
            [this](QPointF pos, Qt::MouseButtons, Qt::KeyboardModifiers) { MouseOverChart(pos); });
    // A new layout forgets the cross.
    connect(chartView_, &ChartView::afterDraw, this, [this] { crossX_ = crossY_ = -1; });
    lTime_ = new QLabel(chartView_);
    lTime_->setObjectName(QStringLiteral("LTime"));
    lTime_->hide();
    lVal_ = new QLabel(chartView_);
    lVal_->setObjectName(QStringLiteral("LVal"));
    lVal_->hide();
    for (QLabel* l : {lTime_, lVal_})
        l->setStyleSheet(QStringLiteral("color: yellow; background: black;"));

    gridView_ = new GridView(grid_, this);
    gridView_->setObjectName(QStringLiteral("GridArx"));
    // Without tracking, Qt reports mouse moves just while a button is held, and the row highlight
    // would not follow the pointer.
    gridView_->setMouseTracking(true);
    // Mouse and drop events of an item view go to its viewport, so the filter has to sit there and
    // not on the view alone.
    gridView_->viewport()->installEventFilter(this);
    gridView_->setAcceptDrops(true);
    gridView_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmArx"));
    menu->addAction(QStringLiteral("Экспорт в Excel"), this, &TFGridGraf::MenuExport);
    menu->addAction(QStringLiteral("Сохранить профиль"), this, &TFGridGraf::MenuSaveProfile);
    menu->addAction(QStringLiteral("Загрузить профиль"), this, &TFGridGraf::MenuLoadProfile);
    // The current row counts the heading, so the signal row is one less. On the heading this gives
    // 0, which DeleteRow ignores.
    menu->addAction(QStringLiteral("Удалить строку"), this,
                    [this] { DeleteRow(grid_.CurrentRow() - 1); });
    menu->addAction(QStringLiteral("Цвет таблицы"), this, &TFGridGraf::ChooseGridColor);
    connect(gridView_, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(gridView_->viewport()->mapToGlobal(p)); });

    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(chartView_);
    right->addWidget(gridView_);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(treeView_);
    split->addWidget(right);
    split->setStretchFactor(1, 4);
    setCentralWidget(split);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusBar1"));
    status_->installEventFilter(this);
    statusBar()->addWidget(status_, 1);
    resize(1000, 650);
}

void TFGridGraf::SetHeadings()
{
    GridUpdate batch(grid_);
    grid_.SetText(kArxDrawn, 1, QStringLiteral("*"));
    // Message numbers run along with the columns: kArxColor takes 516, the next column 517, and
    // the second loop starts again at 519. A column put inside either range shifts the headings
    // after it.
    for (int c = kArxColor; c <= kArxType; ++c)
        grid_.SetText(c, 1, Msg(516 + c - kArxColor));
    grid_.SetText(kArxController, 1, Msg(8));
    for (int c = kArxSignal; c <= kArxCol; ++c)
        grid_.SetText(c, 1, Msg(519 + c - kArxSignal));
}

TDateTime TFGridGraf::FinishDateValue() const { return FromQDate(finishDate_->date()); }
void TFGridGraf::SetFinishDate(TDateTime date) { finishDate_->setDate(ToQDate(date)); }
int TFGridGraf::DaySumValue() const { return daySum_->value(); }
void TFGridGraf::SetDaySum(int days) { daySum_->setValue(days); }
int TFGridGraf::SignalCount() const { return grid_.RowCount() - 1; }
QString TFGridGraf::StatusText() const { return status_->text(); }

// With no hook set there are no open views, so RowView finds nothing and the rows keep empty
// series.
std::vector<TFController*> TFGridGraf::OpenViews() const
{
    return Hooks.views ? Hooks.views() : std::vector<TFController*>{};
}

void TFGridGraf::Message(const QString& text)
{
    if (Hooks.showMessage)
        Hooks.showMessage(text);
}
void TFGridGraf::Message2(const QString& text)
{
    if (Hooks.showMessage2)
        Hooks.showMessage2(text);
}
bool TFGridGraf::Cancelled() const { return Hooks.cancelled && Hooks.cancelled(); }
void TFGridGraf::HideMessage()
{
    if (Hooks.hideMessage)
        Hooks.hideMessage();
}

// A row remembers its controller by display name, so a profile can name controllers that are not
// open; the result is null then. Of two views with the same name the first is taken.
TFController* TFGridGraf::RowView(int row) const
{
    const QString name = grid_.Text(kArxController, ArxGridRow(row));
    for (TFController* v : OpenViews())
        if (v && v->DisplayName() == name)
            return v;
    return nullptr;
}

void TFGridGraf::FillTree(bool force)
{
    // The tree is rebuilt when forced or after the controller list has changed. The flag is
    // cleared at the end, so the next opening keeps the tree as it is.
    if (!force && !Ctx().ControllerListChanged)
        return;
    treeModel_->clear();
    auto* root = new QStandardItem(Ctx().ViziradName);
    root->setEditable(false);
    treeModel_->appendRow(root);
    for (TFController* v : OpenViews())
        if (auto* pic = dynamic_cast<TFPicCtr*>(v); pic && pic->PCArchiveBlock)
            pic->PCArchiveBlock->AddToTree(*treeModel_);
    treeView_->expand(root->index());
    Ctx().ControllerListChanged = false;
}

void TFGridGraf::TreeChosen(const QModelIndex& index)
{
    QStandardItem* item = treeModel_->itemFromIndex(index);
    // A signal is a leaf below some branch; the root and the branches themselves add nothing.
    if (!item || item->hasChildren() || !item->parent())
        return;
    TBlock* block = TreeNodeBlock(*item->parent());
    // The block pointer comes out of the tree, so it is used just when a view open now says it
    // owns that block.
    const std::vector<TFController*> open = OpenViews();
    if (!block
        || std::none_of(open.begin(), open.end(), [&](TFController* v) { return v && v->Owns(block); }))
        return;
    // The leaf packs the column into the low 16 bits and the parameter into the high 16:
    // 0x00050002 means column 2, parameter 5.
    const uint32_t data = TreeNodeData(*item);
    AddSignal(*block, int(data & 0xFFFF), int(data >> 16));
}

void TFGridGraf::ShowFor(GridModel* grid)
{
    // LoadProfile may postpone itself while a read is running; it then runs later on its own, so
    // the flag is cleared either way.
    if (FirstShow) {
        LoadProfile(ArchiveProfileName);
        FirstShow = false;
    }
    FillTree();
    BringForward(*this);
    // Grid positions count from 1 and row 1 is the heading. Without a grid, or with no data cell
    // current, the window is shown and nothing is added.
    if (!grid || grid->CurrentCol() < 1 || grid->CurrentRow() < 2)
        return;
    TBlock* block = GridBlock(*grid);
    if (!block || (block->Flags & kBlockNoChart)) {
        if (Hooks.warning)
            Hooks.warning(Msg(89));
        return;
    }
    // Rule states go to the band, series 0, and replace what it showed; other blocks become a new
    // row of the list.
    if (block->Flags & kBlockRuleStates) {
        const TDateTime finish = FinishDateValue();
        PlotRuleStates(*block->Owner, 0, *chart_.SeriesAt(0), finish, finish - DaySumValue());
    } else {
        // Turns the grid cell into a column and parameter number: column 3, row 5 gives column 2,
        // parameter 4.
        AddSignal(*block, grid->CurrentCol() - 1, grid->CurrentRow() - 1);
    }
    SetAxis();
}

void TFGridGraf::AddSignal(TBlock& block, int col, int param)
{
    // Parameters 0, 1000, 2000 and so on are refused before a row is made.
    if (param % 1000 == 0)
        return;
    const int k = SignalCount() + 1;
    const int r = ArxGridRow(k);
    {
        // The batch ends with this block, before BuildSeries starts a read that hands out events.
        GridUpdate batch(grid_);
        grid_.SetRowCount(r);
        grid_.SetText(kArxCol, r, QString::number(col));
        grid_.SetText(kArxParam, r, QString::number(param));
        grid_.SetText(kArxBlock, r, QString::number(block.Index));
        grid_.SetText(kArxController, r, block.Owner->DisplayName());
        grid_.SetText(kArxDrawn, r, QStringLiteral("1"));
        // The colour follows from the row number. ApplyRowLooks later takes the series colour from
        // the cell filled here.
        const int32_t color = IndexColor(k);
        grid_.SetCellColor(kArxColor, r, color);
        grid_.SetText(kArxWidth, r, QStringLiteral("2"));
        grid_.SetText(kArxType, r, QStringLiteral("L"));
        grid_.SetText(kArxAxis, r, QStringLiteral("0"));
        GridFont font = grid_.Font();
        font.color = color;
        grid_.SetRowFont(r, grid_.AddFont(font));
    }
    BuildSeries(k);
    SetAxis();
}

void TFGridGraf::ApplyRowLooks(int row)
{
    ChartSeries* s = chart_.SeriesAt(row);
    if (!s)
        return;
    const int r = ArxGridRow(row);
    QString caption = grid_.Text(kArxSignal, r);
    s->EditLook([&](SeriesLook& l) {
        l.title = grid_.Text(kArxController, r) + QLatin1Char(' ') + caption;
        l.active = IntOf(grid_.Text(kArxDrawn, r)) > 0;
        // A cell without a colour of its own leaves the series colour as it is.
        const int32_t color = grid_.Cell(kArxColor, r).color;
        if (color != kGridKeepColor)
            l.color = color;
        // An empty, unreadable or zero width is drawn as 1.
        l.penWidth = std::max(1, IntOf(grid_.Text(kArxWidth, r)));
        // Anything but a slash draws steps, so an empty type cell looks like the L that AddSignal
        // writes.
        l.stairs = grid_.Text(kArxType, r) != QLatin1String("/");
        l.axis = IntOf(grid_.Text(kArxAxis, r)) != 0 ? VertAxis::Right : VertAxis::Left;
    });
}

void TFGridGraf::BuildSeries(int row)
{
    if (row < 1 || row > SignalCount())
        return;
    // Rows and series stay in step: the row's series exists (empty) even
    // when its controller is not open.
    while (chart_.SeriesCount() <= row)
        chart_.AddSeries(SeriesKind::Line);
    // Cleared and styled before the lookups below, so a row whose view or block is not found shows
    // an empty titled series and not the points of an earlier build.
    chart_.SeriesAt(row)->Clear();
    ApplyRowLooks(row);

    TFController* view = RowView(row);
    if (!view)
        return;
    const int r = ArxGridRow(row);
    const int index = IntOf(grid_.Text(kArxBlock, r));
    TBlock* block = nullptr;
    // Matches the block's own Index, which need not be its place in the array, and stops at the
    // first hit.
    for (int i = 0; i < view->BlockCount && !block; ++i)
        if (view->Blocks[size_t(i)] && view->Blocks[size_t(i)]->Index == index)
            block = view->Blocks[size_t(i)];
    if (!block)
        return;
    const int col = IntOf(grid_.Text(kArxCol, r));
    const int param = IntOf(grid_.Text(kArxParam, r));
    // The finish date is the last day shown: its records count to its end.
    const TDateTime start = FinishDateValue() - DaySumValue();
    // With a finish date of 45002 and 2 days, start is 45000 and end is one millisecond short of
    // 45003. The days 45000, 45001 and 45002 are read, so three days are charted.
    const TDateTime end = FinishDateValue() + 1 - kLastMoment;

    // The destructor takes the progress message away on every way out from here, exceptions that
    // Rebuild catches included.
    struct Hide {
        TFGridGraf* w;
        ~Hide() { w->HideMessage(); }
    } hide{this};
    Message(view->DisplayName() + QLatin1Char(' ') + Msg(67) + block->Caption);
    // The read hands out events between its steps: the block, the row and
    // its series are looked up again afterwards, never held across it.
    const BlockRef source(block);
    // Progress returns false when the operator cancels or when the block has gone. After a cancel
    // the points read so far are still charted.
    const SignalPoints points = ReadSignalPoints(*block, col, param, start, end,
                                                 [this, &source](TDateTime t) {
                                                     Message2(DateTimeToStr(t));
                                                     return !Cancelled() && source;
                                                 });
    block = source.get();
    ChartSeries* series = chart_.SeriesAt(row);
    // Covers a view closed during the read, a series removed and a list that has become shorter.
    if (!block || !series || row > SignalCount())
        return;

    QString caption;
    block->CellCaption(col, param, caption);
    // Has to be written before the looks are applied again, because the series title is put
    // together from this cell.
    grid_.SetText(kArxSignal, r, caption);
    ApplyRowLooks(row);
    series->Assign(points.x, points.y);
    // The figures are taken from the series after the points went in, so they describe what is
    // drawn.
    WriteStats(grid_, r, ComputeStats(series->XValues(), series->YValues()),
               QStringLiteral("dd.mm hh:nn"));
}

void TFGridGraf::SetAxis()
{
    // Automatic scaling comes first, so the range read next is that of the data and not of an
    // earlier setting.
    chart_.SetAxisAutomatic(AxisId::Bottom);
    const BottomAxisLabels labels = LabelsForSpan(chart_.Range(AxisId::Bottom).Span());
    chart_.EditAxis(AxisId::Bottom, [&](AxisSettings& a) {
        a.labelFormat = labels.format;
        a.increment = labels.increment;
    });
    chart_.SetAxisAutomatic(AxisId::Left);
}

void TFGridGraf::Rebuild()
{
    // The count is read again on each turn, since BuildSeries hands out events while it reads.
    for (int k = 1; k <= SignalCount(); ++k) {
        try {
            BuildSeries(k);
        } catch (const std::exception&) {
            // A row that fails keeps its row; the others go on.
        }
    }
    SetAxis();
}

bool TFGridGraf::SaveProfile(const QString& name)
{
    const auto path = ProfilePath(name);
    if (!path)
        return false;
    // The period travels in the reserve cells: the number of days in the first signal row, the
    // finish date in the second. One signal therefore keeps the days alone, and an empty list
    // keeps neither.
    if (SignalCount() >= 1)
        grid_.SetText(kArxReserve, ArxGridRow(1), QString::number(DaySumValue()));
    if (SignalCount() >= 2)
        grid_.SetText(kArxReserve, ArxGridRow(2), DateToStr(FinishDateValue()));
    ForceDirectories(ViewsFolder());
    // The name and status change after a successful write, so a failed save leaves the earlier
    // profile as the current one.
    if (!SaveGridFile(grid_, *path).ok())
        return false;
    ArchiveProfileName = ExtractFileName(name);
    status_->setText(Msg(529) + QLatin1String(": ") + ArchiveProfileName);
    return true;
}

bool TFGridGraf::LoadProfile(const QString& name)
{
    // A running read is filling the rows and series this would replace, so the load waits for its
    // end. The QPointer covers a window destroyed meanwhile, and false says that nothing has been
    // loaded yet.
    if (TopMesForm().Stepping()) {
        TopMesForm().AfterOperation([self = QPointer<TFGridGraf>(this), name] {
            if (self)
                self->LoadProfile(name);
        });
        return false;
    }
    const auto path = ProfilePath(name);
    // The file is read into a grid of its own and checked first, so a missing or unfit file leaves
    // the present rows and series as they are.
    GridModel loaded;
    // A profile is a signal list: headings and 18 columns at least.
    if (!path || !FileExists(*path) || !LoadGridFile(loaded, *path).ok()
        || loaded.ColCount() < kArxColumns || loaded.RowCount() < 1) {
        status_->setText(Msg(529) + QLatin1String(": ") + QLatin1String("none"));
        return false;
    }
    // Removes from the end and stops at one series, which is the band.
    while (chart_.SeriesCount() > 1)
        chart_.RemoveSeries(chart_.SeriesCount() - 1);
    // The highlighted row belonged to the old list; it is forgotten, not restored, because its
    // number now means another signal.
    hotRow_ = -1;
    CopyGridContent(loaded, grid_);
    // Cuts off columns a file may have beyond the list's own. The headings are written again
    // because the copy brought those of the file.
    grid_.SetColCount(kArxColumns);
    grid_.SetFixedRows(1);
    SetHeadings();
    if (SignalCount() >= 1) {
        // Blank, unreadable or zero leaves the day count as it is set now.
        const int days = IntOf(grid_.Text(kArxReserve, ArxGridRow(1)));
        if (days > 0)
            SetDaySum(days);
    }
    if (SignalCount() >= 2)
        if (const auto date = TryStrToDate(grid_.Text(kArxReserve, ArxGridRow(2))))
            SetFinishDate(*date);
    ArchiveProfileName = ExtractFileName(name);
    Rebuild();
    status_->setText(Msg(529) + QLatin1String(": ") + *path);
    return true;
}

bool TFGridGraf::PlotRuleStates(TFController& view, int rule, ChartSeries& series, TDateTime endDate,
                                TDateTime startDate)
{
    if (!Ctx().Switches.mnHotArchive)
        return false;
    TBlock* ruleBlock = nullptr;
    // The first block flagged for rule states is used; when there is none, the AuditBlock of a
    // TFPicCtr view takes its place.
    for (int i = 0; i < view.BlockCount && !ruleBlock; ++i)
        if (view.Blocks[size_t(i)] && (view.Blocks[size_t(i)]->Flags & kBlockRuleStates))
            ruleBlock = view.Blocks[size_t(i)];
    if (!ruleBlock)
        if (auto* pic = dynamic_cast<TFPicCtr*>(&view))
            ruleBlock = pic->AuditBlock;
    // The archive read below is that of block 0. The rule block has no records read here; it is
    // handed to the plotter after each state record.
    TBlock* state = view.BlockCount > 0 ? view.Blocks[0] : nullptr;
    if (!ruleBlock || !state)
        return false;
    RuleStatePlotter* plotter = Plotter();

    Message(Msg(67) + view.DisplayName() + QLatin1String(" : ") + ruleBlock->Caption);
    series.Clear();
    {
        BlockWorkingCopy copy(*state);
        // Cancelled can hand out events, so it is asked in the loop condition, after the day's
        // span has been closed.
        for (TDateTime day = startDate; day <= endDate && !Cancelled(); day += 1) {
            const BlockWorkingCopy::Span in(copy);
            if (!ReadNextArchived(*state, day))
                continue;
            // Tracking starts afresh on a day that has records, so nothing is carried over from
            // the day before.
            if (plotter)
                plotter->ResetTracking(*ruleBlock, rule);
            // The first record of the day was already read by the test above, so it is plotted
            // before the next one is fetched.
            do {
                if (plotter)
                    plotter->PlotStates(*ruleBlock, rule, series);
            } while (ReadNextArchived(*state, day));
        }
    }
    // Cleared once more after the last day, so the next plot does not start with this one's
    // tracking.
    if (plotter)
        plotter->ResetTracking(*ruleBlock, rule);
    const bool any = series.Count() > 0;
    HideMessage();
    if (!any && Hooks.warning)
        Hooks.warning(view.DisplayName() + QLatin1Char(' ') + ruleBlock->Caption + QLatin1String(" - ")
                      + Msg(88));
    return any;
}

int TFGridGraf::Cursor(double& time)
{
    // Moves the caller's time to the nearest point, fills the value column for it and returns the
    // point's pixel column, or -1 when there is no point to snap to.
    const CursorHit hit = FindCursorPoint(chart_, time);
    if (hit.series < 0)
        return -1;
    time = hit.time;
    const int x = int(std::lround(chartView_->PixelX(time)));
    GridUpdate batch(grid_);
    // The heading row of the value column shows the time these values belong to.
    grid_.SetText(kArxValue, 1, FormatDateTime(u"dd/mm-hh:nn", time));
    // Both counts limit the loop. A row shows the value nearest to the snapped time in its own
    // series, which may have been recorded at another moment.
    for (int k = 1; k <= SignalCount() && k < chart_.SeriesCount(); ++k)
        grid_.SetText(kArxValue, ArxGridRow(k), CursorValueText(*chart_.SeriesAt(k), time));
    return x;
}

void TFGridGraf::MouseOverChart(QPointF pos)
{
    // The old cross is wiped by drawing it again at its recorded place. After a repaint the
    // position is -1 and nothing is drawn, otherwise a stray cross would appear.
    if (crossX_ >= 0)
        chartView_->DrawCrossLines(crossX_, crossY_); // drawn twice, it is gone
    crossX_ = crossY_ = -1;
    const QRectF plot = chartView_->PlotArea();
    // Fewer than two series means that the band is alone and there is nothing to read off.
    if (!plot.contains(pos) || chart_.SeriesCount() < 2) {
        lTime_->hide();
        lVal_->hide();
        return;
    }
    // The value label is read off the axis that the first signal uses.
    const ChartSeries& first = *chart_.SeriesAt(1);
    const AxisId vertical = first.Axis() == VertAxis::Right ? AxisId::Right : AxisId::Left;
    double time = chartView_->XAt(pos.x());
    // Cursor changes time to that of a record, so the vertical line stands on a point while the
    // horizontal one follows the mouse.
    const int x = Cursor(time);
    if (x < 0)
        return;
    lVal_->setText(Format(u"  %.1f", chartView_->YAt(vertical, pos.y())));
    lVal_->adjustSize();
    lVal_->move(chartView_->width() - 40, int(pos.y()) - 4);
    const FormatSettings& fs = CurrentFormatSettings();
    lTime_->setText(FormatDateTime(fs.longDateFormat, time) + QLatin1Char(' ')
                    + FormatDateTime(fs.shortTimeFormat, time));
    lTime_->adjustSize();
    lTime_->move(x - 20, int(plot.bottom()) - lTime_->height());
    lTime_->show();
    lVal_->show();
    crossX_ = x;
    crossY_ = int(pos.y());
    chartView_->DrawCrossLines(crossX_, crossY_);
}

// ---- The signal list ----

void TFGridGraf::GridClick(int col, int row)
{
    const int k = row - 1;
    // A click on the heading gives 0 and is ignored, like one on a row that has no series.
    if (k < 1 || k >= chart_.SeriesCount())
        return;
    if (col == kArxType) {
        grid_.SetText(kArxType, row,
                      grid_.Text(kArxType, row) == QLatin1String("/") ? QStringLiteral("L")
                                                                      : QStringLiteral("/"));
        chart_.SeriesAt(k)->SetStairs(grid_.Text(kArxType, row) != QLatin1String("/"));
    } else if (col == kArxColor) {
        if (!Hooks.chooseColor)
            return;
        const auto color = Hooks.chooseColor(grid_.Cell(kArxColor, row).color);
        if (!color)
            return;
        GridFont font = grid_.Font();
        font.color = *color;
        grid_.SetRowFont(row, grid_.AddFont(font));
        // ApplyRowLooks reads the colour from this cell; without it the next rebuild would bring
        // the old colour back.
        grid_.SetCellColor(kArxColor, row, *color);
        chart_.SeriesAt(k)->SetColor(*color);
    }
}

void TFGridGraf::GridEdited(int col, int row)
{
    const int k = row - 1;
    if (k < 1 || k >= chart_.SeriesCount())
        return;
    ChartSeries& s = *chart_.SeriesAt(k);
    switch (col) {
    case kArxDrawn:
        s.SetActive(IntOf(grid_.Text(col, row)) > 0);
        break;
    case kArxWidth:
        s.SetPenWidth(std::max(1, IntOf(grid_.Text(col, row))));
        break;
    case kArxAxis:
        s.SetAxis(IntOf(grid_.Text(col, row)) != 0 ? VertAxis::Right : VertAxis::Left);
        // The series leaves one vertical axis and joins the other, so both are scaled again.
        chart_.SetAxisAutomatic(AxisId::Left);
        chart_.SetAxisAutomatic(AxisId::Right);
        break;
    default:
        break;
    }
}

void TFGridGraf::HoverRow(int row)
{
    if (row == hotRow_)
        return;
    // The cells still hold the real width and visibility, since hovering changes the series alone;
    // the row left is restored from them.
    if (hotRow_ >= 2 && hotRow_ <= grid_.RowCount()) {
        if (ChartSeries* s = chart_.SeriesAt(hotRow_ - 1)) {
            s->SetPenWidth(std::max(1, IntOf(grid_.Text(kArxWidth, hotRow_))));
            s->SetActive(IntOf(grid_.Text(kArxDrawn, hotRow_)) > 0);
        }
        grid_.SetRowColor(hotRow_, kGridKeepColor);
    }
    hotRow_ = -1;
    if (row < 2 || row > grid_.RowCount())
        return;
    ChartSeries* s = chart_.SeriesAt(row - 1);
    if (!s)
        return;
    hotRow_ = row;
    // The row under the mouse is drawn thick and is shown even when it is unchecked.
    s->SetPenWidth(5);
    s->SetActive(true);
    // Flipping the same bits in each colour part gives a shade different from the background
    // whatever that is: 0x000000 becomes 0x303030 and the other way round.
    grid_.SetRowColor(row, grid_.Color() ^ 0x303030);
}

void TFGridGraf::DeleteRow(int row)
{
    if (row < 1 || row > SignalCount())
        return;
    // A read under way holds the rows and their series: it stops first.
    if (TopMesForm().Stepping()) {
        // The postponed call goes through the range check again, as the list may be shorter by
        // then.
        TopMesForm().AfterOperation([self = QPointer<TFGridGraf>(this), row] {
            if (self)
                self->DeleteRow(row);
        });
        return;
    }
    // The highlight goes first: it is kept by row number, which would point at the following
    // signal after the deletion.
    HoverRow(-1);
    // The series and the grid row go together, so later rows still match their series.
    if (row < chart_.SeriesCount())
        chart_.RemoveSeries(row);
    DeleteGridRow(grid_, ArxGridRow(row));
}

void TFGridGraf::ChooseGridColor()
{
    if (!Hooks.chooseColor)
        return;
    if (const auto color = Hooks.chooseColor(grid_.Color()))
        grid_.SetColor(*color);
}

void TFGridGraf::MenuSaveProfile()
{
    if (!Hooks.saveDialog)
        return;
    // Just the file name of the choice is used; the profile is written to the views folder even if
    // another folder was picked.
    const QString chosen = Hooks.saveDialog(ViewsFolder(), ArchiveProfileName,
                                            Msg(529) + QLatin1String("(*.prf)|*.prf"));
    if (!chosen.isEmpty())
        SaveProfile(ExtractFileName(chosen));
}

void TFGridGraf::MenuLoadProfile()
{
    if (!Hooks.openDialog)
        return;
    const QString chosen =
        Hooks.openDialog(ViewsFolder(), ArchiveProfileName,
                         Msg(529) + QLatin1String("(*.prf)|*.prf|AllFiles (*.*)|*.*"));
    if (!chosen.isEmpty())
        LoadProfile(ExtractFileName(chosen));
}

void TFGridGraf::MenuExport()
{
    grid_.SetColHidden(kArxDrawn, true);
    if (Hooks.exportGrid)
        Hooks.exportGrid(grid_);
    grid_.SetColHidden(kArxDrawn, false);
}

void TFGridGraf::PrintCharts()
{
    if (Hooks.printChart)
        Hooks.printChart(*chartView_, Msg(91));
}

void TFGridGraf::EditColors()
{
    if (Hooks.editChartColors)
        Hooks.editChartColors(chart_);
}

void TFGridGraf::SetDepth(int position)
{
    // Moving the slider emits valueChanged, which calls this method again; the test ends that
    // second call's round because the slider already stands there.
    if (trackBar_->value() != position)
        trackBar_->setValue(position);
    chart_.SetDepth3D(position <= 1 ? 1 : position);
}

bool TFGridGraf::eventFilter(QObject* watched, QEvent* event)
{
    if (!gridView_ || !status_) // still being built
        return QMainWindow::eventFilter(watched, event);
    if (watched == gridView_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* me = static_cast<QMouseEvent*>(event);
            // Index rows count from 0 and grid rows from 1, hence the added one. Over empty space
            // -1 takes the highlight away.
            const QModelIndex idx = gridView_->indexAt(me->position().toPoint());
            HoverRow(idx.isValid() ? idx.row() + 1 : -1);
        } else if (event->type() == QEvent::Leave) {
            HoverRow(-1);
        }
    }
    if (watched == status_ && event->type() == QEvent::MouseButtonRelease) {
        MenuLoadProfile();
    } else if (watched == chartView_ || watched == gridView_->viewport()) {
        // Dropping a cell of a grid, or a node of the signal tree.
        if (event->type() == QEvent::DragEnter) {
            auto* de = static_cast<QDragEnterEvent*>(event);
            if (GridCellFromMime(de->mimeData()) || de->source() == treeView_) {
                // Qt delivers no drop to a widget that did not accept the drag when it entered.
                de->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* de = static_cast<QDropEvent*>(event);
            if (const auto ref = GridCellFromMime(de->mimeData())) {
                // ShowFor works from the grid's current cell, so the dropped cell is made current
                // first.
                ref->grid->SetCurrent(ref->col, ref->row);
                ShowFor(ref->grid);
            } else if (de->source() == treeView_) {
                TreeChosen(treeView_->currentIndex());
            }
            de->acceptProposedAction();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFGridGraf::closeEvent(QCloseEvent* event)
{
    // The window lives to the end of the run; closing hides it.
    hide();
    // Ignoring the event stops Qt from closing the window, so its list and series are still there
    // at the next opening.
    event->ignore();
}

} // namespace vz
