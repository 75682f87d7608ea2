// The irrigation mixer views 714 and 852: blocks, picture, bound controls,
// the state label and the forecast and current irrigation grids.
#include "vizirad/views/plant/mixer_views.h"
#include "vizirad/views/plant/mixer_pipes.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tables_in_sight.h"
#include "vizirad/core/value_rows.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/main/top_message.h"
#include "vizirad/views/climate/climate_gather.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace vz {

using namespace mixer;

namespace {

constexpr int32_t kTranslated = 10000000;
constexpr int32_t kTranslatedInfo = 120000000;

RuleBlockMaker& RuleMaker()
{
    static RuleBlockMaker maker;
    return maker;
}

int32_t StateTag(int kind, int param) { return 100000 + kind * 1000 + param; }

} // namespace

TFMixerBase::TFMixerBase(bool is852, QWidget* parent) : TFPicCtr(parent), is852_(is852)
{
    setWindowTitle(QStringLiteral("Mixer"));
    CreateMixerComponents();
    // Room for the values and the picture under them beside the forecast
    // and archive tables; a smaller window scrolls them.
    ScrollOwnControls(QSize(980, 800));
    resize(980, 800);
}

TFMixerBase::~TFMixerBase()
{
    // The blocks reach the view's fields while they go.
    FreeBlocks();
}

uint16_t TFMixerBase::Word(std::span<const uint8_t> image, int pos) const
{
    if (pos < 0 || size_t(pos) + 2 > image.size())
        return 0;
    const uint8_t a = image[size_t(pos)];
    const uint8_t b = image[size_t(pos + 1)];
    return SwapBytes ? uint16_t(a | b << 8) : uint16_t(a << 8 | b);
}

namespace {

// The characters a proportions caption ends in that name its channels: the
// last word when it is single letters joined by colons ("А:В:C:D"), with
// the blank before it; 0 when the name ends in a word.
qsizetype ChannelLetters(const QString& name)
{
    static const QRegularExpression kLetters(QStringLiteral("(?:^|\\s+)\\S(?::\\S)+$"));
    const QRegularExpressionMatch m = kLetters.match(name);
    return m.hasMatch() ? m.capturedLength() : 0;
}

} // namespace

void TFMixerBase::TruncateProportions(int32_t col, QString& text) const
{
    // Id1 counts the dosing taps with the pH tap. Until the configuration
    // block has been read, an identity that leaves it at 0 does not say how
    // many the mixer has: the proportions show whole rather than cut to
    // nothing.
    if (Id.Id1 == 0 && !(ConfigBlock && ConfigBlock->IsValid()))
        return;
    const int id1 = std::min<int>(Id.Id1, 5);
    if (col == 0) {
        // Two characters a channel, taken from the channel letters only:
        // a caption that ends in words keeps them.
        text.chop(std::min<qsizetype>((5 - id1) * 2, ChannelLetters(text)));
        return;
    }
    const int keep = int(text.size()) - (5 - id1) * 3;
    if (keep < int(text.size()))
        text = text.left(std::max(0, keep));
}

QString TFMixerBase::MixerAlarmText(int code) const
{
    QString text = Msg(216);
    if (code >= 1 && code <= 5) {
        static const char* const kSensors[5] = {"EC1", "pH1", "EC2", "pH2", "EC3"};
        QString name = QString::fromLatin1(kSensors[code - 1]);
        if (is852_ && BlockCount > 2 && Blocks[2]) {
            if (const TParamDef* def = Blocks[2]->ParamDef(code))
                name = def->Name;
        }
        text += QLatin1Char(' ') + name;
    } else if (code == 32) {
        text += QLatin1Char(' ') + Msg(217);
    } else if (code == 64) {
        text += QStringLiteral(" no water");
    }
    return text;
}

int32_t TFMixerBase::AlarmCode(QString& text)
{
    if (Id.Model < 7 || !Blocks[0])
        return 0;
    const int code = Blocks[0]->GetByte(53);
    if (code != 0)
        text = MixerAlarmText(code);
    return code;
}

