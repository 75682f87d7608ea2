#include "vizirad/views/plant/water_ready.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/flow_pipes.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/mixer_pipes.h"
#include "vizirad/core/tables_in_sight.h"
#include "vizirad/core/value_rows.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/water_disinf.h"
#include "vizirad/views/plant/water_tables.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

#include <algorithm>

namespace vz {

namespace {

// State image bytes the view reads itself.
constexpr int kClock = 6;
constexpr int kManual = 13;
constexpr int kState = 17;

// Bytes of one program record.
constexpr int kProgramSize = 21;
constexpr int kPrograms = 30;

constexpr int32_t kBlue = 0xFF0000;

} // namespace

namespace waterready {

void THot::Init()
{
    ParamCount = 46;
    ColCount = 1;
    ColStride = DataSize = 150;
    WriteLen = 14;
    ShortName = Msg(195);
    Caption = Msg(249);
    UseParams(SharedParams(water::WaterHotRows()));
    Translatable = ParamCount;
}

void THot::PostRead() { CheckControllerClock(*this, kClock, false); }

uint8_t THot::ParamState(int32_t col, int32_t param)
{
    // Three set points read byte 45 under three flags and none of them is
    // the usual one: all wait. ("Калибровать ЕС" reads another bit of the
    // byte the always present "Калибровать рН" reads and stays.)
    if (col >= 1 && SharesBytesUntilConfigured(param, SharedBytes::AmongFlags)) {
        Cells().CellState = 2;
        return 2;
    }
    return TBlock::ParamState(col, param);
}

void TControl::Init()
{
    ParamCount = 43;
    ColCount = 1;
    ColStride = DataSize = WriteLen = 88;
    ShortName = Msg(197);
    Caption = Msg(198);
    UseParams(SharedParams(water::WaterControlRows()));
    Translatable = ParamCount;
}

void TTimer::Init()
{
    ParamCount = 8;
    ColCount = kPrograms;
    ColStride = kProgramSize;
    DataSize = WriteLen = kPrograms * kProgramSize;
    ShortName = Msg(200);
    Caption = Msg(201);
    UseParams(SharedParams(water::WaterTimerRows()));
    Translatable = ParamCount;
}

double TTimer::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        text = col == 0 ? Owner->DisplayName() : Msg(201) + QLatin1Char(' ') + QString::number(col);
        return col;
    }
    // Program n's rows lie at (n - 1) x 21 + the row's offset: the stride
    // of a block without column definitions.
    return TBlock::GetValue(mode, col, param, text);
}

void TConfig::Init()
{
    ParamCount = 46;
    ColCount = 1;
    ColStride = DataSize = WriteLen = 46;
    ShortName = Msg(192);
    Caption = Msg(193);
    UseParams(SharedParams(water::WaterConfigRows()));
    Translatable = ParamCount;
}

} // namespace waterready

bool WaterStateText(uint8_t state, QString& text, int32_t& color)
{
    switch (state) {
    case 0:
        text = QStringLiteral("Заданий нет");
        color = kBlue;
        return true;
    case 1:
    case 2:
        text = QStringLiteral("Пауза");
        color = kBlue;
        return true;
    case 4:
        text = QStringLiteral("Подготовка");
        color = kStateGreen;
        return true;
    default: return false;
    }
}

TFWater::TFWater(QWidget* parent) : TFPicCtr(parent)
{
    setObjectName(QStringLiteral("FWater"));
    setWindowTitle(QStringLiteral("Водоподготовка"));
    // The panel scrolls when the window is smaller than it.
    SBWater = new QScrollArea(this);
    SBWater->setObjectName(QStringLiteral("SBWater"));
    SBWater->setFrameShape(QFrame::NoFrame);
    FPWater = new TFPanel;
    FPWater->setObjectName(QStringLiteral("FPWater"));
    GridWater = new GridModel(this);
    GridWater->setObjectName(QStringLiteral("GridWater"));
    GridWater->SetReadOnly(true);
    GridWaterView = new GridView(*GridWater, this);
    GridWaterView->setObjectName(QStringLiteral("GridWaterView"));
    AddBoundControls();
    SBWater->setWidget(FPWater);
    resize(960, 520);
}

