// Archive readers work on a working copy of the block, and a record the
// table editor or a view's archive bar shows lies beside the image: what the
// block holds live, and what is delivered into it between the reader's
// steps, stays.
#include "vizirad/core/tests/test_archive_support.h"
#include "vizirad/core/typed_edits.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace vz::testing {
namespace {

constexpr TDateTime kMay4 = 46146; // 2026-05-04

class WorkingCopyTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        StandardBlocks();
        for (uint8_t i = 1; i <= 3; ++i) {
            Fill(*state, i, kMay4 + i / 24.0);
            state->SaveToArchive();
        }
        // What the view shows live.
        Fill(*state, 9, kMay4 + 0.5);
    }
    // A poll of the controller: a new image, dated, archived.
    void Deliver(TBlock& b, uint8_t value, TDateTime t)
    {
        ShowLive(b);
        Fill(b, value, t);
        b.SaveToArchive();
    }
    int Records() const
    {
        return int((ReadAll(ArchiveFileName(*state, kMay4)).size() - kArchiveHeaderSize) / 24);
    }
};

TEST_F(WorkingCopyTest, ADeliveryBetweenStepsStaysLiveAndTheReadGoesOn)
{
    BlockWorkingCopy copy(*state);
    std::vector<int> seen;
    auto step = [&] {
        const BlockWorkingCopy::Span in(copy);
        if (!ReadNextArchived(*state, kMay4))
            return false;
        seen.push_back(state->Image()[0]);
        return true;
    };
    ASSERT_TRUE(step());
    EXPECT_EQ(state->Image()[0], 9) << "between steps the block is live";
    EXPECT_DOUBLE_EQ(state->DataTime, kMay4 + 0.5);
    EXPECT_FALSE(state->ArchiveStream) << "the live block holds no read of the copy";

    // A poll arrives while the read hands out events.
    Deliver(*state, 7, kMay4 + 0.6);
    ASSERT_EQ(Records(), 4);

    while (step()) {
    }
    // The copy read on from where it was, the delivery is the last record.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 7}));
    EXPECT_EQ(state->Image()[0], 7) << "the delivery is what the block shows";
    EXPECT_DOUBLE_EQ(state->DataTime, kMay4 + 0.6);
    EXPECT_TRUE(state->IsValid());
    EXPECT_EQ(state->ArchiveRecCount, 4);
    EXPECT_EQ(state->ArchiveRecNo, 4);
    EXPECT_EQ(Records(), 4) << "archived once";
}

TEST_F(WorkingCopyTest, ReadScopeLeavesEveryLiveFieldAsItWas)
{
    state->Artefact = 0;
    state->Modified = 1;
    state->ArchiveRecNo = 2;
    {
        const BlockReadScope working(*state);
        ASSERT_TRUE(ReadNextArchived(*state, kMay4));
        ASSERT_TRUE(ReadNextArchived(*state, kMay4));
        EXPECT_EQ(state->Image()[0], 2);
        EXPECT_EQ(state->ArchiveReading, 1);
    }
    EXPECT_EQ(state->Image()[15], 9);
    EXPECT_DOUBLE_EQ(state->DataTime, kMay4 + 0.5);
    EXPECT_EQ(state->Modified, 1);
    EXPECT_EQ(state->ArchiveRecNo, 2);
    EXPECT_EQ(state->ArchiveReading, 0);
    EXPECT_FALSE(state->ArchiveStream);
    // A later read of the live block starts its file afresh.
    ASSERT_TRUE(ReadNextArchived(*state, kMay4));
    EXPECT_EQ(state->Image()[0], 1);
    CloseArchiveReading(*state);
}

TEST_F(WorkingCopyTest, AnAliasOfASilentControllerStaysNotValid)
{
    ArchiveBlock& alias =
        AddBlock({.shortName = "Алиас", .size = 16, .cols = 1, .stride = 16, .flags = kBlockAlias});
    // The controller went silent: the state block holds no valid data.
    state->SetValid(false);
    ASSERT_FALSE(alias.IsValid());
    {
        const BlockReadScope working(alias);
        ASSERT_TRUE(ReadNextArchived(alias, kMay4));
        EXPECT_TRUE(alias.IsValid()) << "the copy's record is valid";
    }
    EXPECT_FALSE(alias.IsValid());
    EXPECT_EQ(state->Valid, 0) << "the alias keeps its validity in the state block";
    EXPECT_EQ(state->Image()[0], 9) << "the alias shares the state block's image";
}

