#pragma once
// The drain and irrigation measuring controller: a tray on a scale, a drain
// pulse counter, drain EC, pH and temperature and up to 30 sensors sent as
// raw millivolts. The view calibrates the sensors on the PC, keeps the
// day's drain pulse count for the controller, takes the supplying valve's
// irrigation from the mixer and derives drain and irrigation per plant,
// drain percentages, water use and tray weight changes.
#include "vizirad/views/plant/drain_blocks.h"

class QCheckBox;

namespace vz {

class TFMeridane;

namespace meridane {

inline constexpr int kMaxSensors = 30;

class TCalibr294;

class THot294 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    void PostRead() override;
    void AfterArchiveRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    uint8_t ParamState(int32_t col, int32_t param) override;

    // The supplying valve's irrigation into rows 36..38 and 13..15.
    void MergeIrrigation(TDateTime now);
    // The computed rows from the calibrated values and the configuration.
    void Compute();

    int DayPulses = 0;
    int ResetPulses = 0;     // controller count at which a reset was asked; 0 none
    double MorningWeight = 0;
    TDateTime LastPollTime = 0;
    bool WriteBack = false;
    int IrrigationState = 2; // 2 before the first pass, 1 irrigating, 0 otherwise
    double BaseDrain = 0;
    double BaseIrrigation = 0;
    double BaseWeight = 0;
    double LastIrrigation = 0;
    double PrevDrain = 0;
    double PrevIrrigation = 0;
    double PrevWeight = 0;

private:
    TFMeridane& View() const;
};

class TConfig294 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
};

// One calibration row per sensor row of the state block (at most 30),
// built when the view is created.
class TCalibr294 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Column 10 of every row, each failure ignored.
    void ApplyAll();
};

// Calibration columns of the sensor records.
std::span<const ColSeed> Calibr294Columns();

} // namespace meridane

class TFMeridane : public TFDrainBase {
    Q_OBJECT
public:
    explicit TFMeridane(QWidget* parent = nullptr);
    ~TFMeridane() override;
    void Setup(const TControllerId& id) override;
    void RefreshView() override;
    int BufferBase() const override { return 200; }
    std::span<const int> DailyRows() const override;

    meridane::THot294* HotBlock = nullptr;
    meridane::TCalibr294* CalibrBlock = nullptr;

    // "Recalc": archived records are shown recalculated.
    QCheckBox* cbRefr = nullptr;
};

} // namespace vz
