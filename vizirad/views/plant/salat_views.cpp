#include "vizirad/views/plant/salat_views.h"

#include "vizirad/core/clock_question.h"
#include "vizirad/views/plant/mixer09_blocks.h"

#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/value_rows.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/mixer_pipes.h"

#include <QFrame>
#include <QLabel>
#include <QStringList>

namespace vz {

using namespace salat;

namespace {

SalatSharedBlocks& Makers()
{
    static SalatSharedBlocks makers;
    return makers;
}

void CreateFogPrograms(TFController& view)
{
    if (Makers().fogPrograms)
        Makers().fogPrograms(view);
    else
        view.CreateBlock<mixer09::TTimerSiod67>();
}

void CreateChamberPrograms(TFController& view)
{
    if (Makers().chamberPrograms)
        Makers().chamberPrograms(view);
    else
        view.CreateBlock<mixer09::TTimerKamera>();
}

QLabel* Caption(QWidget* parent, const char* text, int x, int y)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->move(x, y);
    return label;
}

} // namespace

bool TFSalat::ClockDue(int pcMinute, int controllerMinute)
{
    return pcMinute > 15 && pcMinute <= 1424 &&
           (controllerMinute + 15 < pcMinute || pcMinute < controllerMinute - 15);
}

void SetSalatSharedBlocks(SalatSharedBlocks makers) { Makers() = std::move(makers); }

SalatGeneration SalatGenerationOf(const TControllerId& id)
{
    if (id.TypeChar() == 'L')
        return SalatGeneration::G625;
    if (id.Model & 0x88)
        return SalatGeneration::G619;
    return SalatGeneration::Oldest;
}

