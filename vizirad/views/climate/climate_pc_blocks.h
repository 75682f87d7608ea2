#pragma once
// Blocks of a climate view that live on the PC only (write length 0;
// writing one stores a record in its archive):
// - TWarmGroupConfig: which boiler-room heat group, CO2 generator and
//   lighting panel feed each zone, with pipe lengths and diameters; the
//   boiler-room views ask it for the climate zones' heat and CO2 demand;
// - TSettings_VQ: per-zone constants of the heat balance;
// - TBlArxPC_VQ: daily climate statistics computed from the state archive;
// - TNewArxPC_VQ: the daily energy balance computed from the state archive.
#include "vizirad/core/block.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace vz {

class THotClimate;
struct HotLayout;

// ---- Heat and CO2 sources ----

inline constexpr int kWarmGroupRows = 28;
inline constexpr int kWarmGroupCols = 4;
inline constexpr int kWarmGroupStride = kWarmGroupRows * 8;

class TWarmGroupConfig : public TBlock {
public:
    explicit TWarmGroupConfig(TFController& owner) : TBlock(owner) {}

    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Rows of zones beyond the view's zone count are absent.
    uint8_t ParamState(int32_t col, int32_t param) override;

    // The double of cell (col 1..4, row 1..28); 0 outside.
    double Cell(int32_t col, int32_t row) const;
    void SetCell(int32_t col, int32_t row, double value);

    double PipeLength(int32_t zone, int32_t circuit) const;
    double PipeDiameter(int32_t zone, int32_t circuit) const;

    // Largest held water temperature of the zone's circuits fed by the
    // group. False, with the circuits before it kept, when a matching
    // circuit is met and the view is not live or its state data are more
    // than 5 minutes from now.
    bool MaxHeatDemand(uint16_t zone, uint16_t group, double& max, QString& text);
    // Whether MaxHeatDemand asks for live, fresh state data (the 714 does not).
    bool DemandNeedsFreshData = true;
    // The zone's CO2 request when its CO2 source is the generator.
    void MaxCO2Demand(uint16_t zone, uint16_t generator, double& max, QString& text);
};

// ---- Constants of the heat balance ----

inline constexpr int kSettingsRows = 10;
inline constexpr int kSettingsCols = 8;

class TSettings_VQ : public TBlock {
public:
    explicit TSettings_VQ(TFController& owner);

    void Init() override;

    // Row r of zone z (1..8); 0 outside. Rows of doubles read their double,
    // 16-bit rows their word in the image's byte order.
    double Setting(int32_t zone, int32_t row) const;
    void SetSetting(int32_t zone, int32_t row, double value);

    // Heat taken out of the zone (MW) at the difference air minus outdoor
    // and the sun intensity; never negative.
    double HeatRemoval(int32_t zone, double deltaT, double sun) const;

protected:
    // A zone record of 8 bytes per row over `rows`.
    TSettings_VQ(TFController& owner, std::span<const ParamSeed> rows,
                 std::span<const ColSeed> column);

private:
    std::span<const ParamSeed> rows_;
    std::span<const ColSeed> column_;
};

namespace clim852u {
// The 863's ten constants and the three the computed rows read: "Мощность
// установки AHU" (11), the fan count (12) and the greenhouse area (13).
class TSettings_VQ : public vz::TSettings_VQ {
public:
    explicit TSettings_VQ(TFController& owner);
};
} // namespace clim852u

// ---- Daily climate statistics ----

inline constexpr int kClimArxZones = 4;
inline constexpr int kClimArxSignals = 7;
inline constexpr int kClimArxStats = 11;
inline constexpr int kClimArxRows = 4 + kClimArxSignals * kClimArxStats; // 81
inline constexpr int kClimArxZoneSize = kClimArxSignals * kClimArxStats * 8; // 616
inline constexpr uint16_t kClimArxDataSize = 8 + kClimArxZones * kClimArxZoneSize; // 2472

