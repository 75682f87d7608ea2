/*
 * Gives typed access to a flat byte record and turns its correction cells into values for state
 * parameters. CalculateCorrections walks the cells; for each one with a source, CellFactor decodes
 * the rule list, evaluates the rules against the state and scales the base value. State is read
 * and written through the caller's two callbacks alone.
 */
#include "vizirad/pcctl/pcctl_strategy.h"

#include "platform/text/cp1251.h"
#include "platform/text/format.h"

namespace vz::pcctl {

// Assembles from the highest byte down, so the byte at pos ends up lowest. The range is not
// checked here: callers keep pos + size within the record.
uint64_t StrategyRecord::Get(int pos, int size) const
{
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | bytes[size_t(pos + i)];
    return v;
}

void StrategyRecord::Put(int pos, int size, uint64_t v)
{
    for (int i = 0; i < size; ++i, v >>= 8)
        bytes[size_t(pos + i)] = uint8_t(v);
}

StrategyRule StrategyRecord::Rule(int n) const
{
    StrategyRule r;
    if (n < 1 || n > kRuleCount)
        return r;
    // Rule 1 lies at 7444 and rule 40 at 7834 to 7843, right before the priorities.
    const int p = kRulesOffset + kRuleSize * (n - 1);
    r.Num = int16_t(Get(p, 2));
    r.XA = int16_t(Get(p + 2, 2));
    r.YA = int16_t(Get(p + 4, 2));
    r.XB = int16_t(Get(p + 6, 2));
    r.YB = int16_t(Get(p + 8, 2));
    return r;
}

void StrategyRecord::SetRule(int n, const StrategyRule& r)
{
    if (n < 1 || n > kRuleCount)
        return;
    const int p = kRulesOffset + kRuleSize * (n - 1);
    Put(p, 2, uint16_t(r.Num));
    Put(p + 2, 2, uint16_t(r.XA));
    Put(p + 4, 2, uint16_t(r.YA));
    Put(p + 6, 2, uint16_t(r.XB));
    Put(p + 8, 2, uint16_t(r.YB));
}

QString StrategyRecord::Name() const
{
    // The first byte is the length, capped so that a larger value does not read past the 60
    // characters.
    const int len = bytes[kNameOffset] > kNameMax ? kNameMax : bytes[kNameOffset];
    return FromCp1251(QByteArrayView(bytes.data() + kNameOffset + 1, len));
}

void StrategyRecord::SetName(const QString& name)
{
    const QByteArray b = ToCp1251(name).left(kNameMax);
    bytes[kNameOffset] = uint8_t(b.size());
    for (int i = 0; i < kNameMax; ++i)
        bytes[size_t(kNameOffset + 1 + i)] = i < b.size() ? uint8_t(b[i]) : 0;
}

StrategyRecord& StrategyData()
{
    // Starts all zero, so no correction cell has a source and CalculateCorrections writes nothing
    // until the record is filled.
    static StrategyRecord data;
    return data;
}

std::vector<int> RuleList(int64_t rules)
{
    std::vector<int> out;
    int32_t list = int32_t(uint32_t(uint64_t(rules)));
    // 30712 gives 12, 7, 3. A zero pair ends the list, and so does a negative value, which is what
    // a set bit 31 produces.
    while (list % 100 > 0) {
        out.push_back(list % 100);
        list /= 100;
    }
    return out;
}

int64_t RulesFromList(const std::vector<int>& list)
{
    int64_t rules = 0;
    int64_t weight = 1;
    for (int n : list) {
        rules += int64_t(n) * weight;
        weight *= 100;
    }
    return rules;
}

bool RuleListFits(const std::vector<int>& list)
{
    // Six groups of two digits are past 32 bits already (and more could
    // pass 64).
    if (list.size() > 5)
        return false;
    // The round trip also refuses a 0, which would end the list early, and a number above 99,
    // which would spill into the next pair.
    return RuleList(RulesFromList(list)) == list;
}

double CellFactor(const StrategyRecord& data, int cellOffset, const StateValueFn& stateValue)
{
    double f = 1.0;
    for (int n : RuleList(data.Rules(cellOffset))) {
        if (n > kRuleCount)
            continue;
        const StrategyRule r = data.Rule(n);
        const int32_t x = int32_t(RoundHalfEven(stateValue(r.Num))) * 10;
        if (x <= r.XA) {
            f = f * r.YA / 100;
        } else if (x >= r.XB) {
            f = f * r.YB / 100;
        } else {
            // Reached only with XA < x < XB, so the divisor is above zero. A state of 24.6 gives x
            // = 250; between (200, 100) and (300, 50) that is 50 * -50 / 100 + 100 = 75, a
            // multiplier of 0.75. Integer division drops any fraction of y.
            const int32_t y = (x - r.XA) * (r.YB - r.YA) / (r.XB - r.XA) + r.YA;
            f = f * y / 100;
        }
    }
    return data.Val(cellOffset) * f / 100;
}

void CalculateCorrections(const StrategyRecord& data, const StateValueFn& stateValue,
                          const std::function<void(int param, const QString& text)>& write)
{
    for (int i = 1; i <= kHotCells; ++i) {
        const int cell = StrategyRecord::HotCellOffset(i);
        const int source = data.Source(cell);
        if (source == 0)
            continue;
        write(source, FloatToStr(CellFactor(data, cell, stateValue)));
    }
}

} // namespace vz::pcctl
