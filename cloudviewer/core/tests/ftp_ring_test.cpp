// The job ring: queueing rules, slot order, retries and the full ring.
#include "cloudviewer/core/ftp_ring.h"

#include <gtest/gtest.h>

using namespace vz::nimbra;

// The write index names the slot written last and moves on before a job is stored. It starts at 0,
// so the first job goes to slot 1, and slot 0 is filled only after a wrap.
TEST(FtpRing, FirstJobLandsInSlotOneAndEqualWaitingJobsAreFound)
{
    FtpRing ring;
    EXPECT_EQ(ring.WriteIndex(), 0);
    EXPECT_EQ(ring.Queue(nullptr, "/c", "a\\b.day", true), "FTP Query a\\b.day");
    EXPECT_EQ(ring.WriteIndex(), 1);
    // An equal job that still waits is reported with "FTP wait:" and takes no second slot.
    EXPECT_EQ(ring.Queue(nullptr, "/c", "a\\b.day", true), "FTP wait:a\\b.day");
    EXPECT_EQ(ring.ActiveCount(), 1);

    // Anything that differs is another job: direction, root, path (exactly).
    EXPECT_EQ(ring.Queue(nullptr, "/c", "a\\b.day", false), "FTP Query a\\b.day");
    EXPECT_EQ(ring.Queue(nullptr, "/d", "a\\b.day", true), "FTP Query a\\b.day");
    EXPECT_EQ(ring.Queue(nullptr, "/c", "A\\b.day", true), "FTP Query A\\b.day");
    EXPECT_EQ(ring.ActiveCount(), 4);

    const FtpRound r = ring.At(1);
    EXPECT_TRUE(r.active);
    EXPECT_TRUE(r.put);
    EXPECT_FALSE(r.busy);
    EXPECT_EQ(r.retries, 0);
    EXPECT_EQ(r.rootDir, "/c");
}

TEST(FtpRing, JobInTransferIsNotFoundSoASecondOneIsQueued)
{
    FtpRing ring;
    ring.Queue(nullptr, "/c", "f.day", true);
    ASSERT_TRUE(ring.Begin(1));
    EXPECT_FALSE(ring.Begin(1)); // already busy
    // Only waiting jobs are compared, so the busy one in slot 1 does not keep the same path from
    // being queued again in slot 2.
    EXPECT_EQ(ring.Queue(nullptr, "/c", "f.day", true), "FTP Query f.day");
    EXPECT_EQ(ring.WriteIndex(), 2);
    ring.Finish(1, true);
    EXPECT_FALSE(ring.At(1).active);
    EXPECT_TRUE(ring.At(2).active);
}

TEST(FtpRing, FailedJobIsRetriedAndDroppedAfterItsFourthFailure)
{
    FtpRing ring;
    ring.Queue(nullptr, "/c", "f.day", true);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(ring.Begin(1)) << attempt;
        ring.Finish(1, false);
        EXPECT_EQ(ring.At(1).retries, attempt);
        // The first three failures leave the job active with its count at 1, 2 and 3; the fourth
        // sets the count to 4 and drops it.
        EXPECT_EQ(ring.At(1).active, attempt < 4);
        // Begin refuses a busy slot, so a failure has to clear the mark or no retry could start.
        EXPECT_FALSE(ring.At(1).busy);
    }
    EXPECT_FALSE(ring.Begin(1));

    // A success resets the count.
    ring.Queue(nullptr, "/c", "g.day", true);
    // The job went to slot 2 although slot 1 is free, because the search starts behind the last
    // slot written.
    ring.Begin(2);
    ring.Finish(2, false);
    ring.Begin(2);
    ring.Finish(2, true);
    EXPECT_EQ(ring.At(2).retries, 0);
    EXPECT_FALSE(ring.At(2).active);
}

TEST(FtpRing, FullRingWrapsAndReplacesTheJobAfterTheLastWritten)
{
    FtpRing ring;
    // Job 0 goes to slot 1, job 198 to slot 199 and job 199 to slot 0.
    for (int i = 0; i < FtpRing::kSlots; ++i)
        ring.Queue(nullptr, "/c", QString::number(i), true);
    EXPECT_EQ(ring.ActiveCount(), 200);
    EXPECT_EQ(ring.WriteIndex(), 0);   // the 200th job wrapped to slot 0
    EXPECT_EQ(ring.At(0).relPath, "199");

    // Full: the next job takes the slot after the last one written.
    EXPECT_EQ(ring.Queue(nullptr, "/c", "new", true), "FTP Query new");
    EXPECT_EQ(ring.WriteIndex(), 1);
    EXPECT_EQ(ring.At(1).relPath, "new");
    EXPECT_EQ(ring.ActiveCount(), 200);

    // ... but never the one in transfer.
    ASSERT_TRUE(ring.Begin(2));
    EXPECT_EQ(ring.Queue(nullptr, "/c", "newer", true), "FTP Query newer");
    // Slot 2 is next in turn but busy, so it is passed over and the waiting job "2" in slot 3 is
    // replaced.
    EXPECT_EQ(ring.WriteIndex(), 3);
    EXPECT_EQ(ring.At(2).relPath, "1");
    EXPECT_TRUE(ring.At(2).busy);
}

TEST(FtpRing, FreeSlotIsPreferredToAWaitingJob)
{
    FtpRing ring;
    for (int i = 0; i < 5; ++i)
        ring.Queue(nullptr, "/c", QString::number(i), true);   // slots 1..5
    ring.Begin(3);
    ring.Finish(3, true);                                      // slot 3 free again
    for (int i = 5; i <= FtpRing::kSlots; ++i)
        ring.Queue(nullptr, "/c", QString::number(i), true);   // slots 6..199, 0, then 3
    // After slot 0 the search passes the waiting jobs in slots 1 and 2 and takes the free slot 3,
    // so job 200 pushes none out.
    EXPECT_EQ(ring.WriteIndex(), 3);
    EXPECT_EQ(ring.At(3).relPath, "200");
    EXPECT_EQ(ring.ActiveCount(), 200);
    for (int s = 0; s < FtpRing::kSlots; ++s)
        EXPECT_TRUE(ring.At(s).active) << s;
}
