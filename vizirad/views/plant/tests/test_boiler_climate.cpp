// The link of the boiler views to the climate family: the open zones, the
// shared sun intensity, the blocks a climate view reads of a boiler room, and
// the consumer grid of a boiler room fed by 852U and 852S views.
#include "vizirad/views/plant/boiler_climate.h"

#include "platform/ini/ini_file.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "platform/grid/grid_model.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview_forms.h"
#include "vizirad/views/climate/climview_views.h"
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/boiler_views.h"

#include <QCoreApplication>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "testsupport/painted_text.h"
#include "testsupport/test_util.h"

namespace vz {
namespace {

class BoilerClimateLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetSharedTables();
        ResetClimateShared();
        boiler::ResetBoilerClimate();
        InstallBoilerClimateLink();
    }
    void TearDown() override
    {
        DestroyHandClimForm();
        DestroyStrategyForm();
        boiler::ResetBoilerClimate();
        ResetClimateShared();
        ResetSharedTables();
    }
    // A boiler room of one boiler and one heating group.
    static void SetUpRoom(TFBoilerIPC& room)
    {
        TControllerId id;
        id.Type = 61;
        id.Id1 = 1;
        id.Id2 = 1;
        room.Setup(id);
    }
    RecordingServices services;
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2026, 3, 1, 10, 0, 0)};
    ScopedClock scopedClock{clock};
};

TEST_F(BoilerClimateLinkTest, ZonesSunAndViewsWithoutClimateFields)
{
    const boiler::BoilerClimateLink& link = boiler::BoilerClimate();
    EXPECT_TRUE(link.Consumers().empty());
    EXPECT_FALSE(link.FreshSun(Clock::Now()));
    PublishWeather(kWeatherSun, 0x0123, 13, Clock::Now() - 5.0 / 1440, QStringLiteral("M"));
    ASSERT_TRUE(link.FreshSun(Clock::Now()));
    EXPECT_EQ(*link.FreshSun(Clock::Now()), 0x0123);
    EXPECT_FALSE(link.FreshSun(Clock::Now() + 6.0 / 1440));

    // A controller that is no climate view asks for nothing.
    TFController other;
    HandClimList().push_back({&other, 1});
    ASSERT_EQ(link.Consumers().size(), 1u);
    double max = 0;
    QString text = QStringLiteral("0");
    EXPECT_TRUE(link.MaxHeatDemand(other, 1, 1, text, max));
    link.MaxCO2Demand(other, 1, 1, text, max);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(link.ZoneHeatPower(other, 1), 0);
}

TEST_F(BoilerClimateLinkTest, BoilerRoomBlocksOnlyOfABoilerRoom)
{
    TFBoilerIPC room;
    SetUpRoom(room);
    const auto blocks = BoilerRoomBlocksOf(&room);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->Panels, static_cast<TBlock*>(room.Parts.panelBlock));
    EXPECT_EQ(blocks->Mech, static_cast<TBlock*>(room.Parts.mechBlock));
    TFController other;
    EXPECT_FALSE(BoilerRoomBlocksOf(&other));
    EXPECT_FALSE(BoilerRoomBlocksOf(nullptr));
}

