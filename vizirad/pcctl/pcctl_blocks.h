#pragma once
// Blocks of the PC-hosted climate controller that hold its state and drive
// the calculation: the state block (every value of the greenhouse as one
// table), the setpoint programs and the three strategy blocks over the
// shared strategy record.
#include "vizirad/core/block.h"
#include "vizirad/pcctl/pcctl_setpoints.h"
#include "vizirad/pcctl/pcctl_strategy_file.h"

#include <QWidget>

#include <array>
#include <vector>

namespace vz {
class ChartModel;
class TCalcStgFrame;
}

namespace vz::pcctl {

// Fields of the PC-hosted view that its blocks use; the view class derives
// from it.
struct PcControllerFields {
    virtual ~PcControllerFields() = default;
    std::array<int32_t, 7> SetpointParams{}; // entries 1..6 used
    int32_t SetpointCount = 0;
    // Rows of the calculation frame's task grid: the setpoint names.
    std::vector<QString> SetpointNames;
};

// The fields of a block's view; nullptr when the view has none.
PcControllerFields* PcFields(const TBlock& block);

// ---- State ----

class THot857 : public TBlock {
public:
    explicit THot857(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // The view's node with one group node per tree group and the rows under them.
    void AddToTree(QStandardItemModel& tree) override;
    // Stores a 16-bit value at the parameter's offset (raw sensor codes).
    void SetWord(int32_t param, int16_t value);
};

// Text of an output state value: "Undef", or "No send ", "PWM " and "On"/"Off".
QString OutputStateText(int value);

// ---- Setpoint programs ----

class TTimer857 : public TBlock {
public:
    explicit TTimer857(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Draws the programs into `chart`: bars for the program rows, the
    // values of parameters 5..8 as a line into series chart.Tag().
    void DrawPrograms(ChartModel& chart, int32_t param);
    // Draws into the table editor's chart when it passes one; returns 1.
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;
    // Writes the blended program values into the linked state setpoints.
    void CalcSetpoints(TDateTime time);
    // State parameter linked to a program parameter; 0 none.
    int LinkedStateParam(int programParam) const;

private:
    std::array<int, 10> links_{};
};

// ---- Strategy ----

// Rows copied from the state block: name, state parameter.
class TStgBlockBase : public TBlock {
public:
    using TBlock::TBlock;
    void PostRead() override;
    // State parameter of row k (1-based); 0 outside.
    int SourceParam(int row) const;
    std::vector<StrategyLayout::Row> Rows() const;

protected:
    void BuildRows(uint32_t mask, int maxRows);
    std::vector<int> sources_;
};

class TKoefStgBlock857 : public TStgBlockBase {
public:
    using TStgBlockBase::TStgBlockBase;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;
};

class THotStgBlock857 : public TStgBlockBase {
public:
    using TStgBlockBase::TStgBlockBase;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;
};

class TCalcStgBlock857 : public TStgBlockBase {
public:
    using TStgBlockBase::TStgBlockBase;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Writes every correction into its state parameter.
    void Calculate();
    double CellFactor(int cellOffset) const;
    // Fills and shows the calculation frame; returns 5022.
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;
};

// Fills the strategy calculation frame: the setpoints with their correction,
// held and measured values, the strategy name and the climate chart's points.
void FillCalculationFrame(TCalcStgFrame& frame, TBlock& calcBlock);
// The one calculation frame, in the table editor's calculation frame when
// that exists.
TCalcStgFrame* CalculationFrame();

// Number of coefficient rows (set by TKoefStgBlock857).
int KoefRowCount();

// The layout that the strategy file uses for the view's strategy blocks.
StrategyLayout LayoutOf(const TKoefStgBlock857& koef, const THotStgBlock857& hot);

} // namespace vz::pcctl
