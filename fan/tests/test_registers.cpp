// The register map of the fans and its scaling.
#include "fan/fan_registers.h"
#include "fan/fan_table.h"
#include "platform/text/cp1251.h"

#include <gtest/gtest.h>

#include <QString>

#include <set>

using namespace vz::fan;

namespace {

TEST(FanRegisterTable, Invariants)
{
    // Nine entries with different columns, all within 4 to 12, mean that each of those columns is
    // filled exactly once.
    ASSERT_EQ(kFanRegisters.size(), 9u);
    std::set<int> columns;
    std::set<uint16_t> registers;
    for (size_t i = 0; i < kFanRegisters.size(); ++i) {
        const FanRegister& r = kFanRegisters[i];
        const QString name = QString::fromUtf16(r.Name);
        EXPECT_FALSE(name.isEmpty()) << i;
        // The limits count bytes in code page 1251, so the text is converted before it is
        // measured.
        EXPECT_LE(vz::ToCp1251(name).size(), kNameMax) << i;
        EXPECT_LE(vz::ToCp1251(QString::fromUtf16(r.Unit)).size(), kUnitMax) << i;
        EXPECT_NE(r.Divisor, 0) << i;
        EXPECT_TRUE(r.ReadFunction == 3 || r.ReadFunction == 4) << i;
        EXPECT_TRUE(r.WriteFunction == 0 || r.WriteFunction == 6) << i;
        EXPECT_GE(r.Column, 4) << i;
        EXPECT_LE(r.Column, 12) << i;
        // insert() returns false in .second when the value is already in the set.
        EXPECT_TRUE(columns.insert(r.Column).second) << "column twice: " << r.Column;
        EXPECT_TRUE(registers.insert(r.Register).second) << i;
        // Only the task is not read; it is the only one shown in column 4.
        EXPECT_EQ(r.Polled == 1, i != size_t(kKeepPwmIndex)) << i;
    }
    // Code that picks entries by index relies on the order of the table; these lines fix which
    // register sits at each index.
    EXPECT_EQ(kFanRegisters[kKeepPwmIndex].Register, kRegKeepPwm);
    EXPECT_EQ(kFanRegisters[kPwmLevelIndex].Register, 0xD019);
    EXPECT_EQ(kFanRegisters[2].Register, kRegAddress);
    EXPECT_EQ(kFanHeadings.size(), size_t(kFanColumns));
}

// Fractions are cut off, not rounded: 26214 * 100 / 65536 is 39.999 and shows as 39. For the task,
// 65535 * 65536 = 4294901760 does not fit in int32_t, although the result after dividing by 100
// does.
TEST(FanRegisterTable, Scaling)
{
    struct Case {
        int index;
        uint16_t raw;
        int32_t shown;
    };
    const Case cases[] = {
        {kPwmLevelIndex, 32768, 50}, {kPwmLevelIndex, 65535, 99}, {kPwmLevelIndex, 0, 0},
        {kPwmLevelIndex, 26214, 39},  // 40 % sent reads back as 39
        {3, 64000, 1023},             {3, 65535, 1047}, {3, 62, 0},
        {2, 17, 17},                  {6, 40, 40},
        {kKeepPwmIndex, 100, 65536},  // not read, but must not overflow
        {kKeepPwmIndex, 65535, 42949017},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleRegister(kFanRegisters[size_t(c.index)], c.raw), c.shown) << c.index << " " << c.raw;
}

// Percentages outside 0 to 100 are held to the ends. Full power is 65535, because 65536 would wrap
// to 0 in a 16-bit register, and the largest int checks that the limit also holds where a plain
// multiplication would overflow.
TEST(FanRegisterTable, PwmTaskRaw)
{
    EXPECT_EQ(PwmTaskRaw(100), 65535);
    EXPECT_EQ(PwmTaskRaw(50), 32768);
    EXPECT_EQ(PwmTaskRaw(40), 26214);
    EXPECT_EQ(PwmTaskRaw(1), 655);
    EXPECT_EQ(PwmTaskRaw(0), 0);
    EXPECT_EQ(PwmTaskRaw(250), 65535);
    EXPECT_EQ(PwmTaskRaw(-7), 0);
    EXPECT_EQ(PwmTaskRaw(2147483647), 65535);
}

}  // namespace
