/*
 * Keeps ten weather values in step between this view's image and the slots shared through
 * Mixers(), and adds the sunrise and sunset times. On a refresh the wind sensor and then the
 * weather file publish into the slots, after which MergeShared compares minute stamps row by row
 * and lets the newer side replace the older. Publishing has to come first, or the merge would miss
 * the new readings. A weather cell takes four bytes, high bytes first: the value, then its minute
 * of the day, where 0 stands for not received.
 */
#include "vizirad/views/plant/meteo_view.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tables_in_sight.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/main/wind_sensor.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/climate/climate_gather.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace vz {

namespace meteo {

namespace {

constexpr int kAccumulatedSunSlot = 15;
constexpr int kWeatherSourceLimit = 50;
constexpr int kFreshMinutes = 10;
constexpr int kFutureMinutes = 180; // stamps this far past (now - 10 min) are today's

// The first ten rows must keep the order of WeatherCells(), which repeats their offsets. Offsets
// do not rise steadily: row 7 lies at 28 and row 8 at 24.
const ParamSeed kHotRows[] = {
    // Name, type, units, kind, min, max, def, cond, offset, colour, link, tag, read, write
    {"Температура наружная", 11, "°C", 24, -60, 60, -1000, 0, 0, 0, 0, 0, 4, 15},
    {"Bлажность наружная", 11, "%", 24, -1, 105, -1000, 0, 4, 0, -5, 0, 4, 15},
    {"Интенсивность сoлнца", 13, "Вт/м2", 24, -1, 5000, -1000, 0, 8, 0, -1, 0, 4, 15},
    {"Накопленная сoлнечная радиация", 13, "Дж/см2", 8, -1, 8000, -1000, 0, 12, 0, -15, 0, 4, 15},
    {"Скорость ветра", 11, "м/сек", 24, -1, 40, -1000, 0, 16, 0, -2, 0, 4, 15},
    {"Направление ветра", 13, "°", 24, -1, 360, -1000, 0, 20, 0, -3, 0, 4, 15},
    {"Средний ветер", 11, "м/сек", 24, -1, 40, -1000, 0, 28, 0, -18, 0, 4, 15},
    {"Дождь", 9, "", 24, -1, 150, -1000, 0, 24, 0, -4, 0, 4, 15},
    {"Дождь за день", 9, "мм", 24, -1, 60, -1000, 0, 32, 0, -19, 0, 4, 15},
    {"Давление", 13, "мм", 24, -1, 900, -1000, 0, 36, 0, -20, 0, 4, 15},
    {"Время восхода солнца", 15, "", 14, 0, 0, -1000, 0, 43, 0, 0, 0, 4, 15},
    {"Время захода солнца", 15, "", 14, 0, 0, -1000, 0, 46, 0, 0, 0, 4, 15},
};

const ColSeed kHotColumns[] = {
    {"Значение", 0, "", 0},
    {"Время", 15, "ч:м", 2},
    {"Источник", 0, "", 0},
};

const ParamSeed kControlRows[] = {
    {"Поверх всех окон", 4, "", 11, 0, 1500, -1000, 0, 0, 0, 0, 0, 4, 9},
    {"Датчик ветра", 4, "", 11, 0, 0, -1000, 0, 2, 0, 0, 0, 4, 9},
};

const ColSeed kControlColumns[] = {{"Значение", 0, "", 0}};

// Minute of the day, so 01:30 gives 90; an unset time gives 0, the mark for not received.
int StampOf(TDateTime t) { return t == 0 ? 0 : MinuteOfTheDay(t); }

} // namespace

// Byte offset and shared slot of each weather row, indexed by row - 1.
const std::array<WeatherCell, kWeatherRows>& WeatherCells()
{
    static const std::array<WeatherCell, kWeatherRows> cells = {{
        {0, 0}, {4, 5}, {8, 1}, {12, 15}, {16, 2}, {20, 3}, {28, 18}, {24, 4}, {32, 19}, {36, 20},
    }};
    return cells;
}

const std::array<FileKey, 8>& FileKeys()
{
    static const std::array<FileKey, 8> keys = {{
        {"T_OUT", 0}, {"RH_OUT", 5}, {"W_DIR", 3}, {"W_VEL", 2},
        {"W_AVG", 18}, {"RAIN", 4}, {"RAIND", 19}, {"PRESS", 20},
    }};
    return keys;
}

std::span<const ParamSeed> HotMeteoRows() { return kHotRows; }
std::span<const ParamSeed> ControlMeteoRows() { return kControlRows; }

} // namespace meteo

