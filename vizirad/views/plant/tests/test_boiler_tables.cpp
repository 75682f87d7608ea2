// The row tables of the boiler-room and heat point views: row counts, every
// cell of every column inside its image, texts within their lengths,
// enumeration entries inside the message table, and rows checked one by one
// (the words of every enumeration are the views' tests').
#include "vizirad/views/plant/boiler_tables.h"

#include "vizirad/core/codec.h"
#include "vizirad/core/message_table.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

#include "testsupport/test_util.h"

namespace vz::boiler {
namespace {

struct TableCase {
    const char* name;
    std::span<const ParamSeed> (*rows)();
    size_t count;
    int image;  // bytes of the block's image
    int cols;   // columns laid over the image
    int colStep; // bytes between columns; 0 = the value type's width
};

constexpr int kState = 3157;

const TableCase kTables[] = {
    {"HotBoilers", HotBoilersRows, 13, kState, 6, 0},
    {"HotGroups", HotGroupsRows, 11, kState, 10, 0},
    {"HotColls", HotCollsRows, 7, kState, 6, 0},
    {"HotHPs", HotHPsRows, 13, kState, 10, 0},
    {"HotElGroups", HotElGroupsRows, 11, kState, 20, 0},
    {"HotBus", HotBusRows, 6, kState, 10, 0},
    {"HotPanels", HotPanelsRows, 4, kState, 150, 0},
    {"CommonHot", CommonHotRows, 73, kState, 1, 0},
    {"HotAlarm", HotAlarmRows, 50, kState, 1, 0},
    {"HotClients", HotClientsRows, 25, kState, 1, 0},
    {"BoilConfig", BoilConfigRows, 427, 550, 1, 0},
    {"HotMech", HotMechRows, 658, 502, 1, 0},
    {"ControlM", ControlMRows, 61, 200, 1, 0},
    {"CalSensBoil", CalSensBoilRows, 122, 1400, 1, 0},
    {"BoilTimer", BoilTimerRows, 32, 49, 1, 0},
    {"ElTimer", ElTimerRows, 7, 15, 1, 0},
    {"BoilerPlan", BoilerPlanRows, 10, 120, 6, 2},
    {"COPlan", COPlanRows, 4, 48, 6, 2},
    {"PanelPlan", PanelPlanRows, 5, 1500, 150, 0},
    {"ElGroupPlan", ElGroupPlanRows, 5, 200, 20, 2},
    {"HPPlan", HPPlanRows, 5, 100, 10, 2},
    {"BoilArx", BoilArxRows, 51, 162, 1, 0},
};

int ColumnWidth(uint8_t type)
{
    return type == 4 || type == 10 || type == 20 ? 1 : type == 28 ? 4 : 2;
}

class BoilerTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(BoilerTables, RowCountAndEveryColumnInsideTheImage)
{
    const TableCase& t = GetParam();
    const std::span<const ParamSeed> rows = t.rows();
    ASSERT_EQ(rows.size(), t.count);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ParamSeed& r = rows[i];
        SCOPED_TRACE(std::string(t.name) + " row " + std::to_string(i + 1));
        ASSERT_GE(r.Index, 0);
        const int step = t.colStep ? t.colStep : ColumnWidth(r.Format);
        const int last = r.Index + (t.cols - 1) * step;
        EXPECT_LE(last + CellByteWidth(r.Format, false), t.image);
    }
}

TEST_P(BoilerTables, TextsFitAndWordsExist)
{
    const TableCase& t = GetParam();
    for (const ParamSeed& r : t.rows()) {
        const QString name = QString::fromUtf8(r.Name);
        SCOPED_TRACE(r.Name);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_LE(name.size(), kParamNameMax);
        EXPECT_LE(QString::fromUtf8(r.Unit).size(), kUnitMax);
        if (r.Format == 20 || r.Format == 21 || r.Format == 29) {
            EXPECT_GE(r.Min, 1);
            EXPECT_LE(r.Min, r.Max);
            EXPECT_LE(r.Max, kMessageCount);
        }
        if (r.Format == 21) {
            const QString unit = QString::fromUtf8(r.Unit);
            EXPECT_TRUE(unit == QLatin1String("0") || unit == QLatin1String("7"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, BoilerTables, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                             return std::string(info.param.name);
                         });

const ParamSeed& Row(std::span<const ParamSeed> rows, int n) { return rows[size_t(n - 1)]; }

QString Name(std::span<const ParamSeed> rows, int n) { return QString::fromUtf8(Row(rows, n).Name); }

TEST(BoilerTableRows, FirstRowsCarryTheMarkerButTheBoards)
{
    for (auto rows : {HotBoilersRows(), HotGroupsRows(), HotCollsRows(), HotHPsRows(),
                      HotElGroupsRows(), HotBusRows(), CommonHotRows(), HotAlarmRows(),
                      HotMechRows(), ControlMRows(), ParamsPIDRows(), CalSensBoilRows(),
                      BoilTimerRows(), ElTimerRows(), BoilArxRows()})
        EXPECT_TRUE(Name(rows, 1).endsWith(QLatin1Char('^'))) << Name(rows, 1).toStdString();
    EXPECT_FALSE(Name(HotPanelsRows(), 1).endsWith(QLatin1Char('^')));
    EXPECT_FALSE(Name(BoilConfigRows(), 1).endsWith(QLatin1Char('^')));
}

TEST(BoilerTableRows, SpotChecks)
{
    // Groups' rows 5 and 6 share their bytes; row 3 is the written request.
    EXPECT_EQ(Row(HotGroupsRows(), 5).Index, 1177);
    EXPECT_EQ(Row(HotGroupsRows(), 6).Index, 1177);
    EXPECT_EQ(Row(HotGroupsRows(), 3).Index, 7);
    // Common values: the heat power request and the CO2 requests.
    EXPECT_EQ(Name(CommonHotRows(), 4), QStringLiteral("Запрос мощности от теплиц"));
    EXPECT_EQ(Row(CommonHotRows(), 4).Index, 39);
    EXPECT_EQ(Name(CommonHotRows(), 53), QStringLiteral("Запрос СО2 для вентилятора 6"));
    EXPECT_EQ(Row(CommonHotRows(), 53).Index, 37);
    for (int r = 64; r <= 73; ++r)
        EXPECT_EQ(Row(CommonHotRows(), r).Index, 797);
    // Alarms.
    EXPECT_EQ(Name(HotAlarmRows(), 50), QStringLiteral("Электрогруппа 20"));
    EXPECT_EQ(Row(HotAlarmRows(), 50).Index, 2439);
    // Configuration: board 1 and the yes/no rows.
    EXPECT_EQ(Name(BoilConfigRows(), 120), QStringLiteral("Включить щит 1"));
    EXPECT_EQ(Row(BoilConfigRows(), 120).Index, 127);
    EXPECT_EQ(Name(BoilConfigRows(), 269), QStringLiteral("Включить щит 150"));
    EXPECT_EQ(Row(BoilConfigRows(), 427).Index, 500);
    EXPECT_EQ(Row(BoilConfigRows(), 41).AccR, 50);
    EXPECT_EQ(MsgNumbered(int(Row(BoilConfigRows(), 412).Min)), QStringLiteral("Нет"));
    // Inputs and outputs: board 1 is bits 7 and 0 of byte 155.
    EXPECT_EQ(Name(HotMechRows(), 227), QStringLiteral("Щит 1 - Режим"));
    EXPECT_EQ(Row(HotMechRows(), 227).Index, 155);
    EXPECT_EQ(QString::fromUtf8(Row(HotMechRows(), 227).Unit), QStringLiteral("7"));
    EXPECT_EQ(Row(HotMechRows(), 228).Index, 155);
    EXPECT_EQ(QString::fromUtf8(Row(HotMechRows(), 228).Unit), QStringLiteral("0"));
    EXPECT_EQ(Row(HotMechRows(), 122).Index, 103);
    EXPECT_EQ(Row(HotMechRows(), 121).Index, 433);
    EXPECT_EQ(Name(HotMechRows(), 658), QStringLiteral("Авария насосов"));
    EXPECT_EQ(Row(HotMechRows(), 658).Index, 501);
    // Settings: rows 20 and 33 share the offset 100; row 18's read level.
    EXPECT_EQ(Row(ControlMRows(), 20).Index, 100);
    EXPECT_EQ(Row(ControlMRows(), 33).Index, 100);
    EXPECT_EQ(Row(ControlMRows(), 18).AccR, 50);
    EXPECT_EQ(Row(ControlMRows(), 15).Min, -10);
    // Regulators: the 67 outputs end with the sixth group pump.
    EXPECT_EQ(Name(ParamsPIDRows(), 39), QStringLiteral("Клапан конденсера котла 5"));
    EXPECT_EQ(Name(ParamsPIDRows(), 67), QStringLiteral("Насос группы 6"));
    // Heat point calibration: row 116 lies on row 94's bytes.
    EXPECT_EQ(Row(CalSensBoilRows(), 116).Index, 934);
    EXPECT_EQ(Row(CalSensBoilRows(), 94).Index, 934);
    // Programs: the boilers' modes at 22..27.
    EXPECT_EQ(Row(BoilTimerRows(), 32).Index, 27);
    EXPECT_EQ(Row(BoilTimerRows(), 26).Index, 21);
    // Archive: the marker rows.
    EXPECT_EQ(Row(BoilArxRows(), 1).Def, -1001);
    EXPECT_EQ(Row(BoilArxRows(), 2).Color, 0xFFEF00);
    EXPECT_EQ(Row(BoilArxRows(), 51).Index, 84);
}

TEST(BoilerTableRows, ConsumerRowsReadThePCSideWords)
{
    ASSERT_EQ(HotClientsRows().size(), 25u);
    // Column 1 of the consumer block: the PC-side word at 3095 + 2r.
    EXPECT_EQ(Row(HotClientsRows(), 1).Index, 3097);
    EXPECT_EQ(Row(HotClientsRows(), 25).Index, 3145);
}

} // namespace
} // namespace vz::boiler
