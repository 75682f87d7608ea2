/*
 * Builds and runs one window class for several climate controller models. TagsOf picks a model's
 * tag tables, the constructor turns them into labels, gauges, panels and zone buttons, and Setup
 * makes the data blocks behind them. A tag holds a row number and, in its hundred-thousands digit,
 * a zone column; digit 0 follows CurrentZone, so a zone button needs only to change CurrentZone
 * and bind again. Placement goes from LayoutContent to LayoutForm, which may grow the content and
 * start LayoutContent once more. RefreshView ends in ShowStatus, by way of the warnings grid or
 * the analyzer list, and Blocks[0] is the state block the whole class reads.
 */
#include "vizirad/views/climate/climview_views.h"

#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"
#include "vizirad/main/main_chart_panel.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/archive.h"
#include "platform/chart/chart_view.h"
#include "platform/chart/chart_model.h"
#include "platform/grid/grid_view.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/flow_pipes.h"
#include "vizirad/core/value_rows.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview37_blocks.h"
#include "vizirad/views/climate/climview714_blocks.h"
#include "vizirad/views/climate/climview_forms.h"

#include <QAction>
#include <QEvent>
#include <QSignalBlocker>
#include <QPrinter>
#include <QPrintDialog>
#include <QItemSelectionModel>
#include <QFileInfo>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QApplication>
#include <functional>
#include <QStandardItem>
#include <QLabel>
#include <QListWidget>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <span>

namespace vz {

namespace {

// Tag of a component that carries only the translation marker.
constexpr int32_t kTranslateOnly = 10000000;
// Tags of the header panel of the warnings grid.
constexpr int32_t kAlarmHeaderTag = 1200000;
// Kind of the state rows that carry a sensor status byte.
constexpr uint8_t kSensorKind = 24;
// Analyzer items the 714 and 37 views evaluate per zone.
constexpr int kAnalyzerItems = 30;
// A view narrower than this is maximised by a click on a value label.
constexpr int kNarrowView = 700;
// Width of the warnings area at the right of the picture.
constexpr int kAlarmWidth = 310;
// The caption before a zone's state text there.
constexpr int kZoneStateCaption = 60;
// The zone bar: the buttons, under them each zone's four texts.
constexpr int kZoneBarHeight = 100;
// Four texts start at y = 26 and step by this: the last covers 77 to 93, which still lies inside
// kZoneBarHeight.
constexpr int kZoneTextRow = 17;
// One zone's share of the bar: a caption of 50, a text of 94 and 6 left before the next zone.
constexpr int kZoneTextColumn = 150;
// Columns of captioned value rows over the picture.
constexpr int kColumnWidth = 300;
constexpr int kColumnGap = 12;
// How much wider a column's captions may grow where the window has room.
constexpr int kMaxCaptionGrowth = 160;
// How much taller than the family's size the content may grow for rows and
// panels that find no room beside the picture.
constexpr int kMaxGrowth = 4000;
constexpr int kRowHeight = 18;
// The state block's texts carry their units.
constexpr ValueRowLook kFormRows{.rowHeight = kRowHeight, .captionWidth = 186, .valueWidth = 114,
                                 .unitWidth = 0, .unitLabels = false};
// Room for a value with its unit ("2416,6 ppm/10") without cutting it.
constexpr ValueRowLook kPanelRows{.rowHeight = kRowHeight, .captionWidth = 172, .valueWidth = 114,
                                  .unitWidth = 0, .unitLabels = false};

// A caption longer than its field ends in "…"; its tip keeps it whole.
void ElideCaption(QLabel* value)
{
    // The caption is a sibling of the value, named "cap" plus the value's object name. A value
    // that has not been laid out yet may have none.
    auto* cap = value->parentWidget()->findChild<QLabel*>(QStringLiteral("cap") + value->objectName(),
                                                          Qt::FindDirectChildrenOnly);
    // A wrapping caption has two lines for its text and keeps it whole.
    if (!cap || cap->wordWrap())
        return;
    // The cut starts from the tip and not from the shown text, so a caption that was shortened in
    // a narrow column gets its words back when the column grows.
    cap->setText(cap->fontMetrics().elidedText(cap->toolTip(), Qt::ElideRight, cap->width()));
}

// The data tree draws the leaf under the mouse pointer as usual, on white.
class DataTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Group nodes carry no kTreeDataRole and keep the usual look under the pointer; the change is
    // for leaves.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if ((option->state & QStyle::State_MouseOver) && index.data(kTreeDataRole).isValid()) {
            option->backgroundBrush = QBrush(Qt::white);
            // With the flag left in, the style would paint its own hover look over the white
            // background.
            option->state &= ~QStyle::State_MouseOver;
        }
    }
};

// A panel of the form and the value controls on it. Circuit panels also
// carry the four animated boxes of the circuit, a caption label and a
// picture label.
struct FormPanel {
    const char* Name;
    const char* Caption;
    int32_t Tag;
    // The spans own nothing: they point into the tag arrays of this file, which live as long as
    // the program. A span over a temporary array would dangle, because the constructor and
    // LayoutForm read these tables later.
    std::span<const int32_t> Labels;
    std::span<const int32_t> Gauges;
    std::span<const int32_t> Shows;
    int32_t PicLabel; // 0 = none (not a circuit panel)
};

// Value labels, gauges and animations laid over the picture, by model.
struct FormTags {
    std::span<const int32_t> Labels;
    std::span<const int32_t> Gauges;
    std::array<int32_t, 4> ZoneTexts; // tags z x 100000 + these on the zone bar; 0 = none
    std::array<const char*, 4> ZoneTextCaptions; // short captions of those texts
    // How many zone buttons the constructor makes, not how many zones the controller has.
    // ApplyZoneVisibility hides the surplus after Setup: with 4 zones, buttons 5 to 8 go. The 37
    // makes no buttons in spite of its 2.
    int MaxZones;
    std::span<const int32_t> Shows = {};
    std::span<const FormPanel> Panels = {};
    // Rows 1..WideRows of the state block are controller-wide.
    int WideRows = 20;
    // The form's size when it opens: room for every row and panel.
    QSize DefaultSize = {1280, 800};
};

// Tags of a circuit's flow strips, the pieces of its pipe.
constexpr int32_t kCircuitBoxTags[] = {10003, 13029, 12003, 13010};

// A circuit's pipe in its panel's heading, a loop under the pump: up the
// left leg from the valve's side, along the top into the pump, down the
// right leg and back along the bottom. Its strips lie on a drawn pipe by
// their kind; the left leg leaves a piece of pipe below its strips, where
// they sample the water, and is tall enough for the farthest of them to
// sample on the leg. Places the pump at the heading's right end (`right`,
// `top`) and returns the loop's left edge and the heading's height.
constexpr int kCircuitPipe = 7;
constexpr int kCircuitLoopWidth = 100;
constexpr int kCircuitLoopDrop = 34;
constexpr int kCircuitSampleRoom = 16;

// With a pump of 20 x 20 the upper pipe runs at top + 10 and the lower at top + 44. The result is
// then a left edge of right - 113 and a height of 50, which LayoutPanel takes as the height of the
// heading.
std::pair<int, int> LayCircuitPipe(QWidget& panel, const std::vector<TFBox*>& strips, QWidget& pump, int right,
                                   int top)
{
    pump.move(right - pump.width(), top);
    // The points given to PipeRect are centre lines; a pipe 7 thick reaches 3 to either side of
    // them. The strips' end points below use this half to stop at the corners.
    const int half = kCircuitPipe / 2;
    const int pumpX = pump.x() + pump.width() / 2;
    const int upper = top + pump.height() / 2;
    const int lower = upper + kCircuitLoopDrop;
    const int left = pumpX - kCircuitLoopWidth;
    LayPipePicture(panel, QStringLiteral("Pipe") + pump.objectName(),
                   {PipeRect({left, upper}, {pumpX, upper}, kCircuitPipe),
                    PipeRect({left, upper}, {left, lower}, kCircuitPipe),
                    PipeRect({pumpX, upper}, {pumpX, lower}, kCircuitPipe),
                    PipeRect({left, lower}, {pumpX, lower}, kCircuitPipe)});
    // StripsByKind sorts the strips by flow direction, and its result is indexed by the kind less
    // kFlowRight. That works as long as kFlowRight is the lowest of the four kinds.
    const auto byKind = StripsByKind(strips);
    // The strips climb from 16 above the lower corner to the outer edge of the upper pipe, a run
    // of 21 with the drop of 34.
    LayStripsAlong(byKind[kFlowUp - kFlowRight], {left, lower - kCircuitSampleRoom}, {left, upper - half},
                   kCircuitPipe);
    LayStripsAlong(byKind[kFlowRight - kFlowRight], {left + half + 1, upper}, {pump.x() - 1, upper}, kCircuitPipe);
    // The right leg starts a little below the pump's picture, so that the strips do not run over
    // it.
    LayStripsAlong(byKind[kFlowDown - kFlowRight], {pumpX, pump.geometry().bottom() + 4},
                   {pumpX, lower - half - 1}, kCircuitPipe);
    LayStripsAlong(byKind[kFlowLeft - kFlowRight], {pumpX - half - 1, lower}, {left + half + 1, lower},
                   kCircuitPipe);
    // The 3 added at the end keeps the rows under the heading clear of the lower pipe.
    return {left - half, lower + half + 3 - top};
}

// The 863's 74 value labels: the weather and the boiler water, then the
// zone's climate, its targets, heating circuits, vents, screen, fans,
// pressure regulator, heat, fogging and mixing valves.
constexpr int32_t k863Labels[] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18, 19,
    21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38, 39,
    40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  69,  70,  77,  78,  85,  86,  93,  94, 101,
    102, 104, 105, 111, 112, 117, 122, 123, 124, 131, 133, 134, 138, 142, 146, 150, 154};
constexpr int32_t k863Gauges[] = {29, 30, 31};

// The 852U and 852S forms carry the same panels over rows that lie apart
// in their state tables: each panel's tags by model.
struct PanelRows852 {
    const char* Name;
    const char* Caption;
    // In this and the arrays below, index 0 is the 852U and index 1 the 852S; PanelsOf852 uses its
    // argument directly as that index.
    std::array<int32_t, 2> Tag;      // the panel's own tag: 852U, 852S
    std::array<int32_t, 2> PicLabel; // 0 = no circuit panel
    std::array<std::span<const int32_t>, 2> Labels;
    std::array<std::span<const int32_t>, 2> Gauges;
    std::array<std::span<const int32_t>, 2> Shows;
};

