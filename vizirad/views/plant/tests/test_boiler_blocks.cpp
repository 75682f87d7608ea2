// Blocks of the boiler-room and heat point views on invented state images:
// the flat rows of the state block, the colours, the distribution of the
// boards, the poll cycle with climate consumers, the clock check, the
// settings blocks' cells and the daily PC archive.
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/core/clock_question.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/cloud_export.h"
#include "vizirad/main/set_grid_files.h"
#include "platform/grid/grid_model.h"
#include "vizirad/views/plant/boiler_views.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStandardItemModel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "testsupport/test_util.h"

namespace vz::boiler {
namespace {

// ---- Pure rules ----

TEST(BoilerFlatRows, SectionsOfTheBoilerRoom)
{
    const auto s = BoilerRoomSections();
    EXPECT_EQ(HotRowCount(s), 1971);
    struct Case {
        int flat;
        HotPart part;
        int col;
        int row;
    };
    const Case cases[] = {
        {1, HotPart::Boilers, 1, 1},    {78, HotPart::Boilers, 6, 13},
        {79, HotPart::Groups, 1, 1},    {80, HotPart::Groups, 1, 2},
        {90, HotPart::Groups, 2, 1},    {189, HotPart::Colls, 1, 1},
        {231, HotPart::HPs, 1, 1},      {361, HotPart::ElGroups, 1, 1},
        {581, HotPart::Bus, 1, 1},      {641, HotPart::Panels, 1, 1},
        {1240, HotPart::Panels, 150, 4}, {1241, HotPart::Common, 1, 1},
        {1313, HotPart::Common, 1, 73}, {1314, HotPart::Mech, 1, 1},
        {1971, HotPart::Mech, 1, 658},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flat);
        const auto ref = FindHotRow(s, c.flat);
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->part, c.part);
        EXPECT_EQ(ref->col, c.col);
        EXPECT_EQ(ref->row, c.row);
    }
    EXPECT_FALSE(FindHotRow(s, 0));
    EXPECT_FALSE(FindHotRow(s, 1972));
    EXPECT_EQ(FirstHotRow(s, HotPart::Mech), 1314);
}

TEST(BoilerFlatRows, HeatPointCountsFromTheIdentity)
{
    const auto s = HeatPointSections(3, 4);
    EXPECT_EQ(HotRowCount(s), 156);
    const auto ref = FindHotRow(s, 40);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->part, HotPart::Groups);
    EXPECT_EQ(ref->col, 1);
    EXPECT_EQ(ref->row, 1);
    EXPECT_EQ(FindHotRow(s, 84)->part, HotPart::Common);
    EXPECT_EQ(FirstHotRow(s, HotPart::Mech), 0);
}

TEST(BoilerColours, StatusLightGroupAndPanel)
{
    EXPECT_EQ(BoilerStatusColor(0), kKeepColor);
    EXPECT_EQ(BoilerStatusColor(1), 0x18ADF5);
    EXPECT_EQ(BoilerStatusColor(2), 0x8AE083);
    EXPECT_EQ(BoilerStatusColor(3), 0xFFFF00);
    EXPECT_EQ(BoilerStatusColor(4), 0x0000FF);
    EXPECT_EQ(BoilerStatusColor(20), 0x0000FF);
    EXPECT_EQ(BoilerStatusColor(21), kKeepColor);
    EXPECT_EQ(LightGroupColor(0), kKeepColor);
    EXPECT_EQ(LightGroupColor(1), 0xBBF8FD);
    EXPECT_EQ(LightGroupColor(11), 0xBBF8FD);
    EXPECT_EQ(LightGroupColor(20), 0xC0DCC0);
    EXPECT_EQ(LightGroupColor(21), kKeepColor);
    EXPECT_EQ(PanelStateColor(0, 0), kKeepColor);
    EXPECT_EQ(PanelStateColor(0, 1), 0x11D206);
    EXPECT_EQ(PanelStateColor(1, 0), 0xABD1F3);
    EXPECT_EQ(PanelStateColor(1, 1), 0x1D82DC);
}

TEST(BoilerClock, WindowOfTheDayAndFifteenMinutes)
{
    EXPECT_FALSE(BoilerClockDue(14, 600));
    EXPECT_TRUE(BoilerClockDue(15, 600));
    EXPECT_TRUE(BoilerClockDue(1425, 600));
    EXPECT_FALSE(BoilerClockDue(1426, 600));
    EXPECT_FALSE(BoilerClockDue(614, 600));
    EXPECT_TRUE(BoilerClockDue(615, 600));
    EXPECT_TRUE(BoilerClockDue(585, 600));
    EXPECT_FALSE(BoilerClockDue(586, 600));
}

TEST(BoilerDistribution, TenBoardsPerRowAndGroupsWithoutBoardsShareARow)
{
    // 25 boards in group 1, 3 in group 3, none in group 2.
    std::map<int, int> group;
    for (int b = 1; b <= 25; ++b)
        group[b] = 1;
    for (int b = 30; b <= 32; ++b)
        group[b] = 3;
    const DistributionLayout layout = LayoutDistribution(
        [&](int b) { return group.count(b) ? group[b] : 0; },
        [](int g) { return QStringLiteral("G%1").arg(g); },
        [](int b) { return QStringLiteral("B%1").arg(b); }, [](int) { return 0x123; });
    EXPECT_EQ(layout.cols, 11);
    EXPECT_EQ(layout.rows, 4);
    // Final grid texts: later cells overwrite earlier ones.
    std::map<std::pair<int, int>, QString> cells;
    for (const DistributionCell& c : layout.cells)
        cells[{c.col, c.row}] = c.text;
    auto grid = [&](int col, int row) { return cells[{col, row}]; };
    EXPECT_EQ(grid(1, 1), QStringLiteral("G1"));
    EXPECT_EQ(grid(11, 1), QStringLiteral("B10"));
    EXPECT_EQ(grid(1, 2), QStringLiteral("G1"));
    EXPECT_EQ(grid(2, 2), QStringLiteral("B11"));
    EXPECT_EQ(grid(1, 3), QStringLiteral("G1"));
    EXPECT_EQ(grid(6, 3), QStringLiteral("B25"));
    // Group 2 has no boards: group 3's caption takes its row.
    EXPECT_EQ(grid(1, 4), QStringLiteral("G3"));
    EXPECT_EQ(grid(4, 4), QStringLiteral("B32"));
    for (const DistributionCell& c : layout.cells) {
        if (c.col == 1) {
            EXPECT_EQ(c.color, LightGroupColor(c.tag));
        }
    }
}

