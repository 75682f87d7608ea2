// The forms of the 852U and 852S views offscreen: their panels and tagged
// controls, and the values the controls and the zone bar show after a
// zone is chosen.
#include "vizirad/views/climate/climview_views.h"

#include "platform/grid/grid_model.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview_forms.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vz {
namespace {

using testing::ClimateTest;

class Climview852Forms : public ClimateTest {
protected:
    // The two forms are destroyed before the base class tears down its part, in the reverse order
    // of the set-up.
    void TearDown() override
    {
        DestroyHandClimForm();
        DestroyStrategyForm();
        ClimateTest::TearDown();
    }

    // Builds a view without a controller. The identity must be complete before Setup, which
    // creates the blocks and controls from it: `zones` goes in as the model number, and id1 tells
    // the 864 kind of the 852U from the normal one.
    template <class V>
    std::unique_ptr<V> Make(uint8_t zones, uint8_t id1, char type)
    {
        auto view = std::make_unique<V>();
        view->SetName(QStringLiteral("Теплица Б"));
        view->NetNumber = 1;
        TControllerId id;
        id.Id1 = id1;
        id.Model = zones;
        id.Type = uint8_t(type);
        view->Setup(id);
        view->resize(1200, 800);
        return view;
    }

    // Tags of the controls of class T directly on `parent`.
    template <class T>
    static std::multiset<int32_t> Tags(QWidget& parent)
    {
        // A multiset, so that two controls with the same tag count as two. Untagged controls are
        // left out, and the search stays on direct children so that the contents of the panels do
        // not mix in.
        std::multiset<int32_t> tags;
        for (T* w : parent.findChildren<T*>(Qt::FindDirectChildrenOnly))
            if (TagOf(w) != 0)
                tags.insert(TagOf(w));
        return tags;
    }
    // Labels that are no other control class.
    static std::multiset<int32_t> LabelTags(QWidget& parent)
    {
        std::multiset<int32_t> tags;
        // A search for QLabel also finds the classes derived from it, so value texts and animated
        // pictures are dropped by their type. LCtr and FPanel19 are dropped by name, since the
        // test checks their tags separately.
        for (QLabel* w : parent.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (TagOf(w) != 0 && !qobject_cast<TStaticText*>(w) && !qobject_cast<TGIFSShow*>(w) &&
                w->objectName() != QStringLiteral("LCtr") &&
                w->objectName() != QStringLiteral("FPanel19"))
                tags.insert(TagOf(w));
        return tags;
    }
};

// What one panel is expected to hold: its own tag, then the tags of its direct children sorted by
// control class. An empty set means that the panel must have no control of that class.
struct PanelWant {
    const char* name;
    int32_t tag;
    std::multiset<int32_t> labels; // value labels and the caption label
    std::multiset<int32_t> gauges;
    std::multiset<int32_t> shows;
    std::multiset<int32_t> boxes;
    std::multiset<int32_t> pictures;
};

// The circuit panels of both models carry these same four boxes, whichever circuit they show.
const std::multiset<int32_t> kBoxes = {10003, 13029, 12003, 13010};

void ExpectPanels(QWidget& view, const std::vector<PanelWant>& wants)
{
    for (const PanelWant& p : wants) {
        SCOPED_TRACE(p.name);
        auto* panel = view.findChild<TFPanel*>(QString::fromUtf8(p.name));
        // A missing panel ends the whole walk, so the panels listed after it are not checked in
        // that run.
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(TagOf(panel), p.tag);
        std::multiset<int32_t> labels;
        // The captions beside the values carry no tag.
        for (QLabel* w : panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (!qobject_cast<TGIFSShow*>(w) && TagOf(w) != 0)
                labels.insert(TagOf(w));
        EXPECT_EQ(labels, p.labels);
        // Unlike the labels, these controls are collected with tag 0 included, so one that was
        // left without a tag makes the comparison fail.
        std::multiset<int32_t> gauges, shows, boxes, pictures;
        for (auto* w : panel->findChildren<TGauge*>(Qt::FindDirectChildrenOnly))
            gauges.insert(TagOf(w));
        for (auto* w : panel->findChildren<TGIFSShow*>(Qt::FindDirectChildrenOnly))
            shows.insert(TagOf(w));
        for (auto* w : panel->findChildren<TFBox*>(Qt::FindDirectChildrenOnly))
            boxes.insert(TagOf(w));
        for (auto* w : panel->findChildren<TFPicLabel*>(Qt::FindDirectChildrenOnly))
            pictures.insert(TagOf(w));
        EXPECT_EQ(gauges, p.gauges);
        EXPECT_EQ(shows, p.shows);
        EXPECT_EQ(boxes, p.boxes);
        EXPECT_EQ(pictures, p.pictures);
    }
}

TEST_F(Climview852Forms, The852UFormCarriesItsControls)
{
    auto view = Make<TFClimat852U>(3, 1, 'G');
    // The title is the form's own text and not the name "Теплица Б" that Make gives the view.
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Теплица"));
    EXPECT_EQ(LabelTags(*view->Content()),
              (std::multiset<int32_t>{18, 6, 3, 45, 17, 2, 12, 1, 38, 27, 25, 24, 29, 26, 22,
                                      21, 213, 23, 193, 44, 207, 203, 28, 32, 34, 31, 33, 46, 30,
                                      36}));
    EXPECT_EQ(Tags<TGauge>(*view->Content()), (std::multiset<int32_t>{181, 177, 187, 191, 189}));
    EXPECT_EQ(Tags<TGIFSShow>(*view->Content()), (std::multiset<int32_t>{205}));
    EXPECT_EQ(TagOf(view->SpeedButton14), 10000000);
    EXPECT_EQ(TagOf(view->LCtr), 10000000);
    EXPECT_EQ(TagOf(view->FPanel19), 1200000);
    ASSERT_NE(view->SpeedButton1, nullptr);
    EXPECT_EQ(view->SpeedButton1->toolTip(), QStringLiteral("Стратегия управления"));
    const int32_t c = 10000000; // caption label of a circuit panel
    // The panels FPanel13 to FPanel17 are the five circuits in falling order. Their rows lie eight
    // apart: the second label goes 120, 112, 104, 96, 88, and the pump picture 175, 171, 167, 163,
    // 159 goes by four.
    ExpectPanels(*view,
                 {{"FPanel4", 10000184, {c, 123, 124, 9, 10}, {184}, {}, {}, {}},
                  {"FPanel13", 119, {c, 120, 114, 115, 121, 117, 172}, {173}, {}, kBoxes, {175}},
                  {"FPanel14", 111, {c, 112, 106, 107, 113, 109, 168}, {169}, {}, kBoxes, {171}},
                  {"FPanel15", 103, {c, 104, 98, 99, 105, 101, 164}, {165}, {}, kBoxes, {167}},
                  {"FPanel16", 95, {c, 96, 90, 91, 97, 93, 160}, {161}, {}, kBoxes, {163}},
                  {"FPanel17", 88, {c, 88, 82, 83, 89, 85, 156}, {157}, {}, kBoxes, {159}},
                  {"FPanel12", 179, {c, 132, 136, 180}, {181}, {}, {}, {}},
                  {"FPanel11", 197, {153, 152, 201, 200}, {}, {}, {}, {}},
                  {"FPanel10", 192, {c, 36, 63, 192}, {193}, {}, {}, {}},
                  {"FPanel9", 139, {139, 194}, {}, {195}, {}, {}},
                  {"FPanel8", 196, {197, 196}, {}, {197}, {}, {}}});
    // Only the regulator panel carries the translation marker.
    for (TFPanel* p : view->Panels)
        EXPECT_EQ(TagOf(p) >= 10000000, p->objectName() == QStringLiteral("FPanel4"));
    // A set of distinct tags: eight zones with four rows make 32. The bar has texts for eight
    // zones even though this view was built for three.
    std::set<int32_t> zoneTexts;
    for (auto* st : view->findChildren<TStaticText*>())
        zoneTexts.insert(TagOf(st));
    EXPECT_EQ(zoneTexts.size(), 32u);
    // A tag joins the zone and the row as zone * 100000 + row, so row 58 of zone 2 is 200058.
    for (int z = 1; z <= 8; ++z)
        for (int32_t row : {58, 31, 60, 27})
            EXPECT_TRUE(zoneTexts.count(z * 100000 + row)) << z << " " << row;
}

TEST_F(Climview852Forms, The852SFormCarriesItsControls)
{
    auto view = Make<TFClimat852S>(3, 1, 'H');
    EXPECT_EQ(LabelTags(*view->Content()),
              (std::multiset<int32_t>{39, 18, 4, 3, 41, 42, 40, 115, 111, 36, 37, 35, 38, 51,
                                      50, 65, 33, 53, 25, 15, 17, 2, 12, 1, 6, 21, 22}));
    EXPECT_EQ(Tags<TGauge>(*view->Content()), (std::multiset<int32_t>{166, 168, 174, 170, 172, 119, 120}));
    EXPECT_EQ(Tags<TGIFSShow>(*view->Content()), (std::multiset<int32_t>{184, 139, 48}));
    // The 852S form has no such button, so code shared by both models must allow for a null
    // pointer here.
    EXPECT_EQ(view->SpeedButton1, nullptr);
    const int32_t c = 10000000;
    // The circuit panels have the layout of the 852U, but their rows lie eleven lower: in FPanel13
    // the label 120 becomes 109, the gauge 173 becomes 162 and the pump 175 becomes 164.
    ExpectPanels(*view,
                 {{"FPanel4", 10000184, {c, 123, 124, 9, 10}, {184}, {}, {}, {}},
                  {"FPanel13", 109, {c, 109, 103, 104, 110, 106, 161}, {162}, {}, kBoxes, {164}},
                  {"FPanel14", 101, {c, 101, 95, 96, 102, 98, 157}, {158}, {}, kBoxes, {160}},
                  {"FPanel15", 93, {c, 93, 87, 88, 94, 90, 153}, {154}, {}, kBoxes, {156}},
                  {"FPanel16", 85, {c, 85, 79, 80, 86, 82, 149}, {150}, {}, kBoxes, {152}},
                  {"FPanel17", 77, {c, 77, 71, 72, 78, 74, 145}, {146}, {}, kBoxes, {148}},
                  {"FPanel12", 169, {c, 121, 125, 169}, {170}, {}, {}, {}},
                  {"FPanel11", 141, {142, 141, 190, 189}, {}, {}, {}, {}},
                  {"FPanel10", 181, {c, 36, 56, 181}, {182}, {}, {}, {}},
                  {"FPanel9", 183, {128, 183}, {}, {184}, {}, {}},
                  {"FPanel8", 185, {186, 185}, {}, {186}, {}, {}}});
}

TEST_F(Climview852Forms, CircuitPumpsSwitchTheirPictures)
{
    // Each circuit panel's pump draws our pump, switched on with its row.
    for (char type : {'G', 'H'}) {
        SCOPED_TRACE(type);
        std::unique_ptr<TFPicCtr> view;
        if (type == 'G')
            view = Make<TFClimat852U>(3, 1, type);
        else
            view = Make<TFClimat852S>(3, 1, type);
        TBlock& state = *view->Blocks[0];
        // No exchange with a controller takes place, so the test itself marks the image as valid.
        state.SetValid(true);
        const auto pumps = view->findChildren<TFPicLabel*>();
        // One pump for each of the five circuit panels. A wrong count stops the test, as the loops
        // below would otherwise pass over a missing pump.
        ASSERT_EQ(pumps.size(), 5);
        view->RefreshControls();
        for (TFPicLabel* pump : pumps) {
            ASSERT_NE(pump->Images(), nullptr);
            EXPECT_EQ(pump->ImageIndex(), kPicPumpOff) << TagOf(pump);
            EXPECT_FALSE(pump->Images()->Image(pump->ImageIndex()).isNull());
            QString on = QStringLiteral("1");
            // The column and row are worked out from the pump's own tag, so the test needs no row
            // numbers for either model. This changes just the image; the pictures follow at the
            // next refresh.
            state.Value(kModeParse, view->TagColumn(TagOf(pump)), view->TagParam(TagOf(pump)), on);
        }
        view->RefreshControls();
        for (TFPicLabel* pump : pumps)
            EXPECT_EQ(pump->ImageIndex(), kPicPumpOn) << TagOf(pump);
    }
}

TEST_F(Climview852Forms, ZoneBarAndLabelsShowTheModelsRows)
{
    struct Case {
        const char* name;
        char type;
        uint8_t id1;
        int32_t stride;
        std::array<int32_t, 4> zoneRows;
        int32_t circuitLabel; // a label of "Контур 1" bound to the current zone
    };
    // The two 852U entries expect the same rows and stride. The 852S has a shorter zone record,
    // 592 bytes, and other row numbers for the same four values.
    const Case cases[] = {
        {"852U normal", 'G', 1, 602, {58, 31, 60, 27}, 89},
        {"852U 864", 'G', 4, 602, {58, 31, 60, 27}, 89},
        {"852S", 'H', 4, 592, {51, 27, 41, 25}, 78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TFClimatView> view;
        if (c.type == 'G')
            view = Make<TFClimat852U>(3, c.id1, c.type);
        else
            view = Make<TFClimat852S>(3, c.id1, c.type);
        // The cast is needed for Layout, ZoneBase and PutWord, and the check of its result guards
        // the lines below.
        auto* state = dynamic_cast<THotClimate*>(view->Blocks[0]);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->Layout().ZoneStride, c.stride);
        state->SetValid(true);
        state->DataTime = kNow;
        // Distinct values in zone 2 for every row the zone bar and the
        // circuit label name.
        int16_t v = 1100;
        for (int32_t row : c.zoneRows) {
            const TParamDef* def = state->ParamDef(row);
            ASSERT_NE(def, nullptr);
            // The words written go 1211, 1322, 1433 and so on, so a text bound to the wrong row
            // shows a different number. A row whose Index is not positive is passed over, and its
            // text is still compared with what the block gives.
            if (def->Index > 0)
                state->PutWord(state->ZoneBase(2) + def->Index, uint16_t(v += 111));
        }
        const TParamDef* circuit = state->ParamDef(c.circuitLabel);
        // 4567 is far above the values given to the zone rows, so the circuit label cannot match
        // by showing one of them.
        state->PutWord(state->ZoneBase(2) + circuit->Index, 4567);
        // The buttons count from zero, so TBZone[1] is zone 2. The values are written before the
        // click because the click is what brings them to the labels.
        view->TBZone1Click(view->TBZone[1]);
        ASSERT_EQ(view->CurrentZone, 2);
        for (int32_t row : c.zoneRows) {
            QString expected;
            state->Value(kModeFormat, 2, row, expected);
            TStaticText* shown = nullptr;
            // The search keeps the last text with the wanted tag, 200000 + row for zone 2.
            for (auto* st : view->findChildren<TStaticText*>())
                if (TagOf(st) == 200000 + row)
                    shown = st;
            ASSERT_NE(shown, nullptr) << row;
            EXPECT_EQ(shown->text(), expected) << row;
        }
        QString expected;
        state->Value(kModeFormat, 2, c.circuitLabel, expected);
        // An empty text would make the comparison below pass for a label that shows nothing.
        EXPECT_FALSE(expected.isEmpty());
        auto* label = view->findChild<QLabel*>(QStringLiteral("Label%1").arg(c.circuitLabel));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), expected);
    }
}

TEST_F(Climview852Forms, The852SIsTheNormalSetWhateverItsIdentity)
{
    // An id1 of 4 makes an 852U the 864 kind. The 852S must ignore it and keep the normal state
    // image of 4808 bytes, without a fans block.
    auto view = Make<TFClimat852S>(2, 4, 'H');
    auto* state = dynamic_cast<THotClimate*>(view->Blocks[0]);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->ParamCount, 197);
    EXPECT_EQ(state->DataSize, 4808);
    EXPECT_FALSE(state->Is864());
    EXPECT_EQ(view->FansBlock, nullptr);
}

