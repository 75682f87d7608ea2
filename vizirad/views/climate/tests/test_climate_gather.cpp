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

#include <QRegularExpression>

#include <gtest/gtest.h>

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
    R"(^(Фрамуги - ДЕРЖАТЬ Подветренную|Подветренные фрамуги ДЕРЖАТЬ)$)",
    R"(^(Фрамуги - ДЕРЖАТЬ Наветренную|Наветренные фрамуги ДЕРЖАТЬ)$)",
    R"(^(Смесительный клапан (1|нижнего контура) Состояние|Контур 1 Смесительный клапан)$)",
    R"(^(Смесительный клапан (2|верхнего контура) Состояние|Контур 2 Смесительный клапан)$)",
    R"(^(Смесительный клапан (3|AHU) Состояние|Контур 3 Смесительный клапан)$)",
    R"(^(Смесительный клапан (4|бокового контура) Состояние|Контур 4 Смесительный клапан)$)",
    R"(^(Смесительный клапан (5|подлоткового контура) Состояние|Контур 5 Смесительный клапан)$)",
    R"(^Фрамуги (Север|Ряд 1) Состояние$)",
    R"(^Фрамуги Юг( Состояние)?$)",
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

TEST(ClimateGather, EveryRowNamedHoldsItsQuantityAndFamiliesLeftOutHaveNone)
{
    const Family families[] = {
        {GatherTable::C37, "37", Climate37StateTable()},
        {GatherTable::C714, "714", Climate714StateTable()},
        {GatherTable::C863, "863", kHotVQParams},
        {GatherTable::C864, "864 and 852U", kHot864Params},
        {GatherTable::C852S, "852S", kHot852SParams},
        // The PC-hosted controller: one zone, rows of its own, no units.
        {GatherTable::C857, "857", pcctl::Hot857Seed(), false},
    };
    for (const Family& f : families) {
        for (int q = 0; q < kGatheredCount; ++q) {
            const Gathered quantity = Gathered(q);
            const QRegularExpression name(QString::fromUtf8(kNames[q]));
            SCOPED_TRACE(std::string(f.name) + ", quantity " + std::to_string(q) + " " + kNames[q]);
            const int32_t row = GatheredRow(f.table, quantity);
            if (row == 0) {
                for (size_t r = 0; r < f.rows.size(); ++r)
                    EXPECT_FALSE(name.match(QString::fromUtf8(f.rows[r].Name)).hasMatch())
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

TEST(ClimateGather, ARowMeansTheSameInTheOtherFamily)
{
    // Through the quantity: the 714's air temperature is the 852S's row 27.
    EXPECT_EQ(MatchingRow(GatherTable::C714, 21, GatherTable::C852S), 27);
    // The 37's first circuit is the 864's lower circuit.
    EXPECT_EQ(MatchingRow(GatherTable::C37, 71, GatherTable::C864), 88);
    // A quantity the other family lacks: none.
    EXPECT_EQ(MatchingRow(GatherTable::C863, 130, GatherTable::C37), 0);
    // A row no gathering knows means the same only in the same table.
    EXPECT_EQ(MatchingRow(GatherTable::C863, 45, GatherTable::C863), 45);
    EXPECT_EQ(MatchingRow(GatherTable::C863, 45, GatherTable::C714), 0);
    EXPECT_EQ(MatchingRow(GatherTable::C714, 21, GatherTable::None), 0);
    // The 857's outdoor temperature is its row 4, its air its row 30.
    EXPECT_EQ(MatchingRow(GatherTable::C714, 1, GatherTable::C857), 4);
    EXPECT_EQ(MatchingRow(GatherTable::C852S, 27, GatherTable::C857), 30);
    EXPECT_EQ(MatchingRow(GatherTable::C857, 30, GatherTable::C864), 31);
    // Water flow the 857 does not measure.
    EXPECT_EQ(MatchingRow(GatherTable::C714, 11, GatherTable::C857), 0);
}

} // namespace
} // namespace vz
