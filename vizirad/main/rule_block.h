#pragma once
// The rule block of a view: 20 operator-written alarm rules kept on the PC.
// Each rule is a 2000-byte record of the block image (stored in the block's
// one-record archive): whether it is checked, a condition in the rule
// language, a message, a delay, a chart bar and up to three addresses.
//
// After every good state poll Check evaluates the rules: a rule that holds
// is journalled (and spoken) at every poll; after DelayMinutes + 1 polls in
// a row it fires, and when it stops holding it reports its end. Reports go
// to the view's state log and, for live views, to the web client's queue
// or to the mail program as command files.
#include "platform/chart/chart_model.h"
#include "vizirad/core/block.h"
#include "vizirad/main/formula.h"

#include <array>

namespace vz {

class TFPicCtr;

// Rules of one block and bytes of one rule record.
inline constexpr int kAuditRules = kFormulaRuleCount;
inline constexpr int kAuditRuleSize = 2000;

// Byte offsets and rooms of a rule record.
struct TAuditRuleLayout {
    static constexpr int Enabled = 0;
    static constexpr int State = 2;
    static constexpr int DelayMinutes = 3;
    static constexpr int ChartPos = 10;     // 16-bit, in the view's byte order for 16-bit cells
    static constexpr int ChartColor = 12;   // 32-bit, low byte first
    static constexpr int MessageName = 20;
    static constexpr int MessageRoom = 180;
    static constexpr int EMail = 200;
    static constexpr int EMailRoom = 60;
    static constexpr int SmsNumber = 260;
    static constexpr int SmsRoom = 20;
    static constexpr int ServerAddress = 280;
    static constexpr int ServerRoom = 40;
    static constexpr int ServerPort = 320;
    static constexpr int PortRoom = 80;
    static constexpr int Condition = 400;
    static constexpr int ConditionRoom = 1600;
};

// Rows of the rule block, in table order.
enum : int {
    kAuditEnabled = 1,
    kAuditMessage = 2,
    kAuditCondition = 3,
    kAuditChartPos = 4,
    kAuditChartColor = 5,
    kAuditDelay = 6,
    kAuditEMail = 7,
    kAuditSms = 8,
    kAuditServer = 9,
    kAuditServerPort = 10,
    kAuditStateRow = 11,
    kAuditParamCount = 11,
};

// The seed of the rule block's parameter table (11 rows) and its column.
std::span<const ParamSeed> AuditParamSeed();
std::span<const ColSeed> AuditColumnSeed();

// One rule's fields, read from the image.
struct TAuditRule {
    uint8_t Enabled = 0;
    uint8_t State = 0;
    uint8_t DelayMinutes = 0;
    int16_t ChartPos = 0;
    int32_t ChartColor = 0;
    QString MessageName;
    QString EMail;
    QString SmsNumber;
    QString ServerAddress;
    QString ServerPort;
    QString Condition;
};

class TAudit : public TBlock {
public:
    explicit TAudit(TFController& owner);

    void Init() override;
    // Writing stores the table in its archive. The table lives on the PC,
    // so what the block holds is its data even when no archive was read
    // yet (a new view without a prepared table): the block counts as valid.
    bool WriteToController(TBlockCallback callback) override;
    // As the base, except: the condition is never changed here (the rule
    // editor stores it; its own text parses unchanged, any other is refused); a rule that is not checked reads as empty text and
    // 0 in rows 2..11; the colour row proposes the rule's colour for its
    // cell; texts are cut to the room of their field.
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    // Polls in a row for which rule n (1..20) held; only while the program runs.
    std::array<int32_t, kAuditRules + 1> RepeatCount{};

    // Rule n (1..20) as it stands in the image; empty fields outside.
    TAuditRule Rule(int n) const;
    // Writes the State byte of rule n.
    void SetState(int n, uint8_t state);

    // The evaluation after a state poll.
    void Check(TFPicCtr& view);
    // True when rule n is checked and holds now; then the expanded message,
    // the colour and the bar position.
    bool RuleActive(TFPicCtr& view, int n, QString& text, int32_t& color, int32_t& pos);
    // Adds or stretches the rule bars of the view's current state record
    // on the Gantt series: rule `index` (1..20), or all rules otherwise.
    void PlotStates(TFPicCtr& view, int index, ChartSeries& series);
};

// The view's rule block, or nullptr.
TAudit* AuditOf(TFPicCtr& view);

// The State byte of rule n of the view's rule block; 0 without one.
int RuleResult(TFPicCtr& view, int n);
// Evaluates rule n when it is checked, stores and returns 0, 1 or 2; a rule
// that is not checked answers 0 and keeps its State.
int EvaluateRule(TFPicCtr& view, int n);

// Resets the bar bookkeeping of rule n, or of every rule for n = 0.
void ClearGanttSlots(int n);

// The view as the rule language sees it: VAL reads its state block, RULE
// the State bytes of its rule block.
class ViewFormulaSource : public TFormulaView {
public:
    explicit ViewFormulaSource(TFPicCtr& view) : view_(view) {}
    int TagParam(int tag) const override;
    std::optional<double> StateCellValue(int column, int param) override;
    std::optional<int> RuleResult(int n) override;

private:
    TFPicCtr& view_;
};

// What the view host calls after a good state poll: Check of the view's
// rule block, when it has one.
void CheckRules(TFPicCtr& view);

} // namespace vz
