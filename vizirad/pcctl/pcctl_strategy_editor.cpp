/*
 * Ties the editor's widgets to the strategy record that StrategyData() holds in memory. ShowCell
 * picks the cell, ListRules lists its rules, and RuleListLBClick copies the chosen rule into
 * curve_. Typing or dragging then changes curve_ until StoreRule puts it back into the record.
 * Edits stay in memory until SaveStgBClick writes the file, and an enabled Save button marks that
 * there is something to write. The frame, the block on show and the first-run flag live in one
 * shared EditorState, so ShowCell has to set the block before the handlers can reach it.
 */
#include "vizirad/pcctl/pcctl_strategy_editor.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/strategy_names.h"
#include "vizirad/core/view_guard.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/pcctl/pcctl_blocks.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QListWidget>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>

namespace vz::pcctl {

namespace {

// State shared by the free functions and the frame's handlers. It outlives the frame, which Qt may
// destroy together with its host.
struct EditorState {
    // QPointer turns null by itself when the frame is destroyed, which is how StrategyEditor knows
    // that it has to build a new one.
    QPointer<TStgFrame> frame;
    BlockRef current; // empty once its view closes
    // Set by the first ShowCell after its one-time setup and cleared by ResetStrategyEditor.
    bool initialised = false;
};

EditorState& State()
{
    static EditorState s;
    return s;
}

// Accepts either decimal mark. The text is tried as typed, then with every '.' and ',' turned into
// the current separator, so "0.8" and "0,8" both give 0.8. Text that still does not parse counts
// as 0.
double EditNumber(const QLineEdit* e)
{
    double v = 0;
    QString t = e->text().trimmed();
    if (TryStrToFloat(t, v))
        return v;
    t.replace(QLatin1Char('.'), CurrentFormatSettings().decimalSeparator);
    t.replace(QLatin1Char(','), CurrentFormatSettings().decimalSeparator);
    return TryStrToFloat(t, v) ? v : 0;
}

// The strategy rows of the block's view.
StrategyLayout ViewLayout(const TBlock* block)
{
    // The rows come from two sibling blocks of the same view, so all blocks of the owner are
    // searched and the first of each kind is taken.
    const TKoefStgBlock857* koef = nullptr;
    const THotStgBlock857* hot = nullptr;
    if (block && block->Owner) {
        for (int i = 0; i < block->Owner->BlockCount; ++i) {
            if (!koef)
                koef = dynamic_cast<const TKoefStgBlock857*>(block->Owner->Blocks[size_t(i)]);
            if (!hot)
                hot = dynamic_cast<const THotStgBlock857*>(block->Owner->Blocks[size_t(i)]);
        }
    }
    if (koef && hot)
        return LayoutOf(*koef, *hot);
    // An empty layout has consequences for the callers: SaveStgBClick refuses to save by it, and a
    // load with it fills no coefficient or correction cells.
    return {};
}

// A refusal or failure: a red line in the view's journal (the program's when
// the view is gone) and the table editor's red message.
void Report(TBlock* block, const QString& text)
{
    if (block && block->Owner)
        block->Owner->Log(text, kLogError);
    else
        Services().AddEvent(QString(), text, kKeepColor, 255, kKeepColor);
    if (TFSetGrid* editor = TFSetGrid::Instance()) {
        editor->ResLabel().setText(text);
        editor->ResLabel().show();
    }
}

} // namespace

// ---- RuleCurve ----

RuleCurve RuleCurve::FromRule(const StrategyRule& r)
{
    // Rules hold whole numbers, X in tenths and Y in hundredths: XA 215 becomes 21.5 and YA 85
    // becomes 0.85.
    RuleCurve c;
    c.X1 = r.XA / 10.0;
    c.Y1 = r.YA / 100.0;
    c.X2 = r.XB / 10.0;
    c.Y2 = r.YB / 100.0;
    return c;
}

// The reverse of FromRule, rounding to the stored step. Num is left alone, so the caller has to
// pass in a copy of the existing rule, as StoreRule does.
void RuleCurve::StoreInto(StrategyRule& r) const
{
    r.XA = int16_t(RoundHalfEven(X1 * 10));
    r.YA = int16_t(RoundHalfEven(Y1 * 100));
    r.XB = int16_t(RoundHalfEven(X2 * 10));
    r.YB = int16_t(RoundHalfEven(Y2 * 100));
}

// Adds a tenth of the span on each side and derives the drag scales. For points (10, 0.5) and (40,
// 1.5) the axes become 7 to 43 and 0.4 to 1.6, XScale is 30 / 300 = 0.1 and YScale is 1 / 100 =
// 0.01.
void RuleCurve::AdjustAxes()
{
    const double lo = std::min(Y1, Y2);
    const double hi = std::max(Y1, Y2);
    const double d = hi - lo;
    leftMax = hi + d / 10;
    leftMin = lo - d / 10;
    YScale = d / 100;
    // Taken before X2 is corrected, so crossed points still leave a margin: X1 = 20 and X2 = 10
    // give w = 10, then X2 = 20 and an axis from 19 to 21.
    const double w = std::abs(X1 - X2);
    if (X2 < X1)
        X2 = X1;
    bottomMax = X2 + w / 10;
    bottomMin = X1 - w / 10;
    XScale = w / 300;
}

// The outer two points repeat Y1 and Y2 at the axis ends, so the curve runs flat outside the break
// points. `factor` scales Y alone; Draw passes the cell's base value to get the green curve.
std::array<QPointF, 4> RuleCurve::Points(double factor) const
{
    return {QPointF(bottomMin, Y1 * factor), QPointF(X1, Y1 * factor), QPointF(X2, Y2 * factor),
            QPointF(bottomMax, Y2 * factor)};
}

// A drag is a run of calls with the button down. The first one picks the point, the later ones
// move it by the pixel difference from the call before, and the first call with the button up ends
// it.
bool RuleCurve::MouseMove(bool leftButton, double x, double y, double yValue)
{
    if (!leftButton) {
        // True is returned once per drag. Further moves with the button up find dragPoint already
        // 0 and return false.
        const bool ended = dragPoint != 0;
        dragPoint = 0;
        return ended;
    }
    if (dragPoint == 0) {
        // The point is chosen by height alone, and a tie goes to point 2. Setting lastX and lastY
        // here makes the first step zero, so the point does not jump to the mouse.
        dragPoint = std::abs(yValue - Y1) < std::abs(yValue - Y2) ? 1 : 2;
        lastX = x;
        lastY = y;
    }
    double& px = dragPoint == 1 ? X1 : X2;
    double& py = dragPoint == 1 ? Y1 : Y2;
    px += (x - lastX) * XScale;
    // Point 1 may not pass X2 and point 2 may not pass X1, which keeps X1 <= X2. The outer limit
    // is the axis end, and the axes are not refitted during a drag.
    if (dragPoint == 1)
        px = std::max(std::min(px, X2), bottomMin);
    else
        px = std::min(std::max(px, X1), bottomMax);
    // Subtracted because pixel y grows downwards: with YScale 0.01, moving up 10 pixels raises the
    // multiplier by 0.1.
    py -= (y - lastY) * YScale;
    py = std::max(std::min(py, leftMax), leftMin);
    lastX = x;
    lastY = y;
    return false;
}

// ---- TStgFrame ----

TStgFrame::TStgFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StgFr"));
    auto* grid = new QGridLayout(this);
    StgNameCB = new QComboBox(this);
    StgNameCB->setEditable(true);
    StgNameCB->setObjectName(QStringLiteral("StgNameCB"));
    SaveStgB = new QPushButton(QStringLiteral("&Save"), this);
    SaveStgB->setEnabled(false);
    ValNameCB = new QComboBox(this);
    ValEdit = new QLineEdit(this);
    RuleListLB = new QListWidget(this);
    FactorListCB = new QComboBox(this);
    AddFactorB = new QPushButton(QStringLiteral("&Add"), this);
    AddFactorB->hide();
    X1Ed = new QLineEdit(this);
    Y1Ed = new QLineEdit(this);
    X2Ed = new QLineEdit(this);
    Y2Ed = new QLineEdit(this);