TFWater::~TFWater() { FreeBlocks(); }

namespace {

// State rows shown as captioned values on the panel.
// Row 36, the acid tap's opening, is the gauge's: its caption once.
constexpr int kWaterValueRows[] = {3, 2, 6, 17, 19, 20, 42, 43};
constexpr int kWaterRowHeight = 18;
constexpr int kWaterPanelWidth = 460;
// The state's texts carry their units.
constexpr ValueRowLook kWaterValueLook{.rowHeight = kWaterRowHeight, .captionWidth = 220,
                                       .valueWidth = 160, .unitWidth = 0, .unitLabels = false};
// Where the parts of the panel start.
constexpr int kWaterPicturesTop = 12 + int(std::size(kWaterValueRows)) * kWaterRowHeight;
constexpr int kWaterPicturesBottom = kWaterPicturesTop + 76;
constexpr int kWaterPipeThickness = 9;

} // namespace

void TFWater::AddBoundControls()
{
    auto tag = [](int kind, int row) { return int32_t(100000 + kind * 1000 + row); };
    // Panel content: values in rows, the gauge of the acid valve, and the
    // acid doser and the pump joined by the pipe whose flow the strips show.
    auto* panel = FPWater;
    for (int r : kWaterValueRows) {
        auto* label = new QLabel(panel);
        label->setObjectName(QStringLiteral("LValue%1").arg(r));
        SetTag(label, tag(0, r));
        ValueLabels.push_back(label);
    }

    const int top = kWaterPicturesTop;
    auto* gaugeCaption = new QLabel(panel);
    gaugeCaption->setObjectName(QStringLiteral("capGauge3"));
    gaugeCaption->setGeometry(8, top, 180, 16);
    FlowCaptions.push_back(gaugeCaption);
    auto* gauge = new TGauge(panel);
    gauge->setObjectName(QStringLiteral("Gauge3"));
    SetTag(gauge, tag(0, 36));
    gauge->setGeometry(8, top + 18, 160, 14);

    // The acid doser beside the measured pH; the mixer pump, on or off.
    TImageList* pictures = MakeViewPictures(this, QSize(32, 32));
    auto* label3 = new TFPicLabel(panel);
    label3->setObjectName(QStringLiteral("FPicLabel3"));
    SetTag(label3, tag(0, 3));
    label3->setGeometry(200, top + 18, 32, 32);
    ShowViewPicture(label3, pictures, kPicDoserOff, false);
    auto* label2 = new TFPicLabel(panel);
    label2->setObjectName(QStringLiteral("FPicLabel2"));
    SetTag(label2, tag(0, 23));
    label2->setGeometry(382, top + 18, 32, 32);
    ShowViewPicture(label2, pictures, kPicPumpOff, true);
    // The pipe from the doser to the pump; a short piece of it before the
    // strips is the water they sample first.
    const int pipeY = top + 18 + 16;
    const QPoint from(label3->geometry().right() + 1, pipeY);
    const QPoint to(label2->x() - 1, pipeY);
    LayPipePicture(*panel, QStringLiteral("PipeWater"), {PipeRect(from, to, kWaterPipeThickness)});
    std::vector<TFBox*> strips;
    for (int r : {1, 3, 4, 9, 18, 24, 29, 30, 35}) {
        auto* box = new TFBox(panel, uint32_t(r));
        box->setObjectName(QStringLiteral("FBox%1").arg(r));
        SetTag(box, tag(kFlowRight, r));
        strips.push_back(box);
    }
    LayStripsAlong(strips, from + QPoint(4, 0), to, kWaterPipeThickness);

    auto* text1 = new TStaticText(panel);
    text1->setObjectName(QStringLiteral("StaticText1"));
    SetTag(text1, tag(0, 19));
    text1->setGeometry(8, top + 54, 100, 16);
    auto* text2 = new TStaticText(panel);
    text2->setObjectName(QStringLiteral("StaticText2"));
    SetTag(text2, tag(0, 3));
    text2->setGeometry(110, top + 54, 100, 16);

    // Captions of the pictures, translated with the form.
    int n = 0;
    for (const char* caption : {"Кислота", "Вода для полива"}) {
        auto* label = new QLabel(QString::fromUtf8(caption), panel);
        label->setObjectName(QStringLiteral("LCaption%1").arg(++n));
        SetTag(label, int32_t(kTranslateTagMarker));
        label->setGeometry(n == 1 ? 166 : 340, top, n == 1 ? 100 : 116, 16);
        label->setAlignment(Qt::AlignCenter);
    }
    panel->resize(kWaterPanelWidth, kWaterPicturesBottom + 8);
}

