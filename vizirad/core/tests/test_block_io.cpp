// What a block asks of the rest of the program: creation and ownership,
// reads and writes, archive positions, analyzer items and the block tree.
// The recording services stand in for link, journal, archives and boxes.
#include "vizirad/core/archive.h"
#include "vizirad/core/link.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/core/tests/test_block_support.h"

#include <QStandardItemModel>

#include <memory>

namespace vz::testing {
namespace {

// Index is the row's byte offset inside one column of the image, so the second row is read from
// byte 2 and the fifth from byte 5, all within the 8-byte column stride MakeBlock sets. Rows 3 to
// 5 each carry one reason to be left out: a tag, a read level of 25, and a tie to configuration
// row 1. The tests rely on these positions and offsets, so a row inserted in the middle shifts
// their expectations.
const ParamSeed kRows[] = {
    {.Name = "Температура", .Format = 13, .Unit = "°C", .Index = 0},
    {.Name = "Клапан", .Format = 4, .Unit = "%", .Index = 2},
    {.Name = "Скрытая", .Format = 4, .Index = 3, .Tag = kTagHiddenInTree},
    {.Name = "Инженер", .Format = 4, .Index = 4, .AccR = 25},
    {.Name = "Без конфигурации", .Format = 4, .Index = 5, .Cfg = 1},
};

// Param is the 1-based row in kRows whose value is tested. Compare 0 holds from the threshold
// upwards (50 and 60 pass, 10 does not), and Compare 1 is met by 9 against 0. Category comes back
// as the item's state when the condition holds.
const AnalyzerSeed kItems[] = {
    {.Text = "Нет уставки", .YPos = 40, .Category = 7, .Param = 2, .Compare = 0, .Threshold = 50,
     .Color = 0xFF, .VoiceId = "NoTask"},
    {.Text = "Ручное", .YPos = 0, .Category = 6, .Param = 5, .Compare = 1, .Threshold = 0,
     .Color = 0xFF00, .VoiceId = "HandControl"},
};

// Knobs for MakeBlock; a test names only what differs from a plain one-column, 8-byte live block.
// Designated initializers must follow the declaration order, so a new field belongs where existing
// calls stay in order.
struct Layout {
    uint16_t params = 5;
    uint16_t cols = 1;
    uint16_t size = 8;
    // Zero marks a block the controller does not hold: its writes go to a file and its reads come
    // from the archive.
    uint16_t writeLen = 8;
    // Zero lets creation fill in the image size, so a block of 8 bytes gets a ReadLen of 8.
    uint16_t readLen = 0;
    uint16_t writeOffset = 0;
    uint32_t flags = 0;
    bool analyzers = false;
    uint8_t allowXml = 1;
};

// The lambda sets the block up as part of CreateBlock, which sizes the buffers and fills the
// remaining defaults from these values. The first block made in a view gets index 0 and acts as
// its state block, so many tests call this once and ignore the result to get an ordinary block
// from the second call.
TBlock& MakeBlock(TFController& view, Layout l = {})
{
    return view.CreateBlock<FnBlock>([l](TBlock& b) {
        b.ParamCount = l.params;
        b.ColCount = l.cols;
        // Fixed at 8, so a layout with several columns needs a size of 8 times cols: 24 bytes for
        // three columns.
        b.ColStride = 8;
        b.DataSize = l.size;
        b.WriteLen = l.writeLen;
        b.ReadLen = l.readLen;
        b.WriteOffset = l.writeOffset;
        b.Flags = l.flags;
        b.AllowXml = l.allowXml;
        b.Caption = "Блок";
        // The table is shared between all blocks built from kRows, so an edit made through one
        // block is seen by the others.
        b.UseParams(SharedParams(kRows));
        if (l.analyzers)
            b.UseAnalyzers(SharedAnalyzers(kItems));
    });
}

class BlockIoTest : public BlockTest {
protected:
    TestView view;
    void SetUp() override
    {
        BlockTest::SetUp();
        // The registry is global to the process, so it is emptied before and after each test to
        // keep port numbers starting at 0.
        ClearPortRegistry();
        view.CtrName = "Теплица";
        // Any number but 0 will do here: with 0 and no IP address the view counts as a
        // demonstration and reads would queue no request.
        view.NetNumber = 3;
    }
    void TearDown() override
    {
        // Blocks go first, while the registry and the base fixture are still in place, since a
        // port block takes itself out of the registry when destroyed. Left to the view's own
        // destructor, this would happen only after TearDown.
        view.FreeBlocks();
        ClearPortRegistry();
        BlockTest::TearDown();
    }
};

// ---- Creation and ownership ----

TEST_F(BlockIoTest, CreationNumbersBlocksAndFillsDefaults)
{
    TBlock& state = MakeBlock(view, {.size = 8, .readLen = 0});
    TBlock& second = MakeBlock(view, {.size = 12, .readLen = 6});
    EXPECT_EQ(view.BlockCount, 2);
    EXPECT_EQ(view.Blocks[0], &state);
    EXPECT_EQ(view.Blocks[1], &second);
    EXPECT_EQ(state.Index, 0);
    EXPECT_EQ(second.Index, 1);
    // ReadLen was given as 0 and took the image size; the second block's explicit 6 is kept
    // although its image has 12 bytes.
    EXPECT_EQ(state.ReadLen, 8);
    EXPECT_EQ(second.ReadLen, 6);
    EXPECT_EQ(state.ParamDefCount, 5);
    EXPECT_EQ(state.ArchiveRecCount, 1);
    EXPECT_EQ(state.FixedRows, 1);
    EXPECT_EQ(state.HeadRows, 1);
    EXPECT_FALSE(state.IsValid());
    // Data and shadow carry 5 spare bytes behind the image: 12 + 5 = 17. Image() leaves them out.
    EXPECT_EQ(second.Data().size(), 17u);
    EXPECT_EQ(second.Shadow().size(), 17u);
    EXPECT_EQ(second.Image().size(), 12u);
    for (uint8_t byte : second.Data())
        EXPECT_EQ(byte, 0);
}

// A size of 0 gives no buffer at all, not even the spare bytes.
TEST_F(BlockIoTest, BlockWithoutImageHasNoBuffers)
{
    TBlock& b = MakeBlock(view, {.size = 0, .writeLen = 0});
    EXPECT_TRUE(b.Data().empty());
    EXPECT_TRUE(b.Shadow().empty());
    QString text;
    // Marked valid so that the dash below comes from the missing bytes and not from the valid
    // flag.
    b.SetValid(true);
    EXPECT_EQ(b.Value(kModeFormat, 1, 1, text), 0);
    EXPECT_EQ(text, "-");
}

// An alias block has no bytes of its own: it uses the buffers and the valid flag of block 0 in its
// view. Changing or invalidating either one therefore changes both, in both directions.
TEST_F(BlockIoTest, AliasSharesImageAndValidFlagOfStateBlock)
{
    TBlock& state = MakeBlock(view);
    TBlock& alias = MakeBlock(view, {.size = 8, .flags = kBlockAlias});
    EXPECT_EQ(alias.Data().data(), state.Data().data());
    EXPECT_EQ(alias.Shadow().data(), state.Shadow().data());
    // Written through the state block and read back through the alias; byte 2 is the offset of row
    // 2.
    PutBytes(state, 2, {42});
    QString text;
    state.SetValid(true);
    EXPECT_TRUE(alias.IsValid());
    EXPECT_EQ(alias.Value(kModeFormat, 1, 2, text), 42);
    alias.Invalidate();
    EXPECT_FALSE(state.IsValid());
    alias.SetValid(true);
    EXPECT_TRUE(state.IsValid());
}

TEST_F(BlockIoTest, AliasLongerThanStateBlockReadsOnlyWhatExists)
{
    MakeBlock(view, {.size = 4});
    TBlock& alias = MakeBlock(view, {.size = 8, .flags = kBlockAlias});
    alias.SetValid(true);
    EXPECT_EQ(alias.Image().size(), 8u); // the state block's 4 + 5 spare bytes bound it
    QString text;
    EXPECT_EQ(alias.Value(kModeFormat, 1, 5, text), 0); // byte 5 is a spare byte: still inside
    // The declared size now far exceeds the shared buffer, so Image() is cut to the 4 + 5 = 9
    // bytes that exist and a word read at offset 150 gives 0 instead of reaching past the end.
    alias.DataSize = 200;
    EXPECT_EQ(alias.Image().size(), 9u);
    EXPECT_EQ(alias.GetWord(150), 0);
}

TEST_F(BlockIoTest, ViewHoldsAtMost32Blocks)
{
    for (int i = 0; i < kMaxBlocks; ++i)
        MakeBlock(view);
    // The refused block must leave the count unchanged, so the view stays usable after the
    // exception.
    EXPECT_THROW(MakeBlock(view), std::length_error);
    EXPECT_EQ(view.BlockCount, kMaxBlocks);
}

// In a plain view, creation asks for analyzer definitions. In a view with XmlDescription set it
// asks for the XML description instead, and only for blocks whose AllowXml is set; neither kind
// then loads analyzers.
TEST_F(BlockIoTest, DefinitionSourcesAtCreation)
{
    MakeBlock(view);
    EXPECT_TRUE(services.xmlLoads.empty());
    ASSERT_EQ(services.analyzerLoads.size(), 1u);

    TestView xmlView;
    xmlView.XmlDescription = 1;
    // Drops the analyzer load recorded for the first view, which would otherwise spoil the
    // emptiness check below.
    services.Clear();
    TBlock& fromXml = MakeBlock(xmlView);
    MakeBlock(xmlView, {.allowXml = 0});
    ASSERT_EQ(services.xmlLoads.size(), 1u);
    EXPECT_EQ(services.xmlLoads[0], &fromXml);
    EXPECT_TRUE(services.analyzerLoads.empty());
}

TEST_F(BlockIoTest, SharedTablesOutliveTheirBlocks)
{
    {
        TestView first;
        TBlock& b = MakeBlock(first);
        // The block does not own its table, so the new level lands in the shared one and is still
        // there for a block of another view after this view is gone.
        b.SetParamAccessLevel(1, 1, 9);
        EXPECT_FALSE(b.Params.owned());
    }
    TBlock& again = MakeBlock(view);
    EXPECT_EQ(again.ParamAccessLevel(1, 1), 9);
    EXPECT_EQ(again.ParamDef(1)->Name, "Температура");
}

// The counterpart of the shared case: a table handed over with Owned replaces the block's
// reference and leaves the shared table with its five rows.
TEST_F(BlockIoTest, TableBuiltForOneBlockBelongsToIt)
{
    TBlock& b = MakeBlock(view);
    std::vector<TParamDef> rows(2);
    rows[0].Name = "из описания";
    b.Params = DefTable<TParamDef>::Owned(std::move(rows));
    // The row count is kept apart from the table, so it has to be set along with it.
    b.ParamDefCount = 2;
    EXPECT_TRUE(b.Params.owned());
    EXPECT_EQ(b.ParamDef(1)->Name, "из описания");
    EXPECT_EQ(SharedParams(kRows).size(), 5u); // the class table is untouched
}

TEST_F(BlockIoTest, PortBlocksLeaveTheRegistryWhenDestroyed)
{
    TBlock& out = MakeBlock(view, {.flags = kBlockPortOutput});
    TBlock& in = MakeBlock(view, {.flags = kBlockPortInput});
    TBlock& plain = MakeBlock(view);
    ASSERT_TRUE(RegisterPortBlock(&out));
    ASSERT_TRUE(RegisterPortBlock(&in));
    ASSERT_TRUE(RegisterPortBlock(&plain));
    view.FreeBlocks();
    // Leaving the registry empties a slot without closing the gap, so the count stays 3 and the
    // port numbers of the other blocks do not move.
    EXPECT_EQ(PortBlockCount(), 3);
    EXPECT_EQ(PortBlock(0), nullptr);
    EXPECT_EQ(PortBlock(1), nullptr);
    // A block without the line flags does not unregister itself.
    EXPECT_NE(PortBlock(2), nullptr);
    ClearPortRegistry();
    EXPECT_EQ(view.BlockCount, 0);
    EXPECT_EQ(view.Blocks[0], nullptr);
}

// ---- Writes ----

TEST_F(BlockIoTest, WriteNeedsValidData)
{
    TBlock& b = MakeBlock(view);
    // Creation itself leaves records in the services; clearing them makes the empty call list
    // speak for the write alone.
    services.Clear();
    EXPECT_FALSE(b.WriteToController({}));
    EXPECT_TRUE(services.calls.isEmpty());
}

// A live write only queues a request, so success means queued, not delivered. The callback travels
// with the request and runs when the link completes it, which the test plays by calling it by
// hand.
TEST_F(BlockIoTest, LiveWriteQueuesRequestAtWriteOffset)
{
    MakeBlock(view);
    TBlock& b = MakeBlock(view, {.writeOffset = 6});
    b.SetValid(true);
    int called = 0;
    EXPECT_TRUE(b.WriteToController([&] { ++called; }));
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].block, &b);
    EXPECT_EQ(services.requests[0].cmd, kCmdWrite);
    EXPECT_EQ(services.requests[0].offset, 6);
    EXPECT_EQ(called, 0);
    services.requests[0].callback();
    EXPECT_EQ(called, 1);