    // The chart view takes ownership of its chart, and the chart owns its series and axes, so the
    // raw member pointers need no deletion here.
    auto* pieChart = new QChart;
    pie_ = new QPieSeries(pieChart);
    pieChart->addSeries(pie_);
    pieChart->legend()->hide();
    PrioriChart = new QChartView(pieChart, this);
    PrioriChart->setMinimumSize(120, 90);

    auto* ruleChart = new QChart;
    ruleChart->setTitle(QStringLiteral("Корректируемый"));
    red_ = new QLineSeries(ruleChart);
    red_->setColor(Qt::red);
    green_ = new QLineSeries(ruleChart);
    green_->setColor(Qt::darkGreen);
    ruleChart->addSeries(red_);
    ruleChart->addSeries(green_);
    axisX_ = new QValueAxis(ruleChart);
    axisX_->setTitleText(QStringLiteral("Влияющий фактор"));
    axisY_ = new QValueAxis(ruleChart);
    axisY_->setTitleText(QStringLiteral("Множитель"));
    // The right-hand axis gives the green curve its own scale, in units of the corrected parameter
    // instead of the multiplier.
    axisY2_ = new QValueAxis(ruleChart);
    ruleChart->addAxis(axisX_, Qt::AlignBottom);
    ruleChart->addAxis(axisY_, Qt::AlignLeft);
    ruleChart->addAxis(axisY2_, Qt::AlignRight);
    // A series can be attached to an axis only after both were added to the same chart, so these
    // calls come after addSeries and addAxis.
    red_->attachAxis(axisX_);
    red_->attachAxis(axisY_);
    green_->attachAxis(axisX_);
    green_->attachAxis(axisY2_);
    ruleChart->legend()->hide();
    RuleChart = new QChartView(ruleChart, this);
    RuleChart->setMinimumSize(300, 130);

