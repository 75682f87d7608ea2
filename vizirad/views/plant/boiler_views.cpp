#include "vizirad/views/plant/boiler_views.h"

#include "platform/grid/grid_file.h"
#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/views/climate/climview_forms.h"
#include "vizirad/views/plant/mixer09_views.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QRubberBand>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vz {

using namespace boiler;

namespace {

constexpr char kIniName[] = "Vizirad.ini";
constexpr int kMeteoWidth = 513;
constexpr int kBoilsHeight = 394;
constexpr int kGroupHeight = 300;
// The heat point's groups grid: its captions' column, a group's column (a
// temperature or a status with room to spare) and the grid's scroll bar
// and frame; the margins and spacing of the view's two sides.
constexpr int kGroupCaptionWidth = 190;
constexpr int kGroupColumnWidth = 110;
constexpr int kGridAllowance = 24;
constexpr int kPanelsAllowance = 40;
// The boiler room's consumers grid: a consumer's column (its name above its
// zone, a value with its unit) and the consumers shown whole beside the
// quantities and their maximum at the view's own size; the tab page's frame
// and margins around its two sides; the height the view is laid out for.
constexpr int kConsumerColumnWidth = 120;
constexpr int kConsumersShown = 2;
constexpr int kPageAllowance = 50;
constexpr int kRoomHeight = 800;
// Tag of the first board label: the mode row 227 of THotMech lies at flat
// row 1313 + 227 of the state block, and the label shows the state row.
constexpr int kBoardTagBase = 1313;

QString IniPath() { return JoinPath(ExeDir(), QLatin1String(kIniName)); }

void ReadPanelSizes(TFPicCtr& view, PanelSizes& sizes, QWidget* meteo, QWidget* boils,
                    QWidget* group)
{
    const IniFile ini(IniPath());
    const QString section = view.DisplayName();
    sizes.meteoWidth = ini.ReadInteger(section, QStringLiteral("MeteoWidth"), kMeteoWidth);
    sizes.boilsHeight = ini.ReadInteger(section, QStringLiteral("BoilsHeight"), kBoilsHeight);
    sizes.groupHeight = ini.ReadInteger(section, QStringLiteral("GroupHeight"), kGroupHeight);
    meteo->setFixedWidth(sizes.meteoWidth);
    boils->setFixedHeight(sizes.boilsHeight);
    group->setFixedHeight(sizes.groupHeight);
}

void WritePanelSizes(TFPicCtr& view, PanelSizes& sizes, QWidget* meteo, QWidget* boils,
                     QWidget* group)
{
    // Panels never shown keep the sizes last read.
    if (meteo->isVisible())
        sizes.meteoWidth = meteo->width();
    if (boils->isVisible())
        sizes.boilsHeight = boils->height();
    if (group->isVisible())
        sizes.groupHeight = group->height();
    IniFile ini(IniPath());
    const QString section = view.DisplayName();
    ini.WriteInteger(section, QStringLiteral("MeteoWidth"), sizes.meteoWidth);
    ini.WriteInteger(section, QStringLiteral("BoilsHeight"), sizes.boilsHeight);
    ini.WriteInteger(section, QStringLiteral("GroupHeight"), sizes.groupHeight);
    // Sizes the file holds already are not written again.
    if (ini.Modified() && !ini.Save())
        Services().AddEvent(view.DisplayName(), QStringLiteral("Не записан файл ") + IniPath(),
                            kStateRed, 0, kKeepColor);
}

// A missing layout file leaves the grid as it is.
// A damaged one is journalled and set aside (".bad"), so that the next save
// does not overwrite it unseen; the grid keeps its layout.
void LoadGridLayout(const TFController& view, const QString& fileName, GridModel& grid)
{
    if (fileName.isEmpty() || !QFile::exists(fileName))
        return;
    const GridFileError error = LoadGridFile(grid, fileName);
    if (error.ok())
        return;
    const QString aside = fileName + QStringLiteral(".bad");
    QFile::remove(aside);
    QFile::rename(fileName, aside);
    Services().AddEvent(view.DisplayName(),
                        QStringLiteral("Файл вида таблицы поврежден: ") + fileName +
                            QStringLiteral(" (") + error.message + QStringLiteral(")"),
                        kStateRed, 0, kKeepColor);
}

// Layouts of views whose name cannot be a file name are not kept; a failed
// write is journalled.
void SaveGridLayout(const TFController& view, const QString& fileName, const GridModel& grid)
{
    if (fileName.isEmpty())
        return;
    const GridFileError error = SaveGridFile(grid, fileName);
    if (!error.ok())
        Services().AddEvent(view.DisplayName(),
                            QStringLiteral("Не записан файл ") + fileName + QStringLiteral(" (") +
                                error.message + QStringLiteral(")"),
                            kStateRed, 0, kKeepColor);
}

GridModel* MakeGrid(QWidget* parent, QLayout* layout, const char* name, const char* header)
{
    auto* caption = new QLabel(QString::fromUtf8(header), parent);
    layout->addWidget(caption);
    auto* grid = new GridModel(parent);
    grid->setObjectName(QLatin1String(name));
    grid->SetReadOnly(true);
    auto* view = new GridView(*grid, parent);
    view->setObjectName(QLatin1String(name) + QStringLiteral("View"));
    layout->addWidget(view);
    return grid;
}

// A fixed caption above a value of a mnemonic, translated with the form.
void CaptionAbove(QWidget* value, const QString& text)
{
    auto* caption = new QLabel(text, value->parentWidget());
    caption->setObjectName(QStringLiteral("cap") + value->objectName());
    SetTag(caption, int32_t(kTranslateTagMarker));
    caption->setGeometry(value->x(), value->y() - 16, value->width(), 14);
}

// The consumers' grid, each consumer's heading on two lines.
void ConsumersToGrid(THotClients& clients, GridModel& grid)
{
    BlockToGrid(&clients, grid,
                [&clients](int col, const QString& heading) { return clients.GridHeading(col, heading); });
}

QWidget* MakePanel(QWidget* parent, const char* name)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    new QVBoxLayout(panel);
    return panel;
}

