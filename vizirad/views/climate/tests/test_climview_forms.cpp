// The manual-control panel and the strategy form over real climate views.
#include "vizirad/views/climate/climview_forms.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "vizirad/core/block.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/typed_edits.h"
#include "vizirad/views/climate/climview_views.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vz {
namespace {

using testing::ClimateTest;

// Drives the manual-control panel and the strategy form over real climate views, with no
// controller behind them. Make builds a view whose first block already counts as read, and a test
// hands it to a form through ShowForController. Edits made in the panel are kept beside the
// block's image until they are sent, whereas the strategy form works on its zone's record in the
// image. What a form sends is caught in the fixture's services.requests, and its questions are
// answered by a callback in AskYesNo. Both forms are reached through functions and destroyed after
// each test.
class ClimviewForms : public ClimateTest {
protected:
    // The forms go first, while the base fixture is still set up. Their AskYesNo callbacks hold
    // references to a test's locals, so a form must not live on into the next test.
    void TearDown() override
    {
        DestroyHandClimForm();
        DestroyStrategyForm();
        ClimateTest::TearDown();
    }

    // The model decides the number of zones in these tests: model 3 gives three tabs, model 2
    // gives two. The caller owns the view, and the forms get plain pointers to it.
    template <class V = TFClimat863>
    std::unique_ptr<V> Make(const QString& name, uint8_t model, uint8_t id1 = 1)
    {
        auto view = std::make_unique<V>();
        view->SetName(name);
        view->NetNumber = 1;
        TControllerId id;
        id.Id1 = id1;
        id.Model = model;
        id.Type = 'E';
        // The id has to be complete before Setup, and the blocks are touched after it.
        view->Setup(id);
        view->Blocks[0]->SetValid(true);
        view->Blocks[0]->DataTime = kNow;
        return view;
    }

