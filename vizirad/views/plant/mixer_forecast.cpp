// Irrigation tasks, the day simulation of the controller's task scheduler
// and the forecast it fills.
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/mixer_tables.h"
#include "vizirad/views/plant/mixer_views.h"
#include "platform/chart/chart_model.h"
#include "platform/grid/grid_model.h"
#include "vizirad/main/set_grid.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace vz::mixer {

namespace {
// The cast is unchecked, so a block that uses it must be owned by a TFMixerBase view.
TFMixerBase& MixerOf(const TBlock& block) { return static_cast<TFMixerBase&>(*block.Owner); }

constexpr int kDaySeconds = 86400;
} // namespace

// The year is not part of the code. Wednesday 15 July gives 7 x 10000 + 3 x 100 + 15 = 70315.
// CellSelected takes the number apart again by division and remainder.
int32_t MixerDateCode(TDateTime date)
{
    // DayOfWeek counts from 1 for Sunday, so Sunday comes out as 0 here and is moved to 7 to make
    // the week start on Monday.
    int wd = DayOfWeek(date) - 1; // 0 Sunday
    if (wd == 0)
        wd = 7;
    return MonthOf(date) * 10000 + wd * 100 + DayOf(date);
}

// ---- TTimer ----

TFMixerBase& TTimer::View() const { return MixerOf(*this); }

// Picks the row table and the record layout from the controller model and the presence of drain
// valves. Two layouts exist: 30 tasks of 92 bytes (2760 in all) and 50 tasks of 33 bytes (1650).
// Everything else that finds a task in the image relies on ColStride set here.
void TTimer::Init()
{
    TFMixerBase& view = View();
    const uint8_t model = view.Id.Model;
    const bool drain = view.HasDrainValves();
    std::span<const ParamSeed> seed;
    int tasks = 30;
    int stride = 92;
    if (view.Is852()) {
        seed = drain ? mixer::Timer852DrainSeed() : mixer::Timer852PlainSeed();
    } else if (drain) {
        if (model >= 3) {
            seed = mixer::TimerSeedD();
        } else {
            seed = mixer::TimerSeedE();
            tasks = 50;
            stride = 33;
        }
    } else if (model >= 5) {
        seed = mixer::TimerSeedA();
    } else if (model >= 3) {
        seed = mixer::TimerSeedB();
    } else {
        seed = mixer::TimerSeedC();
        tasks = 50;
        stride = 33;
    }
    // Keeps the whole image within 4095 bytes. Both layouts fit already (4095 / 92 = 44, 4095 / 33
    // = 124), so the bound matters only when a stride or a task count grows.
    tasks = std::min(tasks, 4095 / stride);
    ColCount = uint16_t(tasks);
    ColStride = uint16_t(stride);
    ParamCount = uint16_t(seed.size());
    DataSize = uint16_t(stride * tasks);
    ReadLen = DataSize;
    WriteLen = DataSize;
    FixedRows = 1;
    ShortName = Msg(200);
    if (view.Is852() || model >= 3)
        ShortName += QLatin1Char(' ');
    Caption = Msg(201);
    Translatable = 1;
    UseParams(SharedParams(seed));
    RunOrder.assign(size_t(tasks), 0);
}

// The task number is 1-based. The word is read through the view because the byte order depends on
// the mixer model.
int TTimer::TaskWord(int task, int offset) const
{
    return View().Word(Image(), (task - 1) * ColStride + offset);
}

// A position outside the image reads as 0. For the zone byte that means an unused task, which both
// the table and the simulation skip.
int TTimer::TaskByte(int task, int offset) const
{
    const int pos = (task - 1) * ColStride + offset;
    return pos >= 0 && pos < int(Image().size()) ? Image()[size_t(pos)] : 0;
}

