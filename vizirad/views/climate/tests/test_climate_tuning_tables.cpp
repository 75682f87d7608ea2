// The fine-tuning tables of the climate block family: one column of
// constants, every row inside the column record, no two rows on one byte.
#include "vizirad/views/climate/climate_tuning_tables.h"
#include "vizirad/views/climate/tests/test_climate_settings_tables_support.h"

namespace vz::testing {
namespace {

TEST(ClimateTuningTables, BothTablesAreSound)
{
    // The last two numbers are the row count and the bytes of one column record. Adding a row or
    // growing a record means changing them here too.
    for (const TableShape& t : {TableShape{"TTune_VQ", TuneVQTable(), 125, 284},
                                TableShape{"TTune_VQ864", TuneVQ864Table(), 132, 282}}) {
        ExpectSoundTable(t);
        // The empty list allows no exceptions, so a row that shares even one byte with another
        // fails.
        ExpectOverlaps(t, {});
        for (const ParamSeed& r : t.rows)
            EXPECT_EQ(r.Kind, 11) << r.Name;
    }
}

TEST(ClimateTuningTables, RowsAgainstTheControllerList)
{
    struct Case {
        std::span<const ParamSeed> rows;
        int row; // 1-based
        const char* name;
        uint8_t format;
        const char* unit;
        double min, max, def;
        int16_t index, cfg;
        int8_t accR, accW;
    };
    // The last row of each table, 125 and 132, is among the cases, so a row inserted or dropped
    // further up shows as a shift here.
    const Case cases[] = {
        {TuneVQTable(), 1, "Теплица - положение относительно севера", 13, "°", 0, 360, 0, 240, 0, 15, 9},
        {TuneVQTable(), 23, "Т отопления - ветер начинает влиять при", 11, "м/сек", 1, 6, 1.5, 82, 1, 15, 15},
        {TuneVQTable(), 32, "Т теплицы - Коэффициент экономии", 10, "", 0, 3, 2, 51, 1, 15, 15},
        {TuneVQTable(), 63, "Фрамуги - минималный шаг на первом уровне", 13, "%", 1, 40, 2, 106, 18, 15, 15},
        {TuneVQTable(), 71, "СО2 - П-коэффициент", 18, "%/ppm", 0, 3, 0.04, 134, 27, 15, 9},
        {TuneVQTable(), 125, "Кондиционер - включать (фрамуги закрыть),если (Твнеш-Тзад) больше", 11, "°C",
         0, 5, 0, 8, 42, 5, 9},
        {TuneVQ864Table(), 7, "Датчик CO2 в теплице - солнце увеличивает на", 13, "ppm", 0, 500, 0, 16, 28, 5, 9},
        {TuneVQ864Table(), 94, "Экран - (RHизм-RHзад) начинает влиять при", 11, "°C", 0, 30, 10, 222, 25, 50, 50},
        {TuneVQ864Table(), 132, "Цель изменить теплоноситель на. Ограничение", 4, "", 0, 100, 10, 273, 11, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Rows count from 1 but the span from 0: row 125 is element 124. The span does not check
        // its bounds, so a case must stay within its table.
        const ParamSeed& r = c.rows[size_t(c.row - 1)];
        EXPECT_STREQ(r.Name, c.name);
        EXPECT_EQ(r.Format, c.format);
        EXPECT_STREQ(r.Unit, c.unit);
        // Limits and default are compared without tolerance, so 0.04 has to be held as the same
        // double.
        EXPECT_EQ(r.Min, c.min);
        EXPECT_EQ(r.Max, c.max);
        EXPECT_EQ(r.Def, c.def);
        // Row order does not follow byte order: row 1 of the first table lies at 240, row 125 at
        // 8.
        EXPECT_EQ(r.Index, c.index);
        EXPECT_EQ(r.Cfg, c.cfg);
        EXPECT_EQ(r.AccR, c.accR);
        EXPECT_EQ(r.AccW, c.accW);
    }
}

class ClimateTuningCells : public TableBlockTest {};

TEST_F(ClimateTuningCells, OrientationReadsFromItsOffset)
{
    view.SwapBytes = 1;
    TBlock& b = Over(TuneVQTable(), 1, 284, 289);
    // Offset 240 is the Index of row 1. The value is 0x01 * 256 + 0x2C = 256 + 44 = 300; taken in
    // the other order the bytes would give 11265.
    PutBytes(b, 240, {0x2C, 0x01}); // 300 degrees, low byte first
    QString text;
    EXPECT_DOUBLE_EQ(b.Value(kModeFormat, 1, 1, text), 300);
    // Only the start of the text is fixed, so what follows the number is left open.
    EXPECT_TRUE(text.startsWith(QStringLiteral("300"))) << text.toStdString();
}

} // namespace
} // namespace vz::testing