TEST_F(Climview852Forms, EveryBlockOpensInTheTableEditorWithItsRows)
{
    struct Case {
        const char* name;
        char type;
        uint8_t id1;
        const char* lastStateRow;
    };
    const Case cases[] = {
        {"852U normal", 'G', 1, "Досветка 100%"},
        {"852U 864", 'G', 4, "Досветка 100%"},
        {"852S", 'H', 4, "CO2 клапан ДЕРЖАТЬ"},
    };
    Ctx().AccessLevel = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TFClimatView> view;
        // Eight zones, as many as the zone bar has, so the blocks are opened with their zone
        // columns at that number.
        if (c.type == 'G')
            view = Make<TFClimat852U>(8, c.id1, c.type);
        else
            view = Make<TFClimat852S>(8, c.id1, c.type);
        for (TBlock* b : view->Blocks)
            if (b)
                b->SetValid(true);
        // The editor is declared after the view, so it is destroyed first and does not outlive the
        // blocks it was given.
        TFSetGrid editor;
        editor.AddController(*view);
        for (TBlock* b : view->Blocks) {
            // The network block's own bounds are mended apart.
            if (!b || b == view->NetMeteoBlock)
                continue;
            SCOPED_TRACE(b->Caption.toStdString());
            ASSERT_TRUE(editor.ShowBlock(b));
            // One row would be the header alone, so a block has to bring at least one row of its
            // own.
            EXPECT_GT(editor.Grid().RowCount(), 1);
        }
        // The loop leaves another block on show, so the state block is opened again before its
        // rows are searched.
        ASSERT_TRUE(editor.ShowBlock(view->Blocks[0]));
        const GridModel& g = editor.Grid();
        bool found = false;
        // Grid rows count from 1; the block's rows follow its header row.
        for (int r = 1; r <= g.RowCount(); ++r)
            found = found || g.Text(1, r).startsWith(QString::fromUtf8(c.lastStateRow));
        EXPECT_TRUE(found);
    }
}

} // namespace
} // namespace vz
