/*
 * Two operator windows for climate controllers: one switches mechanisms by hand, zone by zone, and
 * one edits a zone's strategy of priorities and directions. The hand panel records each move as an
 * unsent edit beside the block's image, so grid, controls and table editor are refreshed from
 * image plus edits. The strategy form holds changes in its own controls and restored defaults in a
 * map, and touches the image only while sending. Both ask before sending, and both must be told
 * when a view closes, because they keep pointers to views.
 */
#include "vizirad/views/climate/climview_forms.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/typed_edits.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climview_views.h"

#include <QComboBox>
#include <QEvent>
#include <QPixmap>
#include <QPainter>
#include <QPointer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace vz {

namespace {

// Marking colour of grid cells changed on the panel: RGB(244, 200, 180).
constexpr int32_t kMarkedCellColor = GridRgb(244, 200, 180);
// Block index of the strategy block in every climate block set.
constexpr int kStrategyBlockIndex = 4;

// Owns the single hand panel. The pointer is empty until HandClimForm first builds the panel, and
// again after DestroyHandClimForm.
std::unique_ptr<TFHandClim>& HandClimSlot()
{
    static std::unique_ptr<TFHandClim> form;
    return form;
}

std::unique_ptr<TFStrategy852U>& StrategySlot()
{
    static std::unique_ptr<TFStrategy852U> form;
    return form;
}

QToolButton* AddButton(QToolBar* bar, const char* name, const QString& hint)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setText(hint);
    bar->addWidget(b);
    return b;
}

} // namespace

// A null view, or one that is not a climate view, fails the cast and is treated like model M37.
int32_t HandRowForView(int32_t tag, const TFController* view)
{
    const auto* climate = dynamic_cast<const TFClimatView*>(view);
    const bool first = climate && climate->Model() != ClimateModel::M37;
    return HandRowOfTag(tag, first);
}

// ---- TFHandClim ----

TFHandClim::TFHandClim(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FHandClim"));
    setWindowTitle(QStringLiteral("Ручное управление"));
    // The editor's drop, a delivery or a save changes the values the panel
    // shows: it shows them again.
    watch_ = WatchTypedEdits([this](const TBlock& changed) {
        // Changes to blocks that share no edits with the shown one are ignored. The Busy test
        // keeps a notification from starting a second refresh while UpdateControls is still
        // setting widgets.
        if (TBlock* block = CurrentBlock(); block && !Busy && SharesTypedEdits(*block, changed))
            Refresh();
    });
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    TBSendToCtr = AddButton(bar, "TBSendToCtr", QStringLiteral("Передать в контроллер"));
    TBShowCtr = AddButton(bar, "TBShowCtr", QStringLiteral("Показать контроллер"));
    layout->addWidget(bar);
    ListClimCtr = new QTabBar(this);
    ListClimCtr->setObjectName(QStringLiteral("ListClimCtr"));
    layout->addWidget(ListClimCtr);
    auto* body = new QHBoxLayout;
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    body->addWidget(PageControl1, 1);
    HandModel = new GridModel(this);
    HandModel->setObjectName(QStringLiteral("HandModel"));
    HandGrid = new GridView(*HandModel, this);
    HandGrid->setObjectName(QStringLiteral("HandGrid"));
    body->addWidget(HandGrid, 1);
    layout->addLayout(body);
    ImageTumbler = new TImageList(kSwitchPictureSize, this);
    ImageTumbler->setObjectName(QStringLiteral("ImageTumbler"));
    // The pictures and the list must exist before CreatePages, which hands the list to the switch
    // labels.
    AddSwitchPictures(*ImageTumbler);
    CreatePages();

    connect(TBSendToCtr, &QToolButton::clicked, this, [this] { TBSendToCtrClick(); });
    connect(TBShowCtr, &QToolButton::clicked, this, [this] { TBShowCtrClick(); });
    // The signal arrives when the tab has already changed, so a refusal is carried out by setting
    // the old index again. The switching_ flag keeps that step from asking a second time.
    connect(ListClimCtr, &QTabBar::currentChanged, this, [this](int index) {
        if (switching_)
            return;
        if (!ListClimCtrChanging()) {
            switching_ = true;
            ListClimCtr->setCurrentIndex(lastTab_);
            switching_ = false;
            return;
        }
        // Answered "go on": the unsent values of the tab left are dropped.
        if (Modified && lastTab_ >= 0 && lastTab_ < int(tabs_.size()))
            if (TBlock* left = tabs_[size_t(lastTab_)].View->HandModeBlock) {
                // lastTab_ is used because CurrentBlock already answers for the new tab at this
                // point.
                TypedEdits(*left).Forget(left);
                left->Modified = 0;
                RefreshSetGridBlock(left);
            }
        // Last, because it overwrites lastTab_ and, through Refresh, Modified, which the lines
        // above still need.
        ListClimCtrChange(index);
    });
}