// Creates the state image blocks and fills the parts in creation order.
template <class B>
B& Create(TFPicCtr& view, BoilerParts& parts)
{
    return view.CreateBlock<B>(parts);
}

} // namespace

QString BoilerGridFile(const TFController& view, const QString& suffix)
{
    // The display name comes from the operator or the controller: it must
    // stay one file name inside the views folder.
    const std::optional<QString> name = SafeNamePart(view.DisplayName() + suffix);
    if (!name)
        return {};
    return JoinPath(ExeDir(), Msg(6)) + QLatin1Char('/') + *name;
}

BoilerAlarmScan ScanBoilerAlarms(TBlock& alarms)
{
    BoilerAlarmScan scan;
    bool first = true;
    for (int r = 1; r <= kHotAlarmRows; ++r) {
        QString t;
        const double v = alarms.Value(kModeFormat, 1, r, t);
        if (v <= 3)
            continue;
        QString caption;
        alarms.Value(kModeFormat, 0, r, caption);
        const QString line = caption + QLatin1Char(' ') + t;
        if (first) {
            scan.text = line;
            scan.color = 0x0000FF;
            first = false;
        } else {
            scan.journal.append(line);
        }
    }
    return scan;
}

QPoint SnapToTen(QPoint p) { return {p.x() / 10 * 10, p.y() / 10 * 10}; }

PanelSelectionState& PanelSelection()
{
    static PanelSelectionState selection;
    return selection;
}

BoilerPresence& BoilerRoomPresence()
{
    static BoilerPresence presence;
    return presence;
}

// ---- Boiler room ----

TFBoilerIPC::TFBoilerIPC(QWidget* parent) : TFPicCtr(parent)
{
    setWindowTitle(QStringLiteral("Теплопункт"));
    CreateComponents();
}

TFBoilerIPC::~TFBoilerIPC()
{
    // The blocks read Parts while they go.
    FreeBlocks();
}

GridModel* TFBoilerIPC::AddGrid(QWidget* page, const char* name, const char* header)
{
    return MakeGrid(page, page->layout(), name, header);
}

