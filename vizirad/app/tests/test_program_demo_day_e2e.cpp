// The demonstration's site over a day of its clock, as an operator starts
// it three times: at night, at sunrise and at noon, on the same folder.
// Each time the program polls the site for a while, and what its views
// show must hold together (demo_watch.h): every row inside its own limits,
// no light where no sun shines (inside or outside), no flow while the
// view's pumps stand, no sum of the day's sun that falls, no counter (hours
// of work, pulses, totals) that goes back and no volume counted while
// nothing flows, during a start or from one start to the next; the outside
// weather one for every controller from the first poll, of the site's
// season, and warmer at noon than at night; nothing that contradicts what
// stands beside it (demowatch::Contradictions), no energy counted going
// back, a volume grown by what flowed from one start to the next, and the
// heat the zones give off less in the noon's sun than in the night's frost.
#include "fan/fan_registers.h"
#include "fan/fan_table.h"
#include "fan/modbus.h"
#include "platform/paths/paths.h"
#include "platform/serial/serial_port.h"
#include "platform/text/datetime.h"
#include "testsupport/running_clock.h"
#include "vizirad/app/demo_site.h"
#include "vizirad/app/tests/demo_watch.h"
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/views/climate/climview_forms.h"
#include "vizirad/views/climate/climview_logic.h"
#include "vizirad/views/climate/climview_views.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace vz {
namespace {

// How long each start is watched after every view has been polled; the
// first start long enough for the counters that grow fastest (half a
// count a minute) to have counted, so that a start that begins them
// afresh shows.
constexpr int kWatchMs = 45000;
constexpr int kFirstWatchMs = 100000;
using demowatch::Reading;

// Whether the sun is up at the program's site at `now`: night from a few
// minutes before sunrise, day once the sun has risen far enough for every
// light sensor to read it. In its first minutes above the horizon the sun
// gives a few W/m2, which a sensor that reads in steps of ten (or the light
// inside, the less by what the glass keeps) may well show as 0.
std::optional<bool> SunUpAt(TDateTime now, const SunEvents& sun)
{
    if (!sun.Rise || !sun.Set)
        return std::nullopt;
    const double m = (now - std::floor(now)) * 1440;
    const double rise = (*sun.Rise - std::floor(*sun.Rise)) * 1440;
    const double set = (*sun.Set - std::floor(*sun.Set)) * 1440;
    constexpr double kDarkBefore = 3; // minutes
    constexpr double kLightAfter = 15;
    if (m <= rise - kDarkBefore || m >= set + kDarkBefore)
        return false;
    if (m >= rise + kLightAfter && m <= set - kLightAfter)
        return true;
    return std::nullopt;
}

// The median of the outside air the views show; nothing when none does.
std::optional<double> OutsideAir(const std::vector<Reading>& look)
{
    std::vector<double> air;
    for (const Reading& r : look)
        if (r.kind == demowatch::Kind::Outside && !demowatch::NoValue(r.text))
            air.push_back(r.value);
    if (air.empty())
        return std::nullopt;
    std::sort(air.begin(), air.end());
    return air[air.size() / 2];
}

// The fans Fan's tables in the program folder name that do not answer
// their speed, as Fan reads it, on their line's COM port: each with why.
QStringList FansUnread()
{
    fan::FanTables tables;
    tables.InitFanTable();
    tables.InitLineTable();
    QString why;
    if (fan::LoadTableFile(tables.MainGrid(), JoinPath(ExeDir(), QString::fromUtf16(fan::kFanTableFile)), &why)
            != fan::TableLoad::Loaded
        || fan::LoadTableFile(tables.LineGrid(), JoinPath(ExeDir(), QString::fromUtf16(fan::kLineTableFile)), &why)
               != fan::TableLoad::Loaded)
        return {QStringLiteral("Fan's tables: %1").arg(why.isEmpty() ? QStringLiteral("none") : why)};
    const fan::FanRegister& speed = fan::kFanRegisters[3];
    QStringList bad;
    for (int row = 1; row <= tables.FanCount(); ++row) {
        const std::optional<int> line = tables.CellInt(fan::kColLine, row);
        const std::optional<int> address = tables.CellInt(fan::kColAddress, row);
        const std::optional<int> com = line ? tables.LineComPort(*line) : std::nullopt;
        if (!address || !com) {
            bad << QStringLiteral("fan %1: no line or address").arg(row);
            continue;
        }
        SerialPort port;
        port.SetTimeouts({.readIntervalMs = 200, .readTotalConstMs = 60000});
        if (!port.Open(QStringLiteral("COM%1").arg(*com))) {
            bad << QStringLiteral("fan %1: COM%2: %3").arg(row).arg(*com).arg(port.ErrorText());
            continue;
        }
        const fan::Request request = fan::BuildReadRequest(uint8_t(*address), speed.ReadFunction, speed.Register);
        port.Write(request.data(), qint64(request.size()));
        const QByteArray reply = port.Read(7);
        uint16_t raw = 0;
        const fan::ReplyStatus status = fan::CheckReadReply(
            request, reinterpret_cast<const uint8_t*>(reply.constData()), size_t(reply.size()), &raw);
        if (status != fan::ReplyStatus::Ok || fan::ScaleRegister(speed, raw) <= 0)
            bad << QStringLiteral("fan %1 at %2 on COM%3: %4, speed %5")
                       .arg(row)
                       .arg(*address)
                       .arg(*com)
                       .arg(QString::fromLatin1(fan::ReplyStatusName(status)))
                       .arg(fan::ScaleRegister(speed, raw));
    }
    return bad;
}

// What the strategy form shows the operator of the demonstration's 852U,
// its button pressed once he has read the zones' strategies: the form open
// on every zone, each pair of zone 1 as the controller keeps it, some
// priority and every direction chosen. What falls short, with why.
QStringList StrategyUnshown(const std::vector<TFPicCtr*>& views, ctlsim::Simulator& sim, const DemoSite& site)
{
    QStringList bad;
    int found = 0;
    for (TFPicCtr* view : views) {
        auto* climate = dynamic_cast<TFClimatView*>(view);
        if (!climate || !climate->SpeedButton1)
            continue;
        ++found;
        TBlock* strategy = view->Blocks[4];
        if (!strategy) {
            bad << QStringLiteral("%1: no strategy block").arg(view->CtrName);
            continue;
        }
        strategy->SetValid(false);
        strategy->ReadFromController(nullptr);
        if (!testsupport::WaitUntil([&] { return strategy->IsValid(); }, testsupport::CaseShareMs()))
            bad << QStringLiteral("%1: the strategy is not read").arg(view->CtrName);
        if (TFStrategy852U* old = ExistingStrategyForm())
            old->hide();
        climate->SpeedButton1->click();
        TFStrategy852U* form = ExistingStrategyForm();
        if (!form || !form->isVisible()) {
            bad << QStringLiteral("%1: \"Стратегия управления\" opens no form").arg(view->CtrName);
            continue;
        }
        if (form->ComboBox291->count() != view->ZoneCount)
            bad << QStringLiteral("%1: the form lists %2 zones of %3").arg(view->CtrName).arg(form->ComboBox291->count()).arg(view->ZoneCount);
        // Zone 1's record as the controller keeps it.
        int net = 0;
        for (int i = 0; i < site.Count(); ++i)
            if (site.Address(i) == view->IPAddress)
                net = site.Net(i);
        const std::vector<uint8_t> kept = net ? sim.controller(uint8_t(net)).block(4) : std::vector<uint8_t>();
        const std::array<StrategyPair, kStrategyPairs> pairs = LoadStrategy(kept);
        int priorities = 0;
        for (int k = 0; k < kStrategyPairs; ++k) {
            const QString shown = form->Edit[size_t(k)]->text();
            const int direction = form->ComboBox[size_t(k)]->currentIndex();
            priorities += shown.toInt() > 0;
            if (shown != QString::number(pairs[size_t(k)].Priority) || direction != pairs[size_t(k)].Direction)
                bad << QStringLiteral("%1: pair %2 shows %3/%4, the controller keeps %5/%6")
                           .arg(view->CtrName)
                           .arg(k + 1)
                           .arg(shown)
                           .arg(direction)
                           .arg(pairs[size_t(k)].Priority)
                           .arg(pairs[size_t(k)].Direction);
            if (direction < 0)
                bad << QStringLiteral("%1: pair %2 shows no direction").arg(view->CtrName).arg(k + 1);
        }
        if (priorities == 0)
            bad << QStringLiteral("%1: the form shows no priority").arg(view->CtrName);
        form->hide();
    }
    if (found == 0)
        bad << QStringLiteral("no view with \"Стратегия управления\"");
    return bad;
}

class DemoDay : public testsupport::ProgramRun {
protected:
    // One start of the demonstration at `at` of the site's clock: the site
    // built on the folder as it is, the program polling it until every
    // view has read it; the looks at the start and after the watch.
    void Start(TDateTime at)
    {
        // The last start ends (and its site keeps its counts) at its own
        // hour, before the clock moves on to this one.
        if (site_) {
            program.reset();
            site_.reset();
            sim_->stop();
            ResetContext();
            ResetMessageTable();
        }
        clock_.Set(at);
        sim_ = std::make_unique<ctlsim::Simulator>();
        site_ = std::make_unique<DemoSite>(*sim_);
        StartDemoSite(*site_);
        if (HasFatalFailure())
            return;
        Main().show();
        ASSERT_EQ(Main().ViewCount(), site_->Count());
        steps_ = std::make_unique<QTimer>();
        QObject::connect(steps_.get(), &QTimer::timeout, steps_.get(), [this] { site_->Step(); });
        steps_->start(3000);
        // Polled since this start (a view shows its last archived state
        // before its first poll).
        QStringList unread;
        testsupport::WaitUntil(
            [&] {
                unread.clear();
                for (int i = 0; i < Main().ViewCount(); ++i)
                    if (TFPicCtr* v = View(i); v && v->Blocks[0] && (!v->Blocks[0]->IsValid() || v->Blocks[0]->DataTime < at))
                        unread << v->CtrName;
                return unread.isEmpty();
            },
            testsupport::CaseLeftMs());
        EXPECT_TRUE(unread.isEmpty()) << unread.join(u' ').toStdString();
        // Fan reads the fans on the demonstration's line.
        const QStringList fans = FansUnread();
        EXPECT_TRUE(fans.isEmpty()) << fans.join(u'\n').toStdString();
        // The 852U's strategy form shows the controller's strategy.
        const QStringList strategy = StrategyUnshown(Views(), *sim_, *site_);
        EXPECT_TRUE(strategy.isEmpty()) << strategy.join(u'\n').toStdString();
    }

