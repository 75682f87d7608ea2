// Invariants of the mixer definition tables: row counts, every stored row
// inside its record, texts within their lengths, and the rows other code
// relies on by number.
#include "platform/text/cp1251.h"
#include "vizirad/core/codec.h"
#include "vizirad/views/plant/mixer_tables.h"

#include <QString>

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vz {
namespace {

// One definition table with the values the first test expects of it. Each added table needs its
// own entry in Tables(), because only listed tables are walked. swapBytes goes straight to
// CellByteWidth, so the width of a cell is worked out for the byte order of that table.
struct TableCase {
    const char* name;
    std::span<const ParamSeed> rows;
    size_t count;
    int record;      // bytes of one column record the offsets must fit in
    bool swapBytes;  // 852 tables
};

std::vector<TableCase> Tables()
{
    return {
        {"HotPolS1", mixer::HotPolS1Seed(), 67, 150, false},
        {"HotPolS2", mixer::HotPolS2Seed(), 64, 150, false},
        {"HotPol852", mixer::HotPol852Seed(), 69, 150, true},
        {"ControlIrrig", mixer::ControlIrrigSeed(), 69, 88, false},
        {"ControlIrrig852", mixer::ControlIrrig852Seed(), 69, 88, true},
        {"Config", mixer::ConfigSeed(), 62, 62, false},
        {"Config852", mixer::Config852Seed(), 62, 62, true},
        {"CalSens731", mixer::CalSens731Seed(), 9, 15, false},
        {"TimerA", mixer::TimerSeedA(), 63, 92, false},
        {"TimerB", mixer::TimerSeedB(), 67, 92, false},
        {"TimerC", mixer::TimerSeedC(), 23, 33, false},
        {"TimerD", mixer::TimerSeedD(), 62, 92, false},
        {"TimerE", mixer::TimerSeedE(), 23, 33, false},
        {"Timer852Plain", mixer::Timer852PlainSeed(), 62, 92, true},
        {"Timer852Drain", mixer::Timer852DrainSeed(), 62, 92, true},
        {"IrrTotal", mixer::IrrTotalSeed(), 14, 50, false},
        {"IrrArxPC", mixer::IrrArxPCSeed(), 11, 990, false},
        {"Plan", mixer::PlanSeed(), 8, 5, false},
        {"TimerSiod714", mixer::TimerSiod714Seed(), 12, 21, false},
    };
}

TEST(MixerTables, RowCountsOffsetsAndTextLengths)
{
    for (const TableCase& t : Tables()) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.rows.size(), t.count);
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const ParamSeed& r = t.rows[i];
            SCOPED_TRACE(i + 1);
            // The limits count characters, not stored bytes: a Cyrillic letter takes two bytes in
            // the UTF-8 source but one unit in the QString and one byte in the 8-bit page.
            // Measuring the raw literal would refuse names that fit.
            EXPECT_LE(QString::fromUtf8(r.Name).size(), kParamNameMax);
            EXPECT_LE(QString::fromUtf8(r.Unit).size(), kUnitMax);
            // Every name is one the 8-bit code page can hold.
            EXPECT_EQ(FromCp1251(ToCp1251(QString::fromUtf8(r.Name))), QString::fromUtf8(r.Name));
            // A negative Index means the row has no place in the record. These rows, and the three
            // formats named here, skip only the offset check below; their texts were already
            // checked above.
            if (r.Index < 0 || r.Format == 0 || r.Format == 23 || r.Format == 26)
                continue;
            // Index is the first byte, so the end may equal the record size: a two-byte cell at
            // 148 ends at 150 and fits a 150-byte record, while one at 149 would not.
            EXPECT_LE(r.Index + CellByteWidth(r.Format, t.swapBytes), t.record);
        }
    }
}

TEST(MixerTables, GapsKeepTheControllersRowNumbers)
{
    // Row 63 of the first state table and row 47 of the control table are
    // not used; they stay as hidden rows so later rows keep their numbers.
    EXPECT_STREQ(mixer::HotPolS1Seed()[62].Name, "");
    // Subscripts count from 0 and row numbers from 1, so element 62 is row 63.
    EXPECT_EQ(mixer::HotPolS1Seed()[62].Condition, 10000);
    EXPECT_STREQ(mixer::ControlIrrigSeed()[46].Name, "");
    // Row 48 is checked beside the gap: if the empty row 47 were dropped, this text would slide
    // into its place and both checks would fail.
    EXPECT_STREQ(mixer::ControlIrrigSeed()[47].Name, "Включить насос СИОД вперед клапана на");
    EXPECT_STREQ(mixer::HotPol852Seed()[62].Name, "");
}

