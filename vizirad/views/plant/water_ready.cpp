#include "vizirad/views/plant/water_ready.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/water_disinf.h"
#include "vizirad/views/plant/water_tables.h"

#include <QLabel>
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
    FPWater = new TFPanel(this);
    FPWater->setObjectName(QStringLiteral("FPWater"));
    GridWater = new GridModel(this);
    GridWater->setObjectName(QStringLiteral("GridWater"));
    GridWater->SetReadOnly(true);
    GridWaterView = new GridView(*GridWater, this);
    GridWaterView->setObjectName(QStringLiteral("GridWaterView"));
    AddBoundControls();
}

TFWater::~TFWater() { FreeBlocks(); }

void TFWater::AddBoundControls()
{
    auto tag = [](int kind, int row) { return int32_t(100000 + kind * 1000 + row); };
    int y = 4;
    for (int r : {1, 3, 4, 9, 18, 24, 29, 30, 35}) {
        auto* box = new TFBox(FPWater, uint32_t(r));
        box->setObjectName(QStringLiteral("FBox%1").arg(r));
        SetTag(box, tag(kFlowRight, r));
        box->setGeometry(4, y, 60, 6);
        y += 10;
    }
    auto* gauge = new TGauge(FPWater);
    gauge->setObjectName(QStringLiteral("Gauge3"));
    SetTag(gauge, tag(0, 36));
    gauge->setGeometry(70, 4, 100, 14);

    auto* label3 = new TFPicLabel(FPWater);
    label3->setObjectName(QStringLiteral("FPicLabel3"));
    SetTag(label3, tag(0, 3));
    label3->setGeometry(70, 22, 32, 32);
    // The acid doser beside the measured pH; the mixer pump, on or off.
    TImageList* pictures = MakeViewPictures(this, QSize(32, 32));
    ShowViewPicture(label3, pictures, kPicDoserOff, false);
    auto* label2 = new TFPicLabel(FPWater);
    label2->setObjectName(QStringLiteral("FPicLabel2"));
    SetTag(label2, tag(0, 23));
    label2->setGeometry(106, 22, 32, 32);
    ShowViewPicture(label2, pictures, kPicPumpOff, true);

    auto* text1 = new TStaticText(FPWater);
    text1->setObjectName(QStringLiteral("StaticText1"));
    SetTag(text1, tag(0, 19));
    text1->setGeometry(70, 58, 100, 16);
    auto* text2 = new TStaticText(FPWater);
    text2->setObjectName(QStringLiteral("StaticText2"));
    SetTag(text2, tag(0, 3));
    text2->setGeometry(70, 76, 100, 16);

    // Captions of the picture, translated with the form.
    int n = 0;
    for (const char* caption : {"Вода для полива", "Кислота"}) {
        auto* label = new QLabel(QString::fromUtf8(caption), FPWater);
        label->setObjectName(QStringLiteral("LCaption%1").arg(++n));
        SetTag(label, int32_t(kTranslateTagMarker));
        label->setGeometry(180, 4 + 18 * (n - 1), 140, 16);
    }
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
    BindControls();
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
    BlockToGrid(state, *GridWater);
    if (!state->IsValid())
        return;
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
    const int top = TBPoliv->geometry().bottom() + 1 + (SeekTB->isVisible() ? SeekTB->height() : 0);
    const int h = std::max(0, height() - top);
    const int gridWidth = std::min(width() / 3, 320);
    FPWater->setGeometry(0, top, std::max(0, width() - gridWidth), h);
    GridWaterView->setGeometry(width() - gridWidth, top, gridWidth, h);
}

} // namespace vz