    // Laid out wide rather than tall: the frame sits under the block table,
    // which keeps the height the frame does not need.
    RuleListLB->setMaximumHeight(4 * RuleListLB->fontMetrics().height() + 8);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setVerticalSpacing(2);
    grid->addWidget(StgNameCB, 0, 0, 1, 2);
    grid->addWidget(SaveStgB, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Корректируемый параметр"), this), 1, 0);
    grid->addWidget(ValNameCB, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("="), this), 1, 2);
    grid->addWidget(ValEdit, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Влияющие факторы"), this), 2, 0);
    grid->addWidget(RuleListLB, 3, 0, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("При значении"), this), 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Множитель"), this), 2, 2);
    grid->addWidget(X1Ed, 3, 1);
    grid->addWidget(Y1Ed, 3, 2);
    grid->addWidget(X2Ed, 4, 1);
    grid->addWidget(Y2Ed, 4, 2);
    grid->addWidget(new QLabel(QStringLiteral("Добавить влияющий фактор"), this), 6, 0);
    grid->addWidget(FactorListCB, 6, 1, 1, 2);
    grid->addWidget(AddFactorB, 6, 3);
    grid->addWidget(RuleChart, 0, 4, 7, 1);
    grid->addWidget(PrioriChart, 0, 5, 7, 1);
    grid->setColumnStretch(4, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // `activated` fires on the user's choice and not when code changes the index, so filling a
    // list neither loads a strategy nor, for FactorListCB, adds a rule.
    connect(StgNameCB, &QComboBox::activated, this, [this] { StgNameCBSelect(); });
    // This signal also fires when code changes the text, so handlers that set the text disable the
    // button afterwards.
    connect(StgNameCB, &QComboBox::editTextChanged, this, [this] { SaveStgB->setEnabled(true); });
    connect(SaveStgB, &QPushButton::clicked, this, [this] { SaveStgBClick(); });
    connect(RuleListLB, &QListWidget::itemClicked, this, [this] { RuleListLBClick(); });
    // editingFinished comes on Enter or loss of focus, so half-typed numbers do not reach the
    // curve.
    for (QLineEdit* e : {X1Ed, Y1Ed, X2Ed, Y2Ed})
        connect(e, &QLineEdit::editingFinished, this, [this] { X1EdChange(); });
    connect(ValEdit, &QLineEdit::editingFinished, this, [this] { ValEditExit(); });
    connect(FactorListCB, &QComboBox::activated, this, [this] { FactorListCBClick(); });
    connect(AddFactorB, &QPushButton::clicked, this, [this] { FactorListCBClick(); });
    // Mouse events of a graphics view arrive at its viewport, so the filter is installed there and
    // not on the chart view.
    RuleChart->viewport()->installEventFilter(this);
    PrioriChart->viewport()->installEventFilter(this);
}

bool TStgFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == RuleChart->viewport()
        && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonRelease)) {
        const auto* me = static_cast<QMouseEvent*>(event);
        // On a release, buttons() no longer contains the released button. The call then passes
        // false, which ends the drag in RuleCurve::MouseMove.
        RuleChartMouseMove(me->buttons() & Qt::LeftButton, me->position().x(), me->position().y());
    }
    if (watched == PrioriChart->viewport() && event->type() == QEvent::MouseButtonRelease)
        PrioriChartClick();
    // The event is passed on after being looked at, so the chart view still gets it.
    return QWidget::eventFilter(watched, event);
}