// ---- Crop names file ----

QString TFMixerBase::CropFileName() const
{
    // The display name comes from outside: it must stay one plain file name.
    QString name = DisplayName();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name == QLatin1String("..") || name == QLatin1String("."))
        name = QStringLiteral("_");
    return ExeDir() + QLatin1Char('/') + MessageFolderName(5) + QLatin1Char('/') + name +
           QLatin1Char(' ') + Msg(191) + QStringLiteral(".crp");
}

bool TFMixerBase::SaveCrops()
{
    const QString file = CropFileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QString error;
    if (!SaveCropFile(file, Crops, &error)) {
        Log(file + QStringLiteral(": ") + error, kLogError);
        return false;
    }
    return true;
}

void TFMixerBase::LoadCrops()
{
    const QString file = CropFileName();
    QString error;
    if (!LoadCropFile(file, Crops, &error))
        Services().WarningAbout(Msg(5) + QStringLiteral(": ") + file + QStringLiteral(" - ") + error, *this);
}

// ---- Form ----

void TFMixerBase::CreateMixerComponents()
{
    ImageIrrig = new TScaledPicture(this);
    ImageIrrig->setObjectName(QStringLiteral("ImageIrrig"));
    ImageIrrig->lower();

    LMes = new QLabel(this);
    LMes->setObjectName(QStringLiteral("LMes"));
    SetTag(LMes, kTranslatedInfo);
    LMes->setToolTip(QStringLiteral("Информация о состоянии"));
    LMes->setText(is852_ ? QStringLiteral("Состояние") : QStringLiteral("Положение"));

    auto level = [this](const char* name, const char* hint) {
        auto* f = new QFrame(this);
        f->setObjectName(QString::fromLatin1(name));
        f->setFrameShape(QFrame::Box);
        f->setToolTip(QString::fromUtf8(hint));
        f->hide();
        return f;
    };
    BotLev = level("BotLev", "Нижний уровень");
    TopLev = level("TopLev", "Верхний уровень");
    WorkLev = level("WorkLev", "Уровень 3");

    SBRefre = new QToolButton(this);
    SBRefre->setObjectName(QStringLiteral("SBRefre"));
    SetTag(SBRefre, kTranslated);
    SBRefre->setToolTip(QStringLiteral("Перестроить архивы"));
    SBRefre->setText(QStringLiteral("↻"));
    SBRefre->setEnabled(!is852_);
    connect(SBRefre, &QToolButton::clicked, this, [this] { SBRefreClick(); });

    lForecast = new QLabel(this);
    lForecast->setObjectName(QStringLiteral("lForecast"));
    TotalModel = new GridModel(this);
    TotalGrid = new GridView(*TotalModel, this);
    TotalGrid->setObjectName(QStringLiteral("TotalGrid"));
    TotalGrid->hide();
    lHotArchive = new QLabel(this);
    lHotArchive->setObjectName(QStringLiteral("lHotArchive"));
    HotArchiveModel = new GridModel(this);
    HotArchiveGrid = new GridView(*HotArchiveModel, this);
    HotArchiveGrid->setObjectName(QStringLiteral("HotArchiveGrid"));
    HotArchiveGrid->hide();
    lTest = new QLabel(this);
    lTest->setObjectName(QStringLiteral("lTest"));
    lTest->setText(
        QStringLiteral("(Тестируется! Вкл/выкл в меню СЕРВИС/ТЕКУЩИЙ АРХИВ ПОЛИВА )"));
    lTest->hide();

    lUnit = new QLabel(QStringLiteral("Растворный узел"), this);
    lUnit->setObjectName(QStringLiteral("lUnit"));
    SetTag(lUnit, kTranslatedInfo);
    static const char* const kCaptions[] = {"Вода для полива", "Измерена ФАР ", "Сегодня света ",
                                            "Осталось времени", "Расход раствора",
                                            "Осталось раствора"};
    for (const char* caption : kCaptions) {
        auto* l = new QLabel(QString::fromUtf8(caption).trimmed(), this);
        SetTag(l, kTranslated);
        FixedCaptions.push_back(l);
    }

    // Value labels bound to column 1 of the state block.
    std::vector<int> params = {2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 27, 28, 29, 34, 35};
    if (!is852_)
        params.push_back(56);
    for (int p : params) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("lParam%1").arg(p));
        SetTag(l, StateTag(0, p));
        ValueLabels.push_back(l);
    }
    // The flow, the irrigation pump and the irrigation state (its valve).
    TImageList* pictures = MakeViewPictures(this, QSize(24, 24));
    for (auto [p, picture] : {std::pair{19, kPicFlowOff}, {31, kPicPumpOff}, {32, kPicValveClosed}}) {
        auto* pic = new TFPicLabel(this);
        pic->setObjectName(QStringLiteral("PicParam%1").arg(p));
        SetTag(pic, StateTag(0, p));
        pic->resize(24, 24);
        ShowViewPicture(pic, pictures, picture, true);
        Mechanism.push_back(pic);
    }
    int gauge = 0;
    for (int p : {44, 44, 45}) {
        auto* g = new TGauge(this);
        g->setObjectName(QStringLiteral("Gauge%1").arg(++gauge));
        SetTag(g, StateTag(0, p));
        g->resize(120, 12);
        Mechanism.push_back(g);
    }
    auto* anim = new TGIFSShow(this);
    SetTag(anim, StateTag(0, 38));
    anim->resize(32, 32);
    Mechanism.push_back(anim);
    const struct {
        int kind;
        std::initializer_list<int> params;
    } flows[] = {{10, {1, 2, 3, 23, 25, 26}}, {11, {2, 4, 25, 39}}, {12, {2}}, {13, {1, 2, 8, 16}}};
    for (const auto& f : flows) {
        for (int p : f.params) {
            auto* box = new TFBox(this, uint32_t(f.kind * 100 + p));
            box->setObjectName(QStringLiteral("Flow%1_%2").arg(f.kind).arg(p));
            SetTag(box, StateTag(f.kind, p));
            Flows.push_back(box);
        }
    }
}

