// The mixers' views in the running program: the 618 state block's
// proportions row as the editor shows it, the 852 mixer's calculated
// proportions in their label, the older mixer's programme chart,
// and the irrigation mixer's day simulation in the editor with the
// forecast chart's looks and a statistics grid the operator can read.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/chartcolours/chart_colours.h"
#include "vizirad/core/block.h"
#include "vizirad/main/set_grid.h"
#include "platform/speech/speech.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/mixer_views.h"
#include "platform/chart/chart_model.h"
#include "platform/chart/chart_view.h"
#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/text/datetime.h"

#include <QChartView>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTabBar>
#include <QTimer>

namespace vz {
namespace {

class ProgramMixer : public testsupport::ProgramRun {
protected:
    // Serves controller `c` a state image of `size` bytes with the four
    // proportions channels 10, 20, 30 and 40 from byte `at`.
    static void ServeProportions(ctlsim::Controller& c, size_t size, size_t at)
    {
        std::vector<uint8_t> state(size, 0);
        for (size_t i = 0; i < 4; ++i)
            state[at + i] = uint8_t(10 * (i + 1));
        c.setBlock(0, state);
    }
};

// A listed mixer is polled 5 s after the start, then every period its
// settings keep (7 s here, where the mixer's own default is 30 s).
TEST_F(ProgramMixer, AListedMixerIsPolledSoonAndKeepsItsSavedPeriod)
{
    ctlsim::Controller* c = AddController(22, 1, "Mix", [](TFPicCtr& v) {
        testsupport::SetUpIrrigation714(v);
        v.PollPeriod = 7;
    });
    ASSERT_TRUE(c);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->PollPeriod, 7);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, 20000))
        << "no poll in 20 s";
    EXPECT_EQ(view->ValueTimer->interval(), 7000);
}

TEST_F(ProgramMixer, ProportionsOf618WithModelBit3AreShortenedInNameAndValue)
{
    // Type 45: two solutions; Model bit 7 the 618 generation, bit 3 the
    // proportions at bytes 108..111.
    ctlsim::Controller* c = AddController(45, 1, "Mix", [](TFPicCtr& v) {
        TControllerId id = v.Id;
        id.Model = 0x88;
        id.Id1 = 12;
        id.Id2 = 8;
        id.Id3 = 10;
        v.Setup(id);
    });
    ASSERT_TRUE(c);
    ServeProportions(*c, 200, 108);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->Id.Model, 0x88);
    TBlock& block = *view->Blocks[0];
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return block.IsValid() && block.Image()[108] == 10; }, testsupport::CaseLeftMs()));

    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(&block));
    GridModel& grid = editor.Grid();
    EXPECT_EQ(grid.Text(1, 22), QStringLiteral("Пропорции _А:_В"));
    EXPECT_EQ(grid.Text(2, 22), QStringLiteral("10:20"));
}

