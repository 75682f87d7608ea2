#pragma once
// The virtual weather station: a view without a controller that gathers
// the outdoor weather from the wind sensor link, the station hand-over file
// "WM.txt" and the shared weather table, keeps the freshest value of each
// quantity with its minute of the day, archives it and publishes it back so
// that views whose own sensor fails can use it.
#include "platform/text/datetime.h"
#include "vizirad/core/block.h"
#include "vizirad/core/view_base.h"

#include <QString>

#include <array>
#include <cstdint>

namespace vz {

class GridModel;
class GridView;

namespace meteo {

inline constexpr int kWeatherRows = 10;   // rows with a shared slot
inline constexpr int kSunRiseRow = 11;
inline constexpr int kSunSetRow = 12;
inline constexpr int kImageSize = 50;

// The station's rows: offset of the 4-byte cell and shared slot.
struct WeatherCell {
    int Offset;
    int Slot;
};
const std::array<WeatherCell, kWeatherRows>& WeatherCells();

// The file keys in the order they are read, with their shared slots.
struct FileKey {
    const char* Key;
    int Slot;
};
const std::array<FileKey, 8>& FileKeys();

// The row tables.
std::span<const ParamSeed> HotMeteoRows();
std::span<const ParamSeed> ControlMeteoRows();

} // namespace meteo

class TFMeteo;

// State block: value, minute stamp and source of each quantity.
class THotMeteo : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    // The wind sensor link's reading, when it reports fresh data, into
    // shared slots 2 and 3 (sources kept).
    void TakeWindSensor(bool fresh, double speed, double direction, TDateTime now);
    // The hand-over file's values newer than their slots into the shared
    // table. True when any key was taken (the block is then valid, at now).
    bool ReadWeatherFile(const QString& fileName, TDateTime now);
    // Merges each row with its shared slot by their minute stamps, clears
    // quantities without a value for 10 minutes, zeroes the accumulated sun
    // after midnight, and on a live view archives a pass that took newer
    // shared values (with the sunrise and sunset of today).
    void MergeShared(TDateTime now, bool live, TDateTime sunRise, TDateTime sunSet);

    // Minute stamp of a weather row's cell (0 = no value).
    int Stamp(int row) const;
    // The raw 16-bit value of a weather row's cell.
    uint16_t RawValue(int row) const;

    uint8_t Changed = 0;
};

// Parameters: stay on top, wind sensor.
class TControlMeteo : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;
};

class TFMeteo : public TFPicCtr {
    Q_OBJECT
public:
    explicit TFMeteo(QWidget* parent = nullptr);
    ~TFMeteo() override;

    void Setup(const TControllerId& id) override;
    void RefreshView() override;

    bool Live() const { return DataDir.isEmpty(); }
    // The window stays above all others, or is a normal window.
    void SetStayOnTop(bool onTop);
    bool StayOnTop() const;

    THotMeteo* HotBlock = nullptr;
    TControlMeteo* ControlBlock = nullptr;

    // ---- Components, by their names ----
    GridModel* xHotGrid = nullptr;
    GridView* xHotGridView = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowState(const QString& text, int32_t color);
    bool onTop_ = false;
};

} // namespace vz