void TFMixerBase::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    LayOut();
}

void TFMixerBase::LayOut()
{
    // Everything starts below the tool bar and the archive bar, in the
    // scroll area's content.
    const QRect room = ContentRect();
    const int w = room.width();
    const int h = room.bottom() + 1;
    const int top = room.top();
    LMes->setGeometry(10, h - 60, 400, 18);
    SBRefre->setGeometry(w - 40, top, 30, 24);
    lForecast->setGeometry(w / 2, top + 16, w / 2 - 50, 18);
    TotalGrid->setGeometry(w / 2, top + 36, w / 2 - 10, h / 3);
    lTest->setGeometry(w / 2, top + 36 + h / 3, w / 2 - 10, 18);
    lHotArchive->setGeometry(w / 2, top + 56 + h / 3, w / 2 - 10, 18);
    HotArchiveGrid->setGeometry(w / 2, top + 76 + h / 3, w / 2 - 10, h / 3);
    lUnit->setGeometry(10, top + 2, 300, 18);
    // Left: the values with their captions and units; middle: the fixed
    // captions and the mechanism; right: the tables.
    const int rows = int(ValueLabels.size());
    const int valuesTop = top + 22;
    const int valuesBottom = valuesTop + rows * 18;
    LayoutValueRows(*this, ValueLabels, QRect(10, valuesTop, w / 2 - 170, rows * 18),
                    {.captionWidth = 188, .valueWidth = 92, .unitWidth = 40});
    CaptionProportions();
    // The fixed captions name value rows: each takes its row's caption
    // place; the first heads the mechanism.
    static constexpr int kCaptionRows[] = {0, 7, 18, 35, 19, 34};
    for (size_t i = 0; i < FixedCaptions.size() && i < std::size(kCaptionRows); ++i) {
        if (kCaptionRows[i] == 0)
            continue;
        QLabel* fixed = FixedCaptions[i];
        const QString name = QStringLiteral("lParam%1").arg(kCaptionRows[i]);
        auto* cap = Content()->findChild<QLabel*>(QStringLiteral("cap") + name, Qt::FindDirectChildrenOnly);
        if (!cap || !Content()->findChild<QLabel*>(name, Qt::FindDirectChildrenOnly)) {
            fixed->hide();
            continue;
        }
        fixed->setGeometry(cap->geometry());
        fixed->setToolTip(cap->text());
        fixed->setVisible(!cap->isHidden());
        cap->hide();
    }
    // The picture under the values, in its own proportions.
    const int pictureWidth = w / 2 - 170 + 160;
    ImageIrrig->setGeometry(0, valuesBottom + 6, pictureWidth,
                            std::max(0, std::min(pictureWidth * 9 / 16, h - 70 - valuesBottom - 6)));
    const int mx = w / 2 - 150;
    int my = valuesTop;
    if (!FixedCaptions.empty()) {
        FixedCaptions.front()->setGeometry(mx, my, 140, 18);
        my += 20;
    }
    my += 8;
    // Gauges under their captions, each caption on a line of its own across
    // the column so that it reads whole; the pictures and the animation on
    // their own.
    constexpr int kMechanismWidth = 140;
    QWidget* lastGauge = nullptr;
    for (QWidget* m : Mechanism) {
        if (qobject_cast<TGauge*>(m)) {
            // The two gauges of one row (the EC valve's) share its caption,
            // side by side, rather than showing it twice.
            if (lastGauge && TagOf(lastGauge) == TagOf(m)) {
                const QRect first = lastGauge->geometry();
                const int half = (kMechanismWidth - 4) / 2;
                lastGauge->setGeometry(first.x(), first.y(), half, first.height());
                m->setGeometry(first.x() + half + 4, first.y(), half, first.height());
                continue;
            }
            LayoutBarCaption(*this, *m, QRect(mx, my, kMechanismWidth, 14));
            m->setGeometry(mx, my + 15, kMechanismWidth, 12);
            my += 30;
            lastGauge = m;
        } else {
            m->move(mx, my);
            my += m->height() + 4;
        }
    }
    // The flow strips lie on the picture's pipes.
    LayMixerFlows(ImageIrrig->geometry(), Flows);
    // The level marks sit on the picture's mixing tank.
    BotLev->setGeometry(TankLevelMark(ImageIrrig->geometry(), kTankBottom));
    WorkLev->setGeometry(TankLevelMark(ImageIrrig->geometry(), kTankThird));
    TopLev->setGeometry(TankLevelMark(ImageIrrig->geometry(), kTankTop));
}

