#pragma once
// The block set of the 37 climate controller: one or two zones of 289-byte
// records in a 730-byte state image (16-bit values high byte first), the
// manual-control area at 650, two program blocks on a two-zone controller,
// and three blocks kept on the PC: the network data block, which gathers
// maxima over all open climate controllers and runs six regulators, and the
// daily statistics. With one zone the blocks from the strategy block to the
// network data block keep the wire numbers they have on a two-zone
// controller.
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview714_blocks.h"
#include "vizirad/views/climate/climview_logic.h"

#include <QString>

#include <array>
#include <cstdint>

namespace vz::clim37 {

inline constexpr int kMaxZones = 2;
inline constexpr int32_t kZoneBase = 72;
inline constexpr int32_t kZoneRecord = 289;
inline constexpr uint16_t kStateSize = 730;
inline constexpr int32_t kManualBase = 650;
inline constexpr int kManualZoneBytes = 40;
inline constexpr int kManualBytes = 80;
inline constexpr int kPrograms = 10;
inline constexpr int kProgramRecord = 23;

// Zone count of a 37 identity: the Model byte; values outside 1..2 give 1.
uint16_t ZoneCount37(uint8_t model);

class THotV1 : public THotClimate {
public:
    explicit THotV1(TFController& owner) : THotClimate(owner, false) {}
    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    uint8_t SensorFlags(int32_t col, int32_t param) override { return ReadSensorFlags(col, param); }
    // The view node with the controller-wide rows and six groups a zone.
    void AddToTree(QStandardItemModel& tree) override;
    // Rows up to 20 lie in the controller-wide part, 21..132 in zone 1's
    // record, the rest in the manual part; computed rows read no bytes.
    int64_t RowBytes(int32_t param) const override;

    int32_t ZoneStart(int32_t zone) const { return kZoneBase + (zone - 1) * kZoneRecord; }

    // Smoothing of the shown air temperature, by zone (1..2).
    std::array<SmoothState, 8> Smooth{};

private:
    double Computed(int32_t kind, int32_t base, int32_t col);
};

class TControlC37 : public TBlock {
public:
    explicit TControlC37(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TCalSens : public clim714::TCalSens_VQ {
public:
    explicit TCalSens(TFController& owner) : TCalSens_VQ(owner, true) {}
};

class TLev : public clim714::TLev_VQ {
public:
    explicit TLev(TFController& owner) : TLev_VQ(owner, true) {}
};

// Ten programs of 23 bytes; the second zone's block has Flags 8.
class TTimer : public TBlock {
public:
    explicit TTimer(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Draws and checks the day's programs; the message goes to LastMessage.
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;

    // Program n (1..10) as the chart reads it.
    Program37 Program(int32_t n) const;
    const ProgramChart37& Chart() const { return chart_; }

private:
    ProgramChart37 chart_;
};

class TStrategy : public TBlock {
public:
    explicit TStrategy(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TParMecC37 : public TBlock {
public:
    explicit TParMecC37(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TConfigOutputs : public TBlock {
public:
    explicit TConfigOutputs(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

// Manual control: the 40-byte area of every zone at 650, two columns a zone
// (state, setting); the whole 80-byte area is sent.
class THandMode : public TBlock {
public:
    explicit THandMode(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    bool WriteToController(TBlockCallback callback) override;
    // A cell chosen in the block table editor opens the manual-control
    // panel on this view.
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;
};

// The network data block with this controller's column order: 1 source
// row, 2 source text, 3 maximum, 4 setpoint, 5 position, 6 regulator,
// 7..10 the regulator's coefficients and integral.
class TNetMeteo : public TNetMeteo_VQ {
public:
    explicit TNetMeteo(TFController& owner) : TNetMeteo_VQ(owner) {}
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Maxima over the open climate controllers and the regulator outputs.
    void Refresh();
    // A cell in this controller's column order, also while `Refresh`
    // reads the open controllers in the family's: the state block shows
    // its weather rows through it.
    double OwnOrderValue(uint8_t mode, int32_t col, int32_t param, QString& text);

    // Column of the family's network block that shows column `col` here.
    static int32_t FamilyColumn(int32_t col);

private:
    bool familyOrder_ = false;
};

// Daily statistics, one record a day, computed on the PC from the state
// block's archive.
class TBlArxPC : public TBlock {
public:
    explicit TBlArxPC(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    // From 01:00, once per calendar day on a live view: computes and
    // archives every day from the one after the last archived record up
    // to yesterday. Always false.
    bool DailyUpdate(TDateTime now);
    // The day's statistics from the state archive; false (the block left
    // as it was) when the state block has no record of the day.
    bool ComputeDay(TDateTime day);

    TDateTime LastUpdate = 0;
};

// Creates the 37 block set of the view in wire order and sets ZoneCount
// (from the Model byte), SwapBytes (clear), ConfigBlock, HandModeBlock
// (only when Id1 has bit value 4) and NetMeteoBlock.
void CreateClimate37Blocks(TFController& view);

} // namespace vz::clim37