// The 852 mixer's calculated proportions (state row 28, four channels at
// bytes 37..40) in their label beside the caption, both cut to the stock
// channels the mixer's dosing taps give; a tap count the identity leaves at
// 0 shows all four until the configuration read says there is none.
TEST_F(ProgramMixer, Mixer852ShowsItsCalculatedProportions)
{
    const struct {
        uint8_t taps; // Id1: dosing taps with the pH tap
        const char* shown;
        const char* caption;
    } cases[] = {{0, "10:20:30:40", "Рассчитаны Пропорции А:В:C:D"},
                 {3, "10:20", "Рассчитаны Пропорции А:В"},
                 {5, "10:20:30:40", "Рассчитаны Пропорции А:В:C:D"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.taps));
        ctlsim::Controller* c = AddController(25, 1, "Mix852", [&k](TFPicCtr& v) {
            TControllerId id = v.Id;
            id.Id1 = k.taps;
            id.Id2 = 4;
            id.Id3 = 2;
            id.Model = 5;
            v.Setup(id);
            v.PollPeriod = 1;
        });
        ASSERT_TRUE(c);
        ServeProportions(*c, ctlsim::kDefaultBlockSize, 37);
        Start();
        TFPicCtr* view = View(0);
        ASSERT_TRUE(view);
        TBlock& block = *view->Blocks[0];
        auto* value = view->findChild<QLabel*>(QStringLiteral("lParam28"));
        ASSERT_TRUE(value);
        auto* caption = value->parentWidget()->findChild<QLabel*>(QStringLiteral("caplParam28"));
        ASSERT_TRUE(caption);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return block.IsValid() && value->text() == k.shown; },
                                           testsupport::CaseLeftMs()))
            << value->text().toStdString();
        EXPECT_FALSE(value->isHidden());
        // Its caption names the channels shown, and the value fits its place.
        EXPECT_EQ(caption->toolTip(), QString::fromUtf8(k.caption));
        EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()), value->contentsRect().width());
        // The editor's caption column says the same.
        ASSERT_TRUE(program->Editor().ShowBlock(&block));
        EXPECT_EQ(program->Editor().Grid().Text(1, 29), QString::fromUtf8(k.caption));
        if (k.taps == 0) {
            // The operator reads the configuration: no tap (its byte 14 is
            // 0), so no channel is left to show.
            TBlock* config = view->ConfigBlock;
            ASSERT_TRUE(config);
            c->setBlock(config->Index, std::vector<uint8_t>(config->DataSize, 0));
            ASSERT_TRUE(program->Editor().ShowBlock(config));
            QAction* read = EditorAction(QStringLiteral("Чтение из контроллера"));
            ASSERT_TRUE(read);
            read->trigger();
            ASSERT_TRUE(testsupport::WaitUntil([&] { return config->IsValid(); }, testsupport::CaseLeftMs()));
            EXPECT_TRUE(testsupport::WaitUntil([&] { return value->text().isEmpty(); }, 20000))
                << value->text().toStdString();
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] { return caption->toolTip() == QStringLiteral("Рассчитаны Пропорции"); }, 20000))
                << caption->toolTip().toStdString();
        }
        program.reset();
        listed.clear();
    }
}

// The captions of the 714 mixer's proportions rows lose the letters of the
// channels it has no tap for, two characters each; a caption that ends in
// words (the task rows that set proportions in sun, light, humidity and
// heat) stays whole.
TEST_F(ProgramMixer, ProportionsCaptionsLoseOnlyTheirChannelLetters)
{
    ctlsim::Controller* c = AddController(22, 1, "Mix", testsupport::SetUpIrrigation714);
    ASSERT_TRUE(c);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->Id.Id1, 2); // the pH tap and one stock tap: channel A
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(view->Blocks[0]));
    EXPECT_EQ(editor.Grid().Text(1, 29), QStringLiteral("Рассчитаны Пропорции А"));
    auto* caption = view->findChild<QLabel*>(QStringLiteral("caplParam28"));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->toolTip(), QStringLiteral("Рассчитаны Пропорции А"));

    TBlock* tasks = view->Blocks[3];
    ASSERT_TRUE(tasks);
    ASSERT_TRUE(editor.ShowBlock(tasks));
    int letters = 0;
    int words = 0;
    for (int p = 1; p <= tasks->ParamCount; ++p) {
        const TParamDef* def = tasks->ParamDef(p);
        if (!def || def->Format != 5)
            continue;
        QString expected = def->Name;
        if (expected.endsWith(QStringLiteral(" А:В:C:D"))) {
            expected.chop(6);
            ++letters;
        } else {
            ++words;
        }
        EXPECT_EQ(editor.Grid().Text(1, p + 1), expected) << "task row " << p;
    }
    EXPECT_GE(letters, 1);
    EXPECT_GE(words, 4);
}

