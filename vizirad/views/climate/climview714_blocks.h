#pragma once
// The block set of the 714 climate controller: at most four zones of
// 346-byte records in a 1456-byte state image, 16-bit values high byte
// first unless the view sets SwapBytes. The calibration and tolerance
// blocks have no definition table: their rows follow the sensors of the
// state table (eleven controller-wide sensors, then fifteen per zone,
// sensor-major). The PC-side blocks (network data, daily statistics,
// energy, sources, calculation settings) are those of the climate family.
#include "vizirad/core/block.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview_daily37.h"

#include <QString>

#include <utility>
#include <vector>

#include <array>
#include <cstdint>

namespace vz {
class ClimateViewFields;
}

namespace vz::clim714 {

inline constexpr int kMaxZones = 4;
inline constexpr int32_t kZoneBase = 72;
inline constexpr int32_t kZoneRecord = 346;
inline constexpr uint16_t kStateSize = 1456;
inline constexpr int32_t kManualOffset = 292; // manual-control tail of a zone record
inline constexpr int kManualBytes = 54;
inline constexpr int kWideSensors = 11;       // controller-wide sensors
inline constexpr int kZoneSensors = 15;       // sensors of one zone

// Zone count of a 714 identity: the Model byte; 0 or above 4 gives 1.
uint16_t ZoneCount714(uint8_t model);

// A cell of a table row at `offset` of the block's image, converted with
// the row's type and units: column 0 the row name, empty outside the image.
double TableCellAt(TBlock& block, uint8_t mode, int32_t col, int32_t param, int64_t offset,
                   QString& text);

// ---- Sensors of the calibration and tolerance blocks ----

// Where the sensor of block row `row` lives: its record number (1-based,
// as in the calibration image), the zone (0 for a controller-wide sensor)
// and the state row it measures. False for rows outside 1..15Z+11.
struct SensorRow {
    int32_t Record = 0; // 1..11 wide, then 12 + s + 15 (zone - 1)
    int32_t Zone = 0;
    int32_t StateRow = 0; // 1..11, or 21 + s
};
bool SensorOfRow(int32_t row, int32_t zones, SensorRow& sensor);

// ---- State block ----

class THot_VQ : public THotClimate {
public:
    explicit THot_VQ(TFController& owner) : THotClimate(owner, false) {}
    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    uint8_t SensorFlags(int32_t col, int32_t param) override { return ReadSensorFlags(col, param); }
    // The inherited rule, and absent when the calibration says the sensor
    // behind the parameter is missing.
    uint8_t ParamState(int32_t col, int32_t param) override;
    // Rows up to 20 lie in the controller-wide part, the others in zone 1's
    // record; computed rows read no bytes.
    int64_t RowBytes(int32_t param) const override;

