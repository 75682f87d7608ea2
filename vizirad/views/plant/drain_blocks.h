#pragma once
// Blocks and windows of the drain (run-off) measuring controllers 736 and
// of the small sensor controller 276, and the pieces every drain view
// shares: the fetch of the supplying irrigation mixer's current irrigation
// record area (the irrigation buffer), the irrigation archive block that
// shows it per valve, the drain percentage kept over short faults and the
// daily PC archive.
#include "platform/text/datetime.h"
#include "vizirad/core/block.h"
#include "vizirad/core/view_base.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QFrame;
class QLabel;

namespace vz {

class GridModel;
class GridView;

// ---- The irrigation buffer ----

inline constexpr int kIrrigationBufferSize = 210;
inline constexpr int kIrrigationArea = 7;   // memory area of the mixer read
inline constexpr int kValveCount = 20;
using IrrigationBuffer = std::array<uint8_t, kIrrigationBufferSize>;

// Big-endian word of the buffer at pos (0 outside it).
uint16_t BufferWord(std::span<const uint8_t> buffer, int pos);
// Valve v's volume word (v = 1..20).
inline uint16_t ValveVolumeWord(std::span<const uint8_t> buffer, int v) { return BufferWord(buffer, v * 10 + 2); }
// A buffer fetched more than 10 minutes before now is stale.
bool BufferStale(TDateTime bufferTime, TDateTime now);

// The open controller view with that net number, or nullptr. The program
// installs the main window's search; without one nothing is found.
using ControllerFinder = std::function<TFController*(uint8_t netNumber)>;
void SetDrainControllerFinder(ControllerFinder finder);
TFController* FindSupplyingController(uint8_t netNumber);

// The drain percentage shown over short faults: a valid p (0 < p <= 100)
// is kept with the block time; otherwise the kept one is shown within 15
// minutes of its time, else 0.
struct PercentHold {
    double LastPercent = 0;
    TDateTime LastPercentTime = 0;
    double Apply(double p, TDateTime blockTime);
};

// ---- Dragging from a grid ----

// Starts `start` once a mouse button pressed on the grid has moved by
// kGridDragThreshold pixels; the release ends the gesture. The watcher is
// owned by the grid.
inline constexpr int kGridDragThreshold = 10;
void EnableGridDrag(QWidget* grid, std::function<void()> start);

// ---- Shared blocks ----

// What a drain view gives its shared blocks.
class TFDrainBase;

// The supplying mixer's irrigation per valve (an alias of block 0 that
// reads the buffer copied into the state image at BufferBase).
class THotArxIrrig : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// Daily PC archive: chosen state rows once per day.
class TDrArxPC : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    // Archives every missing day up to yesterday (once per calendar day).
    void UpdateDaily(TDateTime now);
    // The day's value of every daily row from the state archive of `date`
    // (the record at 23/24 of the day's records); false without records.
    bool BuildDay(TDateTime date);

    TDateTime LastDailyRun = 0;

private:
    TFDrainBase& View() const;
};

// ---- The drain views' common window ----

class TFDrainBase : public TFPicCtr {
    Q_OBJECT
public:
    explicit TFDrainBase(QWidget* parent = nullptr);
    ~TFDrainBase() override;

    bool Live() const { return DataDir.isEmpty(); }
    // 16-bit value in the controller's byte order.
    uint16_t Word(std::span<const uint8_t> image, int pos) const;
    void PutWord(std::span<uint8_t> image, int pos, uint16_t value) const;

    // Where the buffer lies in the state image.
    virtual int BufferBase() const = 0;
    // The state rows of the daily archive, in order; for a two-point view
    // each row stands for both points.
    virtual std::span<const int> DailyRows() const = 0;
    virtual int DailyPoints() const { return 1; }
    // UpdateDaily runs on archive views too.
    virtual bool DailyOnArchiveViews() const { return false; }
    // The picture bevel sits at the left (its width is kept), else at the
    // bottom (its height is kept).
    virtual bool BevelAtLeft() const { return false; }

    // "Bevel1" and "FPZone" in the form's section of "Vizirad.ini".
    bool WriteIni(IniFile& ini) override;
    bool ReadIni(const IniFile& ini) override;
    // Width or height of the bevel, height of the zone panel.
    int BevelSize() const { return bevelSize_; }
    int ZoneHeight() const { return zoneHeight_; }
    void SetPanelSizes(int bevel, int zone);

    // The irrigation fetch: shows the zone panel when Id1 is set and, on a
    // live view, asks the supplying mixer for its irrigation area.
    void FetchIrrigation();
    // Callback of the fetch.
    void IrrigationReadDone(bool ok, const std::vector<uint8_t>& data);

    IrrigationBuffer Buffer{};
    TDateTime IrrigationBufferTime = 0;
    PercentHold Percent;
    TBlock* ArxIrrigBlock = nullptr;

    // ---- Components, by their names ----
    QFrame* Bevel1 = nullptr;
    QLabel* DrainImage = nullptr;
    QFrame* FPZone = nullptr;
    GridModel* ArxivGrid = nullptr;
    GridView* ArxivGridView = nullptr;
    GridModel* xHotGrid = nullptr;
    GridView* xHotGridView = nullptr;

protected:
    void ShowState(const QString& text, int32_t color);
    void ShowGrids();
    void resizeEvent(QResizeEvent* event) override;

private:
    void Relayout();
    int bevelSize_ = 160;
    int zoneHeight_ = 160;
};

// ---- Drain 736 ----

namespace drain736 {

class THotDrain736 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    void AddToTree(QStandardItemModel& tree) override;
    // Copies the fresh buffer and the supplying valves' irrigation in.
    void MergeIrrigation(TDateTime now);
    // The view's sun hand-over from the shared weather table.
    void TakeSun(TDateTime now);

private:
    TFDrainBase& View() const;
};

class TControlDrain : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
};

class TDrainSensors : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
};

} // namespace drain736

class TFDrain736 : public TFDrainBase {
    Q_OBJECT
public:
    explicit TFDrain736(QWidget* parent = nullptr);
    ~TFDrain736() override;
    void Setup(const TControllerId& id) override;
    void ColumnCaption(int32_t col, int32_t param, QString& text) override;
    void RefreshView() override;
    int BufferBase() const override { return 132; }
    std::span<const int> DailyRows() const override;
    int DailyPoints() const override { return 2; }
    bool DailyOnArchiveViews() const override { return true; }
    bool BevelAtLeft() const override { return true; }
    // The base loading, then the picture "Drain736.jpg".
    bool LoadSettings(const QString& fileName) override;
};

// ---- Small sensor controller 276 ----

namespace f276 {

class THot : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    void PostRead() override;
};

class TConfig : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
};

class TCalibr : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

} // namespace f276

// Two-point calibration: e1 + (e2 - e1) x (p - m1) / (m2 - m1); nothing
// when m1 equals m2 or a value is not finite.
std::optional<double> Interpolate(double m1, double e1, double m2, double e2, double p);

class TForm276 : public TFPicCtr {
    Q_OBJECT
public:
    explicit TForm276(QWidget* parent = nullptr);
    ~TForm276() override;
    void Setup(const TControllerId& id) override;
    void RefreshView() override;

    f276::THot* HotBlock = nullptr;
    f276::TCalibr* CalibrBlock = nullptr;

    GridModel* xGrid = nullptr;
    GridView* xGridView = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace vz
