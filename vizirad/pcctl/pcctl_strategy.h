#pragma once
// The strategy record of the PC-hosted climate controller (one per run,
// shared by every PC-hosted view) and the correction calculation. A
// strategy cell holds a base value and a list of rules; a rule maps the
// value of one state parameter to a multiplier by a two-point
// piecewise-linear curve.
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vz::pcctl {

inline constexpr int kStrategySize = 7912;
inline constexpr int kStrategyCols = 11;
inline constexpr int kStrategyRows = 20;
inline constexpr int kCellSize = 24;
inline constexpr int kColumnStride = kStrategyRows * kCellSize; // 480
inline constexpr int kHotCellsOffset = 7200;
inline constexpr int kHotCells = 10;
inline constexpr int kHotCountOffset = 7440;
inline constexpr int kRulesOffset = 7444;
inline constexpr int kRuleCount = 40;
inline constexpr int kRuleSize = 10;
inline constexpr int kPriorityTOffset = 7844;
inline constexpr int kPriorityRHOffset = 7845;
inline constexpr int kNameOffset = 7846;
inline constexpr int kNameMax = 60;

// Offsets inside a cell.
enum : int { kCellVal = 0, kCellRules = 8, kCellSource = 16 };

struct StrategyRule {
    int16_t Num = 0; // state parameter of the factor; 0 = free slot
    int16_t XA = 0;  // factor × 10
    int16_t YA = 0;  // multiplier × 100
    int16_t XB = 0;
    int16_t YB = 0;
};

// The 7912-byte record, little-endian, with typed access. Cell offsets are
// byte offsets of a 24-byte cell inside the record.
class StrategyRecord {
public:
    std::array<uint8_t, kStrategySize> bytes{};

    static int CellOffset(int col, int row) { return kColumnStride * (col - 1) + kCellSize * (row - 1); }
    static int HotCellOffset(int i) { return kHotCellsOffset + kCellSize * (i - 1); }

    int16_t Val(int cell) const { return int16_t(Get(cell + kCellVal, 2)); }
    void SetVal(int cell, int16_t v) { Put(cell + kCellVal, 2, uint16_t(v)); }
    int64_t Rules(int cell) const { return int64_t(Get(cell + kCellRules, 8)); }
    void SetRules(int cell, int64_t v) { Put(cell + kCellRules, 8, uint64_t(v)); }
    int16_t Source(int cell) const { return int16_t(Get(cell + kCellSource, 2)); }
    void SetSource(int cell, int16_t v) { Put(cell + kCellSource, 2, uint16_t(v)); }

    int32_t HotCount() const { return int32_t(Get(kHotCountOffset, 4)); }
    void SetHotCount(int32_t v) { Put(kHotCountOffset, 4, uint32_t(v)); }

    // Rule n (1..40); a free rule outside.
    StrategyRule Rule(int n) const;
    void SetRule(int n, const StrategyRule& rule);

    uint8_t PriorityT() const { return bytes[kPriorityTOffset]; }
    uint8_t PriorityRH() const { return bytes[kPriorityRHOffset]; }
    void SetPriorities(uint8_t t, uint8_t rh)
    {
        bytes[kPriorityTOffset] = t;
        bytes[kPriorityRHOffset] = rh;
    }

    // string[60] in code page 1251.
    QString Name() const;
    void SetName(const QString& name);

    void Clear() { bytes.fill(0); }

private:
    uint64_t Get(int pos, int size) const;
    void Put(int pos, int size, uint64_t v);
};

// The process-wide strategy record.
StrategyRecord& StrategyData();

// Rule numbers of a cell's list, lowest two digits first, read from the low
// 32 bits of Rules.
std::vector<int> RuleList(int64_t rules);
// Rules from a list: item j counts rule × 100^j.
int64_t RulesFromList(const std::vector<int>& list);
// Whether the list, stored by RulesFromList, reads back whole from the low
// 32 bits: a fifth rule with a number above 21 or a sixth rule does not.
bool RuleListFits(const std::vector<int>& list);

// Value of column 1 of a state parameter.
using StateValueFn = std::function<double(int param)>;

// Val × the product of the cell's rule multipliers / 100. The factor is
// taken at whole units (round, halves to even) × 10. Rule numbers outside
// 1..40 multiply by 1.
double CellFactor(const StrategyRecord& data, int cellOffset, const StateValueFn& stateValue);

// For each correction cell with a source parameter, in order: write
// CellFactor as text (FloatToStr) into column 1 of the source parameter.
void CalculateCorrections(const StrategyRecord& data, const StateValueFn& stateValue,
                          const std::function<void(int param, const QString& text)>& write);

} // namespace vz::pcctl
