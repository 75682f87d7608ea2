// Climate blocks as the operator meets them in the block table editor: the
// network block opened on a live view, and the program blocks' charts drawn
// in the editor's forecast panel when a program cell is selected.
#include "vizirad/main/set_grid.h"

#include "platform/chart/chart_model.h"
#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/typed_edits.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview37_blocks.h"
#include "vizirad/views/climate/climview714_blocks.h"
#include "vizirad/views/climate/climview_forms.h"
#include "vizirad/views/climate/climview_views.h"

#include <QCheckBox>
#include <QTabBar>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "testsupport/test_util.h"

namespace vz {
namespace {

// The editor's boxes answer No (or Yes) and say nothing.
class QuietPrompts : public SetGridPrompts {
public:
    void AskYesNo(const void*, const QString&, std::function<void(bool)> answered, const TFController*) override
    {
        answered(yes);
    }
    void CloseQuestion(const void*) override {}
    void Error(const QString& text, const TFController*) override { errors << text; }
    void Speak(const QString&) override {}
    QStringList errors;
    bool yes = false; // the answer to every question
};

class ClimateEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        ResetClimateShared();
        Ctx().ViziradState = kStateRunning;
        Ctx().AccessLevel = 20;
    }
    void TearDown() override
    {
        DestroyHandClimForm();
        editor.reset();
        views.clear();
        ResetClimateShared();
        ResetSharedTables();
        ResetContext();
        qunsetenv("VIZIRAD_HOME");
    }

    void PanelAndEditorShareUnsentValues(TFController& view);

    template <class View>
    View& MakeView(uint8_t type, uint8_t zones, uint8_t id1 = 1)
    {
        auto v = std::make_unique<View>();
        TControllerId id;
        id.Id1 = id1;
        id.Model = zones;
        id.Type = type;
        v->CtrName = QStringLiteral("Теплица");
        v->Setup(id);
        v->Blocks[0]->SetValid(true);
        v->Blocks[0]->DataTime = clock.Now();
        View& ref = *v;
        views.push_back(std::move(v));
        return ref;
    }

    TFSetGrid& Editor()
    {
        if (!editor) {
            editor = std::make_unique<TFSetGrid>();
            editor->SetPrompts(&prompts);
            editor->Grid().SetTextMeasure(
                [](const QString& t, const GridFont&) { return int(t.size()) * 8; });
            for (auto& v : views)
                editor->AddController(*v);
        }
        return *editor;
    }

    // Opens the block and selects cell (col, param) as a click on the grid does.
    void Select(TBlock& block, int col, int param)
    {
        TFSetGrid& e = Editor();
        if (e.ShownBlock() != &block) {
            ASSERT_TRUE(e.ShowBlock(&block));
        }
        GridModel& g = e.Grid();
        g.SetCurrent(col + 1, param + 1);
        g.Click(col + 1, param + 1);
    }

    template <class Block>
    static Block* Find(TFController& view)
    {
        for (TBlock* b : view.Blocks)
            if (auto* found = dynamic_cast<Block*>(b))
                return found;
        return nullptr;
    }

    QTemporaryDir home;
    RecordingServices services;
    ScopedServices installed{services};
    FixedClock clock{EncodeDate(2026, 6, 15) + 0.5};
    ScopedClock clockInstalled{clock};
    QuietPrompts prompts;
    std::vector<std::unique_ptr<TFController>> views;
    std::unique_ptr<TFSetGrid> editor;
};