// The watcher's callback holds this, so it has to be removed before the object is gone.
TFHandClim::~TFHandClim() { UnwatchTypedEdits(watch_); }

void TFHandClim::CreatePages()
{
    // Each group: a panel with a mode switch, a position gauge and slider.
    // Tags name manual-mode rows; a tag above 26 holds two rows (the 863
    // line of views, the others).
    struct Group {
        const char* Page;
        const char* Caption;
        std::array<int32_t, 3> Switches; // mode (and state) labels; 0: none
        int32_t PositionTag;             // gauge and slider; 0: none
    };
    // The two lighting groups at the end of the table share tags 4939 and 5040. One shows the
    // second tag as a switch label, the other as a gauge and slider.
    static constexpr Group kGroups[] = {
        // Heating circuits: pump mode and state, mixing-valve mode, valve position.
        {"Обогрев", "Контур 1", {3, 4, 1}, 2},
        {"Обогрев", "Контур 2", {7, 8, 5}, 6},
        {"Обогрев", "Контур 3", {11, 12, 9}, 10},
        {"Обогрев", "Контур 4", {15, 16, 13}, 14},
        {"Обогрев", "Контур 5", {19, 20, 17}, 18},
        {"Фрамуги,экраны", "Фрамуги Север", {21, 0, 0}, 22},
        {"Фрамуги,экраны", "Фрамуги Юг", {23, 0, 0}, 24},
        {"Фрамуги,экраны", "Экран термический", {25, 0, 0}, 26},
        {"Фрамуги,экраны", "Экран затеняющий", {2700, 0, 0}, 2800},
        {"Фрамуги,экраны", "Экран вертикальный сторона 1", {2900, 0, 0}, 3000},
        {"Фрамуги,экраны", "Экран вертикальный сторона 2", {3100, 0, 0}, 3200},
        {"Фрамуги,экраны", "Экран вертикальный сторона 3", {3300, 0, 0}, 3400},
        // Mechanisms: mode and state labels; the regulated ones with a position.
        {"Механизмы", "Досвечивание", {4939, 5040, 0}, 0},
        {"Механизмы", "СИО клапан", {4535, 4636, 0}, 0},
        {"Механизмы", "СИО насос", {4333, 4434, 0}, 0},
        {"Механизмы", "Воздушный обогрев", {4131, 4232, 0}, 0},
        {"Механизмы", "Вентиляторы", {3929, 4030, 0}, 0},
        {"Механизмы", "Дозатор СО2", {3727, 0, 0}, 3828},
        {"Механизмы", "Регулятор давления", {4737, 0, 0}, 4838},
        {"Механизмы", "Уровень досвечивания", {4939, 0, 0}, 5040},
    };
    // Groups with the same page caption share one tab, created at the first of them, so the order
    // of the table sets the order of tabs and panels.
    std::vector<std::pair<QString, QWidget*>> pages;
    // These counters run on across pages, so the object names stay unique: circuit 1 gets
    // FLAutoHand1 to FLAutoHand3, circuit 2 goes on with FLAutoHand4.
    int label = 0;
    int slider = 0;
    int panels = 0;
    for (const Group& g : kGroups) {
        const QString page = QString::fromUtf8(g.Page);
        auto it = std::find_if(pages.begin(), pages.end(),
                               [&](const auto& p) { return p.first == page; });
        QWidget* host = nullptr;
        if (it == pages.end()) {
            host = new QWidget(PageControl1);
            new QVBoxLayout(host);
            PageControl1->addTab(host, page);
            pages.emplace_back(page, host);
        } else {
            host = it->second;
        }
        auto* panel = new TFPicPanel(host);
        panel->setObjectName(QStringLiteral("FPicPanel%1").arg(++panels));
        // The panel stands for its group's first row.
        SetTag(panel, g.Switches[0] ? g.Switches[0] : g.PositionTag);
        auto* row = new QHBoxLayout(panel);
        row->addWidget(new QLabel(QString::fromUtf8(g.Caption), panel));
        for (int32_t tag : g.Switches) {
            if (!tag)
                continue;
            auto* sw = new TFPicLabel(panel);
            sw->setObjectName(QStringLiteral("FLAutoHand%1").arg(++label));
            SetTag(sw, tag);
            sw->SetImages(ImageTumbler);
            sw->SetHotImageIndex(0);
            sw->setMinimumSize(40, 20);
            row->addWidget(sw);
            // Clicks on the label reach FLAutoHandClick through eventFilter.
            sw->installEventFilter(this);
        }
        if (g.PositionTag) {
            auto* gauge = new TGauge(panel);
            // Uses slider + 1 because the counter is raised only for the track below; gauge and
            // track thus carry the same number.
            gauge->setObjectName(QStringLiteral("Gauge%1").arg(slider + 1));
            SetTag(gauge, g.PositionTag);
            gauge->setMinimumSize(60, 16);
            row->addWidget(gauge);
            auto* track = new QSlider(Qt::Horizontal, panel);
            track->setObjectName(QStringLiteral("TBSetPozit%1").arg(++slider));
            track->setRange(0, 100);
            SetTag(track, g.PositionTag);
            row->addWidget(track);
            // The signal also fires when UpdateControls calls setValue, which is why the handler
            // tests Busy.
            connect(track, &QSlider::valueChanged, this, [this, track] { TBSetPozit1Change(track); });
        }
        host->layout()->addWidget(panel);
    }
}

