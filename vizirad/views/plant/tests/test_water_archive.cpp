// The PC's daily disinfection archive against real archive files in a
// program folder of its own: days taken from the controller's archive, the
// longest disinfection of a day winning, the upload line of each day.
#include "vizirad/views/plant/water_disinf.h"

#include "platform/paths/paths.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/side_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "testsupport/test_util.h"

namespace vz {
namespace {

// The archive engines for real; journal lines and link requests recorded.
class FileServices : public BlockFileServices {
public:
    QStringList events;
    void AddEvent(const QString&, const QString& text, int32_t, int32_t, int32_t) override
    {
        events << text;
    }
    // Reports success without touching the block or running the callback, so the images hold just
    // what the tests put there.
    bool Request(TBlock&, uint8_t, int32_t, TBlockCallback) override { return true; }
};

// A test fills day columns with PutDay, files them with SaveRecord as the controller's archive,
// and calls UpdateDaily on the view's PCArchive. That reads the records back and writes one record
// per day to the PC's own archive, which Records counts, while the upload lines gather in
// host.webEvents.
class DisinfPCArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        for (int entry : {0, 3, 6})
            ASSERT_TRUE(QDir().mkpath(ExeDir() + MessageFolderName(entry)));
        // Upload is on from the start; the test of the switch clears it again.
        Ctx().Switches.mnArchServerVZR = true;
    }
    void TearDown() override
    {
        qunsetenv("VIZIRAD_HOME");
        ResetSharedTables();
    }

    template <class V>
    std::unique_ptr<V> Make(uint8_t type)
    {
        auto view = std::make_unique<V>();
        view->CtrName = QStringLiteral("Дез");
        TControllerId id;
        // The letter is used as its character code, which returns at the head of the upload codes:
        // 'a' is 97 as in 97001002, 'f' is 102 as in 102001002.
        id.Type = type;
        view->Setup(id);
        return view;
    }

    // One day column of the controller's archive (8 bytes, high byte first
    // unless the view swaps): month, day, time (5 s units), volume x 100.
    static void PutDay(TBlock& arxiv, int col, int month, int day, int time, int volume, bool swap)
    {
        auto img = arxiv.Image();
        // Columns count from 1, so column 3 starts two strides into the image.
        const size_t at = size_t(col - 1) * arxiv.ColStride;
        img[at + (swap ? 1 : 0)] = uint8_t(month);
        img[at + (swap ? 0 : 1)] = uint8_t(day);
        // Splits a number into two bytes: 720 is 2 x 256 + 208, stored as 2, 208, or as 208, 2
        // when swapped.
        auto put = [&](size_t pos, int v) {
            img[pos + (swap ? 1 : 0)] = uint8_t(v >> 8);
            img[pos + (swap ? 0 : 1)] = uint8_t(v);
        };
        put(at + 2, time);
        put(at + 4, volume);
    }
    static void SaveRecord(TBlock& arxiv, TDateTime when)
    {
        arxiv.DataTime = when;
        arxiv.SetValid(true);
        arxiv.SaveToArchive();
        // The image is cleared after saving, so columns of this record do not turn up in the next
        // one, which may fill fewer of them.
        std::fill(arxiv.Image().begin(), arxiv.Image().end(), uint8_t(0));
    }
    // Counts the records reachable from `date`, which is a copy. The reads go through the block
    // itself, so it no longer holds what it held before the count.
    static int Records(TBlock& block, TDateTime date)
    {
        int n = 0;
        while (ReadNextArchived(block, date))
            ++n;
        return n;
    }

    QTemporaryDir home;
    FileServices services;
    ScopedServices scopedServices{services};
    RecordingViewHost host;
    ScopedViewHost scopedHost{host};
    FixedClock clock{EncodeDateTime(2026, 12, 13, 10, 0, 0)};
    ScopedClock scopedClock{clock};
};

TEST_F(DisinfPCArchive, LongestDisinfectionOfEachDayIsKeptAndSent)
{
    auto uv = Make<TFUVDisinf>('a');
    TBlock& arxiv = *uv->Blocks[5];
    TDisArxPC& pc = *uv->PCArchive;

    PutDay(arxiv, 1, 12, 5, 100, 150, false);
    PutDay(arxiv, 2, 12, 5, 200, 250, false); // longer: wins
    PutDay(arxiv, 3, 12, 6, 50, 75, false);
    SaveRecord(arxiv, EncodeDateTime(2026, 12, 7, 1, 0, 0));
    PutDay(arxiv, 1, 12, 5, 200, 999, false); // equal time later: the first found stays
    SaveRecord(arxiv, EncodeDateTime(2026, 12, 8, 1, 0, 0));

    pc.UpdateDaily();
    // Four columns in two records name just two different days, 5 and 6 December.
    ASSERT_EQ(Records(pc, clock.Now()), 2);
    // Counting has read through `pc`, so the first record is loaded again before its values are
    // checked.
    ASSERT_TRUE(LoadArchived(pc, kArchiveFirst, clock.Now()));
    EXPECT_EQ(pc.DataTime, EncodeDateTime(2026, 12, 5, 23, 59, 0));
    QString text;
    // 250 hundredths is 2.5. The 999 of the later record has the same time of 200 and does not
    // replace it.
    EXPECT_DOUBLE_EQ(pc.Value(kModeFormat, 1, 3, text), 2.5);

    ASSERT_EQ(host.webEvents.size(), 2u);
    // 200 units of 5 s are 1000 s, and 1000 / 3600 gives the 0.2777778 hours of the first code;
    // the second carries the volume.
    EXPECT_EQ(host.webEvents[0].event, QStringLiteral(";97001002;") + FloatToStr(0.2777778) +
                                           QStringLiteral(";;97001003;") + FloatToStr(2.5) +
                                           QStringLiteral(";"));
    EXPECT_EQ(host.webEvents[0].time, EncodeDateTime(2026, 12, 5, 23, 59, 0));
    EXPECT_EQ(host.webEvents[1].time, EncodeDateTime(2026, 12, 6, 23, 59, 0));

    // Once a day only.
    pc.UpdateDaily();
    EXPECT_EQ(host.webEvents.size(), 2u);

    // The next day goes on after the last day kept.
    PutDay(arxiv, 1, 12, 13, 30, 10, false);
    SaveRecord(arxiv, EncodeDateTime(2026, 12, 13, 1, 0, 0));
    clock.Set(EncodeDateTime(2026, 12, 14, 0, 4, 0));
    pc.UpdateDaily(); // before 00:05
    EXPECT_EQ(host.webEvents.size(), 2u);
    clock.Set(EncodeDateTime(2026, 12, 14, 0, 5, 0));
    pc.UpdateDaily();
    // The days kept are 5, 6 and 13 December; the days between have no column in the archive and
    // leave no empty records.
    EXPECT_EQ(Records(pc, clock.Now()), 3);
    EXPECT_EQ(host.webEvents.size(), 3u);
}