void TFBoilerIPC::CreateComponents()
{
    pcBoiler = new QTabWidget(this);
    pcBoiler->setObjectName(QStringLiteral("pcBoiler"));

    TSBoiler = new QWidget(pcBoiler);
    TSBoiler->setObjectName(QStringLiteral("TSBoiler"));
    auto* boilerRow = new QHBoxLayout(TSBoiler);
    auto* left = MakePanel(TSBoiler, "FPLeft");
    StringGridClient = AddGrid(left, "StringGridClient", "Потребители");
    FPGroup = MakePanel(left, "FPGroup");
    left->layout()->addWidget(FPGroup);
    StringGridGroup = AddGrid(FPGroup, "StringGridGroup", "Группы отопления");
    StringGridCL = AddGrid(left, "StringGridCL", "Коллекторы");
    FPMeteoBoil = MakePanel(TSBoiler, "FPMeteoBoil");
    StringGridCommon = AddGrid(FPMeteoBoil, "StringGridCommon", "Общие данные");
    FPBoils = MakePanel(FPMeteoBoil, "FPBoils");
    FPMeteoBoil->layout()->addWidget(FPBoils);
    StringGridBoiler = AddGrid(FPBoils, "StringGridBoiler", "Котлы");
    // The side panels add no margins of their own: the grids get the room.
    // The consumers' grid takes the height the heating groups leave before
    // the collectors', whose six columns of seven rows need less.
    for (QWidget* inner : {left, FPGroup, FPMeteoBoil, FPBoils})
        inner->layout()->setContentsMargins(0, 0, 0, 0);
    // The settings' default sizes until the settings are read: the right
    // side keeps its width whatever room the left takes.
    FPMeteoBoil->setFixedWidth(kMeteoWidth);
    FPBoils->setFixedHeight(kBoilsHeight);
    FPGroup->setFixedHeight(kGroupHeight);
    auto* leftColumn = static_cast<QVBoxLayout*>(left->layout());
    leftColumn->setStretchFactor(findChild<QWidget*>(QStringLiteral("StringGridClientView")), 2);
    leftColumn->setStretchFactor(findChild<QWidget*>(QStringLiteral("StringGridCLView")), 1);
    boilerRow->addWidget(left, 1);
    boilerRow->addWidget(FPMeteoBoil);
    pcBoiler->addTab(TSBoiler, QStringLiteral("Котельная"));

    TSBoilerView = MakePanel(pcBoiler, "TSBoilerView");
    ImageBoilRoom = new QLabel(TSBoilerView);
    ImageBoilRoom->setObjectName(QStringLiteral("ImageBoilRoom"));
    TSBoilerView->layout()->addWidget(ImageBoilRoom);
    // Values on the boiler mnemonic: each boiler's water temperature and
    // each group's water temperature (kind 0: the tag is the state row).
    for (int b = 1; b <= kHotBoilers; ++b) {
        auto* label = new QLabel(ImageBoilRoom);
        label->setObjectName(QStringLiteral("LBoilerWater") + QString::number(b));
        SetTag(label, (b - 1) * kHotBoilerRows + 3);
        label->setGeometry(20 + (b - 1) * 90, 22, 80, 16);
        CaptionAbove(label, QStringLiteral("Котел %1").arg(b));
    }
    for (int g = 1; g <= kHotGroups; ++g) {
        auto* label = new QLabel(ImageBoilRoom);
        label->setObjectName(QStringLiteral("LGroupWater") + QString::number(g));
        SetTag(label, kHotBoilers * kHotBoilerRows + (g - 1) * kHotGroupRows + 2);
        // Above the drawing's stack, which rises to 180 of its height.
        label->setGeometry(20 + (g - 1) * 80, 150, 72, 16);
        CaptionAbove(label, QStringLiteral("Группа %1").arg(g));
    }
    StringGridAlarm = AddGrid(TSBoilerView, "StringGridAlarm", "Состояние");
    pcBoiler->addTab(TSBoilerView, QStringLiteral("Мнемосхема котельной"));

    TSElectric = MakePanel(pcBoiler, "TSElectric");
    StringGridPanels = AddGrid(TSElectric, "StringGridPanels", "Щиты досветки");
    StringGridElGroup = AddGrid(TSElectric, "StringGridElGroup", "Группы досвечивания");
    StringGridHP = AddGrid(TSElectric, "StringGridHP", "Газопоршневые двигатели");
    StringGridBus = AddGrid(TSElectric, "StringGridBus", "Электрические шины");
    pcBoiler->addTab(TSElectric, QStringLiteral("Электрика"));

    TSElectricView = new QWidget(pcBoiler);
    TSElectricView->setObjectName(QStringLiteral("TSElectricView"));
    auto* elRow = new QHBoxLayout(TSElectricView);
    FPanel18 = new QWidget(TSElectricView);
    FPanel18->setObjectName(QStringLiteral("FPanel18"));
    FPanel18->setMinimumSize(600, 540);
    ImageDistributionBoards = new QLabel(FPanel18);
    ImageDistributionBoards->setObjectName(QStringLiteral("ImageDistributionBoards"));
    // A board's lamp: grey when off, yellow when on.
    LightIL = new TImageList(QSize(24, 24), this);
    LightIL->setObjectName(QStringLiteral("LightIL"));
    for (const bool on : {false, true}) {
        QPixmap lamp(24, 24);
        lamp.fill(Qt::transparent);
        QPainter painter(&lamp);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(60, 60, 60), 1));
        painter.setBrush(on ? QColor(255, 220, 40) : QColor(150, 150, 150));
        painter.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        painter.end();
        LightIL->Add(lamp);
    }
    for (int b = 1; b <= kHotPanels; ++b) {
        auto* label = new TFPicLabel(FPanel18);
        label->setObjectName(QStringLiteral("FPicLabel") + QString::number(b));
        label->SetImages(LightIL);
        label->SetHotImageIndex(1);
        label->SetImageIndex(0);
        label->SetBevelOuter(bvNone);
        SetTag(label, kBoardTagBase + THotMech::BoardStateRow(b));
        // Each board under its number.
        label->setGeometry(10 + ((b - 1) % 15) * 38, 26 + ((b - 1) / 15) * 52, 32, 32);
        CaptionAbove(label, QString::number(b));
        BoardLabels[size_t(b - 1)] = label;
    }
    HandPanel = new QWidget(FPanel18);
    HandPanel->setObjectName(QStringLiteral("HandPanel"));
    auto* hand = new QVBoxLayout(HandPanel);
    FPName = new QLabel(QStringLiteral("Щит1"), HandPanel);
    FPName->setObjectName(QStringLiteral("FPName"));
    // Two pairs of switch pictures: off and on for the mode, then for the
    // position.
    SwitchImages = new TImageList(kSwitchPictureSize, this);
    AddSwitchPictures(*SwitchImages);
    AddSwitchPictures(*SwitchImages);
    const auto makeSwitch = [this](const char* name, const QString& caption, int hot) {
        auto* sw = new TFPicLabel(HandPanel);
        sw->setObjectName(QLatin1String(name));
        sw->SetImages(SwitchImages);
        sw->SetHotImageIndex(hot);
        sw->SetImageIndex(hot);
        sw->SetCaption(caption);
        sw->SetMargLeft(2);
        sw->setMinimumSize(110, kSwitchPictureSize.height() + 6);
        return sw;
    };
    FPMode = makeSwitch("FPMode", QStringLiteral("Авто"), 0);
    FPPos = makeSwitch("FPPos", QStringLiteral("Ручн"), 2);
    bbSet = new QPushButton(QStringLiteral("Установить"), HandPanel);
    bbSet->setObjectName(QStringLiteral("bbSet"));
    bbCancel = new QPushButton(QStringLiteral("Закрыть"), HandPanel);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    for (QWidget* w : {static_cast<QWidget*>(FPName), static_cast<QWidget*>(FPMode),
                       static_cast<QWidget*>(FPPos), static_cast<QWidget*>(bbSet),
                       static_cast<QWidget*>(bbCancel)})
        hand->addWidget(w);
    HandPanel->hide();
    for (TFPicLabel* board : BoardLabels)
        board->installEventFilter(this);
    FPMode->installEventFilter(this);
    FPPos->installEventFilter(this);
    FPanel18->setAcceptDrops(true);
    FPanel18->installEventFilter(this);
    ImageDistributionBoards->installEventFilter(this);
    pcBoiler->installEventFilter(this);
    focus_ = new QRubberBand(QRubberBand::Rectangle, FPanel18);
    mark_ = new QRubberBand(QRubberBand::Rectangle, pcBoiler);
    connect(bbSet, &QPushButton::clicked, this, [this] { bbSetClick(); });
    connect(bbCancel, &QPushButton::clicked, this, [this] { bbCancelClick(); });
    auto* right = MakePanel(TSElectricView, "FPElShow");
    tsElShow = MakeGrid(right, right->layout(), "tsElShow", "Распределение щитов по группам");
    elRow->addWidget(FPanel18);
    elRow->addWidget(right);
    pcBoiler->addTab(TSElectricView, QStringLiteral("Распределение щитов"));

    TSHPs = MakePanel(pcBoiler, "TSHPs");
    ImageCoGen = new QLabel(TSHPs);
    ImageCoGen->setObjectName(QStringLiteral("ImageCoGen"));
    TSHPs->layout()->addWidget(ImageCoGen);
    // Current power of every generator set on the electrical mnemonic.
    const int firstHP = FirstHotRow(BoilerRoomSections(), HotPart::HPs);
    for (int h = 1; h <= kHotHPs; ++h) {
        auto* label = new QLabel(ImageCoGen);
        label->setObjectName(QStringLiteral("LHPPower") + QString::number(h));
        SetTag(label, firstHP + (h - 1) * kHotHPRows + 8);
        label->setGeometry(20 + (h - 1) * 60, 22, 56, 16);
        CaptionAbove(label, QStringLiteral("ГПУ %1").arg(h));
    }
    StringGridAlarm2 = AddGrid(TSHPs, "StringGridAlarm2", "Состояние");
    pcBoiler->addTab(TSHPs, QStringLiteral("Мнемосхема электрики"));
    LayOutFor(QSize(960, kRoomHeight));
}

