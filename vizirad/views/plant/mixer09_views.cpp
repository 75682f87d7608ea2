#include "vizirad/views/plant/mixer09_views.h"

#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/views/plant/mixer_blocks.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace vz {

using namespace mixer09;

namespace {

Mixer09SharedBlocks& Makers()
{
    static Mixer09SharedBlocks makers;
    return makers;
}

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
    resize(840, 345);
    ImagePoliv = new QLabel(this);
    ImagePoliv->setObjectName(QStringLiteral("ImagePoliv"));
    ImagePoliv->setScaledContents(true);
    ImagePoliv->setGeometry(0, 0, 840, 345);
    struct Tagged {
        const char* name;
        int32_t tag;
        int x;
        int y;
    };
    static const Tagged tagged[] = {
        {"LEC", 2, 20, 20},    {"LpH", 3, 20, 40},    {"LECk", 5, 20, 60},   {"LpHk", 6, 20, 80},
        {"LSun", 7, 20, 100},  {"LLevA", 8, 100, 20}, {"LLevB", 9, 100, 40}, {"LT1", 10, 180, 20},
        {"LT2", 11, 180, 40},  {"LT3", 12, 180, 60},  {"LT4", 13, 180, 80},  {"LH1", 14, 260, 20},
        {"LH2", 15, 260, 40},  {"LH3", 16, 260, 60},  {"LH4", 17, 260, 80},  {"LSetEC", 18, 340, 20},
        {"LSetpH", 19, 340, 40}, {"LSunToday", 37, 420, 20}, {"LPump", 38, 420, 40},
        {"LDoseEC", 45, 420, 60}, {"LDosepH", 46, 420, 80}, {"LValve", 58, 500, 20},
        {"LFog", 61, 500, 40},
    };
    for (const Tagged& t : tagged)
        Bound(ImagePoliv, t.name, t.tag, t.x, t.y);
    BotLev = new QFrame(ImagePoliv);
    BotLev->setObjectName(QStringLiteral("BotLev"));
    BotLev->setToolTip(QStringLiteral("Нижний уровень"));
    WorkLev = new QFrame(ImagePoliv);
    WorkLev->setObjectName(QStringLiteral("WorkLev"));
    WorkLev->setToolTip(QStringLiteral("Уровень 3"));
    TopLev = new QFrame(ImagePoliv);
    TopLev->setObjectName(QStringLiteral("TopLev"));
    TopLev->setToolTip(QStringLiteral("Верхний уровень"));
    LMes = new QLabel(QStringLiteral("Состояние"), this);
    LMes->setObjectName(QStringLiteral("LMes"));
    LMes->setToolTip(QStringLiteral("Информация о состоянии"));
    LMes->setGeometry(600, 120, 230, 200);
    LCtr = new QLabel(this);
    LCtr->setObjectName(QStringLiteral("LCtr"));
    LCtr->setGeometry(600, 10, 230, 20);
    PaPro = new QWidget(this);
    PaPro->setObjectName(QStringLiteral("PaPro"));
    PaPro->setGeometry(600, 40, 230, 24);
    Bound(PaPro, "LPro", 21, 0, 0);
    FPanel1 = new QWidget(this);
    FPanel1->setObjectName(QStringLiteral("FPanel1"));
    FPanel1->setGeometry(600, 70, 230, 48);
    Bound(FPanel1, "LFlow", 26, 0, 0);
    Bound(FPanel1, "LPassed", 27, 60, 0);
    Bound(FPanel1, "LLeft", 28, 120, 0);
    Bound(FPanel1, "LValveOn", 4030, 0, 20);
}

TFMixer09::~TFMixer09() { FreeBlocks(); }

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
    TBlock& state = *Blocks[0];
    if (!state.IsValid())
        return;
    if (DataDir.isEmpty() && (Id.Model & 0x80)) {
        const int m = MinuteOfTheDay(Clock::Now());
        const int c = state.GetByte(6) * 256 + state.GetByte(7);
        if (ClockDue(m, c))
            static_cast<THotPol618&>(state).SetClock();
    }
    QString t;
    BotLev->setVisible(state.Value(kModeFormat, 1, 41, t) == 0);
    TopLev->setVisible(state.Value(kModeFormat, 1, 42, t) == 0);
    WorkLev->setVisible(state.Value(kModeFormat, 1, 43, t) == 0);
    LMes->setText(MessageLines());
    const double manual = state.Value(kModeFormat, 1, 1, t);
    const double irrigation = state.Value(kModeFormat, 1, 59, t);
    const double alarm = state.Value(kModeFormat, 1, 60, t);
    const IrrigationState s = IrrigationStateOf(manual, irrigation, alarm);
    if (!s.voice.isEmpty())
        Services().PlayVoice(s.voice);
    if (!s.text.isEmpty()) {
        PSost->setText(s.text);
        const int32_t rgb = (s.color & 0xFF) << 16 | (s.color & 0xFF00) | (s.color >> 16 & 0xFF);
        PSost->setStyleSheet(QStringLiteral("color: #%1").arg(rgb, 6, 16, QLatin1Char('0')));
    }
}

} // namespace vz
