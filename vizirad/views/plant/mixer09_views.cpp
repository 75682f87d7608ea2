#include "vizirad/views/plant/mixer09_views.h"

#include "vizirad/core/clock_question.h"

#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/value_rows.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/mixer_pipes.h"

#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vz {

using namespace mixer09;

namespace {

Mixer09SharedBlocks& Makers()
{
    static Mixer09SharedBlocks makers;
    return makers;
}

// The view's own height: room for a dozen state lines beside the picture.
constexpr int kOwnHeight = 560;

// A label bound to state row `row` (kind 0), or a gauge of another kind.
QLabel* Bound(QWidget* parent, const char* name, int32_t tag, int x, int y)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    SetTag(label, tag);
    label->setGeometry(x, y, 60, 16);
    return label;
}

} // namespace

void SetMixer09SharedBlocks(Mixer09SharedBlocks makers) { Makers() = std::move(makers); }

TFMixer09::TFMixer09(QWidget* parent) : TFPicCtr(parent)
{
    setWindowTitle(QStringLiteral("Полив"));
    // Taller than the mnemonic alone: the values stand in captioned rows
    // above the picture and the state lines beside it, below the machines.
    resize(840, kOwnHeight);
    ImagePoliv = new TScaledPicture(this);
    ImagePoliv->setObjectName(QStringLiteral("ImagePoliv"));
    // Below the tool bar; what lies on the picture moves with it.
    ImagePoliv->setGeometry(0, ContentTop(), 840, kOwnHeight - ContentTop());
    ImagePoliv->lower();
    struct Tagged {
        const char* name;
        int32_t tag;
    };
    // Grouped as the controller is built: solution, tanks, climate, setpoints, machinery.
    static const Tagged tagged[] = {
        {"LEC", 2},      {"LpH", 3},       {"LECk", 5},      {"LpHk", 6},       {"LSetEC", 18},
        {"LSetpH", 19},  {"LLevA", 8},     {"LLevB", 9},     {"LSun", 7},       {"LSunToday", 37},
        {"LT1", 10},     {"LT2", 11},      {"LT3", 12},      {"LT4", 13},       {"LH1", 14},
        {"LH2", 15},     {"LH3", 16},      {"LH4", 17},      {"LPump", 38},     {"LDoseEC", 45},
        {"LDosepH", 46}, {"LValve", 58},   {"LFog", 61},
    };
    for (const Tagged& t : tagged)
        ValueLabels.push_back(Bound(ImagePoliv, t.name, t.tag, 0, 0));
    BotLev = new QFrame(ImagePoliv);
    BotLev->setFrameShape(QFrame::Box);
    BotLev->setObjectName(QStringLiteral("BotLev"));
    BotLev->setToolTip(QStringLiteral("Нижний уровень"));
    WorkLev = new QFrame(ImagePoliv);
    WorkLev->setFrameShape(QFrame::Box);
    WorkLev->setObjectName(QStringLiteral("WorkLev"));
    WorkLev->setToolTip(QStringLiteral("Уровень 3"));
    TopLev = new QFrame(ImagePoliv);
    TopLev->setFrameShape(QFrame::Box);
    TopLev->setObjectName(QStringLiteral("TopLev"));
    TopLev->setToolTip(QStringLiteral("Верхний уровень"));
    LMes = new QLabel(QStringLiteral("Состояние"), this);
    LMes->setObjectName(QStringLiteral("LMes"));
    LMes->setToolTip(QStringLiteral("Информация о состоянии"));
    LMes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LCtr = new QLabel(this);
    LCtr->setObjectName(QStringLiteral("LCtr"));
    PaPro = new QWidget(this);
    PaPro->setObjectName(QStringLiteral("PaPro"));
    ProLabels.push_back(Bound(PaPro, "LPro", 21, 0, 0));
    FPanel1 = new QWidget(this);
    FPanel1->setObjectName(QStringLiteral("FPanel1"));
    for (const Tagged& t : {Tagged{"LFlow", 26}, Tagged{"LPassed", 27}, Tagged{"LLeft", 28},
                            Tagged{"LValveOn", 4030}})
        FlowLabels.push_back(Bound(FPanel1, t.name, t.tag, 0, 0));

    // On the picture, in its coordinates: levels of tanks A and B and the
    // valve openings of A, B and the acid as vertical gauges, each with its
    // caption above.
    static const struct {
        int32_t row;
        const char* caption;
    } gauges[] = {{8, "Бак A"}, {9, "Бак B"}, {23, "Кл. A"}, {24, "Кл. B"}, {25, "Кисл."}};
    int gx = 590;
    for (const auto& g : gauges) {
        auto* gauge = new TGauge(ImagePoliv);
        gauge->setObjectName(QStringLiteral("Gauge%1").arg(g.row));
        SetTag(gauge, g.row);
        gauge->setGeometry(gx, 136, 36, 76);
        auto* caption = new QLabel(QString::fromUtf8(g.caption), ImagePoliv);
        caption->setObjectName(QStringLiteral("capGauge%1").arg(g.row));
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        caption->setGeometry(gx - 4, 118, 46, 16);
        gx += 48;
    }
    // The irrigation pump, the dosers of EC (on tanks A and B) and of pH and
    // the irrigation valve, switched with their rows; each captioned below.
    TImageList* pictures = MakeViewPictures(this, QSize(32, 32));
    static const struct {
        const char* name;
        int32_t row;
        int picture;
        const char* caption;
    } machines[] = {{"PicPump", 38, kPicPumpOff, "Насос"},
                    {"PicDoseA", 45, kPicDoserOff, "EC A"},
                    {"PicDoseB", 45, kPicDoserOff, "EC B"},
                    {"PicDosepH", 46, kPicDoserOff, "pH"},
                    {"PicValve", 58, kPicValveClosed, "Клапан"}};
    int mx = 592;
    for (const auto& m : machines) {
        auto* pic = new TFPicLabel(ImagePoliv);
        pic->setObjectName(QLatin1String(m.name));
        SetTag(pic, m.row);
        pic->setGeometry(mx, 238, 32, 32);
        ShowViewPicture(pic, pictures, m.picture, true);
        auto* caption = new QLabel(QString::fromUtf8(m.caption), ImagePoliv);
        caption->setObjectName(QStringLiteral("cap") + pic->objectName());
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        caption->setGeometry(mx - 8, 272, 48, 16);
        mx += 48;
    }
    // Setpoint pH as a picture, the fogging animation and the flow into the
    // irrigation line.
    auto* pic = new TFPicLabel(ImagePoliv);
    pic->setObjectName(QStringLiteral("PicSetpH"));
    SetTag(pic, 19);
    pic->setGeometry(596, 296, 24, 24);
    ShowViewPicture(pic, MakeViewPictures(this, pic->size()), kPicDoserOff, false);
    auto* fog = new TGIFSShow(ImagePoliv);
    fog->setObjectName(QStringLiteral("AnimFog"));
    SetTag(fog, 61);
    fog->setGeometry(636, 292, 32, 32);
    for (int p : {26, 27}) {
        auto* box = new TFBox(ImagePoliv, uint32_t(p));
        box->setObjectName(QStringLiteral("Flow%1_%2").arg(kFlowRight).arg(p));
        SetTag(box, kFlowRight * 1000 + p);
    }
    // A window smaller than the picture scrolls it.
    ScrollOwnControls(QSize(840, kOwnHeight));
}