// Value labels, gauges and animations on the 852 forms, 852U then 852S.
constexpr int32_t k852ULabels[] = {18, 6, 3, 45, 17, 2, 12, 1, 38, 27, 25, 24, 29, 26, 22,
                                   21, 213, 23, 193, 44, 207, 203, 28, 32, 34, 31, 33, 46, 30,
                                   36};
constexpr int32_t k852UGauges[] = {181, 177, 187, 191, 189};
constexpr int32_t k852UShows[] = {205};
constexpr int32_t k852SLabels[] = {39, 18, 4, 3, 41, 42, 40, 115, 111, 36, 37, 35, 38, 51,
                                   50, 65, 33, 53, 25, 15, 17, 2, 12, 1, 6, 21, 22};
constexpr int32_t k852SGauges[] = {166, 168, 174, 170, 172, 119, 120};
constexpr int32_t k852SShows[] = {184, 139, 48};

// The regulator's rows have the same numbers in both state tables, so one array serves both
// models.
constexpr int32_t k852RegLabels[] = {123, 124, 9, 10};
constexpr int32_t k852RegGauges[] = {184};
// The circuit tables are regular, which helps to check an edit: the 852S rows lie 11 below the
// 852U rows (120 and 109), and from circuit to circuit the first five labels step by 8 (120, 112,
// 104), the last label and the gauge by 4 (172, 168, 164).
constexpr int32_t k852UC5Labels[] = {120, 114, 115, 121, 117, 172};
constexpr int32_t k852SC5Labels[] = {109, 103, 104, 110, 106, 161};
constexpr int32_t k852UC5Gauges[] = {173};
constexpr int32_t k852SC5Gauges[] = {162};
constexpr int32_t k852UC4Labels[] = {112, 106, 107, 113, 109, 168};
constexpr int32_t k852SC4Labels[] = {101, 95, 96, 102, 98, 157};
constexpr int32_t k852UC4Gauges[] = {169};
constexpr int32_t k852SC4Gauges[] = {158};
constexpr int32_t k852UC3Labels[] = {104, 98, 99, 105, 101, 164};
constexpr int32_t k852SC3Labels[] = {93, 87, 88, 94, 90, 153};
constexpr int32_t k852UC3Gauges[] = {165};
constexpr int32_t k852SC3Gauges[] = {154};
constexpr int32_t k852UC2Labels[] = {96, 90, 91, 97, 93, 160};
constexpr int32_t k852SC2Labels[] = {85, 79, 80, 86, 82, 149};
constexpr int32_t k852UC2Gauges[] = {161};
constexpr int32_t k852SC2Gauges[] = {150};
constexpr int32_t k852UC1Labels[] = {88, 82, 83, 89, 85, 156};
constexpr int32_t k852SC1Labels[] = {77, 71, 72, 78, 74, 145};
constexpr int32_t k852UC1Gauges[] = {157};
constexpr int32_t k852SC1Gauges[] = {146};
constexpr int32_t k852UScreenLabels[] = {132, 136, 180};
constexpr int32_t k852SScreenLabels[] = {121, 125, 169};
constexpr int32_t k852UScreenGauges[] = {181};
constexpr int32_t k852SScreenGauges[] = {170};
constexpr int32_t k852UFogLabels[] = {153, 152, 201, 200};
constexpr int32_t k852SFogLabels[] = {142, 141, 190, 189};
constexpr int32_t k852UCo2Labels[] = {36, 63, 192};
constexpr int32_t k852SCo2Labels[] = {36, 56, 181};
constexpr int32_t k852UCo2Gauges[] = {193};
constexpr int32_t k852SCo2Gauges[] = {182};
constexpr int32_t k852UFanLabels[] = {139, 194};
constexpr int32_t k852SFanLabels[] = {128, 183};
constexpr int32_t k852UFanShows[] = {195};
constexpr int32_t k852SFanShows[] = {184};
constexpr int32_t k852UHeaterLabels[] = {197, 196};
constexpr int32_t k852SHeaterLabels[] = {186, 185};
constexpr int32_t k852UHeaterShows[] = {197};
constexpr int32_t k852SHeaterShows[] = {186};

// The order of the entries is the order in which the constructor makes the panels and, through
// PanelContents, the order in which LayoutForm flows them into the columns. Moving an entry moves
// its panel on the form.
constexpr PanelRows852 k852Panels[] = {
    {"FPanel4", "Регулятор", {10000184, 10000184}, {0, 0}, {k852RegLabels, k852RegLabels},
     {k852RegGauges, k852RegGauges}, {}},
    {"FPanel13", "Контур 5", {119, 109}, {175, 164}, {k852UC5Labels, k852SC5Labels},
     {k852UC5Gauges, k852SC5Gauges}, {}},
    {"FPanel14", "Контур 4", {111, 101}, {171, 160}, {k852UC4Labels, k852SC4Labels},
     {k852UC4Gauges, k852SC4Gauges}, {}},
    {"FPanel15", "Контур 3", {103, 93}, {167, 156}, {k852UC3Labels, k852SC3Labels},
     {k852UC3Gauges, k852SC3Gauges}, {}},
    {"FPanel16", "Контур 2", {95, 85}, {163, 152}, {k852UC2Labels, k852SC2Labels},
     {k852UC2Gauges, k852SC2Gauges}, {}},
    {"FPanel17", "Контур 1", {88, 77}, {159, 148}, {k852UC1Labels, k852SC1Labels},
     {k852UC1Gauges, k852SC1Gauges}, {}},
    {"FPanel12", "Экран", {179, 169}, {0, 0}, {k852UScreenLabels, k852SScreenLabels},
     {k852UScreenGauges, k852SScreenGauges}, {}},
    {"FPanel11", "СИОД", {197, 141}, {0, 0}, {k852UFogLabels, k852SFogLabels}, {}, {}},
    {"FPanel10", "CO2", {192, 181}, {0, 0}, {k852UCo2Labels, k852SCo2Labels},
     {k852UCo2Gauges, k852SCo2Gauges}, {}},
    {"FPanel9", "Вентилят", {139, 183}, {0, 0}, {k852UFanLabels, k852SFanLabels}, {},
     {k852UFanShows, k852SFanShows}},
    {"FPanel8", "Калориф", {196, 185}, {0, 0}, {k852UHeaterLabels, k852SHeaterLabels}, {},
     {k852UHeaterShows, k852SHeaterShows}},
};

// The panels of one of the two 852 models (0 = 852U, 1 = 852S).
std::array<FormPanel, std::size(k852Panels)> PanelsOf852(size_t m)
{
    std::array<FormPanel, std::size(k852Panels)> panels{};
    for (size_t i = 0; i < panels.size(); ++i) {
        const PanelRows852& p = k852Panels[i];
        // Positional initialisation: the values must follow the member order of FormPanel, with
        // PicLabel last. Labels, Gauges and Shows have the same type, so a swap among them would
        // compile.
        panels[i] = {p.Name, p.Caption, p.Tag[m], p.Labels[m], p.Gauges[m], p.Shows[m],
                     p.PicLabel[m]};
    }
    return panels;
}
// TagsOf hands out spans over these two arrays, so they have to outlive the views; as locals of
// TagsOf they would be gone before the constructor reads them.
const auto k852UPanels = PanelsOf852(0);
const auto k852SPanels = PanelsOf852(1);

constexpr int32_t k714Labels[] = {1, 2, 3, 4, 5, 6, 12, 21, 22, 23, 24, 25, 26, 39, 41};
constexpr int32_t k714Gauges[] = {29, 30};
// The 37: the weather and the accumulated sun (rows 12..20 are the
// controller's own, kept once), then the same rows of zone A and of zone B.
constexpr int32_t k37Labels[] = {1,      2,      3,      4,      5,      6,      12,     100021, 100022,
                                 100023, 100024, 100039, 200021, 200022, 200023, 200024, 200039};
constexpr int32_t k37Gauges[] = {29};

// The result is a small bundle of spans, so LayoutForm can ask for it anew at each layout instead
// of keeping a copy in the view.
FormTags TagsOf(ClimateModel model)
{
    switch (model) {
    case ClimateModel::M863:
        return {k863Labels, k863Gauges, {21, 22, 39, 41}, {"t°", "RH", "t° зад", "RH зад"}, 8};
    case ClimateModel::M852U:
        return {k852ULabels, k852UGauges, {58, 31, 60, 27}, {"t° зад", "t°", "RH зад", "RH"}, 8,
                k852UShows, k852UPanels, 20, {1290, 960}};
    case ClimateModel::M852S:
        return {k852SLabels, k852SGauges, {51, 27, 41, 25}, {"t° зад", "t°", "Фрам", "RH"}, 8,
                k852SShows, k852SPanels, 20, {1290, 960}};
    case ClimateModel::M714:
        return {k714Labels, k714Gauges, {21, 22, 39, 41}, {"t°", "RH", "t° зад", "RH зад"}, 4,
                {}, {}, 20, {1100, 860}};
    case ClimateModel::M37:
        // Four zeros mean no texts on the zone bar: the 37 shows both zones side by side and has
        // no zone to choose.
        return {k37Labels, k37Gauges, {0, 0, 0, 0}, {}, 2, {}, {}, 20, {1000, 620}};
    }
    // Reached just for a value outside the enumerators; the view then gets the 863's tables and
    // not an empty form.
    return {k863Labels, k863Gauges, {21, 22, 39, 41}, {"t°", "RH", "t° зад", "RH зад"}, 8};
}

// An empty name tells Setup to load no picture. That is so for the 852U and for the 864 variant of
// the 863.
QString Picture(ClimateModel model, bool v864)
{
    switch (model) {
    case ClimateModel::M863: return v864 ? QString() : QStringLiteral("Climat37_1.jpg");
    case ClimateModel::M852U: return {};
    case ClimateModel::M852S:
    case ClimateModel::M714: return QStringLiteral("Climat37_1.jpg");
    case ClimateModel::M37: return QStringLiteral("Climat37.jpg");
    }
    return {};
}

void SetLabelColour(QLabel* label, int32_t bgr)
{
    const QColor c = ColorFromBgr(bgr);
    // A code that gives no valid colour leaves the label in the colour it had.
    if (!c.isValid())
        return;
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
}

} // namespace

