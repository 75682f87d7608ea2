// What the demonstration's site gives a row by its name and units: a count
// of things a site has stays small and still, a meter's volume per pulse
// matches a meter, hours of work and pulses only grow, and the boiler
// room's water temperatures, requests and powers read like winter heating;
// a row that lists its choices holds one of them, light is what a row's
// units say, a plant weighs what its season says, and a damaged
// controller list is read no further than Vizirad's start reads it.
#include "platform/ini/ini_file.h"
#include "platform/text/datetime.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/app/demo_parts.h"
#include "vizirad/app/demo_site.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/tests/test_factory_support.h"
#include "testsupport/program_home.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>
#include <span>

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(DemoSiteRows, CountsByWhatTheyCount)
{
    const struct {
        const char* name;
        const char* units;
        bool grows;
        double atLeast;
        double atMost;
    } cases[] = {
        {"Количество групп ламп", "шт", false, 1, 6},
        {"Количество ламп в группе", "шт", false, 4, 16},
        {"Дренаж - Количество растений", "шт", false, 4, 40},
        {"Колич растений для сбора дренажа 1", "шт", false, 4, 40},
        {"Полив - Количество растений", "шт", false, 500, 10000},
        {"Дренаж - Объем на импульс измерителя", "мл", false, 10, 200},
        {"Полив - Объем на импульс счетчика", "л", false, 1, 100},
        {"Время работы УФ ламп", "час", true, 100, 20000},
        {"Дренаж - Количество импульсов измерителя", "имп", true, 0, 1000},
        {"Суммарный объём продезинфицированного", "м3", true, 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        demo::Count count;
        ASSERT_TRUE(demo::CountOf(QString::fromUtf8(c.name), QString::fromUtf8(c.units), &count));
        EXPECT_EQ(count.grows, c.grows);
        EXPECT_GE(count.start, c.atLeast);
        EXPECT_LE(count.start, c.atMost);
        if (c.grows) {
            EXPECT_GT(count.perMinute, 0);
        }
    }
    // Hours of work grow at the clock's pace.
    demo::Count hours;
    ASSERT_TRUE(demo::CountOf(QStringLiteral("Время работы УФ ламп"), QStringLiteral("час"), &hours));
    EXPECT_NEAR(hours.perMinute, 1.0 / 60, 1e-9);
    // A temperature and a flow count nothing.
    demo::Count none;
    EXPECT_FALSE(demo::CountOf(QStringLiteral("Температура воды"), QStringLiteral("°C"), &none));
    EXPECT_FALSE(demo::CountOf(QStringLiteral("Расход дренажного раствора"), QStringLiteral("м3/ч"), &none));
}

TEST(DemoSiteRows, SpansByNameAndUnits)
{
    const struct {
        const char* name;
        const char* units;
        double atLeast;
        double atMost;
    } cases[] = {
        // Heating water: held, requested and computed near what is measured.
        {"Контур 1 - ДЕРЖАТЬ температуру воды", "°C", 45, 75},
        {"Запрос температуры", "°C", 45, 75},
        {"Расчетная температура", "°C", 45, 75},
        {"Температура воды", "°C", 45, 75},
        {"Температура обратки", "°C", 35, 55},
        {"Температура прямой воды - ДЕРЖАТЬ", "°C", 45, 75},
        // Powers in MW, the Latin M included.
        {"Текущая мощность", "MВт", 0.1, 3},
        {"Запрос мощности от теплиц", "МВт", 0.1, 3},
        // A CO2 request is a difference, not a concentration.
        {"Запрос CO2 (разница зад и измер)", "ppm/10", 1, 50},
        // A pressure is a pressure even where the row names the water.
        {"Давление воды обратной", "бар", 1, 4},
        // Thermal disinfection holds the drain near boiling.
        {"Температура входа выдержки", "°C", 85, 99},
        {"Номинальная темп дезинфекции", "°C", 85, 99},
        // Irrigation water is no heating water.
        {"Держать температуру воды", "°C", 14, 28},
        // The air stays where plants grow.
        {"Температура воздуха", "°C", 14, 28},
        // A heating circuit's limits and optimum are water temperatures,
        // its maximum above its optimum above its minimum.
        {"Контур 2 - Максимальная температура", "°C", 70, 90},
        {"Контур 5 - Максимальная температура", "°C", 70, 90},
        {"Оптимальная температура контура 2 (если 0,то любая от мин до макс)", "°C", 43, 60},
        {"Контур 3 - Минимум Задан в Параметрах", "°C", 30, 43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double low = 0;
        double high = 0;
        ASSERT_TRUE(demo::SpanByName(QString::fromUtf8(c.name), QString::fromUtf8(c.units), &low, &high));
        EXPECT_GE(low, c.atLeast);
        EXPECT_LE(high, c.atMost);
        EXPECT_LT(low, high);
    }
    // A count of boilers or a heat carrier's flow is no water temperature.
    for (const auto& [name, units] : {std::pair{"Рабочие котлы", ""}, std::pair{"Расход теплоносителя", "м3/ч"}}) {
        SCOPED_TRACE(name);
        double low = 0;
        double high = 0;
        if (demo::SpanByName(QString::fromUtf8(name), QString::fromUtf8(units), &low, &high)) {
            EXPECT_LT(high, 40);
        }
    }
    // What comes back is cooler than what goes out.
    double supplyLow = 0, supplyHigh = 0, returnLow = 0, returnHigh = 0;
    ASSERT_TRUE(demo::SpanByName(QStringLiteral("Температура воды"), QStringLiteral("°C"), &supplyLow, &supplyHigh));
    ASSERT_TRUE(demo::SpanByName(QStringLiteral("Температура обратки"), QStringLiteral("°C"), &returnLow, &returnHigh));
    EXPECT_LT((returnLow + returnHigh) / 2, (supplyLow + supplyHigh) / 2);
}

TEST(DemoSiteRows, ChoicesTheCaptionLists)
{
    const struct {
        const char* name;
        int choice; // -1: the caption lists none
    } cases[] = {
        {"Управлять рН по датчику (0-рН1, 1-рН2, 2-среднее)", 0},
        {"Держать миксер полным (0-нет, 1-да)", 1},
        {"Измерено Т воды(мод 729)", -1},
        {"Контур 1 - Максимальная температура", -1},
        {"Пропорции (1-8)", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(demo::CaptionChoice(QString::fromUtf8(c.name)), c.choice);
    }
}

TEST(DemoSiteRows, LightByTheRowsUnits)
{
    const struct {
        const char* name;
        const char* units;
        bool light;
    } cases[] = {
        // The 09 mixer's and the lettuce line's sun sensor.
        {"Измерено Сол", "Вт/м2", true},
        {"Интенсивность сoлнца", "Вт/м2", true},
        {"Датчик света 1", "Вт/м2", true},
        {"Внутренняя освещенность", "Вт/м2", true},
        // A heat transfer and a sum of the day are no light.
        {"Коэфф. теплопровод. крыши", "Вт/м2*°C", false},
        {"Сегодня света", "Дж/см2", false},
        // A row that names no units says it by its name.
        {"Солнечная радиация", "", true},
        {"Температура воздуха", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(demo::LightShare(QString::fromUtf8(c.name), QString::fromUtf8(c.units)) > 0, c.light);
    }
}

// The plant the sap-flow gauge weighs is of a crop planted on 10 December:
// a seedling then, a grown plant later in the season, never more than a
// plant weighs, and growing all season long.
TEST(DemoSiteRows, OutsideAirFollowsTheSeasonAndTheDay)
{
    const struct {
        const char* when;
        TDateTime at;
        double latitude;
        double atLeast; // °C
        double atMost;
    } cases[] = {
        {"mid-December night, 57° N", EncodeDateTime(2026, 12, 15, 3, 0, 0), 57, -20, -3},
        {"mid-December afternoon, 57° N", EncodeDateTime(2026, 12, 15, 15, 0, 0), 57, -12, 3},
        {"late January, 57° N", EncodeDateTime(2026, 1, 20, 12, 0, 0), 57, -15, 0},
        {"July afternoon, 57° N", EncodeDateTime(2026, 7, 20, 15, 0, 0), 57, 15, 28},
        {"equinox noon, 57° N", EncodeDateTime(2026, 3, 20, 12, 0, 0), 57, -5, 8},
        {"mid-December afternoon, 35° S", EncodeDateTime(2026, 12, 15, 15, 0, 0), -35, 18, 35},
        {"July night, 35° S", EncodeDateTime(2026, 7, 20, 3, 0, 0), -35, 2, 14},
        {"the equator", EncodeDateTime(2026, 1, 20, 12, 0, 0), 0, 25, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const double air = demo::OutsideAir(c.at, c.latitude);
        EXPECT_GE(air, c.atLeast);
        EXPECT_LE(air, c.atMost);
    }
    // The afternoon is warmer than the night before it.
    for (double latitude : {-50.0, 0.0, 57.0})
        EXPECT_GT(demo::OutsideAir(EncodeDateTime(2026, 12, 15, 15, 0, 0), latitude),
                  demo::OutsideAir(EncodeDateTime(2026, 12, 15, 3, 0, 0), latitude) + 5);
}

TEST(DemoSiteRows, PlantWeighsWhatItsSeasonSays)
{
    const struct {
        TDateTime at;
        double day;     // of the season
        double atLeast; // kg
        double atMost;
    } cases[] = {
        {EncodeDate(2026, 12, 10), 0, 0.2, 0.6},
        {EncodeDate(2026, 12, 15), 5, 0.4, 1.5},
        {EncodeDate(2026, 1, 1), 22, 1, 4},
        {EncodeDate(2026, 3, 20), 100, 6, 9},
        {EncodeDate(2026, 12, 9), 364, 10, 15},
        // The season's edge: its last minute a grown plant, the day of
        // planting a seedling from its first minute on.
        {EncodeDateTime(2026, 12, 9, 23, 59, 0), 364 + 1439.0 / 1440, 10, 15},
        {EncodeDateTime(2026, 12, 10, 12, 0, 0), 0.5, 0.2, 0.6},
        // The year's turn inside the season.
        {EncodeDateTime(2026, 12, 31, 23, 59, 0), 21 + 1439.0 / 1440, 1, 4},
        {EncodeDate(2027, 1, 1), 22, 1, 4},
        // A season with 29 February in it is a day longer.
        {EncodeDate(2028, 3, 1), 82, 4, 9},
        {EncodeDateTime(2028, 12, 9, 23, 59, 0), 365 + 1439.0 / 1440, 10, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_NEAR(demo::SeasonDay(c.at), c.day, 1e-9);
        const double kg = demo::PlantKg(demo::SeasonDay(c.at));
        EXPECT_GE(kg, c.atLeast);
        EXPECT_LE(kg, c.atMost);
    }
    for (double day = 1; day < 366; ++day)
        EXPECT_GT(demo::PlantKg(day), demo::PlantKg(day - 1)) << day;
}

// The sun at noon of a clear day stands as high as the season and the
// latitude let it: weak in a northern December, strong in its June, and
// none in a polar night.
TEST(DemoSiteRows, SunFollowsTheSeasonAndTheLatitude)
{
    const struct {
        const char* when;
        TDateTime date;
        double latitude;
        double atLeast; // W/m2
        double atMost;
    } cases[] = {
        {"mid-December, 57° N", EncodeDate(2026, 12, 15), 57, 80, 170},
        {"late January, 57° N", EncodeDate(2026, 1, 25), 57, 150, 280},
        {"the equinox, 57° N", EncodeDate(2026, 3, 20), 57, 400, 520},
        {"June, 57° N", EncodeDate(2026, 6, 21), 57, 650, 800},
        {"mid-December, 35° S", EncodeDate(2026, 12, 15), -35, 750, 850},
        {"the equator", EncodeDate(2026, 3, 20), 0, 800, 850},
        {"a polar night, 75° N", EncodeDate(2026, 12, 15), 75, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const double noon = demo::NoonSun(c.date, c.latitude);
        EXPECT_GE(noon, c.atLeast);
        EXPECT_LE(noon, c.atMost);
    }
}

// What a clear day's sun sums at the program's site follows its latitude
// and the season: some two hundred J/cm2 in a December at 57° N, a
// summer's day at the same site some three thousand; the site's own
// latitude, as its settings give it.
TEST(DemoSiteRows, DaysSunFollowsTheSiteAndTheSeason)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    testsupport::UseProgramHome(home);
    const struct {
        double latitude;
        TDateTime date;
        double atLeast; // J/cm2
        double atMost;
    } cases[] = {
        {57, EncodeDate(2026, 12, 15), 150, 300},
        {57, EncodeDate(2026, 6, 21), 2500, 3200},
        {-35, EncodeDate(2026, 12, 15), 2400, 3600},
        {-35, EncodeDate(2026, 6, 21), 900, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.latitude << "° on day " << c.date);
        IniFile ini(home.filePath(QStringLiteral("Vizirad.ini")));
        ini.WriteFloat(QStringLiteral("Meteo"), QStringLiteral("Breadth"), c.latitude);
        ASSERT_TRUE(ini.Save());
        EXPECT_GE(demo::DaySun(c.date), c.atLeast);
        EXPECT_LE(demo::DaySun(c.date), c.atMost);
    }
}

// The fruit the sap-flow gauge measures grows a few grams every day of its
// weeks on the plant, and weighs what water of its size weighs; the gauge
// then goes on a young fruit.
TEST(DemoSiteRows, FruitGrowsEveryDay)
{
    const auto grams = [](double seasonDay) {
        const double cm = demo::FruitMm(seasonDay) / 10;
        return 3.14159265 / 6 * cm * cm * cm;
    };
    for (double day = 0; day + 1 < demo::kFruitDays; day += 0.25) {
        SCOPED_TRACE(day);
        EXPECT_GE(grams(day + 1) - grams(day), 0.5);
        EXPECT_LE(grams(day + 1) - grams(day), 6);
        EXPECT_GE(demo::FruitMm(day), 10);
        EXPECT_LE(demo::FruitMm(day), 70);
    }
    // Picked: the next one is a young fruit again.
    EXPECT_LT(demo::FruitMm(demo::kFruitDays + 0.5), demo::FruitMm(demo::kFruitDays - 0.5) / 2);
}

// A climate controller's vents, screens, CO2 dosing and heating follow the
// weather: vents shut while the heating holds the air in the cold, CO2
// dosed by day only, the energy screen drawn on a winter night and open by
// day, the mixing valves the wider the colder; what the controller reckons
// of them (least, most, gap) agrees with where they are; a setting with
// the same words is none of them.
TEST(DemoSiteRows, MechanismsFollowTheWeatherAndTheSun)
{
    using demo::Mechanism;
    const struct {
        const char* name;
        const char* units;
        Mechanism mechanism;
    } rows[] = {
        {"Положение фрамуги СЕВЕР", "%", Mechanism::Vent},
        {"Фрамуги Юг Состояние", "%", Mechanism::Vent},
        {"Фрамуги Ряд 3 Состояние", "%", Mechanism::Vent},
        {"Фрамуги - ДЕРЖАТЬ Подветренную", "%", Mechanism::Vent},
        {"Положение ЭКРАНА", "%", Mechanism::Screen},
        {"Экран термический Состояние", "%", Mechanism::Screen},
        {"Экран затеняющий Состояние", "%", Mechanism::ShadeScreen},
        {"Дозатор СО2 Состояние", "%", Mechanism::Co2Dosing},
        {"Смесительный клапан 2 Состояние", "%", Mechanism::Heating},
        {"Положение клапана AHU", "%", Mechanism::Vent},
        {"Клапан - ДЕРЖАТЬ положение", "%", Mechanism::Vent},
        {"Смесительный клапан AHU Состояние", "%", Mechanism::Heating},
        // What the controller reckons of them.
        {"Фрамуги - Минимум Задан в программе", "%", Mechanism::VentLeast},
        {"Фрамуги Минимум Рассчитан по солнцу", "%", Mechanism::VentLeast},
        {"Клапан - Минимум расчитан", "%", Mechanism::VentLeast},
        {"Фрамуги - Макс Наветренной Расчитан", "%", Mechanism::VentMost},
        {"Клапан - Максимум расчитан", "%", Mechanism::VentMost},
        {"Фрамуги - Рассчетный минимальный шаг", "%", Mechanism::VentStep},
        {"Экран термический - приоткрыть на", "%", Mechanism::ScreenGap},
        {"Экран - рассчитано приоткрытие", "%", Mechanism::ScreenGap},
        {"Экран термический - Минимамальное приоткрытие", "%", Mechanism::ScreenGapLeast},
        {"Экран термический - Максимамальное приоткрытие", "%", Mechanism::ScreenGapMost},
        {"Контур 2 - Нерегулируемость теплоносителя", "%", Mechanism::Unregulated},
        // The CO2 held and in the air, the fog sprayed.
        {"СО2 - ДЕРЖАТЬ концентрацию", "ppm/10", Mechanism::Co2Held},
        {"Концентрация СО2", "ppm/10", Mechanism::Co2Air},
        {"Датчик СО2 в теплице", "ppm/10", Mechanism::Co2Air},
        {"СИОД - Текущее задание распыления", "сек", Mechanism::Fogging},
        {"СИОД - текущее задание распыления", "сек", Mechanism::Fogging},
        {"СИОД - время работы с начала суток", "сек", Mechanism::FogToday},
        // Settings.
        {"Фрамуги - Максимальное открытие наветренной стороны", "%", Mechanism::None},
        {"Экран - (Тизм-Тзад) приоткрывает на", "%", Mechanism::None},
        {"Дозатор СО2 Режим", "", Mechanism::None},
        {"Положение теплицы относительно севера", "°", Mechanism::None},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(demo::MechanismOf(QString::fromUtf8(r.name), QString::fromUtf8(r.units)), r.mechanism);
    }
    const struct {
        const char* when;
        double air; // outside, °C
        double sun; // W/m2
        double vent;
        bool screenDrawn;
        bool co2;
        bool fog;
    } weather[] = {
        {"a December night in frost", -9, 0, 0, true, false, false},
        {"a December noon in frost", -4, 140, 0, false, true, false},
        {"a cool spring night", 4, 0, 0, true, false, false},
        {"a summer night", 16, 0, 32, false, false, false},
        {"a summer noon", 26, 750, 109.5, false, true, true},
    };
    for (const auto& w : weather) {
        SCOPED_TRACE(w.when);
        EXPECT_EQ(demo::MechanismAt(Mechanism::Vent, w.air, w.sun), std::min(60.0, w.vent));
        EXPECT_EQ(demo::MechanismAt(Mechanism::Screen, w.air, w.sun) >= 90, w.screenDrawn);
        EXPECT_EQ(demo::MechanismAt(Mechanism::Co2Dosing, w.air, w.sun) > 0, w.co2);
        // Dosed into air that holds less than is held.
        EXPECT_LT(demo::MechanismAt(Mechanism::Co2Air, w.air, w.sun) + 20, demo::MechanismAt(Mechanism::Co2Held, w.air, w.sun));
        EXPECT_EQ(demo::MechanismAt(Mechanism::Fogging, w.air, w.sun) > 0, w.fog);
        EXPECT_EQ(demo::MechanismAt(Mechanism::FogToday, w.air, w.sun) > 0, w.fog);
        for (Mechanism m : {Mechanism::Vent, Mechanism::VentLeast, Mechanism::VentMost, Mechanism::VentStep,
                            Mechanism::Screen, Mechanism::ScreenGap, Mechanism::ScreenGapLeast,
                            Mechanism::ScreenGapMost, Mechanism::ShadeScreen, Mechanism::Co2Dosing,
                            Mechanism::Heating}) {
            EXPECT_GE(demo::MechanismAt(m, w.air, w.sun), 0);
            EXPECT_LE(demo::MechanismAt(m, w.air, w.sun), 100);
        }
        // What the controller reckons agrees with where its mechanisms are:
        // the vents' least below them and their most above (low in frost),
        // a drawn screen's gap what it leaves open, inside its limits.
        const double vent = demo::MechanismAt(Mechanism::Vent, w.air, w.sun);
        EXPECT_LE(demo::MechanismAt(Mechanism::VentLeast, w.air, w.sun), vent);
        EXPECT_GE(demo::MechanismAt(Mechanism::VentMost, w.air, w.sun), vent);
        if (w.air < 0) {
            EXPECT_LE(demo::MechanismAt(Mechanism::VentMost, w.air, w.sun), 25);
        }
        const double screen = demo::MechanismAt(Mechanism::Screen, w.air, w.sun);
        const double gap = demo::MechanismAt(Mechanism::ScreenGap, w.air, w.sun);
        EXPECT_EQ(gap, screen > 0 ? 100 - screen : 0);
        EXPECT_LE(demo::MechanismAt(Mechanism::ScreenGapLeast, w.air, w.sun), gap);
        EXPECT_GE(demo::MechanismAt(Mechanism::ScreenGapMost, w.air, w.sun), gap);
        EXPECT_EQ(demo::MechanismAt(Mechanism::Unregulated, w.air, w.sun), 0);
    }
    EXPECT_GT(demo::MechanismAt(Mechanism::Heating, -9, 0), demo::MechanismAt(Mechanism::Heating, 10, 0) + 20);
    // The circuits' water: warmer the colder and darker, from their least up
    // to what the boiler room supplies.
    EXPECT_GT(demo::CircuitWaterAt(-9.8, 0), demo::CircuitWaterAt(-3.1, 450) + 10);
    EXPECT_GT(demo::CircuitWaterAt(-9.8, 0), demo::CircuitWaterAt(5, 0));
    for (double air : {-40.0, -9.8, 0.0, 15.0, 35.0})
        for (double sun : {0.0, 450.0, 900.0}) {
            EXPECT_GE(demo::CircuitWaterAt(air, sun), 35);
            EXPECT_LE(demo::CircuitWaterAt(air, sun), 60);
        }
    EXPECT_EQ(demo::MechanismAt(Mechanism::ShadeScreen, -4, 140), 0);
    EXPECT_GT(demo::MechanismAt(Mechanism::ShadeScreen, 26, 750), 0);
}

// Settings of a controller, one word or byte each, whose table's limits
// reach past what their cell holds or fit it.
const ParamSeed kSettingRows[] = {
    {.Name = "Порог охлаждения", .Format = 9, .Unit = "°C", .Min = 100, .Max = 800, .Index = 0},
    {.Name = "Порог нагрева", .Format = 9, .Unit = "°C", .Min = 100, .Max = 800, .Index = 2},
    {.Name = "Порог проветривания", .Format = 9, .Unit = "°C", .Min = 315, .Max = 320, .Index = 4},
    {.Name = "Порог досветки", .Format = 12, .Unit = "°C", .Min = 3150, .Max = 3200, .Index = 6},
    {.Name = "Порог полива", .Format = 4, .Unit = "°C", .Min = 10, .Max = 250, .Index = 8},
};

// A boiler room's limits of its supply, with the typical values its table
// names, beside a temperature whose table names none.
const ParamSeed kSupplyRows[] = {
    {.Name = "Максимальная температура подачи", .Format = 12, .Unit = "°C", .Min = 0, .Max = 100, .Def = 95, .Index = 0},
    {.Name = "Минимальная температура подачи", .Format = 12, .Unit = "°C", .Min = 0, .Max = 90, .Def = 70, .Index = 2},
    {.Name = "Температура в котельной", .Format = 12, .Unit = "°C", .Min = 0, .Max = 50, .Index = 4},
};

class SettingsView : public TFController {
public:
    explicit SettingsView(std::span<const ParamSeed> rows = kSettingRows)
        : rows_(rows)
    {
    }
    void Setup(const TControllerId& id) override
    {
        TFController::Setup(id);
        CreateBlock<testing::SampleBlock>([this](TBlock& b) {
            b.ParamCount = int32_t(rows_.size());
            b.ColCount = 1;
            b.DataSize = 10;
            b.WriteLen = 10;
            b.ShortName = "Настр";
            b.Caption = "Настройки";
            b.UseParams(SharedParams(rows_));
        });
    }

private:
    std::span<const ParamSeed> rows_;
};

// Where a row's furnished value must lie.
struct RowSpan {
    int row;
    double atLeast;
    double atMost;
};

// Every row of the table, furnished with several seeds, lies in its span
// and is shown in range.
void ExpectFurnishedInSpans(std::span<const ParamSeed> rows, std::span<const RowSpan> spans)
{
    ResetContext();
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SettingsView view(rows);
        view.Setup({.Type = 'E'});
        TBlock& block = *view.Blocks[0];
        std::mt19937 random(seed);
        std::vector<demo::SiteCell> cells;
        demo::Furnish(block, false, random, cells);
        for (const RowSpan& c : spans) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", row " << c.row);
            QString text;
            const double value = block.Value(kModeFormat, 1, c.row, text);
            EXPECT_GE(value, c.atLeast) << text.toStdString();
            EXPECT_LE(value, c.atMost) << text.toStdString();
            EXPECT_FALSE(text.trimmed().startsWith(QStringLiteral("? "))) << text.toStdString();
        }
    }
}

// A value's alarm and control limits, furnished apart, lie in their order.
const ParamSeed kLimitRows[] = {
    {.Name = "Положение фрамуг СЕВЕР - Нижняя аварийная граница", .Format = 12, .Unit = "%", .Max = 100, .Index = 0},
    {.Name = "Положение фрамуг СЕВЕР - Нижняя контрольная граница", .Format = 12, .Unit = "%", .Max = 100, .Index = 2},
    {.Name = "Положение фрамуг СЕВЕР - Верхняя контрольная граница", .Format = 12, .Unit = "%", .Max = 100, .Index = 4},
    {.Name = "Положение фрамуг СЕВЕР - Верхняя аварийная граница", .Format = 12, .Unit = "%", .Max = 100, .Index = 6},
    {.Name = "Температура контура 4 - Нижняя контрольная граница", .Format = 12, .Unit = "°C", .Max = 150, .Index = 8},
};

TEST(DemoSiteRows, LimitsLieInTheirOrder)
{
    ResetContext();
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        SettingsView view(kLimitRows);
        view.Setup({.Type = 'E'});
        TBlock& block = *view.Blocks[0];
        std::mt19937 random(seed);
        std::vector<demo::SiteCell> cells;
        demo::Furnish(block, false, random, cells);
        for (int row = 2; row <= 4; ++row) {
            QString lower, upper;
            EXPECT_LE(block.Value(kModeFormat, 1, row - 1, lower), block.Value(kModeFormat, 1, row, upper))
                << lower.toStdString() << " above " << upper.toStdString();
        }
        // A limit of another value stays where it was put.
        QString alone;
        EXPECT_GT(block.Value(kModeFormat, 1, 5, alone), 0) << alone.toStdString();
    }
}

// A setting whose table's limits reach past what its cell holds gets a
// value inside both, wherever in the block its bytes lie; one whose limits
// fit its cell gets a value anywhere inside them.
TEST(DemoSiteRows, SettingsGetValuesTheirCellsHold)
{
    const RowSpan spans[] = {
        {1, 100, 327.67}, // a word in hundredths at the block's first byte
        {2, 100, 327.67}, // the same further on
        {3, 315, 320},    // limits the word holds, near its end
        {4, 3150, 3200},  // so in tenths
        {5, 10, 250},     // a byte
    };
    ExpectFurnishedInSpans(kSettingRows, spans);
}

// A setting whose table names its typical value lies near it where its
// name and units alone would give another span: a supply limit of 95 °C
// is no air temperature.
TEST(DemoSiteRows, SettingsLieNearTheTypicalValueTheirTableNames)
{
    const RowSpan spans[] = {
        {1, 90, 100},
        {2, 66, 74},
        {3, 16, 26},
    };
    ExpectFurnishedInSpans(kSupplyRows, spans);
}

// Whatever the program has read of a site's controller, and in whatever
// order, its view names the controller as the controller answers the
// identity request, from the settings the site saved on: the dialog that
// adds a controller finds the numbers and the model the view shows. (An
// irrigation mixer's identity follows its configuration, which the site
// furnishes at random.) A drain's Id1 is its supplying mixer, which its
// view takes from its settings.
TEST(DemoSiteIdentity, EveryBlockReadNamesTheControllerAsItAnswers)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    testsupport::UseProgramHome(home);
    ResetContext();
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(home.path());
    ctlsim::Simulator sim;
    DemoSite site(sim);
    QString why;
    ASSERT_TRUE(site.Build(&why)) << why.toStdString();
    ASSERT_GT(site.Count(), 0);
    for (int i = 0; i < site.Count(); ++i) {
        ctlsim::Controller& controller = sim.controller(site.Net(i));
        const std::vector<uint8_t> a =
            controller.readMemory(ctlsim::kIdentityBlock, 0, ctlsim::kIdentityRequestBytes);
        SCOPED_TRACE(::testing::Message() << site.File(i).toStdString() << " answers " << int(a[0]) << ","
                                          << int(a[1]) << "," << int(a[2]) << "," << int(a[3]) << "," << int(a[4]));
        const TControllerId answered{.Id1 = a[0], .Id2 = a[1], .Id3 = a[2], .Model = a[3], .Type = a[4]};
        // The five bytes the identity request answers; the record's other
        // two are the archive's.
        auto named = [&answered](const TControllerId& id) {
            const bool drain = answered.Type == 91 || answered.Type == 120;
            return (drain || id.Id1 == answered.Id1) && id.Id2 == answered.Id2 && id.Id3 == answered.Id3
                   && id.Model == answered.Model && id.Type == answered.Type;
        };
        for (const bool backwards : {false, true}) {
            SCOPED_TRACE(backwards ? "last block first" : "first block first");
            std::unique_ptr<TFPicCtr> view =
                CreateView(answered, QFileInfo(site.File(i)).completeBaseName(), false);
            ASSERT_TRUE(view);
            const std::optional<QString> file = SettingsFileName(*view);
            ASSERT_TRUE(file);
            ASSERT_EQ(LoadControllerSettings(*view, *file), SettingsRead::Read) << file->toStdString();
            EXPECT_TRUE(named(view->Id)) << "as saved";
            std::vector<TBlock*> blocks;
            for (TBlock* b : view->Blocks)
                if (b && b->ReadLen > 0 && !b->IsAlias() && !b->Data().empty())
                    blocks.push_back(b);
            if (backwards)
                std::reverse(blocks.begin(), blocks.end());
            for (TBlock* b : blocks) {
                const std::span<uint8_t> data = b->Data();
                const int length = std::min<int>(b->ReadLen, int(data.size()));
                const std::vector<uint8_t> bytes = controller.readMemory(uint8_t(b->Index), 0, length);
                std::copy(bytes.begin(), bytes.end(), data.begin());
                b->SetValid(true);
                b->PostRead();
                EXPECT_TRUE(named(view->Id)) << "block " << int(b->Index) << " read: " << int(view->Id.Id1) << ","
                                             << int(view->Id.Id2) << "," << int(view->Id.Id3) << ","
                                             << int(view->Id.Model) << "," << int(view->Id.Type);
                // Shown: a table's first cell may take the identity anew.
                QString text;
                b->Value(kModeFormat, 0, 0, text);
                EXPECT_TRUE(named(view->Id)) << "block " << int(b->Index) << " shown: " << int(view->Id.Id1) << ","
                                             << int(view->Id.Id2) << "," << int(view->Id.Id3) << ","
                                             << int(view->Id.Model) << "," << int(view->Id.Type);
            }
        }
    }
    QDir::setCurrent(oldCurrent);
}

// A count of the controller list that no file holds (damaged, or written by
// hand) is read as far as Vizirad's start reads it, and the room the
// demonstration gives the list stays a number of controllers Vizirad keeps.
TEST(DemoSiteList, DamagedCountReadsNoFurtherThanVizirad)
{
    for (const int count : {300, 1000000, 2147483647}) {
        SCOPED_TRACE(count);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("Vizirad.ini"));
        {
            IniFile ini(file);
            ini.WriteInteger(QStringLiteral("Controllers"), QStringLiteral("CountCtr"), count);
            ini.WriteString(QStringLiteral("Controllers"), QStringLiteral("Ctr0"), QStringLiteral("own.ini"));
            ini.WriteString(QStringLiteral("Controllers"), QStringLiteral("Ctr0IP"), QStringLiteral("127.0.0.1:1"));
            ASSERT_TRUE(ini.Save());
        }
        ctlsim::Simulator sim;
        DemoSite site(sim);
        QString why;
        ASSERT_TRUE(site.List(file, &why)) << why.toStdString();
        const IniFile ini(file);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Controllers"), QStringLiteral("CountCtr"), 0), count);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Controllers"), QStringLiteral("Ctr0IP")), QStringLiteral("127.0.0.1:1"));
        const int room = ini.ReadInteger(QStringLiteral("Servis"), QStringLiteral("Maximum controllers"), 0);
        EXPECT_GE(room, 8);
        EXPECT_LE(room, 255);
    }
}

} // namespace
} // namespace vz
