#pragma once
// The water preparation view: a controller that mixes irrigation water from
// fresh water and drain return to a set pH, temperature and EC, doses acid
// and EC, washes its filter and keeps fogging programs and a climate
// archive. Its state, control, program and configuration blocks are its
// own; the calibration, fogging program and climate archive blocks are the
// mixer family's.
#include "vizirad/core/block.h"
#include "vizirad/core/view_base.h"

#include <QString>

#include <cstdint>
#include <vector>

class QLabel;
class QScrollArea;

namespace vz {

class GridModel;
class GridView;
class TFPanel;

namespace waterready {

// State block; checks the controller's clock after every read.
class THot : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    void PostRead() override;
    // Rows that share their bytes are told apart by the configuration
    // (the held water temperature, return EC and solution EC): none of
    // them is shown before the configuration is read.
    uint8_t ParamState(int32_t col, int32_t param) override;
};

class TControl : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
};

// Thirty water preparation programs of 21 bytes, one column each.
class TTimer : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TConfig : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
};

} // namespace waterready

// The state label's text of the water preparation state byte; false when
// the value keeps the label as it is.
bool WaterStateText(uint8_t state, QString& text, int32_t& color);

class TFWater : public TFPicCtr {
    Q_OBJECT
public:
    explicit TFWater(QWidget* parent = nullptr);
    ~TFWater() override;

    void Setup(const TControllerId& id) override;
    void RefreshView() override;
    // A row came or went: its caption follows it.
    void BoundControlsShownChanged() override { LayOutValues(); }

    // ---- Components, by their names ----
    QScrollArea* SBWater = nullptr; // scrolls the panel
    TFPanel* FPWater = nullptr;     // picture panel
    GridModel* GridWater = nullptr; // the state grid
    GridView* GridWaterView = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddBoundControls();
    // The panel beside the grid, the grid as wide as its columns need.
    void LayOutPanels();
    // The captioned values at the top of the panel.
    void LayOutValues();
    void ShowState(const QString& text, int32_t color);

    QString stateText_;
    int32_t stateColor_ = 0;
    std::vector<QLabel*> ValueLabels;   // captioned state values on the panel
    std::vector<QLabel*> FlowCaptions;  // the gauge's caption, named after its row
};

} // namespace vz
