// The demonstration's irrigation mixers as an operator sees them: the
// program polls the site's 714 and 852 mixers; each forecasts its zones'
// day from the tasks and plan the site serves, and its current irrigation
// archive, read raw from the controller's archive memory, shows the zones
// irrigated so far today. No measured value hides because of a neighbour's
// value at any moment of the site's waves.
#include "vizirad/app/demo_site.h"
#include "tools/ctlsim/families.h"
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/app/tests/view_render_check.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/views/plant/mixer_views.h"

#include "platform/grid/grid_model.h"
#include "platform/chart/chart_model.h"
#include "platform/grid/grid_view.h"
#include "vizirad/main/set_grid.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTime>

namespace vz {
namespace {

// The grid's row whose caption is `caption`, or 0.
int RowOf(const GridModel& grid, const QString& caption)
{
    for (int r = 1; r <= grid.RowCount(); ++r)
        if (grid.Text(1, r).trimmed() == caption)
            return r;
    return 0;
}

bool Shown(const QString& text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && t != QStringLiteral("no") && t != Msg(51) && t != Msg(220) && t != QStringLiteral("~");
}

double Number(const QString& text) { return text.section(u' ', 0, 0).replace(u',', u'.').toDouble(); }

class DemoMixers : public testsupport::ProgramRun {
protected:
    // The site with only its mixers listed, the program polling them.
    void StartMixers(DemoSite& site)
    {
        QString why;
        ASSERT_TRUE(site.Build(&why)) << why.toStdString();
        for (int i = 0; i < site.Count(); ++i)
            if (QString::fromLatin1(kViewFamilies[i].name).startsWith(QLatin1String("mixer"))
                && kViewFamilies[i].type != 40) {
                listed.push_back({site.File(i), site.Address(i)});
                nets.push_back(site.Net(i));
            }
        ASSERT_EQ(listed.size(), 2u);
        Start();
        ASSERT_EQ(Main().ViewCount(), 2);
    }
    // The operator brings the view forward to read its tables: a view out
    // of sight fills them only when it comes into sight.
    static void LookAt(TFPicCtr& view)
    {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return view.Blocks[0]->IsValid(); }, testsupport::CaseLeftMs()))
            << "never polled";
        WindowStack::Instance().Raise(&view);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return WindowStack::Instance().InSight(&view); }));
    }
    std::vector<uint8_t> nets;
};

