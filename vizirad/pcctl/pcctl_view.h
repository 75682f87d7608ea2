#pragma once
// The view of the PC-hosted climate controller: the PC itself computes the
// greenhouse state on every poll (calibrated sensors, setpoints of the time
// of day, strategy corrections, output marks); the RS485 line threads carry
// inputs and outputs between the modules and the blocks.
#include "vizirad/core/view_base.h"
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_io_blocks.h"

#include <vector>

class QLabel;
class QScrollArea;

namespace vz::pcctl {

class TFClimat857 : public TFPicCtr, public PcControllerFields {
    Q_OBJECT
public:
    explicit TFClimat857(QWidget* parent = nullptr);
    ~TFClimat857() override;

    void Setup(const TControllerId& id) override;
    // The calculation tick.
    void RefreshView() override;

    THot857* HotBlock = nullptr;
    TAchivePC857* ArchiveBlock = nullptr;
    TCalSensIrrig857* InputsBlock = nullptr;
    TRegIrrig857* OutputsBlock = nullptr;
    TTimer857* TimerBlock = nullptr;
    TKoefStgBlock857* KoefBlock = nullptr;
    THotStgBlock857* HotStgBlock = nullptr;
    TCalcStgBlock857* CalcStgBlock = nullptr;
    QLabel* Image1 = nullptr; // the background picture
    QLabel* LCtr = nullptr;
    // The greenhouse's main values in captioned rows beside the picture,
    // scrolled when the window is smaller than they are.
    QScrollArea* SBValues = nullptr;
    std::vector<QLabel*> ValueLabels;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Starts the fan utility ("Fan" in the program folder, with Vizirad's
// program file as its argument) unless an earlier start succeeded or a Fan
// window exists. Returns whether Fan runs after the call.
bool StartFanUtility();
// Forgets an earlier start (tests).
void ResetFanStarted();

// Registers the PC-hosted climate controller view with the factory.
void RegisterPcControllerViews();

} // namespace vz::pcctl

namespace vz {
using pcctl::RegisterPcControllerViews;
}
