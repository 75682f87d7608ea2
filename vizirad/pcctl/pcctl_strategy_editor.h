#pragma once
// The strategy editor: the base value of a strategy cell, the rules that
// apply to it (each a two-point curve edited by typing or by dragging its
// break points), the priorities, and loading and saving strategies by name.
// The block table editor hosts it in its strategy frame.
#include "vizirad/pcctl/pcctl_strategy.h"

#include <QWidget>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QListWidget;
class QPieSeries;
class QPushButton;
class QValueAxis;

namespace vz {
class TBlock;
}

namespace vz::pcctl {

// The curve of one rule in display units, with the axes around it.
struct RuleCurve {
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    double bottomMin = 0, bottomMax = 1, leftMin = 0, leftMax = 1;
    double XScale = 0, YScale = 0; // units per pixel

    static RuleCurve FromRule(const StrategyRule& r);
    void StoreInto(StrategyRule& r) const;
    // Fits the axes around the break points (X2 is kept at or after X1).
    void AdjustAxes();
    // The four points of the curve: axis minimum, X1, X2, axis maximum.
    std::array<QPointF, 4> Points(double factor = 1) const;

    // Dragging with the mouse (pixels; y grows downwards). `yValue` is the
    // multiplier under the mouse when a drag starts. Returns true when a
    // drag ended, so the rule is to be stored.
    bool MouseMove(bool leftButton, double x, double y, double yValue);
    int dragPoint = 0;
    double lastX = 0, lastY = 0;
};

class TStgFrame : public QWidget {
    Q_OBJECT
public:
    explicit TStgFrame(QWidget* parent = nullptr);

    // Shows cell `cellOffset` (of StrategyData) as cell (col, param) of the
    // coefficient or correction block.
    void ShowCell(TBlock* block, int col, int cellOffset, int param);

    void StgNameCBSelect();
    void SaveStgBClick();
    void RuleListLBClick();
    void X1EdChange();
    void ValEditExit();
    // Parses "T:RH"; a text without ":" or with a non-number changes nothing.
    void ApplyPriorityText(const QString& text);
    void PrioriChartClick();
    void FactorListCBClick();
    void RuleChartMouseMove(bool leftButton, double x, double y);

    const RuleCurve& Curve() const { return curve_; }
    int RuleNo() const { return ruleNo_; }

    QComboBox* StgNameCB = nullptr;
    QPushButton* SaveStgB = nullptr;
    QChartView* PrioriChart = nullptr;
    QComboBox* ValNameCB = nullptr;
    QLineEdit* ValEdit = nullptr;
    QListWidget* RuleListLB = nullptr;
    QComboBox* FactorListCB = nullptr;
    QPushButton* AddFactorB = nullptr;
    QLineEdit* X1Ed = nullptr;
    QLineEdit* Y1Ed = nullptr;
    QLineEdit* X2Ed = nullptr;
    QLineEdit* Y2Ed = nullptr;
    QChartView* RuleChart = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ListRules();
    void Draw();
    void ShowEdits();
    void StoreRule();
    void UpdatePie();
    TBlock* StateBlock() const;

    RuleCurve curve_;
    int col_ = 0;
    int param_ = 0;
    int cell_ = -1;
    int ruleNo_ = 0;
    QPieSeries* pie_ = nullptr;
    QLineSeries* red_ = nullptr;
    QLineSeries* green_ = nullptr;
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    QValueAxis* axisY2_ = nullptr;
};

// The strategy block whose cell the editor shows.
TBlock* CurrentStgBlock();
// Whether the editor was shown once in this run.
bool EditorInitialised();
// The one editor, placed into the block table editor's strategy frame
// when that exists (else a free window); created on first use.
TStgFrame* StrategyEditor();
// Forgets the editor's run state (tests).
void ResetStrategyEditor();

} // namespace vz::pcctl
