// The lettuce controller view offscreen: the factory's choice of blocks by
// identity, the refresh of the level marks, message list and state label,
// and the controller clock check.
#include "vizirad/views/plant/salat_views.h"

#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/mixer_blocks.h"

#include <QFrame>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace vz {
namespace {

using namespace salat;

// Builds lettuce controller views through the registered factory and checks them as a user would
// see them. Most tests write raw bytes into the image of block 0, the state block, mark it valid,
// call RefreshView or RefreshControls, and then read labels, marks, colours or recorded requests.
// The fixture's recording services and fixed clock stand in for the live ones, so a clock write
// shows up as an entry in services.requests. Shared tables, view classes and shared block makers
// are global, so they are reset around each test.
class SalatView : public ::testing::Test {
protected:
    SalatView()
    {
        // The members declared below are constructed before this body runs, so the recording
        // services and the fixed clock are already installed during these resets.
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        RegisterSalatViews();
    }
    ~SalatView() override
    {
        ResetViewClasses();
        // The makers set by a test capture its local counters by reference; left installed, they
        // would outlive those counters and be called by the next test's views.
        SetSalatSharedBlocks({});
        ResetSharedTables();
    }

    // Returns null when the factory gives no view or one of another class, so callers can assert
    // on the result. With an empty name the view makes up its own from type and model.
    std::unique_ptr<TFSalat> Make(uint8_t type, uint8_t model, const QString& name = {})
    {
        TControllerId id;
        id.Id1 = 8;
        id.Id2 = 16;
        id.Id3 = 5;
        id.Model = model;
        id.Type = type;
        std::unique_ptr<TFPicCtr> view = CreateView(id, name, false);
        auto* salat = dynamic_cast<TFSalat*>(view.get());
        if (!salat)
            return nullptr;
        // Ownership passes over only after the cast has succeeded; on the early return above, the
        // first pointer still deletes the view.
        view.release();
        return std::unique_ptr<TFSalat>(salat);
    }