// ---- Setup ----

void TFMixerBase::SetupMixer(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    TypeName = QStringLiteral("Mixer");
    // Its own name until the first poll puts the read time beside it.
    setWindowTitle(DisplayName());
    MaxSimultaneousValves = 2;
    PollPeriod = 30;
    ViewHours = 5;
    IdCaptionEntry = 168;
    if (is852_) {
        SwapBytes = 1;
        ConfigByValue = 1;
    }

    CreateBlock<THotPol>();
    ControlBlock = &CreateBlock<TControlIrrig>();
    if (is852_)
        CreateBlock<TCalSensIrrig852>();
    else
        CreateBlock<TCalSensIrrig731>();
    TimerBlock = &CreateBlock<TTimer>();
    PlanBlock = &CreateBlock<TPlan>();
    CreateBlock<TTimerSiod714>();
    ConfigBlock = &CreateBlock<TConfig>();
    ArchiveBlock = &CreateBlock<TArxiv>();
    if (is852_) {
        CreateBlock<TArxivSiod>();
        PCArchiveBlock = &CreateBlock<TIrrArxPC>();
    } else {
        PCArchiveBlock = &CreateBlock<TIrrArxPC>();
        ZoneIrrigBlock = &CreateBlock<TZoneIrrig>();
    }
    AuditBlock = RuleMaker() ? RuleMaker()(*this) : nullptr;
    if (!AuditBlock)
        AuditBlock = &CreateBlock<TAudit>();
    ForecastBlock = &CreateBlock<TIrrTotal>();
    HotArchiveBlock = &CreateBlock<TBlockHotArchive>();
    HotArchiveBlock->AfterRead = [this] { ShowHotArchive(); };

    const QString picture = ExeDir() + QStringLiteral("/Mixer714.jpg");
    if (QFile::exists(picture))
        ImageIrrig->setPixmap(QPixmap(picture));
    else
        LoadSkin(ImageIrrig, QStringLiteral("Mixer714.jpg"));

    Crops[0].Name = Msg(497);
    LoadCrops();
}