using namespace meteo;
using meteo::kWeatherRows;

namespace {

SharedWeather SlotOf(int slot)
{
    return Mixers().Weather(slot).value_or(SharedWeather{});
}

// Rounds and keeps the low 16 bits, so a negative value becomes its two's complement: -5 gives
// 65531.
uint16_t SlotWord(const SharedWeather& w) { return uint16_t(int64_t(std::llround(w.Value)) & 0xFFFF); }

} // namespace

// The image holds a single column although three are defined; RefreshView raises ColCount to 3
// just while it fills the grid.
void THotMeteo::Init()
{
    ShortName = Caption = Msg(230);
    ParamCount = 12;
    ColCount = 1;
    ColStride = DataSize = kImageSize;
    WriteLen = 0;
    UseParams(SharedParams(kHotRows));
    UseColumns(SharedColumns(kHotColumns));
    ColDefCount = 3;
    Translatable = ParamCount;
}

// Row must be 1 to kWeatherRows, as it indexes the cell table unchecked. Bytes 1 and 44 give 1 *
// 256 + 44 = 300, which is 05:00.
int THotMeteo::Stamp(int row) const
{
    const int o = WeatherCells()[size_t(row - 1)].Offset;
    return (GetByte(uint16_t(o + 2)) << 8) | GetByte(uint16_t(o + 3));
}

uint16_t THotMeteo::RawValue(int row) const
{
    const int o = WeatherCells()[size_t(row - 1)].Offset;
    return uint16_t((GetByte(uint16_t(o)) << 8) | GetByte(uint16_t(o + 1)));
}

double THotMeteo::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (col == 0 || param == 0)
        return TBlock::GetValue(mode, col, param, text);
    if ((param == kSunRiseRow || param == kSunSetRow) && col >= 2) {
        text.clear();
        return 0;
    }
    const bool weatherRow = param >= 1 && param <= kWeatherRows;
    // Parsing is let through, since a cell without a stamp must still accept a value.
    if (weatherRow && (col == 1 || col == 2) && Stamp(param) == 0 && mode != kModeParse) {
        text = QStringLiteral("Не принят");
        return 0;
    }
    // The source name is not in the image; it comes from the shared slot and so names whoever
    // published last.
    if (col == 3) {
        text = weatherRow ? SlotOf(WeatherCells()[size_t(param - 1)].Slot).Source : QString();
        return 0;
    }
    const double v = TBlock::GetValue(mode, col, param, text);
    if (mode == kModeParse)
        return v;
    if (Cells().CellArtefact) {
        text = Msg(51);
        return v;
    }
    const TParamDef* def = ParamDef(param);
    // The direction row relies on the wind speed standing in the row just above: row 6 looks at
    // index 4, offset 16. The sum of the two bytes is no scaled speed, but it is zero exactly when
    // the speed word is zero.
    if (col == 1 && def && def->Unit == QStringLiteral("°") && param > 1) {
        const int o = WeatherCells()[size_t(param - 2)].Offset;
        const int speed = GetByte(uint16_t(o)) + GetByte(uint16_t(o + 1));
        QString dir;
        WindDirName(speed, dir, v);
        text += QLatin1Char(' ') + dir;
    }
    return v;
}

// Slot 2 takes the speed in hundredths, so 3.5 is published as 350, while the direction goes in
// unscaled. The slot's source name is kept.
void THotMeteo::TakeWindSensor(bool fresh, double speed, double direction, TDateTime now)
{
    if (!fresh)
        return;
    const auto publish = [&](int slot, double value) {
        const uint16_t word = uint16_t(int64_t(std::llround(value)) & 0xFFFF);
        Mixers().PublishWeather(slot, word, now, SlotOf(slot).Source);
    };
    publish(2, speed * 100);
    publish(3, direction);
}