    services.requestResult = false; // already queued
    EXPECT_FALSE(b.WriteToController({}));
}

// A view with a DataDir shows copied archives and has no link to write to. The write is refused
// with a warning, or, with mnNetManagement on, handed over as a network file. The return value is
// false in both cases, so callers cannot take it as a sign that nothing was sent.
TEST_F(BlockIoTest, WriteOfFileViewGoesToNetworkFolderOrIsRefused)
{
    MakeBlock(view);
    TBlock& b = MakeBlock(view);
    view.DataDir = "\\\\server\\data\\";
    b.SetValid(true);
    // Valid as well, so that the refusal at the end is due to its being the state block and not to
    // missing data.
    view.Blocks[0]->SetValid(true);

    EXPECT_FALSE(b.WriteToController({}));
    EXPECT_EQ(services.warnings, QStringList{"Запись в удаленный контроллер запрещена"});

    Ctx().Switches.mnNetManagement = true;
    services.Clear();
    EXPECT_FALSE(b.WriteToController({}));
    ASSERT_EQ(services.netFiles.size(), 1u);
    EXPECT_EQ(services.netFiles[0], &b);
    EXPECT_TRUE(services.requests.empty());

    // The state block is never sent through the network folder.
    services.Clear();
    EXPECT_FALSE(view.Blocks[0]->WriteToController({}));
    EXPECT_TRUE(services.netFiles.empty());
    EXPECT_EQ(services.warnings.size(), 1);
}