TFMixer714::TFMixer714(QWidget* parent) : TFMixerBase(false, parent)
{
    setObjectName(QStringLiteral("TFMixer714"));
}

void TFMixer714::Setup(const TControllerId& id) { SetupMixer(id); }

TFMixer852::TFMixer852(QWidget* parent) : TFMixerBase(true, parent)
{
    setObjectName(QStringLiteral("TFMixer852"));
}

void TFMixer852::Setup(const TControllerId& id) { SetupMixer(id); }

// ---- Refresh ----

void TFMixerBase::ShowHotArchive()
{
    lHotArchive->setText(Host().HotArchiveCaption() + QLatin1Char(' ') +
                         ReadTimeText(HotArchiveBlock->DataTime));
    QPointer<TFMixerBase> self(this);
    FillInSight(*this, HotArchiveModel, [self] {
        if (!self || !self->HotArchiveBlock)
            return;
        GridModel& grid = *self->HotArchiveModel;
        // The table is told once, as the rows and zones end up: rows shown
        // by the block and hidden here again would lay it out twice a read.
        const GridUpdate batch(grid);
        BlockToGrid(self->HotArchiveBlock, grid);
        // The rates per plant and per m2 (rows 3 and 4) are no part of the
        // current archive: empty in every zone that irrigated, they are not
        // shown. Grid row r shows the block's row r - 1.
        for (int param : {3, 4})
            grid.SetRowHidden(param + 1, true);
        self->HideEmptyZones(grid);
    });
}

void TFMixerBase::HideEmptyZones(GridModel& grid)
{
    // Grid column z + 1 shows zone z; the sum column after them stays. A
    // zone without a record gives NoRecordText() in every row.
    for (int zone = 1; zone <= 19 && zone + 1 <= grid.ColCount(); ++zone) {
        bool empty = true;
        for (int row = grid.FixedRows() + 1; row <= grid.RowCount() && empty; ++row) {
            if (grid.RowHidden(row))
                continue;
            const QString text = grid.Cell(zone + 1, row).text.trimmed();
            empty = text.isEmpty() || text == NoRecordText();
        }
        grid.SetColHidden(zone + 1, empty);
    }
}

void TFMixerBase::CaptionProportions()
{
    TBlock* state = BlockCount > 0 ? Blocks[0] : nullptr;
    if (!state)
        return;
    for (QLabel* value : ValueLabels) {
        const int32_t p = TagParam(TagOf(value));
        const TParamDef* def = state->ParamDef(p);
        auto* caption = value->parentWidget()->findChild<QLabel*>(QStringLiteral("cap") + value->objectName(),
                                                                  Qt::FindDirectChildrenOnly);
        if (!def || def->Format != 5 || !caption)
            continue;
        QString name;
        state->Value(kModeFormat, 0, p, name);
        name = name.trimmed();
        caption->setToolTip(name);
        caption->setText(caption->fontMetrics().elidedText(name, Qt::ElideRight, caption->width()));
    }
}