    // Watches the start: every look holds together, and nothing goes back
    // from the last look (of this start or the one before).
    void Watch(const char* when, int watchMs = kWatchMs)
    {
        const double sinceLast = (clock_.Now() - lastAt_) * kMinsPerDay;
        const SunEvents sun = SunRiseSetFor(DateOf(clock_.Now()), ReadSiteSettings(IniFile(home.filePath("Vizirad.ini"))));
        const std::vector<Reading> first = demowatch::Look(Views());
        const TDateTime firstAt = clock_.Now();
        EXPECT_FALSE(first.empty()) << when;
        QStringList bad = demowatch::Inconsistent(first, SunUpAt(clock_.Now(), sun), false) + demowatch::Between(last_, first);
        testsupport::WaitUntil([] { return false; }, watchMs);
        const std::vector<Reading> second = demowatch::Look(Views());
        bad += demowatch::Inconsistent(second, SunUpAt(clock_.Now(), sun)) + demowatch::Between(first, second)
               + demowatch::DrainsBetween(first, second) + demowatch::StripsWithoutFlow(Views(), second)
               + demowatch::LevelsBetween(first, second, (clock_.Now() - firstAt) * kMinsPerDay)
               + demowatch::Contradictions(first) + demowatch::Contradictions(second)
               + demowatch::EnergyBetween(last_, first) + demowatch::EnergyBetween(first, second)
               + demowatch::VolumesAcross(last_, first, sinceLast);
        bad.removeDuplicates();
        EXPECT_TRUE(bad.isEmpty()) << when << ":\n" << bad.join(u'\n').toStdString();
        last_ = second;
        lastAt_ = clock_.Now();
    }

