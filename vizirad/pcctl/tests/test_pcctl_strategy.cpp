/*
 * Pins the byte layout of the strategy record and the arithmetic that turns its cells and rules
 * into factors and corrections. A cell names its rules in one packed decimal number, and
 * CellFactor multiplies the cell's value by what those rules yield for their parameters. Parameter
 * values come in through a callback and CalculateCorrections hands its results out through
 * another, so the tests need no view or block.
 */
#include "vizirad/pcctl/pcctl_strategy.h"

#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <map>

namespace vz::pcctl {
namespace {

TEST(PcctlStrategyRecord, LayoutOffsets)
{
    EXPECT_EQ(StrategyRecord::CellOffset(1, 1), 0);
    // The first argument steps by 480 bytes and the second by 24, so cell (11, 20) starts at 5256.
    EXPECT_EQ(StrategyRecord::CellOffset(11, 20), 4800 + 19 * 24);
    EXPECT_LE(StrategyRecord::CellOffset(11, 20) + kCellSize, 5280);
    EXPECT_EQ(StrategyRecord::HotCellOffset(10) + kCellSize, kHotCountOffset);
    EXPECT_EQ(kRulesOffset + kRuleCount * kRuleSize, kPriorityTOffset);
    EXPECT_EQ(kNameOffset + 1 + kNameMax + 5, kStrategySize);

    StrategyRecord r;
    r.SetRule(40, {7, -10, 120, 300, 80});
    EXPECT_EQ(r.bytes[size_t(kRulesOffset + 39 * 10)], 7);
    EXPECT_EQ(r.Rule(40).XA, -10);
    EXPECT_EQ(r.Rule(40).YB, 80);
    EXPECT_EQ(r.Rule(41).Num, 0);
    // The packed rule number sits at byte 8 of the cell, low byte first: 1203 is stored as 179,
    // then 4.
    r.SetRules(0, 1203);
    EXPECT_EQ(r.bytes[8], 1203 & 0xFF);
    EXPECT_EQ(r.bytes[9], 1203 >> 8);
    // The name is a length byte followed by one byte per character. 70 characters are cut to
    // kNameMax, so a long name cannot run into the bytes after it.
    r.SetName(QString(70, QChar(u'Я')));
    EXPECT_EQ(r.bytes[kNameOffset], kNameMax);
    EXPECT_EQ(r.Name(), QString(kNameMax, QChar(u'Я')));
    EXPECT_EQ(r.bytes[size_t(kNameOffset + 1 + kNameMax)], 0); // reserved untouched
}

TEST(PcctlStrategyRecord, RuleLists)
{
    // Pairs of decimal digits are read from the low end: 1203 gives 3, then 12.
    EXPECT_EQ(RuleList(1203), (std::vector<int>{3, 12}));
    EXPECT_EQ(RuleList(203), (std::vector<int>{3, 2}));
    EXPECT_EQ(RuleList(0), std::vector<int>{});
    EXPECT_EQ(RuleList(100), std::vector<int>{}); // a zero pair ends the list
    // Only the low 32 bits are read.
    EXPECT_EQ(RuleList((int64_t(1) << 32) + 5), std::vector<int>{5});
    EXPECT_EQ(RulesFromList({3, 12}), 1203);
    EXPECT_EQ(RulesFromList({}), 0);

    // A list fits when it reads back whole from the 32 bits.
    struct Fit {
        std::vector<int> list;
        bool fits;
    };
    const Fit fits[] = {
        {{}, true},
        {{40, 39, 38, 37}, true},
        {{1, 2, 3, 4, 21}, true},  // 2 104 030 201
        {{1, 2, 3, 4, 22}, false}, // past 2^31 - 1
        {{1, 2, 3, 4, 40}, false},
        {{1, 2, 3, 4, 5, 6}, false},
    };
    for (const Fit& f : fits)
        EXPECT_EQ(RuleListFits(f.list), f.fits) << ::testing::PrintToString(f.list);
}

class PcctlCellFactor : public ::testing::Test {
protected:
    StrategyRecord data;
    std::map<int, double> state;
    StateValueFn value = [this](int p) { return state.count(p) ? state.at(p) : 0.0; };
};

TEST_F(PcctlCellFactor, Curve)
{
    // Val and Y are in hundredths, X in tenths. For 15.4 the factor rounds to 15, x is 150, y is
    // 75, and 2.00 * 0.75 gives 1.5.
    data.SetVal(0, 200);
    data.SetRules(0, 1);
    data.SetRule(1, {4, 100, 100, 200, 50});
    struct Case {
        double factor;
        double expected;
    } cases[] = {
        {15.4, 1.5},  // x = 150 → y = 75
        {21.7, 1.0},  // whole-unit resolution: 220 ≥ XB
        {5, 2.0},     // below XA: YA
        {10, 2.0},    // at XA: YA
        {20, 1.0},    // at XB: YB
        {30, 1.0},
        {12.5, 1.8},  // 12 → 120 → y = 90 (halves to even)
    };
    for (const Case& c : cases) {
        state[4] = c.factor;
        EXPECT_DOUBLE_EQ(CellFactor(data, 0, value), c.expected) << c.factor;
    }
}

TEST_F(PcctlCellFactor, ReversedBreakPoints)
{
    data.SetVal(0, 100);
    data.SetRules(0, 2);
    data.SetRule(2, {4, 200, 150, 100, 50});
    // 20 becomes x = 200, which is both at XA and past XB. The XA test wins and gives YA; one unit
    // more gives YB.
    state[4] = 20;
    EXPECT_DOUBLE_EQ(CellFactor(data, 0, value), 1.5);
    state[4] = 21;
    EXPECT_DOUBLE_EQ(CellFactor(data, 0, value), 0.5);
    state[4] = 5;
    EXPECT_DOUBLE_EQ(CellFactor(data, 0, value), 1.5);
}

TEST_F(PcctlCellFactor, SeveralRulesMultiply)
{
    data.SetVal(0, 100);
    // Rules 3 and 2 apply. Neither parameter is in the state map, so both read 0, which is at XA,
    // and the result is 1.00 * 0.50 * 3.00.
    data.SetRules(0, 203);
    data.SetRule(3, {4, 0, 50, 10, 50});
    data.SetRule(2, {7, 0, 300, 10, 300});
    EXPECT_DOUBLE_EQ(CellFactor(data, 0, value), 1.5);
}

TEST_F(PcctlCellFactor, RuleNumbersBeyondTheTableAreIgnored)
{
    data.SetVal(0, 100);
    data.SetRules(0, 4199); // rules 99 and 41
    EXPECT_DOUBLE_EQ(CellFactor(data, 0, value), 1.0);
}

TEST_F(PcctlCellFactor, CorrectionsGoToTheirSources)
{
    const int c1 = StrategyRecord::HotCellOffset(1);
    const int c3 = StrategyRecord::HotCellOffset(3);
    data.SetVal(c1, 150);
    data.SetSource(c1, 28);
    data.SetVal(c3, 500);
    data.SetSource(c3, 0); // no source: skipped
    data.SetVal(StrategyRecord::HotCellOffset(10), -25);
    data.SetSource(StrategyRecord::HotCellOffset(10), 49);
    std::vector<std::pair<int, QString>> written;
    // Results come in the order of the correction cells, as parameter number and text; 150 is
    // handed over as 1.5.
    CalculateCorrections(data, value, [&](int p, const QString& t) { written.emplace_back(p, t); });
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].first, 28);
    EXPECT_DOUBLE_EQ(StrToFloat(written[0].second), 1.5);
    EXPECT_EQ(written[1].first, 49);
    EXPECT_DOUBLE_EQ(StrToFloat(written[1].second), -0.25);
}

} // namespace
} // namespace vz::pcctl