// The view's first block serves as the state block, whose parameters are the factors a rule can
// depend on. Null when the view is closed or the block has no owner.
TBlock* TStgFrame::StateBlock() const
{
    TBlock* b = State().current.get();
    return b && b->Owner ? b->Owner->Blocks[0] : nullptr;
}

void TStgFrame::UpdatePie()
{
    const StrategyRecord& d = StrategyData();
    // clear() also deletes the old slices, so both are built anew from the record.
    pie_->clear();
    QPieSlice* t = pie_->append(QStringLiteral("Температура"), d.PriorityT());
    t->setColor(Qt::red);
    QPieSlice* h = pie_->append(QStringLiteral("Влажность"), d.PriorityRH());
    h->setColor(Qt::blue);
}

// The first call also fills the factor list and loads the first strategy of the file. After that
// it takes the cell's text from the block and its rules from the record.
void TStgFrame::ShowCell(TBlock* block, int col, int cellOffset, int param)
{
    show();
    EditorState& s = State();
    // Has to come first: StateBlock and StgNameCBSelect below find the block through this state.
    s.current = block;
    if (!s.initialised) {
        FactorListCB->clear();
        if (TBlock* state = StateBlock())
            for (int p = 1; p <= state->ParamCount; ++p)
                FactorListCB->addItem(state->ParamDef(p) ? state->ParamDef(p)->Name : QString());
        // Starting values for when no strategy can be loaded; a loaded one with its own priorities
        // replaces them.
        StrategyData().SetPriorities(50, 50);
        PrioriChart->chart()->setTitle(QStringLiteral("Приоритеты"));
        UpdatePie();
        s.initialised = true;
        if (LoadStrategyFile()) {
            StgNameCB->clear();
            StgNameCB->addItems(*StrategyNames());
            if (StgNameCB->count() > 0) {
                StgNameCB->setCurrentIndex(0);
                StgNameCBSelect();
            }
        }
    }
    // Columns and parameters count from 1. A null block or a position outside it leaves the cell
    // shown before in place.
    if (!block || col < 1 || col > block->ColCount || param < 1 || param > block->ParamCount)
        return;
    block->SetValid(true);
    cell_ = cellOffset;
    col_ = col;
    param_ = param;
    QString text;
    block->Value(kModeFormat, col, param, text);
    ValEdit->setText(text);
    const TParamDef* d = block->ParamDef(param);
    const TColDef* c = block->ColDef(col);
    ValNameCB->clear();
    ValNameCB->addItem((d ? d->Name : QString()) + QStringLiteral("-") + (c ? c->Name : QString()));
    ListRules();
}