// With a WriteLen of 0 there is nothing to send, so the operator is asked whether to save to disk.
// A refusal returns false and does not run the callback; consent saves and runs it at once, as no
// link reply will follow.
TEST_F(BlockIoTest, PcBlockIsSavedAfterOperatorsOk)
{
    MakeBlock(view);
    TBlock& b = MakeBlock(view, {.writeLen = 0});
    b.SetValid(true);
    int called = 0;
    EXPECT_FALSE(b.WriteToController([&] { ++called; }));
    EXPECT_EQ(services.confirms,
              QStringList{"Этих данных в контроллере нет. Cохранить в файле на диске ?"});
    EXPECT_TRUE(services.archiveSaves.empty());
    EXPECT_EQ(called, 0);

    services.confirmAnswer = true;
    EXPECT_TRUE(b.WriteToController([&] { ++called; }));
    ASSERT_EQ(services.archiveSaves.size(), 1u);
    EXPECT_EQ(services.archiveSaves[0], &b);
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(services.requests.empty());
}

// ---- Reads ----

TEST_F(BlockIoTest, LiveReadQueuesRequest)
{
    TBlock& state = MakeBlock(view);
    TBlock& b = MakeBlock(view);
    EXPECT_TRUE(b.ReadFromController({}));
    EXPECT_TRUE(state.ReadFromController({}));
    ASSERT_EQ(services.requests.size(), 2u);
    EXPECT_EQ(services.requests[0].cmd, kCmdRead);
    EXPECT_EQ(services.requests[0].offset, 0);
    EXPECT_EQ(services.requests[1].block, &state);
}

