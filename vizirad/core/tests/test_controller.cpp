// The controller model: identity, names, data folder, journal lines, the
// base Setup and column captions, demonstration mode and the link-failure
// counter.
#include "vizirad/core/helpers.h"
#include "vizirad/core/tests/test_block_support.h"

namespace vz::testing {
namespace {

// Checks the controller model on a view that is built anew for each test, so fields set in one
// test do not reach the next. A test sets public fields directly, makes a call or two, and
// compares the result with the view's fields, with the lines collected in the services' event
// list, or with the context's last message. Blocks come from CreateBlock, which hands the new
// block to a callback that fills in its sizes.
class ControllerTest : public BlockTest {
protected:
    TestView view;
};

TEST_F(ControllerTest, IdentityBytesRoundTrip)
{
    const std::array<uint8_t, 7> bytes{1, 2, 3, 4, 'E', 0x10, 0x02};
    const TControllerId id = TControllerId::FromBytes(bytes);
    EXPECT_EQ(id.Model, 4);
    EXPECT_EQ(id.Type, 'E');
    EXPECT_EQ(id.Bytes(), bytes);
    EXPECT_EQ(id.TypeChar(), 'E');
    // A zero Type makes TypeChar answer with Id2, here 'Z'; a set Type wins, as 'E' did above.
    TControllerId old{.Id1 = 0, .Id2 = 'Z', .Type = 0};
    EXPECT_EQ(old.TypeChar(), 'Z');
}

TEST_F(ControllerTest, DisplayNameIsAliasWhenSet)
{
    view.SetName("Теплица 1");
    EXPECT_EQ(view.DisplayName(), "Теплица 1");
    // The alias changes only what is shown: both the method and the free function prefer it, while
    // CtrName keeps the real name.
    view.Alias = "Огурцы";
    EXPECT_EQ(DisplayName(view), "Огурцы");
    EXPECT_EQ(view.CtrName, "Теплица 1");

    view.SetName(QString(100, QChar(u'ж')));
    EXPECT_EQ(view.CtrName.size(), kCtrNameMax);
}

TEST_F(ControllerTest, DataFolderOfLiveFileAndRemoteViews)
{
    EXPECT_EQ(view.DataFolder(), DataFolderPath());
    view.DataDir = "/mnt/copy/Данные/";
    EXPECT_EQ(view.DataFolder(), "/mnt/copy/Данные/");
    // A value of this form is not taken as a folder, so the view falls back to the common data
    // folder, just as it did before DataDir was set.
    view.DataDir = "Офис]Теплица";
    EXPECT_EQ(view.DataFolder(), DataFolderPath());
    EXPECT_TRUE(DataFolderPath().endsWith("Данные/"));
}

TEST_F(ControllerTest, LogWritesJournalLineAndLastMessage)
{
    view.CtrName = "Котельная";
    view.Log("Сбой связи", kLogError);
    ASSERT_EQ(services.events.size(), 1u);
    const auto& e = services.events[0];
    EXPECT_EQ(e.ctrName, "Котельная");
    EXPECT_EQ(e.text, "Сбой связи");
    // The line's own colours stay at kKeepColor. The level travels in reserved instead, 255 for an
    // error and 0x8000 for information, and the same number becomes LastMessageColor.
    EXPECT_EQ(e.color, kKeepColor);
    EXPECT_EQ(e.reserved, 255);
    EXPECT_EQ(e.bgColor, kKeepColor);
    EXPECT_EQ(Ctx().LastMessage, "<Котельная> Сбой связи");
    EXPECT_EQ(Ctx().LastMessageColor, 255);

    view.Log("Норма", kLogInfo);
    EXPECT_EQ(Ctx().LastMessageColor, 0x8000);
    EXPECT_EQ(services.events.back().reserved, 0x8000);
}

class SetupView : public TFController {
public:
    void Setup(const TControllerId& id) override
    {
        // The base goes first because it resets fields and writes the journal line; the view's own
        // values and blocks are then laid over that clean state.
        TFController::Setup(id);
        SwapBytes = 1;
        ZoneCount = 4;
        CreateBlock<FnBlock>([](TBlock& b) {
            b.ParamCount = 1;
            b.ColCount = 4;
            b.DataSize = 8;
        });
    }
};

TEST_F(ControllerTest, BaseSetupJournalsAndStoresIdentity)
{
    SetupView v;
    v.CtrName = "Климат";
    // These fields start out nonzero so that the checks below can tell a reset by the base from a
    // default value.
    v.LinkFailures = 17;
    v.LastAlarm = 5;
    v.ConfigByValue = 1;
    v.FileController = 1;
    const TControllerId id{.Id1 = 7, .Model = 3, .Type = 'E'};
    v.Setup(id);
    EXPECT_EQ(v.Id, id);
    EXPECT_EQ(v.LinkFailures, 0);
    EXPECT_EQ(v.LastAlarm, 0);
    EXPECT_EQ(v.LastWebEvent, kNow);
    EXPECT_EQ(v.SwapBytes, 1); // the view's own choice after the base
    EXPECT_EQ(v.ConfigByValue, 0);
    EXPECT_EQ(v.FileController, 0);
    EXPECT_EQ(v.BlockCount, 1);
    ASSERT_FALSE(services.events.empty());
    EXPECT_EQ(services.events[0].text, "Создается контроллер");
    EXPECT_EQ(services.events[0].reserved, 0x8000);
}

TEST_F(ControllerTest, ColumnCaptions)
{
    // One string serves all the cases, so an expected empty caption also proves that the method
    // clears what the previous case left there.
    QString text = "x";
    view.CtrName = "Теплица";
    struct Case {
        uint16_t stateCols;
        int32_t col;
        int32_t param;
        const char* caption;
    };
    // With four columns, column 3 is captioned as a zone for parameter 0 and 5 alike. Column 0,
    // and the sole value column of a one-column block, get a caption only for parameter 0.
    for (const Case c : {Case{4, 0, 0, "Теплица"}, Case{4, 0, 5, ""}, Case{4, 3, 5, "Зона 3 "},
                         Case{4, 3, 0, "Зона 3 "}, Case{1, 1, 0, "Значение"},
                         Case{1, 1, 5, ""}}) {
        view.FreeBlocks();
        view.CreateBlock<FnBlock>([&](TBlock& b) {
            b.ParamCount = 5;
            b.ColCount = c.stateCols;
            b.DataSize = 4;
        });
        view.ColumnCaption(c.col, c.param, text);
        EXPECT_EQ(text, QString::fromUtf8(c.caption)) << c.col << "/" << c.param;
    }
}

TEST_F(ControllerTest, ColumnCaptionKeepsAnUnfitTranslation)
{
    // The column number is an integer and cannot fill %s, so the text comes back as it stands
    // instead of being formatted.
    SetMsg(58, "Zone %s");
    QString text;
    view.ColumnCaption(2, 0, text);
    EXPECT_EQ(text, "Zone %s");
}

TEST_F(ControllerTest, AlarmCodeOfBaseIsZero)
{
    QString text = "как было";
    EXPECT_EQ(view.AlarmCode(text), 0);
    EXPECT_EQ(text, "как было");
}

TEST_F(ControllerTest, DemonstrationMode)
{
    struct Case {
        uint8_t net;
        const char* ip;
        bool demo;
    };
    // Net number 0 means demonstration unless the address is a numeric one, with or without a
    // port; a host name does not count. Net number 5 ends the mode even with no address.
    for (const Case c : {Case{0, "", true}, Case{0, "converter", true}, Case{0, "127.0.0.1", false},
                         Case{0, "127.0.0.1:3434", false}, Case{5, "", false}}) {
        view.NetNumber = c.net;
        view.IPAddress = c.ip;
        EXPECT_EQ(view.DemoMode(), c.demo) << int(c.net) << " " << c.ip;
    }
}

TEST_F(ControllerTest, LinkFailureCounterWrapsTo61)
{
    view.LinkFailures = 4;
    EXPECT_EQ(view.CountLinkFailure(), 5);
    view.LinkFailures = 299;
    EXPECT_EQ(view.CountLinkFailure(), 300);
    // After 300 comes 61, not 301 or 0, so a count that has once passed 60 stays above it until
    // something resets it.
    EXPECT_EQ(view.CountLinkFailure(), 61);
    EXPECT_EQ(view.LinkFailures, 61);
}

TEST_F(ControllerTest, FreeingBlocksEmptiesTheList)
{
    view.CreateBlock<FnBlock>([](TBlock& b) { b.DataSize = 2; });
    // A second pointer to the same block: FreeBlocks has to clear it along with the list, or it
    // would outlive the block.
    view.ConfigBlock = view.Blocks[0];
    view.FreeBlocks();
    EXPECT_EQ(view.BlockCount, 0);
    EXPECT_EQ(view.Blocks[0], nullptr);
    EXPECT_EQ(view.ConfigBlock, nullptr);
    TBlock& again = view.CreateBlock<FnBlock>([](TBlock& b) { b.DataSize = 2; });
    EXPECT_EQ(again.Index, 0);
}

} // namespace
} // namespace vz::testing
