// The settings tables of the climate block family: row counts, every cell
// inside its record, texts within their lengths, enumeration words that
// exist, the shared bytes each table means to have, and rows read back
// through the codec.
#include "vizirad/views/climate/climate_settings_tables.h"
#include "vizirad/views/climate/tests/test_climate_settings_tables_support.h"

namespace vz::testing {
namespace {

// Rows of the program tables that the block computes: the start time
// (Index -1) and the humidity deficit (Kind 2, from bytes 5 and 29).
bool ProgramComputed(int, const ParamSeed& r)
{
    return r.Index < 0 || r.Kind == 2;
}

std::vector<TableShape> Shapes()
{
    return {
        {"TControl_VQ", ControlVQTable(), 22, 86},
        {"TControl_VQ864", ControlVQ864Table(), 27, 86},
        {"TStrategy_VQ", StrategyVQTable(), 20, 56},
        {"TStrategy_VQ864", StrategyVQ864Table(), 64, 64},
        {"TConfig_VQ", ConfigVQTable(), 100, 200, true},
        {"TConfig_VQ864", ConfigVQ864Table(), 104, 208, true},
        {"TCalInSens_VQ", CalInSensVQTable(), 133, 312},
        {"TCalInSens_VQ864", CalInSensVQ864Table(), 210, 360},
        {"TCalOutSens_VQ", CalOutSensVQTable(), 77, 132},
        {"TParMec_VQ", ParMecVQTable(), 48, 192},
        {"TParMec_VQ864", ParMecVQ864Table(), 63, 200},
        {"TLev_VQ", LevVQTable(), 76, 208},
        {"THotAlarm", HotAlarmTable(), 13, 590},
        {"THotAlarm864", HotAlarm864Table(), 13, 602},
        {"THotFans", HotFansTable(), 5, 9},
    };
}

TEST(ClimateSettingsTables, EveryTableIsSound)
{
    for (const TableShape& t : Shapes()) {
        ExpectSoundTable(t);
        ExpectOverlaps(t, {});
    }
    const TableShape timer{"TTimer_VQ", TimerVQTable(), 26, 50};
    const TableShape timer864{"TTimer_VQ864", TimerVQ864Table(), 26, 50};
    for (const TableShape& t : {timer, timer864}) {
        ExpectSoundTable(t, ProgramComputed);
        ExpectOverlaps(t, {}, ProgramComputed);
    }
}

TEST(ClimateSettingsTables, ProgramTablesComputeTwoRows)
{
    const auto timer = TimerVQTable();
    EXPECT_STREQ(timer[3].Name, "Начало программы");
    EXPECT_EQ(timer[3].Index, -1);
    EXPECT_EQ(timer[3].AccW, 50);
    EXPECT_EQ(timer[7].Kind, 2);
    EXPECT_EQ(timer[7].Index, 29);
    // The 864 table has no start-time row and shows the start type plainly.
    for (const ParamSeed& r : TimerVQ864Table())
        EXPECT_GE(r.Index, 0) << r.Name;
    EXPECT_EQ(TimerVQ864Table()[2].Format, 4);
    EXPECT_EQ(TimerVQ864Table()[7].Kind, 2);
}

TEST(ClimateSettingsTables, StrategyRowsFollowActuatorAndSituation)
{
    const auto rows = StrategyVQ864Table();
    struct Case {
        int row; // 1-based
        const char* name;
        int index;
        double min, max;
    };
    for (const Case c : {Case{1, "T>Tset, RH>RHset. Клапан AHU", 0, -10, 100},
                         Case{2, "T>Tset, RH>RHset. Клапан AHU.Way", 1, 0, 1},
                         Case{11, "T>Tset, RH<RHset. Контур нижний", 10, -10, 100},
                         Case{64, "T<Tset, RH<RHset. Внутренние увлажнение.Way", 63, 0, 1}}) {
        SCOPED_TRACE(c.row);
        const ParamSeed& r = rows[size_t(c.row - 1)];
        EXPECT_STREQ(r.Name, c.name);
        EXPECT_EQ(r.Index, c.index);
        EXPECT_EQ(r.Min, c.min);
        EXPECT_EQ(r.Max, c.max);
        EXPECT_EQ(r.Cfg, 36);
        EXPECT_EQ(r.Def, kDefAbsent);
    }
    // Eleven rows of type 3 and nine of type 4 in the normal table.
    int type3 = 0, type4 = 0;
    for (const ParamSeed& r : StrategyVQTable())
        (r.Format == 3 ? type3 : type4) += 1;
    EXPECT_EQ(type3, 11);
    EXPECT_EQ(type4, 9);
}

TEST(ClimateSettingsTables, ConfigurationGroups)
{
    struct Case {
        std::span<const ParamSeed> rows;
        int relays; // rows 11 .. 10 + relays are relays, the rest inputs
    };
    for (const Case c : {Case{ConfigVQTable(), 46}, Case{ConfigVQ864Table(), 46}}) {
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const ParamSeed& r = c.rows[i];
            SCOPED_TRACE(r.Name);
            EXPECT_EQ(r.Index, int(i));
            EXPECT_EQ(r.Kind, 19);
            if (i < 10) {
                EXPECT_EQ(r.Format, 13);
                EXPECT_EQ(r.Cfg, 0);
                EXPECT_GT(r.Max, 0);
            } else {
                EXPECT_EQ(r.Format, 27);
                EXPECT_STREQ(r.Unit, int(i) < 10 + c.relays ? "-реле" : "-вход");
                // A relay or input belongs to one of the ten system rows.
                EXPECT_LE(r.Cfg, 9);
            }
        }
    }
    EXPECT_EQ(ConfigVQTable()[8].Max, 1); // "Система резерва 1"
    EXPECT_EQ(ConfigVQTable()[8].AccR, 50);
    EXPECT_STREQ(ConfigVQ864Table()[83].Name, "Температура выхода AHU");
}

TEST(ClimateSettingsTables, CalibrationGroupsOfSevenRows)
{
    // Weather calibration: "Давление прямой" at 96, 98, 99, 100, 102, 104, 106.
    const auto out = CalOutSensVQTable();
    const int offsets[] = {96, 98, 99, 100, 102, 104, 106};
    const char* suffixes[] = {" - Тип", " - Выход", " - Корректор", " - Напряжение 1",
                              " - Эталон 1", " - Напряжение 2", " - Эталон 2"};
    for (int k = 0; k < 7; ++k) {
        const ParamSeed& r = out[size_t(8 * 7 + k)];
        EXPECT_EQ(QString::fromUtf8(r.Name), QString::fromUtf8("Давление прямой") +
                                                 QString::fromUtf8(suffixes[k]));
        EXPECT_EQ(r.Index, offsets[k]);
        EXPECT_EQ(r.Cfg, 102);
    }
    // The wind-speed corrector keeps the unit the controller shows.
    EXPECT_STREQ(out[2 * 7 + 2].Name, "Скорость ветра - Корректор");
    EXPECT_STREQ(out[2 * 7 + 2].Unit, "Вт/м2");
    EXPECT_STREQ(out[2 * 7 + 4].Unit, "м/с");

    // The 864 set: the outlet sensor of the AHU hangs on configuration row 84,
    // the duplicate AHU circuit is for level 50 only, and the greenhouse CO2
    // sensor keeps its two odd names.
    const auto in864 = CalInSensVQ864Table();
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(in864[size_t(20 * 7 + k)].Cfg, 84);
        EXPECT_EQ(in864[size_t(29 * 7 + k)].AccR, 50);
        EXPECT_EQ(in864[size_t(29 * 7 + k)].AccW, 50);
    }
    EXPECT_STREQ(in864[11 * 7 + 2].Name, "Датчик СО2 в теплице2 - Корректор");
    EXPECT_STREQ(in864[11 * 7 + 6].Name, "Датчик СО2 в теплице2 - Эталон 2");
    EXPECT_STREQ(in864[11 * 7 + 3].Name, "Датчик СО2 в теплице - Напряжение 1");
    EXPECT_EQ(in864[0 * 7 + 5].Max, 6000);
    // Every group starts with the sensor type, words 561..572.
    for (const auto& rows : {CalInSensVQTable(), in864, out}) {
        for (size_t g = 0; g < rows.size(); g += 7) {
            EXPECT_EQ(rows[g].Format, 20);
            EXPECT_EQ(rows[g].Min, 561);
            EXPECT_EQ(rows[g].Max, 572);
            for (size_t k = 1; k < 7; ++k)
                EXPECT_EQ(rows[g + k].Cfg, rows[g].Cfg);
        }
    }
}

