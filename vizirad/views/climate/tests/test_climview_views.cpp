// The climate view windows offscreen: set up from identities, refreshed
// from invented block images, checked through what they show.
#include "vizirad/views/climate/climview_views.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/factory.h"
#include "vizirad/views/climate/climview37_blocks.h"
#include "vizirad/views/climate/climview714_blocks.h"
#include "vizirad/views/climate/climview_forms.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QAbstractItemDelegate>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vz {
namespace {

using testing::ClimateTest;

// Services whose clock questions stay up, as the program's do, until the
// test answers them; a modal question would land in `confirms`.
struct QuestionServices : RecordingServices {
    std::vector<std::pair<QString, bool>> asked; // text, with Cancel
    // One entry for each entry of `asked`, at the same index.
    std::vector<std::function<void(bool)>> answers;
    // Returns at once with the question still open, so the caller goes on before any answer
    // exists. The callback is kept and runs only when the test calls answer().
    void AskLater(const void*, const QString& text, bool withCancel, std::function<void(bool)> answered,
                  const TFController* = nullptr) override
    {
        asked.emplace_back(text, withCancel);
        answers.push_back(std::move(answered));
    }
    void answer(bool yes)
    {
        // Answers the latest question, and does nothing if none was asked or its callback is
        // empty. The callback stays in the list, so a second call would run it again.
        if (!answers.empty() && answers.back())
            answers.back()(yes);
    }
};

class ClimviewViews : public ClimateTest {
protected:
    void TearDown() override
    {
        // The two forms are reached through global functions and outlive the views of a test. They
        // go before the base class takes down what it set up, so that no tab or zone count reaches
        // the next test.
        DestroyHandClimForm();
        DestroyStrategyForm();
        ResetViewClasses();
        ClimateTest::TearDown();
    }

    // Builds a view as the program would: name and net number first, then Setup, which takes the
    // zone count and the variant from the identity. The view is not shown, and the caller owns it.
    template <class V>
    std::unique_ptr<V> Make(uint8_t model, uint8_t id1 = 1, char type = 'E')
    {
        auto view = std::make_unique<V>();
        view->SetName(QStringLiteral("Теплица А"));
        view->NetNumber = 1;
        TControllerId id;
        id.Id1 = id1;
        id.Model = model;
        id.Type = uint8_t(type);
        view->Setup(id);
        // A fixed size, so that the layout does not depend on the platform's default.
        view->resize(1000, 700);
        return view;
    }

    // The first warnings row that zone `zone` has, and sets its value.
    static int32_t SetWarning(TBlock& alarm, int32_t zone, int value)
    {
        // Rows count from 1, which leaves 0 free to mean that no row was found. Each candidate is
        // tried by writing the byte and reading it back through the block.
        for (int32_t r = 1; r <= alarm.ParamCount; ++r) {
            // State 2 marks a row as absent for this zone; its value would not count as a warning.
            if (alarm.ParamState(zone, r) == 2)
                continue;
            // A row without storage of its own may give an offset outside the image, and such a
            // row must not be written.
            const int64_t at = alarm.CellOffset(zone, r);
            if (at < 0 || size_t(at) >= alarm.Image().size())
                continue;
            alarm.Image()[size_t(at)] = uint8_t(value);
            QString text;
            // The row is kept only if the block decodes the byte to the same number. One that
            // scales it or reads it as part of something else is put back to 0 and the search goes
            // on. The value has to fit a byte.
            if (int(alarm.Value(kModeFormat, zone, r, text)) == value)
                return r;
            alarm.Image()[size_t(at)] = 0;
        }
        return 0;
    }

