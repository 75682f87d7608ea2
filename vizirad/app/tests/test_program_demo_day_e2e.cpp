// The demonstration's site over a day of its clock, as an operator starts
// it three times: at night, at sunrise and at noon, on the same folder.
// Each time the program polls the site for a while, and what its views
// show must hold together: no light where no sun shines (inside or
// outside), no sum of the day's sun that falls, no counter (hours of
// work, pulses, totals) that goes back, during a start or from one start
// to the next; the outside weather one for every controller from the
// first poll.
#include "platform/text/datetime.h"
#include "testsupport/running_clock.h"
#include "vizirad/app/demo_site.h"
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/core/climate_math.h"

#include <QRegularExpression>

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
// A light reading in the dark: what a sensor shows at most, W/m2.
constexpr double kDark = 5;

// What a row of a view measures or counts, as its name and units say.
enum class Kind {
    Other,
    Sun,     // the sun's power outside
    Light,   // light inside or outside: follows the sun
    SunSum,  // the sun summed over the day so far
    Counter, // hours of work, pulses, totals: only up
    Outside, // the outside air temperature
    Wind,    // the wind's speed
};

bool Has(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text.contains(QString::fromUtf8(w), Qt::CaseInsensitive))
            return true;
    return false;
}

Kind KindOf(const QString& name, const QString& units)
{
    const bool watts = units.trimmed().isEmpty() || Has(units, {"Вт", "W/", "мкмоль"});
    // "сoлн" with a Latin o is how some tables spell it.
    const bool sunny = Has(name, {"солн", "с\x6fлн", "ФАР", "радиац", "освещ", "света"});
    const bool setting = Has(name, {"при котором", "начина", "влия", "если", "повышает", "понижает", "уменьш",
                                    "увелич", "Коррекц", "Время", "Досвет", "досвет", "Задан"});
    if (sunny && !setting && Has(name, {"Накоплен", "Сегодня света", "Света за день", "Сумма солн"})
        && !Has(name, {"за цикл"}))
        return Kind::SunSum;
    if (sunny && !setting && watts && !Has(name, {"Накоплен", "Сегодня", "Сумма", "за день", "за цикл", "сутки"}))
        return Has(name, {"освещ"}) ? Kind::Light : Kind::Sun;
    if (name.endsWith(QStringLiteral("Температура наружная")))
        return Kind::Outside;
    if (name == QStringLiteral("Скорость ветра"))
        return Kind::Wind;
    // The irrigation of the cycle under way starts again with each cycle,
    // and the plants' uptake (irrigation less the drain that follows it)
    // falls as a cycle's drain comes in: neither is a counter.
    if (Has(name, {"Текущий", "Водопотребление"}))
        return Kind::Other;
    demo::Count count;
    if (demo::CountOf(name, units, &count) && count.grows)
        return Kind::Counter;
    return Kind::Other;
}

// A text that shows no value.
bool NoValue(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t == Msg(51) || t == QLatin1String("~") || t.startsWith(u'?') || t.startsWith(u'/')
           || !(t[0].isDigit() || t[0] == u'-');
}

struct Reading {
    QString where; // view, row and column
    Kind kind;
    double value;
    QString text;
};

// What every view shows now, row by row of its state block.
std::vector<Reading> Look(TFMain& main)
{
    std::vector<Reading> all;
    for (int i = 0; i < main.ViewCount(); ++i) {
        auto* view = dynamic_cast<TFPicCtr*>(main.View(i));
        TBlock* state = view && !view->Blocks.empty() ? view->Blocks[0] : nullptr;
        if (!state || !state->IsValid())
            continue;
        for (int param = 1; param <= state->ParamCount; ++param)
            for (int col = 1; col <= state->ColCount; ++col) {
                if (state->ParamState(col, param) == 2)
                    continue;
                QString name;
                QString units;
                QString text;
                double value = 0;
                try {
                    if (const TParamDef* d = state->ParamDef(param)) {
                        name = d->Name;
                        units = d->Unit;
                    } else {
                        state->Value(kModeFormat, 0, param, name);
                    }
                    value = state->Value(kModeFormat, col, param, text);
                    if (units.isEmpty())
                        units = Cells().CellUnits;
                } catch (const std::exception&) {
                    continue;
                }
                name = name.trimmed();
                const Kind kind = KindOf(name, units);
                if (kind == Kind::Other || NoValue(text))
                    continue;
                all.push_back({QStringLiteral("%1 \"%2\" %3").arg(view->CtrName, name).arg(col), kind, value, text});
            }
    }
    return all;
}

// Whether the sun is up at the program's site at `now`, with a margin at
// either end.
std::optional<bool> SunUpAt(TDateTime now, const SunEvents& sun)
{
    if (!sun.Rise || !sun.Set)
        return std::nullopt;
    const double m = (now - std::floor(now)) * 1440;
    const double rise = (*sun.Rise - std::floor(*sun.Rise)) * 1440;
    const double set = (*sun.Set - std::floor(*sun.Set)) * 1440;
    if (std::abs(m - rise) < 3 || std::abs(m - set) < 3)
        return std::nullopt;
    return m > rise && m < set;
}