TEST_F(DemoMixers, ForecastTheirZonesAndShowTodaysIrrigation)
{
    DemoSite site(sim);
    StartMixers(site);
    for (int i = 0; i < 2; ++i) {
        auto* mixer = dynamic_cast<TFMixerBase*>(View(i));
        ASSERT_TRUE(mixer);
        LookAt(*mixer);
        const std::string name = mixer->CtrName.toStdString();
        GridModel& forecast = *mixer->TotalModel;
        GridModel& hot = *mixer->HotArchiveModel;
        // Polled, forecast and read.
        const bool ready = testsupport::WaitUntil(
            [&] {
                const int plants = RowOf(forecast, QStringLiteral("Растений"));
                return mixer->TotalGrid->isVisible() && mixer->HotArchiveGrid->isVisible() && plants > 0
                       && Shown(forecast.Text(2, plants)) && mixer->HotArchiveBlock->IsValid();
            },
            testsupport::CaseLeftMs());
        ASSERT_TRUE(ready) << name << ": forecast \"" << forecast.Text(2, 2).toStdString() << "\", archive \""
                           << hot.Text(2, 2).toStdString() << "\"";

        // The four zones of the plan: plants, cycles, volume and the mean EC
        // and pH of their tasks; zone 5 has no task.
        const struct {
            double ec;
            double ph;
        } targets[] = {{2.4, 5.8}, {2.2, 5.9}, {2.6, 6.0}, {1.8, 5.8}};
        for (int z = 1; z <= 4; ++z) {
            SCOPED_TRACE(name + " zone " + std::to_string(z));
            for (const char* row : {"Растений", "Погода для прогноза", "Прогноз раствора на растение",
                                    "Прогноз объема раствора", "Прогноз времени полива", "Прогноз начала полива",
                                    "Прогноз окончания полива", "Прогноз циклов полива", "Прогноз среднего ЕС",
                                    "Прогноз среднего рН", "Прогноз из бака A"}) {
                const int r = RowOf(forecast, QString::fromUtf8(row));
                ASSERT_GT(r, 0) << row;
                EXPECT_TRUE(Shown(forecast.Text(z + 1, r))) << row << ": " << forecast.Text(z + 1, r).toStdString();
            }
            EXPECT_GE(Number(forecast.Text(z + 1, RowOf(forecast, QStringLiteral("Растений")))), 10000);
            EXPECT_GE(Number(forecast.Text(z + 1, RowOf(forecast, QStringLiteral("Прогноз циклов полива")))), 1);
            EXPECT_NEAR(Number(forecast.Text(z + 1, RowOf(forecast, QStringLiteral("Прогноз среднего ЕС")))),
                        targets[z - 1].ec, 0.01);
            EXPECT_NEAR(Number(forecast.Text(z + 1, RowOf(forecast, QStringLiteral("Прогноз среднего рН")))),
                        targets[z - 1].ph, 0.01);
        }
        EXPECT_EQ(forecast.Text(6, RowOf(forecast, QStringLiteral("Растений"))), QStringLiteral("no"));

        // Today's irrigation so far: every zone of the plan whose first
        // cycle began before the archive was read has irrigated, with its
        // volume and means (in the day, all four); the other zones have
        // not. The block holds the bytes of the controller's archive memory,
        // the zones of its first day.
        const int time = RowOf(hot, QStringLiteral("Время полива"));
        const int readAt = MinuteOfTheDay(mixer->HotArchiveBlock->DataTime);
        const int starts = RowOf(forecast, QStringLiteral("Прогноз начала полива"));
        for (int z = 1; z <= 5; ++z) {
            SCOPED_TRACE(name + " zone " + std::to_string(z));
            const QTime start = QTime::fromString(forecast.Text(z + 1, starts), QStringLiteral("hh:mm"));
            const int first = z <= 4 && start.isValid() ? start.hour() * 60 + start.minute() : 1440;
            if (first == readAt)
                continue;
            for (const char* row : {"Время полива", "Расход раствора", "Среднее ЕС раствора", "Среднее рН раствора",
                                    "Средняя Т раствора"}) {
                const int r = RowOf(hot, QString::fromUtf8(row));
                ASSERT_GT(r, 0) << row;
                EXPECT_FALSE(hot.RowHidden(r)) << row;
                EXPECT_EQ(Shown(hot.Text(z + 1, r)), first < readAt) << row << ": " << hot.Text(z + 1, r).toStdString();
            }
            EXPECT_NE(hot.Text(z + 1, time), QStringLiteral("00:00"));
        }
        // The rates per plant and per m2 are no part of the current archive:
        // their rows, empty in every zone, are not shown.
        for (const char* row : {"Расход на растение", "Расход на м2"}) {
            const int r = RowOf(hot, QString::fromUtf8(row));
            ASSERT_GT(r, 0) << row;
            EXPECT_TRUE(hot.RowHidden(r)) << row;
            EXPECT_TRUE(mixer->HotArchiveGrid->isRowHidden(r - 1)) << row;
        }
        const std::vector<uint8_t> memory = sim.controller(nets[size_t(i)]).block(7);
        ASSERT_GE(memory.size(), 690u);
        const std::span<uint8_t> read = mixer->HotArchiveBlock->Image();
        EXPECT_TRUE(std::equal(read.begin(), read.end(), memory.begin() + 490));
        // The forecast archive is built from today's archived task set once
        // the day is an hour old.
        if (TimeOf(Clock::Now()) >= 1.0 / 24) {
            const QString forecasts = ArchiveFileName(*mixer->ForecastBlock, Clock::Now());
            EXPECT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(forecasts); }, testsupport::CaseLeftMs()))
                << forecasts.toStdString();
        }
        // The block table editor's forecast panel on task 1: the day of its
        // zone charted, with its statistics.
        TFSetGrid& editor = program->Editor();
        editor.show();
        ASSERT_TRUE(editor.ShowBlock(mixer->TimerBlock));
        const int first = editor.Grid().FixedRows() + 1;
        editor.Grid().SetCurrent(2, first);
        editor.CellClick(2, first);
        QCoreApplication::processEvents();
        EXPECT_TRUE(editor.PanelChart().isVisible());
        EXPECT_TRUE(editor.StatGrid().isVisible());
        ASSERT_NE(editor.ChartTime().SeriesAt(0), nullptr);
        EXPECT_GE(editor.ChartTime().SeriesAt(0)->Count(), 1);
        testsupport::SaveViewPicture(editor, mixer->CtrName + QStringLiteral("_editor_forecast"));
        editor.hide();
        // Every proportions cell of the zones' tasks names its channels.
        mixer::TTimer& tasks = *mixer->TimerBlock;
        for (int p = 1; p <= tasks.ParamCount; ++p)
            if (const TParamDef* def = tasks.ParamDef(p); def && def->Format == 5)
                for (int task = 1; task <= 4; ++task) {
                    QString text;
                    tasks.Value(kModeFormat, task, p, text);
                    EXPECT_NE(text.trimmed(), QStringLiteral("00:00:00:00")) << def->Name.toStdString();
                }
        // The state's proportions of the dosing channels, as the operator
        // reads them with the view in sight.
        WindowStack::Instance().Raise(mixer);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return WindowStack::Instance().InSight(mixer); }));
        auto* proportions = mixer->findChild<QLabel*>(QStringLiteral("lParam28"));
        ASSERT_TRUE(proportions);
        EXPECT_EQ(proportions->text().trimmed(), QStringLiteral("35:35:20:10"));
    }
}