TEST(BoilerSensorCode, ThreeDigitGroupsAndStrictParse)
{
    uint8_t bytes[8] = {1, 2, 3, 40, 50, 255, 0, 7};
    EXPECT_EQ(SensorCodeText(bytes), QStringLiteral("001-002-003-040-050-255-000-007"));
    uint8_t out[8] = {};
    EXPECT_TRUE(ParseSensorCode(QStringLiteral("9-8-7-6-5-4-3-2"), out));
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[7], 2);
    for (const char* bad : {"1-2-3", "1-2-3-4-5-6-7-256", "1-2-3-4-5-6-7-x", "1-2-3-4-5-6-7-8-9"}) {
        uint8_t keep[8] = {5, 5, 5, 5, 5, 5, 5, 5};
        EXPECT_FALSE(ParseSensorCode(QString::fromLatin1(bad), keep)) << bad;
        EXPECT_EQ(keep[0], 5);
    }
}

// ---- Views with their blocks ----

// A climate view stand-in: a controller of the given type character with
// a state block whose rows are 16-bit tenths at 2 x (row - 1) per zone.
class ClimateStateBlock : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override
    {
        ParamCount = 200;
        ColCount = 4;
        ColStride = 400;
        DataSize = 1600;
        WriteLen = 1;
    }
    double GetValue(uint8_t, int32_t col, int32_t param, QString& text) override
    {
        if (col < 1 || param < 1) {
            text = QStringLiteral("Зона %1").arg(col);
            return 0;
        }
        const int pos = (col - 1) * 400 + (param - 1) * 2;
        const double v = (Image()[size_t(pos)] << 8 | Image()[size_t(pos) + 1]) / 10.0;
        text = FloatToStr(v);
        return v;
    }
};

class ClimateStandIn : public TFController {
public:
    explicit ClimateStandIn(uint8_t type)
    {
        Id.Type = type;
        CtrName = QStringLiteral("Клим%1").arg(type);
        CreateBlock<ClimateStateBlock>();
    }
    void ColumnCaption(int32_t col, int32_t, QString& text) override
    {
        text = QStringLiteral("Зона %1").arg(col);
    }
    void SetRow(int zone, int row, double value)
    {
        const int pos = (zone - 1) * 400 + (row - 1) * 2;
        const int raw = int(value * 10);
        Blocks[0]->Image()[size_t(pos)] = uint8_t(raw >> 8);
        Blocks[0]->Image()[size_t(pos) + 1] = uint8_t(raw);
    }
    // What the climate link answers for this view.
    std::map<std::pair<int, int>, double> heat; // (zone, group) -> supply
    std::map<std::pair<int, int>, double> co2;  // (zone, fan) -> request
    std::map<int, double> power;                // zone -> MW
    bool fresh = true;
};

class BoilerViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetBoilerClimate();
        Ctx().AccessLevel = 20;
        BoilerClimateLink& link = BoilerClimate();
        link.Consumers = [this] { return consumers; };
        link.MaxHeatDemand = [](TFController& v, int zone, int group, QString& text, double& max) {
            auto& c = static_cast<ClimateStandIn&>(v);
            const auto it = c.heat.find({zone, group});
            if (it != c.heat.end()) {
                if (!c.fresh)
                    return false;
                if (it->second > max) {
                    max = it->second;
                    text = QString::number(it->second);
                }
            }
            return true;
        };
        link.MaxCO2Demand = [](TFController& v, int zone, int fan, QString& text, double& max) {
            auto& c = static_cast<ClimateStandIn&>(v);
            const auto it = c.co2.find({zone, fan});
            if (it != c.co2.end() && it->second > max) {
                max = it->second;
                text = QString::number(it->second);
            }
        };
        link.ZoneHeatPower = [](TFController& v, int zone) {
            auto& c = static_cast<ClimateStandIn&>(v);
            return c.power.count(zone) ? c.power[zone] : 0.0;
        };
        link.FreshSun = [this](TDateTime) { return sun; };
    }
    void TearDown() override
    {
        ResetBoilerClimate();
        ResetSharedTables();
    }

    std::unique_ptr<TFBoilerIPC> MakeRoom(uint8_t boilers = 6, uint8_t electric = 20)
    {
        auto view = std::make_unique<TFBoilerIPC>();
        view->CtrName = QStringLiteral("Котельная1");
        TControllerId id;
        id.Type = 61;
        id.Id1 = boilers;
        id.Id2 = electric;
        view->Setup(id);
        return view;
    }
    std::unique_ptr<TFBoiler> MakeHeatPoint(uint8_t boilers, uint8_t groups)
    {
        auto view = std::make_unique<TFBoiler>();
        view->CtrName = QStringLiteral("ТП");
        TControllerId id;
        id.Type = 90;
        id.Id1 = boilers;
        id.Id2 = groups;
        view->Setup(id);
        return view;
    }
    static QString Text(TBlock& b, int col, int param)
    {
        QString text;
        b.Value(kModeFormat, col, param, text);
        return text;
    }
    static int LE16(TBlock& b, int pos) { return b.Image()[size_t(pos)] | b.Image()[size_t(pos) + 1] << 8; }

    RecordingServices services;
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2031, 5, 20, 12, 0, 0)};
    ScopedClock scopedClock{clock};
    std::vector<ClimateConsumer> consumers;
    std::optional<uint16_t> sun;
};