TEST_F(ClimateEditorTest, NetworkBlockOpensOnALiveViewAndKeepsItsRowsInBounds)
{
    TFClimat863& view = MakeView<TFClimat863>('E', 3);
    TBlock& net = *view.NetMeteoBlock;
    ASSERT_EQ(net.ShortName, Msg(281));
    // Regulator 1 names a source row beyond the state table; the setpoints
    // of all six hold a mark.
    for (int r = 0; r < 6; ++r)
        std::fill_n(net.Image().begin() + r * kNetMeteoRecord + 1, 7, uint8_t(0x11));
    net.Image()[0] = 250;

    ASSERT_TRUE(Editor().ShowBlock(&net));
    GridModel& g = Editor().Grid();
    // Rows 1..5 (outdoor values) have no regulator: only the name, the
    // maximum and the source.
    for (int row = 1; row <= 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(g.Text(1, row + 1).isEmpty());
        for (int col : {1, 4, 5, 6, 7, 8, 9, 10})
            EXPECT_TRUE(g.Text(col + 1, row + 1).isEmpty()) << col;
    }
    // A source row byte beyond the state table shows 0 on a regulator row.
    EXPECT_EQ(g.Text(2, 7), "0");
    EXPECT_EQ(net.Image()[0], 0);
    const std::vector<uint8_t> before(net.Image().begin(), net.Image().end());
    // Selecting and typing into every cell of an outdoor row touches no byte
    // of the regulator records.
    for (int col = 0; col <= kNetMeteoCols; ++col) {
        Select(net, col, 3);
        QString text = QStringLiteral("12");
        net.Value(kModeParse, col, 3, text);
    }
    Editor().Refresh();
    EXPECT_EQ(std::vector<uint8_t>(net.Image().begin(), net.Image().end()), before);
}

TEST_F(ClimateEditorTest, SelectingAProgramCellDrawsTheTimerChartInTheEditor)
{
    TFClimat863& view = MakeView<TFClimat863>('E', 2);
    TTimerClimate* timer = Find<TTimerClimate>(view);
    ASSERT_NE(timer, nullptr);
    // Programs 1 and 3 for zone 1, program 2 for zone 2: start minute low
    // byte first, start type 0, air temperature in hundredths.
    const auto program = [&](int i, uint8_t zone, uint16_t start, int16_t air) {
        uint8_t* rec = timer->Image().data() + (i - 1) * kTimerRecord;
        rec[0] = zone;
        rec[1] = uint8_t(start & 0xFF);
        rec[2] = uint8_t(start >> 8);
        rec[3] = 0;
        rec[5] = uint8_t(uint16_t(air) & 0xFF);
        rec[6] = uint8_t(uint16_t(air) >> 8);
    };
    program(1, 1, 360, 2000);
    program(2, 2, 720, 1800);
    program(3, 1, 1080, 1600);
    timer->SetValid(true);

    Select(*timer, 1, 5);
    TFSetGrid& e = Editor();
    ChartModel& chart = e.ChartTime();
    ChartSeries& bars = *chart.SeriesAt(0);
    ASSERT_EQ(bars.Count(), 3);
    EXPECT_EQ(bars.Label(0), Format(Msg(234), 1));
    EXPECT_DOUBLE_EQ(bars.Start(1), 720.0 / 1440);
    EXPECT_DOUBLE_EQ(bars.Y(2), 9);
    EXPECT_EQ(bars.PointColor(1), CodeColor(2));
    EXPECT_GE(chart.SeriesAt(1)->Count(), 4) << "the line of the selected program's zone";
    EXPECT_FALSE(e.PanelChart().isHidden());

    // "Прогноз по зонам": one row a zone, in the zone's colour; no zone box.
    EXPECT_EQ(e.ZName().text(), "Прогноз по зонам");
    EXPECT_FALSE(e.StatGrid().isHidden());
    EXPECT_TRUE(e.ZonesCB().isHidden());
    const GridModel& stats = e.StatGrid().Grid();
    EXPECT_EQ(stats.Text(1, 1), "Зона1 средняя Т");
    EXPECT_EQ(stats.Text(1, 2), "Зона2 средняя Т");
    EXPECT_FALSE(stats.Text(2, 1).isEmpty());
    EXPECT_EQ(stats.Row(2).color, CodeColor(2));

    // A block without programs: no bars, the warning, and the zone box back
    // for the next block.
    std::fill(timer->Image().begin(), timer->Image().end(), uint8_t(0));
    Select(*timer, 2, 5);
    EXPECT_EQ(bars.Count(), 0);
    EXPECT_EQ(chart.SeriesAt(1)->Title(), Msg(211)) << "the warning titles the line";
    Select(*view.Blocks[0], 1, 21);
    EXPECT_FALSE(e.ZonesCB().isHidden());
}