TEST(ClimateSettingsTables, CalibrationsHangOnTheirInputRows)
{
    // Each greenhouse sensor of the normal set exists when the configuration
    // input row of the same name holds an input number.
    const auto config = ConfigVQTable();
    const auto cal = CalInSensVQTable();
    for (size_t g = 0; g < cal.size(); g += 7) {
        const QString sensor = QString::fromUtf8(cal[g].Name).chopped(int(QString::fromUtf8(" - Тип").size()));
        ASSERT_GE(cal[g].Cfg, 57);
        ASSERT_LE(cal[g].Cfg, int(config.size()));
        EXPECT_EQ(QString::fromUtf8(config[size_t(cal[g].Cfg - 1)].Name), sensor);
    }
    // The weather calibration serves both sets with the 864 numbering: rows
    // 94..104 are the weather and boiler-room inputs there. In the 100-row
    // normal configuration 101..104 do not exist, so those rows always show.
    const auto config864 = ConfigVQ864Table();
    const auto out = CalOutSensVQTable();
    for (size_t g = 0; g < out.size(); g += 7) {
        EXPECT_EQ(out[g].Cfg, 94 + int(g / 7));
        EXPECT_EQ(QString::fromUtf8(config864[size_t(out[g].Cfg - 1)].Unit), QString::fromUtf8("-вход"));
    }
    // Every other row names a configuration row of its own set.
    struct Case {
        std::span<const ParamSeed> rows;
        int configRows;
    };
    for (const Case c : {Case{ControlVQTable(), 100}, Case{TimerVQTable(), 100},
                         Case{StrategyVQTable(), 100}, Case{ParMecVQTable(), 100},
                         Case{LevVQTable(), 100}, Case{HotAlarmTable(), 100},
                         Case{ControlVQ864Table(), 104}, Case{TimerVQ864Table(), 104},
                         Case{StrategyVQ864Table(), 104}, Case{CalInSensVQ864Table(), 104},
                         Case{ParMecVQ864Table(), 104}, Case{HotAlarm864Table(), 104},
                         Case{HotFansTable(), 104}}) {
        for (const ParamSeed& r : c.rows) {
            EXPECT_GE(r.Cfg, 0) << r.Name;
            EXPECT_LE(r.Cfg, c.configRows) << r.Name;
        }
    }
}

