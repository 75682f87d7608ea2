/*
 * Turns archived plant measurements into a table of 18 rows, the last three of them computed.
 * Setup creates four blocks in a fixed order, and the sap flow row finds the gauge parameters by
 * that position. At each refresh the view first feeds the current record to the two GrowthState
 * objects and only then fills the table, whose cells come from THotServerK::GetValue. Saving the
 * sensor calibrations also tells the outside server object where their archive is, provided
 * LoadSettings created one.
 */
#include "vizirad/views/plant/sapflow_view.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tables_in_sight.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/views/plant/drain_blocks.h"

#include <QLabel>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <exception>

namespace vz {

namespace sapflow {

namespace {

// Rows 1 to 15 are measured; rows 16 to 18 are computed by THotServerK. A change here has to agree
// with the row numbers written out in THotServerK::GetValue and StepGrowth.
constexpr int kRows = 18;
constexpr int kSensorRows = 15;
constexpr int kSensorColumn = 120; // bytes of one column of TSensors

// Name, type, units, kind, min, max, def, condition, offset, colour, link,
// extra, read level, write level.
const ParamSeed kStateRows[] = {
    {"(1)Мощность солнца", 25, "Вт/м2", 24, 0, 0, -1000, 0, 0, 0, 1, 0, 4, 9},
    {"(2)Температура воздуха", 25, "°C", 24, 0, 0, -1000, 0, 8, 0, 2, 0, 4, 9},
    {"(3)Влажность воздуха", 25, "%", 24, 0, 0, -1000, 0, 16, 0, 3, 0, 4, 9},
    {"(4)Концентрация СО2", 25, "ppm", 24, 0, 0, -1000, 0, 24, 0, 4, 0, 4, 9},
    {"(5)Температура листа", 25, "°C", 24, 0, 0, -1000, 0, 32, 0, 5, 0, 4, 9},
    {"(6)Влажность листа", 25, "%", 24, 0, 0, -1000, 0, 40, 0, 6, 0, 4, 9},
    {"(7)Вес растения", 25, "кГ", 24, 0, 0, -1000, 0, 48, 0, 7, 0, 4, 9},
    {"(8)Вес плода", 25, "г", 24, 0, 0, -1000, 0, 56, 0, 8, 0, 4, 9},
    {"(9)Диаметр стебля", 25, "мм", 24, 0, 0, -1000, 0, 64, 0, 9, 0, 4, 9},
    {"(10)Диаметр плода", 25, "мм", 24, 0, 0, -1000, 0, 72, 0, 10, 0, 4, 9},
    {"(11)Влажность почвы", 25, "%", 24, 0, 0, -1000, 0, 80, 0, 11, 0, 4, 9},
    {"(12)Термопара A", 25, "мВ", 24, 0, 0, -1000, 0, 88, 0, 12, 0, 4, 9},
    {"(13)Термопара B", 25, "мВ", 24, 0, 0, -1000, 0, 96, 0, 13, 0, 4, 9},
    {"(14)Термопара C", 25, "мВ", 24, 0, 0, -1000, 0, 104, 0, 14, 0, 4, 9},
    {"(15)Термопара D", 25, "мВ", 24, 0, 0, -1000, 0, 112, 0, 15, 0, 4, 9},
    {"Сокодвижение", 25, "г/час", 24, 0, 0, -1000, 0, 120, 0, 16, 0, 4, 9},
    {"Прирост растения", 25, "г/сутки", 24, 0, 0, -1000, 0, 128, 0, 17, 0, 4, 9},
    {"Прирост плода", 25, "г/сутки", 24, 0, 0, -1000, 0, 136, 0, 18, 0, 4, 9},
};

// The order matters: THotServerK::GetValue reads these rows by number, 1 to 6, into R, S, L, Ks,
// Ki and U.
const ParamSeed kGaugeRows[] = {
    {"Сокодвижение-Резистор нагрева", 25, "Ом", 11, 0, 0, -1000, 0, 0, 0, 0, 0, 4, 9},
    {"Сокодвижение-Площадь сечения", 25, "см2", 11, 0, 0, -1000, 0, 8, 0, 0, 0, 4, 9},
    {"Сокодвижение-Расстояние датчиков", 25, "мм", 11, 0, 0, -1000, 0, 16, 0, 0, 0, 4, 9},
    {"Сокодвижение-Теплопроводность стебля", 25, "Вт/м*К", 11, 0, 0, -1000, 0, 24, 0, 0, 0, 4, 9},
    {"Сокодвижение-Теплопроводность изоляции", 25, "Вт/мВ", 11, 0, 0, -1000, 0, 32, 0, 0, 0, 4, 9},
    {"Сокодвижение-Напряжение питания", 25, "В", 11, 0, 0, -1000, 0, 40, 0, 0, 0, 4, 9},
};

const ColSeed kConfigColumns[] = {{"Наличие", 4, "", 0}};
const ColSeed kGaugeColumns[] = {{"Значение", 0, "", 0}};
// The last field steps by 120, which is 15 rows of 8 bytes; the eighth column starts at 840 and
// ends at 960, the block's DataSize.
const ColSeed kSensorColumns[] = {
    {"Номер модуля", 25, "модуль", 0},
    {"Номер входа в модуле", 25, "вход", 120},
    {"Диапазон", 20, "", 240},
    {"Эталон1", 0, "", 360},
    {"Напряжение1", 25, "мВ", 480},
    {"Эталон2", 0, "", 600},
    {"Напряжение2", 25, "мВ", 720},
    {"Усреднение", 25, "точек", 840},
};

// Reads a cell for its number and drops the text. A read that throws counts as 0; for R or L,
// SapFlow then ends at -3 because the division is not finite.
double Number(TBlock& block, int32_t col, int32_t param)
{
    QString t;
    try {
        return block.GetValue(kModeFormat, col, param, t);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

std::span<const ParamSeed> StateRows() { return kStateRows; }
std::span<const ParamSeed> GaugeRows() { return kGaugeRows; }

// Heater power less the heat conducted along the stem and lost through the insulation is what the
// sap carries away. With a 0.03, b 0.05, c 0.2, R 100, U 4, S 1, L 10, Ks 0.4 and Ki 0.1, dT is 1
// and qf is 0.16 - 0.002 - 0.02 = 0.138, about 118.7 g/h.
double SapFlow(const GaugeParams& g, double a, double b, double c, double d)
{
    // 0.04 mV stands for one degree, so the limit of 0.25 degrees is a mean of 0.01 mV. Testing it
    // here also keeps the later division by dT away from zero and negative values.
    const double dT = ((a + b) / 2) / 0.04;
    if (dT < 0.25)
        return -2;
    // With U at 0 or below, the fourth reading takes the place of the heating voltage.
    const double p = g.U > 0 ? g.U * g.U / g.R : d * d / g.R;
    // S is in cm2 and L in mm; 10^-4 over 10^-3 leaves the factor 1/10 that brings the result to
    // watts.
    const double qv = g.Ks * g.S * (b - a) / 0.04 / g.L / 10;
    const double qr = g.Ki * c;
    const double qf = p - qv - qr;
    if (!std::isfinite(qf) || qf <= 0)
        return -3;
    const double flow = qf / 4.186 / dT * 3600;
    return std::isfinite(flow) ? flow : -3;
}

// Keeps a running rate from successive records, so records must be fed in order of time. Apart
// from a repeated time, each call stores its time, value and step for the next one.
bool GrowthState::Step(double t, double v)
{
    const double dt = t - LastTime;
    // The same record again (the row formatted twice): nothing has moved,
    // and the step of the records stays the one between them.
    if (dt == 0)
        return Artefact;
    bool artefact = false;
    // Time went back, so the history no longer applies: start again from this value with rate 0.
    // The negative step stored below makes the next f negative, which is replaced by 1, so the
    // next accepted rate replaces the 0 at once.
    if (dt < 0) {
        LastValue = v;
        Rate = 0;
    } else if (dt > 0) {
        const double s = (v - LastValue) / dt;
        if (s > 100 || s < -100) {
            // v stays unsmoothed here and is stored below, so the next record is measured from the
            // new level and a lasting shift is flagged once, not at every record.
            artefact = true;
        } else {
            // Half of the change is taken: from 10 to 12 over one day, v becomes 11 and s2 is 1,
            // not 2. The smoothed v is also what the next record is compared with.
            v = 0.5 * LastValue + 0.5 * v;
            const double s2 = (v - LastValue) / dt;
            // The weight of the new slope grows with the previous step's length relative to this
            // one: 0.08 for equal steps, 0.8 when a step of 10 minutes is followed by one of 1
            // minute. On a fresh state LastStep is 0, so the first step leaves the rate at 0.
            double f = 0.08 * LastStep / dt;
            if (f > 1 || f < 0 || !std::isfinite(f))
                f = 1;
            const double rate = (1 - f) * Rate + f * s2;
            if (std::isfinite(rate))
                Rate = rate;
        }
    }
    LastTime = t;
    LastValue = v;
    LastStep = dt;
    Artefact = artefact;
    return artefact;
}

void TConfig::Init()
{
    ShortName = Msg(192);
    Caption = Msg(193);
    ParamCount = kRows;
    ColCount = 1;
    ColStride = DataSize = 144;
    WriteLen = 0;
    UseParams(SharedParams(kStateRows));
    UseColumns(SharedColumns(kConfigColumns));
}

double TConfig::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    const double v = TBlock::GetValue(mode, col, param, text);
    // Set after the base call, so that it stands whatever the base left there.
    Cells().CellState = 1;
    return v;
}

} // namespace sapflow

using namespace sapflow;

THotServerK::THotServerK(TFController& owner) : TBlock(owner)
{
    // The first record is thus measured over about a year from a weight of 0: 200 g gives about
    // 0.55 a day, far below the artefact limit of 100.
    FruitGrowth.LastTime = Clock::Now() - 365;
}

void THotServerK::Init()
{
    ShortName = Caption = Msg(230);
    ParamCount = kRows;
    ColCount = 1;
    // Room for the 15 measured rows of 8 bytes. The offsets of rows 16 to 18 start at 120, past
    // the image, so GetValue must compute their values without the base.
    ColStride = DataSize = 120;
    WriteLen = 0;
    UseParams(SharedParams(kStateRows));
}

// Column 0 and the measured rows go to the base. The computed rows give the same answer whatever
// the mode and overwrite the text passed in.
double THotServerK::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (col < 1 || param < 16 || param > kRows)
        return TBlock::GetValue(mode, col, param, text);
    const TParamDef* def = ParamDef(param);
    const QString units = def ? def->Unit : QString();
    if (param == 16) {
        // Index 3 is the gauge block, the fourth one created in TFServerK::Setup; changing that
        // order breaks this row.
        auto* gauge = Owner->Blocks[3];
        if (!gauge || !EnsureArchiveLoaded(*gauge)) {
            text = QStringLiteral("Нет параметров");
            return -5;
        }
        GaugeParams g;
        g.R = Number(*gauge, 1, 1);
        g.S = Number(*gauge, 1, 2);
        g.L = Number(*gauge, 1, 3);
        g.Ks = Number(*gauge, 1, 4);
        g.Ki = Number(*gauge, 1, 5);
        g.U = Number(*gauge, 1, 6);
        // Rows 12 to 15 are below 16, so these calls go to the base and cannot come back into this
        // branch.
        const double flow = SapFlow(g, Number(*this, col, 12), Number(*this, col, 13),
                                    Number(*this, col, 14), Number(*this, col, 15));
        // The text hides the reason for a failure, but the returned -2 or -3 still tells it.
        text = flow > 0 ? Format(u"%8.2f", flow) + QLatin1Char(' ') + units : QStringLiteral("Не рассчитано");
        return flow;
    }
    const GrowthState& state = param == 17 ? PlantGrowth : FruitGrowth;
    if (state.Artefact)
        Cells().CellArtefact = 1;
    // The rate runs in its weight's units, the plant's in kilograms; the
    // row shows grams a day.
    const double rate = param == 17 ? state.Rate * 1000 : state.Rate;
    text = Format(u"%8.2f", rate) + QLatin1Char(' ') + units;
    return rate;
}

void THotServerK::StepGrowth()
{
    if (!IsValid() || DataTime == 0 || WorkingCopyIn(*this))
        return;
    // The limit of 100 a day applies in each weight's own units, kilograms for the plant and grams
    // for the fruit.
    PlantGrowth.Step(DataTime, Number(*this, 1, 7));
    FruitGrowth.Step(DataTime, Number(*this, 1, 8));
}

void TSensors::Init()
{
    ShortName = Msg(202);
    Caption = Msg(203);
    ParamCount = kSensorRows;
    ColCount = 8;
    ColStride = DataSize = 960;
    WriteLen = 0;
    UseParams(SharedParams(kStateRows));
    // The shared table has 18 rows; the three computed ones have no sensor to calibrate, so the
    // count is cut after the table is attached.
    ParamDefCount = kSensorRows;
    UseColumns(SharedColumns(kSensorColumns));
}

double TSensors::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    // Only the range column needs its limits swapped. The definition comes from the same shared
    // rows TConfig and THotServerK use, so the old limits must return on both the normal and the
    // throwing path.
    TParamDef* def = col == 3 ? ParamDef(param) : nullptr;
    if (!def)
        return TBlock::GetValue(mode, col, param, text);
    // The range words are message entries 439..445 for this call only.
    const double min = def->Min;
    const double max = def->Max;
    def->Min = 439;
    def->Max = 445;
    double v = 0;
    try {
        v = TBlock::GetValue(mode, col, param, text);
    } catch (...) {
        def->Min = min;
        def->Max = max;
        throw;
    }
    def->Min = min;
    def->Max = max;
    return v;
}

void TSensors::SaveToArchive()
{
    // Saved first, so that the server is told of the calibrations only after they are written.
    TBlock::SaveToArchive();
    if (auto* view = dynamic_cast<TFServerK*>(Owner))
        view->AnnounceCalibrations(1);
}

void TControlZ::Init()
{
    ShortName = Caption = QStringLiteral("Параметры");
    ParamCount = 6;
    ColCount = 1;
    ColStride = DataSize = 48;
    WriteLen = 0;
    UseParams(SharedParams(kGaugeRows));
    UseColumns(SharedColumns(kGaugeColumns));
}

TFServerK::TFServerK(QWidget* parent) : TFPicCtr(parent)
{
    setObjectName(QStringLiteral("FServerK"));
    setWindowTitle(QStringLiteral("Сервер"));
    resize(900, 560);
    xHotGrid = new GridModel(this);
    xHotGrid->setObjectName(QStringLiteral("xHotGrid"));
    xHotGrid->SetReadOnly(true);
    xHotGridView = new GridView(*xHotGrid, this);
    xHotGridView->setObjectName(QStringLiteral("xHotGridView"));
    EnableGridDrag(xHotGridView, [this] { BeginControlDrag(xHotGridView); });
    DrainImage = new TScaledPicture(this);
    DrainImage->setObjectName(QStringLiteral("DrainImage"));
    // Picture labels bound to the state rows. Their pictures stand still,
    // so each has its row's name and value shown beside it, in a label
    // bound to the same row (its name begins with "x").
    const struct {
        const char* name;
        int row;
        int picture;
    } labels[] = {{"Sun", 1, kPicSun},
                  {"TAir", 2, kPicThermometer},
                  {"RH", 3, kPicHumidity},
                  {"Co2", 4, kPicCO2},
                  {"SapFlow", 16, kPicSapFlow}};
    TImageList* pictures = MakeViewPictures(this, QSize(32, 32));
    int y = 8;
    for (const auto& l : labels) {
        // The picture and its value label get the same tag, for example 100016 for the sap flow.
        const int32_t tag = int32_t(100000 + l.row);
        auto* label = new TFPicLabel(DrainImage);
        label->setObjectName(QLatin1Char('x') + QString::fromLatin1(l.name));
        SetTag(label, tag);
        label->setGeometry(8, y, 32, 32);
        ShowViewPicture(label, pictures, l.picture, false);
        auto* value = new QLabel(DrainImage);
        value->setObjectName(QLatin1Char('x') + QString::fromLatin1(l.name) + QStringLiteral("Value"));
        SetTag(value, tag);
        value->setGeometry(46, y + 6, 270, 20);
        y += 40;
    }
}

// Blocks are built with this view as their owner, so they are freed while its members still exist.
TFServerK::~TFServerK() { FreeBlocks(); }

void TFServerK::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    Id.Id1 = 15;
    TypeName = QStringLiteral("SapFlow");
    PollPeriod = 60;
    ViewHours = 5;
    // Keep this order: THotServerK::GetValue expects the gauge block at index 3. BindControls
    // comes after all four exist.
    HotBlock = &CreateBlock<THotServerK>();
    ConfigBlock = &CreateBlock<sapflow::TConfig>();
    SensorsBlock = &CreateBlock<TSensors>();
    GaugeBlock = &CreateBlock<TControlZ>();
    BindControls();
}

