// The row tables of the water preparation and disinfection views: row
// counts, every cell inside its record, texts within their lengths, the
// message entries of enumerations inside the message table, and a few rows
// checked one by one.
#include "vizirad/views/plant/water_tables.h"

#include "vizirad/core/codec.h"
#include "vizirad/core/message_table.h"

#include <QString>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/test_util.h"

namespace vz::water {
namespace {

// Where a table's rows lie.
enum class Layout {
    Plain,       // the offset is the byte in the record
    Calibration, // 10-byte sensor records; the last row is the 16-bit port factor at 0
};

struct TableCase {
    const char* name;
    std::span<const ParamSeed> (*rows)();
    size_t count;
    int record; // bytes of one column's record (the image for one-column blocks)
    Layout layout = Layout::Plain;
};

const TableCase kTables[] = {
    {"WaterHot", WaterHotRows, 46, 150},
    {"WaterControl", WaterControlRows, 43, 88},
    {"WaterConfig", WaterConfigRows, 46, 46},
    {"WaterTimer", WaterTimerRows, 8, 21},
    {"DesinfHotSmall", DesinfHotSmallRows, 40, 149},
    {"DesinfHotLarge", DesinfHotLargeRows, 52, 149},
    {"DesinfConfigSmall", DesinfConfigSmallRows, 19, 120},
    {"DesinfConfigLarge", DesinfConfigLargeRows, 36, 120},
    {"DesinfControlSmall", DesinfControlSmallRows, 38, 130},
    {"DesinfControlLarge", DesinfControlLargeRows, 60, 160},
    {"DesinfCalSensSmall", DesinfCalSensSmallRows, 9, 94, Layout::Calibration},
    {"DesinfCalSensLarge", DesinfCalSensLargeRows, 15, 154, Layout::Calibration},
    {"DesinfTimer", DesinfTimerRows, 4, 23},
    {"DesinfArxiv", DesinfArxivRows, 4, 30},
    {"UVHot", UVHotRows, 45, 150},
    {"UVConfig", UVConfigRows, 71, 130},
    {"UVControl", UVControlRows, 62, 160},
    {"UVCalSens", UVCalSensRows, 12, 124, Layout::Calibration},
    {"UVTimer", UVTimerRows, 8, 23},
    {"UVArxiv", UVArxivRows, 3, 8},
    {"S852Hot", S852HotRows, 49, 150},
    {"S852Config", S852ConfigRows, 32, 250},
    {"S852Control", S852ControlRows, 58, 160},
    {"S852Timer", S852TimerRows, 12, 24},
    {"S852Arxiv", S852ArxivRows, 3, 8},
    {"DigHot", DigHotRows, 54, 149},
    {"DigConfig", DigConfigRows, 54, 95},
    {"DigControl", DigControlRows, 67, 160},
    {"DigCalSens", DigCalSensRows, 15, 144, Layout::Calibration},
    {"DigTimer", DigTimerRows, 4, 23},
    {"DigArxiv", DigArxivRows, 4, 30},
};

// Rows the controller's own table places beyond the block's 95-byte image
// (the digital disinfector's extra outputs 1..3 at 95..97): they show the
// "outside" mark rather than a byte that is not there.
const std::set<std::pair<std::string, int>> kKnownOutside = {
    {"DigConfig", 35},
    {"DigConfig", 36},
    {"DigConfig", 37},
};

class WaterTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(WaterTables, RowCountAndEveryCellInsideItsRecord)
{
    const TableCase& t = GetParam();
    const std::span<const ParamSeed> rows = t.rows();
    ASSERT_EQ(rows.size(), t.count);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ParamSeed& r = rows[i];
        const int row = int(i) + 1;
        SCOPED_TRACE(std::string(t.name) + " row " + std::to_string(row));
        if (kKnownOutside.count({t.name, row}))
            continue;
        ASSERT_GE(r.Index, 0);
        if (t.layout == Layout::Calibration) {
            if (row == int(rows.size())) {
                EXPECT_EQ(r.Index, 0);
                EXPECT_EQ(r.Format, 13);
            } else {
                // Reference, voltages and the input number: a 10-byte record.
                EXPECT_EQ(r.Index, (row - 1) * 10 + 4);
                EXPECT_LE(r.Index + 10, t.record);
            }
        } else {
            EXPECT_LE(r.Index + CellByteWidth(r.Format, false), t.record);
        }
    }
}

TEST_P(WaterTables, TextsFitTheirRecordsAndWordsExist)
{
    const TableCase& t = GetParam();
    for (const ParamSeed& r : t.rows()) {
        const QString name = QString::fromUtf8(r.Name);
        SCOPED_TRACE(r.Name);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_LE(name.size(), kParamNameMax);
        EXPECT_LE(QString::fromUtf8(r.Unit).size(), kUnitMax);
        EXPECT_EQ(r.AccR, 4);
        if (r.Format == 20 || r.Format == 21) {
            // 1-based entries of the words, inside the message table.
            EXPECT_GE(r.Min, 1);
            EXPECT_LE(r.Min, r.Max);
            EXPECT_LE(r.Max, kMessageCount);
        }
        if (r.Format == 21) {
            bool ok = false;
            const int bit = QString::fromUtf8(r.Unit).toInt(&ok);
            EXPECT_TRUE(ok);
            EXPECT_GE(bit, 0);
            EXPECT_LE(bit, 7);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, WaterTables, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                             return std::string(info.param.name);
                         });

// A row by its number (1-based).
const ParamSeed& Row(std::span<const ParamSeed> rows, int n) { return rows[size_t(n - 1)]; }

TEST(WaterTableRows, SpotChecks)
{
    struct Spot {
        std::span<const ParamSeed> (*rows)();
        int row;
        const char* name;
        int format;
        const char* unit;
        int offset;
        int link;
    };
    const Spot spots[] = {
        {WaterHotRows, 23, "Насос миксера", 21, "0", 109, 0},
        {WaterHotRows, 45, "Время в контроллере", 15, "час:мин", 6, 0},
        {WaterControlRows, 21, "Регул ЕС возврата-Интегр коэф", 10, "%/мсм", 49, 36},
        {WaterConfigRows, 33, "Счетчик расхода", 4, "л", 32, 0},
        {WaterTimerRows, 6, "Держать ЕС возврата", 10, "мСм/см", 11, 0},
        {DesinfHotSmallRows, 10, "Расчетное потребление", 9, "кВт", 61, 0},
        {DesinfHotLargeRows, 44, "МощностьУФ-облучения", 9, "мВт", 110, 0},
        {DesinfControlLargeRows, 42, "Вкл электрокотел,если теплоноситель < Твх выдержки+", 9, "°C", 110, 0},
        {DesinfArxivRows, 4, "Объем дренажа за сутки", 9, "м3", 8, 0},
        {UVHotRows, 2, "Текущая фаза дезинфекции", 20, "", 11, 3},
        {UVConfigRows, 45, "И (если>100 то ИЛИ) второй пуск фильтрации", 4, "-вход", 97, 4},
        {UVControlRows, 50, "Нжний уровень бака 1", 4, "%", 63, 0},
        {S852HotRows, 29, "Измерено ЕС 1 ", 11, "мСм/см2", 104, 11},
        {S852ConfigRows, 31, "Налив в бак циркуляции", 30, "-реле", 112, 8},
        {S852TimerRows, 10, "Держать EC", 10, "mC", 8, 0},
        {DigHotRows, 52, "Выход реле", 4, "", 46, 0},
        {DigConfigRows, 32, "Рарешение сбора дренажа", 4, "-реле", 94, 0},
        {DigArxivRows, 4, "Потребление электрокотла за сутки", 12, "кВт*час", 10, 0},
    };
    for (const Spot& s : spots) {
        const ParamSeed& r = Row(s.rows(), s.row);
        SCOPED_TRACE(s.name);
        EXPECT_STREQ(r.Name, s.name);
        EXPECT_EQ(r.Format, s.format);
        EXPECT_STREQ(r.Unit, s.unit);
        EXPECT_EQ(r.Index, s.offset);
        EXPECT_EQ(r.Cfg, s.link);
    }
}

TEST(WaterTableRows, KindsAndLimitsTheViewsRelyOn)
{
    // UV state row 1: the limits select the state words.
    EXPECT_EQ(Row(UVHotRows(), 1).Min, 576);
    EXPECT_EQ(Row(UVHotRows(), 1).Max, 585);
    EXPECT_EQ(Row(S852HotRows(), 1).Min, 576);
    // UV configuration: relays and start inputs by kind, "ИЛИ" numbers allowed.
    EXPECT_EQ(Row(UVConfigRows(), 3).Kind, 15);
    EXPECT_EQ(Row(UVConfigRows(), 43).Kind, 9);
    EXPECT_EQ(Row(UVConfigRows(), 43).Max, 199);
    EXPECT_EQ(Row(UVConfigRows(), 71).Kind, 15);
    // The configurable sensors of the 852 view.
    int sensors = 0;
    for (const ParamSeed& r : S852HotRows())
        sensors += r.Kind == 19;
    EXPECT_EQ(sensors, 19);
    // The digital view's relay output row.
    EXPECT_EQ(Row(DigHotRows(), 52).Kind, 18);
    // Enumeration entries of the phases.
    EXPECT_EQ(Row(DesinfHotSmallRows(), 1).Min, 341);
    EXPECT_EQ(Row(DesinfHotSmallRows(), 1).Max, 351);
    EXPECT_EQ(Row(DigHotRows(), 1).Min, 380);
    EXPECT_EQ(Row(DigHotRows(), 1).Max, 394);
}

} // namespace
} // namespace vz::water