TEST(ClimateSettingsTables, MechanismsAndTolerances)
{
    const auto mec = ParMecVQ864Table();
    EXPECT_STREQ(mec[5 * 3].Name, "Смесительный клапан AHU - Время хода");
    EXPECT_EQ(mec[5 * 3 + 1].AccR, 50);
    EXPECT_EQ(mec[12 * 3 + 2].AccR, 50); // "Скорость AHU 1": hidden, still writable at 15
    EXPECT_EQ(mec[12 * 3 + 2].AccW, 15);
    EXPECT_EQ(mec[20 * 3].Cfg, 9);
    EXPECT_EQ(mec[20 * 3 + 2].Index, 164);

    const auto lev = LevVQTable();
    EXPECT_STREQ(lev[10 * 4 + 3].Name, "Температура стекла - Верхняя аварийная граница");
    EXPECT_EQ(lev[10 * 4 + 3].Min, -20);
    EXPECT_EQ(lev[10 * 4 + 3].Index, 118);
    EXPECT_EQ(lev[7 * 4].Format, 13);
    EXPECT_STREQ(lev[7 * 4].Unit, "ppm");
    for (const ParamSeed& r : lev) {
        EXPECT_EQ(r.AccR, 9);
        EXPECT_EQ(r.AccW, 9);
    }
}