TFSalat::TFSalat(QWidget* parent) : TFPicCtr(parent)
{
    setObjectName(QStringLiteral("FSalat"));
    setWindowTitle(QStringLiteral("Салат"));
    resize(800, 536);
    Image32 = new TScaledPicture(this);
    Image32->setObjectName(QStringLiteral("Image32"));
    // Below the tool bar with the state panel.
    Image32->setGeometry(0, 46, 800, 490);

    LMes = new QLabel(QStringLiteral("Состояние"), this);
    LMes->setObjectName(QStringLiteral("LMes"));
    LMes->setToolTip(QStringLiteral("Информация о состоянии"));
    // Above the pipes, where the value rows were before they moved right.
    LMes->setGeometry(110, 130, 330, 140);
    LMes->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Laid on the mixing tank by LayOutValues.
    const auto level = [this](const char* name) {
        auto* shape = new QFrame(Image32);
        shape->setObjectName(QLatin1String(name));
        shape->setFrameShape(QFrame::HLine);
        return shape;
    };
    TopLev = level("TopLev");
    WorkLev = level("WorkLev");
    BotLev = level("BotLev");
    BotLev->hide();

    LCtr = new QLabel(QStringLiteral("Салат"), this);
    LCtr->setObjectName(QStringLiteral("LCtr"));
    LCtr->setGeometry(560, 50, 230, 20);

    PaPro = new TFPanel(this);
    PaPro->setObjectName(QStringLiteral("PaPro"));
    SetTag(PaPro, 1);
    PaPro->setGeometry(560, 76, 230, 24);
    Label9 = new QLabel(QStringLiteral("50:50:50:50"), PaPro);
    Label9->setObjectName(QStringLiteral("Label9"));
    SetTag(Label9, 21);
    Label9->setGeometry(4, 4, 110, 16);

    // The active tap's marks stand on their tanks of the picture (A, B and
    // the acid's, from 90, 160 and 230 of its 960 x 540, 50 wide).
    auto* panel6 = new TFPanel(this);
    panel6->setObjectName(QStringLiteral("Panel6"));
    panel6->setGeometry(84, 360, 24, 20);
    A = new QLabel(QStringLiteral("A"), panel6);
    A->setObjectName(QStringLiteral("A"));
    A->setToolTip(QStringLiteral("Активный кран"));
    auto* panel3 = new TFPanel(this);
    panel3->setObjectName(QStringLiteral("Panel3"));
    panel3->setGeometry(142, 360, 24, 20);
    Label2 = new QLabel(QStringLiteral("B"), panel3);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setToolTip(QStringLiteral("Активный кран"));
    C = new QLabel(QStringLiteral("pH"), this);
    C->setObjectName(QStringLiteral("C"));
    C->setToolTip(QStringLiteral("Кран кислоты"));
    C->setGeometry(200, 360, 24, 20);

    // A heading over the water's values; the light's two values stand
    // beside their captions.
    WaterCaption = Caption(Image32, "Вода для полива", 450, 90);
    SunCaption = Caption(Image32, "Измерена ФАР=", 200, 40);
    LightCaption = Caption(Image32, "Сегодня света =", 200, 60);
    for (QLabel* caption : {WaterCaption, SunCaption, LightCaption})
        caption->adjustSize();
    WaterCaption->resize(340, WaterCaption->height()); // over the whole list

    // Value labels of the state block, column 1.
    for (int p = 2; p <= 31; ++p) {
        if (p == 21 || (p > 20 && p < 31))
            continue;
        auto* l = new QLabel(Image32);
        l->setObjectName(QStringLiteral("LParam%1").arg(p));
        SetTag(l, p);
        ValueLabels.push_back(l);
    }
    const struct {
        int param;
        const char* hint;
    } gauges[] = {{23, "Процент открытия крана"},
                  {24, "Процент открытия крана"},
                  {25, "Процент открытия крана РН"},
                  {8, ""},
                  {9, ""}};
    // Left, between the message and the fertiliser tanks of the picture
    // (from 370 of its 540): laid lower, they hid tanks A and B.
    int gy = 236;
    for (const auto& g : gauges) {
        auto* gauge = new TGauge(Image32);
        gauge->setObjectName(QStringLiteral("Gauge%1").arg(g.param));
        SetTag(gauge, g.param);
        if (*g.hint)
            gauge->setToolTip(QString::fromUtf8(g.hint));
        gauge->setGeometry(100, gy, 80, 10);
        gy += 16;
    }
    // The pump and the two dosers switch with their rows; the tanks and
    // tools beside them only show.
    TImageList* pictures = MakeViewPictures(this, QSize(32, 32));
    int px = 20;
    for (auto [p, picture] : {std::pair{32, kPicPumpOff}, {19, kPicDoserOff}, {33, kPicDoserOff}}) {
        auto* pic = new TFPicLabel(Image32);
        pic->setObjectName(QStringLiteral("PicParam%1").arg(p));
        SetTag(pic, p);
        pic->setGeometry(px, 436, 32, 32);
        ShowViewPicture(pic, pictures, picture, true);
        px += 36;
    }
    const int tools[] = {kPicTank,   kPicTank,     kPicTank,       kPicTank,     kPicDoserOff,
                         kPicDoserOff, kPicValveClosed, kPicValveClosed, kPicFlowOff};
    for (int i = 0; i < 9; ++i) {
        auto* pic = new TFPicLabel(Image32);
        pic->setObjectName(QStringLiteral("PicTool%1").arg(i + 1));
        pic->setGeometry(px, 436, 32, 32);
        ShowViewPicture(pic, pictures, tools[i], false);
        px += 36;
    }
    const struct {
        int kind;
        std::initializer_list<int> params;
    } flows[] = {{10, {1, 3, 5, 25, 26}}, {11, {2, 4, 39}}, {12, {2, 30}}, {13, {1, 2, 8, 17}}};
    // The flow strips lie on the picture's pipes, beneath the value rows
    // laid over the picture.
    for (const auto& f : flows) {
        for (int p : f.params) {
            auto* box = new TFBox(Image32, uint32_t(f.kind * 100 + p));
            box->setObjectName(QStringLiteral("Flow%1_%2").arg(f.kind).arg(p));
            SetTag(box, f.kind * 1000 + p);
            box->lower();
        }
    }
    // A window smaller than the picture scrolls it.
    ScrollOwnControls(QSize(800, 536));
}

TFSalat::~TFSalat() { FreeBlocks(); }

void TFSalat::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    FlowValueType = FlowTypeOf(id.Model);
    SolutionCount = SolutionCountOf(id.TypeChar());
    // The controller name is the stem of the view's settings and archive
    // files: a name given at creation stays, so that two controllers of the
    // same type and model keep files of their own. Only the factory's
    // default name gives way to the type name.
    if (CtrName.isEmpty() || CtrName == QStringLiteral("Type ") + QString::number(id.Type))
        SetName(QStringLiteral("Салат ") + QString::number(id.Type) + QLatin1Char('-') +
                QString::number(id.Model));
    PollPeriod = 30;
    ViewHours = 10;
    SalatFields& fields = *this;
    const SalatGeneration gen = SalatGenerationOf(id);
    if (gen == SalatGeneration::Oldest) {
        CreateBlock<THotSalat>(fields);
        CreateBlock<TControlSalat>(fields);
        CreateBlock<TChanelSalat>();
        CreateBlock<TTimerSalat>(fields);
        CreateChamberPrograms(*this);
        CreateBlock<TArxivSalat>(fields);
        CreateBlock<TArxivSiod>();
    } else {
        IdCaptionEntry = 173;
        CreateBlock<THotSalat619>(fields);
        CreateBlock<TControlSalat618>();
        CreateBlock<TChanelSalat>();
        if (gen == SalatGeneration::G625)
            CreateBlock<TTimerSalat625>(fields);
        else
            CreateBlock<TTimerSalat619>(fields);
        CreateFogPrograms(*this);
        CreateChamberPrograms(*this);
        CreateBlock<TArxivSalat>(fields);
        CreateBlock<TArxivSiod>();
    }
    LoadSkin(Image32, QStringLiteral("Salat618.jpg"));
    LayOutValues();
}

