/*
 * Loads the archived points of a view's sixteen lines into a chart, keeps a signal table in step
 * with them, and extends both when a poll brings new data. Selecting a view runs LoadChartLines,
 * which sets current_ and then reloads lines, table values, bars, time window, date controls and
 * crossplot in that order, because the later steps read what the earlier ones filled. Archive
 * reading moves through records in the state block itself, so it happens inside a BlockReadScope.
 * Edits in the table are written back to the view's ChartLines, from which the next load takes its
 * looks. One number n from 1 to 16 addresses the series, the table line and the statistics alike,
 * while ChartLines counts from 0.
 */
#include "vizirad/main/main_chart.h"

#include "platform/paths/paths.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_guard.h"

#include <QFileInfo>

#include <cmath>

namespace vz {

namespace {

// One minute as a fraction of a day, the unit in which TDateTime counts.
constexpr double kMinute = 1.0 / 1440;

// |a - b| below five minutes, counted in whole milliseconds so that a
// time exactly five minutes away is not within.
bool WithinFiveMinutes(TDateTime a, TDateTime b)
{
    // 86400000 is the number of milliseconds in a day. A gap of 299999 ms passes and one of 300000
    // ms does not; rounding first keeps floating-point noise from deciding that boundary. The
    // order of the two times does not matter.
    return std::llround(std::abs(a - b) * 86400000.0) < 5 * 60 * 1000;
}

// Starts the hourglass for a scope.
class WaitScope {
public:
    // The destructor ends the wait on early returns and exceptions too. Copying is deleted so that
    // one BeginWait is never answered by two EndWait calls.
    WaitScope() { BeginWait(); }
    ~WaitScope() { EndWait(); }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

} // namespace

MainChart::MainChart(QObject* parent) : QObject(parent)
{
    // A closing view leaves nothing behind: not as the current view, not as
    // the source of a line.
    connect(&ViewNotices(), &ViewEvents::Closing, this, [this](TFController* view) {
        if (current_ == view) {
            current_ = nullptr;
            SetCurrentView(nullptr);
        }
    });
    chart_.SetName(QStringLiteral("GChart"));
    chart_.BeginUpdate();
    // Line(n) finds a series by position, so the order of creation here is binding: the bars first
    // as 0, then the signal lines from 1, then the function line. A series added in between would
    // shift the numbers used everywhere else.
    ChartSeries& bars = chart_.AddSeries(SeriesKind::Gantt, QStringLiteral("BitSeries"));
    bars.EditLook([](SeriesLook& l) {
        l.marksVisible = true;
        l.marksStyle = MarksStyle::Label;
        l.marksColor = bgr::Yellow;
        l.marksFrame = false;
        l.colorEachPoint = true;
        l.showInLegend = false;
        // The bars stay hidden until RebuildGantt finds a mode above 0.
        l.active = false;
    });
    for (int n = 1; n <= kSignalLines; ++n) {
        ChartSeries& s = chart_.AddSeries(SeriesKind::Line);
        s.SetStairs(true);
        s.SetColor(IndexColor(n - 1));
    }
    ChartSeries& function = chart_.AddSeries(SeriesKind::Line);
    function.SetColor(bgr::Black);
    chart_.EditAxis(AxisId::Bottom, [](AxisSettings& a) {
        a.dateTime = true;
        a.labelFormat = QStringLiteral("h:nn");
    });
    chart_.EndUpdate();
    // The colour cells start with the same colours as the series. LoadChartLines reads them back
    // for a line that has no colour of its own.
    for (int n = 1; n <= kSignalLines; ++n)
        table_.SetCellColour(kSigColour, n, IndexColor(n - 1));
    connect(&chart_, &ChartModel::zoomed, this, &MainChart::OperatorZoomed);
}

MainChart::~MainChart() = default;

TBlock* MainChart::StateBlockOf(TFController* view) const
{
    // The state block is the first block of a view. A null view or one without blocks gives
    // nullptr, which callers test instead of checking the view separately.
    return view && view->BlockCount > 0 ? view->Blocks[0] : nullptr;
}

TFController* MainChart::SourceView(int viewNo) const
{
    const int tabs = tabCount ? tabCount() : 0;
    // Numbers count from 1 while tabs count from 0: viewNo 3 asks for tab 2 and needs at least
    // three tabs. Number 0, a number past the last tab or a tab that returns no view falls through
    // to the current view, which may itself be null.
    if (viewNo >= 1 && viewNo <= tabs && tabView)
        if (TFController* v = tabView(viewNo - 1))
            return v;
    return current_;
}

void MainChart::SetCurrentView(TFController* view)
{
    current_ = view;
    if (view) {
        LoadChartLines(*view);
        return;
    }
    // Without a view all series, bars and function line included, and the sixteen table lines are
    // emptied. current_ is already null here, so the crossplot is redrawn for no view.
    chart_.BeginUpdate();
    for (int s = 0; s < chart_.SeriesCount(); ++s)
        chart_.SeriesAt(s)->Clear();
    chart_.EndUpdate();
    for (int n = 1; n <= kSignalLines; ++n)
        table_.ClearLine(n);
    RedrawCrossplot();
}

void MainChart::ForgetView(TFController* view)
{
    // A view that is not the current one may still feed some of its lines, so the current view is
    // loaded again and each line looks up its source anew.
    if (current_ == view)
        SetCurrentView(nullptr);
    else if (current_)
        LoadChartLines(*current_);
}

// ---- Lines ----

MainChart::CellReading MainChart::ReadCell(TBlock& block, int col, int param)
{
    CellReading r;
    try {
        // Value returns the number and fills the text in one call. The artefact flag lies outside
        // the block, so it is taken straight after the call, before another cell is read.
        r.value = block.Value(kModeFormat, col, param, r.text);
        r.artefact = Cells().CellArtefact != 0;
    } catch (const std::exception&) {
        r.artefact = true; // a cell that cannot be read is not drawn
    }
    return r;
}

void MainChart::ApplyLineLooks(int n, const TChartLine& line)
{
    // Two bits of Style are used: bit 0 draws stairs, shown as "L" instead of "/", and bit 1 puts
    // the line on the right axis. Style 3 therefore means stairs on the right axis. Table and
    // series are set together so that they cannot disagree.
    table_.SetCellColour(kSigColour, n, line.Color);
    table_.SetText(kSigWidth, n, QString::number(line.Width));
    table_.SetText(kSigStyle, n, (line.Style & 1) ? QStringLiteral("L") : QStringLiteral("/"));
    table_.SetChecked(kSigShown, n, line.Visible != 0);
    table_.SetChecked(kSigAxis, n, (line.Style & 2) != 0);
    table_.SetRowTextColour(n, line.Color);
    Line(n).EditLook([&](SeriesLook& l) {
        l.color = line.Color;
        l.penWidth = line.Width;
        l.stairs = (line.Style & 1) != 0;
        l.active = line.Visible != 0;
        l.axis = (line.Style & 2) ? VertAxis::Right : VertAxis::Left;
    });
}

void MainChart::LoadChartLines(TFController& view)
{
    mouseBusy_ = false;
    // ReloadChartLine and the steps after it work on current_, so it must be set before the loop.
    current_ = &view;
    WaitScope wait;
    chart_.BeginUpdate();
    {
        GridUpdate batch(table_.Grid());
        for (int n = 1; n <= kSignalLines; ++n) {
            TChartLine& line = view.ChartLines[size_t(n - 1)];
            // Colour 0 counts as not chosen. The line then takes the colour of its table cell, or
            // the default for its number if the cell has none, and since line is a reference the
            // choice is stored in the view.
            if (line.Color == 0) {
                const int32_t cell = table_.CellColour(kSigColour, n);
                line.Color = cell == kGridKeepColor ? IndexColor(n - 1) : cell;
            }
            ApplyLineLooks(n, line);
            ReloadChartLine(n - 1, line.ViewNo, line.Visible != 0);
        }
    }
    // This must follow the loop: rows without a name are left blank, and the names are set by
    // ReloadChartLine. Likewise SetChartSpan comes after the lines and bars, because it places the
    // window by the newest point.
    ShowCurrentValues();
    RebuildGantt();
    SetChartSpan();
    chart_.EditAxis(AxisId::Left, [](AxisSettings& a) {
        a.automaticMinimum = true;
        a.automaticMaximum = true;
    });
    chart_.EndUpdate();
    UpdateDateControls();
    RedrawCrossplot();
}

void MainChart::ReadLineArchive(int n, TBlock& block, const TChartLine& line)
{
    std::vector<double> xs, ys;
    // The records go into a working copy: what the block holds live stays.
    const BlockReadScope working(block);
    // Each successful ReadNextArchived leaves one record in the block, from which time and value
    // are taken. Unreadable or artefact cells add no point. The previous day is read before the
    // view's day so that times run forward. The points are appended, so the caller must have
    // cleared the series.
    auto readDay = [&](TDateTime day) {
        while (ReadNextArchived(block, day)) {
            const CellReading r = ReadCell(block, line.Column, line.Param);
            if (!r.artefact) {
                xs.push_back(block.DataTime);
                ys.push_back(r.value);
            }
        }
    };
    if (EarlyDay())
        readDay(current_->ViewDate - 1);
    readDay(current_->ViewDate);
    Line(n).Append(xs, ys);
}

void MainChart::ReloadChartLine(int index0, int viewNo, bool visible)
{
    // index0 counts from 0 like ChartLines; everything below uses n = index0 + 1. The check on
    // current_ also covers ReadLineArchive, which uses it unchecked.
    if (index0 < 0 || index0 >= kSignalLines || !current_)
        return;
    const int n = index0 + 1;
    ChartSeries& series = Line(n);
    series.Clear();
    const TChartLine& line = current_->ChartLines[size_t(index0)];
    TFController* source = SourceView(viewNo);
    TBlock* block = StateBlockOf(source);
    // The old statistics are dropped before the early return, so an emptied line does not keep the
    // figures of its former points.
    stats_[size_t(n)].Invalidate();
    // Column 0 marks an empty line. A line whose source view has no state block is treated the
    // same way.
    if (line.Column == 0 || !block) {
        // An empty line names nothing in the legend.
        series.SetTitle(QString());
        table_.ClearLine(n);
        return;
    }
    QString caption;
    block->CellCaption(line.Column, line.Param, caption);
    const QString name = source->DisplayName() + QLatin1Char(' ') + caption;
    series.SetTitle(name);
    table_.SetText(kSigName, n, name);
    table_.SetBlock(n, block);
    // Column and parameter share one number, the column in the low 16 bits: column 3 with
    // parameter 2 gives 3 + 2 * 65536 = 131075. ValuesAtCursor splits it again.
    table_.SetCellData(n, uint32_t(line.Column) + uint32_t(line.Param) * 65536u);
    ReadLineArchive(n, *block, line);
    series.SetActive(visible);
    table_.SetChecked(kSigShown, n, visible);
    // The statistics are computed from the series, so this must come after the archive has been
    // read into it.
    stats_[size_t(n)].Recompute(series);
    SignalStatistics(table_, n, series, stats_[size_t(n)], LineTimeFormat());
}

void MainChart::ShowCurrentValues()
{
    if (!current_)
        return;
    TBlock* state = StateBlockOf(current_);
    // Values are judged against the time of the current view's own record, or against the clock if
    // that record is not valid.
    const TDateTime ref = state && state->IsValid() ? state->DataTime : Clock::Now();
    table_.SetHeading(kSigValue, FormatDateTime("- hh:nn", ref));
    GridUpdate batch(table_.Grid());
    for (int n = 1; n <= kSignalLines; ++n) {
        const TChartLine& line = current_->ChartLines[size_t(n - 1)];
        TBlock* block = StateBlockOf(SourceView(line.ViewNo));
        if (line.Column == 0 || !block || table_.Text(kSigName, n).isEmpty()) {
            table_.SetText(kSigValue, n, QString());
            continue;
        }
        // Lines may come from other views, whose records can be older. With a reference of 12:00,
        // a record of 11:56 shows its value and one of 11:55 shows "-".
        if (WithinFiveMinutes(block->DataTime, ref))
            table_.SetText(kSigValue, n, ReadCell(*block, line.Column, line.Param).text);
        else
            table_.SetText(kSigValue, n, QStringLiteral("-"));
    }
}

void MainChart::AppendLiveValues()
{
    TBlock* state = StateBlockOf(current_);
    // A null current view also ends here, since StateBlockOf then returns null; the code below
    // relies on current_ being set.
    if (!state || !state->IsValid())
        return;
    const TDateTime t = state->DataTime;
    table_.SetHeading(kSigValue, TimeToStr(t));
    chart_.BeginUpdate();
    {
        GridUpdate batch(table_.Grid());
        for (int n = 1; n <= kSignalLines; ++n) {
            if (table_.Text(kSigName, n).isEmpty())
                continue;
            const TChartLine& line = current_->ChartLines[size_t(n - 1)];
            TBlock* block = StateBlockOf(SourceView(line.ViewNo));
            // A source view that has not been polled near time t would add an old value, so its
            // row is blanked and its line gets no point.
            if (!block || !WithinFiveMinutes(block->DataTime, t)) {
                table_.SetText(kSigValue, n, QString());
                continue;
            }
            const CellReading r = ReadCell(*block, line.Column == 0 ? 1 : line.Column, line.Param);
            if (!r.artefact) {
                // Statistics of the line so far, updated by the new point.
                const int at = Line(n).AddXY(block->DataTime, r.value);
                // AddXY returns the place of the new point, and Added updates the statistics from
                // it, so a poll does not have to go through the whole line again.
                stats_[size_t(n)].Added(Line(n), at);
                SignalStatistics(table_, n, Line(n), stats_[size_t(n)], LineTimeFormat());
            }
            table_.SetText(kSigValue, n, r.text);
        }
    }
    // The block holds the live record here, so the bars grow by the same function that
    // RebuildGantt uses for archived records.
    AddGanttRecord(*current_, Line(kGanttSeries));
    // The window follows new data only while playing. After the operator has zoomed, points are
    // still added but the view stays where it was put.
    if (playing_)
        SetChartSpan();
    chart_.EndUpdate();
}

void MainChart::ViewPolled(TFController& view)
{
    // A view showing an archive day must not get today's points mixed into it.
    if (&view == current_ && DateOf(view.ViewDate) == Clock::Date())
        AppendLiveValues();
}

// ---- Window and track ----

void MainChart::SetChartSpan()
{
    if (!current_)
        return;
    // One hour is added, so ViewHours 0 still shows an hour. ViewHours 5 gives a span of 6/24 =
    // 0.25 day, and the margin of a twentieth to the right is 18 minutes. Without data the window
    // ends around the present time.
    const double span = (current_->ViewHours + 1) / 24.0;
    const auto data = chart_.DataRange(AxisId::Bottom);
    const double last = data ? data->max : Clock::Now();
    chart_.SetAxisRange(AxisId::Bottom, last - span, last + span / 20);
    AxisToTrack();
}

void MainChart::AxisToTrack()
{
    // TrackToAxis sets this flag while it moves the axis, so that the position it was given is not
    // replaced by one calculated back from the axis.
    if (trackBusy_)
        return;
    const auto data = chart_.DataRange(AxisId::Bottom);
    if (!data || data->Span() <= 0)
        return;
    const AxisRange shown = chart_.Range(AxisId::Bottom);
    // The position is the middle of the window as a percentage of the data range. With data from 0
    // to 24 h and a window from 9 to 15 h, the middle is 12 h and the track stands at 50. The
    // check above prevents a division by zero, and the clamp covers windows whose middle lies
    // outside the data.
    const double pos = ((shown.max + shown.min) / 2 - data->min) * 100 / data->Span();
    track_ = int(std::clamp<int64_t>(RoundHalfEven(pos), 0, 100));
}

void MainChart::TrackToAxis(int position)
{
    if (trackBusy_)
        return;
    const auto data = chart_.DataRange(AxisId::Bottom);
    if (!data)
        return;
    trackBusy_ = true;
    const AxisRange shown = chart_.Range(AxisId::Bottom);
    const double w = shown.Span();
    // The inverse of AxisToTrack: the window keeps its width w and its middle goes to the given
    // percentage of the data. With data from 0 to 24 h, w = 6 h and position 50, max is 0 + 3 + 12
    // = 15 h. At 0 and 100 half of the window reaches beyond the data.
    const double max = data->min + w / 2 + data->Span() * position / 100;
    chart_.SetAxisRange(AxisId::Bottom, max - w, max);
    track_ = position;
    trackBusy_ = false;
}

void MainChart::SetPlaying(bool on)
{
    // The signal goes out only on a real change, but the zoom is undone and the window reset even
    // if the chart was already playing.
    if (playing_ != on) {
        playing_ = on;
        emit playingChanged(on);
    }
    if (on) {
        chart_.UndoZoom();
        SetChartSpan();
    }
}

void MainChart::OperatorZoomed()
{
    if (playing_) {
        playing_ = false;
        emit playingChanged(false);
    }
}

void MainChart::SetViewHours(int hours)
{
    if (!current_)
        return;
    // The field is one byte, so without the clamp 256 hours would wrap to 0.
    current_->ViewHours = uint8_t(std::clamp(hours, 0, 255));
    SetChartSpan();
}

void MainChart::SetPollPeriod(int seconds)
{
    if (!current_)
        return;
    // The lower limit keeps the period from becoming 0, the upper one fits the 16-bit field.
    current_->PollPeriod = uint16_t(std::clamp(seconds, 1, 65535));
    SetChartSpan();
}

void MainChart::SetDepth(int depth)
{
    depth = std::clamp(depth, 1, 15);
    // The depth is applied to the chart even without a view; it is just not stored then.
    if (current_)
        current_->ChartDepth = uint16_t(depth);
    chart_.SetDepth3D(depth);
}

// ---- Dates ----

DateControls MainChart::UpdateDateControls()
{
    if (!current_)
        return dates_;
    // Widgets that follow datesChanged may report the new date back at once. While this flag is
    // set, OpenNow and DatePicked ignore such calls, which would otherwise load the view again.
    dateBusy_ = true;
    dates_.openNow = DateOf(current_->ViewDate) == Clock::Date();
    dates_.openArchive = !dates_.openNow;
    dates_.archiveCaption = Msg(dates_.openNow ? 13 : 14) + QLatin1Char(' ');
    dates_.picker = current_->ViewDate;
    emit datesChanged();
    dateBusy_ = false;
    return dates_;
}

void MainChart::OpenNow()
{
    if (dateBusy_ || !current_ || DateOf(current_->ViewDate) == Clock::Date())
        return;
    current_->ViewDate = Clock::Now();
    LoadChartLines(*current_);
    SetChartSpan();
    UpdateDateControls();
}

bool MainChart::DatePicked(TDateTime d)
{
    TBlock* state = StateBlockOf(current_);
    if (dateBusy_ || !state)
        return false;
    // A view fed through the mail-program exchange names a folder with "]".
    const bool remote = current_->DataDir.contains(QLatin1Char(']'));
    const QString file = ArchiveFileName(*state, d);
    // If the archive of the day exists it is shown at once. If not, a remote view asks for the
    // data of that day and a local one warns; the date controls then go back to the unchanged
    // ViewDate.
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        current_->ViewDate = d;
        LoadChartLines(*current_);
        // The newest record of the picked day, read into a working copy:
        // the block itself holds the newest live record.
        TDateTime newest = 0;
        if (remote) {
            const BlockReadScope working(*state);
            if (OpenArchive(*state, file, kArchiveLast))
                newest = state->DataTime;
        }
        // The rest of the day is offered only if the newest record is more than an hour old and
        // earlier than 23:00. With a last record at 14:00 and the clock at 16:00 the question
        // comes up; a last record at 23:30 counts as a full day. newest stays 0 for local views
        // and unreadable files, which skips the question.
        if (remote && newest > 0 && Clock::Now() - newest > 1.0 / 24 && TimeOf(newest) < 23.0 / 24 &&
            confirm &&
            confirm(QStringLiteral("Уже получены данные до ") + DateToStr(newest) +
                    QLatin1Char(' ') + TimeToStr(newest) +
                    QStringLiteral(" Запросить остаток из Internet?"))) {
            if (requestExchange)
                requestExchange(*state, 1, newest);
        }
        return true;
    }
    if (remote) {
        if (requestExchange)
            requestExchange(*state, 1, d);
    } else if (warning) {
        warning(Msg(15) + QLatin1Char(' ') +
                FormatDateTime(CurrentFormatSettings().longDateFormat, d));
    }
    UpdateDateControls();
    return false;
}

QString MainChart::ArchiveDialogName() const
{
    TBlock* state = StateBlockOf(current_);
    if (!state)
        return {};
    // A data folder given without its closing separator (a viewer copy's)
    // still is the folder the name lies in.
    return JoinPath(current_->DataFolder(), QLatin1Char('*') + current_->CtrName + QLatin1Char('*') +
                                                state->ShortName + QStringLiteral("*.*"));
}

QString MainChart::ArchiveDialogFilter() const
{
    TBlock* state = StateBlockOf(current_);
    if (!state)
        return {};
    return ArchiveChartFilter(*state);
}

void MainChart::ChooseArchiveFile()
{
    if (!StateBlockOf(current_) || !openFileDialog)
        return;
    // A cancelled dialog returns no file and changes nothing.
    if (auto file = openFileDialog(ArchiveDialogName(), ArchiveDialogFilter()))
        OpenArchiveFile(*file);
}

bool MainChart::OpenArchiveFile(const QString& fileName)
{
    TBlock* state = StateBlockOf(current_);
    if (!state)
        return false;
    TDateTime first = 0;
    bool opened = false;
    {
        const BlockReadScope working(*state);
        opened = OpenArchive(*state, fileName, kArchiveFirst);
        // The time must be taken inside the scope, because afterwards the block holds its live
        // record again.
        first = state->DataTime;
    }
    // The warning waits for the live block to be back: deliveries go on
    // while it is up.
    if (!opened) {
        if (warning)
            warning(Ctx().LastMessage);
        return false;
    }
    // The view moves to the time of the file's first record, and the lines are then loaded by that
    // day, not by the file name.
    current_->ViewDate = first;
    LoadChartLines(*current_);
    SetChartSpan();
    UpdateDateControls();
    return true;
}

// ---- Cursor ----

std::optional<CursorValues> MainChart::ValuesAtCursor(
    double t, double mouseY, const std::function<double(int line, double y)>& pixelY)
{
    const SnapResult snap = SnapToNearest(chart_, t, 1, kSignalLines, NearestTie::After, 1e300, 2);
    if (!snap)
        return std::nullopt;
    CursorValues out;
    // The snapped point's time, not the raw mouse time, is what the rows below are compared with,
    // so they all refer to one moment.
    out.x = Line(snap.series).X(snap.index);
    out.heading = FormatDateTime("dd/mm - hh:nn", out.x);
    table_.SetHeading(kSigValue, out.heading);

    // Rows near the snapped time show their value; of the visible ones the
    // line nearest to the mouse in Y gets the label.
    double best = 1e300;
    GridUpdate batch(table_.Grid());
    for (int n = 1; n <= kSignalLines; ++n) {
        const ChartSeries& s = Line(n);
        const int i = s.Count() > 0 ? NearestIndex(s.XValues(), out.x, NearestTie::After) : -1;
        if (i < 0 || !WithinFiveMinutes(s.X(i), out.x) || table_.Text(kSigName, n).isEmpty()) {
            table_.SetText(kSigValue, n, QStringLiteral("~"));
            continue;
        }
        if (s.Active() && pixelY) {
            const double d = std::abs(pixelY(n, s.Y(i)) - mouseY);
            // The strict comparison lets the lower line number win a tie. Without pixelY no line
            // is chosen, nearestLine stays -1 and the label stays empty.
            if (d < best) {
                best = d;
                out.nearestLine = n;
                out.nearestY = s.Y(i);
            }
        }
        QString text = FloatToStr(s.Y(i));
        TBlock* block = table_.Block(n);
        const uint32_t data = table_.CellData(n);
        // The block may fail after it has already changed the text, so success is noted
        // separately. Otherwise the plotted number is shown with at most two decimals, 3.14159 as
        // 3.14.
        bool shown = false;
        if (block) {
            try {
                block->Value(kModeProbe, int32_t(data & 0xFFFF), int32_t(data >> 16), text);
                shown = true;
            } catch (const std::exception&) {
            }
        }
        table_.SetText(kSigValue, n, shown ? text : FormatFloat("0.##", s.Y(i)));
    }
    // The label takes its value from the table cell, so it can only be built after the loop has
    // written the cells.
    if (out.nearestLine > 0) {
        out.label = table_.Text(kSigName, out.nearestLine) + QLatin1Char('=') +
                    table_.Text(kSigValue, out.nearestLine);
        out.labelColour = Line(out.nearestLine).Color();
    }
    return out;
}

// ---- Function line ----

LinePoints MainChart::LineOf(int n) const
{
    const ChartSeries& s = *chart_.SeriesAt(n);
    LinePoints p;
    // The points are copied, so they can be transformed and then assigned back to the very series
    // they came from.
    p.x.assign(s.XValues().begin(), s.XValues().end());
    p.y.assign(s.YValues().begin(), s.YValues().end());
    return p;
}

void MainChart::RecomputeFunction(int row)
{
    if (!current_ || row < 1 || row > kSignalLines)
        return;
    Line(kFunctionSeries).Clear();
    const TChartLine& line = current_->ChartLines[size_t(row - 1)];
    // The line is read from the archive again, because an earlier run may have replaced its points
    // with averages or differences; working on those would apply the steps twice.
    ReloadChartLine(row - 1, line.ViewNo, line.Visible != 0);

    const auto factor = TryStrToFloat(table_.Text(kSigFactor, row));
    // An empty, unreadable or zero factor ends here, with the line as archived and the function
    // line empty.
    if (!factor || *factor == 0)
        return;
    const int window = TryStrToInt(table_.Text(kSigWindow, row)).value_or(0);
    const double limit = TryStrToFloat(table_.Text(kSigDiffLimit, row)).value_or(0);
    if (window > 0) {
        LinePoints avg = MovingAverage(LineOf(row), window, *factor);
        Line(row).Assign(std::move(avg.x), std::move(avg.y));
        // The statistics belonged to the points just replaced.
        stats_[size_t(row)].Invalidate();
    }
    if (limit > 0) {
        // LineOf reads the series as it is now, so if a window is given too, the differences are
        // taken of the averaged points.
        LinePoints p = LineOf(row);
        Differences(p.y, limit);
        Line(row).Assign(std::move(p.x), std::move(p.y));
        stats_[size_t(row)].Invalidate();
    }

    LinePoints function;
    for (int r = 1; r <= kSignalLines; ++r) {
        const auto f = TryStrToFloat(table_.Text(kSigFactor, r));
        // A row takes part in the function line only with a non-zero factor. Its points are taken
        // from the series as drawn, and a sign of "-" subtracts them.
        if (!f || *f == 0)
            continue;
        const double sign = table_.Text(kSigSign, r) == QLatin1String("-") ? -1 : 1;
        AddToFunction(function, LineOf(r), sign);
    }
    Line(kFunctionSeries).Assign(std::move(function.x), std::move(function.y));
}

// ---- Bar series ----

void MainChart::SetGanttMode(int mode)
{
    if (!current_)
        return;
    current_->GanttMode = uint8_t(std::clamp(mode, 0, 2));
    RebuildGantt();
}

void MainChart::RebuildGantt()
{
    ChartSeries& bars = Line(kGanttSeries);
    const int mode = current_ ? current_->GanttMode : 0;
    bars.SetActive(mode > 0);
    bars.Clear();
    // Bars left open by the former contents must be forgotten, both in the rules and in the
    // analyzer slots, or the first new record could continue them. This also happens in mode 0,
    // before the early return.
    if (rules)
        rules->ClearGanttSlots();
    for (GanttTrack& slot : analyzerSlots_)
        slot.Reset();
    TBlock* state = StateBlockOf(current_);
    if (mode == 0 || !state)
        return;
    chart_.BeginUpdate();
    // AddGanttRecord reads the record present in the state block, so stepping through the archive
    // changes what it draws. The scope brings the live record back at the end.
    const BlockReadScope working(*state);
    auto feedDay = [&](TDateTime day) {
        while (ReadNextArchived(*state, day))
            AddGanttRecord(*current_, bars);
    };
    if (EarlyDay())
        feedDay(current_->ViewDate - 1);
    feedDay(current_->ViewDate);
    chart_.EndUpdate();
}

void MainChart::AddGanttRecord(TFController& view, ChartSeries& series)
{
    if (view.GanttMode == 0)
        return;
    // Mode 1 without a rule block falls through to the analyzer items, as mode 2 does.
    if (view.GanttMode == 1 && rules && rules->HasRules(view)) {
        rules->PlotStates(view, series);
        return;
    }
    if (TBlock* state = StateBlockOf(&view))
        FeedAnalyzerRecord(*state, series);
}

void MainChart::FeedAnalyzerRecord(TBlock& block, ChartSeries& series)
{
    // At least one column, since the number is used as a divisor below.
    const int cols = std::max<int>(block.ColCount, 1);
    for (int i = 1; i < kAnalyzerSlotCount; ++i) {
        int32_t state = 0, y = 0, colour = 0;
        // Item numbers run along the columns first: with 4 columns, item 6 becomes 5 % 4 + 1 = 2
        // and 5 / 4 + 1 = 2. The loop ends at the first item the block does not have. Slot 0 stays
        // unused, so that slot and item numbers agree.
        QString text;
        if (!block.AnalyzerItem((i - 1) % cols + 1, (i - 1) / cols + 1, state, y, colour, text))
            break;
        // Items that are off are fed as well, so that a slot learns when its state ends.
        const bool on = state > 0 && y != 0;
        analyzerSlots_[size_t(i)].Feed(series, block.DataTime, on, y, colour, text, kMinute);
    }
}

// ---- Table editing ----

void MainChart::CellEdited(int col, int row)
{
    const int n = SignalTable::LineOf(row);
    if (!current_ || n < 1 || n > kSignalLines)
        return;
    TChartLine& line = current_->ChartLines[size_t(n - 1)];
    switch (col) {
    case kSigShown:
        line.Visible = table_.Checked(kSigShown, n) ? 1 : 0;
        Line(n).SetActive(line.Visible != 0);
        chart_.SetAxisAutomatic(AxisId::Left);
        break;
    case kSigWidth:
        if (auto w = TryStrToInt(table_.Text(kSigWidth, n)); w && *w >= 0 && *w <= 255) {
            line.Width = uint8_t(*w);
            Line(n).SetPenWidth(*w);
        } else {
            // Text that is not a number from 0 to 255 is replaced by the width still in force.
            table_.SetText(kSigWidth, n, QString::number(line.Width));
        }
        break;
    case kSigAxis:
        if (table_.Checked(kSigAxis, n))
            line.Style |= 2;
        else
            line.Style &= uint8_t(~2);
        Line(n).SetAxis((line.Style & 2) ? VertAxis::Right : VertAxis::Left);
        // The line leaves one axis and joins the other, so both have to find their range again.
        chart_.SetAxisAutomatic(AxisId::Left);
        chart_.SetAxisAutomatic(AxisId::Right);
        break;
    case kSigFactor:
    case kSigDiffLimit:
    case kSigWindow:
        RecomputeFunction(n);
        break;
    default:
        break;
    }
}

void MainChart::CellClicked(int col, int row)
{
    if (row == 1) {
        ChooseTableColour();
        return;
    }
    const int n = SignalTable::LineOf(row);
    if (!current_ || n < 1 || n > kSignalLines)
        return;
    TChartLine& line = current_->ChartLines[size_t(n - 1)];
    if (col == kSigStyle) {
        // Flips the stairs bit alone and leaves the axis bit as it is.
        line.Style ^= 1;
        table_.SetText(kSigStyle, n, (line.Style & 1) ? QStringLiteral("L") : QStringLiteral("/"));
        Line(n).SetStairs((line.Style & 1) != 0);
        return;
    }
    if (col == kSigColour) {
        if (!chooseColour)
            return;
        if (auto c = chooseColour(line.Color)) {
            line.Color = *c;
            table_.SetRowTextColour(n, *c);
            table_.SetCellColour(kSigColour, n, *c);
            Line(n).SetColor(*c);
        }
        return;
    }
    HighlightSignal(n);
}

void MainChart::HighlightSignal(int row)
{
    if (row == highlighted_)
        return;
    if (current_ && highlighted_ >= 1 && highlighted_ <= kSignalLines) {
        // Highlighting changes only the series, not the stored line, so the former width and
        // visibility can be taken from the view.
        const TChartLine& old = current_->ChartLines[size_t(highlighted_ - 1)];
        Line(highlighted_).SetPenWidth(old.Width);
        Line(highlighted_).SetActive(old.Visible != 0);
        table_.SetRowBackground(highlighted_, kGridKeepColor);
    }
    highlighted_ = row;
    if (row >= 1 && row <= kSignalLines) {
        Line(row).SetPenWidth(5);
        Line(row).SetActive(true);
        // Flipping bits of the background gives a shade that differs from it whatever it is:
        // 0xFFFFFF becomes 0xCFCFCF, and 0 becomes 0x303030.
        table_.SetRowBackground(row, table_.Background() ^ 0x303030);
    }
}

bool MainChart::DropLeaf(int row, TFController* leafView, uint32_t data)
{
    const uint16_t col = uint16_t(data & 0xFFFF);
    const uint16_t param = uint16_t(data >> 16);
    // All checks, including the tab search below, come before the first change, so a refused drop
    // leaves the line as it was. Column 0 is refused because it marks an empty line.
    if (!current_ || !leafView || col == 0 || param == 0 || row < 1 || row > kSignalLines)
        return false;
    // 0 stands for the current view; another view is stored as its tab number counted from 1, the
    // form SourceView expects.
    int viewNo = 0;
    if (leafView != current_ && tabCount && tabView) {
        for (int i = 0; i < tabCount(); ++i)
            if (tabView(i) == leafView)
                viewNo = i + 1;
        if (viewNo == 0)
            return false; // a view that is not open
    }
    table_.SetChecked(kSigShown, row, true);
    table_.SetText(kSigValue, row, QString());
    TChartLine& line = current_->ChartLines[size_t(row - 1)];
    line.Column = col;
    line.Param = param;
    line.ViewNo = int16_t(viewNo);
    line.Visible = 1;
    Line(row).SetActive(true);
    ReloadChartLine(row - 1, viewNo, true);
    chart_.SetAxisAutomatic(AxisId::Left);
    return true;
}

void MainChart::ChooseTableColour()
{
    if (chooseColour)
        if (auto c = chooseColour(table_.Background()))
            table_.SetBackground(*c);
}

void MainChart::ChooseValueColour()
{
    if (chooseColour)
        if (auto c = chooseColour(bgr::Black))
            table_.SetColumnTextColour(kSigValue, *c);
}

void MainChart::ChoosePeriodColour()
{
    if (chooseColour)
        if (auto c = chooseColour(bgr::Black))
            for (int col : {kSigPeriod, kSigMaxTime, kSigMinTime})
                table_.SetColumnTextColour(col, *c);
}

// ---- Crossplot ----

void MainChart::DropOnCrossplot(AxisId axis, int row)
{
    // The crossplot is redrawn only if it accepted the drop.
    if (current_ && Crossplot::Drop(*current_, axis, row))
        RedrawCrossplot();
}

void MainChart::RedrawCrossplot() { cross_.Redraw(current_, chart_, table_); }

} // namespace vz