// What does not hold together in one look: light without sun (the sun
// down by the clock, or no sun read anywhere), no light by day, outside
// weather that differs from one controller to the next, no wind.
QStringList Inconsistent(const std::vector<Reading>& look, std::optional<bool> sunUp)
{
    QStringList bad;
    double sun = 0;
    std::vector<double> outside;
    for (const Reading& r : look) {
        if (r.kind == Kind::Sun)
            sun = std::max(sun, r.value);
        if (r.kind == Kind::Outside)
            outside.push_back(r.value);
    }
    const bool dark = (sunUp && !*sunUp) || sun < 1;
    for (const Reading& r : look) {
        if ((r.kind == Kind::Sun || r.kind == Kind::Light) && dark && r.value > kDark)
            bad << QStringLiteral("%1: \"%2\" without sun").arg(r.where, r.text);
        // A mean the program reckons itself may start from nothing.
        if ((r.kind == Kind::Sun || r.kind == Kind::Light) && sunUp && *sunUp && r.value <= 0
            && !r.where.contains(QStringLiteral("Средн")))
            bad << QStringLiteral("%1: \"%2\" by day").arg(r.where, r.text);
        if (r.kind == Kind::Wind && r.value <= 0)
            bad << QStringLiteral("%1: \"%2\", no wind").arg(r.where, r.text);
    }
    if (!outside.empty()) {
        std::sort(outside.begin(), outside.end());
        const double median = outside[outside.size() / 2];
        for (const Reading& r : look)
            if (r.kind == Kind::Outside && std::abs(r.value - median) > 5)
                bad << QStringLiteral("%1: \"%2\" outside where the others read %3").arg(r.where, r.text).arg(median);
    }
    return bad;
}

// Sums of the day's sun that fell and counters that went back from one
// look to a later one of the same day.
QStringList WentBack(const std::vector<Reading>& before, const std::vector<Reading>& after)
{
    std::map<QString, const Reading*> was;
    for (const Reading& r : before)
        was[r.where] = &r;
    QStringList bad;
    for (const Reading& r : after) {
        if (r.kind != Kind::SunSum && r.kind != Kind::Counter)
            continue;
        const auto it = was.find(r.where);
        if (it != was.end() && r.value < it->second->value)
            bad << QStringLiteral("%1: \"%2\" after \"%3\"").arg(r.where, r.text, it->second->text);
    }
    return bad;
}

class DemoDay : public testsupport::ProgramRun {
protected:
    // One start of the demonstration at `at` of the site's clock: the site
    // built on the folder as it is, the program polling it until every
    // view has read it; the looks at the start and after the watch.
    void Start(TDateTime at)
    {
        clock_.Set(at);
        if (site_) {
            program.reset();
            site_.reset();
            sim_->stop();
            ResetContext();
            ResetMessageTable();
        }
        sim_ = std::make_unique<ctlsim::Simulator>();
        site_ = std::make_unique<DemoSite>(*sim_);
        QString why;
        ASSERT_TRUE(site_->Build(&why)) << why.toStdString();
        ASSERT_TRUE(site_->List(home.filePath("Vizirad.ini"), &why)) << why.toStdString();
        MakeProgram();
        program->Start(0, {});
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
            90000);
        EXPECT_TRUE(unread.isEmpty()) << unread.join(u' ').toStdString();
    }

    // Watches the start: every look holds together, and nothing goes back
    // from the last look (of this start or the one before).
    void Watch(const char* when, int watchMs = kWatchMs)
    {
        const SunEvents sun = SunRiseSetFor(DateOf(clock_.Now()), ReadSiteSettings(IniFile(home.filePath("Vizirad.ini"))));
        const std::vector<Reading> first = Look(Main());
        EXPECT_FALSE(first.empty()) << when;
        QStringList bad = Inconsistent(first, SunUpAt(clock_.Now(), sun)) + WentBack(last_, first);
        testsupport::WaitUntil([] { return false; }, watchMs);
        const std::vector<Reading> second = Look(Main());
        bad += Inconsistent(second, SunUpAt(clock_.Now(), sun)) + WentBack(first, second);
        bad.removeDuplicates();
        EXPECT_TRUE(bad.isEmpty()) << when << ":\n" << bad.join(u'\n').toStdString();
        last_ = second;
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
};

TEST_F(DemoDay, NightSunriseAndNoonHoldTogether)
{
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(home.path());
    const TDateTime day = EncodeDate(2026, 3, 20);
    Start(day + 1.5 / 24);
    Watch("night", kFirstWatchMs);

    // Sunrise at the program's site, as its settings place it.
    const SunEvents sun = SunRiseSetFor(day, ReadSiteSettings(IniFile(home.filePath("Vizirad.ini"))));
    ASSERT_TRUE(sun.Rise && sun.Set);
    const double rise = *sun.Rise - std::floor(*sun.Rise);
    const double set = *sun.Set - std::floor(*sun.Set);
    ASSERT_GT(rise, 3.0 / 24);
    Start(day + rise - 1.0 / 1440);
    Watch("sunrise");

    Start(day + (rise + set) / 2);
    Watch("noon");
    QDir::setCurrent(oldCurrent);
}

} // namespace
} // namespace vz