void TFMixer09::LayOutValues()
{
    // Below the tool bar and, while it shows, the archive bar, in the scroll
    // area's content.
    const QRect room = ContentRect();
    const int top = room.top();
    ImagePoliv->setGeometry(room);
    LCtr->setGeometry(590, top + 2, 240, 18);
    PaPro->setGeometry(590, top + 22, 240, 18);
    FPanel1->setGeometry(590, top + 42, 240, 72);
    // The state lines in the right column below the machines, clear of the
    // picture's tanks and pipes: a dozen lines at the view's own size.
    LMes->setGeometry(590, top + 332, 240, std::max(0, room.height() - 336));
    // The level marks sit on the picture's mixing tank (they are its children).
    const QRect picture(QPoint(0, 0), ImagePoliv->size());
    BotLev->setGeometry(TankLevelMark(picture, kTankBottom));
    WorkLev->setGeometry(TankLevelMark(picture, kTankThird));
    TopLev->setGeometry(TankLevelMark(picture, kTankTop));
    // The flow into the irrigation line runs along the picture's water line.
    const QList<TFBox*> flows = ImagePoliv->findChildren<TFBox*>(Qt::FindDirectChildrenOnly);
    LayMixerFlows(picture, {flows.begin(), flows.end()});
    LayoutValueRows(*this, ValueLabels, QRect(10, 2, 570, 234),
                    {.captionWidth = 150, .valueWidth = 120, .unitWidth = 0, .unitLabels = false});
    LayoutValueRows(*this, ProLabels, QRect(0, 0, 240, 18),
                    {.captionWidth = 120, .valueWidth = 120, .unitWidth = 0, .unitLabels = false});
    LayoutValueRows(*this, FlowLabels, QRect(0, 0, 240, 72),
                    {.captionWidth = 140, .valueWidth = 100, .unitWidth = 0, .unitLabels = false});
}