TFClimatView::TFClimatView(ClimateModel model, QWidget* parent) : TFPicCtr(parent), model_(model)
{
    setWindowTitle(QStringLiteral("Теплица"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorFromBgr(kMoneyGreen));
    setPalette(pal);
    // A widget inside another window does not paint its palette's Window colour unless this is on.
    setAutoFillBackground(true);
    // This makes widgets only. The blocks come later, in Setup, so layout code that runs in
    // between has to cope with a BlockCount of 0.
    CreateClimateComponents();
}

TFClimatView::~TFClimatView()
{
    // The Existing functions are used here because HandClimForm() would create the panel just to
    // tell it that a view goes.
    if (TFHandClim* form = ExistingHandClimForm())
        form->ViewClosed(this);
    else {
        // Without a panel the shared list can still hold entries with a raw pointer to this view;
        // they are taken out by hand so that a panel made later does not follow them.
        auto& list = HandClimList();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const HandClimEntry& e) { return e.View == this; }),
                   list.end());
    }
    if (TFStrategy852U* form = ExistingStrategyForm())
        form->ViewClosed(this);
    // The blocks read the climate fields of this object while they go.
    FreeBlocks();
}

// Widgets get their tag here and their row definitions later. Members that a model does not get
// stay null, and the layout and refresh code uses that as its test for the model's parts.
void TFClimatView::CreateClimateComponents()
{
    const FormTags tags = TagsOf(model_);
    Image1 = new TScaledPicture(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The picture goes to the bottom of the stack so that the labels and panels made after it are
    // drawn over it.
    Image1->lower();

    LCtr = new QLabel(QStringLiteral("Теплица 1"), this);
    LCtr->setObjectName(QStringLiteral("LCtr"));
    SetTag(LCtr, kTranslateOnly);

    for (int32_t tag : tags.Labels) {
        auto* label = new QLabel(this);
        // The name carries the tag, and the same tag can stand on the form and on a panel: row 36
        // of the 852U is both in the form's labels and on the CO2 panel. Companions such as "cap"
        // plus this name are therefore searched among the direct children of one parent.
        label->setObjectName(QStringLiteral("Label%1").arg(tag));
        SetTag(label, tag);
        // QLabel has no clicked signal, so clicks on values are caught in eventFilter. A label
        // without the filter would not react.
        label->installEventFilter(this);
        ValueLabels.push_back(label);
    }
    // This counter runs on through the panels' gauges below, which keeps the names Gauge1, Gauge2
    // and so on distinct in the whole view; the counter of the animations does the same.
    int g = 0;
    for (int32_t tag : tags.Gauges) {
        auto* gauge = new TGauge(this);
        gauge->setObjectName(QStringLiteral("Gauge%1").arg(++g));
        SetTag(gauge, tag);
    }
    // The second heading starts empty: LayoutForm gives it the name of the current zone.
    for (const char* text : {"Общие для всех зон", ""}) {
        auto* head = new QLabel(QString::fromUtf8(text), this);
        head->setObjectName(QStringLiteral("LGroup%1").arg(groupHeads_.size() + 1));
        QFont bold = head->font();
        bold.setBold(true);
        head->setFont(bold);
        groupHeads_.push_back(head);
    }
    int a = 0;
    for (int32_t tag : tags.Shows) {
        auto* show = new TGIFSShow(this);
        show->setObjectName(QStringLiteral("GIFSShow%1").arg(++a));
        SetTag(show, tag);
    }
    // The circuits' pumps share one picture list. It is made with the first pump, so a model
    // without circuits makes none.
    TImageList* pumpPictures = nullptr;
    for (const FormPanel& p : tags.Panels) {
        auto* panel = new TFPanel(this);
        panel->setObjectName(QString::fromUtf8(p.Name));
        panel->SetCaption(QString::fromUtf8(p.Caption));
        SetTag(panel, p.Tag);
        panel->setToolTip(QString::fromUtf8(p.Caption));
        panel->SetAlignment(taLeftJustify);
        PanelParts parts;
        parts.Panel = panel;
        if (p.PicLabel != 0 || !p.Gauges.empty()) {
            // A circuit's caption, and that of a panel with gauges, is its
            // own label beside them; the panel paints none.
            panel->SetCaption(QString());
            parts.Caption = new QLabel(QString::fromUtf8(p.Caption), panel);
            SetTag(parts.Caption, kTranslateOnly);
        }
        for (int32_t tag : p.Labels) {
            auto* label = new QLabel(panel);
            label->setObjectName(QStringLiteral("Label%1").arg(tag));
            SetTag(label, tag);
            label->installEventFilter(this);
            // Values keeps the order of the tag table, and LayoutPanel lists the rows in that
            // order; the form's own labels, in contrast, are sorted by row number.
            parts.Values.push_back(label);
        }
        for (int32_t tag : p.Gauges) {
            auto* gauge = new TGauge(panel);
            gauge->setObjectName(QStringLiteral("Gauge%1").arg(++g));
            SetTag(gauge, tag);
            // LayoutPanel does not size a mark but places it by the width and height set here.
            gauge->resize(56, 12);
            parts.Marks.push_back(gauge);
        }
        for (int32_t tag : p.Shows) {
            auto* show = new TGIFSShow(panel);
            show->setObjectName(QStringLiteral("GIFSShow%1").arg(++a));
            SetTag(show, tag);
            show->resize(20, 20);
            parts.Marks.push_back(show);
        }
        if (p.PicLabel != 0) {
            // The four strips of a circuit get the seeds 1 to 4, the same set in each circuit
            // panel.
            uint32_t seed = 1;
            for (int32_t tag : kCircuitBoxTags) {
                auto* box = new TFBox(panel, seed++);
                SetTag(box, tag);
                box->resize(22, 8);
                parts.Marks.push_back(box);
            }
            // The circuit's pump: switched on and off with its value.
            auto* pic = new TFPicLabel(panel);
            pic->setObjectName(QStringLiteral("PicPump%1").arg(p.PicLabel));
            SetTag(pic, p.PicLabel);
            pic->resize(20, 20);
            if (!pumpPictures)
                pumpPictures = MakeViewPictures(this, pic->size());
            ShowViewPicture(pic, pumpPictures, kPicPumpOff, true);
            parts.Marks.push_back(pic);
        }
        Panels.push_back(panel);
        // The copy holds plain pointers; the widgets belong to their Qt parents and go with the
        // view.
        PanelContents.push_back(parts);
    }

    SpeedButton14 = new QToolButton(this);
    SpeedButton14->setObjectName(QStringLiteral("SpeedButton14"));
    SpeedButton14->setToolTip(QStringLiteral("Управление механизмами"));
    SpeedButton14->setText(QStringLiteral("Управление механизмами"));
    SetTag(SpeedButton14, kTranslateOnly);
    connect(SpeedButton14, &QToolButton::clicked, this, [this] { SpeedButton14Click(); });
    // On the other models SpeedButton1 stays null, and LayoutContent then moves the animations
    // into its place.
    if (model_ == ClimateModel::M852U) {
        SpeedButton1 = new QToolButton(this);
        SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
        SpeedButton1->setToolTip(QStringLiteral("Стратегия управления"));
        SpeedButton1->setText(QStringLiteral("Стратегия управления"));
        connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    }

    // A view gets either the analyzer list or the warnings grid. RefreshView branches on the same
    // two models, and the refresh methods use their widget without a null test, so the two
    // conditions have to change together.
    if (model_ == ClimateModel::M714 || model_ == ClimateModel::M37) {
        ListView1 = new QListWidget(this);
        ListView1->setObjectName(QStringLiteral("ListView1"));
        ListView1->setToolTip(QStringLiteral("Состояние"));
        ListView1->hide();
    } else {
        FPanel19 = new QLabel(QStringLiteral("Состояние"), this);
        FPanel19->setObjectName(QStringLiteral("FPanel19"));
        SetTag(FPanel19, kAlarmHeaderTag);
        AlarmGrid = new GridModel(this);
        AlarmGrid->setObjectName(QStringLiteral("AlarmGrid"));
        AlarmGrid->SetReadOnly(true);
        StringGridAlarm = new GridView(*AlarmGrid, this);
        StringGridAlarm->setObjectName(QStringLiteral("StringGridAlarm"));
    }

    FPBarZone = new QWidget(this);
    FPBarZone->setObjectName(QStringLiteral("FPBarZone"));
    ZoneBar = new QToolBar(FPBarZone);
    ZoneBar->setObjectName(QStringLiteral("ZoneBar"));
    LNZone = new QLabel(FPBarZone);
    LNZone->setObjectName(QStringLiteral("LNZone"));
    // The 37 gets no buttons: the entries of TBZone stay null and CurrentZone keeps the 1 that
    // Setup gives it.
    const int buttons = model_ == ClimateModel::M37 ? 0 : tags.MaxZones;
    for (int z = 1; z <= buttons; ++z) {
        auto* b = new QToolButton(ZoneBar);
        b->setObjectName(QStringLiteral("TBZone%1").arg(z));
        b->setText(QStringLiteral("Зона %1").arg(z));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        // The zone sits in the hundred-thousands digit, from where TBZone1Click reads it back
        // through TagColumn and ApplyZoneVisibility decides whether the button shows.
        SetTag(b, kZoneButtonTag + z * 100000);
        ZoneBar->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, b] { TBZone1Click(b); });
        TBZone[size_t(z - 1)] = b;
        for (int k = 0; k < 4; ++k) {
            if (tags.ZoneTexts[size_t(k)] == 0)
                continue;
            auto* st = new TStaticText(FPBarZone);
            // Four numbers are reserved for a zone, so the third text of zone 2 is StaticText7.
            st->setObjectName(QStringLiteral("StaticText%1").arg(4 * (z - 1) + k + 1));
            // Row 21 of zone 3 becomes tag 300021. With the zone fixed in the tag, the text keeps
            // to its zone whichever one is current.
            SetTag(st, z * 100000 + tags.ZoneTexts[size_t(k)]);
            const int x = 4 + kZoneTextColumn * (z - 1);
            const int y = 26 + kZoneTextRow * k;
            auto* cap = new QLabel(QString::fromUtf8(tags.ZoneTextCaptions[size_t(k)]), FPBarZone);
            // LayoutZoneBar finds the text of a caption by taking these three letters off its
            // name; another prefix length would break that link.
            cap->setObjectName(QStringLiteral("cap") + st->objectName());
            cap->setGeometry(x, y, 50, kZoneTextRow - 1);
            st->setGeometry(x + 50, y, kZoneTextColumn - 56, kZoneTextRow - 1);
            zoneTextCaps_.push_back(cap);
        }
    }
    if (model_ == ClimateModel::M714) {
        TreeModel = new QStandardItemModel(this);
        TreeView1 = new QTreeView(this);
        TreeView1->setObjectName(QStringLiteral("TreeView1"));
        TreeView1->setToolTip(QStringLiteral("Данные"));
        TreeView1->setHeaderHidden(true);
        TreeView1->setModel(TreeModel);
        TreeView1->setMouseTracking(true);
        TreeView1->setItemDelegate(new DataTreeDelegate(TreeView1));
        TreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::SelectedClicked);
        // The connection has to come after setModel, because setting a model gives the tree a new
        // selection model and a connection to the one before it would stay silent.
        connect(TreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& index) { TreeView1Change(index); });
        Create714Chart();
        connect(TreeModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
            // itemChanged also comes when the program itself writes to the tree. Without this flag
            // a refresh would be taken for the operator renaming a leaf, and the rename below,
            // which writes to the item, would call itself again.
            if (treeRefreshing_ || !item || !Blocks[0])
                return;
            treeRefreshing_ = true;
            RenameDataLeaf(*item, *Blocks[0]);
            treeRefreshing_ = false;
        });
        // Four lines for the zones' states, hidden until RefreshAnalyzer has a text for them.
        for (int z = 1; z <= 4; ++z) {
            auto* st = new QLabel(this);
            st->setObjectName(QStringLiteral("STZone%1").arg(z));
            st->hide();
            STZone[size_t(z - 1)] = st;
            // Whose state the text is.
            auto* cap = new QLabel(QStringLiteral("Зона %1").arg(z), this);
            cap->setObjectName(QStringLiteral("capSTZone%1").arg(z));
            cap->hide();
            STZoneCaps[size_t(z - 1)] = cap;
        }
    }
    if (model_ == ClimateModel::M37) {
        // The zones' captions head their groups of rows.
        groupHeads_.pop_back();
        for (const char* zone : {"Зона А", "Зона Б"}) {
            auto* head = new QLabel(QString::fromUtf8(zone), this);
            // The list holds one entry when the loop starts, so the names come out as LTepl1 and
            // LTepl2. ColumnCaption looks the zones' captions up by these names.
            head->setObjectName(QStringLiteral("LTepl%1").arg(groupHeads_.size()));
            head->setFont(groupHeads_.front()->font());
            groupHeads_.push_back(head);
        }
    }
    ScrollOwnControls(tags.DefaultSize);
    resize(tags.DefaultSize);
}