// A section is taken just when its time is later than that of its slot, so reading an unchanged
// file again publishes nothing. A time that can't be parsed counts as 0 and is passed over in the
// same way. The result tells whether anything was taken.
bool THotMeteo::ReadWeatherFile(const QString& fileName, TDateTime now)
{
    if (!QFile::exists(fileName))
        return false;
    const IniFile ini(fileName);
    const QString station =
        ini.ReadString(QStringLiteral("WEATHER"), QStringLiteral("Name")).left(kWeatherSourceLimit);
    bool taken = false;
    for (const FileKey& k : FileKeys()) {
        const QString section = QString::fromLatin1(k.Key);
        const QString timeText = ini.ReadString(section, QStringLiteral("Time"));
        const TDateTime t = TryStrToDateTime(timeText).value_or(0);
        if (t <= SlotOf(k.Slot).Time)
            continue;
        const int v = ini.ReadInteger(section, QStringLiteral("Val"), 0);
        Mixers().PublishWeather(k.Slot, uint16_t(v & 0xFFFF), t, station);
        taken = true;
    }
    if (taken) {
        DataTime = now;
        SetValid(true);
    }
    return taken;
}

void THotMeteo::MergeShared(TDateTime now, bool live, TDateTime sunRise, TDateTime sunSet)
{
    Changed = 0;
    auto img = Image();
    if (img.size() < size_t(kImageSize))
        return;
    // At 10:00 m is 590 and lim is 770, or 12:50. Stamps carry no date, so one of 23:50 (1430)
    // must be from an earlier day and is treated as not received.
    const int m = StampOf(now) - kFreshMinutes;
    const int lim = m + kFutureMinutes;
    for (int row = 1; row <= kWeatherRows; ++row) {
        const WeatherCell& cell = WeatherCells()[size_t(row - 1)];
        const SharedWeather slot = SlotOf(cell.Slot);
        int b = Stamp(row);
        int x = StampOf(slot.Time);
        if (b > lim)
            b = 0;
        if (x > lim)
            x = 0;
        uint8_t* p = img.data() + cell.Offset;
        // The cell keeps the value in its row's value type.
        const TParamDef* def = ParamDef(row);
        const uint8_t format = def ? def->Format : 0;
        // Neither side is fresh: the slot keeps its value and time but its source becomes a
        // message, and the cell is cleared. Until 00:10 m is not positive, so no stamp counts as
        // stale.
        if (b < m && x < m) {
            Mixers().PublishWeather(cell.Slot, slot.Value, slot.Time, Msg(48));
            std::fill(p, p + 4, uint8_t(0));
            continue;
        }
        // The newer stamp wins and equal stamps change nothing. Both directions convert, because
        // slot and cell may hold the value in different scales.
        if (b > x) {
            Mixers().PublishWeather(
                cell.Slot, ToWeatherScale(cell.Slot, format, uint16_t((p[0] << 8) | p[1])),
                DataTime, Owner->DisplayName());
        } else if (b < x) {
            const uint16_t word = FromWeatherScale(cell.Slot, format, SlotWord(slot));
            p[0] = uint8_t(word >> 8);
            p[1] = uint8_t(word);
            p[2] = uint8_t(x >> 8);
            p[3] = uint8_t(x);
            Changed = 1;
        }
    }
    // The accumulated sun starts again from 0 during the first half hour of the day.
    if (StampOf(now) < 30) {
        Mixers().PublishWeather(kAccumulatedSunSlot, 0, now, SlotOf(kAccumulatedSunSlot).Source);
    }
    // Without a change the block stays valid while its data time is within ten minutes of now, 10
    // / 1440 of a day.
    SetValid(Changed || std::fabs(DataTime - now) < kFreshMinutes / 1440.0);
    // Just a changed image in a live view is archived, with the sun times written first so that
    // the record includes them.
    if (Changed && live) {
        DataTime = now;
        SetValid(true);
        const auto putTime = [&](int row, TDateTime t) {
            const int o = ParamDef(row)->Index;
            const int minutes = StampOf(t);
            img[size_t(o)] = uint8_t(minutes >> 8);
            img[size_t(o + 1)] = uint8_t(minutes);
        };
        putTime(kSunRiseRow, sunRise);
        putTime(kSunSetRow, sunSet);
        SaveToArchive();
    }
}