void TFMixerBase::RefreshView()
{
    // A read of the configuration may have changed the count of taps: the
    // captions follow when the view is in sight.
    QPointer<TFMixerBase> self(this);
    WindowStack::Instance().WhenInSight(window(), &ValueLabels, [self] {
        if (self)
            self->CaptionProportions();
    });
    ViziradContext& ctx = Ctx();
    const TDateTime now = Clock::Now();
    if (ForecastBlock && !ForecastBlock->IsValid() && TimerBlock && PlanBlock) {
        EnsureArchiveLoaded(*PlanBlock);
        EnsureArchiveLoaded(*TimerBlock);
        std::vector<uint8_t> inputs = ForecastInputs(now);
        if (inputs != failedForecast_) {
            CellSelectContext none;
            TimerBlock->CellSelected(0, 0, 0, MixerDateCode(now), none);
            failedForecast_ = ForecastBlock->IsValid() ? std::vector<uint8_t>{} : std::move(inputs);
        }
    }
    SBRefre->setEnabled(!is852_ || Live());
    if (!is852_) {
        if (auto* pc = static_cast<TIrrArxPC*>(PCArchiveBlock))
            pc->UpdateDaily(now);
        if (ZoneIrrigBlock)
            ZoneIrrigBlock->Update(now);
    }
    TBlock* state = Blocks[0];
    if (!state || !state->IsValid())
        return;
    ShowFlowStrips(*this, WaterFlows(*state));

    const bool hot = ctx.Switches.mnHotArchive;
    const bool showTotal = hot && ForecastBlock;
    TotalGrid->setVisible(showTotal);
    if (is852_)
        lTest->setVisible(showTotal);
    if (showTotal) {
        lForecast->setText(Msg(553) + QLatin1Char(' ') + ReadTimeText(ForecastBlock->DataTime));
        ForecastBlock->BuildForecastArchive(now);
        FillInSight(*this, TotalModel, [self] {
            if (!self || !self->ForecastBlock)
                return;
            const GridUpdate batch(*self->TotalModel);
            BlockToGrid(self->ForecastBlock, *self->TotalModel);
            self->HideEmptyZones(*self->TotalModel);
        });
    }
    const bool showHot = hot && HotArchiveBlock && Live();
    HotArchiveGrid->setVisible(showHot);
    if (showHot)
        HotArchiveBlock->RequestRead(state->GetByte(47), state->GetByte(20));

    QString text;
    const int levels = int(RoundHalfEven(state->Value(kModeFormat, 1, 20, text)));
    BotLev->setVisible((levels & 1) == 0);
    TopLev->setVisible((levels & 2) == 0);
    WorkLev->setVisible((levels & 4) == 0);

    QString mes;
    if (state->GetByte(17) > 0) {
        QString a, b;
        state->Value(kModeFormat, 1, 22, a);
        state->Value(kModeFormat, 1, 23, b);
        mes = is852_ ? a + QLatin1Char(' ') + b : a + QStringLiteral(" / ") + b;
    }
    LMes->setText(mes);

    if (state->GetByte(13) != 0) {
        SetStateText(Msg(212), 255);
        Services().PlayVoice(QStringLiteral("HandControl"));
        return;
    }
    switch (state->GetByte(17)) {
    case 0:
        if (is852_) {
            SetStateText(Msg(215), 0xFF0000);
        } else {
            QString next;
            state->Value(kModeFormat, 1, 56, next);
            SetStateText(Msg(552) + QLatin1Char(' ') + next, 0xFF0000);
        }
        break;
    case 1:
        SetStateText(MixerAlarmText(state->GetByte(19)), 255);
        Services().PlayVoice(QStringLiteral("IrrigationAlarm"));
        break;
    case 2:
        SetStateText(Msg(218), 255);
        break;
    case 3:
        SetStateText(Msg(506), 0x3FFF00);
        break;
    case 4:
        SetStateText(Msg(219) + QLatin1Char('-') + mes, 0xFF0F);
        break;
    default:
        break;
    }
}