TEST_F(BoilerViews, BlocksOfTheBoilerRoomInWireOrder)
{
    auto view = MakeRoom();
    ASSERT_EQ(view->BlockCount, 26);
    EXPECT_EQ(view->Blocks[0]->ShortName, QStringLiteral("Котельная"));
    EXPECT_EQ(view->Blocks[0]->ParamCount, 1971);
    EXPECT_EQ(view->Blocks[0]->ReadLen, 3097);
    EXPECT_EQ(view->ConfigBlock, view->Blocks[1]);
    EXPECT_EQ(view->ConfigBlock->DataSize, 1100);
    EXPECT_EQ(view->Blocks[3]->ShortName, QStringLiteral("Задание котельной"));
    EXPECT_EQ(view->Blocks[12]->ShortName, QStringLiteral("Архив"));
    EXPECT_EQ(view->PCArchiveBlock, view->Blocks[13]);
    EXPECT_EQ(view->Blocks[14], static_cast<TBlock*>(view->Parts.clientBlock));
    EXPECT_EQ(view->Blocks[23], static_cast<TBlock*>(view->Parts.mechBlock));
    EXPECT_EQ(view->Blocks[24], static_cast<TBlock*>(view->Parts.alarmBlock));
    EXPECT_EQ(view->AuditBlock, view->Blocks[25]);
    // The alias blocks share the state image.
    view->Blocks[0]->Image()[1053] = 2;
    EXPECT_EQ(view->Parts.boilerBlock->GetByte(1053), 2);
    EXPECT_EQ(view->SwapBytes, 1);
    EXPECT_EQ(view->IdCaptionEntry, 396);
    EXPECT_EQ(view->TypeName, QStringLiteral("Boilers"));
}

TEST_F(BoilerViews, WithoutBoilersLaterBlocksMoveDownByThree)
{
    auto view = MakeRoom(0, 1);
    ASSERT_EQ(view->BlockCount, 23);
    for (int i = 0; i < view->BlockCount; ++i) {
        const QString name = view->Blocks[size_t(i)]->ShortName;
        EXPECT_NE(name, QStringLiteral("Задание котельной"));
        EXPECT_NE(name, QStringLiteral("План котлов"));
        EXPECT_NE(name, QStringLiteral("План СО2"));
    }
    EXPECT_EQ(view->Blocks[9]->ShortName, QStringLiteral("Архив"));
    EXPECT_FALSE(view->pcBoiler->isTabVisible(0));
    EXPECT_FALSE(view->pcBoiler->isTabVisible(1));
    EXPECT_TRUE(view->pcBoiler->isTabVisible(3));
    EXPECT_TRUE(view->pcBoiler->isTabVisible(view->pcBoiler->currentIndex()));
    // Without the electrical part: no lighting programs, board, group and
    // generator plans.
    auto noElectric = MakeRoom(1, 0);
    EXPECT_EQ(noElectric->BlockCount, 22);
    EXPECT_EQ(noElectric->Parts.panelPlan, nullptr);
    EXPECT_FALSE(noElectric->pcBoiler->isTabVisible(4));
}

TEST_F(BoilerViews, StateRowsForwardToTheSubBlocks)
{
    auto view = MakeRoom();
    TBlock& state = *view->Blocks[0];
    state.SetValid(true);
    // Group 1 water temperature (row 2 of group 1 = flat 80): tenths, low byte first.
    state.Image()[573] = 0xF5;
    state.Image()[574] = 0x02; // 757 = 75.7
    EXPECT_EQ(Text(state, 1, 80), QStringLiteral("75,7 °C"));
    EXPECT_EQ(Text(state, 0, 80), QStringLiteral("Группа 1 Температура воды"));
    EXPECT_EQ(Text(state, 0, 1241), QStringLiteral("Сотояние системы^"));
    EXPECT_EQ(Text(state, 0, 0), view->DisplayName());
    EXPECT_EQ(Text(state, 1, 0), QStringLiteral("Значение1"));
    // Board 1's mode and state rows read bits 7 and 0 of byte 155.
    state.Image()[155] = 0x81;
    QString t;
    EXPECT_EQ(state.Value(kModeFormat, 1, 1313 + 227, t), 1);
    EXPECT_EQ(state.Value(kModeFormat, 1, 1313 + 228, t), 1);
    state.Image()[155] = 0x80;
    EXPECT_EQ(state.Value(kModeFormat, 1, 1313 + 228, t), 0);
}

TEST_F(BoilerViews, RowsAtTheOperatorsLevelAreAbsentAndLeftOutOfTheTree)
{
    auto view = MakeRoom();
    TBlock& state = *view->Blocks[0];
    Ctx().AccessLevel = 4;
    EXPECT_EQ(state.ParamState(1, 1), 2);
    Ctx().AccessLevel = 5;
    EXPECT_NE(state.ParamState(1, 1), 2);
    QStandardItemModel tree;
    state.AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* root = tree.item(0);
    EXPECT_EQ(root->text(), view->DisplayName());
    ASSERT_GE(root->rowCount(), 2);
    EXPECT_EQ(root->child(0)->text(), QStringLiteral("Общие данные"));
    EXPECT_EQ(root->child(1)->text(), QStringLiteral("Котлы"));
    EXPECT_EQ(root->child(1)->rowCount(), 78);
    // Level 50 mechanism rows (the condenser valves) stay out.
    QStandardItem* mech = root->child(root->rowCount() - 1);
    EXPECT_EQ(mech->text(), QStringLiteral("Исполнительные механизмы"));
    EXPECT_EQ(mech->rowCount(), 658 - 12 - 20 - 12 - 12);
    EXPECT_EQ(TreeNodeData(*root->child(1)->child(0)), (1u << 16) | 1u);
}