void TControlMeteo::Init()
{
    ShortName = Caption = Msg(197);
    ParamCount = 2;
    ColCount = 1;
    ColStride = DataSize = 20;
    WriteLen = 0;
    UseParams(SharedParams(kControlRows));
    UseColumns(SharedColumns(kControlColumns));
    Translatable = ParamCount;
}

// Selecting a cell applies the first control byte to the window: a nonzero value keeps it on top.
int32_t TControlMeteo::CellSelected(int32_t, int32_t, int32_t, int32_t, CellSelectContext&)
{
    if (auto* view = dynamic_cast<TFMeteo*>(Owner))
        view->SetStayOnTop(GetByte(0) > 0);
    return 0;
}

TFMeteo::TFMeteo(QWidget* parent) : TFPicCtr(parent)
{
    setObjectName(QStringLiteral("FMeteo"));
    setWindowTitle(QStringLiteral("Метео"));
    resize(820, 520);
    xHotGrid = new GridModel(this);
    xHotGrid->setObjectName(QStringLiteral("xHotGrid"));
    xHotGrid->SetReadOnly(true);
    xHotGridView = new GridView(*xHotGrid, this);
    xHotGridView->setObjectName(QStringLiteral("xHotGridView"));
    EnableGridDrag(xHotGridView, [this] { BeginControlDrag(xHotGridView); });
}

TFMeteo::~TFMeteo() { FreeBlocks(); }

void TFMeteo::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    // Set after the base Setup, so that it replaces the Id1 that came with id.
    Id.Id1 = 12;
    TypeName = QStringLiteral("Meteo");
    PollPeriod = 60;
    ViewHours = 5;
    HotBlock = &CreateBlock<THotMeteo>();
    ControlBlock = &CreateBlock<TControlMeteo>();
    NetNumber = 0;
    PortName.clear();
    IPAddress.clear();
    Ctx().MeteoViewOpen = true;
}

void TFMeteo::SetStayOnTop(bool onTop)
{
    onTop_ = onTop;
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

bool TFMeteo::StayOnTop() const { return onTop_; }

void TFMeteo::ShowState(const QString& text, int32_t color) { SetStateText(text, color); }

void TFMeteo::RefreshView()
{
    if (!HotBlock)
        return;
    const TDateTime now = Clock::Now();
    TWindPortThread& wind = WindThread();
    // The sensor goes before the file, so a file entry replaces a wind reading just taken only if
    // its time is later still.
    HotBlock->TakeWindSensor(wind.DataState(), wind.WindSpeed(), wind.WindDirection(), now);
    HotBlock->ReadWeatherFile(QDir(ExeDir()).filePath(QStringLiteral("WM.txt")), now);
    HotBlock->MergeShared(now, Live(), SunRise(), SunSet());
    if (Live()) {
        if (HotBlock->IsValid()) {
            ShowState(Msg(79), kStateGreen);
            Ctx().LinkState = kLinkStateReceiving;
        } else {
            ShowState(Msg(48), kStateRed);
            Ctx().LinkState = 4;
        }
    }
    // The fill callback may outlive the view, so it checks the pointer before touching the block.
    QPointer<TFMeteo> self(this);
    FillInSight(*this, xHotGrid, [self] {
        if (!self || !self->HotBlock)
            return;
        // Three columns are needed for the grid alone; ColCount goes back to 1 to match the single
        // stored column.
        self->HotBlock->ColCount = 3;
        BlockToGrid(self->HotBlock, *self->xHotGrid);
        self->HotBlock->ColCount = 1;
    });
}

void TFMeteo::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    // The grid starts below the tool bar, and below the seek bar too when that is visible. In a
    // very low window its height stops at 0.
    const int top = TBPoliv->geometry().bottom() + 1 + (SeekTB->isVisible() ? SeekTB->height() : 0);
    xHotGridView->setGeometry(0, top, width(), std::max(0, height() - top));
}

} // namespace vz