// Reading the state block also checks the age of what it holds: from 3 minutes on, the data no
// longer counts as valid, even though the new read has only been queued.
TEST_F(BlockIoTest, StaleStateBlockLosesItsValidFlag)
{
    TBlock& state = MakeBlock(view);
    TBlock& b = MakeBlock(view);
    struct Case {
        double age; // days
        bool staysValid;
    };
    // Times are in days and a day has 1440 minutes, so the cases are 1, 2.9 and 3 minutes and a
    // full day. The middle two sit on either side of the limit.
    for (const Case c : {Case{1.0 / 1440, true}, Case{2.9 / 1440, true}, Case{3.0 / 1440, false},
                         Case{1.0, false}}) {
        // Set again in each round, because a case past the limit clears it.
        state.SetValid(true);
        state.DataTime = kNow - c.age;
        state.ReadFromController({});
        EXPECT_EQ(state.IsValid(), c.staysValid) << c.age * 1440 << " min";
    }
    // Other blocks keep their data however old.
    b.SetValid(true);
    b.DataTime = 1;
    b.ReadFromController({});
    EXPECT_TRUE(b.IsValid());
}

// Network number 0 without an IP address means there is no controller. The read drops the valid
// flag, runs the callback before returning and reports false, so a caller waiting for the callback
// is not left hanging.
TEST_F(BlockIoTest, DemonstrationViewAnswersAtOnce)
{
    view.NetNumber = 0;
    TBlock& state = MakeBlock(view);
    TBlock& b = MakeBlock(view);
    b.SetValid(true);
    int called = 0;
    EXPECT_FALSE(b.ReadFromController([&] { ++called; }));
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(services.requests.empty());

    view.IPAddress = "127.0.0.1:3434"; // a converter: not a demonstration any more
    EXPECT_TRUE(state.ReadFromController({}));
    EXPECT_EQ(services.requests.size(), 1u);
}

