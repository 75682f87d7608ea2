// The day simulation of the task scheduler and the forecast it writes, the
// task table's computed rows, and the reordering of tasks by first start.
#include "vizirad/views/plant/tests/test_mixer_support.h"

#include "vizirad/core/codec.h"

namespace vz::mixertest {
namespace {

// Runs the scheduler's one-day simulation on hand-written task and plan bytes, then checks what it
// leaves behind: per-zone slots, run order, forecast columns, chart data and the last message. A
// Task holds readable settings, which the fixture's Put encodes into the timer image in the byte
// order of the view under test. Make must come first, because it creates the view and the block
// pointers that the other helpers use. The later panel tests need no view: they feed ready
// simulation results to the drawing code and check the bars, the step line and the statistics
// rows.
struct Task {
    int zone = 1;
    int start = 8 * 60; // minutes after midnight
    int end = 10 * 60;
    int repeat = 60;
    // Minutes between starts of a sun-dependent task on a sunny day; with repeat 0, the window
    // from 08:00 to 10:00 then gives starts at 08:00, 08:30, 09:00, 09:30 and 10:00.
    int pause = 30;
    int dose = 100;
    // Zero means no cap, so the default task runs all its three cycles; 2 stops it after the
    // second.
    int maxRuns = 0;
    // Bit mask of forbidden days, not allowed ones: Monday is 0x40, Tuesday 0x20, and so on down
    // to Sunday at 0x01. Zero forbids nothing.
    int weekdays = 0;
    // Any nonzero value used here makes the task depend on the sun; 0 leaves it to the repeat
    // interval alone.
    int sun = 0;
    int control = 0; // drain mixers: minutes per valve
    int ec = 20;     // row 7, EC x 10
    int ph = 58;     // row 9, pH x 10
    int fromMonth = 1, fromDay = 1, toMonth = 12, toDay = 31;
    std::array<int, 4> proportions{25, 25, 25, 25};
};

// Holds one mixer view with a small valve plan and gives the tests helpers that write records, run
// the day and read forecast cells. Block pointers belong to the view, so they are good only until
// the next Make.
class ForecastTest : public MixerTest {
protected:
    // Builds a fresh view, so a test may call it repeatedly without results leaking from one case
    // to the next. The class follows is852 while the model and type go into the identity; a caller
    // wanting an 852 has to pass both consistently.
    void Make(uint8_t model = 5, uint8_t type = 22, bool is852 = false)
    {
        if (is852)
            view = MakeView<TFMixer852>(2, 8, 4, model, type);
        else
            view = MakeView<TFMixer714>(2, 8, 4, model, type);
        timer = view->TimerBlock;
        plan = view->PlanBlock;
        // No controller is read in these tests, so both blocks are marked valid by hand before
        // their images are filled.
        plan->SetValid(true);
        timer->SetValid(true);
        // Zones 1, 2 and 20 get one valve each. Tests rely on the gaps: a task for zone 7, 8 or 9
        // counts as not in the plan.
        Valve(1, 1, 1000, 20);
        Valve(2, 2, 1000, 20);
        Valve(3, 20, 1000, 20);
    }
    // Writes the plan record of valve v, counted from 1, at (v - 1) * ColStride. The plant count
    // is a two-byte word in the view's byte order: 1000 is 0x03E8, stored as 03 E8, or as E8 03
    // when SwapBytes is set.
    void Valve(int v, int zone, int plants, int dripper)
    {
        auto img = plan->Image();
        const size_t b = size_t(v - 1) * size_t(plan->ColStride);
        img[b] = uint8_t(zone);
        img[b + 1] = 0;
        const bool low = view->SwapBytes;
        img[b + 2] = uint8_t(low ? plants & 0xFF : plants >> 8);
        img[b + 3] = uint8_t(low ? plants >> 8 : plants & 0xFF);
        img[b + 4] = uint8_t(dripper);
    }
    // Encodes a task into record number task, counted from 1. Writing the same number again
    // replaces every field listed here, while the bytes between them keep their earlier contents.
    void Put(int task, const Task& t)
    {
        const int b = (task - 1) * timer->ColStride;
        const bool low = view->SwapBytes;
        auto img = timer->Image();
        // Date order depends on the class, separately from the word order: the 852 stores day
        // before month, the others month before day. 10 March as a start date is 10, 3 on the 852
        // and 3, 10 elsewhere.
        if (view->Is852()) {
            img[size_t(b)] = uint8_t(t.fromDay);
            img[size_t(b + 1)] = uint8_t(t.fromMonth);
            img[size_t(b + 2)] = uint8_t(t.toDay);
            img[size_t(b + 3)] = uint8_t(t.toMonth);
        } else {
            img[size_t(b)] = uint8_t(t.fromMonth);
            img[size_t(b + 1)] = uint8_t(t.fromDay);
            img[size_t(b + 2)] = uint8_t(t.toMonth);
            img[size_t(b + 3)] = uint8_t(t.toDay);
        }
        // Times are words in minutes after midnight, so 08:00 is 480 or 0x01E0: bytes 01 E0 with
        // the high byte first, E0 01 with the low byte first.
        PutWord(*timer, b + 4, uint16_t(t.start), low);
        PutWord(*timer, b + 6, uint16_t(t.end), low);
        PutWord(*timer, b + 8, uint16_t(t.repeat), low);
        PutWord(*timer, b + 12, uint16_t(t.pause), low);
        img[size_t(b + 15)] = uint8_t(t.maxRuns);
        img[size_t(b + 16)] = uint8_t(t.weekdays);
        for (int k = 0; k < 4; ++k)
            img[size_t(b + 18 + k)] = uint8_t(t.proportions[size_t(k)]);
        img[size_t(b + 22)] = uint8_t(t.ec);
        img[size_t(b + 23)] = uint8_t(t.ph);
        img[size_t(b + 25)] = uint8_t(t.zone);
        img[size_t(b + 26)] = uint8_t(t.control);
        PutWord(*timer, b + 28, uint16_t(t.dose), low);
        PutWord(*timer, b + 32, uint16_t(t.sun), low);
    }
    // Simulates with no task selected. The last three arguments are the month, the weekday bit and
    // the day of the month; the bit has to match the date, since tasks are refused by comparing it
    // with their weekday mask.
    int32_t Run(SimulationChart* chart = nullptr)
    {
        // 10 March 2026 is a Tuesday.
        return timer->Simulate(0, 13, chart, 3, 0x20, 10);
    }
    // Returns the display text of a forecast cell, where the column is the zone number; column 20
    // is the sum and not a zone.
    QString Cell(int zone, int row)
    {
        QString text;
        view->ForecastBlock->Value(kModeFormat, zone, row, text);
        return text;
    }