// The consumer grid of a boiler room over real 852U (both variants) and
// 852S views: every requested quantity comes from the row of the model's own
// state table, in the zone's own record; a quantity the model keeps none of
// shows nothing.
TEST_F(BoilerClimateLinkTest, ConsumerGridReadsTheRowsOfThe852Models)
{
    struct Model {
        const char* name;
        char type;
        uint8_t id1;
        std::array<int32_t, 25> rows; // state rows of consumer rows 1..25
    };
    const Model models[] = {
        // The 852U keeps the held lee vents' position in its row 130
        // ("Клапан - ДЕРЖАТЬ положение") and no held wind vents: its row
        // 131 is the strategy's system.
        {"852U normal", 'G', 1, {31, 58, 149, 27, 60, 88, 89, 96, 97, 104, 105, 112, 113,
                                 120, 121, 130, 0, 157, 161, 165, 169, 173, 177, 179, 193}},
        {"852U 864", 'G', 4, {31, 58, 149, 27, 60, 88, 89, 96, 97, 104, 105, 112, 113,
                              120, 121, 130, 0, 157, 161, 165, 169, 173, 177, 179, 193}},
        {"852S", 'H', 4, {27, 51, 138, 25, 53, 77, 78, 85, 86, 93, 94, 101, 102,
                          109, 110, 119, 120, 146, 150, 154, 158, 162, 166, 168, 182}},
    };
    constexpr uint8_t kZones = 3;
    std::vector<std::unique_ptr<TFClimatView>> views;
    std::vector<TFController*> tabs;
    for (const Model& m : models) {
        std::unique_ptr<TFClimatView> view;
        if (m.type == 'G')
            view = std::make_unique<TFClimat852U>();
        else
            view = std::make_unique<TFClimat852S>();
        view->SetName(QString::fromUtf8(m.name));
        view->NetNumber = 1;
        TControllerId id;
        id.Id1 = m.id1;
        id.Model = kZones;
        id.Type = uint8_t(m.type);
        view->Setup(id);
        auto* state = dynamic_cast<THotClimate*>(view->Blocks[0]);
        ASSERT_NE(state, nullptr);
        state->SetValid(true);
        state->DataTime = Clock::Now();
        // A different word in every zone record for every requested row.
        for (int32_t zone = 1; zone <= kZones; ++zone)
            for (size_t r = 0; r < m.rows.size(); ++r) {
                if (m.rows[r] == 0)
                    continue;
                const TParamDef* def = state->ParamDef(m.rows[r]);
                ASSERT_NE(def, nullptr);
                if (def->Index > 0)
                    state->PutWord(state->ZoneBase(zone) + def->Index,
                                   uint16_t(100 * zone + 3 * int(r) + 1));
            }
        tabs.push_back(view.get());
        views.push_back(std::move(view));
    }
    BuildHandClimList(tabs);
    ASSERT_EQ(boiler::BoilerClimate().Consumers().size(), std::size(models) * kZones);

    TFBoilerIPC room;
    SetUpRoom(room);
    room.Blocks[0]->SetValid(true);
    room.RefreshView();
    // The grid counts from 1: cell (c + 1, r + 1) shows column c, row r.
    const auto shown = [&room](int col, int row) {
        return room.StringGridClient->Text(col + 1, row + 1);
    };

    const QString co2Name = QStringLiteral("Запрос СО2 (разница зад и измер)");
    const QString doserName = QStringLiteral("Дозатор СО2 Состояние");
    for (size_t v = 0; v < views.size(); ++v) {
        const Model& m = models[v];
        SCOPED_TRACE(m.name);
        TBlock& state = *views[v]->Blocks[0];
        QString name;
        state.Value(kModeFormat, 0, m.rows[2], name);
        EXPECT_EQ(name, co2Name);
        state.Value(kModeFormat, 0, m.rows[24], name);
        EXPECT_EQ(name, doserName);
        for (int32_t zone = 1; zone <= kZones; ++zone) {
            const int col = 2 + int(v) * kZones + zone - 1;
            QString zoneCaption;
            views[v]->ColumnCaption(zone, 0, zoneCaption);
            EXPECT_EQ(shown(col, 0), views[v]->DisplayName() + QLatin1Char('\n') + zoneCaption);
            for (int r = 1; r <= 25; ++r) {
                QString want;
                if (m.rows[size_t(r - 1)] != 0) {
                    state.Value(kModeFormat, zone, m.rows[size_t(r - 1)], want);
                    EXPECT_FALSE(want.isEmpty());
                }
                EXPECT_EQ(shown(col, r), want) << "zone " << zone << " row " << r;
            }
        }
    }
    EXPECT_EQ(shown(0, 3), co2Name);
    EXPECT_EQ(shown(0, 25), doserName);
}