// The site's day goes on: at 10:00:30 zone 1 is being irrigated; at 10:04
// its cycle is over, the current archive has read the zone's grown record
// and the 714 names the next irrigation, zone 2 at 10:05; the next morning
// the controller's archive has moved on a day.
TEST_F(DemoMixers, IrrigateTheirZonesAsTheDayGoesOn)
{
    FixedClock clock(Clock::Date() + (10 * 60 + 0.5) / 1440);
    ScopedClock use(clock);
    DemoSite site(sim);
    StartMixers(site);
    auto zoneOneTime = [](TFMixerBase& mixer) {
        const int r = RowOf(*mixer.HotArchiveModel, QStringLiteral("Время полива"));
        return r > 0 ? mixer.HotArchiveModel->Text(2, r) : QString();
    };
    for (int i = 0; i < 2; ++i) {
        auto& mixer = dynamic_cast<TFMixerBase&>(*View(i));
        LookAt(mixer);
        // Four whole cycles of 195 s since 06:00 and 30 s of the fifth.
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return mixer.PSost->text().startsWith(Msg(219)) && zoneOneTime(mixer) == QStringLiteral("00:13"); },
            testsupport::CaseLeftMs()))
            << mixer.CtrName.toStdString() << ": \"" << mixer.PSost->text().toStdString() << "\", zone 1 "
            << zoneOneTime(mixer).toStdString();
        EXPECT_EQ(mixer.LMes->text().section(QRegularExpression(QStringLiteral("[ /]+")), 0, 0), QStringLiteral("1"));
    }
    clock.Set(Clock::Date() + 10.0 * 60 / 1440 + 4.0 / 1440);
    site.Step();
    for (int i = 0; i < 2; ++i) {
        auto& mixer = dynamic_cast<TFMixerBase&>(*View(i));
        LookAt(mixer);
        const QString waiting = mixer.Is852() ? Msg(215) : Msg(552) + QStringLiteral(" 2 зона в 10:05");
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return mixer.PSost->text() == waiting && zoneOneTime(mixer) == QStringLiteral("00:16"); },
            testsupport::CaseLeftMs()))
            << mixer.CtrName.toStdString() << ": \"" << mixer.PSost->text().toStdString() << "\", zone 1 "
            << zoneOneTime(mixer).toStdString();
    }

    // Past midnight the controller's archive moves on a day: yesterday
    // whole (fifteen cycles of zone 1 from 06:00 to 20:00), today begun
    // (a minute of zone 1's first cycle).
    const TDateTime yesterday = Clock::Date();
    clock.Set(yesterday + 1 + (6 * 60 + 1) / 1440.0);
    site.Step();
    for (int i = 0; i < 2; ++i) {
        const bool lowFirst = View(i)->SwapBytes != 0;
        const std::vector<uint8_t> days = sim.controller(nets[size_t(i)]).block(7);
        ASSERT_GE(days.size(), 3u * 990);
        auto word = [&](size_t at) { return lowFirst ? days[at] | days[at + 1] << 8 : days[at] << 8 | days[at + 1]; };
        const int month = lowFirst ? days[991] : days[990];
        const int day = lowFirst ? days[990] : days[991];
        EXPECT_EQ(month, MonthOf(yesterday)) << View(i)->CtrName.toStdString();
        EXPECT_EQ(day, DayOf(yesterday)) << View(i)->CtrName.toStdString();
        EXPECT_EQ(word(990 + 490), 15 * 195 / 5) << View(i)->CtrName.toStdString();
        EXPECT_EQ(word(490), 60 / 5) << View(i)->CtrName.toStdString();
    }
}