// For a view of copied archives a read loads the last record as of now, straight away, and returns
// false because nothing was queued.
TEST_F(BlockIoTest, FileViewLoadsTodaysLastRecord)
{
    view.DataDir = "/archives/copy/";
    TBlock& state = MakeBlock(view);
    TBlock& b = MakeBlock(view);
    int called = 0;
    EXPECT_FALSE(state.ReadFromController([&] { ++called; }));
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(b.ReadFromController([&] { ++called; }));
    EXPECT_EQ(called, 1); // only the state block's callback runs
    ASSERT_EQ(services.archiveLoads.size(), 2u);
    EXPECT_EQ(services.archiveLoads[1].block, &b);
    EXPECT_EQ(services.archiveLoads[1].mode, kArchiveLast);
    EXPECT_EQ(services.archiveLoads[1].date, kNow);
    EXPECT_TRUE(services.requests.empty());

    // A past record shown in the table editor: the read ends the browsing
    // as it loads; the one a view's archive bar is down on stays shown
    // beside the image that takes the record loaded.
    const int bar = 0; // the view, as the bar's key
    (void)ShowRecord(state);
    (void)ShowRecord(state, &bar);
    state.ReadFromController({});
    EXPECT_FALSE(ShowsArchivedRecord(state));
    EXPECT_TRUE(ShowsArchivedRecord(state, &bar));
    // The read left the bar's record shown, so it is ended here; its key is the address of a local
    // that is about to go out of scope.
    ShowLive(state, &bar);
}

// The view is live here and WriteLen alone sends the read to the archive. Unlike an ordinary block
// of a file view, this one does run its callback.
TEST_F(BlockIoTest, BlockKeptOnPcLoadsFromArchive)
{
    MakeBlock(view);
    TBlock& pc = MakeBlock(view, {.writeLen = 0});
    int called = 0;
    EXPECT_FALSE(pc.ReadFromController([&] { ++called; }));
    EXPECT_EQ(called, 1);
    ASSERT_EQ(services.archiveLoads.size(), 1u);
    EXPECT_EQ(services.archiveLoads[0].mode, kArchiveLast);
    EXPECT_TRUE(services.requests.empty());
}