void TFBoilerIPC::LayOutFor(QSize own)
{
    own_ = own;
    resize(own);
    ScrollOwnControls(own);
    if (!Content()->layout())
        (new QVBoxLayout(Content()))->addWidget(pcBoiler);
}

std::vector<TFBoilerIPC::GridFile> TFBoilerIPC::LayoutGrids() const
{
    return {{StringGridClient, "ClientsTabl.dsg"}, {StringGridCommon, "CommonTabl.dsg"},
            {StringGridGroup, "GroupTabl.dsg"},    {StringGridBoiler, "BoilersTabl.dsg"},
            {StringGridCL, "CLTabl.dsg"},          {StringGridPanels, "PanelsTabl.dsg"},
            {StringGridHP, "HPTabl.dsg"},          {StringGridBus, "BusTabl.dsg"},
            {StringGridElGroup, "ElGroupTabl.dsg"}};
}

void TFBoilerIPC::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    IdCaptionEntry = 396;
    TypeName = QStringLiteral("Boilers");
    IPAddress = QStringLiteral("нет");
    SwapBytes = 1;
    BoilerPresence& presence = BoilerRoomPresence();
    presence.boilers = id.Id1;
    presence.electric = id.Id2;
    const bool boilers = id.Id1 > 0;
    const bool electric = id.Id2 > 0;

    Parts = BoilerParts{};
    Parts.sections = BoilerRoomSections();
    Parts.state = &CreateBlock<THotTP>(Parts);
    ConfigBlock = &CreateBlock<TBoilConfig>(false);
    CreateBlock<TCalSensBoilIPC>();
    if (boilers)
        CreateBlock<TBoilTimer>();
    if (electric)
        CreateBlock<TElTimer>();
    CreateBlock<TParamsPID>();
    CreateBlock<TControlM>();
    if (boilers) {
        CreateBlock<TBoilerPlan>();
        CreateBlock<TCOPlan>();
    }
    if (electric) {
        Parts.panelPlan = &CreateBlock<TPanelPlan>();
        Parts.elGroupPlan = &CreateBlock<TElGroupPlan>();
        CreateBlock<THPPlan>();
    }
    Parts.archive = &CreateBlock<TBoilArx>();
    Parts.pcArchive = &CreateBlock<TBoilArxPC>(*Parts.archive);
    PCArchiveBlock = Parts.pcArchive;
    Parts.clientBlock = &Create<THotClients>(*this, Parts);
    Parts.boilerBlock = &Create<THotBoilers>(*this, Parts);
    Parts.groupBlock = &Create<THotGroups>(*this, Parts);
    Parts.collBlock = &Create<THotColls>(*this, Parts);
    Parts.panelBlock = &Create<THotPanels>(*this, Parts);
    Parts.elGroupBlock = &Create<THotElGroups>(*this, Parts);
    Parts.hpBlock = &Create<THotHPs>(*this, Parts);
    Parts.busBlock = &Create<THotBus>(*this, Parts);
    Parts.commonBlock = &Create<TCommonHot>(*this, Parts);
    Parts.mechBlock = &CreateBlock<THotMech>();
    Parts.alarmBlock = &CreateBlock<THotAlarm>();
    AuditBlock = &CreateBlock<TAudit>();

    for (int i = 0; i < pcBoiler->count(); ++i)
        pcBoiler->setTabVisible(i, true);
    if (!boilers) {
        pcBoiler->setCurrentIndex(1);
        pcBoiler->setTabVisible(0, false);
        pcBoiler->setTabVisible(1, false);
    }
    if (!electric) {
        for (int i = 2; i <= 4; ++i)
            pcBoiler->setTabVisible(i, false);
    }
    LoadSkin(ImageBoilRoom, QStringLiteral("BoilerRoomIPC.jpg"));
    LoadSkin(ImageCoGen, QStringLiteral("ElectricRoomIPC.jpg"));
    // The boards lie on the site's own plan of its electric room where it
    // has one; our drawing is of a boiler room, no plan of the boards, and
    // its outlines crossed their numbers.
    LoadSiteSkin(ImageDistributionBoards, QStringLiteral("ElectricRoomIPC.jpg"));

    // Laid out for the consumers' grid to show the quantities, their
    // maximum and two consumers whole beside the right side at its default
    // width; a smaller window scrolls rather than cutting the columns, and
    // more consumers scroll in the grid.
    Parts.clientBlock->ColCount = 1;
    ConsumersToGrid(*Parts.clientBlock, *StringGridClient);
    const int consumersWidth = StringGridClient->ColWidth(1) + StringGridClient->ColWidth(2)
                               + kConsumersShown * kConsumerColumnWidth + kGridAllowance;
    LayOutFor(QSize(std::clamp(consumersWidth + kMeteoWidth + kPageAllowance, 960, 1280), kRoomHeight));
}

