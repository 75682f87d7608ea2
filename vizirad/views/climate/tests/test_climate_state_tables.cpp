// Invariants of the state tables: row counts, every row inside the
// controller-wide area or its zone record, texts within their lengths, the
// computed rows, and the analyzer items.
#include "vizirad/views/climate/climate_state_tables.h"
#include "vizirad/views/climate/tests/test_climate_settings_tables_support.h"

#include <set>

namespace vz::testing {
namespace {

// Computed rows and the command byte keep Index 0 on purpose.
bool ComputedVQ(int row, const ParamSeed& r)
{
    return r.Index == 0 && (row == 20 || (r.Kind >= 1 && r.Kind <= 5) || row == 131 || row == 132);
}

bool Computed864(int row, const ParamSeed& r)
{
    return r.Index == 0 && (row == 20 || (r.Kind >= 1 && r.Kind <= 5) || row == 66 || row == 67 ||
                            row == 150 || row == 151);
}

struct StateTable {
    const char* name;
    std::span<const ParamSeed> rows;
    size_t count;
    int zoneRecord;
    bool (*computed)(int, const ParamSeed&);
};

const StateTable kTables[] = {
    {"THot_VQ", kHotVQParams, 188, 590, ComputedVQ},
    {"THot_864", kHot864Params, 219, 602, Computed864},
};

TEST(ClimateStateTables, RowsLieInsideTheirArea)
{
    for (const StateTable& t : kTables) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(t.rows.size(), t.count);
        // Rows 1..20: the controller-wide part before the first zone record.
        ExpectRowsInside({t.name, t.rows.first(20), 20, 72, false, true, 1}, t.computed);
        // The rest: inside one zone record, the status byte included.
        for (size_t i = 20; i < t.rows.size(); ++i) {
            const ParamSeed& r = t.rows[i];
            if (t.computed(int(i) + 1, r))
                continue;
            const int width = CellByteWidth(r.Format, true);
            const int status = r.Kind == 23 || r.Kind == 24 ? 3 : width;
            EXPECT_GE(r.Index, 0) << "row " << i + 1;
            EXPECT_LE(r.Index + std::max(width, status), t.zoneRecord) << "row " << i + 1;
        }
    }
}

TEST(ClimateStateTables, TextsWordsAndLevels)
{
    for (const StateTable& t : kTables) {
        const TableShape shape{t.name, t.rows, t.count, 1 << 15, false, true, 1};
        ExpectTextsFit(shape);
        ExpectWordsExist(shape);
        ExpectAccessInRange(shape);
    }
}

TEST(ClimateStateTables, ComputedRowsAndFixedRows)
{
    // Computed rows of both tables, by number.
    std::set<int> vq;
    for (size_t i = 0; i < 188; ++i)
        if (ComputedVQ(int(i) + 1, kHotVQParams[i]))
            vq.insert(int(i) + 1);
    EXPECT_EQ(vq, (std::set<int>{20, 45, 46, 47, 48, 131, 132}));
    std::set<int> v864;
    for (size_t i = 0; i < 219; ++i)
        if (Computed864(int(i) + 1, kHot864Params[i]))
            v864.insert(int(i) + 1);
    EXPECT_EQ(v864, (std::set<int>{20, 64, 65, 66, 67, 150, 151}));

    EXPECT_STREQ(kHotVQParams[19].Name, "Сообщение");
    EXPECT_STREQ(kHotVQParams[130].Name, "Тепловая мощность");
    EXPECT_STREQ(kHotVQParams[131].Name, "Мощность теплосъема");
    EXPECT_STREQ(kHot864Params[149].Name, "Тепловая мощность");
    EXPECT_STREQ(kHot864Params[150].Name, "Мощность теплосъема");
    // Latin letters inside Cyrillic words are kept.
    EXPECT_STREQ(kHotVQParams[1].Name, "Интенсивность сoлнца");
    EXPECT_STREQ(kHotVQParams[5].Name, "Bлажность наружная");
    // Sunrise and sunset are times of day at offsets 42 and 44.
    EXPECT_EQ(kHotVQParams[16].Index, 42);
    EXPECT_EQ(kHotVQParams[17].Index, 44);
    EXPECT_EQ(kHotVQParams[16].Format, 15);
    // The 864 table's tags.
    for (size_t i = 0; i < 219; ++i) {
        const int row = int(i) + 1;
        const int expected = row == 66 ? 1 : row == 67 ? 2 : row == 142 ? 3 : row == 143 ? 4 : 0;
        EXPECT_EQ(kHot864Params[i].Tag, expected) << "row " << row;
    }
    for (const ParamSeed& r : kHotVQParams)
        EXPECT_EQ(r.Tag, 0) << r.Name;
}

TEST(ClimateStateTables, AnalyzerItems)
{
    ExpectSoundAnalyzers(kHotAnalyzers, 25, 188);
    EXPECT_STREQ(kHotAnalyzers[0].VoiceId, "NoTask");
    EXPECT_EQ(kHotAnalyzers[0].Param, 39);
    EXPECT_EQ(kHotAnalyzers[24].Param, 150);
    EXPECT_EQ(kHotAnalyzers[24].YPos, -34);
}

} // namespace
} // namespace vz::testing