    // Declared in the derived fixture, so the view is destroyed before the base class withdraws
    // the mixer host and drops the recorded services.
    std::unique_ptr<TFMixerBase> view;
    TTimer* timer = nullptr;
    TPlan* plan = nullptr;
};

TEST_F(ForecastTest, OneTaskThroughItsWindow)
{
    Make();
    Put(1, Task{});
    ASSERT_EQ(Run(), kSimDone);
    const ZoneSlot& s = timer->Slots[1];
    // Starts fall every 60 minutes, and a start exactly on the window's end still counts; the last
    // run therefore finishes after the window, at 10:03:15.
    EXPECT_EQ(s.Cycles, 3) << "08:00, 09:00 and 10:00 (the window's end included)";
    EXPECT_EQ(s.TotalSeconds, 3 * 195);
    EXPECT_DOUBLE_EQ(s.Volume, 300);
    // Slot times are fractions of a day, so 08:00 is 8/24 and the last end is 36000 + 195 seconds
    // over 86400.
    EXPECT_DOUBLE_EQ(s.FirstStart, 8.0 / 24);
    EXPECT_DOUBLE_EQ(s.LastEnd, (36000.0 + 195) / 86400);
    // Three cycles of dose 100 with a proportion of 25 give 7500 / 5000 = 1.5 for the first tank.
    EXPECT_DOUBLE_EQ(s.Tanks[0], 3 * 100 * 25 / 5000.0);
    EXPECT_EQ(s.Weather, 0);
    // RunOrder is indexed by record number minus one and holds the place of that task's first
    // start in the day, counted from 1; 0 means it never started.
    EXPECT_EQ(timer->RunOrder[0], 1);

    TIrrTotal& f = *view->ForecastBlock;
    EXPECT_TRUE(f.IsValid());
    EXPECT_EQ(Cell(1, 8), QStringLiteral("3"));
    QString text;
    // Times of day read as hours with the minutes as a fraction.
    EXPECT_NEAR(f.Value(kModeFormat, 1, 6, text), 8.0, 1e-9);
    // The end 10:03:15 loses its seconds and reads 10 + 3/60 = 10.05 hours.
    EXPECT_NEAR(f.Value(kModeFormat, 1, 7, text), 10.0 + 3.0 / 60, 1e-9);
    EXPECT_DOUBLE_EQ(f.Value(kModeFormat, 1, 1, text), 1000);
    // The zone total agrees with 300 per plant for 1000 plants, divided by a million: 0.3.
    EXPECT_DOUBLE_EQ(f.Value(kModeFormat, 1, 4, text), 0.3);
    EXPECT_DOUBLE_EQ(f.Value(kModeFormat, 1, 3, text), 300);
    EXPECT_DOUBLE_EQ(f.Value(kModeFormat, 1, 9, text), 2.0);
    EXPECT_EQ(Cell(1, 2), QStringLiteral("не зависит"));
    // A zone without tasks: "no" throughout; the sum column adds the zones.
    EXPECT_EQ(Cell(2, 8), QStringLiteral("no"));
    EXPECT_TRUE(Cell(20, 4).startsWith(QStringLiteral("0")));
    EXPECT_TRUE(Cell(20, 2).isEmpty());
    f.Value(kModeFormat, 20, 0, text);
    EXPECT_EQ(text, QStringLiteral("Сумма"));
}

// Each case puts a single task on a fresh view, so the cycles and the first start follow from that
// task's rules alone.
TEST_F(ForecastTest, StartRules)
{
    struct Case {
        const char* what;
        Task task;
        uint8_t model;
        bool sunny;
        int32_t result;
        int cycles;
        int firstStartMinute; // -1: none
    };
    Task noRepeat;
    noRepeat.repeat = 0;
    Task sun = noRepeat;
    sun.sun = 50;
    Task longRepeat;
    // An interval of 600 minutes separates the models: counted from midnight it first elapses at
    // 10:00, while model 8 starts at 08:00 and would be due again only at 18:00. Either way the
    // window ending at 12:00 leaves one cycle.
    longRepeat.repeat = 600;
    longRepeat.end = 12 * 60;
    Task forbidden;
    forbidden.weekdays = 0x20; // Tuesday
    Task outOfDates;
    outOfDates.fromMonth = 4;
    Task capped;
    capped.maxRuns = 2;
    Task noZone;
    noZone.zone = 0;
    Task notInPlan;
    notInPlan.zone = 7;
    const Case cases[] = {
        {"repeat 0, not sun-dependent: never", noRepeat, 5, false, kSimNoTask, 0, -1},
        {"sun-dependent, cloudy: never", sun, 5, false, kSimNoTask, 0, -1},
        {"sun-dependent, sunny: every pause", sun, 5, true, kSimDone, 5, 8 * 60},
        {"model 5 waits for the interval since midnight", longRepeat, 5, false, kSimDone, 1, 10 * 60},
        {"model 8 starts at the window's first second", longRepeat, 8, false, kSimDone, 1, 8 * 60},
        {"forbidden weekday", forbidden, 5, false, kSimNoTask, 0, -1},
        {"outside its dates", outOfDates, 5, false, kSimNoTask, 0, -1},
        {"zone 0", noZone, 5, false, kSimNoTask, 0, -1},
        {"zone not in the plan", notInPlan, 5, false, kSimNoTask, 0, -1},
        {"cycles in a row are capped, and nothing else runs the zone", capped, 5, false, kSimDone, 2, 8 * 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.model);
        Put(1, c.task);
        SimulationChart chart;
        chart.Sunny = c.sunny;
        EXPECT_EQ(Run(&chart), c.result);
        // Zone 0 has no slot of its own to check, so that case looks at zone 1 and expects it
        // untouched.
        const int zone = c.task.zone >= 1 && c.task.zone <= kSimZones ? c.task.zone : 1;
        EXPECT_EQ(timer->Slots[size_t(zone)].Cycles, c.cycles);
        if (c.firstStartMinute >= 0) {
            // Multiplying the day fraction by 1440 turns it into minutes after midnight: 8/24
            // becomes 480.
            EXPECT_DOUBLE_EQ(timer->Slots[size_t(zone)].FirstStart * 1440, c.firstStartMinute);
        }
        if (c.result == kSimNoTask) {
            EXPECT_EQ(Ctx().LastMessage, QStringLiteral(" Нет заданий полива!"));
            EXPECT_EQ(Ctx().LastMessageColor, 255);
        }
    }
}

TEST_F(ForecastTest, SunWeatherOfTheZone)
{
    Make();
    Task sun;
    sun.sun = 50;
    Put(1, sun);
    SimulationChart chart;
    chart.Sunny = true;
    ASSERT_EQ(Run(&chart), kSimDone);
    EXPECT_EQ(Cell(1, 2), QStringLiteral("солнечно"));
    Task other;
    other.zone = 2;
    other.sun = 50;
    Put(2, other);
    Task plain;
    // Overwrites the sun-dependent record 1, so the second run must clear zone 1's earlier weather
    // as well as mark zone 2.
    Put(1, plain);
    chart.Sunny = false;
    ASSERT_EQ(Run(&chart), kSimDone);
    EXPECT_EQ(timer->Slots[2].Weather, 1);
    EXPECT_EQ(timer->Slots[1].Weather, 0);
}

// The windows 08:00-10:00 and 09:30-11:00 share half an hour in zone 1. The run stops with an
// error and must leave the forecast alone, both its validity and its time stamp.
TEST_F(ForecastTest, OverlappingTasksOfOneZone)
{
    Make();
    Put(1, Task{});
    Task later;
    later.start = 9 * 60 + 30;
    later.end = 11 * 60;
    Put(2, later);
    const TDateTime before = view->ForecastBlock->DataTime;
    EXPECT_EQ(Run(), kSimOverlap);
    EXPECT_EQ(Ctx().LastMessage, QStringLiteral("Для зоны 1 задания действуют одновременно!"));
    EXPECT_FALSE(view->ForecastBlock->IsValid());
    EXPECT_EQ(view->ForecastBlock->DataTime, before);
}

TEST_F(ForecastTest, TiesGoToTheLowerRecordAndCyclesNeverShareASecond)
{
    Make();
    Task a;
    Task b;
    b.zone = 2;
    Put(1, a);
    Put(2, b);
    SimulationChart chart;
    ASSERT_EQ(Run(&chart), kSimDone);
    EXPECT_EQ(timer->RunOrder[0], 1);
    EXPECT_EQ(timer->RunOrder[1], 2);
    ASSERT_GE(chart.Cycles.size(), 2u);
    // Chart cycles count tasks from 0, whereas the task list text and the run order count from 1.
    EXPECT_EQ(chart.Cycles[0].Task, 0);
    EXPECT_EQ(chart.Cycles[1].Task, 1);
    // Both tasks are due at 08:00. The first occupies 195 seconds and the second starts one second
    // after its end, at 08:03:16.
    EXPECT_DOUBLE_EQ(chart.Cycles[1].Start * 86400, 8 * 3600 + 195 + 1);
    EXPECT_TRUE(chart.TaskList.startsWith(QStringLiteral("1,2,1,2,"))) << chart.TaskList.toStdString();

    // Sorting by first start swaps the records of tasks that started out of order.
    Put(1, b);
    Put(2, Task{});
    Task late;
    late.zone = 2;
    late.start = 11 * 60;
    late.end = 12 * 60;
    Put(1, late);
    // Sorting happens within the same call, after the day has been simulated, since the first
    // starts are its sort key.
    chart.SortRequested = true;
    ASSERT_EQ(Run(&chart), kSimDone);
    EXPECT_EQ(timer->TaskByte(1, 25), 1);
    EXPECT_EQ(timer->TaskWord(1, 4), 8 * 60);
    EXPECT_EQ(timer->TaskWord(2, 4), 11 * 60);
}

// The records start as zones 7, 2, 8, 1 with run order 0, 2, 0, 1. Sorting has to permute both
// together; moving only the records would leave the task table showing active tasks as inactive.
TEST_F(ForecastTest, SortingMovesTheRunOrderWithTheTasks)
{
    Make();
    Task unplanned7;
    unplanned7.zone = 7;
    Task late;
    late.zone = 2;
    late.start = 11 * 60;
    late.end = 12 * 60;
    Task unplanned8;
    unplanned8.zone = 8;
    Put(1, unplanned7);
    Put(2, late);
    Put(3, unplanned8);
    Put(4, Task{}); // zone 1 from 08:00
    SimulationChart chart;
    ASSERT_EQ(Run(&chart), kSimDone);
    ASSERT_EQ(timer->RunOrder[1], 2);
    ASSERT_EQ(timer->RunOrder[3], 1);

    chart.SortRequested = true;
    ASSERT_EQ(Run(&chart), kSimDone);
    // By first start; the tasks that never started keep their order behind.
    const int zones[] = {1, 2, 7, 8};
    const int order[] = {1, 2, 0, 0};
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(timer->TaskByte(i, 25), zones[i - 1]);
        EXPECT_EQ(timer->RunOrder[size_t(i - 1)], order[i - 1]);
    }
    // The task table reads the run order: the tasks now in front ran.
    QString text;
    timer->Value(kModeFormat, 1, 0, text);
    EXPECT_EQ(text, QStringLiteral("Задание полива 1"));
    timer->Value(kModeFormat, 1, 4, text);
    EXPECT_EQ(Cells().CellColor, RampColor(1, 4));
    timer->Value(kModeFormat, 3, 0, text);
    EXPECT_EQ(text, QStringLiteral("Задание полива 3-не активно"));
    timer->Value(kModeFormat, 3, 4, text);
    // Grey marks a task that never started; a task that ran takes the ramp colour instead.
    EXPECT_EQ(Cells().CellColor, 0xC0C0C0);
    // A second simulation of the sorted tasks finds them in order.
    chart.SortRequested = false;
    ASSERT_EQ(Run(&chart), kSimDone);
    EXPECT_EQ(timer->RunOrder[0], 1);
    EXPECT_EQ(timer->RunOrder[1], 2);
}

TEST_F(ForecastTest, ForecastAndStatisticsShowTheSameTimes)
{
    // A run whose end falls in the second half of a minute: both the forecast
    // and the statistics cut the seconds.
    Make();
    Task t;
    t.dose = 110;
    Put(1, t);
    SimulationChart chart;
    ASSERT_EQ(timer->Simulate(1, 13, &chart, 3, 0x20, 10), kSimDone);
    // All three cycles have the same length, so the zone total divided by 3 is the length of one.
    const int duration = timer->Slots[1].TotalSeconds / 3;
    ASSERT_GE(duration % 60, 30) << "the case needs a run ending late in its minute";
    // Integer division drops the seconds, the same cut that both displays are expected to make.
    const int endMinute = (10 * 3600 + duration) / 60;
    QString text;
    EXPECT_NEAR(view->ForecastBlock->Value(kModeFormat, 1, 7, text), endMinute / 60.0, 1e-9);
    EXPECT_EQ(chart.Stats[2].Value, SimClockText(double(endMinute) / 1440));
    EXPECT_NEAR(view->ForecastBlock->Value(kModeFormat, 1, 6, text), 8.0, 1e-9);
    EXPECT_EQ(chart.Stats[1].Value, QStringLiteral("08:00"));

    // A run that ends after midnight ends at that time of the next day.
    t.start = 23 * 60 + 58;
    t.end = 23 * 60 + 59;
    t.dose = 100;
    Put(1, t);
    ASSERT_EQ(timer->Simulate(1, 13, &chart, 3, 0x20, 10), kSimDone);
    EXPECT_EQ(chart.Stats[2].Value, QStringLiteral("00:01"));
    EXPECT_NEAR(view->ForecastBlock->Value(kModeFormat, 1, 7, text), 1.0 / 60, 1e-9)
        << "written, not refused as 24:01";
}

TEST_F(ForecastTest, EditorStatisticsOfTheSelectedZone)
{
    Make();
    Put(1, Task{});
    Task other;
    other.zone = 2;
    Put(2, other);
    SimulationChart chart;
    // Selects task 1 and row 7: the task decides which zone is charted, the row which setting
    // becomes the value of each cycle. EC is stored times ten, so 20 is charted as 2.0.
    ASSERT_EQ(timer->Simulate(1, 7, &chart, 3, 0x20, 10), kSimDone);
    for (const SimCycle& c : chart.Cycles)
        EXPECT_EQ(c.Zone, 1) << "only the selected task's zone is charted";
    ASSERT_EQ(chart.Cycles.size(), 3u);
    EXPECT_DOUBLE_EQ(chart.Cycles[0].Value, 2.0) << "row 7 of the task";
    ASSERT_EQ(chart.Stats.size(), 6u);
    EXPECT_EQ(chart.Stats[0].Caption, QStringLiteral("Номера заданий"));
    EXPECT_EQ(chart.Stats[0].Value, QStringLiteral("1"));
    EXPECT_EQ(chart.Stats[1].Value, QStringLiteral("08:00"));
    EXPECT_EQ(chart.Stats[2].Value, QStringLiteral("10:03"));
    EXPECT_EQ(chart.Stats[3].Caption, QStringLiteral("Объем на растение"));
    EXPECT_TRUE(chart.Stats[4].Value.endsWith(QStringLiteral(" mSm")));
    // The task list and the volume in the zone's colour, the rest in the grid's.
    const int32_t colors[] = {RampColor(1, 0), kKeepColor, kKeepColor, RampColor(1, 0),
                              kKeepColor, kKeepColor};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(chart.Stats[i].Color, colors[i]) << "row " << i + 1;
    EXPECT_EQ(chart.ZoneName, QStringLiteral("1"));
    EXPECT_TRUE(Ctx().LastMessage.startsWith(QStringLiteral("1 Держать ЕС раствора")))
        << Ctx().LastMessage.toStdString();
    // Through CellSelected: the chart travels in the context.
    CellSelectContext ctx;
    ctx.Chart = &chart;
    // The tag tells CellSelected that the context carries a simulation chart.
    ctx.Value = kSimulationChartTag;
    // Emptied first, so that the cycles checked below can come only from the CellSelected call.
    chart.Cycles.clear();
    // With 2 as the third argument the chart follows zone 2, although the selected column is still
    // task 1.
    EXPECT_EQ(timer->CellSelected(1, 7, 2, MixerDateCode(EncodeDate(2026, 3, 10)), ctx), kSimDone);
    ASSERT_FALSE(chart.Cycles.empty());
    EXPECT_EQ(chart.Cycles[0].Zone, 2);
}

// Forecast column 20 is the sum, so a zone numbered 20 has a slot but no column; the run still
// succeeds and columns 1 to 19 stay without tasks.
TEST_F(ForecastTest, ZonesFrom20AreSimulatedButNotWritten)
{
    Make();
    Task t;
    t.zone = 20;
    Put(1, t);
    ASSERT_EQ(Run(), kSimDone);
    EXPECT_EQ(timer->Slots[20].Cycles, 3);
    for (int z = 1; z <= 19; ++z)
        EXPECT_EQ(Cell(z, 8), QStringLiteral("no"));
}

TEST_F(ForecastTest, DrainMixerTakesTheControlTime)
{
    Make(5, 23);
    Task t;
    Put(1, t);
    EXPECT_EQ(Run(), kSimNoTask) << "a drain task without a control time is skipped";
    t.control = 4;
    Put(1, t);
    ASSERT_EQ(Run(), kSimDone);
    // The control time replaces the length worked out from the dose: 4 minutes on the zone's
    // single valve is 240 seconds for each of the three cycles.
    EXPECT_EQ(timer->Slots[1].TotalSeconds, 3 * 240);
}

TEST_F(ForecastTest, Mixer852ReadsDayFirstDatesAndLowFirstWords)
{
    Make(5, 25, true);
    Task t;
    // The dates are chosen to fail if misread: taken month first, 5 and 3 would mean 3 May, and 10
    // March would lie outside the range.
    t.fromDay = 5;
    t.fromMonth = 3;
    t.toDay = 20;
    t.toMonth = 3;
    Put(7, t);
    ASSERT_EQ(Run(), kSimDone);
    EXPECT_EQ(timer->Slots[1].Cycles, 3);
    // Run order follows the record's own position: record 7 is at index 6, and it was the first to
    // start.
    EXPECT_EQ(timer->RunOrder[6], 1);
}

TEST_F(ForecastTest, CellSelectedDecodesTheDateCode)
{
    Make();
    Task t;
    t.weekdays = 0x01; // Sunday only forbidden
    Put(1, t);
    CellSelectContext ctx;
    const TDateTime sunday = EncodeDate(2026, 3, 15);
    // The code is month * 10000 + weekday * 100 + day with Sunday as 7: 3, 07, 15 gives 30715.
    // Monday 9 March gives 30109.
    EXPECT_EQ(MixerDateCode(sunday), 30715);
    EXPECT_EQ(timer->CellSelected(0, 0, 0, MixerDateCode(sunday), ctx), kSimNoTask);
    EXPECT_EQ(MixerDateCode(EncodeDate(2026, 3, 9)), 30109);
    EXPECT_EQ(timer->CellSelected(0, 0, 0, MixerDateCode(EncodeDate(2026, 3, 9)), ctx), kSimDone);
}

TEST_F(ForecastTest, TaskTableCells)
{
    Make();
    Put(1, Task{});
    Task off;
    off.zone = 0;
    Put(2, off);
    Task unplanned;
    unplanned.zone = 9;
    unplanned.weekdays = 0x40 | 0x01;
    Put(3, unplanned);
    // Without a pump flow the microdose cell shows a text in place of a time.
    view->MicrodosePumpFlow = 0;
    ASSERT_EQ(Run(), kSimDone);
    QString text;
    timer->Value(kModeFormat, 1, 3, text);
    EXPECT_EQ(text, QStringLiteral("1"));
    timer->Value(kModeFormat, 1, 14, text);
    EXPECT_EQ(text, QStringLiteral("3:15"));
    timer->Value(kModeFormat, 1, 2, text);
    EXPECT_EQ(text, QStringLiteral("томаты"));
    timer->Value(kModeFormat, 1, 60, text);
    EXPECT_EQ(text, QStringLiteral("No furniture"));
    view->MicrodosePumpFlow = 10;
    // Byte 31 belongs to record 1 and is not written by Put. The value 5 at a flow of 10 reads as
    // 30 s, which fits 5/10 of a minute.
    timer->Image()[31] = 5;
    timer->Value(kModeFormat, 1, 60, text);
    EXPECT_EQ(text, QStringLiteral("30 s"));
    timer->Value(kModeFormat, 3, 3, text);
    EXPECT_EQ(text, QStringLiteral("Нет в плане"));
    timer->Value(kModeFormat, 2, 4, text);
    EXPECT_TRUE(text.isEmpty()) << "a task without a zone shows only its zone";
    timer->Value(kModeFormat, 3, 63, text);
    EXPECT_EQ(text, QStringLiteral("пн,вс"));
    timer->Value(kModeFormat, 1, 63, text);
    EXPECT_EQ(text, QStringLiteral("нет запрета"));
    QString days = QStringLiteral("вт,сб");
    // Parsing goes the other way, from day names to mask bits: Tuesday 0x20 and Saturday 0x02. No
    // simulation follows, so the table still shows task 1 as active from the last run, even though
    // Tuesday is now forbidden.
    timer->Value(kModeParse, 1, 63, days);
    EXPECT_EQ(timer->TaskByte(1, 16), 0x20 | 0x02);
    timer->Value(kModeFormat, 3, 0, text);
    EXPECT_EQ(text, QStringLiteral("Задание полива 3-не активно"));
    timer->Value(kModeFormat, 1, 0, text);
    EXPECT_EQ(text, QStringLiteral("Задание полива 1"));
    EXPECT_EQ(Cells().CellColor, kKeepColor);
    timer->Value(kModeFormat, 1, 4, text);
    EXPECT_EQ(Cells().CellColor, RampColor(1, 4));
    timer->Value(kModeFormat, 3, 4, text);
    EXPECT_EQ(Cells().CellColor, 0xC0C0C0);
}

} // namespace
} // namespace vz::mixertest