TFMixer09::~TFMixer09() { FreeBlocks(); }

void TFMixer09::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    LayOutValues();
}

void TFMixer09::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    IdCaptionEntry = 173;
    const uint8_t model = id.Model;
    FlowType = (model & 0x01) ? 12 : 9;
    SolutionCount = uint8_t(id.TypeChar() % 10 - 3);
    PollPeriod = 30;
    ViewHours = 5;
    const bool g618 = model & 0x80;
    const bool fog = model & 0x60;
    if (g618) {
        CreateBlock<THotPol618>(static_cast<Mixer09Fields&>(*this));
        CreateBlock<TControl618>(static_cast<Mixer09Fields&>(*this));
    } else {
        CreateBlock<TSostPolQ4>(static_cast<Mixer09Fields&>(*this));
        CreateBlock<TControlQ4>(static_cast<Mixer09Fields&>(*this));
    }
    CreateBlock<TChanelQ4>();
    Mixer09Fields& fields = *this;
    if (!(model & 0x02))
        CreateBlock<TTimerQ4>(fields, ProgramFormat::Q4);
    else if ((model & 0x20) && g618)
        CreateBlock<TTimer619>(fields);
    else
        CreateBlock<TTimerQ7>(fields);
    if (fog) {
        const bool model67 = model & 0x40;
        if (Makers().fogPrograms)
            Makers().fogPrograms(*this, model67);
        else if (model67)
            CreateBlock<TTimerSiod67>();
        else
            CreateBlock<TTimerSiod>();
        ArchiveBlock = &CreateBlock<TArxivQ4>(fields);
        CreateBlock<TArxivSiod>();
        CreateBlock<TIrrArxPC>(fields);
    } else {
        CreateBlock<TArxivQ4>(fields);
    }
    ValveBlockIndex = BlockCount;
    CreateBlock<THoum>();
    AuditBlock = &CreateBlock<TAudit>();
    LoadSkin(ImagePoliv, QStringLiteral("Mixer618.jpg"));
    LayOutValues();
}

bool TFMixer09::LoadSettings(const QString& fileName)
{
    const bool result = TFPicCtr::LoadSettings(fileName);
    if (TBlock* valves = Blocks[ValveBlockIndex])
        Services().LoadArchived(*valves, kArchiveLast, Clock::Now());
    LCtr->setText(DisplayName());
    return result;
}

bool TFMixer09::ClockDue(int pcMinute, int controllerMinute)
{
    return pcMinute > 15 && pcMinute < 1425 &&
           (pcMinute > controllerMinute + 15 || pcMinute < controllerMinute - 15);
}

QString TFMixer09::MessageLines()
{
    TBlock& state = *Blocks[0];
    QStringList lines;
    for (int r = 38; r <= 58; ++r) {
        QString t;
        const double v = state.Value(kModeFormat, 1, r, t);
        if (v > 0) {
            QString caption;
            state.Value(kModeFormat, 0, r, caption);
            lines.append(caption + QLatin1Char(' ') + t);
        }
    }
    return lines.join(QStringLiteral("\r\n"));
}

void TFMixer09::RefreshView()
{
    LayOutValues();
    TBlock& state = *Blocks[0];
    if (!state.IsValid())
        return;
    if (DataDir.isEmpty() && (Id.Model & 0x80)) {
        const auto due = [&state] {
            return ClockDue(MinuteOfTheDay(Clock::Now()), state.GetByte(6) * 256 + state.GetByte(7));
        };
        if (due())
            static_cast<THotPol618&>(state).SetClock(due);
        else
            DropClockQuestion(*this);
    }
    QString t;
    BotLev->setVisible(state.Value(kModeFormat, 1, 41, t) == 0);
    TopLev->setVisible(state.Value(kModeFormat, 1, 42, t) == 0);
    WorkLev->setVisible(state.Value(kModeFormat, 1, 43, t) == 0);
    LMes->setText(MessageLines());
    ShowFlowStrips(*this, WaterFlows(state));
    const double manual = state.Value(kModeFormat, 1, 1, t);
    const double irrigation = state.Value(kModeFormat, 1, 59, t);
    const double alarm = state.Value(kModeFormat, 1, 60, t);
    const IrrigationState s = IrrigationStateOf(manual, irrigation, alarm);
    if (!s.voice.isEmpty())
        Services().PlayVoice(s.voice);
    if (!s.text.isEmpty())
        SetStateText(s.text, s.color);
}

} // namespace vz