// A read that loads the newest archived record (a block the controller
// does not hold, every block of a view of copied archives) is a delivery to
// the operator's unsent edits: the hook runs after it, with the whole image
// when a record was loaded and none when there was none.
TEST_F(BlockIoTest, AReadFromTheArchiveRunsTheDeliveryHooks)
{
    MakeBlock(view);
    TBlock& pc = MakeBlock(view, {.writeLen = 0});
    QStringList seen;
    // The number of loads so far goes into the text to prove the order: a hook run before its load
    // would report 0 first instead of 1.
    BlockDeliveryHooks().After = [&](TBlock& b, size_t offset, size_t length) {
        seen << QStringLiteral("after %1 loads %2 at %3 len %4")
                    .arg(b.Index)
                    .arg(services.archiveLoads.size())
                    .arg(offset)
                    .arg(length);
    };
    const QString size = QString::number(pc.Image().size());
    services.loadResult = true;
    pc.ReadFromController({});
    services.loadResult = false;
    pc.ReadFromController({});
    // The hooks are global and this one captures locals by reference, so it must be taken out
    // before the test returns.
    BlockDeliveryHooks() = {};
    EXPECT_EQ(seen, QStringList({"after 1 loads 1 at 0 len " + size, "after 1 loads 2 at 0 len 0"}));
}

// Bytes put in place of an alias's image are that block's alone while they
// are in: the state block sharing the image, and the image itself, never
// see them; a second one inside changes nothing, and the image is back at
// the end.
TEST_F(BlockIoTest, BytesInPlaceAreTheOneBlocksAlone)
{
    TBlock& state = MakeBlock(view);
    TBlock& alias = MakeBlock(view, {.flags = kBlockAlias});
    ASSERT_EQ(alias.Data().data(), state.Data().data());
    state.Image()[0] = 4;
    // Copied from Data, not Image, because the replacement must match the full buffer with its
    // spare bytes: 8 + 5 = 13. Only byte 0 then differs from the shared image.
    std::vector<uint8_t> laid(alias.Data().begin(), alias.Data().end());
    laid[0] = 9;
    {
        const BytesInPlace in(alias, laid);
        EXPECT_EQ(alias.Image()[0], 9);
        EXPECT_EQ(alias.SharedImage()[0], 4);
        EXPECT_EQ(state.Image()[0], 4);
        {
            // One inside lays its bytes over the outer ones for its scope;
            // what changes in them goes on to the outer bytes.
            const BytesInPlace again(alias, std::vector<uint8_t>(laid.size(), 7));
            EXPECT_EQ(alias.Image()[0], 7);
            EXPECT_EQ(alias.SharedImage()[0], 4);
            EXPECT_EQ(state.Image()[0], 4);
            // The single change made while the inner bytes are in. When they leave, byte 2 passes
            // to the outer bytes as 8, while byte 0, still 7 as it was laid, does not overwrite
            // the outer 9.
            alias.Image()[2] = 8;
        }
        EXPECT_EQ(alias.Image()[0], 9) << "the outer bytes took inner ones nothing changed";
        EXPECT_EQ(alias.Image()[2], 8) << "a change inside was lost";
        alias.Image()[1] = 5; // not kept
        EXPECT_EQ(alias.Image()[0], 9);
    }
    EXPECT_EQ(alias.Data().data(), state.Data().data());
    EXPECT_EQ(alias.Image()[0], 4);
    EXPECT_EQ(state.Image()[1], 0);
    EXPECT_EQ(state.Image()[2], 0);
    // Bytes of another size put nothing in place.
    const BytesInPlace wrong(alias, std::vector<uint8_t>(3, 1));
    EXPECT_EQ(alias.Image()[0], 4);
}

// ---- Archive positions ----

// Archives that hold 12 records and clamp the record asked for.
class TwelveRecords : public RecordingServices {
public:
    bool LoadArchived(TBlock& block, int mode, double date) override
    {
        // The base call keeps the record in archiveLoads that the test counts.
        RecordingServices::LoadArchived(block, mode, date);
        block.ArchiveRecCount = 12;
        // A seek is held to 1..12, so asking for 1000 reads record 12; any other mode gives the
        // newest one. The block is told through ArchiveRecNo which record it really got.
        block.ArchiveRecNo = std::clamp(mode == kArchiveSeek ? block.ArchiveSeek : 12, 1, 12);
        return true;
    }
};

