#pragma once
// Blocks of the irrigation mixers (714 and 852): state, control parameters,
// configuration, calibrations, tasks with the day simulation, plan, fogging
// programs, the controller's and the PC's irrigation archives, the current
// irrigation archive, zone totals and the forecast. The 852 mixer keeps
// 16-bit values low byte first; blocks read that from their view.
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/view_base.h"
#include "vizirad/views/climate/climate_shared.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vz {

class TFMixerBase;

// ---- Crop names file ----

inline constexpr int kCropCount = 48;        // one record per irrigation valve / zone
// The irrigated area of a valve whose area was never entered, in m2.
inline constexpr int kDefaultArea = 2500;
inline constexpr int kCropRecordSize = 36;   // length byte, 30 name bytes, pad, area
inline constexpr int kCropNameMax = 30;
inline constexpr int kCropFileSize = kCropCount * kCropRecordSize; // 1728

struct TCropRecord {
    QString Name;     // at most kCropNameMax characters
    int32_t Area = 0; // irrigated area of the valve, m2
};
using CropRecords = std::array<TCropRecord, kCropCount>;

// The 1728-byte image of the records (names in code page 1251, areas low
// byte first).
QByteArray EncodeCrops(const CropRecords& crops);
// Reads an image; false (crops unchanged, error set) when it is not one
// whole record.
bool DecodeCrops(const QByteArray& bytes, CropRecords& crops, QString* error = nullptr);
// Reads the file into the records when it exists. A missing file is no
// error (true, records unchanged); a short or unreadable one gives false
// and leaves the records as they were.
bool LoadCropFile(const QString& fileName, CropRecords& crops, QString* error = nullptr);
// Writes the records through a temporary file and a rename.
bool SaveCropFile(const QString& fileName, const CropRecords& crops, QString* error = nullptr);

// ---- What the mixer blocks need beyond the core ----

// One value of the shared weather table.
struct SharedWeather {
    double Value = 0;
    TDateTime Time = 0;
    QString Source;
};

// Record numbers of the shared weather table (kWeatherSun, kWeatherSunSum)
// are the climate family's.

class MixerHost {
public:
    virtual ~MixerHost() = default;
    // A record of the shared weather table; nothing when never set.
    virtual std::optional<SharedWeather> Weather(int record);
    // Publishes a value to the shared weather table.
    virtual void PublishWeather(int record, double value, TDateTime time, const QString& source);
    // Reads `length` bytes at `offset` of memory area `blockIndex` of the
    // view's controller into `buffer`, at the front of the request ring;
    // `done(ok)` runs in the main thread when the exchange ended. False when
    // nothing was queued. Base: nothing is queued.
    virtual bool RawRead(TFController& view, uint8_t blockIndex, int32_t offset,
                         std::shared_ptr<std::vector<uint8_t>> buffer, int32_t length,
                         std::function<void(bool ok)> done);
    // Shows the progress of a long loop; Cancelled reports the operator's stop.
    virtual void ShowProgress(const QString& text);
    virtual void HideProgress();
    virtual bool Cancelled();
    // Shows a block in one of the view's own grids (block grid filling).
    virtual void ShowBlockInGrid(TBlock& block, void* grid);
};

// A host keeping the weather table in memory (the default).
class MemoryMixerHost : public MixerHost {
public:
    std::optional<SharedWeather> Weather(int record) override;
    void PublishWeather(int record, double value, TDateTime time, const QString& source) override;
    std::array<std::optional<SharedWeather>, 32> Table{};
};

MixerHost& Mixers();
// Installs a host (nullptr: the in-memory default).
void SetMixerHost(MixerHost* host);

struct ForecastPanel;
class ChartSeries;

// What a zone table's cell shows of a zone without a record (the current
// irrigation's archive, the forecast's totals); a column of nothing else is
// hidden.
inline QString NoRecordText() { return QStringLiteral("no"); }