bool TFServerK::LoadSettings(const QString& fileName)
{
    if (DataDir.isEmpty())
        DataDir = DataFolderPath();
    LoadSkin(DrainImage, QStringLiteral("Kelvor.jpg"));
    const bool loaded = TFPicCtr::LoadSettings(fileName);
    // Cleared after the base has loaded the settings, so that a stored net number or port does not
    // survive.
    NetNumber = 0;
    PortName.clear();
    // Only a view of the standard data folder gets a server object. For any other folder Server
    // stays null and AnnounceCalibrations returns at once.
    if (DataDir == DataFolderPath()) {
        Server = CreateOutsideObject(QString::fromLatin1(kServerClass));
        AnnounceCalibrations(0);
    }
    return loaded;
}

void TFServerK::AnnounceCalibrations(int flag)
{
    if (!Server || !SensorsBlock)
        return;
    try {
        Server->Call(QStringLiteral("AddCtr"), {ArchiveFileName(*SensorsBlock, Clock::Now()), flag});
    } catch (const std::exception&) {
    }
}

void TFServerK::RefreshView()
{
    // Every poll, in sight or not: the rates follow the records, not the
    // table's fills.
    if (HotBlock)
        HotBlock->StepGrowth();
    // The pointer becomes null when the view is destroyed, so a fill that runs later does nothing.
    QPointer<TFServerK> self(this);
    FillInSight(*this, xHotGrid, [self] {
        if (self)
            BlockToGrid(self->HotBlock, *self->xHotGrid);
    });
}

void TFServerK::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    const int top = TBPoliv->geometry().bottom() + 1 + (SeekTB->isVisible() ? SeekTB->height() : 0);
    const int h = std::max(0, height() - top);
    // The table takes half the width, at most 360: a width of 900 gives 540 to the picture, a
    // width of 600 gives 300 to each.
    const int gridWidth = std::min(width() / 2, 360);
    DrainImage->setGeometry(0, top, std::max(0, width() - gridWidth), h);
    xHotGridView->setGeometry(width() - gridWidth, top, gridWidth, h);
}

} // namespace vz