TEST_F(BoilerViews, ColoursAndCaptionsOfTheAliasBlocks)
{
    auto view = MakeRoom();
    TBlock& state = *view->Blocks[0];
    state.SetValid(true);
    state.Image()[155] = 1; // board 1 on
    Text(*view->Parts.panelBlock, 1, 2);
    EXPECT_EQ(Cells().CellColor, 0x8AE083);
    Text(*view->Parts.panelBlock, 2, 2);
    EXPECT_EQ(Cells().CellColor, kKeepColor);
    Text(*view->Parts.collBlock, 1, 1);
    EXPECT_EQ(Cells().CellColor, kKeepColor);
    state.Image()[1347] = 2; // collector 2 has working boilers
    Text(*view->Parts.collBlock, 2, 1);
    EXPECT_EQ(Cells().CellColor, 0x8AE083);
    state.Image()[1055] = 5; // boiler 2 in alarm
    Text(*view->Parts.boilerBlock, 2, 3);
    EXPECT_EQ(Cells().CellColor, 0x0000FF);
    EXPECT_EQ(Text(*view->Parts.collBlock, 0, 0), QStringLiteral("Коллекторы"));
    EXPECT_EQ(Text(*view->Parts.collBlock, 1, 0), QStringLiteral("Утилизация"));
    EXPECT_EQ(Text(*view->Parts.collBlock, 4, 0), QStringLiteral("Коллектор 2"));
    EXPECT_EQ(Text(*view->Parts.busBlock, 1, 0), QStringLiteral("Сеть"));
    EXPECT_EQ(Text(*view->Parts.busBlock, 3, 0), QStringLiteral("Шина 2"));
    EXPECT_EQ(Text(*view->Parts.boilerBlock, 3, 0), QStringLiteral("Котел 3"));
    // Cells of later columns: 16-bit rows step by 2, byte rows by 1.
    EXPECT_EQ(view->Parts.groupBlock->CellOffset(3, 3), 11);
    EXPECT_EQ(view->Parts.groupBlock->CellOffset(3, 8), 45);
}

TEST_F(BoilerViews, RenamedConfigurationRowNamesTheBoard)
{
    auto view = MakeRoom();
    TParamDef* def = view->ConfigBlock->ParamDef(121);
    ASSERT_TRUE(def);
    const QString old = def->Name;
    def->Name = QStringLiteral("Теплица 2 щит");
    EXPECT_EQ(Text(*view->Parts.mechBlock, 0, 229), QStringLiteral("Теплица 2 щит - режим"));
    EXPECT_EQ(Text(*view->Parts.mechBlock, 0, 230), QStringLiteral("Теплица 2 щит - состояние"));
    EXPECT_EQ(Text(*view->Parts.panelBlock, 2, 0), QStringLiteral("Теплица 2 щит"));
    EXPECT_EQ(Text(*view->Parts.panelPlan, 2, 0), QStringLiteral("Теплица 2 щит"));
    EXPECT_EQ(Text(*view->Parts.panelBlock, 1, 0), QStringLiteral("Включить щит 1"));
    def->Name = old;
    // The board's configuration word: row 120 at byte 254.
    EXPECT_EQ(view->ConfigBlock->CellOffset(1, 120) * 2, 254);
}

TEST_F(BoilerViews, SettingsBlocksCellPositions)
{
    auto view = MakeRoom(6, 12);
    TBlock* pid = nullptr;
    TBlock* cal = nullptr;
    TBlock* timer = nullptr;
    TBlock* elPlan = view->Parts.elGroupPlan;
    for (int i = 0; i < view->BlockCount; ++i) {
        TBlock* b = view->Blocks[size_t(i)];
        if (b->ShortName == QStringLiteral("Регуляторы"))
            pid = b;
        if (b->ShortName == QStringLiteral("Калибровки"))
            cal = b;
        if (b->ShortName == QStringLiteral("Задание котельной"))
            timer = b;
    }
    ASSERT_TRUE(pid && cal && timer && elPlan);
    pid->SetValid(true);
    // Float 2.5 at bytes 54..57 (low byte first): И-коэффициент of row 5.
    const float f = 2.5f;
    std::memcpy(pid->Image().data() + 54, &f, 4);
    QString t;
    EXPECT_DOUBLE_EQ(pid->Value(kModeFormat, 3, 5, t), 2.5);
    // The table's own offsets stay as they were.
    EXPECT_EQ(pid->ParamDef(5)->Index, 0);
    cal->SetValid(true);
    cal->Image()[2436] = 17;
    EXPECT_EQ(cal->Value(kModeFormat, 1, 122, t), 17);
    EXPECT_EQ(timer->CellOffset(10, 1), 441);
    EXPECT_EQ(timer->CellOffset(10, 32), 468);
    EXPECT_EQ(elPlan->ColCount, 12);
    EXPECT_EQ(elPlan->CellOffset(12, 2), 62);
    auto many = MakeRoom(6, 40);
    EXPECT_EQ(many->Parts.elGroupPlan->ColCount, 20);
}

TEST_F(BoilerViews, PollCycleGathersRequestsAndWritesThemBack)
{
    auto view = MakeRoom();
    ClimateStandIn c714(67), c863(69), other(65);
    c714.heat[{1, 2}] = 45;
    c863.heat[{1, 2}] = 52;
    c863.heat[{2, 3}] = 0; // fed, but asks nothing
    c714.co2[{1, 1}] = 30;
    c714.power[1] = 1.25;
    c863.power[2] = 0.5;
    other.power[1] = 9;
    consumers = {{&c714, 1}, {&c863, 1}, {&c863, 2}, {&other, 1}};
    TBlock& state = *view->Blocks[0];
    // What the controller sent for the groups nobody fresh asks for.
    state.Image()[7 + 2 * 4] = 0x11;
    state.Image()[11] = 0x22;
    sun = uint16_t(0x0203);
    state.PostRead();
    // Group 2: the highest request, 52.0 in tenths.
    EXPECT_EQ(LE16(state, 9), 520);
    // Group 3: the 714 pair leaves the running maximum at -1, then the
    // fresh 863 zone that asks 0 raises it to 0, and "0" is written.
    EXPECT_EQ(LE16(state, 11), 0);
    // Group 5: the 714 view has no circuit on it: the row keeps its value.
    EXPECT_EQ(LE16(state, 15), 0x11);
    // CO2 fan 1: 30 ppm/10 -> 300; the others "0".
    EXPECT_EQ(LE16(state, 27), 300);
    EXPECT_EQ(LE16(state, 29), 0);
    // Heat power: 1.75 MW in hundredths; the other view does not count.
    EXPECT_EQ(LE16(state, 39), 175);
    EXPECT_EQ(state.Image()[41], 0x03);
    EXPECT_EQ(state.Image()[42], 0x02);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].cmd, kCmdWrite);
    EXPECT_EQ(services.requests[0].offset, 6);
    EXPECT_EQ(state.WriteLen, 1);
}