// 852U views of three zones whose every row shows a value as wide as the
// rows show (-22,22 °C, -222,2 ppm/10 and the like).
std::vector<std::unique_ptr<TFClimatView>> WideConsumers(std::initializer_list<const char*> names)
{
    std::vector<std::unique_ptr<TFClimatView>> views;
    for (const char* name : names) {
        auto view = std::make_unique<TFClimat852U>();
        view->SetName(QString::fromUtf8(name));
        view->NetNumber = 1;
        TControllerId id;
        id.Id1 = 1;
        id.Model = 3;
        id.Type = 'G';
        view->Setup(id);
        auto* state = dynamic_cast<THotClimate*>(view->Blocks[0]);
        if (!state) {
            ADD_FAILURE() << "no climate state block";
            return {};
        }
        state->SetValid(true);
        state->DataTime = Clock::Now();
        for (int32_t zone = 1; zone <= 3; ++zone)
            for (int32_t row = 1; row <= state->ParamCount; ++row)
                if (const TParamDef* def = state->ParamDef(row); def && def->Index > 0)
                    state->PutWord(state->ZoneBase(zone) + def->Index, uint16_t(-2222));
        views.push_back(std::move(view));
    }
    return views;
}

// The views' zones as the boiler rooms' consumers, in the views' order.
void Consume(const std::vector<std::unique_ptr<TFClimatView>>& views)
{
    std::vector<TFController*> tabs;
    for (const auto& v : views)
        tabs.push_back(v.get());
    BuildHandClimList(tabs);
}

// The boiler room as the factory makes it, its settings read and shown.
void ShowRoom(TFBoilerIPC& room)
{
    QString file = QStringLiteral("room");
    room.LoadSettings(file);
    room.Blocks[0]->SetValid(true);
    room.show();
    room.RefreshView();
    QCoreApplication::processEvents();
}

// The consumers' grid shows the quantities' names, their maximum and two
// consumers whole side by side: every cell of those columns (each
// consumer's name above its zone, each value with its unit) within its
// column, the four columns within the grid; its rows fit or scroll, and
// more than a handful of quantities show at once.
void ExpectTwoConsumersWhole(const QTableView& table)
{
    int across = 0;
    for (int col = 0; col < 4; ++col) {
        across += table.columnWidth(col);
        for (int row = 0; row < table.model()->rowCount(); ++row) {
            if (table.isRowHidden(row))
                continue;
            const QModelIndex cell = table.model()->index(row, col);
            const QString text = cell.data().toString();
            // Whole as the grid paints it, on the lines its row holds.
            EXPECT_EQ(testsupport::CellTextFault(table, cell), QString()) << text.toStdString();
            if (col >= 2 && row >= 1 && !text.isEmpty()) {
                EXPECT_TRUE(text.endsWith(QStringLiteral(" °C")) || text.endsWith(QStringLiteral(" %"))
                            || text.endsWith(QStringLiteral(" ppm/10")))
                    << text.toStdString();
            }
        }
    }
    EXPECT_LE(across, table.viewport()->width())
        << "the quantities, their maximum and two consumers side by side: " << table.columnWidth(0) << " "
        << table.columnWidth(1) << " " << table.columnWidth(2) << " " << table.columnWidth(3);
    int down = 0;
    for (int row = 0; row < table.model()->rowCount(); ++row)
        down += table.isRowHidden(row) ? 0 : table.rowHeight(row);
    EXPECT_TRUE(down <= table.viewport()->height() || table.verticalScrollBar()->maximum() > 0);
    EXPECT_GE(table.viewport()->height(), table.rowHeight(0) + 8 * table.rowHeight(1));
}