// The block classes live in their own namespace: other plant views have
// blocks of the same names (TTimer, TConfig) of their own.
namespace mixer {

// The hourglass and the host's progress form of one of the mixers' long
// builds, both gone when the scope ends, however it ends.
OperationScope ProgressScope(MixerHost& host, const QString& caption);

// ---- State block ----

class THotPol : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    uint8_t ParamState(int32_t col, int32_t param) override;
    void AddToTree(QStandardItemModel& tree) override;
    TFMixerBase& View() const;

private:
    bool InSomeValue(int pos);
};

// ---- Control parameters ----

class TControlIrrig : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    TFMixerBase& View() const;
};

// ---- Configuration ----

class TConfig : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    TFMixerBase& View() const;
};

// ---- Calibrations ----

class TCalSensIrrig731 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// Calibration of the water preparation controller (17 sensors).
class TCalSensIrrig729 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// Calibration of the 852 mixer: one row per measured state row.
class TCalSensIrrig852 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// ---- Fogging programs and climate archive ----

class TTimerSiod714 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TArxivSiod : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// ---- Plan ----

// What the plan gives for one zone and dose.
struct ZoneTotalsResult {
    int32_t Duration = 0; // seconds per cycle
    int32_t Volume = 0;   // litres per cycle
    int32_t Plants = 0;
    int32_t Area = 0;
    QString Valves;       // "1+2,5"; empty: the zone is not in the plan
};

class TPlan : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // The plan condensed for one zone with a dose (ml per plant).
    ZoneTotalsResult ZoneTotals(int zone, int dose);
    // Bytes of valve v (1-based): its record start, and the plant count.
    int ValveStride() const;
    int ValveZone(int v) const;
    int ValveWith(int v) const;
    int ValvePlants(int v) const;
    // The irrigated area of valve v as row 4 shows it: an area never
    // entered (0) becomes the row's default 2500 m2.
    int ValveArea(int v) const;
    int ValveDripper(int v) const;
    // The valves the plan can hold (the image bounds a configured count).
    int ValveCount() const;
    TFMixerBase& View() const;
};

// ---- Tasks and day simulation ----

// Simulation results.
enum : int32_t {
    kSimDone = 1,
    kSimNoTask = 1003,
    kSimOverlap = 2000,
};

// Per-zone state of the day simulation.
struct ZoneSlot {
    int32_t LastStart = 0;
    int32_t Plants = 0;
    int32_t TotalSeconds = 0;
    uint8_t Cycles = 0;
    uint8_t Weather = 3;
    uint8_t ActiveNow = 0;
    int LastTask = -1;
    uint8_t RunsInRow = 0;
    double DoseSum = 0;
    double EcSeconds = 0;
    double PhSeconds = 0;
    double Seconds = 0;
    double FirstStart = 0;
    double LastEnd = 0;
    std::array<double, 4> Tanks{};
    double Volume = 0;
};
inline constexpr int kSimZones = 48;

// One irrigation cycle the simulation started (for the editor's chart).
struct SimCycle {
    int Task = 0; // 0-based
    int Zone = 0;
    double Start = 0; // fraction of the day
    double End = 0;
    double Value = 0; // the charted task row
};

// One row of the editor's statistics grid.
struct SimStatRow {
    QString Caption;
    QString Value;
    int32_t Color = kKeepColor; // the row's colour; kKeepColor: the grid's
};

// What the editor side reads after a simulation with a chart.
struct SimulationChart {
    bool Sunny = false;           // "simulate sunny weather"
    bool SortRequested = false;   // the editor asked to sort the tasks
    std::vector<SimCycle> Cycles; // bars of the selected zone (or all)
    QString TaskList;             // tasks charted, "1,3"
    QString ZoneName;
    std::vector<SimStatRow> Stats; // statistics rows
};

// A time of day ("hh:nn", minutes cut, not rounded) of a fraction of a day;
// a time past midnight reads as on the next day.
QString SimClockText(double dayFraction);