std::vector<uint8_t> TFMixerBase::ForecastInputs(TDateTime now) const
{
    std::vector<uint8_t> key;
    const int32_t date = MixerDateCode(now);
    for (int shift = 0; shift < 32; shift += 8)
        key.push_back(uint8_t(date >> shift));
    key.push_back(Id.Model);
    key.push_back(Id.Type);
    key.push_back(Id.Id2);
    for (const uint16_t count : {TimerBlock->ColCount, PlanBlock->ColCount}) {
        key.push_back(uint8_t(count));
        key.push_back(uint8_t(count >> 8));
    }
    const std::span<const uint8_t> tasks = TimerBlock->Data();
    const std::span<const uint8_t> plan = PlanBlock->Data();
    key.insert(key.end(), tasks.begin(), tasks.end());
    key.insert(key.end(), plan.begin(), plan.end());
    return key;
}

void TFMixerBase::SBRefreClick()
{
    auto* pc = static_cast<TIrrArxPC*>(PCArchiveBlock);
    const TDateTime now = Clock::Now();
    if (pc) {
        const QString file = ArchiveFileName(*pc, now);
        if (!file.isEmpty())
            QFile::remove(file);
        pc->LastRun = 0;
        pc->UpdateDaily(now);
    }
    if (ForecastBlock) {
        const QString file = ArchiveFileName(*ForecastBlock, now);
        if (!file.isEmpty())
            QFile::remove(file);
        ForecastBlock->LastRun = 0;
        ForecastBlock->BuildForecastArchive(now);
    }
}

bool LinkMixerHost::RawRead(TFController& view, uint8_t blockIndex, int32_t offset,
                            std::shared_ptr<std::vector<uint8_t>> buffer, int32_t length,
                            std::function<void(bool)> done)
{
    PortLink* link = &link_;
    return link_.RawRequest(false, view.NetNumber, blockIndex, offset, view.PortName,
                            view.IPAddress, view.Baud, std::move(buffer), length,
                            [link, done = std::move(done)] { done(link->LinkResult() > 0); });
}

void LinkMixerHost::ShowProgress(const QString& text)
{
    // The first text of an operation is its message, the later ones its
    // progress line.
    TTopMesForm& form = TopMesForm();
    if (form.InOperation())
        form.vLabel->setText(text);
    else
        form.ShowMes(text, kKeepColor);
}

std::optional<SharedWeather> LinkMixerHost::Weather(int record)
{
    if (record < 0 || record >= kWeatherShareCount)
        return std::nullopt;
    const TWeatherValue& v = WeatherShare()[size_t(record)];
    if (v.Time == 0)
        return std::nullopt;
    return SharedWeather{double((v.ValueHi << 8) | v.ValueLo), v.Time, v.Source};
}

void LinkMixerHost::PublishWeather(int record, double value, TDateTime time, const QString& source)
{
    if (record < 0 || record >= kWeatherShareCount)
        return;
    // The value is in the record's own value type already.
    const WeatherRecordMeaning* meaning = WeatherRecordOf(record);
    vz::PublishWeather(record, uint16_t(std::clamp<int64_t>(RoundHalfEven(value), 0, 0xFFFF)),
                       meaning ? meaning->format : 0, time, source);
}

void LinkMixerHost::HideProgress() { TopMesForm().HideMes(); }

bool LinkMixerHost::Cancelled() { return TopMesForm().Step(); }

void SetMixerRuleBlockMaker(RuleBlockMaker maker) { RuleMaker() = std::move(maker); }

void RegisterMixerViews()
{
    RegisterViewClass(ViewClass::TFMixer714, [] { return std::make_unique<TFMixer714>(); });
    RegisterViewClass(ViewClass::TFMixer852, [] { return std::make_unique<TFMixer852>(); });
}

} // namespace vz