void TFClimatView::resizeEvent(QResizeEvent* event)
{
    // The base class handles the new size first, since LayoutContent works from the ContentRect
    // that results.
    TFPicCtr::resizeEvent(event);
    LayoutContent();
}

// A hidden row takes no place in the columns, so the rest has to close up or make room again.
void TFClimatView::BoundControlsShownChanged() { LayoutForm(); }

void TFClimatView::LayoutContent()
{
    // Tells LayoutForm that the content now has real measures and that it may grow the content if
    // the blocks do not fit.
    placed_ = true;
    // Laid out in the scroll area's content, at least at the family's size.
    const QRect room = ContentRect();
    const int top = room.top();
    // bottom is the first line below the room, as QRect's own bottom is the last one inside, hence
    // the + 1. isHidden is asked because isVisible would be false for as long as the window itself
    // is not shown.
    const int bottom = FPBarZone->isHidden() ? room.bottom() + 1 : room.bottom() + 1 - kZoneBarHeight;
    const int pictureWidth = std::max(0, room.width() - kAlarmWidth);
    // The 714's chart with its tool bar lies below the picture.
    const int chartTop = std::max(top, bottom - 260);
    // The picture ends where the chart's tool bar begins; without a chart it reaches down to the
    // zone bar.
    const int pictureBottom = Chart1 && ToolBar1 && TreeView1 ? chartTop : bottom;
    Image1->setGeometry(0, top, pictureWidth, std::max(0, pictureBottom - top));
    LCtr->setGeometry(8, top + 4, 300, 20);
    SpeedButton14->setGeometry(8, std::max(top, bottom - 36), 180, 28);
    if (SpeedButton1)
        SpeedButton1->setGeometry(196, std::max(top, bottom - 36), 180, 28);
    // The form's animations beside the buttons.
    int sx = SpeedButton1 ? 392 : 204;
    // Direct children only, because the animations on panels are placed by LayoutPanel.
    for (TGIFSShow* show : Content()->findChildren<TGIFSShow*>(Qt::FindDirectChildrenOnly)) {
        show->setGeometry(sx, std::max(top, bottom - 38), 32, 32);
        sx += 40;
    }
    const int right = pictureWidth;
    if (StringGridAlarm) {
        FPanel19->setGeometry(right, top, kAlarmWidth, 20);
        StringGridAlarm->setGeometry(right, top + 20, kAlarmWidth, std::max(0, bottom - top - 20));
    }
    if (ListView1 && TreeView1) {
        const int half = std::max(0, (bottom - top) / 2);
        ListView1->setGeometry(right, top, kAlarmWidth, half);
        // The 80 kept free at the bottom are the four state lines of 20 each that are placed
        // below.
        TreeView1->setGeometry(right, top + half, kAlarmWidth, std::max(0, bottom - top - half - 80));
        if (Chart1) {
            ToolBar1->setGeometry(0, chartTop, right, 26);
            // Of the 260 reserved for the chart the tool bar takes 26 and the chart 194; the last
            // 40 stay free for the buttons, which start at bottom - 36.
            Chart1->setGeometry(0, chartTop + 26, right, std::max(0, bottom - chartTop - 66));
            // Only the height is set: the horizontal place belongs to Chart1MouseMove, which moves
            // the label along with the pointer.
            LTimeChart->move(LTimeChart->x(), chartTop + 4);
        }
    } else if (ListView1) {
        ListView1->setGeometry(right, top, kAlarmWidth, std::max(0, bottom - top));
    }
    for (int z = 0; z < 4; ++z) {
        // These labels exist on the 714 alone. The first zone's line starts at bottom - 80 and the
        // fourth's at bottom - 20.
        if (STZone[size_t(z)]) {
            const int y = bottom - 20 * (4 - z);
            STZoneCaps[size_t(z)]->setGeometry(right + 4, y, kZoneStateCaption - 8, 18);
            STZone[size_t(z)]->setGeometry(right + kZoneStateCaption, y, kAlarmWidth - kZoneStateCaption, 18);
        }
    }
    FPBarZone->setGeometry(0, bottom, room.width(), kZoneBarHeight);
    ZoneBar->setGeometry(0, 0, room.width() / 2, 24);
    LNZone->setGeometry(room.width() / 2, 0, room.width() / 2, 24);
    // Has to come last: LayoutForm takes its area from the positions just given to LCtr,
    // SpeedButton14, ToolBar1 and Image1.
    LayoutForm();
}

// Places the heading, an optional subheading and the value rows of one panel and sets the panel's
// size from them. LayoutForm calls it before it flows the columns, because the resulting height is
// the height of the panel's block.
void TFClimatView::LayoutPanel(PanelParts& parts)
{
    TFPanel& panel = *parts.Panel;
    const QMargins m = panel.contentsMargins();
    const int inner = kColumnWidth - m.left() - m.right();
    // The heading row: the caption (painted by the panel or a label of the
    // circuit), its marks at the right.
    constexpr int kHead = 20;
    int head = kHead;
    int x = m.left() + inner;
    // A circuit's strips and pump make its pipe; the other marks stand
    // before it.
    std::vector<TFBox*> strips;
    QWidget* pump = nullptr;
    std::vector<QWidget*> marks;
    for (QWidget* w : parts.Marks) {
        if (auto* strip = qobject_cast<TFBox*>(w))
            strips.push_back(strip);
        else if (qobject_cast<TFPicLabel*>(w))
            pump = w;
        else
            marks.push_back(w);
    }
    if (pump && !strips.empty()) {
        // From here on the free part of the heading ends at the pipe's left edge, so marks and
        // caption stay left of the loop.
        const auto [left, height] = LayCircuitPipe(panel, strips, *pump, x - 4, m.top());
        // The valve's gauge ends on the pipe's corner.
        x = left + 4;
        head = height;
    } else if (pump) {
        // A pump without strips has no pipe to sit on and is lined up like the other marks.
        marks.push_back(pump);
    }
    // Marks are set from the right edge inwards, last one first, so that from left to right they
    // stand in the order they were made.
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
        QWidget* w = *it;
        x -= w->width() + 4;
        // Centred in the first 20 of the heading even if a circuit made it taller: a gauge 12 high
        // sits 4 down.
        w->move(x, m.top() + (kHead - w->height()) / 2);
    }
    // The caption reaches the marks: it names the gauge beside it.
    if (parts.Caption)
        parts.Caption->setGeometry(m.left() + 2, m.top() + 2, std::max(90, x - 2 - m.left() - 2), kRowHeight);
    // Rows named after one part ("Контур подлотковый - Максимум…") name it
    // once, under the panel's heading unless that is its name, and show
    // their own words: cut to the panel's width, "Максимум" and "Минимум"
    // read alike.
    TBlock* state = BlockCount > 0 ? Blocks[0] : nullptr;
    // Counts how many rows begin with the same part name. The key keeps the " - ", since it is
    // later handed on as the prefix to drop. A dash at the very start names no part and does not
    // count.
    std::map<QString, int> prefixes;
    for (QLabel* value : parts.Values)
        if (const TParamDef* def = state ? state->ParamDef(TagParam(TagOf(value))) : nullptr)
            if (const qsizetype dash = def->Name.indexOf(QStringLiteral(" - ")); dash > 0)
                ++prefixes[def->Name.left(dash + 3)];
    QString shared;
    // A prefix must stand on at least two rows to be taken out. The highest count wins, and at a
    // tie the one that sorts first, as the map is walked in order and a later one has to be
    // larger. prefixes[shared] is not evaluated while shared is empty, so the lookup adds no
    // entry.
    for (const auto& [prefix, count] : prefixes)
        if (count >= 2 && (shared.isEmpty() || count > prefixes[shared]))
            shared = prefix;
    const QString heading = (parts.Caption ? parts.Caption->text() : panel.Caption()).trimmed();
    const QString part = shared.isEmpty() ? QString() : shared.chopped(3).trimmed();
    // Looked up by name because layouts repeat: the label made the first time is used again and
    // not stacked on the old one.
    auto* sub = panel.findChild<QLabel*>(QStringLiteral("sub") + panel.objectName(), Qt::FindDirectChildrenOnly);
    const bool subHeading = !part.isEmpty() && part != heading;
    if (subHeading) {
        if (!sub) {
            sub = new QLabel(&panel);
            sub->setObjectName(QStringLiteral("sub") + panel.objectName());
        }
        sub->setText(part);
        // Beside the circuit's pipe where it fits there, else a row of its own.
        const int beside = x - 2 - m.left() - 2;
        // A circuit's heading of 50 passes the test for 38 and has room for a second line left of
        // the pipe; a plain heading of 20 does not and gets an extra row. The text must also fit
        // whole into the width left of the pipe.
        if (head >= 2 * kRowHeight + 2 && sub->fontMetrics().horizontalAdvance(part) + 4 <= beside) {
            sub->setGeometry(m.left() + 2, m.top() + 2 + kRowHeight, beside, kRowHeight);
        } else {
            sub->setGeometry(m.left() + 2, m.top() + head, inner - 2, kRowHeight);
            head += kRowHeight;
        }
    }
    // Hides a subheading that no longer applies, and shows a new one: a child made after its
    // parent is on screen stays hidden until it is told to show.
    if (sub)
        sub->setVisible(subHeading);
    // A row whose caption does not fit beside its value takes two lines.
    ValueRowLook look = kPanelRows;
    look.dropPrefix = shared;
    const int rows = int(parts.Values.size());
    // The rectangle allows two lines for every row as an upper limit; the height that counts is
    // the one returned.
    const int height = LayoutValueRows(*this, parts.Values,
                                       QRect(m.left() + 2, m.top() + head, inner - 2, 2 * rows * kRowHeight), look);
    // Shortening comes after the rows are placed, since it needs the captions' final widths.
    for (QLabel* value : parts.Values)
        ElideCaption(value);
    panel.resize(kColumnWidth, m.top() + head + height + m.bottom() + 2);
}