    // A missing child fails the test but doesn't stop it, and null is returned; a caller that
    // wants to stop there adds its own ASSERT_NE.
    template <class W>
    W* Child(QWidget& form, const QString& name)
    {
        auto* w = form.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
};

TEST_F(ClimviewForms, PanelListsEveryZoneInTabOrder)
{
    auto a = Make(QStringLiteral("A"), 3);
    auto b = Make(QStringLiteral("B"), 2);
    TFController* views[] = {a.get(), b.get()};
    TFHandClim& form = HandClimForm();
    // Three zones of A and two of B. The tabs follow the order of the views, so A has indexes 0 to
    // 2 and B has 3 and 4.
    EXPECT_EQ(form.BuildHandClimList(views), 5);
    ASSERT_EQ(form.TabCount(), 5);
    EXPECT_EQ(form.ListClimCtr->tabText(0), QStringLiteral("A Зона 1"));
    EXPECT_EQ(form.ListClimCtr->tabText(4), QStringLiteral("B Зона 2"));

    b->CurrentZone = 2;
    form.ShowForController(b.get());
    // B's tabs start at index 3, so its zone 2 is at 3 + 2 - 1 = 4. SelectedZone still counts
    // within the view and gives 2.
    EXPECT_EQ(form.ListClimCtr->currentIndex(), 4);
    EXPECT_EQ(SelectedZone(), 2);
    EXPECT_FALSE(form.isHidden());
    EXPECT_FALSE(form.Modified);

    // A current zone past the view's tabs falls back to its first tab.
    a->CurrentZone = 7;
    form.ShowForController(a.get());
    EXPECT_EQ(form.ListClimCtr->currentIndex(), 0);
    EXPECT_EQ(SelectedZone(), 1);
}

TEST_F(ClimviewForms, SlidersAndSwitchesEditTheSettingColumn)
{
    auto a = Make(QStringLiteral("A"), 2);
    TFController* views[] = {a.get()};
    TFHandClim& form = HandClimForm();
    form.BuildHandClimList(views);
    a->CurrentZone = 2;
    form.ShowForController(a.get());
    ASSERT_EQ(SelectedZone(), 2);

    auto* slider = Child<QSlider>(form, QStringLiteral("TBSetPozit1"));
    ASSERT_NE(slider, nullptr);
    // A control carries a tag, not a row; HandRowForView finds the row in the manual block of this
    // view, and 0 or less means it has none.
    const int32_t row = HandRowForView(TagOf(slider), a.get());
    ASSERT_GT(row, 0);
    TBlock& hand = *a->HandModeBlock;
    // A copy from before the move, to compare with the image afterwards.
    const std::vector<uint8_t> image(hand.Image().begin(), hand.Image().end());
    // setValue emits the slider's change signal just as a drag would, so the panel's own handler
    // runs.
    slider->setValue(40);
    EXPECT_TRUE(form.Modified);
    QString text;
    // The move is the operator's, beside the image until it is sent.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), hand.Image().begin())) << "the move went into the image";
    // Reads column 4, the setting, with the typed edits laid over the image while laid is in
    // scope. It also leaves the formatted value in text, which a later check relies on.
    const auto laidValue = [&](int32_t r) {
        const TypedEditsLaid laid(hand);
        return hand.Value(kModeFormat, 4, r, text);
    };
    EXPECT_DOUBLE_EQ(laidValue(row), 40);
    EXPECT_EQ(hand.Modified, 1);
    // The grid shows the value as the block formats it.
    EXPECT_TRUE(form.HandModel->Text(5, row + 1).startsWith(QStringLiteral("40")))
        << form.HandModel->Text(5, row + 1).toStdString();
    // The grid is shifted by one against the block both ways: block column 4 is grid column 5, and
    // block row r is grid row r + 1. This colour marks a setting that hasn't been sent.
    EXPECT_EQ(form.HandModel->Cell(5, row + 1).color, GridRgb(244, 200, 180));
    // Slider and gauge are tied together by their tag alone.
    for (TGauge* g : form.findChildren<TGauge*>()) {
        if (TagOf(g) == TagOf(slider)) {
            EXPECT_EQ(g->Progress(), 40);
        }
    }

    auto* sw = Child<TFPicLabel>(form, QStringLiteral("FLAutoHand1"));
    ASSERT_NE(sw, nullptr);
    const int32_t swRow = HandRowForView(TagOf(sw), a.get());
    // Shown again, the panel lays the move over the image, marked.
    form.Refresh();
    EXPECT_TRUE(form.Modified);
    EXPECT_EQ(slider->value(), 40);
    EXPECT_EQ(form.HandModel->Cell(5, row + 1).color, GridRgb(244, 200, 180));
    // Dropped, it shows the image.
    TypedEdits(hand).Forget();
    form.Refresh();
    EXPECT_FALSE(form.Modified);
    // The slider takes whole numbers, so the block's value is rounded before comparing.
    EXPECT_EQ(slider->value(), int(std::lround(hand.Value(kModeFormat, 4, row, text))));
    const int before = sw->ImageIndex();
    form.FLAutoHandClick(sw);
    const int first = sw->ImageIndex();
    EXPECT_NE(first, before);
    // The picture's index is itself the value stored for the switch. This call has to come before
    // the next check, since it fills text for the switch's row.
    EXPECT_DOUBLE_EQ(laidValue(swRow), first);
    EXPECT_EQ(form.HandModel->Text(5, swRow + 1), text);
    EXPECT_EQ(form.HandModel->Cell(5, swRow + 1).color, GridRgb(244, 200, 180));
    form.FLAutoHandClick(sw);
    EXPECT_EQ(sw->ImageIndex(), before);
    // The second click brings back the first picture, yet the panel still counts as modified: an
    // edit stays an edit even when it ends where it began.
    EXPECT_TRUE(form.Modified);

    // While the controls are set from the block nothing is edited.
    TypedEdits(hand).Forget();
    form.Refresh();
    // Busy holds back the change handler, which otherwise couldn't tell the panel's own setValue
    // calls from the operator's.
    form.Busy = true;
    slider->setValue(70);
    EXPECT_FALSE(form.Modified);
    form.Busy = false;
}

TEST_F(ClimviewForms, SendingAndLeavingAskFirst)
{
    auto a = Make(QStringLiteral("A"), 2);
    TFController* views[] = {a.get()};
    TFHandClim& form = HandClimForm();
    form.BuildHandClimList(views);
    form.ShowForController(a.get());
    QStringList asked;
    bool answer = false;
    // The lambda captures answer by reference, so setting it to true further down changes the
    // reply without installing a new callback.
    form.AskYesNo = [&](const QString& t) {
        asked << t;
        return answer;
    };
    Child<QSlider>(form, QStringLiteral("TBSetPozit2"))->setValue(10);
    ASSERT_TRUE(form.Modified);

    // A refusal sends nothing and keeps the edit, so the operator can go on from where they were.
    EXPECT_FALSE(form.TBSendToCtrClick());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("<A>"))) << asked[0].toStdString();
    EXPECT_TRUE(services.requests.empty());
    EXPECT_TRUE(form.Modified);

    EXPECT_FALSE(form.ListClimCtrChanging());
    // The tab is put back to 0, because leaving a modified zone was refused.
    form.ListClimCtr->setCurrentIndex(1);
    EXPECT_EQ(form.ListClimCtr->currentIndex(), 0);