// A load happens only when the position or date really changes, which the running count of loads
// shows: 1 after the first seek, 2 after the seek past the end, 3 after the new date.
TEST_F(BlockIoTest, ArchivePositionAndDate)
{
    TwelveRecords archive;
    ScopedServices use(archive);
    TBlock& b = MakeBlock(view);
    b.ArchiveDate = 45000;

    b.SetArchivePos(5);
    ASSERT_EQ(archive.archiveLoads.size(), 1u);
    EXPECT_EQ(archive.archiveLoads[0].mode, kArchiveSeek);
    EXPECT_EQ(archive.archiveLoads[0].date, 45000);
    EXPECT_EQ(b.ArchiveSeek, 5);

    b.SetArchivePos(5); // already there
    EXPECT_EQ(archive.archiveLoads.size(), 1u);

    b.SetArchivePos(1000);
    // The position is taken back from the record read; had 1000 been kept, the block would claim a
    // record that does not exist.
    EXPECT_EQ(b.ArchiveSeek, 12); // the record actually read

    b.SetArchiveDate(45000); // the date shown
    EXPECT_EQ(archive.archiveLoads.size(), 2u);
    b.SetArchiveDate(45001);
    ASSERT_EQ(archive.archiveLoads.size(), 3u);
    EXPECT_EQ(archive.archiveLoads[2].date, 45001);
    EXPECT_EQ(b.ArchiveSeek, 12);
}

// ---- Analyzer items ----

TEST_F(BlockIoTest, AnalyzerItemWithoutData)
{
    TBlock& b = MakeBlock(view, {.analyzers = true});
    int32_t state = 0, yPos = 0, color = 0;
    QString text;
    EXPECT_TRUE(b.AnalyzerItem(1, 1, state, yPos, color, text));
    EXPECT_EQ(state, 7);
    EXPECT_EQ(color, 255);
    EXPECT_EQ(yPos, 30);
    EXPECT_EQ(text, "Нет данных");
    EXPECT_FALSE(b.AnalyzerItem(1, 2, state, yPos, color, text));
    EXPECT_EQ(state, -1);
    EXPECT_EQ(yPos, 0);
}

// The return value tells whether the item exists, the state whether its condition holds. A caller
// must check both: column 3 with a value of 10 returns true with state 0.
TEST_F(BlockIoTest, AnalyzerItemHoldsWhenItsConditionDoes)
{
    TBlock& b = MakeBlock(view, {.cols = 3, .size = 24, .analyzers = true});
    b.SetValid(true);
    PutBytes(b, 2, {60});      // column 1, row 2: 60 >= 50
    // Column 3 starts at 2 * 8 = 16 and row 2 lies 2 bytes in, so this is byte 18.
    PutBytes(b, 2 + 16, {10}); // column 3, row 2
    int32_t state = 0, yPos = 0, color = 0;
    QString text;
    ASSERT_TRUE(b.AnalyzerItem(1, 1, state, yPos, color, text));
    EXPECT_EQ(state, 7);
    EXPECT_EQ(yPos, 40);
    EXPECT_EQ(color, 0xFF);
    EXPECT_EQ(text, "Зона 1  Нет уставки");
    EXPECT_EQ(services.voices, QStringList{"NoTask"});

    ASSERT_TRUE(b.AnalyzerItem(3, 1, state, yPos, color, text));
    EXPECT_EQ(state, 0);
    EXPECT_EQ(yPos, 0);
    PutBytes(b, 2 + 16, {50});
    ASSERT_TRUE(b.AnalyzerItem(3, 1, state, yPos, color, text));
    // The item's own 40 less 2 for each column after the first: 40 - 2 * 2 = 36.
    EXPECT_EQ(yPos, 36); // lowered by 2 per column
    EXPECT_FALSE(b.AnalyzerItem(1, 3, state, yPos, color, text));
}

TEST_F(BlockIoTest, AbsentRowNeverHolds)
{
    TBlock& config = MakeBlock(view);
    TBlock& b = MakeBlock(view, {.analyzers = true});
    view.ConfigBlock = &config;
    config.SetValid(true);
    b.SetValid(true);
    PutBytes(b, 5, {9}); // row 5 > 0, but configuration row 1 (byte 0) says absent
    int32_t state = 0, yPos = 0, color = 0;
    QString text;
    ASSERT_TRUE(b.AnalyzerItem(1, 2, state, yPos, color, text));
    EXPECT_EQ(state, 0);
    // Configuration row 1 now says present, and the same value 9 that was ignored before makes the
    // item hold with its Category, 6.
    PutBytes(config, 0, {0x01, 0x00});
    ASSERT_TRUE(b.AnalyzerItem(1, 2, state, yPos, color, text));
    EXPECT_EQ(state, 6);
}