TEST_F(WorkingCopyTest, BrowsedRecordMakesWayForADelivery)
{
    {
        const BlockWorkingCopy::Span in(ShowRecord(*state));
        ASSERT_TRUE(LoadArchived(*state, kArchiveFirst, kMay4));
        EXPECT_EQ(state->Image()[0], 1);
    }
    ASSERT_TRUE(ShowsArchivedRecord(*state));
    EXPECT_EQ(state->Image()[0], 9) << "the shown record went into the image";

    // A partial read of the controller goes into the image, never into the
    // shown record, and is archived once.
    state->Image()[0] = 5;
    state->DataTime = kMay4 + 0.7;
    state->SaveToArchive();
    EXPECT_EQ(Records(), 4) << "archived once";
    EXPECT_EQ(ReadAll(ArchiveFileName(*state, kMay4)).right(16),
              QByteArray("\x05") + QByteArray(15, '\x09'));
    {
        const ShownRecordIn in(*state, kTableEditor);
        EXPECT_EQ(state->Image()[0], 1) << "the delivery mixed into the shown record";
        EXPECT_EQ(state->Image()[15], 1);
    }
    ShowLive(*state);
    EXPECT_FALSE(ShowsArchivedRecord(*state));
    EXPECT_EQ(state->Image()[0], 5);
    // Nothing more shown: a second return changes nothing.
    ShowLive(*state);
    EXPECT_EQ(state->Image()[0], 5);
}

// The table editor and a view's archive bar each show their own record of
// one block; one's return to the image leaves the other's, and a block that
// goes takes both.
TEST_F(WorkingCopyTest, EachViewerKeepsItsOwnRecord)
{
    const int bar = 0; // the view, as the bar's key
    {
        const BlockWorkingCopy::Span in(ShowRecord(*state));
        ASSERT_TRUE(LoadArchived(*state, kArchiveFirst, kMay4));
    }
    {
        const BlockWorkingCopy::Span in(ShowRecord(*state, &bar));
        ASSERT_TRUE(LoadArchived(*state, kArchiveLast, kMay4));
    }
    const auto shown = [&](RecordViewer viewer) {
        const ShownRecordIn in(*state, viewer);
        return int(state->Image()[0]);
    };
    EXPECT_EQ(shown(kTableEditor), 1);
    EXPECT_EQ(shown(&bar), 3);
    EXPECT_EQ(state->Image()[0], 9);
    ShowLive(*state);
    EXPECT_FALSE(ShowsArchivedRecord(*state));
    EXPECT_EQ(shown(&bar), 3) << "the editor's return ended the bar's record";
    DropShownRecords(*state);
    EXPECT_FALSE(ShowsArchivedRecord(*state, &bar));
    EXPECT_EQ(shown(&bar), 9);
}

#ifndef NDEBUG
// The rule of working copies is enforced: whatever runs an event loop while
// a copy is in its block (a processEvents, a nested loop, a modal box), a
// debug build stops at once and says why.
TEST_F(WorkingCopyTest, AnEventLoopInsideACopyStopsADebugBuild)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        std::function<void()> run;
    } loops[] = {
        {"processEvents", [] { QCoreApplication::processEvents(); }},
        {"a nested loop",
         [] {
             QEventLoop loop;
             QTimer::singleShot(0, &loop, &QEventLoop::quit);
             loop.exec();
         }},
        {"a modal box",
         [] {
             QDialog box;
             QTimer::singleShot(0, &box, &QDialog::accept);
             box.exec();
         }},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.what);
        EXPECT_DEATH(
            {
                const BlockReadScope working(*state);
                loop.run();
            },
            "An event loop ran while a working copy was in block");
        // The operator's unsent values laid over a block: the same rule.
        EXPECT_DEATH(
            {
                const TypedEditsLaid laid(*state);
                loop.run();
            },
            "An event loop ran while bytes were laid over block");
    }
    {
        const TypedEditsLaid laid(*state);
    }
    QCoreApplication::processEvents();
    // Between spans events run.
    BlockWorkingCopy copy(*state);
    {
        const BlockWorkingCopy::Span in(copy);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(WorkingCopyIn(*state));
}

// Where only the image may be (a delivery, a write, a form's send), a shown
// record met in it stops a debug build; a reader's working copy or a record
// put aside for a delivery does not.
TEST_F(WorkingCopyTest, AShownRecordMetInTheImageStopsADebugBuild)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int bar = 0; // the view, as the bar's key
    {
        const BlockWorkingCopy::Span in(ShowRecord(*state, &bar));
        ASSERT_TRUE(LoadArchived(*state, kArchiveFirst, kMay4));
    }
    CheckImageIsLive(*state, "A write of the block");
    {
        const BlockReadScope working(*state);
        CheckImageIsLive(*state, "A write of the block");
    }
    {
        const ShownRecordIn in(*state, &bar);
        const LiveSideIn live(*state);
        CheckImageIsLive(*state, "The link's delivery");
    }
    EXPECT_DEATH(
        {
            const ShownRecordIn in(*state, &bar);
            CheckImageIsLive(*state, "A write of the block");
        },
        "A write of the block met a shown record in the image of block");
    ShowLive(*state, &bar);
}
#endif

} // namespace
} // namespace vz::testing