// Serves four kinds of cell: captions (row 0 and column 0), the weekday mask (Kind 21), rows
// computed from the plan (negative Index) and stored values, which go to TBlock. RunOrder, left by
// the last simulation, decides the colour and the mark in the task's caption.
double TTimer::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    TFMixerBase& view = View();
    if (param == 0) {
        if (col == 0) {
            text = view.DisplayName();
        } else {
            text = Msg(201) + QLatin1Char(' ') + QString::number(col);
            // A task that has a zone but was not started by the last simulation gets a suffix.
            // Init clears RunOrder, so before the first simulation each task with a zone carries
            // it.
            if (TaskByte(col, 25) != 0 && col <= int(RunOrder.size()) && RunOrder[size_t(col - 1)] == 0)
                text += QLatin1Char('-') + Msg(515);
        }
        return col;
    }
    const TParamDef* def = ParamDef(param);
    if (!def)
        return 0;
    if (col == 0) {
        text = def->Name;
        if (def->Kind == 21)
            text += QLatin1Char(' ') + Msg(338);
        if (def->Format == 5)
            view.TruncateProportions(col, text);
        return def->Tag;
    }
    const int zone = TaskByte(col, 25);
    if (zone != 0) {
        const bool started = col <= int(RunOrder.size()) && RunOrder[size_t(col - 1)] != 0;
        // Tasks that ran take the colour of their zone; those that did not are grey.
        Cells().CellColor = started ? RampColor(zone, param) : 0xC0C0C0;
    } else if (param != 1) {
        // A task without a zone shows nothing but row 1, the zone itself, so that a zone can still
        // be entered there.
        text.clear();
        return 0;
    }
    // The mask is one byte, written straight into the image when parsing. After that the text is
    // rebuilt from the stored mask, so the cell shows what was understood, not what was typed.
    if (def->Kind == 21) {
        uint8_t* cell = Image().data() + (col - 1) * ColStride + def->Index;
        if (mode == kModeParse)
            *cell = WeekdayMask(text);
        const uint8_t mask = *cell;
        if (mask == 0) {
            text = Msg(339);
        } else {
            // The message is a comma-separated list of day names inside one pair of enclosing
            // characters, which are cut off here. Bit 0x40 is the first name, so mask 0x50 shows
            // the first and the third day.
            const QString names = Msg(338).mid(1, Msg(338).size() - 2);
            const QStringList days = names.split(QLatin1Char(','));
            QStringList set;
            for (int b = 0; b < 7; ++b)
                if (mask & (0x40 >> b))
                    set << (b < days.size() ? days[b] : QString());
            text = set.join(QLatin1Char(','));
        }
        return mask;
    }
    // Rows with a negative Index have no bytes in the image. They are worked out from the plan for
    // the task's zone and its dose at offset 28, and a zone the plan does not hold shows message
    // 220.
    if (def->Index < 0) {
        const int dose = TaskWord(col, 28);
        if (!PlanFor(zone, dose)) {
            text = Msg(220);
            return 0;
        }
        const ZoneTotalsResult zt = view.PlanBlock->ZoneTotals(zone, dose);
        if (zt.Valves.isEmpty()) {
            text = Msg(220);
            return 0;
        }
        switch (def->Index) {
        case -1:
            text = zt.Valves;
            return 0;
        case -2:
            text = QStringLiteral("%1:%2").arg(zt.Duration / 60).arg(zt.Duration % 60, 2, 10, QLatin1Char('0'));
            return zt.Duration;
        case -3:
            // Litres are cut, not rounded, to hundredths of a cubic metre: 1239 l gives 123, shown
            // as 1.23 m3. The returned number is the 123, not the cubic metres.
            text = FormatFloat(u"0.##", double(zt.Volume / 10) / 100) + QStringLiteral(" m3");
            return zt.Volume / 10;
        case -4:
            text = zone >= 1 && zone <= kCropCount ? view.Crops[size_t(zone - 1)].Name : QString();
            return zone;
        case -5: {
            // The flow is a divisor below, so a zero flow must leave before that.
            if (view.MicrodosePumpFlow == 0) {
                text = QStringLiteral("No furniture");
                return 0;
            }
            // The 64-bit product keeps byte x plants x 6 from overflowing, and both divisions cut.
            // With byte 10, 2000 plants and flow 50: 120000 / 50 / 100 = 24 s.
            const int64_t seconds = int64_t(TaskByte(col, 31)) * zt.Plants * 6 /
                                    view.MicrodosePumpFlow / 100;
            text = QString::number(seconds) + QStringLiteral(" s");
            return double(seconds);
        }
        default:
            text.clear();
            return 0;
        }
    }
    const double value = TBlock::GetValue(mode, col, param, text);
    if (def->Format == 5)
        view.TruncateProportions(col, text);
    return value;
}

// The dose has no influence on the answer; a zone and an existing plan block are enough. A zone
// that is missing from the plan is found later, by the empty Valves of ZoneTotals.
bool TTimer::PlanFor(int zone, int) const
{
    return zone != 0 && View().PlanBlock != nullptr;
}