// Gives 0 without a state block or a definition for the row, so such a gauge gets a one-line row.
int TFClimatView::GaugeNameWidth(const TGauge& gauge)
{
    const TParamDef* def = BlockCount > 0 && Blocks[0] ? Blocks[0]->ParamDef(TagParam(TagOf(&gauge))) : nullptr;
    return def ? gauge.fontMetrics().horizontalAdvance(def->Name.trimmed()) : 0;
}

// Works in four steps: collect the visible rows, gauges and panels as blocks, flow them into
// columns of the basic width, grow the content if they do not fit, then widen the columns into the
// spare room and place the widgets.
void TFClimatView::LayoutForm()
{
    // A layout can be asked for while the controls are still being made; the zone bar comes after
    // the labels and panels and serves as the sign that they exist.
    if (!FPBarZone)
        return;
    const FormTags tags = TagsOf(model_);
    const bool is37 = model_ == ClimateModel::M37;
    if (!is37)
        groupHeads_[1]->setText(LNZone->text());
    // The groups of rows: controller-wide, then the zone (the 37: each
    // zone); a group's gauges follow its values.
    const size_t groups = groupHeads_.size();
    std::vector<std::vector<QLabel*>> values(groups);
    for (QLabel* label : ValueLabels) {
        const int32_t tag = TagOf(label);
        const int32_t param = TagParam(tag);
        size_t group = param <= tags.WideRows ? 0 : 1;
        // On the 37 the zone digit of the tag chooses the group: tag 200021 goes to group 2, zone
        // B. The clamp keeps the index inside the list of headings whatever the digit is.
        if (is37 && group == 1)
            group = size_t(std::clamp<int32_t>((tag / 100000) % 10, 1, int32_t(groups) - 1));
        // isHidden tells the label's own state, so the sorting into groups is also right before
        // the window is on screen.
        if (!label->isHidden()) {
            values[group].push_back(label);
            continue;
        }
        // A row the controller does not have leaves no caption or unit
        // where it was laid out before.
        for (const char* prefix : {"cap", "unit"})
            if (auto* companion = label->parentWidget()->findChild<QLabel*>(QLatin1String(prefix) + label->objectName(),
                                                                            Qt::FindDirectChildrenOnly))
                companion->hide();
    }
    // The tag tables are not in row order (the 852U's starts 18, 6, 3), so the rows are put in
    // order of their numbers here. Labels with equal numbers keep their table order.
    for (auto& g : values)
        std::stable_sort(g.begin(), g.end(), [this](QLabel* a, QLabel* b) {
            return TagParam(TagOf(a)) < TagParam(TagOf(b));
        });
    std::vector<TGauge*> gauges;
    for (TGauge* gauge : Content()->findChildren<TGauge*>(Qt::FindDirectChildrenOnly))
        gauges.push_back(gauge);

    // What goes into the columns, in order.
    struct Item {
        // One of the four members is set in an item. For the gauge SIZE_MAX means none, because 0
        // is a valid index.
        QLabel* head = nullptr;
        QLabel* value = nullptr;
        size_t gauge = SIZE_MAX;
        PanelParts* panel = nullptr;
    };
    // items and blocks run in parallel, and so do the positions that FlowInColumns returns: index
    // i means the same thing in all three. Whoever adds to one has to add to the other.
    std::vector<Item> items;
    std::vector<FlowBlock> blocks;
    for (size_t g = 0; g < groups; ++g) {
        // The gauges follow the rows of the second group, so they also keep its heading visible
        // when the group has no value rows.
        const bool gaugesHere = g == 1;
        const bool shown = !values[g].empty() || (gaugesHere && !gauges.empty());
        groupHeads_[g]->setVisible(shown);
        if (!shown)
            continue;
        items.push_back({.head = groupHeads_[g]});
        // The flag keeps a heading from standing alone at the foot of a column, away from its
        // first row.
        blocks.push_back({kRowHeight + 2, true});
        for (QLabel* v : values[g]) {
            items.push_back({.value = v});
            // A caption that does not fit beside its value takes two lines.
            blocks.push_back({CaptionNeedsTwoLines(*this, *v, kColumnWidth, kFormRows) ? 2 * kRowHeight : kRowHeight});
        }
        if (gaugesHere)
            for (size_t k = 0; k < gauges.size(); ++k) {
                items.push_back({.gauge = k});
                // 64 is kept for the bar and its gap, so in a column of 300 a name of up to 232
                // stays on one line and a longer one takes two.
                blocks.push_back({GaugeNameWidth(*gauges[k]) + 4 > kColumnWidth - 64 ? 2 * kRowHeight : kRowHeight});
            }
    }
    for (PanelParts& parts : PanelContents) {
        // The height read two lines below is the one this call has just set.
        LayoutPanel(parts);
        items.push_back({.panel = &parts});
        blocks.push_back({parts.Panel->height() + 4});
    }

    const int top = LCtr->y() + 24;
    int bottom = SpeedButton14->y() - 6;
    // The 714's chart lies above the buttons, so there the rows end at its tool bar.
    if (Chart1 && ToolBar1)
        bottom = std::min(bottom, ToolBar1->y() - 6);
    const QRect area(8, top, std::max(0, Image1->width() - 16), std::max(0, bottom - top));
    bool fits = true;
    // The first pass uses the basic width. It settles whether the content has to grow and how many
    // columns come into use.
    std::vector<QPoint> at = FlowInColumns(blocks, area, kColumnWidth, kColumnGap, &fits);
    // What finds no room beside the picture lies below it: the content
    // grows as far as every block then finds room, and the window scrolls
    // to it. Only once the content has its size (not while the view is
    // made).
    if (!fits && placed_ && !growing_ && area.width() >= kColumnWidth) {
        // Tries the same flow in an area made taller by one row at a time, until everything fits
        // or kMaxGrowth is used up. The positions are thrown away; the height alone matters.
        QRect taller = area;
        while (!fits && taller.height() < area.height() + kMaxGrowth) {
            taller.setHeight(taller.height() + kRowHeight);
            FlowInColumns(blocks, taller, kColumnWidth, kColumnGap, &fits);
        }
        // LayoutContent calls this method again. The flag stops that inner call from growing the
        // content a second time, which could otherwise go on without end. The inner call places
        // the widgets, so the outer one just returns.
        growing_ = true;
        GrowContent(LaidOutFor() + QSize(0, taller.height() - area.height()));
        LayoutContent();
        growing_ = false;
        return;
    }
    // Room the columns leave at the right widens their captions, so that a
    // caption is cut only where the window has no room for it.
    std::vector<int> lefts;
    // Counts the columns in use by their distinct left edges.
    for (const QPoint& p : at)
        if (std::find(lefts.begin(), lefts.end(), p.x()) == lefts.end())
            lefts.push_back(p.x());
    const int columns = std::max<int>(1, int(lefts.size()));
    const int spare = area.width() - columns * kColumnWidth - (columns - 1) * kColumnGap;
    // Three columns in an area 954 wide leave 954 - 900 - 24 = 30, so each grows by 10 to 310. A
    // negative rest gives 0, and kMaxCaptionGrowth caps the gain.
    const int extra = std::clamp(spare / columns, 0, kMaxCaptionGrowth);
    const int columnWidth = kColumnWidth + extra;
    if (extra > 0) {
        // A caption the wider column holds on one line leaves no empty line.
        std::vector<FlowBlock> wider = blocks;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].value)
                wider[i].Height =
                    CaptionNeedsTwoLines(*this, *items[i].value, columnWidth, kFormRows) ? 2 * kRowHeight : kRowHeight;
        bool widerFits = false;
        std::vector<QPoint> widerAt = FlowInColumns(wider, area, columnWidth, kColumnGap, &widerFits);
        // With fresh heights the blocks can fall differently and may no longer fit. In that case
        // the old heights are kept at the new width, and a row may then hold more height than its
        // caption needs.
        if (widerFits) {
            blocks = std::move(wider);
            at = std::move(widerAt);
        } else {
            at = FlowInColumns(blocks, area, columnWidth, kColumnGap);
        }
    }
    ValueRowLook rowsLook = kFormRows;
    // The whole gain goes to the captions; the value fields stay as wide as before.
    rowsLook.captionWidth += extra;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const QPoint p = at[i];
        if (item.head) {
            item.head->setGeometry(p.x(), p.y(), columnWidth, kRowHeight);
        } else if (item.value) {
            // The height from blocks must be used here, as it decided where the next block begins.
            LayoutValueRows(*this, {item.value}, QRect(p, QSize(columnWidth, blocks[i].Height)), rowsLook);
            ElideCaption(item.value);
        } else if (item.gauge != SIZE_MAX) {
            TGauge* gauge = gauges[item.gauge];
            // A long name takes room from its bar, down to a bar of 60;
            // longer still, it takes two lines beside the bar.
            const int rowHeight = blocks[i].Height;
            QLabel* cap = LayoutBarCaption(*this, *gauge, QRect(p.x(), p.y(), rowsLook.captionWidth - 4, rowHeight));
            // Measured from the tip, which holds the full name, since the shown text may already
            // be shortened.
            const int needed = cap->fontMetrics().horizontalAdvance(cap->toolTip()) + 4;
            // With a caption field of 182 in a column of 300, a name 200 wide needs 204 and leaves
            // 88 for the bar, while a name 120 wide keeps the 182 and leaves 110, so short names
            // have their bars in line.
            const int capWidth = rowHeight > kRowHeight
                                     ? rowsLook.captionWidth - 4
                                     : std::clamp(needed, rowsLook.captionWidth - 4,
                                                  std::max(rowsLook.captionWidth - 4, columnWidth - 64));
            cap->setWordWrap(rowHeight > kRowHeight);
            // LayoutBarCaption above fitted the name to the first width. A two-line caption gets
            // the full text back, and a caption whose width changed is laid out again to match.
            if (rowHeight > kRowHeight)
                cap->setText(cap->toolTip());
            else if (capWidth != rowsLook.captionWidth - 4)
                LayoutBarCaption(*this, *gauge, QRect(p.x(), p.y(), capWidth, rowHeight));
            // The bar is 12 high and centred: 3 down in a row of 18 and 12 down in a row of 36.
            gauge->setGeometry(p.x() + capWidth + 4, p.y() + (rowHeight - kRowHeight) / 2 + 3,
                               columnWidth - capWidth - 8, kRowHeight - 6);
        } else if (item.panel) {
            item.panel->Panel->move(p);
        }
    }
    LayoutZoneBar();
}

