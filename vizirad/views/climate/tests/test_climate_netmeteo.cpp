// The network data block: maxima over the open climate zones, their
// sources, the freshness and sensor tests, and the PID regulators whose
// outputs go into the state image.
#include "platform/text/format.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

#include <algorithm>
#include <functional>

namespace vz::testing {
namespace {

class ClimateNetTest : public ClimateTest {
protected:
    // Outdoor temperature (row 1) of a view, in hundredths, with its status.
    static void Outdoor(ClimateTestView& v, int16_t hundredths, uint8_t status = 0)
    {
        PutLE(v.State(), 1, hundredths);
        v.State().Image()[3] = status;
    }
};

TEST_F(ClimateNetTest, LargestFreshValueWinsAndNamesItsSource)
{
    ClimateTestView& a = MakeView("Первая");
    ClimateTestView& b = MakeView("Вторая");
    ListViews();
    Outdoor(a, 500);
    Outdoor(b, 700);
    a.Net().CollectMaxima();
    EXPECT_EQ(a.State().Word(1), 700);
    EXPECT_EQ(a.Net().SourceText[1], "Вторая ");
    EXPECT_EQ(Text(a.Net(), 3, 1), "Вторая ");
    EXPECT_TRUE(a.Net().IsValid());
}

TEST_F(ClimateNetTest, StaleAndFailedValuesDoNotCount)
{
    struct Case {
        const char* what;
        double bAgeMinutes;
        uint8_t aStatus;
        uint8_t bStatus;
        int16_t expected;
        const char* source;
    };
    const Case cases[] = {
        {"other controller 7 minutes old", 7, 0, 0, 500, "Первая "},
        {"other controller 5 minutes old", 5, 0, 0, 700, "Вторая "},
        {"other sensor failed (bit 0)", 0, 0, 0x01, 500, "Первая "},
        {"other sensor failed (bit 5)", 0, 0, 0x20, 500, "Первая "},
        {"every sensor failed", 0, 0x01, 0x20, 500, "~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClimateTestView& a = MakeView("Первая");
        ClimateTestView& b = MakeView("Вторая");
        ListViews();
        Outdoor(a, 500, c.aStatus);
        Outdoor(b, 700, c.bStatus);
        b.State().DataTime = clock.Now() - c.bAgeMinutes / 1440;
        a.Net().CollectMaxima();
        EXPECT_EQ(a.State().Word(1), c.expected);
        EXPECT_EQ(a.Net().SourceText[1], QString::fromUtf8(c.source));
        views_.clear();
    }
}

TEST_F(ClimateNetTest, EqualMaximaNameTheFirstListed)
{
    ClimateTestView& a = MakeView("Первая");
    ClimateTestView& b = MakeView("Вторая");
    ListViews();
    Outdoor(a, 700);
    Outdoor(b, 700);
    b.Net().CollectMaxima();
    EXPECT_EQ(b.Net().SourceText[1], "Первая ");
}

TEST_F(ClimateNetTest, HeatingMediumIsTheLargestRequest)
{
    ClimateTestView& a = MakeView("Первая");
    ClimateTestView& b = MakeView("Вторая");
    ListViews();
    const int row49 = 478; // "Надо теплоноситель", tenths of a degree
    PutLE(a.State(), 72 + row49, 650);
    PutLE(b.State(), 72 + 590 + row49, 720);
    a.Net().CollectMaxima();
    EXPECT_NEAR(Number(a.State(), 1, 16), 72.0, 1e-9);
    // None above 0: "0".
    PutLE(a.State(), 72 + row49, 0);
    PutLE(b.State(), 72 + 590 + row49, 0);
    a.Net().CollectMaxima();
    EXPECT_EQ(Number(a.State(), 1, 16), 0);
}

// The PC-hosted controller's rows are its own: its row 1 is the sun (218
// here), its outdoor temperature its row 4. The maxima read it there.
TEST_F(ClimateNetTest, AViewWithRowsOfItsOwnIsReadByItsOwnRows)
{
    static const ParamSeed kOwnRows[] = {
        {.Name = "Солнечная радиация", .Format = 13, .Unit = "", .Index = 0},
        {.Name = "Средняя солнечная радиация", .Format = 13, .Unit = "", .Index = 2},
        {.Name = "Накопленная сoлнечная радиация", .Format = 13, .Unit = "", .Index = 4},
        {.Name = "Температура наружная", .Format = 11, .Unit = "", .Index = 6},
    };
    const struct {
        int16_t own; // the PC-hosted controller's outdoor temperature, hundredths
        int16_t expected;
        const char* source;
    } cases[] = {
        {300, 500, "Первая "}, // below the other zone's: the sun's 218 is no temperature
        {700, 700, "ПК "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        ClimateTestView& a = MakeView("Первая");
        TestView pc;
        pc.CtrName = QStringLiteral("ПК");
        pc.Id = {0, 0, 0, 1, 'F', 0, 0};
        pc.NetNumber = 1;
        TBlock& own = pc.CreateBlock<FnBlock>([](TBlock& b) {
            b.ParamCount = 4;
            b.ColCount = 1;
            b.DataSize = 8;
            b.UseParams(SharedParams(std::span(kOwnRows)));
            b.ParamDefCount = 4;
        });
        own.Image()[0] = 0;
        own.Image()[1] = 218;
        own.Image()[6] = uint8_t(uint16_t(c.own) >> 8);
        own.Image()[7] = uint8_t(c.own & 0xFF);
        own.SetValid(true);
        own.DataTime = Clock::Now();
        std::vector<TFController*> tabs{&a, &pc};
        BuildHandClimList(tabs);
        Outdoor(a, 500);
        a.Net().CollectMaxima();
        EXPECT_EQ(a.State().Word(1), c.expected);
        EXPECT_EQ(a.Net().SourceText[1], QString::fromUtf8(c.source));
        pc.FreeBlocks();
        views_.clear();
    }
}

// A regulator's source row is read in each listed family by what it means
// there: the 852S keeps the held air temperature in its row 51 (its row 39
// is the light inside), the 863's normal set in row 39.
TEST_F(ClimateNetTest, ASourceRowIsReadByItsMeaningInEveryFamily)
{
    ClimateTestView& a = MakeView("Первая", 1);
    auto s = std::make_unique<ClimateTestView>();
    s->CtrName = QStringLiteral("Т852");
    s->Id = {1, 0, 0, 1, 'H', 0, 0};
    s->NetNumber = 1;
    Create852SBlocks(*s, *s);
    s->State().SetValid(true);
    s->State().DataTime = Clock::Now();
    ClimateTestView& b = *s;
    views_.push_back(std::move(s));
    ListViews();
    const auto put = [](TBlock& block, int32_t row, const char* value) {
        QString text = QString::fromUtf8(value);
        block.Value(kModeParse, 1, row, text);
    };
    put(a.State(), 39, "20");
    put(b.State(), 51, "24");
    put(b.State(), 39, "500"); // "Внутренняя освещенность", W/m2
    ASSERT_EQ(Text(b.State(), 0, 39), "Внутренняя освещенность");
    QString source = QStringLiteral("39");
    a.Net().Value(kModeParse, 1, 6, source);
    a.Net().CollectMaxima();
    EXPECT_NEAR(Number(a.Net(), 2, 6), 24.0, 1e-9);
    EXPECT_TRUE(a.Net().SourceText[6].startsWith(QStringLiteral("Т852"))) << a.Net().SourceText[6].toStdString();

    // A row no gathering knows counts where the row of that number is the
    // same row: the 852S's row 45 is a circuit's water, no absolute
    // humidity.
    put(b.State(), 45, "90");
    source = QStringLiteral("45"); // absolute humidity, computed
    a.Net().Value(kModeParse, 1, 6, source);
    a.Net().CollectMaxima();
    EXPECT_TRUE(a.Net().SourceText[6].startsWith(QStringLiteral("Первая"))) << a.Net().SourceText[6].toStdString();
}

// A regulator bound to a row no gathering knows takes every listed view
// whose row of that number carries the same name and unit, of any family:
// here a view of another family beside the 863, its row 27 named as the
// 863's CO2 concentration.
TEST_F(ClimateNetTest, ASourceRowOutsideTheGatheringCountsInEveryFamilyWithTheSameRow)
{
    const struct {
        const char* what;
        const char* name;
        const char* unit;
        bool counts;
    } cases[] = {
        {"same name and unit", "Концентрация СО2", "ppm/10", true},
        {"same name, another unit", "Концентрация СО2", "ppm", false},
        {"another name, same unit", "СО2 - ДЕРЖАТЬ концентрацию", "ppm/10", false},
    };
    // A table of rows per case: the shared tables are kept by their seed.
    static std::array<std::array<ParamSeed, 27>, 3> tables;
    static_assert(sizeof(cases) / sizeof(cases[0]) == 3);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        std::array<ParamSeed, 27>& rows = tables[k];
        rows[26] = {.Name = c.name, .Format = 12, .Unit = c.unit, .Index = 0};
        ClimateTestView& a = MakeView("Первая", 1);
        TestView other;
        other.CtrName = QStringLiteral("Т714");
        other.Id = {1, 0, 0, 1, 'C', 0, 0};
        other.NetNumber = 1;
        TBlock& state = other.CreateBlock<FnBlock>([&rows](TBlock& b) {
            b.ParamCount = 27;
            b.ColCount = 1;
            b.DataSize = 2;
            b.UseParams(SharedParams(std::span<const ParamSeed>(rows)));
            b.ParamDefCount = 27;
        });
        state.SetValid(true);
        state.DataTime = Clock::Now();
        std::vector<TFController*> tabs{&a, &other};
        BuildHandClimList(tabs);
        QString mine = QStringLiteral("60");
        a.State().Value(kModeParse, 1, 27, mine);
        QString theirs = QStringLiteral("70");
        state.Value(kModeParse, 1, 27, theirs);
        ASSERT_EQ(Text(state, 1, 27).left(2), "70");
        QString source = QStringLiteral("27");
        a.Net().Value(kModeParse, 1, 6, source);
        a.Net().CollectMaxima();
        EXPECT_NEAR(Number(a.Net(), 2, 6), c.counts ? 70.0 : 60.0, 1e-9);
        EXPECT_TRUE(a.Net().SourceText[6].startsWith(c.counts ? QStringLiteral("Т714") : QStringLiteral("Первая")))
            << a.Net().SourceText[6].toStdString();
        other.FreeBlocks();
        views_.clear();
    }
}

TEST_F(ClimateNetTest, ColumnsOfARegulatorRow)
{
    ClimateTestView& a = MakeView("Первая");
    TNetMeteo_VQ& net = a.Net();
    net.SetValid(true);
    EXPECT_EQ(Text(net, 0, 0), Msg(283));
    EXPECT_EQ(Text(net, 5, 0), "Регулятор");
    EXPECT_EQ(Text(net, 5, 7), Msg(289) + " 2");
    // Row 6 stands for the outdoor humidity until a source row is chosen.
    EXPECT_EQ(Text(net, 0, 6), "Bлажность наружная");
    QString nine = QStringLiteral("9");
    net.Value(kModeParse, 1, 6, nine);
    EXPECT_EQ(Text(net, 0, 6), "Давление воды прямой");
    // A source row beyond the state table is shown and taken as 0.
    net.Image()[0] = 250;
    EXPECT_EQ(Text(net, 1, 6), "0");
    EXPECT_EQ(net.Image()[0], 0);
    EXPECT_EQ(Text(net, 0, 6), "Bлажность наружная");
    // Rows 1..5 have no regulator columns.
    EXPECT_TRUE(Text(net, 4, 1).isEmpty());
    // A text that is no number shows "?" and leaves the record alone.
    QString good = QStringLiteral("50");
    net.Value(kModeParse, 4, 6, good);
    const std::vector<uint8_t> before(net.Image().begin(), net.Image().end());
    QString bad = QStringLiteral("abc");
    net.Value(kModeParse, 4, 6, bad);
    EXPECT_EQ(bad, "?");
    EXPECT_EQ(Cells().CellNoData, 1);
    QString badCoefficient = QStringLiteral("x1");
    net.Value(kModeParse, 8, 6, badCoefficient);
    EXPECT_EQ(badCoefficient, "?");
    EXPECT_EQ(std::vector<uint8_t>(net.Image().begin(), net.Image().end()), before);
    // The coefficients are the doubles of the record.
    QString p = FloatToStr(2.5);
    net.Value(kModeParse, 7, 8, p);
    EXPECT_EQ(net.RecordDouble(2, 8), 2.5);
}

TEST_F(ClimateNetTest, PidStepClampsAndKeepsTheIntegralAtTheLimits)
{
    ClimateTestView& a = MakeView("Первая");
    TNetMeteo_VQ& net = a.Net();
    net.SetRecordDouble(0, 8, 10); // P
    net.SetRecordDouble(0, 16, 1); // I
    net.SetRecordDouble(0, 24, 2); // D
    net.SetRecordDouble(0, 40, 20);

    EXPECT_EQ(net.PidStep(0, 20, 25), "55"); // 5 x 10 + 5 x 1
    EXPECT_EQ(net.RecordDouble(0, 32), 5);
    EXPECT_EQ(net.RecordDouble(0, 40), 20);

    EXPECT_EQ(net.PidStep(0, 10, 25), "100"); // clamped
    EXPECT_EQ(net.RecordDouble(0, 32), 5);    // integral kept
    EXPECT_EQ(net.RecordDouble(0, 40), 10);

    EXPECT_EQ(net.PidStep(0, 40, 25), "0");   // clamped below
    EXPECT_EQ(net.RecordDouble(0, 32), 5);
}

TEST_F(ClimateNetTest, RegulatorOutputsGoIntoTheStateImage)
{
    ClimateTestView& a = MakeView("Первая");
    ListViews();
    TNetMeteo_VQ& net = a.Net();
    // Regulator 1 (row 6) on the outdoor humidity: measured 40 %, set 50 %.
    PutLE(a.State(), 16, 4000);
    QString setpoint = QStringLiteral("50");
    net.Value(kModeParse, 4, 6, setpoint);
    net.SetRecordDouble(0, 8, 3);
    net.CollectMaxima();
    EXPECT_EQ(a.State().Image()[48], 30);
    EXPECT_EQ(Text(net, 6, 6).left(2), "30");
}

TEST_F(ClimateNetTest, StateRowsOneToElevenAreServedByTheNetworkBlock)
{
    ClimateTestView& a = MakeView("Первая");
    PutLE(a.State(), 10, 180); // wind direction
    PutLE(a.State(), 7, 0);    // calm
    const QString calm = Text(a.State(), 1, 4);
    EXPECT_TRUE(calm.startsWith("180")) << calm.toStdString();
    QString expected;
    WindDirName(0, expected, 180);
    EXPECT_TRUE(calm.endsWith(expected));
    EXPECT_EQ(Text(a.State(), 0, 4), "Направление ветра");
}

// What the maxima take from each listed zone is kept between runs. After
// every change a read or the operator makes, and after every view has run
// its maxima as its poll does, each view's maxima are those a fresh read
// of every cell gives.
TEST_F(ClimateNetTest, KeptContributionsFollowEveryChange)
{
    const auto familyView = [this](const char* name, uint8_t type, uint8_t zones) -> ClimateTestView& {
        auto v = std::make_unique<ClimateTestView>();
        v->CtrName = QString::fromUtf8(name);
        v->Id = {1, 0, 0, zones, type, 0, 0};
        v->NetNumber = 1;
        if (type == 'G')
            Create852UBlocks(*v, *v, false);
        else
            Create852SBlocks(*v, *v);
        v->State().SetValid(true);
        v->State().DataTime = Clock::Now();
        views_.push_back(std::move(v));
        return *views_.back();
    };
    const auto put = [](TBlock& block, int32_t zone, int32_t row, const char* value) {
        QString text = QString::fromUtf8(value);
        block.Value(kModeParse, zone, row, text);
    };
    const auto source = [](ClimateTestView& v, int32_t row, int32_t stateRow) {
        QString text = QString::number(stateRow);
        v.Net().Value(kModeParse, 1, row, text);
    };
    // An 863 view as the next read leaves it: outdoor values, air
    // temperatures (row 21), circuit 1 water (row 31), a vents' mode (row
    // 103, words 32..34) and the heating-medium request (row 49).
    const auto fill = [&](ClimateTestView& v, int16_t outdoor, int16_t humidity, std::vector<const char*> air,
                          const char* water, uint8_t mode, const char* medium) {
        Outdoor(v, outdoor);
        PutLE(v.State(), 16, humidity);
        for (size_t z = 0; z < air.size(); ++z)
            put(v.State(), int32_t(z + 1), 21, air[z]);
        put(v.State(), 1, 31, water);
        v.State().Image()[size_t(v.State().ZoneBase(1) + 104)] = mode;
        put(v.State(), 2, 49, medium);
    };

    ClimateTestView& a = MakeView("Первая", 2);
    ClimateTestView& u = familyView("Т852U", 'G', 2);
    ClimateTestView& s = familyView("Т852S", 'H', 1);
    ClimateTestView* b = &MakeView("Вторая", 3);
    ListViews();
    fill(a, 500, 4000, {"20", "21"}, "55", 0, "65");
    fill(*b, 700, 6000, {"22", "19", "26"}, "60", 1, "72");
    put(u.State(), 1, 31, "18");
    put(s.State(), 1, 27, "17");
    // Only b's outdoor humidity sensor works.
    for (ClimateTestView* v : {&a, &u, &s})
        v->State().Image()[size_t(v->State().ParamDef(6)->Index + 2)] = 0x01;
    // Held air temperature of b's zone 3, half a degree above the shown.
    PutLE(b->State(), size_t(b->State().ZoneBase(3) + 88), 2650);
    // Row 7's regulator on row 31: the 863's circuit water, the 852U's air
    // temperature for heating; row 8's on the vents' mode.
    source(a, 7, 31);
    source(u, 7, 31);
    source(a, 8, 103);
    const auto now = [] { return Clock::Now(); };

    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"every view polled", [] {}},
        {"a read changes the outdoor temperature", [&] { Outdoor(*b, 900); }},
        {"another view's network block takes row 6 from another row", [&] { source(*b, 6, 9); }},
        {"another view's data grow stale", [&] { b->State().DataTime = now() - 7.0 / 1440; }},
        {"and are read again", [&] { b->State().DataTime = now(); }},
        {"another view has no valid data", [&] { b->State().SetValid(false); }},
        {"and has them again", [&] { b->State().SetValid(true); }},
        {"another view reads its configuration: rows flagged off are absent",
         [&] { b->ConfigBlock->SetValid(true); }},
        {"and a flag of it comes on", [&] {
             const TParamDef* flag = b->ConfigBlock->ParamDef(b->State().ParamDef(31)->Cfg);
             b->ConfigBlock->Image()[size_t(flag->Index)] = 1;
         }},
        {"the language names the vents' modes otherwise", [] { SetMsg(32, QStringLiteral("Режим Б")); }},
        {"the translation gives the outdoor temperature another unit",
         [&] { a.State().ParamDef(1)->Unit = QStringLiteral("град"); }},
        {"the shown air temperature is drawn towards the held one",
         [] { ClimateEnv().SmoothFactor = 1; }},
        {"another view has one zone less before the list is built again", [&] {
             b->ZoneCount = 2;
             b->State().ColCount = 2;
         }},
        {"a view closes and another opens", [&] {
             views_.erase(std::find_if(views_.begin(), views_.end(), [&](auto& v) { return v.get() == b; }));
             b = &MakeView("Третья", 3);
             ListViews();
             fill(*b, 800, 5000, {"23", "24", "25"}, "58", 2, "70");
         }},
        {"a view kept from the start has one zone more and the list is built again", [&] {
             a.ZoneCount = 3;
             a.State().ColCount = 3;
             ListViews();
             put(a.State(), 3, 21, "24");
         }},
    };
    const auto expectKeptAsRead = [&](const char* when) {
        for (auto& v : views_) {
            for (int32_t row = 0; row <= kNetMeteoRows; ++row) {
                SCOPED_TRACE(::testing::Message() << when << ", " << v->CtrName.toStdString() << ", row " << row);
                const TNetMeteo_VQ::Maximum kept = v->Net().MaximumOf(row, true);
                const TNetMeteo_VQ::Maximum read = v->Net().MaximumOf(row, false);
                EXPECT_EQ(kept.View, read.View);
                EXPECT_EQ(kept.Zone, read.Zone);
                EXPECT_EQ(kept.Row, read.Row);
                EXPECT_EQ(kept.Value, read.Value);
                EXPECT_EQ(kept.Text, read.Text);
            }
        }
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        expectKeptAsRead("after the change");
        for (auto& v : views_)
            v->Net().CollectMaxima();
        expectKeptAsRead("after every view's maxima");
    }
    // The 852U's regulator on its air temperature for heating took the
    // warmest zone of the view opened last, in its own row.
    EXPECT_TRUE(u.Net().SourceText[7].startsWith(QStringLiteral("Третья"))) << u.Net().SourceText[7].toStdString();
    EXPECT_NEAR(Number(u.Net(), 2, 7), 25.0, 1e-9);
}

} // namespace
} // namespace vz::testing