// The forecast is archived together with the tasks it was computed from, which keeps the two
// archives in step.
void TTimer::SaveToArchive()
{
    TBlock::SaveToArchive();
    if (TIrrTotal* forecast = View().ForecastBlock)
        forecast->SaveToArchive();
}

// Exchanges two whole task records, numbered from 1. Equal or out-of-range numbers are ignored;
// equal ones must be, since swap_ranges does not allow overlapping ranges.
void TTimer::SwapTasks(int a, int b)
{
    const std::span<uint8_t> img = Image();
    const size_t s = ColStride;
    if (a < 1 || b < 1 || a == b || size_t(std::max(a, b)) * s > img.size())
        return;
    std::swap_ranges(img.begin() + ptrdiff_t((a - 1) * s), img.begin() + ptrdiff_t(a * s),
                     img.begin() + ptrdiff_t((b - 1) * s));
}

// Makes one pass that moves each task to the place given by its rank and returns true when nothing
// had to move, so the caller repeats it until then. Ranks must be distinct or the repetition does
// not end. For {2,3,1} the first swap gives {3,2,1}, the second {1,2,3}, and the next pass returns
// true.
bool TTimer::SortTasks(std::vector<uint8_t>& order)
{
    bool none = true;
    for (size_t i = 1; i <= order.size(); ++i) {
        const int n = order[i - 1];
        if (n != 0 && size_t(n) != i && size_t(n) <= order.size()) {
            SwapTasks(int(i), n);
            std::swap(order[i - 1], order[size_t(n - 1)]);
            none = false;
        }
    }
    return none;
}