void TFClimatView::LayoutZoneBar()
{
    // A text's caption shows with it; its tip names the row in full.
    for (QLabel* cap : zoneTextCaps_) {
        // Takes "cap" off the caption's name to find its text.
        auto* st = FPBarZone->findChild<TStaticText*>(cap->objectName().mid(3));
        if (!st)
            continue;
        // On a one-zone view the texts are hidden by ApplyZoneVisibility, and their captions,
        // which carry no tag of their own, follow them here.
        cap->setVisible(!st->isHidden());
        const TParamDef* def =
            BlockCount > 0 && Blocks[0] ? Blocks[0]->ParamDef(TagParam(TagOf(st))) : nullptr;
        cap->setToolTip(def ? def->Name.trimmed() : QString());
    }
}

bool TFClimatView::eventFilter(QObject* watched, QEvent* event)
{
    // A release of any mouse button on a value counts as a click. The event is not consumed but
    // goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (auto* label = qobject_cast<QLabel*>(watched);
            label && (std::find(ValueLabels.begin(), ValueLabels.end(), label) != ValueLabels.end() ||
                      qobject_cast<TFPanel*>(label->parentWidget())))
            InfoLabelClick(label);
    }
    return TFPicCtr::eventFilter(watched, event);
}

// Turns the empty form into the view of one controller. The order matters: identity, blocks, model
// rules, current zone, visibility, layout; each step reads what an earlier one has set.
void TFClimatView::Setup(const TControllerId& id)
{
    // Comes first because the variant test below reads Id.
    TFPicCtr::Setup(id);
    TypeName = model_ == ClimateModel::M37 ? QString() : QStringLiteral("Climat");
    IdCaptionEntry = 178;
    // Models other than these two are not asked for the 864 variant.
    const bool v864 = (model_ == ClimateModel::M863 || model_ == ClimateModel::M852U) &&
                      ClimateVariant864(Id.Id1);
    // The block makers report the archive block through this pointer; on the 37 it stays null, and
    // so does PCArchiveBlock.
    TBlock* archive = nullptr;
    switch (model_) {
    case ClimateModel::M714:
        clim714::CreateClimate714Blocks(*this, *this, &archive);
        break;
    case ClimateModel::M37:
        // The 37 keeps no PC archive block.
        clim37::CreateClimate37Blocks(*this);
        break;
    case ClimateModel::M852U:
        Create852UBlocks(*this, *this, v864, &archive);
        break;
    case ClimateModel::M852S:
        Create852SBlocks(*this, *this, &archive);
        break;
    default:
        CreateClimateBlocks(*this, *this, v864, &archive);
        break;
    }
    PCArchiveBlock = archive;
    // Needs Blocks[0], so it follows the making of the blocks.
    ApplyModelRules();
    // Has to be set before ApplyZoneVisibility: a tag without a zone digit takes its column from
    // CurrentZone, and a column above 1 would count as belonging to that zone.
    CurrentZone = 1;
    if (TBZone[0]) {
        TBZone[0]->setChecked(true);
        LNZone->setText(TBZone[0]->text());
    }
    FPBarZone->setVisible(ZoneCount > 1 && model_ != ClimateModel::M37);
    ApplyZoneVisibility();
    // Captions and their widths come from the row definitions of the new blocks, so the layout
    // made before they existed is redone.
    LayoutForm();
    const QString picture = Picture(model_, v864);
    if (!picture.isEmpty())
        LoadSkin(Image1, picture);
    BuildDataTree();
}

void TFClimatView::BuildDataTree()
{
    if (!TreeModel || !Blocks[0])
        return;
    // Remembers whether the configuration was valid for this tree; RefreshAnalyzer builds the tree
    // anew when that changes.
    treeConfigured_ = ConfigBlock && ConfigBlock->IsValid();
    // Making a leaf editable raises itemChanged as well, which must not be taken for a rename.
    treeRefreshing_ = true;
    TreeModel->clear();
    Blocks[0]->AddToTree(*TreeModel);
    // The operator may rename the leaves.
    std::function<void(QStandardItem*)> editable = [&](QStandardItem* node) {
        // Walks down through the group nodes; an item with kTreeDataRole is a leaf and ends the
        // walk. The function is held in a std::function so that it can call itself.
        for (int r = 0; r < node->rowCount(); ++r) {
            QStandardItem* child = node->child(r);
            if (child && child->data(kTreeDataRole).isValid())
                child->setEditable(true);
            else if (child)
                editable(child);
        }
    };
    for (int r = 0; r < TreeModel->rowCount(); ++r)
        editable(TreeModel->item(r));
    treeRefreshing_ = false;
}

namespace {
// The leaf's own name, kept apart from the text it shows.
constexpr int kTreeNameRole = Qt::UserRole + 20;
// The status code of the leaf's last read.
constexpr int kTreeStateRole = Qt::UserRole + 21;

// Rereads the leaves under a node and descends into its groups. The node's picture follows the
// highest status code of its own leaves; codes found in deeper groups stay with those groups.
void RefreshTreeNode(QStandardItem& node, TBlock& state)
{
    int highest = -1;
    for (int r = 0; r < node.rowCount(); ++r) {
        QStandardItem* child = node.child(r);
        if (!child)
            continue;
        const QVariant data = child->data(kTreeDataRole);
        if (!data.isValid()) {
            RefreshTreeNode(*child, state);
            continue;
        }
        const uint32_t cell = data.toUInt();
        // The leaf packs its cell into one number, the row in the upper 16 bits and the column in
        // the lower: 0x00150002 is row 21, column 2.
        const int32_t col = int32_t(cell & 0xFFFF);
        const int32_t param = int32_t(cell >> 16);
        // The first refresh keeps the plain name aside. Without it the next one would add a second
        // " =" and value to the text that already has one.
        if (!child->data(kTreeNameRole).isValid())
            child->setData(child->text(), kTreeNameRole);
        QString text;
        // Value reports the status through the shared Cells(), so it is cleared first and a code
        // left by the cell before is not taken for this one's.
        Cells().CellNoData = 0;
        state.Value(kModeFormat, col, param, text);
        const uint8_t code = uint8_t(Cells().CellNoData);
        child->setText(child->data(kTreeNameRole).toString() + QStringLiteral(" =") + text);
        child->setData(int(code), kTreeStateRole);
        const QColor color = ColorFromBgr(StateCodeColor(code));
        if (color.isValid())
            child->setForeground(color);
        // Codes of 10 and above colour their leaf but do not count for the node's picture.
        if (code < 10)
            highest = std::max(highest, int(code));
    }
    // With no code below 10 among its leaves the node keeps the picture it had.
    if (highest >= 0)
        node.setData(highest, kTreeImageRole);
}
} // namespace

void RefreshDataTree(QStandardItemModel& tree, TBlock& state)
{
    // Reading a cell changes the facts that Cells() shares with other code. They are put back at
    // the end, so a refresh of the tree leaves no trace in them.
    const CellFacts saved = Cells();
    for (int r = 0; r < tree.rowCount(); ++r)
        if (QStandardItem* item = tree.item(r))
            RefreshTreeNode(*item, state);
    Cells() = saved;
}

// Takes the text the operator typed into a leaf as the new name of its row. The caller must hold
// off its itemChanged handling, since both branches write to the leaf.
bool RenameDataLeaf(QStandardItem& leaf, TBlock& state)
{
    const QVariant data = leaf.data(kTreeDataRole);
    const int32_t param = data.isValid() ? int32_t(data.toUInt() >> 16) : 0;
    // Rows outside 1..188, and rows without a definition, cannot be renamed.
    TParamDef* def = param >= 1 && param <= 188 ? state.ParamDef(param) : nullptr;
    if (!def) {
        // A refused edit puts the known name back; the value follows with the next refresh.
        if (leaf.data(kTreeNameRole).isValid())
            leaf.setText(leaf.data(kTreeNameRole).toString());
        return false;
    }
    // The operator edits the whole shown text; the value part left in it goes.
    QString name = leaf.text();
    // The last " =" is the one RefreshTreeNode adds, so "Temp =21,5" gives "Temp". Text that
    // begins with " =" is not cut, as no name would be left.
    if (const int at = name.lastIndexOf(QStringLiteral(" =")); at > 0)
        name = name.left(at);
    name = name.left(kParamNameMax);
    // The name is changed in the block's row definition, so chart titles and captions that read
    // the definition use it from then on.
    def->Name = name;
    leaf.setData(name, kTreeNameRole);
    return true;
}