int32_t TFBoilerIPC::TagParam(int32_t tag) { return tag % 10000; }
int32_t TFBoilerIPC::TagKind(int32_t tag) { return (tag / 10000) % 100; }

void TFBoilerIPC::RefreshView()
{
    if (Parts.pcArchive)
        Parts.pcArchive->UpdateDaily(Clock::Now());
    const BoilerPresence& presence = BoilerRoomPresence();
    const size_t pairs = GatheringConsumers().size();
    Parts.clientBlock->ColCount = uint16_t(pairs + 1);
    ConsumersToGrid(*Parts.clientBlock, *StringGridClient);
    if (presence.boilers > 0) {
        BlockToGrid(Parts.boilerBlock, *StringGridBoiler);
        BlockToGrid(Parts.groupBlock, *StringGridGroup);
        BlockToGrid(Parts.collBlock, *StringGridCL);
        BlockToGrid(Parts.alarmBlock, *StringGridAlarm);
    }
    if (presence.electric > 0) {
        BlockToGrid(Parts.panelBlock, *StringGridPanels);
        BlockToGrid(Parts.elGroupBlock, *StringGridElGroup);
        BlockToGrid(Parts.hpBlock, *StringGridHP);
        BlockToGrid(Parts.busBlock, *StringGridBus);
        BlockToGrid(Parts.alarmBlock, *StringGridAlarm2);
        FillDistribution();
    }
    BlockToGrid(Parts.commonBlock, *StringGridCommon);
    if (Parts.state->IsValid()) {
        const BoilerAlarmScan scan = ScanBoilerAlarms(*Parts.alarmBlock);
        // The colour is the state panel's, under its white text: "Управляет"
        // on green, an alarm on red.
        SetStateText(scan.text, scan.color);
        for (const QString& line : scan.journal)
            Services().AddEvent(DisplayName(), line, kKeepColor, 0, kKeepColor);
    }
}