TEST_F(ProgramMixer, ProgrammeCellChartsTheDaysRunsInTheEditor)
{
    ctlsim::Controller* c = AddController(45, 1, "Mix", [](TFPicCtr& v) {
        TControllerId id = v.Id;
        id.Id1 = 2;
        id.Id2 = 8;
        id.Id3 = 10;
        v.Setup(id);
    });
    ASSERT_TRUE(c);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_GT(view->BlockCount, 3);
    TBlock& prog = *view->Blocks[3];
    // Programme 1: start 6:00, period 2 h, three runs set, one done, valve
    // times 10 and 15 minutes. The operator reads the block and clicks a
    // programme cell.
    std::vector<uint8_t> image(prog.DataSize, 0);
    image[4] = 360 >> 8;
    image[5] = 360 & 0xFF;
    image[8] = 0;
    image[9] = 120;
    image[6] = 3;
    image[7] = 1;
    image[19] = 10;
    image[22] = 15;
    c->setBlock(3, image);
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(&prog));
    editor.ReadFromPort();
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return prog.IsValid() && prog.Image()[19] == 10; }, testsupport::CaseLeftMs()))
        << "the programme block was never read";
    editor.Grid().SetCurrent(2, 2);
    editor.CellClick(2, 2);
    ChartModel* chart = editor.Forecast().ChartTime;
    ASSERT_TRUE(chart);
    ChartSeries* gantt = chart->SeriesAt(0);
    ASSERT_TRUE(gantt);
    ASSERT_EQ(gantt->Count(), 2) << "the programme cell drew no runs";
    EXPECT_NEAR((gantt->Start(0) - DateOf(gantt->Start(0))) * 1440, 480, 1e-3);
    EXPECT_NEAR((gantt->Start(1) - DateOf(gantt->Start(1))) * 1440, 600, 1e-3);
}

// Irrigation mixer 714 (type 22, Table A tasks of 92 bytes, plan records of
// 5 bytes, words high byte first).
struct IrrigationTask {
    int zone = 1;
    int start = 8 * 60; // minutes after midnight
    int end = 10 * 60;
    int repeat = 60;
    int pause = 30;
    int dose = 110; // 110 x 39 / dripper 20: 214 s a run
    int ec = 20;    // EC x 10, task row 7
};

void PutTask(std::vector<uint8_t>& image, int task, const IrrigationTask& t)
{
    const size_t b = size_t(task - 1) * 92;
    auto word = [&](size_t at, int v) {
        image[b + at] = uint8_t(v >> 8);
        image[b + at + 1] = uint8_t(v & 0xFF);
    };
    image[b + 0] = 1; // from 1 January
    image[b + 1] = 1;
    image[b + 2] = 12; // to 31 December
    image[b + 3] = 31;
    word(4, t.start);
    word(6, t.end);
    word(8, t.repeat);
    word(12, t.pause);
    for (size_t k = 0; k < 4; ++k)
        image[b + 18 + k] = 25;
    image[b + 22] = uint8_t(t.ec);
    image[b + 23] = 58;
    image[b + 25] = uint8_t(t.zone);
    word(28, t.dose);
}

double TimeOfDaySeconds(double x) { return (x - DateOf(x)) * 86400; }

// Moves the mouse over a chart view, as the operator does.
void MoveMouseOver(ChartView& view, QPointF at)
{
    QWidget* target = view.findChild<QChartView*>()->viewport();
    QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

// The irrigation mixer's task table in the editor, with a task's EC cell
// clicked: the forecast panel charts the zone's day.
class ProgramIrrigation : public testsupport::ProgramRun {
protected:
    TBlock* timer = nullptr;

    // Valves 1..valves water zones 1..valves, 1000 plants each; `tasks` is
    // the task block. The operator opens "Задания на сутки", reads the plan
    // and the tasks from the controller, checks "По зонам" and clicks task
    // 3's EC row (row 7 of the task).
    void OpenTaskChart(int valves, const std::vector<uint8_t>& tasks)
    {
        ctlsim::Controller* c = AddController(22, 1, "Irr", testsupport::SetUpIrrigation714);
        ASSERT_TRUE(c);
        std::vector<uint8_t> plan(240, 0);
        for (int v = 1; v <= valves; ++v) {
            const size_t b = size_t(v - 1) * 5;
            plan[b] = uint8_t(v);
            plan[b + 2] = 1000 >> 8;
            plan[b + 3] = 1000 & 0xFF;
            plan[b + 4] = 20;
        }
        c->setBlock(4, plan);
        c->setBlock(3, tasks);
        Start();
        TFPicCtr* view = View(0);
        ASSERT_TRUE(view);
        ASSERT_GT(view->BlockCount, 4);
        timer = &*view->Blocks[3];
        TBlock& planBlock = *view->Blocks[4];
        QAction* tasksItem = Main().findChild<QAction*>(QStringLiteral("aBlTimer"));
        ASSERT_TRUE(tasksItem);
        tasksItem->trigger();
        TFSetGrid& editor = program->Editor();
        auto* blocks = editor.findChild<QTabBar*>(QStringLiteral("BlockList"));
        ASSERT_TRUE(blocks);
        QAction* read = EditorAction(QStringLiteral("Чтение из контроллера"));
        ASSERT_TRUE(read);
        blocks->setCurrentIndex(4);
        ASSERT_EQ(editor.ShownBlock(), &planBlock);
        read->trigger();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return planBlock.IsValid() && planBlock.Image()[4] == 20; },
                                           testsupport::CaseLeftMs()))
            << "the plan was never read";
        blocks->setCurrentIndex(3);
        ASSERT_EQ(editor.ShownBlock(), timer);
        read->trigger();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return timer->IsValid() && timer->Image()[2 * 92 + 25] == 1; },
                                           testsupport::CaseLeftMs()))
            << "the tasks were never read";
        auto* byZones = editor.findChild<QCheckBox*>(QStringLiteral("ZonesCB"));
        ASSERT_TRUE(byZones);
        byZones->setChecked(true);
        editor.Grid().SetCurrent(4, 8);
        editor.CellClick(4, 8);
        ASSERT_FALSE(editor.PanelChart().isHidden());
        // Let the window lay the panel out.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Zone 1's plan and only task 3 (zone 1 from 08:00 at EC 2.0).
    void OpenOneTaskChart()
    {
        std::vector<uint8_t> tasks(30 * 92, 0);
        PutTask(tasks, 3, {});
        OpenTaskChart(1, tasks);
    }
};

