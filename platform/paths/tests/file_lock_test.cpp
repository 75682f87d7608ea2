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

// A process of the test's own that holds the lock on the file at name
// until it is killed; -1 where it could not.
pid_t HolderInAnotherProcess(const QByteArray& name)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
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
    const bool held = child > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (child > 0 && !held) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return held ? child : -1;
}

// A holder in another process that is killed leaves its file but no lock.
TEST(FileLock, AHolderKilledHoldsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lock"));
    const pid_t child = HolderInAnotherProcess(QFile::encodeName(path));
    ASSERT_GT(child, 0);
    FileLock lock(path);
    EXPECT_FALSE(lock.TryLock(0)) << "taken while another process holds it";
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(lock.TryLock(0)) << "a killed holder's lock stayed";
}

// Which process holds the lock, as a look from any process tells it:
// nobody, this process, another one, and nobody once that one is killed.
// The look takes nothing: a taker meanwhile finds it free.
TEST(FileLock, TellsWhichProcessHoldsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lock"));
    EXPECT_EQ(FileLock::Holder(path), 0) << "no file";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(FileLock::Holder(path), 0) << "a file nobody holds";
    {
        FileLock mine(path);
        ASSERT_TRUE(mine.TryLock(0));
        EXPECT_EQ(FileLock::Holder(path), qint64(::getpid()));
    }
    EXPECT_EQ(FileLock::Holder(path), 0) << "let go";

    const pid_t child = HolderInAnotherProcess(QFile::encodeName(path));
    ASSERT_GT(child, 0);
    // Another file of the same folder, held too, is another lock.
    const QString beside = dir.filePath(QStringLiteral("beside"));
    FileLock besideLock(beside);
    ASSERT_TRUE(besideLock.TryLock(0));
    EXPECT_EQ(FileLock::Holder(path), qint64(child));
    EXPECT_EQ(FileLock::Holder(beside), qint64(::getpid()));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(FileLock::Holder(path), 0) << "a killed holder";

    for (int look = 0; look < 100; ++look)
        ASSERT_EQ(FileLock::Holder(path), 0);
    FileLock taker(path);
    EXPECT_TRUE(taker.TryLock(0)) << "the looks took it";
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