TEST_F(ClimateEditorTest, The714AndThe37DrawTheirProgramsInTheEditor)
{
    {
        SCOPED_TRACE("714");
        TFClimat714& view = MakeView<TFClimat714>('C', 2);
        auto* timer = Find<clim714::TTimer_VQ>(view);
        ASSERT_NE(timer, nullptr);
        // 30-byte records, words high byte first: zone, start, end, air.
        const auto program = [&](int i, uint8_t zone, uint16_t start, uint16_t end, int16_t air) {
            uint8_t* rec = timer->Image().data() + (i - 1) * 30;
            rec[0] = zone;
            rec[1] = uint8_t(start >> 8);
            rec[2] = uint8_t(start & 0xFF);
            rec[3] = uint8_t(end >> 8);
            rec[4] = uint8_t(end & 0xFF);
            rec[5] = uint8_t(uint16_t(air) >> 8);
            rec[6] = uint8_t(uint16_t(air) & 0xFF);
        };
        program(1, 1, 360, 600, 2000);
        program(2, 1, 1320, 120, 1800); // past midnight: two bars
        timer->SetValid(true);
        Select(*timer, 1, 5);
        ChartModel& chart = Editor().ChartTime();
        EXPECT_EQ(chart.SeriesAt(0)->Count(), 3);
        EXPECT_EQ(chart.SeriesAt(1)->Count(), 6);
        EXPECT_EQ(Editor().StatGrid().Grid().Text(1, 1), "Зона1 средняя Т");
        EXPECT_FALSE(Editor().StatGrid().isHidden());
        EXPECT_TRUE(Editor().ZonesCB().isHidden());
        editor.reset();
        views.clear();
    }
    {
        SCOPED_TRACE("37");
        TFClimat37& view = MakeView<TFClimat37>('A', 1);
        auto* timer = Find<clim37::TTimer>(view);
        ASSERT_NE(timer, nullptr);
        // 23-byte records, words high byte first: start, end, air.
        const auto program = [&](int n, uint16_t start, uint16_t end, int16_t air) {
            uint8_t* rec = timer->Image().data() + (n - 1) * clim37::kProgramRecord;
            rec[0] = uint8_t(start >> 8);
            rec[1] = uint8_t(start & 0xFF);
            rec[2] = uint8_t(end >> 8);
            rec[3] = uint8_t(end & 0xFF);
            rec[4] = uint8_t(uint16_t(air) >> 8);
            rec[5] = uint8_t(uint16_t(air) & 0xFF);
        };
        program(1, 360, 720, 2000);
        program(2, 720, 1320, 1900);
        timer->SetValid(true);
        Select(*timer, 1, 1);
        ChartModel& chart = Editor().ChartTime();
        ASSERT_EQ(chart.SeriesAt(0)->Count(), 2);
        EXPECT_DOUBLE_EQ(chart.SeriesAt(0)->Start(1), 720.0 / 1440);
        EXPECT_EQ(chart.SeriesAt(1)->Count(), 4);
        EXPECT_DOUBLE_EQ(chart.SeriesAt(1)->Y(0), 20);
        EXPECT_FALSE(Editor().PanelChart().isHidden());
    }
}

TEST_F(ClimateEditorTest, AManualCellOfThe37OpensTheManualPanelOnItsZone)
{
    TFClimat37& other = MakeView<TFClimat37>('A', 2, 5);
    TFClimat37& view = MakeView<TFClimat37>('A', 2, 5); // Id1 bit 4: a manual block
    ASSERT_NE(view.HandModeBlock, nullptr);
    TFController* tabs[] = {&other, &view};
    TFHandClim& panel = HandClimForm();
    ASSERT_EQ(panel.BuildHandClimList(tabs), 4);
    view.CurrentZone = 2;

    Select(*view.HandModeBlock, 4, 3);
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.ListClimCtr->currentIndex(), 3) << "the view's second zone";
    EXPECT_EQ(SelectedZone(), 2);
    EXPECT_TRUE(Editor().PanelChart().isHidden()) << "no chart for a manual cell";
}