TEST(MixerTables, RowsOtherCodeReadsByNumber)
{
    // The row is numbered from 1, as the code that reads the tables does it, and the offset is the
    // byte position in the record. Moving a row or a field in a table must be matched here and in
    // that code.
    struct Row {
        std::span<const ParamSeed> table;
        int row;
        const char* name;
        int offset;
    };
    // The same number can mean different things in different tables: row 13 is a volume at byte 28
    // in TimerSeedA and TimerSeedD, but a pause time at byte 27 in TimerSeedE. Texts are compared
    // exactly, including the trailing space in row 56 of HotPolS2.
    const Row rows[] = {
        {mixer::HotPolS1Seed(), 20, "Состояние уровней", 108},
        {mixer::HotPolS1Seed(), 22, "Номер зоны полива", 47},
        {mixer::HotPolS1Seed(), 26, "Рассчитано раствора на растение", 50},
        {mixer::HotPolS2Seed(), 56, "Прогноз полива ", 138},
        {mixer::HotPolS2Seed(), 6, "Корректор рН", 78},
        {mixer::HotPolS2Seed(), 60, "Дата в контроллере", 8},
        {mixer::HotPolS2Seed(), 64, "9-16 реле", 110},
        {mixer::HotPol852Seed(), 39, "Состояние СИОД", 120},
        {mixer::HotPol852Seed(), 56, "Принят архив зоны N", 148},
        {mixer::HotPol852Seed(), 66, "Бак воды не пуст", 15},
        {mixer::HotPol852Seed(), 69, "9-16 реле", 110},
        {mixer::ConfigSeed(), 10, "Количество клапанов полива", 9},
        {mixer::ConfigSeed(), 24, "Первый клапан слива", 23},
        {mixer::Config852Seed(), 32, "Количество датчиков Т-RH", 31},
        {mixer::TimerSeedA(), 7, "Держать ЕС раствора (если 0, то полив без удобрений)", 22},
        {mixer::TimerSeedA(), 13, "Объем раствора на растение за один цикл полива", 28},
        {mixer::TimerSeedD(), 13, "Объем раствора на клапан за цикл полива", 28},
        {mixer::TimerSeedD(), 18, "Включить полив, если за цикл солнце более (если 0, то не учитывается)", 32},
        {mixer::TimerSeedD(), 62, "Запрет полива по дням недели", 16},
        {mixer::TimerSeedE(), 13, "Время паузы до слива раствора", 27},
        {mixer::Timer852PlainSeed(), 9, "Держать рН раствора (если 0, то полив без кислоты)", 23},
        {mixer::Timer852PlainSeed(), 18, "Включить полив, если за цикл солнце более (если 0, то не учитывается)", 32},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ParamSeed& s = r.table[size_t(r.row - 1)];
        EXPECT_STREQ(s.Name, r.name);
        EXPECT_EQ(s.Index, r.offset);
    }
    // Measured values with a status byte: the sensors of the 852 calibration.
    std::vector<int> sensors;
    const auto h = mixer::HotPol852Seed();
    // Collects the 1-based numbers of the rows of kind 19. Comparing the whole list catches an
    // added sensor as well as a lost one; rows 6 and 9 lie between sensors but are not among them.
    for (size_t i = 0; i < h.size(); ++i)
        if (h[i].Kind == 19)
            sensors.push_back(int(i + 1));
    EXPECT_EQ(sensors, (std::vector<int>{2, 3, 4, 5, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17}));
}

TEST(MixerTables, TaskRowsAccessLevels)
{
    for (auto table : {mixer::TimerSeedA(), mixer::TimerSeedB(), mixer::TimerSeedC(),
                       mixer::TimerSeedD(), mixer::TimerSeedE()}) {
        for (const ParamSeed& r : table) {
            EXPECT_EQ(r.AccR, 4) << r.Name;
            // A row without a place in the record has nothing to write to and carries write level
            // 50; the stored rows carry 9. The read level is 4 for both.
            EXPECT_EQ(r.AccW, r.Index < 0 ? 50 : 9) << r.Name;
        }
    }
}

TEST(MixerTables, CalibrationColumnsAndSums)
{
    EXPECT_EQ(mixer::CalSens731Columns().size(), 25u);
    EXPECT_STREQ(mixer::CalSens731Columns()[17].Name, "Т воды");
    EXPECT_EQ(mixer::CalSens731Columns()[17].Kind, 3);
    EXPECT_EQ(mixer::CalSens852Columns().size(), 11u);
    EXPECT_EQ(mixer::CalSens729Sensors().size(), 17u);
    int summed = 0;
    // Row 1 is summed and row 2 is not, so the other five summed rows lie in 3 to 14. Row 15 is
    // past the 14 rows of the table and must answer false.
    for (int r = 1; r <= 14; ++r)
        summed += mixer::IrrTotalSummed(r) ? 1 : 0;
    EXPECT_EQ(summed, 6);
    EXPECT_TRUE(mixer::IrrTotalSummed(1));
    EXPECT_FALSE(mixer::IrrTotalSummed(2));
    EXPECT_FALSE(mixer::IrrTotalSummed(15));
}

} // namespace
} // namespace vz