void TFBoilerIPC::FillDistribution()
{
    tsElShow->BeginUpdate();
    tsElShow->SetSize(2, 1);
    if (BoilerRoomPresence().electric <= 0 || !Parts.panelPlan) {
        tsElShow->EndUpdate();
        return;
    }
    TBlock& plan = *Parts.panelPlan;
    TBlock& groups = *Parts.elGroupBlock;
    TBlock& panels = *Parts.panelBlock;
    TBlock& mech = *Parts.mechBlock;
    auto text = [](TBlock& b, int col, int row) {
        QString t;
        b.Value(kModeFormat, col, row, t);
        return t;
    };
    const DistributionLayout layout = LayoutDistribution(
        [&](int b) {
            QString t;
            return int(std::lround(plan.Value(kModeFormat, b, 1, t)));
        },
        [&](int g) {
            return text(groups, g, 0) + QLatin1Char('\r') + text(groups, g, 9) +
                   QStringLiteral(" - ") + text(groups, g, 4);
        },
        [&](int b) { return text(panels, b, 0) + QLatin1Char('\r') + text(panels, b, 3); },
        [&](int b) {
            QString t;
            const double mode = mech.Value(kModeFormat, 1, 2 * b + 225, t);
            const double state = mech.Value(kModeFormat, 1, 2 * b + 226, t);
            return PanelStateColor(mode, state);
        });
    // Cells of the dropped last row and column fall outside the grid.
    tsElShow->SetSize(layout.cols, layout.rows);
    for (const DistributionCell& c : layout.cells) {
        tsElShow->SetText(c.col, c.row, c.text);
        tsElShow->SetCellColor(c.col, c.row, c.color);
    }
    tsElShow->EndUpdate();
}

void TFBoilerIPC::FPicLabel102Click(TFPicLabel* label)
{
    const int stateRow = TagOf(label) - kBoardTagBase;
    PanelSelectionState& sel = PanelSelection();
    sel.view = this;
    sel.modeRow = stateRow - 1;
    sel.stateRow = stateRow;
    sel.mode.clear();
    sel.position.clear();
    ShowSwitches();
    QPoint at(label->x() + label->width(), label->y() + label->height());
    if (at.x() > FPanel18->width() / 2)
        at.rx() -= HandPanel->width() + 32;
    if (at.y() > FPanel18->height() / 2)
        at.ry() -= HandPanel->height() + 32;
    HandPanel->move(at);
    HandPanel->show();
    HandPanel->raise();
}

void TFBoilerIPC::ShowSwitches()
{
    const PanelSelectionState& sel = PanelSelection();
    if (!sel.view || !sel.view->Parts.mechBlock)
        return;
    TBlock& mech = *sel.view->Parts.mechBlock;
    QString t;
    const double mode = mech.Value(kModeFormat, 1, sel.modeRow, t);
    FPMode->SetImageIndex(int(std::lround(mode)) + FPMode->HotImageIndex());
    FPMode->SetCaption(t);
    const double pos = mech.Value(kModeFormat, 1, sel.stateRow, t);
    FPPos->SetImageIndex(int(std::lround(pos)) + FPPos->HotImageIndex());
    FPPos->SetCaption(t);
    FPName->setText(ConfigRowCaption(*sel.view, (sel.stateRow - 227) / 2 + 120));
}

void TFBoilerIPC::FPModeClick(TFPicLabel* label)
{
    const PanelSelectionState& sel = PanelSelection();
    if (!sel.view || !sel.view->Parts.mechBlock)
        return;
    const bool isMode = label->objectName() == QLatin1String("FPMode");
    const int base = label->HotImageIndex();
    const int n = (label->ImageIndex() - base + 1) % 2;
    label->SetImageIndex(n + base);
    const QString t = QString::number(n);
    // The switch waits in the panel for "Установить", which sends it.
    (isMode ? PanelSelection().mode : PanelSelection().position) = t;
    label->SetCaption(t);
}

void TFBoilerIPC::bbSetClick()
{
    PanelSelectionState& sel = PanelSelection();
    if (!sel.view || !sel.view->Parts.mechBlock)
        return;
    TFBoilerIPC* view = sel.view;
    TBlock& mech = *view->Parts.mechBlock;
    const uint16_t oldOffset = mech.WriteOffset;
    const uint16_t oldLen = mech.WriteLen;
    const TParamDef* def = mech.ParamDef(sel.modeRow);
    mech.WriteOffset = def ? uint16_t(def->Index) : oldOffset;
    mech.WriteLen = 2;
    QPointer<TFBoilerIPC> self(this);
    // The switches set go into the bytes of the send, over the live side
    // and the operator's writes that wait, not into the image.
    const OperatorWrite command(mech);
    for (const auto& [row, text] : {std::pair{sel.modeRow, sel.mode}, std::pair{sel.stateRow, sel.position}})
        if (!text.isEmpty()) {
            QString t = text;
            mech.Value(kModeParse, 1, row, t);
        }
    sel.mode.clear();
    sel.position.clear();
    mech.WriteToController([view = QPointer<TFBoilerIPC>(view), self] {
        if (view && view->Parts.state) {
            view->Parts.state->SetValid(
                WithinMinutes(5, Clock::Now(), view->Parts.state->DataTime));
            view->RefreshView();
        }
        if (self)
            self->HandPanel->hide();
    });
    mech.WriteOffset = oldOffset;
    mech.WriteLen = oldLen;
}

void TFBoilerIPC::bbCancelClick()
{
    PanelSelection().mode.clear();
    PanelSelection().position.clear();
    HandPanel->hide();
}