    // The order of these four matters: each scope object takes the one declared before it, and
    // reverse destruction removes the scope while its target still exists.
    RecordingServices services;
    ScopedServices installed{services};
    // Noon is minute 720 of the day, the number the clock check test counts from.
    FixedClock clock{EncodeDateTime(2026, 3, 10, 12, 0, 0)};
    ScopedClock clockInstalled{clock};
};

TEST_F(SalatView, FactoryPicksTheBlocksByIdentity)
{
    const struct {
        char type;
        uint8_t model;
        SalatGeneration gen;
    } cases[] = {{'L', 0, SalatGeneration::G625},
                 {'I', 128, SalatGeneration::G619},
                 {'M', 8, SalatGeneration::G619},
                 {'J', 0, SalatGeneration::Oldest},
                 {'O', 1, SalatGeneration::Oldest}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto view = Make(uint8_t(c.type), c.model);
        ASSERT_NE(view, nullptr);
        // The type appears as its character code: 'L' with model 0 gives "Салат 76-0".
        EXPECT_EQ(view->CtrName, QStringLiteral("Салат ") + QString::number(int(c.type)) +
                                     QLatin1Char('-') + QString::number(c.model));
        EXPECT_EQ(view->PollPeriod, 30);
        EXPECT_EQ(view->ViewHours, 10);
        // The lowest bit of the model decides: of these cases only 'O' with model 1 is odd and
        // expects 12.
        EXPECT_EQ(view->FlowValueType, c.model & 1 ? 12 : 9);
        TBlock** b = view->Blocks.data();
        // The oldest generation has no "ПрогрСИОД" block at place 4, so its chamber and both
        // archives sit one place earlier than in the newer ones.
        if (c.gen == SalatGeneration::Oldest) {
            EXPECT_EQ(view->IdCaptionEntry, 0);
            EXPECT_NE(dynamic_cast<THotSalat*>(b[0]), nullptr);
            // The cast above would also accept a class derived from THotSalat, so this one rules
            // out the newer state block.
            EXPECT_EQ(dynamic_cast<THotSalat619*>(b[0]), nullptr);
            EXPECT_NE(dynamic_cast<TControlSalat*>(b[1]), nullptr);
            EXPECT_NE(dynamic_cast<TTimerSalat*>(b[3]), nullptr);
            EXPECT_EQ(b[4]->ShortName, QStringLiteral("Камера"));
            EXPECT_EQ(b[4]->DataSize, 120);
            EXPECT_NE(dynamic_cast<TArxivSalat*>(b[5]), nullptr);
            EXPECT_NE(dynamic_cast<TArxivSiod*>(b[6]), nullptr);
        } else {
            EXPECT_EQ(view->IdCaptionEntry, 173);
            EXPECT_NE(dynamic_cast<THotSalat619*>(b[0]), nullptr);
            EXPECT_NE(dynamic_cast<TControlSalat618*>(b[1]), nullptr);
            if (c.gen == SalatGeneration::G625)
                EXPECT_NE(dynamic_cast<TTimerSalat625*>(b[3]), nullptr);
            else
                EXPECT_NE(dynamic_cast<TTimerSalat619*>(b[3]), nullptr);
            EXPECT_EQ(b[4]->ShortName, QStringLiteral("ПрогрСИОД"));
            EXPECT_EQ(b[4]->DataSize, 210);
            EXPECT_EQ(b[5]->ShortName, QStringLiteral("Камера"));
            EXPECT_NE(dynamic_cast<TArxivSalat*>(b[6]), nullptr);
            EXPECT_NE(dynamic_cast<TArxivSiod*>(b[7]), nullptr);
        }
        EXPECT_NE(dynamic_cast<TChanelSalat*>(b[2]), nullptr);
        // A block's Index must equal its place in the list, whichever generation chose the blocks.
        for (int i = 0; i < view->BlockCount; ++i)
            EXPECT_EQ(b[i]->Index, i);
    }
}

TEST_F(SalatView, GivenNamesStay)
{
    // Two controllers of one type and model must not share their files.
    auto first = Make('L', 0, QStringLiteral("Грядка 1"));
    auto second = Make('L', 0, QStringLiteral("Грядка 2"));
    EXPECT_EQ(first->CtrName, QStringLiteral("Грядка 1"));
    EXPECT_EQ(second->CtrName, QStringLiteral("Грядка 2"));
    // The name "Новый" is not kept: it is replaced by the generated one, 'M' being 77.
    EXPECT_EQ(Make('M', 9, QStringLiteral("Новый"))->CtrName, QStringLiteral("Салат 77-9"));
}

TEST_F(SalatView, SharedBlockMakersFillTheirPlaces)
{
    int fog = 0;
    int chamber = 0;
    // The first maker fills the fog place, which only the newer generations have; the second fills
    // the chamber place, which both have. Hence one call against two for the two views made below.
    SetSalatSharedBlocks({[&](TFController& v) -> TBlock& {
                              ++fog;
                              return v.CreateBlock<TArxivSiod>();
                          },
                          [&](TFController& v) -> TBlock& {
                              ++chamber;
                              return v.CreateBlock<TArxivSiod>();
                          }});
    auto newer = Make('L', 0);
    auto oldest = Make('K', 0);
    EXPECT_EQ(fog, 1);
    EXPECT_EQ(chamber, 2);
    EXPECT_NE(dynamic_cast<TArxivSiod*>(newer->Blocks[4]), nullptr);
    // The chamber maker fills place 4 here, so the archive stays at 5.
    EXPECT_NE(dynamic_cast<TArxivSalat*>(oldest->Blocks[5]), nullptr);
}

TEST(SalatClock, ClockDue)
{
    // Both times are minutes of the day. A difference of 15 is tolerated and 16 is due, in either
    // direction. Within 15 minutes of midnight by the PC nothing is due however large the
    // difference: 15 and 1425 are refused, 16 and 1424 accepted.
    const struct {
        int pc;
        int ctr;
        bool due;
    } cases[] = {{15, 600, false},  {16, 600, true},  {1424, 0, true},  {1425, 0, false},
                 {600, 585, false}, {600, 584, true}, {600, 615, false}, {600, 616, true}};
    for (const auto& c : cases)
        EXPECT_EQ(TFSalat::ClockDue(c.pc, c.ctr), c.due) << c.pc << " " << c.ctr;
}

TEST_F(SalatView, RefreshShowsLevelsMessagesAndState)
{
    auto view = Make('L', 0);
    view->NetNumber = 1;
    view->show();
    TBlock& s = *view->Blocks[0];
    view->RefreshView(); // no data yet: nothing changes
    EXPECT_EQ(view->LMes->text(), QStringLiteral("Состояние"));

    s.SetValid(true);
    s.DataTime = clock.Now();
    // The handle is const but the bytes are not: writes through it land in the block itself, so it
    // serves for the second refresh too.
    const auto img = s.Image();
    img[18] = 0b0101; // levels 1 and 3 reached
    img[20] = 0b0001; // irrigation pump
    img[37] = 0x10;   // EC1 below tolerance
    img[21] = 3;
    view->RefreshView();
    // Bits 0 and 2 put both levels in the message list, yet only one of the three marks is shown.
    EXPECT_FALSE(view->BotLev->isVisible());
    EXPECT_TRUE(view->TopLev->isVisible());
    EXPECT_FALSE(view->WorkLev->isVisible());
    EXPECT_EQ(view->LMes->text(), QStringLiteral("Насос полива вкл\r\nУровень 1 ДА\r\n"
                                                 "Уровень 3 ДА\r\nEC1 меньше допуска ДА"));
    EXPECT_EQ(view->PSost->text(), QStringLiteral("ПОЛИВ"));
    // Colours hold blue in the high byte and red in the low one, so 0xFF0000 is blue.
    EXPECT_EQ(view->StateColor(), 0xFF0000); // blue, the label's own colour

    // The second pass must clear what the first one showed: with the flag bytes zero the list
    // becomes empty, and does not return to its initial caption.
    img[21] = 1;
    img[22] = 32;
    img[20] = 0;
    img[37] = 0;
    img[18] = 0;
    view->RefreshView();
    EXPECT_EQ(view->LMes->text(), QString());
    EXPECT_EQ(view->PSost->text(), QStringLiteral("Авария расхода"));
    EXPECT_EQ(view->StateColor(), 0x0000FF); // red
    // Type L with Model 0: no clock check.
    EXPECT_TRUE(services.requests.empty());
}

TEST_F(SalatView, ClockCheckOnlyForLiveNewerFirmware)
{
    Ctx().Switches.mnAutoSynxTime = true;
    // The clock stands at 720, so 600 is 120 minutes off and 705 exactly 15, still tolerated. The
    // last two rows are as far off as the first, but their firmware gets no write.
    const struct {
        char type;
        uint8_t model;
        int controllerMinute;
        bool archive;
        size_t writes;
    } cases[] = {{'K', 8, 600, false, 1},  {'K', 8, 705, false, 0}, {'K', 8, 600, true, 0},
                 {'I', 128, 600, false, 0}, {'L', 0, 600, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The recorder is shared by all the cases, so requests of the previous one would be
        // counted again.
        services.Clear();
        auto view = Make(uint8_t(c.type), c.model);
        view->NetNumber = 1;
        // A view with a data folder shows an archive, and its old times must not set the
        // controller's clock.
        if (c.archive)
            view->DataDir = QStringLiteral("/tmp");
        TBlock& s = *view->Blocks[0];
        s.SetValid(true);
        // The minute is stored high byte first: 600 is 2 x 256 + 88.
        s.Image()[6] = uint8_t(c.controllerMinute >> 8);
        s.Image()[7] = uint8_t(c.controllerMinute & 0xFF);
        view->RefreshView();
        EXPECT_EQ(services.requests.size(), c.writes);
        if (c.writes) {
            EXPECT_EQ(services.requests[0].cmd, kCmdWrite);
            // The view's own image takes the new time as well, not just the request.
            EXPECT_EQ(s.Image()[6] * 256 + s.Image()[7], 720);
        }
    }
}

TEST_F(SalatView, BoundControlsShowTheStateBlock)
{
    auto view = Make('I', 0x80);
    view->NetNumber = 1;
    view->show();
    TBlock& s = *view->Blocks[0];
    s.SetValid(true);
    s.DataTime = clock.Now();
    s.Image()[86] = 30;
    s.Image()[87] = 70;
    view->RefreshControls();
    EXPECT_EQ(view->Label9->text(), QStringLiteral("30:70"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("C"))->toolTip(),
              QStringLiteral("Кран кислоты"));
}

TEST_F(SalatView, LightCaptionsHaveTheirValuesBesideThem)
{
    auto view = Make('I', 0);
    view->NetNumber = 1;
    view->show();
    TBlock& s = *view->Blocks[0];
    s.SetValid(true);
    s.DataTime = clock.Now();
    // Both values are two bytes, high byte first: 0x012C is 300 and 0x01A4 is 420.
    const auto img = s.Image();
    img[66] = 0x01; // sun ("Сол", sensor 6): 300 W/m2
    img[67] = 0x2C;
    img[59] = 0x01; // light of the day: 420 J/cm2
    img[60] = 0xA4;
    view->RefreshView();
    view->RefreshControls();
    const struct {
        const char* caption;
        const char* value;
    } cases[] = {{"Измерена ФАР=", "300 Вт/м2"}, {"Сегодня света =", "420 Дж/см2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        QLabel* caption = nullptr;
        for (QLabel* l : view->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(c.caption))
                caption = l;
        ASSERT_NE(caption, nullptr);
        // Labels may have different parents, so rectangles are compared in the view's coordinates.
        const QRect cr(caption->mapTo(view.get(), QPoint(0, 0)), caption->size());
        // The label right of the caption on its line shows the value.
        QLabel* beside = nullptr;
        for (QLabel* l : view->findChildren<QLabel*>()) {
            const QRect r(l->mapTo(view.get(), QPoint(0, 0)), l->size());
            // Beside means centres within 3 pixels vertically and a gap of 0 to 20 pixels to the
            // right of the caption.
            if (l != caption && l->isVisibleTo(view.get()) && std::abs(r.center().y() - cr.center().y()) <= 3
                && r.left() >= cr.right() && r.left() - cr.right() <= 20)
                beside = l;
        }
        ASSERT_NE(beside, nullptr);
        EXPECT_EQ(beside->text(), QString::fromUtf8(c.value));
    }
    // The water's values keep their list, headed by "Вода для полива".
    auto* ec = view->findChild<QLabel*>(QStringLiteral("LParam2"));
    ASSERT_NE(ec, nullptr);
    EXPECT_TRUE(ec->isVisibleTo(view.get()));
    EXPECT_LT(view->WaterCaption->geometry().bottom(), ec->geometry().top());
    EXPECT_LE(ec->geometry().top() - view->WaterCaption->geometry().bottom(), 40);
}

TEST_F(SalatView, LevelMarksLieOnTheMixingTank)
{
    auto view = Make('I', 0);
    view->show();
    // The marks are placed for the current picture size here, before they are measured.
    view->LayOutValues();
    // The picture's mixing tank, scaled from its 960 x 540.
    const QRect tank(int(300 * view->Image32->width() / 960.0), int(330 * view->Image32->height() / 540.0),
                     int(80 * view->Image32->width() / 960.0), int(90 * view->Image32->height() / 540.0));
    for (QFrame* mark : {view->TopLev, view->WorkLev, view->BotLev}) {
        SCOPED_TRACE(mark->objectName().toStdString());
        // The whole mark has to lie inside the tank. With the picture at 480 x 270, that is the 40
        // x 45 area starting at 150, 165.
        EXPECT_TRUE(tank.contains(mark->geometry())) << mark->geometry().x() << "," << mark->geometry().y();
    }
    // y grows downwards, so the top mark has the smallest value.
    EXPECT_LT(view->TopLev->y(), view->WorkLev->y());
    EXPECT_LT(view->WorkLev->y(), view->BotLev->y());
}

} // namespace
} // namespace vz