TEST_F(ProgramIrrigation, TaskCellChartsTheZonesDayInTheEditor)
{
    // The plan: valve 1 waters zone 1, valve 2 zone 2, 1000 plants each.
    // Task 1 waters zone 7, which is not in the plan, so it never starts;
    // task 2 zone 2 from 12:00; tasks 3 and 4 zone 1 from 08:00 at EC 2.0
    // and from 10:30 at EC 2.5.
    std::vector<uint8_t> tasks(30 * 92, 0);
    PutTask(tasks, 1, {.zone = 7});
    PutTask(tasks, 2, {.zone = 2, .start = 12 * 60, .end = 13 * 60});
    PutTask(tasks, 3, {});
    PutTask(tasks, 4, {.start = 10 * 60 + 30, .end = 11 * 60 + 30, .ec = 25});
    ASSERT_NO_FATAL_FAILURE(OpenTaskChart(2, tasks));
    TFSetGrid& editor = program->Editor();
    TBlock& timer = *this->timer;

    ChartModel& chart = *editor.Forecast().ChartTime;
    // Zone 1's four runs, one bar each on the zone's row in its colour.
    ChartSeries& bars = *chart.SeriesAt(0);
    const double starts[] = {8 * 3600, 9 * 3600, 10 * 3600, 11 * 3600};
    ASSERT_EQ(bars.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(TimeOfDaySeconds(bars.Start(i)), starts[i], 1e-3);
        EXPECT_NEAR(TimeOfDaySeconds(bars.End(i)), starts[i] + 214, 1e-3);
        EXPECT_EQ(bars.Y(i), 1);
        EXPECT_EQ(bars.Label(i), QStringLiteral("Зона 1 "));
        EXPECT_EQ(bars.DrawColor(i), RampColor(1, 0));
    }
    // The EC row as a step line: 2.0 from the first run to the fourth, which
    // steps to 2.5.
    ASSERT_EQ(chart.Tag(), 1);
    ChartSeries& line = *chart.SeriesAt(1);
    const std::pair<double, double> steps[] = {
        {8 * 3600, 2.0}, {11 * 3600, 2.0}, {11 * 3600, 2.5}, {11 * 3600 + 214, 2.5}};
    ASSERT_EQ(line.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(TimeOfDaySeconds(line.X(i)), steps[i].first, 1e-3) << i;
        EXPECT_DOUBLE_EQ(line.Y(i), steps[i].second) << i;
    }

    // The statistics: task list and volume in the zone's colour; start and
    // end as the forecast has them (11:03:34 is 11:03 in both).
    GridView& statView = editor.StatGrid();
    EXPECT_FALSE(statView.isHidden());
    const GridModel& stats = statView.Grid();
    ASSERT_EQ(stats.RowCount(), 6);
    EXPECT_EQ(stats.Text(1, 1), QStringLiteral("Номера заданий"));
    EXPECT_EQ(stats.Text(2, 1), QStringLiteral("3,4"));
    EXPECT_EQ(stats.Text(2, 2), QStringLiteral("08:00"));
    EXPECT_EQ(stats.Text(2, 3), QStringLiteral("11:03"));
    const int32_t zoneColor = RampColor(1, 0);
    const int32_t rowColors[] = {zoneColor, kGridKeepColor, kGridKeepColor, zoneColor,
                                 kGridKeepColor, kGridKeepColor};
    for (int r = 1; r <= 6; ++r)
        EXPECT_EQ(stats.Row(r).color, rowColors[r - 1]) << "row " << r;
    auto* view714 = dynamic_cast<TFMixerBase*>(View(0));
    ASSERT_TRUE(view714);
    ASSERT_TRUE(view714->ForecastBlock);
    QString start;
    QString end;
    view714->ForecastBlock->Value(kModeFormat, 1, 6, start);
    view714->ForecastBlock->Value(kModeFormat, 1, 7, end);
    EXPECT_EQ(start, stats.Text(2, 2));
    EXPECT_EQ(end, stats.Text(2, 3));

    // Task 1 never started: its heading says so until the tasks are sorted.
    GridModel& grid = editor.Grid();
    EXPECT_EQ(grid.Text(2, 1), QStringLiteral("Задание полива 1-не активно"));
    auto* sort = editor.findChild<QPushButton*>(QStringLiteral("bbSort"));
    ASSERT_TRUE(sort);
    sort->click();
    // By first start: zone 1 at 08:00, zone 1 at 10:30, zone 2, then zone 7.
    const int zones[] = {1, 1, 2, 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(timer.Image()[size_t(i) * 92 + 25], zones[i]) << "task " << i + 1;
    EXPECT_EQ(grid.Text(2, 1), QStringLiteral("Задание полива 1"));
    EXPECT_EQ(grid.Text(4, 1), QStringLiteral("Задание полива 3"));
    EXPECT_EQ(grid.Text(5, 1), QStringLiteral("Задание полива 4-не активно"));
}

TEST_F(ProgramIrrigation, ForecastChartHasItsDesignAndTheScreenIniColours)
{
    // The chart's colour section, written before the program starts: the
    // gradient's start and the bottom axis' labels and line change, the rest
    // keeps the design.
    {
        IniFile ini(ScreenIniPath());
        ini.WriteInteger(QStringLiteral("0-ChartTime"), QStringLiteral("StartColor"), 128);
        ini.WriteInteger(QStringLiteral("0-ChartTime"), QStringLiteral("BottomAxis"), bgr::Aqua);
        ini.WriteInteger(QStringLiteral("0-ChartTime"), QStringLiteral("BottomAxisColor"), bgr::Red);
        ASSERT_TRUE(ini.Save());
    }
    ASSERT_NO_FATAL_FAILURE(OpenOneTaskChart());
    TFSetGrid& editor = program->Editor();
    ChartModel& chart = *editor.Forecast().ChartTime;
    ASSERT_EQ(&chart, &editor.ChartTime());

    const ChartLook& look = chart.Look();
    EXPECT_FALSE(look.view3D);
    EXPECT_TRUE(look.title.isEmpty());
    EXPECT_EQ(look.color, bgr::Navy);
    EXPECT_TRUE(look.gradient.visible);
    EXPECT_EQ(look.gradient.direction, ChartGradient::Direction::BottomTop);
    EXPECT_EQ(look.gradient.startColor, 128);      // from "Screen.ini"
    EXPECT_EQ(look.gradient.endColor, 10485760);   // not in the section: the design's
    EXPECT_TRUE(look.legend.visible);
    EXPECT_EQ(look.legend.position, LegendPosition::Top);
    EXPECT_EQ(look.legend.style, LegendStyle::Series);
    EXPECT_EQ(look.legend.color, bgr::Blue);
    EXPECT_EQ(look.legend.fontColor, bgr::White);

    const AxisSettings& bottom = chart.Axis(AxisId::Bottom);
    EXPECT_TRUE(bottom.dateTime);
    EXPECT_EQ(bottom.labelFormat, QStringLiteral("hh.nn"));
    EXPECT_DOUBLE_EQ(bottom.increment, 1.0 / 1440);
    EXPECT_EQ(bottom.labelColor, bgr::Aqua); // from "Screen.ini", ticks with it
    EXPECT_EQ(bottom.tickColor, bgr::Aqua);
    EXPECT_EQ(bottom.lineColor, bgr::Red);
    const AxisSettings& left = chart.Axis(AxisId::Left);
    EXPECT_EQ(left.labelColor, bgr::White);
    EXPECT_EQ(left.lineColor, 0); // a line colour the section lacks is 0
    EXPECT_DOUBLE_EQ(left.startPercent, 2);
    EXPECT_DOUBLE_EQ(left.endPercent, 97);
    const AxisSettings& right = chart.Axis(AxisId::Right);
    EXPECT_EQ(right.labelColor, bgr::Lime);
    EXPECT_EQ(right.lineColor, bgr::Lime);
    EXPECT_TRUE(right.automaticMinimum && right.automaticMaximum);
    EXPECT_DOUBLE_EQ(right.increment, 5);
    EXPECT_DOUBLE_EQ(right.startPercent, 5);
    EXPECT_DOUBLE_EQ(right.endPercent, 93);
    EXPECT_EQ(right.gridColor, 4227072);

    // The series as the blocks expect them: the runs, then the current
    // curve in "Grid.ini"'s colour on the right axis.
    EXPECT_FALSE(chart.SeriesAt(0)->Look().showInLegend);
    EXPECT_EQ(chart.SeriesAt(1)->Axis(), VertAxis::Right);
    EXPECT_EQ(chart.SeriesAt(1)->Color(), 255);
    EXPECT_EQ(chart.SeriesAt(1)->PenWidth(), 2);

    // On the screen the times read "hh.nn".
    auto* view = editor.findChild<ChartView*>(QStringLiteral("ChartTime"));
    ASSERT_TRUE(view);
    view->Sync();
    const auto& ticks = view->Ticks(AxisId::Bottom);
    ASSERT_FALSE(ticks.empty());
    const QRegularExpression hhnn(QStringLiteral("^\\d\\d\\.\\d\\d$"));
    for (const AxisTick& t : ticks) {
        EXPECT_TRUE(hhnn.match(t.label).hasMatch()) << t.label.toStdString();
        EXPECT_EQ(t.label, FormatDateTime(u"hh.nn", t.value));
    }

    // The mouse over the chart: the marks of the curve inside the plot,
    // those of the runs too on the bottom edge, none outside.
    const QRectF plot = view->PlotArea();
    ASSERT_FALSE(plot.isEmpty());
    struct Move {
        QPointF at;
        bool curve, runs;
    } moves[] = {
        {plot.center(), true, false},
        {QPointF(plot.center().x(), plot.bottom() - 2), true, true},
        {QPointF(plot.right() + 20, plot.top() - 10), false, false},
    };
    for (const Move& m : moves) {
        MoveMouseOver(*view, m.at);
        EXPECT_EQ(chart.SeriesAt(1)->Look().marksVisible, m.curve) << m.at.x() << "," << m.at.y();
        EXPECT_EQ(chart.SeriesAt(0)->Look().marksVisible, m.runs) << m.at.x() << "," << m.at.y();
    }
}

TEST_F(ProgramIrrigation, StatisticsShowAllTheirRowsAtTheDefaultSize)
{
    ASSERT_NO_FATAL_FAILURE(OpenOneTaskChart());
    TFSetGrid& editor = program->Editor();
    GridView& stats = editor.StatGrid();
    ASSERT_FALSE(stats.isHidden());
    ASSERT_EQ(stats.Grid().RowCount(), 6);
    const QRect viewport = stats.viewport()->rect();
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 2; ++c) {
            const QRect cell = stats.CellRect(c, r);
            EXPECT_TRUE(viewport.contains(cell)) << "row " << r << " column " << c;
        }
    }
    // The whole side panel fits the forecast panel.
    auto* side = editor.findChild<QWidget*>(QStringLiteral("Panel2"));
    ASSERT_TRUE(side);
    EXPECT_TRUE(editor.PanelChart().rect().contains(side->geometry()));
    for (QWidget* w : side->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isVisible()) {
            EXPECT_TRUE(side->rect().contains(w->geometry())) << w->objectName().toStdString();
        }
    }
}


