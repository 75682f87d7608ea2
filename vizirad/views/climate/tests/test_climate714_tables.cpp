// The definition tables of the 714 climate view: row counts, each state row
// inside its area, the bytes rows share as the controller lists them, texts
// and words, analyzer items over existing rows, and the two processing rows
// past the zone record read through a block without leaving its image.
#include "vizirad/views/climate/climate714_tables.h"
#include "vizirad/views/climate/tests/test_climate_settings_tables_support.h"

namespace vz::testing {
namespace {

constexpr int kZoneRecord = 346;
constexpr int kZoneStart = 72;
constexpr int kStateImage = 1456; // 72 + 4 zones

// Zone rows at Index 0 are computed by the state block.
bool ZoneComputed(int, const ParamSeed& r)
{
    return r.Index == 0;
}

bool DeficitComputed(int, const ParamSeed& r)
{
    return r.Kind == 2;
}

TEST(Climate714Tables, StateRowsStayInTheirAreas)
{
    const auto state = Climate714StateTable();
    ASSERT_EQ(state.size(), 188u);
    const TableShape wide{"THot_VQ wide", state.subspan(0, 20), 20, kZoneStart};
    ExpectSoundTable(wide);
    ExpectOverlaps(wide, {});

    // Rows 183 and 184 lie past the zone record as listed; every other zone
    // row lies inside it.
    auto zoneComputedOrBeyond = [](int row, const ParamSeed& r) {
        return ZoneComputed(row, r) || row == 183 || row == 184;
    };
    const TableShape zone{"THot_VQ zone", state.subspan(20), 168, kZoneRecord, false, false, 21};
    ExpectSoundTable(zone, zoneComputedOrBeyond);
    ExpectOverlaps(zone, {{38, 126, 128}, {54, 62}, {125, 127, 129}}, ZoneComputed);
    EXPECT_EQ(state[182].Index, 356);
    EXPECT_EQ(state[183].Index, 357);
    // Sensor-bound rows name calibration sensors 1..15.
    for (const ParamSeed& r : state)
        EXPECT_GE(r.Cfg, -15) << r.Name;
}

TEST(Climate714Tables, OtherTablesAreSound)
{
    ExpectSoundTable({"TControl_VQ", Climate714ControlTable(), 19, 42});
    ExpectOverlaps({"TControl_VQ", Climate714ControlTable(), 19, 42}, {});
    // Bytes without SwapBytes, 16-bit words with it.
    ExpectSoundTable({"TConfig_VQ", Climate714ConfigTable(), 34, 36});
    ExpectSoundTable({"TConfig_VQ words", Climate714ConfigTable(), 34, 72, true});
    ExpectOverlaps({"TConfig_VQ", Climate714ConfigTable(), 34, 36}, {});
    const TableShape timer{"TTimer_VQ", Climate714TimerTable(), 25, 30};
    ExpectSoundTable(timer, DeficitComputed);
    ExpectOverlaps(timer, {}, DeficitComputed);
    ExpectSoundTable({"TStrategy_VQ", Climate714StrategyTable(), 8, 56});
    ExpectSoundTable({"TParMec_VQ", Climate714MechanismTable(), 46, 97});
    ExpectOverlaps({"TParMec_VQ", Climate714MechanismTable(), 46, 97}, {});
    ExpectSoundTable({"TTune_VQ", Climate714TuneTable(), 120, 282});
    ExpectOverlaps({"TTune_VQ", Climate714TuneTable(), 120, 282}, {});
}

TEST(Climate714Tables, ConfigurationRowsNamedByOtherTables)
{
    // Every row that depends on a configuration row names one of the 34,
    // except state row 129, which the controller list points at row 35.
    const int rows = int(Climate714ConfigTable().size());
    for (const auto& table : {Climate714StateTable(), Climate714ControlTable(), Climate714TimerTable(),
                              Climate714StrategyTable(), Climate714MechanismTable(),
                              Climate714TuneTable()}) {
        for (size_t i = 0; i < table.size(); ++i) {
            if (table.data() == Climate714StateTable().data() && i + 1 == 129) {
                EXPECT_EQ(table[i].Cfg, 35);
                continue;
            }
            EXPECT_LE(table[i].Cfg, rows) << table[i].Name;
        }
    }
}

TEST(Climate714Tables, RowsAgainstTheControllerList)
{
    const auto state = Climate714StateTable();
    struct Case {
        int row;
        const char* name;
        uint8_t format;
        const char* unit;
        double min, max;
        int16_t index, cfg;
        int8_t accR, accW;
    };
    const Case cases[] = {
        {23, "Температура листа", 11, "°C", 0, 60, 8, -3, 4, 15},
        {37, "CO2 клапан ДЕРЖАТЬ", 13, "ppm", 0, 1000, 274, 19, 4, 15},
        {50, "Т отопления - Солнце повышает на", 9, "°C", 0, 40, 102, -1, 15, 15},
        {136, "Обработка - Режим работы по программе", 20, "", 38, 40, 82, 30, 4, 15},
        {183, "Обработка Режим", 21, "0", 40, 41, 356, 30, 4, 15},
        {184, "Обработка Состояние", 21, "0", 38, 39, 357, 30, 4, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const ParamSeed& r = state[size_t(c.row - 1)];
        EXPECT_STREQ(r.Name, c.name);
        EXPECT_EQ(r.Format, c.format);
        EXPECT_STREQ(r.Unit, c.unit);
        EXPECT_EQ(r.Min, c.min);
        EXPECT_EQ(r.Max, c.max);
        EXPECT_EQ(r.Index, c.index);
        EXPECT_EQ(r.Cfg, c.cfg);
        EXPECT_EQ(r.AccR, c.accR);
        EXPECT_EQ(r.AccW, c.accW);
    }
    // Rows the 714 shares with the 863 keep its texts and kinds.
    EXPECT_STREQ(state[0].Name, "Температура наружная");
    EXPECT_EQ(state[0].Kind, 24);
    EXPECT_STREQ(state[1].Name, "Интенсивность сoлнца");
    EXPECT_STREQ(state[19].Name, "Сообщение");
    EXPECT_EQ(state[19].Index, 0);

    const auto hand = Climate714HandTable();
    ASSERT_EQ(hand.size(), 52u);
    EXPECT_EQ(hand.data(), state.data() + 136);
    EXPECT_STREQ(hand[0].Name, "Смесительный клапан 1 Режим");
    EXPECT_EQ(hand[0].Index, 292);
    EXPECT_STREQ(hand[41].Name, "Воздушный обогрев Состояние");
    EXPECT_STREQ(hand[41].Unit, "");
    EXPECT_EQ(hand[41].Max, 2);
    for (const ParamSeed& r : hand) {
        EXPECT_EQ(r.Def, kDefAbsent) << r.Name;
        EXPECT_EQ(r.AccW, 15) << r.Name;
    }

    EXPECT_STREQ(Climate714ConfigTable()[19].Name, "Исполнитель дозации СО2 (0-задвижка, 1-клапан)");
    EXPECT_EQ(Climate714ConfigTable()[19].Def, kDefAbsent);
    EXPECT_EQ(Climate714ConfigTable()[19].Max, 1);
    EXPECT_STREQ(Climate714TimerTable()[21].Name, "Режим работы обработки (откл,вкл)");
    EXPECT_EQ(Climate714StrategyTable()[4].AccR, 50);
    EXPECT_EQ(Climate714StrategyTable()[0].AccR, 4);
    // A tuning row without units.
    EXPECT_STREQ(Climate714TuneTable()[64].Name, "Фрамуги - допустимое отклонение от датчика");
    EXPECT_STREQ(Climate714TuneTable()[64].Unit, "");
    EXPECT_EQ(Climate714TuneTable()[64].Index, 50);
}

TEST(Climate714Tables, AnalyzerItems)
{
    const auto items = Climate714StateAnalyzers();
    ExpectSoundAnalyzers(items, 30, 188);
    EXPECT_EQ(items[0].YPos, 29);
    EXPECT_STREQ(items[6].VoiceId, "NoMesWater5");
    EXPECT_EQ(items[6].Param, 101);
    EXPECT_EQ(items[6].Circuit, 9);
    // Manual-mode items test the mode rows of the valves and pumps.
    for (size_t i = 7; i < 17; ++i) {
        const ParamSeed& r = Climate714StateTable()[size_t(items[i].Param - 1)];
        EXPECT_TRUE(QString::fromUtf8(r.Name).endsWith(QStringLiteral(" Режим"))) << r.Name;
    }
}

class Climate714Cells : public TableBlockTest {
protected:
    std::vector<TColDef> zones;

    // The state image with one column record per zone, as the 714 lays it.
    TBlock& StateBlock()
    {
        TBlock& b = Over(Climate714StateTable(), 4, kZoneRecord, kStateImage);
        zones.clear();
        for (int z = 0; z < 4; ++z)
            zones.push_back(MakeColDef({.Name = "Зона", .Index = int16_t(kZoneStart + kZoneRecord * z)}));
        b.ColDefs = DefTable<TColDef>::Shared(zones);
        b.ColDefCount = 4;
        return b;
    }
};

TEST_F(Climate714Cells, ProcessingRowsOfTheLastZoneStayInsideTheImage)
{
    TBlock& b = StateBlock();
    std::fill(b.Data().begin(), b.Data().end(), uint8_t(0xFF));
    for (int row : {183, 184}) {
        SCOPED_TRACE(row);
        EXPECT_GE(b.CellOffset(4, row), kStateImage);
        QString text;
        EXPECT_EQ(b.Value(kModeFormat, 4, row, text), 0);
        EXPECT_EQ(text, QStringLiteral("-"));
        // Earlier zones find a byte inside the image.
        EXPECT_LT(b.CellOffset(3, row), kStateImage);
    }
}

TEST_F(Climate714Cells, ZoneRowsReadHighByteFirst)
{
    TBlock& b = StateBlock();
    // Row 39 (held air temperature) at 55 of zone 2: 21.30.
    PutBytes(b, size_t(kZoneStart + kZoneRecord + 55), {0x08, 0x52});
    QString text;
    EXPECT_DOUBLE_EQ(b.Value(kModeFormat, 2, 39, text), 21.3);
    EXPECT_DOUBLE_EQ(b.Value(kModeFormat, 1, 39, text), 0);
}

} // namespace
} // namespace vz::testing