// Returns the length of the shared list, which can exceed the number of tabs, since FillTabs
// leaves out views without a hand-mode block.
int TFHandClim::BuildHandClimList(std::span<TFController* const> viewsInTabOrder)
{
    vz::BuildHandClimList(viewsInTabOrder);
    FillTabs();
    return int(HandClimList().size());
}

void TFHandClim::FillTabs()
{
    // Removing and adding tabs emits currentChanged. The flag mutes the handler until tabs_ and
    // the tab bar match index for index again.
    switching_ = true;
    while (ListClimCtr->count() > 0)
        ListClimCtr->removeTab(ListClimCtr->count() - 1);
    tabs_.clear();
    for (const HandClimEntry& e : HandClimList()) {
        if (!e.View || !e.View->HandModeBlock)
            continue;
        QString zone;
        e.View->ColumnCaption(e.Zone, 0, zone);
        tabs_.push_back(e);
        ListClimCtr->addTab(e.View->DisplayName() + QLatin1Char(' ') + zone);
    }
    if (!tabs_.empty())
        ListClimCtr->setCurrentIndex(0);
    // This is -1 when no tab was added, and the handler checks for that before it indexes tabs_.
    lastTab_ = ListClimCtr->currentIndex();
    switching_ = false;
}

int TFHandClim::TabCount() const { return int(tabs_.size()); }

// The pointer goes into tabs_ and is valid until FillTabs next rebuilds that vector. Null means no
// tab is selected.
const HandClimEntry* TFHandClim::CurrentEntry() const
{
    const int i = ListClimCtr->currentIndex();
    if (i < 0 || i >= int(tabs_.size()))
        return nullptr;
    return &tabs_[size_t(i)];
}

TBlock* TFHandClim::CurrentBlock() const
{
    const HandClimEntry* e = CurrentEntry();
    return e ? e->View->HandModeBlock : nullptr;
}

void TFHandClim::ShowForController(TFController* view)
{
    if (tabs_.empty() || !view)
        return;
    int first = -1;
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].View == view) {
            first = int(i);
            break;
        }
    }
    if (first < 0)
        return;
    const ClimateViewFields* fields = ClimateFields(view);
    const int current = fields ? fields->CurrentZone : 1;
    // Assumes a view's tabs stand together in zone order. With tabs A1, A2, B1, B2 and view B in
    // zone 2, first is 2 and tab is 3. A zone that leads outside the view's own tabs falls back to
    // its first one.
    int tab = first + current - 1;
    if (tab < 0 || tab >= int(tabs_.size()) || tabs_[size_t(tab)].View != view)
        tab = first;
    // Switches without the question of the tab handler. Nothing is forgotten here, so unsent
    // values of the tab left stay recorded for its block.
    switching_ = true;
    ListClimCtr->setCurrentIndex(tab);
    lastTab_ = tab;
    switching_ = false;
    SelectedZone() = uint16_t(tabs_[size_t(tab)].Zone);
    BringForward(*this);
    Refresh();
}

void TFHandClim::Refresh()
{
    TBlock* block = CurrentBlock();
    if (!block)
        return;
    // A block without valid data is first filled from the last archived record.
    if (!block->IsValid())
        Services().LoadArchived(*block, kArchiveLast, 0);
    // The image with the operator's unsent values laid over it (the panel's
    // moves and the table editor's), those marked.
    const EditTracker& edits = TypedEdits(*block);
    {
        // The braces end the overlay once the grid has its copy; UpdateControls lays its own.
        const TypedEditsLaid laid(*block);
        BlockToGrid(block, *HandModel);
    }
    // Grid cells are offset by one from block fields because of the caption row and column: field
    // column 2, row 5 is cell (3, 6). Edits with param 0 or less are not marked.
    for (const EditedField& f : edits.Fields())
        if (f.param > 0 && HandModel->Contains(f.col + 1, f.param + 1))
            HandModel->SetCellColor(f.col + 1, f.param + 1, kMarkedCellColor);
    HandModel->SetEditMode(true);
    UpdateControls();
    // Taken from the recorded edits and not from the panel's own moves, so a value typed in the
    // table editor also brings up the question when the tab is left.
    Modified = !edits.Fields().empty();
}