QString SimClockText(double dayFraction)
{
    // Whole seconds first, so that a time a hair below a minute in floating
    // point still reads as that minute; then the minutes are cut.
    const int64_t seconds = std::llround(dayFraction * kDaySeconds);
    // The double remainder brings a time before or after the day into 0..1439. A fraction of 1.01
    // is 87264 s, or 1454 minutes, and reads 00:14.
    const int64_t minutes = ((seconds / 60) % 1440 + 1440) % 1440;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void AddSimStep(ChartSeries& line, double start, double end, double v)
{
    if (!line.Empty()) {
        const int last = line.Count() - 1;
        const double y = line.Y(last);
        if (y == v) {
            line.SetXY(last, end, y);
            return;
        }
        // The last point is moved, not copied, to the start of the new run. After a run 0.30-0.31
        // at 5, a run 0.40-0.41 at 7 leaves the points (0.30,5), (0.40,5), (0.40,7), (0.41,7).
        line.SetXY(last, start, y);
    }
    line.AddXY(start, v);
    line.AddXY(end, v);
}

namespace {
QString ZoneBarLabel(int zone)
{
    // A translation whose specifier does not fit shows as it is.
    try {
        return Format(Msg(58), zone);
    } catch (const ConvertError&) {
        return Msg(58);
    }
}
} // namespace

// Each part of the panel may be absent and is then left out. A simulation that failed brings no
// statistics, which also hides the grid.
void DrawSimulation(const SimulationChart& sim, ForecastPanel& panel, TDateTime dayStart)
{
    if (ChartModel* chart = panel.ChartTime) {
        chart->BeginUpdate();
        if (ChartSeries* bars = chart->SeriesAt(0)) {
            bars->Clear();
            for (const SimCycle& c : sim.Cycles)
                bars->AddBar(dayStart + c.Start, dayStart + c.End, c.Zone, ZoneBarLabel(c.Zone),
                             RampColor(c.Zone, 0));
        }
        ChartSeries* line = chart->SeriesAt(chart->Tag());
        // The Tag may name a series that is not a step line, the bars of series 0 for instance;
        // such a series must not be cleared here.
        if (line && line->Kind() == SeriesKind::Line) {
            line->Clear();
            for (const SimCycle& c : sim.Cycles)
                AddSimStep(*line, dayStart + c.Start, dayStart + c.End, c.Value);
        }
        chart->EndUpdate();
    }
    if (GridModel* grid = panel.StatGrid) {
        grid->SetSize(2, int(sim.Stats.size()));
        for (size_t i = 0; i < sim.Stats.size(); ++i) {
            const SimStatRow& row = sim.Stats[i];
            grid->SetText(1, int(i) + 1, row.Caption);
            grid->SetText(2, int(i) + 1, row.Value);
            grid->SetRowColor(int(i) + 1, row.Color);
        }
        panel.StatGridShown = !sim.Stats.empty();
    }
    panel.ZName = sim.ZoneName;
}

// Unpacks the date code and runs the simulation, with the chart target chosen by the tag in
// ctx.Value. The zone argument is handed on as a task number, whose zone is then the one charted.
// An exception ends as code 0.
int32_t TTimer::CellSelected(int32_t, int32_t param, int32_t zone, int32_t dateCode,
                             CellSelectContext& ctx)
{
    try {
        const int month = dateCode / 10000;
        const int weekday = (dateCode / 100) % 100;
        const int day = dateCode % 100;
        // Same bit order as the tasks' own weekday byte: Monday 0x40, Sunday 0x01. A weekday
        // outside 1..7 gives an empty mask, so no task is held back by its weekday.
        const uint8_t mask = weekday >= 1 && weekday <= 7 ? uint8_t(0x40 >> (weekday - 1)) : 0;
        if (ctx.Value == kForecastPanelTag && ctx.Chart) {
            // The block table editor's forecast panel: simulate, then draw.
            auto& panel = *static_cast<ForecastPanel*>(ctx.Chart);
            SimulationChart sim;
            sim.Sunny = panel.SunChecked;
            sim.SortRequested = panel.SortRequested;
            const int32_t code = Simulate(zone, param, &sim, month, mask, day);
            TDateTime dayStart = 0;
            // The code carries no year, so the current one is used. A date that does not exist in
            // it, such as 29 February in a common year, falls back to today.
            if (!TryEncodeDate(YearOf(Clock::Now()), month, day, dayStart))
                dayStart = DateOf(Clock::Now());
            DrawSimulation(sim, panel, dayStart);
            return code;
        }
        SimulationChart* chart =
            ctx.Value == kSimulationChartTag ? static_cast<SimulationChart*>(ctx.Chart) : nullptr;
        return Simulate(zone, param, chart, month, mask, day);
    } catch (...) {
        return 0;
    }
}

// Plays one day through in seconds. The tasks are first reduced to facts that stay the same all
// day; then, at each step, the due task that has waited longest is started and time jumps past its
// run, so one cycle runs at a time. The sums per zone collect in Slots and fill the forecast
// block, but only after a day with runs and without conflict. RunOrder is rebuilt whatever the
// outcome, once a plan exists.
int32_t TTimer::Simulate(int zoneArg, int param, SimulationChart* chart, int month,
                         uint8_t dayMask, int day)
{
    TFMixerBase& view = View();
    ViziradContext& ctx = Ctx();
    int32_t result = kSimDone;
    int runCount = 0;
    int conflictZone = 0;
    ctx.LastMessageColor = 0x8000;
    ctx.LastMessage.clear();
    TPlan* plan = view.PlanBlock;
    if (!plan)
        return kSimNoTask;
    EnsureArchiveLoaded(*plan);

    const int tasks = ColCount;
    // zoneArg is a 1-based task number, not a zone; the zone is read from that task. 0 charts the
    // runs of all zones.
    const int selectedZone = zoneArg > 0 && zoneArg <= tasks ? TaskByte(zoneArg, 25) : 0;
    int lastCharted = -1;
    if (chart) {
        chart->Cycles.clear();
        chart->TaskList.clear();
        chart->Stats.clear();
        chart->ZoneName.clear();
    }
    RunOrder.assign(size_t(tasks), 0);
    for (ZoneSlot& s : Slots) {
        s = ZoneSlot{};
        // LastStart is in minutes. From model 8 the previous run counts as a day back, so a task
        // is due as soon as its window opens, unless its interval exceeds a day. On older models
        // the wait counts from midnight: with an interval of 120 and a window from 01:00 the first
        // run comes at 02:00.
        s.LastStart = view.Id.Model >= 8 ? -1440 : 0;
        s.Weather = 3;
    }
    // A row that cannot be charted is replaced by row 13.
    if (param < 6 || param > (view.Is852() ? 59 : 60))
        param = 13;
    const bool drain = view.HasDrainValves();
    const bool sunny = chart && chart->Sunny;

    // What the step tests of every task, worked out once: the plan does not
    // change during the day.
    struct TaskFacts {
        bool eligible = false;
        int zone = 0, start = 0, end = 0, dose = 0, pause = 0, repeat = 0, sun = 0;
        int maxRuns = 0, control = 0;
        ZoneTotalsResult totals;
        double ec = 0, ph = 0, charted = 0;
    };
    std::vector<TaskFacts> facts(static_cast<size_t>(tasks));
    // The key only has to keep dates in order, and 31 days a month is enough for that: 31 January
    // is 62, 1 February is 63. Both ends of a task's date range are included.
    const int dateKey = month * 31 + day;
    for (int i = 1; i <= tasks; ++i) {
        TaskFacts& f = facts[size_t(i - 1)];
        f.zone = TaskByte(i, 25);
        f.start = TaskWord(i, 4);
        f.end = TaskWord(i, 6);
        f.dose = TaskWord(i, 28);
        f.pause = TaskWord(i, 12);
        // A task failing one of these tests never runs. A start of 0 counts as not entered, so no
        // run can begin at midnight; the FirstStart test further down relies on that.
        if (f.zone == 0 || f.zone > kSimZones || f.start == 0 || f.end <= f.start || f.dose == 0 ||
            f.pause <= 0)
            continue;
        int sm, sd, em, ed;
        // The 852 keeps the day before the month, the other mixers the month before the day.
        if (view.Is852()) {
            sd = TaskByte(i, 0);
            sm = TaskByte(i, 1);
            ed = TaskByte(i, 2);
            em = TaskByte(i, 3);
        } else {
            sm = TaskByte(i, 0);
            sd = TaskByte(i, 1);
            em = TaskByte(i, 2);
            ed = TaskByte(i, 3);
        }
        if (dateKey < sm * 31 + sd || dateKey > em * 31 + ed)
            continue;
        // A set bit keeps the task from running on that weekday.
        if (dayMask & TaskByte(i, 16))
            continue;
        f.totals = plan->ZoneTotals(f.zone, f.dose);
        if (f.totals.Valves.isEmpty())
            continue;
        f.eligible = true;
        f.repeat = TaskWord(i, 8);
        f.sun = TaskWord(i, 32);
        f.maxRuns = TaskByte(i, 15);
        f.control = TaskByte(i, 26);
        QString scratch;
        // TBlock's own GetValue is called so that the stored value is decoded without the colours
        // and the plan lookups of this class.
        f.ec = TBlock::GetValue(kModeFormat, i, 7, scratch);
        f.ph = TBlock::GetValue(kModeFormat, i, 9, scratch);
        f.charted = TBlock::GetValue(kModeFormat, i, param, scratch);
    }

    int t = 0;
    while (t < kDaySeconds) {
        // ActiveNow is valid for a single step: it shows whether an earlier task in this pass
        // already claimed the zone.
        for (ZoneSlot& s : Slots)
            s.ActiveNow = 0;
        int best = -1;
        int bestWait = 0;
        for (int i = 0; i < tasks; ++i) {
            const TaskFacts& f = facts[size_t(i)];
            if (!f.eligible)
                continue;
            ZoneSlot& slot = Slots[size_t(f.zone)];
            // 3 stands for a zone without an eligible task. The first eligible one brings it to 0,
            // even outside its time window; a task with a sun value then sets 1, or 2 when sunny
            // weather is simulated.
            if (slot.Weather == 3)
                slot.Weather = 0;
            // The window is given in minutes and its end still allows a start, so the run itself
            // may last beyond it.
            if (t < f.start * 60 || t > f.end * 60)
                continue;
            // The interval is normally the repeat time; a sun task in sunny weather uses the
            // shorter of the limits, its pause. With repeat 60 and pause 20 that means every 20
            // minutes in sun, otherwise every 60. With repeat 0 a task runs only in sun.
            int interval = f.repeat;
            if (f.sun != 0) {
                if (sunny) {
                    slot.Weather = 2;
                    interval = f.pause;
                } else {
                    slot.Weather = 1;
                }
            }
            if (interval <= 0)
                continue;
            interval = std::max(interval, f.pause);
            // With drain valves this byte is the run length in minutes, so 0 means there is
            // nothing to run.
            if (drain && f.control == 0)
                continue;
            // Two tasks of one zone open at the same step are a conflict, even if neither is due
            // yet. The day is still played to its end, but the result becomes kSimOverlap and
            // names the last such zone.
            if (slot.ActiveNow) {
                conflictZone = f.zone;
                t += 1;
            }
            // After maxRuns runs in a row the task has to wait until another task of the same zone
            // has run, which resets the count. 0 means no limit.
            if (f.maxRuns > 0 && slot.LastTask == i && slot.RunsInRow >= f.maxRuns)
                continue;
            slot.ActiveNow = 1;
            const int wait = t / 60 - slot.LastStart;
            // Waits are compared in whole minutes. The strict comparison gives a tie to the task
            // with the lower number.
            if (wait >= interval && wait > bestWait) {
                best = i;
                bestWait = wait;
            }
        }
        if (best < 0) {
            // Nothing is due, so time moves to the next full minute: 3725 s becomes 3780 s.
            t = (t / 60 + 1) * 60;
            continue;
        }
        const TaskFacts& f = facts[size_t(best)];
        ZoneSlot& slot = Slots[size_t(f.zone)];
        if (RunOrder[size_t(best)] == 0)
            RunOrder[size_t(best)] = uint8_t(++runCount);
        int duration = f.totals.Duration;
        const double volume = f.totals.Volume;
        // With drain valves the run length comes from the task itself, not from the plan.
        if (drain)
            duration = f.control * 60;
        slot.LastStart = t / 60;
        slot.Cycles = uint8_t(slot.Cycles + 1);
        for (int x = 0; x < 4; ++x)
            slot.Tanks[size_t(x)] += volume * TaskByte(best + 1, 18 + x) / 5000;
        if (slot.LastTask != best)
            slot.RunsInRow = 0;
        slot.LastTask = best;
        slot.RunsInRow = uint8_t(slot.RunsInRow + 1);
        if (duration < 0)
            duration = 2;
        const double start = double(t) / kDaySeconds;
        const double end = double(t + duration) / kDaySeconds;
        // The extra second separates consecutive runs and moves time forward even when a run has
        // length 0.
        t += duration + 1;
        slot.Volume += volume;
        slot.TotalSeconds += duration;
        if (slot.FirstStart == 0)
            slot.FirstStart = start;
        slot.LastEnd = end;
        // EC and pH are summed weighted by run time and divided by Seconds later. 60 s at 2.0 and
        // 120 s at 3.0 give 480 / 180 = 2.67.
        slot.EcSeconds += f.ec * duration;
        slot.Seconds += duration;
        slot.PhSeconds += f.ph * duration;
        slot.Plants = f.totals.Plants;
        slot.DoseSum += f.dose;
        if (chart && (selectedZone == 0 || selectedZone == f.zone)) {
            // A task is listed again only when another charted task ran in between, so the list
            // can read "1,3,1,". The trailing comma is cut when the statistics are made.
            if (best != lastCharted) {
                chart->TaskList += QString::number(best + 1) + QLatin1Char(',');
                lastCharted = best;
            }
            chart->Cycles.push_back(SimCycle{best, f.zone, start, end, f.charted});
        }
    }

    // The order matters: a day without runs is reported as such even if zones were in conflict. In
    // both failed cases the forecast block keeps its earlier contents.
    if (runCount == 0) {
        result = kSimNoTask;
        ctx.LastMessage = QLatin1Char(' ') + Msg(221);
        ctx.LastMessageColor = 255;
    } else if (conflictZone != 0) {
        result = kSimOverlap;
        ctx.LastMessage = Format(Msg(222), conflictZone);
        ctx.LastMessageColor = 255;
    } else if (TIrrTotal* forecast = view.ForecastBlock) {
        forecast->SetValid(true);
        forecast->DataTime = DataTime;
        // Values go in as text through the forecast's own parser, so each row applies its own
        // encoding. A text that does not convert leaves that one cell as it was.
        auto put = [&](int z, int row, const QString& value) {
            QString text = value;
            try {
                forecast->Value(kModeParse, z, row, text);
            } catch (const ConvertError&) {
            }
        };
        // The forecast has 19 zone columns, its 20th being the total. Higher zones take part in
        // the simulation but are not stored.
        for (int z = 1; z <= 19; ++z) {
            const ZoneSlot& s = Slots[size_t(z)];
            put(z, 2, QString::number(s.Weather));
            put(z, 1, QString::number(s.Plants));
            put(z, 6, SimClockText(s.FirstStart));
            put(z, 7, SimClockText(s.LastEnd));
            put(z, 8, QString::number(s.Cycles));
            put(z, 3, QString::number(RoundHalfEven(s.DoseSum)));
            put(z, 4, FormatFloat(u"0.##", s.Volume / 1000));
            const int minutes = s.TotalSeconds / 60;
            put(z, 5, QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0')));
            put(z, 9, s.Seconds > 0 ? FormatFloat(u"0.##", s.EcSeconds / s.Seconds) : QStringLiteral("0"));
            put(z, 10, s.Seconds > 0 ? FormatFloat(u"0.##", s.PhSeconds / s.Seconds) : QStringLiteral("0"));
            for (int x = 0; x < 4; ++x)
                put(z, 11 + x, QString::number(RoundHalfEven(s.Tanks[size_t(x)])));
        }
    }

    // A failed day keeps its reason in LastMessage: the editor shows and
    // speaks it as the chart's title.
    if (chart && result == kSimDone) {
        QString zoneText;
        if (selectedZone > 0)
            TBlock::GetValue(kModeFormat, zoneArg, 1, zoneText);
        chart->ZoneName = zoneText;
        QString rowName;
        if (const TParamDef* def = ParamDef(param))
            rowName = TextBefore(QLatin1Char('('), def->Name);
        ctx.LastMessage = zoneText + QLatin1Char(' ') + rowName;
        if (selectedZone > 0) {
            const ZoneSlot& s = Slots[size_t(selectedZone)];
            auto ratio = [&](double a, const char* fmt) {
                return s.Seconds > 0 ? Format(QString::fromUtf8(fmt), a / s.Seconds) : QStringLiteral("?");
            };
            QString list = chart->TaskList;
            if (list.endsWith(QLatin1Char(',')))
                list.chop(1);
            // The task list and the volume in the zone's colour, the others
            // in the grid's.
            const int32_t zoneColor = RampColor(selectedZone, 0);
            chart->Stats.push_back({Msg(498), list, zoneColor});
            chart->Stats.push_back({Msg(499), SimClockText(s.FirstStart)});
            chart->Stats.push_back({Msg(500), SimClockText(s.LastEnd)});
            // Without drain valves the dose is in ml per plant: three runs of 150 make 0.45 l.
            // With them the sum is divided by 100 and shown in m3.
            if (drain)
                chart->Stats.push_back({Msg(501), Format(u"%f m3", s.DoseSum / 100), zoneColor});
            else
                chart->Stats.push_back({Msg(502), Format(u"%f л", s.DoseSum / 1000), zoneColor});
            chart->Stats.push_back({Msg(503), ratio(s.EcSeconds, "%f mSm")});
            chart->Stats.push_back({Msg(504), ratio(s.PhSeconds, "%f")});
        }
        if (chart->SortRequested) {
            // Tasks that never started take the places left over, in their
            // order; afterwards they are marked as not started again. The run
            // order moves with the tasks, so the task table shows which of
            // them ran.
            int next = runCount;
            for (uint8_t& n : RunOrder)
                if (n == 0)
                    n = uint8_t(++next);
            while (!SortTasks(RunOrder)) {
            }
            for (uint8_t& n : RunOrder)
                if (n > runCount)
                    n = 0;
        }
    }
    return result;
}

// ---- TIrrTotal ----

TFMixerBase& TIrrTotal::View() const { return MixerOf(*this); }

namespace {
const ColSeed kZoneColumn[1] = {{.Name = "Зона", .Index = 50}};
const ColSeed kZoneColumn10[1] = {{.Name = "Зона", .Index = 10}};
} // namespace

// Holds 20 records of 50 bytes, 19 of them zones. WriteLen is 0 because the block is computed here
// and not sent to the controller.
void TIrrTotal::Init()
{
    ColCount = 20;
    ParamCount = 14;
    ColStride = 50;
    DataSize = 1000;
    WriteLen = 0;
    FixedRows = 1;
    ShortName = Msg(552);
    Caption = Msg(553);
    Translatable = 1;
    UseParams(SharedParams(mixer::IrrTotalSeed()));
    UseColumns(SharedColumns(kZoneColumn));
    ColDefCount = 1;
}

double TIrrTotal::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // The total column is summed on every call and returns before any parsing, so text entered
    // there changes nothing. Rows that make no sense as a sum stay empty.
    if (col == 20) {
        if (param == 0) {
            text = Msg(530);
            return col;
        }
        const TParamDef* def = ParamDef(param);
        if (!def || !mixer::IrrTotalSummed(param)) {
            text.clear();
            return 0;
        }
        double sum = 0;
        QString scratch;
        for (int c = 1; c <= 19; ++c)
            sum += TBlock::GetValue(kModeFormat, c, param, scratch);
        text = FormatFloat(u"0.##", sum) + QLatin1Char(' ') + def->Unit;
        return sum;
    }
    // A record whose byte 10 is 3 or more counts as absent. Parsing has to pass this test, or the
    // simulation could not fill a zone that was absent before.
    if (col >= 1 && param >= 1 && mode != kModeParse && mode != kModeProbe &&
        GetByte(uint16_t((col - 1) * 50 + 10)) >= 3) {
        text = NoRecordText();
        return 0;
    }
    const double value = TBlock::GetValue(mode, col, param, text);
    if (col >= 1 && param == 1 && value == 0 && mode != kModeParse)
        text = Msg(220);
    if (col >= 1 && param >= 1)
        Cells().CellColor = RampColor(col, param);
    return value;
}

// Finds the time of the last forecast, then walks the task archive from its start and simulates
// each later set. It runs at most once a day, not before 01:00, and only for a live view with the
// archive switch on.
void TIrrTotal::BuildForecastArchive(TDateTime date)
{
    TFMixerBase& view = View();
    if (!Ctx().Switches.mnHotArchive || !view.Live())
        return;
    const TDateTime now = Clock::Now();
    if (LastRun != 0 && DateOf(LastRun) == DateOf(now))
        return;
    if (TimeOf(now) < 1.0 / 24)
        return;
    // Set before the work begins, so a run that fails or is cancelled is not tried again until the
    // next day.
    LastRun = now;
    TTimer* tasks = view.TimerBlock;
    if (!tasks)
        return;
    // Both blocks are read and built in working copies; the progress step
    // hands out events, and what the link or the editor puts into the live
    // blocks meanwhile stays.
    BlockWorkingCopy taskCopy(*tasks);
    BlockWorkingCopy forecastCopy(*this);
    // While an instance lives, both blocks work on their copies. It is created anew for each
    // stretch of work so that the live contents are back whenever events are handed out.
    struct InBoth {
        BlockWorkingCopy::Span taskSpan, forecastSpan;
    };
    TDateTime startTime = 0;
    {
        const InBoth in{BlockWorkingCopy::Span(taskCopy), BlockWorkingCopy::Span(forecastCopy)};
        if (!ReadNextArchived(*tasks, date))
            return;
        // Without a forecast archive the first task set is forecast too, so
        // that every archived task set gets its forecast.
        startTime = tasks->DataTime - 1.0 / 86400;
        CloseArchiveReading(*tasks);
        if (LoadArchived(*this, kArchiveLast, date)) {
            const TDateTime forecastTime = DataTime;
            // Equal times mean that the newest task set already has its forecast and nothing is
            // left to do.
            if (!LoadArchived(*tasks, kArchiveLast, date) || tasks->DataTime == forecastTime)
                return;
            startTime = forecastTime;
        }
        if (!ReadNextArchived(*tasks, date))
            return;
    }
    MixerHost& host = Mixers();
    const OperationScope operation =
        ProgressScope(host, view.DisplayName() + QLatin1Char(' ') + Caption);
    for (bool more = true; more;) {
        TDateTime built = 0;
        {
            const InBoth in{BlockWorkingCopy::Span(taskCopy), BlockWorkingCopy::Span(forecastCopy)};
            if (tasks->DataTime > startTime) {
                CellSelectContext ctx;
                const int32_t r = tasks->CellSelected(0, 0, 0, MixerDateCode(tasks->DataTime), ctx);
                // Lets kSimDone (1) through and holds back kSimNoTask (1003) and kSimOverlap
                // (2000), whose days did not fill the forecast.
                if (r <= 100) {
                    // The forecast is archived under the time of its task set, not the time of
                    // computing; the search for the starting point compares exactly these times.
                    DataTime = tasks->DataTime;
                    SaveToArchive();
                }
                built = tasks->DataTime;
            }
        }
        // Sets that were skipped leave built at 0 and show no progress. When the operator stops,
        // the forecasts saved so far remain, and a later run goes on from the last of them.
        if (built != 0) {
            host.ShowProgress(DateTimeToStr(built));
            if (host.Cancelled())
                break;
        }
        const InBoth in{BlockWorkingCopy::Span(taskCopy), BlockWorkingCopy::Span(forecastCopy)};
        more = ReadNextArchived(*tasks, date);
    }
}

} // namespace vz::mixer