// The editor's red chart messages are spoken by the program's voice: an
// irrigation day with no task that runs.
class ProgramEditorVoice : public testsupport::ProgramRun {
protected:
    RecordingSpeechEngine engine;
};

TEST_F(ProgramEditorVoice, RedChartMessageIsSpoken)
{
    engine.voices = {QStringLiteral("Test voice")};
    program = std::make_unique<ViziradProgram>(nullptr, &engine);
    ASSERT_TRUE(AddController(22, 1, "Irr", testsupport::SetUpIrrigation714));
    // Synthesised speech on.
    Start([](IniFile& ini) { ini.WriteBool("Servis", "OnSAPIVoice", true); });
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_GT(view->BlockCount, 4);
    // The plan and the tasks as read: no task that runs.
    view->Blocks[3]->SetValid(true);
    view->Blocks[4]->SetValid(true);
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(view->Blocks[3]));
    // Whatever the start-up said is over.
    while (engine.speaking)
        engine.Finish();
    const qsizetype before = engine.said.size();
    editor.Grid().SetCurrent(4, 8);
    editor.CellClick(4, 8);
    ASSERT_TRUE(editor.ResLabel().isVisibleTo(&editor)) << "no red message";
    const QString red = editor.ResLabel().text();
    ASSERT_FALSE(red.trimmed().isEmpty());
    ASSERT_EQ(engine.said.size(), before + 1);
    EXPECT_EQ(engine.said.last(), red);
}

