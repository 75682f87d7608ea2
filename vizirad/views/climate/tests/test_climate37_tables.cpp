// The definition tables of the 37 climate view: row counts, each state row
// inside the area it belongs to, the bytes rows are meant to share, texts
// and words, analyzer items over existing rows, and cells read back.
#include "vizirad/views/climate/climate37_tables.h"
#include "vizirad/views/climate/tests/test_climate_settings_tables_support.h"

namespace vz::testing {
namespace {

// Humidity rows computed by the state block (Index 0, Kind 1..4).
bool StateComputed(int, const ParamSeed& r)
{
    return r.Index == 0 && r.Kind >= 1 && r.Kind <= 4;
}

bool DeficitComputed(int, const ParamSeed& r)
{
    return r.Kind == 2;
}

TEST(Climate37Tables, StateRowsStayInTheirAreas)
{
    const auto state = Climate37StateTable();
    ASSERT_EQ(state.size(), 174u);
    // Controller-wide bytes 0..71; the 289-byte zone record; the manual
    // area 650..689 of zone 1 (zone 2 adds 40 bytes, up to the 730-byte image).
    const TableShape wide{"THotV1 wide", state.subspan(0, 20), 20, 72};
    const TableShape zone{"THotV1 zone", state.subspan(20, 112), 112, 289, false, false, 21};
    ExpectSoundTable(wide);
    ExpectSoundTable(zone, StateComputed);
    ExpectOverlaps(wide, {});
    // Two bits of byte 48, and rows the configuration keeps apart.
    ExpectOverlaps(zone, {{36, 37}, {99, 101}, {100, 102}}, StateComputed);
    for (size_t i = 132; i < 174; ++i) {
        const ParamSeed& r = state[i];
        SCOPED_TRACE(r.Name);
        EXPECT_GE(r.Index, 650);
        EXPECT_LE(r.Index + CellByteWidth(r.Format, false), 690);
        EXPECT_LE(r.Index + 40 + CellByteWidth(r.Format, false), 730);
        EXPECT_EQ(r.Def, kDefAbsent);
    }
    const TableShape manual{"THotV1 manual", state.subspan(132), 42, 730, false, false, 133};
    ExpectTextsFit(manual);
    ExpectWordsExist(manual);
    ExpectOverlaps(manual, {{145, 169, 173}, {146, 170, 174}});
    for (const ParamSeed& r : state)
        EXPECT_EQ(r.AccW, 15) << r.Name;
}

TEST(Climate37Tables, OtherTablesAreSound)
{
    ExpectSoundTable({"TControlC37", Climate37ControlTable(), 139, 278});
    ExpectOverlaps({"TControlC37", Climate37ControlTable(), 139, 278}, {{55, 56}});
    ExpectSoundTable({"TConfigOutputs", Climate37ConfigTable(), 26, 25});
    ExpectOverlaps({"TConfigOutputs", Climate37ConfigTable(), 26, 25}, {{7, 19}});
    ExpectSoundTable({"TParMecC37", Climate37MechanismTable(), 18, 28});
    ExpectOverlaps({"TParMecC37", Climate37MechanismTable(), 18, 28}, {{4, 11}});
    const TableShape program{"TTimer", Climate37ProgramTable(), 19, 23};
    ExpectSoundTable(program, DeficitComputed);
    ExpectOverlaps(program, {{12, 13}}, DeficitComputed);
    ExpectSoundTable({"TStrategy", Climate37StrategyTable(), 8, 56});
    const TableShape stats{"TBlArxPC", Climate37DailyStatsTable(), 15, 648};
    ExpectSoundTable(stats);
}

TEST(Climate37Tables, RowsNameExistingConfigurationRows)
{
    const int rows = int(Climate37ConfigTable().size());
    for (const auto& table : {Climate37StateTable(), Climate37ControlTable(), Climate37MechanismTable(),
                              Climate37ProgramTable(), Climate37StrategyTable()}) {
        for (const ParamSeed& r : table) {
            EXPECT_GE(r.Cfg, 0) << r.Name;
            EXPECT_LE(r.Cfg, rows) << r.Name;
        }
    }
}

TEST(Climate37Tables, RowsAgainstTheControllerList)
{
    const auto state = Climate37StateTable();
    EXPECT_STREQ(state[1].Name, "Интенсивность сoлнца"); // Latin o inside
    EXPECT_STREQ(state[5].Name, "Bлажность наружная");   // Latin B
    EXPECT_EQ(state[16].Min, 0.000694444);
    EXPECT_EQ(state[98].Index, 195);
    EXPECT_EQ(state[100].Index, 195);
    EXPECT_EQ(state[98].Cfg, 19);
    EXPECT_EQ(state[100].Cfg, 8);

    const auto hand = Climate37HandTable();
    ASSERT_EQ(hand.size(), 42u);
    EXPECT_EQ(hand.data(), state.data() + 132);
    EXPECT_STREQ(hand.front().Name, "Смесительный клапан 1 Режим");
    EXPECT_STREQ(hand.back().Name, "Регулятор 1 Состояние");

    const auto program = Climate37ProgramTable();
    EXPECT_STREQ(program[11].Name, "Держать температуру контура 4 (если 0, то в автомате)");
    EXPECT_STREQ(program[12].Name, "Держать разность давления");
    EXPECT_EQ(program[11].Index, 13);
    EXPECT_EQ(program[12].Index, 13);
    for (const ParamSeed& r : program)
        EXPECT_EQ(r.Def, kDefAbsent) << r.Name;

    for (const ParamSeed& r : Climate37StrategyTable()) {
        EXPECT_EQ(r.Index, 1);
        EXPECT_EQ(r.Color, 0x30DF);
    }
    EXPECT_STREQ(Climate37StrategyTable()[7].Name, "Включение СИОД ");
    EXPECT_EQ(Climate37StrategyTable()[7].Cfg, 17);

    const auto control = Climate37ControlTable();
    EXPECT_STREQ(control[0].Name, "Контур 1 - Максимальная температура");
    EXPECT_EQ(control[0].Def, 60);
    EXPECT_EQ(control[0].Index, 40);
    EXPECT_STREQ(control[5].Name, "Фрамуги - Максимальное открыие подветренной стороны");
    for (const ParamSeed& r : control)
        EXPECT_EQ(r.Kind, 11) << r.Name;
}

TEST(Climate37Tables, AnalyzerItems)
{
    const auto items = Climate37StateAnalyzers();
    ExpectSoundAnalyzers(items, 30, 174);
    // Items name state rows: the air setpoint, circuit 1 water, valve 5 open.
    EXPECT_STREQ(Climate37StateTable()[size_t(items[0].Param - 1)].Name,
                 "Температура воздуха - ДЕРЖАТЬ");
    EXPECT_STREQ(Climate37StateTable()[size_t(items[2].Param - 1)].Name,
                 "Контур 1 - Тепература воды");
    EXPECT_EQ(items[29].Param, 150);
    EXPECT_EQ(items[29].Threshold, 97);
    EXPECT_EQ(items[29].Color, 0xff00ff);
    EXPECT_STREQ(items[29].VoiceId, "");
}

class Climate37Cells : public TableBlockTest {};

TEST_F(Climate37Cells, ZoneAndWideRowsReadHighByteFirst)
{
    // The zone record as one column of 289 bytes after the 72-byte head.
    TBlock& b = Over(Climate37StateTable(), 1, 289, 730);
    PutBytes(b, 1, {0x01, 0x2C}); // outdoor temperature 3.00
    QString text;
    EXPECT_DOUBLE_EQ(b.Value(kModeFormat, 1, 1, text), 3);
    // A manual row of zone 1 at its absolute offset.
    PutBytes(b, 651, {55});
    EXPECT_DOUBLE_EQ(b.Value(kModeFormat, 1, 134, text), 55);
}

TEST_F(Climate37Cells, ConfigurationPicksOneOfTheRowsSharingAByte)
{
    // Zone 1 has a fourth heating circuit, zone 2 a pressure regulator.
    TBlock& config = Over(Climate37ConfigTable(), 2, 25, 50);
    view.ConfigBlock = &config;
    PutBytes(config, 12, {4}); // zone 1, "Насос контура 4"
    PutBytes(config, 25 + 3, {7}); // zone 2, "Регулятор давления" (shares the valve 4 byte)
    TBlock& state = Over(Climate37StateTable(), 2, 289, 730);
    EXPECT_EQ(state.ParamState(1, 101), 1); // "Контур 4 - Тепература воды"
    EXPECT_EQ(state.ParamState(1, 99), 2);  // "Регулятор давления - ИЗМЕРЕНА разность"
    EXPECT_EQ(state.ParamState(2, 101), 2);
    EXPECT_EQ(state.ParamState(2, 99), 1);
}

} // namespace
} // namespace vz::testing