    answer = true;
    EXPECT_TRUE(form.TBSendToCtrClick());
    ASSERT_EQ(services.requests.size(), 1u);
    // One request carries the whole manual block, not a request for each edited setting.
    EXPECT_EQ(services.requests[0].block, a->HandModeBlock);
    form.ListClimCtr->setCurrentIndex(1);
    EXPECT_EQ(form.ListClimCtr->currentIndex(), 1);
    EXPECT_EQ(SelectedZone(), 2);
}

TEST_F(ClimviewForms, ControlWithoutARowIsHidden)
{
    auto v = Make<TFClimat37>(QStringLiteral("C37"), 1, 5); // Id1 bit 4: a manual block
    TFController* views[] = {v.get()};
    TFHandClim& form = HandClimForm();
    form.BuildHandClimList(views);
    form.ShowForController(v.get());
    // The shading screen (2700) has no row for a 37 controller.
    for (TFPicPanel* p : form.findChildren<TFPicPanel*>()) {
        if (TagOf(p) == 2700) {
            EXPECT_TRUE(p->isHidden());
        }
    }
    // The gauge of an absent actuator must not keep a position from a view shown before.
    for (TGauge* g : form.findChildren<TGauge*>()) {
        if (TagOf(g) == 2700) {
            EXPECT_EQ(g->Progress(), 0);
        }
    }
}