TEST_F(BoilerViews, GatheredTextsAreReadWithoutTheirMarkAndABadOneStopsNothing)
{
    // Requests come as the climate cells show them: an out-of-range value
    // with the "? " mark, or a word that is no number at all.
    auto view = MakeRoom();
    ClimateStandIn c714(67);
    consumers = {{&c714, 1}};
    QString group3 = QStringLiteral("нет связи");
    BoilerClimate().MaxHeatDemand = [&group3](TFController&, int, int group, QString& text,
                                              double& max) {
        if (group == 2) {
            max = 52;
            text = QStringLiteral("? 52 °C");
        } else if (group == 3) {
            max = 60;
            text = group3;
        }
        return true;
    };
    TBlock& state = *view->Blocks[0];
    state.Image()[11] = 0x22;
    EXPECT_NO_THROW(state.PostRead());
    EXPECT_EQ(LE16(state, 9), 520);
    EXPECT_EQ(LE16(state, 11), 0x22); // the row keeps what it held
    // The rest of the cycle ran: the write-back is queued.
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].offset, 6);
    const auto refusals = [&] {
        int n = 0;
        for (const RecordingServices::Event& e : services.events)
            n += e.text.contains(QStringLiteral("не принят")) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(refusals(), 1);

    // The same refusal at the next polls is not logged again; once the row
    // took a text, a new refusal is.
    state.PostRead();
    state.PostRead();
    EXPECT_EQ(refusals(), 1);
    group3 = QStringLiteral("61");
    state.PostRead();
    EXPECT_EQ(LE16(state, 11), 610);
    EXPECT_EQ(refusals(), 1);
    group3 = QStringLiteral("нет связи");
    state.PostRead();
    state.PostRead();
    EXPECT_EQ(refusals(), 2);
}

TEST_F(BoilerViews, PollCycleWithoutClimateViewsStillWritesBack)
{
    auto view = MakeRoom();
    TBlock& state = *view->Blocks[0];
    state.Image()[9] = 7;
    state.PostRead();
    EXPECT_EQ(state.Image()[9], 7);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].offset, 6);
    EXPECT_TRUE(state.IsValid());
    // A view of archives gathers nothing and writes nothing.
    auto archived = MakeRoom();
    archived->DataDir = QStringLiteral("/tmp/archive");
    services.Clear();
    archived->Blocks[0]->PostRead();
    EXPECT_TRUE(services.requests.empty());
}

TEST_F(BoilerViews, StaleClimateViewKeepsTheGroupRequest)
{
    auto view = MakeRoom();
    ClimateStandIn c852(72);
    c852.heat[{1, 1}] = 60;
    c852.fresh = false;
    consumers = {{&c852, 1}};
    TBlock& state = *view->Blocks[0];
    state.Image()[7] = 9;
    state.PostRead();
    EXPECT_EQ(LE16(state, 7), 9);
    c852.fresh = true;
    c852.heat[{1, 1}] = 0;
    state.PostRead();
    EXPECT_EQ(LE16(state, 7), 0);
}

// The boiler room's "Максимум" column shows the highest value of each
// quantity over the consumers read in the last six minutes, as the heat
// point's does; without consumers it is empty, never the 0 nobody wrote.
TEST_F(BoilerViews, BoilerRoomShowsTheConsumersMaxima)
{
    auto view = MakeRoom();
    TBlock& state = *view->Blocks[0];
    TBlock& clients = *view->Parts.clientBlock;
    ClimateStandIn a(67), b(67);
    const TDateTime now = Clock::Now();
    for (ClimateStandIn* c : {&a, &b})
        c->Blocks[0]->SetValid(true);
    a.Blocks[0]->DataTime = now - 5.0 / 1440;
    b.Blocks[0]->DataTime = now - 7.0 / 1440; // not read for too long
    a.SetRow(1, 21, 22.5);
    b.SetRow(1, 21, 30);
    consumers = {{&a, 1}, {&b, 1}};
    clients.ColCount = 3;
    EXPECT_EQ(Text(clients, 1, 1), QStringLiteral("н.д.")) << "before the first poll";
    state.PostRead();
    EXPECT_EQ(Text(clients, 1, 1), QStringLiteral("22,5 °C"));
    EXPECT_EQ(Text(clients, 2, 1), QStringLiteral("22,5"));
    EXPECT_EQ(Text(clients, 3, 1), QStringLiteral("30"));
    consumers.clear();
    state.PostRead();
    EXPECT_EQ(Text(clients, 1, 1), QString()) << "without consumers";
}

TEST_F(BoilerViews, ClockCheckAsksAndWritesTheRecord)
{
    auto view = MakeRoom();
    TBlock& state = *view->Blocks[0];
    state.SetValid(true);
    const int pc = 12 * 60;
    // Exactly 15 minutes off: the check runs.
    state.Image()[1] = uint8_t((pc - 15) % 256);
    state.Image()[2] = uint8_t((pc - 15) / 256);
    services.confirmAnswer = false;
    EXPECT_FALSE(view->Parts.state->CheckClock());
    ASSERT_EQ(services.confirms.size(), 1u);
    EXPECT_EQ(services.confirms[0], QStringLiteral("Внимание! Время контроллера \"Котельная1\" "
                                                   "отличается от ПК. Синхронизировать?"));
    EXPECT_FALSE(ClockQuestionOpen(*view));
    services.confirmAnswer = true;
    EXPECT_TRUE(view->Parts.state->CheckClock());
    EXPECT_EQ(state.Image()[0], 128);
    EXPECT_EQ(state.Image()[1], pc % 256);
    EXPECT_EQ(state.Image()[2], pc / 256);
    EXPECT_EQ(state.Image()[3], 20);
    EXPECT_EQ(state.Image()[4], 5);
    EXPECT_EQ(state.Image()[5], 31);
    EXPECT_EQ(services.requests.back().offset, 0);
    EXPECT_EQ(state.WriteLen, 1);
    // In step now: nothing.
    services.Clear();
    EXPECT_FALSE(view->Parts.state->CheckClock());
    EXPECT_TRUE(services.confirms.isEmpty());
    // Automatic synchronisation asks nothing.
    state.Image()[1] = 0;
    state.Image()[2] = 0;
    Ctx().Switches.mnAutoSynxTime = true;
    EXPECT_TRUE(view->Parts.state->CheckClock());
    EXPECT_TRUE(services.confirms.isEmpty());
}

