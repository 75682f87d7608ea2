// The registry of blocks served by the RS485 input/output line threads.
#include "vizirad/core/port_registry.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace vz {
namespace {

// Registry entries are only compared here, never used: any addresses do.
std::array<int, 40> fakes{};
TBlock* Fake(int i) { return reinterpret_cast<TBlock*>(&fakes[size_t(i)]); }

class PortRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ClearPortRegistry(); }
    void TearDown() override { ClearPortRegistry(); }
};

TEST_F(PortRegistryTest, UnregisterEmptiesEveryEntryOfTheBlock)
{
    ASSERT_TRUE(RegisterPortBlock(Fake(0)));
    ASSERT_TRUE(RegisterPortBlock(Fake(1)));
    ASSERT_TRUE(RegisterPortBlock(Fake(0)));
    ASSERT_TRUE(RegisterPortBlock(Fake(2)));
    UnregisterPortBlock(Fake(0));
    // Entries between stay where they are, empty.
    EXPECT_EQ(PortBlockCount(), 4);
    EXPECT_EQ(PortBlock(0), nullptr);
    EXPECT_EQ(PortBlock(1), Fake(1));
    EXPECT_EQ(PortBlock(2), nullptr);
    EXPECT_EQ(PortBlock(3), Fake(2));
    // Empty entries at the end leave the count.
    UnregisterPortBlock(Fake(2));
    EXPECT_EQ(PortBlockCount(), 2);
    UnregisterPortBlock(Fake(1));
    EXPECT_EQ(PortBlockCount(), 0);
}

TEST_F(PortRegistryTest, UnknownBlockChangesNothing)
{
    ASSERT_TRUE(RegisterPortBlock(Fake(1)));
    UnregisterPortBlock(Fake(2));
    UnregisterPortBlock(nullptr);
    EXPECT_EQ(PortBlockCount(), 1);
    EXPECT_EQ(PortBlock(0), Fake(1));
}

TEST_F(PortRegistryTest, FreedEntriesAreTakenAgainAndOnly31BlocksAtOnce)
{
    // Views that open and close again and again never run the registry out.
    for (int i = 0; i < 3 * kMaxPortBlocks; ++i) {
        ASSERT_TRUE(RegisterPortBlock(Fake(i % 40))) << i;
        UnregisterPortBlock(Fake(i % 40));
    }
    EXPECT_EQ(PortBlockCount(), 0);
    // A freed entry in the middle is taken before a new one.
    for (int i = 0; i < kMaxPortBlocks; ++i)
        ASSERT_TRUE(RegisterPortBlock(Fake(i)));
    EXPECT_FALSE(RegisterPortBlock(Fake(35)));
    UnregisterPortBlock(Fake(4));
    ASSERT_TRUE(RegisterPortBlock(Fake(35)));
    EXPECT_EQ(PortBlock(4), Fake(35));
    EXPECT_EQ(PortBlockCount(), kMaxPortBlocks);
    EXPECT_FALSE(RegisterPortBlock(Fake(36)));
}

TEST_F(PortRegistryTest, IndexesOutsideTheCountAreEmpty)
{
    ASSERT_TRUE(RegisterPortBlock(Fake(3)));
    EXPECT_EQ(PortBlock(-1), nullptr);
    EXPECT_EQ(PortBlock(1), nullptr);
    EXPECT_EQ(PortBlock(kMaxPortBlocks), nullptr);
}

TEST_F(PortRegistryTest, LineThreadsReadWhileTheMainThreadChangesIt)
{
    // Readers walk the registry as the line threads do while entries come
    // and go; a reader sees only registered blocks or empty entries.
    std::atomic<bool> stop{false};
    std::atomic<int> strange{0};
    auto reader = [&] {
        while (!stop) {
            const int count = PortBlockCount();
            for (int i = 0; i < count; ++i) {
                // Entry i holds Fake(i) or, once taken again, Fake(i + 20).
                TBlock* b = PortBlock(i);
                if (b && b != Fake(i) && b != Fake(i + 20))
                    ++strange;
            }
        }
    };
    std::thread r1(reader);
    std::thread r2(reader);
    for (int i = 0; i < 20; ++i)
        RegisterPortBlock(Fake(i));
    for (int i = 1; i < 20; i += 2) {
        UnregisterPortBlock(Fake(i));
        RegisterPortBlock(Fake(i + 20));
    }
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(strange, 0);
    EXPECT_EQ(PortBlockCount(), 20);
}

TEST(PortStatusWindowTest, ShownOnlyWhileItExists)
{
    EXPECT_EQ(PortStatusWindow(), nullptr);
    ShowPortStatus(); // nothing to show

    auto* window = new QWidget;
    SetPortStatusWindow(window);
    EXPECT_FALSE(window->isVisible());
    ShowPortStatus();
    EXPECT_TRUE(window->isVisible());
    delete window;
    EXPECT_EQ(PortStatusWindow(), nullptr);
    ShowPortStatus();
}

} // namespace
} // namespace vz