void TFClimatView::ApplyModelRules()
{
    if (model_ != ClimateModel::M852U && model_ != ClimateModel::M852S)
        return;
    // The cast gives null for a block of another class, and the clock check is then left alone.
    if (auto* state = Blocks.empty() ? nullptr : dynamic_cast<THotClimate*>(Blocks[0])) {
        state->ClockCheck.Window = k852ClockWindow;
        state->ClockCheck.Cancel = model_ == ClimateModel::M852S;
    }
}

namespace {

// A widget on a tool bar is shown and hidden through its action: the bar
// overrides the widget's own visibility.
void SetShown(QWidget* w, bool on)
{
    if (auto* bar = qobject_cast<QToolBar*>(w->parentWidget())) {
        for (QAction* a : bar->actions())
            if (bar->widgetForAction(a) == w) {
                a->setVisible(on);
                return;
            }
    }
    // Also the way for a widget whose parent is a bar that has no action for it.
    w->setVisible(on);
}

} // namespace

void TFClimatView::ApplyZoneVisibility()
{
    // Goes through the nested widgets too, so the panels' contents and the zone bar are covered in
    // one pass.
    for (QWidget* w : findChildren<QWidget*>()) {
        const int32_t tag = TagOf(w);
        // Tag 0 marks a widget that is not bound to anything, such as the containers.
        if (tag == 0)
            continue;
        const bool st = qobject_cast<TStaticText*>(w) != nullptr;
        switch (ZoneVisibilityOf(TagColumn(tag), ZoneCount, st)) {
        case ZoneVisibility::Show: SetShown(w, true); break;
        case ZoneVisibility::Hide: SetShown(w, false); break;
        case ZoneVisibility::Keep: break;
        }
    }
}

void TFClimatView::ColumnCaption(int32_t col, int32_t param, QString& text)
{
    // The 37 has its own rules: rows 1 to 11 count as controller-wide here, where the other models
    // use 1 to 20, and the zone names come from the LTepl labels because it has no buttons.
    if (model_ == ClimateModel::M37) {
        if (col == 0 && param == 0)
            text = DisplayName();
        else if (ZoneCount < 2 || col < 1 || (param >= 1 && param <= 11))
            text.clear();
        else if (col == 1 || col == 2)
            text = findChild<QLabel*>(col == 1 ? QStringLiteral("LTepl1")
                                               : QStringLiteral("LTepl2"))->text() +
                   QLatin1Char(' ');
        else
            text.clear();
        return;
    }
    // A button that was not made leaves an empty caption, so the array has its full length for any
    // model.
    std::array<QString, kClimateZoneButtons> captions;
    for (size_t i = 0; i < TBZone.size(); ++i)
        captions[i] = TBZone[i] ? TBZone[i]->text() : QString();
    text = ClimateColumnCaption(col, param, ZoneCount, DisplayName(), captions);
}

// Every reader of a tag's column comes through here, which is why a change of CurrentZone moves
// the controls without a zone digit to the other zone.
int32_t TFClimatView::TagColumn(int32_t tag) { return ClimateTagColumn(tag, CurrentZone); }

CellEditorPlan TFClimatView::EditGridCell(TBlock& block, int32_t col, int32_t param)
{
    CellEditorPlan plan = TFPicCtr::EditGridCell(block, col, param);
    // Editing a cell of the manual-mode block brings up the shared panel as well; the plan of the
    // base class is returned unchanged.
    if (HandModeBlock && &block == HandModeBlock)
        HandClimForm().ShowForController(this);
    return plan;
}

bool TFClimatView::LoadSettings(const QString& fileName)
{
    const bool ok = TFPicCtr::LoadSettings(fileName);
    if (model_ == ClimateModel::M37)
        LCtr->setText(DisplayName());
    return ok;
}

void TFClimatView::TBZone1Click(QToolButton* button)
{
    if (!button)
        return;
    // CurrentZone has to change before BindControls, which resolves the tags through it;
    // RefreshControls then fills the controls with the new zone's values.
    CurrentZone = TagColumn(TagOf(button));
    button->setChecked(true);
    LNZone->setText(button->text());
    groupHeads_[1]->setText(button->text());
    BindControls();
    RefreshControls();
}

void TFClimatView::InfoLabelClick(QLabel* label)
{
    // Chart1 exists on the 714 alone, so elsewhere a click does no more than widen a narrow view.
    if (label && Chart1) {
        const int32_t tag = TagOf(label);
        PlotCell(TagParam(tag), TagColumn(tag));
    }
    if (width() < kNarrowView)
        window()->showMaximized();
}

void TFClimatView::Create714Chart()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    TBClear = new QToolButton(ToolBar1);
    TBClear->setObjectName(QStringLiteral("_TBClear"));
    TBClear->setToolTip(QStringLiteral("Стереть графики"));
    TBClear->setText(QStringLiteral("Стереть графики"));
    ToolBar1->addWidget(TBClear);
    connect(TBClear, &QToolButton::clicked, this, [this] { TBClearClick(); });
    TBPrint = new QToolButton(ToolBar1);
    TBPrint->setObjectName(QStringLiteral("_TBPrint"));
    TBPrint->setToolTip(QStringLiteral("Печать графика"));
    TBPrint->setText(QStringLiteral("Печать графика"));
    ToolBar1->addWidget(TBPrint);
    connect(TBPrint, &QToolButton::clicked, this, [this] { TBPrintClick(); });
    DateChar = new QDateEdit(ToolBar1);
    DateChar->setObjectName(QStringLiteral("DateChar"));
    DateChar->setDisplayFormat(QStringLiteral(" dd MMMM yyyy"));
    DateChar->setCalendarPopup(true);
    ToolBar1->addWidget(DateChar);
    // The day is taken when a day chosen in the calendar closes it, not when
    // the text loses focus. The picker has its date by then: it hears the
    // calendar first.
    if (QCalendarWidget* calendar = DateChar->calendarWidget()) {
        const auto closeUp = [this] { DateCharChange(FromQDate(DateChar->date())); };
        // clicked reports the mouse and activated the Enter key, so a day can be chosen either
        // way.
        connect(calendar, &QCalendarWidget::clicked, this, closeUp);
        connect(calendar, &QCalendarWidget::activated, this, closeUp);
    }
    LTimeChart = new QLabel(this);
    LTimeChart->setObjectName(QStringLiteral("LTimeChart"));

    Chart1Model = new ChartModel(this);
    Chart1Model->SetName(QStringLiteral("Chart1"));
    // Eight line series in colours of their own (BGR).
    static constexpr int32_t kColors[8] = {0x0000FF, 0x008000, 0xFF0000, 0x008080,
                                           0x800080, 0x808000, 0x000080, 0x404040};
    for (int32_t color : kColors)
        Chart1Model->AddSeries(SeriesKind::Line, QStringLiteral(" ")).SetColor(color);
    Chart1Model->EditAxis(AxisId::Bottom, [](AxisSettings& a) {
        a.dateTime = true;
        a.labelFormat = QStringLiteral("hh:nn");
    });
    Chart1 = new ChartView(Chart1Model, this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    connect(Chart1, &ChartView::mouseMoved, this,
            [this](QPointF pos, Qt::MouseButtons, Qt::KeyboardModifiers) { Chart1MouseMove(pos); });
    // The print dialog sits behind a replaceable function, so another one can be set in its place;
    // TBPrintClick treats a false result as cancelled.
    PrintSetup = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    // Brings the new series into their empty state, with no legend entries.
    TBClearClick();
    DateChar->setDate(ToQDate(Clock::Now()));
}

// Charts one cell for the day shown in DateChar. Does nothing without a chart, without a state
// block or for a row outside 1..ParamCount.
void TFClimatView::PlotCell(int32_t param, int32_t col)
{
    TBlock* state = Blocks.empty() ? nullptr : Blocks[0];
    if (!Chart1Model || !state || param < 1 || param > state->ParamCount)
        return;
    // The index moves on before use: after clearing, the first cell goes into series 1, the eighth
    // into series 0, and the ninth replaces the first.
    chartSeries_ = (chartSeries_ + 1) % Chart1Model->SeriesCount();
    ChartSeries* series = Chart1Model->SeriesAt(chartSeries_);
    if (!series)
        return;
    // The series is emptied before the archive is read, so no old curve stays under the new title
    // when the day has no points.
    series->Clear();
    QString caption;
    ColumnCaption(col, param, caption);
    const TParamDef* def = state->ParamDef(param);
    series->SetTitle(caption + (def ? def->Name : QString()));
    series->EditLook([](SeriesLook& l) { l.showInLegend = true; });
    // Reading a day's archive can take a while. The override cursors form a stack, so this call
    // and the restore below have to stay paired.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto course = clim714::ArchivedCellCourse(*state, FromQDate(DateChar->date()), col,
                                                    param);
    QApplication::restoreOverrideCursor();
    std::vector<double> xs;
    std::vector<double> ys;
    for (const auto& [t, v] : course) {
        xs.push_back(t);
        ys.push_back(v);
    }
    series->Assign(std::move(xs), std::move(ys));
    // Lets the time axis fit itself to the curves now in the chart.
    Chart1Model->SetAxisAutomatic(AxisId::Bottom);
}

void TFClimatView::TBClearClick()
{
    if (!Chart1Model)
        return;
    for (int i = 0; i < Chart1Model->SeriesCount(); ++i) {
        ChartSeries* series = Chart1Model->SeriesAt(i);
        series->Clear();
        series->SetTitle(QStringLiteral(" "));
        // A series has a legend entry once it charts a cell.
        series->EditLook([](SeriesLook& l) { l.showInLegend = false; });
    }
    chartSeries_ = 0;
    Chart1Model->SetAxisAutomatic(AxisId::Bottom);
}

// Tells whether the chosen day has an archive file. If not, it warns and goes back to today.
// Curves already drawn stay as they are: the new day counts from the next PlotCell.
bool TFClimatView::DateCharChange(TDateTime day)
{
    TBlock* state = Blocks.empty() ? nullptr : Blocks[0];
    if (!state || !DateChar)
        return false;
    if (QFileInfo::exists(ArchiveFileName(*state, day)))
        return true;
    Services().WarningAbout(Msg(15) + QLatin1Char(' ') + FormatDateTime(u"dddddd", day), *this);
    const QSignalBlocker quiet(DateChar);
    DateChar->setDate(ToQDate(Clock::Now()));
    return false;
}