void TFWater::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    TypeName = QStringLiteral("Water");
    PollPeriod = 30;
    ViewHours = 5;
    CreateBlock<waterready::THot>();
    CreateBlock<waterready::TControl>();
    CreateBlock<mixer::TCalSensIrrig729>();
    CreateBlock<waterready::TTimer>();
    ConfigBlock = &CreateBlock<waterready::TConfig>();
    CreateBlock<mixer::TTimerSiod714>();
    CreateBlock<mixer::TArxivSiod>();
    AuditBlock = &CreateBlock<TAudit>();
    LayOutValues();
    for (QLabel* caption : FlowCaptions) {
        const QString box = caption->objectName().mid(3);
        const QWidget* bar = FPWater->findChild<QWidget*>(box);
        QString name;
        if (bar && Blocks[0])
            Blocks[0]->Value(kModeFormat, 0, TagParam(TagOf(bar)), name);
        caption->setText(name.trimmed());
        caption->setToolTip(caption->text());
    }
    BindControls();
}

void TFWater::LayOutValues()
{
    // Captions from the state block's rows.
    LayoutValueRows(*this, ValueLabels,
                    QRect(8, 8, kWaterPanelWidth - 16, int(std::size(kWaterValueRows)) * kWaterRowHeight),
                    kWaterValueLook);
}

void TFWater::ShowState(const QString& text, int32_t color)
{
    stateText_ = text;
    stateColor_ = color;
    SetStateText(text, color);
}

void TFWater::RefreshView()
{
    TBlock* state = Blocks[0];
    if (!state)
        return;
    QPointer<TFWater> self(this);
    FillInSight(*this, GridWater, [self] {
        if (!self || !self->Blocks[0])
            return;
        BlockToGrid(self->Blocks[0], *self->GridWater);
        self->LayOutPanels(); // the grid's columns may have widened
    });
    if (!state->IsValid())
        return;
    ShowFlowStrips(*this, WaterFlows(*state));
    if (state->GetByte(kManual) != 0) {
        Services().PlayVoice(QStringLiteral("HandControl"));
        ShowState(Msg(212), kStateRed);
        return;
    }
    QString text;
    int32_t color = 0;
    if (WaterStateText(state->GetByte(kState), text, color))
        ShowState(text, color);
    else if (!stateText_.isEmpty())
        ShowState(stateText_, stateColor_); // the label keeps what it showed
}

void TFWater::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    LayOutPanels();
}

void TFWater::LayOutPanels()
{
    const int top = ContentTop();
    const int h = std::max(0, height() - top);
    // The grid takes the width its captions and values need; the panel,
    // which scrolls, keeps its own width while the window allows and gives
    // way first: narrower, the grid cut its captions.
    int needed = 2 * GridWaterView->frameWidth() + GridWaterView->verticalScrollBar()->sizeHint().width();
    for (int c = 1; c <= GridWater->ColCount(); ++c)
        if (!GridWater->ColHidden(c))
            needed += GridWater->ColWidth(c);
    const int panelWidth = std::clamp(width() - needed, std::min(width() / 3, kWaterPanelWidth + 20),
                                      kWaterPanelWidth + 20);
    SBWater->setGeometry(0, top, std::max(0, panelWidth), h);
    GridWaterView->setGeometry(panelWidth, top, std::max(0, width() - panelWidth), h);
}

} // namespace vz