TEST_F(BoilerViews, HeatPointBlocksAndCells)
{
    auto view = MakeHeatPoint(3, 4);
    ASSERT_EQ(view->BlockCount, 11);
    TBlock& state = *view->Blocks[0];
    EXPECT_EQ(state.ParamCount, 156);
    EXPECT_EQ(view->ConfigBlock->DataSize, 550);
    EXPECT_EQ(view->SwapBytes, 0);
    EXPECT_EQ(view->Blocks[6], static_cast<TBlock*>(view->Parts.boilerBlock));
    EXPECT_EQ(view->Blocks[7], static_cast<TBlock*>(view->Parts.clientBlock));
    EXPECT_EQ(view->Blocks[9], static_cast<TBlock*>(view->Parts.commonBlock));
    EXPECT_EQ(view->Parts.boilerBlock->ColCount, 3);
    EXPECT_EQ(view->Parts.groupBlock->ColCount, 4);
    state.SetValid(true);
    state.Image()[607] = 55; // boiler 2's protection temperature, one byte step
    state.Image()[1199] = 2; // group 3's status
    EXPECT_EQ(Text(*view->Parts.boilerBlock, 2, 5), QStringLiteral("5,5 °C"));
    QString t;
    EXPECT_EQ(view->Parts.groupBlock->Value(kModeFormat, 3, 1, t), 2);
    EXPECT_EQ(Cells().CellColor, 0x8AE083);
    EXPECT_EQ(Text(*view->Parts.boilerBlock, 2, 0), QStringLiteral("Котел N2"));
    EXPECT_EQ(Text(*view->Parts.groupBlock, 3, 0), QStringLiteral("Группа3"));
    EXPECT_EQ(Text(*view->Parts.groupBlock, 0, 0), QStringLiteral("Группы отопления"));
    EXPECT_EQ(Text(state, 0, 40), QStringLiteral("Группа1 Статус^"));
    // Mechanisms: the travel time of row 3 at byte 12.
    TBlock& mech = *view->Blocks[4];
    mech.SetValid(true);
    mech.Image()[12] = 0;
    mech.Image()[13] = 90;
    EXPECT_EQ(mech.Value(kModeFormat, 1, 3, t), 90);
    EXPECT_EQ(Text(*view->Blocks[3], 4, 0), QStringLiteral("Программа 4"));
}

TEST_F(BoilerViews, HeatPointCalibrationRecordsAndSensorCodes)
{
    auto view = MakeHeatPoint(1, 1);
    TBlock& cal = *view->Blocks[2];
    cal.SetValid(true);
    // Row 2's record at 14: reference 1 = 20.0, voltage 1 = 400 mV, input 5.
    cal.Image()[14] = 0;
    cal.Image()[15] = 200;
    cal.Image()[18] = 1;
    cal.Image()[19] = 144;
    cal.Image()[23] = 5;
    QString t;
    EXPECT_EQ(cal.Value(kModeFormat, 1, 2, t), 5);
    EXPECT_EQ(Text(cal, 2, 2), QStringLiteral("20 °C"));
    EXPECT_EQ(cal.Value(kModeFormat, 3, 2, t), 400);
    EXPECT_EQ(Text(cal, 6, 2), QString());
    EXPECT_EQ(Text(cal, 4, 0), QStringLiteral("Эталон2"));
    // Input 33: the eight code bytes.
    cal.Image()[23] = 33;
    for (int i = 0; i < 8; ++i)
        cal.Image()[size_t(14 + i)] = uint8_t(i + 1);
    EXPECT_EQ(Text(cal, 6, 2), QStringLiteral("001-002-003-004-005-006-007-008"));
    EXPECT_EQ(Text(cal, 2, 2), QString());
    QString edit = QStringLiteral("10-20-30-40-50-60-70-80");
    cal.Value(kModeParse, 6, 2, edit);
    EXPECT_EQ(cal.Image()[14], 10);
    EXPECT_EQ(cal.Image()[21], 80);
    QString bad = QStringLiteral("1-2");
    cal.Value(kModeParse, 6, 2, bad);
    EXPECT_EQ(cal.Image()[14], 10);
    // The last row: one 16-bit value.
    cal.Image()[1214] = 1;
    cal.Image()[1215] = 2;
    EXPECT_EQ(cal.Value(kModeFormat, 1, 122, t), 258);
    EXPECT_EQ(Text(cal, 2, 122), QString());
}