// Extends the step line of the charted task row by one run from start to
// end at value v: a run at the value the line ends with stretches the line
// to the run's end; otherwise the last level holds until the run starts and
// the line steps to v for the run.
void AddSimStep(ChartSeries& line, double start, double end, double v);

// Draws a day simulation on the block table editor's forecast panel: series
// 0 a bar per run on the row of its zone, labelled "Зона %d " in the zone's
// colour; the series numbered by the chart's Tag the step line of the
// charted task row; the statistics with their row colours in its grid; the
// zone name as its heading. Times are fractions of the day after dayStart.
void DrawSimulation(const SimulationChart& sim, ForecastPanel& panel, TDateTime dayStart);

// CellSelectContext::Value marking Chart as a SimulationChart.
inline constexpr int32_t kSimulationChartTag = 0x4D495852;

class TTimer : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;
    void SaveToArchive() override;

    // The simulation of one day. `chart` is the editor's side, or null.
    int32_t Simulate(int zone, int param, SimulationChart* chart, int month, uint8_t dayMask,
                     int day);
    void SwapTasks(int a, int b);
    bool SortTasks(std::vector<uint8_t>& order);

    // Fields of task i (1-based) at the fixed positions.
    int TaskWord(int task, int offset) const;
    int TaskByte(int task, int offset) const;
    int Stride() const { return ColStride; }

    // Whether computed rows of a task with this zone can ask the plan.
    bool PlanFor(int zone, int dose) const;

    std::vector<uint8_t> RunOrder; // per task: 0 not started, else the rank of its first start
    std::array<ZoneSlot, kSimZones + 1> Slots{}; // 1-based
    TFMixerBase& View() const;
};

// Date code of a day for CellSelected: month x 10000 + ISO weekday x 100 + day.
int32_t MixerDateCode(TDateTime date);

class TIrrTotal : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Simulates every archived task set of the date's year not yet forecast.
    void BuildForecastArchive(TDateTime date);
    TDateTime LastRun = 0;
    TFMixerBase& View() const;
};

// ---- Archives ----

inline constexpr int kDayRecordSize = 990;

class TArxiv : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    TFMixerBase& View() const;
};

class TIrrArxPC : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    void UpdateDaily(TDateTime date);
    bool BuildDay(TDateTime& date);
    int ValveColumns() const;
    TDateTime LastRun = 0;
    TFMixerBase& View() const;
};

class TBlockHotArchive : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    void RequestRead(int index, int flag);
    void ReadDone(bool ok);
    int RecordIndex = 0;
    int NewData = 0;
    int LastReadDay = 0;
    std::shared_ptr<std::vector<uint8_t>> Buffer;
    int PendingRecord = 1;
    std::function<void()> AfterRead; // the view shows the block
    std::shared_ptr<char> Alive;     // a read that ends after the block is gone does nothing
    TFMixerBase& View() const;
};

class TZoneIrrig : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    void Update(TDateTime date);
    bool BuildDay(TDateTime day);
    TDateTime LastRun = 0;
    std::array<int32_t, 25> ZoneTotal{};
    std::array<int32_t, 25> ZoneCurrent{};

private:
    bool updateQueued_ = false; // an update asked for by the editor waits for the loop
};

// Volume value type of a day record by its scale byte.
uint8_t VolumeType(uint8_t scale, bool is852);

} // namespace mixer

// Blocks of the mixer family that other views create by these names.
using mixer::TArxivSiod;
using mixer::TCalSensIrrig729;
using mixer::TTimerSiod714;

// A tank level mark on our mixer picture laid out over `picture`: on the
// mixing tank's left wall (300 of the picture's 960) at `level` of its 540
// (bottom 410, third 375, top 340).
inline QRect TankLevelMark(const QRect& picture, int level)
{
    return {picture.left() + picture.width() * 300 / 960 - 10, picture.top() + picture.height() * level / 540,
            20, 4};
}
inline constexpr int kTankBottom = 410;
inline constexpr int kTankThird = 375;
inline constexpr int kTankTop = 340;

} // namespace vz