void TFClimatView::Chart1MouseMove(QPointF pos)
{
    if (!Chart1)
        return;
    // Drawing the cross a second time at the old place takes it off. cross_ at -1 means that none
    // is on the chart, so the two draws stay in pairs even when the pointer leaves the plot area.
    if (cross_.x() >= 0)
        Chart1->DrawCrossLines(cross_.x(), cross_.y());
    cross_ = {-1, -1};
    const QRectF area = Chart1->PlotArea();
    if (!area.contains(pos))
        return;
    cross_ = pos.toPoint();
    Chart1->DrawCrossLines(cross_.x(), cross_.y());
    const TDateTime at = Chart1->XAt(pos.x());
    LTimeChart->setText(FormatDateTime(u"ddddd t", at));
    LTimeChart->adjustSize();
    // The label follows the pointer sideways and keeps the height LayoutContent gave it.
    LTimeChart->move(Chart1->x() + int(pos.x()) - 20, LTimeChart->y());
}

void TFClimatView::TreeView1Change(const QModelIndex& index)
{
    if (!TreeModel || !index.isValid())
        return;
    QStandardItem* item = TreeModel->itemFromIndex(index);
    // Group nodes carry no cell and chart nothing.
    if (!item || !item->data(kTreeDataRole).isValid())
        return;
    const uint32_t cell = item->data(kTreeDataRole).toUInt();
    // The row is in the upper half of the number and goes first. The column is already a real
    // zone, so it does not pass through TagColumn.
    PlotCell(int32_t(cell >> 16), int32_t(cell & 0xFFFF));
}

bool TFClimatView::TBPrintClick()
{
    if (!Chart1)
        return false;
    QPrinter printer;
    // False both when no setup function is set and when the operator cancels.
    if (!PrintSetup || !PrintSetup(printer))
        return false;
    return PrintChart(DisplayName(), *Chart1, printer);
}

void TFClimatView::SpeedButton14Click() { HandClimForm().ShowForController(this); }

void TFClimatView::SpeedButton1Click()
{
    if (model_ != ClimateModel::M852U)
        return;
    auto* state = dynamic_cast<THotClimate*>(Blocks[0]);
    // The strategy form opens for the 864 block set; with another set the click has no effect.
    if (state && state->Is864())
        StrategyForm().ShowForController(this);
}

void TFClimatView::RefreshView()
{
    // The same split as in the constructor: these two models have ListView1 and the others
    // AlarmGrid.
    if (model_ == ClimateModel::M714 || model_ == ClimateModel::M37)
        RefreshAnalyzer();
    else
        RefreshWarnings();
}

void TFClimatView::RefreshWarnings()
{
    auto* state = dynamic_cast<THotClimate*>(Blocks[0]);
    // Without valid state data the grid and the status stay as they last were.
    if (!state || !state->IsValid())
        return;
    // Stands before the test for AlarmBlock, so sensor faults are logged even where there is no
    // warnings block.
    state->LogSensorFaults();
    if (!AlarmBlock)
        return;
    // The table only draws: out of sight it is filled when the view comes
    // into sight.
    QPointer<TFClimatView> self(this);
    // The fill may run much later, when the view or its warnings block is gone. The guarded
    // pointer turns null with the view, and the block is tested again inside.
    WindowStack::Instance().WhenInSight(window(), AlarmGrid, [self] {
        if (!self || !self->AlarmBlock)
            return;
        BlockToGrid(self->AlarmBlock, *self->AlarmGrid);
        self->FitAlarmHeader();
    });
    std::vector<ViewJournalLine> lines;
    // Status and journal lines are worked out at once, whether the view is in sight or not.
    const int32_t status = WarningsStatus(*AlarmBlock, lines);
    for (const ViewJournalLine& line : lines)
        Services().AddEvent(DisplayName(), line.Text, kKeepColor, line.Reserved, kKeepColor);
    // The 852 views also count their sensors: a failed or out-of-tolerance
    // sensor raises the status as far as the worst warning does.
    const bool is852 = model_ == ClimateModel::M852U || model_ == ClimateModel::M852S;
    // The worse of the two counts: warnings at 4 and a failed sensor at 7 give 7.
    ShowStatus(is852 ? std::max(status, SensorsStatus(*state)) : status);
}

void TFClimatView::FitAlarmHeader()
{
    // The grid's name ("<controller>-Предупреждения") heads the captions'
    // column, which keeps the width of its warnings' names so that the zone
    // columns stay in sight beside it: its row takes the lines the name
    // needs there.
    if (AlarmGrid->ColCount() < 1 || AlarmGrid->RowCount() < 1)
        return;
    // The grid model counts rows and columns from 1, the view from 0: cell (1, 1) here is column 0
    // and index (0, 0) below.
    const QString name = AlarmGrid->Cell(1, 1).text;
    // The room the grid draws a text in: its column less the margins.
    const int room = std::max(1, StringGridAlarm->columnWidth(0) - 8);
    const QVariant font = StringGridAlarm->model()->index(0, 0).data(Qt::FontRole);
    const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : StringGridAlarm->font());
    // In spite of its name this is a height in pixels: the name is wrapped to the column's width
    // in a rectangle tall enough not to limit it.
    const int lines = metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, name).height();
    // The 6 leaves some air around the text, and a short name keeps the usual row height.
    AlarmGrid->SetRowHeight(1, std::max(AlarmGrid->DefaultRowHeight(), lines + 6));
}

int32_t TFClimatView::SensorsStatus(THotClimate& state)
{
    // A failed sensor: 7 on the 852S and the 864 block set, 5 on the 852U's
    // normal set.
    const int32_t fault = model_ == ClimateModel::M852U && !state.Is864() ? 5 : 7;
    int32_t status = 0;
    for (int32_t r = 1; r <= state.ParamCount; ++r) {
        const TParamDef* def = state.ParamDef(r);
        if (!def || def->Kind != kSensorKind)
            continue;
        // The zones are counted from 1 to ColCount; with no sensor row or no fault the result
        // stays 0.
        for (int32_t z = 1; z <= state.ColCount; ++z)
            status = std::max(status, SensorStatus(state.SensorFlags(z, r), fault));
    }
    return status;
}

void TFClimatView::RefreshAnalyzer()
{
    // The list is built anew each time, and emptied even if the state block turns out to be
    // invalid.
    ListView1->clear();
    TBlock* state = Blocks[0];
    if (!state || !state->IsValid())
        return;
    const bool is714 = model_ == ClimateModel::M714;
    if (is714) {
        if (auto* hot = dynamic_cast<THotClimate*>(state))
            hot->LogSensorFaults();
        if (TreeModel) {
            // The tree was built for one state of the configuration block. When that block becomes
            // valid or stops being so, the tree is made again before its values are read.
            if (treeConfigured_ != (ConfigBlock && ConfigBlock->IsValid()))
                BuildDataTree();
            // The refresh writes to the leaves, which raises itemChanged; the flag keeps that from
            // being handled as a rename.
            treeRefreshing_ = true;
            RefreshDataTree(*TreeModel, *state);
            treeRefreshing_ = false;
        }
    }
    const int items = std::min<int>(kAnalyzerItems, state->AnalyzerCount);
    // Indexed directly by zone number, so it is one longer than the zone count; entry 0 stays 0
    // and does not disturb the maximum taken at the end.
    std::vector<int32_t> zoneHighest(size_t(state->ColCount) + 1, 0);
    auto one = [&](int32_t z, int32_t i) {
        int32_t category = 0;
        int32_t yPos = 0;
        int32_t color = 0;
        QString text;
        // An item counts if the block reports it with a positive category and a yPos other than 0;
        // anything else adds neither a line nor a status.
        if (!state->AnalyzerItem(z, i, category, yPos, color, text) || category <= 0 || yPos == 0)
            return;
        zoneHighest[size_t(z)] = std::max(zoneHighest[size_t(z)], category);
        // The 714 also writes the item to the journal; on the 37 it appears in the list alone.
        if (is714)
            Services().AddEvent(DisplayName(), text, kKeepColor, color, kKeepColor);
        auto* item = new QListWidgetItem(text, ListView1);
        item->setData(Qt::UserRole, color);
        item->setData(Qt::UserRole + 1, category == 7 ? 2 : 3);
        const QColor c = ColorFromBgr(color);
        if (c.isValid())
            item->setForeground(c);
    };
    // The order of the lines differs: the 714 lists one zone after the other, the 37 puts the
    // zones' answers to the same item next to each other.
    if (is714) {
        for (int32_t z = 1; z <= state->ColCount; ++z)
            for (int32_t i = 1; i <= items; ++i)
                one(z, i);
    } else {
        for (int32_t i = 1; i <= items; ++i)
            for (int32_t z = 1; z <= state->ColCount; ++z)
                one(z, i);
    }
    if (is714) {
        // There are four state labels, so further columns would have no place to show.
        for (int32_t z = 1; z <= std::min<int32_t>(state->ColCount, 4); ++z) {
            QLabel* st = STZone[size_t(z - 1)];
            int32_t color = 0;
            QString text;
            ControlStatusText(zoneHighest[size_t(z)], color, text);
            st->setText(text);
            SetLabelColour(st, color);
            // With a single zone the line for zone 1 stays hidden.
            st->setVisible(z > 1 || state->ColCount >= 2);
            STZoneCaps[size_t(z - 1)]->setVisible(!st->isHidden());
        }
    }
    if (ListView1->count() == 0) {
        // An empty list is hidden so that no blank box covers the form.
        ListView1->hide();
    } else {
        ListView1->setToolTip(DisplayName());
        ListView1->show();
    }
    ShowStatus(HighestCategory(zoneHighest));
}

void TFClimatView::ShowStatus(int32_t status)
{
    // The code is kept beside the text shown, which ControlStatusText derives from it together
    // with the colour.
    viewStatus_ = status;
    int32_t color = 0;
    QString text;
    ControlStatusText(status, color, text);
    SetStateText(text, color);
}

// Registers makers and not views: a window is built when the factory is asked for its class. This
// has to run before the first climate view is opened.
void RegisterClimateViews()
{
    RegisterViewClass(ViewClass::TFClimat863, [] { return std::make_unique<TFClimat863>(); });
    RegisterViewClass(ViewClass::TFClimat852U, [] { return std::make_unique<TFClimat852U>(); });
    RegisterViewClass(ViewClass::TFClimat852S, [] { return std::make_unique<TFClimat852S>(); });
    RegisterViewClass(ViewClass::TFClimat714, [] { return std::make_unique<TFClimat714>(); });
    RegisterViewClass(ViewClass::TFClimat37, [] { return std::make_unique<TFClimat37>(); });
}

} // namespace vz