// Rebuilds the list from the rule numbers packed into the cell and selects the first rule, so that
// the fields and the chart follow the cell.
void TStgFrame::ListRules()
{
    RuleListLB->clear();
    TBlock* state = StateBlock();
    if (cell_ >= 0) {
        for (int n : RuleList(StrategyData().Rules(cell_))) {
            const int num = StrategyData().Rule(n).Num;
            const TParamDef* d = state ? state->ParamDef(num) : nullptr;
            auto* item = new QListWidgetItem(
                (d ? d->Name : QString()) + QStringLiteral(",") + (d ? d->Unit : QString()));
            // The rule number travels with the item, because the row in the list says nothing
            // about the rule's slot in the record.
            item->setData(Qt::UserRole, n);
            RuleListLB->addItem(item);
        }
    }
    if (RuleListLB->count() > 0) {
        RuleListLB->setCurrentRow(0);
        RuleListLBClick();
    } else {
        // Rule 0 means that none is selected, and StoreRule then writes nothing.
        ruleNo_ = 0;
        red_->setVisible(false);
        green_->setVisible(false);
        for (QLineEdit* e : {X1Ed, Y1Ed, X2Ed, Y2Ed})
            e->clear();
    }
}

void TStgFrame::RuleListLBClick()
{
    const QListWidgetItem* item = RuleListLB->currentItem();
    if (!item)
        return;
    ruleNo_ = item->data(Qt::UserRole).toInt();
    axisX_->setTitleText(item->text());
    axisY_->setTitleText(QStringLiteral("Множитель"));
    RuleChart->chart()->setTitle(ValNameCB->currentText());
    // curve_ is a working copy; the record keeps the old rule until StoreRule runs.
    curve_ = RuleCurve::FromRule(StrategyData().Rule(ruleNo_));
    ShowEdits();
    curve_.AdjustAxes();
    Draw();
}

void TStgFrame::ShowEdits()
{
    // setText does not emit editingFinished, so filling the fields does not call X1EdChange back.
    X1Ed->setText(FormatFloat(u"0.#", curve_.X1));
    Y1Ed->setText(FormatFloat(u"0.##", curve_.Y1));
    X2Ed->setText(FormatFloat(u"0.#", curve_.X2));
    Y2Ed->setText(FormatFloat(u"0.##", curve_.Y2));
}

void TStgFrame::Draw()
{
    // Cell values are stored in hundredths. A stored 250 gives a base of 2.5, and a multiplier of
    // 0.8 then appears as 2.0 on the green curve.
    const double base = cell_ >= 0 ? StrategyData().Val(cell_) / 100.0 : 0;
    red_->clear();
    green_->clear();
    for (const QPointF& p : curve_.Points())
        red_->append(p);
    for (const QPointF& p : curve_.Points(base))
        green_->append(p);
    axisX_->setRange(curve_.bottomMin, curve_.bottomMax);
    axisY_->setRange(curve_.leftMin, curve_.leftMax);
    // A negative base swaps the two ends, so they are put in order again before the range is set.
    axisY2_->setRange(std::min(curve_.leftMin * base, curve_.leftMax * base),
                      std::max(curve_.leftMin * base, curve_.leftMax * base));
    red_->setVisible(true);
    green_->setVisible(true);
}

void TStgFrame::StoreRule()
{
    if (ruleNo_ < 1)
        return;
    // The whole rule is read first, so that its Num survives when the four curve values are
    // replaced.
    StrategyRule r = StrategyData().Rule(ruleNo_);
    curve_.StoreInto(r);
    StrategyData().SetRule(ruleNo_, r);
    SaveStgB->setEnabled(true);
}