// The operator moves the valves of a zone that has irrigated this morning
// to another zone: once the plan holds the move, both the current
// irrigation and the forecast still show what the zone was given today; a
// zone with no data at all is not shown.
TEST_F(DemoMixers, ShowTodaysIrrigationOfAZoneNoValveFeedsNow)
{
    FixedClock clock(Clock::Date() + 12.0 / 24);
    ScopedClock use(clock);
    DemoSite site(sim);
    StartMixers(site);
    const int moved = 1; // its valves go to zone 2
    for (int i = 0; i < 2; ++i) {
        auto& mixer = dynamic_cast<TFMixerBase&>(*View(i));
        LookAt(mixer);
        const std::string name = mixer.CtrName.toStdString();
        GridModel& forecast = *mixer.TotalModel;
        GridModel& hot = *mixer.HotArchiveModel;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                const int plants = RowOf(forecast, QStringLiteral("Растений"));
                return mixer.TotalGrid->isVisible() && mixer.HotArchiveGrid->isVisible() && plants > 0
                       && Shown(forecast.Text(2, plants)) && mixer.HotArchiveBlock->IsValid()
                       && mixer.PlanBlock->IsValid();
            },
            testsupport::CaseLeftMs()))
            << name;
        const int time = RowOf(hot, QStringLiteral("Время полива"));
        ASSERT_TRUE(Shown(hot.Text(moved + 1, time))) << name;
        // The move, as its write's delivery leaves it: in the controller
        // and in the view's plan.
        mixer::TPlan& plan = *mixer.PlanBlock;
        ctlsim::Controller& c = sim.controller(nets[size_t(i)]);
        int valves = 0;
        for (int v = 1; v <= plan.ValveCount(); ++v) {
            if (plan.ValveZone(v) != moved)
                continue;
            const uint8_t zone = moved + 1;
            const int at = (v - 1) * plan.ColStride;
            c.writeMemory(plan.Index, at, &zone, 1);
            plan.Image()[size_t(at)] = zone;
            ++valves;
        }
        ASSERT_GT(valves, 0) << name;
        // The view's next refresh and the current archive's next read.
        mixer.RefreshView();
        mixer.HotArchiveBlock->AfterRead();
        QCoreApplication::processEvents();
        EXPECT_TRUE(Shown(hot.Text(moved + 1, time))) << name;
        EXPECT_FALSE(hot.ColHidden(moved + 1)) << name << ": the zone's irrigation this morning";
        EXPECT_FALSE(mixer.HotArchiveGrid->isColumnHidden(moved)) << name;
        const int plants = RowOf(forecast, QStringLiteral("Растений"));
        EXPECT_TRUE(Shown(forecast.Text(moved + 1, plants))) << name;
        EXPECT_FALSE(forecast.ColHidden(moved + 1)) << name << ": the zone's forecast of this morning";
        // Zone 5 has no task and no irrigation: no column.
        EXPECT_TRUE(hot.ColHidden(6)) << name;
        EXPECT_TRUE(forecast.ColHidden(6)) << name;
    }
}

// The status byte of a measured value lies two bytes after it, where on the
// 852 another value's low byte may be: over the site's waves every measured
// row of both mixers stays present.
TEST_F(DemoMixers, KeepEveryMeasuredRowPresentOverTheirWaves)
{
    DemoSite site(sim);
    StartMixers(site);
    for (double minutes = 0; minutes <= 24; minutes += 0.05) {
        site.StepAt(minutes);
        for (int i = 0; i < 2; ++i) {
            TBlock& state = *View(i)->Blocks[0];
            const std::vector<uint8_t> memory = sim.controller(nets[size_t(i)]).block(0);
            std::copy_n(memory.begin(), std::min(memory.size(), state.Image().size()), state.Image().begin());
            state.SetValid(true);
            for (int p = 1; p <= state.ParamCount; ++p) {
                const TParamDef* def = state.ParamDef(p);
                if (def && def->Kind == 19) {
                    ASSERT_NE(state.ParamState(1, p), 2)
                        << View(i)->CtrName.toStdString() << " \"" << def->Name.toStdString() << "\" at minute "
                        << minutes;
                }
            }
        }
    }
}

} // namespace
} // namespace vz
