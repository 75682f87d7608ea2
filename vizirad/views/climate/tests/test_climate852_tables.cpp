// Invariants of the 852S and 852U definition tables: row counts, every row
// inside its record, texts within their lengths, enumeration words that
// exist, and the rows that differ from the 863's tables they follow.
#include "vizirad/views/climate/climate852_tables.h"
#include "vizirad/views/climate/climate_settings_tables.h"
#include "vizirad/views/climate/climate_state_tables.h"
#include "vizirad/views/climate/climate_tuning_tables.h"
#include "vizirad/views/climate/tests/test_climate_settings_tables_support.h"

#include <string>

namespace vz::testing {
namespace {

// The manual area takes the end of the zone record, from 500 up to 592, which is 92 bytes.
constexpr int kZoneRecord852S = 592;
constexpr int kManual852S = 500;

// Computed rows and the command byte keep Index 0 on purpose.
bool Computed852S(int row, const ParamSeed& r)
{
    // Row numbers count from 1. An Index of 0 alone does not excuse a row: it must also have a
    // computed kind, 1 to 5, or be one of the three rows named here. A stored row whose offset was
    // forgotten therefore still fails the range checks.
    return r.Index == 0 && (row == 20 || (r.Kind >= 1 && r.Kind <= 5) || row == 139 || row == 140);
}

// Gives a std::string, so that EXPECT_EQ compares the characters and not the addresses of two
// literals.
std::string Name(const ParamSeed& r) { return r.Name; }

TEST(Climate852Tables, StateRowsOf852SLieInsideTheirArea)
{
    const std::span<const ParamSeed> rows = kHot852SParams;
    ASSERT_EQ(rows.size(), 197u);
    // The first 20 rows have offsets in the 72 common bytes and the rows after them in a zone
    // record, so the two parts are checked against different limits.
    ExpectRowsInside({"THot_VQ 852S", rows.first(20), 20, 72, false, true, 1}, Computed852S);
    for (size_t i = 20; i < rows.size(); ++i) {
        const ParamSeed& r = rows[i];
        if (Computed852S(int(i) + 1, r))
            continue;
        const int width = CellByteWidth(r.Format, true);
        // Kinds 23 and 24 have a status byte after their two-byte value and need three bytes. Row
        // 25 at offset 14 thus occupies 14 to 16; counting only the value would let a status byte
        // fall outside the record.
        const int status = r.Kind == 23 || r.Kind == 24 ? 3 : width;
        EXPECT_GE(r.Index, 0) << "row " << i + 1;
        EXPECT_LE(r.Index + std::max(width, status), kZoneRecord852S) << "row " << i + 1;
    }
    // The manual rows 145..196 lie in the last 92 bytes of the record; row
    // 197 is read from the zone record before it.
    for (size_t i = 144; i < 196; ++i) {
        EXPECT_GE(rows[i].Index, kManual852S) << "row " << i + 1;
        EXPECT_LT(rows[i].Index, kZoneRecord852S) << "row " << i + 1;
    }
    EXPECT_EQ(rows[196].Index, 424);

    // The size given here is no record length. The offsets were checked above, and this shape
    // serves only the checks of texts, words and access levels.
    const TableShape shape{"THot_VQ 852S", rows, 197, 1 << 15, false, true, 1};
    ExpectTextsFit(shape);
    ExpectWordsExist(shape);
    ExpectAccessInRange(shape);
}

TEST(Climate852Tables, StateRowsOf852SFollowThe863s)
{
    const std::span<const ParamSeed> s = kHot852SParams;
    const std::span<const ParamSeed> e = kHotVQParams;
    // Rows moved from the 863's table: (852S row, 863 row, offset shift).
    struct Moved {
        int first;
        int last;
        int from;
        int shift;
    };
    // Rows 21 to 40, 49 and 197 are absent because they have no counterpart taken over from the
    // 863. The offset shift is separate from the row shift: rows 57 to 70 lie two bytes further
    // on, while rows 71 to 137 keep their offsets.
    const Moved moved[] = {
        {1, 20, 1, 0},     {41, 48, 29, 0},    {50, 56, 38, 0},
        {57, 70, 49, 2},   {71, 137, 63, 0},   {138, 138, 130, 2},
        {139, 144, 131, 0}, {145, 196, 137, 2},
    };
    for (const Moved& m : moved) {
        for (int r = m.first; r <= m.last; ++r) {
            const ParamSeed& a = s[size_t(r - 1)];
            // Both numbers count from 1, hence the - 1. Row 60 of the 852S, for example, pairs
            // with row 49 + 60 - 57 = 52 of the 863.
            const ParamSeed& b = e[size_t(m.from + r - m.first - 1)];
            SCOPED_TRACE("852S row " + std::to_string(r) + " " + Name(a));
            EXPECT_EQ(Name(a), Name(b));
            EXPECT_EQ(a.Format, b.Format);
            EXPECT_EQ(a.Kind, b.Kind);
            EXPECT_EQ(a.Cfg, b.Cfg);
            EXPECT_EQ(a.Index, b.Index + m.shift);
        }
    }
    // The zone's measured values and the rows of its own.
    struct Own {
        int row;
        const char* name;
        uint8_t kind;
        int16_t index;
        int16_t cfg;
    };
    // Row order is not offset order here: row 27 reads byte 416 and row 30 byte 415. Rows 26 and
    // 35 have Index 0 because their values are computed, as their kinds 1 and 3 say.
    const Own own[] = {
        {21, "Температура воздуха 1 (Т1)", 24, 2, 64},
        {25, "Относит влажность воздуха", 24, 14, 68},
        {26, "Абсолютная влажность воздуха", 1, 0, 68},
        {27, "Температура для отопления", 23, 416, 64},
        {30, "Источник для темпер вентиляции", 23, 415, 64},
        {31, "Воздушный обогреватель Состояние", 0, 420, 9},
        {35, "Дефицит водяного пара листа", 3, 0, 0},
        {36, "Концентрация СО2", 24, 23, 71},
        {40, "Положение ЭКРАНА", 24, 59, 83},
        {49, "События", 0, 482, 0},
        {197, "CO2 клапан ДЕРЖАТЬ", 0, 424, 27},
    };
    for (const Own& o : own) {
        const ParamSeed& a = s[size_t(o.row - 1)];
        SCOPED_TRACE("852S row " + std::to_string(o.row));
        EXPECT_EQ(Name(a), o.name);
        EXPECT_EQ(a.Kind, o.kind);
        EXPECT_EQ(a.Index, o.index);
        EXPECT_EQ(a.Cfg, o.cfg);
    }
    // The CO2 request moved with the words around it: its word is no other
    // row's (the 863's offset 180 holds row 64 here).
    const ParamSeed& request = s[137];
    // Starts after the common rows, whose offsets count from another base and could seem to
    // collide.
    for (size_t i = 20; i < s.size(); ++i) {
        if (i == 137 || s[i].Index == 0)
            continue;
        const int width = CellByteWidth(s[i].Format, true);
        // Two ranges overlap when each begins before the other ends. The request occupies 182 and
        // 183, so a word at 180 ends just before it and is accepted, while one at 181 would fail.
        EXPECT_FALSE(s[i].Index < request.Index + 2 && request.Index < s[i].Index + width)
            << "852S row " << i + 1 << " " << Name(s[i]) << " lies on the CO2 request";
    }
    EXPECT_EQ(s[34].AccR, 50);
    EXPECT_EQ(s[20].Def, -1002);
    EXPECT_EQ(s[21].Def, -1000);
}

TEST(Climate852Tables, AnalyzerItemsOf852STestTheirRows)
{
    const std::span<const AnalyzerSeed> s = kHot852SAnalyzers;
    const std::span<const AnalyzerSeed> e = kHotAnalyzers;
    // The loop below walks both tables with one index, so unequal lengths have to stop the test
    // here.
    ASSERT_EQ(s.size(), e.size());
    ExpectSoundAnalyzers(s, 25, 197);
    EXPECT_EQ(s[0].Param, 51); // "Температура воздуха - ДЕРЖАТЬ"
    EXPECT_EQ(Name(kHot852SParams[50]), "Температура воздуха - ДЕРЖАТЬ");
    EXPECT_EQ(s[1].Param, 27); // "Температура для отопления"
    // The first two items are checked by hand since their rows moved by other distances. The
    // remaining ones test rows that lie exactly eight further down than in the 863, and the name
    // comparison confirms that the shift reaches the same quantity.
    for (size_t i = 2; i < s.size(); ++i) {
        SCOPED_TRACE(s[i].Text);
        EXPECT_STREQ(s[i].Text, e[i].Text);
        EXPECT_EQ(s[i].Param, e[i].Param + 8);
        EXPECT_EQ(Name(kHot852SParams[size_t(s[i].Param - 1)]),
                  Name(kHotVQParams[size_t(e[i].Param - 1)]));
    }
}

TEST(Climate852Tables, SettingsTablesAreSound)
{
    const TableShape shapes[] = {
        {"TControl_VQ 852S", Control852STable(), 24, 86},
        {"TTimer_VQ 852S", Timer852STable(), 26, 50},
        {"TTune_VQ 852S", Tune852STable(), 132, 294},
        {"TConfig_VQ 852S", Config852STable(), 100, 200, true},
        {"TCalInSens_VQ 852S", CalInSens852STable(), 133, 312},
        {"TCalOutSens_VQ 852S", CalOutSens852STable(), 77, 132},
        {"TLev_VQ 852U", Lev852UTable(), 96, 240},
        {"TSettings_VQ 852U", Settings852UTable(), 13, 104},
    };
    for (const TableShape& t : shapes) {
        // The program row 4 is computed (Index -1).
        ExpectRowsInside(t, [](int, const ParamSeed& r) { return r.Index < 0; });
        ExpectTextsFit(t);
        ExpectWordsExist(t);
        ExpectAccessInRange(t);
    }
    // The size of 0 is a filler: this shape is used for the text lengths alone, and no offsets are
    // checked with it.
    const TableShape arx{"TBlArxPC_VQ 852U", ClimArx852UTable(), 13, 0};
    EXPECT_EQ(arx.rows.size(), 13u);
    ExpectTextsFit(arx);
    // Tolerances: four rows per sensor at +0..+6 of its 8-byte group.
    ExpectOverlaps({"TLev_VQ 852U", Lev852UTable(), 96, 240}, {});
}

TEST(Climate852Tables, SettingsOf852SDifferFromThe863sWhereTheyShould)
{
    // Control: the 863's 22 rows, then the two sensor sources.
    const auto ctl = Control852STable();
    for (size_t i = 0; i < 22; ++i)
        EXPECT_EQ(Name(ctl[i]), Name(ControlVQTable()[i]));
    EXPECT_EQ(Name(ctl[22]), "Держать Т отпления по датчику");
    // The two sensor sources are single bytes next to each other, at 51 and 52.
    EXPECT_EQ(ctl[22].Index, 51);
    EXPECT_EQ(ctl[23].Index, 52);
    EXPECT_EQ(ctl[23].Format, 33);

    EXPECT_EQ(Timer852STable()[4].Cfg, 64);
    EXPECT_EQ(TimerVQTable()[4].Cfg, 1);

    const auto tune = Tune852STable();
    for (size_t i = 0; i < 122; ++i)
        EXPECT_EQ(Name(tune[i]), Name(TuneVQTable()[i])) << i + 1;
    EXPECT_EQ(tune[122].Index, 254);
    // From row 123 on the tables part: row 125 of the 863 is row 128 here, three further down.
    // Code that goes by row number cannot use one number for both models past row 122.
    EXPECT_EQ(Name(tune[127]), Name(TuneVQTable()[124]));
    EXPECT_EQ(tune[127].Cfg, 41);
    EXPECT_EQ(tune[128].Def, 400);
    EXPECT_EQ(tune[131].Index, 270);

    const auto cfg = Config852STable();
    EXPECT_EQ(cfg[0].Max, 5);
    // Configuration rows are counted from 1 where Cfg refers to them: this is row 9, and the air
    // heater's state row carries Cfg 9. The array index and the byte offset are both one less.
    EXPECT_EQ(Name(cfg[8]), "Воздушный обогреватель");
    EXPECT_EQ(cfg[8].Index, 8);
    EXPECT_EQ(cfg[41].Cfg, 9);
    EXPECT_EQ(cfg[60].AccR, 50);
    EXPECT_EQ(cfg[60].AccW, 50);
    // These are row numbers counted from 1, unlike the array indices used just above.
    for (int r : {31, 32, 33, 34, 53, 54, 55, 56})
        EXPECT_EQ(cfg[size_t(r - 1)].Cfg, 10) << r;
    for (int r = 48; r <= 52; ++r)
        EXPECT_EQ(cfg[size_t(r - 1)].Cfg, 1) << r;
    for (int r = 64; r <= 69; ++r)
        EXPECT_EQ(cfg[size_t(r - 1)].Cfg, 0) << r;

    int references = 0;
    for (size_t i = 0; i < CalInSens852STable().size(); ++i) {
        const ParamSeed& a = CalInSens852STable()[i];
        const ParamSeed& b = CalInSensVQTable()[i];
        EXPECT_EQ(Name(a), Name(b));
        if (a.Max != b.Max) {
            ++references;
            EXPECT_NE(Name(a).find("Эталон"), std::string::npos) << Name(a);
            EXPECT_EQ(a.Max, 60);
        }
    }
    // The loop allows a different Max only in rows whose name contains "Эталон". The exact count
    // is needed as well, since two identical tables would pass the loop without a single raised
    // limit.
    EXPECT_EQ(references, 14);
    for (size_t i = 0; i < CalOutSens852STable().size(); ++i)
        EXPECT_EQ(CalOutSens852STable()[i].Cfg, CalOutSensVQTable()[i].Cfg - 4);
}

TEST(Climate852Tables, TablesOf852U)
{
    const auto lev = Lev852UTable();
    EXPECT_EQ(Name(lev[0]), "Температура воздуха 1 - Нижняя аварийная граница");
    EXPECT_EQ(Name(lev[95]), "Температура контура 5 - Верхняя аварийная граница");
    // The offsets keep their step of 8 bytes per sensor up to the end: row 65 opens a group at
    // 136, the last sensor's group comes seven later at 192, and its fourth row is at + 6, which
    // gives 198.
    EXPECT_EQ(lev[95].Index, 198);
    EXPECT_EQ(lev[60].Min, -20); // glass temperature
    EXPECT_EQ(lev[64].Index, 136);

    const auto settings = Settings852UTable();
    EXPECT_EQ(Name(settings[10]), "Мощность установки AHU");
    EXPECT_EQ(settings[11].Def, 110);
    EXPECT_EQ(settings[12].Max, 32000);
    // Each setting takes 8 bytes, so row 13 lies at 12 * 8 = 96 and ends the 104-byte record.
    EXPECT_EQ(settings[12].Index, 96);

    const auto arx = ClimArx852UTable();
    EXPECT_EQ(Name(arx[4]), "Суммарная интенсивность транспирации");
    // The last five of the 13 rows name the statistics kept for a signal. The block repeats them
    // for each signal, which turns 13 table rows into 8 + 11 * 5 = 63 shown ones.
    EXPECT_EQ(Name(arx[12]), "Максимум ночью ");

    // The 864 state table the 852U reads computes four rows.
    const std::pair<int, int> tagged[] = {{66, 1}, {67, 2}, {142, 3}, {143, 4}};
    int withTag = 0;
    for (const ParamSeed& r : kHot864Params)
        withTag += r.Tag != 0 ? 1 : 0;
    // The total shows that no further row carries a tag; the loop after it shows that the right
    // rows do. The tag selects the formula in Computed852UValue, so exchanged tags would show one
    // quantity under the name of another.
    EXPECT_EQ(withTag, 4);
    for (const auto& [row, tag] : tagged)
        EXPECT_EQ(kHot864Params[size_t(row - 1)].Tag, tag) << row;
}

} // namespace
} // namespace vz::testing
