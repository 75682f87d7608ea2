#pragma once
// The sap-flow server view: plant sensors measured by a separate server
// program that writes this view's block archives. The view reads them like
// an archive view, keeps presence flags, sensor calibrations and the sap
// flow gauge's parameters, and computes the sap flow from the gauge's heat
// balance and the growth rates of plant and fruit.
#include "platform/text/datetime.h"
#include "vizirad/core/block.h"
#include "vizirad/core/view_base.h"
#include "vizirad/views/plant/txtctr_view.h"

#include <QLabel>
#include <QString>

#include <memory>
#include <optional>

namespace vz {

class GridModel;
class TFPicLabel;
class GridView;

namespace sapflow {

// The gauge's parameters.
struct GaugeParams {
    double R = 0;  // heating resistor, ohm
    double S = 0;  // stem cross-section, cm2
    double L = 0;  // distance of the sensors, mm
    double Ks = 0; // stem heat conductivity
    double Ki = 0; // insulation heat loss per mV
    double U = 0;  // heating voltage, V
};

// The sap flow in g/h from the thermocouple voltages A..D (mV); a result of
// -2 (temperature difference below 0.25 degrees), -3 (no heat left for the
// flow) or not above 0 when it cannot be computed.
double SapFlow(const GaugeParams& g, double a, double b, double c, double d);

// Growth rate per day of a weight, smoothed between records.
struct GrowthState {
    double LastTime = 0;
    double LastValue = 0;
    double Rate = 0;
    double LastStep = 0;
    bool Artefact = false; // the last record taken was an artefact
    // Takes the value v at time t (days); true when v jumped by more than
    // 100 per day (an artefact that leaves the rate as it was).
    bool Step(double t, double v);
};

std::span<const ParamSeed> StateRows();  // 18 rows
std::span<const ParamSeed> GaugeRows();  // 6 rows

// The outside server's class.
inline constexpr const char* kServerClass = "Kelvor.ComKelvor";

} // namespace sapflow

class THotServerK : public TBlock {
public:
    explicit THotServerK(TFController& owner);
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Takes the record the block holds into the growth rates, once per
    // record whoever asks; a past record shown, or no data, is not taken.
    // The rows of the rates only read what the records made of them.
    void StepGrowth();

    sapflow::GrowthState PlantGrowth;
    sapflow::GrowthState FruitGrowth;
};

namespace sapflow {

class TConfig : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

} // namespace sapflow

class TSensors : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    void SaveToArchive() override;
};

class TControlZ : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
};

class TFServerK : public TFPicCtr {
    Q_OBJECT
public:
    explicit TFServerK(QWidget* parent = nullptr);
    ~TFServerK() override;

    void Setup(const TControllerId& id) override;
    bool LoadSettings(const QString& fileName) override;
    void RefreshView() override;

    // Tells the server where the calibrations are (flag 0 at loading, 1
    // after they were saved); failures are ignored.
    void AnnounceCalibrations(int flag);

    THotServerK* HotBlock = nullptr;
    TSensors* SensorsBlock = nullptr;
    TControlZ* GaugeBlock = nullptr;
    std::unique_ptr<OutsideObject> Server;

    GridModel* xHotGrid = nullptr;
    GridView* xHotGridView = nullptr;
    QLabel* DrainImage = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace vz
