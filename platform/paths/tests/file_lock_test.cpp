// The lock between processes beside a file: one holder at a time, however
// often it is taken and let go, none left by a holder that died, and its
// file gone once it is let go.
#include "platform/paths/file_lock.h"
#include "testsupport/test_util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vz::FileLock;

TEST(FileLock, OneHolderAtATimeAndItsFileGoneWhenLetGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Vizirad.ini.lock"));
    FileLock first(path);
    FileLock second(path);
    ASSERT_TRUE(first.TryLock(0));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(second.TryLock(0));
    EXPECT_FALSE(second.TryLock(50)) << "taken while held";
    first.Unlock();
    EXPECT_FALSE(QFile::exists(path)) << "left behind by its holder";
    EXPECT_TRUE(second.TryLock(0));
    EXPECT_FALSE(first.TryLock(0));
    second.Unlock();
    EXPECT_TRUE(first.TryLock(0));
}

// A holder in another process that is killed leaves its file but no lock.
TEST(FileLock, AHolderKilledHoldsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lock"));
    const QByteArray name = QFile::encodeName(path);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls safe after a fork of a threaded process.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT, 0666);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    FileLock lock(path);
    EXPECT_FALSE(lock.TryLock(0)) << "taken while another process holds it";
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(lock.TryLock(0)) << "a killed holder's lock stayed";
}

// Holders that take and let go in a row, each waiting for the others: never
// two at once, also when a holder removes the file another waits on.
TEST(FileLock, HoldersTakingAndLettingGoInARowNeverHoldTogether)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lock"));
    std::atomic<int> inside{0};
    std::atomic<int> together{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> holders;
    for (int t = 0; t < 8; ++t)
        holders.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                FileLock lock(path);
                if (!lock.TryLock(vz::testsupport::CaseShareMs(2))) {
                    ++refused;
                    continue;
                }
                if (++inside > 1)
                    ++together;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                --inside;
            }
        });
    for (std::thread& h : holders)
        h.join();
    EXPECT_EQ(together.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(FileLock, AFolderThatCannotBeWrittenGivesNoLock)
{
    FileLock lock(QStringLiteral("/nonexistent-folder-of-the-test/lock"));
    EXPECT_FALSE(lock.TryLock(0));
    EXPECT_FALSE(lock.Locked());
}

} // namespace