#include "platform/chart/chart_model.h"
#include "platform/grid/grid_model.h"
#include "vizirad/main/set_grid.h"

namespace vz::mixertest {
namespace {

// The day simulation as the block table editor's forecast panel shows it.
TEST(MixerForecastPanel, RunsBecomeZoneBarsAStepLineAndColouredStatistics)
{
    ChartModel chart;
    chart.AddSeries(SeriesKind::Gantt);
    chart.AddSeries(SeriesKind::Line);
    chart.AddSeries(SeriesKind::Line);
    chart.SetTag(1);
    GridModel stats;
    ForecastPanel panel;
    panel.ChartTime = &chart;
    panel.StatGrid = &stats;

    mixer::SimulationChart sim;
    // Each cycle lists the task counted from 0, the zone, the start and end as fractions of a day,
    // and the value for the line.
    sim.Cycles = {{0, 3, 0.25, 0.26, 1.5}, {0, 3, 0.30, 0.31, 1.5}, {2, 5, 0.5, 0.52, 2.5}};
    sim.Stats = {{"Номера заданий", "1,3", RampColor(3, 0)}, {"Начало полива", "06:00"}};
    sim.ZoneName = "Зона 3";
    // A colour from an earlier drawing must not survive on a row whose statistic has none of its
    // own.
    stats.SetRowColor(2, 0x123456); // left over from an earlier chart
    const TDateTime day = EncodeDate(2026, 6, 1);
    mixer::DrawSimulation(sim, panel, day);

    // The reference is read again after later draws, which therefore have to refill the series and
    // not replace it.
    ChartSeries& bars = *chart.SeriesAt(0);
    ASSERT_EQ(bars.Count(), 3);
    // Chart times are absolute: the day's date plus the fraction, so 0.5 is noon of that day.
    EXPECT_DOUBLE_EQ(bars.Start(2), day + 0.5);
    EXPECT_DOUBLE_EQ(bars.End(2), day + 0.52);
    EXPECT_DOUBLE_EQ(bars.Y(0), 3) << "the bar stands on the row of its zone";
    EXPECT_DOUBLE_EQ(bars.Y(2), 5);
    EXPECT_EQ(bars.Label(0), "Зона 3 ");
    EXPECT_EQ(bars.Label(2), "Зона 5 ");
    EXPECT_EQ(bars.PointColor(0), RampColor(3, 0));
    EXPECT_EQ(bars.PointColor(2), RampColor(5, 0));

    // Two runs at 1.5 make one level; the run at 2.5 steps up at its start.
    const std::vector<std::pair<double, double>> steps = {
        {0.25, 1.5}, {0.5, 1.5}, {0.5, 2.5}, {0.52, 2.5}};
    ChartSeries& line = *chart.SeriesAt(1);
    ASSERT_EQ(line.Count(), int(steps.size()));
    for (int i = 0; i < line.Count(); ++i) {
        EXPECT_DOUBLE_EQ(line.X(i), day + steps[size_t(i)].first) << i;
        EXPECT_DOUBLE_EQ(line.Y(i), steps[size_t(i)].second) << i;
    }
    EXPECT_EQ(chart.SeriesAt(2)->Count(), 0);

    EXPECT_EQ(stats.Text(2, 1), "1,3");
    EXPECT_EQ(stats.Row(1).color, RampColor(3, 0));
    EXPECT_EQ(stats.Row(2).color, kGridKeepColor) << "a plain row takes the grid's colour";
    EXPECT_TRUE(panel.StatGridShown);
    EXPECT_EQ(panel.ZName, "Зона 3");

    // The line goes to the series the chart's Tag names.
    chart.SetTag(2);
    mixer::DrawSimulation(sim, panel, day);
    EXPECT_EQ(chart.SeriesAt(2)->Count(), int(steps.size()));

    // A day without runs empties the panel.
    mixer::DrawSimulation({}, panel, day);
    EXPECT_EQ(bars.Count(), 0);
    EXPECT_EQ(chart.SeriesAt(2)->Count(), 0);
    EXPECT_FALSE(panel.StatGridShown);
}

// Checks one step at a time: the line is preset to the points in before, a single run is added,
// and the whole line is compared. The third case needs two points at x = 0.5, which make the jump
// from 4 to 7 vertical.
TEST(MixerForecastPanel, StepLineRule)
{
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> before;
        double start, end, v;
        std::vector<std::pair<double, double>> after;
    };
    const Case cases[] = {
        {"first run", {}, 0.2, 0.3, 4, {{0.2, 4}, {0.3, 4}}},
        {"same value: the level stretches to the run's end",
         {{0.2, 4}, {0.3, 4}}, 0.5, 0.6, 4, {{0.2, 4}, {0.6, 4}}},
        {"other value: the level holds to the start, then steps",
         {{0.2, 4}, {0.3, 4}}, 0.5, 0.6, 7, {{0.2, 4}, {0.5, 4}, {0.5, 7}, {0.6, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartModel chart;
        ChartSeries& line = chart.AddSeries(SeriesKind::Line);
        for (const auto& [x, y] : c.before)
            line.AddXY(x, y);
        mixer::AddSimStep(line, c.start, c.end, c.v);
        ASSERT_EQ(line.Count(), int(c.after.size()));
        for (int i = 0; i < line.Count(); ++i) {
            EXPECT_DOUBLE_EQ(line.X(i), c.after[size_t(i)].first) << i;
            EXPECT_DOUBLE_EQ(line.Y(i), c.after[size_t(i)].second) << i;
        }
    }
}

// Seconds are cut, never rounded up, yet a value just under a full minute through floating-point
// error must still read as that minute. Whole days are dropped too: 86400 + 135 seconds is
// 24:02:15 and reads 00:02.
TEST(MixerForecastPanel, ClockTextCutsTheSeconds)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {8 * 3600, "08:00"},
        {10 * 3600 + 195, "10:03"},
        {10 * 3600 + 225, "10:03"},        // 10:03:45 is not 10:04
        {3600 - 1e-7, "01:00"},            // a hair below the hour is the hour
        {86400 + 135, "00:02"},            // past midnight: the next day's time
    };
    for (const auto& c : cases)
        EXPECT_EQ(mixer::SimClockText(c.seconds / 86400), QString::fromUtf8(c.text)) << c.seconds;
}

} // namespace
} // namespace vz::mixertest