TEST_F(ClimviewForms, EveryActuatorHasItsSwitchesAndPositions)
{
    TFHandClim& form = HandClimForm();
    const auto labels = form.findChildren<TFPicLabel*>();
    const auto sliders = form.findChildren<QSlider*>();
    EXPECT_EQ(labels.size(), 35);
    EXPECT_EQ(sliders.size(), 15);
    // The switches show the off and on pictures of ImageTumbler.
    ASSERT_NE(form.ImageTumbler, nullptr);
    EXPECT_EQ(form.ImageTumbler->Count(), 2);
    // QPixmap has no comparison of its own, so the pictures are compared as QImage.
    EXPECT_NE(form.ImageTumbler->Image(0).toImage(), form.ImageTumbler->Image(1).toImage());
    for (TFPicLabel* l : labels)
        EXPECT_EQ(l->Images(), form.ImageTumbler) << l->objectName().toStdString();
    // Every slider moves a gauge of its own tag.
    for (QSlider* s : sliders) {
        const auto gauges = form.findChildren<TGauge*>();
        EXPECT_TRUE(std::any_of(gauges.begin(), gauges.end(),
                                [&](TGauge* g) { return TagOf(g) == TagOf(s); }))
            << s->objectName().toStdString();
    }

    // The rows the controls name, for an 863 and a 37 with a manual block.
    auto v863 = Make(QStringLiteral("A"), 1);
    auto v37 = Make<TFClimat37>(QStringLiteral("B"), 1, 5);
    ASSERT_NE(v37->HandModeBlock, nullptr);
    // Gives an empty name both for a tag without a row and for a row without a definition, which
    // is what the table expects where the 37 lacks an actuator.
    const auto rowName = [](TFController& v, int32_t tag) {
        const int32_t row = HandRowForView(tag, &v);
        const TParamDef* def = row > 0 ? v.HandModeBlock->ParamDef(row) : nullptr;
        return def ? def->Name : QString();
    };
    struct Case {
        int32_t tag;
        const char* name863;
        const char* name37;
    };
    // The names must match the parameter definitions letter for letter, double space included. Tag
    // 4939 shows that one tag may lead to differently named rows in the two controllers.
    const Case cases[] = {
        {17, "Смесительный клапан 5 Режим", "Смесительный клапан 5 Режим"},
        {20, "Насос контура 5 Состояние", "Насос контура 5 Состояние"},
        {2800, "Экран затеняющий Состояние", ""},
        {3300, "Экран вертикальный сторона 3 Режим", ""},
        {3727, "Дозатор СО2 Режим", "Дозатор СО2 Режим"},
        {4030, "Вентиляторы Состояние", "Вентиляторы Состояние"},
        {4131, "Воздушный обогрев Режим", "Воздушный обогрев Режим"},
        {4434, "СИО Насос Состояние", "СИО Насос Состояние"},
        {4535, "CИО клапан  Режим", "CИО клапан  Режим"},
        {4838, "Регулятор давления Состояние", "Регулятор давления Состояние"},
        {4939, "Досвечивание Режим", "Досвет Режим"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(rowName(*v863, c.tag), QString::fromUtf8(c.name863));
        EXPECT_EQ(rowName(*v37, c.tag), QString::fromUtf8(c.name37));
    }
    // Every control of the panel names a row of the 863's manual block.
    for (QWidget* w : form.findChildren<QWidget*>()) {
        const int32_t tag = TagOf(w);
        // A tag of 0 or a whole multiple of 1000000 names no row, so such widgets are passed over.
        if (tag % 1000000 == 0)
            continue;
        EXPECT_FALSE(rowName(*v863, tag).isEmpty()) << w->objectName().toStdString() << " " << tag;
    }
}

TEST_F(ClimviewForms, StrategyZonesDefaultsAndSend)
{
    auto v = Make<TFClimat852U>(QStringLiteral("U"), 3, 4);
    TBlock& strategy = *v->Blocks[4];
    strategy.SetValid(true); // as after a read
    TFStrategy852U& form = StrategyForm();
    QStringList asked;
    // Agrees to each question and keeps its text, so that the number of questions can be checked
    // at the end.
    form.AskYesNo = [&](const QString& t) {
        asked << t;
        return true;
    };
    form.ShowForController(v.get());
    ASSERT_EQ(form.ComboBox291->count(), 3);
    EXPECT_EQ(form.ComboBox291->itemText(2), QStringLiteral("Зона 3"));
    // The fixed tabs over the grid, and the status bar.
    ASSERT_NE(form.ListClimCtr, nullptr);
    ASSERT_EQ(form.ListClimCtr->count(), 2);
    EXPECT_EQ(form.ListClimCtr->tabText(0), QStringLiteral("Тепл 1"));
    EXPECT_EQ(form.ListClimCtr->tabText(1), QStringLiteral("Тепл 2"));
    EXPECT_EQ(form.findChild<GridView*>(QStringLiteral("StratGrid")), form.StratGrid);
    EXPECT_EQ(form.findChild<QStatusBar*>(QStringLiteral("StatusBar1")), form.StatusBar1);
    // isVisibleTo asks whether the widget would show if the form did, so the check doesn't depend
    // on the form being on screen.
    EXPECT_TRUE(form.StratGrid->isVisibleTo(&form));
    EXPECT_TRUE(form.StatusBar1->isVisibleTo(&form));

    // Zone 3's record lies at twice the column stride.
    const size_t at = 2 * size_t(strategy.ColStride);
    // Edits and combo boxes alternate in the record: byte 0 belongs to Edit[0], byte 1 to
    // ComboBox[0], byte 2 to Edit[1] and byte 5 to ComboBox[2].
    strategy.Image()[at] = 6;
    strategy.Image()[at + 1] = 1;
    form.ComboBox291->setCurrentIndex(2);
    // The same address is expected, not just equal bytes: SelectedRecord points into the block's
    // image, so writing through it changes the block.
    EXPECT_EQ(form.SelectedRecord().data(), strategy.Image().data() + at);
    EXPECT_EQ(form.Edit[0]->text(), QStringLiteral("6"));
    EXPECT_EQ(form.ComboBox[0]->currentIndex(), 1);
    // A tab change reloads the zone: an unsent edit goes.
    form.UpDown[0]->setValue(9);
    ASSERT_EQ(form.Edit[0]->text(), QStringLiteral("9"));
    form.ListClimCtr->setCurrentIndex(1);
    EXPECT_EQ(form.Edit[0]->text(), QStringLiteral("6"));

    EXPECT_TRUE(form.BitBtn1Click());
    // Going to another zone and back reloads the fields from the image. The 10 and 7 still being
    // there shows that the defaults were written to it, although no request was sent.
    form.ComboBox291->setCurrentIndex(0);
    form.ComboBox291->setCurrentIndex(2);
    EXPECT_EQ(form.Edit[0]->text(), QStringLiteral("10"));
    EXPECT_EQ(form.Edit[27]->text(), QStringLiteral("7"));
    EXPECT_TRUE(services.requests.empty());

    // The up-down stays within 0..10.
    form.UpDown[1]->setValue(15);
    EXPECT_EQ(form.Edit[1]->text(), QStringLiteral("10"));
    form.UpDown[1]->setValue(-2);
    EXPECT_EQ(form.Edit[1]->text(), QStringLiteral("0"));
    // No selection is index -1, which ends up in the single byte as 255.
    form.ComboBox[2]->setCurrentIndex(-1);
    EXPECT_TRUE(form.TBSendToCtrClick());
    EXPECT_EQ(strategy.Image()[at + 2], 0);
    EXPECT_EQ(strategy.Image()[at + 5], 255);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].block, &strategy);
    // One question for the defaults and one for sending; changing zones or tabs asks nothing here.
    EXPECT_EQ(asked.size(), 2);
}

} // namespace
} // namespace vz