void TStgFrame::X1EdChange()
{
    // All four fields are read whichever one changed, so curve_ matches what the user sees.
    curve_.X1 = EditNumber(X1Ed);
    curve_.Y1 = EditNumber(Y1Ed);
    curve_.X2 = EditNumber(X2Ed);
    curve_.Y2 = EditNumber(Y2Ed);
    curve_.AdjustAxes();
    Draw();
    StoreRule();
}

void TStgFrame::RuleChartMouseMove(bool leftButton, double x, double y)
{
    // Mapped through the red series, so value.y() is a multiplier and can be compared with Y1 and
    // Y2.
    const QPointF value = RuleChart->chart()->mapToValue(QPointF(x, y), red_);
    // The rule is stored once, when the drag ends; during the drag only the fields and the chart
    // follow.
    if (curve_.MouseMove(leftButton, x, y, value.y())) {
        StoreRule();
        return;
    }
    if (!leftButton)
        return;
    ShowEdits();
    Draw();
}

void TStgFrame::ValEditExit()
{
    TBlock* b = State().current.get();
    if (!b)
        return;
    QString text = ValEdit->text();
    // Value takes the text by reference, so the typed form is kept aside and put back after a
    // successful parse.
    const QString entered = text;
    try {
        b->Value(kModeParse, col_, param_, text);
        b->PostRead();
        SaveStgB->setEnabled(true);
        ValEdit->setText(entered);
    } catch (const ConvertError&) {
        // A text the block cannot convert is replaced by a question mark. PostRead is skipped, and
        // the Save button stays as it was.
        ValEdit->setText(QStringLiteral("?"));
    }
}

void TStgFrame::ApplyPriorityText(const QString& text)
{
    // Splits at the first colon and trims both parts: "60 : 40" gives 60 for temperature and 40
    // for humidity, while "60:40:1" is ignored because "40:1" is not a number.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    const auto t = TryStrToInt(text.left(colon).trimmed());
    const auto rh = TryStrToInt(text.mid(colon + 1).trimmed());
    if (!t || !rh)
        return;
    StrategyData().SetPriorities(uint8_t(*t), uint8_t(*rh));
    UpdatePie();
    SaveStgB->setEnabled(true);
}

void TStgFrame::PrioriChartClick()
{
    const StrategyRecord& d = StrategyData();
    bool ok = false;
    // The current pair is offered as the default answer, in the form that ApplyPriorityText reads.
    // Cancelling changes nothing.
    const QString answer = QInputDialog::getText(
        this, StgNameCB->currentText(), QStringLiteral("Temperature:Humidity"), QLineEdit::Normal,
        QStringLiteral("%1:%2").arg(d.PriorityT()).arg(d.PriorityRH()), &ok);
    if (ok)
        ApplyPriorityText(answer);
}

void TStgFrame::FactorListCBClick()
{
    StrategyRecord& d = StrategyData();
    // Without a chosen factor there is no state parameter to store.
    if (cell_ < 0 || FactorListCB->currentIndex() < 0)
        return;
    int n = 0;
    // Takes the lowest free slot, since Num 0 marks a rule as unused. When every slot is taken,
    // nothing is added.
    for (int k = 1; k <= kRuleCount && n == 0; ++k)
        if (d.Rule(k).Num == 0)
            n = k;
    if (n == 0)
        return;
    std::vector<int> list;
    // The list so far is rebuilt from the items' rule numbers. Whether it fits is checked before
    // the widget or the record is touched, so a refusal leaves both unchanged.
    for (int i = 0; i < RuleListLB->count(); ++i)
        list.push_back(RuleListLB->item(i)->data(Qt::UserRole).toInt());
    list.push_back(n);
    // The cell's rule list is read from 32 bits: a rule it could not hold
    // would turn the list into other rules.
    if (!RuleListFits(list)) {
        Report(State().current.get(),
               QStringLiteral("Правило %1 не добавлено: в ячейке нет места для него").arg(n));
        return;
    }
    auto* item = new QListWidgetItem(FactorListCB->currentText());
    item->setData(Qt::UserRole, n);
    RuleListLB->addItem(item);
    d.SetRules(cell_, RulesFromList(list));
    StrategyRule r = d.Rule(n);
    // Parameters count from 1 and the combo box from 0: the first factor is stored as Num 1, which
    // ListRules passes to ParamDef. The curve values are whatever the slot already holds.
    r.Num = int16_t(FactorListCB->currentIndex() + 1);
    d.SetRule(n, r);
    SaveStgB->setEnabled(true);
    RuleListLB->setCurrentRow(RuleListLB->count() - 1);
    RuleListLBClick();
}

