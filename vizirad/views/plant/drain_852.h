#pragma once
// The drain 852 view: one drain point with tray and plant weighing,
// substrate sensors calibrated on the PC, and a daily drain pulse counter
// the view keeps for the controller.
#include "vizirad/views/plant/drain_blocks.h"

namespace vz {

class TFDrain852;

namespace drain852 {

inline constexpr int kFirstSensorRow = 6;
inline constexpr int kSensorRows = 11;

class THotDrain852 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    void PostRead() override;
    void MergeIrrigation(TDateTime now);
    void Compute();

    int DayPulses = 0;
    int PulseResetPending = 0;
    TDateTime LastPollTime = 0;

private:
    TFDrain852& View() const;
};

class TConfigDrain : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
};

// PC-side two-point calibrations of the sensor rows.
class TCalibr : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// The sensors' raw inputs as received (alias of the state block).
class THotOrg : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

} // namespace drain852

class TFDrain852 : public TFDrainBase {
    Q_OBJECT
public:
    explicit TFDrain852(QWidget* parent = nullptr);
    ~TFDrain852() override;
    void Setup(const TControllerId& id) override;
    void RefreshView() override;
    int BufferBase() const override { return 124; }
    std::span<const int> DailyRows() const override;

    drain852::THotDrain852* HotBlock = nullptr;
    drain852::TCalibr* CalibrBlock = nullptr;
    drain852::THotOrg* OrgBlock = nullptr;
};

} // namespace vz