void TFHandClim::UpdateControls()
{
    const HandClimEntry* e = CurrentEntry();
    TBlock* block = CurrentBlock();
    if (!e || !block)
        return;
    // While this is set, the slider handler returns at once; otherwise setting a slider from the
    // block would be recorded as an operator's move.
    Busy = true;
    const TypedEditsLaid laid(*block);
    QString text;
    for (QWidget* w : findChildren<QWidget*>()) {
        const int32_t tag = TagOf(w);
        // Widgets whose tag ends in six zeros, 0 included, stand for no row and are skipped.
        if (tag % 1000000 == 0)
            continue;
        const int32_t r = HandRowForView(tag, e->View);
        int value = 0;
        // State 2 is the starting value, so a row this view does not have ends up hidden like a
        // cell in that state.
        uint8_t state = 2;
        text.clear();
        if (r > 0 && r <= block->ParamCount) {
            // A zone's values sit in the even columns: zone 1 in column 2, zone 3 in column 6. The
            // cell state is picked up straight after this call, before the next widget's call can
            // change it.
            value = int(std::nearbyint(block->Value(kModeFormat, 2 * e->Zone, r, text)));
            state = Ctx().Cell.CellState;
        }
        if (auto* label = qobject_cast<TFPicLabel*>(w)) {
            // The hot index is 0, so value 0 selects the off picture and 1 the on picture, in the
            // order AddSwitchPictures added them.
            label->SetImageIndex(label->HotImageIndex() + value);
            label->SetCaption(text);
        } else if (auto* gauge = qobject_cast<TGauge*>(w)) {
            gauge->SetProgress(value);
        } else if (auto* slider = qobject_cast<QSlider*>(w)) {
            slider->setValue(value);
        } else if (auto* panel = qobject_cast<TFPicPanel*>(w)) {
            // A panel carries the tag of its group's first switch, so that one row decides whether
            // the whole group is visible.
            panel->setVisible(state != 2);
        }
    }
    Busy = false;
}

void TFHandClim::FLAutoHandClick(TFPicLabel* label)
{
    if (Busy || !label)
        return;
    const HandClimEntry* e = CurrentEntry();
    TBlock* block = CurrentBlock();
    // Toggles between the two pictures: index 0 gives 1, index 1 gives 0. This works because the
    // hot index is 0.
    const int v = (label->ImageIndex() + 1) % 2;
    label->SetImageIndex(label->HotImageIndex() + v);
    if (!e || !block)
        return;
    const int32_t r = HandRowForView(TagOf(label), e->View);
    if (r > 0) {
        // The caption takes the text that Move returns, so the label shows the same wording as the
        // grid cell.
        const QString text = Move(*block, 2 * e->Zone, r, QString::number(v));
        label->SetCaption(text);
    }
    Modified = true;
}

void TFHandClim::TBSetPozit1Change(QSlider* slider)
{
    if (Busy || !slider)
        return;
    const HandClimEntry* e = CurrentEntry();
    TBlock* block = CurrentBlock();
    if (!e || !block)
        return;
    const int p = slider->value();
    const int32_t tag = TagOf(slider);
    const int32_t r = HandRowForView(tag, e->View);
    if (r != 0) {
        Move(*block, 2 * e->Zone, r, QString::number(p));
    }
    // Finds the gauge by its tag and moves it directly, without a full refresh during the drag.
    const int32_t t = tag % 1000000;
    for (TGauge* g : findChildren<TGauge*>()) {
        if (TagOf(g) % 1000000 == t)
            g->SetProgress(p);
    }
    Modified = true;
}

// Records one operator value and shows it in the grid and the table editor. Column and row are
// block fields, not grid cells. The text is a copy passed on by reference, so what is returned is
// whatever the block left in it.
QString TFHandClim::Move(TBlock& block, int col, int row, QString text)
{
    // A field of the operator's unsent values, beside the image (never
    // in it), whatever record is shown: the table editor shows it too.
    {
        // The braces limit the live side to the recording; the display calls below run after it
        // has ended.
        const LiveSideIn live(block);
        TypedEdits(block).Record(block, [&] { block.Value(kModeParse, col, row, text); }, col, row);
    }
    block.Modified = 1;
    SetGridText(col + 1, row + 1, text);
    RefreshSetGridBlock(&block);
    return text;
}

// Takes grid coordinates, already shifted by one from the block's fields. A cell outside the grid
// is skipped without notice.
void TFHandClim::SetGridText(int col, int row, const QString& text)
{
    if (!HandModel->Contains(col, row))
        return;
    HandModel->SetText(col, row, text);
    HandModel->SetCellColor(col, row, kMarkedCellColor);
}