// At the boiler room's own size, as the factory makes it and its settings
// size its panels, the consumers' grid shows two consumers whole.
TEST_F(BoilerClimateLinkTest, ConsumerGridShowsTwoConsumersWholeAtTheRoomsOwnSize)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const testsupport::EnvGuard homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    const auto views = WideConsumers({"climat852U", "Теплица 2"});
    ASSERT_EQ(views.size(), 2u);
    Consume(views);

    TFBoilerIPC room;
    SetUpRoom(room);
    ShowRoom(room);

    auto* table = room.findChild<QTableView*>(QStringLiteral("StringGridClientView"));
    ASSERT_TRUE(table);
    ASSERT_TRUE(table->isVisible());
    ASSERT_EQ(table->model()->columnCount(), 2 + 6);
    ExpectTwoConsumersWhole(*table);
    EXPECT_EQ(table->model()->index(0, 2).data().toString(),
              views[0]->DisplayName() + QStringLiteral("\nЗона 1"));
}

// What the operator does next with the boiler room shown leaves its two
// consumers whole: the window resized, its panels' sizes in the settings,
// a consumer added or taken away.
TEST_F(BoilerClimateLinkTest, ConsumerGridStaysWholeAfterTheOperatorsNextStep)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const testsupport::EnvGuard homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    const auto views = WideConsumers({"climat852U", "Теплица 2", "Теплица 3"});
    ASSERT_EQ(views.size(), 3u);
    struct Panels {
        int meteoWidth, boilsHeight, groupHeight;
    };
    struct Step {
        const char* what;
        std::optional<Panels> settings; // the panels' sizes in the settings file
        int consumersBefore;            // views whose zones the room gathers when shown
        std::function<void(TFBoilerIPC&)> then;
        int consumersAfter;
    };
    const Step steps[] = {
        {"made smaller", {}, 2, [](TFBoilerIPC& r) { r.resize(700, 500); }, 2},
        {"made larger", {}, 2, [](TFBoilerIPC& r) { r.resize(1600, 1000); }, 2},
        {"smaller, then as large as it was",
         {},
         2,
         [](TFBoilerIPC& r) {
             const QSize own = r.size();
             r.resize(640, 480);
             QCoreApplication::processEvents();
             r.resize(own);
         },
         2},
        {"its panels' sizes set", Panels{600, 300, 420}, 2, {}, 2},
        {"a consumer added", {}, 2, {}, 3},
        {"a consumer taken away", {}, 3, {}, 2},
        {"two taken away", {}, 3, {}, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QFile::remove(home.filePath(QStringLiteral("Vizirad.ini")));
        TFBoilerIPC room;
        room.SetName(QStringLiteral("Котельная"));
        SetUpRoom(room);
        if (step.settings) {
            IniFile ini(home.filePath(QStringLiteral("Vizirad.ini")));
            ini.WriteInteger(room.DisplayName(), QStringLiteral("MeteoWidth"), step.settings->meteoWidth);
            ini.WriteInteger(room.DisplayName(), QStringLiteral("BoilsHeight"), step.settings->boilsHeight);
            ini.WriteInteger(room.DisplayName(), QStringLiteral("GroupHeight"), step.settings->groupHeight);
            ASSERT_TRUE(ini.Save());
        }
        const auto gathered = [&views](int n) {
            std::vector<TFController*> tabs;
            for (int i = 0; i < n; ++i)
                tabs.push_back(views[size_t(i)].get());
            BuildHandClimList(tabs);
        };
        gathered(step.consumersBefore);
        ShowRoom(room);
        if (step.then)
            step.then(room);
        gathered(step.consumersAfter);
        room.RefreshView();
        QCoreApplication::processEvents();

        auto* table = room.findChild<QTableView*>(QStringLiteral("StringGridClientView"));
        ASSERT_TRUE(table);
        ASSERT_TRUE(table->isVisible());
        ASSERT_EQ(table->model()->columnCount(), 2 + 3 * step.consumersAfter);
        ExpectTwoConsumersWhole(*table);
    }
}

} // namespace
} // namespace vz
