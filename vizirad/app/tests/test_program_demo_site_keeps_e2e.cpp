// What the demonstration's site keeps as an installed one does: the
// PC-hosted climate controller's setpoint programs and strategy, in the
// demonstration's folder, whose setpoints its view shows after every start,
// and which are the operator's once changed: a later start of the site
// writes neither over them. And the sun its controllers measure, by the day.
#include "platform/text/cp1251.h"
#include "vizirad/app/demo_parts.h"
#include "vizirad/app/demo_site.h"
#include "tools/ctlsim/families.h"
#include "vizirad/app/tests/program_harness.h"
#include "platform/ini/ini_file.h"
#include "platform/text/datetime.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_setpoints.h"
#include "vizirad/pcctl/pcctl_strategy_file.h"
#include "vizirad/pcctl/pcctl_view.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview37_blocks.h"

#include <QLabel>

#include <cmath>
#include <map>
#include <set>

namespace vz {
namespace {

class DemoSiteKeeps : public testsupport::ProgramRun {
protected:
    pcctl::TFClimat857* PcView()
    {
        for (int i = 0; i < Main().ViewCount(); ++i)
            if (auto* v = dynamic_cast<pcctl::TFClimat857*>(View(i)))
                return v;
        return nullptr;
    }
    static double Row(TFPicCtr& view, int param)
    {
        QString t;
        return view.Blocks[0]->Value(kModeFormat, 1, param, t);
    }
    // Waits for the view's ticks to show the setpoints.
    bool SetpointsShown(pcctl::TFClimat857& view)
    {
        return testsupport::WaitUntil([&] { return Row(view, 27) > 0; }, testsupport::CaseLeftMs());
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(DemoSiteKeeps, The857ShowsItsProgramsSetpointsAndKeepsTheOperatorsOnTheNextStart)
{
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(home.path());
    QString why;
    {
        DemoSite site(sim);
        ASSERT_TRUE(site.Build(&why)) << why.toStdString();
        ASSERT_TRUE(site.List(home.filePath("Vizirad.ini"), &why)) << why.toStdString();
        MakeProgram();
        program->Start(0, {});
        Main().show();
        pcctl::TFClimat857* view = PcView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(SetpointsShown(*view));
        // Setpoints of a greenhouse: air, humidity and CO2, by day or night.
        EXPECT_GE(Row(*view, 27), 16);
        EXPECT_LE(Row(*view, 27), 24);
        EXPECT_GE(Row(*view, 38), 60);
        EXPECT_LE(Row(*view, 38), 90);
        EXPECT_GE(Row(*view, 48), 400);
        EXPECT_LE(Row(*view, 48), 1000);
        // The held values follow them, and the view shows them.
        EXPECT_EQ(Row(*view, 29), Row(*view, 27));
        view->RefreshControls();
        for (const char* label : {"LValue27", "LValue38", "LValue48"}) {
            auto* l = view->findChild<QLabel*>(QString::fromLatin1(label));
            ASSERT_NE(l, nullptr) << label;
            EXPECT_NE(l->text().trimmed(), QStringLiteral("0")) << label;
        }
        // The programs name the strategy that the demonstration's folder
        // holds, where the program reads it.
        const QString strategy = pcctl::ProgramTable(view->TimerBlock->Image()).StrategyName(1);
        EXPECT_FALSE(strategy.isEmpty());
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(FromCp1251(Read(home.filePath("Strategy.xml")))));
        {
            pcctl::StrategyRecord data;
            ASSERT_TRUE(pcctl::LoadStrategyFrom(doc, strategy, data, pcctl::LayoutOf(*view->KoefBlock, *view->HotStgBlock)));
            EXPECT_EQ(data.PriorityT(), 50);
        }

        // A restart of the program keeps them.
        Restart();
        view = PcView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(SetpointsShown(*view));
        EXPECT_GE(Row(*view, 27), 16);

        // The operator's own: every program held at 25.5 °C, saved as the
        // table editor saves it, and a strategy file of the operator's.
        for (int col = 1; col <= pcctl::kProgramCount; ++col)
            if (pcctl::ProgramTable(view->TimerBlock->Image()).Active(col)) {
                QString t = QStringLiteral("25,5");
                view->TimerBlock->Value(kModeParse, col, 5, t);
            }
        view->TimerBlock->SaveToArchive();
        program.reset();
    }
    QFile mine(home.filePath("Strategy.xml"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    const QByteArray operatorsStrategy = "<?xml version=\"1.0\"?>\n<Climate_Strategy>\n <Mine/>\n</Climate_Strategy>\n";
    mine.write(operatorsStrategy);
    mine.close();

    // The next start of the demonstration.
    ResetContext();
    ctlsim::Simulator again;
    DemoSite site(again);
    ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    ASSERT_TRUE(site.List(home.filePath("Vizirad.ini"), &why)) << why.toStdString();
    EXPECT_EQ(Read(home.filePath("Strategy.xml")), operatorsStrategy);
    MakeProgram();
    program->Start(0, {});
    Main().show();
    pcctl::TFClimat857* view = PcView();
    ASSERT_NE(view, nullptr);
    // The state archived last shows first; the next tick computes afresh.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Row(*view, 27) == 25.5; }, testsupport::CaseLeftMs()))
        << Row(*view, 27);
    program.reset();
    again.stop();
    QDir::setCurrent(oldCurrent);
}

// The sun that the site's controllers measure follows the day at the
// program's site: some by day, none at night, whatever hour the
// demonstration runs at.
TEST_F(DemoSiteKeeps, TheSunFollowsTheDay)
{
    const TDateTime day = EncodeDate(2026, 6, 21);
    FixedClock clock(day + 0.5);
    const ScopedClock installed(clock);
    DemoSite site(sim);
    QString why;
    ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    const SunEvents sun = SunRiseSetFor(day, ReadSiteSettings(IniFile(home.filePath("Vizirad.ini"))));
    ASSERT_TRUE(sun.Rise && sun.Set);
    const double rise = *sun.Rise - std::floor(*sun.Rise);
    const double set = *sun.Set - std::floor(*sun.Set);
    ASSERT_GT(rise, 2.0 / 24);
    // Where each measures it: the 863's outside values, the 852 mixer's
    // word at 1, the water preparation's row, the 276's sensor.
    struct Place {
        const char* family;
        int pos;
    };
    const Place places[] = {{"climat863", 4}, {"mixer852", 1}, {"water", 72}, {"form276", 12}};
    const auto word = [&](const Place& p) {
        for (int i = 0; i < site.Count(); ++i)
            if (site.File(i).startsWith(QString::fromLatin1(p.family) + QLatin1Char('.'))) {
                const std::vector<uint8_t> m = sim.controller(uint8_t(i + 1)).block(0);
                return m.size() > size_t(p.pos + 1) ? m[size_t(p.pos)] << 8 | m[size_t(p.pos + 1)] : -1;
            }
        return -1;
    };
    for (const auto& [when, lit] : {std::pair{(rise + set) / 2, true}, std::pair{rise - 2.0 / 24, false},
                                    std::pair{set + 1.0 / 24, false}}) {
        clock.Set(day + when);
        site.Step();
        for (const Place& p : places) {
            const int w = word(p);
            ASSERT_GE(w, 0) << p.family;
            if (lit)
                EXPECT_GT(w, 0) << p.family << " by day";
            else
                EXPECT_EQ(w, 0) << p.family << " at night";
        }
    }
}

// The site's values are taken at its clock: no stretch of the day repeats
// the one before (the water supply keeps no clock, so all of its memory is
// values), and a later start begins where the day is, not where the last
// start began.
TEST_F(DemoSiteKeeps, NoStretchRepeatsAndEveryStartBeginsWhereTheDayIs)
{
    const TDateTime at = EncodeDateTime(2026, 3, 20, 10, 0, 0, 0);
    FixedClock clock(at);
    const ScopedClock installed(clock);
    const auto supply = [](DemoSite& site) {
        for (int i = 0; i < site.Count(); ++i)
            if (site.File(i).startsWith(QStringLiteral("supply852.")))
                return site.Net(i);
        return uint8_t(0);
    };
    QString why;
    std::vector<uint8_t> first;
    {
        DemoSite site(sim);
        ASSERT_TRUE(site.Build(&why)) << why.toStdString();
        const uint8_t net = supply(site);
        ASSERT_NE(net, 0);
        first = sim.controller(net).block(0);
        ASSERT_FALSE(first.empty());
        std::vector<uint8_t> before = first;
        for (int turn = 1; turn <= 4; ++turn) {
            clock.Set(at + turn * 12.0 / kMinsPerDay);
            site.Step();
            const std::vector<uint8_t> now = sim.controller(net).block(0);
            EXPECT_NE(now, before) << "minute " << turn * 12;
            before = now;
        }
    }
    clock.Set(at + 7.0 / kMinsPerDay);
    ctlsim::Simulator again;
    DemoSite site(again);
    ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    EXPECT_NE(again.controller(supply(site)).block(0), first);
    again.stop();
}

// The view the program makes of controller `i` of the site.
std::unique_ptr<TFPicCtr> ViewOf(DemoSite& site, int i)
{
    const ViewFamily& f = kViewFamilies[size_t(i)];
    NewControllerInput input;
    input.IdTexts = {QString::number(f.id1), QString::number(f.id2), QStringLiteral("0"), QString::number(f.zones),
                     QString::number(f.type)};
    input.NetNumber = site.Net(i);
    input.IPAddress = site.Address(i);
    input.Name = QString::fromLatin1(f.name);
    return MakeNewController(input);
}

// Every block of `view` (of controller `i`) that the site serves read
// from the simulator's memory, as the program holds it after a poll of each.
void ReadInto(TFPicCtr& view, DemoSite& site, ctlsim::Simulator& sim, int i)
{
    for (TBlock* block : view.Blocks) {
        if (!block || block->IsAlias() || block->Image().empty())
            continue;
        const std::vector<uint8_t> memory = sim.controller(site.Net(i)).block(block->Index);
        if (memory.empty())
            continue;
        std::copy_n(memory.begin(), std::min(memory.size(), block->Image().size()), block->Image().begin());
        block->SetValid(true);
    }
}

// The view of controller `i` with every block the site serves read.
std::unique_ptr<TFPicCtr> ReadView(DemoSite& site, ctlsim::Simulator& sim, int i)
{
    std::unique_ptr<TFPicCtr> view = ViewOf(site, i);
    if (view)
        ReadInto(*view, site, sim, i);
    return view;
}

// What every counter of the site's state blocks (hours of work, pulses,
// totals) reads in the simulator's memory, by controller, row and column.
std::map<QString, double> Counters(DemoSite& site, ctlsim::Simulator& sim)
{
    std::map<QString, double> counters;
    for (int i = 0; i < site.Count(); ++i) {
        // The measuring drain's counts are reckoned on the PC from the
        // supplier's record, not kept in its memory.
        if (site.File(i).startsWith(QStringLiteral("meridane.")))
            continue;
        const std::unique_ptr<TFPicCtr> view = ReadView(site, sim, i);
        TBlock* state = view && !view->Blocks.empty() ? view->Blocks[0] : nullptr;
        if (!state || !state->IsValid())
            continue;
        for (int row = 1; row <= state->ParamCount; ++row) {
            const TParamDef* d = state->ParamDef(row);
            demo::Count count;
            if (!d || !demo::CountOf(d->Name, d->Unit, &count) || !count.grows)
                continue;
            for (int col = 1; col <= state->ColCount; ++col) {
                QString text;
                const double v = state->Value(kModeFormat, col, row, text);
                counters[QStringLiteral("%1 \"%2\" %3").arg(site.File(i), d->Name).arg(col)] = v;
            }
        }
    }
    return counters;
}

// Where rows of two configuration flags share their bytes (the 37's fourth
// heating circuit and its pressure regulator), the site's configuration
// shows one of them, and the value there is that one's. Through a whole
// day, then, no climate controller reports a control fault (a circuit's
// water at 0 °C read from the regulator's pressure difference).
TEST_F(DemoSiteKeeps, RowsOnSharedBytesShowOneValueAndNoControlFaultStandsAllDay)
{
    const TDateTime at = EncodeDateTime(2026, 12, 16, 0, 0, 0, 0);
    FixedClock clock(at);
    const ScopedClock installed(clock);
    DemoSite site(sim);
    QString why;
    ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    for (int i = 0; i < site.Count(); ++i) {
        const std::unique_ptr<TFPicCtr> view = ReadView(site, sim, i);
        if (!view || !view->ConfigBlock)
            continue;
        // The 37's state: its fourth circuit's rows and its pressure
        // regulator's read the same words.
        if (TBlock* block = view->Blocks.empty() ? nullptr : view->Blocks[0]; dynamic_cast<clim37::THotV1*>(block)) {
            std::map<int64_t, std::vector<int>> onBytes;
            for (int param = 1; param <= block->ParamCount; ++param)
                if (const TParamDef* def = block->ParamDef(param); def && def->Cfg > 0 && block->RowBytes(param) >= 0)
                    onBytes[block->RowBytes(param)].push_back(param);
            for (int col = 1; col <= block->ColCount; ++col)
                for (const auto& [bytes, params] : onBytes) {
                    QStringList shown;
                    std::set<int> flags;
                    for (const int param : params)
                        if (block->ParamState(col, param) != 2) {
                            shown << block->ParamDef(param)->Name;
                            flags.insert(block->ParamDef(param)->Cfg);
                        }
                    EXPECT_LE(flags.size(), 1u) << site.File(i).toStdString() << " " << block->ShortName.toStdString()
                                                << " column " << col << ": " << shown.join(u'/').toStdString();
                }
        }
    }
    // The views of the climate controllers, whose analysers report the
    // faults, made once and read again at every step, as the program polls.
    std::map<int, std::unique_ptr<TFPicCtr>> climate;
    for (int i = 0; i < site.Count(); ++i)
        if (std::unique_ptr<TFPicCtr> view = ViewOf(site, i);
            view && !view->Blocks.empty() && dynamic_cast<THotClimate*>(view->Blocks[0]))
            climate[i] = std::move(view);
    ASSERT_FALSE(climate.empty());
    QStringList faults;
    for (int quarter = 0; quarter < 24 * 4; ++quarter) {
        clock.Set(at + quarter * 15.0 / kMinsPerDay);
        site.Step();
        for (const auto& [i, view] : climate) {
            ReadInto(*view, site, sim, i);
            TBlock* state = view->Blocks[0];
            if (!state->IsValid())
                continue;
            for (int item = 1; item <= state->AnalyzerCount; ++item)
                for (int col = 1; col <= state->ColCount; ++col) {
                    int32_t category = 0, y = 0, color = 0;
                    QString text;
                    if (state->AnalyzerItem(col, item, category, y, color, text) && category >= 7)
                        faults << QStringLiteral("%1 at %2 min: %3").arg(site.File(i)).arg(quarter * 15).arg(text);
                }
        }
    }
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// The heating circuits the boiler room feeds run on every climate
// controller: the 37's pumps read as the 863's (by its own rows, not by the
// 863's row numbers).
TEST_F(DemoSiteKeeps, ThePumpsOfTheCircuitsTheBoilerRoomFeedsRun)
{
    DemoSite site(sim);
    QString why;
    ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    std::map<QString, std::string> pumps;
    for (int i = 0; i < site.Count(); ++i) {
        const std::unique_ptr<TFPicCtr> view = ReadView(site, sim, i);
        TBlock* state = view && !view->Blocks.empty() ? view->Blocks[0] : nullptr;
        const bool is37 = dynamic_cast<clim37::THotV1*>(state) != nullptr;
        if (!is37 && !site.File(i).startsWith(QStringLiteral("climat863")))
            continue;
        for (int circuit = 1; circuit <= 3; ++circuit) {
            const int row = is37 ? demo::RowNamed(*state, QStringLiteral("Насос контура %1 Состояние").arg(circuit))
                                 : HotLayoutOf(*view).PumpRows[size_t(circuit - 1)];
            ASSERT_GT(row, 0);
            QString text;
            state->Value(kModeFormat, 1, row, text);
            pumps[QStringLiteral("%1 %2").arg(is37 ? "37" : "863").arg(circuit)] = text.toStdString();
        }
    }
    ASSERT_EQ(pumps.size(), 6u);
    for (int circuit = 1; circuit <= 3; ++circuit)
        EXPECT_EQ(pumps[QStringLiteral("37 %1").arg(circuit)], pumps[QStringLiteral("863 %1").arg(circuit)])
            << "circuit " << circuit;
}

// A later start of the site goes on from the counts the last one reached:
// no counter of any controller goes back, and some went on counting
// meanwhile.
TEST_F(DemoSiteKeeps, CountersGoOnFromTheLastStart)
{
    const TDateTime at = EncodeDateTime(2026, 3, 20, 10, 0, 0, 0);
    FixedClock clock(at);
    const ScopedClock installed(clock);
    QString why;
    std::map<QString, double> reached;
    {
        DemoSite site(sim);
        ASSERT_TRUE(site.Build(&why)) << why.toStdString();
        clock.Set(at + 2.0 / 24);
        site.StepAt(120);
        reached = Counters(site, sim);
    }
    ASSERT_FALSE(reached.empty());
    clock.Set(at + 2.1 / 24);
    ctlsim::Simulator again;
    DemoSite site(again);
    ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    int grown = 0;
    for (const auto& [where, value] : Counters(site, again)) {
        const auto before = reached.find(where);
        if (before == reached.end())
            continue;
        EXPECT_GE(value, before->second) << where.toStdString();
        grown += value > before->second;
    }
    // And went on counting while it was off.
    EXPECT_GT(grown, 0);
    again.stop();
}

// A folder of an earlier site whose controller's settings name another
// variant of its family (the 852U without its strategy form) gets the
// site's controller at the next start; settings that name the site's own
// stay as the operator left them.
TEST_F(DemoSiteKeeps, AnEarlierSitesVariantGivesWayToTheSitesOwn)
{
    QString why;
    QString variant;
    QString kept;
    TControllerId served;
    {
        DemoSite site(sim);
        ASSERT_TRUE(site.Build(&why)) << why.toStdString();
        for (int i = 0; i < site.Count() && i < int(std::size(kViewFamilies)); ++i) {
            if (std::string(kViewFamilies[i].name) == "climat852U")
                variant = JoinPath(DataFolderPath(), site.File(i));
            if (std::string(kViewFamilies[i].name) == "climat863")
                kept = JoinPath(DataFolderPath(), site.File(i));
        }
    }
    ASSERT_FALSE(variant.isEmpty());
    ASSERT_FALSE(kept.isEmpty());
    const auto patch = [](const QString& path, int at, uint8_t value) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
        ASSERT_EQ(f.size(), kCtrFileSize) << path.toStdString();
        ASSERT_TRUE(f.seek(at));
        const char byte = char(value);
        ASSERT_EQ(f.write(&byte, 1), 1);
    };
    const auto idOf = [](const QString& path) {
        QFile f(path);
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.read(kCtrFileSize) : QByteArray();
        std::array<uint8_t, TControllerId::kSize> id{};
        for (int i = 0; i < TControllerId::kSize && ctr::kId + i < bytes.size(); ++i)
            id[size_t(i)] = uint8_t(bytes[ctr::kId + i]);
        return TControllerId::FromBytes(id);
    };
    served = idOf(variant);
    // The earlier site's 852U: the variant without the strategy form.
    patch(variant, ctr::kId, 0);
    ASSERT_EQ(idOf(variant).Id1, 0);
    // The operator's net number of the 863.
    patch(kept, ctr::kNetNumber, 77);
    ASSERT_FALSE(HasFatalFailure());

    ctlsim::Simulator again;
    {
        DemoSite site(again);
        ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    }
    again.stop();
    EXPECT_EQ(idOf(variant), served);
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.read(kCtrFileSize);
    ASSERT_GT(bytes.size(), ctr::kNetNumber);
    EXPECT_EQ(uint8_t(bytes.at(ctr::kNetNumber)), 77);
}

// Each pump, valve and regulator of the water supply is wired to a relay
// of its own, as its configuration block holds them (an alarm's output
// may name a relay of theirs).
TEST_F(DemoSiteKeeps, EveryPumpAndRegulatorOfTheWaterSupplyHasItsOwnRelay)
{
    DemoSite site(sim);
    QString why;
    ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    int supply = -1;
    for (int i = 0; i < site.Count(); ++i)
        if (site.File(i).startsWith(QStringLiteral("supply852.")))
            supply = i;
    ASSERT_GE(supply, 0);
    // The view the program makes of it, for its configuration's table.
    NewControllerInput input;
    input.IdTexts = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                     QStringLiteral("102")};
    input.NetNumber = site.Net(supply);
    input.IPAddress = site.Address(supply);
    input.Name = QStringLiteral("supply852");
    const std::unique_ptr<TFPicCtr> view = MakeNewController(input);
    ASSERT_TRUE(view && view->ConfigBlock);
    TBlock& config = *view->ConfigBlock;
    const std::vector<uint8_t> memory = sim.controller(site.Net(supply)).block(config.Index);
    ASSERT_GE(memory.size(), config.Image().size());
    std::copy_n(memory.begin(), config.Image().size(), config.Image().begin());
    config.SetValid(true);
    std::map<QString, QString> relays;
    int wired = 0;
    for (int row = 1; row <= config.ParamCount; ++row) {
        const TParamDef* d = config.ParamDef(row);
        if (!d || !d->Unit.startsWith(QStringLiteral("-реле"))
            || !(d->Name.startsWith(QStringLiteral("Насос")) || d->Name.startsWith(QStringLiteral("Регулятор"))
                 || d->Name.startsWith(QStringLiteral("Клапан"))))
            continue;
        QString relay;
        config.Value(kModeFormat, 1, row, relay);
        ++wired;
        EXPECT_NE(relay.trimmed(), QStringLiteral("0/00")) << d->Name.toStdString();
        const auto [at, fresh] = relays.emplace(relay.trimmed(), d->Name);
        EXPECT_TRUE(fresh) << d->Name.toStdString() << " on the relay of " << at->second.toStdString() << " "
                           << relay.toStdString();
    }
    EXPECT_GE(wired, 10);
}

// A stop asked while the site is built ends the building before the next
// controller; a later start builds the whole site all the same.
TEST_F(DemoSiteKeeps, AStopAskedWhileItBuildsEndsItBeforeTheNextController)
{
    QString why;
    {
        DemoSite site(sim);
        int asked = 0;
        EXPECT_FALSE(site.Build(&why, [&] { return ++asked > 3; }));
        EXPECT_EQ(why, QStringLiteral("stopped"));
        EXPECT_EQ(site.Count(), 3);
    }
    ResetContext();
    ctlsim::Simulator again;
    DemoSite site(again);
    ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    EXPECT_EQ(site.Count(), int(std::size(kViewFamilies)));
    again.stop();
}

} // namespace
} // namespace vz