QString TFSalat::MessageLines()
{
    TBlock& state = *Blocks[0];
    QStringList lines;
    for (int r = 32; r <= 50; ++r) {
        QString value;
        if (state.Value(kModeFormat, 1, r, value) > 0) {
            QString name;
            state.Value(kModeFormat, 0, r, name);
            lines.append(name + QLatin1Char(' ') + value);
        }
    }
    return lines.join(QStringLiteral("\r\n"));
}

void TFSalat::LayOutValues()
{
    // Right of the picture's pipes and tanks, below the proportions: laid
    // over the mixer, the rows hid its pipe and tank and the flow on them.
    // The sun ("Измерено Сол") and the day's light stand beside their own
    // captions instead.
    std::vector<QLabel*> listed;
    for (QLabel* l : ValueLabels) {
        const int32_t param = TagOf(l);
        QLabel* caption = param == kSunParam ? SunCaption : param == kLightParam ? LightCaption : nullptr;
        if (!caption) {
            listed.push_back(l);
            continue;
        }
        l->setGeometry(caption->geometry().right() + 6, caption->y(), 110, caption->height());
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    LayoutValueRows(*this, listed, QRect(450, 110, 340, 375),
                    {.rowHeight = 15, .captionWidth = 220, .valueWidth = 110, .unitWidth = 0,
                     .unitLabels = false});
    // The level marks lie across the mixing tank of the picture (at 300..380
    // x 330..420 of its 960 x 540): top, working and bottom level.
    const double sx = Image32->width() / 960.0;
    const double sy = Image32->height() / 540.0;
    const auto mark = [&](QFrame* line, int y) {
        line->setGeometry(int(304 * sx), int(y * sy), int(72 * sx), 4);
    };
    mark(TopLev, 345);
    mark(WorkLev, 372);
    mark(BotLev, 405);
    LayoutValueRows(*this, {Label9}, QRect(4, 3, 222, 18),
                    {.captionWidth = 112, .valueWidth = 110, .unitWidth = 0, .unitLabels = false});
    const QList<TFBox*> flows = Image32->findChildren<TFBox*>(Qt::FindDirectChildrenOnly);
    LayMixerFlows(Image32->rect(), {flows.begin(), flows.end()});
    // The gauges' rows name them at their left.
    for (TGauge* gauge : Image32->findChildren<TGauge*>(Qt::FindDirectChildrenOnly))
        LayoutBarCaption(*this, *gauge, QRect(4, gauge->y() - 2, gauge->x() - 8, 14));
}

void TFSalat::RefreshView()
{
    LayOutValues();
    TBlock* state = Blocks[0];
    if (!state || !state->IsValid())
        return;
    ShowFlowStrips(*this, WaterFlows(*state));
    if (DataDir.isEmpty() && (Id.Model & 0x08)) {
        if (auto* hot = dynamic_cast<THotSalat619*>(state)) {
            const auto due = [state] {
                return ClockDue(MinuteOfTheDay(Clock::Now()), state->GetByte(6) * 256 + state->GetByte(7));
            };
            if (due())
                hot->SetClock(due);
            else
                DropClockQuestion(*this);
        }
    }
    QString t;
    BotLev->setVisible(state->Value(kModeFormat, 1, 36, t) == 0);
    TopLev->setVisible(state->Value(kModeFormat, 1, 37, t) == 0);
    WorkLev->setVisible(state->Value(kModeFormat, 1, 38, t) == 0);
    LMes->setText(MessageLines());
    const double v = state->Value(kModeFormat, 1, 0, t);
    const int32_t bgr = v > 1 ? 0xFF0000 : 0x0000FF;
    SetStateText(t, bgr);
}

void RegisterSalatViews()
{
    RegisterViewClass(ViewClass::TFSalat, [] { return std::make_unique<TFSalat>(); });
}

} // namespace vz