TEST(ClimateSettingsTables, WarningsKeepTheUntranslatedSystemRow)
{
    for (const auto& rows : {HotAlarmTable(), HotAlarm864Table()}) {
        // The "^" at the end keeps the row's name out of translation.
        EXPECT_STREQ(rows[0].Name, "Система^");
        EXPECT_EQ(rows[0].Min, 425);
        EXPECT_EQ(rows[0].Max, 433);
        for (size_t i = 3; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].Min, 591);
            EXPECT_EQ(rows[i].Max, 630);
        }
    }
    EXPECT_EQ(HotAlarmTable()[2].Format, 6);
    EXPECT_EQ(HotAlarm864Table()[2].Format, 20);
}

// ---- Cells read through the codec ----

class ClimateSettingsCells : public TableBlockTest {};

TEST_F(ClimateSettingsCells, StartTypeShowsItsWord)
{
    TBlock& b = Over(TimerVQTable(), 20, 50, 1000);
    PutBytes(b, 3, {2});
    EXPECT_EQ(Show(b, 1, 3), QString::fromUtf8("После восхода"));
    PutBytes(b, 50 + 3, {0});
    EXPECT_EQ(Show(b, 2, 3), QString::fromUtf8("Время дня"));
}

TEST_F(ClimateSettingsCells, ProgramValuesAtTheirOffsets)
{
    view.SwapBytes = 1; // the 863 keeps its words low byte first
    TBlock& b = Over(TimerVQ864Table(), 20, 50, 1000);
    // Program 3: air temperature 21.50 at bytes 5..6, CO2 800 at 9..10.
    PutBytes(b, 2 * 50 + 5, {0x66, 0x08});
    PutBytes(b, 2 * 50 + 9, {0x20, 0x03});
    QString text;
    EXPECT_DOUBLE_EQ(b.Value(kModeFormat, 3, 4, text), 21.5);
    EXPECT_DOUBLE_EQ(b.Value(kModeFormat, 3, 9, text), 800);
    EXPECT_DOUBLE_EQ(b.Value(kModeFormat, 2, 9, text), 0);
}

TEST_F(ClimateSettingsCells, FanRecordReadsItsSpeed)
{
    view.SwapBytes = 1;
    TBlock& b = Over(HotFansTable(), 1, 9, 9);
    PutBytes(b, 3, {0xDC, 0x05}); // 1500 rpm
    QString text;
    EXPECT_DOUBLE_EQ(b.Value(kModeFormat, 1, 3, text), 1500);
}

// The configuration block decides which rows exist, zone by zone: words
// of 100 (normal) or 104 (864) per zone, low byte first.
TEST_F(ClimateSettingsCells, RelayRowsFollowTheirSystemRow)
{
    view.SwapBytes = 1;
    TBlock& config = Over(ConfigVQTable(), 2, 100, 400);
    view.ConfigBlock = &config;
    PutBytes(config, 0, {1, 0});   // zone 1: heating system 1
    PutBytes(config, 200, {0, 0}); // zone 2: no heating system
    EXPECT_EQ(config.ParamState(1, 11), 1); // "Смесительный клапан 1"
    EXPECT_EQ(config.ParamState(2, 11), 2);
    EXPECT_EQ(config.ParamState(1, 1), 0);  // systems always exist
}

TEST_F(ClimateSettingsCells, AhuOutletCalibrationExistsWithItsInput)
{
    view.SwapBytes = 1;
    TBlock& config = Over(ConfigVQ864Table(), 2, 104, 416);
    view.ConfigBlock = &config;
    TBlock& cal = Over(CalInSensVQ864Table(), 2, 360, 720);
    PutBytes(config, 2 * 83, {5, 0}); // zone 1: input 5 on row 84
    for (int row = 141; row <= 147; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cal.ParamState(1, row), 1);
        EXPECT_EQ(cal.ParamState(2, row), 2);
    }
    EXPECT_EQ(cal.ParamState(2, 134), 2); // the sensor before has no input either
}

} // namespace
} // namespace vz::testing