TEST_F(BoilerViews, HeatPointPollCycle)
{
    auto view = MakeHeatPoint(2, 2);
    TBlock& state = *view->Blocks[0];
    // No consumers: the values read stay valid (shown and archived) and
    // nothing is written back.
    state.SetValid(true);
    state.PostRead();
    EXPECT_TRUE(state.IsValid());
    EXPECT_TRUE(services.requests.empty());

    ClimateStandIn a(67), b(67), c863(69), pc(70);
    a.heat[{1, 1}] = 40;
    c863.heat[{1, 1}] = 70; // only 714 views count here
    a.power[1] = 2;
    c863.power[1] = 5;
    const TDateTime now = Clock::Now();
    a.Blocks[0]->SetValid(true);
    b.Blocks[0]->SetValid(true);
    c863.Blocks[0]->SetValid(true);
    a.Blocks[0]->DataTime = now - 5.0 / 1440;
    b.Blocks[0]->DataTime = now - 7.0 / 1440;
    c863.Blocks[0]->DataTime = now;
    a.SetRow(1, 21, 22.5); // air temperature of the 714 row 21
    b.SetRow(1, 21, 30);
    // The lettuce line is listed too, but keeps none of the requested
    // values: its row 21 is no air temperature, and it has no column. The
    // PC-hosted controller keeps its own rows: its air temperature is its
    // row 30, its row 21 the supply water.
    ClimateStandIn salat(73);
    for (ClimateStandIn* other : {&pc, &salat}) {
        other->Blocks[0]->SetValid(true);
        other->Blocks[0]->DataTime = now;
        other->SetRow(1, 21, 48.8);
    }
    pc.SetRow(1, 30, 23.5);
    // The 37 keeps its air temperature in the 714's row, and no CO2
    // request: its row of the 714's number is the fans' difference in °C.
    ClimateStandIn c37(65);
    c37.Blocks[0]->SetValid(true);
    c37.Blocks[0]->DataTime = now;
    c37.SetRow(1, 21, 25);
    c37.SetRow(1, 130, 99.9);
    c863.SetRow(1, 130, 1.5);
    consumers = {{&a, 1}, {&b, 1}, {&c863, 1}, {&pc, 1}, {&c37, 1}, {&salat, 1}};
    state.Image()[1] = uint8_t((12 * 60) / 256);
    state.Image()[2] = uint8_t((12 * 60) % 256);
    state.PostRead();
    EXPECT_TRUE(state.IsValid());
    // Group 1: 40.0 in tenths, high byte first.
    EXPECT_EQ(state.Image()[7] << 8 | state.Image()[8], 400);
    EXPECT_EQ(state.Image()[9] << 8 | state.Image()[10], 0);
    // Consumer maximum of row 1: the 37's fresh 25, not the stale 30
    // (hundredths).
    EXPECT_EQ(view->Parts.clientBlock->ColCount, 6);
    EXPECT_EQ(state.Image()[3097] << 8 | state.Image()[3098], 2500);
    // Row 3, the CO2 request: the 863's 1.5 (tenths); neither the
    // PC-hosted controller nor the 37 has one.
    EXPECT_EQ(state.Image()[3101] << 8 | state.Image()[3102], 15);
    EXPECT_EQ(Text(*view->Parts.clientBlock, 5, 3), QString());
    EXPECT_EQ(Text(*view->Parts.clientBlock, 5, 1), QStringLiteral("23,5"));
    EXPECT_EQ(Text(*view->Parts.clientBlock, 6, 3), QString());
    EXPECT_EQ(Text(*view->Parts.clientBlock, 6, 1), QStringLiteral("25"));
    // Heat power of the 714 zones only.
    EXPECT_EQ(state.Image()[39] << 8 | state.Image()[40], 200);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].offset, 7);
    EXPECT_EQ(state.WriteLen, 1);
    // Consumer captions.
    EXPECT_EQ(Text(*view->Parts.clientBlock, 2, 0), a.DisplayName() + QStringLiteral(" Зона 1"));
    EXPECT_EQ(Text(*view->Parts.clientBlock, 1, 0), QStringLiteral("Максимум"));
}

// A consumer's heading: the views' grids show its name above its zone,
// so that the column takes the width of the longer line; every other reader
// of it (a chart's title, the tree, a spreadsheet, a cloud record's name)
// gets it on one line.
TEST_F(BoilerViews, ConsumerHeadingsShowOnTwoLinesInTheGridsAndReadOnOneElsewhere)
{
    ClimateStandIn c714(67);
    c714.Blocks[0]->SetValid(true);
    c714.Blocks[0]->DataTime = Clock::Now();
    consumers = {{&c714, 1}, {&c714, 2}};
    const QString name = c714.DisplayName();
    auto room = MakeRoom();
    auto point = MakeHeatPoint(1, 1);
    struct Owner {
        const char* name;
        TBlock& clients;
        GridModel& grid;
        TFPicCtr& view;
    };
    const Owner owners[] = {
        {"boiler room", *room->Parts.clientBlock, *room->StringGridClient, *room},
        {"heat point", *point->Parts.clientBlock, *point->StringGridClient, *point},
    };
    for (const Owner& o : owners) {
        SCOPED_TRACE(o.name);
        o.view.RefreshView();
        ASSERT_EQ(int(o.clients.ColCount), 3);
        // The grid counts from 1: the block's column 3 is grid column 4.
        EXPECT_EQ(o.grid.Text(3, 1), name + QStringLiteral("\nЗона 1"));
        EXPECT_EQ(o.grid.Text(4, 1), name + QStringLiteral("\nЗона 2"));
        EXPECT_EQ(o.grid.Text(2, 1), QStringLiteral("Максимум"));

        QString chart;
        o.clients.CellCaption(3, 1, chart);
        QStandardItemModel tree;
        o.clients.AddToTree(tree);
        // The tree's node of the second consumer's column.
        QString node;
        std::vector<const QStandardItem*> open{tree.invisibleRootItem()};
        while (!open.empty()) {
            const QStandardItem* at = open.back();
            open.pop_back();
            for (int r = 0; r < at->rowCount(); ++r) {
                const QString text = at->child(r)->text();
                if (text.startsWith(name) && text.endsWith(QStringLiteral("Зона 2")))
                    node = text;
                open.push_back(at->child(r));
            }
        }
        const SheetData sheet = BlockSheet(o.clients);
        const struct {
            const char* reader;
            QString text;
        } readers[] = {
            {"chart title", chart},
            {"tree", node},
            {"spreadsheet", sheet.At(5, 4)},
            {"cloud record", NewCloudAlias(o.clients, 3, 1).Name},
        };
        for (const auto& r : readers) {
            EXPECT_TRUE(r.text.contains(name + QStringLiteral(" Зона 2"))) << r.reader << ": " << r.text.toStdString();
            EXPECT_FALSE(r.text.contains(QLatin1Char('\n'))) << r.reader << ": " << r.text.toStdString();
        }
    }
}