TEST_F(DisinfPCArchive, NothingSentWithoutUploadSwitch)
{
    Ctx().Switches.mnArchServerVZR = false;
    auto uv = Make<TFUVDisinf>('a');
    PutDay(*uv->Blocks[5], 1, 3, 1, 60, 10, false);
    SaveRecord(*uv->Blocks[5], EncodeDateTime(2026, 3, 2, 1, 0, 0));
    uv->PCArchive->UpdateDaily();
    // The switch stops only the upload line: the day is still written to the PC's archive.
    EXPECT_EQ(Records(*uv->PCArchive, clock.Now()), 1);
    EXPECT_TRUE(host.webEvents.empty());
}

TEST_F(DisinfPCArchive, SupplyViewReadsItsArchiveLowByteFirst)
{
    auto v = Make<TFSupplay852>('f');
    TBlock& arxiv = *v->Blocks[6];
    // Columns 1 to 3 stay zero and must be passed over as holding no day. The time of 720 units is
    // 3600 s, the "1" hour of the line below; read high byte first, 208, 2 would be 53250 units.
    PutDay(arxiv, 4, 11, 30, 720, 100, true);
    SaveRecord(arxiv, EncodeDateTime(2026, 12, 1, 1, 0, 0));
    v->PCArchive->UpdateDaily();
    ASSERT_EQ(host.webEvents.size(), 1u);
    EXPECT_TRUE(host.webEvents[0].event.startsWith(QStringLiteral(";102001002;1;")))
        << host.webEvents[0].event.toStdString();
    EXPECT_EQ(host.webEvents[0].time, EncodeDateTime(2026, 11, 30, 23, 59, 0));
}

TEST_F(DisinfPCArchive, MissingControllerArchiveEndsTheRunQuietly)
{
    auto uv = Make<TFUVDisinf>('a');
    uv->PCArchive->UpdateDaily();
    EXPECT_EQ(Records(*uv->PCArchive, clock.Now()), 0);
    EXPECT_TRUE(host.webEvents.empty());
    // The run is marked as done even though it found nothing.
    EXPECT_NE(uv->PCArchive->LastDailyRun, 0);

    TDateTime date = EncodeDate(2026, 5, 1);
    // With no day to build after 1 May, the call returns false and also moves `date`, passed by
    // reference, to the present.
    EXPECT_FALSE(uv->PCArchive->BuildDay(date));
    EXPECT_EQ(date, clock.Now());
}

TEST_F(DisinfPCArchive, ArchiveViewsBuildNothing)
{
    auto uv = Make<TFUVDisinf>('a');
    PutDay(*uv->Blocks[5], 1, 12, 1, 60, 10, false);
    SaveRecord(*uv->Blocks[5], EncodeDateTime(2026, 12, 2, 1, 0, 0));
    // A folder set in DataDir marks the view as showing an archive, even when it is the program's
    // own folder. The record saved above would otherwise give a day.
    uv->DataDir = ExeDir();
    uv->PCArchive->UpdateDaily();
    // Still zero, so the call leaves before it marks a run, unlike the run that finds no
    // controller archive.
    EXPECT_EQ(uv->PCArchive->LastDailyRun, 0);
    EXPECT_TRUE(host.webEvents.empty());
}

TEST_F(DisinfPCArchive, NewYearStartsWithoutLastYearsDay)
{
    auto uv = Make<TFUVDisinf>('a');
    TBlock& arxiv = *uv->Blocks[5];
    TDisArxPC& pc = *uv->PCArchive;
    PutDay(arxiv, 1, 12, 30, 60, 10, false);
    SaveRecord(arxiv, EncodeDateTime(2026, 12, 31, 1, 0, 0));
    // On 31 December the day before, the 30th, is complete and is taken into the file of 2026.
    clock.Set(EncodeDateTime(2026, 12, 31, 8, 0, 0));
    pc.UpdateDaily();
    ASSERT_EQ(Records(pc, clock.Now()), 1);

    // On 2 January only 1 January is looked for: nothing of last year
    // enters the new year's file.
    clock.Set(EncodeDateTime(2027, 1, 2, 8, 0, 0));
    pc.UpdateDaily();
    // The count starts from a date in 2027 and does not reach the record of 30 December. The one
    // upload line is still that of the first run.
    EXPECT_EQ(Records(pc, clock.Now()), 0);
    EXPECT_EQ(host.webEvents.size(), 1u);
}

} // namespace
} // namespace vz
