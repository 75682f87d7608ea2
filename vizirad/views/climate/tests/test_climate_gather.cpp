// The table of what a gathered value means in each climate family's state
// table: every row it names holds that quantity (by the row's name) in the
// quantity's unit, and a family it leaves out of a quantity has no row of
// that meaning at all.
#include "vizirad/views/climate/climate_gather.h"

#include "vizirad/views/climate/climate37_tables.h"
#include "vizirad/views/climate/climate714_tables.h"
#include "vizirad/views/climate/climate852_tables.h"
#include "vizirad/views/climate/climate_state_tables.h"
#include "vizirad/pcctl/pcctl_state_tables.h"
#include "vizirad/core/tests/test_block_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

namespace vz {
namespace {

struct Family {
    GatherTable table;
    const char* name;
    std::span<const ParamSeed> rows;
    bool units = true; // whether its rows name their units
};

// What the rows of a quantity are called in the families' tables.
const char* const kNames[kGatheredCount] = {
    R"(^(Темпер воздуха ?|Температура для отопления|Темпер воздуха центр)$)",
    R"(^Температура воздуха (- )?ДЕРЖАТЬ$)",
    R"(^Запрос СО2 \(разница зад и измер\)$)",
    R"(^Относит влажность воздуха( 1)?$)",
    R"(^Влажность воздуха (- )?ДЕРЖАТЬ$)",
    R"(^Контур (1|нижний) (- Тем?пература|Т) воды$)",
    R"(^Контур (1|нижний) (- )?ДЕРЖАТЬ (температуру|T) воды$)",
    R"(^Контур (2|верхний) (- Тем?пература|Т) воды$)",
    R"(^Контур (2|верхний) (- )?ДЕРЖАТЬ температуру воды$)",
    R"(^Контур (3|AHU) (- Тем?пература|Т) воды$)",
    R"(^Контур (3|AHU) (- )?ДЕРЖАТЬ температуру воды$)",
    R"(^Контур (4|боковой) (- Тем?пература|Т) воды$)",
    R"(^Контур (4|боковой) (- )?ДЕРЖАТЬ температуру воды$)",
    R"(^Контур (5|подлотковый) (- Тем?пература|Т) воды$)",
    R"(^Контур (5|подлотковый) (- )?ДЕРЖАТЬ температуру воды$)",
    R"(^(Фрамуги - ДЕРЖАТЬ Подветренную|Подветренные фрамуги ДЕРЖАТЬ|Клапан - ДЕРЖАТЬ положение)$)",
    R"(^(Фрамуги - ДЕРЖАТЬ Наветренную|Наветренные фрамуги ДЕРЖАТЬ)$)",
    R"(^(Смесительный клапан (1|нижнего контура) Состояние|Контур 1 Смеситель положение)$)",
    R"(^(Смесительный клапан (2|верхнего контура) Состояние|Контур 2 Смеситель положение)$)",
    R"(^(Смесительный клапан (3|AHU) Состояние|Контур 3 Смеситель положение)$)",
    R"(^(Смесительный клапан (4|бокового контура) Состояние|Контур 4 Смеситель положение)$)",
    R"(^(Смесительный клапан (5|подлоткового контура) Состояние|Контур 5 Смеситель положение)$)",
    R"(^Фрамуги (Север|Ряд 1) Состояние$)",
    R"(^Фрамуги Юг (Состояние|положение)$)",
    R"(^Дозатор СО2 Состояние$)",
    R"(^(Надо|Максимальный) теплоноситель$)",
    R"(^Температура наружная$)",
    R"(^(Интенсивность сoлнца|Солнечная радиация)$)",
    R"(^Скорость ветра$)",
    R"(^Направление ветра$)",
    R"(^(Дождь|Осадки)$)",
    R"(^Bлажность наружная$)",
    R"(^Температура воды прямой$)",
    R"(^Температура воды обратной$)",
    R"(^Давление воды прямой$)",
    R"(^Давление воды обратной$)",
    R"(^Расход воды$)",
};

// A row of the PC-hosted controller that something of it writes: a sensor
// its inputs feed, a set point its programs feed, a correction its strategy
// feeds, or a row computed from others.
bool WrittenBy857(const ParamSeed& seed)
{
    return (seed.Flags & (pcctl::kHotSensor | pcctl::kHotSetpoint | pcctl::kHotCorrection)) != 0
           || seed.Operation != 0;
}

// The families of the table with their state tables.
std::array<Family, 6> Families()
{
    return {{
        {GatherTable::C37, "37", Climate37StateTable()},
        {GatherTable::C714, "714", Climate714StateTable()},
        {GatherTable::C863, "863", kHotVQParams},
        {GatherTable::C864, "864 and 852U", kHot864Params},
        {GatherTable::C852S, "852S", kHot852SParams},
        // The PC-hosted controller: one zone, rows of its own, no units.
        {GatherTable::C857, "857", pcctl::Hot857Seed(), false},
    }};
}

TEST(ClimateGather, EveryRowNamedHoldsItsQuantityAndFamiliesLeftOutHaveNone)
{
    for (const Family& f : Families()) {
        for (int q = 0; q < kGatheredCount; ++q) {
            const Gathered quantity = Gathered(q);
            const QRegularExpression name(QString::fromUtf8(kNames[q]));
            SCOPED_TRACE(std::string(f.name) + ", quantity " + std::to_string(q) + " " + kNames[q]);
            const int32_t row = GatheredRow(f.table, quantity);
            if (row == 0) {
                // The PC-hosted controller names some rows nothing of it
                // writes: such a row holds nothing to gather.
                for (size_t r = 0; r < f.rows.size(); ++r)
                    EXPECT_FALSE(name.match(QString::fromUtf8(f.rows[r].Name)).hasMatch()
                                 && (f.table != GatherTable::C857 || WrittenBy857(f.rows[r])))
                        << "row " << r + 1 << " holds the quantity left out";
                continue;
            }
            ASSERT_LE(size_t(row), f.rows.size());
            const ParamSeed& seed = f.rows[size_t(row - 1)];
            EXPECT_TRUE(name.match(QString::fromUtf8(seed.Name)).hasMatch()) << seed.Name;
            if (f.units) {
                EXPECT_EQ(QString::fromUtf8(seed.Unit), GatheredUnit(quantity)) << seed.Name;
            }
            EXPECT_EQ(GatheredQuantityOf(f.table, row), quantity);
        }
    }
    // No family outside the table takes part.
    for (int q = 0; q < kGatheredCount; ++q)
        EXPECT_EQ(GatheredRow(GatherTable::None, Gathered(q)), 0);
}

// A quantity is read from a row that keeps it as the others do: in the
// families whose rows carry units and kinds, one value type, unit and kind
// per quantity; the PC-hosted controller's rows carry none, and a row of it
// that is a regulator's or an output's state (shown as off, on, pulsed or
// undefined) is no value of any quantity.
TEST(ClimateGather, EveryRowGatheredIsAValueOfItsQuantityNeverAState)
{
    for (int q = 0; q < kGatheredCount; ++q) {
        const Gathered quantity = Gathered(q);
        const ParamSeed* first = nullptr;
        const char* firstName = "";
        int firstKind = 0;
        for (const Family& f : Families()) {
            const int32_t row = GatheredRow(f.table, quantity);
            if (!f.units || row == 0)
                continue;
            ASSERT_LE(size_t(row), f.rows.size());
            const ParamSeed& seed = f.rows[size_t(row - 1)];
            SCOPED_TRACE(std::string(f.name) + ", quantity " + std::to_string(q) + ", row "
                         + std::to_string(row) + " " + seed.Name);
            EXPECT_EQ(QString::fromUtf8(seed.Unit), GatheredUnit(quantity));
            // The 37 marks a measured value with kind 20 where the others
            // use 24.
            const int kind = f.table == GatherTable::C37 && seed.Kind == 20 ? 24 : seed.Kind;
            if (!first) {
                first = &seed;
                firstName = f.name;
                firstKind = kind;
                continue;
            }
            EXPECT_EQ(int(seed.Format), int(first->Format)) << "value type of the " << firstName;
            EXPECT_EQ(kind, firstKind) << "kind of the " << firstName;
        }
        const std::span<const ParamSeed> pc = pcctl::Hot857Seed();
        const int32_t row = GatheredRow(GatherTable::C857, quantity);
        if (row == 0)
            continue;
        ASSERT_LE(size_t(row), pc.size());
        const ParamSeed& seed = pc[size_t(row - 1)];
        EXPECT_EQ(seed.Flags & (pcctl::kHotRegulator | pcctl::kHotOutput), 0u)
            << "857, quantity " << q << ", row " << row << " " << seed.Name << " is a state";
    }
}

// A set point the PC-hosted controller is gathered by is one it holds: the
// sum of its program's set point and the strategy's correction. A held row
// nothing writes reads 0 and would stand beside the others' set points as
// one; such a quantity is left out.
TEST(ClimateGather, The857IsGatheredOnlyBySetPointsItComputes)
{
    const Gathered held[] = {Gathered::HeldAirTemp,  Gathered::HeldHumidity, Gathered::Circuit1Held,
                             Gathered::Circuit2Held, Gathered::Circuit3Held, Gathered::Circuit4Held,
                             Gathered::Circuit5Held, Gathered::LeeVentsHeld, Gathered::WindVentsHeld};
    const std::span<const ParamSeed> pc = pcctl::Hot857Seed();
    for (const Gathered quantity : held) {
        const int32_t row = GatheredRow(GatherTable::C857, quantity);
        SCOPED_TRACE("quantity " + std::to_string(int(quantity)) + ", row " + std::to_string(row));
        if (row == 0)
            continue;
        ASSERT_LE(size_t(row), pc.size());
        const ParamSeed& seed = pc[size_t(row - 1)];
        ASSERT_EQ(int(seed.Operation), 1) << seed.Name << " is no sum";
        ASSERT_GE(seed.OperandA, 1);
        ASSERT_GE(seed.OperandB, 1);
        EXPECT_NE(pc[size_t(seed.OperandA - 1)].Flags & pcctl::kHotSetpoint, 0u) << seed.Name;
        EXPECT_NE(pc[size_t(seed.OperandB - 1)].Flags & pcctl::kHotCorrection, 0u) << seed.Name;
    }
    // The two it computes are gathered.
    EXPECT_NE(GatheredRow(GatherTable::C857, Gathered::HeldAirTemp), 0);
    EXPECT_NE(GatheredRow(GatherTable::C857, Gathered::HeldHumidity), 0);
}

// Every row the PC-hosted controller is gathered by holds a value something
// of it writes; a row nothing writes (a regulator's position, the heating
// medium asked for, the wind direction) reads 0 and would stand beside the
// others' values as one.
TEST(ClimateGather, The857IsGatheredOnlyByRowsSomethingOfItWrites)
{
    const std::span<const ParamSeed> pc = pcctl::Hot857Seed();
    for (int q = 0; q < kGatheredCount; ++q) {
        const int32_t row = GatheredRow(GatherTable::C857, Gathered(q));
        if (row == 0)
            continue;
        ASSERT_LE(size_t(row), pc.size());
        const ParamSeed& seed = pc[size_t(row - 1)];
        EXPECT_TRUE(WrittenBy857(seed)) << "quantity " << q << ", row " << row << " " << seed.Name;
    }
}

// A view of a family whose state block has the family's rows.
class FamilyView {
public:
    FamilyView(uint8_t type, std::span<const ParamSeed> rows)
    {
        view_.Id = {1, 0, 0, 1, type, 0, 0};
        view_.CreateBlock<testing::FnBlock>([rows](TBlock& b) {
            b.ParamCount = uint16_t(rows.size());
            b.ColCount = 1;
            b.DataSize = 2;
            b.UseParams(SharedParams(rows));
            b.ParamDefCount = uint16_t(rows.size());
        });
    }
    ~FamilyView() { view_.FreeBlocks(); }
    const TFController& View() const { return view_; }

private:
    testing::TestView view_;
};

class ClimateGatherViews : public testing::BlockTest {};

TEST_F(ClimateGatherViews, ARowMeansTheSameInTheOtherFamily)
{
    const FamilyView v37('A', Climate37StateTable());
    const FamilyView v714('C', Climate714StateTable());
    const FamilyView v863('E', kHotVQParams);
    const FamilyView v852u('G', kHot864Params);
    const FamilyView v852s('H', kHot852SParams);
    const FamilyView v857('F', pcctl::Hot857Seed());
    ASSERT_EQ(GatherTableOf(v37.View()), GatherTable::C37);
    ASSERT_EQ(GatherTableOf(v714.View()), GatherTable::C714);
    ASSERT_EQ(GatherTableOf(v863.View()), GatherTable::C863);
    ASSERT_EQ(GatherTableOf(v852u.View()), GatherTable::C864);
    ASSERT_EQ(GatherTableOf(v852s.View()), GatherTable::C852S);
    ASSERT_EQ(GatherTableOf(v857.View()), GatherTable::C857);
    const struct {
        const char* what;
        const FamilyView& own;
        int32_t row;
        const FamilyView& other;
        int32_t expected;
    } cases[] = {
        // Through the quantity.
        {"714 air temperature in the 852S", v714, 21, v852s, 27},
        {"37 first circuit in the 864 table", v37, 71, v852u, 88},
        {"852S air temperature in the 714", v852s, 27, v714, 21},
        {"714 outdoor temperature in the 857", v714, 1, v857, 4},
        {"852S air temperature in the 857", v852s, 27, v857, 30},
        {"857 air temperature in the 864 table", v857, 30, v852u, 31},
        {"CO2 request the 37 lacks", v863, 130, v37, 0},
        {"water flow the 857 does not measure", v714, 11, v857, 0},
        // A row no gathering knows: the row of that number where it
        // carries the same name and unit, whatever the family.
        {"714 CO2 concentration in the 863", v714, 27, v863, 27},
        {"714 CO2 concentration in the 37", v714, 27, v37, 27},
        {"863 CO2 concentration in the 714", v863, 27, v714, 27},
        {"863 absolute humidity in the 863", v863, 45, v863, 45},
        {"863 absolute humidity in the 714", v863, 45, v714, 45},
        {"863 absolute humidity in the 37", v863, 45, v37, 45},
        {"714 row 27 is the 852S's air for heating", v714, 27, v852s, 0},
        {"714 row 27 is the 864 table's humidity", v714, 27, v852u, 0},
        {"714 row 27 is the 857's air set point", v714, 27, v857, 0},
        {"863 row 45 is the 852S's circuit water", v863, 45, v852s, 0},
        {"a row past the other's table", v714, 200, v863, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MatchingRow(c.own.View(), c.row, c.other.View()), c.expected);
    }
    // The table alone knows only the gathered quantities: the 714's row 21
    // is the air temperature of the 852S's row 27; the 863's row 45 is none
    // (a family outside the table has none of any, see above).
    EXPECT_EQ(GatheredQuantityOf(GatherTable::C714, 21), Gathered::AirTemp);
    EXPECT_EQ(GatheredRow(GatherTable::C852S, Gathered::AirTemp), 27);
    EXPECT_EQ(GatheredQuantityOf(GatherTable::C863, 45), std::nullopt);
}

} // namespace
} // namespace vz