void TStgFrame::StgNameCBSelect()
{
    TBlock* b = State().current.get();
    QString error;
    // A false result without an error text means that the name is not in the file, as with a newly
    // typed one, and is passed over silently. The record is unchanged after any failure.
    if (!LoadStrategy(StgNameCB->currentText(), StrategyData(), ViewLayout(b), &error)) {
        if (!error.isEmpty())
            Report(b, error);
        return;
    }
    if (b) {
        b->DataTime = Clock::Now();
        b->SetValid(true);
    }
    SaveStgB->setEnabled(false);
    UpdatePie();
    // Called last, when the record already holds the loaded strategy.
    if (b)
        b->PostRead();
}

void TStgFrame::SaveStgBClick()
{
    QString name = StgNameCB->currentText();
    // Does the same replacement as StrategyElementName, so the name in the list equals the element
    // name in the file.
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    if (name.isEmpty())
        return;
    // Has to be compared before SaveStrategy, which sets the record's name to the new one.
    const bool isNew = name != StrategyData().Name();
    TBlock* b = State().current.get();
    // The rows of a strategy are those of its view: without the view there is
    // nothing to write them by, and an empty strategy would replace the one
    // in the file.
    const StrategyLayout layout = ViewLayout(b);
    if (layout.coefRows.empty() && layout.hotRows.empty()) {
        Report(b, QStringLiteral("Стратегия %1 не сохранена: контроллер закрыт").arg(name));
        return;
    }
    QString error;
    if (!SaveStrategy(name, StrategyData(), layout, &error)) {
        Report(b, error);
        return;
    }
    if (isNew && StgNameCB->findText(name) < 0) {
        StgNameCB->addItem(name);
        AddStrategyName(name);
    }
    // Putting the text with underscores back can fire editTextChanged, which enables the Save
    // button, so the button is disabled after it.
    StgNameCB->setCurrentText(name);
    SaveStgB->setEnabled(false);
}

// ---- The one editor ----

TBlock* CurrentStgBlock() { return State().current.get(); }
bool EditorInitialised() { return State().initialised; }

TStgFrame* StrategyEditor()
{
    EditorState& s = State();
    // An existing frame may sit in a hidden host, so the host is shown again.
    if (s.frame && s.frame->parentWidget())
        s.frame->parentWidget()->show();
    if (!s.frame) {
        // With a host the frame becomes its child and is destroyed with it; without one it is a
        // window of its own.
        QFrame* host = TFSetGrid::Instance() ? &TFSetGrid::Instance()->StgFr() : nullptr;
        s.frame = new TStgFrame(host);
        if (host) {
            host->show();
            if (!host->layout())
                new QVBoxLayout(host);
            host->layout()->addWidget(s.frame);
        }
    }
    return s.frame;
}

// Deletes the frame at once and drops the block and the first-run flag, so the next ShowCell does
// its setup again. The strategy record itself is not cleared.
void ResetStrategyEditor()
{
    EditorState& s = State();
    delete s.frame.data();
    s.frame = nullptr;
    s.current.reset();
    s.initialised = false;
}

} // namespace vz::pcctl