// After the first poll the rows the controller lacks are gone whole: no
// caption (nor unit) stands beside a value that the poll hid, before the
// second poll as after it.
TEST_F(ProgramMixer, TheFirstPollLeavesNoCaptionOfAnAbsentRow)
{
    struct Case {
        const char* name;
        uint8_t type;
        std::function<void(TFPicCtr&)> setup;
    };
    const Case cases[] = {
        {"mixer714", 22, testsupport::SetUpIrrigation714},
        {"mixer714 plain", 21, {}},
        {"mixer09", 40, {}},
        {"salat", 73, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ctlsim::Controller* c = AddController(k.type, 1, QString::fromLatin1(k.name), [&k](TFPicCtr& v) {
            if (k.setup)
                k.setup(v);
            v.PollPeriod = 60; // one poll in the test's time
        });
        ASSERT_TRUE(c);
        Start();
        TFPicCtr* view = View(0);
        ASSERT_TRUE(view);
        // Checked as soon as the first poll hid a value, or came in.
        const auto valueHidden = [&] {
            for (QLabel* label : view->findChildren<QLabel*>())
                if (label->isHidden() && TagOf(label) != 0
                    && label->parentWidget()->findChild<QLabel*>("cap" + label->objectName(),
                                                                 Qt::FindDirectChildrenOnly))
                    return true;
            return false;
        };
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return valueHidden() || view->Blocks[0]->IsValid(); }, 20000))
            << "no poll in 20 s";
        int hiddenRows = 0;
        for (QLabel* caption : view->findChildren<QLabel*>()) {
            const QString name = caption->objectName();
            for (const QString& prefix : {QStringLiteral("cap"), QStringLiteral("unit")}) {
                if (!name.startsWith(prefix))
                    continue;
                auto* value = caption->parentWidget()->findChild<QLabel*>(name.mid(prefix.size()),
                                                                          Qt::FindDirectChildrenOnly);
                if (!value || !value->isHidden())
                    continue;
                ++hiddenRows;
                EXPECT_TRUE(caption->isHidden())
                    << name.toStdString() << " \"" << caption->text().toStdString() << "\" beside a hidden value";
            }
        }
        RecordProperty(k.name, hiddenRows);
        program.reset();
        listed.clear();
    }
}

} // namespace
} // namespace vz