// State rows of the seven signals.
extern const std::array<int32_t, kClimArxSignals> kStatSignals;
extern const std::array<int32_t, kClimArxSignals> kStatSignals864;
extern const std::array<int32_t, kClimArxSignals> kStatSignals852S;
// The seven signal rows of a state image.
const std::array<int32_t, kClimArxSignals>& StatSignalsOf(const HotLayout& layout);

class TBlArxPC_VQ : public TBlock {
public:
    explicit TBlArxPC_VQ(TFController& owner) : TBlock(owner) {}

    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    // Computes and archives every day from the one after the last archived
    // record up to yesterday, at most once per calendar day.
    void DailyUpdate(TDateTime now);
    // The day's statistics from the state archive; false without records.
    virtual bool ComputeDay(TDateTime day);

    double Stat(int32_t zone, int32_t signal, int32_t stat) const;
    uint16_t RecordCount() const;
    uint16_t DayCount() const;
    uint16_t SunSum() const;

    TDateTime LastUpdate = 0;

private:
    void SetStat(int32_t zone, int32_t signal, int32_t stat, double value);
};

// ---- Daily energy balance ----

inline constexpr int kEnergySignals = 20;
inline constexpr int kEnergyRows = 29;
inline constexpr int kEnergyCols = 9; // 8 zones and the sum
inline constexpr int32_t kEnergyCounterBase = 1448;
inline constexpr uint16_t kEnergyDataSize = 2888;

// Aggregation kinds of the energy signals.
enum : uint8_t {
    kAggMean = 1,
    kAggDayMean = 2,
    kAggNightMean = 3,
    kAggMax = 12,
    kAggMinNonZero = 13,
    kAggDailySum = 16,
};

struct EnergySignal {
    int32_t StateRow;
    uint8_t Kind;
};
extern const std::array<EnergySignal, kEnergySignals> kEnergySignalTable;

class TNewArxPC_VQ : public TBlock {
public:
    explicit TNewArxPC_VQ(TFController& owner) : TBlock(owner) {}

    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    void DailyUpdate(TDateTime now);
    bool ComputeDay(TDateTime day);

    // Column i (1..9), signal j (1..20).
    double SignalValue(int32_t col, int32_t signal) const;
    double SignalCounter(int32_t col, int32_t signal) const;
    // The "Сумма" column: one after the zones.
    int32_t SumColumn() const;

    TDateTime LastUpdate = 0;

protected:
    // After a day's record was computed and saved.
    virtual void DaySaved() {}
    // Whether the catch-up's top message names the next day.
    bool TopMessageDate = true;

private:
    void SetSignalValue(int32_t col, int32_t signal, double value);
    void SetSignalCounter(int32_t col, int32_t signal, double value);
    double RowValue(int32_t col, int32_t row, QString& text);

    // An update asked for where no event may run waits for the next turn
    // of the event loop; it is dropped if the block goes first.
    bool updateQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The state row of signal rows that differ in the 864 image.
int32_t EnergyStateRow(int32_t stateRow, bool variant864);
// The state row energy signal `signal` (1..20) reads in a state image.
int32_t EnergyStateRow(const HotLayout& layout, int32_t signal);
// The 852S row of the same meaning as a row of the 863's normal table
// (rows 12..20 and 49..188 move; 0 for the rows the 852S has not).
int32_t Row852SOf863(int32_t row863);

namespace clim852u {

// Daily statistics of the 852U: a 2128-byte record of eleven signals for
// four zones and the sums of transpiration, CO2 and supplementary light for
// eight (Daily852U), shown over 63 rows.
inline constexpr int kArxRows = 63;
inline constexpr uint16_t kArxStride = 504;

class TBlArxPC_VQ : public vz::TBlArxPC_VQ {
public:
    explicit TBlArxPC_VQ(TFController& owner) : vz::TBlArxPC_VQ(owner) {}

    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    bool ComputeDay(TDateTime day) override;
};

} // namespace clim852u

// Little-endian doubles inside an image; 0 / nothing outside it.
double ImageDouble(const TBlock& block, int64_t pos);
void PutImageDouble(TBlock& block, int64_t pos, double value);

} // namespace vz