    int32_t ZoneStart(int32_t zone) const { return kZoneBase + (zone - 1) * kZoneRecord; }
    // Big-endian word of the image whatever SwapBytes says; 0 outside.
    int32_t WordBE(int32_t pos) const;

protected:
    uint8_t WriteBackCommand() const override { return readCommand_; }

private:
    double Computed(int32_t kind, int32_t base) const;
    uint8_t readCommand_ = 0;
};

// ---- Settings blocks ----

class TControl_VQ : public TBlock {
public:
    explicit TControl_VQ(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// Calibration of the sensors: a two-byte header (the port frequency word),
// then ten bytes a sensor.
class TCalSens_VQ : public TBlock {
public:
    explicit TCalSens_VQ(TFController& owner) : TCalSens_VQ(owner, false) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    // False only when the block holds valid data, the state row names a
    // sensor (negative Cfg) and that sensor's port byte is 0.
    bool SensorPresent(int32_t col, int32_t param);

    // First byte of sensor record n (1-based).
    static int32_t RecordStart(int32_t n) { return 10 * n - 8; }

protected:
    // The 37 controller's variant: six columns, all shown whatever the port,
    // zone captions directly before the row name.
    TCalSens_VQ(TFController& owner, bool model37) : TBlock(owner), model37_(model37) {}
    bool model37_;

private:
    QString RowCaption(const SensorRow& s, const TParamDef& def) const;
};

// Twenty programs of 30 bytes: zone byte, start and end minutes, held
// air temperature, ...
class TTimer_VQ : public TBlock {
public:
    explicit TTimer_VQ(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;

    // Fills the chart for program column col and row param: every
    // program as a bar from its start to its end (an end of 0 is 24:00, an
    // end before the start runs past midnight), the selected program's
    // zone as a line of row param, and each zone's mean temperature.
    // Returns the editor's answer: 1, 1001 with a warning, 1003 without
    // programs. The message goes to LastMessage.
    int32_t BuildChart(int32_t col, int32_t param, TimerChart& chart);
    const TimerChart& Chart() const { return chart_; }

private:
    TimerChart chart_;

private:
    double ProgramValue(uint8_t mode, int32_t col, int32_t param, QString& text);
};

class TStrategy_VQ : public TBlock {
public:
    explicit TStrategy_VQ(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TParMec_VQ : public TBlock {
public:
    explicit TParMec_VQ(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TConfig_VQ : public TBlock {
public:
    explicit TConfig_VQ(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

class TTune_VQ : public TBlock {
public:
    explicit TTune_VQ(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

// Alarm and warning limits of the sensors: four words a sensor.
class TLev_VQ : public TBlock {
public:
    explicit TLev_VQ(TFController& owner) : TLev_VQ(owner, false) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

protected:
    TLev_VQ(TFController& owner, bool model37) : TBlock(owner), model37_(model37) {}
    bool model37_;
};

// Manual control: the last 54 bytes of every zone record, two columns a
// zone (state, setting). The settings of the selected zone are sent whole.
class THandMode_VQ : public TBlock {
public:
    explicit THandMode_VQ(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    bool WriteToController(TBlockCallback callback) override;
};

// Walks the state block's archive of the day into `stats` (signals
// kDaily37StatSignals of zones 1..zones), then puts the state block back as
// it was. False when the day has no archived state record.
bool CollectDayStatistics(THotClimate& state, TDateTime day, int zones, Daily37& stats);

// Daily statistics of the 714: the family's block over this controller's
// seven signals (outdoor, air, humidity, deficit, soil, held air, heating
// correction).
class TBlArx714 : public TBlArxPC_VQ {
public:
    explicit TBlArx714(TFController& owner) : TBlArxPC_VQ(owner) {}
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    // Computes and archives every day from the one after the last archived
    // record up to yesterday, at most once per calendar day.
    void DailyUpdate(TDateTime now);
    bool ComputeDay(TDateTime day);
};

// The calculation settings with four zone columns.
class TSettings714 : public TSettings_VQ {
public:
    explicit TSettings714(TFController& owner) : TSettings_VQ(owner) {}
    void Init() override;
};

// Creates the 714 block set of the view in wire order: state, control,
// calibration, programs, strategy, mechanisms, configuration, tuning,
// tolerances, manual, network data, daily statistics, energy, sources,
// calculation settings. Sets ZoneCount (from the Model byte), SwapBytes
// (Id1 = 16), ConfigBlock, HandModeBlock, NetMeteoBlock, the climate
// fields and, through `pcArchive`, the energy block. The rule block comes
// after these and is not created here.
void CreateClimate714Blocks(TFController& view, ClimateViewFields& fields,
                            TBlock** pcArchive = nullptr);

// The web client's line of an energy record: for every zone and the rows
// 4..12, 17..22 and 27..29, each present, non-zero cell as
// ";TTZZZRRR;value;" (type character, zone + 10, row).
QString EnergyWebDayLine(TBlock& energy, int typeChar);

// The archived course of one state cell over the day of `day`: the time and
// value of every record in the state block's archive file of that day. The
// block keeps its current data.
std::vector<std::pair<TDateTime, double>> ArchivedCellCourse(TBlock& state, TDateTime day,
                                                             int32_t col, int32_t param);

} // namespace vz::clim714