TEST_F(BoilerViews, HeatPointClockUsesItsOwnByteOrderAndAlwaysAsks)
{
    auto view = MakeHeatPoint(1, 1);
    TBlock& state = *view->Blocks[0];
    state.SetValid(true);
    Ctx().Switches.mnAutoSynxTime = true;
    // Bytes 02 08: 520 minutes, far from 12:00.
    state.Image()[1] = 2;
    state.Image()[2] = 8;
    services.confirmAnswer = true;
    EXPECT_TRUE(view->Parts.state->CheckClock());
    EXPECT_EQ(services.confirms.size(), 1u);
    EXPECT_EQ(state.Image()[1], 720 / 256);
    EXPECT_EQ(state.Image()[2], 720 % 256);
    EXPECT_EQ(state.Image()[3], 5);
    EXPECT_EQ(state.Image()[4], 20);
    EXPECT_EQ(state.Image()[5], 31);
}

// ---- Daily PC archive ----

// Controller archive records: each a set of (column, month, day, minutes).
struct ArchiveDay {
    int col;
    int month;
    int day;
    int minutes;
    uint8_t marker;
};

TEST_F(BoilerViews, DailyArchiveKeepsTheLongestRegistrationOfEachDay)
{
    auto view = MakeRoom();
    TBoilArxPC& pc = *view->Parts.pcArchive;
    std::vector<std::pair<TDateTime, std::vector<ArchiveDay>>> records = {
        {EncodeDate(2031, 5, 10), {{1, 5, 9, 80, 1}, {2, 5, 8, 200, 2}}},
        {EncodeDate(2031, 5, 11), {{1, 5, 9, 95, 3}, {3, 5, 10, 100, 4}}},
        {EncodeDate(2031, 5, 12), {{5, 5, 9, 150, 5}}},
    };
    size_t next = 0;
    pc.SetRecordReader([&](TBlock& b, TDateTime) {
        if (next >= records.size()) {
            next = 0;
            return false;
        }
        const auto& [time, days] = records[next++];
        std::fill(b.Image().begin(), b.Image().end(), 0);
        for (const ArchiveDay& d : days) {
            const size_t at = size_t(d.col - 1) * 162;
            // Low byte first in this controller: the day, then the month.
            b.Image()[at] = uint8_t(d.day);
            b.Image()[at + 1] = uint8_t(d.month);
            b.Image()[at + 100] = uint8_t(d.minutes);
            b.Image()[at + 101] = 0;
            b.Image()[at + 161] = d.marker;
        }
        b.DataTime = time;
        b.SetValid(true);
        return true;
    });
    TDateTime d = EncodeDate(2031, 5, 9);
    EXPECT_TRUE(pc.FillDay(d, Clock::Now()));
    // 80 minutes is not above two hours; 150 is.
    EXPECT_EQ(pc.Image()[161], 5);
    EXPECT_DOUBLE_EQ(pc.DataTime, EncodeDate(2031, 5, 9) + 1 - 1.0 / 1440);
    // Below two hours on every read: nothing.
    d = EncodeDate(2031, 5, 10);
    EXPECT_FALSE(pc.FillDay(d, Clock::Now()));
    EXPECT_DOUBLE_EQ(d, EncodeDate(2031, 5, 10));
    // No record at all: the day becomes now, ending the caller's loop.
    records.clear();
    d = EncodeDate(2031, 5, 9);
    EXPECT_FALSE(pc.FillDay(d, Clock::Now()));
    EXPECT_DOUBLE_EQ(d, Clock::Now());
}

TEST_F(BoilerViews, DailyArchiveRunsOnceADayFromOneOClock)
{
    auto view = MakeRoom();
    TBoilArxPC& pc = *view->Parts.pcArchive;
    pc.SetRecordReader([](TBlock&, TDateTime) { return false; });
    services.loadResult = false;
    EXPECT_EQ(pc.UpdateDaily(EncodeDateTime(2031, 5, 20, 0, 30, 0)), 0);
    EXPECT_TRUE(services.archiveLoads.empty());
    // The hourglass shows while the archive is built, and goes after.
    bool hourglass = false;
    BoilerClimate().ShowTopMessage = [&](const QString&) {
        const QCursor* c = QGuiApplication::overrideCursor();
        hourglass = c && c->shape() == Qt::WaitCursor;
    };
    pc.UpdateDaily(EncodeDateTime(2031, 5, 20, 1, 0, 0));
    EXPECT_TRUE(hourglass);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(services.archiveLoads.size(), 1u);
    EXPECT_EQ(services.archiveLoads[0].mode, kArchiveFirst);
    // The same day again: nothing, even though nothing was found.
    pc.UpdateDaily(EncodeDateTime(2031, 5, 20, 9, 0, 0));
    EXPECT_EQ(services.archiveLoads.size(), 1u);
    // A view of archives never builds it.
    auto archived = MakeRoom();
    archived->DataDir = QStringLiteral("/tmp/a");
    EXPECT_EQ(archived->Parts.pcArchive->UpdateDaily(EncodeDateTime(2031, 5, 21, 9, 0, 0)), 0);
}

// A build that throws midway (a record it cannot read) closes its operation
// all the same: the progress form is hidden and the hourglass goes.
TEST_F(BoilerViews, DailyArchiveThatThrowsClosesItsOperation)
{
    auto view = MakeRoom();
    TBoilArxPC& pc = *view->Parts.pcArchive;
    pc.SetRecordReader([](TBlock&, TDateTime) -> bool { throw std::runtime_error("a record failed"); });
    services.loadResult = true;
    int shown = 0;
    int hidden = 0;
    BoilerClimate().ShowTopMessage = [&](const QString&) { ++shown; };
    BoilerClimate().HideTopMessage = [&] { ++hidden; };
    EXPECT_THROW(pc.UpdateDaily(EncodeDateTime(2031, 5, 20, 1, 0, 0)), std::runtime_error);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hidden, 1) << "the operation stayed open";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the hourglass stayed";
}

} // namespace
} // namespace vz::boiler