bool TFHandClim::Ask(const QString& text)
{
    // When the AskYesNo hook is set it answers in place of the dialog.
    if (AskYesNo)
        return AskYesNo(text);
    // About the controller of the tab shown.
    const HandClimEntry* e = CurrentEntry();
    return Services().ConfirmOk(text, e ? e->View : nullptr);
}

// Answers whether the tab may be left. It drops nothing itself; the caller forgets the edits after
// a yes.
bool TFHandClim::ListClimCtrChanging()
{
    if (!Modified)
        return true;
    return Ask(Msg(104) + QLatin1Char(' ') + Msg(11));
}

void TFHandClim::ListClimCtrChange(int index)
{
    // An index of -1, which the tab bar reports when it has no tabs, also ends here.
    if (index < 0 || index >= int(tabs_.size()))
        return;
    lastTab_ = index;
    SelectedZone() = uint16_t(tabs_[size_t(index)].Zone);
    Refresh();
}

bool TFHandClim::TBSendToCtrClick()
{
    const HandClimEntry* e = CurrentEntry();
    TBlock* block = CurrentBlock();
    if (!e || !block)
        return false;
    QString question = Msg(105);
    question.replace(QStringLiteral("%s"), e->View->DisplayName());
    if (!Ask(Msg(10) + QLatin1Char(' ') + question + QLatin1Char(' ') + Msg(11)))
        return false;
    // The callback can run after the panel has been destroyed, so it holds a guarded pointer,
    // which Qt sets to null with the object.
    QPointer<TFHandClim> self(this);
    // The live image with the operator's unsent values laid over it goes to
    // the controller, whatever record the view or the editor shows; the
    // values stay unsent until the controller holds them (the delivery). A
    // send the link cannot take (it said why) leaves the panel changed.
    const OperatorWrite command(*block);
    // Must stay alive until WriteToController has returned, so that the image it takes includes
    // the edits. Being declared last, it is undone before command.
    const TypedEditsLaid laid(*block);
    return block->WriteToController([self] {
        if (self)
            self->Refresh();
    });
}

void TFHandClim::TBShowCtrClick()
{
    const HandClimEntry* e = CurrentEntry();
    if (e && ShowView)
        ShowView(e->View);
}

// Call while the view is closing: the shared list and tabs_ hold plain pointers to it.
void TFHandClim::ViewClosed(TFController* view)
{
    auto& list = HandClimList();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [view](const HandClimEntry& e) { return e.View == view; }),
               list.end());
    // Determined before FillTabs, which rebuilds tabs_ without the closed view.
    const bool current = CurrentEntry() && CurrentEntry()->View == view;
    FillTabs();
    if (current) {
        // The grid would otherwise go on showing values of the closed view, and a leftover
        // Modified would raise a question about them.
        HandModel->Clear();
        Modified = false;
    }
}

bool TFHandClim::eventFilter(QObject* watched, QEvent* event)
{
    // The release counts as the click, whichever mouse button it was. The event is then passed on
    // to normal handling.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (auto* label = qobject_cast<TFPicLabel*>(watched))
            FLAutoHandClick(label);
    }
    return QWidget::eventFilter(watched, event);
}

TFHandClim& HandClimForm()
{
    auto& slot = HandClimSlot();
    if (!slot)
        slot = std::make_unique<TFHandClim>();
    return *slot;
}

// Qt widgets must be gone before the QApplication is, and the static slot by itself would keep the
// panel until program exit. A later HandClimForm call builds a new one.
void DestroyHandClimForm() { HandClimSlot().reset(); }

// Null when the panel has not been built; unlike HandClimForm it does not create one.
TFHandClim* ExistingHandClimForm() { return HandClimSlot().get(); }

void AddSwitchPictures(TImageList& list)
{
    // Off before on: in an empty list they become pictures 0 and 1, the numbers the switch labels
    // count on.
    for (const bool on : {false, true}) {
        // A toggle: the knob left on grey when off, right on green when on.
        QPixmap picture(kSwitchPictureSize);
        // A new pixmap has undefined content, so the corners outside the rounded body must be
        // cleared.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(80, 80, 80), 1));
        painter.setBrush(on ? QColor(40, 170, 60) : QColor(170, 170, 170));
        painter.drawRoundedRect(QRectF(0.5, 0.5, 31, 15), 7.5, 7.5);
        painter.setBrush(Qt::white);
        // The knob keeps one pixel from the body at either end: it starts at 1.5 against 0.5 when
        // off, and ends at 30.5 against 31.5 when on.
        painter.drawEllipse(QRectF(on ? 17.5 : 1.5, 1.5, 13, 13));
        // The painter must let go of the pixmap before the list takes it.
        painter.end();
        list.Add(picture);
    }
}

// ---- TFStrategy852U ----