    // Counts journal events by the start of their text, since the rest holds a row name and a
    // value that the test does not fix.
    int EventsStartingWith(const QString& prefix) const
    {
        int n = 0;
        for (const auto& e : services.events)
            n += e.text.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

TEST_F(ClimviewViews, View863ZonesAndCaptions)
{
    auto view = Make<TFClimat863>(3);
    EXPECT_EQ(view->ZoneCount, 3);
    EXPECT_EQ(view->TypeName, QStringLiteral("Climat"));
    EXPECT_EQ(view->IdCaptionEntry, 178);
    EXPECT_EQ(view->SwapBytes, 1);
    EXPECT_EQ(view->CurrentZone, 1);
    EXPECT_NE(view->PCArchiveBlock, nullptr);
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for
    // everything here, as the view is not on screen.
    EXPECT_FALSE(view->FPBarZone->isHidden());
    // The bar shows a button through its action.
    auto shown = [&](QToolButton* b) {
        // A widget the bar does not hold finds no action and counts as not shown.
        for (QAction* a : view->ZoneBar->actions())
            if (view->ZoneBar->widgetForAction(a) == b)
                return a->isVisible();
        return false;
    };
    EXPECT_TRUE(shown(view->TBZone[2]));
    // Zones count from 1 and the buttons from 0, hence z - 1.
    for (int z = 4; z <= 8; ++z)
        EXPECT_FALSE(shown(view->TBZone[size_t(z - 1)])) << z;
    for (auto* st : view->findChildren<TStaticText*>()) {
        // The zone is the tag's hundred-thousands part, so 400021 belongs to zone 4 and is hidden
        // here, while a tag below 100000 gives 0 and stays.
        const int zone = TagOf(st) / 100000;
        EXPECT_EQ(st->isHidden(), zone > 3) << st->objectName().toStdString();
    }
    QString text;
    view->ColumnCaption(3, 21, text);
    EXPECT_EQ(text, QStringLiteral("Зона 3"));
    view->ColumnCaption(3, 12, text);
    EXPECT_EQ(text, QString());
    view->ColumnCaption(0, 0, text);
    EXPECT_EQ(text, QStringLiteral("Теплица А"));
    // Tag 21 names no zone and follows the current one, which is 1 after Setup. 300021 names zone
    // 3 itself.
    EXPECT_EQ(view->TagColumn(21), 1);
    EXPECT_EQ(view->TagColumn(300021), 3);
}

TEST_F(ClimviewViews, OneZoneHidesTheZoneBar)
{
    // Models without a zone count of their own fall back to one zone.
    for (uint8_t model : {uint8_t(0), uint8_t(9), uint8_t(255)}) {
        auto view = Make<TFClimat863>(model);
        EXPECT_EQ(view->ZoneCount, 1) << int(model);
        EXPECT_TRUE(view->FPBarZone->isHidden());
        for (auto* st : view->findChildren<TStaticText*>())
            EXPECT_TRUE(st->isHidden()) << st->objectName().toStdString();
        // Filled beforehand, so that an empty text proves the caption was cleared and not merely
        // left alone.
        QString text = QStringLiteral("x");
        view->ColumnCaption(1, 21, text);
        EXPECT_TRUE(text.isEmpty());
    }
}

TEST_F(ClimviewViews, WarningsSetTheStatusAndTheJournal)
{
    auto view = Make<TFClimat863>(3);
    TBlock& state = *view->Blocks[0];
    // A refresh takes data only from a valid state block. The warnings are read from AlarmBlock,
    // but the state block's validity decides whether the view is updated.
    state.SetValid(true);
    state.DataTime = kNow;
    ASSERT_NE(view->AlarmBlock, nullptr);

    view->RefreshView();
    EXPECT_EQ(view->PSost->text(), QStringLiteral("Управляет"));
    EXPECT_EQ(view->ViewStatus(), 0);

    // 19 is the last value below the warning level of 20, so the refresh that follows must leave
    // status and journal alone.
    const int32_t row = SetWarning(*view->AlarmBlock, 2, 19);
    ASSERT_GT(row, 0) << "no warnings row of zone 2 can hold a value";
    // Drops the events of the first refresh, so that the counts below cover only what the warning
    // value causes.
    services.events.clear();
    view->RefreshView();
    EXPECT_EQ(view->ViewStatus(), 0);
    EXPECT_EQ(EventsStartingWith(QStringLiteral("Зона 2 ")), 0);

    SetWarning(*view->AlarmBlock, 2, 20);
    view->RefreshView();
    EXPECT_EQ(view->PSost->text(), QStringLiteral("Обратить внимание"));
    // The refresh at 19 added nothing, so the one event comes from the step to 20.
    ASSERT_EQ(EventsStartingWith(QStringLiteral("Зона 2 ")), 1);
    for (const auto& e : services.events) {
        if (e.text.startsWith(QStringLiteral("Зона 2 "))) {
            EXPECT_EQ(e.ctrName, QStringLiteral("Теплица А"));
            EXPECT_EQ(e.reserved, 0x18ADF5);
            EXPECT_EQ(e.color, 0x1FFFFFFF);
        }
    }

    // 30 is the first value of the higher level, status 7.
    SetWarning(*view->AlarmBlock, 2, 30);
    view->RefreshView();
    EXPECT_EQ(view->PSost->text(), QStringLiteral("Авария управления"));
    EXPECT_EQ(view->ViewStatus(), 7);
    // The warnings grid shows the block.
    EXPECT_GT(view->AlarmGrid->RowCount(), 1);

    // Without valid data nothing changes.
    state.SetValid(false);
    // With an invalid block the refresh must neither clear the last status nor write to the
    // journal, so the text of the earlier refresh is still there.
    services.events.clear();
    view->RefreshView();
    EXPECT_EQ(view->PSost->text(), QStringLiteral("Авария управления"));
    EXPECT_TRUE(services.events.empty());
}

TEST_F(ClimviewViews, ZoneButtonRebindsTheLabels)
{
    auto view = Make<TFClimat863>(3);
    TBlock& state = *view->Blocks[0];
    state.SetValid(true);
    state.DataTime = kNow;
    // The state block of an 863 view is a THotClimate. A static_cast does not check this, so it
    // has to stay in step with the class made above.
    auto* hot = static_cast<THotClimate*>(&state);
    // Air temperature of zone 2: 23.45 °C.
    const auto* def = state.ParamDef(21);
    ASSERT_NE(def, nullptr);
    // The row's index counts from the start of its zone's data, so the zone base is added. The
    // word holds hundredths of a degree.
    hot->PutWord(hot->ZoneBase(2) + def->Index, 2345);
    // The handler takes the clicked button as its argument and finds the zone from it. No refresh
    // follows, so the click alone has to change the labels.
    view->TBZone1Click(view->TBZone[1]);
    EXPECT_EQ(view->CurrentZone, 2);
    EXPECT_EQ(view->LNZone->text(), QStringLiteral("Зона 2"));
    auto* label = view->findChild<QLabel*>(QStringLiteral("Label21"));
    ASSERT_NE(label, nullptr);
    // The expected text comes from the block, so the test does not depend on the number format.
    // The check for an empty string keeps two blank texts from passing as equal.
    QString expected;
    state.Value(kModeFormat, 2, 21, expected);
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(label->text(), expected);
}

TEST_F(ClimviewViews, StrategyButtonOf852U)
{
    // The variant comes from Id1: 1 is the normal 852U, 4 the 864.
    auto normal = Make<TFClimat852U>(3, 1, 'G');
    normal->SpeedButton1Click();
    // ExistingStrategyForm() only looks, while StrategyForm() returns a reference and so needs a
    // form to exist. Asking the latter here would spoil the check.
    EXPECT_EQ(ExistingStrategyForm(), nullptr);

    auto v864 = Make<TFClimat852U>(3, 4, 'G');
    EXPECT_TRUE(v864->Is864());
    EXPECT_EQ(v864->findChild<QWidget*>(QStringLiteral("Image1")) != nullptr, true);
    v864->SpeedButton1Click();
    ASSERT_NE(ExistingStrategyForm(), nullptr);
    // One entry for each of the view's three zones.
    EXPECT_EQ(StrategyForm().ComboBox291->count(), 3);
    EXPECT_FALSE(StrategyForm().isHidden());
    // The form forgets a view that goes.
    v864.reset();
    EXPECT_EQ(StrategyForm().StrategyZoneCount, 0);
}

// The 852 forms' rows and panels flow in columns over the picture: a panel
// that finds no column to its right takes the room under an earlier one,
// and what finds none lies below the picture, the content growing to it;
// none lies on the warnings or the zone bar.
TEST_F(ClimviewViews, The852PanelsKeepOffTheWarnings)
{
    for (char type : {'G', 'H'}) {
        SCOPED_TRACE(type);
        std::unique_ptr<TFClimatView> view;
        if (type == 'G')
            view = Make<TFClimat852U>(2, 1, type);
        else
            view = Make<TFClimat852S>(2, 1, type);
        // Larger than the size from Make, and shown this time, because positions are compared.
        // Pending events are handled first, so that the layout has taken place.
        view->resize(1290, 960);
        view->show();
        QCoreApplication::processEvents();
        QWidget* content = view->StringGridAlarm->parentWidget();
        // The content below the bars at the family's size.
        const int familyHeight = 960 - view->ContentTop();
        // Checks the panels and the shown value labels against the warnings and the zone bar, in
        // the coordinates of the content widget. It is run once for each set of texts.
        auto offTheWarnings = [&](const char* what) {
            SCOPED_TRACE(what);
            // The grid and the panel beside it are taken as one rectangle, so a gap between them
            // is closed to the rows too.
            const QRect warnings = view->StringGridAlarm->geometry().united(view->FPanel19->geometry());
            // With the zone bar hidden the content's lower edge is the limit instead.
            const int zoneBar = view->FPBarZone->isHidden() ? content->height() : view->FPBarZone->y();
            std::vector<QWidget*> laid(view->Panels.begin(), view->Panels.end());
            // A hidden label takes no part in the layout, so its old position says nothing.
            for (QLabel* label : view->ValueLabels)
                if (!label->isHidden())
                    laid.push_back(label);
            for (QWidget* w : laid) {
                EXPECT_FALSE(w->geometry().intersects(warnings)) << w->objectName().toStdString();
                EXPECT_LE(w->geometry().bottom(), zoneBar) << w->objectName().toStdString();
                EXPECT_GE(w->x(), 0) << w->objectName().toStdString();
            }
        };
        // Values as a working site shows them: everything finds room beside
        // the picture at the family's size.
        for (TFClimatView::PanelParts& parts : view->PanelContents)
            for (QLabel* label : parts.Values)
                label->setText(QStringLiteral("21,5 °C"));
        for (QLabel* label : view->ValueLabels)
            label->setText(QStringLiteral("21,5 °C"));
        // The texts were set directly and not by a refresh, so the view has to be told that its
        // controls changed before it lays them out again.
        view->BoundControlsShownChanged();
        offTheWarnings("the family's size");
        // Equal height means nothing had to go below the picture.
        EXPECT_EQ(content->height(), familyHeight);
        // Values wide enough that every caption takes two lines: the rows
        // no longer leave room for every panel beside the picture.
        for (QLabel* label : view->ValueLabels)
            label->setText(QStringLiteral("-88888888,8 °C"));
        view->BoundControlsShownChanged();
        offTheWarnings("values that need two lines");
        // The content grows instead of letting panels overlap, and the window size checked below
        // shows that the growth does not reach the window.
        EXPECT_GT(content->height(), familyHeight);
        // The window keeps its size; it scrolls to the content.
        EXPECT_EQ(view->size(), QSize(1290, 960));
    }
}

TEST_F(ClimviewViews, View852SIsAlwaysTheNormalVariant)
{
    // Id1 4 makes an 852U the 864 variant, but an 852S pays no heed to it and has no strategy
    // button.
    auto view = Make<TFClimat852S>(2, 4, 'H');
    EXPECT_FALSE(view->Is864());
    EXPECT_EQ(view->SpeedButton1, nullptr);
    EXPECT_EQ(view->ZoneCount, 2);
}

TEST_F(ClimviewViews, SensorsRaiseTheStatusOfThe852Views)
{
    struct Case {
        const char* name;
        char type;
        uint8_t id1;
        uint8_t flags;
        const char* status;
    };
    // The same sensor fault is rated by the view: the 852S and the 864 variant report a failure of
    // control, the normal 852U only the milder text. Out of tolerance, above or below, reads the
    // same in both families.
    const Case cases[] = {
        {"852S fault", 'H', 1, 0x20, "Авария управления"},
        {"852S above", 'H', 1, 4, "Обратить внимание"},
        {"852S fine", 'H', 1, 1, "Управляет"},
        {"852U normal fault", 'G', 1, 0x40, "Управление затруднено"},
        {"852U 864 fault", 'G', 4, 0x20, "Авария управления"},
        {"852U below", 'G', 1, 8, "Обратить внимание"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TFClimatView> view;
        if (c.type == 'H')
            view = Make<TFClimat852S>(2, c.id1, c.type);
        else
            view = Make<TFClimat852U>(2, c.id1, c.type);
        auto& state = *static_cast<THotClimate*>(view->Blocks[0]);
        state.SetValid(true);
        state.DataTime = kNow;
        int32_t row = 0;
        // Takes the first row of kind 24 from row 21 on, as row numbers differ between the tables.
        // If there is none, row stays 0 and the ASSERT stops before ParamDef is asked for it.
        for (int32_t r = 21; r <= state.ParamCount && !row; ++r) {
            if (state.ParamDef(r)->Kind == 24)
                row = r;
        }
        ASSERT_GT(row, 0) << c.name;
        // The status byte follows the sensor's two-byte value, hence + 2. It is set in zone 2, so
        // a sensor outside the first zone has to reach the view's status.
        state.Image()[size_t(state.ZoneBase(2) + state.ParamDef(row)->Index + 2)] = c.flags;
        services.events.clear();
        view->RefreshView();
        EXPECT_EQ(view->PSost->text(), QString::fromUtf8(c.status)) << c.name;
    }
}

TEST_F(ClimviewViews, View714)
{
    // Model 5 has one zone and model 4 has four. Id1 16 instead of 1 turns on the byte swap.
    auto view = Make<TFClimat714>(5, 1, 'C');
    EXPECT_NE(dynamic_cast<clim714::THot_VQ*>(view->Blocks[0]), nullptr);
    EXPECT_NE(view->PCArchiveBlock, nullptr);
    EXPECT_EQ(view->ZoneCount, 1);
    EXPECT_EQ(view->SwapBytes, 0);
    // This view makes no fifth zone button, so code that walks TBZone has to expect null entries.
    EXPECT_EQ(view->TBZone[4], nullptr);
    auto swapped = Make<TFClimat714>(4, 16, 'C');
    EXPECT_EQ(swapped->ZoneCount, 4);
    EXPECT_EQ(swapped->SwapBytes, 1);
    // The data tree holds the state block's groups.
    ASSERT_NE(swapped->TreeModel, nullptr);
    EXPECT_GT(swapped->TreeModel->rowCount(), 0);

    // Without valid data the list is emptied and the status stays.
    swapped->ListView1->addItem(QStringLiteral("old"));
    swapped->PSost->setText(QStringLiteral("before"));
    swapped->RefreshView();
    EXPECT_EQ(swapped->ListView1->count(), 0);
    EXPECT_EQ(swapped->PSost->text(), QStringLiteral("before"));

    TBlock& state = *swapped->Blocks[0];
    state.SetValid(true);
    state.DataTime = kNow;
    swapped->RefreshView();
    int32_t color = 0;
    QString text;
    // The expected text is worked out from the view's own status, so the test checks that the two
    // agree and not which status it is.
    ControlStatusText(swapped->ViewStatus(), color, text);
    EXPECT_EQ(swapped->PSost->text(), text);
    EXPECT_EQ(swapped->ListView1->isHidden(), swapped->ListView1->count() == 0);
    EXPECT_FALSE(swapped->STZone[1]->text().isEmpty());
}

TEST_F(ClimviewViews, The714DataTreeShowsValuesAndTakesNewNames)
{
    auto view = Make<TFClimat714>(2, 1, 'C');
    // A second view with a different model, there to see whether a rename reaches views other than
    // the one it was made in.
    auto other = Make<TFClimat714>(1, 1, 'C');
    TBlock& state = *view->Blocks[0];
    state.SetValid(true);
    state.DataTime = kNow;
    // Outdoor temperature 12.5, its sensor failed (status bit 5).
    state.Image()[1] = 1250 >> 8;
    state.Image()[2] = 1250 & 0xFF;
    state.Image()[3] = 0x20;
    view->RefreshView();

    QStandardItem* common = view->TreeModel->item(0)->child(0);
    ASSERT_NE(common, nullptr);
    QStandardItem* outdoor = nullptr;
    // A leaf keeps its row number in the upper 16 bits of its data, so the leaf is found by row 1
    // and not by its place in the group or its text.
    for (int r = 0; r < common->rowCount(); ++r)
        if (TreeNodeData(*common->child(r)) >> 16 == 1)
            outdoor = common->child(r);
    ASSERT_NE(outdoor, nullptr);
    const QString name = state.ParamDef(1)->Name;
    QString value;
    // Value() leaves the cell's state code in this shared variable. It is cleared before each
    // read, or the code of an earlier cell could be taken for this one's.
    Cells().CellNoData = 0;
    state.Value(kModeFormat, 1, 1, value);
    const uint8_t code = uint8_t(Cells().CellNoData);
    EXPECT_EQ(outdoor->text(), name + QStringLiteral(" =") + value);
    EXPECT_EQ(outdoor->foreground().color(), ColorFromBgr(StateCodeColor(code)));
    // The group's image: the highest code below 10 of its leaves.
    int highest = -1;
    for (int r = 0; r < common->rowCount(); ++r) {
        QString t;
        Cells().CellNoData = 0;
        state.Value(kModeFormat, 1, int32_t(TreeNodeData(*common->child(r)) >> 16), t);
        const int c = uint8_t(Cells().CellNoData);
        // Codes from 10 up have no say in the group's image and are passed over.
        if (c < 10)
            highest = std::max(highest, c);
    }
    // Guards the comparison below: with no code under 10 there would be nothing to compare the
    // image with.
    ASSERT_GE(highest, 0);
    EXPECT_EQ(TreeNodeImage(*common), highest);

    // The leaf under the mouse pointer is drawn on white; without the
    // pointer, or a group node, on what lies below.
    const auto background = [&](QStandardItem& item, bool hot) {
        QImage image(800, 20, QImage::Format_RGB32);
        image.fill(QColor(0x80, 0x80, 0x80));
        QStyleOptionViewItem option;
        option.initFrom(view->TreeView1);
        option.rect = image.rect();
        option.state = QStyle::State_Enabled | (hot ? QStyle::State_MouseOver : QStyle::State_None);
        QPainter painter(&image);
        view->TreeView1->itemDelegate()->paint(&painter, option, item.index());
        // The painter has to be done with the image before its pixels are read.
        painter.end();
        return QColor(image.pixel(798, 1));
    };
    EXPECT_EQ(background(*outdoor, true), QColor(Qt::white));
    EXPECT_EQ(background(*outdoor, false), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(background(*common, true), QColor(0x80, 0x80, 0x80));

    // A leaf renamed by the operator renames the row for every 714 view;
    // the value part of the shown text is dropped, the name cut to 80.
    const QString longName = QString(90, QChar(u'Ж'));
    // Setting the item's text is what an edit in the tree does, so this runs the rename itself.
    // The text still carries the value part, as the operator would see it in the editor.
    outdoor->setText(longName + QStringLiteral(" =") + value);
    EXPECT_EQ(state.ParamDef(1)->Name, longName.left(80));
    // The row's definition is shared, so the other view has the new name without being refreshed.
    EXPECT_EQ(other->Blocks[0]->ParamDef(1)->Name, longName.left(80));
    view->RefreshView();
    EXPECT_TRUE(outdoor->text().startsWith(longName.left(80) + QStringLiteral(" =")));
    // A group node keeps its text and renames nothing.
    const QString group = common->text();
    EXPECT_FALSE(RenameDataLeaf(*common, state));
    EXPECT_EQ(common->text(), group);
    // The name lives in the shared table and would stay changed for tests that run later, so it is
    // put back.
    state.ParamDef(1)->Name = name;
}

// A row of a family's state table that hangs on a configuration flag and
// reads the bytes an earlier row reads under another flag (or none) is
// absent until the view has read its configuration; then its own flag
// decides. The first row on the bytes (the zone's air set point under the
// regulator rows) shows meanwhile, as do rows the block computes. The lists
// are the rows each family holds back before the configuration, as
// "row name".
TEST_F(ClimviewViews, RowsSharingBytesWaitForTheConfiguration)
{
    using MakeFn = std::function<std::unique_ptr<TFClimatView>()>;
    // The view class differs from case to case, so each case brings a function that makes its
    // view. The row numbers differ too: the second regulator is row 126 in the 714 and 145 in the
    // 852U.
    const struct {
        const char* family;
        MakeFn make;
        QStringList held;
    } cases[] = {
        {"714", [this] { return Make<TFClimat714>(2, 1, 'C'); },
         {"126 Измерено для регулятора 2", "127 Измерено для регулятора 3", "128 Измерено для регулятора 4", "129 Измерено для регулятора 5"}},
        {"863", [this] { return Make<TFClimat863>(2); },
         {"62 Цель - распределить на фрамуги", "114 Экран термический - Максимамальное приоткрытие",
          "117 Экран термический - приоткрыть на", "126 Измерено для регулятора 2", "127 Измерено для регулятора 3", "128 Измерено для регулятора 4", "129 Измерено для регулятора 5"}},
        {"863 over the 864 table", [this] { return Make<TFClimat863>(2, 4); },
         {"67 Потребление СО2", "81 T рукава - ДЕРЖАТЬ", "131 Текущая система по стратегии",
          "133 Экран термический - Максимамальное приоткрытие", "145 Измерено для регулятора 2", "146 Измерено для регулятора 3", "147 Измерено для регулятора 4", "148 Измерено для регулятора 5",
          "209 Насос контура AHU Состояние"}},
        {"852U", [this] { return Make<TFClimat852U>(2, 1, 'G'); },
         {"67 Потребление СО2", "81 T рукава - ДЕРЖАТЬ", "131 Текущая система по стратегии",
          "133 Экран термический - Максимамальное приоткрытие", "145 Измерено для регулятора 2", "146 Измерено для регулятора 3", "147 Измерено для регулятора 4", "148 Измерено для регулятора 5",
          "209 Насос контура AHU Состояние"}},
        {"852U over the 864 image", [this] { return Make<TFClimat852U>(2, 4, 'G'); },
         {"81 T рукава - ДЕРЖАТЬ", "131 Текущая система по стратегии",
          "133 Экран термический - Максимамальное приоткрытие", "145 Измерено для регулятора 2", "146 Измерено для регулятора 3", "147 Измерено для регулятора 4", "148 Измерено для регулятора 5",
          "209 Насос контура AHU Состояние"}},
        {"852S", [this] { return Make<TFClimat852S>(2, 1, 'H'); },
         {"70 Цель - распределить на фрамуги", "122 Экран термический - Максимамальное приоткрытие",
          "125 Экран термический - приоткрыть на", "134 Измерено для регулятора 2", "135 Измерено для регулятора 3", "136 Измерено для регулятора 4", "137 Измерено для регулятора 5"}},
        {"37", [this] { return Make<TFClimat37>(2, 1, 'A'); },
         {"101 Контур 4 - Тепература воды", "102 Контур 4 - ДЕРЖАТЬ температуру воды",
          "169 Регулятор давления Режим", "170 Регулятор давления Состояние", "173 Регулятор 1 Режим",
          "174 Регулятор 1 Состояние"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const std::unique_ptr<TFClimatView> view = c.make();
        TBlock& state = *view->Blocks[0];
        ASSERT_TRUE(view->ConfigBlock);
        TBlock& config = *view->ConfigBlock;
        // The state block is valid while the configuration is not, as in the time between the
        // first state reading and the first configuration reading.
        state.SetValid(true);
        state.DataTime = kNow;
        ASSERT_FALSE(config.IsValid());
        // Lists the absent rows as "number name", the same form as the lists above, so that a
        // failure prints which rows differ.
        const auto absentRows = [&](int32_t zone) {
            QStringList rows;
            for (int32_t r = 1; r <= state.ParamCount; ++r)
                if (state.ParamState(zone, r) == 2)
                    rows << QStringLiteral("%1 %2").arg(r).arg(state.ParamDef(r)->Name);
            return rows;
        };
        const std::string held = c.held.join(QStringLiteral(" | ")).toStdString();
        // Every zone must hold back the same rows, and exactly these: one too many fails as surely
        // as one missing.
        for (int32_t zone = 1; zone <= state.ColCount; ++zone)
            EXPECT_EQ(absentRows(zone).join(QStringLiteral(" | ")).toStdString(), held) << "zone " << zone;

        // Once read, a configuration that names every row shows them all;
        // one that names none leaves absent those its flags reach.
        std::fill(config.Image().begin(), config.Image().end(), uint8_t(1));
        // With every byte of the image at 1 no flag reads as off, so each row held back so far has
        // to appear.
        config.SetValid(true);
        for (const QString& row : c.held) {
            // The row number is the part before the first space: "126 Измерено для регулятора 2"
            // gives 126.
            const int32_t r = row.section(u' ', 0, 0).toInt();
            EXPECT_NE(state.ParamState(1, r), 2) << row.toStdString();
        }
        std::fill(config.Image().begin(), config.Image().end(), uint8_t(0));
        int offByFlag = 0;
        for (const QString& row : c.held) {
            const int32_t r = row.section(u' ', 0, 0).toInt();
            // The qualified call goes past the family's override and asks the base class, which
            // judges by the row's flag alone. With the configuration read, the override must give
            // the same answer.
            const bool flagOff = state.TBlock::ParamState(1, r) == 2;
            EXPECT_EQ(state.ParamState(1, r) == 2, flagOff) << row.toStdString();
            offByFlag += flagOff ? 1 : 0;
        }
        // At least one row has to be off, or the comparison in the loop would have passed without
        // meeting an absent row.
        EXPECT_TRUE(c.held.isEmpty() || offByFlag > 0);
    }
}

// The 714's data tree leaves out the rows held back until the configuration
// is read, and takes them in at the first refresh after it is.
TEST_F(ClimviewViews, The714DataTreeTakesRowsSharingBytesOnceConfigured)
{
    auto view = Make<TFClimat714>(2, 1, 'C');
    TBlock& state = *view->Blocks[0];
    state.SetValid(true);
    state.DataTime = kNow;
    int32_t regulator2 = 0;
    // The row is looked up by name, so the test does not depend on its number.
    for (int32_t r = 1; r <= state.ParamCount && !regulator2; ++r)
        if (state.ParamDef(r)->Name == QStringLiteral("Измерено для регулятора 2"))
            regulator2 = r;
    ASSERT_GT(regulator2, 0);
    const auto inTree = [&] {
        // A std::function, because a lambda held by auto cannot call itself by name.
        std::function<bool(QStandardItem&)> find = [&](QStandardItem& node) {
            for (int r = 0; r < node.rowCount(); ++r) {
                QStandardItem* child = node.child(r);
                // A leaf's data holds the row in the upper 16 bits and 1, the column, in the lower
                // ones. For row 126 that is 126 * 65536 + 1 = 8257537.
                if (child && (TreeNodeData(*child) == (1u | uint32_t(regulator2) << 16) || find(*child)))
                    return true;
            }
            return false;
        };
        return view->TreeModel->rowCount() > 0 && find(*view->TreeModel->item(0));
    };
    view->RefreshView();
    EXPECT_FALSE(inTree());
    std::fill(view->ConfigBlock->Image().begin(), view->ConfigBlock->Image().end(), uint8_t(1));
    view->ConfigBlock->SetValid(true);
    // Validity alone changes nothing in the tree; the rows are taken in by this refresh.
    view->RefreshView();
    EXPECT_TRUE(inTree());
}

TEST_F(ClimviewViews, The852ViewsCorrectTheClockFromThreeMinutes)
{
    struct Case {
        const char* what;
        char type;
        int minutesOff;
        bool asked;
        bool withCancel;
    };
    // Three minutes is the first difference that raises the question. The 852U cases run ahead of
    // the clock and the 852S cases behind it, so the limit is met from both sides. Only the 852S
    // question offers Cancel.
    const Case cases[] = {
        {"852U, 2 minutes", 'G', 2, false, false},
        {"852U, 3 minutes", 'G', 3, true, false},
        {"852S, 2 minutes", 'H', -2, false, false},
        {"852S, 3 minutes", 'H', -3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TFClimatView> view;
        if (c.type == 'G')
            view = Make<TFClimat852U>(2, 1, 'G');
        else
            view = Make<TFClimat852S>(2, 1, 'H');
        auto& state = static_cast<THotClimate&>(*view->Blocks[0]);
        state.SetValid(true);
        const int n = MinuteOfTheDay(clock.Now());
        // The controller's clock is a word of minutes since midnight. The sum is not wrapped, so
        // the test clock has to stand more than three minutes from midnight.
        state.PutWord(kHotClock, uint16_t(n + c.minutesOff));
        // A mark in the command byte: a correction that went ahead would show by replacing it.
        state.PutByte(kHotCommand, 7);
        // The questions stay up; the answer is No (or Cancel).
        QuestionServices questions;
        // Declared after `questions`, so it is destroyed first and the services are no longer
        // installed when `questions` goes.
        ScopedServices installed(questions);
        // The result is false both when no question is needed and while one is open, so the list
        // of questions tells the two cases apart.
        EXPECT_FALSE(state.CheckClock());
        ASSERT_EQ(questions.asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(questions.asked[0].second, c.withCancel);
            questions.answer(false);
            // A refused question must not turn into a correction at the next check.
            EXPECT_FALSE(state.CheckClock());
        }
        // Refused: the clock and the command byte stay, nothing is sent.
        EXPECT_EQ(state.GetByte(kHotCommand), 7);
        EXPECT_EQ(state.Word(kHotClock), n + c.minutesOff);
        EXPECT_TRUE(questions.requests.empty());
        EXPECT_TRUE(questions.confirms.isEmpty()) << "a modal question";
    }
}

TEST_F(ClimviewViews, View37Captions)
{
    auto view = Make<TFClimat37>(2, 1, 'A');
    EXPECT_NE(dynamic_cast<clim37::THotV1*>(view->Blocks[0]), nullptr);
    EXPECT_EQ(view->PCArchiveBlock, nullptr);
    EXPECT_EQ(view->HandModeBlock, nullptr); // no Id1 bit 4
    EXPECT_EQ(view->ZoneCount, 2);
    EXPECT_TRUE(view->TypeName.isEmpty());
    EXPECT_EQ(view->SwapBytes, 0);
    QString text;
    view->ColumnCaption(1, 21, text);
    EXPECT_EQ(text, QStringLiteral("Зона А "));
    view->ColumnCaption(2, 21, text);
    EXPECT_EQ(text, QStringLiteral("Зона Б "));
    // The zone captions start at row 12 in this view, while the 863 has none before row 21. Rows
    // 11 and 12 are the two sides of that limit.
    view->ColumnCaption(2, 11, text);
    EXPECT_TRUE(text.isEmpty());
    view->ColumnCaption(2, 12, text);
    EXPECT_EQ(text, QStringLiteral("Зона Б "));
    auto one = Make<TFClimat37>(3, 1, 'A');
    EXPECT_EQ(one->ZoneCount, 1);
    // The text still holds the caption of zone 2 from above, so the check also shows that it is
    // cleared.
    one->ColumnCaption(1, 21, text);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(ClimviewViews, ManualBlockEditorOpensThePanel)
{
    auto view = Make<TFClimat863>(2);
    // The form is given plain pointers and does not own the views.
    TFController* views[] = {view.get()};
    // One entry for each zone, so a view with two zones gives 2.
    EXPECT_EQ(HandClimForm().BuildHandClimList(views), 2);
    view->CurrentZone = 2;
    // The cell's own column is 1, yet the panel must open at the current zone, 2.
    view->EditGridCell(*view->HandModeBlock, 1, 1);
    EXPECT_FALSE(HandClimForm().isHidden());
    ASSERT_NE(HandClimForm().CurrentEntry(), nullptr);
    EXPECT_EQ(HandClimForm().CurrentEntry()->Zone, 2);
    // Another block opens nothing new.
    HandClimForm().hide();
    // Only the manual-control block leads to the panel; a cell of another block must leave it
    // hidden.
    view->EditGridCell(*view->Blocks[1], 1, 1);
    EXPECT_TRUE(HandClimForm().isHidden());
    // Destroying the view has to take its entries out of the form, which would otherwise hold
    // pointers to a dead view.
    view.reset();
    EXPECT_EQ(HandClimForm().TabCount(), 0);
}

TEST_F(ClimviewViews, FactoryMakesTheRegisteredClasses)
{
    // CreateView finds a class only after it is registered, so this comes first; TearDown resets
    // the registrations.
    RegisterClimateViews();
    struct Case {
        char type;
        const char* cls;
    };
    const Case cases[] = {{'E', "vz::TFClimat863"}, {'G', "vz::TFClimat852U"},
                          {'H', "vz::TFClimat852S"}, {'C', "vz::TFClimat714"}};
    for (const Case& c : cases) {
        TControllerId id;
        id.Id1 = 1;
        id.Model = 2;
        id.Type = uint8_t(c.type);
        auto view = CreateView(id, QStringLiteral("Ф"), false);
        ASSERT_NE(view, nullptr) << c.type;
        // The class name from the meta object includes the namespace. It names the exact class, so
        // a base class returned by mistake would fail, as would a subclass with a meta object of
        // its own.
        EXPECT_STREQ(view->metaObject()->className(), c.cls);
    }
}

} // namespace
} // namespace vz