    void TearDown() override
    {
        steps_.reset();
        program.reset();
        site_.reset();
        if (sim_)
            sim_->stop();
        ProgramRun::TearDown();
    }

    testsupport::RunningClock clock_{0};
    ScopedClock installed_{clock_};
    std::unique_ptr<ctlsim::Simulator> sim_;
    std::unique_ptr<DemoSite> site_;
    std::unique_ptr<QTimer> steps_;
    std::vector<Reading> last_;
    TDateTime lastAt_ = 0;
};

TEST_F(DemoDay, NightSunriseAndNoonHoldTogether)
{
    const TDateTime day = EncodeDate(2026, 3, 20);
    Start(day + 1.5 / 24);
    Watch("night", kFirstWatchMs);
    const std::optional<double> night = OutsideAir(last_);

    // Sunrise at the program's site, as its settings place it.
    const SunEvents sun = SunRiseSetFor(day, ReadSiteSettings(IniFile(home.filePath("Vizirad.ini"))));
    ASSERT_TRUE(sun.Rise && sun.Set);
    const double rise = *sun.Rise - std::floor(*sun.Rise);
    const double set = *sun.Set - std::floor(*sun.Set);
    ASSERT_GT(rise, 3.0 / 24);
    const std::vector<Reading> atNight = last_;
    Start(day + rise - 1.0 / 1440);
    Watch("sunrise");

    Start(day + (rise + set) / 2);
    Watch("noon");
    // The heat a zone's circuits give off follows the weather: less in the
    // noon's sun and milder air than in the night's frost.
    int zones = 0;
    for (const Reading& n : atNight) {
        if (!n.state || n.name != QStringLiteral("Тепловая мощность") || demowatch::NoValue(n.text) || n.value <= 0)
            continue;
        const auto d = std::find_if(last_.begin(), last_.end(), [&](const Reading& r) { return r.where == n.where; });
        if (d == last_.end() || demowatch::NoValue(d->text))
            continue;
        ++zones;
        EXPECT_LT(d->value, n.value * 0.9) << n.where.toStdString() << ": at night \"" << n.text.toStdString()
                                           << "\", at noon \"" << d->text.toStdString() << "\"";
    }
    EXPECT_GT(zones, 0);
    // The day warms the air outside.
    const std::optional<double> noon = OutsideAir(last_);
    ASSERT_TRUE(night && noon);
    EXPECT_GE(*noon, *night + 2) << "outside at night " << *night << ", at noon " << *noon;
}

} // namespace
} // namespace vz
