#include "vizirad/pcctl/pcctl_view.h"

#include "platform/presence/presence.h"
#include "platform/text/datetime.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/value_rows.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/pcctl/pcctl_setpoints.h"
#include "vizirad/pcctl/pcctl_state_tables.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climview_forms.h"

#include <QCoreApplication>

#include <algorithm>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>

namespace vz::pcctl {

namespace {

bool gFanStarted = false;

// State rows shown beside the picture: outside, inside, setpoints, heating.
constexpr int kShownRows[] = {4, 5, 7, 1, 30, 27, 41, 38, 51, 48, 21, 22, 35, 36};
constexpr int kValuesWidth = 360;
constexpr int kRowHeight = 20;
constexpr ValueRowLook kValueLook{.rowHeight = kRowHeight, .captionWidth = 230, .valueWidth = 90,
                                  .unitWidth = 0, .unitLabels = false};

// Writes the sun's day at the site into the state: today's sunrise and
// sunset as the setpoint programs place their starts by them, and whether
// the sun is up at `now`. Before the program has reckoned the sun (both
// times 0) the rows stay as they are.
void WriteSunDay(TBlock& state, TDateTime now)
{
    const TDateTime rise = SunRise();
    const TDateTime set = SunSet();
    if (rise == 0 && set == 0)
        return;
    // Minutes of the day, as the programs' starts reckon them.
    const int m = MinuteOfDay(now);
    const int sunrise = MinuteOfDay(rise);
    const int sunset = MinuteOfDay(set);
    const auto time = [](int minutes) {
        return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    };
    const std::pair<int, QString> rows[] = {
        {kHotSunriseRow, time(sunrise)},
        {kHotSunsetRow, time(sunset)},
        {kHotDaytimeRow, m >= sunrise && m < sunset ? QStringLiteral("1") : QStringLiteral("0")},
    };
    for (const auto& [row, value] : rows) {
        QString text = value;
        try {
            state.Value(kModeParse, 1, row, text);
        } catch (const std::exception&) {
            // A row the state cannot hold it in keeps what it had.
        }
    }
}

} // namespace

bool StartFanUtility()
{
    if (gFanStarted || WindowExists(QStringLiteral("TFanForm")))
        return gFanStarted;
    const StartResult r =
        StartProgram(QStringLiteral("Fan.exe"), {QCoreApplication::applicationFilePath()});
    gFanStarted = r.ok;
    return gFanStarted;
}

void ResetFanStarted() { gFanStarted = false; }

TFClimat857::TFClimat857(QWidget* parent) : TFPicCtr(parent)
{
    Image1 = new TScaledPicture(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->lower();
    LCtr = new QLabel(this);
    LCtr->setObjectName(QStringLiteral("LCtr"));

    SBValues = new QScrollArea(this);
    SBValues->setObjectName(QStringLiteral("SBValues"));
    SBValues->setFrameShape(QFrame::NoFrame);
    SBValues->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* values = new QWidget;
    values->setObjectName(QStringLiteral("FPValues"));
    for (int row : kShownRows) {
        auto* label = new QLabel(values);
        label->setObjectName(QStringLiteral("LValue%1").arg(row));
        SetTag(label, row);
        ValueLabels.push_back(label);
    }
    values->resize(kValuesWidth - 20, 8 + int(std::size(kShownRows)) * kRowHeight);
    SBValues->setWidget(values);
    resize(1000, 560);
}

void TFClimat857::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    // The picture and the name start below the tool bar and the archive bar.
    const int top = ContentTop();
    const int h = std::max(0, height() - top);
    const int valuesWidth = std::min(kValuesWidth, width() / 2);
    Image1->setGeometry(0, top, std::max(0, width() - valuesWidth), h);
    LCtr->move(8, top + 4);
    SBValues->setGeometry(width() - valuesWidth, top, valuesWidth, h);
}

TFClimat857::~TFClimat857()
{
    // Its type lists it with the climate views' zones for manual control:
    // it leaves that list before it goes.
    if (TFHandClim* form = ExistingHandClimForm()) {
        form->ViewClosed(this);
    } else {
        auto& list = HandClimList();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const HandClimEntry& e) { return e.View == this; }),
                   list.end());
    }
    FreeBlocks();
}

void TFClimat857::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    TypeName = QStringLiteral("Clim857");
    ZoneCount = 1;
    SwapBytes = 1;
    ConfigByValue = 1;
    FileController = 1;

    HotBlock = &CreateBlock<THot857>();
    ConfigBlock = &CreateBlock<TConfig857>();
    KoefBlock = &CreateBlock<TKoefStgBlock857>();
    TimerBlock = &CreateBlock<TTimer857>();
    HotStgBlock = &CreateBlock<THotStgBlock857>();
    CalcStgBlock = &CreateBlock<TCalcStgBlock857>();
    CalcStgBlock->ParamCount = KoefBlock->ParamCount;
    InputsBlock = &CreateBlock<TCalSensIrrig857>();
    OutputsBlock = &CreateBlock<TRegIrrig857>();
    ArchiveBlock = &CreateBlock<TAchivePC857>();
    PCArchiveBlock = ArchiveBlock;
    // The binding tables are kept on the PC: they are there from the start.
    InputsBlock->SetValid(true);
    OutputsBlock->SetValid(true);

    LoadSkin(Image1, QStringLiteral("Climat37_1.jpg"));
    // The main copy serves the RS485 lines; a viewer copy only shows what
    // the main copy archives, so that no two masters talk on one bus.
    if (Ctx().ViewerCopy == 0)
        StartPortThreads();
    LCtr->setText(DisplayName());
    LCtr->adjustSize();
    // Captions and units come from the state block's rows.
    LayoutValueRows(*this, ValueLabels,
                    QRect(4, 4, kValuesWidth - 28, int(std::size(kShownRows)) * kRowHeight), kValueLook);
    BindControls();
    StartFanUtility();
}

void TFClimat857::RefreshView()
{
    const int n = InputsBlock ? InputsBlock->Calibrate() : 0;
    if (TimerBlock)
        TimerBlock->CalcSetpoints(Clock::Now());
    if (HotBlock)
        WriteSunDay(*HotBlock, Clock::Now());
    if (CalcStgBlock)
        CalcStgBlock->Calculate();
    if (OutputsBlock)
        OutputsBlock->UpdateOutputs();
    if (!HotBlock)
        return;
    HotBlock->SetValid(true);
    HotBlock->DataTime = Clock::Now();
    if (n > 0) {
        HotBlock->SaveToArchive();
        if (PSost)
            SetStateText(QStringLiteral("Рассчет"), kStateGreen);
        Ctx().LinkState = kLinkStateReceiving;
    } else {
        // The state label covers its panel: the colour goes to the label.
        if (PSost)
            SetStateText(QStringLiteral("Нет датчиков"), kStateRed);
        Ctx().LinkState = kLinkStateNoData;
    }
}

void RegisterPcControllerViews()
{
    RegisterViewClass(ViewClass::TFClimat857, [] { return std::make_unique<TFClimat857>(); });
}

} // namespace vz::pcctl