// ---- Tree ----

QStringList ChildTexts(const QStandardItem* node)
{
    QStringList texts;
    for (int r = 0; r < node->rowCount(); ++r)
        texts << node->child(r)->text();
    return texts;
}

// With one column and an empty tree, the root takes the view's name and the rows hang directly
// under it. No configuration block is set, so the row tied to one is shown.
TEST_F(BlockIoTest, TreeOfOneColumnBlock)
{
    TBlock& b = MakeBlock(view);
    Ctx().AccessLevel = 20;
    QStandardItemModel tree;
    b.AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* root = tree.item(0);
    EXPECT_EQ(root->text(), "Теплица");
    EXPECT_EQ(TreeNodeBlock(*root), &b);
    // Row 3 is hidden by its tag, row 4 by its level.
    EXPECT_EQ(ChildTexts(root),
              (QStringList{"Температура", "Клапан", "Без конфигурации"}));
    const QStandardItem* valve = root->child(1);
    EXPECT_EQ(TreeNodeImage(*valve), kTreeImageParam);
    // Column in the low word and row in the high word. The row is its position in the definitions,
    // not in the tree, so hidden rows do not shift it.
    EXPECT_EQ(TreeNodeData(*valve), 1u | 2u << 16);

    // One above the row's read level of 25. The comparison is strict, as the level 0 case further
    // down also shows.
    Ctx().AccessLevel = 26;
    QStandardItemModel engineer;
    b.AddToTree(engineer);
    EXPECT_EQ(engineer.item(0)->rowCount(), 4);
}

// When the tree already has a root, the block joins it under a node of its own, with one node per
// column in between. The configuration is looked up per column, so a row may be absent in one zone
// and present in another.
TEST_F(BlockIoTest, TreeOfManyColumnsUnderExistingRoot)
{
    MakeBlock(view, {.cols = 2, .size = 16});
    TBlock& b = MakeBlock(view, {.cols = 2, .size = 16});
    TBlock& config = *view.Blocks[0];
    view.ConfigBlock = &config;
    config.SetValid(true);
    // Row 5 is absent in both zones: its flags (bytes 0 and 8) are 0.
    Ctx().AccessLevel = 20;
    QStandardItemModel tree;
    tree.appendRow(new QStandardItem("Монитор"));
    b.AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* blockNode = tree.item(0)->child(0);
    ASSERT_NE(blockNode, nullptr);
    EXPECT_EQ(blockNode->text(), "Теплица-Блок");
    EXPECT_EQ(TreeNodeImage(*blockNode), kTreeImageColumns);
    EXPECT_EQ(ChildTexts(blockNode), (QStringList{"Зона 1 ", "Зона 2 "}));
    const QStandardItem* zone2 = blockNode->child(1);
    EXPECT_EQ(TreeNodeBlock(*zone2), &b);
    EXPECT_EQ(ChildTexts(zone2), (QStringList{"Температура", "Клапан"}));
    EXPECT_EQ(TreeNodeData(*zone2->child(1)), 2u | 2u << 16);
}

// Nodes that would stay empty are not left behind, whether the block would have made its own root
// or joined an existing one.
TEST_F(BlockIoTest, BlockWithoutVisibleRowsLeavesNoNode)
{
    TBlock& b = MakeBlock(view);
    Ctx().AccessLevel = 0; // no level 0 row is below 0
    QStandardItemModel tree;
    b.AddToTree(tree);
    EXPECT_EQ(tree.rowCount(), 0);
    tree.appendRow(new QStandardItem("Монитор"));
    b.AddToTree(tree);
    EXPECT_EQ(tree.item(0)->rowCount(), 0);
}

// The base class contributes nothing when a cell is selected and returns 0; a block type with
// something to add has to override it.
TEST_F(BlockIoTest, CellSelectedOfBaseAddsNothing)
{
    TBlock& b = MakeBlock(view);
    CellSelectContext ctx;
    EXPECT_EQ(b.CellSelected(1, 1, 0, 0, ctx), 0);
}

} // namespace
} // namespace vz::testing