void TFBoilerIPC::FPanel18DragOver(QWidget* label, QPoint at)
{
    Host().HideHistory();
    if (!focusDrawn_)
        grab_ = label->pos() - at;
    focus_->setGeometry(QRect(at + grab_, label->size()));
    focus_->show();
    focusDrawn_ = true;
}

void TFBoilerIPC::MarkPress(QWidget* source, QPoint at)
{
    const QPoint p = source == pcBoiler ? at : source->mapTo(pcBoiler, at);
    mark_->setGeometry(QRect(p - QPoint(5, 5), p + QPoint(5, 5)));
    mark_->show();
    mark_->raise();
}

void TFBoilerIPC::FPanel18DragDrop(QWidget* label, QPoint at)
{
    const QPoint target = focusDrawn_ ? at + grab_ : at;
    focus_->hide();
    focusDrawn_ = false;
    label->move(SnapToTen(target));
}

QWidget* TFBoilerIPC::DraggedLabel(const QMimeData* mime) const
{
    const QString format = QStringLiteral("application/x-vizirad-control");
    if (!mime || !mime->hasFormat(format))
        return nullptr;
    const QString name = QString::fromUtf8(mime->data(format));
    // Only picture labels are taken.
    return FPanel18->findChild<TFPicLabel*>(name, Qt::FindDirectChildrenOnly);
}

bool TFBoilerIPC::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FPanel18) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            QWidget* label = DraggedLabel(e->mimeData());
            if (!label) {
                e->ignore();
                return true;
            }
            FPanel18DragOver(label, e->position().toPoint());
            e->acceptProposedAction();
            return true;
        }
        case QEvent::DragLeave:
            focus_->hide();
            focusDrawn_ = false;
            return false;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            if (QWidget* label = DraggedLabel(e->mimeData())) {
                FPanel18DragDrop(label, e->position().toPoint());
                e->acceptProposedAction();
            }
            return true;
        }
        default: break;
        }
    }
    if (event->type() == QEvent::MouseButtonPress
        && (watched == pcBoiler || watched == FPanel18 || watched == ImageDistributionBoards)) {
        // A press on the page itself or its picture (a board label has its
        // own click), seen again by each parent it passes: the same point.
        auto* source = static_cast<QWidget*>(watched);
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        QWidget* hit = source->childAt(at);
        if (watched != FPanel18 || !hit || hit == ImageDistributionBoards)
            MarkPress(source, at);
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == FPMode || watched == FPPos) {
            FPModeClick(static_cast<TFPicLabel*>(watched));
            return true;
        }
        const auto board = std::find(BoardLabels.begin(), BoardLabels.end(), watched);
        if (board != BoardLabels.end())
            FPicLabel102Click(*board);
    }
    return TFPicCtr::eventFilter(watched, event);
}

void TFBoilerIPC::SaveSettings(QString& fileName)
{
    TFPicCtr::SaveSettings(fileName);
    for (const GridFile& g : LayoutGrids())
        SaveGridLayout(*this, BoilerGridFile(*this, QLatin1String(g.suffix)), *g.grid);
    WritePanelSizes(*this, Sizes, FPMeteoBoil, FPBoils, FPGroup);
}

bool TFBoilerIPC::LoadSettings(const QString& fileName)
{
    const bool result = TFPicCtr::LoadSettings(fileName);
    for (const GridFile& g : LayoutGrids())
        LoadGridLayout(*this, BoilerGridFile(*this, QLatin1String(g.suffix)), *g.grid);
    ReadPanelSizes(*this, Sizes, FPMeteoBoil, FPBoils, FPGroup);
    // A right side wider or heating groups taller than their defaults take
    // their room from the view's content, which scrolls, not from the
    // consumers' grid beside or above them.
    GrowContent(own_ + QSize(std::max(0, Sizes.meteoWidth - kMeteoWidth),
                             std::max(0, Sizes.groupHeight - kGroupHeight)));
    Parts.state->SetValid(WithinMinutes(5, Clock::Now(), Parts.state->DataTime));
    RefreshView();
    return result;
}

// ---- Heat point ----

TFBoiler::TFBoiler(QWidget* parent) : TFPicCtr(parent)
{
    setWindowTitle(QStringLiteral("Теплопункт"));
    FPanel1 = MakePanel(this, "FPanel1");
    auto* clients = MakePanel(FPanel1, "FPanel6");
    FPanel1->layout()->addWidget(clients);
    StringGridClient = MakeGrid(clients, clients->layout(), "StringGridClient", "Потребители");
    FPGroup = MakePanel(FPanel1, "FPGroup");
    FPanel1->layout()->addWidget(FPGroup);
    StringGridGroup = MakeGrid(FPGroup, FPGroup->layout(), "StringGridGroup", "Группы отопления");
    FPMeteoBoil = MakePanel(this, "FPMeteoBoil");
    StringGridCommon =
        MakeGrid(FPMeteoBoil, FPMeteoBoil->layout(), "StringGridCommon", "Общие данные");
    FPBoils = MakePanel(FPMeteoBoil, "FPBoils");
    FPMeteoBoil->layout()->addWidget(FPBoils);
    StringGridBoiler = MakeGrid(FPBoils, FPBoils->layout(), "StringGridBoiler", "Котлы");
    // The panels inside the right and left sides add no margins of their
    // own: the grids get the width.
    for (QWidget* inner : {FPBoils, FPGroup, clients})
        inner->layout()->setContentsMargins(0, 0, 0, 0);
    // Room for the consumers' names beside the right side's saved width; a
    // smaller window scrolls the grids rather than cutting their captions.
    LayOutFor(QSize(960, 640));
}