// The manual panel's moves and the values typed in the table editor on the
// manual block are one set of unsent values: each shows the other's, marked,
// and neither goes into the block's image.
// The 37 and the 863 (whose redraws do not reopen the panel): the home
// tells the open panel of the editor's typing itself.
void ClimateEditorTest::PanelAndEditorShareUnsentValues(TFController& view)
{
    ASSERT_NE(view.HandModeBlock, nullptr);
    TBlock& hand = *view.HandModeBlock;
    hand.SetValid(true);
    TFController* tabs[] = {&view};
    TFHandClim& panel = HandClimForm();
    panel.AskYesNo = [](const QString&) { return true; };
    ASSERT_GE(panel.BuildHandClimList(tabs), 1);
    panel.ShowForController(&view);
    ASSERT_NE(panel.CurrentEntry(), nullptr);
    const int col = 2 * panel.CurrentEntry()->Zone;
    std::vector<std::pair<QSlider*, int32_t>> sliders;
    for (QSlider* s : panel.findChildren<QSlider*>())
        if (const int32_t r = HandRowForView(TagOf(s), &view); r > 0 && r <= int32_t(hand.ParamCount))
            sliders.emplace_back(s, r);
    ASSERT_GE(sliders.size(), 2u) << "the panel has no two position sliders on the block";
    const auto [slider, row] = sliders[0];
    const auto [typedSlider, typedRow] = sliders[1];
    const std::vector<uint8_t> image(hand.Image().begin(), hand.Image().end());
    QString text;
    const int moved = std::lround(hand.Value(kModeFormat, col, row, text)) == 40 ? 60 : 40;
    const int typed = std::lround(hand.Value(kModeFormat, col, typedRow, text)) == 25 ? 35 : 25;

    slider->setValue(moved);
    ASSERT_TRUE(panel.Modified);
    TFSetGrid& editor = Editor();
    ASSERT_TRUE(editor.ShowBlock(&hand));
    GridModel& grid = editor.Grid();
    EXPECT_TRUE(grid.Text(col + 1, row + 1).startsWith(QString::number(moved)))
        << "the editor does not show the panel's move: " << grid.Text(col + 1, row + 1).toStdString();
    EXPECT_EQ(grid.Cell(col + 1, row + 1).color, EditedCellColor);
    EXPECT_EQ(hand.Modified, 1);

    grid.SetText(col + 1, typedRow + 1, QString::number(typed));
    editor.CellEditPending = true;
    editor.CellEdited(col + 1, typedRow + 1);
    // The home tells the open panel itself.
    EXPECT_TRUE(panel.Modified);
    EXPECT_EQ(slider->value(), moved);
    EXPECT_EQ(typedSlider->value(), typed) << "the panel does not show the editor's value";
    EXPECT_EQ(panel.HandModel->Cell(col + 1, typedRow + 1).color, GridRgb(244, 200, 180));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), hand.Image().begin()))
        << "an unsent value went into the image";
    EXPECT_GE(TypedEdits(hand).Fields().size(), 2u);

    // The editor drops them: the panel shows the controller's values again,
    // unmarked and unchanged, with nothing more asked of it.
    const int controllerRow = std::lround(hand.Value(kModeFormat, col, row, text));
    const int controllerTyped = std::lround(hand.Value(kModeFormat, col, typedRow, text));
    prompts.yes = true;
    EXPECT_FALSE(editor.ConfirmDiscard());
    EXPECT_TRUE(TypedEdits(hand).Fields().empty());
    EXPECT_EQ(slider->value(), controllerRow) << "the panel still shows the dropped move";
    EXPECT_EQ(typedSlider->value(), controllerTyped) << "the panel still shows the dropped value";
    EXPECT_FALSE(panel.Modified) << "the panel would ask about values dropped";
    EXPECT_NE(panel.HandModel->Cell(col + 1, typedRow + 1).color, GridRgb(244, 200, 180));
    EXPECT_NE(panel.HandModel->Cell(col + 1, row + 1).color, GridRgb(244, 200, 180));
}

TEST_F(ClimateEditorTest, TheManualPanelAndTheEditorShowEachOthersUnsentValues)
{
    {
        SCOPED_TRACE("37");
        PanelAndEditorShareUnsentValues(MakeView<TFClimat37>('A', 1, 5)); // Id1 bit 4: a manual block
    }
    HandClimForm().hide();
    {
        SCOPED_TRACE("863");
        PanelAndEditorShareUnsentValues(MakeView<TFClimat863>('E', 2));
    }
}

} // namespace
} // namespace vz