TFStrategy852U::TFStrategy852U(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FStrategy852U"));
    setWindowTitle(QStringLiteral("Стратегия управления"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("TBCtr"));
    TBSendToCtr = AddButton(bar, "TBSendToCtr", QStringLiteral("Передать в контроллер"));
    TBShowCtr = AddButton(bar, "TBShowCtr", QStringLiteral("Показать контроллер"));
    ComboBox291 = new QComboBox(bar);
    ComboBox291->setObjectName(QStringLiteral("ComboBox291"));
    bar->addWidget(ComboBox291);
    layout->addWidget(bar);

    auto* grid = new QGridLayout;
    for (int c = 0; c < 8; ++c) {
        auto* h = new QLabel(QString::fromUtf8(kStrategyColumnNames[size_t(c)]), this);
        h->setObjectName(QStringLiteral("StaticText%1").arg(c + 1));
        grid->addWidget(h, 0, c + 1);
    }
    for (int a = 1; a <= kStrategyActuators; ++a) {
        auto* h = new QLabel(QString::fromUtf8(kStrategyActuatorNames[size_t(a - 1)]), this);
        h->setObjectName(QStringLiteral("StaticText%1").arg(a + 8));
        grid->addWidget(h, a, 0);
        for (int s = 1; s <= kStrategySituations; ++s) {
            // Numbers the pairs row by row from 1: actuator 3, situation 2 gives 4 * 2 + 2 = 10,
            // stored at index 9. The factor 4 must equal kStrategySituations, or numbers would
            // collide or leave gaps.
            const int k = 4 * (a - 1) + s;
            auto* cell = new QWidget(this);
            auto* row = new QHBoxLayout(cell);
            row->setContentsMargins(0, 0, 0, 0);
            // Starts with its own "1" because the spin box gets its value before the connection
            // below exists. FromControls reads this field, not the spin box.
            auto* edit = new QLineEdit(QStringLiteral("1"), cell);
            edit->setObjectName(QStringLiteral("Edit%1").arg(k));
            edit->setReadOnly(true);
            auto* updown = new QSpinBox(cell);
            updown->setObjectName(QStringLiteral("UpDown%1").arg(k));
            updown->setRange(0, kStrategyMaxPriority);
            updown->setValue(1);
            row->addWidget(edit);
            row->addWidget(updown);
            connect(updown, &QSpinBox::valueChanged, edit,
                    [edit](int v) { edit->setText(QString::number(v)); });
            // Column 0 holds the actuator names, so situation 3 takes column 5 for the priority
            // and column 6 for the direction.
            grid->addWidget(cell, a, 2 * s - 1);
            auto* combo = new QComboBox(this);
            combo->setObjectName(QStringLiteral("ComboBox%1").arg(k));
            // The item index is the stored direction: 0 is down, 1 is up.
            combo->addItems({QStringLiteral("Вниз"), QStringLiteral("Вверх")});
            combo->setCurrentIndex(0);
            grid->addWidget(combo, a, 2 * s);
            Edit[size_t(k - 1)] = edit;
            UpDown[size_t(k - 1)] = updown;
            ComboBox[size_t(k - 1)] = combo;
        }
    }
    layout->addLayout(grid);
    BitBtn1 = new QToolButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setText(QStringLiteral("Восстановить стратегии по умолчанию"));
    layout->addWidget(BitBtn1);
    ListClimCtr = new QTabBar(this);
    ListClimCtr->setObjectName(QStringLiteral("ListClimCtr"));
    ListClimCtr->addTab(QStringLiteral("Тепл 1"));
    ListClimCtr->addTab(QStringLiteral("Тепл 2"));
    layout->addWidget(ListClimCtr);
    stratGrid_ = std::make_unique<GridModel>();
    StratGrid = new GridView(*stratGrid_, this);
    StratGrid->setObjectName(QStringLiteral("StratGrid"));
    StratGrid->setMaximumHeight(80);
    layout->addWidget(StratGrid);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    layout->addWidget(StatusBar1);

    connect(TBSendToCtr, &QToolButton::clicked, this, [this] { TBSendToCtrClick(); });
    connect(TBShowCtr, &QToolButton::clicked, this, [this] { TBShowCtrClick(); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
    // Connected after the tabs were added, so building the form does not yet call LoadZone.
    connect(ComboBox291, &QComboBox::currentIndexChanged, this, [this] { LoadZone(); });
    connect(ListClimCtr, &QTabBar::currentChanged, this, [this] { LoadZone(); });
}

// Members are destroyed before the QWidget base deletes its children, so without the explicit
// delete the view would outlive stratGrid_. Deleting a child also takes it off its parent's list,
// so it is not deleted twice.
TFStrategy852U::~TFStrategy852U()
{
    // The grid view goes before the model it shows.
    delete StratGrid;
}

void TFStrategy852U::ShowForController(TFController* view)
{
    if (!view || view->ZoneCount == 0)
        return;
    // The form serves one view at a time, and at most its first eight zones. Restored defaults of
    // other views stay in restored_.
    StrategyZones.clear();
    for (int z = 1; z <= view->ZoneCount && z <= 8; ++z)
        StrategyZones.push_back({view, z});
    StrategyZoneCount = int(StrategyZones.size());
    FillZoneList();
    BringForward(*this);
    LoadZone();
}

void TFStrategy852U::FillZoneList()
{
    // Clearing and refilling would emit index changes and run LoadZone for them; ShowForController
    // loads once itself when the list is complete.
    const QSignalBlocker block(ComboBox291);
    ComboBox291->clear();
    for (const StrategyZoneEntry& e : StrategyZones)
        ComboBox291->addItem(QStringLiteral("Зона ") + QString::number(e.Zone));
    if (ComboBox291->count() > 0)
        ComboBox291->setCurrentIndex(0);
}

// Returns the chosen zone's bytes inside the block's own image, so writing to the span changes the
// block. It is empty without a chosen zone or strategy block, or when the image is too short.
std::span<uint8_t> TFStrategy852U::SelectedRecord() const
{
    const int i = ComboBox291->currentIndex();
    if (i < 0 || i >= int(StrategyZones.size()))
        return {};
    const StrategyZoneEntry& e = StrategyZones[size_t(i)];
    TBlock* block = e.View->Blocks[kStrategyBlockIndex];
    if (!block)
        return {};
    const auto image = block->Image();
    const size_t start = size_t(e.Zone - 1) * block->ColStride;
    // A pair takes two bytes, and the full set must fit. The record may still be shorter than
    // kStrategyRecordBytes at the end of the image.
    if (start + kStrategyPairs * 2 > image.size())
        return {};
    return image.subspan(start, std::min<size_t>(kStrategyRecordBytes, image.size() - start));
}

// Reloads the controls for the chosen zone. Changes made in them and not sent are overwritten,
// except restored defaults, which restored_ keeps.
void TFStrategy852U::LoadZone()
{
    // The strategy the operator sent is shown while its write waits.
    const int i = ComboBox291->currentIndex();
    TBlock* block = i >= 0 && i < int(StrategyZones.size()) ? StrategyZones[size_t(i)].View->Blocks[kStrategyBlockIndex]
                                                            : nullptr;
    std::optional<std::array<StrategyPair, kStrategyPairs>> read;
    {
        std::optional<WaitingWritesLaid> sent;
        if (block)
            sent.emplace(*block);
        // Copied into read while sent is still laid over the image; the span itself would show the
        // plain image after the braces.
        if (const auto record = SelectedRecord(); !record.empty())
            read = LoadStrategy(record);
    }
    // The controls keep what they showed when there is no record to read.
    if (!read)
        return;
    // As the controls hold it: a direction past the list is none.
    shown_ = *read;
    // The combo box shows nothing for -1 and reports -1 back, so an unchanged pair compares equal
    // when sending and its stored byte is left alone.
    for (StrategyPair& p : shown_)
        p.Direction = p.Direction <= 1 ? p.Direction : -1;
    // Defaults he restored and has not sent are shown until he sends them.
    const auto restored = restored_.find(SelectedZone());
    // shown_ stays at the block's values even when restored defaults are displayed, so the
    // defaults that differ count as changes when sending.
    const auto& pairs = restored != restored_.end() ? restored->second : shown_;
    for (int k = 0; k < kStrategyPairs; ++k) {
        const QSignalBlocker b(UpDown[size_t(k)]);
        UpDown[size_t(k)]->setValue(pairs[size_t(k)].Priority);
        // Set by hand because the blocked spin box does not update it. The spin box limits the
        // value to its range while this text keeps the number read, so a stored priority beyond
        // the range is not taken for a change.
        Edit[size_t(k)]->setText(QString::number(pairs[size_t(k)].Priority));
        ComboBox[size_t(k)]->setCurrentIndex(pairs[size_t(k)].Direction);
    }
}

// Serves as the key of restored_. With no zone chosen it is a null view and zone 0.
std::pair<const TFController*, int32_t> TFStrategy852U::SelectedZone() const
{
    const int i = ComboBox291->currentIndex();
    if (i < 0 || i >= int(StrategyZones.size()))
        return {nullptr, 0};
    return {StrategyZones[size_t(i)].View, StrategyZones[size_t(i)].Zone};
}

std::array<StrategyPair, kStrategyPairs> TFStrategy852U::FromControls() const
{
    std::array<StrategyPair, kStrategyPairs> pairs{};
    for (int k = 0; k < kStrategyPairs; ++k) {
        pairs[size_t(k)].Priority = Edit[size_t(k)]->text().toInt();
        pairs[size_t(k)].Direction = ComboBox[size_t(k)]->currentIndex();
    }
    return pairs;
}

bool TFStrategy852U::Ask(const QString& text)
{
    if (AskYesNo)
        return AskYesNo(text);
    // About the controller of the zone chosen.
    return Services().ConfirmOk(text, SelectedZone().first);
}

bool TFStrategy852U::TBSendToCtrClick()
{
    const auto record = SelectedRecord();
    // Covers no zone chosen, no strategy block and an image too short for the pairs; the operator
    // is not asked in these cases.
    if (record.empty())
        return false;
    if (!Ask(QStringLiteral("Передать в контроллер блок \"Старатегии\" ?")))
        return false;
    const int i = ComboBox291->currentIndex();
    TBlock* block = StrategyZones[size_t(i)].View->Blocks[kStrategyBlockIndex];
    // The zone's strategy goes to the controller over the live image and the
    // operator's writes that wait, whatever record the editor shows; the
    // image takes it with the write's delivery.
    // Only the pairs he changed from what the form showed go as his: the
    // others keep what the block holds with the sends that wait.
    const std::array<StrategyPair, kStrategyPairs> mine = FromControls();
    const auto zone = SelectedZone();
    bool sent = false;
    {
        const OperatorWrite command(*block);
        // Fetched again inside the command's scope, so that changes are laid over the image the
        // command prepared and not over the one checked above.
        const std::span<uint8_t> now = SelectedRecord();
        // A scratch copy receives the encoded pairs; the loop then carries over just the bytes
        // that differ from shown_.
        std::vector<uint8_t> stored(now.begin(), now.end());
        StoreStrategy(mine, stored);
        for (int k = 0; k < kStrategyPairs; ++k) {
            const StrategyPair& a = mine[size_t(k)];
            const StrategyPair& b = shown_[size_t(k)];
            // Pair k has its priority at byte 2k and its direction right after it. If just the
            // priority of pair 5 was changed, byte 10 is written and byte 11 keeps what the block
            // holds.
            const size_t p = size_t(2 * k);
            if (p + 1 >= now.size())
                break;
            if (a.Priority != b.Priority)
                now[p] = stored[p];
            if (a.Direction != b.Direction)
                now[p + 1] = stored[p + 1];
        }
        // Called before the braces close, while the image still carries the changed bytes.
        sent = block->WriteToController(nullptr);
    }
    // The reload comes after the command has ended, and shows the sent strategy while its write
    // waits. If the send fails, the controls and the restored defaults stay as they are.
    if (sent) {
        restored_.erase(zone);
        LoadZone();
    }
    return sent;
}

bool TFStrategy852U::BitBtn1Click()
{
    const auto record = SelectedRecord();
    if (record.empty())
        return false;
    if (!Ask(QStringLiteral("Восстановить стратегии по умолчания ?")))
        return false;
    // The form's own until he sends them: the block keeps the controller's.
    std::vector<uint8_t> defaults(kDefaultStrategy.begin(), kDefaultStrategy.end());
    // Limited to the same directions as in LoadZone, so that both sides of the comparison when
    // sending use -1 for none.
    std::array<StrategyPair, kStrategyPairs> pairs = LoadStrategy(defaults);
    for (StrategyPair& p : pairs)
        p.Direction = p.Direction <= 1 ? p.Direction : -1;
    // Kept under view and zone, so the defaults survive a switch to another zone and back. Nothing
    // is sent here.
    restored_[SelectedZone()] = pairs;
    LoadZone();
    return true;
}

void TFStrategy852U::TBShowCtrClick()
{
    const int i = ComboBox291->currentIndex();
    if (i >= 0 && i < int(StrategyZones.size()) && ShowView)
        ShowView(StrategyZones[size_t(i)].View);
}

void TFStrategy852U::ViewClosed(TFController* view)
{
    const bool had = std::any_of(StrategyZones.begin(), StrategyZones.end(),
                                 [view](const StrategyZoneEntry& e) { return e.View == view; });
    // Done even when the form shows another view, because the keys hold the view's address and a
    // later view could be created at the same one.
    std::erase_if(restored_, [view](const auto& r) { return r.first.first == view; });
    if (!had)
        return;
    // The whole list can go, because ShowForController fills it from a single view.
    StrategyZones.clear();
    StrategyZoneCount = 0;
    FillZoneList();
    // Without zones there is nothing left to edit; ShowForController brings the form forward
    // again.
    hide();
}

TFStrategy852U& StrategyForm()
{
    auto& slot = StrategySlot();
    if (!slot)
        slot = std::make_unique<TFStrategy852U>();
    return *slot;
}

// Needed before the QApplication ends, as for the hand panel.
void DestroyStrategyForm() { StrategySlot().reset(); }

TFStrategy852U* ExistingStrategyForm() { return StrategySlot().get(); }

} // namespace vz