void TFBoiler::LayOutFor(QSize own)
{
    resize(own);
    ScrollOwnControls(own);
    if (!Content()->layout()) {
        auto* row = new QHBoxLayout(Content());
        row->addWidget(FPanel1);
        row->addWidget(FPMeteoBoil);
    }
}

TFBoiler::~TFBoiler() { FreeBlocks(); }

void TFBoiler::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    IdCaptionEntry = 173;
    TypeName = QStringLiteral("Boilers");
    BoilerCount = id.Id1;
    GroupCount = id.Id2;
    Parts = BoilerParts{};
    Parts.heatPoint = true;
    Parts.boilers = BoilerCount;
    Parts.groups = GroupCount;
    Parts.sections = HeatPointSections(BoilerCount, GroupCount);
    Parts.state = &CreateBlock<THotTP>(Parts);
    ConfigBlock = &CreateBlock<TBoilConfig>(true);
    CreateBlock<TCalSensBoil>();
    CreateBlock<TTimer>();
    CreateBlock<TMechanic>();
    CreateBlock<TControl>();
    Parts.boilerBlock = &Create<THotBoilers>(*this, Parts);
    Parts.clientBlock = &Create<THotClients>(*this, Parts);
    Parts.groupBlock = &Create<THotGroups>(*this, Parts);
    Parts.commonBlock = &Create<TCommonHot>(*this, Parts);
    AuditBlock = &CreateBlock<TAudit>();
    // Every group whole beside the right side at the family's size: the
    // groups' captions and a column per group, as far as a screen holds.
    const int groupsWidth = kGroupCaptionWidth + std::max(GroupCount, 1) * kGroupColumnWidth + kGridAllowance;
    LayOutFor(QSize(std::clamp(groupsWidth + kMeteoWidth + kPanelsAllowance, 960, 1280), 640));
}

void TFBoiler::RefreshView()
{
    SetStateText(QStringLiteral("Автономно"), 0xFF0000);
    const size_t pairs = GatheringConsumers().size();
    Parts.clientBlock->ColCount = uint16_t(pairs + 1);
    const TDateTime t = Parts.state->DataTime;
    // The date of the last read apart from the name; none before the first.
    setWindowTitle(DataDir + DisplayName()
                   + (t > 0 ? QLatin1Char(' ') + FormatDateTime(u"ddddd tt", t) : QString()));
    ConsumersToGrid(*Parts.clientBlock, *StringGridClient);
    BlockToGrid(Parts.boilerBlock, *StringGridBoiler);
    BlockToGrid(Parts.groupBlock, *StringGridGroup);
    BlockToGrid(Parts.commonBlock, *StringGridCommon);
}

void TFBoiler::SaveSettings(QString& fileName)
{
    TFPicCtr::SaveSettings(fileName);
    SaveGridLayout(*this, BoilerGridFile(*this, QStringLiteral("ClientsTabl.dsg")), *StringGridClient);
    SaveGridLayout(*this, BoilerGridFile(*this, QStringLiteral("CommonTabl.dsg")), *StringGridCommon);
    SaveGridLayout(*this, BoilerGridFile(*this, QStringLiteral("GroupTabl.dsg")), *StringGridGroup);
    SaveGridLayout(*this, BoilerGridFile(*this, QStringLiteral("BoilersTabl.dsg")), *StringGridBoiler);
    WritePanelSizes(*this, Sizes, FPMeteoBoil, FPBoils, FPGroup);
}

bool TFBoiler::LoadSettings(const QString& fileName)
{
    const bool result = TFPicCtr::LoadSettings(fileName);
    LoadGridLayout(*this, BoilerGridFile(*this, QStringLiteral("ClientsTabl.dsg")), *StringGridClient);
    LoadGridLayout(*this, BoilerGridFile(*this, QStringLiteral("CommonTabl.dsg")), *StringGridCommon);
    LoadGridLayout(*this, BoilerGridFile(*this, QStringLiteral("GroupTabl.dsg")), *StringGridGroup);
    LoadGridLayout(*this, BoilerGridFile(*this, QStringLiteral("BoilersTabl.dsg")), *StringGridBoiler);
    ReadPanelSizes(*this, Sizes, FPMeteoBoil, FPBoils, FPGroup);
    RefreshView();
    return result;
}

void RegisterBoilerViews()
{
    RegisterViewClass(ViewClass::TFBoilerIPC, [] { return std::make_unique<TFBoilerIPC>(); });
    RegisterViewClass(ViewClass::TFBoiler, [] { return std::make_unique<TFBoiler>(); });
    RegisterViewClass(ViewClass::TFMixer09, [] { return std::make_unique<TFMixer09>(); });
}

} // namespace vz
